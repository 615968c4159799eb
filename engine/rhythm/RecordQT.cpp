/*
 * Derives one QT for the record in two stages. MeanOfLead averages the usable cycles of a lead,
 * weighted by TSlope, and averages again over those near the first result. MeasureRecordQT then
 * lets the leads vote by weight on a range of QT values, averages the leads in it, and averages
 * once more without the short ones.
 */
#include "engine/rhythm/RecordQT.h"

#include <algorithm>
#include <cstdlib>

#include "core/Glob.h"
#include "engine/qrs/Stage1Support.h"
#include "engine/state/LayoutState.h"
#include "engine/state/RecordState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage2State.h"
#include "engine/state/Stage3State.h"
#include "engine/state/Stage4State.h"

namespace q12e {

namespace {

// A weight of 0 marks a lead that takes no part in the vote or the means.
struct LeadQT {
  long qt = 0;        // Mq, samples
  float weight = 0;   // Mw
};

// The weighted mean QT of one lead of group g.
LeadQT MeanOfLead(int g, int l) {
  LeadQT result;
  if (!(tpr.Tc[l][TcTPlus] > 0.9f || tpr.Tc[l][TcTMinus] > 0.9f)) return result;
  plat::Arr<long, 1, MaxCycles> q{};
  for (int c = 1; c <= Cikl[g] - 1; ++c) {
    if (CycleMark[g][c] >= 2) continue;
    // A cycle is skipped when a beat that is not normal follows within 151 samples, where it could
    // disturb the T end.
    if (CycleMark[g][c + 1] != 0 && CycleRR(g, c + 1) < 151) continue;
    const float qt = WaveParams[l][c][TcQT];
    if (!(qt > 0) || CycleSecondPPoint1[l][c] != 0) continue;
    const long onset = WavePoints[l][c][6], groupOnset = CycleRefPoint[g][c];
    // Moves the start to the group's onset: a QT of 0.36 s (90 samples) in a lead starting 4
    // samples late becomes 94. An earlier onset in the lead adds nothing.
    const long d = onset > 0 && groupOnset > 0 ? std::max(onset - groupOnset, 0L) : 0;
    q[c] = q12e::round(qt * 250.0) + d;
  }
  auto mean = [&](auto take, long& n) {
    double sw = 0, swq = 0;
    n = 0;
    for (int c = 1; c <= Cikl[g] - 1; ++c) {
      if (q[c] <= 0 || !(TSlope[l][c] > 0) || !take(c)) continue;
      ++n;
      sw += TSlope[l][c];
      swq += q[c] * static_cast<double>(TSlope[l][c]);
    }
    if (n > 0 && sw > 0) {
      result.qt = q12e::round(swq / sw);
      result.weight = static_cast<float>(sw / n);
    }
    return sw;
  };
  long n = 0;
  const double sw = mean([](int) { return true; }, n);
  if (n < 2 * RecordUnits || sw <= 0) return {};
  const LeadQT first = result;
  long m = 0;
  mean(
      [&](int c) {
        const float slope = TSlope[l][c];
        return (std::labs(q[c] - first.qt) <= 10 || (TSearchOffset1 < q[c] && q[c] < TSearchOffset2)) &&
               0.7 * first.weight < slope && slope < 1.5 * first.weight;
      },
      m);
  // The second mean must keep at least 30% of the cycles, otherwise the lead is dropped as
  // inconsistent.
  if (m < 2 * RecordUnits || m < 0.3 * n) return {};
  return result;
}

} // namespace

void MeasureRecordQT() {
  QTWork = 0;
  plat::Arr<LeadQT, 1, MaxLeads> lead{};
  for (int g = 1; g <= GroupCount; ++g)
    for (int j = 1; j <= LeadsPerGroup; ++j) {
      const int l = GroupLead(g, j);
      lead[l] = MeanOfLead(g, l);
    }
  double low = 0, middle = 0, high = 0;
  auto band = [](long qt) { return qt < TSearchOffset1 ? 0 : qt <= TSearchOffset2 ? 1 : 2; };
  for (int i = 1; i <= LeadCount; ++i) {
    const LeadQT& x = lead[LeadOrder[i]];
    if (!(x.weight > 0) || x.qt <= 0) continue;
    (band(x.qt) == 0 ? low : band(x.qt) == 1 ? middle : high) += x.weight;
  }
  // A later range wins with just over a quarter of the opposing weight: 3 against 10 is enough, as
  // 3 exceeds 2.5.
  const int lowest = high > 0.25 * (middle + low) ? 2 : middle + high > 0.25 * low ? 1 : 0;
  const int highest = lowest == 0 ? 0 : 2;
  auto counts = [&](const LeadQT& x) {
    return x.weight > 0 && x.qt > 0 && band(x.qt) >= lowest && band(x.qt) <= highest;
  };
  double sw = 0, swq = 0;
  for (int i = 1; i <= LeadCount; ++i) {
    const LeadQT& x = lead[LeadOrder[i]];
    if (!counts(x)) continue;
    sw += x.weight;
    swq += x.weight * static_cast<double>(x.qt);
  }
  if (!(sw > 0)) return;
  // Holds samples for the moment, as the limit for the next pass; the last line replaces it with
  // seconds.
  QTWork = static_cast<float>(q12e::round(swq / sw));
  sw = 0;
  swq = 0;
  for (int i = 1; i <= LeadCount; ++i) {
    const LeadQT& x = lead[LeadOrder[i]];
    // The longest QT is never below the mean by more than rounding, so at least one lead stays and
    // the division below has a weight.
    if (!counts(x) || x.qt < QTWork - 3) continue;
    sw += x.weight;
    swq += x.weight * static_cast<double>(x.qt);
  }
  tpr.Tc[0][TcQT] = static_cast<float>(swq / (sw * 250));
  QTWork = tpr.Tc[0][TcQT];
}

} // namespace q12e
