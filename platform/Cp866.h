// Code page 866 (the Cyrillic DOS page) <-> UTF-8. The DOS-era legacy data
// files keep their texts in it; they are converted at the edge, where such a
// file is read or written.
#pragma once
#include <string>
#include <string_view>

namespace plat {

// UTF-8 -> code page 866. Characters the page lacks (and malformed UTF-8
// sequences) become '?'.
std::string toCp866(std::string_view utf8);
// Code page 866 -> UTF-8; every byte has a character.
std::string fromCp866(std::string_view cp866);

} // namespace plat
