// Portions of samples sent by a client ("ProcessMeasurementFragment"),
// appended to the recording's data file, and record 100 of the MIT-BIH
// Arrhythmia Database sent that way.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/unitMyException.h"
#include "tests/holter/HolterFixture.h"
#include "tools/support/MitRecord.h"
#include "tools/support/SyntheticEcg.h"

namespace {

using namespace holtertest;
namespace h = q12::holter;

// 5 March 2024 07:08:09 (a function: the date routines are not ready
// during static initialisation).
plat::TDateTime start() { return plat::encodeDateTime({2024, 3, 5, 7, 8, 9, 0}); }

// Three channels of an ECG-like signal (units of 0.005 mV).
std::vector<std::vector<std::int16_t>> threeChannels(double seconds, unsigned seed = 1) {
  testsupport::SyntheticEcgShape shape;
  shape.seconds = seconds;
  shape.seed = seed;
  shape.tremorRms = 2;
  shape.wanderAmplitude = 30;
  const testsupport::SyntheticEcg e = testsupport::makeSyntheticEcg(shape);
  std::vector<std::vector<std::int16_t>> out(3);
  for (std::size_t i = 0; i < e.channels[0].size(); ++i) {
    out[0].push_back(static_cast<std::int16_t>(2 * e.channels[0][i]));
    out[1].push_back(static_cast<std::int16_t>(2 * e.channels[7][i]));
    out[2].push_back(static_cast<std::int16_t>(2 * e.channels[1][i]));
  }
  return out;
}

class Fragments : public Recording {
protected:
  std::int32_t patientId = 0;
  std::int32_t id = 0;
  fs::path folder;
  void SetUp() override {
    Recording::SetUp();
    id = recording(patientId, start(), 3);
    folder = measurements(patientId) / "050324070809";
  }
  std::string send(const std::vector<std::uint8_t>& bytes) { return h::addFragment(base(), id, bytes); }
  void leadsCount(int n) { plat::IniFile(folder / "Pacient.dta").writeInteger("Common", "LeadsCount", n); }
  void fast() { plat::IniFile(folder / "Pacient.dta").writeInteger("Common", "FreqMult", 4); }
};

TEST_F(Fragments, OneBlockOfEveryChannelIsOnePeriod) {
  const auto ch = threeChannels(30);
  EXPECT_EQ(send(interleave(ch, 0, kBlockSamples)), "1");
  EXPECT_EQ(fs::file_size(folder / "Tmhn.dta"), 4u * kBlockBytes);
  EXPECT_FALSE(fs::exists(folder / "tmhnhvost.dta"));
  const h::TDataInfo info = dataInfo(folder);
  EXPECT_EQ(info.ColBlock, 1);
  EXPECT_EQ(info.numJ, 1);
  EXPECT_EQ(hol(folder).j_e, 1);
  EXPECT_EQ(hol(folder).flag_obr, 1);
  // The stored leads are the conversions of the channels, within the codec's bound.
  for (int lead = 0; lead < 4; ++lead) {
    const std::vector<std::int16_t> got = decodeLead(folder / "Tmhn.dta", 4, lead);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kBlockSamples));
    int worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
      worst = std::max(worst, std::abs(got[i] - h::convertLead(h::TLeadConversion::Stream250, lead,
                                                               {ch[0][i], ch[1][i], ch[2][i], 0})));
    EXPECT_LE(worst, h::kCodecBound) << "lead " << lead;
  }
}

TEST_F(Fragments, FastRecordingsCountFourBlocksAsAPeriod) {
  fast();
  const auto ch = threeChannels(250);
  EXPECT_EQ(send(interleave(ch, 0, kBlockSamples)), "0") << "7.5 seconds are no period";
  EXPECT_EQ(send(interleave(ch, kBlockSamples, 3 * kBlockSamples)), "0") << "four blocks, but not in one portion";
  EXPECT_EQ(send(interleave(ch, 4 * kBlockSamples, 4 * kBlockSamples + 10)), "1");
  EXPECT_EQ(fs::file_size(folder / "Tmh_hi2n.dta"), 8u * 3 * kBlockBytes);
  EXPECT_EQ(dataInfo(folder).ColBlock, 8);
  EXPECT_EQ(dataInfo(folder).numJ, 11);
  EXPECT_EQ(hol(folder).j_e, 2);
}

