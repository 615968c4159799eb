/*
 * Turns the text sources of the rule tables into a TableSet. ReadRuleSource passes each file in
 * SourceFiles through ParseSourceFile and then lets CompleteTables fill the gaps. Within a file,
 * readEntries builds entries of tokenized lines, FileParser chooses the table by the file's name,
 * and a Cursor walks one line's tokens while the method for that table fills the record. Syntax
 * and range errors end the parse with a SourceError naming file and line, which leaves the
 * TableSet partly filled. Record numbers start at 1, and so do most of the array indexes written
 * here, hence the many "+ 1".
 */
#include "tools/reftables/RuleSource.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "core/Glob.h"
#include "platform/Text.h"

namespace q12::reftables {

namespace {

// ---- Tokens and lines ---------------------------------------------------------

struct Token {
  std::string text;
  // Keeps a quoted "," or "not" apart from the syntax word of the same spelling: peekIs never
  // matches a quoted token, and word() refuses one.
  bool quoted = false;
};

struct Line {
  int number = 0;  // line number in the file
  bool indented = false;
  std::vector<Token> tokens;
};

// A record or statement: its first line and the indented lines after it.
struct Entry {
  std::vector<Line> lines;
};

// Bytes from 0x80 up count as well, so a key may hold UTF-8 letters. The cast is needed because
// isalnum is undefined for negative char values.
bool identifierChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// Splits one line into tokens: quoted texts, commas, words; a word
// "key=value" into "key=" and "value".
std::vector<Token> tokenize(std::string_view s, const std::string& where) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '#') {
      // Outside quotes '#' starts a comment, even directly after a word, since the word loop below
      // stops at it too.
      break;
    } else if (c == '"') {
      // There is no escape character: the text runs to the very next quote. It may be empty and
      // may hold commas and '#'.
      const std::size_t end = s.find('"', i + 1);
      if (end == std::string_view::npos) throw SourceError(where + ": a text without its closing quote");
      out.push_back({std::string(s.substr(i + 1, end - i - 1)), true});
      i = end + 1;
    } else if (c == ',') {
      out.push_back({",", false});
      ++i;
    } else {
      std::size_t end = i;
      while (end < s.size() && !std::isspace(static_cast<unsigned char>(s[end])) && s[end] != ',' && s[end] != '#' &&
             s[end] != '"')
        ++end;
      std::string word(s.substr(i, end - i));
      // "group=3" becomes "group=" and "3"; in text="abc" the word already ends at the quote, so
      // "text=" stands alone before the quoted token. "<=" and ">=" stay whole because '<' and '>'
      // are no identifier characters.
      const std::size_t eq = word.find('=');
      if (eq != std::string::npos && eq > 0 &&
          std::all_of(word.begin(), word.begin() + static_cast<long>(eq), identifierChar)) {
        out.push_back({word.substr(0, eq + 1), false});
        if (eq + 1 < word.size()) out.push_back({word.substr(eq + 1), false});
      } else {
        out.push_back({word, false});
      }
      i = end;
    }
  }
  return out;
}

std::vector<Entry> readEntries(std::string_view text, const std::string& file) {
  std::vector<Entry> entries;
  std::istringstream in{std::string(text)};
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    // getline removes only the '\n', so the '\r' of a CR LF line end is taken off here.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    Line line;
    line.number = number;
    line.indented = !raw.empty() && (raw[0] == ' ' || raw[0] == '\t');
    line.tokens = tokenize(raw, file + ":" + std::to_string(number));
    // Blank and comment lines are dropped but have been counted, so messages show the true line
    // number. They do not end an entry either: indented lines after them still belong to it.
    if (line.tokens.empty()) continue;
    if (line.indented) {
      if (entries.empty())
        throw SourceError(file + ":" + std::to_string(number) + ": an indented line before any entry");
      entries.back().lines.push_back(std::move(line));
    } else {
      entries.push_back({{std::move(line)}});
    }
  }
  return entries;
}

// ---- Reading tokens ------------------------------------------------------------

struct Ref {
  // refOf ensures a kind in 1..10 and a number of at least 1; whether that record is defined is
  // not checked.
  int kind = 0, number = 0;
  bool negated = false;
};

// Walks the tokens of one line from left to right. A failed accept leaves the position as it was,
// so alternatives can be tried one after another. The line is held by reference and must outlive
// the cursor; in FileParser the entries of parse() do.
class Cursor {
public:
  Cursor(const std::string& file, const Line& line) : file_(file), line_(line) {}

  // [[noreturn]] lets functions such as leadNumber and site end in fail() without a return value.
  [[noreturn]] void fail(const std::string& message) const {
    throw SourceError(file_ + ":" + std::to_string(line_.number) + ": " + message);
  }
  bool more() const { return pos_ < line_.tokens.size(); }
  const Token& peek() const {
    if (!more()) fail("the line ends too early");
    return line_.tokens[pos_];
  }
  // Tests more() first, so at the end of the line the answer is false rather than the error that
  // peek() raises.
  bool peekIs(std::string_view word) const { return more() && !peek().quoted && peek().text == word; }
  Token next() {
    Token t = peek();
    ++pos_;
    return t;
  }
  std::string word() {
    Token t = next();
    if (t.quoted) fail("a word expected, not the text \"" + t.text + "\"");
    return t.text;
  }
  bool accept(std::string_view w) {
    if (!peekIs(w)) return false;
    ++pos_;
    return true;
  }
  void expect(std::string_view w) {
    if (!accept(w)) fail("\"" + std::string(w) + "\" expected");
  }
  std::string text() {
    Token t = next();
    if (!t.quoted) fail("a quoted text expected, not " + t.text);
    return t.text;
  }
  long long integer() { return toInteger(word()); }
  float real() { return toReal(word()); }

