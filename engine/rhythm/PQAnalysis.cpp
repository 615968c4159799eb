/*
 * Derives the record's reference PQ, dpq0, with its weight wespq, and corrects the Dpq and wes of
 * the cycles against it. An_pq forms a provisional dpq0 from the leads that SelectLeads picks,
 * then runs PQFromSelectedLeads, CycleWeight and LateCandidates on each usable cycle; the order
 * matters, since each works with the Dpq or wes left by the step before. The new weights give the
 * final wespq, and a weak result leads to a second search through ReferenceFromAllCycles. A dpq0
 * of 0 stands for no reference, which the last step tries to fill from the gaps between beats.
 */
#include "engine/rhythm/PQAnalysis.h"

#include <algorithm>
#include <cmath>

#include "core/ConclLogger.h"
#include "core/Glob.h"
#include "engine/qrs/Stage1Support.h"
#include "engine/rhythm/PWaveSupport.h"
#include "engine/state/RecordState.h"
#include "engine/state/Stage4State.h"

namespace q12e {

namespace {

bool Usable(int L, int c) { return LeadCycleReject[L][c] == 0; }
float Param(int L, int c, int k) { return WaveParams[L][c][k]; }

// How well the lead cycle's P amplitudes match the lead's averages.
double FormSimilarity(int L, int c) {
  // What the amplitudes share minus what they differ by. For a single positive wave averaging 1.2,
  // a P of 1.0 gives 1.0 - 0.2 = 0.8, while one of 0.2 gives 0.2 - 1.0 = -0.8.
  const double p1 = Param(L, c, TcPPlus), p2 = Param(L, c, TcPMinus), a1 = Ap1[L], a2 = Ap2[L];
  return std::min(p1, a1) + std::min(p2, a2) - std::fabs(p1 - a1) - std::fabs(p2 - a2);
}

void SelectLeads(plat::Arr<bool, 1, MaxLeads>& selected) {
  const int n = LeadCount;
  // Five leads ask for 3, eight for round(4.4) = 4 and twelve for 6. Fewer are chosen when too few
  // leads have a positive wes_har.
  const int wanted = n < 4 ? n : n <= 6 ? 3 : n == 12 ? 6 : q12e::round(0.55 * n);
  int k = 0;
  while (k < wanted) {
    int best = 0;
    for (int g = 1; g <= GroupCount; ++g)
      for (int j = 1; j <= LeadsPerGroup; ++j) {
        const int L = GroupLead(g, j);
        if (L == 4 || selected[L] || !(wes_har[L] > 0)) continue;
        if (best == 0 || wes_har[L] > wes_har[best]) best = L;
      }
    if (best == 0) break;
    selected[best] = true;
    ++k;
  }
  // Drops the shortest PQ one at a time until about half remain: six leads shrink to three, three
  // to two.
  while (k - 1 >= 0.5 * wanted) {
    int shortest = 0;
    float pq = 100;
    for (int g = 1; g <= GroupCount; ++g)
      for (int j = 1; j <= LeadsPerGroup; ++j) {
        const int L = GroupLead(g, j);
        if (selected[L] && LeadPQ[L] < pq) {
          shortest = L;
          pq = LeadPQ[L];
        }
      }
    if (shortest == 0) break;
    selected[shortest] = false;
    --k;
  }
}

// The cycle's PQ from the selected leads.
void PQFromSelectedLeads(int g, int c, const plat::Arr<bool, 1, MaxLeads>& selected) {
  double sum = 0, sw = 0;
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int L = GroupLead(g, j);
    if (!selected[L]) continue;
    const auto credible = CredibleP(L, c);
    if (!credible) continue;
    double w = std::max(*credible, 0.0f);
    if (SimilarCycleCount[L] > 0) {
      const double s = FormSimilarity(L, c);
      if (s > 0) w += s;
      else if (-s <= 0.2 * w) w = 0.2 * w;
      else w += s;
    }
    const double q = Param(L, c, TcPQ);
    // A PQ near the reference gains up to a fifth: the factor is 1.2 at equality, 1.1 at 0.01 s
    // and 1.0 at 0.02 s, so there is no jump at the edge. The lead's own PQ below gives the same
    // gain, and both can apply.
    if (wespq > 0 && dpq0 - 0.02 < q && q <= dpq0 + 0.02) w *= 1.2 - 10 * std::fabs(q - dpq0);
    const double own = tpr.Tc[L][TcPQ];
    if (own > 0 && own - 0.02 < q && q <= own + 0.02) w *= 1.2 - 10 * std::fabs(q - own);
    // A poor form match can push the weight below zero, and such a lead must not enter the mean.
    if (w > 0) {
      sum += w * q;
      sw += w;
    }
  }
  if (!(sw > 0)) return;
  const double p = sum / sw;
  // The mean is taken only when it lies nearer to dpq0 than the present value, so this step cannot
  // move a cycle away from the reference.
  if (std::fabs(dpq0 - p) < std::fabs(dpq0 - Dpq[g][c])) Dpq[g][c] = static_cast<float>(p);
}

// The cycle's P weight.
void CycleWeight(int g, int c) {
  double weight = 0;
  auto counts = [&](int L) { return ChestLeadCounts(g, L, c) && L != 4 && Usable(L, c); };
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int L = GroupLead(g, j);
    if (!counts(L)) continue;
    const auto credible = CredibleP(L, c);
    if (!credible || !(*credible > 0)) continue;
    double w = *credible;
    if (SimilarCycleCount[L] > 0) {
      const double s = FormSimilarity(L, c);
      if (s > 0) {
        w += s;
      } else {
        // Without a positive form match a strong P counts for at most 1.5, and for 1.0 if it also
        // exceeds the lead's average amplitudes together.
        w = std::min(w, 1.5);
        if (w > 1.0 && w > Ap1[L] + Ap2[L]) w = 1.0;
      }
    }
    const double d = std::fabs(Param(L, c, TcPQ) - Dpq[g][c]);
    // Support fades with the distance from the cycle's PQ: full at 0, 0.6 at 0.02 s and nothing at
    // 0.05 s.
    if (d <= 0.05) weight += (1 - 20 * d) * w;
  }
  const double pq = Dpq[g][c], onset = CycleRefPoint[g][c];
  // For a long PQ, separately found P candidates add a tenth of their size if the PQ they imply
  // lies within 0.05 s.
  if (pq > 0.24)
    for (int j = 1; j <= LeadsPerGroup; ++j) {
      const int L = GroupLead(g, j);
      if (!counts(L)) continue;
      if (CyclePSearchLevel[L][c] > 0 && std::fabs((onset - CyclePSearchPoint[L][c]) / 250 - pq) < 0.05)
        weight += CyclePSearchLevel[L][c] / 10.0;
      if (c > 1 && CycleSecondPSize[L][c - 1] > 0 &&
          std::fabs((onset - CycleSecondPPoint2[L][c - 1]) / 250 - pq) < 0.05)
        weight += CycleSecondPSize[L][c - 1] / 10.0;
    }
  wes[g][c] = static_cast<float>(weight);
}

