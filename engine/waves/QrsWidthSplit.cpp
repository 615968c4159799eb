// SplitCyclesByQRSWidth: in every lead group, two populations of cycles that
// differ in QRS duration (a narrowest and a widest usable cycle far enough
// apart), the kind of wide complex that dominates (CycleKindCode 2 right,
// 3 left, 4 notched) and its cycles (CycleShapeCode); on the way the narrow
// cycles whose QRS onsets agree are accepted for the P analysis
// (CycleFormMatch), late class-4 cycles count as normal, cycles without a QRS
// duration become unusable, and a lead left with no usable normal cycle gets
// its rejected ones back.
#include "engine/waves/QrsWidthSplit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/qrs/Stage1Support.h"
#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage2State.h"
#include "engine/state/Stage3State.h"
#include "engine/waves/DelineationWorkers.h"

namespace q12e {

namespace {

// The change grade (0..3) of a measure x against its reference m; ratio is
// the ratio of the first grade.
int ChangeGrade(double x, double m, double ratio) {
  if (!((x > ratio * m && x > m + 35) || (x < m / ratio && x < m - 30))) return 0;
  int grade = 1;
  if ((x > 1.6 * m || x < m / 1.6) && std::fabs(x - m) > 50) grade = 2;
  if ((x > 2 * m || x < m / 2) && std::fabs(x - m) > 70) grade = 3;
  return grade;
}

int Quorum(int k) { return RowLimits[k]; }

class WidthSplit {
public:
  explicit WidthSplit(int g) : g_(g) {}
  void run();

private:
  const int g_;
  long v(int i) const { return GroupSpan13[g_][i]; }
  bool candidate(int i) const {
    const int mark = CycleMark[g_][i];
    const int rr = CycleRR(g_, i);
    const int label = RhythmCode[g_][i];
    return (mark == 0 || (mark == 4 && rr > 0.9 * MeanRR[g_] && rr > 100)) && label != 5 && label != 7;
  }
  int rejections(int i) const {
    int n = 0;
    for (int k = 1; k <= LeadsPerGroup; ++k)
      if (LeadCycleReject[GroupLead(g_, k)][i] != 0) ++n;
    return n;
  }
  bool pairFound();
  bool populationsDiffer();
  int shapeKind();
  void mark(int kind);
  void giveBack();

