// Operations 7 to 14: the diagnosis, doctor and area lists of a database to
// and from the files diagn.dta, doctor.dta and area.dta (51-byte records: a
// length byte and up to 50 Windows-1251 characters), and the sent flag of
// every study.
#include <fstream>

#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "platform/Path.h"
#include "tools/converter/Operations.h"

namespace q12::conv {

namespace {

constexpr std::size_t kRecord = 51;

// What differs between the three dictionaries. The table name is joined into SQL text, so it has
// to remain a fixed literal.
struct Names {
  const char* table;
  const char* file;
  const char* noFolder;
  const char* noFile;
};

// Areas leaves the switch and shares the final return, so every path yields a result.
Names Of(Dictionary d) {
  switch (d) {
    case Dictionary::Diagnoses:
      return {"diagn", "diagn.dta", "Укажите путь к файлу диагнозов!",
              "Файла диагнозов в указанном каталоге не существует!"};
    case Dictionary::Doctors:
      return {"doctor", "doctor.dta", "Укажите путь к файлу врачей!",
              "Файла врачей в указанном каталоге не существует!"};
    case Dictionary::Areas: break;
  }
  return {"area", "area.dta", "Укажите путь к файлу участков!", "Файла участков в указанном каталоге не существует!"};
}

std::string FileOf(const std::string& folder, const char* name) {
  return plat::resolveCase(plat::nativePath(plat::excludeTrailingSep(folder)) + "/" + name).string();
}

} // namespace

// Here toArch is the folder for the file and fromArch the database; ImportDictionary uses them the
// other way round.
int ExportDictionary(Session& s, const OperationInput& in, Dictionary d) {
  const Names n = Of(d);
  s.ui.progressMax(0);
  if (in.toArch.empty()) return Stop(s, n.noFolder);
  if (in.fromArch.empty()) return Stop(s, "Укажите путь к базе!");
  const std::string dbFile = DatabaseFile(in.fromArch);
  if (IsLocalDatabasePath(in.fromArch) && !LocalFileExists(dbFile))
    return Stop(s, "База данных в указанном каталоге не существует!");
  Database db = ConnectDatabase(s, dbFile);
  const auto rows = selectAll(db, std::string("select name from ") + n.table);
  s.ui.progressMax(static_cast<std::int64_t>(rows.size()));
  // An empty table writes nothing, so a file from an earlier export stays as it was.
  if (!rows.empty()) {
    std::string bytes;
    std::int64_t k = 0;
    for (const Row& r : rows) {
      // The name is converted before it is cut, because the limit of 50 counts bytes. Windows-1251
      // uses one byte per character, so the cut cannot split a letter.
      const std::string name = plat::toCp1251(r.asText(std::size_t{0})).substr(0, kRecord - 1);
      // The record starts out filled with zeros, which pad short names. A name of 7 characters
      // gives the byte 7, the name in bytes 1 to 7 and zeros in bytes 8 to 50.
      std::string record(kRecord, '\0');
      record[0] = static_cast<char>(name.size());
      record.replace(1, name.size(), name);
      bytes += record;
      s.ui.progress(++k);
    }
    // All records are collected first and written in one call, so an error while reading names
    // leaves the file untouched.
    plat::writeFileAtomic(FileOf(in.toArch, n.file), bytes);
  }
  s.ui.progressMax(0);
  return 0;
}

// Adds names only; existing rows are neither changed nor deleted. The file is read before the
// database is opened.
int ImportDictionary(Session& s, const OperationInput& in, Dictionary d) {
  const Names n = Of(d);
  if (in.fromArch.empty()) return Stop(s, n.noFolder);
  const std::string file = FileOf(in.fromArch, n.file);
  if (!LocalFileExists(file)) return Stop(s, n.noFile);
  if (in.toArch.empty()) return Stop(s, "Укажите путь к базе!");
  const std::string dbFile = DatabaseFile(in.toArch);
  if (IsLocalDatabasePath(in.toArch) && !LocalFileExists(dbFile))
    return Stop(s, "База данных в указанном каталоге не существует!");
  const std::string bytes = plat::readFileBytes(file);
  s.ui.progressMax(0);
  Database db = ConnectDatabase(s, dbFile);
  // Only full records are read. A file of 120 bytes yields those at 0 and 51, and the last 18
  // bytes are ignored.
  for (std::size_t at = 0; at + kRecord <= bytes.size(); at += kRecord) {
    // The length byte can say up to 255, so it is capped at 50 to keep the name within its own
    // record.
    const std::size_t len = std::min<std::size_t>(static_cast<unsigned char>(bytes[at]), kRecord - 1);
    const std::string name = plat::fromCp1251(bytes.substr(at + 1, len));
    // A name already in the table is skipped. As each insert precedes the next lookup, a name
    // repeated in the file is added once.
    if (selectFirst(db, std::string("select name from ") + n.table + " where name = :name", {{"name", Text(name)}}))
      continue;
    plat::db::execute(db, std::string("insert into ") + n.table + " (name) values (:name)", {{"name", Text(name)}});
  }
  s.ui.message("Добавление завершено");
  return 0;
}

// Sets the flag on every study of the database, whatever its present value.
int SetSentFlags(Session& s, const OperationInput& in, bool sent) {
  const std::string file = DatabaseFile(in.toArch);
  if (IsLocalDatabasePath(in.toArch) && !LocalFileExists(file)) return Stop(s, "Укажите путь к корректируемой базе!");
  {
    Database db = ConnectDatabase(s, file);
    plat::db::execute(db, sent ? "update study set send=1" : "update study set send=0");
  }
  s.ui.message("Редактирование завершено!");
  return 0;
}

} // namespace q12::conv
