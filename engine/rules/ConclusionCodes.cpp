/*
 * Merges and suppresses codes by editing one shared set in place: levels, site states and the list
 * of inherited site sources. Absorption makes a site present in the receiver and hands on the
 * record behind it. Exclusion only takes sites away and clears their list sources. Both read what
 * earlier calls left, so the order of calls matters.
 */
#include "engine/rules/ConclusionCodes.h"

#include "engine/state/RulesState.h"

namespace q12e {

namespace {

bool absentOrSuppressed(int state) { return state == 0 || state == 2; }

// First position of the code in CodeList, 0 when it is not listed.
int listPosition(int code) {
  for (int p = 1; p <= CodeListLen; ++p)
    if (CodeList[p] == code) return p;
  return 0;
}

} // namespace

void ImplyCode(int a, int b, int level) {
  auto& la = Sl.W7[a];
  auto& lb = Sl.W7[b];
  if (level == 0) {
    if (la > lb) lb = la.v;
  } else {
    lb = level;
  }
  la = 1;
  if (CodeListLen >= 30) return;

  auto& sa = Ml[a];
  auto& sb = Ml[b];
  bool moves = false;
  for (long k = 1; k <= 7; ++k) moves = moves || (sa[k] == 1 && absentOrSuppressed(sb[k]));
  if (!moves) return;

  int pb = listPosition(b);
  const int pa = listPosition(a);
  if (pa > 0) {
    if (pb == 0) {
      CodeList[pa] = b;  // b takes a's entry with its site sources
      pb = pa;
    } else {
      // Inherited sources pass from entry to entry first; setting sb[k] to 1 here makes the loop
      // below skip those sites.
      for (long k = 1; k <= 7; ++k)
        if (ListSiteKind[pa][k] > 0 && absentOrSuppressed(sb[k])) {
          ListSiteKind[pb][k] = ListSiteKind[pa][k].v;
          ListSiteRecord[pb][k] = ListSiteRecord[pa][k].v;
          sb[k] = 1;
        }
    }
  }
  if (pb == 0) {
    CodeListLen = CodeListLen + 1;
    pb = CodeListLen;
    CodeList[pb] = b;
  }

  const Usl7& ra = MU7[a];
  const Usl7& rb = MU7[b];
  for (long k = 1; k <= 7; ++k) {
    if (!(sa[k] == 1 && absentOrSuppressed(sb[k]))) continue;
    sa[k] = 2;
    bool ownSource = false;
    // A suppressed site of b that still has its own sub-condition is revived from that, so a's
    // source is not recorded for it.
    if (sb[k] == 2)
      for (long m = 1; m <= 8; ++m) ownSource = ownSource || (rb.Lok7[m] == k && Su[b][m] > 0);
    if (!ownSource) {
      for (long m = 1; m <= 8; ++m)
        if (ra.Lok7[m] == k && Su[a][m] > 0) {
          ListSiteKind[pb][k] = ra.Tabl7[m].get();
          ListSiteRecord[pb][k] = ra.Uss7[m].get();
          Su[a][m] = 0;
        }
    }
    sb[k] = 1;
  }
}

void ExcludeCode(int a, int b) {
  auto& sa = Ml[a];
  auto& sb = Ml[b];
  bool keeps = false;
  for (long k = 1; k <= 7; ++k) {
    if (sb[k] != 1) continue;
    if (sa[k] == 1) sb[k] = 2;
    else keeps = true;
  }
  // Only state 1 counts as kept, so a b without sites drops to level 1 even when a shares nothing
  // with it.
  if (!keeps) Sl.W7[b] = 1;
  const int pb = listPosition(b);
  if (pb == 0) return;
  for (long k = 1; k <= 7; ++k)
    if (sb[k] != 1 && ListSiteKind[pb][k] > 0) {
      ListSiteKind[pb][k] = 0;
      ListSiteRecord[pb][k] = 0;
    }
}

} // namespace q12e
