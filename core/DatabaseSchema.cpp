/*
 * Builds a database from the schema scripts and checks an existing one against the same scripts,
 * so their SQL text is the one description of the structure. Each statement is cut into tokens;
 * from these, one path collects the names a database must have, while another lists the statements
 * as typed objects and a table's columns. Opening attaches first, then compares the system tables
 * with the collected names, and throws when something is lacking. The comparison runs one way:
 * extra objects and longer text columns in the database are accepted.
 */
#include "core/DatabaseSchema.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace Q12_NS {

namespace {

using plat::db::Database;
using plat::db::Error;
using plat::db::Statement;
using plat::db::Transaction;

// ------------------------------------------------------------ tokens

struct Token {
  // Literals have a kind of their own, so a quoted text 'TABLE' cannot pass for the keyword.
  // Quoted names count as words because they stand where a name is expected.
  enum Kind { Word, Number, Punct, Literal } kind;
  std::string text;  // words upper-cased (quoted names as written)
};

// Cuts a statement into tokens, dropping blanks and comments. Unquoted words are upper-cased as
// Firebird stores such names, so they compare directly with the names read from its system tables.
// Punctuation comes out one character at a time.
std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    const plat::db::SqlSpan span = plat::db::sqlSpanAt(s, i);
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (span.kind == plat::db::SqlSpan::LineComment || span.kind == plat::db::SqlSpan::BlockComment) {
      i = span.end;
    } else if (span.kind != plat::db::SqlSpan::None) {
      // A literal or quoted name: its text without the quotes, a doubled
      // quote as one.
      std::string text;
      // Inside the span a quote sign can only be the first of a doubled pair, so one is kept and
      // the second skipped: 'it''s' gives it's. An unclosed span has no final quote to leave out.
      for (std::size_t j = i + 1; j < span.end - (span.closed ? 1 : 0); ++j) {
        text += s[j];
        if (s[j] == c) ++j;
      }
      out.push_back({span.kind == plat::db::SqlSpan::QuotedName ? Token::Word : Token::Literal, text});
      i = span.end;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::size_t j = i;
      std::string text;
      // "$" is accepted after the first character, so a name such as RDB$TRIGGERS stays one word.
      while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_' || s[j] == '$'))
        text += static_cast<char>(std::toupper(static_cast<unsigned char>(s[j++])));
      out.push_back({Token::Word, text});
      i = j;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      std::size_t j = i;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      out.push_back({Token::Number, std::string(s.substr(i, j - i))});
      i = j;
    } else {
      out.push_back({Token::Punct, std::string(1, c)});
      ++i;
    }
  }
  return out;
}

// An index past the end gives false, here and in isPunct, so callers can look ahead without
// checking the size first.
bool isWord(const std::vector<Token>& t, std::size_t i, std::string_view w) {
  return i < t.size() && t[i].kind == Token::Word && t[i].text == w;
}
bool isPunct(const std::vector<Token>& t, std::size_t i, char c) {
  return i < t.size() && t[i].kind == Token::Punct && t[i].text[0] == c;
}

// The elements of a parenthesised list starting at t[open] ("("): the token
// ranges between the top-level commas. `next` receives the position after ")".
std::vector<std::pair<std::size_t, std::size_t>> listElements(const std::vector<Token>& t, std::size_t open,
                                                              std::size_t& next) {
  // For ( A INT , B VARCHAR ( 10 ) ) with "(" at 0, the ranges are [1, 3) and [4, 9) and next is
  // 10. The end of a range is the position of its comma or closing bracket, not part of the
  // element.
  std::vector<std::pair<std::size_t, std::size_t>> out;
  int depth = 0;
  std::size_t start = open + 1;
  for (std::size_t i = open; i < t.size(); ++i) {
    if (isPunct(t, i, '(')) {
      ++depth;
    } else if (isPunct(t, i, ')')) {
      if (--depth == 0) {
        if (i > start) out.emplace_back(start, i);
        next = i + 1;
        return out;
      }
    } else if (depth == 1 && isPunct(t, i, ',')) {
      // Only commas at depth 1 separate elements, so the one in NUMERIC(9, 2) stays inside its
      // column. An empty element before a comma is still listed; its first token is then the comma
      // itself, which callers pass over as not being a word.
      out.emplace_back(start, i);
      start = i + 1;
    }
  }
  // Without a closing bracket the last, unfinished element is left out and the position is the end
  // of the tokens.
  next = t.size();
  return out;
}

// ------------------------------------------------------------ expected structure

struct Expected {
  // What the scripts demand of a database. Indexes are not collected, so a missing index goes
  // unreported, and a constraint counts only when the script names it.
  std::set<std::string> tables, views, generators, triggers, procedures, functions, constraints;
  std::map<std::string, std::vector<std::string>> columns;      // relation -> columns in order
  std::map<std::string, int> textLengths;                        // "TABLE.COLUMN" -> characters
  std::map<std::string, std::vector<std::string>> parameters;    // procedure -> parameters
};

