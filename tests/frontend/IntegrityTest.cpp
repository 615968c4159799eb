// Files, links and the integrity of the database, with real server programs
// on 127.0.0.1 and their database on a private Firebird server (which the
// tests read beside them): links in measurement folders and in the data
// tree are neither followed nor copied, the object description is read only
// inside the allowed roots, two instances find or create one patient and one
// study, a library installed beside a running server leaves it whole, a
// full data tree fails the registration and a retry completes it, a study is
// stored whole (or refused until its analysis is stored), and names that
// Windows-1251 cannot hold are refused.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <barrier>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Cp1251.h"
#include "platform/Json.h"
#include "platform/db/Db.h"
#include "tests/frontend/Program.h"
#include "tests/frontend/Requests.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/MeasurementFolderBuilder.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using frontendtest::b64;
using frontendtest::failureText;
using frontendtest::unb64;
using plat::db::Value;
using testsupport::readFile;
using testsupport::writeFile;

constexpr const char* kRecording = "edf/ptb_s0010_500hz_10s.edf";

class Integrity : public frontendtest::Program {
protected:
  testsupport::FirebirdServer fb;
  fs::path device = root / "DATA/Devices/DEV1";
  pid_t firstPid = -1;  // the first of two instances, while the second one's is in pid

  void SetUp() override {
    Program::SetUp();
    if (IsSkipped()) return;
    settings("");
    fs::copy_file(engineLibrary(), program / "libEcgEngine.so");
    writeFile(device / "Data.xml",
              plat::toCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?><DATA><NAME>Кардиограф "
                             "1</NAME><ZONE>Район 1</ZONE></DATA>"));
    // The programs this test starts connect with the server's administrator.
    ::setenv("Q12_DB_PASSWORD", fb.password().c_str(), 1);
  }
  void TearDown() override {
    if (firstPid > 0) {  // a first instance beside the one in pid
      Program::TearDown();
      pid = std::exchange(firstPid, -1);
    }
    Program::TearDown();
    ::unsetenv("Q12_DB_PASSWORD");
  }

  // QXWServer.ini naming the database on the Firebird server, and more lines.
  void settings(const std::string& more) {
    writeFile(root / "CFG/QXWServer.ini",
              "[Default]\r\nQXWDatabase=" + fb.location((root / "DB").string()) + "\r\n" + more);
  }
  static fs::path engineLibrary() { return testsupport::binaryDir() / "lib/libEcgEngine.so"; }

  // The program started (and set up), its client; another instance's program
  // folder and its port.
  std::unique_ptr<frontendtest::Client> serve(const fs::path& folder = {}, int on = 0) {
    if (folder.empty()) start();
    else spawn(folder);
    auto c = connect(on);
    if (c) {
      EXPECT_EQ(c->request("{\"Type\": \"Initialize\"}"), "") << readFile(dir / "out.txt");
    }
    return c;
  }

  // A measurement folder <owner>/Measurements/<TimeID> of the person with the
  // real recording as Data.edf; more root elements of DATA.xml.
  fs::path measurement(const fs::path& owner, const std::string& timeId, const std::string& name,
                       const std::string& objectId, const std::vector<std::pair<std::string, std::string>>& more = {}) {
    const fs::path m = owner / "Measurements" / timeId;
    fs::create_directories(m);
    testsupport::DataXmlWriter x;
    x.root("STROK", "12");
    for (const auto& [n, v] : more) x.root(n, v);
    x.objectId(objectId).patient("NAME", name).patient("BIRTHDATE", "17.06.1950").patient("GENDER", "М");
    x.write(m / "DATA.xml");
    fs::copy_file(testsupport::sharedFile(kRecording), m / "Data.edf");
    return m;
  }
  std::string registerFolder(frontendtest::Client& c, const fs::path& folder) {
    return c.request("{\"Type\": \"ProcessMeasurementFolder\", \"MeasurementFolder\": \"" + b64(folder.string()) +
                     "\"}");
  }
  // The measurement id of a registration's answer; 0 for a failure.
  static std::int64_t measurementId(const std::string& reply) {
    const auto j = plat::parseJson(reply);
    return j.contains("Result") ? std::stoll(j["Result"].get<std::string>()) : 0;
  }

  plat::db::Database database() {
    return plat::db::Database::attach(fb.location((root / "DB/Q12.fdb").string()), fb.admin());
  }
  std::vector<plat::db::Row> rows(const std::string& sql, const testsupport::Params& params = {}) {
    plat::db::Database db = database();
    return testsupport::rows(db, sql, params);
  }
  std::int64_t count(const std::string& sql, const testsupport::Params& params = {}) {
    return rows(sql, params).at(0).asInt(0);
  }
  std::string operations() { return plat::fromCp1251(readFile(program / "Operations.log")); }
  // The id of the patient "CreatePatient" answers for the name (born 17.06.1950, male).
  static std::string patientOf(frontendtest::Client& c, const std::string& name) {
    const std::string xml = "<?xml version=\"1.0\"?><ROOT><NAME>" + name +
                            "</NAME><BIRTHDATE>17.06.1950</BIRTHDATE><GENDER>1</GENDER></ROOT>";
    const std::string reply = c.request("{\"Type\": \"CreatePatient\", \"str\": \"" + b64(xml) + "\"}");
    const auto j = plat::parseJson(reply);
    return j.contains("Result") ? unb64(j["Result"].get<std::string>()) : failureText(reply);
  }
};

