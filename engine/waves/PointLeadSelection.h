// The lead whose position of a wave point the other leads of the group
// agree with best (the cross-lead consensus of a wave point).
#pragma once
#include <cstdint>

namespace q12e {

// SelectPointLead(group, cycle, point): among the group's leads delineated in
// the cycle (LeadCycleReject 0) that have the wave point, the first lead in
// LeadOrder whose point most other leads place close to its own (within
// -2t .. t samples for points up to 6, -2t .. 2t above; t = 3, 4, 5, 6 until a
// lead has enough votes), leads with a too small P (point 1), T (points above
// 14) or no wave after T (point 20) left out at each level; for point 13 the
// latest of the well-supported leads. Enough votes: by leads per group and
// point, 1 .. 5; point 5 takes the votes of point 1. PointLead := the lead, 0
// when fewer leads than that have the point; with one lead per group
// LeadOrder[1]. Returns PointLead.
std::int32_t SelectPointLead(int group, int cycle, int point);

} // namespace q12e
