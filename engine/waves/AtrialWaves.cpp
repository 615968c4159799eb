/*
 * Cuts the beats out of one lead at a time and passes what remains to the wave and peak detectors.
 * The work buffer is shared and refilled for each lead, so its detectors must run before the next
 * copy. Span finding also writes missing onsets and troughs back to the shared beat tables, where
 * later leads can borrow them.
 */
#include "engine/waves/AtrialWaves.h"

#include <algorithm>

#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage2State.h"
#include "engine/waves/AtrialPeaks.h"
#include "engine/waves/AtrialWaveSearch.h"

namespace q12e {

namespace {

bool analysedLead(int lead) { return LeadCount < 6 || (lead < 9 && lead != 4) || lead == 12; }

// The span of the lead's complex in cycle c that is blanked: from the onset
// (or the R start after a slow Q) to the QRS end (or an S, S' or notch
// before it when the signal runs flat from there).
void complexSpan(int g, int lead, int c, long& d, long& e) {
  const auto& a = AnSignal[lead];
  auto A = [&](long p) { return static_cast<double>(a[p]); };
  auto& onset = QrsOnset[lead][c];
  auto& preTrough = PreTrough[lead][c];
  const long rStart = RStart[lead][c], sBottom = QrsTrough[lead][c], r2Top = R2Top[lead][c],
             s2Bottom = S2Bottom[lead][c], qrsEnd = QrsOffset[lead][c];

  // The lowest sample after the QRS, up to the next beat or 80 samples after the S.
  long s = c < Cikl[g] ? X6[g][c + 1] - 10 : SampleCount;
  if (sBottom > 0) s = std::min(s, sBottom + 80);
  double m = A(qrsEnd);
  // If the limit is not past the QRS end, the loop is skipped and m stays the level at the QRS
  // end.
  for (long k = qrsEnd; k < s; ++k) m = std::min(m, A(k));

  // Must precede the copy to d: with d at 0 the caller blanks nothing in this cycle.
  if (onset == 0 && rStart > 0) onset = static_cast<std::int32_t>(rStart);
  d = onset;
  // A fall of 40 over 12 samples is 3.3 per sample, so blanking starts at the R; a rise passes
  // too.
  if (onset > 0 && rStart > onset && rStart - onset > 10 &&
      (A(onset) - A(rStart)) / static_cast<double>(rStart - onset) < 5)
    d = rStart;

  e = qrsEnd;
  if (s2Bottom > 0) {
    if (qrsEnd > s2Bottom && A(s2Bottom) > m - 15 &&
        (A(qrsEnd) - A(s2Bottom)) / static_cast<double>(qrsEnd - s2Bottom) < 5)
      e = s2Bottom;
  } else if (r2Top > onset) {
    // The inequality also keeps the divisor from being zero.
    if (qrsEnd != r2Top && (A(r2Top) - A(qrsEnd)) / static_cast<double>(qrsEnd - r2Top) < 1.5) {
      // With no S either, this stays 0 and the span ends at r2Top.
      if (preTrough == 0) preTrough = static_cast<std::int32_t>(sBottom);
      const long pt = preTrough;
      if (pt > 0 && r2Top > pt && A(pt) > m - 15 && (A(r2Top) - A(pt)) / static_cast<double>(r2Top - pt) < 5) e = pt;
      else e = r2Top;
    }
  } else if (sBottom > 0 && qrsEnd > sBottom && A(sBottom) > m - 15 &&
             !(sBottom + 10 >= qrsEnd && A(sBottom) <= m + 10) &&
             (A(qrsEnd) - A(sBottom)) / static_cast<double>(qrsEnd - sBottom) < 5) {
    // A slow average rise can hide a wave, so a fall of 5 or more within two or three samples
    // keeps the full span.
    double drop = 0;
    for (long l = sBottom + 1; l <= qrsEnd - 2; ++l) drop = std::max({drop, A(l) - A(l + 2), A(l) - A(l + 3)});
    if (drop < 5) e = sBottom;
  }
}

} // namespace

void AnalyseAtrialWaves(int g) {
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int lead = LeadOrder[(g - 1) * LeadsPerGroup + j];
    if (!analysedLead(lead)) continue;
    for (long i = 1; i <= SampleCount; ++i) LeadWorkBuf[i] = AnSignal[lead][i];
    for (int c = 1; c <= Cikl[g]; ++c) {
      long d = 0, e = 0;
      if (QrsPeak[lead][c] > 0) {
        complexSpan(g, lead, c, d, e);
      } else {
        // The borrowed span is taken whole, without the flat-end shortening.
        for (int k = 1; k <= LeadsPerGroup; ++k) {
          const int u = GroupLeadOrder[g][k];
          if (u >= 1 && QrsPeak[u][c] >= 1) {
            d = QrsOnset[u][c];
            e = QrsOffset[u][c];
            break;
          }
        }
      }
      // Both stay 0 when no lead has the cycle, leaving its samples intact.
      if (d >= 1 && e >= d)
        for (long i = d; i <= e; ++i) LeadWorkBuf[i] = NoSample;
    }
    QtNormLimitCopy = QtNormLimit.v;
    FindAtrialWaves(g, lead, AnalysisRate);
    FindAtrialPeaks(g, lead, 1);
    FindAtrialPeaks(g, lead, -1);
  }
}

} // namespace q12e
