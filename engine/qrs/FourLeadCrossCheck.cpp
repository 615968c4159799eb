// Four-lead cross-check of a suspect cycle.
#include "engine/qrs/FourLeadCrossCheck.h"

#include <algorithm>
#include <cstdlib>

#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage1State.h"

namespace q12e {

namespace {

enum class Flat { No, Yes, Outside };

// Entry [lead][c] of a lead-cycle table; a cycle beyond the tables has none.
long at(const LeadCycleSlots<std::int32_t>& t, int lead, long c) {
  return c <= MaxCycles ? static_cast<long>(t[lead][c]) : 0;
}

// The lead shows no proper complex in cycle c.
bool weak(int L, long c) {
  const double swing = QrsSwing[L][c], t = LeadSwing2[L];
  return (QrsPeak[L][c] == 0 && (QrsPeak[L][c - 1] > 0 || at(QrsPeak, L, c + 1) > 0)) ||
         (swing < 40 && swing < t / 1.4) || (swing < 50 && swing < t / 3);
}

// Whether the combination of two leads' samples over their complexes stays
// flat; Outside when the window lies too early before lead 6's R vertex,
// ends before it, or starts before the signal.
template <class Combination>
Flat flat(int A, int B, long c, Combination combine) {
  const long start = std::min(QrsOnset[A][c], QrsOnset[B][c]) - 2L;
  const long end = std::max(QrsOffset[A][c], QrsOffset[B][c]) + 2L;
  const long r6 = QrsPeak[6][c];
  if (start < r6 - 80 || end < r6 || start < 1) return Flat::Outside;
  plat::Arr<std::int32_t, 1, 100> x{};
  long n = 0;
  for (long s = start; s <= end && n < 100; ++s) x[++n] = combine(s);
  long maxD = 0;
  for (long k = 5; k <= n; ++k)
    for (long d = 1; d <= 4; ++d) maxD = std::max<long>(maxD, std::labs(static_cast<long>(x[k]) - x[k - d]));
  maxD = plat::chk16(maxD);
  return (maxD < 40 || (maxD < 50 && n > 50 && QrsSwing[6][c] > 200)) ? Flat::Yes : Flat::No;
}

bool alike(long a, long b) {
  const long d = std::labs(a - b);
  return d < 10 || (d < 0.18 * static_cast<double>(a) && d < 0.18 * static_cast<double>(b));
}

} // namespace

void CrossCheckFourLeads(int g, int c) {
  const auto& A = AnSignal;
  auto reject = [&]() { CycleMark[g][c] = 3; };
  const long width11 = static_cast<long>(QrsOffset[11][c]) - QrsOnset[11][c];
  const float slope = width11 > 30 ? static_cast<float>(static_cast<double>(QrsSwing[11][c]) / width11) : 10.0f;
  const float templateSlope =
      TemplateQrsWidth[11] > 0 ? static_cast<float>(static_cast<double>(LeadSwing2[11]) / TemplateQrsWidth[11]) : 10.0f;
  // Lead 11 suspect.
  if ((weak(11, c) || (slope < 3 && slope < 0.5 * templateSlope)) && QrsPeak[6][c] > 0 && QrsPeak[8][c] > 0) {
    if (QrsSwing[11][c] >= 40 || QrsSwing[11][c] > static_cast<double>(LeadSwing2[11]) / 3) {
      if (flat(5, 6, c, [&](long s) { return A[5][s] + A[6][s]; }) != Flat::Yes) return;
    }
    if (alike(QrsRHeight[8][c], QrsRHeight[6][c]) && alike(QrsSDepth[8][c], QrsSDepth[6][c])) {
      reject();
      return;
    }
    if (flat(8, 6, c, [&](long s) { return A[8][s] - A[6][s]; }) == Flat::Yes) reject();
    return;
  }
  // Lead 8 suspect.
  if (weak(8, c) && QrsPeak[6][c] > 0 && QrsPeak[11][c] > 0) {
    const bool weak5 = weak(5, c);
    const Flat f = flat(11, 6, c, [&](long s) {
      return weak5 ? A[6][s] - A[11][s] : A[6][s] + q12e::round(0.75 * static_cast<double>(A[11][s]));
    });
    if (f == Flat::Yes) reject();
  }
}

} // namespace q12e
