// Registration of a measurement folder (regqxw): the patient found
// or created, the study and its ECG row, the engine's analysis stored, the
// conclusion laid out and compared with the previous ECG; a long-term
// measurement gets its study row and its copy in the data tree.
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/BaseLog.h"
#include "core/FileSystemHelper.h"
#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/Glob_ra.h"
#include "core/Q12ECG.h"
#include "core/unitMyException.h"
#include "platform/Cp1251.h"
#include "platform/DateTime.h"
#include "platform/FileIO.h"
#include "platform/FloatText.h"
#include "platform/IniFile.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "platform/Xml.h"
#include "service/backend/Base.h"
#include "service/backend/BaseSettings.h"
#include "service/backend/CatalogArr.h"
#include "service/holter/HolterMeasurement.h"
#include "service/holter/HolterStatistic.h"
#include "service/intake/EngineCall.h"
#include "service/intake/MeasurementFolder.h"
#include "service/intake/ProbeFiles.h"
#include "service/intake/Registration.h"
#include "service/intake/StudyAttachments.h"
#include "service/intake/tele_qxw_work.h"
#include "service/record/PacientInfo.h"
#include "service/record/VelunarECG_DB.h"

namespace q12 {

namespace fs = std::filesystem;

namespace Base {
plat::TDateTime InpDateTele = 0;
std::int32_t PreAddr = 1;
} // namespace Base

namespace {

constexpr std::string_view kNoSignal = "Не получен файл с ЭКГ!";
constexpr std::string_view kNoName = "Не введены Ф.И.О. пациента!";

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

// The folder name as a TimeID: ddmmyyhhnnss.
plat::TDateTime InputTime(const std::string& name) {
  const auto part = [&](std::size_t at) {
    if (name.size() < at + 2 || !std::isdigit(static_cast<unsigned char>(name[at])) ||
        !std::isdigit(static_cast<unsigned char>(name[at + 1])))
      throw TMyException(ErrorKind::BadInput, "regqxw", "'" + name + "' is not a measurement time ddmmyyhhnnss");
    return std::stoi(name.substr(at, 2));
  };
  const plat::DateTimeParts p{2000 + part(4), part(2), part(0), part(6), part(8), part(10), 0};
  if (p.month < 1 || p.month > 12 || p.day < 1 || p.day > 31 || p.hour > 23 || p.minute > 59 || p.second > 59)
    throw TMyException(ErrorKind::BadInput, "regqxw", "'" + name + "' is not a measurement time ddmmyyhhnnss");
  return plat::encodeDateTime(p);
}

void writeUtf8Lines(const std::string& file, const std::vector<std::string>& lines) {
  plat::writeFileAtomic(file, joinLines(lines));
}

std::string treeFolder(std::int32_t patient, const std::string& folderName) {
  return plat::includeTrailingSep(DataPath) + "Objects/" + std::to_string(patient) + "/Measurements/" + folderName;
}

// Whether the object folder is a patient's folder of a data tree
// (<data>/Objects/<patient>/): a folder registered from there lies in the
// patient's own tree, not in a device's.
bool isPatientFolder(const std::string& objectFolder) {
  const std::string parent = plat::extractFileName(plat::extractFileDir(plat::excludeTrailingSep(objectFolder)));
  return plat::upperAscii(parent) == "OBJECTS";
}

// The patient whose folder of the installation's data tree the object folder
// is (<DataPath>/Objects/<id>/, the id decimal digits); 0 for any other.
std::int32_t patientOfFolder(const std::string& objectFolder) {
  const std::string folder = plat::excludeTrailingSep(objectFolder);
  if (!isPatientFolder(folder) || DataPath.empty()) return 0;
  std::error_code ec;
  const fs::path objects = fs::weakly_canonical(fs::path(plat::includeTrailingSep(DataPath) + "Objects"), ec);
  if (ec || fs::weakly_canonical(fs::path(plat::extractFileDir(folder)), ec) != objects || ec) return 0;
  return plat::tryDecimalInt(plat::extractFileName(folder)).value_or(0);
}

// One value of the study row (":id" the study), logged under RegTeleQXW.
void updateStudy(plat::db::Database& db, std::string_view column, std::int32_t id, std::string_view sql,
                 const std::function<void(plat::db::Statement&)>& bind) {
  Base::UpdateStudyRow(db, "RegTeleQXW", "RegTeleQXW", column, id, sql, bind);
}

bool hasStudyStatistic(plat::db::Database& db, std::int32_t study) {
  plat::db::Transaction tr(db, true);
  plat::db::Statement q(tr, "select count(*) from studystatistic where study_id = :s");
  q.set("s", study);
  const bool found = q.fetch() && q.row().asInt(0) > 0;
  q.close();
  tr.commit();
  return found;
}

void addStudyStatistic(plat::db::Transaction& tr, std::int32_t study) {
  plat::db::Statement ss(tr, "insert into studystatistic (study_id, registrationtime) values (:s, :now)");
  ss.set("s", study);
  ss.setDays("now", plat::now());
  ss.execute();
}

} // namespace

bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find(':') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

void WriteAnsiLines(const std::string& file, const std::vector<std::string>& lines) {
  plat::writeFileAtomic(file, plat::toCp1251(joinLines(lines)));
}

std::string DataTreeOf(const std::string& measurementsFolder) {
  std::string tree = plat::excludeTrailingSep(measurementsFolder);
  for (int i = 0; i < 3; ++i) tree = plat::extractFileDir(tree);
  return tree;
}

void CopyMeasurementFiles(const std::string& root, const std::string& folder, const std::string& target,
                          bool keepExisting, bool refuseFolders) {
  const fs::path into = plat::folderInside(root, target, true);
  std::vector<fs::path> entries;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) entries.push_back(e.path());
  std::sort(entries.begin(), entries.end());
  for (const fs::path& entry : entries) {
    const std::string name = entry.filename().string();
    const fs::file_status st = fs::symlink_status(entry);
    if (fs::is_directory(st)) {
      if (refuseFolders)
        throw TMyException(ErrorKind::BadInput, "regqxw", "a folder cannot be copied as a file: " + entry.string());
      // A sub-folder is copied with what it holds, by the same rules.
      CopyMeasurementFiles(root, entry.string(), FolderFile(into.string(), name), keepExisting, false);
      continue;
    }
    if (!fs::is_regular_file(st)) {
      BaseLog::SaveToLog("CopyMeasurementFiles", entry.string() + (fs::is_symlink(st) ? " is a link" : " is no file") +
                                                     ": not copied into " + target);
      continue;
    }
    // A file of the copy with the same name in another letter case is the one replaced (or kept).
    const std::string copy = FolderFile(into.string(), name);
    if (keepExisting && fs::exists(fs::symlink_status(copy))) continue;
    plat::copyFileInside(root, entry, copy);
  }
}

