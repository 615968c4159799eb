// The ECG sheet read back from its display list: the sample window and the
// trace agree with the paper speed at every sampling rate, the grid of each
// grid type, the calibration pulse and the amplitude per scale, lead
// overflow onto a further sheet, the header and the seconds scale.
#include <cmath>
#include <map>
#include <set>

#include "core/Glob_bdPrint.h"
#include "service/protocol/CompileDecision.h"
#include "service/protocol/DecCompiler.h"
#include "tests/protocol/ProtocolFixture.h"

using namespace q12;
using plat::draw::Metafile;
using plat::draw::Op;

namespace {

constexpr double kPxPerMm = 600 / 25.4;

class Sheet : public protocoltest::ProtocolTest {
protected:
  // A 12-lead study at the rate: each lead a 1-mV square wave of 1 Hz.
  void makeStudy(int rate, int seconds, int amplitude = 100) {
    TPacientInfo& p = P();
    p.mainFrequency = rate;
    p.LenghtECGSec = seconds;
    for (int lead = 1; lead <= 12; ++lead)
      for (long i = 1; i <= static_cast<long>(rate) * seconds; ++i)
        p.FT_With_Filter[lead][i] = static_cast<std::int16_t>((i / (rate / 2)) % 2 ? amplitude : 0);
    p.FOO.Strok1 = 6;
    for (long i = 1; i <= 12; ++i) p.FOO.Ot1[i] = static_cast<std::int16_t>(i);
    p.SetFIO("Петров Иван");
    p.SetBirthday(plat::encodeDate(1950, 5, 17));
    p.SetBirthYear(1950);
    p.SetInputDate(plat::encodeDate(2024, 3, 5) + plat::encodeTime(10, 20, 0, 0));
    p.SetPacientNum(7);
  }
  Metafile sheet(const std::vector<int>& left, const std::vector<int>& right, double speed = 25,
                 std::uint8_t scale = 0) {
    CompileDecision::MaskA[1] = left;
    CompileDecision::MaskA[2] = right;
    DecCompiler::SheetArgs a;
    a.Speed = speed;
    a.Scale = scale;
    a.TwoColumns = !right.empty();
    Metafile mf;
    DecCompiler::MakeEMF(mf, P(), a);
    return mf;
  }
  static std::vector<const Op*> traces(const Metafile& mf) {
    std::vector<const Op*> out;
    for (const Op& op : mf.ops)
      if (op.kind == Op::Kind::Polyline && op.points.size() > 100) out.push_back(&op);
    return out;
  }
  static const Op* pulse(const Metafile& mf) {
    for (const Op& op : mf.ops)
      if (op.kind == Op::Kind::Polyline && op.points.size() == 6) return &op;
    return nullptr;
  }
};

} // namespace

TEST_F(Sheet, SampleWindowAndTraceFollowSpeedAtEveryRate) {
  struct Case {
    bool landscape, two;
    double speed;
    double seconds;  // shown per column
    int widthMm;
  };
  const Case cases[] = {
      {false, false, 25, 8, 196}, {true, false, 25, 10, 250},    {false, true, 25, 4, 196},
      {true, true, 25, 5.6, 280}, {false, false, 12.5, 16, 196}, {true, true, 12.5, 11.2, 280},
  };
  for (const int rate : {250, 500, 1000})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, landscape " << c.landscape << ", two " << c.two << ", "
                                      << c.speed << " mm/s");
      SetPrinterOrientation(c.landscape ? plat::draw::Orientation::Landscape : plat::draw::Orientation::Portrait);
      makeStudy(rate, 20);
      const Metafile mf = c.two ? sheet({1, 2, 3}, {4, 5, 6}, c.speed) : sheet({1, 2, 3}, {}, c.speed);
      EXPECT_EQ(mf.width, MeasureUnitsToPixelsH(c.widthMm));
      EXPECT_EQ(mf.inch, 600);
      const auto t = traces(mf);
      ASSERT_EQ(t.size(), c.two ? 6u : 3u);
      const long samples = std::lround(c.seconds * rate);
      // The trace spans the window's seconds at the speed, up to the
      // grid's right edge (a portrait sheet is 196 mm wide, its 8-s window
      // 200 mm long).
      const Op& first = *t.front();
      EXPECT_EQ(first.points.front().x, 0);
      const double windowMm = (samples - 1) * c.speed / rate;
      const double gridMm = (mf.width - 1) / kPxPerMm;
      EXPECT_NEAR((first.points.back().x - first.points.front().x) / kPxPerMm, std::min(windowMm, gridMm), 0.1);
      for (const Op* op : t) {
        EXPECT_LE(op->points.back().x, mf.width - 1);
        const double spanMm = (op->points.back().x - op->points.front().x) / kPxPerMm;
        EXPECT_NEAR(static_cast<double>(op->points.size()), spanMm * rate / c.speed + 1, 3);
        if (windowMm + op->points.front().x / kPxPerMm <= gridMm) {
          EXPECT_EQ(static_cast<long>(op->points.size()), samples);
        }
      }
      if (c.two) {
        EXPECT_NEAR(t[3]->points.front().x / kPxPerMm, c.seconds * c.speed, c.speed / rate + 0.05);
        EXPECT_NEAR(t[3]->points.back().x / kPxPerMm, std::min(windowMm + t[3]->points.front().x / kPxPerMm, gridMm),
                    0.1);
      }
    }
}

