// One recording, one analysis: every shared recording in the system's EDF
// form (two-lead record 100 of the MIT-BIH database in three windows, the
// twelve-lead PTB recording at 500 and 1000 Hz) and a one-lead recording cut
// from it is registered as a device's Data.edf with the real engine library
// and the default reference tables, and analysed by `ecgtool analyse` on the
// same file: the engine's result document of the registration is the
// development command's, whole. The outside EDF+ file without an ECG signal
// is refused by both.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/UEDFImportHelper.h"
#include "core/unitMyException.h"
#include "platform/Base64.h"
#include "service/conclusions/FolderRebuild.h"
#include "service/conclusions/MeasurementPackage.h"
#include "service/intake/Registration.h"
#include "service/intake/tele_qxw_work.h"
#include "service/signal/ecgJSON.h"
#include "tests/intake/Installation.h"
#include "tests/support/MeasurementFolderBuilder.h"
#include "tools/support/EdfBuilder.h"

using namespace q12;
namespace fs = std::filesystem;

namespace {

// The first signal of a recording in the system's form as a recording of its own.
std::string firstSignalOnly(const std::string& edf) {
  const std::size_t ns = std::stoul(edf.substr(252, 4));
  const std::size_t perRecord = std::stoul(edf.substr(testsupport::edfSamplesAt(ns, 0), 8));
  const std::size_t records = std::stoul(edf.substr(236, 8));
  std::string out = edf.substr(0, 256);
  testsupport::patchEdf(out, 184, 8, "512");
  testsupport::patchEdf(out, 252, 4, "1");
  // Each per-signal field of the first signal: label, transducer, dimension,
  // the four limits, prefiltering, samples per record, reserved.
  std::size_t at = 256;
  for (const std::size_t width : {16, 80, 8, 8, 8, 8, 8, 80, 8, 32}) {
    out += edf.substr(at, width);
    at += width * ns;
  }
  const std::size_t data = 256 + 256 * ns, record = perRecord * 2 * ns;
  for (std::size_t r = 0; r < records; ++r) out += edf.substr(data + r * record, perRecord * 2);
  return out;
}

// A twelve-lead recording in the system's form as the two-group recording
// of the same leads (I, II, III, V1, V2, V3, then aVR, aVL, aVF, V4, V5, V6).
std::string inTwoGroups(const std::string& edf) {
  const std::size_t ns = 12;
  const std::size_t perRecord = std::stoul(edf.substr(testsupport::edfSamplesAt(ns, 0), 8));
  const std::size_t records = std::stoul(edf.substr(236, 8));
  static const std::size_t order[] = {0, 1, 2, 6, 7, 8, 3, 4, 5, 9, 10, 11};
  std::string out = edf.substr(0, 256);
  testsupport::patchEdf(out, 88, 80, "G G1(I,II,III,V1,V2,V3) G2(R,L,F,V4,V5,V6)");
  std::size_t at = 256;
  for (const std::size_t width : {16, 80, 8, 8, 8, 8, 8, 80, 8, 32}) {
    for (const std::size_t j : order) out += edf.substr(at + j * width, width);
    at += width * ns;
  }
  const std::size_t data = 256 + 256 * ns, block = perRecord * 2;
  for (std::size_t r = 0; r < records; ++r)
    for (const std::size_t j : order) out += edf.substr(data + (r * ns + j) * block, block);
  return out;
}

class RegistrationAnalysis : public testsupport::Installation {
public:
  void SetUp() override {
    Installation::SetUp();
    // The tables a clinic's installation holds, for both roads.
    fs::remove_all(program / "US");
    fs::copy(testsupport::binaryDir() / "bin" / "US", program / "US", fs::copy_options::recursive);
    fs::create_directories(work / "us");
    fs::copy(program / "US", work / "us", fs::copy_options::recursive);
  }

  // The recording as a device leaves it: Data.edf of the measurement folder
  // <timeId>, whose header tells the patient and the start as the
  // description does.
  fs::path deviceFolder(const std::string& timeId, const std::string& name, std::string edf) {
    const fs::path object = data / "Devices/DEV1";
    testsupport::writeDeviceDescription(object, "Кардиограф 1", "01");
    const fs::path m = object / "Measurements" / timeId;
    fs::create_directories(m);
    testsupport::DataXmlWriter()
        .patient("NAME", name)
        .patient("BIRTHDATE", "17.06.1950")
        .patient("GENDER", "М")
        .write(m / "DATA.xml");
    testsupport::patchEdf(edf, 8, 80, " _M_17.06.1950_");
    testsupport::patchEdf(edf, 168, 8, timeId.substr(0, 2) + "." + timeId.substr(2, 2) + "." + timeId.substr(4, 2));
    testsupport::patchEdf(edf, 176, 8, timeId.substr(6, 2) + "." + timeId.substr(8, 2) + "." + timeId.substr(10, 2));
    testsupport::writeFile(m / "Data.edf", edf);
    return m;
  }
  // `ecgtool analyse` of the file in a folder of the same tables: its exit
  // code and its result document.
  int developmentCommand(const fs::path& edf, std::string& result) {
    return testsupport::runCommand("cd '" + work.path().string() + "' && '" +
                                       (testsupport::binaryDir() / "bin/ecgtool").string() + "' analyse '" +
                                       edf.string() + "' 2>/dev/null",
                                   &result);
  }

