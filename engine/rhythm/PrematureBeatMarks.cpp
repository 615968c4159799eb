/*
 * Rewrites the class in CycleMark pass by pass, each pass building on the marks the earlier ones
 * left. MarkEarlyBeatRuns has to run before ReviewWideBeats, because it fills the QRS durations
 * and the normal mean that the wide-beat decisions compare. ReviewWideBeats in turn stores the
 * form comparison of every class-4 cycle before a WideBeat reads it. SupraventricularLevel is only
 * provisional after the first two passes, since MarkEarlyBeatRuns rebuilds it from the marks that
 * remain.
 */
#include "engine/rhythm/PrematureBeatMarks.h"

#include "core/Glob.h"
#include "engine/qrs/Stage1Support.h"
#include "engine/rhythm/RhythmAnalysis.h"
#include "engine/state/LayoutState.h"
#include "engine/state/RecordState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage3State.h"
#include "engine/state/Stage4State.h"

namespace q12e {

namespace {

double Before(int g, int c) { return CycleRR(g, c); }
double After(int g, int c) { return CycleRR(g, c + 1); }

void MakePremature(int g, int c) {
  CycleMark[g][c] = 1;
  SupraventricularLevel = 2;
}

bool NoRegularAtria() {
  const int code = tpr.Tp0[Tp0Ritm];
  return code == 6 || code == 9 || code == 12 || code == 13;
}

// Class 3 is left out, so an unusable cycle does not start or carry on a run.
bool Ectopic(int cls) { return cls == 1 || cls == 2 || cls == 4 || cls == 5 || cls == 6; }

// The reclassification of one class-4 cycle in pass D: by its form, QRS
// duration and intervals (Decide), then a second look at a new aberrant
// cycle of unchanged form (SecondLook).
class WideBeat {
public:
  // Copies the measurements once, so the comparison arrays must be filled before construction. The
  // class itself is not copied: SecondLook reads what Decide has just written.
  WideBeat(int g, int c)
      : g_(g),
        c_(c),
        q_(CycleQRSSeconds[g][c]),
        m_(MeanNormalQRS),
        before_(Before(g, c)),
        after_(After(g, c)),
        unchanged_(FormUnchanged[g][c]),
        sum_(ChangeSum[g][c]),
        big_(ChangeBig[g][c]),
        small_(ChangeSmall[g][c]) {}

  // Walks a small decision graph in which no step leads back to an earlier one, so the loop ends.
  // A path that reaches Done without writing a mark leaves the cycle in class 4, which means it is
  // still taken as ventricular.
  void Decide() {
    enum Step { A, D, W, R, E, T, F, G, Done } step = A;
    while (step != Done) {
      switch (step) {
        case A:
          if (unchanged_ == 1 || (big_ == 0 && small_ > 2)) {
            step = R;
          } else if (big_ < 2 && small_ > 1 && (sum_ < 5 || (sum_ < 8 && small_ > RowLimits[5]))) {
            step = W;
          } else {
            step = D;
          }
          break;
        case D: step = unchanged_ == 1 || (big_ == 0 && small_ > RowLimits[4]) ? E : F; break;
        // A QRS at least 10% wider than normal, followed by more than 109 samples (436 ms at 250
        // per second), keeps the ventricular reading open. Otherwise the cycle can only become
        // class 3 or 5.
        case W: step = q_ >= 1.1 * m_ && after_ > 109 ? D : R; break;
        case R:
          // With a group mean of 200 the limit is 180: an interval of 185 before the cycle gives
          // class 3, one of 170 gives class 5.
          CycleMark[g_][c_] = before_ >= 0.9 * MeanRR[g_] ? 3 : 5;
          step = Done;
          break;
        case E:
          if (sum_ >= 4) {
            step = F;
          } else if (q_ <= 0 || q_ >= 1.2 * m_) {
            step = T;
          } else {
            CycleMark[g_][c_] = 5;
            step = Done;
          }
          break;
        case T:
          if (after_ <= 109 || (c_ > 1 && before_ < 110)) {
            CycleMark[g_][c_] = 5;
            step = Done;
          } else {
            step = F;
          }
          break;
        case F:
          if (m_ > 0.14 && !(q_ >= 1.1 * m_ && after_ > 109) && sum_ < 5 && big_ < 2 && small_ > RowLimits[3]) {
            CycleMark[g_][c_] = 5;
            step = Done;
          } else {
            step = G;
          }
          break;
        case G:
          if (NoRegularAtria() && small_ > big_ + RowLimits[3] && q_ > 0 && q_ < 1.2 * m_) CycleMark[g_][c_] = 5;
          step = Done;
          break;
        case Done: break;
      }
    }
  }

