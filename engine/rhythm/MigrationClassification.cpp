// The migration classification of the cycles: per lead and cycle the mark
// of the P wave against the lead's usual P (LeadMigClass); per group cycle
// the summed deviation (MigWeight), the shared amplitude of the unchanged
// leads (MigBaseAmp) and the migration class (MigClass); the leads whose
// clear P stays stable (StablePLeads, MigVeto); and the state of the PQ
// changes (MigState) with the record's PQ range on a progressive
// lengthening.
#include <algorithm>
#include <cmath>

#include "core/Glob.h"
#include "engine/rhythm/EctopicSupport.h"
#include "engine/rhythm/RhythmAnalysis.h"
#include "engine/state/BeatState.h"
#include "engine/state/SignalState.h"

namespace q12e {

namespace {

float P(int L, int c, int k) { return WaveParams[L][c][k]; }

// V3..V5 of a group of six or more leads count at cycle c only when the
// interval before it leaves the P wave clear of the previous T.
bool ChestRule(int g, int L, int c) {
  if (!(L >= 9 && L <= 11 && LeadsPerGroup >= 6)) return true;
  // What remains of the interval, in samples, after the QT limit and a margin of 60 must exceed
  // the PQ. With a limit of 100 and a PQ of 0.16 (40 samples), an interval of 200 leaves 40 and
  // fails, while 220 leaves 60 and passes.
  const double d = static_cast<double>(CycleRR(g, c)) - QtNormLimit - 60;
  return d > 250.0 * Dpq[g][c] && d > 250.0 * P(L, c, TcPQ);
}

bool WideP(int L, int c) {
  // The midpoint between the two duration limits separates wide from narrow: 0.08 and 0.12 give
  // 0.10. Without PDurationSplit no P wave counts as wide.
  const float mid = DpMin1 + (DpMax1 - DpMin1) / 2;
  return PDurationSplit != 0 && P(L, c, TcPDur) >= mid;
}

// Works on one group. The results go to shared arrays and record-wide counters that
// ClassifyMigrationCycles clears beforehand, since the methods here add to them.
class GroupMarks {
public:
  GroupMarks(int g, const PerLead<float>& tAmp, bool shortRR) : g_(g), n_(Cikl[g]), tAmp_(tAmp), shortRR_(shortRR) {}

  // The order matters: Mark needs the h2_ that RankPPlus has just computed for the same lead,
  // StableLeads must see the marks before ClassifyCycle turns weak ones into -1, and LargestClass
  // needs the finished classes.
  void Run() {
    for (int j = 1; j <= LeadsPerGroup; ++j) {
      const int L = GroupLead(g_, j);
      // A lead with a strongly moving baseline keeps mark 0 throughout. ClassifyCycle may still
      // use it, with its deviation reduced by the swing.
      if (BaselineSwing[L] >= 5) continue;
      RankPPlus(L);
      for (int c = 1; c <= n_; ++c) Mark(L, c);
    }
    StableLeads();
    for (int c = 1; c <= n_; ++c) ClassifyCycle(c);
    LargestClass();
    PQChangeState();
  }

private:
  long Kind(int c) const { return CycleMark[g_][c]; }
  float Rr(int c) const { return static_cast<float>(CycleRR(g_, c)); }

  // Keeps the second largest positive P amplitude in h2_, so that a single outlier does not become
  // the reference: 1.8, 1.2 and 1.1 give 1.2. With fewer than two usable cycles h2_ is 0 and the
  // comparisons with it in Mark do not fire.
  void RankPPlus(int L) {
    float h1 = 0;
    h2_ = 0;
    for (int c = 1; c <= n_; ++c) {
      if (!(c > 1 || Rr(1) > 160) || Kind(c) == 3 || LeadCycleReject[L][c] != 0 || X6[g_][c] <= 0) continue;
      if (!(P(L, c, TcPQ) > 0 && P(L, c, TcPDur) > 0 && std::fabs(Dpq[g_][c] - P(L, c, TcPQ)) < 0.08f) || WideP(L, c))
        continue;
      const float pp = P(L, c, TcPPlus);
      if (pp >= h1) {
        h2_ = h1;
        h1 = pp;
      } else if (pp > h2_) {
        h2_ = pp;
      }
    }
  }

