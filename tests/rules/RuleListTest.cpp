// The rule-list runner and the evaluation of a conclusion code.
#include "engine/rules/RuleList.h"
#include "tests/rules/RuleFixture.h"

using namespace rulestest;

namespace {

constexpr int V1 = 7, V2 = 8, V3 = 9;

int level(int c) { return Sl.W7[c]; }
int site(int c, int k) { return Ml[c][k]; }
int sub(int c, int i) { return Su[c][i]; }

} // namespace

TEST(RuleList, KindsEntriesAndTheEnd) {
  resetRules();
  Sl.V1[1] = 1;
  counting(3, 1, {{1, 1}});
  formula(7, 3, {{6, 3}});  // rests on the counting rule run before it
  ruleList({-6, 3, -5, 7, 0, -6, 4});
  RunRuleList();
  EXPECT_EQ(Sl.V6[3], 1);
  EXPECT_EQ(Sl.V5[7], 1);
  EXPECT_EQ(CurrentKind, 5);
  // A list whose first entry is 0 runs nothing.
  Clearus();
  Sl.V1[1] = 1;
  ruleList({0, -6, 3});
  RunRuleList();
  EXPECT_EQ(Sl.V6[3], 0);
  // Entries of kinds the list does not run are skipped; an entry beyond its
  // table is a range error.
  ruleList({-4, 1, -6, 3, -5, 7, 0});
  RunRuleList();
  EXPECT_EQ(Sl.V5[7], 1);
  ruleList({-6, 111, 0});
  EXPECT_THROW(RunRuleList(), plat::RangeError);
}

TEST(RuleList, AListWithoutAnEndRunsAllItsEntries) {
  resetRules();
  Sl.V1[1] = 1;
  formula(1, 3, {{1, 1}});
  for (long i = 1; i <= r00; ++i) MU0.Nom0[i] = i % 2 == 1 ? -5 : 1;
  EXPECT_NO_THROW(RunRuleList());
  EXPECT_EQ(Sl.V5[1], 1);
}

TEST(RuleList, FormulasReadingAvfAreSkippedForLegacyType6) {
  resetRules();
  Sl.V1[1] = 1;
  for (int n : {145, 758, 453, 89, 90}) formula(n, 3, {{1, 1}});
  code(41, "Ритм", 1, {{5, 145}});
  ruleList({-5, 145, 758, 453, 89, 90, -7, 41, 0});
  oo.ecg_type = 6;
  RunRuleList();
  for (int n : {145, 758, 453, 89}) EXPECT_EQ(Sl.V5[n], 0) << n;
  EXPECT_EQ(Sl.V5[90], 1);
  EXPECT_EQ(level(41), 0);  // its formula did not run
  oo.ecg_type = 1;
  RunRuleList();
  EXPECT_EQ(Sl.V5[145], 1);
  EXPECT_EQ(level(41), 4);
}

TEST(RuleList, FormOfTwoLeads) {
  resetRules();
  // Reference 1 (QS) and reference 2 (ST elevation), in leads of this formula.
  feature(1, 8, {8}, 1);
  parameter(1, 12, 4, 2.0f, 1);
  formula(1, 3, {{1, 1}, {2, 1}}, 9, {V1, V2, V3});
  ruleList({-5, 1, 0});
  // First reference in V2 and V3: holds without the second.
  tpr.Tp[V2][TpKompl] = 8, tpr.Tp[V3][TpKompl] = 8;
  RunRuleList();
  EXPECT_EQ(Sl.V5[1], 1);
  EXPECT_EQ(Y5[1][1], V2);
  EXPECT_EQ(Y5[1][2], V3);
  // First reference in V2 only: the second must hold in another lead.
  Clearus();
  tpr.Tp[V3][TpKompl] = 0;
  RunRuleList();
  EXPECT_EQ(Sl.V5[1], 0);
  tpr.Tc[V1][TcST] = 2.5f;
  RunRuleList();
  EXPECT_EQ(Sl.V5[1], 1);
  EXPECT_EQ(Y5[1][1], V2);
  EXPECT_EQ(Y5[1][2], V1);
  // One lead found and one listed lead missing from the order: holds.
  Clearus();
  tpr.Tc[V1][TcST] = 0;
  for (int i = 1; i <= 12; ++i) LeadOrder[i] = i == 9 ? 0 : i;
  LeadCount = 11;
  RunRuleList();
  EXPECT_EQ(Sl.V5[1], 1);
}

TEST(ConclusionCode, LevelsFromTheSubConditions) {
  resetRules();
  Sl.V2[1] = 1, Sl.V2[2] = 1, Sl.V2[3] = 0;
  // A questionable sub-condition without a site: level 2.
  code(10, "а", 1, {{2, 1, 0, true}});
  EvaluateConclusionCode(10);
  EXPECT_EQ(level(10), 2);
  // A site 2 sub-condition: level 5, site present.
  code(11, "б", 1, {{2, 3, 1}, {2, 1, 2}});
  EvaluateConclusionCode(11);
  EXPECT_EQ(level(11), 5);
  EXPECT_EQ(site(11, 2), 1);
  EXPECT_EQ(site(11, 1), 0);
  EXPECT_EQ(sub(11, 1), 0);
  EXPECT_EQ(sub(11, 2), 1);
  // Nothing holds: level 0. Kind 7 is not a sub-condition kind.
  code(12, "в", 1, {{2, 3}, {7, 11}});
  EvaluateConclusionCode(12);
  EXPECT_EQ(level(12), 0);
  // A questionable localised sub-condition: level 3, its site present.
  code(13, "г", 1, {{2, 1, 6, true}});
  EvaluateConclusionCode(13);
  EXPECT_EQ(level(13), 3);
  EXPECT_EQ(site(13, 6), 1);
  EXPECT_EQ(sub(13, 1), 3);
  // A site outside 1..7 is a range error.
  code(14, "д", 1, {{2, 1, 8}});
  EXPECT_THROW(EvaluateConclusionCode(14), plat::RangeError);
}

