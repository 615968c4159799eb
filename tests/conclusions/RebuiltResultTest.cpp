// The rebuilt result of one study of a patient's folder, with the real
// engine library on studies of a fresh embedded database whose ECG is the
// first 10 s of the real recording PTB s0010; result.xml is checked with
// xmllint and read back with libxml2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "core/Glob.h"
#include "core/Glob_ra.h"
#include "core/UEDFImportHelper.h"
#include "core/unitMyException.h"
#include "platform/Base64.h"
#include "platform/Cp1251.h"
#include "platform/Xml.h"
#include "service/conclusions/ExpertConclusion.h"
#include "service/conclusions/RebuiltResult.h"
#include "service/intake/AnalysisLoad.h"
#include "service/intake/MeasurementFolder.h"
#include "service/intake/Registration.h"
#include "tests/intake/Installation.h"
#include "tests/support/ErrorLogFolder.h"
#include "tests/support/Raised.h"
#include "tests/support/StudyRows.h"

using namespace q12;
namespace fs = std::filesystem;

namespace {

Q12_ERROR_LOG_FOLDER();

std::string str(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// result.xml read back: the children of ROOT in order with their texts.
struct ResultXml {
  std::vector<std::string> names;
  std::map<std::string, std::string> text;
  bool has(const std::string& n) const { return text.count(n) > 0; }
  std::string decoded(const std::string& n) const { return str(plat::base64Decode(text.at(n))); }
};

ResultXml readResult(const fs::path& file) {
  std::string out;
  EXPECT_EQ(testsupport::runCommand("xmllint --noout '" + file.string() + "' 2>&1", &out), 0) << out;
  EXPECT_EQ(testsupport::readFile(file).rfind("<?xml version=\"1.0\" encoding=\"windows-1251\"?>", 0), 0u);
  plat::xml::ParseResult p = plat::xml::parseFile(file);
  EXPECT_TRUE(p.doc) << p.error;
  ResultXml r;
  if (!p.doc) return r;
  for (xmlNode* c = xmlDocGetRootElement(p.doc.get())->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    const std::string name = reinterpret_cast<const char*>(c->name);
    r.names.push_back(name);
    r.text[name] = plat::xml::textOf(c);
  }
  return r;
}

const std::vector<std::string> kCommonElements = {"Version",
                                                  "MeasurementID",
                                                  "Diagnose",
                                                  "Diagnose1251",
                                                  "DiagnoseUTF8Text",
                                                  "DiagnoseParametersUTF8Text",
                                                  "Diagnose3",
                                                  "MeasID",
                                                  "TaktCode",
                                                  "StudyGUID",
                                                  "RegNum"};

std::string variantName(TRebuildVariant v) { return v == TRebuildVariant::Patient ? "patient" : "measurement"; }

class RebuiltResult : public testsupport::Installation {
protected:
  void SetUp() override {
    Installation::SetUp();
    Q12_REQUIRE_SHARED_DATA();
    // The installation's default reference tables, so the conclusions are the real ones.
    fs::remove_all(program / "US");
    fs::copy(testsupport::binaryDir() / "bin" / "US", program / "US", fs::copy_options::recursive);
    recording.readEDF(testsupport::sharedFile("edf/ptb_s0010_500hz_10s.edf").string());
  }

  // A study of the one patient registered at that time, with the recording
  // as its ECG row of that type (none for -1) and that comment.
  std::int32_t study(plat::TDateTime at, int ecgType = MAIN_ECG, const std::string& comment = "",
                     const std::string& name = "Петрова Анна Сергеевна") {
    auto r = std::make_unique<TPacientInfo>();  // too large for the stack
    r->SetFIO(name);
    r->SetSex(TSex::sFemale);
    r->FInfo.Gr = 1940;
    r->SetInputDate(at);
    std::int32_t patientId = 0, id = 0;
    EXPECT_EQ(r->SaveInfo(db(), patientId, true, id), 0);
    {
      // The record keeps two digits of the year: the row gets the time whole.
      plat::db::Transaction tr(db());
      plat::db::Statement q(tr, "update study set inputdatetime=:t where id=:id");
      q.setDays("t", at).set("id", id).execute();
      tr.commit();
    }
    testsupport::rows(db(), "update study set comment=:c where id=:id",
                      {{"c", plat::db::Value(comment)}, {"id", plat::db::Value(std::int64_t{id})}});
    if (ecgType >= 0) {
      const TQ12ECGObj* ptb = recording.getQ12ECG();
      testsupport::EcgRow row;
      row.type = ecgType;
      row.at = at;
      row.sample = [ptb](int c, long k) { return static_cast<std::int16_t>(ptb->GetECG(c, k) - ptb->GetECG(c, 1)); };
      testsupport::addEcg(db(), id, row);
    }
    return id;
  }

  TRebuiltStudyRow rowOf(std::int32_t id, plat::TDateTime at) {
    TRebuiltStudyRow r;
    r.PatientID = base().GetPacID(id);
    if (r.PatientID == 0) r.PatientID = patient;
    patient = r.PatientID;
    r.PatientFolder = (data / "Objects" / std::to_string(r.PatientID)).string();
    r.StudyID = id;
    r.InputDateTime = at;
    return r;
  }

  // The step as the walks call it: measurement folder made, input time set.
  TRebuiltStudy rebuild(TRebuildVariant v, const TRebuiltStudyRow& r) {
    fs::create_directories(RebuiltMeasurementFolder(r));
    Base::InpDateTele = r.InputDateTime;
    if (v == TRebuildVariant::Patient) base().GetListID(r.PatientID);
    return RebuildMeasurementResult(base(), v, r);
  }

  fs::path resultOf(const TRebuiltStudyRow& r) { return FolderFile(RebuiltMeasurementFolder(r), "result.xml"); }

  // The consultant's conclusion stored as the expert requests store it.
  void conclude(std::int32_t id, const std::string& text) {
    testsupport::scalar(db(), "insert into studystatistic (study_id) values (:s) returning id",
                        {{"s", std::int64_t{id}}});
    std::string expert = "Сидоров С.С.";
    SetDiagnosys1(base(), id, text, expert, "SIGNATURE", "E-7");
  }

  TEDFImportHelper recording;
  std::int32_t patient = 0;
  const plat::TDateTime at1 = plat::encodeDateTime({2024, 3, 5, 9, 7, 3, 0});
};

} // namespace

// Without an expert conclusion: the parameter lines, the computer
// conclusion's heading and the laid-out main conclusion, one link; the
// re-analysis stored in the study row; the engine's result.json copied by
// the patient variant only.
TEST_F(RebuiltResult, ComputerConclusionOfARealRecording) {
  for (const TRebuildVariant v : {TRebuildVariant::Measurement, TRebuildVariant::Patient}) {
    SCOPED_TRACE(variantName(v));
    const std::int32_t id = study(at1 + (v == TRebuildVariant::Patient ? 0 : 1));
    const TRebuiltStudyRow r = rowOf(id, at1 + (v == TRebuildVariant::Patient ? 0 : 1));
    // The registration's copies in the folder, their names in another case.
    fs::create_directories(RebuiltMeasurementFolder(r));
    testsupport::writeFile(fs::path(RebuiltMeasurementFolder(r)) / "Result.xml", "<stale/>");
    testsupport::writeFile(fs::path(RebuiltMeasurementFolder(r)) / "Result.json", "{}");
    tpr.Tc[0][TcChSS] = -1;
    ASSERT_EQ(rebuild(v, r), TRebuiltStudy::Written);
    EXPECT_EQ(resultOf(r).filename(), "Result.xml");
    EXPECT_EQ(std::distance(fs::directory_iterator(RebuiltMeasurementFolder(r)), fs::directory_iterator()), 2);
    const ResultXml x = readResult(resultOf(r));
    EXPECT_EQ(x.names, kCommonElements);
    const std::string timeId = Base::TimeID(r.InputDateTime);
    EXPECT_EQ(x.text.at("Version"), "0");
    EXPECT_EQ(x.text.at("MeasurementID"), std::to_string(r.PatientID) + "/Measurements/" + timeId);
    EXPECT_EQ(x.text.at("MeasID"), std::to_string(id));
    EXPECT_EQ(x.text.at("TaktCode"), "0");
    EXPECT_EQ(x.text.at("RegNum"), "0");
    EXPECT_EQ(x.text.at("StudyGUID"), "");

    // PTB s0010 beats at about 70 per minute over these 10 s.
    const float rate = tpr.Tc[0][TcChSS];
    EXPECT_GT(rate, 55.0f);
    EXPECT_LT(rate, 95.0f);
    RecordProperty("heart_rate_" + variantName(v), std::to_string(rate));
    const TVelunarECG_DB& vyru = base().Analysis();
    ASSERT_FALSE(vyru.DMain.empty());
    // PTB s0010: sinus rhythm, complete right bundle-branch block, inferior infarction.
    EXPECT_EQ(vyru.DMain.front().Text.rfind("-Синусовый ритм", 0), 0u) << vyru.DMain.front().Text;

    std::vector<std::string> html, plain;
    GetECGInfo(tpr, html, plain);
    ASSERT_FALSE(html.empty());
    const std::string& diagnose = x.text.at("Diagnose");
    // One well-formed fragment: the parameter lines, the heading, the
    // findings, as independent readers read it.
    const testsupport::HtmlFragmentReading read = testsupport::readHtmlFragment(diagnose);
    EXPECT_TRUE(read.complaints.empty()) << testing::PrintToString(read.complaints) << "\n" << diagnose;
    std::string lines;
    for (const std::string& l : read.lines) lines += l + "\n";
    const std::size_t parameters = lines.find("ЧСС=");
    const std::size_t heading = lines.find("КОМПЬЮТЕРНОЕ ЗАКЛЮЧЕНИЕ");
    const std::size_t finding = lines.find(testsupport::collapseBlanks(vyru.DMain.front().Text));
    EXPECT_EQ(parameters, 0u) << lines;
    EXPECT_LT(parameters, heading);
    EXPECT_LT(heading, finding);
    EXPECT_NE(
        diagnose.find(v == TRebuildVariant::Patient ? "size=\"4\" color=\"#00ffff\"" : "size=\"2\" color=\"#00ffff\""),
        std::string::npos);
    EXPECT_EQ(count(diagnose, "<A HREF="), 1u);
    const std::string link = "<A HREF=\"" + std::to_string(r.PatientID) + "/Measurements/" + timeId + "\">";
    EXPECT_NE(diagnose.find(link), std::string::npos) << diagnose;
    EXPECT_TRUE(diagnose.ends_with("<b>Просмотр ЭКГ</b></font></A>"));
    // The page's closing tags are cut before the link.
    EXPECT_EQ(diagnose.find("</html>"), std::string::npos);

    // The styled lines: the patient variant leaves the heading out, the
    // measurement variant keeps it rewritten; the main conclusion mirrored.
    const std::string styled = plat::fromCp1251(x.decoded("Diagnose1251"));
    EXPECT_EQ(styled, base().sdiagn());
    EXPECT_NE(x.text.at("Diagnose1251").find("\r\n"), std::string::npos);
    EXPECT_EQ(styled.find("КОМПЬЮТЕРНОЕ"), std::string::npos);
    EXPECT_EQ(styled.find("00ffff"), std::string::npos);
    EXPECT_EQ(styled.find("size=2"), std::string::npos);
    const bool rewrittenHeading =
        styled.find(
            "size=4 color=\"#0000a0\" face=\"times new roman\"><div><font style=\"letter-spacing: 0px;\" "
            "color=\"#800000\">   ЗАКЛЮЧЕНИЕ") != std::string::npos;
    EXPECT_EQ(rewrittenHeading, v == TRebuildVariant::Measurement) << styled;
    EXPECT_NE(styled.find(">" + vyru.DMain.front().Text + "</font></div>"), std::string::npos) << styled;

    std::string plainText, mainText;
    for (const std::string& l : plain) plainText += l + "\r\n";
    for (const TDecisionLine& l : vyru.DMain) mainText += l.Text + "\r\n";
    EXPECT_EQ(x.text.at("DiagnoseUTF8Text").find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(x.decoded("DiagnoseUTF8Text"), plainText + "\r\n" + mainText);
    EXPECT_EQ(x.decoded("DiagnoseParametersUTF8Text"), plainText);
    EXPECT_EQ(x.text.at("Diagnose3"), mainText);

    // The study row holds the re-analysis.
    const auto stored = testsupport::rows(db(), "select tpr, cikl1, x6 from study where id=" + std::to_string(id));
    const plat::db::Bytes tprBytes = stored[0].asBytes(0);
    ASSERT_EQ(tprBytes.size(), sizeof(Tpar));
    Tpar back{};
    std::memcpy(&back, tprBytes.data(), sizeof back);
    EXPECT_EQ(back.Tc[0][TcChSS], rate);
    EXPECT_EQ(stored[0].asInt(1), Cikl[1] & 0xff);
    EXPECT_GT(stored[0].asInt(1), 8);
    EXPECT_EQ(stored[0].asBytes(2).size(), sizeof(TX6));

    const fs::path json = fs::path(RebuiltMeasurementFolder(r)) / "Result.json";
    const std::string copyLine = "UpdatePatient, file exists " + (program / "result.json").string();
    const std::string log =
        fs::exists(program / "Operations.log") ? testsupport::readFile(program / "Operations.log") : "";
    EXPECT_EQ(log.find(copyLine) != std::string::npos, v == TRebuildVariant::Patient) << log;
    if (v == TRebuildVariant::Patient) {
      EXPECT_EQ(testsupport::readFile(json), testsupport::readFile(program / "result.json"));
      // The patient's listed studies again: this one and the later one of the first pass.
      EXPECT_EQ(Base::StudyList, (std::vector<std::int32_t>{id, id - 1}));
    } else {
      EXPECT_EQ(testsupport::readFile(json), "{}");
      EXPECT_EQ(Base::StudyList, std::vector<std::int32_t>{id});
    }
  }
}

// With an expert conclusion the conclusion is the expert's document (no
// parameter lines, no heading) and the expert's elements follow; a stored
// document that cannot be read is shown as the view holds it by the patient
// variant and fails the measurement variant.
TEST_F(RebuiltResult, ExpertConclusionTakesThePlaceOfTheComputerOne) {
  const std::string itemStream =
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?><ROOT><Items><Item ParaNo=\"0\" StyleNo=\"1\">Синусовый "
      "ритм</Item><Item ParaNo=\"0\" StyleNo=\"0\">Вариант нормы</Item></Items><EXPERTPERSON_ID>777</EXPERTPERSON_ID>"
      "</ROOT>";
  struct Case {
    const char* what;
    std::function<void(std::int32_t)> store;
    std::string takt;
    std::vector<std::string> shown;  // texts the Diagnose shows
    std::string plain;               // what the plain text adds to the parameter lines
    bool readable;
  };
  const Case cases[] = {
      {"item stream",
       [&](std::int32_t id) { conclude(id, "21xml" + itemStream); },
       "1",
       {"Синусовый ритм", "Вариант нормы"},
       "Синусовый ритм\r\nВариант нормы\r\n",
       true},
      {"HTML document",
       [&](std::int32_t id) {
         conclude(id, "3<html><body><p>Ритм <b>синусовый</b></p>\r\n<p>Норма</p></body></html>");
       },
       "3",
       {"<p>Ритм <b>синусовый</b></p>", "<p>Норма</p>"},
       "",
       true},
      // Nothing of a document without closing tags is cut: its paragraph is
      // closed before the link.
      {"HTML document without closing tags",
       [&](std::int32_t id) { conclude(id, "<html><p>Ритм синусовый, вариант нормы"); },
       "1",
       {"<p>Ритм синусовый, вариант нормы\r\n</p><A HREF="},
       "",
       true},
      {"legacy text that is no document",
       [&](std::int32_t id) {
         const std::int64_t consultant = testsupport::intOf(
             testsupport::scalar(db(), "insert into consultant (name) values ('Сидоров С.С.') returning id"));
         testsupport::rows(db(),
                           "update study set decision=:d, consulting=1, consultant_id=:c, expertid='E-9' where id=:id",
                           {{"d", plat::db::Value(plat::db::Bytes{'N', 'o', 'r', 'm'})},
                            {"c", plat::db::Value(consultant)},
                            {"id", plat::db::Value(std::int64_t{id})}});
       },
       "1",
       {},
       "",
       false},
  };
  int n = 0;
  for (const Case& c : cases)
    for (const TRebuildVariant v : {TRebuildVariant::Patient, TRebuildVariant::Measurement}) {
      SCOPED_TRACE(std::string(c.what) + ", " + variantName(v));
      const plat::TDateTime at = at1 + ++n;
      const std::int32_t id = study(at, MAIN_ECG, "", "Пациент" + std::to_string(n) + " Анна Сергеевна");
      c.store(id);
      const TRebuiltStudyRow r = rowOf(id, at);
      if (!c.readable && v == TRebuildVariant::Measurement) {
        EXPECT_THROW(rebuild(v, r), TMyException);
        EXPECT_FALSE(fs::exists(resultOf(r)));
        continue;
      }
      ASSERT_EQ(rebuild(v, r), TRebuiltStudy::Written);
      const ResultXml x = readResult(resultOf(r));
      std::vector<std::string> names = kCommonElements;
      names.insert(names.end(), {"ExpertID", "ConsultantName"});
      if (!base().getDoctorPerson_id(id).empty()) names.emplace_back("ExpertPerson_id");
      names.emplace_back("ResultRV");
      EXPECT_EQ(x.names, names);
      EXPECT_EQ(x.text.at("TaktCode"), c.takt);
      EXPECT_EQ(x.text.at("ConsultantName"), "Сидоров С.С.");
      const auto stored =
          testsupport::rows(db(), "select decision, expertid from study where id=" + std::to_string(id));
      EXPECT_EQ(x.text.at("ExpertID"), stored[0].asText(1));
      EXPECT_EQ(x.decoded("ResultRV"), str(stored[0].asBytes(0)));
      EXPECT_EQ(x.text.at("ResultRV").find("\r\n") != std::string::npos, stored[0].asBytes(0).size() > 57);

      const std::string& diagnose = x.text.at("Diagnose");
      EXPECT_EQ(diagnose.find("ЧСС"), std::string::npos) << diagnose;
      EXPECT_EQ(diagnose.find("ЗАКЛЮЧЕНИЕ"), std::string::npos) << diagnose;
      EXPECT_EQ(diagnose.find("</html>"), std::string::npos) << diagnose;
      EXPECT_EQ(count(diagnose, "<A HREF="), 1u);
      for (const std::string& t : c.shown) EXPECT_NE(diagnose.find(t), std::string::npos) << t << "\n" << diagnose;
      std::vector<std::string> html, plain;
      GetECGInfo(tpr, html, plain);
      std::string parameters;
      for (const std::string& l : plain) parameters += l + "\r\n";
      EXPECT_EQ(x.decoded("DiagnoseUTF8Text"), parameters + c.plain);
      EXPECT_EQ(plat::fromCp1251(x.decoded("Diagnose1251")).find("ЧСС"), std::string::npos);
    }
}

// The comparison with the newest earlier, not refused study: its
// comparison lines and a second link whose TimeID carries two digits of the
// year in any century.
TEST_F(RebuiltResult, ComparisonWithTheNewestEarlierStudy) {
  struct Case {
    const char* what;
    plat::TDateTime earlier, current;
    std::string comment;     // of the earlier study
    std::string earlierLink;  // TimeID of the second link; none when empty
  };
  const Case cases[] = {
      {"year 1999 before 2000", plat::encodeDateTime({1999, 12, 31, 23, 59, 58, 0}),
       plat::encodeDateTime({2000, 1, 1, 8, 0, 0, 0}), "", "311299235958"},
      {"year 2100", plat::encodeDateTime({2100, 1, 1, 10, 0, 0, 0}), plat::encodeDateTime({2100, 1, 2, 11, 30, 5, 0}),
       "", "010100100000"},
      {"refused earlier study", plat::encodeDateTime({2024, 3, 1, 10, 0, 0, 0}),
       plat::encodeDateTime({2024, 3, 2, 10, 0, 0, 0}), "отказ", ""},
  };
  int n = 0;
  for (const Case& c : cases)
    for (const TRebuildVariant v : {TRebuildVariant::Patient, TRebuildVariant::Measurement}) {
      SCOPED_TRACE(std::string(c.what) + ", " + variantName(v));
      const std::string name = "Сравнение" + std::to_string(++n) + " Анна Сергеевна";
      const std::int32_t earlier = study(c.earlier, MAIN_ECG, c.comment, name);
      const std::int32_t current = study(c.current, MAIN_ECG, "", name);
      const TRebuiltStudyRow r = rowOf(current, c.current);
      ASSERT_EQ(rebuild(v, r), TRebuiltStudy::Written);
      const ResultXml x = readResult(resultOf(r));
      const std::string& diagnose = x.text.at("Diagnose");
      const std::string prefix = "<A HREF=\"" + std::to_string(r.PatientID) + "/Measurements/";
      EXPECT_EQ(x.text.at("MeasurementID"), std::to_string(r.PatientID) + "/Measurements/" + Base::TimeID(c.current));
      const std::size_t own = diagnose.find(prefix + Base::TimeID(c.current) + "\">");
      EXPECT_NE(own, std::string::npos) << diagnose;
      if (c.earlierLink.empty()) {
        EXPECT_EQ(count(diagnose, "<A HREF="), 1u) << diagnose;
        EXPECT_EQ(base().Analysis().Pacient4Di()->PacientNum(), 0u);
        EXPECT_EQ(Base::StudyID, current);
        continue;
      }
      EXPECT_EQ(count(diagnose, "<A HREF="), 2u) << diagnose;
      const std::size_t second = diagnose.find(prefix + c.earlierLink + "\">");
      EXPECT_NE(second, std::string::npos) << diagnose;
      EXPECT_LT(own, second);
      EXPECT_TRUE(diagnose.ends_with("<b>Просмотр ЭКГ</b></font></A>"));
      // The comparison page's body only, between the two links.
      const std::string between = diagnose.substr(own, second - own);
      EXPECT_EQ(between.find("<body"), std::string::npos) << between;
      EXPECT_EQ(between.find("</body>"), std::string::npos) << between;
      // The engine compared the two recordings (the same one: no change).
      ASSERT_FALSE(base().Analysis().DDin.empty());
      EXPECT_NE(between.find("без динамики"), std::string::npos) << between;
      for (const TDecisionLine& l : base().Analysis().DDin)
        EXPECT_NE(between.find(l.Text), std::string::npos) << l.Text;
      // The last request's studies, which are also the patient's listed ones.
      EXPECT_EQ(Base::StudyList, (std::vector<std::int32_t>{earlier, current}));
      EXPECT_EQ(base().Analysis().Pacient4Di()->PacientNum(), static_cast<std::uint32_t>(earlier));
      EXPECT_EQ(Base::StudyID, earlier);
      EXPECT_EQ(base().pFIBDataSet1().size(), 1u);
    }
}

// Studies that are left (nothing written, the caller goes on) and the
// comparison study that cannot be loaded (the caller's run ends).
TEST_F(RebuiltResult, LeftStudiesAndTheRunThatEnds) {
  struct Case {
    const char* what;
    TRebuildVariant variant;
    int ecgType;          // of the study's ECG row, -1 none
    std::string comment;  // of the study
    bool unloadableEarlier;  // an earlier Holter study the comparison list names but no load finds
    TRebuiltStudy outcome;
  };
  const Case cases[] = {
      {"refused study, patient variant", TRebuildVariant::Patient, MAIN_ECG, "отказ", false, TRebuiltStudy::Left},
      {"refused study, measurement variant", TRebuildVariant::Measurement, MAIN_ECG, "отказ", false,
       TRebuiltStudy::Written},
      {"no main ECG, patient variant", TRebuildVariant::Patient, ADD_ECG_LONG_30, "", false, TRebuiltStudy::Left},
      {"no main ECG, measurement variant", TRebuildVariant::Measurement, ADD_ECG_LONG_30, "", false,
       TRebuiltStudy::Left},
      // A two-channel (D, A) recording is a main ECG the engine analyses.
      {"D_A_J ECG only, patient variant", TRebuildVariant::Patient, D_A_J, "", false, TRebuiltStudy::Written},
      {"D_A_J ECG only, measurement variant", TRebuildVariant::Measurement, D_A_J, "", false, TRebuiltStudy::Written},
      {"comparison cannot be loaded, patient variant", TRebuildVariant::Patient, MAIN_ECG, "", true,
       TRebuiltStudy::RunEnds},
      {"comparison cannot be loaded, measurement variant", TRebuildVariant::Measurement, MAIN_ECG, "", true,
       TRebuiltStudy::RunEnds},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "Пропуск" + std::to_string(++n) + " Анна Сергеевна";
    if (c.unloadableEarlier) {
      const std::int32_t holter = study(at1 - 1, MAIN_ECG, "", name);
      testsupport::rows(db(), "update study set holtertype=2 where id=" + std::to_string(holter));
    }
    const std::int32_t id = study(at1, c.ecgType, c.comment, name);
    testsupport::rows(db(), "update study set tpr=null where id=" + std::to_string(id));
    const TRebuiltStudyRow r = rowOf(id, at1);
    EXPECT_EQ(rebuild(c.variant, r), c.outcome);
    EXPECT_EQ(fs::exists(resultOf(r)), c.outcome == TRebuiltStudy::Written);
    // The patient variant copies the engine's answer beside result.xml.
    EXPECT_EQ(fs::exists(fs::path(RebuiltMeasurementFolder(r)) / "result.json"),
              c.outcome == TRebuiltStudy::Written && c.variant == TRebuildVariant::Patient);
    const auto row = testsupport::rows(db(), "select tpr from study where id=" + std::to_string(id));
    // Only a study that is rebuilt or compared gets the re-analysis.
    EXPECT_EQ(row[0].isNull(0), c.outcome == TRebuiltStudy::Left);
  }
  // A study that does not exist is left too.
  for (const TRebuildVariant v : {TRebuildVariant::Patient, TRebuildVariant::Measurement}) {
    SCOPED_TRACE("no such study, " + variantName(v));
    TRebuiltStudyRow r = rowOf(0, at1);
    r.StudyID = 99999;
    EXPECT_EQ(rebuild(v, r), TRebuiltStudy::Left);
    EXPECT_FALSE(fs::exists(resultOf(r)));
  }
}

// A failure of the re-analysis raises the innermost message as an engine
// failure that names each group of steps, and writes nothing for the study.
TEST_F(RebuiltResult, FailureOfTheEngineWritesNothing) {
  int n = 0;
  for (const TRebuildVariant v : {TRebuildVariant::Patient, TRebuildVariant::Measurement}) {
    SCOPED_TRACE(variantName(v));
    // A library stays loaded under its path: each case has a program folder of its own.
    moveProgram("missing" + std::to_string(++n));
    useEngine("");
    const std::int32_t id = study(at1 + n, MAIN_ECG, "", "Сбой" + std::to_string(n) + " Анна Сергеевна");
    testsupport::rows(db(), "update study set tpr=null where id=" + std::to_string(id));
    const TRebuiltStudyRow r = rowOf(id, at1 + n);
    const testsupport::Raised failure = testsupport::raisedBy([&] { rebuild(v, r); });
    EXPECT_EQ(failure.kind, ErrorKind::Engine) << testsupport::kindName(failure.kind);
    EXPECT_NE(failure.message.find("cannot be loaded"), std::string::npos) << failure.message;
    // Outermost first: the group of the analysis steps, then the engine call's own steps.
    const std::string num = std::to_string(id);
    const std::size_t group = failure.sources.find("GetECGInfo Processing ");
    const std::size_t call = failure.sources.find("ProcessingJSON num=" + num + " > ");
    const std::size_t library = failure.sources.find("ProcessingJSON DLLHandle num=" + num);
    EXPECT_TRUE(group < call && call < library && library != std::string::npos) << failure.sources;
    EXPECT_FALSE(fs::exists(resultOf(r)));
    EXPECT_TRUE(testsupport::rows(db(), "select tpr from study where id=" + std::to_string(id))[0].isNull(0));
  }
}

// An earlier study whose ECG no engine request sends (a KEFRA recording of
// 6 leads) is still the comparison study: the second run
// analyses the study alone, and the second link follows.
TEST_F(RebuiltResult, EarlierStudyThatNoRequestSends) {
  struct Case {
    const char* what;
    int type, leads;
  };
  const Case cases[] = {{"KEFRA of 6 leads", KEFRA_ECG, 6}};
  int n = 0;
  for (const Case& c : cases)
    for (const TRebuildVariant v : {TRebuildVariant::Patient, TRebuildVariant::Measurement}) {
      SCOPED_TRACE(std::string(c.what) + ", " + variantName(v));
      const std::string name = "Ранняя" + std::to_string(++n) + " Анна Сергеевна";
      const plat::TDateTime before = at1 - 1;
      const std::int32_t earlier = study(before, -1, "", name);
      const TQ12ECGObj* ptb = recording.getQ12ECG();
      testsupport::EcgRow row;
      row.type = c.type;
      row.leads = c.leads;
      row.at = before;
      row.sample = [ptb](int ch, long k) { return static_cast<std::int16_t>(ptb->GetECG(ch, k) - ptb->GetECG(ch, 1)); };
      testsupport::addEcg(db(), earlier, row);
      const std::int32_t id = study(at1, MAIN_ECG, "", name);
      const TRebuiltStudyRow r = rowOf(id, at1);
      ASSERT_EQ(rebuild(v, r), TRebuiltStudy::Written);
      const std::string diagnose = readResult(resultOf(r)).text.at("Diagnose");
      EXPECT_EQ(count(diagnose, "<A HREF="), 2u) << diagnose;
      EXPECT_NE(diagnose.find("/Measurements/" + Base::TimeID(before) + "\">"), std::string::npos) << diagnose;
      EXPECT_TRUE(base().Analysis().DDin.empty());
      // The second run's request held the study alone.
      const std::vector<std::int32_t> left = Base::StudyList;
      if (v == TRebuildVariant::Patient) base().GetListID(r.PatientID);
      else Base::StudyList = {id};
      EXPECT_EQ(left, Base::StudyList);
    }
}

// A stored document whose bytes an XML document cannot hold as they are
// (control characters, malformed UTF-8 behind a byte-order mark) still
// gives a whole, well-formed result.xml: such characters become '?'.
TEST_F(RebuiltResult, StoredDocumentWithBytesXmlCannotHold) {
  struct Case {
    const char* what;
    std::string stored;
    std::string shown;
  };
  const Case cases[] = {
      {"control characters", plat::toCp1251("<html><body>Ритм\x01\x02 синусовый</body></html>"), "Ритм?? синусовый"},
      {"malformed UTF-8", "\xEF\xBB\xBF<html><body>\xFF\xC3 ритм</body></html>", "?? ритм"},
  };
  int n = 0;
  for (const Case& c : cases)
    for (const TRebuildVariant v : {TRebuildVariant::Patient, TRebuildVariant::Measurement}) {
      SCOPED_TRACE(std::string(c.what) + ", " + variantName(v));
      const plat::TDateTime at = at1 + ++n;
      const std::int32_t id = study(at, MAIN_ECG, "", "Байты" + std::to_string(n) + " Анна Сергеевна");
      testsupport::rows(db(), "update study set decision=:d where id=:id",
                        {{"d", plat::db::Value(plat::db::Bytes(c.stored.begin(), c.stored.end()))},
                         {"id", plat::db::Value(std::int64_t{id})}});
      const TRebuiltStudyRow r = rowOf(id, at);
      ASSERT_EQ(rebuild(v, r), TRebuiltStudy::Written);
      const ResultXml x = readResult(resultOf(r));
      EXPECT_EQ(x.names, kCommonElements);
      if (!x.has("Diagnose")) continue;
      const std::string& diagnose = x.text.at("Diagnose");
      EXPECT_NE(diagnose.find(c.shown), std::string::npos) << diagnose;
      EXPECT_TRUE(diagnose.ends_with("<b>Просмотр ЭКГ</b></font></A>")) << diagnose;
    }
}
