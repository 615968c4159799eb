// The automatic comparison of a newly registered ECG with the patient's
// earlier ones (CheckForDinAuto): up to three earlier studies laid
// out as measurement folders of the patient, the comparison conclusion,
// Result.xml of the measurement folder, and the folder's copy in the
// patient's Measurements folder.
#include <libxml/tree.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <vector>

#include "core/BaseLog.h"
#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/Q12ECG.h"
#include "core/unitMyException.h"
#include "platform/Base64.h"
#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "platform/Path.h"
#include "platform/RichText.h"
#include "platform/Xml.h"
#include "service/backend/Base.h"
#include "service/backend/StudyLoad.h"
#include "service/intake/AnalysisLoad.h"
#include "service/intake/DataBin.h"
#include "service/intake/MeasurementFolder.h"
#include "service/intake/ProbeFiles.h"
#include "service/intake/Registration.h"
#include "service/protocol/CompileDecision.h"
#include "service/record/PacientInfo.h"
#include "service/record/VelunarECG_DB.h"

namespace q12 {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kViewLink =
    "><font style=\"letter-spacing: 0px;\" size=2 color=\"#800000\" face=\"times new roman\"><b>Просмотр "
    "ЭКГ</b></font></A>";

std::string linkHtml(const std::string& link) { return "<A HREF=\"" + link + "\"" + std::string(kViewLink); }

std::string measurementLink(const std::string& timeId) { return Base::DynStr + "/Measurements/" + timeId; }

// The channel count and names of an earlier study's data.bin, from its ECG row.
struct TBinLayout {
  int channels = 0;
  std::vector<std::string> names;
};
TBinLayout binLayout(int leads, int strok, int type, const plat::db::Bytes& codes) {
  TBinLayout b;
  b.channels = leads == 12 ? (strok == 12 ? 8 : 12) : 3;
  if (strok == 1) b.channels = 1;
  if (type == 18) b.channels = 2;
  if (type == 19) b.channels = 4;
  if (type == 20) b.channels = 12;
  const bool own = OwnLeadsRow(static_cast<TECG_Type>(type), leads);
  if (own) b.channels = DataBin::OwnLeadsChannels(leads);
  const auto caption = [&](int i) -> std::string {
    const int code = static_cast<std::size_t>(i) < codes.size() ? codes[static_cast<std::size_t>(i)] : 0;
    return code >= 1 && code <= 21 ? std::string(Otv[code]) : std::to_string(code);
  };
  for (int c = 1; c <= b.channels; ++c) {
    std::string name;
    if (type == 18 || type == 19 || (own && b.channels == leads)) name = caption(c - 1);
    else if (b.channels == 1) name = caption(0);
    else name = std::to_string(c);
    if (type == 20) {
      static const char* const groups[] = {"I", "II", "Vx", "Vy"};
      const int strokGroups = Strok > 0 ? static_cast<int>(Strok) : 4;
      int k = c % strokGroups;
      if (k == 0) k = strokGroups;
      name = k >= 1 && k <= 4 ? groups[k - 1] : std::to_string(k);
    }
    b.names.push_back(name.substr(0, 10));
  }
  return b;
}

void put16(std::string& out, std::int32_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  out += static_cast<char>(u & 0xff);
  out += static_cast<char>(u >> 8);
}
void put32(std::string& out, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((u >> (8 * i)) & 0xff);
}

// data.bin of the study's main ECG row (the Data.bin form of the devices);
// none when the stored samples cannot be read.
std::optional<std::string> EarlierDataBin(const plat::db::Row& ecg) {
  const int leads = static_cast<int>(ecg.asInt("LEADS_COUNT")), strok = static_cast<int>(ecg.asInt("STROK")),
            type = static_cast<int>(ecg.asInt("TYPE")), seconds = static_cast<int>(ecg.asInt("LENGHTSEC")),
            rate = static_cast<int>(ecg.asInt("FREQUENCY")), amplitude = static_cast<int>(ecg.asInt("AMPLITUDE"));
  const plat::db::Bytes codes = ecg.asBytes("LEADS");
  const TBinLayout layout = binLayout(leads, strok, type, codes);
  std::string out;
  put16(out, layout.channels);
  for (const std::string& n : layout.names) {
    const std::string ansi = plat::toCp1251(n);
    out += static_cast<char>(ansi.size());
    out += ansi;
    put32(out, amplitude == 1000 ? 1000 : 100);
    put32(out, 0);
    out += '\1';
  }
  // The samples the row holds: a D_A_J row counts three leads over its two
  // recorded channels.
  const int stored = StoredChannels(static_cast<TECG_Type>(type), leads);
  TQ12ECGObj record;
  record.SetECGType(static_cast<TECG_Type>(type));
  record.SetAmplitude(static_cast<std::uint16_t>(amplitude));
  record.SetECGSize(static_cast<std::uint8_t>(stored), static_cast<std::uint16_t>(seconds),
                    static_cast<std::uint16_t>(rate));
  const plat::db::Bytes data = ecg.asBytes("ECGDATA");
  std::istringstream in(std::string(data.begin(), data.end()));
  if (record.LoadFromStreamECG(in, amplitude != 1000) == 0) return std::nullopt;
  const long samples = static_cast<long>(seconds) * rate;
  if (OwnLeadsRow(static_cast<TECG_Type>(type), leads)) {
    // Each channel carries the lead of its code (DataBin::OwnLeadsChannels;
    // one or two leads are the channels themselves), a channel without a
    // lead is silent.
    std::vector<int> from(static_cast<std::size_t>(layout.channels), 0);
    for (int c = 1; c <= layout.channels; ++c)
      for (int lead = 1; lead <= stored; ++lead)
        if (layout.channels == leads
                ? lead == c
                : static_cast<std::size_t>(lead) <= codes.size() && codes[static_cast<std::size_t>(lead - 1)] == c)
          from[static_cast<std::size_t>(c - 1)] = lead;
    for (long k = 1; k <= samples; ++k)
      for (const int lead : from) put16(out, lead > 0 ? record.GetECG(lead, k) : 0);
    return out;
  }
  if (type == 20)
    for (long k = 1; k <= samples; ++k)
      for (int lead = 1; lead <= 12; ++lead) put16(out, record.GetECG(lead, k));
  for (long k = 1; k <= samples; ++k)
    for (int lead = 1; lead <= stored; ++lead) {
      bool take = false;
      if (type == 18 || type == 19) take = true;
      else if (strok == 12) take = lead <= 2 || lead >= 7;
      else if (strok == 6 || strok == 1) take = true;
      if (take) put16(out, record.GetECG(lead, k));
    }
  return out;
}

// The package's elements keep an empty text between their tags.
xmlNodePtr addText(xmlNodePtr root, const char* name, const std::string& utf8) {
  return plat::xml::addTextChild(root, name, utf8, plat::xml::EmptyText::OpenAndClose);
}
void addBase64(xmlNodePtr root, const char* name, const std::string& value) {
  xmlNodePtr n = addText(root, name, value);
  xmlNewProp(n, plat::xml::X("xmlns:dt"), plat::xml::X("urn:schemas-microsoft-com:datatypes"));
  xmlNewProp(n, plat::xml::X("dt:dt"), plat::xml::X("bin.base64"));
}
std::string base64Of(const std::string& bytes) {
  if (bytes.empty()) return " ";
  return plat::base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

} // namespace

void LayOutDecisionTab(TFBase& base, plat::rt::Document& rv, int TabIndex) {
  rv.clear();
  TVelunarECG_DB& vyru = base.Analysis();
  const TPacientInfo& record = *vyru.Pacient();
  if (TabIndex == 1) {
    if (!record.FDoctorDecision.empty()) base.loadConclusionDocument(rv, record.FDoctorDecision);
    return;
  }
  CompileDecision::ComposeInto(rv, [&](TProtocolDocument& view) {
    if (TabIndex == 2) {
      CompileDecision::AddDecisionDinam(view, false);
    } else if (TabIndex == 3) {
      CompileDecision::AddTable2RVScreen(view, record, 0, false, false);
    } else {
      if (!vyru.DRecom.empty()) {
        CompileDecision::AddDecisionRecom(view);
        view.doc.addBreak(0);
      }
      std::vector<std::string> none;
      CompileDecision::AddDecisionMain(view, &none, false);
    }
  });
}

void TabDecisionChange(TFBase& base) { LayOutDecisionTab(base, base.rvProtocol(), base.TabDecision().TabIndex()); }

namespace {
// The back-end form's tab control lays its pages out here.
[[maybe_unused]] const bool decisionTabRegistered = (Base::DecisionTabChange = TabDecisionChange, true);
} // namespace

void SetDinModeAuto(TFBase& base, std::int32_t StudyID, plat::TDateTime InpDate) {
  plat::db::Transaction tr(base.MainDatabase(), true);
  plat::db::Statement q(tr,
                        "select * from setdinmode(:id) where inpdate < :In_date and coalesce(comment, '') <> "
                        "'отказ' order by inpdate desc, id desc");
  q.set("id", StudyID);
  q.setDays("In_date", InpDate);
  base.pFIBDataSet1().clear();
  while (q.fetch()) base.pFIBDataSet1().push_back(q.row());
  q.close();
  tr.commit();
}

namespace {

// What the steps of the comparison work with: the main database, the new
// ECG's measurement folder and the patient's data folder (none without a
// patient folder: an empty folder name would put the copies at the file
// system's root).
struct DinAutoRun {
  const TRegistration& reg;
  plat::db::Database& db;
  const std::string& folder;
  bool tree;
  std::string dataTree;  // everything laid out or copied stays inside it
};

// The earlier study's main ECG as data.bin content (empty when the study has
// none); none when its stored samples cannot be read.
std::optional<std::string> earlierStudyEcg(plat::db::Database& db, std::int32_t id) {
  return GuardStep("CheckForDinAuto before with memstream", [&] {
    const std::vector<plat::db::Row> ecg = StudyLoad::Rows(
        db, "select first 1 * from ecg where study_id = :id and \"TYPE\" in (0, 13, 14, 15, 18, 19, 20) order by id",
        id);
    return ecg.empty() ? std::optional<std::string>(std::string()) : EarlierDataBin(ecg.front());
  });
}

// One earlier study laid out in its folder of the patient, loaded as the
// comparison object and compared with the new ECG; its comparison conclusion
// is added to the diagnose text. False when the earlier study cannot be
// loaded (the comparison ends). The earlier study's folder keeps the files
// it holds: it gets a data.bin of its own ECG only when it holds no signal
// file (data.bin, data.edf, in any letter case), and nothing of the new
// study.
bool compareWithEarlierStudy(TFBase& base, const DinAutoRun& run, std::int32_t id, const std::string& target,
                             const std::string& link, const std::string& bin, std::string& diagnose,
                             std::vector<std::string>& links) {
  TVelunarECG_DB& vyru = base.Analysis();
  GuardStep("CheckForDinAuto memstream.savetofile", [&] {
    if (run.tree && !bin.empty() && !FolderHasFile(target, "data.bin") && !FolderHasFile(target, "data.edf"))
      plat::writeFileInside(run.dataTree, FolderFile(target, "data.bin"), bin);
  });
  vyru.Pacient4Di()->SetPacientNum(static_cast<std::uint32_t>(id));
  const std::int32_t loaded = GuardStep(
      "CheckForDinAuto Fromarch=0 FBase.Vyru_DB.Pacient4Di.PacientNum=" + std::to_string(id),
      [&] { return LoadInfo(base, *vyru.Pacient4Di(), Base::KatCreated, id, run.db, Base::Q12ff.get(), false); });
  if (loaded != 0) return false;
  GuardStep("CheckForDinAuto Processing", [&] {
    const TPacientInfo& current = *vyru.Pacient();
    iwr = current.DiagnosCode1() == 21 || current.DiagnosCode2() == 21 ? 1 : 0;
    const std::int32_t study = static_cast<std::int32_t>(current.PacientNum());
    // The engine compares the new ECG with this earlier one (sent before
    // it); alone, the comparison lines laid out below would stay empty.
    AnalyseAndStore(base, study, id);
  });
  GuardStep("CheckForDinAuto adddecisiondinam", [&] {
    CompileDecision::ComposeInto(base.rvProtocol(),
                                 [](TProtocolDocument& view) { CompileDecision::AddDecisionDinam(view, true); });
    base.TabDecision().SetTabIndex(2);
    TabDecisionChange(base);
  });
  GuardStep("CheckForDinAuto lll.SaveToFile", [&] {
    std::string page;
    for (const std::string& l : SaveViewHtml(base.rvProtocol())) page += l + "\r\n";
    diagnose += plat::rt::htmlFragment(page) + linkHtml(link);
  });
  GuardStep("CheckForDinAuto PathList.Add", [&] { links.push_back(link); });
  return true;
}

// The walk over the earlier studies (newest first): up to three are laid out
// and compared, then the study the walk stopped at is loaded as the
// comparison object. True when the comparison ends there (an earlier study
// cannot be loaded).
bool compareWithEarlierStudies(TFBase& base, const DinAutoRun& run, std::string& diagnose,
                               std::vector<std::string>& links) {
  if (!run.reg.ComputerConclusion || base.pFIBDataSet1().empty()) return false;
  // The row the walk stops at: the fourth laid out, else the last one
  // visited whose ECG can be read.
  std::optional<std::size_t> stop;
  int counter = 1;
  for (std::size_t i = 0; i < base.pFIBDataSet1().size(); ++i) {
    const plat::db::Row& row = base.pFIBDataSet1()[i];
    const std::int32_t id = static_cast<std::int32_t>(row.asInt("ID"));
    const std::string timeId = Base::TimeID(row.asDays("INPDATE"));
    const std::string target = plat::includeTrailingSep(DynamPath) + timeId;
    if (run.tree) plat::folderInside(run.dataTree, target, true);
    const std::string link = measurementLink(timeId);
    // An earlier study whose stored ECG cannot be read is no base of a
    // comparison: it is passed over (and not counted), so that it never
    // fails the registration of a new one.
    const std::optional<std::string> bin = earlierStudyEcg(run.db, id);
    if (!bin) {
      BaseLog::SaveToLog("CheckForDinAuto",
                         "the stored ECG of study " + std::to_string(id) + " cannot be read: it is not compared");
      continue;
    }
    stop = i;
    if (std::find(links.begin(), links.end(), link) != links.end()) continue;
    if (counter == 4) break;
    ++counter;
    if (!compareWithEarlierStudy(base, run, id, target, link, *bin, diagnose, links)) return true;
  }
  if (!stop) return false;
  TVelunarECG_DB& vyru = base.Analysis();
  const std::int32_t last = static_cast<std::int32_t>(base.pFIBDataSet1()[*stop].asInt("ID"));
  vyru.Pacient4Di()->SetPacientNum(static_cast<std::uint32_t>(last));
  return GuardStep("CheckForDinAuto LoadInfo ", [&] {
    return LoadInfo(base, *vyru.Pacient4Di(), Base::KatCreated, last, run.db, Base::Q12ff.get(), false) != 0;
  });
}

// The expert's part of Result.xml, when the measurement folder holds an
// expert result: the result itself, the study's stored decision and what
// the study row says of the expert and the consultant.
struct ExpertFacts {
  std::string guid, expert, consultant, expertPerson;
  std::int64_t regNum = 0;
};
ExpertFacts addExpertResult(TFBase& base, const DinAutoRun& run, xmlNodePtr root, std::int32_t newStudy) {
  const std::string& folder = run.folder;
  ExpertFacts facts;
  if (!FolderHasFile(folder, "ResultRV.txt")) return facts;
  GuardStep("CheckForDinAuto fileexists ResultRV.txt", [&] {
    addBase64(root, "ResultRV", base64Of(plat::readFileBytes(FolderFile(folder, "ResultRV.txt"))));
    plat::db::Transaction tr(run.db, true);
    plat::db::Statement q(tr,
                          "select s.decision, s.expertid, s.studyguid, s.regnum, c.name from study s left join "
                          "consultant c on c.id = s.consultant_id where s.id = :id");
    q.set("id", newStudy);
    if (q.fetch()) {
      const plat::db::Bytes decision = q.row().asBytes(0);
      addBase64(root, "ResultXML", base64Of(std::string(decision.begin(), decision.end())));
      facts.expert = q.row().asText(1);
      facts.guid = q.row().asText(2);
      facts.regNum = q.row().asInt(3);
      facts.consultant = q.row().asText(4);
    }
    q.close();
    tr.commit();
    facts.expertPerson = base.getDoctorPerson_id(newStudy);
  });
  return facts;
}

// Result.xml of the measurement folder: the conclusion texts, the
// measurement summary, the expert's data and structured values.
void writeResultXml(TFBase& base, const DinAutoRun& run, const std::string& newLink, const std::string& diagnose,
                    std::int32_t newStudy) {
  const std::string& folder = run.folder;
  xmlDocPtr doc = xmlNewDoc(plat::xml::X("1.0"));
  xmlNodePtr root = xmlNewNode(nullptr, plat::xml::X("ROOT"));
  xmlDocSetRootElement(doc, root);
  struct Free {
    xmlDocPtr d;
    ~Free() { xmlFreeDoc(d); }
  } freeDoc{doc};
  GuardStep("CheckForDinAuto Resultrv.txt", [&] {
    addText(root, "Version", "1");
    addText(root, "MeasurementID", newLink);
    addText(root, "Diagnose", diagnose);
    addBase64(root, "Diagnose1251", base64Of(plat::toCp1251(base.sdiagn())));
    addText(root, "DiagnoseUTF8Text", base64Of(base.sdiagnNotHTML()));
    std::vector<std::string> html, plain;
    GetECGInfo(tpr, html, plain);
    std::string summary;
    for (std::size_t i = 0; i < plain.size(); ++i) summary += (i ? "\r\n" : "") + plain[i];
    addText(root, "DiagnoseParametersUTF8Text", base64Of(summary));
    addText(root, "MeasID", std::to_string(newStudy));
  });
  const ExpertFacts facts = addExpertResult(base, run, root, newStudy);
  GuardStep("CheckForDinAuto TaktCode", [&] {
    std::uint8_t takt = 0;
    base.Load_KonsOb(newStudy, takt);
    addText(root, "TaktCode", std::to_string(takt));
    addText(root, "StudyGUID", facts.guid);
    addText(root, "RegNum", std::to_string(facts.regNum));
    addText(root, "ExpertID", facts.expert);
    addText(root, "ConsultantName", facts.consultant);
    if (!facts.expertPerson.empty()) addText(root, "ExpertPerson_id", facts.expertPerson);
  });
  GuardStep("CheckForDinAuto LoadDecision " + std::to_string(newStudy), [&] {
    // The text of the first paragraph of the study's document laid out in
    // the view (all its runs: a bold word does not end it).
    const std::vector<std::uint8_t> decision = base.Load_Decision(newStudy);
    base.rvProtocol().clear();
    if (!decision.empty()) base.loadConclusionDocument(base.rvProtocol(), decision);
    addText(root, "TaktText", plat::rt::firstParagraphText(base.rvProtocol()));
  });
  GuardStep("CheckForDinAuto loadDoctorValues", [&] {
    TPacientInfo& current = *base.Analysis().Pacient();
    current.clearDoctorValues();
    current.LoadDoctorValues(run.db, newStudy);
    if (current.DoctorValues.CSS > 0) current.addChildDoctorValues(root);
  });
  GuardStep("CheckForDinAuto savetofile", [&] {
    xmlChar* bytes = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc, &bytes, &size, "windows-1251", 1);
    const std::string text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
    xmlFree(bytes);
    plat::writeFileAtomic(FolderFile(folder, "Result.xml"), text);
  });
}

void removeIfPresent(const std::string& file) {
  if (fs::is_regular_file(file)) fs::remove(file);
}

// The measurement folder copied into the patient's folder; a copy made
// before gets what it lacks and the new answer files.
void copyIntoPatientFolder(const DinAutoRun& run) {
  const std::string& folder = run.folder;
  const std::string copy = plat::includeTrailingSep(DynamPath) + run.reg.TimeID;
  if (!run.tree) {
    BaseLog::SaveToLog("CheckForDinAuto", "no patient folder: " + folder + " is not copied into the data tree");
  } else if (!fs::is_directory(copy)) {
    GuardStep("CheckForDinAuto not DirectoryExists", [&] {
      CopyMeasurementFiles(run.dataTree, folder, copy, false, false);
      removeIfPresent(FolderFile(copy, "result.txt"));
    });
  } else {
    GuardStep("CheckForDinAuto DirectoryExists", [&] {
      // A copy that an earlier registration could not complete (no space
      // left) gets what it lacks; the files it holds stay its own.
      CopyMeasurementFiles(run.dataTree, folder, copy, true, false);
      removeIfPresent(FolderFile(copy, "result.txt"));
      // A file of the copy with the same name in another letter case is replaced.
      plat::copyFileInside(run.dataTree, FolderFile(folder, "Result.xml"), FolderFile(copy, "Result.xml"));
      if (!ParusXMLName.empty() && IsPlainFileName(ParusXMLName) && FolderHasFile(folder, ParusXMLName))
        plat::copyFileInside(run.dataTree, FolderFile(folder, ParusXMLName), FolderFile(copy, ParusXMLName));
      if (FolderHasFile(folder, "probes.xml")) {
        const std::string probes = FolderFile(copy, "probes.xml");
        plat::copyFileInside(run.dataTree, FolderFile(folder, "probes.xml"), probes);
        // The copy is only checked, never changed; a probe list that cannot
        // be read is left to the registration's probe step, which refuses
        // it with the study stored. Here it is logged and the comparison
        // completes.
        try {
          GuardStep("CheckForDinAuto DirectoryExists fileexists probes.xml " + probes, [&] { FilterProbes(probes); });
        } catch (const TMyException& e) {
          LogFailure("CheckForDinAuto", e);
        }
      }
    });
  }
}

} // namespace

