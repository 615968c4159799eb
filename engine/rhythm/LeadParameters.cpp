/*
 * Turns the per-cycle wave measurements into one row of values (Tc) and one row of form codes (Tp)
 * for a lead. SetLeadParameters walks the groups and builds a LeadRow per lead; Run copies the
 * representative record from cycle slot 0, then lets the usable cycles vote on the codes. The
 * steps depend on their order: NotchAndEndCodes sets the counts n_ and f_ that later steps divide
 * by or compare with, and QrsAmplitudes picks kind_ and the amplitudes that QrsFormCodes reads. A
 * refused lead sets ErrorFlag and ends the whole walk, so the leads after it keep their old rows.
 */
#include "engine/rhythm/LeadParameters.h"

#include <cmath>

#include "core/ConclLogger.h"
#include "core/Glob.h"
#include "engine/qrs/Stage1Support.h"
#include "engine/rhythm/TWaveForm.h"
#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/RecordState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage3State.h"
#include "engine/state/Stage4State.h"

namespace q12e {

namespace {

// tc_ and tp_ are references into tpr, so an assignment here changes the shared record at once.
// The counts belong to one lead, which is why a new object is made for each.
class LeadRow {
public:
  LeadRow(int g, int l) : g_(g), l_(l), rejected_(LeadCycleReject[l][0] == 1), tc_(tpr.Tc[l]), tp_(tpr.Tp[l]) {}

  // False when the lead refuses the ECG.
  bool Run() {
    const auto& rep = WaveParams[l_][0];
    if (rejected_) {
      const bool limbWithoutR = l_ == 1 || l_ == 3 || l_ == 5;
      if (rep[TcR] == 0 && rep[TcS] == 0 && CalibrationMode == 0 && AnalysisMode != 4 && !limbWithoutR) {
        ConclLogger::Add(ONEECG, Fraz[4] + LeadLabels[l_].str());
        ErrorFlag = 1;
        return false;
      }
      for (int k = 1; k <= 30; ++k) tc_[k] = rep[k];
    } else {
      // Columns 4 to 10 are left out because QrsAmplitudes chooses them from the typical cycles;
      // if it finds none, they keep the values they had before this call.
      for (int k : {1, 2, 3, 17, 11, 12, 13, 14, 18, 19, 20, 21}) tc_[k] = rep[k];
      for (int k = 22; k <= 30; ++k) tc_[k] = rep[k];
    }
    PSearchCode();
    NotchAndEndCodes();
    DirectionCode();
    // False ends this row early with the remaining codes unchanged, but Run still returns true so
    // that the next lead is processed.
    if (!QrsAmplitudes()) return true;
    QrsFormCodes();
    StCodes();
    TFormCode();
    tp_[TpOsT] = tc_[TcOsT] <= 115 ? 2 : 1;
    tp_[TpSimT] = std::fabs(tc_[TcSimT]) >= 13 ? 2 : 1;
    return true;
  }

private:
  // A counted cycle of the lead; class 0 only (P-search code) or classes 0
  // and 1 (the other codes).
  bool Counted(int c, bool normalOnly) const {
    if (CycleShapeCode[g_][c] != 0 || CycleRefPoint[g_][c] <= 0 || LeadCycleReject[l_][c] != 0) return false;
    return normalOnly ? CycleMark[g_][c] == 0 : CycleMark[g_][c] < 2;
  }
  int Code(int c, int k) const { return WaveCodes[l_][c][k]; }
  float Param(int c, int k) const { return WaveParams[l_][c][k]; }

  void PSearchCode() {
    int n = 0, a = 0, b = 0, cc = 0;
    for (int c = 1; c <= Cikl[g_]; ++c) {
      if (!Counted(c, true)) continue;
      ++n;
      const int code = Code(c, 9);
      if (code == 5) ++a;
      if (code == 1) ++b;
      if (code == 2 || code == 3) ++cc;
    }
    // Without a matching case the earlier code stays, also when no cycle counts. With n = 10, a =
    // 4 and b = 2 the sum 6 exceeds 5 and a leads, giving 5; with a = 2, b = 1 and cc = 4 the last
    // case gives 3, unless the code was already 5 and too few cycles support it.
    if (a + b > 0.5 * n && a > b) tp_[TpMerts] = 5;
    else if (tp_[TpMerts] == 5 && a + b + cc < 0.3 * n) tp_[TpMerts] = 0;
    else if (a + cc > 0.5 * n) tp_[TpMerts] = 3;
  }

