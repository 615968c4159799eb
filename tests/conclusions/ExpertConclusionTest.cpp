// Storing experts' conclusions in a real database and reading them back.
#include <gtest/gtest.h>

#include "core/Glob.h"
#include "core/unitMyException.h"
#include "platform/Base64.h"
#include "platform/Cp1251.h"
#include "service/conclusions/ConclusionStore.h"
#include "service/conclusions/ExpertConclusion.h"
#include "service/conclusions/MeasurementPackage.h"
#include "service/record/VelunarECG_DB.h"
#include "tests/backend/Seed.h"
#include "tests/conclusions/AnalysableStudy.h"

using namespace q12;
using namespace q12::ConclusionStore;
namespace fs = std::filesystem;

namespace {

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::string xpathOf(const std::string& xml, const std::string& expr, int* rc = nullptr) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "d.xml", xml);
  std::string out;
  const int r = testsupport::runCommand("xmllint --xpath '" + expr + "' '" + (dir / "d.xml").string() + "' 2>&1", &out);
  if (rc) *rc = r;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The element of the text from "<name>" to "</name>" as bytes.
std::string elementOf(const std::string& xml, const std::string& name) {
  const std::size_t a = xml.find("<" + name + ">");
  const std::size_t b = xml.find("</" + name + ">");
  if (a == std::string::npos || b == std::string::npos) return {};
  return xml.substr(a, b + name.size() + 3 - a);
}

std::string itemStreamText(const std::vector<std::string>& texts) {
  std::string s = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><ROOT><Items>";
  for (const auto& t : texts) s += "<Item ParaNo=\"0\" StyleNo=\"1\">" + t + "</Item>";
  return s + "</Items><EXPERTPERSON_ID>777</EXPERTPERSON_ID><sign>S1</sign></ROOT>";
}

class ExpertConclusion : public backendtest::Seeded {
protected:
  std::int32_t pat = 0, st = 0;
  void SetUp() override {
    Seeded::SetUp();
    pat = patient("Иванов", "Иван", "Иванович", {1960, 1, 1}, 1, "K-17");
    st = study(pat, {2024, 5, 8, 10, 11, 12, 0});
    testsupport::scalar(db(), "insert into studystatistic (study_id) values (:s) returning id",
                        {{"s", std::int64_t{st}}});
    // The answer analyses the study first.
    conclusionstest::useRealEngine(program);
    conclusionstest::addSyntheticEcg(db(), st, {});
  }
  Bytes decision() {
    return testsupport::rows(db(), "select decision from study where id=" + std::to_string(st))[0].asBytes(0);
  }
  plat::db::Row studyRow() {
    return testsupport::rows(db(),
                             "select consulting, docdiagnose, state, state_data, expertid, consultant_id, "
                             "state_timestamp from study where id=" +
                                 std::to_string(st))[0];
  }
};

} // namespace

// The marker and the code digits in front of a conclusion text.
TEST(ConclusionText, KindsAndCodes) {
  struct Case {
    std::string text;
    ConclusionKind kind;
    int consulting, docDiagnose;
    std::string body;
  };
  const Case cases[] = {
      {"1xml<ROOT/>", ConclusionKind::ItemStream, 1, 0, "<ROOT/>"},
      {"21xml<ROOT/>", ConclusionKind::ItemStream, 1, 2, "<ROOT/>"},
      {"3rvf{\\rtf1 x}", ConclusionKind::RichText, 3, 0, "{\\rtf1 x}"},
      {"{\\rtf1 x}", ConclusionKind::Rtf, 1, 0, "{\\rtf1 x}"},
      {"5{\\rtf1 x}", ConclusionKind::Rtf, 5, 0, "{\\rtf1 x}"},
      {"45{\\rtf1 x}", ConclusionKind::Rtf, 5, 4, "{\\rtf1 x}"},
      {"<html>x</html>", ConclusionKind::Html, 1, 0, "<html>x</html>"},
      {"36<html>x</html>", ConclusionKind::Html, 6, 3, "<html>x</html>"},
      {"Норма", ConclusionKind::PlainText, 1, 0, "Норма"},
      {"Текст, где xml далеко", ConclusionKind::PlainText, 1, 0, "Текст, где xml далеко"},
  };
  for (const auto& c : cases) {
    const ConclusionText t = classify(c.text);
    EXPECT_EQ(t.kind, c.kind) << c.text;
    EXPECT_EQ(t.Consulting, c.consulting) << c.text;
    EXPECT_EQ(t.DocDiagnose, c.docDiagnose) << c.text;
    EXPECT_EQ(t.body, c.body) << c.text;
  }
  for (const char* bad : {"axml<ROOT/>", "a1xml<R/>", "x{\\rtf1}"}) EXPECT_THROW(classify(bad), TMyException) << bad;
}

