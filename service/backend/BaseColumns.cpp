// The study and patient column accessors: single columns of the tables
// study, studydata, pacient and ecg read and written outside the row
// mappers, one row per call, in transactions of their own.
#include <cstring>
#include <string>

#include "core/BaseLog.h"
#include "core/unitMyException.h"
#include "platform/Base64.h"
#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "platform/FloatText.h"
#include "platform/Packed.h"
#include "platform/Path.h"
#include "platform/Xml.h"
#include "service/backend/Base.h"
#include "service/record/PacientInfo.h"

namespace q12 {

namespace {

using plat::db::Bytes;
using plat::db::Statement;
using plat::db::Transaction;

// The id of the study at position N of the study list.
std::int32_t studyAt(std::int32_t N) {
  // The sign is tested first because the cast to size_t would turn -1 into a huge number. For a
  // list of 3 studies, positions 0 to 2 pass; 3, or any position in an empty list, throws before
  // the caller has touched the database.
  if (N < 0 || static_cast<std::size_t>(N) >= Base::StudyList.size())
    throw TMyException(ErrorKind::Internal, "TFBase study list",
                       "position " + std::to_string(N) + " is outside the study list of " +
                           std::to_string(Base::StudyList.size()) + " studies");
  return Base::StudyList[static_cast<std::size_t>(N)];
}

// The trace of a study writer: "<what>id=<id> decision is null" when the
// study has no decision yet.
void traceUndecided(plat::db::Database& db, std::string_view source, std::string_view what, std::int32_t id) {
  // The check runs in a transaction of its own, so the "end" call made after a write sees the row
  // as committed. A study that does not exist fetches no row and so leaves no trace line, the same
  // as a study with a decision.
  Transaction tr(db, true);
  Statement q(tr, "select id, decision from study where id=:id and decision is null");
  q.set("id", id);
  const bool undecided = q.fetch();
  q.close();
  tr.commit();
  if (undecided) BaseLog::SaveToLog(source, std::string(what) + std::to_string(id) + " decision is null");
}

// How a study writer logs itself: the source of its trace lines and, when
// it has them, the source and column of its write lines.
struct WriterLog {
  // The three members are views and own no text, so the strings behind them must outlive the
  // write. The callers here pass literals.
  std::string_view trace;
  std::string_view write;   // empty: no write lines
  std::string_view column;  // "update ExecSQL <column> <id>", "update Commit <column> <id>"
};

// One update of a study row by id, between the writer's trace lines. `bind`
// sets the statement's values (":id" is the row's id). Another connection
// (a second server instance) writing the row at the same moment makes it
// wait and run again.
template <class Bind>
void writeStudy(plat::db::Database& db, const WriterLog& log, std::int32_t id, std::string_view sql, Bind&& bind) {
  // Logged before the update's transaction starts, so a retried update does not repeat this line.
  traceUndecided(db, log.trace, "begin id=", id);
  const std::string suffix = std::string(log.column) + " " + std::to_string(id);
  // The lambda may run more than once, so `bind` has to give the same values on each run and must
  // not move its data away. A retry also repeats the "ExecSQL" line, while the "Commit" line below
  // appears once, after the whole call has succeeded. The affected row count is not looked at: an
  // id without a row changes nothing and raises no error.
  plat::db::inTransaction(db, [&](Transaction& tr) {
    Statement q(tr, sql);
    bind(q);
    q.set("id", id);
    if (!log.write.empty()) BaseLog::SaveToLog(log.write, "update ExecSQL " + suffix);
    q.execute();
  });
  if (!log.write.empty()) BaseLog::SaveToLog(log.write, "update Commit " + suffix);
  traceUndecided(db, log.trace, "end id=", id);
}

} // namespace

// Opens the file-local writer to code outside this file; std::function stands in for the template
// parameter. The statement must contain ":id", which is set after `bind` has run, so `bind`
// supplies the other values.
void Base::UpdateStudyRow(plat::db::Database& db, std::string_view trace, std::string_view write,
                          std::string_view column, std::int32_t id, std::string_view sql,
                          const std::function<void(plat::db::Statement&)>& bind) {
  writeStudy(db, WriterLog{trace, write, column}, id, sql, bind);
}

namespace {

// setStudyState and setStudyStateWithData: the commit and its line come
// after the statement whether it succeeded or not.
template <class Bind>
void writeState(plat::db::Database& db, std::string_view source, std::int32_t id, std::string_view sql, Bind&& bind) {
  traceUndecided(db, source, "begin id=", id);
  {
    // A plain transaction, not inTransaction: the statement is tried once, and a failure goes to
    // the caller. The inner block ends the transaction before the closing trace opens another one.
    Transaction tr(db);
    Statement q(tr, sql);
    bind(q);
    // The timestamp is bound here, so the SQL of both callers has to contain ":now" besides ":id".
    q.set("id", id).setDays("now", plat::now());
    const std::string suffix = "state " + std::to_string(id);
    BaseLog::SaveToLog(source, "update ExecSQL " + suffix);
    try {
      q.execute();
    } catch (...) {
      q.close();
      tr.commit();
      BaseLog::SaveToLog(source, "update Commit " + suffix);
      throw;
    }
    // The count is taken before the commit but judged after it, so the "Commit" line is logged
    // even for a missing study. In that case the exception skips the "end" trace.
    const bool found = q.affectedRows() > 0;
    tr.commit();
    BaseLog::SaveToLog(source, "update Commit " + suffix);
    // The state of a study that does not exist is set nowhere.
    if (!found)
      throw TMyException(ErrorKind::NotFound, std::string(source),
                         "Исследование № " + std::to_string(id) + " не найдено");
  }
  traceUndecided(db, source, "end id=", id);
}

// The one row of a reader; `read` receives it when the row exists.
template <class Read>
void readStudy(plat::db::Database& db, std::string_view sql, std::int32_t id, Read&& read) {
  Transaction tr(db, true);
  Statement q(tr, sql);
  q.set("id", id);
  // Without a row `read` is not called and nothing is thrown. Callers therefore set their defaults
  // beforehand, or keep a flag when a missing row is an error. The row is used before the
  // statement is closed.
  if (q.fetch()) read(q.row());
  q.close();
  tr.commit();
}

// Keeps the low eight bits, so out-of-range values wrap and are not clamped: 300 becomes 44 and -1
// becomes 255.
std::uint8_t lowByte(std::int64_t v) { return static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) & 0xFF); }

