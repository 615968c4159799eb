// Outside input that the server program refuses with a clear answer, on
// 127.0.0.1 against a real server program with its embedded database and
// the engine library: EDF recordings of request folders read by the
// system's EDF reader (what it refuses fails the request, the server lives
// on; an annotation signal ahead of the ECG and the EDF+ patient field are
// read as they are meant), Base64 fields that are not Base64, and numbers
// of DATA.xml and of fragment folders that are not decimal or name no kind
// of measurement; the fragment folder's reply declares utf-8.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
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
#include "tools/support/EdfBuilder.h"

namespace {

namespace fs = std::filesystem;
using frontendtest::b64;
using frontendtest::failureText;
using frontendtest::unb64;
using testsupport::readFile;
using testsupport::writeFile;

constexpr const char* kRecording = "edf/ptb_s0010_500hz_10s.edf";

class OutsideInput : public frontendtest::Program {
protected:
  void SetUp() override {
    Program::SetUp();
    if (IsSkipped()) return;
    fs::copy_file(testsupport::binaryDir() / "lib/libEcgEngine.so", program / "libEcgEngine.so");
    writeFile(root / "DATA/Devices/DEV1/Data.xml",
              plat::toCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?><DATA><NAME>Кардиограф "
                             "1</NAME><ZONE>Район 1</ZONE></DATA>"));
  }

  // The program started, initialized, and its client.
  std::unique_ptr<frontendtest::Client> serve() {
    start();
    auto c = connect();
    if (c) {
      EXPECT_EQ(c->request("{\"Type\": \"Initialize\"}"), "") << readFile(dir / "out.txt");
    }
    return c;
  }
  // The reply; "closed" when the program closed the connection (it died).
  static std::string ask(frontendtest::Client& c, const std::string& request) {
    try {
      return c.request(request);
    } catch (const std::exception& e) {
      return std::string("no reply: ") + e.what();
    }
  }

  // A request folder asking for the summary of the EDF bytes.
  fs::path edfRequest(const std::string& name, const std::string& edf) {
    const fs::path f = root / "DATA/Requests" / name;
    fs::create_directories(f);
    writeFile(f / "Request.xml", "<?xml version=\"1.0\"?><ROOT><TYPE>REQUEST.PROCESS.ECG.EDF</TYPE></ROOT>");
    writeFile(f / "ecg.edf", edf);
    return f;
  }
  static std::string processRequest(const fs::path& folder) {
    return "{\"Type\": \"ProcessRequest\", \"Request\": \"" + b64(folder.string()) + "\"}";
  }

  // A device's measurement folder of the shared recording with its DATA.xml.
  fs::path measurement(const std::string& timeId, const std::vector<std::pair<std::string, std::string>>& more = {}) {
    const fs::path m = root / "DATA/Devices/DEV1/Measurements" / timeId;
    fs::create_directories(m);
    testsupport::DataXmlWriter x;
    x.root("STROK", "12");
    for (const auto& [n, v] : more) x.root(n, v);
    x.patient("NAME", "Иванов Иван Иванович").patient("BIRTHDATE", "17.06.1950").patient("GENDER", "М");
    x.write(m / "DATA.xml");
    fs::copy_file(testsupport::sharedFile(kRecording), m / "Data.edf");
    return m;
  }
  static std::string registration(const fs::path& folder) {
    return "{\"Type\": \"ProcessMeasurementFolder\", \"MeasurementFolder\": \"" + b64(folder.string()) + "\"}";
  }
  // The number a reply's "Result" holds; 0 for any other reply.
  static std::int64_t resultOf(const std::string& reply) {
    try {
      const auto j = plat::parseJson(reply);
      return j.contains("Result") ? std::stoll(j["Result"].get<std::string>()) : 0;
    } catch (const std::exception&) {
      return 0;
    }
  }
  // Whether a folder of that name lies anywhere in the patients' tree.
  bool storedInObjects(const std::string& name) const {
    std::error_code ec;
    if (!fs::exists(root / "DATA/Objects", ec)) return false;
    for (const auto& e : fs::recursive_directory_iterator(root / "DATA/Objects", ec))
      if (e.path().filename() == name) return true;
    return false;
  }
};

