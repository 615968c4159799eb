// The structural check of a set of reference tables: what the rule
// interpreter relies on and a table set must therefore hold. Every index
// within its table (kinds, record numbers, features and their values,
// parameters, comparisons, leads, sites, refinements, replacement texts),
// record numbers equal to positions, urgencies on the scale, the advice and
// the dynamic-kind codes, the print order (every code in it has a phrase and
// an abbreviation), and a rule list that runs every result before the
// records that read it. Header-only, for both builds.
#pragma once
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tools/reftables/RuleTableFiles.h"

namespace Q12_NS::reftables {

namespace check_detail {

// Turns the zero-based vector index into the record number that the source and the references use:
// at("us1", 4) gives "us1 5: ".
inline std::string at(const char* table, std::size_t i) {
  return std::string(table) + " " + std::to_string(i + 1) + ": ";
}

// Blank means the empty text or the single space that a code without a record is given. The test
// is a string comparison with " ", so a text of two spaces is greater and does not count as blank.
template <class Text>
bool blank(const Text& s) {
  return !(s.str() > std::string(" "));
}

// The value range of each feature's value table (low, high), 1..49.
inline bool featureValueInRange(int feature, int v) {
  struct Range {
    int lo, hi;
  };
  // Indexed directly by feature number; row 0 is a filler that keeps the numbering from 1. Feature
  // 9 has {1, 5}, so 5 passes and 6 fails; feature 17 has {0, 8}, so 0 passes too. A new feature
  // needs its row here as well as the bound 49 raised in the return below.
  static const Range ranges[50] = {
      {0, 0}, {1, 11}, {1, 3}, {1, 11}, {1, 11}, {1, 11}, {1, 11}, {1, 11}, {1, 11}, {1, 5}, {1, 2}, {1, 2}, {1, 5},
      {1, 3}, {1, 6},  {1, 2}, {1, 2},  {0, 8},  {0, 2},  {1, 22}, {1, 22}, {0, 15}, {1, 3}, {0, 6}, {1, 3}, {0, 6},
      {1, 3}, {1, 3},  {1, 9}, {1, 3},  {1, 6},  {0, 2},  {1, 6},  {1, 3},  {1, 4},  {1, 4}, {1, 6}, {1, 4}, {1, 3},
      {1, 4}, {1, 4},  {1, 6}, {1, 3},  {1, 3},  {1, 4},  {1, 4},  {1, 4},  {1, 3},  {1, 3}, {1, 4}};
  return feature >= 1 && feature <= 49 && v >= ranges[feature].lo && v <= ranges[feature].hi;
}

// These codes and urgency 8 go together in both directions: codes() reports an advice code with
// another urgency and any other code with a phrase that has urgency 8.
inline constexpr int AdviceCodes[] = {56, 59, 60, 61, 64};
// The codes that must carry flag iskl7 == 2. That flag also decides which tables their
// sub-conditions are looked up in: ud5 and ud6 in place of us5 and us6.
inline constexpr int DynamicCodes[] = {69, 106, 112, 113, 70, 108, 101, 77, 119, 20, 72, 66, 79,
                                       80, 84,  74,  68,  85, 75,  76,  81, 71,  82, 83, 89, 114};
template <std::size_t N>
bool among(const int (&set)[N], int c) {
  return std::find(std::begin(set), std::end(set), c) != std::end(set);
}

// Walks one table set and collects every problem as text instead of stopping at the first, so one
// run shows all the mistakes. The tables are held as zero-based vectors while records refer to
// each other from 1, hence the many "- 1" steps; each such index must be range-checked first. An
// object is meant for one run, since problems_ and printed_ are not cleared.
class Checker {
public:
  // Only a reference is kept, so the table set must outlive the checker.
  explicit Checker(const TableSet& t) : t_(t) {}

  // The order matters in one place: printOrder() fills printed_, which ruleList() consults for the
  // us0 list. Run the other way round, the codes of that list that need a place in the print order
  // would be reported as lacking one.
  std::vector<std::string> run() {
    numbering();
    conditions();
    formulas(t_.us5, "us5", false);
    formulas(t_.ud5, "ud5", true);
    counting(t_.us6, "us6", false);
    counting(t_.ud6, "ud6", true);
    codes();
    refinements();
    printOrder();
    ruleList(t_.us0, "us0", false);
    ruleList(t_.ud0, "ud0", true);
    if (t_.ust.size() > static_cast<std::size_t>(rut)) bad("ust: more than 15 lines");
    if (t_.ud91.size() > static_cast<std::size_t>(ru91)) bad("ud91: more than 4 records");
    comparisonEntries();
    return problems_;
  }

private:
  void bad(const std::string& s) { problems_.push_back(s); }

