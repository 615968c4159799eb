#include "platform/draw/CairoReplay.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/FileIO.h"
#include "platform/draw/PangoText.h"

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
  // Spans of at most kWindow points, each simplified on its own (their
  // ends kept), keep the work proportional to the points.
  constexpr std::size_t kWindow = 256;
  std::vector<char> keep(pts.size(), 0);
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (std::size_t a = 0; a + 1 < pts.size(); a += kWindow - 1) {
    const std::size_t b = std::min(a + kWindow - 1, pts.size() - 1);
    keep[a] = keep[b] = 1;
    spans.push_back({a, b});
  }
  const double limit = tolerance * tolerance;
  while (!spans.empty()) {
    const auto [a, b] = spans.back();
    spans.pop_back();
    if (b <= a + 1) continue;
    // Distances to the segment a-b, not to its line: a spike that runs up
    // and back in one pixel column lies on the line but far off the segment.
    const double dx = pts[b].x - pts[a].x, dy = pts[b].y - pts[a].y;
    const double len2 = dx * dx + dy * dy, inv = len2 > 0 ? 1 / len2 : 0;
    double worst = -1;  // squared distances
    std::size_t at = a;
    for (std::size_t i = a + 1; i < b; ++i) {
      const double ex = pts[i].x - pts[a].x, ey = pts[i].y - pts[a].y;
      const double t = std::clamp((ex * dx + ey * dy) * inv, 0.0, 1.0);
      const double fx = ex - t * dx, fy = ey - t * dy;
      const double d = fx * fx + fy * fy;
      if (d > worst) {
        worst = d;
        at = i;
      }
    }
    if (worst > limit) {
      keep[at] = 1;
      spans.push_back({a, at});
      spans.push_back({at, b});
    }
  }
  std::vector<Point> out;
  for (std::size_t i = 0; i < pts.size(); ++i)
    if (keep[i]) out.push_back(pts[i]);
  return out;
}

namespace {

// A polyline is drawn through the points that are more than two pixels of
// the metafile (at 600 per inch 0.085 mm, a third of the trace pen's width
// and finer than the 8 dots a millimetre of an ECG recorder's head) off the
// line through the points kept around them: no print or screen shows the
// difference, and an ECG trace of thousands of samples (1.7 a pixel at
// 1000 per second and 25 mm/s) keeps a fifth of its points, which the PDF
// writer formats and compresses.
constexpr double kSimplifyTolerance = 2.0;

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
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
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
          const std::vector<Point> pts = simplifiedPolyline(mf.ops[k].points, kSimplifyTolerance);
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
  TextLayout text(cr);
  for (const Metafile* page : pages) {
    cairo_pdf_surface_set_size(surface, pts(*page, page->width), pts(*page, page->height));
    cairo_save(cr);
    cairo_scale(cr, 72.0 / page->inch, 72.0 / page->inch);
    replay(cr, *page, text);
    cairo_restore(cr);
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

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

} // namespace

void savePng(const Metafile& mf, const std::filesystem::path& file, double dpi) {
  cairo_surface_t* surface = rendered(mf, dpi);
  const cairo_status_t status = cairo_surface_write_to_png(surface, file.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) fail(file, status);
}

std::vector<std::uint8_t> pngBytes(const Metafile& mf, double dpi) {
  cairo_surface_t* surface = rendered(mf, dpi);
  std::vector<std::uint8_t> out;
  const cairo_status_t status = cairo_surface_write_to_png_stream(surface, appendBytes, &out);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(std::string("Cannot make the PNG image: ") + cairo_status_to_string(status));
  return out;
}

} // namespace plat::draw
