// Series rows of the electrode warnings and the dynamic phrase entries, and
// the rows of overloads and of findings no longer present.
#include <algorithm>
#include <cmath>

#include "engine/rules/SeriesPhrases.h"
#include "engine/state/SeriesState.h"

namespace q12e {

namespace series {

namespace {

bool oneOf(int c, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), c) != set.end(); }

// 0, 1 (slight improvement) or 2 (worse) for the heart-rate, QRS and QT
// entries, against tpr2 as loaded with the item before.
int SeriesChangeClass(int r) {
  // Compares the present ECG with tpr2, so the caller must load the item before into it first.
  const double a = tpr.Tc[0][TcChSS], b = tpr2.Tc[0][TcChSS];
  const double qrs = tpr.Tc[0][TcQRS], qrsBefore = tpr2.Tc[0][TcQRS];
  if (oneOf(r, {1, 3, 4, 12})) {
    // A worsening must move further into the abnormal range: from 90 to 125 gives 2, from 90 to
    // 118 gives 0.
    if ((a > 90 && a > b + 30) || (a < 50 && a < b - 15)) return 2;
    if ((b > 90 && a < b - 30) || (b < 50 && a > b + 15)) return 1;
    return 0;
  }
  // For these entries a falling rate is the worsening, and only entry 2 can report an improvement.
  if (oneOf(r, {2, 8, 21, 22, 23, 24, 25})) {
    if (a < b - 5) return 2;
    if (r == 2 && a > b + 5) return 1;
    return 0;
  }
  if (oneOf(r, {30, 31, 34, 35, 38, 39, 40, 42})) {
    if (qrs > qrsBefore + 0.02) return 2;
    if (qrs < qrsBefore - 0.02) return 1;
    return 0;
  }
  // A QT change in either direction counts as worse, so this entry does not return 1.
  if (r == 47 && std::fabs(tpr.Tc[0][TcQT] - tpr2.Tc[0][TcQT]) > 0.02) return 2;
  return 0;
}

void electrodeRows(const Call& call) {
  if (Sl.W7[64] > 1) {
    AddRow(true);
    Cell() = "- " + Fraz[34];
    NextCell();
  }
  if (BaseDynResult.kod_za[32] > 1 || rez_pred.kod_za[32] > 1) {
    AddRow(true);
    std::string text = "- " + Fraz[35];
    // The date names the comparison that raised the warning, or both when each did.
    if (BaseDynResult.kod_za[32] == 0) text += Fraz[36] + DateMention(call.k - 1);
    else if (rez_pred.kod_za[32] < 2) text += Fraz[37] + DateMention(SeriesBaseIndex);
    else {
      text += Fraz[36] + DateMention(call.k - 1);  // the item before is mentioned first
      text += Fraz[38] + DateMention(SeriesBaseIndex);
    }
    Cell() = text + Fraz[39] + "V" + std::to_string(tpr.Tp0[Tp0PerZo]) + ")";
    NextCell();
  }
}

// Writes the row of one phrase entry, or none if it is unchanged, outdated or too common. An entry
// with value 1 against the item before is left to disappearedAgainstPrevious, which lists it as
// gone.
void entryRow(const Call& call, int r) {
  const int k = call.k;
  const int c = U92.Nom92[r];
  if (c <= 0) return;
  if (!(BaseDynResult.T_92[r] > 1 || rez_pred.T_92[r] > 1) || rez_pred.T_92[r] == 1) return;
  if (c == 6) {
    double sum = 0;
    for (long m = 1; m <= 8; ++m) {
      const int g = Up.N_gr[7][m];
      if (g <= 0) continue;
      const int group = MU7[g].lok_stat7;
      if (group >= 1 && group <= 30) sum += SeriesCounters.stat_lok[group][2];
    }
    // Code 6 is not reported if its group was seen at localisation 2 in more than a tenth of the
    // series: with k = 20, a sum of 3 suppresses it and a sum of 2 does not.
    if (sum > 0.1 * k) return;
  }
  // Parallel lists from element 1: a code and the entry that reports it. The entry stays 0 when a
  // code of the group has none, and the loops below skip it.
  int codes[10] = {}, rules[10] = {}, size = 1;
  codes[1] = c, rules[1] = r;
  if (MU7[c].gr_din7 > 0)
    for (long m = 1; m <= 8; ++m) {
      const int g = Up.N_gr[MU7[c].gr_din7][m];
      if (g <= 0 || g == c || size >= 9) continue;
      ++size;
      codes[size] = g;
      for (long e = 1; e <= ru92; ++e)
        if (U92.Nom92[e] == g) rules[size] = static_cast<int>(e);
    }
  int cls = std::max(BaseDynResult.T_92[r].v, rez_pred.T_92[r].v);
  // The onset is the latest item at which this entry or one of its group worsened against its
  // predecessor. -1 means none was found, and no row is written.
  int onset = -1, days = 0;
  if (rez_pred.T_92[r] >= 2) {
    onset = k;
  } else {
    for (int j = k - 1; j >= 1 && onset < 0; --j) {
      const din_rez& p = call.kept(j).PredResult;
      int v = p.T_92[r];
      for (int m = 2; m <= size; ++m)
        if (rules[m] > 0) v = std::max<int>(v, p.T_92[rules[m]]);
      if (v > 1) onset = j;
    }
    if (onset < 0) return;
    days = DaysBetween(onset, k);
    // Old news is dropped: with k = 8, an onset at item 5 more than 10 days ago gives no row, but
    // one at item 6 still does.
    if (k - onset >= 3 && days > 10) return;
  }
  int s1 = 0, s2 = 0, pct = 0;
  if (onset > 1) {
    // Counters from before the onset, so the change being reported does not count as its own
    // precedent.
    const stat_rez& counts = call.kept(onset - 1).Counters;
    for (int m = 1; m <= size; ++m) s1 += counts.stat_zakl[codes[m]];
    for (int m = 1; m <= size; ++m)
      if (rules[m] > 0) s2 += counts.stat_T_92[rules[m]];
    pct = Percentage(s1, onset);
  }
  int change = 0;
  if (k > onset) {
    // SeriesChangeClass reads tpr2, which is replaced here and keeps the new content afterwards.
    tpr2 = call.kept(k - 1).tpr;
    change = SeriesChangeClass(r);
  }
  // ECGs since the onset plus earlier occurrences. The rules below use it as the measure of a
  // habitual finding.
  const int run = k - onset + s1;
  if (oneOf(c, {24, 25, 90, 91})) {
    if (Sl.V2[15] == 0) {
      if (s1 > 0 || k > onset) cls = 2;
    } else if (days > 0) {
      if (run >= 4) cls = 2;
      else if (run >= 2) cls = 4;
    }
  } else if (oneOf(c, {44, 92}) && run >= 2) {
    cls = run >= 4 && (days > 0 || rez_pred.T_92[3] == 1) ? 2 : 4;
  } else if (oneOf(c, {45, 49, 50, 51, 54, 86, 96, 107, 110})) {
    // kept as found
  } else if (days > 0 && ((days > 10 && k - onset > 1) || run > 2 || pct > 50)) {
    // A persistent or frequent finding loses one class, and more if it is very frequent: class 5
    // with 70 percent and no worsening becomes 4 and then 2, while class 4 becomes 3 and stays
    // there.
    cls = cls - 1;
    if (cls > 3 && pct > 60) cls = change < 2 ? 2 : 3;
  }
  // Tested before AddRow, so that a finding without weight leaves no empty row.
  if (cls <= 1) return;
  AddRow(true);
  RaiseClass(cls);
  if (k == onset) {
    Cell() = "-" + Fraz[36] + DateMention(k - 1) + Fraz[40];
  } else if (change > 1) {
    Cell() = Fraz[41] + SeriesDateText(onset) + " ";
  } else {
    Cell() = Fraz[42] + SeriesDateText(onset) + " ";
    if (change == 1) Cell() += Fraz[43] + DateMention(k - 1);
  }
  // No NextCell comes before this call, so the opening words above are still in the current cell.
  DynamicPhrase(r, 1);
  if (onset > 1) {
    if (s1 == 0) {
      Cell() = "3";
      NextCell();
      Cell() = Fraz[44] + Fraz[72];
    } else {
      Cell() = "0";
      NextCell();
      Cell() = Fraz[44] + Fraz[73] + std::to_string(s1) + Fraz[46] + std::to_string(pct) + Fraz[47];
      if (s2 > 0) Cell() += Fraz[48] + std::to_string(s2) + Fraz[49];
    }
    NextCell();
  }
}

// Follows one overload entry back to the base at most: the onset is the item after the latest one
// where both comparisons were below 2, or b + 1 if there is none.
void overloadRow(const Call& call, int l) {
  const int k = call.k, b = SeriesBaseIndex;
  if (!(BaseDynResult.T_91[l] > 1 || rez_pred.T_91[l] > 1)) return;
  int onset = b + 1;
  for (int j = k - 1; j >= b + 1; --j) {
    const TDinamicParams& d = call.kept(j);
    if (d.BaseResult.T_91[l] < 2 && d.PredResult.T_91[l] < 2) {
      onset = j + 1;
      break;
    }
  }
  const int cls = std::max(BaseDynResult.T_91[l].v, rez_pred.T_91[l].v);
  AddRow(true);
  const Usl91& rule = MD91[l];
  const std::string text = rule.Text91.str();
  if (k == onset) Cell() = Fraz[13] + text;
  else if (rez_pred.T_91[l] > 1) Cell() = Fraz[88] + text + Fraz[89] + SeriesDateText(onset);
  else Cell() = Fraz[90] + text + Fraz[89] + SeriesDateText(onset);
  NextCell();
  // The history needs at least two items before the onset. It sums the counts of up to four codes
  // named by the rule and skips empty places.
  if (onset > 2) {
    const stat_rez& counts = call.kept(onset - 1).Counters;
    int s1 = 0;
    for (long z = 1; z <= 4; ++z)
      if (rule.Zne91[z] > 0) s1 += counts.stat_zakl[rule.Zne91[z]];
    const int pct = Percentage(s1, onset);
    Cell() = "0";
    NextCell();
    Cell() = s1 == 0 ? Fraz[91] : Fraz[92] + std::to_string(s1) + Fraz[46] + std::to_string(pct) + Fraz[47];
    NextCell();
  }
  RaiseClass(cls);
}

// A row of a disappearance list: its header on the first row, the style
// cell "0" and the text.
void predListRow(const Call& call, const std::string& text) {
  // The header call is repeated for each row, and PredHeaderDone, cleared at the start of the
  // list, tells whether the header is still due.
  AddRow(false);
  WritePredHeader(call);
  if (SeriesClass == 0) SeriesClass = 1;
  Cell() = "0";
  NextCell();
  Cell() = text;
  NextCell();
}

// Overwrites all seven marks, so no clearing is needed before it. With unreportedOnly,
// localisations already named in a slot row are left out.
void markSites(const din_rez& r, int value, bool unreportedOnly) {
  for (long z = 1; z <= 7; ++z) SiteMarks[z] = r.rep_[z] == value && (!unreportedOnly || SitesReported[z] < 2) ? 1 : 0;
}

bool anyMarked() {
  for (long z = 1; z <= 7; ++z)
    if (SiteMarks[z] == 1) return true;
  return false;
}

void disappearedAgainstPrevious(const Call& call) {
  PredHeaderDone = 0;
  // Loaded before the loop, ahead of the phrases of the entries that have gone.
  Din2 = call.kept(call.k - 1).Din;
  for (int r = 1; r <= ru92; ++r) {
    if (rez_pred.T_92[r] != 1) continue;
    AddRow(false);
    WritePredHeader(call);
    if (SeriesClass == 0) SeriesClass = 1;
    Cell() = "0";
    NextCell();
    Cell() = Fraz[22];
    DynamicPhrase(r, 2);
  }
  for (int l = 22; l <= 32; ++l) {
    const int code = DynCodeTable[l];
    if (rez_pred.kod_za[l] != 1 || code == 0) continue;
    // Slots 22 to 26 are skipped after an unblocking change or when an improvement has already
    // been noted. Slots from 27 on do not depend on either.
    if (!((rez_pred.sm_bl_ma == 0 && ImprovementNoted == 0) || l >= 27)) continue;
    if (l <= 26) {
      markSites(rez_pred, 1, true);
      if (!anyMarked()) continue;
      // Set by the first row written here, so that the remaining slots up to 26 and the list
      // against the base do not repeat the improvement.
      ImprovementNoted = 1;
    }
    AddRow(false);
    WritePredHeader(call);
    if (SeriesClass == 0) SeriesClass = 1;
    Cell() = "0";
    NextCell();
    Cell() = "-" + MU7[code].Text7.str();
    if (l <= 26) SiteText();
    if (l == 28) {
      for (long z = 1; z <= 7; ++z) SiteMarks[z] = rez_pred.inf_[z] == 1 ? 1 : 0;
      SiteText();
    }
    NextCell();
  }
  for (int l = 1; l <= 4; ++l)
    if (rez_pred.T_91[l] == 1) predListRow(call, Fraz[14] + MD91[l].Text91.str());
}

void disappearedAgainstBase(const Call& call) {
  BaseHeaderDone = 0;
  // The base is used only when the item before is a poor reference, through a change of blocking
  // or unlike leads, and the base is another ECG without such a change.
  if (!((rez_pred.sm_bl_ma != 0 || PredLeadsMatch == 0) && SeriesBaseIndex != call.k - 1 &&
        BaseDynResult.sm_bl_ma == 0))
    return;
  for (int l = 22; l <= 26; ++l) {
    const int code = DynCodeTable[l];
    // ImprovementNoted is read but not set here, so several of these slots may each get a row.
    if (BaseDynResult.kod_za[l] != 1 || code == 0 || ImprovementNoted != 0) continue;
    if (SeriesClass == 0) SeriesClass = 1;
    AddRow(false);
    WriteBaseHeader();
    Cell() = "0";
    NextCell();
    Cell() = "-" + MU7[code].Text7.str();
    markSites(BaseDynResult, 1, false);
    SiteText();
    NextCell();
  }
}

} // namespace

void ElectrodeAndEntryRows(const Call& call) {
  electrodeRows(call);
  for (int r = 1; r <= ru92; ++r) entryRow(call, r);
}

// The list against the item before must precede the one against the base, which stays empty once
// ImprovementNoted is set.
void OverloadAndDisappearanceRows(const Call& call) {
  for (int l = 1; l <= 4; ++l) overloadRow(call, l);
  disappearedAgainstPrevious(call);
  disappearedAgainstBase(call);
}

} // namespace series

} // namespace q12e
