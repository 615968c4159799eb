// The JSON request protocol, its dispatcher and the request handler: reply
// templates, broken requests, every operation on an installation with a
// real database, the logs and in-flight files, and the confinement of the
// files and folders that requests name.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/Glob_bd.h"
#include "platform/FileIO.h"
#include "platform/Path.h"
#include "platform/db/Db.h"
#include "service/backend/Base.h"
#include "service/frontend/RequestDispatcher.h"
#include "service/frontend/unitServiceHandler.h"
#include "service/frontend/unitTCPServer.h"
#include "tests/frontend/ErrorLog.h"
#include "tests/frontend/Requests.h"

namespace {

using namespace frontendtest;
using q12::ProcessRequest;
namespace fs = std::filesystem;

TEST(Replies, AreAssembledFromTheFixedTemplates) {
  namespace R = q12::Reply;
  EXPECT_EQ(R::Text("Иван"), "{\"Result\": \"" + b64("Иван") + "\"}");
  EXPECT_EQ(R::Text(""), "{\"Result\": \"\"}");
  const std::vector<std::uint8_t> bytes = {0, 1, 0xFF};
  EXPECT_EQ(R::Bytes(bytes), "{\"Result\": \"AAH/\"}");
  EXPECT_EQ(R::Number(-42), "{\"Result\": \"-42\"}");
  EXPECT_EQ(R::FolderRegistration(17, true), "{\"Result\": \"17\", \"flExpertProcessed\": \"True\"}");
  EXPECT_EQ(R::FolderRegistration(0, false), "{\"Result\": \"0\", \"flExpertProcessed\": \"False\"}");
  EXPECT_EQ(R::PatientName("a", "b", "c"), "{\"Fam\": \"YQ==\", \"Name\": \"Yg==\", \"PName\": \"Yw==\"}");
  EXPECT_EQ(R::FragmentFolder(3, "ok"), "{\"Result\": \"3\", \"ProcessResult\": \"b2s=\"}");
  EXPECT_EQ(R::Failure("Ошибка"), "{\"Exception\" : {\"Code\": \"-1\", \"Text\": \"" + b64("Ошибка") + "\"}}");
}

// Requests that are broken in themselves: the failure reply, whose text says
// what is wrong, or the empty reply for a "Type" that is no operation.
TEST(Dispatcher, BrokenRequestsGetTheFailureReplyAndUnknownTypesTheEmptyOne) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::vector<std::pair<std::string, std::string>> failures = {
      {"not json", "not a JSON text"},
      {"{\"Type\": \"Check\"", "not a JSON text"},
      {"[1, 2]", "not a JSON object"},
      {"\"Check\"", "not a JSON object"},
      {"{}", "no \"Type\""},
      {"{\"Type\": 5}", "\"Type\" is not a text"},
      {"{\"Type\": \"Check\", \"x\": " + deep + "}", "nested deeper than 64"},
      {"{\"Type\": \"Check\xC3\x28\"}", "not UTF-8"},
      {"{\"Type\": \"Check\"}", "no \"Code\""},
      {"{\"Type\": \"Check\", \"Code\": \"7\"}", "\"Code\" is not a whole number"},
      {"{\"Type\": \"Check\", \"Code\": 1.5}", "\"Code\" is not a whole number"},
      {"{\"Type\": \"Check\", \"Code\": 2147483648}", "\"Code\" is not a whole number"},
      {"{\"Type\": \"Check\", \"Code\": -2147483649}", "\"Code\" is not a whole number"},
      {"{\"Type\": \"GetPatientIDsList\", \"str\": 12}", "\"str\" is not a Base64 text"},
      // Arrays and objects are no argument's kind, whatever they hold.
      {"{\"Type\": [\"Check\"]}", "\"Type\" is not a text"},
      {"{\"Type\": \"Check\", \"Code\": [7]}", "\"Code\" is not a whole number"},
      {"{\"Type\": \"GetPatientIDsList\", \"str\": {\"a\": \"" + b64("x") + "\"}}", "\"str\" is not a Base64 text"},
      {"{\"Type\": \"UpdatePatientFolder\", \"PatientFolder\": \"\", \"UpdateFiles\": [true], \"UpdateSubFolders\": "
       "true}",
       "\"UpdateFiles\" is not true or false"},
      {"{\"Type\": \"GetPatientIDsList\", \"str\": \"" + b64("\xFF\xFE") + "\"}", "\"str\" is not UTF-8 text"},
      {"{\"Type\": \"UpdatePatientFolder\", \"PatientFolder\": \"\", \"UpdateFiles\": 1, \"UpdateSubFolders\": true}",
       "\"UpdateFiles\" is not true or false"},
      {"{\"Type\": \"CheckCreateMeasurement\", \"ObjectID\": 1, \"MeasurementType\": 1, \"MeasurementTimeID\": \"x\", "
       "\"MeasurementFormat\": 1}",
       "\"MeasurementTimeID\" is not a number"},
  };
  for (const auto& [request, text] : failures) {
    const std::string reply = ProcessRequest(request);
    EXPECT_TRUE(reply.starts_with("{\"Exception\" : {\"Code\": \"-1\", \"Text\": \"")) << request.substr(0, 80);
    EXPECT_NE(failureText(reply).find(text), std::string::npos)
        << request.substr(0, 80) << " -> " << failureText(reply);
  }
  for (const std::string type : {"initialize", "Nope", "ProcessNewCGM", ""})
    EXPECT_EQ(ProcessRequest("{\"Type\": \"" + type + "\"}"), "") << type;
  EXPECT_EQ(ProcessRequest("{\"Type\": \"Check\", \"Code\": 7, \"Unused\": [1, {\"a\": null}]}"),
            "{\"Result\": \"7\"}");
  // Members no operation reads are passed over, however many.
  std::string many = "{\"Type\": \"Check\"";
  for (int i = 0; i < 100000; ++i) many += ", \"k" + std::to_string(i) + "\": [" + std::to_string(i) + "]";
  EXPECT_EQ(ProcessRequest(many + ", \"Code\": 8}"), "{\"Result\": \"8\"}");
}

