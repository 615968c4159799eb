// Unit PrintPreview: the print preview form TFPrintPreview, used hidden as
// the driver of protocol composition. Prepare reads the print options of
// ecg.ini and composes the full protocol of the analysis object's current
// study into RV4Print: the caption line, the ECG sheets with the rhythm
// strips, the pages of additional registrations, the patient block with the
// measurements and the conclusion, the title block of the book protocols
// and the doctor's signature line.
#pragma once
#include <cstdint>
#include <set>
#include <string>

#include "core/Glob_bdPrint.h"
#include "service/protocol/ProtocolDocument.h"

namespace q12 {

namespace PrintPreview {
extern std::uint8_t _Mode;
extern std::int32_t _Speed;
extern std::int32_t _Scale;  // 0: 10 mm/mV, 1: 5 mm/mV, 2: 20 mm/mV
extern std::set<int> _LeadMask;
extern bool _DecisionNewPage, _NotPrintDecision;
extern TShowCSS_RR _ShowCSS_RR;
extern bool PrintFiltered;
// Millimetres per second of a speed code: 0 is 12.5, any other 25.
double SpeedMmPerSec(int code);
} // namespace PrintPreview

class TFPrintPreview {
public:
  // FormCreate: the scale back to 10 mm/mV, the conclusion printed.
  TFPrintPreview();

  static constexpr const char* Caption = "Предварительный просмотр";
  TProtocolDocument RV4Print;
  int GrSelectDecision = 0;  // 0 computer conclusion, 1 doctor's

  void Prepare(std::uint8_t Mode, std::int32_t Speed, const std::set<int>& LeadMask, bool FlagDoctorDecision);
  void _Reprepare();
  // Choosing an item of GrSelectDecision composes the protocol again with
  // the doctor's (1) or the computer conclusion.
  void GrSelectDecisionChanging(int newIndex);
  // The RTF page set-up codes of the document for the printer orientation.
  static std::string RV4PrintSaveRTFExtra();
  // The height of a protocol page inside its margins, in millimetres, in
  // the printer's orientation: the smaller of the PDF's page and the RTF's
  // (inside the margins of the page set-up codes), so that a picture of
  // that height fits the page in both.
  static double PrintableHeightMm();
};

} // namespace q12
