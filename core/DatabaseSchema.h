// The structure of the system's database Q12.fdb: the SQL of its tables,
// generators, triggers, functions, stored procedures and views (the files of
// core/sql, built into the program), the creation of an empty database from
// it, and the test whether a database holds that structure.
//
// The structure correction of the converter runs the same texts against an
// existing database; schemaScripts() and splitSqlScript() hand them out.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Build.h"
#include "platform/db/Db.h"
#include "platform/db/SqlScan.h"

namespace Q12_NS {

struct SchemaScript {
  std::string_view name;  // file name in core/sql
  std::string_view text;  // isql form: statements end with the terminator, SET TERM changes it
};

// The scripts in the order they run: tables, functions, lookup and insert
// procedures, study procedures, list procedures and views.
std::span<const SchemaScript> schemaScripts();

// The statements of a script (platform/db/SqlScan.h).
using plat::db::splitSqlScript;

// One statement of the scripts and the object it creates, in script order
// (the structure correction of the converter creates what a database lacks).
struct SchemaObject {
  enum Kind { Generator, Table, Index, Constraint, Trigger, Function, Procedure, View, Other } kind;
  std::string name;       // upper case
  std::string table;      // the table of an index, a constraint or a trigger
  std::string statement;  // the statement without its terminator
};
std::vector<SchemaObject> schemaObjects();

// One column of a table of the complete structure.
struct SchemaColumn {
  std::string name;  // upper case
  std::string type;  // its type as declared ("VARCHAR ( 30 )", "BLOB SUB_TYPE 0 SEGMENT SIZE 10")
  bool notNull = false;
  int textLength = 0;  // characters of a VARCHAR or CHAR column, else 0
};
// The columns of a table as its CREATE TABLE statement declares them, in
// order; empty for a statement that is no CREATE TABLE.
std::vector<SchemaColumn> tableColumns(std::string_view createTable);

// Creates an empty database with the complete structure (default character
// set WIN1251). Error when the file exists or a statement fails; a database
// whose creation failed half-way is deleted again.
void createDatabase(const std::string& location, const plat::db::Credentials& credentials = {});

// What of the complete structure the database lacks, one line per object
// ("table STUDY", "column STUDY.STATE", "procedure LOADDAN",
// "parameter LOADDAN.MIP_ID_NUM", "column PACIENT.PNAME holds 30 characters,
// needs 50", ...). Empty when the structure is complete.
std::vector<std::string> missingStructure(plat::db::Database& db);

// Opens the database and checks its structure. Error naming the location
// when the file is missing, locked by another process, no database, or of
// another structure (the first missing objects are named).
plat::db::Database openDatabase(const std::string& location, const plat::db::Credentials& credentials = {});

} // namespace Q12_NS
