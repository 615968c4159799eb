// A patient's full name split into its parts, as the patient look-up and the
// catalogue import compare names.
#pragma once
#include <string>
#include <string_view>

namespace q12 {

// Surname, first name and patronymic of a full name, upper-case: words
// separated by runs of blanks, "." and "_"; words 3 to 10 form the
// patronymic; two-letter initials written together ("ИП") split.
void DivideFIO(std::string_view FIO, std::string& Fam, std::string& Name, std::string& PName);

} // namespace q12