namespace {

// The study of a long-term measurement: the first of the patient's with the
// folder name and type; 0 without one.
std::int32_t longTermStudy(plat::db::Transaction& tr, std::int32_t patient, const std::string& folderName,
                           std::int32_t type) {
  plat::db::Statement q(tr,
                        "select first 1 id from study where pacient_id = :p and refer = :r and holtertype = :t "
                        "order by id");
  q.set("p", patient);
  q.set("r", folderName);
  q.set("t", type);
  const std::int32_t id = q.fetch() ? static_cast<std::int32_t>(q.row().asInt(0)) : 0;
  q.close();
  return id;
}

// A new study row of a long-term measurement with its statistics row: the
// recorder's description files (in the folder, else in its copy in the data
// tree) give its fields.
std::int32_t insertLongTermStudy(plat::db::Transaction& tr, const std::string& path, const std::string& target,
                                 std::int32_t patient, const std::string& folderName, std::int32_t type,
                                 plat::TDateTime inputTime, const TObjectDescription& object) {
  const bool recorder = type == 1 || type == 3;
  const auto file = [&](const char* name) {
    return FolderFile(FolderHasFile(path, name) ? path : plat::includeTrailingSep(target), name);
  };
  const TPacientDta dta = ReadPacientDta(file("pacient.dta"));
  const TECG_Unique_Descriptor uid = ReadUidDta(file("uid.dta"));
  const Holter hol = ReadHolDta(file("hol.dta"));
  std::string comment;
  if (recorder) comment = dta.addcomment;
  if (type == 7 || type == 8) comment = Base::sparcFileName;
  try {
    const auto nobody = [&](const char* procedure) {
      plat::db::Statement q(tr, std::string("select out_id from ") + procedure + "(:n)");
      q.set("n", std::string());
      const std::int32_t id = q.fetch() ? static_cast<std::int32_t>(q.row().asInt(0)) : 0;
      q.close();
      return id;
    };
    const std::int32_t doctor = nobody("GET_Doctor_ID"), nurse = nobody("GET_Medsister_ID"),
                       consultant = nobody("GET_Consultant_ID");
    plat::db::Statement st(tr,
                           "insert into study (pacient_id, refer, holtertype, doctor_id, medsister_id, "
                           "consultant_id, source, domains, inputdatetime, studyguid, otvkol, apmflag, monitorad, "
                           "regnum, comment, dni, \"NUMBER\", dlit) values (:p, :r, :t, :d, :m, :c, :src, :dom, "
                           ":at, :guid, :otv, :apm, :bp, :reg, :com, :dni, :num, :dlit) returning id");
    st.set("p", patient);
    st.set("r", folderName);
    st.set("t", type);
    st.set("d", doctor);
    st.set("m", nurse);
    st.set("c", consultant);
    st.set("src", object.Source);
    st.set("dom", object.Domains);
    st.setDays("at", inputTime);
    st.set("guid", recorder ? dta.GUID : std::string());
    st.set("otv", recorder ? dta.leadscount : 0);
    st.set("apm", recorder ? dta.apmflag : 0);
    st.set("bp", type == 2 ? 1 : (recorder ? dta.bpreg : 0));
    st.set("reg", recorder ? dta.regnum : 0);
    st.set("com", comment);
    st.set("dni", recorder ? dta.day : 0);
    st.set("num", recorder ? static_cast<std::int32_t>(uid.ID_ECG) : 0);
    st.set("dlit", recorder ? static_cast<std::int32_t>(hol.j_e) : 0);
    if (!st.fetch()) throw std::runtime_error("the study row was not inserted");
    const std::int32_t id = static_cast<std::int32_t>(st.row().asInt(0));
    st.close();
    addStudyStatistic(tr, id);
    return id;
  } catch (const std::exception& e) {
    throw TMyException(
        "TcoZOROzuriv.ProcessMeasurementFolder insert study",
        std::string(e.what()) + " " + folderName + " " + comment + " " + std::to_string(plat::charCount(comment)));
  }
}

// The long-term measurement: its study row (found by patient, folder name
// and type, else inserted with its statistics row in one transaction) and
// its copy in the data tree. No analysis, no conclusion.
void registerLongTerm(TFBase& base, TRegistration& reg, const std::string& path, std::string folderName,
                      std::int32_t type, bool fragment, plat::TDateTime inputTime, const TObjectDescription& object,
                      const std::string& description, std::int32_t& stored) {
  plat::db::Database& db = base.MainDatabase();
  // The patient: the description's OBJECT/ID, else the patient whose folder
  // of the data tree the measurement lies in.
  if (base.HolPacID() == 0)
    base.SetHolPacID(patientOfFolder(
        plat::extractFilePath(plat::excludeTrailingSep(plat::extractFilePath(plat::excludeTrailingSep(path))))));
  const std::int32_t patient = base.HolPacID();
  if (reg.CheckFragment && fragment) {
    GuardStep("regqxw CheckFragment ", [&] {
      folderName = folderName.substr(0, folderName.find('.'));
      reg.ComputerConclusion = false;
      const std::string main = FolderFile(treeFolder(patient, folderName), "result.xml");
      if (fs::is_regular_file(main)) TFileSystemHelper::FileCopy(main, FolderFile(path, "result.xml"));
    });
    return;
  }
  // A study of no patient is never stored.
  if (patient == 0)
    throw TMyException(ErrorKind::BadInput, "regqxw",
                       "Долговременная запись " + path + ": в описании " + description +
                           " нет OBJECT/ID, и папка не лежит в папке пациента DATA/Objects/<id>: пациент не "
                           "определён, ничего не сохранено");
  if (!base.PatientExists(patient))
    throw TMyException(
        ErrorKind::NotFound, "regqxw",
        "Пациент № " + std::to_string(patient) + " не найден (OBJECT/ID в " + description + "): ничего не сохранено");
  const std::string target = treeFolder(patient, folderName);
  // Found or inserted in one transaction that keeps other writers of the
  // study table waiting: the same measurement registered by two server
  // instances at once is one study.
  reg.MesID = plat::db::inReservingTransaction(db, {"STUDY"}, kRegistrationLockSeconds, [&](plat::db::Transaction& tr) {
    const std::int32_t found =
        GuardStep("regqxw TDataSet_Create ", [&] { return longTermStudy(tr, patient, folderName, type); });
    if (found > 0) return found;
    return insertLongTermStudy(tr, path, target, patient, folderName, type, inputTime, object);
  });
  stored = reg.MesID;
  // The patient's folders are made inside the data folder: a link planted on
  // the way may not lead the copy out of it.
  const std::string objectDir = plat::includeTrailingSep(DataPath) + "Objects/" + std::to_string(patient);
  GuardStep("regqxw not Directoryexists s HolPacID  ", [&] {
    try {
      plat::folderInside(DataPath, objectDir, true);
    } catch (const std::exception& e) {
      throw TMyException("RegTeleQXW", "Каталог " + objectDir + " не создан! " + e.what());
    }
  });
  GuardStep("regqxw not Directoryexists s HolPacID Measurements " + objectDir + "/Measurements",
            [&] { plat::folderInside(DataPath, objectDir + "/Measurements", true); });
  const bool dtaInFolder = FolderHasFile(path, "pacient.dta");
  GuardStep(std::string(dtaInFolder ? "regqxw  Fileexists pacient.dta " : "regqxw else Fileexists pacient.dta ") +
                path + "pacient.dta",
            [&] {
              const std::string folder = dtaInFolder ? path : plat::folderInside(DataPath, target, true).string();
              plat::IniFile ini(FolderFile(folder, "pacient.dta"));
              ini.writeString("DB", "MeasurementID", std::to_string(reg.MesID));
            });
  GuardStep(fs::is_directory(target) ? "regqxw not DirectoryExists " : "regqxw else not DirectoryExists ",
            [&] { CopyMeasurementFiles(DataPath, path, target, false, true); });
  if (!reg.CheckFragment)
    GuardStep("regqxw not CheckFragment ", [&] {
      plat::IniFile ini(FolderFile(plat::folderInside(DataPath, target, false).string(), "pacient.dta"));
      ini.writeBool("Common", "ECGAtRestFlag", false);
    });
  const std::string statistic = FolderFile(target, "Statistic.xml");
  if (type == 1 && fs::is_regular_file(statistic)) {
    BaseLog::SaveToLog("regqxw ", "addHolterStatistic");
    holter::addHolterStatistic(base.MainDatabase(), reg.MesID, statistic);
  }
}

// The comment a new study is registered with until its analysis is stored:
// the system's refusal, which no comparison takes as a base. A registration
// that ends (fails, is killed) before the analysis is stored leaves the
// study so, and registering the folder again completes it.
constexpr std::string_view kNotAnalysed = "отказ";

// The engine's results of the study stored with it, then its own comment in
// place of the registration's refusal (the analysis last).
void storeAnalysis(TFBase& base, std::int32_t study, const std::string& comment, const TEngineResult& analysis) {
  base.SaveCito(0, analysis.zu);
  StoreMeasurements(base, study, analysis);
  plat::db::inTransaction(base.MainDatabase(), [&](plat::db::Transaction& tr) {
    plat::db::Statement q(tr, "update study set comment = :c where id = :id and comment = :refused");
    q.set("c", comment).set("id", study).set("refused", kNotAnalysed);
    q.execute();
  });
}

bool isNotAnalysed(plat::db::Database& db, std::int32_t study) {
  plat::db::Transaction tr(db, true);
  plat::db::Statement q(tr, "select comment from study where id = :id");
  q.set("id", study);
  const bool refused = q.fetch() && q.row().asText(0) == kNotAnalysed;
  q.close();
  tr.commit();
  return refused;
}

} // namespace

