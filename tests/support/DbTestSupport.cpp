/*
 * Gives tests real Firebird databases to work on, either by attaching to a private copy of the
 * built template or through a server process started by a script. A copy is attached only once the
 * lock folder is set in the environment. Queries then pass through one helper that collects the
 * rows and commits, and the single-value helper builds on it.
 */
#include "tests/support/DbTestSupport.h"

#include <cstdlib>
#include <netinet/in.h>
#include <random>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {

void useTestLockFolder() {
  static const TempDir lock;  // removed at exit, after the engine shut down
  // Being static, the variable is set once per process; a failure is remembered, so later calls
  // throw too.
  static const bool set = ::setenv("FIREBIRD_LOCK", lock.path().c_str(), 1) == 0;
  if (!set) throw std::runtime_error("cannot set FIREBIRD_LOCK");
}

fs::path templateDatabase() { return binaryDir() / "bin" / "dta_clear" / "Q12.fdb"; }

FreshDatabase::FreshDatabase() : path_((dir_ / "Q12.fdb").string()) {
  useTestLockFolder();
  if (!fs::exists(templateDatabase()))
    throw std::runtime_error("the build made no template database " + templateDatabase().string());
  fs::copy_file(templateDatabase(), path_);
  db_.emplace(plat::db::Database::attach(path_));
}

plat::db::Database& FreshDatabase::db() {
  // Attaches again after close(), so references obtained before close() must not be used any more.
  if (!db_) db_.emplace(plat::db::Database::attach(path_));
  return *db_;
}

void FreshDatabase::close() { db_.reset(); }

namespace {

int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick an unused port, which getsockname then reads back; closing the
  // socket frees it for the server.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("no free port");
  ::close(s);
  return ntohs(a.sin_port);
}

std::string serverScript() { return (sourceDir() / "scripts" / "fbserver").string(); }

} // namespace

FirebirdServer::FirebirdServer() : port_(freePort()) {
  std::mt19937_64 rng(std::random_device{}());
  password_ = "pw" + std::to_string(rng() % 1000000000);
  std::string out;
  const int rc = runCommand(
      serverScript() + " start '" + dir_.path().string() + "' " + std::to_string(port_) + " " + password_ + " 2>&1",
      &out);
  // The script's stderr is merged into its output, so the exception carries the reason.
  if (rc != 0) throw std::runtime_error("the Firebird server did not start: " + out);
}

FirebirdServer::~FirebirdServer() { runCommand(serverScript() + " stop '" + dir_.path().string() + "' 2>&1"); }

std::string FirebirdServer::location(const std::string& path, const std::string& host) const {
  // With port 3051 and path /tmp/a.fdb this gives localhost/3051:/tmp/a.fdb.
  return host + "/" + std::to_string(port_) + ":" + path;
}

std::vector<plat::db::Row> rows(plat::db::Database& db, std::string_view sql, const Params& params) {
  std::vector<plat::db::Row> out;
  plat::db::Transaction tr(db);
  {
    // The inner block destroys the statement before its transaction commits.
    plat::db::Statement s(tr, sql);
    for (const auto& [name, value] : params) s.bind(name, value);
    while (s.fetch()) out.push_back(s.row());
  }
  tr.commit();
  return out;
}

plat::db::Value scalar(plat::db::Database& db, std::string_view sql, const Params& params) {
  const auto r = rows(db, sql, params);
  // Zero rows fail as well as two or more.
  if (r.size() != 1) throw std::runtime_error("expected one row, got " + std::to_string(r.size()));
  return r[0].value(0);
}

std::int64_t intOf(const plat::db::Value& v) {
  if (const auto* n = std::get_if<std::int64_t>(&v)) return *n;
  throw std::runtime_error("the value is no whole number");
}

} // namespace testsupport