  long long toInteger(const std::string& s) const {
    long long v = 0;
    // from_chars takes no leading blank and no '+', and the pointer test refuses anything left
    // over: "-3" is read, "12a" and "+5" fail. A value too large for long long fails too.
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) fail("a whole number expected, not " + s);
    return v;
  }
  float toReal(const std::string& s) const {
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars also reads "inf" and "nan", which is why isfinite is tested. The text is read as
    // a double and narrowed to float only on return.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) fail("a number expected, not " + s);
    return static_cast<float>(v);
  }

  // A comma-separated list of words.
  std::vector<std::string> list() {
    // A list has at least one word, and a comma demands another one: "1,2," at the end of a line
    // fails in word().
    std::vector<std::string> v{word()};
    while (accept(",")) v.push_back(word());
    return v;
  }

  const std::string& file() const { return file_; }

private:
  std::string file_;
  const Line& line_;
  std::size_t pos_ = 0;
};

// Lead names: I, II, III, aVR, aVL, aVF, V1..V6 (any case), "row" = 0.
int leadNumber(const Cursor& c, const std::string& name) {
  static const char* names[] = {"row", "i", "ii", "iii", "avr", "avl", "avf", "v1", "v2", "v3", "v4", "v5", "v6"};
  const std::string lower = plat::lowerAscii(name);
  // The position in the table is the lead number, so "aVR" gives 4, "V1" gives 7 and "V6" gives
  // 12.
  for (int i = 0; i <= 12; ++i)
    if (lower == names[i]) return i;
  c.fail("no lead " + name);
}

std::vector<int> leadList(Cursor& c) {
  std::vector<int> out;
  for (const std::string& name : c.list()) {
    const int lead = leadNumber(c, name);
    if (lead == 0) c.fail("row 0 is not a lead of a list");
    out.push_back(lead);
  }
  // Keeps the writes of storeLeads within places 1 to 12.
  if (out.size() > 12) c.fail("more than 12 leads");
  return out;
}

// "N" or "N/Name" (Name the caption of entry N).
int captioned(Cursor& c, const std::string& token, const PhraseConst<1, 46>* par, const PhraseConst<1, 49>* priz) {
  // Exactly one of par and priz is set; it selects the captions, the upper limit and the wording
  // of the error. The name is optional, but when given it must equal the trimmed caption, so a
  // number changed without its name is caught. Without a slash, substr takes the whole token as
  // the number.
  const std::size_t slash = token.find('/');
  const int n = static_cast<int>(c.toInteger(token.substr(0, slash)));
  const int hi = par ? 46 : 49;
  if (n < 1 || n > hi) c.fail((par ? "no parameter " : "no feature ") + token);
  if (slash != std::string::npos) {
    const std::string name = token.substr(slash + 1);
    const std::string caption = plat::trimCSpace(par ? (*par)[n] : (*priz)[n]);
    if (name != caption) c.fail(token + ": entry " + std::to_string(n) + " is named " + caption);
  }
  return n;
}
int parameterOf(Cursor& c, const std::string& token) { return captioned(c, token, &C_Par, nullptr); }
int featureOf(Cursor& c, const std::string& token) { return captioned(c, token, nullptr, &C_Priz); }

// "K.N", or "not K.N" when negation is allowed.
Ref refOf(Cursor& c, bool negation) {
  Ref r;
  // Where negation is not allowed, "not" stays in place, is read as the reference itself and fails
  // for want of a dot.
  if (negation && c.accept("not")) r.negated = true;
  const std::string s = c.word();
  const std::size_t dot = s.find('.');
  if (dot == std::string::npos) c.fail("a reference kind.number expected, not " + s);
  r.kind = static_cast<int>(c.toInteger(s.substr(0, dot)));
  r.number = static_cast<int>(c.toInteger(s.substr(dot + 1)));
  if (r.kind < 1 || r.kind > 10 || r.number < 1) c.fail("no rule record " + s);
  return r;
}
// Decides whether a list of references goes on. "not" counts as a start even where refOf will
// refuse it, so the error comes from refOf instead of the list ending early. A word that starts
// with a digit and holds a dot, such as "3.12", is taken as kind 3, number 12.
bool atRef(const Cursor& c) {
  if (!c.more() || c.peek().quoted) return false;
  const std::string& s = c.peek().text;
  return s == "not" ||
         (!s.empty() && std::isdigit(static_cast<unsigned char>(s[0])) && s.find('.') != std::string::npos);
}

// The numbers are what the tables store. Code 5 is the one that twoOperands treats specially,
// since it needs a difference to compare.
int comparisonCode(const Cursor& c, const std::string& s) {
  if (s == "<") return 1;
  if (s == "<=") return 2;
  if (s == ">") return 3;
  if (s == ">=") return 4;
  if (s == "differs") return 5;
  c.fail("a comparison (<, <=, >, >=, differs) expected, not " + s);
}

// Numbers and ranges a..b.
std::vector<int> numberList(Cursor& c) {
  std::vector<int> out;
  while (c.more()) {
    const std::string s = c.word();
    if (s == ",") continue;
    const std::size_t dots = s.find("..");
    if (dots == std::string::npos) {
      out.push_back(static_cast<int>(c.toInteger(s)));
    } else {
      const long long a = c.toInteger(s.substr(0, dots)), b = c.toInteger(s.substr(dots + 2));
      if (b < a) c.fail("an empty range " + s);
      for (long long v = a; v <= b; ++v) out.push_back(static_cast<int>(v));
    }
  }
  return out;
}

// A template because the text fields differ in type. The text is checked for its characters and
// its length before it is stored, so an unsuitable text is reported and not cut.
template <class Text>
void setText(Cursor& c, Text& field, const std::string& s, std::size_t capacity) {
  // A text that comes back changed from GetANSIString is refused.
  const std::string cp = GetANSIString(s);
  if (cp != s) c.fail("\"" + s + "\" holds characters that Windows-1251 lacks");
  std::size_t chars = 0;
  // Counts characters, not bytes: UTF-8 continuation bytes have the bit form 10xxxxxx and are left
  // out. "или" is 6 bytes but 3 characters.
  for (unsigned char ch : s) chars += (ch & 0xC0) != 0x80 ? 1 : 0;
  if (chars > capacity) c.fail("\"" + s + "\" is longer than " + std::to_string(capacity) + " characters");
  field.set(s);
}