  testsupport::TempDir work;
};

TEST_F(RegistrationAnalysis, EachRecordingIsAnalysedAsTheDevelopmentCommandAnalysesIt) {
  Q12_REQUIRE_SHARED_DATA();
  const std::string w0 = testsupport::readFile(testsupport::sharedFile("edf/mitdb100_500hz_60s_w0.edf"));
  const std::string ptb = testsupport::readFile(testsupport::sharedFile("edf/ptb_s0010_500hz_10s.edf"));
  const struct {
    const char* what;
    std::string edf;
  } cases[] = {
      {"one lead", firstSignalOnly(w0)},
      {"two leads, minute 0-1", w0},
      {"two leads, minute 1-2", testsupport::readFile(testsupport::sharedFile("edf/mitdb100_500hz_60s_w1.edf"))},
      {"two leads, minute 2-3", testsupport::readFile(testsupport::sharedFile("edf/mitdb100_500hz_60s_w2.edf"))},
      {"twelve leads, 10 s at 500 Hz", ptb},
      {"twelve leads in two groups", inTwoGroups(ptb)},
      {"twelve leads, 38 s at 1000 Hz", testsupport::readFile(testsupport::sharedFile("edf/ptb_s0010_1000hz_38s.edf"))},
  };
  static const char* const surnames[] = {"Андреев", "Борисов", "Васильев", "Григорьев", "Дмитриев", "Егоров", "Жуков"};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A patient of its own for each, so that no earlier ECG is compared.
    const std::string timeId = "0" + std::to_string(n + 1) + "0324090703";
    const fs::path m = deviceFolder(timeId, std::string(surnames[n++]) + " Иван Иванович", c.edf);
    registerFolder(m.string());
    const std::int32_t study = registered.MesID;
    ASSERT_GT(study, 0);
    const nlohmann::json registered = nlohmann::json::parse(testsupport::readFile(program / "result.json"));

    // The recording the registration hands the engine is the file's: its
    // leads with their codes, its lead groups, its rate and length, and its
    // samples as the study's ECG row keeps them (each lead from its first
    // sample on; III and aVL of twelve leads rebuilt from the others).
    std::unique_ptr<TQ12ECGObj> buffer;
    const std::optional<nlohmann::ordered_json> request = getECGListJson(base().Analysis(), db(), {study}, 0, buffer);
    ASSERT_TRUE(request);
    const std::vector<std::uint8_t> sentBytes = plat::base64Decode(
        nlohmann::json::parse(request->at("Item0").get<std::string>()).at("Data").get<std::string>());
    const fs::path sentFile = work / (std::string(timeId) + ".edf");
    testsupport::writeFile(sentFile, std::string(sentBytes.begin(), sentBytes.end()));
    TEDFImportHelper fileReader, sentReader;
    fileReader.readEDF((m / "Data.edf").string());
    sentReader.readEDF(sentFile.string());
    const TQ12ECGObj &file = *fileReader.getQ12ECG(), &sent = *sentReader.getQ12ECG();
    ASSERT_EQ(sent.LeadsCount(), file.LeadsCount());
    EXPECT_EQ(sentReader.groupCount, fileReader.groupCount);
    EXPECT_EQ(sent.Strok(), file.Strok());
    EXPECT_EQ(sent.Frequency(), file.Frequency());
    EXPECT_EQ(sent.LenghtECGSec(), file.LenghtECGSec());
    const int leads = file.LeadsCount();
    for (int lead = 1; lead <= leads; ++lead) {
      SCOPED_TRACE(lead);
      EXPECT_EQ(sent.GetLeads(lead), file.GetLeads(lead));
      const bool rebuilt = leads == 12 && (lead == 3 || lead == 5);
      for (long k = 1; k <= file.LenghtECG(); k += 7) {
        const int expected =
            rebuilt ? lead == 3 ? sent.GetECG(2, k) - sent.GetECG(1, k) : -sent.GetECG(4, k) - sent.GetECG(6, k)
                    : file.GetECG(lead, k) - file.GetECG(lead, 1);
        ASSERT_EQ(sent.GetECG(lead, k), expected) << k;
      }
    }

    // The engine's answer of the registration is the development
    // command's for that recording, whole; for the device's own file (the
    // same samples with their offsets), the same conclusion codes and rates.
    std::string out;
    ASSERT_EQ(developmentCommand(sentFile, out), 0) << out;
    EXPECT_EQ(registered, nlohmann::json::parse(out));
    ASSERT_EQ(developmentCommand(m / "Data.edf", out), 0) << out;
    const nlohmann::json alone = nlohmann::json::parse(out);
    EXPECT_EQ(registered["abnormalityCodes"], alone["abnormalityCodes"]);
    EXPECT_EQ(registered["mainParameters"]["heartRate"], alone["mainParameters"]["heartRate"]);
    EXPECT_EQ(registered["parametersTable"]["Tc_0_31"], alone["parametersTable"]["Tc_0_31"]);
    EXPECT_NE(testsupport::rows(db(), "select comment from study where id = :id", {{"id", plat::db::Value(study)}})
                  .at(0)
                  .asText(0),
              "отказ");
    std::printf("[ figures  ] %s: registered %s (%s), ecgtool analyse %s (%s)\n", c.what,
                registered["mainParameters"]["heartRate"]["value"].get<std::string>().c_str(),
                registered["abnormalityCodes"].get<std::string>().c_str(),
                alone["mainParameters"]["heartRate"]["value"].get<std::string>().c_str(),
                alone["abnormalityCodes"].get<std::string>().c_str());
  }
}