  void NotchAndEndCodes() {
    int t[7] = {};
    n_ = 0;
    f_ = 0;
    for (int c = 1; c <= Cikl[g_]; ++c) {
      if (!Counted(c, false)) continue;
      ++n_;
      if (Code(c, 2) == 2) ++f_;
      const int e = Code(c, 14);
      if (e >= 2 && e <= 6) ++t[e];
    }
    const double n = n_, f = f_;
    // The votes must pass a share of all cycles in the group as well as of the counted ones. With
    // 20 cycles, 10 of them counted, 6 votes are not above 0.3 * 20, so 2 is not set; as 6 is
    // above 10 / 3, a lead that is not rejected then keeps its earlier code. Seven votes give 2.
    if (f > 0.3 * Cikl[g_] &&
        (f >= 0.5 * n || (f > 0.35 * n && tc_[TcQRS] > 0.09f && tc_[TcPQ] < 0.14f && tc_[TcQ] < 0.5f)))
      tp_[TpWPW] = 2;
    else if (!(f > n / 3 && !rejected_)) tp_[TpWPW] = 0;
    // On equal votes 3 wins over 4 and 5, and 4 wins over 5.
    if (t[3] + t[4] + t[5] > 0.3 * n) tp_[TpSindr] = t[3] >= t[4] && t[3] >= t[5] ? 3 : t[4] < t[5] ? 5 : 4;
    else if (t[2] + t[6] > 0.3 * n) tp_[TpSindr] = 2;
  }

  void DirectionCode() {
    int x5 = 0, x6 = 0;
    for (int c = 1; c <= Cikl[g_]; ++c) {
      if (!Counted(c, false)) continue;
      if (Code(c, 6) == 5) ++x5;
      if (Code(c, 6) == 6) ++x6;
    }
    const double n = n_;
    // Votes just under the limits leave the earlier code standing in a lead that is not rejected;
    // a rejected lead is reset to 0.
    if (x5 >= 0.4 * n || (x5 > 0.3 * n && x6 >= 0.5 * n)) tp_[TpRS] = 5;
    else if (x6 >= 0.3 * n) tp_[TpRS] = 6;
    else if (!((x5 > n / 3 || x6 >= n / 3) && !rejected_)) tp_[TpRS] = 0;
  }

  bool QCycle(int c) const { return Param(c, TcQ) > 0.25f; }
  bool RCycle(int c) const {
    if (Param(c, TcQ) > 0.25f) return false;
    const float r = Param(c, TcR1);
    return r > 0.25f || (r >= 0.2f && l_ != 5 && l_ <= 8 && MainsTemplateMax[l_] < 6 && BaselineSwing[l_] < 3);
  }