  // Number of records a reference of this kind may address. Only kinds 5 and 6 exist twice, so
  // only they depend on the dynamic flag; the other kinds have one table for both passes. An
  // unknown kind counts 0 records, which makes any number for it out of range.
  int count(int kind, bool dynamic) const {
    switch (kind) {
      case 1: return static_cast<int>(t_.us1.size());
      case 2: return static_cast<int>(t_.us2.size());
      case 3: return static_cast<int>(t_.us3.size());
      case 4: return static_cast<int>(t_.us4.size());
      case 5: return static_cast<int>(dynamic ? t_.ud5.size() : t_.us5.size());
      case 6: return static_cast<int>(dynamic ? t_.ud6.size() : t_.us6.size());
      case 7: return static_cast<int>(t_.us7.size());
      case 8: return static_cast<int>(t_.us8.size());
      case 9: return static_cast<int>(t_.ud9.size());
      case 10: return static_cast<int>(t_.ud10.size());
      default: return 0;
    }
  }

  // A reference of a record: its kind allowed and its number in the table.
  // Outside a formula a condition of lead form 1 has no stored result.
  void reference(const std::string& where, int kind, int number, std::initializer_list<int> kinds, bool dynamic,
                 bool inFormula = false) {
    // The allowed kinds differ by caller: counting rules may not refer to kinds 9 and 10, and the
    // main sub-conditions of a code may not refer to another code (kind 7).
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) {
      bad(where + "reference of kind " + std::to_string(kind));
      return;
    }
    // Must come before thisLeadOnly(), which indexes the table with number - 1 unchecked. The
    // early return also keeps one bad reference from giving two messages.
    if (number < 1 || number > count(kind, dynamic)) {
      bad(where + "no record " + std::to_string(kind) + "." + std::to_string(number));
      return;
    }
    if (!inFormula && thisLeadOnly(kind, number, dynamic))
      bad(where + std::to_string(kind) + "." + std::to_string(number) + " is evaluated only inside a formula");
  }
  // True when the record has lead form 1 in its own table. Kinds without such a form, among them
  // 4, 6 and 7, give false. The number must already be known to exist.
  bool thisLeadOnly(int kind, int number, bool dynamic) const {
    const std::size_t i = static_cast<std::size_t>(number) - 1;
    switch (kind) {
      case 1: return t_.us1[i].F1 == 1;
      case 2: return t_.us2[i].F2 == 1;
      case 3: return t_.us3[i].F3 == 1;
      case 5: return (dynamic ? t_.ud5 : t_.us5)[i].F5 == 1;
      case 9: return t_.ud9[i].F9 == 1;
      default: return false;
    }
  }

  // The member pointer lets one routine serve every record type, whose number fields have
  // different names. Position i must hold i + 1: if the third record of us2 holds 4, the message
  // is "us2 3: its number field holds 4". The capacity is that of the loader's table, which the
  // vector itself does not limit.
  template <class Rec, class Number>
  void numbered(const std::vector<Rec>& table, Number Rec::*nom, const char* name, std::size_t capacity) {
    if (table.size() > capacity) bad(std::string(name) + ": more records than the table holds");
    for (std::size_t i = 0; i < table.size(); ++i)
      if ((table[i].*nom).get() != static_cast<int>(i) + 1)
        bad(at(name, i) + "its number field holds " + std::to_string((table[i].*nom).get()));
  }

