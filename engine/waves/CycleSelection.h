// The representative cycle of a lead group and the form cycle of a lead:
// the cycle whose distance from the cycle reference point to a wave point
// is shared by most other cycles.
#pragma once
#include <cstdint>

namespace q12e {

// SelectRefCycle(group, point), point 1, 5, 13, 15, 18 or 20: among the
// group's cycles with CycleMark 0 and GroupPoint<point> > 0, the first whose
// offset CycleRefPoint - GroupPoint<point> most other cycles share within a
// tolerance t = 2 .. 9 (the first level that gives a choice): at least 0.8
// of the qualifying cycles for points 1 and 5, half of them for the others.
// RefCycle := that cycle, 0 when none; returns RefCycle.
std::int32_t SelectRefCycle(int group, int point);

// SelectFormCycle(group, lead, form), form 7, 9 or 6: among the lead's usable
// cycles (LeadCycleReject 0, CycleMark 0) the first whose offset from the
// cycle reference point to the form's wave point (7 the Q apex, 9 the R apex
// of a complex without R' unless FormRelaxed, 6 none) most other cycles share
// within t = 1 .. 4 (.. 9 with FormRelaxed): at least half of
// RegularCycleCount or more than 3 x RecordUnits (on the last level more
// than RecordUnits). FormCycle := that cycle, 0 when none; returns FormCycle.
std::int32_t SelectFormCycle(int group, int lead, int form);

} // namespace q12e
