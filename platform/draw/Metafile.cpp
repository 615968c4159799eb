/*
 * Records drawing calls as a metafile's list of ops and measures text through pango. Canvas
 * gathers moveTo and lineTo points in a pending path; the other drawing calls flush that path
 * before adding their own op, so the list keeps the order of drawing. Both measuring functions use
 * one shared pango context under one mutex. They lay text out through setLayoutText, as the replay
 * does, so measured and drawn text agree.
 */
#include "platform/draw/Metafile.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

#include "platform/draw/PangoText.h"

namespace plat::draw {

namespace {

// One measuring context for the process: a pango context of the cairo font
// map with unhinted metrics (the resolution is set per measurement).
// Guards the measuring context and the cache of measured texts.
std::mutex measureMutex;

PangoContext* measuringContext() {
  // Created on the first call and kept for the life of the process. Callers hold measureMutex,
  // since they change the context's resolution before using it.
  static PangoContext* ctx = newUnhintedContext();
  return ctx;
}

} // namespace

bool segmentMeetsBox(Point a, Point b, int left, int top, int right, int bottom) {
  // Liang-Barsky: the segment's parameter range inside each edge's side.
  double t0 = 0, t1 = 1;
  const double dx = b.x - a.x, dy = b.y - a.y;
  // Each edge is the condition p * t <= q. A negative p means the segment enters at q / p, which
  // raises t0; a positive p means it leaves there, which lowers t1. With p of 0 it runs parallel
  // to the edge, and only its side counts. From (0, 5) to (10, 5) with a box from 4 to 6 both
  // ways, t runs from 0.4 to 0.6.
  auto clip = [&](double p, double q) {
    if (p == 0) return q >= 0;
    const double t = q / p;
    if (p < 0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
    return true;
  };
  // When a equals b every p is 0, and this becomes a plain test of the point against the box.
  return clip(-dx, a.x - left) && clip(dx, right - a.x) && clip(-dy, a.y - top) && clip(dy, bottom - a.y);
}

PangoContext* newUnhintedContext() {
  PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(c, fo);
  cairo_font_options_destroy(fo);
  return c;
}

PangoFontDescription* fontDescription(const Font& font) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, font.name.empty() ? "Arial" : font.name.c_str());
  pango_font_description_set_size(d, static_cast<gint>(font.sizePt * PANGO_SCALE));
  pango_font_description_set_weight(d, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(d, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return d;
}

void setLayoutText(PangoLayout* layout, const Font& font, std::string_view text) {
  PangoFontDescription* d = fontDescription(font);
  pango_layout_set_font_description(layout, d);
  pango_font_description_free(d);
  // The length is passed because a string_view need not end in a null character.
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  if (font.underline) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  } else {
    // A layout can be reused for many texts, so the underline of an earlier one has to be cleared.
    pango_layout_set_attributes(layout, nullptr);
  }
}

TextExtent measureText(const Font& font, std::string_view text, int inch) {
  // Widths of the same text are asked for many times (labels, wrapping).
  static std::map<std::tuple<std::string, double, int, int, std::string>, TextExtent> cache;
  const int styleBits = (font.bold ? 1 : 0) | (font.italic ? 2 : 0) | (font.underline ? 4 : 0);
  // The key holds everything the extent depends on: the same text at another resolution is a
  // separate entry.
  auto key = std::make_tuple(font.name, font.sizePt, styleBits, inch, std::string(text));
  std::lock_guard lock(measureMutex);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  PangoContext* ctx = measuringContext();
  pango_cairo_context_set_resolution(ctx, inch);
  PangoLayout* layout = pango_layout_new(ctx);
  setLayoutText(layout, font, text);
  PangoRectangle ink, logical;
  pango_layout_get_extents(layout, &ink, &logical);
  g_object_unref(layout);
  // Pango units to whole pixels, halves away from zero: 1536 units are 1.5 pixels and give 2. Ink
  // edges can be negative, which lround handles symmetrically.
  auto px = [](int units) { return static_cast<int>(std::lround(units / static_cast<double>(PANGO_SCALE))); };
  TextExtent e{px(logical.width), px(logical.height),    px(ink.x),
               px(ink.y),         px(ink.x + ink.width), px(ink.y + ink.height)};
  // Bounds the memory: the whole cache is dropped once it holds more than 20000 entries, and
  // refills as texts are measured again.
  if (cache.size() > 20000) cache.clear();
  cache.emplace(std::move(key), e);
  return e;
}

int textBaseline(const Font& font, int inch) {
  std::lock_guard lock(measureMutex);
  PangoContext* ctx = measuringContext();
  pango_cairo_context_set_resolution(ctx, inch);
  PangoLayout* layout = pango_layout_new(ctx);
  setLayoutText(layout, font, "0");
  const int b = pango_layout_get_baseline(layout);
  g_object_unref(layout);
  return static_cast<int>(b / static_cast<double>(PANGO_SCALE) + 0.5);
}

void Canvas::flushPath() {
  // A path of a single point, such as a moveTo with no lineTo after it, is dropped.
  if (path_.size() >= 2) {
    Op op;
    op.kind = Op::Kind::Polyline;
    op.pen = pen;
    op.points = std::move(path_);
    mf_.ops.push_back(std::move(op));
  }
  path_.clear();
}

void Canvas::moveTo(int x, int y) {
  flushPath();
  path_.push_back({x, y});
}

void Canvas::lineTo(int x, int y) {
  // Without a moveTo the path starts at the line's own end: lineTo(5, 5) stores (5, 5) twice, a
  // segment of no length.
  if (path_.empty()) path_.push_back({x, y});
  path_.push_back({x, y});
}

void Canvas::polyline(std::vector<Point> points) {
  flushPath();
  if (points.size() < 2) return;
  Op op;
  op.kind = Op::Kind::Polyline;
  op.pen = pen;
  op.points = std::move(points);
  mf_.ops.push_back(std::move(op));
}

void Canvas::rectangle(int x1, int y1, int x2, int y2) {
  flushPath();
  Op op;
  op.kind = Op::Kind::Rect;
  op.pen = pen;
  op.points = {{x1, y1}, {x2, y2}};
  mf_.ops.push_back(std::move(op));
}

void Canvas::textOut(int x, int y, std::string_view text) {
  flushPath();
  // Empty text records nothing, yet it has already ended the pending path.
  if (text.empty()) return;
  Op op;
  op.kind = Op::Kind::Text;
  op.font = font;
  op.at = {x, y};
  op.text = std::string(text);
  mf_.ops.push_back(std::move(op));
}

Op& Canvas::placed(Op::Kind kind, int x, int y, int width, int height) {
  flushPath();
  Op op;
  op.kind = kind;
  op.at = {x, y};
  op.pictureWidth = width;
  op.pictureHeight = height;
  mf_.ops.push_back(std::move(op));
  // The reference points into the op list and holds only until the next op is added, so callers
  // fill in the picture or image at once.
  return mf_.ops.back();
}

void Canvas::draw(int x, int y, std::shared_ptr<const Metafile> picture, int width, int height) {
  placed(Op::Kind::Picture, x, y, width, height).picture = std::move(picture);
}

void Canvas::drawImage(int x, int y, std::shared_ptr<const Image> image, int width, int height) {
  placed(Op::Kind::Image, x, y, width, height).image = std::move(image);
}

} // namespace plat::draw
