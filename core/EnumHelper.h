// Enumerations of gender, constitution and log files with their names.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Build.h"
#include "platform/Checked.h"

namespace Q12_NS {

enum class TGenderEnum { FEMALE = 0, MALE = 1, UNDEFINED = 2 };
inline constexpr int GSize = 3;
extern const plat::Arr<std::string_view, 0, GSize - 1> GenderNames;

enum class TConstitutionEnum { NORMOSTENIC = 0, HYPERSTENIC = 1, ASTENIC = 2, STENUNDEFINED = 3 };
inline constexpr int CSize = 4;
extern const plat::Arr<std::string_view, 0, CSize - 1> ConstitutionNames;

enum class TLogTypeEnum { COMMON = 0, PROTOCOL = 1, STACK = 2, UPGRADE = 3, DBCOPY = 4 };
inline constexpr int LOGTYPESIZE = 5;
extern const plat::Arr<std::string_view, 0, LOGTYPESIZE - 1> LogFileNames;

enum class TLogLevelEnum { ERROR = 0, DEBUG = 1, FINE = 2 };
extern const plat::Arr<std::string_view, 0, 2> LogLevelNames;

// Name of a gender code: "Ж" for 0, "М" for 1, "-" for any other value.
std::string Gender(std::int32_t Index);
// Name of a constitution code 0..2, "-" for any other value.
std::string Constitution(std::int32_t Index);

} // namespace Q12_NS