// The failed request leaves its logs in the program folder, a folder of the
// test's own.
TEST(Dispatcher, OperationsNeedTheBackEndForm) {
  ASSERT_FALSE(q12::Base::FBase);
  testsupport::TempDir program;
  plat::setProgramFolder(program.path().string() + "/");
  const std::string reply = ProcessRequest("{\"Type\": \"GetMeasurementObject\", \"MID\": 1}");
  plat::setProgramFolder("");
  EXPECT_EQ(failureText(reply), "the back-end form has not been created");
  EXPECT_EQ(inFlightFiles(program.path(), "GetMeasurementObject").size(), 1u);
}

// Every operation of the protocol on a fresh installation after "Initialize".
class Requests : public backendtest::Installation {
protected:
  std::string data() const { return (root / "DATA").string(); }
  std::string run(const std::string& request) { return ProcessRequest(request); }
};

TEST_F(Requests, EveryOperationAnswersInItsReplyFormOrThroughItsBackEndOperation) {
  ASSERT_EQ(run("{\"Type\": \"Initialize\"}"), "");
  fs::create_directories(root / "DATA/in");
  testsupport::writeFile(root / "DATA/in/holter.zip", "PK");
  const std::string folder = b64(data() + "/in"), file = b64(data() + "/in/holter.zip"), t = b64("t");
  struct Case {
    std::string request;
    std::string reply;  // the exact reply (its start when it ends with "*"), or
    std::string fails;  // the start of the failure's text
  };
  const auto op = [](const std::string& type, const std::string& keys) {
    return "{\"Type\": \"" + type + "\"" + (keys.empty() ? "" : ", " + keys) + "}";
  };
  const std::string notFound = "Исследование № 1 не найдено";  // operations built: study 1 does not exist
  const std::vector<Case> cases = {
      {op("GetPatientIDsList", "\"str\": \"" + t + "\""),
       "{\"Result\": \"" + b64("Уточните критерий поиска и повторите запрос") + "\"}", ""},
      {op("UpdatePatientFolder",
          "\"PatientFolder\": \"" + folder + "\", \"UpdateFiles\": true, \"UpdateSubFolders\": false"),
       "", "Папка пациента лежит вне папки " + data() + "/Objects: "},
      {op("CreatePatient", "\"str\": \"" + t + "\""), "", "Start tag expected"},
      {op("ProcessMeasurementFolder", "\"MeasurementFolder\": \"" + folder + "\""), "", "Нет описания устройства"},
      {op("ConvertMeasurementUIDToTimeID", "\"UID\": \"" + b64("123") + "\""), "{\"Result\": \"\"}", ""},
      {op("SetMeasurementDiagnosys", "\"MeasurementID\": 1, \"Diagnosys\": \"" + t + "\", \"ExpertName\": \"" + t +
                                         "\", \"ExpertSignature\": \"" + t + "\""),
       "", notFound},
      {op("GetMeasurementDiagnosys", "\"MeasurementID\": 1"), "", notFound},
      {op("UploadNewCGMs", "\"MeasurementID\": \"" + folder + "\""), "", ""},
      {op("UploadNewCGMs1", "\"MeasurementsFolder\": \"" + folder + "\""), "{\"Result\": \"\"}", ""},
      {op("ProcessMeasurementSpecifically", "\"MeasurementID\": 1, \"ProcessType\": 2"), "", notFound},
      {op("UploadPacientsCGMs", "\"MeasurementsFolder\": \"" + folder + "\""), "", ""},
      {op("UploadPacientsCGMs1", "\"MeasurementsFolder\": \"" + folder + "\""), "{\"Result\": \"\"}", ""},
      {op("GetHolterMeasurementsList", "\"Count\": 5"), "{\"Result\": \"*", ""},
      {op("GetPatientInfo", "\"MeasurementID\": 1"), "{\"Fam\": \"*", ""},
      {op("GetMeasurementInfo", "\"MeasurementID\": 1, \"Version\": 0"), "", notFound},
      {op("AddExpertStatistic", "\"str\": \"" + b64("<R><ECGNUMBER>5</ECGNUMBER></R>") + "\""), "", ""},
      {op("GetHolterMeasurementsListByObjectName", "\"ObjectName\": \"" + t + "\""), "{\"Result\": \"*", ""},
      {op("SetMeasurementHolterDiagnosys", "\"MeasurementID\": 1, \"Diagnosys\": \"" + file + "\", \"ExpertName\": \"" +
                                               t + "\", \"ExpertSignature\": \"" + t + "\""),
       "", notFound},
      {op("GetObjectMeasurementsList", "\"ObjectID\": 1"), "{\"Result\": \"\"}", ""},
      {op("UpdateObjectMeasurementFolder", "\"PatientFolder\": \"" + folder + "\", \"TimeID\": \"" + t + "\""), "",
       "Папка пациента лежит вне папки "},
      {op("GetMeasurementObject", "\"MID\": 1"), "{\"Result\": \"0\"}", ""},
      {op("GetMeasurementDatabaseStatistics", "\"Request\": \"" + b64("<R><VERSION>1</VERSION></R>") + "\""),
       "{\"Result\": \"*", ""},
      {op("GetHolterMeasurementsListByObjectName1", "\"ObjectName\": \"\", \"UserDomains\": \"" + t + "\""),
       "{\"Result\": \"*", ""},
      {op("GetObjectMeasurementsList1", "\"ObjectID\": 1, \"UserDomains\": \"" + t + "\""), "{\"Result\": \"\"}", ""},
      {op("GetObjectMeasurementsList2", "\"ObjectID\": 1, \"MeasurementType\": 3, \"UserDomains\": \"" + t + "\""),
       "{\"Result\": \"*", ""},
      {op("ProcessMeasurementFragmentFolder", "\"MeasurementFragmentFolder\": \"" + folder + "\""), "",
       "Cannot open file \"" + data() + "/in/Data.xml\""},
      {op("Initialize", ""), "", ""},
      {op("Check", "\"Code\": 7"), "{\"Result\": \"7\"}", ""},
      {op("GetMeasurementsList", "\"InData\": \"" + t + "\", \"UserDomains\": \"" + t + "\""), "{\"Result\": \"*", ""},
      {op("SetMeasurementDiagnosys1", "\"MeasurementID\": 1, \"Diagnosys\": \"" + t + "\", \"ExpertName\": \"" + t +
                                          "\", \"ExpertSignature\": \"" + t + "\", \"ExpertID\": \"" + t + "\""),
       "", notFound},
      {op("ProcessRequest", "\"Request\": \"" + t + "\""), "", "Путь вне разрешённых папок: t"},
      {op("CheckCreateMeasurement",
          "\"ObjectID\": 5, \"MeasurementType\": 1, \"MeasurementTimeID\": 45000.5, \"MeasurementFormat\": 1"),
       "", "Пациент № 5 не найден"},  // no patient 5
      {op("ProcessMeasurementFragment", "\"MeasurementID\": 1, \"MeasurementFragment\": \"AAEC\""), "",
       "порция данных из 3 байт"},
      {op("GetObjectMeasurementsList3", "\"Params\": \"" + t + "\""), "", "Start tag expected"},
      {op("Finalize", ""), "", ""},
  };
  for (const Case& c : cases) {
    const std::string reply = run(c.request);
    if (c.reply.ends_with("*")) {
      EXPECT_TRUE(reply.starts_with(c.reply.substr(0, c.reply.size() - 1))) << c.request << " -> " << reply;
    } else if (c.fails.empty()) {
      EXPECT_EQ(reply, c.reply) << c.request << " -> " << failureText(reply);
    } else {
      EXPECT_TRUE(failureText(reply).starts_with(c.fails)) << c.request << " -> " << reply << " " << failureText(reply);
    }
  }
}

