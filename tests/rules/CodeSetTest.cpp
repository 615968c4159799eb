// The conclusion-code set (merge and suppression of codes) and the code-set
// rules of the coding pass.
#include "engine/rules/CodeSetRules.h"
#include "engine/rules/ConclusionCodes.h"
#include "tests/rules/RuleFixture.h"

using namespace rulestest;

namespace {

int L(int c) { return Sl.W7[c]; }
int state(int c, int k) { return Ml[c][k]; }
void setL(int c, int level) { Sl.W7[c] = level; }
void setS(int c, int k, int state) { Ml[c][k] = state; }

std::vector<int> listed() {
  std::vector<int> v;
  for (int p = 1; p <= CodeListLen; ++p) v.push_back(CodeList[p]);
  return v;
}

// Before the code-set rules: the pass flags as the coding pass leaves them.
void startRules() {
  Urgency = 1;
  FewSitesFlag = 0;
  FocalChangesMode = 0;
  PreinfarctZoneFlag = 0;
  CodeListLen = 0;
}

} // namespace

TEST(ImplyCode, LevelsMergeIntoTheTarget) {
  resetRules();
  setL(1, 4), setL(2, 2);
  ImplyCode(1, 2, 0);
  EXPECT_EQ(L(2), 4);
  EXPECT_EQ(L(1), 1);
  setL(1, 2), setL(2, 5);
  ImplyCode(1, 2, 0);
  EXPECT_EQ(L(2), 5);
  setL(1, 4), setL(2, 5);
  ImplyCode(1, 2, 3);  // a given level, also when it lowers the target
  EXPECT_EQ(L(2), 3);
  EXPECT_EQ(CodeListLen, 0);  // no present site moved: the list is untouched
}

TEST(ImplyCode, PresentSitesMoveWithTheirSources) {
  resetRules();
  // a at sites 1 and 6, b at site 1; a's sub-condition 2 supplied site 6.
  code(11, "а", 1, {{2, 5, 1}, {2, 6, 6}});
  code(100, "б", 1, {{2, 7, 1}});
  setL(11, 5), setL(100, 5);
  setS(11, 1, 1), setS(11, 6, 1), setS(100, 1, 1);
  Su[11][1] = 1, Su[11][2] = 1, Su[100][1] = 1;
  ImplyCode(11, 100, 0);
  EXPECT_EQ(listed(), std::vector<int>{100});
  EXPECT_EQ(state(11, 6), 2);
  EXPECT_EQ(state(100, 6), 1);
  EXPECT_EQ(state(11, 1), 1);
  EXPECT_EQ(ListSiteKind[1][6], 2);
  EXPECT_EQ(ListSiteRecord[1][6], 6);
  EXPECT_EQ(ListSiteKind[1][1], 0);
  EXPECT_EQ(Su[11][2], 0);  // handed on
  // A listed code absorbed into one that is not listed: b takes a's entry.
  setL(18, 5);
  setS(18, 3, 0);
  setS(100, 3, 1);
  Su[100][1] = 1;
  ImplyCode(100, 18, 0);
  EXPECT_EQ(listed(), std::vector<int>{18});
  EXPECT_EQ(ListSiteKind[1][6], 2);  // the entry keeps its site sources
  EXPECT_EQ(state(18, 3), 1);
  EXPECT_EQ(state(18, 6), 1);
  // Both listed: the absorbed entry's sources pass to the target's.
  code(57, "в", 1);
  setL(57, 5), setS(57, 5, 1);
  ImplyCode(57, 19, 0);
  EXPECT_EQ(listed(), (std::vector<int>{18, 19}));
  setS(19, 6, 0), setS(19, 1, 0);
  ImplyCode(18, 19, 0);
  EXPECT_EQ(listed(), (std::vector<int>{18, 19}));
  EXPECT_EQ(ListSiteKind[2][6], 2);
  EXPECT_EQ(state(19, 6), 1);
}

TEST(ImplyCode, AFullListKeepsItsSites) {
  resetRules();
  CodeListLen = 30;
  for (int p = 1; p <= 30; ++p) CodeList[p] = p;
  setL(40, 5), setS(40, 2, 1);
  setL(41, 2);
  ImplyCode(40, 41, 0);
  EXPECT_EQ(L(41), 5);
  EXPECT_EQ(L(40), 1);
  EXPECT_EQ(state(40, 2), 1);
  EXPECT_EQ(state(41, 2), 0);
}

TEST(ExcludeCode, SharedSitesAreSuppressed) {
  resetRules();
  // b never found: level 1.
  ExcludeCode(11, 19);
  EXPECT_EQ(L(19), 1);
  // All of b's present sites also in a: suppressed, level 1, sources dropped.
  setL(19, 5), setS(19, 2, 1), setS(19, 5, 1);
  setS(11, 2, 1), setS(11, 5, 1);
  CodeListLen = 1, CodeList[1] = 19, ListSiteKind[1][2] = 2, ListSiteRecord[1][2] = 3;
  ExcludeCode(11, 19);
  EXPECT_EQ(state(19, 2), 2);
  EXPECT_EQ(state(19, 5), 2);
  EXPECT_EQ(L(19), 1);
  EXPECT_EQ(ListSiteKind[1][2], 0);
  // A site of its own keeps b selected.
  setL(57, 5), setS(57, 2, 1), setS(57, 6, 1);
  ExcludeCode(11, 57);
  EXPECT_EQ(state(57, 2), 2);
  EXPECT_EQ(state(57, 6), 1);
  EXPECT_EQ(L(57), 5);
}

