// Paths as the system writes them: '\' and '/' are both separators (a path
// written the Windows way, "C:\Data\1\US", works unchanged), plus a resolver
// that finds installation and legacy files whatever the case of their names
// ("US" and "us" are one folder), and the process-wide folders that stand for
// the program folder and the Windows folder.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace plat {

inline bool isPathSep(char c) { return c == '/' || c == '\\'; }

// The path with every '\' turned into '/'.
std::string nativePath(std::string_view path);

// Delphi's path routines, accepting both separators; a separator they add is '/'.
std::string includeTrailingSep(std::string_view path);
std::string excludeTrailingSep(std::string_view path);
// The folder part with its trailing separator ("" when there is none).
std::string extractFilePath(std::string_view path);
// The folder part without its trailing separator.
std::string extractFileDir(std::string_view path);
std::string extractFileName(std::string_view path);
// The extension with its dot, "" when the name has none.
std::string extractFileExt(std::string_view path);
std::string changeFileExt(std::string_view path, std::string_view ext);

// The existing file or folder that the path names when letters may differ in
// case (Latin and Cyrillic): each component is taken as written when it exists,
// else the entry of its folder whose name matches ignoring case (the first in
// name order when several do). Components from the first one that matches
// nothing on are kept as written, so the result also serves to create a file.
std::filesystem::path resolveCase(std::string_view path);
// The file of that name in the folder under the name the folder holds it
// by, in any letter case (resolveCase; the name as given when it holds
// none): a known file is read and written under the name its folder
// already has, never beside it under a second one.
std::filesystem::path fileInFolder(const std::filesystem::path& folder, std::string_view name);

// The program folder (with a trailing separator): the folder of the running
// executable unless set otherwise (tests point it at a temporary folder).
std::string programFolder();
void setProgramFolder(std::string_view folder);  // "" returns to the default
// Full path of the running executable.
std::string exePath();

// Stand-in for the Windows folder, where bare settings-file names are looked
// up: /etc/q12 unless set otherwise; returned without a trailing separator.
std::string windowsFolder();
void setWindowsFolder(std::string_view folder);  // "" returns to the default

} // namespace plat
