#include "platform/RichText.h"

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>

#include <algorithm>
#include <cstdint>
#include <set>

#include "platform/Cp1251.h"
#include "platform/Xml.h"
#include "tests/support/TestSupport.h"

using namespace plat::rt;

namespace {

// A conclusion as the views hold it: a bold red caption, a paragraph of two
// runs, a centred line, a small table.
Document sample() {
  Document d;
  TextStyle caption;
  caption.fontName = "Arial";
  caption.sizePt = 12;
  caption.bold = true;
  caption.color = 0x800000;
  const int cap = d.styles.textStyleFor(caption);
  TextStyle ital;
  ital.italic = true;
  const int it = d.styles.textStyleFor(ital);
  ParaStyle centre;
  centre.align = Align::Center;
  centre.leftIndentPt = 18;
  const int cen = d.styles.paraStyleFor(centre);
  d.addParagraph("ВРАЧЕБНОЕ ЗАКЛЮЧЕНИЕ", cap);
  d.addParagraph("Синусовый ритм, ЧСС 72 уд/мин. ", 0);
  d.addText("Норма {ЭКГ} \\ конец", it);
  d.addParagraph("Ось: α = 45°", 0, cen);
  Table& t = d.addTable(2, 2);
  t.columnWidthsPt = {100, 60};
  t.cell(0, 0).content.addParagraph("Отведение");
  t.cell(0, 1).content.addParagraph("R, мВ");
  t.cell(1, 0).content.addParagraph("II");
  t.cell(1, 1).content.addParagraph("1,25");
  d.addParagraph("Врач: Иванов И.И.", 0);
  return d;
}

std::string textOfItems(const Document& d) {
  std::string s;
  for (const auto& it : d.items) s += it.text + "|";
  return s;
}

} // namespace

TEST(RichText, RtfIsSevenBitWithCyrillicInCodePage1251AndUnicodeEscapes) {
  const std::string rtf = toRtf(sample());
  for (unsigned char c : rtf) ASSERT_LT(c, 0x80) << rtf;
  EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1251", 0), 0u);
  // "В" is 0xC2 in Windows-1251; "α" is not in it and goes as \u945?.
  EXPECT_NE(rtf.find("\\'c2\\'d0\\'c0\\'d7"), std::string::npos);
  EXPECT_NE(rtf.find("\\u945?"), std::string::npos);
  EXPECT_NE(rtf.find("\\'b0"), std::string::npos);  // degree sign is in the code page
  EXPECT_NE(rtf.find("\\{\\'dd\\'ca\\'c3\\}"), std::string::npos);
  EXPECT_NE(rtf.find("\\\\"), std::string::npos);
  EXPECT_NE(rtf.find("\\qc\\li360"), std::string::npos);
  EXPECT_NE(rtf.find("\\cellx2000"), std::string::npos);
  EXPECT_NE(rtf.find("\\red128\\green0\\blue0;"), std::string::npos);
  RtfPage page;
  page.landscape = true;
  RtfOptions opt;
  opt.page = &page;
  EXPECT_NE(toRtf(sample(), opt).find("\\paperw11906\\paperh16838\\margl1134"), std::string::npos);
}

// Pages start where the options ask: a paragraph holding an item of the
// set begins a page (\\pagebb), a table is preceded by a page break;
// without the set no page is started.
TEST(RichText, RtfStartsThePagesAskedFor) {
  const Document d = sample();  // 0 caption, 1 text and 2 its run, 3 centred, 4 table, 5 last
  const std::set<std::size_t> breaks = {2, 4, 5};
  RtfOptions opt;
  opt.pageBreaks = &breaks;
  const std::string rtf = toRtf(d, opt);
  std::vector<std::string> starting;  // the first letters of each paragraph that starts a page
  for (std::size_t at = rtf.find("\\pagebb"); at != std::string::npos; at = rtf.find("\\pagebb", at + 1))
    starting.push_back(rtf.substr(rtf.find("\\'", at), 12));
  EXPECT_EQ(starting, (std::vector<std::string>{"\\'d1\\'e8\\'ed", "\\'c2\\'f0\\'e0"}));
  EXPECT_NE(rtf.find("\\page\n\\trowd"), std::string::npos);
  EXPECT_EQ(toRtf(d).find("\\page"), std::string::npos);
  // Cells are no pages of their own: an item of a cell starts none.
  Document inCell;
  Table& t = inCell.addTable(1, 1);
  t.cell(0, 0).content.addParagraph("a");
  t.cell(0, 0).content.addParagraph("b");
  const std::set<std::size_t> second = {1};
  opt.pageBreaks = &second;
  EXPECT_EQ(toRtf(inCell, opt).find("\\page"), std::string::npos);
}

