// Access to Firebird databases over the Firebird 3 OO API (firebird/Interface.h).
//
// A database is given by its location: a plain file path opens the file with
// the embedded engine (no server needed); "host:path" or "host/port:path"
// reaches a Firebird server. Every connection uses the character set UTF8:
// the texts of the program are UTF-8 and Firebird transliterates them into
// the WIN1251 columns. Before a text is bound, characters that Windows-1251
// lacks become '?', so a transliteration error never reaches a user. Binary
// blobs are bytes and are never converted.
//
// Statements are written with named parameters (":name", case-insensitive;
// one name may stand several times). A parameter that is not bound is NULL.
// Every failure of the database reaches the caller as plat::db::Error with
// Firebird's own status text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/DateTime.h"

namespace plat::db {

using Bytes = std::vector<std::uint8_t>;

// The default of the database administrator password setting of the tools
// that reach a Firebird server. The embedded engine checks no password.
inline constexpr std::string_view kDefaultAdminPassword = "plumtrees";
inline constexpr std::string_view kDefaultAdminUser = "SYSDBA";

// What kind of failure an Error is, told by the Firebird error codes of its
// status (any of them, also those after the first) or by this layer.
enum class Failure {
  Other,
  TooLong,     // a text or value longer than its column or parameter takes
  Storage,     // the database file cannot be read or written (disk full, no right to the file, damaged, not a
               // database); the program attaches as the administrator, so a refused right is the file's
  Connection,  // the database server cannot be reached or the connection was lost or shut down
  Busy,        // a lock conflict, deadlock or lock time-out with another transaction
  Login,       // the server refused the user name or password
  Constraint,  // a unique, foreign-key or check constraint refused the row
};

// A failure of the database or of this layer. what() holds the whole text
// (Firebird's status text, with the database location where it helps); it
// is meant for logs, not for the users of a program, who get a text of the
// program's own made from failure().
class Error : public std::runtime_error {
public:
  Error(const std::string& text, std::string location, long code = 0, Failure failure = Failure::Other);
  // The database location (file path or host:path) the failure concerns.
  const std::string& location() const noexcept { return location_; }
  // The first Firebird error code of the status; 0 for errors of this layer.
  long code() const noexcept { return code_; }
  Failure failure() const noexcept { return failure_; }
  // For TooLong from Firebird: the length the column or parameter takes and
  // the length given, in characters; 0 when the status does not say.
  long expectedLength() const noexcept { return expected_; }
  long actualLength() const noexcept { return actual_; }
  void setLengths(long expected, long actual) noexcept {
    expected_ = expected;
    actual_ = actual;
  }

private:
  std::string location_;
  long code_;
  Failure failure_;
  long expected_ = 0, actual_ = 0;
};

struct Credentials {
  std::string user = std::string(kDefaultAdminUser);
  std::string password;  // empty: none is sent (enough for the embedded engine)
};

// The installation's database administrator: SYSDBA with the password
// setting, the environment variable Q12_DB_PASSWORD, else
// kDefaultAdminPassword. Every program of the installation connects with it;
// the password is never logged.
Credentials adminCredentials();

struct CreateOptions {
  unsigned pageSize = 8192;
  std::string defaultCharset;  // empty: the engine's default (NONE)
};

// A calendar date and a date with time of day (fraction in 1/10000 s), as
// Firebird keeps them.
struct Date {
  int year = 0, month = 0, day = 0;
  friend bool operator==(const Date&, const Date&) = default;
};
struct Timestamp {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, fraction = 0;
  friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// True when the location names a server ("host:path", "host/port:path").
bool isServerLocation(std::string_view location);

// One value of a row or of a parameter.
using Value = std::variant<std::monostate, std::int64_t, double, std::string, Bytes, Date, Timestamp>;

// One row of a result: values by position or by (case-insensitive) name.
class Row {
public:
  std::size_t size() const { return values_.size(); }
  const std::string& name(std::size_t i) const { return names_.at(i); }
  // Position of a column by name; Error when the row has no such column.
  std::size_t index(std::string_view name) const;
  bool has(std::string_view name) const;
  const Value& value(std::size_t i) const { return values_.at(i); }

