/*
 * Counts the leads with a steady P wave by sorting the cycles of each candidate lead into regular,
 * bad and undecided. CountRegularPLeads selects the leads and weighs the tallies that JudgeCycle
 * fills. It reads the finished lead rows and cycle tables and changes only Amerc and AmercPSum.
 */
#include "engine/rhythm/RegularPLeads.h"

#include <cmath>

#include "engine/rhythm/EctopicSupport.h"
#include "engine/state/BeatState.h"

namespace q12e {

namespace {

struct Counts {
  long usable = 0, noP = 0, regularP = 0, formSum = 0;
};

// A cycle that fits no branch still counts as usable, which lowers the regular share. Groups of
// several leads and single leads follow separate rules.
void JudgeCycle(int g, int l, int c, Counts& n) {
  const int cls = CycleMark[g][c];
  const float normal = GlobalMeanRR;
  const float rr = static_cast<float>(Rr(g, c));
  // Unmarked cycles pass at any RR; marked ones need more than 0.8 of the mean and more than 120
  // samples.
  if (cls != 0 && (cls == 3 || !(rr > 0.8f * normal) || !(rr > 120))) return;
  if (LeadCycleReject[l][c] != 0) return;
  const int prev = CycleMark[g][c - 1];
  if ((prev == 4 || prev == 5 || prev == 10) && rr < 0.8f * normal) return;
  ++n.usable;
  const auto& w = WaveParams[l][c];
  const auto& tc = tpr.Tc[l];
  const float dev = std::fabs(w[TcPPlus] - tc[TcPPlus]) + std::fabs(w[TcPMinus] - tc[TcPMinus]);
  const float p = w[TcP], pq = w[TcPQ], pqRef = WaveParams[l][0][TcPQ];
  const float refP = tc[TcPPlus] + tc[TcPMinus];
  // Seconds left for PQ after the previous QT and a 0.08 s margin: RR 200 and QT 0.40 leave 0.32.
  const float gap = rr / 250 - WaveParams[l][c - 1][TcQT] - 0.08f;
  const int code = WaveCodes[l][c][9];
  const long change = LeadMigClass[l][c];
  if (LeadsPerGroup > 1) {
    if (code > 0) {
      // The code value itself is added, so a 3 weighs as much as three missing P waves.
      n.formSum += code;
    } else if (p < 0.4f || (p < 0.5f && w[TcPDur] == 0)) {
      ++n.noP;
    } else if (pq > pqRef + 0.1f && pq > 0.28f && pq > gap && w[TcTPlus] + w[TcTMinus] > 4 * p) {
      ++n.noP;
    } else if ((change == -1 || change == 0 || change == 5) && w[TcPPlus] + w[TcPMinus] > 0.4f &&
               (w[TcPDur] > 0.04f || normal > 250) && std::fabs(pq - pqRef) < 0.06f &&
               (pq <= gap || w[TcOsP] > 40 || 4 * p > w[TcTPlus] + w[TcTMinus])) {
      ++n.regularP;
    } else if (dev > 0.5f * refP || dev > 1.1f) {
      if (rr < 250 || std::fabs(pq - pqRef) > 0.06f) ++n.noP;
    }
    return;
  }
  if (code != 0) n.formSum += code;
  if (change == 4 || code > 2 || (code == 2 && w[TcPPlus] < 0.7f)) {
    ++n.noP;
  } else if ((dev > 0.7f * refP && dev >= 0.6f) || dev > 2.0f || std::fabs(pq - pqRef) > 0.08f || pq < 0.06f) {
    ++n.noP;
  } else if (change != 0 && w[TcPPlus] < 0.15f) {
    ++n.noP;
  } else if (p <= 0.03f * TPSwing[l][c] || w[TcPPlus] <= 0.15f) {
    // too small against the baseline: nothing
  } else if (pq > 0.06f && std::fabs(pq - pqRef) < 0.06f) {
    ++n.regularP;
  }
}

} // namespace

void CountRegularPLeads() {
  Amerc = 0;
  AmercPSum = 0;
  const float s = RecordUnits;
  for (int g = 1; g <= GroupCount; ++g) {
    for (int j = 1; j <= LeadsPerGroup; ++j) {
      const int l = GroupLead(g, j);
      const auto& tc = tpr.Tc[l];
      // V2 to V5 with a low P need room: QT 0.40 and PQ 0.16 require a mean RR above 200 samples.
      if (LeadsPerGroup >= 6 && l >= 8 && l <= 11 && tc[TcPPlus] < 1.5f &&
          !(tc[TcPQ] > 0 && GlobalMeanRR > (tpr.Tc[0][TcQT] + tc[TcPQ]) * 250 + 60))
        continue;
      const bool candidate =
          (tc[TcP] >= 0.4f && tc[TcP] > 2.0f * AtrialWaveAmp[l] / 10) || (tc[TcP] > 0.2f && LeadsPerGroup == 1);
      if (!candidate) continue;
      Counts n;
      for (int c = 2; c <= Cikl[g]; ++c) JudgeCycle(g, l, c, n);
      const double bad = static_cast<double>(n.noP + n.formSum), regular = static_cast<double>(n.regularP);
      const bool first = regular > s && regular > 0.4 * n.usable && regular >= 2.5 * n.formSum &&
                         bad < 0.85 * regular && regular > bad + s;
      // Accepts a lead with few bad cycles despite a low regular share: for s = 10, 36 regular and
      // 5 bad pass even among 100 usable.
      const bool second = bad <= s && regular > 3 * s + bad;
      if (first || second) {
        Amerc += 1;
        AmercPSum += tc[TcP];
      }
    }
  }
}

} // namespace q12e