TEST_F(Sheet, WindowIsCappedAtTheRecordingAndTakenFromItsEnd) {
  makeStudy(500, 6);
  const Metafile capped = sheet({1}, {}, 12.5);
  const auto t = traces(capped);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t.front()->points.size(), 3000u);  // 16 s asked, 6 s there
  P().LenghtECGSec = 20;
  makeStudy(500, 20);
  CompileDecision::MaskA[1] = {1};
  CompileDecision::MaskA[2].clear();
  DecCompiler::SheetArgs a;
  a.FromEndECG = true;
  Metafile mf;
  DecCompiler::MakeEMF(mf, P(), a);
  // 8 s of 20: samples 6001..10000, drawn up to the grid's right edge
  // (196 mm: 3920 samples, the last on the edge).
  const auto tt = traces(mf);
  ASSERT_EQ(tt.size(), 1u);
  EXPECT_EQ(tt.front()->points.size(), 3920u);
  EXPECT_EQ(tt.front()->points.back().x, mf.width - 1);
  // The square wave's phase shows in the first point (sample 6001: second
  // 12, low half) and in the last drawn sample (9920: second 19, high half).
  EXPECT_GT(tt.front()->points.front().y, tt.front()->points.back().y);
}

TEST_F(Sheet, CalibrationPulseAndAmplitudeFollowTheScale) {
  makeStudy(500, 10);
  const std::map<std::uint8_t, double> mmPerMv = {{0, 10}, {1, 5}, {2, 20}};
  for (const auto& [scale, mm] : mmPerMv) {
    SCOPED_TRACE(static_cast<int>(scale));
    const Metafile mf = sheet({1}, {}, 25, scale);
    const Op* p = pulse(mf);
    ASSERT_NE(p, nullptr);
    const int height = p->points[0].y - p->points[2].y;
    EXPECT_NEAR(height / kPxPerMm, mm, 0.05);
    EXPECT_NEAR((p->points[3].x - p->points[2].x) / kPxPerMm, 1, 0.05);  // 1 mm step
    // The square wave: its 1-mV level stands that far above its 0 level.
    const auto t = traces(mf);
    ASSERT_EQ(t.size(), 1u);
    int lo = t.front()->points.front().y, hi = lo;
    for (const auto& pt : t.front()->points) {
      lo = std::max(lo, pt.y);
      hi = std::min(hi, pt.y);
    }
    EXPECT_EQ(lo - hi, height);
  }
}

TEST_F(Sheet, GridLinesPerGridType) {
  makeStudy(500, 10);
  struct Count {
    int silver = 0, grey = 0, black = 0, ticks = 0;
  };
  auto count = [&](int type) {
    Base::ECGOptions.PrintGridType = type;
    const Metafile mf = sheet({1, 2}, {});
    Count c;
    for (const Op& op : mf.ops) {
      if (op.kind != Op::Kind::Polyline || op.points.size() != 2) continue;
      const int len = std::abs(op.points[1].x - op.points[0].x) + std::abs(op.points[1].y - op.points[0].y);
      if (len == 12 || len == 6) ++c.ticks;
      if (op.pen.color == plat::draw::kSilver) ++c.silver;
      if (op.pen.color == plat::draw::kGray) ++c.grey;
      if (op.pen.color == plat::draw::kBlack && len > 12) ++c.black;
    }
    return c;
  };
  const Count none = count(0), ticks = count(1), lines = count(2), bold = count(3);
  EXPECT_EQ(none.silver + none.grey + none.black + none.ticks, 0);
  EXPECT_GT(ticks.ticks, 500);
  EXPECT_EQ(ticks.silver + ticks.grey, 0);
  // Type 2: a line every millimetre, every fifth grey; 196 mm wide sheet.
  EXPECT_EQ(lines.ticks, 0);
  const int vertical = static_cast<int>(std::lround((MeasureUnitsToPixelsH(196) - 1) / kPxPerMm)) + 1;
  EXPECT_EQ(vertical, 197);
  EXPECT_GT(lines.silver, 4 * lines.grey - 10);
  // Type 3 turns every tenth millimetre black (both directions).
  EXPECT_GT(bold.black, lines.black + 19);
  EXPECT_LT(bold.grey, lines.grey);
  // Second marks every 25 mm (8 on 196 mm: 0, 25 .. 175).
  EXPECT_EQ(lines.black, 8);
}

