// Evaluation of the elementary conditions over the measurement record and
// over lists of leads.
#include <cmath>
#include <limits>

#include "engine/rules/RuleConditions.h"
#include "tests/rules/RuleFixture.h"

using namespace rulestest;

namespace {

constexpr int I = 1, II = 2, III = 3, aVR = 4, aVL = 5, aVF = 6, V1 = 7, V2 = 8, V3 = 9, V4 = 10, V5 = 11, V6 = 12;

int compare(int code, float correction, float threshold, float value, int before = 9) {
  plat::U8 r = before;
  CompareWithThreshold(r, code, 31, correction, threshold, value);
  return r;
}

} // namespace

TEST(CompareWithThreshold, CodesNaNAndTheRoundedBound) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    int code;
    float value;
    int expected;
  } cases[] = {{1, 49.9f, 1}, {1, 50, 0},    {2, 50, 1}, {2, 50.1f, 0}, {3, 50, 0},  {3, 50.1f, 1},
               {4, 50, 1},    {4, 49.9f, 0}, {5, 50, 1}, {5, 49.9f, 0}, {1, nan, 0}, {4, nan, 0}};
  for (const Case& c : cases) EXPECT_EQ(compare(c.code, 0, 50, c.value), c.expected) << c.code << " " << c.value;
  // A code outside 1..5 leaves the result as it was.
  EXPECT_EQ(compare(0, 0, 50, 60), 9);
  EXPECT_EQ(compare(6, 0, 50, 60), 9);
  // The bound is threshold + correction in single precision.
  EXPECT_EQ(compare(4, 0.1f, 0.2f, 0.3f), 1);
  EXPECT_EQ(compare(3, 5, 45, 50), 0);
}

TEST(FeatureCondition, ValuesNegationLeadZeroAndTheTWaveRule) {
  resetRules();
  tpr.Tp[I][TpT] = 1;   // T form of lead I
  tpr.Tp[V2][TpT] = 3;  // negative T in V2
  tpr.Tp0[Tp0Ritm] = 9;     // rhythm code: atrial fibrillation
  plat::U8 r = 0;
  EvaluateFeatureCondition(r, feature(1, 5, {3, 4}), V2);
  EXPECT_EQ(r, 1);
  EvaluateFeatureCondition(r, feature(2, 5, {4, 3}, 0, {}, 0, true), V2);  // negated
  EXPECT_EQ(r, 0);
  EvaluateFeatureCondition(r, feature(3, 5, {4}, 0, {}, 0, true), V2);
  EXPECT_EQ(r, 1);
  // An accepted 7 (flattened) also matches the code 1; lead 0 reads lead I.
  EvaluateFeatureCondition(r, feature(4, 5, {7}), 0);
  EXPECT_EQ(r, 1);
  // The value list ends at the first value below 1.
  EvaluateFeatureCondition(r, feature(5, 21, {2, 0, 9}), 0);
  EXPECT_EQ(r, 0);
  EvaluateFeatureCondition(r, feature(6, 21, {2, 9}), 0);
  EXPECT_EQ(r, 1);
  // A condition of group 15 reads the compared ECG.
  Usl1& prev = feature(7, 21, {9});
  prev.Gr1 = 15;
  EvaluateFeatureCondition(r, prev, 0);
  EXPECT_EQ(r, 0);
  tpr2.Tp0[Tp0Ritm] = 9;
  EvaluateFeatureCondition(r, prev, 0);
  EXPECT_EQ(r, 1);
}

TEST(FeatureCondition, DiagnosesMatchEitherCodeAndTheDerivedOnes) {
  resetRules();
  plat::U8 r = 0;
  Usl1& infarction = feature(1, 19, {6, 7, 12});
  EvaluateFeatureCondition(r, infarction, 0);
  EXPECT_EQ(r, 0);
  tpr.Tp0[Tp0Diagn2] = 7;  // the second diagnosis matches feature 19 too
  EvaluateFeatureCondition(r, infarction, 0);
  EXPECT_EQ(r, 1);
  tpr.Tp0[Tp0Diagn2] = 0;
  DynClass2 = 12;  // derived from the previous ECG
  EvaluateFeatureCondition(r, infarction, 0);
  EXPECT_EQ(r, 1);
  infarction.Gr1 = 15;  // the compared ECG: only its own two codes
  EvaluateFeatureCondition(r, infarction, 0);
  EXPECT_EQ(r, 0);
}

