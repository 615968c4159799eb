// Unit AnalysisLoad: a stored study loaded for analysis (service/intake/
// BaseLoadInfo.cpp) and its small companions: the measurement summary lines
// of an ECG and the list of a patient's earlier studies.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/Glob.h"

namespace plat::db {
class Database;
}

namespace q12 {

class TFBase;
class TPacientInfo;
class TQ12ECGObj;

// Fills Pacient with study StudyID of db: the legacy card of LoadDan, the
// long-lead folders LongLeads/3 and LongLeads/12 of the work folder Path,
// the registration stamp, the lead layout of LoadOtv, the codes of
// LoadDgnCodes, the main ECG into FT_WithOut_Filter (with Notv, Zadacha,
// Strok, tm0 and Length_T), unless Pacient's FGroupeLoad is set the 30-
// and 60-second long leads and the first additional registration (through
// Q12ff, which then holds the last of them; a record of the call's own
// when Q12ff is null), and with LoadDecision the expert's decision; the
// study becomes the back-end's study under work (SetPacientNum).
// Returns 0 when the load ran or had nothing to do (KatCreated false: the
// target unchanged), 1 when LoadDan has no row for the study. A failure
// raises TMyException whose source names the failing block and the study
// ("LoadInfo Dataset_5 12"); what was filled before stays.
std::int32_t LoadInfo(TFBase& base, TPacientInfo& Pacient, bool KatCreated, std::int32_t StudyID,
                      plat::db::Database& db, TQ12ECGObj* Q12ff, bool LoadDecision);
// Two lines of a measurement table (heart rate and intervals; electrical
// axis), as HTML into ll and as plain text into llNotHTML (both cleared
// first); one line each in the short form of the rhythm code 21. The
// callers pass the table of the last analysis, Glob::tpr.
void GetECGInfo(const Tpar& table, std::vector<std::string>& ll, std::vector<std::string>& llNotHTML);
// Clears ll.
void GetDiagnose(std::vector<std::string>& ll);
// Empties Base::DynArch; with true, the back-end's pFIBDataSet1 holds the
// earlier studies of its analysis object's current study (procedure
// setdinmode, without "отказ" rows, newest first, then by id), with false
// it is emptied.
void SetDinMode(TFBase& base, bool Value);

} // namespace q12
