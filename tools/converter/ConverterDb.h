// What every converter operation shares: the way it opens a database Q12.fdb
// given by its folder (or creates it from the empty template), the short
// committed statements it runs, the settings it reads, and the small file and
// folder routines (the empty template's copy, file sizes, unique lines, zone
// names, subfolders).
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/DateTime.h"
#include "platform/db/Db.h"
#include "tools/converter/Terminal.h"

namespace q12::conv {

using plat::db::Bytes;
using plat::db::Database;
using plat::db::Params;
using plat::db::Row;
using plat::db::selectAll;
using plat::db::selectFirst;
using plat::db::Value;

// Program-wide context of a converter run: the folders, the administrator
// password setting and the terminal.
struct Session {
  Session(Terminal& terminal, std::string folder) : ui(terminal), programFolder(std::move(folder)) {}
  Terminal& ui;
  // The program folder (with its trailing separator): dtafb, dta_clear,
  // options.ini, deviceZones.txt and expertZones.txt lie there.
  std::string programFolder;
  // The current folder: Compare.txt, PatientUnited.txt and dta_q12 lie there.
  std::filesystem::path currentFolder = std::filesystem::current_path();
  // The database administrator password (user "sysdba"): the installation's
  // setting unless the command line gives one.
  std::string adminPassword = plat::db::adminCredentials().password;
  // Names of the diagnosis codes 23..45 of the last dgn.nsi read (kept for
  // the life of the program).
  std::vector<std::string> diagnosisNames;
  // The first command-line parameter, trimmed and upper-cased ("-CORR", "-COPY").
  std::string commandLineMode;
};

// True unless the text holds a "." before its first ":" (the form of a
// server address followed by a path on the server).
bool IsLocalDatabasePath(std::string_view text);
// The database file of a folder text: folder + "\Q12.fdb" (a local folder
// with either separator; a server location keeps its own separators).
std::string DatabaseFile(std::string_view folder);
// True when a local file exists under the text (case-insensitive names).
bool LocalFileExists(std::string_view path);
// The empty template: program folder + "dta_clear/Q12.fdb".
std::filesystem::path TemplateFile(const Session& s);
// Creates or overwrites the target with all bytes of the source and gives it
// the source's modification time; plat::FileError when that fails.
void CopyDatabaseTemplate(const std::filesystem::path& source, const std::filesystem::path& target);
// Size of the first file that matches the name (wildcards * and ? in the
// file name part), 0 when none does.
std::int64_t FileSizeByName(std::string_view name);
// The files of a folder whose names match a wildcard pattern (case-blind), in
// the order the folder lists them.
std::vector<std::filesystem::path> MatchingFiles(const std::filesystem::path& folder, std::string_view pattern);
// Adds the text unchanged when, trimmed, it is not empty and no item equals it.
void AddUniqueLine(const std::string& text, std::vector<std::string>& list);
// The value of node /ROOT/Zone of an XML file; empty when there is none or the
// file is no XML document.
std::string ReadZoneName(const std::filesystem::path& file);
// Every subfolder of the folder (text ending with a separator), as the folder
// text + the entry name.
void ListSubfolders(const std::string& folder, std::vector<std::string>& list);

// Opens the database file with user "sysdba" and the administrator password.
Database ConnectDatabase(const Session& s, const std::string& file);

// Values of parameters.
Value Text(std::string_view text);
Value Int(std::int64_t v);
Value Blob(Bytes bytes);
Value Stamp(plat::TDateTime days);
Value DateOf(plat::TDateTime days);
// A value read as a 16-bit value of the record files (0 for NULL).
std::int16_t Small(const Row& row, std::string_view column);

} // namespace q12::conv