  void numbering() {
    numbered(t_.us1, &Usl1::Nom1, "us1", ru1);
    numbered(t_.us2, &Usl2::Nom2, "us2", ru2);
    numbered(t_.us3, &Usl3::Nom3, "us3", ru3);
    numbered(t_.us4, &Usl4::Nom4, "us4", ru4);
    numbered(t_.us5, &Usl5::Nom5, "us5", ru5);
    numbered(t_.us6, &Usl6::Nom6, "us6", ru6);
    numbered(t_.us7, &Usl7::Nom7, "us7", ru7);
    numbered(t_.us8, &Usl8::Nom8, "us8", ru8);
    numbered(t_.ud5, &Usl5::Nom5, "ud5", ru5);
    numbered(t_.ud6, &Usl6::Nom6, "ud6", ru6);
    numbered(t_.ud9, &Usl9::Nom9, "ud9", ru9);
    numbered(t_.ud10, &Usl10::Nom10, "ud10", ru10);
    numbered(t_.ud91, &Usl91::Nom91, "ud91", ru91);
  }

  // Common check of the lead part of a condition or formula: the form, the count R and the two
  // lists D and O. Which of them must be filled depends on the form.
  void leads(const std::string& where, int form, int R, const Ints12& D, const Ints12& O) {
    if (form < 0 || form > 10) bad(where + "lead form " + std::to_string(form));
    // Each list is filled from the front and ends at its first entry below 1. Only such entries
    // may follow: 2, 3, 0, 5 is reported for the 5, as is any entry above 12. A completely empty
    // list passes here.
    for (const Ints12* list : {&D, &O}) {
      bool ended = false;
      for (long i = 1; i <= 12; ++i) {
        const int l = (*list)[i];
        if (l < 1) ended = true;
        else if (ended || l > 12) bad(where + "lead list entry " + std::to_string(l));
      }
    }
    // Forms 6 to 9 need a count of 1..12; for the others R is not looked at.
    if (form >= 6 && form != 10 && (R < 1 || R > 12)) bad(where + "count R " + std::to_string(R));
    // Forms 3 to 9 need at least one lead in D. Forms 0, 1, 2 and 10 may leave it empty.
    if (form >= 3 && form <= 9 && D[1] < 1) bad(where + "no leads for its lead form");
  }

  static bool parameterOk(int p) { return p >= 1 && p <= 46; }
  static bool comparisonOk(int c) { return c >= 1 && c <= 5; }

  void conditions() {
    for (std::size_t i = 0; i < t_.us1.size(); ++i) {
      const Usl1& r = t_.us1[i];
      if (r.Gr1 == 0) continue;  // an unused record
      const std::string w = at("us1", i);
      if (r.Priz1 < 1 || r.Priz1 > 49) bad(w + "feature " + std::to_string(r.Priz1));
      if (r.Losv1 < 1 || r.Losv1 > 3) bad(w + "logic " + std::to_string(r.Losv1));
      // The values end at the first one below 1, so a feature with three values leaves the fourth
      // at 0. An empty list never enters the loop, which is why the first value is tested
      // separately below.
      for (long k = 1; k <= 4 && r.Zne1[k] >= 1; ++k)
        if (!featureValueInRange(r.Priz1, r.Zne1[k])) bad(w + "value " + std::to_string(r.Zne1[k]) + " of its feature");
      if (r.Zne1[1] < 1) bad(w + "no value");
      leads(w, r.F1, r.R1, r.D1, r.O1);
    }
    for (std::size_t i = 0; i < t_.us2.size(); ++i) {
      const Usl2& r = t_.us2[i];
      if (r.Gr2 == 0) continue;
      const std::string w = at("us2", i);
      if (!parameterOk(r.Par2)) bad(w + "parameter " + std::to_string(r.Par2));
      if (!comparisonOk(r.Sr2)) bad(w + "comparison " + std::to_string(r.Sr2));
      leads(w, r.F2, r.R2, r.D2, r.O2);
    }
    for (std::size_t i = 0; i < t_.us3.size(); ++i) {
      const Usl3& r = t_.us3[i];
      if (r.Gr3 == 0) continue;
      const std::string w = at("us3", i);
      if (!parameterOk(r.Par3[1]) || !parameterOk(r.Par3[2])) bad(w + "parameter outside 1..46");
      if (r.Oper3 < 1 || r.Oper3 > 4) bad(w + "arithmetic " + std::to_string(r.Oper3));
      if (!comparisonOk(r.Sr3)) bad(w + "comparison " + std::to_string(r.Sr3));
      // Only arithmetic 2 takes Pred3 as a divisor, so 0 stays allowed for the other operations.
      if (r.Oper3 == 2 && r.Pred3 == 0) bad(w + "a divisor of 0");
      leads(w, r.F3, r.R3, r.D3, r.O3);
    }
    for (std::size_t i = 0; i < t_.us4.size(); ++i) {  // every lead-pair record is evaluated
      const Usl4& r = t_.us4[i];
      const std::string w = at("us4", i);
      if (!parameterOk(r.Par4[1]) || !parameterOk(r.Par4[2])) bad(w + "parameter outside 1..46");
      if (r.O4[1] < 0 || r.O4[1] > 12 || r.O4[2] < 0 || r.O4[2] > 12) bad(w + "lead outside 0..12");
      if (r.Oper4 < 1 || r.Oper4 > 4) bad(w + "arithmetic " + std::to_string(r.Oper4));
      if (!comparisonOk(r.Sr4)) bad(w + "comparison " + std::to_string(r.Sr4));
    }
    for (std::size_t i = 0; i < t_.ud9.size(); ++i) {
      const Usl9& r = t_.ud9[i];
      if (r.Gr9 == 0) continue;
      const std::string w = at("ud9", i);
      // The second parameter is optional: 0 in Par_pred9 means none, while Par9 must always be
      // given in a used record.
      if (!parameterOk(r.Par9) || (r.Par_pred9 != 0 && !parameterOk(r.Par_pred9))) bad(w + "parameter outside 1..46");
      if (r.Oper9 < 1 || r.Oper9 > 4) bad(w + "arithmetic " + std::to_string(r.Oper9));
      if (!comparisonOk(r.Sr9)) bad(w + "comparison " + std::to_string(r.Sr9));
      leads(w, r.F9, r.R9, r.D9, r.O9);
    }
  }

