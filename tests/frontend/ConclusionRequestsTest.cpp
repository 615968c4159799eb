// Experts' conclusions and the look-ups of studies through the server
// program VeluService on 127.0.0.1 (an embedded database, the engine beside
// it, a real recording): every edition the store accepts reads back whole
// through each request that shows it and what it cannot keep it refuses
// with nothing stored; a paragraph stays one line; the HTML of Result.xml,
// of the rebuilt result.xml and of the package's result.xml is one
// well-formed fragment for independent readers (html5lib, xmllint); studies
// and patients that do not exist are not found.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Base64.h"
#include "platform/Cp1251.h"
#include "platform/Json.h"
#include "platform/Text.h"
#include "tests/frontend/Program.h"
#include "tests/frontend/Requests.h"
#include "tests/support/MeasurementFolderBuilder.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using frontendtest::b64;
using frontendtest::unb64;
using testsupport::readFile;
using testsupport::writeFile;

// A reply: the decoded text of its "Result", or the failure's text.
struct Reply {
  bool failed = false;
  std::string text;
};

// The value of an XPath expression over an XML text, as xmllint reads it.
std::string xpath(const std::string& xml, const std::string& expr) {
  const testsupport::TempDir dir;
  writeFile(dir / "a.xml", xml);
  return testsupport::xmllintXPath(dir / "a.xml", expr);
}

