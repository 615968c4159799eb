#include "platform/NamedMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/TestSupport.h"

using namespace plat;
using namespace std::chrono_literals;

namespace {

class NamedMutexTest : public ::testing::Test {
protected:
  void SetUp() override { NamedMutex::setLockFolder(dir.path() / "locks"); }
  void TearDown() override { NamedMutex::setLockFolder({}); }
  testsupport::TempDir dir;
};

// A second process that takes the mutex, says so on a pipe, then waits for a
// byte on another pipe (releasing the mutex and staying alive) or for death.
struct Holder {
  pid_t pid = -1;
  int ready = -1, go = -1;
  explicit Holder(const std::string& name, std::chrono::milliseconds wait = 5s) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) throw std::runtime_error("pipe");
    pid = fork();
    if (pid == 0) {
      close(up[0]);
      close(down[1]);
      NamedMutex m(name);
      const char c = m.acquire(wait) ? 'L' : 'F';
      if (write(up[1], &c, 1) != 1) _exit(3);
      char x;
      if (read(down[0], &x, 1) == 1) {
        m.release();
        if (write(up[1], "R", 1) != 1) _exit(3);
        pause();
      }
      _exit(0);
    }
    close(up[1]);
    close(down[0]);
    ready = up[0];
    go = down[1];
  }
  char next() const {
    char c = 0;
    return read(ready, &c, 1) == 1 ? c : 0;
  }
  void releaseIt() const { EXPECT_EQ(write(go, "x", 1), 1); }
  void kill() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
  ~Holder() {
    kill();
    close(ready);
    close(go);
  }
};

} // namespace

TEST_F(NamedMutexTest, HeldByAnotherProcessTimesOutUntilThatProcessDies) {
  Holder other("C:/Data/1");
  ASSERT_EQ(other.next(), 'L');
  NamedMutex m("C:/Data/1");
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(m.acquire(300ms));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 300ms);
  NamedMutex unrelated("C:/Data/1/");  // another name is another mutex
  EXPECT_TRUE(unrelated.acquire(0ms));
  other.kill();  // dies holding it: the system lets go
  EXPECT_TRUE(m.acquire(2s));
  EXPECT_TRUE(m.release());
}

TEST_F(NamedMutexTest, WaiterGetsItWhenTheOtherProcessReleases) {
  Holder other("folder");
  ASSERT_EQ(other.next(), 'L');
  NamedMutex m("folder");
  EXPECT_FALSE(m.acquire(50ms));
  other.releaseIt();
  EXPECT_TRUE(m.acquire(5s));
  EXPECT_EQ(other.next(), 'R');
  // While we hold it, a fresh process cannot take it.
  Holder third("folder", 200ms);
  EXPECT_EQ(third.next(), 'F');
  m.release();
}

TEST_F(NamedMutexTest, RecursiveForTheOwnerExclusiveForOtherThreads) {
  NamedMutex a("x"), b("x");
  ASSERT_TRUE(a.acquire(0ms));
  ASSERT_TRUE(b.acquire(0ms));  // the same thread again, through another handle
  bool other = true;
  std::thread([&] { other = NamedMutex("x").acquire(100ms); }).join();
  EXPECT_FALSE(other);
  EXPECT_TRUE(b.release());
  EXPECT_FALSE(b.release());  // this handle holds nothing more
  std::thread([&] { other = NamedMutex("x").acquire(100ms); }).join();
  EXPECT_FALSE(other);  // still held once through a
  std::thread([&] { EXPECT_FALSE(a.release()); }).join();  // not the owner
  EXPECT_TRUE(a.release());
  std::thread([&] {
    NamedMutex c("x");
    other = c.acquire(100ms);
    c.release();
  }).join();
  EXPECT_TRUE(other);
}

TEST_F(NamedMutexTest, AThreadWaitingGetsItOnRelease) {
  NamedMutex a("y");
  ASSERT_TRUE(a.acquire(0ms));
  bool got = false;
  std::thread t([&] {
    NamedMutex b("y");
    got = b.acquire(5s);
  });
  std::this_thread::sleep_for(50ms);
  a.release();
  t.join();  // b's destructor released it again
  EXPECT_TRUE(got);
  EXPECT_TRUE(a.acquire(0ms));
}

TEST_F(NamedMutexTest, ClosingAHandleReleasesWhatItHolds) {
  {
    NamedMutex a("z");
    ASSERT_TRUE(a.acquire(0ms));
    ASSERT_TRUE(a.acquire(0ms));
  }
  Holder other("z");
  EXPECT_EQ(other.next(), 'L');
}

