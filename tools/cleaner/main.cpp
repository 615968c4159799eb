// BaseCleaner [DATE]: deletes the Holter studies recorded before DATE
// (day.month.year, default 01.01.2011) with their child rows and folders
// (see BaseCleaner.h). The database is DataBase/Q12.fdb beside the program's
// folder; user SYSDBA with the administrator password of $Q12_DB_PASSWORD,
// else the setting's default. Exit codes: 0 everything removed, 1 a failure
// (no connection, an invalid date, a study or a folder that stayed), 2 a
// wrong command line.
#include <iostream>
#include <string>

#include "platform/DateTime.h"
#include "platform/Path.h"
#include "tools/cleaner/BaseCleaner.h"

int main(int argc, char** argv) {
  if (argc > 2) {
    std::cerr << "usage: BaseCleaner [DATE]   (day.month.year, default 01.01.2011)\n";
    return 2;
  }
  const std::string dateText = argc == 2 ? argv[1] : "01.01.2011";
  const auto cutOff = plat::tryStrToDate(dateText);
  if (!cutOff) {
    std::cerr << "'" << dateText << "' is not a valid date\n";
    return 1;
  }
  plat::db::Credentials credentials = plat::db::adminCredentials();

  q12::cleaner::TBaseCleaner cleaner(q12::cleaner::CleanerPlaces::of(plat::programFolder()), std::cout, std::cerr);
  if (!cleaner.Connect(credentials)) return 1;
  return cleaner.Clean(*cutOff) ? 0 : 1;
}
