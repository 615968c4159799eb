/*
 * Defines the process-wide variables through which the layout functions pass options and page-fit
 * results to one another, and switches the printer's orientation together with the measurements
 * that depend on it.
 */
#include "service/protocol/PrintState.h"

#include "core/Glob_bdPrint.h"

namespace q12 {

namespace Base {
bool PrintProbes = true;
bool FromEndECG = false;
bool BookCheckHeight = false;
std::int32_t deltaBookHeight1 = 0, deltaBookHeight2 = 0, ZaklHeight = 0, TextCount = 0, InfoCount = 0;
} // namespace Base

namespace CompileDecision {
std::array<std::vector<int>, 3> MaskA, ErrMaskA;
std::int32_t OneStrHeight = 0;
std::int32_t EmptyLineCount = 0;
std::int32_t _Gr_II = 0, _ax_II = 0, _ay_II = 0;
std::int32_t lastNewGH = 0, newBookgh = 0;
std::int32_t logoBMPWidth = 0;
} // namespace CompileDecision

namespace PrintPreview {
bool _FlagDoctorDecision = false;
std::int32_t FromDopECG = 0;
} // namespace PrintPreview

void SetPrinterOrientation(plat::draw::Orientation o) {
  plat::draw::Printer& p = plat::draw::printer();
  p.orientation = o;
  // pageHeightPx() is read after the new orientation has been stored, so the height handed on
  // belongs to that orientation.
  SetCurrentPrinter(PrinterInfo{p.xdpi, p.ydpi, p.pageHeightPx()});
}

plat::draw::Orientation PrinterOrientation() { return plat::draw::printer().orientation; }

} // namespace q12