// ---- The lead form of a condition or formula -------------------------------

struct LeadSpec {
  // Collects the phrases of one record until storeLeads writes them: form goes to F, R to R, leads
  // to D and printed to O.
  int form = 0, R = 0;
  std::vector<int> leads, printed;
  // Tells an explicit "print" list from the default, in which the condition's own leads are
  // printed.
  bool printedGiven = false;
};

// Reads a lead form at the cursor, when one stands there.
bool readLeadSpec(Cursor& c, LeadSpec& s) {
  // One call takes one phrase and callers repeat it, so "print" can accompany a form: it sets only
  // the printed leads and leaves form and R alone. At any other word nothing is consumed and the
  // result is false.
  if (c.accept("row")) {
    s.form = 0;
  } else if (c.accept("this")) {
    // The word "lead" is optional, so its absence is no error.
    c.accept("lead");
    s.form = 1;
  } else if (c.accept("in")) {
    s.form = 2;
    s.leads = {leadNumber(c, c.word())};
    // "in row" keeps form 2 but leaves the lead list empty.
    if (s.leads[0] == 0) s.leads.clear();
  } else if (c.accept("all")) {
    c.expect("of");
    s.form = 3;
    s.leads = leadList(c);
  } else if (c.accept("any") || c.peekIs("unmarked")) {
    // The condition above consumes "any" but only peeks at "unmarked", so this accept takes the
    // word in both "any unmarked 2 of" and "unmarked 2 of", and selects form 8 instead of 6.
    const bool unmarked = c.accept("unmarked");
    s.form = unmarked ? 8 : 6;
    s.R = static_cast<int>(c.integer());
    c.expect("of");
    s.leads = leadList(c);
    // "any 3 of V1,V2" is refused, because two leads can never supply three.
    if (s.R < 1 || s.R > static_cast<int>(s.leads.size())) c.fail("at least R of the leads needs R in 1..their number");
  } else if (c.accept("two")) {
    c.expect("of");
    s.form = 9;
    s.R = 2;
    s.leads = leadList(c);
  } else if (c.accept("opposite")) {
    s.form = 10;
    s.R = static_cast<int>(c.integer());
  } else if (c.accept("print")) {
    s.printed = leadList(c);
    s.printedGiven = true;
  } else {
    return false;
  }
  return true;
}

// "any 2 of V1,V2,V3" stores F = 6, R = 2 and the leads 7, 8, 9 in both D and O. With "print II"
// added, O gets only 2 while D stays the same.
void storeLeads(const LeadSpec& s, PI32& F, PI32& R, Ints12& O, Ints12& D) {
  F = s.form;
  R = s.R;
  for (std::size_t i = 0; i < s.leads.size(); ++i) D[static_cast<long>(i) + 1] = s.leads[i];
  const std::vector<int>& printed = s.printedGiven ? s.printed : s.leads;
  for (std::size_t i = 0; i < printed.size(); ++i) O[static_cast<long>(i) + 1] = printed[i];
}

// ---- Tables -----------------------------------------------------------------------

template <class Rec>
Rec& recordAt(std::vector<Rec>& table, int n, std::size_t capacity, const Cursor& c) {
  // Grows the table up to the requested record; skipped numbers become default records, which
  // CompleteTables numbers later. The reference returned is valid only until the table grows
  // again, so a caller fills one record at a time.
  if (n < 1 || static_cast<std::size_t>(n) > capacity)
    c.fail("record " + std::to_string(n) + " outside 1.." + std::to_string(capacity));
  if (table.size() < static_cast<std::size_t>(n)) table.resize(static_cast<std::size_t>(n), Rec{});
  return table[static_cast<std::size_t>(n) - 1];
}

// The record number "N:" that opens a record entry.
int recordNumber(Cursor& c) {
  std::string s = c.word();
  // The colon must touch the number: "12:" is one word, while "12 :" would be two and fail here.
  if (s.empty() || s.back() != ':') c.fail("a record opens with its number and a colon, not " + s);
  s.pop_back();
  return static_cast<int>(c.toInteger(s));
}

// Parses one source file into the shared TableSet. The record numbers seen, the current list kind
// and the list lengths belong to that file, so each file needs a parser of its own and parse()
// runs once per parser.
class FileParser {
public:
  FileParser(TableSet& t, std::string file) : t_(t), file_(std::move(file)) {}

  void parse(std::string_view text) {
    const std::vector<Entry> entries = readEntries(text, file_);
    // The name up to its first dot selects the table; a name without a dot is used whole.
    const std::string base = file_.substr(0, file_.find('.'));
    for (const Entry& e : entries) {
      Cursor c(file_, e.lines.front());
      // The rule lists and the print order have no "N:" record numbers, so they do not go through
      // record().
      if (base == "us0" || base == "ud0") ruleList(e, base == "us0" ? t_.us0 : t_.ud0);
      else if (base == "usp") printOrder(e);
      else record(base, e, c);
    }
    // The list can span several entries, so its end mark is written only after the last one.
    if (base == "us0" || base == "ud0") finishList(base == "us0" ? t_.us0 : t_.ud0, base);
  }

private:
  void once(int n, const Cursor& c) {
    // recordAt would return the same record again, and a second definition would mix its fields
    // with those of the first.
    if (!seen_.insert(n).second) c.fail("record " + std::to_string(n) + " is defined twice");
  }

