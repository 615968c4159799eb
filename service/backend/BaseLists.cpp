// The measurement and Holter lists of the client programs: a patient's
// studies as TimeIDs or as XML, the latest resting ECGs and Holter studies
// of the user's domains, the Holter search by surname, the studies of a
// parameter request and the filtered server-wide search. Every value from
// a request is bound as a parameter.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/BaseLog.h"
#include "core/Glob.h"
#include "core/Q12ECG.h"
#include "core/unitMyException.h"
#include "platform/Cp1251.h"
#include "platform/DateTime.h"
#include "platform/FileIO.h"
#include "platform/FloatText.h"
#include "platform/Path.h"
#include "service/backend/Base.h"
#include "service/backend/ListDocument.h"

namespace q12 {

namespace {

// A column's value as list text: integers in decimal, fractions in general
// form with ".", dates "dd.MM.yyyy", date-times with their time of day
// (none at midnight), null and blobs as the empty text.
std::string valueText(const plat::db::Row& row, std::size_t i) {
  const plat::db::Value& v = row.value(i);
  if (std::holds_alternative<std::monostate>(v) || std::holds_alternative<plat::db::Bytes>(v)) return {};
  if (std::holds_alternative<double>(v)) return plat::floatToStr(std::get<double>(v));
  if (std::holds_alternative<plat::db::Date>(v)) return plat::dateToStr(row.asDays(i));
  if (std::holds_alternative<plat::db::Timestamp>(v)) {
    const plat::TDateTime t = row.asDays(i);
    // A day count without a fraction is midnight: 45000.0 gives 15.03.2023 alone, while 45000.5
    // gives the same date followed by 12:00:00.
    return t == std::floor(t) ? plat::dateToStr(t) : plat::formatDateTime("ddddd hh:nn:ss", t);
  }
  // What gets here is neither null, blob, fraction, date nor timestamp, so the row's own text form
  // serves.
  return row.asText(i);
}
// Looks the column up by its name or alias in the select and then follows the same rules as the
// lookup by position.
std::string valueText(const plat::db::Row& row, std::string_view name) { return valueText(row, row.index(name)); }

// Needs the columns fam, name and pname under just these names in the select. The two blanks stay
// even when a part is empty, so a surname alone comes out with two blanks after it.
std::string joinedName(const plat::db::Row& row) {
  return row.asText("fam") + " " + row.asText("name") + " " + row.asText("pname");
}

// The rows of a statement, all read and the transaction committed.
std::vector<plat::db::Row> allRows(plat::db::Database& db, const std::string& sql,
                                   const std::function<void(plat::db::Statement&)>& bind) {
  // The rows are copied out before the statement closes and the transaction commits. Callers can
  // therefore use them afterwards and start further calls while walking through them, as
  // GetObjectsList2 does. The whole result is held in memory, so the size of the answer is set by
  // the limits in the SQL.
  std::vector<plat::db::Row> rows;
  plat::db::Transaction tr(db, true);
  plat::db::Statement q(tr, sql);
  // Runs once, before the first fetch, and has to set each parameter that the SQL text names.
  bind(q);
  while (q.fetch()) rows.push_back(q.row());
  q.close();
  tr.commit();
  return rows;
}

// Made to follow a where clause that already holds a condition. With no domain condition it adds
// nothing, so the statement stays valid without a test by the caller.
std::string andCondition(const Base::TDomainCondition& c) { return c.sql.empty() ? std::string() : " and " + c.sql; }

// Zero or a negative count means no limit; 20 gives "first 20 ". The trailing blank parts it from
// the column list that follows.
std::string first(std::int32_t count) { return count > 0 ? "first " + std::to_string(count) + " " : std::string(); }

// The Holter lists: the rows of view tt with their patient and consultant,
// newest first in the statement, listed oldest first as Item0, Item1, ...
std::string holterList(plat::db::Database& db, std::int32_t count, const std::string& condition,
                       const std::function<void(plat::db::Statement&)>& bind, bool domainsFirst,
                       std::string_view logSource) {
  // The condition comes without its "where", and an empty one lists the whole view. The join with
  // pacient drops rows that have no patient, while the left join keeps rows without a consultant.
  // Sorting newest first makes "first" cut off the oldest rows; the id settles the order of
  // studies with equal times.
  const std::string sql = "select " + first(count) +
                          "tt.pacient_id, tt.id, p.fam, p.name, p.pname, p.birth_date, tt.refer, tt.number, "
                          "tt.dlit, tt.otvkol, tt.inputdatetime, tt.apmflag, tt.monitorad, tt.regnum, tt.comment, "
                          "tt.dni, tt.source, tt.domains, c.name as consultant_name from tt join pacient p on "
                          "tt.pacient_id=p.id left join consultant c on tt.consultant_id=c.id" +
                          (condition.empty() ? std::string() : " where " + condition) +
                          " order by tt.inputdatetime desc, tt.id desc";
  // The logged text holds parameter names such as :fam and not their values. Callers that pass an
  // empty source skip the log.
  if (!logSource.empty()) BaseLog::SaveToLog(logSource, "SQL=" + sql);
  const std::vector<plat::db::Row> rows = allRows(db, sql, bind);
  TListDocument doc(kReplyEncoding);
  std::size_t n = 0;
  // Walking backwards restores the order of time. With studies of days 1 to 5 and a count of 3 the
  // statement gives 5, 4, 3, and the list shows 3 as Item0, 4 as Item1 and 5 as Item2.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it, ++n) {
    const plat::db::Row& r = *it;
    xmlNode* item = TListDocument::add(doc.root(), "Item" + std::to_string(n), "");
    const auto add = [&](const char* name, const std::string& text) { TListDocument::add(item, name, text); };
    add("ID", valueText(r, "pacient_id"));
    add("MID", valueText(r, "id"));
    add("FIO", joinedName(r));
    add("Birth_Date", valueText(r, "birth_date"));
    add("TID", valueText(r, "refer"));
    add("Number", valueText(r, "number"));
    add("Dlit", valueText(r, "dlit"));
    add("OtvKol", valueText(r, "otvkol"));
    add("InputDateTime", valueText(r, "inputdatetime"));
    add("APMFlag", valueText(r, "apmflag"));
    add("BPReg", valueText(r, "monitorad"));
    add("RegNum", valueText(r, "regnum"));
    add("AddComment", valueText(r, "comment"));
    add("Day", valueText(r, "dni"));
    // The two kinds of list differ just in the order of these two elements. The callers that
    // filter by the user's domains ask for Domains first, the others for Source first.
    if (domainsFirst) {
      add("Domains", valueText(r, "domains"));
      add("Source", valueText(r, "source"));
    } else {
      add("Source", valueText(r, "source"));
      add("Domains", valueText(r, "domains"));
    }
    add("ConsultantName", valueText(r, "consultant_name"));
  }
  return doc.text();
}

// The rows need the column inputdatetime, and their order becomes the order of the list. A comma
// goes in once the list holds text, so there is none at either end; no rows give the empty text.
std::string timeIdList(const std::vector<plat::db::Row>& rows) {
  std::string list;
  for (const plat::db::Row& r : rows) {
    if (!list.empty()) list += ',';
    list += Base::TimeID(r.asDays("inputdatetime"));
  }
  return list;
}

// A day number of the requests (days since 30.12.1899) as a date parameter.
void setDay(plat::db::Statement& q, std::string_view name, std::int32_t day) {
  // A whole number stands for the midnight that begins the day. To take in a last day in full,
  // callers pass the day after it and compare with "<".
  q.setDays(name, static_cast<plat::TDateTime>(day));
}

} // namespace

