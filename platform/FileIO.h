// Whole-file reads and writes with the system's own error texts, and the
// text-file form of a string list (Windows-1251 on disk, CR LF after every
// line), as the logs and settings files are kept.
#pragma once
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// A file that cannot be opened, created, read or written.
class FileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The bytes of a regular file (a link at its name is followed), read to the
// size it has when opened, so that a file that grows meanwhile, a device or
// a pipe never keeps the reader reading; FileError "Cannot open file
// "<path>". <reason>" (a folder, a device or a pipe among the reasons).
std::string readFileBytes(const std::filesystem::path& p);

// A file of outside input (what clients and devices put into folders),
// opened for reading by the rule the writes into a tree follow: its folder,
// absolute or relative to root, with ".", ".." and every link resolved, must
// lie inside root (folderInside), and is opened component by component
// without following links; the file itself must be a regular file under its
// own name: a link at the name, a folder, a device or a pipe is refused.
// FileError "Cannot open file "<file>". <reason>", or folderInside's error.
class InputFile {
public:
  InputFile(const std::filesystem::path& root, const std::filesystem::path& file);
  // The file's own folder as the root.
  explicit InputFile(const std::filesystem::path& file);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The size the file had when opened; nothing past it is ever read.
  std::uint64_t size() const { return size_; }
  // Up to count bytes from offset (fewer at the end of the file).
  std::string read(std::uint64_t offset, std::size_t count) const;
  // The whole file; FileError "Cannot read file "<file>". It holds N bytes,
  // more than the M such a file can need" when it is larger than maxBytes.
  std::string readAll(std::uint64_t maxBytes) const;

private:
  // The file under its own name in the folder, absolute or relative to root.
  InputFile(const std::filesystem::path& root, const std::filesystem::path& folder, const std::filesystem::path& file);
  std::filesystem::path file_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};
// InputFile(file).readAll(maxBytes) and InputFile(root, file).readAll(maxBytes).
std::string readInputFile(const std::filesystem::path& file, std::uint64_t maxBytes);
std::string readInputFileInside(const std::filesystem::path& root, const std::filesystem::path& file,
                                std::uint64_t maxBytes);
// Replaces the file's content as a whole: written into a new temporary of
// an unguessable name beside it (created exclusively, never through a link)
// and renamed over it, so readers never see half a file; a file replaced
// keeps its permission bits, and a symbolic link is replaced by the file
// (its target stays as it was); FileError "Cannot create file ...".
void writeFileAtomic(const std::filesystem::path& p, std::string_view bytes);
// Appends the bytes at the end of the file, made when missing; one write of
// a file opened for appending, never through a symbolic link (FileError
// "Cannot open file ..." for a link, "Write error on file ..."). Answers
// the file's size after the write.
long long appendToFile(const std::filesystem::path& p, std::string_view bytes);
// Makes the file with the bytes when nothing stands under its name (false,
// and nothing written, when something does; never through a link);
// FileError when it cannot be made or written.
bool createNewFile(const std::filesystem::path& p, std::string_view bytes);
// Size in bytes; -1 when the file cannot be opened for reading.
long long fileSizeOf(const std::filesystem::path& p);

// Copies a regular file as writeFileAtomic writes one (a new temporary
// renamed over the target, so the target is whole or as it was, and a link
// under the target's name is replaced, never written through), with the
// source's modification time. The source is opened without following a link
// and must be a regular file: a link, a folder, a device or a pipe is
// refused; at most the size it has when opened is copied (a file that grows
// meanwhile is cut there). FileError "Cannot open file" for the source,
// "Cannot create file" / "Write error on file" (no space left, ...) for the
// target.
void copyFileAtomic(const std::filesystem::path& src, const std::filesystem::path& dst);

// Writing inside a tree that others can change (a data tree on a share):
// the folder, absolute or relative to root, with ".", ".." and every link
// resolved, must lie inside root (resolved as well; links at or above the
// root are the installation's own); its missing folders are made when
// `create` (mode 0755 less the umask). The resolved folder; FileError
// "Folder "<folder>" lies outside "<root>"" when it (or a link on its way)
// leads outside, "Cannot create folder ..." / "Cannot open folder ..." when
// a folder cannot be made or is not one.
std::filesystem::path folderInside(const std::filesystem::path& root, const std::filesystem::path& folder, bool create);
// writeFileAtomic / copyFileAtomic into a folder checked by folderInside
// (made when missing); the folder is then opened component by component
// without following links, so a link planted after the check is refused,
// not followed.
void writeFileInside(const std::filesystem::path& root, const std::filesystem::path& file, std::string_view bytes);
void copyFileInside(const std::filesystem::path& root, const std::filesystem::path& src,
                    const std::filesystem::path& dst);

// The lines of a Windows-1251 text file (CR, LF or CR LF end a line), as UTF-8.
std::vector<std::string> loadLines(const std::filesystem::path& p);
// The same of Windows-1251 text in memory.
std::vector<std::string> splitLines(std::string_view bytes);
// Writes the lines in Windows-1251, each followed by CR LF.
void saveLines(const std::filesystem::path& p, const std::vector<std::string>& lines);

} // namespace plat
