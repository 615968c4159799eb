// The set-up of a loaded ECG: lead processing order and per-record settings.
#include <gtest/gtest.h>

#include <vector>

#include "engine/rules/EcgAnalysis.h"
#include "engine/state/AnalysisState.h"

using namespace q12e;

namespace {

// Runs SetLeadOrder and ResetAnalysisState through the engine's global variables and compares what
// they leave there. Each test first clears that shared state, then writes its inputs, calls the
// function and reads the globals back. Inputs therefore have to be written between the clearing
// and the call. Several tests call ResetAnalysisState again without clearing, to show which values
// are worked out afresh and which carry over.
std::vector<int> order() {
  std::vector<int> v;
  for (int i = 1; i <= 12; ++i) v.push_back(LeadOrder[i]);
  return v;
}

// Entries count from 1. A short list is padded with 0 up to entry 12, so {1, 2, 7} also overwrites
// entries 4 to 12; values past the twelfth are ignored.
void setOrder(std::vector<int> v) {
  for (int i = 1; i <= 12; ++i) LeadOrder[i] = i <= static_cast<int>(v.size()) ? v[i - 1] : 0;
}

} // namespace

// The first two fields go in and the rest are expected afterwards. LeadsPerGroup needs both
// because the call may change it: mode 2 turns 12 into 4.
struct LayoutCase {
  int mode, perGroup;
  std::vector<int> order;
  int groups, leads, perGroupAfter;
};

class SetLeadOrderTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(SetLeadOrderTest, FixesOrderGroupsAndLeadCount) {
  const LayoutCase& c = GetParam();
  ResetEngineState();
  // Modes 0, 1 and 2 must replace this order completely, while the mode 5 rows must find it
  // unchanged.
  setOrder({1, 2, 7});  // the channel codes a three-channel record left
  AnalysisMode = c.mode;
  LeadsPerGroup = c.perGroup;
  SetLeadOrder();
  EXPECT_EQ(order(), c.order);
  EXPECT_EQ(GroupCount, c.groups);
  EXPECT_EQ(LeadCount, c.leads);
  EXPECT_EQ(LeadCountCopy, c.leads);
  EXPECT_EQ(LeadsPerGroup, c.perGroupAfter);
}

