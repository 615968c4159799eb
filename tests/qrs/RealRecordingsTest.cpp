// The R-vertex search on the real recordings of ../shared/data: the three
// MIT-BIH windows scored against their reference beats, and the 12-lead
// PTB recording lead by lead, and minutes of MIT-BIH record 100 around its
// premature beats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/qrs/BeatsOrNoise.h"
#include "engine/qrs/DetectQRS.h"
#include "tests/support/TestSupport.h"
#include "tools/support/BeatScore.h"
#include "tools/support/EngineRecords.h"
#include "tools/support/QrsFixtures.h"

using namespace qrstest;

namespace {

constexpr double kMatchWindow = 0.150;  // seconds

// The complexes lead L shows (slots with a peak) after the search.
long complexesIn(int L) {
  long n = 0;
  for (long k = 1; k <= QrsCount[L]; ++k)
    if (QrsPeak[L][k] > 0) ++n;
  return n;
}

// The three MIT-BIH windows scored against their reference beats: the row's
// cycles after the R-vertex search, or the beats stage 1 keeps (every cycle,
// at its reference position X6) with its heart rate against the rate of the
// reference beats' mean interval.
void scoreMitBihWindows(bool stage1) {
  testsupport::BeatScore total;
  for (const char* window : {"w0", "w1", "w2"}) {
    const std::string base = testsupport::sharedFile(std::string("edf/mitdb100_500hz_60s_") + window).string();
    const auto engine = testsupport::loadEdfAsCurrent(base + ".edf");
    ASSERT_EQ(ErrorFlag, 0) << window;
    ASSERT_EQ(LeadsPerGroup, 2) << window;
    if (stage1) DetectQRS();
    ASSERT_EQ(ErrorFlag, 0) << window;
    const int rate = testsupport::loadedRecordRate(*engine->Current);
    const auto reference = testsupport::readReferenceBeats(base + ".beats.csv", rate);
    const auto beats = stage1 ? testsupport::beatSeconds(1, rate) : testsupport::cycleSeconds(1, rate);
    const auto score = testsupport::scoreBeats(reference, beats, kMatchWindow);
    std::printf("MIT-BIH 100 %s%s: %ld reference beats, %ld beats, %ld matched: Se %.4f, +P %.4f\n", window,
                stage1 ? ", stage 1" : "", score.reference, score.detected, score.matched, score.sensitivity(),
                score.positivePredictivity());
    EXPECT_GE(score.sensitivity(), 0.99) << window;
    EXPECT_GE(score.positivePredictivity(), 0.99) << window;
    if (stage1) {
      const double referenceRate =
          60.0 * static_cast<double>(reference.size() - 1) / (reference.back() - reference.front());
      std::printf("  heart rate %d (reference %.1f), %d..%d per minute\n", static_cast<int>(HeartRate), referenceRate,
                  static_cast<int>(MinHeartRate), static_cast<int>(MaxHeartRate));
      EXPECT_NEAR(HeartRate, referenceRate, 1.0) << window;
    }
    total += score;
  }
  EXPECT_GE(total.sensitivity(), 0.995);
  EXPECT_GE(total.positivePredictivity(), 0.995);
}

} // namespace

TEST(RealRecordings, MitBihWindowsAgainstTheirReferenceBeats) {
  Q12_REQUIRE_SHARED_DATA();
  scoreMitBihWindows(false);
}

