/*
 * Looks for narrow atrial peaks of one polarity that recur in the lead held in LeadWorkBuf. One
 * pass fills AtrialWaves[1..n]; FindDominantValue then picks the typical spacing, width and
 * heights, and the peaks that fit them are counted, first overall and then between neighbouring
 * vertices from AtrialCycleVertex. A failed test returns before the lead's results are written,
 * though AtrialWaves and some of the Typical values may have changed by then.
 */
#include "engine/waves/AtrialPeaks.h"

#include <cstdlib>

#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage2State.h"
#include "engine/waves/AtrialWaveSearch.h"

namespace q12e {

namespace {

constexpr int kMaxPeaks = 1800;

// The work buffer; positions outside it read as blank.
long buf(long i) { return plat::Arr<I16, 1, MaxSamples>::inRange(i) ? static_cast<long>(LeadWorkBuf[i]) : NoSample; }
bool valid(long i) { return buf(i) > NoSample; }

} // namespace

void FindAtrialPeaks(int g, int lead, int r) {
  for (long k = 1; k <= kMaxPeaks; ++k) {
    TAtrialWave& w = AtrialWaves[k];
    w.Top = w.TopValue = w.Length = w.FallWidth = w.Rise = w.Fall = 0;
  }
  const long bs = BaselineSwing[lead];
  long n = 0;
  // With a BaselineSwing of 4 a candidate must exceed each neighbour by at least 11 and the two
  // together by 24, so margins of 11 and 12 fail while 11 and 13 pass.
  for (long e = 30; e < SampleCount - 30 && n < kMaxPeaks;) {
    // A candidate stands out from both neighbours 5 samples away.
    const bool candidate = valid(e - 5) && valid(e) && valid(e + 5) && r * (buf(e) - buf(e - 5)) >= 2 * bs + 3 &&
                           r * (buf(e) - buf(e + 5)) >= 2 * bs + 3 &&
                           r * (2 * buf(e) - buf(e - 5) - buf(e + 5)) >= 4 * bs + 8;
    if (!candidate) {
      ++e;
      continue;
    }
    long p = e;
    for (long j = e - 4; j <= e + 4; ++j)
      if (valid(j) && r * (buf(j) - buf(p)) > 0) p = j;
    // The feet: where the flank stops falling away from the apex.
    long u = p;
    while (u > p - 25 && r * (buf(p) - buf(u - 1)) <= 3) --u;
    long left = 0;
    // A foot is set where the next sample outwards turns back by 2 or more, or where the flank is
    // flat over one and two samples. If none turns up within the 25-sample reach, the foot stays 0
    // and the peak is dropped.
    for (; u > p - 25 && left == 0; --u) {
      const long d1 = r * (buf(u) - buf(u - 1)), d2 = r * (buf(u) - buf(u - 2));
      if (d1 < -1 || (d1 <= 0 && d2 <= 1)) left = u;
    }
    long w = p;
    while (w < p + 25 && r * (buf(p) - buf(w + 1)) <= 3) ++w;
    long right = 0;
    for (; w < p + 25 && right == 0; ++w) {
      const long d1 = r * (buf(w) - buf(w + 1)), d2 = r * (buf(w) - buf(w + 2));
      if (d1 < -1 || (d1 <= 0 && d2 <= 1)) right = w;
    }
    if (left > 0 && right > 0 && r * (buf(p) - buf(left)) < 40 && r * (buf(p) - buf(right)) < 40) {
      ++n;
      TAtrialWave& peak = AtrialWaves[n];
      peak.Top = static_cast<std::int32_t>(p);
      peak.TopValue = static_cast<std::int32_t>(buf(p));
      // The first peak keeps Length 0 and so cannot take part in the FindDominantValue calls
      // below.
      if (n > 1) peak.Length = static_cast<std::int32_t>(p - AtrialWaves[n - 1].Top);
      peak.Rise = static_cast<std::int32_t>(r * (buf(p) - buf(left)));
      peak.Fall = static_cast<std::int32_t>(r * (buf(p) - buf(right)));
      // Here FallWidth holds the whole width from foot to foot.
      peak.FallWidth = static_cast<std::int32_t>(right - left);
    }
    e = right > 0 ? right + 5 : p + 6;
  }

  const long cycles = Cikl[g];
  const double s = RecordUnits;
  if (n < 1.5 * cycles && n <= 15) return;
  const int peaks = static_cast<int>(n);
  // Length has to come first, because FindDominantValue reads TypicalLength for the three kinds
  // requested after it.
  int i = FindDominantValue(&TAtrialWave::Length, 1, 5, 10, 50, 120, peaks);
  if (i == 0) return;
  TypicalLength = AtrialWaves[i].Length;
  if ((i = FindDominantValue(&TAtrialWave::FallWidth, 2, 5, 10, 50, 120, peaks)) == 0) return;
  TypicalFallWidth = AtrialWaves[i].FallWidth;
  if ((i = FindDominantValue(&TAtrialWave::Rise, 5, 2, 15, 50, 120, peaks)) == 0) return;
  TypicalRise = AtrialWaves[i].Rise;
  if ((i = FindDominantValue(&TAtrialWave::Fall, 6, 2, 15, 50, 120, peaks)) == 0) return;
  TypicalFall = AtrialWaves[i].Fall;

  // For a typical height of 12 this accepts 7 to 21.
  auto near = [](long v, long typical) {
    return std::labs(v - typical) < 10 && v - typical < typical && typical - v < typical / 2.0;
  };
  auto fits = [&](const TAtrialWave& w) {
    return near(w.Rise, TypicalRise) && near(w.Fall, TypicalFall) && w.FallWidth > 0 &&
           std::labs(w.FallWidth - TypicalFallWidth) < 8;
  };
  long fitting = 0;
  for (long k = 1; k <= n; ++k) fitting += fits(AtrialWaves[k]) ? 1 : 0;
  if (!(fitting > 1.25 * cycles && fitting >= 15 * s)) return;

  // Cycles with regularly spaced fitting peaks between their complexes.
  long regularCycles = 0;
  for (int c = 1; c <= cycles - 1; ++c) {
    const long r1 = AtrialCycleVertex(g, lead, c), r2 = AtrialCycleVertex(g, lead, c + 1);
    if (r1 <= 0 || r2 <= 0) continue;
    long inside = 0;
    for (long k = 1; k <= n; ++k) {
      const TAtrialWave& w = AtrialWaves[k];
      if (!(w.Top > r1 && w.Top < r2 && fits(w))) continue;
      // The first counted peak of a cycle may lie two or three typical spacings behind its
      // predecessor, since the peaks in between can be missing around the complex.
      const long len = w.Length, tl = TypicalLength;
      if (std::labs(len - tl) < 16 || (inside == 0 && (std::labs(len - 2 * tl) < 30 || std::labs(len - 3 * tl) < 30)))
        ++inside;
    }
    if (inside > 2 * s) ++regularCycles;
  }
  if (!(regularCycles > s)) return;
  AtrialWaveAmpSum += TypicalRise;
  if (r == -1) AtrialWaveAmp[lead] = TypicalRise;
  // The rate belongs to the largest amplitude so far; a spacing of 60 gives 250.
  if (AtrialWaveAmpMax < TypicalRise) {
    AtrialWaveAmpMax = TypicalRise;
    AtrialWaveRate = q12e::round(15000.0 / static_cast<double>(TypicalLength));
  }
}

} // namespace q12e
