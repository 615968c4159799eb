// The R-vertex search on the real recordings of ../shared/data: the three
// MIT-BIH windows scored against their reference beats, and the 12-lead
// PTB recording lead by lead.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/qrs/QrsFixtures.h"
#include "tests/support/BeatScore.h"
#include "tests/support/EngineRecords.h"
#include "tests/support/TestSupport.h"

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

} // namespace

TEST(RealRecordings, MitBihWindowsAgainstTheirReferenceBeats) {
  Q12_REQUIRE_SHARED_DATA();
  testsupport::BeatScore total;
  for (const char* window : {"w0", "w1", "w2"}) {
    const std::string base = testsupport::sharedFile(std::string("edf/mitdb100_500hz_60s_") + window).string();
    auto rec = testsupport::recordOf(testsupport::edfSamples(base + ".edf"));
    testsupport::loadCurrent(*rec, 2);
    ASSERT_EQ(ErrorFlag, 0) << window;
    const auto score = testsupport::scoreBeats(testsupport::readReferenceBeats(base + ".beats.csv", 500),
                                               testsupport::cycleSeconds(1, 500), kMatchWindow);
    std::printf("MIT-BIH 100 %s: %ld reference beats, %ld cycles, %ld matched: Se %.4f, +P %.4f\n", window,
                score.reference, score.detected, score.matched, score.sensitivity(), score.positivePredictivity());
    EXPECT_GE(score.sensitivity(), 0.99) << window;
    EXPECT_GE(score.positivePredictivity(), 0.99) << window;
    total += score;
  }
  EXPECT_GE(total.sensitivity(), 0.995);
  EXPECT_GE(total.positivePredictivity(), 0.995);
}

TEST(RealRecordings, EveryLeadOfThePtbRecordingFindsItsBeats) {
  Q12_REQUIRE_SHARED_DATA();
  // s0010_re: sinus rhythm of about 80 per minute.
  struct Case {
    const char* file;
    long minBeats, maxBeats;
  };
  for (const Case& c : {Case{"edf/ptb_s0010_1000hz_38s.edf", 45, 58}, Case{"edf/ptb_s0010_500hz_10s.edf", 11, 15}}) {
    auto rec = testsupport::recordOf(testsupport::edfSamples(testsupport::sharedFile(c.file).string()));
    testsupport::loadCurrent(*rec, 12);
    ASSERT_EQ(ErrorFlag, 0) << c.file;
    EXPECT_GE(Cikl[1], c.minBeats) << c.file;
    EXPECT_LE(Cikl[1], c.maxBeats) << c.file;
    // Every lead has a slot for every cycle; a lead shows its own complex in
    // nearly every cycle, a lead of small complexes (below 0.4 mV, here V6
    // at about 0.3 mV) in most of them.
    std::printf("%s: %d cycles; complexes per lead:", c.file, static_cast<int>(Cikl[1]));
    for (int L = 1; L <= 12; ++L) {
      EXPECT_EQ(QrsCount[L], Cikl[1]) << c.file << " lead " << L;
      const double share = static_cast<double>(complexesIn(L)) / static_cast<double>(Cikl[1]);
      EXPECT_GE(share, LeadSwing2[L] >= 40 ? 0.9 : 0.5) << c.file << " lead " << L;
      std::printf(" %ld", complexesIn(L));
    }
    std::printf("\n");
    // The intervals are those of a regular rhythm (0.5 to 1.2 s).
    for (long k = 2; k <= Cikl[1]; ++k) {
      EXPECT_GE(CycleTime[k] - CycleTime[k - 1], 125) << c.file << " cycle " << k;
      EXPECT_LE(CycleTime[k] - CycleTime[k - 1], 300) << c.file << " cycle " << k;
    }
  }
}
