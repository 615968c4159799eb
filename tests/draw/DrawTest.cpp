// The drawing layer against independent readers: PDF files that qpdf
// accepts, whose text pdftotext extracts and whose page sizes pdfinfo
// reports, PNG images read back pixel by pixel, and text widths that match
// the metrics of the fonts the layouts were made for.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileIO.h"
#include "platform/draw/CairoReplay.h"
#include "platform/draw/Metafile.h"
#include "platform/draw/Printer.h"
#include "platform/draw/RichTextLayout.h"
#include "tests/support/TestSupport.h"

using namespace plat::draw;

namespace {

std::string pdfText(const std::filesystem::path& pdf) {
  std::string out;
  EXPECT_EQ(testsupport::runCommand("pdftotext -layout '" + pdf.string() + "' -", &out), 0);
  return out;
}

// A page of A4 at 600 dpi in either orientation with a frame, a line and texts.
Metafile samplePage(Orientation o) {
  Printer p;
  p.orientation = o;
  Metafile mf;
  mf.width = p.pageWidthPx();
  mf.height = p.pageHeightPx();
  Canvas c(mf);
  c.pen = {kBlack, 12};
  c.rectangle(600, 600, mf.width - 600, mf.height - 600);
  c.font = {"Courier New", 12, true};
  c.textOut(800, 800, "Пациентка Иванова 81 год");
  c.font = {"Arial", 10};
  c.textOut(800, 1200, "ЧСС= 75 уд/мин");
  return mf;
}

} // namespace

TEST(Printer, PageSizesFollowTheOrientation) {
  Printer p;
  EXPECT_EQ(p.pageWidthPx(), 4961);   // 210 mm at 600 dpi
  EXPECT_EQ(p.pageHeightPx(), 7016);  // 297 mm
  p.orientation = Orientation::Landscape;
  EXPECT_DOUBLE_EQ(p.pageHeightMm(), 210);
  EXPECT_EQ(p.pageWidthPx(), 7016);
  EXPECT_EQ(p.pageHeightPx(), 4961);
}

TEST(Metafile, CanvasRecordsPathsWithThePenInEffect) {
  Metafile mf;
  {
    Canvas c(mf);
    c.pen = {kSilver, 3};
    c.moveTo(0, 0);
    c.lineTo(10, 0);
    c.lineTo(10, 10);
    c.pen = {kGray, 5};
    c.moveTo(1, 1);  // ends the first path
    c.lineTo(2, 2);
    c.moveTo(5, 5);  // a lone point draws nothing
  }
  ASSERT_EQ(mf.ops.size(), 2u);
  EXPECT_EQ(mf.ops[0].points, (std::vector<Point>{{0, 0}, {10, 0}, {10, 10}}));
  EXPECT_EQ(mf.ops[0].pen, (Pen{kGray, 5}));  // the pen when the path ended
  EXPECT_EQ(mf.ops[1].points.size(), 2u);
}

TEST(Metafile, TextWidthsHaveTheMetricsOfTheLayoutFonts) {
  // Courier New (Liberation Mono): every character 0.6 em wide; 12 pt at
  // 600 dpi is 100 pixels per em.
  EXPECT_NEAR(measureText({"Courier New", 12, true}, "12345", 600).width, 300, 1);
  EXPECT_NEAR(measureText({"Courier New", 12, false}, "Отведение", 600).width, 540, 1);
  // Arial (Liberation Sans): "0" is 1139/2048 em.
  EXPECT_NEAR(measureText({"Arial", 10}, "0000", 600).width, 4 * 1139.0 / 2048 * 10 / 72 * 600, 2);
  // Twice the resolution, twice the width.
  EXPECT_NEAR(measureText({"Arial", 10}, "ЧСС", 1200).width, 2 * measureText({"Arial", 10}, "ЧСС", 600).width, 2);
  EXPECT_GT(measureText({"Courier New", 10}, "5", 600).height, 10 * 600 / 72);
}

