// Registration of measurement folders made from the shared real recordings
// (an ECG at rest as Data.edf and as Data.bin, a long-term folder, a
// fragment) into a fresh embedded database with the real engine library:
// the patient, study and ECG rows, the engine's results stored with the
// study, Result.xml (checked by xmllint), the copies in DATA/Objects, and
// the cases of the registration (no signal, no name, the same input time
// twice, consulting requests, a negative type refused, earlier studies, a missing
// engine library, a refusal left by an earlier registration, a PARUS file
// name that is a path), the probe list of the folder and the check of the
// PARUS answer's patient name.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "core/Glob.h"
#include "core/UEDFImportHelper.h"
#include "core/unitMyException.h"
#include "platform/Base64.h"
#include "platform/Cp1251.h"
#include "platform/DateTime.h"
#include "service/backend/katalog.h"
#include "service/conclusions/ExpertConclusion.h"
#include "service/intake/DataBin.h"
#include "service/intake/MeasurementFolder.h"
#include "service/intake/Registration.h"
#include "service/intake/tele_qxw_work.h"
#include "tests/intake/Installation.h"
#include "tests/intake/ProbeList.h"
#include "tests/support/ErrorLogFolder.h"
#include "tests/support/MeasurementFolderBuilder.h"
#include "tests/support/StudyRows.h"

using namespace q12;
using plat::db::Value;
namespace fs = std::filesystem;

namespace {

constexpr const char* kRecording = "edf/ptb_s0010_500hz_10s.edf";

struct Folder {
  std::string timeId = "050324090703";
  std::string signal = "edf";  // "edf", "bin" or "" (none)
  std::string name = "Иванов Иван Иванович";
  std::string objectId = "17";
  std::vector<std::pair<std::string, std::string>> root;  // more elements of DATA.xml
};

class Registration : public testsupport::Installation {
public:
  // Patient 17, whom the folders' descriptions name.
  void SetUp() override {
    Installation::SetUp();
    seedPatient(17, "ИВАНОВ", "ИВАН", "ИВАНОВИЧ", {1950, 6, 17}, 1);
  }
  fs::path device() const { return data / "Devices/DEV1"; }

  // DATA/Devices/DEV1/Measurements/<TimeID> as a device client leaves it
  // (or <owner>/Measurements/<TimeID>; a device's folder gets the device's
  // description, a patient's folder of the data tree none).
  fs::path makeFolder(const Folder& f, const fs::path& owner = {}) {
    const fs::path object = owner.empty() ? device() : owner;
    if (object.parent_path().filename() != "Objects")
      testsupport::writeFile(object / "Data.xml",
                             plat::toCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?><DATA><NAME>Кардиограф "
                                            "1</NAME><ZONE>Район 1</ZONE></DATA>"));
    const fs::path m = object / "Measurements" / f.timeId;
    fs::create_directories(m);
    testsupport::DataXmlWriter x;
    x.root("STROK", "12");
    if (f.signal == "bin") x.root("FREQUENCY", "500");
    for (const auto& [n, v] : f.root) x.root(n, v);
    x.objectId(f.objectId);
    if (!f.name.empty()) x.patient("NAME", f.name);
    x.patient("BIRTHDATE", "17.06.1950").patient("GENDER", "М").patient("DOCTOR", "Сидоров");
    x.write(m / "DATA.xml");
    if (f.signal == "edf") fs::copy_file(testsupport::sharedFile(kRecording), m / "Data.edf");
    if (f.signal == "bin") writeDataBin(m / "Data.bin");
    return m;
  }
  // The recording's twelve leads as a one-group Data.bin of twelve channels.
  static void writeDataBin(const fs::path& file) {
    TEDFImportHelper real;
    real.readEDF(testsupport::sharedFile(kRecording).string());
    const TQ12ECGObj* ecg = real.getQ12ECG();
    std::vector<testsupport::BinChannel> channels;
    for (int c = 1; c <= 12; ++c) channels.push_back({std::to_string(c), 100, 0, true});
    const testsupport::DataBinWriter w(channels);
    testsupport::writeFile(file, w.frames(ecg->LenghtECGSec() * ecg->Frequency(), [&](std::size_t c, long k) {
      return ecg->GetECG(static_cast<int>(c) + 1, k);
    }));
  }

  // The patient's earlier study holding the same recording as the new folder,
  // as an ECG of the given kind; the registered folder's Result.xml.
  std::string registeredAfterEarlierStudy(int type, plat::TDateTime at, int leads = 12, int strok = 12) {
    TEDFImportHelper real;
    real.readEDF(testsupport::sharedFile(kRecording).string());
    const TQ12ECGObj* ecg = real.getQ12ECG();
    const std::int32_t earlier = storePatientStudy(at);
    testsupport::EcgRow row;
    row.at = at;
    row.type = type;
    row.leads = leads;
    row.strok = strok;
    row.sample = [&](int channel, long k) { return static_cast<std::int16_t>(ecg->GetECG(channel, k)); };
    testsupport::addEcg(db(), earlier, row);
    Folder f;
    f.name = "Петрова Анна Сергеевна";
    f.objectId = std::to_string(rows("select pacient_id from study where id=:id", earlier).at(0).asInt(0));
    const fs::path m = makeFolder(f);
    registerFolder(m.string());
    EXPECT_GT(registered.MesID, 0);
    return plat::fromCp1251(testsupport::readFile(m / "Result.xml"));
  }
  std::vector<plat::db::Row> rows(const std::string& sql, std::int64_t id = 0) {
    return testsupport::rows(db(), sql, id ? testsupport::Params{{"id", Value(id)}} : testsupport::Params{});
  }
  std::int64_t count(const std::string& sql, std::int64_t id = 0) { return rows(sql, id).at(0).asInt(0); }

  // The heart rate stored with the study (0 without a measurement table).
  float storedRate(std::int32_t study) {
    const plat::db::Bytes image = rows("select tpr from study where id=:id", study).at(0).asBytes(0);
    Tpar stored{};
    if (image.size() != sizeof stored) return 0;
    std::memcpy(&stored, image.data(), sizeof stored);
    return stored.Tc[0][TcChSS];
  }
  // The heart rate stored with the study and the engine's own in its last result.json.
  std::pair<float, float> heartRates(std::int32_t study) {
    const auto doc = nlohmann::json::parse(testsupport::readFile(program / "result.json"));
    return {storedRate(study), doc["parametersTable"]["Tc_0_31"].get<float>()};
  }
};

TEST_F(Registration, AnEcgAtRestIsStoredAnalysedLaidOutAndCopied) {
  Q12_REQUIRE_SHARED_DATA();
  for (const char* signal : {"edf", "bin"}) {
    SCOPED_TRACE(signal);
    Folder f;
    f.signal = signal;
    f.timeId = signal == std::string("edf") ? "050324090703" : "060324090703";
    const fs::path m = makeFolder(f);
    registerFolder(m.string());
    const std::int32_t study = registered.MesID;
    ASSERT_GT(study, 0);
    EXPECT_TRUE(registered.ComputerConclusion);
    const auto s = rows(
        "select p.fam || ' ' || p.name || ' ' || p.pname, s.source, s.domains, s.inputdatetime, s.comment from study s "
        "join pacient p "
        "on p.id = s.pacient_id where s.id=:id",
        study);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].asText(0), "ИВАНОВ ИВАН ИВАНОВИЧ");
    EXPECT_EQ(s[0].asText(1), "Кардиограф 1");
    EXPECT_EQ(s[0].asText(2), "Район 1");
    EXPECT_EQ(Base::TimeID(s[0].asDays(3)), f.timeId);
    EXPECT_NE(s[0].asText(4), "отказ");
    EXPECT_EQ(count("select count(*) from ecg where study_id=:id", study), 1);
    EXPECT_EQ(count("select count(*) from studystatistic where study_id=:id", study), 1);
    const auto [stored, engine] = heartRates(study);
    EXPECT_EQ(stored, engine);
    EXPECT_GT(stored, 55.0f);
    EXPECT_LT(stored, 95.0f);
    std::printf("[ figures  ] %s: stored heart rate %.1f, engine %.1f\n", signal, stored, engine);

    ASSERT_TRUE(fs::exists(m / "Result.xml"));
    std::string out;
    EXPECT_EQ(testsupport::runCommand("xmllint --noout '" + (m / "Result.xml").string() + "' 2>&1", &out), 0) << out;
    const std::string xml = plat::fromCp1251(testsupport::readFile(m / "Result.xml"));
    EXPECT_NE(xml.find("<MeasID>" + std::to_string(study) + "</MeasID>"), std::string::npos);
    EXPECT_NE(xml.find("17/Measurements/" + f.timeId), std::string::npos);
    EXPECT_NE(xml.find("КОМПЬЮТЕРНОЕ  ЗАКЛЮЧЕНИЕ"), std::string::npos);
    const fs::path copy = data / "Objects/17/Measurements" / f.timeId;
    EXPECT_TRUE(fs::exists(copy / (signal == std::string("edf") ? "Data.edf" : "Data.bin")));
    EXPECT_TRUE(fs::exists(copy / "Result.xml"));
    EXPECT_FALSE(fs::exists(copy / "Result.txt"));
  }
  EXPECT_EQ(count("select count(*) from pacient"), 1);  // both are the one patient
  EXPECT_EQ(count("select count(*) from statistic"), 2);
}