// The shared 10-s recording with an EDF+ annotation signal ahead of its
// twelve ECG signals (of 500 samples a record each).
std::string annotationFirst(const std::string& edf) {
  constexpr std::size_t ns = 12;
  const auto text = [&](std::size_t at, std::size_t n) { return plat::trimBlanks(edf.substr(at, n)); };
  testsupport::EdfRecipe r;
  r.patient = text(8, 80);
  r.recording = text(88, 80);
  r.startDate = edf.substr(168, 8);
  r.startTime = edf.substr(176, 8);
  r.reserved = "EDF+C";
  r.records = std::stoi(edf.substr(236, 8));
  testsupport::EdfSignal notes;
  notes.label = "EDF Annotations";
  notes.dimension = "";
  notes.physMin = "-1", notes.physMax = "1", notes.digMin = "-32768", notes.digMax = "32767";
  notes.samplesPerRecord = 30;
  notes.samples.assign(static_cast<std::size_t>(30 * r.records), 0x2B2B);
  r.signals.push_back(notes);
  const std::size_t header = 256 * (ns + 1);
  for (std::size_t i = 0; i < ns; ++i) {
    testsupport::EdfSignal g;
    g.label = text(testsupport::edfLabelAt(ns, i), 16);
    g.dimension = text(testsupport::edfDimensionAt(ns, i), 8);
    g.physMin = text(testsupport::edfPhysMinAt(ns, i), 8);
    g.physMax = text(testsupport::edfPhysMaxAt(ns, i), 8);
    g.digMin = text(testsupport::edfDigMinAt(ns, i), 8);
    g.digMax = text(testsupport::edfDigMaxAt(ns, i), 8);
    g.samplesPerRecord = std::stoi(edf.substr(testsupport::edfSamplesAt(ns, i), 8));
    EXPECT_EQ(g.samplesPerRecord, 500);
    for (int rec = 0; rec < r.records; ++rec)
      for (int k = 0; k < 500; ++k) {
        const std::size_t at =
            header + 2 * ((static_cast<std::size_t>(rec) * ns + i) * 500 + static_cast<std::size_t>(k));
        g.samples.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(edf[at]) |
                                                      (static_cast<std::uint8_t>(edf[at + 1]) << 8)));
      }
    r.signals.push_back(g);
  }
  return testsupport::buildEdf(r);
}

// A small recording of one ECG signal, broken afterwards by the case.
std::string smallRecording() {
  testsupport::EdfRecipe r;
  r.records = 2;
  r.signals = {testsupport::systemSignal("II", 500, std::vector<std::int16_t>(1000, 100))};
  return testsupport::buildEdf(r);
}

} // namespace

