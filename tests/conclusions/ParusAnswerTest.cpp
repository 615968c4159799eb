// The PARUS answer written by a stored conclusion into the study's PARUS
// file, read back with xmllint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/unitMyException.h"
#include "platform/Base64.h"
#include "platform/Cp1251.h"
#include "service/conclusions/ExpertConclusion.h"
#include "service/conclusions/ParusAnswer.h"
#include "service/intake/Registration.h"
#include "service/record/PacientInfo.h"
#include "service/record/VelunarECG_DB.h"
#include "tests/backend/Seed.h"
#include "tests/conclusions/AnalysableStudy.h"
#include "tests/conclusions/MisDatabase.h"

using namespace q12;
namespace fs = std::filesystem;

namespace {

std::string xpathOf(const fs::path& file, const std::string& expr) {
  std::string out;
  testsupport::runCommand("xmllint --xpath '" + expr + "' '" + file.string() + "' 2>&1", &out);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::string b64(const std::string& s) {
  return plat::base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

class ParusAnswerFile : public backendtest::Seeded {
protected:
  std::int32_t st = 0;
  fs::path folder, order, parus = dir / "parus";
  const std::string orderXml =
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?><ORDER><CODE>C-77</CODE>"
      "<DataPacient><FIO>Иванов Иван</FIO></DataPacient><Other>keep</Other></ORDER>";
  void SetUp() override {
    Seeded::SetUp();
    const std::int32_t pat = patient("Иванов", "Иван", "Иванович", {1960, 1, 1}, 1, "K-9");
    st = study(pat, {2024, 5, 8, 10, 11, 12, 0});
    answered = st;
    order = placeOrder(st);
    folder = order.parent_path();
    fs::create_directories(parus);
    Base::ServerSettings.ParusFolder = parus.string();
    // The answer analyses the study first.
    conclusionstest::useRealEngine(program);
    conclusionstest::addSyntheticEcg(db(), st, {});
  }
  // The PARUS order file of the study in its measurement folder.
  fs::path placeOrder(std::int32_t study) {
    testsupport::scalar(db(), "update study set ParusXMLFileName='order.xml' where id=:id returning id",
                        {{"id", std::int64_t{study}}});
    const fs::path at = root / "DATA/Objects" / std::to_string(base().GetPacID(study)) / "Measurements" /
                        base().ConvertID(std::to_string(study)) / "order.xml";
    fs::create_directories(at.parent_path());
    testsupport::writeFile(at, plat::toCp1251(orderXml));
    return at;
  }
  void TearDown() override {
    ParusAnswer::protocolMakers() = ParusAnswer::defaultProtocolMakers();
    Seeded::TearDown();
  }
  void settings(const std::string& ini) {
    fs::create_directories(root / "DATA/Programs/Settings");
    testsupport::writeFile(root / "DATA/Programs/Settings/VeluService.ini", ini);
  }
  void conclude(const std::string& text, const std::string& expertName = "Петров Пётр ПетровичGUIDg-1") {
    std::string name = expertName;
    SetDiagnosys1(base(), answered, text, name, "SIG", "E1");
  }
  std::int32_t answered = 0;  // the study conclude stores for (st unless a test changes it)
};

std::string withRtf(const std::string& rtf) {
  return "1xml<?xml version=\"1.0\" encoding=\"windows-1251\"?><ROOT><Items><Item ParaNo=\"0\" StyleNo=\"1\">Норма"
         "</Item></Items><rtfContent>" +
         b64(rtf) + "</rtfContent><MeasurementResults><CSS>72</CSS><QT>380</QT></MeasurementResults></ROOT>";
}

} // namespace

// With a PARUS file the stored document keeps no RTF of its own, so the
// answer carries the protocol the server composes.
TEST_F(ParusAnswerFile, ReportCarriesTheProtocolAndCountsTheAnswers) {
  int composed = 0;
  ParusAnswer::protocolMakers().rtf = [&] { return "{\\rtf1 protocol " + std::to_string(++composed) + "}"; };
  conclude(withRtf("{\\rtf1 expert}"));
  std::string lint;
  ASSERT_EQ(testsupport::runCommand("xmllint --noout '" + order.string() + "' 2>&1", &lint), 0) << lint;
  EXPECT_EQ(xpathOf(order, "string(/ORDER/Report/versionNumber)"), "1");
  EXPECT_EQ(xpathOf(order, "string(/ORDER/Report/ExpertGUID)"), "g-1");
  EXPECT_EQ(xpathOf(order, "string(/ORDER/Report/doctorFamily)"), "ПЕТРОВ");  // as the catalogue divides names
  EXPECT_EQ(xpathOf(order, "string(/ORDER/Report/doctorSuffix)"), "ПЕТРОВИЧ");
  EXPECT_EQ(xpathOf(order, "string-length(/ORDER/Report/answerTime)"), "14");
  EXPECT_EQ(xpathOf(order, "string(/ORDER/Report/text)"), "Норма");
  EXPECT_EQ(str(plat::base64Decode(xpathOf(order, "string(/ORDER/Report/rtfContent)"))), "{\\rtf1 protocol 1}");
  EXPECT_EQ(xpathOf(order, "count(/ORDER/Report/PDFContent)"), "0");
  EXPECT_EQ(xpathOf(order, "string(/ORDER/Other)"), "keep");
  // The stored document keeps no measurement line, so none is answered.
  EXPECT_EQ(xpathOf(order, "count(/ORDER/MeasurementResults)"), "0");
  EXPECT_EQ(xpathOf(order, "count(/ORDER/Medsister)"), "1");
  EXPECT_EQ(xpathOf(order, "string(/ORDER/Report/rtfFileName)"),
            "\\№" + std::to_string(st) + "_Иванов Иван Иванович_08.05.2024doctor.rtf");
  // The answer went on to the PARUS folder; without MIS no row is written.
  EXPECT_EQ(testsupport::readFile(parus / "order.xml"), testsupport::readFile(order));
  EXPECT_GE(operationsEndingWith("File not exists!"), 1u);

  conclude(withRtf("{\\rtf1 second}"));
  EXPECT_EQ(xpathOf(order, "string(/ORDER/Report/versionNumber)"), "2");
  EXPECT_EQ(xpathOf(order, "count(/ORDER/Report)"), "1");
  EXPECT_EQ(str(plat::base64Decode(xpathOf(order, "string(/ORDER/Report/rtfContent)"))), "{\\rtf1 protocol 2}");
  EXPECT_EQ(getFIOFromParusXML(order.string()), "Иванов Иван");
}

// A composed PDF comes from a file of this answer alone: a failed save fails
// the answer and never hands on an older protocol.pdf.
TEST_F(ParusAnswerFile, FailedPdfFailsTheAnswerAndLeavesTheFile) {
  settings("[options]\r\nExportProtocolType=1\r\n");
  testsupport::writeFile(program / "protocol.pdf", "%PDF of another patient");
  const std::string before = testsupport::readFile(order);
  const std::string plain = "Норма";

  // A save that reports its failure, and one that quietly writes nothing.
  const std::function<void(const std::string&)> failing[] = {
      [](const std::string&) { throw std::runtime_error("Cannot save PDF: disk"); },
      [](const std::string&) {},
  };
  for (const auto& save : failing) {
    ParusAnswer::protocolMakers().savePDF = save;
    EXPECT_THROW(conclude(plain), TMyException);
    EXPECT_EQ(testsupport::readFile(order), before);
    EXPECT_EQ(testsupport::readFile(program / "protocol.pdf"), "%PDF of another patient");
  }

  ParusAnswer::protocolMakers().savePDF = [](const std::string& file) {
    testsupport::writeFile(file, "%PDF this patient");
  };
  conclude(plain);
  EXPECT_EQ(str(plat::base64Decode(xpathOf(order, "string(/ORDER/Report/PDFContent)"))), "%PDF this patient");
  EXPECT_EQ(xpathOf(order, "count(/ORDER/Report/rtfContent)"), "0");
  EXPECT_EQ(testsupport::readFile(program / "protocol.pdf"), "%PDF this patient");
}

TEST_F(ParusAnswerFile, OrderDataOfTheStudy) {
  EXPECT_EQ(getExternalID(base().MainDatabase(), st), "");
  EXPECT_EQ(getLocalNumber(base().MainDatabase(), st), 0);
  EXPECT_EQ(getGlobAriadnaDataBase64(base().MainDatabase(), st), "");
  const std::string order = std::string(200, 'x') + "Ж";
  testsupport::scalar(db(),
                      "insert into studydata (study_id, externalid, localnumber, OrganizationOID, OrganizationOGRN, "
                      "globariadnadata) values (:s, 'EXT-1', 42, '1.2.643', '1027700000000', :g) returning id",
                      {{"s", std::int64_t{st}}, {"g", plat::db::Bytes(order.begin(), order.end())}});
  EXPECT_EQ(getExternalID(base().MainDatabase(), st), "EXT-1");
  EXPECT_EQ(getLocalNumber(base().MainDatabase(), st), 42);
  EXPECT_EQ(getOrganizationOID(base().MainDatabase(), st), "1.2.643");
  EXPECT_EQ(getOrganizationOGRN(base().MainDatabase(), st), "1027700000000");
  const std::string b = getGlobAriadnaDataBase64(base().MainDatabase(), st);
  EXPECT_EQ(b.find('\n'), std::string::npos);
  EXPECT_EQ(str(plat::base64Decode(b)), order);
}

// With the MIS database connected, each answered conclusion adds its MAIN row.
TEST_F(ParusAnswerFile, MisRowOfTheAnsweredConclusion) {
  conclusionstest::MisDatabase mis(base(), dir.path());
  ParusAnswer::protocolMakers().rtf = [] { return std::string("{\\rtf1 p}"); };
  conclude("Норма", "PetrovGUIDg-2");
  const auto rows = testsupport::rows(mis.db(),
                                      "select id, velunorid, measurementid, expertfio, signaturedatetime, xmlfilename, "
                                      "xmldata, card from MAIN");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].isNull(0));
  EXPECT_EQ(rows[0].asInt(1), st);
  EXPECT_EQ(rows[0].asText(2), "C-77");
  EXPECT_EQ(rows[0].asText(3), "Petrov");
  EXPECT_FALSE(rows[0].isNull(4));
  EXPECT_EQ(rows[0].asText(5), "order.xml");
  const Bytes stored = rows[0].asBytes(6);
  EXPECT_EQ(std::string(stored.begin(), stored.end()), testsupport::readFile(order));
  EXPECT_EQ(rows[0].asText(7), "K-9");
}

