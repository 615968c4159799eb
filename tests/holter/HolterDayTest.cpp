// A day-long recording streamed as portions: the data files of the main
// folder fill one day (2,880 periods) and the recording continues in the
// folder named one day later. Slow (a day of samples is encoded).
#include <gtest/gtest.h>

#include <cmath>

#include "tests/holter/HolterFixture.h"
#include "tools/support/SyntheticEcg.h"

namespace {

using namespace holtertest;
namespace h = q12::holter;

TEST_F(Recording, DayLongRecordingContinuesInTheNextFolder) {
  std::int32_t patientId = 0;
  const std::int32_t id = recording(patientId, plat::encodeDateTime({2024, 3, 5, 7, 8, 9, 0}), 3);
  const fs::path mainFolder = measurements(patientId) / "050324070809";
  const fs::path next = measurements(patientId) / "060324070809";
  // Ten seconds of a synthetic ECG repeated, each channel another lead.
  testsupport::SyntheticEcgShape shape;
  shape.seconds = 10;
  shape.tremorRms = 2;
  const testsupport::SyntheticEcg e = testsupport::makeSyntheticEcg(shape);
  const std::size_t loop = e.channels[0].size();
  const std::size_t periods = 2880 + 5;
  const std::size_t total = periods * kBlockSamples + 1234;
  // Portions of 10 minutes (an odd sample count per portion, so frames are
  // split between portions too).
  const std::size_t portionSamples = 150000 * 3 + 1;
  std::vector<std::uint8_t> portion;
  std::size_t sent = 0;
  int answeredNew = 0;
  std::int64_t sample = 0;
  while (sent < 3 * total) {
    const std::size_t n = std::min(portionSamples, 3 * total - sent);
    portion.resize(2 * n);
    for (std::size_t k = 0; k < n; ++k, ++sample) {
      const std::size_t frame = static_cast<std::size_t>(sample / 3), ch = static_cast<std::size_t>(sample % 3);
      const auto v = static_cast<std::uint16_t>(2 * e.channels[ch * 3][frame % loop]);
      portion[2 * k] = static_cast<std::uint8_t>(v & 0xff);
      portion[2 * k + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    answeredNew += h::addFragment(base(), id, portion) == "1";
    sent += n;
  }
  EXPECT_EQ(fs::file_size(mainFolder / "Tmhn.dta"), 2880u * 4 * kBlockBytes);
  EXPECT_EQ(hol(mainFolder).j_e, 2880);
  EXPECT_EQ(dataInfo(mainFolder).ColBlock, 2880);
  ASSERT_TRUE(fs::is_directory(next));
  EXPECT_EQ(plat::IniFile(mainFolder / "Pacient.dta").readString("Common", "DirName", ""), "060324070809");
  EXPECT_EQ(plat::IniFile(next / "Pacient.dta").readString("Common", "PredDirName", ""), "050324070809");
  EXPECT_EQ(fs::file_size(next / "Tmhn.dta"), 5u * 4 * kBlockBytes);
  EXPECT_EQ(hol(next).j_e, 5);
  EXPECT_EQ(hol(next).cas_h, 7);
  EXPECT_EQ(dataInfo(next).ColBlock, 5);
  EXPECT_EQ(dataInfo(next).numJ, 1 + 1234);
  EXPECT_EQ(fs::file_size(next / "tmhnhvost.dta"), 4u * sizeof(TUnPackedECG250));
  EXPECT_DOUBLE_EQ(h::readRecord<q12::TECG_Unique_Descriptor>(next / "uid.dta").DateTime_Of_Entry,
                   plat::encodeDateTime({2024, 3, 6, 7, 8, 9, 0}));
  EXPECT_GT(answeredNew, 100);
  // The recording decodes continuously across the folders, within the bound.
  std::vector<std::int16_t> lead3 = decodeLead(mainFolder / "Tmhn.dta", 4, 3);
  ASSERT_EQ(lead3.size(), 2880u * kBlockSamples);
  int worst = 0;
  for (std::size_t i = 0; i < lead3.size(); i += 7)
    worst = std::max(worst, std::abs(lead3[i] - h::convertLead(h::TLeadConversion::Stream250, 3,
                                                               {0, 0, 2 * e.channels[6][i % loop], 0})));
  EXPECT_LE(worst, h::kCodecBound);
}

} // namespace
