// The printer model of the protocol layout: one process-wide virtual
// printer with an A4 sheet, a resolution (600 dots per inch) and an
// orientation. The page sizes follow the orientation: a landscape page is
// 297 mm wide and 210 mm high.
#pragma once

namespace plat::draw {

enum class Orientation { Portrait, Landscape };

struct Printer {
  int xdpi = 600, ydpi = 600;
  Orientation orientation = Orientation::Portrait;
  double paperWidthMm = 210, paperHeightMm = 297;  // the sheet upright

  bool landscape() const { return orientation == Orientation::Landscape; }
  double pageWidthMm() const { return landscape() ? paperHeightMm : paperWidthMm; }
  double pageHeightMm() const { return landscape() ? paperWidthMm : paperHeightMm; }
  int pageWidthPx() const;
  int pageHeightPx() const;
};

// The process's printer (main thread only, like every protocol layout).
Printer& printer();

} // namespace plat::draw
