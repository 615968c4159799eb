// Fuzz target: the splitter of SQL scripts (the isql form of the schema
// scripts: statements ended by the terminator, SET TERM changing it) on any
// text: it ends, and every statement it hands out is a non-empty piece of
// the script as written there, without surrounding blanks.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/db/SqlScan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  for (const std::string& st : plat::db::splitSqlScript(script)) {
    if (st.empty() || st.size() > script.size()) std::abort();
    if (st.front() == ' ' || st.back() == ' ' || st.front() == '\n' || st.back() == '\n') std::abort();
    // Past its leading white space (a dropped comment may stand between),
    // the statement is a part of the script as written.
    std::string_view body(st);
    while (!body.empty() && std::isspace(static_cast<unsigned char>(body.front()))) body.remove_prefix(1);
    if (script.find(body) == std::string_view::npos) std::abort();
  }
  return 0;
}