TEST(Replay, PdfPagesCarryTheirSizeAndText) {
  testsupport::TempDir dir;
  const Metafile portrait = samplePage(Orientation::Portrait);
  const Metafile landscape = samplePage(Orientation::Landscape);
  const auto pdf = dir / "two.pdf";
  savePdf({&portrait, &landscape}, pdf);
  EXPECT_EQ(testsupport::runCommand("qpdf --check '" + pdf.string() + "' >/dev/null"), 0);
  const std::string text = pdfText(pdf);
  EXPECT_NE(text.find("Пациентка Иванова 81 год"), std::string::npos) << text;
  EXPECT_NE(text.find("ЧСС= 75 уд/мин"), std::string::npos) << text;
  std::string info;
  ASSERT_EQ(testsupport::runCommand("pdfinfo -f 1 -l 2 '" + pdf.string() + "'", &info), 0);
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    1 size:  595.32 x 841.92 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    2 size:  841.92 x 595.32 pts"), std::string::npos) << info;
  EXPECT_FALSE(std::filesystem::exists(dir / "two.pdf.part"));
}

TEST(Replay, AFileThatCannotBeWrittenRaisesAndLeavesNothing) {
  testsupport::TempDir dir;
  const Metafile page = samplePage(Orientation::Portrait);
  const auto pdf = dir / "missing" / "p.pdf";
  EXPECT_THROW(savePdf({&page}, pdf), plat::FileError);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  EXPECT_THROW(savePng(page, dir / "missing" / "p.png", 50), plat::FileError);
}

TEST(Replay, PngPixelsLieWhereTheDisplayListPutsThem) {
  testsupport::TempDir dir;
  // 1 inch square at 600 dpi; a 60-px-wide vertical bar at x 300..360 and a
  // nested picture drawn at half size in the lower right quarter.
  auto inner = std::make_shared<Metafile>();
  inner->width = inner->height = 300;
  {
    Canvas ic(*inner);
    ic.pen = {0xFF0000, 300};
    ic.line(0, 150, 300, 150);  // fills the inner picture red
  }
  Metafile mf;
  mf.width = mf.height = 600;
  {
    Canvas c(mf);
    c.pen = {kBlack, 60};
    c.line(330, 0, 330, 300);
    c.draw(450, 450, inner, 150, 150);
  }
  const auto png = dir / "p.png";
  savePng(mf, png, 100);  // 1 inch = 100 pixels
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(s), 100);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  auto px = [&](int x, int y) { return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF; };
  EXPECT_EQ(px(55, 20), 0x000000u);   // inside the bar
  EXPECT_EQ(px(45, 20), 0xFFFFFFu);   // left of it
  EXPECT_EQ(px(65, 20), 0xFFFFFFu);   // right of it
  EXPECT_EQ(px(55, 60), 0xFFFFFFu);   // below its end
  EXPECT_EQ(px(85, 85), 0xFF0000u);   // the nested picture
  EXPECT_EQ(px(70, 70), 0xFFFFFFu);   // outside it
  cairo_surface_destroy(s);
}

// A drawing too large for an image (cairo makes none over 32767 pixels a
// side) raises instead of giving a PNG without pixels.
TEST(Replay, APictureTooLargeForAnImageRaises) {
  Metafile mf;
  mf.width = 40000;
  mf.height = 100;
  EXPECT_THROW(pngBytes(mf, mf.inch), std::runtime_error);
  mf.width = 4000;
  EXPECT_FALSE(pngBytes(mf, mf.inch).empty());
}