// A record of a study's blob column: read into the record (at most its
// size), or written as the record's image.
template <class Record>
void readRecord(plat::db::Database& db, const std::string& column, std::int32_t id, Record& r) {
  // The column name is pasted into the SQL, since a parameter can stand for a value but not for a
  // name. It must be a fixed name from the code. Without a study row the caller's record keeps its
  // earlier contents.
  readStudy(db, "select " + column + " from study where id=:id", id,
            [&](const plat::db::Row& row) { plat::readImage(row.asBytes(0), r); });
}
template <class Record>
void writeRecord(plat::db::Database& db, const WriterLog& log, std::int32_t id, const Record& r) {
  // Here log.column is both the word in the log lines and the column written, so it must name a
  // real column of study. Direct callers of writeStudy use it as a label alone.
  const std::string column(log.column);
  writeStudy(db, log, id, "update study set " + column + "=:v where id=:id",
             [&](Statement& q) { q.set("v", plat::imageOf(r)); });
}

// A column of the study's studydata row: updated when the row exists,
// inserted with the study's id otherwise. `bind.current` sees the current
// row (nullptr when there is none), `bind.value` binds the value ":v".
template <class Bind>
void saveDetail(plat::db::Database& db, std::int32_t study, std::string_view column, Bind&& bind) {
  // The lookup and the write share one transaction, and the lookup decides between update and
  // insert. `bind.current` runs before `bind.value`, so a binder can carry something from the old
  // row into the new value.
  Transaction tr(db);
  bool exists = false;
  {
    // All columns are selected so that a binder can read whichever it needs by name. The row
    // belongs to this statement, so `bind.current` must not keep the pointer past the close.
    Statement q(tr, "select * from studydata where study_id=:id");
    q.set("id", study);
    exists = q.fetch();
    const plat::db::Row* row = exists ? &q.row() : nullptr;
    bind.current(row);
    q.close();
  }
  const std::string c(column);
  // Both forms use the same two parameters, ":id" and ":v", so the binding below does not depend
  // on which one was chosen.
  Statement w(tr, exists ? "update studydata set " + c + "=:v where study_id=:id"
                         : "insert into studydata (study_id, " + c + ") values (:id, :v)");
  w.set("id", study);
  bind.value(w);
  w.execute();
  tr.commit();
}