// No condition, nothing to bind and no log entry: the newest Count rows of the view whatever their
// domain.
std::string TFBase::GetHolterList(std::int32_t Count) {
  return holterList(
      MainDatabase(), Count, "", [](plat::db::Statement&) {}, false, "");
}

std::string TFBase::GetHolterList1(std::int32_t Count, std::string_view UserDomains) {
  // The false leaves rows without a domain out as soon as the user has domains to match. The lists
  // of one patient's studies below pass true instead and keep such rows.
  const Base::TDomainCondition dom = Base::DomainCondition("tt.domains", UserDomains, false);
  return holterList(
      MainDatabase(), Count, dom.sql, [&](plat::db::Statement& q) { dom.bind(q); }, true, "GetHolterList1");
}

// The surname is compared letter for letter with the start of the stored one, so the caller has to
// supply it in upper case, the form DivideFIO produces. A count of 0 lifts the limit.
std::string TFBase::GetHolterListByContext(std::string_view UpperName) {
  return holterList(
      MainDatabase(), 0, "p.fam starting with :fam", [&](plat::db::Statement& q) { q.set("fam", UpperName); }, false,
      "");
}

std::string TFBase::GetHolterListByContext1(std::string_view UpperName, std::string_view UserDomains) {
  const Base::TDomainCondition dom = Base::DomainCondition("tt.domains", UserDomains, false);
  // Parameters are bound by name, so the order in which fam and the domain values are set does not
  // matter. The domain condition brings its own brackets and can follow the surname condition
  // directly.
  return holterList(
      MainDatabase(), 0, "p.fam starting with :fam" + andCondition(dom),
      [&](plat::db::Statement& q) {
        q.set("fam", UpperName);
        dom.bind(q);
      },
      true, "GetHolterListByContext1");
}

