/*
 * Turns the marked P waves of each cycle into PQ and P duration, P weights, a record PQ and mean P
 * values per lead. AnalysePWave runs its steps in a fixed order over shared global arrays. The
 * characteristic cycles come first, since later steps filter on CharCycle; CycleIntervals then
 * sets Dpq, from which ComputePWaveWeights derives wes. ReferencePQ uses these weights and raises
 * those near its result, so CharacteristicPair must follow it. LeadPValues compares each lead's
 * cycles with the means of that pair. A refused group ends the run before any interval is
 * computed.
 */
#include "engine/rhythm/PWaveAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/ConclLogger.h"
#include "core/Glob.h"
#include "engine/qrs/Stage1Support.h"
#include "engine/rhythm/PWaveSupport.h"
#include "engine/state/RecordState.h"
#include "engine/state/Stage4State.h"
#include "engine/waves/PWaveFormClass.h"

namespace q12e {

namespace {

bool Usable(int L, int c) { return LeadCycleReject[L][c] == 0; }
float Param(int L, int c, int k) { return WaveParams[L][c][k]; }

// ---- P marks fixed to the cycle window -------------------------------------

void ClearWindowFixedPMarks() {
  if (IrregularRR != 1) return;
  const double normal = GlobalMeanRR;
  for (int g = 1; g <= GroupCount; ++g)
    for (int j = 1; j <= LeadsPerGroup; ++j) {
      const int L = GroupLead(g, j);
      auto fromWindow = [&](int c, int point) { return WavePoints[L][c][point] - CycleTEnd[g][c - 1]; };
      // The same walk first counts and then clears. Clearing touches WaveParams only, while the
      // distances come from WavePoints and CycleTEnd, so the second walk is not misled by what it
      // has already cleared.
      auto scan = [&](bool clear) {
        int count = 0;
        for (int c = 2; c <= Cikl[g]; ++c) {
          if (CycleMark[g][c] >= 3 || !Usable(L, c)) continue;
          if (CycleMark[g][c - 1] > 2 && CycleRR(g, c) <= 0.8 * normal) continue;
          const long a = fromWindow(c, 1), b = fromWindow(c, 4);
          if (!(a < 30)) continue;
          for (int c2 = c + 1; c2 <= Cikl[g]; ++c2) {
            if (std::abs(CycleRR(g, c) - CycleRR(g, c2)) <= 35 || CycleMark[g][c2] >= 3 || !Usable(L, c2)) continue;
            const long a2 = fromWindow(c2, 1), b2 = fromWindow(c2, 4);
            // Both marks must stay put although the RR differs by more than 35 samples. Marks at
            // 12 and 40 in one cycle and 25 and 50 in the other differ by 13 and 10 and make a
            // pair.
            if (!(a2 < 30) || std::labs(a2 - a) >= 20 || std::labs(b2 - b) >= 20) continue;
            ++count;
            if (clear)
              for (int k : {1, 2, 3, 25}) {
                WaveParams[L][c][k] = 0;
                WaveParams[L][c2][k] = 0;
              }
          }
        }
        return count;
      };
      // The count is of pairs, not cycles: four cycles that all match one another give six pairs,
      // enough to clear when RecordUnits is 1, while three give only three.
      if (scan(false) > 5 * RecordUnits) scan(true);
    }
}

// ---- Reset -----------------------------------------------------------------

void ResetResults() {
  NarrowPDurSum = 0;
  NarrowPDur = 0;
  dpq0 = 0;
  PPMean = 0;
  PPMin = 0;
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= MaxCycles; ++c) {
      Dpq[g][c] = 0;
      wes[g][c] = 0;
      Dp[g][c] = 0;
      PQSupport[g][c] = 0;
      PQCandidateFlag[g][c] = 0;
      PPosition[g][c] = 0;
      PPInterval[g][c] = 0;
    }
  for (int l = 1; l <= MaxLeads; ++l) {
    Ap1[l] = 0;
    Ap2[l] = 0;
    OsPMean[l] = 0;
    SimilarCycleCount[l] = 0;
    LeadPQ[l] = 0;
    Ap1_har[l] = 0;
    Ap2_har[l] = 0;
    HarFlag[l] = 0;
    wes_har[l] = 0;
  }
}

// ---- Characteristic cycles -------------------------------------------------

class CharacteristicCycles {
public:
  explicit CharacteristicCycles(int g) : g_(g) {}

