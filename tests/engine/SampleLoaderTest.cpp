// The sample loader: placing, reducing and resampling a study record's
// samples into the analysis state, and what it leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <stdexcept>

#include "core/PacientInfoEngine.h"
#include "engine/interface/SampleLoader.h"
#include "engine/state/AnalysisState.h"
#include "platform/DateTime.h"
#include "platform/Round.h"

using namespace q12e;

namespace {

using SampleFn = std::function<int(int lead, long pos)>;

// A study record of `channels` channels in one group of that many leads,
// with the lead codes 1..channels.
std::unique_ptr<TPacientInfo> makeRecord(int rate, int seconds, int channels, const SampleFn& f) {
  auto rec = std::make_unique<TPacientInfo>();
  rec->SetPacientNum(4);
  rec->SetInputDate(plat::encodeDateTime({2026, 3, 14, 10, 30, 0, 0}));
  rec->FOO.Strok1 = channels;
  for (int c = 1; c <= 12; ++c) rec->FOO.Ot1[c] = c <= channels ? c : 0;
  rec->FOO.ecg_type = 1;
  rec->StartSignal(rate, seconds, channels, rate * seconds);
  for (int lead = 1; lead <= channels; ++lead)
    for (long p = 1; p <= static_cast<long>(rate) * seconds; ++p) rec->FT_WithOut_Filter[lead][p] = f(lead, p);
  return rec;
}

// The driver's part before a load: the layout mode of a standard record.
void setLayout(int channels) {
  AnalysisMode = channels == 12 ? 0 : 5;
  for (int i = 1; i <= 12; ++i) LeadOrder[i] = i <= channels ? i : 0;
}

// A fresh engine, then the driver's part.
void standardLayout(int channels) {
  ResetEngineState();
  setLayout(channels);
}

int wave(int lead, long p) { return static_cast<int>((p * 7 + lead * 13) % 201) - 100; }

int halfEven(long a, long b) { return plat::roundHalfEven((a + b) * 0.5); }

} // namespace

TEST(SampleLoader, A250HzRecordOf10SecondsIsTakenAsItIs) {
  standardLayout(12);
  auto rec = makeRecord(250, 10, 12, wave);
  bool steps = false;
  LoadECGSamples(*rec, false, steps);
  EXPECT_EQ(SampleRate, 250);
  EXPECT_EQ(TotalSamples, 2500);
  EXPECT_EQ(SampleCount, 2500);
  EXPECT_EQ(WorkCountMargin, 2700);
  EXPECT_EQ(ErrorFlag, 0);
  EXPECT_EQ(LeadsPerGroup, 12);
  EXPECT_EQ(GroupCount, 1);
  EXPECT_EQ(LeadCount, 12);
  for (int lead = 1; lead <= 12; ++lead)
    for (long p = 1; p <= 2500; ++p) ASSERT_EQ(InSignal[lead][p], wave(lead, p)) << lead << " " << p;
  EXPECT_EQ(InSignal[1][2501], 0);
  EXPECT_FALSE(steps);
  EXPECT_EQ(CurEcgDate, rec->InputDate());
}

TEST(SampleLoader, A500HzRecordIsReducedToMeansOfSamplePairs) {
  standardLayout(12);
  // Neighbouring samples differing by one make exact halves: 2.5 -> 2, 3.5 -> 4.
  auto src = [](int lead, long p) { return static_cast<int>((p + lead) % 50 + (p % 4 == 0 ? 7 : 0)); };
  auto rec = makeRecord(500, 10, 12, src);
  bool steps = false;
  LoadECGSamples(*rec, false, steps);
  EXPECT_EQ(SampleRate, 500);
  EXPECT_EQ(TotalSamples, 5000);
  EXPECT_EQ(TotalSamples500, 5000);
  EXPECT_EQ(SampleCount, 2500);
  EXPECT_FALSE(Upsampled250);
  for (int lead = 1; lead <= 12; ++lead)
    for (long p = 1; p <= 2500; ++p)
      ASSERT_EQ(InSignal[lead][p], halfEven(src(lead, 2 * p - 1), src(lead, 2 * p))) << lead << " " << p;
  EXPECT_EQ(InSignal[1][1], 2);  // samples 2 and 3: 2.5 -> 2
  EXPECT_EQ(InSignal[2][1], 4);  // samples 3 and 4: 3.5 -> 4
}

