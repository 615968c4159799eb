/*
 * Walks one lead's samples from just after the previous cycle's T end towards the cycle's own P
 * wave and stops at the first small hump or trough that stands clear of the lead's noise. Each
 * candidate passes a bend test, a refinement of its apex, a search for a foot on both sides and a
 * size test, and a failure sends the scan on behind it.
 */
#include "engine/rhythm/PauseWaveSearch.h"

#include "core/Glob.h"
#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage2State.h"
#include "engine/state/Stage3State.h"

namespace q12e {

void FindPauseWave(int group, int cycle, int lead) {
  const auto& sig = AnSignal[lead];
  auto x = [&](long i) -> long { return sig[i]; };
  const long w = CycleTEnd[group][cycle - 1];
  if (w <= 0) return;  // the previous cycle has no T end: no window to search
  long e;
  if (GroupPoint1[group][cycle] > 0) e = GroupPoint1[group][cycle];
  else if (CycleRefPoint[group][cycle] > 0) e = CycleRefPoint[group][cycle];
  else return;
  long X = w + 5;
  while (X < e - 140) {
    int p = 0;
    // The bend tests compare a sample with its neighbours 5 away, or 10 away for flatter waves
    // once the scan is 50 samples past the T end. Neighbours 4 and 7 units lower sum to 11 and
    // pass, while 5 and 5 fail.
    if (x(X) - x(X - 5) >= 4 && x(X) - x(X + 5) >= 4 && 2 * x(X) - x(X - 5) - x(X + 5) >= 11) p = 1;
    else if (X > w + 50 && x(X) - x(X - 10) > 4 && x(X) - x(X + 10) > 4 && 2 * x(X) - x(X - 10) - x(X + 10) > 10) p = 1;
    else if (x(X) - x(X - 5) < -3 && x(X) - x(X + 5) < -3 && 2 * x(X) - x(X - 5) - x(X + 5) < -10) p = -1;
    else if (X > w + 50 && x(X) - x(X - 10) < -4 && x(X) - x(X + 10) < -4 && 2 * x(X) - x(X - 10) - x(X + 10) < -10)
      p = -1;
    if (p == 0) {
      ++X;
      continue;
    }
    // The sign p turns a trough into a hump, so one set of comparisons serves both.
    long a = X;
    for (long i = X - 4; i <= X + 4; ++i)
      if ((x(i) - x(a)) * p >= 1) a = i;
    // The feet: from the apex down the flank by more than 3 units, then to
    // the first place where the flank levels off or turns.
    long s = 0;
    long y = a;
    while (y > a - 25 && !((x(a) - x(y - 1)) * p > 3)) --y;
    for (; y > a - 25; --y)
      if ((x(y) - x(y - 1)) * p < -1 || ((x(y) - x(y - 1)) * p < 1 && (x(y) - x(y - 2)) * p < 2)) {
        s = y;
        break;
      }
    long t = 0;
    y = a;
    while (y < SampleCount && y < a + 25 && !((x(a) - x(y + 1)) * p > 3)) ++y;
    for (; y < SampleCount - 2 && y < a + 25; ++y)
      if ((x(y) - x(y + 1)) * p < -1 || ((x(y) - x(y + 1)) * p < 1 && (x(y) - x(y + 2)) * p < 2)) {
        t = y;
        break;
      }
    // A foot left at 0 was not found within 25 samples, which rejects the candidate.
    if (s > 0 && t > 0 && (x(a) - x(s)) * p < 35 && (x(a) - x(t)) * p < 35 && t - s < 40) {
      const long v = (x(a) - q12e::round((x(s) + x(t)) / 2.0)) * p - BaselineSwing[lead];
      if (v > 8 || v < -8) {
        CyclePSearchPoint[lead][cycle] = static_cast<std::int32_t>(a);
        CyclePSearchLevel[lead][cycle] = v;
        return;
      }
    }
    // The apex lies at most 4 samples before X, so the scan moves on by at least 2 and cannot
    // stall.
    X = a + 6;
  }
}

} // namespace q12e
