#include "platform/draw/CairoReplay.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/FileIO.h"
#include "platform/draw/PangoText.h"
#include "platform/draw/PngEncode.h"

namespace plat::draw {

namespace {

void setColor(cairo_t* cr, Color c) {
  cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
}

} // namespace

std::vector<Point> simplifiedPolyline(const std::vector<Point>& all, double tolerance) {
  if (all.size() < 3) return all;
  // Repeated points (samples closer than a pixel) first.
  std::vector<Point> pts;
  pts.reserve(all.size());
  for (const Point& p : all)
    if (pts.empty() || !(p == pts.back())) pts.push_back(p);
  if (pts.size() < 3) return pts;
  // From each kept point a, the farthest point b such that every point
  // between lies within tolerance of the segment a-b (a greedy sleeve:
  // nearly as few points as the fewest possible, in one pass). Directions
  // from a are taken in the half-plane ahead (x not less than a's, as the
  // traces run) and ordered by their sine, from -1 (up the page) to 1; the
  // directions whose line from a passes within tolerance of every point so
  // far form the interval [lo, hi], which narrows point by point. b
  // qualifies when its direction is in it and no point between lies farther
  // from a than b (so that each one's nearest place on the line is on the
  // segment). The sweep ends when the interval is empty, or at a point
  // behind a (a polyline that turns back keeps its turns).
  std::vector<Point> out{pts.front()};
  const std::size_t n = pts.size();
  for (std::size_t a = 0; a + 1 < n;) {
    double lo = -1, hi = 1, farthest = 0;
    std::size_t last = a + 1;
    for (std::size_t b = a + 1; b < n; ++b) {
      const double vx = pts[b].x - pts[a].x, vy = pts[b].y - pts[a].y;
      if (vx < 0) break;
      const double d = std::sqrt(vx * vx + vy * vy), sa = vy / d, ca = vx / d;
      if (sa >= lo && sa <= hi && d >= farthest) last = b;
      if (d > tolerance) {
        // The directions within tolerance of this point: its own turned by
        // up to asin(tolerance / d) either way, cut to the half-plane.
        const double st = tolerance / d, ct = std::sqrt(1 - st * st);
        lo = std::max(lo, ca * ct + sa * st < 0 ? -1.0 : sa * ct - ca * st);
        hi = std::min(hi, ca * ct - sa * st < 0 ? 1.0 : sa * ct + ca * st);
        if (lo > hi) break;
      }
      farthest = std::max(farthest, d);
    }
    out.push_back(pts[last]);
    a = last;
  }
  return out;
}

namespace {

// A polyline is drawn through the points it needs for every point of it to
// lie within half its pen's width of the line drawn: each sample of a trace
// stays inside the printed line (the trace pen of 0.25 mm is 6 pixels at 600
// per inch, so the line moves by 0.13 mm at most: 13 uV at 10 mm/mV, 5 ms
// at 25 mm/s). An ECG trace of thousands of samples (1.7 a pixel at 1000
// per second and 25 mm/s) keeps a tenth of them or less, and the PDF writer,
// which formats and compresses every number of a path, has that much less
// to do.
double simplifyTolerance(const Pen& pen) { return std::max(1.0, pen.width / 2.0); }

// The text layout of one replay, made once for its cairo context: making a
// layout for every text costs a font-set lookup through fontconfig each.
class TextLayout {
public:
  explicit TextLayout(cairo_t* cr) : layout_(pango_cairo_create_layout(cr)) {
    PangoContext* ctx = pango_layout_get_context(layout_);
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(ctx, fo);
    cairo_font_options_destroy(fo);
  }
  ~TextLayout() { g_object_unref(layout_); }
  TextLayout(const TextLayout&) = delete;
  TextLayout& operator=(const TextLayout&) = delete;

