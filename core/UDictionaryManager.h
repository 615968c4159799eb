// TDictionaryManager: the small name dictionaries of the database, tables
// of (key, name) rows: otdel, DOCTOR, MEDSISTER, CONSULTANT, AREA and
// REGISTRATIONAREA (key id, generator gen_<table>_id) and DIAGN (key kd,
// generator gen_dia_id). Class operations without state on the caller's
// open connection; each makes its own transaction and statement and binds
// names as parameters. The table name must be one of these tables (any
// letter case, blanks around it); any other text is refused before it
// reaches a statement.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/Build.h"
#include "platform/db/Db.h"

namespace Q12_NS {

class TDictionaryManager {
public:
  // Adds a name and returns the key its insert gave the new row. Errors pass.
  static std::int32_t AddNewDictionaryValueIntoDB(plat::db::Database& dbConnection, const std::string& dictName,
                                                  const std::string& ValueName);
  // The name of the row with the key (kd for "DIAGN" in any letter case and
  // surrounding blanks, else id); empty when there is none or on a failure.
  static std::string LoadDictionaryValueByID(plat::db::Database& dbConnection, const std::string& dictName,
                                             std::int32_t dvID);
  // The keys of the rows of that name, in the order the database returns
  // them: for "CONSULTANT" ignoring letter case, for the other tables
  // exactly ("%" and "_" in the name are plain characters). An empty name
  // that no row has gives [1], except for "diagn". Errors pass.
  static std::vector<std::int32_t> SearchDictionaryValueByData(plat::db::Database& dbConnection,
                                                               const std::string& dictName,
                                                               const std::string& ValueName);
  // Renames the row with the key (kd for "DIAGN"); returns dvID. Errors pass.
  static std::int32_t UpdateDictionaryValueByID(plat::db::Database& dbConnection, const std::string& dictName,
                                                std::int32_t dvID, const std::string& ValueName);
  // Every (name, key) of the table ordered by name. Errors pass.
  static std::vector<std::pair<std::string, std::int32_t>> getAllValues(plat::db::Database& dbConnection,
                                                                        const std::string& dictName);
};

} // namespace Q12_NS