// A measurement folder's links (to a secret, to a device, a pipe) are not
// copied into the data tree, and so never come back in a package; a link
// planted in the data tree is replaced, never written through, and a
// patient folder or an answer folder that is a link leading out of the tree
// is refused before anything is written there.
TEST_F(Integrity, LinksInAMeasurementFolderOrTheDataTreeAreNeitherFollowedNorCopied) {
  Q12_REQUIRE_SHARED_DATA();
  const fs::path outside = dir / "outside";
  fs::create_directories(outside / "answers");
  fs::create_directories(outside / "patient");
  writeFile(outside / "secret.txt", "secret");
  writeFile(outside / "victim.xml", "victim");

  auto c = serve();
  ASSERT_TRUE(c);
  const std::string patient = patientOf(*c, "Иванов Иван Иванович");
  const fs::path objects = root / "DATA/Objects" / patient;
  // An ECG at rest with a link to a secret and a pipe beside its files.
  const fs::path leaking = measurement(device, "050324090703", "Иванов Иван Иванович", patient);
  fs::create_symlink(outside / "secret.txt", leaking / "leak.json");
  ASSERT_EQ(::mkfifo((leaking / "pipe.json").c_str(), 0644), 0);
  // One whose copy in the data tree holds a link to a file outside.
  const fs::path planted = measurement(device, "060324090703", "Иванов Иван Иванович", patient);
  const fs::path plantedCopy = objects / "Measurements/060324090703";
  fs::create_directories(plantedCopy);
  fs::create_symlink(outside / "victim.xml", plantedCopy / "Result.xml");
  // A long-term one whose Data.bin is an endless device.
  const fs::path longTerm = device / "Measurements/020324080000";
  fs::create_directories(longTerm);
  testsupport::DataXmlWriter()
      .root("TYPE", "1")
      .objectId(patient)
      .patient("NAME", "Иванов Иван Иванович")
      .write(longTerm / "DATA.xml");
  writeFile(longTerm / "block1.dat", "0123456789");
  fs::create_symlink("/dev/zero", longTerm / "Data.bin");
  // A patient whose folder in the data tree is a link out of it.
  const std::string other = patientOf(*c, "Петров Пётр Петрович");
  fs::create_symlink(outside / "patient", root / "DATA/Objects" / other);
  const fs::path escaping = measurement(device, "070324090703", "Петров Пётр Петрович", other);

  const std::int64_t id = measurementId(registerFolder(*c, leaking));
  ASSERT_GT(id, 0);
  const fs::path copy = objects / "Measurements/050324090703";
  EXPECT_TRUE(fs::is_regular_file(copy / "Data.edf"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(copy / "leak.json")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(copy / "pipe.json")));
  EXPECT_NE(operations().find((leaking / "leak.json").string() + " is a link: not copied"), std::string::npos);
  EXPECT_NE(operations().find((leaking / "pipe.json").string() + " is no file: not copied"), std::string::npos);

  // The package of the study holds no secret (a link planted in the copy
  // afterwards is not packed either).
  fs::create_symlink(outside / "secret.txt", copy / "planted.json");
  const std::string reply =
      c->request("{\"Type\": \"ProcessMeasurementSpecifically\", \"MeasurementID\": " + std::to_string(id) +
                 ", \"ProcessType\": 0}");
  const auto j = plat::parseJson(reply);
  ASSERT_TRUE(j.contains("Result")) << failureText(reply);
  writeFile(dir / "package.zip", unb64(j["Result"].get<std::string>()));
  std::string listing;
  ASSERT_EQ(testsupport::runCommand("python3 -c \"import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
                                    "[print(n, z.read(n).find(b'secret') >= 0) for n in z.namelist()]\" '" +
                                        (dir / "package.zip").string() + "'",
                                    &listing),
            0)
      << listing;
  EXPECT_NE(listing.find("Measurements/050324090703/result.xml"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("True"), std::string::npos) << listing;
  EXPECT_EQ(listing.find(".json"), std::string::npos) << listing;

  EXPECT_GT(measurementId(registerFolder(*c, planted)), 0);
  EXPECT_EQ(readFile(outside / "victim.xml"), "victim");
  EXPECT_FALSE(fs::is_symlink(plantedCopy / "Result.xml"));
  EXPECT_TRUE(fs::is_regular_file(plantedCopy / "Data.edf"));

  EXPECT_GT(measurementId(registerFolder(*c, longTerm)), 0);
  const fs::path longCopy = objects / "Measurements/020324080000";
  EXPECT_EQ(readFile(longCopy / "block1.dat"), "0123456789");
  EXPECT_FALSE(fs::exists(fs::symlink_status(longCopy / "Data.bin")));

  const std::string refused = failureText(registerFolder(*c, escaping));
  EXPECT_NE(refused.find("lies outside"), std::string::npos) << refused;
  EXPECT_TRUE(fs::is_empty(outside / "patient"));

  // The answers of a request folder stay inside it.
  const fs::path request = root / "DATA/Requests/r1";
  fs::create_directories(request);
  writeFile(request / "Request.xml", "<?xml version=\"1.0\"?><ROOT><TYPE>REQUEST.PROCESS.ECG.EDF</TYPE></ROOT>");
  fs::copy_file(testsupport::sharedFile(kRecording), request / "ecg.edf");
  fs::create_symlink(outside / "answers", request / "Responce");
  const std::string answer =
      failureText(c->request("{\"Type\": \"ProcessRequest\", \"Request\": \"" + b64(request.string()) + "\"}"));
  EXPECT_NE(answer.find("lies outside"), std::string::npos) << answer;
  EXPECT_TRUE(fs::is_empty(outside / "answers"));
  EXPECT_EQ(c->request("{\"Type\": \"Check\", \"Code\": 5}"), "{\"Result\": \"5\"}");
}

// The object folder two levels above a measurement folder at the top of an
// allowed root lies outside it: its Data.xml is not read, and the study
// names no source; inside the root it is read.
TEST_F(Integrity, TheObjectDescriptionIsReadOnlyInsideTheAllowedRoots) {
  Q12_REQUIRE_SHARED_DATA();
  settings("[Instance]\r\nAllowedRoots=DATA/Incoming\r\n");
  writeFile(root / "DATA/Data.xml",
            plat::toCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?><DATA><NAME>Чужой прибор</NAME>"
                           "<ZONE>Чужая зона</ZONE></DATA>"));
  const fs::path top = measurement(root / "DATA/Incoming/x", "050324090703", "Иванов Иван Иванович", "");
  fs::rename(top, root / "DATA/Incoming/050324090703");
  const fs::path inside = root / "DATA/Incoming/DEV2";
  writeFile(inside / "Data.xml",
            plat::toCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?><DATA><NAME>Кардиограф 2</NAME>"
                           "<ZONE>Район 2</ZONE></DATA>"));
  const fs::path deeper = measurement(inside, "060324090703", "Иванов Иван Иванович", "");
  auto c = serve();
  ASSERT_TRUE(c);
  const std::int64_t outer = measurementId(registerFolder(*c, root / "DATA/Incoming/050324090703"));
  const std::int64_t inner = measurementId(registerFolder(*c, deeper));
  ASSERT_GT(outer, 0);
  ASSERT_GT(inner, 0);
  const auto source = [&](std::int64_t id) {
    return rows("select coalesce(source, ''), coalesce(domains, '') from study where id = :id", {{"id", Value(id)}})
        .at(0);
  };
  EXPECT_EQ(source(outer).asText(0), "");
  EXPECT_EQ(source(outer).asText(1), "");
  EXPECT_EQ(source(inner).asText(0), "Кардиограф 2");
  EXPECT_EQ(source(inner).asText(1), "Район 2");
  EXPECT_NE(operations().find((root / "DATA/Data.xml").string() + " lies outside the allowed folders: not read"),
            std::string::npos);
}