// The protocol layout's own PDF writer makes the answer's PDF.
TEST_F(ParusAnswerFile, ComposedPdfOfTheProtocolLayout) {
  settings("[options]\r\nExportProtocolType=1\r\n");
  conclude("Норма");
  const std::string pdf = str(plat::base64Decode(xpathOf(order, "string(/ORDER/Report/PDFContent)")));
  ASSERT_EQ(pdf.rfind("%PDF", 0), 0u);
  testsupport::writeFile(dir / "answer.pdf", pdf);
  std::string out;
  EXPECT_EQ(testsupport::runCommand("qpdf --check '" + (dir / "answer.pdf").string() + "' 2>&1", &out), 0) << out;
}

// The answer's PDF shows the expert's conclusion as text: the stored item
// stream or HTML page is laid out, its markup is not printed.
TEST_F(ParusAnswerFile, ThePdfShowsTheExpertsTextNotItsMarkup) {
  settings("[options]\r\nExportProtocolType=1\r\n");
  const std::pair<std::string, std::vector<std::string>> sent[] = {
      {"1xml<?xml version=\"1.0\" encoding=\"windows-1251\"?><ROOT><Items><Item ParaNo=\"0\" StyleNo=\"1\" "
       "ItemNo=\"0\">Синусовый ритм, норма</Item><Item ParaNo=\"4\" StyleNo=\"2\" ItemNo=\"1\">Врач Петров П.П."
       "</Item></Items></ROOT>",
       {"Синусовый ритм, норма", "Врач Петров П.П."}},
      {"Инфаркт миокарда\r\nнижней стенки", {"Инфаркт миокарда", "нижней стенки", "Врач: Петров Пётр Петрович"}},
      // An HTML page, which the store keeps as it came.
      {"13<html><body><p>Синусовый ритм, <b>норма</b>.</p><p>Рекомендовано: наблюдение.</p></body></html>",
       {"Синусовый ритм, норма.", "Рекомендовано: наблюдение."}},
  };
  for (const auto& [text, lines] : sent) {
    SCOPED_TRACE(text);
    conclude(text);
    const std::string pdf = str(plat::base64Decode(xpathOf(order, "string(/ORDER/Report/PDFContent)")));
    ASSERT_EQ(pdf.rfind("%PDF", 0), 0u);
    testsupport::writeFile(dir / "answer.pdf", pdf);
    std::string out;
    ASSERT_EQ(testsupport::runCommand("pdftotext '" + (dir / "answer.pdf").string() + "' -", &out), 0);
    EXPECT_NE(out.find("ВРАЧЕБНОЕ ЗАКЛЮЧЕНИЕ"), std::string::npos) << out;
    for (const std::string& l : lines) EXPECT_NE(out.find(l), std::string::npos) << l << "\n" << out;
    for (const char* markup : {"<?xml", "<ROOT", "<Item", "ParaNo", "<html", "<p>"})
      EXPECT_EQ(out.find(markup), std::string::npos) << markup;
    EXPECT_EQ(xpathOf(order, "string(/ORDER/Report/text)").find(lines.front()), 0u)
        << xpathOf(order, "string(/ORDER/Report/text)");
  }
}

