// Rebuilds of a patient's data folder and of one measurement folder on a
// real Firebird file with the real engine library: the patient id from the
// folder, the confinement to the data folder, the studies walked, the
// patient data.xml, the measurement data.xml, RRX6.xml and res.xml (read
// back by xmllint), and the rebuild of folders that the registration of
// measurement folders made from a real recording filled.
#include <gtest/gtest.h>

#include "core/unitMyException.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "core/Glob_bd.h"
#include "core/UEDFImportHelper.h"
#include "platform/Base64.h"
#include "platform/Cp1251.h"
#include "platform/DateTime.h"
#include "service/conclusions/FolderRebuild.h"
#include "service/intake/DataBin.h"
#include "service/intake/MeasurementFolder.h"
#include "service/intake/Registration.h"
#include "tests/intake/Installation.h"
#include "tests/support/MeasurementFolderBuilder.h"
#include "tests/support/StudyRows.h"

using namespace q12;
using plat::db::Value;
namespace fs = std::filesystem;

namespace {

// What xmllint reads at the path of the file (UTF-8, no final line break).
std::string xpath(const fs::path& file, const std::string& path) {
  std::string out;
  testsupport::runCommand("xmllint --xpath 'string(" + path + ")' '" + file.string() + "' 2>&1", &out);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}
bool wellFormed(const fs::path& file) {
  std::string out;
  const bool ok = testsupport::runCommand("xmllint --noout '" + file.string() + "' 2>&1", &out) == 0;
  EXPECT_TRUE(ok) << file << ": " << out;
  return ok;
}

class FolderRebuild : public testsupport::Installation {
protected:
  fs::path objects() const { return data / "Objects"; }

  std::vector<plat::db::Row> rows(const std::string& sql, const testsupport::Params& p = {}) {
    return testsupport::rows(db(), sql, p);
  }
  std::int32_t patient(std::int32_t id, const std::string& fam, plat::db::Bytes kd = {}, int gender = 1) {
    rows(
        "insert into pacient (id, fam, name, pname, birth_date, gender, address, kd) values (:id, :f, 'Анна', "
        "'Петровна', '1950-06-17', :g, 'Тверь, Садовая 1', :kd) returning id",
        {{"id", Value(std::int64_t{id})}, {"f", Value(fam)}, {"g", Value(std::int64_t{gender})}, {"kd", Value(kd)}});
    return id;
  }
  // A study of the patient registered at the time; its id.
  std::int32_t study(std::int32_t patient, plat::TDateTime at, const std::string& comment = "",
                     std::int64_t consulting = 0, std::int64_t dlit = 0, std::optional<std::int64_t> holter = {}) {
    return static_cast<std::int32_t>(
        rows("insert into study (pacient_id, inputdatetime, comment, consulting, dlit, holtertype) values (:p, :at, "
             ":c, :k, :d, :h) returning id",
             {{"p", Value(std::int64_t{patient})},
              {"at", Value(stamp(at))},
              {"c", Value(comment)},
              {"k", Value(consulting)},
              {"d", Value(dlit)},
              {"h", holter ? Value(*holter) : Value()}})
            .at(0)
            .asInt(0));
  }
  static plat::TDateTime at(int day, int hour = 9, int minute = 7, int second = 3) {
    return plat::encodeDateTime({2024, 3, day, hour, minute, second, 0});
  }
  static plat::db::Timestamp stamp(plat::TDateTime t) {
    const plat::DateTimeParts p = plat::decodeDateTime(t);
    return plat::db::Timestamp{p.year, p.month, p.day, p.hour, p.minute, p.second, 0};
  }
  static plat::db::Bytes kd(std::uint16_t a, std::uint16_t b) {
    return {static_cast<std::uint8_t>(a & 0xff), static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(b & 0xff),
            static_cast<std::uint8_t>(b >> 8)};
  }
  std::set<std::string> measurementFolders(std::int32_t patient) const {
    std::set<std::string> names;
    const fs::path m = objects() / std::to_string(patient) / "Measurements";
    if (fs::is_directory(m))
      for (const auto& e : fs::directory_iterator(m)) names.insert(e.path().filename().string());
    return names;
  }
};

} // namespace

