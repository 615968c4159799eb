// The answer to the outside PARUS system, written into the study's PARUS
// file when an expert stores a conclusion: the Report element (version,
// answer time, expert, conclusion text, the protocol as RTF and/or PDF), the
// doctor's measurement line and the nurse.
#include "service/conclusions/ParusAnswer.h"

#include <libxml/tree.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <span>

#include "core/BaseLog.h"
#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/unitMyException.h"
#include "platform/Base64.h"
#include "platform/FileIO.h"
#include "platform/FloatText.h"
#include "platform/IniFile.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "service/backend/Base.h"
#include "service/backend/katalog.h"
#include "service/conclusions/ConclusionStore.h"
#include "service/intake/ECGWork.h"
#include "service/protocol/MakePDFFromPreview.h"
#include "service/protocol/PrintPreview.h"
#include "service/record/PacientInfo.h"
#include "service/record/VelunarECG_DB.h"
#include "service/signal/UFilterer.h"

namespace q12 {

namespace fs = std::filesystem;
using plat::xml::upperName;
using plat::xml::X;

namespace ParusAnswer {

// Both makers print whatever study the shared analysis object holds, so they may run only after
// openStudyForAnswer has selected the study and filterForProtocol has set its signal. They differ
// in delivery: savePDF writes to the path it is given, rtf returns the document's bytes.
ProtocolMakers defaultProtocolMakers() {
  ProtocolMakers m;
  m.savePDF = [](const std::string& file) { SaveStudyProtocolPDF(file); };
  m.rtf = [] {
    TFPrintPreview preview;
    preview.Prepare(1, 1, {2}, false);
    // The doctor's conclusion is printed instead of the computer's.
    if (!Base::FBase->Analysis().Pacient()->FDoctorDecision.empty()) preview.GrSelectDecisionChanging(1);
    const std::string page = TFPrintPreview::RV4PrintSaveRTFExtra();
    plat::rt::RtfOptions options;
    options.extra = page;
    return preview.RV4Print.rtf(options);
  };
  return m;
}

// The reference is to one mutable set, built on first use, so a caller can put other makers in
// place of the defaults. A maker may also be left empty: createPDF and answerProtocol test for
// that and raise an Internal error before calling it.
ProtocolMakers& protocolMakers() {
  static ProtocolMakers makers = defaultProtocolMakers();
  return makers;
}

} // namespace ParusAnswer

namespace {

std::string bytesOfFile(const fs::path& p) { return plat::readFileBytes(p); }

// The 76 asks for broken lines, unlike getGlobAriadnaDataBase64, which passes no length. One full
// line of 76 characters stands for 57 bytes.
std::string base64Of(const std::string& s) {
  return plat::base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()), 76);
}

void setBase64(xmlNode* n, const std::string& base64) {
  xmlNodeSetContent(n, nullptr);
  xmlNodeAddContent(n, X(base64.c_str()));
  // A declaration of the datatypes namespace already in scope is reused, whatever its prefix; only
  // without one is "dt" declared on the element itself.
  xmlNs* dt = xmlSearchNsByHref(n->doc, n, X("urn:schemas-microsoft-com:datatypes"));
  if (!dt) dt = xmlNewNs(n, X("urn:schemas-microsoft-com:datatypes"), X("dt"));
  // Setting the attribute replaces an existing one of the same name and namespace, so an element
  // rewritten by every answer still has a single dt attribute.
  xmlSetNsProp(n, dt, X("dt"), X("bin.base64"));
}

// Plain copies of the row's values, which stay usable after the transaction ends. A study that is
// not found leaves the patient 0, the texts empty and the time 0.
struct StudyFacts {
  std::int32_t patientId = 0;
  std::string fio, medsister;
  plat::TDateTime input = 0;
};

