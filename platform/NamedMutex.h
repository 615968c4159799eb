// A named mutex shared by every process of the machine that opens the same
// name, standing for the Windows named mutex: an exclusive flock on a lock
// file named after the mutex. Recursive for the owning thread (each acquire
// needs its release), waits with a time-out, and released by the system when
// the holding process ends, so the next waiter gets it.
#pragma once
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace plat {

class NamedMutex {
public:
  // Opens (creating when needed) the mutex of that name; holds nothing yet.
  // FileError when the lock file cannot be opened.
  explicit NamedMutex(std::string_view name);
  // Releases whatever this handle still holds.
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // True once the calling thread owns the mutex; false when the time-out passed.
  bool acquire(std::chrono::milliseconds timeout);
  // Releases one acquire of the calling thread; false when it owns nothing
  // through this handle.
  bool release();

  const std::string& name() const { return name_; }

  // Folder of the lock files: $XDG_RUNTIME_DIR/q12-locks, else
  // /tmp/q12-locks-<uid>, unless set otherwise ("" returns to the default).
  static std::filesystem::path lockFolder();
  static void setLockFolder(const std::filesystem::path& folder);

  struct Shared;  // the process-wide state of one name

private:
  std::string name_;
  std::shared_ptr<Shared> shared_;
  int held_ = 0;  // acquires of this handle not yet released
};

} // namespace plat
