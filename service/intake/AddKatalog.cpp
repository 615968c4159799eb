// The catalogue import: a catalogue folder of patient folders, each with its
// patient description DATA.xml and a folder Measurements of measurement
// folders (named by their TimeID) with a study description DATA.xml and the
// signals DATA.bin. Every measurement becomes a study of the patient it
// describes (found by name, sex and birth date, else created), is analysed
// by the engine at once and gets its automatic conclusion; its PDF and JSON
// files are copied into the patient's measurement folder of the data tree.
//
// Every description is read afresh: a key a description lacks never takes
// the value of the item read before it, and a missing required key (the
// patient's name, birth date and sex; the study's ECG type, layout rows and
// length) fails the import.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/BaseLog.h"
#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/Glob_ra.h"
#include "core/Q12ECG.h"
#include "core/unitMyException.h"
#include "platform/Cp1251.h"
#include "platform/DateTime.h"
#include "platform/FileIO.h"
#include "platform/FloatText.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "platform/Xml.h"
#include "service/backend/Base.h"
#include "service/backend/ListDocument.h"
#include "service/backend/PatientName.h"
#include "service/holter/HolterMeasurement.h"
#include "service/intake/DataBin.h"
#include "service/intake/EngineCall.h"
#include "service/intake/MeasurementFolder.h"
#include "service/intake/ProbeFiles.h"
#include "service/intake/Registration.h"
#include "service/intake/StudyAttachments.h"
#include "service/intake/Upload.h"
#include "service/record/PacientInfo.h"
#include "service/record/VelunarECG_DB.h"

namespace fs = std::filesystem;

