/*
 * Keeps display and file names in tables indexed by the numeric enumeration values, so the order
 * of entries must follow the enumerations.
 */
#include "core/EnumHelper.h"

namespace Q12_NS {

const plat::Arr<std::string_view, 0, GSize - 1> GenderNames{{"Ж", "М", "-"}};
const plat::Arr<std::string_view, 0, CSize - 1> ConstitutionNames{{"НОРМОСТЕНИК", "ГИПЕРСТЕНИК", "АСТЕНИК", "-"}};
const plat::Arr<std::string_view, 0, LOGTYPESIZE - 1> LogFileNames{
    {"common.log", "protocol.log", "stack.log", "upgrade.log", "db_copy.log"}};
const plat::Arr<std::string_view, 0, 2> LogLevelNames{{"ERROR", "DEBUG", "FINE"}};

std::string Gender(std::int32_t Index) {
  return std::string(Index == 0 || Index == 1 ? GenderNames[Index] : GenderNames[2]);
}

std::string Constitution(std::int32_t Index) {
  // The range test precedes the lookup, so -1 or 7 yields entry 3, "-".
  return std::string(Index >= 0 && Index <= 2 ? ConstitutionNames[Index] : ConstitutionNames[3]);
}

} // namespace Q12_NS