  // The kind of the start of QRS and the amplitudes of its typical cycles;
  // false when a rejected lead has no typical cycle (its processing ends).
  bool QrsAmplitudes() {
    int nq = 0, nr = 0, kq = 0, kr = 0;
    for (int c = 1; c <= Cikl[g_]; ++c) {
      if (!Counted(c, false)) continue;
      const bool notch = Code(c, 6) == 5;
      if (QCycle(c)) {
        ++nq;
        if (notch) ++kq;
      } else if (RCycle(c)) {
        ++nr;
        if (notch) ++kr;
      }
    }
    const double n = n_, q = nq, r = nr;
    const bool z = InfarctionHistory == 1;
    // Kind 1 is a start with Q, 2 a start with R, 0 neither. The first matching case wins, so the
    // order carries the priorities: with n = 10, five Q cycles, five R cycles and no notches, the
    // result is 2, but with InfarctionHistory set the Q case comes first and gives 1.
    const bool notchedR = kr >= 0.3 * r && kq <= 0.7 * q;
    if (z && q > 0.3 * n && !notchedR) kind_ = 1;
    else if (r > 0.4 * n && kq < 0.3 * r) kind_ = 2;
    else if (q > 0.4 * n && !notchedR) kind_ = 1;
    else if (q > 0.6 * n) kind_ = 1;
    else if (r > 0.6 * n) kind_ = 2;
    else if (r > 0.3 * n && nq <= nr && tc_[TcR1] >= 0.4f && !z) kind_ = 2;
    else if (q + r < 0.49 * n) kind_ = 0;
    else if (z && q < 0.5 * n && r < 0.5 * n) kind_ = 0;
    else kind_ = nq < nr ? 2 : 1;

    plat::Arr<int, 1, MaxCycles> typical{};
    int count = 0;
    for (int c = 1; c <= Cikl[g_]; ++c)
      if (Counted(c, false) && Typical(c)) typical[++count] = c;
    if (count == 0) {
      if (!rejected_) return true;
      tp_[TpKompl] = 7;
      return false;
    }
    // Per column, the value with the smallest summed distance to the others is taken, so one
    // outlier cannot pull it as it would a mean. For 0.5, 0.6 and 1.4 the sums are 1.0, 0.9 and
    // 1.7, which selects 0.6. Columns are chosen separately and may come from different cycles; on
    // a tie the earliest cycle stays.
    for (int k : {4, 5, 6, 7, 8, 9, 10, 18, 26}) {
      int best = 0;
      double bestSum = 0;
      for (int i = 1; i <= count; ++i) {
        double sum = 0;
        for (int j = 1; j <= count; ++j) sum += std::fabs(Param(typical[i], k) - Param(typical[j], k));
        if (best == 0 || sum < bestSum) {
          best = typical[i];
          bestSum = sum;
        }
      }
      WaveParams[l_][0][k] = Param(best, k);
      tc_[k] = Param(best, k);
    }
    return true;
  }

  bool Typical(int c) const {
    const float q = Param(c, TcQ), r1 = Param(c, TcR1);
    switch (kind_) {
      case 0: return (r1 < 0.35f && q < 0.35f) || q > 0.85f * Param(c, TcR);
      case 1: return q > 0.2f;
      // When DirectionCode has voted for 5, cycles without that code are left out, so the
      // amplitudes describe the notched form.
      default: return r1 > 0.2f && q < 0.3f && (tp_[TpRS] != 5 || Code(c, 6) == 5);
    }
  }

  void QrsFormCodes() {
    if (tc_[TcS] < tc_[TcQ] && tc_[TcQ] > 10) tc_[TcS] = tc_[TcQ];
    const float q = tc_[TcQ], r = tc_[TcR], s = tc_[TcS];
    if (s + r > 0.8f || q + r > 0.8f) {
      if (kind_ != 0) tp_[TpKompl] = 9;
      else if (s > 1.0f) tp_[TpKompl] = tc_[TcS1] <= 1.0f && tc_[TcR2] > 0.3f ? 7 : r > 0.3f ? 11 : 8;
      else tp_[TpKompl] = 7;
    } else {
      tp_[TpKompl] = 7;
    }
    if (tp_[TpRS] == 5) {
      // The 5 from the vote is provisional: it survives if both R peaks are above 0.5 and together
      // above 1.9. Peaks of 1.0 and 1.0 keep it, 0.9 and 0.9 turn it into 6.
      tp_[TpRS] = 6;
      if (tc_[TcR1] > 0.5f && tc_[TcR2] > 0.5f && tc_[TcR1] + tc_[TcR2] > 1.9f) tp_[TpRS] = 5;
    }
    if (r <= 0.3f) tp_[TpR] = 1;
    else if (r > 0.8f) tp_[TpR] = 2;
    if (s <= 0.3f) tp_[TpS] = 1;
    else if (r > 0.8f) tp_[TpS] = 3;
    if (f_ <= 0.5 * n_ && (tp_[TpRS] == 5 || q > 0.4f)) tp_[TpWPW] = 0;
    tc_[TcRS] = r + (q > s ? q : s);
  }