// A late P candidate replaces a weak PQ.
void Replace(int g, int c, double q, float weight) {
  // A candidate can only lengthen the PQ, and the result stays under one second.
  if (!(q < 1.0 && q > Dpq[g][c])) return;
  const float w0 = wes[g][c], limit = RowFactors[2];
  // The stronger the present weight, the more is asked. With RowFactors[2] at 1, a weight of 0.8
  // yields to more than 1.6 and one of 1.5 to more than 4.5, while from 2 upwards nothing replaces
  // it.
  if ((weight > 3 * w0 && w0 < 2 * limit) || (weight > 2 * w0 && w0 < limit)) {
    wes[g][c] = weight;
    Dpq[g][c] = static_cast<float>(q);
    PQCandidateFlag[g][c] = 2;
  }
}

void LateCandidates(int g, int c) {
  const double onset = CycleRefPoint[g][c];
  // Onset 500 and LateP 440 give (500 - 440 - 10) / 250 = 0.2 s.
  if (LateP[g][c] > 0) Replace(g, c, (onset - LateP[g][c] - 10) / 250, LatePWeight[g][c]);
  // The flag is tested so that a LateP accepted just above is not replaced by the candidate from
  // the gap.
  if (c > 1 && GroupSecondP[g][c - 1] > 0 && PQCandidateFlag[g][c] == 0) {
    const double q =
        GapPOnset[g][c - 1] < 1 ? (onset - GroupSecondP[g][c - 1] - 10) / 250 : (onset - GapPOnset[g][c - 1]) / 250;
    Replace(g, c, q, GapPWeight[g][c - 1]);
  }
}

