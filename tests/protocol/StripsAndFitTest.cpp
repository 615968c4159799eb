// Test strips of additional registrations and the page fit of the standard
// protocol.
#include "core/Glob_bdPrint.h"
#include "service/protocol/CompileDecision.h"
#include "service/protocol/PrintPreview.h"
#include "service/protocol/ProtocolText.h"
#include "service/protocol/TestStrips.h"
#include "tests/protocol/ProtocolFixture.h"

using namespace q12;
using plat::draw::Metafile;
using plat::draw::Op;

namespace {

// Builds registrations and studies in the shared protocol fixture, draws them into in-memory
// metafiles or documents, and checks the recorded drawing operations and texts. addRegistrations
// appends to the patient record; strip draws one entry of it, and texts pulls the captions out of
// the result. Orientation, book protocol, colours and measurements are shared settings rather than
// arguments, so a test sets them before the call that draws or counts. The later tests check line
// counts, the doctor's conclusion, page heights and style colours through the same patient record.
class Strips : public protocoltest::ProtocolTest {
protected:
  // Registrations of the types, three leads each with 0.5-mV waves.
  void addRegistrations(const std::vector<int>& types, int leads = 3) {
    for (int type : types) {
      TDopECG r{};
      r.ecgtype = static_cast<std::int16_t>(type);
      r.LeadsCount = leads;
      for (long i = 1; i <= 12; ++i) r.ot1[i] = static_cast<std::int16_t>(i);
      // Lead and sample indexes start at 1. The wave is square and changes every 125 samples:
      // samples 1 to 124 are 0, 125 to 249 are 50, and sample 1250 gives 10 % 2, so 0 again. With
      // no leads the arrays stay zeroed.
      for (int l = 1; l <= leads; ++l)
        for (long i = 1; i <= 1250; ++i) r.test[l][i] = static_cast<std::int16_t>((i / 125) % 2 ? 50 : 0);
      P().DopECG.push_back(r);
    }
  }
  static std::vector<std::string> texts(const Metafile& mf) {
    std::vector<std::string> out;
    // Drawing order is kept, so front() of the result is the first text drawn.
    for (const Op& op : mf.ops)
      if (op.kind == Op::Kind::Text) out.push_back(op.text);
    return out;
  }
  Metafile strip(std::size_t i) {
    // The lead count belongs to the whole patient record, so it is reloaded from registration i on
    // each call; otherwise the count of an earlier strip would still stand.
    P().TestLeadsCount = P().DopECG[i].LeadsCount;
    SetMaskAForTestECG(P());
    Metafile mf;
    // The metafile gets its size before the canvas is put over it. At 280 mm it is wider than the
    // widest strip expected here, 196 mm.
    mf.width = MeasureUnitsToPixelsH(280);
    mf.height = MeasureUnitsToPixelsV(200);
    plat::draw::Canvas cv(mf);
    DrawTestECG(cv, P(), i, 0, 0, true);
    return mf;
  }
};

} // namespace

TEST_F(Strips, CaptionsLabelsAndSecondsScale) {
  addRegistrations({2, 7, 13});
  struct Case {
    std::size_t index;
    std::string caption;
    std::vector<std::string> labels;
  };
  const std::vector<Case> cases = {
      {0, "1mV/см 25мм/с,  На вдохе", {"I", "II", "III"}},
      {1, "1mV/см 25мм/с,  До гипервентиляционной пробы", {"D", "A", "J"}},
      {2, "1mV/см 25мм/с,  На вдохе (выдохе)", {"I", "II", "III"}},  // a type without a caption of its own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    const auto t = texts(strip(c.index));
    // front() of an empty vector is undefined, so the test has to stop here when nothing was
    // drawn.
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.front(), c.caption);
    for (const std::string& l : c.labels) EXPECT_NE(std::find(t.begin(), t.end(), l), t.end()) << l;
  }
}

