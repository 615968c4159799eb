// Analysis stage 1: the driver of the QRS detection.
#include "engine/qrs/DetectQRS.h"

#include <cmath>

#include "engine/qrs/BeatsOrNoise.h"
#include "engine/qrs/BridgeSpikes.h"
#include "engine/qrs/CycleFormCheck.h"
#include "engine/qrs/CycleRemoval.h"
#include "engine/qrs/CycleScreening.h"
#include "engine/qrs/FirstIntervals.h"
#include "engine/qrs/GroupCycleBounds.h"
#include "engine/qrs/GroupCycleRedelineation.h"
#include "engine/qrs/GroupRhythm.h"
#include "engine/qrs/IsolineSlopes.h"
#include "engine/qrs/LeadTemplates.h"
#include "engine/qrs/MissedBeatInsertion.h"
#include "engine/qrs/RVertexSearch.h"
#include "engine/qrs/Stage1Support.h"
#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage1State.h"

namespace q12e {

namespace {

constexpr long kNoShortest = 1000;  // start of the shortest normal interval

void reset() {
  for (int g = 1; g <= GroupCount; ++g) {
    for (long k = 0; k <= MaxCycles; ++k) RR[g][k] = 0;
    for (long k = 1; k <= MaxCycles; ++k) {
      CycleMark[g][k] = 0;
      RhythmCode[g][k] = 0;
      X6[g][k] = 0;
      CycleQrsEnd[g][k] = 0;
    }
    MeanRR[g] = 0;
    Cikl[g] = 0;
    for (int j = 1; j <= MaxLeads; ++j) LeadRank[g][j] = 0;
  }
  for (int l = 1; l <= MaxLeads; ++l) {
    for (long k = 1; k <= MaxCycles; ++k) QrsDriftMark[l][k] = 0;  // entry 0 stays
    for (long k = 0; k <= MaxCycles; ++k) {
      IsolinePos[l][k] = 0;
      IsolineLen[l][k] = 0;
      QrsOnset[l][k] = 0;
      RStart[l][k] = 0;
      PreTop[l][k] = 0;
      PreTrough[l][k] = 0;
      QrsPeak[l][k] = 0;
      QrsTrough[l][k] = 0;
      R2Top[l][k] = 0;
      S2Bottom[l][k] = 0;
      QrsOffset[l][k] = 0;
      LeadCycleSkip[l][k] = 0;
      IsolineSlope[l][k] = -100.0f;
    }
  }
  HeartRate = 0;
  MinHeartRate = 0;
  MaxHeartRate = 0;
  LongestNormalRR = 0;
  ShortestNormalRR = kNoShortest;
  InitialHeartRate = 0;
  IrregularRR = 0;
  MarkedAny = 0;
  GlobalMeanRR = 0;
  MeanNormalRR = 0;
}

// The rounded mean of a per-group value over the groups (0 without a group:
// such a record cannot be analysed).
template <class Table>
long groupMean(const Table& t) {
  if (GroupCount < 1) return 0;
  long sum = 0;
  for (int g = 1; g <= GroupCount; ++g) sum += t[g];
  return q12e::round(static_cast<double>(sum) / static_cast<double>(GroupCount));
}

// Rate per minute of an interval in samples.
long rate(long interval) { return q12e::round(static_cast<double>(15000.0L / interval)); }

// The rejected cycle sits so close to its neighbours that it is merged away.
bool mergedAway(int g, long k) {
  const long double sum = static_cast<long double>(RR[g][k - 1]) + RR[g][k];
  const long double gm = GlobalMeanRR;
  return k == Cikl[g] ? sum < 0.95L * gm : sum < 1.2L * gm;
}

// A run of form checks over the normal cycles of every group, with the
// group means after it; in the first pass a rejected cycle close to its
// neighbours is merged away (groups of fewer than 6 leads).
void formChecks(bool mayRemove) {
  for (int g = 1; g <= GroupCount; ++g) {
    for (long k = 1; k <= Cikl[g]; ++k) {
      if (CycleMark[g][k] == 0) CheckCycleForm(g, static_cast<int>(k));
      if (mayRemove && CycleMark[g][k] == 3 && LeadsPerGroup < 6 && mergedAway(g, k)) {
        RemoveCycle(g, static_cast<int>(k));
        --k;
      }
    }
    RecomputeMeanRR(g);
  }
  GlobalMeanRR = groupMean(MeanRR);
}

// Beats inserted into the pauses of group g: its first interval estimate
// counted each such pause as one interval, so it is taken again as the mean
// spacing of the group's final cycles (from the first to the last one that
// has a group onset, every cycle between them a beat).
void recountFirstEstimate(int g) {
  long first = 0, last = 0;
  for (long k = 1; k <= Cikl[g]; ++k)
    if (X6[g][k] > 0) {
      if (first == 0) first = k;
      last = k;
    }
  if (last > first)
    InitialMeanRR[g] = q12e::round(static_cast<double>(X6[g][last] - X6[g][first]) / static_cast<double>(last - first));
}

// A lead's baseline drifts too fast between two complexes: lead marks 5.
void driftMarks() {
  for (int g = 1; g <= GroupCount; ++g) {
    const long n = Cikl[g];
    for (int j = 1; j <= LeadsPerGroup; ++j) {
      const int l = GroupLead(g, j);
      auto countBelow = [&](long double bound) {
        long c = 0;
        for (long k = 1; k <= n - 1; ++k) {
          const float s = IsolineSlope[l][k];
          if (CycleMark[g][k] == 0 && QrsDriftMark[l][k] < 4 && s > -100.0f && std::fabs(s) < bound) ++c;
        }
        return c;
      };
      const double few = 3.0 * RecordUnits;
      float T = 0.18f;
      if (countBelow(0.18L) <= few) T = countBelow(0.2L) <= few ? 0.3f : 0.2f;
      if (AnalysisMode > 2) T = 0.3f;
      for (long k = 1; k <= n - 1; ++k) {
        const float s = IsolineSlope[l][k];
        if (s > -100.0f && std::fabs(s) >= T) {
          QrsDriftMark[l][k] = 5;
          if (k == n - 1) QrsDriftMark[l][n] = 5;
        }
      }
    }
  }
}

// The record's intervals and rates.
void results() {
  GlobalMeanRR = groupMean(InitialMeanRR);
  if (GlobalMeanRR == 0) {
    ErrorFlag = 1;
    return;
  }
  InitialHeartRate = rate(GlobalMeanRR);
  InitialGlobalMeanRR = GlobalMeanRR;
  GlobalMeanRR = groupMean(MeanRR);
  if (GlobalMeanRR == 0) {
    ErrorFlag = 1;
    return;
  }
  HeartRate = rate(GlobalMeanRR);
  // The longest normal interval gives the lowest rate and the shortest the
  // highest; without a normal interval both rates stay 0.
  MinHeartRate = LongestNormalRR > 0 ? rate(LongestNormalRR) : 0;
  MaxHeartRate = ShortestNormalRR > 0 && ShortestNormalRR < kNoShortest ? rate(ShortestNormalRR) : 0;
  long sum = 0, n = 0;
  for (int g = 1; g <= GroupCount; ++g)
    for (long k = 1; k <= Cikl[g] - 1; ++k)
      if (CycleMark[g][k] == 0 && CycleMark[g][k + 1] == 0) {
        sum += RR[g][k];
        ++n;
      }
  MeanNormalRR = n > 0 ? q12e::round(static_cast<double>(sum) / static_cast<double>(n)) : 0;
  driftMarks();
}

} // namespace

void DetectQRS() {
  // The workers' copies of whole leads into LeadWorkBuf: made once the
  // stage ends, as the last of them leaves it.
  DeferredLeadCopies copies;
  reset();
  // Detection per group.
  for (int g = 1; g <= GroupCount; ++g) {
    if (PacemakerMode != 0 && SpikeFlag != 0 && g == 1) {
      FlushLeadCopy();  // the bridges change the leads' samples
      BridgeSpikes();
    }
    FindRVertices(true, g);
    if (ErrorFlag != 0) return;
    if (Cikl[g] < 3) {
      RefuseTooFewNormalComplexes();
      return;
    }
    FirstBeatIntervals(g);
    if (ErrorFlag != 0) return;
  }
  GlobalMeanRR = groupMean(MeanRR);
  SecondRound = 0;
  FormCheckPhase = 1;

  // First form pass: held-out cycles give the templates a second chance.
  for (;;) {
    formChecks(true);
    if (!(SecondRound == 0 && MarkedAny != 0)) break;
    for (int g = 1; g <= GroupCount; ++g) {
      SelectLeadTemplates(g);
      for (long k = 1; k <= Cikl[g]; ++k)
        if (CycleMark[g][k] == 4) CycleMark[g][k] = 0;
    }
    SecondRound = 1;
  }

  // Delineation pass.
  EstimateIsolineSlopes();
  FormCheckPhase = 2;
  for (int g = 1; g <= GroupCount; ++g) {
    for (int k = 1; k <= Cikl[g]; ++k) {
      SetGroupCycleBounds(g, k);
      FindGroupIsolineRuns(false, g, k);
      RedelineateGroupCycle(g, k);
    }
    SelectLeadTemplates(g);
    ScreenDelineatedCycles(g);
  }

  // Second form pass (nothing is removed).
  for (;;) {
    formChecks(false);
    if (!(SecondRound == 0 && MarkedAny != 0)) break;
    SecondRound = 1;
  }

  // Final screening and the missed beats.
  for (int g = 1; g <= GroupCount; ++g) {
    // The normal-interval limits of the groups before this one.
    const long longest = LongestNormalRR, shortest = ShortestNormalRR;
    if (!ScreenFinalCycles(g)) return;
    if (InsertMissedBeats(g) > 0) {
      // A pause that held a missed beat is no interval of the rhythm: the
      // first estimate and this group's limits are taken over the final cycles.
      recountFirstEstimate(g);
      LongestNormalRR = longest;
      ShortestNormalRR = shortest;
      MeasureNormalIntervalLimits(g);
    }
    if (Cikl[g] > MaxCycles) Cikl[g] = MaxCycles;
    // Cycles whose complexes neither stand out of the signal nor recur in
    // any lead were picked out of noise: no rhythm is read from them.
    if (!ComplexesAreBeats(g)) {
      RefuseTooFewNormalComplexes();
      return;
    }
  }
  results();
}

} // namespace q12e
