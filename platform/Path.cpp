/*
 * Cuts and joins path text with either separator, and maps a path onto the names the disk really
 * holds. The extract and change routines work on the text alone; they share one search for the
 * last separator, so they agree on where the file name starts. resolveCase walks the path from its
 * root and falls back on a case-blind search of a folder when a part is not there as written. The
 * two folder overrides hold for the whole process under one mutex, and an empty override means the
 * default.
 */
#include "platform/Path.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/Cp1251.h"

namespace fs = std::filesystem;

namespace plat {

std::string nativePath(std::string_view path) {
  std::string s(path);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

std::string includeTrailingSep(std::string_view path) {
  std::string s(path);
  if (s.empty() || !isPathSep(s.back())) s += '/';
  return s;
}

std::string excludeTrailingSep(std::string_view path) {
  std::string s(path);
  // A lone "/" is the root and stays. One separator goes at most, so "a//" becomes "a/".
  if (s.size() > 1 && isPathSep(s.back())) s.pop_back();
  return s;
}

namespace {
std::size_t lastSep(std::string_view path) {
  // i stays one above the index looked at, so the unsigned counter can stop at 0 without wrapping.
  for (std::size_t i = path.size(); i > 0; --i)
    if (isPathSep(path[i - 1])) return i - 1;
  return std::string_view::npos;
}
} // namespace

std::string extractFilePath(std::string_view path) {
  const std::size_t p = lastSep(path);
  return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p + 1));
}

std::string extractFileDir(std::string_view path) {
  const std::size_t p = lastSep(path);
  if (p == std::string_view::npos) return {};
  // A separator at index 0 is the root and is kept: "/etc" gives "/", while "/etc/q12" gives
  // "/etc".
  return std::string(path.substr(0, p == 0 ? 1 : p));
}

std::string extractFileName(std::string_view path) {
  const std::size_t p = lastSep(path);
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string extractFileExt(std::string_view path) {
  const std::string name = extractFileName(path);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string changeFileExt(std::string_view path, std::string_view ext) {
  const std::string name = extractFileName(path);
  const std::size_t dot = name.rfind('.');
  // The dot is sought in the name alone, so a dotted folder is left whole: for "C:\Data\a.txt"
  // keep is 13 - (5 - 1) = 9, which leaves "C:\Data\a".
  const std::size_t keep = path.size() - (dot == std::string::npos ? 0 : name.size() - dot);
  return std::string(path.substr(0, keep)) + std::string(ext);
}

fs::path resolveCase(std::string_view path) {
  const fs::path p(nativePath(path));
  fs::path out = p.root_path();
  bool matching = true;
  for (const fs::path& part : p.relative_path()) {
    if (part.empty()) continue;
    if (!matching || part == "." || part == "..") {
      out /= part;
      continue;
    }
    std::error_code ec;
    if (fs::exists(out.empty() ? part : out / part, ec)) {
      out /= part;
      continue;
    }
    // No entry of that exact name: look for one that differs only in case.
    const std::string want = upperRu(part.string());
    std::vector<std::string> hits;
    // An empty out means a relative path, searched from "." without writing that into the result.
    for (fs::directory_iterator it(out.empty() ? fs::path(".") : out, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (upperRu(name) == want) hits.push_back(name);
    }
    if (hits.empty()) {
      // From here on the remaining parts are added as they stand, without a look at the disk.
      matching = false;
      out /= part;
    } else {
      // A folder lists its entries in no fixed order, so the smallest name is taken to make the
      // choice repeatable.
      out /= *std::min_element(hits.begin(), hits.end());
    }
  }
  return out;
}

fs::path fileInFolder(const fs::path& folder, std::string_view name) {
  return resolveCase(includeTrailingSep(folder.string()) + std::string(name));
}

namespace {
std::mutex folderMutex;
std::string programFolderValue;  // guarded by folderMutex
std::string windowsFolderValue;  // guarded by folderMutex
} // namespace

std::string exePath() {
  std::error_code ec;
  const fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string programFolder() {
  {
    std::lock_guard<std::mutex> g(folderMutex);
    if (!programFolderValue.empty()) return programFolderValue;
  }
  // The program file's folder does not change while it runs: read once
  // (every log line asks for it).
  static const std::string ofTheProgram = includeTrailingSep(extractFileDir(exePath()));
  return ofTheProgram;
}

void setProgramFolder(std::string_view folder) {
  std::lock_guard<std::mutex> g(folderMutex);
  programFolderValue = folder.empty() ? std::string() : includeTrailingSep(nativePath(folder));
}

std::string windowsFolder() {
  std::lock_guard<std::mutex> g(folderMutex);
  return windowsFolderValue.empty() ? std::string("/etc/q12") : windowsFolderValue;
}

void setWindowsFolder(std::string_view folder) {
  std::lock_guard<std::mutex> g(folderMutex);
  windowsFolderValue = excludeTrailingSep(nativePath(folder));
}

} // namespace plat