TEST_F(Registration, CasesOfTheRegistration) {
  Q12_REQUIRE_SHARED_DATA();
  const struct {
    const char* what;
    Folder folder;
    std::function<void()> before;
    std::function<void(Registration&, const fs::path&, std::int32_t)> check;
    const char* fails = nullptr;  // the start of the registration's error
  } cases[] = {
      {"no signal file",
       {"010324100000", "", "Иванов Иван Иванович", "17", {}},
       nullptr,
       [](Registration& t, const fs::path& m, std::int32_t id) {
         EXPECT_EQ(id, 0);
         EXPECT_EQ(testsupport::readFile(m / "Text.err"), "Не получен файл с ЭКГ!\r\n");
         EXPECT_EQ(t.count("select count(*) from study"), 0);
       }},
      {"no name and no object id",
       {"010324100100", "edf", "", "", {}},
       nullptr,
       [](Registration& t, const fs::path& m, std::int32_t id) {
         EXPECT_EQ(id, 0);
         EXPECT_EQ(testsupport::readFile(m / "Text.err"), "Не введены Ф.И.О. пациента!\r\n");
         EXPECT_EQ(t.count("select count(*) from study"), 0);
       }},
      // Neither at rest nor long-term: refused, naming TYPE, nothing stored.
      {"a negative type",
       {"010324100200", "edf", "Иванов Иван Иванович", "17", {{"TYPE", "-1"}}},
       nullptr,
       [](Registration& t, const fs::path& m, std::int32_t id) {
         EXPECT_EQ(id, 0);
         EXPECT_FALSE(fs::exists(m / "Text.err"));
         EXPECT_EQ(t.count("select count(*) from study"), 0);
       },
       "TYPE -1 names no measurement type"},
      {"a consulting request for the computer",
       {"010324100300",
        "edf",
        "Иванов Иван Иванович",
        "17",
        {{"FORCONSULTING", "1"}, {"SPECIFIEDEXPERTID", "COMPUTER"}}},
       nullptr,
       [](Registration& t, const fs::path&, std::int32_t id) {
         const auto r = t.rows("select state, state_data from study where id=:id", id);
         EXPECT_EQ(r.at(0).asInt(0), 2);
         EXPECT_EQ(r.at(0).asText(1), "COMPUTER");
       }},
      {"a consulting request for an expert",
       {"010324100400", "edf", "Иванов Иван Иванович", "17", {{"FORCONSULTING", "1"}, {"SPECIFIEDEXPERTID", "EXP7"}}},
       nullptr,
       [](Registration& t, const fs::path&, std::int32_t id) {
         const auto r = t.rows("select state, state_data from study where id=:id", id);
         EXPECT_EQ(r.at(0).asInt(0), 3);
         EXPECT_EQ(r.at(0).asText(1), "EXP7");
       }},
      {"a refusal left set by an earlier registration",
       {"010324100500", "edf", "Иванов Иван Иванович", "17", {}},
       [] { Patol = 1; },
       [](Registration& t, const fs::path&, std::int32_t id) {
         ASSERT_GT(id, 0);
         EXPECT_NE(t.rows("select comment from study where id=:id", id).at(0).asText(0), "отказ");
         EXPECT_GT(t.heartRates(id).first, 0.0f);
       }},
      {"a PARUS file name that is a path",
       {"010324100600",
        "edf",
        "Иванов Иван Иванович",
        "17",
        {{"PARUS", "1"}, {"PARUSXMLFILENAME", "../../../../CFG/QXWServer.ini"}}},
       nullptr,
       [](Registration& t, const fs::path&, std::int32_t id) {
         ASSERT_GT(id, 0);
         EXPECT_TRUE(t.rows("select parusxmlfilename from study where id=:id", id).at(0).isNull(0));
         EXPECT_FALSE(fs::exists(fs::path(ParusCopyFolder(id))));
       }},
      {"a PARUS answer file of the folder",
       {"010324100700", "edf", "Иванов Иван Иванович", "17", {{"PARUS", "1"}, {"PARUSXMLFILENAME", "answer.xml"}}},
       nullptr,
       [](Registration& t, const fs::path&, std::int32_t id) {
         ASSERT_GT(id, 0);
         EXPECT_EQ(t.rows("select parusxmlfilename from study where id=:id", id).at(0).asText(0), "answer.xml");
         EXPECT_EQ(testsupport::readFile(fs::path(ParusCopyFolder(id)) / "answer.xml"), "<PARUS/>");
         EXPECT_TRUE(fs::exists(fs::path(ParusCopyFolder(id)) / "regParusXMLFileName.log"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path m = makeFolder(c.folder);
    if (c.folder.root.size() == 2 && c.folder.root[1].second == "answer.xml")
      testsupport::writeFile(m / "answer.xml", "<PARUS/>");
    if (c.before) c.before();
    if (c.fails) {
      try {
        registerFolder(m.string());
        ADD_FAILURE() << "the registration did not fail";
      } catch (const std::exception& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with(c.fails)) << e.what();
      }
    } else {
      registerFolder(m.string());
    }
    c.check(*this, m, registered.MesID);
    testsupport::rows(db(), "delete from studystatistic");
    testsupport::rows(db(), "delete from studydata");
    testsupport::rows(db(), "delete from ecg");
    testsupport::rows(db(), "delete from study");
  }
}

// The files of a measurement folder are read from the folder only: a link at
// a file's name (to a recording or a description outside the data tree), or
// a recording larger than any EDF of a study refuses the folder before
// anything is stored, and a device or a pipe is no signal file; never is a
// file outside stored as the patient's ECG.
TEST_F(Registration, TheFolderFilesAreReadOnlyFromTheFolder) {
  Q12_REQUIRE_SHARED_DATA();
  const fs::path outside = dir / "outside";
  fs::create_directories(outside);
  writeDataBin(outside / "Data.bin");
  testsupport::DataXmlWriter()
      .objectId("17")
      .patient("NAME", "Петров Пётр Петрович")
      .patient("BIRTHDATE", "01.01.1960")
      .write(outside / "DATA.xml");
  const auto link = [](const fs::path& target, const char* name) {
    return [target, name](const fs::path& m) {
      fs::remove(m / name);
      fs::create_symlink(target, m / name);
    };
  };
  const char* const noSignal = "Не получен файл с ЭКГ!";
  const struct {
    const char* what;
    const char* signal;
    std::function<void(const fs::path&)> make;
    const char* message;  // of the failure, or of Text.err
  } cases[] = {
      {"Data.edf linked to a recording outside", "edf", link(testsupport::sharedFile(kRecording), "Data.edf"),
       "symbolic link"},
      {"Data.bin linked to a recording outside", "bin", link(outside / "Data.bin", "Data.bin"), "symbolic link"},
      {"DATA.xml linked to a description outside", "edf", link(outside / "DATA.xml", "DATA.xml"), "symbolic link"},
      {"Data.edf larger than any recording of a study", "edf",
       [](const fs::path& m) { fs::resize_file(m / "Data.edf", kEDFMaxFileBytes + 1); },  // sparse
       "more than the 67108864 such a file can need"},
      {"Data.bin linked to an endless device", "bin", link("/dev/zero", "Data.bin"), noSignal},
      {"Data.edf a pipe", "edf",
       [](const fs::path& m) {
         fs::remove(m / "Data.edf");
         ASSERT_EQ(::mkfifo((m / "Data.edf").c_str(), 0644), 0);
       },
       noSignal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Folder f;
    f.signal = c.signal;
    const fs::path m = makeFolder(f);
    c.make(m);
    try {
      registerFolder(m.string());
      if (std::string_view(c.message) != noSignal) ADD_FAILURE() << "registered";
      else EXPECT_NE(testsupport::readFile(m / "Text.err").find(noSignal), std::string::npos);
    } catch (const TMyException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("Исследование не сохранено."), std::string::npos) << e.what();
    }
    EXPECT_EQ(count("select count(*) from study"), 0);
    EXPECT_EQ(count("select count(*) from pacient where id <> 17"), 0);
    fs::remove_all(m);
  }
}

TEST_F(Registration, TheSameInputTimeTwiceIsOneStudy) {
  Q12_REQUIRE_SHARED_DATA();
  const fs::path m = makeFolder({});
  registerFolder(m.string());
  const std::int32_t first = registered.MesID;
  registerFolder(m.string());
  EXPECT_EQ(registered.MesID, first);
  EXPECT_EQ(count("select count(*) from study"), 1);
  EXPECT_EQ(count("select count(*) from ecg"), 1);
  EXPECT_EQ(count("select count(*) from studystatistic"), 1);
  EXPECT_EQ(count("select count(*) from statistic"), 1);
}

TEST_F(Registration, FiveEarlierStudiesLayOutThree) {
  Q12_REQUIRE_SHARED_DATA();
  // Five earlier studies of the patient, the newest last, each with a 12-lead ECG.
  std::vector<std::string> times;
  std::int32_t patient = 0;
  for (int day = 1; day <= 5; ++day) {
    const plat::TDateTime at = plat::encodeDateTime({2024, 2, day, 8, 0, 0, 0});
    const std::int32_t study = storePatientStudy(at);
    testsupport::EcgRow row;
    row.at = at;
    testsupport::addEcg(db(), study, row);
    patient = static_cast<std::int32_t>(rows("select pacient_id from study where id=:id", study).at(0).asInt(0));
    times.push_back(Base::TimeID(at));
  }
  Folder f;
  f.name = "Петрова Анна Сергеевна";
  f.objectId = std::to_string(patient);
  const fs::path m = makeFolder(f);
  registerFolder(m.string());
  ASSERT_GT(registered.MesID, 0);
  EXPECT_EQ(count("select count(*) from pacient where id <> 17"), 1);
  const fs::path measurements = data / "Objects" / std::to_string(patient) / "Measurements";
  for (int i = 4; i >= 0; --i) {
    SCOPED_TRACE(times[static_cast<std::size_t>(i)]);
    const fs::path earlier = measurements / times[static_cast<std::size_t>(i)];
    EXPECT_EQ(fs::exists(earlier), i >= 1);              // the newest four folders are made
    EXPECT_EQ(fs::exists(earlier / "data.bin"), i >= 2);  // three are laid out
    EXPECT_FALSE(fs::exists(earlier / "data.xml"));       // nothing of the new study
  }
  // A 12-lead ECG of 12 per column: eight channels "1".."8" of leads I, II, V1..V6.
  const std::string bin = testsupport::readFile(measurements / times[4] / "data.bin");
  ASSERT_GT(bin.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(bin[0]), 8);
  EXPECT_EQ(bin.substr(2, 2), std::string("\x01"
                                          "1",
                                          2));
  const std::size_t header = 2 + 8 * (1 + 1 + 4 + 4 + 1);
  EXPECT_EQ(bin.size(), header + 10u * 500u * 8u * 2u);
  const std::string xml = plat::fromCp1251(testsupport::readFile(m / "Result.xml"));
  for (int i = 2; i <= 4; ++i)
    EXPECT_NE(xml.find("Measurements/" + times[static_cast<std::size_t>(i)]), std::string::npos) << i;
  EXPECT_EQ(xml.find("Measurements/" + times[1]), std::string::npos);
}

TEST_F(Registration, TheNewEcgIsComparedWithTheEarlierOne) {
  Q12_REQUIRE_SHARED_DATA();
  // The earlier resting ECG is sent with the new one: the comparison the
  // engine answers stands in Diagnose before the earlier measurement's link.
  const plat::TDateTime at = plat::encodeDateTime({2024, 2, 1, 8, 0, 0, 0});
  const std::string xml = registeredAfterEarlierStudy(0, at);
  const std::size_t link = xml.find("Measurements/" + Base::TimeID(at));
  const std::size_t comparison = xml.find("По сравнению с ЭКГ от 01.02.2024");
  ASSERT_NE(link, std::string::npos);
  ASSERT_NE(comparison, std::string::npos);
  EXPECT_LT(comparison, link);
  EXPECT_NE(xml.find("без динамики", comparison), std::string::npos);
}

// Registrations in a row, each with its own answer: the patient's first
// study, the same folder again once an expert concluded it (no computer
// conclusion), a second study compared with the first (the computer
// conclusion again, the first study's comparison in Result.xml, the tables
// stored of the analysis of the study alone), then a folder without a
// signal, which answers no study, not the one before it.
TEST_F(Registration, RegistrationsInARowAnswerEachItsOwn) {
  Q12_REQUIRE_SHARED_DATA();
  Folder f;
  f.timeId = "010324090000";
  const fs::path first = makeFolder(f);
  registerFolder(first.string());
  const std::int32_t a = registered.MesID;
  ASSERT_GT(a, 0);
  EXPECT_TRUE(registered.ComputerConclusion);
  std::string expert = "Петров Пётр";
  SetDiagnosys1(base(), a, "Ритм синусовый.", expert, "SIG", "E-43");
  registerFolder(first.string());
  EXPECT_EQ(registered.MesID, a);
  EXPECT_FALSE(registered.ComputerConclusion);

  f.timeId = "020324090000";
  const fs::path second = makeFolder(f);
  registerFolder(second.string());
  const std::int32_t b = registered.MesID;
  EXPECT_GT(b, a);
  EXPECT_TRUE(registered.ComputerConclusion);
  EXPECT_EQ(registered.TimeID, "020324090000");
  const std::string diagnose = testsupport::xmllintXPath(second / "Result.xml", "string(/ROOT/Diagnose)");
  const std::size_t comparison = diagnose.find("По сравнению с ЭКГ от 01.03.24");
  ASSERT_NE(comparison, std::string::npos) << diagnose;
  EXPECT_NE(diagnose.find("<A HREF=\"17/Measurements/010324090000\">", comparison), std::string::npos) << diagnose;
  const plat::db::Bytes stored = rows("select tpr from study where id=:id", b).at(0).asBytes(0);
  const TStudyAnalysis alone = ProcessingJSON(base(), b);
  ASSERT_TRUE(alone.result);
  EXPECT_EQ(stored, plat::imageOf(alone.result->tpr));

  f.timeId = "030324090000";
  f.signal.clear();
  registerFolder(makeFolder(f).string());
  EXPECT_EQ(registered.MesID, 0);
  EXPECT_TRUE(registered.ComputerConclusion);
}

TEST_F(Registration, AnEarlierEcgThatNoRequestSendsLeavesTheNewOneAnalysedAlone) {
  Q12_REQUIRE_SHARED_DATA();
  // A KEFRA recording of six leads is stored as a main kind but never sent
  // to the engine: the registration completes, the earlier measurement is
  // linked, and no comparison is laid out.
  const plat::TDateTime at = plat::encodeDateTime({2024, 2, 1, 8, 0, 0, 0});
  const std::string xml = registeredAfterEarlierStudy(KEFRA_ECG, at, 6);
  EXPECT_NE(xml.find("Measurements/" + Base::TimeID(at)), std::string::npos);
  EXPECT_EQ(xml.find("По сравнению с ЭКГ от 01.02.2024"), std::string::npos);
}

// An earlier study of its own three leads (an EDF recording of three
// leads) is laid out in its folder as a data.bin that every reader of
// data.bin takes lead by lead: the twelve channels "1".."12" of the
// one-group layout, its leads in channels 1 to 3 and the others silent
// (three channels of their own would read as the three-channel device's).
TEST_F(Registration, AnEarlierEcgOfItsOwnLeadsIsLaidOutLeadByLead) {
  Q12_REQUIRE_SHARED_DATA();
  const plat::TDateTime at = plat::encodeDateTime({2024, 2, 1, 8, 0, 0, 0});
  registeredAfterEarlierStudy(MAIN_ECG, at, 3, 3);
  fs::path bin;
  for (const fs::directory_entry& p : fs::directory_iterator(data / "Objects"))
    if (fs::exists(p.path() / "Measurements" / Base::TimeID(at) / "data.bin"))
      bin = p.path() / "Measurements" / Base::TimeID(at) / "data.bin";
  ASSERT_FALSE(bin.empty());
  const std::string image = testsupport::readFile(bin);
  const TChannelTable table = ReadChannelTable(image);
  ASSERT_EQ(table.channels.size(), 12u);
  for (std::size_t c = 0; c < 12; ++c) EXPECT_EQ(table.channels[c].Name, std::to_string(c + 1));
  ASSERT_EQ(image.size(), table.end + 5000u * 12u * 2u);
  auto held = std::make_unique<tarr>();
  LoadDATABin(bin.string(), *held);
  TEDFImportHelper real;
  real.readEDF(testsupport::sharedFile(kRecording).string());
  for (long lead = 1; lead <= 12; ++lead)
    for (long k : {2L, 2500L, 5000L}) {
      const int want =
          lead <= 3 ? real.getQ12ECG()->GetECG(lead, k) - real.getQ12ECG()->GetECG(lead, 1) + (*held)[lead][1] : 0;
      EXPECT_EQ((*held)[lead][k], want) << "lead " << lead << ", sample " << k;
    }
}

// A library beside the program that is missing, or cut short (its first
// 200 KB, as a partial copy or a full disk leaves it: mapped, it would kill
// the server at its first touch), fails the registration with the study
// stored refused, and the server goes on.
TEST_F(Registration, AMissingOrDamagedEngineLibraryFailsClearlyAndTheNextRegistrationCompletes) {
  Q12_REQUIRE_SHARED_DATA();
  const fs::path m = makeFolder({});
  const fs::path cut = dir / "cut" / std::string(kEngineLibraryName);
  fs::create_directories(cut.parent_path());
  testsupport::writeFile(
      cut,
      testsupport::readFile(testsupport::binaryDir() / "lib" / std::string(kEngineLibraryName)).substr(0, 200 * 1024));
  const struct {
    const char* what;
    fs::path library;
    const char* message;
  } cases[] = {
      {"missing", "", "libEcgEngine.so cannot be loaded"},
      {"cut short", cut, "libEcgEngine.so cannot be loaded: it is damaged"},
  };
  int n = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    moveProgram(std::to_string(++n));  // (a library stays loaded under its path)
    useEngine(c.library);
    try {
      registerFolder(m.string());
      ADD_FAILURE() << "no failure";
    } catch (const TMyException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("Исследование 1 сохранено без анализа (отказ)"), std::string::npos)
          << e.what();
    }
  }
  // The study stands whole with its ECG row, refused until it is analysed.
  EXPECT_EQ(count("select count(*) from study s where not exists (select 1 from ecg e where e.study_id = s.id)"), 0);
  EXPECT_EQ(storedRate(1), 0.0f);
  EXPECT_EQ(rows("select comment from study where id = 1").at(0).asText(0), "отказ");
  useEngine(testsupport::binaryDir() / "lib" / std::string(kEngineLibraryName));
  registerFolder(m.string());
  EXPECT_EQ(count("select count(*) from study"), 1);
  EXPECT_EQ(count("select count(*) from ecg"), 1);
  const auto [stored, engine] = heartRates(registered.MesID);
  EXPECT_EQ(stored, engine);
  EXPECT_GT(stored, 0.0f);
  EXPECT_NE(rows("select comment from study where id = 1").at(0).asText(0), "отказ");
}

TEST_F(Registration, LongTermFoldersAndFragments) {
  const fs::path m = makeFolder({"020324080000", "", "Иванов Иван Иванович", "17", {{"TYPE", "1"}}});
  testsupport::writeFile(
      m / "pacient.dta",
      plat::toCp1251("[common]\r\nleadscount=12\r\naddcomment=суточное\r\n[Police]\r\nGUID=G-1\r\n"));
  testsupport::writeFile(m / "block1.dat", "0123456789");
  for (int i = 0; i < 2; ++i) {
    registerFolder(m.string());
  }
  const auto r = rows("select id, pacient_id, refer, holtertype, otvkol, comment, studyguid from study");
  ASSERT_EQ(r.size(), 1u);  // found again, not inserted twice
  EXPECT_EQ(registered.MesID, r[0].asInt(0));
  EXPECT_EQ(r[0].asInt(1), 17);
  EXPECT_EQ(r[0].asText(2), "020324080000");
  EXPECT_EQ(r[0].asInt(3), 1);
  EXPECT_EQ(r[0].asInt(4), 12);
  EXPECT_EQ(r[0].asText(5), "суточное");
  EXPECT_EQ(r[0].asText(6), "G-1");
  EXPECT_EQ(count("select count(*) from studystatistic"), 1);
  EXPECT_EQ(count("select count(*) from ecg"), 0);
  const fs::path copy = data / "Objects/17/Measurements/020324080000";
  EXPECT_EQ(testsupport::readFile(copy / "block1.dat"), "0123456789");
  EXPECT_NE(testsupport::readFile(copy / "pacient.dta").find("MeasurementID=" + std::to_string(registered.MesID)),
            std::string::npos);

  // A fragment of the running measurement only receives the main one's result.xml.
  testsupport::writeFile(copy / "result.xml", "<R/>");
  const fs::path fragment =
      makeFolder({"020324080000.3", "", "Иванов Иван Иванович", "17", {{"TYPE", "1"}, {"PORTIONNUMBER", "3"}}});
  registerFolder(fragment.string());
  EXPECT_EQ(registered.MesID, 0);
  EXPECT_FALSE(registered.ComputerConclusion);
  EXPECT_EQ(testsupport::readFile(fragment / "result.xml"), "<R/>");
  EXPECT_EQ(count("select count(*) from study"), 1);
}

// A long-term measurement is stored for its patient only: the OBJECT/ID of
// its description, else the patient whose folder of the data tree it lies
// in. Without either, or with an id that names no patient, it is refused
// naming OBJECT/ID, and nothing is stored or copied.
TEST_F(Registration, ALongTermMeasurementIsStoredOnlyForItsPatient) {
  const struct {
    const char* what;
    const char* timeId;
    const char* objectId;
    bool inPatientFolder;
    const char* refusal;  // part of the failure; nullptr: stored for patient 17
  } cases[] = {
      {"no object id in a device's folder", "020324080000", "", false, "нет OBJECT/ID"},
      {"an object id of nobody", "020324080100", "99", false, "Пациент № 99 не найден (OBJECT/ID"},
      {"no object id in the patient's folder", "020324080200", "", true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path m = makeFolder({c.timeId, "", "Иванов Иван Иванович", c.objectId, {{"TYPE", "1"}}},
                                  c.inPatientFolder ? data / "Objects/17" : fs::path());
    testsupport::writeFile(m / "block1.dat", "0123456789");
    // The recorder's descriptor (ID_ECG 7), which the long-term lists need.
    testsupport::writeFile(m / "uid.dta", std::string("\x01\x00\x07\x00\x00\x00", 6) + std::string(8, '\0'));
    base().SetHolPacID(0);
    try {
      registerFolder(m.string());
      EXPECT_EQ(c.refusal, nullptr) << "registered";
    } catch (const TMyException& e) {
      ASSERT_NE(c.refusal, nullptr) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("Исследование не сохранено."), std::string::npos) << e.what();
    }
    const auto r = rows("select pacient_id from study where refer = '" + std::string(c.timeId) + "'");
    if (c.refusal) {
      EXPECT_TRUE(r.empty());
      EXPECT_EQ(registered.MesID, 0);
      EXPECT_FALSE(fs::exists(data / "Objects/0"));
      EXPECT_FALSE(fs::exists(data / "Objects" / c.objectId / "Measurements" / c.timeId));
    } else {
      ASSERT_EQ(r.size(), 1u);
      EXPECT_EQ(r[0].asInt(0), 17);
      EXPECT_EQ(registered.MesID,
                rows("select id from study where refer = '" + std::string(c.timeId) + "'").at(0).asInt(0));
    }
  }
  // The long-term list shows the patient's recording, and no other.
  const std::string list = base().GetHolterList(0);
  EXPECT_NE(list.find("<TID>020324080200</TID>"), std::string::npos) << list;
  EXPECT_EQ(list.find("<TID>020324080000</TID>"), std::string::npos) << list;
}

// A device's folder holds the device's description (Data.xml: NAME, ZONE,
// the study's source and domains); a measurement of a device folder without
// it is refused naming the file, before anything is stored.
TEST_F(Registration, AMeasurementOfADeviceWithoutItsDescriptionIsRefused) {
  Q12_REQUIRE_SHARED_DATA();
  const fs::path m = makeFolder({}, data / "Devices/DEVX");
  fs::remove(data / "Devices/DEVX/Data.xml");
  try {
    registerFolder(m.string());
    ADD_FAILURE() << "registered";
  } catch (const TMyException& e) {
    EXPECT_NE(std::string(e.what()).find("Нет описания устройства " + (data / "Devices/DEVX/Data.xml").string()),
              std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("Исследование не сохранено."), std::string::npos) << e.what();
  }
  EXPECT_EQ(count("select count(*) from study"), 0);
  EXPECT_FALSE(fs::exists(m / "Result.xml"));
}

TEST_F(Registration, ANewStudyRowIsStoredOnlyWithWhatItsTransactionWrites) {
  auto r = std::make_unique<TPacientInfo>();
  r->SetFIO("Петров Пётр Петрович");
  r->SetInputDate(plat::encodeDateTime({2024, 3, 5, 9, 7, 3, 0}));
  r->OnStudyInsert = [](plat::db::Transaction&, std::int32_t) { throw std::runtime_error("the ECG row failed"); };
  std::int32_t patient = 0, study = 0;
  EXPECT_THROW(r->SaveInfo(db(), patient, true, study), std::exception);
  EXPECT_EQ(count("select count(*) from study"), 0);
  EXPECT_EQ(count("select count(*) from pacient where id <> 17"), 0);  // nor the new patient
}

TEST_F(Registration, AKilledRegistrationLeavesNoHalfStoredStudy) {
  Q12_REQUIRE_SHARED_DATA();
  // A measurement of its own for each registration (a day each), so that
  // every kill may meet a study being stored. Those of even days name no
  // object id and a person of their own: their registration stores a new
  // patient with the study, which a kill may meet as well.
  const char* const families[] = {"Борисов", "Васильев", "Григорьев", "Дмитриев", "Егоров",
                                  "Жуков",   "Захаров",  "Ильин",     "Козлов",   "Лебедев",
                                  "Морозов", "Николаев", "Орлов",     "Павлов",   "Романов"};
  std::vector<fs::path> folders;
  for (int day = 1; day <= 31; ++day) {
    Folder f;
    f.timeId = (day < 10 ? "0" : "") + std::to_string(day) + "0324090703";
    if (day % 2 == 0) {
      f.objectId.clear();
      f.name = std::string(families[day / 2 - 1]) + " Пётр Петрович";
    }
    folders.push_back(makeFolder(f));
  }
  // This process lets go of the database: each registration is a process of its own.
  katalog::FKatalog.reset();
  Base::FBase.reset();
  const std::string helper = (testsupport::binaryDir() / "tests/register_once").string();
  fs::path m;
  // Each registration has a Firebird lock folder of its own. The engine
  // keeps its trace sessions in shared memory of the lock folder, guarded by
  // a mutex that is not let go when its holder dies: a process killed while
  // it holds it leaves it held for good, and every later user of that folder
  // (the validation, the next attachments, this process's engine at its end)
  // waits on it forever while another process keeps the folder in use.
  // Nothing here needs the folder shared: the registrations and the checks
  // never use the database at the same time.
  std::vector<std::unique_ptr<testsupport::TempDir>> lockFolders;
  const auto spawn = [&] {
    lockFolders.push_back(std::make_unique<testsupport::TempDir>());
    std::vector<std::string> variables;
    for (char** v = environ; *v != nullptr; ++v)
      if (!std::string_view(*v).starts_with("FIREBIRD_LOCK=")) variables.emplace_back(*v);
    variables.push_back("FIREBIRD_LOCK=" + lockFolders.back()->path().string());
    std::vector<char*> environment;
    for (std::string& v : variables) environment.push_back(v.data());
    environment.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      execle(helper.c_str(), helper.c_str(), program.c_str(), data.c_str(), fresh.path().c_str(), m.c_str(),
             static_cast<char*>(nullptr), environment.data());
      _exit(127);
    }
    return pid;
  };
  std::mt19937 random(2024);
  int killed = 0, storedStudies = 0, newPatients = 0, warnings = 0;
  for (int i = 0; i < 30; ++i) {
    SCOPED_TRACE(i);
    m = folders[static_cast<std::size_t>(i)];
    const pid_t pid = spawn();
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 900));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) ++killed;
    std::string out;
    // (bounded: a validation that waits on the killed process's locks fails
    // the test instead of holding the run)
    EXPECT_EQ(testsupport::runCommand("timeout -k 10 180 gfix -v -full '" + fresh.path() + "' 2>&1", &out), 0) << out;
    // A killed process may leave pages it had allocated unlinked (warnings,
    // freed by the next sweep); no error of any kind is allowed.
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
      if (line.find("Number of") != std::string::npos) {
        EXPECT_NE(line.find("warnings"), std::string::npos) << out;
        if (line.find("warnings") != std::string::npos) ++warnings;
      }
    plat::db::Database check = plat::db::Database::attach(fresh.path());
    // A study stands with its ECG row, its registration time and its
    // statistics row, and is analysed or refused; a patient a registration
    // stored has its study (the fixture's patient 17 has none until a
    // registration stores one for it).
    for (const char* half :
         {"select count(*) from study s where not exists (select 1 from ecg e where e.study_id = s.id)",
          "select count(*) from study s where not exists (select 1 from studystatistic t where t.study_id = s.id)",
          "select count(*) from rdb$database where (select count(*) from statistic) <> (select count(*) from study)",
          "select count(*) from study where coalesce(octet_length(tpr), 0) = 0 and coalesce(comment, '') <> 'отказ'",
          "select count(*) from pacient p where p.id <> 17 and not exists (select 1 from study s where s.pacient_id = "
          "p.id)"})
      EXPECT_EQ(testsupport::rows(check, half).at(0).asInt(0), 0) << half;
    const std::int64_t studies = testsupport::rows(check, "select count(*) from study").at(0).asInt(0);
    EXPECT_LE(studies, i + 1);
    storedStudies = static_cast<int>(studies);
    newPatients =
        static_cast<int>(testsupport::rows(check, "select count(*) from pacient where id <> 17").at(0).asInt(0));
  }
  std::printf(
      "[ figures  ] %d of 30 registrations killed, %d studies stored by them (%d new patients), %d page "
      "warnings\n",
      killed, storedStudies, newPatients, warnings);
  // Registered again without a kill, the first folder's study is complete.
  m = folders.front();
  const pid_t pid = spawn();
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  plat::db::Database check = plat::db::Database::attach(fresh.path());
  const auto r =
      testsupport::rows(check, "select count(*), max(id) from study where inputdatetime = '2024-03-01 09:07:03'");
  EXPECT_EQ(r.at(0).asInt(0), 1);
  EXPECT_EQ(testsupport::rows(check, "select count(*) from ecg where study_id = :id", {{"id", Value(r.at(0).asInt(1))}})
                .at(0)
                .asInt(0),
            1);
  EXPECT_NE(testsupport::rows(check, "select comment from study where id = :id", {{"id", Value(r.at(0).asInt(1))}})
                .at(0)
                .asText(0),
            "отказ");
  const plat::db::Bytes image =
      testsupport::rows(check, "select tpr from study where id=:id", {{"id", Value(r.at(0).asInt(1))}})
          .at(0)
          .asBytes(0);
  ASSERT_EQ(image.size(), sizeof(Tpar));
  Tpar stored{};
  std::memcpy(&stored, image.data(), sizeof stored);
  EXPECT_GT(stored.Tc[0][TcChSS], 0.0f);
}

