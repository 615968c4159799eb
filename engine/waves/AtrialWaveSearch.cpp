// FindAtrialWaves: the wave search (NextMaximum, NextMinimum), the rating
// with FindDominantValue, and the half-RR check; the recording of a result.
#include "engine/waves/AtrialWaveSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SeriesState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage3State.h"

namespace q12e {

namespace {

// Also the size of the work arrays in FindDominantValue, so no caller may pass a larger n.
constexpr int kMaxWaves = 1800;
using Field = std::int32_t TAtrialWave::*;

// Makes no range test of its own; the index must lie within the buffer.
long buf(long i) { return LeadWorkBuf[i]; }
bool valid(long i) { return LeadWorkBuf[i] > NoSample; }
TAtrialWave& wave(long k) { return AtrialWaves[k]; }

// Resets the whole table, with -100 in the slopes and the prominence to mark them as not measured.
// keepClass lets halfRrCheck reuse the entries as scratch space while the classes of the earlier
// rating survive.
void clearWaves(bool keepClass) {
  for (long k = 1; k <= kMaxWaves; ++k) {
    TAtrialWave& w = wave(k);
    const std::int32_t cls = w.Class;
    w = TAtrialWave{};
    w.RiseSlope = w.FallSlope = w.Prominence = -100;
    if (keepClass) w.Class = cls;
  }
}

// A slope of 70 x rise / width, limited to -32000..32000, rounded.
std::int32_t slope70(long rise, long width) {
  // A rise of 12 over 20 samples gives 42. The limit is applied before rounding, so a steep flank
  // cannot leave the range. Both callers pass a width of at least 1.
  float v = static_cast<float>(rise) * 70.0f / static_cast<float>(width);
  v = std::clamp(v, -32000.0f, 32000.0f);
  return q12e::round(static_cast<double>(v));
}

// The lead's result: AtrialWaveAmp and the record's sum and maximum, from
// TypicalRise (a third of it when few regular waves were counted).
void recordResult(int g, int lead, long counted) {
  // Both conditions must hold: with 8 cycles, RecordUnits 1 and 4 counted waves, a typical rise of
  // 30 is recorded as 10. With 9 counted waves it would stay 30.
  if (Cikl[g] >= counted && counted < 5 * RecordUnits)
    TypicalRise = q12e::round(static_cast<double>(TypicalRise) / 3.0);
  AtrialWaveAmpSum += TypicalRise;
  AtrialWaveAmp[lead] = TypicalRise;
  // Only a strictly larger amplitude replaces the maximum, so on a tie the rate of the earlier
  // lead stays. An interval of 60 samples gives a rate of 250.
  if (AtrialWaveAmpMax < TypicalRise) {
    AtrialWaveAmpMax = TypicalRise;
    AtrialWaveRate = q12e::round(15000.0 / static_cast<double>(TypicalInterval));
  }
}

// Runs the search for one lead. search() turns LeadWorkBuf into AtrialWaves[1..n_], rate() derives
// the Typical values and merges negligible waves, and regular() decides on the classes. When the
// rating fails, halfRrCheck() tries a second method on the same buffer and table. The waves,
// typical values and results live in the shared state, so the object must not be interleaved with
// another search.
class WaveSearch {
public:
  WaveSearch(int g, int lead, int rate) : g_(g), lead_(lead), rate_(rate) {}
  void run();

private:
  const int g_, lead_, rate_;
  // Waves in use, counted from index 1; merging in rate() lowers it.
  long n_ = 0;
  long cnt1_ = 0;  // waves regular in every respect