std::string decoded(const std::string& base64) {
  const std::vector<std::uint8_t> b = plat::base64Decode(base64);
  return std::string(b.begin(), b.end());
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

// A file of the folder whose name is the given one in any letter case.
fs::path fileNoCase(const fs::path& folder, const std::string& name) {
  for (const auto& e : fs::directory_iterator(folder))
    if (plat::lowerAscii(e.path().filename().string()) == plat::lowerAscii(name)) return e.path();
  return folder / name;
}

// Success when the HTML is one fragment that both readers read without a
// complaint and whose lines hold the given ones in their order.
::testing::AssertionResult wellFormedWithLines(const std::string& html, const std::vector<std::string>& lines) {
  const testsupport::HtmlFragmentReading r = testsupport::readHtmlFragment(html);
  if (!r.complaints.empty())
    return ::testing::AssertionFailure() << testing::PrintToString(r.complaints) << "\n" << html;
  std::size_t at = 0;
  for (const std::string& l : lines) {
    while (at < r.lines.size() && r.lines[at].find(testsupport::collapseBlanks(l)) == std::string::npos) ++at;
    if (at == r.lines.size())
      return ::testing::AssertionFailure()
             << "no line '" << l << "' in its order in " << testing::PrintToString(r.lines);
    ++at;
  }
  return ::testing::AssertionSuccess();
}

class ConclusionRequests : public frontendtest::Program {
protected:
  std::unique_ptr<frontendtest::Client> c;
  fs::path device = root / "DATA/Devices/DEV1";

  void SetUp() override {
    Program::SetUp();
    if (IsSkipped()) return;
    fs::copy_file(testsupport::binaryDir() / "lib/libEcgEngine.so", program / "libEcgEngine.so");
    writeFile(device / "Data.xml", plat::toCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?><DATA><NAME>"
                                                  "Кардиограф 1</NAME><ZONE>01</ZONE></DATA>"));
    start();
    c = connect();
    ASSERT_TRUE(c);
    ASSERT_EQ(c->request("{\"Type\": \"Initialize\"}"), "");
  }

  Reply ask(const std::string& type, const std::string& keys = "") {
    const std::string reply = c->request("{\"Type\": \"" + type + "\"" + (keys.empty() ? "" : ", " + keys) + "}");
    const auto j = plat::parseJson(reply.empty() ? "{}" : reply);
    if (j.contains("Exception")) return {true, unb64(j["Exception"]["Text"].get<std::string>())};
    if (j.contains("Result")) return {false, unb64(j["Result"].get<std::string>())};
    return {false, reply};
  }
  static std::string text(const std::string& key, const std::string& value) {
    return "\"" + key + "\": \"" + b64(value) + "\"";
  }

  // The patient made by "CreatePatient" and a measurement folder of that
  // patient with the shared recording, registered; its study id.
  std::string patient() {
    const Reply r = ask("CreatePatient", text("str",
                                              "<R><NAME>Петрова Анна Сергеевна</NAME><BIRTHDATE>01.02.1960</BIRTHDATE>"
                                              "<GENDER>Ж</GENDER></R>"));
    EXPECT_FALSE(r.failed) << r.text;
    return r.text;
  }
  fs::path folder(const std::string& patientId, const std::string& timeId) {
    const fs::path m = device / "Measurements" / timeId;
    fs::create_directories(m);
    testsupport::DataXmlWriter x;
    x.root("STROK", "12");
    x.objectId(patientId)
        .patient("NAME", "Петрова Анна Сергеевна")
        .patient("BIRTHDATE", "01.02.1960")
        .patient("GENDER", "Ж");
    x.write(m / "DATA.xml");
    fs::copy_file(testsupport::sharedFile("edf/ptb_s0010_500hz_10s.edf"), m / "Data.edf",
                  fs::copy_options::overwrite_existing);
    return m;
  }
  Reply registered(const fs::path& m) {
    const std::string reply =
        c->request("{\"Type\": \"ProcessMeasurementFolder\", " + text("MeasurementFolder", m.string()) + "}");
    const auto j = plat::parseJson(reply);
    if (j.contains("Exception")) return {true, unb64(j["Exception"]["Text"].get<std::string>())};
    return {false, j["Result"].get<std::string>()};
  }
  std::string study(const fs::path& m) {
    const Reply r = registered(m);
    EXPECT_FALSE(r.failed) << r.text;
    return r.text;
  }

  Reply store(const std::string& type, const std::string& id, const std::string& diagnosys,
              const std::string& expert = "Петров П.П.", const std::string& signature = "S",
              const std::string& expertId = "E-7") {
    std::string keys = "\"MeasurementID\": " + id + ", " + text("Diagnosys", diagnosys) + ", " +
                       text("ExpertName", expert) + ", " + text("ExpertSignature", signature);
    if (type == "SetMeasurementDiagnosys1") keys += ", " + text("ExpertID", expertId);
    return ask(type, keys);
  }
  // The answer of "GetMeasurementDiagnosys" (an XML text).
  std::string answer(const std::string& id) {
    const Reply r = ask("GetMeasurementDiagnosys", "\"MeasurementID\": " + id);
    EXPECT_FALSE(r.failed) << r.text;
    return r.text;
  }
  std::string answerText(const std::string& id) { return decoded(xpath(answer(id), "string(/ROOT/DiagnoseUTF8Text)")); }
  std::string taktText(const std::string& id) {
    const Reply r = ask("GetMeasurementInfo", "\"MeasurementID\": " + id + ", \"Version\": 1");
    EXPECT_FALSE(r.failed) << r.text;
    return xpath(r.text, "string(/ROOT/TaktText)");
  }
};