  // Serves both us5 and ud5; the dynamic flag makes references of kinds 5 and 6 resolve in the
  // matching set of tables.
  void formulas(const std::vector<Usl5>& table, const char* name, bool dynamic) {
    for (std::size_t i = 0; i < table.size(); ++i) {
      const Usl5& r = table[i];
      if (r.Gr5 == 0) continue;
      const std::string w = at(name, i);
      if (r.Logf5 < 1 || r.Logf5 > 5) bad(w + "logic " + std::to_string(r.Logf5));
      // Operands end at the first kind below 1. The final true permits operands of lead form 1,
      // which reference() refuses everywhere else.
      for (long k = 1; k <= 5 && r.Tabl5[k] >= 1; ++k)
        reference(w, r.Tabl5[k], r.Uss5[k], {1, 2, 3, 4, 5, 6, 7, 9, 10}, dynamic, true);
      // 0 means no replacement text. A number is checked first against the table's capacity and
      // then against the lines really present: with 4 lines in ust, 5 is within the capacity but
      // still reported.
      if (r.Zam5 < 0 || r.Zam5 > rut) bad(w + "replacement text " + std::to_string(r.Zam5));
      else if (r.Zam5 > 0 && static_cast<std::size_t>(r.Zam5) > t_.ust.size())
        bad(w + "no replacement text " + std::to_string(r.Zam5));
      leads(w, r.F5, r.R5, r.D5, r.O5);
    }
  }

  void counting(const std::vector<Usl6>& table, const char* name, bool dynamic) {
    for (std::size_t i = 0; i < table.size(); ++i) {
      const Usl6& r = table[i];
      if (r.Tip6 == 0) continue;
      const std::string w = at(name, i);
      if (r.Gr6 < 1) bad(w + "counts " + std::to_string(r.Gr6));
      // All 16 slots are looked at and a 0 is merely skipped, so a counting rule may have gaps,
      // unlike the operand list of a formula.
      for (long k = 1; k <= 16; ++k)
        if (r.Tabl6[k] != 0) reference(w, r.Tabl6[k], r.Uss6[k], {1, 2, 3, 4, 5, 6, 7}, dynamic);
    }
  }

