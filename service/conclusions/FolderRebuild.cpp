// Rebuilds of a patient's data folder (UpdatePatient) and of one
// measurement folder (UpdateMeasurement) from the database: the
// patient's data.xml, and for each rebuilt study its analysis run again with
// result.xml, data.xml, RRX6.xml, res.xml, data.bin and dataf.bin.
//
// The patient folder is <data folder>/Objects/<patient id>; its last name is
// the patient id. A folder outside the data folder's Objects is refused.
#include "service/conclusions/FolderRebuild.h"

#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/BaseLog.h"
#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/unitMyException.h"
#include "platform/DateTime.h"
#include "platform/FileIO.h"
#include "platform/Path.h"
#include "service/backend/Base.h"
#include "service/backend/BaseSettings.h"
#include "service/backend/StudyLoad.h"
#include "service/conclusions/MeasurementPackage.h"
#include "service/conclusions/RebuiltResult.h"
#include "service/intake/DataBin.h"
#include "service/intake/MeasurementFolder.h"
#include "service/intake/Registration.h"
#include "service/record/PacientInfo.h"
#include "service/record/VelunarECG_DB.h"

namespace q12 {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAnsiDocument = "<?xml version='1.0' encoding='windows-1251'?> <ROOT></ROOT>";

// The patient folder the client named, with a final separator, once it is
// known to lie inside the data folder's Objects (the data folder's other
// trees hold the devices' and experts' descriptions and the folders
// devices drop for registration). Nothing is allowed while the data folder
// is not known.
std::string patientFolderOf(std::string_view PatientFolder, std::string_view source) {
  std::vector<fs::path> roots;
  if (!DataPath.empty()) roots.push_back(plat::includeTrailingSep(plat::includeTrailingSep(DataPath) + "Objects"));
  // A folder the client may name, but no patient's folder.
  if (!roots.empty() && InsideAllowedRoots(PatientFolder) && !InsideRoots(PatientFolder, roots))
    throw TMyException(ErrorKind::BadInput, source,
                       "Папка пациента лежит вне папки " + plat::excludeTrailingSep(roots.front().string()) + ": " +
                           std::string(PatientFolder));
  return plat::includeTrailingSep(ConfinedPath(PatientFolder, roots, source));
}

// The patient id: the folder's last name as a decimal number.
std::int32_t patientIdOf(const std::string& folder) {
  const std::string bare = plat::excludeTrailingSep(folder);
  const std::string name = bare.substr(bare.find_last_of('/') + 1);
  const bool digits = !name.empty() && name.size() <= 9 &&
                      std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); });
  if (!digits) throw TMyException(ErrorKind::BadInput, "UpdatePatient", "'" + name + "' is not a valid integer value");
  return std::stoi(name);
}

// A patient id that names a patient: one with a row, or with studies (a
// study whose patient row is gone is rebuilt still). TMyException "Пациент
// № <id> не найден" otherwise; nothing is made then.
void requirePatient(plat::db::Database& db, std::int32_t patient, std::string_view source) {
  const auto any = [&](const char* sql) {
    return plat::db::selectFirst(db, sql, {{"id", std::int64_t{patient}}}, plat::db::Access::ReadOnly).has_value();
  };
  if (!any("select id from pacient where id=:id") && !any("select first 1 id from study where pacient_id=:id"))
    throw TMyException(ErrorKind::NotFound, source, "Пациент № " + std::to_string(patient) + " не найден");
}

// Two diagnosis codes of a KD blob: its first and second 16-bit values
// (unsigned, little-endian); a code the blob is too short for is 0.
struct TDiagnosisCodes {
  std::uint16_t first = 0, second = 0;
  bool pacemaker() const { return first == 21 || second == 21; }
};
TDiagnosisCodes codesOf(const plat::db::Bytes& kd) {
  const auto at = [&](std::size_t i) -> std::uint16_t {
    return kd.size() >= 2 * i + 2 ? static_cast<std::uint16_t>(kd[2 * i] | kd[2 * i + 1] << 8) : 0;
  };
  return {at(0), at(1)};
}

std::string birthDateText(const plat::db::Row& r, std::string_view column) {
  return r.isNull(column) ? std::string() : plat::dateToStr(r.asDays(column));
}
std::string fullName(const plat::db::Row& r) {
  return r.asText("FAM") + " " + r.asText("NAME") + " " + r.asText("PNAME");
}
std::string genderText(const plat::db::Row& r) { return r.asInt("GENDER") == 1 ? "М" : "Ж"; }

// The first row of a query with the id bound as :id; nullopt without one.
std::optional<plat::db::Row> oneRow(plat::db::Database& db, std::string_view sql, std::int32_t id) {
  return plat::db::selectFirst(db, sql, {{"id", std::int64_t{id}}}, plat::db::Access::ReadOnly);
}

