// The conclusion line of one selected conclusion code in conclusion channel
// 0: the code's phrase in bold with its refinements, the localisation in
// words, the numeric details of rhythm and conduction codes, and, for codes
// that ask for it, the explanation of the rules that made the code hold.
#pragma once
#include "engine/rules/RuleTables.h"

namespace q12e {

// Writes the current code (cursor U7).
void WriteRuleTexts();

// Writes the variant texts that hold of the current refinement (cursor U8).
void WriteRefinementTexts();

// Sets marks[l] := 1 for every lead l recorded for rule (kind, number) and
// for the rules it rests on (kinds 1, 2, 3, 5, 6; the others have no leads).
void CollectRuleLeads(plat::Arr<I16, 1, 12>& marks, int kind, long number);

} // namespace q12e