TEST(FeatureCondition, AFeatureOrLeadOutsideItsTableIsARangeError) {
  resetRules();
  plat::U8 r = 0;
  EXPECT_THROW(EvaluateFeatureCondition(r, feature(1, 50, {1}), 0), plat::RangeError);
  EXPECT_THROW(EvaluateFeatureCondition(r, feature(2, 0, {1}), 0), plat::RangeError);
  EXPECT_THROW(EvaluateFeatureCondition(r, feature(3, 5, {1}), 13), plat::RangeError);
  EXPECT_THROW(EvaluateParameterCondition(r, parameter(1, 47, 3, 0), 0), plat::RangeError);
}

TEST(TwoParameterCondition, ArithmeticAndComparisonTable) {
  resetRules();
  struct Case {
    int oper, code;
    float threshold, correction, x1, x2;
    int expected;
  } cases[] = {
      // difference: x1 greater than x2 by the threshold
      {1, 3, 0.5f, 0, 2.0f, 1.4f, 1},
      {1, 3, 0.5f, 0, 2.0f, 1.5f, 0},
      // code 1: x1 less than x2 by the threshold (x2 - x1 > threshold + correction)
      {1, 1, 0.5f, 0, 1.0f, 1.6f, 1},
      {1, 1, 0.5f, 0, 1.0f, 1.5f, 0},
      {1, 1, 0.5f, 0.2f, 1.0f, 1.6f, 0},
      {1, 2, 0.5f, 0, 1.0f, 1.5f, 1},
      // code 5: differs by at least
      {1, 5, 0.5f, 0, 1.0f, 1.5f, 1},
      {1, 5, 0.5f, 0, 1.5f, 1.0f, 1},
      {1, 5, 0.5f, 0, 1.0f, 1.4f, 0},
      // ratio: x1 - x2 / threshold against 0
      {2, 3, 2.0f, 0, 3.1f, 6.0f, 1},
      {2, 3, 2.0f, 0, 3.0f, 6.0f, 0},
      // sum
      {3, 4, 35.0f, 0, 20.0f, 15.0f, 1},
      {3, 4, 35.0f, 0, 20.0f, 14.9f, 0},
      // product: x1 - x2 * threshold against 0
      {4, 1, 0.25f, 0, 0.9f, 4.0f, 1},
      {4, 1, 0.25f, 0, 1.1f, 4.0f, 0},
      // another arithmetic compares 0 with the threshold
      {7, 3, -1.0f, 0, 5.0f, 5.0f, 1},
  };
  for (const Case& c : cases) {
    tpr.Tc[V5][TcR1] = c.x1;
    tpr.Tc[V5][TcS] = c.x2;
    Usl3& r3 = twoParameters(1, 5, c.oper, 10, c.code, c.threshold);
    r3.Popr3 = c.correction;
    plat::U8 r = 9;
    EvaluateTwoParameterCondition(r, r3, V5);
    EXPECT_EQ(r, c.expected) << c.oper << " " << c.code << " " << c.x1 << " " << c.x2;
  }
}

TEST(DynamicCondition, CurrentAgainstThePreviousEcg) {
  resetRules();
  tpr.Tc[0][TcChSS] = 95;
  tpr2.Tc[0][TcChSS] = 70;
  tpr2.Tc[0][TcMaChSS] = 90;
  Usl9 d{};
  d.Nom9 = 1, d.Gr9 = 15, d.Par9 = 31, d.Oper9 = 1, d.Sr9 = 3, d.Pred9 = 20;
  plat::U8 r = 0;
  EvaluateDynamicCondition(r, d, 0);
  EXPECT_EQ(r, 1);  // 95 - 70 > 20
  d.Par_pred9 = 33;  // against the previous ECG's highest rate
  EvaluateDynamicCondition(r, d, 0);
  EXPECT_EQ(r, 0);
  d.Oper9 = 3, d.Sr9 = 4, d.Pred9 = 185;  // sum
  EvaluateDynamicCondition(r, d, 0);
  EXPECT_EQ(r, 1);
}

