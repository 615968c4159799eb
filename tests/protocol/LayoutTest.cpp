// The composed protocol checked as a reader sees it: every drawing of the
// standard, book-1 and book-2 protocols and their pages of test strips,
// for short, medium and long names, 0 to 3 additional registrations and
// every amplitude scale, read back from its display list (LayoutCheck):
// parts inside their drawing, traces inside their grid and never across
// each other, texts clear of each other, of the traces and of the boxes.
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>

#include "core/Glob_bdPrint.h"
#include "platform/Text.h"
#include "platform/draw/RichTextLayout.h"
#include "service/conclusions/ConclusionStore.h"
#include "service/protocol/MakePDFFromPreview.h"
#include "service/protocol/PrintPreview.h"
#include "tests/protocol/LayoutCheck.h"
#include "tests/protocol/ProtocolFixture.h"

using namespace q12;

namespace {

struct Case {
  int book = 0;
  int scale = 0;
  std::string name;
  int registrations = 0;
  std::string recording = "ptb_s0010_500hz_10s.edf";
  std::vector<std::string> computer = {};  // the computer conclusion, when not the usual three lines
};

std::string describe(const Case& c) {
  return "book " + std::to_string(c.book) + ", scale " + std::to_string(c.scale) + ", " +
         std::to_string(c.registrations) + " registrations, \"" + c.name + "\", " + c.recording;
}

class Layout : public protocoltest::ProtocolTest {
protected:
  // The study of the recording under the name, with a conclusion, the
  // measurements the boxes print and registrations cut from its leads
  // (every second sample: 250 per second) of three kinds.
  void makeStudy(const Case& c) {
    q12::Base::FBase = std::make_unique<q12::TFBase>();
    q12::Base::FBase->CreateAnalysis();
    SetPrinterOrientation(plat::draw::Orientation::Portrait);
    loadRecording(c.recording);
    P().SetFIO(c.name);
    vyru().DMain = {{"Синусовый ритм с ЧСС 80 - 82 - 85 уд/мин.", 1},
                    {"Полная блокада правой ножки пучка Гиса", 1},
                    {"Инфаркт миокарда нижней стенки", 1}};
    if (!c.computer.empty()) {
      vyru().DMain.clear();
      for (const std::string& l : c.computer) vyru().DMain.push_back({l, 0});
    }
    tpr = Tpar{};
    tpr.Tc[0][TcChSS] = 82;
    tpr.Tc[0][TcPQ] = 0.16f;
    tpr.Tc[0][TcPDur] = 0.11f;
    tpr.Tc[0][TcQRS] = 0.14f;
    tpr.Tc[0][TcQT] = 0.41f;
    const int types[] = {2, 7, 16};
    for (int r = 0; r < c.registrations; ++r) {
      TDopECG d{};
      d.ecgtype = static_cast<std::int16_t>(types[r % 3]);
      d.LeadsCount = 3;
      for (long i = 1; i <= 12; ++i) d.ot1[i] = static_cast<std::int16_t>(i);
      for (int l = 1; l <= 3; ++l)
        for (long i = 1; i <= 1250; ++i) d.test[l][i] = P().FT_With_Filter[l + 3 * (r % 3)][2 * i];
      P().DopECG.push_back(d);
    }
    writeEcgIni("[Options]\nPrintScale=" + std::to_string(c.scale) +
                "\n[options]\nBookProtocol=" + std::to_string(c.book) + "\n");
  }

  // The protocol of the case composed as the PARUS answer composes it. The
  // doctor's conclusion, when given, is stored as the conclusion store
  // stores it.
  std::unique_ptr<TFPrintPreview> prepare(const Case& c, const std::string& doctorText = {}) {
    const bool doctor = !doctorText.empty();
    makeStudy(c);
    if (doctor) {
      const ConclusionStore::ConclusionText t = ConclusionStore::classify(doctorText);
      P().FDoctorDecision = ConclusionStore::documentOf(*Base::FBase, t, "Сидоров С.С.", true);
    }
    auto preview = std::make_unique<TFPrintPreview>();
    preview->Prepare(1, 1, {2}, false);
    if (doctor) preview->GrSelectDecisionChanging(1);
    return preview;
  }

