// First beat intervals and first-cycle check.
#include "engine/qrs/FirstIntervals.h"

#include <cstdlib>

#include "engine/qrs/LeadTemplates.h"
#include "engine/qrs/Stage1Support.h"
#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage1State.h"

namespace q12e {

namespace {

constexpr long kMargin = 20;     // start and end margin of the record
constexpr long kShortTail = 86;  // the shortest tail a last cycle needs

// Form of the main lead's complexes in a single-lead group: 0 notched or
// with second peaks on both sides, 1 timed by the R vertex, 2 by the S bottom.
int singleLeadForm(int g, int m) {
  long a = 0, b = 0;
  for (long k = 1; k <= Cikl[g]; ++k) {
    if (PreTop[m][k] > 0 || R2Top[m][k] > 0) ++a;
    if (PreTrough[m][k] > 0 || (S2Bottom[m][k] > 0 && S2Bottom[m][k] < QrsOffset[m][k])) ++b;
  }
  if (a == 0 && b == 0) return LeadRHeight3[m] > LeadSDepth3[m] ? 1 : 2;
  if (a == 0) return 1;
  if (b == 0) return 2;
  return 0;
}

// The reference position of cycle k (0 = none).
long referencePosition(int g, long k, int m, int form) {
  if (LeadsPerGroup == 1) {
    switch (form) {
      case 0: return QrsOnset[m][k] >= 1 ? QrsOnset[m][k] : QrsPeak[m][k];
      case 1: return QrsPeak[m][k] >= 1 ? QrsPeak[m][k] : QrsOnset[m][k];
      default: return QrsTrough[m][k] >= 1 ? QrsTrough[m][k] : QrsOnset[m][k];
    }
  }
  // The onset on which the leads agree best; ties keep the stronger lead.
  long pos = 0, best = 0;
  const int leads = LeadsPerGroup;
  for (int j = 1; j <= leads - RowLimits[3] || (j <= leads && pos == 0); ++j) {
    const int l = GroupLeadOrder[g][j];
    const long o = QrsOnset[l][k];
    if (o <= 0) continue;
    long d = 0;
    for (int i = 1; i <= leads; ++i) {
      const long o2 = QrsOnset[GroupLead(g, i)][k];
      if (o2 > 0) d += std::labs(o - o2);
    }
    if (pos == 0 || d < best) {
      pos = o;
      best = d;
    }
  }
  return pos;
}

// Drops cycle 1 (the lead tables and the group marks and intervals move down).
void dropFirstCycle(int g, int m) {
  const long n = Cikl[g];
  for (long k = 1; k <= n - 1; ++k) {
    // (The four further points are still 0 here: the R-vertex search only clears them.)
    for (int j = 1; j <= LeadsPerGroup; ++j) CopyComplex(GroupLead(g, j), k + 1, k);
    if (LeadsPerGroup == 1) QrsNoise[k] = QrsNoise[k + 1];
    RR[g][k] = RR[g][k + 1];
    CycleMark[g][k] = CycleMark[g][k + 1];
  }
  const long first = static_cast<long>(QrsPeak[m][1]) - kMargin;
  RR[g][0] = first < 0.93L * MeanRR[g] ? 0 : first;
  Cikl[g] = n - 1;
}

// A lead complex that is an amplitude outlier or was disturbed in the
// preparation is marked 4; the cycle is rejected when too many leads carry
// marks.
void screenAmplitudes(int g) {
  const long mean = MeanRR[g];
  for (long k = 1; k <= Cikl[g]; ++k) {
    if (CycleMark[g][k] != 0) continue;
    int c1 = 0, c2 = 0;
    for (int j = 1; j <= LeadsPerGroup; ++j) {
      const int l = GroupLead(g, j);
      const long t = LeadSwing2[l];
      if (t <= 40) continue;
      const long swing = QrsSwing[l][k];
      if (BeatStep[l][k] > 0 || swing > 10 * t) {
        QrsDriftMark[l][k] = 4;
      } else if (swing > 8 * t) {
        const long before = RR[g][k - 1], after = RR[g][k];
        // A large complex after a long pair of intervals is spared (no ratio without a mean).
        const bool spared =
            before != 0 && after != 0 && mean != 0 && static_cast<long double>(before + after) / mean >= 1.2L;
        if (!spared) QrsDriftMark[l][k] = 4;
      }
      if (QrsDriftMark[l][k] != 0) {
        if (QrsDriftMark[l][k] < 5) ++c1;
        else ++c2;
      }
    }
    if (c1 >= RowLimits[4] || c2 >= RowLimits[6]) CycleMark[g][k] = 3;
  }
}

} // namespace

void FirstBeatIntervals(int g) {
  int m = GroupLeadOrder[g][1];
  const int form = LeadsPerGroup == 1 ? singleLeadForm(g, m) : 0;

  // Reference positions and the first intervals.
  MeanRR[g] = 0;
  InitialMeanRR[g] = 0;
  long sum = 0, n = 0, prev = kMargin, pos = 0;
  for (long k = 1; k <= Cikl[g]; ++k) {
    pos = referencePosition(g, k, m, form);
    if (pos >= 1 && prev >= 1) {
      RR[g][k - 1] = pos - prev;
      if (k > 1) {
        sum += RR[g][k - 1];
        ++n;
      }
      prev = pos;
    } else {
      prev = 0;  // a cycle without a position ends the chain
    }
  }
  // The mean and the edges.
  if (n > 0) MeanRR[g] = q12e::round(static_cast<double>(sum) / static_cast<double>(n));
  InitialMeanRR[g] = MeanRR[g];
  const long last = Cikl[g];
  if (pos > 0) RR[g][last] = SampleCount - kMargin - pos;
  if (RR[g][0] < 0) CycleMark[g][1] = 3;
  if (RR[g][0] < 0.93L * MeanRR[g]) RR[g][0] = 0;
  if (RR[g][last] < kShortTail) CycleMark[g][last] = 3;
  if (RR[g][last] < 0.93L * MeanRR[g]) RR[g][last] = 0;

  // The first cycle: the tail of a complex cut off at the record start.
  for (;;) {
    SelectLeadTemplates(g);
    m = GroupLeadOrder[g][1];
    if (LeadSwing2[m] < 18) {
      RefuseTooFewNormalComplexes();
      return;
    }
    // Without a mean interval the tests on the ratio to it are not made.
    const bool haveMean = MeanRR[g] != 0;
    const float r1 = haveMean ? static_cast<float>(static_cast<double>(RR[g][1]) / MeanRR[g]) : 0.0f;
    const float r2 = RR[g][2] > 0 ? static_cast<float>(static_cast<double>(RR[g][1]) / RR[g][2]) : 1.0f;
    int c = 0;
    if ((haveMean && r1 < 0.88) || r2 < 0.88) {
      for (int j = 1; j <= LeadsPerGroup; ++j) {
        const int l = GroupLead(g, j);
        const long p = QrsPeak[l][1];
        const long w = QrsWidth[l][1];
        const double wide = 1.25 * static_cast<double>(TemplateQrsWidth[l]);
        if (p < 42) ++c;
        else if (p < 106 && w > wide && w > 19) ++c;
        else if (p < 112 && w > wide && w > 38) ++c;
      }
    }
    if ((c >= 1 && LeadsPerGroup == 1) || c >= 2 || QrsPeak[m][1] <= 20) CycleMark[g][1] = 3;
    if (haveMean && r1 < 1.06 && r2 < 1.06 && QrsPeak[m][1] <= 30) CycleMark[g][1] = 3;
    if (CycleMark[g][1] == 3 && haveMean && r1 < 0.85 && RR[g][1] < 130 && Cikl[g] > 1) {
      dropFirstCycle(g, m);
      continue;
    }
    break;
  }
  screenAmplitudes(g);
}

} // namespace q12e