// A registered two-lead recording (stored as its own two leads) is
// packaged and its patient folder rebuilt: each data.bin carries the two
// leads, as the intake's reader of the file reads them back.
TEST_F(RegistrationAnalysis, ATwoLeadRecordingIsPackagedAndRebuilt) {
  Q12_REQUIRE_SHARED_DATA();
  const fs::path m = deviceFolder("010324090703", "Андреев Иван Иванович",
                                  testsupport::readFile(testsupport::sharedFile("edf/mitdb100_500hz_60s_w0.edf")));
  registerFolder(m.string());
  const std::int32_t study = registered.MesID;
  ASSERT_GT(study, 0);
  const std::string patient = std::to_string(
      testsupport::rows(db(), "select pacient_id from study where id = :id", {{"id", plat::db::Value(study)}})
          .at(0)
          .asInt(0));
  const fs::path folder = data / "Objects" / patient / "Measurements/010324090703";
  const auto twoLeads = [&](const char* what) {
    SCOPED_TRACE(what);
    const std::string bin = testsupport::readFile(folder / "data.bin");
    const TChannelTable table = ReadChannelTable(bin);
    ASSERT_EQ(table.channels.size(), 2u);
    EXPECT_EQ(table.channels[0].Name, "I");
    EXPECT_EQ(table.channels[1].Name, "II");
    EXPECT_EQ(bin.size(), table.end + 30000u * 2u * 2u);
  };
  EXPECT_FALSE(GroupProcess(base(), study, 0).empty());
  twoLeads("package");
  fs::remove(folder / "data.bin");
  UpdatePatient(base(), (data / "Objects" / patient).string(), true, true);
  twoLeads("patient folder rebuild");
  // Laid out as the earlier study of the patient's next registration, in a
  // folder that has lost its files.
  fs::remove_all(folder);
  registerFolder(deviceFolder("020324090703", "Андреев Иван Иванович",
                              testsupport::readFile(testsupport::sharedFile("edf/mitdb100_500hz_60s_w1.edf")))
                     .string());
  ASSERT_GT(registered.MesID, study);
  twoLeads("comparison");
}

// An outside EDF+ file that holds an annotation signal alone: the
// registration refuses it before anything is stored, the development
// command's engine answers its failure.
TEST_F(RegistrationAnalysis, ARecordingWithoutAnEcgSignalIsRefusedByBoth) {
  Q12_REQUIRE_SHARED_DATA();
  const fs::path m = deviceFolder("010324090703", "Иванов Иван Иванович",
                                  testsupport::readFile(testsupport::sharedFile("wfdb/test_edfann.edf")));
  EXPECT_THROW(registerFolder(m.string()), TMyException);
  EXPECT_EQ(registered.MesID, 0);
  EXPECT_EQ(testsupport::rows(db(), "select count(*) from study").at(0).asInt(0), 0);
  std::string out;
  EXPECT_EQ(developmentCommand(m / "Data.edf", out), 1);
}

} // namespace