TEST(ConclusionText, PlainTextLayout) {
  plat::rt::Document d;
  layOutPlainText(d, "Ритм синусовый\r\nНорма\r\n9\r\n5\r\nСрочно\r\n", "Петров");
  ASSERT_EQ(d.items.size(), 5u);
  EXPECT_EQ(d.items[0].text, "Срочно");
  EXPECT_EQ(d.items[0].styleNo, 3);
  EXPECT_EQ(d.items[1].text, "Ритм синусовый");
  EXPECT_EQ(d.items[1].styleNo, 1);
  EXPECT_EQ(d.items[2].text, "Норма");
  EXPECT_EQ(d.items[3].text, "Врач: Петров");
  EXPECT_EQ(d.items[3].styleNo, 2);
  EXPECT_EQ(d.items[3].paraNo, 4);
  EXPECT_EQ(d.items[4].text, "");
  plat::rt::Document e;
  EXPECT_THROW(layOutPlainText(e, "x9\r\nnot a number\r\ny\r\n", "P"), TMyException);
}

// First store: edition 1; second: edition 2 with edition 1 unchanged byte
// for byte; the study row records the codes, the expert and state 5.
TEST_F(ExpertConclusion, EditionsGrowAndOlderOnesStayByteIdentical) {
  std::string expert = "Petrov P.P.GUID{1234-5678}";
  SetDiagnosys1(base(), st, "21xml" + itemStreamText({"Синусовый ритм", "ЧСС 72"}), expert, "SIGNATURE-1", "E-42");
  const std::string first = str(decision());
  int rc = 0;
  EXPECT_EQ(xpathOf(first, "string(/History/Edition)", &rc), "1");
  EXPECT_EQ(rc, 0) << first;
  EXPECT_EQ(xpathOf(first, "string(/History/Version)"), "1");
  EXPECT_EQ(xpathOf(first, "string(/History/Item1/Expert)"), "Petrov P.P.");
  EXPECT_EQ(xpathOf(first, "string(/History/Item1/Signature)"), "SIGNATURE-1");
  EXPECT_EQ(xpathOf(first, "string(/History/Item1/sign)"), "S1");
  EXPECT_EQ(xpathOf(first, "name(/History/Item1/*[4])"), "Data");
  // The edition's document is an item stream with the texts.
  const Bytes doc1 = plat::base64Decode(xpathOf(first, "string(/History/Item1/Data)"));
  EXPECT_EQ(xpathOf(str(doc1), "string(/ROOT/Items/Item[1])"), "Синусовый ритм");
  auto row = studyRow();
  EXPECT_EQ(row.asInt(0), 1);  // Consulting
  EXPECT_EQ(row.asInt(1), 2);  // DocDiagnose
  EXPECT_EQ(row.asInt(2), 5);
  EXPECT_EQ(row.asText(3), "E-42");
  EXPECT_EQ(row.asText(4), "E-42");
  EXPECT_GT(row.asInt(5), 0);
  EXPECT_FALSE(row.isNull(6));
  EXPECT_EQ(base().getDoctorPerson_id(st), "777");
  EXPECT_FALSE(
      testsupport::rows(db(), "select zakltime from studystatistic where study_id=" + std::to_string(st))[0].isNull(0));
  // The consultant is the expert's name with its Latin letters upper-cased.
  EXPECT_EQ(
      testsupport::rows(db(), "select name from consultant where id=" + std::to_string(row.asInt(5)))[0].asText(0),
      "PETROV P.P.");

  std::string expert2 = "Сидоров";
  SetDiagnosys1(base(), st, "Заключение второе", expert2, "SIGNATURE-2", "E-43");
  const std::string second = str(decision());
  EXPECT_EQ(xpathOf(second, "string(/History/Edition)", &rc), "2");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(elementOf(second, "Item1"), elementOf(first, "Item1"));
  EXPECT_FALSE(elementOf(first, "Item1").empty());
  EXPECT_EQ(xpathOf(second, "string(/History/Item2/Expert)"), "Сидоров");
  EXPECT_EQ(studyRow().asInt(0), 1);
  EXPECT_EQ(studyRow().asInt(1), 0);

  // The answer carries the current edition's text, decoded from its Base64.
  const std::string answer = GetDiagnosys(base(), st);
  // The reply's bytes are UTF-8, as its declaration says.
  EXPECT_EQ(answer.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u);
  const std::string& utf8 = answer;
  EXPECT_EQ(xpathOf(utf8, "string(/ROOT/DecEdition)", &rc), "2");
  EXPECT_EQ(rc, 0) << answer;
  EXPECT_EQ(xpathOf(utf8, "string(/ROOT/ConsultantName)"), "Сидоров");
  EXPECT_EQ(xpathOf(utf8, "string(/ROOT/TaktCode)"), "1");
  EXPECT_EQ(xpathOf(utf8, "string(/ROOT/ExpertPerson_id)"), "777");
  const Bytes text = plat::base64Decode(xpathOf(utf8, "string(/ROOT/DiagnoseUTF8Text)"));
  EXPECT_EQ(str(text), "Заключение второе\r\nВрач: Сидоров\r\n\r\n");
  EXPECT_EQ(str(plat::base64Decode(xpathOf(utf8, "string(/ROOT/ResultRV)"))), second);
}

