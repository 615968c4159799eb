// The rhythm analysis on the real recordings of the shared data: the three
// one-minute windows of MIT-BIH record 100 (sinus rhythm with an isolated
// atrial premature beat) have no fibrillation or flutter, and the beats
// marked premature are those the reference labels A; the PTB recording of a
// sinus rhythm has no ectopic beat.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "tests/rhythm/MeasurementFixtures.h"

using namespace measuretest;

namespace {

struct ReferenceBeat {
  double sample;  // at 250 per second, 1-based
  char label;
};

std::vector<ReferenceBeat> ReferenceBeats(const std::string& file) {
  std::ifstream in(testsupport::sharedFile(file));
  std::vector<ReferenceBeat> beats;
  std::string line;
  std::getline(in, line);  // sample,label
  while (std::getline(in, line)) {
    const auto comma = line.find(',');
    if (comma == std::string::npos) continue;
    beats.push_back({std::stod(line.substr(0, comma)) / 2 + 1, line[comma + 1]});
  }
  return beats;
}

bool Premature(int cls) { return cls != 0 && cls != 3; }

bool FibrillationOrFlutter() {
  const int code = tpr.Tp0[6];
  return RhythmFlags[3] != 0 || RhythmFlags[9] != 0 || RhythmFlags[12] != 0 || RhythmFlags[13] != 0 || code == 3 ||
         code == 9 || code == 12 || code == 13;
}

} // namespace

TEST(RhythmRealRecordings, MitBihPrematureMarksAreTheAtrialPrematureBeats) {
  Q12_REQUIRE_SHARED_DATA();
  long truePositive = 0, falsePositive = 0, falseNegative = 0;
  for (const char* window : {"w0", "w1", "w2"}) {
    const std::string base = std::string("edf/mitdb100_500hz_60s_") + window;
    ASSERT_EQ(Analyse(SharedEdf(base + ".edf")), 0) << window << ": " << ChannelZero();
    EXPECT_FALSE(FibrillationOrFlutter()) << window << ": rhythm code " << tpr.Tp0[6];
    const auto reference = ReferenceBeats(base + ".beats.csv");
    // Each marked cycle against the nearest reference beat (within 150 ms of
    // its QRS onset); each A beat against the nearest cycle.
    std::ostringstream marks;
    for (int c = 1; c <= Cikl[1]; ++c) {
      if (!Premature(CycleMark[1][c])) continue;
      marks << c << ":" << static_cast<int>(CycleMark[1][c]) << " ";
      bool atrial = false;
      for (const auto& b : reference) atrial = atrial || (b.label == 'A' && std::fabs(b.sample - X6[1][c]) <= 37.5);
      (atrial ? truePositive : falsePositive) += 1;
    }
    for (const auto& b : reference) {
      if (b.label != 'A') continue;
      bool marked = false;
      for (int c = 1; c <= Cikl[1]; ++c)
        marked = marked || (Premature(CycleMark[1][c]) && std::fabs(b.sample - X6[1][c]) <= 37.5);
      if (!marked) ++falseNegative;
    }
    std::printf("record 100 %s: rhythm code %d, flags", window, static_cast<int>(tpr.Tp0[6]));
    for (int k = 0; k <= 15; ++k) std::printf("%s%d", k ? "" : " ", static_cast<int>(RhythmFlags[k]));
    std::printf(", supraventricular %d, ventricular %d, episode %d, premature marks %s\n",
                static_cast<int>(tpr.Tp0[17]), static_cast<int>(tpr.Tp0[21]), static_cast<int>(tpr.Tp0[8]),
                marks.str().c_str());
  }
  const double sensitivity = truePositive / static_cast<double>(truePositive + falseNegative);
  const double predictivity = truePositive / static_cast<double>(std::max(1L, truePositive + falsePositive));
  std::printf("atrial premature beats: sensitivity %.2f, positive predictivity %.2f (TP %ld, FP %ld, FN %ld)\n",
              sensitivity, predictivity, truePositive, falsePositive, falseNegative);
  EXPECT_EQ(falseNegative, 0);
  EXPECT_EQ(falsePositive, 0);
}

TEST(RhythmRealRecordings, PtbSinusRhythmHasNoEctopicBeat) {
  Q12_REQUIRE_SHARED_DATA();
  for (const char* file : {"edf/ptb_s0010_500hz_10s.edf", "edf/ptb_s0010_1000hz_38s.edf"}) {
    ASSERT_EQ(Analyse(SharedEdf(file)), 0) << file << ": " << ChannelZero();
    EXPECT_FALSE(FibrillationOrFlutter()) << file << ": rhythm code " << tpr.Tp0[6];
    int ectopic = 0;
    for (int c = 1; c <= Cikl[1]; ++c) ectopic += Premature(CycleMark[1][c]);
    EXPECT_EQ(ectopic, 0) << file;
    std::printf("%s: rhythm code %d, episode %d, %d cycles\n", file, static_cast<int>(tpr.Tp0[6]),
                static_cast<int>(tpr.Tp0[8]), static_cast<int>(Cikl[1]));
  }
}
