#include "core/BaseLog.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "core/FileSystemHelper.h"
#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "platform/Path.h"

namespace fs = std::filesystem;

namespace Q12_NS {

namespace {

// One writer at a time for every log of this unit: the request handler
// writes from the main thread, the transport its connection lines from the
// connections' threads.
std::mutex& logLock() {
  static std::mutex m;
  return m;
}

// Inserts the line at the top of the file, creating it when missing.
void addTopLine(const fs::path& file, const std::string& line) {
  std::error_code ec;
  std::vector<std::string> lines;
  if (fs::exists(file, ec) || fs::is_symlink(file, ec)) lines = plat::loadLines(file);
  lines.insert(lines.begin(), line);
  plat::saveLines(file, lines);
}

// Appends the line at the end of the file (Windows-1251, CR LF); the size
// of the file after it.
long long appendLine(const fs::path& file, const std::string& line) {
  return plat::appendToFile(file, plat::toCp1251(line) + "\r\n");
}

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Removes the oldest copies of a rolled-over log beyond kKeptLogCopies: the
// files beside it named after it, the separator and a stamp of minDigits to
// maxDigits digits (with "_" and a serial number when two copies fell in
// one second); a file of any other name is never one of them.
void pruneCopies(const fs::path& file, std::string_view separator, std::size_t minDigits, std::size_t maxDigits) {
  const std::string prefix = file.filename().string() + std::string(separator);
  std::vector<std::pair<fs::file_time_type, fs::path>> copies;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(file.parent_path(), ec)) {
    const std::string name = e.path().filename().string();
    if (!name.starts_with(prefix) || !e.is_regular_file(ec) || e.is_symlink(ec)) continue;
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    const std::size_t serial = rest.find('_');
    const std::string_view digits = rest.substr(0, serial);
    if (!allDigits(digits) || digits.size() < minDigits || digits.size() > maxDigits ||
        (serial != std::string_view::npos && !allDigits(rest.substr(serial + 1))))
      continue;
    copies.emplace_back(e.last_write_time(ec), e.path());
  }
  if (copies.size() <= BaseLog::kKeptLogCopies) return;
  std::sort(copies.begin(), copies.end());
  for (std::size_t i = 0; i + BaseLog::kKeptLogCopies < copies.size(); ++i) fs::remove(copies[i].second, ec);
}

// A name beside the file that nothing holds yet: the name itself, else the
// name with "_2", "_3", ...
fs::path freeName(const std::string& name) {
  std::error_code ec;
  fs::path p = name;
  for (int n = 2; fs::exists(fs::symlink_status(p, ec)); ++n) p = name + "_" + std::to_string(n);
  return p;
}

std::string stamp(const char* pattern) { return plat::formatDateTime(pattern, plat::now()); }

std::string operationsLine(const char* pattern, std::string_view source, std::string_view mess) {
  return stamp(pattern) + ": " + BaseLog::LoggedText(std::string(source) + ", " + std::string(mess));
}

} // namespace

