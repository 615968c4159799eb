/*
 * Removes old studies from the database and then their measurement folders from disk. A cleaning
 * pass needs an open connection; it first collects the delete statements for the child tables that
 * exist, then reads the whole list of matching studies before changing anything. Each study then
 * passes through the shared list of child deletes and its own row delete, and its folder is
 * touched only after that commit, so a database error leaves the files in place. One failed study
 * does not stop the others; it only turns the final result to false.
 */
#include "tools/cleaner/BaseCleaner.h"

#include <filesystem>
#include <ostream>
#include <sys/stat.h>
#include <vector>

#include "core/FileSystemHelper.h"
#include "platform/Path.h"

namespace q12::cleaner {

using plat::db::Statement;
using plat::db::Transaction;

namespace {

// A NUL is refused along with the separators because lstat takes a C string and would see only the
// part before it.
bool isFolderName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (plat::isPathSep(c) || c == '\0') return false;
  return true;
}

// A real folder (a link to one is not the study's own).
bool isFolder(const std::filesystem::path& p) {
  struct stat st {};
  // lstat describes a link itself where stat would follow it, so a link to a folder fails S_ISDIR.
  // A failed call counts as no folder.
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True for a file or a dangling link too. It only drives a message; isFolder decides about
// deletion.
bool entryExists(const std::filesystem::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// The tables that hold rows of a study, children before their parents, each
// with the statement that deletes the rows of the study :id.
struct ChildTable {
  const char* table;
  const char* parent;  // the table the rows hang on, when not STUDY
  const char* sql;
};
// The TMPFILES delete finds its rows through ECG, so it must run while the study's ECG rows still
// exist; afterwards its subselect would be empty and the rows would stay.
constexpr ChildTable kChildTables[] = {
    {"TMPFILES", "ECG", "delete from TMPFILES where ID_ECG in (select ID from ECG where STUDY_ID = :id)"},
    {"ECG", nullptr, "delete from ECG where STUDY_ID = :id"},
    {"HOLTERSTATISTIC", nullptr, "delete from HOLTERSTATISTIC where STUDY_ID = :id"},
    {"STUDYSTATISTIC", nullptr, "delete from STUDYSTATISTIC where STUDY_ID = :id"},
    {"STUDYDATA", nullptr, "delete from STUDYDATA where STUDY_ID = :id"},
    {"DOCTORVALUES", nullptr, "delete from DOCTORVALUES where STUDY_ID = :id"},
};

} // namespace

CleanerPlaces CleanerPlaces::of(std::string_view programFolder) {
  CleanerPlaces p;
  // The trailing separator goes first, so that the last part cut off is the program folder:
  // "/opt/q12/Cleaner/" gives the root "/opt/q12/".
  p.root = plat::extractFilePath(plat::excludeTrailingSep(programFolder));
  p.database = p.root + "DataBase/Q12.fdb";
  p.measurementRoot = p.root + "DATA/Objects/";
  return p;
}

std::optional<std::string> StudyFolder(std::string_view measurementRoot, std::string_view patient,
                                       std::string_view refer) {
  // Both texts are checked before they are joined, so a stored ".." cannot lead the path out of
  // the patient's folder.
  if (!isFolderName(patient) || !isFolderName(refer)) return std::nullopt;
  return std::string(measurementRoot) + std::string(patient) + "/Measurements/" + std::string(refer);
}

TBaseCleaner::TBaseCleaner(CleanerPlaces places, std::ostream& out, std::ostream& err)
    : places_(std::move(places)), out_(out), err_(err) {}

bool TBaseCleaner::Connect(const plat::db::Credentials& credentials) {
  try {
    db_.emplace(plat::db::Database::attach(plat::resolveCase(places_.database).string(), credentials));
  } catch (const plat::db::Error& e) {
    err_ << e.what() << "\n";
  }
  out_ << (db_ ? "Соединение установлено!" : "Нет соединения с базой") << "\n";
  return db_.has_value();
}

bool TBaseCleaner::tableExists(std::string_view table) {
  Transaction tr(*db_, true);
  // Firebird stores unquoted table names in upper case, so the name has to be passed that way.
  Statement q(tr, "select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = :name");
  q.set("name", table);
  return q.fetch() && q.row().asInt(0) > 0;
}

bool TBaseCleaner::deleteRows(const Study& s, plat::TDateTime cutOff, bool hasFolder, bool& shared) {
  try {
    Transaction tr(*db_);
    for (const char* sql : childDeletes_) {
      Statement q(tr, sql);
      q.set("id", s.id);
      q.execute();
    }
    // The selection conditions are repeated because the row may have changed since the list was
    // read.
    Statement del(tr, "delete from STUDY where ID = :id and HOLTERTYPE = 1 and INPUTDATETIME < :cut");
    del.set("id", s.id).setDays("cut", cutOff);
    del.execute();
    if (del.affectedRows() != 1) {
      // The child rows are already deleted in this transaction; the rollback brings them back for
      // the study that stays.
      tr.rollback();
      out_ << "Исследование " << s.id << " изменилось и не удаляется\n";
      return false;
    }
    if (hasFolder) {
      // Folder names are looked up regardless of letter case, so a text that
      // differs from another study's only in case names that study's folder.
      Statement others(tr, "select count(*) from STUDY where PACIENT_ID = :pid and upper(REFER) = upper(:refer)");
      // The study's own row is already deleted here, so any count above 0 means another study. The
      // query has no HOLTERTYPE condition, so a study of another type also keeps the folder.
      others.set("pid", s.patient).set("refer", s.refer);
      shared = others.fetch() && others.row().asInt(0) > 0;
    }
    tr.commit();
    return true;
  } catch (const plat::db::Error& e) {
    err_ << e.what() << "\n";
    out_ << "Исследование " << s.id << " не удалено\n";
    return false;
  }
}

bool TBaseCleaner::Clean(plat::TDateTime cutOff) {
  if (!db_) {
    out_ << "Нет соединения с базой\n";
    return false;
  }
  std::vector<Study> studies;
  try {
    // Emptied first, so a second pass does not run each delete twice.
    childDeletes_.clear();
    for (const ChildTable& c : kChildTables)
      if (tableExists(c.table) && (!c.parent || tableExists(c.parent))) childDeletes_.push_back(c.sql);
    // The list is complete and the query closed before the first deletion, so no cursor stays open
    // over rows being removed.
    Transaction tr(*db_, true);
    Statement q(tr,
                "select ID, PACIENT_ID, REFER from STUDY where HOLTERTYPE = 1 and INPUTDATETIME < :cut "
                "order by ID");
    q.setDays("cut", cutOff);
    while (q.fetch()) studies.push_back({q.row().asInt(0), q.row().asText(1), q.row().asText(2)});
    q.close();
    tr.commit();
  } catch (const plat::db::Error& e) {
    err_ << e.what() << "\n";
    return false;
  }

  out_ << places_.root << "\n" << studies.size() << "\n";
  bool complete = true;
  std::size_t i = 0;
  for (const Study& s : studies) {
    out_ << ++i << " из " << studies.size() << "\n";
    // The text as stored serves the messages; the checks and the removal use the path found by
    // resolveCase.
    const std::string text = places_.measurementRoot + s.patient + "/Measurements/" + s.refer;
    out_ << "Директория " << text << "\n";
    const std::optional<std::string> folder = StudyFolder(places_.measurementRoot, s.patient, s.refer);
    const std::filesystem::path path = folder ? plat::resolveCase(*folder) : std::filesystem::path();
    if (folder && entryExists(path)) out_ << text << " существует\n";

    bool shared = false;
    if (!deleteRows(s, cutOff, folder.has_value(), shared)) {
      complete = false;
      continue;
    }
    if (!folder) {
      out_ << "У исследования " << s.id << " нет своей папки, на диске ничего не удаляется\n";
    } else if (shared) {
      out_ << "Папка " << text << " принадлежит и другому исследованию и не удаляется\n";
    } else if (isFolder(path)) {
      out_ << "Удаляется " << text << "\n";
      if (!TFileSystemHelper::FullRemoveDir(path.string(), true, true, true)) {
        out_ << "Не удалось удалить папку " << text << "\n";
        complete = false;
      }
    }
  }
  out_ << "Очистка завершена!\n";
  return complete;
}

} // namespace q12::cleaner