  // The pages of the composed protocol as the PDF writer lays them out.
  static std::vector<std::shared_ptr<plat::draw::Metafile>> pagesOf(const TFPrintPreview& preview) {
    plat::draw::LayoutInput in;
    in.doc = &preview.RV4Print.doc;
    in.pictures = [&](const plat::rt::Item& item) { return preview.RV4Print.sheetOf(item); };
    in.pageBreaks = preview.RV4Print.pageBreaks;
    return plat::draw::layoutPages(in, plat::draw::PageSetup::of(plat::draw::printer()));
  }

  // The faults of every drawing of the composed protocol and of its pages.
  std::vector<std::string> compose(const Case& c, const std::string& doctorText = {}) {
    const std::unique_ptr<TFPrintPreview> composed = prepare(c, doctorText);
    const TFPrintPreview& preview = *composed;
    std::vector<std::string> out;
    for (std::size_t i = 0; i < preview.RV4Print.sheets.size(); ++i) {
      const auto f = protocoltest::LayoutCheck::faults(*preview.RV4Print.sheets[i], "sheet " + std::to_string(i));
      out.insert(out.end(), f.begin(), f.end());
    }
    const auto pages = pagesOf(preview);
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const auto f = protocoltest::LayoutCheck::faults(*pages[i], "page " + std::to_string(i + 1));
      // The pages hold the sheets again: their own faults are counted once.
      for (const std::string& s : f)
        if (s.find("> picture") == std::string::npos) out.push_back(s);
    }
    return out;
  }
};

const std::vector<std::string> kNames = {"Ли Ан Бо", "Петрова Анна Сергеевна",
                                         "Константинопольская Александра Вячеславовна"};
// A name near the longest the patient row holds (90 characters; a surname
// and a first name of up to 30 each).
const std::string kLongestName =
    "Мусина-Пушкина-Преображенская Анастасия-Виктория-Елизавета Александровна-Константиновна";

} // namespace

TEST_F(Layout, EveryProtocolKeepsItsPartsApart) {
  Q12_REQUIRE_SHARED_DATA();
  std::vector<Case> cases;
  for (int book : {0, 1, 2})
    for (int scale : {0, 1, 2})
      for (const std::string& name : kNames)
        for (int registrations : {0, 1, 3}) cases.push_back({book, scale, name, registrations});
  // The long recording prints lead II whole in strips; eight registrations
  // fill the title of the book protocols and pages of strips after it.
  for (int book : {0, 1, 2}) {
    cases.push_back({book, 0, kNames[2], 1, "ptb_s0010_1000hz_38s.edf"});
    cases.push_back({book, 0, kNames[1], 8});
    cases.push_back({book, 0, kLongestName, 1});
  }
  std::set<std::string> seen;
  int faulty = 0;
  for (const Case& c : cases) {
    const auto f = compose(c);
    if (f.empty()) continue;
    ++faulty;
    // Each kind of fault once, with the first case that shows it.
    for (const std::string& s : f) {
      std::string kind = s.substr(s.find(": ") + 2);
      kind = kind.substr(0, kind.find_first_of("[\""));
      if (seen.insert(kind).second) ADD_FAILURE() << describe(c) << "\n  " << s;
    }
  }
  EXPECT_EQ(faulty, 0) << "of " << cases.size() << " protocols";
}

TEST_F(Layout, TheDoctorsConclusionKeepsItsPartsApartToo) {
  Q12_REQUIRE_SHARED_DATA();
  // Signed conclusions of several lines, one too long for a line; the
  // second needs more rows of the book-2 box than the measurements do.
  const std::string conclusions[] = {
      "Синусовый ритм с ЧСС 82 уд/мин.\r\nПолная блокада правой ножки пучка Гиса, признаки перенесённого "
      "инфаркта миокарда нижней стенки, рубцовые изменения.\r\nРекомендовано: ЭхоКГ, консультация кардиолога.",
      "Синусовый ритм с ЧСС 82 уд/мин.\r\nЭлектрическая ось отклонена влево.\r\nПолная блокада правой ножки "
      "пучка Гиса.\r\nПризнаки острого нижне-бокового инфаркта миокарда: подъём сегмента ST в отведениях II, III, "
      "aVF, V5, V6 с реципрокной депрессией в I, aVL.\r\nРубцовые изменения.\r\nРекомендовано: срочная "
      "консультация кардиолога."};
  int faulty = 0;
  for (const std::string& text : conclusions)
    for (int book : {0, 1, 2})
      for (const std::string& name : {kNames[0], kNames[2]}) {
        const Case c{book, 0, name, 1};
        const auto f = compose(c, text);
        faulty += !f.empty();
        for (const std::string& s : f) ADD_FAILURE() << describe(c) << "\n  " << s;
      }
  EXPECT_EQ(faulty, 0);
}