TEST(RealRecordings, EveryLeadOfThePtbRecordingFindsItsBeats) {
  Q12_REQUIRE_SHARED_DATA();
  // s0010_re: a regular sinus rhythm (about 80 per minute); the import takes
  // at most 30 s of a recording. A plausible count: 60 to 100 per minute.
  for (const char* file : {"edf/ptb_s0010_1000hz_38s.edf", "edf/ptb_s0010_500hz_10s.edf"}) {
    const auto engine = testsupport::loadEdfAsCurrent(testsupport::sharedFile(file).string());
    ASSERT_EQ(ErrorFlag, 0) << file;
    ASSERT_EQ(LeadsPerGroup, 12) << file;
    const double minutes = SampleCount / 250.0 / 60.0;
    EXPECT_GE(Cikl[1], 60 * minutes - 1) << file;
    EXPECT_LE(Cikl[1], 100 * minutes + 1) << file;
    // Every lead has a slot for every cycle; a lead shows its own complex in
    // nearly every cycle, a lead of small complexes (below 0.4 mV, here V6
    // at about 0.3 mV) in most of them.
    std::printf("%s: %d cycles; complexes per lead:", file, static_cast<int>(Cikl[1]));
    for (int L = 1; L <= 12; ++L) {
      EXPECT_EQ(QrsCount[L], Cikl[1]) << file << " lead " << L;
      const double share = static_cast<double>(complexesIn(L)) / static_cast<double>(Cikl[1]);
      EXPECT_GE(share, LeadSwing2[L] >= 40 ? 0.9 : 0.5) << file << " lead " << L;
      std::printf(" %ld", complexesIn(L));
    }
    std::printf("\n");
    // The intervals are those of a regular rhythm (0.5 to 1.2 s).
    for (long k = 2; k <= Cikl[1]; ++k) {
      EXPECT_GE(CycleTime[k] - CycleTime[k - 1], 125) << file << " cycle " << k;
      EXPECT_LE(CycleTime[k] - CycleTime[k - 1], 300) << file << " cycle " << k;
    }
  }
}

TEST(RealRecordings, Stage1OnTheMitBihWindows) {
  Q12_REQUIRE_SHARED_DATA();
  scoreMitBihWindows(true);
}

TEST(RealRecordings, Record100MadeIntoWindowsAsTheSharedOnesAre) {
  // The 500-Hz windows that the tests make of record 100 are those of the
  // shared recordings, byte for byte.
  Q12_REQUIRE_SHARED_DATA();
  const std::string dat = testsupport::sharedFile("wfdb/100.dat").string();
  for (const int minute : {0, 1, 2}) {
    const auto shared =
        testsupport::readFile(testsupport::sharedFile("edf/mitdb100_500hz_60s_w" + std::to_string(minute) + ".edf"));
    EXPECT_TRUE(testsupport::mitdb100Edf500(dat, 60 * minute, 60) == shared) << minute;
  }
}

TEST(RealRecordings, Stage1KeepsTheBeatsOfEveryMinuteOfRecord100ToItsEdges) {
  // Every minute of record 100 at 500 per second: stage 1 keeps every
  // reference beat more than 0.3 s inside the window and nothing else. In
  // minute 4 lead V5 shows only small complexes over the last 4 s, which
  // its scan does not take: the beats of lead II alone there are kept.
  Q12_REQUIRE_SHARED_DATA();
  const std::string dat = testsupport::sharedFile("wfdb/100.dat").string();
  const std::string atr = testsupport::sharedFile("wfdb/100.atr").string();
  long reference = 0, missed = 0, detected = 0, extra = 0;
  for (int minute = 0; minute < 30; ++minute) {
    const auto engine = testsupport::loadEdfBytesAsCurrent(testsupport::mitdb100Edf500(dat, 60 * minute, 60));
    ASSERT_EQ(ErrorFlag, 0) << minute;
    DetectQRS();
    ASSERT_EQ(ErrorFlag, 0) << minute;
    std::vector<double> beats;
    for (const auto& b : testsupport::readMitBeats(atr, 360, 60.0 * minute, 60)) beats.push_back(b.seconds);
    const auto score = testsupport::scoreBeatsInside(beats, testsupport::beatSeconds(1, 500), kMatchWindow, 0.3, 59.7);
    EXPECT_EQ(score.missed, std::vector<double>{}) << "minute " << minute;
    EXPECT_EQ(score.extra, std::vector<double>{}) << "minute " << minute;
    reference += score.reference;
    missed += static_cast<long>(score.missed.size());
    detected += score.detected;
    extra += static_cast<long>(score.extra.size());
  }
  std::printf(
      "MIT-BIH 100, 30 minutes at 500 per second, beats more than 0.3 s inside: %ld reference beats, %ld "
      "missed; %ld beats, %ld without a reference beat\n",
      reference, missed, detected, extra);
  EXPECT_GE(reference, 2200);
}