// Texts that no XML document can hold, conclusions without text and a
// document above what the history's reader takes are refused by both store
// requests with a message that names the fault; the stored history stays
// byte for byte, and every request that shows the conclusion still
// answers. What the store accepts (a tab, a letter Windows-1251 lacks, a
// character reference an HTML page drops) reads back.
TEST_F(ConclusionRequests, WhatTheStoreCannotKeepIsRefusedAndWhatItKeepsReadsBack) {
  Q12_REQUIRE_SHARED_DATA();
  const fs::path m = folder(patient(), "060324101500");
  const std::string id = study(m);
  ASSERT_FALSE(store("SetMeasurementDiagnosys1", id, "Ритм синусовый").failed);

  std::string items;
  for (int i = 0; i < 150000; ++i) items += "<Item ParaNo=\"0\" StyleNo=\"1\">Строка " + std::to_string(i) + "</Item>";
  struct Case {
    const char* what;
    std::string diagnosys, expert, signature;
    std::string message;  // a part of the failure's text
  };
  const std::string sig = "S";
  const std::string expert = "Петров П.П.";
  const Case refused[] = {
      {"a vertical tab in plain text", "Ритм\vсинусовый", expert, sig, "недопустимый символ U+000B (строка 1)"},
      {"a control character on the second line", "Ритм синусовый\r\nНорма\x1F", expert, sig, "U+001F (строка 2)"},
      {"RTF \\u-1", "{\\rtf1 Ритм \\u-1?}", expert, sig, "недопустимый символ U+FFFF"},
      {"RTF \\u1", "{\\rtf1 a\\u1?b}", expert, sig, "недопустимый символ U+0001"},
      {"RTF \\'01", "{\\rtf1 a\\'01b}", expert, sig, "недопустимый символ U+0001"},
      {"U+FFFE in plain text", "Ритм \xEF\xBF\xBE", expert, sig, "недопустимый символ U+FFFE"},
      {"NUL in plain text", std::string("Норма\0конец", 21), expert, sig, "недопустимый символ U+0000"},
      {"a control character in an HTML page", "<html><body><p>Норма\x01</p></body></html>", expert, sig, "U+0001"},
      {"a control character in the expert's name", "Норма", "Петров\x0BП.П.", sig, "В имени эксперта"},
      {"a control character in the signature", "Норма", expert, "S\x01", "В подписи эксперта"},
      {"empty", "", expert, sig, "Заключение без текста"},
      {"blanks and line breaks", " \r\n\t\r\n", expert, sig, "Заключение без текста"},
      {"an item stream without items",
       "1xml<?xml version=\"1.0\" encoding=\"windows-1251\"?><ROOT><Items/><sign>S1</sign></ROOT>", expert, sig,
       "Заключение без текста"},
      {"an RTF document without text", "{\\rtf1\\ansi {\\b }\\par}", expert, sig, "Заключение без текста"},
      {"an HTML page without text", "<html><body><p> </p></body></html>", expert, sig, "Заключение без текста"},
      // Its reader would compare each attribute of the tag with the others.
      {"an HTML page with a tag of 65 attributes",
       "<html><body><p" +
           [] {
             std::string a;
             for (int i = 1; i <= 65; ++i) a += " a" + std::to_string(i) + "=\"1\"";
             return a;
           }() +
           ">Норма</p></body></html>",
       expert, sig, "a tag of more than 64 attributes"},
      // Its doctor's values are not stored either.
      {"150,000 items",
       "1xml<?xml version=\"1.0\" encoding=\"windows-1251\"?><ROOT><Items>" + items +
           "</Items><DoctorValues><CSS>75</CSS></DoctorValues></ROOT>",
       expert, sig, "Заключение слишком велико"},
  };
  const std::string before = answer(id);
  ASSERT_EQ(xpath(before, "string(/ROOT/DecEdition)"), "1");
  for (const char* type : {"SetMeasurementDiagnosys1", "SetMeasurementDiagnosys"})
    for (const Case& k : refused) {
      SCOPED_TRACE(std::string(type) + ": " + k.what);
      const Reply r = store(type, id, k.diagnosys, k.expert, k.signature);
      EXPECT_TRUE(r.failed);
      EXPECT_NE(r.text.find(k.message), std::string::npos) << r.text;
      const std::string now = answer(id);
      EXPECT_EQ(xpath(now, "string(/ROOT/DecEdition)"), "1");
      EXPECT_EQ(xpath(now, "string(/ROOT/ResultRV)"), xpath(before, "string(/ROOT/ResultRV)"));
      EXPECT_EQ(xpath(now, "count(/ROOT/DoctorValues)"), "0");
    }
  // The expert's GUID (for the PARUS answer) and id (the study's state, the
  // answers naming the expert) of the newer request hold no such character
  // either: the answer and the state still read.
  const struct {
    const char* what;
    std::string expert, expertId, message;
  } refusedExpert[] = {
      {"a control character in the GUID", "Петров П.П.GUID\x01{7A}", "E-7",
       "В имени эксперта недопустимый символ U+0001"},
      {"a vertical tab in the expert's id", expert, "E\v7", "В идентификаторе эксперта недопустимый символ U+000B"},
  };
  for (const auto& k : refusedExpert) {
    SCOPED_TRACE(k.what);
    const Reply r = store("SetMeasurementDiagnosys1", id, "Норма", k.expert, sig, k.expertId);
    EXPECT_TRUE(r.failed);
    EXPECT_NE(r.text.find(k.message), std::string::npos) << r.text;
    EXPECT_EQ(xpath(answer(id), "string(/ROOT/DecEdition)"), "1");
    const Reply state = ask("ProcessRequest", text("Request",
                                                   "<?xml version=\"1.0\"?><ROOT><TYPE>MEASUREMENT.STATE.GET"
                                                   "</TYPE><MEASUREMENTID>" +
                                                       id + "</MEASUREMENTID></ROOT>"));
    EXPECT_EQ(xpath(state.text, "string(/ROOT/State_Data)"), "E-7") << state.text;
  }
  EXPECT_EQ(taktText(id), "Ритм синусовый");
  EXPECT_EQ(registered(m).text, id);

  const struct {
    const char* what;
    std::string diagnosys;
    std::string shown;  // the answer's text
  } kept[] = {
      {"a tab", "Ритм\tсинусовый", "Ритм\tсинусовый\r\n"},
      {"a letter Windows-1251 lacks, from RTF", "{\\rtf1 Угол \\u945?}", "Угол α\r\n"},
      {"a character reference the page's reader drops", "<html><body><p>Норма&#1;</p></body></html>", "Норма\r\n"},
  };
  int edition = 1;
  for (const auto& k : kept) {
    SCOPED_TRACE(k.what);
    const Reply r = store("SetMeasurementDiagnosys1", id, k.diagnosys);
    EXPECT_FALSE(r.failed) << r.text;
    EXPECT_EQ(xpath(answer(id), "string(/ROOT/DecEdition)"), std::to_string(++edition));
    EXPECT_TRUE(answerText(id).starts_with(k.shown)) << answerText(id);
    EXPECT_FALSE(registered(m).failed);
  }
}