  void record(const std::string& base, const Entry& e, Cursor& c) {
    // The number is read and checked for repetition first, then the table's own method reads the
    // rest of the line. us5 and ud5 share one method and differ in the default group, 1 or 15.
    const int n = recordNumber(c);
    once(n, c);
    if (base == "us1") feature(c, recordAt(t_.us1, n, ru1, c), n, 1);
    else if (base == "us2") parameter(c, recordAt(t_.us2, n, ru2, c), n);
    else if (base == "us3") twoParameters(c, recordAt(t_.us3, n, ru3, c), n);
    else if (base == "us4") leadPair(c, recordAt(t_.us4, n, ru4, c), n);
    else if (base == "us5" || base == "ud5")
      formula(c, recordAt(base == "us5" ? t_.us5 : t_.ud5, n, ru5, c), n, base == "us5" ? 1 : 15);
    else if (base == "us6" || base == "ud6")
      counting(c, recordAt(base == "us6" ? t_.us6 : t_.ud6, n, ru6, c), n, base == "us6" ? 1 : 15);
    else if (base == "us7") code(e, c, recordAt(t_.us7, n, ru7, c), n);
    else if (base == "us8") refinement(e, c, recordAt(t_.us8, n, ru8, c), n);
    else if (base == "ust") replacement(c, n);
    else if (base == "ud9") dynamicCondition(c, recordAt(t_.ud9, n, ru9, c), n);
    else if (base == "ud10") dynamicRule(c, recordAt(t_.ud10, n, ru10, c), n);
    else if (base == "ud91") overload(c, recordAt(t_.ud91, n, ru91, c), n);
    else if (base == "ud92") comparisonEntry(c, n);
    else c.fail("no table " + base);
    // us7 and us8 read their indented lines and check for leftovers themselves. For the other
    // tables a token left unread, or a second line, is an error here; their methods may therefore
    // simply stop at a word they do not know.
    if (base != "us7" && base != "us8") {
      if (c.more()) c.fail("unexpected " + c.peek().text);
      if (e.lines.size() > 1) Cursor(file_, e.lines[1]).fail("a record of this table is one line");
    }
  }

  // Group and lead form after the condition body.
  void trailer(Cursor& c, LeadSpec& s, PI32& group, int defaultGroup) {
    // Lead phrases and "group=" may come in any order, and the last "group=" wins. The first
    // unknown word ends the reading and is reported by record().
    group = defaultGroup;
    while (c.more()) {
      if (readLeadSpec(c, s)) continue;
      if (c.accept("group=")) {
        group = static_cast<int>(c.integer());
        continue;
      }
      return;
    }
  }

  // "12 is 2,3 or" stores Priz1 = 12, the values 2 and 3, and Losv1 = 3. Losv1 is 1 for a plain
  // condition and 2 after "not".
  void feature(Cursor& c, Usl1& r, int n, int defaultGroup) {
    r.Nom1 = n, r.Tip1 = 1;
    r.Priz1 = featureOf(c, c.word());
    r.Losv1 = 1;
    c.expect("is");
    if (c.accept("not")) r.Losv1 = 2;
    std::vector<std::string> values = c.list();
    if (values.size() > 4) c.fail("at most 4 values");
    for (std::size_t i = 0; i < values.size(); ++i) {
      const long long v = c.toInteger(values[i]);
      // A value of 0 marks the end of the stored list, so it cannot be a member of it.
      if (v < 1) c.fail("a value below 1 ends the list; test a 0 by negation");
      r.Zne1[static_cast<long>(i) + 1] = static_cast<int>(v);
    }
    if (c.accept("or")) {
      // Losv1 has room for one of the two: 2 for the negation or 3 for the printed word.
      if (r.Losv1 == 2) c.fail("a negated condition cannot print \"или\"");
      r.Losv1 = 3;
    }
    LeadSpec s;
    trailer(c, s, r.Gr1, defaultGroup);
    storeLeads(s, r.F1, r.R1, r.O1, r.D1);
  }

  void parameter(Cursor& c, Usl2& r, int n) {
    r.Nom2 = n, r.Tip2 = 1;
    r.Par2 = parameterOf(c, c.word());
    r.Sr2 = comparisonCode(c, c.word());
    r.Pred2 = c.real();
    // "corr=" must stand before the lead form and "group=", because trailer() does not know it and
    // would leave it over as an unexpected word.
    if (c.accept("corr=")) r.Popr2 = c.real();
    LeadSpec s;
    trailer(c, s, r.Gr2, 1);
    storeLeads(s, r.F2, r.R2, r.O2, r.D2);
  }

  // p1 + p2 cmp t | p1 cmp p2 [by t | / d | * f]; returns {oper, cmp, threshold}.
  struct TwoOperands {
    // oper is 1 for a difference ("by"), 2 for a divisor, 3 for a sum and 4 for a factor. "5 > 7
    // by 20" gives p1 = 5, p2 = 7, oper = 1, cmp = 3, threshold = 20; a bare "5 > 7" keeps oper 1
    // with threshold 0.
    int p1 = 0, p2 = 0, oper = 1, cmp = 0;
    float threshold = 0;
    int lead1 = 0, lead2 = 0;
  };
  // withLeads demands a lead in brackets on both operands; previous demands the word "prev" before
  // the second one.
  TwoOperands twoOperands(Cursor& c, bool withLeads, bool previous) {
    TwoOperands o;
    auto operand = [&](int& par, int& lead) {
      std::string s = c.word();
      if (withLeads) {
        const std::size_t open = s.find('(');
        if (open == std::string::npos || s.back() != ')') c.fail(s + ": a parameter of a lead is written P(LEAD)");
        // For "5(V1)" the bracket is at position 1 and the length is 5, so two characters from
        // position 2 are taken: "V1", lead 7. What stands before the bracket is read as the
        // parameter.
        lead = leadNumber(c, s.substr(open + 1, s.size() - open - 2));
        s = s.substr(0, open);
      }
      par = parameterOf(c, s);
    };
    operand(o.p1, o.lead1);
    if (c.accept("+")) {
      o.oper = 3;
      if (previous) c.expect("prev");
      operand(o.p2, o.lead2);
      o.cmp = comparisonCode(c, c.word());
      o.threshold = c.real();
      // The sum form is complete here: its threshold follows the comparison directly, without
      // "by", "/" or "*".
      return o;
    }
    o.cmp = comparisonCode(c, c.word());
    if (previous) c.expect("prev");
    operand(o.p2, o.lead2);
    if (c.accept("by")) {
      o.oper = 1;
      o.threshold = c.real();
    } else if (c.accept("/")) {
      o.oper = 2;
      o.threshold = c.real();
      if (o.threshold == 0) c.fail("a divisor of 0");
    } else if (c.accept("*")) {
      o.oper = 4;
      o.threshold = c.real();
    } else if (o.cmp == 5) {
      c.fail("\"differs\" needs \"by\" and the difference");
    }
    // Refuses "differs" together with "/" or "*", which the branches above have let through.
    if (o.cmp == 5 && o.oper != 1) c.fail("\"differs\" compares a difference");
    return o;
  }

