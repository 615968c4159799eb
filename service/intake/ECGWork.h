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
#include <utility>
#include <vector>

namespace q12 {

class TFECGWork {
public:
  // Work mode of the form: 7 makes the long-lead copies of the study record
  // take the 30-second long lead, any other value the 60-second one.
  std::uint8_t FECGWork = 0;

  // Selects study num (-1: the study the current record holds) and, with
  // Fselectfordin, analyses it. Ends quietly when the study (or the
  // comparison study) has no card row. TMyException naming the failing step
  // ("SelectPacient getECGListJson num=12", ...) on failure; what was stored
  // before stays.
  void SelectPacient(std::int32_t num, bool Fselectfordin);

  // The state of the form after SelectPacient: its caption, whether the
  // expert-decision tab is enabled and the current tab, whether the
  // comparison and table tabs are enabled (not for a six-lead study), and
  // the patient summary (label, value) in its order.
  std::string Caption;
  bool DecisionTabEnabled = false;
  int TabIndex = 0;
  bool DinamTabsEnabled = true;
  std::vector<std::pair<std::string, std::string>> AddPacientInfo;

  // The patient summary of the back-end's current record: constitution,
  // diagnosis, age at the study, referring doctor, urgency comment and
  // place of work (the last three only when not empty).
  void FillAddPacientInfo();
};

namespace ECGWork {
// Test types (0..15) of the additional registrations of the study loaded last.
extern std::bitset<16> SetOfTests;
// The single work form; created by the program's start-up.
extern std::unique_ptr<TFECGWork> FECGWork;
} // namespace ECGWork

} // namespace q12
