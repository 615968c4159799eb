// The rebuilt result of one study of a patient's data folder (result.xml,
// rebuild form), see RebuiltResult.h.
#include "service/conclusions/RebuiltResult.h"

#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <span>
#include <vector>

#include "core/BaseLog.h"
#include "core/FileSystemHelper.h"
#include "core/Glob.h"
#include "core/unitMyException.h"
#include "platform/Base64.h"
#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "platform/Path.h"
#include "platform/RichText.h"
#include "platform/Xml.h"
#include "service/backend/Base.h"
#include "service/backend/DecisionItems.h"
#include "service/conclusions/ConclusionStore.h"
#include "service/intake/AnalysisLoad.h"
#include "service/intake/EngineCall.h"
#include "service/intake/MeasurementFolder.h"
#include "service/intake/Registration.h"
#include "service/protocol/CompileDecision.h"
#include "service/protocol/ProtocolDocument.h"
#include "service/record/PacientInfo.h"
#include "service/record/VelunarECG_DB.h"

namespace q12 {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kComputerHeading = "КОМПЬЮТЕРНОЕ  ЗАКЛЮЧЕНИЕ";

// The HTML size attribute of the fixed texts: 4 in the patient variant, 2
// in the measurement variant.
std::string sizeOf(TRebuildVariant v) { return v == TRebuildVariant::Patient ? "size=4" : "size=2"; }

std::string computerHeading(TRebuildVariant v) {
  return "<font style=\"letter-spacing: 0px;\" " + sizeOf(v) +
         " color=\"#00ffff\" face=\"times new roman\"><div><font style=\"letter-spacing: 0px;\" "
         "color=\"#800000\"> " +
         std::string(kComputerHeading) + "</div></font>";
}

const char* const kRecommendationHeading =
    "<div align=\"center\"><font style=\"letter-spacing: 0px;\" size=4 color=\"#000000\" "
    "face=\"times new roman\">Рекомендация</font></div>";

// The link from the patient folder to one of its measurement folders.
std::string measurementLink(TRebuildVariant v, std::int32_t patient, const std::string& timeId) {
  return "<A HREF=\"" + std::to_string(patient) + "/Measurements/" + timeId +
         "\"><font style=\"letter-spacing: 0px;\" " + sizeOf(v) +
         " color=\"#800000\" face=\"times new roman\"><b>Просмотр ЭКГ</b></font></A>";
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

// The working files of the conclusion views in the working folder Path.
std::string workFile(const char* name) { return plat::includeTrailingSep(Path) + name; }

// The page of str.html as the last view saved there left it.
std::vector<std::string> htmlLines() {
  return SplitTextLines(plat::fromCp1251(plat::readFileBytes(workFile("str.html"))));
}

// The colour and style rewrite of the styled lines: the shared rewrite of
// conclusion HTML, with the word of the computer conclusion's heading
// dropped from every line it applies to.
std::vector<std::string> restyle(std::vector<std::string> lines) {
  const std::string word = "КОМПЬЮТЕРНОЕ";
  for (std::string& line : lines) {
    if (line.find("bgcolor=\"#ffffff") != std::string::npos) continue;
    for (std::size_t at; (at = line.find(word)) != std::string::npos;) line.erase(at, word.size());
  }
  return NormaliseConclusionHtml(lines);
}

xmlNode* addText(xmlNode* parent, const char* name, const std::string& text) {
  return plat::xml::addTextChild(parent, name, plat::xml::xmlSafe(text));
}

std::string base64Lines(std::string_view bytes) {
  if (bytes.empty()) bytes = " ";
  return plat::base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 76);
}
std::string base64Line(std::string_view bytes) {
  if (bytes.empty()) bytes = " ";
  return plat::base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

class Rebuild {
public:
  Rebuild(TFBase& base, TRebuildVariant variant, const TRebuiltStudyRow& row)
      : base_(base),
        vyru_(base.Analysis()),
        record_(*vyru_.Pacient()),
        variant_(variant),
        row_(row),
        patientVariant_(variant == TRebuildVariant::Patient),
        timeId_(Base::TimeID(row.InputDateTime)),
        folder_(RebuiltMeasurementFolder(row)) {}

  TRebuiltStudy run() {
    const std::int32_t id = row_.StudyID;
    if (!GuardStep("result.xml", [&] { return start(); })) return TRebuiltStudy::Left;
    if (!GuardStep("loadinfo", [&] { return load(); })) return TRebuiltStudy::Left;
    const std::string processing = "GetECGInfo Processing " + std::to_string(static_cast<int>(Notv[10])) + " " +
                                   record_.FIO() + " " + std::to_string(static_cast<int>(Strok));
    if (!GuardStep(processing, [&] { return analyse(); })) return TRebuiltStudy::Left;
    GuardStep("GetECGInfo", [&] { parameters(); });
    const std::vector<std::uint8_t> decision = GuardStep("select decision", [&] { return storedDecision(id); });
    conclusion(decision);
    const bool ended = patientVariant_ ? GuardStep("doc.save", [&] { return finishPatient(); })
                                       : GuardStep("doc.save", [&] { return finishMeasurement(); });
    return ended ? TRebuiltStudy::RunEnds : TRebuiltStudy::Written;
  }

private:
  // The document begun; the study's place among the listed ones.
  bool start() {
    doc_ = SystemXml::fromText("<?xml version='1.0' encoding='windows-1251'?> <ROOT></ROOT>");
    root_ = xmlDocGetRootElement(doc_.get());
    addText(root_, "Version", "0");
    addText(root_, "MeasurementID", std::to_string(row_.PatientID) + "/Measurements/" + timeId_);
    diagnose_ = addText(root_, "Diagnose", "");
    Base::StudyID = row_.StudyID;
    base_.SetPacientNum(row_.StudyID);
    if (!patientVariant_) return true;
    position_ = base_.GetIndex(row_.StudyID);
    return position_ != -1;
  }

  // The study (with its expert document) into the current record.
  bool load() {
    if (!patientVariant_) record_.FDoctorDecision.clear();
    record_.SetPacientNum(static_cast<std::uint32_t>(row_.StudyID));
    return LoadInfo(base_, record_, true, row_.StudyID, base_.MainDatabase(), Base::Q12ff.get(), true) == 0;
  }

  bool pacemaker() const { return record_.DiagnosCode1() == 21 || record_.DiagnosCode2() == 21; }

  // One engine run of the study with its tables stored, compared with the
  // earlier study when one is given; false when no engine request can be
  // built for it (nothing is stored then).
  bool engineRun(std::int32_t comparedWith = 0) {
    iwr = pacemaker() ? 1 : 0;
    if (!ProcessingJSON(base_, row_.StudyID, comparedWith).requested) return false;
    // The run leaves the study list holding the studies of its request.
    if (patientVariant_) base_.GetListID(row_.PatientID);
    StoreMeasurements(base_, row_.StudyID);
    return true;
  }

  // The study analysed. The engine request of a study needs its main ECG: a
  // study without one (which the patient variant's list never holds) is
  // left as one for which no request can be built.
  bool analyse() {
    vyru_.Pacient4Di()->SetPacientNum(0);
    if (patientVariant_) vyru_.DMain.clear();
    if (!HasSendableEcg(base_.MainDatabase(), row_.StudyID)) return false;
    return engineRun();
  }

  // The ECG parameter lines start the conclusion.
  void parameters() {
    std::vector<std::string> plain;
    GetECGInfo(tpr, lines_, plain);
    base_.sdiagnNotHTML() = joinLines(plain);
  }

  std::vector<std::uint8_t> storedDecision(std::int32_t id) {
    plat::db::Transaction tr(base_.MainDatabase(), true);
    plat::db::Statement q(tr, "select id,Decision from study where id=:id");
    q.set("id", id);
    std::vector<std::uint8_t> d;
    if (q.fetch()) d = q.row().asBytes(1);
    q.close();
    tr.commit();
    return d;
  }

  // The conclusion: the expert's document when the study has one, else the
  // computer conclusion.
  void conclusion(const std::vector<std::uint8_t>& decision) {
    const std::vector<std::uint8_t>& doc = record_.DoctorDecision();
    const std::string s27 = ConclusionDocument::shortString(doc);
    const std::string num = std::to_string(record_.PacientNum());
    const std::string source = patientVariant_
                                   ? "mstream.size pacientNum=" + num
                                   : "mstream.size=" + std::to_string(decision.size()) + " s27=" + s27 + " stID=" + num;
    GuardStep(source, [&] {
      if (decision.empty()) {
        computerConclusion();
        return;
      }
      if (patientVariant_) expertConclusion(doc);
      else GuardStep("mstream.size>0", [&] { expertConclusion(doc); });
    });
  }

  void expertConclusion(const std::vector<std::uint8_t>& doc) {
    lines_.clear();
    if (patientVariant_) base_.rvProtocol().clear();
    std::vector<std::string> expert;
    if (ConclusionDocument::isHtml(doc)) {
      expert = SplitTextLines(ConclusionDocument::htmlText(doc));
    } else {
      const auto render = [&](plat::rt::Document& view) {
        SaveViewHtml(view);
        plat::writeFileAtomic(workFile("str.txt"), plat::toCp1251(plat::rt::toText(view)));
        // Each paragraph of the view gives one line of the plain text.
        for (const std::string& l : SplitTextLines(plat::rt::toText(view))) base_.sdiagnNotHTML() += l + "\r\n";
      };
      if (patientVariant_) {
        // A document that cannot be read leaves the view as the load left it.
        try {
          base_.loadConclusionDocument(base_.rvProtocol(), doc);
        } catch (const std::exception& e) {
          LogFailure("mstream.size>0 loadConclusionDocument", e);
        }
        render(base_.rvProtocol());
      } else {
        GuardStep("mstream.size>0 not isHTML", [&] {
          plat::rt::Document view;
          view.styles = base_.rvProtocol().styles;
          GuardStep("mstream.size>0 not isHTML LoadXMLFromStream", [&] { base_.loadConclusionDocument(view, doc); });
          render(view);
        });
      }
      expert = SplitTextLines(plat::fromCp1251(plat::readFileBytes(workFile("str.txt"))));
      if (expert.empty() || expert.front().find("htm") == std::string::npos) expert = htmlLines();
    }
    lines_.insert(lines_.end(), expert.begin(), expert.end());
    styled_ = lines_;
  }

  void computerConclusion() {
    lines_.push_back(computerHeading(variant_));
    styled_.clear();
    for (const std::string& l : lines_)
      if (!patientVariant_ || l.find(kComputerHeading) == std::string::npos) styled_.push_back(l);
    CompileDecision::ComposeInto(
        base_.rvProtocol(), [&](TProtocolDocument& view) { CompileDecision::AddDecisionMain(view, &styled_, true); });
    SaveViewHtml(base_.rvProtocol());
    const std::vector<std::string> page = htmlLines();
    lines_.insert(lines_.end(), page.begin(), page.end());
    base_.sdiagnNotHTML() += "\r\n";
    for (const TDecisionLine& l : vyru_.DMain) base_.sdiagnNotHTML() += l.Text + "\r\n";
  }

  // The patient variant's comparison record: the listed study before this one.
  void listedPredecessor() {
    TPacientInfo& earlier = *vyru_.Pacient4Di();
    if (position_ <= 0) {
      earlier.SetPacientNum(0);
      return;
    }
    const std::int32_t previous = Base::StudyList.at(static_cast<std::size_t>(position_ - 1));
    earlier.SetPacientNum(static_cast<std::uint32_t>(previous));
    GuardStep(" if nekg>0 ", [&] {
      GuardStep(" if nekg>0 loadinfo pacientnum=" + std::to_string(previous) + " nekg=" + std::to_string(position_),
                [&] {
                  LoadInfo(base_, earlier, Base::KatCreated, previous, base_.MainDatabase(), Base::Q12ff.get(), false);
                });
    });
  }

  // The recommended tactics.
  void tactics() {
    if (patientVariant_) {
      if (vyru_.DTakt.empty() || pacemaker()) return;
      styled_.emplace_back(kRecommendationHeading);
    }
    CompileDecision::ComposeInto(base_.rvProtocol(),
                                 [&](TProtocolDocument& view) { CompileDecision::AddTaktika(view, &styled_); });
  }

  // The styled text and the Diagnose text with the link
  // to this measurement; the earlier studies of the study opened.
  void diagnoseText() {
    base_.sdiagn() = joinLines(styled_);
    diagnoseText_ = plat::rt::htmlFragment(joinLines(lines_)) + measurementLink(variant_, row_.PatientID, timeId_);
    SetDinModeAuto(base_, row_.StudyID, row_.InputDateTime);
    vyru_.Pacient4Di()->SetPacientNum(0);
  }

  // The comparison with the newest earlier study; true when that
  // study cannot be loaded (the caller's run ends).
  bool comparison() {
    if (base_.pFIBDataSet1().empty()) return false;
    const plat::db::Row& first = base_.pFIBDataSet1().front();
    const std::int32_t earlierId = static_cast<std::int32_t>(first.asInt("ID"));
    // Two digits of the year whatever the century.
    const std::string earlierTimeId = Base::TimeID(first.asDays("INPDATE"));
    TPacientInfo& earlier = *vyru_.Pacient4Di();
    earlier.SetPacientNum(static_cast<std::uint32_t>(earlierId));
    Base::StudyID = earlierId;
    if (earlier.AutoLoadInfo() &&
        LoadInfo(base_, earlier, Base::KatCreated, earlierId, base_.MainDatabase(), Base::Q12ff.get(), false) != 0)
      return true;
    // The engine compares the study with the earlier one when it can send both.
    engineRun(earlierId);
    CompileDecision::ComposeInto(base_.rvProtocol(),
                                 [&](TProtocolDocument& view) { CompileDecision::AddDecisionDinam(view, true); });
    SaveViewHtml(base_.rvProtocol());
    diagnoseText_ +=
        plat::rt::htmlFragment(joinLines(htmlLines())) + measurementLink(variant_, row_.PatientID, earlierTimeId);
    return false;
  }

  // The conclusion texts and the measurement summary.
  void texts() {
    xmlNodeAddContent(diagnose_, plat::xml::X(plat::xml::xmlSafe(diagnoseText_).c_str()));
    SystemXml::addBase64(root_, "Diagnose1251", base64Lines(plat::toCp1251(base_.sdiagn())));
    addText(root_, "DiagnoseUTF8Text", base64Line(base_.sdiagnNotHTML()));
    std::vector<std::string> html, plain;
    GetECGInfo(tpr, html, plain);
    addText(root_, "DiagnoseParametersUTF8Text", base64Line(joinLines(plain)));
    std::string main;
    for (const TDecisionLine& l : vyru_.DMain) main += l.Text + "\r\n";
    addText(root_, "Diagnose3", main);
  }

  // The study's identifiers and its expert.
  void expert() {
    const ConclusionStore::StudyExpert e =
        ConclusionStore::studyExpert(base_, row_.StudyID).value_or(ConclusionStore::StudyExpert{});
    const std::int64_t consulting = e.consulting, regNum = e.regNum;
    const std::string &guid = e.guid, &expertId = e.expertId, &consultant = e.consultantName;
    const Bytes& stored = e.decision;
    addText(root_, "MeasID", std::to_string(row_.StudyID));
    addText(root_, "TaktCode", std::to_string(consulting));
    addText(root_, "StudyGUID", guid);
    addText(root_, "RegNum", std::to_string(regNum));
    if (consulting <= 0) return;
    addText(root_, "ExpertID", expertId);
    addText(root_, "ConsultantName", consultant);
    const std::string person = base_.getDoctorPerson_id(row_.StudyID);
    if (!person.empty()) addText(root_, "ExpertPerson_id", person);
    SystemXml::addBase64(root_, "ResultRV",
                         base64Lines(std::string_view(reinterpret_cast<const char*>(stored.data()), stored.size())));
  }

  // result.xml written into the measurement folder.
  void save() {
    const Bytes bytes = SystemXml::save(doc_.get());
    plat::writeFileAtomic(FolderFile(folder_, "result.xml"),
                          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

  bool finishPatient() {
    const bool ended = GuardStep("mstream.free before if nekg>0 ", [&] {
      listedPredecessor();
      GuardStep("dtakt.count>0 ", [&] { tactics(); });
      GuardStep("lstr.count>0 ", [&] { styled_ = restyle(styled_); });
      GuardStep("sdiagn:= ", [&] { diagnoseText(); });
      if (GuardStep("recordcount>0 ", [&] { return comparison(); })) return true;
      GuardStep("childnode.text ", [&] { texts(); });
      return false;
    });
    if (ended) return true;
    GuardStep("select consulting", [&] { expert(); });
    const std::string target = FolderFile(folder_, "result.xml");
    GuardStep("xmldoc.saveToFile " + target, [&] {
      BaseLog::SaveToLog("UpdatePatient", "result.xml");
      save();
      const std::string engineResult = plat::programFolder() + std::string("result.json");
      BaseLog::SaveToLog("UpdatePatient", "проверка наличия файла " + engineResult);
      if (fs::is_regular_file(engineResult)) {
        const std::string copy = FolderFile(folder_, "result.json");
        if (!TFileSystemHelper::FileCopy(engineResult, copy))
          throw TMyException(ErrorKind::Storage, "RebuiltResult",
                             "Не удалось скопировать " + engineResult + " в " + copy);
        BaseLog::SaveToLog("UpdatePatient", "FName " + copy);
        BaseLog::SaveToLog("UpdatePatient", "file exists " + engineResult);
      }
    });
    return false;
  }

  bool finishMeasurement() {
    tactics();
    styled_ = restyle(styled_);
    diagnoseText();
    if (comparison()) return true;
    texts();
    GuardStep("select consulting", [&] { expert(); });
    save();
    return false;
  }

  TFBase& base_;
  TVelunarECG_DB& vyru_;
  TPacientInfo& record_;
  const TRebuildVariant variant_;
  const TRebuiltStudyRow& row_;
  const bool patientVariant_;
  const std::string timeId_;
  const std::string folder_;

  plat::xml::Doc doc_;
  xmlNode* root_ = nullptr;
  xmlNode* diagnose_ = nullptr;
  std::int32_t position_ = 0;       // of the study in Base::StudyList (patient variant)
  std::vector<std::string> lines_;  // the conclusion lines
  std::vector<std::string> styled_;  // the styled lines
  std::string diagnoseText_;
};

} // namespace

std::string RebuiltMeasurementFolder(const TRebuiltStudyRow& row) {
  return plat::includeTrailingSep(row.PatientFolder) + "Measurements/" + Base::TimeID(row.InputDateTime);
}

TRebuiltStudy RebuildMeasurementResult(TFBase& base, TRebuildVariant variant, const TRebuiltStudyRow& row) {
  return Rebuild(base, variant, row).run();
}

} // namespace q12