TEST(RealRecordings, Stage1OnThePtbRecording) {
  // s0010_re: a regular sinus rhythm of about 80 per minute; every cycle is
  // normal apart from cut-off edge cycles, and the heart rate is the rate
  // of the beats' mean interval.
  Q12_REQUIRE_SHARED_DATA();
  for (const char* file : {"edf/ptb_s0010_1000hz_38s.edf", "edf/ptb_s0010_500hz_10s.edf"}) {
    const auto engine = testsupport::loadEdfAsCurrent(testsupport::sharedFile(file).string());
    ASSERT_EQ(ErrorFlag, 0) << file;
    DetectQRS();
    ASSERT_EQ(ErrorFlag, 0) << file;
    const long n = Cikl[1];
    ASSERT_GE(n, 10) << file;
    long normal = 0;
    for (long k = 1; k <= n; ++k) normal += CycleMark[1][k] == 0 ? 1 : 0;
    EXPECT_GE(normal, n - 2) << file;
    const double meanInterval = static_cast<double>(X6[1][n] - X6[1][1]) / static_cast<double>(n - 1);
    std::printf("%s, stage 1: %ld beats, %ld normal, heart rate %d (beats' mean interval: %.1f per minute)\n", file, n,
                normal, static_cast<int>(HeartRate), 15000.0 / meanInterval);
    EXPECT_NEAR(HeartRate, 15000.0 / meanInterval, 1.0) << file;
    EXPECT_GE(HeartRate, 70) << file;
    EXPECT_LE(HeartRate, 95) << file;
  }
}

TEST(RealRecordings, Stage1OnThePrematureBeatsOfMitBih100) {
  // Minutes of record 100, read at its own 360 per second, around its
  // atrial premature beats and its single ventricular premature beat: every
  // beat is found (one within 0.3 s of an end may be cut off), the record's
  // heart rate and the first estimate (the rate result.json reports) are the
  // rate of the reference beats' mean interval, the atrial premature beats
  // are coded and no other cycle is coded premature, and the ventricular one
  // is held out.
  Q12_REQUIRE_SHARED_DATA();
  const std::string dat = testsupport::sharedFile("wfdb/100.dat").string();
  const std::string atr = testsupport::sharedFile("wfdb/100.atr").string();
  for (const int from : {180, 845, 1165, 1490}) {
    const auto window = testsupport::mitdb100(dat, from, 60);
    auto rec = testsupport::recordOf(window);
    testsupport::loadCurrent(*rec, 2);
    ASSERT_EQ(ErrorFlag, 0) << from;
    DetectQRS();
    ASSERT_EQ(ErrorFlag, 0) << from;
    const auto annotated = testsupport::readMitBeats(atr, 360, from, 60);
    std::vector<double> reference;
    for (const auto& b : annotated) reference.push_back(b.seconds);
    const auto beats = testsupport::beatSeconds(1, 360);
    const auto score = testsupport::scoreBeats(reference, beats, kMatchWindow);
    const double referenceRate =
        60.0 * static_cast<double>(reference.size() - 1) / (reference.back() - reference.front());
    std::printf(
        "MIT-BIH 100 from %d s, stage 1: %ld reference beats, %ld beats, %ld matched; heart rate %d, first "
        "estimate %d (reference %.1f)\n",
        from, score.reference, score.detected, score.matched, static_cast<int>(HeartRate),
        static_cast<int>(InitialHeartRate), referenceRate);
    EXPECT_GE(score.matched, score.reference - 1) << from;
    EXPECT_EQ(score.detected, score.matched) << from;
    // Away from the window's edges (0.3 s) no beat is missed.
    const auto inside = testsupport::scoreBeatsInside(reference, beats, kMatchWindow, 0.3, 59.7);
    EXPECT_EQ(inside.referenceMatched, inside.reference) << from;
    EXPECT_NEAR(HeartRate, referenceRate, 1.0) << from;
    EXPECT_NEAR(InitialHeartRate, referenceRate, 1.0) << from;
    // The cycle of each premature reference beat: an atrial one coded 5
    // (premature) or, when only a little early, 1 (shorter interval); the
    // ventricular one held out.
    std::vector<long> premature;
    for (const auto& b : annotated) {
      if (b.label != 'A' && b.label != 'V') continue;
      long cycle = 0;
      for (long k = 1; k <= Cikl[1]; ++k)
        if (std::fabs(beats[static_cast<std::size_t>(k - 1)] - b.seconds) <= kMatchWindow) cycle = k;
      ASSERT_GT(cycle, 0) << from << ": the premature beat at " << b.seconds << " s";
      if (b.label == 'A') {
        EXPECT_TRUE(RhythmCode[1][cycle] == 5 || RhythmCode[1][cycle] == 1)
            << from << ": the atrial premature beat at " << b.seconds << " s has code " << int{RhythmCode[1][cycle]};
        premature.push_back(cycle);
      } else {
        EXPECT_EQ(CycleMark[1][cycle], 4) << from << ": the ventricular premature beat at " << b.seconds << " s";
      }
    }
    for (long k = 1; k <= Cikl[1]; ++k) {
      if (RhythmCode[1][k] == 5) {
        EXPECT_NE(std::find(premature.begin(), premature.end(), k), premature.end()) << from << " cycle " << k;
      }
    }
  }
}