// The document read back from its own RTF has the same paragraphs, texts,
// formatting and table.
TEST(RichText, RtfReadsBackWhatItWrote) {
  const Document d = sample();
  Document back;
  readRtf(toRtf(d), back);
  EXPECT_EQ(toText(back), toText(d));
  ASSERT_EQ(back.items.size(), d.items.size());
  for (std::size_t i = 0; i < d.items.size(); ++i) {
    const Item& a = d.items[i];
    const Item& b = back.items[i];
    EXPECT_EQ(a.kind, b.kind) << i;
    EXPECT_EQ(a.text, b.text) << i;
    EXPECT_EQ(a.newPara, b.newPara) << i;
    if (a.kind == ItemKind::Text) {
      EXPECT_EQ(d.styles.text[static_cast<std::size_t>(a.styleNo)],
                back.styles.text[static_cast<std::size_t>(b.styleNo)])
          << i;
      EXPECT_EQ(d.styles.para[static_cast<std::size_t>(a.paraNo)], back.styles.para[static_cast<std::size_t>(b.paraNo)])
          << i;
    }
  }
  const Table& t = *back.items[4].table;
  ASSERT_EQ(t.rows.size(), 2u);
  ASSERT_EQ(t.rows[1].size(), 2u);
  EXPECT_EQ(toText(t.rows[1][1].content), "1,25");
  EXPECT_EQ(t.columnWidthsPt, (std::vector<double>{100, 60}));
}

// RTF of other writers: fonts with their own charset, \u with a fallback,
// destinations to skip, \line and \tab, a document code page of 1252.
TEST(RichText, ReadsForeignRtf) {
  struct Case {
    const char* rtf;
    const char* text;
  };
  const Case cases[] = {
      {R"({\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fswiss\fcharset0 Arial;}{\f1\fnil\fcharset204{\*\panose 0}Times;}})"
       R"({\*\generator Writer;}\f1\'d2\'e5\'f1\'f2\f0  caf\'e9\par})",
       "Тест café"},
      {R"({\rtf1\ansi\uc1 \u1055?\u1088?\u1080?\u1074?\u1077?\u1090? \u-3975?\par})", "Привет \xEF\x81\xB9"},
      {R"({\rtf1\ansi\uc2 a\u1071\'3f\'3fb\par})", "aЯb"},
      {R"({\rtf1 {\info{\title skipped}}{\pict\pngblip 89504e47}one\line two\tab three\par second\par})",
       "one\ntwo\tthree\r\nsecond"},
      {R"({\rtf1 x\~y\{z\}\\\par})", "x\xC2\xA0y{z}\\"},
      {R"({\rtf1\ansi {\*\unknowndest hidden {\b deep}}shown})", "shown"},
      // A sign and ten digits are one number; an eleventh digit is text.
      {R"({\rtf1 \li-1094856185 a\fs24000000000 b\par})", "a0 b"},
  };
  for (const auto& c : cases) {
    Document d;
    readRtf(c.rtf, d);
    EXPECT_EQ(toText(d), c.text) << c.rtf;
  }
  Document d;
  readRtf(R"({\rtf1{\colortbl;\red255\green0\blue0;}\pard\qr{\b\i\fs28\cf1 Red}\par})", d);
  ASSERT_EQ(d.items.size(), 1u);
  const TextStyle& s = d.styles.text[static_cast<std::size_t>(d.items[0].styleNo)];
  EXPECT_TRUE(s.bold);
  EXPECT_TRUE(s.italic);
  EXPECT_EQ(s.sizePt, 14);
  EXPECT_EQ(s.color, 0xFF0000u);
  EXPECT_EQ(d.styles.para[static_cast<std::size_t>(d.items[0].paraNo)].align, Align::Right);
}

