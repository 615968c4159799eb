// The end of T of a group cycle (FindCycleTEnd with its lead step
// FindLeadTEnd) and NearestValidPoint.
#include "engine/waves/EndOfT.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage2State.h"

namespace q12e {

// Candidates are tested outwards in pairs with the earlier one first, so a tie goes to the left:
// with 100 empty and both 98 and 102 filled, 98 is returned. The result can still be a position
// without a value when the whole row is empty.
std::int32_t NearestValidPoint(int lead, std::int32_t position) {
  // At least 1, so the clamped range is never empty even with SampleCount 0 or 1.
  const long hi = std::max(1L, static_cast<long>(SampleCount) - 1);
  auto clamp = [hi](long p) { return p < 1 ? 1L : (p > hi ? hi : p); };
  const long start = clamp(position);
  if (SparseSignal[lead][start] != NoSample) return static_cast<std::int32_t>(start);
  // position - 1, position + 1, position - 2, ... until both sides have
  // passed the ends of the range: a row without any value there gives the
  // position itself.
  for (long k = 1; position - k >= 1 || position + k <= hi; ++k) {
    // Once one side has passed its end, clamp() repeats that end point, which has already been
    // found empty, while the other side goes on.
    const long before = clamp(position - k), after = clamp(position + k);
    if (SparseSignal[lead][before] != NoSample) return static_cast<std::int32_t>(before);
    if (SparseSignal[lead][after] != NoSample) return static_cast<std::int32_t>(after);
  }
  return static_cast<std::int32_t>(start);
}

namespace {

// What one lead gives for the cycle in hand; all 0 at the start of a call.
struct LeadTWork {
  // The baseline is a line: its level at p is BaseValue + (p - BasePos) * BaseSlope.
  std::int32_t BasePos;
  std::int16_t BaseValue;
  float BaseSlope;
  // A position of 0 means that no such extreme was found; amplitudes are measured from the
  // baseline and keep their sign.
  std::int32_t MaxPos, MaxAmp, MinPos, MinAmp, PeakPos, PeakAmp;
  // EndPos 0 marks a lead without an end, which combine() passes over. Steepness is a signed
  // 5-sample step and serves as the lead's weight by its absolute value.
  std::int32_t EndPos, EndPos2, TangentEnd, Steepness, Drop, AfterDrop;
};

// One search for one group cycle. run() sets the window, then takes either the early-beat path or
// the lead by lead search followed by combine(); both finish in finish(). S(), A(), point() and
// amplitude() read the row of lead_, so lead_ must be set before any of them is used.
class TEndSearch {
public:
  TEndSearch(int group, int cycle) : g_(group), c_(cycle) {}
  void run();

private:
  const int g_, c_;
  int lead_ = 0;        // the lead in hand
  long polarity_ = 0;   // slope direction during the peak scan, then the T polarity
  long x6_ = 0, next6_ = 0;
  long normEnd_ = 0, lowBound_ = 0, highBound_ = 0, nextLimit_ = 0, hardEnd_ = 0, reach_ = 0, searchEnd_ = 0,
       start_ = 0;
  LeadTWork work_[MaxLeads + 1] = {};

  bool lastCycle() const { return c_ >= Cikl[g_]; }
  long S(long p) const { return SparseSignal[lead_][p]; }
  long A(long p) const { return AnSignal[lead_][p]; }
  bool point(long p) const { return SparseSignal[lead_][p] > NoSample; }
  // Height above the sloping baseline: with BasePos 100, BaseValue 10 and BaseSlope 0.1, a signal
  // of 40 at 150 gives 40 - 10 - 5 = 25.
  long amplitude(const LeadTWork& w, long p) const {
    return plat::chk16(S(p) - w.BaseValue - q12e::round(static_cast<double>(p - w.BasePos) * w.BaseSlope));
  }
  // LeadOrder is one flat list counted from 1: with three leads per group, lead 1 of group 2 is
  // entry 4.
  int leadAt(int i) const { return LeadOrder[(g_ - 1) * LeadsPerGroup + i]; }