std::string getFIOFromParusXML(const std::string& FName) {
  std::string fio;
  if (!fs::is_regular_file(FName)) return fio;
  const std::string bytes = plat::readInputFile(FName, TFBase::kParusAnswerBytes);
  plat::xml::ParseResult p = plat::xml::parse(bytes.data(), bytes.size());
  if (!p.doc) throw TMyException(ErrorKind::BadInput, "getFIOFromParusXML", FName + ": " + p.error);
  plat::xml::forEachChildElement(xmlDocGetRootElement(p.doc.get()), [&](xmlNode* c) {
    if (plat::xml::upperName(c) != "DATAPACIENT") return;
    plat::xml::forEachChildElement(c, [&](xmlNode* f) {
      if (plat::xml::upperName(f) == "FIO") fio = plat::xml::textOf(f);
    });
  });
  return fio;
}

bool AnalyseAndStore(TFBase& base, std::int32_t study, std::int32_t comparedWith) {
  if (!HasSendableEcg(base.MainDatabase(), study)) return false;
  const TStudyAnalysis analysis = ProcessingJSON(base, study, comparedWith);
  if (!analysis.result) return false;
  StoreMeasurements(base, study, *analysis.result);
  return true;
}

void StoreMeasurements(TFBase& base, std::int32_t study, const TEngineResult& analysis) {
  base.SaveTPR_(study, analysis.tpr);
  TX6 x6{};
  TRR rr{};
  for (int row = 1; row <= 2; ++row) {
    for (int k = 1; k <= 40; ++k) x6[row][k] = static_cast<std::int16_t>(analysis.X6[row][k]);
    for (int k = 0; k <= 40; ++k) rr[row][k] = analysis.RR[row][k];
  }
  base.SaveX6_(study, x6, rr, static_cast<std::uint8_t>(analysis.Cikl[1]), static_cast<std::uint8_t>(analysis.Cikl[2]));
}

