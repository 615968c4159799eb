// A check of a composed drawing read back from its display list alone: the
// millimetre grids (connected grid lines), the traces (long polylines), the
// calibration pulses (the six-point steps), the texts with their measured
// extents and glyph boxes, the drawn rectangles (the boxes of book protocol
// 2) and the nested pictures. A sound printed page keeps every part inside
// the drawing, every trace inside its grid and apart from the traces above
// and below it, each lead label beside its own trace, clear of every trace
// (no stroke through its glyphs) and out of the calibration pulses, texts
// clear of each other, of the traces and of the boxes they do not belong
// to, and boxes clear of the grids and of each other. Each fault found is
// one line of text.
#pragma once
#include <algorithm>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "platform/draw/Metafile.h"

namespace protocoltest {

struct Box {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // inclusive corners, x1 <= x2, y1 <= y2
  bool contains(const Box& o, int tol = 0) const {
    return o.x1 >= x1 - tol && o.x2 <= x2 + tol && o.y1 >= y1 - tol && o.y2 <= y2 + tol;
  }
  bool contains(const plat::draw::Point& p, int tol = 0) const {
    return p.x >= x1 - tol && p.x <= x2 + tol && p.y >= y1 - tol && p.y <= y2 + tol;
  }
  // Overlap by more than tol pixels in both directions.
  bool overlaps(const Box& o, int tol = 0) const {
    return std::min(x2, o.x2) - std::max(x1, o.x1) > tol && std::min(y2, o.y2) - std::max(y1, o.y1) > tol;
  }
  Box grown(int by) const { return {x1 - by, y1 - by, x2 + by, y2 + by}; }
};

inline std::ostream& operator<<(std::ostream& o, const Box& b) {
  return o << "[" << b.x1 << "," << b.y1 << " - " << b.x2 << "," << b.y2 << "]";
}

class LayoutCheck {
public:
  using Metafile = plat::draw::Metafile;
  using Op = plat::draw::Op;

  // The faults of the drawing and, depth first, of the pictures it holds
  // (each checked in its own pixels); `where` names the drawing.
  static std::vector<std::string> faults(const Metafile& mf, const std::string& where) {
    LayoutCheck c(mf, where);
    c.run();
    return c.faults_;
  }

  // The millimetre grids of the drawing (not of the pictures it holds).
  static std::vector<Box> gridsOf(const Metafile& mf) {
    LayoutCheck c(mf, "");
    c.findGrids();
    return c.grids_;
  }

  // A trace is a polyline of more points than the calibration pulse and
  // the grid lines have.
  static bool isTrace(const Op& op) { return op.kind == Op::Kind::Polyline && op.points.size() > 20; }
  // The 1-mV calibration pulse: baseline, up, across, down, baseline.
  static bool isPulse(const Op& op) {
    if (op.kind != Op::Kind::Polyline || op.points.size() != 6) return false;
    const auto& p = op.points;
    return p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[4].x && p[4].y == p[5].y &&
           p[0].y == p[5].y && p[2].y < p[0].y;
  }
  static bool isGridLine(const Op& op) {
    if (op.kind != Op::Kind::Polyline || op.points.size() != 2) return false;
    const auto c = op.pen.color;
    const bool axis = op.points[0].x == op.points[1].x || op.points[0].y == op.points[1].y;
    return axis && (c == plat::draw::kGray || c == plat::draw::kSilver);
  }

private:
  LayoutCheck(const Metafile& mf, std::string where) : mf_(mf), where_(std::move(where)) {}

  struct Text {
    Box box;  // the line's logical box
    Box ink;  // the box its glyphs cover
    std::string text;
    bool label = false;  // a lead label inside a grid
  };

  const Metafile& mf_;
  std::string where_;
  std::vector<std::string> faults_;
  std::vector<Box> grids_, rects_, pulses_;
  std::vector<const Op*> traces_;
  std::vector<Text> texts_;

  template <class... A>
  void fault(const A&... parts) {
    std::ostringstream o;
    o << where_ << ": ";
    (o << ... << parts);
    faults_.push_back(o.str());
  }

