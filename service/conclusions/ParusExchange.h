// What a stored conclusion hands on to the outside PARUS system: the copy of
// the study's PARUS file into the exchange folder and the row of table MAIN
// of the MIS database.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace q12 {

class TFBase;

namespace ParusExchange {

// Copies the file into the PARUS exchange folder (QXWServer.ini [Instance]
// ParusFolder), replacing a file of that name. With no folder set the copy
// is skipped and the operation log says so (returns false); a copy that
// fails raises TMyException(source, ...).
bool copyToParusFolder(const std::string& file, std::string_view source);

// The MAIN row of a stored conclusion in the MIS database, in one
// transaction: velunorid = study id, measurementid = code, expertfio,
// signaturedatetime = now, xmlfilename (no folder), xmldata = the file, card.
void insertMainRow(TFBase& base, std::int32_t studyId, const std::string& code, std::string_view expert,
                   const std::string& file, const std::string& card);

// Whether the MIS database is set and connected.
bool misConnected(const TFBase& base);

} // namespace ParusExchange

} // namespace q12