  // False when the ECG is refused.
  bool Run() {
    for (int c = 1; c <= MaxCycles; ++c) CharCycle[g_][c] = 0;
    // A first QRS onset below 60 samples (240 ms) is set to 0, which Count and the later steps
    // read as no onset, so the cycle drops out.
    if (CycleRefPoint[g_][1] < 60) CycleRefPoint[g_][1] = 0;
    // The strict count leaves out short cycles of rhythm codes 5 and 7. If too few remain, the
    // second count starts from zero and replaces the votes and energies too.
    Count(true);
    if (CharCycleCount[g_] < 5 * RecordUnits) Count(false);
    const int count = CharCycleCount[g_];
    if (count == 0 || (count < 2 && PacemakerMode == 0 && CycleKindCode == 0)) {
      ConclLogger::Add(ONEECG, Fraz[2]);
      ErrorFlag = 1;
      return false;
    }
    const double energy = MeanEnergy();
    // The energy limit drops until enough cycles pass. The result of the last share stands even if
    // it is still too small. Select never removes a flag, so Run clears CharCycle only once.
    for (double share : {0.7, 0.5, 0.25}) {
      Select(share * energy);
      if (!(CharCycleCount[g_] < 5 * RecordUnits)) break;
    }
    return true;
  }

private:
  void Count(bool labelRule) {
    CharCycleCount[g_] = 0;
    for (int c = 1; c <= MaxCycles; ++c) {
      votes_[c] = 0;
      energy_[c] = 0;
      good_[c] = false;
    }
    for (int c = 1; c <= Cikl[g_]; ++c) {
      if (CycleMark[g_][c] >= 3 || CycleRefPoint[g_][c] <= 0) continue;
      if (labelRule && (RhythmCode[g_][c] == 5 || RhythmCode[g_][c] == 7) && CycleRR(g_, c) < 201) continue;
      if (CycleFormMatch[g_][c] != 0)
        for (int j = 1; j <= LeadsPerGroup; ++j) {
          const int L = GroupLead(g_, j);
          if (!ChestLeadCounts(g_, L, c) || !Usable(L, c)) continue;
          ++votes_[c];
          energy_[c] += Param(L, c, TcP);
        }
      good_[c] = votes_[c] >= RowLimits[6] || (g_ == 2 && GroupCount == 2 && votes_[c] > 1);
      if (good_[c]) ++CharCycleCount[g_];
    }
  }

  double MeanEnergy() const {
    const int count = CharCycleCount[g_];
    int k = 0;
    if (Cikl[g_] > 8) {
      for (int c = 1; c <= Cikl[g_]; ++c)
        if (good_[c] && CycleMark[g_][c] != 3 && (k == 0 || energy_[c] > energy_[k])) k = c;
      // Among more than 8 cycles a lone peak is kept out of the mean. Another cycle above 80
      // percent of it sets k back to 0, which keeps the peak in and ends the loop. Energies 10, 6
      // and 5 give 11 / 2 = 5.5; 10, 9 and 5 give 24 / 3 = 8.
      for (int c = 1; c <= Cikl[g_] && k != 0; ++c)
        if (c != k && good_[c] && CycleMark[g_][c] != 3 && energy_[c] > 0.8 * energy_[k]) k = 0;
    }
    if (count <= 1) return 0;
    double sum = 0;
    for (int c = 1; c <= Cikl[g_]; ++c)
      if (good_[c] && CycleMark[g_][c] != 3 && c != k) sum += energy_[c];
    return sum / (k == 0 ? count : count - 1);
  }

