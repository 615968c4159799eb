/*
 * Works out what the RR interval before one cycle means and records the answer in global rhythm
 * state. Run tries the explanations in order and stops at the first that fits: fibrillation waves,
 * a PQ that lengthens from beat to beat, a P wave standing in the pause, and last a length of
 * about two basic intervals. With countOnly set, pauses holding a P wave are counted instead of
 * classified. MigState outlives the call, so the order in which cycles are passed in affects the
 * result.
 */
#include "engine/rhythm/PauseClassification.h"

#include <cstdlib>

#include "core/Glob.h"
#include "engine/qrs/Stage1Support.h"
#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/RecordState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage3State.h"
#include "engine/state/Stage4State.h"

namespace q12e {

namespace {

class Pause {
public:
  Pause(int g, int c, bool countOnly, I16& counter)
      : g_(g),
        c_(c),
        countOnly_(countOnly),
        counter_(counter),
        pause_(CycleRR(g, c)),
        ref_(MeanRR[g]),
        limit_(RowFactors[2]) {}

  void Run() {
    if (c_ > 1 && CycleMark[g_][c_ - 1] == 3 && pause_ < 0.9 * ref_) return;
    if (RhythmFlags[9] != 0 && AmongFibrillationWaves()) return;
    if (!countOnly_ || (pause_ > 1.4 * ref_ && MigState == 2)) {
      // ProgressivePQ stands first because it also stores the record PQ, which must happen even
      // when MigState is already 2. Once that state is set, each later pause that gets this far is
      // taken as the same kind.
      if (ProgressivePQ() || MigState == 2) {
        MigState = 2;
        RhythmFlags[10] = 1;
        return Found(2);
      }
    }
    FindPWave();
    if (countOnly_) return Count();
    if (PausePPos > 0) {
      const long previousP = PPosition[g_][c_ - 1];
      // Tells an early P from one on time. With a PPMean of 200, a P 160 samples after the
      // previous one is early (below 170 and 175) if it also lies more than 60 samples past the
      // last QRS onset.
      const long d = PausePPos - previousP;
      if (previousP > 0 && d < 0.85 * PPMean && d < PPMean - 25 && PausePPos > CycleRefPoint[g_][c_ - 1] + 60)
        RhythmFlags[15] = 1;
      else RhythmFlags[8] = 1;
      return Found(1);
    }
    TwoIntervals();
  }

private:
  long Gap(int c) const { return GroupSecondP[g_][c]; }
  long Rr(int c) const { return CycleRR(g_, c); }

  bool AmongFibrillationWaves() const {
    double p = 0, f = 0, w = 0;
    for (int j = 1; j <= LeadsPerGroup; ++j) {
      const int l = GroupLead(g_, j);
      const int noise = BaselineSwing[l];
      switch (WaveCodes[l][c_][9]) {
        case 0:
          if (c_ > 1 && CycleSecondPSize[l][c_ - 1] > noise + 4) {
            const int over = CycleSecondPSize[l][c_ - 1] - noise;
            if (over > 10) p += 3;
            else if (over > 7) p += 2;
            else w += 1;
          } else if (CyclePSearchLevel[l][c_] > 4) {
            const int s = CyclePSearchLevel[l][c_];
            p += s >= 11 ? 3 : s >= 8 ? 2 : 1;
          }
          break;
        case 1: p += 2; break;
        case 2: f += 1; break;
        case 3: f += 2; break;
        case 5: f += 3; break;
        default: break;
      }
    }
    // Fibrillation evidence must be at least half the P evidence and above half the weak evidence.
    // As w is never negative, f = 0 gives false.
    return 0.5 * p <= f && 0.5 * w < f;
  }

  bool Weighted(int c) const { return wes[g_][c] > 2.5 * limit_; }

  bool ProgressivePQ() const {
    bool found = false;
    // Looks at the three cycles before the pause and the three from this cycle on. PQ of 0.18,
    // 0.22 and 0.26 s qualify: rising, the middle one above 0.2 and the total rise above 0.07. If
    // both runs qualify, the later one sets the record PQ.
    const auto& q = Dpq[g_];
    if (c_ >= 4 && Weighted(c_ - 3) && Weighted(c_ - 2) && Weighted(c_ - 1) && q[c_ - 2] > 0.2f &&
        q[c_ - 2] < q[c_ - 1] && q[c_ - 3] + 0.07 < q[c_ - 1] && q[c_ - 3] < q[c_ - 2]) {
      found = true;
      SetRecordPQ(q[c_ - 3]);
    }
    if (c_ < Cikl[g_] - 1 && Weighted(c_) && Weighted(c_ + 1) && Weighted(c_ + 2) && q[c_ + 1] > 0.2f &&
        q[c_] < q[c_ + 1] && q[c_] + 0.07 < q[c_ + 2] && q[c_ + 1] < q[c_ + 2]) {
      found = true;
      SetRecordPQ(q[c_]);
    }
    return found;
  }

  static void SetRecordPQ(float pq) {
    tpr.Tc[0][TcPQ] = pq;
    tpr.Tc[0][TcPQmin] = PQmin1;
    tpr.Tc[0][TcPQmax] = PQmax1;
  }

