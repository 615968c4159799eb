/*
 * Adds, finds, renames and lists the entries of the dictionary tables, each a set of names under
 * integer keys. Every operation passes the dictionary name through tableName first, because that
 * name is joined into the SQL text while names and keys are bound as parameters; an unknown table
 * raises plat::db::Error before a statement is built. The key column is kd in DIAGN and id in the
 * other tables. Only the lookup by ID turns database errors into an empty text; the other
 * operations let them reach the caller.
 */
#include "core/UDictionaryManager.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "platform/Text.h"

namespace Q12_NS {

using plat::db::Database;
using plat::db::Statement;
using plat::db::Transaction;

namespace {

// The table name without surrounding blanks, checked to be one of the
// dictionary tables (in any letter case, as SQL reads a plain name): it is
// the one part of these statements that cannot be bound.
std::string tableName(const Database& db, const std::string& dictName) {
  // Entries must be upper case, since the name is upper-cased before the search. A new dictionary
  // table has to be added here before the operations accept it.
  static constexpr std::string_view kTables[] = {"OTDEL", "DOCTOR",           "MEDSISTER", "CONSULTANT",
                                                 "AREA",  "REGISTRATIONAREA", "DIAGN"};
  const std::string name = plat::trimSpaceTab(dictName);
  if (std::find(std::begin(kTables), std::end(kTables), plat::upperAscii(name)) == std::end(kTables))
    throw plat::db::Error("not a dictionary table name: \"" + dictName + "\"", db.location());
  return name;
}

// Trims and ignores letter case just as tableName does, so " diagn " is accepted there and
// recognised here as the table keyed by kd.
bool isDiagnLoose(const std::string& dictName) { return plat::upperAscii(plat::trimSpaceTab(dictName)) == "DIAGN"; }

// The name as a LIKE pattern that matches only itself.
std::string likeExactly(const std::string& name) {
  // Puts a backslash before each wildcard and before the backslash itself: A_5% becomes A\_5\%.
  // The pattern holds its meaning only in a statement that declares the backslash with an escape
  // clause, as both LIKE queries below do.
  std::string out;
  for (char c : name) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

} // namespace

std::int32_t TDictionaryManager::AddNewDictionaryValueIntoDB(Database& dbConnection, const std::string& dictName,
                                                             const std::string& ValueName) {
  const std::string table = tableName(dbConnection, dictName);
  Transaction tr(dbConnection);
  Statement q(tr, "insert into " + table + " (name) values(:dvname) returning " + (dictName == "DIAGN" ? "kd" : "id"));
  q.set("dvname", ValueName);
  q.fetch();
  // The key comes from the returning clause of the insert and is read before the commit. If
  // anything throws up to that point, the commit is skipped and the new row is not kept.
  const auto key = static_cast<std::int32_t>(q.row().asInt(std::size_t{0}));
  tr.commit();
  return key;
}

std::string TDictionaryManager::LoadDictionaryValueByID(Database& dbConnection, const std::string& dictName,
                                                        std::int32_t dvID) {
  try {
    // Inside the try block on purpose of the result: an unknown table name gives an empty text
    // too, the same as a missing ID.
    const std::string table = tableName(dbConnection, dictName);
    const std::optional<plat::db::Row> r = plat::db::selectFirst(
        dbConnection, "select name from " + table + (isDiagnLoose(dictName) ? " where kd=:dvid" : " where id=:dvid"),
        {{"dvid", std::int64_t{dvID}}});
    return r ? r->asText(std::size_t{0}) : std::string();
  } catch (const plat::db::Error&) {
    return {};  // rolled back with the transaction object
  }
}

std::vector<std::int32_t> TDictionaryManager::SearchDictionaryValueByData(Database& dbConnection,
                                                                          const std::string& dictName,
                                                                          const std::string& ValueName) {
  const std::string table = tableName(dbConnection, dictName);
  std::string sql;
  std::string value = ValueName;
  if (dictName == "DIAGN") {
    sql = "select kd from " + table + " where (name like :dvname escape '\\') ";
    value = likeExactly(ValueName);
  } else if (dictName == "CONSULTANT") {
    // Equality instead of LIKE, with both sides upper-cased by the database; wildcards mean
    // nothing here, so value stays unescaped.
    sql = "select id from " + table + " where (upper(name) = upper(:dvname)) ";
  } else {
    sql = "select id from " + table + " where (name like :dvname escape '\\') ";
    value = likeExactly(ValueName);
  }
  std::vector<std::int32_t> keys;
  for (const plat::db::Row& r : plat::db::selectAll(dbConnection, sql, {{"dvname", value}}))
    keys.push_back(static_cast<std::int32_t>(r.asInt(std::size_t{0})));
  if (ValueName.empty() && dictName != "diagn" && keys.empty()) keys.push_back(1);
  return keys;
}

std::int32_t TDictionaryManager::UpdateDictionaryValueByID(Database& dbConnection, const std::string& dictName,
                                                           std::int32_t dvID, const std::string& ValueName) {
  const std::string table = tableName(dbConnection, dictName);
  plat::db::execute(dbConnection,
                    "update " + table + " set name=:dvname where " + (dictName == "DIAGN" ? "kd" : "id") + "=:dvid",
                    {{"dvname", ValueName}, {"dvid", std::int64_t{dvID}}});
  return dvID;
}

std::vector<std::pair<std::string, std::int32_t>> TDictionaryManager::getAllValues(Database& dbConnection,
                                                                                   const std::string& dictName) {
  const std::string table = tableName(dbConnection, dictName);
  std::vector<std::pair<std::string, std::int32_t>> values;
  // The alias gives the key the same column name for either table form, so the loop can read it as
  // ID. Equal names stay separate pairs, each with its own key.
  for (const plat::db::Row& r : plat::db::selectAll(
           dbConnection, (isDiagnLoose(dictName) ? "select kd as id, name from " : "select id, name from ") + table +
                             " order by name"))
    values.emplace_back(r.asText("NAME"), static_cast<std::int32_t>(r.asInt("ID")));
  return values;
}

} // namespace Q12_NS