  void Select(double minimum) {
    CharCycleCount[g_] = 0;
    for (int c = 1; c <= Cikl[g_]; ++c) {
      if (CycleMark[g_][c] == 3) continue;
      if (c == 1 && X6[g_][1] < 51) continue;
      // After a cycle with a mark above 2, both RR limits must hold to skip this one. With a mean
      // RR of 230, an RR of 180 is skipped (below 201 and 184), while 190 passes.
      if (c >= 2 && CycleMark[g_][c - 1] > 2 && CycleRR(g_, c) < 201 && CycleRR(g_, c) <= 0.8 * GlobalMeanRR) continue;
      if (votes_[c] > RowLimits[2] && energy_[c] > minimum) {
        CharCycle[g_][c] = 1;
        ++CharCycleCount[g_];
      }
    }
  }

  const int g_;
  plat::Arr<int, 1, MaxCycles> votes_{};
  plat::Arr<float, 1, MaxCycles> energy_{};
  plat::Arr<bool, 1, MaxCycles> good_{};
};

// ---- P onset, PQ and P duration of every cycle -----------------------------

void CycleIntervals() {
  // MaxPair and MinPair write straight into these globals through references, and MinPair takes 0
  // as not yet set, so the reset must come before the first Add.
  PQmax1 = Pqma2 = PQmin1 = Pqmi2 = 0;
  DpMax1 = Dpma2 = DpMin1 = Dpmi2 = 0;
  MaxPair pqMax{PQmax1, Pqma2}, dpMax{DpMax1, Dpma2};
  MinPair pqMin{PQmin1, Pqmi2}, dpMin{DpMin1, Dpmi2};
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c) {
      const std::int32_t onset = CycleRefPoint[g][c];
      if (onset <= 0) continue;
      // An onset already marked is kept. Otherwise the lead with the best score supplies it: its
      // own credible P times the sum of the other leads' P, each weighted by how close its PQ is.
      // A lead without support scores 0, so a group of one lead gets no onset here.
      if (GroupPoint1[g][c] == 0) {
        double best = 0;
        for (int j = 1; j <= LeadsPerGroup; ++j) {
          const int L = GroupLead(g, j);
          const auto e = Usable(L, c) ? CredibleP(L, c) : std::nullopt;
          if (!e || !(*e > 0)) continue;
          double s = 0;
          for (int j2 = 1; j2 <= LeadsPerGroup; ++j2) {
            const int L2 = GroupLead(g, j2);
            if (L2 == L || !Usable(L2, c)) continue;
            const auto e2 = CredibleP(L2, c);
            const double d = std::fabs(Param(L, c, TcPQ) - Param(L2, c, TcPQ));
            if (e2 && *e2 > 0 && d <= 0.05) s += (1 - 20 * d) * *e2;
          }
          s *= *e;
          if (s > best) {
            best = s;
            GroupPoint1[g][c] = onset - q12e::round(250.0 * Param(L, c, TcPQ));
          }
        }
      }
      const std::int32_t pOnset = GroupPoint1[g][c];
      if (pOnset > 0) {
        Dpq[g][c] = LeadsPerGroup == 1 ? Param(GroupLead(g, 1), c, TcPQ) : static_cast<float>(onset - pOnset) / 250;
        if (GroupPoint5[g][c] > 0) Dp[g][c] = static_cast<float>(GroupPoint5[g][c] - pOnset) / 250;
      }
      if (CycleMark[g][c] < 3 && CharCycle[g][c] == 1 && Dpq[g][c] > 0.06f) {
        pqMax.Add(Dpq[g][c]);
        pqMin.Add(Dpq[g][c]);
        if (GroupPoint5[g][c] > 0) {
          dpMax.Add(Dp[g][c]);
          dpMin.Add(Dp[g][c]);
        }
      }
    }
}

// ---- T-P interval of narrow and wide P waves -------------------------------