// In SQL a comparison with null is not true, so "holtertype<>1" alone would lose the studies whose
// type is null; hence the second half. The brackets keep that "or" from reaching past the patient
// condition and bringing in studies of other patients. The ids come out oldest first.
std::string TFBase::GetObjectsList(std::int32_t PatientID) {
  return timeIdList(allRows(MainDatabase(),
                            "select id, inputdatetime from study where pacient_id=:p and (holtertype<>1 or "
                            "holtertype is null) order by inputdatetime, id",
                            [&](plat::db::Statement& q) { q.set("p", PatientID); }));
}

std::string TFBase::GetObjectsList1(std::int32_t PatientID, std::string_view UserDomains) {
  // The true admits studies that have no domain, so a patient's unassigned studies stay visible
  // next to those of the user's domains.
  const Base::TDomainCondition dom = Base::DomainCondition("domains", UserDomains, true);
  return timeIdList(allRows(MainDatabase(),
                            "select id, inputdatetime from study where pacient_id=:p and (holtertype<>1 or "
                            "holtertype is null)" +
                                andCondition(dom) + " order by inputdatetime, id",
                            [&](plat::db::Statement& q) {
                              q.set("p", PatientID);
                              dom.bind(q);
                            }));
}

std::string TFBase::GetObjectsList2(std::int32_t PatientID, std::int32_t MeasurementType,
                                    std::string_view UserDomains) {
  BaseLog::SaveToLog("GetObjectsList2", "ID=" + std::to_string(PatientID) + " mType=" +
                                            std::to_string(MeasurementType) + " " + std::string(UserDomains));
  // The type picks one of three filters: 0 leaves out types 1 and 3 but keeps null, a positive
  // number such as 7 asks for exactly that type, and a negative one adds no condition, so studies
  // of whatever type are listed.
  std::string kind;
  if (MeasurementType == 0) kind = " and (holtertype not in (1,3) or holtertype is null)";
  else if (MeasurementType > 0) kind = " and holtertype=:type";
  // When VUVUZServer is positive the condition stays empty: the SQL gets no domain clause, and the
  // bind below then has nothing to set.
  Base::TDomainCondition dom;
  if (Base::ServerSettings.VUVUZServer <= 0) dom = Base::DomainCondition("domains", UserDomains, true);
  const std::vector<plat::db::Row> rows =
      allRows(MainDatabase(),
              "select id, inputdatetime, holtertype, comment, doctor_id, decision, consultant_id from study where "
              "pacient_id=:p" +
                  kind + andCondition(dom) + " order by inputdatetime, id",
              [&](plat::db::Statement& q) {
                q.set("p", PatientID);
                // Must use the same test as the choice of the filter above, since :type is in the
                // SQL just for positive types.
                if (MeasurementType > 0) q.set("type", MeasurementType);
                dom.bind(q);
              });
  // Gives the empty text both for a null reference and for an id without a row. The table name
  // goes into the SQL text itself, so it has to be a fixed word of the code, as in the two calls
  // below. The lookup runs its own transaction, which makes up to two more of them per listed
  // study.
  const auto nameOf = [&](const char* table, const plat::db::Row& r, const char* column) -> std::string {
    if (r.isNull(column)) return {};
    const std::vector<plat::db::Row> found =
        allRows(MainDatabase(), std::string("select name from ") + table + " where id=:id",
                [&](plat::db::Statement& q) { q.set("id", r.asInt(column)); });
    return found.empty() ? std::string() : found.front().asText(0);
  };
  TListDocument doc(kReplyEncoding);
  TListDocument::add(doc.root(), "Version", "1");
  xmlNode* items = TListDocument::add(doc.root(), "Items", "");
  for (std::size_t n = 0; n < rows.size(); ++n) {
    const plat::db::Row& r = rows[n];
    // The -1 marks a study whose ECG row is not looked up, and its Leads element then reads "-1".
    // A resting study without an ECG row shows 0 instead.
    std::int64_t type = 0, strok = 0, seconds = 0, leadsCount = -1;
    plat::db::Bytes leads;
    // A resting ECG: holtertype 0, or null as the registration leaves it.
    if (r.isNull("holtertype") || r.asInt("holtertype") == 0) {
      type = strok = seconds = leadsCount = 0;
      // Of several matching ECG rows the one with the smallest id describes the study. The quotes
      // make the database take the column name TYPE exactly as written.
      const std::vector<plat::db::Row> ecg = allRows(
          MainDatabase(),
          "select first 1 leads_count, leads, lenghtsec, \"TYPE\", strok from ecg where study_id=:s and \"TYPE\" "
          "in (0,13,14,15,18,19,20) order by id",
          [&](plat::db::Statement& q) { q.set("s", r.asInt("id")); });
      if (!ecg.empty()) {
        leadsCount = ecg[0].asInt("leads_count");
        leads = ecg[0].asBytes("leads");
        seconds = ecg[0].asInt("lenghtsec");
        type = ecg[0].asInt("TYPE");
        strok = ecg[0].asInt("strok");
      }
    }
    // The lead count is the starting value, and the type can override it. A row of type 13 with 3
    // leads keeps 3 channels, type 15 gives 2 and type 20 gives 4. For type 0, unless OwnLeadsRow
    // accepts the count, strok 6 gives 6 channels and other values give 8.
    std::int64_t channels = leadsCount;
    // A recording of its own leads (an EDF of one to eleven leads) has as
    // many channels as it has leads.
    if (type == 0 && !OwnLeadsRow(MAIN_ECG, static_cast<int>(leadsCount))) channels = strok == 6 ? 6 : 8;
    else if (type == 15) channels = 2;
    else if (type == 20) channels = 4;
    std::string leadText = std::to_string(leadsCount);
    // A single lead is shown by its name instead of the number 1. The first byte of the leads blob
    // is the index into Otv, and the test for 1 to 21 guards that access; another code gives an
    // empty element.
    if (leadsCount == 1 && !leads.empty()) {
      const int code = leads[0];
      leadText = code >= 1 && code <= 21 ? std::string(Otv[code]) : std::string();
    }
    xmlNode* item = TListDocument::add(items, "Item" + std::to_string(n), "");
    TListDocument::add(item, "TimeID", Base::TimeID(r.asDays("inputdatetime")));
    TListDocument::add(item, "MeasurementID", valueText(r, "id"));
    // For a study with a null type this element is empty, not 0, although the branch above treats
    // both as a resting ECG.
    TListDocument::add(item, "MeasurementType", valueText(r, "holtertype"));
    TListDocument::add(item, "Channels", std::to_string(channels));
    TListDocument::add(item, "Leads", leadText);
    TListDocument::add(item, "Comment", plat::cp1251Safe(r.asText("comment")));
    TListDocument::add(item, "ExpertFIO", nameOf("doctor", r, "doctor_id"));
    TListDocument::add(item, "ConsultantFIO", nameOf("consultant", r, "consultant_id"));
    // Tells just whether a conclusion is stored: "1" when the decision blob holds at least one
    // byte.
    TListDocument::add(item, "DoctorZakl", r.asBytes("decision").empty() ? "0" : "1");
    TListDocument::add(item, "Duration", std::to_string(seconds));
  }
  return doc.text();
}