  // Signal change per sample; the callers make sure that to lies after from, which keeps the
  // divisor positive.
  float Slope(int L, long from, long to) const {
    return static_cast<float>(AnSignal[L][to] - AnSignal[L][from]) / static_cast<float>(to - from);
  }

  // Marks 1 to 4 stand for a changed P wave, 5 for a PQ that disagrees with the cycle's, -1 for a
  // finding set aside and 0 for no change. Later tests overwrite earlier ones, so their order is
  // part of the result; an early return freezes the mark.
  void Mark(int L, int c) {
    auto& mark = LeadMigClass[L][c];
    const long x6 = X6[g_][c];
    if (LeadCycleReject[L][c] != 0 || x6 <= 100 || Kind(c) == 3) return;
    const float pp = P(L, c, TcPPlus), pm = P(L, c, TcPMinus), p = P(L, c, TcP), pd = P(L, c, TcPDur),
                q = P(L, c, TcPQ);
    if ((q == 0 || pd == 0) && p > 0.55f) {
      mark = 5;
      return;
    }
    // Samples taken up by QT and PQ together: 0.40 and 0.16 give 140. If the interval hardly
    // exceeds this, the P wave may lie on the previous T and the lead stays unmarked. Leads above
    // 7 need a margin of 45 samples, the others 20 unless the two weight tests allow the cycle.
    const float t = 250 * (QTWork + dpq0);
    if (c > 1) {
      const float rr = Rr(c);
      if (L > 7 && rr - 45 < t) return;
      if (rr - 20 < t && !(CycleSecondPSize[L][c - 1] <= 0.5f * h2_ && GapPWeight[g_][c] <= PAmplitudeSum / 3)) return;
      if (250 * QTWork + X6[g_][c - 1] < CycleTEnd[g_][c - 1] - 10 && rr - 20 < t) return;
    }
    float posMax = 0, negMax = 0;
    const bool nearT =
        q > 0 && c > 1 && WavePoints[L][c - 1][18] > 0 && WavePoints[L][c][1] - WavePoints[L][c - 1][18] < 40;
    if (q > 0) {
      const float cyclePQ = Dpq[g_][c];
      const float a = cyclePQ - q, b = dpq0 - q;
      // The lead's PQ must exceed both the cycle's and the record's. With both at 0.16, a PQ of
      // 0.22 gives 5 and the amplitude tests still follow; 0.26 with a P above 0.55 gives -1 and
      // ends the marking.
      if (q - cyclePQ > 0.04f && q - dpq0 > 0.04f) {
        mark = 5;
        if (q - cyclePQ > 0.08f && q - dpq0 > 0.08f && p > 0.55f) {
          mark = -1;
          return;
        }
      } else if (!((a <= 0 || b <= 0.015f) && a <= 0.015f)) {
        if (a > 0.04f && b > 0.04f) mark = 5;
        // The baseline window before the lead's own P onset.
        float pq = cyclePQ >= dpq0 ? cyclePQ : dpq0;
        // The longest of the three PQ values opens the window: 0.18, 0.16 and 0.17 start it 45
        // samples before x6. It closes 5 samples past the lead's own onset, or at x6 if that comes
        // first.
        pq = std::max(pq, tpr.Tc[L][TcPQ]);
        const long s = std::max<long>(1, x6 - round(250 * pq));
        const long e = std::min<long>(WavePoints[L][c][6] - round(250 * q) + 5, x6);
        if (s < x6) {
          const float y0 = AnSignal[L][s];
          const float k = static_cast<float>(AnSignal[L][x6] - y0) / static_cast<float>(x6 - s);
          // Deviations are taken from the straight line between the window start and x6; on a
          // steep line they would reflect drift, so the search is skipped.
          if (std::fabs(k) < 0.075f) {
            long hi = 0, lo = 0;
            for (long j = s + 1; j <= e; ++j) {
              const long d = round(AnSignal[L][j] - (y0 + static_cast<float>(j - s) * k));
              hi = std::max(hi, d);
              lo = std::min(lo, d);
            }
            // Ten signal steps make one unit of the P amplitudes, with which these extremes are
            // compared below.
            posMax = hi / 10.0f;
            negMax = -lo / 10.0f;
          }
        }
      }
    }
    // In a normal cycle a sloping baseline or an overlong P wave sets the lead aside, since
    // amplitudes measured there could imitate a change of the P wave.
    if (Kind(c) == 0) {
      long o = WavePoints[L][c][1];
      if (o < 1) o = x6 - round(250 * Dpq[g_][c]);
      if (o > 0 && o + 15 < x6 && std::fabs(Slope(L, o, x6)) > 0.35f) {
        mark = -1;
        return;
      }
      if (c > 1) {
        const long tEnd = WavePoints[L][c - 1][18];
        if (tEnd > 0) {
          if (tEnd + 15 < x6 && std::fabs(Slope(L, tEnd, x6)) > 0.2f) {
            mark = -1;
            return;
          }
          const long u = WavePoints[L][c][1];
          if (tEnd < u && std::fabs(Slope(L, tEnd, u)) > 0.2f) {
            mark = -1;
            return;
          }
        }
      }
      if (WavePoints[L][c][1] > 0 && WavePoints[L][c][4] - WavePoints[L][c][1] > 35 && p > 0.55f) {
        mark = -1;
        return;
      }
    }
    posMax = std::max(posMax, pp);
    negMax = std::max(negMax, pm);

    const float rp = Ap1_har[L], rm = Ap2_har[L];
    const bool inferior = L == 2 || L == 6;
    const bool wide = WideP(L, c);
    // A loss must be large both absolutely and relatively. Outside leads 2 and 6, h2_ = 1.0
    // against 0.4 is a drop of 0.6 to less than half, giving mark 1; 1.0 against 0.55 is not.
    if (inferior ? (h2_ > 0.8f && h2_ - posMax > 0.47f && posMax < 0.5f * h2_)
                 : (h2_ >= 0.7f && h2_ - posMax >= 0.4f && posMax < 0.5f * h2_))
      mark = 1;
    if (rp - posMax > (inferior ? 0.4f : 0.5f) && posMax < 0.5f * rp) mark = 1;
    if (rm - negMax > (inferior ? 0.7f : 0.8f) && negMax < 0.5f * rm) mark = 1;
    if (inferior) {
      // A deeper negative part gives 4, but a moderate increase is not enough when the positive
      // part has dropped by 0.29 or more as well.
      if (pm - rm > 0.6f && rm < 0.5f * pm && !(pm - rm <= 0.8f && rp - pp >= 0.29f)) mark = 4;
    } else {
      if (pm - rm > 0.5f && rm < 0.5f * pm && !(pm - rm <= 0.8f && negMax - rm <= 0.8f && rp - pp >= 0.29f)) mark = 4;
    }
    float theta = 1.4f;
    if (rp <= 0.3f || rm <= 0.3f) theta = inferior ? 0.9f : (pp > 0.3f && pm > 0.3f ? 1.4f : 0.7f);
    const bool small = inferior ? (rp <= 0.4f && rm <= 0.4f && p <= 0.4f) : (rp < 0.4f && rm < 0.4f && p < 0.4f);
    if (!small) {
      // Adds the loss of the positive part to the growth of the negative one, so two moderate
      // changes can count together. From 1.0 and 0.1 to 0.2 and 0.8 gives 0.8 + 0.7 = 1.5, above
      // the limit of 1.4 for a non-inferior lead with a small reference part once both current
      // parts exceed 0.3, or above 0.7 otherwise.
      const float d = (rp - pp) + (pm - rm);
      const bool shift = (d > theta && (rp + pm) / 2 > rm + pp) || (d < -theta && rp + pm < (rm + pp) / 2);
      if (shift && !wide && negMax - pm < 0.29f && posMax - pp < 0.29f) mark = 1;
    }
    if (wes_har[L] > 0.29f && pp - rp > 0.29f && rp < 0.5f * pp && !wide) mark = 3;
    if (mark >= 1 && mark <= 4) {
      // The form code of the wave itself overrides the kind of change derived from the amplitudes.
      const int form = WaveCodes[L][c][1];
      if (form == 1) mark = 2;
      else if (form == 3) mark = 4;
    }
    if (Kind(c) == 0) {
      if (pd > 1.5f * PDurationRef && pd > 0.14f && !(mark != 0 && mark != 5 && p <= tpr.Tc[L][TcP])) mark = -1;
      if (mark == 2 && c > 1 && GroupPFlag2[g_][c] != 0) mark = -1;
      if (pp - rp > 3.5f || pm - rm > 3.5f) mark = -1;
    }
    // With a tall T wave close before the P wave the amplitudes are unreliable, so weaker marks
    // are dropped; 4 and 5 stay.
    if (mark < 4 && ((tAmp_[L] > 1.0f && shortRR_) || (tAmp_[L] > 0.7f && nearT))) mark = 0;
  }