  bool isNull(std::size_t i) const;
  bool isNull(std::string_view n) const { return isNull(index(n)); }
  // Numbers: 0 for NULL; a text column is parsed (Error when not a number).
  std::int64_t asInt(std::size_t i) const;
  std::int64_t asInt(std::string_view n) const { return asInt(index(n)); }
  double asDouble(std::size_t i) const;
  double asDouble(std::string_view n) const { return asDouble(index(n)); }
  // Text: empty for NULL; numbers in decimal; fixed-length texts without
  // their trailing blanks.
  std::string asText(std::size_t i) const;
  std::string asText(std::string_view n) const { return asText(index(n)); }
  // Bytes of a blob or of a text: empty for NULL.
  Bytes asBytes(std::size_t i) const;
  Bytes asBytes(std::string_view n) const { return asBytes(index(n)); }
  std::optional<Date> asDate(std::size_t i) const;
  std::optional<Date> asDate(std::string_view n) const { return asDate(index(n)); }
  std::optional<Timestamp> asTimestamp(std::size_t i) const;
  std::optional<Timestamp> asTimestamp(std::string_view n) const { return asTimestamp(index(n)); }
  // A date or date-time as a TDateTime (to the millisecond); 0 for NULL.
  TDateTime asDays(std::size_t i) const;
  TDateTime asDays(std::string_view n) const { return asDays(index(n)); }

private:
  friend class Statement;
  std::vector<std::string> names_;
  std::vector<Value> values_;
  std::string location_;
};

class Transaction;

// An attachment to one database. Movable, not copyable; detaches when
// destroyed. Its transactions and statements must end before it does.
class Database {
public:
  // Opens an existing database. Error (naming the location) when it is
  // missing, locked by another process, not a database or refuses the login.
  static Database attach(const std::string& location, const Credentials& credentials = {});
  // Creates a new database file (Error when it exists already).
  static Database create(const std::string& location, const Credentials& credentials = {},
                         const CreateOptions& options = {});

  Database(Database&&) noexcept;
  Database& operator=(Database&&) noexcept;
  ~Database();

  const std::string& location() const;
  // Detaches now (the destructor does nothing afterwards).
  void detach();
  // Deletes the database file and detaches (for a creation that failed half-way).
  void drop();