TEST(SampleLoader, A500HzRecordUpsampledFrom250TakesTheOddSamples) {
  standardLayout(12);
  auto source = [](int lead, long p) { return static_cast<int>(((p + 1) / 2 * 37 + lead) % 301); };
  // Even samples are the rounded means of their neighbours (samples 1..29 of lead 1 decide).
  auto rec = makeRecord(500, 10, 12, [&](int lead, long p) {
    if (p % 2 == 1) return source(lead, p);
    return halfEven(source(lead, p - 1), source(lead, p + 1));
  });
  rec->Calibration = true;
  bool steps = true;
  LoadECGSamples(*rec, false, steps);
  EXPECT_TRUE(Upsampled250);
  EXPECT_EQ(CalibrationMode, 0);
  EXPECT_FALSE(steps);
  for (long p = 1; p <= 2500; ++p) ASSERT_EQ(InSignal[5][p], source(5, 2 * p - 1)) << p;

  // One even sample among 2..28 off the mean: not upsampled.
  standardLayout(12);
  rec = makeRecord(500, 10, 12, [&](int lead, long p) {
    if (p % 2 == 1) return source(lead, p);
    return halfEven(source(lead, p - 1), source(lead, p + 1)) + (lead == 1 && p == 28 ? 1 : 0);
  });
  rec->Calibration = true;
  LoadECGSamples(*rec, false, steps);
  EXPECT_FALSE(Upsampled250);
  EXPECT_EQ(CalibrationMode, 1);
}

TEST(SampleLoader, A1000HzRecordIsHalvedTwice) {
  standardLayout(12);
  auto rec = makeRecord(1000, 10, 12, [](int lead, long p) { return static_cast<int>((p * 3 + lead) % 97); });
  bool steps = false;
  LoadECGSamples(*rec, false, steps);
  EXPECT_EQ(SampleRate, 500);
  EXPECT_EQ(TotalSamples, 10000);
  EXPECT_EQ(TotalSamples500, 5000);
  EXPECT_EQ(SampleCount, 2500);
  // The record now holds the filtered signal; recompute from the source formula.
  auto src = [](int lead, long p) { return static_cast<int>((p * 3 + lead) % 97); };
  for (int lead : {1, 7, 12})
    for (long p = 1; p <= 2500; ++p) {
      const int a = halfEven(src(lead, 4 * p - 3), src(lead, 4 * p - 2));
      const int b = halfEven(src(lead, 4 * p - 1), src(lead, 4 * p));
      ASSERT_EQ(InSignal[lead][p], halfEven(a, b)) << lead << " " << p;
    }
}

TEST(SampleLoader, PacemakerHalvingKeepsTheSamplesOfASteepPair) {
  standardLayout(12);
  auto rec = makeRecord(1000, 10, 12, [](int, long p) {
    switch (p) {
      case 1:
      case 2: return 90;
      case 3: return 100;  // (100, 300) after an output of 90: both above, 100 nearer
      case 4: return 300;
      case 5: return 50;   // (50, 150) after 300: both below, 50 farther
      case 6: return 150;
      case 7: return 0;    // (0, 100) after 50: on both sides, the pair stays
      case 8: return 100;
      default: return 100;
    }
  });
  rec->FInfo.kd1 = 21;  // the diagnosis code switches the pacemaker mode on
  bool steps = false;
  LoadECGSamples(*rec, false, steps);
  EXPECT_EQ(PacemakerMode, 1);
  EXPECT_EQ(PrepBuf500[3][1], 90);
  EXPECT_EQ(PrepBuf500[3][2], 300);
  EXPECT_EQ(PrepBuf500[3][3], 0);    // out[3] was 50, then the pair (0, 100) replaced it
  EXPECT_EQ(PrepBuf500[3][4], 100);
  EXPECT_EQ(PrepBuf500[3][5], 100);  // (100, 100): the mean
}

TEST(SampleLoader, PacemakerHalvingTakesTheFartherSampleOfASteepPair) {
  standardLayout(12);
  auto rec = makeRecord(1000, 10, 12, [](int, long p) {
    if (p <= 2) return 300;
    if (p == 3) return 50;   // d1 = -250, d2 = -150: 50 is farther from 300
    if (p == 4) return 150;
    return 150;
  });
  rec->FInfo.kd1 = 21;
  bool steps = false;
  LoadECGSamples(*rec, false, steps);
  EXPECT_EQ(PrepBuf500[6][2], 50);
}

