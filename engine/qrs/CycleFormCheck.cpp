// Cycle form check against the lead templates.
#include "engine/qrs/CycleFormCheck.h"

#include <cstdlib>

#include "engine/qrs/FourLeadCrossCheck.h"
#include "engine/qrs/Stage1Support.h"
#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage1State.h"

namespace q12e {

namespace {

// An R height or S depth template at or below this value counts as absent. Zero and negative
// templates above it are still compared, whereas a swing template must be positive.
constexpr long kNoTemplate = -32000;

// The classes of one lead's complex: swing, R height, S depth 0..3, wave
// widths 0..2, QRS width -1..3.
struct LeadClasses {
  int S = 0, H = 0, D = 0, WW = 0, W = 0;
};

// Deviation class of a swing (swing) or of an R height or S depth (!swing).
int deviation(double X, double T, bool swing, bool premature) {
  bool deviates;
  // Ratio and absolute distance must both be exceeded, so a small template does not deviate by a
  // few units. Against 100, a value of 136 deviates as a swing (over 130 and 135) but not as a
  // height, where the 1.3 ratio also needs 160.
  if (swing) {
    deviates = (X > 1.25 * T && X > T + 60) || (X < T / 1.25 && X < T - 60) || (X > 1.3 * T && X > T + 35) ||
               (X < T / 1.3 && X < T - 35);
  } else {
    // The limits with a ratio of 3 hold for an early beat only: 33 against 10 deviates then, while
    // otherwise the ratio of 2 needs at least 36.
    deviates = (X > 1.3 * T && X >= T + 60) || (X < T / 1.3 && X <= T - 60) || (X > 1.4 * T && X >= T + 30) ||
               (X < T / 1.4 && X <= T - 30) || (X > 2 * T && X >= T + 26) || (X < T / 2 && X <= T - 26) ||
               (X > 3 * T && X > T + 22 && premature) || (X < T / 3 && X < T - 22 && premature);
  }
  if (!deviates) return 0;
  int cls = 1;
  const double d = std::abs(X - T);
  // The higher classes need a distance of their own: 170 against 100 is class 2 and 210 is class
  // 3, but a height of 45 against 10 stays in class 1, being only 35 away.
  if ((X > 1.6 * T || X < T / 1.6) && d > 50) cls = 2;
  if ((X > 2 * T || X < T / 2) && d > 70) cls = 3;
  return cls;
}

// Judges one cycle. The tallies start at zero and only grow, so an object serves a single run; the
// verdict leaves through the shared CycleMark, QrsDriftMark and MarkedAny.
class FormCheck {
public:
  FormCheck(int g, int c) : g_(g), c_(c), leads_(LeadsPerGroup) {}
  void run();

private:
  const int g_, c_, leads_;
  bool P_ = false;  // an early beat
  plat::Arr<LeadClasses, 1, MaxLeads> classes_{};
  // In nS_, nH_ and nD_ a lead of class 3 counts twice, so two such leads already exceed a limit
  // of 3.
  int nS_ = 0, nH_ = 0, nD_ = 0, nWide_ = 0, nNarrow_ = 0, nWW_ = 0;
  int strong_ = 0, weak_ = 0, chestStrong_ = 0;
  long widthSum_ = 0, widthCount_ = 0;

