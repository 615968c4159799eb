#include "platform/Zip.h"

#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "platform/Path.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zip.h>

namespace fs = std::filesystem;

namespace plat {

namespace {

std::string errorText(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string s = zip_error_strerror(&e);
  zip_error_fini(&e);
  return s;
}

struct Reader {
  zip_t* za;
  ~Reader() {
    if (za) zip_discard(za);
  }
};

struct EntryFile {
  zip_file_t* f;
  ~EntryFile() {
    if (f) zip_fclose(f);
  }
};

} // namespace

ZipWriter::ZipWriter(const fs::path& file) : file_(file) {
  int err = 0;
  za_ = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za_) throw ZipError("Cannot create archive \"" + file.string() + "\": " + errorText(err));
}

ZipWriter::~ZipWriter() {
  if (za_) zip_discard(za_);
}

void ZipWriter::addFile(std::string_view entryName, const fs::path& source) {
  if (!za_) throw ZipError("Archive \"" + file_.string() + "\" is already closed");
  std::error_code ec;
  if (!fs::is_regular_file(source, ec))
    throw ZipError("Cannot add \"" + source.string() + "\" to archive \"" + file_.string() + "\": no such file");
  zip_source_t* src = zip_source_file(za_, source.c_str(), 0, -1);
  if (!src)
    throw ZipError("Cannot add \"" + source.string() + "\" to archive \"" + file_.string() +
                   "\": " + zip_strerror(za_));
  const std::string name(entryName);
  const zip_int64_t idx = zip_file_add(za_, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  if (idx < 0) {
    zip_source_free(src);
    throw ZipError("Cannot add entry \"" + name + "\" to archive \"" + file_.string() + "\": " + zip_strerror(za_));
  }
  if (zip_set_file_compression(za_, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 0) != 0)
    throw ZipError("Cannot compress entry \"" + name + "\": " + zip_strerror(za_));
}

void ZipWriter::close() {
  if (!za_) return;
  if (zip_get_num_entries(za_, 0) == 0) {
    // libzip writes no file for an empty archive: write the empty archive
    // itself, whole under a new name and renamed as libzip writes the others
    // (a link under the archive's name is replaced, never written through).
    zip_discard(za_);
    za_ = nullptr;
    static const char empty[22] = {'P', 'K', 5, 6};
    try {
      writeFileAtomic(file_, std::string_view(empty, sizeof empty));
    } catch (const FileError& e) {
      throw ZipError(std::string("Cannot write the archive: ") + e.what());
    }
    return;
  }
  if (zip_close(za_) != 0) {
    const std::string why = zip_strerror(za_);
    zip_discard(za_);
    za_ = nullptr;
    throw ZipError("Cannot write archive \"" + file_.string() + "\": " + why);
  }
  za_ = nullptr;
}

fs::path checkedEntryPath(std::string_view entryName) {
  std::string name(entryName);
  for (char& c : name)
    if (c == '\\') c = '/';
  auto refuse = [&](const char* why) -> fs::path {
    throw ZipError("Archive entry \"" + std::string(entryName) + "\" refused: " + why);
  };
  if (name.empty()) return refuse("empty name");
  if (name.front() == '/') return refuse("absolute path");
  if (name.size() >= 2 && name[1] == ':') return refuse("drive name");
  fs::path out;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    if (part == "..") return refuse("leaves the target folder");
    if (!part.empty() && part != ".") out /= part;
    start = end + 1;
  }
  if (out.empty()) return refuse("empty name");
  return out;
}