// The beats of every shared recording are taken for beats, not noise, with
// room to spare: in the best lead of each group the complexes stand out of
// the signal well beyond the limit (the EDF recordings, and the thirty
// minutes of MIT-BIH record 100 at its own 360 per second).
TEST(RealRecordings, TheBeatsOfEverySharedRecordingAreNoNoise) {
  Q12_REQUIRE_SHARED_DATA();
  const auto judge = [](const std::string& what) {
    for (int g = 1; g <= GroupCount; ++g) {
      double standOut = 0;
      for (int j = 1; j <= LeadsPerGroup; ++j)
        standOut = std::max(standOut, StandOutOfLead(g, LeadOrder[(g - 1) * LeadsPerGroup + j]));
      std::printf("%s group %d: the complexes stand out %.1f\n", what.c_str(), g, standOut);
      EXPECT_TRUE(ComplexesAreBeats(g)) << what << " group " << g;
      EXPECT_GE(standOut, 4 * kStandOut) << what << " group " << g;
    }
  };
  for (const char* file :
       {"edf/ptb_s0010_1000hz_38s.edf", "edf/ptb_s0010_500hz_10s.edf", "edf/mitdb100_500hz_60s_w0.edf",
        "edf/mitdb100_500hz_60s_w1.edf", "edf/mitdb100_500hz_60s_w2.edf"}) {
    const auto engine = testsupport::loadEdfAsCurrent(testsupport::sharedFile(file).string());
    DetectQRS();
    ASSERT_EQ(ErrorFlag, 0) << file;
    judge(file);
  }
  const std::string dat = testsupport::sharedFile("wfdb/100.dat").string();
  for (int minute = 0; minute < 30; ++minute) {
    const auto window = testsupport::mitdb100(dat, 60 * minute, 60);
    auto rec = testsupport::recordOf(window);
    testsupport::loadCurrent(*rec, 2);
    DetectQRS();
    ASSERT_EQ(ErrorFlag, 0) << "minute " << minute;
    judge("MIT-BIH 100 minute " + std::to_string(minute));
  }
}
