// How the ventricular premature beats (classes 4 and 10) occur: the pattern
// level (Tp0[Tp0ZhelE]: single, trigeminy, bigeminy, couplets, frequent), the
// coupling (Tp0[Tp0Zhp_t]: differing, scattering, parasystole), polymorphic forms
// (Tp0[Tp0Zhp_m]), early and interpolated beats (Tp0[Tp0Zhran]) and escapes after a
// long pause (Tp0[Tp0VyskZh]).
#include <cstdlib>
#include <vector>

#include "core/Glob.h"
#include "engine/rhythm/CycleComparison.h"
#include "engine/rhythm/EctopicSupport.h"
#include "engine/state/Stage2State.h"

namespace q12e {

namespace {

// Takes one lead group through the analysis. The steps pass results on through tens_, first_,
// MarkedAny and the record's Tp0 fields, so the order in Run matters: the scatter test, for
// instance, reads what the pattern, coupling and polymorphic steps have left.
class Group {
public:
  explicit Group(int g) : g_(g), n_(Cikl[g]), rr_(GlobalMeanRR) {}

  void Run() {
    SingleBeats();
    // A group whose ectopic beats were all taken as escapes stops here, with only the pause code
    // set.
    if (!(MarkedAny >= 2 || tens_ > 0)) return;
    PatternLevel();
    Coupling();
    ReferenceBeat();
    Polymorphic();
    // The Tp0 fields belong to the whole record, so a polymorphic finding from an earlier group
    // also suppresses this step.
    if (tpr.Tp0[Tp0Zhp_m] < 2 && (tpr.Tp0[Tp0Zhp_t] == 2 || tpr.Tp0[Tp0VyskZh] == 2 || tens_ > 0))
      ScatterAndParasystole();
    EarlyAndInterpolated();
  }

private:
  int Cls(int c) const { return CycleMark[g_][c]; }
  bool Ve(int c) const { return IsVentricularPremature(Cls(c)); }
  float R(int c) const { return static_cast<float>(Rr(g_, c)); }

  void SingleBeats() {
    MarkedAny = 0;
    for (int c = 1; c <= n_; ++c) {
      if (!Ve(c)) continue;
      // The order of the branches decides: under InFibrillation() every ventricular beat counts as
      // premature, without a pause test, and a class 10 beat after a long pause is marked as an
      // escape instead of being counted in tens_.
      if (InFibrillation()) {
        MarkedAny = 2;
      } else if (c == 1 && R(1) > 1.3f * rr_) {
        tpr.Tp0[Tp0VyskZh] = 2;
      } else if (AfterLongPause(g_, c)) {
        MarkEscape(g_, c, Tp0VyskZh, EscapeCode(g_, c));
      } else if (Cls(c) == 10) {
        ++tens_;
      } else {
        MarkedAny = 2;
      }
    }
  }

  // The group's pattern level, kept in VentricularLevel (MarkedAny) for the
  // scatter test below and the heart-rate class, and the record's level in
  // Tp0[Tp0ZhelE]. A group whose premature beats are all of class 10 has
  // level 0 after the single-beat step; it still reports them in the record
  // as single (2) or frequent (6) beats, so they are never left uncoded.
  void PatternLevel() {
    int level = MarkedAny, trigeminy = 0, bigeminy = 0;
    // Two matches are needed, as with beats at cycles 1, 4 and 7; the cycles between need only be
    // below class 4, not normal.
    for (int c = 4; c <= n_; ++c) trigeminy += Ve(c) && Ve(c - 3) && Cls(c - 1) < 4 && Cls(c - 2) < 4;
    if (trigeminy > 1) level = 3;
    for (int c = 3; c <= n_; ++c) bigeminy += Ve(c) && Ve(c - 2) && Cls(c - 1) < 4;
    if (bigeminy > 1) level = 4;
    int total = 0;
    // The last cycle is looked at only as a successor, which keeps c + 1 inside the group; it does
    // not add to total.
    for (int c = 1; c <= n_ - 1; ++c) {
      if (!Ve(c)) continue;
      ++total;
      if (!Ve(c + 1)) continue;
      level = 5;
      if (AfterLongPause(g_, c)) MarkEscape(g_, c, Tp0VyskZh, 3);
    }
    // Frequent beats replace only the single level, so a trigeminy, bigeminy or couplet found
    // above stays.
    if (total > 1 && level == 2) level = 6;
    MarkedAny = static_cast<plat::U8>(level);
    const int reported = level != 0 ? level : total > 1 ? 6 : 2;
    if (reported > tpr.Tp0[Tp0ZhelE]) tpr.Tp0[Tp0ZhelE] = reported;
  }