TEST_F(Strips, WidthAndSecondsFollowOrientationAndBook) {
  addRegistrations({2});
  struct Case {
    bool landscape;
    int book;
    int lastSecond;
    int widthMm;
  };
  // At 25 mm/s a strip shows width / 25 seconds, and the last whole one is labelled: 125 mm gives
  // 5, 98 mm gives 3.92 and so 3, 196 mm gives 7.84 and so 7. The scale may thus run past the five
  // recorded seconds.
  for (const Case& c : {Case{true, 1, 5, 125}, Case{false, 1, 3, 98}, Case{false, 0, 7, 196}}) {
    SetPrinterOrientation(c.landscape ? plat::draw::Orientation::Landscape : plat::draw::Orientation::Portrait);
    BookProtocol = c.book;
    const Metafile mf = strip(0);
    const auto t = texts(mf);
    EXPECT_NE(std::find(t.begin(), t.end(), std::to_string(c.lastSecond)), t.end()) << c.widthMm;
    // Whole texts are compared, so a digit inside the caption cannot match. Finding the last
    // second but not the next one pins the end of the scale.
    EXPECT_EQ(std::find(t.begin(), t.end(), std::to_string(c.lastSecond + 1)), t.end()) << c.widthMm;
    int right = 0;
    for (const Op& op : mf.ops)
      if (op.kind == Op::Kind::Polyline && op.pen.color == plat::draw::kSilver && op.points[0].y == op.points[1].y)
        right = std::max(right, op.points[1].x);  // horizontal grid lines
    // Pixel columns count from 0, so a strip of w pixels ends at column w - 1.
    EXPECT_EQ(right, MeasureUnitsToPixelsH(c.widthMm) - 1);
  }
}

TEST_F(Strips, TestSheetsOfTheStandardProtocolDrawOnlyTheRecordedSeconds) {
  // A registration holds five seconds (1250 samples): its sheet draws
  // them and no flat line after them, however wide the sheet is.
  addRegistrations({2});
  for (const auto o : {plat::draw::Orientation::Portrait, plat::draw::Orientation::Landscape}) {
    SetPrinterOrientation(o);
    LoadRegistration(P(), P().DopECG[0]);
    P().TestLeadsCount = 3;
    TProtocolDocument doc;
    CompileDecision::AddTestECG2RV(doc, P(), true, false, 1, 0);
    ASSERT_EQ(doc.sheets.size(), 1u);
    int traces = 0;
    // More than 100 points marks a lead trace; grid lines and the pulse have far fewer.
    for (const Op& op : doc.sheets.front()->ops)
      if (op.kind == Op::Kind::Polyline && op.points.size() > 100) {
        ++traces;
        EXPECT_EQ(op.points.size(), 1250u);
        // 600 / 25.4 is the number of pixels per millimetre. 1250 points have 1249 gaps of 25 /
        // 250 = 0.1 mm, so a trace spans 124.9 mm.
        EXPECT_NEAR((op.points.back().x - op.points.front().x) / (600 / 25.4), 1249 * 0.1, 0.1);  // 25 mm/s
      }
    EXPECT_EQ(traces, 3);
  }
}

TEST_F(Strips, NoLeadsStillGivesGridAndPulse) {
  addRegistrations({3}, 0);
  const Metafile mf = strip(0);
  int traces = 0, pulses = 0;
  for (const Op& op : mf.ops) {
    traces += op.kind == Op::Kind::Polyline && op.points.size() > 100;
    // The pulse is recognised by its six points.
    pulses += op.kind == Op::Kind::Polyline && op.points.size() == 6;
  }
  EXPECT_EQ(traces, 0);
  EXPECT_EQ(pulses, 1);
  // 10 mm + 20 pixels of lead area.
  P().TestLeadsCount = 0;
  const int h = GetTestHeight(P(), 0);
  // Strictly greater, because the strip needs height beyond the lead area even without leads.
  EXPECT_GT(h, MeasureUnitsToPixelsV(10) + 20);
}

