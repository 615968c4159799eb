// The code-change lines of the dynamic conclusion: the ud92 entries (codes
// that disappeared or appeared), the ud91 increase and decrease rules and
// the code levels that depend on the comparison.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/ConclLogger.h"
#include "engine/rules/ConclusionCodes.h"
#include "engine/rules/DynamicConclusion.h"
#include "engine/state/LayoutState.h"
#include "engine/state/RulesState.h"
#include "engine/state/SeriesState.h"

namespace q12e {

namespace {

void Add(std::string_view s) { ConclLogger::Add(ONEECG, s); }
void AddLN(std::string_view s) { ConclLogger::AddLN(ONEECG, s); }

int level(int code) { return Sl.W7[code]; }
int previousLevel(int code) { return Din2.W72[code]; }

bool inBoth(int lead) { return CurrentLeads[lead] == 1 && PrevLeadPresent[lead] == 1; }
// The two ECGs need not share a lead: with {7, 8}, lead 7 in one and lead 8 in the other is
// enough.
bool anyInBoth(std::initializer_list<int> cur) {
  bool inCurrent = false, inPrevious = false;
  for (int l : cur) {
    inCurrent = inCurrent || CurrentLeads[l] == 1;
    inPrevious = inPrevious || PrevLeadPresent[l] == 1;
  }
  return inCurrent && inPrevious;
}

// With different lead counts, codes read in particular leads are compared
// only when both ECGs have those leads.
bool leadGatePasses(int c) {
  if (LeadCount == PrevLeadTotal) return true;
  if (c == 5 || c == 6) {
    for (int l : {1, 2, 3, 5, 6})
      if (!inBoth(l)) return false;
    return true;
  }
  if (c == 15 || c == 24 || c == 90) return anyInBoth({7, 8});
  if (c == 25 || c == 91) return anyInBoth({11, 12, 1, 2});
  return true;
}

// Another code of c's dynamics group changed the other way (appeared while
// c disappeared: `appeared` true; disappeared while c appeared: false).
bool groupMemberChanged(int c, bool appeared) {
  const int g = MU7[c].gr_din7;
  if (g <= 0) return false;
  for (long m = 1; m <= 8; ++m) {
    const int o = Up.N_gr[g][m];
    if (o <= 0 || o == c) continue;
    if (appeared ? (level(o) > 1 && previousLevel(o) < 2) : (level(o) < 2 && previousLevel(o) > 1)) return true;
  }
  return false;
}

// The code's phrase with the refinements of the code state `d`: those printed
// before the phrase, the phrase, those printed after it.
void writeCodePhrase(int c, const din_& d) {
  const Usl7& p = MU7[c];
  for (int where : {2, 1}) {
    if (where == 1) Add(p.Text7.str());
    for (long i = 1; i <= 4; ++i) {
      const int n = p.Utoc7[i];
      if (n <= 0) continue;
      const Usl8& r = MU8[n];
      if (r.ud8 != where) continue;
      for (long z = 1; z <= 2; ++z)
        if (d.V82[r.Nom8][z] > 0) Add(where == 2 ? r.Text8[z].str() + " " : " " + r.Text8[z].str());
    }
  }
  AddLN("");
}

double qrs(const Tpar& t) { return t.Tc[0][TcQRS]; }

void disappearance(long t, int c) {
  // sm_bl_ma is set ahead of the early returns because adjustCodes reads it later, even when no
  // line is printed for this code.
  if ((c == 90 && level(24) > 3) || (c == 91 && level(25) > 3) || (c == 92 && level(44) > 3)) rez_din.sm_bl_ma = 1;
  if (groupMemberChanged(c, true)) return;
  if (c == 24 || c == 25 || c == 44) {
    // The margin keeps small width differences from counting: 0.11 now against 0.14 before passes,
    // since 0.11 is below 0.12, while 0.13 against 0.14 does not.
    if (qrs(tpr) < qrs(tpr2) - 0.02) rez_din.sm_bl_ma = 1;
    else if ((c == 24 && level(25) > 3) || (c == 25 && level(24) > 3)) rez_din.sm_bl_ma = 1;
  } else if (c == 35 || c == 55) {
    rez_din.sm_bl_ma = 3;
  }
  if (c == 28 && previousLevel(29) > 0) return;
  if (c == 6 && Sl.V10[23] == 0) return;
  // Level 1 already counts here, so one of these codes merely having been run keeps the
  // disappearance of 37 silent.
  if (c == 37)
    for (int o : {55, 35, 87, 48, 46, 86})
      if (level(o) > 0) return;
  // A lead that carried code 7 before but is not in the current ECG cannot show that the code has
  // gone, so one such lead suppresses the line.
  if (c == 7)
    for (long l = 1; l <= MaxLeads; ++l)
      if (CodeLeads[1][7][l] == 1 && CurrentLeads[l] != 1) return;
  // The first reference that matches decides and the second is then not tried. Its value 0
  // suppresses the line, 1 also marks a minor change, and other values just print. The default in
  // element 0 applies only when neither matched.
  bool decided = false;
  for (long k = 1; k <= 2 && !decided; ++k) {
    const int kind = U92.RekT92[t][2][k], number = U92.RekU92[t][2][k];
    if (kind <= 0 || number <= 0) continue;
    if (!ReferenceMatches(ComparisonReference(kind, number), U92.RekK92[t][2][k])) continue;
    decided = true;
    const int v = U92.Rek92[t][2][k];
    if (v == 0) return;
    if (v == 1) {
      DynamicMinor = 1;
      rez_din.T_92[t] = 1;
    }
  }
  if (!decided && U92.Rek92[t][2][0] == 1) {
    DynamicMinor = 1;
    rez_din.T_92[t] = 1;
  }
  rez_din.r_din = 1;
  Add(Fraz[22]);
  writeCodePhrase(c, Din2);
}

void appearance(long t, int c) {
  if ((c == 90 && previousLevel(24) > 3) || (c == 91 && previousLevel(25) > 3) || (c == 92 && previousLevel(44) > 3))
    rez_din.sm_bl_ma = 1;
  // Unlike in disappearance, both references are tried and the highest matching value wins: 2 and
  // 3 give 3. A match below 2 ends the function at once, whatever the other one gave.
  int cl = 0;
  for (long k = 1; k <= 2; ++k) {
    const int kind = U92.RekT92[t][1][k], number = U92.RekU92[t][1][k];
    if (kind <= 0 || number <= 0) continue;
    if (!ReferenceMatches(ComparisonReference(kind, number), U92.RekK92[t][1][k])) continue;
    const int v = U92.Rek92[t][1][k];
    if (v < 2) return;
    cl = std::max(cl, v);
  }
  // A code already at level 2 or more before is reported again only when a reference matched, and
  // never for entries 35 and 38. A match also overrides the group check below.
  if (previousLevel(c) >= 2 && !(cl > 0 && t != 35 && t != 38)) return;
  if (cl == 0 && groupMemberChanged(c, false)) return;
  if (c == 6 && Sl.V10[50] > 0) return;
  if (c == 24 || c == 25 || c == 44) {
    if (qrs(tpr) > qrs(tpr2) + 0.02) rez_din.sm_bl_ma = 2;
    else if ((c == 24 && previousLevel(25) > 3) || (c == 25 && previousLevel(24) > 3)) rez_din.sm_bl_ma = 2;
  } else if ((c == 35 || c == 55) && rez_din.sm_bl_ma == 0) {
    rez_din.sm_bl_ma = 4;
  }
  if (c == 7) {
    int a = 0, p = 0;
    for (long l = 1; l <= MaxLeads; ++l) {
      if (CodeLeads[2][7][l] != 1) continue;
      ++a;
      if (PrevLeadPresent[l] == 1) ++p;
    }
    // a counts the leads showing code 7 now, p those of them the previous ECG also had. One
    // unmatched lead is tolerated from two matched ones on: a = 3, p = 2 passes, a = 2, p = 1 does
    // not.
    if (!(a == p || (p > 1 && a - 1 <= p))) return;
  }
  // The matched value replaces the entry's default. DynamicLevel is shared by the entries and only
  // rises, so a later weaker change cannot lower it.
  if (cl > 0) {
    rez_din.T_92[t] = cl;
    DynamicLevel = std::max<int>(DynamicLevel, cl);
  } else if (U92.Rek92[t][1][0] != 0) {
    rez_din.T_92[t] = U92.Rek92[t][1][0].get();
    DynamicLevel = std::max<int>(DynamicLevel, U92.Rek92[t][1][0]);
  }
  rez_din.r_din = 2;
  Add(Fraz[23]);
  writeCodePhrase(c, Din1);
}

void overloadRules() {
  if (Sl.V5[26] != 0 || AllLeadsSame != 1) return;
  for (long n = 1; n <= ku[11]; ++n) {
    const Usl91& r = MD91[n];
    if (r.Text91.str() <= std::string(" ")) continue;
    for (long k = 1; k <= 2; ++k) {
      const int kind = r.Tabl91[k];
      // The two slots are gated separately: slot 1 can only report an increase, slot 2 only a
      // decrease, and a reference value of 0 switches its slot off.
      if (kind <= 0 || kind == 4 || ComparisonReference(kind, r.Uss91[k]) == 0) continue;
      bool before = false, beforeHigh = false, now = false, nowAny = false;
      // The absent side must be at level 0 for all the rule's codes, while the present side needs
      // one above 1. With previous levels 0 and 1 and a current level of 4 no increase is written,
      // because the 1 already sets before.
      for (long j = 1; j <= 4; ++j) {
        const int c = r.Zne91[j];
        if (c <= 0) continue;
        before = before || previousLevel(c) > 0;
        beforeHigh = beforeHigh || previousLevel(c) > 1;
        now = now || level(c) > 1;
        nowAny = nowAny || level(c) > 0;
      }
      if (k == 1 && !before && now) {
        rez_din.r_din = 2;
        AddLN(Fraz[13] + r.Text91.str());
        rez_din.T_91[r.Nom91] = 2;
        DynamicLevel = std::max<int>(DynamicLevel, 2);
      } else if (k == 2 && beforeHigh && !nowAny) {
        rez_din.r_din = 1;
        AddLN(Fraz[14] + r.Text91.str());
        rez_din.T_91[r.Nom91] = 1;
        DynamicMinor = 1;
      }
    }
  }
}

// Sums the absolute R and S differences, so opposite changes do not cancel: R from 10 to 6 and S
// from 5 to 8 give 7, which exceeds the limit of 6 used below.
double rsChange(long row) {
  return std::fabs(tpr.Tc[row][TcR] - tpr2.Tc[row][TcR]) + std::fabs(tpr.Tc[row][TcS] - tpr2.Tc[row][TcS]);
}

void adjustCodes() {
  if (rez_din.sm_bl_ma > 0 && level(76) > 1) {
    Sl.W7[81] = std::max(level(81), level(76));
    ImplyCode(76, 81, 0);
  }
  // Code 114 needs a known zone in both ECGs, a different one in each, and a large R and S change
  // in both zones' rows. Values 1 and 2 of sm_bl_ma rule it out; 3 and 4 do not.
  const int zoneNow = tpr.Tp0[Tp0PerZo], zoneBefore = tpr2.Tp0[Tp0PerZo];
  if (rez_din.sm_bl_ma != 1 && rez_din.sm_bl_ma != 2 && AllLeadsSame == 1 && zoneNow > 0 && zoneBefore > 0 &&
      zoneNow != zoneBefore && rsChange(zoneNow + 6) > 6 && rsChange(zoneBefore + 6) > 6)
    Sl.W7[114] = 4;
  if (level(101) > 1)
    for (int c : {74, 68, 85, 75}) Sl.W7[c] = 1;
}

} // namespace

// The entry loop must run first: it fills T_92 and sm_bl_ma, which the level changes after it
// read. Lowering 70 and 71 before overloadRules also means its rules see the reduced levels.
void WriteCodeChangeLines() {
  for (long t = 1; t <= ru92; ++t) {
    const int c = U92.Nom92[t];
    if (c <= 0) continue;
    if (!leadGatePasses(c)) continue;
    const int kind = U92.Tabl92[t], number = U92.Uss92[t];
    if (kind > 0 && number > 0) {
      const int v = ComparisonReference(kind, number);
      // PodK92 0 lets the entry through on any nonzero reference value, PodK92 1 on any value
      // except 1. An entry without a reference is not gated.
      if ((U92.PodK92[t] == 0 && v == 0) || (U92.PodK92[t] == 1 && v == 1)) continue;
    }
    // A previous level of 2 or 3 is too weak to report as disappeared: 3 before and 1 now writes
    // nothing, whereas 1 before and 2 now goes to appearance.
    if (level(c) < 2 && previousLevel(c) > 3) disappearance(t, c);
    else if (level(c) >= 2 && level(c) <= 5) appearance(t, c);
  }
  bool high = false, one = false;
  for (long t : {35, 36, 38, 39, 42, 43, 45}) {
    high = high || rez_din.T_92[t] > 2;
    one = one || rez_din.T_92[t] == 1;
  }
  if (high && level(70) > 1) Sl.W7[70] = 1;
  if (one && level(71) > 1) Sl.W7[71] = 1;
  overloadRules();
  adjustCodes();
}

} // namespace q12e
