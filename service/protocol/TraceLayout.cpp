/*
 * Fits traces and their labels into pixel boxes. clipTrace cuts a polyline to a box, and
 * LabelPlacer looks for the label position that touches the fewest traces and boxes. Points must
 * run from left to right, as both the clipping and the search in hits rely on it. Each placed
 * label with ink becomes a box that later labels avoid, so the order of place calls matters.
 */
#include "service/protocol/TraceLayout.h"

#include <algorithm>
#include <array>

#include "platform/Round.h"

namespace q12 {

using plat::draw::Point;

// The trace is cut at the sides but flattened at the top and bottom: a stretch beyond either runs
// along that edge.
std::vector<Point> clipTrace(const std::vector<Point>& pts, const PixelBox& box) {
  std::vector<Point> out;
  out.reserve(pts.size() + 8);
  auto inside = [&](Point p) { return p.x >= box.left && p.x <= box.right && p.y >= box.top && p.y <= box.bottom; };
  auto add = [&](double x, double y) {
    out.push_back({plat::roundHalfEven(x), plat::roundHalfEven(std::clamp<double>(y, box.top, box.bottom))});
  };
  if (pts.size() == 1) {
    if (pts[0].x >= box.left && pts[0].x <= box.right) add(pts[0].x, pts[0].y);
    return out;
  }
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    const Point p = pts[i], q = pts[i + 1];
    if (inside(p) && inside(q)) {
      if (out.empty()) out.push_back(p);
      out.push_back(q);
      continue;
    }
    if (q.x < box.left || p.x > box.right) continue;
    const double dx = q.x - p.x, dy = q.y - p.y;
    double t0 = 0, t1 = 1;
    if (dx > 0) {
      t0 = std::max(0.0, (box.left - p.x) / dx);
      t1 = std::min(1.0, (box.right - p.x) / dx);
    }
    // The places between where the segment crosses the top or the bottom
    // edge: between two of them it is inside or outside on one side, and
    // its ends clamped to the box give the line or the edge.
    std::array<double, 4> ts{t0, t1, t1, t1};
    // In a box from 0 to 100 both ways, a segment from (0, 50) to (100, 150) crosses the bottom at
    // 0.5 and gives (0, 50), (50, 100), (100, 100).
    std::size_t n = 1;
    if (dy != 0)
      for (const int edge : {box.top, box.bottom}) {
        const double t = (edge - p.y) / dy;
        if (t > t0 && t < t1) ts[n++] = t;
      }
    // The top edge is tried first, but a line going up the page crosses the bottom earlier.
    if (n == 3 && ts[2] < ts[1]) std::swap(ts[1], ts[2]);
    ts[n++] = t1;
    for (std::size_t k = 0; k < n; ++k) {
      // The segment's start is the end of the one before it.
      if (k == 0 ? !out.empty() : ts[k] <= ts[k - 1]) continue;
      add(p.x + dx * ts[k], p.y + dy * ts[k]);
    }
  }
  return out;
}

PixelBox calibrationBox(int left, int top, int height, double pixelsPerMm) {
  return {left, top, left + plat::roundHalfEven(3 * pixelsPerMm), top + height};
}

int LabelPlacer::hits(const PixelBox& glyphs) const {
  const PixelBox b = glyphs.grown(clearance_);
  int n = 0;
  for (const std::vector<Point>* t : traces_) {
    const auto& p = *t;
    if (p.empty()) continue;
    auto it = std::lower_bound(p.begin(), p.end(), b.left, [](const Point& a, int v) { return a.x < v; });
    // One point back, since the segment ending at the found point may already reach into the box.
    std::size_t i = it == p.begin() ? 0 : static_cast<std::size_t>(it - p.begin()) - 1;
    if (p.size() == 1) n += b.meets({p[0].x, p[0].y, p[0].x, p[0].y});
    for (; i + 1 < p.size() && p[i].x <= b.right; ++i)
      n += plat::draw::segmentMeetsBox(p[i], p[i + 1], b.left, b.top, b.right, b.bottom);
  }
  for (const PixelBox& box : boxes_) n += b.meets(box);
  return n;
}

Point LabelPlacer::place(const plat::draw::Font& font, const std::string& text, int inch, int from, int step, int right,
                         const std::function<int(int x)>& top) {
  const plat::draw::TextExtent e = plat::draw::measureText(font, text, inch);
  auto glyphs = [&](Point at) {
    return PixelBox{at.x + e.inkLeft, at.y + e.inkTop, at.x + e.inkRight, at.y + e.inkBottom};
  };
  Point best{from, top(from)};
  if (e.inkRight <= e.inkLeft) return best;
  int fewest = hits(glyphs(best));
  // Only a strictly smaller count replaces the best, so ties keep the leftmost place, and a count
  // of 0 ends the search.
  for (int x = from + step; fewest > 0 && step > 0 && x + e.width <= right; x += step) {
    const Point at{x, top(x)};
    const int n = hits(glyphs(at));
    if (n < fewest) {
      fewest = n;
      best = at;
    }
  }
  boxes_.push_back(glyphs(best));
  return best;
}

} // namespace q12
