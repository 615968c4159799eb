// The column names of Tc, Tp and Tp0 against the short names of Par and the
// captions of Priz, by the naming rules of core/MeasurementColumns.h.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/Glob.h"

using namespace q12;

namespace {

// One entry of a generated column list. `name` is the identifier as text, `column` the value that
// identifier stands for, and `shortName` the table text the identifier must be derivable from.
struct Column {
  std::string name;
  int column;
  std::string_view shortName;
};

// `#name` turns the identifier into text while the plain `name` beside it yields its value, so one
// list entry supplies both and they can't drift apart.
#define Q12_COLUMN_ENTRY(name, column, shortName) {#name, name, shortName},
const std::vector<Column> kTc{Q12_TC_COLUMNS(Q12_COLUMN_ENTRY)};
const std::vector<Column> kTp{Q12_TP_COLUMNS(Q12_COLUMN_ENTRY)};
const std::vector<Column> kTp0{Q12_TP0_COLUMNS(Q12_COLUMN_ENTRY)};
#undef Q12_COLUMN_ENTRY

// The identifier a short name becomes, without prefix and repeat suffix.
std::string Identifier(std::string_view shortName) {
  // Keys are strings because a Cyrillic letter takes two bytes in UTF-8. The hard and soft signs
  // vanish; ё has no entry, so a short name containing it ends in the error text below.
  static const std::map<std::string, std::string> cyrillic{
      {"а", "a"},  {"б", "b"},    {"в", "v"}, {"г", "g"}, {"д", "d"}, {"е", "e"},  {"ж", "zh"}, {"з", "z"},
      {"и", "i"},  {"й", "i"},    {"к", "k"}, {"л", "l"}, {"м", "m"}, {"н", "n"},  {"о", "o"},  {"п", "p"},
      {"р", "r"},  {"с", "s"},    {"т", "t"}, {"у", "u"}, {"ф", "f"}, {"х", "kh"}, {"ц", "ts"}, {"ч", "ch"},
      {"ш", "sh"}, {"щ", "shch"}, {"ъ", ""},  {"ы", "y"}, {"ь", ""},  {"э", "e"},  {"ю", "yu"}, {"я", "ya"},
      {"А", "A"},  {"Б", "B"},    {"В", "V"}, {"Г", "G"}, {"Д", "D"}, {"Е", "E"},  {"Ж", "Zh"}, {"З", "Z"},
      {"И", "I"},  {"Й", "I"},    {"К", "K"}, {"Л", "L"}, {"М", "M"}, {"Н", "N"},  {"О", "O"},  {"П", "P"},
      {"Р", "R"},  {"С", "S"},    {"Т", "T"}, {"У", "U"}, {"Ф", "F"}, {"Х", "Kh"}, {"Ц", "Ts"}, {"Ч", "Ch"},
      {"Ш", "Sh"}, {"Щ", "Shch"}, {"Ъ", ""},  {"Ы", "Y"}, {"Ь", ""},  {"Э", "E"},  {"Ю", "Yu"}, {"Я", "Ya"}};
  static const std::map<char, std::string> signs{{'+', "Plus"}, {'-', "Minus"}, {'^', "1"}, {'"', "2"}, {'/', "_"},
                                                 {':', "_"},    {'_', "_"},     {'.', ""},  {' ', ""}};
  std::string id;
  for (std::size_t i = 0; i < shortName.size();) {
    const unsigned char c = static_cast<unsigned char>(shortName[i]);
    // A byte from 0x80 up is taken as the start of a two-byte letter, hence the step of 2. The
    // unsigned type also keeps the argument of `isalnum` in its valid range.
    if (c >= 0x80) {
      const std::string letter(shortName.substr(i, 2));
      const auto it = cyrillic.find(letter);
      // The returned text can't equal any identifier, so the comparison in CheckNames fails and
      // prints the reason.
      if (it == cyrillic.end()) return "<not a Cyrillic letter in \"" + std::string(shortName) + "\">";
      id += it->second;
      i += 2;
    } else if (std::isalnum(c)) {
      id += static_cast<char>(c);
      ++i;
    } else {
      const auto it = signs.find(static_cast<char>(c));
      if (it == signs.end()) return "<no rule for '" + std::string(1, static_cast<char>(c)) + "'>";
      id += it->second;
      ++i;
    }
  }
  // Only the first letter is raised: "пр-1" becomes "prMinus1" and then "PrMinus1".
  if (!id.empty() && id[0] >= 'a' && id[0] <= 'z') id[0] = static_cast<char>(id[0] - 'a' + 'A');
  return id;
}

// Checks one table's names: columns 1..size in order, the short name of each
// entry that of the table (`captionOf`), the name made from it by the rules.
template <class CaptionOf>
void CheckNames(const std::vector<Column>& columns, int size, const std::string& prefix,
                const std::string& repeatSuffix, CaptionOf captionOf) {
  // A fatal check, because the loop indexes `columns` up to `size` and would read past the end of
  // a shorter list.
  ASSERT_EQ(static_cast<int>(columns.size()), size) << prefix;
  std::set<std::string_view> seen;
  for (int k = 1; k <= size; ++k) {
    const Column& c = columns[static_cast<std::size_t>(k - 1)];
    EXPECT_EQ(c.column, k) << c.name;
    EXPECT_EQ(c.shortName, captionOf(k)) << c.name;
    // `insert` reports false for a short name met before, so with prefix "Tc" and suffix "Dur" a
    // second "QT" must be named "TcQTDur".
    const bool repeat = !seen.insert(c.shortName).second;
    EXPECT_EQ(c.name, prefix + Identifier(c.shortName) + (repeat ? repeatSuffix : "")) << "column " << k;
  }
}

} // namespace

TEST(MeasurementColumns, TcNamesAreTheShortNamesOfPar) {
  CheckNames(kTc, n_pa, "Tc", "Dur", [](int k) { return C_Par[k]; });
}

TEST(MeasurementColumns, TpNamesAreTheCaptionsOfThePerLeadCodes) {
  CheckNames(kTp, n_pri, "Tp", "2", [](int k) { return C_Priz[k]; });
}

TEST(MeasurementColumns, Tp0NamesAreTheCaptionsOfTheRecordCodes) {
  // The record captions follow the `n_pri` per-lead ones in the same array, so column 1 reads
  // index n_pri + 1.
  CheckNames(kTp0, n_pri0, "Tp0", "2", [](int k) { return C_Priz[k + n_pri]; });
}
