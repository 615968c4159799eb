// q12db: the system's database from the command line.
//   q12db create LOCATION   makes an empty database with the complete structure
//   q12db check LOCATION    says whether the database holds the complete structure
// LOCATION is a file path (embedded engine) or host:path / host/port:path (a
// Firebird server). Options: --user NAME (default SYSDBA), --password TEXT
// (default: $Q12_DB_PASSWORD, else the administrator password setting's
// default). The embedded engine checks no password.
// Exit codes: 0 done / complete, 1 structure incomplete, 2 failure or usage.
#include <iostream>
#include <string>

#include "core/DatabaseSchema.h"

namespace {

int usage() {
  std::cerr << "usage: q12db create|check LOCATION [--user NAME] [--password TEXT]\n";
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string command = argv[1];
  const std::string location = argv[2];
  plat::db::Credentials credentials = plat::db::adminCredentials();
  for (int i = 3; i < argc; ++i) {
    const std::string opt = argv[i];
    if (i + 1 >= argc) return usage();
    if (opt == "--user") credentials.user = argv[++i];
    else if (opt == "--password") credentials.password = argv[++i];
    else return usage();
  }
  try {
    if (command == "create") {
      q12::createDatabase(location, credentials);
      std::cout << location << ": created\n";
      return 0;
    }
    if (command == "check") {
      auto db = plat::db::Database::attach(location, credentials);
      const auto missing = q12::missingStructure(db);
      if (missing.empty()) {
        std::cout << location << ": complete structure\n";
        return 0;
      }
      std::cout << location << ": incomplete structure, " << missing.size() << " missing:\n";
      for (const auto& m : missing) std::cout << "  " << m << "\n";
      return 1;
    }
  } catch (const plat::db::Error& e) {
    std::cerr << "q12db: " << e.what() << "\n";
    return 2;
  }
  return usage();
}
