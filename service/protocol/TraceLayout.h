// The traces of an ECG sheet or test strip kept inside their part of the
// grid, and the lead labels set where no trace runs through them: a label
// stands at the place the layout rules give it unless a trace (its own, a
// pressed neighbour's, a spike of another lead) or a calibration pulse is
// there, and then moves right along its row to the first place that is
// clear. All values are printer pixels of the sheet's metafile.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/draw/Metafile.h"

namespace q12 {

// A rectangle of pixels, edges included.
struct PixelBox {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool meets(const PixelBox& o) const {
    return left <= o.right && o.left <= right && top <= o.bottom && o.top <= bottom;
  }
  PixelBox grown(int by) const { return {left - by, top - by, right + by, bottom + by}; }
};

// The trace (its points from left to right) cut to the box: the parts left
// and right of it are left out, and where the trace runs above or below it
// the line follows the box's edge until the trace comes back.
std::vector<plat::draw::Point> clipTrace(const std::vector<plat::draw::Point>& points, const PixelBox& box);

// The box of the 1-mV calibration pulse drawn with its top-left corner at
// (left, top) (1 mm of baseline, 1 mm of pulse, 1 mm of baseline).
PixelBox calibrationBox(int left, int top, int height, double pixelsPerMm);

class LabelPlacer {
public:
  // clearance: pixels kept between a label's glyphs and any trace (half the
  // trace pen and what the replay's simplification may move a line).
  explicit LabelPlacer(int clearance) : clearance_(clearance) {}

  // Everything drawn that a label must keep clear of: traces (points from
  // left to right; kept by reference) and boxes (calibration pulses).
  void addTrace(const std::vector<plat::draw::Point>& points) { traces_.push_back(&points); }
  void addBox(const PixelBox& box) { boxes_.push_back(box); }

  // The top-left corner of the label: of the places given by top(x) for
  // x = from, from + step, ... while x + the label's width <= right (top
  // of the label there, the layout rule), the first where the glyphs meet
  // nothing; when every place meets something, the one that meets least.
  // The label is kept as an obstacle for the labels placed after it.
  plat::draw::Point place(const plat::draw::Font& font, const std::string& text, int inch, int from, int step,
                          int right, const std::function<int(int x)>& top);

  // How many trace segments and boxes the glyph box (grown by the
  // clearance) meets.
  int hits(const PixelBox& glyphs) const;

private:
  int clearance_;
  std::vector<const std::vector<plat::draw::Point>*> traces_;
  std::vector<PixelBox> boxes_;
};

} // namespace q12