  // The P wave standing in the pause: from the leads' candidates, from the
  // P-P rhythm around the group's candidate, from the consensus of the
  // cycle's own P, or from a very long PQ.
  void FindPWave() {
    PausePPos = 0;
    if (c_ > 1 && Gap(c_ - 1) > 0) {
      // When only counting, the leads are not asked and the P-P rhythm alone has to confirm the
      // group's candidate.
      if (!countOnly_)
        for (int j = 1; j <= LeadsPerGroup; ++j) {
          const int l = GroupLead(g_, j);
          if (LeadsPerGroup >= 6 && l >= 8 && l <= 11) continue;
          // the lead's own candidate of the pause confirms the group's
          if (CycleSecondPSize[l][c_ - 1] != 0 && std::labs(CycleSecondPPoint1[l][c_ - 1] - Gap(c_ - 1)) < 25)
            PausePPos = static_cast<std::int32_t>(Gap(c_ - 1));
        }
      if (PausePPos == 0) PWaveFromRhythm();
    }
    if (PausePPos != 0) return;
    if (LateP[g_][c_] > 0) {
      PausePPos = LateP[g_][c_];
    } else if (wes[g_][c_] > 3.0 * limit_ && Dpq[g_][c_] > 0.6f && CycleRefPoint[g_][c_] > 0) {
      PausePPos = CycleRefPoint[g_][c_] - q12e::round(Dpq[g_][c_] * 250.0);
    }
  }

  void PWaveFromRhythm() {
    const long gap = Gap(c_ - 1);
    const bool earlierGap = c_ > 2 && Rr(c_ - 1) < pause_ - 50 && Gap(c_ - 2) > 0;
    const bool laterGap = Rr(c_ + 1) + 50 < pause_ && Gap(c_) > 0;
    // a is the distance back to the previous P and b the distance on to the next. With P waves at
    // 1000 and 1410 and the candidate at 1200, a = 200 and b = 210 agree within 25 samples, so it
    // fits the rhythm.
    long a = 0, b = 0;
    if (PPosition[g_][c_ - 1] > 0) a = gap - PPosition[g_][c_ - 1];
    else if (earlierGap) a = gap - Gap(c_ - 2);
    if (PPosition[g_][c_] > 0) b = PPosition[g_][c_] - gap;
    else if (laterGap) b = Gap(c_) - gap;
    if (std::labs(a - b) < 25 || (a < b && earlierGap && std::labs(gap - Gap(c_ - 2) - b) < 25) ||
        (b < a && laterGap && std::labs(Gap(c_) - gap - a) < 25))
      PausePPos = static_cast<std::int32_t>(gap);
  }

  void Count() {
    if (PausePPos <= 0) return;
    const long p = PPosition[g_][c_];
    // A well weighted P of the cycle itself close after the candidate cancels the count: with the
    // candidate at 1000, an own P at 1060 does so, one at 1150 does not, and one at 1010 is taken
    // as the same wave.
    if (p > 0 && wes[g_][c_] > 3.0 * limit_ && std::labs(p - PausePPos) > 20 && p - PausePPos < 100) return;
    ++counter_;
    long sum = 0;
    for (int j = 1; j <= LeadsPerGroup; ++j) sum += CycleSecondPSize[GroupLead(g_, j)][c_ - 1];
    if (sum > RowLimits[2] * 5 + 10) ++StrongTPCount;
  }

  // A pause without a P wave: about two basic intervals, unless the
  // neighbouring intervals show a sinus irregularity.
  void TwoIntervals() const {
    const int previous = CycleMark[g_][c_ - 1];
    if (previous != 0 && previous != 3) return;
    const double pause = pause_, g = ref_, pb = Rr(c_ - 1), pa = Rr(c_ + 1);
    const bool last = c_ == Cikl[g_];
    if (previous == 0 && pb > 0 &&
        ((pb < 1.4 * g && pause < 1.4 * pb) || (pb < 1.5 * g && pause < 1.5 * pb && pause < 375)))
      return;
    if (!last && CycleMark[g_][c_ + 1] == 0 && pa > 0 && pa < 1.4 * g && pause < 1.4 * pa) return;
    // The nearer the pause is to two basic intervals, the less the neighbours matter. With ref_
    // 200, a pause of 400 is enough alone (above 396), while 380 is turned down after an interval
    // of 210, being below 1.85 times that.
    bool block;
    if (c_ >= 3 && pause > 1.98 * pb && previous == 0) block = true;
    else if (pause > 1.98 * g) block = true;
    else if (pause > 1.87 * g && !((c_ > 2 && pause <= 1.85 * pb) || (!last && pause <= 1.77 * pa && pa <= 1.85 * g)))
      block = true;
    else
      block = pause > 1.85 * g && !(c_ > 2 && pause <= 1.95 * pb) && !(!last && pause <= 1.95 * pa && pa <= 1.85 * g);
    if (block) RhythmFlags[7] = 1;
  }

  void Found(int code) {
    // The code itself is added, so a pause with lengthening PQ weighs 2 and one with a P wave 1.
    // TwoIntervals does not come through here and changes neither this sum nor WaveCodes.
    BlockedBeatCount += code;
    for (int j = 1; j <= LeadsPerGroup; ++j) WaveCodes[GroupLead(g_, j)][c_][2] = 0;
  }

  const int g_, c_;
  const bool countOnly_;
  I16& counter_;
  const long pause_, ref_;
  const float limit_;
};

} // namespace

void ClassifyPause(int group, int cycle, bool countOnly, I16& counter) {
  Pause(group, cycle, countOnly, counter).Run();
}

} // namespace q12e