TEST(SampleLoader, PacemakerHalvingStepTwoThreePair) {
  standardLayout(12);
  // out[p-1] := a and out[p] := b when the pair lies on both sides of the last output.
  auto rec = makeRecord(1000, 10, 12, [](int, long p) {
    if (p <= 2) return 100;
    if (p == 3) return 50;
    if (p == 4) return 150;
    return 150;
  });
  rec->FInfo.kd2 = 21;
  bool steps = false;
  LoadECGSamples(*rec, false, steps);
  EXPECT_EQ(PrepBuf500[1][1], 50);
  EXPECT_EQ(PrepBuf500[1][2], 150);
}

TEST(SampleLoader, ALeadOutsideOneToTwelveInAUsedPositionStopsTheLoad) {
  ResetEngineState();
  AnalysisMode = 5;
  LeadOrder[1] = 1;
  LeadOrder[2] = 0;
  LeadOrder[3] = 7;
  auto rec = makeRecord(250, 10, 3, wave);
  bool steps = false;
  LoadECGSamples(*rec, false, steps);
  EXPECT_EQ(ErrorFlag, 1);
  // The load ended before the preparation: the record still holds its own samples.
  EXPECT_EQ(rec->FT_WithOut_Filter[1][10], wave(1, 10));

  // The same record with lead 13 in the order.
  ResetEngineState();
  AnalysisMode = 5;
  LeadOrder[1] = 1;
  LeadOrder[2] = 2;
  LeadOrder[3] = 13;
  LoadECGSamples(*rec, false, steps);
  EXPECT_EQ(ErrorFlag, 1);

  // A valid order: loaded, prepared and handed back.
  standardLayout(3);
  LoadECGSamples(*rec, false, steps);
  EXPECT_EQ(ErrorFlag, 0);
  EXPECT_EQ(rec->FT_WithOut_Filter[1][10], PrepBufFiltered[1][10]);
  EXPECT_EQ(rec->mainFrequency, 250);
}

TEST(SampleLoader, AShortRecordKeepsItsLengthAndNothingOfTheRecordBeforeRemains) {
  standardLayout(12);
  auto longRec = makeRecord(250, 20, 12, [](int, long) { return 777; });
  bool steps = false;
  LoadECGSamples(*longRec, true, steps);  // as the previous ECG: AnSignal gets its samples too
  EXPECT_EQ(AnSignal[3][4000], 777);
  SparseSignal[2][3000] = -32000;
  QrsOnset[1][5] = 1234;
  X6[1][5] = 4321;
  WavePoints[1][5][6] = 99;
  PrepBuf500[4][10] = 1;
  TPSwing[2][3] = 8;

  setLayout(12);  // the next ECG of the same engine: no reset in between
  auto shortRec = makeRecord(250, 4, 12, [](int, long) { return 5; });
  LoadECGSamples(*shortRec, false, steps);
  EXPECT_EQ(SampleCount, 1000);  // only the upper limit applies
  EXPECT_EQ(WorkCount, 2500);
  EXPECT_EQ(WorkCountMargin, 2700);
  EXPECT_FLOAT_EQ(RecordUnits, 0.4f);
  EXPECT_EQ(InSignal[1][1000], 5);
  for (int lead = 1; lead <= 12; ++lead)
    for (long p = 1001; p <= 5000; ++p) {
      ASSERT_EQ(InSignal[lead][p], 0) << lead << " " << p;
      ASSERT_EQ(AnSignal[lead][p], 0) << lead << " " << p;
    }
  EXPECT_EQ(SparseSignal[2][3000], 0);
  EXPECT_EQ(QrsOnset[1][5], 0);
  EXPECT_EQ(X6[1][5], 0);
  EXPECT_EQ(WavePoints[1][5][6], 0);
  EXPECT_EQ(PrepBuf500[4][10], 0);
  EXPECT_EQ(TPSwing[2][3], 0);
}

