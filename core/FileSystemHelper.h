// Operations on files, folder trees and zip archives for measurement folders
// and packages.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/Build.h"
#include "platform/DateTime.h"

namespace plat {
class ZipWriter;
}

namespace Q12_NS {

class TFileSystemHelper {
public:
  // Deletes the content of a folder tree, entries in name order. A read-only
  // file (no write permission, the Windows read-only attribute) is deleted
  // only with DeleteAllFilesAndFolders, which first makes each entry
  // writable. True only when every deletion (and the root's, with RemoveRoot)
  // succeeded; StopIfNotAllDeleted stops at the first failure. False for a
  // missing folder.
  static bool FullRemoveDir(const std::string& dir, bool DeleteAllFilesAndFolders, bool StopIfNotAllDeleted,
                            bool RemoveRoot);
  static bool CheckFileFolderExists(const std::string& name);

  // Zips every file under the root (deflate), names relative to the root or,
  // with AbsoluteFileNames, full paths; srcFilesSize := the bytes added,
  // compressionRatio := archive size / srcFilesSize (0 for no bytes). False
  // when the archive is not there afterwards; ZipError when a file cannot be
  // added or the archive cannot be written.
  static bool PackAllFiles(double& compressionRatio, std::int64_t& srcFilesSize, const std::string& rootSrcFolder,
                           bool AbsoluteFileNames, const std::string& zipFileName);
  // Zips the listed files in list order under their paths relative to the
  // root (AbsoluteFileNames has no effect); srcFilesSize := 0, the ratio is
  // left alone. ZipError for a file outside the root.
  static bool PackAllFilesByList(double& compressionRatio, std::int64_t& srcFilesSize, const std::string& rootSrcFolder,
                                 const std::vector<std::string>& files, bool AbsoluteFileNames,
                                 const std::string& zipFileName);
  // Adds the tree under `folder` to the archive; baseFolderName ends with a separator.
  static bool AddFilesToZip(plat::ZipWriter& zip, std::int64_t& byteCount, const std::string& baseFolderName,
                            bool AbsoluteFileNames, const std::string& folder);

  // Extraction into the archive's own folder / into pathName (through the
  // file "tmp.zip", deleted afterwards). An archive whose entries would land
  // outside the folder is refused before anything is written; every failure
  // (refused, damaged, not writable) gives false.
  static bool ExtractZipFilesFromZipFile(const std::string& zipFileName);
  static bool ExtractZipFilesFromStream(std::span<const std::uint8_t> stream, const std::string& pathName);
  static bool ExtractZipFilesFromBuffer(std::span<const std::uint8_t> buffer, const std::string& pathName);

  // True when the file's last write is later than GivenDate, which becomes
  // it; FileError "Файл не существует." for a missing file.
  static bool FileUpdated(const std::string& FileName, plat::TDateTime& GivenDate);
  // Copies the bytes and the file date as plat::copyFileAtomic does (the
  // target whole or as it was, never written through a link; the source a
  // regular file, not a link, read to its size). FileError naming the file
  // when the source cannot be opened or is no regular file, or the copy
  // cannot be written (no space left, ...); true otherwise.
  static bool FileCopy(const std::string& SrcFileName, const std::string& DstFileName);
  // The stand-in Windows folder (plat::windowsFolder).
  static std::string GetWindowsFolder();
  // Adds root + name for each sub-folder except "WithOutAnswer", in name order;
  // the root ends with a separator.
  static void GetSubDirs(const std::string& root, std::vector<std::string>& list);
  // Copies a folder tree; a file already in the target is kept unless
  // Overwrite. True when every entry was copied; false when the source is
  // missing or empty or the target cannot be created.
  static bool FullDirectoryCopy(const std::string& SourceDir, const std::string& TargetDir, bool Overwrite,
                                bool StopOnError);
};

} // namespace Q12_NS