// Two instances on one database asked at the same moment for the same new
// person, or given the same measurement, find or create one patient and one
// study: the second waits for the first one's find-or-create and finds what
// it made.
TEST_F(Integrity, TwoInstancesFindOrCreateOnePatientAndOneStudy) {
  Q12_REQUIRE_SHARED_DATA();
  const int second = instance + 1;
  const fs::path other = addInstance(second);
  fs::copy_file(engineLibrary(), other / "libEcgEngine.so");
  auto first = serve();
  firstPid = pid;
  auto next = serve(other, 30000 + second);
  ASSERT_TRUE(first && next);
  frontendtest::Client* clients[] = {first.get(), next.get()};
  // Both requests of a round leave at once.
  const auto together = [&](const std::function<std::string(frontendtest::Client&, int)>& request) {
    std::barrier start(2);
    std::string replies[2];
    std::vector<std::thread> threads;
    for (int k = 0; k < 2; ++k)
      threads.emplace_back([&, k] {
        start.arrive_and_wait();
        replies[k] = request(*clients[k], k);
      });
    for (std::thread& t : threads) t.join();
    return std::vector<std::string>{replies[0], replies[1]};
  };
  constexpr int kPatients = 12, kMeasurements = 4;
  for (int i = 0; i < kPatients; ++i) {
    const std::string fam = "Пациентов" + std::string(1, static_cast<char>('A' + i));
    const std::string xml = "<?xml version=\"1.0\"?><ROOT><NAME>" + fam +
                            " Пётр Петрович</NAME><BIRTHDATE>01.02.1960</BIRTHDATE><GENDER>1</GENDER></ROOT>";
    const auto replies = together([&](frontendtest::Client& c, int) {
      const std::string reply = c.request("{\"Type\": \"CreatePatient\", \"str\": \"" + b64(xml) + "\"}");
      const auto j = plat::parseJson(reply);
      return j.contains("Result") ? unb64(j["Result"].get<std::string>()) : failureText(reply);
    });
    EXPECT_EQ(replies[0], replies[1]) << fam;
    EXPECT_EQ(count("select count(*) from pacient where fam = :f", {{"f", Value(plat::upperRu(fam))}}), 1) << fam;
  }
  const fs::path devices[] = {root / "DATA/Devices/DEV1", root / "DATA/Devices/DEV2"};
  fs::create_directories(devices[1]);
  fs::copy_file(devices[0] / "Data.xml", devices[1] / "Data.xml");
  for (int i = 0; i < kMeasurements; ++i) {
    const std::string timeId = "0" + std::to_string(1 + i) + "0324090703";
    const std::string fam = "Измеренов" + std::string(1, static_cast<char>('A' + i));
    // The same measurement as two device folders, one for each instance.
    for (const fs::path& d : devices) measurement(d, timeId, fam + " Иван Иванович", "");
    const auto replies = together(
        [&](frontendtest::Client& c, int k) { return registerFolder(c, devices[k] / "Measurements" / timeId); });
    EXPECT_EQ(measurementId(replies[0]), measurementId(replies[1])) << replies[0] << " " << replies[1];
    EXPECT_GT(measurementId(replies[0]), 0) << failureText(replies[0]);
    const testsupport::Params who{{"f", Value(plat::upperRu(fam))}};
    EXPECT_EQ(count("select count(*) from pacient where fam = :f", who), 1) << fam;
    EXPECT_EQ(count("select count(*) from study s join pacient p on p.id = s.pacient_id where p.fam = :f", who), 1);
    EXPECT_EQ(count("select count(*) from ecg e join study s on s.id = e.study_id join pacient p on p.id = "
                    "s.pacient_id where p.fam = :f",
                    who),
              1);
  }
  first.reset();
  next.reset();
  EXPECT_EQ(stop(), 0);
  pid = std::exchange(firstPid, -1);
  EXPECT_EQ(stop(), 0);
}

