// The series phrase writer: the rows of the series conclusion (change
// phrases with the date of the comparison ECG and the history of the change
// in the series) and the closing recommendation, in conclusion channel 2.
#pragma once
#include <string>

#include "engine/rules/EcgSeries.h"

namespace q12e {

// Composes the series conclusion of item k (at least 1) from the
// comparisons with the item before (rez_pred) and with the base item
// (BaseDynResult), the series counters and the kept results of items
// 0..k of `engine`. Sets SeriesClass; item 0 gets nothing.
void WriteSeriesPhrases(int k, TSeriesHost& engine);

// The frame shared by the sections of the writer.
namespace series {

// The writer's call: the item and the kept results.
struct Call {
  int k;
  TSeriesHost& engine;
  TDinamicParams& kept(int item) const { return engine.DinamicParams.at(static_cast<std::size_t>(item)); }
};

// Raised when a section needs an eleventh row: the composition stops and
// the output follows with the ten rows.
struct RowsFull {};

// A new current row: a change row gets the style cell "1" and goes on at
// cell 2, a row of a disappearance list goes on at cell 1.
void AddRow(bool changeRow);
// The row's class C raises SeriesClass (and makes the row MainRow).
void RaiseClass(int c);
// The current cell (a text past cell 10 goes to a cell that is dropped), and
// the move to the next one.
std::string& Cell();
void NextCell();

// " от " + the date of item i the first time the call mentions it.
std::string DateMention(int i);
void WritePredHeader(const Call& call);
void WriteBaseHeader();
// The localisation names of SiteMarks appended to the current cell.
void SiteText();
// The phrase of ud92 entry e with its refinements (mode 1 of Din1, 2 of
// Din2) appended to the current cell; moves to the next cell.
void DynamicPhrase(int e, int mode);
// round(s x 100 / (onset + 1)), at most 100.
int Percentage(int s, int onset);

// The sections.
void ElectrodeAndEntryRows(const Call& call);
void CodeSlotRows(const Call& call);
void OverloadAndDisappearanceRows(const Call& call);

} // namespace series

} // namespace q12e