TEST_F(Requests, CheckAnswersMemoryAndCpuFigures) {
  for (const int code : {1, 2}) {
    const std::string reply = run("{\"Type\": \"Check\", \"Code\": " + std::to_string(code) + "}");
    ASSERT_TRUE(reply.starts_with("{\"Result\": \"")) << reply;
    const int n = std::stoi(reply.substr(12));
    EXPECT_GE(n, 0);
    if (code == 1) {
      EXPECT_GT(n, 0);  // the process holds more than one MiB
    }
  }
  EXPECT_EQ(operations().size(), 0u);  // "Check" writes no log
}

TEST_F(Requests, FailedRequestLeavesItsInFlightFileAndBothLogLines) {
  initialize();
  // The patient look-up fails: its request is not well-formed.
  const std::string reply = run("{\"Type\": \"CreatePatient\", \"str\": \"" + b64("<patient>") + "\"}");
  EXPECT_TRUE(failureText(reply).ends_with(" <patient>")) << failureText(reply);
  const auto left = inFlightFiles(program, "CreatePatient");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(plat::fromCp1251(testsupport::readFile(left[0])).ends_with(": , <patient>\r\n"));
  EXPECT_EQ(operationsEndingWith(": Start TServiceHandler.CreatePatient, "), 1u);
  EXPECT_EQ(operationsEndingWith(": End TServiceHandler.CreatePatient, "), 1u);
  EXPECT_TRUE(newestError().starts_with("(bad input: TServiceHandler.CreatePatient")) << newestError();

  // A request that completes removes its file.
  EXPECT_EQ(run("{\"Type\": \"GetMeasurementObject\", \"MID\": 3}"), "{\"Result\": \"0\"}");
  EXPECT_TRUE(inFlightFiles(program, "GetMeasurementObject").empty());
  EXPECT_EQ(operationsEndingWith(": End TServiceHandler.GetMeasurementObject, "), 1u);
}

