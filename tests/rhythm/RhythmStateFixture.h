// Fixture of the tests of single rhythm steps: a fresh analysis state with
// the lead layout of one group, the record geometry and the lead-count
// limits set as the analysis set-up sets them, and the group cycles filled
// from a list of classes and intervals.
#pragma once
#include <initializer_list>
#include <vector>

#include "engine/rules/EcgAnalysis.h"
#include "engine/state/AnalysisState.h"

namespace rhythmtest {

using namespace q12e;

// One lead group of `leads` leads, `samples` samples at 250 per second.
inline void FreshRecord(int leads = 12, long samples = 2500) {
  ResetEngineState();
  AnalysisMode = leads == 12 ? 0 : 5;
  LeadsPerGroup = leads;
  for (int i = 1; i <= MaxLeads; ++i) LeadOrder[i] = i <= leads ? i : 0;
  SetLeadOrder();
  SampleCount = samples;
  ResetAnalysisState();
  PatientAge = 50;
}

// The cycles of group g: their classes and the intervals that end at them
// (CycleRR(g, c), samples; the first one before cycle 1); the interval after
// the last cycle is `after` (0 = none). X6 follows the intervals from `start`.
inline void Cycles(int g, std::initializer_list<int> classes, std::vector<int> intervals, int after = 0,
                   long start = 100) {
  const int n = static_cast<int>(classes.size());
  Cikl[g] = n;
  int c = 1;
  long at = start;
  for (int cls : classes) {
    CycleMark[g][c] = cls;
    const int rr = intervals[static_cast<std::size_t>(std::min<int>(c, static_cast<int>(intervals.size())) - 1)];
    CycleRR(g, c) = rr;
    if (c > 1) at += rr;
    X6[g][c] = at;
    CycleRefPoint[g][c] = at;
    ++c;
  }
  CycleRR(g, n + 1) = after;
}

// The same interval before every cycle.
inline std::vector<int> Every(int rr) { return {rr}; }

} // namespace rhythmtest