  struct Impl;
  Impl& impl() const { return *impl_; }

private:
  explicit Database(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A transaction (read committed, waiting on locks). Started on creation;
// rolled back when destroyed while still active, so a failed operation
// leaves nothing half-written.
class Transaction {
public:
  explicit Transaction(Database& db, bool readOnly = false);
  // A writing transaction that reserves the tables (upper-case names) for
  // protected write from its start: while it runs no other transaction
  // writes them, and one that reserves them as well waits for it at its
  // start, at most lockTimeoutSeconds (then an Error of code
  // isc_lock_timeout). A find-or-create run in it is atomic across
  // connections and processes.
  Transaction(Database& db, std::initializer_list<std::string_view> reservedTables, int lockTimeoutSeconds);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit();
  void rollback();
  bool active() const;
  Database& database() const { return db_; }

  // Runs a statement without parameters (DDL, for example) in this transaction.
  void execute(std::string_view sql);

  struct Impl;
  Impl& impl() const { return *impl_; }

private:
  Database& db_;
  std::unique_ptr<Impl> impl_;
};

// Whether the error is a conflict with a concurrent transaction (a lock
// conflict, a deadlock, an update conflict): the work may succeed when it is
// run again in a new transaction. A lock wait that timed out is none.
bool isLockConflict(const Error& e);

// Runs work(tr) in a transaction that start() makes and commits it; a lock
// conflict with a concurrent transaction (two writers of one row: the second
// waits for the first, which then commits) rolls it back and runs it again,
// up to five times in all. The work's result.
template <class Start, class Work>
auto retryingTransaction(Start&& start, Work&& work) {
  for (int attempt = 1;; ++attempt) {
    try {
      Transaction tr = start();
      if constexpr (std::is_void_v<decltype(work(tr))>) {
        work(tr);
        tr.commit();
        return;
      } else {
        auto result = work(tr);
        tr.commit();
        return result;
      }
    } catch (const Error& e) {
      if (attempt >= 5 || !isLockConflict(e)) throw;
    }
  }
}
// ... in a writing transaction of the usual kind.
template <class Work>
auto inTransaction(Database& db, Work&& work) {
  return retryingTransaction([&] { return Transaction(db); }, std::forward<Work>(work));
}
// ... in one reserving the tables (see above).
template <class Work>
auto inReservingTransaction(Database& db, std::initializer_list<std::string_view> tables, int lockTimeoutSeconds,
                            Work&& work) {
  return retryingTransaction([&] { return Transaction(db, tables, lockTimeoutSeconds); }, std::forward<Work>(work));
}

// A prepared statement with named parameters, bound to one transaction.
//   execute()  runs it; for a select it opens the cursor.
//   fetch()    moves to the next row: the next row of a select (executing it
//              first when needed), or, once, the output row of a statement
//              that has outputs (INSERT ... RETURNING, EXECUTE PROCEDURE).
// Binding new values and executing again reruns it (an open cursor is closed).
class Statement {
public:
  Statement(Transaction& tr, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  Statement& set(std::string_view name, T v) {
    return bind(name, Value(static_cast<std::int64_t>(v)));
  }
  Statement& set(std::string_view name, bool v) { return bind(name, Value(std::int64_t(v ? 1 : 0))); }
  Statement& set(std::string_view name, double v) { return bind(name, Value(v)); }
  Statement& set(std::string_view name, std::string_view text) { return bind(name, Value(std::string(text))); }
  Statement& set(std::string_view name, const std::string& text) { return bind(name, Value(text)); }
  Statement& set(std::string_view name, const char* text) { return bind(name, Value(std::string(text))); }
  Statement& set(std::string_view name, const Bytes& bytes) { return bind(name, Value(bytes)); }
  Statement& set(std::string_view name, const Date& d) { return bind(name, Value(d)); }
  Statement& set(std::string_view name, const Timestamp& t) { return bind(name, Value(t)); }
  Statement& set(std::string_view name, std::nullptr_t) { return bind(name, Value()); }
  Statement& setNull(std::string_view name) { return bind(name, Value()); }
  // A TDateTime as a date-time, or as a date with the time of day dropped.
  Statement& setDays(std::string_view name, TDateTime days);
  Statement& setDateOfDays(std::string_view name, TDateTime days);
  Statement& bind(std::string_view name, Value v);
  // Sets every parameter back to NULL.
  void clearParameters();

  void execute();
  bool fetch();
  const Row& row() const;
  // Rows changed by the last execute() of an insert, update or delete.
  std::uint64_t affectedRows() const;
  // Closes an open cursor (done by commit and rollback as well).
  void close();

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

// Named parameter values of a statement (a Value of std::monostate is NULL).
using Params = std::vector<std::pair<std::string, Value>>;
enum class Access { ReadWrite, ReadOnly };

// One statement in a transaction of its own, started for it: the statement
// is closed and the transaction committed once it has run; when preparing,
// binding or running it throws, the transaction is rolled back and nothing
// of it stays.
// Every row of the result.
std::vector<Row> selectAll(Database& db, std::string_view sql, const Params& params = {},
                           Access access = Access::ReadWrite);
// The first row: of a select, or the output row of INSERT ... RETURNING or
// EXECUTE PROCEDURE; none without one.
std::optional<Row> selectFirst(Database& db, std::string_view sql, const Params& params = {},
                               Access access = Access::ReadWrite);
// An insert, update, delete or procedure call: the rows it changed.
std::uint64_t execute(Database& db, std::string_view sql, const Params& params = {});

} // namespace plat::db
