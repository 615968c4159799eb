// Helpers for tests on real Firebird database files (embedded engine).
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/Db.h"
#include "tests/support/TestSupport.h"

namespace testsupport {

// Points the embedded engine's lock files to a private folder of this test
// process, before the first database is opened (done by everything below).
void useTestLockFolder();

// The empty database template that the build makes (bin/dta_clear/Q12.fdb).
std::filesystem::path templateDatabase();

// A fresh copy of the template in its own temporary folder, opened.
class FreshDatabase {
public:
  FreshDatabase();
  const std::string& path() const { return path_; }
  const TempDir& dir() const { return dir_; }
  plat::db::Database& db();
  // Detaches (before another process or a server opens the file).
  void close();

private:
  TempDir dir_;
  std::string path_;
  std::optional<plat::db::Database> db_;
};

// A private Firebird server on 127.0.0.1 for the life of the object
// (scripts/fbserver: own port, security database and administrator).
class FirebirdServer {
public:
  FirebirdServer();
  ~FirebirdServer();
  FirebirdServer(const FirebirdServer&) = delete;
  FirebirdServer& operator=(const FirebirdServer&) = delete;
  // The location of a database file through the server: host/PORT:path.
  std::string location(const std::string& path, const std::string& host = "localhost") const;
  plat::db::Credentials admin() const { return {"SYSDBA", password_}; }
  const std::string& password() const { return password_; }

private:
  TempDir dir_;
  int port_;
  std::string password_;
};

using Params = std::vector<std::pair<std::string, plat::db::Value>>;

// Runs a statement in a transaction of its own, commits, and returns every
// row it delivered (the output row of an EXECUTE PROCEDURE or RETURNING).
std::vector<plat::db::Row> rows(plat::db::Database& db, std::string_view sql, const Params& params = {});
// The first column of the single row of a statement.
plat::db::Value scalar(plat::db::Database& db, std::string_view sql, const Params& params = {});
// The whole number a value holds (std::runtime_error for any other value).
std::int64_t intOf(const plat::db::Value& v);

} // namespace testsupport
