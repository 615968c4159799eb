// The converter's operations. Each takes the fields of the operation dialog
// it needs, shows its messages and progress on the session's terminal and
// returns 0 when it ran to its end, 1 when it stopped with a message of its
// own (an input check, a database that cannot be opened, failed records).
// Errors that an operation does not handle itself escape as exceptions; the
// caller shows them as the standard error box.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "tools/converter/ConverterDb.h"

namespace q12::conv {

// The fields of the operation dialog.
struct OperationInput {
  std::string fromArch;           // "Из"
  std::string toArch;             // "В"
  bool keepNumbering = false;     // "Сохранять нумерацию"
  bool onlyCritical = true;       // "только критические"
  bool allEcg = true;             // "Все ЭКГ"
  std::optional<plat::TDateTime> fromDate, tillDate;  // "С", "По" (whole days)
  std::optional<int> sending;     // entry 1..N of "Номер посылки"; none: the last one
  std::vector<std::int32_t> merge;  // ids ticked in the doctor or area list
  std::optional<std::string> mergedName;  // the kept entry's new name
};

// Shows the message and gives the result of an operation that stops.
int Stop(Session& s, std::string_view message);

int ImportLegacyFolder(Session& s, const OperationInput& in);                 // 1
int ExportLegacyFolder(Session& s, const OperationInput& in);                 // 2
int CorrectStructure(Session& s, const OperationInput& in);                   // 3, "-CORR"
enum class Dictionary { Diagnoses, Doctors, Areas };
int MergeDictionaryEntries(Session& s, const OperationInput& in, Dictionary d);  // 4, 5
int CopyDatabases(Session& s, const OperationInput& in, bool versionCopy);    // 6, 20
int CopyDatabasesCommandLine(Session& s, const std::string& source, const std::string& target);  // "-COPY"
int ExportDictionary(Session& s, const OperationInput& in, Dictionary d);     // 7, 8, 9
int ImportDictionary(Session& s, const OperationInput& in, Dictionary d);     // 10, 11, 12
int SetSentFlags(Session& s, const OperationInput& in, bool sent);            // 13, 14
int MergePatients(Session& s, const OperationInput& in);                      // 15
int CompareDatabases(Session& s, const OperationInput& in, bool correct);     // 16, 17
int CopyToCityArchive(Session& s, const OperationInput& in);                  // 18
int CollectDomains(Session& s, const OperationInput& in);                     // 19
// The statistics files stat*.dta of a data folder into table Statistic.
void TransferStatistics(Session& s, Database& db, const std::filesystem::path& folder, const std::string& institution);
// A legacy data folder into per-patient archive files under dta_q12 of the
// current folder.
int ConvertFolderToArchives(Session& s, const std::filesystem::path& folder);

// The sending list of the city-archive copy: the sending number of each
// entry 1..N, in the order the database returns the groups.
std::vector<std::int64_t> SendingList(Session& s, const std::string& folder);

} // namespace q12::conv