TEST_F(Strips, PagesOfStripsAlwaysAdvance) {
  addRegistrations(std::vector<int>(14, 2), 6);
  SetPrinterOrientation(plat::draw::Orientation::Landscape);
  BookProtocol = 1;
  TProtocolDocument doc;
  std::size_t next = 0, pages = 0;
  while (next < P().DopECG.size()) {
    const auto n = static_cast<std::size_t>(AddTestECGs(doc, P(), next, true));
    // The call returns the index of the next registration to draw. Were it to return its own
    // start, the loop would never end, so the test stops at once.
    ASSERT_GT(n, next);
    next = n;
    ++pages;
  }
  // Two pages or more mean that at least one call started from an index other than 0.
  EXPECT_GE(pages, 2u);
  EXPECT_EQ(doc.sheets.size(), pages);
}

TEST_F(Strips, PageFitOfTheStandardProtocol) {
  // A 10-s 500-Hz study with small waves: room is left on the page.
  TPacientInfo& p = P();
  p.mainFrequency = 500;
  p.LenghtECGSec = 10;
  p.FOO.Strok1 = 6;
  for (long i = 1; i <= 12; ++i) p.FOO.Ot1[i] = static_cast<std::int16_t>(i);
  // 10 s at 500 Hz make 5000 samples; the wave changes every 250, which is half a second.
  for (int l = 1; l <= 12; ++l)
    for (long i = 1; i <= 5000; ++i) p.FT_With_Filter[l][i] = static_cast<std::int16_t>((i / 250) % 2 ? 40 : 0);
  vyru().DMain = {{"Синусовый ритм", 1}, {"Норма", 1}};
  EXPECT_FALSE(CompileDecision::CheckHeight(p, {}, 0, false, 1));
  EXPECT_EQ(CompileDecision::OneStrHeight, 135);
  EXPECT_LE(CompileDecision::EmptyLineCount, 4);
  EXPECT_EQ(Base::deltaBookHeight1, Base::deltaBookHeight2);
  EXPECT_GT(CompileDecision::_Gr_II, MeasureUnitsToPixelsH(5));
  // A recording longer than 10 s: two empty lines, no column change.
  p.LenghtECGSec = 20;
  CompileDecision::CheckHeight(p, {}, 0, false, 1);
  EXPECT_EQ(CompileDecision::EmptyLineCount, 2);
  EXPECT_EQ(Base::deltaBookHeight1, 0);
  EXPECT_EQ(Base::deltaBookHeight2, 0);
  // Six leads without chest leads: the same override.
  p.LenghtECGSec = 10;
  // Clearing slot 7 is enough, though slots 8 to 12 stay filled. The length went back to 10 s
  // first, so it cannot be what causes the override.
  p.FOO.Ot1[7] = 0;
  CompileDecision::CheckHeight(p, {}, 0, false, 1);
  EXPECT_EQ(CompileDecision::EmptyLineCount, 2);
  // Text lines: institution, patient, address, measurements, conclusion.
  Instit = "Городская клиническая больница номер один";
  const int h = CompileDecision::GetTextHeight(p, false);
  // 11 lines of 135 make 1485. The conclusion's 2 are the two DMain entries set above.
  EXPECT_EQ(h, 135 * (1 + 2 + 1 + 4 + 2 + 1));
  Instit.clear();
  // Book protocol 2's line counts.
  tpr.Tc[0][TcChSS] = 0;
  EXPECT_EQ(CompileDecision::GetInfoCount(p), 1 + 2 + 2);
  tpr.Tc[0][TcChSS] = 70;
  tpr.Tc[0][TcPQ] = 0.15f;
  // With a heart rate and a PQ the count rises from 5 to 8.
  EXPECT_EQ(CompileDecision::GetInfoCount(p), 1 + 2 + 1 + 2 + 1 + 1);
  EXPECT_EQ(CompileDecision::GetTextCount(false), 2 + 2);
}