std::string TFBase::GetMeasList(std::int32_t Count, std::string_view, std::string_view UserDomains) {
  // As in GetObjectsList2, a positive VUVUZServer leaves the condition empty, and the list then
  // covers all domains.
  Base::TDomainCondition dom;
  if (Base::ServerSettings.VUVUZServer <= 0) dom = Base::DomainCondition("s.domains", UserDomains, false);
  const std::vector<plat::db::Row> rows =
      allRows(MainDatabase(),
              "select " + first(Count) +
                  "s.id, s.inputdatetime, s.pacient_id, p.fam, p.name, p.pname, s.source from study s join pacient "
                  "p on s.pacient_id=p.id where (s.holtertype=0 or s.holtertype is null)" +
                  andCondition(dom) + " order by s.inputdatetime desc, s.id desc",
              [&](plat::db::Statement& q) { dom.bind(q); });
  TListDocument doc(kReplyEncoding);
  std::size_t n = 0;
  // The newest rows were selected first, so they are walked backwards: the oldest of the selected
  // studies becomes Item0.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it, ++n) {
    xmlNode* item = TListDocument::add(doc.root(), "Item" + std::to_string(n), "");
    TListDocument::add(item, "MeasurementID", valueText(*it, "id"));
    // Sent as the day number with its fraction, such as 45000.5 for noon, and not as date text
    // like the InputDateTime of the Holter lists.
    TListDocument::add(item, "MeasurementTimeStamp", plat::floatToStr(it->asDays("inputdatetime")));
    TListDocument::add(item, "ObjectID", valueText(*it, "pacient_id"));
    TListDocument::add(item, "ObjectName", joinedName(*it));
    TListDocument::add(item, "Source", valueText(*it, "source"));
  }
  const std::string answer = doc.text();
  // GetPatientIDs writes to the same file name, so the file holds whichever of the two answers
  // came last.
  plat::writeFileAtomic(plat::programFolder() + "str.xml", answer);
  return answer;
}

