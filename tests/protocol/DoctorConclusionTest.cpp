// The expert's conclusion in the printed protocol, stored exactly as the
// conclusion store stores what a client sends (plain text, a decision item
// stream, RTF, HTML): the standard protocol's text, the book-1 title and
// the book-2 conclusion box show its text, never its markup.
#include "service/conclusions/ConclusionStore.h"
#include "service/protocol/CompileDecision.h"
#include "service/protocol/DecCompiler.h"
#include "service/protocol/ProtocolText.h"
#include "service/protocol/Titul.h"
#include "tests/protocol/ProtocolFixture.h"

using namespace q12;

namespace {

class DoctorConclusion : public protocoltest::ProtocolTest {
protected:
  // The document the conclusion store keeps for the text a client sent.
  void store(const std::string& sent) {
    const ConclusionStore::ConclusionText c = ConclusionStore::classify(sent);
    P().FDoctorDecision = ConclusionStore::documentOf(*Base::FBase, c, "Сидоров С.С.", true);
  }
  static std::string textOf(const plat::draw::Metafile& mf) {
    std::string out;
    for (const plat::draw::Op& op : mf.ops)
      if (op.kind == plat::draw::Op::Kind::Text) out += op.text + "\n";
    return out;
  }
};

struct Sent {
  const char* kind;
  std::string text;                  // as the client sends it
  std::vector<std::string> lines;    // what the protocol shows
};

const std::vector<Sent>& sentConclusions() {
  static const std::vector<Sent> cases = {
      {"plain text",
       "Синусовый ритм.\r\nИнфаркт миокарда нижней стенки.",
       {"Синусовый ритм.", "Инфаркт миокарда нижней стенки.", "Врач: Сидоров С.С."}},
      {"item stream",
       "1xml<?xml version=\"1.0\" encoding=\"windows-1251\"?><ROOT><Items>"
       "<Item ParaNo=\"0\" StyleNo=\"1\" ItemNo=\"0\">Синусовый ритм &amp; норма</Item>"
       "<Item ParaNo=\"4\" StyleNo=\"2\" ItemNo=\"1\">Врач Петров</Item></Items><sign>S</sign></ROOT>",
       {"Синусовый ритм & норма", "Врач Петров"}},
      {"RTF",
       "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0 Arial;}}\\f0\\b \\'c8\\'cd\\'d4\\'c0\\'d0\\'ca\\'d2\\b0\\par "
       "\\'ed\\'e8\\'e6\\'ed\\'e5\\'e9 \\'f1\\'f2\\'e5\\'ed\\'ea\\'e8\\par}",
       {"ИНФАРКТ", "нижней стенки"}},
      {"HTML",
       "1<html><head><title>t</title><meta charset=\"utf-8\"></head><body><p><b>Заключение:</b> синусовый "
       "ритм,</p>\n<div>ЧСС   82\n уд/мин.</div>Инфаркт миокарда<br>нижней стенки</body></html>",
       {"Заключение: синусовый ритм,", "ЧСС 82 уд/мин.", "Инфаркт миокарда", "нижней стенки"}},
  };
  return cases;
}

bool hasMarkup(const std::string& t) {
  for (const char* m : {"<?xml", "<ROOT", "<Item", "ParaNo", "<html", "<body", "<p>", "<b>", "\\rtf", "\\par"})
    if (t.find(m) != std::string::npos) return true;
  return false;
}

} // namespace

