// Operation 3 (also "-CORR"): brings a database Q12.fdb of any older
// structure to the complete structure of the system's schema scripts, and
// repairs its data (study dates before 1920, the department, consultant and
// nurse of older studies, an empty clinic table).
//
// Every step looks at what the database holds first, so the correction runs
// on a database of any age and on one it corrected before: missing
// generators, tables, columns, indexes, constraints, triggers and functions
// are created from the scripts, text columns narrower than the scripts
// declare are widened (ALTER TABLE ... ALTER ... TYPE), every stored
// procedure is brought to its current text and the views are made anew.
// Each statement is committed on its own, so a failure keeps what was done.
#include <map>
#include <set>

#include "core/DatabaseSchema.h"
#include "tools/converter/Operations.h"

namespace q12::conv {

namespace {

// The tables of the empty template, which the correction never creates.
const std::set<std::string> kBaseTables = {"PACIENT", "STUDY",  "ECG",       "AREA",     "DOCTOR",
                                           "DIAGN",   "CLINIC", "STATISTIC", "TMPFILES", "LASTRECORD"};

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

struct Column {
  int textLength = 0;  // characters of a text column, else 0
  std::string charset;
};

struct Existing {
  std::set<std::string> tables, generators, indexes, constraints, triggers, functions, procedures, views;
  std::map<std::string, std::map<std::string, Column>> columns;  // table -> column -> type facts
};

std::set<std::string> Names(Database& db, std::string_view sql) {
  std::set<std::string> out;
  for (const Row& r : selectAll(db, sql)) out.insert(r.asText(std::size_t{0}));
  return out;
}

Existing Read(Database& db) {
  Existing e;
  for (const Row& r : selectAll(db,
                                "select rdb$relation_name, iif(rdb$view_blr is null, 0, 1) from rdb$relations "
                                "where coalesce(rdb$system_flag, 0) = 0"))
    (r.asInt(1) ? e.views : e.tables).insert(r.asText(std::size_t{0}));
  for (const Row& r :
       selectAll(db,
                 "select rf.rdb$relation_name, rf.rdb$field_name, f.rdb$field_type, f.rdb$character_length, "
                 "cs.rdb$character_set_name from rdb$relation_fields rf "
                 "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
                 "left join rdb$character_sets cs on cs.rdb$character_set_id = f.rdb$character_set_id "
                 "where coalesce(rf.rdb$system_flag, 0) = 0")) {
    Column c;
    const auto type = r.asInt(2);
    if (type == 37 || type == 14) {  // VARCHAR, CHAR
      c.textLength = static_cast<int>(r.asInt(3));
      c.charset = r.asText(4);
    }
    e.columns[r.asText(std::size_t{0})][r.asText(1)] = c;
  }
  e.generators = Names(db, "select rdb$generator_name from rdb$generators where coalesce(rdb$system_flag, 0) = 0");
  e.indexes = Names(db, "select rdb$index_name from rdb$indices where coalesce(rdb$system_flag, 0) = 0");
  e.constraints = Names(db, "select rdb$constraint_name from rdb$relation_constraints");
  e.triggers = Names(db, "select rdb$trigger_name from rdb$triggers where coalesce(rdb$system_flag, 0) = 0");
  e.functions = Names(db, "select rdb$function_name from rdb$functions where coalesce(rdb$system_flag, 0) = 0");
  e.procedures = Names(db, "select rdb$procedure_name from rdb$procedures where coalesce(rdb$system_flag, 0) = 0");
  return e;
}

class Correction {
public:
  Correction(Session& s, Database& db) : s_(s), db_(db) {}

  void run() {
    repairDates();
    const auto objects = schemaObjects();
    Existing e = Read(db_);
    s_.ui.caption("Корректировка структуры базы");
    s_.ui.progressMax(static_cast<std::int64_t>(objects.size()));
    std::int64_t step = 0;
    // Generators and tables first, then what hangs on the tables, then the
    // functions, the procedures and the views, in script order.
    for (const auto& o : objects)
      if (o.kind == SchemaObject::Generator && !e.generators.count(o.name)) ddl(o.statement);
    for (const auto& o : objects) {
      if (o.kind != SchemaObject::Table) continue;
      s_.ui.progress(++step);
      if (!e.tables.count(o.name)) {
        if (kBaseTables.count(o.name)) throw std::runtime_error("В базе нет таблицы " + o.name);
        ddl(o.statement);
        continue;
      }
      correctColumns(o, e.columns[o.name]);
    }
    for (const auto& o : objects) {
      const bool missing = (o.kind == SchemaObject::Index && !e.indexes.count(o.name)) ||
                           (o.kind == SchemaObject::Constraint && !e.constraints.count(o.name)) ||
                           (o.kind == SchemaObject::Trigger && !e.triggers.count(o.name)) ||
                           (o.kind == SchemaObject::Function && !e.functions.count(o.name));
      if (!missing) continue;
      s_.ui.progress(++step);
      ddl(o.statement);
    }
    for (const auto& o : objects) {
      if (o.kind != SchemaObject::Procedure) continue;
      s_.ui.progress(++step);
      ddl(e.procedures.count(o.name) ? "ALTER" + o.statement.substr(6) : o.statement);
    }
    fillReferences();
    if (!clinicHadRows_) plat::db::execute(db_, " insert into clinic(name) values(:name)", {{"name", Text("")}});
    for (const auto& o : objects) {
      if (o.kind != SchemaObject::View) continue;
      s_.ui.progress(++step);
      try {
        ddl(o.statement);
      } catch (const plat::db::Error&) {
        ddl("DROP VIEW " + Quoted(o.name));
        ddl(o.statement);
      }
    }
    s_.ui.progress(static_cast<std::int64_t>(objects.size()));
  }

private:
  void ddl(const std::string& statement) {
    plat::db::Transaction tr(db_);
    tr.execute(statement);
    tr.commit();
  }