// Sizes far beyond a page still write as numbers that read back whole, so
// no digit of them turns into text.
TEST(RichText, OutsizedMeasuresWriteAsReadableNumbers) {
  Document d;
  d.styles.para.push_back(ParaStyle{});
  d.styles.para.back().leftIndentPt = -1e12;
  d.addParagraph("Отступ", 0, static_cast<int>(d.styles.para.size() - 1));
  Table& t = d.addTable(1, 1);
  t.columnWidthsPt = {160005555.55};
  t.cell(0, 0).content.addParagraph("Ячейка");
  Document back;
  readRtf(toRtf(d), back);
  EXPECT_EQ(toText(back), toText(d));
}

TEST(RichText, RtfReaderRefusesWhatIsNotRtf) {
  for (const char* bad : {"", "plain text", "{\\rtf1 unclosed {group", "<html></html>"}) {
    Document d;
    EXPECT_THROW(readRtf(bad, d), RichTextError) << bad;
  }
  EXPECT_TRUE(looksLikeRtf("\r\n {\\rtf1}"));
  EXPECT_FALSE(looksLikeRtf("{\\rt"));
  // Deep nesting is refused, not recursed into.
  Document d;
  EXPECT_THROW(readRtf("{\\rtf1" + std::string(5000, '{') + std::string(5001, '}'), d), RichTextError);
}

// What the reader would misread or drop is refused with its reason: text
// after the root group, a \' escape without its two hex digits. Blanks and
// NUL bytes after the root group are what writers leave there.
TEST(RichText, RtfReaderRefusesWhatItWouldMisread) {
  const struct {
    std::string rtf;
    const char* says;
  } bad[] = {
      {"{\\rtf1 abc}{\\b x}", "text after its closing brace (at byte 11)"},
      {"{\\rtf1 abc} x", "text after its closing brace"},
      {"{\\rtf1 {a\\'3}b}c}", "escape \\' not followed by two hex digits (at byte 9)"},
      {"{\\rtf1 a\\'3}", "not followed by two hex digits"},
      {"{\\rtf1 a\\'", "not followed by two hex digits"},
      {"{\\rtf1 a\\'g0}", "not followed by two hex digits"},
  };
  for (const auto& b : bad) {
    Document d;
    try {
      readRtf(b.rtf, d);
      ADD_FAILURE() << b.rtf << " read as " << toText(d);
    } catch (const RichTextError& e) {
      EXPECT_NE(std::string(e.what()).find(b.says), std::string::npos) << b.rtf << ": " << e.what();
    }
  }
  Document d;
  readRtf(std::string("{\\rtf1 \\'c0\\'e1}\r\n\0\0 \t", 22), d);
  EXPECT_EQ(toText(d), "Аб");
}

// The document the reader builds is bounded; a document within the bound
// that it wrote reads back.
TEST(RichText, RtfReaderBoundsTheDocument) {
  const auto paragraphs = [](std::size_t n) {
    std::string rtf = "{\\rtf1 ";
    for (std::size_t i = 0; i < n; ++i) rtf += "\\par ";
    return rtf + "}";
  };
  Document d;
  try {
    readRtf(paragraphs(200001), d);
    ADD_FAILURE() << "200001 paragraphs read";
  } catch (const RichTextError& e) {
    EXPECT_NE(std::string(e.what()).find("more than 200000 paragraphs, runs of text and tables"), std::string::npos)
        << e.what();
  }
  try {
    readRtf("{\\rtf1 " + std::string((16u << 20) + 1, 'a') + "}", d);
    ADD_FAILURE() << "more than 16 MiB of text read";
  } catch (const RichTextError& e) {
    EXPECT_NE(std::string(e.what()).find("more than 16777216 bytes of text"), std::string::npos) << e.what();
  }
  readRtf(paragraphs(100000), d);
  EXPECT_EQ(d.items.size(), 100000u);
  Document back;
  readRtf(toRtf(d), back);
  EXPECT_EQ(back.items.size(), d.items.size());
  // Cyrillic text written as \'xx takes four bytes a letter: read back whole.
  Document text;
  readRtf("{\\rtf1 " + std::string(1u << 20, '\xE0') + "}", text);
  readRtf(toRtf(text), back);
  EXPECT_EQ(toText(back), toText(text));
}