// A new engine library installed beside a running server (here one cut
// short to its first 200 KB, as an update interrupted half-way leaves it) is
// a new file: the server keeps the pages of the library it loaded and goes
// on registering. Started again, the server finds the library damaged before
// it maps it: the registration fails as with a missing library (the study
// stored refused) and the server goes on serving; with a whole library
// installed again the next registration completes the study.
TEST_F(Integrity, ALibraryInstalledBesideARunningServerLeavesItWhole) {
  Q12_REQUIRE_SHARED_DATA();
  auto c = serve();
  ASSERT_TRUE(c);
  ASSERT_GT(measurementId(registerFolder(*c, measurement(device, "050324090703", "Иванов Иван Иванович", "2"))), 0);
  const auto install = [&](const std::string& bytes) {
    writeFile(dir / "libEcgEngine.so", bytes);
    std::string out;
    ASSERT_EQ(testsupport::runCommand((testsupport::sourceDir() / "scripts/install-file").string() + " '" +
                                          (dir / "libEcgEngine.so").string() + "' '" +
                                          (program / "libEcgEngine.so").string() + "' 2>&1",
                                      &out),
              0)
        << out;
  };
  install(readFile(engineLibrary()).substr(0, 200 * 1024));
  EXPECT_EQ(fs::file_size(program / "libEcgEngine.so"), 200u * 1024);
  const std::string reply = registerFolder(*c, measurement(device, "060324090703", "Иванов Иван Иванович", "2"));
  EXPECT_GT(measurementId(reply), 0) << failureText(reply);
  EXPECT_EQ(c->request("{\"Type\": \"Check\", \"Code\": 5}"), "{\"Result\": \"5\"}");
  c.reset();
  EXPECT_EQ(stop(), 0) << readFile(dir / "out.txt");

  c = serve();
  ASSERT_TRUE(c);
  const fs::path third = measurement(device, "070324090703", "Иванов Иван Иванович", "2");
  const std::string refused = failureText(registerFolder(*c, third));
  EXPECT_NE(refused.find("libEcgEngine.so cannot be loaded: it is damaged"), std::string::npos) << refused;
  EXPECT_NE(refused.find("сохранено без анализа (отказ)"), std::string::npos) << refused;
  EXPECT_EQ(c->request("{\"Type\": \"Check\", \"Code\": 5}"), "{\"Result\": \"5\"}");
  EXPECT_EQ(count("select count(*) from study where comment = 'отказ'"), 1);
  install(readFile(engineLibrary()));
  EXPECT_GT(measurementId(registerFolder(*c, third)), 0);
  EXPECT_EQ(count("select count(*) from study where comment = 'отказ'"), 0);
  c.reset();
  EXPECT_EQ(stop(), 0) << readFile(dir / "out.txt");
}

