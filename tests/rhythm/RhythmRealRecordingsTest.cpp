// The rhythm analysis on the real recordings of the shared data: the three
// one-minute windows of MIT-BIH record 100 (sinus rhythm with an isolated
// atrial premature beat) have no fibrillation or flutter, and the beats
// marked premature are those the reference labels A; so for the whole
// 30-minute record at its own rate, minute by minute, against its
// annotation file; the PTB recording of a sinus rhythm has no ectopic beat.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "tests/rhythm/MeasurementFixtures.h"
#include "tools/support/MitRecord.h"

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
bool SupraventricularClass(int cls) { return cls == 1 || cls == 2 || cls == 5; }

// Minute `minute` of MIT-BIH record 100 (format 212, 360 per second, gain
// 200 per mV, baseline 1024) as an EDF of the system's form: leads II and V5
// in microvolts, 360 samples per one-second record.
std::string Mitdb100Minute(int minute) {
  const auto adc = testsupport::mit212Samples(testsupport::readFile(testsupport::sharedFile("wfdb/100.dat")),
                                              static_cast<std::size_t>(minute) * 60 * 360, 60 * 360);
  std::vector<std::int16_t> lead[2];
  for (int k = 0; k < 2; ++k)
    for (int v : adc[static_cast<std::size_t>(k)]) lead[k].push_back(static_cast<std::int16_t>((v - 1024) * 5));
  testsupport::EdfRecipe r;
  r.patient = "X M 01-Jan-1950 X";
  r.startDate = "03.04.21";
  r.startTime = "10.20.30";
  r.records = 60;
  r.signals.push_back(testsupport::systemSignal("II", 360, lead[0]));
  r.signals.push_back(testsupport::systemSignal("V5", 360, lead[1]));
  return testsupport::buildEdf(r);
}

bool FibrillationOrFlutter() {
  const int code = tpr.Tp0[Tp0Ritm];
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
    EXPECT_FALSE(FibrillationOrFlutter()) << window << ": rhythm code " << tpr.Tp0[Tp0Ritm];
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
    std::printf("record 100 %s: rhythm code %d, flags", window, static_cast<int>(tpr.Tp0[Tp0Ritm]));
    for (int k = 0; k <= 15; ++k) std::printf("%s%d", k ? "" : " ", static_cast<int>(RhythmFlags[k]));
    std::printf(", supraventricular %d, ventricular %d, episode %d, premature marks %s\n",
                static_cast<int>(tpr.Tp0[Tp0NadE]), static_cast<int>(tpr.Tp0[Tp0ZhelE]),
                static_cast<int>(tpr.Tp0[Tp0Epizo]), marks.str().c_str());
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
    EXPECT_FALSE(FibrillationOrFlutter()) << file << ": rhythm code " << tpr.Tp0[Tp0Ritm];
    int ectopic = 0;
    for (int c = 1; c <= Cikl[1]; ++c) ectopic += Premature(CycleMark[1][c]);
    EXPECT_EQ(ectopic, 0) << file;
    std::printf("%s: rhythm code %d, episode %d, %d cycles\n", file, static_cast<int>(tpr.Tp0[Tp0Ritm]),
                static_cast<int>(tpr.Tp0[Tp0Epizo]), static_cast<int>(Cikl[1]));
  }
}

TEST(RhythmRealRecordings, MitBih100WholeRecordInMinuteWindows) {
  // The 30 minutes of record 100 at their own 360 per second, one analysis
  // per minute: the supraventricular marks against the reference A beats,
  // the ventricular marks against the V beat, and no fibrillation or
  // flutter in any minute.
  Q12_REQUIRE_SHARED_DATA();
  const auto reference = testsupport::mitBeats(testsupport::readFile(testsupport::sharedFile("wfdb/100.atr")));
  long atrial = 0, ventricularBeats = 0;
  for (const auto& a : reference) {
    atrial += a.code == 8;
    ventricularBeats += a.code == 5;
  }
  ASSERT_GT(atrial, 30);  // the annotation file as read: 33 A beats
  ASSERT_EQ(ventricularBeats, 1);
  long svTrue = 0, svFalse = 0, svMissed = 0, vTrue = 0, vFalse = 0, vMissed = 0, fibrillation = 0;
  std::ostringstream codes;
  for (int minute = 0; minute < 30; ++minute) {
    ASSERT_EQ(Analyse(Mitdb100Minute(minute)), 0) << "minute " << minute << ": " << ChannelZero();
    fibrillation += FibrillationOrFlutter();
    codes << static_cast<int>(tpr.Tp0[Tp0Ritm]);
    // Reference beats of this minute at 250 per second, 1-based.
    std::vector<ReferenceBeat> beats;
    for (const auto& a : reference)
      if (a.sample >= minute * 60L * 360 && a.sample < (minute + 1) * 60L * 360)
        beats.push_back({static_cast<double>(a.sample - minute * 60L * 360) * 250 / 360 + 1, a.code == 8   ? 'A'
                                                                                             : a.code == 5 ? 'V'
                                                                                                           : 'N'});
    auto near = [&](int c, char label) {
      for (const auto& b : beats)
        if (b.label == label && std::fabs(b.sample - X6[1][c]) <= 37.5) return true;
      return false;
    };
    for (int c = 1; c <= Cikl[1]; ++c) {
      const int cls = CycleMark[1][c];
      if (!Premature(cls)) continue;
      if (SupraventricularClass(cls)) (near(c, 'A') ? svTrue : svFalse) += 1;
      else (near(c, 'V') ? vTrue : vFalse) += 1;
    }
    for (const auto& b : beats) {
      if (b.label == 'N') continue;
      bool marked = false;
      for (int c = 1; c <= Cikl[1]; ++c) {
        const int cls = CycleMark[1][c];
        marked = marked || (Premature(cls) && SupraventricularClass(cls) == (b.label == 'A') &&
                            std::fabs(b.sample - X6[1][c]) <= 37.5);
      }
      if (!marked) (b.label == 'A' ? svMissed : vMissed) += 1;
    }
  }
  const double sensitivity = svTrue / static_cast<double>(std::max(1L, svTrue + svMissed));
  const double predictivity = svTrue / static_cast<double>(std::max(1L, svTrue + svFalse));
  std::printf("record 100, 30 minutes: rhythm codes %s\n", codes.str().c_str());
  std::printf(
      "supraventricular marks against A: sensitivity %.2f, positive predictivity %.2f (TP %ld, FP %ld, FN "
      "%ld); ventricular marks against V: TP %ld, FP %ld, FN %ld\n",
      sensitivity, predictivity, svTrue, svFalse, svMissed, vTrue, vFalse, vMissed);
  EXPECT_EQ(fibrillation, 0);
  // Measured: 31 of the 33 A beats marked, one mark without an A beat (the
  // last cycle of a minute); the V beat marked ventricular.
  EXPECT_GE(sensitivity, 0.9);
  EXPECT_GE(predictivity, 0.9);
  EXPECT_EQ(vTrue, 1);
  EXPECT_EQ(vFalse, 0);
}