// Recordings the EDF reader refuses fail the request with the reader's
// reason, write no answer, and leave the program serving. Sizes whose
// product wraps around 64 bits (2^26 records of 2^24 samples for each of
// 8,192 signals, in a file of the header alone) once made it read past the
// file and die.
TEST_F(OutsideInput, RecordingsTheEdfReaderRefusesFailTheRequestAndTheServerLivesOn) {
  auto c = serve();
  ASSERT_TRUE(c);
  std::string wrapping;
  {
    constexpr std::size_t ns = 8192;
    testsupport::EdfRecipe r;
    for (std::size_t i = 0; i < ns; ++i) r.signals.push_back(testsupport::systemSignal("I", 0, {}));
    wrapping = testsupport::buildEdf(r);
    testsupport::patchEdf(wrapping, 236, 8, std::to_string(1 << 26));
    for (std::size_t i = 0; i < ns; ++i)
      testsupport::patchEdf(wrapping, testsupport::edfSamplesAt(ns, i), 8, std::to_string(1 << 24));
  }
  const auto broken = [](std::size_t at, std::size_t width, const std::string& v) {
    std::string b = smallRecording();
    testsupport::patchEdf(b, at, width, v);
    return b;
  };
  std::string annotationsOnly;
  {
    testsupport::EdfRecipe r;
    r.reserved = "EDF+C";
    testsupport::EdfSignal notes;
    notes.label = "EDF Annotations";
    notes.samplesPerRecord = 30;
    r.signals = {notes};
    annotationsOnly = testsupport::buildEdf(r);
  }
  const struct {
    const char* name;
    std::string edf;
    const char* reason;
  } cases[] = {
      {"wrapping", wrapping, "8192 ECG signals, an ECG has at most 12"},
      {"hex-records", broken(236, 8, "0x2"), "the number of data records \"0x2\" is not a number"},
      {"hex-samples", broken(testsupport::edfSamplesAt(1, 0), 8, "$1F4"), "\"$1F4\" is not a number"},
      {"discontinuous", broken(192, 44, "EDF+D"), "discontinuous (EDF+D)"},
      {"flat-scale", broken(testsupport::edfPhysMinAt(1, 0), 8, "12.0"),
       "the physical minimum equals the physical maximum"},
      {"no-ecg", annotationsOnly, "holds no ECG signal"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const fs::path f = edfRequest(k.name, k.edf);
    const std::string reply = ask(*c, processRequest(f));
    EXPECT_NE(failureText(reply).find(k.reason), std::string::npos) << reply << " " << failureText(reply);
    EXPECT_FALSE(fs::exists(f / "Responce/ecginfo.json"));
    EXPECT_FALSE(fs::exists(f / "Responce/ecginfo.html"));
    if (ask(*c, "{\"Type\": \"Check\", \"Code\": 5}") != "{\"Result\": \"5\"}") {
      ADD_FAILURE() << "the program no longer answers: " << readFile(dir / "out.txt");
      c = connect();
      ASSERT_TRUE(c);
    }
  }
}

// The summary of a recording: the EDF+ patient field "X F 01-JAN-1909 X"
// of the shared recording is a woman born in 1909, 81 at the recording of
// 1990; the same recording with an annotation signal ahead of its ECG
// signals is analysed alike.
TEST_F(OutsideInput, TheSummaryReadsTheRecordingAsItsFileMeansIt) {
  Q12_REQUIRE_SHARED_DATA();
  auto c = serve();
  ASSERT_TRUE(c);
  const std::string plain = readFile(testsupport::sharedFile(kRecording));
  std::vector<std::string> rates;
  for (const auto& [name, edf] : {std::pair{"plain", plain}, std::pair{"annotated", annotationFirst(plain)}}) {
    SCOPED_TRACE(name);
    const fs::path f = edfRequest(name, edf);
    const std::string reply = ask(*c, processRequest(f));
    ASSERT_TRUE(failureText(reply).empty()) << failureText(reply);
    const auto info = plat::parseJson(readFile(f / "Responce/ecginfo.json"));
    EXPECT_EQ(info["anamnesis"]["gender"], "0");
    EXPECT_EQ(info["anamnesis"]["age"], "81");
    rates.push_back(info["mainParameters"]["heartRate"]["value"].get<std::string>());
  }
  EXPECT_NE(rates[0], "0");
  EXPECT_EQ(rates[1], rates[0]);
}

// A recording longer than a study holds is summarised by its first whole
// seconds within 60,000 samples per lead: the shared 10-s recording laid end
// to end 13 times (130 s at 500 Hz) is answered as the same laid 12 times
// (120 s).
TEST_F(OutsideInput, ALongerRecordingIsSummarisedByItsFirstSeconds) {
  Q12_REQUIRE_SHARED_DATA();
  auto c = serve();
  ASSERT_TRUE(c);
  const std::string plain = readFile(testsupport::sharedFile(kRecording));
  const std::size_t header = 256 * 13;
  ASSERT_EQ(std::stoi(plain.substr(236, 8)), 10);
  const auto times = [&](int n) {
    std::string edf = plain.substr(0, header);
    testsupport::patchEdf(edf, 236, 8, std::to_string(10 * n));
    for (int i = 0; i < n; ++i) edf += plain.substr(header);
    return edf;
  };
  std::vector<std::string> answers;
  for (const int n : {12, 13}) {
    SCOPED_TRACE(n);
    const fs::path f = edfRequest("times-" + std::to_string(n), times(n));
    const std::string reply = ask(*c, processRequest(f));
    ASSERT_TRUE(failureText(reply).empty()) << failureText(reply);
    answers.push_back(readFile(f / "Responce/ecginfo.json"));
    EXPECT_EQ(readFile(f / "Responce/ecginfo.html"), readFile(root / "DATA/Requests/times-12/Responce/ecginfo.html"));
  }
  EXPECT_EQ(answers[1], answers[0]);
  EXPECT_NE(plat::parseJson(answers[0])["mainParameters"]["heartRate"]["value"], "0");
}

// A Base64 field that is not Base64 fails its request, naming the key and
// what is wrong; line breaks as peers write them (CR LF after every 76
// characters) are read. A conclusion refused so leaves the stored one as it
// was.
TEST_F(OutsideInput, Base64FieldsThatAreNotBase64AreRefusedNamingTheKey) {
  Q12_REQUIRE_SHARED_DATA();
  auto c = serve();
  ASSERT_TRUE(c);
  const std::string t = b64("t");
  const std::string outside = "is outside the Base64 alphabet";
  const struct {
    std::string request;  // "@" stands for the text
    const char* key;
    std::string text;
    std::string reason;
  } cases[] = {
      {"{\"Type\": \"GetPatientIDsList\", \"str\": \"@\"}", "str", "!!!!", "character 1 (\"!\") " + outside},
      {"{\"Type\": \"UpdatePatientFolder\", \"PatientFolder\": \"@\", \"UpdateFiles\": true, \"UpdateSubFolders\": "
       "false}",
       "PatientFolder", "L3Rt cA==", "character 5 (byte 0x20) " + outside},
      {"{\"Type\": \"CreatePatient\", \"str\": \"@\"}", "str", "Иван", "character 1 (byte 0xD0) " + outside},
      {"{\"Type\": \"ProcessMeasurementFolder\", \"MeasurementFolder\": \"@\"}", "MeasurementFolder", "L3RtcA-_",
       "character 7 (\"-\") " + outside},
      {"{\"Type\": \"SetMeasurementDiagnosys\", \"MeasurementID\": 1, \"Diagnosys\": \"@\", \"ExpertName\": \"" + t +
           "\", \"ExpertSignature\": \"" + t + "\"}",
       "Diagnosys", "dA==dA==", "character 3 (\"=\") is a fill character before the end of the text"},
      {"{\"Type\": \"SetMeasurementDiagnosys1\", \"MeasurementID\": 1, \"Diagnosys\": \"" + t +
           "\", \"ExpertName\": \"@\", \"ExpertSignature\": \"" + t + "\", \"ExpertID\": \"" + t + "\"}",
       "ExpertName", "dGVz*", "character 5 (\"*\") " + outside},
      {"{\"Type\": \"AddExpertStatistic\", \"str\": \"@\"}", "str", "dGVzd",
       "a single character is left after the last group of four, which holds no byte"},
      {"{\"Type\": \"GetMeasurementDatabaseStatistics\", \"Request\": \"@\"}", "Request",
       "dA===", "3 fill characters \"=\" end the text, where its last group takes 2"},
      {"{\"Type\": \"ProcessRequest\", \"Request\": \"@\"}", "Request",
       "dA\\t==", "character 3 (byte 0x09) " + outside},
      {"{\"Type\": \"ProcessMeasurementFragment\", \"MeasurementID\": 1, \"MeasurementFragment\": \"@\"}",
       "MeasurementFragment", "AAEC!", "character 5 (\"!\") " + outside},
      {"{\"Type\": \"GetObjectMeasurementsList3\", \"Params\": \"@\"}", "Params", "%3D%3D",
       "character 1 (\"%\") " + outside},
  };
  for (const auto& k : cases) {
    std::string request = k.request;
    request.replace(request.find('@'), 1, k.text);
    SCOPED_TRACE(request);
    const std::string reply = ask(*c, request);
    EXPECT_EQ(failureText(reply), "\"" + std::string(k.key) + "\" is not a Base64 text: " + k.reason) << reply;
  }

  // A stored study and its conclusion.
  const std::int64_t study = resultOf(ask(*c, registration(measurement("050324090703"))));
  ASSERT_GT(study, 0);
  const std::string id = std::to_string(study);
  const std::string get = "{\"Type\": \"GetMeasurementDiagnosys\", \"MeasurementID\": " + id + "}";
  const std::string before = ask(*c, get);
  ASSERT_TRUE(failureText(before).empty()) << failureText(before);
  const auto conclude = [&](const std::string& diagnosys) {
    return ask(*c, "{\"Type\": \"SetMeasurementDiagnosys1\", \"MeasurementID\": " + id + ", \"Diagnosys\": \"" +
                       diagnosys + "\", \"ExpertName\": \"" + b64("Петров П.П.") + "\", \"ExpertSignature\": \"" + t +
                       "\", \"ExpertID\": \"" + t + "\"}");
  };
  EXPECT_EQ(failureText(conclude("!!!!")), "\"Diagnosys\" is not a Base64 text: character 1 (\"!\") " + outside);
  EXPECT_EQ(ask(*c, get), before);
  // The same conclusion in lines of 76 characters is stored and read back.
  const std::string text = "Синусовый ритм. Нормальное положение электрической оси сердца. Без особенностей.";
  const std::string lines =
      plat::base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 76);
  ASSERT_NE(lines.find("\r\n"), std::string::npos);
  std::string escaped = lines;
  for (std::size_t at = 0; (at = escaped.find("\r\n", at)) != std::string::npos; at += 4)
    escaped.replace(at, 2, "\\r\\n");
  EXPECT_EQ(conclude(escaped), "");
  const std::string after = unb64(plat::parseJson(ask(*c, get))["Result"].get<std::string>());
  const std::size_t from = after.find("<DiagnoseUTF8Text>"), to = after.find("</DiagnoseUTF8Text>");
  ASSERT_NE(to, std::string::npos) << after;
  const std::string stored = unb64(after.substr(from + 18, to - from - 18));
  EXPECT_TRUE(stored.starts_with(text)) << stored;
}