// A paragraph with a bold or italic word is one line of an HTML edition in
// every place that shows it: the answer's text, TaktText of the study's
// fields, Result.xml's Diagnose, DiagnoseUTF8Text and TaktText of the
// folder registered again, and its ResultRV.txt. An RTF edition is kept as
// the item stream, which carries no paragraph of several runs: each run is
// a line, and the answer and Result.xml show the same lines.
TEST_F(ConclusionRequests, AParagraphWithABoldWordStaysOneLine) {
  Q12_REQUIRE_SHARED_DATA();
  const fs::path m = folder(patient(), "060324101500");
  const std::string id = study(m);
  const std::vector<std::string> lines = {"Ритм синусовый, ЧСС 70", "Норма для возраста"};
  const struct {
    const char* what;
    std::string diagnosys;
    bool oneLine;  // a paragraph is one line
  } editions[] = {
      {"HTML", "13<html><body><p>Ритм <b>синусовый</b>, ЧСС 70</p><p><i>Норма</i> для возраста</p></body></html>",
       true},
      {"RTF", "{\\rtf1\\ansi\\ansicpg1251 Ритм {\\b синусовый}, ЧСС 70\\par {\\i Норма} для возраста\\par}", false},
  };
  for (const auto& e : editions) {
    SCOPED_TRACE(e.what);
    ASSERT_FALSE(store("SetMeasurementDiagnosys1", id, e.diagnosys).failed);
    const std::string shown = answerText(id);
    ASSERT_EQ(registered(m).text, id);
    const fs::path result = fileNoCase(m, "Result.xml");
    const std::string text = decoded(testsupport::xmllintXPath(result, "string(/ROOT/DiagnoseUTF8Text)"));
    // Result.xml's text is the parameter lines, then the answer's.
    EXPECT_TRUE(text.ends_with(shown)) << text << "\n---\n" << shown;
    if (!e.oneLine) {
      EXPECT_EQ(shown, "Ритм \r\nсинусовый\r\n, ЧСС 70\r\nНорма\r\n для возраста\r\n");
      continue;
    }
    EXPECT_EQ(shown, lines[0] + "\r\n" + lines[1] + "\r\n");
    EXPECT_EQ(taktText(id), lines[0]);
    EXPECT_EQ(testsupport::xmllintXPath(result, "string(/ROOT/TaktText)"), lines[0]);
    EXPECT_TRUE(wellFormedWithLines(testsupport::xmllintXPath(result, "string(/ROOT/Diagnose)"), lines));
    EXPECT_TRUE(testsupport::containsInOrder(testsupport::unrtfText(readFile(fileNoCase(m, "ResultRV.txt"))),
                                             {lines[0], lines[1]}));
  }
}