  static Box boxOf(const std::vector<plat::draw::Point>& pts) {
    Box b{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
    for (const auto& p : pts) {
      b.x1 = std::min(b.x1, p.x);
      b.x2 = std::max(b.x2, p.x);
      b.y1 = std::min(b.y1, p.y);
      b.y2 = std::max(b.y2, p.y);
    }
    return b;
  }

  // Connected groups of grid lines, each group's bounding box a grid.
  void findGrids() {
    std::vector<Box> lines;
    for (const Op& op : mf_.ops)
      if (isGridLine(op)) lines.push_back(boxOf(op.points));
    std::vector<std::size_t> parent(lines.size());
    std::iota(parent.begin(), parent.end(), 0);
    auto root = [&](std::size_t i) {
      while (parent[i] != i) i = parent[i] = parent[parent[i]];
      return i;
    };
    // Lines touch when their boxes meet; sorting by x keeps this cheap.
    std::vector<std::size_t> order(lines.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lines[a].x1 < lines[b].x1; });
    for (std::size_t i = 0; i < order.size(); ++i)
      for (std::size_t j = i + 1; j < order.size() && lines[order[j]].x1 <= lines[order[i]].x2 + 1; ++j) {
        const Box& a = lines[order[i]];
        const Box& b = lines[order[j]];
        if (std::min(a.y2, b.y2) >= std::max(a.y1, b.y1) - 1) parent[root(order[i])] = root(order[j]);
      }
    std::map<std::size_t, Box> groups;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      auto [it, fresh] = groups.emplace(root(i), lines[i]);
      if (!fresh) {
        Box& g = it->second;
        g = {std::min(g.x1, lines[i].x1), std::min(g.y1, lines[i].y1), std::max(g.x2, lines[i].x2),
             std::max(g.y2, lines[i].y2)};
      }
    }
    for (const auto& [r, b] : groups) grids_.push_back(b);
  }

  const Box* gridOf(const Box& b, int tol) const {
    for (const Box& g : grids_)
      if (g.contains(b, tol)) return &g;
    return nullptr;
  }

  // The trace's highest and lowest y over the columns x-2 .. x+2 (its
  // points run from left to right).
  static bool spanAt(const Op& t, int x, int& top, int& bottom) {
    top = 1 << 30;
    bottom = -(1 << 30);
    const auto& p = t.points;
    auto it = std::lower_bound(p.begin(), p.end(), x - 2, [](const plat::draw::Point& a, int v) { return a.x < v; });
    bool any = false;
    for (; it != p.end() && it->x <= x + 2; ++it) {
      top = std::min(top, it->y);
      bottom = std::max(bottom, it->y);
      any = true;
    }
    return any;
  }

  void run() {
    const Box sheet{0, 0, mf_.width, mf_.height};
    findGrids();
    for (const Op& op : mf_.ops) {
      switch (op.kind) {
        case Op::Kind::Polyline:
          if (isTrace(op)) traces_.push_back(&op);
          else if (!sheet.contains(boxOf(op.points), 1))
            fault("a line ", boxOf(op.points), " leaves the drawing ", sheet);
          if (isPulse(op)) pulses_.push_back(boxOf(op.points));
          break;
        case Op::Kind::Rect: rects_.push_back(boxOf(op.points)); break;
        case Op::Kind::Text: {
          const auto e = plat::draw::measureText(op.font, op.text, mf_.inch);
          Text t{{op.at.x, op.at.y, op.at.x + e.width, op.at.y + e.height},
                 {op.at.x + e.inkLeft, op.at.y + e.inkTop, op.at.x + e.inkRight, op.at.y + e.inkBottom},
                 op.text};
          texts_.push_back(t);
          break;
        }
        case Op::Kind::Image: {
          const Box b{op.at.x, op.at.y, op.at.x + op.pictureWidth, op.at.y + op.pictureHeight};
          if (!sheet.contains(b, 1)) fault("an image ", b, " leaves the drawing ", sheet);
          break;
        }
        case Op::Kind::Picture: {
          const Box b{op.at.x, op.at.y, op.at.x + op.pictureWidth, op.at.y + op.pictureHeight};
          if (!sheet.contains(b, 1)) fault("a picture ", b, " leaves the drawing ", sheet);
          const auto inner = faults(*op.picture, where_ + " > picture at " + std::to_string(op.at.y));
          faults_.insert(faults_.end(), inner.begin(), inner.end());
          break;
        }
      }
    }
    for (const Box& g : grids_)
      if (!sheet.contains(g, 1)) fault("a grid ", g, " leaves the drawing ", sheet);
    checkTraces();
    checkTexts();
    checkLabels();
    checkBoxes();
    checkPictures();
  }