std::string TFBase::GetMeasListByParams(std::string_view Params) {
  const TRequestFields f(Params, "GetMeasListByParams");
  const std::string domains = f.text("USERDOMAINS");
  // A request without a type gets -1, which ends below in a list with no items. CONSULTING works
  // the other way: left out, it counts as 1 and narrows type 0 to studies with a positive
  // consulting.
  const std::int32_t type = f.integer("MEASUREMENTTYPE", -1);
  const std::int32_t begin = f.integer("BEGINTIME", 0);
  const std::int32_t end = f.integer("ENDTIME", 0);
  const std::int32_t consulting = f.integer("CONSULTING", 1);
  TListDocument doc(kReplyEncoding);
  // Without domains or with a negative type the caller gets an empty list document and no error.
  // From here on the type is 0 or positive.
  if (domains.empty() || type < 0) return doc.text();
  const Base::TDomainCondition dom = Base::DomainCondition("s.domains", domains, false);
  std::vector<plat::db::Row> rows;
  if (type == 0) {
    // Type 0 means a null holtertype here. GetMeasList and getFullServerList also count a stored 0
    // as resting.
    std::string where = "s.holtertype is null" + andCondition(dom);
    if (consulting > 0) where += " and s.consulting>0";
    if (begin > 0) where += " and s.inputdatetime>=:b";
    if (end > 0) where += " and s.inputdatetime<:e";
    // Without a start day the answer is held to 10000 studies. The order is ascending, so these
    // are the oldest ones that match.
    rows = allRows(MainDatabase(),
                   "select " + std::string(begin == 0 ? "first 10000 " : "") +
                       "s.id, s.inputdatetime, s.pacient_id, p.fam, p.name, p.pname, p.birth_date, p.gender from "
                       "study s join pacient p on s.pacient_id=p.id where " +
                       where + " order by s.inputdatetime, s.id",
                   [&](plat::db::Statement& q) {
                     dom.bind(q);
                     if (begin > 0) setDay(q, "b", begin);
                     // The last day counts in full. With BEGINTIME and ENDTIME both 45000 the
                     // bounds are 15.03.2023 and 16.03.2023, and the "<" shuts out the second
                     // midnight.
                     if (end > 0) setDay(q, "e", end + 1);
                   });
  } else {
    // For the other types the type and the domains alone select; the period and CONSULTING apply
    // to type 0. This select also brings comment and refer, which the first one lacks.
    rows = allRows(MainDatabase(),
                   "select s.id, s.inputdatetime, s.pacient_id, s.comment, s.refer, p.fam, p.name, p.pname, "
                   "p.birth_date, p.gender from study s join pacient p on s.pacient_id=p.id where s.holtertype=:t" +
                       andCondition(dom),
                   [&](plat::db::Statement& q) {
                     q.set("t", type);
                     dom.bind(q);
                   });
  }
  for (std::size_t n = 0; n < rows.size(); ++n) {
    const plat::db::Row& r = rows[n];
    // Numbering starts at Item1 here, while the other lists of numbered items start at Item0.
    xmlNode* item = TListDocument::add(doc.root(), "Item" + std::to_string(n + 1), "");
    const auto add = [&](const char* name, const std::string& text) { TListDocument::add(item, name, text); };
    add("MeasurementID", valueText(r, "id"));
    // For types 7 and 8 the comment column is sent as the file name. Both this test and the one
    // for Refer below must stay within types above 0, because the select for type 0 does not fetch
    // these columns.
    if (type == 7 || type == 8) add("Filename", valueText(r, "comment"));
    add("MeasurementTimeStamp", plat::floatToStr(r.asDays("inputdatetime")));
    add("ObjectID", valueText(r, "pacient_id"));
    add("ObjectName", joinedName(r));
    add("BirthDate", plat::dateToStr(r.asDays("birth_date")));
    add("Gender", r.asInt("gender") == 1 ? "М" : "Ж");
    if (type > 0) add("Refer", valueText(r, "refer"));
  }
  return doc.text();
}