TEST_F(ExpertConclusion, OlderRequestStoresWithoutStateAndHtmlByteForByte) {
  const std::string html = "<html><body>Норма</body></html>";
  SetDiagnosys(base(), st, "13" + html, "Петров", "SIG");
  const std::string h = str(decision());
  EXPECT_EQ(str(plat::base64Decode(xpathOf(h, "string(/History/Item1/Data)"))), plat::toCp1251(html));
  auto row = studyRow();
  EXPECT_EQ(row.asInt(0), 3);
  EXPECT_EQ(row.asInt(1), 1);
  EXPECT_TRUE(row.isNull(2));  // state untouched
  SetDiagnosys(base(), st, "{\\rtf1\\ansi\\ansicpg1251 \\'cd\\'ee\\'f0\\'ec\\'e0\\par}", "Петров", "SIG");
  const std::string h2 = str(decision());
  EXPECT_EQ(elementOf(h2, "Item1"), elementOf(h, "Item1"));
  const Bytes doc2 = plat::base64Decode(xpathOf(h2, "string(/History/Item2/Data)"));
  EXPECT_EQ(xpathOf(str(doc2), "string(/ROOT/Items/Item[1])"), "Норма");
  // A stored value that is not XML fails the older request before writing.
  testsupport::scalar(db(), "update study set decision=:d where id=:id returning id",
                      {{"d", plat::db::Bytes{'<', '?', 'x', 'm', 'l', ' ', '<'}}, {"id", std::int64_t{st}}});
  EXPECT_ANY_THROW(SetDiagnosys(base(), st, "Норма", "Петров", "SIG"));
  EXPECT_EQ(decision().size(), 7u);
}

// A conclusion stored before histories existed stays as edition 1 when the
// next conclusion starts the history.
TEST_F(ExpertConclusion, LegacyConclusionIsKeptAsFirstEdition) {
  const std::string legacy = "legacy document bytes \x01\x02\xFF";
  testsupport::scalar(db(), "update study set decision=:d where id=:id returning id",
                      {{"d", plat::db::Bytes(legacy.begin(), legacy.end())}, {"id", std::int64_t{st}}});
  std::string expert = "Петров";
  SetDiagnosys1(base(), st, "Новое заключение", expert, "SIG", "E1");
  const std::string h = str(decision());
  EXPECT_EQ(xpathOf(h, "string(/History/Edition)"), "2");
  EXPECT_EQ(str(plat::base64Decode(xpathOf(h, "string(/History/Item1/Data)"))), legacy);
  EXPECT_EQ(xpathOf(h, "string(/History/Item2/Expert)"), "Петров");
  plat::TDateTime tm = 0;
  std::string fio;
  std::int32_t id = 0;
  EXPECT_EQ(base().GetTextDecisionFromStream(decision(), tm, fio, id), "Новое заключение\rВрач: Петров\r");
}