TEST_F(NamedMutexTest, AnyNameGivesAUsableLockFile) {
  const std::string longName(600, 'q');
  NamedMutex a(longName), b("C:\\Data\\..\\Пациенты\\1");
  EXPECT_TRUE(a.acquire(0ms));
  EXPECT_TRUE(b.acquire(0ms));
  for (const auto& e : std::filesystem::directory_iterator(dir / "locks"))
    EXPECT_LE(e.path().filename().string().size(), 200u) << e.path();
}

namespace {

std::size_t lockFiles(const std::filesystem::path& folder) {
  std::error_code ec;
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder, ec), {}));
}

} // namespace

// The lock folder keeps no file of a mutex nobody uses: whoever lets a
// mutex go last removes its file, whether it held it once, recursively,
// from another thread, never (a wait that timed out, a handle only opened)
// or died holding it (the next holder removes it).
TEST_F(NamedMutexTest, LockFilesGoWhenTheLastHolderLetsGo) {
  const std::filesystem::path locks = dir / "locks";
  for (int i = 0; i < 20; ++i) {
    NamedMutex m("C:/Data/Objects/" + std::to_string(i));
    ASSERT_TRUE(m.acquire(0ms));
    ASSERT_TRUE(m.acquire(0ms));
    EXPECT_EQ(lockFiles(locks), 1u);
    EXPECT_TRUE(m.release());
    EXPECT_EQ(lockFiles(locks), 1u);  // still held once
    EXPECT_TRUE(m.release());
    EXPECT_EQ(lockFiles(locks), 0u);
  }
  { NamedMutex opened("opened only"); }
  EXPECT_EQ(lockFiles(locks), 0u);
  std::thread([] {
    NamedMutex t("thread");
    EXPECT_TRUE(t.acquire(0ms));
  }).join();
  EXPECT_EQ(lockFiles(locks), 0u);
  {
    Holder other("held");
    ASSERT_EQ(other.next(), 'L');
    NamedMutex m("held");
    EXPECT_FALSE(m.acquire(20ms));
    other.releaseIt();
    EXPECT_EQ(other.next(), 'R');
  }
  EXPECT_EQ(lockFiles(locks), 0u);
  {
    Holder dying("died");
    ASSERT_EQ(dying.next(), 'L');
  }  // killed holding it: its file stays for the next one
  NamedMutex next("died");
  EXPECT_TRUE(next.acquire(2s));
  EXPECT_TRUE(next.release());
  EXPECT_EQ(lockFiles(locks), 0u);
}

// A waiter opened the lock file before its holder removed it: when it gets
// the flock of that removed file, it must not take it for the mutex (a new
// process locks the file now under the name), so it waits for the file
// under the name and the mutex stays exclusive.
TEST_F(NamedMutexTest, AWaiterOnARemovedLockFileTakesTheOneUnderTheName) {
  Holder first("folder");
  ASSERT_EQ(first.next(), 'L');
  NamedMutex waiter("folder");  // opens the file the first holder locked
  bool got = false;
  char third = 0;
  std::thread t([&] {
    got = waiter.acquire(5s);
    if (!got) return;
    Holder other("folder", 200ms);
    third = other.next();
    waiter.release();
  });
  std::this_thread::sleep_for(50ms);
  first.releaseIt();  // removes the file, then lets it go
  EXPECT_EQ(first.next(), 'R');
  t.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(third, 'F');  // held by the waiter meanwhile
}

// Many holders at once, threads of several processes, each one opening the
// mutex anew or keeping its handle: while the lock files come and go, no
// two of them ever hold the mutex together (a marker file that only the
// holder makes and removes), and no lock file stays.
TEST_F(NamedMutexTest, HoldersOfThreadsAndProcessesNeverOverlapWhileTheFileComesAndGoes) {
  const std::filesystem::path marker = dir / "held";
  // The holds that failed (overlapped another one or timed out).
  const auto work = [&](int rounds) {
    int failed = 0;
    const auto hold = [&](NamedMutex& m) {
      if (!m.acquire(10s)) {
        ++failed;
        return;
      }
      const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) ++failed;
      std::this_thread::yield();
      if (fd >= 0) {
        ::close(fd);
        ::unlink(marker.c_str());
      }
      m.release();
    };
    NamedMutex kept("shared by all");
    for (int i = 0; i < rounds; ++i) {
      if (i % 2 == 0) {
        hold(kept);
      } else {
        NamedMutex fresh("shared by all");
        hold(fresh);
      }
    }
    return failed;
  };
  std::vector<pid_t> children;
  for (int p = 0; p < 4; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::atomic<int> failed{0};
      std::thread other([&] { failed += work(1000); });
      failed += work(1000);
      other.join();
      _exit(failed == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "holders overlapped in process " << pid;
  }
  EXPECT_EQ(lockFiles(dir / "locks"), 0u);
}
