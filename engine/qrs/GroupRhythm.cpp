// Rhythm assessment of a lead group.
#include "engine/qrs/GroupRhythm.h"

#include <cmath>
#include <cstdlib>

#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage1State.h"

namespace q12e {

namespace {

// The ratio of two intervals, held in single precision before it is compared.
float ratio(long a, long b) { return static_cast<float>(static_cast<double>(a) / static_cast<double>(b)); }

class GroupRhythm {
public:
  explicit GroupRhythm(int g) : g_(g), n_(Cikl[g]) {}
  void run();
  // The longest and the shortest normal interval alone.
  void limits() const {
    longestAndShortest();
    splitIntervals();
  }

private:
  const int g_;
  const long n_;

  long rr(long k) const { return RR[g_][k]; }
  bool normalCycle(long k) const { return CycleMark[g_][k] == 0; }
  // Interval k (k = 1..n, the tail n included) between usable cycles.
  bool usable(long k) const { return CycleMark[g_][k] <= 2 && (k == n_ || CycleMark[g_][k + 1] <= 2) && rr(k) != 0; }
  // Interval k (k = 1..n-1) between two normal cycles.
  bool normalInterval(long k) const { return normalCycle(k) && normalCycle(k + 1) && rr(k) > 0; }
  // The number of normal intervals j != k within the factor f of interval k.
  long similar(long k, float f) const;