void NarrowAndWidePWaves() {
  if (!(Dpma2 - Dpmi2 > 0.03 && Pqma2 > 0.2)) return;
  // Narrow and wide are the outer 35 percent of the ranges between the second extremes. With
  // durations from 0.08 to 0.12 s, narrow is below 0.094 s and wide above 0.106 s; the PQ must lie
  // at the same end of its own range.
  const double rD = 0.35 * (Dpma2 - Dpmi2), rQ = 0.35 * (Pqma2 - Pqmi2);
  int nN = 0, nW = 0;
  double tN = 0, tW = 0;
  NarrowPDurSum = 0;
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 2; c <= Cikl[g]; ++c) {
      if (CycleMark[g][c] == 3 || CycleRefPoint[g][c] <= 0 || GroupPoint1[g][c] <= 0 || GroupPoint5[g][c] <= 0 ||
          !(Dp[g][c] > 0) || GroupPoint18[g][c - 1] <= 0)
        continue;
      const double tp = GroupPoint1[g][c] - GroupPoint18[g][c - 1];
      if (Dp[g][c] < Dpmi2 + rD && Dpq[g][c] < Pqmi2 + rQ) {
        ++nN;
        tN += tp;
        NarrowPDurSum += Dp[g][c];
      }
      if (Dp[g][c] > Dpma2 - rD && Dpq[g][c] > Pqma2 - rQ) {
        ++nW;
        tW += tp;
      }
    }
  if (!(nN > RecordUnits && nW > RecordUnits)) return;
  const double narrow = tN / nN, wide = tW / nW;
  // The means are in samples. Narrow 30 with wide 12 passes, the difference being 18; narrow 30
  // with wide 18 does not, as it would need a difference above 15. ReferencePQ takes a nonzero
  // NarrowPDur as the sign to leave out wide P waves.
  if (narrow < 50 && ((wide < 15 && narrow - wide > 7) || (wide <= 20 && narrow - wide > 15)))
    NarrowPDur = NarrowPDurSum / nN;
}

// ---- Reference PQ ----------------------------------------------------------

void ReferencePQ() {
  auto candidate = [](int g, int c) {
    return wes[g][c] > 0.3f && CharCycle[g][c] == 1 && Dpq[g][c] > 0.05f &&
           (NarrowPDur == 0 || Dp[g][c] < (Dpma2 - Dpmi2) / 2 + Dpmi2);
  };
  int n = 0;
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c) {
      if (!candidate(g, c)) continue;
      double support = 0;
      for (int c2 = 1; c2 <= Cikl[g]; ++c2) {
        if (c2 == c || !candidate(g, c2)) continue;
        const double d = std::fabs(Dpq[g][c] - Dpq[g][c2]);
        // A PQ 0.01 s away lends 0.7 of its cycle's weight, one 0.03 s away nothing. A cycle
        // without a close neighbour keeps support 0 and stays out of the mean.
        if (d < 0.03) support += (1 - 30 * d) * wes[g][c2];
      }
      PQSupport[g][c] = static_cast<float>(support);
      if (PQSupport[g][c] > 0) ++n;
    }
  if (n > 0) {
    wespq = 0;
    dpq0 = 0;
    plat::Arr2<bool, 1, MaxGroups, 1, MaxCycles> picked{};
    // The reference is the support-weighted mean of the best 65 percent: 4 supported cycles give
    // round(2.6) = 3 picks. Support is gathered within a group, but the groups share one ranking.
    const int picks = q12e::round(0.65 * n);
    for (int k = 0; k < picks; ++k) {
      int bg = 0, bc = 0;
      for (int g = 1; g <= GroupCount; ++g)
        for (int c = 1; c <= Cikl[g]; ++c)
          if (candidate(g, c) && !picked[g][c] && PQSupport[g][c] > 0 &&
              (bg == 0 || PQSupport[g][c] > PQSupport[bg][bc])) {
            bg = g;
            bc = c;
          }
      if (bg == 0) break;
      picked[bg][bc] = true;
      wespq += PQSupport[bg][bc];
      dpq0 += PQSupport[bg][bc] * Dpq[bg][bc];
    }
    if (wespq > 0) dpq0 /= wespq;
  }
  if (!(dpq0 > 0)) return;
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c) {
      const double d = std::fabs(Dpq[g][c] - dpq0);
      // A PQ equal to the reference multiplies the weight by 1.4, one 0.01 s away by 1.1. This has
      // to wait until the supports are computed, as they read the same weights.
      if (Dpq[g][c] > 0 && d <= 0.01) wes[g][c] = static_cast<float>(wes[g][c] * (1.4 - 30 * d));
    }
}