  void Coupling() {
    long n = 0, same = 0, minC = 1000, maxC = 0, minF = 1000;
    for (int c = 2; c <= n_; ++c) {
      if (!Ve(c)) continue;
      // Beats closely joined to another ventricular beat are left out, since their interval is not
      // a coupling to a normal beat.
      if (Ve(c - 1) && R(c) <= 0.95f * rr_) continue;
      if (c < n_ && Ve(c + 1) && R(c + 1) <= 0.95f * rr_) continue;
      ++n;
      same += FormUnchanged[g_][c] == 1;
      minC = std::min<long>(minC, Rr(g_, c));
      maxC = std::max<long>(maxC, Rr(g_, c));
      if (Rr(g_, c + 1) > 0) minF = std::min<long>(minF, Rr(g_, c + 1));
    }
    // With no beat counted, minC stays 1000 and maxC 0, so the difference is negative and this
    // test fails.
    if (maxC - minC >= 21) {
      tpr.Tp0[Tp0Zhp_t] = 2;
      return;
    }
    if (!(InFibrillation() && (maxC - minC > 15 || n == 1 || rr_ < 100))) return;
    long shortest = 1000, longest = 0;
    // The group's own range of intervals: the shortest ending in a cycle that is neither class 3
    // nor ventricular, and the longest not following a ventricular beat.
    for (int c = 2; c <= n_; ++c) {
      if (Cls(c) != 3 && !Ve(c)) shortest = std::min<long>(shortest, Rr(g_, c));
      if (!Ve(c - 1)) longest = std::max<long>(longest, Rr(g_, c));
    }
    RRShortest = shortest;
    RRLongest = longest;
    const float limit = same > 0 ? 1.5f : 1.4f;
    // The coupling must not be clearly shorter, nor the interval after it clearly longer, than
    // that range. With a range of 80 to 140, a coupling of 90 and a following interval of 120
    // pass: 90 > 76, 120 < 147 and 1.33 < 1.4.
    if (minC < 1000 && minC > 0.95f * shortest && minF < 1.05f * longest &&
        static_cast<float>(minF) / static_cast<float>(minC) < limit)
      tpr.Tp0[Tp0Zhp_t] = 2;
  }

  // Picks the first ventricular beat with the points the comparison needs; first_ stays 0 if there
  // is none, and Polymorphic then does nothing.
  void ReferenceBeat() {
    first_ = 0;
    for (int c = 1; c <= n_ - 1 && first_ == 0; ++c)
      if (Ve(c) && !(c == 1 && Rr(g_, 1) < 61) && CycleTEnd[g_][c - 1] > 0 && CycleRefPoint[g_][c] > 0) first_ = c;
    if (first_ != 0) SetReferenceT(g_, first_);
  }

  void Polymorphic() {
    // The last cycle takes part only when the interval after it is at least 151.
    const int last = Rr(g_, n_ + 1) < 151 ? n_ - 1 : n_;
    if (first_ == 0 || last <= 1) return;
    for (int c = std::max(2, first_ + 1); c <= last; ++c) {
      if (!Ve(c) || Cls(c - 1) >= 4 || CycleTEnd[g_][c - 1] <= 0 || CycleRefPoint[g_][c] <= 0) continue;
      I16 sum, big, small;
      CompareWithReference(g_, c, first_, sum, big, small);
      if (big >= RowLimits[4] && sum > RowFactors[1]) tpr.Tp0[Tp0Zhp_m] = 2;
    }
  }