// The independent HTML parser reads our page without an error and finds
// every text in it.
TEST(RichText, HtmlParsesWithXmllintAndCarriesTextAndFormatting) {
  const std::string html = toHtml(sample(), "Заключение");
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "d.html", html);
  std::string out;
  const int rc =
      testsupport::runCommand("xmllint --html --noout --nowarning '" + (dir / "d.html").string() + "' 2>&1", &out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(out, "");
  std::string text;
  ASSERT_EQ(
      testsupport::runCommand("xmllint --html --xpath 'string(//body)' '" + (dir / "d.html").string() + "'", &text), 0);
  for (const char* s : {"ВРАЧЕБНОЕ ЗАКЛЮЧЕНИЕ", "Норма {ЭКГ} \\ конец", "Ось: α = 45°", "R, мВ", "1,25"})
    EXPECT_NE(text.find(s), std::string::npos) << s;
  EXPECT_NE(html.find("font-weight: bold;"), std::string::npos);
  EXPECT_NE(html.find("color: #800000"), std::string::npos);
  EXPECT_NE(html.find("text-align: center; margin-left: 18pt"), std::string::npos);
}

TEST(RichText, PlainTextAndDocumentEditing) {
  EXPECT_EQ(toText(sample()),
            "ВРАЧЕБНОЕ ЗАКЛЮЧЕНИЕ\r\nСинусовый ритм, ЧСС 72 уд/мин. Норма {ЭКГ} \\ конец\r\nОсь: α = "
            "45°\r\nОтведение\r\nR, мВ\r\nII\r\n1,25\r\nВрач: Иванов И.И.");
  EXPECT_EQ(textOfItems(sample()).rfind("ВРАЧЕБНОЕ ЗАКЛЮЧЕНИЕ|Синусовый ритм, ЧСС 72 уд/мин. |Норма", 0), 0u);
  Document a = sample();
  Document b = a;  // deep copy: the copy's table is its own
  b.items[4].table->cell(1, 1).content.items[0].text = "2,00";
  EXPECT_EQ(toText(a.items[4].table->cell(1, 1).content), "1,25");
  Document e;
  EXPECT_EQ(toText(e), "");
  Document back;
  readRtf(toRtf(e), back);
  EXPECT_TRUE(back.empty());
}

// An independent RTF reader (unrtf) finds the same texts in our RTF,
// Cyrillic from the code page and what it lacks from the \u escapes.
TEST(RichText, RtfReadsInUnrtf) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "d.rtf", toRtf(sample()));
  std::string html;
  ASSERT_EQ(testsupport::runCommand("unrtf --html '" + (dir / "d.rtf").string() + "' 2>/dev/null", &html), 0);
  testsupport::writeFile(dir / "u.html", html);
  std::string text;
  ASSERT_EQ(testsupport::runCommand(
                "xmllint --html --xpath 'string(//body)' '" + (dir / "u.html").string() + "' 2>/dev/null", &text),
            0);
  for (const char* s : {"ВРАЧЕБНОЕ ЗАКЛЮЧЕНИЕ", "Синусовый ритм, ЧСС 72 уд/мин.", "Норма {ЭКГ} \\ конец",
                        "Ось: α = 45°", "Отведение", "1,25", "Врач: Иванов И.И."})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
}