// Result.xml of a first study (the computer conclusion), of a later one
// (the comparison with the first appended), of that study with an expert's
// HTML page (its head, a style sheet, no closing tags), the result.xml of
// the patient folder rebuilt and the package's result.xml: each Diagnose
// is one fragment that html5lib and xmllint read without a complaint, with
// the lines it always had.
TEST_F(ConclusionRequests, EveryResultsDiagnoseIsOneWellFormedFragment) {
  Q12_REQUIRE_SHARED_DATA();
  const std::string pid = patient();
  const fs::path first = folder(pid, "050324101500"), later = folder(pid, "060324101500");
  const std::string firstId = study(first);
  const std::vector<std::string> computer = linesOf(answerText(firstId));
  ASSERT_FALSE(computer.empty());
  std::vector<std::string> expected = {"ЧСС=", "КОМПЬЮТЕРНОЕ  ЗАКЛЮЧЕНИЕ"};
  expected.insert(expected.end(), computer.begin(), computer.end());
  expected.push_back("Просмотр ЭКГ");
  const auto diagnose = [](const fs::path& m) {
    return testsupport::xmllintXPath(fileNoCase(m, "Result.xml"), "string(/ROOT/Diagnose)");
  };
  EXPECT_TRUE(wellFormedWithLines(diagnose(first), expected)) << "first study";
  const std::string laterId = study(later);
  EXPECT_TRUE(
      wellFormedWithLines(diagnose(later), {"ЧСС=", "КОМПЬЮТЕРНОЕ  ЗАКЛЮЧЕНИЕ", "Просмотр ЭКГ", "Просмотр ЭКГ"}))
      << "later study";

  ASSERT_FALSE(store("SetMeasurementDiagnosys1", laterId,
                     "<html><head><title>Заключение</title><style>p { color: navy; }</style></head>"
                     "<body bgcolor=\"#ffffff\"><p>Ритм <b>синусовый</b>.</p><p>Норма</p>")
                   .failed);
  ASSERT_EQ(registered(later).text, laterId);
  EXPECT_TRUE(wellFormedWithLines(diagnose(later), {"Ритм синусовый.", "Норма", "Просмотр ЭКГ"})) << "expert";

  ASSERT_FALSE(ask("UpdatePatientFolder", text("PatientFolder", (root / "DATA/Objects" / pid).string()) +
                                              ", \"UpdateFiles\": true, \"UpdateSubFolders\": true")
                   .failed);
  const fs::path objects = root / "DATA/Objects" / pid / "Measurements";
  EXPECT_TRUE(wellFormedWithLines(diagnose(objects / "050324101500"), expected)) << "rebuilt first";
  EXPECT_TRUE(wellFormedWithLines(diagnose(objects / "060324101500"),
                                  {"Ритм синусовый.", "Норма", "Просмотр ЭКГ", "Просмотр ЭКГ"}))
      << "rebuilt expert's, with the comparison";

  const Reply zip = ask("ProcessMeasurementSpecifically", "\"MeasurementID\": " + laterId + ", \"ProcessType\": 0");
  ASSERT_FALSE(zip.failed) << zip.text;
  writeFile(dir / "package.zip", zip.text);  // the zip's bytes
  std::string entry;
  testsupport::runCommand("unzip -Z1 '" + (dir / "package.zip").string() + "' | grep '060324101500/result.xml$'",
                          &entry);
  ASSERT_FALSE(entry.empty());
  entry.pop_back();
  std::string xml;
  ASSERT_EQ(testsupport::runCommand("unzip -p '" + (dir / "package.zip").string() + "' '" + entry + "'", &xml), 0);
  EXPECT_TRUE(wellFormedWithLines(xpath(xml, "string(/ROOT/Diagnose)"),
                                  {"ЧСС=", "ВРАЧЕБНОЕ  ЗАКЛЮЧЕНИЕ", "Ритм синусовый.", "Норма", "Просмотр ЭКГ"}))
      << "package";
}

