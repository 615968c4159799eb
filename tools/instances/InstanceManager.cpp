/*
 * Applies one action to a list of server copies, each addressed by a decimal number from which the
 * relative paths of its program and settings are built. RunInstanceManager turns the first
 * argument into that list and the second into an action, then passes each copy to runAction, which
 * prints progress around the calls that do the work. Failures travel as exceptions up to the loop
 * in RunInstanceManager, so one failing copy does not stop the next. Nothing is kept in memory
 * between copies.
 */
#include "tools/instances/InstanceManager.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Com.h"
#include "platform/FileIO.h"
#include "platform/FloatText.h"
#include "platform/IniFile.h"
#include "platform/Path.h"

// POSIX leaves this declaration to the program. RunHidden passes it on, so a started copy gets the
// manager's own environment.
extern char** environ;

namespace fs = std::filesystem;

namespace q12::instances {

namespace {

// An instance number as the manager reads it: an integer of 0 or more.
std::optional<int> instanceNumber(std::string_view text) {
  const auto n = plat::tryStrToInt(text);
  if (!n || *n < 0) return std::nullopt;
  return *n;
}

std::string programOf(const std::string& n) { return n + "/" + std::string(kServerProgram); }
fs::path settingsOf(const std::string& n) { return plat::resolveCase(n + "/" + std::string(kInstanceSettings)); }

// Runs one registration command of the copy and raises when it failed.
void runServer(const std::string& program, std::string_view option, std::ostream& out) {
  const std::string line = program + " " + std::string(option);
  out << "    " << line << "\n";
  // Flushed before the child starts, so the command line is visible while the manager waits for
  // it.
  out.flush();
  const int code = RunHidden({plat::resolveCase(program).string(), std::string(option)});
  if (code != 0) throw InstanceError(line + " ended with exit code " + std::to_string(code));
}

// An exception leaves the case at once: in GenerateGUIDAndRegister a failed patch means that
// nothing is registered. `single` becomes the `disable` argument of GenerateInstanceGUID, so
// generating for a list of exactly one instance also writes Enabled = 0.
void runAction(InstanceAction action, const std::string& n, bool single, std::ostream& out) {
  switch (action) {
    case InstanceAction::Register:
      out << "* registering TYPELIB for QXWServer#" << n << "\n";
      RegisterInstance(n, true, out);
      out << "* registered.\n";
      break;
    case InstanceAction::Unregister:
      out << "* unregistering QXWServer#" << n << "\n";
      RegisterInstance(n, false, out);
      out << "* unregistered.\n";
      break;
    case InstanceAction::GenerateGUID:
      out << "* generating GUID for QXWServer#" << n << "\n";
      out << "* generated, GUID: " << GenerateInstanceGUID(n, single) << ".\n";
      break;
    case InstanceAction::GenerateGUIDAndRegister:
      out << "* QXWServer#" << n << "\n";
      out << "* generating GUID\n";
      out << "* generated, GUID: " << GenerateInstanceGUID(n, single) << ".\n";
      out << "* registering TYPELIB\n";
      RegisterInstance(n, true, out);
      out << "* registered.\n";
      break;
    case InstanceAction::Enable:
      out << "* enabling QXWServer#" << n << "\n";
      SetInstanceEnabled(n, 1);
      out << "* enabled.\n";
      break;
    case InstanceAction::Disable:
      out << "* disabling QXWServer#" << n << "\n";
      SetInstanceEnabled(n, 0);
      out << "* disabled.\n";
      break;
  }
}

} // namespace

InstanceAction ActionOf(std::string_view argument) {
  if (argument == "/REGISTER") return InstanceAction::Register;
  if (argument == "/UNREGISTER") return InstanceAction::Unregister;
  if (argument == "/GENERATEGUID") return InstanceAction::GenerateGUID;
  if (argument == "/ENABLE") return InstanceAction::Enable;
  if (argument == "/DISABLE") return InstanceAction::Disable;
  return InstanceAction::GenerateGUIDAndRegister;
}

std::vector<std::string> ListInstanceFolders() {
  std::vector<std::string> list;
  std::error_code ec;
  // A folder that cannot be opened, or an error while stepping, ends the walk without an
  // exception; the result is then whatever was collected so far.
  for (fs::directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name == "." || name == "..") continue;
    const auto n = instanceNumber(name);
    if (!n) continue;
    // Kept apart from ec, which is the loop's stop condition: a missing settings file skips this
    // entry instead of ending the walk.
    std::error_code fe;
    if (!fs::is_regular_file(plat::resolveCase(name + "/" + std::string(kInstanceSettings)), fe)) continue;
    list.push_back(std::to_string(*n));
  }
  return list;
}

std::vector<std::string> InstanceList(std::string_view argument) {
  if (argument.empty() || argument == "ALL") return ListInstanceFolders();
  // Nothing here looks whether the folder exists, unlike the listing above.
  if (const auto n = instanceNumber(argument)) return {std::to_string(*n)};
  return {};
}

