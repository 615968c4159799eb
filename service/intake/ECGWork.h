// Unit ECGWork: the work form of the measurement intake, TFECGWork, hidden
// and never shown, and the unit's set of test types. The study record reads
// the form's work mode and fills the set when a study is loaded.
//
// SelectPacient makes a stored study the back-end's current study: it loads
// the study and the comparison study the caller chose (TFBase::PredECGID)
// into the analysis object's two records, runs the analysis engine on the
// patient's recent studies (the selected one last), and stores this call's
// own results in the selected study's row: comment, urgency, conclusion
// codes and measurement table (the study record's processing fields) and
// the cycle tables. The comparison study's tables are read by its id.
#pragma once
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/RichText.h"
#include "service/backend/ConclusionView.h"
#include "service/record/RecordHost.h"

namespace q12 {

class TFECGWork {
public:
  TFECGWork();

  // Work mode of the form: 7 makes the long-lead copies of the study record
  // take the 30-second long lead, any other value the 60-second one.
  std::uint8_t FECGWork = 0;

  // Selects study num (-1: the study the current record holds) and, with
  // Fselectfordin, analyses it, then lays out the patient summary and the
  // ECG parameter lines. Ends quietly when the study (or the comparison
  // study) has no card row. TMyException naming the failing step
  // ("SelectPacient getECGListJson num=12", ...) on failure; what was
  // stored before stays. The first call unbinds TabDecision's OnChange for
  // the life of the form.
  void SelectPacient(std::int32_t num, bool Fselectfordin);

  // The form's caption, its views on the style sheet RVStyle (the patient
  // summary, the ECG parameter lines and the conclusion page) and the tab
  // control of the conclusion page.
  std::string Caption;
  plat::rt::StyleSheet RVStyle;
  plat::rt::Document rvAddPacientInfo, rvECGInfo, rvProtocol;
  TTabDecision TabDecision;

  // The patient summary of the back-end's current record into
  // rvAddPacientInfo, one paragraph per entry (the label in text style 0,
  // the value in style 1): constitution, diagnosis, age at the study,
  // referring doctor, urgency comment and place of work (the last three
  // only when not empty).
  void FillAddPacientInfo();
  // Lays out the page of TabDecision's current tab into rvProtocol (as the
  // back-end's page of that tab). TMyException "SelectPacient
  // TabDecisionChange <study> TabIndex=<tab>" on failure.
  void TabDecisionChange();
};

namespace ECGWork {
// SetOfTests: service/record/RecordHost.h.
// The single work form; created by the program's start-up.
extern std::unique_ptr<TFECGWork> FECGWork;
} // namespace ECGWork

} // namespace q12