const std::vector<int> kStandard = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// In every row the lead count is groups times leads per group after the call: 2 x 6 = 12, 3 x 4 =
// 12, but 1 x 6 = 6 in mode 1, although its order still lists twelve leads.
INSTANTIATE_TEST_SUITE_P(Layouts, SetLeadOrderTest,
                         ::testing::Values(LayoutCase{0, 12, kStandard, 1, 12, 12},
                                           LayoutCase{0, 6, {1, 2, 3, 7, 8, 9, 4, 5, 6, 10, 11, 12}, 2, 12, 6},
                                           LayoutCase{1, 6, kStandard, 1, 6, 6},
                                           LayoutCase{2, 12, {1, 2, 7, 8, 3, 4, 9, 10, 5, 6, 11, 12}, 3, 12, 4},
                                           LayoutCase{2, 6, {1, 2, 7, 8, 3, 4, 9, 10, 5, 6, 11, 12}, 3, 12, 4},
        // Four or fewer channels keep the order of the recorded channels.
                                           LayoutCase{5, 3, {1, 2, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 3, 3},
                                           LayoutCase{5, 1, {1, 2, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 1, 1}));

// In this layout the fourth place of the order holds lead 8, yet label 4 must stay AVR: labels are
// indexed by lead number, not by place.
TEST(SetLeadOrder, LeadLabelsGoByLeadNumberWhateverTheOrder) {
  ResetEngineState();
  AnalysisMode = 2;
  LeadsPerGroup = 4;
  SetLeadOrder();
  EXPECT_EQ(LeadLabels[1].str(), "I");
  EXPECT_EQ(LeadLabels[4].str(), "AVR");
  EXPECT_EQ(LeadLabels[6].str(), "AVF");
  EXPECT_EQ(LeadLabels[7].str(), "V1");
  EXPECT_EQ(LeadLabels[12].str(), "V6");
  EXPECT_EQ(LeadLabels[4].b[0], 3);  // length-prefixed, at most 3 characters
}

// Mode 5 has one group, so the total is 300, above the 255 a byte can hold.
TEST(SetLeadOrder, ALeadTotalThatDoesNotFitItsByteIsARangeError) {
  ResetEngineState();
  AnalysisMode = 5;
  LeadsPerGroup = 300;
  EXPECT_THROW(SetLeadOrder(), plat::RangeError);
}

namespace {

// Further inputs, such as ErrorFlag or the patient card, must be set after this call. Group size
// and lead count are separate because different limits follow each.
void setUpReset(int perGroup, int leads, std::int32_t samples) {
  ResetEngineState();
  LeadsPerGroup = perGroup;
  LeadCount = leads;
  SampleCount = samples;
}

} // namespace

TEST(ResetAnalysisState, CapsSampleCountAndSetsTheWorkingLengths) {
  setUpReset(12, 12, 20000);
  // Non-zero values, so that the zeros expected below prove the clearing.
  ErrorFlag = 1;
  TraceLevel = 3;
  Upsampled250 = true;
  ResetAnalysisState();
  // 20000 is cut to 15000. The margin adds 200 to the working length, and the units are 15000 /
  // 2500 = 6.
  EXPECT_EQ(SampleCount, 15000);
  EXPECT_EQ(WorkCount, 15000);
  EXPECT_EQ(WorkCountMargin, 15200);
  EXPECT_FLOAT_EQ(RecordUnits, 6.0f);
  EXPECT_EQ(ErrorFlag, 0);
  EXPECT_EQ(TraceLevel, 0);
  EXPECT_FALSE(Upsampled250);

  setUpReset(12, 12, 1000);  // a record of 4 s keeps its length
  ResetAnalysisState();
  EXPECT_EQ(SampleCount, 1000);
  // The working length has a floor of 2500, but the units still come from the real count: 1000 /
  // 2500 = 0.4.
  EXPECT_EQ(WorkCount, 2500);
  EXPECT_EQ(WorkCountMargin, 2700);
  EXPECT_FLOAT_EQ(RecordUnits, 0.4f);

  // One sample above the floor, so the count itself is used.
  setUpReset(12, 12, 2501);
  ResetAnalysisState();
  EXPECT_EQ(WorkCount, 2501);
  EXPECT_EQ(WorkCountMargin, 2701);
}

TEST(ResetAnalysisState, LimitsFollowTheLeadsPerGroup) {
  // Rows of the limits by leads per group (RowLimits 1..8, RowFactors 1..2).
  const int limits[12][8] = {{0, 0, 0, 1, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 1, 2, 2},  {1, 0, 1, 1, 1, 2, 2, 3},
                             {1, 0, 1, 1, 2, 2, 3, 3}, {1, 0, 1, 1, 2, 3, 3, 4},  {2, 1, 2, 2, 3, 3, 4, 5},
                             {2, 1, 2, 2, 3, 4, 5, 6}, {2, 1, 2, 2, 3, 4, 6, 7},  {3, 1, 2, 3, 4, 5, 7, 8},
                             {3, 1, 2, 3, 4, 5, 8, 9}, {3, 1, 2, 3, 4, 6, 9, 10}, {3, 1, 2, 3, 4, 6, 10, 11}};
  const float factors[12][2] = {{0.7f, 0.1f}, {1.5f, 0.2f}, {2, 0.3f}, {3, 0.5f}, {4, 0.8f}, {5, 1},
                                {6, 1},       {7, 1},       {8, 1},    {9, 1},    {10, 1},   {11, 1}};
  // The thresholds of the R-vertex search are entries 4 and 8.
  const int minConfirm[12] = {1, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3};
  // Both lists repeat columns 4 and 8 of the table above; a changed limit must be edited in both
  // places.
  const int rescue[12] = {1, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  for (int n = 1; n <= 12; ++n) {
    setUpReset(n, n, 2500);
    ResetAnalysisState();
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(RowLimits[k], limits[n - 1][k - 1]) << n << " " << k;
    EXPECT_FLOAT_EQ(RowFactors[1], factors[n - 1][0]) << n;
    EXPECT_FLOAT_EQ(RowFactors[2], factors[n - 1][1]) << n;
    EXPECT_EQ(RowLimits[4], minConfirm[n - 1]);
    EXPECT_EQ(RowLimits[8], rescue[n - 1]);
  }
}

TEST(ResetAnalysisState, OtherLeadCountsKeepTheLimitsOfTheRecord) {
  setUpReset(12, 12, 2500);
  ResetAnalysisState();
  // 0 and 13 lie just outside 1 to 12, so no row is chosen and the values of the twelve-lead call
  // remain.
  for (int perGroup : {0, 13}) {
    LeadsPerGroup = perGroup;
    LeadCount = perGroup;
    ResetAnalysisState();
    EXPECT_EQ(RowLimits[8], 11);
    EXPECT_FLOAT_EQ(RowFactors[1], 11.0f);
    EXPECT_EQ(FibrillationLimits[3], 35);
  }
  // A new record starts from cleared limits.
  ClearRecordState();
  LeadsPerGroup = 13;
  ResetAnalysisState();
  EXPECT_EQ(RowLimits[8], 0);
}

TEST(ResetAnalysisState, FibrillationLimitsFollowTheLeadCountExceptWithEightPerGroup) {
  const int limits[12][3] = {{4, 5, 6},    {4, 5, 6},    {5, 6, 9},    {7, 8, 12},   {8, 10, 15},  {10, 13, 18},
                             {12, 15, 21}, {13, 17, 23}, {15, 19, 26}, {17, 21, 29}, {18, 23, 33}, {20, 25, 35}};
  for (int n = 1; n <= 12; ++n) {
    setUpReset(12, n, 2500);
    ResetAnalysisState();
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(FibrillationLimits[k], limits[n - 1][k - 1]) << n;
  }
  // Twelve leads would give 20, 25, 35; eight per group takes the row for eight leads instead.
  setUpReset(8, 12, 2500);
  ResetAnalysisState();
  EXPECT_EQ(FibrillationLimits[1], 13);
  EXPECT_EQ(FibrillationLimits[2], 17);
  EXPECT_EQ(FibrillationLimits[3], 23);
}

TEST(ResetAnalysisState, PatientCardAndInfarctionHistory) {
  setUpReset(12, 12, 2500);
  ish.dni = 91;
  ish.kons = 3;
  ResetAnalysisState();
  EXPECT_EQ(ish.dni, 0);
  EXPECT_EQ(ish.kons, 0);
  EXPECT_EQ(InfarctionHistory, 0);

  // 90 is the largest day count shown to be kept, as 91 became 0 above.
  ish.dni = 90;
  ish.kons = -1;
  ish.kd2 = 7;  // subacute infarction alone
  ResetAnalysisState();
  EXPECT_EQ(ish.dni, 90);
  EXPECT_EQ(ish.kons, 0);
  EXPECT_EQ(InfarctionHistory, 1);

  // With kd2 cleared, the flag must fall back from 1 to 0, so it is recomputed on each call.
  ish.kd2 = 0;
  ish.kd1 = 21;  // a pacemaker is not an infarction
  ResetAnalysisState();
  EXPECT_EQ(InfarctionHistory, 0);
  for (int code : {6, 12}) {
    DynClass2 = code;  // taken from the previous ECG
    ResetAnalysisState();
    EXPECT_EQ(InfarctionHistory, 1) << code;
  }
}

TEST(ResetAnalysisState, PacingOffsetsAreClearedForAPacedEcg) {
  setUpReset(12, 12, 2500);
  PacingOffsets[2] = 7;
  ResetAnalysisState();
  EXPECT_EQ(PacingOffsets[2], 7);  // not paced: untouched
  // Only the mode changes between the two calls, so the clearing can be due to nothing else.
  PacemakerMode = 1;
  ResetAnalysisState();
  EXPECT_EQ(PacingOffsets[2], 0);
}