  void twoParameters(Cursor& c, Usl3& r, int n) {
    r.Nom3 = n, r.Tip3 = 1;
    const TwoOperands o = twoOperands(c, false, false);
    r.Par3[1] = o.p1, r.Par3[2] = o.p2, r.Oper3 = o.oper, r.Sr3 = o.cmp, r.Pred3 = o.threshold;
    if (c.accept("corr=")) r.Popr3 = c.real();
    LeadSpec s;
    trailer(c, s, r.Gr3, 1);
    storeLeads(s, r.F3, r.R3, r.O3, r.D3);
  }

  void leadPair(Cursor& c, Usl4& r, int n) {
    // The leads are part of the operands, so this record takes no lead form and no "group="; its
    // group is always 1.
    r.Nom4 = n, r.Gr4 = 1, r.Tip4 = 1;
    const TwoOperands o = twoOperands(c, true, false);
    r.Par4[1] = o.p1, r.Par4[2] = o.p2, r.O4[1] = o.lead1, r.O4[2] = o.lead2;
    r.Oper4 = o.oper, r.Sr4 = o.cmp, r.Pred4 = o.threshold;
    if (c.accept("corr=")) r.Popr4 = c.real();
  }

  void dynamicCondition(Cursor& c, Usl9& r, int n) {
    r.Nom9 = n, r.Tip9 = 1;
    const TwoOperands o = twoOperands(c, false, true);
    // A second parameter equal to the first is stored as 0: "5 > prev 5 by 10" gives Par9 = 5 and
    // Par_pred9 = 0, while "5 > prev 7 by 10" gives Par_pred9 = 7.
    r.Par9 = o.p1, r.Par_pred9 = o.p2 == o.p1 ? 0 : o.p2, r.Oper9 = o.oper, r.Sr9 = o.cmp, r.Pred9 = o.threshold;
    if (c.accept("corr=")) r.Popr9 = c.real();
    LeadSpec s;
    trailer(c, s, r.Gr9, 15);
    storeLeads(s, r.F9, r.R9, r.O9, r.D9);
  }

  void formula(Cursor& c, Usl5& r, int n, int defaultGroup) {
    r.Nom5 = n, r.Tip5 = 1;
    // "and 1.4 not 2.7" stores Logf5 = 3, the kinds 1 and 2, the numbers 4 and 7, and the negation
    // marks 0 and 1.
    const std::string logic = c.word();
    if (logic == "and") r.Logf5 = 3;
    else if (logic == "and-first") r.Logf5 = 1;
    else if (logic == "or") r.Logf5 = 2;
    else if (logic == "first") r.Logf5 = 5;
    else c.fail("a formula opens with and, and-first, or, first; not " + logic);
    int k = 0;
    // The references must directly follow the logic word; one that comes after a lead form or
    // attribute is no longer read and ends up as an unexpected word.
    while (atRef(c)) {
      const Ref x = refOf(c, true);
      if (++k > 5) c.fail("at most 5 references");
      r.Tabl5[k] = x.kind, r.Uss5[k] = x.number, r.Ne5[k] = x.negated ? 1 : 0;
    }
    LeadSpec s;
    // Has its own loop instead of trailer(), as "explain=" and "text=" may mix with the lead
    // phrases. "group=" is not among the words it takes, so the group stays the default.
    r.Gr5 = defaultGroup;
    while (c.more()) {
      if (readLeadSpec(c, s)) continue;
      if (c.accept("explain=")) {
        r.Zam5 = static_cast<int>(c.integer());
        continue;
      }
      if (c.accept("text=")) {
        setText(c, r.Text5, c.text(), 80);
        continue;
      }
      break;
    }
    storeLeads(s, r.F5, r.R5, r.O5, r.D5);
  }

  void counting(Cursor& c, Usl6& r, int n, int /*defaultGroup*/) {
    r.Nom6 = n, r.Tip6 = 1;
    c.expect("count");
    // The count goes into Gr6, although the Gr fields of the other conditions hold a group; this
    // is why the default group is not used. "count 2 of 1.3 1.5 2.8" stores Gr6 = 2 and three
    // references.
    r.Gr6 = static_cast<int>(c.integer());
    c.expect("of");
    int k = 0;
    while (atRef(c)) {
      const Ref x = refOf(c, false);
      if (++k > 16) c.fail("at most 16 references");
      r.Tabl6[k] = x.kind, r.Uss6[k] = x.number;
    }
    if (k == 0) c.fail("a counting rule without references");
    if (c.accept("text=")) setText(c, r.Text6, c.text(), 80);
  }

  int site(Cursor& c) {
    static const char* sites[] = {"anterior", "inferior",     "anteroseptal", "apical",
                                  "lateral",  "high-lateral", "posterior"};
    const std::string s = c.word();
    for (int k = 0; k < 7; ++k)
      if (s == sites[k]) return k + 1;
    c.fail("no site " + s + " (anterior, inferior, anteroseptal, apical, lateral, high-lateral, posterior)");
  }