  void checkTraces() {
    for (const Op* t : traces_) {
      const Box b = boxOf(t->points);
      // A trace lies in one grid, whose pen width its points may touch.
      const Box* g = gridOf(b, 3);
      if (!g) {
        fault("a trace ", b, " leaves its grid");
        continue;
      }
      for (const Box& r : rects_)
        if (r.overlaps(b)) fault("a trace ", b, " runs into the box ", r);
    }
    // Traces of different parts of a grid (a lead column and the rhythm
    // strip under it, two strips) never cross: at every shared column one
    // stays above the other. The leads of one column, which the page fit
    // may press together, share their whole extent and may.
    for (std::size_t i = 0; i < traces_.size(); ++i)
      for (std::size_t j = i + 1; j < traces_.size(); ++j) {
        const Op& a = *traces_[i];
        const Op& b = *traces_[j];
        const int from = std::max(a.points.front().x, b.points.front().x);
        const int to = std::min(a.points.back().x, b.points.back().x);
        if (to - from < 50) continue;
        if (std::abs(a.points.front().x - b.points.front().x) <= 3 &&
            std::abs(a.points.back().x - b.points.back().x) <= 3)
          continue;
        int above = 0, below = 0;
        for (int x = from; x <= to; x += 3) {
          int at, ab, bt, bb;
          if (!spanAt(a, x, at, ab) || !spanAt(b, x, bt, bb)) continue;
          if (ab < bt) ++above;
          else if (bb < at) ++below;
          else if (ab >= bt && bb >= at) {
            ++above;
            ++below;
          }
        }
        if (above > 0 && below > 0)
          fault("the traces ", boxOf(a.points), " and ", boxOf(b.points), " cross (", above, " columns one way, ",
                below, " the other)");
      }
  }

  void checkTexts() {
    const Box sheet{0, 0, mf_.width, mf_.height};
    for (Text& t : texts_) {
      if (!sheet.contains(t.box, 1)) fault("the text \"", t.text, "\" ", t.box, " leaves the drawing ", sheet);
      t.label = gridOf(t.box, 0) != nullptr;
    }
    // Texts never overlap (a line's extent includes its leading and the
    // room of descenders, which a line right under it may share).
    for (std::size_t i = 0; i < texts_.size(); ++i)
      for (std::size_t j = i + 1; j < texts_.size(); ++j)
        if (textsOverlap(texts_[i].box, texts_[j].box))
          fault("the texts \"", texts_[i].text, "\" ", texts_[i].box, " and \"", texts_[j].text, "\" ", texts_[j].box,
                " overlap");
    // Texts outside the grids (header, seconds, footer, box contents) are
    // crossed by no trace; no stroke of a trace runs through the glyphs of a
    // lead label; no text stands in a calibration pulse.
    for (const Text& t : texts_) {
      const bool blank = t.ink.x2 <= t.ink.x1;
      for (const Op* tr : traces_) {
        if (t.label && blank) break;
        const Box area = t.label ? t.ink.grown((tr->pen.width + 1) / 2) : t.box.grown(-2);
        if (crosses(*tr, area))
          fault("a trace ", boxOf(tr->points), t.label ? " crosses the lead label \"" : " crosses the text \"", t.text,
                "\" ", t.box);
      }
      for (const Box& p : pulses_)
        if (t.label && p.overlaps(t.ink, 0))
          fault("the lead label \"", t.text, "\" ", t.box, " stands in the calibration pulse ", p);
    }
  }

  // Whether a segment of the trace (its points run from left to right) meets
  // the box.
  static bool crosses(const Op& t, const Box& b) {
    const auto& p = t.points;
    auto it = std::lower_bound(p.begin(), p.end(), b.x1, [](const plat::draw::Point& a, int v) { return a.x < v; });
    std::size_t i = it == p.begin() ? 0 : static_cast<std::size_t>(it - p.begin()) - 1;
    for (; i + 1 < p.size() && p[i].x <= b.x2; ++i)
      if (plat::draw::segmentMeetsBox(p[i], p[i + 1], b.x1, b.y1, b.x2, b.y2)) return true;
    return p.size() == 1 && b.contains(p[0]);
  }