TEST_F(Sheet, LeadsThatDoNotFitGoToTheNextSheet) {
  makeStudy(500, 10, 1500);  // 15 mV steps: a few leads fill the page
  TProtocolDocument doc;
  CompileDecision::AddECG2RV(doc, P(), {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}}, 25, 0, sNone, true, false, false,
                             true);
  ASSERT_GE(doc.sheets.size(), 2u);
  std::size_t drawn = 0;
  for (const auto& mf : doc.sheets) {
    const std::size_t n = traces(*mf).size();
    EXPECT_GE(n, 1u);
    drawn += n;
  }
  EXPECT_EQ(drawn, 12u);  // every lead once
  EXPECT_TRUE(CompileDecision::ErrMaskA[1].empty());
}

TEST_F(Sheet, HeaderAndSecondsScale) {
  makeStudy(500, 10);
  auto texts = [](const Metafile& mf) {
    std::vector<std::string> out;
    for (const Op& op : mf.ops)
      if (op.kind == Op::Kind::Text) out.push_back(op.text);
    return out;
  };
  const Metafile one = sheet({1, 2}, {});
  const auto t = texts(one);
  EXPECT_NE(std::find(t.begin(), t.end(), "1mV/см 25мм/с   ПЕТРОВ ИВАН, д.р.17.05.1950 05.03.2024  10:20"), t.end());
  for (const char* n : {"сек", "1", "7", "№ 7  ", "I", "II"}) EXPECT_NE(std::find(t.begin(), t.end(), n), t.end()) << n;
  EXPECT_EQ(std::find(t.begin(), t.end(), "8"), t.end());
  // A name longer than the line's 23 characters: two header lines, the
  // grid one line lower, the sheet taller.
  P().SetFIO("Константинопольская Александра Вячеславовна");
  const Metafile two = sheet({1, 2}, {});
  const auto t2 = texts(two);
  EXPECT_NE(std::find(t2.begin(), t2.end(), "1mV/см 25мм/с 05.03.2024  10:20"), t2.end());
  EXPECT_GT(two.height, one.height);
  // A 22-character name: the one-line header would run into the study
  // number at the right, so the header takes two lines (the width of the
  // text decides, not its length).
  P().SetFIO("Петрова Анна Сергеевна");
  const Metafile mid = sheet({1, 2}, {});
  const auto tm = texts(mid);
  EXPECT_NE(std::find(tm.begin(), tm.end(), "ПЕТРОВА АННА СЕРГЕЕВНА д.р.17.05.1950"), tm.end());
  EXPECT_NE(std::find(tm.begin(), tm.end(), "1mV/см 25мм/с 05.03.2024  10:20"), tm.end());
  EXPECT_EQ(mid.height, two.height);
  // Initials when the person is withheld.
  WithoutPerson = true;
  P().SetFIO("Петров Иван Сергеевич");
  const auto t3 = texts(sheet({1, 2}, {}));
  EXPECT_NE(std::find(t3.begin(), t3.end(), "1mV/см 25мм/с   П*** И С, д.р.17.05.1950 05.03.2024  10:20"), t3.end());
}

// Book sheets carry the program's version banner in their 6-point line at
// the top right, as the standard protocol's caption does: one product name.
TEST_F(Sheet, BookSheetsCarryTheProgramsBanner) {
  SetPrinterOrientation(plat::draw::Orientation::Landscape);
  BookProtocol = 1;
  makeStudy(500, 10);
  const std::string saved = SoftVersionStr;
  SoftVersionStr = MakeSoftVersionStr();
  const Metafile mf = sheet({1, 2, 3}, {4, 5, 6});
  SoftVersionStr = saved;
  const Op* line = nullptr;
  for (const Op& op : mf.ops)
    if (op.kind == Op::Kind::Text && op.font.sizePt == 6) line = &op;
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text.rfind(MakeSoftVersionStr(), 0), 0u) << line->text;
  EXPECT_EQ(line->at.y, 0);
}

