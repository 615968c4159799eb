// Steps shared by the copies of studies from one database into another (the
// archive merge, the version copy, "-COPY" and the city-archive copy): the
// insert procedures, the translation of dictionary references and diagnosis
// codes by name, the duplicate test and the copy of a study's ECG rows with
// their attached files. Every statement runs in a short committed
// transaction of its own; values pass as read, NULL staying NULL.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/converter/ConverterDb.h"

namespace q12::conv {

// The INSPACIENT parameters taken unchanged from a source patient row: the
// name, the insurance and MIP fields, the birth date, the gender, the address
// and the work place.
Params PatientValues(const Row& patient);
// Calls an insert procedure (INSPACIENT, INSSTUDY, INSECG) with the given
// parameters (the others NULL) and returns its OUT_ID.
std::int64_t CallInsert(Database& db, std::string_view procedure, const Params& params);
// The target patient matching the source patient row (CHECK_PACIENT_EXISTS), 0 when none.
std::int64_t FindPatient(Database& target, const Row& patient);
// The OUT_ID of a lookup procedure (GET_AREA_ID, ...) for a name.
std::int64_t LookupId(Database& db, std::string_view procedure, const std::string& name);
// The name of the row of a dictionary table whose id (or key column) is the
// value; empty for NULL or a missing row.
std::string SourceName(Database& source, std::string_view table, const Value& id, std::string_view key = "id");
// A source reference translated into the target through its name.
std::int64_t TranslateReference(Database& source, Database& target, std::string_view table, const Value& id,
                                std::string_view procedure);
// The study's kd (10 bytes; a short value padded with 0, a long one cut): the
// first two codes above 22 translated by their diagnosis name.
Bytes TranslateDiagnoses(Database& source, Database& target, const Bytes& kd);
// ECGDATA of the first ECG row of type 0 or 13 of a study (empty when none).
Bytes FirstMainEcg(Database& db, std::int64_t study, std::string_view typeColumn = "TYPE");
// The ECG type column of a database's table ECG: ECGTYPE in databases that
// name it so, else "TYPE".
std::string EcgTypeColumn(Database& db);
// True when two main ECGs agree over the first 28,130 bytes.
bool SameMainEcg(const Bytes& a, const Bytes& b);
// The target study of the patient registered at the same time whose first
// main ECG agrees with the source study's; none when there is no such study.
std::optional<std::int64_t> DuplicateStudy(Database& source, Database& target, std::int64_t sourceStudy,
                                           std::int64_t patient, const Value& inputDateTime,
                                           const std::string& targetTypeColumn);
// Copies every ECG row of the source study (all types) and each one's
// attached files into the target study.
void CopyEcgs(Database& source, Database& target, std::int64_t sourceStudy, std::int64_t targetStudy);

} // namespace q12::conv