namespace BaseLog {

std::string LoggedText(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
  return std::string(text.substr(0, cut)) + "... (обрезано, всего " + std::to_string(text.size()) + " байт)";
}

void SaveToLog(std::string_view source, std::string_view mess) {
  const std::string line = operationsLine("DD/MM/YYYY HH:NN:SS.ZZZ", source, mess);
  std::lock_guard<std::mutex> g(logLock());
  AppendToRollingLog(plat::programFolder() + "Operations.log", line, kOperationsLogMaxSize);
}

void AppendToRollingLog(const fs::path& file, std::string_view line, long long maxSize) {
  if (appendLine(file, std::string(line)) <= maxSize) return;
  // The whole file becomes the copy at once: no line is lost or repeated.
  std::error_code ec;
  fs::rename(file, freeName(file.string() + stamp("DDMMYYYYHHNNSS")), ec);
  if (!ec) pruneCopies(file, "", 14, 14);  // DDMMYYYYHHNNSS
}

void SaveToTempLog(std::string_view source, std::string_view mess) {
  const std::string program = plat::excludeTrailingSep(plat::programFolder());
  const std::string instance = plat::extractFileName(program);
  const fs::path logFolder = fs::path(program).parent_path().parent_path() / "LOGs";
  const std::string line = stamp("DD/MM/YYYY HH:NN:SS") + ": " +
                           LoggedText(std::string(source) + ", instName=" + instance + " " + std::string(mess));
  std::lock_guard<std::mutex> g(logLock());
  std::error_code ec;
  fs::create_directory(logFolder, ec);  // one level only; a failure shows at the write
  const fs::path file = logFolder / ("temp_" + instance + ".log");
  if (fs::exists(file, ec) && plat::fileSizeOf(file) > 300000) {
    // Copied aside keeping its date, then deleted; when the copy cannot be
    // made the log stays, so no line is lost.
    bool copied = false;
    try {
      copied = TFileSystemHelper::FileCopy(file.string(),
                                           freeName(file.string() + "_" + GetCatalogNameFromDT(plat::now())).string());
    } catch (const std::exception&) {
      copied = false;
    }
    if (copied) {
      fs::remove(file, ec);
      pruneCopies(file, "_", 13, 15);  // the catalogue stamp: 12 digits and the milliseconds
    }
  }
  addTopLine(file, line);
}

void SaveOperationToLog(std::string_view FName, std::string_view source, std::string_view mess) {
  const std::string line =
      stamp("DD/MM/YYYY HH:NN:SS") + ": " + std::string(source) + ", " + LoggedText(mess, kInFlightMaxInput);
  std::lock_guard<std::mutex> g(logLock());
  addTopLine(plat::programFolder() + std::string(FName) + ".log", line);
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

// Whether the name is one an in-flight file gets: a request method,
// "_Start_", the catalogue stamp (12 to 15 digits), perhaps "_" and a
// serial number, ".log".
bool isInFlightName(std::string_view name) {
  if (!name.ends_with(".log")) return false;
  name.remove_suffix(4);
  const std::size_t start = name.find("_Start_");
  if (start == std::string_view::npos || !IsRequestMethod(name.substr(0, start))) return false;
  const std::string_view rest = name.substr(start + 7);
  const std::size_t serial = rest.find('_');
  const std::string_view digits = rest.substr(0, serial);
  return allDigits(digits) && digits.size() >= 12 && digits.size() <= 15 &&
         (serial == std::string_view::npos || allDigits(rest.substr(serial + 1)));
}

// Removes the oldest in-flight files of the program folder beyond
// kKeptInFlightFiles; files of other names are never touched.
void pruneInFlightFiles() {
  std::vector<std::pair<fs::file_time_type, fs::path>> left;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(plat::programFolder(), ec)) {
    if (!isInFlightName(e.path().filename().string()) || !e.is_regular_file(ec) || e.is_symlink(ec)) continue;
    left.emplace_back(e.last_write_time(ec), e.path());
  }
  if (left.size() <= kKeptInFlightFiles) return;
  const auto oldest = left.begin() + static_cast<std::ptrdiff_t>(left.size() - kKeptInFlightFiles);
  std::nth_element(left.begin(), oldest, left.end());
  for (auto it = left.begin(); it != oldest; ++it) fs::remove(it->second, ec);
}

} // namespace

InFlightRequest::InFlightRequest(std::string_view method, std::string_view source, std::string_view input,
                                 plat::TDateTime start) {
  const std::string name = std::string(knownMethod(method)) + "_Start_" + GetCatalogNameFromDT(start);
  const std::string line = plat::formatDateTime("DD/MM/YYYY HH:NN:SS", plat::now()) + ": " + std::string(source) +
                           ", " + LoggedText(input, kInFlightMaxInput);
  const std::string bytes = plat::toCp1251(line) + "\r\n";
  // A file of its own, made new: the file an earlier request of the same
  // millisecond left behind keeps that request's input.
  std::lock_guard<std::mutex> g(logLock());
  for (int n = 1; n <= 1000; ++n) {
    name_ = n == 1 ? name : name + "_" + std::to_string(n);
    if (plat::createNewFile(plat::programFolder() + name_ + ".log", bytes)) return;
  }
  throw plat::FileError("Cannot create file \"" + plat::programFolder() + name + ".log\". Too many files of that name");
}

void InFlightRequest::completed() {
  DeleteOperationLog(name_);
  completed_ = true;
}

InFlightRequest::~InFlightRequest() {
  if (completed_) return;
  // Left behind: the program folder keeps the newest of these files only.
  try {
    std::lock_guard<std::mutex> g(logLock());
    pruneInFlightFiles();
  } catch (const std::exception&) {
    // pruning is best-effort: the request's own failure is what its caller reports
  }
}

} // namespace BaseLog

namespace PacientInfoLog {

void SaveToLog(std::string_view source, std::string_view mess) {
  const std::string line = operationsLine("DD/MM/YYYY HH:NN:SS", source, mess);
  std::lock_guard<std::mutex> g(logLock());
  appendLine(plat::programFolder() + "Operations.log", line);
}

} // namespace PacientInfoLog

} // namespace Q12_NS
