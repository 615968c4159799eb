// Registration of measurement folders by the layout of their Data.bin, into
// a fresh embedded database with the real engine library: the two-channel
// device (D, A) is stored and analysed like the other layouts; a signal too
// short to analyse, or a short record whose frames are not there, is refused
// naming the file before any row is written, as is a Data.edf the EDF reader
// refuses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/UEDFImportHelper.h"
#include "core/unitMyException.h"
#include "platform/Cp1251.h"
#include "service/intake/Registration.h"
#include "service/intake/tele_qxw_work.h"
#include "tests/intake/Installation.h"
#include "tests/support/MeasurementFolderBuilder.h"
#include "tests/support/StudyRows.h"
#include "tools/support/EdfBuilder.h"

using namespace q12;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTwoLeads = "edf/mitdb100_500hz_60s_w0.edf";

class RegistrationSignal : public testsupport::Installation {
public:
  // Patient 17, whom the folders' descriptions name.
  void SetUp() override {
    Installation::SetUp();
    seedPatient(17, "ИВАНОВ", "ИВАН", "ИВАНОВИЧ", {1950, 6, 17}, 1);
  }
  // DATA/Devices/DEV1/Measurements/<TimeID> with DATA.xml and this Data.bin.
  fs::path makeFolder(const std::string& timeId, const std::string& dataBin, int stroks, int frequency) {
    const fs::path object = data / "Devices/DEV1";
    testsupport::writeFile(object / "Data.xml",
                           plat::toCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?><DATA><NAME>Кардиограф "
                                          "1</NAME><ZONE>Район 1</ZONE></DATA>"));
    const fs::path m = object / "Measurements" / timeId;
    fs::create_directories(m);
    testsupport::DataXmlWriter()
        .root("STROK", std::to_string(stroks))
        .root("FREQUENCY", std::to_string(frequency))
        .objectId("17")
        .patient("NAME", "Иванов Иван Иванович")
        .patient("BIRTHDATE", "17.06.1950")
        .patient("GENDER", "М")
        .write(m / "DATA.xml");
    testsupport::writeFile(m / "Data.bin", dataBin);
    return m;
  }
  std::vector<plat::db::Row> rows(const std::string& sql, std::int64_t id = 0) {
    return testsupport::rows(db(), sql, id ? testsupport::Params{{"id", plat::db::Value(id)}} : testsupport::Params{});
  }
  std::int64_t count(const std::string& sql) { return rows(sql).at(0).asInt(0); }
  // The first 10 s of a real two-lead recording, and the two-channel
  // device's Data.bin (channels D and A) that carries them.
  const TQ12ECGObj& twoLeads() {
    real.readEDF(testsupport::sharedFile(kTwoLeads).string());
    return *real.getQ12ECG();
  }
  static std::string twoChannelFile(const TQ12ECGObj& ecg) {
    return testsupport::DataBinWriter(testsupport::binChannels({"D", "A"})).frames(5000, [&](std::size_t c, long k) {
      return ecg.GetECG(int(c) + 1, k);
    });
  }

private:
  TEDFImportHelper real;
};

