// The whole protocol of a study made from the PTB recording and analysed by
// the engine library: a PDF that qpdf accepts, whose text pdftotext
// extracts with the patient, the measurements and the conclusion, and whose
// first page, rendered by pdftoppm at 254 dpi (10 pixels per millimetre),
// shows the millimetre grid and a 1-mV calibration pulse of 10 mm.
#include <cairo.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "core/unitMyException.h"
#include "platform/FloatText.h"
#include "service/protocol/MakePDFFromPreview.h"
#include "service/protocol/PrintPreview.h"
#include "tests/protocol/ProtocolFixture.h"
#include "tests/support/EngineLibrary.h"
#include "tests/support/ErrorLogFolder.h"
#include "tools/support/EngineRequests.h"

using namespace q12;

Q12_ERROR_LOG_FOLDER();

namespace {

class ProtocolPdf : public protocoltest::ProtocolTest {
protected:
  // The study of the recording with the engine's analysis of it.
  void analyse(const std::string& name) {
    loadRecording(name);
    ASSERT_TRUE(testsupport::engineLibrary().loaded());
    std::filesystem::copy(testsupport::binaryDir() / "bin" / "US", dir / "us");
    const std::string edf = testsupport::readFile(testsupport::sharedFile("edf/" + name));
    ASSERT_EQ(testsupport::engineLibrary().run(enginetest::listRequest({enginetest::item(edf)}, dir.path().string())),
              0);
    const std::string result = testsupport::readFile(dir / "result.json");
    vyru().LoadDecisionFromJSON(std::vector<std::uint8_t>(result.begin(), result.end()));
    ASSERT_FALSE(vyru().DMain.empty());
  }
  // An additional registration ("На вдохе") of the recording's first three
  // leads, every second sample (250 per second).
  TDopECG registration() {
    TDopECG r{};
    r.ecgtype = 2;
    r.LeadsCount = 3;
    for (long i = 1; i <= 12; ++i) r.ot1[i] = static_cast<std::int16_t>(i);
    for (int l = 1; l <= 3; ++l)
      for (long i = 1; i <= 1250; ++i) r.test[l][i] = P().FT_With_Filter[l][2 * i];
    return r;
  }
  std::string text(const std::filesystem::path& pdf) {
    std::string out;
    EXPECT_EQ(testsupport::runCommand("pdftotext -layout '" + pdf.string() + "' -", &out), 0);
    return out;
  }
};

struct Image {
  cairo_surface_t* s = nullptr;
  explicit Image(const std::filesystem::path& png) : s(cairo_image_surface_create_from_png(png.c_str())) {}
  ~Image() { cairo_surface_destroy(s); }
  int width() const { return cairo_image_surface_get_width(s); }
  int height() const { return cairo_image_surface_get_height(s); }
  int luma(int x, int y) const {
    const auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(row)[x];
    return static_cast<int>(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
  }
};

} // namespace

TEST_F(ProtocolPdf, PtbStudyProtocolReadsBackWithItsTextAndScales) {
  Q12_REQUIRE_SHARED_DATA();
  analyse("ptb_s0010_1000hz_38s.edf");
  const auto pdf = dir / "protocol.pdf";
  SaveStudyProtocolPDF(pdf.string());
  std::string check;
  EXPECT_EQ(testsupport::runCommand("qpdf --check '" + pdf.string() + "'", &check), 0) << check;

  const std::string t = text(pdf);
  EXPECT_NE(t.find(P().FIO()), std::string::npos) << t;
  EXPECT_EQ(P().FIO(), "ИВАНОВА МАРИЯ ПЕТРОВНА");
  EXPECT_NE(t.find("№4711"), std::string::npos);
  EXPECT_NE(t.find("05.03.2024"), std::string::npos);
  EXPECT_NE(t.find("ЧСС= " + plat::floatToStrFix(tpr.Tc[0][TcChSS], 15, 0) + " уд/мин"), std::string::npos) << t;
  EXPECT_NE(t.find("QRS=" + plat::floatToStrFix(tpr.Tc[0][TcQRS], 15, 3) + "с"), std::string::npos) << t;
  EXPECT_NE(t.find("КОМПЬЮТЕРНОЕ ЗАКЛЮЧЕНИЕ"), std::string::npos);
  for (const TDecisionLine& line : vyru().DMain) {
    const auto b = line.Text.find_first_not_of(' ');
    if (b == std::string::npos) continue;
    const std::string words = line.Text.substr(b, line.Text.find_last_not_of(' ') - b + 1);
    EXPECT_NE(t.find(words.substr(0, std::min<std::size_t>(words.size(), 20))), std::string::npos) << words;
  }
  EXPECT_NE(t.find("Подпись врача"), std::string::npos);
  EXPECT_NE(t.find("1mV/см 25мм/с"), std::string::npos);

  // Page 1 at 10 pixels per millimetre.
  ASSERT_EQ(testsupport::runCommand("pdftoppm -r 254 -png -f 1 -l 1 -singlefile '" + pdf.string() + "' '" +
                                    (dir / "page").string() + "'"),
            0);
  const Image img(dir / "page.png");
  ASSERT_NEAR(img.width(), 2100, 1);
  ASSERT_NEAR(img.height(), 2970, 1);
  // The calibration pulse: two vertical dark strokes 1 mm apart, each 10 mm
  // (1 mV at 10 mm/mV) long, at the top-left of the first sheet's grid.
  struct Stroke {
    int x, top, length;
  };
  std::vector<Stroke> strokes;
  for (int x = 0; x < 200; ++x) {
    int run = 0, start = 0;
    for (int y = 0; y < 800; ++y) {
      if (img.luma(x, y) < 90) {
        if (run++ == 0) start = y;
      } else {
        if (run >= 80 && run <= 130) strokes.push_back({x, start, run});
        run = 0;
      }
    }
  }
  ASSERT_GE(strokes.size(), 2u);
  const Stroke& up = strokes.front();
  const auto down = std::find_if(strokes.begin(), strokes.end(), [&](const Stroke& s) { return s.x > up.x + 5; });
  ASSERT_NE(down, strokes.end());
  EXPECT_NEAR(up.length, 100, 4);               // 10 mm
  EXPECT_NEAR(down->x - up.x, 10, 2);           // 1 mm wide step
  EXPECT_NEAR(down->top, up.top, 2);
  // The grid in the row 2.5 mm under the pulse top (no trace there): grey
  // lines every 5 mm and light lines every millimetre between them.
  const int row = up.top + 25;
  std::vector<int> grey, any;
  for (int x = 0; x < img.width(); ++x) {
    const int l = img.luma(x, row), left = x > 0 ? img.luma(x - 1, row) : 255;
    if (l < 245 && left >= 245) any.push_back(x);
    if (l < 170 && (x == 0 || img.luma(x - 1, row) >= 170)) grey.push_back(x);
  }
  // Steps between neighbouring lines, as their median.
  auto medianStep = [](const std::vector<int>& xs) {
    std::vector<int> d;
    for (std::size_t i = 1; i < xs.size(); ++i) d.push_back(xs[i] - xs[i - 1]);
    std::nth_element(d.begin(), d.begin() + static_cast<long>(d.size() / 2), d.end());
    return d[d.size() / 2];
  };
  ASSERT_GT(grey.size(), 30u);
  EXPECT_NEAR(medianStep(grey), 50, 1);  // 5 mm
  ASSERT_GT(any.size(), 150u);
  EXPECT_NEAR(medianStep(any), 10, 1);  // 1 mm
  // Second marks (black, full height) every 25 mm: 25 mm/s.
  std::vector<int> black;
  // Between the pulse and the end of the left column (100 mm wide).
  for (int x = down->x + 20; x < up.x + 950; ++x)
    if (img.luma(x, row) < 60 && img.luma(x - 1, row) >= 60) black.push_back(x);
  ASSERT_EQ(black.size(), 3u);
  EXPECT_NEAR(medianStep(black), 250, 2);
}

TEST_F(ProtocolPdf, AFileThatCannotBeWrittenRaisesWithoutLeavingAFile) {
  Q12_REQUIRE_SHARED_DATA();
  loadRecording("ptb_s0010_500hz_10s.edf");
  const auto pdf = dir / "no such folder" / "protocol.pdf";
  try {
    SaveStudyProtocolPDF(pdf.string());
    FAIL() << "no exception";
  } catch (const TMyException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot save PDF", 0), 0u) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "no such folder"));
}

TEST_F(ProtocolPdf, BookProtocolsArePrintedOnLandscapePages) {
  Q12_REQUIRE_SHARED_DATA();
  loadRecording("ptb_s0010_500hz_10s.edf");
  vyru().DMain = {{"Синусовый ритм", 1}};
  // Book protocol 5 in ecg.ini is book protocol 2.
  for (const auto& [key, landscape] :
       std::vector<std::pair<std::string, bool>>{{"0", false}, {"1", true}, {"5", true}}) {
    SCOPED_TRACE(key);
    SetPrinterOrientation(plat::draw::Orientation::Portrait);
    writeEcgIni("[options]\nBookProtocol=" + key + "\n");
    const auto pdf = dir / ("book" + key + ".pdf");
    SaveStudyProtocolPDF(pdf.string());
    std::string info;
    ASSERT_EQ(testsupport::runCommand("pdfinfo '" + pdf.string() + "'", &info), 0);
    EXPECT_NE(info.find(landscape ? "841.92 x 595.32" : "595.32 x 841.92"), std::string::npos) << info;
    EXPECT_EQ(BookProtocol, key == "5" ? 2 : std::stoi(key));
    EXPECT_EQ(testsupport::runCommand("qpdf --check '" + pdf.string() + "' >/dev/null"), 0);
  }
}

TEST_F(ProtocolPdf, UnusualRecordsStillGiveAWholeProtocol) {
  Q12_REQUIRE_SHARED_DATA();
  struct Case {
    const char* name;
    int speedCode;
    void (*change)(TPacientInfo&);
  };
  const Case cases[] = {
      {"no samples", 1, [](TPacientInfo& p) { p.LenghtECGSec = 0; }},
      {"one second", 1, [](TPacientInfo& p) { p.LenghtECGSec = 1; }},
      {"length beyond the stored samples", 1, [](TPacientInfo& p) { p.LenghtECGSec = 3600; }},
      {"rate unknown", 1, [](TPacientInfo& p) { p.mainFrequency = 0; }},
      {"three leads", 1,
       [](TPacientInfo& p) {
         p.LeadsCount = 3;
         p.FOO.Strok1 = 3;
         for (long i = 4; i <= 12; ++i) p.FECG.numotv[i] = 0;
       }},
      {"one lead of an unknown code", 1,
       [](TPacientInfo& p) {
         p.LeadsCount = 1;
         p.FOO.Strok1 = 1;
         p.FOO.ecg_type = 4;
         for (long i = 1; i <= 12; ++i) p.FECG.numotv[i] = static_cast<std::int16_t>(i == 1 ? 40 : 0);
       }},
      {"at 12.5 mm/s with a breath mark", 0, [](TPacientInfo& p) { p.Breath = 30000; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loadRecording("ptb_s0010_1000hz_38s.edf");
    c.change(P());
    writeEcgIni("[Options]\nPrintSpeed=" + std::to_string(c.speedCode) + "\n");
    const auto pdf = dir / "protocol.pdf";
    std::filesystem::remove(pdf);
    SaveStudyProtocolPDF(pdf.string());
    EXPECT_EQ(testsupport::runCommand("qpdf --check '" + pdf.string() + "' >/dev/null"), 0);
    EXPECT_NE(text(pdf).find(P().FIO()), std::string::npos);
  }
}

// Settings that cannot be read leave the print options as they were and
// still give the whole protocol; the error log says what failed.
TEST_F(ProtocolPdf, UnreadableSettingsAreLoggedAndTheProtocolIsStillMade) {
  Q12_REQUIRE_SHARED_DATA();
  loadRecording("ptb_s0010_500hz_10s.edf");
  struct Case {
    const char* name;
    void (*make)(const std::filesystem::path& ini);
    const char* failure;
  };
  const Case cases[] = {
      {"a section line without its bracket",
       [](const std::filesystem::path& ini) { testsupport::writeFile(ini, "[options\nBookProtocol=1\n"); },
       "Malformed section line 1"},
      {"a folder in the file's place", [](const std::filesystem::path& ini) { std::filesystem::create_directory(ini); },
       "/ecg.ini\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir / "ecg.ini");
    c.make(dir / "ecg.ini");
    const auto pdf = dir / "protocol.pdf";
    std::filesystem::remove(pdf);
    SaveStudyProtocolPDF(pdf.string());
    EXPECT_EQ(BookProtocol, 0);
    EXPECT_EQ(testsupport::runCommand("qpdf --check '" + pdf.string() + "' >/dev/null"), 0);
    const std::vector<std::string> log = MyExceptionLog().Lines();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.front().find("(TFPrintPreview.Prepare) ecg.ini not read, print options left as they are: "),
              std::string::npos)
        << log.front();
    EXPECT_NE(log.front().find(c.failure), std::string::npos) << log.front();
  }
}

TEST_F(ProtocolPdf, ABrokenTitleTemplateIsReportedWithItsFileAndLine) {
  Q12_REQUIRE_SHARED_DATA();
  loadRecording("ptb_s0010_500hz_10s.edf");
  writeEcgIni("[options]\nBookProtocol=1\n");
  testsupport::writeFile(dir / "maket.xml", "<?xml version=\"1.0\"?>\n<maket>\n<Page index=\"0\"><Strings>\n");
  const auto pdf = dir / "protocol.pdf";
  try {
    SaveStudyProtocolPDF(pdf.string());
    FAIL() << "no exception";
  } catch (const TMyException& e) {
    const std::string m = e.what();
    EXPECT_NE(m.find("maket.xml"), std::string::npos) << m;
    EXPECT_NE(m.find("(line "), std::string::npos) << m;
  }
  EXPECT_FALSE(std::filesystem::exists(pdf));
}

// The RTF protocol (the PARUS answer's default) carries every ECG sheet as a
// PNG picture: unrtf, an independent reader, finds one picture per sheet,
// each decoding to the sheet's size at 300 dpi with the black traces on it.
TEST_F(ProtocolPdf, RtfProtocolCarriesEverySheetAsAPicture) {
  Q12_REQUIRE_SHARED_DATA();
  for (const int book : {0, 1}) {
    SCOPED_TRACE(book);
    loadRecording("ptb_s0010_500hz_10s.edf");
    P().DopECG = {registration()};
    vyru().DMain = {{"Синусовый ритм", 1}};
    writeEcgIni("[Options]\nDecisionPos=1\n[options]\nBookProtocol=" + std::to_string(book) + "\n");
    SetPrinterOrientation(plat::draw::Orientation::Portrait);
    TFPrintPreview preview;
    preview.Prepare(1, 1, {2}, false);
    plat::rt::RtfOptions options;
    const std::string page = TFPrintPreview::RV4PrintSaveRTFExtra();
    options.extra = page;
    const auto folder = dir / ("rtf" + std::to_string(book));
    std::filesystem::create_directories(folder);
    const std::string rtf = preview.RV4Print.rtf(options);
    testsupport::writeFile(folder / "protocol.rtf", rtf);
    // The pages the composition starts start in the RTF too: the patient
    // block and conclusion on a page of their own (DecisionPos 1), the
    // title of the book protocol.
    if (book == 0) {
      const std::size_t card = rtf.find("\\'b9 \\'ea\\'e0\\'f0\\'f2\\'fb");  // "№ карты"
      ASSERT_NE(card, std::string::npos);
      const std::size_t pageStart = rtf.rfind("\\pagebb", card);
      ASSERT_NE(pageStart, std::string::npos);
      EXPECT_GT(pageStart, rtf.rfind("\\pard", card));  // in the paragraph of the card
    } else {
      EXPECT_NE(rtf.find("\\page\n\\trowd"), std::string::npos);
    }
    std::string html, text;
    ASSERT_EQ(testsupport::runCommand("cd '" + folder.string() + "' && unrtf --html protocol.rtf 2>/dev/null", &html),
              0);
    testsupport::writeFile(dir / "u.html", html);
    ASSERT_EQ(testsupport::runCommand(
                  "xmllint --html --xpath 'string(//body)' '" + (dir / "u.html").string() + "' 2>/dev/null", &text),
              0);
    EXPECT_NE(text.find(book == 0 ? "Синусовый ритм" : "ЧСС 0 уд/мин"), std::string::npos) << text;
    std::vector<std::filesystem::path> pictures;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().extension() == ".png") pictures.push_back(e.path());
    std::sort(pictures.begin(), pictures.end());
    ASSERT_EQ(pictures.size(), preview.RV4Print.sheets.size());
    // The sheets in the order the document holds them (the strips of the
    // title table's cell come with the table).
    std::vector<const plat::draw::Metafile*> sheets;
    std::function<void(const plat::rt::Document&)> collect = [&](const plat::rt::Document& d) {
      for (const auto& item : d.items) {
        if (const auto* mf = preview.RV4Print.sheetOf(item)) sheets.push_back(mf);
        if (item.table)
          for (const auto& row : item.table->rows)
            for (const auto& cell : row) collect(cell.content);
      }
    };
    collect(preview.RV4Print.doc);
    ASSERT_EQ(sheets.size(), pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      SCOPED_TRACE(pictures[i].filename().string());
      const Image img(pictures[i]);
      ASSERT_EQ(cairo_surface_status(img.s), CAIRO_STATUS_SUCCESS);
      EXPECT_NEAR(img.width(), sheets[i]->width / 2.0, 1);  // 600-dpi sheets at 300 dpi
      EXPECT_NEAR(img.height(), sheets[i]->height / 2.0, 1);
      long dark = 0, grid = 0;
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
          const int l = img.luma(x, y);
          dark += l < 60;
          grid += l >= 100 && l < 230;
        }
      const double area = static_cast<double>(img.width()) * img.height();
      EXPECT_GT(dark / area, 0.002) << "black traces";
      EXPECT_GT(grid / area, 0.05) << "the millimetre grid";
    }
  }
}

// Book protocols with and without a title template (an installation may
// have none) and with 0 to 8 additional registrations: no page of the PDF
// is blank (pdftoppm finds ink on each), and every picture of the RTF is
// no higher than its page inside the margins of the page set-up codes.
TEST_F(ProtocolPdf, NoPageIsBlankAndEveryRtfPictureFitsItsPage) {
  Q12_REQUIRE_SHARED_DATA();
  auto number = [](const std::string& rtf, const std::string& code, std::size_t from = 0) {
    const std::size_t at = rtf.find(code, from);
    return at == std::string::npos ? -1L : std::stol(rtf.substr(at + code.size(), 12));
  };
  for (const int book : {1, 2})
    for (const bool maket : {false, true})
      for (const int registrations : {0, 1, 8}) {
        SCOPED_TRACE(testing::Message() << "book " << book << ", template " << maket << ", " << registrations
                                        << " registrations");
        loadRecording("ptb_s0010_500hz_10s.edf");
        vyru().DMain = {{"Синусовый ритм", 1}};
        P().DopECG.assign(static_cast<std::size_t>(registrations), registration());
        writeEcgIni("[options]\nBookProtocol=" + std::to_string(book) + "\n");
        std::filesystem::remove(dir / "maket.xml");
        if (maket) std::filesystem::copy_file(testsupport::binaryDir() / "bin" / "maket.xml", dir / "maket.xml");
        const auto pdf = dir / "protocol.pdf";
        SaveStudyProtocolPDF(pdf.string());
        const auto pngs = dir / "pages";
        std::filesystem::remove_all(pngs);
        std::filesystem::create_directories(pngs);
        ASSERT_EQ(testsupport::runCommand("pdftoppm -r 30 -png '" + pdf.string() + "' '" + (pngs / "p").string() + "'"),
                  0);
        int pages = 0;
        for (const auto& e : std::filesystem::directory_iterator(pngs)) {
          ++pages;
          const Image img(e.path());
          long ink = 0;
          for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) ink += img.luma(x, y) < 128;
          EXPECT_GT(ink, 50) << e.path().filename() << " is blank";
        }
        EXPECT_GE(pages, 1);

        TFPrintPreview preview;
        preview.Prepare(1, 1, {2}, false);
        plat::rt::RtfOptions options;
        const std::string page = TFPrintPreview::RV4PrintSaveRTFExtra();
        options.extra = page;
        const std::string rtf = preview.RV4Print.rtf(options);
        const long printable = number(rtf, "\\paperh") - number(rtf, "\\margt") - number(rtf, "\\margb");
        ASSERT_GT(printable, 0);
        int pictures = 0;
        for (std::size_t at = rtf.find("\\pichgoal"); at != std::string::npos; at = rtf.find("\\pichgoal", at + 1)) {
          ++pictures;
          EXPECT_LE(number(rtf, "\\pichgoal", at), printable) << "picture " << pictures;
        }
        EXPECT_GE(pictures, 1);
      }
}
