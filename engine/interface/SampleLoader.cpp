#include "engine/interface/SampleLoader.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/qrs/MainsCorrection.h"
#include "engine/qrs/Preparation.h"
#include "engine/rules/EcgAnalysis.h"
#include "platform/Round.h"

namespace q12e {

namespace {

std::int16_t half(long a, long b) { return plat::chk16(plat::roundedQuotient(a + b, 2)); }

long iabs(long v) { return v < 0 ? -v : v; }

// The leads of the rows in use: LeadOrder[(g-1) x LeadsPerGroup + c].
template <class F>
void forRowLeads(int g, F&& f) {
  for (int c = 1; c <= LeadsPerGroup; ++c) f(static_cast<int>(LeadOrder[(g - 1) * LeadsPerGroup + c]));
}

template <class F>
void forAllRowLeads(F&& f) {
  for (int g = 1; g <= GroupCount; ++g) forRowLeads(g, f);
}

void copyRows(const TPacientInfo::Signal& from, int channels, std::int32_t n, SampleBuffer& to) {
  for (int lead = 1; lead <= channels; ++lead) std::copy_n(from[lead].data(), n, to[lead].data());
}

// Halving 1000 -> 500 of one lead (in = PrepBuf1000[L], out = PrepBuf500[L]).
void halveLead(int lead, std::int32_t n) {
  const auto& in = PrepBuf1000[lead];
  auto& out = PrepBuf500[lead];
  if (n < 1) return;
  if (PacemakerMode == 0) {
    for (long p = 1; p <= n; ++p) out[p] = half(in[2 * p - 1], in[2 * p]);
    return;
  }
  out[1] = half(in[1], in[2]);
  for (long p = 2; p <= n; ++p) {
    const long a = in[2 * p - 1], b = in[2 * p];
    if (iabs(a - b) < 6) {
      out[p] = half(a, b);
      continue;
    }
    const long d1 = a - out[p - 1], d2 = b - out[p - 1];
    if (d1 * d2 < 0) {
      out[p - 1] = a;
      out[p] = b;
    } else {
      out[p] = iabs(d1) > iabs(d2) ? a : b;
    }
  }
}

// Reduction 500 -> 250 of one lead of a row into InSignal.
void reduceLead(int lead) {
  const auto& R = PrepBuf500[lead];
  auto& I = InSignal[lead];
  const long n = SampleCount;
  if (n < 1) return;
  if (Upsampled250) {
    for (long p = 1; p <= n; ++p) I[p] = R[2 * p - 1];
    return;
  }
  if (PacemakerMode == 0) {
    for (long p = 1; p <= n; ++p) I[p] = half(R[2 * p - 1], R[2 * p]);
    return;
  }
  MainsFilter500(lead);
  const auto& F = PrepBufFiltered[lead];
  I[1] = half(R[1], R[2]);
  for (long p = 2; p <= n; ++p) {
    const long a = F[2 * p - 1], b = F[2 * p];
    if (iabs(a - b) < 6) {
      I[p] = half(R[2 * p - 1], R[2 * p]);
      continue;
    }
    const long d1 = a - I[p - 1], d2 = b - I[p - 1];
    if (d1 * d2 < 0) {
      I[p - 1] = R[2 * p - 1];
      I[p] = R[2 * p];
    } else {
      I[p] = iabs(d1) > iabs(d2) ? R[2 * p - 1] : R[2 * p];
    }
  }
}

bool leadOrderValid() {
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= LeadsPerGroup; ++c) {
      const int lead = LeadOrder[(g - 1) * LeadsPerGroup + c];
      if (lead < 1 || lead > MaxLeads) return false;
    }
  return true;
}

// A stepped test signal: lead 1 repeats a sample 191..399 times among its first 500.
bool steppedSignal() {
  int equal = 0;
  for (long i = 1; i <= 499; ++i)
    if (InSignal[1][i + 1] == InSignal[1][i]) ++equal;
  return equal > 190 && equal < 400;
}

// A 500-Hz record interpolated from 250 Hz: the even samples 2..28 of lead 1
// are the rounded means of their neighbours.
bool upsampledFrom250() {
  const auto& s = PrepBuf500[1];
  for (long l = 0; l <= 13; ++l)
    if (plat::roundHalfEven((s[2 * l + 1] + s[2 * l + 3]) / 2.0) != s[2 * l + 2]) return false;
  return true;
}

} // namespace