// For n = 300 (0x012C) byte 13 becomes 01 and byte 15 becomes 2C, so the last group changes from
// E1F9543565E0 to E1F95401652C.
std::string InstanceGUIDText(int n) {
  plat::com::Guid id = kStoredIdentifier;
  id[kHighByteOffset] = static_cast<std::uint8_t>((n >> 8) & 0xFF);
  id[kLowByteOffset] = static_cast<std::uint8_t>(n & 0xFF);
  return plat::com::guidText(id);
}

// Compares only the first 12 bytes, because bytes 13 and 15 no longer match the stored identifier
// once a copy has been patched. This lets the same program file be given a number again.
std::size_t PatchServerIdentifier(std::string& bytes, int n) {
  const auto* pattern = reinterpret_cast<const char*>(kStoredIdentifier.data());
  std::size_t changed = 0;
  std::size_t from = 0;
  while (true) {
    const auto it =
        std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), pattern, pattern + kPatternLength);
    if (it == bytes.end()) break;
    const std::size_t at = static_cast<std::size_t>(it - bytes.begin());
    // Ending the loop is enough: a later match would have even fewer bytes behind it.
    if (bytes.size() - at < kStoredIdentifier.size()) break;  // fewer than four bytes follow the pattern
    bytes[at + kHighByteOffset] = static_cast<char>((n >> 8) & 0xFF);
    bytes[at + kLowByteOffset] = static_cast<char>(n & 0xFF);
    ++changed;
    from = at + kStoredIdentifier.size();
  }
  return changed;
}

// The command must hold at least the program's path, since argv[0] is the file that is started.
int RunHidden(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  // The pointers refer to the strings in `command`, which outlive the spawn call; posix_spawn
  // wants non-const pointers but does not change the texts.
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // File actions run in the order they were added, so descriptors 0 to 2 are already redirected
  // when everything from 3 up is closed in the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  // Unlike posix_spawnp, this takes the path as given and does not search PATH.
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw InstanceError("could not CreateProcess()");

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // EINTR means that a signal interrupted the wait while the child may still be running, so the
    // wait is repeated.
    if (errno != EINTR) throw InstanceError(std::string("could not wait for the process: ") + std::strerror(errno));
  }
  // Tested first because WEXITSTATUS has a meaning only for a child that exited normally.
  if (WIFSIGNALED(status))
    throw InstanceError(command.front() + " was ended by signal " + std::to_string(WTERMSIG(status)));
  return WEXITSTATUS(status);
}

void RegisterInstance(const std::string& n, bool doRegister, std::ostream& out) {
  const std::string program = programOf(n);
  if (doRegister) {
    // runServer throws on a non-zero exit code, so the call permissions are set only after a
    // successful registration.
    runServer(program, "/REGSERVER", out);
    runServer(program, "/SETCALLPERMISSIONS", out);
  } else {
    runServer(program, "/UNREGSERVER", out);
  }
}

std::string GenerateInstanceGUID(const std::string& n, bool disable) {
  const fs::path program = plat::resolveCase(programOf(n));
  std::string bytes = plat::readFileBytes(program);
  // Both checks stand before the first write, so a refused number leaves the program and the
  // settings as they were.
  const auto number = instanceNumber(n);
  if (!number) throw InstanceError("'" + n + "' is not a valid integer value");
  if (*number > kMaxInstanceNumber) throw InstanceError("Server Number is too long");
  PatchServerIdentifier(bytes, *number);
  plat::writeFileAtomic(program, bytes);
  const std::string text = InstanceGUIDText(*number);
  // The program file is already replaced here. If the settings cannot be written, running the
  // action again patches the same bytes to the same values.
  plat::IniFile ini(settingsOf(n));
  ini.writeString(kProfileSection, "ServerGUID", text);
  if (disable) ini.writeInteger(kProfileSection, "Enabled", 0);
  return text;
}

void SetInstanceEnabled(const std::string& n, int value) {
  plat::IniFile ini(settingsOf(n));
  ini.writeInteger(kProfileSection, "Enabled", value);
}

int RunInstanceManager(const std::vector<std::string>& args, std::ostream& out, std::istream& in) {
  // A missing argument reads as empty text, which selects all instance folders and
  // GenerateGUIDAndRegister; a run without arguments therefore changes every copy found.
  auto arg = [&](std::size_t i) { return i < args.size() ? std::string_view(args[i]) : std::string_view(); };
  const std::vector<std::string> list = InstanceList(arg(0));
  const InstanceAction action = ActionOf(arg(1));
  int exitCode = 0;
  if (list.empty()) {
    out << "! No Server folders found.\n";
  } else {
    out << "* Servers found: " << list.size() << "\n\n";
    for (const std::string& n : list) {
      try {
        runAction(action, n, list.size() == 1, out);
      } catch (const std::exception& e) {
        out << "! ERROR: " << e.what() << "\n";
        exitCode = 1;
      }
      out << "\n";
    }
  }
  out.flush();
  // One line, or the end of the input, ends the wait.
  if (arg(2) == "/WAIT") {
    std::string line;
    std::getline(in, line);
  }
  return exitCode;
}

} // namespace q12::instances