// Records the columns of a table or view under its name. withTypes is false for a view, whose list
// holds bare column names: there is no type to read and no table constraint to tell apart.
void collectColumns(const std::vector<Token>& t, std::size_t open, const std::string& table, Expected& e,
                    bool withTypes) {
  std::size_t next = 0;
  for (auto [b, end] : listElements(t, open, next)) {
    if (t[b].kind != Token::Word) continue;
    const std::string& first = t[b].text;
    if (withTypes &&
        (first == "CONSTRAINT" || first == "PRIMARY" || first == "FOREIGN" || first == "UNIQUE" || first == "CHECK")) {
      // A table constraint is no column, but its name, when given, must exist in the database too.
      if (first == "CONSTRAINT" && b + 1 < end) e.constraints.insert(t[b + 1].text);
      continue;
    }
    e.columns[table].push_back(first);
    // The bound keeps the number within this element. For NAME VARCHAR(40) the tokens from b are
    // NAME, VARCHAR, "(", 40, ")", so the length is at b + 3 and end is b + 5.
    if (withTypes && b + 4 < end + 1 && (isWord(t, b + 1, "VARCHAR") || isWord(t, b + 1, "CHAR")) &&
        isPunct(t, b + 2, '(') && t[b + 3].kind == Token::Number)
      e.textLengths[table + "." + first] = std::stoi(t[b + 3].text);
  }
}

// Input and output parameters go into one list per procedure; the database is later asked for its
// parameters without regard to direction as well.
void collectParameters(const std::vector<Token>& t, std::size_t open, const std::string& proc, Expected& e,
                       std::size_t& next) {
  for (auto [b, end] : listElements(t, open, next))
    if (t[b].kind == Token::Word) e.parameters[proc].push_back(t[b].text);
}

// Adds what one statement creates to the expected structure. The kind is taken from the second
// token and the name from the third; statements of other forms add nothing.
void collect(const std::string& statement, Expected& e) {
  const auto t = tokenize(statement);
  if (t.size() < 3) return;
  if (isWord(t, 0, "CREATE")) {
    const std::string& kind = t[1].text;
    const std::string& name = t[2].text;
    if (kind == "TABLE") {
      e.tables.insert(name);
      if (isPunct(t, 3, '(')) collectColumns(t, 3, name, e, true);
    } else if (kind == "VIEW") {
      e.views.insert(name);
      if (isPunct(t, 3, '(')) collectColumns(t, 3, name, e, false);
    } else if (kind == "GENERATOR" || kind == "SEQUENCE") {
      e.generators.insert(name);
    } else if (kind == "TRIGGER") {
      e.triggers.insert(name);
    } else if (kind == "FUNCTION") {
      e.functions.insert(name);
    } else if (kind == "PROCEDURE") {
      e.procedures.insert(name);
      e.parameters[name];
      std::size_t i = 3;
      // i goes in by value as the opening bracket and comes back by reference as the position
      // after the list, where RETURNS is looked for. Without input parameters it stays at 3, and
      // RETURNS is found there.
      if (isPunct(t, i, '(')) collectParameters(t, i, name, e, i);
      if (isWord(t, i, "RETURNS") && isPunct(t, i + 1, '(')) collectParameters(t, i + 1, name, e, i);
    }
  } else if (isWord(t, 0, "ALTER") && isWord(t, 1, "TABLE") && isWord(t, 3, "ADD") && isWord(t, 4, "CONSTRAINT") &&
             t.size() > 5) {
    // Tokens 0 to 5 are ALTER, TABLE, the table, ADD, CONSTRAINT and the constraint's name.
    e.constraints.insert(t[5].text);
  }
}

const Expected& expected() {
  // The scripts are parsed on the first call only; the static's initialisation is thread-safe, and
  // later calls share the constant result.
  static const Expected e = [] {
    Expected x;
    for (const SchemaScript& s : schemaScripts())
      for (const std::string& st : splitSqlScript(s.text)) collect(st, x);
    return x;
  }();
  return e;
}

// Collects the first column of a query's rows into a set, which the comparison then searches by
// name.
std::set<std::string> names(Transaction& tr, std::string_view sql) {
  std::set<std::string> out;
  Statement s(tr, sql);
  while (s.fetch()) out.insert(s.row().asText(std::size_t{0}));
  return out;
}

} // namespace

