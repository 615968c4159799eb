/*
 * Tests a lock on a folder name that holds between threads and between processes. Contention comes
 * from a forked child or a second thread; the child reports through a pipe once it has the lock,
 * so the parent never tries too early. Failures are compared by their message text, caught by
 * messageOf. The fixture keeps the lock files in a temporary folder.
 */
#include "core/fileLock.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/TestSupport.h"

using namespace q12;

namespace {

class FileLockTest : public ::testing::Test {
protected:
  void SetUp() override { plat::NamedMutex::setLockFolder(dir / "locks"); }
  // Clears the setting, which outlives the test object, before dir is destroyed.
  void TearDown() override { plat::NamedMutex::setLockFolder({}); }
  testsupport::TempDir dir;
};

// Another process that locks the folder, reports 'L' and keeps the lock until killed.
pid_t lockInChild(const std::string& folder, int& readyFd) {
  int p[2];
  if (pipe(p) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    try {
      auto lock = TDatabaseLock::TryLock(folder, 5000);
      if (write(p[1], "L", 1) != 1) _exit(3);
      // The child sleeps here with lock still in scope; leaving the block would release it.
      pause();
    } catch (...) {
      if (write(p[1], "F", 1) != 1) _exit(3);
    }
    // _exit skips the exit handlers and buffered output copied from the test process by fork.
    _exit(0);
  }
  // With the parent's write end closed, read returns 0 if the child dies silently, where it would
  // otherwise block for ever.
  close(p[1]);
  readyFd = p[0];
  return pid;
}

std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  // A call that wrongly succeeds shows up as a text mismatch.
  return "(no error)";
}

} // namespace

TEST_F(FileLockTest, FolderHeldByAnotherProcessTimesOutThenFreesWhenItDies) {
  int ready = -1;
  const pid_t pid = lockInChild("C:\\Data\\1", ready);
  ASSERT_GT(pid, 0);
  char c = 0;
  // Blocks until the child has reported, so the lock is surely held before the attempts below.
  ASSERT_EQ(read(ready, &c, 1), 1);
  ASSERT_EQ(c, 'L');
  EXPECT_EQ(messageOf([] { TDatabaseLock::TryLock("C:\\Data\\1", 300); }),
            "Database lock timeout is expired for folder: C:\\Data\\1");
  // The same path written with '/' is the same lock; with a trailing separator another one.
  EXPECT_EQ(messageOf([] { TDatabaseLock::TryLock("C:/Data/1", 50); }),
            "Database lock timeout is expired for folder: C:/Data/1");
  EXPECT_NO_THROW(TDatabaseLock::TryLock("C:\\Data\\1\\", 0)->Unlock());
  // SIGKILL runs no destructors in the child, so the lock must come free through the death of the
  // process alone.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(ready);
  auto lock = TDatabaseLock::TryLock("C:\\Data\\1", 5000);
  EXPECT_TRUE(lock->Locked());
  lock->Unlock();
  EXPECT_FALSE(lock->Locked());
}

TEST_F(FileLockTest, MessagesOfMisuse) {
  auto lock = TDatabaseLock::Lock("/data/objects/7");
  EXPECT_EQ(messageOf([&] { lock->DoLock(); }), "Error: Unlock method is not called for folder: /data/objects/7");
  lock->Unlock();
  EXPECT_EQ(messageOf([&] { lock->Unlock(); }), "Error: Lock method is not called for folder: /data/objects/7");
  TDatabaseLock fresh("/x");
  EXPECT_EQ(messageOf([&] { fresh.Unlock(); }), "Error: Lock method is not called for folder: /x");
  // Backslashes become slashes but the trailing one stays, which is why that spelling is a lock of
  // its own.
  EXPECT_EQ(TDatabaseLock::FolderLockName("C:\\Data\\1\\"), "C:/Data/1/");
}

TEST_F(FileLockTest, AnotherThreadWaitsUntilUnlock) {
  auto lock = TDatabaseLock::Lock("f");
  std::string other;
  // Joined at once, so the whole 100 ms attempt runs while this thread holds the lock.
  std::thread([&] { other = messageOf([] { TDatabaseLock::TryLock("f", 100); }); }).join();
  EXPECT_EQ(other, "Database lock timeout is expired for folder: f");
  bool got = false;
  std::thread t([&] {
    auto l = TDatabaseLock::TryLock("f", 5000);
    got = l->Locked();
    l->Unlock();
  });
  // Gives the thread time to start waiting; if it starts late, it finds the lock free and the test
  // still passes.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  lock->Unlock();
  t.join();
  EXPECT_TRUE(got);
}

TEST_F(FileLockTest, ALockObjectDroppedWithoutUnlockLetsGo) {
  { auto lock = TDatabaseLock::Lock("g"); }
  int ready = -1;
  const pid_t pid = lockInChild("g", ready);
  char c = 0;
  // The child sends 'F' if it could not get the lock within 5 s.
  ASSERT_EQ(read(ready, &c, 1), 1);
  EXPECT_EQ(c, 'L');
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(ready);
}
