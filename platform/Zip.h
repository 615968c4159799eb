// Zip archives on libzip: writing entries with deflate compression, and
// extraction that checks every entry name before anything is written: an
// absolute name, a drive name or one that climbs out of the target folder
// refuses the whole archive. Entry names use '/'; a '\' in a name read is
// taken as a separator too.
#pragma once
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

struct zip;

namespace plat {

// A damaged or refused archive, or a failed write of one.
class ZipError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class ZipWriter {
public:
  // Creates the archive, replacing an existing file when it is closed.
  explicit ZipWriter(const std::filesystem::path& file);
  // Abandons an archive that was not closed.
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Adds the file's bytes (read when the archive is closed) under the name.
  void addFile(std::string_view entryName, const std::filesystem::path& source);
  // Writes the archive; ZipError when it cannot be written.
  void close();

private:
  std::filesystem::path file_;
  ::zip* za_ = nullptr;
};

// The relative path that an entry name stands for; ZipError for a name that
// is empty, absolute, names a drive or has a ".." part.
std::filesystem::path checkedEntryPath(std::string_view entryName);

// What an extraction may write: the bytes of one entry and of all entries
// together, as unpacked (a small archive can unpack to gigabytes).
struct ZipLimits {
  std::uint64_t entryBytes = 512ull << 20;
  std::uint64_t totalBytes = 1ull << 30;
};

// Extracts every entry under the target folder (created when missing),
// keeping relative paths, each onto the file or folder of the target that
// its name names in any letter case (as the archives' own file systems
// compare names; entries whose names differ only in case are one, the
// later file replacing the earlier, and a file entry named like another
// entry's folder refuses the archive): first into a fresh folder of its
// own inside the target, then, when every entry was read whole, moved into
// place. Folders are entered and files created without following symbolic
// links, and a link in the target on an entry's way refuses the archive.
// The sizes the archive declares are checked against the limits before
// anything is written, the bytes unpacked while they are written. ZipError
// for a corrupt archive, a refused name or way, an entry or an archive
// larger than the limits, or a failed write; the target then holds nothing
// of the archive (a failure while moving into place, such as a full disk,
// may leave the entries moved before it).
void extractZip(const std::filesystem::path& file, const std::filesystem::path& target, const ZipLimits& limits = {});

} // namespace plat
