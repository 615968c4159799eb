/*
 * Moves the two bounds of a complex inward to the last turning point of small oscillations, and
 * averages five values after dropping two outliers. One walk routine serves both bounds, mirrored
 * by its step direction.
 */
#include "engine/qrs/MainsCorrection.h"

#include <cmath>

namespace q12e {

namespace {

// One direction of the walk: from `from` towards `limit` in steps of `dir`
// (+1 forward, -1 backward); returns the last accepted turning point.
long walk(const LeadBuffer& a, long from, long limit, int dir, double devB, double p2p) {
  long last = from;
  // This neighbour is read before the limit is tested, so it must lie inside the buffer.
  long j = from + dir;
  long swing = a[j] - a[last];
  int direction = swing > 0 ? 1 : -1;
  while (dir > 0 ? j < limit : j > limit) {
    const long size = std::labs(swing);
    if (size >= 0.3 * devB && (size >= 10 || size >= 0.4 * p2p)) break;
    j += dir;
    const long step = a[j] - a[j - dir];
    if (step * direction < 0 && (size < 5 || size < 0.2 * devB)) {
      last = j - dir;
      direction = step > 0 ? 1 : -1;
    }
    swing = a[j] - a[last];
  }
  return last;
}

} // namespace

long MeanOfFiveWithoutTwoFarthest(const long (&v)[5]) {
  const long mean = q12e::round(static_cast<double>(plat::chk16(v[0] + v[1] + v[2] + v[3] + v[4])) / 5.0);
  int first = -1, second = -1;
  long d1 = -1, d2 = -1;
  // For 1, 2, 3, 4, 100 the mean is 22 and the deviations are 21, 20, 19, 18, 78: 100 and 1 are
  // dropped, and the result is 3.
  for (int k = 0; k < 5; ++k) {
    const long d = std::labs(v[k] - mean);
    if (d >= d1) {
      second = first;
      d2 = d1;
      first = k;
      d1 = d;
    } else if (d >= d2) {
      second = k;
      d2 = d;
    }
  }
  long rest = 0;
  for (int k = 0; k < 5; ++k)
    if (k != first && k != second) rest += v[k];
  return q12e::round(static_cast<double>(rest) / 3.0);
}

void WalkBoundsInward(const LeadBuffer& a, long& S, long& E, long devB, long p2p) {
  const double db = static_cast<double>(devB), pp = static_cast<double>(p2p);
  S = walk(a, S, S + q12e::round(0.45 * static_cast<double>(E - S)), 1, db, pp);
  // The two walks cannot cross: with S 100 and E 200 the first stops before 145; if it returns
  // 120, the second stays above 200 - 36 = 164.
  E = walk(a, E, E - q12e::round(0.45 * static_cast<double>(E - S)), -1, db, pp);
}

} // namespace q12e
