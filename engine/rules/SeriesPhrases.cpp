// The series phrase writer's frame: rows and cells, date mentions, the
// comparison headers, the localisation text, the dynamic phrase, the order
// of the sections and the closing output.
#include "engine/rules/SeriesPhrases.h"

#include <algorithm>

#include "core/ConclLogger.h"
#include "engine/state/SeriesState.h"

namespace q12e {

namespace series {

namespace {

std::string droppedCell;  // where a text past the tenth cell of a row goes

} // namespace

void AddRow(bool changeRow) {
  // The check comes before the count moves, so RowCount stays at 10 when RowsFull is thrown and
  // the output still finds ten valid rows.
  if (RowCount >= 10) throw RowsFull{};
  RowCount = RowCount + 1;
  if (changeRow) {
    SeriesRows[RowCount][1] = "1";
    CellIndex = 2;
  } else {
    CellIndex = 1;
  }
}

void RaiseClass(int c) {
  // Only a higher class takes over: if row 2 raised the class to 4 and row 5 also brings 4,
  // MainRow stays 2.
  if (c > SeriesClass) {
    SeriesClass = c;
    MainRow = RowCount;
  }
}

std::string& Cell() {
  if (RowCount < 1 || CellIndex < 1 || CellIndex > 10) {
    // Cleared on each request, so dropped text does not pile up and the caller gets an empty
    // string to write to.
    droppedCell.clear();
    return droppedCell;
  }
  return SeriesRows[RowCount][CellIndex];
}

void NextCell() {
  if (CellIndex <= 10) CellIndex = CellIndex + 1;
}

std::string DateMention(int i) {
  if (MentionedDates[1] == i || MentionedDates[2] == i) return {};
  if (MentionedDates[1] == -1) MentionedDates[1] = i;
  else MentionedDates[2] = i;
  return " от " + SeriesDateText(i);
}

void WritePredHeader(const Call& call) {
  if (PredHeaderDone != 0) return;
  // Replaces the "1" that AddRow(true) put in cell 1, so a row must already be current.
  SeriesRows[RowCount][1] = "3";
  CellIndex = 2;
  Cell() = (SeriesClass > 1 ? Fraz[29] : Fraz[30]) + DateMention(call.k - 1);
  CellIndex = 3;
  PredHeaderDone = 1;
}

void WriteBaseHeader() {
  if (BaseHeaderDone != 0) return;
  SeriesRows[RowCount][1] = "3";
  CellIndex = 2;
  Cell() = (SeriesClass > 1 ? Fraz[31] : Fraz[32]) + DateMention(SeriesBaseIndex);
  CellIndex = 3;
  BaseHeaderDone = 1;
}

void SiteText() {
  const auto marked = [](int z) { return SiteMarks[z] == 1; };
  std::string& cell = Cell();
  bool any = false;
  // The four-mark pattern is tested first, since marks 1, 2, 3 and 5 would also satisfy both
  // three-mark patterns below it.
  if (marked(1) && marked(2) && marked(3) && marked(5)) {
    cell += Fraz[24];
    any = true;
  } else if (marked(1) && marked(2) && marked(5)) {
    cell += Fraz[26];
    any = true;
  } else if (marked(1) && marked(3) && marked(5)) {
    cell += Fraz[27];
    any = true;
  } else {
    for (int z = 1; z <= 7; ++z) {
      if (!marked(z)) continue;
      if (any) cell += ",";
      cell += " " + Lok[z];
      any = true;
    }
  }
  if (any) cell += Fraz[28];
}

void DynamicPhrase(int e, int mode) {
  const int c = U92.Nom92[e];
  const Usl7& p = MU7[c];
  const din_& d = mode == 1 ? Din1 : Din2;
  std::string& cell = Cell();
  // Refinements with ud8 2 go before the phrase and those with ud8 1 after it, so their space
  // stands behind or in front of them accordingly.
  for (int where : {2, 1}) {
    if (where == 1) cell += p.Text7.str();
    for (long i = 1; i <= 4; ++i) {
      const int n = p.Utoc7[i];
      if (n == 0) continue;
      const Usl8& r = MU8[n];
      if (r.ud8 != where) continue;
      for (long v = 1; v <= 2; ++v)
        if (d.V82[r.Nom8][v] > 0) cell += where == 2 ? r.Text8[v].str() + " " : " " + r.Text8[v].str();
    }
  }
  NextCell();
}

int Percentage(int s, int onset) {
  // With s 3 and onset 6 this gives 300 / 7 = 42.86, so 43; an exact half goes to the even number,
  // as 12.5 to 12. An onset of -1 would divide by zero.
  return std::min(100, static_cast<int>(plat::roundHalfEven(s * 100.0 / (onset + 1))));
}

} // namespace series

namespace {

using namespace series;

void AddLN(std::string_view s) { ConclLogger::AddLN(TAKTECG, s); }

void startCall() {
  for (long r = 1; r <= 10; ++r)
    for (long c = 1; c <= 10; ++c) SeriesRows[r][c].clear();
  RowCount = 0;
  CellIndex = 1;
  MainRow = 0;
  SeriesClass = 0;
  SiteClass = 0;
  ImprovementNoted = 0;
  BaseUnchangedNoted = 0;
  LocalisedSlotDone = 0;
  RepolSlotDone = 0;
  for (long z = 1; z <= 7; ++z) SitesReported[z] = 0;
  // -1 marks a free place, because 0 is a valid item number.
  MentionedDates[1] = -1;
  MentionedDates[2] = -1;
}

void writeRow(long r) {
  for (long c = 1; c <= 10; ++c)
    if (!SeriesRows[r][c].empty()) AddLN(SeriesRows[r][c]);
}

void output(int k) {
  AddLN("3");
  const int cito = zu.cito;
  if (PredLeadsMatch == 0 && BaseLeadsMatch == 0 && cito > SeriesClass) {
    SeriesClass = cito;
    // With MainRow 0 no row leads: the urgency has overtaken them, so the loop below writes them
    // all and none follows the recommendation.
    MainRow = 0;
    AddLN(Fraz[97]);
  } else if ((PredLeadsMatch == 0 || SeriesBaseIndex == k - 1) && Sl.V5[26] > 0 && cito > SeriesClass) {
    SeriesClass = cito;
    MainRow = 0;
    AddLN(Fraz[99]);
  }
  // The rows are already composed at this point, so a date that one of them mentions is left out
  // here.
  if (rez_pred.r_din == 0 && (BaseDynResult.r_din == 0 || PredLeadsMatch != 0))
    AddLN(Fraz[30] + DateMention(k - 1) + Fraz[17]);
  if (BaseDynResult.r_din == 0 && BaseUnchangedNoted == 0 && SeriesBaseIndex != k - 1 &&
      (rez_pred.r_din == 0 || BaseLeadsMatch != 0))
    AddLN(Fraz[32] + DateMention(SeriesBaseIndex) + Fraz[17]);
  for (long r = 1; r <= RowCount; ++r)
    if (r != MainRow) writeRow(r);
  AddLN("9");
  // An urgency above the recommendation scale is written as its top.
  if (SeriesClass > 7) SeriesClass = 7;
  static constexpr const char* codeLine[8] = {"3", "3", "3", "11", "12", "13", "14", "15"};
  AddLN(codeLine[static_cast<int>(SeriesClass)]);
  // Classes below 3 share one recommendation, so Zak_din is read at 2 to 7 only.
  if (SeriesClass < 3) SeriesClass = 2;
  if (SeriesClass == 6) ConclLogger::Add(TAKTECG, SiteClass > 5 ? Fraz[95] : Fraz[96]);
  AddLN(Zak_din[static_cast<int>(SeriesClass)]);
  if (MainRow != 0) writeRow(MainRow);
}

} // namespace

void WriteSeriesPhrases(int k, TSeriesHost& engine) {
  if (k < 1) return;
  ConclLogger::Start(TAKTECG);
  ConclLogger::Clear(TAKTECG);
  startCall();
  const Call call{k, engine};
  try {
    // The order matters when rows run out, as the later sections lose theirs, and in RaiseClass,
    // where the earlier row wins a tie.
    ElectrodeAndEntryRows(call);
    CodeSlotRows(call);
    OverloadAndDisappearanceRows(call);
  } catch (const RowsFull&) {
    // ten rows: the remaining sections are left out
  }
  output(k);
  ConclLogger::Finish(TAKTECG);
}

} // namespace q12e
