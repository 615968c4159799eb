#include "engine/waves/DominantForm.h"

#include <cmath>

#include "engine/state/LayoutState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage3State.h"
#include "engine/waves/CycleSelection.h"
#include "engine/waves/DelineationSupport.h"

namespace q12e {

namespace {

// The QRS form classes of a lead cycle, judged from its wave points and
// parameters against the cycle reference point R.
class FormClasses {
public:
  FormClasses(int g, int l) : g_(g), l_(l) {}

  float P(int c, int k) const { return WaveParams[l_][c][k]; }
  std::int32_t WP(int c, int k) const { return WavePoints[l_][c][k]; }
  std::int32_t R(int c) const { return CycleRefPoint[g_][c]; }

  // Class 7: a Q apex after R with P4 (Q) >= 0.4 mm.
  bool Is7(int c) const { return R(c) < WP(c, 7) && P(c, TcQ) >= 0.4; }
  // Class 9: an R apex after R with P5 >= 0.6 mm; without `relaxed` only in
  // a complex without R' (wave point 11) and without a second R (code 6 = 6).
  bool Is9(int c, bool relaxed) const {
    return R(c) < WP(c, 9) && P(c, TcR1) >= 0.6 && ((WP(c, 11) == 0 && WaveCodes[l_][c][6] != 6) || relaxed);
  }
  // The averaging condition of class 6.
  bool Averages6(int c) const { return WP(c, 6) > R(c) - 5 && P(c, TcQ) < 0.4 && P(c, TcR1) < 0.6; }

  // The similarity of cycle c to the reference cycle rc of the class.
  bool Similar(int form, int c, int rc) const {
    if (form == 7) {
      const double d = std::fabs(P(c, TcQ) - P(rc, TcQ));
      return d < 1 || d < 0.25 * P(rc, TcQ);
    }
    if (form == 9) {
      const double d = std::fabs(P(c, TcR1) - P(rc, TcR1));
      return d < 2 || d < 0.25 * P(rc, TcR1);
    }
    return true;
  }

  // The two means of a similar cycle.
  float First(int form, int c) const { return form == 7 ? P(c, TcQ) : form == 9 ? P(c, TcR1) : P(c, TcS); }
  float Second(int form, int c) const {
    if (form == 7) return P(c, TcR1);
    if (form == 9) return P(c, TcS1) > 0 ? P(c, TcS1) : P(c, TcS2);
    return P(c, TcQ) + P(c, TcR1);
  }

private:
  const int g_, l_;
};

class GroupForm {
public:
  explicit GroupForm(int g) : g_(g) {}

  // False when the ECG fails.
  bool Run() {
    FormRelaxed = 0;
    Attempt();
    if (nb_ < 3) {
      FormRelaxed = 1;
      Attempt();
      const bool accepted = nb_ >= 2 || (nb_ == 1 && (PacemakerMode != 0 || CycleKindCode != 0));
      if (!accepted && ReportTooFewNormalComplexes()) return false;
    }
    for (int c = 1; c <= Cikl[g_]; ++c) {
      const std::int32_t end = GroupPoint13[g_][c], ref = CycleRefPoint[g_][c];
      GroupSpan13[g_][c] = end > 0 && ref > 0 ? end - ref : 0;
    }
    for (int c = 1; c <= MaxCycles; ++c) CycleFormMatch[g_][c] = 0;
    // A calibration recording can go on without a dominant lead: no cycle
    // matches, and the offset of the group is not taken.
    if (DominantLead[g_] == 0) return true;
    MarkMatches();
    const int l = DominantLead[g_], rc = DominantCycle[g_], form = DominantForm[g_];
    const int point = form == 7 ? 7 : form == 9 ? 9 : 6;
    DominantPointOffset = WavePoints[l][rc][point] - CycleRefPoint[g_][rc];
    return true;
  }

private:
  bool Usable(int l, int c) const {
    const double half = 0.5 * MeanNormalRR;
    return CycleMark[g_][c] == 0 && CycleRefPoint[g_][c] > 0 && RR[g_][c] > half && RR[g_][c - 1] > half &&
           LeadCycleReject[l][c] == 0;
  }