// A studydata writer of one plain value.
template <class T>
struct PlainValue {
  T v;
  void current(const plat::db::Row*) {}
  void value(Statement& w) { w.set("v", v); }
};
// The guide lets callers write PlainValue{x} and have T deduced from x. For a text argument T is a
// string_view, so the text must live until the write is done.
template <class T>
PlainValue(T) -> PlainValue<T>;

// One text column of a patient row; no row is inserted.
void updatePatient(plat::db::Database& db, std::int32_t patient, std::string_view column, std::string_view value) {
  // The column name goes into the SQL as text, so it must be a constant from the code. An id
  // without a patient row updates nothing and is not reported.
  Transaction tr(db);
  Statement q(tr, "update pacient set " + std::string(column) + "=:v where id=:id");
  q.set("v", value).set("id", patient);
  q.execute();
  tr.commit();
}

} // namespace

// ------------------------------------------------------------------ study writers

void TFBase::SaveX6(std::int32_t N, const TX6& x6, const TRR& rr, std::uint8_t c1, std::uint8_t c2) {
  // The list position is turned into an id before writeStudy starts, so a bad position throws
  // without a trace line or a write.
  writeStudy(MainDatabase(), {"saveX6", "saveX6", "x6"}, studyAt(N),
             "update study set x6=:x6, rr=:rr, cikl1=:c1, cikl2=:c2 where id=:id", [&](Statement& q) {
               q.set("x6", plat::imageOf(x6)).set("rr", plat::imageOf(rr)).set("c1", c1).set("c2", c2);
             });
}

// The same update as SaveX6, but addressed by study id instead of list position. The empty write
// source switches off the "ExecSQL" and "Commit" lines; the begin and end traces remain.
void TFBase::SaveX6_(std::int32_t StudyID, const TX6& x6, const TRR& rr, std::uint8_t c1, std::uint8_t c2) {
  writeStudy(MainDatabase(), {"SaveX6_", "", ""}, StudyID,
             "update study set x6=:x6, rr=:rr, cikl1=:c1, cikl2=:c2 where id=:id", [&](Statement& q) {
               q.set("x6", plat::imageOf(x6)).set("rr", plat::imageOf(rr)).set("c1", c1).set("c2", c2);
             });
}

// Writes the same column as SaveTPR, but by study id and without write lines in the log.
void TFBase::SaveTPR_(std::int32_t StudyID, const Tpar& tpr_) {
  writeStudy(MainDatabase(), {"SaveTPR_", "", ""}, StudyID, "update study set tpr=:tpr where id=:id",
             [&](Statement& q) { q.set("tpr", plat::imageOf(tpr_)); });
}