// The PDF the document carries goes into the measurement folder under its
// bare name, never outside it.
TEST_F(ExpertConclusion, CarriedPdfIsWrittenUnderItsBareName) {
  const std::string pdf = "%PDF-1.4 test";
  const std::string text =
      "1xml<?xml version=\"1.0\" encoding=\"windows-1251\"?><ROOT><Items/><PDFFileName>../../"
      "escape.pdf</PDFFileName><PDFContent>" +
      plat::base64Encode(Bytes(pdf.begin(), pdf.end())) + "</PDFContent></ROOT>";
  const fs::path folder =
      root / "DATA/Objects" / std::to_string(pat) / "Measurements" / base().ConvertID(std::to_string(st));
  fs::create_directories(folder);
  std::string expert = "Петров";
  SetDiagnosys1(base(), st, text, expert, "", "E1");
  EXPECT_EQ(testsupport::readFile(folder / "escape.pdf"), pdf);
  EXPECT_FALSE(fs::exists(folder.parent_path().parent_path() / "escape.pdf"));
}

// The measurement folder, or the patient's folder above it, put in the data
// tree as a link to a folder outside it: the carried PDF and the PARUS
// answer's rewrite are refused with an error, and nothing outside the tree
// is written.
TEST_F(ExpertConclusion, CarriedPdfIsNeverWrittenThroughALinkOutOfTheDataTree) {
  const std::string pdf = "%PDF-1.4 test";
  const std::string text =
      "1xml<?xml version=\"1.0\" encoding=\"windows-1251\"?><ROOT><Items/><PDFFileName>p.pdf</PDFFileName>"
      "<PDFContent>" +
      plat::base64Encode(Bytes(pdf.begin(), pdf.end())) + "</PDFContent></ROOT>";
  const fs::path patientFolder = root / "DATA/Objects" / std::to_string(pat);
  const fs::path folder = patientFolder / "Measurements" / base().ConvertID(std::to_string(st));
  const fs::path outside = root / "outside";
  const fs::path answers[] = {outside / "answer.xml",
                              outside / "Measurements" / base().ConvertID(std::to_string(st)) / "answer.xml"};
  const std::string answer = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ROOT/>";
  for (const fs::path& a : answers) testsupport::writeFile(a, answer);
  for (const bool linkedPatient : {false, true}) {
    SCOPED_TRACE(linkedPatient ? "the patient's folder is a link" : "the measurement folder is a link");
    fs::remove_all(patientFolder);
    if (linkedPatient) {
      fs::create_directories(patientFolder.parent_path());
      fs::create_directory_symlink(outside, patientFolder);
    } else {
      fs::create_directories(folder.parent_path());
      fs::create_directory_symlink(outside, folder);
    }
    std::string expert = "Петров";
    try {
      SetDiagnosys1(base(), st, text, expert, "", "E1");
      ADD_FAILURE() << "the PDF was taken";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("lies outside"), std::string::npos) << e.what();
    }
    testsupport::scalar(db(), "update study set ParusXMLFileName='answer.xml' where id=:id returning id",
                        {{"id", std::int64_t{st}}});
    try {
      SetDiagnosys1(base(), st, "Синусовый ритм", expert, "", "E1");
      ADD_FAILURE() << "the PARUS answer was rewritten";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("lies outside"), std::string::npos) << e.what();
    }
    testsupport::scalar(db(), "update study set ParusXMLFileName=null where id=:id returning id",
                        {{"id", std::int64_t{st}}});
    for (const fs::path& a : answers) EXPECT_EQ(testsupport::readFile(a), answer) << a;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(outside))
      EXPECT_TRUE(e.is_directory() || e.path().filename() == "answer.xml") << e.path();
  }
}