std::string TFBase::getFullServerList(std::string_view Request, std::string_view UserDomains) {
  constexpr std::string_view kSource = "getFullServerList";
  BaseLog::SaveToLog(kSource, "request= " + std::string(Request));
  BaseLog::SaveToLog(kSource, "usDomains= " + std::string(UserDomains));
  // The filter is built from the domains passed as the argument. USERDOMAINS inside the request is
  // merely written to the log.
  const Base::TDomainCondition dom = Base::DomainCondition("s.domains", UserDomains, false);
  const TRequestFields f(Request, std::string(kSource));
  if (f.has("USERDOMAINS")) BaseLog::SaveToLog(kSource, "after read xml usDomains= " + f.text("USERDOMAINS"));
  const std::int32_t type = f.integer("MEASUREMENTTYPE", 0);
  const std::int32_t begin = f.integer("BEGINTIME", 0);
  const std::int32_t end = f.integer("ENDTIME", 0);
  const std::string fio = f.text("FIO");
  const std::vector<std::string> codes = SplitStringIntoArray(f.text("ZAKLCODES"), ",");
  const std::vector<std::string> words = SplitStringIntoArray(fio, " ");

  // The brackets around the two resting cases are needed because further conditions are joined
  // with "and".
  std::string where = type != 0 ? "s.holtertype=:type" : "(s.holtertype=0 or s.holtertype is null)";
  where += andCondition(dom);
  static constexpr const char* kNameColumns[] = {"p.fam", "p.name", "p.pname"};
  // Words are matched by position: "ИВАНОВ ИВ" asks for a surname starting with the first word and
  // a first name starting with the second. A fourth word and those after it are ignored.
  for (std::size_t i = 0; i < words.size() && i < 3; ++i)
    where += std::string(" and ") + kNameColumns[i] + " starting with :w" + std::to_string(i);
  if (begin > 0) where += " and s.inputdatetime>=:b";
  if (end > 0) where += " and s.inputdatetime<:e";
  const bool blank = fio.find_first_not_of(' ') == std::string::npos && codes.empty();
  // A request with no period, name or conclusion code would otherwise read the whole table, so it
  // is held to the last 30 days. Giving just a type does not lift this limit.
  if (begin == 0 && end == 0 && blank) where += " and s.inputdatetime>=:since";
  if (!codes.empty()) {
    std::string codeList;
    // Codes "12,40" become ":c0,:c1", and the study matches when one of its columns z1 to z10
    // holds one of them. The same parameter names recur in all ten tests but are bound once.
    for (std::size_t i = 0; i < codes.size(); ++i) codeList += (i ? ",:c" : ":c") + std::to_string(i);
    std::string any;
    for (int z = 1; z <= 10; ++z) any += (z > 1 ? " or s.z" : "s.z") + std::to_string(z) + " in (" + codeList + ")";
    where += " and (" + any + ")";
  }
  // These are inner joins, so a study appears just when its patient, area, doctor, department,
  // consultant and nurse rows all exist. The aliases area_name to medsister_name are the names the
  // item table below looks up.
  const std::string sql =
      "select s.id, s.pacient_id, p.fam, p.name, p.pname, p.work_place, p.birth_date, s.inputdatetime, p.gender, "
      "s.comment, a.name as area_name, s.institution, d.name as doctor_name, o.name as otdel_name, p.card, "
      "s.fromip, s.consulting, s.isdecision, s.source, c.name as consultant_name, m.name as medsister_name from "
      "study s join pacient p on s.pacient_id=p.id join area a on s.area_id=a.id join doctor d on s.doctor_id=d.id "
      "join otdel o on s.otdel_id=o.id join consultant c on s.consultant_id=c.id join medsister m on "
      "s.medsister_id=m.id where " +
      where + " order by s.inputdatetime desc, s.id desc";
  BaseLog::SaveToLog(kSource, "SQL=" + sql);
  const std::vector<plat::db::Row> rows = allRows(MainDatabase(), sql, [&](plat::db::Statement& q) {
    // Each value here is set under the same test that put its parameter into the SQL; a change to
    // one side needs the same change to the other.
    if (type != 0) q.set("type", type);
    dom.bind(q);
    for (std::size_t i = 0; i < words.size() && i < 3; ++i) q.set("w" + std::to_string(i), words[i]);
    if (begin > 0) setDay(q, "b", begin);
    if (end > 0) setDay(q, "e", end + 1);
    // Counts back from the present moment, so the first day of the window is cut at the current
    // time of day.
    if (begin == 0 && end == 0 && blank) q.setDays("since", plat::now() - 30);
    for (std::size_t i = 0; i < codes.size(); ++i) {
      const std::optional<std::int32_t> code = plat::tryStrToInt(codes[i]);
      // Raised while binding, before a row is read: "12,x" makes the whole request fail instead of
      // dropping the bad code.
      if (!code) throw TMyException(ErrorKind::BadInput, kSource, "'" + codes[i] + "' is not a valid integer value");
      q.set("c" + std::to_string(i), *code);
    }
  });
  TListDocument doc(kReplyEncoding);
  // Pairs of reply element and select column, in the order of the reply. A new element needs its
  // column or alias in the select above as well.
  static constexpr std::pair<const char*, const char*> kItem[] = {
      {"ID", "pacient_id"},
      {"MID", "id"},
      {"Fam", "fam"},
      {"Name", "name"},
      {"PName", "pname"},
      {"Workplace", "work_place"},
      {"Birth_Date", "birth_date"},
      {"InputDateTime", "inputdatetime"},
      {"Gender", "gender"},
      {"Comment", "comment"},
      {"AreaName", "area_name"},
      {"Institution", "institution"},
      {"DoctorName", "doctor_name"},
      {"OtdelName", "otdel_name"},
      {"Card", "card"},
      {"FromIP", "fromip"},
      {"Consulting", "consulting"},
      {"IsDecision", "isdecision"},
      {"Source", "source"},
      {"ConsultantName", "consultant_name"},
      {"MedsisterName", "medsister_name"},
  };
  std::size_t n = 0;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it, ++n) {
    xmlNode* item = TListDocument::add(doc.root(), "Item" + std::to_string(n), "");
    for (const auto& [element, column] : kItem) TListDocument::add(item, element, valueText(*it, column));
  }
  const std::string answer = doc.text();
  // Has its own file name, so it does not overwrite the str.xml of GetMeasList.
  plat::writeFileAtomic(plat::programFolder() + "str-1.xml", answer);
  return answer;
}

} // namespace q12