  void Attempt() {
    DominantLead[g_] = 0;
    nb_ = 0;
    ab_ = 0;
    bb_ = 0;
    const bool relaxed = FormRelaxed != 0;
    for (int k = 1; k <= LeadsPerGroup; ++k) {
      const int l = GroupLead(g_, k);
      LeadFormLevel[l] = 0;
      int usable = 0, c7 = 0, c9 = 0, c6 = 0;
      const FormClasses f(g_, l);
      for (int c = 1; c <= Cikl[g_]; ++c) {
        if (!Usable(l, c)) continue;
        ++usable;
        if (f.Is7(c)) ++c7;
        else if (f.Is9(c, relaxed)) ++c9;
        else ++c6;
      }
      RegularCycleCount = usable;
      if (usable == 0) {
        LeadCycleReject[l][0] = 1;
        continue;
      }
      LeadCycleReject[l][0] = 0;
      const int form = c7 >= c9 && c7 >= c6 ? 7 : (c9 >= c7 && c9 >= c6 ? 9 : 6);
      const int count = form == 7 ? c7 : form == 9 ? c9 : c6;
      if (!(2 * count >= usable || count >= 4.0 * RecordUnits)) continue;
      const int rc = static_cast<int>(SelectFormCycle(g_, l, form));
      if (rc == 0) continue;
      int n = 0;
      float sumA = 0, sumB = 0;
      for (int c = 1; c <= Cikl[g_]; ++c) {
        if (!Usable(l, c)) continue;
        const bool inClass = form == 7 ? f.Is7(c) : form == 9 ? f.Is9(c, relaxed) : f.Averages6(c);
        if (!inClass || !f.Similar(form, c, rc)) continue;
        ++n;
        sumA += f.First(form, c);
        sumB += f.Second(form, c);
      }
      if (n < 2) continue;
      const float a = sumA / static_cast<float>(n), b = sumB / static_cast<float>(n);
      const bool better = nb_ == 0 || (n > nb_ && a < ab_ + 2) || (n > nb_ + 4 && a < ab_ + 5) ||
                          (n == nb_ && ((a < ab_ && b > bb_ - 2) || (a < ab_ + 2 && a + b > ab_ + bb_))) ||
                          (n > nb_ - 3 && a < ab_ - 2 && a + b > ab_ + bb_ + 2);
      if (!better) continue;
      nb_ = n;
      ab_ = a;
      bb_ = b;
      DominantLead[g_] = l;
      LeadFormLevel[l] = a;
      DominantForm[g_] = form;
      DominantCycle[g_] = rc;
    }
  }

  // The cycles of the group that match the dominant form of its lead (the
  // class-9 test without the clause on R' and a second R).
  void MarkMatches() {
    const int l = DominantLead[g_], rc = DominantCycle[g_], form = DominantForm[g_];
    const FormClasses f(g_, l);
    for (int c = 1; c <= Cikl[g_]; ++c) {
      if (CycleMark[g_][c] != 0 || CycleRefPoint[g_][c] <= 0 || GroupSpan13[g_][c] <= 0 || LeadCycleReject[l][c] != 0)
        continue;
      bool match;
      if (form == 7) match = f.Is7(c) && f.Similar(7, c, rc);
      else if (form == 9) match = f.Is9(c, true) && f.Similar(9, c, rc);
      else match = f.Averages6(c);
      if (match) CycleFormMatch[g_][c] = 1;
    }
  }

  const int g_;
  int nb_ = 0;
  float ab_ = 0, bb_ = 0;
};

} // namespace

bool SelectDominantForms() {
  for (int g = 1; g <= GroupCount; ++g)
    if (!GroupForm(g).Run()) return false;
  return true;
}

} // namespace q12e