void StoreMeasurements(TFBase& base, std::int32_t study) {
  TEngineResult published;
  std::memcpy(&published.tpr, &tpr, sizeof tpr);
  published.X6 = X6;
  published.RR = RR;
  published.Cikl = Cikl;
  StoreMeasurements(base, study, published);
}

namespace {

// Steps of an ECG at rest, after the folder is known to be one.

// The patient's name in the PARUS answer against the one of the folder's
// description, logged as regLog.log in the copy folder, and as regError.log
// as well when the two differ (blanks around them and letter case aside). An
// answer file that cannot be read names nobody: the check fails, the
// registration goes on.
void checkParusName(std::int32_t study, const std::string& path, const TPatientInfo& tp, const std::string& file,
                    const std::string& copies) {
  std::string fio;
  try {
    fio = getFIOFromParusXML(file);
  } catch (const std::exception& e) {
    LogFailure("getFIOFromParusXML", e);
    BaseLog::SaveToLog("RegTeleQXW", "getFIOFromParusXML " + file + ": " + e.what());
  }
  const std::vector<std::string> lines{"tele_qxw_path=" + path, "tpinfo.ParusXMLFileName=" + tp.ParusXMLFileName,
                                       "MesID=" + std::to_string(study), "tpinfo.Name=" + tp.Name,
                                       "FIOFromParusXML=" + fio};
  WriteAnsiLines(copies + "/regLog.log", lines);
  if (plat::upperRu(plat::trimBlanksView(tp.Name)) != plat::upperRu(plat::trimBlanksView(fio)))
    WriteAnsiLines(copies + "/regError.log", lines);
}

// The PARUS answer named by the folder: its name in the study row, the file
// itself in the study's data, and copies kept beside the program's tree.
void storeParusAnswer(TFBase& base, std::int32_t study, const std::string& path, const TPatientInfo& tp) {
  const std::string& name = tp.ParusXMLFileName;
  // The name comes from the client's description: a plain name in the folder, never a path.
  if (!IsPlainFileName(name)) {
    BaseLog::SaveToLog("RegTeleQXW", "ParusXMLFileName is not a plain file name, not taken: " + name);
    return;
  }
  plat::db::Database& db = base.MainDatabase();
  ParusXMLName = name;
  updateStudy(db, "ParusXMLFileName", study, "update study set ParusXMLFileName = :v where id = :id",
              [&](plat::db::Statement& q) { q.set("v", name); });
  const std::string file = FolderFile(path, name);
  if (fs::is_regular_file(file)) base.saveParusXMLFileNameToBase(file, study);
  // The copies keep the folder's own file names; the folder is named by the study id.
  const std::string copies = ParusCopyFolder(study);
  fs::create_directories(copies);
  const auto keep = [&](const std::string& own) {
    TFileSystemHelper::FileCopy(own, FolderFile(copies, fs::path(own).filename().string()));
  };
  if (FolderHasFile(path, "data.xml")) keep(FolderFile(path, "data.xml"));
  if (fs::is_regular_file(file)) keep(file);
  if (fs::path(name).extension() == ".xml") checkParusName(study, path, tp, file, copies);
}

// The folder's patient description; a folder without a name takes the
// name (and, with one, the birth date, gender and card) of the patient its
// object id names.
TPatientInfo folderPatient(TFBase& base, const std::string& path, std::int32_t objectId) {
  TPatientInfo read(path);
  if (read.Name.empty() && objectId >= 1) {
    const TObjectPatient known = base.GetPatientInfoByOID(objectId);
    read.Name = known.Name;
    if (!known.Name.empty()) {
      read.BirthDate = known.BirthDate;
      read.Gender = known.Gender;
      read.Card = known.Card;
    }
  }
  return read;
}

// The folder's recording as an ECG object. A recording without samples is
// refused before anything is stored: an ECG row without data could never be
// read again.
std::unique_ptr<TQ12ECGObj> folderECG(const std::string& path, TPatientInfo& tp, TPacientInfo& record) {
  auto ecg = std::make_unique<TQ12ECGObj>();
  TTeleSignal signal;
  GuardStep("regqxw fs", [&] { LoadTeleSignal(path, tp, signal); });
  try {
    GuardStep("FECGWorkProcessing Processing", [&] { AssembleTeleECG(signal, tp, record, *ecg); });
  } catch (const std::exception& e) {
    Patol = 1;
    throw TMyException("FECGWorkProcessing", e.what());
  }
  GuardStep("regqxw fs", [&] {
    if (ecg->LeadsCount() < 1 || ecg->LenghtECGSec() < 1 || ecg->Frequency() < 1)
      throw TMyException(ErrorKind::BadInput, "regqxw", "the ECG of " + path + " has no samples: nothing is stored");
  });
  return ecg;
}

// The study's rows (and its patient's) stored; stored names the study when
// the rows are committed and a later step fails.
std::int32_t saveStudyRows(TFBase& base, TRegistration& reg, TPacientInfo& record, std::int32_t& stored) {
  // The folder's object id is the patient to update; one that names no
  // patient row would leave the study without its patient.
  if (reg.ObjectID > 0 && !base.PatientExists(reg.ObjectID)) {
    BaseLog::SaveToLog("RegTeleQXW", "object id " + std::to_string(reg.ObjectID) + " names no patient");
    reg.ObjectID = 0;
  }
  // The record's store takes the known patient from there.
  Base::LastPatID = reg.ObjectID;
  try {
    return record.SaveInfo(base.MainDatabase(), reg.PatientID, true, reg.StudyID);
  } catch (...) {
    stored = reg.StudyID;  // a study whose rows are committed
    throw;
  }
}

// The identifiers the description gives the study and its patient, each in
// its column.
void storePatientColumns(TFBase& base, const TPacientInfo& record, std::int32_t patient, std::int32_t study) {
  const auto column = [&](const char* source, const char* label, const std::string& value, auto&& write) {
    try {
      write();
    } catch (const std::exception& e) {
      throw TMyException(source, std::string(e.what()) + " base.Vyru_DB.Pacient." + label + "=" + value);
    }
  };
  if (!record.ExternalID.empty())
    column("saveExternalID", "ExternalID", record.ExternalID, [&] { base.saveExternalID(study, record.ExternalID); });
  if (record.localNumber >= 1)
    column("saveLocalNumber", "localNumber", std::to_string(record.localNumber),
           [&] { base.saveLocalNumber(study, record.localNumber); });
  if (!record.OrganizationOID.empty())
    column("saveOrganizationOID", "OrganizationOID", record.OrganizationOID,
           [&] { base.saveOrganizationOID(study, record.OrganizationOID); });
  if (!record.OrganizationOGRN.empty())
    column("saveOrganizationOGRN", "OrganizationOGRN", record.OrganizationOGRN,
           [&] { base.saveOrganizationOGRN(study, record.OrganizationOGRN); });
  if (!record.SNILS().empty())
    column("saveSNILS", "snils", record.SNILS(), [&] { base.saveSNILS(patient, record.SNILS()); });
  if (!record.MISPerson_ID.empty())
    column("saveMISPerson_ID", "misperson_id", record.MISPerson_ID,
           [&] { base.saveMISPerson_ID(patient, record.MISPerson_ID); });
}

// The study's consultation request, GUID and registration number.
void storeStudyFields(plat::db::Database& db, const TPatientInfo& tp, std::int32_t study) {
  if (tp.ForConsulting == 1)
    GuardStep("RegTeleQXW ForConsulting = 1", [&] {
      const bool named = !tp.SpecifiedExpertID.empty() && tp.SpecifiedExpertID != "COMPUTER";
      updateStudy(db, "State", study,
                  "update study set state = :state, state_data = :data, state_timestamp = :now where id = :id",
                  [&](plat::db::Statement& q) {
                    q.set("state", named ? 3 : 2);
                    q.set("data", tp.SpecifiedExpertID);
                    q.setDays("now", plat::now());
                  });
    });
  if (!tp.studyGUID.empty()) {
    try {
      updateStudy(db, "studyGUID", study, "update study set studyguid = :v where id = :id",
                  [&](plat::db::Statement& q) { q.set("v", tp.studyGUID); });
    } catch (const std::exception& e) {
      throw TMyException("RegTeleQXW studyGUID", std::string(e.what()) + " studyGUID=" + tp.studyGUID);
    }
  }
  if (tp.regNum >= 1) {
    try {
      updateStudy(db, "regNum", study, "update study set regnum = :v where id = :id",
                  [&](plat::db::Statement& q) { q.set("v", tp.regNum); });
    } catch (const std::exception& e) {
      throw TMyException("RegTeleQXW regnum", std::string(e.what()) + " regnum=" + std::to_string(tp.regNum));
    }
  }
}

// The study's ECG stored and analysed, with its PARUS answer and its sound.
void saveAndAnalyse(TFBase& base, TRegistration& reg, const std::string& path, const TPatientInfo& tp,
                    TPacientInfo& record, std::unique_ptr<TQ12ECGObj>& ecg, std::int32_t study,
                    const std::string& comment) {
  plat::db::Database& db = base.MainDatabase();
  record.SetPacientNum(static_cast<std::uint32_t>(study));
  // The ECG store takes the study from there, and loads it into the current
  // record when it has stored its ECG (a study found again keeps its row).
  Base::StudyID = study;
  SaveECG(base, record, *ecg, true);
  ecg.reset();
  reg.MesID = study;
  if (!hasStudyStatistic(db, study)) {
    plat::db::Transaction tr(db);
    addStudyStatistic(tr, study);
    tr.commit();
  }
  // A kind of ECG that no engine request takes (a KEFRA record of fewer
  // than twelve leads) leaves the study without a computer analysis
  // (refused) and stores nothing of an earlier analysis with it; an engine
  // that fails leaves it refused as well, and the registration fails.
  // The first analysis: the study alone, its results stored with it.
  const TStudyAnalysis analysis = HasSendableEcg(db, study) ? ProcessingJSON(base, study) : TStudyAnalysis{};
  if (analysis.result) {
    storeAnalysis(base, study, comment, *analysis.result);
  } else if (analysis.requested) {
    throw TMyException(ErrorKind::Engine, "regqxw",
                       "the analysis engine gave no analysis of the study (its failure text stands in " +
                           std::string(kEngineResultName) + ")");
  } else {
    BaseLog::SaveToLog("RegTeleQXW", "study " + std::to_string(study) + ": no engine request, not analysed");
  }
  if (tp.Parus == 1 && !tp.ParusXMLFileName.empty()) storeParusAnswer(base, study, path, tp);
  if (FolderHasFile(path, "data.wav")) saveWave(db, FolderFile(path, "data.wav"), study);
}

// The study registered; 0 when the folder gave none (no signal, no name).
std::int32_t registerAtRest(TFBase& base, TRegistration& reg, const std::string& path, plat::TDateTime inputTime,
                            const TObjectDescription& object, std::vector<std::string>& messages,
                            std::int32_t& stored) {
  plat::db::Database& db = base.MainDatabase();
  if (!FolderHasFile(path, "Data.bin") && !FolderHasFile(path, "Data.edf")) {
    messages.emplace_back(kNoSignal);
    writeUtf8Lines(FolderFile(path, "Text.err"), messages);
    return 0;
  }
  TPatientInfo tp = GuardStep("regqxw tpinfo ", [&] { return folderPatient(base, path, reg.ObjectID); });
  GuardStep("regqxw tpinfo ", [&] { CheckStorablePatientName(tp.Name); });
  if (tp.Name.empty()) {
    messages.emplace_back(kNoName);
    writeUtf8Lines(FolderFile(path, "Text.err"), messages);
    // No study, so no patient whose folder would receive a copy: an object
    // id without a name names no patient row.
    Base::DynStr.clear();
    DynamPath.clear();
    CopyParusAnswer(path, reg.TimeID, tp, 0);
    return 0;
  }
  TVelunarECG_DB& vyru = base.Analysis();
  vyru.NewRecord();
  TPacientInfo& record = *vyru.Pacient();
  record.DeleteDoctorDecision();
  TakeDescription(record, tp, inputTime, TDescriptionFields::All);

  std::unique_ptr<TQ12ECGObj> ecg = folderECG(path, tp, record);
  if (Patol != 0) ish.Q.set("отказ");
  const std::string comment = ish.Q.str();
  record.SetComment(kNotAnalysed);
  record.FZaklu = zu;
  vyru.SetLastNum(static_cast<std::int32_t>(record.PacientNum()));

  GuardStep("RegTeleQXW base.Vyru_DB.Pacient.source", [&] {
    record.Source = object.Source;
    record.Domains = object.Domains;
    record.Consultant.clear();
  });
  // A new study row is stored together with its patient (when new), its ECG
  // row, its registration time and the statistics row of the new
  // examination, or none of them is.
  record.OnStudyInsert = [&](plat::db::Transaction& tr, std::int32_t id) {
    InsertECGRow(tr, id, record, *ecg);
    addStudyStatistic(tr, id);
    std::array<std::uint8_t, 10> codes{};
    for (int i = 1; i <= 10; ++i) codes[static_cast<std::size_t>(i - 1)] = record.FZaklu.zakl[i];
    InsertStatisticRow(tr, record.BirthYear(), record.Sex() == TSex::sMale, codes, record.Doctor(), record.Area(),
                       record.InputDate());
  };
  struct Unhook {
    TPacientInfo& r;
    ~Unhook() { r.OnStudyInsert = nullptr; }
  } unhook{record};
  GuardStep("saveinfo", [&] { return saveStudyRows(base, reg, record, stored); });
  BaseLog::SaveToLog("TFBase.RegTeleQXW", "SaveInfo StudyID=" + std::to_string(reg.StudyID));
  const std::int32_t study = reg.StudyID;
  stored = study;
  // Every copy of the measurement (the laid-out earlier studies, the copy of
  // the folder, the PARUS answer) and every link of Result.xml is filed under
  // the patient the study is stored for, whatever the description's object
  // id said: one that names no patient, or none, is not the patient's.
  GuardStep("regqxw DynamPath ", [&] {
    const std::string patient = std::to_string(reg.PatientID);
    if (Base::DynStr == patient) return;
    Base::DynStr = patient;
    DynamPath = PatientMeasurementsFolder(patient);
  });

  storePatientColumns(base, record, reg.PatientID, study);
  storeStudyFields(db, tp, study);

  GuardStep("regqxw saveecg", [&] { saveAndAnalyse(base, reg, path, tp, record, ecg, study, comment); });
  reg.InputTime = record.InputDate();
  GuardStep("regqxw Cat.", [&] { TCatalogArr::LoadOnePacientRec(study); });
  LayOutRegistration(base, reg, path, tp, messages);
  return study;
}

// The folder's probe list stored with the study this registration stored.
// Without one it is not stored: no other study may receive this folder's
// probes.
void storeProbeList(TFBase& base, const std::string& path, std::int32_t study) {
  if (!FolderHasFile(path, "Probes.xml")) return;
  if (study < 1) {
    BaseLog::SaveToLog("RegTeleQXW", "Probes.xml of " + path + " not stored: the folder registered no study");
    return;
  }
  GuardStep("regqxw saveProbesXML MesID=" + std::to_string(study),
            [&] { SaveProbesXML(base.MainDatabase(), FolderFile(path, "Probes.xml"), study); });
}

} // namespace

