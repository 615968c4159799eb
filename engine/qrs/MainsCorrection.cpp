#include "engine/qrs/MainsCorrection.h"

#include <cmath>

namespace q12e {

namespace {

// One direction of the walk: from `from` towards `limit` in steps of `dir`
// (+1 forward, -1 backward); returns the last accepted turning point.
long walk(const LeadBuffer& a, long from, long limit, int dir, double devB, double p2p) {
  long last = from;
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

void WalkBoundsInward(const LeadBuffer& a, long& S, long& E, long devB, long p2p) {
  const double db = static_cast<double>(devB), pp = static_cast<double>(p2p);
  S = walk(a, S, S + q12e::round(0.45 * static_cast<double>(E - S)), 1, db, pp);
  E = walk(a, E, E - q12e::round(0.45 * static_cast<double>(E - S)), -1, db, pp);
}

} // namespace q12e
