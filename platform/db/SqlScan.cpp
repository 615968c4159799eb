/*
 * Cuts SQL text into statements without being misled by terminators inside quotes or comments. The
 * splitter asks the span scanner at each position what starts there and jumps past a whole
 * literal, quoted name or comment in one step. Only text outside such spans is compared with the
 * current terminator, which a SET TERM line can replace for the rest of the script.
 */
#include "platform/db/SqlScan.h"
#include "platform/Text.h"

#include <cctype>

namespace plat::db {

// Requires at < sql.size(), as sql[at] is read unchecked. The end returned is one past the span,
// and at least at + 1, so a caller's loop always advances.
SqlSpan sqlSpanAt(std::string_view sql, std::size_t at) {
  const std::size_t n = sql.size();
  const char c = sql[at];
  if (c == '\'' || c == '"') {
    std::size_t j = at + 1;
    while (j < n) {
      if (sql[j] == c) {
        // A doubled quote is an escaped one: 'it''s' is a single span with end 7.
        if (j + 1 < n && sql[j + 1] == c) {
          j += 2;
          continue;
        }
        return {c == '\'' ? SqlSpan::Literal : SqlSpan::QuotedName, j + 1, true};
      }
      ++j;
    }
    return {c == '\'' ? SqlSpan::Literal : SqlSpan::QuotedName, n, false};
  }
  if (c == '-' && at + 1 < n && sql[at + 1] == '-') {
    const std::size_t eol = sql.find('\n', at);
    return {SqlSpan::LineComment, eol == std::string_view::npos ? n : eol, eol != std::string_view::npos};
  }
  if (c == '/' && at + 1 < n && sql[at + 1] == '*') {
    const std::size_t close = sql.find("*/", at + 2);
    return {SqlSpan::BlockComment, close == std::string_view::npos ? n : close + 2, close != std::string_view::npos};
  }
  return {SqlSpan::None, at + 1, false};
}

std::vector<std::string> splitSqlScript(std::string_view script) {
  std::vector<std::string> out;
  std::string term = ";";
  std::string current;
  std::size_t i = 0;
  const std::size_t n = script.size();
  auto flush = [&] {
    std::string st = plat::trimBlanks(current);
    current.clear();
    if (!st.empty()) out.push_back(std::move(st));
  };
  bool onlyBlankSinceStart = true;
  while (i < n) {
    const char c = script[i];
    const SqlSpan span = sqlSpanAt(script, i);
    if (span.kind == SqlSpan::Literal || span.kind == SqlSpan::QuotedName) {
      current.append(script.substr(i, span.end - i));
      i = span.end;
      onlyBlankSinceStart = false;
    } else if (span.kind != SqlSpan::None) {
      // Comments ahead of a statement are dropped; those inside it stay.
      if (!onlyBlankSinceStart) current.append(script.substr(i, span.end - i));
      i = span.end;
    } else if (script.substr(i, term.size()) == term) {
      flush();
      i += term.size();
      onlyBlankSinceStart = true;
    } else {
      // SET TERM ends with the old terminator: recognise it by its own text.
      if (onlyBlankSinceStart && (c == 'S' || c == 's') && i + 8 <= n) {
        if (plat::upperAscii(script.substr(i, 8)) == "SET TERM") {
          const auto eol = script.find('\n', i);
          const std::size_t stop = eol == std::string_view::npos ? n : eol;
          std::string line(script.substr(i + 8, stop - i - 8));
          line.erase(0, line.find_first_not_of(" \t"));
          // A line that names no terminator keeps the one in force.
          const std::string next = line.substr(0, line.find_first_of(" \t\r"));
          if (!next.empty()) term = next;
          // Skipping to the line end also swallows the old terminator, as in "SET TERM ^ ;".
          i = stop;
          continue;
        }
      }
      if (!std::isspace(static_cast<unsigned char>(c))) onlyBlankSinceStart = false;
      current += c;
      ++i;
    }
  }
  // The last statement needs no terminator.
  flush();
  return out;
}

} // namespace plat::db