// A study or patient that does not exist is not found by every request
// that looks one up (in the words the system has for it), and nothing is
// made for it; a folder that the client may name but that is no patient's
// folder is named so. The name parts of a study that is none are the
// request's own answer of no name.
TEST_F(ConclusionRequests, StudiesAndPatientsThatDoNotExistAreNotFound) {
  const std::string notFound = "Исследование № 999 не найдено";
  const auto request = [](const std::string& type) {
    return text("Request", "<?xml version=\"1.0\"?><ROOT><TYPE>" + type +
                               "</TYPE><MEASUREMENTID>999</MEASUREMENTID><VERSION>2</VERSION><STATE>3</STATE>"
                               "<FLAGS>1</FLAGS></ROOT>");
  };
  const std::string objects = (root / "DATA/Objects").string();
  const struct {
    std::string type, keys, message;
  } cases[] = {
      {"GetMeasurementInfo", "\"MeasurementID\": 999, \"Version\": 1", notFound},
      {"GetMeasurementDiagnosys", "\"MeasurementID\": 999", notFound},
      {"ProcessMeasurementSpecifically", "\"MeasurementID\": 999, \"ProcessType\": 2", notFound},
      {"ProcessMeasurementSpecifically", "\"MeasurementID\": 999, \"ProcessType\": 0", notFound},
      {"ProcessRequest", request("MEASUREMENT.STATE.GET"), notFound},
      {"ProcessRequest", request("MEASUREMENT.GET"), notFound},
      {"ProcessRequest", request("MEASUREMENT.STATE.SET"), notFound},
      {"ProcessRequest", request("MEASUREMENT.STATE.FLAGS.SET"), notFound},
      {"UpdatePatientFolder",
       text("PatientFolder", objects + "/99999") + ", \"UpdateFiles\": true, "
                                                   "\"UpdateSubFolders\": true",
       "Пациент № 99999 не найден"},
      {"UpdateObjectMeasurementFolder",
       text("PatientFolder", objects + "/99999") + ", " + text("TimeID", "060324101500"), "Пациент № 99999 не найден"},
      {"UpdatePatientFolder",
       text("PatientFolder", (root / "DATA/Devices").string()) + ", \"UpdateFiles\": true, \"UpdateSubFolders\": true",
       "Папка пациента лежит вне папки " + objects + ": " + (root / "DATA/Devices").string()},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.type + " " + k.keys);
    const Reply r = ask(k.type, k.keys);
    EXPECT_TRUE(r.failed) << r.text;
    EXPECT_TRUE(r.text.starts_with(k.message)) << r.text;
  }
  EXPECT_FALSE(fs::exists(root / "DATA/Objects/99999"));
  // The patient's name of a study that is none is the answer of no name:
  // blank parts and a patronymic without the study's TimeID behind its ",".
  const std::string name = c->request("{\"Type\": \"GetPatientInfo\", \"MeasurementID\": 999}");
  const auto j = plat::parseJson(name);
  ASSERT_TRUE(j.contains("Fam")) << name;
  EXPECT_EQ(unb64(j["Fam"].get<std::string>()), " ");
  EXPECT_EQ(unb64(j["Name"].get<std::string>()), " ");
  EXPECT_EQ(unb64(j["PName"].get<std::string>()), " ,");
  // A patient without studies is there: its folder is rebuilt.
  const std::string pid = patient();
  EXPECT_FALSE(ask("UpdatePatientFolder",
                   text("PatientFolder", objects + "/" + pid) + ", \"UpdateFiles\": true, \"UpdateSubFolders\": true")
                   .failed);
  EXPECT_TRUE(fs::exists(root / "DATA/Objects" / pid / "data.xml"));
}

} // namespace
