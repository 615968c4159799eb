// The development command beatscore, run as a program.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/TestSupport.h"

namespace {

std::string beatscore() { return (testsupport::binaryDir() / "bin" / "beatscore").string(); }

} // namespace

TEST(Beatscore, ScoresARecordingAgainstItsReferenceBeats) {
  Q12_REQUIRE_SHARED_DATA();
  const std::string base = testsupport::sharedFile("edf/mitdb100_500hz_60s_w1").string();
  std::string out;
  ASSERT_EQ(testsupport::runCommand(beatscore() + " " + base + ".edf " + base + ".beats.csv", &out), 0) << out;
  long reference = 0, cycles = 0, matched = 0;
  double se = 0, pp = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "mitdb100_500hz_60s_w1.edf: %ld reference beats, %ld cycles, %ld matched: Se %lf %%, +P %lf",
                        &reference, &cycles, &matched, &se, &pp),
            5)
      << out;
  EXPECT_EQ(reference, 74);
  EXPECT_GE(se, 99.0);
  EXPECT_GE(pp, 99.0);
  EXPECT_NEAR(se, 100.0 * matched / reference, 0.01);
}

TEST(Beatscore, ANarrowWindowMatchesFewerBeats) {
  Q12_REQUIRE_SHARED_DATA();
  const std::string base = testsupport::sharedFile("edf/mitdb100_500hz_60s_w0").string();
  std::string wide, narrow;
  ASSERT_EQ(testsupport::runCommand(beatscore() + " " + base + ".edf " + base + ".beats.csv", &wide), 0);
  ASSERT_EQ(testsupport::runCommand(beatscore() + " --window 2 " + base + ".edf " + base + ".beats.csv", &narrow), 0);
  EXPECT_NE(wide, narrow);
}

TEST(Beatscore, BadInputGivesAClearErrorAndAWrongCallTheUsage) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "broken.edf", "0       not an EDF header");
  testsupport::writeFile(dir / "beats.csv", "sample,label\n10,N\n");
  std::string out;
  EXPECT_EQ(testsupport::runCommand(beatscore() + " " + (dir / "broken.edf").string() + " " + (dir / "beats.csv").string() +
                                        " 2>&1",
                                    &out),
            1);
  EXPECT_NE(out.find("broken.edf"), std::string::npos) << out;
  EXPECT_EQ(testsupport::runCommand(beatscore() + " 2>&1", &out), 2);
  EXPECT_NE(out.find("usage: beatscore"), std::string::npos) << out;
}