// The patient id is the folder's last name, with or without a final
// separator, with either separator; a name that is no number or a folder
// outside the data folder's Objects fails the request before anything is
// written (one that the client may name is told to lie outside Objects).
TEST_F(FolderRebuild, ThePatientFolderNamesThePatientAndStaysInTheDataFolder) {
  patient(1234, "Смирнова");
  const std::string d = data.string();
  const std::string outsideObjects = "Папка пациента лежит вне папки " + d + "/Objects: ";
  const struct {
    std::string folder;
    std::string fails;     // start of the failure's text; "" for none
    fs::path notCreated;   // a folder that must not exist afterwards
  } cases[] = {
      {d + "/Objects/1234", "", {}},
      {d + "/Objects/1234/", "", {}},
      {d + "\\Objects\\1234\\", "", {}},
      {d + "/Objects/1234abc", "'1234abc' is not a valid integer value", data / "Objects/1234abc"},
      {d + "/Objects/", "'Objects' is not a valid integer value", {}},
      {d + "/Objects/../../CFG/1234", outsideObjects, root / "CFG/1234"},
      // The data folder's other trees: a device's folder keeps its own
      // Data.xml and its incoming Measurements.
      {d + "/Devices/1234", outsideObjects, data / "Devices/1234"},
      {d + "/Objects/../Experts/1234/", outsideObjects, data / "Experts/1234"},
      {(root / "Elsewhere/1234").string(), outsideObjects, root / "Elsewhere"},
      {"/etc/1234", "Путь вне разрешённых папок", {}},
      {"Objects/1234", "Путь вне разрешённых папок", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    fs::remove_all(objects());
    for (int op = 0; op < 2; ++op) {
      try {
        if (op == 0) UpdatePatient(base(), c.folder, true, false);
        else UpdateMeasurement(base(), c.folder, "050324090703");
        EXPECT_EQ(c.fails, "") << "op " << op;
      } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind(c.fails, 0), 0u) << e.what();
        EXPECT_NE(c.fails, "");
      }
      if (!c.notCreated.empty()) {
        EXPECT_FALSE(fs::exists(c.notCreated));
      }
      if (c.fails.empty()) {
        const fs::path x = objects() / "1234/data.xml";
        ASSERT_TRUE(fs::exists(x));
        EXPECT_EQ(xpath(x, "/ROOT/ID"), "1234");
        EXPECT_TRUE(fs::is_directory(objects() / "1234/Measurements"));
      }
    }
  }
}

