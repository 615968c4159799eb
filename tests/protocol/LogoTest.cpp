// The logo of the settings on the title of book protocol 1: read from PNG,
// JPEG and BMP files, placed in the title's third cell at 96 pixels per
// inch (beside the lines of template page 2 when it has any), seen on the
// PDF page that pdftoppm renders and in the RTF that unrtf reads.
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

#include "core/unitMyException.h"
#include "platform/FileIO.h"
#include "service/protocol/MakePDFFromPreview.h"
#include "service/protocol/PrintPreview.h"
#include "service/protocol/Titul.h"
#include "tests/protocol/ProtocolFixture.h"

using namespace q12;
using plat::draw::Op;

namespace {

// A 200 x 80 picture: red, with a blue square in its left half.
constexpr int kW = 200, kH = 80;
bool blueAt(int x, int y) { return x >= 20 && x < 80 && y >= 10 && y < 70; }

void writePng(const std::filesystem::path& file) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kW, kH);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_rectangle(cr, 20, 10, 60, 60);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(s, file.c_str());
  cairo_surface_destroy(s);
}

// A 24-bit BMP written by hand: rows bottom-up, blue-green-red, padded.
void writeBmp(const std::filesystem::path& file) {
  const int row = (kW * 3 + 3) / 4 * 4;
  std::string b(54 + static_cast<std::size_t>(row) * kH, '\0');
  auto u32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); };
  auto u16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(&b[at], &v, 2); };
  b[0] = 'B';
  b[1] = 'M';
  u32(2, static_cast<std::uint32_t>(b.size()));
  u32(10, 54);
  u32(14, 40);
  u32(18, kW);
  u32(22, kH);
  u16(26, 1);
  u16(28, 24);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const std::size_t at = 54 + static_cast<std::size_t>(kH - 1 - y) * row + static_cast<std::size_t>(x) * 3;
      b[at] = static_cast<char>(blueAt(x, y) ? 255 : 0);
      b[at + 2] = static_cast<char>(blueAt(x, y) ? 0 : 255);
    }
  testsupport::writeFile(file, b);
}

void writeJpeg(const std::filesystem::path& png, const std::filesystem::path& jpeg) {
  GdkPixbuf* pb = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  ASSERT_NE(pb, nullptr);
  ASSERT_TRUE(gdk_pixbuf_save(pb, jpeg.c_str(), "jpeg", nullptr, "quality", "95", nullptr));
  g_object_unref(pb);
}

class Logo : public protocoltest::ProtocolTest {
protected:
  void SetUp() override {
    ProtocolTest::SetUp();
    BookProtocol = 1;
    SetPrinterOrientation(plat::draw::Orientation::Landscape);
  }
  // The title table of book protocol 1 as the title block fills it.
  std::unique_ptr<plat::rt::Document> title(TProtocolDocument& doc) {
    auto d = std::make_unique<plat::rt::Document>();
    plat::rt::Table& t = d->addTable(1, 3, 0);
    UpdateTitleTable(doc, t, P(), true, false, false);
    return d;
  }
  static const Op* imageOf(const plat::draw::Metafile& mf) {
    for (const Op& op : mf.ops)
      if (op.kind == Op::Kind::Image) return &op;
    return nullptr;
  }
};

// The colour of the logo's pixel as the replay draws it.
std::uint32_t pixel(const plat::draw::Image& im, int x, int y) {
  return im.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(im.width) + static_cast<std::size_t>(x)] &
         0xFFFFFF;
}

} // namespace

TEST_F(Logo, ThePictureOfEachFormatStandsInTheThirdCell) {
  writePng(dir / "logo.png");
  writeBmp(dir / "logo.bmp");
  writeJpeg(dir / "logo.png", dir / "Logo.JPEG");
  for (const char* name : {"logo.png", "logo.bmp", "Logo.JPEG"}) {
    SCOPED_TRACE(name);
    Base::ECGOptions.LogoFile = "  " + (dir / name).string() + " ";
    TProtocolDocument doc;
    const auto t = title(doc);
    const plat::rt::Document& cell = t->items.front().table->cell(0, 2).content;
    ASSERT_FALSE(cell.items.empty());
    const plat::draw::Metafile* mf = doc.sheetOf(cell.items.front());
    ASSERT_NE(mf, nullptr);
    EXPECT_EQ(CompileDecision::logoBMPWidth, kW);
    // 200 x 80 pixels at 96 per inch: 52.9 x 21.2 mm.
    EXPECT_EQ(mf->width, 200 * 600 / 96);
    EXPECT_EQ(mf->height, 80 * 600 / 96);
    const Op* im = imageOf(*mf);
    ASSERT_NE(im, nullptr);
    EXPECT_EQ(im->pictureWidth, mf->width);
    ASSERT_EQ(im->image->width, kW);
    ASSERT_EQ(im->image->height, kH);
    const bool exact = std::string(name) != "Logo.JPEG";
    for (const auto& [x, y] : {std::pair{50, 40}, std::pair{150, 40}, std::pair{5, 5}}) {
      const std::uint32_t c = pixel(*im->image, x, y);
      const int r = static_cast<int>(c >> 16), b = static_cast<int>(c & 0xFF);
      if (exact) {
        EXPECT_EQ(c, blueAt(x, y) ? 0x0000FFu : 0xFF0000u) << x << "," << y;
      } else {
        EXPECT_GT(blueAt(x, y) ? b - r : r - b, 200) << x << "," << y;
      }
    }
  }
}

