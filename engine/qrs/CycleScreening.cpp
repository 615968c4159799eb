// Cycle screening, lead ranking and lead re-location.
#include "engine/qrs/CycleScreening.h"

#include <algorithm>
#include <cmath>

#include "engine/qrs/CycleRemoval.h"
#include "engine/qrs/CycleWaveLocation.h"
#include "engine/qrs/GroupCycleBounds.h"
#include "engine/qrs/GroupRhythm.h"
#include "engine/qrs/LeadTemplates.h"
#include "engine/qrs/Stage1Support.h"
#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage1State.h"

namespace q12e {

namespace {

// The two intervals beside cycle k are short (the cycle may be merged away).
bool closeToNeighbours(int g, long k) {
  const long double sum = static_cast<long double>(RR[g][k - 1]) + RR[g][k];
  // The last cycle gets the tighter limit: with a mean interval of 200, an inner cycle is close
  // when its two intervals sum to less than 240, the last one only below 190.
  const long double gm = GlobalMeanRR;
  return k == Cikl[g] ? sum < 0.95L * gm : sum < 1.2L * gm;
}

// The swing window of lead l in cycle k: 250 samples on each side of the R
// vertex, ending before ScanEnd - 5; its swing (largest minus smallest
// sample). A cycle without an R vertex has none (-1).
long windowSwing(int l, long k) {
  const long r = QrsPeak[l][k];
  // The -1 cannot be confused with a real swing, which is 0 or more because both extremes start at
  // the R vertex sample.
  if (r <= 0) return -1;
  const auto& x = AnSignal[l];
  const long from = std::max(3L, r - 250);
  const long to = std::min<long>(r + 250, ScanEnd - 5);
  long hi = x[r], lo = x[r];
  for (long i = from; i < to; ++i) {
    hi = std::max<long>(hi, x[i]);
    lo = std::min<long>(lo, x[i]);
  }
  return hi - lo;
}

// |x(onset of cycle a) - x(onset of b)| / (distance of the onsets); 0 when an
// onset is missing or both are the same.
float onsetSlope(int l, long a, long b) {
  const long oa = QrsOnset[l][a], ob = QrsOnset[l][b];
  if (oa <= 0 || ob <= 0 || oa == ob) return 0.0f;
  const auto& x = AnSignal[l];
  // The absolute value makes the order of the two cycles irrelevant: onsets 200 samples apart
  // whose levels differ by 100 give 0.5 either way.
  return static_cast<float>(std::fabs(static_cast<double>(x[oa] - x[ob]) / static_cast<double>(ob - oa)));
}

// B.
void markRejectedCycles(int g) {
  for (long k = 1; k <= Cikl[g]; ++k) {
    if (CycleMark[g][k] == 0) continue;
    for (int j = 1; j <= LeadsPerGroup; ++j) {
      const int l = GroupLead(g, j);
      if (LeadsPerGroup != 1) {
        QrsDriftMark[l][k] = 0;
        continue;
      }
      // In a single lead, cycles already rejected keep their lead mark; only marks above 3 are
      // tested for a jump.
      if (CycleMark[g][k] <= 3) continue;
      const long swing = windowSwing(l, k);
      if (swing < 0) continue;
      const float slope1 = k == 1 ? 0.0f : onsetSlope(l, k, k - 1);
      const float slope2 = k == Cikl[g] ? 0.0f : onsetSlope(l, k + 1, k);
      // The factor 3 decides for larger leads and the floor of 250 for small ones: a LeadSwing2 of
      // 100 needs a swing above 300, one of 60 a swing above 250. A steep onset line on one side
      // is enough.
      if (swing > 3 * LeadSwing2[l] && swing > 250 && (slope1 > 0.8L || slope2 > 0.8L)) {
        CycleMark[g][k] = 3;
        QrsDriftMark[l][k] = 5;
      }
    }
  }
}

// C.
bool enoughNormalCycles(int g) {
  long normal = 0;
  for (long k = 1; k <= Cikl[g]; ++k)
    if (CycleMark[g][k] == 0) ++normal;
  // With RecordUnits 10, 20 normal cycles pass and 19 set ErrorFlag.
  if (normal < 2.0 * RecordUnits) {
    ErrorFlag = 1;
    return false;
  }
  return true;
}

// D.
void rankLeads(int g) {
  const int leads = LeadsPerGroup;
  for (int j = 1; j <= leads; ++j) {
    const int l = GroupLead(g, j);
    long sumH = 0, sumD = 0, n = 0;
    for (long k = 1; k <= Cikl[g]; ++k)
      if (CycleMark[g][k] == 0 && QrsPeak[l][k] > 0) {
        sumH += QrsRHeight[l][k];
        sumD += QrsSDepth[l][k];
        ++n;
      }
    LeadRHeight3[l] = n > 0 ? q12e::round(static_cast<double>(sumH) / static_cast<double>(n)) : 0;
    LeadSDepth3[l] = n > 0 ? q12e::round(static_cast<double>(sumD) / static_cast<double>(n)) : 0;
  }
  for (int r = 1; r <= leads; ++r) LeadRank[g][r] = 0;
  for (int r = 1; r <= leads; ++r) {
    // Starting this low lets a lead whose means are both 0 still get a rank. A lead competes with
    // the larger of its two means, and on a tie the later lead wins.
    long best = -32000;
    for (int j = 1; j <= leads; ++j) {
      const int l = GroupLead(g, j);
      bool ranked = false;
      for (int i = 1; i < r; ++i) ranked = ranked || LeadRank[g][i] == l;
      if (ranked) continue;
      if (LeadRHeight3[l] >= best) {
        best = LeadRHeight3[l];
        LeadRank[g][r] = l;
      }
      if (LeadSDepth3[l] >= best) {
        best = LeadSDepth3[l];
        LeadRank[g][r] = l;
      }
    }
  }
}

// E.
void relocateOutlyingLeads(int g) {
  const int R1 = LeadRank[g][1], R2 = LeadRank[g][2];
  if (R1 == 0 || R2 == 0) return;
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int l = GroupLead(g, j);
    // The two reference leads are never moved. A single lead is its own R1, so nothing happens in
    // such a group.
    if (l == R1 || l == R2) continue;
    for (long k = 1; k <= Cikl[g]; ++k) {
      const long r = QrsPeak[l][k];
      if (CycleMark[g][k] != 0 || r <= 0 || QrsOnset[R1][k] <= 0 || QrsOffset[R1][k] <= 0) continue;
      // The R vertex must miss both reference complexes on the same side. With onsets 500 and 504,
      // a vertex at 494 counts as before, one at 495 does not.
      const bool before = r < QrsOnset[R1][k] - 5 && r < QrsOnset[R2][k] - 5;
      const bool after = r > QrsOffset[R1][k] && r > QrsOffset[R2][k];
      if (!before && !after) continue;
      // LocateCycleWaves reads its samples from the work buffer, so this lead has to be copied in
      // first.
      CopyToLeadWorkBuf(AnSignal, l, WorkCount);
      // The window reads three samples before its start: it starts at sample 4 at the earliest.
      const long first = std::max<long>(QrsOnset[R1][k], 4);
      // The end search looks up to three samples past its last position, so the window must stop
      // short of the end of the record.
      const long last = std::min<long>(QrsOffset[R1][k], SampleCount - 5);
      LocateCycleWaves(first, last, X6[g][k], l, static_cast<int>(k));
      // CycleWavePoints is shared and overwritten by the next location, so it is stored at once.
      // It holds nine zeros when no downslope was found.
      StoreWavePoints(l, k, CycleWavePoints);
    }
  }
}

// F (after AssessGroupRhythm): a single lead's rhythm code on a large
// baseline swing is not a rhythm finding.
void checkSingleLeadRhythm(int g) {
  if (LeadsPerGroup != 1) return;
  const int l = GroupLead(g, 1);
  for (long k = 1; k <= Cikl[g]; ++k) {
    if (RhythmCode[g][k] == 0) continue;
    const long swing = windowSwing(l, k);
    // A cycle without an R vertex has swing -1 and fails here, so its rhythm code stays.
    if (swing > 3 * LeadSwing2[l] && swing > 250) {
      RhythmCode[g][k] = 0;
      QrsDriftMark[l][k] = 5;
    }
  }
}

} // namespace