  void StableLeads() {
    const float units = RecordUnits, mean = GlobalMeanRR;
    for (int j = 1; j <= LeadsPerGroup; ++j) {
      const int L = GroupLead(g_, j);
      if (!(tpr.Tc[L][TcPPlus] > 0.4f && SimilarCycleCount[L] >= 0.5f * CharCycleCount[g_])) continue;
      long changed = 0, low = 0;
      for (int c = 2; c <= n_; ++c) {
        if (Kind(c) != 0 || LeadCycleReject[L][c] != 0) continue;
        const float r = Rr(c);
        // Short intervals are skipped unless they are long enough in absolute terms. With a mean
        // of 250 samples, 190 is below 200 but above both 150 and 180, so it still counts.
        if (r <= 0.8f * mean && !(r > 0.6f * mean && r > 180)) continue;
        if (!ChestRule(g_, L, c)) continue;
        if (Kind(c - 1) != 0 && r <= 0.8f * mean) continue;
        const long mark = LeadMigClass[L][c];
        const float pp = P(L, c, TcPPlus), pq = P(L, c, TcPQ);
        if ((mark >= 1 && mark <= 4) || pp < 0.3f || (pp <= 0.4f && pq == 0) ||
            (pq > 0 && std::fabs(pq - tpr.Tc[L][TcPQ]) > 0.04f))
          ++changed;
        if (pp < 0.6f) ++low;
      }
      // Up to two changed cycles per record unit are tolerated, but more than one per unit needs
      // at least 11 cycles, and any change at all needs a full count of similar cycles.
      const bool stable = changed <= 2 * units &&
                          !((changed > units && n_ < 11) || (changed > 0 && SimilarCycleCount[L] < CharCycleCount[g_]));
      if (!stable) continue;
      StablePLeads += 1;
      if (low < 2 * units && tpr.Tc[L][TcP] >= 1.2f) MigVeto += 1;
    }
  }

