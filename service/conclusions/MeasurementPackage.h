// The measurement package of a study for an expert (request
// "ProcessMeasurementSpecifically"), and what it shares with other
// operations: the forms of the UTF-8 data.xml of a measurement folder and
// res.xml of a study's last conclusion.
#pragma once
#include <libxml/tree.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Glob.h"

namespace plat::db {
class Database;
}

namespace q12 {

class TFBase;

// How CreateTekDataXML composes a measurement folder's data.xml.
// The defaults give the package's own form; the patient-folder rebuild
// names its patient, passes the KONS of its study list row and writes no
// Medsister element.
struct TTekDataXMLOptions {
  // The patient row read and written as Object/ID; 0: the study's PACIENT_ID.
  std::int32_t patientId = 0;
  // STUDY.KONS as the caller read it; nullopt: read from the study row.
  std::optional<std::int32_t> kons;
  // Whether the Medsister element is written.
  bool withMedsister = true;
};

// The Constitution text of a study's KONS: 1 "Гиперстеник", 2 "Астеник",
// any other value "Нормостеник".
std::string ConstitutionText(std::int64_t kons);

// Appends the cycle and ECG values of a study under the name prefix (Tek,
// Base, Pred): <prefix>Cikl1, Cikl2, X6 and RR (Base64 elements of the
// 1,800 and 1,806 bytes), Breath, Frequency, Amplitude (as stored), from
// TFBase::LoadX6 and TFBase::LoadBreath.
void AddStudyValues(TFBase& base, xmlNode* root, const std::string& prefix, std::int32_t studyId);

// The values of a measurement folder's data.xml, as the patient row, the
// study row, the study's order data and its first main ECG row hold them
// (readMeasurementDataValues). Texts UTF-8; a missing row leaves
// its values empty or 0.
struct TMeasurementDataValues {
  std::int32_t patientId = 0;  // the patient row read
  // Patient: "FAM NAME PNAME", birth date "dd.mm.yyyy" ("" for none),
  // gender "М" (GENDER 1) or "Ж", address, MIP_ID_NUM, SNILS, MISPERSON_ID.
  std::string name, birthDate, gender = "Ж", address, mipIdNum, snils, mispersonId;
  // Study: KONS, the first two 16-bit codes of KD (0 past the blob's end),
  // DIAGN.NAME of each code that read unsigned is 23 or more ("" without a
  // row; nullopt below 23), OPERATORID, OPERATORPHONENUMBER,
  // PARUSXMLFILENAME, REGNUM, MEDSISTER.NAME of MEDSISTER_ID when above 1.
  std::int32_t kons = 0;
  std::array<std::int16_t, 2> codes{};
  std::array<std::optional<std::string>, 2> diagnoseTexts;
  std::string operatorId, operatorPhoneNumber, parusXmlFileName;
  std::int64_t regNum = 0;
  std::string medsister;
  // Order data (studydata): external id, Ariadna data as Base64 without
  // line breaks, local number, organisation OID and OGRN.
  std::string externalId, globAriadnaData;
  std::int32_t localNumber = 0;
  std::string organizationOID, organizationOGRN;
  // The first ECG row (by id) of TYPE 0, 13, 14, 15, 18, 19 or 20: 1 for
  // TYPE 20, else 0; its FREQUENCY; its AMPLITUDE, 100 for 0 (and without
  // a row).
  std::int32_t type = 0;
  std::int64_t frequency = 0, amplitude = 100;

  bool pacemaker() const { return codes[0] == 21 || codes[1] == 21; }  // IVR
};

// The values CreateTekDataXML writes, of the study and the patient row
// (0: the study's PACIENT_ID). Sets kd1 and kd2 of Glob::ish to the two
// diagnosis codes. TMyException "select kd" / "select fam" on failure.
TMeasurementDataValues readMeasurementDataValues(plat::db::Database& db, std::int32_t patientId, std::int32_t studyId);
// PathStr/data.xml in UTF-8: the patient's and the study's fields (name,
// birth date, gender, address, constitution, the two diagnosis codes of
// STUDY.KD with the names of codes 23 and above, order data, operator,
// type, frequency and amplitude of the first main ECG row). The two codes
// also go to kd1 and kd2 of Glob::ish; when one is 21 (pacemaker) an
// empty PathStr/PacemakerFile.xml is written. The file is written whole
// or not at all; TMyException naming the failing step ("select fam",
// "doc:=CoDOMDocument.Create;", "select kd", "CatName").
void CreateTekDataXML(plat::db::Database& db, const std::string& PathStr, std::int32_t pNum,
                      const TTekDataXMLOptions& options);
// PathStr/res.xml: ROOT with the Base64 element Zakl holding the study's
// last expert conclusion document (the Data of the history's current
// edition, or the stored value itself when it is no history). Nothing is
// written for a study without a conclusion or with a history that cannot
// be parsed even with its encoding supplied.
void CreatePredResXML(plat::db::Database& db, std::int32_t ID, const std::string& PathStr);
// Whether a measurement folder's data.xml may stay: false for a missing
// file; true when the study has no external id; otherwise whether the
// file carries the same one (a mismatch is logged).
bool checkExternalID(plat::db::Database& db, const std::string& FName, std::int32_t pNum);

// The package of a study for an expert: with ProcessType 0, the study's
// state 4, a package of the study (FPacientNum := MeasurementID) prepared
// and written, and the zip of its files; any other ProcessType only sets
// the state and answers nothing.
std::vector<std::uint8_t> GroupProcess(TFBase& base, std::int32_t MeasurementID, std::int32_t ProcessType);

// One package, made per request: Init prepares the package state for the
// back-end's FPacientNum (folders, study lists, predecessor and base study,
// re-analysis, data.bin and res.xml files, conclusion lines and parts);
// CreateDataXML writes the package form of PathStr/data.xml
// (Windows-1251); CreateResultXML PathStr/result.xml; CreateZIP replaces
// memstr by the zip of the package's files.
class TMeasurementPackage {
public:
  explicit TMeasurementPackage(TFBase& base) : base_(base) {}

  void Init();
  void CreateDataXML(const std::string& PathStr);
  void CreateResultXML(const std::string& PathStr);
  void CreateZIP(std::vector<std::uint8_t>& memstr);

  TFBase& backEnd() const { return base_; }

  // Folders of the package: the patient folder <data>/Objects/<patient>,
  // the current measurement folder and its TimeID, the predecessor's and
  // the base study's folders and TimeIDs (empty when there is none).
  std::string DataPathStr, TekPathStr, TekCatName, PredPathStr, PredCatName, BasePathStr, BaseCatName;
  // The listed studies before the package's study, oldest first.
  std::vector<std::int32_t> PredStudyList;
  // The conclusion parts that result.xml carries: tactics, the main
  // conclusion as an item stream, the comparisons with the predecessor and
  // with the base study, the amplitude table, the patient summary (rich-text
  // documents as RTF), the questionnaire and the study's decision history as
  // stored, and the measurement table.
  std::vector<std::uint8_t> TaktStream, ZaklStream, DinamPredStream, DinamBaseStream, TableStream, PacStream,
      AnketaStream, HistoryStream, TPRStream;
  // The HTML lines of result.xml's Diagnose (ECG information, conclusion,
  // links).
  std::vector<std::string> DiagnoseList;
  Tpar tpr_glob{};  // measurement table of the package's re-analysis

private:
  TFBase& base_;
};

} // namespace q12
