// Probe files: the additional ECGs of a study (functional tests and long
// leads) as XML, written for a package from the study's probe rows and
// imported from a received measurement folder into probe rows.
#pragma once
#include <cstdint>
#include <string>

namespace plat::db {
class Database;
}

namespace q12 {

// PathStr/Probes.xml from the study's probe rows (nothing written when it
// has none).
void CreateProbesXML(plat::db::Database& db, const std::string& PathStr, std::int32_t pNum);
// Imports a device probe file into probe rows of the study, unless it has
// some already. Every probe is checked first (TYPE, OT1 and DATA present;
// at most 3 channels of 12,000 samples for long leads, 12 of 2,500
// otherwise; DATA holding every sample): TMyException and nothing stored
// for a file that fails. Probes of a code without a row type are skipped.
void SaveProbesXML(plat::db::Database& db, const std::string& FName, std::int32_t stID);
// Reads the file and decodes the DATA of its probes of code 6 or 7.
void FilterProbes(const std::string& FName);

} // namespace q12