  // Until the end of the method MigClass[g][c] serves as a counter of clearly changed leads; the
  // final assignment replaces it with the class. Running this twice without clearing would add to
  // old sums.
  void ClassifyCycle(int c) {
    if (Kind(c) == 3) return;
    for (int j = 1; j <= LeadsPerGroup; ++j) {
      const int L = GroupLead(g_, j);
      auto& mark = LeadMigClass[L][c];
      if (!ChestRule(g_, L, c) || LeadCycleReject[L][c] != 0 || mark == 5) continue;
      const float pp = P(L, c, TcPPlus), pm = P(L, c, TcPMinus), z = BaselineSwing[L] / 5.0f;
      const auto& tc = tpr.Tc[L];
      if (mark == 0 || mark == -1) {
        const float cyclePQ = Dpq[g_][c], pq = P(L, c, TcPQ);
        // Below 0.4 means that the lead's PQ lies within 0.04 s of the cycle's, so both describe
        // the same P wave.
        const float tenfold = 10 * std::fabs(pq - cyclePQ);
        if (!(P(L, c, TcP) > 0.4f && pq > 0 && cyclePQ > 0 && tenfold < 0.4f)) continue;
        MigBaseAmp[g_][c] += std::min(pp, tc[TcPPlus]) + std::min(pm, tc[TcPMinus]);
        const float delta = std::fabs(pp - tc[TcPPlus]) + std::fabs(pm - tc[TcPMinus]) - z;
        if (delta > 0) MigWeight[g_][c] += delta;
      } else if (mark >= 1 && mark <= 4) {
        const float d1 = std::fabs(pp - Ap1_har[L]) + std::fabs(pm - Ap2_har[L]) - z;
        const float d2 = std::fabs(pp - tc[TcPPlus]) + std::fabs(pm - tc[TcPMinus]) - z;
        // The larger distance, from the reference P or from the lead's row, is used. If the
        // baseline allowance z consumes it, the mark becomes -1 and adds nothing.
        const float delta = std::max(d1, d2);
        if (delta <= 0) {
          mark = -1;
        } else {
          MigWeight[g_][c] += delta;
          if (delta > 0.5f) MigClass[g_][c] += 1;
        }
      }
    }
    const long n = MigClass[g_][c];
    const float w = MigWeight[g_][c], a = MigBaseAmp[g_][c], e = PAmplitudeSum;
    const float rl1 = RowLimits[1], rl2 = RowLimits[2], rl4 = RowLimits[4], rl5 = RowLimits[5];
    int cls = 0;
    // The first matching case wins, from the strongest evidence down. With n = 1, w = 2.5, a = 1,
    // e = 6 and rl4 = 2, class 3 fails at 2.5 > 5 and the next line gives 2. Class -1 marks a
    // deviation too weak for class 1.
    if (n > 0 && w > e / 1.2f && w > 5 * a && w > a + 1 + rl1 + rl2 && n > rl4) cls = 3;
    else if (n > 0 && w > rl4 && w > 2 && w > e / 5 && w > 0.7f * a) cls = 2;
    else if (n > 0 && w > 0.87f * rl4 && w > 2 && w > e / 3 && w > 3 * a) cls = 2;
    else if (n > 1 && (w > e / 2.5f || w > rl4) && w > 2 && w > a + 0.1f * rl5) cls = 2;
    else if (n > 0 && w > a + 0.7f && w > 2.5f * a && w > 0.4f + 0.4f * rl5) cls = 1;
    else if (n > 0 && (w > a + 0.4f || w > 1.2f * a) && w > 0.42f * rl5) cls = 1;
    else if (n > rl2 &&
             ((w > a - 0.4f && w > 0.6f + 0.4f * rl5) || (w > a - 0.5f - 0.2f * rl1 && w > 0.8f + 0.5f * rl5)))
      cls = 1;
    else if (n > 0 && w > e / 6 && (w > a + 0.2f || w > rl2 + 0.5f)) cls = -1;
    MigClass[g_][c] = cls;
  }