namespace {

// A signed conclusion of fifteen lines, some too long for one line of the
// book-2 box or of the title's cell.
const std::vector<std::string> kLongConclusion = {
    "Синусовый ритм с ЧСС 82 уд/мин, регулярный.",
    "Электрическая ось сердца отклонена влево, угол альфа -35 градусов.",
    "Полная блокада правой ножки пучка Гиса.",
    "Признаки острого нижне-бокового инфаркта миокарда: подъём сегмента ST в отведениях II, III, aVF, V5, V6.",
    "Реципрокная депрессия сегмента ST в отведениях I, aVL, V1-V3.",
    "Патологические зубцы Q в отведениях III и aVF шириной 40 мс.",
    "Интервал QT 410 мс, QTc 460 мс, удлинён.",
    "Гипертрофия левого желудочка по вольтажным критериям не выявлена.",
    "Единичная наджелудочковая экстрасистола.",
    "Зубцы T отрицательные в отведениях V4-V6.",
    "В сравнении с ЭКГ от 01.03.2024 появились изменения сегмента ST.",
    "Рекомендовано: срочная консультация кардиолога.",
    "Рекомендовано: тропониновый тест, ЭхоКГ.",
    "Контроль ЭКГ через 2 часа.",
    "Врач функциональной диагностики Сидоров С.С."};

std::string joined(const std::vector<std::string>& lines, std::size_t times = 1) {
  std::string s;
  for (std::size_t k = 0; k < times; ++k)
    for (const std::string& l : lines) s += (s.empty() ? "" : "\r\n") + l;
  return s;
}

// The words of the lines, each cut after its hyphens (where a layout may
// break the line).
std::vector<std::string> wordsOf(const std::vector<std::string>& lines, std::size_t times = 1) {
  std::vector<std::string> out;
  for (std::size_t k = 0; k < times; ++k)
    for (const std::string& l : lines) {
      std::istringstream in(l);
      for (std::string w; in >> w;)
        for (std::size_t from = 0; from < w.size();) {
          const std::size_t to = std::min(w.find('-', from), w.size() - 1) + 1;
          out.push_back(w.substr(from, to - from));
          from = to;
        }
    }
  return out;
}

// The height of the tallest grid of the drawing.
int gridHeight(const plat::draw::Metafile& mf) {
  int h = 0;
  for (const protocoltest::Box& g : protocoltest::LayoutCheck::gridsOf(mf)) h = std::max(h, g.y2 - g.y1);
  return h;
}

} // namespace

// Book protocol 2 with a conclusion longer than its box, at every scale and
// on recordings of 500 and 1000 per second: the twelve leads keep the height
// they have with a conclusion of one line, and every part keeps clear of
// the others (no trace above its grid through the name, no label struck).
TEST_F(Layout, ALongConclusionLeavesTheEcgItsHeight) {
  Q12_REQUIRE_SHARED_DATA();
  for (const std::string recording : {"ptb_s0010_500hz_10s.edf", "ptb_s0010_1000hz_38s.edf"})
    for (int scale : {0, 1, 2}) {
      const Case c{2, scale, kNames[1], 0, recording};
      SCOPED_TRACE(describe(c));
      for (const std::string& f : compose(c, joined(kLongConclusion))) ADD_FAILURE() << f;
      const int shortOne = gridHeight(*prepare(c, kLongConclusion[0])->RV4Print.sheets.front());
      const int longOne = gridHeight(*prepare(c, joined(kLongConclusion))->RV4Print.sheets.front());
      EXPECT_EQ(longOne, shortOne);
    }
}