  // The layout of the text at the resolution, for the context's transformation.
  PangoLayout* of(cairo_t* cr, int inch, const Font& font, std::string_view text) {
    PangoContext* ctx = pango_layout_get_context(layout_);
    if (inch != inch_) {
      pango_cairo_context_set_resolution(ctx, inch);
      inch_ = inch;
    }
    pango_cairo_update_layout(cr, layout_);
    setLayoutText(layout_, font, text);
    return layout_;
  }

private:
  PangoLayout* layout_;
  int inch_ = 0;
};

void replay(cairo_t* cr, const Metafile& mf, TextLayout& text) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  // Bevelled joins: a spike's line ends at its top sample instead of
  // running half a pen past it, and the PDF writer outlines the stroke
  // faster.
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
  for (std::size_t k = 0; k < mf.ops.size(); ++k) {
    const Op& op = mf.ops[k];
    switch (op.kind) {
      case Op::Kind::Polyline: {
        // Polylines drawn one after another with the same pen (the lines
        // of a grid) are stroked as one path: the same drawing, and one
        // drawing operation of the PDF in place of hundreds.
        setColor(cr, op.pen.color);
        cairo_set_line_width(cr, op.pen.width < 1 ? 1 : op.pen.width);
        for (;; ++k) {
          const std::vector<Point> pts = simplifiedPolyline(mf.ops[k].points, simplifyTolerance(op.pen));
          cairo_move_to(cr, pts[0].x, pts[0].y);
          for (std::size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr, pts[i].x, pts[i].y);
          const bool samePen =
              k + 1 < mf.ops.size() && mf.ops[k + 1].kind == Op::Kind::Polyline && mf.ops[k + 1].pen == op.pen;
          if (!samePen) break;
        }
        cairo_stroke(cr);
        break;
      }
      case Op::Kind::Rect: {
        setColor(cr, op.pen.color);
        cairo_set_line_width(cr, op.pen.width < 1 ? 1 : op.pen.width);
        const Point a = op.points[0], b = op.points[1];
        cairo_rectangle(cr, a.x, a.y, b.x - a.x, b.y - a.y);
        cairo_stroke(cr);
        break;
      }
      case Op::Kind::Text: {
        setColor(cr, kBlack);
        cairo_move_to(cr, op.at.x, op.at.y);
        pango_cairo_show_layout(cr, text.of(cr, mf.inch, op.font, op.text));
        break;
      }
      case Op::Kind::Image: {
        const Image& im = *op.image;
        if (im.width <= 0 || im.height <= 0 || im.argb.size() < static_cast<std::size_t>(im.width) * im.height) break;
        cairo_surface_t* img = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(im.argb.data())), CAIRO_FORMAT_ARGB32, im.width,
            im.height, im.width * 4);
        cairo_save(cr);
        cairo_translate(cr, op.at.x, op.at.y);
        cairo_scale(cr, static_cast<double>(op.pictureWidth) / im.width,
                    static_cast<double>(op.pictureHeight) / im.height);
        cairo_set_source_surface(cr, img, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_surface_destroy(img);
        break;
      }
      case Op::Kind::Picture: {
        const Metafile& p = *op.picture;
        if (p.width <= 0 || p.height <= 0) break;
        cairo_save(cr);
        cairo_translate(cr, op.at.x, op.at.y);
        cairo_scale(cr, static_cast<double>(op.pictureWidth) / p.width,
                    static_cast<double>(op.pictureHeight) / p.height);
        replay(cr, p, text);
        cairo_restore(cr);
        break;
      }
    }
  }
}

[[noreturn]] void fail(const std::filesystem::path& file, cairo_status_t status) {
  throw plat::FileError("Cannot write file \"" + file.string() + "\". " + cairo_status_to_string(status));
}

} // namespace

void savePdf(const std::vector<const Metafile*>& pages, const std::filesystem::path& file) {
  const std::filesystem::path temp = file.string() + ".part";
  auto pts = [](const Metafile& m, int px) { return px * 72.0 / m.inch; };
  const Metafile* first = pages.empty() ? nullptr : pages.front();
  cairo_surface_t* surface = cairo_pdf_surface_create(temp.c_str(), first ? pts(*first, first->width) : 595.0,
                                                      first ? pts(*first, first->height) : 842.0);
  cairo_status_t status = cairo_surface_status(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    fail(file, status);
  }
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Q12");
  cairo_t* cr = cairo_create(surface);
  for (const Metafile* page : pages) {
    cairo_pdf_surface_set_size(surface, pts(*page, page->width), pts(*page, page->height));
    // The page is recorded in its own pixels and placed scaled to points:
    // the PDF holds it as one form whose paths have whole-pixel
    // coordinates, shorter to write than the points of the page.
    cairo_rectangle_t extent{0, 0, static_cast<double>(page->width), static_cast<double>(page->height)};
    cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extent);
    cairo_t* rc = cairo_create(recording);
    {
      TextLayout text(rc);
      replay(rc, *page, text);
    }
    cairo_destroy(rc);
    cairo_save(cr);
    cairo_scale(cr, 72.0 / page->inch, 72.0 / page->inch);
    cairo_set_source_surface(cr, recording, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(recording);
    cairo_show_page(cr);
  }
  status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  std::error_code ec;
  if (status != CAIRO_STATUS_SUCCESS) {
    std::filesystem::remove(temp, ec);
    fail(file, status);
  }
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    throw plat::FileError("Cannot write file \"" + file.string() + "\". " + ec.message());
  }
}

namespace {

// The metafile drawn on a white image surface at dpi pixels per inch (the
// caller destroys it).
cairo_surface_t* rendered(const Metafile& mf, double dpi) {
  const double k = dpi / mf.inch;
  const int w = static_cast<int>(mf.width * k + 0.5), h = static_cast<int>(mf.height * k + 0.5);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w < 1 ? 1 : w, h < 1 ? 1 : h);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, k, k);
  {
    TextLayout text(cr);
    replay(cr, mf, text);
  }
  cairo_destroy(cr);
  return surface;
}

} // namespace

// The metafile drawn on a white image and encoded as PNG.
std::vector<std::uint8_t> pngBytes(const Metafile& mf, double dpi) {
  cairo_surface_t* surface = rendered(mf, dpi);
  // An image cairo cannot make (too large) has no pixels to write.
  if (const cairo_status_t status = cairo_surface_status(surface); status != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    throw std::runtime_error(std::string("Cannot make the PNG image: ") + cairo_status_to_string(status));
  }
  cairo_surface_flush(surface);
  std::vector<std::uint8_t> out;
  try {
    out = encodePng(cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
                    cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface));
  } catch (...) {
    cairo_surface_destroy(surface);
    throw;
  }
  cairo_surface_destroy(surface);
  return out;
}

void savePng(const Metafile& mf, const std::filesystem::path& file, double dpi) {
  const std::vector<std::uint8_t> bytes = pngBytes(mf, dpi);
  std::ofstream f(file, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  f.close();
  if (!f) throw plat::FileError("Cannot write file \"" + file.string() + "\".");
}

} // namespace plat::draw
