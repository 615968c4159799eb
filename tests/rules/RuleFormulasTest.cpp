// Formulas, counting rules and refinements.
#include "engine/rules/RuleFormulas.h"
#include "engine/rules/RuleList.h"
#include "tests/rules/RuleFixture.h"

using namespace rulestest;

namespace {

constexpr int I = 1, II = 2, III = 3, aVF = 6, V1 = 7, V2 = 8, V3 = 9;

int evaluate(int n, int lead = 0, int start = 0) {
  U5 = &MU5[n];
  FormulaDepth = 0;
  plat::U8 r = 9;
  EvaluateRuleFormula(r, lead, start);
  return r;
}

} // namespace

TEST(RuleFormula, AndOrFirstAloneAndNegation) {
  resetRules();
  Sl.V2[1] = 1, Sl.V2[2] = 0, Sl.V2[3] = 1, Sl.V1[1] = 3;  // 1.1 held in three leads
  formula(1, 3, {{2, 1}, {2, 3}});
  EXPECT_EQ(evaluate(1), 1);
  formula(2, 3, {{2, 1}, {2, 3, true}});  // an AND with a negated reference that holds
  EXPECT_EQ(evaluate(2), 0);
  formula(3, 2, {{2, 2}, {2, 2}, {2, 3}});  // OR: the third reference is the first to hold
  EXPECT_EQ(evaluate(3), 1);
  EXPECT_EQ(Nomm5[3], 3);
  formula(4, 4, {{2, 2}, {2, 2, false}});
  EXPECT_EQ(evaluate(4), 0);
  formula(5, 5, {{1, 1}, {2, 2}});  // the first reference alone, with its lead count
  EXPECT_EQ(evaluate(5), 3);
  // Without references: AND and first-alone hold, OR does not.
  formula(6, 3, {});
  EXPECT_EQ(evaluate(6), 1);
  formula(7, 5, {});
  EXPECT_EQ(evaluate(7), 1);
  formula(8, 2, {});
  EXPECT_EQ(evaluate(8), 0);
  // A start position evaluates that reference alone.
  EXPECT_EQ(evaluate(1, 0, 2), 1);
  formula(9, 3, {{2, 1}, {2, 2}});
  EXPECT_EQ(evaluate(9, 0, 1), 1);
  EXPECT_EQ(evaluate(9, 0, 2), 0);
}

TEST(RuleFormula, ConditionsOfLeadFormOneAreEvaluatedInTheFormulasLead) {
  resetRules();
  tpr.Tc[II][TcQDur] = 0.05f, tpr.Tc[II][TcQ] = 2.0f;   // Q of 50 ms, 2 mm in II
  tpr.Tc[III][TcQDur] = 0.05f, tpr.Tc[III][TcQ] = 0.5f;  // a long but shallow Q in III
  parameter(1, 26, 4, 0.04f, 1);                   // Q duration in this lead
  parameter(2, 4, 4, 1.0f, 1);                     // Q depth in this lead
  formula(1, 3, {{2, 1}, {2, 2}}, 1);
  EXPECT_EQ(evaluate(1, II), 1);
  EXPECT_EQ(evaluate(1, III), 0);
  // The formula over the inferior leads, at least 1.
  formula(2, 3, {{5, 1}}, 6, {II, III, aVF}, 1);
  RunRuleList();  // empty list: nothing runs
  EXPECT_EQ(Sl.V5[2], 0);
  ruleList({-5, 2, 0});
  RunRuleList();
  EXPECT_EQ(Sl.V5[2], 1);
  EXPECT_EQ(Y5[2][1], II);
}

TEST(RuleFormula, OppositeLeadsOfTheFormulasLead) {
  resetRules();
  tpr.Tc[III][TcST] = -1.5f;  // ST depression in III, opposite lead I
  parameter(1, 12, 1, -1.0f, 1);
  formula(2, 3, {{2, 1}}, 10, {}, 1);  // ST depression in at least one opposite lead
  formula(1, 3, {{5, 2}});
  EXPECT_EQ(evaluate(1, I), 1);
  EXPECT_EQ(MU5[2].D5[1], III);
  EXPECT_EQ(MU5[2].D5[2], aVF);
  EXPECT_EQ(MU5[2].D5[3], 0);
  // Lead II has no opposite leads: the nested formula does not hold.
  EXPECT_EQ(evaluate(1, II), 0);
  EXPECT_EQ(MU5[2].D5[1], 0);
  // A nested formula of another form reads its stored result.
  formula(3, 3, {{5, 4}});
  formula(4, 3, {{2, 1}});
  Sl.V5[4] = 0;
  EXPECT_EQ(evaluate(3, III), 0);
  Sl.V5[4] = 1;
  EXPECT_EQ(evaluate(3, III), 1);
}

