// What the intake attaches to a registered study beside its ECG rows: the
// sound file and the anonymous statistics row of a new examination.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/DateTime.h"

namespace plat::db {
class Database;
}

namespace q12 {

// study.wav of study stID := the file's bytes (trace and write lines
// "saveWave"); the file's error when it cannot be read.
void saveWave(plat::db::Database& db, const std::string& FName, std::int32_t stID);
// The anonymous statistics row of a new examination (table statistic):
// area and doctor codes of GET_AREA_ID and GET_Doctor_ID, the ten codes,
// the day number and year of ExamDate and the institution Instit.
void AddStatInfo(plat::db::Database& db, std::int16_t BirthYear, bool Gender,
                 const std::array<std::uint8_t, 10>& ResultCodes, std::string_view Doctor, std::string_view Area,
                 plat::TDateTime ExamDate);

} // namespace q12
