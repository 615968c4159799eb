// The composed protocol checked as a reader sees it: every drawing of the
// standard, book-1 and book-2 protocols and their pages of test strips,
// for short, medium and long names, 0 to 3 additional registrations and
// every amplitude scale, read back from its display list (LayoutCheck):
// parts inside their drawing, traces inside their grid and never across
// each other, texts clear of each other, of the traces and of the boxes.
#include <set>

#include "platform/draw/RichTextLayout.h"
#include "service/conclusions/ConclusionStore.h"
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
    q12::Base::FBase->Vyru_DB = std::make_unique<q12::TVelunarECG_DB>();
    SetPrinterOrientation(plat::draw::Orientation::Portrait);
    loadRecording(c.recording);
    P().SetFIO(c.name);
    vyru().DMain = {{"Синусовый ритм с ЧСС 80 - 82 - 85 уд/мин.", 1},
                    {"Полная блокада правой ножки пучка Гиса", 1},
                    {"Инфаркт миокарда нижней стенки", 1}};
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

  // The faults of every drawing of the composed protocol and of its pages.
  // The doctor's conclusion, when given, is stored as the conclusion store
  // stores it.
  std::vector<std::string> compose(const Case& c, const std::string& doctorText = {}) {
    const bool doctor = !doctorText.empty();
    makeStudy(c);
    if (doctor) {
      const ConclusionStore::ConclusionText t = ConclusionStore::classify(doctorText);
      P().FDoctorDecision = ConclusionStore::documentOf(*Base::FBase, t, "Сидоров С.С.", true);
    }
    TFPrintPreview preview;
    preview.Prepare(1, 1, {2}, false);
    if (doctor) preview.GrSelectDecisionChanging(1);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < preview.RV4Print.sheets.size(); ++i) {
      const auto f = protocoltest::LayoutCheck::faults(*preview.RV4Print.sheets[i], "sheet " + std::to_string(i));
      out.insert(out.end(), f.begin(), f.end());
    }
    plat::draw::Printer p = plat::draw::printer();
    plat::draw::LayoutInput in;
    in.doc = &preview.RV4Print.doc;
    in.pictures = [&](const plat::rt::Item& item) { return preview.RV4Print.sheetOf(item); };
    in.pageBreaks = preview.RV4Print.pageBreaks;
    const auto pages = plat::draw::layoutPages(in, plat::draw::PageSetup::of(p));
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
