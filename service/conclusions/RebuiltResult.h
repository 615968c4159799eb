// Unit RebuiltResult: the rebuilt result of one study of a patient's data
// folder. The study is loaded into the analysis object, analysed again by
// the engine (and once more when the patient has an earlier comparison
// study), its measurement tables are stored back into the study row, its
// conclusion is composed as HTML and as plain text from the stored expert
// conclusion or else from the computer conclusion, and result.xml (the
// rebuild form, windows-1251) is written into the study's measurement
// folder. The second engine run sends the comparison study before the
// study, so the engine compares the two (comparison lines and tactics).
// Both folder rebuilds call it once per study row they walk: the
// patient folder rebuild (variant Patient) and the measurement folder
// rebuild (variant Measurement).
//
// result.xml, children of ROOT in order: Version "0"; MeasurementID
// "<patient id>/Measurements/<TimeID>"; Diagnose (HTML text: the conclusion
// lines without the closing tags of their page, the link to this
// measurement, and with a comparison study its comparison lines and a
// second link); Diagnose1251 (Base64 element, lines of 76, of the styled
// HTML lines TFBase::sdiagn in windows-1251); DiagnoseUTF8Text and
// DiagnoseParametersUTF8Text (Base64 in one line of the plain conclusion
// TFBase::sdiagnNotHTML and of the plain ECG parameter lines); Diagnose3
// (the main conclusion lines); MeasID; TaktCode (STUDY.CONSULTING, 0
// without a consultant row); StudyGUID; RegNum; and with CONSULTING > 0
// ExpertID, ConsultantName, ExpertPerson_id (when not empty) and ResultRV
// (Base64 element of STUDY.DECISION as stored). An empty text in a Base64
// element is written as the Base64 of a single blank.
#pragma once
#include <cstdint>
#include <string>

#include "platform/DateTime.h"

namespace q12 {

class TFBase;

enum class TRebuildVariant {
  Patient,      // the patient folder rebuild: result.json of the engine copied too
  Measurement,  // the measurement folder rebuild
};

// What became of the study, and what the caller does next.
enum class TRebuiltStudy {
  // result.xml written (variant Patient: result.json copied beside it when
  // the program folder holds one). The caller writes the study's other files.
  Written,
  // The study is left: nothing of its measurement folder was written; the
  // caller goes on with its next study row at once. The study is not among
  // the patient's listed studies (variant Patient), cannot be loaded, or no
  // engine request can be built for it.
  Left,
  // The comparison study that the earlier-studies list names cannot be
  // loaded: the caller's whole run ends now, without an error, writing
  // nothing more (no commit of its study list, saved ids not restored).
  RunEnds,
};

// One row of the caller's study list.
struct TRebuiltStudyRow {
  std::int32_t PatientID = 0;         // patient number (the patient folder's name)
  std::string PatientFolder;          // the patient folder, a final separator optional
  std::int32_t StudyID = 0;           // STUDY.ID
  plat::TDateTime InputDateTime = 0;  // STUDY.INPUTDATETIME
};

// <patient folder>/Measurements/<TimeID of the input time>: the folder the
// caller creates before the step and the step writes into.
std::string RebuiltMeasurementFolder(const TRebuiltStudyRow& row);

// Rebuilds the result of the study of the row (see the unit's comment).
// Variant Patient expects Base::StudyList to hold the patient's listed
// studies (TFBase::GetListID), as the walk sets it at its start.
//
// Leaves in the back-end: Vyru_DB's current record holding the study and its
// comparison record the comparison study (none, number 0, when there is
// none), the conclusion lists and Glob's tpr, X6, RR and Cikl of the last
// engine run, rvProtocol holding the last part laid out, sdiagn and
// sdiagnNotHTML of the study, str.html and str.txt in the working folder
// Path, Base::StudyID the study's id or the comparison study's, and
// pFIBDataSet1 the study's earlier studies. Base::StudyList holds the
// patient's listed studies again (variant Patient) or the studies of the
// last engine request (variant Measurement: the study, preceded by its
// comparison study when it was compared with one). The study row's TPR, X6, RR, CIKL1 and CIKL2 are
// overwritten; nothing else in the database is written. The caller sets
// Base::InpDateTele to the row's input time before the step and restores
// Base::StudyID and the back-end's study number after its run.
//
// A failure raises TMyException whose message is the first failure's; each
// enclosing group of steps adds its source. Files written before a
// failure stay.
TRebuiltStudy RebuildMeasurementResult(TFBase& base, TRebuildVariant variant, const TRebuiltStudyRow& row);

} // namespace q12
