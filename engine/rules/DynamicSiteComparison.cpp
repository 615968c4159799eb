// The last section of the dynamic conclusion: the localised ischaemia codes
// and their sites and leads, the voltage check, codes that overlap, the
// phrases of the current dynamic-kind codes with their urgency and slot
// levels, and the table of ST and T changes.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/ConclLogger.h"
#include "engine/rules/ConclusionCodes.h"
#include "engine/rules/DynamicConclusion.h"
#include "engine/rules/PhraseWriter.h"
#include "engine/rules/RuleTables.h"
#include "engine/state/LayoutState.h"
#include "engine/state/RulesState.h"
#include "engine/state/SeriesState.h"

namespace q12e {

namespace {

void Add(std::string_view s) { ConclLogger::Add(ONEECG, s); }
void AddLN(std::string_view s) { ConclLogger::AddLN(ONEECG, s); }

int level(int code) { return Sl.W7[code]; }

bool oneOf(int c, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), c) != set.end(); }

// The two ECGs may cover the site through different leads: if the current ECG has only its first
// lead and the previous ECG only its second, the result is still true. Entries of 0 or less in
// SiteLeads are empty slots.
bool siteInBoth(int s) {
  bool cur = false, prev = false;
  for (long i = 1; i <= 3; ++i) {
    const int lead = SiteLeads[s][i];
    if (lead <= 0) continue;
    cur = cur || CurrentLeads[lead] == 1;
    prev = prev || PrevLeadPresent[lead] == 1;
  }
  return cur && prev;
}

// The code keeps a present localisation among its entries.
bool keepsSite(const Usl7& p, int c) {
  // Only state 1 holds the code; a site left with another positive state does not count as kept.
  for (long j = 1; j <= 8; ++j) {
    const int s = p.Lok7[j];
    if (s >= 1 && s <= 7 && Ml[c][s] == 1) return true;
  }
  return false;
}

// T_ot is only ever set to 1 here, so the leads of several codes add up until stTable picks its
// rows from them.
void markLeads(const plat::Arr<plat::U8, 1, 3>& leads) {
  for (long i = 1; i <= 3; ++i) {
    const int l = leads[i];
    if (l >= 1 && l <= MaxLeads) rez_din.T_ot[l] = 1;
  }
}

// The leads of a sub-condition's rule into T_ot: formulas and dynamic
// conditions their own leads, counting rules the leads of their formula and
// dynamic-condition references that hold.
void markRuleLeads(int kind, long number) {
  if (number <= 0) return;
  if (kind == 5 || kind == 9) {
    markLeads(RecordLeads(kind, number));
  } else if (kind == 6) {
    const Usl6& r = CountingRecord(number);
    for (long i = 1; i <= 16; ++i) {
      const int k = r.Tabl6[i], n = r.Uss6[i];
      if ((k == 5 || k == 9) && n > 0 && StoredResult(k, n) > 0) markLeads(RecordLeads(k, n));
    }
  }
}

// Walks the code list up to its first empty entry and takes the listed codes from level 3 upwards.
// It leaves Uh_Ul, rep_ and T_ot for the later steps.
void localisedIschaemia() {
  for (long i = 1; i <= ru7 && Up.Nomp[i] > 0; ++i) {
    const int c = Up.Nomp[i];
    if (level(c) <= 2 || !oneOf(c, {68, 74, 75, 84, 85, 119, 76, 81})) continue;
    const Usl7& p = MU7[c];
    // With fewer than 12 leads in either ECG, a site may be visible in just one of them, so such
    // sites are cleared. A code that keeps no site falls to level 1, which the "> 1" tests further
    // on treat as not current.
    if (LeadCount < 12 || PrevLeadTotal < 12) {
      for (long j = 1; j <= 8; ++j) {
        const int s = p.Lok7[j];
        if (s >= 1 && s <= 7 && Ml[c][s] > 0 && !siteInBoth(s)) Ml[c][s] = 0;
      }
      if (!keepsSite(p, c)) {
        Sl.W7[c] = 1;
        continue;
      }
    }
    const bool ischaemia = oneOf(c, {68, 74, 75, 84, 85});
    // The second group of codes writes its 1 only over a 0, so it cannot lower the 2 of an
    // ischaemia code found earlier in the list.
    if (ischaemia) rez_din.Uh_Ul = 2;
    else if (rez_din.Uh_Ul == 0) rez_din.Uh_Ul = 1;
    for (long j = 1; j <= 8; ++j) {
      const int s = p.Lok7[j];
      if (s < 1 || s > 7 || Ml[c][s] != 1) continue;
      if (oneOf(c, {68, 74, 84})) rez_din.rep_[s] = 3;
      else if (oneOf(c, {75, 85})) rez_din.rep_[s] = 2;
      else if (rez_din.rep_[s] == 0) rez_din.rep_[s] = 1;
      markRuleLeads(p.Tabl7[j], p.Uss7[j]);
    }
  }
}