// DATA.xml's TYPE is a decimal number of a kind of measurement: a hex form
// (once read as a long-term type 1) and a negative type (once answered as a
// success with nothing stored) are refused, naming TYPE; nothing is stored.
TEST_F(OutsideInput, ATypeThatIsNotADecimalKindOfMeasurementIsRefused) {
  Q12_REQUIRE_SHARED_DATA();
  auto c = serve();
  ASSERT_TRUE(c);
  const struct {
    const char* timeId;
    const char* type;
    const char* reason;
  } cases[] = {
      {"050324090701", "0x1", "TYPE: not a decimal number of 32 bits: 0x1"},
      {"050324090702", "$1", "TYPE: not a decimal number of 32 bits: $1"},
      {"050324090703", "-1", "TYPE -1 names no measurement type"},
      {"050324090704", "$FFFFFFFF", "TYPE: not a decimal number of 32 bits: $FFFFFFFF"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.type);
    const std::string reply = ask(*c, registration(measurement(k.timeId, {{"TYPE", k.type}})));
    EXPECT_EQ(resultOf(reply), 0) << reply;
    EXPECT_NE(failureText(reply).find(k.reason), std::string::npos) << failureText(reply);
    EXPECT_FALSE(storedInObjects(k.timeId));
  }
  EXPECT_EQ(ask(*c, "{\"Type\": \"GetMeasurementObject\", \"MID\": 1}"), "{\"Result\": \"0\"}");  // no study
  // The decimal type of an ECG at rest is registered.
  EXPECT_GT(resultOf(ask(*c, registration(measurement("050324090705", {{"TYPE", " 0 "}})))), 0);
}