  // Study dates before 1920 move forward by 100 years, each row committed.
  void repairDates() {
    const auto rows = selectAll(db_, "select id, inputdatetime from study where inputdatetime < :d",
                                {{"d", Stamp(plat::encodeDate(1920, 1, 1))}});
    for (const Row& r : rows) {
      plat::DateTimeParts p = plat::decodeDateTime(r.asDays(1));
      p.year += 100;
      plat::TDateTime moved;
      try {
        moved = plat::encodeDateTime(p);
      } catch (const std::invalid_argument&) {
        continue;  // 29 February of a year whose century year is no leap year
      }
      plat::db::execute(db_, "update study set inputdatetime = :t where id = :id",
                        {{"t", Stamp(moved)}, {"id", Int(r.asInt(std::size_t{0}))}});
    }
  }

  void correctColumns(const SchemaObject& table, const std::map<std::string, Column>& have) {
    if (table.name == "CLINIC") clinicHadRows_ = selectFirst(db_, "select first 1 1 from clinic").has_value();
    for (const SchemaColumn& c : tableColumns(table.statement)) {
      const auto it = have.find(c.name);
      if (it == have.end()) {
        ddl("ALTER TABLE " + Quoted(table.name) + " ADD " + Quoted(c.name) + " " + c.type);
        if (table.name == "STUDY") added_.insert(c.name);
        continue;
      }
      if (c.textLength > 0 && it->second.textLength > 0 && it->second.textLength < c.textLength) {
        std::string type = c.type.substr(0, c.type.find('(')) + "(" + std::to_string(c.textLength) + ")";
        if (!it->second.charset.empty()) type += " CHARACTER SET " + it->second.charset;
        ddl("ALTER TABLE " + Quoted(table.name) + " ALTER " + Quoted(c.name) + " TYPE " + type);
      }
    }
  }

  // Every study gets a department, a consultant and a nurse: the empty-named
  // entry of each list (made when missing). A column added in this run is
  // set in every study; otherwise only where it is empty.
  void fillReferences() {
    const struct {
      const char* procedure;
      const char* column;
    } items[] = {
        {"GET_OTDEL_ID", "OTDEL_ID"}, {"GET_CONSULTANT_ID", "CONSULTANT_ID"}, {"GET_MEDSISTER_ID", "MEDSISTER_ID"}};
    for (const auto& item : items) {
      const auto row =
          selectFirst(db_, std::string("select out_id from ") + item.procedure + " (:n)", {{"n", Text("")}});
      const std::int64_t id = row ? row->asInt(std::size_t{0}) : 0;
      const std::string column = item.column;
      if (!added_.count(column)) {
        plat::db::execute(db_, "update study set " + column + " = :id where " + column + " is null", {{"id", Int(id)}});
        continue;
      }
      if (column == "OTDEL_ID") {
        plat::db::execute(db_, "update study set otdel_id = :id", {{"id", Int(id)}});
        continue;
      }
      // Chunks of 1,000 consecutive study ids, each in a transaction of its own.
      const auto max = selectFirst(db_, "select max(id) from study");
      const std::int64_t top = max ? max->asInt(std::size_t{0}) : 0;
      const std::int64_t chunks = (top + 999) / 1000;
      const std::string label = column == "CONSULTANT_ID" ? "consultant_id " : "medsister_id ";
      for (std::int64_t k = 1; k <= chunks; ++k) {
        try {
          plat::db::execute(db_, "update study set " + column + " = :id where id between :lo and :hi",
                            {{"id", Int(id)}, {"lo", Int((k - 1) * 1000)}, {"hi", Int(k * 1000)}});
        } catch (const plat::db::Error&) {
          s_.ui.message(std::to_string(k * 1000));
        }
        s_.ui.caption(label + std::to_string(k * 1000));
      }
    }
  }

  Session& s_;
  Database& db_;
  std::set<std::string> added_;  // STUDY columns added in this run
  bool clinicHadRows_ = true;
};

} // namespace

int CorrectStructure(Session& s, const OperationInput& in) {
  const std::string folder = in.toArch;
  const std::string file = DatabaseFile(folder);
  if (IsLocalDatabasePath(folder) && !LocalFileExists(file)) return Stop(s, "Укажите путь к корректируемой базе!");
  {
    Database db = ConnectDatabase(s, file);
    Correction(s, db).run();
  }
  s.ui.message("Корректировка завершена!");
  return 0;
}

} // namespace q12::conv