// Takes code 72 back when the QRS amplitude fell in many leads while the QRS width changed.
// Counter a collects leads with a fall, counter b those that speak against it.
void voltage() {
  if (level(72) <= 1) return;
  int a = 0, b = 0;
  for (long j = 1; j <= LeadCount; ++j) {
    const int l = LeadOrder[j];
    if (l < 1 || l > MaxLeads || PrevLeadPresent[l] != 1) continue;
    const double c = tpr.Tc[l][TcR] + tpr.Tc[l][TcS], p = tpr2.Tc[l][TcR] + tpr2.Tc[l][TcS];
    const double d = p - c;
    // A fall of more than 2 is enough when it is also large in proportion: previous 6.0 and
    // current 3.5 give d = 2.5, and 6.0 exceeds 1.6 * 3.5 = 5.6, so a rises.
    if (d > 4 || (d > 2 && p > 1.6 * c)) ++a;
    else if (d < -4) ++b;
    if (oneOf(l, {1, 5, 7, 8, 9, 10, 11})) {
      const double r0 = tpr.Tc[l][TcR], r1 = tpr2.Tc[l][TcR], s0 = tpr.Tc[l][TcS], s1 = tpr2.Tc[l][TcS];
      // A lead can raise both counters. With R going from 12 to 6 and S staying at 11, d is 6,
      // which raises a, and the lost R beside an unchanged deep S raises b as well.
      if (r1 - r0 > 5 && std::fabs(s1 - s0) < 3 && s1 - s0 < 0.2 * s0 && s0 > 10) ++b;
    }
  }
  // Needs at least six falling leads, a QRS difference of 0.03 or more and at most one opposing
  // count. At level 1 the code no longer passes the level test of dynamicKindCodes.
  if (a > 5 && std::fabs(tpr2.Tc[0][TcQRS] - tpr.Tc[0][TcQRS]) >= 0.03 && b < 2) Sl.W7[72] = 1;
}

void overlaps() {
  if (level(74) > 1 || level(119) > 1) {
    // Code 119 wins when both are current; either of the two then suppresses the four codes below.
    if (level(74) > 1 && level(119) > 1) Sl.W7[74] = 1;
    for (int c : {68, 85, 75, 84})
      if (level(c) > 1) Sl.W7[c] = 1;
    if (level(76) > 1) ImplyCode(76, 81, 0);
  }
  if (level(68) > 1) {
    if (level(85) > 1) ImplyCode(85, 68, 0);
    Sl.W7[75] = 1;
  }
  if (level(85) > 1) Sl.W7[75] = 1;
  if (level(76) > 1 && level(81) > 1) ImplyCode(81, 76, 0);
  // One of these codes is enough to set 114 to 1, hence the break.
  for (int c : {20, 79, 80, 119, 108, 101})
    if (level(c) > 1) {
      Sl.W7[114] = 1;
      break;
    }
}

// The level of the code's slot, with the cause of its record.
void slotLevel(int c, const Usl7& p) {
  // A code absent from DynCodeTable contributes no change level; if it were listed twice, the
  // later slot would be used.
  long slot = 0;
  for (long j = 1; j <= 32; ++j)
    if (DynCodeTable[j] == c) slot = j;
  if (slot == 0) return;
  const bool ischaemia = oneOf(c, {68, 74, 75, 84, 85});
  // The cause is a reference to another rule result. When it matches the expectation RekK7, the
  // second recommendation value replaces the first.
  const bool caused = p.RekT7 > 0 && p.RekU7 > 0 && ReferenceMatches(ComparisonReference(p.RekT7, p.RekU7), p.RekK7);
  const int value = caused ? p.Rek7[2] : p.Rek7[1];
  // A value of 1 goes to DynamicMinor alone; BuildDynamicConclusion takes the larger of the two
  // levels, so it shows only when DynamicLevel stays at 0.
  if (value == 1) {
    DynamicMinor = 1;
    rez_din.kod_za[slot] = caused ? 1 : std::max<int>(rez_din.kod_za[slot], 1);
    return;
  }
  if (value <= 1) return;
  int l = value;
  // Code 66 becomes 7 when a site of 84, 74 or 68 also has inf_ 2, as left by this code or one
  // handled before it. Otherwise a 6 drops to 4 while 66 itself is below level 4: value 6 at level
  // 3 gives 4, at level 4 it stays 6.
  if (c == 66) {
    for (int o : {84, 74, 68}) {
      if (level(o) <= 0) continue;
      const Usl7& q = MU7[o];
      for (long j = 1; j <= 8; ++j) {
        const int s = q.Lok7[j];
        if (s < 1 || s > 7) continue;
        const bool present = caused ? Ml[o][s] == 1 : Ml[o][s] > 0;
        if (present && rez_din.inf_[s] > 1) l = 7;
      }
    }
    if (l == 6 && level(66) < 4) l = 4;
  }
  if (caused) {
    DynamicLevel = std::max<int>(DynamicLevel, l);
    // A matched cause overwrites the slot, even with a lower level, whereas the other branch can
    // only raise it.
    rez_din.kod_za[slot] = l;
    if (ischaemia) rez_din.Uh_Ul = std::max<int>(rez_din.Uh_Ul, l);
  } else {
    DynamicLevel = std::max<int>(DynamicLevel, l);
    rez_din.kod_za[slot] = std::max<int>(rez_din.kod_za[slot], l);
    if (ischaemia) rez_din.Uh_Ul = std::max<int>(rez_din.Uh_Ul, l);
  }
}