  void codes() {
    for (std::size_t i = 0; i < t_.us7.size(); ++i) {
      const Usl7& r = t_.us7[i];
      const int c = static_cast<int>(i) + 1;
      const std::string w = at("us7", i);
      if (r.Cito7 > 8) bad(w + "urgency " + std::to_string(r.Cito7) + " outside 0..8");
      if (r.iskl7 > 2) bad(w + "code flag " + std::to_string(r.iskl7));
      if (r.Obasn7 > 1) bad(w + "explanation flag " + std::to_string(r.Obasn7));
      if (r.razd7 < 0 || r.razd7 > 7) bad(w + "statistics section " + std::to_string(r.razd7));
      if (r.Sokr7.str() == "отказ") bad(w + "the abbreviation \"отказ\" reads as a refusal");
      // A code without a phrase is an unused number. It must stay neutral, and the rest of its
      // record, references included, is not checked.
      if (blank(r.Text7)) {
        if (r.Cito7 > 1 || r.iskl7 != 0) bad(w + "an unused code needs urgency 0 or 1 and no code flag");
        continue;
      }
      if (r.Cito7 == 8 && !among(AdviceCodes, c)) bad(w + "urgency 8 belongs to the advice codes");
      if (among(AdviceCodes, c) && r.Cito7 != 8) bad(w + "an advice code needs urgency 8");
      if (r.iskl7 == 2 && !among(DynamicCodes, c)) bad(w + "only the comparison's codes are of the dynamic kind");
      if (among(DynamicCodes, c) && r.iskl7 != 2) bad(w + "a code of the comparison must be of the dynamic kind");
      if (r.iskl7 == 2 && (r.Rek7[1] < 0 || r.Rek7[1] > 7 || r.Rek7[2] < 0 || r.Rek7[2] > 7))
        bad(w + "comparison levels outside 0..7");
      for (long k = 1; k <= 4; ++k)
        if (r.Utoc7[k] != 0 && (r.Utoc7[k] > ru8 || r.Utoc7[k] > t_.us8.size()))
          bad(w + "no refinement " + std::to_string(r.Utoc7[k]));
      for (long m = 1; m <= 8; ++m) {
        // An empty slot is passed over together with its PodT7 list, and the later slots are still
        // checked.
        if (r.Tabl7[m] == 0) continue;
        // The code's own flag picks the tables: for a code with iskl7 == 2, a reference 5.3 means
        // the third record of ud5, otherwise that of us5.
        reference(w, r.Tabl7[m], r.Uss7[m], {1, 2, 3, 4, 5, 6, 9, 10}, r.iskl7 == 2);
        if (r.Lok7[m] < 0 || r.Lok7[m] > 7) bad(w + "site " + std::to_string(r.Lok7[m]));
        if (c == 74 && r.Lok7[m] == 0) bad(w + "a sub-condition of code 74 needs its site");
        if (r.isk7[m] > 1) bad(w + "questionable flag " + std::to_string(r.isk7[m]));
        for (long j = 1; j <= 10 && r.PodT7[m][j] >= 1; ++j)
          reference(w, r.PodT7[m][j], r.PodU7[m][j], {1, 2, 3, 4, 5, 6, 7, 9, 10}, r.iskl7 == 2);
      }
      for (long j = 1; j <= 15 && r.PodT70[j] >= 1; ++j)
        reference(w, r.PodT70[j], r.PodU70[j], {1, 2, 3, 4, 5, 6, 7, 9, 10}, false);
    }
  }

  // ud92: each used entry names a code with a phrase; its condition and
  // causes are records of the comparison; its levels lie on the 0..7 scale.
  void comparisonEntries() {
    const Usl92& u = t_.ud92;
    for (long n = 1; n <= ru92; ++n) {
      const std::string w = "ud92 " + std::to_string(n) + ": ";
      const int c = u.Nom92[n];
      if (c == 0) continue;
      // The range tests stand before blank() so that us7 is indexed only with an existing code; 0
      // was already passed over as an unused entry.
      if (c < 0 || c > static_cast<int>(t_.us7.size()) || blank(t_.us7[static_cast<std::size_t>(c) - 1].Text7)) {
        bad(w + "code " + std::to_string(c) + " has no phrase");
        continue;
      }
      if (u.Tabl92[n] != 0) reference(w, u.Tabl92[n], u.Uss92[n], {1, 2, 3, 4, 5, 6, 7, 9, 10}, true);
      for (long m = 1; m <= 2; ++m) {
        for (long k = 1; k <= 2; ++k)
          if (u.RekT92[n][m][k] != 0)
            reference(w, u.RekT92[n][m][k], u.RekU92[n][m][k], {1, 2, 3, 4, 5, 6, 7, 9, 10}, true);
        for (long k = 0; k <= 2; ++k)
          if (u.Rek92[n][m][k] < 0 || u.Rek92[n][m][k] > 7) bad(w + "level " + std::to_string(u.Rek92[n][m][k]));
      }
    }
    for (std::size_t i = 0; i < t_.ud91.size(); ++i) {
      const Usl91& r = t_.ud91[i];
      const std::string w = at("ud91", i);
      // 0 is accepted as an empty place; any other value must be the number of a record in us7.
      for (long j = 1; j <= 4; ++j)
        if (r.Zne91[j] < 0 || r.Zne91[j] > static_cast<int>(t_.us7.size()))
          bad(w + "code " + std::to_string(r.Zne91[j]));
      for (long k = 1; k <= 2; ++k)
        if (r.Tabl91[k] != 0) reference(w, r.Tabl91[k], r.Uss91[k], {1, 2, 3, 5, 6, 7, 9, 10}, true);
    }
  }