TEST_F(Sheet, SecondsFromTheEndNameTheSecondsOfTheWindow) {
  // A 30-s recording shown from its end: the first seconds label, one
  // second into the window, names the second of the recording it stands at.
  struct Case {
    bool landscape, two;
    double speed;
    const char* first;
  };
  const Case cases[] = {{false, false, 25, "23"},  {false, false, 12.5, "15"}, {true, false, 25, "21"},
                        {true, false, 12.5, "11"}, {false, true, 25, "27"},    {false, true, 12.5, "23"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "landscape " << c.landscape << ", two " << c.two << ", " << c.speed << " mm/s");
    SetPrinterOrientation(c.landscape ? plat::draw::Orientation::Landscape : plat::draw::Orientation::Portrait);
    makeStudy(500, 30);
    CompileDecision::MaskA[1] = {1, 2};
    CompileDecision::MaskA[2] = c.two ? std::vector<int>{4, 5} : std::vector<int>{};
    DecCompiler::SheetArgs a;
    a.Speed = c.speed;
    a.FromEndECG = true;
    a.TwoColumns = c.two;
    Metafile mf;
    DecCompiler::MakeEMF(mf, P(), a);
    const auto sec = std::find_if(mf.ops.begin(), mf.ops.end(), [](const Op& op) { return op.text == "сек"; });
    ASSERT_NE(sec, mf.ops.end());
    const auto label = std::find_if(sec + 1, mf.ops.end(), [](const Op& op) { return op.kind == Op::Kind::Text; });
    ASSERT_NE(label, mf.ops.end());
    EXPECT_EQ(label->text, c.first);
  }
}

TEST_F(Sheet, WholeRecordRowsContinueTheRecordingAtEveryRateAndSpeed) {
  // Lead II of a 38-s recording, flat but for 1-mV one-sample spikes: each
  // spike lies in the row and at the distance from the row start that its
  // time gives at the paper speed, and none is lost.
  const double spikes[] = {0.5, 9.0, 20.25, 37.5};
  struct Case {
    bool landscape;
    double speed, rowSeconds;
  };
  // A row is as long as the sheet is wide (196 mm portrait, 250 mm
  // landscape) at the speed: the samples whose points stay on the sheet.
  const Case cases[] = {{false, 25, 0}, {false, 12.5, 0}, {true, 25, 10}, {true, 12.5, 20}};
  for (const int rate : {250, 500, 1000})
    for (Case c : cases) {
      if (!c.landscape)
        c.rowSeconds = (std::floor((MeasureUnitsToPixelsH(196) - 1) / (kPxPerMm * c.speed / rate)) + 1) / rate;
      SCOPED_TRACE(testing::Message() << rate << " Hz, landscape " << c.landscape << ", " << c.speed << " mm/s");
      SetPrinterOrientation(c.landscape ? plat::draw::Orientation::Landscape : plat::draw::Orientation::Portrait);
      makeStudy(rate, 38, 0);
      for (const double t : spikes) P().FT_With_Filter[2][std::lround(t * rate) + 1] = 100;
      TProtocolDocument doc;
      CompileDecision::AddECG2RV(doc, P(), {{2}, {}}, c.speed, 0, sNone, true, false, false, true);
      ASSERT_EQ(doc.sheets.size(), 1u);
      const auto rows = traces(*doc.sheets.front());
      ASSERT_GE(rows.size() * c.rowSeconds, 38.0);
      std::vector<std::pair<std::size_t, double>> found;  // row, mm from the row start
      for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto& pts = rows[r]->points;
        if (r + 1 < rows.size()) {
          EXPECT_NEAR((pts.back().x - pts.front().x) / kPxPerMm, c.rowSeconds * c.speed, 0.5);
        }
        EXPECT_LT(pts.back().x, MeasureUnitsToPixelsH(c.landscape ? 250 : 196));
        for (const auto& pt : pts)
          if (pts.front().y - pt.y > 5 * kPxPerMm) found.emplace_back(r, (pt.x - pts.front().x) / kPxPerMm);
      }
      ASSERT_EQ(found.size(), std::size(spikes));
      for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].first, static_cast<std::size_t>(spikes[i] / c.rowSeconds)) << spikes[i];
        EXPECT_NEAR(found[i].second, std::fmod(spikes[i], c.rowSeconds) * c.speed, 0.2) << spikes[i];
      }
    }
}