void dynamicKindCodes() {
  for (long i = 1; i <= ru7 && Up.Nomp[i] > 0; ++i) {
    const int c = Up.Nomp[i];
    U7 = &MU7[c];
    const Usl7& p = *U7;
    if (level(c) < 2 || p.iskl7 != 2) continue;
    // Value 8 asks for a new recording instead of a finding, so the code writes no phrase and gets
    // no slot level.
    if (p.Cito7 == 8) {
      RerecordAdvised = 1;
      continue;
    }
    if (p.Cito7 > 1) {
      UrgentFound = 1;
      // CitoLevel keeps the highest urgency of the pass; at 7 BuildDynamicConclusion adds the
      // urgent closing lines.
      if (p.Cito7 < 8 && p.Cito7 > CitoLevel) CitoLevel = p.Cito7;
      std::string q = ish.Q.str();
      if (q > std::string(" ")) q += ",";
      ish.Q.set(q + p.Sokr7.str());
    }
    if (oneOf(c, {20, 66, 72, 79, 80, 82})) {
      // SiteComparable comes from compareLeadSets, which must have run first.
      if (LeadCount != PrevLeadTotal) {
        for (long j = 1; j <= 8; ++j) {
          const int s = p.Lok7[j];
          if (s >= 1 && s <= 7 && SiteComparable[s] != 1) Ml[c][s] = 0;
        }
        if (!keepsSite(p, c)) {
          Sl.W7[c] = 1;
          continue;
        }
      }
      for (long j = 1; j <= 8; ++j) {
        const int s = p.Lok7[j];
        if (s < 1 || s > 7 || Ml[c][s] != 1) continue;
        // Code 82 marks a site only where nothing stands yet, so the stronger mark 2 survives in
        // either order.
        if (c != 82) rez_din.inf_[s] = 2;
        else if (rez_din.inf_[s] == 0) rez_din.inf_[s] = 1;
      }
    }
    U7 = &MU7[c];
    WriteRuleTexts();
    // Marks that a phrase was written, which keeps BuildDynamicConclusion from adding Fraz[17]; it
    // then replaces this value with the final level.
    rez_din.r_din = 1;
    slotLevel(c, p);
  }
}

void stTable() {
  if (rez_din.Uh_Ul == 0) return;
  std::vector<int> shown;
  for (long j = 1; j <= LeadCount; ++j) {
    const int l = LeadOrder[j];
    if (l >= 1 && l <= MaxLeads && PrevLeadPresent[l] == 1 && rez_din.T_ot[l] == 1) shown.push_back(l);
  }
  if (shown.empty()) return;
  ConclLogger::Unbold(ONEECG);
  AddLN(Fraz[15]);
  AddLN(Fraz[16]);
  for (int l : shown) {
    const std::string label = LeadLabels[l].str();
    Add(" " + label);
    // Pads the label to three characters so that the columns line up.
    for (std::size_t k = label.size(); k < 3; ++k) Add(" ");
    Add("|");
    for (int col : {TcST, TcTPlus, TcTMinus}) {
      // The previous value stands left of the bar, the current one right of it.
      Add(ConclLogger::FloatToStrW(tpr2.Tc[l][col], 4, 1) + "|" + ConclLogger::FloatToStrW(tpr.Tc[l][col], 4, 1));
      Add("|");
    }
    AddLN("");
  }
  ConclLogger::Bold(ONEECG);
}

} // namespace

// The order matters: sites and levels are reduced by the first three steps before dynamicKindCodes
// writes phrases for what is left. The table comes last because it needs T_ot and the final Uh_Ul.
void CompareSitesAndRepolarisation() {
  localisedIschaemia();
  voltage();
  overlaps();
  dynamicKindCodes();
  stTable();
}

} // namespace q12e