// Gives one entry per statement, in script order and with its full text. A statement of no
// recognised form is kept as Other, so none is lost from the list.
std::vector<SchemaObject> schemaObjects() {
  std::vector<SchemaObject> out;
  for (const SchemaScript& script : schemaScripts())
    for (const std::string& st : splitSqlScript(script.text)) {
      const auto t = tokenize(st);
      SchemaObject o{SchemaObject::Other, "", "", st};
      if (t.size() >= 3 && isWord(t, 0, "CREATE")) {
        const std::string& kind = t[1].text;
        o.name = t[2].text;
        if (kind == "GENERATOR" || kind == "SEQUENCE") o.kind = SchemaObject::Generator;
        else if (kind == "TABLE") o.kind = SchemaObject::Table;
        else if (kind == "FUNCTION") o.kind = SchemaObject::Function;
        else if (kind == "PROCEDURE") o.kind = SchemaObject::Procedure;
        else if (kind == "VIEW") o.kind = SchemaObject::View;
        else if (kind == "TRIGGER" && isWord(t, 3, "FOR") && t.size() > 4) {
          o.kind = SchemaObject::Trigger;
          o.table = t[4].text;
        } else if (kind == "INDEX" && isWord(t, 3, "ON") && t.size() > 4) {
          o.kind = SchemaObject::Index;
          // The owner is the table after ON, as it is the one after FOR for a trigger.
          o.table = t[4].text;
        }
      } else if (t.size() > 5 && isWord(t, 0, "ALTER") && isWord(t, 1, "TABLE") && isWord(t, 3, "ADD") &&
                 isWord(t, 4, "CONSTRAINT")) {
        o.kind = SchemaObject::Constraint;
        o.table = t[2].text;
        o.name = t[5].text;
      }
      out.push_back(std::move(o));
    }
  return out;
}

// Reads the columns of a CREATE TABLE statement in their written order; a text of any other form
// gives an empty list. Table-level constraints are passed over.
std::vector<SchemaColumn> tableColumns(std::string_view createTable) {
  std::vector<SchemaColumn> out;
  const auto t = tokenize(createTable);
  if (t.size() < 4 || !isWord(t, 0, "CREATE") || !isWord(t, 1, "TABLE") || !isPunct(t, 3, '(')) return out;
  std::size_t next = 0;
  for (auto [b, end] : listElements(t, 3, next)) {
    if (t[b].kind != Token::Word) continue;
    const std::string& first = t[b].text;
    if (first == "CONSTRAINT" || first == "PRIMARY" || first == "FOREIGN" || first == "UNIQUE" || first == "CHECK")
      continue;
    SchemaColumn c;
    c.name = first;
    for (std::size_t i = b + 1; i < end; ++i) {
      // NOT NULL becomes a flag and stays out of the type text, whose tokens are joined with
      // blanks: "NAME VARCHAR(40) NOT NULL" gives the type "VARCHAR ( 40 )", notNull set and
      // textLength 40.
      if (isWord(t, i, "NOT") && isWord(t, i + 1, "NULL")) {
        c.notNull = true;
        ++i;
        continue;
      }
      if (!c.type.empty()) c.type += ' ';
      c.type += t[i].text;
    }
    if ((isWord(t, b + 1, "VARCHAR") || isWord(t, b + 1, "CHAR")) && isPunct(t, b + 2, '(') &&
        t[b + 3].kind == Token::Number)
      c.textLength = std::stoi(t[b + 3].text);
    out.push_back(std::move(c));
  }
  return out;
}

// Creates the database and runs the scripts in order. If any statement fails, the new database is
// dropped and the error passed on.
void createDatabase(const std::string& location, const plat::db::Credentials& credentials) {
  plat::db::CreateOptions options;
  options.defaultCharset = "WIN1251";
  Database db = Database::create(location, credentials, options);
  try {
    for (const SchemaScript& script : schemaScripts()) {
      for (const std::string& st : splitSqlScript(script.text)) {
        // Each statement is committed by itself, because Firebird carries out structure changes at
        // commit and later statements build on the objects of earlier ones.
        Transaction tr(db);
        try {
          tr.execute(st);
          tr.commit();
        } catch (const Error& e) {
          // The first line of the statement is enough to identify it in the message; a one-line
          // statement is quoted whole.
          const std::string head = st.substr(0, st.find('\n'));
          throw Error(std::string(e.what()) + "\n(" + std::string(script.name) + ": " + head + ")", location, e.code());
        }
      }
    }
  } catch (...) {
    // A failing drop is swallowed so that the caller gets the error that stopped the creation, not
    // the one from cleaning up.
    try {
      db.drop();
    } catch (const Error&) {
    }
    throw;
  }
}