TEST(WholeRecord, StripsPerLeadByLengthOrientationAndSpeed) {
  struct Case {
    int seconds, p125, p25, l125, l25;
  };
  // The table's counts, and one more where its rows leave the end of the
  // recording out (40 s in portrait at 25 mm/s: 1000 mm in 196-mm rows).
  const Case cases[] = {{15, 2, 2, 2, 2}, {20, 3, 3, 2, 2}, {30, 2, 4, 2, 3},
                        {40, 3, 6, 2, 4}, {60, 4, 8, 3, 6}, {180, 12, 12, 12, 12}};
  for (const Case& c : cases) {
    EXPECT_EQ(CompileDecision::WholeRecordStrips(c.seconds, true, 12.5), c.p125) << c.seconds;
    EXPECT_EQ(CompileDecision::WholeRecordStrips(c.seconds, true, 25), c.p25) << c.seconds;
    EXPECT_EQ(CompileDecision::WholeRecordStrips(c.seconds, false, 12.5), c.l125) << c.seconds;
    EXPECT_EQ(CompileDecision::WholeRecordStrips(c.seconds, false, 25), c.l25) << c.seconds;
  }
  EXPECT_EQ(CompileDecision::WholeRecordStrips(38, true, 25), 5);  // 950 mm in 196-mm rows
}

TEST_F(Sheet, BookColumnsShrinkToThePageFit) {
  // A book sheet of two columns whose page fit asks them to shrink: the
  // last lead of each column moves up by its delta, and the sheet loses
  // the larger delta of height.
  SetPrinterOrientation(plat::draw::Orientation::Landscape);
  BookProtocol = 1;
  makeStudy(500, 10);
  // The page fit's room for the lead-II rhythm strip (10 mm) under the
  // columns, its band below them.
  CompileDecision::_Gr_II = MeasureUnitsToPixelsH(5) + MeasureUnitsToPixelsH(10);
  CompileDecision::newBookgh = 1 << 20;
  // The last lead of a column: the trace lowest at its start among those
  // in that column alone (the rhythm strip runs across both).
  auto lastBaseline = [&](const Metafile& mf, int column) {
    int x = 0, y = 0;
    for (const Op* t : traces(mf))
      if ((column == 1) == (t->points.front().x < mf.width / 3) &&
          (column == 2 || t->points.back().x < mf.width * 2 / 3) && t->points.front().y > y) {
        x = t->points.front().x;
        y = t->points.front().y;
      }
    EXPECT_GT(x + y, 0);
    return y;
  };
  Base::deltaBookHeight1 = Base::deltaBookHeight2 = 0;
  const Metafile loose = sheet({1, 2, 3}, {4, 5, 6});
  Base::deltaBookHeight1 = 300;
  Base::deltaBookHeight2 = 200;
  const Metafile pressed = sheet({1, 2, 3}, {4, 5, 6});
  EXPECT_NEAR(lastBaseline(loose, 1) - lastBaseline(pressed, 1), 300, 2);
  EXPECT_NEAR(lastBaseline(loose, 2) - lastBaseline(pressed, 2), 200, 2);
  EXPECT_EQ(loose.height - pressed.height, 300);
}

// A record of one to four leads per column is printed as its own leads in
// one column, whatever the twelve-lead layout would show: a two-lead
// recording (an EDF of two leads, stored as two) prints I and II, not the
// six limb leads with four of them empty.
TEST_F(Sheet, ARecordOfOneToFourLeadsPerColumnPrintsItsOwnLeads) {
  const struct {
    int strok;
    std::vector<int> codes;
  } cases[] = {{1, {2}}, {2, {1, 2}}, {3, {1, 11, 6}}, {4, {5, 6, 8, 11}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strok);
    makeStudy(500, 10);
    P().FOO.Strok1 = static_cast<std::int16_t>(c.strok);
    for (long i = 1; i <= 12; ++i)
      P().FOO.Ot1[i] = static_cast<std::int16_t>(i <= static_cast<long>(c.codes.size()) ? c.codes[i - 1] : 0);
    TProtocolDocument doc;
    CompileDecision::AddECG2RV(doc, P(), {}, 25, 0, sNone, true, false, false, true);
    ASSERT_EQ(doc.sheets.size(), 1u);
    const Metafile& mf = *doc.sheets.front();
    EXPECT_EQ(traces(mf).size(), c.codes.size());
    std::set<std::string> captions;
    for (const Op& op : mf.ops)
      for (int lead = 1; lead <= 12; ++lead)
        if (op.kind == Op::Kind::Text && op.text == Otv[lead]) captions.insert(op.text);
    std::set<std::string> expected;
    for (const int code : c.codes) expected.insert(std::string(Otv[code]));
    EXPECT_EQ(captions, expected);
  }
}
