/*
 * Settles for each group cycle in use whether its leads show a second P wave and where it lies.
 * The candidates of the single leads are first reconciled by agreement within the group, then
 * counted per lead over all cycles, and at last weighed together in Decide, which stores the
 * position in GroupSecondP, clears it, or shortens the T wave. The steps hand results on through
 * the class's fields and the global wave tables, so their order is fixed.
 */
#include "engine/waves/PWaveGrouping.h"

#include <cmath>
#include <cstdlib>

#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage2State.h"
#include "engine/state/Stage3State.h"
#include "engine/waves/DelineationSupport.h"
#include "engine/waves/PWaveFlags.h"

namespace q12e {

namespace {

// A second P wave of lead l in cycle c.
bool Present(int l, int c) { return CycleSecondPPoint1[l][c] > 0 && CycleSecondPSize[l][c] > 3; }

bool GroupCycleInUse(int g, int c) { return CycleMark[g][c] == 0 && CycleRefPoint[g][c] > 0; }

class SecondPGrouping {
public:
  void Run() {
    for (int g = 1; g <= GroupCount; ++g) ReferencePSizes(g);
    for (int g = 1; g <= GroupCount; ++g)
      for (int c = 1; c <= Cikl[g]; ++c)
        if (GroupCycleInUse(g, c)) Agreement(g, c);
    // Needs GroupSecondP from Agreement for all groups; its counts per lead must be complete
    // before ReferenceTDistance and Decide read them.
    CountAndCorrect();
    ReferenceTDistance();
    for (int g = 1; g <= GroupCount; ++g)
      for (int c = 1; c <= Cikl[g]; ++c)
        if (GroupCycleInUse(g, c)) Decide(g, c);
    // Comes after Decide because CutTWave may pull in point 20, which the flags read as the end of
    // the previous cycle's waves.
    SetPWaveFlags();
  }

private:
  // The reference sizes of a lead's P wave: the medoid of parameters 1 and
  // 2 ("P+", "P-") over its usable cycles with a value above 0.3.
  void ReferencePSizes(int g) {
    for (int k = 1; k <= LeadsPerGroup; ++k) {
      const int l = GroupLead(g, k);
      for (const int j : {1, 2}) {
        auto counts = [&](int c) {
          return GroupCycleInUse(g, c) && LeadCycleReject[l][c] == 0 && WaveParams[l][c][j] > 0.3;
        };
        int best = 0;
        double bestSum = 0;
        for (int c = 1; c <= Cikl[g]; ++c) {
          if (!counts(c)) continue;
          double sum = 0;
          for (int c2 = 1; c2 <= Cikl[g]; ++c2)
            if (counts(c2)) sum += std::fabs(WaveParams[l][c][j] - WaveParams[l][c2][j]);
          if (best == 0 || sum < bestSum) {
            best = c;
            bestSum = sum;
          }
        }
        I16& ref = j == 1 ? refP1_[l] : refP2_[l];
        // Kept in tenths, so 1.2 becomes 12, the scale on which Decide compares it with
        // CycleSecondPSize; 0 when no cycle counts.
        ref = best > 0 ? q12e::round(10.0 * WaveParams[l][best][j]) : 0;
      }
    }
  }

  // The second P of the group cycle: that of the lead the others agree with.
  void Agreement(int g, int c) {
    int bestVotes = 0;
    float bestWeight = 0;
    std::int32_t chosen = 0;
    for (int k = 1; k <= LeadsPerGroup; ++k) {
      const int l = GroupLead(g, k);
      if (!Present(l, c)) continue;
      int votes = 0;
      float weight = 0;
      for (int i = 1; i <= LeadsPerGroup; ++i) {
        const int j = GroupLead(g, i);
        if (j == l || !Present(j, c)) continue;
        const long d = std::labs(static_cast<long>(CycleSecondPPoint1[l][c]) - CycleSecondPPoint1[j][c]);
        if (d >= 35) continue;
        ++votes;
        // The weight falls linearly with distance: a lead of size 10 lying 7 samples away adds 28
        // x 10 / 35 = 8.
        weight += static_cast<float>(35 - d) * static_cast<float>(CycleSecondPSize[j][c]) / 35.0f;
      }
      // Votes and weight are traded off. Against a best of 3 votes and weight 10, a lead with 4
      // votes needs a weight above 7.5, one with 3 votes above 10, and one with 2 votes above
      // 12.5.
      if ((votes > bestVotes && weight > 0.75 * bestWeight) || (votes >= bestVotes && weight > bestWeight) ||
          (votes >= bestVotes - 1 && weight > 1.25 * bestWeight)) {
        bestVotes = votes;
        bestWeight = weight;
        chosen = CycleSecondPPoint1[l][c];
      }
    }
    // Stays 0 when no two leads lie within 35 samples, since a lone lead gathers neither votes nor
    // weight; the later distance tests then accept any position.
    GroupSecondP[g][c] = chosen;
  }