namespace {

struct UniqueFd {
  int fd = -1;
  UniqueFd() = default;
  explicit UniqueFd(int f) : fd(f) {}
  UniqueFd(UniqueFd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    std::swap(fd, o.fd);
    return *this;
  }
  ~UniqueFd() {
    if (fd >= 0) ::close(fd);
  }
};

// The folder `rel` below the open folder `base`, entered one part at a time
// and never through a symbolic link; missing parts are made when `create`.
// An fd of -1 with errno when a part is missing (and not made), is no
// folder or is a link (ELOOP or ENOTDIR).
UniqueFd openFolder(int base, const fs::path& rel, bool create) {
  UniqueFd cur(::dup(base));
  for (const fs::path& part : rel) {
    if (cur.fd < 0) return cur;
    const std::string name = part.string();
    UniqueFd next(::openat(cur.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.fd < 0 && errno == ENOENT && create) {
      if (::mkdirat(cur.fd, name.c_str(), 0777) != 0 && errno != EEXIST) return UniqueFd();
      next = UniqueFd(::openat(cur.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    cur = std::move(next);
  }
  return cur;
}

// A fresh folder of an unguessable name inside the target, removed with
// what it still holds when the extraction ends.
struct Staging {
  fs::path path;
  explicit Staging(const fs::path& root) {
    std::string name = (root / ".unzip-XXXXXX").string();
    if (!::mkdtemp(name.data()))
      throw ZipError("Cannot create a folder in \"" + root.string() + "\": " + std::strerror(errno));
    path = name;
  }
  ~Staging() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

} // namespace

namespace {

std::string amount(std::uint64_t bytes) {
  return bytes % (1u << 20) == 0 ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes) + " bytes";
}

ZipError entryTooLarge(const fs::path& file, const fs::path& rel, std::uint64_t limit) {
  return ZipError("Archive \"" + file.string() + "\" refused: its entry \"" + rel.string() +
                  "\" unpacks to more than the " + amount(limit) + " an entry may hold");
}

ZipError archiveTooLarge(const fs::path& file, std::uint64_t limit) {
  return ZipError("Archive \"" + file.string() + "\" refused: its entries unpack to more than the " + amount(limit) +
                  " an archive may hold");
}

} // namespace

namespace {

// An entry of an archive: its index, its checked path and whether it is a
// folder.
struct Entry {
  zip_uint64_t index;
  fs::path rel;
  bool dir;
};

// The entries of the archive, every name and every size checked against the
// limits.
std::vector<Entry> checkedEntries(const Reader& r, const fs::path& file, const ZipLimits& limits) {
  const zip_int64_t n = zip_get_num_entries(r.za, 0);
  std::vector<Entry> entries;
  std::uint64_t declared = 0;
  for (zip_int64_t i = 0; i < n; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* name = zip_get_name(r.za, index, ZIP_FL_ENC_GUESS);
    zip_stat_t st;
    zip_stat_init(&st);
    if (!name || zip_stat_index(r.za, index, 0, &st) != 0)
      throw ZipError("Damaged archive \"" + file.string() + "\": " + zip_strerror(r.za));
    const std::string_view sv(name);
    const bool dir = !sv.empty() && (sv.back() == '/' || sv.back() == '\\');
    entries.push_back(Entry{index, checkedEntryPath(sv), dir});
    const std::uint64_t size = (st.valid & ZIP_STAT_SIZE) != 0 ? st.size : 0;
    if (size > limits.entryBytes) throw entryTooLarge(file, entries.back().rel, limits.entryBytes);
    declared += size;
    if (declared > limits.totalBytes) throw archiveTooLarge(file, limits.totalBytes);
  }
  return entries;
}

// The path of each entry in the target root.
std::vector<fs::path> placedNames(const std::vector<Entry>& entries, const fs::path& root) {
  // Names are compared as on the file systems the archives come from,
  // without regard to letter case: an entry lands on the file or folder of
  // the target that its name names in any case, never beside it, and
  // entries whose names differ only in case are one file or folder, under
  // the name the first of them gives it (a later file replaces an earlier).
  std::vector<fs::path> placed;
  std::map<std::string, fs::path> spelled;  // upper-cased path: its name in the target
  for (const Entry& e : entries) {
    fs::path chosen;
    for (const fs::path& part : resolveCase((root / e.rel).string()).lexically_relative(root))
      chosen = spelled.try_emplace(upperRu((chosen / part).string()), chosen / part).first->second;
    placed.push_back(chosen);
  }
  return placed;
}

// Every entry's way into the target (placed there as placedNames gives it)
// checked: no link out of it, no file where a folder goes, no folder where
// a file goes.
void checkPlacement(const std::vector<Entry>& entries, const std::vector<fs::path>& placed, int rootFd) {
  auto refused = [&](const Entry& e, const char* why) {
    return ZipError("Archive entry \"" + e.rel.string() + "\" refused: " + why);
  };
  std::set<fs::path> folders;  // every folder the entries make or enter
  for (std::size_t i = 0; i < entries.size(); ++i) {
    fs::path walked;
    for (const fs::path& part : entries[i].dir ? placed[i] : placed[i].parent_path()) folders.insert(walked /= part);
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (!e.dir && folders.count(placed[i]) != 0) throw refused(e, "another entry makes a folder of its name");
    fs::path walked;
    for (const fs::path& part : e.dir ? placed[i] : placed[i].parent_path()) {
      walked /= part;
      struct stat st {};
      if (::fstatat(rootFd, walked.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) break;  // made when moved
      if (S_ISLNK(st.st_mode)) throw refused(e, "leaves the target folder");
      if (!S_ISDIR(st.st_mode)) throw refused(e, "a file of the target stands where its folder goes");
    }
    struct stat st {};
    if (!e.dir && ::fstatat(rootFd, placed[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
      throw refused(e, "a folder of the target stands where the file goes");
  }
}

} // namespace

void extractZip(const fs::path& file, const fs::path& target, const ZipLimits& limits) {
  int err = 0;
  Reader r{zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err)};
  if (!r.za) throw ZipError("Cannot open archive \"" + file.string() + "\": " + errorText(err));
  // Every name and every size is checked before anything is written.
  const std::vector<Entry> entries = checkedEntries(r, file, limits);
  std::error_code ec;
  fs::create_directories(target, ec);
  if (!fs::is_directory(target))
    throw ZipError("Cannot create folder \"" + target.string() + "\" for archive \"" + file.string() + "\"");
  const fs::path root = fs::canonical(target);
  const UniqueFd rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (rootFd.fd < 0) throw ZipError("Cannot open folder \"" + root.string() + "\": " + std::strerror(errno));

  // Every entry is extracted into a fresh folder of its own first; nothing
  // reaches the target unless all of them are read whole.
  const Staging staging(root);
  const UniqueFd stagingFd(::open(staging.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (stagingFd.fd < 0) throw ZipError("Cannot open folder \"" + staging.path.string() + "\": " + std::strerror(errno));
  auto cannotCreate = [&](const fs::path& rel) {
    return ZipError("Cannot create \"" + (root / rel).string() + "\" from archive \"" + file.string() +
                    "\": " + std::strerror(errno));
  };
  std::uint64_t unpacked = 0;
  for (const Entry& e : entries) {
    const UniqueFd folder = openFolder(stagingFd.fd, e.dir ? e.rel : e.rel.parent_path(), true);
    if (folder.fd < 0) throw cannotCreate(e.rel);
    if (e.dir) continue;
    const std::string name = e.rel.filename().string();
    ::unlinkat(folder.fd, name.c_str(), 0);  // an earlier entry of the same name
    UniqueFd out(::openat(folder.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (out.fd < 0) throw cannotCreate(e.rel);
    EntryFile f{zip_fopen_index(r.za, e.index, 0)};
    if (!f.f)
      throw ZipError("Cannot read entry \"" + e.rel.string() + "\" of archive \"" + file.string() +
                     "\": " + zip_strerror(r.za));
    char buf[65536];
    zip_int64_t got;
    std::uint64_t written = 0;
    while ((got = zip_fread(f.f, buf, sizeof buf)) > 0) {
      // An entry that unpacks to more than it declares is stopped at the limits all the same.
      written += static_cast<std::uint64_t>(got);
      unpacked += static_cast<std::uint64_t>(got);
      if (written > limits.entryBytes) throw entryTooLarge(file, e.rel, limits.entryBytes);
      if (unpacked > limits.totalBytes) throw archiveTooLarge(file, limits.totalBytes);
      for (zip_int64_t done = 0; done < got;) {
        const ssize_t w = ::write(out.fd, buf + done, static_cast<std::size_t>(got - done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) throw ZipError("Cannot write file \"" + (root / e.rel).string() + "\": " + std::strerror(errno));
        done += w;
      }
    }
    if (got != 0)
      throw ZipError("Damaged entry \"" + e.rel.string() + "\" of archive \"" + file.string() +
                     "\": " + zip_file_strerror(f.f));
    const int closed = ::close(out.fd);
    out.fd = -1;
    if (closed != 0) throw ZipError("Cannot write file \"" + (root / e.rel).string() + "\": " + std::strerror(errno));
  }

  // Into place: every folder on the way must be a folder of the target
  // itself, never a link that leads elsewhere, and a file must not meet a
  // folder of its name. All of it is checked before anything is moved.
  const std::vector<fs::path> placed = placedNames(entries, root);
  checkPlacement(entries, placed, rootFd.fd);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    const UniqueFd to = openFolder(rootFd.fd, e.dir ? placed[i] : placed[i].parent_path(), true);
    if (to.fd < 0) throw cannotCreate(e.rel);
    if (e.dir) continue;
    const UniqueFd from = openFolder(stagingFd.fd, e.rel.parent_path(), false);
    const std::string name = e.rel.filename().string();
    if (from.fd < 0 || ::renameat(from.fd, name.c_str(), to.fd, placed[i].filename().c_str()) != 0) {
      if (errno == ENOENT) continue;  // a later entry of the same name was moved already
      throw cannotCreate(e.rel);
    }
  }
}

} // namespace plat
