// How the supraventricular premature beats (class 1) occur: the pattern
// level (Tp0[Tp0NadE]), differing coupling (Tp0[Tp0Np_t]), and early beats or a
// premature P hidden in the T before them (Tp0[Tp0Nran]).
#include "core/Glob.h"
#include "engine/rhythm/EctopicSupport.h"
#include "engine/rhythm/RhythmAnalysis.h"
#include "engine/state/BeatState.h"
#include "engine/state/Stage2State.h"

namespace q12e {

namespace {

// The T before cycle c is deformed by a premature P in enough leads.
bool PHiddenInT(int g, int c) {
  const int p = c - 1;
  int count = 0;
  float sum = 0;
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int L = GroupLead(g, j);
    if (QrsDriftMark[L][p] != 0) continue;
    const auto& w = WaveParams[L][p];
    const auto& tc = tpr.Tc[L];
    const float d = std::max(w[TcTPlus] - tc[TcTPlus], w[TcTMinus] - tc[TcTMinus]);
    if (!(d > 0.7f)) continue;
    // A rise between 0.7 and 2 needs support: a T area (TcOsT) double the lead's own, a second P
    // point, or a rise large against both T amplitudes.
    if (d > 2 || (w[TcOsT] > 2 * tc[TcOsT] && w[TcOsT] > 90) || CycleSecondPPoint1[L][p] > 0 ||
        (d > 0.3f * tc[TcTPlus] && d > 0.3f * tc[TcTMinus])) {
      ++count;
      sum += d;
    }
  }
  // Two leads rising by 1.4 each pass with 2.8; with fewer than five leads per group, a single
  // rise of 1.7 is enough.
  return (count > 1 && sum > 2.6f) || (LeadsPerGroup < 5 && count > 0 && sum > 1.6f);
}

void AnalyseGroup(int g) {
  const int n = Cikl[g];
  auto cls = [&](int c) { return static_cast<int>(CycleMark[g][c]); };
  SupraventricularLevel = 0;
  for (int c = 1; c <= n; ++c)
    if (cls(c) == 1) SupraventricularLevel = 2;
  if (SupraventricularLevel != 2) return;

  // Later patterns overwrite earlier ones. Trigeminy needs two matches, as in premature beats at
  // cycles 1, 4 and 7, while one match such as cycles 1 and 3 makes bigeminy.
  int level = 2, trigeminy = 0, total = 0;
  bool bigeminy = false;
  for (int c = 4; c <= n; ++c) trigeminy += cls(c) == 1 && cls(c - 3) == 1 && cls(c - 1) == 0 && cls(c - 2) == 0;
  if (trigeminy > 1) level = 3;
  for (int c = 3; c <= n; ++c) bigeminy = bigeminy || (cls(c) == 1 && cls(c - 2) == 1 && cls(c - 1) == 0);
  if (bigeminy) level = 4;
  for (int c = 3; c <= n; ++c) {
    if (cls(c) != 1) continue;
    ++total;
    if (cls(c - 1) == 1) level = 5;
  }
  if (total > 1 && level == 2) level = 6;
  // Groups share this field, so the highest level wins.
  if (level > tpr.Tp0[Tp0NadE]) tpr.Tp0[Tp0NadE] = level;

  long minC = 1000, maxC = 0;
  for (int c = 2; c <= n; ++c) {
    if (cls(c) != 1 || (c > 2 && cls(c - 1) != 0)) continue;
    minC = std::min<long>(minC, Rr(g, c));
    maxC = std::max<long>(maxC, Rr(g, c));
  }
  // Without a counted beat the difference is -1000 and nothing is set. At a mean RR of 250 the
  // spread has to exceed 25, not just 20.
  if (maxC - minC > 20 && maxC - minC > 0.1f * GlobalMeanRR) tpr.Tp0[Tp0Np_t] = 2;

  for (int c = 2; c <= n; ++c) {
    if (cls(c) != 1 || cls(c - 1) != 0) continue;
    const long pos = CycleRefPoint[g][c] > 0 ? CycleRefPoint[g][c] : X6[g][c];
    const long prev = CycleRefPoint[g][c - 1] > 0 ? CycleRefPoint[g][c - 1] : X6[g][c - 1];
    // When either beat lacks a position, the RR interval stands in for the distance between them.
    if (pos <= 0 || prev <= 0) {
      if (Rr(g, c) < 0.9f * QtNormLimit) tpr.Tp0[Tp0Nran] = 2;
    } else if (pos <= prev + round(0.9 * QtNormLimit)) {
      tpr.Tp0[Tp0Nran] = 2;
    }
    // Tested last so that, for the same beat, the hidden P replaces the plain early code 2.
    if (X6[g][c] > 0 && X6[g][c] - CycleTEnd[g][c - 1] < 26 && PHiddenInT(g, c)) tpr.Tp0[Tp0Nran] = 3;
  }
}

} // namespace

void AnalyseSupraventricularExtrasystoles() {
  for (int g = 1; g <= GroupCount; ++g) AnalyseGroup(g);
}

} // namespace q12e