TEST_F(Strips, DoctorsConclusionIsPrintedInsteadOfTheComputers) {
  // A computer conclusion is present on purpose: its absence from the printed text then shows that
  // the doctor's replaced it.
  vyru().DMain = {{"Компьютерное: норма", 1}};
  const std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0 Arial;}}\\f0\\b \\'c8\\'cd\\'d4\\'c0\\'d0\\'ca\\'d2\\b0\\par "
      "\\'ed\\'e8\\'e6\\'ed\\'e5\\'e9 \\'f1\\'f2\\'e5\\'ed\\'ea\\'e8\\par}";
  P().FDoctorDecision.assign(rtf.begin(), rtf.end());
  const TDecisionLines lines = DoctorConclusionLines(P());
  ASSERT_EQ(lines.size(), 2u);
  // Bold is switched off before the first paragraph ends, so the first line carries 1 and the
  // second 0. The closing paragraph mark adds no empty third line.
  EXPECT_EQ(lines[0], (TDecisionLine{"ИНФАРКТ", 1}));
  EXPECT_EQ(lines[1], (TDecisionLine{"нижней стенки", 0}));
  TProtocolDocument doc;
  CompileDecision::AddText2RV(doc, P(), true, false, false, false, true);
  const std::string text = plat::rt::toText(doc.doc, "\n");
  EXPECT_NE(text.find("ВРАЧЕБНОЕ ЗАКЛЮЧЕНИЕ"), std::string::npos) << text;
  EXPECT_NE(text.find("\nИНФАРКТ\nнижней стенки"), std::string::npos) << text;
  EXPECT_EQ(text.find("Компьютерное"), std::string::npos);
  P().FDoctorDecision.assign({'{', '\\', 'r', 't', 'f', '1', ' '});  // groups do not balance
  EXPECT_THROW(DoctorConclusionLines(P()), plat::rt::RichTextError);
}

TEST_F(Strips, LandscapePagesAreMeasuredWithTheLandscapeHeight) {
  addRegistrations({2});
  for (const auto& [o, heightMm] :
       {std::pair{plat::draw::Orientation::Portrait, 297.0}, std::pair{plat::draw::Orientation::Landscape, 210.0}}) {
    SetPrinterOrientation(o);
    EXPECT_NEAR(GetPhysicalPageHeight(), heightMm, 0.05);  // whole device pixels
    Metafile page;
    MakeEMFTest(page, P(), 0, true);
    // 10 mm less than the page, within the margins of the PDF and the RTF.
    EXPECT_NEAR(page.height, MeasureUnitsToPixelsV(std::min(heightMm - 10, TFPrintPreview::PrintableHeightMm())), 1);
  }
}

TEST_F(Strips, ConclusionViewColoursComeFromEcgIni) {
  // The settings hold red in their lowest byte; styles 0, 1 and 5, 2 3 4
  // and 6 take DecisionBasicColor, DecisionDetail1Color and
  // DecisionDetail2Color; the others keep theirs.
  Base::ECGOptions.VyruColors[9] = 0x0000FF;    // red
  Base::ECGOptions.VyruColors[10] = 0x00FF00;   // green
  Base::ECGOptions.VyruColors[11] = 0x804020;   // (0x20, 0x40, 0x80)
  plat::rt::StyleSheet s = RVStyle4Print();
  CompileDecision::setTextStyleColors(s);
  // The styles hold red in the highest byte, so the outer bytes change places: 0x804020 becomes
  // 0x204080, while 0x00FF00 stays as it is.
  const std::uint32_t want[] = {0xFF0000, 0x00FF00, 0x204080, 0x204080, 0x204080, 0x00FF00, 0x204080};
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(s.text[i].color, want[i]) << i;
  for (std::size_t i = 7; i < s.text.size(); ++i) EXPECT_EQ(s.text[i].color, 0x000000u) << i;
  // A sheet of fewer styles colours those it has.
  plat::rt::StyleSheet one;
  CompileDecision::setTextStyleColors(one);
  // A default sheet has a single style, so colouring must stop at the sheet's size instead of
  // writing seven entries.
  ASSERT_EQ(one.text.size(), 1u);
  EXPECT_EQ(one.text[0].color, 0xFF0000u);
}