  // Attributes of a code record: key=value and flags.
  bool codeAttribute(Cursor& c, Usl7& r) {
    // Reads the value after a key and checks its range before it is narrowed to the field's type.
    auto small = [&](int lo, int hi) {
      const long long v = c.integer();
      if (v < lo || v > hi) c.fail("a value in " + std::to_string(lo) + ".." + std::to_string(hi) + " expected");
      return static_cast<int>(v);
    };
    // A key is consumed only when it matches exactly; on an unknown word the function returns
    // false with the cursor unmoved, so the caller can name that word. "questionable" and
    // "dynamic" write the same field, so the later one wins.
    if (c.accept("short=")) setText(c, r.Sokr7, c.text(), 10);
    else if (c.accept("en=")) setText(c, r.Text7a, c.text(), 80);
    else if (c.accept("short-en=")) setText(c, r.Sokr7a, c.text(), 10);
    else if (c.accept("comment=")) setText(c, r.Coment7, c.text(), 40);
    else if (c.accept("cito=")) r.Cito7 = static_cast<std::uint8_t>(small(0, 8));
    else if (c.accept("section=")) r.razd7 = small(1, 7);
    else if (c.accept("explain")) r.Obasn7 = 1;
    else if (c.accept("questionable")) r.iskl7 = 1;
    else if (c.accept("dynamic")) r.iskl7 = 2;
    else if (c.accept("rek=")) {
      const auto v = c.list();
      if (v.size() > 2) c.fail("at most 2 levels");
      for (std::size_t i = 0; i < v.size(); ++i) r.Rek7[static_cast<long>(i) + 1] = static_cast<int>(c.toInteger(v[i]));
    } else if (c.accept("rek-ref=")) {
      // "rek-ref=5.12" stores RekT7 = 5 and RekU7 = 12.
      const Ref x = refOf(c, false);
      r.RekT7 = x.kind, r.RekU7 = x.number;
    } else if (c.accept("rek-keep=")) r.RekK7 = small(0, 1);
    else if (c.accept("group-din=")) r.gr_din7 = small(0, rug);
    else if (c.accept("group-nar=")) r.gr_nar7 = small(0, rug);
    else if (c.accept("lok-stat=")) r.lok_stat7 = small(0, rul);
    else if (c.accept("zona=")) r.zona7 = static_cast<int>(c.integer());
    else return false;
    return true;
  }

  // The first line gives the phrase and attributes. Each indented line is then a sub-condition
  // ("when"), a suppression of the whole code, a list of refinements or further attributes. Each
  // gets its own cursor, so errors name the right line.
  void code(const Entry& e, Cursor& head, Usl7& r, int n) {
    r.Nom7 = n;
    setText(head, r.Text7, head.text(), 80);
    while (head.more())
      if (!codeAttribute(head, r)) head.fail("unexpected " + head.peek().text);
    int subs = 0, levelSuppressions = 0;
    for (std::size_t li = 1; li < e.lines.size(); ++li) {
      Cursor c(file_, e.lines[li]);
      if (c.accept("when")) {
        if (++subs > 8) c.fail("at most 8 sub-conditions");
        const Ref x = refOf(c, false);
        r.Tabl7[subs] = x.kind, r.Uss7[subs] = x.number;
        // Counts the suppressions of this sub-condition over all "unless" and "doubt-if" groups on
        // its line, so a second group continues after the first.
        int j = 0;
        while (c.more()) {
          if (c.accept("at")) {
            r.Lok7[subs] = site(c);
          } else if (c.accept("questionable")) {
            r.isk7[subs] = 1;
          } else if (c.peekIs("unless") || c.peekIs("doubt-if")) {
            // word() takes whichever of the two words stands there; "doubt-if" is stored as 1 and
            // "unless" as 0. The do loop then demands at least one reference.
            const bool keep = c.word() == "doubt-if";
            do {
              const Ref s = refOf(c, false);
              if (++j > 10) c.fail("at most 10 suppressions of a sub-condition");
              r.PodT7[subs][j] = s.kind, r.PodU7[subs][j] = s.number, r.PodK7[subs][j] = keep ? 1 : 0;
            } while (atRef(c));
          } else {
            c.fail("unexpected " + c.peek().text);
          }
        }
      } else if (c.peekIs("unless") || c.peekIs("doubt-if")) {
        const bool keep = c.word() == "doubt-if";
        do {
          const Ref s = refOf(c, false);
          // This counter runs over the whole entry, so several such lines add up to the limit of
          // 15.
          if (++levelSuppressions > 15) c.fail("at most 15 suppressions of a code");
          r.PodT70[levelSuppressions] = s.kind, r.PodU70[levelSuppressions] = s.number;
          r.PodK70[levelSuppressions] = keep ? 1 : 0;
        } while (atRef(c));
        if (c.more()) c.fail("unexpected " + c.peek().text);
      } else if (c.accept("refine")) {
        int k = 0;
        while (c.more()) {
          if (++k > 4) c.fail("at most 4 refinements");
          const long long v = c.integer();
          // Checked while still a long long, before the value is narrowed to one byte.
          if (v < 1 || v > ru8) c.fail("no refinement " + std::to_string(v));
          r.Utoc7[k] = static_cast<std::uint8_t>(v);
        }
      } else {
        while (c.more())
          if (!codeAttribute(c, r)) c.fail("unexpected " + c.peek().text);
      }
    }
  }

  void refinement(const Entry& e, Cursor& head, Usl8& r, int n) {
    r.Nom8 = n;
    // After the place word and an optional "dynamic", the variants follow on indented lines, one
    // per line.
    const std::string where = head.word();
    if (where == "after") r.ud8 = 1;
    else if (where == "before") r.ud8 = 2;
    else head.fail("a refinement stands after or before the phrase, not " + where);
    if (head.accept("dynamic")) r.din8 = 1;
    if (head.more()) head.fail("unexpected " + head.peek().text);
    // 2 marks a reference place as unused. The places filled below get 0, or 1 for a negated
    // reference.
    for (long v = 1; v <= 2; ++v)
      for (long b = 1; b <= 3; ++b) r.Ne8[v][b] = 2;
    if (e.lines.size() > 3) Cursor(file_, e.lines[3]).fail("a refinement has two variants");
    for (std::size_t li = 1; li < e.lines.size(); ++li) {
      Cursor c(file_, e.lines[li]);
      // The line's index is also the variant number: the first indented line is variant 1.
      const long v = static_cast<long>(li);
      setText(c, r.Text8[v], c.text(), 40);
      if (c.accept("en=")) setText(c, r.Text8a[v], c.text(), 40);
      c.expect("when");
      long b = 0;
      while (atRef(c)) {
        const Ref x = refOf(c, true);
        if (++b > 3) c.fail("at most 3 references");
        r.Tabl8[v][b] = x.kind, r.Uss8[v][b] = x.number, r.Ne8[v][b] = x.negated ? 1 : 0;
      }
      if (c.more()) c.fail("unexpected " + c.peek().text);
    }
  }