// ---- The characteristic pair of each group ---------------------------------

// The smaller amplitude reduced by half the difference, at least a fifth of it.
double Agree(double x, double y) {
  // The two rules meet where the difference is 1.6 times the smaller value. Amplitudes 1.0 and 1.4
  // give 0.8; 0.5 and 1.5 give the fifth, 0.1.
  const double m = std::min(x, y), d = std::fabs(x - y);
  return 0.8 * m <= 0.5 * d ? 0.2 * m : m - 0.5 * d;
}

// A score damped by a PQ discrepancy e (seconds).
double Damp(double v, double e) { return e > 0.02 ? v / (50 * e) : v * (1.4 - 20 * e); }

void CharacteristicPair(int g) {
  auto eligible = [&](int c) {
    return CharCycle[g][c] == 1 && CycleRefPoint[g][c] < 2500 && Dpq[g][c] > 0 && wes[g][c] > 0;
  };
  const int n = LeadsPerGroup, last = GroupLead(g, n);
  int ci10 = 0, ci20 = 0;
  double best = -10000;
  plat::Arr<double, 1, MaxLeads> s{};
  for (int c = 1; c <= Cikl[g]; ++c) {
    if (!eligible(c)) continue;
    for (int c2 = 1; c2 <= Cikl[g]; ++c2) {
      if (c2 == c || !eligible(c2)) continue;
      double total = 0;
      for (int j = 1; j <= n; ++j) {
        const int L = GroupLead(g, j);
        s[L] = 0;
        const float q1 = Param(L, c, TcPQ), q2 = Param(L, c2, TcPQ);
        if (!Usable(L, c) || !Usable(L, c2) || !(q1 > 0) || !(q2 > 0)) continue;
        const double a1 = Agree(Param(L, c, TcPPlus), Param(L, c2, TcPPlus)),
                     a2 = Agree(Param(L, c, TcPMinus), Param(L, c2, TcPMinus));
        s[L] = a1 >= a2 ? a1 : a2;
        double sc = std::max(a1 + a2, 0.0);
        // During the search these globals hold the means of the pair under test, for the
        // comparison with third cycles below. Later pairs overwrite them, which is why the
        // winner's means are computed again at the end.
        Ap1_har[L] = (Param(L, c, TcPPlus) + Param(L, c2, TcPPlus)) / 2;
        Ap2_har[L] = (Param(L, c, TcPMinus) + Param(L, c2, TcPMinus)) / 2;
        PQ_har[L] = (q1 + q2) / 2;
        const double e = std::fabs(q1 - Dpq[g][c]) + std::fabs(q2 - Dpq[g][c2]);
        // An error of 0 multiplies the score by 1.4, 0.02 s leaves it unchanged and 0.04 s halves
        // it. The PQ difference within the pair then damps sc once more, but not s.
        sc = Damp(sc, e);
        s[L] = Damp(s[L], e);
        sc = Damp(sc, std::fabs(q1 - q2));
        total += sc;
      }
      // Other characteristic cycles that resemble the pair add to its score, so a pair typical of
      // the group can beat two cycles that match only each other.
      for (int c3 = 1; c3 <= Cikl[g]; ++c3) {
        if (c3 == c || c3 == c2 || CharCycle[g][c3] != 1 || CycleRefPoint[g][c3] >= 2500 || !Usable(last, c3)) continue;
        for (int j = 1; j <= n; ++j) {
          const int L = GroupLead(g, j);
          const float q3 = Param(L, c3, TcPQ);
          if (!Usable(L, c3) || !(q3 > 0)) continue;
          double sc =
              std::max(Agree(Ap1_har[L], Param(L, c3, TcPPlus)) + Agree(Ap2_har[L], Param(L, c3, TcPMinus)), 0.0);
          const double e = std::fabs(PQ_har[L] - q3) + std::fabs(2.0 * q3 - Dpq[g][c] - Dpq[g][c2]);
          total += Damp(sc, e);
        }
      }
      // The cap at 0.03 s holds the factor at 0.1 or more; without it a larger difference would
      // turn the score negative.
      const double dq = std::min(std::fabs(static_cast<double>(Dpq[g][c]) - Dpq[g][c2]), 0.03);
      const double score = (1 - 30 * dq) * total * wes[g][c] * wes[g][c2];
      if (score > best) {
        best = score;
        ci10 = c;
        ci20 = c2;
        for (int j = 1; j <= n; ++j) wes_har[GroupLead(g, j)] = static_cast<float>(s[GroupLead(g, j)]);
      }
    }
  }
  if (ci10 == 0 || ci20 == 0) return;
  for (int j = 1; j <= n; ++j) {
    const int L = GroupLead(g, j);
    if (!(wes_har[L] > 0.1f)) continue;
    HarFlag[L] = 1.0f;
    Ap1_har[L] = (Param(L, ci10, TcPPlus) + Param(L, ci20, TcPPlus)) / 2;
    Ap2_har[L] = (Param(L, ci10, TcPMinus) + Param(L, ci20, TcPMinus)) / 2;
    PQ_har[L] = (Param(L, ci10, TcPQ) + Param(L, ci20, TcPQ)) / 2;
  }
}

