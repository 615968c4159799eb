// The answer to the outside PARUS system and the order data it and the
// measurement package read; the protocol makers the answer uses when the
// expert's document carries no protocol: they compose the protocol of the
// study loaded in the analysis object, by default through the print preview
// of the protocol layout (tests put their own in place).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::db {
class Database;
}

namespace q12 {

class TFBase;

// The answer to the outside PARUS system in its file (the Report element
// with the expert, the time, the conclusion text and the protocol).
// Nothing happens when the file does not exist. The protocol is the one
// the expert's document carries, else one composed by the protocol makers
// (below); a protocol that cannot be composed fails the answer and the
// file stays as it was.
void ChangeParusXMLFile(TFBase& base, const std::string& FName, const std::vector<std::uint8_t>& history,
                        std::int32_t MeasurementID, std::string_view ExpertGUID);

// Order data of the study's studydata row ("" or 0 without a row or value;
// the order file as Base64 without line breaks).
std::string getExternalID(plat::db::Database& db, std::int32_t StudyID);
std::int32_t getLocalNumber(plat::db::Database& db, std::int32_t StudyID);
std::string getOrganizationOID(plat::db::Database& db, std::int32_t StudyID);
std::string getOrganizationOGRN(plat::db::Database& db, std::int32_t StudyID);
std::string getGlobAriadnaDataBase64(plat::db::Database& db, std::int32_t StudyID);

} // namespace q12

namespace q12::ParusAnswer {

struct ProtocolMakers {
  // Saves the protocol as a PDF file; raises on failure.
  std::function<void(const std::string& file)> savePDF;
  // The protocol as an RTF document; raises on failure.
  std::function<std::string()> rtf;
};
ProtocolMakers& protocolMakers();
// The print preview's makers.
ProtocolMakers defaultProtocolMakers();

} // namespace q12::ParusAnswer