  // The second look: a new aberrant cycle of unchanged form is taken back.
  void SecondLook() {
    if (CycleMark[g_][c_] != 5 || unchanged_ != 1) return;
    // Strong changes of form keep class 5, but in a group of twelve leads a single one is not
    // enough. When the normal QRS is itself above 0.14 s and this one is not 10% wider, the
    // changes are disregarded.
    if ((m_ <= 0.14 || q_ >= 1.1 * m_) && big_ != 0 && !(LeadsPerGroup == 12 && big_ < 2)) return;
    if (c_ < 2) {
      CycleMark[g_][c_] = 0;
      return;
    }
    if (before_ >= 0.95 * MeanRR[g_] && before_ >= 0.8 * after_) {
      CycleMark[g_][c_] = 0;
      return;
    }
    CycleMark[g_][c_] = 1;
    // The next cycle, if still normal, shares the premature class when it also follows early.
    if (c_ < Cikl[g_] && CycleMark[g_][c_ + 1] == 0 && after_ < 0.8 * MeanRR[g_]) CycleMark[g_][c_ + 1] = 1;
    // A pause of 140 after an interval of 90 is 50 longer and above 1.4 * 90 = 126, so the rhythm
    // is set irregular; a pause of 130 is not enough.
    if (after_ > before_ + 62 || (after_ > before_ + 45 && after_ > 1.4 * before_)) {
      IrregularRR = 1;
      tpr.Tp0[Tp0Aritm] = 3;
    }
  }

private:
  const int g_, c_;
  const double q_, m_, before_, after_;
  const int unchanged_, sum_, big_, small_;
};

} // namespace

// The limits must hold against both means, so one distorted mean cannot mark a beat alone. With
// both at 200, label 1 and an interval of 135 is enough (limit 140), while 170 (limit 174) also
// needs more than 226 after it.
void MarkEarlyBeats() {
  const double mean = MeanNormalRR, normal = GlobalMeanRR;
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c) {
      if (CycleMark[g][c] != 0) continue;
      const int label = RhythmCode[g][c];
      if (label == 5 || label == 7) {
        MakePremature(g, c);
      } else if (label == 1) {
        const double before = Before(g, c);
        if (before < 0.7 * mean && before < 0.7 * normal) {
          // The milder limit needs a following cycle of the group, because it relies on the pause
          // after the beat.
          MakePremature(g, c);
        } else if (before < 0.87 * mean && before < 0.87 * normal && c < Cikl[g]) {
          const double after = After(g, c);
          if (after > 1.13 * mean && after > 1.13 * normal) MakePremature(g, c);
        }
      }
    }
}

void MarkEarlyBeatsWithChangedP() {
  const double mean = MeanNormalRR, normal = GlobalMeanRR;
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c) {
      if (CycleMark[g][c] != 0 || MigClass[g][c] <= 1 || RhythmCode[g][c] != 1) continue;
      const double before = Before(g, c);
      // The test for a positive interval comes before the division. With both means at 200, 175
      // before and 215 after give a ratio of 1.23 and mark the beat.
      if (before < 0.9 * mean && before < 0.9 * normal && before > 0 && After(g, c) / before > 1.2) MakePremature(g, c);
    }
}