TEST(LeadPairCondition, RWavesAfterAQAndTheVoltageSums) {
  resetRules();
  tpr.Tc[V1][TcR1] = 2, tpr.Tc[V2][TcR1] = 6;
  plat::U8 r = 0;
  // R^ of V2 against R^ of V1.
  Usl4& progression = leadPair(1, 5, V2, 1, 5, V1, 3, 3.0f);
  CompareRuleParams(r, progression);
  EXPECT_EQ(r, 1);
  // A deep Q without a second R makes its R^ count as none.
  tpr.Tc[V2][TcQ] = 1.5f, tpr.Tc[V2][TcR2] = 0.5f;
  CompareRuleParams(r, progression);
  EXPECT_EQ(r, 0);
  // Records 101..110 raise the threshold by 2 when condition 1.44 holds.
  tpr.Tc[V2][TcQ] = 0;
  Usl4& raised = leadPair(105, 5, V2, 1, 5, V1, 3, 3.0f);
  CompareRuleParams(r, raised);
  EXPECT_EQ(r, 1);
  Sl.V1[44] = 1;
  CompareRuleParams(r, raised);
  EXPECT_EQ(r, 0);
  // 126 adds RS of V6; 42 the RS of V2..V6; 128 those of III..V6.
  for (int l = 1; l <= 12; ++l) tpr.Tc[l][TcRS] = 5;
  tpr.Tc[V1][TcS] = 10, tpr.Tc[V5][TcR] = 20;
  CompareRuleParams(r, leadPair(126, 10, V1, 3, 7, V5, 4, 35));
  EXPECT_EQ(r, 1);  // 10 + 20 + 5
  CompareRuleParams(r, leadPair(127, 10, V1, 3, 7, V5, 4, 36));
  EXPECT_EQ(r, 0);
  CompareRuleParams(r, leadPair(42, 10, V1, 3, 7, V5, 4, 55));
  EXPECT_EQ(r, 1);  // 30 + 5 x 5
  CompareRuleParams(r, leadPair(128, 10, V1, 3, 7, V5, 4, 80));
  EXPECT_EQ(r, 1);  // 30 + 10 x 5
  CompareRuleParams(r, leadPair(129, 10, V1, 3, 7, V5, 4, 31));
  EXPECT_EQ(r, 0);
}

TEST(IsLeadAvailable, TheLeadOrderAndInTheDynamicPassThePreviousLeads) {
  resetRules();
  LeadsPerGroup = 3;
  AnalysisMode = 5;
  for (int i = 1; i <= 12; ++i) LeadOrder[i] = 0;
  LeadOrder[1] = II, LeadOrder[2] = V1, LeadOrder[3] = V5;
  SetLeadOrder();
  EXPECT_TRUE(IsLeadAvailable(II));
  EXPECT_FALSE(IsLeadAvailable(I));
  EXPECT_FALSE(IsLeadAvailable(0));
  din = 1;
  EXPECT_FALSE(IsLeadAvailable(II));
  PrevLeadPresent[II] = 1;
  EXPECT_TRUE(IsLeadAvailable(II));
  EXPECT_THROW(IsLeadAvailable(13), plat::RangeError);
}

namespace {

// ST elevation of 2 mm in the leads given, 0 elsewhere.
void elevation(std::initializer_list<int> leads) {
  for (int l = 1; l <= 12; ++l) tpr.Tc[l][TcST] = 0;
  for (int l : leads) tpr.Tc[l][TcST] = 2;
}

int overLeads(int form, Leads leads, int R = 0) {
  Usl2& st = parameter(1, 12, 4, 1.0f, form, leads, R);
  U2 = &st;
  plat::U8 r = 9;
  EvaluateOverLeads(r, 2, form, st.D2, R);
  return r;
}

std::vector<int> found() {
  std::vector<int> v;
  for (int k = 1; k <= RuleLeadCount; ++k) v.push_back(RuleLeads[k]);
  return v;
}

void useLeads(std::initializer_list<int> leads) {
  for (int i = 1; i <= 12; ++i) LeadOrder[i] = 0;
  long i = 1;
  for (int l : leads) LeadOrder[i++] = l;
  LeadCount = static_cast<int>(leads.size());
}

} // namespace

TEST(EvaluateOverLeads, RowAndSingleLead) {
  resetRules();
  elevation({V2});
  tpr.Tc[0][TcST] = 1.5f;
  EXPECT_EQ(overLeads(0, {V3}), 1);  // row 0 whatever the list
  EXPECT_EQ(found(), std::vector<int>{0});
  EXPECT_EQ(overLeads(1, {}), 1);
  EXPECT_EQ(overLeads(2, {V2}), 1);
  EXPECT_EQ(found(), std::vector<int>{V2});
  EXPECT_EQ(overLeads(2, {V3}), 0);
  EXPECT_EQ(found(), std::vector<int>{V3});
  // A single lead 0 is row 0, though 0 is never in the lead order.
  EXPECT_EQ(overLeads(2, {0}), 1);
  // A lead the record lacks gives 0 and records nothing.
  useLeads({I, II, III});
  EXPECT_EQ(overLeads(2, {V2}), 0);
  EXPECT_EQ(RuleLeadCount, 0);
}