TEST_F(ExpertConclusion, GetDiagnosysOfAStudyWithoutConsultantIsNotFound) {
  try {
    GetDiagnosys(base(), st);
    FAIL();
  } catch (const TMyException& e) {
    EXPECT_NE(std::string(e.what()).find("Исследование № " + std::to_string(st) + " не найдено"), std::string::npos);
  }
}

namespace {

// The heart rate of the answer's parameter text ("ЧСС= 72 уд/мин ...").
int answeredRate(const std::string& answer) {
  const Bytes text = plat::base64Decode(xpathOf(answer, "string(/ROOT/DiagnoseParametersUTF8Text)"));
  const std::string s = str(text);
  std::size_t at = s.find("ЧСС=");
  if (at == std::string::npos) return -1;
  at = s.find_first_not_of(' ', at + std::string_view("ЧСС=").size());
  const std::size_t end = at == std::string::npos ? at : s.find_first_not_of("0123456789", at);
  if (at == std::string::npos || end == at) return -1;
  return std::stoi(s.substr(at, end - at));
}

std::string answeredText(const std::string& answer) {
  return str(plat::base64Decode(xpathOf(answer, "string(/ROOT/DiagnoseUTF8Text)")));
}

} // namespace

// The answer carries the computer conclusion and the parameters of a fresh
// analysis of the study among its own patient's studies: not the tables
// stored with it, not what the analysis of another patient's study left,
// and not with another patient's studies in the engine request.
TEST_F(ExpertConclusion, AnswerComesFromAFreshAnalysisOfTheStudy) {
  Q12_REQUIRE_SHARED_DATA();
  const std::string consultant = std::to_string(
      testsupport::intOf(testsupport::scalar(db(), "insert into consultant (name) values ('Сидоров') returning id")));
  const auto concluded = [&](std::int32_t s) {
    testsupport::scalar(
        db(), "update study set consultant_id=" + consultant + " where id=" + std::to_string(s) + " returning id");
  };
  // The real recording, with a stored measurement table of another rate.
  const std::int32_t real =
      conclusionstest::registeredStudy(db(), "Петрова Анна Сергеевна", plat::encodeDateTime({2024, 6, 1, 9, 0, 0, 0}));
  conclusionstest::addRealEcg(db(), real);
  concluded(real);
  Tpar stored{};
  stored.Tc[0][TcChSS] = 41;
  base().SaveTPR_(real, stored);
  // Another patient's study beating at 120 per minute.
  const std::int32_t fast = conclusionstest::registeredStudy(db(), "Кузнецова Ольга Ильинична",
                                                             plat::encodeDateTime({2024, 6, 2, 9, 0, 0, 0}));
  testsupport::SyntheticEcgShape shape;
  shape.rrSeconds = 0.5;
  conclusionstest::addSyntheticEcg(db(), fast, shape);
  concluded(fast);

  const std::string fastAnswer = GetDiagnosys(base(), fast);
  EXPECT_NEAR(answeredRate(fastAnswer), 120, 6) << fastAnswer;
  // The list that answer left is the other patient's.
  ASSERT_EQ(Base::StudyList, std::vector<std::int32_t>{fast});

  const std::string answer = GetDiagnosys(base(), real);
  const int rate = answeredRate(answer);
  EXPECT_GT(rate, 50) << answer;
  EXPECT_LT(rate, 100) << answer;
  EXPECT_EQ(rate, static_cast<int>(std::lround(tpr.Tc[0][TcChSS])));
  // No conclusion stored: the text is the fresh computer conclusion.
  EXPECT_EQ(xpathOf(answer, "string(/ROOT/DecEdition)"), "0");
  EXPECT_FALSE(answeredText(answer).empty());
  EXPECT_NE(answeredText(answer), answeredText(fastAnswer));
  std::printf("fresh analysis: rate %d per minute; the other patient's study %d\n", rate, answeredRate(fastAnswer));
  // The patient has no earlier ECG: nothing was compared with the other
  // patient's one.
  EXPECT_TRUE(base().Analysis().DDin.empty()) << base().Analysis().DDin.front().Text;
  EXPECT_EQ(Base::StudyList, std::vector<std::int32_t>{real});
}

