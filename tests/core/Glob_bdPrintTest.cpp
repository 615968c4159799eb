/*
 * Checks the lookup of captions by recording mode, the program's version text and the conversion
 * between millimetres and printer pixels. Captions take two steps, from mode to index and from
 * index to text. The version text joins version numbers given by the caller with the modification
 * date of a file. The conversions depend on a current printer shared by the whole process, so it
 * must be set before they are called and is reset at the end.
 */
#include "core/Glob_bdPrint.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/DateTime.h"
#include "platform/FileIO.h"
#include "platform/Path.h"
#include "tests/support/TestSupport.h"

using namespace q12;

TEST(GlobBd, ModeCaptions) {
  // Modes without a caption give 0, whether they lie in a gap, such as 13 to 15, or outside the
  // range, such as -1.
  const std::pair<int, int> cases[] = {{1, 22},  {2, 6},   {3, 13},  {4, 7},   {5, 8},   {6, 9},  {7, 10},
                                       {8, 14},  {9, 15},  {10, 11}, {11, 16}, {12, 17}, {13, 0}, {14, 0},
                                       {15, 0},  {16, 20}, {17, 21}, {18, 0},  {21, 23}, {22, 0}, {24, 24},
                                       {25, 25}, {26, 26}, {27, 0},  {0, 0},   {-1, 0}};
  for (const auto& [mode, index] : cases) EXPECT_EQ(getModeCaptionByMode(mode), index) << mode;
  EXPECT_EQ(ModeTestECGCaptions[getModeCaptionByMode(21)], "Длительное 60 сек.");
  EXPECT_EQ(ModeTestECGCaptions[6], "На вдохе");
  EXPECT_EQ(ModeTestECGCaptions[12], "");
  EXPECT_EQ(ModeTestECGCaptions[26], "После восстановления");
  EXPECT_EQ(TestECGCaptions[1], "На вдохе (выдохе)");
  EXPECT_EQ(TestECGCaptions[6], "Ортостатическая проба");
  // The table starts at 6, so the 0 that means no caption is no valid index either; test for it
  // before the lookup.
  EXPECT_THROW(ModeTestECGCaptions[5], plat::RangeError);
  EXPECT_EQ(static_cast<int>(hs100), 4);
  EXPECT_EQ(static_cast<int>(vs025), 4);
}

TEST(GlobBd, VersionText) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "VeluService", "program");
  const std::int64_t when = 1760000000;  // a fixed modification time
  // The date in the text comes from the file's modification time, so that time is fixed here. The
  // expected date is made in local time too, which keeps the test independent of the time zone.
  const timespec t[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "VeluService").c_str(), t, 0), 0);
  const std::string date = plat::dateToStr(plat::fromUnixLocal(when));
  const std::string file = (dir / "VeluService").string();
  // The last two numbers are joined as 3 * 65536 + 45 = 196653. The second number is not shown, as
  // the 7 in the next case confirms.
  EXPECT_EQ(GetAppVersion(file, FileVersion{12, 0, 3, 45, false}), "12.196653 от " + date);
  EXPECT_EQ(GetAppVersion(file, FileVersion{12, 7, 0, 1, true}), "12.1 от " + date + " DV");
  EXPECT_EQ(GetAppVersion(file, std::nullopt), "12 от " + date);
  EXPECT_EQ(date.size(), 10u);
  EXPECT_EQ(date[2], '.');
  EXPECT_THROW(GetAppVersion((dir / "missing").string(), std::nullopt), plat::FileError);
  // The running program: its own file date.
  struct stat st {};
  ASSERT_EQ(stat(plat::exePath().c_str(), &st), 0);
  const std::string own = GetAppVersion();
  EXPECT_NE(own.find(" от " + plat::dateToStr(plat::fromUnixLocal(st.st_mtim.tv_sec))), std::string::npos) << own;
}

TEST(GlobBd, PrinterResolutionAndMillimetres) {
  SetCurrentPrinter(std::nullopt);
  EXPECT_EQ(GetXDPI(), 600);
  EXPECT_EQ(GetYDPI(), 600);
  EXPECT_EQ(MeasureUnitsToPixelsH(25.4), 600);
  EXPECT_DOUBLE_EQ(GetPhysicalPageHeight(), 297.0);
  EXPECT_DOUBLE_EQ(PixelsToMeasureUnitsV(600), 25.4);
  SetCurrentPrinter(PrinterInfo{0, 0, 7016});  // a printer that reports no resolution
  EXPECT_EQ(GetXDPI(), 600);
  // 7016 / 600 * 25.4 = 297.011, so the height uses the substituted resolution too.
  EXPECT_NEAR(GetPhysicalPageHeight(), 297.01, 0.001);  // 7016 px at 600 dpi
  SetCurrentPrinter(PrinterInfo{300, 200, 2000});
  EXPECT_EQ(GetXDPI(), 300);
  EXPECT_EQ(MeasureUnitsToPixelsH(10), 118);  // 118.11
  EXPECT_EQ(MeasureUnitsToPixelsV(10), 79);   // 78.74
  SetCurrentPrinter(PrinterInfo{2, 2, 0});
  EXPECT_EQ(MeasureUnitsToPixelsH(31.75), 2);  // 2.5 rounds to even
  EXPECT_EQ(MeasureUnitsToPixelsH(44.45), 4);  // 3.5 rounds to even
  EXPECT_DOUBLE_EQ(PixelsToMeasureUnitsV(1), 12.7);
  // Puts the default back, since the printer setting outlives this test.
  SetCurrentPrinter(std::nullopt);
}