void saveDocument(xmlDoc* doc, const std::string& file) {
  const Bytes bytes = SystemXml::save(doc);
  plat::writeFileAtomic(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// An empty PacemakerFile.xml in the folder (an existing one is emptied).
void writePacemakerFile(const std::string& folder) {
  plat::writeFileAtomic(FolderFile(folder, "PacemakerFile.xml"), "");
}

// The patient's data.xml of a rebuild (ID, Name, Address, BirthDate,
// Gender, two empty elements and, with codes, Diagnose1 and Diagnose2).
// False when the patient has no row.
bool writePatientDataXml(plat::db::Database& db, std::int32_t patient, const std::string& file,
                         TDiagnosisCodes* codes) {
  const std::optional<plat::db::Row> r =
      oneRow(db, "select id, fam, name, pname, birth_date, gender, address, kd from pacient where id = :id", patient);
  if (!r) return false;
  plat::xml::Doc d = SystemXml::fromText(kAnsiDocument);
  xmlNode* root = xmlDocGetRootElement(d.get());
  plat::xml::addTextChild(root, "ID", std::to_string(r->asInt("ID")));
  plat::xml::addTextChild(root, "Name", fullName(*r));
  plat::xml::addTextChild(root, "Address", r->asText("ADDRESS"));
  plat::xml::addTextChild(root, "BirthDate", birthDateText(*r, "BIRTH_DATE"));
  plat::xml::addTextChild(root, "Gender", genderText(*r));
  plat::xml::addTextChild(root, "TextDescription", "");
  plat::xml::addTextChild(root, "DateOfCreated", "");
  if (codes) {
    *codes = codesOf(r->asBytes("KD"));
    plat::xml::addTextChild(root, "Diagnose1", std::to_string(codes->first));
    plat::xml::addTextChild(root, "Diagnose2", std::to_string(codes->second));
  }
  saveDocument(d.get(), file);
  return true;
}

// RRX6.xml of a study: its cycle tables and its main ECG row's breath,
// rate and amplitude.
void writeRrx6(TFBase& base, std::int32_t study, const std::string& file) {
  plat::xml::Doc d = SystemXml::fromText(kAnsiDocument);
  AddStudyValues(base, xmlDocGetRootElement(d.get()), "Tek", study);
  saveDocument(d.get(), file);
}

// The measurement data.xml of the measurement folder rebuild (Windows-1251):
// the values of the package's UTF-8 form in an order of its own, with the
// study's source, domains, ids, examination number and the doctor's values.
// Glob's working codes (ish) stay as they were.
void writeMeasurementDataXml(TFBase& base, std::int32_t patient, std::int32_t study, std::int64_t kons,
                             const std::string& file) {
  plat::db::Database& db = base.MainDatabase();
  const plat::PI16 kd1 = ish.kd1, kd2 = ish.kd2;
  const TMeasurementDataValues v = readMeasurementDataValues(db, patient, study);
  ish.kd1 = kd1;
  ish.kd2 = kd2;
  plat::xml::Doc d;
  xmlNode* root = nullptr;
  GuardStep("doc:=CoDOMDocument.Create;", [&] {
    d = SystemXml::fromText(kAnsiDocument);
    root = xmlDocGetRootElement(d.get());
    for (const char* empty : {"DateTimeOfCreated", "DATAFile", "AudioDescriptionFile", "TextDescription"})
      plat::xml::addTextChild(root, empty, "");
    xmlNode* object = plat::xml::addTextChild(root, "Object", "");
    plat::xml::addTextChild(object, "ID", std::to_string(patient));
    xmlNode* data = plat::xml::addTextChild(object, "DATA", "");
    plat::xml::addTextChild(data, "DateOfCreated", "");
    plat::xml::addTextChild(data, "Name", v.name);
    plat::xml::addTextChild(data, "BirthDate", v.birthDate);
    plat::xml::addTextChild(data, "Gender", v.gender);
    plat::xml::addTextChild(data, "Address", v.address);
    plat::xml::addTextChild(data, "Constitution", ConstitutionText(kons));
    for (int i = 0; i < 2; ++i) {
      const std::string n = std::to_string(i + 1);
      plat::xml::addTextChild(data, ("Diagnose" + n).c_str(), std::to_string(v.codes[static_cast<std::size_t>(i)]));
      if (const auto& text = v.diagnoseTexts[static_cast<std::size_t>(i)])
        plat::xml::addTextChild(data, ("DiagnoseText" + n).c_str(), *text);
    }
    plat::xml::addTextChild(data, "IVR", v.pacemaker() ? "1" : "0");
    plat::xml::addTextChild(data, "TextDescription", "");
  });
  const std::optional<plat::db::Row> s = GuardStep("select kd", [&] {
    return oneRow(db, "select source, domains, studyguid, pacient_id from study where id = :id", study);
  });
  GuardStep("CatName", [&] {
    const auto text = [&](const char* column) { return s ? s->asText(column) : std::string(); };
    const auto optional = [&](const char* name, const std::string& value) {
      if (!value.empty()) plat::xml::addTextChild(root, name, value);
    };
    plat::xml::addTextChild(root, "OperatorID", v.operatorId);
    plat::xml::addTextChild(root, "OperatorPhoneNumber", v.operatorPhoneNumber);
    if (!v.externalId.empty())
      plat::xml::addTextChild(plat::xml::addTextChild(root, "EMIASKIS", ""), "ExternalID", v.externalId);
    optional("SNILS", v.snils);
    optional("MISPerson_ID", v.mispersonId);
    optional("GlobAriadnaData", v.globAriadnaData);
    optional("ParusXMLFileName", v.parusXmlFileName);
    plat::xml::addTextChild(root, "MIP_ID_Num", v.mipIdNum);
    plat::xml::addTextChild(root, "Source", text("SOURCE"));
    plat::xml::addTextChild(root, "Domains", text("DOMAINS"));
    plat::xml::addTextChild(root, "MeasurementID", std::to_string(study));
    plat::xml::addTextChild(root, "PatientID", text("PACIENT_ID"));
    plat::xml::addTextChild(root, "ExamNumber", std::to_string(base.getExaminationNumber(study)));
    plat::xml::addTextChild(root, "StudyGUID", text("STUDYGUID"));
    plat::xml::addTextChild(root, "RegNum", std::to_string(v.regNum));
    plat::xml::addTextChild(root, "LocalNumber", std::to_string(v.localNumber));
    optional("OrganizationOID", v.organizationOID);
    optional("OrganizationOGRN", v.organizationOGRN);
    plat::xml::addTextChild(root, "Transformed", "1");
    plat::xml::addTextChild(root, "Type", std::to_string(v.type));
    plat::xml::addTextChild(root, "Frequency", std::to_string(v.frequency));
    plat::xml::addTextChild(root, "Amplitude", std::to_string(v.amplitude));
    TPacientInfo& current = *base.Analysis().Pacient();
    current.clearDoctorValues();
    current.LoadDoctorValues(db, study);
    if (current.DoctorValues.CSS > 0) current.addChildDoctorValues(root);
    saveDocument(d.get(), file);
    if (v.pacemaker()) writePacemakerFile(plat::extractFilePath(file));
  });
}

// One row of a rebuild's study list.
struct TListedStudy {
  std::int32_t id = 0;
  plat::TDateTime input = 0;
  std::int64_t kons = 0;
};

// The patient's studies that a rebuild walks, oldest first: not long-lead
// and not Holter, and with refusedToo false also not refused unless
// consulted.
std::vector<TListedStudy> studyList(plat::db::Database& db, std::int32_t patient, bool refusedToo) {
  std::string sql = "select id, inputdatetime, kons from study where pacient_id = :id";
  if (!refusedToo) sql += " and ((comment <> 'отказ' and comment <> 'ОТКАЗ') or consulting > 0)";
  sql +=
      " and (dlit <> 1 or dlit is null) and (holtertype not in (1, 2, 3) or holtertype is null) order by "
      "inputdatetime, id";
  plat::db::Transaction tr(db, true);
  plat::db::Statement q(tr, sql);
  q.set("id", patient);
  std::vector<TListedStudy> list;
  while (q.fetch()) list.push_back({static_cast<std::int32_t>(q.row().asInt(0)), q.row().asDays(1), q.row().asInt(2)});
  q.close();
  tr.commit();
  return list;
}

std::string boolText(bool b) { return b ? "True" : "False"; }

// The rebuilt result of one walked study; false when the study is left.
// A comparison study that cannot be loaded fails the run: the files of the
// studies not yet walked would otherwise stay stale behind a reply of
// success.
bool rebuiltResult(TFBase& base, TRebuildVariant variant, std::int32_t patient, const std::string& folder,
                   const TListedStudy& row) {
  switch (RebuildMeasurementResult(base, variant, {patient, folder, row.id, row.input})) {
    case TRebuiltStudy::Written: return true;
    case TRebuiltStudy::Left: return false;
    case TRebuiltStudy::RunEnds: break;
  }
  throw TMyException(ErrorKind::Internal, variant == TRebuildVariant::Patient ? "UpdatePatient" : "UpdateMeasurement",
                     "Исследование № " + std::to_string(Base::StudyID) + " для сравнения с исследованием № " +
                         std::to_string(row.id) + " не загружено");
}

} // namespace

void UpdatePatient(TFBase& base, std::string_view PatientFolder, bool UpdateFiles, bool UpdateSubFolders) {
  BaseLog::SaveToLog("UpdatePatient", "PatientFolder=" + std::string(PatientFolder) + " UpdateFiles=" +
                                          boolText(UpdateFiles) + " UpdateSubFolders=" + boolText(UpdateSubFolders));
  const std::int32_t savedPacientNum = base.PacientNum(), savedStudyID = Base::StudyID;
  const std::string folder = patientFolderOf(PatientFolder, "UpdatePatient");
  const std::int32_t patient = patientIdOf(folder);
  plat::db::Database& db = base.MainDatabase();
  requirePatient(db, patient, "UpdatePatient");
  fs::create_directories(folder + "Measurements");
  base.GetListID(patient);

  TDiagnosisCodes runCodes;
  if (UpdateFiles || !FolderHasFile(folder, "data.xml")) {
    const bool written = GuardStep("UpdatePatient " + folder + "data.xml", [&] {
      return writePatientDataXml(db, patient, FolderFile(folder, "data.xml"), &runCodes);
    });
    if (written && runCodes.pacemaker()) writePacemakerFile(folder);
  }

  std::vector<TListedStudy> list = studyList(db, patient, false);
  if (list.size() > 20) list.erase(list.begin(), list.end() - 20);
  for (const TListedStudy& row : list) {
    const std::string measurement = GuardStep("ForceDirectories", [&] {
      Base::InpDateTele = row.input;
      const std::string m = folder + "Measurements/" + Base::TimeID(row.input) + "/";
      fs::create_directories(m);
      return m;
    });
    if (!UpdateSubFolders || !rebuiltResult(base, TRebuildVariant::Patient, patient, folder, row)) continue;
    if (!FolderHasFile(measurement, "data.xml"))
      CreateTekDataXML(base.MainDatabase(), measurement, row.id,
                       {.patientId = patient, .kons = static_cast<std::int32_t>(row.kons), .withMedsister = false});
    if (!FolderHasFile(measurement, "RRX6.xml"))
      GuardStep("rrx6", [&] { writeRrx6(base, row.id, FolderFile(measurement, "RRX6.xml")); });
    RebuildData_Bin(base.MainDatabase(), row.id, measurement, DataBinFolder::Patient);
  }
  Base::StudyID = savedStudyID;
  base.SetPacientNum(savedPacientNum);
}

void UpdateMeasurement(TFBase& base, std::string_view PatientFolder, std::string_view TimeID) {
  const std::int32_t savedPacientNum = base.PacientNum(), savedStudyID = Base::StudyID;
  const std::string folder = patientFolderOf(PatientFolder, "UpdateMeasurement");
  const std::string bare = plat::excludeTrailingSep(folder);
  const std::int32_t patient =
      GuardStep("UpdateMeasurement before not FileExists data.xml ind=" + bare.substr(bare.find_last_of('/') + 1) +
                    " str=" + folder,
                [&] {
                  const std::int32_t id = patientIdOf(folder);
                  requirePatient(base.MainDatabase(), id, "UpdateMeasurement");
                  fs::create_directories(folder + "Measurements");
                  return id;
                });
  const std::string ind = std::to_string(patient);
  plat::db::Database& db = base.MainDatabase();
  if (!FolderHasFile(folder, "data.xml"))
    GuardStep("UpdateMeasurement  not FileExists data.xml ind=" + ind + " str=" + folder,
              [&] { writePatientDataXml(db, patient, FolderFile(folder, "data.xml"), nullptr); });
  const std::vector<TListedStudy> list =
      GuardStep("UpdateMeasurement before cnt>0 ind=" + ind, [&] { return studyList(db, patient, true); });
  for (const TListedStudy& row : list) {
    const std::string measurement = GuardStep("ForceDirectories", [&] {
      Base::InpDateTele = row.input;
      if (Base::TimeID(row.input) != TimeID) return std::string();
      const std::string m = folder + "Measurements/" + Base::TimeID(row.input) + "/";
      fs::create_directories(m);
      return m;
    });
    if (measurement.empty() || !rebuiltResult(base, TRebuildVariant::Measurement, patient, folder, row)) continue;
    writeMeasurementDataXml(base, patient, row.id, row.kons, FolderFile(measurement, "data.xml"));
    GuardStep("rrx6", [&] { writeRrx6(base, row.id, FolderFile(measurement, "RRX6.xml")); });
    CreatePredResXML(base.MainDatabase(), row.id, measurement);
    RebuildData_Bin(base.MainDatabase(), row.id, measurement, DataBinFolder::Measurement);
  }
  Base::StudyID = savedStudyID;
  base.SetPacientNum(savedPacientNum);
}

} // namespace q12