std::int32_t ResampleToAnalysisRate(const TPacientInfo::Signal& in, int channels, std::int32_t n, int rate,
                                    SampleBuffer& out) {
  if (rate < MinRecordRate || rate > MaxRecordRate)
    throw std::invalid_argument("sampling rate " + std::to_string(rate) + " per second is not supported (" +
                                std::to_string(MinRecordRate) + " to " + std::to_string(MaxRecordRate) + ")");
  channels = std::clamp(channels, 0, MaxLeads);
  if (n < 1 || channels == 0) return 0;
  const double step = static_cast<double>(rate) / AnalysisRate;  // input samples per output sample
  // The analysis samples that fit in the record's duration.
  const long m = std::min<long>(static_cast<long long>(n) * AnalysisRate / rate, MaxSamples);
  const double fc = 0.9 * std::min(1.0, 1.0 / step);  // cutoff relative to the input Nyquist frequency
  const double halfWidth = 16.0 / fc;                // input samples on each side
  std::vector<double> weights;
  std::vector<double> acc(static_cast<std::size_t>(channels) + 1);
  for (long j = 0; j < m; ++j) {
    const double u = j * step;  // output sample j at input position u (both 0-based)
    const long first = std::max<long>(0, static_cast<long>(std::ceil(u - halfWidth)));
    const long last = std::min<long>(n - 1, static_cast<long>(std::floor(u + halfWidth)));
    weights.clear();
    double wsum = 0;
    for (long i = first; i <= last; ++i) {
      const double d = u - i;
      const double x = fc * d;
      const double sinc = std::fabs(x) < 1e-12 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
      const double t = d / halfWidth;
      const double window = 0.42 + 0.5 * std::cos(std::numbers::pi * t) + 0.08 * std::cos(2 * std::numbers::pi * t);
      const double w = sinc * window;
      weights.push_back(w);
      wsum += w;
    }
    for (int lead = 1; lead <= channels; ++lead) {
      const auto& row = in[lead];
      double a = 0;
      for (long i = first; i <= last; ++i) a += weights[static_cast<std::size_t>(i - first)] * row[i + 1];
      out[lead][j + 1] = plat::chk16(plat::roundHalfEven(a / wsum));
    }
  }
  return static_cast<std::int32_t>(m);
}

void MainsFilter500(int lead) {
  const auto& x = PrepBuf500[lead];
  auto& M = LeadWorkBuf;
  auto& out = PrepBufFiltered[lead];
  const long N = TotalSamples500;
  if (N < 11) return;  // no full moving average and no filtered position
  for (long q = 5; q <= N - 5; ++q) {
    long sum = 0;
    for (long k = q - 4; k <= q + 5; ++k) sum += x[k];
    M[q] = plat::chk16(plat::roundHalfEven(0.1 * sum));
  }
  for (long q = 1; q <= 4; ++q) M[q] = static_cast<std::int16_t>(M[5]);
  for (long q = N - 4; q <= N; ++q) M[q] = static_cast<std::int16_t>(M[N - 5]);

  long e[6] = {0, 0, 0, 0, 0, 0};  // residues 1..5, kept from the previous position when not taken
  for (long q = 5; q <= N - 6; ++q) {
    const long off = q > 30 ? q - 30 : q > 20 ? q - 20 : q > 10 ? q - 10 : q;
    for (int k = 1; k <= 5; ++k) {
      const long s = off + 10 * (k - 1);
      if (s < N) e[k] = x[s] - M[s];
    }
    const long residues[5] = {e[1], e[2], e[3], e[4], e[5]};
    const long m = MeanOfFiveWithoutTwoFarthest(residues);
    out[q] = plat::chk16(x[q] - m);
  }
}