void TFBase::SaveCito(std::int32_t N, const Zaklu& zz) {
  writeStudy(MainDatabase(), {"SaveCito", "saveCito", "cito"}, studyAt(N),
             "update study set cito=:cito, z1=:z1, z2=:z2, z3=:z3, z4=:z4, z5=:z5, z6=:z6, z7=:z7, z8=:z8, "
             "z9=:z9, z10=:z10 where id=:id",
             [&](Statement& q) {
               // The flag and the ten codes go out in one statement, so they are stored together
               // or not at all. The codes are indexed from 1, which lets the loop number serve as
               // the parameter name too.
               q.set("cito", zz.cito.v);
               for (long i = 1; i <= 10; ++i) q.set("z" + std::to_string(i), zz.zakl[i].v);
             });
}

void TFBase::Savestatzakl(std::int32_t N, const stat_rez& stat) {
  writeRecord(MainDatabase(), {"Savestatzakl", "saveStatzakl", "stat"}, studyAt(N), stat);
}

void TFBase::SaveTakt(std::int32_t N, std::int32_t c1, std::string_view qdin, const Zaklu& zz, bool DocCodeWrite) {
  // With DocCodeWrite the text becomes "update study set takt=:takt, doctorcode=:takt,
  // comment_din=:qdin, z_d1=:z1, ... z_d10=:z10 where id=:id". One bound value then fills both
  // takt and doctorcode; without the flag doctorcode keeps its old value. The loops here and in
  // the binder must cover the same ten numbers.
  std::string sql = "update study set takt=:takt, ";
  if (DocCodeWrite) sql += "doctorcode=:takt, ";
  sql += "comment_din=:qdin";
  for (int i = 1; i <= 10; ++i) sql += ", z_d" + std::to_string(i) + "=:z" + std::to_string(i);
  writeStudy(MainDatabase(), {"SaveTakt", "saveTakt", "takt"}, studyAt(N), sql + " where id=:id", [&](Statement& q) {
    // takt comes from c1; zz.cito is not stored by this writer. The ten codes go to the z_d
    // columns, apart from the z columns that SaveCito and SZ fill.
    q.set("takt", c1).set("qdin", qdin);
    for (long i = 1; i <= 10; ++i) q.set("z" + std::to_string(i), zz.zakl[i].v);
  });
}

void TFBase::SaveBaseID(std::int32_t N, std::int32_t b_n) {
  // b_n is a list position as well, and the id found there is what gets stored. Storing the
  // position would be wrong as soon as the list changed.
  const std::int32_t base = studyAt(b_n);
  // The extra condition ties the update to the current patient in Base::ForPacID. If the study
  // belongs to another patient, no row matches and the call ends without a change or an error.
  writeStudy(MainDatabase(), {"SavebaseID", "saveBaseID", "base"}, studyAt(N),
             "update study set base=:base where id=:id and pacient_id=:patient",
             [&](Statement& q) { q.set("base", base).set("patient", Base::ForPacID); });
}

void TFBase::SaveTPR(std::int32_t N, const Tpar& tpr_) {
  writeRecord(MainDatabase(), {"SaveTPR", "saveTPR", "tpr"}, studyAt(N), tpr_);
}

void TFBase::SaveDIN2(std::int32_t N, const din_& din2_) {
  writeRecord(MainDatabase(), {"SaveDIN2", "saveDin2", "din2"}, studyAt(N), din2_);
}

void TFBase::SaveQ(std::int32_t N, std::string_view q1) {
  writeStudy(MainDatabase(), {"SaveQ", "saveQ", "comment"}, studyAt(N),
             "update study set comment=:comment where id=:id", [&](Statement& q) { q.set("comment", q1); });
}

void TFBase::SaveREZDIN_pred(std::int32_t N, const din_rez& rezdin_) {
  writeRecord(MainDatabase(), {"SaveREZDIN_pred", "saveRezdin_pred", "rezdin"}, studyAt(N), rezdin_);
}

void TFBase::SaveREZDIN_op(std::int32_t N, const din_rez& rezdin_) {
  writeRecord(MainDatabase(), {"SaveREZDIN_op", "saveRezdin_op", "rezdin_op"}, studyAt(N), rezdin_);
}

