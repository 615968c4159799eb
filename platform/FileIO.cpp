#include "platform/FileIO.h"

#include <algorithm>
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
#include <utility>

#include "platform/Cp1251.h"

namespace plat {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& p, int err) {
  throw FileError(std::string(what) + " \"" + p.string() + "\". " + std::strerror(err));
}

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd, o.fd);
    return *this;
  }
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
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

void writeAll(int fd, std::string_view bytes, const std::filesystem::path& shown) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Write error on file", shown, errno);
    }
    done += static_cast<std::size_t>(n);
  }
}

// The folder of a file, as a descriptor for the *at calls (links on the way
// followed, as any path is).
Fd parentOf(const std::filesystem::path& p) {
  std::filesystem::path parent = p.parent_path();
  if (parent.empty()) parent = ".";
  Fd d(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (d.fd < 0) fail("Cannot create file", p, errno);
  return d;
}

// The folder (absolute, every link resolved) opened component by component
// from "/", never following a link: one put in place of a folder meanwhile
// is refused.
Fd openFolderNoFollow(const std::filesystem::path& dir) {
  Fd cur(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (cur.fd < 0) fail("Cannot open folder", dir, errno);
  for (const std::filesystem::path& part : dir.relative_path()) {
    if (part.empty()) continue;
    Fd next(::openat(cur.fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (next.fd < 0) fail("Cannot open folder", dir, errno);
    if (::fstat(next.fd, &st) != 0 || !S_ISDIR(st.st_mode)) fail("Cannot open folder", dir, ENOTDIR);
    cur = std::move(next);
  }
  return cur;
}

// Writes a new temporary of an unguessable name in the folder `dir` and
// renames it over `name`. Whatever already stands under a name (a file, a
// planted link) is never opened, so no other file is written through it; a
// file replaced keeps its permission bits (a link replaced, those of the file
// it names). fill(fd) writes the content and raises on failure; the
// temporary is then removed and the target stays.
template <class Fill>
void replaceIn(int dir, const std::string& name, const std::filesystem::path& shown, Fill&& fill) {
  struct stat st {};
  const bool exists = ::fstatat(dir, name.c_str(), &st, 0) == 0;
  if (name.empty() || (exists && S_ISDIR(st.st_mode))) fail("Cannot create file", shown, EISDIR);
  std::string tmp;
  Fd f;
  for (int attempt = 0; f.fd < 0; ++attempt) {
    tmp = name + ".tmp" + std::to_string(::getpid()) + "-" + randomHex();
    f.fd = ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (f.fd < 0 && (errno != EEXIST || attempt >= 100)) fail("Cannot create file", shown, errno);
  }
  try {
    // A replaced file keeps its permissions (an executable stays executable).
    if (exists && S_ISREG(st.st_mode) && ::fchmod(f.fd, st.st_mode & 07777) != 0)
      fail("Cannot create file", shown, errno);
    fill(f.fd);
    const int fd = std::exchange(f.fd, -1);
    if (::close(fd) != 0) fail("Write error on file", shown, errno);
    if (::renameat(dir, tmp.c_str(), dir, name.c_str()) != 0) fail("Cannot create file", shown, errno);
  } catch (...) {
    ::unlinkat(dir, tmp.c_str(), 0);
    throw;
  }
}

// A regular file opened for reading under its name in the folder `dir`
// (AT_FDCWD: a path), never through a link at the name and without waiting
// for a writer, should it be a pipe. `use` says what is refused ("copied",
// "read").
struct Source {
  Fd fd;
  struct stat st {};
};
Source openRegular(int dir, const std::filesystem::path& name, const std::filesystem::path& shown, const char* use) {
  Source s;
  s.fd = Fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (s.fd.fd < 0 && errno == ELOOP)
    throw FileError("Cannot open file \"" + shown.string() + "\". It is a symbolic link, which is not " + use);
  if (s.fd.fd < 0) fail("Cannot open file", shown, errno);
  if (::fstat(s.fd.fd, &s.st) != 0) fail("Cannot open file", shown, errno);
  if (!S_ISREG(s.st.st_mode))
    throw FileError("Cannot open file \"" + shown.string() + "\". It is not a regular file, which is not " + use);
  return s;
}
Source openSource(const std::filesystem::path& src) { return openRegular(AT_FDCWD, src, src, "copied"); }

// Up to count bytes of the open file from offset, never past `end`.
std::string readRange(int fd, std::uint64_t offset, std::size_t count, std::uint64_t end,
                      const std::filesystem::path& shown) {
  std::string out;
  if (offset >= end) return out;
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, end - offset));
  out.resize(count);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, out.data() + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("Read error on file", shown, errno);
    if (n == 0) break;  // the file became shorter
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return out;
}

void copyInto(int dir, const std::string& name, const std::filesystem::path& shown, const std::filesystem::path& src) {
  const Source in = openSource(src);
  // A file copied onto itself (under another path to it) is its own copy already.
  struct stat dst {};
  if (::fstatat(dir, name.c_str(), &dst, 0) == 0 && dst.st_dev == in.st.st_dev && dst.st_ino == in.st.st_ino) return;
  replaceIn(dir, name, shown, [&](int out) {
    char buf[65536];
    for (off_t left = in.st.st_size; left > 0;) {
      const ssize_t n = ::read(in.fd.fd, buf, static_cast<std::size_t>(std::min<off_t>(left, sizeof buf)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail("Read error on file", src, errno);
      if (n == 0) break;
      writeAll(out, std::string_view(buf, static_cast<std::size_t>(n)), shown);
      left -= n;
    }
    const struct timespec times[2] = {in.st.st_atim, in.st.st_mtim};
    if (::futimens(out, times) != 0) fail("Write error on file", shown, errno);
  });
}

bool isWithin(const std::filesystem::path& p, const std::filesystem::path& root) {
  auto r = root.begin(), i = p.begin();
  for (; r != root.end(); ++r, ++i) {
    if (r->empty()) continue;  // a trailing separator
    if (i == p.end() || *i != *r) return false;
  }
  return true;
}

[[noreturn]] void outside(const std::filesystem::path& folder, const std::filesystem::path& root) {
  throw FileError("Folder \"" + folder.string() + "\" lies outside \"" + root.string() + "\"");
}

} // namespace

std::string readFileBytes(const std::filesystem::path& p) {
  Fd f{::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (f.fd < 0) fail("Cannot open file", p, errno);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) fail("Cannot open file", p, errno);
  if (S_ISDIR(st.st_mode)) fail("Cannot open file", p, EISDIR);
  if (!S_ISREG(st.st_mode))
    throw FileError("Cannot open file \"" + p.string() + "\". It is not a regular file, which is not read");
  return readRange(f.fd, 0, static_cast<std::size_t>(st.st_size), static_cast<std::uint64_t>(st.st_size), p);
}

void writeFileAtomic(const std::filesystem::path& p, std::string_view bytes) {
  const Fd dir = parentOf(p);
  replaceIn(dir.fd, p.filename().string(), p, [&](int fd) { writeAll(fd, bytes, p); });
}

void copyFileAtomic(const std::filesystem::path& src, const std::filesystem::path& dst) {
  const Fd dir = parentOf(dst);
  copyInto(dir.fd, dst.filename().string(), dst, src);
}

std::filesystem::path folderInside(const std::filesystem::path& root, const std::filesystem::path& folder,
                                   bool create) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path real = fs::canonical(root, ec);
  if (ec) fail("Cannot open folder", root, ec.value());
  // The part below the root, as written (from the root as given or as resolved).
  fs::path rest = folder.lexically_normal();
  if (rest.is_absolute()) {
    bool found = false;
    for (const fs::path& r : {root.lexically_normal(), real}) {
      if (!isWithin(rest, r)) continue;
      rest = rest.lexically_relative(r);
      found = true;
      break;
    }
    if (!found) outside(folder, root);
  }
  fs::path cur = real;
  for (const fs::path& part : rest) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      cur = cur.parent_path();
      if (!isWithin(cur, real)) outside(folder, root);
      continue;
    }
    const fs::path next = cur / part;
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0) {
      if (errno != ENOENT || !create) fail("Cannot open folder", next, errno);
      if (::mkdir(next.c_str(), 0755) != 0 && errno != EEXIST) fail("Cannot create folder", next, errno);
      if (::lstat(next.c_str(), &st) != 0) fail("Cannot create folder", next, errno);
    }
    if (S_ISLNK(st.st_mode)) {
      // A link may lead elsewhere inside the tree, never out of it.
      const fs::path target = fs::canonical(next, ec);
      if (ec) fail("Cannot open folder", next, ec.value());
      if (!isWithin(target, real)) outside(folder, root);
      if (!fs::is_directory(target, ec)) fail("Cannot open folder", next, ENOTDIR);
      cur = target;
    } else if (S_ISDIR(st.st_mode)) {
      cur = next;
    } else {
      fail("Cannot open folder", next, ENOTDIR);
    }
  }
  return cur;
}