TEST(RuleFormula, NestingDeeperThanSixteenFormulasIsReportedAndEnds) {
  resetRules();
  formula(1, 3, {{5, 1}}, 1);  // a formula of lead form 1 that refers to itself
  EXPECT_EQ(evaluate(1, V1), 1);
  EXPECT_EQ(FormulaDepth, 0);  // every level was left again
  const auto lines = channelLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "     ***** зацикливание STEKa ");
}

TEST(RuleFormula, LeadsOfTheReferencesInTheDynamicPass) {
  resetRules();
  Sl.V2[1] = 1, Sl.V2[2] = 1, Sl.V2[3] = 0;
  Y2[1][1] = V1, Y2[1][2] = V2;
  Y2[2][1] = V2, Y2[2][2] = V3;
  fillFormula(MD5[1], 1, 3, {{2, 1}, {2, 2}, {2, 3, true}}, 0, {}, 0);
  kud[5] = 1;
  din = 1;
  U5 = &MD5[1];
  plat::U8 r = 0;
  EvaluateRuleFormula(r, 0, 0);
  EXPECT_EQ(r, 1);
  // The leads of the references that held, each once; not those of the negated one.
  EXPECT_EQ(Y5[1][1], V1);
  EXPECT_EQ(Y5[1][2], V2);
  EXPECT_EQ(Y5[1][3], V3);
  // In the coding pass nothing is collected.
  din = 0;
  plat::zeroFill(Y5);
  EvaluateRuleFormula(r, 0, 0);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(Y5[1][1], 0);
}

TEST(CountingRule, EnoughReferencesOfTheCountedKinds) {
  resetRules();
  Sl.V1[1] = 1, Sl.V1[4] = 1, Sl.V2[9] = 1, Sl.W7[41] = 4, Sl.V9[1] = 1;
  auto count = [](Usl6& r) {
    U6 = &r;
    plat::U8 v = 9;
    EvaluateConditionCount(v);
    return static_cast<int>(v);
  };
  EXPECT_EQ(count(counting(1, 2, {{1, 1}, {1, 2}, {1, 4}})), 1);
  EXPECT_EQ(count(counting(2, 3, {{1, 1}, {1, 2}, {1, 4}})), 0);
  EXPECT_EQ(count(counting(3, 2, {{9, 1}, {1, 1}})), 0);  // a dynamic condition is not counted
  EXPECT_EQ(count(counting(4, 2, {{7, 41}, {2, 9}})), 1);
  EXPECT_EQ(count(counting(5, 0, {{9, 1}, {1, 3}})), 1);  // 0 needed: the first counted reference, set or not
  EXPECT_EQ(count(counting(6, 0, {{9, 1}})), 0);
}

TEST(Refinement, VariantsOfReferencesThatMustOrMustNotHold) {
  resetRules();
  Sl.V1[1] = 1, Sl.W7[35] = 2;
  auto variant = [](int v) {
    plat::U8 r = 9;
    EvaluateCombinations(v, r);
    return static_cast<int>(r);
  };
  U8 = &refinement(1, 1, "а", {{1, 1}, {7, 35}}, "б", {{1, 1}, {1, 2, true}});
  EXPECT_EQ(variant(1), 1);
  EXPECT_EQ(variant(2), 1);
  Sl.V1[2] = 1;
  EXPECT_EQ(variant(2), 0);
  U8 = &refinement(2, 1, "в", {});  // all references of kind 0
  EXPECT_EQ(variant(1), 1);
  MU8[2].Tabl8[1][1] = 8, MU8[2].Uss8[1][1] = 1, MU8[2].Ne8[1][1] = 0;  // a kind without a flag is not set
  EXPECT_EQ(variant(1), 0);
  MU8[2].Ne8[1][1] = 3;  // other Ne8 values are ignored
  EXPECT_EQ(variant(1), 1);
  EXPECT_THROW(variant(3), plat::RangeError);
}