// The patient's data.xml: its elements from the patient row, rewritten only
// when asked to or when missing, none for a patient without a row, and
// PacemakerFile.xml beside it for a pacemaker code.
TEST_F(FolderRebuild, PatientDataXmlOfTheRebuild) {
  const struct {
    const char* what;
    plat::db::Bytes kd;
    int gender;
    const char* d1;
    const char* d2;
    bool pacemaker;
  } cases[] = {
      {"no codes", {}, 1, "0", "0", false},
      {"codes 5 and 40000", kd(5, 40000), 0, "5", "40000", false},
      {"pacemaker first", kd(21, 3), 1, "21", "3", true},
      {"pacemaker second", kd(7, 21), 1, "7", "21", true},
      {"one code only", {9, 0}, 1, "9", "0", false},
  };
  std::int32_t id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    patient(++id, "Кузнецова", c.kd, c.gender);
    const fs::path folder = objects() / std::to_string(id);
    UpdatePatient(base(), folder.string(), false, false);
    const fs::path x = folder / "data.xml";
    ASSERT_TRUE(wellFormed(x));
    EXPECT_NE(testsupport::readFile(x).find("encoding=\"windows-1251\""), std::string::npos);
    EXPECT_EQ(xpath(x, "/ROOT/ID"), std::to_string(id));
    EXPECT_EQ(xpath(x, "/ROOT/Name"), "Кузнецова Анна Петровна");
    EXPECT_EQ(xpath(x, "/ROOT/Address"), "Тверь, Садовая 1");
    EXPECT_EQ(xpath(x, "/ROOT/BirthDate"), "17.06.1950");
    EXPECT_EQ(xpath(x, "/ROOT/Gender"), c.gender == 1 ? "М" : "Ж");
    EXPECT_EQ(xpath(x, "/ROOT/Diagnose1"), c.d1);
    EXPECT_EQ(xpath(x, "/ROOT/Diagnose2"), c.d2);
    EXPECT_EQ(xpath(x, "count(/ROOT/*)"), "9");
    EXPECT_EQ(xpath(x, "name(/ROOT/*[6])"), "TextDescription");
    EXPECT_EQ(fs::exists(folder / "PacemakerFile.xml"), c.pacemaker);
    if (c.pacemaker) {
      EXPECT_EQ(fs::file_size(folder / "PacemakerFile.xml"), 0u);
    }

    // Kept unless asked to rewrite it.
    testsupport::writeFile(x, "kept");
    UpdatePatient(base(), folder.string(), false, false);
    EXPECT_EQ(testsupport::readFile(x), "kept");
    UpdatePatient(base(), folder.string(), true, false);
    EXPECT_EQ(xpath(x, "/ROOT/ID"), std::to_string(id));
  }
  // A patient that does not exist (no row, no study) is not found and
  // nothing is made for it; one without a row whose studies are there gets
  // no data.xml and its studies' folders. The measurement rebuild's form
  // has no codes and no pacemaker file in the patient folder.
  for (int op = 0; op < 2; ++op) {
    try {
      if (op == 0) UpdatePatient(base(), (objects() / "999").string(), true, false);
      else UpdateMeasurement(base(), (objects() / "999").string(), "050324090703");
      ADD_FAILURE() << "op " << op << " rebuilt a patient that does not exist";
    } catch (const TMyException& e) {
      EXPECT_EQ(std::string(e.what()), "Пациент № 999 не найден");
    }
    EXPECT_FALSE(fs::exists(objects() / "999"));
  }
  study(999, at(5));
  UpdatePatient(base(), (objects() / "999").string(), true, false);
  EXPECT_FALSE(fs::exists(objects() / "999/data.xml"));
  EXPECT_EQ(measurementFolders(999), std::set<std::string>{"050324090703"});
  patient(300, "Орлова", kd(21, 21));
  UpdateMeasurement(base(), (objects() / "300").string(), "000000000000");
  const fs::path x = objects() / "300/data.xml";
  ASSERT_TRUE(wellFormed(x));
  EXPECT_EQ(xpath(x, "count(/ROOT/*)"), "7");
  EXPECT_EQ(xpath(x, "/ROOT/Name"), "Орлова Анна Петровна");
  EXPECT_FALSE(fs::exists(objects() / "300/PacemakerFile.xml"));
  EXPECT_EQ(measurementFolders(300), std::set<std::string>{});
}

// The studies a patient folder rebuild walks: the newest 20 of those that
// are not long-lead, not Holter and not refused (unless consulted); without
// sub-folder rebuild each gets its folder only.
TEST_F(FolderRebuild, TheWalkCoversTheNewestTwentyCountingStudies) {
  patient(7, "Волкова");
  std::set<std::string> expected;
  for (int day = 1; day <= 25; ++day) {
    study(7, at(day));
    if (day > 5) expected.insert(Base::TimeID(at(day)));
  }
  // Not counted: refused, long-lead, Holter; counted: refused but consulted.
  study(7, at(26, 10), "отказ");
  study(7, at(26, 11), "ОТКАЗ");
  study(7, at(26, 12), "", 0, 1);
  for (int h = 1; h <= 3; ++h) study(7, at(27, h), "", 0, 0, h);
  study(7, at(28), "отказ", 2);
  const std::int32_t nullComment = study(7, at(26, 13));
  rows("update study set comment = null where id = :id returning id", {{"id", Value(std::int64_t{nullComment})}});
  study(8, at(29));  // another patient's
  expected.erase(Base::TimeID(at(6)));
  expected.insert(Base::TimeID(at(28)));
  UpdatePatient(base(), (objects() / "7").string(), false, false);
  EXPECT_EQ(measurementFolders(7), expected);
  for (const std::string& t : expected) EXPECT_TRUE(fs::is_empty(objects() / "7/Measurements" / t)) << t;
  EXPECT_EQ(Base::InpDateTele, at(28));
}