  void replacement(Cursor& c, int n) {
    if (n > rut) c.fail("at most " + std::to_string(rut) + " replacement texts");
    // Replacement texts are plain strings and not records, so recordAt is not used; skipped
    // numbers hold a single blank.
    if (t_.ust.size() < static_cast<std::size_t>(n)) t_.ust.resize(static_cast<std::size_t>(n), " ");
    const std::string s = c.text();
    if (GetANSIString(s) != s) c.fail("\"" + s + "\" holds characters that Windows-1251 lacks");
    t_.ust[static_cast<std::size_t>(n) - 1] = s;
  }

  void dynamicRule(Cursor& c, Usl10& r, int n) {
    r.Nom10 = n;
    // The attributes may come in any order, and none is required.
    while (c.more()) {
      if (c.accept("codes=")) {
        const auto v = c.list();
        if (v.size() > 10) c.fail("at most 10 codes");
        for (std::size_t i = 0; i < v.size(); ++i)
          r.Za10[static_cast<long>(i) + 1] = static_cast<int>(c.toInteger(v[i]));
      } else if (c.accept("ecg=")) {
        const std::string s = c.word();
        if (s != "previous" && s != "current") c.fail("ecg=previous or ecg=current");
        r.Old_new10 = s == "current" ? 1 : 0;
      } else if (c.accept("logic=")) {
        r.log10 = static_cast<int>(c.integer());
      } else if (c.accept("sites=")) {
        // Set as soon as sites are given. The sites then fill lok10 from place 1 on.
        r.loglok10 = 1;
        long k = 0;
        do {
          if (++k > 7) c.fail("at most 7 sites");
          r.lok10[k] = site(c);
        } while (c.accept(","));
      } else if (c.accept("used")) {
        r.Tip10 = 1;
      } else {
        c.fail("unexpected " + c.peek().text);
      }
    }
  }

  // The quoted text comes first and is required; "en=", "values=" and "refs=" follow in any order.
  void overload(Cursor& c, Usl91& r, int n) {
    r.Nom91 = n;
    setText(c, r.Text91, c.text(), 80);
    while (c.more()) {
      if (c.accept("en=")) {
        setText(c, r.Text91a, c.text(), 80);
      } else if (c.accept("values=")) {
        const auto v = c.list();
        if (v.size() > 4) c.fail("at most 4 values");
        for (std::size_t i = 0; i < v.size(); ++i)
          r.Zne91[static_cast<long>(i) + 1] = static_cast<int>(c.toInteger(v[i]));
      } else if (c.accept("refs=")) {
        long k = 0;
        do {
          const Ref x = refOf(c, false);
          if (++k > 2) c.fail("at most 2 references");
          r.Tabl91[k] = x.kind, r.Uss91[k] = x.number;
        } while (c.accept(","));
      } else {
        c.fail("unexpected " + c.peek().text);
      }
    }
  }

  void comparisonEntry(Cursor& c, int n) {
    // All entries live in the arrays of one record, so recordAt does not guard the index and the
    // limit is checked here. once() has already seen n, and a number below 1 never gets this far
    // only if this test's lower side is respected by the source.
    if (n > ru92) c.fail("entry " + std::to_string(n) + " outside 1.." + std::to_string(ru92));
    Usl92& u = t_.ud92;
    while (c.more()) {
      if (c.accept("ref=")) {
        const Ref x = refOf(c, false);
        u.Tabl92[n] = x.kind, u.Uss92[n] = x.number;
      } else if (c.accept("code=")) {
        const long long v = c.integer();
        if (v < 1 || v > ru7) c.fail("a conclusion code in 1.." + std::to_string(ru7) + " expected");
        u.Nom92[n] = static_cast<int>(v);
      } else if (c.accept("causes1=") || c.peekIs("causes2=")) {
        // Causes of an appearance (1) or a disappearance (2): at most two
        // references, "not" for one that must not hold.
        const long side = c.accept("causes2=") ? 2 : 1;
        long k = 0;
        do {
          const Ref x = refOf(c, true);
          if (++k > 2) c.fail("at most 2 causes");
          u.RekT92[n][side][k] = x.kind, u.RekU92[n][side][k] = x.number, u.RekK92[n][side][k] = x.negated ? 1 : 0;
        } while (c.accept(","));
      } else if (c.accept("keep=")) {
        u.PodK92[n] = static_cast<int>(c.integer());
      } else if (c.accept("rek1=") || c.peekIs("rek2=")) {
        // The condition above has consumed "rek1=" or only peeked at "rek2=", so this accept both
        // takes the second key and decides the side. The levels go to places 0 to 2, unlike the
        // other lists here, which start at 1.
        const long side = c.accept("rek2=") ? 2 : 1;
        const auto v = c.list();
        if (v.size() > 3) c.fail("at most 3 levels");
        for (std::size_t i = 0; i < v.size(); ++i)
          u.Rek92[n][side][static_cast<long>(i)] = static_cast<int>(c.toInteger(v[i]));
      } else {
        c.fail("unexpected " + c.peek().text);
      }
    }
  }

