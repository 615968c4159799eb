// CheckLeadQuality with its walk step StepToNextPoint, and SignOf.
#include "engine/waves/PolylineApproximation.h"

#include <cmath>
#include <cstdlib>

#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage2State.h"
#include "engine/state/Stage3State.h"
#include "engine/waves/EndOfT.h"
#include "engine/waves/WavePointRoutines.h"

namespace q12e {

// Follows one side of a lead cycle outward from its R vertex and reduces the samples to straight
// segments held in the shared Approx tables. run clears the tables, seeds the first segment and
// then lets each step method name the next. A segment grows through follow and extend until a step
// deviates too far; bend then tests the turn, track collects its steps, vertex picks the corner
// and settle records the segment. settle also merges short links before it stores the new vertex,
// so tables and walk position must change in that order.
std::int16_t SignOf(float x) {
  if (x > 0) return 1;
  if (x == 0) return 0;
  return -1;
}

namespace {

constexpr int kMaxVertices = 50;
constexpr int kBendSteps = 10;

// One object serves one walk: done_ and the positions start from their initial values and run does
// not reset them.
class Polyline {
public:
  Polyline(int lead, int cycle, int direction)
      : lead_(lead), cycle_(cycle), dir_(direction > 0 ? 1 : -1), signal_(SparseSignal[lead]) {}
  void run();

private:
  enum class Next { Segment, Follow, Extend, Bend, Track, Vertex, Settle, Done };

  const int lead_, cycle_;
  const long dir_;
  const LeadBuffer& signal_;  // the lead's row of SparseSignal
  TDelinContext& ctx_ = DelinContext;

  // cur_ is the walk position and prev_ the point before it; last_ is the end of the last accepted
  // step, to which the walk can return. end_ is the corner chosen for the segment and anchor_ the
  // point its angle is measured from.
  long cur_ = 0, prev_ = 0, back_ = 0, last_ = 0, end_ = 0, anchor_ = 0;
  // base_ is the running angle of the segment, ang_ that of the latest step, dev_ their difference
  // and best_ the sharpest turn in the bend.
  float base_ = 0, ang_ = 0, dev_ = 0, best_ = 0;
  float tol1_ = 0, tol2_ = 0;
  long bendSign_ = 0;
  bool done_ = false;
  int t_ = 0, bestK_ = 0;
  long flat_ = 0, extreme_ = 0;
  plat::Arr<long, 1, kBendSteps> bendPos_{};
  plat::Arr<float, 1, kBendSteps> bendAng_{};
  plat::Arr<float, 1, kBendSteps> bendDev_{};