namespace {

constexpr const char* kRecording = "edf/ptb_s0010_500hz_10s.edf";

// Measurement folders registered from the real recording (12 channels at
// 500 Hz in Data.bin) for patient 1, and their rebuild.
class RegisteredFolders : public FolderRebuild {
protected:
  // DATA/Devices/DEV1/Measurements/<TimeID> as a device client leaves it,
  // registered; the study's id.
  std::int32_t registerFolder(const std::string& timeId) {
    const fs::path device = data / "Devices/DEV1";
    testsupport::writeFile(device / "Data.xml",
                           plat::toCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?><DATA><NAME>Кардиограф "
                                          "1</NAME><ZONE>Район 1</ZONE></DATA>"));
    const fs::path m = device / "Measurements" / timeId;
    fs::create_directories(m);
    testsupport::DataXmlWriter x;
    x.root("STROK", "12").root("FREQUENCY", "500").objectId("1");
    x.patient("NAME", "Иванов Иван Иванович").patient("BIRTHDATE", "17.06.1950").patient("GENDER", "М");
    x.write(m / "DATA.xml");
    TEDFImportHelper real;
    real.readEDF(testsupport::sharedFile(kRecording).string());
    const TQ12ECGObj* ecg = real.getQ12ECG();
    std::vector<testsupport::BinChannel> channels;
    for (int c = 1; c <= 12; ++c) channels.push_back({std::to_string(c), 100, 0, true});
    testsupport::writeFile(m / "Data.bin", testsupport::DataBinWriter(channels).frames(
                                               ecg->LenghtECGSec() * ecg->Frequency(), [&](std::size_t c, long k) {
                                                 return ecg->GetECG(static_cast<int>(c) + 1, k);
                                               }));
    TRegistration reg;
    regqxw(base(), reg, m.string());
    return reg.MesID;
  }
  fs::path folderOf(const std::string& timeId) const { return objects() / "1/Measurements" / timeId; }

  // The columns the analysis stores with a study.
  std::vector<plat::db::Bytes> stored(std::int32_t study) {
    const plat::db::Row r =
        rows("select tpr, x6, rr, cikl1, cikl2 from study where id = :id", {{"id", Value(std::int64_t{study})}}).at(0);
    return {r.asBytes(0),
            r.asBytes(1),
            r.asBytes(2),
            {static_cast<std::uint8_t>(r.asInt(3))},
            {static_cast<std::uint8_t>(r.asInt(4))}};
  }
  static std::map<std::string, std::string> files(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.is_regular_file()) out[e.path().filename().string()] = testsupport::readFile(e.path());
    return out;
  }
  // The files of the folder named `name` in any letter case.
  static std::map<std::string, std::string> caseless(const std::map<std::string, std::string>& files,
                                                     const std::string& name) {
    const auto lower = [](std::string t) {
      for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return t;
    };
    std::map<std::string, std::string> out;
    for (const auto& [file, content] : files)
      if (lower(file) == lower(name)) out[file] = content;
    return out;
  }
  static plat::db::Bytes decoded(const fs::path& file, const std::string& path) {
    std::vector<std::uint8_t> b = plat::base64Decode(xpath(file, path));
    return plat::db::Bytes(b.begin(), b.end());
  }
};

} // namespace

