// The steps of loading one stored study into an analysis-side study record
// TPacientInfo, shared by the catalogue's load (TFKatalog::LoadInfo, for the
// work form) and the back-end's load for analysis (LoadInfo, for the
// registration, the comparison and the packages). The two loads take the
// same rows in the same order and differ in a few rules, chosen by TRules.
//
// Every statement runs in a read transaction of its own on the given
// connection, with the study id (and the ECG row id) bound as parameters.
// Sample arrays are cleared whole before they are filled, and what a stored
// recording holds beyond an array's bounds (60,000 samples per lead, 12
// channels, 22,500 samples of a long lead) is dropped; a channel whose lead
// code is outside 1..12 is not stored. A stored recording whose blob is
// shorter than its size says fails the step.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "platform/db/Db.h"
#include "service/record/PacientInfo.h"

namespace q12 {

namespace StudyLoad {

// The catalogue's rules or those of the load for analysis.
enum class TRules { Catalogue, Analysis };

// The rows a select on one id gives, each statement in a read transaction
// of its own.
std::vector<plat::db::Row> Rows(plat::db::Database& db, std::string_view sql, std::int32_t id);

// The earlier studies of the patient of a study (procedure setdinmode)
// without those whose comment is "отказ", newest first, then by id.
std::vector<plat::db::Row> EarlierStudies(plat::db::Database& db, std::int32_t study);

// The legacy card from the row of procedure LoadDan: the texts trimmed and
// cut to their fields (the catalogue upper-cases every letter of them, the
// analysis Latin letters only, the comment every letter), the birth year
// modulo 100 (std::runtime_error "'<text>' is not a valid integer value"
// when sgr is none), the gender letter, the numbers, the urgency comment and
// the long-lead flags; the catalogue also takes the birth day and month and
// the card number.
void TakeLegacyCard(const plat::db::Row& r, TPacientInfo& P, TRules rules);

// The patient keys of a long-lead folder's Pacient.dta.
struct TPoliceKeys {
  std::string Company, Seria, Num, IdNum, Name, Fam, PName;
  plat::TDateTime BirthDate = 0;
  std::int32_t OnlyBirthYear = 0, Gender = 0;
  std::string Address, WorkPlace, InsuranceContract;
};
// Writes the keys into [Police] of folder/Pacient.dta and LeadsCount = lc
// into [Common] (with registrator, also RegistratorType 11 and
// RegistratorClass 1); other keys of the file stay. The folder is created
// with its missing parents. Errors of the file system and of the ini file.
void WritePacientDta(const std::string& folder, const TPoliceKeys& keys, std::int32_t lc, bool registrator);

// The long-lead folder <Path>/LongLeads/<leads> (leads 3 or 12): Pacient.dta
// from the study's patient row, uid.dta (the shared descriptor uidECG with
// the study id and the entry time of the newest 200-Hz long-lead row of
// that lead count, 0 without one), the attached files of that row (table
// tmpfiles; each name reduced to a plain file name in the folder) after the
// folder's *.tmp files are deleted, and tmh.dta with the row's recording
// (empty without a row). The row's recording passes through Base::tmp_stream,
// which is cleared first; its id goes to ECG_ID (3 leads) or ECG_ID12.
void ExportLongLeadFolder(plat::db::Database& db, std::int32_t study, std::int32_t leads);

// The registration stamp FKat (and its copy FKT) from the study row.
void TakeRegistrationStamp(plat::db::Database& db, std::int32_t study, TPacientInfo& P);
// The lead layout of procedure LoadOtv into FOO (unchanged when the study
// has no main ECG; with countLeads OtvKol counts its codes of 1 or more).
void TakeLeadLayout(plat::db::Database& db, std::int32_t study, TPacientInfo& P, bool countLeads);
// FECG's ekgtype, strok and numotv from FOO.
void CopyLayoutToECG(TPacientInfo& P);
// The urgency and the ten codes of procedure LoadDgnCodes into FZaklu.
void TakeCodes(plat::db::Database& db, std::int32_t study, TPacientInfo& P);
// The study's first main ECG (TYPE 0, 13, 14, 15, 18, 19, 20) into
// FT_WithOut_Filter, with LenghtECGSec, mainFrequency, mainAmplitude,
// LeadsCount and the globals Notv, Strok, Zadacha, tm0 and Length_T. The
// array is cleared whole even when the study has no main ECG.
void TakeMainECG(plat::db::Database& db, std::int32_t study, TPacientInfo& P, TRules rules);
// The newest long lead of TYPE 1 of that length (30 or 60 s) and a rate
// other than 200 into `record` and its lead 1 into both arrays (cleared
// first); the long-lead type of the back-end's current study record becomes
// 0 (30 s) or 1 (60 s). False, nothing changed, when there is none.
bool TakeLongLead(plat::db::Database& db, std::int32_t study, std::int32_t seconds, TQ12ECGObj& record,
                  TLongLead& withoutFilter, TLongLead& withFilter);
// The additional registrations (TYPE above 1 and no main kind): the first
// one into `record` and FTestECG (cleared first), with FInfo.tm10 and
// FInfo.rost from it; the catalogue also copies every one into DopECG (one
// element each, its own samples only) and notes the test types of 15 and
// below in ECGWork::SetOfTests.
void TakeAdditional(plat::db::Database& db, std::int32_t study, TPacientInfo& P, TQ12ECGObj& record, TRules rules);
// The expert's decision of the record's study (PacientNum); a record of no
// study (0) gets none.
void TakeDecision(plat::db::Database& db, TPacientInfo& P);

} // namespace StudyLoad

// Deletes the files matching *.tmp directly in the folder (not folders of
// that name); a missing folder or an empty path deletes nothing, a file
// that cannot be deleted is skipped.
void DelTMPFiles(const std::string& Path);

} // namespace q12