// A data tree that cannot take the copy (here: past the largest file the
// server may write, as on a full disk) fails the registration with an error
// that names the file and says the study is stored; registered again once
// there is room, the copy gets what it lacked.
TEST_F(Integrity, AFullDataTreeFailsTheRegistrationAndARetryCompletesTheCopy) {
  Q12_REQUIRE_SHARED_DATA();
  // The registration makes the patient, the first one of the database.
  const fs::path m = measurement(device, "050324090703", "Иванов Иван Иванович", "");
  const fs::path copy = root / "DATA/Objects/1/Measurements/050324090703";
  {
    // Data.edf (123 KB) is larger than the limit; the logs and answers are not.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);  // ignored in the program too
    struct rlimit small = saved;
    small.rlim_cur = 100 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    start();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, handler);
    auto c = connect();
    ASSERT_TRUE(c);
    ASSERT_EQ(c->request("{\"Type\": \"Initialize\"}"), "");
    const std::string text = failureText(registerFolder(*c, m));
    EXPECT_NE(text.find("Write error on file \"" + (copy / "Data.edf").string() + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("File too large"), std::string::npos) << text;
    const std::int64_t study = count("select max(id) from study");
    EXPECT_NE(text.find("Исследование " + std::to_string(study) + " сохранено; повторная регистрация"),
              std::string::npos)
        << text;
    EXPECT_NE(plat::fromCp1251(readFile(program / "Errors.log")).find("Data.edf"), std::string::npos);
    EXPECT_FALSE(fs::exists(copy / "Data.edf"));
    c.reset();
    EXPECT_EQ(stop(), 0);
  }
  auto c = serve();
  ASSERT_TRUE(c);
  const std::string reply = registerFolder(*c, m);
  EXPECT_GT(measurementId(reply), 0) << failureText(reply);
  EXPECT_EQ(readFile(copy / "Data.edf"), readFile(m / "Data.edf"));
  EXPECT_EQ(count("select count(*) from study"), 1);
}