TEST_F(DoctorConclusion, EveryStoredKindPrintsItsTextInEveryLayout) {
  vyru().DMain = {{"Компьютерное: норма", 1}};
  for (const Sent& c : sentConclusions()) {
    SCOPED_TRACE(c.kind);
    store(c.text);
    ASSERT_FALSE(P().FDoctorDecision.empty());
    // The standard protocol's conclusion.
    BookProtocol = 0;
    TProtocolDocument doc;
    CompileDecision::AddText2RV(doc, P(), true, false, false, false, true);
    const std::string text = plat::rt::toText(doc.doc, "\n") + "\n";
    EXPECT_FALSE(hasMarkup(text)) << text;
    EXPECT_NE(text.find("ВРАЧЕБНОЕ ЗАКЛЮЧЕНИЕ"), std::string::npos) << text;
    EXPECT_EQ(text.find("Компьютерное"), std::string::npos);
    std::size_t at = 0;
    for (const std::string& l : c.lines) {
      at = text.find("\n" + l + "\n", at);
      EXPECT_NE(at, std::string::npos) << l << "\n" << text;
      if (at == std::string::npos) break;
    }
    // The lines the book title and the book-2 box lay out.
    const TDecisionLines lines = DoctorConclusionLines(P());
    std::vector<std::string> nonEmpty;
    for (const TDecisionLine& l : lines)
      if (!l.Text.empty()) nonEmpty.push_back(l.Text);
    EXPECT_EQ(nonEmpty, c.lines);
    // Book 1: the title table's first cell.
    BookProtocol = 1;
    SetPrinterOrientation(plat::draw::Orientation::Landscape);
    plat::rt::Document title;
    plat::rt::Table& tbl = title.addTable(1, 3, 0);
    UpdateTitleTable(doc, tbl, P(), true, true, false);
    const std::string cell = plat::rt::toText(tbl.cell(0, 0).content, "\n");
    EXPECT_FALSE(hasMarkup(cell)) << cell;
    for (const std::string& l : c.lines) EXPECT_NE(cell.find(l), std::string::npos) << l << "\n" << cell;
    // Book 2: the conclusion box of the sheet.
    BookProtocol = 2;
    PrintPreview::_FlagDoctorDecision = true;
    Base::ZaklHeight = MeasureUnitsToPixelsH(40);
    CompileDecision::MaskA[1] = {1, 2, 3};
    CompileDecision::MaskA[2] = {4, 5, 6};
    DecCompiler::SheetArgs a;
    a.TwoColumns = true;
    plat::draw::Metafile mf;
    DecCompiler::MakeEMF(mf, P(), a);
    const std::string box = textOf(mf);
    EXPECT_FALSE(hasMarkup(box)) << box;
    for (const std::string& l : c.lines) EXPECT_NE(box.find(l + "\n"), std::string::npos) << l << "\n" << box;
    PrintPreview::_FlagDoctorDecision = false;
    SetPrinterOrientation(plat::draw::Orientation::Portrait);
  }
}

TEST_F(DoctorConclusion, EmphasisAndAlignmentOfTheItemsAreKept) {
  store(
      "1xml<?xml version=\"1.0\" encoding=\"windows-1251\"?><ROOT><Items>"
      "<Item ParaNo=\"1\" StyleNo=\"1\" ItemNo=\"0\">Жирный по центру</Item>"
      "<Item ParaNo=\"0\" StyleNo=\"3\" ItemNo=\"1\">Курсив</Item>"
      "<Item ParaNo=\"6\" StyleNo=\"14\" ItemNo=\"2\">Справа</Item>"
      "<Item ParaNo=\"0\" StyleNo=\"-3\" ItemNo=\"3\"/></Items></ROOT>");
  const plat::rt::Document d = q12::DoctorConclusion(P());
  ASSERT_EQ(d.items.size(), 4u);
  struct Want {
    const char* text;
    int style, para;
  };
  const Want want[] = {{"Жирный по центру", 1, 1}, {"Курсив", 3, 0}, {"Справа", 0, 4}, {"", 0, 0}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(d.items[i].text, want[i].text);
    EXPECT_EQ(d.items[i].styleNo, want[i].style) << i;
    EXPECT_EQ(d.items[i].paraNo, want[i].para) << i;
  }
  EXPECT_TRUE(d.styles.text[1].bold);
  EXPECT_TRUE(d.styles.text[3].italic);
  // The standard protocol prints the three lines with their emphasis and
  // alignment, and no empty paragraph for the picture item.
  TProtocolDocument doc;
  CompileDecision::AddText2RV(doc, P(), false, false, false, false, true);
  std::vector<const plat::rt::Item*> printed;
  for (const auto& it : doc.doc.items)
    if (it.text == "Жирный по центру" || it.text == "Курсив" || it.text == "Справа") printed.push_back(&it);
  ASSERT_EQ(printed.size(), 3u);
  EXPECT_EQ(printed[0]->styleNo, 1);
  EXPECT_EQ(printed[0]->paraNo, 1);
  EXPECT_EQ(printed[2]->paraNo, 4);
  // A stream that is not well-formed fails the composition with the
  // parser's message.
  const std::string broken = "<?xml version=\"1.0\"?><ROOT><Items><Item ParaNo=\"0\"";
  P().FDoctorDecision.assign(broken.begin(), broken.end());
  EXPECT_THROW(q12::DoctorConclusion(P()), std::exception);
}
