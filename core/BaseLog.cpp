#include "core/BaseLog.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "core/FileSystemHelper.h"
#include "platform/FileIO.h"
#include "platform/Path.h"

namespace fs = std::filesystem;

namespace Q12_NS {

namespace {

// Inserts the line at the top of the file, creating it when missing.
void addTopLine(const fs::path& file, const std::string& line) {
  std::error_code ec;
  std::vector<std::string> lines;
  if (fs::exists(file, ec) || fs::is_symlink(file, ec)) lines = plat::loadLines(file);
  lines.insert(lines.begin(), line);
  plat::saveLines(file, lines);
}

// Copies the log aside (keeping its date) and deletes it; when the copy cannot
// be made the log stays, so no line is lost.
void rollOver(const fs::path& file, const fs::path& copy) {
  bool copied = false;
  try {
    copied = TFileSystemHelper::FileCopy(file.string(), copy.string());
  } catch (const std::exception&) {
    copied = false;
  }
  std::error_code ec;
  if (copied) fs::remove(file, ec);
}

std::string stamp(const char* pattern) { return plat::formatDateTime(pattern, plat::now()); }

} // namespace

namespace BaseLog {

void SaveToLog(std::string_view source, std::string_view mess) {
  const fs::path file = plat::programFolder() + "Operations.log";
  addTopLine(file, stamp("DD/MM/YYYY HH:NN:SS.ZZZ") + ": " + std::string(source) + ", " + std::string(mess));
  if (plat::fileSizeOf(file) > 200000) rollOver(file, file.string() + stamp("DDMMYYYYHHNNSS"));
}

void SaveToTempLog(std::string_view source, std::string_view mess) {
  const std::string program = plat::excludeTrailingSep(plat::programFolder());
  const std::string instance = plat::extractFileName(program);
  const fs::path logFolder = fs::path(program).parent_path().parent_path() / "LOGs";
  std::error_code ec;
  fs::create_directory(logFolder, ec);  // one level only; a failure shows at the write
  const fs::path file = logFolder / ("temp_" + instance + ".log");
  if (fs::exists(file, ec) && plat::fileSizeOf(file) > 300000)
    rollOver(file, file.string() + "_" + GetCatalogNameFromDT(plat::now()));
  addTopLine(file, stamp("DD/MM/YYYY HH:NN:SS") + ": " + std::string(source) + ", instName=" + instance + " " +
                       std::string(mess));
}

void SaveOperationToLog(std::string_view FName, std::string_view source, std::string_view mess) {
  addTopLine(plat::programFolder() + std::string(FName) + ".log",
             stamp("DD/MM/YYYY HH:NN:SS") + ": " + std::string(source) + ", " + std::string(mess));
}

void DeleteOperationLog(std::string_view FName) {
  std::error_code ec;
  fs::remove(plat::programFolder() + std::string(FName) + ".log", ec);
}

std::string GetCatalogNameFromDT(plat::TDateTime dt) { return plat::formatDateTime("DDMMYYHHNNSSZ", dt); }

bool IsRequestMethod(std::string_view method) {
  return std::find(std::begin(kRequestMethods), std::end(kRequestMethods), method) != std::end(kRequestMethods);
}

namespace {

std::string_view knownMethod(std::string_view method) {
  if (!IsRequestMethod(method)) throw std::invalid_argument("not a request method: \"" + std::string(method) + "\"");
  return method;
}

} // namespace

InFlightRequest::InFlightRequest(std::string_view method, std::string_view source, std::string_view input,
                                 plat::TDateTime start)
    : name_(std::string(knownMethod(method)) + "_Start_" + GetCatalogNameFromDT(start)) {
  SaveOperationToLog(name_, source, input);
}

void InFlightRequest::completed() const { DeleteOperationLog(name_); }

} // namespace BaseLog

namespace PacientInfoLog {

void SaveToLog(std::string_view source, std::string_view mess) {
  addTopLine(plat::programFolder() + "Operations.log",
             stamp("DD/MM/YYYY HH:NN:SS") + ": " + std::string(source) + ", " + std::string(mess));
}

} // namespace PacientInfoLog

} // namespace Q12_NS