void TFBase::AddToDTakt(std::int32_t /*NN*/) {}

// Writes the ten z columns of SaveCito but leaves cito alone, and takes a study id rather than a
// list position.
void TFBase::SZ(std::int32_t StudyID, const TResultCodes& zz) {
  writeStudy(MainDatabase(), {"SZ", "saveSZ", "z1"}, StudyID,
             "update study set z1=:z1, z2=:z2, z3=:z3, z4=:z4, z5=:z5, z6=:z6, z7=:z7, z8=:z8, z9=:z9, "
             "z10=:z10 where id=:id",
             [&](Statement& q) {
               for (long i = 1; i <= 10; ++i) q.set("z" + std::to_string(i), zz[i].v);
             });
}

// Unlike the writers built on writeStudy, this throws NotFound when the study does not exist.
// state_data keeps whatever an earlier call stored.
void TFBase::setStudyState(std::int32_t StudyID, std::int32_t stat) {
  writeState(MainDatabase(), "setStudyState", StudyID,
             "update study set state=:state, state_timestamp=:now where id=:id",
             [&](Statement& q) { q.set("state", stat); });
}

void TFBase::setStudyStateWithData(std::int32_t StudyID, std::int32_t stat, std::string_view data) {
  writeState(MainDatabase(), "setStudyStateWithData", StudyID,
             "update study set state=:state, state_data=:data, state_timestamp=:now where id=:id",
             [&](Statement& q) { q.set("state", stat).set("data", data); });
}

// ------------------------------------------------------------------ study readers

void TFBase::LoadBreath(std::int32_t StudyID, std::int32_t& Breath, std::int32_t& Frequency, std::int32_t& Amplitude) {
  // Zeros are the result for a study without a matching ecg row.
  Breath = Frequency = Amplitude = 0;
  // Several ecg rows may match; ordering by id and taking the first picks the one with the lowest
  // id, so repeated calls agree. TYPE is quoted because it is used as a column name.
  readStudy(MainDatabase(),
            "select first 1 breath, frequency, amplitude from ecg where study_id=:id and \"TYPE\" in (0,15,20) "
            "order by id",
            StudyID, [&](const plat::db::Row& r) {
              Breath = static_cast<std::int32_t>(r.asInt(0));
              Frequency = static_cast<std::int32_t>(r.asInt(1));
              Amplitude = static_cast<std::int32_t>(r.asInt(2));
            });
}

void TFBase::LoadX6(std::int32_t StudyID, TX6& x6, TRR& rr, std::uint8_t& c1, std::uint8_t& c2) {
  // The two bytes are cleared up front, but x6 and rr are not: for a study that does not exist
  // they keep what the caller passed in.
  c1 = c2 = 0;
  readStudy(MainDatabase(), "select x6, rr, cikl1, cikl2 from study where id=:id", StudyID,
            [&](const plat::db::Row& r) {
              plat::readImage(r.asBytes(0), x6);
              plat::readImage(r.asBytes(1), rr);
              c1 = lowByte(r.asInt(2));
              c2 = lowByte(r.asInt(3));
            });
}

// Works by study id; Load_Kons is the entry for a list position and ends up here. The result is 0
// when the study does not exist.
void TFBase::Load_KonsOb(std::int32_t StudyID, std::uint8_t& k) {
  k = 0;
  readStudy(MainDatabase(), "select consulting from study where id=:id", StudyID,
            [&](const plat::db::Row& r) { k = lowByte(r.asInt(0)); });
}

void TFBase::LoadTPR(std::int32_t N, Tpar& tpr_) { readRecord(MainDatabase(), "tpr", studyAt(N), tpr_); }

void TFBase::LoadDIN2(std::int32_t N, din_& din2_) { readRecord(MainDatabase(), "din2", studyAt(N), din2_); }

