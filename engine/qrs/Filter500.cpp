// FilterLead500: the filtered 500-Hz signal of a row (PrepBuf500 ->
// PrepBufFiltered), where one period of 50-Hz mains interference is 10
// samples: a ten-sample mean (a second, nine-sample one for rippled leads),
// then either a running mains template subtracted from the raw samples
// everywhere (paced records, so pacing spikes stay sharp) or the raw samples
// put back inside every complex less the mains interference estimated
// around it. The complex tables stay at 250 per second (positions doubled);
// AnSignal is not touched.
#include <algorithm>
#include <cstdlib>

#include "engine/qrs/MainsCorrection.h"
#include "engine/qrs/Preparation.h"
#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"

namespace q12e {

namespace {

constexpr int kPeriod = 10;
using Template = plat::Arr<long, 1, kPeriod>;

// The private copy of a paced lead with its stimuli bridged, and the saved
// complex bounds of the lead in hand.
LeadBuffer BridgedLead;
plat::Arr<std::int32_t, 1, MaxCycles> SavedOnset, SavedOffset;

// w[i] := round(sum of src[i - before .. i + after] / count), i = 5..N-5;
// the first four and the last five positions repeat their neighbour.
template <int before, int after, class Source>
void movingMean(const Source& src, long N, LeadBuffer& w) {
  if (N < 10) return;
  constexpr long count = before + after + 1;
  if (Source::inRange(5 - before) && Source::inRange(N - 5 + after) &&
      static_cast<const void*>(&src) != static_cast<const void*>(&w)) {
    // Every sample the means take lies in the table (and none is written
    // here): the sum moves along, one sample in and one out (whole numbers,
    // the same sums).
    long sum = 0;
    for (long k = 5 - before; k <= 5 + after; ++k) sum += src[k];
    for (long i = 5; i <= N - 5; ++i) {
      if (i > 5) sum += src[i + after] - src[i - 1 - before];
      w[i] = plat::roundedQuotient(sum, count);
    }
  } else {
    for (long i = 5; i <= N - 5; ++i) {
      long sum = 0;
      for (long k = i - before; k <= i + after; ++k) sum += src[k];
      w[i] = plat::roundedQuotient(sum, count);
    }
  }
  for (long i = 1; i <= 4; ++i) w[i] = w[5].v;
  for (long i = N - 4; i <= N; ++i) w[i] = w[N - 5].v;
}

// The corrected raw signal inside beat n of lead L, the standard variant's
// last step (positions of the complex tables at 250 Hz).
void correctComplex(int row, int L, long n, long N) {
  const auto& raw = PrepBuf500[L];
  const auto& w = LeadWorkBuf;
  auto r500 = [&](long i) { return static_cast<long>(raw[i]) - static_cast<long>(w[i]); };
  const long beats = Cikl[row];
  long S = QrsOnset[L][n], E = QrsOffset[L][n];
  const long prevOffset = n > 1 ? static_cast<long>(QrsOffset[L][n - 1]) : 0;
  const long nextOnset = n < beats ? static_cast<long>(QrsOnset[L][n + 1]) : 0;
  const bool hasPrevious = prevOffset > 0;
  const bool hasNext = nextOnset > 0;

  // a. Onset aligned to the onset the row's leads agreed on.
  if (n > 1 && CycleOnset[n] > 0) {
    const long EO = CycleOnset[n], gap = S - prevOffset;
    if (EO > S + 10 || (gap < 17 && EO > S) || (EO < S - 3 && gap > 30) || (EO < S && gap <= 30)) S = EO;
    QrsOnset[L][n] = S;
  }
  // b. Offset aligned to the agreed end.
  if (n < beats && CycleOffset[n] > 0) {
    const long EF = CycleOffset[n], gap = nextOnset - E;
    if (EF > E + 5 || EF < E - 10 || (gap < 17 && EF < E)) E = EF;
    QrsOffset[L][n] = E;
  }
  // c. A peak outside the aligned complex is given up.
  if (QrsPeak[L][n] < S || QrsPeak[L][n] > E) QrsPeak[L][n] = 0;

  // d. The before-template: K mains periods ending at 2 x s0.
  long s0, K;
  if (!hasPrevious) {
    s0 = S >= 26 ? S - 5 : S - 2;
    K = S >= 23 ? 4 : S >= 18 ? 3 : 0;
  } else {
    const long gap = S - prevOffset;
    s0 = gap > 30 ? S - 5 : S - 2;
    K = gap > 22 ? 4 : gap > 17 ? 3 : gap > 12 ? 2 : gap > 7 ? 1 : 0;
  }
  Template Tb{}, Ta{};
  long devB = 0;
  for (int k = 1; k <= kPeriod && K > 0; ++k) {
    long sum = 0;
    for (long p = 1; p <= K; ++p) sum += r500(2 * s0 - 10 * p + k);
    Tb[k] = q12e::round(static_cast<double>(sum) / static_cast<double>(K));
    for (long p = 1; p <= K; ++p) {
      const long i = 2 * s0 - 10 * p + k;
      if (!hasPrevious || i > 2 * prevOffset) devB += std::labs(r500(i) - Tb[k]);
    }
  }
  long dev = devB;
  const bool before = K > 0;

  // e. The after-template: Ka mains periods from 2 x e0.
  long e0, Ka;
  if (hasNext) {
    const long gap = nextOnset - E;
    e0 = gap > 30 ? E + 5 : E + 2;
    Ka = gap > 22 ? 4 : gap > 17 ? 2 : gap > 12 ? 1 : 0;
  } else {
    // The last beat of the lead: as far as the record leaves room (250-Hz
    // distances), and never a template sample past the 500-Hz record.
    e0 = SampleCount - (E + 2) < 25 ? E + 2 : E + 5;
    Ka = 0;
  }
  while ((e0 - s0) % 5 != 0) ++e0;
  if (!hasNext) Ka = SampleCount - e0 > 18 ? 3 : SampleCount - e0 > 15 ? 2 : 0;
  while (Ka > 0 && 2 * e0 + 10 * Ka > N) --Ka;
  for (int k = 1; k <= kPeriod && Ka > 0; ++k) {
    long sum = 0;
    for (long p = 0; p < Ka; ++p) sum += r500(2 * e0 + 10 * p + k);
    Ta[k] = q12e::round(static_cast<double>(sum) / static_cast<double>(Ka));
    for (long p = 0; p < Ka; ++p) {
      const long i = 2 * e0 + 10 * p + k;
      if (!hasNext || i < 2 * nextOnset) dev += std::labs(Ta[k] - r500(i));
    }
  }
  const bool after = Ka > 0;

  // f. One template stands for the other; none: nothing to correct.
  if (!before && !after) return;
  if (!before || !after) {
    if (!before) Tb = Ta;
    else Ta = Tb;
    dev *= 2;
  }
  const long p2p = TemplateSize<kPeriod>(L, Tb, Ta);

  // g. The raw samples less the interpolated template inside the complex.
  if (!(dev <= 140 && devB <= 120 && p2p <= 70 && (p2p <= 24 || dev <= 50 || devB <= 24) && S > 1)) return;
  long a = 2 * S - 3, b = 2 * E;
  if (p2p > 15 || dev > 70 || devB > 40) WalkBoundsInward(w, a, b, devB, p2p);
  const long A = 2 * s0, B = 2 * e0;
  for (long i = std::max(a, 1L); i <= b; ++i)
    PrepBufFiltered[L][i] = plat::chk16(raw[i] - InterpolatedCorrection<kPeriod>(Tb, Ta, i, A, B));
}

} // namespace

void FilterLead500(int row) {
  const long N = TotalSamples500;
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int L = LeadOrder[(row - 1) * LeadsPerGroup + j];
    // The source: the raw 500-Hz lead, with the stimuli bridged when paced.
    const LeadBuffer* source = &PrepBuf500[L];
    if (PacemakerMode != 0 && StimulusCount[row] > 0) {
      auto& x = BridgedLead;
      for (long i = 1; i <= N; ++i) x[i] = PrepBuf500[L][i];
      for (long k = 1; k <= StimulusCount[row]; ++k) {
        const long s = 2L * StimulusStart[row][k], e = 2L * StimulusEnd[row][k];
        if (e - s < 2) continue;
        // A single-precision slope; its product with the distance is not
        // rounded to single precision again.
        const float slope = static_cast<float>(x[e] - x[s]) / static_cast<float>(e - s);
        const long base = x[s];
        for (long i = s + 1; i <= e - 1; ++i)
          x[i] = plat::chk16(base + q12e::round(static_cast<double>(i - s) * static_cast<double>(slope)));
      }
      source = &x;
    }
    // The ten-sample mean (one mains period); once more for a rippled lead.
    auto& w = LeadWorkBuf;
    movingMean<4, 5>(*source, N, w);
    if (static_cast<double>(RippleScore[L]) > static_cast<double>(RecordUnits) * 1000.0) {
      for (long i = 1; i <= N; ++i) PrepBufFiltered[L][i] = w[i];
      movingMean<4, 4>(PrepBufFiltered[L], N, w);
    }
    if (PacemakerMode != 0) {
      // Paced: a running template subtracted everywhere.
      const auto& raw = PrepBuf500[L];
      RunningMainsTemplate<kPeriod>(
          row, L, {N, 2, 5, 25}, [&](long i) { return static_cast<long>(raw[i]) - static_cast<long>(w[i]); },
          [&](long i, long t) { PrepBufFiltered[L][i] = plat::chk16(raw[i] - t); });
      for (long i = 1; i <= std::min(2L, N); ++i) PrepBufFiltered[L][i] = w[i];
      for (long i = std::max(1L, N - 2); i <= N; ++i) PrepBufFiltered[L][i] = w[i];
      continue;
    }
    // Standard: the mean everywhere, the corrected raw signal inside the complexes.
    for (long i = 1; i <= N; ++i) PrepBufFiltered[L][i] = w[i];
    const long beats = Cikl[row];
    for (long n = 1; n <= beats; ++n) {
      SavedOnset[n] = QrsOnset[L][n];
      SavedOffset[n] = QrsOffset[L][n];
    }
    for (long n = 1; n <= beats; ++n)
      if (QrsOnset[L][n] > 0 && QrsOffset[L][n] > 0) correctComplex(row, L, n, N);
    for (long n = 1; n <= beats; ++n) {
      QrsOnset[L][n] = SavedOnset[n];
      QrsOffset[L][n] = SavedOffset[n];
    }
  }
}

} // namespace q12e