TEST(SampleLoader, OnlyTheSamplesAndChannelsTheRecordHoldsAreTaken) {
  standardLayout(3);
  auto rec = makeRecord(250, 10, 12, [](int, long) { return 3; });
  // The record now holds three channels of 2,000 samples; what lies beyond
  // is left over from an earlier import into the same record.
  rec->LeadsCount = 3;
  rec->FOO.Strok1 = 3;
  rec->SamplesPerLead = 2000;
  bool steps = false;
  LoadECGSamples(*rec, false, steps);
  EXPECT_EQ(TotalSamples, 2000);
  EXPECT_EQ(SampleCount, 2000);
  EXPECT_EQ(InSignal[3][2000], 3);
  EXPECT_EQ(InSignal[3][2001], 0);
  for (int lead = 4; lead <= 12; ++lead) EXPECT_EQ(InSignal[lead][1], 0) << lead;
}

TEST(SampleLoader, ThePreviousEcgSetsTheComparisonNumberAndDate) {
  standardLayout(12);
  // Level leads: the preparation leaves their values as they are.
  auto rec = makeRecord(250, 10, 12, [](int lead, long) { return 5 * lead; });
  rec->SetPacientNum(7);
  bool steps = false;
  LoadECGSamples(*rec, true, steps);
  EXPECT_EQ(PrevEcgNumber, 7);
  EXPECT_EQ(PrevEcgDate, rec->InputDate());
  EXPECT_EQ(AnSignal[9][100], 45);  // the previous ECG's (prepared) samples stand in AnSignal
  EXPECT_EQ(oo.Strok1, 12);

  // The current ECG leaves the comparison values alone; its analysis signal
  // is prepared from its own samples.
  standardLayout(12);
  PrevEcgNumber = 7;
  auto cur = makeRecord(250, 10, 12, [](int lead, long) { return 10 * lead; });
  LoadECGSamples(*cur, false, steps);
  EXPECT_EQ(PrevEcgNumber, 7);
  EXPECT_EQ(AnSignal[9][100], 90);
}

TEST(SampleLoader, APreviousEcgAtAnotherRateLeavesNoRawSamplesInTheAnalysisSignal) {
  standardLayout(12);
  auto rec = makeRecord(500, 10, 12, [](int, long) { return 321; });
  bool steps = false;
  LoadECGSamples(*rec, true, steps);
  // 500-Hz samples would stand at the wrong positions of the 250-Hz buffer
  // (and beyond the record's 2,500 analysis samples); only the preparation
  // writes AnSignal, from the record reduced to 250 per second.
  for (long p : {1L, 2500L}) EXPECT_EQ(AnSignal[1][p], 321) << p;
  for (long p : {2600L, 2700L, 5000L}) EXPECT_EQ(AnSignal[1][p], 0) << p;
  EXPECT_EQ(InSignal[1][2500], 321);
}

TEST(SampleLoader, StepDetectionOnLeadOneOf250HzRecords) {
  bool steps = false;
  standardLayout(12);
  // 250 equal neighbour pairs among the first 500 samples.
  auto stepped = makeRecord(250, 10, 12, [](int, long p) { return static_cast<int>((p + 1) / 2 % 7); });
  LoadECGSamples(*stepped, false, steps);
  EXPECT_TRUE(steps);

  steps = false;
  standardLayout(12);
  auto constant = makeRecord(250, 10, 12, [](int, long) { return 42; });  // 499 equal pairs
  LoadECGSamples(*constant, false, steps);
  EXPECT_FALSE(steps);
}

TEST(SampleLoader, ModeZeroWithSixLeadsPerGroupGivesTwoGroups) {
  ResetEngineState();
  AnalysisMode = 0;
  auto rec = makeRecord(250, 10, 12, wave);
  rec->FOO.Strok1 = 6;  // two groups of six
  bool steps = false;
  LoadECGSamples(*rec, false, steps);
  EXPECT_EQ(GroupCount, 2);
  EXPECT_EQ(LeadsPerGroup, 6);
  EXPECT_EQ(LeadOrder[4], 7);
  EXPECT_EQ(LeadOrder[7], 4);
}

namespace {

double sine(double freq, double t) { return std::sin(2 * std::numbers::pi * freq * t); }

} // namespace

class ResampledRecord : public ::testing::TestWithParam<int> {};

