/*
 * Writes the conclusion line of one code into channel ONEECG, starting from the record under
 * cursor U7. WriteRuleTexts fixes the order: dash, prefixes, refinements before the phrase,
 * phrase, site, refinements after it, numbers, and last the rules behind the code. Site and
 * explanation both draw on eachSourceLeads, which hands over one lead set per rule that made the
 * code hold. CollectRuleLeads fills such a set by descending through formulas and counting rules.
 * It moves the shared cursors U1 to U6 on the way, so code that reads a cursor after a nested call
 * needs it restored first.
 */
#include "engine/rules/PhraseWriter.h"

#include <initializer_list>
#include <string>

#include "core/ConclLogger.h"
#include "engine/rules/RulePrinters.h"
#include "engine/state/SeriesState.h"

namespace q12e {

namespace {

void Add(std::string_view s) { ConclLogger::Add(ONEECG, s); }
void AddLN(std::string_view s) { ConclLogger::AddLN(ONEECG, s); }
std::string fixed(double x, int width, int decimals) { return ConclLogger::FloatToStrW(x, width, decimals); }

bool inSet(int c, std::initializer_list<int> set) {
  for (int x : set)
    if (x == c) return true;
  return false;
}

using LeadMarks = plat::Arr<I16, 1, 12>;

// Returns the 1-based place of the code in CodeList, or 0 when it is not listed. The inherited
// sub-conditions are stored by this place, not by the code itself.
int listPosition(int code) {
  for (int p = 1; p <= CodeListLen; ++p)
    if (CodeList[p] == code) return p;
  return 0;
}

void markLeads(LeadMarks& marks, const plat::Arr<plat::U8, 1, 3>& leads) {
  for (long k = 1; k <= 3; ++k) {
    // Unused slots and lead 0 (the whole record) fall outside 1 to 12 and leave no mark.
    const int lead = leads[k];
    if (lead >= 1 && lead <= 12) marks[lead] = 1;
  }
}

// Follows reference (kind, number) of a formula or counting rule.
void followReference(LeadMarks& marks, int kind, long number, int position, int record, bool formula) {
  // A reference to a record that was not loaded becomes a message line in the conclusion, and the
  // walk goes on with the next reference.
  if (number < 1 || number > LoadedRecords(kind)) {
    AddLN(std::string(Peh_slov[46]) + std::to_string(kind) + "." + std::to_string(number));
    return;
  }
  // Bounds the recursion, so formulas that refer to each other in a circle end with a message
  // instead of exhausting the stack.
  if (FormulaDepth > MaxFormulaDepth) {
    AddLN(NestingTooDeep);
    return;
  }
  // The nested call moves U5 or U6, while the loop in CollectRuleLeads that called this still
  // reads its slots through that cursor. The record number is therefore pushed before the descent,
  // and the cursor is set back from it afterwards. Each push needs its pop.
  PushFormula(position, record);
  CollectRuleLeads(marks, kind, number);
  int p = 0, r = 0;
  PopFormula(p, r);
  if (formula) U5 = &FormulaRecord(r);
  else U6 = &CountingRecord(r);
}

// The leads of the code's sub-conditions that hold and of the
// sub-conditions it inherited: the sub-conditions in turn, each as a lead
// set, handed to `use`.
template <class Use>
void eachSourceLeads(int c, Use use) {
  // The code's own sub-conditions come first, the inherited ones after them. The order matters to
  // writeExplanation, where an earlier rule can suppress a later one.
  const Usl7& r = MU7[c];
  for (long i = 1; i <= 8; ++i) {
    if (Su[c][i] == 0 || r.Tabl7[i] < 1) continue;
    LeadMarks own;
    own.fill(0);
    CollectRuleLeads(own, r.Tabl7[i], r.Uss7[i]);
    use(own, static_cast<int>(r.Tabl7[i]), static_cast<long>(r.Uss7[i]));
  }
  const int p = listPosition(c);
  if (p == 0) return;
  for (long k = 1; k <= 7; ++k) {
    const int kind = ListSiteKind[p][k];
    if (kind < 1) continue;
    const long number = ListSiteRecord[p][k];
    LeadMarks own;
    own.fill(0);
    CollectRuleLeads(own, kind, number);
    use(own, kind, number);
  }
}

// The localisation of code c in words, then " обл. ".
void writeSites(int c) {
  auto& ml = Ml[c];
  // A site counts as present with mark 1 or 3, but only mark 1 lets it be named singly in the list
  // further down.
  auto present = [&](int k) { return ml[k] == 1 || ml[k] == 3; };
  auto allPresent = [&](std::initializer_list<int> ks) {
    for (int k : ks)
      if (!present(k)) return false;
    return true;
  };
  auto noneOf = [&](std::initializer_list<int> ks) {
    for (int k : ks)
      if (present(k)) return false;
    return true;
  };
  bool written = false;
  if (allPresent({2, 4}) && noneOf({1, 3, 5, 6})) {
    Add(" " + Lok[4]);  // the site word follows the phrase after a blank, as every other site word
    written = true;
  } else if (allPresent({5, 6}) && noneOf({1, 2, 3, 4})) {
    Add(" " + Lok[6]);
    written = true;
  } else if (present(1)) {
    // Site 1 together with at least two of sites 3, 4 and 5 marked exactly 1 gets one common word.
    // With ml[3] and ml[4] at 1, exact is 2 and 1 + 2 reaches 3.
    int exact = 0;
    for (int k : {3, 4, 5}) exact += ml[k] == 1 ? 1 : 0;
    if (allPresent({2, 3, 5})) {
      Add(Obr_slov[4]);
      written = true;
    } else if (allPresent({2, 5}) && !present(3)) {
      Add(Obr_slov[6]);
      written = true;
    } else if (1 + exact >= 3) {
      Add(Obr_slov[7]);
      written = true;
    } else {
      // The site marks did not settle it, so the leads themselves are counted: I, aVL and V1 to
      // V6, of which four are enough. Leads I, aVL, V5 and V6 give Obr_slov[5], because V2 and V3
      // are unmarked and V5 is marked; adding V2 gives Obr_slov[7].
      LeadMarks marks;
      marks.fill(0);
      eachSourceLeads(c, [&](const LeadMarks& own, int, long) {
        for (long l = 1; l <= 12; ++l)
          if (own[l] != 0) marks[l] = 1;
      });
      int anterior = 0;
      for (int l : {1, 5, 7, 8, 9, 10, 11, 12}) anterior += marks[l] != 0 ? 1 : 0;
      if (anterior >= 4) {
        Add(marks[8] != 0 || marks[9] != 0 || marks[11] == 0 ? Obr_slov[7] : Obr_slov[5]);
        written = true;
      } else if (ml[3] == 1 && marks[7] == 0) {
        // The reference writes through to Ml[c], so later readers see the change too. It also lets
        // the list below name site 1, which is left out while ml[3] is 1.
        ml[3] = 0;  // an anteroseptal site without V1 is not named
      }
    }
  }
  if (!written) {
    for (int k = 1; k <= 7; ++k) {
      if (ml[k] != 1 || (k == 1 && ml[3] == 1)) continue;
      if (written) Add(",");
      written = true;
      Add(" " + Lok[k]);
    }
  }
  if (written) Add(Obr_slov[8]);
}

// Moves cursor U8 to each refinement of the code and writes those meant for this position: 2
// stands before the phrase, 1 after it.
void writeRefinements(const Usl7& r, int position) {
  for (long i = 1; i <= 4; ++i) {
    const int n = r.Utoc7[i];
    if (n == 0) continue;
    U8 = &MU8[n];
    if (U8->ud8 == position) WriteRefinementTexts();
  }
}

// Each number is written only when its measurement is above 0, so a value that was not measured
// adds no text.
void writeDetails(int c) {
  const auto& tc = tpr.Tc;
  const std::string perMinute = Obr_slov[9];
  if (inSet(c, {48, 49, 54, 55}) && tc[0][TcChPS] > 0) Add(Obr_slov[10] + fixed(tc[0][TcChPS], 3, 0) + perMinute + ")");
  if (inSet(c, {35, 37, 39, 40, 41, 45, 46, 48, 55, 107}) && tc[1][TcChSS] > 0) {
    if (tc[1][TcMiChSS] > 0 && tc[1][TcMiChSS] < tc[1][TcChSS] && tc[1][TcMaChSS] > tc[0][TcChSS])
      Add(Obr_slov[11] + fixed(tc[1][TcMiChSS], 3, 0) + " - " + fixed(tc[1][TcChSS], 3, 0) + " - " +
          fixed(tc[1][TcMaChSS], 3, 0) + perMinute);
    else Add(Obr_slov[11] + fixed(tc[1][TcChSS], 3, 0) + perMinute);
  }
  // Turns a rate per minute into seconds: 24 gives 60 / 24 = 2.5.
  if (c == 120 && tc[0][TcMiChSS] > 0) Add(Obr_slov[13] + fixed(60.0 / tc[0][TcMiChSS], 4, 1) + " с ");
  if (inSet(c, {62, 86, 87, 109, 110}) && tc[0][TcEpChSS] > 0) {
    // The range is written only when row 0 lies strictly between rows 1 and 2; otherwise the
    // single value of row 0 stands alone.
    if (tc[1][TcEpChSS] > 0 && tc[0][TcEpChSS] > tc[1][TcEpChSS] && tc[0][TcEpChSS] < tc[2][TcEpChSS])
      Add(" (" + fixed(tc[1][TcEpChSS], 3, 0) + " - " + fixed(tc[0][TcEpChSS], 3, 0) + " - " +
          fixed(tc[2][TcEpChSS], 3, 0) + perMinute + ")");
    else Add(" (" + fixed(tc[0][TcEpChSS], 3, 0) + perMinute + ")");
  }
  if (inSet(c, {48, 49}) && (tpr.Tp0[Tp0N_1] == 2 || tpr.Tp0[Tp0N_1] == 3))
    Add(" " + std::to_string(tpr.Tp0[Tp0N_1]) + ":1");
  // A rate below 30 per minute means an interval longer than 2 seconds; 20 is written as 3.0.
  if (inSet(c, {49, 50, 51, 54, 96}) && tc[0][TcMiChSS] > 0 && tc[0][TcMiChSS] < 30)
    Add(Obr_slov[14] + fixed(60.0 / tc[0][TcMiChSS], 4, 1) + " с ");
}

// The rules behind the code, each printed unless all its leads were named
// by a rule printed before.
void writeExplanation(int c) {
  LeadMarks marks;
  marks.fill(0);
  eachSourceLeads(c, [&](const LeadMarks& own, int kind, long number) {
    bool named = false, any = false;
    for (long l = 1; l <= 12; ++l) {
      if (own[l] == 0) continue;
      any = true;
      named = named || marks[l] != 0;
    }
    // One lead already marked is enough to skip a rule, while a rule without leads is printed
    // regardless. After a rule with V1 and V2, one with V2 and V3 is skipped and leaves V3
    // unmarked, so a later rule with V3 alone is still printed.
    if (any && named) return;
    PrintRule(kind, number);
    for (long l = 1; l <= 12; ++l)
      if (own[l] != 0) marks[l] = 1;
  });
}

} // namespace

void WriteRefinementTexts() {
  const Usl8& r = *U8;
  for (long v = 1; v <= 2; ++v) {
    if (Sl.V8[r.Nom8][v] == 0) continue;
    // Text after the phrase brings its own leading blank, except for refinements 19 and 26; text
    // before the phrase ends with a blank instead.
    if (r.ud8 == 1 && r.Nom8 != 19 && r.Nom8 != 26) Add(" ");
    Add(r.Text8[v].str());
    if (r.ud8 == 2) Add(" ");
  }
}

// Only adds marks, so the caller clears the set first. The lists Y1, Y2 and Y3 must already be
// filled by the evaluation of the conditions.
void CollectRuleLeads(LeadMarks& marks, int kind, long number) {
  switch (kind) {
    case 1:
      U1 = &MU1[number];
      markLeads(marks, Y1[U1->Nom1]);
      break;
    case 2:
      U2 = &MU2[number];
      markLeads(marks, Y2[U2->Nom2]);
      break;
    case 3:
      U3 = &MU3[number];
      markLeads(marks, Y3[U3->Nom3]);
      break;
    case 5: {
      U5 = &FormulaRecord(number);
      markLeads(marks, Y5[U5->Nom5]);
      for (long j = 1; j <= 5; ++j) {
        const int refKind = U5->Tabl5[j];
        if (refKind == 0) continue;
        // With Logf5 equal to 1 only the first slot is followed; the leads of the later references
        // are not collected.
        if (U5->Logf5 == 1 && j > 1) break;
        if (U5->Ne5[j] == 1) continue;
        followReference(marks, refKind, U5->Uss5[j], static_cast<int>(j), U5->Nom5, true);
      }
      break;
    }
    case 6: {
      U6 = &CountingRecord(number);
      for (long j = 1; j <= 16; ++j) {
        const int refKind = U6->Tabl6[j];
        if (refKind == 0) continue;
        followReference(marks, refKind, U6->Uss6[j], static_cast<int>(j), U6->Nom6, false);
      }
      break;
    }
    default: break;
  }
}

void WriteRuleTexts() {
  const Usl7& r = *U7;
  const int c = r.Nom7;
  ConclLogger::Bold(ONEECG);
  if (PhraseNoDash == 0) Add("-");
  if (PrevState == 2 && r.iskl7 == 2 && Sl.W7[c] < 4) Add(Obr_slov[1]);
  if (c == 53 && Sl.W7[53] < 4 && Sl.V1[40] != 0) Add(Obr_slov[12]);
  writeRefinements(r, 2);
  if (c == 7 && Sl.V2[15] != 0) {
    AddLN("");  // a wide QRS: the conduction code stands without its phrase
  } else {
    if (c == 98 && FocalChangesMode == 2) {
      Add(Obr_slov[2]);
    } else {
      Add(r.Text7.str());
      if (inSet(c, {14, 98, 11, 100}) && TWaveSuffixFlag != 0) {
        // The flag is used up by the first phrase that takes the suffix, so later codes of the
        // group are written without it.
        TWaveSuffixFlag = 0;
        Add(Obr_slov[15]);
      }
    }
    if (c == 103 && PreinfarctZoneFlag != 0) {
      AddLN(Obr_slov[3]);
      return;
    }
    if (inSet(c, {11, 13, 14, 19, 27, 52, 53, 57, 67, 98, 100, 118, 121, 122})) writeSites(c);
    writeRefinements(r, 1);
    writeDetails(c);
    AddLN("");
  }
  ConclLogger::Unbold(ONEECG);
  // Comes after the bold text is closed, so the explanation appears in normal type below the line.
  if (r.Obasn7 == 1) writeExplanation(c);
}

} // namespace q12e
