// The SQL scan shared by the statement parameters, the schema reader and the
// script splitter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/SqlScan.h"

using plat::db::splitSqlScript;
using plat::db::SqlSpan;
using plat::db::sqlSpanAt;

TEST(SqlScan, PiecesEndWhereFirebirdEndsThem) {
  struct Case {
    const char* text;
    std::size_t at;
    SqlSpan::Kind kind;
    std::size_t end;
    bool closed;
  };
  const Case cases[] = {
      {"x = 'a''b' + 1", 4, SqlSpan::Literal, 10, true},  // a doubled quote stays inside
      {"''", 0, SqlSpan::Literal, 2, true},
      {"'open''", 0, SqlSpan::Literal, 7, false},
      {"\"A\"\"B\".x", 0, SqlSpan::QuotedName, 6, true},
      {"-- note\nnext", 0, SqlSpan::LineComment, 7, true},  // the line end is not part of it
      {"a -- last", 2, SqlSpan::LineComment, 9, false},
      {"/* a * / b */c", 0, SqlSpan::BlockComment, 13, true},
      {"/* open", 0, SqlSpan::BlockComment, 7, false},
      {"/*/", 0, SqlSpan::BlockComment, 3, false},
      {"a - b / c", 2, SqlSpan::None, 3, false},
      {"a - b / c", 6, SqlSpan::None, 7, false},
      {"-", 0, SqlSpan::None, 1, false},
  };
  for (const Case& c : cases) {
    const SqlSpan s = sqlSpanAt(c.text, c.at);
    EXPECT_EQ(s.kind, c.kind) << c.text;
    EXPECT_EQ(s.end, c.end) << c.text;
    EXPECT_EQ(s.closed, c.closed) << c.text;
  }
}

TEST(SqlScan, ScriptsSplitAtTheTerminatorInForceOnly) {
  struct Case {
    const char* script;
    std::vector<std::string> statements;
  };
  const Case cases[] = {
      {"select 'a;b', \"c;d\" from t; -- x;\n/* y; */ select 2 from t",
       {"select 'a;b', \"c;d\" from t", "select 2 from t"}},
      {"insert into t values ('it''s; one');", {"insert into t values ('it''s; one')"}},
      {"select 1 from t /* kept; */ where x = 1;", {"select 1 from t /* kept; */ where x = 1"}},
      {"SET TERM !! ;\nexecute block as begin x = 1; end!!\nSET TERM ; !!\nselect 1 from t;",
       {"execute block as begin x = 1; end", "select 1 from t"}},
      {"select 'never closed; at all", {"select 'never closed; at all"}},
      {" \n ; ;\n", {}},
      // A SET TERM line naming no terminator keeps the one in force (it used
      // to make every position an end of statement and never return).
      {"SET TERM\nselect 1 from t; select 2 from t;", {"select 1 from t", "select 2 from t"}},
      {"SET TERM \r\nselect 1 from t;", {"select 1 from t"}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitSqlScript(c.script), c.statements) << c.script;
}
