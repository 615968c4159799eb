#include "platform/NamedMutex.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/FileIO.h"

namespace fs = std::filesystem;

namespace plat {

namespace {

// Whether the descriptor's file is the one the path names now (the lock
// file is removed by whoever lets the mutex go last).
bool namesFile(int fd, const fs::path& file) {
  struct stat open {};
  struct stat named {};
  return ::fstat(fd, &open) == 0 && ::lstat(file.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// The lock file, made when missing (and its folder, should it have gone).
int openLockFile(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0 || errno != ENOENT) return fd;
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  ::chmod(file.parent_path().c_str(), 0700);
  return ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

} // namespace

// Threads of this process share one lock file descriptor per name: ownership
// between them is kept here, and the flock on the descriptor excludes other
// processes.
//
// The lock file exists only while someone uses the mutex: whoever lets it go
// removes the file while still holding the flock, and a process that gets
// the flock checks that the name still names the file it locked; when it
// does not (a waiter that opened the file before its holder removed it), it
// opens the file now under the name and waits for that one.
struct NamedMutex::Shared {
  std::mutex m;
  std::condition_variable cv;
  std::thread::id owner;  // guarded by m
  int count = 0;          // recursion depth of the owner, guarded by m
  bool claiming = false;  // a thread is waiting for the flock, guarded by m
  int fd = -1;            // used by the owner or the one claiming
  fs::path file;
  pid_t pid = ::getpid();  // a forked child never uses its parent's descriptor
  // The flock taken on the file the name names; false when the time is up
  // (or the file cannot be opened again).
  bool lockFile(std::chrono::steady_clock::time_point deadline) {
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
      if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (namesFile(fd, file)) return true;
        ::close(fd);  // removed by its last holder: the file under the name now counts
        fd = openLockFile(file);
        continue;
      }
      if (fd < 0 && (fd = openLockFile(file)) >= 0) continue;
      if (fd >= 0 && errno != EWOULDBLOCK && errno != EINTR) return false;
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::milliseconds::zero()) return false;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, left));
      pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
  }
  // Lets the flock go, removing the lock file first (while still held).
  void unlockFile() {
    if (namesFile(fd, file)) ::unlink(file.c_str());
    ::flock(fd, LOCK_UN);
  }
  ~Shared() {
    if (fd < 0 || pid != ::getpid()) return;
    // A handle that never held the mutex leaves no file either, unless
    // another process holds it (it removes the file when it lets go).
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) unlockFile();
    ::close(fd);
  }
};

namespace {

std::mutex tableMutex;
std::map<std::string, std::weak_ptr<NamedMutex::Shared>> table;  // guarded by tableMutex
fs::path lockFolderValue;                                          // guarded by tableMutex

// A file name for any mutex name: unreserved bytes kept, others as %XX; long
// names keep a prefix and a hash of the whole name.
std::string fileNameOf(std::string_view name) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  if (out.size() > 180) {
    std::uint64_t h = 1469598103934665603ULL;  // FNV-1a
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ULL;
    char buf[24];
    std::snprintf(buf, sizeof buf, "~%016llx", static_cast<unsigned long long>(h));
    out = out.substr(0, 160) + buf;
  }
  return out + ".lock";
}

} // namespace

fs::path NamedMutex::lockFolder() {
  std::lock_guard<std::mutex> g(tableMutex);
  if (!lockFolderValue.empty()) return lockFolderValue;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) return fs::path(run) / "q12-locks";
  return fs::path("/tmp") / ("q12-locks-" + std::to_string(::getuid()));
}

void NamedMutex::setLockFolder(const fs::path& folder) {
  std::lock_guard<std::mutex> g(tableMutex);
  lockFolderValue = folder;
}

NamedMutex::NamedMutex(std::string_view name) : name_(name) {
  const fs::path folder = lockFolder();
  std::lock_guard<std::mutex> g(tableMutex);
  if (auto it = table.find(name_); it != table.end()) shared_ = it->second.lock();
  if (shared_ && shared_->pid == ::getpid()) return;
  if (shared_) {  // inherited through fork: the lock of the parent's descriptor is not ours
    shared_->fd = -1;
    shared_.reset();
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  ::chmod(folder.c_str(), 0700);
  auto s = std::make_shared<Shared>();
  s->file = folder / fileNameOf(name_);
  s->fd = openLockFile(s->file);
  if (s->fd < 0)
    throw FileError("Cannot open lock file \"" + s->file.string() + "\" of mutex \"" + name_ + "\". " +
                    std::strerror(errno));
  table[name_] = s;
  shared_ = std::move(s);
}

NamedMutex::~NamedMutex() {
  while (held_ > 0 && release()) {
  }
  std::lock_guard<std::mutex> g(tableMutex);
  const auto it = table.find(name_);
  shared_.reset();
  if (it != table.end() && it->second.expired()) table.erase(it);
}

bool NamedMutex::acquire(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const auto self = std::this_thread::get_id();
  Shared& s = *shared_;
  if (s.pid != ::getpid()) return false;
  std::unique_lock<std::mutex> lk(s.m);
  if (s.count > 0 && s.owner == self) {
    ++s.count;
    ++held_;
    return true;
  }
  // First among the threads of this process ...
  if (!s.cv.wait_until(lk, deadline, [&] { return s.count == 0 && !s.claiming; })) return false;
  s.claiming = true;
  lk.unlock();
  // ... then among the processes: poll the flock until the deadline.
  const bool got = s.lockFile(deadline);
  lk.lock();
  s.claiming = false;
  if (got) {
    s.owner = self;
    s.count = 1;
    ++held_;
  } else {
    s.cv.notify_all();
  }
  return got;
}

bool NamedMutex::release() {
  Shared& s = *shared_;
  std::lock_guard<std::mutex> lk(s.m);
  if (s.pid != ::getpid() || held_ == 0 || s.count == 0 || s.owner != std::this_thread::get_id()) return false;
  --held_;
  if (--s.count == 0) {
    s.unlockFile();
    s.owner = std::thread::id();
    s.cv.notify_all();
  }
  return true;
}

} // namespace plat