  void refinements() {
    for (std::size_t i = 0; i < t_.us8.size(); ++i) {
      const Usl8& r = t_.us8[i];
      const std::string w = at("us8", i);
      if (r.ud8 < 0 || r.ud8 > 2) bad(w + "position " + std::to_string(r.ud8));
      if (r.din8 < 0 || r.din8 > 1) bad(w + "pass " + std::to_string(r.din8));
      // Each refinement holds two groups of three references, any of which may be 0. The pass din8
      // decides whether kinds 5 and 6 mean the ud or the us tables.
      for (long v = 1; v <= 2; ++v)
        for (long b = 1; b <= 3; ++b)
          if (r.Tabl8[v][b] != 0) reference(w, r.Tabl8[v][b], r.Uss8[v][b], {1, 2, 3, 4, 5, 6, 7, 9, 10}, r.din8 == 1);
    }
  }

  void printOrder() {
    std::set<int> seen;
    // The order ends at the first entry that is not positive, or when the table is full.
    for (long i = 1; i <= ru7 && t_.usp.Nomp[i] > 0; ++i) {
      const int c = t_.usp.Nomp[i];
      const std::string w = "usp order " + std::to_string(i) + ": ";
      if (c > static_cast<int>(t_.us7.size())) {
        bad(w + "no code " + std::to_string(c));
        continue;
      }
      if (!seen.insert(c).second) bad(w + "code " + std::to_string(c) + " twice");
      const Usl7& r = t_.us7[static_cast<std::size_t>(c) - 1];
      if (blank(r.Text7)) bad(w + "code " + std::to_string(c) + " has no phrase");
      else if (r.Sokr7.str().empty()) bad(w + "code " + std::to_string(c) + " has no abbreviation");
      // Entered even when the phrase or abbreviation is missing, so that ruleList() does not also
      // report the code as absent from the print order.
      printed_.insert(c);
    }
  }