  long nextMaximum(long start);
  void nextMinimum(long start, long& position);
  bool search();
  bool rate();
  bool regular();
  void classifyWaves(long& cnt1, long& cnt2, long& cnt3);
  bool manyWavesInACycle() const;
  long flatBaselines() const;
  void halfRrCheck();
  bool peakAt(long& p) const;
  bool troughAt(long& p) const;
};

// Climbs from start and returns the position of the top. It stops once the signal lies 10 below
// the top, or when nothing higher has come for more than 20 samples and two valid samples follow
// each other. The caller sets MaxGap beforehand.
long WaveSearch::nextMaximum(long start) {
  long v = buf(start), top = start, lastGap = 0, cand = 0, cv = 0;
  long i = start;
  while (i < SampleCount - 5) {
    if (valid(i) && buf(i) <= v - 10) break;
    if (i - top > 20 && i - cand > 15 && valid(i) && valid(i + 1)) break;
    ++i;
    if (!valid(i)) {
      lastGap = i;
      continue;
    }
    const long x = buf(i);
    // A flat top stays on its first sample, because an equal value does not move it. A blank run
    // is stored in MaxGap only once a top follows it, so MaxGap ends as the last blank before the
    // top.
    if ((MaxGap < top && x > v) || static_cast<double>(x - v) / static_cast<double>(i - top) > 0.3) {
      top = i;
      v = x;
      if (lastGap > 0) MaxGap = static_cast<std::int32_t>(lastGap);
    } else if (MaxGap > top && ((cand > top && x > cv) || (cand < top && x > v))) {
      cand = i;
      cv = x;
    }
  }
  return top;
}

// Mirror of nextMaximum, except that it resets MinGap itself and stores each blank there at once.
// MinGap may therefore lie behind the bottom found, which tells search() to look for the next top
// after the gap.
void WaveSearch::nextMinimum(long start, long& position) {
  MinGap = 0;
  position = start;
  long v = buf(start), cand = 0, cv = 0;
  long i = start;
  while (i < SampleCount - 5) {
    if (valid(i) && buf(i) >= v + 10) break;
    if (i - position > 20 && i - cand > 15 && valid(i) && valid(i + 1)) break;
    ++i;
    if (!valid(i)) {
      MinGap = static_cast<std::int32_t>(i);
      continue;
    }
    const long x = buf(i);
    // On a flat bottom the position moves to the last of the equal samples. Across a gap only a
    // steep drop moves it: from 10 at sample 100, sample 110 must read below 7, since the fall has
    // to exceed 0.3 per sample.
    if ((position > MinGap && x <= v) || static_cast<double>(v - x) / static_cast<double>(i - position) > 0.3) {
      position = i;
      v = x;
    } else if (position < MinGap && ((position < cand && x <= cv) || (position > cand && x <= v))) {
      cand = i;
      cv = x;
    }
  }
}

// The waves of the buffer into AtrialWaves[1..n]; false when the search
// meets a blank top or bottom (no rating follows).
bool WaveSearch::search() {
  clearWaves(false);
  // Starts 30 samples in and passes over leading blanks, so that the first bottom has a real value
  // to start from.
  long start = 30;
  while (!valid(start) && start < SampleCount - 100) ++start;
  MinGap = 0;
  long bottom = 0;
  nextMinimum(start, bottom);
  PrevBottom = static_cast<std::int32_t>(bottom);
  PrevBottomValue = static_cast<std::int32_t>(buf(PrevBottom));
  if (PrevBottomValue == NoSample) return false;
  // k moves on only when a wave is accepted. Each wave begins at the bottom of the one before, so
  // PrevBottom and PrevBottomValue must be updated on every path that goes round again.
  for (long k = 1;;) {
    TAtrialWave& w = wave(k);
    MaxGap = 0;
    // With a gap behind the last bottom the climb starts on the sample after the gap, and MaxGap
    // carries the gap over so that it is stored as GapBefore.
    if (MinGap < PrevBottom) {
      w.Top = static_cast<std::int32_t>(nextMaximum(PrevBottom));
    } else {
      MaxGap = MinGap;
      w.Top = static_cast<std::int32_t>(nextMaximum(MinGap + 1));
    }
    w.TopValue = static_cast<std::int32_t>(buf(w.Top));
    if (w.TopValue == NoSample) return false;
    // The first wave has no predecessor and keeps Interval 0, which FindDominantValue skips.
    if (k > 1) w.Interval = w.Top - wave(k - 1).Top;
    w.GapBefore = MaxGap;
    w.Rise = w.TopValue - PrevBottomValue;
    // Walks back from the top until 80% of the rise is passed, stepping over blanks. With a rise
    // of 20 it stops at the first sample at least 16 below the top, so the width leaves out the
    // slow start of the flank.
    long i = w.Top - 1;
    while ((i > PrevBottom && w.TopValue - buf(i) < 0.8 * w.Rise) || !valid(i)) --i;
    w.RiseWidth = static_cast<std::int32_t>(w.Top - i);
    w.RiseSlope = slope70(w.TopValue - buf(i), w.Top - i);

    MinGap = 0;
    long bottomPos = 0;
    if (w.Top > MaxGap) {
      nextMinimum(w.Top, bottomPos);
    } else {
      nextMinimum(MaxGap + 1, bottomPos);
      MinGap = MaxGap;
    }
    w.Bottom = static_cast<std::int32_t>(bottomPos);
    w.BottomValue = static_cast<std::int32_t>(buf(w.Bottom));
    w.Fall = w.TopValue - w.BottomValue;
    // The same entry is filled again because k stays. Without a gap MaxGap is 0, and tops lie at
    // 30 or later, so the test concerns only waves beside a gap.
    if (w.Top - MaxGap < 5 && w.Rise < 5) {
      // A tiny rise right after a gap is no wave: search again from its bottom.
      PrevBottom = w.Bottom;
      PrevBottomValue = w.BottomValue;
      continue;
    }
    w.GapAfter = MinGap;
    long j = w.Top + 1;
    while ((j < w.Bottom && w.TopValue - buf(j) < 0.8 * w.Fall) || !valid(j)) ++j;
    w.FallWidth = static_cast<std::int32_t>(j - w.Top);
    w.FallSlope = slope70(w.TopValue - buf(j), j - w.Top);

    // Prominence: the top above the higher end of a 25-sample window grown
    // towards the higher neighbour.
    long a = w.Top, b = w.Top;
    // Each step takes in the higher of the two outer samples. A top of 30 with window ends at 22
    // and 18 has a prominence of 8. If a blank or one of the wave's bottoms stops the growth
    // before 25 samples, the value stays -100.
    for (;;) {
      if (b - a >= 25) {
        w.Prominence = static_cast<std::int32_t>(w.TopValue - (buf(a) > buf(b) ? buf(a) : buf(b)));
        break;
      }
      const bool both = valid(a - 1) && valid(b + 1);
      if (a > PrevBottom && both && buf(a - 1) >= buf(b + 1)) --a;
      else if (w.Bottom > b && both && buf(b + 1) >= buf(a - 1)) ++b;
      else break;
    }
    w.Length = w.Bottom - PrevBottom;
    n_ = k;
    // Ends at the table's size, at 60 waves in a record of up to 2500 samples, or when too little
    // signal is left for another wave. n_ is already set, so the last wave counts.
    if (k == kMaxWaves || (k >= 60 && SampleCount <= 2500) || w.Bottom > SampleCount - 60) return true;
    PrevBottom = w.Bottom;
    PrevBottomValue = w.BottomValue;
    ++k;
  }
}

// The rating: true when the waves form regular atrial activity (outcome O).
bool WaveSearch::rate() {
  const long cycles = Cikl[g_];
  const long swing = BaselineSwing[lead_];
  // A nonzero SeriesCodeCount relaxes the amplitude tests below, so weaker waves can pass.
  const bool hint = SeriesCodeCount != 0;
  auto fdv = [this](Field f, int kind, int tol0, int tolmax, int lo, int hi) {
    return FindDominantValue(f, kind, tol0, tolmax, lo, hi, static_cast<int>(n_));
  };
  for (;;) {
    // Both limits must be missed: with 10 cycles and 2500 samples, 14 waves are rejected (below 15
    // and below 25), while 20 go on.
    if (n_ < 1.5 * cycles && n_ < SampleCount / 100.0) return false;
    int i = fdv(&TAtrialWave::Interval, 4, 5, 12, 25, 80);
    if (i == 0) return false;
    TypicalInterval = wave(i).Interval;
    // With rate_ 250 the limit is 75 samples, which corresponds to 200 waves per minute; slower
    // waves are left to halfRrCheck.
    if (TypicalInterval == 0 || TypicalInterval > rate_ * 60 / 200) return false;
    // TypicalLength must be set before the width, rise and fall calls, which use it to leave out
    // waves too close to a gap. The interval stands in when no length dominates.
    i = fdv(&TAtrialWave::Length, 1, 10, 15, 30, 90);
    TypicalLength = i != 0 ? wave(i).Length : TypicalInterval;
    if ((i = fdv(&TAtrialWave::FallWidth, 2, 10, 15, 30, 90)) == 0) return false;
    TypicalFallWidth = wave(i).FallWidth;
    if ((i = fdv(&TAtrialWave::RiseWidth, 3, 10, 15, 30, 90)) == 0) return false;
    TypicalRiseWidth = wave(i).RiseWidth;
    if ((i = fdv(&TAtrialWave::Rise, 5, 5, 15, 30, 90)) == 0) return false;
    TypicalRise = wave(i).Rise;
    if (TypicalRise < 4 || (TypicalRise - swing < 3 && !hint)) return false;
    if ((i = fdv(&TAtrialWave::Fall, 6, 5, 15, 30, 80)) == 0) return false;
    TypicalFall = wave(i).Fall;
    if (TypicalFall < 4 || (TypicalFall - swing < 3 && !hint)) return false;
    const long d = std::labs(TypicalRise - TypicalFall);
    // For a typical fall of 12 the rise may reach 21 without the hint, as the difference of 9
    // equals 0.75 x 12. With the hint it may reach 25, as 13 is still below 1.15 x 12.
    if (!hint && (d > TypicalRise || d > 0.75 * TypicalFall)) return false;
    if (d > 1.15 * TypicalRise || d > 1.15 * TypicalFall) return false;
    if (TypicalRise < 7 && TypicalFall < 7 && IrregularRR == 0 && !hint) {
      if (GlobalMeanRR < 270) return false;
      if (TypicalRise < 5 && TypicalFall < 5) return false;
    }
    if (TypicalRise < 10 && TypicalFall < 10 && !hint && std::labs(TypicalLength - TypicalInterval) >= 10) return false;
    // For the slopes it is enough that a dominant value exists; the value itself is not kept.
    if (fdv(&TAtrialWave::RiseSlope, 7, 5, 15, 30, 90) == 0) return false;
    if (fdv(&TAtrialWave::FallSlope, 8, 5, 15, 30, 90) == 0) return false;
    if ((i = fdv(&TAtrialWave::Prominence, 9, 1, 5, 30, 90)) == 0) return false;
    TypicalProminence = wave(i).Prominence;

    // Negligible waves are merged into the next one; the rating starts again.
    bool merged = false;
    // The last wave is left out because it has no successor to merge into. The widths and the
    // interval of a negligible wave go to the next one, so the distance to the top before it is
    // kept: intervals of 30 and 32 become 62.
    for (long k = 1; k <= n_ - 1; ++k) {
      TAtrialWave& w = wave(k);
      if (!(w.Rise < 0.5 * TypicalRise && w.Fall < 0.5 * TypicalFall && w.Length < TypicalInterval - 5)) continue;
      TAtrialWave& next = wave(k + 1);
      next.RiseWidth += w.Length;
      next.Length += w.Length;
      next.Interval += w.Interval;
      // Classes stay with their index while the other fields move down. The wave that slides into
      // slot k is not tested in this pass, but the new rating tests it.
      for (long m = k; m < n_; ++m) {
        const std::int32_t cls = wave(m).Class;
        wave(m) = wave(m + 1);
        wave(m).Class = cls;
      }
      --n_;
      merged = true;
    }
    // A merge changes the values behind the dominant ones, so everything is derived again. The
    // repetition ends because each round with a merge lowers n_.
    if (!merged) return regular();
  }
}

// Classification of the waves against the typical values, and the decision.
bool WaveSearch::regular() {
  const long cycles = Cikl[g_];
  const long tr = TypicalRise, tf = TypicalFall, tl = TypicalLength;
  long cnt1 = 0, cnt2 = 0, cnt3 = 0;
  cnt1_ = 0;
  classifyWaves(cnt1, cnt2, cnt3);
  cnt1_ = cnt1;
  const long s = cnt1 + cnt2;
  // The classed waves must form at least one run, make up 40% of all waves and outnumber the
  // cycles. In 2500 samples there must also be at least 13 of them, as 12.5 is not enough.
  if (cnt3 == 0 || s < 0.4 * n_ || (cnt1 < 0.4 * cycles && GlobalMeanRR > 125 && s <= 1.3 * cycles) || s <= cycles ||
      s <= SampleCount / 200.0)
    return false;
  const bool irregular = IrregularRR != 0;
  if (s - 4 >= 2 * cycles && irregular) return true;
  // Irregular rhythm: some cycle holds more than two waves of acceptable rise and fall.
  if (irregular) return manyWavesInACycle();
  // Low waves need further support: with 10 cycles, at least 14 waves must have a typical length,
  // or at least 14 a typical fall width. For a typical value of 50 the accepted range is 34 to 66.
  if (tr < 20 || tf < 20) {
    auto typicalCount = [this](Field f, long typical) {
      long count = 0;
      for (long i = 1; i <= n_; ++i) {
        const long v = wave(i).*f;
        if (v > 0 && std::labs(v - typical) < 20 && std::labs(v - typical) < typical / 3.0) ++count;
      }
      return count;
    };
    if (typicalCount(&TAtrialWave::Length, tl) < 1.35 * cycles &&
        typicalCount(&TAtrialWave::FallWidth, TypicalFallWidth) < 1.35 * cycles)
      return false;
  }
  // Flat baseline between the waves after a QRS: no flutter.
  return !(1.9 * flatBaselines() > cycles);
}

// Each wave classed 1 (regular in rise, fall, interval and prominence) or 2
// (acceptable in all four), counted in cnt1 and cnt2; cnt3 counts the runs
// of three classed waves (or two after a QRS).
void WaveSearch::classifyWaves(long& cnt1, long& cnt2, long& cnt3) {
  const long cycles = Cikl[g_];
  const long tr = TypicalRise, tf = TypicalFall, tl = TypicalLength, ti = TypicalInterval;
  auto nearGap = [](const TAtrialWave& w) {
    return w.Top - w.GapBefore < 3 || (w.GapAfter > w.Top && w.GapAfter - w.Top < 3);
  };
  for (long i = 1; i <= n_; ++i) {
    TAtrialWave& w = wave(i);
    // Waves with gaps on both sides cannot be judged and get no class, which also breaks a run.
    if ((w.GapBefore != 0 && w.GapAfter != 0) || w.Rise <= 0 || w.Fall <= 0) continue;
    const bool lastWave = i >= n_;
    int f1 = 0, f2 = 0, f3 = 0, f4 = 0;
    auto dropsToNext = [&] { return w.GapAfter > 0 && !lastWave && w.TopValue + 5 > wave(i + 1).TopValue; };
    // Slow, low waves get wider limits and no width test: with a typical rise of 8, rises from 4
    // to 17 count as typical.
    if (GlobalMeanRR >= 270 && tr < 10 && tf < 10 && tl > 50 && tl < 100 && ti > 50 && ti < 100) {
      if (w.Rise - tr < 1.2 * tr && tr - w.Rise < 0.6 * tr) f1 = 1;
      else if (w.GapBefore > 0) f1 = 2;
      if (w.Fall - tf < 1.2 * tf && tf - w.Fall < 0.6 * tf) f2 = 1;
      else if (dropsToNext()) f2 = 2;
    } else {
      // A flank of at least 7: 1 when its size and width are typical, 2 when
      // only its size is, or beside a gap.
      auto flank = [](long v, long typical, long width, long typicalWidth, bool gap) {
        if (v < 7) return 0;
        if (std::labs(v - typical) < 15 && v - typical < typical && typical - v < 0.5 * typical)
          return std::labs(width - typicalWidth) < 15 && std::labs(width - typicalWidth) < 0.5 * typicalWidth ? 1 : 2;
        return gap ? 2 : 0;
      };
      f1 = flank(w.Rise, tr, w.RiseWidth, TypicalRiseWidth, w.GapBefore > 0);
      f2 = flank(w.Fall, tf, w.FallWidth, TypicalFallWidth, dropsToNext());
    }
    // An unmeasured prominence does not count against a wave, whereas a measured one far from the
    // typical value leaves f4 at 0 and denies it a class.
    if (w.Prominence == -100) f4 = 2;
    else if (std::labs(w.Prominence - TypicalProminence) < 6 ||
             std::labs(w.Prominence - TypicalProminence) < TypicalProminence / 2.0)
      f4 = 1;
    // For a typical interval of 40 the limit is 30%, so 29 to 51 is on time; from about 44 upwards
    // the fixed limit of 12 samples applies.
    auto onTime = [&](long interval) { return std::labs(ti - interval) < 13 && std::labs(ti - interval) < 0.3 * ti; };
    // Class 1 needs an on-time interval on both sides, so the first and the last wave can reach
    // class 2 at best.
    if (i > 1 && i < n_ && onTime(w.Interval) && onTime(wave(i + 1).Interval) &&
        std::labs(w.Interval - wave(i + 1).Interval) < 13)
      f3 = 1;
    else if (i == 1 || onTime(w.Interval) || nearGap(wave(i - 1)) || nearGap(w)) f3 = 2;
    if (f1 == 1 && f2 == 1 && f3 == 1 && f4 > 0) {
      w.Class = 1;
      ++cnt1;
    } else if (f1 > 0 && f2 > 0 && f3 > 0 && f4 > 0) {
      w.Class = 2;
      ++cnt2;
    }
    // Runs of regular waves.
    if (i > 2 && w.Class > 0 && wave(i - 1).Class > 0) {
      // Runs overlap: four classed waves in a row count twice.
      if (wave(i - 2).Class > 0) {
        ++cnt3;
      } else {
        // Two waves are enough when they lie in the same cycle and the first comes more than
        // QtNormLimitCopy after its QRS, where an earlier wave may be hidden. The break on r1
        // relies on peaks that ascend with c.
        for (int c = 1; c <= cycles - 1; ++c) {
          const long r1 = QrsPeak[lead_][c], r2 = QrsPeak[lead_][c + 1];
          if (r1 <= 0 || r2 <= 0) continue;
          if (r1 > w.Top) break;
          if (r2 > w.Top && r1 + QtNormLimitCopy < wave(i - 1).Top) {
            ++cnt3;
            break;
          }
        }
      }
    }
  }
}

// Irregular rhythm: some cycle holds more than two waves of acceptable rise
// and fall.
bool WaveSearch::manyWavesInACycle() const {
  const long cycles = Cikl[g_];
  const long tr = TypicalRise, tf = TypicalFall;
  // A gap beside the flank excuses its size and width, since the gap may have cut it short.
  auto acceptable = [](long gap, long v, long typical, long width, long typicalWidth) {
    return gap > 0 || (std::labs(v - typical) < 15 && v - typical < typical && typical - v < typical / 2.0 &&
                       std::labs(width - typicalWidth) < 15);
  };
  for (int c = 1; c <= cycles - 1; ++c) {
    // Outside mode 4 a vertex absent in this lead is taken from another lead of the group; in mode
    // 4 the cycle is skipped.
    const long r1 = AnalysisMode != 4 ? AtrialCycleVertex(g_, lead_, c) : static_cast<long>(QrsPeak[lead_][c]);
    const long r2 = AnalysisMode != 4 ? AtrialCycleVertex(g_, lead_, c + 1) : static_cast<long>(QrsPeak[lead_][c + 1]);
    if (r1 <= 0 || r2 <= 0) continue;
    long inside = 0;
    for (long i = 1; i <= n_; ++i) {
      const TAtrialWave& w = wave(i);
      if (w.Top > r1 && w.Top < r2 && acceptable(w.GapBefore, w.Rise, tr, w.RiseWidth, TypicalRiseWidth) &&
          acceptable(w.GapAfter, w.Fall, tf, w.FallWidth, TypicalFallWidth))
        ++inside;
    }
    if (inside > 2) return true;
  }
  return false;
}

// The gaps between two waves after a QRS of the main lead where the
// baseline lies flat.
long WaveSearch::flatBaselines() const {
  // regular() rejects the lead when 1.9 times this count exceeds the cycles: with 10 cycles, 6
  // flat gaps reject and 5 do not. Without a main lead the count is 0 and the test has no effect.
  const long cycles = Cikl[g_];
  const long swing = BaselineSwing[lead_];
  long flats = 0;
  if (const int main = GroupLeadOrder[g_][1]; main != 0) {
    for (long i = 1; i <= n_ - 1; ++i)
      for (int c = 1; c <= cycles - 1; ++c) {
        const TAtrialWave& w = wave(i);
        const TAtrialWave& next = wave(i + 1);
        // Wave i must follow the QRS within the QT limit, and the next QRS must come before wave i
        // + 2, so the gap examined is the one between waves i and i + 1.
        if (!(QrsPeak[main][c] < w.Top && w.Top < QrsPeak[main][c] + QtNormLimit - 5 && i + 2 <= n_ &&
              QrsPeak[main][c + 1] < wave(i + 2).Top))
          continue;
        // p and q leave out the flanks: p moves right until 80% of the fall is done, q moves left
        // until 80% of the next rise is undone.
        long p = w.Top + 10;
        while (p < next.Top - 25 && (!valid(p) || buf(p) > w.TopValue - 0.8 * w.Fall)) ++p;
        long q = next.Top - 10;
        while (q > p + 25 && (!valid(q) || buf(q) > next.TopValue - 0.8 * next.Rise)) --q;
        // A flat stretch is 30 samples long, compared in six steps of 5. With a swing of 4 each
        // step may differ by at most 5. One stretch is enough, so a gap counts once.
        for (long pp = p; pp <= q - 30; ++pp) {
          bool flat = true;
          for (int k = 0; k <= 5 && flat; ++k) flat = std::labs(buf(pp + 5 * k) - buf(pp + 5 * k + 5)) < swing + 2;
          if (flat) {
            ++flats;
            break;
          }
        }
      }
  }
  return flats;
}

// True when the sample stands more than 1 above those 5 away on both sides. p is then moved on to
// the last sample of the summit, possibly beyond the caller's range; on false it is unchanged. The
// buffer must hold no blanks here.
bool WaveSearch::peakAt(long& p) const {
  if (!(buf(p - 5) + 1 < buf(p) && buf(p + 5) + 1 < buf(p))) return false;
  while (p < SampleCount && buf(p + 1) >= buf(p)) ++p;
  return true;
}

// The same for a low point, with p moved to the last sample of its floor.
bool WaveSearch::troughAt(long& p) const {
  if (!(buf(p - 5) - 1 > buf(p) && buf(p + 5) - 1 > buf(p))) return false;
  while (p < SampleCount && buf(p + 1) <= buf(p)) ++p;
  return true;
}

// At fast rates a wave pair right after every QRS that recurs half a mean
// RR interval later.
void WaveSearch::halfRrCheck() {
  // (Without a mean RR there is no half interval to look at.)
  if (AnalysisMode == 4 || GlobalMeanRR >= 130 || GlobalMeanRR <= 0) return;
  // Blanks take the value before them, because peakAt and troughAt do not test for them. This
  // changes LeadWorkBuf for whoever reads it afterwards; blanks at the very start remain.
  for (long i = 2; i <= SampleCount; ++i)
    if (!valid(i)) LeadWorkBuf[i] = LeadWorkBuf[i - 1];
  const long half = q12e::round(GlobalMeanRR / 2.0);
  // From here on entry c describes cycle c, not a wave: GapAfter holds the sign of the first
  // extreme, Length and FallWidth the positions of the two extremes, and TopValue the difference
  // between them.
  clearWaves(true);
  const int cycles = Cikl[g_];
  long counted = 0, positive = 0, negative = 0;
  for (int c = 1; c <= cycles - 1; ++c) {
    if (CycleMark[g_][c] != 0 || QrsPeak[lead_][c] <= 0 || QrsOffset[lead_][c] <= 0) continue;
    const long qe = QrsOffset[lead_][c];
    ++counted;
    long first = 0, sign = 0;
    // Looks for the first peak or trough 7 to 20 samples after the end of the QRS; a hit may move
    // p further on.
    for (long p = qe + 7; p <= qe + 20 && first == 0; ++p) {
      if (peakAt(p)) {
        first = p;
        sign = 1;
      }
      if (troughAt(p)) {
        first = p;
        sign = -1;
      }
    }
    if (first < 10) continue;
    long second = 0;
    for (long p = first + 7; p <= qe + 30 && second == 0; ++p)
      if (sign > 0 ? troughAt(p) : peakAt(p)) second = p;
    if (second == 0) continue;
    (sign > 0 ? positive : negative) += 1;
    TAtrialWave& w = wave(c);
    w.GapAfter = static_cast<std::int32_t>(sign);
    w.Rise = static_cast<std::int32_t>(buf(first) - buf(first - 5));
    // The reference moves from 5 to 10 samples back if the flank is still falling away there, but
    // not into the QRS. With 18 at the peak, 12 five samples before and 9 ten before, Rise becomes
    // 9. Downward pairs give negative values.
    if (first - 10 >= qe) {
      if ((sign > 0 && buf(first - 10) < buf(first - 5)) || (sign < 0 && buf(first - 10) > buf(first - 5)))
        w.Rise = static_cast<std::int32_t>(buf(first) - buf(first - 10));
    } else if (first - 5 > qe) {
      if ((sign > 0 && buf(qe) < buf(first - 5)) || (sign < 0 && buf(qe) > buf(first - 5)))
        w.Rise = static_cast<std::int32_t>(buf(first) - buf(qe));
    }
    w.TopValue = static_cast<std::int32_t>(buf(first) - buf(second));
    w.Length = static_cast<std::int32_t>(first);
    w.FallWidth = static_cast<std::int32_t>(second);
    w.Fall = static_cast<std::int32_t>(buf(second) - buf(second + 5));
    // The far side is measured the same way, with 35 samples after the QRS as its outer limit.
    if (qe + 35 >= second + 10) {
      if ((sign > 0 && buf(second + 10) > buf(second + 5)) || (sign < 0 && buf(second + 10) < buf(second + 5)))
        w.Fall = static_cast<std::int32_t>(buf(second) - buf(second + 10));
    } else if (qe + 35 > second + 5) {
      if ((sign > 0 && buf(qe + 35) > buf(second + 5)) || (sign < 0 && buf(qe + 35) < buf(second + 5)))
        w.Fall = static_cast<std::int32_t>(buf(second) - buf(qe + 35));
    }
  }
  // Only pairs of the more frequent polarity are used further; a tie goes to the downward one.
  const long polarity = positive > negative ? 1 : -1;
  WaveSign = static_cast<std::int16_t>(polarity);
  long k = 0, riseSum = 0, fallSum = 0;
  I16 topSum = 0;
  for (int c = 1; c <= cycles - 1; ++c)
    if (wave(c).GapAfter == polarity) {
      ++k;
      riseSum += wave(c).Rise;
      fallSum += wave(c).Fall;
      topSum += wave(c).TopValue;
    }
  // With 10 cycles of which 9 were examined, at least 6 pairs are needed, since 0.65 x 9 is 5.85.
  if (k == 0 || k < 0.5 * cycles || k < 0.65 * counted) return;
  TypicalRise = std::labs(q12e::round(static_cast<double>(riseSum) / static_cast<double>(k)));
  TypicalFall = std::labs(q12e::round(static_cast<double>(fallSum) / static_cast<double>(k)));
  const long amp = std::labs(q12e::round(static_cast<double>(topSum) / static_cast<double>(k)));
  if (amp < 4) return;

  // The same pair half an RR interval later.
  long repeated = 0;
  for (int c = 1; c <= cycles - 1; ++c) {
    const TAtrialWave& w = wave(c);
    if (w.GapAfter != polarity) continue;
    // The search for the repeated pair ends 5 samples before the next QRS, so that its onset is
    // not taken for a wave.
    const long limit = QrsOnset[lead_][c + 1] - 5;
    const long t = half + w.Length;
    long p = t - 7;
    bool found = false;
    for (; p <= t + 7 && p <= limit && !found; ++p) {
      long q = p;
      if (polarity > 0 ? peakAt(q) : troughAt(q)) {
        found = true;
        p = q;
        break;
      }
    }
    if (!found) continue;
    for (; p <= limit; ++p) {
      // A copy is tested because a hit moves its argument, and p has to step on sample by sample.
      long q = p;
      if (polarity > 0 ? troughAt(q) : peakAt(q)) {
        if (std::labs(q - (half + w.FallWidth)) <= 7) ++repeated;
        break;
      }
    }
  }
  // With 6 pairs at least 4 must recur.
  if (repeated <= 0.6 * k) return;
  if (amp > TypicalRise) TypicalRise = static_cast<std::int32_t>(amp);
  // The waves come twice per RR interval: a mean RR of 120 gives an interval of 60 and a rate of
  // 250.
  TypicalInterval = static_cast<std::int32_t>(half);
  recordResult(g_, lead_, k);
}

void WaveSearch::run() {
  // A search cut short by a blank ends the lead at once, without the half-RR check.
  if (!search()) return;
  if (rate()) {
    recordResult(g_, lead_, cnt1_);
    return;
  }
  halfRrCheck();
}

} // namespace

// The lead's own vertex comes first, then the first positive one in the group's lead order. 0
// means that no lead has one, and callers skip the cycle.
long AtrialCycleVertex(int g, int lead, int c) {
  if (QrsPeak[lead][c] != 0) return QrsPeak[lead][c];
  for (int k = 1; k <= LeadsPerGroup; ++k) {
    const int u = GroupLeadOrder[g][k];
    if (u >= 1 && QrsPeak[u][c] > 0) return QrsPeak[u][c];
  }
  return 0;
}

// Returns the index of the wave whose value has the most others close to it, or 0 when no two
// values agree even at tolmax. Kinds 2, 3, 5 and 6 read TypicalLength, so it must already belong
// to the same waves.
int FindDominantValue(Field field, int kind, int tol0, int tolmax, int lo, int hi, int n) {
  // The eligible waves' values, in index order and sorted.
  plat::Arr<std::int32_t, 1, kMaxWaves> value;
  plat::Arr<int, 1, kMaxWaves> index;
  std::int32_t sorted[kMaxWaves];
  int count = 0;
  const double typicalLength = TypicalLength;
  for (int i = 1; i <= n; ++i) {
    const TAtrialWave& w = wave(i);
    const long v = w.*field;
    const bool besideGap = w.GapBefore > 0 || w.GapAfter > 0;
    // The length limits apply to every kind, whichever field is examined; beside a gap the lower
    // one is relaxed by 5.
    if (!(w.Length < hi && (w.Length > lo || (w.Length > lo - 5 && besideGap)))) continue;
    if (v <= 0) continue;
    bool ok = true;
    switch (kind) {
      case 1: ok = w.GapBefore == 0 && w.GapAfter == 0; break;
      case 2:
      case 6: ok = !(w.GapAfter > 0 && w.GapAfter < w.Top + 0.7 * typicalLength) && w.GapBefore <= w.Top - 10; break;
      case 3:
      case 5:
        ok = !(w.GapBefore > 0 && w.GapBefore > w.Top - 0.7 * typicalLength) &&
             !(w.GapAfter > 0 && w.Top + 10 > w.GapAfter);
        break;
      case 4: ok = lo <= v && v <= hi; break;
      case 7:
      case 8: ok = v != -100; break;
      default: break;
    }
    if (!ok) continue;
    ++count;
    value[count] = static_cast<std::int32_t>(v);
    index[count] = i;
    sorted[count - 1] = static_cast<std::int32_t>(v);
  }
  std::sort(sorted, sorted + count);
  // The tolerance grows only until some value has a neighbour, so the tightest cluster decides.
  // For 40, 41 and 55 with tol 5, 40 and 41 each have one other value within 4, and the wave of 40
  // wins as the earlier one.
  for (int tol = tol0; tol <= tolmax; ++tol) {
    int choice = 0;
    long best = 0;
    for (int e = 1; e <= count; ++e) {
      const std::int32_t v = value[e];
      // Other eligible values within tol - 1 of v.
      const long within = std::upper_bound(sorted, sorted + count, v + tol - 1) -
                          std::lower_bound(sorted, sorted + count, v - tol + 1) - 1;
      if (within > best) {
        best = within;
        choice = index[e];
      }
    }
    if (choice != 0) return choice;
  }
  return 0;
}

// The outcome is found in the shared state only: AtrialWaveAmp of the lead is written on success,
// while the waves and typical values are overwritten either way.
void FindAtrialWaves(int group, int lead, int rate) { WaveSearch(group, lead, rate).run(); }

} // namespace q12e
