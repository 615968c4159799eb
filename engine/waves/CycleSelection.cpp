/*
 * Picks a cycle by voting: each qualifying cycle is scored by how many others have nearly the same
 * offset between reference point and wave point. The tolerance widens step by step and the search
 * stops after the first level that yields a choice, so the tightest agreement wins. Both selectors
 * leave their result in a global as well as returning it.
 */
#include "engine/waves/CycleSelection.h"

#include <cstdlib>

#include "engine/state/LayoutState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage3State.h"

namespace q12e {

namespace {

// Offsets of the qualifying cycles of one group (0 = does not qualify).
struct CycleOffsets {
  plat::Arr<long, 1, MaxCycles> offset{};
  plat::Arr<bool, 1, MaxCycles> qualifies{};
  long count = 0;
  // Other qualifying cycles whose offset differs from cycle c's by less than t.
  long sharing(int cycles, int c, long t) const {
    // The cycle itself is not counted, so a lone qualifying cycle scores 0 and cannot be chosen.
    long n = 0;
    for (int c2 = 1; c2 <= cycles; ++c2)
      if (c2 != c && qualifies[c2] && std::labs(offset[c] - offset[c2]) < t) ++n;
    return n;
  }
};

GroupCycleTable<std::int32_t>* groupPoint(int point) {
  switch (point) {
    case 1: return &GroupPoint1;
    case 5: return &GroupPoint5;
    case 13: return &GroupPoint13;
    case 15: return &GroupPoint15;
    case 18: return &GroupPoint18;
    case 20: return &GroupPoint20;
    default: return nullptr;
  }
}

} // namespace

std::int32_t SelectRefCycle(int g, int point) {
  RefCycle = 0;
  const int cycles = Cikl[g];
  CycleOffsets o;
  if (GroupCycleTable<std::int32_t>* table = groupPoint(point))
    for (int c = 1; c <= cycles; ++c)
      if (CycleMark[g][c] == 0 && (*table)[g][c] > 0) {
        o.qualifies[c] = true;
        o.offset[c] = plat::chk16(CycleRefPoint[g][c] - (*table)[g][c]);
        ++o.count;
      }
  // The quota includes the candidate, the score does not. With 5 qualifying cycles, points 1 and 5
  // need all 4 others, the remaining points 3; with fewer than 5, points 1 and 5 give no choice.
  const double quota = point == 1 || point == 5 ? 0.8 * static_cast<double>(o.count) : o.count / 2.0;
  long best = 0;
  for (long t = 2; t <= 9 && RefCycle == 0; ++t)
    for (int c = 1; c <= cycles; ++c) {
      if (!o.qualifies[c]) continue;
      const long n = o.sharing(cycles, c, t);
      // The level is always finished, so a later cycle with a higher score replaces the choice,
      // while a tie keeps the earlier one.
      if (n >= quota && n > best) {
        best = n;
        RefCycle = c;
      }
    }
  return RefCycle;
}

// RegularCycleCount and FormRelaxed must be set for this lead before the call, as the
// dominant-form selection does.
std::int32_t SelectFormCycle(int g, int l, int form) {
  FormCycle = 0;
  const int cycles = Cikl[g];
  CycleOffsets o;
  for (int c = 1; c <= cycles; ++c) {
    if (LeadCycleReject[l][c] != 0 || CycleMark[g][c] != 0) continue;
    const long r = CycleRefPoint[g][c];
    long offset = 0;
    if (form == 7) {
      const long p7 = WavePoints[l][c][7];
      offset = p7 > r ? p7 - r : 0;
    } else if (form == 9) {
      const long p9 = WavePoints[l][c][9];
      const bool single = FormRelaxed == 1 || (WavePoints[l][c][11] == 0 && WaveCodes[l][c][6] != 6);
      offset = p9 > r && single ? p9 - r : 0;
    }
    // Form 6 has offset 0 throughout, so all usable cycles agree at the first level.
    if (offset > 0 || form == 6) {
      o.qualifies[c] = true;
      o.offset[c] = offset;
    }
  }
  const long levels = FormRelaxed == 1 ? 9 : 4;
  const double half = RegularCycleCount / 2.0, units = RecordUnits;
  long best = 0;
  for (long t = 1; t <= levels && FormCycle == 0; ++t)
    for (int c = 1; c <= cycles; ++c) {
      if (!o.qualifies[c]) continue;
      const long n = o.sharing(cycles, c, t);
      if ((n >= half || n > 3 * units) && n > best) {
        best = n;
        FormCycle = c;
      }
      // Fallback on the last level: with RegularCycleCount 12 and RecordUnits 1, a score of 2
      // suffices here, where the test above needs 4.
      if (FormCycle == 0 && t == levels && (n >= half || n > units) && n > best) {
        best = n;
        FormCycle = c;
      }
    }
  return FormCycle;
}

} // namespace q12e
