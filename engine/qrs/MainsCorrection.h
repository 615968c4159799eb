// Pieces that the mains and tremor filter (250 per second, one mains period
// of 5 samples) and the 500-Hz filter (one period of 10 samples) share: the
// inward walk of a complex's bounds, the template correction interpolated
// across a complex, and the running mains template of paced records.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "engine/state/BeatState.h"

namespace q12e {

// Walks the bounds S, E of a complex inward past small oscillations of the
// signal a: forward from S and then backward from E (the backward limit uses
// the new S), each over at most 0.45 of the complex, stopping at a swing of
// at least 0.3 x devB that is also at least 10 or 0.4 x p2p, and turning at
// a step against the direction while the swing is below 5 or 0.2 x devB.
void WalkBoundsInward(const LeadBuffer& a, long& S, long& E, long devB, long p2p);

// The mean of five values without the two that deviate most from their
// rounded mean (scanning in order, a deviation at least as large as the
// largest so far takes first place, one at least as large as the second
// takes second place, so later values win ties), rounded halves to even.
// The sum of the five is a 16-bit value: plat::RangeError when it is not.
long MeanOfFiveWithoutTwoFarthest(const long (&v)[5]);

// Raises MainsTemplateMax[lead] to the largest value of the two templates
// and returns their peak-to-peak size max(0, values) - min(0, values).
template <int Period>
long TemplateSize(int lead, const plat::Arr<long, 1, Period>& Tb, const plat::Arr<long, 1, Period>& Ta) {
  long hi = 0, lo = 0;
  for (int k = 1; k <= Period; ++k) {
    MainsTemplateMax[lead] = std::max<long>(MainsTemplateMax[lead], std::max(Tb[k], Ta[k]));
    hi = std::max({hi, Tb[k], Ta[k]});
    lo = std::min({lo, Tb[k], Ta[k]});
  }
  return hi - lo;
}

// The mains correction at sample i of a complex between A and B: the
// before-template Tb weighted by the distance from A, the after-template Ta
// by the distance from B, at the mains phase (i - A) mod period (the
// period for a remainder of 0). Templates are indexed 1..period.
template <int Period>
long InterpolatedCorrection(const plat::Arr<long, 1, Period>& Tb, const plat::Arr<long, 1, Period>& Ta, long i, long A,
                            long B) {
  long k = (i - A) % Period;
  if (k <= 0) k += Period;
  const double span = static_cast<double>(B - A);
  return q12e::round(static_cast<double>(Tb[k]) * static_cast<double>(i - A) / span +
                     static_cast<double>(Ta[k]) * static_cast<double>(B - i) / span);
}

// The mains template of one lead of a paced record, running along the lead:
// residuals r(i) are collected one mains period per matrix row into a matrix
// of five rows, skipping every stimulus and complex of the row (in steps of
// whole periods, so the phase is kept); each template value is the mean of
// its column without the two values that deviate most; the output scan
// writes out(j, T[phase]) for j = 3 .. length - 3, collecting a new row
// whenever the collection is fewer than `lookahead` samples ahead.
// `scale` turns the 250-Hz positions of stimuli and complexes into the
// lead's positions, `margin` widens every skipped stretch on both sides.
struct TRunningTemplateShape {
  long length;    // samples of the lead
  int scale;      // 1 at 250 per second, 2 at 500
  int margin;     // samples skipped beside a stimulus or complex
  int lookahead;  // a new row is collected when fewer samples are ahead
};

template <int Period, class Residual, class Output>
void RunningMainsTemplate(int row, int lead, const TRunningTemplateShape& shape, Residual residual, Output out) {
  const long length = shape.length;
  plat::Arr2<long, 1, 5, 1, Period> M{};
  plat::Arr<long, 1, Period> T{};
  long i = 3;
  long stimulus = 1, beat = 1;
  // Before a residual is taken at i: step over the next stimulus and the next complex.
  auto skip = [&] {
    if (stimulus <= StimulusCount[row] && shape.scale * StimulusStart[row][stimulus] - shape.margin <= i) {
      while (i <= shape.scale * StimulusEnd[row][stimulus] + shape.margin && i < length - Period) i += Period;
      ++stimulus;
    }
    // Beats without an onset or offset in this lead are passed over.
    while (beat <= Cikl[row] && (QrsOnset[lead][beat] <= 0 || QrsOffset[lead][beat] <= 0)) ++beat;
    if (beat <= Cikl[row] && shape.scale * QrsOnset[lead][beat] - shape.margin <= i) {
      while (i <= shape.scale * QrsOffset[lead][beat] + shape.margin && i < length - Period) i += Period;
      ++beat;
    }
  };
  auto recompute = [&] {
    for (int k = 1; k <= Period; ++k) {
      const long column[5] = {M[1][k], M[2][k], M[3][k], M[4][k], M[5][k]};
      T[k] = MeanOfFiveWithoutTwoFarthest(column);
    }
  };
  // The first five periods.
  for (int r = 1; r <= 5 && i < length; ++r)
    for (int c = 1; c <= Period; ++c) {
      skip();
      if (i >= length) break;
      M[r][c] = residual(i);
      ++i;
    }
  int oldest = 1, phase = 1;
  recompute();
  for (long j = 3; j < length - 2; ++j) {
    if (i - shape.lookahead < j) {
      for (int c = 1; c <= Period; ++c) {
        skip();
        if (i < length - 2) M[oldest][c] = residual(i);
        ++i;
      }
      oldest = oldest % 5 + 1;
      recompute();
    }
    out(j, T[phase]);
    phase = phase % Period + 1;
  }
}

} // namespace q12e