  long S(long p) const { return signal_[p]; }
  bool point(long p) const { return signal_[p] != NoSample; }
  long count() const { return ApproxCount; }
  // The isoline is a straight line through IsoRight: with slope 0.5 and level 12 there, a point 20
  // samples earlier has the level -10 + 12 = 2.
  long isoLevel(long p) const {
    return q12e::round(static_cast<double>(p - ctx_.IsoRight) * ctx_.IsoSlope + ctx_.IsoRightLevel);
  }
  // Angle in degrees of the step from a to b, b further along the walk.
  float angle(long a, long b) const {
    // Multiplying by dir_ keeps the run positive both ways: from 100 to 98 leftward it is 2 * -2 *
    // -1 = 4. A positive angle therefore means rising along the walk.
    return StepSlopeAngle(static_cast<std::int32_t>(S(b) - S(a)), static_cast<std::int32_t>(2 * (b - a) * dir_));
  }
  std::int16_t relative(float a) const { return plat::chk16(q12e::round(static_cast<double>(a) - ctx_.IsoAngle)); }
  bool step();
  bool qrsLimitCrossed() const;
  void reject() { LeadCycleReject[lead_][cycle_] = 1; }
  bool startPoints();
  void segmentStart();
  Next follow();
  void extend();
  Next bend();
  Next track();
  Next vertex();
  Next settle();
  void merge();
  void mergeInto(long k);
};

// Advances cur_ to the next point along the walk; true when the walk has
// ended (end_ is then the window edge).
bool Polyline::step() {
  auto edge = [this] {
    end_ = dir_ < 0 ? ctx_.IsoLeft : ctx_.IsoRightEnd;
    return true;
  };
  // The window is tested only before moving, so a step may land on the first point beyond the
  // edge; the next call then ends the walk.
  if (cur_ < ctx_.IsoLeft || cur_ > ctx_.IsoRightEnd) return edge();
  for (;;) {
    cur_ += dir_;
    if (cur_ < 1 || (cur_ > ctx_.IsoRightEnd && cur_ > SampleCount)) return edge();
    if (point(cur_)) return false;
  }
}

// True when the QRS limit lies between the last vertex but one and cur_. It reads vertex n - 1, so
// callers first check that there are two vertices.
bool Polyline::qrsLimitCrossed() const {
  const long n = count();
  if (dir_ < 0) return QrsOnset[lead_][cycle_] >= cur_ && ApproxVertex[n - 1] > QrsOnset[lead_][cycle_];
  return QrsOffset[lead_][cycle_] <= cur_ && ApproxVertex[n - 1] < QrsOffset[lead_][cycle_];
}

// The first segment starts on the far side of the R vertex and passes through it, which gives
// base_ a direction before the first step is taken.
bool Polyline::startPoints() {
  long p0, p1;
  if (RemeasureMode == 0) {
    p0 = QrsPeak[lead_][cycle_];
    if (dir_ > 0) {
      p1 = std::max(RStart[lead_][cycle_], QrsOnset[lead_][cycle_]);
      if (p1 >= p0) {
        p1 = p0 - 2;
        while (p1 > 0 && !point(p1)) --p1;
      }
    } else {
      p1 = QrsTrough[lead_][cycle_];
      if (p1 <= p0) {
        p1 = p0 + 2;
        while (p1 < SampleCount && !point(p1)) ++p1;
      }
    }
  } else {
    p0 = CycleWavePoints.RVertex;
    p1 = dir_ > 0 ? CycleWavePoints.RStart : CycleWavePoints.SBottom;
  }
  // Also catches the search above when it runs down to 0 without finding a sample.
  if (p1 == 0 || p1 == p0) {
    if (dir_ > 0) {
      p1 = p0 - 1;
      while (!point(p1) && p1 >= ctx_.IsoLeft) --p1;
    } else {
      p1 = p0 + 1;
      while (!point(p1) && p1 <= ctx_.IsoRightEnd) ++p1;
    }
  }
  if (std::labs(S(p1)) >= 32000) {  // no start point
    reject();
    return false;
  }
  base_ = angle(p1, p0);
  ApproxVertex[1] = static_cast<std::int32_t>(p1);
  anchor_ = p1;
  cur_ = p0;
  back_ = p0;
  ang_ = base_;
  return true;
}

// Steep segments get wider tolerances, since base_ then changes more from step to step: a
// deviation of 8 degrees is a bend at base 30 but not at base 60.
void Polyline::segmentStart() {
  t_ = 0;
  if (std::fabs(base_) > 45) {
    tol1_ = 9;
    tol2_ = 15;
  } else {
    tol1_ = 6;
    tol2_ = 13;
  }
  AngleLow = static_cast<std::int16_t>(tol1_);
  AngleMid = static_cast<std::int16_t>(tol2_);
  AngleHigh = 30;
  // Without this, follow could take a step of the previous segment for the beginning of a new
  // bend.
  bendDev_[1] = 0;
}

void Polyline::extend() {
  // The mean with the whole chord lets the angle drift slowly: base 20 and chord 30 give 25.
  base_ = (angle(anchor_, cur_) + base_) / 2;
  bendPos_[1] = prev_;
  bendAng_[1] = ang_;
  bendDev_[1] = dev_;
  last_ = cur_;
}

Polyline::Next Polyline::follow() {
  prev_ = cur_;
  if (step()) {
    done_ = true;
    return Next::Settle;
  }
  ang_ = angle(prev_, cur_);
  dev_ = ang_ - base_;
  const long vn = ApproxVertex[count()];
  // A step starting one sample from the vertex at almost its height is too close to it to show a
  // turn.
  if (std::labs(prev_ - vn) == 1 && std::labs(S(prev_) - S(vn)) <= 2) return Next::Extend;
  if (std::fabs(dev_) > tol1_) {
    // Only at the narrow tolerance: after a deviation of 4, one of 7 exceeds 6 with the same sign,
    // so the bend is dated back to the first of them.
    if (dir_ < 0 && tol1_ < 8 && dev_ * bendDev_[1] > 0) {
      // The bend began one step earlier.
      prev_ = bendPos_[1];
      ang_ = bendAng_[1];
      dev_ = bendDev_[1];
      cur_ = last_;
    }
    return Next::Bend;
  }
  // The leftward walk climbing off a steep fall turns at a smaller angle.
  const bool climbing =
      dir_ < 0 && base_ < -80 && dev_ > 0 && S(vn) - S(prev_) > 50 && plat::chk16(S(prev_) - isoLevel(prev_)) >= 40;
  if (!climbing) return Next::Extend;
  if (dev_ > 5) return Next::Bend;
  // Compares the new step with a chord over at least 3 samples already walked, so a gradual turn
  // shows too: -81 after -85 differs by 4 and counts as a bend.
  long k = prev_ + 3;
  while (!point(k)) ++k;
  return ang_ - angle(k, prev_) > 3.5f ? Next::Bend : Next::Extend;
}

Polyline::Next Polyline::bend() {
  bendSign_ = SignOf(dev_);
  // A bend starts its steps anew: steps 1..t_ are the bend's own (each is
  // written before it is read, nothing reads beyond t_).
  t_ = 1;
  bendPos_[1] = prev_;
  bendAng_[1] = ang_;
  bendDev_[1] = dev_;
  last_ = cur_;

  const float adev = std::fabs(dev_), abase = std::fabs(base_);
  const long stepLen = std::labs(cur_ - prev_), backLen = std::labs(back_ - prev_);
  const bool outsideQrs = cur_ < QrsOnset[lead_][cycle_] || cur_ > QrsOffset[lead_][cycle_];
  // These turns are taken without a confirming step: a steep fall, a large turn, or a QRS limit
  // just passed. The length tests keep short steps from deciding alone.
  if (base_ < -80 || adev > 80 || (adev > 30 && stepLen > 1) ||
      (adev > tol2_ && abase <= 70 && stepLen > 2 && backLen > 2) || (count() > 1 && qrsLimitCrossed()) ||
      (outsideQrs && adev > 10.5f && abase <= 45 && SignOf(base_) * ang_ < 10.5f && stepLen > 2 && backLen > 2))
    return Next::Vertex;

  // Confirm the bend with the next step.
  back_ = prev_;
  prev_ = cur_;
  if (step()) {
    done_ = true;
    return Next::Settle;
  }
  // If the bend step is steeper in the segment's own direction, it becomes the base: 20 with a
  // step of 28 gives 28.
  if (std::fabs(base_) < SignOf(base_) * ang_) base_ = ang_;
  ang_ = angle(back_, cur_);
  dev_ = ang_ - base_;
  // Positive while the chord over both steps still leans to the side of the bend. With tolerance
  // 6, above 4 it is tracked, from 0 to 4 the segment goes on, and below -tol2_ a new bend opens
  // the other way.
  const float turn = static_cast<float>(bendSign_) * dev_;
  if (turn > tol1_ - 2) return Next::Track;
  if (turn >= 0) return Next::Extend;
  if (turn < -tol2_) {
    t_ = 1;
    bendPos_[1] = prev_;
    bendAng_[1] = ang_;
    bendDev_[1] = dev_;
    last_ = cur_;
    bendSign_ = SignOf(dev_);
    return Next::Track;
  }
  ang_ = angle(prev_, cur_);
  dev_ = ang_ - base_;
  if (std::fabs(dev_) > tol1_) return Next::Bend;
  back_ = cur_;
  const float q = ang_;
  if (step()) {
    done_ = true;
    return Next::Settle;
  }
  ang_ = angle(back_, cur_);
  // The last step was only a look ahead; the walk goes back to one of the two points before it,
  // the earlier if the angle swung back against the bend.
  cur_ = static_cast<float>(bendSign_) * (ang_ - q) < 0 ? prev_ : back_;
  return Next::Extend;
}

Polyline::Next Polyline::track() {
  t_ = 1;
  // Returns to the end of the bend's first step, because bend may have walked one step further to
  // confirm it.
  cur_ = last_;
  ang_ = bendAng_[1];
  for (;;) {
    prev_ = cur_;
    const float q = ang_;
    // done_ stays unset here, so the corner is stored first and the next segment meets the walk's
    // end again.
    if (step()) return Next::Vertex;
    ang_ = angle(prev_, cur_);
    const float d = static_cast<float>(bendSign_) * (ang_ - q);
    // The bend is over when it turns back, turns by less than 5 degrees away from its start, or
    // flattens over a long step. The limit on t_ keeps the step arrays within their 10 entries.
    if (d < 0 || (d < 5 && std::labs(cur_ - bendPos_[1]) > 2) ||
        (std::labs(cur_ - prev_) >= 6 && d < static_cast<float>(bendSign_) * bendDev_[1] / 2) || t_ > 9)
      return Next::Vertex;
    ++t_;
    bendPos_[t_] = prev_;
    bendAng_[t_] = ang_;
    // From the second step on this is the turn against the preceding step, whereas entry 1 is the
    // deviation from base_.
    bendDev_[t_] = ang_ - bendAng_[t_ - 1];
    last_ = cur_;
    if ((count() > 1 && qrsLimitCrossed()) || std::labs(bendPos_[t_] - bendPos_[1]) > 10) return Next::Vertex;
  }
}

// The vertex that ends the segment: the sharpest turn of the bend, its
// extreme point, or its first step.
Polyline::Next Polyline::vertex() {
  bendSign_ = SignOf(bendDev_[1]);
  best_ = 0;
  bestK_ = 1;
  end_ = bendPos_[1];
  // Turns of 12, 25 and 8 degrees select the second step.
  for (int k = 1; k <= t_; ++k)
    if (std::fabs(best_) < static_cast<float>(bendSign_) * bendDev_[k]) {
      best_ = bendDev_[k];
      bestK_ = k;
      end_ = bendPos_[k];
    }
  flat_ = 0;
  extreme_ = 0;
  if (std::fabs(base_) > 60 && std::fabs(best_) <= 50) {
    end_ = bendPos_[1];
    return Next::Settle;
  }
  const float iso = ctx_.IsoAngle;
  // If the bend ends near the isoline's angle, flat_ becomes the start of its level tail; if
  // instead the segment arrived level, it becomes the last step still level.
  if (std::fabs(bendAng_[t_] - iso) <= 13) {
    for (int k = t_; k > 0 && std::fabs(bendAng_[k] - iso) < 6.5f; --k) flat_ = bendPos_[k];
  } else if (std::fabs(base_ - iso) <= 13) {
    flat_ = bendPos_[1];
    for (int k = 1; k <= t_ && std::fabs(bendAng_[k] - iso) < 6.5f; ++k) flat_ = bendPos_[k];
  }
  // Opposite slopes before and after mean a peak or a trough, whose highest or lowest step point
  // is kept.
  if (base_ * bendAng_[t_] < 0) {
    long level = base_ > 0 ? NoSample : 1000;
    for (int k = 1; k <= t_; ++k) {
      const long v = S(bendPos_[k]);
      if (base_ > 0 ? v > level : v < level) {
        level = v;
        extreme_ = bendPos_[k];
      }
    }
  }
  // A turn of up to 50 degrees is rounded, so its extreme is the better corner; a sharper one
  // keeps the sharpest step.
  if (extreme_ > 0 && std::fabs(best_) <= 50) end_ = extreme_;
  return Next::Settle;
}

Polyline::Next Polyline::settle() {
  if (S(end_) <= NoSample) end_ = NearestValidPoint(lead_, static_cast<std::int32_t>(end_));
  const long n = count();
  anchor_ = ApproxExtreme[n] > 0 ? ApproxExtreme[n] : ApproxVertex[n];
  if (end_ == anchor_) {
    // The segment collapsed onto its start: inside the window the lead
    // cycle is rejected; at its edge the end moves on by 4 samples.
    if (ctx_.IsoLeft < end_ && end_ < ctx_.IsoRightEnd) {
      reject();
      return Next::Done;
    }
    end_ += dir_ < 0 ? -4 : 4;
    if (cur_ < 1 || cur_ > WorkCountMargin) {
      reject();
      return Next::Done;
    }
    end_ = NearestValidPoint(lead_, static_cast<std::int32_t>(end_));
    if (end_ == anchor_) {
      reject();
      return Next::Done;
    }
  }
  ApproxLength[n] = std::labs(end_ - anchor_);
  ApproxAngle[n] = relative(angle(anchor_, end_));
  ApproxHeight[n] = plat::chk16(S(ApproxVertex[n]) - isoLevel(ApproxVertex[n]));
  // Must run before the new vertex is added, as it may lower the count and the vertex then takes
  // the freed entry.
  merge();
  // The end of the walk closes the last segment but is not stored as a vertex.
  if (done_) return Next::Done;
  if (count() > kMaxVertices - 1) return Next::Done;  // too jagged (tremor?): 50 vertices stand
  const long m = count() + 1;
  ApproxCount = m;
  ApproxVertex[m] = static_cast<std::int32_t>(end_);
  ApproxFlat[m] = static_cast<std::int32_t>(flat_);
  ApproxExtreme[m] = static_cast<std::int32_t>(extreme_);
  ApproxStartAngle[m] = relative(bendAng_[t_]);

  // Resume the walk: from the sharpest turn when it lies beyond the vertex.
  if (std::fabs(best_) > 40 && (bendPos_[bestK_] - end_) * dir_ > 0) {
    base_ = ang_ = bendAng_[bestK_];
    cur_ = anchor_ = bendPos_[bestK_];
    // A flat or extreme point beyond the new walk position would lie in the next segment, so it is
    // dropped.
    if (ApproxFlat[m] > 0 && (ApproxFlat[m] - cur_) * dir_ > 0) ApproxFlat[m] = 0;
    if (ApproxExtreme[m] > 0 && (ApproxExtreme[m] - cur_) * dir_ > 0) ApproxExtreme[m] = 0;
    if (step()) return Next::Done;
  } else {
    base_ = ang_ = bendAng_[t_];
    cur_ = last_;
    anchor_ = bendPos_[t_];
  }
  return Next::Segment;
}

// Segment k absorbs segment k + 1, which ends at end_.
void Polyline::mergeInto(long k) {
  ApproxLength[k] = ApproxLength[k] + ApproxLength[k + 1];
  ApproxAngle[k] = relative(angle(ApproxVertex[k], end_));
  ApproxCount = static_cast<std::int16_t>(k);
}

// Short links between vertices are merged away.
void Polyline::merge() {
  const long n = count();
  if (n <= 2) return;
  auto& A = ApproxAngle;
  auto& C = ApproxLength;
  if (C[n - 1] < 3) {
    const long fa = A[n - 2] - A[n - 1], fb = A[n - 1] - A[n], fc = A[n - 2] - A[n];
    // Two turns the same way form a curve and stay: angles 40, 20, 5 are kept, while 40, 10, 35
    // are a jog that may go.
    if (fa * fb > 0) return;
    const long h = plat::chk16(S(ApproxVertex[n]) - S(ApproxVertex[n - 1]));
    // Next to a steep segment or a clear overall turn only a one-sample link can go, and not if it
    // is much steeper than both neighbours or reverses the slope by 2 or more.
    if (std::labs(A[n - 2]) > 60 || std::labs(fc) > 25) {
      if (C[n - 1] >= 2) return;
      if (2 * std::labs(A[n - 2]) < std::labs(A[n - 1]) && std::labs(A[n - 1]) > 2 * std::labs(A[n])) return;
      if (static_cast<long>(A[n - 2]) * A[n - 1] < 0 && std::labs(h) >= 2) return;
    } else {
      // On gentle ground a sharp link needs height to survive: a turn of 35 with height 4 stays, a
      // turn of 25 with height 4 is merged.
      if ((std::labs(fa) > 30 || std::labs(fb) > 30) && std::labs(h) > 3) return;
      if ((std::labs(fa) > 20 || std::labs(fb) > 20) && std::labs(h) > 5) return;
    }
    mergeInto(n - 1);
    const long m = count();
    // The merged segment may now run nearly parallel to the one before; n was at least 3, so m - 1
    // is at least 1.
    if (std::labs(A[m - 1] - A[m]) <= 5 && C[m - 1] < 5) mergeInto(m - 1);
    return;
  }
  if (std::labs(A[n - 1] - A[n]) <= 5 && C[n - 1] < 5) mergeInto(n - 1);
}

void Polyline::run() {
  plat::zeroFill(ApproxVertex);
  plat::zeroFill(ApproxFlat);
  plat::zeroFill(ApproxExtreme);
  plat::zeroFill(ApproxAngle);
  plat::zeroFill(ApproxStartAngle);
  plat::zeroFill(ApproxLength);
  plat::zeroFill(ApproxHeight);
  ApproxCount = 1;
  if (!startPoints()) return;
  Next next = Next::Segment;
  while (next != Next::Done) {
    switch (next) {
      case Next::Segment:
        segmentStart();
        next = Next::Follow;
        break;
      case Next::Follow: next = follow(); break;
      case Next::Extend:
        extend();
        next = Next::Follow;
        break;
      case Next::Bend: next = bend(); break;
      case Next::Track: next = track(); break;
      case Next::Vertex: next = vertex(); break;
      case Next::Settle: next = settle(); break;
      case Next::Done: break;
    }
  }
}

} // namespace

void CheckLeadQuality(int lead, int cycle, int direction) { Polyline(lead, cycle, direction).run(); }

} // namespace q12e