// The whole conclusion is printed, in its order, the doctor's or the
// computer's with its signature line: in book protocol 2 in the box, set
// smaller when it needs more rows than the box has, and on a following page
// when it does not fit even then; in book protocol 1 in the title, whose
// table continues on a following page when it is taller than one.
TEST_F(Layout, TheWholeConclusionIsPrinted) {
  Q12_REQUIRE_SHARED_DATA();
  for (const int book : {1, 2})
    for (const bool doctor : {true, false})
      for (const std::size_t times : {1u, 3u}) {
        SCOPED_TRACE(testing::Message() << "book " << book << ", " << (doctor ? "doctor's" : "computer") << ", "
                                        << times);
        std::vector<std::string> lines;
        for (std::size_t k = 0; k < times; ++k)
          lines.insert(lines.end(), kLongConclusion.begin(), kLongConclusion.end());
        Case c{book, 0, kNames[1], 0};
        if (!doctor) c.computer = lines;
        for (const std::string& f : compose(c, doctor ? joined(lines) : "")) ADD_FAILURE() << f;
        const std::filesystem::path pdf = dir / "book.pdf";
        SaveStudyProtocolPDF(pdf.string());
        std::string text;
        // The rows of the page as a reader lays them out (the box beside the
        // measurements, the rows of a following page after them).
        ASSERT_EQ(testsupport::runCommand("pdftotext -layout '" + pdf.string() + "' -", &text), 0);
        std::vector<std::string> words = wordsOf(lines);
        // The title signs the doctor's conclusion too; the box only the
        // computer's.
        if (!doctor || book == 1) words.push_back("Подпись врача");
        EXPECT_TRUE(testsupport::containsInOrder(text, words));
      }
}

// The title of book protocol 1 wraps each line of the doctor's conclusion
// once, at the width of its cell: no printed line could have taken the
// first word of the line after it.
TEST_F(Layout, TheTitleWrapsEachConclusionLineOnceByItsCell) {
  Q12_REQUIRE_SHARED_DATA();
  const std::unique_ptr<TFPrintPreview> preview = prepare({1, 0, kNames[1], 0}, joined(kLongConclusion));
  const auto pages = pagesOf(*preview);
  ASSERT_GE(pages.size(), 2u);
  const plat::draw::Op* cell = nullptr;  // the first cell of the title table
  for (const plat::draw::Op& op : pages[1]->ops)
    if (op.kind == plat::draw::Op::Kind::Picture) {
      cell = &op;
      break;
    }
  ASSERT_NE(cell, nullptr);
  // The printed lines: the runs of one line (Latin and Cyrillic words are
  // runs of their own) share their top.
  struct Line {
    std::string text;
    plat::draw::Font font;
  };
  std::vector<Line> printed;
  int lastTop = -1;
  for (const plat::draw::Op& op : cell->picture->ops) {
    if (op.kind != plat::draw::Op::Kind::Text) continue;
    if (printed.empty() || op.at.y != lastTop) printed.push_back({"", op.font});
    printed.back().text += op.text;
    lastTop = op.at.y;
  }
  auto trimmed = [](const std::string& t) { return plat::trimSpaces(testsupport::collapseBlanks(t)); };
  // A line broken after a hyphen continues without a blank.
  auto joinedTo = [](const std::string& a, const std::string& b) {
    return a + (!a.empty() && a.back() == '-' ? "" : " ") + b;
  };
  std::size_t at = 0;
  for (const std::string& line : kLongConclusion) {
    SCOPED_TRACE(line);
    while (at < printed.size() && trimmed(line).rfind(trimmed(printed[at].text), 0) != 0) ++at;
    ASSERT_LT(at, printed.size());
    std::string sofar = trimmed(printed[at].text);
    while (sofar != trimmed(line)) {
      ASSERT_LT(at + 1, printed.size()) << sofar;
      const Line& a = printed[at];
      const std::string next = trimmed(printed[++at].text);
      const std::string widened = joinedTo(trimmed(a.text), next.substr(0, next.find(' ')));
      EXPECT_GT(plat::draw::measureText(a.font, widened, cell->picture->inch).width, cell->picture->width - 2)
          << "\"" << trimmed(a.text) << "\" could have taken the first word of \"" << next << "\"";
      sofar = joinedTo(sofar, next);
      ASSERT_EQ(trimmed(line).rfind(sofar, 0), 0u) << sofar;
    }
    ++at;
  }
}