  void LargestClass() {
    for (int c = 2; c <= n_; ++c) {
      // A beat soon after an ectopic one may have an altered P wave, so it does not raise the
      // record's maximum.
      if (Kind(c) != 0 || (Kind(c - 1) != 0 && Rr(c) <= 0.8f * GlobalMeanRR)) continue;
      if (MigClass[g_][c] > MigMaxClass) MigMaxClass = static_cast<int>(MigClass[g_][c]);
    }
    const float e = PAmplitudeSum, rl1 = RowLimits[1], rl2 = RowLimits[2];
    for (int c = 1; c <= n_; ++c) {
      // Beats of kinds above 3 are reduced to 1 or 0, depending on whether their deviation clearly
      // exceeds the unchanged share.
      if (Kind(c) <= 3) continue;
      const float w = MigWeight[g_][c], a = MigBaseAmp[g_][c];
      const bool keep =
          w > e / 3 && MigClass[g_][c] > 1 && (w > a + 0.5f || (w > 0.6f * rl2 + 0.6f + a && a < rl1 + 0.5f));
      MigClass[g_][c] = keep ? 1 : 0;
    }
  }

  bool Weighty(int c) const { return (Kind(c) == 0 || Kind(c) == 1) && wes[g_][c] > 3 * RowFactors[2]; }