TEST(EvaluateOverLeads, AllModeToleratesMissingLeads) {
  resetRules();
  elevation({II, III, aVF});
  EXPECT_EQ(overLeads(3, {II, III, aVF}), 1);
  EXPECT_EQ(found(), (std::vector<int>{II, III, aVF}));
  EXPECT_EQ(overLeads(4, {II, III, aVF, V5}), 0);  // V5 does not hold
  EXPECT_EQ(overLeads(5, {II, III, 0, V5}), 1);    // the list ends at the first entry below 1
  // Every lead missing from the order: 0; one missing beside two passing: 1;
  // three missing beside one passing: 0.
  useLeads({I, aVR, aVL});
  EXPECT_EQ(overLeads(3, {II, III, aVF}), 0);
  useLeads({II, III});
  EXPECT_EQ(overLeads(3, {II, III, aVF}), 1);
  useLeads({II});
  EXPECT_EQ(overLeads(3, {II, III, aVF, V1}), 0);
}

TEST(EvaluateOverLeads, AtLeastModeCountsPassingLeads) {
  resetRules();
  elevation({V1, V2});
  // Twelve leads available: two passing leads are enough for R = 2, not for
  // R = 3 or 4 (passing and missing leads together stay below R).
  EXPECT_EQ(overLeads(6, {V1, V2, V3}, 2), 2);
  EXPECT_EQ(overLeads(6, {V1, V2, V3}, 3), 0);
  EXPECT_EQ(overLeads(6, {V1, V2, V3, V4}, 4), 0);
  elevation({V1, V2, V3, V4});
  EXPECT_EQ(overLeads(7, {V1, V2, V3, V4, V5, V6}, 4), 4);
  EXPECT_EQ(found(), (std::vector<int>{V1, V2, V3}));  // at most three leads recorded
  // Missing leads count towards R, but at least 0.35 R must pass, and 0.49 R
  // when 12 leads are analysed (in the dynamic pass a lead the compared ECG
  // lacks is missing).
  elevation({V1, V2});
  din = 1;
  for (int l : {V1, V2}) PrevLeadPresent[l] = 1;
  EXPECT_EQ(overLeads(6, {V1, V2, V3, V4}, 4), 2);
  EXPECT_EQ(overLeads(6, {V1, V2, V3, V4, V5}, 5), 0);  // 2 < 2.45
  din = 0;
  useLeads({V1, V2, V6});
  EXPECT_EQ(overLeads(6, {V1, V2, V3, V4, V5}, 5), 2);  // 2 >= 1.75 with fewer leads
  // Fewer than twelve leads: R = 3 with one passing and two missing gives 0
  // (1 < 1.05); R = 2 with one passing and one missing gives 1.
  useLeads({V1, V5, V6});
  elevation({V1});
  EXPECT_EQ(overLeads(6, {V1, V2, V3}, 3), 0);
  EXPECT_EQ(overLeads(8, {V1, V2}, 2), 1);
  // The found leads stay when the result is 0.
  useLeads({I, II, III, aVR, aVL, aVF, V1, V2, V3, V4, V5, V6});
  elevation({V1});
  EXPECT_EQ(overLeads(6, {V1, V2, V3}, 2), 0);
  EXPECT_EQ(found(), std::vector<int>{V1});
}

TEST(EvaluateOverLeads, AFeatureOrTwoParameterRecordOfTheKind) {
  resetRules();
  tpr.Tp[II][TpKompl] = 8, tpr.Tp[III][TpKompl] = 8;  // QS in II and III
  Usl1& qs = feature(1, 8, {8}, 6, {II, III, aVF}, 2);
  U1 = &qs;
  plat::U8 r = 0;
  EvaluateOverLeads(r, 1, 6, qs.D1, 2);
  EXPECT_EQ(r, 2);
  tpr.Tc[V1][TcS] = 12, tpr.Tc[V5][TcR] = 25;
  Usl3& sum = twoParameters(1, 10, 3, 7, 4, 35, 2, {V1});
  U3 = &sum;
  EvaluateOverLeads(r, 3, 2, sum.D3, 0);
  EXPECT_EQ(r, 0);
  tpr.Tc[V1][TcR] = 25;
  EvaluateOverLeads(r, 3, 2, sum.D3, 0);
  EXPECT_EQ(r, 1);
  EXPECT_THROW(EvaluateOverLeads(r, 4, 0, sum.D3, 0), plat::RangeError);
}