void CheckForDinAuto(TFBase& base, const TRegistration& reg) {
  plat::db::Database& db = base.MainDatabase();
  const std::string folder = tele_qxw_path;
  const std::string newLink = measurementLink(reg.TimeID);
  std::vector<std::string> links{newLink};
  std::string diagnose = GuardStep("CheckForDinAuto before SetDinModeAuto", [&] {
    const std::string text = plat::fromCp1251(plat::readFileBytes(FolderFile(folder, "Result.txt")));
    return plat::rt::htmlFragment(text) + linkHtml(newLink);
  });
  GuardStep("CheckForDinAuto SetDinModeAuto", [&] { SetDinModeAuto(base, reg.StudyID, reg.InputTime); });
  const std::int32_t newStudy = reg.MesID;
  const bool tree = !DynamPath.empty();
  const DinAutoRun run{reg, db, folder, tree, tree ? DataTreeOf(DynamPath) : std::string()};

  base.Analysis().Pacient4Di()->SetPacientNum(0);
  const bool ended =
      GuardStep("CheckForDinAuto if compzakl=1", [&] { return compareWithEarlierStudies(base, run, diagnose, links); });
  if (ended) return;
  writeResultXml(base, run, newLink, diagnose, newStudy);
  // No folder of the patient keeps an earlier result.txt.
  GuardStep("CheckForDinAuto GetTreeDirs", [&] {
    if (!fs::is_directory(DynamPath)) return;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(DynamPath))
      if (e.is_directory()) removeIfPresent(FolderFile(e.path().string(), "result.txt"));
  });
  copyIntoPatientFolder(run);
  removeIfPresent(FolderFile(folder, "result.txt"));
}

} // namespace q12
