// Scanning of SQL text as Firebird reads it: the pieces a scanner steps over
// whole (string literals, quoted names, comments), and the split of a script
// in isql form into its statements. The parameter scan of statements, the
// schema reader and the script runners all use these.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plat::db {

// A piece that starts at a position of SQL text.
struct SqlSpan {
  enum Kind {
    None,          // ordinary text: no literal, quoted name or comment starts here
    Literal,       // '...' (a doubled quote stands for one inside)
    QuotedName,    // "..." (likewise)
    LineComment,   // -- up to the end of the line (the line end is not part of it)
    BlockComment,  // /* ... */
  };
  Kind kind = None;
  std::size_t end = 0;  // position after the piece (the text's end when it is not closed)
  bool closed = false;  // a literal, quoted name or block comment ends before the text does
};

// The literal, quoted name or comment starting at sql[at] (at < sql.size());
// kind None with end at + 1 when none starts there.
SqlSpan sqlSpanAt(std::string_view sql, std::size_t at);

// The statements of a script in isql form, in order, without their
// terminators and surrounding blanks: ";" ends a statement until a
// "SET TERM <t>" line (ended by the terminator in force) makes <t> the
// terminator; a SET TERM line that names none keeps it. Comments before a
// statement and the SET TERM lines are dropped; literals, quoted names and
// comments inside a statement are kept.
std::vector<std::string> splitSqlScript(std::string_view script);

} // namespace plat::db