  // us0 / ud0: "formulas LIST", "counts LIST", "codes LIST" in the order to run.
  void ruleList(const Entry& e, Usl0& list) {
    for (const Line& line : e.lines) {
      Cursor c(file_, line);
      // An indented line goes on with the kind of the line before it.
      int k = listKind_;
      if (!line.indented) {
        const std::string kind = c.word();
        if (kind == "formulas") k = 5;
        else if (kind == "counts") k = 6;
        else if (kind == "codes") k = 7;
        else c.fail("a rule-list line opens with formulas, counts or codes; not " + kind);
        // A change of kind is written into the list as a negative marker. "formulas 1..3" followed
        // by "codes 7" gives -5, 1, 2, 3, -7, 7 and, from finishList, a closing 0. Repeating the
        // current kind adds no second marker.
        if (k != listKind_) put(list, -k, c);
        listKind_ = k;
      }
      for (int n : numberList(c)) {
        // Negative values are the kind markers and 0 is the end mark, so neither may come from the
        // source.
        if (n < 1) c.fail("a rule-list entry must be positive");
        put(list, n, c);
      }
    }
  }
  void put(Usl0& list, int value, const Cursor& c) {
    // Stops one place early so that finishList still has room for the closing 0.
    if (listLen_ >= r00 - 1) c.fail("more than " + std::to_string(r00 - 1) + " rule-list entries");
    list.Nom0[++listLen_] = value;
  }
  void finishList(Usl0& list, const std::string&) { list.Nom0[listLen_ + 1] = 0; }

  // usp: "order LIST" (the print order) and "group N "text" [priority=P] codes=LIST".
  void printOrder(const Entry& e) {
    Cursor c(file_, e.lines.front());
    const std::string what = c.word();
    if (what == "order") {
      for (const Line& line : e.lines) {
        Cursor l(file_, line);
        // Each line gets a fresh cursor, separate from c, so the word "order" has to be passed
        // over again on the first line.
        if (&line == &e.lines.front()) l.word();
        for (int code : numberList(l)) {
          if (orderLen_ >= ru7) l.fail("more than 127 codes in the print order");
          if (code < 1 || code > ru7) l.fail("no code " + std::to_string(code));
          // orderLen_ belongs to the parser, so a second "order" entry appends to the first.
          t_.usp.Nomp[++orderLen_] = code;
        }
      }
    } else if (what == "group") {
      const long g = c.integer();
      if (g < 1 || g > rug) c.fail("no group " + std::to_string(g));
      setText(c, t_.usp.Text_gr[g], c.text(), 40);
      while (c.more()) {
        if (c.accept("priority=")) {
          t_.usp.Pr_gr[g] = static_cast<int>(c.integer());
        } else if (c.accept("codes=")) {
          const auto v = c.list();
          if (v.size() > 8) c.fail("at most 8 codes in a group");
          for (std::size_t i = 0; i < v.size(); ++i)
            t_.usp.N_gr[g][static_cast<long>(i) + 1] = static_cast<int>(c.toInteger(v[i]));
        } else {
          c.fail("unexpected " + c.peek().text);
        }
      }
    } else if (what == "group-of") {
      // group-of CODE=GROUP ...: the code group of each code (gr_nar).
      while (c.more()) {
        const std::string key = c.word();
        // tokenize splits "12=3" into "12=" and "3", so the key still carries its '=' and the
        // group is the next token.
        if (key.empty() || key.back() != '=') c.fail("CODE=GROUP expected");
        const long code = c.toInteger(key.substr(0, key.size() - 1));
        if (code < 1 || code > ru7) c.fail("no code " + key);
        t_.usp.gr_nar[code] = static_cast<int>(c.integer());
      }
    } else {
      c.fail("usp lines open with order, group or group-of; not " + what);
    }
  }

  TableSet& t_;
  std::string file_;
  std::set<int> seen_;
  // 0 until the first heading. readEntries refuses an indented line before any entry, so numbers
  // are never stored without a kind.
  int listKind_ = 0;
  int listLen_ = 0;
  int orderLen_ = 0;
};

// The pointer to member lets one function serve records whose number fields have different names.
template <class Rec, class Number>
void renumber(std::vector<Rec>& table, Number Rec::*nom) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    Rec& r = table[i];
    // A number of 0 means that no source line defined the record; the one at index 4 gets number
    // 5. Defined records keep theirs.
    if ((r.*nom).get() == 0) r.*nom = static_cast<int>(i) + 1;
  }
}

} // namespace

void ParseSourceFile(TableSet& t, std::string_view fileName, std::string_view text) {
  FileParser(t, std::string(fileName)).parse(text);
}

// Has to run after all files are parsed, because only then is it known which records are gaps. us7
// is handled separately, as its gaps need a phrase as well as a number and the table is brought to
// its full length.
void CompleteTables(TableSet& t) {
  renumber(t.us1, &Usl1::Nom1);
  renumber(t.us2, &Usl2::Nom2);
  renumber(t.us3, &Usl3::Nom3);
  renumber(t.us4, &Usl4::Nom4);
  renumber(t.us5, &Usl5::Nom5);
  renumber(t.us6, &Usl6::Nom6);
  renumber(t.us8, &Usl8::Nom8);
  renumber(t.ud5, &Usl5::Nom5);
  renumber(t.ud6, &Usl6::Nom6);
  renumber(t.ud9, &Usl9::Nom9);
  renumber(t.ud10, &Usl10::Nom10);
  renumber(t.ud91, &Usl91::Nom91);
  // Every code has its record; an unused code the blank phrase.
  t.us7.resize(ru7, Usl7{});
  for (std::size_t i = 0; i < t.us7.size(); ++i) {
    Usl7& r = t.us7[i];
    if (r.Nom7.get() == 0) {
      r.Nom7 = static_cast<int>(i) + 1;
      r.Text7.set(" ");
      r.Text7a.set(" ");
    }
  }
  t.uss = Sled{};
  t.usd = Sled{};
}

TableSet ReadRuleSource(const std::filesystem::path& dir) {
  TableSet t;
  for (const char* name : SourceFiles) {
    const std::filesystem::path p = dir / name;
    // Opened in binary mode, so the bytes arrive unchanged and readEntries deals with CR LF
    // itself. A file that cannot be opened ends the whole read.
    std::ifstream in(p, std::ios::binary);
    if (!in) throw SourceError(p.string() + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    ParseSourceFile(t, name, text.str());
  }
  CompleteTables(t);
  return t;
}

} // namespace q12::reftables