void MarkEarlyBeatRuns() {
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g] - 1; ++c) {
      if (CycleMark[g][c] != 0) continue;
      const int label = RhythmCode[g][c];
      if (label != 1 && label != 5 && label != 7 && Before(g, c) > 0.8 * AtrialInterval) continue;
      const int next = CycleMark[g][c + 1], nextLabel = RhythmCode[g][c + 1];
      // The marks change in place from left to right, so a cycle marked here counts as the ectopic
      // neighbour of the next one and a run can grow.
      if (c > 1 && Ectopic(CycleMark[g][c - 1]) && (next == 1 || next == 2 || nextLabel == 6 || nextLabel == 8))
        CycleMark[g][c] = 1;
    }
  double sum = 0;
  int n = 0;
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c) {
      // The duration is stored for every cycle, whatever its class, because the class-4 review
      // needs it; only class 0 enters the mean.
      CycleQRSSeconds[g][c] = static_cast<float>(GroupSpan13[g][c]) / 250;
      if (CycleMark[g][c] == 0) {
        sum += CycleQRSSeconds[g][c];
        ++n;
      }
    }
  MeanNormalQRS = n > 0 ? static_cast<float>(sum / n) : 0.0f;
  if (SupraventricularLevel != 0 && tpr.Tp0[Tp0Ritm] == 6)
    for (int g = 1; g <= GroupCount; ++g)
      for (int c = 1; c <= Cikl[g]; ++c)
        if (CycleMark[g][c] == 1 && Before(g, c) > 0.8 * AtrialInterval) CycleMark[g][c] = 0;
  // Built anew because the step above may have removed the last class-1 mark.
  SupraventricularLevel = 0;
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c)
      if (CycleMark[g][c] == 1) SupraventricularLevel = 2;
}

void ReviewWideBeats() {
  // Filled before the early return, so the form flag is present even when no cycle is
  // reclassified.
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c)
      if (CycleMark[g][c] == 4) FormUnchanged[g][c] = IsFormUnchanged(g, c);
  if (MeanNormalQRS <= 0.11f && GlobalMeanRR > 109 && !NoRegularAtria()) return;
  int wide = 0;
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c) {
      if (CycleMark[g][c] != 4) continue;
      CompareWithReference(g, c, 0, ChangeSum[g][c], ChangeBig[g][c], ChangeSmall[g][c]);
      if (FormUnchanged[g][c] == 0 && ChangeBig[g][c] > 1 && ChangeSum[g][c] > 5 &&
          CycleQRSSeconds[g][c] > 0.9 * MeanNormalQRS)
        ++wide;
    }
  // One clearly ventricular cycle anywhere in the record keeps all class-4 cycles as they are. The
  // count must therefore be complete before the first cycle is changed.
  if (wide > 0) return;
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c) {
      if (CycleMark[g][c] != 4) continue;
      WideBeat beat(g, c);
      beat.Decide();
      beat.SecondLook();
    }
}

void CheckLargeVentricularBeats() {
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c) {
      if (CycleMark[g][c] != 4) continue;
      // Counts waves, not leads: columns 7 and 10 are tested separately, so one lead can add 2.
      int count = 0;
      for (int j = 1; j <= LeadsPerGroup; ++j) {
        const int L = GroupLead(g, j);
        for (int k : {7, 10}) {
          const float cycle = WaveParams[L][c][k], lead = tpr.Tc[L][k];
          // For small waves the doubling rule applies: 11 against 4 counts, being above both 10
          // and 8. Against 12 a cycle needs more than 22.
          if (cycle > lead + 10 || (cycle > lead + 6 && cycle > 2 * lead)) ++count;
        }
      }
      if (count > RowLimits[2]) tpr.Tp0[Tp0VyrZhE] = 2;
    }
}

void ReviewVentricularRun(int group, int cycle) {
  auto inRun = [&](int k) {
    const int cls = CycleMark[group][k];
    return cls == 4 || cls == 5 || cls == 6;
  };
  // The cycle itself counts without a test of its class, so the caller must pass one that belongs
  // to the run. Classes 0, 6, 4, 0 around a class-6 cycle give a run of 2, and it becomes class 4.
  int run = 1;
  for (int k = cycle; k > 1 && inRun(k - 1); --k) ++run;
  for (int k = cycle; k < Cikl[group] && inRun(k + 1); ++k) ++run;
  if (run < 3) {
    CycleMark[group][cycle] = 4;
    MarkedAny = 2;
  }
}

} // namespace q12e
