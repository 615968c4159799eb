// Series rows of the conclusion-code slots 1..21: since which ECG the
// finding has lasted, where it worsened, how often it and related findings
// occurred earlier in the series, the ST and T history of its leads, the
// closing notes and the row's class.
#include <algorithm>
#include <cmath>

#include "engine/rules/SeriesPhrases.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SeriesState.h"

namespace q12e {

namespace series {

namespace {

// ST level from which a lead counts as elevated in leadHistory. The seventh to ninth entries ask
// for 2.0, while the first six ask for 0.8.
inline constexpr PerLead<float> StElevationNorm{
    {0.8f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f, 2.0f, 2.0f, 2.0f, 1.0f, 0.6f, 0.6f}};
// Used twice in leadHistory: negated as the ST level from which a lead counts as depressed, and as
// it stands as the least depth of a negative T wave.
inline constexpr PerLead<float> StDepressionNorm{
    {0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.8f, 1.0f, 1.0f}};

// Values of the whole section.
struct Section {
  // CodeSlotRows fills these once before the first slot, and the rows treat them as fixed. predLow
  // and predHigh count localisations whose change against the item before is exactly 1 or above 1.
  // maxBase and maxPred are the highest values of slots 16 to 19 in the two comparisons.
  int repolImproved = 0, predLow = 0, predHigh = 0, maxBase = 0, maxPred = 0;
};

// Values of one slot row.
struct Row {
  int l = 0, c = 0;
  // Filled from element 1, with the row's own code first. size is the last filled element and
  // stops at 9.
  int codes[10] = {}, size = 0;
  // Also filled from element 1. The limit of 8 passed to appendGroup keeps it inside the array.
  int related[9] = {}, relatedCount = 0;
  // onset is the item with which the current run began. change runs from 0 to 3: 1 is a slight
  // improvement, 2 a fresh worsening, and 3 the same for slots 17 and 18.
  int onset = 0, days = 0, cls = 0, change = 0;
  // s1 counts the related codes and s2 the row's own codes. The minima start at 32000 so that the
  // first real count replaces them. Without related codes minRel keeps that value, which passes
  // tests such as minRel > 0 and fails the test for rarely affected localisations.
  int s1 = 0, s2 = 0, minRel = 32000, minOwn = 32000, pct = 0;
  int siteRel[8] = {}, siteOwn[8] = {};
};

// Returns the first slot that holds the code, or 0 when none does. Callers must test for 0 before
// they index a result with it.
int slotOf(int code) {
  for (long s = 1; s <= 32; ++s)
    if (DynCodeTable[s] == code) return static_cast<int>(s);
  return 0;
}

// The marks are shared by all the rows, so each user must clear or overwrite all seven before
// writing its own.
void clearMarks() {
  for (long z = 1; z <= 7; ++z) SiteMarks[z] = 0;
}
bool anyMarked() {
  for (long z = 1; z <= 7; ++z)
    if (SiteMarks[z] == 1) return true;
  return false;
}

// Appends the positive members of a code group after element count, so element 0 stays unused.
// Members beyond the limit are dropped silently. With unique set, a code already listed is skipped
// and its occurrences are not added twice later.
void appendGroup(int* list, int& count, int limit, int group, bool unique) {
  for (long m = 1; m <= 8; ++m) {
    const int g = Up.N_gr[group][m];
    if (g <= 0 || count >= limit) continue;
    if (unique && std::find(list + 1, list + count + 1, g) != list + count + 1) continue;
    list[++count] = g;
  }
}

// The related codes whose earlier occurrences the history counts.
void relatedCodes(const Call& call, Row& row) {
  // From slot 16 on, the related codes come from the present conclusions: each listed one that has
  // a text, belongs to section 4 (or is code 33) and is not excepted contributes its group. Groups
  // can overlap, hence the check for duplicates. Lower slots take the single group named by their
  // own code.
  if (row.l >= 16) {
    const Zaklu& current = call.kept(call.k).zu;
    for (int x = 1; x <= ru7 && row.relatedCount < 8; ++x) {
      const Usl7& p = MU7[x];
      if (p.Text7.str() <= std::string(" ") || (p.razd7 != 4 && x != 33)) continue;
      if (x == 16 || x == 58 || x == 63 || x == 65) continue;
      bool listed = false;
      for (long i = 1; i <= 10; ++i) listed = listed || current.zakl[i] == x;
      if (listed && p.gr_din7 > 0) appendGroup(row.related, row.relatedCount, 8, p.gr_din7, true);
    }
  } else if (MU7[row.c].gr_nar7 > 0) {
    appendGroup(row.related, row.relatedCount, 8, MU7[row.c].gr_nar7, false);
  }
}

// Item j continues the run of the change of the row's slot.
bool continuesRun(const Row& row, const din_rez& b, const din_rez& p, int& uhMax) {
  // Up to slot 9 a run is carried by any code of the row's group, so a finding that turns into a
  // sibling code does not break it.
  if (row.l <= 9) {
    for (int m = 1; m <= row.size; ++m) {
      const int s = slotOf(row.codes[m]);
      if (s > 0 && (b.kod_za[s] == 2 || p.kod_za[s] == 2)) return true;
    }
    return false;
  }
  // The same localisation must be worse in the present comparison with the base and in one of item
  // j's comparisons. A finding that is worse only against the item before therefore begins its run
  // with the present ECG.
  if (row.l <= 15) {
    for (long z = 1; z <= 7; ++z)
      if (BaseDynResult.inf_[z] == 2 && (b.inf_[z] == 2 || p.inf_[z] == 2)) return true;
    return false;
  }
  // An item of level 3 continues the run only while no level of 6 or more has been met among the
  // present ECG and the later items. With uhMax 5 it may still continue, with uhMax 6 it ends the
  // run, and level 4 passes in both cases. uhMax is raised after the test, so an item's own level
  // affects only the items before it.
  const int u = std::max(b.Uh_Ul.v, p.Uh_Ul.v);
  bool run = false;
  if (u > 3 || (u > 2 && uhMax < 6))
    for (long z = 1; z <= 7 && !run; ++z) run = BaseDynResult.rep_[z] > 2 && (b.rep_[z] > 2 || p.rep_[z] > 2);
  uhMax = std::max(uhMax, u);
  return run;
}

// A localisation whose comparison is counted in the history of the row.
bool concerned(const Row& row, long z) {
  // Slots 10 to 15 look at inf_, later slots at rep_. From slot 19 on the weaker value 2 is
  // enough, while slots 16 to 18 need more than 2.
  if (row.l <= 15) return BaseDynResult.inf_[z] == 2 || rez_pred.inf_[z] == 2;
  const int b = BaseDynResult.rep_[z], p = rez_pred.rep_[z];
  return b > 2 || p > 2 || (row.l >= 19 && (b == 2 || p == 2));
}

// Adds up the counts at localisation z of the statistics groups of the listed codes. Codes without
// a group from 1 to 30 add nothing, and two codes of one group add its count twice.
int groupSiteSum(const stat_rez& counts, const int* codes, int n, long z) {
  int sum = 0;
  for (int m = 1; m <= n; ++m) {
    const int g = MU7[codes[m]].lok_stat7;
    if (g >= 1 && g <= 30) sum += counts.stat_lok[g][z];
  }
  return sum;
}

// The ST and T levels of the leads of the affected localisations that are
// new against the base or the previous ECG, and how often earlier items
// of the series had them.
void leadHistory(const Call& call, const Row& row) {
  // The lead arrays are shared between rows, so levels and counts left by an earlier row must go
  // first.
  for (long l = 1; l <= MaxLeads; ++l) {
    LeadElev[l] = 0, LeadDepr[l] = 0, LeadTneg[l] = 0;
    ElevCount[l] = 0, DeprCount[l] = 0, TnegCount[l] = 0;
  }
  const auto& cur = tpr.Tc;
  // Run once for each comparison. Both runs store the present level, so a lead found by both keeps
  // the same value and one found by either is enough.
  const auto newLevels = [&](const din_rez& r, const Tpar& before) {
    for (long z = 1; z <= 7; ++z) {
      if (r.rep_[z] <= 2) continue;
      for (long i = 1; i <= 3; ++i) {
        const int l = SiteLeads[z][i];
        if (l <= 0) continue;
        const float st = cur[l][TcST], angle = cur[l][TcUgST], tneg = cur[l][TcTMinus];
        const float pst = before.Tc[l][TcST], ptneg = before.Tc[l][TcTMinus];
        // The level must reach the lead's norm and also exceed the earlier one by more than 0.4.
        // With norm 0.8, a rise from 0.5 to 1.0 counts and a rise from 0.7 to 1.0 does not.
        if (st >= StElevationNorm[l] && angle >= -7 && angle <= 7 && st > pst + 0.4f) LeadElev[l] = st;
        if (st <= -StDepressionNorm[l] && angle < 2 && st < pst - 0.4f) LeadDepr[l] = st;
        // Both an absolute and a relative growth are needed. From 4.0 to 4.9 passes the step of
        // 0.8 but not the factor 1.25, which asks for more than 5.0.
        if (tneg >= StDepressionNorm[l] && tneg > ptneg + 0.8f && tneg > 1.25f * ptneg) LeadTneg[l] = tneg;
      }
    }
  };
  newLevels(BaseDynResult, call.kept(SeriesBaseIndex).tpr);
  newLevels(rez_pred, call.kept(call.k - 1).tpr);
  int st = 0, t = 0;
  for (long l = 1; l <= MaxLeads; ++l) {
    if (LeadElev[l] > 0 || LeadDepr[l] < 0) ++st;
    if (LeadTneg[l] > 0) ++t;
  }
  StLeads = st, TLeads = t;
  if (st == 0 && t == 0) return;
  // Counts the earlier items that already had about the same level, with somewhat wider limits
  // than those for a new one. For an elevation of 1.5, an item with 1.1 still counts if its angle
  // lies within 10 either way.
  for (int j = 0; j < call.k; ++j) {
    const auto& q = call.kept(j).tpr.Tc;
    for (long l = 1; l <= MaxLeads; ++l) {
      if (LeadElev[l] > 0 && q[l][TcST] >= LeadElev[l] - 0.4f && q[l][TcUgST] >= -10 && q[l][TcUgST] <= 10)
        ElevCount[l] = ElevCount[l] + 1;
      if (LeadDepr[l] < 0 && q[l][TcST] <= LeadDepr[l] + 0.4f && q[l][TcUgST] < 4) DeprCount[l] = DeprCount[l] + 1;
      // Either limit is enough, so the lower one decides: a depth of 4.0 is matched from 3.2 on
      // (0.8 less), a depth of 10.0 from 8.5 on (85 percent).
      if (LeadTneg[l] > 0 && (q[l][TcTMinus] >= LeadTneg[l] - 0.8f || q[l][TcTMinus] >= 0.85f * LeadTneg[l]))
        TnegCount[l] = TnegCount[l] + 1;
    }
  }
  // A lead stays only if its level was at most half as frequent as the related findings. With
  // row.pct 30, a lead at 15 percent stays and one at 20 is dropped. This needs row.pct, so
  // countHistory must have run before.
  const double half = row.pct / 2.0;
  const auto keep = [&](I16 count) {
    const bool kept = Percentage(count, row.onset) <= half;
    if (kept) MinLeadCount = std::min<int>(MinLeadCount, count);
    return kept;
  };
  // From here StLeads is no longer a number of leads but a flag, 1 when at least one lead was
  // kept. leadNotes tests for exactly 1. TLeads changes its meaning in the same way below.
  if (StLeads > 0) {
    StLeads = 0;
    for (long l = 1; l <= MaxLeads; ++l) {
      if (LeadElev[l] > 0) {
        if (keep(ElevCount[l])) StLeads = 1;
        else LeadElev[l] = 0;
      }
      if (LeadDepr[l] < 0) {
        if (keep(DeprCount[l])) StLeads = 1;
        else LeadDepr[l] = 0;
      }
    }
  }
  if (TLeads > 0) {
    TLeads = 0;
    for (long l = 1; l <= MaxLeads; ++l) {
      if (LeadTneg[l] <= 0) continue;
      if (keep(TnegCount[l])) TLeads = 1;
      else LeadTneg[l] = 0;
    }
  }
}

std::string leadCount(int count) { return count == 0 ? Fraz[80] : std::to_string(count) + Fraz[49]; }

// Writes the kept leads with their earlier counts. The prefix is left out when the count that
// matters, related codes if there are any and otherwise the row's own, is zero.
void leadNotes(const Row& row) {
  const bool bare = (row.relatedCount > 0 && row.s1 == 0) || (row.relatedCount == 0 && row.s2 == 0);
  const std::string prefix = bare ? std::string() : Fraz[78];
  if (StLeads == 1) {
    std::string text = prefix + Fraz[79];
    // A lead cannot be elevated and depressed at once, and a count grows only for the level that
    // was set, so one term of the sum is zero.
    for (long l = 1; l <= MaxLeads; ++l)
      if (LeadElev[l] > 0 || LeadDepr[l] < 0)
        text += LeadLabels[l].str() + " " + leadCount(ElevCount[l] + DeprCount[l]);
    Cell() = text;
    NextCell();
  }
  if (TLeads == 1) {
    std::string text = prefix + Fraz[81];
    for (long l = 1; l <= MaxLeads; ++l)
      if (LeadTneg[l] > 0) text += LeadLabels[l].str() + " " + leadCount(TnegCount[l]);
    Cell() = text;
    NextCell();
  }
}

// Writes at most one note on repolarisation: improved localisations, or else that nothing changed
// against the base. ImprovementNoted is set even if no note follows, which keeps the list of
// findings no longer present from reporting slots 22 to 26 again.
void closingNote(const Call& call, const Section& sec, Row& row) {
  const int k = call.k, b = SeriesBaseIndex;
  ImprovementNoted = 1;
  clearMarks();
  const int predPart = sec.repolImproved;
  if (predPart == 1)
    for (long z = 1; z <= 7; ++z)
      if (rez_pred.rep_[z] == 1) SiteMarks[z] = 1;
  // Adds localisations that improved against the base but did not change against the item before.
  int basePart = 0;
  if (BaseDynResult.kod_za[22] > 0 || BaseDynResult.kod_za[23] > 0)
    for (long z = 1; z <= 7; ++z)
      if (BaseDynResult.rep_[z] == 1 && rez_pred.rep_[z] == 0) SiteMarks[z] = 1, basePart = 1;
  if (predPart == 1 || basePart == 1) {
    std::string text = Fraz[82];
    // The date follows the comparison that supplied the marks. If both did and the base is an
    // older ECG, no date is written.
    if (predPart == 0) text += Fraz[37] + DateMention(b);
    else if (b == k - 1 || basePart == 0) text += Fraz[36] + DateMention(k - 1);
    Cell() = text + Fraz[83];
    SiteText();
    NextCell();
    // Improvement is passed on to adjustClass, which runs later, but it must not replace a change
    // already found by changeText.
    if (sec.maxPred < 2 && sec.maxBase < 2 && row.change == 0) row.change = 1;
    return;
  }
  // If the base is the item before, this sentence would add nothing, so it is ruled out at the
  // start.
  bool baseUnchanged = b != k - 1;
  for (long s = 9; s <= 21 && baseUnchanged; ++s) baseUnchanged = BaseDynResult.kod_za[s] == 0;
  if (baseUnchanged) {
    Cell() = Fraz[84] + DateMention(b) + Fraz[17];
    NextCell();
    BaseUnchangedNoted = 1;
  }
}

// One step down the classes, where 6 falls straight to 3: 7, 6, 3, 2.
int lower(int cls) { return cls == 6 ? 3 : cls - 1; }

// An unblocking of an earlier item counts as changed when repolarisation
// worsened against its base, or a related code held there at a localisation
// concerned now.
bool unblockingChanged(const Row& row, const TDinamicParams& d) {
  for (long z = 1; z <= 7; ++z)
    if (d.BaseResult.rep_[z] > 2) return true;
  if (row.relatedCount == 0) return false;
  for (long z = 1; z <= 7; ++z) {
    if (!(rez_pred.rep_[z] > 2 || BaseDynResult.rep_[z] > 2)) continue;
    for (int m = 1; m <= row.relatedCount; ++m) {
      const int g = row.related[m];
      if (d.Din.W72[g] > 2 && d.Din.Ml2[g][z] > 0) return true;
    }
  }
  return false;
}

// May put a phrase in front of text already written in the row, so it must run while the row is
// still the last one. It applies to slots 16 to 19, below class 7, with a clear worsening against
// the item before that is recent or from the same day.
void unblockingAdjustment(const Call& call, const Section& sec, Row& row) {
  const int k = call.k;
  if (!(row.l <= 19 && row.cls < 7 && sec.maxPred > 2 && (DaysBetween(k - 1, k) == 0 || row.days < 15))) return;
  std::string& lead = SeriesRows[RowCount][2];
  if (rez_pred.T_92[35] == 1 || rez_pred.T_92[38] == 1) {
    lead = Fraz[85] + lead;
    // Cannot pass 7, because the guard above admits only classes below 7.
    row.cls = row.cls + 1;
    return;
  }
  if (!((Sl.W7[24] > 2 || Sl.W7[25] > 2) && tpr.Tc[0][TcQRS] >= 0.12)) return;
  int found = 0;
  bool changed = false;
  // Looks back for the two latest unblockings. One that passed without change is enough for the
  // separate note, provided the other, if found, did not change either.
  for (int j = k - 1; j >= 1 && found < 2; --j) {
    const TDinamicParams& d = call.kept(j);
    if (d.PredResult.sm_bl_ma != 1) continue;
    ++found;
    changed = changed || unblockingChanged(row, d);
  }
  if (found >= 1 && !changed) {
    Cell() = Fraz[86];
    NextCell();
  } else if (sec.maxPred > 2 || row.days < 5) {
    lead = Fraz[87] + lead;
  }
}

// Displaced chest electrodes can explain a new class-7 finding of the
// anterior localisations when the transition zone moved.
void electrodeAdjustment(const Row& row, int& cls) {
  const int l = row.l;
  // The explanation must hold for each comparison that shows the finding: if one of them has no
  // electrode warning in slot 32, the class stays.
  if ((BaseDynResult.kod_za[l] > 1 && BaseDynResult.kod_za[32] == 0) ||
      (rez_pred.kod_za[l] > 1 && rez_pred.kod_za[32] == 0))
    return;
  const int now = tpr.Tp0[Tp0PerZo], before = tpr2.Tp0[Tp0PerZo];
  // Each affected localisation must be explainable, and the first that is not ends the check. With
  // localisation 4 affected, zones 3 now and 4 before allow the reduction, while 3 and 2 do not,
  // as both lie below 4.
  for (int z = 1; z <= 6; ++z) {
    if (!(BaseDynResult.rep_[z] >= 2 || rez_pred.rep_[z] >= 2)) continue;
    if (z == 1 || z == 2 || z == 6) return;
    if (z == 3 && now > 2 && before > 2) return;
    if (z == 4 && now < 4 && before < 4) return;
    if (z == 5 && now < 5 && before < 5) return;
  }
  if (cls == 7) cls = 6;
}

// The steps build on each other: the unblocking step may raise the class, age and frequency then
// lower it, and the electrode check sees the result. For slot 17, class 7, change 1 and 10 days,
// age gives 6, and a frequent history then gives 3. Slots up to 9 pass unchanged.
void adjustClass(const Call& call, const Section& sec, Row& row) {
  int& cls = row.cls;
  const int l = row.l, days = row.days, ch = row.change;
  if (l >= 16) unblockingAdjustment(call, sec, row);
  if (l >= 10 && l <= 15) {
    // Three earlier occurrences make the finding habitual, so the class is set to 3 directly
    // instead of lowered by a step.
    if ((l == 10 || l == 11) && row.s1 >= 3) cls = 3;
    else if (l == 12 && (row.s2 > 2 || (row.s1 >= 2 && ch < 2))) cls = 3;
    else if (days > 4 && ((cls == 6 && ch < 2) || (cls == 7 && ch == 1))) cls = lower(cls);
  }
  if (l < 16) return;
  const bool quiet = rez_pred.sm_bl_ma == 0;
  if (ch == 1 || (ch == 0 && sec.repolImproved == 1 && quiet)) {
    if (days > 7) cls = lower(cls);
  } else if (ch < 2 && sec.maxPred < 2 && quiet && days > 20) {
    cls = lower(cls);
  }
  // After more than four days class 7 survives only with change 3.
  if (days > 4 && ch <= 2 && cls == 7) cls = 6;
  const int s1 = row.s1, s2 = row.s2, pct = row.pct, minOwn = row.minOwn, minRel = row.minRel;
  const bool noLeads = StLeads == 0 && TLeads == 0;
  const bool baseOld = sec.maxBase < 3 || SeriesBaseIndex == call.k - 1;
  // The branches exclude each other, so frequency is applied once. MinLeadCount is still 1000 when
  // no lead was kept, which lets the tests on it pass.
  if (s1 > 15 && pct > 50 && MinLeadCount > 0 && minOwn > 0 && minRel > 5) {
    cls = lower(cls);
  } else if (s1 > 5 && pct > 25 && MinLeadCount > 2 && minOwn > 0 && minRel > 0) {
    cls = lower(cls);
  } else if ((minOwn > 0 || minRel > 0) && (s2 > 3 || ch < 2 || (s2 > 0 && baseOld)) &&
             ((ch < 3 && rez_pred.kod_za[17] < 2) || (pct >= 40 && s1 >= 4 && baseOld)) &&
             ((pct >= 20 && s1 > 4) || (pct >= 25 && s1 > 3) || (pct >= 50 && s1 > 2 && cls != 5)) && noLeads &&
             (cls > 3 || sec.maxPred < 2)) {
    // Two steps are taken together here: class 7 becomes 6 and then 3.
    if (cls == 7 && pct >= 50 && s2 > 3 && ch < 3) cls = 6;
    cls = lower(cls);
  } else if (noLeads &&
             ((minOwn > 4 && s2 > 5 && s1 > 4) || (minOwn > 3 && s2 > 4 && pct > 20 && s1 > 6) ||
              (minOwn > 1 && s2 > 3 && pct > 40 && s1 > 7) || (minOwn > 1 && s2 > 2 && pct > 70 && s1 > 9))) {
    if (cls == 7) cls = 6;
    else if (cls == 6) cls = 3;
    else if (cls == 5 || cls == 4) cls = cls - 1;
  }
  electrodeAdjustment(row, cls);
}

// The history of the row: the counts of the earlier items before the onset,
// per localisation for slots 10 and above. False when the slot cannot be
// followed (the row then ends with " Ошибка").
bool countHistory(const Call& call, Row& row) {
  // Needs an onset above 1. Taking the counters of the item before the onset keeps the present run
  // out of its own history.
  const stat_rez& counts = call.kept(row.onset - 1).Counters;
  const int k = call.k;
  const double a = tpr.Tc[0][TcChSS];
  if (row.l <= 4) {
    // An item counts if it lists one of the three codes and its rate was about as extreme. At a
    // present rate of 120 an item with 116 counts and one with 115 does not. For rates from 50 to
    // 90 nothing is counted.
    for (int j = 0; j < k; ++j) {
      const TDinamicParams& d = call.kept(j);
      bool listed = false;
      for (long i = 1; i <= 10; ++i) listed = listed || d.zu.zakl[i] == 35 || d.zu.zakl[i] == 55 || d.zu.zakl[i] == 87;
      const double h = d.tpr.Tc[0][TcChSS];
      if (listed && ((a > 90 && h > a - 5) || (a < 50 && h < a + 3))) ++row.s1;
    }
  } else if (row.l == 5) {
    for (int j = 0; j < k; ++j) {
      const TDinamicParams& d = call.kept(j);
      bool listed = false;
      for (long i = 1; i <= 10; ++i)
        for (int c : {5, 6, 7, 15, 24, 25}) listed = listed || d.zu.zakl[i] == c;
      // The earlier QRS may be up to 0.01 shorter and still counts as equally wide.
      if (listed && d.tpr.Tc[0][TcQRS] >= tpr.Tc[0][TcQRS] - 0.01f) ++row.s1;
    }
  } else if (row.l <= 9) {
    if (row.relatedCount == 0) return false;
    for (int m = 1; m <= row.relatedCount; ++m) row.s1 += counts.stat_zakl[row.related[m]];
  }
  if (row.l <= 9) {
    for (int m = 1; m <= row.size; ++m) row.s2 += counts.stat_zakl[row.codes[m]];
  } else {
    if (MU7[row.c].lok_stat7 == 0) return false;
    for (long z = 1; z <= 7; ++z) {
      if (!concerned(row, z)) continue;
      if (row.relatedCount > 0) {
        row.siteRel[z] = groupSiteSum(counts, row.related, row.relatedCount, z);
        // The largest count of one localisation is taken, not the sum, so an ECG with several
        // affected localisations does not weigh more. Counts of 4 and 1 give s1 = 4 and minRel =
        // 1.
        row.s1 = std::max(row.s1, row.siteRel[z]);
        row.minRel = std::min(row.minRel, row.siteRel[z]);
      }
      row.siteOwn[z] = groupSiteSum(counts, row.codes, row.size, z);
      row.s2 = std::max(row.s2, row.siteOwn[z]);
      row.minOwn = std::min(row.minOwn, row.siteOwn[z]);
    }
  }
  row.pct = Percentage(row.s1, row.onset);
  return true;
}

// Writes the history between the style cells "3" and "0", the latter setting the style for the
// notes that follow.
void historyText(const Call& call, Row& row) {
  Cell() = "3";
  NextCell();
  std::string text = " ";
  if (call.k > row.onset) text += Fraz[70];
  text += Fraz[71];
  if (row.s1 == 0 && row.s2 == 0) {
    text += Fraz[72];
  } else {
    if (row.s1 > 0)
      text +=
          (row.l == 5 ? Fraz[98] : Fraz[73]) + std::to_string(row.s1) + Fraz[46] + std::to_string(row.pct) + Fraz[47];
    if (row.s2 > 0 && row.l >= 10) text += Fraz[74] + std::to_string(row.s2) + Fraz[49];
  }
  Cell() = text;
  NextCell();
  // Names the localisations where the finding was much rarer than elsewhere. Dividing by 2.0 keeps
  // the fraction: with s1 = 3 the limit is 1.5, so a minimum of 1 still qualifies.
  if (row.l >= 10 && row.minOwn < row.s2 / 2.0 && row.minRel < row.s1 / 2.0) {
    clearMarks();
    for (long z = 1; z <= 7; ++z) {
      const bool worse = row.l <= 15 ? (BaseDynResult.inf_[z] == 2 || rez_pred.inf_[z] == 2)
                                     : (BaseDynResult.rep_[z] > 2 || rez_pred.rep_[z] > 2);
      if (!worse) continue;
      if ((row.siteOwn[z] == row.minOwn && row.siteRel[z] < row.s1 / 2.0) ||
          (row.siteOwn[z] < row.s2 / 2.0 && row.siteRel[z] == row.minRel))
        SiteMarks[z] = 1;
    }
    if (anyMarked()) {
      Cell() = Fraz[75];
      SiteText();
      // With at least one minimum above zero, the larger of the two is printed, so the text does
      // not understate the earlier occurrences.
      if (row.minRel == 0 && row.minOwn == 0) Cell() += Fraz[76];
      else if (row.minRel <= row.minOwn) Cell() += Fraz[74] + std::to_string(row.minOwn) + Fraz[49];
      else Cell() += Fraz[77] + std::to_string(row.minRel) + Fraz[49];
      NextCell();
    }
  }
  Cell() = "0";
  NextCell();
}

// Writes the main text and also fixes row.change, which closingNote and adjustClass read
// afterwards.
void changeText(const Call& call, const Section& sec, Row& row) {
  const int k = call.k, b = SeriesBaseIndex, l = row.l, c = row.c;
  std::string text;
  if (k == row.onset) {
    if (c == 79 || c == 80 || c == 101 || PredLeadsMatch == 0) text = "-";
    else text = sec.maxPred < 2 ? Fraz[58] : Fraz[50];
    // Both comparison ECGs: the item before is mentioned first.
    const auto both = [&] {
      std::string t = Fraz[36] + DateMention(k - 1);
      t += Fraz[38] + DateMention(b);
      return t + " ";
    };
    if (l <= 15) {
      // Only comparisons that show the finding are dated. When the base is the item before, one
      // date serves for both.
      if (b == k - 1 || BaseDynResult.kod_za[l] < 2) text += Fraz[36] + DateMention(k - 1) + " ";
      else if (rez_pred.kod_za[l] < 2) text += Fraz[37] + DateMention(b) + " ";
      else text += both();
    } else {
      bool predLow = true, baseLow = true;
      // Slots 16 to 20 are judged together, because the first of them that qualifies normally
      // speaks for the whole group.
      for (long s = 16; s <= 20; ++s) {
        predLow = predLow && rez_pred.kod_za[s] < 2;
        baseLow = baseLow && BaseDynResult.kod_za[s] < 2;
      }
      if (b < k - 1 && predLow) text += Fraz[37] + DateMention(b) + " ";
      else if (b == k - 1 || baseLow) text += Fraz[36] + DateMention(k - 1) + " ";
      else text += both();
    }
  } else {
    text = "-";
  }
  text += MU7[c].Text7.str();
  if (((c == 20 || c == 72) && row.cls < 7) || (c == 66 && row.cls < 6)) text += Fraz[51];
  Cell() = text;
  if (l >= 10) {
    // The comparison with the item before is used only when the finding is new with this ECG.
    // Marking a localisation as reported keeps later slots from opening a row for it alone.
    for (long z = 1; z <= 7; ++z) {
      bool mark;
      if (l >= 16) mark = BaseDynResult.rep_[z] >= 2 || (k == row.onset && rez_pred.rep_[z] >= 2);
      else mark = BaseDynResult.inf_[z] == 2 || (k == row.onset && rez_pred.inf_[z] == 2);
      SiteMarks[z] = mark ? 1 : 0;
      if (mark) SitesReported[z] = 2;
    }
    SiteText();
  }
  const bool blocked = l == 17 || l == 18;
  row.change = 0;
  if (k == row.onset && (sec.maxPred >= 2 || rez_pred.sm_bl_ma > 0)) row.change = blocked ? 3 : 2;
  if (k > row.onset) {
    // The number of ECGs includes both ends: onset 3 and k 5 give 3.
    Cell() += Fraz[52] + SeriesDateText(row.onset) + Fraz[53] + std::to_string(row.days) + Fraz[54] +
              std::to_string(k - row.onset + 1) + Fraz[55] + ")";
    if (rez_pred.kod_za[l] > 1 || (l >= 16 && sec.maxPred >= 2)) {
      Cell() += Fraz[56];
      // Localisations worse against both comparisons are named first, then those worse only
      // against the item before, so none appears twice.
      for (long z = 1; z <= 7; ++z) SiteMarks[z] = rez_pred.rep_[z] >= 2 && BaseDynResult.rep_[z] >= 2 ? 1 : 0;
      if (anyMarked()) {
        Cell() += Fraz[57];
        SiteText();
      }
      for (long z = 1; z <= 7; ++z) SiteMarks[z] = rez_pred.rep_[z] >= 2 && BaseDynResult.rep_[z] < 2 ? 1 : 0;
      if (anyMarked()) {
        Cell() += Fraz[58];
        SiteText();
      }
      row.change = blocked && sec.maxPred > 2 ? 3 : 2;
    } else if (DaysBetween(row.onset, k) == 0) {
      row.change = blocked ? 3 : 2;
    }
  }
  NextCell();
}

// Builds the whole row of one slot. Slots 10 to 15 share one row and so do the slots from 16 on,
// so the first that qualifies takes it and the order of the calls decides.
void slotRow(const Call& call, Section& sec, int l) {
  const int k = call.k;
  if (l >= 10 && l <= 15 && LocalisedSlotDone == 1) return;
  if (l >= 16 && RepolSlotDone == 1) return;
  if (!(BaseDynResult.kod_za[l] > 1 || rez_pred.kod_za[l] > 1) || DynCodeTable[l] == 0) return;
  Row row;
  row.l = l;
  row.c = DynCodeTable[l];
  if (l >= 10 && l <= 15) LocalisedSlotDone = 1;
  if (l >= 16) {
    bool open = false;
    // A row is opened only if a localisation behind this slot's finding has not been reported yet.
    for (long z = 1; z <= 7 && !open; ++z)
      open = SitesReported[z] < 2 && ((rez_pred.kod_za[l] > 1 && rez_pred.rep_[z] >= 2) ||
                                      (BaseDynResult.kod_za[l] > 1 && BaseDynResult.rep_[z] >= 2));
    if (!open) return;
    RepolSlotDone = 1;
  }
  row.codes[1] = row.c;
  row.size = 1;
  if (MU7[row.c].gr_din7 > 0) {
    for (long m = 1; m <= 8; ++m) {
      const int g = Up.N_gr[MU7[row.c].gr_din7][m];
      if (g > 0 && g != row.c && row.size < 9) row.codes[++row.size] = g;
    }
  }
  relatedCodes(call, row);
  int uhMax = std::max(BaseDynResult.Uh_Ul.v, rez_pred.Uh_Ul.v);
  // Stays 1 when no item breaks the run. With k = 5, items 4 and 3 continuing and item 2 not, the
  // onset is 3.
  row.onset = 1;
  for (int j = k - 1; j >= 1; --j) {
    const TDinamicParams& d = call.kept(j);
    if (!continuesRun(row, d.BaseResult, d.PredResult, uhMax)) {
      row.onset = j + 1;
      break;
    }
  }
  row.days = DaysBetween(row.onset, k);
  if (l >= 16 && rez_pred.sm_bl_ma == 0) {
    if ((sec.repolImproved == 1 && sec.maxPred < 3) ||
        (sec.maxPred == 3 && sec.predLow > sec.predHigh && sec.predHigh < 2)) {
      // When improvement outweighs the worsening, the group is released so that a later slot may
      // still take the row. This slot goes on only with a value of at least 3.
      RepolSlotDone = 0;
      if (rez_pred.kod_za[l] < 3) return;
    }
    if (sec.maxPred == 0) return;
  }
  row.cls = std::max(BaseDynResult.kod_za[l].v, rez_pred.kod_za[l].v);
  AddRow(true);
  changeText(call, sec, row);
  Cell() = "0";
  NextCell();
  // Reset for each row, because leadNotes and adjustClass read these even when no history is
  // counted.
  StLeads = 0;
  TLeads = 0;
  MinLeadCount = 1000;
  // A run from the first item on has nothing before it to count.
  if (row.onset > 1 && l != 20) {
    if (!countHistory(call, row)) {
      Cell() = Fraz[69];
      NextCell();
      // The row stays with its error cell, but its class is not passed on to the series.
      return;
    }
    if (l >= 16 && l <= 18) leadHistory(call, row);
    historyText(call, row);
  }
  leadNotes(row);
  if (l >= 16) closingNote(call, sec, row);
  adjustClass(call, sec, row);
  if (l >= 10 && row.cls > SiteClass) SiteClass = row.cls;
  RaiseClass(row.cls);
}

} // namespace

void CodeSlotRows(const Call& call) {
  const int k = call.k;
  Section sec;
  sec.repolImproved = rez_pred.kod_za[22] > 0 || rez_pred.kod_za[23] > 0 ? 1 : 0;
  for (long z = 1; z <= 7; ++z) {
    if (rez_pred.rep_[z] == 1) ++sec.predLow;
    if (rez_pred.rep_[z] > 1) ++sec.predHigh;
  }
  for (long s = 16; s <= 19; ++s) {
    sec.maxBase = std::max<int>(sec.maxBase, BaseDynResult.kod_za[s]);
    sec.maxPred = std::max<int>(sec.maxPred, rez_pred.kod_za[s]);
  }
  // Raises maxPred to 2 when slot 20 is the only sign of a change that was already marked in the
  // base or in the previous comparison. It has to precede the slot loop, since the rows read
  // maxPred.
  if (sec.maxPred < 2 && sec.maxBase > 2 && (sec.repolImproved == 0 || sec.predLow - 1 <= sec.predHigh) &&
      rez_pred.kod_za[20] == 2 && k > 1) {
    const din_rez& p = call.kept(k - 1).PredResult;
    for (long z = 1; z <= 7; ++z)
      if (rez_pred.rep_[z] >= 2 && (p.rep_[z] > 2 || BaseDynResult.rep_[z] > 2)) sec.maxPred = 2;
  }
  for (int l = 1; l <= 21; ++l) slotRow(call, sec, l);
}

} // namespace series

} // namespace q12e
