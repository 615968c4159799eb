/*
 * Fills cycle 0 of WaveParams group by group from the values of cycles 1 upwards, which stay
 * untouched. Building a GroupReference first counts the cycles with a normal successor, because
 * Run turns that count into the two flags that decide whether T parameters drop cycles before an
 * early beat. Run then handles the group's leads and parameters one at a time.
 */
#include "engine/waves/LeadReferenceParams.h"

#include <array>
#include <cmath>

#include "engine/state/LayoutState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage3State.h"
#include "engine/waves/DelineationSupport.h"

namespace q12e {

namespace {

bool IsPParameter(int p) { return p == 1 || p == 2 || p == 3 || p == 17 || p == 24 || p == 25; }
bool IsTParameter(int p) { return p == 12 || p == 13 || p == 14; }
bool Deviating(int code) { return code == 1 || code == 5; }

class GroupReference {
public:
  explicit GroupReference(int g) : g_(g) { CountNormalSuccessors(); }

  void Run() {
    const float f = RecordUnits;
    for (int k = 1; k <= LeadsPerGroup; ++k) {
      const int l = GroupLead(g_, k);
      for (int p = 1; p <= 30; ++p) {
        // Medoid writes 11 and 14 together with 13, so they are skipped here. The two flags have
        // different limits: with RecordUnits 2, candidates lose cycles before early beats from 3
        // successors on, the comparison set already from 1.
        if (CalibrationMode != 0 && p != 6) PlainMean(l, p);
        else if (p != 11 && p != 14) Medoid(l, p, successors_ > f, successors_ * f > 1);
      }
    }
  }

private:
  bool Base(int c) const {
    return CycleMark[g_][c] == 0 && CycleRefPoint[g_][c] > 0 && CycleShapeCode[g_][c] == 0 && GroupSpan13[g_][c] > 0;
  }

  // K: the base cycles (delineated in the dominant lead) followed by a
  // normal beat or a long interval. Without a dominant lead (a calibration
  // recording may go on without one) no cycle counts.
  void CountNormalSuccessors() {
    successors_ = 0;
    const int dominant = DominantLead[g_];
    if (dominant == 0) return;
    for (int c = 1; c <= Cikl[g_] - 1; ++c) {
      if (!Base(c) || LeadCycleReject[dominant][c] != 0) continue;
      const int next = RhythmCode[g_][c + 1];
      // A long RR outweighs whatever follows: RR 210 counts even before code 7, while an unmarked
      // next beat of code 1 counts at RR 160 but not at 140.
      if (RR[g_][c] > 200 || (CycleMark[g_][c + 1] == 0 && next != 7 && (!Deviating(next) || RR[g_][c] > 149)))
        ++successors_;
    }
  }

  // Whether cycle c of lead l takes part in the reference of parameter p;
  // `tExclusion`: the T parameters leave out cycles followed by an early beat.
  bool Candidate(int l, int c, int p, bool tExclusion) const {
    if (!Base(c)) return false;
    const int reject = LeadCycleReject[l][c];
    if (reject != 0 && !(reject == 2 && CycleKindCode != 0)) return false;
    if (IsPParameter(p)) {
      const int code = RhythmCode[g_][c];
      if (Deviating(code) || code == 7) return false;
    }
    // The last cycle has no successor to judge and stays in. Marks are treated more loosely than
    // in the successor count: only a next beat marked 4 excludes the cycle, not every nonzero
    // mark.
    if (IsTParameter(p) && tExclusion && c != Cikl[g_] && RR[g_][c] < 200) {
      const int next = RhythmCode[g_][c + 1];
      if (CycleMark[g_][c + 1] == 4 || next == 7 || (Deviating(next) && RR[g_][c] < 150)) return false;
    }
    if ((p == 24 || p == 25) && WaveParams[l][c][p] == 0) return false;
    return true;
  }

  void PlainMean(int l, int p) {
    // Cleared first, so a parameter without a usable cycle ends as 0 here, whereas Medoid leaves
    // the old value.
    WaveParams[l][0][p] = 0;
    float sum = 0;
    int count = 0;
    for (int c = 1; c <= Cikl[g_]; ++c) {
      if (!Base(c) || LeadCycleReject[l][c] != 0) continue;
      sum += WaveParams[l][c][p];
      ++count;
    }
    if (count > 0) WaveParams[l][0][p] = sum / static_cast<float>(count);
  }

  void Medoid(int l, int p, bool candidateExclusion, bool comparisonExclusion) {
    auto& W = WaveParams[l];
    // The values of the comparison cycles (for the T wave also its T- and
    // ST), in cycle order.
    int compared = 0;
    for (int c = 1; c <= Cikl[g_]; ++c)
      if (Candidate(l, c, p, comparisonExclusion)) {
        comparison_[compared] = {W[c][p], W[c][TcTMinus], W[c][TcST]};
        ++compared;
      }
    auto deviation = [&](int c) {
      const float v = W[c][p], v14 = W[c][TcTMinus], v12 = W[c][TcST];
      float d = 0;
      if (p != TcTPlus) {
        for (int i = 0; i < compared; ++i) d += std::fabs(v - comparison_[i][0]);
        return d;
      }
      for (int i = 0; i < compared; ++i) {
        const auto& o = comparison_[i];
        d += std::fabs(v - o[0]);
        d += std::fabs(v14 - o[1]);
        d += std::fabs(v12 - o[2]);
      }
      return d;
    };
    int best = 0, second = 0;
    float bestD = 0, secondD = 0;
    for (int c = 1; c <= Cikl[g_]; ++c) {
      if (!Candidate(l, c, p, candidateExclusion)) continue;
      const float d = deviation(c);
      // Values 10, 12 and 13 give sums 5, 3 and 4: 12 is best, 13 displaces 10 as runner-up, and
      // the reference is 12.5. With an empty comparison set the sums are all 0 and the last two
      // candidates win.
      if (best == 0 || d <= bestD + 0.0001) {
        second = best;
        secondD = bestD;
        best = c;
        bestD = d;
      } else if (second == 0 || d <= secondD + 0.0001) {
        second = c;
        secondD = d;
      }
    }
    if (best == 0) return;
    auto reference = [&](int k) {
      W[0][k] = second > 0 ? static_cast<float>((static_cast<double>(W[second][k]) + W[best][k]) / 2) : W[best][k];
    };
    reference(p);
    // Reusing the chosen pair keeps the three T values from the same beats.
    if (p == 13) {
      reference(14);
      reference(11);
    }
  }

  const int g_;
  int successors_ = 0;
  std::array<std::array<float, 3>, MaxCycles> comparison_{};
};

} // namespace

void ComputeLeadReferenceParams() {
  for (int g = 1; g <= GroupCount; ++g) GroupReference(g).Run();
}

} // namespace q12e