  // Per lead: its cycles with a consistent second P wave; a second P wave
  // that the intervals to the P waves around it show to be the T apex moves
  // there.
  void CountAndCorrect() {
    leadsWithSecondP_ = 0;
    for (int l = 1; l <= MaxLeads; ++l) secondPCycles_[l] = 0;
    const double f = RecordUnits;
    for (int g = 1; g <= GroupCount; ++g)
      for (int k = 1; k <= LeadsPerGroup; ++k) {
        const int l = LeadRank[g][k];
        int n = 0;
        for (int c = 1; c <= Cikl[g]; ++c) {
          if (LeadCycleReject[l][c] != 0 || !Present(l, c)) continue;
          const std::int32_t p1 = CycleSecondPPoint1[l][c], group = GroupSecondP[g][c];
          if (group != 0 && std::labs(static_cast<long>(p1) - group) > 34) continue;
          ++n;
          // Intervals to the neighbouring P waves, taken from the regular P where it exceeds 0.3
          // and otherwise from the adjacent cycle's second P; 0 means no neighbour and rules the
          // correction out. Cycles run upwards, so the previous second P may already have been
          // moved.
          I16 before = 0, after = 0;
          if (WaveParams[l][c][TcP] > 0.3) before = p1 - WavePoints[l][c][4];
          else if (c > 2 && Present(l, c - 1)) before = p1 - CycleSecondPPoint1[l][c - 1];
          if (c < Cikl[g] && WaveParams[l][c + 1][TcP] > 0.3) after = WavePoints[l][c + 1][4] - p1;
          else if (c < Cikl[g] && Present(l, c + 1)) after = CycleSecondPPoint1[l][c + 1] - p1;
          const std::int32_t w16 = WavePoints[l][c][16];
          if (before > 0 && after > 0 && before < after - 25 && p1 < w16 &&
              std::abs(SparseSignal[l][w16] - SparseSignal[l][p1]) < 15) {
            const long s = w16 - p1;
            // Moves the point only if the two intervals then differ by less than 25. With before
            // 60 and after 100, a shift of 10 gives 70 and 90 and is made; a shift of 5 gives 65
            // and 95 and is not.
            if ((after - s) - 25 < s + before) CycleSecondPPoint1[l][c] = w16;
          }
        }
        if (n > f) {
          ++leadsWithSecondP_;
          secondPCycles_[l] = static_cast<std::uint8_t>(n & 0xFF);
        }
      }
  }

  // The mean distance from the reference point to the group's T end over
  // the cycles without a second P wave; 0 when there are at most 2 x F.
  void ReferenceTDistance() {
    const double f = RecordUnits;
    long count = 0;
    long long sum = 0;
    for (int g = 1; g <= GroupCount; ++g)
      for (int c = 1; c <= Cikl[g]; ++c) {
        if (!GroupCycleInUse(g, c) || GroupPoint18[g][c] <= 0) continue;
        int withP = 0;
        bool consistent = false;
        for (int k = 1; k <= LeadsPerGroup; ++k) {
          const int l = GroupLead(g, k);
          if (CycleSecondPPoint1[l][c] <= 0) continue;
          ++withP;
          if (secondPCycles_[l] > f) consistent = true;
        }
        // One consistent lead is enough to leave the cycle out, so that a second P does not
        // distort the mean T end.
        if (withP > RowLimits[2] || consistent) continue;
        ++count;
        sum += GroupPoint18[g][c] - CycleRefPoint[g][c];
      }
    refTDistance_ = count > 2 * f ? q12e::round(static_cast<double>(sum) / static_cast<double>(count)) : 0;
  }