StudyFacts studyFacts(TFBase& base, std::int32_t id) {
  StudyFacts f;
  plat::db::Transaction tr(base.MainDatabase(), true);
  // The left joins keep the study's row when its patient or nurse is missing; inner joins would
  // lose the other facts too. The reads below go by column position, so the select list and the
  // indexes 0 to 5 must change together.
  plat::db::Statement st(tr,
                         "select s.pacient_id, s.inputdatetime, p.fam, p.name, p.pname, m.name from study s "
                         "left join pacient p on p.id = s.pacient_id left join medsister m on m.id = "
                         "s.medsister_id where s.id=:id");
  st.set("id", id);
  if (st.fetch()) {
    const plat::db::Row& r = st.row();
    f.patientId = static_cast<std::int32_t>(r.asInt(0));
    f.input = r.asDays(1);
    // Columns 2 to 4 are fam, name and pname. Empty parts are skipped together with their space:
    // "A", "" and "C" give "A C", with one space and none at the ends.
    for (std::size_t i = 2; i <= 4; ++i) {
      const std::string part = r.asText(i);
      if (part.empty()) continue;
      if (!f.fio.empty()) f.fio += ' ';
      f.fio += part;
    }
    f.medsister = r.asText(5);
  }
  st.close();
  tr.commit();
  return f;
}

// A unique file in the program folder for one composed PDF.
fs::path freshPdfFile() {
  // The process id separates running processes and the atomic counter separates calls within one,
  // also from several threads. The first call in process 4711 gives protocol-4711-1.pdf, the next
  // protocol-4711-2.pdf.
  static std::atomic<unsigned> counter{0};
  return fs::path(plat::programFolder()) /
         ("protocol-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".pdf");
}

// The record's signal as the protocol draws it: the unfiltered samples of
// its leads with the mains interference removed (tm0 := their count).
void filterForProtocol(TPacientInfo& record) {
  // The work array starts as a copy of the unfiltered samples, so positions the filter's output
  // does not reach keep their unfiltered value, and the record's own unfiltered array is not
  // written.
  const auto work = std::make_unique<tarr>(record.T_WithOut_Filter());
  // Seconds times samples per second, widened before the multiplication: 10 s at 500 per second
  // are 5000 samples per lead.
  const long samples = static_cast<long>(record.LenghtECGSec) * record.mainFrequency;
  tm0 = static_cast<std::int32_t>(samples);
  const auto f = std::make_unique<TFilterer>();
  f->LeadsCount = record.LeadsCount;
  f->LenghtECGSec = record.LenghtECGSec;
  f->Frequency = record.mainFrequency;
  f->Strok = record.LeadsCount;
  f->setSource(*work);
  f->setEGCType(1, 0, false);
  f->filterData();
  const std::vector<std::vector<std::int16_t>> filtered = f->getFilteredData();
  for (long lead = 1; lead <= record.LeadsCount; ++lead) {
    const auto& v = filtered[static_cast<std::size_t>(lead - 1)];
    // The smallest of three bounds: the expected count, the 60000 samples this copy allows per
    // lead, and what the filter returned for the lead. 150 s at 500 per second would be 75000 and
    // is cut to 60000, while tm0 keeps 75000.
    const long n = std::min<long>({samples, 60000, static_cast<long>(v.size())});
    // The filter's vectors count from 0 and the record's arrays from 1, for leads as for samples:
    // filtered[0][0] goes to lead 1, sample 1.
    for (long k = 1; k <= n; ++k) (*work)[lead][k] = v[static_cast<std::size_t>(k - 1)];
  }
  record.SetT_With_Filter(*work);
}

} // namespace

