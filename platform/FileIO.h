// Whole-file reads and writes with the system's own error texts, and the
// text-file form of a string list (Windows-1251 on disk, CR LF after every
// line), as the logs and settings files are kept.
#pragma once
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

// The file's bytes; FileError "Cannot open file "<path>". <reason>".
std::string readFileBytes(const std::filesystem::path& p);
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

// The lines of a Windows-1251 text file (CR, LF or CR LF end a line), as UTF-8.
std::vector<std::string> loadLines(const std::filesystem::path& p);
// Writes the lines in Windows-1251, each followed by CR LF.
void saveLines(const std::filesystem::path& p, const std::vector<std::string>& lines);

} // namespace plat