// Reads the codes as one record image from the column zakl, not from the separate columns z1 to
// z10 that SZ writes.
void TFBase::Load_zakl(std::int32_t N, TResultCodes& zz) { readRecord(MainDatabase(), "zakl", studyAt(N), zz); }

void TFBase::Loadstatzakl(std::int32_t N, stat_rez& stat) { readRecord(MainDatabase(), "stat", studyAt(N), stat); }

void TFBase::Load_Otv(std::int32_t N, std::uint8_t& k, plat::Arr<std::int16_t, 1, 12>& arrOtv, std::uint8_t& e_t) {
  k = e_t = 0;
  for (long i = 1; i <= 12; ++i) arrOtv[i] = 0;
  // loadotv is a stored procedure queried like a table, so its results are taken by column name.
  // The outputs were cleared above and stay 0 when it returns no row.
  readStudy(MainDatabase(), "select * from loadotv(:id)", studyAt(N), [&](const plat::db::Row& r) {
    k = lowByte(r.asInt("strok1"));
    e_t = lowByte(r.asInt("ecg_type"));
    for (long i = 1; i <= 12; ++i) arrOtv[i] = static_cast<std::int16_t>(r.asInt("ot" + std::to_string(i)));
  });
}

void TFBase::Load_Kons(std::int32_t N, std::uint8_t& k) { Load_KonsOb(studyAt(N), k); }

void TFBase::LoadREZDIN_pred(std::int32_t Nsl, din_rez& rezdin_) {
  readRecord(MainDatabase(), "rezdin", studyAt(Nsl), rezdin_);
}

void TFBase::LoadREZDIN_op(std::int32_t N, din_rez& rezdin_) {
  readRecord(MainDatabase(), "rezdin_op", studyAt(N), rezdin_);
}

void TFBase::Load_ZD(std::int32_t N, Zaklu& zd) {
  // Resolved before zd is touched, so a bad position throws and leaves the caller's record
  // unchanged.
  const std::int32_t id = studyAt(N);
  // Integer columns: 0 without a row, as null.
  zd.cito = 0;
  for (long i = 1; i <= 10; ++i) zd.zakl[i] = 0;
  readStudy(MainDatabase(),
            "select takt, z_d1, z_d2, z_d3, z_d4, z_d5, z_d6, z_d7, z_d8, z_d9, z_d10 from study where id=:id", id,
            [&](const plat::db::Row& r) {
              const std::int64_t takt = r.asInt(0);
              // Stored values from 3 up are shifted down by 8 and smaller ones are kept: takt 2
              // gives 2, and takt 11 gives 3.
              zd.cito = lowByte(takt < 3 ? takt : takt - 8);
              // Column 0 of the select is takt, so z_d1 to z_d10 sit at positions 1 to 10 and the
              // loop number serves as both indexes. The column order in the select must stay as it
              // is.
              for (long i = 1; i <= 10; ++i) zd.zakl[i] = lowByte(r.asInt(static_cast<std::size_t>(i)));
            });
}

