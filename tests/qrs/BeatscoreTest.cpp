// The development command beatscore, run as a program.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

std::string beatscore() { return (testsupport::binaryDir() / "bin" / "beatscore").string(); }

// The figures of a recording's line in beatscore's output.
struct Scored {
  long reference = 0, cycles = 0, matched = 0;
  double se = 0, pp = 0;
};
bool readScore(const std::string& out, const std::string& name, Scored& s) {
  const std::string format = name + ": %ld reference beats, %ld cycles, %ld matched: Se %lf %%, +P %lf";
  return std::sscanf(out.c_str(), format.c_str(), &s.reference, &s.cycles, &s.matched, &s.se, &s.pp) == 5;
}

} // namespace

TEST(Beatscore, ScoresARecordingAgainstItsReferenceBeats) {
  Q12_REQUIRE_SHARED_DATA();
  const std::string base = testsupport::sharedFile("edf/mitdb100_500hz_60s_w1").string();
  std::string out;
  ASSERT_EQ(testsupport::runCommand(beatscore() + " " + base + ".edf " + base + ".beats.csv", &out), 0) << out;
  Scored s;
  ASSERT_TRUE(readScore(out, "mitdb100_500hz_60s_w1.edf", s)) << out;
  EXPECT_EQ(s.reference, 74);
  EXPECT_GE(s.se, 99.0);
  EXPECT_GE(s.pp, 99.0);
  EXPECT_NEAR(s.se, 100.0 * s.matched / s.reference, 0.01);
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
  EXPECT_EQ(testsupport::runCommand(
                beatscore() + " " + (dir / "broken.edf").string() + " " + (dir / "beats.csv").string() + " 2>&1", &out),
            1);
  EXPECT_NE(out.find("broken.edf"), std::string::npos) << out;
  EXPECT_EQ(testsupport::runCommand(beatscore() + " 2>&1", &out), 2);
  EXPECT_NE(out.find("usage: beatscore"), std::string::npos) << out;
}

// A recording longer than the 60 s the engine analyses is scored over the
// analysed span only: the shared 60-s recording with its first 30 s appended
// again (90 s) scores as the 60-s one does.
TEST(Beatscore, OnlyTheAnalysedSpanIsScored) {
  Q12_REQUIRE_SHARED_DATA();
  const std::string base = testsupport::sharedFile("edf/mitdb100_500hz_60s_w1").string();
  std::ifstream in(base + ".edf", std::ios::binary);
  std::string edf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(edf.substr(236, 8), "60      ");
  const std::size_t header = 768, record = (edf.size() - header) / 60;
  edf += edf.substr(header, 30 * record);
  edf.replace(236, 8, "90      ");
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "long.edf", edf);
  std::ifstream beatsIn(base + ".beats.csv");
  std::string line, beats;
  std::getline(beatsIn, line);
  beats = line + "\n";
  std::vector<long> samples;
  while (std::getline(beatsIn, line))
    if (!line.empty()) samples.push_back(std::stol(line));
  for (const long s : samples) beats += std::to_string(s) + ",N\n";
  for (const long s : samples)
    if (s < 30 * 500) beats += std::to_string(s + 60 * 500) + ",N\n";
  testsupport::writeFile(dir / "long.csv", beats);
  std::string out;
  ASSERT_EQ(testsupport::runCommand(beatscore() + " " + (dir / "long.edf").string() + " " + (dir / "long.csv").string(),
                                    &out),
            0)
      << out;
  Scored s;
  ASSERT_TRUE(readScore(out, "long.edf", s)) << out;
  EXPECT_EQ(s.reference, 74);
  EXPECT_GE(s.se, 99.0);
  EXPECT_NE(out.find("long.edf: scored over the first 60 s, which the engine analyses, of 90 s"), std::string::npos)
      << out;
}

