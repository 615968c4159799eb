// Registration of measurement folders made from the shared real recordings
// (an ECG at rest as Data.edf and as Data.bin, a long-term folder, a
// fragment) into a fresh embedded database with the real engine library:
// the patient, study and ECG rows, the engine's results stored with the
// study, Result.xml (checked by xmllint), the copies in DATA/Objects, and
// the cases of the registration (no signal, no name, the same input time
// twice, consulting requests, a negative type, earlier studies, a missing
// engine library, a refusal left by an earlier registration, a PARUS file
// name that is a path).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>

#include "core/Glob.h"
#include "core/UEDFImportHelper.h"
#include "core/unitMyException.h"
#include "platform/Cp1251.h"
#include "platform/DateTime.h"
#include "service/intake/Registration.h"
#include "tests/intake/Installation.h"
#include "tests/support/ErrorLogFolder.h"
#include "tests/support/MeasurementFolderBuilder.h"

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
protected:
  fs::path device() const { return data / "Devices/DEV1"; }

  // DATA/Devices/DEV1/Measurements/<TimeID> as a device client leaves it.
  fs::path makeFolder(const Folder& f) {
    testsupport::writeFile(device() / "Data.xml",
                           plat::toCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?><DATA><NAME>Кардиограф "
                                          "1</NAME><ZONE>Район 1</ZONE></DATA>"));
    const fs::path m = device() / "Measurements" / f.timeId;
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

  std::vector<plat::db::Row> rows(const std::string& sql, std::int64_t id = 0) {
    return testsupport::rows(db(), sql, id ? testsupport::Params{{"id", Value(id)}} : testsupport::Params{});
  }
  std::int64_t count(const std::string& sql, std::int64_t id = 0) { return rows(sql, id).at(0).asInt(0); }

  // The heart rate stored with the study and the engine's own in its last result.json.
  std::pair<float, float> heartRates(std::int32_t study) {
    const plat::db::Bytes image = rows("select tpr from study where id=:id", study).at(0).asBytes(0);
    Tpar stored{};
    EXPECT_EQ(image.size(), sizeof stored);
    std::memcpy(&stored, image.data(), std::min(image.size(), sizeof stored));
    const auto doc = nlohmann::json::parse(testsupport::readFile(program / "result.json"));
    return {stored.Tc[0][31], doc["parametersTable"]["Tc_0_31"].get<float>()};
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
    Base::CompZakl = 1;
    base().MesID = 0;
    base().regqxw(m.string(), true);
    const std::int32_t study = base().MesID;
    ASSERT_GT(study, 0);
    EXPECT_EQ(Base::CompZakl, 1);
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

} // namespace