TEST_F(Logo, TemplatePageTwoStandsBesideIt) {
  writePng(dir / "logo.png");
  Base::ECGOptions.LogoFile = (dir / "logo.png").string();
  testsupport::writeFile(dir / "maket.xml",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><maket><Page index=\"0\"><Strings/></Page>"
                         "<Page index=\"1\"><Strings/></Page><Page index=\"2\"><Strings><string><Text>ГКБ № 1"
                         "</Text><Size>14</Size><Style>1</Style><Name>Arial</Name><Align>0</Align></string>"
                         "<string><Text>Отделение функциональной диагностики</Text><Size>10</Size><Style>0</Style>"
                         "<Name>Arial</Name><Align>0</Align></string></Strings></Page></maket>");
  TProtocolDocument doc;
  const auto t = title(doc);
  const plat::rt::Document& cell = t->items.front().table->cell(0, 2).content;
  ASSERT_FALSE(cell.items.empty());
  ASSERT_EQ(cell.items.front().kind, plat::rt::ItemKind::Table);
  plat::rt::Table& nested = *cell.items.front().table;
  const plat::draw::Metafile* mf = doc.sheetOf(nested.cell(0, 0).content.items.at(0));
  ASSERT_NE(mf, nullptr);
  EXPECT_NE(imageOf(*mf), nullptr);
  EXPECT_NEAR(nested.columnWidthsPt.at(0), 200 * 72 / 96.0, 0.5);
  EXPECT_EQ(plat::rt::toText(nested.cell(0, 1).content, "|"), "ГКБ № 1|Отделение функциональной диагностики");
}

TEST_F(Logo, NoFileNoLogoAndAFileThatIsNoPictureIsAnError) {
  for (const std::string& setting : {std::string(), std::string("   "), (dir / "missing.png").string()}) {
    Base::ECGOptions.LogoFile = setting;
    CompileDecision::logoBMPWidth = 7;
    TProtocolDocument doc;
    const auto t = title(doc);
    EXPECT_TRUE(t->items.front().table->cell(0, 2).content.items.empty()) << setting;
    EXPECT_EQ(CompileDecision::logoBMPWidth, 0);
  }
  testsupport::writeFile(dir / "broken.png", "not a picture");
  Base::ECGOptions.LogoFile = (dir / "broken.png").string();
  TProtocolDocument doc;
  try {
    title(doc);
    FAIL() << "no error";
  } catch (const plat::FileError& e) {
    EXPECT_NE(std::string(e.what()).find("broken.png"), std::string::npos) << e.what();
  }
}

// A logo wider than the title's cell is drawn as wide as the cell.
TEST_F(Logo, AWideLogoIsFittedToItsCell) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1200, 300);
  cairo_surface_write_to_png(s, (dir / "wide.png").c_str());
  cairo_surface_destroy(s);
  Base::ECGOptions.LogoFile = (dir / "wide.png").string();
  TProtocolDocument doc;
  const auto t = title(doc);
  const plat::draw::Metafile* mf = doc.sheetOf(t->items.front().table->cell(0, 2).content.items.front());
  ASSERT_NE(mf, nullptr);
  EXPECT_EQ(mf->width, MeasureUnitsToPixelsH(280.0 * 500 / 1080));
  EXPECT_NEAR(static_cast<double>(mf->height) / mf->width, 0.25, 0.002);
  EXPECT_EQ(CompileDecision::logoBMPWidth, 1200);
}