  long maxV_ = 0, minV_ = 1000;
  int maxI_ = 0, minI_ = 0;
  double mid_ = 0;
};

void WidthSplit::run() {
  for (int i = 1; i <= MaxCycles; ++i) CycleShapeCode[g_][i] = 0;
  if (!pairFound()) return;
  mid_ = (minV_ + maxV_) * 0.5;
  if (!populationsDiffer()) return;
  const int kind = shapeKind();
  if (kind == 0) return;
  CycleKindCode = static_cast<std::uint8_t>(kind);
  mark(kind);
  giveBack();
}

// The widest and the narrowest usable cycle, far enough apart.
bool WidthSplit::pairFound() {
  const int n = Cikl[g_];
  for (int i = 2; i <= n; ++i)
    if (candidate(i) && v(i) > 0 && rejections(i) < Quorum(4) && GroupPoint6[g_][i] > 0 && v(i) > maxV_) {
      maxV_ = v(i);
      maxI_ = i;
    }
  if (maxV_ <= 27) return false;
  for (int i = 2; i <= n; ++i)
    if (candidate(i) && v(i) > 12 && rejections(i) < Quorum(6) && GroupPoint6[g_][i] > 0 && v(i) < minV_) {
      minV_ = v(i);
      minI_ = i;
    }
  return minI_ != 0 && minV_ <= 0.8 * maxV_ && minV_ <= 43 &&
         (minV_ <= 35 || minV_ <= 0.72 * maxV_ || CycleFormChanged(g_, minI_));
}

// Whether the two populations differ in form, in notching
// with a short PQ, or clearly in duration with a longer R width.
bool WidthSplit::populationsDiffer() {
  int nNarrow = 0, nNarrowChanged = 0, nNarrowSame = 0, nNarrowPQ = 0, nNarrowClean = 0;
  int nWide = 0, nWideChanged = 0, nWideSame = 0, nWideStrong = 0, nWidePQ = 0, nWideClean = 0;
  const int q3 = Quorum(3);
  for (int i = 2; i <= Cikl[g_]; ++i) {
    if (!(candidate(i) && v(i) > 12 && rejections(i) < Quorum(6))) continue;
    const bool changed = CycleFormChanged(g_, i);
    const int s = ShortPQLeads[i];
    if (v(i) <= mid_) {
      ++nNarrow;
      ++(changed ? nNarrowChanged : nNarrowSame);
      if (s >= q3) ++nNarrowPQ;
      else if (s == 0) ++nNarrowClean;
    } else {
      ++nWide;
      ++(changed ? nWideChanged : nWideSame);
      if (s > q3) ++nWideStrong;
      if (s >= q3) ++nWidePQ;
      else if (s == 0) ++nWideClean;
    }
  }
  if (((nWidePQ > 1.5 * nWideClean || (nWidePQ >= nWideClean && nWideStrong > 0)) && nNarrowPQ < 0.5 * nNarrowClean) ||
      (nWide > nNarrow ? nNarrowSame < 2 * nNarrowChanged : nWideSame < 2 * nWideChanged))
    return true;
  const double lo = static_cast<double>(minV_), hi = static_cast<double>(maxV_);
  if (!(lo <= 0.7 * hi && (lo <= 0.6 * hi || (lo <= 27 && hi - lo >= 13)) &&
        (lo <= 0.5 * hi || (lo <= 30 && hi - lo >= 13))))
    return false;
  int nLonger = 0, nSimilar = 0;
  for (int k = 1; k <= LeadsPerGroup; ++k) {
    const int l = GroupLead(g_, k);
    const double a = WaveParams[l][minI_][TcVVO], b = WaveParams[l][maxI_][TcVVO];
    if (!(a > 0 && b > 0)) continue;
    if (b > a + 0.03 && a < 0.75 * b) ++nLonger;
    else if (b < a + 0.02 && a > 0.85 * b) ++nSimilar;
  }
  return nSimilar <= 1.5 * nLonger;
}

// The shape signs of the wide cycles and the kind that
// dominates (0 = none); the narrow cycles whose onsets agree are accepted
// for the P analysis.
int WidthSplit::shapeKind() {
  int nWideAll = 0, nNotched = 0, nRight = 0, nLeft = 0;
  const int q2 = Quorum(2), q3 = Quorum(3), q4 = Quorum(4);
  for (int i = 1; i <= Cikl[g_]; ++i) {
    if (!candidate(i)) continue;
    if (v(i) <= mid_ && !(v(i) > 0.8 * maxV_ && ShortPQLeads[i] >= q3)) {
      if (CycleFormMatch[g_][i] == 1) continue;
      int agree = 0;
      for (int k = 1; k <= LeadsPerGroup; ++k) {
        const int l = GroupLead(g_, k);
        if (LeadCycleReject[l][i] == 0 && std::labs(CycleRefPoint[g_][i] - WavePoints[l][i][6]) < 7) ++agree;
      }
      if (agree >= 0.5 * LeadsPerGroup) CycleFormMatch[g_][i] = 1;
      continue;
    }
    ++nWideAll;
    int right = 0, left = 0, notch = 0;
    for (int k = 1; k <= LeadsPerGroup; ++k) {
      const int l = GroupLead(g_, k);
      if (LeadCycleReject[l][i] != 0) continue;
      const int mark6 = WaveCodes[l][i][6];
      const auto& p = WaveParams[l][i];
      const bool secondR =
          (mark6 == 6 || (mark6 == 5 && (p[TcR2] > p[TcR1] - 4 || p[TcR2] > p[TcR1] / 2))) && p[TcS2] < p[TcR] / 2;
      if (secondR && (l == 7 || l == 8)) ++right;
      if (secondR && (l == 1 || l == 2 || l == 5 || l == 11 || l == 12)) ++left;
      if (AtrialWaveAmp[l] < 6 && mark6 != 5 && p[TcVVO] < 0.06f && WaveCodes[l][i][2] == 2) ++notch;
    }
    if (notch >= q4) ++nNotched;
    else if (right > q2 || right > left) ++nRight;
    else if (left > q2) ++nLeft;
  }
  if (nRight + nLeft + nNotched == 0) return 0;
  const double scale = RecordUnits;
  if (nNotched > nRight && nNotched > nLeft && nNotched > scale && nNotched > nWideAll / 2.0) return 4;
  if (nRight > nLeft && nRight > scale && nRight > nWideAll / 2.0) return 2;
  if (nLeft > nRight && nLeft > scale && nLeft > nWideAll / 2.0) return 3;
  return 0;
}

// The cycles of the kind; late class-4 cycles in pass 2 count as
// normal; a normal cycle without a QRS duration is unusable.
void WidthSplit::mark(int kind) {
  const int q3 = Quorum(3);
  for (int i = 1; i <= Cikl[g_]; ++i) {
    const int before = CycleRR(g_, i), after = CycleRR(g_, i + 1);
    if (CycleMark[g_][i] == 4 && DelineationPass == 2 && after > 0 &&
        (static_cast<double>(before) / after > 0.75 || (before == 0 && after < 1.13 * MeanRR[g_])))
      CycleMark[g_][i] = 0;
    if (CycleMark[g_][i] != 0) continue;
    const long w = v(i);
    const int s = ShortPQLeads[i];
    if (w > mid_) CycleShapeCode[g_][i] = static_cast<std::uint8_t>(kind);
    else if (kind == 4 && (((w > 0.8 * maxV_ || w > 1.3 * minV_) && s >= q3) || (w > minV_ + 2 && s > q3)))
      CycleShapeCode[g_][i] = static_cast<std::uint8_t>(kind);
    if (w == 0) CycleMark[g_][i] = 3;
  }
}

// A lead without any usable normal cycle gets back the normal
// cycles rejected for a disturbed complex; pass 2 then runs again.
void WidthSplit::giveBack() {
  for (int k = 1; k <= LeadsPerGroup; ++k) {
    const int l = GroupLead(g_, k);
    bool usable = false;
    for (int i = 1; i <= Cikl[g_] && !usable; ++i)
      usable = CycleMark[g_][i] == 0 && CycleShapeCode[g_][i] == 0 && LeadCycleReject[l][i] == 0;
    if (usable) continue;
    for (int i = 1; i <= Cikl[g_]; ++i) {
      if (!(CycleMark[g_][i] == 0 && CycleShapeCode[g_][i] == 0 && LeadCycleReject[l][i] != 0 && QrsPeak[l][i] > 0 &&
            QrsDriftMark[l][i] >= 4))
        continue;
      LeadCycleReject[l][i] = 0;
      QrsDriftMark[l][i] = 0;
      if (DelineationPass == 2) DelineationPass = 1;
    }
  }
}

} // namespace

bool CycleFormChanged(int group, int cycle) {
  ShortPQLeads[cycle] = 0;
  int cR = 0, cS = 0, cBig = 0, cPrec = 0, cAny = 0;
  for (int k = 1; k <= LeadsPerGroup; ++k) {
    const int l = GroupLead(group, k);
    if (QrsPeak[l][cycle] == 0 || QrsDriftMark[l][cycle] >= 4) continue;
    if (l != 7 && l != 8 && AtrialWaveAmp[l] < 6 && WaveCodes[l][cycle][2] == 2 && WaveParams[l][cycle][TcPQ] < 0.15f)
      ShortPQLeads[cycle] = plat::chk16(ShortPQLeads[cycle] + 1);
    int fR = 0, fS = 0;
    if (LeadSwing2[l] > 0) {
      fR = ChangeGrade(QrsSwing[l][cycle], LeadSwing2[l], 1.3);
      cR += fR == 3 ? 2 : (fR >= 1 ? 1 : 0);
    }
    if (LeadRHeight3[l] > NoSample) fS = ChangeGrade(QrsRHeight[l][cycle], LeadRHeight3[l], 1.4);
    if (LeadSDepth3[l] > NoSample) fS = std::max(fS, ChangeGrade(QrsSDepth[l][cycle], LeadSDepth3[l], 1.4));
    if (fS >= 1) cS += fS == 3 ? 2 : 1;
    if (fR + fS > 2) {
      ++cBig;
      if (l >= 7) ++cPrec;
    }
    if (fR >= 1 || fS >= 1) ++cAny;
  }
  if (LeadsPerGroup < 6)
    return (cBig > 0 || cAny > Quorum(1)) && (cR > Quorum(1) || cS > Quorum(1) || cR + cS > Quorum(6));
  return cPrec > 0 && cBig > 1 && cAny > 2 && (cR > 3 || cS > 3 || cR + cS > 4);
}

void SplitCyclesByQRSWidth() {
  CycleKindCode = 0;
  for (int g = 1; g <= GroupCount; ++g) WidthSplit(g).run();
}

} // namespace q12e
