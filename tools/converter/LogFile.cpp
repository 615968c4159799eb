/*
 * Converts UTF-8 lines to Windows-1251 and flushes each at once; binary mode keeps CR LF exactly
 * as written, and a failed open or write throws FileError.
 */
#include "tools/converter/LogFile.h"

#include "platform/Cp1251.h"
#include "platform/FileIO.h"

namespace q12::conv {

LogFile::LogFile(const std::filesystem::path& file) : file_(file), out_(file, std::ios::binary | std::ios::trunc) {
  if (!out_) throw plat::FileError("Cannot create file \"" + file.string() + "\"");
}

void LogFile::line(std::string_view utf8) {
  out_ << plat::toCp1251(utf8) << "\r\n";
  out_.flush();
  if (!out_) throw plat::FileError("Cannot write to file \"" + file_.string() + "\"");
}

void LogFile::close() { out_.close(); }

} // namespace q12::conv
