/*
 * Analyses the ECGs of a list one at a time, comparing each with the item before it and, where
 * another item suits better, with a chosen base ECG. BuildSeriesConclusion loads an item and its
 * predecessor, runs the pair, stores the results in DinamicParams and then lets ChooseSeriesBase
 * pick the base. Items must be processed in ascending order, because each one takes the
 * measurements, codes and counters kept for its predecessor. The comparison itself works on
 * globals such as tpr2, Din2 and rez_din, which are reloaded when the base changes.
 */
#include "engine/rules/EcgSeries.h"

#include "core/ConclLogger.h"
#include "engine/rules/DynamicConclusion.h"
#include "engine/rules/SeriesPhrases.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SeriesState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage2State.h"
#include "engine/state/Stage4State.h"
#include "platform/DateTime.h"

namespace q12e {

namespace {

using LeadSet = plat::Arr<plat::U8, 1, 13>;

// The lead set of a lead record (lead 6 of ecg_type 6 entered as 13).
LeadSet leadSetOf(const Otved& o) {
  // Giving that lead its own entry 13 keeps it from matching an ordinary lead 6 in the set
  // comparisons.
  LeadSet set{};
  for (long i = 1; i <= 12; ++i) {
    const int lead = o.Ot1[i];
    if (lead == 6 && o.ecg_type == 6) set[13] = 1;
    else if (lead >= 1 && lead <= 12) set[lead] = 1;
  }
  return set;
}

// The compared ECG's lead set and lead count from the previous study record.
void takePreviousLeads(const TPacientInfo& prev) {
  PrevLeadPresent = leadSetOf(prev.FOO);
  int count = 0;
  for (long i = 1; i <= 12; ++i)
    if (prev.FOO.Ot1[i] > 0) ++count;
  PrevLeadTotal = count;
  PrevEcgType = prev.FOO.ecg_type.get();
}

// Adds the current ECG's codes of the given kind (dynamic or not) to the
// series counters.
void countCodes(bool dynamicKind) {
  for (int c = 1; c <= ru7; ++c) {
    const Usl7& p = MU7[c];
    // Codes without a text are left out, as are those at level 1 or below.
    if (p.Text7.str() <= std::string(" ") || (p.iskl7 == 2) != dynamicKind || Sl.W7[c] <= 1) continue;
    SeriesCounters.stat_zakl[c] = SeriesCounters.stat_zakl[c] + 1;
    const int g = p.lok_stat7;
    // lok_stat7 selects the row of the site counters; outside 1..30 only the total of the code
    // rises.
    if (g >= 1 && g <= 30)
      for (long s = 1; s <= 7; ++s)
        if (Ml[c][s] == 1 || Ml[c][s] == 3) SeriesCounters.stat_lok[g][s] = SeriesCounters.stat_lok[g][s] + 1;
  }
}

void countCurrentEcg() {
  countCodes(false);
  if (WeakPQFlag == 1) SeriesCounters.stat_pr[1] = SeriesCounters.stat_pr[1] + 1;
  if (SeriesFlag2 == 1) SeriesCounters.stat_pr[2] = SeriesCounters.stat_pr[2] + 1;
  for (long l = 1; l <= 12; ++l) {
    // Either condition counts the lead, but no more than once per ECG.
    if (Stage2LeadMark[l] > 0 || tpr.Tp[l][TpMerts] == 5)
      SeriesCounters.stat_pr2[1][l] = SeriesCounters.stat_pr2[1][l] + 1;
    if (tpr.Tp[l][TpWPW] > 0) SeriesCounters.stat_pr2[2][l] = SeriesCounters.stat_pr2[2][l] + 1;
  }
}

void countComparison() {
  countCodes(true);
  for (long i = 1; i <= 4; ++i)
    if (rez_pred.T_91[i] > 1) SeriesCounters.stat_T_91[i] = SeriesCounters.stat_T_91[i] + 1;
  for (long i = 1; i <= ru92; ++i)
    if (rez_pred.T_92[i] > 1) SeriesCounters.stat_T_92[i] = SeriesCounters.stat_T_92[i] + 1;
  const long cls = SeriesClass;
  SeriesCounters.stat_r_din[cls] = SeriesCounters.stat_r_din[cls] + 1;
}

// Base findings that are new against the base ECG but not against the item
// before are counted with this item.
void countBaseFindings() {
  if (BaseDynResult.sm_bl_ma != 0) return;
  for (long slot = 16; slot <= 20; ++slot) {
    const int c = DynCodeTable[slot];
    // Level 3 against the base with level 1 against the item before is counted; with level 2
    // against the item before it is not.
    if (!(BaseDynResult.kod_za[slot] > 1 && rez_pred.kod_za[slot] < 2 && Sl.W7[c] > 1)) continue;
    SeriesCounters.stat_zakl[c] = SeriesCounters.stat_zakl[c] + 1;
    const int g = MU7[c].lok_stat7;
    if (g >= 1 && g <= 30)
      for (long s = 1; s <= 7; ++s)
        if (Ml[c][s] == 1 || Ml[c][s] == 3) SeriesCounters.stat_lok[g][s] = SeriesCounters.stat_lok[g][s] + 1;
  }
}

} // namespace

void StartSeries() {
  // Nothing of an earlier list (its comparisons, its class, its counts) is
  // carried into this one.
  plat::zeroFill(SeriesCounters);
  plat::zeroFill(rez_pred);
  plat::zeroFill(BaseDynResult);
  SeriesClass = 0;
  SiteClass = 0;
  // -1 stands for no base chosen.
  SeriesBaseIndex = -1;
  PredLeadsMatch = 0;
  BaseLeadsMatch = 0;
}

// Positive when b is the later item. Half days round to the even number: 1.5 gives 2 and 2.5 also
// gives 2. An index outside SeriesDates throws.
int DaysBetween(int a, int b) {
  const double span = SeriesDates.at(static_cast<std::size_t>(b)) - SeriesDates.at(static_cast<std::size_t>(a));
  return plat::roundHalfEven(span);
}

// The test runs one way: the candidate may have additional leads, but one lead of the current ECG
// that it lacks makes the result false.
bool LeadSetCovers(const Otved& candidate) {
  const LeadSet set = leadSetOf(candidate);
  for (long j = 1; j <= LeadCount; ++j) {
    int lead = LeadOrder[j];
    if (lead == 6 && oo.ecg_type == 6) lead = 13;
    if (lead >= 1 && lead <= 13 && set[lead] != 1) return false;
  }
  return true;
}

// Compares the current QRS with what tpr2 and Din2 hold, with a tolerance of 0.015. For a narrow
// current QRS of 0.10, a previous 0.14 with code 24 fails, since 0.14 exceeds 0.115. For a wide
// current 0.12, a previous 0.09 without 24, 25 or 44 fails, since it is below 0.105.
bool BaseQrsCompatible(bool wide, bool has35or55) {
  const double current = tpr.Tc[0][TcQRS], previous = tpr2.Tc[0][TcQRS];
  const auto before = [](int c) { return Din2.W72[c] > 1; };
  bool result = true;
  if (!wide) {
    if ((before(24) || before(25) || before(44) || (before(7) && previous >= 0.13)) && previous > current + 0.015)
      result = false;
  } else if (!before(24) && !before(25) && !before(44) && previous < current - 0.015) {
    result = false;
  }
  if (!has35or55 && (before(35) || before(55))) result = false;
  return result;
}

// Needs k of at least 1, since the item before is read at once. It uses rez_din as working
// storage, so the caller must have saved the comparison beforehand and must refill rez_din
// afterwards.
void ChooseSeriesBase(int k, TSeriesHost& engine) {
  const auto kept = [&](int j) -> TDinamicParams& { return engine.DinamicParams.at(static_cast<std::size_t>(j)); };
  PredLeadsMatch = LeadSetCovers(kept(k - 1).oo) ? 1 : 0;
  int base = -1;
  if (k == 1) {
    // The second item of the list has only the first to be compared with.
    base = 0;
  } else if (k == 2) {
    base = LeadSetCovers(kept(0).oo) ? 0 : 1;
  } else {
    const auto level = [](int c) { return static_cast<int>(Sl.W7[c]); };
    const bool wide = level(24) >= 2 || level(25) >= 2 || level(44) >= 2;
    const bool has35or55 = level(35) >= 2 || level(55) >= 2;
    rez_din = kept(k - 1).PredResult;
    const bool jump = rez_pred.sm_bl_ma > 0 || rez_din.sm_bl_ma > 0;
    int fallback = -1;
    const double rate = tpr.Tc[0][TcChSS];
    // After a gap of more than 45 days the item before already serves as a long-term reference,
    // provided its leads match and the current rate lies between 45 and 125.
    if (!jump && DaysBetween(k - 1, k) > 45 && PredLeadsMatch == 1 && rate > 45 && rate < 125) fallback = k - 1;
    // Searches backwards from the item before the predecessor. As soon as a fallback is held,
    // items 45 or more days old end the search.
    for (int j = k - 2; j >= 0 && base < 0 && (fallback == -1 || DaysBetween(j, k) < 45); --j) {
      const bool covers = LeadSetCovers(kept(j).oo);
      // The first item has no comparison stored, so at j = 0 the record loaded last stays in
      // rez_din.
      if (j > 0) rez_din = kept(j).PredResult;
      if (!covers || !BaseQrsCompatible(wide, has35or55)) continue;
      // After such a jump the nearest item that passes both tests is taken, whatever its date.
      if (jump) {
        base = j;
        break;
      }
      if (DaysBetween(j, k) <= 1) continue;
      // The first fallback found is kept, so it is the most recent one with a change level below
      // 6.
      if (fallback == -1 && rez_din.r_din < 6) fallback = j;
      // A level below 4 is accepted outright. A higher one needs distance in time: with k - j = 3,
      // item j 12 days back and item j - 1 20 days back, the second alternative holds (20 > 15 and
      // 12 > 10).
      if (rez_din.r_din < 4) base = j;
      else if (j > 0 && ((DaysBetween(j - 1, k) > 30 && DaysBetween(j, k) > 15) ||
                         (k - j > 2 && DaysBetween(j - 1, k) > 15 && DaysBetween(j, k) > 10)))
        base = j;
    }
    if (base < 0) {
      if (fallback != -1) base = fallback;
      else base = LeadSetCovers(kept(k - 2).oo) ? k - 2 : k - 1;
    }
  }
  // Stored counting from 1, while SeriesBaseIndex counts from 0.
  kept(k).BaseNumber = base + 1;
  SeriesBaseIndex = base;
  BaseLeadsMatch = base >= 0 && LeadSetCovers(kept(base).oo) ? 1 : 0;
}

void BuildSeriesConclusion(int index, TSeriesHost& engine) {
  ConclLogger::Start(TAKTECG);
  ConclLogger::Clear(TAKTECG);
  const int n = static_cast<int>(engine.Items.size());
  // The series channel has been cleared by now, so an invalid index leaves it without the text of
  // an earlier item.
  if (index < 0 || index >= n) return;
  SeriesIndex = index;
  const auto kept = [&](int j) -> TDinamicParams& { return engine.DinamicParams.at(static_cast<std::size_t>(j)); };
  // Counters are cumulative: each item continues from the copy of its predecessor, so processing
  // an item again does not count it twice.
  if (index > 0) SeriesCounters = kept(index - 1).Counters;
  else StartSeries();
  TPacientInfo& cur = *engine.Current;
  TPacientInfo& prev = *engine.Previous;
  cur.SetPacientNum(static_cast<std::uint32_t>(index + 1));
  engine.LoadECGDataVUVUZ(engine.Items[static_cast<std::size_t>(index)], cur);
  cur.SeriesPosition = index + 1;
  if (index == 0) {
    prev.SetPacientNum(0);
    prev.SeriesPosition = 0;
    PrevState = 0;
  } else {
    prev.SetPacientNum(static_cast<std::uint32_t>(index));
    prev.SetInputDate(SeriesDates.at(static_cast<std::size_t>(index - 1)));
    engine.ParsePreviousECGItem(engine.Items[static_cast<std::size_t>(index - 1)], prev);
    prev.SeriesPosition = index;
    // The predecessor is not analysed again; its stored measurements and codes become the compared
    // ECG.
    tpr2 = kept(index - 1).tpr;
    Din2 = kept(index - 1).Din;
    takePreviousLeads(prev);
    PrevState = 2;
  }
  engine.ProcessECGPair();
  // When the item before was refused the pair was not compared: no
  // comparison left from an earlier pair stands for this one.
  if (PrevState != 2) ClearDynResult();
  TDinamicParams& item = kept(index);
  // Kept before the base comparison, which can run the dynamic rules a second time and change the
  // code levels and ish.Q.
  item.tpr = tpr;
  item.Cikl = Cikl;
  item.X6 = X6;
  item.RR = RR;
  item.Din = Din1;
  item.Q = ish.Q;
  item.zu = zu;
  if (ErrorFlag == 0) countCurrentEcg();
  if (PrevState == 2) countComparison();
  // Needed here for the first item, which returns next; later items store the counters again after
  // the base findings are added.
  item.Counters = SeriesCounters;
  if (index == 0) return;
  // Saved before ChooseSeriesBase, which overwrites rez_din.
  item.PredResult = rez_din;
  rez_pred = rez_din;
  ChooseSeriesBase(index, engine);
  const int base = SeriesBaseIndex;
  // A base older than the predecessor needs its own comparison: the compared ECG is replaced and
  // the rules run again. Their text takes the place of the pair's text in channel 0 and is copied
  // to BaseLines.
  if (base < index - 1) {
    prev.SetPacientNum(static_cast<std::uint32_t>(base + 1));
    prev.SetInputDate(SeriesDates.at(static_cast<std::size_t>(base)));
    PrevEcgNumber = static_cast<std::int32_t>(prev.PacientNum());
    PrevEcgDate = prev.InputDate();
    engine.ParsePreviousECGItem(engine.Items[static_cast<std::size_t>(base)], prev);
    tpr2 = kept(base).tpr;
    Din2 = kept(base).Din;
    takePreviousLeads(prev);
    ConclLogger::Clear(ONEECG);
    ConclLogger::Start(ONEECG);
    BuildDynamicConclusion();
    ConclLogger::Finish(ONEECG);
    engine.BaseLines.clear();
    ConclLogger::GetStrings(ONEECG, &engine.BaseLines);
  } else {
    // With the predecessor as base there is no second comparison. The empty record keeps
    // countBaseFindings from adding anything, since it needs levels above 1.
    ClearDynResult();
  }
  item.BaseResult = rez_din;
  BaseDynResult = rez_din;
  WriteSeriesPhrases(index, engine);
  countBaseFindings();
  item.Counters = SeriesCounters;
}

std::string SeriesDateText(int index) {
  const plat::TDateTime d = SeriesDates.at(static_cast<std::size_t>(index));
  return plat::formatDateTime("dd.mm.yy", d);
}

} // namespace q12e
