// Analysis state, group "rules": the coding pass. The rule interpreter's
// cells, the conclusion-code list with its localisations, the urgency and
// the code-set rule flags.
#pragma once

#include "engine/state/StateBase.h"

namespace q12e {

// Kind selected by the last negative rule-list entry (5 at the start).
extern I16 CurrentKind;

// Leads in which the condition just evaluated held, and their number.
extern plat::Arr<plat::U8, 1, 3> RuleLeads;
extern plat::U8 RuleLeadCount;

// Nesting of formula evaluation and printing; saved levels.
struct TFormulaStack {
  plat::Arr<I16, 1, 16> Position;  // resume position of each level
  plat::Arr<I16, 1, 16> Formula;   // formula number of each level
};
extern plat::U8 FormulaDepth;
extern TFormulaStack FormulaStack;

// Lead list of the formula being printed.
extern plat::Arr<plat::U8, 1, 3> ParentLeads;

// Always 1: the printers run in explanation mode.
extern plat::U8 ExplainMode;

// Leads named in each code's explanation: [1] for the previous ECG of the
// pair (PrevState 1), [2] for the current ECG. Kept for the pair.
extern plat::Arr<plat::Arr2<plat::U8, 1, 127, 0, MaxLeads>, 1, 2> CodeLeads;

// Codes that took over localisations, in order of entry, and their count;
// per entry and site the kind and record of the rule that supplied it.
extern plat::Arr<plat::U8, 1, 30> CodeList;
extern plat::U8 CodeListLen;
extern plat::Arr2<I16, 1, 30, 1, 7> ListSiteKind;
extern plat::Arr2<I16, 1, 30, 1, 7> ListSiteRecord;

// Overall urgency (1 at the start, raised by printed codes; -> zu.cito).
extern plat::U8 Urgency;

// Highest urgency (below 8) of a dynamic-kind code; 7 after a paced rate
// change.
extern plat::U8 CitoLevel;

// A selected code with urgency above 1, respectively equal to 8.
extern plat::U8 UrgentFound;
extern plat::U8 RerecordAdvised;

// 0 = the phrase line starts with "-".
extern plat::U8 PhraseNoDash;

// Code-set rule flags.
extern plat::U8 FocalChangesMode;
extern plat::U8 PreinfarctZoneFlag;
extern plat::U8 TWaveSuffixFlag;
extern plat::U8 ReciprocalFlag;
extern plat::U8 FewSitesFlag;

// Work cells of the coding pass and its code-set rules.
extern plat::U8 ZakluCount;
extern plat::U8 QuestionableFound;
extern plat::U8 MajorFinding;
extern plat::U8 AnteriorMark;
extern plat::U8 InferiorMark;
extern plat::U8 AnteriorPair;
extern plat::U8 InferiorPair;
extern plat::Arr<plat::U8, 1, 7> NeighbourSites;

// The rule state of the reference-table loader (Sl, Ml, Su, Y1, Y2, Y3, Y5,
// Y9, Nomm5, din) is dumped with this group; the loader's Clearus and
// Cleardin clear it.

} // namespace q12e