// Rebuilding the folders of registered studies reproduces what the
// registration stored and wrote: the measurements stored with each study,
// the kept device description, the patient's fields, RRX6.xml from the
// stored cycle tables.
TEST_F(RegisteredFolders, RebuildingRegisteredFoldersReproducesTheRegisteredFiles) {
  Q12_REQUIRE_SHARED_DATA();
  const std::vector<std::string> times = {"050324090703", "060324100805"};
  std::vector<std::int32_t> studies;
  for (const std::string& t : times) studies.push_back(registerFolder(t));
  ASSERT_EQ(rows("select id from pacient").size(), 1u);
  ASSERT_EQ(rows("select id from pacient").at(0).asInt(0), 1);
  std::vector<std::vector<plat::db::Bytes>> before;
  std::vector<std::map<std::string, std::string>> registered;
  for (std::size_t i = 0; i < times.size(); ++i) {
    ASSERT_GT(studies[i], 0);
    before.push_back(stored(studies[i]));
    registered.push_back(files(folderOf(times[i])));
    ASSERT_TRUE(registered.back().count("DATA.xml"));
    ASSERT_TRUE(registered.back().count("Result.xml"));
    testsupport::writeFile(dir / ("registered" + times[i] + ".xml"), registered.back().at("Result.xml"));
  }

  // The first folder loses its data.xml: the rebuild writes it anew from
  // the database; the second keeps the registered one.
  fs::remove(folderOf(times[0]) / "DATA.xml");
  UpdatePatient(base(), (objects() / "1").string(), true, true);

  const fs::path patientXml = objects() / "1/data.xml";
  ASSERT_TRUE(wellFormed(patientXml));
  EXPECT_EQ(xpath(patientXml, "/ROOT/ID"), "1");
  EXPECT_EQ(xpath(patientXml, "/ROOT/Name"), "ИВАНОВ ИВАН ИВАНОВИЧ");  // the registration stores names upper-cased
  EXPECT_EQ(xpath(patientXml, "/ROOT/BirthDate"), "17.06.1950");
  EXPECT_EQ(xpath(patientXml, "/ROOT/Gender"), "М");
  for (std::size_t i = 0; i < times.size(); ++i) {
    SCOPED_TRACE(times[i]);
    const fs::path m = folderOf(times[i]);
    const std::map<std::string, std::string> now = files(m);
    {
      // data.bin: leads I, II and V1 to V6 of the stored ECG in 8 channels;
      // the registered device file carries the twelve leads.
      auto grids = std::make_unique<std::array<tarr, 2>>();
      const fs::path reg = dir / "registered.bin";
      testsupport::writeFile(reg, registered[i].at("Data.bin"));
      LoadDATABin(reg.string(), (*grids)[0]);
      const std::string rebuilt = testsupport::readFile(FolderFile(m.string(), "data.bin"));
      EXPECT_EQ(rebuilt.size(), 90u + 5000u * 8u * 2u);
      LoadDATABin(FolderFile(m.string(), "data.bin"), (*grids)[1]);
      // The stored (packed) ECG keeps each lead as differences from its first
      // sample, so the rebuilt samples are the registered ones less that one.
      long equal = 0;
      for (long lead : {1, 2, 7, 8, 9, 10, 11, 12})
        for (long k = 1; k <= 5000; ++k) equal += (*grids)[1][lead][k] == (*grids)[0][lead][k] - (*grids)[0][lead][1];
      EXPECT_EQ(equal, 40000);
      // dataf.bin (written as none was there): the same channels and samples.
      ASSERT_TRUE(fs::exists(m / "dataf.bin"));
      LoadDATABin((m / "dataf.bin").string(), (*grids)[0]);
      EXPECT_EQ(std::memcmp(&(*grids)[0], &(*grids)[1], sizeof(tarr)), 0);
      std::printf("[ figures  ] %s: data.bin %ld of 40,000 samples as registered\n", times[i].c_str(), equal);
    }
    if (i == 0) {
      const fs::path x = m / "data.xml";
      ASSERT_TRUE(wellFormed(x));
      EXPECT_NE(testsupport::readFile(x).find("encoding=\"utf-8\""), std::string::npos);
      EXPECT_EQ(xpath(x, "/ROOT/Object/ID"), "1");
      EXPECT_EQ(xpath(x, "/ROOT/Object/DATA/Name"), "ИВАНОВ ИВАН ИВАНОВИЧ");
      EXPECT_EQ(xpath(x, "/ROOT/Object/DATA/BirthDate"), "17.06.1950");
      EXPECT_EQ(xpath(x, "/ROOT/Object/DATA/Gender"), "М");
      EXPECT_EQ(xpath(x, "count(/ROOT/Medsister)"), "0");
      EXPECT_EQ(xpath(x, "/ROOT/Frequency"), "500");
      EXPECT_EQ(xpath(x, "/ROOT/Type"), "0");
      EXPECT_EQ(caseless(now, "data.xml").size(), 1u);
    } else {
      // An existing data.xml is kept, whatever its letter case, and no
      // second one is written beside it.
      EXPECT_EQ(caseless(now, "data.xml"), caseless(registered[i], "data.xml"));
    }
    EXPECT_EQ(stored(studies[i]), before[i]);  // the re-analysis stores what the registration stored
    const fs::path rrx6 = m / "RRX6.xml";
    ASSERT_TRUE(wellFormed(rrx6));
    EXPECT_EQ(decoded(rrx6, "/ROOT/TekX6"), before[i][1]);
    EXPECT_EQ(decoded(rrx6, "/ROOT/TekRR"), before[i][2]);
    EXPECT_EQ(xpath(rrx6, "/ROOT/TekCikl1"), std::to_string(before[i][3][0]));
    EXPECT_EQ(xpath(rrx6, "/ROOT/TekCikl2"), std::to_string(before[i][4][0]));
    EXPECT_EQ(xpath(rrx6, "/ROOT/TekFrequency"), "500");
    EXPECT_EQ(xpath(rrx6, "/ROOT/TekX6/@*[local-name()=\"dt\"]"), "bin.base64");
    // result.xml in the rebuild form names the same study and measurement
    // and carries the same ECG parameter lines as the registered one (the
    // two forms differ otherwise: version, conclusion layout, elements).
    const fs::path result = FolderFile(m.string(), "result.xml"), reg = dir / ("registered" + times[i] + ".xml");
    ASSERT_TRUE(wellFormed(result));
    // The registered files are replaced, not doubled.
    for (const char* name : {"Result.xml", "Data.bin"}) {
      const auto named = [&](const std::map<std::string, std::string>& f) {
        std::string lower = name;
        lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
        return f.count(name) + f.count(lower);
      };
      EXPECT_EQ(named(now), named(registered[i])) << name;
    }
    EXPECT_EQ(xpath(result, "/ROOT/Version"), "0");
    EXPECT_EQ(xpath(result, "/ROOT/MeasID"), xpath(reg, "/ROOT/MeasID"));
    EXPECT_EQ(xpath(result, "/ROOT/MeasurementID"), "1/Measurements/" + times[i]);
    EXPECT_NE(xpath(reg, "/ROOT/Diagnose").find("1/Measurements/" + times[i]), std::string::npos);
    const auto parameters = [&](const fs::path& f) {
      const plat::db::Bytes b = decoded(f, "/ROOT/DiagnoseParametersUTF8Text");
      std::string t(b.begin(), b.end());
      while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
      return t;
    };
    EXPECT_EQ(parameters(result), parameters(reg));
    EXPECT_NE(parameters(result), "");
  }

  // A second walk keeps the measurement folders' data.xml and RRX6.xml and
  // rewrites data.bin.
  const auto fileOf = [&](const std::string& t, const char* name) { return FolderFile(folderOf(t).string(), name); };
  for (const std::string& t : times) {
    testsupport::writeFile(fileOf(t, "RRX6.xml"), "kept");
    testsupport::writeFile(fileOf(t, "data.bin"), "stale");
  }
  const std::string firstDataXml = testsupport::readFile(folderOf(times[0]) / "data.xml");
  UpdatePatient(base(), (objects() / "1").string(), false, true);
  for (const std::string& t : times) {
    SCOPED_TRACE(t);
    EXPECT_EQ(testsupport::readFile(fileOf(t, "RRX6.xml")), "kept");
    EXPECT_EQ(fs::file_size(fileOf(t, "data.bin")), 90u + 5000u * 8u * 2u);
  }
  EXPECT_EQ(testsupport::readFile(folderOf(times[0]) / "data.xml"), firstDataXml);

  // The measurement rebuild replaces data.xml by its own form, with the
  // registered patient and study.
  UpdateMeasurement(base(), (objects() / "1").string(), times[1]);
  const fs::path x = FolderFile(folderOf(times[1]).string(), "data.xml");
  ASSERT_TRUE(wellFormed(x));
  EXPECT_EQ(xpath(x, "/ROOT/Object/ID"), "1");
  EXPECT_EQ(xpath(x, "/ROOT/Object/DATA/Name"), "ИВАНОВ ИВАН ИВАНОВИЧ");
  EXPECT_EQ(xpath(x, "/ROOT/Object/DATA/BirthDate"), "17.06.1950");
  EXPECT_EQ(xpath(x, "/ROOT/Object/DATA/Gender"), "М");
  EXPECT_EQ(xpath(x, "/ROOT/MeasurementID"), std::to_string(studies[1]));
  EXPECT_EQ(xpath(x, "/ROOT/PatientID"), "1");
  EXPECT_EQ(xpath(x, "/ROOT/ExamNumber"), "2");
  EXPECT_EQ(xpath(x, "/ROOT/Source"), "Кардиограф 1");
  EXPECT_EQ(xpath(x, "/ROOT/Domains"), "Район 1");
  EXPECT_EQ(xpath(x, "/ROOT/Frequency"), "500");
  EXPECT_EQ(xpath(x, "/ROOT/Type"), "0");
  EXPECT_FALSE(fs::exists(folderOf(times[1]) / "res.xml"));  // no expert conclusion
}

