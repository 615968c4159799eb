// FilterLead: the mains and tremor filter of a row at 250 per second, where
// one period of 50-Hz mains interference is 5 samples.
//
// Standard variant: inside each complex the sharp raw signal is put back
// into AnSignal, less the mains interference estimated from the stretches
// just before and after the complex (templates of one period); the filtered
// signal of the record (PrepBufFiltered) gets the same correction; then the
// tremor between beats is measured (TPLength = QuietLength, TPSwing =
// BeatTremor, BaselineSwing = TremorLevel) and the lead is smoothed in
// proportion to it. Pacemaker variant: a mains-corrected copy of the raw
// signal goes into PrepBufFiltered, and no tremor level is kept.
#include <algorithm>
#include <cstdlib>

#include "engine/qrs/MainsCorrection.h"
#include "engine/qrs/Preparation.h"
#include "engine/qrs/TurningPoints.h"
#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"

namespace q12e {

namespace {

constexpr int kPeriod = 5;
using Template = plat::Arr<long, 1, kPeriod>;

long residual(int L, long i) { return static_cast<long>(InSignal[L][i]) - static_cast<long>(AnSignal[L][i]); }

// The mains correction inside beat n of lead L, in the six steps numbered
// below.
void correctComplex(int row, int L, long n) {
  const long S = QrsOnset[L][n], E = QrsOffset[L][n];
  const long beats = Cikl[row];
  const long prevOffset = n > 1 ? static_cast<long>(QrsOffset[L][n - 1]) : 0;
  const long nextOnset = n < beats ? static_cast<long>(QrsOnset[L][n + 1]) : 0;
  // Samples of the neighbouring beats do not count in the deviations.
  auto afterPrevious = [&](long i) { return prevOffset <= 0 || i > prevOffset; };
  auto beforeNext = [&](long i) { return nextOnset <= 0 || i < nextOnset; };

  // Templates of the mains periods before and after the complex.
  Template Tb{}, Ta{};
  long dev = 0;
  const bool before = S > 25;
  if (before) {
    for (int k = 1; k <= kPeriod; ++k) {
      const long sum = plat::chk16(residual(L, S - 10 + k) + residual(L, S - 15 + k) + residual(L, S - 20 + k) +
                                   residual(L, S - 25 + k));
      Tb[k] = q12e::round(static_cast<double>(sum) / 4.0);
    }
    for (int k = 1; k <= kPeriod; ++k)
      for (int p = 2; p <= 4; ++p) {
        const long i = S - 5 - 5 * p + k;
        if (afterPrevious(i)) dev += std::labs(residual(L, i) - Tb[k]);
      }
  }
  const long devB = dev;
  const long A = S - 10;
  long B = E + 5;
  while ((B - A) % kPeriod != 0) ++B;
  const bool after = B < SampleCount - 25;
  if (after) {
    for (int k = 1; k <= kPeriod; ++k) {
      const long sum = plat::chk16(residual(L, B + 5 + k) + residual(L, B + 10 + k) + residual(L, B + 15 + k) +
                                   residual(L, B + 20 + k));
      Ta[k] = q12e::round(static_cast<double>(sum) / 4.0);
    }
    for (int k = 1; k <= kPeriod; ++k)
      for (int p = 2; p <= 4; ++p) {
        const long i = B + 5 * p + k;
        if (beforeNext(i)) dev += std::labs(Ta[k] - residual(L, i));
      }
  }
  if (!before && !after) return;  // no mains period to learn from on either side
  if (!after) {
    Ta = Tb;
    dev *= 2;
  }
  if (!before) {
    Tb = Ta;
    dev *= 2;
  }
  const long p2p = TemplateSize<kPeriod>(L, Tb, Ta);
  ScratchSwing = p2p;

  // Level of the interference: 0 small, 1 large, 2 not a stable template.
  int level = p2p > 30 ? 1 : 0;
  if (dev > 90 || devB > 24 || p2p > 100 || (dev > 60 && p2p > 60)) level = 2;

  // The corrected raw signal into the record's filtered signal.
  auto correction = [&](long i) { return InterpolatedCorrection<kPeriod>(Tb, Ta, i, A, B); };
  if (SampleRate != 500 && dev <= 140 && devB <= 120 && p2p <= 70 && (p2p <= 24 || dev <= 50 || devB <= 24)) {
    long S1 = S, E1 = E;
    if (p2p > 15 || dev > 70 || devB > 40) WalkBoundsInward(AnSignal[L], S1, E1, devB, p2p);
    for (long i = std::max(S1, 1L); i <= E1; ++i) PrepBufFiltered[L][i] = plat::chk16(InSignal[L][i] - correction(i));
  }

  // A large interference narrows the complex by 5 samples on each side.
  long S2 = S, E2 = E;
  if (level == 1) {
    S2 = S + 5;
    E2 = E - 5;
    QrsOnset[L][n] = S2;
    QrsOffset[L][n] = E2;
  }
  if (level == 2) return;

  // The sharp complex back into the analysis signal; clean steps around it.
  for (long i = std::max(S2 - 1, 1L); i <= E2 + 1; ++i) AnSignal[L][i] = plat::chk16(InSignal[L][i] - correction(i));
  const auto& a = AnSignal[L];
  const long from = std::max(3L, S2 - 40);
  long to = E2 + 70;
  if (n < beats && QrsOnset[L][n + 1] > 0) to = std::min<long>(to, QrsOnset[L][n + 1] - 20);
  to = std::min<long>(to, SampleCount - 3);
  for (long j = from; j < to; ++j) {
    const long d = a[j + 1] - a[j];
    const double small = 0.05 * static_cast<double>(std::labs(d));
    if (std::labs(d) > 25 && std::labs(a[j] - a[j - 1]) < small && std::labs(a[j + 2] - a[j + 1]) < small &&
        std::labs(a[j] - a[j - 2]) < small && std::labs(a[j + 3] - a[j + 1]) < small)
      BeatStep[L][n] = std::max<long>(BeatStep[L][n], std::labs(d));
  }
}

// The tremor between the beats of lead L (TPLength, TPSwing, BaselineSwing)
// and the smoothing it calls for.
void measureTremor(int row, int L) {
  const long beats = Cikl[row];
  long wide = 0;
  for (long n = 2; n <= beats; ++n) {
    if (!(QrsPeak[L][n] > 0 && QrsOnset[L][n] > 0 && QrsPeak[L][n - 1] > 0 && QrsOffset[L][n - 1] > 0)) continue;
    const long first = QrsOffset[L][n - 1] + 50;  // 200 ms after the previous complex
    const long last = QrsOnset[L][n] - 20;        // 80 ms before this one
    TPLength[L][n] = last - first;
    if (last - first >= 30) ++wide;
    FindTurningPoints(static_cast<std::int32_t>(first), static_cast<std::int32_t>(last), L, false);
    TPSwing[L][n] = MeanSwing.v;
  }
  const long limit = wide > 0.5 * static_cast<double>(beats) ? 30 : 20;
  ScratchSwing = limit;
  long count = 0, sum = 0;
  for (long n = 2; n <= beats; ++n)
    if (TPLength[L][n] >= limit) {
      ++count;
      sum += TPSwing[L][n];
    }
  BaselineSwing[L] = count > 2.0 * RecordUnits ? q12e::round(static_cast<double>(sum) / static_cast<double>(count)) : 0;

  if (CalibrationMode != 0 || BaselineSwing[L] <= 0) return;
  const long n = SampleCount;
  for (long i = 1; i <= n; ++i) LeadWorkBuf[i] = AnSignal[L][i];
  const long tremor = BaselineSwing[L];
  const float w = tremor < 4 ? 5.5f : tremor < 6 ? 1.8f : tremor < 12 ? 1.6f : 1.4f;
  ScratchReal = w;
  // The weight is a single-precision number; the weighted mean is taken
  // without rounding its terms to single precision.
  const auto& b = LeadWorkBuf;
  const double wd = static_cast<double>(w);
  for (long i = 2; i <= n - 1; ++i)
    AnSignal[L][i] = q12e::round(
        (wd * static_cast<double>(b[i]) + static_cast<double>(b[i - 1]) + static_cast<double>(b[i + 1])) / (wd + 2.0));
}

} // namespace

void FilterLead(int row) {
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int L = LeadOrder[(row - 1) * LeadsPerGroup + j];
    if (PacemakerMode != 0) {
      // Paced: a running mains template subtracted from the raw signal; the
      // tremor level of the lead is not measured, so none is kept.
      BaselineSwing[L] = 0;
      RunningMainsTemplate<kPeriod>(
          row, L, {SampleCount, 1, 3, 12}, [L](long i) { return residual(L, i); },
          [L](long i, long t) { PrepBufFiltered[L][i] = plat::chk16(InSignal[L][i] - t); });
      continue;
    }
    for (long n = 1; n <= Cikl[row]; ++n)
      if (QrsOnset[L][n] > 0 && QrsOffset[L][n] > 0) correctComplex(row, L, n);
    measureTremor(row, L);
  }
}

} // namespace q12e