// A failing patient look-up keeps its in-flight file and names its request in
// the failure reply and the error log, all without the patient's password.
TEST_F(Requests, AFailedPatientLookUpShowsItsRequestWithoutThePassword) {
  initialize();
  const std::string request =
      "<R><NAME>Орлов Павел</NAME><Password>тайна-7</Password><BIRTHDATE>03.03.1980</BIRTHDATE><IVR>x</IVR></R>";
  const std::string reply = run("{\"Type\": \"CreatePatient\", \"str\": \"" + b64(request) + "\"}");
  const std::string shown =
      "<R><NAME>Орлов Павел</NAME><Password></Password><BIRTHDATE>03.03.1980</BIRTHDATE><IVR>x</IVR></R>";
  EXPECT_TRUE(failureText(reply).ends_with(" " + shown)) << failureText(reply);
  const auto left = inFlightFiles(program, "CreatePatient");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(plat::fromCp1251(testsupport::readFile(left[0])).ends_with(": , " + shown + "\r\n"));
  EXPECT_NE(errorLog().find(shown), std::string::npos);
  for (const std::string& line : operations()) EXPECT_EQ(line.find("тайна"), std::string::npos) << line;
}

// A request whose step names carry its whole input (ProcessRequest's
// source holds the request) still leaves the failure's message on its line.
TEST_F(Requests, AFailureOfALargeRequestKeepsItsMessageInTheLog) {
  initialize();
  const std::string request = "<?xml version='1.0'?><ROOT><TYPE>" + std::string(9000, 'x');  // never closed
  const std::string reply = run("{\"Type\": \"ProcessRequest\", \"Request\": \"" + b64(request) + "\"}");
  const std::string text = failureText(reply);
  ASSERT_FALSE(text.empty()) << reply;
  const std::string line = newestError();
  EXPECT_TRUE(line.starts_with("(bad input: TServiceHandler.ProcessRequest <?xml")) << line.substr(0, 200);
  // The steps are cut, the message's start follows them.
  const std::size_t steps = line.find(" байт)");
  ASSERT_NE(steps, std::string::npos) << line.substr(0, 200);
  EXPECT_LT(steps, q12::kFailureStepsMaxText + 200);
  EXPECT_NE(line.find(") " + text.substr(0, 40)), std::string::npos) << text.substr(0, 200);
}

TEST_F(Requests, RegistrationFailureNamesTheFolderAndEachWrappingStep) {
  initialize();
  fs::create_directories(root / "DATA/m1");
  const std::string folder = (root / "DATA/m1").string();
  const std::string reply =
      run("{\"Type\": \"ProcessMeasurementFolder\", \"MeasurementFolder\": \"" + b64(folder) + "\"}");
  EXPECT_TRUE(failureText(reply).ends_with(" " + folder)) << failureText(reply);
  // The folder has no object description: the registration refuses it, in
  // one line that names each step from the request down.
  const std::string line = newestError();
  EXPECT_TRUE(line.starts_with("(bad input: TServiceHandler.ProcessMeasurementFolder " + folder + " 0 > ")) << line;
  EXPECT_NE(line.find(" > regqxw 0 MesID 0"), std::string::npos) << line;
  EXPECT_NE(line.find(") Нет описания устройства"), std::string::npos) << line;
  EXPECT_EQ(operationsEndingWith(": Start TServiceHandler.ProcessMeasurementFolder " + folder + ", "), 1u);
  EXPECT_EQ(operationsEndingWith(": End TServiceHandler.ProcessMeasurementFolder " + folder + " 0, "), 1u);
  EXPECT_EQ(inFlightFiles(program, "ProcessMeasurementFolder").size(), 1u);

  testsupport::writeFile(root / "DATA/Objects", "");  // no object folder can be made
  const std::string check =
      run("{\"Type\": \"CheckCreateMeasurement\", \"ObjectID\": 9, \"MeasurementType\": 1, "
          "\"MeasurementTimeID\": 1.5, \"MeasurementFormat\": 2}");
  EXPECT_TRUE(failureText(check).ends_with(" ObjectID = 9")) << failureText(check);
}