// Beat lines whose sample is negative, beyond a long or no number: exit 1
// naming the file and the line, never a beat scored at a wrapped time.
TEST(Beatscore, SampleNumbersThatNameNoSampleAreAnError) {
  Q12_REQUIRE_SHARED_DATA();
  const std::string edf = testsupport::sharedFile("edf/mitdb100_500hz_60s_w1.edf").string();
  testsupport::TempDir dir;
  for (const char* bad :
       {"-107,N", "99999999999999999999,N", "9223372036854775808,N", "+107,N", "107x,N", " 107,N", "x,N"}) {
    SCOPED_TRACE(bad);
    testsupport::writeFile(dir / "beats.csv", std::string("sample,label\n107,N\n") + bad + "\n514,N\n");
    std::string out;
    EXPECT_EQ(testsupport::runCommand(beatscore() + " " + edf + " " + (dir / "beats.csv").string() + " 2>&1", &out), 1)
        << out;
    EXPECT_NE(out.find("beats.csv (the sample is no number of 0 or more): " + std::string(bad)), std::string::npos)
        << out;
  }
  // A line end of another system and a line of the sample alone are beats.
  testsupport::writeFile(dir / "beats.csv", "sample,label\r\n107,N\r\n514\r\n");
  std::string out;
  EXPECT_EQ(testsupport::runCommand(beatscore() + " " + edf + " " + (dir / "beats.csv").string(), &out), 0) << out;
  Scored s;
  ASSERT_TRUE(readScore(out, "mitdb100_500hz_60s_w1.edf", s)) << out;
  EXPECT_EQ(s.reference, 2);
}

// Reference beats that are no file, empty or without a beat: exit 1 with the
// file named, never "0 reference beats".
TEST(Beatscore, ReferenceBeatsThatHoldNoBeatAreAnError) {
  Q12_REQUIRE_SHARED_DATA();
  const std::string edf = testsupport::sharedFile("edf/mitdb100_500hz_60s_w1.edf").string();
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "empty.csv", "");
  testsupport::writeFile(dir / "header.csv", "sample,label\n");
  for (const std::string& beats : {dir.path().string(), (dir / "empty.csv").string(), (dir / "header.csv").string()}) {
    SCOPED_TRACE(beats);
    std::string out;
    EXPECT_EQ(testsupport::runCommand(beatscore() + " " + edf + " " + beats + " 2>&1", &out), 1) << out;
    EXPECT_NE(out.find(beats), std::string::npos) << out;
    EXPECT_EQ(out.find("reference beats,"), std::string::npos) << out;
  }
}

// Every minute of record 100 made into a 500-Hz window, scored away from
// the window edges: a line per minute and the total; the minute mode takes
// exactly the record's two files.
TEST(Beatscore, ScoresTheMinutesOfRecord100AwayFromTheEdges) {
  Q12_REQUIRE_SHARED_DATA();
  const std::string dat = testsupport::sharedFile("wfdb/100.dat").string();
  const std::string atr = testsupport::sharedFile("wfdb/100.atr").string();
  std::string out;
  ASSERT_EQ(testsupport::runCommand(beatscore() + " --margin 0.3 --minutes " + dat + " " + atr, &out), 0) << out;
  EXPECT_NE(out.find("minute 29 (1740 s), more than 0.30 s inside: "), std::string::npos) << out;
  long matched = 0, reference = 0;
  double se = 0;
  const auto at = out.find("total, more than 0.30 s inside: ");
  ASSERT_NE(at, std::string::npos) << out;
  ASSERT_EQ(std::sscanf(out.c_str() + at, "total, more than 0.30 s inside: Se %lf %% (%ld of %ld)", &se, &matched,
                        &reference),
            3)
      << out;
  EXPECT_GT(reference, 2200);
  EXPECT_NEAR(se, 100.0 * matched / reference, 0.01);
  EXPECT_EQ(testsupport::runCommand(beatscore() + " --minutes " + dat + " 2>&1", &out), 2);
  EXPECT_NE(out.find("usage: beatscore"), std::string::npos) << out;
  EXPECT_EQ(testsupport::runCommand(beatscore() + " --margin x --minutes " + dat + " " + atr + " 2>&1", &out), 2);
}