void writeFileInside(const std::filesystem::path& root, const std::filesystem::path& file, std::string_view bytes) {
  const Fd dir = openFolderNoFollow(folderInside(root, file.parent_path(), true));
  replaceIn(dir.fd, file.filename().string(), file, [&](int fd) { writeAll(fd, bytes, file); });
}

void copyFileInside(const std::filesystem::path& root, const std::filesystem::path& src,
                    const std::filesystem::path& dst) {
  const Fd dir = openFolderNoFollow(folderInside(root, dst.parent_path(), true));
  copyInto(dir.fd, dst.filename().string(), dst, src);
}

InputFile::InputFile(const std::filesystem::path& root, const std::filesystem::path& folder,
                     const std::filesystem::path& file)
    : file_(file) {
  const Fd dir = openFolderNoFollow(folderInside(root, folder, false));
  Source s = openRegular(dir.fd, file.filename(), file, "read");
  fd_ = std::exchange(s.fd.fd, -1);
  size_ = static_cast<std::uint64_t>(s.st.st_size);
}

InputFile::InputFile(const std::filesystem::path& root, const std::filesystem::path& file)
    : InputFile(root, file.parent_path(), file) {}

// The folder is the root itself: a relative path ("sub/Data.bin",
// "../data/Data.bin") names it from the current folder, not from the root.
InputFile::InputFile(const std::filesystem::path& file)
    : InputFile(file.has_parent_path() ? file.parent_path() : std::filesystem::path("."), ".", file) {}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::string InputFile::read(std::uint64_t offset, std::size_t count) const {
  return readRange(fd_, offset, count, size_, file_);
}

std::string InputFile::readAll(std::uint64_t maxBytes) const {
  if (size_ > maxBytes)
    throw FileError("Cannot read file \"" + file_.string() + "\". It holds " + std::to_string(size_) +
                    " bytes, more than the " + std::to_string(maxBytes) + " such a file can need");
  return read(0, static_cast<std::size_t>(size_));
}

std::string readInputFile(const std::filesystem::path& file, std::uint64_t maxBytes) {
  return InputFile(file).readAll(maxBytes);
}

std::string readInputFileInside(const std::filesystem::path& root, const std::filesystem::path& file,
                                std::uint64_t maxBytes) {
  return InputFile(root, file).readAll(maxBytes);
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

std::vector<std::string> loadLines(const std::filesystem::path& p) { return splitLines(readFileBytes(p)); }

std::vector<std::string> splitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    lines.push_back(fromCp1251(bytes.substr(start, i - start)));
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < bytes.size()) lines.push_back(fromCp1251(bytes.substr(start)));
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