  // A lead label stands with its own trace: of the labels over one column
  // of traces, the k-th from the top lies below the zero lines (the median
  // heights) of at least k traces, so none rises beside the trace of the
  // lead above.
  void checkLabels() {
    const int tol = static_cast<int>(mf_.inch * 2.5 / 25.4);  // 2.5 mm: a trace's median is near its zero line
    std::map<std::vector<std::size_t>, std::vector<const Text*>> columns;
    std::vector<int> level(traces_.size());
    for (std::size_t i = 0; i < traces_.size(); ++i) {
      std::vector<int> ys;
      for (const auto& p : traces_[i]->points) ys.push_back(p.y);
      std::nth_element(ys.begin(), ys.begin() + static_cast<std::ptrdiff_t>(ys.size() / 2), ys.end());
      level[i] = ys[ys.size() / 2];
    }
    for (const Text& t : texts_) {
      if (!t.label) continue;
      const Box* g = gridOf(t.box, 0);
      std::vector<std::size_t> under;
      for (std::size_t i = 0; i < traces_.size(); ++i) {
        const Box b = boxOf(traces_[i]->points);
        if (b.x1 <= t.box.x1 && t.box.x1 <= b.x2 && gridOf(b, 3) == g) under.push_back(i);
      }
      if (!under.empty()) columns[under].push_back(&t);
    }
    for (auto& [under, labels] : columns) {
      std::sort(labels.begin(), labels.end(), [](const Text* a, const Text* b) { return a->box.y1 < b->box.y1; });
      for (std::size_t k = 0; k < labels.size(); ++k) {
        const auto above = std::count_if(under.begin(), under.end(),
                                         [&](std::size_t i) { return level[i] < labels[k]->box.y1 + tol; });
        if (static_cast<std::size_t>(above) < k)
          fault("the lead label \"", labels[k]->text, "\" ", labels[k]->box,
                " stands beside the trace of another lead (", above, " traces above it, ", k, " labels)");
      }
    }
  }

  static bool textsOverlap(const Box& a, const Box& b) {
    const int dx = std::min(a.x2, b.x2) - std::max(a.x1, b.x1);
    const int dy = std::min(a.y2, b.y2) - std::max(a.y1, b.y1);
    const int h = std::min(a.y2 - a.y1, b.y2 - b.y1);
    return dx > 2 && dy > h * 15 / 100;
  }

  void checkBoxes() {
    for (std::size_t i = 0; i < rects_.size(); ++i) {
      for (const Box& g : grids_)
        if (rects_[i].overlaps(g, 2)) fault("the box ", rects_[i], " overlaps the grid ", g);
      for (std::size_t j = i + 1; j < rects_.size(); ++j)
        if (rects_[i].overlaps(rects_[j], 2)) fault("the boxes ", rects_[i], " and ", rects_[j], " overlap");
    }
    // A text is inside a box or clear of every box.
    for (const Text& t : texts_)
      for (const Box& r : rects_)
        if (r.overlaps(t.box, 2) && !r.contains(t.box, 2))
          fault("the text \"", t.text, "\" ", t.box, " runs out of the box ", r);
  }

  // Pictures placed side by side or one under the other never overlap.
  void checkPictures() {
    std::vector<Box> pics;
    for (const Op& op : mf_.ops)
      if ((op.kind == Op::Kind::Picture || op.kind == Op::Kind::Image) && op.pictureWidth > 0 && op.pictureHeight > 0)
        pics.push_back({op.at.x, op.at.y, op.at.x + op.pictureWidth, op.at.y + op.pictureHeight});
    for (std::size_t i = 0; i < pics.size(); ++i)
      for (std::size_t j = i + 1; j < pics.size(); ++j)
        if (pics[i].overlaps(pics[j], 1)) fault("the pictures ", pics[i], " and ", pics[j], " overlap");
  }
};

} // namespace protocoltest
