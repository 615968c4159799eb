/*
 * Runs the rule list of the pass in table order and stores each outcome where later entries can
 * read it. RunRuleList sends an entry to the formula, counting or conclusion-code routine;
 * formulas fill Sl.V5 and Y5, counting rules Sl.V6, codes Sl.W7 with Su and Ml. Since rules read
 * each other's stored results, a rule has to stand in the list after the rules it rests on.
 */
#include "engine/rules/RuleList.h"

#include <algorithm>

#include "engine/rules/RuleConditions.h"
#include "engine/rules/RuleFormulas.h"
#include "engine/rules/RuleTables.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SeriesState.h"

namespace q12e {

namespace {

bool conditionKind(int kind) { return (kind >= 1 && kind <= 6) || kind == 9 || kind == 10; }

// Flag of a suppression of a sub-condition: kinds 1 to 6, 9, 10 the stored
// result, kind 7 the code holds (code 44, WPW, only when selected).
bool suppressionFlag(int kind, long number) {
  if (conditionKind(kind)) return StoredResult(kind, number) != 0;
  if (kind == 7) return Sl.W7[number] >= (number == 44 ? 4 : 2);
  return false;
}

void runFormula(long n) {
  Usl5& f = FormulaRecord(n);
  U5 = &f;
  FormulaDepth = 0;
  const long nom = f.Nom5;
  if (f.F5 != FormTwoOf) {
    EvaluateOverLeads(Sl.V5[nom], 5, f.F5, f.D5, f.R5);
    // Slots beyond RuleLeadCount are left alone, so leads that EvaluateRuleFormula gathered there
    // for a row formula are not overwritten with zeros.
    for (long k = 1; k <= RuleLeadCount; ++k) Y5[nom][k] = RuleLeads[k];
    return;
  }
  // Form 9: the first reference in one lead and the second in another.
  int found = 0, missing = 0;
  for (long k = 1; k <= 12; ++k) {
    const int lead = f.D5[k];
    if (lead < 1 || lead > MaxLeads) continue;
    if (!IsLeadAvailable(lead)) {
      ++missing;
      continue;
    }
    plat::U8 v = 0;
    EvaluateRuleFormula(v, lead, 1);
    if (v != 0) {
      ++found;
      if (found <= 3) Y5[nom][found] = lead;
    }
  }
  if (found == 0) {
    Sl.V5[nom] = 0;
    return;
  }
  // One lead found and one unavailable make 1 + 1 = 2, which settles the formula without the
  // second reference; so do two leads found.
  if (found + missing > 1) {
    Sl.V5[nom] = 1;
    return;
  }
  int second = 0;
  for (long k = 1; k <= 12; ++k) {
    const int lead = f.D5[k];
    // Exactly one lead was found here. It is skipped because the second reference must hold in a
    // different lead.
    if (lead < 1 || lead > MaxLeads || lead == Y5[nom][1]) continue;
    bool recorded = false;
    for (int j = 1; j <= LeadCount; ++j) recorded = recorded || LeadOrder[j] == lead;
    if (!recorded) continue;
    plat::U8 v = 0;
    EvaluateRuleFormula(v, lead, 2);
    if (v != 0) {
      ++second;
      if (second <= 2) Y5[nom][second + 1] = lead;
    }
  }
  Sl.V5[nom] = second > 0 ? 1 : 0;
}

void runCountingRule(long n) {
  U6 = &CountingRecord(n);
  EvaluateConditionCount(Sl.V6[U6->Nom6]);
}

} // namespace

// Works down from the sub-conditions to one level: 0 none held, 1 all suppressed, 2 weakened
// without a site, 3 weakened at a site, 4 held without a site, 5 held at a site. In su, 1 means
// held, 3 weakened and 0 dropped. In ml, 2 means provisional or dropped, 1 kept and 3 weakened.
void EvaluateConclusionCode(long n) {
  U7 = &MU7[n];
  const Usl7& r = *U7;
  const long c = r.Nom7;
  auto& level = Sl.W7[c];
  auto& su = Su[c];
  auto& ml = Ml[c];

  // Sub-conditions that hold; their sites are marked 2 until kept.
  level = 0;
  for (long i = 1; i <= 8; ++i) {
    su[i] = 0;
    const int kind = r.Tabl7[i];
    if (conditionKind(kind) && StoredResult(kind, r.Uss7[i]) != 0) {
      su[i] = 1;
      if (r.Lok7[i] > 0) ml[r.Lok7[i]] = 2;
      level = 4;
    }
  }
  if (level == 0) return;

  // Suppressions of each holding sub-condition.
  for (long i = 1; i <= 8; ++i) {
    if (su[i] == 0) continue;
    int state = r.isk7[i] != 0 ? -1 : 1;
    if (c == 74 && CurrentSiteFindings[r.Lok7[i]] == 0) su[i] = 0;
    for (long j = 1; j <= 10 && r.PodT7[i][j] >= 1; ++j) {
      if (!suppressionFlag(r.PodT7[i][j], r.PodU7[i][j])) continue;
      if (r.PodK7[i][j] != 0) {
        state = -1;
      } else {
        state = 0;
        // A full suppression ends the search, while a weakening goes on, because a later entry may
        // still suppress fully.
        break;
      }
    }
    if (state == 0) {
      su[i] = 0;
      if (r.Lok7[i] > 0 && ml[r.Lok7[i]] == 2) ml[r.Lok7[i]] = 0;
    } else if (state == -1) {
      su[i] = 3;
    }
  }

  // The level from the sub-conditions left.
  level = 1;
  for (long i = 1; i <= 8; ++i) {
    const int s = su[i];
    if (s == 0) continue;
    const int site = r.Lok7[i];
    if (s == 1 && site > 0) {
      // A held sub-condition overrides a weakened one at the same site in either order: this line
      // sets 1 regardless, and the weakened branch does not replace a 1.
      ml[site] = 1;
      level = 5;
    } else if (s == 1) {
      level = std::max<int>(level, 4);
    } else if (s == 3 && site > 0) {
      level = std::max<int>(level, 3);
      if (ml[site] != 1) ml[site] = 3;
    } else if (s == 3) {
      level = std::max<int>(level, 2);
    }
  }
  if (level < 2) return;

  // Code-level suppressions.
  int state = r.iskl7 == 1 ? -1 : 1;
  for (long j = 1; j <= 15 && r.PodT70[j] >= 1; ++j) {
    const int kind = r.PodT70[j];
    const long k = r.PodU70[j];
    bool flag = false;
    if (conditionKind(kind)) {
      flag = StoredResult(kind, k) != 0;
    } else if (kind == 7) {
      const int b = Sl.W7[k];
      if ((b >= 2 && k != 44) || b >= 4) {
        // Levels 2 and 4 have no site, so such a code acts on this code as a whole, as does any
        // code when this one has no first site. Levels 3 and 5 act site by site and leave flag
        // false, so state stays as it was.
        if (b == 2 || b == 4 || r.Lok7[1] == 0) {
          flag = true;
        } else {
          // A localised code suppresses this code at the sites both have.
          for (long p = 1; p <= 7; ++p)
            if (Ml[k][p] == 1 && (ml[p] == 1 || ml[p] == 3)) ml[p] = r.PodK70[j] != 0 ? 3 : 2;
        }
      }
    }
    if (!flag) continue;
    if (r.PodK70[j] != 0) {
      state = -1;
    } else {
      for (long p = 1; p <= 7; ++p)
        if (ml[p] != 0) ml[p] = 2;
      for (long i = 1; i <= 8; ++i) su[i] = 0;
      state = 0;
      break;
    }
  }

  // The final level.
  if (state == 0) {
    level = 1;
    return;
  }
  if (state == -1) {
    level = r.Lok7[1] > 0 ? 3 : 2;
    for (long p = 1; p <= 7; ++p)
      if (ml[p] == 1) ml[p] = 3;
  }
  bool any = false;
  for (long i = 1; i <= 8; ++i) {
    if (su[i] == 0) continue;
    const int site = r.Lok7[i];
    // Sites may have been dropped by other codes above, so the sub-conditions are brought in line
    // with them; if none is left, the level falls to 1.
    if (site > 0 && ml[site] == 2) su[i] = 0;
    else if (site > 0 && ml[site] == 3) su[i] = 3;
    any = any || su[i] != 0;
  }
  if (!any) level = 1;
  // Weakened sites end as 1 too, because codes evaluated later look for 1 alone when they compare
  // sites with this one.
  for (long p = 1; p <= 7; ++p)
    if (ml[p] == 3) ml[p] = 1;
}

void RunRuleList() {
  CurrentKind = 5;
  Usl0& list = din == 1 ? MD0 : MU0;
  U0 = &list;
  for (long pos = 1; pos <= r00; ++pos) {
    const long long e = list.Nom0[pos];
    if (e == 0) break;
    if (e < 0) {
      CurrentKind = -e;
      continue;
    }
    // The kind is tested as well, so counting rules and codes with these numbers still run.
    if (din == 0 && oo.ecg_type == 6 && CurrentKind == 5 && (e == 145 || e == 758 || e == 453 || e == 89)) continue;
    switch (CurrentKind) {
      case 5: runFormula(static_cast<long>(e)); break;
      case 6: runCountingRule(static_cast<long>(e)); break;
      case 7: EvaluateConclusionCode(static_cast<long>(e)); break;
      default: break;
    }
  }
}

} // namespace q12e