// Files and folders that requests name must lie inside the installation
// (or the roots of the AllowedRoots setting), whatever "..", letter case or
// links make of them.
TEST_F(Requests, NamedFilesAndFoldersAreConfinedToTheAllowedRoots) {
  initialize();
  fs::create_directories(root / "DATA/Objects");
  fs::create_symlink("/etc", root / "DATA/link");
  const std::string outside = "Путь вне разрешённых папок: ";
  const std::vector<std::pair<std::string, std::string>> folders = {
      {"/etc", outside + "/etc"},
      {data() + "/../../", outside},
      {data() + "/link", outside},
      {"DATA/Objects", outside},  // relative paths name no place of the server
      // letter case is the installation's; the registration runs
      {data() + "/objects", "Нет описания устройства"},
      {root.string() + "\\DATA\\Objects", "Нет описания устройства"},
  };
  for (const auto& [folder, text] : folders) {
    const std::string reply =
        run("{\"Type\": \"ProcessMeasurementFolder\", \"MeasurementFolder\": \"" + b64(folder) + "\"}");
    EXPECT_TRUE(failureText(reply).starts_with(text)) << folder << " -> " << failureText(reply);
  }
  // Request 18 reads the file it names: only a regular file inside the roots.
  testsupport::writeFile(root / "DATA/Objects/h.zip", "PK");
  const std::vector<std::pair<std::string, std::string>> files = {
      {"/etc/passwd", outside + "/etc/passwd"},
      {data() + "/link/passwd", outside},
      {data() + "/Objects/missing.zip", "not a file: "},
      {data() + "/Objects", "not a file: "},
      {data() + "/Objects/h.zip", "Исследование № 1 не найдено"},  // the back-end got the file
  };
  for (const auto& [file, text] : files) {
    const std::string reply =
        run("{\"Type\": \"SetMeasurementHolterDiagnosys\", \"MeasurementID\": 1, \"Diagnosys\": \"" + b64(file) +
            "\", \"ExpertName\": \"\", \"ExpertSignature\": \"\"}");
    EXPECT_TRUE(failureText(reply).starts_with(text)) << file << " -> " << failureText(reply);
  }
  EXPECT_EQ(operationsEndingWith(": ProcessRequest, RequestType=SetMeasurementHolterDiagnosys"), files.size());

  // A further root from the setting.
  testsupport::TempDir other;
  serverIni("[Default]\r\nQXWDatabase=DB\r\n[Instance]\r\nAllowedRoots=DATA; " + other.path().string() + "\r\n");
  // (The object folder two levels above lies outside the roots: no
  // description is read there, and the registration goes on to the folder's
  // name, which is no measurement time.)
  const std::vector<std::pair<std::string, std::string>> roots = {
      {other.path().string(), "'" + other.path().filename().string() + "' is not a measurement time"},
      {data(), "'DATA' is not a measurement time"},
      {(root / "CFG").string(), outside},
  };
  for (const auto& [folder, text] : roots) {
    const std::string reply =
        run("{\"Type\": \"ProcessMeasurementFolder\", \"MeasurementFolder\": \"" + b64(folder) + "\"}");
    EXPECT_TRUE(failureText(reply).starts_with(text)) << folder << " -> " << failureText(reply);
  }
}

