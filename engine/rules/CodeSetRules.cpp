#include "engine/rules/CodeSetRules.h"

#include <initializer_list>

#include "engine/rules/ConclusionCodes.h"
#include "engine/state/RulesState.h"

namespace q12e {

namespace {

using Codes = std::initializer_list<int>;

int L(int c) { return Sl.W7[c]; }
void setL(int c, int level) { Sl.W7[c] = level; }
int S(int c, int k) { return Ml[c][k]; }
void setS(int c, int k, int state) { Ml[c][k] = state; }
bool held(int c, int k) { return S(c, k) == 1 || S(c, k) == 3; }
bool V1(int n) { return Sl.V1[n] != 0; }
bool V2(int n) { return Sl.V2[n] != 0; }
bool V5(int n) { return Sl.V5[n] != 0; }
bool V6(int n) { return Sl.V6[n] != 0; }

// Code c is present at one of the sites.
bool presentAt(int c, Codes sites) {
  for (int k : sites)
    if (S(c, k) == 1) return true;
  return false;
}
bool anyLevelAtLeast(Codes codes, int level) {
  for (int c : codes)
    if (L(c) >= level) return true;
  return false;
}

// close(x): a code without a present site is not selected.
void closeCode(int x) {
  if (!presentAt(x, {1, 2, 3, 4, 5, 6, 7})) setL(x, 1);
}
// lower(x): a selected code is not selected.
void lower(int x) {
  if (L(x) > 1) setL(x, 1);
}
void lowerAll(Codes codes) {
  for (int c : codes) lower(c);
}
void setLevels(Codes codes, int level) {
  for (int c : codes) setL(c, level);
}
// Some site has code a held and code b held.
bool sharesHeldSite(int a, int b) {
  for (int k = 1; k <= 7; ++k)
    if (held(a, k) && held(b, k)) return true;
  return false;
}

const Codes kInfarctionI = {27, 119, 118, 13, 53, 67, 122, 52, 14, 98, 100, 11, 121};
const Codes kInfarctionJ = {27, 119, 118, 13, 53, 122, 52, 98, 121};
const Codes kQualityQ1 = {39, 109, 8, 105, 4, 44, 92, 32, 38, 43, 73, 102};
const Codes kQualityQ2 = {35, 48, 55, 87, 39, 109, 99, 97, 50, 96, 49,  51, 54, 8,  105, 4,  44, 92, 24, 90, 15, 25, 91,
                          5,  6,  13, 53, 67, 57,  19, 14, 98, 11, 100, 65, 3,  63, 103, 16, 58, 1,  18, 88, 52, 32};
const Codes kQualityQ3 = {46, 40, 62, 17, 42, 7, 9, 2, 22, 12, 26, 10};

// Sites of code c that are suppressed as reciprocal: each present one of
// `sites` becomes 2.
void suppressSites(int c, Codes sites) {
  for (int k : sites)
    if (S(c, k) == 1) setS(c, k, 2);
}

// The opening steps R1 to R10; returns N of R5.
int openingSteps() {
  ReciprocalFlag = 0;  // R1
  MajorFinding = 0;
  if (L(19) >= 3 && L(3) >= 3) ImplyCode(3, 19, L(19));  // R2
  if (L(98) > 1) {                                        // R3
    if (L(14) > 1) ImplyCode(14, 98, 0);
    if (L(1) > 3) ImplyCode(1, 98, L(98));
  }
  if (L(100) > 1 && L(11) > 1) ImplyCode(11, 100, 0);  // R4
  int sites = 0;                                        // R5
  for (int k = 1; k <= 7; ++k) {
    bool present = false;
    for (int c : {19, 57, 27, 13, 53, 122, 98, 100, 14}) present = present || S(c, k) == 1;
    if (present) ++sites;
  }
  if (L(55) >= 3) lowerAll({1, 58, 18});  // R6
  // R7: a very slow rhythm is urgent. A rate of 0 was not measured and says
  // nothing about the rhythm.
  const float rate = tpr.Tc[0][TcChSS];
  if (rate > 0.0f && rate <= 35.0f) Urgency = 7;
  if (L(46) > 3) lowerAll({36, 94});  // R8
  if (V1(72)) {                       // R9
    for (int a : {13, 53, 122}) {
      if (L(a) < 3) continue;
      for (int k = 1; k <= 7; ++k) {
        if (S(a, k) == 0) continue;
        bool repolarisation = false;
        for (int c : {3, 19, 57, 103, 1, 18}) repolarisation = repolarisation || S(c, k) > 0;
        if (repolarisation) ImplyCode(a, 27, 5);
      }
    }
  }
  auto elevationAt = [](int k) { return (L(14) > 3 && S(14, k) == 1) || (L(98) > 3 && S(98, k) == 1); };
  if (elevationAt(3) && elevationAt(4) && !(S(14, 1) == 1 && S(98, 1) == 1) && V5(853)) {  // R10
    if (L(98) > 3) setS(98, 1, 1);
    else setS(14, 1, 1);
  }
  return sites;
}

// R11 to R17: the infarction codes implied by the stronger ones.
void impliedInfarctionCodes() {
  if (L(27) > 3 || L(13) > 3 || V1(40)) {  // R11
    if (L(13) == 3) setL(13, 5);
    if (L(27) == 3) setL(27, 5);
    for (int a : {53, 122}) {
      if (L(a) <= 1) continue;
      if (L(27) > 1) ImplyCode(a, 27, 0);
      else if (L(13) > 1) ImplyCode(a, 13, 0);
    }
    for (int c : {67, 57, 19})
      if (L(c) == 3) setL(c, 5);
  }
  if (L(27) > 3) {  // R12
    if ((L(11) >= 3 || L(100) >= 3) && (L(14) >= 3 || L(98) >= 3)) {
      setLevels({11, 100}, 1);
      MajorFinding = 1;
      ReciprocalFlag = 1;
    }
    if (L(14) > 3) ImplyCode(14, 27, 5);
    if (L(98) > 1) {
      for (int k = 1; k <= 7; ++k)
        if (S(27, k) > 0) setS(98, k, 2);
      ImplyCode(98, 27, 5);
    }
    if (L(57) > 3) ImplyCode(57, 27, 5);
  }
  if (L(27) > 1) {  // R13
    if (L(13) > 1 && L(13) <= L(27)) ImplyCode(13, 27, 0);
    if (L(53) > 1) ImplyCode(53, 27, 0);
    if (L(122) > 1) ImplyCode(122, 27, 0);
  }
  if (L(13) > 3 && L(122) > 1) ImplyCode(122, 13, 3);  // R14
  if (L(122) > 1) {                                    // R15
    for (int a : {13, 53, 67})
      if (L(a) > 1) ImplyCode(a, 122, 0);
  }
  if (L(67) > 1 && L(53) > 1) ImplyCode(67, 53, 3);  // R16
  if (L(13) == 3) {                                  // R17
    if (L(67) > 1) ImplyCode(67, 13, 3);
    if (L(53) > 1) ImplyCode(53, 13, 3);
  }
}

// R18, R19: the anterior and inferior marks of the sites an infarction or an
// elevation holds.
void markInfarctionSites() {
  AnteriorMark = 0;  // R18
  InferiorMark = 0;
  AnteriorPair = 0;
  InferiorPair = 0;
  if (L(27) > 1 || L(14) > 1 || L(98) > 1 || (!V1(9) && (L(13) > 1 || L(53) > 1 || L(122) > 1))) {  // R19
    auto infarctionAt = [](int k) {
      for (int c : {27, 13, 53, 122})
        if (S(c, k) == 1) return true;
      return false;
    };
    auto elevationAt = [](int k) { return S(14, k) == 1 || S(98, k) == 1; };
    if (elevationAt(1) || (infarctionAt(1) && V5(853))) AnteriorMark = 1;
    if (elevationAt(3) || (infarctionAt(3) && V5(752))) AnteriorMark = 1;
    if (elevationAt(6) || (infarctionAt(6) && V2(280))) AnteriorMark = 1;
    if (elevationAt(2) || (infarctionAt(2) && (V5(751) || V5(936) || S(1, 2) == 1) && L(25) < 3 && !V1(25)))
      InferiorMark = 1;
  }
}

// R22: with an anterior mark, the inferior site as a reciprocal change.
void anteriorReciprocals() {
  if (AnteriorMark == 1) {  // R22: the inferior site as a reciprocal change
    for (int c : {11, 100, 18}) {
      const bool selected = c == 11 ? L(c) >= 3 : L(c) > 1;
      if (selected && S(c, 2) == 1) {
        setS(c, 2, 2);
        ReciprocalFlag = 1;
        AnteriorMark = 2;
        closeCode(c);
      }
    }
    if ((L(19) > 1 || L(3) > 1 || L(57) > 1 || L(103) > 1) && V2(238)) {
      for (int c : {19, 3, 57, 103})
        if (S(c, 2) == 1) {
          setS(c, 2, 2);
          ReciprocalFlag = 1;
          AnteriorMark = 2;
        }
    }
  }
}

// R23: with an inferior mark, the anterior sites as reciprocal changes.
void inferiorReciprocals() {
  if (InferiorMark > 0) {  // R23: the anterior sites as reciprocal changes
    for (int c : {11, 100, 18}) {
      const bool selected = c == 11 ? L(c) >= 3 : L(c) > 1;
      if (selected && presentAt(c, {1, 6, 3})) {
        ReciprocalFlag = 1;
        InferiorMark = 2;
        suppressSites(c, {1, 6, 3});
        closeCode(c);
      }
    }
    auto reciprocalT = [](bool holds, int site) {
      if (!holds) return;
      if (S(19, site) == 1) setS(19, site, 2);
      ReciprocalFlag = 1;
      InferiorMark = 2;
    };
    reciprocalT(V2(241) && V2(244), 6);
    reciprocalT(V2(240) && V2(245) && L(24) < 3, 3);
    reciprocalT(V2(239) && V2(246), 1);
    reciprocalT(V2(344) && V2(345), 4);
    auto reciprocalSite = [](bool holds, int site) {
      if (!holds) return;
      ReciprocalFlag = 1;
      InferiorMark = 2;
      for (int c : {3, 57, 103}) suppressSites(c, {site});
    };
    reciprocalSite(V2(241), 6);
    reciprocalSite(V2(240) && L(24) < 3, 3);
    reciprocalSite(V2(239), 1);
    reciprocalSite(V2(344), 4);
  }
}

// The main block R11 to R30; R28 runs it once more.
void mainBlock() {
  for (;;) {
    impliedInfarctionCodes();  // R11 to R17
    markInfarctionSites();     // R18, R19
    if ((L(19) >= 3 || L(57) >= 3) && L(26) > 1) setL(26, 1);  // R20
    if (InferiorMark > 0 && (L(11) >= 3 || L(100) >= 3 || L(18) >= 3)) {  // R21
      ReciprocalFlag = 1;
      InferiorMark = 2;
      setLevels({11, 100, 18}, 1);
    }
    anteriorReciprocals();  // R22
    inferiorReciprocals();  // R23
    if ((L(11) >= 3 || L(100) >= 3) && (L(14) >= 3 || L(98) >= 3)) {  // R24
      setLevels({11, 100}, 1);
      MajorFinding = 1;
      ReciprocalFlag = 1;
    }
    if (ReciprocalFlag == 0) return;  // R25
    if (L(27) <= 1) {                 // R26
      for (int a : {13, 53, 122}) {
        if (L(a) <= 1) continue;
        if ((InferiorMark == 2 && S(a, 2) == 1) || (AnteriorMark == 2 && presentAt(a, {1, 3, 6})))
          ImplyCode(a, 27, a == 122 ? 5 : 0);
      }
    }
    if (L(27) >= 3) {  // R27
      Sl.V5[644] = 1;
      Sl.V8[8][1] = 0;
      Sl.V8[8][2] = 1;
    }
    if (L(27) == 3 && AnteriorMark == 2 && (S(27, 1) == 1 || S(27, 6) == 1)) {  // R28
      setL(27, 5);
      continue;
    }
    if (V2(448)) {  // R29
      for (int a : {14, 98}) {
        if (L(a) != 5) continue;
        if ((InferiorMark == 2 && S(a, 2) == 1 && L(6) < 3) || (AnteriorMark == 2 && presentAt(a, {1, 3, 6})))
          ImplyCode(a, 52, 5);
      }
    }
    for (int x : {19, 3, 57, 103})  // R30
      if (L(x) > 1) closeCode(x);
    return;
  }
}

// R31 to R41: the codes an infarction, an elevation or a ventricular rhythm
// implies or excludes, and the anterior and inferior pairs.
void infarctionImplications() {
  if (V1(8)) {  // R31
    if (L(14) > 3) ImplyCode(14, 52, 5);
    if (L(98) > 1) ImplyCode(98, 52, 5);
  }
  if (V5(357)) {  // R32
    if (L(14) == 5) ImplyCode(14, 52, 5);
    if (L(98) == 5) ImplyCode(98, 52, 5);
  }
  if (V5(970) && L(33) < 2 && L(30) < 2 && !V1(169) && ReciprocalFlag == 0) {  // R33
    if (L(11) >= 3) ImplyCode(11, 121, 5);
    if (L(100) >= 3) ImplyCode(100, 121, 5);
  }
  if (L(57) >= 3 && ((V1(103) && !anyLevelAtLeast({27, 13, 53, 122, 52}, 3)) ||
                     (V5(971) && (!V2(15) || (L(24) < 3 && L(25) < 3)))))  // R34
    ImplyCode(57, 118, 0);
  if (L(118) >= 3) {  // R35
    if (L(11) >= 3) ExcludeCode(118, 11);
    if (L(100) >= 3) ExcludeCode(118, 100);
  }
  if (L(118) >= 3) {  // R36
    for (int a : {13, 53, 122})
      if (L(a) >= 3) ExcludeCode(a, 118);
  }
  if (L(27) > 3) {  // R37
    if (L(11) > 3) ImplyCode(11, 27, 5);
    if (L(100) > 1) ImplyCode(100, 27, 0);
  }
  if (L(27) > 3 || L(13) > 3 || L(98) > 1) {  // R38
    auto pairAt = [](int k) {
      return (S(27, k) == 1 || S(13, k) == 1 || S(98, k) == 1) && (S(19, k) > 0 || S(57, k) > 0);
    };
    for (int k : {1, 3, 6})
      if (pairAt(k)) AnteriorPair = 1;
    if (pairAt(2)) InferiorPair = 1;
  }
  auto pairSuppression = [](int c) {
    if (AnteriorPair == 1) suppressSites(c, {2});
    if (InferiorPair == 1) suppressSites(c, {1, 3, 6});
    closeCode(c);
  };
  if (L(16) > 3) {  // R39
    if (L(58) > 3) ImplyCode(58, 16, 0);
    pairSuppression(16);
  }
  if (L(58) > 3) pairSuppression(58);  // R40
  if ((L(45) > 1 || L(107) > 1) && L(27) < 3) {  // R41: repolarisation secondary to a ventricular rhythm
    setLevels({1, 18, 3, 103, 58}, 1);
    for (int c : {11, 19, 100})
      if (L(c) >= 3) ImplyCode(c, 18, 0);
  }
}

// R54: the zone around an infarction: the repolarisation changes of its
// neighbouring sites taken off.
void preinfarctZone() {
  if (anyLevelAtLeast(kInfarctionJ, 4)) {             // R54: the zone around an infarction
    static constexpr int neighbours[8][4] = {{0, 0, 0, 0}, {3, 4, 6, 0}, {4, 5, 0, 0}, {1, 0, 0, 0},
                                             {1, 5, 0, 0}, {2, 4, 0, 0}, {1, 2, 5, 0}, {0, 0, 0, 0}};
    for (int k = 1; k <= 7; ++k) NeighbourSites[k] = 0;
    for (int k = 1; k <= 7; ++k) {
      bool present = false;
      for (int c : kInfarctionJ) present = present || S(c, k) == 1;
      if (!present) continue;
      for (int n : neighbours[k])
        if (n > 0) NeighbourSites[n] = 1;
    }
    for (int k = 1; k <= 7; ++k) {
      if (NeighbourSites[k] == 0) continue;
      for (int c : {19, 57, 3})
        if (L(c) > 1 && S(c, k) == 1) {
          PreinfarctZoneFlag = 1;
          setS(c, k, 0);
          setL(103, 5);
        }
    }
    closeCode(19);
    closeCode(57);
    closeCode(3);
  }
}

// R31 to R54.
void infarctionSteps(int sites) {
  infarctionImplications();  // R31 to R41
  if (L(98) > 1) {  // R42
    if (L(14) > 3) ImplyCode(14, 98, L(98));
    if (L(1) > 3) ImplyCode(1, 98, L(98));
    if (L(13) > 3 && sharesHeldSite(13, 98)) setL(27, 5);
    if ((L(53) > 3 || L(122) > 3) && (!V2(15) || (L(24) < 3 && L(25) < 3)) &&
        (sharesHeldSite(53, 98) || sharesHeldSite(122, 98)))
      setL(27, 5);
    if (L(27) > 3) {
      for (int k = 1; k <= 7; ++k)
        if (S(27, k) > 0) setS(98, k, 2);
      ImplyCode(98, 27, 5);
    }
  }
  if (L(100) >= 3 && L(11) >= 3) ImplyCode(11, 100, 0);  // R43
  if (L(11) >= 3) {                                      // R44
    if (L(18) >= 3) ImplyCode(18, 11, L(11));
    if (L(57) >= 3) ExcludeCode(11, 57);
    if (L(19) >= 3) ExcludeCode(11, 19);
  }
  if (L(121) >= 3) {  // R45
    for (int c : {18, 57, 19})
      if (L(c) >= 3) setL(c, 1);
  }
  if (L(18) >= 3) {  // R46
    for (int c : {57, 19, 3})
      if (L(c) >= 3) ExcludeCode(c, 18);
  }
  if (L(11) == 5 || L(100) == 5 || anyLevelAtLeast({14, 98, 52, 121, 118}, 3)) MajorFinding = 1;  // R47
  if (anyLevelAtLeast(kInfarctionI, 3)) {                                                        // R48
    for (int k = 1; k <= 7; ++k) {
      bool present = false;
      for (int c : kInfarctionI) present = present || S(c, k) == 1;
      if (!present) continue;
      if (S(19, k) > 0) setS(19, k, 2);
      if (S(57, k) > 0) setS(57, k, 2);
    }
    closeCode(57);
    closeCode(19);
    setLevels({3, 103, 16, 58, 1, 18}, 1);
  }
  if (L(124) >= 3 && (L(13) > 3 || L(27) > 3 || L(53) > 3 || L(122) > 3 || L(98) >= 3 || L(52) >= 3 || L(121) >= 3 ||
                      L(14) >= 3 || L(118) > 3)) {  // R49
    setL(124, 1);
    setL(7, 4);
  }
  if (L(57) >= 3 && L(118) > 3) ImplyCode(57, 118, 5);  // R50
  if (L(103) >= 3 && sites > 1) setL(103, 1);          // R51
  if (L(98) >= 3) {                                    // R52
    for (int c : {57, 19, 3})
      if (L(c) >= 3 && sharesHeldSite(c, 98)) FocalChangesMode = 2;
    if (FocalChangesMode == 2) {
      for (int c : {57, 19, 3})
        if (L(c) >= 3) ImplyCode(c, 98, 0);
    }
  }
  if (anyLevelAtLeast(kInfarctionJ, 3)) setL(67, 1);  // R53
  preinfarctZone();  // R54
}

// R64 to R68: an infarction of few sites, and the hypertrophy beside an
// infarction.
void fewSitesAndHypertrophy() {
  if (L(92) == 4 && L(44) == 2) setL(44, 1);  // R64
  if (L(88) > 1 && L(14) < 3 && L(98) < 3 && L(27) < 3 && L(57) < 3 && MajorFinding == 0 &&
      ReciprocalFlag == 0) {  // R65
    int m = 0;
    for (int a : {13, 53, 122}) {
      if (L(a) <= 1) continue;
      for (int k = 1; k <= 5; ++k)
        if (S(a, k) == 1) ++m;
      if (S(a, 1) == 0 && S(a, 6) == 1) ++m;
    }
    if (m < 2) {
      FewSitesFlag = 1;
      if (L(19) >= 3) {
        if (L(18) >= 3) {
          ImplyCode(19, 18, 0);
          setL(18, 5);
        } else {
          ImplyCode(19, 103, 0);
          setL(103, 5);
        }
      }
    }
  }
  const Codes apicalToHighLateral = {1, 3, 4, 5, 6};
  bool infarctionBesideHypertrophy =
      L(52) > 3 || L(65) > 3 || L(118) > 3 || (L(27) > 3 && (V5(644) || presentAt(27, apicalToHighLateral)));
  for (int a : {11, 100, 14, 98})
    infarctionBesideHypertrophy = infarctionBesideHypertrophy || (L(a) > 3 && presentAt(a, apicalToHighLateral));
  if (L(33) > 1 && infarctionBesideHypertrophy) {  // R66
    if (V6(40) || V5(993) || V5(234)) ImplyCode(33, 23, 0);
    else ImplyCode(33, 30, 2);
  }
  for (int c : {19, 57}) {  // R67
    if (L(c) >= 3 && L(33) > 1 && V1(179) && V2(392)) {
      setS(c, 5, 1);
      ImplyCode(33, 23, 0);
    }
  }
  if (FewSitesFlag > 0) {  // R68
    setLevels({1, 18, 103, 3}, 1);
    if (L(33) > 1) ImplyCode(33, 23, 0);
    setL(88, 4);
  } else {
    setL(88, 1);
  }
}

// R55 to R76.
void finalSteps() {
  for (int a : {13, 27, 53, 122}) {  // R55: an infarction that explains the axis
    if (L(a) < 3) continue;
    if (S(a, 2) == 1 || (S(a, 1) == 1 && V5(471)) || (S(a, 6) == 1 && (S(a, 1) == 1 || S(a, 3) == 1))) {
      tpr.Tp0[Tp0Eos] = 0;
      lowerAll({5, 6, 38, 43, 73, 102});
      break;
    }
  }
  if (L(6) > 2 && L(67) > 1 && V2(263)) setL(6, 2);  // R56
  if (ReciprocalFlag > 0) {                          // R57
    MajorFinding = 1;
    setLevels({18, 11, 100, 19, 57, 3, 103}, 1);
  }
  if (L(14) >= 3) {  // R58
    if (L(14) == 5) MajorFinding = 1;
    if (L(57) >= 3) {
      for (int k = 1; k <= 7; ++k)
        if (held(57, k) && held(14, k)) setS(57, k, 2);
      MajorFinding = 1;
    }
    if (L(19) >= 3 || L(3) >= 3) MajorFinding = 1;
    if (L(1) >= 3) setL(58, 1);
    if (L(14) == 3 && MajorFinding == 1) setL(14, 5);
  }
  if (MajorFinding == 0 && FocalChangesMode == 0 && L(88) > 1) {  // R59
    if (L(11) >= 3) ImplyCode(11, 18, 0);
    if (L(100) >= 3) ImplyCode(100, 18, 0);
  }
  if (L(100) >= 3) MajorFinding = 1;                                               // R60
  if (anyLevelAtLeast({14, 18, 11, 19, 3, 57, 98, 100}, 3) || L(44) > 1) setL(58, 1);  // R61
  if (L(1) > 1 || L(58) > 1) {                                                     // R62
    if (L(1) > 3 || L(58) > 3) {
      for (int c : {18, 103})
        if (L(c) > 1) setL(c, 5);
    }
    if (L(18) > 3 || L(103) > 3) {
      for (int c : {1, 58})
        if (L(c) > 1) setL(c, 5);
    }
  }
  int chosen = 0;  // R63: one nonspecific repolarisation code
  for (int c : {3, 103, 1, 18, 16, 58})
    if (L(c) >= 3) {
      chosen = c;
      break;
    }
  if (chosen > 0) {
    for (int c : {1, 18, 58, 103, 16})
      if (c != chosen && L(c) >= 3) ImplyCode(c, chosen, 0);
  }
  fewSitesAndHypertrophy();  // R64 to R68
  if (L(27) >= 3 && L(118) >= 3) ImplyCode(118, 27, 0);  // R69
  bool major = false;                                    // R70
  for (int c : {11, 14, 98, 100, 52, 121, 27, 118}) major = major || L(c) > 3;
  if (major) setLevels({1, 18, 103}, 1);
  if (L(3) > 3 || L(57) > 3 || L(19) > 3) {  // R71
    for (int c : {1, 18, 103})
      if (L(c) >= 3) setL(c, 1);
  }
  if (L(57) >= 3) {  // R72
    if (L(19) >= 3) ImplyCode(19, 57, 0);
    if (L(3) >= 3) ImplyCode(3, 57, L(57));
  }
  if (L(19) >= 3 && L(3) >= 3) ImplyCode(3, 19, L(19));
  if (L(98) > 1) {  // R73 (R3 and R4 again)
    if (L(14) > 1) ImplyCode(14, 98, 0);
    if (L(1) > 3) ImplyCode(1, 98, L(98));
  }
  if (L(100) > 1 && L(11) > 1) ImplyCode(11, 100, 0);
  TWaveSuffixFlag = 0;  // R74: ST changes take the T change of their sites
  for (int a : {14, 98, 11, 100}) {
    if (L(a) < 3) continue;
    for (int b : {19, 57}) {
      if (L(b) < 3) continue;
      TWaveSuffixFlag = 1;
      ExcludeCode(a, b);
      ImplyCode(b, a, 0);
    }
  }
  if (L(33) == 4 && FewSitesFlag == 0) setLevels({1, 18, 103, 3, 63, 16, 58}, 1);  // R75
  if ((L(13) == 3 || L(53) == 3) && (V6(3) || V6(6))) setL(60, 4);               // R76
}

// R77 to R80: the quality of the recording.
void qualitySteps() {
  if (V2(371)) {  // R77: severe noise
    for (int c : kQualityQ1)
      if (L(c) > 0) setL(c, 1);
  }
  if (V2(370)) {  // R78: moderate noise
    for (int c : kQualityQ2) {
      if (L(c) == 4) setL(c, 2);
      else if (L(c) == 5) setL(c, 3);
    }
    for (int c : kQualityQ3)
      if (L(c) > 0) setL(c, 1);
  }
  if (V2(371) || V2(370)) {  // R79: with nothing else, the rhythm stays sinus
    bool any = false;
    for (long i = 1; i <= ru7; ++i) {
      const int c = Up.Nomp[i];
      if (c > 0 && L(c) >= 2) any = true;
    }
    if (!any) setL(41, 4);
  }
  if (V6(98)) {  // R80: QT not measurable
    tpr.Tc[0][TcQT] = 0.0f;
    tpr.Tc[0][TcQTc] = 0.0f;
    tpr.Tc[1][TcQTc] = 0.0f;
  }
}

} // namespace

void ApplyCodeSetRules() {
  const int sites = openingSteps();
  mainBlock();
  infarctionSteps(sites);
  finalSteps();
  qualitySteps();
}

} // namespace q12e