// Returns one text per lacking object, or an empty list when the structure fits. The system tables
// are read into sets first and compared after the transaction has ended.
std::vector<std::string> missingStructure(Database& db) {
  const Expected& e = expected();
  std::vector<std::string> missing;
  Transaction tr(db, true);

  std::set<std::string> tables, views;
  {
    // Tables and views share one system table; a row with a view definition is a view. The system
    // flag may be null for user objects, hence the coalesce.
    Statement s(tr,
                "select rdb$relation_name, iif(rdb$view_blr is null, 0, 1) from rdb$relations "
                "where coalesce(rdb$system_flag, 0) = 0");
    while (s.fetch()) (s.row().asInt(1) ? views : tables).insert(s.row().asText(std::size_t{0}));
  }
  std::set<std::string> columns;
  std::map<std::string, int> lengths;
  {
    Statement s(tr,
                "select rf.rdb$relation_name, rf.rdb$field_name, f.rdb$character_length "
                "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
                "where coalesce(rf.rdb$system_flag, 0) = 0");
    while (s.fetch()) {
      const std::string key = s.row().asText(std::size_t{0}) + "." + s.row().asText(1);
      columns.insert(key);
      // The character length is null for columns that are not text, so these get no entry and no
      // length check.
      if (!s.row().isNull(2)) lengths[key] = static_cast<int>(s.row().asInt(2));
    }
  }
  const auto generators =
      names(tr, "select rdb$generator_name from rdb$generators where coalesce(rdb$system_flag, 0) = 0");
  const auto triggers = names(tr, "select rdb$trigger_name from rdb$triggers where coalesce(rdb$system_flag, 0) = 0");
  const auto procedures =
      names(tr, "select rdb$procedure_name from rdb$procedures where coalesce(rdb$system_flag, 0) = 0");
  const auto functions =
      names(tr, "select rdb$function_name from rdb$functions where coalesce(rdb$system_flag, 0) = 0");
  // Names that the database gave to unnamed constraints are in this set too; they do no harm, as
  // only absent names are reported.
  const auto constraints = names(tr, "select rdb$constraint_name from rdb$relation_constraints");
  std::set<std::string> parameters;
  {
    Statement s(tr, "select rdb$procedure_name, rdb$parameter_name from rdb$procedure_parameters");
    while (s.fetch()) parameters.insert(s.row().asText(std::size_t{0}) + "." + s.row().asText(1));
  }
  tr.commit();

  auto require = [&](const std::set<std::string>& want, const std::set<std::string>& have, const char* what) {
    for (const auto& n : want)
      if (!have.count(n)) missing.push_back(std::string(what) + " " + n);
  };
  require(e.tables, tables, "table");
  require(e.views, views, "view");
  for (const auto& [rel, cols] : e.columns) {
    // A missing relation has been reported above; listing each of its columns as well would bury
    // the other entries.
    if (!tables.count(rel) && !views.count(rel)) continue;
    for (const auto& c : cols) {
      const std::string key = rel + "." + c;
      if (!columns.count(key)) {
        missing.push_back("column " + key);
        continue;
      }
      const auto want = e.textLengths.find(key);
      const auto have = lengths.find(key);
      // Only a column shorter than the script's is reported: 80 characters where 100 are wanted is
      // an entry, 120 is not. The order of the columns is not compared.
      if (want != e.textLengths.end() && have != lengths.end() && have->second < want->second)
        missing.push_back("column " + key + " holds " + std::to_string(have->second) + " characters, needs " +
                          std::to_string(want->second));
    }
  }
  require(e.generators, generators, "generator");
  require(e.triggers, triggers, "trigger");
  require(e.functions, functions, "function");
  require(e.procedures, procedures, "procedure");
  for (const auto& [proc, params] : e.parameters) {
    // A missing procedure is already in the list, so its parameters are not added one by one.
    if (!procedures.count(proc)) continue;
    for (const auto& p : params)
      if (!parameters.count(proc + "." + p)) missing.push_back("parameter " + proc + "." + p);
  }
  require(e.constraints, constraints, "constraint");
  return missing;
}

// Returns the attached database only when nothing is missing. It changes nothing in a database
// that does not fit, but throws.
Database openDatabase(const std::string& location, const plat::db::Credentials& credentials) {
  Database db = Database::attach(location, credentials);
  std::vector<std::string> missing;
  try {
    missing = missingStructure(db);
  } catch (const Error& e) {
    // Rethrown to say which database could not be read, with the code and failure of the first
    // error kept for the caller.
    throw Error("The database \"" + location + "\" cannot be read: " + e.what(), location, e.code(), e.failure());
  }
  if (!missing.empty()) {
    std::string list;
    // At most five entries are spelled out: with seven missing, the message names five and ends in
    // "... (7 in all)".
    for (std::size_t i = 0; i < missing.size() && i < 5; ++i) list += (i ? ", " : "") + missing[i];
    if (missing.size() > 5) list += ", ... (" + std::to_string(missing.size()) + " in all)";
    throw Error("The database \"" + location + "\" is not of the structure of this program: it lacks " + list,
                location);
  }
  return db;
}

} // namespace Q12_NS