// The text of HTML pages: paragraphs at the elements that stand on lines
// of their own, blanks collapsed, entities decoded, what is no text of the
// page left out, broken markup tolerated, emphasis kept as runs.
// Texts of pages and lines, as the conclusion views and their pages give
// them, made one fragment: html5lib (in its strict sense) and xmllint read
// it without a complaint, and it shows the text's lines in their order. A
// page anywhere in the text gives its body as a div in the body's colours.
TEST(RichText, HtmlFragmentIsWellFormedWithTheSameLines) {
  const std::string page =
      "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"windows-1251\">\r\n<title></title>\r\n</head>\r\n"
      "<body bgcolor=\"#003366\">\r\n<p style=\"margin: 0;\"><span style=\"color: #ffff00;\">-Синусовый ритм</span></p>"
      "\r\n<p style=\"margin: 0;\">Ритм <b>синусовый</b>, ЧСС 72</p>\r\n</body>\r\n</html>\r\n";
  struct Case {
    const char* what;
    std::string html;
    std::vector<std::string> lines;
    std::vector<std::string> kept;  // markup the fragment keeps
  };
  const Case cases[] = {
      {"lines whose font closes inside the next line's div, a page in the middle, a link",
       "<font size=2 color=\"#000000\"><div><font color=\"#000000\">ЧСС= </font>82</div>\r\n"
       "<div><font color=\"#000000\">Эл.ось </font>-99</font></div>\r\n"
       "<font size=4 color=\"#00ffff\"><div><font color=\"#800000\"> КОМПЬЮТЕРНОЕ  ЗАКЛЮЧЕНИЕ</div></font>\r\n" +
           page + "<A HREF=\"1/Measurements/060324101500\"><b>Просмотр ЭКГ</b></A>",
       {"ЧСС= 82", "Эл.ось -99", "КОМПЬЮТЕРНОЕ ЗАКЛЮЧЕНИЕ", "-Синусовый ритм", "Ритм синусовый, ЧСС 72",
        "Просмотр ЭКГ"},
       {"<div style=\"background-color: #003366;\">", "Ритм <b>синусовый</b>, ЧСС 72"}},
      {"an expert's page without its closing tags, a style sheet in its head",
       "<html><head><style>p { color: navy; }</style></head><body text=\"#000080\" style=\"margin: 0\"><p>Норма.</p>"
       "<p>Повторить ЭКГ через год.",
       {"Норма.", "Повторить ЭКГ через год."},
       {"<style>p { color: navy; }</style>", "<div style=\"color: #000080; margin: 0\"><p>Норма.</p>"}},
      {"two pages one after the other",
       page + page,
       {"-Синусовый ритм", "Ритм синусовый, ЧСС 72", "-Синусовый ритм", "Ритм синусовый, ЧСС 72"},
       {}},
      {"control characters and a malformed byte",
       "<p>Ритм\x01\x02 \xFF синусовый</p>",
       {"Ритм?? ? синусовый"},
       {"<p>Ритм?? ? синусовый</p>"}},
      {"page tags in upper case with blanks",
       "<HTML ><BODY\r\nBGCOLOR=#FFFFFF><P>Норма</P></BODY ></HTML>",
       {"Норма"},
       {"<div style=\"background-color: #FFFFFF;\"><p>Норма</p></div>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string fragment = htmlFragment(c.html);
    const testsupport::HtmlFragmentReading read = testsupport::readHtmlFragment(fragment);
    EXPECT_TRUE(read.complaints.empty()) << testing::PrintToString(read.complaints) << "\n" << fragment;
    EXPECT_EQ(read.lines, c.lines) << fragment;
    for (const std::string& k : c.kept) EXPECT_NE(fragment.find(k), std::string::npos) << k << "\n" << fragment;
    for (const char* gone : {"<!DOCTYPE", "<html", "<head", "<body", "<title", "<meta"})
      EXPECT_EQ(fragment.find(gone), std::string::npos) << gone << "\n" << fragment;
  }
  // The readers see the faults of the unmended text.
  EXPECT_FALSE(testsupport::readHtmlFragment(cases[0].html).complaints.empty());
}

TEST(RichText, HtmlReadsAsParagraphsOfItsText) {
  struct Case {
    const char* what;
    std::string html;
    std::string paragraphs;  // texts joined by |
  };
  const Case cases[] = {
      {"blocks, breaks and collapsed blanks",
       "<html><head><title>x</title><style>p{}</style><script>var a;</script></head><body>\n  <p> Синусовый\n"
       "   ритм </p><div>ЧСС 82</div>Инфаркт<br>нижней<br><br>стенки</body></html>",
       "Синусовый ритм|ЧСС 82|Инфаркт|нижней||стенки"},
      {"Windows-1251 bytes, whatever the page declares",
       plat::toCp1251("<html><head><meta charset=\"utf-8\"></head><body><p>Норма</p></body></html>"), "Норма"},
      {"entities, a table row's cells on one line",
       "<body><table><tr><td>R&amp;S</td><td>1,25&nbsp;мВ</td></tr></table>", "R&S 1,25\u00a0мВ"},
      {"a fragment without html or body", "Заключение: <b>норма</b>", "Заключение: норма"},
      // Pages as experts' programs write them.
      {"plain page", "<html><body>Норма</body></html>", "Норма"},
      {"blocks and breaks",
       "<html><head><title>Заголовок</title><style>p{color:red}</style></head><body>"
       "<p>Ритм  синусовый,\r\n   ЧСС 72</p><div>Ось <b>нормальная</b></div>Врач:<br>Петров</body></html>",
       "Ритм синусовый, ЧСС 72|Ось нормальная|Врач:|Петров"},
      {"entities and a table", "<table><tr><td>R&nbsp;II</td><td>1,25 &lt; 2 &amp; &#1053;</td></tr></table>",
       "R\u00a0II 1,25 < 2 & Н"},
      {"UTF-8 under a declared windows-1251",
       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\"></head>"
       "<body><p>Синусовая тахикардия</p></body></html>",
       "Синусовая тахикардия"},
      {"broken markup", "<p>Первая<p>Вторая <i>строка</p></div><script>alert(1)</script>", "Первая|Вторая строка"},
      {"lines of pre", "<pre>один\n  два</pre>", "один|  два"},
      {"nothing of text", "<html><body><p> </p></body></html>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Document d;
    d.addParagraph("stale");
    readHtml(c.html, d);
    std::string got;
    for (const auto& it : d.items) got += (it.newPara && &it != &d.items.front() ? "|" : "") + it.text;
    EXPECT_EQ(got, c.paragraphs);
  }
  // Emphasis becomes the runs' styles.
  Document d;
  readHtml("<p>обычный <b>жирный <i>оба</i></b> <em>курсив</em> <u>черта</u></p>", d);
  std::vector<std::pair<std::string, std::string>> runs;
  for (const auto& it : d.items) {
    const TextStyle& s = d.styles.text[static_cast<std::size_t>(it.styleNo)];
    runs.emplace_back(it.text, std::string(s.bold ? "b" : "") + (s.italic ? "i" : "") + (s.underline ? "u" : ""));
  }
  const std::vector<std::pair<std::string, std::string>> want = {
      {"обычный ", ""}, {"жирный ", "b"}, {"оба", "bi"}, {" ", ""}, {"курсив", "i"}, {" ", ""}, {"черта", "u"}};
  EXPECT_EQ(runs, want);
}

namespace {

// A start tag of the name with n attributes a1, a2, ... of the given value
// form (a quoted value, an unquoted one, none).
std::string tagWith(const std::string& name, std::size_t n, const std::string& value = "=\"1\"") {
  std::string t = "<" + name;
  for (std::size_t i = 1; i <= n; ++i) t += " a" + std::to_string(i) + value;
  return t + ">";
}

// The most attributes an element of the parser's document holds.
std::size_t mostAttributesRead(const std::string& html) {
  htmlDocPtr d = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC);
  std::size_t most = 0;
  std::vector<xmlNode*> todo = {d ? xmlDocGetRootElement(d) : nullptr};
  while (!todo.empty()) {
    xmlNode* n = todo.back();
    todo.pop_back();
    for (; n; n = n->next) {
      if (n->type != XML_ELEMENT_NODE) continue;
      std::size_t k = 0;
      for (xmlAttr* a = n->properties; a; a = a->next) ++k;
      most = std::max(most, k);
      todo.push_back(n->children);
    }
  }
  if (d) xmlFreeDoc(d);
  return most;
}

} // namespace

// HTML whose start tags the parser would read with more attributes than any
// conclusion has is refused before it is parsed (the parser compares each
// attribute of a tag with all the others: 60,000 in one tag of 650 KB held
// it for 13 s); the bound counts what the parser reads as attributes, also
// where its reading differs from the markup's look.
TEST(RichText, HtmlWithATagOfTooManyAttributesIsRefused) {
  const std::size_t bound = plat::xml::kMaxAttributes;
  struct Case {
    std::string what, html;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"the bound itself", "<p>x" + tagWith("b", bound) + "y</b></p>", false},
      {"one more", "<p>x" + tagWith("b", bound + 1) + "y</b></p>", true},
      {"60,000 of them", tagWith("p", 60000) + "x", true},
      {"values without quotes", tagWith("p", bound + 1, "=1") + "x", true},
      {"attributes without values", tagWith("p", bound + 1, "") + "x", true},
      {"values holding '>' and '<'", tagWith("p", bound + 1, "=\"<b>\"") + "x", true},
      {"single quotes", tagWith("p", bound + 1, "='>'") + "x", true},
      {"blanks around '='", tagWith("p", bound + 1, " = '1'") + "x", true},
      // The parser skips a piece that is no attribute up to a blank, quotes
      // and all: the tag ends at the first '>', and the '<' in what looked
      // like a value begins a tag of its own.
      {"after quotes the parser does not take as quotes",
       "<p 1=\"a>b" + tagWith("q", bound + 1, "").substr(0, 4 * bound) + tagWith("q", bound + 1, "") + "\">x", true},
      // A name is read in pieces of 100 characters, each an attribute.
      {"a name of 64 pieces", "<p " + std::string(100 * bound, 'n') + ">x", false},
      {"a name of 65 pieces", "<p " + std::string(100 * bound + 1, 'n') + ">x", true},
      {"a tag name of 65 pieces", "<" + std::string(100 * bound + 101, 't') + ">x", true},
      // What the parser reads as text.
      {"a '<' before a blank or a digit", "<p>QT < 440, PQ <120" + tagWith("", 200, "").substr(1) + "</p>", false},
      {"words in text", "<p>" + tagWith("", 200, "").substr(2) + "</p>", false},
      {"a page as experts' programs write it",
       "<html xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
       "xmlns=\"http://www.w3.org/TR/REC-html40\"><head><meta http-equiv=Content-Type content=\"text/html; "
       "charset=windows-1251\"><style>p.MsoNormal {margin:0cm}</style></head><body lang=RU style='tab-interval:35.4pt'>"
       "<table class=MsoTableGrid border=1 cellspacing=0 cellpadding=0 width=600 style='border-collapse:collapse'>"
       "<tr><td width=300 valign=top style='width:225pt;padding:0cm 5.4pt'><p class=MsoNormal>Синусовый ритм</p></td>"
       "</tr></table></body></html>",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Document d;
    if (c.refused) {
      try {
        readHtml(c.html, d);
        ADD_FAILURE() << "read";
      } catch (const RichTextError& e) {
        EXPECT_NE(std::string(e.what()).find("more than 64 attributes"), std::string::npos) << e.what();
      }
      EXPECT_EQ(htmlFragment(c.html), "");
      EXPECT_GT(htmlAttributesBound(c.html), bound);
    } else {
      EXPECT_NO_THROW(readHtml(c.html, d));
      EXPECT_NE(htmlFragment(c.html), "");
      EXPECT_LE(htmlAttributesBound(c.html), bound);
    }
  }
  // At the bound the tag is read whole.
  EXPECT_NE(htmlFragment(tagWith("b", bound) + "x</b>").find("a64=\"1\""), std::string::npos);
}

// The bound is never below what the parser reads: for texts of random
// markup pieces (quotes, '=', '<', '>', "/>", comments, scripts, names of
// any length, each name its own), no element of the parser's document holds
// more attributes than the bound says.
TEST(RichText, HtmlAttributesBoundIsNeverBelowWhatTheParserReads) {
  std::uint32_t x = 20260218;
  const auto random = [&](std::uint32_t n) {
    x = x * 1103515245u + 12345u;
    return (x >> 8) % n;
  };
  const std::vector<std::string> pieces = {"<",
                                           ">",
                                           "/",
                                           "/>",
                                           "=",
                                           "\"",
                                           "'",
                                           " ",
                                           "\n",
                                           "\t",
                                           "7",
                                           "-",
                                           "Ж",
                                           "&amp;",
                                           "<!--",
                                           "-->",
                                           "<script>",
                                           "</script>",
                                           "<?",
                                           "?>",
                                           "</",
                                           "<!DOCTYPE html>",
                                           std::string(1, '\0'),
                                           "<p",
                                           "<b ",
                                           "=\"",
                                           "='"};
  int name = 0;
  std::size_t checked = 0;
  for (int doc = 0; doc < 3000; ++doc) {
    std::string html;
    const std::uint32_t length = 20 + random(200);
    for (std::uint32_t k = 0; k < length; ++k) {
      if (random(3) == 0) {
        // A name of its own, now and then longer than a piece of 100.
        const std::string own = "n" + std::to_string(++name) + "x";
        html += random(10) == 0 ? own + std::string(95 + random(120), 'q') + own : own;
      } else {
        html += pieces[random(static_cast<std::uint32_t>(pieces.size()))];
      }
    }
    const std::size_t read = mostAttributesRead(html);
    ASSERT_GE(htmlAttributesBound(html), read) << html;
    checked += read > 0;
  }
  EXPECT_GT(checked, 1000u);  // most texts gave the parser attributes to read
}

// The colours of a screen view: the page background (RTF's background
// shape, HTML's bgcolor), the table's border colour and its colour for the
// cells without one of their own. Both readers still find the texts.
TEST(RichText, PageAndTableColoursAreWritten) {
  Document d = sample();
  d.backColor = 0x003366;
  Table& t = *d.items[4].table;
  t.borderColor = 0x00FFFF;
  t.backColor = 0x003366;
  t.cell(1, 1).backColor = 0xFF0000;
  EXPECT_EQ(swapRedBlue(0x003366), 0x663300u);

  const std::string rtf = toRtf(d);
  // The fill colour is the Windows colour value 0x663300.
  EXPECT_NE(rtf.find("\\viewbksp1{\\*\\background{\\shp{\\*\\shpinst{\\sp{\\sn fillColor}{\\sv 6697728}}"),
            std::string::npos);
  // Colour table entries: black, then the styles' colours, the table's.
  const std::size_t table = rtf.find("{\\colortbl");
  const std::size_t end = rtf.find('}', table);
  std::vector<std::string> entries;
  for (std::size_t at = rtf.find("\\red", table); at < end; at = rtf.find("\\red", at + 1))
    entries.push_back(rtf.substr(at, rtf.find(';', at) - at));
  const auto index = [&](const std::string& entry) {
    const auto it = std::find(entries.begin(), entries.end(), entry);
    return it == entries.end() ? -1 : static_cast<int>(it - entries.begin());
  };
  const int aqua = index("\\red0\\green255\\blue255"), blue = index("\\red0\\green51\\blue102"),
            red = index("\\red255\\green0\\blue0");
  ASSERT_GE(aqua, 0);
  ASSERT_GE(blue, 0);
  ASSERT_GE(red, 0);
  EXPECT_NE(rtf.find("\\brdrcf" + std::to_string(aqua)), std::string::npos);
  EXPECT_NE(rtf.find("\\clcbpat" + std::to_string(blue)), std::string::npos);
  EXPECT_NE(rtf.find("\\clcbpat" + std::to_string(red)), std::string::npos);
  Document back;
  readRtf(rtf, back);
  EXPECT_NE(toText(back).find("Врач: Иванов И.И."), std::string::npos);
  EXPECT_TRUE(testsupport::containsInOrder(testsupport::unrtfText(rtf),
                                           {"ВРАЧЕБНОЕ ЗАКЛЮЧЕНИЕ", "Отведение", "1,25", "Врач: Иванов И.И."}));

  const std::string html = toHtml(d, {}, "windows-1251");
  EXPECT_NE(html.find("<meta charset=\"windows-1251\">"), std::string::npos);
  EXPECT_NE(html.find("<body bgcolor=\"#003366\">"), std::string::npos);
  EXPECT_NE(html.find("<td style=\"border: 0.5pt solid #00ffff; background-color: #003366;\">"), std::string::npos);
  EXPECT_NE(html.find("background-color: #ff0000;\">"), std::string::npos);
  EXPECT_NE(toHtml(sample()).find("<body>"), std::string::npos);
  // clear() keeps the page's colour.
  d.clear();
  EXPECT_EQ(d.backColor, 0x003366u);
}
