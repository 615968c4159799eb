// The cleaner of old Holter studies: deletes every Holter study (HOLTERTYPE
// 1) recorded before a cut-off date from Q12.fdb, with its child rows, and
// its measurement folder DATA/Objects/<patient>/Measurements/<measurement>
// of the installation. The cleaner lives in a folder of its own beside the
// database folder "DataBase"; its messages go to the console, one per line.
//
// Each study is removed on its own: its child rows and its row in one
// transaction, then its folder. A folder is only deleted when the study's
// texts name one folder of its own below the measurement root and no study
// left in the database names the same folder.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DateTime.h"
#include "platform/db/Db.h"

namespace q12::cleaner {

// The places the cleaner works on, derived from its program folder P.
struct CleanerPlaces {
  std::string root;             // the parent folder of P, with a trailing separator
  std::string database;         // root + "DataBase/Q12.fdb"
  std::string measurementRoot;  // root + "DATA/Objects/"
  static CleanerPlaces of(std::string_view programFolder);
};

// The study folder measurementRoot + patient + "/Measurements/" + refer
// (texts as stored), or nullopt when the patient or the measurement text is
// not one non-empty folder name ("", ".", "..", or a text holding a
// separator), so that the text names no folder of that study alone.
std::optional<std::string> StudyFolder(std::string_view measurementRoot, std::string_view patient,
                                       std::string_view refer);

class TBaseCleaner {
public:
  TBaseCleaner(CleanerPlaces places, std::ostream& out, std::ostream& err);

  // Opens the database and says whether that worked ("Соединение
  // установлено!", or the error's text and "Нет соединения с базой").
  bool Connect(const plat::db::Credentials& credentials);

  // Removes the Holter studies recorded before 00:00 of the cut-off day.
  // True when every selected study, its rows and its folder are gone; false
  // when anything stayed (each such study and folder is reported).
  bool Clean(plat::TDateTime cutOff);

private:
  struct Study {
    std::int64_t id = 0;
    std::string patient, refer;
  };
  // Deletes the study's child rows and its row in one transaction; false
  // (reported) when it failed or the study no longer matches. With hasFolder,
  // `shared` tells whether a study left in the database names the same folder.
  bool deleteRows(const Study& s, plat::TDateTime cutOff, bool hasFolder, bool& shared);
  bool tableExists(std::string_view table);

  CleanerPlaces places_;
  std::ostream& out_;
  std::ostream& err_;
  std::optional<plat::db::Database> db_;
  std::vector<const char*> childDeletes_;  // for the child tables this database has
};

} // namespace q12::cleaner