namespace {

// Amplitude of the 50 Hz component of samples 1..n of a lead at 500 Hz.
double mainsAmplitude(const tarr& t, long lead, long n) {
  double re = 0, im = 0;
  for (long k = 1; k <= n; ++k) {
    const double phase = 2 * M_PI * 50.0 * static_cast<double>(k) / 500.0;
    re += t[lead][k] * std::cos(phase);
    im += t[lead][k] * std::sin(phase);
  }
  return 2 * std::hypot(re, im) / static_cast<double>(n);
}

} // namespace

// The protocol is composed for the answered study as a fresh analysis of it
// leaves the analysis object, with the mains interference filtered out of
// the signal it draws; what an earlier request left is not used.
TEST_F(ParusAnswerFile, ProtocolShowsAFreshAnalysisAndTheFilteredSignal) {
  answered = conclusionstest::registeredStudy(db(), "Кузнецова Ольга Ильинична",
                                              plat::encodeDateTime({2024, 6, 2, 9, 0, 0, 0}));
  order = placeOrder(answered);
  testsupport::SyntheticEcgShape shape;
  shape.rrSeconds = 0.5;        // 120 per minute
  shape.mainsAmplitude = 15;    // 0.15 mV of 50 Hz
  conclusionstest::addSyntheticEcg(db(), answered, shape);
  // What an earlier request left: another study in the record, its tables.
  base().Analysis().Pacient()->SetPacientNum(static_cast<std::uint32_t>(st));
  tpr.Tc[0][TcChSS] = 41;
  base().Analysis().DMain = {{"earlier conclusion", 1}};

  struct Seen {
    std::uint32_t study = 0;
    float rate = 0;
    std::int32_t samples = 0;
    double mainsRaw = 0, mainsFiltered = 0, peakRaw = 0, peakFiltered = 0;
    bool earlierLines = false, decision = false;
  } seen;
  ParusAnswer::protocolMakers().rtf = [&] {
    const TPacientInfo& r = *base().Analysis().Pacient();
    seen.study = r.PacientNum();
    seen.decision = !r.FDoctorDecision.empty();  // the conclusion just stored
    seen.rate = tpr.Tc[0][TcChSS];
    seen.samples = tm0;
    seen.mainsRaw = mainsAmplitude(r.T_WithOut_Filter(), 1, 5000);
    seen.mainsFiltered = mainsAmplitude(r.T_With_Filter(), 1, 5000);
    for (long k = 1; k <= 5000; ++k) {
      seen.peakRaw = std::max<double>(seen.peakRaw, std::abs(r.T_WithOut_Filter()[1][k]));
      seen.peakFiltered = std::max<double>(seen.peakFiltered, std::abs(r.T_With_Filter()[1][k]));
    }
    for (const auto& l : base().Analysis().DMain)
      seen.earlierLines = seen.earlierLines || l.Text == "earlier conclusion";
    return std::string("{\\rtf1 p}");
  };
  conclude("Норма");
  EXPECT_EQ(seen.study, static_cast<std::uint32_t>(answered));
  EXPECT_TRUE(seen.decision);
  EXPECT_NEAR(seen.rate, 120, 6);
  EXPECT_FALSE(seen.earlierLines);
  EXPECT_EQ(seen.samples, 5000);
  EXPECT_NEAR(seen.mainsRaw, 150, 20);  // microvolts
  EXPECT_LT(seen.mainsFiltered, 0.2 * seen.mainsRaw);
  std::printf("50 Hz in lead I: %.1f uV before, %.1f uV after the filter; rate %.0f\n", seen.mainsRaw,
              seen.mainsFiltered, seen.rate);
  EXPECT_GT(seen.peakFiltered, 0.5 * seen.peakRaw);  // the beats stay
  EXPECT_EQ(xpathOf(order, "string(/ORDER/Report/versionNumber)"), "1");
  // Each step of the answer logs the seconds it took.
  for (const char* step :
       {"SelectPacient", "getRTFContent", "rtfContent empty", "reportNodeExists", "getMeasurementResults"}) {
    const std::string line = std::string(" ChangeParusXMLFile ") + step + " " + std::to_string(answered) + ", ";
    std::size_t n = 0;
    for (const std::string& l : operations()) n += l.find(line) != std::string::npos && l.ends_with(" сек.");
    EXPECT_EQ(n, 1u) << step;
  }
}

// An answer for a study the analysis cannot open fails and leaves the PARUS
// file as it was: the record and conclusion lists an earlier request left
// never go into this patient's protocol.
TEST_F(ParusAnswerFile, StudyTheAnalysisCannotOpenFailsTheAnswerAndLeavesTheFile) {
  ParusAnswer::protocolMakers().rtf = [] { return std::string("{\\rtf1 p}"); };
  conclude("Норма");  // the analysis object now holds st
  answered = study(base().GetPacID(st), {2024, 5, 9, 10, 11, 12, 0}, "", -1, 1);  // a Holter study
  order = placeOrder(answered);
  const std::string before = testsupport::readFile(order);
  EXPECT_THROW(conclude("Норма"), TMyException);
  EXPECT_EQ(testsupport::readFile(order), before);
  EXPECT_NE(testsupport::readFile(parus / "order.xml"), before);  // the copy is still st's answer
}