  void irregularity() const;
  void dominantByTolerance() const;
  void dominantBySimilarity() const;
  void doubledInterval() const;
  long edgeIntervals() const;
  void cycleCodes(long start) const;
  // The cycles of the longest and the shortest normal interval found.
  struct Extremes {
    long longestK = 0, shortestK = 0;
  };
  Extremes longestAndShortest() const;
  void markExtremes(Extremes e) const;
  void splitIntervals() const;
  void groupMean() const;
};

long GroupRhythm::similar(long k, float f) const {
  long count = 0;
  for (long j = 1; j <= n_ - 1; ++j) {
    if (j == k || !normalInterval(j)) continue;
    if (ratio(rr(j), rr(k)) < f && ratio(rr(k), rr(j)) < f) ++count;
  }
  return count;
}

void GroupRhythm::irregularity() const {
  for (long k = 2; k <= n_ - 1; ++k) {
    if (!(normalCycle(k - 1) && normalCycle(k) && normalCycle(k + 1))) continue;
    const long a = rr(k - 1), b = rr(k);
    if (a > b + 62 || a + 62 < b || (a + 45 < b && b > 1.4 * static_cast<double>(a))) IrregularRR = 1;
  }
}

// The mean of the intervals within a tolerance of the midpoint of the
// shortest and the longest, the tolerance narrowed while enough intervals
// stay within it.
void GroupRhythm::dominantByTolerance() const {
  long shortest = 0, longest = 0;
  bool any = false;
  for (long k = 1; k <= n_; ++k) {
    if (!usable(k)) continue;
    if (!any || rr(k) < shortest) shortest = rr(k);
    if (!any || rr(k) > longest) longest = rr(k);
    any = true;
  }
  if (!any) return;
  const double mid = q12e::round(static_cast<double>(longest + shortest) * 0.5);
  float t = 0.3f;
  long mean = 0;
  for (;;) {
    long sum = 0, count = 0;
    for (long k = 1; k <= n_; ++k)
      if (usable(k) && (1.0 - t) * mid <= rr(k) && rr(k) <= (1.0 + t) * mid) {
        sum += rr(k);
        ++count;
      }
    if (!(count >= 2.0 * RecordUnits)) break;
    mean = q12e::round(static_cast<double>(sum) / static_cast<double>(count));
    if (!(count > 3 && t > 0.1)) break;
    t = static_cast<float>(static_cast<double>(t) - 0.05);
  }
  if (mean > 0) GlobalMeanRR = mean;
}

// The normal interval that most other normal intervals resemble.
void GroupRhythm::dominantBySimilarity() const {
  const long gm = GlobalMeanRR;
  const float f = gm < 166 ? 1.15f : gm < 300 ? 1.1f : 1.05f;
  long best = 0, bestCount = -1, normals = 0;
  for (long k = 1; k <= n_ - 1; ++k) {
    if (!normalInterval(k)) continue;
    ++normals;
    const long count = similar(k, f);
    if (count > bestCount || (count == bestCount && std::labs(rr(k) - gm) < std::labs(rr(best) - gm))) {
      best = k;
      bestCount = count;
    }
  }
  if (best > 0 && bestCount > normals / 2.0) GlobalMeanRR = rr(best);
}

// A short dominant interval (half beats taken for beats) is replaced by a
// well-supported interval above 1.6 times it.
void GroupRhythm::doubledInterval() const {
  const long gm = GlobalMeanRR;
  if (!(gm < 0.9 * static_cast<double>(MeanRR[g_]) && gm < 150)) return;
  long best = 0, bestCount = -1;
  for (long k = 1; k <= n_ - 1; ++k) {
    if (!normalInterval(k) || !(rr(k) > 1.6 * static_cast<double>(gm))) continue;
    const long count = similar(k, 1.1f);
    if (count > bestCount || (count == bestCount && std::labs(rr(k) - 2 * gm) < std::labs(rr(best) - 2 * gm))) {
      best = k;
      bestCount = count;
    }
  }
  if (best > 0 && bestCount >= 3.0 * RecordUnits) GlobalMeanRR = rr(best);
}

// Long intervals at the record edges; returns the first interval of the cycle codes.
long GroupRhythm::edgeIntervals() const {
  const long gm = GlobalMeanRR;
  if (rr(0) > 1.11 * static_cast<double>(rr(1)) && rr(0) > gm) RhythmCode[g_][1] = 8;
  if (n_ - 1 > 0 && rr(n_ - 1) > 1.11 * static_cast<double>(gm)) RhythmCode[g_][n_] = 8;
  if (CycleMark[g_][1] == 3) {
    if (rr(1) > 1.11 * static_cast<double>(rr(2)) && rr(1) > gm) RhythmCode[g_][2] = 8;
    return 2;
  }
  return 1;
}

void GroupRhythm::cycleCodes(long start) const {
  const long gm = GlobalMeanRR;
  if (gm == 0) return;  // no dominant interval to compare with
  const double GM = static_cast<double>(gm);
  auto code = [&](long k, int value) { RhythmCode[g_][k] = value; };
  for (long k = start; k <= n_ - 1; ++k) {
    const long x = rr(k);
    if (x == 0) continue;
    const long next = rr(k + 1), prev = rr(k - 1);
    float q = 1.0f, p = 2.0f;
    if (next > 0) {
      q = ratio(x, next);
      p = ratio(x + next, gm);
    }
    const float r = ratio(x, gm);
    auto after = [&]() { return k >= n_ - 2 || next > 1.05 * static_cast<double>(rr(k + 2)); };
    // An early beat after a held-out cycle.
    if (CycleMark[g_][k] == 4 && normalCycle(k + 1) && k > 1 && prev > 0 && ratio(prev + x, gm) < 0.9) {
      code(k + 1, 7);
      if (k < n_ - 1 && p < 0.9) {
        code(k + 2, 7);
        ++k;
      }
      continue;
    }
    // Only a normal cycle is coded further.
    if (!normalCycle(k)) continue;
    bool longBranch = !normalCycle(k + 1);
    if (!longBranch) {
      // A short interval.
      if (r < 0.89) {
        if (p < 0.6 && (x < 60 || next < 60)) {
          CycleMark[g_][k] = 3;
          CycleMark[g_][k + 1] = 3;
          continue;
        }
        if (p < 1.3) {
          code(k + 1, 7);
          continue;
        }
        if (p < 2.3 && q < 0.8 && (next > 1.1 * GM || (next > GM && r < 0.8)) && after() &&
            (prev == 0 || x < 0.89 * static_cast<double>(prev))) {
          code(k + 1, 5);
          continue;
        }
        if (GM - x > 25) code(k + 1, 1);
        if (GM - x > 50 && r < 0.8 && (q < 0.89 || x < 0.89 * static_cast<double>(prev))) {
          code(k + 1, 5);
          continue;
        }
      }
      // A shortening interval.
      if (q < 0.89 && r < 0.94 && (prev == 0 || prev > 1.05 * static_cast<double>(x))) {
        if (next - x > 25) code(k + 1, 1);
        if (prev - x > 25) code(k + 1, 1);
        if (prev - x > 30 && next > 1.09 * GM && p < 2.15 && after()) code(k + 1, 5);
        continue;
      }
      longBranch = true;  // neither: tested as a long interval
    }
    // A long interval.
    if (longBranch) {
      if (r > 1.8) {
        code(k + 1, 6);
        continue;
      }
      if (RhythmCode[g_][k] == 5 || RhythmCode[g_][k] == 7) continue;
      if (r > 1.5) {
        code(k + 1, 6);
        continue;
      }
      if (x - gm > 25) code(k + 1, 8);
    }
  }
}

GroupRhythm::Extremes GroupRhythm::longestAndShortest() const {
  Extremes e;
  for (long k = 1; k <= n_ - 1; ++k) {
    const int a = CycleMark[g_][k], b = CycleMark[g_][k + 1];
    if (a == 3 || b == 3) continue;
    const bool heldOut = a == 4 && b == 4;
    if ((a == 0 || heldOut) && rr(k) > LongestNormalRR) {
      LongestNormalRR = rr(k);
      e.longestK = k;
    }
    if ((b == 0 || heldOut) && rr(k) > 0 && rr(k) < ShortestNormalRR) {
      ShortestNormalRR = rr(k);
      e.shortestK = k;
    }
  }
  return e;
}

// Clearly unequal extremes code their cycles: the longest 8, the shortest 1.
void GroupRhythm::markExtremes(Extremes e) const {
  const long gm = GlobalMeanRR;
  const long lo = ShortestNormalRR, hi = LongestNormalRR;
  if (lo > 0 && ratio(hi, lo) > 1.2 && hi - lo > 35) {
    if (e.longestK > 0 && RhythmCode[g_][e.longestK + 1] == 0 && rr(e.longestK) > 1.1 * static_cast<double>(gm) &&
        normalCycle(e.longestK))
      RhythmCode[g_][e.longestK + 1] = 8;
    if (e.shortestK > 0 && RhythmCode[g_][e.shortestK + 1] == 0 && rr(e.shortestK) < 0.9 * static_cast<double>(gm) &&
        normalCycle(e.shortestK))
      RhythmCode[g_][e.shortestK + 1] = 1;
  }
}

// Few normal intervals: a held-out beat between two normal ones splits an interval.
void GroupRhythm::splitIntervals() const {
  const long gm = GlobalMeanRR;
  long normals = 0;
  for (long k = 1; k <= n_ - 1; ++k)
    if (normalInterval(k)) ++normals;
  if (!(normals < (n_ - 1) / 2.0)) return;
  for (long k = 1; k + 2 <= n_; ++k) {
    if (!(normalCycle(k) && CycleMark[g_][k + 1] == 4 && normalCycle(k + 2))) continue;
    if (!(rr(k) < gm && rr(k + 1) > gm)) continue;
    const long m = q12e::round(static_cast<double>(rr(k) + rr(k + 1)) / 2.0);
    if (LongestNormalRR < m) LongestNormalRR = m;
    if (ShortestNormalRR > m) ShortestNormalRR = m;
  }
}

void GroupRhythm::groupMean() const {
  const double GM = GlobalMeanRR;
  long sum = 0, count = 0;
  for (long k = 1; k <= n_ - 1; ++k) {
    if (!(CycleMark[g_][k] <= 2 && CycleMark[g_][k + 1] <= 2 && rr(k) != 0)) continue;
    if (RhythmCode[g_][k] == 5 || RhythmCode[g_][k] == 6) continue;
    if (rr(k) >= 0.8 * GM && rr(k) <= 1.2 * GM) {
      sum += rr(k);
      ++count;
    }
  }
  if (count > 3.0 * RecordUnits) MeanRR[g_] = q12e::round(static_cast<double>(sum) / static_cast<double>(count));
}

void GroupRhythm::run() {
  irregularity();
  if (PatientAge < 1) PatientAge = 1;
  dominantByTolerance();
  dominantBySimilarity();
  doubledInterval();
  cycleCodes(edgeIntervals());
  markExtremes(longestAndShortest());
  splitIntervals();
  groupMean();
}

} // namespace

void AssessGroupRhythm(int g) { GroupRhythm(g).run(); }

void MeasureNormalIntervalLimits(int g) { GroupRhythm(g).limits(); }

} // namespace q12e
