/*
 * Serializes work on a folder between processes through a named mutex. Lock and TryLock create an
 * object and acquire through DoTryLock; Unlock or the destructor releases. _Lock is set exactly
 * while the mutex is held, and the misuse checks, Locked and the destructor rely on that.
 */
#include "core/fileLock.h"
#include "core/unitMyException.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace Q12_NS {

TDatabaseLock::TDatabaseLock(std::string_view folder) : Folder_(folder) {}

TDatabaseLock::~TDatabaseLock() {
  if (_Lock) _Lock->release();
}

std::string TDatabaseLock::FolderLockName(std::string_view folder) {
  std::string name(folder);
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

std::unique_ptr<TDatabaseLock> TDatabaseLock::Lock(std::string_view folder) {
  auto lock = std::make_unique<TDatabaseLock>(folder);
  lock->DoLock();
  return lock;
}

std::unique_ptr<TDatabaseLock> TDatabaseLock::TryLock(std::string_view folder, std::int32_t timeoutMs) {
  auto lock = std::make_unique<TDatabaseLock>(folder);
  lock->DoTryLock(timeoutMs);
  return lock;
}

void TDatabaseLock::DoLock() { DoTryLock(300000); }

void TDatabaseLock::DoTryLock(std::int32_t timeoutMs) {
  if (_Lock) throw std::runtime_error("Error: Unlock method is not called for folder: " + Folder_);
  auto m = std::make_unique<plat::NamedMutex>(FolderLockName(Folder_));
  // A negative timeout counts as 0. On a timeout only the local m is destroyed, so _Lock stays
  // empty and the destructor releases nothing.
  if (!m->acquire(std::chrono::milliseconds(std::max<std::int32_t>(timeoutMs, 0))))
    throw TMyException(ErrorKind::Busy, "fileLock", "Database lock timeout is expired for folder: " + Folder_);
  _Lock = std::move(m);
}

void TDatabaseLock::Unlock() {
  if (!_Lock) throw std::runtime_error("Error: Lock method is not called for folder: " + Folder_);
  _Lock->release();
  // Without the reset the destructor would release a second time.
  _Lock.reset();
}

} // namespace Q12_NS