  // Looks first for three weighty beats in a row with a growing PQ. For 0.16, 0.22 and 0.25 the
  // steps are 0.06 and 0.03, the total 0.09 lies between 0.07 and 0.4, and the middle PQ is above
  // 0.2, so MigState becomes 2.
  void PQChangeState() {
    for (int c = 1; c <= n_ - 2; ++c) {
      if (!(Weighty(c) && Weighty(c + 1) && Weighty(c + 2) && Dpq[g_][c + 1] > 0.2f)) continue;
      const float d1 = Dpq[g_][c + 1] - Dpq[g_][c], d2 = Dpq[g_][c + 2] - Dpq[g_][c + 1],
                  d = Dpq[g_][c + 2] - Dpq[g_][c];
      const bool lengthens =
          ((d1 > 0.04f && d2 > 0.003f) || (d1 > 0.003f && d1 <= 0.04f && d2 > 0.04f)) && d > 0.07f && d < 0.4f;
      // The first such triple fixes the PQ range; later triples and groups leave it alone.
      if (!lengthens || MigState == 2) continue;
      MigState = 2;
      tpr.Tc[0][TcPQmin] = PQmin1;
      tpr.Tc[0][TcPQmax] = PQmax1;
      if (PQmin1 <= Dpq[g_][c] && Dpq[g_][c] <= PQmax1) tpr.Tc[0][TcPQ] = Dpq[g_][c];
    }
    // A state found in an earlier group stands, so the spread below is judged while no group has
    // set one.
    if (MigState != 0) return;
    long steady = 0, moderate = 0, large = 0;
    auto count = [&](float delta) {
      if (delta < 0.022f) ++steady;
      else if (delta > 0.04f && delta <= 0.1f) ++moderate;
      else if (delta > 0.1f) ++large;
    };
    // Without a record PQ the beats are compared with their predecessors, otherwise with dpq0.
    // Differences from 0.022 to 0.04 fall into no class.
    if (dpq0 <= 0) {
      for (int c = 2; c <= n_; ++c)
        if (Weighty(c) && Weighty(c - 1)) count(std::fabs(Dpq[g_][c] - Dpq[g_][c - 1]));
    } else {
      for (int c = 1; c <= n_; ++c)
        if (Weighty(c)) count(std::fabs(Dpq[g_][c] - dpq0));
    }
    if (large > RecordUnits && large >= steady) MigState = 3;
    else if (moderate + large >= 3 * RecordUnits) MigState = 1;
  }

  int g_, n_;
  const PerLead<float>& tAmp_;
  bool shortRR_;
  float h2_ = 0;
};

} // namespace

void ClassifyMigrationCycles() {
  MigMaxClass = 0;
  StablePLeads = 0;
  MigVeto = 0;
  MigState = 0;
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= MaxCycles; ++c) {
      MigClass[g][c] = 0;
      MigWeight[g][c] = 0;
      MigBaseAmp[g][c] = 0;
    }
  for (int L = 1; L <= MaxLeads; ++L)
    for (int c = 1; c <= MaxCycles; ++c) LeadMigClass[L][c] = 0;
  // True when less than 40 samples remain between the end of T and the next P on average: an
  // interval of 170 against 250 * (0.16 + 0.40) = 140 leaves 30.
  const bool shortRR = QTWork > 0 && MeanNormalRR > 0 && dpq0 > 0 && MeanNormalRR - round(250 * (dpq0 + QTWork)) < 40;
  PerLead<float> tAmp{};
  for (int k = 1; k <= LeadCount; ++k) {
    const int L = LeadOrder[k];
    tAmp[L] = tpr.Tc[L][TcTPlus] + tpr.Tc[L][TcTMinus];
    // Leads without a characteristic P wave take their own row as reference, so the comparisons in
    // Mark have a value to work with.
    if (HarFlag[L] == 0) {
      Ap1_har[L] = tpr.Tc[L][TcPPlus];
      Ap2_har[L] = tpr.Tc[L][TcPMinus];
    }
  }
  for (int g = 1; g <= GroupCount; ++g) GroupMarks(g, tAmp, shortRR).Run();
}

} // namespace q12e
