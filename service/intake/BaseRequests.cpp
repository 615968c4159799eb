// The generic request "ProcessRequest": an XML request of the small command
// language selected by TYPE (study state and flags, identifier conversions,
// the studies waiting for processing), or the path of a request folder that
// holds Request.xml; its answers go to the folder's sub-folder Responce and
// its Progress.xml is replaced under the folder's lock. A request folder
// must lie inside the installation's allowed roots.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "service/intake/BaseRequests.h"

#include "core/BaseLog.h"
#include "core/Glob.h"
#include "core/fileLock.h"
#include "core/unitMyException.h"
#include "platform/Cp1251.h"
#include "platform/DateTime.h"
#include "platform/FileIO.h"
#include "platform/FloatText.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "service/backend/Base.h"
#include "service/backend/ListDocument.h"
#include "service/holter/HolterMeasurement.h"
#include "service/intake/EdfInformation.h"

namespace fs = std::filesystem;

namespace q12 {

namespace {

// The first row's integer of a one-parameter look-up; 0 without a row.
std::int32_t firstId(plat::db::Database& db, const std::string& sql, const std::string& value) {
  const std::optional<plat::db::Row> r = plat::db::selectFirst(db, sql, {{"v", value}}, plat::db::Access::ReadOnly);
  return r ? static_cast<std::int32_t>(r->asInt(0)) : 0;
}

std::optional<plat::db::Row> studyRow(plat::db::Database& db, const std::string& columns, std::int32_t id) {
  return plat::db::selectFirst(db, "select " + columns + " from study where id=:id", {{"id", std::int64_t{id}}},
                               plat::db::Access::ReadOnly);
}

// The studies waiting for processing ("MEASUREMENTS.LIST"): version 0 those
// offered to every expert or taken by the caller, of the listed domains;
// version 1 the caller's; version 2 those offered to every expert.
void listWaitingStudies(plat::db::Database& db, xmlNode* root, std::int32_t version, const std::string& caller,
                        const std::string& domains) {
  const auto add = [](xmlNode* parent, const char* name, const std::string& text) {
    TListDocument::add(parent, name, text);
  };
  std::string where;
  std::vector<std::string> entries;
  if (version == 0) {
    where = " where (s.state=2 or (s.state in (3,4) and s.state_data=:caller))";
    entries = SplitStringIntoArray(domains, ",");
    if (!entries.empty()) {
      where += " and s.domains in (";
      for (std::size_t i = 0; i < entries.size(); ++i) where += (i ? ",:d" : ":d") + std::to_string(i);
      where += ")";
    }
  } else if (version == 1) {
    where = " where s.state in (3,4) and s.state_data=:caller";
  } else if (version == 2) {
    where = " where s.state=2";
  }
  std::vector<plat::db::Row> rows;
  {
    plat::db::Transaction tr(db, true);
    plat::db::Statement q(tr,
                          "select s.id, s.pacient_id, p.fam, p.name, p.pname, s.source, s.domains, "
                          "s.holtertype, s.state, s.state_timestamp from study s join pacient p on "
                          "s.pacient_id=p.id" +
                              where);
    if (version == 0 || version == 1) q.set("caller", caller);
    for (std::size_t i = 0; i < entries.size(); ++i) q.set("d" + std::to_string(i), entries[i]);
    while (q.fetch()) rows.push_back(q.row());
    q.close();
    tr.commit();
  }
  add(root, "Count", std::to_string(rows.size()));
  if (!rows.empty()) {
    xmlNode* items = TListDocument::add(root, "Items", "");
    for (std::size_t n = 0; n < rows.size(); ++n) {
      const plat::db::Row& r = rows[n];
      xmlNode* item = TListDocument::add(items, "Item" + std::to_string(n), "");
      add(item, "ID", r.asText("id"));
      add(item, "Pacient_ID", r.asText("pacient_id"));
      add(item, "FIO", plat::trimSpaces(r.asText("fam") + " " + r.asText("name") + " " + r.asText("pname")));
      add(item, "Source", r.asText("source"));
      add(item, "Domains", r.asText("domains"));
      add(item, "HolterType", std::to_string(r.asInt("holtertype")));
      if (version == 1 || version == 2) add(item, "State", std::to_string(r.asInt("state")));
      add(item, "StateTimestamp", plat::floatToStr(r.asDays("state_timestamp")));
    }
  }
}

// A study's id by its GUID, or a patient's by its MIS person id (version 2)
// or its SNILS (version 3); 0 when none holds it.
void answerIdConversion(plat::db::Database& db, const TRequestFields& f, const std::string& type, std::int32_t version,
                        const std::string& request, TListDocument& answer, std::string& Response) {
  std::string sql;
  std::string value;
  if (type == "MEASUREMENT.ID.CONVERT") {
    sql = "select id from study where studyguid=:v";
    value = f.text("GUID");
  } else if (version == 2 || version == 3) {
    sql = std::string("select id from pacient where ") + (version == 2 ? "misperson_id" : "snils") + "=:v";
    value = f.text("ID");
  } else {
    throw TMyException(ErrorKind::BadInput, "ProcRequest",
                       "PATIENT.ID.CONVERT: unknown VERSION " + std::to_string(version));
  }
  BaseLog::SaveToLog("ProcRequest", "isXML Request= " + request);
  TListDocument::add(answer.root(), "ID", std::to_string(firstId(db, sql, value)));
  Response = answer.text();
  BaseLog::SaveToLog("ProcRequest", "isXML Response= " + Response);
}

// An XML request of the command language, by its TYPE.
void answerXmlRequest(TFBase& base, const std::string& request, std::string& Response) {
  const TRequestFields f(request, "ProcRequest ");
  const std::string type = plat::upperAscii(f.text("TYPE"));
  const std::int32_t measurement = f.integer("MEASUREMENTID", 0);
  const std::int32_t state = f.integer("STATE", 0);
  const std::int32_t flags = f.integer("FLAGS", 0);
  const std::int32_t version = f.integer("VERSION", 0);
  const std::string caller = f.text("CALLERID");
  const std::string domains = f.text("DOMAINS");
  TListDocument answer(kReplyEncoding);
  xmlNode* root = answer.root();
  const auto add = [](xmlNode* parent, const char* name, const std::string& text) {
    TListDocument::add(parent, name, text);
  };
  // The requests on one study need it to exist.
  if (type == "MEASUREMENT.STATE.FLAGS.SET" || type == "MEASUREMENT.STATE.GET" ||
      (type == "MEASUREMENT.GET" && version == 2))
    if (!studyRow(base.MainDatabase(), "id", measurement))
      throw TMyException(ErrorKind::NotFound, "ProcRequest",
                         "Исследование № " + std::to_string(measurement) + " не найдено");
  if (type == "MEASUREMENT.STATE.FLAGS.SET") {
    const std::int32_t stored = base.saveFlags(measurement, flags);
    add(root, "MeasurementID", std::to_string(measurement));
    add(root, "Flags", std::to_string(stored));
    add(root, "CallerID", caller);
  } else if (type == "MEASUREMENT.ID.CONVERT" || type == "PATIENT.ID.CONVERT") {
    answerIdConversion(base.MainDatabase(), f, type, version, request, answer, Response);
    return;
  } else if (type == "MEASUREMENTS.LIST.ALL") {
    add(root, "Items", "");
  } else if (type == "MEASUREMENTS.LIST") {
    if (!domains.empty() || version == 1 || version == 2)
      listWaitingStudies(base.MainDatabase(), root, version, caller, domains);
  } else if (type == "MEASUREMENT.STATE.SET") {
    BaseLog::SaveToLog("ProcRequest", "MEASUREMENT.STATE.SET " + std::to_string(state) +
                                          " MeasurementID=" + std::to_string(measurement) + " callerID=" + caller);
    try {
      base.setStudyStateWithData(measurement, state, caller);
    } catch (const std::exception& e) {
      throw TMyException("ProcRequest MEASUREMENT.STATE.SET", std::string(e.what()) + " Request " + request);
    }
    add(root, "MeasurementID", std::to_string(measurement));
    add(root, "State", std::to_string(state));
    add(root, "CallerID", caller);
  } else if (type == "MEASUREMENT.STATE.GET" || (type == "MEASUREMENT.GET" && version == 2)) {
    TListDocument own(kReplyEncoding, request, "ProcRequest ");
    if (type == "MEASUREMENT.STATE.GET") {
      const std::optional<plat::db::Row> r = studyRow(base.MainDatabase(), "state, state_data", measurement);
      add(own.root(), "State", r.value().asText("state"));
      add(own.root(), "State_Data", r.value().asText("state_data"));
    } else {
      const std::optional<plat::db::Row> r =
          studyRow(base.MainDatabase(), "holtertype, consulting, pacient_id", measurement);
      add(own.root(), "MeasurementType", r.value().asText("holtertype"));
      add(own.root(), "Consulting", r.value().asText("consulting"));
      add(own.root(), "PatientID", r.value().asText("pacient_id"));
      add(own.root(), "TimeID", base.ConvertID(std::to_string(measurement)));
    }
    Response = own.text();
    return;
  } else {
    Response = TListDocument(kReplyEncoding, request, "ProcRequest ").text();
    return;
  }
  Response = answer.text();
}

// The progress file of a request folder counted up to 90 % and removed, each
// step under the folder's lock.
void reportProgress(const std::string& request, const fs::path& progress) {
  std::error_code ec;
  if (fs::exists(progress, ec)) {
    for (int k = 1; k <= 9; ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const std::unique_ptr<TDatabaseLock> lock = TDatabaseLock::Lock(plat::includeTrailingSep(request));
      fs::remove(progress, ec);
      // A file of the client's folder, written in Windows-1251.
      TListDocument doc("windows-1251");
      TListDocument::add(doc.root(), "Value", std::to_string(k * 10));
      TListDocument::add(doc.root(), "Description", "тестирование");
      plat::writeFileAtomic(progress, plat::toCp1251(doc.text()));
      lock->Unlock();
    }
    fs::remove(progress, ec);
  } else {
    BaseLog::SaveToLog("procRequest", "file does not exist " + progress.string());
  }
}

// A request folder: its Request.xml carried out, its answer folder named,
// its progress file reported.
void answerRequestFolder(TFBase& base, const std::string& request, std::string& Response) {
  // A request folder: it must lie inside the allowed roots.
  const std::string folder = plat::excludeTrailingSep(ConfinedPath(request, "ProcRequest"));
  std::error_code ec;
  const fs::path answers = plat::resolveCase(folder + "/Responce");
  if (fs::is_directory(plat::nativePath(folder), ec)) plat::folderInside(folder, answers, true);
  const fs::path requestFile = plat::resolveCase(folder + "/Request.xml");
  if (fs::is_regular_file(requestFile, ec)) {
    // Read from the request folder only (never through a link), its
    // declared encoding honoured.
    const std::string bytes = plat::readInputFileInside(folder, requestFile, holter::kDescriptionBytes);
    const plat::xml::ParseResult p = plat::xml::parse(bytes.data(), bytes.size());
    const xmlNode* root = p.doc ? xmlDocGetRootElement(p.doc.get()) : nullptr;
    if (!root) throw TMyException(ErrorKind::BadInput, "ProcRequest", requestFile.string() + ": " + p.error);
    std::string type;
    for (const xmlNode* c = root->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE && plat::xml::upperName(c) == "TYPE") type = plat::xml::textOf(c);
    if (plat::upperRu(type) == "REQUEST.PROCESS.ECG.EDF") {
      std::vector<std::string> edf;
      for (const fs::directory_entry& e : fs::directory_iterator(plat::nativePath(folder), ec))
        if (!e.is_directory(ec) && plat::upperAscii(e.path().extension().string()) == ".EDF")
          edf.push_back(e.path().filename().string());
      if (edf.empty()) throw TMyException(ErrorKind::NotFound, "ProcRequest", "no EDF file in " + folder);
      processECGEDF(base, folder + "/" + edf.front());
    }
  }
  // The answer folder as a path of this system (the client reads it).
  Response = answers.string();
  reportProgress(request, plat::resolveCase(folder + "/Progress.xml"));
}

} // namespace

void ProcRequest(TFBase& base, std::string_view Request, std::string& Response) {
  const std::string request(Request);
  base.CountProcRequest();
  try {
    if (request.find("xml") == 2) {
      answerXmlRequest(base, request, Response);
      return;
    }
    answerRequestFolder(base, request, Response);
  } catch (const std::exception& e) {
    throw TMyException("ProcRequest ", std::string(e.what()) + " Request " + request);
  }
}

} // namespace q12