TEST(CodeSetRules, WithNothingFoundOnlyTheRateAndCode88Change) {
  resetRules();
  startRules();
  ApplyCodeSetRules();
  EXPECT_EQ(Urgency, 1);  // a rate of 0 was not measured
  EXPECT_EQ(L(88), 1);
  for (int c = 1; c <= 127; ++c) EXPECT_EQ(L(c), c == 88 ? 1 : 0) << c;
}

TEST(CodeSetRules, AVerySlowMeasuredRateIsUrgent) {
  struct Case {
    float rate;
    int urgency;
  } cases[] = {{35.0f, 7}, {20.0f, 7}, {35.1f, 1}, {0.0f, 1}, {-1.0f, 1}};
  for (const Case& c : cases) {
    resetRules();
    startRules();
    tpr.Tc[0][TcChSS] = c.rate;
    ApplyCodeSetRules();
    EXPECT_EQ(Urgency, c.urgency) << c.rate;
  }
}

TEST(CodeSetRules, AnInfarctionAbsorbsItsPartnersAndTheMainBlockRunsAgain) {
  resetRules();
  startRules();
  // A questionable infarction at site 1 with an inferior ST depression: the
  // anterior sign makes the depression reciprocal, and the infarction at a
  // reciprocal anterior site becomes definite (the main block runs again).
  setL(27, 3), setS(27, 1, 1);
  setL(14, 5), setS(14, 1, 1);
  setL(11, 4), setS(11, 2, 1);
  ApplyCodeSetRules();
  EXPECT_EQ(L(27), 5);
  EXPECT_EQ(L(14), 1);  // absorbed into the infarction
  EXPECT_EQ(L(11), 1);
  EXPECT_EQ(state(11, 2), 2);
  EXPECT_EQ(ReciprocalFlag, 1);
  EXPECT_EQ(Sl.V5[644], 1);
  EXPECT_EQ(Sl.V8[8][2], 1);
}

TEST(CodeSetRules, AnAnteriorSignMakesTheInferiorDepressionReciprocal) {
  resetRules();
  startRules();
  setL(11, 4), setS(11, 2, 1);
  setL(14, 2), setS(14, 1, 1);  // ST elevation at site 1 (questionable level)
  ApplyCodeSetRules();
  EXPECT_EQ(state(11, 2), 2);
  EXPECT_EQ(L(11), 1);
  EXPECT_EQ(ReciprocalFlag, 1);
}

TEST(CodeSetRules, OneNonspecificRepolarisationCode) {
  resetRules();
  startRules();
  setL(3, 4), setL(103, 4), setL(1, 4);
  ApplyCodeSetRules();
  EXPECT_EQ(L(3), 5);  // code 1 of level 4 raised 103 and itself to 5 first
  EXPECT_EQ(L(1), 1);
  EXPECT_EQ(L(103), 1);
}

TEST(CodeSetRules, StChangesTakeTheTWaveOfTheirSites) {
  resetRules();
  startRules();
  setL(11, 5), setS(11, 5, 1);
  setL(19, 5), setS(19, 5, 1), setS(19, 6, 1);
  ApplyCodeSetRules();
  EXPECT_EQ(TWaveSuffixFlag, 1);
  EXPECT_EQ(state(19, 5), 2);  // excluded where the ST change is
  EXPECT_EQ(L(19), 1);     // then absorbed
  EXPECT_EQ(state(11, 6), 1);
  EXPECT_EQ(L(11), 5);
}

TEST(CodeSetRules, AnInfarctionExplainsTheAxisAndTheRepolarisation) {
  resetRules();
  startRules();
  setL(13, 5), setS(13, 2, 1);
  setL(73, 4), setL(3, 4), setL(19, 5), setS(19, 2, 1), setS(19, 5, 1);
  tpr.Tp0[Tp0Eos] = 7;
  ApplyCodeSetRules();
  EXPECT_EQ(L(73), 1);  // the axis deviation of an inferior infarction
  EXPECT_EQ(tpr.Tp0[Tp0Eos], 0);
  EXPECT_EQ(L(3), 1);
  EXPECT_EQ(state(19, 2), 2);   // the T change at the infarction's site
  EXPECT_EQ(L(103), 5);     // the lateral T change beside it: the pre-infarction zone
  EXPECT_EQ(state(19, 5), 0);
  EXPECT_EQ(PreinfarctZoneFlag, 1);
}

TEST(CodeSetRules, NoiseDemotesAndTheRhythmStaysSinus) {
  resetRules();
  startRules();
  printOrder({41, 13, 26, 8});
  Sl.V2[370] = 1;  // moderate noise
  setL(13, 5), setS(13, 2, 1);
  setL(26, 4);
  setL(8, 4);
  ApplyCodeSetRules();
  EXPECT_EQ(L(13), 3);
  EXPECT_EQ(L(26), 1);
  EXPECT_EQ(L(8), 2);
  EXPECT_EQ(L(41), 0);  // something is still selected
  // Severe noise with nothing else selected: sinus rhythm.
  resetRules();
  startRules();
  printOrder({41, 8});
  Sl.V2[371] = 1;
  setL(8, 4);
  ApplyCodeSetRules();
  EXPECT_EQ(L(8), 1);
  EXPECT_EQ(L(41), 4);
}

TEST(CodeSetRules, QtNotMeasurableClearsQtAndQtc) {
  resetRules();
  startRules();
  tpr.Tc[0][TcQT] = 0.4f, tpr.Tc[0][TcQTc] = 0.42f, tpr.Tc[1][TcQTc] = 0.41f;
  Sl.V6[98] = 1;
  ApplyCodeSetRules();
  EXPECT_EQ(tpr.Tc[0][TcQT], 0);
  EXPECT_EQ(tpr.Tc[0][TcQTc], 0);
  EXPECT_EQ(tpr.Tc[1][TcQTc], 0);
}