// The folder's probe list is stored with the study the registration stored.
// A list that is refused as a whole (a probe beyond the limits, no XML)
// fails the registration at its very end: the study, its analysis and its
// files stay whole, and no probe row is stored.
TEST_F(Registration, TheFoldersProbeListIsStoredOrRefusedWithTheStudyWhole) {
  Q12_REQUIRE_SHARED_DATA();
  const struct {
    const char* what;
    const char* timeId;
    std::string probes;
    const char* refusal;  // part of the failure's message; nullptr: no failure
  } cases[] = {
      {"two probes", "010324110000", intaketest::probeList({{0, 3}, {1, 12}}), nullptr},
      {"a probe of 13 channels", "010324110100", intaketest::probeList({{0, 3}, {0, 13}}), "13 channels"},
      {"no XML", "010324110200", "not a probe list", "Probes.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Folder f;
    f.timeId = c.timeId;
    const fs::path m = makeFolder(f);
    testsupport::writeFile(m / "Probes.xml", c.probes);
    const std::int64_t statistics = count("select count(*) from statistic");
    try {
      registerFolder(m.string());
      EXPECT_EQ(c.refusal, nullptr) << "no failure";
    } catch (const TMyException& e) {
      ASSERT_NE(c.refusal, nullptr) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
    }
    const std::int32_t study = registered.MesID;
    ASSERT_GT(study, 0);
    EXPECT_EQ(count("select count(*) from ecg where study_id=:id and \"TYPE\" in (2, 4)", study), c.refusal ? 0 : 2);
    EXPECT_EQ(count("select count(*) from ecg where study_id=:id and \"TYPE\" not in (2, 4)", study), 1);
    EXPECT_GT(storedRate(study), 0.0f);
    EXPECT_EQ(count("select count(*) from studystatistic where study_id=:id", study), 1);
    EXPECT_EQ(count("select count(*) from statistic"), statistics + 1);
    std::string out;
    EXPECT_EQ(testsupport::runCommand("xmllint --noout '" + (m / "Result.xml").string() + "' 2>&1", &out), 0) << out;
    EXPECT_FALSE(fs::exists(m / "Result.txt"));
    EXPECT_EQ(testsupport::readFile(data / "Objects/17/Measurements" / c.timeId / "Probes.xml"), c.probes);
    testsupport::rows(db(), "delete from studystatistic");
    testsupport::rows(db(), "delete from ecg");
    testsupport::rows(db(), "delete from study");
  }
}

// A folder that registers no study (no signal file, no name) stores no
// probe list, also not with the study an earlier registration left in MesID.
TEST_F(Registration, AFolderThatRegistersNoStudyStoresNoProbeList) {
  Q12_REQUIRE_SHARED_DATA();
  const std::int32_t earlier = storePatientStudy();
  for (const Folder& f :
       {Folder{"010324120000", "", "Иванов Иван Иванович", "17", {}}, Folder{"010324120100", "edf", "", "", {}}}) {
    SCOPED_TRACE(f.timeId);
    const fs::path m = makeFolder(f);
    testsupport::writeFile(m / "Probes.xml", intaketest::probeList({{0, 3}}));
    base().SetMesID(earlier);  // as a long-term lookup or an upload leaves it
    registerFolder(m.string());
    EXPECT_TRUE(fs::exists(m / "Text.err"));
    EXPECT_EQ(count("select count(*) from ecg"), 0);
  }
}

// Registered again, the folder's probe list replaces the one of its copy in
// the patient's Measurements folder, whatever the letter case of the name,
// and is checked there. One that cannot be read does not stop the
// comparison and the conclusion: the registration is refused at its end.
TEST_F(Registration, ARegisteredAgainFolderReplacesItsCopysProbeList) {
  Q12_REQUIRE_SHARED_DATA();
  for (const bool readable : {true, false}) {
    SCOPED_TRACE(readable ? "a probe list" : "no XML");
    Folder f;
    f.timeId = readable ? "010324130000" : "010324130100";
    const fs::path m = makeFolder(f);
    const std::string probes = readable ? intaketest::probeList({{0, 3}, {1, 12}}) : "<Probes><Probe>";
    testsupport::writeFile(m / "PROBES.XML", probes);
    const fs::path copy = data / "Objects/17/Measurements" / f.timeId;
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      if (readable) EXPECT_NO_THROW(registerFolder(m.string()));
      else EXPECT_THROW(registerFolder(m.string()), TMyException);
      EXPECT_FALSE(fs::exists(m / "Result.txt"));  // the comparison ran to its end
      int lists = 0;
      for (const fs::directory_entry& e : fs::directory_iterator(copy))
        if (plat::lowerRu(e.path().filename().string()) == "probes.xml") {
          ++lists;
          EXPECT_EQ(testsupport::readFile(e.path()), probes);
        }
      EXPECT_EQ(lists, 1);
    }
    EXPECT_EQ(count("select count(*) from ecg where study_id=:id and \"TYPE\" in (2, 4)", registered.MesID),
              readable ? 2 : 0);
  }
}