TEST_P(ResampledRecord, IsResampledToTheAnalysisRateWithoutAliasing) {
  const int rate = GetParam();
  standardLayout(2);
  // 10 Hz of amplitude 1000 (kept) plus, above the analysis band, a 150-Hz
  // tone of amplitude 400 where the rate allows (it would alias to 100 Hz).
  const double high = rate >= 320 ? 150.0 : 0.0;
  auto rec = makeRecord(rate, 10, 2, [&](int, long p) {
    const double t = (p - 1) / static_cast<double>(rate);
    return static_cast<int>(std::lround(1000 * sine(10, t) + (high > 0 ? 400 * sine(high, t) : 0)));
  });
  bool steps = false;
  LoadECGSamples(*rec, false, steps);
  EXPECT_EQ(SampleRate, 250);
  EXPECT_EQ(TotalSamples, 2500);
  EXPECT_EQ(SampleCount, 2500);
  double worst = 0;
  for (long p = 40; p <= 2460; ++p) {
    const double expected = 1000 * sine(10, (p - 1) / 250.0);
    worst = std::max(worst, std::fabs(InSignal[1][p] - expected));
  }
  EXPECT_LT(worst, 4.0) << "rate " << rate;
}

INSTANTIATE_TEST_SUITE_P(Rates, ResampledRecord, ::testing::Values(360, 256, 400, 600, 2000, 128));

TEST(SampleLoader, UnsupportedRatesAreClearErrors) {
  for (int rate : {0, 40, 20000}) {
    standardLayout(2);
    auto rec = makeRecord(250, 10, 2, wave);
    rec->mainFrequency = rate;
    bool steps = false;
    EXPECT_THROW(LoadECGSamples(*rec, false, steps), std::invalid_argument) << rate;
  }
}

TEST(SampleLoader, AResampledValueOutsideSixteenBitsIsARangeError) {
  standardLayout(1);
  // A full-scale square wave rings above 32767 when band-limited.
  auto rec = makeRecord(360, 10, 1, [](int, long p) { return (p / 90) % 2 ? 32767 : -32767; });
  bool steps = false;
  EXPECT_THROW(LoadECGSamples(*rec, false, steps), plat::RangeError);
}

TEST(SampleLoader, PacedRecordsAt500HzChooseSamplesOnTheFilteredSignal) {
  standardLayout(12);
  auto rec = makeRecord(500, 10, 12, [](int, long) { return 250; });
  rec->FInfo.kd1 = 21;
  bool steps = false;
  LoadECGSamples(*rec, false, steps);
  EXPECT_EQ(PacemakerMode, 1);
  for (long p = 1; p <= 2500; ++p) ASSERT_EQ(InSignal[4][p], 250) << p;
}

TEST(MainsFilter500, RemovesA50HzComponentAndLeavesTheEdges) {
  ResetEngineState();
  TotalSamples500 = 5000;
  for (long p = 1; p <= 5000; ++p)
    PrepBuf500[1][p] = static_cast<int>(std::lround(1000 + 200 * sine(50, (p - 1) / 500.0)));
  MainsFilter500(1);
  for (long q = 5; q <= 4994; ++q) ASSERT_NEAR(PrepBufFiltered[1][q], 1000, 2) << q;
  for (long q : {1L, 4L, 4995L, 5000L}) EXPECT_EQ(PrepBufFiltered[1][q], 0) << q;

  // A slow wave passes: the residues of the ten-sample average cancel.
  for (long p = 1; p <= 5000; ++p) PrepBuf500[2][p] = static_cast<int>(std::lround(300 * sine(1, (p - 1) / 500.0)));
  MainsFilter500(2);
  for (long q = 50; q <= 4950; ++q) ASSERT_NEAR(PrepBufFiltered[2][q], PrepBuf500[2][q], 2) << q;
}

TEST(MainsFilter500, UsesTheFiveHundredHertzLengthOfAHalvedRecord) {
  standardLayout(12);
  auto rec = makeRecord(1000, 10, 12, [](int, long) { return 100; });
  rec->FInfo.kd1 = 21;
  bool steps = false;
  LoadECGSamples(*rec, false, steps);
  // MainsFilter500 ran over the 5,000 samples of the halved record only:
  // positions from N - 5 on are not written (over 10,000 samples 4996 would be).
  EXPECT_EQ(PrepBufFiltered[1][4994], 100);
  EXPECT_EQ(PrepBufFiltered[1][4996], 0);
}