std::vector<std::uint8_t> TFBase::Load_Decision(std::int32_t StudyID) {
  Bytes stored;
  readStudy(MainDatabase(), "select decision from study where id=:id", StudyID,
            [&](const plat::db::Row& r) { stored = r.asBytes(0); });
  // The XML test looks at the first 29 bytes only. That is just enough for <?xml version="1.0"
  // encoding= where the word "encoding" ends at byte 28. The min keeps the view inside a shorter
  // blob.
  const std::string_view head(reinterpret_cast<const char*>(stored.data()), std::min<std::size_t>(stored.size(), 29));
  // A blob that is not XML is itself the decision and is returned byte for byte. A study that does
  // not exist gives an empty result by the same path.
  if (head.find("?xml") == std::string_view::npos) return stored;

  const std::string source = "Load_Decision StudyID=" + std::to_string(StudyID);
  const bool declared = head.find("encoding") != std::string_view::npos;
  // Without a declared encoding the bytes are taken as Windows-1251 and converted before parsing.
  // With one they go to the parser untouched, which then decodes them as declared.
  const std::string text =
      declared ? std::string() : plat::fromCp1251({reinterpret_cast<const char*>(stored.data()), stored.size()});
  const plat::xml::ParseResult p =
      declared ? plat::xml::parse(stored.data(), stored.size()) : plat::xml::parse(text.data(), text.size(), true);
  if (!p.doc)
    throw TMyException(ErrorKind::Internal, source,
                       "The decision history is not a well-formed XML document: " + p.error);
  xmlNode* root = xmlDocGetRootElement(p.doc.get());

  // Edition 1 applies when the document names none. The loop does not stop at a match, so the last
  // EDITION element counts. Names are compared in upper case, which accepts any spelling of the
  // tags.
  std::int32_t edition = 1;
  for (xmlNode* c = root ? root->children : nullptr; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || plat::xml::upperName(c) != "EDITION") continue;
    const std::string t = plat::xml::textOf(c);
    const std::optional<std::int32_t> n = plat::tryStrToInt(t);
    if (!n) throw TMyException(ErrorKind::Internal, source, "'" + t + "' is not a valid integer value");
    edition = *n;
  }
  // The edition number selects the element to read: edition 3 means ITEM3.
  const std::string itemName = "ITEM" + std::to_string(edition);
  Bytes document;
  for (xmlNode* c = root ? root->children : nullptr; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || plat::xml::upperName(c) != itemName) continue;
    for (xmlNode* d = c->children; d; d = d->next)
      if (d->type == XML_ELEMENT_NODE && plat::xml::upperName(d) == "DATA")
        plat::base64DecodeAppend(plat::xml::textOf(d), document);
    break;
  }
  // When the item is absent or holds no data, the caller gets the whole stored XML instead of an
  // empty document.
  return document.empty() ? stored : document;
}

void TFBase::LoadIsh(TPacientInfo& Pacient, std::int32_t StudyID) {
  const std::string source = "LoadIsh StudyID=" + std::to_string(StudyID);
  // readStudy says nothing about a missing row, so this flag is what tells an absent study from a
  // loaded one.
  bool found = false;
  readStudy(MainDatabase(), "select * from LoadDan(:id)", StudyID, [&](const plat::db::Row& r) {
    found = true;
    const auto text = [&](const char* column) { return Base::CardText(r.asText(column)); };
    const auto number = [&](const char* column) { return static_cast<std::int16_t>(r.asInt(column)); };
    // The year arrives as text and is checked before the first card field is set, so a bad value
    // throws with Pacient still unchanged.
    const std::string year = r.asText("sgr");
    const std::optional<std::int32_t> sgr = plat::tryStrToInt(year);
    if (!sgr) throw TMyException(ErrorKind::Internal, source, "'" + year + "' is not a valid integer value");
    Ishod& card = Pacient.FInfo;
    card.dni = number("dni");
    card.FIO.set(text("FIO"));
    // Keeps the last two digits of the year: 1957 becomes 57.
    card.Gr = *sgr % 100;
    card.POL.set(r.asInt("gender") == 1 ? "М" : "Ж");
    card.ads = number("ads");
    card.add = number("add1");
    card.Mr.set(text("Mr"));
    card.adres.set(text("Adres"));
    card.WorkPlace.set(text("Mr"));
    card.Ucast.set(text("Ucast"));
    card.wrac.set(text("wrac"));
    card.kd1 = number("kd1");
    card.kd2 = number("kd2");
    card.Q.set(text("Q"));
    card.rast_el = number("rast_el");
    card.dlit0 = number("dlit0");
    card.tm10 = number("tm10");
    card.kons = number("kons");
    card.medik = number("medik");
    card.ves = number("ves");
    card.rost = number("rost");
  });
  if (!found) throw TMyException(ErrorKind::NotFound, source, "The study has no patient data");
  // Both copies start out equal after a load. The line is reached only when a row was found and
  // fully read.
  Pacient.FIsh = Pacient.FInfo;
}