// ---- The P values of each lead ---------------------------------------------

void LeadPValues(int g, int L) {
  for (int c = 1; c <= MaxCycles; ++c) SimilarCycle[L][c] = 0;
  for (int c = 1; c <= Cikl[g]; ++c) {
    if (CharCycle[g][c] != 1 || !Usable(L, c)) continue;
    const float p1 = Param(L, c, TcPPlus), p2 = Param(L, c, TcPMinus), q = Param(L, c, TcPQ);
    const double dA1 = p1 - Ap1_har[L], dA2 = p2 - Ap2_har[L];
    // Each phase must lie within 0.4 of the pair's mean, besides the relative test below. With
    // means 1.0 and 0.2 the summed deviation must stay under 0.48 at a PQ error up to 0.02 s, or
    // under 0.72 up to 0.01 s.
    if (!(std::fabs(q - Dpq[g][c]) <= 0.02 && std::fabs(dA1) < 0.4 && std::fabs(dA2) < 0.4)) continue;
    const double d = std::fabs(dA1) + std::fabs(dA2), sum = Ap1_har[L] + Ap2_har[L], e = std::fabs(PQ_har[L] - q);
    if ((d < 0.4 * sum && e <= 0.02) || (d < 0.6 * sum && e <= 0.01)) {
      SimilarCycle[L][c] = 1;
      ++SimilarCycleCount[L];
    }
  }
  Ap1[L] = 0;
  Ap2[L] = 0;
  LeadPDur[L] = 0;
  OsPMean[L] = 0;
  LeadPQ[L] = 0;
  auto& tc = tpr.Tc[L];
  const float noise = static_cast<float>(BaselineSwing[L]) / 20;
  // With too few matching cycles the amplitudes are averaged over the characteristic cycles
  // instead, and LeadPQ, LeadPDur and OsPMean stay 0. Phases of 4.0 or more are left out, and a
  // mean below 0.151 becomes 0.
  if (SimilarCycleCount[L] <= RecordUnits) {
    tpr.Tp[L][TpP2] = 0;
    double s1 = 0, s2 = 0;
    int n = 0;
    for (int c = 1; c <= Cikl[g]; ++c) {
      const float p1 = Param(L, c, TcPPlus), p2 = Param(L, c, TcPMinus);
      if (CharCycle[g][c] != 1 || !Usable(L, c) || !(p1 < 4.0f) || !(p2 < 4.0f)) continue;
      ++n;
      s1 += p1;
      s2 += p2;
    }
    if (n > 0) {
      Ap1[L] = static_cast<float>(s1 / n);
      Ap2[L] = static_cast<float>(s2 / n);
      if (Ap1[L] < 0.151f) Ap1[L] = 0;
      if (Ap2[L] < 0.151f) Ap2[L] = 0;
      // The maximum keeps a larger amplitude already in the measurement record. Only the negative
      // phase is lowered by the noise share.
      tc[TcPPlus] = std::max(tc[TcPPlus], Ap1[L]);
      tc[TcPMinus] = std::max(tc[TcPMinus], Ap2[L] - noise);
    }
  } else {
    double s1 = 0, s2 = 0, sq = 0, sd = 0, so = 0;
    int n = 0, nq = 0, nd = 0, no = 0, nf = 0;
    for (int c = 1; c <= Cikl[g]; ++c) {
      if (SimilarCycle[L][c] != 1) continue;
      ++n;
      s1 += Param(L, c, TcPPlus);
      s2 += Param(L, c, TcPMinus);
      if (Param(L, c, TcPQ) > 0) sq += Param(L, c, TcPQ), ++nq;
      if (Param(L, c, TcPDur) > 0) sd += Param(L, c, TcPDur), ++nd;
      if (Param(L, c, TcOsP) > 0) so += Param(L, c, TcOsP), ++no;
      if (WaveCodes[L][c][7] == 5) ++nf;
    }
    Ap1[L] = static_cast<float>(s1 / n);
    Ap2[L] = static_cast<float>(s2 / n);
    if (nq > 0) LeadPQ[L] = static_cast<float>(sq / nq);
    if (nd > 0) LeadPDur[L] = static_cast<float>(sd / nd);
    if (no > 0) OsPMean[L] = static_cast<float>(q12e::round(so / no));
    tc[TcPPlus] = std::max(tc[TcPPlus], Ap1[L]);
    tc[TcPMinus] = std::max(tc[TcPMinus], Ap2[L] - noise);
    // PQ and duration replace the record's values, unlike the amplitudes, which can only grow.
    if (nq > 0) tc[TcPQ] = LeadPQ[L];
    if (nd > 0) tc[TcPDur] = LeadPDur[L];
    tc[TcOsP] = std::max(tc[TcOsP], OsPMean[L]);
    tpr.Tp[L][TpP2] = nf > 0.4 * n && BaselineSwing[L] <= 2 && AtrialWaveAmp[L] == 0 ? 5 : 0;
  }
  ClassifyPWave(L);
}

} // namespace