  void ScatterAndParasystole() {
    long k = 0;
    long long sum = 0;
    for (int c = 2; c <= n_; ++c)
      if (Ve(c)) {
        ++k;
        sum += Rr(g_, c);
      }
    // Too few beats to measure scatter; class 10 beats alone still give code 3.
    if (k < 2 * RecordUnits) {
      if (tens_ > 0) tpr.Tp0[Tp0Zhp_t] = 3;
      return;
    }
    if (k == 2 && AberrantRecheck == 0 && tens_ == 0) return;
    const long mean = round(static_cast<double>(sum) / k);
    long far = 0;
    for (int c = 2; c <= n_; ++c)
      if (Ve(c) && std::labs(mean - Rr(g_, c)) > 14) ++far;
    // Enough beats must lie more than 14 from the mean, and they must make up 40 percent.
    // Couplings of 100, 100, 140 and 140 have a mean of 120, so all four count. Failing here also
    // skips the parasystole test.
    if (!(far >= 2 * RecordUnits && far >= 0.4 * k)) return;
    // MarkedAny holds the pattern level by now, so 4 means bigeminy.
    if (MarkedAny == 4 || AberrantRecheck != 0 || tens_ > 0) tpr.Tp0[Tp0Zhp_t] = 3;

    // Parasystole: the times between the ectopic beats are multiples of the
    // shortest one.
    std::vector<int> beats;
    for (int c = 1; c <= n_; ++c)
      if (Cls(c) == 4 || Cls(c) == 7 || Cls(c) == 10) beats.push_back(c);
    std::vector<long long> at(static_cast<std::size_t>(n_) + 1, 0);  // time of cycle c from cycle 1
    for (int c = 2; c <= n_; ++c) at[c] = at[c - 1] + Rr(g_, c);
    long long m = 1000;
    long pairs = 0;
    for (std::size_t i = 0; i < beats.size(); ++i) {
      if (beats[i] > n_ - 1) continue;
      for (std::size_t j = i + 1; j < beats.size(); ++j) {
        ++pairs;
        m = std::min(m, at[beats[j]] - at[beats[i]]);
      }
    }
    // More than two pairs means at least three beats.
    if (!(pairs > 2 && m < 1000)) return;
    const double md = static_cast<double>(m);
    for (std::size_t i = 0; i + 1 < beats.size(); ++i) {
      const double s = static_cast<double>(at[beats[i + 1]] - at[beats[i]]);
      const bool near2 = s > 1.8 * md && s < 2.2 * md && std::abs(s - 2 * md) < 60;
      const bool near3 = s > 2.7 * md && s < 3.3 * md && std::abs(s - 3 * md) < 70;
      // One gap that fits no multiple rules parasystole out and leaves the earlier code. With a
      // shortest time of 200, gaps of 390 and 610 pass as two and three times it, but 300 does
      // not.
      if (s >= 1.1 * md && !near2 && !near3) return;
    }
    tpr.Tp0[Tp0Zhp_t] = 4;
  }

  void EarlyAndInterpolated() {
    for (int c = 2; c <= n_; ++c) {
      if (Cls(c) != 4) continue;
      auto normalOrLate = [&](int k) { return Cls(k) == 0 || Cls(k) >= 7; };
      if (!normalOrLate(c - 1)) continue;
      // Each position falls back to X6 when the cycle has no reference point; if one is still
      // missing, the RR interval is tested instead.
      const long pos = CycleRefPoint[g_][c] > 0 ? CycleRefPoint[g_][c] : X6[g_][c];
      const long prev = CycleRefPoint[g_][c - 1] > 0 ? CycleRefPoint[g_][c - 1] : X6[g_][c - 1];
      if (pos <= 0 || prev <= 0) {
        if (R(c) < 0.97f * QtNormLimit) tpr.Tp0[Tp0Zhran] = 2;
      } else if (pos <= prev + QtNormLimit) {
        tpr.Tp0[Tp0Zhran] = 2;
      }
      if (c < n_ && normalOrLate(c + 1) && Rr(g_, c + 1) > 0) {
        const double pair = static_cast<double>(Rr(g_, c)) + Rr(g_, c + 1);
        // An interpolated beat adds no pause, so its two intervals together come close to one
        // normal interval. With a normal mean of 200, 110 + 120 = 230 stays below 250 and gives 4,
        // replacing the early code 2.
        if (pair < MeanNormalRR + 25 || pair < 1.25 * MeanNormalRR) tpr.Tp0[Tp0Zhran] = 4;
      }
    }
  }

  int g_, n_;
  float rr_;
  int tens_ = 0;
  int first_ = 0;
};

} // namespace

void AnalyseVentricularExtrasystoles() {
  for (int g = 1; g <= GroupCount; ++g) Group(g).Run();
}

} // namespace q12e