void LoadECGSamples(TPacientInfo& rec, bool usePrevious, bool& stepSamples) {
  ClearRecordState();

  // The record's patient card, lead layout, number and date.
  ish = rec.ish();
  oo = rec.OO();
  if (usePrevious) {
    PrevEcgNumber = static_cast<std::int32_t>(rec.PacientNum());
    PrevEcgDate = rec.InputDate();
  } else {
    CurEcgDate = rec.InputDate();
  }

  // The samples by rate.
  const int rate = rec.mainFrequency;
  const int channels = rec.LeadsCount >= 1 && rec.LeadsCount <= MaxLeads ? rec.LeadsCount : MaxLeads;
  const std::int32_t held = rec.HeldSamples();
  const auto& samples = rec.T_WithOut_Filter();
  const bool nativeRate = rate == 250 || rate == 500 || rate == 1000;
  if (nativeRate) {
    SampleRate = rate;
    TotalSamples = held;
    copyRows(samples, channels, held, rate == 250 ? InSignal : rate == 500 ? PrepBuf500 : PrepBuf1000);
  } else {
    TotalSamples = ResampleToAnalysisRate(samples, channels, held, rate, InSignal);
    SampleRate = AnalysisRate;
  }
  if (usePrevious && SampleRate == AnalysisRate)
    for (int lead = 1; lead <= channels; ++lead)
      std::copy_n(InSignal[lead].data(), TotalSamples, AnSignal[lead].data());

  // Leads per group and the analysed length.
  LeadsPerGroup = oo.Strok1.get();
  if (SampleRate == 1000) SampleCount = plat::roundHalfEven(TotalSamples * 0.25);
  else if (SampleRate == 500) SampleCount = plat::roundHalfEven(TotalSamples * 0.5);
  else SampleCount = TotalSamples;
  TotalSamples500 = SampleRate == 500 ? TotalSamples : SampleRate == 1000 ? TotalSamples / 2 : 0;

  // Lead order, per-record settings, the extent of the sample tables, lead check.
  SetLeadOrder();
  ResetAnalysisState();
  SetRecordSampleExtent(std::max<long>(TotalSamples, WorkCountMargin));
  ErrorFlag = 0;
  if (!leadOrderValid()) {
    ErrorFlag = 1;
    return;
  }

  // The flags of this record alone: a pacemaker in its diagnosis codes, the
  // calibration analysis its item asks for, a stepped test signal (native
  // 250 per second only: resampling smooths the steps).
  PacemakerMode = ish.kd1 == 21 || ish.kd2 == 21 ? 1 : 0;
  CalibrationMode = rec.Calibration ? 1 : 0;
  stepSamples = rate == 250 && steppedSignal();

  // A 500-Hz record interpolated from 250 Hz.
  if (SampleRate == 500) {
    Upsampled250 = upsampledFrom250();
    if (Upsampled250) {
      CalibrationMode = 0;
      stepSamples = false;
    }
  }

  // Halving 1000 -> 500.
  if (SampleRate == 1000) {
    forAllRowLeads([](int lead) { halveLead(lead, TotalSamples500); });
    SampleRate = 500;
  }

  // The preparation, row by row.
  for (int g = 1; g <= GroupCount; ++g) {
    if (SampleRate == 500) forRowLeads(g, reduceLead);
    PrepareLead(g);
    if (ErrorFlag != 0) return;
    if (SampleRate == 500) FilterLead500(g);
    if (SampleRate != 500 || PacemakerMode == 0) FilterLead(g);
  }

  // The record keeps the filtered signal, at the rate it now has
  // (PrepBufFiltered holds no values behind the record's extent).
  rec.SetT_With_Filter(PrepBufFiltered, static_cast<std::int32_t>(std::max<long>(TotalSamples, WorkCountMargin)));
  rec.mainFrequency = SampleRate;
  rec.SamplesPerLead = SampleRate == 500 ? TotalSamples500 : std::min(TotalSamples, SampleCount);
}

} // namespace q12e