namespace {

// What a failed registration leaves, for its answer: no study, a study
// stored without its analysis, or a study stored with it; registering the
// folder again completes either.
std::string storedState(TFBase& base, std::int32_t study) {
  if (study < 1) return "Исследование не сохранено.";
  bool refused = false;
  try {
    refused = isNotAnalysed(base.MainDatabase(), study);
  } catch (const std::exception& e) {
    BaseLog::SaveToLog("regqxw", "the state of study " + std::to_string(study) + " cannot be read: " + e.what());
  }
  return "Исследование " + std::to_string(study) + " сохранено" + (refused ? " без анализа (отказ)" : "") +
         "; повторная регистрация папки завершит его регистрацию.";
}

} // namespace

void regqxw(TFBase& base, TRegistration& reg, std::string_view Folder) {
  const std::string PatKatalog(Folder);
  std::int32_t stored = 0;  // the study whose rows this registration committed or found
  try {
    GuardStep("regqxw full ", [&] {
    // A registration starts with nothing of an earlier one: not refused, no codes.
      Patol = 0;
      zu = Zaklu{};
      ParusXMLName.clear();
      const std::string asPassed = plat::nativePath(PatKatalog);
      tele_qxw_path = plat::includeTrailingSep(asPassed);
      const std::string path = tele_qxw_path;
      const std::string folderName = asPassed.substr(asPassed.find_last_of('/') + 1);
      reg.TimeID = folderName;
      const std::string objectFolder =
          plat::extractFilePath(plat::excludeTrailingSep(plat::extractFilePath(plat::excludeTrailingSep(path))));
      const TObjectDescription object =
          GuardStep("regqxw before Fileexists data.xml " + path + "data.xml", [&]() -> TObjectDescription {
            // A folder of a patient's own tree (a registered copy, a
            // recording assembled from its fragments) comes from no device:
            // the data.xml of the patient's folder describes the patient
            // (packages and folder rebuilds write it), not a source, and
            // source and domains stay empty.
            if (isPatientFolder(objectFolder)) return {};
            // The object folder lies two levels up, which for a folder at the
            // top of an allowed root is outside it: a description there is
            // not read.
            const std::string description = FolderFile(objectFolder, "Data.xml");
            if (!InsideAllowedRoots(description)) {
              BaseLog::SaveToLog("RegTeleQXW", "the object description " + description +
                                                   " lies outside the allowed folders: not read");
              return TObjectDescription{};
            }
            // A device's folder holds the device's description: without it
            // the study would have no source and no domains, and the domain
            // lists would never show it.
            if (!fs::is_regular_file(description))
              throw TMyException(ErrorKind::BadInput, "regqxw",
                                 "Нет описания устройства " + description +
                                     " (Data.xml с NAME и ZONE: источник и домены исследования): папка " + path +
                                     " не зарегистрирована");
            return ReadObjectDescription(objectFolder);
          });
      const bool hasDataXml = FolderHasFile(path, "data.xml");
      GuardStep("regqxw Fileexists data.xml " + path + "data.xml", [&] {
        if (hasDataXml) {
          const TMeasurementInfo mi(path);
          reg.ObjectID = mi.ObjectID.empty() ? 0 : std::stoi(mi.ObjectID);
        } else {
          reg.ObjectID = base.HolPacID();
        }
      });
      const plat::TDateTime inputTime = GuardStep("regqxw DT ", [&] { return InputTime(folderName); });
      std::vector<std::string> messages;
      Base::sparcFileName.clear();
      const std::string description =
          hasDataXml ? FolderFile(path, "Data.xml") : FolderFile(treeFolder(base.HolPacID(), folderName), "Data.xml");
      // 0 and 10 are an ECG at rest, a positive type a long-term one; a
      // negative type is neither, and nothing would be stored for it.
      std::int32_t objectId = base.HolPacID();
      const std::int32_t type = holter::IsLongTermMeasurement(description, objectId);
      base.SetHolPacID(objectId);
      if (type < 0)
        throw TMyException(ErrorKind::BadInput, "regqxw",
                           "TYPE " + std::to_string(type) +
                               " names no measurement type (0 or 10 for an ECG at "
                               "rest, above 0 for a long-term one): " +
                               description);
      if (type >= 1 && type != 10) {
        registerLongTerm(base, reg, path, folderName, type, holter::IsFragmentMeasurement(description), inputTime,
                         object, description, stored);
        return;
      }
      storeProbeList(base, path, registerAtRest(base, reg, path, inputTime, object, messages, stored));
    });
  } catch (const std::exception& e) {
    throw TMyException("regqxw", std::string(e.what()) + " " + storedState(base, stored));
  }
}

std::string ParusCopyFolder(std::int32_t MesID) {
  const fs::path program = plat::excludeTrailingSep(plat::programFolder());
  return (program.parent_path().parent_path().parent_path() / "Utils/regECGs" / std::to_string(MesID)).string();
}

} // namespace q12