// The measurement folder rebuild of the named TimeID in each state of the
// study: its own data.xml form replacing the registered one, RRX6.xml and
// result.xml always rewritten, res.xml only with an expert conclusion,
// refused studies rebuilt too, a TimeID that names none writing nothing.
TEST_F(RegisteredFolders, MeasurementRebuildOfTheNamedStudy) {
  Q12_REQUIRE_SHARED_DATA();
  const std::string timeId = "050324090703";
  const std::int32_t st = registerFolder(timeId);
  ASSERT_GT(st, 0);
  const fs::path m = folderOf(timeId);
  const testsupport::Params id{{"id", Value(std::int64_t{st})}};
  auto grids = std::make_unique<std::array<tarr, 2>>();
  LoadDATABin((m / "Data.bin").string(), (*grids)[0]);
  const auto doctorValues = [&](float css) {
    auto r = std::make_unique<TPacientInfo>();
    r->DoctorValues.CSS = css;
    r->SaveDoctorValues(db(), st);
  };
  const Bytes document = {'<', 'h', 't', 'm', 'l', '>', 'x', '<', '/', 'h', 't', 'm', 'l', '>'};
  const struct {
    const char* what;
    std::string timeId;  // the TimeID asked for
    std::function<void()> before;
    std::function<void(const fs::path& x)> check;  // x: the data.xml, when the study was rebuilt
  } cases[] = {
      {"as registered", timeId, nullptr,
       [&](const fs::path& x) {
         EXPECT_EQ(xpath(x, "/ROOT/Object/DATA/Diagnose1"), "0");
         EXPECT_EQ(xpath(x, "/ROOT/Object/DATA/IVR"), "0");
         EXPECT_EQ(xpath(x, "count(/ROOT/DoctorValues)"), "0");
         EXPECT_EQ(xpath(x, "/ROOT/Object/DATA/Constitution"), "Нормостеник");
         EXPECT_FALSE(fs::exists(m / "PacemakerFile.xml"));
         EXPECT_FALSE(fs::exists(m / "res.xml"));
       }},
      {"refused", timeId, [&] { rows("update study set comment = 'отказ' where id = :id returning id", id); },
       [&](const fs::path& x) { EXPECT_EQ(xpath(x, "/ROOT/MeasurementID"), std::to_string(st)); }},
      {"pacemaker and constitution", timeId,
       [&] {
         rows("update study set kd = :kd, kons = 2 where id = :id returning id",
              {{"kd", Value(kd(30, 21))}, {"id", Value(std::int64_t{st})}});
         rows("update or insert into diagn (kd, name) values (30, 'Гипертония') matching (kd) returning kd");
       },
       [&](const fs::path& x) {
         EXPECT_EQ(xpath(x, "/ROOT/Object/DATA/Diagnose1"), "30");
         EXPECT_EQ(xpath(x, "/ROOT/Object/DATA/DiagnoseText1"), "Гипертония");
         EXPECT_EQ(xpath(x, "/ROOT/Object/DATA/Diagnose2"), "21");
         EXPECT_EQ(xpath(x, "count(/ROOT/Object/DATA/DiagnoseText2)"), "0");
         EXPECT_EQ(xpath(x, "/ROOT/Object/DATA/IVR"), "1");
         EXPECT_EQ(xpath(x, "/ROOT/Object/DATA/Constitution"), "Астеник");
         EXPECT_TRUE(fs::exists(m / "PacemakerFile.xml"));
       }},
      {"doctor's values of rate 0", timeId, [&] { doctorValues(0); },
       [&](const fs::path& x) { EXPECT_EQ(xpath(x, "count(/ROOT/DoctorValues)"), "0"); }},
      {"doctor's values of rate 72", timeId, [&] { doctorValues(72); },
       [&](const fs::path& x) { EXPECT_EQ(xpath(x, "number(/ROOT/DoctorValues/CSS)"), "72"); }},
      {"an expert's conclusion", timeId,
       [&] {
         rows("update study set decision = :d where id = :id returning id",
              {{"d", Value(document)}, {"id", Value(std::int64_t{st})}});
       },
       [&](const fs::path&) {
         ASSERT_TRUE(wellFormed(m / "res.xml"));
         EXPECT_EQ(decoded(m / "res.xml", "/ROOT/Zakl"), document);
       }},
      {"another time", "050324090704", nullptr, nullptr},
      {"letters", "05032409070a", nullptr, nullptr},
      {"too short", "0503240907", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rows("update study set comment = '', kd = null, kons = 0, decision = null where id = :id returning id", id);
    rows("delete from doctorvalues where study_id = :id", id);
    for (const char* f : {"RRX6.xml", "res.xml", "PacemakerFile.xml"}) fs::remove(m / f);
    testsupport::writeFile(m / "RRX6.xml", "stale");
    if (c.before) c.before();
    const auto registered = files(m);
    UpdateMeasurement(base(), (objects() / "1").string(), c.timeId);
    EXPECT_EQ(measurementFolders(1), std::set<std::string>{timeId});
    if (!c.check) {
      EXPECT_EQ(files(m), registered);
      continue;
    }
    const fs::path x = FolderFile(m.string(), "data.xml");
    ASSERT_TRUE(wellFormed(x));
    EXPECT_NE(testsupport::readFile(x).find("encoding=\"windows-1251\""), std::string::npos);
    EXPECT_EQ(xpath(x, "/ROOT/MeasurementID"), std::to_string(st));
    EXPECT_EQ(xpath(x, "/ROOT/Transformed"), "1");
    EXPECT_EQ(xpath(x, "/ROOT/Amplitude"), "100");
    EXPECT_EQ(xpath(x, "name(/ROOT/*[6])"), "OperatorID");
    ASSERT_TRUE(wellFormed(m / "RRX6.xml"));  // rewritten
    EXPECT_EQ(decoded(m / "RRX6.xml", "/ROOT/TekX6"), stored(st)[1]);
    EXPECT_FALSE(fs::exists(m / "dataf.bin"));
    // data.bin: the twelve leads of the stored ECG (each less its first sample).
    const std::string bin = testsupport::readFile(FolderFile(m.string(), "data.bin"));
    ASSERT_GE(bin.size(), 2u);
    EXPECT_EQ(bin[0], 12);
    LoadDATABin(FolderFile(m.string(), "data.bin"), (*grids)[1]);
    long equal = 0;
    for (long lead : {1, 2, 7, 8, 9, 10, 11, 12})
      for (long k = 1; k <= 5000; ++k) equal += (*grids)[1][lead][k] == (*grids)[0][lead][k] - (*grids)[0][lead][1];
    EXPECT_EQ(equal, 40000);
    c.check(x);
  }
}

// An earlier study that the comparison names but that cannot be loaded (a
// long-term study of the blood-pressure kind) fails the rebuild with a clear error instead of ending it
// quietly with the later studies left unbuilt.
TEST_F(RegisteredFolders, AComparisonStudyThatCannotBeLoadedFailsTheRebuild) {
  Q12_REQUIRE_SHARED_DATA();
  const std::int32_t st = registerFolder("050324090703");
  ASSERT_GT(st, 0);
  const std::int32_t holter = study(1, at(4), "", 0, 0, 2);  // blood-pressure kind: listed, not loadable
  for (int op = 0; op < 2; ++op) {
    SCOPED_TRACE(op);
    try {
      if (op == 0) UpdatePatient(base(), (objects() / "1").string(), false, true);
      else UpdateMeasurement(base(), (objects() / "1").string(), "050324090703");
      ADD_FAILURE() << "the rebuild passed";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), "Исследование № " + std::to_string(holter) +
                                           " для сравнения с исследованием № " + std::to_string(st) + " не загружено");
    }
  }
}
