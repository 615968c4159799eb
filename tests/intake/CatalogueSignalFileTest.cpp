// The catalogue signal file reader LoadDATABin: DATA.bin of 1, 2,
// 6, 8 and 12 channels into the 12-lead grid, the gain corrections, the
// limb leads of an eight-channel file, and a grid that never keeps samples
// of an earlier file.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/Glob.h"
#include "platform/FileIO.h"
#include "service/intake/DataBin.h"
#include "tests/support/MeasurementFolderBuilder.h"
#include "tests/support/TestSupport.h"

using namespace q12;
using testsupport::DataBinWriter;

namespace {

class CatalogueSignalFile : public ::testing::Test {
protected:
  testsupport::TempDir dir;
  std::unique_ptr<tarr> grid = std::make_unique<tarr>();
  std::string file = (dir / "DATA.bin").string();

  void load(const std::string& bytes) {
    testsupport::writeFile(file, bytes);
    LoadDATABin(file, *grid);
  }
  static std::string frames(const std::vector<std::int16_t>& values, long n) {
    std::string b;
    for (long k = 0; k < n; ++k)
      for (const std::int16_t x : values) DataBinWriter::put16(b, static_cast<std::uint16_t>(x));
    return b;
  }
};

TEST_F(CatalogueSignalFile, TwelveChannelsFillTheirLeads) {
  load(DataBinWriter(
           testsupport::binChannels({"I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"}))
           .frames(5000));
  for (long c = 1; c <= 12; ++c) {
    EXPECT_EQ((*grid)[c][1], testsupport::defaultSample(static_cast<std::size_t>(c - 1), 1));
    EXPECT_EQ((*grid)[c][5000], testsupport::defaultSample(static_cast<std::size_t>(c - 1), 5000));
    EXPECT_EQ((*grid)[c][5001], 0);
  }
}

TEST_F(CatalogueSignalFile, EightChannelsGetTheirLimbLeads) {
  // Headers of eight one-letter names end at byte 90 (2 + 8 x 11).
  const std::string header = DataBinWriter(testsupport::binChannels({"1", "2", "3", "4", "5", "6", "7", "8"})).header();
  ASSERT_EQ(header.size(), 90u);
  load(header + frames({100, 300, 1, 2, 3, 4, 5, 6}, 10));
  const tarr& g = *grid;
  EXPECT_EQ(g[1][10], 100);
  EXPECT_EQ(g[2][10], 300);
  EXPECT_EQ(g[3][10], 200);
  EXPECT_EQ(g[4][10], -200);
  EXPECT_EQ(g[5][10], -50);
  EXPECT_EQ(g[6][10], 250);
  for (long lead = 7; lead <= 12; ++lead) EXPECT_EQ(g[lead][10], lead - 6);
  EXPECT_EQ(g[1][11], 0);
}

TEST_F(CatalogueSignalFile, GainCorrectionsOfRange1) {
  struct Case {
    std::vector<std::string> names;
    std::int32_t range;
    std::vector<std::int16_t> values, expected;
  } cases[] = {
      {{"V5"}, 1, {100}, {85}},
      {{"11"}, 1, {100}, {85}},
      {{"V5"}, 6, {100}, {100}},
      {{"I"}, 1, {100}, {100}},
      {{"D", "A"}, 1, {100, 100}, {125, 75}},
      {{"D", "A"}, 6, {100, 100}, {100, 100}},
      {{"V5"}, 1, {10}, {8}},  // 8.5 to the even neighbour
  };
  for (const Case& c : cases) {
    const DataBinWriter bin(testsupport::binChannels(c.names, c.range));
    load(bin.header() + frames(c.values, 3));
    for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ((*grid)[static_cast<long>(i) + 1][3], c.expected[i]);
  }
}

// The grid is cleared whole, and a file with more frames than it holds is
// read up to its end.
TEST_F(CatalogueSignalFile, TheGridHoldsOnlyThisFile) {
  const DataBinWriter six(testsupport::binChannels({"I", "II", "III", "aVR", "aVL", "aVF"}));
  load(six.frames(9000));
  EXPECT_NE((*grid)[1][9000], 0);
  load(six.frames(3000));
  EXPECT_EQ((*grid)[1][3001], 0);
  EXPECT_EQ((*grid)[1][9000], 0);

  const DataBinWriter one(testsupport::binChannels({"I"}));
  load(one.frames(60005));
  EXPECT_EQ((*grid)[1][60000], testsupport::defaultSample(0, 60000));

  // Nothing but headers, or a channel count the reader has no layout for.
  load(six.header());
  EXPECT_EQ((*grid)[1][1], 0);
  load(six.frames(10));
  std::string five = DataBinWriter(testsupport::binChannels({"1", "2", "3", "4", "5"})).frames(100);
  load(five);
  EXPECT_EQ((*grid)[1][1], 0);
  EXPECT_EQ((*grid)[2][50], 0);
}

TEST_F(CatalogueSignalFile, AFileThatCannotBeReadFails) {
  EXPECT_THROW(LoadDATABin((dir / "missing.bin").string(), *grid), plat::FileError);
  testsupport::writeFile(file, "\x01");
  EXPECT_THROW(LoadDATABin(file, *grid), std::runtime_error);
  // A channel table cut short.
  testsupport::writeFile(file, DataBinWriter(testsupport::binChannels({"I", "II"})).header().substr(0, 12));
  EXPECT_THROW(LoadDATABin(file, *grid), std::runtime_error);
}

} // namespace
