// The conclusion package of a long-term (Holter) study: a zip archive from
// the analysis workstation, unpacked into the study's measurement folder
// with the replaced report files kept under stamped names; the expert is
// recorded on the study and the PARUS start file handed on.
#include <libxml/tree.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/BaseLog.h"
#include "core/FileSystemHelper.h"
#include "core/Glob_bd.h"
#include "core/unitMyException.h"
#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "platform/IniFile.h"
#include "platform/Path.h"
#include "platform/Zip.h"
#include "service/backend/Base.h"
#include "service/backend/BaseSettings.h"
#include "service/conclusions/ConclusionStore.h"
#include "service/conclusions/ExpertConclusion.h"
#include "service/conclusions/ParusExchange.h"
#include "service/holter/HolterStatistic.h"
#include "service/intake/MeasurementFolder.h"
#include "service/intake/Registration.h"

namespace q12 {

namespace fs = std::filesystem;

namespace {

// Extracts the zip archive below the folder (through tmp.zip there,
// removed afterwards). plat::ZipError for a damaged archive or an entry
// that names a place outside the folder; nothing of it is written then.
void Unzip(const Bytes& ms, const std::string& strpath) {
  const fs::path folder(strpath);
  const fs::path tmp = folder / "tmp.zip";
  const TServerSettings& settings = Base::ServerSettings;
  const plat::ZipLimits limits{static_cast<std::uint64_t>(settings.UnpackEntryLimitMB) << 20,
                               static_cast<std::uint64_t>(settings.UnpackLimitMB) << 20};
  plat::writeFileAtomic(tmp, std::string_view(reinterpret_cast<const char*>(ms.data()), ms.size()));
  try {
    plat::extractZip(tmp, folder, limits);
  } catch (...) {
    std::error_code ec;
    fs::remove(tmp, ec);
    throw;
  }
  std::error_code ec;
  fs::remove(tmp, ec);
}

constexpr const char* kSource = "TcoZOROzuriv.SetMeasurementHolterDiagnosys";

// name.ext -> name_<stamp>.ext
std::string stamped(const std::string& file, const std::string& stamp) {
  const fs::path p(file);
  return p.stem().string() + "_" + stamp + p.extension().string();
}

// The report files of a package that are kept under stamped names when replaced.
std::vector<std::string> reportFiles(const std::string& sid) {
  return {"report.rtf", "data" + sid + ".bpw", "d" + sid + ".bpw", "report.pdf", "device.info", "sign.dta"};
}

// The stamped copies of the file in the folder (name_<stamp>.ext, the stamp
// ddmmyyhhnnss and the milliseconds; the name in any letter case, as the
// folder's own file is copied), newest first.
std::vector<fs::path> stampedCopies(const std::string& folder, const std::string& file) {
  const fs::path p(file);
  const std::string prefix = plat::upperRu(p.stem().string() + "_"), ext = plat::upperRu(p.extension().string());
  std::vector<std::pair<std::string, fs::path>> copies;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    const std::string name = plat::upperRu(e.path().filename().string());
    if (name.size() <= prefix.size() + ext.size() || !name.starts_with(prefix) || !name.ends_with(ext)) continue;
    const std::string stamp = name.substr(prefix.size(), name.size() - prefix.size() - ext.size());
    if (stamp.size() < 13 || stamp.size() > 15 || stamp.find_first_not_of("0123456789") != std::string::npos) continue;
    // Ordered by year, month, day, time and milliseconds.
    const std::string key = stamp.substr(4, 2) + stamp.substr(2, 2) + stamp.substr(0, 2) + stamp.substr(6, 6) +
                            std::string(15 - stamp.size(), '0') + stamp.substr(12);
    copies.emplace_back(key, e.path());
  }
  std::sort(copies.begin(), copies.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<fs::path> out;
  for (auto& c : copies) out.push_back(std::move(c.second));
  return out;
}

// Only the newest `kept` stamped copies of each report file stay.
void dropOldCopies(const std::string& folder, const std::string& sid, std::int32_t kept) {
  for (const std::string& name : reportFiles(sid)) {
    const std::vector<fs::path> copies = stampedCopies(folder, name);
    for (std::size_t i = static_cast<std::size_t>(kept); i < copies.size(); ++i) {
      std::error_code ec;
      fs::remove(copies[i], ec);
      BaseLog::SaveToLog("SetHolterDiagnosys",
                         copies[i].string() + (ec ? " cannot be removed: " + ec.message()
                                                  : " removed: only the newest " + std::to_string(kept) +
                                                        " copies of " + name + " are kept"));
    }
  }
}

void logDecisionNull(TFBase& base, std::int32_t id, const std::string& when) {
  if (ConclusionStore::decisionIsNull(base, id))
    BaseLog::SaveToLog("SetHolterDiagnosys", when + " Consulting id=" + std::to_string(id) + " decision is null");
}

// The text of the parent's child of that name; empty without the parent or
// the child.
std::string childText(xmlNode* parent, const char* name) {
  xmlNode* n = parent ? plat::xml::childNamed(parent, name) : nullptr;
  return n ? plat::xml::textOf(n) : std::string();
}

} // namespace

void SetHolterDiagnosys(TFBase& base, std::int32_t MeasurementID, const std::vector<std::uint8_t>& Package,
                        std::string_view ExpertName, std::string_view) {
  const std::string sid = std::to_string(MeasurementID);
  BaseLog::SaveToTempLog("SetHolterDiagnosys", "MeasurementID=" + sid);
  // The name becomes the study's consultant, which the answers and the
  // result files name: it holds only what they can hold.
  ConclusionStore::checkCharacters("имени эксперта", ExpertName);
  const std::string sql = "select pacient_id,inputdatetime,holtertype from study where id=" + sid;
  std::int32_t patientId = 0, holterType = 0;
  plat::TDateTime input = 0;
  try {
    plat::db::Transaction tr(base.MainDatabase(), true);
    plat::db::Statement st(tr, "select pacient_id,inputdatetime,holtertype from study where id=:id");
    st.set("id", MeasurementID);
    if (!st.fetch()) throw TMyException(ErrorKind::NotFound, kSource, "Исследование № " + sid + " не найдено");
    patientId = static_cast<std::int32_t>(st.row().asInt(0));
    input = st.row().asDays(1);
    holterType = static_cast<std::int32_t>(st.row().asInt(2));
    st.close();
    tr.commit();
  } catch (const std::exception& e) {
    throw TMyException(kSource, std::string(e.what()) + " SQL=" + sql);
  }
  BaseLog::SaveToTempLog("SetHolterDiagnosys", "OID=" + std::to_string(patientId));

  const std::string patientFolder = plat::includeTrailingSep(DataPath) + "Objects/" + std::to_string(patientId);
  const std::string measurements = patientFolder + "/Measurements";
  const std::string timeId = Base::TimeID(input);
  const std::string folder = measurements + "/" + timeId + "/";
  std::vector<std::string> made;  // the stamped copies of this package
  try {
    // The package goes into the data tree and nowhere else: a patient or
    // measurement folder that is a link leading out of it is refused before
    // anything is copied or unpacked.
    plat::folderInside(plat::nativePath(DataPath), measurements, true);
    if (fs::exists(fs::symlink_status(folder))) plat::folderInside(plat::nativePath(DataPath), folder, false);
    BaseLog::SaveToTempLog("SetHolterDiagnosys", "SaveToFile " + patientFolder + "/diagnosys" + sid + ".zip");
    const std::string stamp = BaseLog::GetCatalogNameFromDT(plat::now());
    try {
      for (const std::string& name : reportFiles(sid)) {
        // The folder's own file of the name, in whatever letter case it has.
        const std::string own = FolderFile(folder, name);
        if (!fs::is_regular_file(own)) continue;
        made.push_back(FolderFile(folder, stamped(fs::path(own).filename().string(), stamp)));
        if (!TFileSystemHelper::FileCopy(own, made.back()))
          throw std::runtime_error("The file " + own + " could not be kept under a stamped name");
      }
      // A package that cannot be unpacked whole (damaged, naming a place
      // outside the folder, or unpacking to more than the settings allow)
      // fails the request: an older report in the folder must not pass for
      // the new one, and the copies made for it go again.
      Unzip(Package, measurements);
    } catch (...) {
      for (const std::string& copy : made) {
        std::error_code ec;
        fs::remove(copy, ec);
      }
      throw;
    }
  } catch (const std::exception& e) {
    throw TMyException(kSource + std::string(" Unzip"), std::string(e.what()) + " str=" + measurements);
  }
  dropOldCopies(folder, sid, Base::ServerSettings.KeptReportCopies);

  // The name comes from the package: only a plain file name of the folder
  // is taken, never a path that reaches elsewhere.
  const std::string start = plat::IniFile(FolderFile(folder, "pacient.dta")).readString("DB", "StartXmlFileName", "");
  if (!start.empty() && !IsPlainFileName(start))
    BaseLog::SaveToLog("SetHolterDiagnosys", "StartXmlFileName is not a plain file name, not taken: " + start);
  else if (!start.empty() && FolderHasFile(folder, start)) {
    const std::string file = FolderFile(folder, start);
    ParusExchange::copyToParusFolder(file, "SetHolterDiagnosys FileCopy " + file);
    if (ParusExchange::misConnected(base)) {
      plat::xml::ParseResult p = plat::xml::parseFile(file);
      if (!p.doc) throw TMyException(ErrorKind::BadInput, "SetHolterDiagnosys MIS.fdb " + file, p.error);
      xmlNode* root = xmlDocGetRootElement(p.doc.get());
      std::string code, card;
      if (root && plat::xml::nameIs(root, "ROOT")) {
        code = childText(root, "Code");
        card = childText(plat::xml::childNamed(root, "DataPacient"), "Amcart");
      }
      ParusExchange::insertMainRow(base, MeasurementID, code, ExpertName, file, card);
    }
  }

  bool report = false;
  for (const std::string& name :
       {std::string("report.rtf"), "data" + sid + ".bpw", "d" + sid + ".bpw", std::string("report.pdf")})
    report = report || FolderHasFile(folder, name);
  if (!report)
    throw TMyException("SetHolterDiagnosys", "Файл " + measurements + "/" + timeId + "/report.rtf не существует!");

  ConclusionStore::ExpertIds ids;
  try {
    ids = ConclusionStore::expertIds(base, std::string(ExpertName), "SetHolterDiagnosys", "");
  } catch (const std::exception& e) {
    throw TMyException(kSource, std::string(e.what()) + " SQL=" + sql);
  }
  logDecisionNull(base, MeasurementID, "before");
  try {
    plat::db::Transaction tr(base.MainDatabase());
    plat::db::Statement st(tr,
                           "update study set Consulting=:Consulting,Doctor_id=:doctor_id,"
                           "consultant_id=:consultant_ID where id=:id");
    st.set("Consulting", 1);
    st.set("doctor_id", ids.doctorId);
    st.set("consultant_ID", ids.consultantId);
    st.set("id", MeasurementID);
    BaseLog::SaveToLog("SetHolterDiagnosys", "update ExecSQL consulting " + sid);
    st.execute();
    tr.commit();
    BaseLog::SaveToLog("SetHolterDiagnosys", "update Commit consulting " + sid);
  } catch (const std::exception& e) {
    throw TMyException(kSource, std::string(e.what()) + " SQL=" + sql);
  }
  logDecisionNull(base, MeasurementID, "after");
  if (holterType == 1 && FolderHasFile(folder, "statistic.xml")) {
    BaseLog::SaveToLog("SetHolterDiagnosys", "addHolterStatistic");
    holter::addHolterStatistic(base.MainDatabase(), MeasurementID, FolderFile(folder, "statistic.xml"));
  }
  ConclusionStore::setZaklTime(base, MeasurementID);
}

} // namespace q12
