// Analysis state, group "series": the compared ECG of a pair, the dynamic
// conclusion and the series conclusion over the items of a list request.
// The compared ECG's values (PrevState, tpr2, PrevLeadTotal, PrevEcgType,
// PrevLeadPresent, PrevEcgNumber, PrevEcgDate) live for one pair
// (ClearPairState at its start); the rest is kept for the whole request
// (ClearRequestState clears it at its start); the record of the results kept per request item is
// TDinamicParams.
#pragma once
#include <string>
#include <vector>

#include "engine/state/StateBase.h"

namespace q12e {

// 0 no previous ECG (or its analysis or coding failed); 1 the previous ECG is
// being analysed; 2 it was analysed and coded.
extern I16 PrevState;

// Comparison classes from the previous ECG's diagnosis codes.
extern I16 DynClass1;
extern I16 DynClass2;

// Lead total and legacy ECG type of the compared ECG; its lead set (lead 6 of
// ecg_type 6 is entered as 13).
extern plat::U8 PrevLeadTotal;
extern plat::U8 PrevEcgType;
extern plat::Arr<plat::U8, 1, 13> PrevLeadPresent;

// The current ECG's lead set, and 1 when both sets are the same.
extern plat::Arr<plat::U8, 1, 13> CurrentLeads;
extern plat::U8 AllLeadsSame;

// Number and recording date of the compared ECG of this pair (0 while it
// has none); recording date of the current ECG loaded last.
extern std::int32_t PrevEcgNumber;
extern TDateTime PrevEcgDate;
extern TDateTime CurEcgDate;

// Record number of the ECG being analysed.
extern std::int32_t EcgNumber;

// The comparisons of the dynamic conclusion (din_rez records): the one of
// the pass in hand is the loader's `rez_din`; the item's comparison with the
// item before it is `rez_pred`, kept across the items of a series; with its
// base item when that is not the item before (all zero otherwise):
extern din_rez BaseDynResult;

// The code states Din1 (the ECG just coded) and Din2 (the compared ECG) are
// the loader's `Din1`, `Din2`.

// 1 once the dynamic conclusion compared this pair's current ECG with the
// compared ECG (0 when the previous or the current ECG was refused, or no
// previous ECG was given). Lives for one pair.
extern plat::U8 ComparisonMade;

// Highest cause level of the entry comparisons; minor-change flag.
extern plat::U8 DynamicLevel;
extern plat::U8 DynamicMinor;

// Sites comparable in both ECGs; comparable sites of current wall findings.
extern plat::Arr<plat::U8, 1, 7> SiteComparable;
extern plat::Arr<plat::U8, 1, 7> CurrentSiteFindings;

// Conclusion code behind each slot of a comparison's kod_za (0 = none).
inline constexpr plat::Arr<std::int16_t, 1, 32> DynCodeTable{{69, 106, 112, 113, 70, 108, 101, 77, 119, 20, 72,
                                                              66, 79,  80,  0,   84, 74,  68,  85, 75,  0,  76,
                                                              81, 0,   0,   0,   71, 82,  83,  89, 0,   114}};

// Lead codes per localisation site (0 = none).
inline constexpr plat::Arr2<std::int16_t, 1, 7, 1, 3> SiteLeads{
    {{{9, 1, 0}}, {{2, 3, 6}}, {{7, 8, 0}}, {{10, 0, 0}}, {{11, 12, 0}}, {{5, 0, 0}}, {{7, 8, 0}}}};

// Wall codes of the dynamic conclusion.
inline constexpr plat::Arr<std::int16_t, 1, 15> WallCodes{{14, 98, 11, 100, 57, 19, 27, 13, 53, 67, 65, 3, 1, 18, 103}};

// Items of the series pass and the index of the item whose series conclusion
// is being built.
extern I16 SeriesCount;
extern I16 SeriesIndex;

// CodeCount[35] + [55] of the series counters for the stages (0 without a
// series item or in calibration mode).
extern plat::U8 SeriesCodeCount;

// Running counts over the earlier items of the series, in the record of the
// kept statistics (the series record's field Counters): stat_zakl [code
// 1..127], stat_lok [statistics group 1..30][site 1..7], stat_T_91 [1..4],
// stat_T_92 [1..52], stat_r_din [series class 0..7], stat_pr [1..4],
// stat_pr2 [row 1..4][lead 1..12].
extern stat_rez SeriesCounters;

// Recording date of each request item (index = item index).
extern std::vector<TDateTime> SeriesDates;

// Base item chosen for the current item (-1 = none); whether the lead set
// of the item before, respectively of the base, covers the current one.
extern I16 SeriesBaseIndex;
extern plat::U8 PredLeadsMatch;
extern plat::U8 BaseLeadsMatch;

// Series change class (0..7), largest class of the code-slot rows, the row
// that raised SeriesClass last.
extern I16 SeriesClass;
extern I16 SiteClass;
extern I16 MainRow;

// Sites to name in the next site text; 2 = already reported.
extern plat::Arr<I16, 1, 7> SiteMarks;
extern plat::Arr<I16, 1, 7> SitesReported;

// Headers and notes of the series phrase writer already written.
extern plat::U8 PredHeaderDone;
extern plat::U8 BaseHeaderDone;
extern plat::U8 ImprovementNoted;
extern plat::U8 BaseUnchangedNoted;

// Rows of the series conclusion (10 x 10 cells of text), rows used, cell
// in hand. RowCount here counts these rows, not lead groups.
extern plat::Arr2<std::string, 1, 10, 1, 10> SeriesRows;
extern I16 RowCount;
extern I16 CellIndex;

// Items whose date was already written (-1 = empty).
extern plat::Arr<I16, 1, 2> MentionedDates;

// A slot of 10..15 / 16..21 has been taken.
extern plat::U8 LocalisedSlotDone;
extern plat::U8 RepolSlotDone;

// Per-lead ST/T history of a repolarisation row, kept across the items of
// one series.
extern PerLead<float> LeadElev;
extern PerLead<float> LeadDepr;
extern PerLead<float> LeadTneg;
extern PerLead<I16> ElevCount;
extern PerLead<I16> DeprCount;
extern PerLead<I16> TnegCount;
extern I16 StLeads;
extern I16 TLeads;
extern I16 MinLeadCount;

// The results kept for each ECG of a list request, for the series
// conclusion; the engine object holds one per request item. Fields in this
// order; the series conclusion owns Counters, PredResult, BaseNumber,
// BaseResult and the series phrase fields.
struct TDinamicParams {
  din_ Din;            // code state of the ECG after coding (copy of Din1)
  ShortStr<100> Q;     // conclusion text of ish (length byte + 100 characters)
  Zaklu zu;            // urgency and conclusion codes
  Tpar tpr;            // measurement record
  GroupCycleTable<std::int32_t> X6;  // cycle positions per group (rows 1, 2 feed the RR texts)
  GroupCycleSlots<I16> RR;           // RR intervals as QRS detection left them
  PerGroup<I16> Cikl;                // cycles per group
  stat_rez Counters;                 // the series counters after this item (SeriesCounters)
  din_rez PredResult;                // comparison with the item just before
  Otved oo;                          // lead layout of the ECG
  std::int32_t BaseMark;             // always 0
  std::int32_t BaseNumber;           // index of the base item + 1, 0 = none
  din_rez BaseResult;                // comparison with the base item (when not the item before)
  // Written by the series phrase writer at the end of each item; nothing
  // reads them back.
  std::int32_t PhraseNumber;
  ShortStr<100> PhraseText;
  Zaklu PhraseCodes;
};

} // namespace q12e