  void Decide(int g, int c) {
    const double f = RecordUnits;
    const std::int32_t ref = CycleRefPoint[g][c];
    const std::int32_t limit = WorkCountMargin;
    int count = 0, sized = 0, clear = 0;
    long long sum = 0;
    int largest = 0;
    std::int32_t largestPos = 0, earliest = limit;
    for (int k = 1; k <= LeadsPerGroup; ++k) {
      const int l = GroupLead(g, k);
      const std::int32_t p1 = CycleSecondPPoint1[l][c];
      const int size = CycleSecondPSize[l][c];
      // In groups of six or more, a lead outside 1 to 7 and 12 with a T phase of 15 or more takes
      // part only if its point lies less than 16 samples before the T end, or after it.
      const bool takesPart = l <= 7 || l == 12 || LeadsPerGroup < 6 ||
                             (WaveParams[l][c][TcTPlus] < 15 && WaveParams[l][c][TcTMinus] < 15) ||
                             CycleTEnd[g][c] - p1 < 16;
      if (!takesPart) continue;
      const std::int32_t group = GroupSecondP[g][c];
      if (size > 3 && (group == 0 || std::labs(static_cast<long>(p1) - group) < 35)) {
        ++count;
        sum += p1;
        if (size > largest) {
          largest = size;
          largestPos = p1;
        }
        const std::int32_t p2 = CycleSecondPPoint2[l][c];
        // Without a qualifying start, earliest keeps the value of limit, which makes both tests
        // for late fail.
        if (p2 > GroupPoint13[g][c] && p1 - ref > 75 && p2 < earliest) earliest = p2;
        const int r1 = refP1_[l], r2 = refP2_[l];
        // The size must resemble the lead's usual, mainly positive P: with r1 = 10 and r2 = 4,
        // sizes 5 to 14 pass.
        if (secondPCycles_[l] > f && 2 * r2 <= r1 && 0.4 * r1 < size && size < 1.5 * r1) ++sized;
      } else if (refP1_[l] + refP2_[l] > 10) {
        // A vote against: the lead normally has a visible P but shows no agreeing second one here.
        ++clear;
      }
    }
    const int limit2 = RowLimits[2];
    const bool secondP = count >= RowLimits[4] || (count > limit2 && sized > 0 && sized > clear) ||
                         (count > 0 && leadsWithSecondP_ > limit2 && count > clear);
    if (!secondP) {
      GroupSecondP[g][c] = 0;
      return;
    }
    bool late;
    if (refTDistance_ > 0) {
      ExpectedTEnd = ref + refTDistance_;
      // With a reference point at 1000 and a mean distance of 300, a start from 1295 on is late
      // and may be just the place where T ends.
      late = earliest < limit && earliest >= ExpectedTEnd - 5;
    } else {
      ExpectedTEnd = ref + MedianQT;
      late = earliest < limit && earliest >= GroupPoint18[g][c] - 30 && earliest > ref + QtNormLimit - 5 &&
             earliest >= ExpectedTEnd - 30;
    }
    const std::int32_t mean = q12e::round(static_cast<double>(sum) / count);
    if (!late) GroupSecondP[g][c] = mean;
    else if (SlopeShowsP(g, c, earliest) > limit2) GroupSecondP[g][c] = mean;
    else CutTWave(g, c, earliest);
    // The position is never left of the lead with the largest wave: a mean of 420 with that lead
    // at 430 gives 430.
    if (GroupSecondP[g][c] > 0 && GroupSecondP[g][c] < largestPos) GroupSecondP[g][c] = largestPos;
  }

  // The leads in which the late P wave bends the line from the end of the
  // cycle's waves to the next cycle's reference point.
  int SlopeShowsP(int g, int c, std::int32_t earliest) const {
    if (c >= Cikl[g] || CycleRefPoint[g][c + 1] <= 0) return 0;
    const std::int32_t next = CycleRefPoint[g][c + 1];
    // The line from the P wave's start to the next cycle has no slope when
    // the start does not lie before the next cycle.
    if (earliest >= next) return 0;
    int counted = 0;
    for (int k = 1; k <= LeadsPerGroup; ++k) {
      const int l = GroupLead(g, k);
      const std::int32_t w20 = WavePoints[l][c][20], w18 = WavePoints[l][c][18];
      if (!(w20 > earliest || w18 > earliest)) continue;
      const std::int32_t x = w20 > earliest ? w20 : w18;
      // Keeps the divisor next - x positive.
      if (x >= next) continue;
      const auto& A = AnSignal[l];
      const double fromEnd = std::fabs(static_cast<double>(A[next] - A[x]) / (next - x));
      const double fromP = std::fabs(static_cast<double>(A[next] - A[earliest]) / (next - earliest));
      // A fall of 10 over 50 samples from the wave end (0.2) against 50 over 100 from the P start
      // (0.5) counts, as the difference exceeds 0.2.
      if (0.2 + fromEnd < fromP) ++counted;
    }
    return counted;
  }

  // The T wave of the cycle ends where the late P wave starts.
  static void CutTWave(int g, int c, std::int32_t earliest) {
    CycleTEnd[g][c] = earliest;
    for (int k = 1; k <= LeadsPerGroup; ++k) {
      auto& wp = WavePoints[GroupLead(g, k)][c];
      if (!(wp[20] > earliest || wp[18] > earliest)) continue;
      wp[20] = earliest;
      wp[19] = 0;
      wp[18] = earliest;
    }
  }

  PerLead<I16> refP1_{}, refP2_{};
  PerLead<std::uint8_t> secondPCycles_{};
  int leadsWithSecondP_ = 0;
  std::int32_t refTDistance_ = 0;
};

} // namespace

void GroupPWaves() { SecondPGrouping().Run(); }

} // namespace q12e