// Used by both the weighting and the PQ spread in An_pq, so that they draw on the same cycles.
bool WeightedCharacteristic(int g, int c) {
  return CycleMark[g][c] < 3 && CharCycle[g][c] == 1 && Dpq[g][c] > 0.06f && wes[g][c] > 0;
}

// The best-supported PQ over all characteristic cycles.
void ReferenceFromAllCycles(int& close) {
  wespq = 0;
  close = 0;
  int t = 0;
  for (int g = 1; g <= GroupCount; ++g) {
    for (int c = 1; c <= Cikl[g]; ++c) {
      if (CharCycle[g][c] != 1 || !(Dpq[g][c] > 0.05f)) continue;
      double s = 0;
      int n = 0;
      for (int g2 = 1; g2 <= GroupCount; ++g2)
        for (int c2 = 1; c2 <= Cikl[g2]; ++c2) {
          if ((g2 == g && c2 == c) || CharCycle[g2][c2] != 1 || !(Dpq[g2][c2] > 0.05f)) continue;
          const double d = std::fabs(Dpq[g][c] - Dpq[g2][c2]);
          if (d < 0.05) {
            // A neighbour counts fully at equal PQ and about half near the limit of 0.05 s.
            s += (1 - 10 * d) * wes[g2][c2];
            ++n;
          }
        }
      s /= GroupCount;
      // A cycle can win by its number of neighbours alone, and wespq is then overwritten as well,
      // so it need not be the largest sum.
      if (s > wespq || n > close) {
        wespq = static_cast<float>(s);
        dpq0 = Dpq[g][c];
        close = n;
      }
    }
    t += CharCycleCount[g] - 1;
  }
  if (t > 0) wespq /= static_cast<float>(t);
}

} // namespace