// Channels D and A of the two-channel device carry a real two-lead
// recording: the study's ECG row keeps the device's three leads (D, A and
// J = A - D) over its two recorded channels, and the engine analyses it.
TEST_F(RegistrationSignal, TheTwoChannelDeviceIsStoredAndAnalysed) {
  Q12_REQUIRE_SHARED_DATA();
  const TQ12ECGObj* ecg = &twoLeads();
  const fs::path m = makeFolder("070324090703", twoChannelFile(*ecg), 12, 500);
  registerFolder(m.string());
  const std::int32_t study = registered.MesID;
  ASSERT_GT(study, 0);
  const auto row = rows("select \"TYPE\", leads_count, leads, lenghtsec, frequency from ecg where study_id=:id", study);
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0].asInt(0), D_A_J);
  EXPECT_EQ(row[0].asInt(1), 3);
  EXPECT_EQ(row[0].asBytes(2), (plat::db::Bytes{1, 11, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(row[0].asInt(3), 10);
  EXPECT_EQ(row[0].asInt(4), 500);
  EXPECT_NE(rows("select comment from study where id=:id", study).at(0).asText(0), "отказ");

  // The rate the engine found is the one stored with the study.
  const auto doc = nlohmann::json::parse(testsupport::readFile(program / "result.json"));
  const float engine = doc["parametersTable"]["Tc_0_31"].get<float>();
  const plat::db::Bytes image = rows("select tpr from study where id=:id", study).at(0).asBytes(0);
  Tpar stored{};
  ASSERT_EQ(image.size(), sizeof stored);
  std::memcpy(&stored, image.data(), sizeof stored);
  EXPECT_EQ(stored.Tc[0][TcChSS], engine);
  EXPECT_GT(engine, 60.0f);
  EXPECT_LT(engine, 90.0f);
  std::printf("[ figures  ] D, A: stored heart rate %.1f, engine %.1f\n", stored.Tc[0][TcChSS], engine);

  // Loaded again, the study's main ECG is the two recorded channels (kept
  // packed: each from its first sample on).
  TQ12ECGObj* main = base().Analysis().Pacient()->LoadInfo(db(), study);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->ECGType(), D_A_J);
  ASSERT_EQ(main->LeadsCount(), 2);
  for (int c = 1; c <= 2; ++c)
    for (long k : {1L, 2500L, 4999L}) EXPECT_EQ(main->GetECG(c, k), ecg->GetECG(c, k) - ecg->GetECG(c, 1)) << k;
}

// The patient's next two-channel study is compared with the earlier one:
// the earlier study is laid out as a data.bin of its two recorded channels,
// which the intake's reader takes back as the device's file, and the new
// study registers.
TEST_F(RegistrationSignal, AnEarlierTwoChannelStudyIsLaidOutForTheComparison) {
  Q12_REQUIRE_SHARED_DATA();
  const TQ12ECGObj& ecg = twoLeads();
  const std::string file = twoChannelFile(ecg);
  registerFolder(makeFolder("070324090703", file, 12, 500).string());
  const std::int32_t earlier = registered.MesID;
  ASSERT_GT(earlier, 0);
  // As a study that came without a folder of its own (an upload): the
  // comparison lays it out.
  fs::remove_all(data / "Objects/17/Measurements/070324090703");
  registerFolder(makeFolder("080324090703", file, 12, 500).string());
  EXPECT_GT(registered.MesID, earlier);
  EXPECT_EQ(count("select count(*) from ecg"), 2);

  const std::string laidOut = testsupport::readFile(data / "Objects/17/Measurements/070324090703/data.bin");
  // Two channels "I" and "V5" (the codes 1 and 11 of D and A), two values a frame.
  EXPECT_EQ(laidOut.size(), 2u + 11u + 12u + 5000u * 2u * 2u);
  std::istringstream in(laidOut);
  TTeleSignal s;
  LoadECGFromStream(in, 12, s);
  EXPECT_EQ(s.chC, 2);
  ASSERT_EQ(s.lECG, 5000);
  // The stored channels are kept packed: each from its first sample on.
  for (const auto& [lead, channel] : {std::pair{1L, 1}, std::pair{11L, 2}})
    for (long k : {1L, 2500L, 4999L})
      EXPECT_EQ((*s.AFT3)[lead][k], ecg.GetECG(channel, k) - ecg.GetECG(channel, 1)) << lead << " " << k;
}

// Frames too few for the record the layout makes: refused naming Data.bin,
// with the frames there and the frames needed; no patient, study or ECG row.
TEST_F(RegistrationSignal, ASignalTooShortToAnalyseIsRefused) {
  const std::vector<std::string> twelve = {"I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"};
  const std::vector<std::string> eight = {"I", "II", "V1", "V2", "V3", "V4", "V5", "V6"};
  const std::vector<std::string> six(twelve.begin(), twelve.begin() + 6);
  const struct {
    const char* what;
    std::vector<std::string> channels;
    long frames;
    int stroks, frequency;
    const char* says;
  } cases[] = {
      {"one channel of no frame", {"I"}, 0, 12, 250, "Data.bin: 0 frames, under the 250 of one second"},
      {"one channel under a second", {"V5"}, 249, 12, 250, "Data.bin: 249 frames, under the 250 of one second"},
      {"two channels of no frame", {"D", "A"}, 0, 12, 250, "Data.bin: 0 frames, under the 250 of one second"},
      {"four channels under a second", {"L", "F", "V3", "V5"}, 400, 12, 500, "400 frames, under the 500 of one"},
      {"twelve channels of no frame", twelve, 0, 12, 250, "Data.bin: 0 frames, under the 1250 of the 5-second record"},
      {"twelve channels of 1,000 frames", twelve, 1000, 12, 250, "1000 frames, under the 1250 of the 5-second"},
      {"twelve short at 500 per second", twelve, 1299, 12, 500, "1299 frames, under the 2500 of the 5-second"},
      {"eight channels of no frame", eight, 0, 12, 250, "Data.bin: 0 frames, under the 1250 of the 5-second record"},
      {"six channels of 1,250 frames", six, 1250, 6, 250, "1250 frames, under the 2500 of the 10-second record"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string timeId = "0803241000" + std::to_string(10 + n++);
    const fs::path m =
        makeFolder(timeId, testsupport::DataBinWriter(testsupport::binChannels(c.channels)).frames(c.frames), c.stroks,
                   c.frequency);
    try {
      registerFolder(m.string());
      ADD_FAILURE() << "registered";
    } catch (const TMyException& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
    EXPECT_EQ(registered.MesID, 0);
    EXPECT_EQ(count("select count(*) from study"), 0);
    EXPECT_EQ(count("select count(*) from ecg"), 0);
  }
  // A Data.edf whose recording field names more lead groups than it has
  // signals: refused by the EDF reader, the server goes on.
  const fs::path edf = makeFolder("080324100100", "", 12, 250);
  fs::remove(edf / "Data.bin");
  testsupport::EdfRecipe groups;
  groups.recording = "G1(a)G2(b)G3(c)";
  for (const char* lead : {"II", "V5"}) groups.signals.push_back(testsupport::systemSignal(lead, 250, {}));
  testsupport::writeFile(edf / "Data.edf", testsupport::buildEdf(groups));
  try {
    registerFolder(edf.string());
    ADD_FAILURE() << "registered";
  } catch (const TMyException& e) {
    EXPECT_NE(std::string(e.what()).find("names 3 lead groups for 2 ECG signals"), std::string::npos) << e.what();
  }
  EXPECT_EQ(count("select count(*) from study"), 0);

  // The short record where its frames are there: five seconds of twelve leads.
  const fs::path m =
      makeFolder("080324110000", testsupport::DataBinWriter(testsupport::binChannels(twelve)).frames(1250), 12, 250);
  registerFolder(m.string());
  ASSERT_GT(registered.MesID, 0);
  const auto row = rows("select distinct \"TYPE\", lenghtsec from ecg where study_id=:id", registered.MesID);
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0].asInt(0), KEFRA_ECG);
  EXPECT_EQ(row[0].asInt(1), 5);
}

} // namespace