TEST_F(Fragments, PortionsSplitAnywhereStoreTheSameAsOneStream) {
  const auto ch = threeChannels(70, 3);
  const std::vector<std::uint8_t> whole = interleave(ch, 0, ch[0].size());
  // Splits inside frames (a sample of channel 1 or of channels 1 and 2 left
  // over), inside blocks and on their borders.
  const std::size_t cuts[] = {2, 4, 4001 * 6 + 2, 7500 * 6, 7500 * 6 + 4, 15000 * 6 - 2, whole.size()};
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    send(std::vector<std::uint8_t>(whole.begin() + static_cast<std::ptrdiff_t>(at),
                                   whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    at = cut;
  }
  const std::string split = testsupport::readFile(folder / "Tmhn.dta");
  const h::TDataInfo splitInfo = dataInfo(folder);
  const std::string carried = testsupport::readFile(folder / "tmhnhvost.dta");

  fs::remove_all(folder);
  id = h::CheckMeasurement(base(), patientId, 0, start(), 3);
  send(whole);
  EXPECT_EQ(split, testsupport::readFile(folder / "Tmhn.dta"));
  EXPECT_EQ(splitInfo.ColBlock, dataInfo(folder).ColBlock);
  EXPECT_EQ(splitInfo.numJ, dataInfo(folder).numJ);
  EXPECT_EQ(carried, testsupport::readFile(folder / "tmhnhvost.dta"));
  EXPECT_EQ(dataInfo(folder).ColBlock, 2);
}

// A damaged "dataInfo.dta" (a block count no recording reaches) is refused
// before anything is appended: the carried samples and the state stay.
TEST_F(Fragments, DamagedStateIsRefused) {
  const auto ch = threeChannels(40);
  send(interleave(ch, 0, kBlockSamples + 5));
  const std::string carried = testsupport::readFile(folder / "tmhnhvost.dta");
  const std::uintmax_t stored = fs::file_size(folder / "Tmhn.dta");
  for (std::int32_t blocks : {-5, 2881, std::numeric_limits<std::int32_t>::max()}) {
    h::TDataInfo info = dataInfo(folder);
    info.ColBlock = blocks;
    h::writeRecord(folder / "dataInfo.dta", info);
    EXPECT_THROW(send(interleave(ch, kBlockSamples + 5, kBlockSamples + 8)), std::exception) << blocks;
    EXPECT_EQ(dataInfo(folder).ColBlock, blocks) << blocks;
    EXPECT_EQ(testsupport::readFile(folder / "tmhnhvost.dta"), carried) << blocks;
    EXPECT_EQ(fs::file_size(folder / "Tmhn.dta"), stored) << blocks;
  }
}

// The folder receiving the recording is named in the main folder's
// Pacient.dta; a name that is not a TimeID would put the data elsewhere and
// is refused.
TEST_F(Fragments, ReceivingFolderOutsideTheRecordingIsRefused) {
  const auto ch = threeChannels(40);
  for (const std::string& dir : {std::string("../../../escape"), (root / "escape").string()}) {
    plat::IniFile(folder / "Pacient.dta").writeString("Common", "DirName", dir);
    EXPECT_THROW(send(interleave(ch, 0, kBlockSamples + 5)), q12::TMyException) << dir;
    EXPECT_FALSE(fs::exists(root / "escape")) << dir;
    EXPECT_FALSE(fs::exists(data() / "escape")) << dir;
  }
}

TEST_F(Fragments, RefusedBeforeAnythingIsWritten) {
  EXPECT_EQ(send({}), "0");
  EXPECT_FALSE(fs::exists(folder / "dataInfo.dta"));
  EXPECT_THROW(h::addFragment(base(), id + 1000, {1, 0, 2, 0}), q12::TMyException) << "no such study";
  EXPECT_FALSE(fs::exists(data() / "Objects/0")) << "nothing under Objects/0";
  // A study that is no long-term recording (no TimeID, no folder).
  const std::int32_t plain = study(patientId, {2024, 3, 5, 9, 0, 0});
  EXPECT_THROW(h::addFragment(base(), plain, {1, 0, 2, 0}), q12::TMyException);
  // A recording of another kind in a folder named by a TimeID (registered
  // from a measurement folder of TYPE 2) keeps its files.
  const auto setKind = [&](std::int32_t kind) {
    plat::db::Transaction tr(db());
    plat::db::Statement st(tr, "update study set holtertype = :k where id = :id");
    st.set("k", kind);
    st.set("id", id);
    st.execute();
    st.close();
    tr.commit();
  };
  setKind(2);
  EXPECT_THROW(send({1, 0, 2, 0}), q12::TMyException) << "not a long-term ECG";
  for (const char* file : {"dataInfo.dta", "Tmhn.dta"}) EXPECT_FALSE(fs::exists(folder / file)) << file;
  setKind(1);
  EXPECT_THROW(send({1, 0, 2}), q12::TMyException) << "half a sample";
  leadsCount(2);
  EXPECT_THROW(send({1, 0, 2, 0}), q12::TMyException) << "too few channels for the conversion";
  for (const char* file : {"dataInfo.dta", "Tmhn.dta", "tmhnhvost.dta"}) EXPECT_FALSE(fs::exists(folder / file));
}

// Record 100 of the MIT-BIH Arrhythmia Database (MLII and V5 at 360 Hz),
// brought to 250 Hz and sent as 4-second portions of three channels (MLII,
// V5 and their difference); the stored leads decode to the conversions of
// the source within the codec's bound.
TEST_F(Fragments, MitBihRecord100SentAsPortions) {
  Q12_REQUIRE_SHARED_DATA();
  const std::string bytes = testsupport::readFile(testsupport::sharedFile("wfdb/100.dat"));
  const std::vector<std::vector<int>> mit = testsupport::mit212Samples(bytes, 0, bytes.size() / 3);
  ASSERT_EQ(mit[0].size(), 650000u);
  std::vector<std::vector<std::int16_t>> ch(3);
  for (std::size_t i = 0;; ++i) {
    const double t = static_cast<double>(i) * 360.0 / 250.0;
    const auto k = static_cast<std::size_t>(t);
    if (k + 1 >= mit[0].size()) break;
    const double f = t - static_cast<double>(k);
    const auto at = [&](int c) { return (1 - f) * (mit[c][k] - 1024) + f * (mit[c][k + 1] - 1024); };
    ch[0].push_back(static_cast<std::int16_t>(std::lround(at(0))));
    ch[1].push_back(static_cast<std::int16_t>(std::lround(at(1))));
    ch[2].push_back(static_cast<std::int16_t>(std::lround(at(0) - at(1))));
  }
  int periods = 0;
  for (std::size_t at = 0; at < ch[0].size(); at += 1000)
    periods += send(interleave(ch, at, std::min<std::size_t>(1000, ch[0].size() - at))) == "1";
  const std::size_t blocks = ch[0].size() / kBlockSamples;
  EXPECT_EQ(blocks, 60u);
  EXPECT_EQ(static_cast<std::size_t>(periods), blocks);
  EXPECT_EQ(fs::file_size(folder / "Tmhn.dta"), blocks * 4 * kBlockBytes);
  EXPECT_EQ(hol(folder).j_e, blocks);
  int worst = 0;
  for (int lead = 0; lead < 4; ++lead) {
    const std::vector<std::int16_t> got = decodeLead(folder / "Tmhn.dta", 4, lead);
    ASSERT_EQ(got.size(), blocks * kBlockSamples);
    for (std::size_t i = 0; i < got.size(); ++i)
      worst = std::max(worst, std::abs(got[i] - h::convertLead(h::TLeadConversion::Stream250, lead,
                                                               {ch[0][i], ch[1][i], ch[2][i], 0})));
  }
  EXPECT_LE(worst, h::kCodecBound);
  std::cout << "record 100: " << blocks << " periods, largest decoded error " << worst << "\n";
}

} // namespace