void An_pq() {
  plat::Arr<bool, 1, MaxLeads> selected{};
  SelectLeads(selected);
  wespq = 0;
  dpq0 = 0;
  for (int L = 1; L <= MaxLeads; ++L)
    if (selected[L] && LeadPQ[L] > 0) {
      wespq += wes_har[L];
      dpq0 += wes_har[L] * LeadPQ[L];
    }
  if (wespq > 0) dpq0 /= wespq;

  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c) {
      if (CycleRefPoint[g][c] <= 0 || CycleMark[g][c] == 3) continue;
      PQFromSelectedLeads(g, c, selected);
      CycleWeight(g, c);
      LateCandidates(g, c);
    }

  // Until here wespq was a sum of lead weights; from here it measures how well the cycles support
  // dpq0, so it has to start again.
  wespq = 0;
  int close = 0;
  float wmax = 0, wmax2 = 0;
  MaxPair largest{wmax, wmax2};
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c) {
      if (!WeightedCharacteristic(g, c)) continue;
      const double d = std::fabs(Dpq[g][c] - dpq0);
      if (d <= 0.05) {
        wespq += static_cast<float>((1 - 20 * d) * wes[g][c]);
        if (d <= 0.02 && wes[g][c] > 1.4f) ++close;
      }
      largest.Add(wes[g][c]);
    }

  PQmax1 = Pqma2 = PQmin1 = Pqmi2 = 0;
  if (wmax2 > 0.8f) {
    MaxPair pqMax{PQmax1, Pqma2};
    MinPair pqMin{PQmin1, Pqmi2};
    for (int g = 1; g <= GroupCount; ++g)
      for (int c = 1; c <= Cikl[g]; ++c)
        if (WeightedCharacteristic(g, c) && wes[g][c] > 0.5f * wmax2) {
          pqMax.Add(Dpq[g][c]);
          pqMin.Add(Dpq[g][c]);
        }
    if (Pqma2 - Pqmi2 > 0.04) {
      tpr.Tc[0][TcPQmin] = Pqmi2;
      tpr.Tc[0][TcPQmax] = Pqma2;
    }
  }

  const double units = RecordUnits;
  // A weight below 1.5 is weak in any case. From 1.5 up to 3 it is weak only with too few close
  // cycles or a dpq0 under 0.08 s.
  if ((wespq < 3.0f && (close < 2 * units || dpq0 < 0.08f)) || wespq < 1.5f) {
    ReferenceFromAllCycles(close);
    // The limits are tested again because the search has replaced wespq, close and possibly dpq0.
    if (LeadCount == 12 && ((wespq < 3.0f && (close < 2 * units || dpq0 < 0.08f) && HeartRate > 45) ||
                            (wespq < 1.5f && HeartRate > 130) || wespq < 0.5f))
      dpq0 = 0;
    if (LeadCount < 5) {
      const int first = LeadOrder[1];
      int bad = 0, normal = 0;
      for (int c = 1; c <= Cikl[1]; ++c) {
        if (CycleMark[1][c] == 3 || QrsDriftMark[first][c] != 0) ++bad;
        else if (CycleMark[1][c] == 0) ++normal;
      }
      const double perGroup = LeadsPerGroup;
      // With few leads the limits scale with the group: three leads drop dpq0 below a weight of
      // 0.3, or below 0.9 if the close cycles are also too few or dpq0 is under 0.08 s.
      if ((wespq < 0.3 * perGroup && ((close < 2 * units && close < normal / 4.0 && close < 4) || dpq0 < 0.08f)) ||
          wespq < 0.1 * perGroup) {
        dpq0 = 0;
        if (bad > 0.5 * Cikl[1]) {
          ConclLogger::Add(ONEECG, Fraz[2]);
          ErrorFlag = 1;
          return;
        }
      }
    }
  }

  const double rr = GlobalMeanRR;
  // With a mean RR of 100, a dpq0 of 0.22 s passes through the second test although 55 exceeds 50;
  // 0.3 s fails, as it leaves only 0.1 s of the cycle. A dpq0 of 0 passes and goes on to the gap
  // search.
  const bool plausible = 250 * dpq0 <= rr / 2 || ((dpq0 <= 0.24f || rr / 250 - dpq0 >= 0.25) && dpq0 <= 0.5f);
  if (!plausible) {
    // A value dropped here stays 0, because the return skips the search in the gaps.
    dpq0 = 0;
    return;
  }
  if (dpq0 != 0) return;
  int n = 0, m = 0;
  double weight = 0, a = 0, b = 0;
  for (int c = 2; c <= Cikl[1]; ++c) {
    // Only intervals within 50 samples of the mean, with X6 known at both ends, count towards n.
    if (!(rr - 50 < CycleRR(1, c) && CycleRR(1, c) < rr + 50) || X6[1][c] <= 0 || X6[1][c - 1] <= 0) continue;
    ++n;
    if (GapPOnset[1][c - 1] <= 0) continue;
    ++m;
    weight += GapPWeight[1][c - 1];
    a += GapPOnset[1][c - 1] - X6[1][c - 1];
    b += X6[1][c] - GapPOnset[1][c - 1];
  }
  if (m == 0) return;
  weight /= m;
  a /= m;
  b /= m;
  // The P must recur in enough cycles and begin on average more than 50 samples (0.2 s) after the
  // preceding X6. An average b of 45 samples then gives a dpq0 of 0.18 s.
  if (m > 0.4 * Cikl[1] && m > 0.6 * n && weight > 0.5 && a > 50) {
    dpq0 = static_cast<float>(b / 250);
    wespq = static_cast<float>(weight);
  }
}

} // namespace q12e