  // The records of the list run in order; each reference to a result the
  // list computes must come after it.
  void ruleList(const Usl0& list, const char* name, bool dynamic) {
    // Holds the kind and number of the records already run. It starts empty for each list, so
    // results of us0 do not count as computed for ud0.
    std::set<std::pair<int, int>> done;
    int kind = 5;
    long i = 1;
    for (; i <= r00 && list.Nom0[i] != 0; ++i) {
      const int e = list.Nom0[i];
      const std::string w = std::string(name) + " entry " + std::to_string(i) + ": ";
      // A negative entry switches the kind for the entries after it; until the first switch the
      // kind is 5. The list 2, -6, 3, -7, 12, 0 therefore runs 5.2, 6.3 and 7.12.
      if (e < 0) {
        kind = -e;
        if (kind < 5 || kind > 7) bad(w + "kind " + std::to_string(kind) + " is not run by the list");
        continue;
      }
      if (e > count(kind, dynamic)) {
        bad(w + "no record " + std::to_string(kind) + "." + std::to_string(e));
        continue;
      }
      // Reports a result that is read before it exists. Only kinds 5 to 7 are computed by the
      // list, so references to other kinds, and empty slots of kind 0, need no order.
      auto before = [&](int k, int n) {
        if (k < 5 || k > 7) return;
        if (k == 5) {
          const std::vector<Usl5>& f = dynamic ? t_.ud5 : t_.us5;
          // Formulas of lead form 1 or 10 are exempt from the order. A number outside the table
          // falls through to the test below and is reported there as not computed.
          if (n >= 1 && static_cast<std::size_t>(n) <= f.size() && (f[n - 1].F5 == 1 || f[n - 1].F5 == 10)) return;
        }
        if (!done.count({k, n}))
          bad(w + std::to_string(kind) + "." + std::to_string(e) + " reads " + std::to_string(k) + "." +
              std::to_string(n) + " before the list computes it");
      };
      if (kind == 5) {
        const Usl5& r = (dynamic ? t_.ud5 : t_.us5)[static_cast<std::size_t>(e) - 1];
        if (r.Gr5 == 0) bad(w + "formula " + std::to_string(e) + " is empty");
        for (long k = 1; k <= 5 && r.Tabl5[k] >= 1; ++k) before(r.Tabl5[k], r.Uss5[k]);
      } else if (kind == 6) {
        const Usl6& r = (dynamic ? t_.ud6 : t_.us6)[static_cast<std::size_t>(e) - 1];
        if (r.Tip6 == 0) bad(w + "counting rule " + std::to_string(e) + " is empty");
        for (long k = 1; k <= 16; ++k) before(r.Tabl6[k], r.Uss6[k]);
      } else {
        const Usl7& r = t_.us7[static_cast<std::size_t>(e) - 1];
        // Codes of the dynamic kind and those of urgency 8 need no place in the print order; the
        // other codes run by the us0 list do.
        if (blank(r.Text7)) bad(w + "code " + std::to_string(e) + " has no phrase");
        else if (!dynamic && r.iskl7 != 2 && r.Cito7 != 8 && !printed_.count(e))
          bad(w + "code " + std::to_string(e) + " is not in the print order");
        for (long m = 1; m <= 8; ++m) {
          before(r.Tabl7[m], r.Uss7[m]);
          for (long j = 1; j <= 10 && r.PodT7[m][j] >= 1; ++j) before(r.PodT7[m][j], r.PodU7[m][j]);
        }
        for (long j = 1; j <= 15 && r.PodT70[j] >= 1; ++j) before(r.PodT70[j], r.PodU70[j]);
      }
      // Added only after its references were checked, so a code or counting rule that reads its
      // own result is reported too.
      done.insert({kind, e});
    }
    // The loop leaves i at r00 + 1 only when it met no 0 in the whole list.
    if (i > r00) bad(std::string(name) + ": the list has no end (0)");
  }

  const TableSet& t_;
  std::vector<std::string> problems_;
  // The codes found in the print order, passed from printOrder() to ruleList().
  std::set<int> printed_;
};

} // namespace check_detail

// The problems of the table set, one text each (none for a sound set).
inline std::vector<std::string> CheckRuleTables(const TableSet& t) { return check_detail::Checker(t).run(); }

// The tables as the loader holds them after Loadus, as a table set.
inline TableSet LoadedTables() {
  TableSet t;
  t.us0 = MU0;
  t.ud0 = MD0;
  // The loader's tables count from 1 and the vectors from 0, so record n lands at index n - 1, as
  // the checker expects.
  auto copy = [](auto& table, long n, auto& out) {
    for (long i = 1; i <= n; ++i) out.push_back(table[i]);
  };
  copy(MU1, ku[1], t.us1);
  copy(MU2, ku[2], t.us2);
  copy(MU3, ku[3], t.us3);
  copy(MU4, ku[4], t.us4);
  copy(MU5, ku[5], t.us5);
  copy(MU6, ku[6], t.us6);
  copy(MU7, ku[7], t.us7);
  copy(MU8, ku[8], t.us8);
  // Kinds 5 and 6 of the comparison have their own counts in kud; ud9, ud10 and ud91 take theirs
  // from places 9, 10 and 11 of ku.
  copy(MD5, kud[5], t.ud5);
  copy(MD6, kud[6], t.ud6);
  copy(MD9, ku[9], t.ud9);
  copy(MD10, ku[10], t.ud10);
  copy(MD91, ku[11], t.ud91);
  t.usp = Up;
  t.ud92 = U92;
  long lines = rut;
  while (lines > 0 && MUt[lines].empty()) --lines;
  for (long i = 1; i <= lines; ++i) t.ust.push_back(MUt[i]);
  return t;
}

} // namespace Q12_NS::reftables