namespace {

// One column of the study's studydata row; a null value without a row.
plat::db::Value orderColumn(plat::db::Database& db, std::int32_t studyId, const char* column) {
  plat::db::Transaction tr(db, true);
  // A column name cannot be a bound parameter, so it is joined into the statement text. The
  // callers pass literals, and it must stay that way; the study id, which varies, is bound.
  plat::db::Statement st(tr, std::string("select ") + column + " from studydata where study_id=:id");
  st.set("id", studyId);
  plat::db::Value v;
  if (st.fetch()) v = st.row().value(0);
  st.close();
  tr.commit();
  return v;
}

// A missing row, a null and a value of another type all give the empty string, so callers cannot
// tell them apart.
std::string orderText(plat::db::Database& db, std::int32_t studyId, const char* column) {
  const plat::db::Value v = orderColumn(db, studyId, column);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

} // namespace

std::string getExternalID(plat::db::Database& db, std::int32_t StudyID) { return orderText(db, StudyID, "externalid"); }
std::string getOrganizationOID(plat::db::Database& db, std::int32_t StudyID) {
  return orderText(db, StudyID, "OrganizationOID");
}
std::string getOrganizationOGRN(plat::db::Database& db, std::int32_t StudyID) {
  return orderText(db, StudyID, "OrganizationOGRN");
}
// Only an integer value counts, narrowed from 64 to 32 bits. The result 0 stands for a missing
// row, a null or another type as well as for a stored 0.
std::int32_t getLocalNumber(plat::db::Database& db, std::int32_t StudyID) {
  const plat::db::Value v = orderColumn(db, StudyID, "localnumber");
  if (const auto* n = std::get_if<std::int64_t>(&v)) return static_cast<std::int32_t>(*n);
  return 0;
}
// The column must arrive as bytes; a value delivered as text gives the empty string, just like a
// null.
std::string getGlobAriadnaDataBase64(plat::db::Database& db, std::int32_t StudyID) {
  const plat::db::Value v = orderColumn(db, StudyID, "globariadnadata");
  if (const auto* b = std::get_if<plat::db::Bytes>(&v)) return plat::base64Encode(*b);
  return {};
}

namespace {

// The protocol of the study loaded in the analysis object as the PDF file.
void createPDF(const std::string& FName) {
  const auto& make = ParusAnswer::protocolMakers().savePDF;
  if (!make)
    throw TMyException(ErrorKind::Internal, "createPDF",
                       "The PDF protocol is not built (the protocol layout is not part of the server)");
  make(FName);
  // The maker returns nothing, so success is judged by the file. This works because answerProtocol
  // passes a fresh name; with a fixed name, a file left by an earlier study would pass the test.
  if (!fs::is_regular_file(FName))
    throw TMyException(ErrorKind::Storage, "createPDF", "No PDF protocol was written to " + FName);
}

// The study opened for the answer: a fresh analysis of it among its
// patient's studies, with its current conclusion document; the protocol's
// signal filtered.
void openStudyForAnswer(TFBase& base, std::int32_t UID, const std::string& sid, const StudyFacts& facts) {
  // The patient's list is loaded before the study is selected, and the GetIndex test at the end
  // looks the study up again to learn whether it was opened.
  base.GetListID(facts.patientId);
  std::string list;
  for (std::int32_t id : Base::StudyList) list += std::to_string(id) + " ";
  BaseLog::SaveToLog("ChangeParusXMLFile", "str StudyList=" + list);
  TPacientInfo& record = *base.Analysis().Pacient();
  // It logs only when the decision is null. Running it on both sides of SelectPacient shows
  // whether the null was there before the selection or only after it.
  const auto logNullDecision = [&](const char* when) {
    if (ConclusionStore::decisionIsNull(base, UID))
      BaseLog::SaveToLog("ChangeParusXMLFile", std::string(when) + " SelectPacient id=" + sid + " decision is null");
  };
  logNullDecision("before");
  // The record is shared between requests, so the earlier study's ECG data is cleared before this
  // study is selected into it.
  record.ClearECGData();
  ConclusionStore::workForm().SelectPacient(UID, true);
  logNullDecision("after");
  // SelectPacient puts the study into the list when it opens it; one it
  // cannot open leaves the record and the conclusion lists of an earlier
  // request, which must not go into this patient's answer.
  if (base.GetIndex(UID) == -1)
    throw TMyException(ErrorKind::NotFound, "ChangeParusXMLFile SelectPacient " + sid,
                       "Исследование № " + sid + " не может быть открыто для анализа");
}

// hasMedsister must come from a scan of the same root with the same comparison that ignores letter
// case; otherwise an element would be missed or doubled. An empty nurse name is written too and
// replaces an earlier one.
void setMedsister(xmlNode* root, bool hasMedsister, const std::string& medsister) {
  if (hasMedsister) {
    plat::xml::forEachChildElement(root, [&](xmlNode* c) {
      if (upperName(c) == "MEDSISTER") xmlNodeSetContent(c, X(medsister.c_str()));
    });
  } else {
    plat::xml::addTextChild(root, "Medsister", medsister);
  }
}

// The protocol the answer carries: the one of the expert's document (its
// side values), else one composed as PDF or RTF by the export setting.
struct AnswerProtocol {
  // A pair is the file name and the content element together; writeReport writes or skips both by
  // this one flag.
  bool rtfPair = false, pdfPair = false;  // the answer names an RTF (PDF) protocol
  std::string bytes;                      // the composed protocol's bytes
  // These say which format bytes holds. At most one is set, because composing follows a single
  // setting; both stay false when the expert's document brought a protocol or the setting is
  // neither 0 nor 1.
  bool composedRtf = false, composedPdf = false;
};
AnswerProtocol answerProtocol(TFBase& base, const std::string& sid, const fs::path& logs, bool saveLog) {
  const TPacientInfo& record = *base.Analysis().Pacient();
  TDecisionSideFields& Side = base.Side();
  // Emptying both side values makes the test below see no stored protocol, so a new one is
  // composed. The caller reads the same Side object afterwards and therefore takes the composed
  // bytes.
  if (AlwaysCreateProtocol) Side.rtfContent.clear(), Side.pdfContent.clear();
  AnswerProtocol p;
  // A pair applies when the document brought that format or the setting names it (0 RTF, 1 PDF).
  // With nothing stored, setting 1 gives only the PDF pair, and setting 2 gives neither pair and
  // composes nothing.
  p.rtfPair = !Side.rtfContent.empty() || serverExportProtocolType == 0;
  p.pdfPair = !Side.pdfContent.empty() || serverExportProtocolType == 1;
  if (Side.rtfContent.empty() && Side.pdfContent.empty()) {
    if (serverExportProtocolType == 1) {
      // Each answer composes into a file of its own, so a failed save can
      // never hand on the PDF of an earlier study.
      const fs::path pdf = freshPdfFile();
      try {
        createPDF(pdf.string());
        p.bytes = bytesOfFile(pdf);
      } catch (...) {
        // The error code form of remove does not throw, so a failed clean-up cannot take the place
        // of the exception that is passed on.
        std::error_code ec;
        fs::remove(pdf, ec);
        throw;
      }
      p.composedPdf = true;
      std::error_code ec;
      // The bytes were read before this step, so the answer does not depend on the rename and its
      // result is ignored. When it succeeds, protocol.pdf is the most recently composed protocol.
      fs::rename(pdf, fs::path(plat::programFolder()) / "protocol.pdf", ec);
      if (saveLog) plat::writeFileAtomic(logs / "Server" / (sid + ".pdf"), p.bytes);
    } else if (serverExportProtocolType == 0) {
      const auto& make = ParusAnswer::protocolMakers().rtf;
      if (!make)
        throw TMyException(ErrorKind::Internal, "ChangeParusXMLFile",
                           "The RTF protocol is not built (the protocol layout is not part of the server)");
      p.bytes = make();
      p.composedRtf = true;
      if (saveLog) plat::writeFileAtomic(logs / "Server" / (sid + ".rtf"), p.bytes);
    }
  } else if (saveLog) {
    // Here the protocol came with the expert's document, so the log keeps that whole document
    // instead of a composed file.
    plat::writeFileAtomic(
        logs / "Consultant" / (sid + ".xml"),
        std::string_view(reinterpret_cast<const char*>(record.FDoctorDecision.data()), record.FDoctorDecision.size()));
  }
  return p;
}

// One child of the Report element.
struct ReportChild {
  const char* name;
  std::string value;
  bool base64, applies;
};

// The Report elements get the answer's children: an existing child is
// rewritten (versionNumber counts up), a missing one added.
void writeReport(xmlNode* root, bool hasReport, std::span<const ReportChild> children) {
  std::vector<xmlNode*> reports;
  plat::xml::forEachChildElement(root, [&](xmlNode* c) {
    if (upperName(c) == "REPORT") reports.push_back(c);
  });
  if (reports.empty()) reports.push_back(xmlNewChild(root, nullptr, X("Report"), nullptr));
  for (const ReportChild& ch : children) {
    if (!ch.applies) continue;
    const std::string upper = plat::upperAscii(ch.name);
    // found covers all Report elements together: a child present in one of them is rewritten there
    // and not added to the others.
    bool found = false;
    for (xmlNode* report : reports)
      plat::xml::forEachChildElement(report, [&](xmlNode* c) {
        if (upperName(c) != upper) return;
        found = true;
        if (upper == "VERSIONNUMBER") {
          // A stored "3" becomes "4", and the table's own value "1" serves only a newly added
          // child. Text that is no number ends the whole answer before saveAnswer, so the PARUS
          // file stays unchanged.
          const auto v = plat::tryStrToInt(plat::xml::textOf(c));
          if (!v) throw TMyException(ErrorKind::BadInput, "ChangeParusXMLFile", "versionNumber is not a number");
          xmlNodeSetContent(c, X(std::to_string(*v + 1).c_str()));
        } else if (ch.base64) {
          setBase64(c, ch.value);
        } else {
          // The element is emptied and the text then added, because xmlNodeAddContent takes raw
          // text, while xmlNodeSetContent would read an "&" in the conclusion as the start of an
          // entity.
          xmlNodeSetContent(c, nullptr);
          xmlNodeAddContent(c, X(ch.value.c_str()));
        }
      });
    if (found && hasReport) continue;
    for (xmlNode* report : reports) {
      if (ch.base64) SystemXml::addBase64(report, ch.name, ch.value);
      else plat::xml::addTextChild(report, ch.name, ch.value);
    }
  }
}

// The doctor's measurement line, when the expert's document has one.
void writeMeasurementResults(xmlNode* root, bool hasResults, const TMeasurementResults& results) {
  // CSS decides for the whole line: when it is empty nothing is written, even if other values are
  // set, and measurement elements already in the file stay.
  if (results.CSS.empty()) return;
  // The table serves both cases below: its order is the order of newly created children, and its
  // names are the keys for finding existing ones. It points into results and copies nothing.
  const std::pair<const char*, const std::string*> values[] = {
      {"CSS", &results.CSS},         {"ElOs", &results.ElOs}, {"ElOsDirect", &results.ElOsDirect},
      {"Sokolov", &results.Sokolov}, {"PQ", &results.PQ},     {"P", &results.P},
      {"QRS", &results.QRS},         {"QT", &results.QT},     {"QTd", &results.QTd},
      {"SP", &results.SP},           {"QTcB", &results.QTcB}, {"QTcF", &results.QTcF}};
  if (!hasResults) {
    xmlNode* m = xmlNewChild(root, nullptr, X("MeasurementResults"), nullptr);
    for (const auto& [n, v] : values) plat::xml::addTextChild(m, n, *v);
    return;
  }
  // With an element already present, only the children it has are rewritten; unlike writeReport,
  // this adds none that are missing.
  plat::xml::forEachChildElement(root, [&](xmlNode* m) {
    if (upperName(m) != "MEASUREMENTRESULTS") return;
    plat::xml::forEachChildElement(m, [&](xmlNode* c) {
      const std::string name = upperName(c);
      for (const auto& [n, v] : values) {
        if (name == plat::upperAscii(n)) {
          xmlNodeSetContent(c, nullptr);
          xmlNodeAddContent(c, X(v->c_str()));
        }
      }
    });
  });
}

// The answer in the document's own encoding over the PARUS file.
void saveAnswer(xmlDoc* doc, const std::string& FName) {
  xmlChar* out = nullptr;
  int size = 0;
  // The document's declared encoding is kept, with UTF-8 when none is declared. If libxml2 cannot
  // produce that encoding, the buffer stays null and the next line throws before the file is
  // touched.
  xmlDocDumpMemoryEnc(doc, &out, &size, doc->encoding ? reinterpret_cast<const char*>(doc->encoding) : "UTF-8");
  if (!out) throw TMyException(ErrorKind::Storage, "ChangeParusXMLFile", "The answer could not be written");
  // libxml2 allocated the buffer, so it is copied first and then released with xmlFree, ahead of
  // the write, which may throw.
  const std::string bytes(reinterpret_cast<const char*>(out), static_cast<std::size_t>(size));
  xmlFree(out);
  plat::writeFileAtomic(FName, bytes);
}

} // namespace

// The answer is built wholly in memory and written to FName in the last step, so an exception on
// the way leaves the PARUS file as it was. The order matters: the study is opened, its signal
// filtered, its stored protocol read or a new one composed, and only then is the Report filled.
void ChangeParusXMLFile(TFBase& base, const std::string& FName, const Bytes& ms, std::int32_t UID,
                        std::string_view ExpertGUID) {
  TDecisionSideFields& Side = base.Side();
  // A study without a PARUS file needs no answer; the call ends quietly before it reads settings
  // or opens the study.
  if (!fs::is_regular_file(FName)) return;
  const std::string sid = std::to_string(UID);
  // The settings are read again for every answer, so an edited file takes effect with the next
  // one. They go into globals that answerProtocol reads, so this must come first; without an entry
  // the export type is 0, RTF.
  const plat::IniFile settings(plat::includeTrailingSep(DataPath) + "Programs/Settings/VeluService.ini");
  WithoutPerson = settings.readBool("options", "WithoutPerson", false);
  serverExportProtocolType = settings.readInteger("options", "ExportProtocolType", 0);
  AlwaysCreateProtocol = settings.readBool("options", "AlwaysCreateProtocol", false);
  const fs::path logs = ConclusionStore::logFolder("RTFs");
  fs::create_directories(logs / "Consultant");
  fs::create_directories(logs / "Server");
  const bool saveLog = Base::ServerSettings.saveLog;

  // The current time is the default: it becomes the answer time unless reading the conclusion sets
  // another.
  plat::TDateTime tm = plat::now();
  std::string expert;
  std::int32_t expertId = 0;
  const std::string text = base.GetTextDecisionFromStream(ms, tm, expert, expertId);

  plat::xml::ParseResult parsed = plat::xml::parseFile(FName);
  if (!parsed.doc) throw TMyException(ErrorKind::BadInput, "ChangeParusXMLFile", FName + ": " + parsed.error);
  // parsed owns the tree; doc and root only point into it, so parsed must live until saveAnswer
  // has run.
  xmlDoc* doc = parsed.doc.get();
  xmlNode* root = xmlDocGetRootElement(doc);
  if (!root) throw TMyException(ErrorKind::BadInput, "ChangeParusXMLFile", FName + " has no root element");
  // The flags describe the file as it was read and are taken before any element is added.
  // writeReport relies on this to tell a Report it has just created from one that was already
  // there.
  bool hasReport = false, hasResults = false, hasMedsister = false;
  plat::xml::forEachChildElement(root, [&](xmlNode* c) {
    const std::string n = upperName(c);
    hasReport = hasReport || n == "REPORT";
    hasResults = hasResults || n == "MEASUREMENTRESULTS";
    hasMedsister = hasMedsister || n == "MEDSISTER";
  });
  // In this pattern mm is the month and nn the minutes; the result is 14 digits without
  // separators.
  const std::string answerTime = plat::formatDateTime("yyyymmddhhnnss", tm);
  std::string family, given, suffix;
  TFKatalog::DivideFIO(expert, family, given, suffix);

  // The step lines carry the seconds each step took.
  plat::TDateTime stepStart = plat::now();
  const auto logStep = [&](const std::string& step) {
    // Times are in days, so a difference times 86400 gives seconds: 0.00005 of a day is 4.32 and
    // is logged as 4. The start then moves on, so each line covers only its own step.
    const plat::TDateTime now = plat::now();
    BaseLog::SaveToLog(" ChangeParusXMLFile " + step + " " + sid,
                       std::to_string(std::lround((now - stepStart) * 86400.0)) + " сек.");
    stepStart = now;
  };
  BaseLog::SaveToLog("ChangeParusXMLFile", "UID=" + sid);
  const StudyFacts facts = studyFacts(base, UID);
  BaseLog::SaveToLog("ChangeParusXMLFile", "pN=" + std::to_string(facts.patientId));
  openStudyForAnswer(base, UID, sid, facts);
  setMedsister(root, hasMedsister, facts.medsister);
  TPacientInfo& record = *base.Analysis().Pacient();
  // This must follow the opening, which loads the record, and precede answerProtocol, which may
  // draw the protocol from the filtered signal.
  filterForProtocol(record);
  logStep("SelectPacient");

  // Both values are set anew from this study's document, so nothing from an earlier answer remains
  // in the shared Side object when answerProtocol tests them.
  Side.rtfContent = TFBase::getRTFContent(record.FDoctorDecision);
  Side.pdfContent = TFBase::getPDFContent(record.FDoctorDecision);
  logStep("getRTFContent");
  const AnswerProtocol protocol = answerProtocol(base, sid, logs, saveLog);
  logStep("rtfContent empty");

  // For study 12 of patient "A B" the name is "\№12_A B_", the study's date, then "doctor.rtf" or
  // "doctor.pdf", with nothing between the date and "doctor".
  const std::string stem = "\\№" + sid + "_" + facts.fio + "_" + plat::dateToStr(facts.input);
  // Content from the expert's document goes first and is passed on unchanged, so it has to be
  // Base64 already; only composed bytes are encoded here.
  const std::string rtfContent = !Side.rtfContent.empty() ? Side.rtfContent
                                 : protocol.composedRtf   ? base64Of(protocol.bytes)
                                                          : "";
  const std::string pdfContent = !Side.pdfContent.empty() ? Side.pdfContent
                                 : protocol.composedPdf   ? base64Of(protocol.bytes)
                                                          : "";
  // The order of this table is the order of the children in a new Report. The two contents are
  // marked as Base64 and so get the datatype attribute; the other values are plain text.
  const ReportChild children[] = {
      {"versionNumber", "1", false, true},
      {"answerTime", answerTime, false, true},
      {"ExpertID", std::to_string(expertId), false, true},
      {"ExpertGUID", std::string(ExpertGUID), false, true},
      {"doctorFamily", family, false, true},
      {"doctorGiven", given, false, true},
      {"doctorSuffix", suffix, false, true},
      {"text", text, false, true},
      {"rtfFileName", stem + "doctor.rtf", false, protocol.rtfPair},
      {"rtfContent", rtfContent, true, protocol.rtfPair},
      {"PDFFileName", stem + "doctor.pdf", false, protocol.pdfPair},
      {"PDFContent", pdfContent, true, protocol.pdfPair},
  };
  writeReport(root, hasReport, children);
  logStep("reportNodeExists");

  // An expert's HTML page, kept as it came, is no item stream and carries
  // no measurement line.
  const TMeasurementResults measurementResults = ConclusionDocument::isHtml(record.FDoctorDecision)
                                                     ? TMeasurementResults{}
                                                     : TFBase::getMeasurementResults(record.FDoctorDecision);
  writeMeasurementResults(root, hasResults, measurementResults);
  logStep("getMeasurementResults");

  saveAnswer(doc, FName);
}

} // namespace q12
