#include "engine/waves/PointLeadSelection.h"

#include <cstdlib>

#include "engine/state/LayoutState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage2State.h"
#include "engine/state/Stage3State.h"

namespace q12e {

namespace {

// The votes a lead needs, by leads per group and wave point. Point 5 (and
// any other point not listed) takes the row of point 1.
long minVotes(int perGroup, int point) {
  if (perGroup <= 4) return 1;
  const bool ten = perGroup >= 10;
  switch (point) {
    case 6: return ten ? 5 : 3;
    case 13:
    case 15:
    case 18:
    case 20: return ten ? 3 : 2;
    default: return ten ? 2 : 1;
  }
}

bool pLead(int lead) { return lead <= 8 || lead == 12; }

} // namespace

std::int32_t SelectPointLead(int g, int c, int k) {
  PointLead = 0;
  const int perGroup = LeadsPerGroup;
  if (perGroup == 1) return PointLead = LeadOrder[1];
  const long needed = minVotes(perGroup, k);
  auto pointOf = [&](int l, int p) { return WavePoints[l][c][p]; };
  auto excluded = [&](int l, int t) {
    if (k == 1) {
      const long p1 = pointOf(l, 1), p6 = pointOf(l, 6);
      if (p6 != 0 && std::labs(SparseSignal[l][p1] - SparseSignal[l][p6]) > 3 * t && RR[g][c] > 180) return true;
      if (WaveParams[l][c][TcP] < 1.4 - 0.2 * t) return true;
    }
    if (k > 14 && WaveParams[l][c][TcTPlus] < 7 - t && WaveParams[l][c][TcTMinus] < 7 - t) return true;
    return k == 20 && pointOf(l, 19) == 0;
  };

  // The group's leads in their order, with what the votes ask of each: the
  // point, whether the lead may be chosen and may vote, and whether it is
  // left out at each tolerance t = 3..6.
  struct Lead {
    int lead;
    long point;
    bool eligible, voter;
    bool excluded[4];
  };
  Lead leads[MaxLeads];
  int count = 0;
  for (int i = 1; i <= perGroup; ++i) {
    Lead& d = leads[i - 1];
    d.lead = LeadOrder[(g - 1) * perGroup + i];
    d.point = pointOf(d.lead, k);
    const bool present = LeadCycleReject[d.lead][c] == 0 && d.point != 0;
    d.eligible = present && (k != 1 || pLead(d.lead) || perGroup < 6);
    d.voter = present && (k != 1 || pLead(d.lead));
    count += d.eligible ? 1 : 0;
  }
  if (count <= needed) return PointLead;
  for (int i = 0; i < perGroup; ++i) {
    Lead& d = leads[i];
    if (!d.eligible) continue;  // a voter is eligible too
    for (int t = 3; t <= 6; ++t) d.excluded[t - 3] = excluded(d.lead, t);
  }

  long bestVotes = 0;
  for (int t = 3; t <= 6 && PointLead == 0; ++t) {
    const long after = k <= 6 ? t : 2 * t;
    for (int i = 0; i < perGroup; ++i) {
      const Lead& d = leads[i];
      const int l = d.lead;
      if (!d.eligible || d.excluded[t - 3]) continue;
      long votes = 0;
      for (int j = 0; j < perGroup; ++j) {
        const Lead& other = leads[j];
        if (other.lead == l || !other.voter || other.excluded[t - 3]) continue;
        const long diff = d.point - other.point;
        if (diff > -2 * t && diff < after) ++votes;
      }
      if (k != 13) {
        if (votes >= needed && votes > bestVotes) {
          PointLead = l;
          bestVotes = votes;
        }
        continue;
      }
      // The QRS end: the latest of the well-supported leads.
      const long p13 = d.point;
      const long chosen13 = PointLead != 0 ? pointOf(PointLead, 13) : 0;
      bool choose =
          votes >= needed && (votes > 1.5 * bestVotes || (PointLead != 0 && bestVotes < 1.5 * votes && p13 > chosen13));
      if (!choose && perGroup <= 4)
        choose = p13 <= pointOf(l, 6) + TemplateQrsWidth[l] + 10 && !(PointLead != 0 && chosen13 >= p13);
      if (choose) {
        PointLead = l;
        bestVotes = votes;
      }
    }
  }
  return PointLead;
}

} // namespace q12e
