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

// Threads of this process share one lock file descriptor per name: ownership
// between them is kept here, and the flock on the descriptor excludes other
// processes.
struct NamedMutex::Shared {
  std::mutex m;
  std::condition_variable cv;
  std::thread::id owner;  // guarded by m
  int count = 0;          // recursion depth of the owner, guarded by m
  bool claiming = false;  // a thread is waiting for the flock, guarded by m
  int fd = -1;
  pid_t pid = ::getpid();  // a forked child never uses its parent's descriptor
  ~Shared() {
    if (fd >= 0) ::close(fd);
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
  const fs::path file = folder / fileNameOf(name_);
  auto s = std::make_shared<Shared>();
  s->fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (s->fd < 0)
    throw FileError("Cannot open lock file \"" + file.string() + "\" of mutex \"" + name_ + "\". " +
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
  bool got = false;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (::flock(shared_->fd, LOCK_EX | LOCK_NB) == 0) {
      got = true;
      break;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::milliseconds::zero()) break;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, left));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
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
    ::flock(s.fd, LOCK_UN);
    s.owner = std::thread::id();
    s.cv.notify_all();
  }
  return true;
}

} // namespace plat