// Which list the Holter requests ask for, told apart by what each lists of
// three Holter studies (ИВАНОВ in domains d1 and d2, ПЕТРОВ in d1): how many
// items and whether "Domains" comes before "Source"; the server-wide search
// lists none of them (they lack its references) and logs its request.
TEST_F(Requests, HolterListsAreChosenByTheObjectName) {
  initialize();
  plat::db::Database& db = base().MainDatabase();
  for (const auto& [fam, domains] : {std::pair{"ИВАНОВ", "d1"}, {"ИВАНОВ", "d2"}, {"ПЕТРОВ", "d1"}}) {
    const auto p = testsupport::scalar(db, "insert into pacient (fam, name) values (:f, 'А') returning id",
                                       {{"f", std::string(fam)}});
    testsupport::rows(db,
                      "insert into study (pacient_id, inputdatetime, holtertype, number, domains) values (:p, "
                      "'2024-01-01 10:00:00', 1, 1, :d)",
                      {{"p", p}, {"d", std::string(domains)}});
  }
  const auto signature = [](const std::string& xml) {
    std::size_t items = 0;
    for (std::size_t at = xml.find("<Item"); at != std::string::npos; at = xml.find("<Item", at + 1)) ++items;
    if (items == 0) return std::string("0");
    return std::to_string(items) + (xml.find("<Domains>") < xml.find("<Source") ? "D" : "S");
  };
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"GetHolterMeasurementsListByObjectName", "", "3S"},         // the latest 1000
      {"GetHolterMeasurementsListByObjectName", " \t ", "3S"},     // the latest 1000
      {"GetHolterMeasurementsListByObjectName", "ив", "2S"},       // by the upper-cased surname
      {"GetHolterMeasurementsListByObjectName1", "  ", "2D"},      // the latest 200 of the domains
      {"GetHolterMeasurementsListByObjectName1", " <?xml version=\"1.0\"?><r/> ", "0"},  // server-wide
      {"GetHolterMeasurementsListByObjectName1", "Ив", "1D"},      // by surname within the domains
  };
  for (const auto& [type, name, expected] : cases) {
    const std::string reply = run("{\"Type\": \"" + type + "\", \"ObjectName\": \"" + b64(name) +
                                  "\", \"UserDomains\": \"" + b64("d1") + "\"}");
    ASSERT_TRUE(reply.starts_with("{\"Result\": \"")) << reply;
    const std::string text = unb64(plat::parseJson(reply)["Result"].get<std::string>());
    EXPECT_EQ(signature(text), expected) << type << " '" << name << "' -> " << text;
  }
  EXPECT_EQ(operationsEndingWith("getFullServerList, request= <?xml version=\"1.0\"?><r/>"), 1u);
}

// A database failure's own text (Firebird's, with statements, procedure
// lines and file paths) never reaches the client: the reply tells what
// kind of failure it was in the system's words; Errors.log keeps the text.
TEST_F(Requests, DatabaseFailuresAreAnsweredInTheSystemsWords) {
  initialize();
  std::string surname;
  for (int i = 0; i < 40; ++i) surname += "Д";
  const std::string reply =
      run("{\"Type\": \"CreatePatient\", \"str\": \"" +
          b64("<R><NAME>" + surname + " Иван Петрович</NAME><BIRTHDATE>01.02.1960</BIRTHDATE><GENDER>М</GENDER></R>") +
          "\"}");
  const std::string text = failureText(reply);
  EXPECT_TRUE(text.starts_with("Слишком длинное значение: допускается не более 30 символов, передано 40 <R><NAME>"))
      << text;
  for (const char* firebird : {"Dynamic SQL", "truncation", "SQL error code", "expected length"})
    EXPECT_EQ(text.find(firebird), std::string::npos) << firebird;
  EXPECT_NE(errorLog().find("string right truncation"), std::string::npos);
  EXPECT_NE(errorLog().find("expected length 30, actual 40"), std::string::npos);
  finalize();

  // A database file that is none: the set-up fails without the file's path.
  testsupport::writeFile(root / "DB/Q12.fdb", std::string(70000, 'z'));
  const std::string setUp = failureText(run("{\"Type\": \"Initialize\"}"));
  EXPECT_TRUE(setUp.starts_with("Нет соединения с базой: Не удалось прочитать или записать файл базы данных")) << setUp;
  EXPECT_EQ(setUp.find(root.string()), std::string::npos) << setUp;
  EXPECT_NE(errorLog().find((root / "DB").string()), std::string::npos);  // the log names the file
}

// Database failures that reach the client through other wrappings of the
// steps get the system's words too: the Holter study row of
// CheckCreateMeasurement refused by the database (a check constraint of
// this test's own), and a database file the server has no right to open
// (a matter of the file, not of the user name or password).
TEST_F(Requests, DatabaseFailuresOfEveryStepAreAnsweredInTheSystemsWords) {
  initialize();
  const std::string patient =
      run("{\"Type\": \"CreatePatient\", \"str\": \"" +
          b64("<R><NAME>Петров Иван Петрович</NAME><BIRTHDATE>01.02.1960</BIRTHDATE><GENDER>М</GENDER></R>") + "\"}");
  const std::string id = unb64(plat::parseJson(patient)["Result"].get<std::string>());
  testsupport::rows(base().MainDatabase(), "alter table study add constraint test_refused check (holtertype <> 1)");
  const std::string study = failureText(run("{\"Type\": \"CheckCreateMeasurement\", \"ObjectID\": " + id +
                                            ", \"MeasurementType\": 1, \"MeasurementTimeID\": 45000.5, "
                                            "\"MeasurementFormat\": 1}"));
  EXPECT_TRUE(study.starts_with("База данных не приняла запись: она противоречит записанным данным")) << study;
  EXPECT_TRUE(study.ends_with(" ObjectID = " + id)) << study;
  for (const char* firebird : {"CHECK", "TEST_REFUSED", "STUDY", "violates"})
    EXPECT_EQ(study.find(firebird), std::string::npos) << firebird;
  EXPECT_NE(errorLog().find("TEST_REFUSED"), std::string::npos);
  finalize();

  const fs::path file = root / "DB/Q12.fdb";
  fs::permissions(file, fs::perms::none);
  const std::string setUp = failureText(run("{\"Type\": \"Initialize\"}"));
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(setUp.starts_with("Нет соединения с базой: Не удалось прочитать или записать файл базы данных")) << setUp;
  EXPECT_EQ(setUp.find(root.string()), std::string::npos) << setUp;
}

