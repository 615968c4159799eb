// The cycle formation on the real recordings of the shared test data,
// through the real chain: the engine's item import and sample loader, the
// QRS detection, then stage 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/qrs/DetectQRS.h"
#include "engine/waves/FormCycles.h"
#include "tests/support/TestSupport.h"
#include "tools/support/EngineRecords.h"
#include "tools/support/WavesFixtures.h"

using namespace wavestest;

namespace {

struct Formed {
  int cycles = 0, usable = 0, measured = 0, outlying = 0;
  long medianQt = 0;
};

Formed formCycles(const std::string& file) {
  const auto engine = testsupport::loadEdfAsCurrent(testsupport::sharedFile(file).string());
  DetectQRS();
  EXPECT_EQ(ErrorFlag, 0) << file;
  FormCycles();
  Formed f;
  f.cycles = Cikl[1];
  f.medianQt = MedianQT;
  for (int c = 1; c <= Cikl[1]; ++c) {
    if (CycleMark[1][c] >= 3) continue;
    ++f.usable;
    // Every usable cycle's T end lies after its QRS and before the next beat.
    EXPECT_GT(CycleTEnd[1][c], CycleQrsEnd[1][c]) << file << " cycle " << c;
    if (c < Cikl[1]) {
      EXPECT_LT(CycleTEnd[1][c], X6[1][c + 1]) << file << " cycle " << c;
    }
    // After the pull towards the medoid every T end lies 300 .. 520 ms
    // after its QRS onset; a cycle's own QT may stray, but seldom.
    EXPECT_GE(CycleTEnd[1][c] - X6[1][c], 75) << file << " cycle " << c;
    EXPECT_LE(CycleTEnd[1][c] - X6[1][c], 130) << file << " cycle " << c;
    if (CycleQT[1][c] > 0) ++f.measured;
    if (std::labs(CycleQT[1][c] - MedianQT) > 15) ++f.outlying;
  }
  // Sinus rhythm: no atrial waves.
  EXPECT_EQ(AtrialWaveAmpMax, 0) << file;
  EXPECT_EQ(AtrialWaveRate, 0) << file;
  return f;
}

TEST(RealRecordings, TheMitBihWindowsHaveOneSteadyQt) {
  Q12_REQUIRE_SHARED_DATA();
  std::vector<long> medians;
  for (const char* w : {"w0", "w1", "w2"}) {
    const std::string file = std::string("edf/mitdb100_500hz_60s_") + w + ".edf";
    const Formed f = formCycles(file);
    EXPECT_GE(f.usable, f.cycles - 1) << file;
    EXPECT_GE(f.measured, f.usable - 1) << file << ": a T end of its own in (almost) every cycle";
    EXPECT_LE(f.outlying, f.usable / 20) << file;
    EXPECT_GE(f.medianQt * 4, 340) << file;
    EXPECT_LE(f.medianQt * 4, 440) << file;
    medians.push_back(f.medianQt);
  }
  // Three consecutive minutes of the same steady rhythm: one QT.
  EXPECT_LE(*std::max_element(medians.begin(), medians.end()) - *std::min_element(medians.begin(), medians.end()), 5);
}

TEST(RealRecordings, ThePtbRecordingGivesTheSameQtAtBothRates) {
  Q12_REQUIRE_SHARED_DATA();
  const Formed f500 = formCycles("edf/ptb_s0010_500hz_10s.edf");
  const Formed f1000 = formCycles("edf/ptb_s0010_1000hz_38s.edf");
  EXPECT_EQ(f500.measured, f500.cycles);
  EXPECT_GE(f1000.measured, f1000.cycles - 1);
  EXPECT_GE(f500.medianQt * 4, 380);
  EXPECT_LE(f500.medianQt * 4, 480);
  // The first 10 s of the same recording, taken at 500 instead of 1000 per second.
  EXPECT_LE(std::labs(f500.medianQt - f1000.medianQt), 2);
}

} // namespace
