// The rule tables as the rule interpreter reads them: records addressed by
// table kind and number, the tables that the mode byte `din` selects, the
// flag of a reference, and the nesting stack of formula evaluation and
// printing.
//
// Table kinds: 1 feature condition (us1), 2 parameter condition (us2), 3
// two-parameter condition (us3), 4 lead-pair condition (us4), 5 formula
// (us5, or ud5 in the dynamic pass), 6 counting rule (us6 / ud6), 7
// conclusion code (us7), 8 refinement (us8), 9 dynamic condition (ud9), 10
// dynamic rule (ud10). Record n of a table is element n of its array; a
// number outside the array is a range error (plat::RangeError) that fails the
// analysis of the ECG.
#pragma once
#include <string>

#include "engine/state/RulesState.h"

namespace q12e {

// Lead forms of a condition (F1, F2, F3, F5, F9).
inline constexpr int FormRow = 0;        // row 0 of Tc (the whole record)
inline constexpr int FormThisLead = 1;   // only inside a formula, in the formula's lead
inline constexpr int FormSingle = 2;     // the first listed lead
inline constexpr int FormTwoOf = 9;      // first reference in one lead, second in another
inline constexpr int FormOpposite = 10;  // at least R of the leads opposite the formula's lead

// Formula and counting-rule records of the pass in hand: us5 / us6 in the
// coding pass (din 0), ud5 / ud6 in the dynamic pass (din 1).
Usl5& FormulaRecord(long n);
Usl6& CountingRecord(long n);
// Number of loaded records of a kind for the printers' number check: ku, and
// kud for kinds 5 and 6 in the dynamic pass.
int LoadedRecords(int kind);

// Stored result of a record of kinds 1 to 6, 9 and 10 (0 = does not hold; a
// lead count for the lead forms 6 to 10); 0 for any other kind.
int StoredResult(int kind, long number);
// The flag of a reference (formulas, counting rules, refinements): kinds 1 to
// 6, 9 and 10 their stored result is non-zero, kind 7 the code's level is at
// least 2; any other kind is not set.
bool ReferenceFlag(int kind, long number);

// Lead list of a record of kinds 1, 2, 3, 5 and 9 (Y1, Y2, Y3, Y5, Y9).
plat::Arr<plat::U8, 1, 3>& RecordLeads(int kind, long number);

// Nesting of formula evaluation and printing: at most 16 levels; Push saves
// a position and the number of the enclosing record, Pop returns them.
inline constexpr int MaxFormulaDepth = 15;  // a nested record is entered only below this depth
void PushFormula(int position, int record);
void PopFormula(int& position, int& record);
// The line written into conclusion channel 0 when the nesting is too deep.
inline constexpr const char* NestingTooDeep = "     ***** зацикливание STEKa ";

// A length-prefixed text compares greater than a single blank (byte order):
// neither empty nor a lone blank.
template <class Text>
bool TextAboveBlank(const Text& s) {
  return s.str() > std::string(" ");
}

// The lead's leads opposite it (lead form 10); lead 0 and the leads II, aVR,
// V4 to V6 have none. Writes up to four leads and returns their number.
int OppositeLeads(int lead, int (&out)[4]);

} // namespace q12e