// The texts of database failures by kind, wherever they stand among the
// causes of the failure the client gets; other texts stay as they are.
TEST(FailureText, ReplacesTheTextOfEveryDatabaseFailureAmongItsCauses) {
  using plat::db::Failure;
  const std::string firebird =
      "I/O error during \"write\" operation for file \"/srv/q12/DB/Q12.fdb\"\n"
      "-Error while trying to write to file\n-No space left on device\n"
      "At procedure 'INSSTUDY' line: 64, col: 5";
  const std::vector<std::pair<Failure, std::string>> kinds = {
      {Failure::Storage, "Не удалось прочитать или записать файл базы данных; подробности в журнале ошибок сервера"},
      {Failure::Connection, "Нет связи с сервером базы данных; подробности в журнале ошибок сервера"},
      {Failure::Busy, "Данные заняты другим запросом, повторите запрос позже"},
      {Failure::Login,
       "Сервер базы данных не принял имя пользователя или пароль; подробности в журнале ошибок сервера"},
      {Failure::Constraint,
       "База данных не приняла запись: она противоречит записанным данным; подробности в журнале ошибок сервера"},
      {Failure::Other, "Ошибка базы данных; подробности в журнале ошибок сервера"},
      {Failure::TooLong, "Слишком длинное значение для базы данных"},
  };
  for (const auto& [kind, own] : kinds) {
    const plat::db::Error db(firebird, "/srv/q12/DB/Q12.fdb", 335544344, kind);
    EXPECT_EQ(q12::FailureText(db), own);
    // Wrapped twice (a step, then the request with its folder), as the
    // handler's frames wrap failures.
    try {
      try {
        try {
          throw db;
        } catch (const std::exception& e) {
          throw q12::TMyException("TPacientInfo.SaveInfo INSSTUDY", e.what());
        }
      } catch (const std::exception& e) {
        throw q12::TMyException("TServiceHandler.ProcessMeasurementFolder", std::string(e.what()) + " /data/m1");
      }
    } catch (const std::exception& e) {
      EXPECT_EQ(q12::FailureText(e), own + " /data/m1");
    }
  }
  plat::db::Error tooLong("Dynamic SQL Error\n-string right truncation\n-expected length 30, actual 41", "db", 1,
                          Failure::TooLong);
  tooLong.setLengths(30, 41);
  EXPECT_EQ(q12::FailureText(tooLong), "Слишком длинное значение: допускается не более 30 символов, передано 41");
  // Failures of other kinds and a TMyException of no cause keep their text.
  EXPECT_EQ(q12::FailureText(std::runtime_error("Путь вне разрешённых папок: /etc")),
            "Путь вне разрешённых папок: /etc");
  EXPECT_EQ(q12::FailureText(q12::TMyException("src", "Исследование № 1 не найдено")), "Исследование № 1 не найдено");
}

// A request's whole input never goes into a log: the lines keep its start.
TEST_F(Requests, ALargeInputLeavesBoundedLogs) {
  initialize();
  const std::string huge = "<R><NAME>" + std::string(3u << 20, 'a');  // not well-formed
  // The list request logs its input.
  EXPECT_TRUE(run("{\"Type\": \"GetPatientIDsList\", \"str\": \"" + b64(huge) + "\"}").starts_with("{\"Result\""));
  EXPECT_LT(fs::file_size(program / "Operations.log"), 100000u);
  // A failed look-up leaves its in-flight file.
  EXPECT_FALSE(failureText(run("{\"Type\": \"CreatePatient\", \"str\": \"" + b64(huge) + "\"}")).empty());
  const auto left = inFlightFiles(program, "CreatePatient");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_LT(fs::file_size(left[0]), 70000u);
  for (const std::string& line : q12::MyExceptionLog().Lines()) EXPECT_LT(line.size(), 10000u);
}

