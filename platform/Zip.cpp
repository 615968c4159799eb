#include "platform/Zip.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>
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
  ~Reader() { if (za) zip_discard(za); }
};

struct EntryFile {
  zip_file_t* f;
  ~EntryFile() { if (f) zip_fclose(f); }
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
  if (!src) throw ZipError("Cannot add \"" + source.string() + "\" to archive \"" + file_.string() + "\": " + zip_strerror(za_));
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
    // libzip writes no file for an empty archive: write the empty archive itself.
    zip_discard(za_);
    za_ = nullptr;
    static const char empty[22] = {'P', 'K', 5, 6};
    std::ofstream f(file_, std::ios::binary | std::ios::trunc);
    f.write(empty, sizeof empty);
    if (!f) throw ZipError("Cannot write archive \"" + file_.string() + "\"");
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

void extractZip(const fs::path& file, const fs::path& target) {
  int err = 0;
  Reader r{zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err)};
  if (!r.za) throw ZipError("Cannot open archive \"" + file.string() + "\": " + errorText(err));
  const zip_int64_t n = zip_get_num_entries(r.za, 0);
  struct Entry {
    zip_uint64_t index;
    fs::path rel;
    bool dir;
  };
  std::vector<Entry> entries;
  // Every name is checked before anything is written.
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(r.za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (!name) throw ZipError("Damaged archive \"" + file.string() + "\": " + zip_strerror(r.za));
    const std::string_view sv(name);
    const bool dir = !sv.empty() && (sv.back() == '/' || sv.back() == '\\');
    entries.push_back(Entry{static_cast<zip_uint64_t>(i), checkedEntryPath(sv), dir});
  }
  std::error_code ec;
  fs::create_directories(target, ec);
  if (!fs::is_directory(target)) throw ZipError("Cannot create folder \"" + target.string() + "\" for archive \"" + file.string() + "\"");
  const fs::path root = fs::canonical(target);
  for (const Entry& e : entries) {
    const fs::path dest = root / e.rel;
    const fs::path folder = e.dir ? dest : dest.parent_path();
    fs::create_directories(folder, ec);
    // A folder already there may be a link that leads elsewhere.
    const fs::path real = fs::weakly_canonical(folder, ec);
    const auto rel = real.lexically_relative(root);
    if (ec || rel.empty() || *rel.begin() == "..")
      throw ZipError("Archive entry \"" + e.rel.string() + "\" refused: leaves the target folder");
    if (e.dir) continue;
    EntryFile f{zip_fopen_index(r.za, e.index, 0)};
    if (!f.f) throw ZipError("Cannot read entry \"" + e.rel.string() + "\" of archive \"" + file.string() + "\": " + zip_strerror(r.za));
    const fs::path tmp = dest.string() + ".part";
    std::FILE* out = std::fopen(tmp.c_str(), "wb");
    if (!out) throw ZipError("Cannot create file \"" + dest.string() + "\": " + std::strerror(errno));
    char buf[65536];
    zip_int64_t got;
    bool ok = true;
    while ((got = zip_fread(f.f, buf, sizeof buf)) > 0)
      if (std::fwrite(buf, 1, static_cast<std::size_t>(got), out) != static_cast<std::size_t>(got)) ok = false;
    const bool readOk = got == 0;
    if (std::fclose(out) != 0) ok = false;
    if (!readOk || !ok) {
      fs::remove(tmp, ec);
      throw ZipError(readOk ? "Cannot write file \"" + dest.string() + "\""
                            : "Damaged entry \"" + e.rel.string() + "\" of archive \"" + file.string() + "\": " + zip_file_strerror(f.f));
    }
    fs::rename(tmp, dest, ec);
    if (ec) {
      fs::remove(tmp, ec);
      throw ZipError("Cannot create file \"" + dest.string() + "\"");
    }
  }
}

} // namespace plat