TEST(Replay, PolylinesAreDrawnThroughThePointsTheirShapeNeeds) {
  // An ECG-like trace at 1000 samples per second on 600 dpi (1.7 samples a
  // pixel): noise of a pixel on a slow wave, and a spike up and back down
  // inside one pixel column.
  std::vector<Point> trace;
  for (int i = 0; i < 4000; ++i) {
    const int x = static_cast<int>(i * 0.59);
    int y = 1000 + static_cast<int>(std::lround(200 * std::sin(i / 300.0))) + (i % 3 == 0 ? 1 : 0);
    if (i == 2000) y = 400;  // the spike's top
    trace.push_back({x, y});
  }
  // Distance of a point to the polyline.
  auto distance = [](const std::vector<Point>& line, Point p) {
    double best = 1e18;
    for (std::size_t k = 1; k < line.size(); ++k) {
      const double dx = line[k].x - line[k - 1].x, dy = line[k].y - line[k - 1].y;
      const double ex = p.x - line[k - 1].x, ey = p.y - line[k - 1].y;
      const double l2 = dx * dx + dy * dy;
      const double t = l2 > 0 ? std::clamp((ex * dx + ey * dy) / l2, 0.0, 1.0) : 0.0;
      best = std::min(best, std::hypot(ex - t * dx, ey - t * dy));
    }
    return best;
  };
  for (const double tolerance : {0.5, 1.0, 2.0}) {
    SCOPED_TRACE(tolerance);
    const std::vector<Point> kept = simplifiedPolyline(trace, tolerance);
    if (tolerance >= 1) {
      EXPECT_LT(kept.size(), trace.size() / 2);
    }
    EXPECT_EQ(kept.front(), trace.front());
    EXPECT_EQ(kept.back(), trace.back());
    EXPECT_NE(std::find(kept.begin(), kept.end(), trace[2000]), kept.end()) << "the spike's top";
    double worst = 0;
    for (const Point& p : trace) worst = std::max(worst, distance(kept, p));
    EXPECT_LE(worst, tolerance + 1e-9);
  }
  // A spike up and back down in one pixel column: its top lies on the line
  // through its ends but far off the segment between them.
  EXPECT_EQ(simplifiedPolyline({{10, 100}, {10, 0}, {10, 50}}, 1).size(), 3u);
  // Short polylines and straight runs.
  EXPECT_EQ(simplifiedPolyline({{0, 0}, {5, 5}}, 1).size(), 2u);
  EXPECT_EQ(simplifiedPolyline({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 7}}, 1),
            (std::vector<Point>{{0, 0}, {3, 0}, {3, 7}}));
}

// A table row taller than a page (a long conclusion beside the title lines)
// goes on over the following pages, each of its cells where it was cut, and
// the document goes on after it: every line reaches the PDF (pdftotext
// extracts nothing that lies off its page), each cell's in its order.
TEST(Layout, ATableRowTallerThanAPageGoesOnOverTheNextPages) {
  testsupport::TempDir dir;
  plat::rt::Document doc;
  doc.addParagraph("Перед таблицей");
  plat::rt::Table& t = doc.addTable(1, 2);
  t.borderPt = 0;
  std::vector<std::string> left, right;
  auto line = [](const char* side, int k) {
    std::string n = std::to_string(k);
    return std::string(side) + std::string(3 - n.size(), '0') + n;
  };
  for (int k = 1; k <= 150; ++k) t.cell(0, 0).content.addParagraph(left.emplace_back(line("лев", k)));
  for (int k = 1; k <= 100; ++k) t.cell(0, 1).content.addParagraph(right.emplace_back(line("прав", k)));
  doc.addParagraph("После таблицы");
  LayoutInput in;
  in.doc = &doc;
  const auto pages = layoutPages(in, PageSetup{});
  EXPECT_GE(pages.size(), 3u);
  std::vector<const Metafile*> list;
  for (const auto& p : pages) list.push_back(p.get());
  const auto pdf = dir / "table.pdf";
  savePdf(list, pdf);
  const std::string text = pdfText(pdf);
  left.insert(left.begin(), "Перед таблицей");
  left.push_back("После таблицы");
  EXPECT_TRUE(testsupport::containsInOrder(text, left));
  EXPECT_TRUE(testsupport::containsInOrder(text, right));
}