  void prematurity();
  void grade(int j);
  void mark4() {
    CycleMark[g_][c_] = 4;
    MarkedAny = 1;
  }
};

void FormCheck::prematurity() {
  const long before = RR[g_][c_ - 1], after = RR[g_][c_], M = GlobalMeanRR;
  if (before == 0 || M == 0) return;
  // With a mean of 200, intervals of 175 and 225 make the beat early (0.875 and 1.125). Narrowing
  // to float decides ties: 0.85 becomes slightly larger and passes s > 0.85.
  const float s = static_cast<float>(static_cast<double>(before + after) / M);
  const float p = static_cast<float>(static_cast<double>(before) / M);
  const float f = static_cast<float>(static_cast<double>(after) / M);
  P_ = (after > 0 && s > 0.85 && s < 1.3) || p < 0.8 || (p < 0.85 && f > 1.05) || (p < 0.9 && f > 1.1);
}

void FormCheck::grade(int j) {
  const int L = GroupLead(g_, j);
  const long c = c_;
  // A skipped lead keeps all classes at 0 and adds to no tally.
  if (QrsPeak[L][c] == 0 || QrsDriftMark[L][c] > 3) return;
  LeadClasses& k = classes_[j];
  if (LeadSwing2[L] > 0) k.S = deviation(QrsSwing[L][c], static_cast<double>(LeadSwing2[L]), true, P_);
  if (LeadRHeight3[L] > kNoTemplate) k.H = deviation(QrsRHeight[L][c], static_cast<double>(LeadRHeight3[L]), false, P_);
  if (LeadSDepth3[L] > kNoTemplate) k.D = deviation(QrsSDepth[L][c], static_cast<double>(LeadSDepth3[L]), false, P_);
  nS_ += (k.S >= 1) + (k.S == 3);
  nH_ += (k.H >= 1) + (k.H == 3);
  nD_ += (k.D >= 1) + (k.D == 3);
  // The widths of the R and S waves.
  const long rw = QrsRWidth[L][c], sw = QrsSWidth[L][c], trw = TemplateRWidth[L], tsw = TemplateSWidth[L];
  if (trw > 0 && rw > 0 && rw > 1.25 * static_cast<double>(trw) && rw > trw + 3) {
    k.WW = 1;
    ++nWW_;
  }
  if (tsw > 0 && sw > 0 && sw > 1.25 * static_cast<double>(tsw) && sw > tsw + 3) {
    // A lead with both waves widened counts once in nWW_, while its WW reaches 2.
    if (k.WW == 0) ++nWW_;
    ++k.WW;
  }
  // The QRS width.
  const double T = TemplateQrsWidth[L], X = QrsWidth[L][c], G = GroupQrsWidth;
  if (T > 0 && X > 0 && T > 0.7 * G) {
    const bool wide = (X > 1.25 * T && X > T + 7 && X > G + 7) ||
                      (k.S + k.H + k.D >= 2 && leads_ == 1 && X > 1.15 * T && X > T + 2 && X > G + 2);
    if (wide) {
      k.W = 1;
      // Without a widened R or S wave the width class stays at 1, however wide the QRS is.
      if (k.WW >= 1) {
        if (X > 1.4 * T) k.W = 2;
        if (k.W == 2 && X > 1.6 * T) k.W = 3;
      }
    } else if (1.25 * X < T && X < T - 7) {
      k.W = -1;
    }
    if (k.W >= 1) ++nWide_;
    if (k.W == -1) ++nNarrow_;
  }
  if (X > 0.8 * G) {
    widthSum_ += QrsWidth[L][c];
    ++widthCount_;
  }
  // A single lead drowned in noise is not tallied.
  if (leads_ == 1 && QrsNoise[c] > 100 && !P_ && k.H + k.D < 2) return;
  const int E = k.S + k.H + k.D;
  // Swing and height both in class 1 make a strong lead only with an early beat or a width
  // deviation; otherwise the lead is not even weak, unlike height and depth together.
  if (E >= 3 || (E >= 2 && (k.W != 0 || k.WW >= 1 || P_)) || (E >= 1 && k.W >= 1 && (k.WW >= 1 || P_))) {
    ++strong_;
    if (L > 6) ++chestStrong_;
  } else if (((k.S >= 1 || k.H >= 1 || k.D >= 1 || k.WW >= 1 || k.W != 0) && P_) ||
             ((k.S >= 1 || k.H >= 1 || k.D >= 1) && (k.WW >= 1 || k.W != 0)) || (k.H >= 1 && k.D >= 1) ||
             (k.W >= 1 && k.WW >= 1)) {
    ++weak_;
  }
}

void FormCheck::run() {
  // Must come before grading, which reads P_ for the deviation limits and the tallies.
  prematurity();
  for (int j = 1; j <= leads_; ++j) grade(j);
  const long meanWidth =
      widthCount_ > 0 ? q12e::round(static_cast<double>(widthSum_) / static_cast<double>(widthCount_)) : 0;
  int severe = 0;
  for (int j = 1; j <= leads_; ++j)
    if (classes_[j].S == 3 || classes_[j].H == 3 || classes_[j].W == 3) ++severe;
  const long before = RR[g_][c_ - 1], after = RR[g_][c_];
  const double M = GlobalMeanRR;
  const int limit1 = RowLimits[1];
  const int all = nS_ + nH_ + nD_ + nWide_ + nNarrow_;

  // The four-lead layout: a suspect early cycle may be a lead artefact.
  if (leads_ == 4 && LeadOrder[2] == 6 && LeadOrder[3] == 8 && LeadOrder[4] == 11 && before + after < 1.5 * M &&
      before < 0.9 * M && (strong_ >= 1 || weak_ >= 2) && (nS_ > limit1 || nH_ + nD_ > limit1 || nWide_ >= 1)) {
    CrossCheckFourLeads(g_, c_);
    // The cross-check answers through CycleMark; a 3 is final here.
    if (CycleMark[g_][c_] == 3) return;
  }
  if (leads_ >= 6) {
    const bool candidate = (P_ || chestStrong_ >= 2 || leads_ == 6) && chestStrong_ >= 1 && strong_ >= 2 &&
                           strong_ + weak_ >= 3 && (nWide_ >= 2 || (strong_ > leads_ / 2.0 && (P_ || meanWidth >= 25)));
    if (candidate && (nS_ > 3 || nH_ + nD_ > 3 || (SecondRound == 1 && all > 5))) mark4();
  } else {
    // A chest lead or three deviating leads are demanded only of records with 12 or more leads.
    const bool candidate = (strong_ >= 1 || strong_ + weak_ >= 2) &&
                           (LeadCount < 12 || chestStrong_ >= 1 || strong_ + weak_ >= 3) &&
                           (nWide_ >= 1 || (strong_ + weak_ >= leads_ / 2.0 && strong_ >= 1 && P_ && meanWidth >= 25));
    if (candidate &&
        (nS_ > limit1 || nH_ + nD_ > limit1 || (nWide_ >= 1 && P_) || (SecondRound == 1 && all > RowLimits[6])))
      mark4();
    if (leads_ == 1 && strong_ + weak_ >= 1) {
      const LeadClasses& k = classes_[1];
      if ((P_ && nWW_ >= 1) || nH_ + nD_ + nWide_ + nNarrow_ >= 2 || k.S >= 2 || k.H >= 2 || k.W >= 2) mark4();
    }
  }
  // Follow-up after the isoline slopes: strongly deviating lead complexes,
  // and a premature severe cycle.
  if (CycleMark[g_][c_] == 4 || severe == 0 || FormCheckPhase == 1) return;
  if (leads_ > 1)
    for (int j = 1; j <= leads_; ++j) {
      const LeadClasses& k = classes_[j];
      // Leads that grade skipped have zero classes, so their marks above 3 are not lowered. A lead
      // marked 3 here is still graded in a later call.
      if (k.S >= 2 || k.H >= 2 || k.W >= 2) QrsDriftMark[GroupLead(g_, j)][c_] = 3;
    }
  if (after == 0 || before == 0 || M == 0) return;
  const float ratio = static_cast<float>(static_cast<double>(before + after) / M);
  if (severe >= (leads_ >= 6 ? 3 : 1) && 1 < c_ && c_ < Cikl[g_] && ratio < 1.2) {
    // The outcome depends on earlier calls: once mark4 has set MarkedAny, the cycle gets 4; before
    // that it gets 3, or no mark in a single-lead group.
    if (MarkedAny == 1) CycleMark[g_][c_] = 4;
    else if (leads_ > 1) CycleMark[g_][c_] = 3;
  }
}

} // namespace

void CheckCycleForm(int g, int c) { FormCheck(g, c).run(); }

} // namespace q12e