  void StCodes() {
    int e4 = 0, e5 = 0, n = 0;
    double sum = 0;
    for (int c = 1; c <= Cikl[g_]; ++c) {
      if (!Counted(c, false)) continue;
      ++n;
      if (Code(c, 12) == 4) ++e4;
      if (Code(c, 12) == 5) ++e5;
      sum += Param(c, TcVyST);
    }
    // A lead without counted cycles gets a mean of 0 instead of a division by zero.
    const float m = n > 0 ? static_cast<float>(sum / n) : 0.0f;
    tc_[TcVyST] = m;
    if (e4 >= 0.5 * n && m > 0) tp_[TpUgST] = 4;
    else if (e5 >= 0.5 * n) tp_[TpUgST] = 5;
    else if (!((e4 > n / 3.0 || e5 > n / 3.0) && !(rejected_ && m < 0))) tp_[TpUgST] = 0;
    const float angle = tc_[TcUgST];
    if (tc_[TcTMinus] < tc_[TcTPlus] || angle < 0 || std::fabs(angle) >= 15) {
      // Codes 4 and 5 from the vote take precedence over the angle here; the branch below, for a
      // dominant negative T with an angle from 0 to under 15, overrides them with 1.
      if (tp_[TpUgST] < 4) {
        tp_[TpUgST] = angle >= 5.5f ? 2 : angle <= -5.5f ? 3 : 1;
        if (tp_[TpUgST] == 2 && tc_[TcS2] == 0) tp_[TpUgST] = 5;
      }
    } else {
      tp_[TpUgST] = 1;
    }
    tp_[TpVyST] = tc_[TcVyST] >= 5.0f ? 3 : tc_[TcVyST] <= -5.0f ? 2 : 1;
  }

  void TFormCode() {
    const auto& rep = WaveParams[l_][0];
    if (rep[TcTPlus] == 0 && rep[TcTMinus] > 0.6f) tc_[TcTPlus] = 0;
    if (rep[TcTMinus] == 0 && rep[TcTPlus] > 0.6f) tc_[TcTMinus] = 0;
    const float tPlus = tc_[TcTPlus], tMinus = tc_[TcTMinus];
    int code;
    // The two-phase test comes first, but a small negative part is ignored beside a tall positive
    // one: 1.0 with 0.5 gives 4, while 2.0 with 0.45 fails 0.45 > 0.5 and ends as 2.
    if (tPlus > 0.4f && tMinus > 0.4f && tMinus > tPlus / 4) code = 4;
    else if ((tMinus >= 0.9f && tPlus >= 0.9f) || (tMinus >= 0.9f && tc_[TcST] >= 0.6f && tc_[TcUgST] > 20)) code = 4;
    else if (tPlus > 0.75f) code = 2;
    else if (tMinus >= 2.0f) code = 3;
    else if (tPlus < tMinus && tMinus > 0.3f) code = 10;
    else code = 7;
    // A positive T between 0.75 and 1.4 is judged against the R amplitude, with a larger divisor
    // in leads 1, 5, 11 and 12.
    if (code == 2 && tPlus < 1.4f) {
      const bool lateral = l_ == 1 || l_ == 5 || l_ == 11 || l_ == 12;
      const float divisor = !lateral ? 10.0f : tc_[TcUgST] > 2.0f && tc_[TcSimT] > 3.0f ? 14.0f : 12.0f;
      code = TOverRCode(l_, tPlus, tMinus, tc_[TcR], divisor);
    }
    tp_[TpT] = code;
  }

  const int g_, l_;
  const bool rejected_;
  plat::Arr<float, 1, n_pa>& tc_;
  plat::Arr<plat::I16, 1, n_pri>& tp_;
  int n_ = 0, f_ = 0, kind_ = 0;
};

} // namespace

void SetLeadParameters() {
  for (int g = 1; g <= GroupCount; ++g)
    for (int j = 1; j <= LeadsPerGroup; ++j)
      if (!LeadRow(g, GroupLead(g, j)).Run()) return;
}

} // namespace q12e
