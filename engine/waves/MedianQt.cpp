/*
 * Chooses one typical QT for the whole record, then uses it to correct T ends that stray from it.
 * The choice, the outlier count and the correction run in that order, and MedianQT stays set even
 * when too many outliers stop the correction.
 */
#include "engine/waves/MedianQt.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "engine/state/LayoutState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage2State.h"

namespace q12e {

namespace {

bool usable(int g, int c) { return CycleMark[g][c] < 3; }

} // namespace

void FindMedianQt() {
  struct Candidate {
    int g, c;
    long qt;
  };
  Candidate list[MaxGroups * MaxCycles];
  int count = 0;
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c)
      if (usable(g, c) && CycleQT[g][c] > 0) list[count++] = {g, c, CycleQT[g][c]};
  MedianQT = 0;
  // The sums are 32-bit: many cycles of widely different QT exceed 16 bits.
  long long best = std::numeric_limits<long long>::max();
  // QTs of 100, 102 and 130 give sums 32, 30 and 58, so 102 is chosen; the single outlier is not
  // more than a third of 3, and the correction goes ahead.
  for (int i = 0; i < count; ++i) {
    long long sum = 0;
    for (int j = 0; j < count; ++j)
      if (j != i) sum += std::labs(list[i].qt - list[j].qt);
    if (sum < best) {
      best = sum;
      MedianQT = list[i].qt;
    }
  }

  int outliers = 0;
  for (int i = 0; i < count; ++i)
    if (std::labs(list[i].qt - MedianQT) > 10) ++outliers;
  if (outliers > count / 3.0) return;
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c) {
      // CycleQT is not tested here, so a cycle with QT 0 had no vote above but can still receive a
      // T end.
      if (!usable(g, c)) continue;
      const long qt = CycleQT[g][c], x6 = X6[g][c], medianEnd = x6 + MedianQT;
      auto& tEnd = CycleTEnd[g][c];
      if (qt > MedianQT + 10) {
        tEnd = static_cast<std::int32_t>(medianEnd);
      } else if (qt < MedianQT - 15) {
        if (c == Cikl[g]) {
          tEnd = static_cast<std::int32_t>(std::min<long>(medianEnd, SampleCount - 3));
        } else if (X6[g][c + 1] - 10 > medianEnd) {
          tEnd = static_cast<std::int32_t>(medianEnd);
        } else if (tEnd < X6[g][c + 1] - 5) {
          tEnd = X6[g][c + 1] - 5;
        }
      }
    }
}

} // namespace q12e