TEST(ConclusionCode, SuppressionsOfSubConditions) {
  resetRules();
  Sl.V2[1] = 1, Sl.V2[2] = 1, Sl.V1[5] = 1, Sl.W7[44] = 2;
  // A holding suppression drops the sub-condition and its site.
  code(20, "а", 1, {{2, 1, 2, false, {{1, 5}}}, {2, 2, 5}});
  EvaluateConclusionCode(20);
  EXPECT_EQ(level(20), 5);
  EXPECT_EQ(site(20, 2), 0);
  EXPECT_EQ(site(20, 5), 1);
  EXPECT_EQ(sub(20, 1), 0);
  // A keep-as-questionable suppression.
  code(21, "б", 1, {{2, 1, 2, false, {}, {{1, 5}}}});
  EvaluateConclusionCode(21);
  EXPECT_EQ(level(21), 3);
  EXPECT_EQ(sub(21, 1), 3);
  // Code 44 (WPW) suppresses only when it is selected (level 4 or more).
  code(22, "в", 1, {{2, 1, 0, false, {{7, 44}}}});
  EvaluateConclusionCode(22);
  EXPECT_EQ(level(22), 4);
  Sl.W7[44] = 4;
  EvaluateConclusionCode(22);
  EXPECT_EQ(level(22), 1);
  // The only sub-condition dropped: level 1.
  code(23, "г", 1, {{2, 1, 0, false, {{2, 2}}}});
  EvaluateConclusionCode(23);
  EXPECT_EQ(level(23), 1);
}

TEST(ConclusionCode, CodeLevelSuppressions) {
  resetRules();
  Sl.V2[1] = 1, Sl.V1[5] = 1;
  // A plain suppression that holds: level 1, no sub-condition left.
  code(30, "а", 1, {{2, 1, 2}});
  suppressCode(30, {1, 5});
  EvaluateConclusionCode(30);
  EXPECT_EQ(level(30), 1);
  EXPECT_EQ(sub(30, 1), 0);
  EXPECT_EQ(site(30, 2), 2);
  // Keep-as-questionable: level 3 with a site, 2 without.
  code(31, "б", 1, {{2, 1, 2}});
  suppressCode(31, {1, 5}, true);
  EvaluateConclusionCode(31);
  EXPECT_EQ(level(31), 3);
  EXPECT_EQ(site(31, 2), 1);
  code(32, "в", 1, {{2, 1}});
  suppressCode(32, {1, 5}, true);
  EvaluateConclusionCode(32);
  EXPECT_EQ(level(32), 2);
  // A code held as questionable only (iskl7 1).
  code(33, "г", 1, {{2, 1}}).iskl7 = 1;
  EvaluateConclusionCode(33);
  EXPECT_EQ(level(33), 2);
  // A localised code suppresses this localised code at the sites both have.
  code(34, "д", 1, {{2, 1, 2}, {2, 1, 5}});
  Sl.W7[35] = 5;
  Ml[35][2] = 1;
  suppressCode(34, {7, 35});
  EvaluateConclusionCode(34);
  EXPECT_EQ(level(34), 5);
  EXPECT_EQ(site(34, 2), 2);
  EXPECT_EQ(site(34, 5), 1);
  EXPECT_EQ(sub(34, 1), 0);
  EXPECT_EQ(sub(34, 2), 1);
  // ... and a code whose only site it has falls to level 1.
  code(36, "е", 1, {{2, 1, 2}});
  suppressCode(36, {7, 35});
  EvaluateConclusionCode(36);
  EXPECT_EQ(level(36), 1);
  EXPECT_EQ(site(36, 2), 2);
  // With the keep flag the shared site is questionable.
  code(37, "ж", 1, {{2, 1, 2}, {2, 1, 5}});
  suppressCode(37, {7, 35}, true);
  EvaluateConclusionCode(37);
  EXPECT_EQ(level(37), 5);
  EXPECT_EQ(sub(37, 1), 3);
  EXPECT_EQ(site(37, 2), 1);
  // A code without localisation is suppressed by a localised code outright.
  code(38, "з", 1, {{2, 1}});
  suppressCode(38, {7, 35});
  EvaluateConclusionCode(38);
  EXPECT_EQ(level(38), 1);
  // A questionable code (level 2) suppresses; level 3 of code 44 does not.
  Sl.W7[39] = 2;
  code(40, "и", 1, {{2, 1}});
  suppressCode(40, {7, 39});
  EvaluateConclusionCode(40);
  EXPECT_EQ(level(40), 1);
  Sl.W7[44] = 3;
  code(41, "к", 1, {{2, 1}});
  suppressCode(41, {7, 44});
  EvaluateConclusionCode(41);
  EXPECT_EQ(level(41), 4);
}

TEST(ConclusionCode, Code74CountsOnlyAtSitesOfCurrentWallFindings) {
  resetRules();
  Sl.V2[1] = 1, Sl.V2[2] = 1;
  code(74, "Ухудшение", 5, {{2, 1, 2}, {2, 2, 5}});
  CurrentSiteFindings[5] = 1;
  EvaluateConclusionCode(74);
  EXPECT_EQ(level(74), 5);
  EXPECT_EQ(sub(74, 1), 0);
  EXPECT_EQ(sub(74, 2), 1);
  EXPECT_EQ(site(74, 5), 1);
  // A holding code-74 sub-condition without a site is a range error.
  code(74, "Ухудшение", 5, {{2, 1, 0}});
  EXPECT_THROW(EvaluateConclusionCode(74), plat::RangeError);
}
