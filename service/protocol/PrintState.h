// The shared state of the protocol layout: the print options that the
// preview sets before composing, the page-fit values that steer the ECG
// sheets, the lead masks of a sheet and the printer orientation. All of it
// is process-wide and used on the main thread only, one composition at a
// time (the back-end serialises every request).
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "platform/draw/Printer.h"

namespace q12 {

namespace Base {
// Print options the preview sets from ecg.ini before composing.
extern bool PrintProbes;  // print the additional registrations
extern bool FromEndECG;   // sheets show the last seconds of the recording
extern bool BookCheckHeight;
// Page-fit values (pixels): how far the left and right lead column of the
// ECG sheet must shrink (positive) or may grow (negative); the height of the
// conclusion box of book protocol 2; the two line counts of that box.
extern std::int32_t deltaBookHeight1, deltaBookHeight2, ZaklHeight, TextCount, InfoCount;
} // namespace Base

namespace CompileDecision {
// Lead lists of the sheet's two columns (index 1 and 2; 0 unused) and the
// leads that did not fit on the sheet drawn last.
extern std::array<std::vector<int>, 3> MaskA, ErrMaskA;
extern std::int32_t OneStrHeight;    // height of one text line
extern std::int32_t EmptyLineCount;  // empty lines before the signature
extern std::int32_t _Gr_II, _ax_II, _ay_II;  // lead-II rhythm strip room and baseline
extern std::int32_t lastNewGH, newBookgh;
extern std::int32_t logoBMPWidth;  // pixels of the title's logo, 0 when none
} // namespace CompileDecision

namespace PrintPreview {
extern bool _FlagDoctorDecision;  // the doctor's conclusion is printed
extern std::int32_t FromDopECG;   // next additional registration to print
} // namespace PrintPreview

// The printer orientation; setting it also sets the resolution and
// physical page height the millimetre conversions read.
void SetPrinterOrientation(plat::draw::Orientation o);
plat::draw::Orientation PrinterOrientation();
inline bool PrinterPortrait() { return PrinterOrientation() == plat::draw::Orientation::Portrait; }

} // namespace q12
