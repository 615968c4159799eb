// EcgAnalysis.BridgeSpikes: pacing spikes of the spike table bridged by
// straight lines in the leads of the first group, clamped to the record.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/qrs/BridgeSpikes.h"
#include "engine/rules/EcgAnalysis.h"
#include "engine/state/AnalysisState.h"
#include "platform/Round.h"

using namespace q12e;

namespace {

// Two groups of six leads; every lead a ramp of its own.
void setUp(long samples = 2500) {
  ResetEngineState();
  AnalysisMode = 0;
  LeadsPerGroup = 6;
  SetLeadOrder();
  SampleCount = static_cast<std::int32_t>(samples);
  for (int lead = 1; lead <= 12; ++lead)
    for (long i = 1; i <= 2600; ++i) AnSignal[lead][i] = static_cast<int>((i * (lead + 2)) % 97 - 40);
}

int original(int lead, long i) { return static_cast<int>((i * (lead + 2)) % 97 - 40); }

void expectLine(int lead, long anchor, long last) {
  const long A = original(lead, anchor), B = original(lead, last);
  for (long s = anchor + 1; s <= last - 1; ++s)
    EXPECT_EQ(AnSignal[lead][s], A + plat::roundHalfEven(static_cast<double>((B - A) * (s - anchor)) / (last - anchor)))
        << lead << " " << s;
  EXPECT_EQ(AnSignal[lead][anchor], A);
  EXPECT_EQ(AnSignal[lead][last], B);
}

} // namespace

TEST(BridgeSpikes, AnEmptySpikeTableChangesNothing) {
  setUp();
  SpikePos[2] = 500;  // after the end of the list
  BridgeSpikes();
  for (int lead = 1; lead <= 12; ++lead)
    for (long i = 1; i <= 2500; ++i) ASSERT_EQ(AnSignal[lead][i], original(lead, i));
}

TEST(BridgeSpikes, ASpikeIsBridgedInTheLeadsOfTheFirstGroupOnly) {
  setUp();
  SpikePos[1] = 100;
  SpikeWidth[1][1] = 2;
  SpikeWidth[1][2] = 5;
  SpikeWidth[1][3] = 3;
  BridgeSpikes();
  // Samples 97 to 107 on the line from sample 96 to sample 108.
  for (int j = 1; j <= 6; ++j) expectLine(LeadOrder[j], 96, 108);
  for (int j = 7; j <= 12; ++j)
    for (long i = 90; i <= 115; ++i) EXPECT_EQ(AnSignal[LeadOrder[j]][i], original(LeadOrder[j], i));
}

TEST(BridgeSpikes, ASpikeAtTheStartOrTheEndIsClampedToTheRecord) {
  // A spike at sample 2: the stretch would begin before sample 1; one at the
  // end: it would run past the record. Neither writes outside 1..SampleCount.
  setUp(2500);
  SpikePos[1] = 2;
  SpikeWidth[1][1] = 1;
  SpikePos[2] = 2496;
  SpikeWidth[2][1] = 4;
  SpikePos[3] = 2600;  // wholly outside the record
  ASSERT_NO_THROW(BridgeSpikes());
  const int lead = LeadOrder[1];
  expectLine(lead, 1, 6);
  expectLine(lead, 2492, 2500);
  for (long i = 2501; i <= 2600; ++i) EXPECT_EQ(AnSignal[lead][i], original(lead, i)) << i;
}