// A registration whose analysis fails (an engine library that writes no
// result) stores the study whole, refused until its analysis is stored, and
// says so; registered again with a working engine the study is analysed.
// A recording without samples stores nothing, an earlier study whose ECG
// cannot be read is passed over by the comparison, and a recording of two
// channels is stored as the two leads it holds.
TEST_F(Integrity, AStudyIsStoredWholeOrRefusedUntilItsAnalysisIsStored) {
  Q12_REQUIRE_SHARED_DATA();
  fs::remove(program / "libEcgEngine.so");
  fs::copy_file(testsupport::binaryDir() / "lib/testengines/libSilentEngine.so", program / "libEcgEngine.so");
  const fs::path m = measurement(device, "050324090703", "Иванов Иван Иванович", "");
  std::int64_t study = 0;
  {
    auto c = serve();
    ASSERT_TRUE(c);
    const std::string text = failureText(registerFolder(*c, m));
    study = count("select max(id) from study");
    EXPECT_NE(text.find("the analysis engine wrote no result"), std::string::npos) << text;
    EXPECT_NE(text.find("Исследование " + std::to_string(study) + " сохранено без анализа (отказ)"), std::string::npos)
        << text;
    c.reset();
    EXPECT_EQ(stop(), 0);
  }
  const testsupport::Params id{{"id", Value(study)}};
  const auto state = [&] {
    return rows(
               "select s.comment, (select count(*) from ecg where study_id = s.id), (select count(*) from "
               "studystatistic where study_id = s.id), (select count(*) from statistic), octet_length(s.tpr) from "
               "study s where s.id = :id",
               id)
        .at(0);
  };
  EXPECT_EQ(state().asText(0), "отказ");
  EXPECT_EQ(state().asInt(1), 1);
  EXPECT_EQ(state().asInt(2), 1);
  EXPECT_EQ(state().asInt(3), 1);
  EXPECT_TRUE(state().isNull(4) || state().asInt(4) == 0);

  fs::remove(program / "libEcgEngine.so");
  fs::copy_file(engineLibrary(), program / "libEcgEngine.so");
  auto c = serve();
  ASSERT_TRUE(c);
  const std::string reply = registerFolder(*c, m);
  EXPECT_EQ(measurementId(reply), study) << failureText(reply);
  EXPECT_NE(state().asText(0), "отказ");
  EXPECT_EQ(state().asInt(1), 1);
  EXPECT_EQ(state().asInt(2), 1);
  EXPECT_EQ(state().asInt(3), 1);
  EXPECT_GT(state().asInt(4), 0);

  // One channel without a frame: nothing is stored, the patient's next
  // registrations complete.
  const fs::path empty = device / "Measurements/060324090703";
  fs::create_directories(empty);
  fs::copy_file(m / "DATA.xml", empty / "DATA.xml");
  writeFile(empty / "Data.bin", testsupport::DataBinWriter(testsupport::binChannels({"I"})).header());
  const std::string none = failureText(registerFolder(*c, empty));
  EXPECT_NE(none.find("Data.bin: 0 frames"), std::string::npos) << none;
  EXPECT_NE(none.find("Исследование не сохранено."), std::string::npos) << none;
  EXPECT_EQ(count("select count(*) from study"), 1);
  EXPECT_EQ(count("select count(*) from ecg"), 1);

  // An earlier study of the patient (as an older installation may hold one)
  // whose ECG row holds no samples.
  const std::int64_t patient = rows("select pacient_id from study where id = :id", id).at(0).asInt(0);
  {
    plat::db::Database db = database();
    const std::int64_t earlier = testsupport::intOf(testsupport::scalar(
        db, "insert into study (pacient_id, inputdatetime) values (:p, '2024-02-01 08:00:00') returning id",
        {{"p", Value(patient)}}));
    testsupport::rows(db,
                      "insert into ecg (study_id, \"TYPE\", leads_count, strok, lenghtsec, frequency, amplitude, "
                      "ecgdata) values (:s, 0, 12, 12, 10, 500, 100, :d)",
                      {{"s", Value(earlier)}, {"d", Value(plat::db::Bytes{})}});
  }
  for (const char* timeId : {"070324090703", "080324090703"}) {
    const std::string later = registerFolder(*c, measurement(device, timeId, "Иванов Иван Иванович", ""));
    EXPECT_GT(measurementId(later), 0) << timeId << ": " << failureText(later);
  }
  EXPECT_NE(operations().find("cannot be read: it is not compared"), std::string::npos);

  // Two channels (D and A): a row of three leads (the third computed from
  // the two it holds).
  const fs::path two = device / "Measurements/090324090703";
  fs::create_directories(two);
  fs::copy_file(m / "DATA.xml", two / "DATA.xml");
  const testsupport::DataBinWriter bin(testsupport::binChannels({"D", "A"}, 1));
  writeFile(two / "Data.bin", bin.frames(2500));
  const std::string dajReply = registerFolder(*c, two);
  const std::int64_t daj = measurementId(dajReply);
  ASSERT_GT(daj, 0) << failureText(dajReply);
  const auto row =
      rows("select leads_count, octet_length(ecgdata), \"TYPE\" from ecg where study_id = :id", {{"id", Value(daj)}})
          .at(0);
  EXPECT_EQ(row.asInt(2), 18);
  EXPECT_EQ(row.asInt(0), 3);
}

