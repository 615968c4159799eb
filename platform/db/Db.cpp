/*
 * Runs SQL on Firebird databases through the client library's object interface and turns its
 * failures into Error, with a kind and a code. Control goes from a Database (one attachment) to a
 * Transaction on it and a Statement prepared in that, so each must outlive the next. A Statement
 * turns ":name" into "?", packs the bound values into an input message, executes, and decodes
 * output messages into its one Row. Transactions keep a list of their statements, because open
 * cursors are closed before a commit or rollback. The functions at the end wrap this chain for a
 * single statement in a transaction of its own.
 */
#include "platform/db/Db.h"

#include <firebird/Interface.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <system_error>
#include <unistd.h>

#include "platform/Cp1251.h"
#include "platform/Text.h"
#include "platform/db/SqlScan.h"

using namespace Firebird;

namespace plat::db {
namespace {

// Marks a field as raw bytes, both when a Bytes value is sent and when a column is decoded into
// Bytes instead of text.
constexpr unsigned kCharsetOctets = 1;
// Bound text is described in this character set, the same one that connectionParameters asks for
// on the connection.
constexpr unsigned kCharsetUtf8 = 4;
// The most bytes a text or byte string can carry as a field of a message:
// the field keeps its length in 16 bits.
constexpr std::size_t kMaxVarying = 65535;

// The embedded engine keeps its lock files in FIREBIRD_LOCK (default
// /tmp/firebird, which may belong to another user). When the caller set no
// folder, a private one per user is used.
void ensureLockFolder() {
  // Runs once per process, from master() before the client library is first asked for its
  // interface, so that the engine sees the variable.
  static std::once_flag once;
  std::call_once(once, [] {
    const char* env = std::getenv("FIREBIRD_LOCK");
    if (env && *env) return;
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    // The user id keeps the folders of different users apart: user 1000 with a temporary folder of
    // /tmp gets /tmp/q12-firebird-1000.
    dir /= "q12-firebird-" + std::to_string(::getuid());
    std::filesystem::create_directories(dir, ec);
    ::setenv("FIREBIRD_LOCK", dir.c_str(), 0);
  });
}

// The entry point to the Firebird API for all the code here. The static is initialized on the
// first call, also when several threads arrive together, so the lock folder is set up and the exit
// handler registered once.
IMaster* master() {
  static IMaster* m = [] {
    ensureLockFolder();
    IMaster* mm = fb_get_master_interface();
    // At exit the client library and the embedded engine shut down in order:
    // their threads end and the engine closes its files before the process
    // tears down what those threads still use.
    std::atexit([] { fb_shutdown(0, fb_shutrsn_app_stopped); });
    return mm;
  }();
  return m;
}

// Firebird's text of a failed status (all its lines).
std::string statusText(const IStatus* status) {
  char buf[4096];
  // The const_cast only fits the signature, as formatStatus takes a non-const pointer. Text beyond
  // the 4096 bytes is cut.
  master()->getUtilInterface()->formatStatus(buf, sizeof buf, const_cast<IStatus*>(status));
  // A text that fills the buffer has no terminating NUL.
  std::string s(buf, ::strnlen(buf, sizeof buf));
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// The error of a failed call: its text, its first code, and its kind from
// every code of the status vector (with the two lengths of a truncation).
Error statusError(const IStatus* status, const std::string& location, const std::string& prefix) {
  const intptr_t* v = const_cast<IStatus*>(status)->getErrors();
  std::vector<long> codes;
  long expected = 0, actual = 0;
  // The vector is a run of tagged entries closed by isc_arg_end. Most take two slots, tag and
  // value, but isc_arg_cstring takes three: tag, length and pointer. A wrong step would read
  // values as tags and could run past the end.
  for (std::size_t i = 0; v && v[i] != isc_arg_end;) {
    const intptr_t kind = v[i];
    if (kind == isc_arg_gds) {
      codes.push_back(static_cast<long>(v[i + 1]));
      // A truncation is followed by two numbers: with the code at i + 1, the tags sit at i + 2 and
      // i + 4 and the lengths at i + 3 and i + 5. The tags are tested left to right, so reading
      // stops at an early isc_arg_end.
      if (v[i + 1] == isc_trunc_limits && v[i + 2] == isc_arg_number && v[i + 4] == isc_arg_number) {
        expected = static_cast<long>(v[i + 3]);
        actual = static_cast<long>(v[i + 5]);
      }
    }
    i += kind == isc_arg_cstring ? 3 : 2;
  }
  const auto any = [&](std::initializer_list<long> wanted) {
    for (const long c : codes)
      for (const long w : wanted)
        if (c == w) return true;
    return false;
  };
  // The order of the tests decides when a status carries codes of several kinds: one with both
  // isc_io_error and isc_lock_conflict becomes Storage, not Busy. The first code alone would not
  // do, since it can be a general one with the cause further on.
  Failure failure = Failure::Other;
  if (any({isc_string_truncation, isc_trunc_limits})) failure = Failure::TooLong;
  else if (any({isc_io_error, isc_io_create_err, isc_io_open_err, isc_io_read_err, isc_io_write_err, isc_sys_request,
                isc_db_corrupt, isc_bad_db_format, isc_wrong_ods, isc_no_priv}))
    failure = Failure::Storage;
  else if (any({isc_network_error, isc_net_read_err, isc_net_write_err, isc_lost_db_connection, isc_shutdown,
                isc_att_shutdown, isc_unavailable}))
    failure = Failure::Connection;
  else if (any({isc_lock_conflict, isc_deadlock, isc_update_conflict, isc_lock_timeout})) failure = Failure::Busy;
  else if (any({isc_login, isc_login_error})) failure = Failure::Login;
  else if (any({isc_no_dup, isc_unique_key_violation, isc_foreign_key, isc_check_constraint, isc_not_valid}))
    failure = Failure::Constraint;
  Error e(prefix + statusText(status), location, codes.empty() ? 0 : codes.front(), failure);
  e.setLengths(expected, actual);
  return e;
}

// A status for one call; FbException is turned into Error.
class Status {
public:
  // The raw status is owned here and disposed in the destructor, hence no copying. raw_ must stay
  // declared before wrap_, which is built from it.
  Status() : raw_(master()->getStatus()), wrap_(raw_) {}
  ~Status() { raw_->dispose(); }
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;
  // Lets a call be written with &st, as the API expects a pointer to the wrapper. The wrapper
  // throws FbException when the call leaves an error in the status.
  ThrowStatusWrapper* operator&() { return &wrap_; }

private:
  IStatus* raw_;
  ThrowStatusWrapper wrap_;
};

// The common end of the catch blocks: the caller frees what it holds first, because this does not
// return.
[[noreturn]] void fail(const FbException& e, const std::string& location, const std::string& prefix = {}) {
  throw statusError(e.getStatus(), location, prefix);
}

// A value of a message buffer (which keeps no alignment for us).
template <class T>
T load(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

bool isIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9') || c == '$'; }

// Replaces every ":name" outside literals, quoted names and comments by "?"
// and records the names (upper case) in order.
std::string positionalSql(std::string_view sql, std::vector<std::string>& names) {
  std::string out;
  out.reserve(sql.size());
  std::size_t i = 0;
  const std::size_t n = sql.size();
  while (i < n) {
    const char c = sql[i];
    // A literal, quoted name or comment is copied whole, so a colon inside it stays text: in
    // "select ':A' from T where B = :b" just the last one becomes "?" and the names are {"B"}.
    if (const SqlSpan span = sqlSpanAt(sql, i); span.kind != SqlSpan::None) {
      out.append(sql.substr(i, span.end - i));
      i = span.end;
    } else if (c == ':' && i + 1 < n && isIdentStart(sql[i + 1])) {
      std::size_t j = i + 1;
      while (j < n && isIdentChar(sql[j])) ++j;
      // A name used twice is recorded twice, as each "?" is a parameter of its own: "A = :id or B
      // = :ID" gives "A = ? or B = ?" with the names {"ID", "ID"}. A colon without a letter or
      // underscore after it is left as it is.
      names.push_back(plat::upperAscii(sql.substr(i + 1, j - i - 1)));
      out += '?';
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

Date dateFromIsc(ISC_DATE d) {
  unsigned y = 0, m = 0, dd = 0;
  master()->getUtilInterface()->decodeDate(d, &y, &m, &dd);
  return {static_cast<int>(y), static_cast<int>(m), static_cast<int>(dd)};
}

Timestamp timestampFromIsc(ISC_DATE d, ISC_TIME t) {
  const Date dd = dateFromIsc(d);
  unsigned h = 0, mi = 0, s = 0, f = 0;
  master()->getUtilInterface()->decodeTime(t, &h, &mi, &s, &f);
  return {
      dd.year, dd.month, dd.day, static_cast<int>(h), static_cast<int>(mi), static_cast<int>(s), static_cast<int>(f)};
}

// plat::encodeDate is called just for its check: its invalid_argument becomes an Error with the
// location, and its result is dropped. Firebird's own encoding runs after that.
ISC_DATE iscDate(int y, int m, int d, const std::string& location) {
  try {
    (void)plat::encodeDate(y, m, d);
  } catch (const std::invalid_argument& e) {
    throw Error(e.what(), location);
  }
  return master()->getUtilInterface()->encodeDate(y, m, d);
}

ISC_TIME iscTime(const Timestamp& t, const std::string& location) {
  try {
    (void)plat::encodeTime(t.hour, t.minute, t.second, t.fraction / 10);
    // Fractions count ten-thousandths of a second. The division by 10 above rounds toward zero, so
    // -5 would pass as 0 milliseconds; the range is therefore tested again on the undivided value.
    if (t.fraction < 0 || t.fraction > 9999) throw std::invalid_argument("Invalid fraction of a second");
  } catch (const std::invalid_argument& e) {
    throw Error(e.what(), location);
  }
  return master()->getUtilInterface()->encodeTime(t.hour, t.minute, t.second, t.fraction);
}

Timestamp timestampOf(TDateTime days, const std::string& location) {
  try {
    const DateTimeParts p = plat::decodeDateTime(days);
    // Milliseconds become ten-thousandths: 250 ms is stored as 2500.
    return {p.year, p.month, p.day, p.hour, p.minute, p.second, p.msec * 10};
  } catch (const std::invalid_argument& e) {
    throw Error(e.what(), location);
  }
}

// The reverse of timestampOf, with one loss: the last digit of the fraction is dropped, so 1239
// becomes 123 ms.
TDateTime daysOf(const Timestamp& t, const std::string& location) {
  try {
    return plat::encodeDateTime({t.year, t.month, t.day, t.hour, t.minute, t.second, t.fraction / 10});
  } catch (const std::invalid_argument& e) {
    throw Error(e.what(), location);
  }
}

} // namespace

// ---------------------------------------------------------------- Error

Error::Error(const std::string& text, std::string location, long code, Failure failure)
    : std::runtime_error(text), location_(std::move(location)), code_(code), failure_(failure) {}

// An unset Q12_DB_PASSWORD gives the default password, a set but empty one does not: the password
// is then empty and connectionParameters leaves it out.
Credentials adminCredentials() {
  const char* password = std::getenv("Q12_DB_PASSWORD");
  return {std::string(kDefaultAdminUser), password ? password : std::string(kDefaultAdminPassword)};
}

// Tells "host:path" from a local path. "srv:/data/a.fdb" is a server location; "/data/a:b.fdb" is
// not, since it starts with a slash, nor is ":a", which has nothing before the colon.
bool isServerLocation(std::string_view location) {
  const auto colon = location.find(':');
  return colon != std::string_view::npos && colon > 0 && location.find('/') != 0;
}

// ---------------------------------------------------------------- Row

std::size_t Row::index(std::string_view n) const {
  // Letter case is ignored for ASCII, and the first match wins when two columns share a name. An
  // unknown name is an Error; has() asks without throwing.
  const std::string u = plat::upperAscii(n);
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (plat::upperAscii(names_[i]) == u) return i;
  throw Error("the result has no column " + std::string(n), location_);
}

bool Row::has(std::string_view n) const {
  const std::string u = plat::upperAscii(n);
  return std::any_of(names_.begin(), names_.end(), [&](const std::string& s) { return plat::upperAscii(s) == u; });
}

bool Row::isNull(std::size_t i) const { return std::holds_alternative<std::monostate>(value(i)); }

// NULL reads as 0, so a caller that must tell them apart asks isNull first. A double loses its
// fraction toward zero: 2.9 gives 2.
std::int64_t Row::asInt(std::size_t i) const {
  const Value& v = value(i);
  if (auto p = std::get_if<std::int64_t>(&v)) return *p;
  if (auto p = std::get_if<double>(&v)) return static_cast<std::int64_t>(*p);
  if (std::holds_alternative<std::monostate>(v)) return 0;
  if (auto p = std::get_if<std::string>(&v)) {
    std::int64_t r = 0;
    const std::string_view s = trimSpacesView(*p);
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), r);
    // The whole trimmed text must be the number: " 42 " gives 42, while "42x", "4.2", an empty
    // text and a value too large for 64 bits end in the Error below.
    if (ec == std::errc() && ptr == s.data() + s.size() && !s.empty()) return r;
  }
  throw Error("column " + names_.at(i) + " does not hold a whole number", location_);
}

double Row::asDouble(std::size_t i) const {
  const Value& v = value(i);
  if (auto p = std::get_if<double>(&v)) return *p;
  if (auto p = std::get_if<std::int64_t>(&v)) return static_cast<double>(*p);
  if (std::holds_alternative<std::monostate>(v)) return 0.0;
  if (auto p = std::get_if<std::string>(&v)) {
    char* end = nullptr;
    const double r = std::strtod(p->c_str(), &end);
    // At least one character must be consumed and nothing may follow: "1.5" passes, while "" and
    // "1.5 kg" are errors. NULL was already answered with 0.0.
    if (end && end != p->c_str() && *end == '\0') return r;
  }
  throw Error("column " + names_.at(i) + " does not hold a number", location_);
}

std::string Row::asText(std::size_t i) const {
  const Value& v = value(i);
  if (auto p = std::get_if<std::string>(&v)) return *p;
  if (auto p = std::get_if<std::int64_t>(&v)) return std::to_string(*p);
  if (auto p = std::get_if<double>(&v)) {
    char buf[64];
    // Without a format or precision, to_chars writes the shortest text that reads back as the same
    // double, so 0.1 gives "0.1". Such text fits easily in 64 bytes.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *p);
    return std::string(buf, end);
  }
  if (auto p = std::get_if<Bytes>(&v)) return std::string(p->begin(), p->end());
  if (std::holds_alternative<std::monostate>(v)) return {};
  throw Error("column " + names_.at(i) + " holds a date, not a text", location_);
}

// Text is handed over as its stored bytes, without conversion. NULL gives an empty result, the
// same as an empty value; isNull tells them apart.
Bytes Row::asBytes(std::size_t i) const {
  const Value& v = value(i);
  if (auto p = std::get_if<Bytes>(&v)) return *p;
  if (auto p = std::get_if<std::string>(&v)) return Bytes(p->begin(), p->end());
  if (std::holds_alternative<std::monostate>(v)) return {};
  throw Error("column " + names_.at(i) + " does not hold bytes", location_);
}

std::optional<Date> Row::asDate(std::size_t i) const {
  const Value& v = value(i);
  if (auto p = std::get_if<Date>(&v)) return *p;
  // The time of day is dropped. In the other direction, asTimestamp turns a plain date into
  // midnight of that day.
  if (auto p = std::get_if<Timestamp>(&v)) return Date{p->year, p->month, p->day};
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  throw Error("column " + names_.at(i) + " does not hold a date", location_);
}

std::optional<Timestamp> Row::asTimestamp(std::size_t i) const {
  const Value& v = value(i);
  if (auto p = std::get_if<Timestamp>(&v)) return *p;
  if (auto p = std::get_if<Date>(&v)) return Timestamp{p->year, p->month, p->day, 0, 0, 0, 0};
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  throw Error("column " + names_.at(i) + " does not hold a date-time", location_);
}

// NULL becomes 0.0, which a caller cannot tell from a stored date-time that encodes to zero.
TDateTime Row::asDays(std::size_t i) const {
  const auto t = asTimestamp(i);
  return t ? daysOf(*t, location_) : 0.0;
}

// ---------------------------------------------------------------- Database

struct Database::Impl {
  // Null when nothing is attached: after detach() or drop(). Impl has no destructor, so freeing it
  // does not close the attachment; Database does that through detach().
  IAttachment* att = nullptr;
  std::string location;
};

namespace {

IXpbBuilder* connectionParameters(Status& st, const Credentials& c) {
  IXpbBuilder* dpb = master()->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
  dpb->insertString(&st, isc_dpb_user_name, c.user.c_str());
  // An empty password is left out of the parameters instead of being sent as an empty string.
  if (!c.password.empty()) dpb->insertString(&st, isc_dpb_password, c.password.c_str());
  dpb->insertString(&st, isc_dpb_lc_ctype, "UTF8");
  return dpb;
}

// Disposes the parameter block on every way out, including an exception halfway through filling
// it.
struct XpbGuard {
  IXpbBuilder* p = nullptr;
  ~XpbGuard() {
    if (p) p->dispose();
  }
};

} // namespace

Database::Database(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Database::Database(Database&&) noexcept = default;
// The old attachment is detached before its Impl is replaced, or it would stay open with nothing
// pointing to it. The self-assignment test keeps an object from closing its own connection.
Database& Database::operator=(Database&& o) noexcept {
  if (this != &o) {
    detach();
    impl_ = std::move(o.impl_);
  }
  return *this;
}
Database::~Database() { detach(); }

const std::string& Database::location() const { return impl_->location; }

namespace {

// Attaches to the database, or creates it when `create` is given.
IAttachment* connect(const std::string& location, const Credentials& credentials, const CreateOptions* create) {
  const std::string failed = std::string(create ? "Cannot create" : "Cannot open") + " database \"" + location + "\": ";
  if (!isServerLocation(location)) {
    // The path is resolved first: the client library does not survive some
    // paths it cannot resolve (a loop of symbolic links).
    std::error_code ec;
    (void)std::filesystem::weakly_canonical(location, ec);
    // A missing file is let through: when creating it is the normal case, and when opening the
    // engine reports it. Other failures to resolve the path stop here.
    if (ec && ec != std::errc::no_such_file_or_directory) throw Error(failed + ec.message(), location);
  }
  Status st;
  XpbGuard dpb;
  IProvider* prov = master()->getDispatcher();
  IAttachment* att = nullptr;
  try {
    dpb.p = connectionParameters(st, credentials);
    if (create) {
      dpb.p->insertInt(&st, isc_dpb_page_size, static_cast<int>(create->pageSize));
      dpb.p->insertInt(&st, isc_dpb_sql_dialect, 3);
      if (!create->defaultCharset.empty())
        dpb.p->insertString(&st, isc_dpb_set_db_charset, create->defaultCharset.c_str());
      att = prov->createDatabase(&st, location.c_str(), dpb.p->getBufferLength(&st), dpb.p->getBuffer(&st));
    } else {
      att = prov->attachDatabase(&st, location.c_str(), dpb.p->getBufferLength(&st), dpb.p->getBuffer(&st));
    }
  } catch (const FbException& e) {
    // The provider is released on both ways out: here before the throw, and after the try block on
    // success.
    prov->release();
    fail(e, location, failed);
  }
  prov->release();
  return att;
}

} // namespace

Database Database::attach(const std::string& location, const Credentials& credentials) {
  auto impl = std::make_unique<Impl>();
  impl->location = location;
  impl->att = connect(location, credentials, nullptr);
  return Database(std::move(impl));
}

Database Database::create(const std::string& location, const Credentials& credentials, const CreateOptions& options) {
  auto impl = std::make_unique<Impl>();
  impl->location = location;
  impl->att = connect(location, credentials, &options);
  return Database(std::move(impl));
}

// Can be called again, and on a moved-from object, where it does nothing. A successful detach
// gives up the interface itself, so release() belongs to the failure path alone. The error is
// swallowed because the destructor and the move assignment rely on this.
void Database::detach() {
  if (!impl_ || !impl_->att) return;
  Status st;
  try {
    impl_->att->detach(&st);
  } catch (const FbException&) {
    impl_->att->release();  // the server drops the attachment with its process
  }
  impl_->att = nullptr;
}

void Database::drop() {
  if (!impl_ || !impl_->att) throw Error("the database is not open", location());
  Status st;
  try {
    impl_->att->dropDatabase(&st);
  } catch (const FbException& e) {
    fail(e, location());
  }
  // Cleared once the database is gone, so the destructor does not detach it again. After a failed
  // drop the attachment stays set and usable by detach().
  impl_->att = nullptr;
}

// ---------------------------------------------------------------- Transaction

struct Transaction::Impl {
  ITransaction* tra = nullptr;
  // Statements prepared in this transaction, not owned: each adds itself at the end of its
  // constructor and leaves in its destructor.
  std::vector<Statement::Impl*> statements;
  void closeCursors();
};

// Needs an open database. The transaction starts here and runs until commit, rollback or the
// destructor.
Transaction::Transaction(Database& db, bool readOnly) : db_(db), impl_(std::make_unique<Impl>()) {
  if (!db.impl().att) throw Error("the database is not open", db.location());
  // A ready-made parameter block: read committed on record versions, so a reader sees the last
  // committed version of a row instead of stopping at an uncommitted one. isc_tpb_wait makes
  // conflicting writers wait, with no timeout given.
  const unsigned char tpb[] = {isc_tpb_version3, static_cast<unsigned char>(readOnly ? isc_tpb_read : isc_tpb_write),
                               isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_wait};
  Status st;
  try {
    impl_->tra = db.impl().att->startTransaction(&st, sizeof tpb, tpb);
  } catch (const FbException& e) {
    fail(e, db.location());
  }
}

// A writing transaction that reserves tables from its start. The waiting for locks is bounded by
// lockTimeoutSeconds, unlike in the other constructor.
Transaction::Transaction(Database& db, std::initializer_list<std::string_view> reservedTables, int lockTimeoutSeconds)
    : db_(db), impl_(std::make_unique<Impl>()) {
  if (!db.impl().att) throw Error("the database is not open", db.location());
  Status st;
  try {
    XpbGuard tpb{master()->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::TPB, nullptr, 0)};
    for (const unsigned char tag : {isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_wait})
      tpb.p->insertTag(&st, tag);
    tpb.p->insertInt(&st, isc_tpb_lock_timeout, lockTimeoutSeconds);
    for (const std::string_view table : reservedTables) {
      // The order matters: the protected tag applies to the table named just before it. The copy
      // into std::string supplies the terminating NUL that a string_view need not have.
      tpb.p->insertString(&st, isc_tpb_lock_write, std::string(table).c_str());
      tpb.p->insertTag(&st, isc_tpb_protected);
    }
    impl_->tra = db.impl().att->startTransaction(&st, tpb.p->getBufferLength(&st), tpb.p->getBuffer(&st));
  } catch (const FbException& e) {
    fail(e, db.location());
  }
}

// Looks just at the one code the Error carries. That is narrower than Failure::Busy, which
// statusError picks from all codes of the status and which also covers isc_lock_timeout.
bool isLockConflict(const Error& e) {
  switch (e.code()) {
    case isc_lock_conflict:
    case isc_deadlock:
    case isc_update_conflict: return true;
    default: return false;
  }
}

// A transaction neither committed nor rolled back is undone, which is how an exception in the
// caller's work cancels its changes. No Error may leave a destructor, so a failed rollback ends in
// releasing the interface.
Transaction::~Transaction() {
  if (active()) {
    try {
      rollback();
    } catch (const Error&) {
      if (impl_->tra) impl_->tra->release();
      impl_->tra = nullptr;
    }
  }
}

bool Transaction::active() const { return impl_->tra != nullptr; }

void Transaction::commit() {
  if (!active()) throw Error("the transaction is not active", db_.location());
  // Cursors go first, while the transaction they read in still exists; their pointers are cleared
  // too, so the statements do not close them again later.
  impl_->closeCursors();
  Status st;
  try {
    impl_->tra->commit(&st);
  } catch (const FbException& e) {
    // tra is left set after a failed commit: the transaction stays active and can be rolled back,
    // at the latest by the destructor.
    fail(e, db_.location());
  }
  impl_->tra = nullptr;
}

// Does nothing when no transaction is active, unlike commit, which throws. Even a failed rollback
// leaves the object inactive, because the interface is released before the Error is thrown.
void Transaction::rollback() {
  if (!active()) return;
  impl_->closeCursors();
  Status st;
  try {
    impl_->tra->rollback(&st);
  } catch (const FbException& e) {
    impl_->tra->release();
    impl_->tra = nullptr;
    fail(e, db_.location());
  }
  impl_->tra = nullptr;
}

// For statements without parameters or wanted results: the text goes to the engine as it is, with
// no ":name" replacement. Its length is passed along, so it needs no terminating NUL.
void Transaction::execute(std::string_view sql) {
  if (!active()) throw Error("the transaction is not active", db_.location());
  Status st;
  try {
    db_.impl().att->execute(&st, impl_->tra, static_cast<unsigned>(sql.size()), sql.data(), SQL_DIALECT_V6, nullptr,
                            nullptr, nullptr, nullptr);
  } catch (const FbException& e) {
    fail(e, db_.location());
  }
}

// ---------------------------------------------------------------- Statement

struct Statement::Impl {
  Transaction& tr;
  std::string location;
  IStatement* stmt = nullptr;
  unsigned type = 0;
  IMessageMetadata* inMeta = nullptr;
  IMessageMetadata* outMeta = nullptr;
  std::vector<std::string> names;  // per positional parameter
  // Runs parallel to names: params[i] belongs to the i-th "?". A default Value means NULL, and
  // values stay bound from one execution to the next.
  std::vector<Value> params;
  IResultSet* cursor = nullptr;
  // One output message, overwritten by each fetch and decoded into row right after.
  std::vector<unsigned char> outBuf;
  Row row;
  bool hasRow = false;
  // The output of a statement that is not a select, such as INSERT ... RETURNING, waits here until
  // fetch() hands it out once.
  bool pendingOutput = false;
  bool executed = false;
  // Set when fetch() has reported the end, and cleared by execute().
  bool exhausted = false;
  std::uint64_t affected = 0;

  explicit Impl(Transaction& t) : tr(t), location(t.database().location()) {}

  bool isSelect() const { return type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd; }
  IAttachment* att() const { return tr.database().impl().att; }
  ITransaction* tra() const {
    // Checked at each use, because the Transaction object can outlive the transaction it ran: a
    // statement used after a commit gets this Error instead of a null pointer.
    if (!tr.impl().tra) throw Error("the transaction is not active", location);
    return tr.impl().tra;
  }

  // A successful close gives up the cursor interface, a failed one does not, so it is released
  // here. The error is dropped, and the pointer is cleared either way.
  void closeCursor() {
    if (!cursor) return;
    Status st;
    try {
      cursor->close(&st);
    } catch (const FbException&) {
      cursor->release();
    }
    cursor = nullptr;
  }

  // Creates a blob in the current transaction and returns the id that goes into the message in
  // place of the bytes.
  ISC_QUAD writeBlob(const Bytes& bytes) {
    Status st;
    ISC_QUAD id{};
    IBlob* blob = att()->createBlob(&st, tra(), &id, 0, nullptr);
    try {
      std::size_t pos = 0;
      while (pos < bytes.size()) {
        // A segment's length must fit in 16 bits, so long values go in pieces: 70000 bytes are
        // written as 32768, 32768 and 4464. No bytes give a blob without segments.
        const std::size_t n = std::min<std::size_t>(32768, bytes.size() - pos);
        blob->putSegment(&st, static_cast<unsigned>(n), bytes.data() + pos);
        pos += n;
      }
      blob->close(&st);
    } catch (...) {
      blob->release();
      throw;
    }
    return id;
  }

  // Reads the whole blob into memory. A segment longer than the buffer arrives over several calls,
  // which is why the loop goes on until RESULT_NO_DATA and not until a short read.
  Bytes readBlob(ISC_QUAD id) {
    Status st;
    Bytes out;
    IBlob* blob = att()->openBlob(&st, tra(), &id, 0, nullptr);
    try {
      unsigned char buf[32768];
      for (;;) {
        unsigned got = 0;
        const int r = blob->getSegment(&st, sizeof buf, buf, &got);
        if (r == IStatus::RESULT_NO_DATA) break;
        out.insert(out.end(), buf, buf + got);
      }
      blob->close(&st);
    } catch (...) {
      blob->release();
      throw;
    }
    return out;
  }

  // A text or byte string longer than a message field can say is refused
  // before anything is sent (its length would be cut to 16 bits).
  void checkVaryingLength(unsigned i, std::size_t size) const {
    if (size > kMaxVarying)
      throw Error("the value of parameter :" + names.at(i) + " is " + std::to_string(size) + " bytes long; at most " +
                      std::to_string(kMaxVarying) + " bytes can be sent",
                  location, 0, Failure::TooLong);
  }

  // The input message: every parameter described as the value bound to it
  // (Firebird converts into the parameter's own type), NULLs as declared.
  void buildInput(Status& st, IMessageMetadata*& meta, std::vector<unsigned char>& buf) {
    // Works in two passes: first it describes the fields, then it copies the values, since offsets
    // are known only once the types and lengths are set. The caller owns meta and must release it,
    // also when the second pass throws. With no parameters it stays null.
    meta = nullptr;
    if (!inMeta || params.empty()) return;
    // The builder starts from the declared parameters, so a NULL, for which no branch below
    // applies, keeps its declared type.
    IMetadataBuilder* b = inMeta->getBuilder(&st);
    try {
      for (unsigned i = 0; i < params.size(); ++i) {
        const Value& v = params[i];
        const unsigned declared = inMeta->getType(&st, i);
        if (std::holds_alternative<std::int64_t>(v)) {
          b->setType(&st, i, SQL_INT64);
          b->setLength(&st, i, sizeof(ISC_INT64));
          b->setScale(&st, i, 0);
        } else if (std::holds_alternative<double>(v)) {
          b->setType(&st, i, SQL_DOUBLE);
          b->setLength(&st, i, sizeof(double));
          b->setScale(&st, i, 0);
        } else if (auto s = std::get_if<std::string>(&v)) {
          // Shorter text is sent as a string even to a blob parameter, and Firebird converts it.
          // Text above 65535 bytes fits just a blob whose subtype is not 1 (text); for other
          // parameters checkVaryingLength refuses it.
          if (declared == SQL_BLOB && inMeta->getSubType(&st, i) != 1 && s->size() > kMaxVarying) {
            // A binary blob takes the text's bytes as they are, at any length.
            b->setType(&st, i, SQL_BLOB);
            b->setLength(&st, i, sizeof(ISC_QUAD));
          } else {
            checkVaryingLength(i, s->size());
            b->setType(&st, i, SQL_VARYING);
            // The declared length is at least 1, so an empty string does not make a zero-length
            // field; its true length of 0 is written in front of the data in the second pass.
            b->setLength(&st, i, static_cast<unsigned>(std::max<std::size_t>(s->size(), 1)));
            b->setCharSet(&st, i, kCharsetUtf8);
          }
        } else if (auto by = std::get_if<Bytes>(&v)) {
          if (declared == SQL_BLOB) {
            b->setType(&st, i, SQL_BLOB);
            b->setLength(&st, i, sizeof(ISC_QUAD));
          } else {
            checkVaryingLength(i, by->size());
            b->setType(&st, i, SQL_VARYING);
            b->setLength(&st, i, static_cast<unsigned>(std::max<std::size_t>(by->size(), 1)));
            b->setCharSet(&st, i, kCharsetOctets);
          }
        } else if (std::holds_alternative<Date>(v)) {
          b->setType(&st, i, SQL_TYPE_DATE);
          b->setLength(&st, i, sizeof(ISC_DATE));
        } else if (std::holds_alternative<Timestamp>(v)) {
          b->setType(&st, i, SQL_TIMESTAMP);
          b->setLength(&st, i, sizeof(ISC_TIMESTAMP));
        }
      }
      meta = b->getMetadata(&st);
    } catch (...) {
      b->release();
      throw;
    }
    b->release();
    buf.assign(meta->getMessageLength(&st), 0);
    // A string field is a 2-byte length followed by the bytes: "abc" is stored as 3, then a, b, c.
    // The type is read back from meta, so this pass follows the choice between blob and string
    // made in the first.
    for (unsigned i = 0; i < params.size(); ++i) {
      const Value& v = params[i];
      unsigned char* p = buf.data() + meta->getOffset(&st, i);
      auto* null = reinterpret_cast<short*>(buf.data() + meta->getNullOffset(&st, i));
      *null = std::holds_alternative<std::monostate>(v) ? -1 : 0;
      if (auto n = std::get_if<std::int64_t>(&v)) {
        std::memcpy(p, n, sizeof(ISC_INT64));
      } else if (auto d = std::get_if<double>(&v)) {
        std::memcpy(p, d, sizeof(double));
      } else if (auto s = std::get_if<std::string>(&v)) {
        if (meta->getType(&st, i) == SQL_BLOB) {
          const ISC_QUAD id = writeBlob(Bytes(s->begin(), s->end()));
          std::memcpy(p, &id, sizeof id);
        } else {
          const auto len = static_cast<unsigned short>(s->size());
          std::memcpy(p, &len, 2);
          std::memcpy(p + 2, s->data(), s->size());
        }
      } else if (auto by = std::get_if<Bytes>(&v)) {
        if (meta->getType(&st, i) == SQL_BLOB) {
          const ISC_QUAD id = writeBlob(*by);
          std::memcpy(p, &id, sizeof id);
        } else {
          const auto len = static_cast<unsigned short>(by->size());
          std::memcpy(p, &len, 2);
          if (!by->empty()) std::memcpy(p + 2, by->data(), by->size());
        }
      } else if (auto dt = std::get_if<Date>(&v)) {
        const ISC_DATE d = iscDate(dt->year, dt->month, dt->day, location);
        std::memcpy(p, &d, sizeof d);
      } else if (auto ts = std::get_if<Timestamp>(&v)) {
        ISC_TIMESTAMP t;
        t.timestamp_date = iscDate(ts->year, ts->month, ts->day, location);
        t.timestamp_time = iscTime(*ts, location);
        std::memcpy(p, &t, sizeof t);
      }
    }
  }

  void decodeRow(Status& st) {
    const unsigned n = outMeta->getCount(&st);
    // Every value starts as NULL, so nothing is left over from the row before and NULL columns can
    // simply be skipped.
    row.values_.assign(n, Value());
    for (unsigned i = 0; i < n; ++i) {
      const unsigned char* p = outBuf.data() + outMeta->getOffset(&st, i);
      const auto* null = reinterpret_cast<const short*>(outBuf.data() + outMeta->getNullOffset(&st, i));
      if (*null) continue;
      const unsigned t = outMeta->getType(&st, i);
      const int scale = outMeta->getScale(&st, i);
      // The low byte holds the character set; the bits above it tell the collation, which would
      // spoil the comparison with kCharsetOctets.
      const unsigned cs = outMeta->getCharSet(&st, i) & 0xFF;
      // NUMERIC and DECIMAL arrive as whole numbers with a negative power of ten: 12345 with scale
      // -2 gives 123.45 as a double. Scale 0 keeps the exact 64-bit integer.
      auto scaled = [&](std::int64_t raw) -> Value {
        if (scale == 0) return raw;
        return static_cast<double>(raw) * std::pow(10.0, scale);
      };
      Value& out = row.values_[i];
      switch (t) {
        case SQL_VARYING: {
          unsigned short len = 0;
          std::memcpy(&len, p, 2);
          if (cs == kCharsetOctets) out = Bytes(p + 2, p + 2 + len);
          else out = std::string(reinterpret_cast<const char*>(p + 2), len);
          break;
        }
        case SQL_TEXT: {
          const unsigned len = outMeta->getLength(&st, i);
          if (cs == kCharsetOctets) {
            out = Bytes(p, p + len);
          } else {
            // A CHAR column is padded with spaces to its full length, and they are removed here.
            // Spaces stored on purpose at the end go with them; byte columns above keep every
            // byte.
            std::string s(reinterpret_cast<const char*>(p), len);
            while (!s.empty() && s.back() == ' ') s.pop_back();
            out = std::move(s);
          }
          break;
        }
        case SQL_SHORT: out = scaled(load<std::int16_t>(p)); break;
        case SQL_LONG: out = scaled(load<std::int32_t>(p)); break;
        case SQL_INT64: out = scaled(load<std::int64_t>(p)); break;
        case SQL_FLOAT: out = static_cast<double>(load<float>(p)); break;
        case SQL_DOUBLE:
        case SQL_D_FLOAT: out = load<double>(p); break;
        // A boolean has no alternative of its own in Value and reads as 1 or 0.
        case SQL_BOOLEAN: out = static_cast<std::int64_t>(*p ? 1 : 0); break;
        case SQL_TYPE_DATE: out = dateFromIsc(load<ISC_DATE>(p)); break;
        case SQL_TIMESTAMP: {
          const auto ts = load<ISC_TIMESTAMP>(p);
          out = timestampFromIsc(ts.timestamp_date, ts.timestamp_time);
          break;
        }
        case SQL_TYPE_TIME: {
          // Date 0 merely fills the argument. Its decoded day is then zeroed, so a pure time is a
          // Timestamp with year, month and day 0.
          Timestamp ts = timestampFromIsc(0, load<ISC_TIME>(p));
          ts.year = ts.month = ts.day = 0;
          out = ts;
          break;
        }
        case SQL_BLOB: {
          // The message carries just the blob's id, so each blob column costs extra calls per row
          // and needs the transaction still active. Subtype 1 is text; other subtypes stay bytes.
          Bytes b = readBlob(load<ISC_QUAD>(p));
          if (outMeta->getSubType(&st, i) == 1) out = std::string(b.begin(), b.end());
          else out = std::move(b);
          break;
        }
        default:
          throw Error(
              "column " + row.names_.at(i) + " has a type this program does not read (" + std::to_string(t) + ")",
              location);
      }
    }
  }
};

void Transaction::Impl::closeCursors() {
  for (Statement::Impl* s : statements) s->closeCursor();
}

// Prepares the statement at once, so an error in the SQL shows here and not at execute(). It needs
// an active transaction.
Statement::Statement(Transaction& tr, std::string_view sql) : impl_(std::make_unique<Impl>(tr)) {
  const std::string text = positionalSql(sql, impl_->names);
  Status st;
  try {
    impl_->stmt = impl_->att()->prepare(&st, impl_->tra(), static_cast<unsigned>(text.size()), text.c_str(),
                                        SQL_DIALECT_V6, IStatement::PREPARE_PREFETCH_METADATA);
    impl_->type = impl_->stmt->getType(&st);
    impl_->inMeta = impl_->stmt->getInputMetadata(&st);
    impl_->outMeta = impl_->stmt->getOutputMetadata(&st);
    const unsigned inCount = impl_->inMeta->getCount(&st);
    // The counts differ when the SQL has a plain "?" too: "A = ? and B = :b" has 2 parameters but
    // 1 name. Without this check, names and params would not line up.
    if (inCount != impl_->names.size())
      throw Error("the statement has " + std::to_string(inCount) + " parameters but names " +
                      std::to_string(impl_->names.size()),
                  impl_->location);
    impl_->params.assign(inCount, Value());
    const unsigned outCount = impl_->outMeta->getCount(&st);
    impl_->outBuf.assign(impl_->outMeta->getMessageLength(&st), 0);
    impl_->row.location_ = impl_->location;
    for (unsigned i = 0; i < outCount; ++i) impl_->row.names_.emplace_back(impl_->outMeta->getAlias(&st, i));
  } catch (const FbException& e) {
    // No destructor runs for an object whose constructor throws, so the interfaces obtained so far
    // are released by hand, here and in the handler below.
    Impl& im = *impl_;
    if (im.inMeta) im.inMeta->release();
    if (im.outMeta) im.outMeta->release();
    if (im.stmt) im.stmt->release();
    fail(e, im.location);
  } catch (...) {
    Impl& im = *impl_;
    if (im.inMeta) im.inMeta->release();
    if (im.outMeta) im.outMeta->release();
    if (im.stmt) im.stmt->release();
    throw;
  }
  // Done last, when nothing before it has thrown, so the list gets no pointer to an Impl that is
  // about to be freed.
  tr.impl().statements.push_back(impl_.get());
}

Statement::~Statement() {
  // Leaves the list first, or the transaction would later close cursors through a freed Impl. This
  // reads the Transaction, which must therefore still exist, though it may already be committed.
  auto& list = impl_->tr.impl().statements;
  list.erase(std::remove(list.begin(), list.end(), impl_.get()), list.end());
  impl_->closeCursor();
  impl_->inMeta->release();
  impl_->outMeta->release();
  Status st;
  try {
    impl_->stmt->free(&st);
  } catch (const FbException&) {
    impl_->stmt->release();
  }
}

Statement& Statement::bind(std::string_view name, Value v) {
  const std::string u = plat::upperAscii(name);
  bool found = false;
  // Text passes through cp1251Safe before it is stored, so what is sent can differ from what the
  // caller gave. Bytes values are not touched.
  if (auto s = std::get_if<std::string>(&v)) *s = plat::cp1251Safe(*s);
  for (std::size_t i = 0; i < impl_->names.size(); ++i) {
    if (impl_->names[i] == u) {
      // No break after a match: a name that occurs several times gets the value in each of its
      // places, hence the copy.
      impl_->params[i] = v;
      found = true;
    }
  }
  if (!found) throw Error("the statement has no parameter :" + std::string(name), impl_->location);
  return *this;
}

Statement& Statement::setDays(std::string_view name, TDateTime days) {
  return bind(name, Value(timestampOf(days, impl_->location)));
}

Statement& Statement::setDateOfDays(std::string_view name, TDateTime days) {
  // The conversion goes through a full Timestamp and drops its time, for parameters that should
  // hold a plain date.
  const Timestamp t = timestampOf(days, impl_->location);
  return bind(name, Value(Date{t.year, t.month, t.day}));
}

// Sets every parameter back to NULL, so a value missed in the next round of binds is not carried
// over from the last.
void Statement::clearParameters() { std::fill(impl_->params.begin(), impl_->params.end(), Value()); }

void Statement::execute() {
  Impl& im = *impl_;
  // Results of the previous run are discarded before anything can fail, so a failed run leaves no
  // old row or count to be taken for new.
  im.closeCursor();
  im.hasRow = im.pendingOutput = false;
  im.exhausted = false;
  im.affected = 0;
  Status st;
  IMessageMetadata* in = nullptr;
  std::vector<unsigned char> inBuf;
  try {
    im.buildInput(st, in, inBuf);
    if (im.isSelect()) {
      // Opens the cursor without reading: the first row comes with fetch(). The count of affected
      // rows stays 0 for a select.
      im.cursor = im.stmt->openCursor(&st, im.tra(), in, in ? inBuf.data() : nullptr, im.outMeta, 0);
    } else {
      // Statements with a RETURNING clause and procedures with results deliver their single row in
      // the call itself. It is decoded now, but row() shows it just after fetch().
      const bool outputs = im.outMeta->getCount(&st) > 0;
      im.stmt->execute(&st, im.tra(), in, in ? inBuf.data() : nullptr, outputs ? im.outMeta : nullptr,
                       outputs ? im.outBuf.data() : nullptr);
      im.affected = im.stmt->getAffectedRecords(&st);
      if (outputs) {
        im.decodeRow(st);
        im.pendingOutput = true;
      }
    }
  } catch (const FbException& e) {
    if (in) in->release();
    fail(e, im.location);
  } catch (...) {
    if (in) in->release();
    throw;
  }
  if (in) in->release();
  im.executed = true;
}

bool Statement::fetch() {
  Impl& im = *impl_;
  // Without this flag, a call after the end would find no cursor and run the query again from its
  // first row. An explicit execute() starts it anew.
  if (im.exhausted) return false;
  // The first fetch() runs the statement, so a caller need not call execute(). A select whose
  // cursor was closed before its end, by close() for example, is run again from the start.
  if (!im.executed || (im.isSelect() && !im.cursor)) execute();
  if (!im.isSelect()) {
    // The output is handed out once: after INSERT ... RETURNING the first call returns true, the
    // second false.
    im.hasRow = im.pendingOutput;
    im.pendingOutput = false;
    if (!im.hasRow) im.exhausted = true;
    return im.hasRow;
  }
  Status st;
  try {
    if (im.cursor->fetchNext(&st, im.outBuf.data()) == IStatus::RESULT_OK) {
      im.decodeRow(st);
      im.hasRow = true;
      return true;
    }
  } catch (const FbException& e) {
    im.closeCursor();
    fail(e, im.location);
  }
  // The cursor is closed as soon as the end is reached, without waiting for close() or the
  // destructor.
  im.closeCursor();
  im.hasRow = false;
  im.exhausted = true;
  return false;
}

// The reference points to the statement's one Row, which the next fetch() overwrites; copy it to
// keep it.
const Row& Statement::row() const {
  if (!impl_->hasRow) throw Error("the statement has no current row", impl_->location);
  return impl_->row;
}

std::uint64_t Statement::affectedRows() const { return impl_->affected; }

void Statement::close() {
  impl_->closeCursor();
  impl_->hasRow = false;
}

namespace {

// Binds the parameters, lets work use the statement, then commits. If anything throws, the
// Transaction's destructor rolls back. The statement is declared after the transaction and so
// destroyed before it, as its destructor requires.
template <class Work>
auto runAlone(Database& db, std::string_view sql, const Params& params, Access access, Work work) {
  Transaction tr(db, access == Access::ReadOnly);
  Statement st(tr, sql);
  for (const auto& [name, value] : params) st.bind(name, value);
  // The result must own its data, since the statement is gone when it is returned. A failed commit
  // throws, so a caller never gets the result of work that was not committed.
  auto result = work(st);
  st.close();
  tr.commit();
  return result;
}

} // namespace

// Holds all rows in memory at once, blobs included, in the order the query gives them. No rows
// give an empty vector.
std::vector<Row> selectAll(Database& db, std::string_view sql, const Params& params, Access access) {
  return runAlone(db, sql, params, access, [](Statement& st) {
    std::vector<Row> rows;
    while (st.fetch()) rows.push_back(st.row());
    return rows;
  });
}

// Reads one row at most and closes the cursor on the rest; with several matches, the query's own
// ORDER BY decides which comes first. No row gives an empty optional.
std::optional<Row> selectFirst(Database& db, std::string_view sql, const Params& params, Access access) {
  return runAlone(db, sql, params, access, [](Statement& st) {
    std::optional<Row> row;
    if (st.fetch()) row = st.row();
    return row;
  });
}

// Returns the number of affected rows, once they are committed. Rows of a RETURNING clause are not
// handed out; selectFirst with read-write access does that.
std::uint64_t execute(Database& db, std::string_view sql, const Params& params) {
  return runAlone(db, sql, params, Access::ReadWrite, [](Statement& st) {
    st.execute();
    return st.affectedRows();
  });
}

} // namespace plat::db
