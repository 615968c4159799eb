// What the intake stores for a registered study: its ECG rows, the sound
// file and the anonymous statistics row of a new examination.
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

class TFBase;
class TPacientInfo;
class TQ12ECGObj;

// Stores the record as an ECG row of study Base::StudyID (one row per main
// type: a row of type 0, 14, 15, 18, 19 or 20 already there is kept and
// nothing is written); a one-lead minute of another type than ONE_ECG is
// stored halved to 125 Hz; Leads_Count 3 and leads 1, 11, 6 for D_A_J;
// Breath from Pacient. With Reload the study is then loaded into
// Vyru_DB's current record (LoadInfo, load-decision true; FPacientNum :=
// Base::StudyID); a failed reload is not an error. Answers 0. Database
// errors reach the caller.
std::int32_t SaveECG(TFBase& base, TPacientInfo& Pacient, TQ12ECGObj& Q12ff, bool Reload);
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
