#include "platform/FileIO.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Cp1251.h"

namespace plat {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& p, int err) {
  throw FileError(std::string(what) + " \"" + p.string() + "\". " + std::strerror(err));
}

struct Fd {
  int fd;
  ~Fd() { if (fd >= 0) ::close(fd); }
};

// 16 random hexadecimal digits.
std::string randomHex() {
  std::uint64_t v = 0;
  if (::getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) {
    static std::atomic<std::uint64_t> serial{0};
    v = std::random_device{}() ^ (static_cast<std::uint64_t>(std::random_device{}()) << 32) ^ ++serial;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

} // namespace

std::string readFileBytes(const std::filesystem::path& p) {
  Fd f{::open(p.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) fail("Cannot open file", p, errno);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) fail("Cannot open file", p, errno);
  if (S_ISDIR(st.st_mode)) fail("Cannot open file", p, EISDIR);
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Read error on file", p, errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

void writeFileAtomic(const std::filesystem::path& p, std::string_view bytes) {
  struct stat st {};
  const bool exists = ::stat(p.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) fail("Cannot create file", p, EISDIR);
  // The temporary beside the file has a name nobody can guess and is made
  // new: whatever already stands under a name (a file, a planted symbolic
  // link) is never opened, so no other file is written through it.
  std::filesystem::path tmp;
  Fd f{-1};
  for (int attempt = 0; f.fd < 0; ++attempt) {
    tmp = p.string() + ".tmp" + std::to_string(::getpid()) + "-" + randomHex();
    f.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (f.fd < 0 && (errno != EEXIST || attempt >= 100)) fail("Cannot create file", p, errno);
  }
  // A replaced file keeps its permissions (an executable stays executable).
  if (exists && ::fchmod(f.fd, st.st_mode & 07777) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    fail("Cannot create file", p, err);
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(f.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::unlink(tmp.c_str());
      fail("Write error on file", p, err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(f.fd) != 0) {
    f.fd = -1;
    const int err = errno;
    ::unlink(tmp.c_str());
    fail("Write error on file", p, err);
  }
  f.fd = -1;
  if (::rename(tmp.c_str(), p.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    fail("Cannot create file", p, err);
  }
}

namespace {

// Writes all the bytes to the open file and closes it; its size after.
long long writeAllAndClose(Fd& f, const std::filesystem::path& p, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(f.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Write error on file", p, errno);
    }
    done += static_cast<std::size_t>(n);
  }
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) fail("Write error on file", p, errno);
  const int fd = f.fd;
  f.fd = -1;
  if (::close(fd) != 0) fail("Write error on file", p, errno);
  return static_cast<long long>(st.st_size);
}

} // namespace

long long appendToFile(const std::filesystem::path& p, std::string_view bytes) {
  Fd f{::open(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644)};
  if (f.fd < 0) fail("Cannot open file", p, errno);
  return writeAllAndClose(f, p, bytes);
}

bool createNewFile(const std::filesystem::path& p, std::string_view bytes) {
  Fd f{::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
  if (f.fd < 0 && errno == EEXIST) return false;
  if (f.fd < 0) fail("Cannot create file", p, errno);
  writeAllAndClose(f, p, bytes);
  return true;
}

long long fileSizeOf(const std::filesystem::path& p) {
  Fd f{::open(p.c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat st {};
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

std::vector<std::string> loadLines(const std::filesystem::path& p) {
  const std::string bytes = readFileBytes(p);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    lines.push_back(fromCp1251(std::string_view(bytes).substr(start, i - start)));
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < bytes.size()) lines.push_back(fromCp1251(std::string_view(bytes).substr(start)));
  return lines;
}

void saveLines(const std::filesystem::path& p, const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) {
    out += toCp1251(l);
    out += "\r\n";
  }
  writeFileAtomic(p, out);
}

} // namespace plat