// ------------------------------------------------------------------ detail rows and patient columns

std::int32_t TFBase::saveFlags(std::int32_t StudyID, std::int32_t flags) {
  plat::db::Database& db = MainDatabase();
  struct Merge {
    std::int32_t flags;
    void current(const plat::db::Row* row) {
      // Stored bits are merged into the new ones, so this call can set flags but not clear them: 5
      // in the row and 2 passed in write 7. Without a row the passed value is inserted as it is.
      if (row) flags |= static_cast<std::int32_t>(row->asInt("flags"));
    }
    void value(Statement& w) { w.set("v", flags); }
  };
  saveDetail(db, StudyID, "flags", Merge{flags});
  std::int32_t stored = 0;
  // Read back in a new transaction after the commit, so the result is what the row holds at that
  // moment, including bits another connection may have added in between.
  readStudy(db, "select flags from studydata where study_id=:id", StudyID,
            [&](const plat::db::Row& r) { stored = static_cast<std::int32_t>(r.asInt(0)); });
  return stored;
}

void TFBase::saveDoctorPerson_id(std::int32_t StudyID, std::string_view dPerson_id) {
  // Like the other detail writers below, this creates the studydata row if the study has none yet,
  // so they can be called in any order.
  saveDetail(MainDatabase(), StudyID, "doctorperson_id", PlainValue{dPerson_id});
}

void TFBase::saveExternalID(std::int32_t StudyID, std::string_view extID) {
  saveDetail(MainDatabase(), StudyID, "externalid", PlainValue{extID});
}

void TFBase::saveLocalNumber(std::int32_t StudyID, std::int32_t locNum) {
  saveDetail(MainDatabase(), StudyID, "localnumber", PlainValue{locNum});
}

void TFBase::saveOrganizationOID(std::int32_t StudyID, std::string_view orgOID) {
  saveDetail(MainDatabase(), StudyID, "OrganizationOID", PlainValue{orgOID});
}

void TFBase::saveOrganizationOGRN(std::int32_t StudyID, std::string_view orgOGRN) {
  saveDetail(MainDatabase(), StudyID, "OrganizationOGRN", PlainValue{orgOGRN});
}

void TFBase::saveParusXMLFileNameToBase(std::string_view FName, std::int32_t StudyID) {
  struct FileBytes {
    std::string_view file;
    void current(const plat::db::Row*) {}
    void value(Statement& w) {
      // The file is read after the row lookup and before the write runs. If reading throws, the
      // insert or update is not executed. kParusAnswerBytes is handed to the reader along with the
      // path.
      const std::string bytes = plat::readInputFile(plat::nativePath(file), kParusAnswerBytes);
      // Copied into Bytes so that the content is bound as binary data rather than as text.
      w.set("v", Bytes(bytes.begin(), bytes.end()));
    }
  };
  saveDetail(MainDatabase(), StudyID, "globariadnadata", FileBytes{FName});
}

std::string TFBase::getDoctorPerson_id(std::int32_t StudyID) {
  // An empty result can mean that there is no studydata row or that the stored text is empty; the
  // caller cannot tell which.
  std::string id;
  readStudy(MainDatabase(), "select doctorperson_id from studydata where study_id=:id", StudyID,
            [&](const plat::db::Row& r) { id = r.asText(0); });
  return id;
}

// Takes a patient id, not a study id, and changes the patient row itself, so the value is shared
// by all studies of that patient.
void TFBase::saveSNILS(std::int32_t PatientID, std::string_view snils) {
  updatePatient(MainDatabase(), PatientID, "snils", snils);
}

void TFBase::saveMISPerson_ID(std::int32_t PatientID, std::string_view persID) {
  updatePatient(MainDatabase(), PatientID, "misperson_id", persID);
}

} // namespace q12