// A study the analysis cannot open (a Holter recording) answers no computer
// conclusion and no parameters, not those an earlier answer left.
TEST_F(ExpertConclusion, StudyTheAnalysisCannotOpenAnswersNoneOfAnotherStudy) {
  const std::string consultant = std::to_string(
      testsupport::intOf(testsupport::scalar(db(), "insert into consultant (name) values ('Сидоров') returning id")));
  const std::int32_t holter = study(pat, {2024, 5, 9, 10, 11, 12, 0}, "", -1, 1);
  for (std::int32_t s : {st, holter})
    testsupport::scalar(db(), "update study set consulting=1, consultant_id=" + consultant +
                                  " where id=" + std::to_string(s) + " returning id");
  const std::string earlier = GetDiagnosys(base(), st);
  ASSERT_GT(answeredRate(earlier), 0) << earlier;
  ASSERT_FALSE(answeredText(earlier).empty());

  const std::string answer = GetDiagnosys(base(), holter);
  EXPECT_EQ(xpathOf(answer, "string(/ROOT/TaktCode)"), "1");
  EXPECT_EQ(xpathOf(answer, "string(/ROOT/DiagnoseUTF8Text)"), " ");
  EXPECT_EQ(xpathOf(answer, "string(/ROOT/DiagnoseParametersUTF8Text)"), " ");
}

// An expert's HTML page, stored as it came, reads back as its text: the
// conclusion answer, the study's information (its first line) and the
// current conclusion's text, a paragraph with bold words one line; a later
// edition of another kind as well.
TEST_F(ExpertConclusion, HtmlEditionReadsBack) {
  const std::string html =
      "<html><head><meta charset=\"windows-1251\"><title>ЭКГ</title></head><body><p>Синусовый ритм,&nbsp;<b>ЧСС "
      "72</b></p><p>Норма</p></body></html>";
  std::string expert = "Петров";
  SetDiagnosys1(base(), st, "13" + html, expert, "SIG", "E1");
  ASSERT_EQ(str(plat::base64Decode(xpathOf(str(decision()), "string(/History/Item1/Data)"))), plat::toCp1251(html));

  const std::string answer = GetDiagnosys(base(), st);
  EXPECT_EQ(xpathOf(answer, "string(/ROOT/DecEdition)"), "1");
  EXPECT_EQ(answeredText(answer), "Синусовый ритм,\u00a0ЧСС 72\r\nНорма\r\n");
  std::string info;
  base().GetMeasurementInfo(st, 1, info);
  EXPECT_EQ(xpathOf(info, "string(/ROOT/TaktText)"), "Синусовый ритм,\u00a0ЧСС 72");
  plat::TDateTime tm = 0;
  std::string fio;
  std::int32_t id = 0;
  EXPECT_EQ(base().GetTextDecisionFromStream(decision(), tm, fio, id), "Синусовый ритм,\u00a0ЧСС 72\rНорма");
  // The package's result.xml carries the page's own paragraphs after the
  // doctor's heading (in the fragment of its body, characters as UTF-8).
  GroupProcess(base(), st, 0);
  const fs::path result = root / "DATA/Objects" / std::to_string(pat) / "Measurements" /
                          base().ConvertID(std::to_string(st)) / "result.xml";
  const std::string diagnose = xpathOf(testsupport::readFile(result), "string(/ROOT/Diagnose)");
  const std::size_t heading = diagnose.find("ВРАЧЕБНОЕ  ЗАКЛЮЧЕНИЕ");
  ASSERT_NE(heading, std::string::npos) << diagnose;
  EXPECT_NE(diagnose.find("<p>Синусовый ритм,\u00a0<b>ЧСС 72</b></p>", heading), std::string::npos) << diagnose;

  SetDiagnosys1(base(), st, "Ритм синусовый", expert, "SIG", "E1");
  EXPECT_EQ(answeredText(GetDiagnosys(base(), st)), "Ритм синусовый\r\nВрач: Петров\r\n\r\n");
}
