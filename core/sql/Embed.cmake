# Writes a C++ source that holds the schema scripts as byte arrays.
#   cmake -DOUT=<file.cpp> -DFILES=<a.sql;b.sql;...> -P Embed.cmake
set(body "")
set(table "")
set(index 0)
foreach(f ${FILES})
  file(READ ${f} hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  get_filename_component(name ${f} NAME)
  string(APPEND body "const unsigned char kScript${index}[] = {${bytes}0};\n")
  string(APPEND table "    {\"${name}\", std::string_view(reinterpret_cast<const char*>(kScript${index}), ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUT}.tmp "// Generated from core/sql by core/sql/Embed.cmake; do not edit.
#include \"core/DatabaseSchema.h\"

namespace Q12_NS {
namespace {
${body}
const SchemaScript kScripts[] = {
${table}};
} // namespace

std::span<const SchemaScript> schemaScripts() { return kScripts; }

} // namespace Q12_NS
")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUT}.tmp ${OUT})
file(REMOVE ${OUT}.tmp)