namespace q12 {

namespace {

// Turns a folder tree of patients and measurements into stored, analysed studies. AddKatalog walks
// the patient folders, reads the device and patient descriptions and hands each measurement folder
// to importMeasurement, which reads the study description, loads the signals, finds the patient
// and then saves the study, its signals, its analysis and its reports in that order. The steps
// share one TPacientInfo record, refilled as the walk goes on, and the statics LastPatID, SNRecord
// and StudyID of Base; the study id becomes known to the later steps only through StudyID after
// saveStudy. Studies with a local id also gather in a list whose last entry belongs to the
// measurement in progress.
constexpr std::string_view kLabel = "TcoZOROzuriv.UploadPacientsCGMs ";

// The children of a document element as (upper-cased name, element) pairs.
std::vector<std::pair<std::string, const xmlNode*>> children(const xmlNode* parent) {
  // Pairs stand in document order and repeated names are kept, so for a plain key the readers
  // below let the last occurrence win. The node pointers belong to the document and are valid only
  // while its Doc lives. A null parent gives an empty list.
  std::vector<std::pair<std::string, const xmlNode*>> out;
  for (const xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) out.emplace_back(plat::xml::upperName(c), c);
  return out;
}

// A document without a root element counts as a failure just like a parse error, so callers can
// pass the root on without testing it. The read is bounded by the same size limit as the Holter
// descriptions.
plat::xml::Doc loadDocument(const std::string& file) {
  const std::string bytes = plat::readInputFile(plat::resolveCase(file), holter::kDescriptionBytes);
  plat::xml::ParseResult p = plat::xml::parse(bytes.data(), bytes.size());
  if (!p.doc || !xmlDocGetRootElement(p.doc.get()))
    throw TMyException(ErrorKind::BadInput, "AddKatalog", file + ": " + p.error);
  // The explicit move is needed because doc is a member of a local object, which a return
  // statement does not move by itself.
  return std::move(p.doc);
}

// The descriptions' integers are decimal (blanks around them allowed),
// never a hex form.
std::int32_t integerOf(const std::string& key, const std::string& text) {
  // Only the parse sees the trimmed text; the error message quotes the value as it stood in the
  // file.
  const std::optional<std::int32_t> v = plat::tryDecimalInt(plat::trimBlanksView(text));
  if (!v) throw TMyException(ErrorKind::BadInput, "AddKatalog", key + ": '" + text + "' is not a valid integer value");
  return *v;
}

double fractionOf(const std::string& key, const std::string& text) {
  const std::optional<double> v = plat::tryStrToFloat(text);
  if (!v)
    throw TMyException(ErrorKind::BadInput, "AddKatalog", key + ": '" + text + "' is not a valid floating point value");
  return *v;
}

// The patient of a patient description.
struct TCataloguePatient {
  std::string fio, policy, address, card, workPlace;
  // Empty means the key was missing, which readPatient rejects before it dereferences birth or
  // male.
  std::optional<plat::TDateTime> birth;
  std::optional<bool> male;
  std::string sexLetter;
};

// Works on two levels: the root's keys with objectData false, then the DATA children of an OBJECT
// element with objectData true. On the inner level OBJECT is ignored, so the recursion goes one
// step deep, and so is MIP_ID_NUM. Both levels write into the same p, so when a key occurs on
// both, the one later in the document wins.
void readPatientKeys(const xmlNode* parent, TCataloguePatient& p, bool objectData) {
  for (const auto& [name, node] : children(parent)) {
    const std::string text = plat::xml::textOf(node);
    if (name == "NAME") {
      p.fio = text;
    } else if (name == "MIP_ID_NUM" && !objectData) {
      p.policy = text;
    } else if (name == "BIRTHDATE") {
      const std::optional<plat::TDateTime> d = plat::tryStrToDate(text);
      if (!d) throw TMyException(ErrorKind::BadInput, "AddKatalog", "BIRTHDATE: '" + text + "' is not a valid date");
      p.birth = *d;
    } else if (name == "GENDER") {
      const std::string code = Base::CardText(text);
      // The two levels treat an unlisted code in opposite ways. Inside OBJECT/DATA only "М" and
      // "1" give male and the rest female; on the root level only "Ж" and "0" give female and the
      // rest male. A code "2" is thus female inside and male on the root level. In both cases male
      // gets a value, so the later check for GENDER catches only a missing key.
      if (objectData) {
        p.sexLetter = plat::cutChars(text, 1);
        p.male = code == "М" || code == "1";
      } else {
        p.male = !(code == "Ж" || code == "0");
        p.sexLetter = *p.male ? "М" : "Ж";
      }
    } else if (name == "ADDRESS") {
      p.address = text;
    } else if (name == "CARD") {
      p.card = text;
    } else if (name == "WORK_PLACE") {
      p.workPlace = plat::cutChars(text, 40);
    } else if (name == "OBJECT" && !objectData) {
      for (const auto& [inner, data] : children(node))
        if (inner == "DATA") readPatientKeys(data, p, true);
    }
  }
}

// The study of a study description; every value starts at its default.
struct TCatalogueStudy {
  // These values hold when the description lacks the key: a study without FREQUENCY is taken as
  // 250 and one without AMPLITUDE as 100. A zero in localID, localNumber or regNum makes the later
  // steps skip what belongs to it.
  std::int32_t localID = 0, breath = 0, frequency = 250, amplitude = 100, regNum = 0, localNumber = 0;
  std::int32_t kons = 0, ads = 0, add = 0, diagnose1 = 0, diagnose2 = 0;
  std::string diagnoseText1, diagnoseText2, visLead, parusFile, area, doctor, medsister, otdel, institution;
  std::string studyGUID, organizationOID, organizationOGRN;
  // Optional because no default would do: readStudyKeys throws when one is missing, and
  // loadSignals dereferences them without a further test.
  std::optional<std::int32_t> ecgType, strok, seconds;
  bool electrodesControl = false;
  TDoctorValues doctorValues{};
};

// Reads one study description into a fresh TCatalogueStudy, so nothing carries over from the
// measurement before. Keys not listed are ignored; a listed integer key with unreadable text
// throws.
TCatalogueStudy readStudyKeys(const xmlNode* root) {
  TCatalogueStudy s;
  for (const auto& [name, node] : children(root)) {
    const std::string text = plat::xml::textOf(node);
    // Parses only when a branch calls it. Converting up front would make text keys such as DOCTOR
    // fail as invalid integers.
    const auto integer = [&] { return integerOf(name, text); };
    if (name == "KONS") s.kons = integer();
    else if (name == "ADS") s.ads = integer();
    else if (name == "ADD") s.add = integer();
    else if (name == "AREA") s.area = text;
    else if (name == "DOCTOR") s.doctor = text;
    else if (name == "MEDSISTER") s.medsister = text;
    else if (name == "OTDEL") s.otdel = text;
    else if (name == "INSTITUTION") s.institution = text;
    else if (name == "STUDYGUID") s.studyGUID = text;
    else if (name == "REGNUM") s.regNum = integer();
    else if (name == "LOCALNUMBER") s.localNumber = integer();
    else if (name == "ORGANIZATIONOID") s.organizationOID = text;
    else if (name == "ORGANIZATIONOGRN") s.organizationOGRN = text;
    else if (name == "LOCALID") s.localID = integer();
    else if (name == "DIAGNOSE1") s.diagnose1 = integer();
    else if (name == "DIAGNOSE2") s.diagnose2 = integer();
    else if (name == "DIAGNOSETEXT1") s.diagnoseText1 = text;
    else if (name == "DIAGNOSETEXT2") s.diagnoseText2 = text;
    else if (name == "ECGTYPE") s.ecgType = integer();
    else if (name == "BREATH") s.breath = integer();
    else if (name == "STROK") s.strok = integer();
    else if (name == "VISLEAD") s.visLead = text;
    else if (name == "LENGHTECGSEC") s.seconds = integer();
    else if (name == "FREQUENCY") s.frequency = integer();
    else if (name == "AMPLITUDE") s.amplitude = integer();
    else if (name == "ELECTRODESCONTROL") s.electrodesControl = integer() == 1;
    else if (name == "PARUSXMLFILENAME") s.parusFile = text;
    else if (name == "DOCTORVALUES") {
      TDoctorValues& v = s.doctorValues;
      for (const auto& [key, value] : children(node)) {
        const std::string t = plat::xml::textOf(value);
        // Picks the field by key, or nullptr for a key that is no floating-point value. ELOSDIRECT
        // ends up there too, because its field is a 16-bit integer and cannot be reached through
        // this pointer type; it is handled after the test. The text of an unknown key is not
        // parsed at all, so it cannot fail the import.
        plat::PF32* target = key == "MINCSS"    ? &v.MinCSS
                             : key == "CSS"     ? &v.CSS
                             : key == "MAXCSS"  ? &v.MaxCSS
                             : key == "ELOS"    ? &v.ElOs
                             : key == "SOKOLOV" ? &v.Sokolov
                             : key == "PQ"      ? &v.PQ
                             : key == "P"       ? &v.P
                             : key == "QRS"     ? &v.QRS
                             : key == "QT"      ? &v.QT
                             : key == "QTD"     ? &v.QTd
                             : key == "QTCB"    ? &v.QTcB
                             : key == "QTCF"    ? &v.QTcF
                                                : nullptr;
        if (target) *target = static_cast<float>(fractionOf(key, t));
        else if (key == "ELOSDIRECT") v.ElOsDirect = static_cast<std::int16_t>(integerOf(key, t));
      }
    }
  }
  // Tested after the loop, so the order of the keys in the file does not matter.
  if (!s.ecgType || !s.strok || !s.seconds)
    throw TMyException(ErrorKind::BadInput, "AddKatalog", "the study description lacks ECGTYPE, STROK or LENGHTECGSEC");
  return s;
}

// Gets the id of a diagnosis text from a stored procedure in a transaction of its own. No row
// gives 0, the same value readStudy uses for a high code without text.
std::int32_t diagnosisId(plat::db::Database& db, const std::string& text) {
  plat::db::Transaction tr(db);
  plat::db::Statement q(tr, "execute procedure get_diagn_id(:name)");
  q.set("name", text);
  q.execute();
  const std::int32_t id = q.fetch() ? static_cast<std::int32_t>(q.row().asInt(0)) : 0;
  q.close();
  tr.commit();
  return id;
}

// Diagnostic only: writes a log line when the study exists and its decision is null. An id without
// a row fetches nothing and logs nothing. Called before and after the saving steps, it lets the
// log show between which of them the column changed.
void logIfUndecided(plat::db::Database& db, const char* label, std::int32_t study) {
  plat::db::Transaction tr(db, true);
  plat::db::Statement q(tr, "select id from study where id=:id and decision is null");
  q.set("id", study);
  const bool undecided = q.fetch();
  q.close();
  tr.commit();
  if (undecided)
    BaseLog::SaveToLog("addKatalog", std::string(label) + " id=" + std::to_string(study) + " decision is null");
}

// Writes one column of one study in its own transaction, so a failure in a later step does not
// take this update back. The column name is joined into the SQL text because a name cannot be a
// parameter; it must stay a constant of the code, as the callers have it, while the value is
// bound. The second log line appears only once the commit is through.
void updateStudyColumn(plat::db::Database& db, const std::string& column, std::int32_t study,
                       const plat::db::Value& value, const std::string& before, const std::string& after) {
  BaseLog::SaveToLog("AddKatalog", before + std::to_string(study));
  plat::db::Transaction tr(db);
  plat::db::Statement q(tr, "update study set " + column + "=:v where id=:id");
  q.bind("v", value);
  q.set("id", study);
  q.execute();
  tr.commit();
  BaseLog::SaveToLog("AddKatalog", after + std::to_string(study));
}

// The device description beside the catalogue: the source and the zone of
// its studies.
struct TCatalogueDevice {
  std::string source, zone;
};
// Runs once for every patient folder although deviceFolder is the same for the whole import;
// patientFolder serves only the step's text. NAME and ZONE may be missing and then stay empty, but
// the document itself must load.
TCatalogueDevice readDeviceDescription(const std::string& patientFolder, const std::string& deviceFolder) {
  TCatalogueDevice device;
  GuardStep("doc1.load " + patientFolder + " " + deviceFolder, [&] {
    // The file name is appended directly, so deviceFolder must end with a separator, as AddKatalog
    // makes sure.
    const plat::xml::Doc doc = loadDocument(deviceFolder + "Data.xml");
    for (const auto& [name, node] : children(xmlDocGetRootElement(doc.get()))) {
      if (name == "NAME") device.source = plat::xml::textOf(node);
      else if (name == "ZONE") device.zone = plat::xml::textOf(node);
    }
  });
  return device;
}

// The patient of a patient folder, read into the current record, with the
// parts of the name the patient is looked up by.
struct TCatalogueFolderPatient {
  TCataloguePatient patient;
  std::string fam, name, pname;
};
// Fills the shared record with the patient and returns what the record does not give back here:
// the birth date, the sex and the name parts that importMeasurement needs for the lookup.
TCatalogueFolderPatient readPatient(TPacientInfo& record, const std::string& catalogue,
                                    const std::string& patientFolder) {
  TCatalogueFolderPatient p;
  TCataloguePatient& patient = p.patient;
  GuardStep(std::string(kLabel) + "load data pacient " + catalogue + patientFolder + "\\DATA.xml", [&] {
    // The record is the same object for every patient; without this, fields that the code below
    // does not set would keep the previous patient's values.
    record.ClearAll();
    const plat::xml::Doc doc = loadDocument(patientFolder + "/DATA.xml");
    readPatientKeys(xmlDocGetRootElement(doc.get()), patient, false);
    // A name that is empty or made of spaces counts as missing. This must come before birth and
    // male are dereferenced below.
    if (patient.fio.find_first_not_of(' ') == std::string::npos || !patient.birth || !patient.male)
      throw TMyException(ErrorKind::BadInput, "AddKatalog", "the patient description lacks NAME, BIRTHDATE or GENDER");
    CheckStorablePatientName(patient.fio);
    record.SetFIO(patient.fio);
    record.SetPolicyNum(patient.policy);
    record.SetBirthday(*patient.birth);
    record.SetSex(*patient.male ? TSex::sMale : TSex::sFemale);
    record.SetAddress(patient.address);
    record.Card = patient.card;
    record.WorkPlace.set(patient.workPlace);
    // The order matters: a work place that is not empty replaces the policy number set above. With
    // MIP_ID_NUM "123" and WORK_PLACE "A5" the record ends up with policy number "A5"; without a
    // work place it keeps "123".
    if (!patient.workPlace.empty()) record.SetPolicyNum(patient.workPlace);
    DivideFIO(patient.fio, p.fam, p.name, p.pname);
  });
  return p;
}

// The measurement folders of a patient folder.
std::vector<std::string> measurementFolders(const std::string& patientFolder) {
  std::vector<std::string> measurements;
  const std::string measurementsFolder = patientFolder + "/Measurements";
  GuardStep(std::string(kLabel) + "getsubdirs " + patientFolder + "\\Measurements", [&] {
    // The overload with an error code returns false for a missing folder instead of throwing, so a
    // patient without Measurements yields an empty list and the import goes on.
    std::error_code ec;
    if (fs::is_directory(plat::resolveCase(measurementsFolder), ec))
      Base::GetSubDirs(plat::includeTrailingSep(plat::resolveCase(measurementsFolder).string()), measurements);
  });
  return measurements;
}

// The study description of a measurement folder, read into the current
// record.
TCatalogueStudy readStudy(plat::db::Database& db, TPacientInfo& record, const std::string& folder) {
  // Copies into the record what SaveInfo is to store and returns the whole description as well,
  // because loadSignals and saveStudy need values such as the layout, the local id and the file
  // name.
  return GuardStep(std::string(kLabel) + "load data study " + folder + "\\DATA.xml", [&] {
    const plat::xml::Doc doc = loadDocument(folder + "/DATA.xml");
    TCatalogueStudy s = readStudyKeys(xmlDocGetRootElement(doc.get()));
    // Codes below 23 are taken as they are; from 23 on the code is looked up by its text.
    // DIAGNOSE1 21 stays 21, 30 with a text becomes the id that diagnosisId returns, and 30 with a
    // blank text becomes 0.
    int code1 = s.diagnose1 < 23 ? s.diagnose1 : 0, code2 = s.diagnose2 < 23 ? s.diagnose2 : 0;
    if (s.diagnose1 >= 23 && !plat::trimSpaces(s.diagnoseText1).empty())
      code1 = diagnosisId(db, plat::trimSpaces(s.diagnoseText1));
    if (s.diagnose2 >= 23 && !plat::trimSpaces(s.diagnoseText2).empty())
      code2 = diagnosisId(db, plat::trimSpaces(s.diagnoseText2));
    // Set without testing for empty values: ClearAll runs once per patient, not per measurement,
    // so writing the defaults too is what removes the values of the patient's previous study.
    record.SetDiagnosCode1(code1);
    record.SetDiagnosCode2(code2);
    record.SetConstitution(s.kons);
    record.SetADS(s.ads);
    record.SetADD(s.add);
    record.SetArea(s.area);
    record.SetDoctor(s.doctor);
    record.medsister = s.medsister;
    record.Otdel = s.otdel;
    record.Institution = s.institution;
    record.studyGUID = s.studyGUID;
    record.RegNum = s.regNum;
    record.localNumber = s.localNumber;
    record.OrganizationOID = s.organizationOID;
    record.OrganizationOGRN = s.organizationOGRN;
    record.Breath = s.breath;
    record.DoctorValues = s.doctorValues;
    return s;
  });
}

// The study's signals from DATA.bin in the shared ECG record, laid out by
// its ECG type.
TQ12ECGObj& loadSignals(const TCatalogueStudy& study, const std::string& folder) {
  // The ECG object is created on first use and then reused for later measurements, so the
  // reference returned here shows the signals of the latest call only.
  GuardStep(std::string(kLabel) + "q12ff", [&] {
    if (!Base::Q12ff) Base::Q12ff = std::make_unique<TQ12ECGObj>();
  });
  TQ12ECGObj& ecg = *Base::Q12ff;
  std::vector<int> codes;
  GuardStep(std::string(kLabel) + "ecgtype", [&] {
    const int type = *study.ecgType;
    // Only listed numbers pass, so the cast to TECG_Type below cannot take an arbitrary integer
    // from the file.
    if (type != 0 && type != 13 && type != 14 && type != 15 && type != 18 && type != 19 && type != 20)
      throw TMyException(ErrorKind::BadInput, "AddKatalog",
                         "ECGTYPE " + std::to_string(type) + " is no type of a catalogue study");
    ecg.SetECGType(static_cast<TECG_Type>(type));
    ecg.SetStrok(plat::checkedCast<std::uint8_t>(*study.strok));
    // The codes number the leads in the order of the signal grid: 1 to 6 for I, II, III, aVR, aVL,
    // aVF and 7 to 12 for V1 to V6. A type 14 study has the one lead named by VISLEAD, or lead 1
    // when that is empty. VISLEAD is parsed here and not in readStudyKeys, so for other types its
    // text need not be a number.
    if (type == 14) codes = {study.visLead.empty() ? 1 : integerOf("VISLEAD", study.visLead)};
    else if (type == 15) codes = {1, 2, 3, 4, 5, 6};
    else if (type == 18) codes = {1, 11, 6};
    else if (type == 19) codes = {5, 6, 8, 11};
    else codes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ecg.SetAmplitude(plat::checkedCast<std::uint16_t>(study.amplitude));
    const int leads = type == 14 ? 1 : type == 15 ? 6 : type == 18 ? 2 : 12;
    GuardStep(std::string(kLabel) + "setecgsize " + std::to_string(*study.seconds), [&] {
      ecg.SetECGSize(plat::checkedCast<std::uint8_t>(leads), plat::checkedCast<std::uint16_t>(*study.seconds),
                     plat::checkedCast<std::uint16_t>(study.frequency));
    });
    for (std::size_t i = 0; i < codes.size(); ++i) ecg.SetLeads(static_cast<int>(i) + 1, codes[i]);
  });
  GuardStep(std::string(kLabel) + "electrodescontrol", [&] {
    ecg.SetElectrodesControl(study.electrodesControl);
    ecg.SetNeb(0);
  });
  // On the heap because the grid holds 12 leads of 60000 samples, too much to put on the stack.
  // LoadDATABin clears it first, so samples the file does not have read as 0.
  auto grid = std::make_unique<tarr>();
  GuardStep(std::string(kLabel) + "loaddatabin " + folder + "\\data.bin",
            [&] { LoadDATABin(plat::resolveCase(folder + "/DATA.bin").string(), *grid); });
  GuardStep(std::string(kLabel) + "assignecg", [&] {
    // The length comes from the description, not from the file: 10 seconds at 250 give 2500
    // samples per lead.
    const long samples = static_cast<long>(*study.seconds) * study.frequency;
    const int leads = ecg.LeadsCount();
    TUnPackedECG leadsOut(static_cast<std::size_t>(leads),
                          std::vector<std::int16_t>(static_cast<std::size_t>(samples)));
    // Grid leads and samples count from 1, the vectors from 0. The limit of 60000 is the grid's
    // length; for 300 seconds at 250, that is 75000 samples, the last 15000 keep the 0 they were
    // created with.
    for (int l = 1; l <= leads; ++l)
      for (long k = 1; k <= samples && k <= 60000; ++k)
        leadsOut[static_cast<std::size_t>(l - 1)][static_cast<std::size_t>(k - 1)] = (*grid)[l][k];
    if (!ecg.AssignECG(leadsOut))
      throw TMyException(ErrorKind::BadInput, "AddKatalog", "the signals do not fit the ECG record");
  });
  return ecg;
}

// The study row of the current record and the study's own columns; the
// catalogue's entry of a study with a local id gets the stored id.
void saveStudy(TFBase& base, plat::db::Database& db, TPacientInfo& record, const TCatalogueDevice& device,
               const TCatalogueStudy& study, const std::string& folder, std::vector<TIDRecord>& records) {
  std::int32_t patientId = 0;
  GuardStep(std::string(kLabel) + "saveinfo " + std::to_string(Base::LastPatID) + " " + std::to_string(Base::StudyID),
            [&] {
              record.Source = device.source;
              record.Domains = device.zone;
              record.Consultant.clear();
              logIfUndecided(db, "before SaveInfo", Base::StudyID);
              record.SaveInfo(db, patientId, Base::SNRecord, Base::StudyID);
              BaseLog::SaveToLog("TFBase.AddKatalog", "SaveInfo StudyID=" + std::to_string(Base::StudyID));
              BaseLog::SaveToLog("addKatalog", "after saveInfo");
              logIfUndecided(db, "after SaveInfo", Base::StudyID);
              // Read after SaveInfo, which is handed StudyID; all the writes below address the row
              // by this id, so they cannot move above that call.
              const std::int32_t id = Base::StudyID;
              // The optional parts are written only when the description has them. For the
              // doctor's values CSS decides: unless it is positive, none of them are saved here,
              // whatever the other keys hold.
              if (study.doctorValues.CSS > 0) record.SaveDoctorValues(db, id);
              if (study.localNumber > 0) base.saveLocalNumber(id, study.localNumber);
              if (!study.organizationOID.empty()) base.saveOrganizationOID(id, study.organizationOID);
              if (!study.organizationOGRN.empty()) base.saveOrganizationOGRN(id, study.organizationOGRN);
              logIfUndecided(db, "before parusxmlfilename", id);
              // The name comes from the description and is joined to the measurement folder; a
              // name with path parts would lead out of that folder, so it is passed over.
              if (!study.parusFile.empty() && IsPlainFileName(study.parusFile)) {
                const fs::path parus = plat::resolveCase(folder + "/" + study.parusFile);
                std::error_code ec;
                // A file that is named but not there is no error: neither its content nor its name
                // is stored and the study goes on.
                if (fs::is_regular_file(parus, ec)) {
                  base.saveParusXMLFileNameToBase(parus.string(), id);
                  updateStudyColumn(db, "parusxmlfilename", id, study.parusFile, "update ExecSQL parusxmlfilename ",
                                    "update ExecSQL Commit ");
                }
              }
              logIfUndecided(db, "end parusxmlfilename", id);
              logIfUndecided(db, "before studyGUID", id);
              if (!study.studyGUID.empty())
                updateStudyColumn(db, "studyguid", id, study.studyGUID, "update ExecSQL studyguid ",
                                  "update Commit studyguid ");
              logIfUndecided(db, "after studyGUID", id);
              if (study.regNum > 0)
                updateStudyColumn(db, "regnum", id, std::int64_t{study.regNum}, "update ExecSQL regnum ",
                                  "update commit regnum ");
              if (study.localID > 0) {
                // back() is this study's entry because importMeasurement appended it under the
                // same condition, localID > 0, before calling here. Calling saveStudy without that
                // step would write into another study's entry or into an empty list.
                records.back().GlobID = id;
                records.back().Area = plat::cutChars(device.source, 100);
              }
            });
}

// The engine's analysis of the stored study and its automatic conclusion.
void analyseAndConclude(TFBase& base, plat::db::Database& db, TPacientInfo& record, std::int32_t id) {
  // Needs a stored study with its signals, and the record's PacientNum already set to the study's
  // id, since the conclusion is saved under that number.
  GuardStep(std::string(kLabel) + "processing", [&] {
    // iwr is a global, so it is set anew for each study, to 0 as well as to 1, and before the
    // processing starts. Code 21 in either place is enough.
    iwr = record.DiagnosCode1() == 21 || record.DiagnosCode2() == 21 ? 1 : 0;
    ProcessingJSON(base, id);
    StoreMeasurements(base, id);
  });
  GuardStep(std::string(kLabel) + "saveprocessing " + std::to_string(record.PacientNum()), [&] {
    base.Analysis().Pacient4Di()->SetPacientNum(0);
    // ish and zu are globals shared by all studies; they are read only after the processing step,
    // before another study can change them.
    record.SetComment(ish.Q.str());
    record.FZaklu = zu;
    logIfUndecided(db, "before SaveProcessing", static_cast<std::int32_t>(record.PacientNum()));
    record.SaveProcessing(db, static_cast<std::int32_t>(record.PacientNum()));
    logIfUndecided(db, "after SaveProcessing", static_cast<std::int32_t>(record.PacientNum()));
    BaseLog::SaveToLog("addKatalog", "after saveProcessing");
  });
}

// The measurement's PDF and JSON files go to the patient's measurement folder.
void copyReports(TFBase& base, const std::string& folder, const std::string& folderName, std::int32_t id) {
  for (const char* extension : {".pdf", ".json"}) {
    std::vector<fs::path> files;
    std::error_code ec;
    // With the error code a folder that cannot be opened gives an empty range instead of an
    // exception, so no reports are copied. The extension is compared in lower case, so
    // "REPORT.PDF" is found too.
    for (const fs::directory_entry& e : fs::directory_iterator(plat::nativePath(folder), ec)) {
      if (e.is_regular_file(ec) && plat::lowerAscii(e.path().extension().string()) == extension)
        files.push_back(e.path());
    }
    if (files.empty()) continue;
    // Inside the data folder, never through a link, and never a link's file.
    const fs::path target = fs::path(plat::nativePath(DataPath)) / "Objects" / std::to_string(base.GetPacID(id)) /
                            "Measurements" / folderName;
    for (const fs::path& f : files) {
      // is_regular_file in the loop above follows links, so a link to a regular file is in the
      // list and has to be sorted out here.
      if (fs::is_symlink(f, ec)) {
        BaseLog::SaveToLog("addKatalog", f.string() + " is a link: not copied");
        continue;
      }
      plat::copyFileInside(plat::nativePath(DataPath), f, FolderFile(target.string(), f.filename().string()));
    }
  }
}

// One measurement folder of a patient: a study of the patient, analysed and
// concluded, its reports copied.
void importMeasurement(TFBase& base, plat::db::Database& db, TPacientInfo& record, const TCatalogueDevice& device,
                       const TCatalogueFolderPatient& p, std::size_t index, const std::string& folder,
                       std::vector<TIDRecord>& records) {
  // The folder's name gives both the study's input date and the name of the target folder for the
  // reports. filename() is empty for a path that ends in a separator, so folder must come without
  // one.
  const std::string folderName = fs::path(folder).filename().string();
  GuardStep(std::string(kLabel) + "inputdate " + std::to_string(index) + " " + folder,
            [&] { record.SetInputDate(GetDateTime(folderName)); });
  const TCatalogueStudy study = readStudy(db, record, folder);
  // Appended before the signals are loaded, with zeros for what is not known yet: saveStudy fills
  // in GlobID and Area, and the patient and examination numbers follow once the study is stored.
  if (study.localID > 0) records.push_back({study.localID, 0, {}, 0, 0});
  TQ12ECGObj& ecg = loadSignals(study, folder);
  // Looked up for each measurement and not once per patient, so a patient who was created with the
  // first measurement is found for the second.
  GuardStep(std::string(kLabel) + "tdataset_create", [&] {
    Base::LastPatID = Base::FindPatientByName(db, p.fam, p.name, p.pname, *p.patient.birth, *p.patient.male ? 1 : 0);
  });
  // Must be set before saveStudy, which passes it on to SaveInfo.
  Base::SNRecord = true;
  saveStudy(base, db, record, device, study, folder, records);
  GuardStep(std::string(kLabel) + "saveecg", [&] {
    record.ClearECGData();
    BaseLog::SaveToLog("addKatalog", "before saveECG");
    SaveECG(base, record, ecg, true);
    BaseLog::SaveToLog("addKatalog", "after saveECG");
  });
  const std::int32_t id = Base::StudyID;
  // Both numbers are asked for by study id, so this can only follow the saving of the study.
  if (study.localID > 0) {
    records.back().PatientID = base.GetPacID(id);
    records.back().ExamNumber = base.getExaminationNumber(id);
  }
  // The number set here is the study's id; analyseAndConclude uses it to save the conclusion.
  record.SetPacientNum(static_cast<std::uint32_t>(id));
  // Clears the conclusion that the previous measurement left in the shared record.
  record.FZaklu = Zaklu{};
  analyseAndConclude(base, db, record, id);
  // Probes are optional: a folder without Probes.xml skips the step.
  if (FolderHasFile(folder, "Probes.xml"))
    GuardStep(std::string(kLabel) + "saveprobesxml " + folder + "\\Probes.xml",
              [&] { SaveProbesXML(db, FolderFile(folder, "Probes.xml"), id); });
  copyReports(base, folder, folderName, id);
}

} // namespace

// Returns the list built from the studies that carry a local id. The folders are worked through
// one after another with no transaction around the whole, so a failure ends the import without
// taking back what earlier steps have committed.
std::string AddKatalog(TFBase& base, std::string_view Folder) {
  const std::string catalogue(Folder);
  std::vector<TIDRecord> records;
  std::vector<std::string> patients;
  GuardStep(std::string(kLabel) + "getsubdirs " + catalogue,
            [&] { Base::GetSubDirs(plat::includeTrailingSep(catalogue), patients); });
  // The device description lies beside the catalogue folder (in it, for a
  // folder given with a trailing separator).
  const std::string deviceFolder =
      plat::includeTrailingSep(fs::path(plat::nativePath(catalogue)).parent_path().string());
  plat::db::Database& db = base.MainDatabase();
  // The current patient of the analysis object itself, not a copy: the import overwrites whatever
  // it held before the call.
  TPacientInfo& record = *base.Analysis().Pacient();

  for (const std::string& patientFolder : patients) {
    const TCatalogueDevice device = readDeviceDescription(patientFolder, deviceFolder);
    const TCatalogueFolderPatient patient = readPatient(record, catalogue, patientFolder);
    const std::vector<std::string> measurements = measurementFolders(patientFolder);
    for (std::size_t index = 0; index < measurements.size(); ++index)
      importMeasurement(base, db, record, device, patient, index, measurements[index], records);
  }

  // Only studies with a LOCALID above 0 are in records, so the log line "result empty" can also
  // follow an import that stored studies.
  return GuardStep(std::string(kLabel) + "free", [&] {
    BaseLog::SaveToLog("addKatalog", "Length(IDRecs) " + std::to_string(records.size()));
    if (records.empty()) BaseLog::SaveToLog("addKatalog", "result empty");
    return RegisteredList(records);
  });
}

} // namespace q12
