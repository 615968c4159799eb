/*
 * Deletes, copies, zips and unpacks folder trees. Removal, tree copying and tree zipping list each
 * folder through entriesOf and recurse only where lstat reports a real folder, so entries go in
 * name order and links to folders below the root are not descended into. Removal and copying pass
 * a failure up as false, while zipping lets exceptions through to the caller. Unpacking from
 * memory first writes a temporary archive and then takes the same path as unpacking from a file.
 */
#include "core/FileSystemHelper.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "platform/FileIO.h"
#include "platform/Path.h"
#include "platform/Zip.h"

namespace fs = std::filesystem;

namespace Q12_NS {

namespace {

// Entry names of a folder other than "." and "..", in name order.
std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // Errors end the loop instead of throwing, so a missing or unreadable folder looks like an empty
  // one to the callers.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// lstat does not follow links, so a link to a folder counts as a non-folder and recursion stays
// inside the tree.
bool isDir(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Works depth first, because rmdir succeeds only on an empty folder. Without stop, a failed entry
// leaves its parents non-empty, yet the remaining entries are still tried.
bool removeTree(const std::string& dir, bool deleteAll, bool stop, bool removeRoot) {
  bool result = true;
  for (const std::string& name : entriesOf(dir)) {
    const std::string path = plat::includeTrailingSep(dir) + name;
    struct stat st {};
    const bool known = ::lstat(path.c_str(), &st) == 0;
    // Must run before the descent, since deleting entries needs write and search permission on
    // their folder: 0555 becomes 0755, and a file's 0444 becomes 0644. Links are left out because
    // chmod would change their target.
    if (deleteAll && known && !S_ISLNK(st.st_mode))
      ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR | S_IRUSR | (S_ISDIR(st.st_mode) ? S_IXUSR : 0));
    bool ok;
    if (known && S_ISDIR(st.st_mode)) {
      ok = removeTree(path, deleteAll, stop, true);
    } else {
      // unlink depends on the folder's permissions, not the file's, so a file such as 0444 has to
      // be held back explicitly.
      const bool readOnly = known && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
      ok = !(readOnly && !deleteAll) && ::unlink(path.c_str()) == 0;
    }
    if (!ok) {
      result = false;
      if (stop) return false;
    }
  }
  if (removeRoot && ::rmdir(dir.c_str()) != 0) result = false;
  return result;
}

void writeWhole(const std::string& file, std::span<const std::uint8_t> bytes) {
  plat::writeFileAtomic(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A false result can mean a partial copy; what was already copied stays in the target.
bool copyTree(const std::string& src, const std::string& dst, bool overwrite, bool stop, bool top) {
  std::error_code ec;
  if (!fs::is_directory(src, ec)) return false;
  fs::create_directories(dst, ec);
  if (!fs::is_directory(dst, ec)) return false;
  const std::vector<std::string> names = entriesOf(src);
  // An empty source fails only at the top level; an empty subfolder has been created by now and
  // counts as copied.
  if (names.empty()) return !top;
  bool result = true;
  for (const std::string& name : names) {
    const std::string s = plat::includeTrailingSep(src) + name, d = plat::includeTrailingSep(dst) + name;
    bool ok;
    if (isDir(s)) {
      ok = copyTree(s, d, overwrite, stop, false);
    } else if (!overwrite && fs::exists(d, ec)) {
      // A kept target file counts as success and does not trigger stop.
      ok = true;
    } else {
      // FileCopy reports failure by exception, turned into false here so that the stop flag
      // decides whether the copy goes on.
      try {
        ok = TFileSystemHelper::FileCopy(s, d);
      } catch (const std::exception&) {
        ok = false;
      }
    }
    if (!ok) {
      result = false;
      if (stop) return false;
    }
  }
  return result;
}

} // namespace

bool TFileSystemHelper::FullRemoveDir(const std::string& dir, bool DeleteAllFilesAndFolders, bool StopIfNotAllDeleted,
                                      bool RemoveRoot) {
  // A root that is itself a link to a folder is refused and left untouched.
  if (!isDir(dir)) return false;
  return removeTree(dir, DeleteAllFilesAndFolders, StopIfNotAllDeleted, RemoveRoot);
}

bool TFileSystemHelper::CheckFileFolderExists(const std::string& name) {
  std::error_code ec;
  return fs::exists(name, ec);
}

bool TFileSystemHelper::AddFilesToZip(plat::ZipWriter& zip, std::int64_t& byteCount, const std::string& baseFolderName,
                                      bool AbsoluteFileNames, const std::string& folder) {
  for (const std::string& name : entriesOf(folder)) {
    const std::string path = plat::includeTrailingSep(folder) + name;
    if (isDir(path)) {
      AddFilesToZip(zip, byteCount, baseFolderName, AbsoluteFileNames, path);
      continue;
    }
    // With base "/a/" the path "/a/b/c.txt" becomes "b/c.txt". The min keeps substr from throwing
    // when the base is longer than the path.
    const std::string entry = AbsoluteFileNames ? path : path.substr(std::min(baseFolderName.size(), path.size()));
    zip.addFile(plat::nativePath(entry), path);
    byteCount += plat::fileSizeOf(path);
  }
  return true;
}

bool TFileSystemHelper::PackAllFiles(double& compressionRatio, std::int64_t& srcFilesSize,
                                     const std::string& rootSrcFolder, bool AbsoluteFileNames,
                                     const std::string& zipFileName) {
  std::int64_t count = 0;
  {
    plat::ZipWriter zip(zipFileName);
    // The base gets a trailing separator so that entry names do not start with one.
    AddFilesToZip(zip, count, plat::includeTrailingSep(rootSrcFolder), AbsoluteFileNames, rootSrcFolder);
    zip.close();
  }
  srcFilesSize = count;
  // Measured only after close, when the archive is complete: 250 bytes from 1000 source bytes give
  // a ratio of 0.25.
  const long long size = plat::fileSizeOf(zipFileName);
  if (size < 0) {
    compressionRatio = 0;
    return false;
  }
  compressionRatio = count > 0 ? static_cast<double>(size) / static_cast<double>(count) : 0.0;
  return true;
}

bool TFileSystemHelper::PackAllFilesByList(double& /*compressionRatio*/, std::int64_t& srcFilesSize,
                                           const std::string& rootSrcFolder, const std::vector<std::string>& files,
                                           bool /*AbsoluteFileNames*/, const std::string& zipFileName) {
  const std::string root = plat::includeTrailingSep(rootSrcFolder);
  plat::ZipWriter zip(zipFileName);
  for (const std::string& f : files) {
    // The root ends with a separator here, so for "/data/" the file "/data/a.txt" passes but
    // "/database/a.txt" does not; the root itself is refused by the length test.
    if (f.size() <= root.size() || plat::nativePath(f.substr(0, root.size())) != plat::nativePath(root))
      throw plat::ZipError("File \"" + f + "\" is not under the folder \"" + rootSrcFolder + "\"");
    zip.addFile(plat::nativePath(f.substr(root.size())), plat::nativePath(f));
  }
  zip.close();
  srcFilesSize = 0;
  return true;
}

bool TFileSystemHelper::ExtractZipFilesFromZipFile(const std::string& zipFileName) {
  try {
    const std::string folder = plat::extractFileDir(zipFileName);
    // A bare archive name has no folder part and unpacks into the current folder.
    plat::extractZip(zipFileName, folder.empty() ? std::string(".") : folder);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TFileSystemHelper::ExtractZipFilesFromStream(std::span<const std::uint8_t> stream, const std::string& pathName) {
  // Placed in pathName because extraction goes to the archive's own folder.
  const std::string tmp = plat::includeTrailingSep(pathName) + "tmp.zip";
  bool ok = false;
  try {
    writeWhole(tmp, stream);
    ok = ExtractZipFilesFromZipFile(tmp);
  } catch (const std::exception&) {
    ok = false;
  }
  std::error_code ec;
  // Runs after success and failure alike; a failed removal does not alter the result.
  fs::remove(tmp, ec);
  return ok;
}

bool TFileSystemHelper::ExtractZipFilesFromBuffer(std::span<const std::uint8_t> buffer, const std::string& pathName) {
  return ExtractZipFilesFromStream(buffer, pathName);
}

bool TFileSystemHelper::FileUpdated(const std::string& FileName, plat::TDateTime& GivenDate) {
  struct stat st {};
  if (::stat(FileName.c_str(), &st) != 0) throw plat::FileError("Файл не существует.");
  const plat::TDateTime written = plat::fromUnixLocal(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  const bool later = written > GivenDate;
  // Updated even when the file is older, so a second call with the same variable gives false until
  // the file is written again.
  GivenDate = written;
  return later;
}

bool TFileSystemHelper::FileCopy(const std::string& SrcFileName, const std::string& DstFileName) {
  plat::copyFileAtomic(SrcFileName, DstFileName);
  return true;
}

std::string TFileSystemHelper::GetWindowsFolder() { return plat::windowsFolder(); }

void TFileSystemHelper::GetSubDirs(const std::string& root, std::vector<std::string>& list) {
  // Appends without clearing the list; the names are joined to root directly, without adding a
  // separator.
  for (const std::string& name : entriesOf(root))
    if (name != "WithOutAnswer" && isDir(root + name)) list.push_back(root + name);
}

bool TFileSystemHelper::FullDirectoryCopy(const std::string& SourceDir, const std::string& TargetDir, bool Overwrite,
                                          bool StopOnError) {
  return copyTree(SourceDir, TargetDir, Overwrite, StopOnError, true);
}

} // namespace Q12_NS