// The numbers of a fragment folder's Data.xml and its folder number are
// decimal: hex forms and a portion number "x" are refused naming the
// element, before any folder of the recording is made. A portion that is
// appended is answered with a reply that declares utf-8, as every XML reply.
TEST_F(OutsideInput, FragmentFoldersTakeDecimalNumbersOnly) {
  Q12_REQUIRE_SHARED_DATA();
  auto c = serve();
  ASSERT_TRUE(c);
  // The patient, made by a study of the shared recording.
  const std::int64_t study = resultOf(ask(*c, registration(measurement("050324090703"))));
  ASSERT_GT(study, 0);
  const std::int64_t patient =
      resultOf(ask(*c, "{\"Type\": \"GetMeasurementObject\", \"MID\": " + std::to_string(study) + "}"));
  ASSERT_GT(patient, 0);
  const fs::path measurements = root / "DATA/Objects" / std::to_string(patient) / "Measurements";
  const auto portion = [&](const std::string& name, const std::string& elements) {
    const fs::path f = measurements / name;
    fs::create_directories(f);
    writeFile(f / "Data.xml",
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><ROOT>" + elements + "<OBJECT><ID>" + std::to_string(patient) +
                  "</ID><DATA><NAME>Иванов Иван Иванович</NAME><GENDER>М</GENDER></DATA></OBJECT></ROOT>");
    std::string bin;
    for (int k = 0; k < 10 * 504; ++k) bin.push_back(static_cast<char>(k % 251));
    writeFile(f / "Data.bin", bin);
    return f;
  };
  const auto send = [&](const fs::path& f) {
    return ask(*c, "{\"Type\": \"ProcessMeasurementFragmentFolder\", \"MeasurementFragmentFolder\": \"" +
                       b64(f.string()) + "\"}");
  };
  // Each case a recording of its own: 0603240708<case>, portion number 1
  // unless the case names another.
  const std::string good = "<TYPE>1</TYPE><FORMAT>8</FORMAT><PORTIONNUMBER>1</PORTIONNUMBER>";
  const struct {
    const char* number;
    std::string elements;
    const char* reason;
  } cases[] = {
      {"1", "<TYPE>0x1</TYPE><FORMAT>8</FORMAT><PORTIONNUMBER>1</PORTIONNUMBER>",
       "TYPE: not a decimal number of 32 bits: 0x1"},
      {"1", "<TYPE>1</TYPE><FORMAT>$8</FORMAT><PORTIONNUMBER>1</PORTIONNUMBER>",
       "FORMAT: not a decimal number of 32 bits: $8"},
      {"1", "<TYPE>1</TYPE><FORMAT>8</FORMAT><PORTIONNUMBER>x</PORTIONNUMBER>",
       "PORTIONNUMBER: not a decimal number of 32 bits: x"},
      {"1", "<TYPE>1</TYPE><FORMAT>8</FORMAT><PORTIONNUMBER>0x1</PORTIONNUMBER>",
       "PORTIONNUMBER: not a decimal number of 32 bits: 0x1"},
      {"1", good + "<STITCH>0x0</STITCH>", "STITCH: not a decimal number of 32 bits: 0x0"},
      {"0x1", good, "имя папки порции не вида <TimeID>.<номер>: "},
      {"$1", good, "имя папки порции не вида <TimeID>.<номер>: "},
  };
  int n = 10;
  for (const auto& k : cases) {
    const std::string timeId = "0603240708" + std::to_string(++n);
    SCOPED_TRACE(k.elements + " " + timeId + "." + k.number);
    const std::string reply = send(portion(timeId + "." + k.number, k.elements));
    EXPECT_EQ(resultOf(reply), 0) << reply;
    EXPECT_NE(failureText(reply).find(k.reason), std::string::npos) << failureText(reply);
    EXPECT_FALSE(fs::exists(measurements / timeId));
  }
  const std::string reply = send(portion("060324070809.1", good));
  ASSERT_GT(resultOf(reply), 0) << failureText(reply);
  const std::string answer = unb64(plat::parseJson(reply)["ProcessResult"].get<std::string>());
  EXPECT_TRUE(answer.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?>")) << answer;
  EXPECT_NE(answer.find("<NextPortionInterval>3</NextPortionInterval>"), std::string::npos) << answer;
}