  void earlyBeatCorrection();
  void searchLead(LeadTWork& w);
  bool baseline(LeadTWork& w);
  void scanPeaks(LeadTWork& w);
  void findLeadTEnd(LeadTWork& w);
  void review(LeadTWork& w);
  void combine();
  void finish();
};

void TEndSearch::run() {
  x6_ = X6[g_][c_];
  next6_ = lastCycle() ? 0 : static_cast<long>(X6[g_][c_ + 1]);
  // With QtcNorm 0.4 the normal QT is 100 samples and the long one 120. For X6 at 1000, normEnd_
  // is then 1100, reach_ 1140 and hardEnd_ 1155, unless the record ends earlier.
  const long normQt = q12e::round(static_cast<double>(QtcNorm) * 250.0);
  const long longQt = q12e::round(static_cast<double>(QtcNorm) * 1.2 * 250.0);
  normEnd_ = x6_ + normQt;
  lowBound_ = plat::chk16(x6_ + QtNormLow);
  highBound_ = plat::chk16(x6_ + QtNormHigh);
  nextLimit_ = lastCycle() ? SampleCount - 10 : next6_ - 5;
  hardEnd_ = std::min<long>(x6_ + longQt + 35, SampleCount - 10);
  reach_ = x6_ + longQt + 20;

  // A premature next beat inside the expected QT.
  if (!lastCycle() && next6_ >= 1 && next6_ - 5 < hardEnd_) {
    // Only a next beat that is marked premature, starts before the normal QT is over and follows a
    // short RR takes this path. Any other early beat just shortens the window below.
    if ((CycleMark[g_][c_ + 1] == 4 || RhythmCode[g_][c_ + 1] == 7) && next6_ < normEnd_ && RR[g_][c_] < 120) {
      earlyBeatCorrection();
      finish();
      return;
    }
    // The T search has to stop before the next QRS: with the next X6 at 1130 the limit falls from
    // 1155 to 1125.
    hardEnd_ = next6_ - 5;
  }
  // Too close to the end of the record.
  if (reach_ > SampleCount - 10 && CycleMark[g_][c_] < 4) {
    // Returning without finish() leaves CycleTEnd and CycleQT as they were. Mark 3 later makes
    // smoothBaseline() and copyQrsRegions() in FormCycles.cpp skip the cycle.
    CycleMark[g_][c_] = 3;
    return;
  }
  // Ending 10 samples before hardEnd_ leaves room for the 5-sample steps that look ahead.
  searchEnd_ = std::min(reach_, hardEnd_ - 10);
  // Without a known QRS end the scan starts at 40 % of the normal QT, 40 samples after X6 for
  // QtcNorm 0.4.
  start_ = CycleQrsEnd[g_][c_] >= 1 ? CycleQrsEnd[g_][c_] + 10
                                    : x6_ + q12e::round(0.4 * static_cast<double>(QtcNorm) * 250.0);
  for (int i = 1; i <= LeadsPerGroup; ++i) {
    lead_ = leadAt(i);
    searchLead(work_[lead_]);
  }
  combine();
  finish();
}

// The T of this cycle ends where the next beat's samples come back closest
// to the level at X6; the next beat starts there.
void TEndSearch::earlyBeatCorrection() {
  long sum = 0;
  for (int i = 1; i <= LeadsPerGroup; ++i) {
    lead_ = leadAt(i);
    const long ref = A(x6_);
    long best = next6_;
    // The strict comparison keeps the earliest of equally close samples.
    for (long p = next6_; p <= normEnd_; ++p)
      if (std::labs(A(p) - ref) < std::labs(A(best) - ref)) best = p;
    sum += best - x6_;
  }
  // The leads' distances from X6 are averaged: 80, 84 and 88 put the end at X6 + 84.
  const long mean = LeadsPerGroup > 0 ? q12e::round(static_cast<double>(sum) / LeadsPerGroup) : 0;
  CycleTEnd[g_][c_] = static_cast<std::int32_t>(x6_ + mean);
  // FormCycles() handles the cycles in ascending order, so the search for the next cycle already
  // starts from this moved onset.
  X6[g_][c_ + 1] = CycleTEnd[g_][c_];
}

// Draws the baseline through the points next to 3 samples before this X6 and before the next one:
// levels 10 at 997 and 30 at 1197 give a slope of 0.1. It stays level for the last cycle or when
// both ends fall on the same point. False leaves EndPos at 0, so the lead has no part in
// combine().
bool TEndSearch::baseline(LeadTWork& w) {
  w.BaseSlope = 0;
  w.BasePos = NearestValidPoint(lead_, static_cast<std::int32_t>(x6_ - 3));
  w.BaseValue = static_cast<std::int16_t>(S(w.BasePos));
  if (!lastCycle() && next6_ >= 1) {
    const long nb = NearestValidPoint(lead_, static_cast<std::int32_t>(next6_ - 3));
    if (nb != w.BasePos) {
      w.BaseSlope = static_cast<float>(S(nb) - w.BaseValue) / static_cast<float>(nb - w.BasePos);
      if (std::fabs(w.BaseSlope) > 1.0f) return false;  // drifts too much: the lead gives nothing
    }
  }
  return true;
}

// Walks the points of the window and notes extremes where the slope turns. The first direction
// comes from a change of more than 2 over 10 samples; from then on a 5-sample step against
// polarity_ is a turn. In 30, 34, 33 the turn is at 34. A step of 0 is no turn, so a plateau
// yields its last point.
void TEndSearch::scanPeaks(LeadTWork& w) {
  polarity_ = 0;
  for (long p = start_; p < searchEnd_; ++p) {
    if (!point(p)) continue;
    if (polarity_ == 0) {
      const long d = S(p) - S(p - 10);
      if (d > 2) polarity_ = 1;
      else if (d < -2) polarity_ = -1;
      continue;
    }
    const long d = S(p + 5) - S(p);
    if (polarity_ * d < 0) {
      const bool maximum = polarity_ > 0;
      const long x = amplitude(w, p);
      // A late turn close to the next beat counts only if it is larger than the opposite extreme;
      // otherwise the scan ends, so that a small wave before the next QRS does not pass for the T
      // peak.
      if ((w.MaxPos >= 1 || w.MinPos >= 1) && p > normEnd_ + 14 && !lastCycle() && next6_ > 0 && p > next6_ - 55) {
        if (maximum ? std::labs(w.MinAmp) >= std::labs(x) : std::labs(x) <= std::labs(w.MaxAmp)) return;
      }
      // A minimum gives way only to a deeper one. A maximum also gives way to a later, lower one
      // if that exceeds 12, a minimum lies between them and the signal then falls by more than 2.
      if (!maximum) {
        if (w.MinPos == 0 || x < w.MinAmp) {
          w.MinPos = static_cast<std::int32_t>(p);
          w.MinAmp = static_cast<std::int32_t>(x);
        }
      } else if (w.MaxPos == 0 || x > w.MaxAmp || (x > 12 && w.MaxPos < w.MinPos && d < -2)) {
        w.MaxPos = static_cast<std::int32_t>(p);
        w.MaxAmp = static_cast<std::int32_t>(x);
      }
      // Flipped even when the extreme was not stored, because the signal now runs the other way.
      polarity_ = -polarity_;
    } else if (searchEnd_ - p < 50 && p < SampleCount - 15 && point(p + 5) && point(p + 10) && point(p + 15) &&
               std::labs(S(p) - S(p + 5)) <= 2 && std::labs(S(p + 5) - S(p + 10)) <= 2 &&
               std::labs(S(p + 10) - S(p + 15)) <= 2) {
      // A flat tail near the end of the window.
      if (w.MinAmp >= 21 || w.MaxAmp >= 21 || searchEnd_ - p <= 24) return;
    }
  }
}

// Needs PeakPos, PeakAmp and polarity_ of the chosen peak. Multiplying by polarity_ lets one code
// serve both signs: a return towards the baseline is negative in either case. The position a and
// step d run on from one scan to the next. review() may call this again for the other peak.
void TEndSearch::findLeadTEnd(LeadTWork& w) {
  // Cleared so that a second call that fails leaves the lead without an end.
  w.EndPos = w.EndPos2 = w.Steepness = w.TangentEnd = 0;
  // The steepest 5-sample step after the peak.
  long steep = 0, steepPos = w.PeakPos, a = w.PeakPos, d = 0;
  bool passed = false;
  // Goes on while each step is at least as steep as the one before: for -3, -6, -9, -7 it stops at
  // -7 with steep = -9.
  while (a <= hardEnd_ - 5) {
    if (!point(a + 5)) return;
    d = S(a + 5) - S(a);
    if (polarity_ * d <= polarity_ * steep) {
      steep = d;
      steepPos = a;
      a += 5;
    } else {
      passed = true;
      break;
    }
  }
  // The return was still getting steeper at the limit, so no end can be told.
  if (!passed) return;

  // The end by amplitude: where the fall has flattened and little is left.
  const float f = static_cast<float>(steep);
  const float absF = std::fabs(f);
  const long peak = polarity_ * w.PeakAmp;
  bool stop = false;
  while (a <= hardEnd_ + 5 && !stop && point(a)) {
    const long pd = polarity_ * d;
    const float turn = static_cast<float>(polarity_) * (static_cast<float>(d) - f);
    // The steeper the step still is, the more it must have eased from the steepest one. With steep
    // = -9 after a maximum, a step of -2 has eased by 7, more than 9 / 1.6 = 5.6, and qualifies; a
    // step of -4 has eased by 5, less than 9 / 1.4 = 6.4, and does not.
    const bool candidate = pd >= 0 || (pd >= -2 && turn > absF / 1.6f) || (pd >= -3 && turn > absF / 1.5f) ||
                           (pd >= -4 && turn > absF / 1.4f) || (pd >= -5 && turn > absF / 1.3f);
    if (candidate) {
      const long x = amplitude(w, a);
      const long px = polarity_ * x;
      if (std::labs(x) < std::labs(w.PeakAmp) && ((px < 25 && px < 0.2 * peak) || px <= 9 || pd >= -2))
        w.EndPos = static_cast<std::int32_t>(a);
      // EndPos is provisional until stop is set, and later candidates overwrite it. For a peak of
      // 100, a remainder of 18 is recorded but the scan goes on if the step is still -4; a
      // remainder of 4 ends it.
      if (px < 5 || (a > lowBound_ + 3 && ((px < 10 && px < 0.2 * peak) || (pd >= -2 && px < 0.5 * peak)))) stop = true;
    }
    if (!stop) {
      a += 5;
      d = S(a + 5) - S(a);
    }
  }
  if (w.EndPos == 0) return;

  // A fall that goes on after a short pause: the end lies later.
  const long e = w.EndPos;
  if (e < nextLimit_ - 30 && ((std::labs(S(e) - S(e + 10)) > 8 && std::labs(S(e + 10) - S(e + 25)) < 5) ||
                              (std::labs(S(e) - S(e + 15)) > 10 && std::labs(S(e + 15) - S(e + 30)) < 5))) {
    w.EndPos = static_cast<std::int32_t>(e + 15);
    w.EndPos2 = w.EndPos;
    return;
  }
  // Signed: positive after a maximum, negative after a minimum. review() relies on that sign.
  w.Drop = static_cast<std::int32_t>(S(w.PeakPos) - S(e));
  w.Steepness = static_cast<std::int32_t>(steep);

  // The end by the tangent at the steepest step, where it meets the baseline.
  const double tangentBase = static_cast<double>(A(steepPos)), tangentSlope = static_cast<double>(steep) / 5.0;
  // From 60 above a level baseline with a steepest step of -10, the tangent falls 2 per sample and
  // meets the baseline 30 samples on. The last sample before that is kept, and never one beyond
  // EndPos.
  long last = steepPos;
  for (long p = steepPos; p <= e; ++p) {
    const double t = tangentBase + static_cast<double>(p - steepPos) * tangentSlope;
    const double b = w.BaseValue + static_cast<double>(p - w.BasePos) * w.BaseSlope;
    const bool reached = polarity_ >= 1 ? t <= b : t >= b;
    if (reached) {
      // Before lowBound_ a crossing is not final while the signal is still more than 5 away from
      // the baseline and the tangent has overshot it by less than 10.
      const bool goOn =
          p < lowBound_ && (polarity_ >= 1 ? (A(p) - b > 5 && t > b - 10) : (A(p) - b < -5 && t < b + 10));
      if (!goOn) break;
    }
    last = p;
  }
  w.TangentEnd = static_cast<std::int32_t>(last);

  // A second end where the slope after the end changes abruptly.
  if ((e <= normEnd_ || polarity_ * d < 1) && e <= highBound_) {
    // How far the signal still falls in the 15 samples after the end; a rise counts as 0.
    if (e < hardEnd_ && e + 15 < nextLimit_) w.AfterDrop = static_cast<std::int32_t>(std::max(0L, S(e) - S(e + 15)));
    a += 5;
    const long first = d;
    long prev = d;
    d = S(a + 5) - S(a);
    for (;;) {
      if (w.EndPos2 != 0 || a > hardEnd_ + 5 || a > highBound_) {
        if (!(w.EndPos2 != 0 && w.EndPos2 >= w.EndPos)) w.EndPos2 = w.EndPos;
        break;
      }
      // A step is smooth if it resembles the previous one without outgrowing the first, or if it
      // is dying away. After a first step of -2, a step of -3 is smooth and a following -9 is not,
      // so the second end is set there.
      const bool smooth = (std::labs(d - prev) <= 2 && std::labs(d) <= std::labs(first) + 2) ||
                          (prev > 2 && d > -2 && std::labs(d) < std::labs(prev)) ||
                          (prev < -2 && d < 2 && std::labs(d) < std::labs(prev));
      if (smooth) {
        a += 5;
        prev = d;
        d = S(a + 5) - S(a);
      } else {
        w.EndPos2 = static_cast<std::int32_t>(a);
      }
    }
  } else {
    w.EndPos2 = w.EndPos;
    w.AfterDrop = 0;
  }
}

void TEndSearch::searchLead(LeadTWork& w) {
  // The baseline comes first because the amplitudes in all later steps are measured from it.
  if (!baseline(w)) return;
  scanPeaks(w);
  if (w.MaxPos == 0 && w.MinPos == 0) return;
  // The later extreme is the T peak.
  if (w.MinPos < w.MaxPos) {
    w.PeakPos = w.MaxPos;
    w.PeakAmp = w.MaxAmp;
    polarity_ = 1;
  } else {
    w.PeakPos = w.MinPos;
    w.PeakAmp = w.MinAmp;
    polarity_ = -1;
  }
  findLeadTEnd(w);
  if (w.MaxPos != 0 && w.MinPos != 0) review(w);
}

// With both extremes found, the choice of the T peak is checked once.
void TEndSearch::review(LeadTWork& w) {
  const bool peakIsMax = polarity_ > 0;
  auto takeMin = [&] {
    w.PeakPos = w.MinPos;
    w.PeakAmp = w.MinAmp;
    polarity_ = -1;
  };
  auto takeMax = [&] {
    w.PeakPos = w.MaxPos;
    w.PeakAmp = w.MaxAmp;
    polarity_ = 1;
  };
  if (w.EndPos == 0) {
    // No end found: the larger extreme after the QT bound ends the other's wave.
    long e = 0;
    // The chosen peak lies too late and is smaller than the other extreme, so the other becomes
    // the peak and the late one its end: -40 at 1090 and 15 at 1135 with highBound_ 1120 give a
    // minimum ending at 1135.
    if (peakIsMax && std::labs(w.MinAmp) > std::labs(w.MaxAmp) && w.MaxPos > highBound_) {
      takeMin();
      e = w.MaxPos;
    } else if (!peakIsMax && std::labs(w.MinAmp) < std::labs(w.MaxAmp) && w.MinPos > highBound_) {
      takeMax();
      e = w.MinPos;
    }
    if (e == 0 || e - w.PeakPos <= 4) return;
    w.EndPos = static_cast<std::int32_t>(e);
    w.TangentEnd = static_cast<std::int32_t>(e);
    long s = 0;
    for (long p = w.PeakPos; p <= e && point(p + 5); p += 5) {
      const long step = S(p + 5) - S(p);
      if (polarity_ * step <= polarity_ * s) s = step;
    }
    if (w.EndPos < lowBound_) {
      w.EndPos = 0;
    } else {
      // Doubling the steepest step doubles this lead's weight in combine().
      w.Steepness = static_cast<std::int32_t>(2 * s);
      w.Drop = static_cast<std::int32_t>(S(w.PeakPos) - S(w.EndPos));
    }
    return;
  }
  if (peakIsMax) {
    const bool keep = !lastCycle() && w.MaxPos < next6_ - 65 && w.Drop > 4;
    // A weak maximum yields to a minimum at least twice as large: 10 against -30 with a drop of 3.
    // A maximum well before the next beat with a drop above 4 is kept.
    if (w.Drop < 21 && w.MaxAmp <= -w.MinAmp / 2.0 && !keep) {
      takeMin();
      findLeadTEnd(w);
    }
  } else {
    if (w.PeakPos < w.EndPos) w.BaseSlope = -static_cast<float>(w.Drop) / static_cast<float>(w.EndPos - w.PeakPos);
    // Drop is negative after a minimum, so rest is the rise from it less what is lost again within
    // 15 samples. With Drop -12 and AfterDrop 8 more than half of the rise is lost, and the
    // maximum is taken instead.
    const long rest = -static_cast<long>(w.AfterDrop) - w.Drop;
    if (w.AfterDrop > -w.Drop / 2.0 || (rest < 10 && (rest < 0.2 * w.MaxAmp || w.BaseSlope < 0.4f)) ||
        (rest < 5 && rest < 0.5 * w.MaxAmp)) {
      takeMax();
      findLeadTEnd(w);
    }
  }
}

// The leads' ends weighted by the steepness of their T waves; a class of
// leads whose tangent ends lie late (or early) outweighs the others.
void TEndSearch::combine() {
  long early = 0, middle = 0, late = 0;
  auto classOf = [&](const LeadTWork& w) { return w.TangentEnd < lowBound_ ? 0 : w.TangentEnd <= highBound_ ? 1 : 2; };
  for (int i = 1; i <= LeadsPerGroup; ++i) {
    const LeadTWork& w = work_[leadAt(i)];
    if (w.EndPos < 1) continue;
    (classOf(w) == 0 ? early : classOf(w) == 1 ? middle : late) += std::labs(w.Steepness);
  }
  bool use[3] = {false, false, false};
  // Steepness sums of 10 early, 20 middle and 12 late use the late leads alone, as 12 > 9. With 8
  // late, the middle leads are used and the late ones join them, as 8 > 7.5. With 100, 10 and 5
  // only the early leads count.
  if (late > 0.3 * static_cast<double>(early + middle)) {
    use[2] = true;
  } else if (middle + late >= 0.2 * static_cast<double>(early)) {
    use[1] = true;
    use[2] = late > 0.25 * static_cast<double>(early + middle);
  } else {
    use[0] = true;
  }
  long long weight = 0, sum = 0;
  for (int i = 1; i <= LeadsPerGroup; ++i) {
    const LeadTWork& w = work_[leadAt(i)];
    if (w.EndPos < 1 || !use[classOf(w)]) continue;
    weight += std::labs(w.Steepness);
    sum += static_cast<long long>(w.EndPos - x6_) * std::labs(w.Steepness);
  }
  // Offsets of 100 with steepness 10 and 120 with steepness 30 give a QT of 115. Without any
  // weight the end stays unset and finish() supplies the fallback.
  if (weight > 0) {
    CycleQT[g_][c_] = q12e::round(static_cast<double>(sum) / static_cast<double>(weight));
    CycleTEnd[g_][c_] = static_cast<std::int32_t>(x6_ + CycleQT[g_][c_]);
  }
}

void TEndSearch::finish() {
  // An end of 0 means none was found, which holds only because FormCycles() clears CycleTEnd
  // first. The early-beat path sets just the end, so its QT is derived here.
  if (CycleTEnd[g_][c_] >= 1) {
    CycleQT[g_][c_] = CycleTEnd[g_][c_] - x6_;
    return;
  }
  const long fallback = std::min<long>(x6_ + q12e::round(static_cast<double>(QtcNorm) * 1.2 * 250.0), hardEnd_);
  CycleTEnd[g_][c_] = NearestValidPoint(LeadOrder[g_ * LeadsPerGroup], static_cast<std::int32_t>(fallback));
}

} // namespace

// A new object for each call starts with all lead results at 0.
void FindCycleTEnd(int group, int cycle) { TEndSearch(group, cycle).run(); }

} // namespace q12e
