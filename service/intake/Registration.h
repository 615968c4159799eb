// Unit Registration: the registration of a measurement folder (regqxw)
// with its state of one request (TRegistration), and the pieces it shares
// with the conclusion layout that follows it and with the other intake
// requests.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DateTime.h"
#include "platform/RichText.h"
#include "platform/db/Db.h"
#include "service/record/VelunarECG_DB.h"

namespace q12 {

class TFBase;
class TPatientInfo;
class TPacientInfo;
class TQ12ECGObj;

namespace Base {
// An input time the folder rebuild (service/conclusions) sets for the
// earlier studies it lays out; a registration keeps its own in its
// TRegistration.
extern plat::TDateTime InpDateTele;
// ecg.ini [Options] Preaddress (default true) as 1 or 0, read by the layout.
extern std::int32_t PreAddr;
} // namespace Base

// One registration of a measurement folder ("ProcessNewCGM",
// "ProcessMeasurementFolder", "ProcessMeasurementFragmentFolder"), made by
// the request handler for each request and handed down the registration's
// steps: what the handler passes, what the steps hand each other and what
// the handler reads back. Nothing of it outlives the request.
struct TRegistration {
  // With CheckFragment a folder that its description marks as a portion of
  // a long-term recording only gets the recording's result.xml.
  bool CheckFragment = true;

  // The answer: the study the registration created or found (0 for none),
  // and whether it got the computer conclusion (false: the study brings an
  // expert's conclusion, or the folder is a long-term fragment).
  std::int32_t MesID = 0;
  bool ComputerConclusion = true;