// A name with characters Windows-1251 lacks would be stored with a '?' for
// each: two persons whose names differ there would become one patient. Such
// a name is refused, by the patient look-up and by the registration, and
// nothing is stored.
TEST_F(Integrity, ANameWindows1251CannotHoldIsRefusedNotMerged) {
  Q12_REQUIRE_SHARED_DATA();
  auto c = serve();
  ASSERT_TRUE(c);
  for (const char* name : {"😀смайл Эмодзи 😀", "🙂смайл Эмодзи 🙂"}) {
    const std::string text = patientOf(*c, name);
    EXPECT_NE(text.find("Windows-1251"), std::string::npos) << name << ": " << text;
  }
  EXPECT_EQ(count("select count(*) from pacient"), 0);
  const fs::path m = device / "Measurements/050324090703";
  fs::create_directories(m);
  writeFile(m / "DATA.xml",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><DATA><STROK>12</STROK><OBJECT><DATA><NAME>😀смайл Эмодзи "
            "😀</NAME><BIRTHDATE>17.06.1950</BIRTHDATE><GENDER>М</GENDER></DATA></OBJECT></DATA>");
  fs::copy_file(testsupport::sharedFile(kRecording), m / "Data.edf");
  const std::string text = failureText(registerFolder(*c, m));
  EXPECT_NE(text.find("Windows-1251"), std::string::npos) << text;
  EXPECT_NE(text.find("Исследование не сохранено."), std::string::npos) << text;
  EXPECT_EQ(count("select count(*) from pacient"), 0);
  EXPECT_EQ(count("select count(*) from study"), 0);
  // Names it holds stay distinct patients.
  EXPECT_NE(patientOf(*c, "Смайлов Эмиль"), patientOf(*c, "Смайлова Эмма"));
}

} // namespace
