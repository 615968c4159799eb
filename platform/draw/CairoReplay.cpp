#include "platform/draw/CairoReplay.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <string>
#include <system_error>

#include "platform/FileIO.h"
#include "platform/draw/PangoText.h"

namespace plat::draw {

namespace {

void setColor(cairo_t* cr, Color c) {
  cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
}

void replay(cairo_t* cr, const Metafile& mf) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (const Op& op : mf.ops) {
    switch (op.kind) {
      case Op::Kind::Polyline: {
        setColor(cr, op.pen.color);
        cairo_set_line_width(cr, op.pen.width < 1 ? 1 : op.pen.width);
        cairo_move_to(cr, op.points[0].x, op.points[0].y);
        for (std::size_t i = 1; i < op.points.size(); ++i) cairo_line_to(cr, op.points[i].x, op.points[i].y);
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
        PangoLayout* layout = pango_cairo_create_layout(cr);
        PangoContext* ctx = pango_layout_get_context(layout);
        pango_cairo_context_set_resolution(ctx, mf.inch);
        cairo_font_options_t* fo = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(ctx, fo);
        cairo_font_options_destroy(fo);
        pango_layout_context_changed(layout);
        setLayoutText(layout, op.font, op.text);
        cairo_move_to(cr, op.at.x, op.at.y);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
        break;
      }
      case Op::Kind::Picture: {
        const Metafile& p = *op.picture;
        if (p.width <= 0 || p.height <= 0) break;
        cairo_save(cr);
        cairo_translate(cr, op.at.x, op.at.y);
        cairo_scale(cr, static_cast<double>(op.pictureWidth) / p.width,
                    static_cast<double>(op.pictureHeight) / p.height);
        replay(cr, p);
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
    cairo_save(cr);
    cairo_scale(cr, 72.0 / page->inch, 72.0 / page->inch);
    replay(cr, *page);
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

void savePng(const Metafile& mf, const std::filesystem::path& file, double dpi) {
  const double k = dpi / mf.inch;
  const int w = static_cast<int>(mf.width * k + 0.5), h = static_cast<int>(mf.height * k + 0.5);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w < 1 ? 1 : w, h < 1 ? 1 : h);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, k, k);
  replay(cr, mf);
  cairo_destroy(cr);
  const cairo_status_t status = cairo_surface_write_to_png(surface, file.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) fail(file, status);
}

} // namespace plat::draw
