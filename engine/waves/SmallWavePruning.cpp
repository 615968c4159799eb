/*
 * Clears negligible one-sample waves from one edge of a lead cycle's QRS. A short-lived object
 * holds the lead, the cycle and the amplitude limit, and the method for the chosen side sets the
 * scan direction that small() reads. Both side methods work on references into the point tables,
 * so a point moved by one test is already moved for the next, and the order of the tests is part
 * of the result. A cleared point becomes 0.
 */
#include "engine/waves/SmallWavePruning.h"

#include <cstdlib>

#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"

namespace q12e {

namespace {

class Pruning {
public:
  Pruning(int lead, int cycle)
      : lead_(lead), cycle_(cycle), limit_(BaselineSwing[lead] > 1 ? 3 * BaselineSwing[lead] : 4) {}
  void onsetSide();
  void endSide();

private:
  const int lead_, cycle_;
  const long limit_;  // drops below this are negligible
  long direction_ = 1;

  long A(long p) const { return AnSignal[lead_][p]; }
  std::int32_t& at(LeadCycleSlots<std::int32_t>& table) { return table[lead_][cycle_]; }
  // The drop from the reference end of the pair to its other end, and the
  // width of the wave: how far the samples beyond the other end stay on its
  // side of the reference level.
  bool small(long first, long second) const;
};

// With f at 10, its neighbour k at 7 and the sample beyond k back at 10, the drop is 3 and the
// width 1, small under a limit of 4; were that next sample 9, the width would be at least 2 and
// the wave would stay.
bool Pruning::small(long first, long second) const {
  const long f = direction_ > 0 ? first : second;
  long k = direction_ > 0 ? second : first;
  const long diff = plat::chk16(A(f) - A(k));
  const long s = diff >= 0 ? 1 : -1;
  while (k + direction_ > 1 && k + direction_ < SampleCount && (A(f) - A(k + direction_)) * s > 0) k += direction_;
  return std::labs(diff) < limit_ && std::labs(k - f) == 1;
}

void Pruning::onsetSide() {
  direction_ = 1;
  auto& onset = at(QrsOnset);
  auto& rStart = at(RStart);
  auto& preTop = at(PreTop);
  auto& preTrough = at(PreTrough);
  auto& rVertex = at(QrsPeak);
  if (onset < rStart && small(onset, rStart)) onset = rStart;
  if (preTop <= 0) return;
  // While a step remains between onset and R start, RStart is the reference and the tests further
  // down are not tried.
  if (rStart > onset) {
    if (small(rStart, preTop)) {
      preTop = 0;
      if (A(preTrough) < A(rStart)) rStart = preTrough;
      preTrough = 0;
    }
    return;
  }
  if (small(onset, preTop)) {
    onset = preTop;
    preTop = 0;
    if (small(onset, preTrough)) onset = preTrough;
    rStart = preTrough;
    preTrough = 0;
    return;
  }
  if (preTrough > preTop && small(preTop, preTrough)) {
    preTrough = 0;
    if (A(rVertex) < A(preTop)) rVertex = preTop;
    preTop = 0;
  }
}

void Pruning::endSide() {
  direction_ = -1;
  auto& qrsEnd = at(QrsOffset);
  auto& r2Top = at(R2Top);
  auto& s2Bottom = at(S2Bottom);
  auto& sBottom = at(QrsTrough);
  auto& rVertex = at(QrsPeak);
  if (s2Bottom > 0 && small(s2Bottom, qrsEnd)) {
    qrsEnd = s2Bottom;
    s2Bottom = 0;
  }
  if (r2Top <= 0) return;
  // Also false when the step above has just cleared S2Bottom; R2Top is then measured against the
  // moved end.
  if (s2Bottom > 0) {
    if (small(r2Top, s2Bottom)) {
      r2Top = 0;
      if (A(s2Bottom) < A(sBottom)) sBottom = s2Bottom;
      s2Bottom = 0;
    }
  } else if (small(r2Top, qrsEnd)) {
    qrsEnd = r2Top;
    r2Top = 0;
    if (small(sBottom, qrsEnd)) qrsEnd = sBottom;
  }
  if (r2Top > 0 && small(sBottom, r2Top)) {
    if (A(rVertex) < A(r2Top)) rVertex = r2Top;
    // The S point moves on to the S after R2, or to the QRS end when there is none.
    if (s2Bottom > r2Top) {
      sBottom = s2Bottom;
      s2Bottom = 0;
    } else {
      sBottom = qrsEnd;
    }
    r2Top = 0;
  }
}

} // namespace

void PruneSmallWaves(int lead, int cycle, int side) {
  Pruning p(lead, cycle);
  if (side == 0) p.onsetSide();
  else p.endSide();
}

} // namespace q12e