void ScreenDelineatedCycles(int g) {
  const long double gm = GlobalMeanRR;
  for (long k = 1; k <= Cikl[g]; ++k) {
    if (CycleMark[g][k] != 0) continue;
    for (int j = 1; j <= LeadsPerGroup; ++j) {
      const int l = GroupLead(g, j);
      const long tw = TemplateQrsWidth[l], ts = LeadSwing2[l];
      // A template value of 0 switches off its own test only.
      if (!((tw > 0 && QrsWidth[l][k] > 8 * tw) || (ts > 0 && QrsSwing[l][k] > 8 * ts))) continue;
      const long before = RR[g][k - 1], after = RR[g][k];
      // A missing interval (0) never spares the cycle. With a mean of 400, intervals 200 and 300
      // give 1.25 and spare it, 200 and 260 give 1.15 and do not.
      const bool spared = before != 0 && after != 0 && gm != 0 && (before + after) / gm >= 1.2L;
      if (!spared) CycleMark[g][k] = 3;
    }
  }
  if (LeadsPerGroup >= 6) return;
  bool removed = false;
  for (long k = 2; k <= Cikl[g]; ++k)
    if (CycleMark[g][k] == 3 && closeToNeighbours(g, k)) {
      RemoveCycle(g, static_cast<int>(k));
      removed = true;
      // The next cycle has moved into position k and its preceding interval was measured again, so
      // the same index is tested once more.
      --k;
    }
  if (!removed) return;
  // RemoveCycle does not shift the isoline tables, so after a removal they no longer match the
  // cycle numbers.
  for (long k = 1; k <= Cikl[g]; ++k) FindGroupIsolineRuns(false, g, static_cast<int>(k));
  SelectLeadTemplates(g);
}

bool ScreenFinalCycles(int g) {
  markRejectedCycles(g);
  // On failure LeadRank and RhythmCode are left untouched, but the marks changed by the step
  // before remain.
  if (!enoughNormalCycles(g)) return false;
  // The re-location takes its two reference leads from this ranking.
  rankLeads(g);
  relocateOutlyingLeads(g);
  AssessGroupRhythm(g);
  checkSingleLeadRhythm(g);
  return true;
}

} // namespace q12e
