// The conclusion-code set of a coding pass: the level Sl.W7 and the seven
// localisations Ml of every code 1..127, the states Su of its sub-conditions,
// and the ordered list CodeList of the codes that took over localisations
// from absorbed codes, with the rule that supplied each inherited site
// (ListSiteKind, ListSiteRecord). The code-set rules of the coding pass merge
// and suppress codes with the two operations here.
//
// Levels: 0 not run, 1 run but not selected, 2 questionable, 3 questionable
// with localisation, 4 selected, 5 selected with localisation. Localisation
// states: 0 none, 1 present, 2 suppressed, 3 present as questionable. Sites:
// 1 anterior, 2 inferior, 3 anteroseptal, 4 apical, 5 lateral, 6 high
// lateral, 7 posterior. A code number outside 1..127 is a range error.
#pragma once

namespace q12e {

// Code a is absorbed into code b: b takes a's level (level 0: the higher of
// the two; else the given level, also when that lowers b) and a's present
// sites that b lacks, with the sub-conditions that supplied them, and a gets
// level 1. Once 30 codes are listed only the levels change.
void ImplyCode(int a, int b, int level);

// The present sites of b that a also has become suppressed; b keeping no
// present site gets level 1; b's list entry loses the sources of the sites
// it no longer has.
void ExcludeCode(int a, int b);

} // namespace q12e