  // The folder's name, its TimeID ("050324090703"): the name of its copies
  // in the patient's Measurements folder.
  std::string TimeID;
  // The patient that the folder's description names by its object id (0
  // for none), and the patient and the study the rows were stored for.
  std::int32_t ObjectID = 0;
  std::int32_t PatientID = 0;
  std::int32_t StudyID = 0;
  // The stored study's input time (an ECG at rest).
  plat::TDateTime InputTime = 0;
};

// Registers the measurement folder: the patient found or created, the
// study and its ECG row, the engine's analysis stored, the conclusion laid
// out and compared with the previous ECG; a long-term measurement gets its
// study row and its copy in the data tree. The answer goes into reg (MesID,
// ComputerConclusion). TMyException("regqxw", the failure and what it left
// stored) on failure.
void regqxw(TFBase& base, TRegistration& reg, std::string_view Folder);

// A name that a measurement folder's description gives for a file of the
// folder: a plain name, no separator, no drive, not "." or "..".
bool IsPlainFileName(std::string_view name);
// Lines, each ended by CR LF, written whole in Windows-1251.
void WriteAnsiLines(const std::string& file, const std::vector<std::string>& lines);
// The data folder that a patient's Measurements folder
// (<data folder>/Objects/<id>/Measurements/) lies in: the tree inside which
// the intake writes the patient's copies.
std::string DataTreeOf(const std::string& measurementsFolder);
// The regular files of a measurement folder copied into `target` (made when
// missing), a folder inside the data tree `root`: the copy never leaves the
// tree nor writes through a link (plat::copyFileInside), and entries that
// are links or no regular files (pipes, devices) are not copied, each with
// an Operations.log line. Sub-folders are copied with what they hold by the
// same rules, unless refuseFolders: then one fails the copy (the
// registration's own copy takes files only). keepExisting: a file that the
// target holds already under the name (in any letter case) stays as it is;
// otherwise it is replaced. A file that cannot be copied whole (no space
// left, ...) fails the copy with the error naming it.
void CopyMeasurementFiles(const std::string& root, const std::string& folder, const std::string& target,
                          bool keepExisting, bool refuseFolders);
// An analysis's measurement table tpr and cycle tables (rows 1 and 2 of X6,
// 1..40 cut to 16 bits, and of RR, 0..40; the counts Cikl[1], Cikl[2])
// stored with the study; without one, the tables the last analysis
// published (Glob::tpr, X6, RR, Cikl).
void StoreMeasurements(TFBase& base, std::int32_t study, const TEngineResult& analysis);
void StoreMeasurements(TFBase& base, std::int32_t study);
// The study analysed by the engine (compared with comparedWith when above
// 0, ProcessingJSON) and its tables stored (StoreMeasurements); false,
// storing nothing, when it holds no ECG that an engine request sends or the
// engine answered its failure text.
bool AnalyseAndStore(TFBase& base, std::int32_t study, std::int32_t comparedWith = 0);
// The text of the last DATAPACIENT/FIO of the PARUS file; "" without one.
std::string getFIOFromParusXML(const std::string& FName);
// The folder that keeps the copies of a study's PARUS answer:
// <the program folder's third ancestor>/Utils/regECGs/<MesID>.
std::string ParusCopyFolder(std::int32_t MesID);

// (StudyAttachments.cpp) The ECG row of SaveECG inserted in the caller's
// transaction for the study (no test for an existing row); the statistics
// row of AddStatInfo likewise.
void InsertECGRow(plat::db::Transaction& tr, std::int32_t study, const TPacientInfo& Pacient, TQ12ECGObj& ecg);
void InsertStatisticRow(plat::db::Transaction& tr, std::int16_t BirthYear, bool Gender,
                        const std::array<std::uint8_t, 10>& ResultCodes, std::string_view Doctor, std::string_view Area,
                        plat::TDateTime ExamDate);

// (RegistrationConclusion.cpp) The conclusion of the study just registered
// (the back-end's FPacientNum, which becomes reg.StudyID): reloaded; its parameter lines and the
// computer conclusion with its tactics laid out into the back-end's view
// rvProtocol, or the expert's document (when the study has one) read into
// it and written as ResultRV.txt (RTF) into the folder (a ResultRV.txt of
// an earlier registration is removed otherwise); the view's page (an
// expert's HTML page: its own lines) written as Result.txt into the folder, the conclusion as HTML lines
// (TFBase::sdiagn) and as text (TFBase::sdiagnNotHTML); then compared with
// the previous ECG (CheckForDinAuto), analysed a second time with its
// tables stored, and the PARUS answer copied. An expert's document that is
// neither RTF nor an item stream (nor HTML) fails the registration with the
// reader's error ("regqxw DoctorDecision <study>").
void LayOutRegistration(TFBase& base, TRegistration& reg, const std::string& folder, const TPatientInfo& tp,
                        std::vector<std::string>& messages);
// A conclusion view saved as an HTML page in Windows-1251 (declared so) into
// str.html of the working folder Path; the page's lines.
std::vector<std::string> SaveViewHtml(const plat::rt::Document& view);
// The PARUS answer file of the folder copied into the patient's
// measurement folder (named timeId), with its log regParusXMLFileName.log.
void CopyParusAnswer(const std::string& folder, const std::string& timeId, const TPatientInfo& tp, std::int32_t MesID);
// The lines of a text (CR LF or LF line ends; no empty line after a last line end).
std::vector<std::string> SplitTextLines(const std::string& text);
// The colour and font rewriting of conclusion HTML lines that the clients
// show: lines with a white background attribute stay; in the others
// "ffffff"→"0000a0", "ffff00"→"000000", "00ffff"→"0000a0", "size=2"→"size=4"
// (letter case ignored), the colour after the first bgcolor="# becomes
// ffffff, a letter-spacing style is put into the line's first font tag when
// that is an opening one without a style first, and "Courier New" becomes
// "times new roman".
std::vector<std::string> NormaliseConclusionHtml(const std::vector<std::string>& lines);

// (DinAuto.cpp) The comparison of the study just registered (reg.StudyID,
// input time reg.InputTime, the study answered reg.MesID) with up to three
// earlier studies of its patient, whose folders in the patient's
// Measurements folder (DynamPath) keep their files (one without a signal
// file of its own gets the study's data.bin), and Result.xml of the
// measurement folder (tele_qxw_path); the folder is then copied into
// DynamPath as reg.TimeID. Only a study that got the computer conclusion
// (reg.ComputerConclusion) is compared. Reads Base::DynStr and the
// registration's conclusion texts (the back-end's sdiagn, sdiagnNotHTML);
// leaves Vyru_DB's Pacient4Di at the last earlier study loaded.
// TMyException naming the failing step.
void CheckForDinAuto(TFBase& base, const TRegistration& reg);
// The back-end's pFIBDataSet1 := the earlier studies of StudyID registered
// before InpDate, without refusals, newest first (then by id, newest first).
void SetDinModeAuto(TFBase& base, std::int32_t StudyID, plat::TDateTime InpDate);
// Clears the back-end's rvProtocol and lays out the page of its
// TabDecision's current tab.
void TabDecisionChange(TFBase& base);
// One page of a conclusion view, replacing rv: 1 the expert's document of
// the analysis object's current record (RTF or an item stream; the reader's
// error passes when it is neither), 2 the comparison lines, 3 the amplitude
// table of the current measurement table, any other the recommendation
// lines with a line below them (when there are some) and the main
// conclusion.
void LayOutDecisionTab(TFBase& base, plat::rt::Document& rv, int TabIndex);

} // namespace q12