// A measurement registered from its own place in the data tree is its own
// copy folder: no file is copied onto itself (which would empty it).
TEST_F(Registration, AFolderInTheDataTreeKeepsItsFiles) {
  Q12_REQUIRE_SHARED_DATA();
  const fs::path object = data / "Objects/17";
  Folder f;
  f.root = {{"PARUS", "1"}, {"PARUSXMLFILENAME", "answer.xml"}};
  const fs::path m = makeFolder(f, object);
  // The patient folder's data.xml, as packages and folder rebuilds write it,
  // describes the patient: the study registered from the patient's tree has
  // no source and no domains (of a device).
  testsupport::writeFile(object / "data.xml",
                         plat::toCp1251("<?xml version='1.0' encoding='windows-1251'?> <ROOT><ID>17</ID><Name>ИВАНОВ "
                                        "ИВАН ИВАНОВИЧ</Name><Zone>01</Zone></ROOT>"));
  const std::string answer = "<ROOT><DATAPACIENT><FIO>Иванов Иван Иванович</FIO></DATAPACIENT></ROOT>";
  const std::string probes = intaketest::probeList({{0, 3}});
  testsupport::writeFile(m / "answer.xml", answer);
  testsupport::writeFile(m / "Probes.xml", probes);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    registerFolder(m.string());
    ASSERT_GT(registered.MesID, 0);
    std::string out;
    EXPECT_EQ(testsupport::runCommand("xmllint --noout '" + (m / "Result.xml").string() + "' 2>&1", &out), 0) << out;
    EXPECT_EQ(testsupport::readFile(m / "answer.xml"), answer);
    EXPECT_EQ(testsupport::readFile(m / "Probes.xml"), probes);
    const auto s = rows("select source, domains from study where id=:id", registered.MesID);
    EXPECT_EQ(s.at(0).asText(0), "");
    EXPECT_EQ(s.at(0).asText(1), "");
  }
  EXPECT_EQ(count("select count(*) from ecg where \"TYPE\" = 2"), 1);

  const fs::path longTerm = makeFolder({"020324080000", "", "Иванов Иван Иванович", "17", {{"TYPE", "1"}}}, object);
  testsupport::writeFile(longTerm / "block1.dat", "0123456789");
  registerFolder(longTerm.string());
  EXPECT_EQ(testsupport::readFile(longTerm / "block1.dat"), "0123456789");
}