// The book protocol's title page as PDF and as RTF shows the logo.
TEST_F(Logo, TheTitlePageShowsIt) {
  Q12_REQUIRE_SHARED_DATA();
  loadRecording("ptb_s0010_500hz_10s.edf");
  vyru().DMain = {{"Синусовый ритм", 1}};
  writePng(dir / "logo.png");
  writeEcgIni("[Options]\nLogoFile=" + (dir / "logo.png").string() + "\n[options]\nBookProtocol=1\n");
  Base::ECGOptions.LogoFile = (dir / "logo.png").string();
  const auto pdf = dir / "book.pdf";
  SaveStudyProtocolPDF(pdf.string());
  // The title is the last page; at 254 dpi (10 pixels a millimetre) the
  // logo is a red block 529 pixels wide with a blue square of 159.
  std::string info;
  ASSERT_EQ(testsupport::runCommand("pdfinfo '" + pdf.string() + "'", &info), 0);
  const int pages = std::stoi(info.substr(info.find("Pages:") + 6));
  ASSERT_EQ(
      testsupport::runCommand("pdftoppm -r 254 -png -f " + std::to_string(pages) + " -l " + std::to_string(pages) +
                              " -singlefile '" + pdf.string() + "' '" + (dir / "title").string() + "'"),
      0);
  cairo_surface_t* png = cairo_image_surface_create_from_png((dir / "title.png").c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  const int w = cairo_image_surface_get_width(png), h = cairo_image_surface_get_height(png);
  const int stride = cairo_image_surface_get_stride(png);
  const unsigned char* data = cairo_image_surface_get_data(png);
  auto rgb = [&](int x, int y) { return reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFFFFFF; };
  int red = 0, blue = 0, minX = w, maxX = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint32_t c = rgb(x, y);
      const int r = static_cast<int>(c >> 16), g = static_cast<int>((c >> 8) & 0xFF), b = static_cast<int>(c & 0xFF);
      if (r > 200 && g < 60 && b < 60) {
        ++red;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
      }
      if (b > 200 && r < 60 && g < 60) ++blue;
    }
  cairo_surface_destroy(png);
  EXPECT_NEAR(maxX - minX + 1, 529, 3);
  EXPECT_NEAR(red + blue, 529 * 212, 529 * 212 / 50);
  EXPECT_NEAR(blue, 159 * 159, 159 * 159 / 20);
  // The RTF of the same protocol carries the logo among its pictures.
  TFPrintPreview preview;
  preview.Prepare(1, 1, {2}, false);
  const auto folder = dir / "rtf";
  std::filesystem::create_directories(folder);
  const std::string rtf = preview.RV4Print.rtf({});
  testsupport::writeFile(folder / "p.rtf", rtf);
  ASSERT_EQ(testsupport::runCommand("cd '" + folder.string() + "' && unrtf --html p.rtf >/dev/null 2>&1"), 0);
  // Its title table spans the 280-mm title, the logo's cell as wide as the
  // PDF's (500 of 1080 parts).
  const std::size_t row = rtf.find("\\trowd");
  ASSERT_NE(row, std::string::npos);
  std::vector<long> edges;
  for (std::size_t at = rtf.find("\\cellx", row); at < rtf.find('\n', row); at = rtf.find("\\cellx", at + 1))
    edges.push_back(std::stol(rtf.substr(at + 6)));
  ASSERT_EQ(edges.size(), 3u);
  EXPECT_NEAR(edges[2], 280 / 25.4 * 1440, 2);
  EXPECT_NEAR(edges[2] - edges[1], 280 / 25.4 * 1440 * 500 / 1080, 2);
  bool found = false;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (e.path().extension() != ".png") continue;
    cairo_surface_t* p = cairo_image_surface_create_from_png(e.path().c_str());
    // 52.9 mm at 300 dpi, in its colours (the grey sheets are written with
    // one byte a pixel, a picture in colour with three).
    if (cairo_surface_status(p) == CAIRO_STATUS_SUCCESS && std::abs(cairo_image_surface_get_width(p) - 625) <= 1) {
      found = true;
      const unsigned char* d = cairo_image_surface_get_data(p);
      const int s = cairo_image_surface_get_stride(p), pw = cairo_image_surface_get_width(p);
      // The logo's pixel (x, y) of its kW across.
      auto at = [&](int x, int y) {
        return reinterpret_cast<const std::uint32_t*>(d + y * pw / kW * s)[x * pw / kW] & 0xFFFFFF;
      };
      EXPECT_EQ(at(150, 40), 0xFF0000u);
      EXPECT_EQ(at(50, 40), 0x0000FFu);
    }
    cairo_surface_destroy(p);
  }
  EXPECT_TRUE(found);
}
