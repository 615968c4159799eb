// A lock on a folder, shared by every process of the machine: a named mutex
// whose name is the folder path with every '\' turned into '/' (nothing else
// changed, so "C:\Data\1" and "C:\Data\1\" are different locks). Callers take
// it with Lock, do the work and Unlock on the same thread.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/Build.h"
#include "platform/NamedMutex.h"

namespace Q12_NS {

class TDatabaseLock {
public:
  // Stores the folder; holds no mutex.
  explicit TDatabaseLock(std::string_view folder);
  // Releases a mutex still held (a caller that never reached Unlock).
  ~TDatabaseLock();
  TDatabaseLock(const TDatabaseLock&) = delete;
  TDatabaseLock& operator=(const TDatabaseLock&) = delete;

  // A lock object holding the folder's mutex, waiting up to 300,000 ms /
  // the given time; on failure raises "Database lock timeout is expired for
  // folder: " + folder.
  static std::unique_ptr<TDatabaseLock> Lock(std::string_view folder);
  static std::unique_ptr<TDatabaseLock> TryLock(std::string_view folder, std::int32_t timeoutMs);

  // Acquire on this object; "Error: Unlock method is not called for folder: "
  // when it already holds the mutex.
  void DoLock();
  void DoTryLock(std::int32_t timeoutMs);
  // Releases the mutex and closes it; "Error: Lock method is not called for
  // folder: " when the object holds none. The object is not used afterwards.
  void Unlock();

  const std::string& Folder() const { return Folder_; }
  bool Locked() const { return static_cast<bool>(_Lock); }
  static std::string FolderLockName(std::string_view folder);

private:
  std::string Folder_;
  std::unique_ptr<plat::NamedMutex> _Lock;
};

} // namespace Q12_NS