void ComputePWaveWeights() {
  const double limitOfNoise = 20;
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c) {
      // Skipped cycles keep the wes they had. For the others a new call replaces the value,
      // including the raise given by ReferencePQ.
      if (CycleRefPoint[g][c] <= 0 || CycleMark[g][c] == 3) continue;
      double w = 0;
      for (int j = 1; j <= LeadsPerGroup; ++j) {
        const int L = GroupLead(g, j);
        if (L == 4 || !Usable(L, c)) continue;
        const float pq = Param(L, c, TcPQ), p = Param(L, c, TcP);
        const float noise = static_cast<float>(BaselineSwing[L] / limitOfNoise);
        if (!(pq > 0.05f && p > 0.31f && p > noise)) continue;
        float excess = p - noise;
        const int code = WaveCodes[L][c][9];
        if (code == 2) excess -= 0.3f;
        if (code == 3) excess -= 0.7f;
        if (!(excess > 0)) continue;
        const double d = std::fabs(pq - Dpq[g][c]);
        // A P of 1.2 with BaselineSwing 4 and no code deduction leaves 1.0 above the noise; a PQ
        // 0.01 s from Dpq turns that into 0.8.
        if (d <= 0.05) w += (1 - 20 * d) * excess;
      }
      wes[g][c] = static_cast<float>(std::max(w, 0.0));
    }
}

void AnalysePWave() {
  ClearWindowFixedPMarks();
  ResetResults();
  for (int g = 1; g <= GroupCount; ++g)
    if (!CharacteristicCycles(g).Run()) return;
  CycleIntervals();
  ComputePWaveWeights();
  NarrowAndWidePWaves();
  ReferencePQ();
  for (int g = 1; g <= GroupCount; ++g) CharacteristicPair(g);
  for (int g = 1; g <= GroupCount; ++g)
    for (int j = 1; j <= LeadsPerGroup; ++j) LeadPValues(g, GroupLead(g, j));
}

} // namespace q12e