TEST(SlowCallMessage, FromThirtySecondsOnInEitherForm) {
  using q12::ElapsedForm;
  const std::vector<std::tuple<double, ElapsedForm, std::string>> cases = {
      {29.99, ElapsedForm::Seconds, ""},
      {30.0, ElapsedForm::Seconds, "30 сек."},
      {30.5, ElapsedForm::Seconds, "30 сек."},
      {31.5, ElapsedForm::Seconds, "32 сек."},
      {29.0, ElapsedForm::DateTime, ""},
      {30.0, ElapsedForm::DateTime, "30.12.1899 00:00:30"},
      {3725.0, ElapsedForm::DateTime, "30.12.1899 01:02:05"},
  };
  for (const auto& [seconds, form, text] : cases)
    EXPECT_EQ(q12::SlowCallMessage(seconds, form).value_or(""), text) << seconds;
}

// Base64 texts of 8,388,608 characters or more are decoded from file to file
// through the program folder's Temp; the bytes are the same either way.
TEST(Base64Fields, LargeTextsGoThroughTempAndGiveTheSameBytes) {
  testsupport::TempDir dir;
  plat::setProgramFolder(dir.path().string() + "/");
  std::vector<std::uint8_t> bytes(q12::kBase64FileThreshold / 4 * 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 11));
  const std::string large = plat::base64Encode(bytes);
  ASSERT_EQ(large.size(), q12::kBase64FileThreshold);
  EXPECT_THROW(q12::TNetEncoding_Base64_DecodeStringToBytes(large), std::exception);  // no Temp folder
  fs::create_directories(dir / "Temp");
  EXPECT_EQ(q12::TNetEncoding_Base64_DecodeStringToBytes(large), bytes);
  EXPECT_TRUE(fs::is_empty(dir / "Temp"));
  const std::string smaller = large.substr(0, large.size() - 4) + "QQ=";  // 8,388,607 characters, in memory
  std::vector<std::uint8_t> expected(bytes.begin(), bytes.end() - 3);
  expected.push_back('A');
  EXPECT_EQ(q12::TNetEncoding_Base64_DecodeStringToBytes(smaller), expected);
  plat::setProgramFolder("");
}

} // namespace

namespace {

// Each family of failures of the requests: the client gets the failure reply
// ("Code" "-1") with the message, and Errors.log one line that tags the
// failure with its kind and names the request first.
TEST_F(Requests, EachFailureFamilyIsAnsweredAndLoggedOnceWithItsKind) {
  initialize();
  const std::string patient =
      run("{\"Type\": \"CreatePatient\", \"str\": \"" +
          b64("<R><NAME>Петров Иван Петрович</NAME><BIRTHDATE>01.02.1960</BIRTHDATE><GENDER>М</GENDER></R>") + "\"}");
  const std::string id = unb64(plat::parseJson(patient)["Result"].get<std::string>());
  const struct {
    const char* family;
    std::function<void()> prepare;
    std::string request;
    std::string text;  // the start of the client's text
  } cases[] = {
      {"bad input", [] {},
       "{\"Type\": \"UpdatePatientFolder\", \"PatientFolder\": \"" + b64("/etc") +
           "\", \"UpdateFiles\": true, \"UpdateSubFolders\": true}",
       "Путь вне разрешённых папок: /etc"},
      {"not found", [] {}, "{\"Type\": \"GetMeasurementDiagnosys\", \"MeasurementID\": 999}",
       "Исследование № 999 не найдено"},
      {"database", [] {},
       "{\"Type\": \"CreatePatient\", \"str\": \"" +
           b64("<R><NAME>" + std::string(80, 'D') + " Иван</NAME><BIRTHDATE>01.02.1960</BIRTHDATE></R>") + "\"}",
       "Слишком длинное значение: допускается не более 30 символов"},
      {"storage", [&] { testsupport::writeFile(root / "DATA/Objects", ""); },
       "{\"Type\": \"CheckCreateMeasurement\", \"ObjectID\": " + id +
           ", \"MeasurementType\": 1, \"MeasurementTimeID\": 45000.5, \"MeasurementFormat\": 1}",
       "Каталог "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    c.prepare();
    const std::size_t before = errorLines();
    const std::string reply = run(c.request);
    const auto j = plat::parseJson(reply);
    ASSERT_TRUE(j.contains("Exception")) << reply;
    EXPECT_EQ(j["Exception"]["Code"].get<std::string>(), "-1");
    EXPECT_TRUE(failureText(reply).starts_with(c.text)) << failureText(reply);
    EXPECT_EQ(errorLines(), before + 1);
    const std::string type = plat::parseJson(c.request)["Type"].get<std::string>();
    EXPECT_TRUE(newestError().starts_with("(" + std::string(c.family) + ": TServiceHandler." + type)) << newestError();
  }
}

} // namespace
