// q12db: the system's database from the command line.
//   q12db create LOCATION   makes an empty database with the complete structure
//   q12db check LOCATION    says whether the database holds the complete structure
//                           and, for a database file of this machine, whether
//                           its pages pass gfix's full validation
// LOCATION is a file path (embedded engine) or host:path / host/port:path (a
// Firebird server). Options: --user NAME (default SYSDBA), --password TEXT
// (default: $Q12_DB_PASSWORD, else the administrator password setting's
// default). The embedded engine checks no password.
// Exit codes: 0 done / complete (also with page warnings, which are no
// damage), 1 structure incomplete or damaged pages (an error of the page
// validation), 2 failure or usage.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/DatabaseSchema.h"
#include "platform/Text.h"

namespace {

extern "C" char** environ;

// A location without a host part ("host:path", "host/port:path") is a file of
// this machine.
bool isLocalFile(const std::string& location) { return location.find(':') == std::string::npos; }

// The full page validation of a local database file by gfix (run without a
// shell, the path as one argument): its exit code and what it printed.
int validatePages(const std::string& file, std::string& output) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error(std::string("cannot run gfix: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  // A path that starts with '-' would read as an option of gfix.
  std::vector<std::string> args = {"gfix", "-v", "-full", "-n", file.starts_with('-') ? "./" + file : file};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "gfix", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    throw std::runtime_error(std::string("cannot run gfix for the page validation: ") + std::strerror(rc));
  }
  std::array<char, 4096> buf{};
  for (;;) {
    const ssize_t n = ::read(fds[0], buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buf.data(), static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) throw std::runtime_error("gfix ended without an exit code during the page validation");
  return WEXITSTATUS(status);
}

// What gfix's full validation found: its summary lines "Number of <kind>
// errors : N" and "Number of <kind> warnings : N" (orphan pages, a pointer
// page that lists a page it need not: left by a process that ended in the
// middle of a write, and freed by the next sweep). Any other line it prints
// counts as an error.
struct Validation {
  long errors = 0;
  long warnings = 0;
};
Validation summarise(const std::string& output) {
  Validation v;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    // A line holds no '\n' (it ends there), so the blanks trimmed are ' ',
    // '\t' and a '\r' of a CR LF end.
    const std::string line = plat::trimBlanks(std::string_view(output).substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    if (line == "Summary of validation errors") continue;
    const std::size_t colon = line.rfind(':');
    if (line.starts_with("Number of ") && colon != std::string::npos) {
      std::string label = line.substr(0, colon);
      label = label.substr(0, label.find_last_not_of(" \t") + 1);
      long n = 0;
      try {
        n = std::stol(line.substr(colon + 1));
      } catch (const std::exception&) {
        n = 1;
      }
      (label.ends_with("warnings") ? v.warnings : v.errors) += n;
      continue;
    }
    ++v.errors;
  }
  return v;
}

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
      db.detach();
      long warnings = 0;
      if (isLocalFile(location)) {
        std::string output;
        const int rc = validatePages(location, output);
        const Validation found = summarise(output);
        if (rc != 0 || found.errors > 0) {
          std::cout << location << ": damaged pages (gfix -v -full):\n" << output;
          if (!output.empty() && output.back() != '\n') std::cout << "\n";
          return 1;
        }
        warnings = found.warnings;
      }
      if (missing.empty()) {
        std::cout << location << ": complete structure";
        if (warnings > 0)
          std::cout << ", with " << warnings << " warnings (gfix -v -full: pages a process left allocated, "
                    << "no damage)";
        std::cout << "\n";
        return 0;
      }
      std::cout << location << ": incomplete structure, " << missing.size() << " missing:\n";
      for (const auto& m : missing) std::cout << "  " << m << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "q12db: " << e.what() << "\n";
    return 2;
  }
  return usage();
}
