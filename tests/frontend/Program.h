// The server program VeluService in a fresh installation of a temporary
// folder: the program folder (a copy of the program, made-up reference
// tables, an embedded database from the template), the program started on a
// free instance number with its output in out.txt, a client that waits until
// it listens, and its end.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/Registry.h"
#include "tests/frontend/Sockets.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tools/support/RefTables.h"

extern char** environ;

namespace frontendtest {

namespace fs = std::filesystem;

// True when a listener could bind the port of 127.0.0.1 (as the server
// binds it, reusing an address that waits out its last connection).
inline bool portFree(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return free;
}

// An instance number held by one test process at a time, on this machine:
// the abstract local socket "q12test-instance-N", bound while the holder
// lives and let go with it (even a killed one). A free port alone does not
// keep two tests that run side by side from choosing the same instance
// between the check and their program's start.
class InstanceReservation {
public:
  InstanceReservation() = default;
  ~InstanceReservation() { release(); }
  InstanceReservation(const InstanceReservation&) = delete;
  InstanceReservation& operator=(const InstanceReservation&) = delete;
  // True when this process now holds the number (whatever it held before is let go).
  bool take(int instance) {
    release();
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    const std::string name = "q12test-instance-" + std::to_string(instance);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path + 1, name.data(), name.size());  // sun_path[0] '\0': an abstract name
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), size) == 0) return true;
    release();
    return false;
  }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

private:
  int fd_ = -1;
};

class Program : public ::testing::Test {
protected:
  testsupport::TempDir dir;
  fs::path root = dir / "root";
  int instance = 0;
  InstanceReservation reserved[2];  // the instance and the next, which a test may add
  fs::path program;
  pid_t pid = -1;

  void SetUp() override {
    chooseInstance();
    if (IsSkipped()) return;
    fs::create_directories(root / "CFG");
    fs::create_directories(root / "DB");
    fs::create_directories(root / "DATA");
    fs::create_directories(program / "US");
    fs::create_directories(program / "Temp");
    testsupport::writeFile(root / "CFG/QXWServer.ini", "[Default]\r\nQXWDatabase=DB\r\n");
    testsupport::writeFile(program / "ecg.ini", "[Options]\r\n");
    q12::reftables::writeTables(q12::reftables::madeUpTables(), program / "US");
    fs::copy_file(testsupport::templateDatabase(), root / "DB/Q12.fdb");
    // The program folder is where the program file lies: a copy, not a link.
    fs::copy_file(Q12_VELUSERVICE, program / "VeluService");
  }
  // Skips the test in a build with gcc's sanitizers; otherwise picks the
  // instance number and its program folder in the installation root.
  void chooseInstance() {
#if Q12_ASAN && !defined(__clang__)
    // On the CI machine the program's processes under gcc's sanitizer
    // runtime hung at their end (no other machine showed it); the sanitizer
    // build of scripts/build is clang's, which runs these tests.
    GTEST_SKIP() << "the server program as a process of its own is not tested under gcc's sanitizers";
#endif
    testsupport::useTestLockFolder();
    // An instance number whose port and the next are free now: ports below
    // the system's range of outgoing ports (from 32768), chosen at random;
    // the number and the next held for this test, so that tests side by
    // side never share a port.
    std::mt19937 rng(std::random_device{}());
    do instance = 1 + static_cast<int>(rng() % 2700);
    while (!reserved[0].take(instance) || !reserved[1].take(instance + 1) || !portFree(30000 + instance) ||
           !portFree(30001 + instance));
    program = root / "Server/Velunor/Bin" / std::to_string(instance);
  }
  void TearDown() override {
    stop();
    // What the program printed, for a test that failed (a run elsewhere
    // leaves nothing else to read).
    if (HasFailure() && fs::exists(dir / "out.txt"))
      std::cerr << "--- the program's output:\n" << testsupport::readFile(dir / "out.txt") << "--- end\n";
  }

  int port() const { return 30000 + instance; }

  // Another instance's program folder in the same installation.
  fs::path addInstance(int n) {
    const fs::path other = root / "Server/Velunor/Bin" / std::to_string(n);
    fs::create_directories(other / "Temp");
    fs::copy(program / "US", other / "US");
    fs::copy_file(program / "ecg.ini", other / "ecg.ini");
    fs::copy_file(program / "VeluService", other / "VeluService");
    return other;
  }

  void start(std::vector<std::string> args = {}) { spawn(program, args); }
  void spawn(const fs::path& folder, std::vector<std::string> args = {}) {
    std::vector<std::string> argv = {(folder / "VeluService").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> p;
    for (std::string& a : argv) p.push_back(a.data());
    p.push_back(nullptr);
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    const std::string out = (dir / "out.txt").string();
    posix_spawn_file_actions_addopen(&io, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&io, 1, 2);
    ASSERT_EQ(posix_spawn(&pid, p[0], &io, nullptr, p.data(), environ), 0);
    posix_spawn_file_actions_destroy(&io);
  }
  // Connects once the program listens (on its port, or the one given).
  std::unique_ptr<frontendtest::Client> connect(int on = 0) {
    for (int i = 0; i < 400; ++i) {
      try {
        return std::make_unique<frontendtest::Client>(on ? on : port());
      } catch (const std::exception&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    ADD_FAILURE() << "the program does not listen: " << testsupport::readFile(dir / "out.txt");
    return nullptr;
  }
  // The exit code once the program has ended by itself.
  int exitCode() { return awaitEnd("did not end by itself"); }
  // SIGTERM ends a serving program; its exit code.
  int stop() {
    if (pid < 0) return -1;
    kill(pid, SIGTERM);
    return awaitEnd("did not end on SIGTERM");
  }
  // The exit code of the program once it has ended. One that has not ended
  // after a minute (hung) is reported with its threads' stacks and killed,
  // so that no test waits for ever.
  int awaitEnd(const std::string& what) {
    int status = 0;
    for (int i = 0; i < 600 && waitpid(pid, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (waitpid(pid, &status, WNOHANG) == 0) {
      std::string stacks;
      testsupport::runCommand(
          "timeout 60 gdb -p " + std::to_string(pid) + " -batch -ex 'thread apply all bt' 2>&1 | grep -E '^(Thread|#)'",
          &stacks);
      ADD_FAILURE() << "the program " << what << ": killed; its threads:\n" << stacks;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int runToEnd(const std::vector<std::string>& args) {
    start(args);
    return exitCode();
  }
  plat::Registry registry() const { return plat::Registry(root / "CFG/Registry"); }
};

} // namespace frontendtest