// Every copy of a registration is filed under the patient the study is
// stored for: a description without an object id, or with one that names
// no patient, gets the patient found (or made) by its name, and the folder,
// its PARUS answer and Result.xml's links go to that patient's folder, never
// to the file system's root or to the folder of a patient id nobody has.
TEST_F(Registration, EveryCopyIsFiledUnderThePatientOfTheStudy) {
  Q12_REQUIRE_SHARED_DATA();
  const struct {
    const char* what;
    const char* timeId;
    const char* objectId;
    const char* name;
    bool newPatient;
  } cases[] = {
      {"no object id, a known name", "070324150000", "", "Иванов Иван Иванович", false},
      {"an object id of nobody, a known name", "070324150100", "99", "Иванов Иван Иванович", false},
      {"an object id of nobody, a new name", "070324150200", "98", "Сидорова Мария Петровна", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path outside = fs::path("/") / c.timeId;
    ASSERT_FALSE(fs::exists(outside));
    const fs::path m =
        makeFolder({c.timeId, "edf", c.name, c.objectId, {{"PARUS", "1"}, {"PARUSXMLFILENAME", "answer.xml"}}});
    testsupport::writeFile(m / "answer.xml", "<ROOT/>");
    registerFolder(m.string());
    const std::int32_t study = registered.MesID;
    ASSERT_GT(study, 0);
    const std::int64_t patient = rows("select pacient_id from study where id=:id", study).at(0).asInt(0);
    EXPECT_EQ(patient != 17, c.newPatient);
    const fs::path copy = data / "Objects" / std::to_string(patient) / "Measurements" / c.timeId;
    EXPECT_TRUE(fs::exists(copy / "Data.edf"));
    EXPECT_TRUE(fs::exists(copy / "answer.xml"));
    EXPECT_EQ(testsupport::xmllintXPath(m / "Result.xml", "string(/ROOT/MeasurementID)"),
              std::to_string(patient) + "/Measurements/" + c.timeId);
    EXPECT_FALSE(fs::exists(m / "Result.txt"));
    EXPECT_FALSE(fs::exists(outside));
    if (*c.objectId) {
      EXPECT_FALSE(fs::exists(data / "Objects" / c.objectId / "Measurements" / c.timeId));
    }
  }
}

// A later study of a patient leaves the earlier study's registered folder as
// it is: its own description, signal and result, nothing of the new study,
// no second name of one file; the earlier study is still compared and
// linked.
TEST_F(Registration, ALaterStudyLeavesTheEarlierStudysFolderAsItIs) {
  Q12_REQUIRE_SHARED_DATA();
  Folder earlier;
  earlier.timeId = "050324090703";
  registerFolder(makeFolder(earlier).string());
  ASSERT_GT(registered.MesID, 0);
  const fs::path folder = data / "Objects/17/Measurements" / earlier.timeId;
  const auto contents = [&] {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
      files[e.path().filename().string()] = testsupport::readFile(e.path());
    return files;
  };
  const std::map<std::string, std::string> before = contents();
  ASSERT_TRUE(before.count("DATA.xml"));
  ASSERT_TRUE(before.count("Result.xml"));

  Folder later;
  later.timeId = "060324090703";
  later.root = {{"OPERATORID", "другой оператор"}};
  const fs::path m = makeFolder(later);
  registerFolder(m.string());
  ASSERT_GT(registered.MesID, 0);
  EXPECT_EQ(contents(), before);
  const std::string diagnose = testsupport::xmllintXPath(m / "Result.xml", "string(/ROOT/Diagnose)");
  EXPECT_NE(diagnose.find("<A HREF=\"17/Measurements/" + earlier.timeId + "\">"), std::string::npos) << diagnose;
  EXPECT_NE(diagnose.find("По сравнению с ЭКГ от 05.03.24"), std::string::npos) << diagnose;
}

// The patient's name in a PARUS answer file (".xml") is compared with the
// folder's: regLog.log always, regError.log as well when they differ after
// trimming and upper-casing. The copies keep the folder's own file names.
TEST_F(Registration, ThePatientsNameOfThePARUSAnswerIsChecked) {
  Q12_REQUIRE_SHARED_DATA();
  const struct {
    const char* what;
    const char* timeId;
    const char* file;
    std::string content;
    const char* fio;  // the name read from it; nullptr: no log
    bool differs;
  } cases[] = {
      {"the same name in other letters and blanks", "010324140000", "answer.xml",
       "<ROOT><DATAPACIENT><FIO>  иванов иван ИВАНОВИЧ </FIO></DATAPACIENT></ROOT>", "  иванов иван ИВАНОВИЧ ", false},
      {"another name", "010324140100", "answer.xml", "<ROOT><DATAPACIENT><FIO>Петров Пётр</FIO></DATAPACIENT></ROOT>",
       "Петров Пётр", true},
      {"no XML", "010324140200", "answer.xml", "not xml", "", true},
      {"an upper-case extension", "010324140300", "answer.XML", "<ROOT/>", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Folder f;
    f.timeId = c.timeId;
    f.root = {{"PARUS", "1"}, {"PARUSXMLFILENAME", c.file}};
    const fs::path m = makeFolder(f);
    testsupport::writeFile(m / c.file, c.content);
    registerFolder(m.string());
    const std::int32_t id = registered.MesID;
    ASSERT_GT(id, 0);
    EXPECT_TRUE(fs::exists(m / "Result.xml"));
    const fs::path copies = ParusCopyFolder(id);
    EXPECT_EQ(testsupport::readFile(copies / "DATA.xml"), testsupport::readFile(m / "DATA.xml"));
    EXPECT_EQ(testsupport::readFile(copies / c.file), c.content);
    EXPECT_EQ(fs::exists(copies / "regLog.log"), c.fio != nullptr);
    EXPECT_EQ(fs::exists(copies / "regError.log"), c.differs);
    if (!c.fio) continue;
    const std::string log = "tele_qxw_path=" + m.string() + "/\r\ntpinfo.ParusXMLFileName=" + c.file +
                            "\r\nMesID=" + std::to_string(id) + "\r\ntpinfo.Name=Иванов Иван Иванович\r\n" +
                            "FIOFromParusXML=" + c.fio + "\r\n";
    EXPECT_EQ(plat::fromCp1251(testsupport::readFile(copies / "regLog.log")), log);
    if (c.differs) {
      EXPECT_EQ(plat::fromCp1251(testsupport::readFile(copies / "regError.log")), log);
    }
  }
}

// The text of an HTML fragment as xmllint's HTML parser reads it from a
// page in Windows-1251 (as the pages within it declare).
std::string htmlText(const fs::path& dir, const std::string& html) {
  testsupport::writeFile(dir / "page.html", plat::toCp1251("<html><head><meta charset=\"windows-1251\"></head><body>" +
                                                           html + "</body></html>"));
  std::string text;
  testsupport::runCommand("xmllint --html --xpath 'string(//body)' '" + (dir / "page.html").string() + "' 2>/dev/null",
                          &text);
  return text;
}

std::string str(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The rewrite of the conclusion's HTML lines for the clients: colours and
// sizes of the font tags, a white page, the letter spacing put into the
// first opening font tag; a styled span of the views' HTML stays whole.
TEST(ConclusionHtml, TheRewriteKeepsEveryTagWhole) {
  const struct {
    const char* line;
    const char* rewritten;
  } cases[] = {
      {"<font size=2 color=\"#FFFF00\" face=\"Courier New\">Норма</font>",
       "<font style=\"letter-spacing: 0px;\" size=4 color=\"#000000\" face=\"times new roman\">Норма</font>"},
      {"<font style=\"letter-spacing: 0px;\" color=\"#00ffff\">x</font>",
       "<font style=\"letter-spacing: 0px;\" color=\"#0000a0\">x</font>"},
      {"</font><font size=2>y", "</font><font size=4>y"},
      {"<body bgcolor=\"#003366\">", "<body bgcolor=\"#ffffff\">"},
      {"<body bgcolor=\"#ffffff\"><font size=2 color=\"#ffffff\">",
       "<body bgcolor=\"#ffffff\"><font size=2 color=\"#ffffff\">"},
      {"<p style=\"margin: 0;\"><span style=\"font-family: 'Courier New'; font-size: 10pt; color: "
       "#00ffff;\">Ритм</span></p>",
       "<p style=\"margin: 0;\"><span style=\"font-family: 'times new roman'; font-size: 10pt; color: "
       "#0000a0;\">Ритм</span></p>"},
      {"<p><span style=\"font-family: 'Arial';\">a</span><font color=\"#ffffff\">b</font></p>",
       "<p><span style=\"font-family: 'Arial';\">a</span><font style=\"letter-spacing: 0px;\" "
       "color=\"#0000a0\">b</font></p>"},
      {"font", "font"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NormaliseConclusionHtml({c.line}), std::vector<std::string>{c.rewritten}) << c.line;
}

// The computer conclusion laid out into the back-end's conclusion view is
// what the registration writes: Result.xml's Diagnose as an HTML reader
// reads it, the HTML lines (Diagnose1251) and the plain text
// (DiagnoseUTF8Text) of the answer each hold the heading and every line of
// the main conclusion in their order. The measurement folder is copied into
// the data tree with its sub-folders.
TEST_F(Registration, ResultXmlCarriesTheConclusionLaidOutInTheView) {
  Q12_REQUIRE_SHARED_DATA();
  const fs::path m = makeFolder({});
  testsupport::writeFile(m / "Images/lead.txt", "I");
  registerFolder(m.string());
  ASSERT_GT(registered.MesID, 0);
  std::vector<std::string> main;
  for (const TDecisionLine& l : base().Analysis().DMain) main.push_back(l.Text);
  ASSERT_FALSE(main.empty());
  std::vector<std::string> withHeading{"КОМПЬЮТЕРНОЕ  ЗАКЛЮЧЕНИЕ"};
  withHeading.insert(withHeading.end(), main.begin(), main.end());

  const fs::path result = m / "Result.xml";
  const std::string diagnose = testsupport::xmllintXPath(result, "string(/ROOT/Diagnose)");
  EXPECT_TRUE(testsupport::containsInOrder(htmlText(dir.path(), diagnose), withHeading));
  // One well-formed fragment, no page inside it.
  const testsupport::HtmlFragmentReading read = testsupport::readHtmlFragment(diagnose);
  EXPECT_TRUE(read.complaints.empty()) << testing::PrintToString(read.complaints) << "\n" << diagnose;
  EXPECT_EQ(diagnose.find("<!DOCTYPE"), std::string::npos) << diagnose;
  EXPECT_NE(diagnose.find("<A HREF=\"17/Measurements/050324090703\">"), std::string::npos);
  const std::string styled =
      plat::fromCp1251(str(plat::base64Decode(testsupport::xmllintXPath(result, "string(/ROOT/Diagnose1251)"))));
  EXPECT_EQ(styled, base().sdiagn());
  EXPECT_TRUE(testsupport::containsInOrder(styled, main));
  const std::string text = str(plat::base64Decode(testsupport::xmllintXPath(result, "string(/ROOT/DiagnoseUTF8Text)")));
  EXPECT_EQ(text, base().sdiagnNotHTML());
  EXPECT_TRUE(testsupport::containsInOrder(text, {"ЧСС=", "Эл.ось"}));
  std::string lines;
  for (const std::string& l : main) lines += l + "\r\n";
  EXPECT_TRUE(text.ends_with("\r\n\r\n" + lines)) << text;
  EXPECT_EQ(testsupport::xmllintXPath(result, "count(/ROOT/ResultRV)"), "0");

  const fs::path copy = data / "Objects/17/Measurements/050324090703";
  EXPECT_EQ(testsupport::readFile(copy / "Images/lead.txt"), "I");
  EXPECT_TRUE(fs::exists(copy / "Result.xml"));
}

// A folder registered again whose study already holds an expert's
// conclusion shows the expert's document, not its stored markup: Diagnose
// and the answer's texts hold the document's lines, ResultRV.txt is its RTF
// (read by unrtf), Result.xml carries it with the stored decision, the
// expert and consultant, and TaktText is the text of its first item.
TEST_F(Registration, ARegisteredAgainStudyShowsItsExpertsDocument) {
  Q12_REQUIRE_SHARED_DATA();
  const fs::path m = makeFolder({});
  registerFolder(m.string());
  const std::int32_t study = registered.MesID;
  ASSERT_GT(study, 0);
  std::string expert = "Петров Пётр";
  SetDiagnosys1(base(), study, "Ритм синусовый.\r\nПризнаки гипертрофии левого желудочка.", expert, "SIG", "E-43");
  const std::vector<std::string> document{"Ритм синусовый.", "Признаки гипертрофии левого желудочка."};

  registerFolder(m.string());
  EXPECT_EQ(registered.MesID, study);
  EXPECT_FALSE(registered.ComputerConclusion);
  const fs::path result = m / "Result.xml";
  std::string lint;
  ASSERT_EQ(testsupport::runCommand("xmllint --noout '" + result.string() + "' 2>&1", &lint), 0) << lint;
  const std::string diagnose = testsupport::xmllintXPath(result, "string(/ROOT/Diagnose)");
  EXPECT_TRUE(testsupport::containsInOrder(htmlText(dir.path(), diagnose), document));
  EXPECT_EQ(diagnose.find("<?xml"), std::string::npos) << diagnose;
  EXPECT_EQ(diagnose.find("Items"), std::string::npos) << diagnose;
  EXPECT_EQ(diagnose.find("КОМПЬЮТЕРНОЕ"), std::string::npos);
  const std::string styled =
      plat::fromCp1251(str(plat::base64Decode(testsupport::xmllintXPath(result, "string(/ROOT/Diagnose1251)"))));
  EXPECT_TRUE(testsupport::containsInOrder(styled, document));
  EXPECT_EQ(styled.find("Items"), std::string::npos);
  const std::string text = str(plat::base64Decode(testsupport::xmllintXPath(result, "string(/ROOT/DiagnoseUTF8Text)")));
  EXPECT_TRUE(testsupport::containsInOrder(text, {"ЧСС=", document[0] + "\r\n", document[1] + "\r\n"})) << text;
  EXPECT_EQ(text.find('<'), std::string::npos) << text;

  ASSERT_TRUE(fs::exists(m / "ResultRV.txt"));
  const std::string rtf = testsupport::readFile(m / "ResultRV.txt");
  EXPECT_TRUE(testsupport::containsInOrder(testsupport::unrtfText(rtf), document));
  EXPECT_EQ(str(plat::base64Decode(testsupport::xmllintXPath(result, "string(/ROOT/ResultRV)"))), rtf);
  EXPECT_EQ(plat::base64Decode(testsupport::xmllintXPath(result, "string(/ROOT/ResultXML)")),
            rows("select decision from study where id=:id", study).at(0).asBytes(0));
  EXPECT_EQ(testsupport::xmllintXPath(result, "string(/ROOT/ExpertID)"), "E-43");
  EXPECT_EQ(testsupport::xmllintXPath(result, "string(/ROOT/ConsultantName)"), "Петров Пётр");
  EXPECT_EQ(testsupport::xmllintXPath(result, "string(/ROOT/TaktText)"), document[0]);
}

// The computer conclusion of a patient's later study ends with the
// recommendation heading and the tactics, mirrored in the HTML lines of the
// answer; the first study has none, and neither has a later study of a
// patient with a pacemaker (diagnosis code 21), whose registration sets
// the pacemaker flag.
TEST_F(Registration, TheRecommendationFollowsAnEarlierStudyWithoutAPacemaker) {
  Q12_REQUIRE_SHARED_DATA();
  const struct {
    const char* what;
    std::string objectId, code;
    bool recommendation;
  } patients[] = {{"no pacemaker", "17", "3", true}, {"pacemaker", "18", "21", false}};
  const std::string heading = "Рекомендация</font></div>";
  for (const auto& p : patients) {
    SCOPED_TRACE(p.what);
    for (const char* timeId : {"050324090703", "060324090703"}) {
      const bool first = timeId == std::string("050324090703");
      Folder f;
      f.timeId = timeId;
      f.objectId = p.objectId;
      f.name = "Пациент " + p.objectId + " Иванович";
      const fs::path m = makeFolder(f, data / "Devices" / ("DEV" + p.objectId));
      // The patient's first diagnosis code in the description.
      std::string description = plat::fromCp1251(testsupport::readFile(m / "DATA.xml"));
      const std::size_t end = description.find("    </DATA>");
      ASSERT_NE(end, std::string::npos);
      description.insert(end, "      <DIAGNOSE1>" + p.code + "</DIAGNOSE1>\r\n");
      testsupport::writeFile(m / "DATA.xml", plat::toCp1251(description));
      iwr = 0;
      registerFolder(m.string());
      ASSERT_GT(registered.MesID, 0);
      EXPECT_EQ(iwr, p.code == "21" ? 1 : 0);
      const std::string styled = plat::fromCp1251(
          str(plat::base64Decode(testsupport::xmllintXPath(m / "Result.xml", "string(/ROOT/Diagnose1251)"))));
      EXPECT_EQ(styled.find(heading) != std::string::npos, !first && p.recommendation) << timeId << "\n" << styled;
      std::vector<std::string> main{"ЧСС="};
      for (const TDecisionLine& l : base().Analysis().DMain) main.push_back(l.Text);
      EXPECT_TRUE(testsupport::containsInOrder(styled, main));
      if (!first && p.recommendation) {
        for (const TDecisionLine& l : base().Analysis().DTakt)
          EXPECT_TRUE(testsupport::containsInOrder(styled, {heading, l.Text}));
      }
    }
  }
}

// An RTF text of paragraphs, its Cyrillic as \'xx of Windows-1251.
std::string rtfOf(const std::vector<std::string>& paragraphs) {
  std::string rtf = "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0 Times New Roman;}}\\f0 ";
  for (const std::string& p : paragraphs) {
    for (const char c : plat::toCp1251(p)) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\'%02x", static_cast<unsigned char>(c));
      rtf += hex;
    }
    rtf += "\\par ";
  }
  return rtf + "}";
}

// Each form of an expert's edition stored in turn on the study of a folder
// registered again is what the registration shows, with its own expert:
// Diagnose holds its paragraphs (an HTML page's body as it came, one
// well-formed fragment), the plain text holds them (a paragraph with a bold
// word one line), ResultRV.txt is their RTF (read by unrtf; no earlier
// edition's), Result.xml names the edition's expert and consultant, and
// TaktText is its first paragraph. A ResultRV.txt that the folder brings
// to a study without an expert's conclusion is no document of the study:
// it goes, and Result.xml carries no ResultRV.
TEST_F(Registration, EachEditionFormIsShownWithItsExpert) {
  Q12_REQUIRE_SHARED_DATA();
  const fs::path m = makeFolder({});
  testsupport::writeFile(m / "resultrv.txt", "{\\rtf1 Заключение другого исследования}");
  registerFolder(m.string());
  const std::int32_t study = registered.MesID;
  ASSERT_GT(study, 0);
  EXPECT_EQ(testsupport::xmllintXPath(m / "Result.xml", "count(/ROOT/ResultRV)"), "0");
  EXPECT_EQ(testsupport::xmllintXPath(m / "Result.xml", "string(/ROOT/ExpertID)"), "");
  EXPECT_FALSE(FolderHasFile(m.string(), "ResultRV.txt"));

  const struct {
    const char* what;
    std::string diagnosys, expert, expertId;
    std::vector<std::string> paragraphs;
    std::string shown;  // as Diagnose holds it (a page: its body's paragraphs)
  } editions[] = {
      {"RTF",
       "12" + rtfOf({"Синусовая брадикардия.", "Вариант нормы."}),
       "Сидорова Анна",
       "E-44",
       {"Синусовая брадикардия.", "Вариант нормы."},
       "Синусовая брадикардия."},
      {"HTML",
       "13<html><body><p>Норма.</p><p>Повторить ЭКГ через год.</p></body></html>",
       "Кузнецов Иван",
       "E-45",
       {"Норма.", "Повторить ЭКГ через год."},
       "<p>Норма.</p><p>Повторить ЭКГ через год.</p>"},
      {"HTML with a bold and an italic word",
       "<html><body><p>Ритм <b>синусовый</b>, ЧСС 70</p><p><i>Норма</i> для возраста</p></body></html>",
       "Орлова Вера",
       "E-46",
       {"Ритм синусовый, ЧСС 70", "Норма для возраста"},
       "<p>Ритм <b>синусовый</b>, ЧСС 70</p>"},
      {"item stream",
       "11xml<?xml version=\"1.0\" encoding=\"windows-1251\"?><ROOT><Items><Item ParaNo=\"0\" StyleNo=\"1\">Ритм "
       "синусовый.</Item><Item ParaNo=\"0\" StyleNo=\"0\">Блокада правой ножки.</Item></Items></ROOT>",
       "Петров Пётр",
       "E-43",
       {"Ритм синусовый.", "Блокада правой ножки."},
       "Ритм синусовый."},
  };
  std::string earlier;  // the first paragraph of the edition before
  for (const auto& e : editions) {
    SCOPED_TRACE(e.what);
    std::string expert = e.expert;
    SetDiagnosys1(base(), study, e.diagnosys, expert, "SIG", e.expertId);
    registerFolder(m.string());
    EXPECT_EQ(registered.MesID, study);
    EXPECT_FALSE(registered.ComputerConclusion);
    const fs::path result = m / "Result.xml";
    std::string lint;
    ASSERT_EQ(testsupport::runCommand("xmllint --noout '" + result.string() + "' 2>&1", &lint), 0) << lint;
    const std::string diagnose = testsupport::xmllintXPath(result, "string(/ROOT/Diagnose)");
    EXPECT_TRUE(testsupport::containsInOrder(htmlText(dir.path(), diagnose), e.paragraphs));
    EXPECT_NE(diagnose.find(e.shown), std::string::npos) << diagnose;
    const testsupport::HtmlFragmentReading read = testsupport::readHtmlFragment(diagnose);
    EXPECT_TRUE(read.complaints.empty()) << testing::PrintToString(read.complaints) << "\n" << diagnose;
    const std::string text =
        str(plat::base64Decode(testsupport::xmllintXPath(result, "string(/ROOT/DiagnoseUTF8Text)")));
    EXPECT_TRUE(testsupport::containsInOrder(text, {"ЧСС=", e.paragraphs[0] + "\r\n", e.paragraphs[1] + "\r\n"}))
        << text;

    ASSERT_TRUE(fs::exists(m / "ResultRV.txt"));
    const std::string rtf = testsupport::readFile(m / "ResultRV.txt");
    const std::string rtfText = testsupport::unrtfText(rtf);
    EXPECT_TRUE(testsupport::containsInOrder(rtfText, e.paragraphs));
    if (!earlier.empty()) {
      EXPECT_EQ(rtfText.find(earlier), std::string::npos) << rtfText;
    }
    EXPECT_EQ(str(plat::base64Decode(testsupport::xmllintXPath(result, "string(/ROOT/ResultRV)"))), rtf);
    EXPECT_EQ(testsupport::xmllintXPath(result, "string(/ROOT/ExpertID)"), e.expertId);
    EXPECT_EQ(testsupport::xmllintXPath(result, "string(/ROOT/ConsultantName)"), e.expert);
    EXPECT_EQ(testsupport::xmllintXPath(result, "string(/ROOT/TaktText)"), e.paragraphs[0]);
    earlier = e.paragraphs[0];
  }
}

} // namespace
