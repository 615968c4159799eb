/*
 * Converts between a flat list of styled items and RTF, HTML and plain text. The writers cut the
 * list into paragraphs with one shared helper and call themselves again for the document inside a
 * table cell. Styles are shared by number: asking for a style finds an equal one or appends it, so
 * numbers already in items stay good. The RTF reader is a state machine in which runs gather into
 * a paragraph, paragraphs into a cell or the document, and rows into a waiting table. The HTML
 * reader walks a libxml2 tree, once a scan has bounded the attributes per tag.
 */
#include "platform/RichText.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>

#include "platform/Base64.h"
#include "platform/Cp1251.h"
#include "platform/Text.h"
#include "platform/Xml.h"

namespace plat::rt {

// Returns the number of an equal style, or appends the style and returns its new number. Entries
// are not moved or removed here, which keeps the numbers stored in items right.
int StyleSheet::textStyleFor(const TextStyle& s) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == s) return static_cast<int>(i);
  text.push_back(s);
  return static_cast<int>(text.size() - 1);
}

int StyleSheet::paraStyleFor(const ParaStyle& s) {
  for (std::size_t i = 0; i < para.size(); ++i)
    if (para[i] == s) return static_cast<int>(i);
  para.push_back(s);
  return static_cast<int>(para.size() - 1);
}

int styleCodeOf(ItemKind k) {
  switch (k) {
    case ItemKind::Text: return 0;
    case ItemKind::Break: return kBreakStyle;
    case ItemKind::Picture: return kPictureStyle;
    case ItemKind::Table: return kTableStyle;
  }
  return 0;
}

Cell& Table::cell(std::size_t row, std::size_t col) { return rows.at(row).at(col); }

std::size_t Table::columnCount() const {
  std::size_t n = columnWidthsPt.size();
  for (const auto& r : rows) n = std::max(n, r.size());
  return n;
}

namespace {
void deepCopyTables(std::vector<Item>& items) {
  // The copied items still point at the source's tables. Copying a table copies the documents in
  // its cells through the constructor below, so tables inside cells are separated too.
  for (auto& it : items)
    if (it.table) it.table = std::make_shared<Table>(*it.table);
}
} // namespace

Document::Document(const Document& o) : styles(o.styles), items(o.items), backColor(o.backColor) {
  deepCopyTables(items);
}

Document& Document::operator=(const Document& o) {
  if (this != &o) {
    styles = o.styles;
    items = o.items;
    backColor = o.backColor;
    deepCopyTables(items);
  }
  return *this;
}

// The reference returned here, as by the other functions that return an item, is good until the
// next item is added, since the list may move.
Item& Document::addParagraph(std::string_view text, int styleNo, int paraNo) {
  Item it;
  it.text = std::string(text);
  it.styleNo = styleNo;
  it.paraNo = paraNo;
  it.newPara = true;
  items.push_back(std::move(it));
  return items.back();
}

Item& Document::addText(std::string_view text, int styleNo) {
  Item it;
  it.text = std::string(text);
  it.styleNo = styleNo;
  // With no item before it the text has to open a paragraph; otherwise it takes over the paragraph
  // number of the item it follows.
  it.newPara = items.empty();
  it.paraNo = items.empty() ? 0 : items.back().paraNo;
  items.push_back(std::move(it));
  return items.back();
}

Item& Document::addBreak(int paraNo) {
  Item it;
  it.kind = ItemKind::Break;
  it.styleNo = kBreakStyle;
  it.paraNo = paraNo;
  items.push_back(std::move(it));
  return items.back();
}

Item& Document::addPicture(std::vector<std::uint8_t> png, double widthPt, double heightPt, int paraNo) {
  Item it;
  it.kind = ItemKind::Picture;
  it.styleNo = kPictureStyle;
  it.paraNo = paraNo;
  it.picture = std::move(png);
  it.widthPt = widthPt;
  it.heightPt = heightPt;
  items.push_back(std::move(it));
  return items.back();
}

Table& Document::addTable(std::size_t rows, std::size_t cols, int paraNo) {
  Item it;
  it.kind = ItemKind::Table;
  it.styleNo = kTableStyle;
  it.paraNo = paraNo;
  // The table lives on the heap, so the reference returned stays good when items grows, unlike one
  // to an item. A width of 0 means none was given, and the RTF writer then shares out the room.
  it.table = std::make_shared<Table>();
  it.table->rows.assign(rows, std::vector<Cell>(cols));
  it.table->columnWidthsPt.assign(cols, 0);
  items.push_back(std::move(it));
  return *items.back().table;
}

namespace {

const TextStyle& textStyleOf(const Document& d, int no) {
  static const TextStyle fallback;
  // A number outside the sheet yields the default style in place of a read past the end. The
  // static object outlives the call, so a reference to it may be returned.
  if (no < 0 || static_cast<std::size_t>(no) >= d.styles.text.size()) return fallback;
  return d.styles.text[static_cast<std::size_t>(no)];
}

const ParaStyle& paraStyleOf(const Document& d, int no) {
  static const ParaStyle fallback;
  if (no < 0 || static_cast<std::size_t>(no) >= d.styles.para.size()) return fallback;
  return d.styles.para[static_cast<std::size_t>(no)];
}

// Paragraph boundaries: [begin, end) item ranges.
std::vector<std::pair<std::size_t, std::size_t>> paragraphs(const Document& d) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t i = 0; i < d.items.size(); ++i) {
    // Ranges are in order, never empty, and cover the items without gaps. A table or break stands
    // alone in its range, so the writers can tell the kind from the first item. Text, text, table,
    // text with newPara on the first gives [0,2), [2,3), [3,4).
    if (i == 0 || d.items[i].newPara || d.items[i].kind == ItemKind::Table || d.items[i].kind == ItemKind::Break ||
        d.items[i - 1].kind == ItemKind::Table || d.items[i - 1].kind == ItemKind::Break)
      out.emplace_back(i, i + 1);
    else out.back().second = i + 1;
  }
  return out;
}

// A control word's value, held within what a reader takes as a number.
int rtfNumber(double v) {
  // Clamped before the conversion, because turning a double beyond the range of int into an int is
  // undefined.
  constexpr double limit = 2147483647.0;
  return static_cast<int>(std::lround(std::clamp(v, -limit, limit)));
}
// RTF measures in twentieths of a point: 12.5 pt gives 250.
int twips(double pt) { return rtfNumber(pt * 20); }

// ---- RTF writer -------------------------------------------------------------

struct RtfTables {
  // An entry's index is the number written after \f, so entries are appended and not reordered;
  // colors works the same way for \cf.
  std::vector<std::string> fonts;
  std::vector<std::uint32_t> colors{0x000000};  // \cf0 is black, written first
  int font(const std::string& name) {
    for (std::size_t i = 0; i < fonts.size(); ++i)
      if (fonts[i] == name) return static_cast<int>(i);
    fonts.push_back(name);
    return static_cast<int>(fonts.size() - 1);
  }
  int color(std::uint32_t c) {
    for (std::size_t i = 0; i < colors.size(); ++i)
      if (colors[i] == c) return static_cast<int>(i);
    colors.push_back(c);
    return static_cast<int>(colors.size() - 1);
  }
  // Runs before the body is written and goes down into the cells, each with its own style sheet. A
  // colour equal to kNoColor stands for none and gets no entry.
  void collect(const Document& d) {
    for (const auto& s : d.styles.text) {
      font(s.fontName);
      color(s.color);
      if (s.backColor != kNoColor) color(s.backColor);
    }
    for (const auto& it : d.items)
      if (it.table) {
        color(it.table->borderColor);
        if (it.table->backColor != kNoColor) color(it.table->backColor);
        for (const auto& r : it.table->rows)
          for (const auto& c : r) {
            if (c.backColor != kNoColor) color(c.backColor);
            collect(c.content);
          }
      }
  }
};

void rtfEscape(std::string& out, std::string_view utf8) {
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t start = i;
    const std::uint32_t cp = nextCodePoint(utf8, i);
    if (cp == '\\' || cp == '{' || cp == '}') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp == '\t') {
      out += "\\tab ";
    } else if (cp == '\n') {
      out += "\\line ";
    } else if (cp >= 0x20 && cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\'%02x", static_cast<unsigned>(cp));
      out += buf;
    } else {
      const std::string one(utf8.substr(start, i - start));
      const std::string b = toCp1251(one);
      if (b != "?" && cp != 0xFFFFFFFFu) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\'%02x", static_cast<unsigned char>(b[0]));
        out += buf;
      } else if (cp != 0xFFFFFFFFu) {
        // \u takes a signed 16-bit value; characters beyond the basic
        // plane go as their UTF-16 pair.
        auto unit = [&](std::uint32_t u) {
          out += "\\u" + std::to_string(static_cast<std::int16_t>(static_cast<std::uint16_t>(u))) + "?";
        };
        if (cp > 0xFFFF) {
          // For U+1F600 v is 0xF600; its upper ten bits give 0xD83D and its lower ten 0xDE00.
          const std::uint32_t v = cp - 0x10000;
          unit(0xD800 + (v >> 10));
          unit(0xDC00 + (v & 0x3FF));
        } else {
          unit(cp);
        }
      } else {
        out += '?';
      }
    }
  }
}

// The width (at 16) or height (at 20) of a PNG image from its header; 0
// for bytes that are no PNG.
long pngDimension(const std::vector<std::uint8_t>& png, std::size_t at) {
  static const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // 24 bytes take in the signature, the first chunk's length and type, and both sizes, so the four
  // reads below stay inside at 16 and at 20.
  if (png.size() < 24 || !std::equal(std::begin(signature), std::end(signature), png.begin())) return 0;
  return (static_cast<long>(png[at]) << 24) | (static_cast<long>(png[at + 1]) << 16) |
         (static_cast<long>(png[at + 2]) << 8) | static_cast<long>(png[at + 3]);
}

void rtfParaCodes(std::string& out, const ParaStyle& p) {
  // \pard clears what the paragraph before had set, which is why measures of 0 can be left out
  // below.
  out += "\\pard";
  switch (p.align) {
    case Align::Left: out += "\\ql"; break;
    case Align::Center: out += "\\qc"; break;
    case Align::Right: out += "\\qr"; break;
    case Align::Justify: out += "\\qj"; break;
  }
  if (p.leftIndentPt != 0) out += "\\li" + std::to_string(twips(p.leftIndentPt));
  if (p.rightIndentPt != 0) out += "\\ri" + std::to_string(twips(p.rightIndentPt));
  if (p.firstIndentPt != 0) out += "\\fi" + std::to_string(twips(p.firstIndentPt));
  if (p.spaceBeforePt != 0) out += "\\sb" + std::to_string(twips(p.spaceBeforePt));
  if (p.spaceAfterPt != 0) out += "\\sa" + std::to_string(twips(p.spaceAfterPt));
}

// The braces keep the run's formatting from reaching the next one. Sizes go in half points, so
// 10.5 pt is \fs21. The blank ends the last control word: without it a text such as "5" would join
// the number of \cf.
void rtfRun(std::string& out, RtfTables& t, const TextStyle& s, std::string_view text) {
  out += "{\\f" + std::to_string(t.font(s.fontName));
  out += "\\fs" + std::to_string(rtfNumber(s.sizePt * 2));
  if (s.bold) out += "\\b";
  if (s.italic) out += "\\i";
  if (s.underline) out += "\\ul";
  if (s.strikeOut) out += "\\strike";
  out += "\\cf" + std::to_string(t.color(s.color));
  if (s.backColor != kNoColor) out += "\\highlight" + std::to_string(t.color(s.backColor));
  out += ' ';
  rtfEscape(out, text);
  out += '}';
}

// Declared ahead since rtfTable and rtfBody call each other. pageBreaks holds item indexes of this
// very document, so calls for cells leave it null.
void rtfBody(std::string& out, RtfTables& t, const Document& d, bool inCell,
             const std::set<std::size_t>* pageBreaks = nullptr);

void rtfTable(std::string& out, RtfTables& t, const Table& tab) {
  const std::size_t cols = tab.columnCount();
  // Columns without a width share 6.5 inches minus the fixed ones.
  double fixed = 0;
  std::size_t open = 0;
  for (std::size_t c = 0; c < cols; ++c) {
    const double w = c < tab.columnWidthsPt.size() ? tab.columnWidthsPt[c] : 0;
    if (w > 0) fixed += w;
    else ++open;
  }
  // 468 pt is the 6.5 inches: with one column fixed at 100 and two open, each open one gets (468 -
  // 100) / 2 = 184. The floor of 36 keeps columns usable when the fixed ones leave little or
  // nothing, at the price of a wider table.
  const double share = open ? std::max(36.0, (468.0 - fixed) / static_cast<double>(open)) : 0;
  for (const auto& row : tab.rows) {
    out += "\\trowd\\trgaph60";
    // \cellx is the cell's right edge measured from the start of the row, so the widths add up
    // along the row.
    double right = 0;
    for (std::size_t c = 0; c < row.size(); ++c) {
      const Cell& cell = row[c];
      double w = 0;
      // A spanning cell is as wide as the columns it covers. A span that runs past the last column
      // stops there, and a span of 0 or less counts as 1.
      for (int k = 0; k < std::max(1, cell.colSpan) && c + static_cast<std::size_t>(k) < cols; ++k) {
        const std::size_t cc = c + static_cast<std::size_t>(k);
        const double cw = cc < tab.columnWidthsPt.size() ? tab.columnWidthsPt[cc] : 0;
        w += cw > 0 ? cw : share;
      }
      if (tab.borderPt > 0) {
        const std::string bw = "\\brdrs\\brdrw" + std::to_string(std::max(1, twips(tab.borderPt))) + "\\brdrcf" +
                               std::to_string(t.color(tab.borderColor));
        out += "\\clbrdrt" + bw + "\\clbrdrl" + bw + "\\clbrdrb" + bw + "\\clbrdrr" + bw;
      }
      const std::uint32_t back = cell.backColor != kNoColor ? cell.backColor : tab.backColor;
      if (back != kNoColor) out += "\\clcbpat" + std::to_string(t.color(back));
      right += w;
      out += "\\cellx" + std::to_string(twips(right));
      // Cells hidden under the span are passed over: with a span of 3 at column 0 the next is
      // column 3. The loop that writes the contents steps alike, so the row has as many \cell as
      // \cellx.
      c += static_cast<std::size_t>(std::max(1, cell.colSpan) - 1);
    }
    out += '\n';
    for (std::size_t c = 0; c < row.size(); ++c) {
      rtfBody(out, t, row[c].content, true);
      out += "\\cell\n";
      c += static_cast<std::size_t>(std::max(1, row[c].colSpan) - 1);
    }
    out += "\\row\n";
  }
  out += "\\pard\n";
}

void rtfBody(std::string& out, RtfTables& t, const Document& d, bool inCell, const std::set<std::size_t>* pageBreaks) {
  const auto paras = paragraphs(d);
  for (std::size_t p = 0; p < paras.size(); ++p) {
    const auto [b, e] = paras[p];
    const Item& first = d.items[b];
    // The first break at or after the paragraph's start counts if it lies before its end: for
    // items [3,6) and a break at 5 the whole paragraph moves to the new page. Without a set the
    // iterator stays unused.
    const auto brk = pageBreaks ? pageBreaks->lower_bound(b) : std::set<std::size_t>::const_iterator{};
    const bool newPage = pageBreaks && brk != pageBreaks->end() && *brk < e;
    if (first.kind == ItemKind::Table) {
      if (!inCell) {
        if (newPage) out += "\\page\n";
        rtfTable(out, t, *first.table);
      } else {
        // A table inside a cell gives its cells' paragraphs to the cell,
        // one after the other (RTF's nested tables are not written).
        for (const auto& row : first.table->rows)
          for (const Cell& cell : row) rtfBody(out, t, cell.content, true);
      }
      continue;
    }
    rtfParaCodes(out, paraStyleOf(d, first.paraNo));
    if (newPage) out += "\\pagebb";
    if (inCell) out += "\\intbl";
    out += ' ';
    if (first.kind == ItemKind::Break) {
      out += "\\brdrb\\brdrs\\brdrw10 ";
    } else {
      for (std::size_t i = b; i < e; ++i) {
        const Item& it = d.items[i];
        if (it.kind == ItemKind::Text) {
          rtfRun(out, t, textStyleOf(d, it.styleNo), it.text);
        } else if (it.kind == ItemKind::Picture) {
          // \picw and \pich: the bitmap's own size in pixels (the PNG
          // header's), which readers need beside the size on paper.
          out += "{\\pict\\pngblip\\picw" + std::to_string(pngDimension(it.picture, 16)) + "\\pich" +
                 std::to_string(pngDimension(it.picture, 20)) + "\\picwgoal" + std::to_string(twips(it.widthPt)) +
                 "\\pichgoal" + std::to_string(twips(it.heightPt)) + '\n';
          static const char* hex = "0123456789abcdef";
          for (std::size_t k = 0; k < it.picture.size(); ++k) {
            out += hex[it.picture[k] >> 4];
            out += hex[it.picture[k] & 15];
            if (k % 64 == 63) out += '\n';
          }
          out += '}';
        }
      }
    }
    out += "\\par\n";
  }
}

} // namespace

std::string toRtf(const Document& doc, const RtfOptions& opt) {
  RtfTables t;
  // Takes number 0, which \deff0 names as the default font.
  t.font("Times New Roman");
  t.collect(doc);
  // The body goes to a string of its own ahead of the header, as writing a run can still add an
  // entry, such as the font of the fallback style; the tables are complete afterwards.
  std::string body;
  rtfBody(body, t, doc, false, opt.pageBreaks);
  std::string out = "{\\rtf1\\ansi\\ansicpg1251\\deff0\\uc1\n{\\fonttbl";
  for (std::size_t i = 0; i < t.fonts.size(); ++i) {
    out += "{\\f" + std::to_string(i) + "\\fnil\\fcharset204 ";
    rtfEscape(out, t.fonts[i]);
    out += ";}";
  }
  out += "}\n{\\colortbl";
  // Order gives the number, so the first entry is the black of \cf0. Colours hold red in bits 16
  // to 23: 0xFF8000 is written as 255, 128, 0.
  for (std::uint32_t c : t.colors)
    out += "\\red" + std::to_string((c >> 16) & 255) + "\\green" + std::to_string((c >> 8) & 255) + "\\blue" +
           std::to_string(c & 255) + ";";
  out += "}\n";
  if (doc.backColor != kNoColor) {
    // The fill colour of the background shape is a Windows colour value.
    out += "\\viewbksp1{\\*\\background{\\shp{\\*\\shpinst{\\sp{\\sn fillColor}{\\sv " +
           std::to_string(swapRedBlue(doc.backColor)) +
           "}}{\\sp{\\sn fFilled}{\\sv 1}}{\\sp{\\sn fBackground}{\\sv 1}}}}}\n";
  }
  if (opt.page) {
    const RtfPage& p = *opt.page;
    out += "\\paperw" + std::to_string(p.paperWidth) + "\\paperh" + std::to_string(p.paperHeight) + "\\margl" +
           std::to_string(p.marginLeft) + "\\margr" + std::to_string(p.marginRight) + "\\margt" +
           std::to_string(p.marginTop) + "\\margb" + std::to_string(p.marginBottom);
    if (p.landscape) out += "\\landscape";
    out += '\n';
  }
  if (!opt.extra.empty()) {
    // Put in as it stands, without escaping: the caller must pass valid RTF with balanced braces.
    out += opt.extra;
    out += '\n';
  }
  out += body;
  out += "}";
  return out;
}

// ---- HTML writer -------------------------------------------------------------

namespace {

// Going byte by byte is right for UTF-8, as the bytes of longer characters are 0x80 or above and
// match no case. Dropping '\r' lets a CR LF give one line break.
void htmlEscape(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "<br>"; break;
      case '\r': break;
      default: out += c;
    }
  }
}

std::string cssColor(std::uint32_t c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%06x", c & 0xFFFFFFu);
  return buf;
}

std::string cssNumber(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

void htmlBody(std::string& out, const Document& d) {
  for (const auto& [b, e] : paragraphs(d)) {
    const Item& first = d.items[b];
    if (first.kind == ItemKind::Table) {
      const Table& tab = *first.table;
      out += "<table style=\"border-collapse: collapse;\"";
      if (tab.borderPt > 0) out += " border=\"1\"";
      out += ">\n";
      std::string cellStyle;
      if (tab.borderPt > 0)
        cellStyle += "border: " + cssNumber(tab.borderPt) + "pt solid " + cssColor(tab.borderColor) + ";";
      for (const auto& row : tab.rows) {
        out += "<tr>";
        for (std::size_t c = 0; c < row.size(); ++c) {
          const Cell& cell = row[c];
          out += "<td";
          if (cell.colSpan > 1) out += " colspan=\"" + std::to_string(cell.colSpan) + "\"";
          const std::uint32_t back = cell.backColor != kNoColor ? cell.backColor : tab.backColor;
          std::string style = cellStyle;
          if (back != kNoColor) style += " background-color: " + cssColor(back) + ";";
          if (!style.empty()) out += " style=\"" + style + "\"";
          out += ">";
          htmlBody(out, cell.content);
          out += "</td>";
          c += static_cast<std::size_t>(std::max(1, cell.colSpan) - 1);
        }
        out += "</tr>\n";
      }
      out += "</table>\n";
      continue;
    }
    if (first.kind == ItemKind::Break) {
      out += "<hr>\n";
      continue;
    }
    const ParaStyle& ps = paraStyleOf(d, first.paraNo);
    // Indexed by the value of Align, so the order here must follow that of the enumeration.
    static const char* aligns[] = {"left", "center", "right", "justify"};
    // The margin of 0 comes first since later declarations win: the single sides and spaces below
    // override it.
    out += "<p style=\"margin: 0; text-align: ";
    out += aligns[static_cast<int>(ps.align)];
    out += ";";
    if (ps.leftIndentPt != 0) out += " margin-left: " + cssNumber(ps.leftIndentPt) + "pt;";
    if (ps.rightIndentPt != 0) out += " margin-right: " + cssNumber(ps.rightIndentPt) + "pt;";
    if (ps.firstIndentPt != 0) out += " text-indent: " + cssNumber(ps.firstIndentPt) + "pt;";
    if (ps.spaceBeforePt != 0) out += " margin-top: " + cssNumber(ps.spaceBeforePt) + "pt;";
    if (ps.spaceAfterPt != 0) out += " margin-bottom: " + cssNumber(ps.spaceAfterPt) + "pt;";
    out += "\">";
    for (std::size_t i = b; i < e; ++i) {
      const Item& it = d.items[i];
      if (it.kind == ItemKind::Picture) {
        // CSS has 96 pixels to 72 points, hence 4/3: 72 pt gives 96. The image travels inside the
        // page as base64, so the HTML needs no second file for it.
        out += "<img width=\"" + cssNumber(it.widthPt * 4 / 3) + "\" height=\"" + cssNumber(it.heightPt * 4 / 3) +
               "\" src=\"data:image/png;base64," + base64Encode(it.picture) + "\">";
        continue;
      }
      const TextStyle& s = textStyleOf(d, it.styleNo);
      out += "<span style=\"font-family: '";
      htmlEscape(out, s.fontName);
      out += "'; font-size: " + cssNumber(s.sizePt) + "pt; color: " + cssColor(s.color) + ";";
      if (s.bold) out += " font-weight: bold;";
      if (s.italic) out += " font-style: italic;";
      // Both lines go in one declaration; a second text-decoration would replace the first.
      if (s.underline || s.strikeOut)
        out += std::string(" text-decoration:") + (s.underline ? " underline" : "") +
               (s.strikeOut ? " line-through" : "") + ";";
      if (s.backColor != kNoColor) out += " background-color: " + cssColor(s.backColor) + ";";
      out += "\">";
      // An empty run gets a blank that does not collapse, so that an empty paragraph keeps the
      // height of a line.
      if (it.text.empty()) out += "&nbsp;";
      else htmlEscape(out, it.text);
      out += "</span>";
    }
    out += "</p>\n";
  }
}

// Adds one line per paragraph to a list shared with the calls for cells, so a table comes out as
// its cells' paragraphs, row by row. A picture adds no text, and a paragraph of pictures alone
// leaves an empty line.
void textBody(std::vector<std::string>& lines, const Document& d) {
  for (const auto& [b, e] : paragraphs(d)) {
    const Item& first = d.items[b];
    if (first.kind == ItemKind::Table) {
      for (const auto& row : first.table->rows)
        for (const auto& cell : row) textBody(lines, cell.content);
      continue;
    }
    if (first.kind == ItemKind::Break) {
      lines.emplace_back(40, '-');
      continue;
    }
    std::string line;
    for (std::size_t i = b; i < e; ++i)
      if (d.items[i].kind == ItemKind::Text) line += d.items[i].text;
    lines.push_back(std::move(line));
  }
}

} // namespace

std::string toHtml(const Document& doc, std::string_view title, std::string_view charset) {
  std::string out = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"";
  htmlEscape(out, charset);
  out += "\">\n<title>";
  htmlEscape(out, title);
  out += "</title>\n</head>\n<body";
  if (doc.backColor != kNoColor) out += " bgcolor=\"" + cssColor(doc.backColor) + "\"";
  out += ">\n";
  htmlBody(out, doc);
  out += "</body>\n</html>\n";
  return out;
}

std::string toText(const Document& doc, std::string_view lineBreak) {
  std::vector<std::string> lines;
  textBody(lines, doc);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += lineBreak;
    out += lines[i];
  }
  return out;
}

std::string firstParagraphText(const Document& doc) {
  const std::string text = toText(doc, "\n");
  return text.substr(0, text.find('\n'));
}

// ---- RTF reader ---------------------------------------------------------------

bool looksLikeRtf(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\r' || bytes[i] == '\n' || bytes[i] == '\t')) ++i;
  return bytes.substr(i, 5) == "{\\rtf";
}

namespace {

// Latin-1 stands for code page 1252 where a font or the document names it.
std::string decodeByte(unsigned char b, int codePage) {
  if (b < 0x80) return std::string(1, static_cast<char>(b));
  if (codePage == 1251) return fromCp1251(std::string(1, static_cast<char>(b)));
  std::string out;
  appendUtf8(out, b);
  return out;
}

// What a group's text means. In the two tables text arrives as entries closed by ';', and in Skip
// it is dropped.
enum class Dest { Body, FontTable, ColorTable, Skip };

// Copied to a stack at '{' and brought back at '}', so whatever a group sets here ends with the
// group.
struct RtfState {
  TextStyle chr;
  int font = 0;
  bool skip = false;   // inside a destination that carries no text
  int uc = 1;          // characters to skip after \uN
  bool inTable = false;
  Dest dest = Dest::Body;  // what the group's text is
};

// The largest document the reader builds, far above any conclusion and
// read in well under a few seconds: items (runs of text, paragraphs,
// tables) and bytes of text. A document within them writes as RTF that reads
// back within them.
constexpr std::size_t kMaxRtfItems = 200000;
constexpr std::size_t kMaxRtfText = 16u << 20;

struct CellBuild {
  Document content;
  double rightTwips = 0;
};

class RtfReader {
public:
  RtfReader(std::string_view s, Document& doc) : s_(s), doc_(doc) {}

  // Reads the root group character by character. Control words change the state or act at once,
  // other characters go to text(). Line ends in the source mean nothing in RTF and are dropped.
  void run() {
    if (!looksLikeRtf(s_)) throw RichTextError("not an RTF document");
    while (pos_ < s_.size() && s_[pos_] != '{') ++pos_;
    int depth = 0;
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c == '{') {
        ++pos_;
        stack_.push_back(st_);
        ++depth;
        if (depth > 200) throw RichTextError("RTF groups nested too deeply");
        continue;
      }
      if (c == '}') {
        ++pos_;
        if (stack_.empty()) throw RichTextError("RTF groups do not balance");
        st_ = stack_.back();
        stack_.pop_back();
        --depth;
        if (depth == 0) break;
        continue;
      }
      if (c == '\\') {
        controlWord();
        continue;
      }
      ++pos_;
      if (c == '\r' || c == '\n') continue;
      // 8-bit characters written as they are stand in the code page.
      text(decodeByte(static_cast<unsigned char>(c), codePage()));
    }
    if (depth != 0) throw RichTextError("RTF document is truncated (groups do not balance)");
    // The document is its root group: what follows it would be lost.
    for (; pos_ < s_.size(); ++pos_)
      if (const char c = s_[pos_]; c != ' ' && c != '\r' && c != '\n' && c != '\t' && c != '\0')
        throw RichTextError("RTF document has text after its closing brace (at byte " + std::to_string(pos_) + ")");
    // The last paragraph may lack its \par and the last table may have no paragraph after it, so
    // what is still gathered is handed on here, innermost first.
    flushRun();
    if (!cur_.items.empty()) endParagraph(false);
    if (!pendingCells_.empty()) flushTable();
    // Cells share the document's style sheet.
    for (auto& it : out_.items)
      if (it.table)
        for (auto& row : it.table->rows)
          for (auto& c : row) c.content.styles = doc_.styles;
    // Items reach the caller's document at this point and not before, so a throw leaves its old
    // items in place, though its style sheet may have grown by then.
    doc_.items = std::move(out_.items);
  }

private:
  void enterDest(Dest d) {
    // Skip lasts until its group closes: in a group opened with \* the destination word that
    // follows changes nothing. Inside a font or colour table Skip can still be entered, but the
    // other table cannot.
    if (st_.dest == Dest::Skip) return;
    if (st_.dest != Dest::Body && d != Dest::Skip) return;
    st_.dest = d;
  }

  void finishFontName() {
    const std::string name = trimSpaces(fontName_);
    fonts_[fontNo_] = {name, fontCharset_};
    fontName_.clear();
  }

  int codePage() const {
    // The font decides before the document: its charset picks 1251 or 1252. A font not listed or
    // with another charset leaves the choice to \ansicpg, or to 1251 when there was none.
    auto f = fonts_.find(st_.font);
    if (f != fonts_.end()) {
      if (f->second.charset == 204) return 1251;
      if (f->second.charset == 0) return 1252;
    }
    return docCodePage_;
  }

  // Called with pos_ on a backslash and leaves it behind the whole control. In "\fs24 Text" the
  // word is fs, the argument 24, the one blank is eaten and pos_ ends on the T.
  void controlWord() {
    ++pos_;  // the backslash
    if (pos_ >= s_.size()) return;
    const char c = s_[pos_];
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++pos_;
      switch (c) {
        case '\'': {
          const auto hex = [](char h) {
            return h >= '0' && h <= '9'   ? h - '0'
                   : h >= 'a' && h <= 'f' ? h - 'a' + 10
                   : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                          : -1;
          };
          // Exactly two hex digits: anything else (a brace among them) is no
          // byte, and guessing one would misread the groups around it.
          const int hi = pos_ < s_.size() ? hex(s_[pos_]) : -1;
          const int lo = pos_ + 1 < s_.size() ? hex(s_[pos_ + 1]) : -1;
          if (hi < 0 || lo < 0)
            throw RichTextError("RTF escape \\' not followed by two hex digits (at byte " + std::to_string(pos_ - 2) +
                                ")");
          const int v = hi * 16 + lo;
          pos_ += 2;
          if (skipChars_ > 0) {
            --skipChars_;
            return;
          }
          text(decodeByte(static_cast<unsigned char>(v), codePage()));
          return;
        }
        case '*': enterDest(Dest::Skip); return;
        case '\\':
        case '{':
        case '}': text(std::string(1, c)); return;
        case '~': text("\xC2\xA0"); return;
        case '-': return;
        case '_': text("-"); return;
        case '\r':
        case '\n': newParagraph(); return;
        default: return;
      }
    }
    std::size_t b = pos_;
    while (pos_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    const std::string word(s_.substr(b, pos_ - b));
    bool hasArg = false;
    long arg = 0;
    b = pos_;
    if (pos_ < s_.size() && (s_[pos_] == '-' || std::isdigit(static_cast<unsigned char>(s_[pos_])))) {
      // A sign and at most ten digits.
      if (s_[pos_] == '-') ++pos_;
      const std::size_t digits = pos_;
      while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_])) && pos_ - digits < 10) ++pos_;
      // A lone "-" holds no digits and stol would throw on it, so it counts as 0. Ten digits stay
      // well inside a 64-bit long.
      arg = std::stol(std::string(s_.substr(b, pos_ - b)) == "-" ? "0" : std::string(s_.substr(b, pos_ - b)));
      hasArg = true;
    }
    if (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
    word_(word, hasArg, arg);
  }

  void word_(const std::string& w, bool hasArg, long arg) {
    // A toggle without a number turns on: \b and \b1 set bold, \b0 clears it.
    const bool on = !hasArg || arg != 0;
    if (w == "fonttbl") return enterDest(Dest::FontTable);
    if (w == "colortbl") {
      enterDest(Dest::ColorTable);
      color_ = 0;
      colorSet_ = false;
      return;
    }
    // Groups whose text is not part of the running text; they are dropped up to their closing
    // brace.
    if (w == "pict" || w == "stylesheet" || w == "info" || w == "header" || w == "footer" || w == "headerl" ||
        w == "headerr" || w == "footerl" || w == "footerr" || w == "object" || w == "listtable" ||
        w == "listoverridetable" || w == "themedata" || w == "colorschememapping" || w == "latentstyles" ||
        w == "datastore" || w == "xmlnstbl" || w == "rsidtbl" || w == "generator" || w == "fldinst" || w == "pntext" ||
        w == "footnote" || w == "shp" || w == "nonshppict" || w == "bkmkstart" || w == "bkmkend")
      return enterDest(Dest::Skip);
    if (st_.dest == Dest::Skip) return;
    if (st_.dest == Dest::FontTable) {
      if (w == "f") {
        fontNo_ = static_cast<int>(arg);
        // Reset, so that a font without \fcharset does not take that of the entry before.
        fontCharset_ = -1;
        fontName_.clear();
      } else if (w == "fcharset") {
        fontCharset_ = static_cast<int>(arg);
      }
      return;
    }
    if (st_.dest == Dest::ColorTable) {
      // Each part replaces its own byte of color_, in whatever order they come; & 255 keeps it
      // inside that byte.
      if (w == "red") color_ = (color_ & 0x00FFFF) | (static_cast<std::uint32_t>(arg & 255) << 16);
      if (w == "green") color_ = (color_ & 0xFF00FF) | (static_cast<std::uint32_t>(arg & 255) << 8);
      if (w == "blue") color_ = (color_ & 0xFFFF00) | static_cast<std::uint32_t>(arg & 255);
      colorSet_ = true;
      return;
    }
    if (w == "ansicpg") docCodePage_ = static_cast<int>(arg);
    else if (w == "par") newParagraph();
    else if (w == "line") text("\n");
    else if (w == "tab") text("\t");
    else if (w == "emdash") text("—");
    else if (w == "endash") text("–");
    else if (w == "bullet") text("•");
    else if (w == "lquote") text("‘");
    else if (w == "rquote") text("’");
    else if (w == "ldblquote") text("“");
    else if (w == "rdblquote") text("”");
    else if (w == "uc") st_.uc = static_cast<int>(std::max(0L, arg));
    else if (w == "u") {
      // The signed argument goes back to its 16-bit unit: -10179 becomes 55357, which is 0xD83D.
      std::uint32_t cp = static_cast<std::uint16_t>(static_cast<std::int16_t>(arg));
      if (cp >= 0xD800 && cp < 0xDC00) {
        unpairedSurrogate();
        highSurrogate_ = cp;
      } else {
        // 0xD83D and 0xDE00 join as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The high half is
        // cleared before text() runs, which would otherwise add U+FFFD for it.
        if (cp >= 0xDC00 && cp < 0xE000) {
          // a low surrogate stands only after a high one
          cp = highSurrogate_ ? 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (cp - 0xDC00) : 0xFFFD;
          highSurrogate_ = 0;
        }
        std::string u;
        appendUtf8(u, cp);
        text(u);
      }
      // Set after text(), or the character itself would be dropped as its own fallback. Each half
      // of a pair has a fallback of its own.
      skipChars_ = st_.uc;
    } else if (w == "plain") {
      st_.chr = TextStyle{};
      // The fresh style has lost the font name while the group's font number stays, so the name is
      // looked up again.
      applyFont();
    } else if (w == "f") {
      st_.font = static_cast<int>(arg);
      applyFont();
    } else if (w == "fs") st_.chr.sizePt = hasArg ? static_cast<double>(arg) / 2 : 12;
    else if (w == "b") st_.chr.bold = on;
    else if (w == "i") st_.chr.italic = on;
    else if (w == "ul") st_.chr.underline = on;
    else if (w == "ulnone") st_.chr.underline = false;
    else if (w == "strike") st_.chr.strikeOut = on;
    else if (w == "cf") st_.chr.color = colorAt(arg, 0x000000);
    else if (w == "highlight" || w == "cb" || w == "chcbpat")
      st_.chr.backColor = arg == 0 ? kNoColor : colorAt(arg, kNoColor);
    else if (w == "pard") {
      para_ = ParaStyle{};
      // \intbl has to follow \pard, which is the order rtfBody writes.
      st_.inTable = false;
    } else if (w == "ql") para_.align = Align::Left;
    else if (w == "qc") para_.align = Align::Center;
    else if (w == "qr") para_.align = Align::Right;
    else if (w == "qj") para_.align = Align::Justify;
    else if (w == "li") para_.leftIndentPt = static_cast<double>(arg) / 20;
    else if (w == "ri") para_.rightIndentPt = static_cast<double>(arg) / 20;
    else if (w == "fi") para_.firstIndentPt = static_cast<double>(arg) / 20;
    else if (w == "sb") para_.spaceBeforePt = static_cast<double>(arg) / 20;
    else if (w == "sa") para_.spaceAfterPt = static_cast<double>(arg) / 20;
    else if (w == "trowd") {
      rowRights_.clear();
    } else if (w == "cellx") rowRights_.push_back(static_cast<double>(arg));
    else if (w == "intbl") st_.inTable = true;
    else if (w == "cell") endCell();
    else if (w == "row") endRow();
  }

  std::uint32_t colorAt(long i, std::uint32_t dflt) const {
    if (i < 0 || static_cast<std::size_t>(i) >= colors_.size()) return dflt;
    return colors_[static_cast<std::size_t>(i)];
  }

  void applyFont() {
    auto f = fonts_.find(st_.font);
    if (f != fonts_.end() && !f->second.name.empty()) st_.chr.fontName = f->second.name;
  }

  // A high surrogate not followed by its low one stands for U+FFFD.
  void unpairedSurrogate() {
    if (!highSurrogate_) return;
    highSurrogate_ = 0;
    if (!runText_.empty() && !(runStyle_ == st_.chr)) flushRun();
    runStyle_ = st_.chr;
    runText_ += "\xEF\xBF\xBD";
  }

  void text(const std::string& t) {
    if (st_.dest == Dest::Skip) return;
    if (st_.dest == Dest::FontTable) {
      // Comparing the whole of t works because run() passes one character at a time, so a ';'
      // arrives alone.
      if (t == ";") finishFontName();
      else fontName_ += t;
      return;
    }
    if (st_.dest == Dest::ColorTable) {
      if (t == ";") {
        colors_.push_back(colorSet_ ? color_ : 0x000000);
        color_ = 0;
        colorSet_ = false;
      }
      return;
    }
    if (skipChars_ > 0) {
      --skipChars_;
      return;
    }
    unpairedSurrogate();
    // A run holds one style, so a change of style closes the run before the new text is added.
    if (!runText_.empty() && !(runStyle_ == st_.chr)) flushRun();
    runStyle_ = st_.chr;
    // Counted before the text is added, so runText_ does not take in the text that breaks the
    // bound.
    if ((textBytes_ += t.size()) > kMaxRtfText)
      throw RichTextError("RTF document too large: more than " + std::to_string(kMaxRtfText) + " bytes of text");
    runText_ += t;
  }

  // One more item of the document, within its bound.
  void countItem() {
    if (++items_ > kMaxRtfItems)
      throw RichTextError("RTF document too large: more than " + std::to_string(kMaxRtfItems) +
                          " paragraphs, runs of text and tables");
  }

  void flushRun() {
    if (runText_.empty()) return;
    countItem();
    const int style = doc_.styles.textStyleFor(runStyle_);
    Item it;
    it.text = std::move(runText_);
    it.styleNo = style;
    it.newPara = cur_.items.empty();
    cur_.items.push_back(std::move(it));
    runText_.clear();
  }

  // Ends the paragraph being read: into the current cell when inside a
  // table, else into the document.
  void endParagraph(bool inCell) {
    flushRun();
    const int paraNo = doc_.styles.paraStyleFor(para_);
    Document& target = inCell ? cell_.content : out_;
    // A paragraph outside the table ends it, and the table has to enter the document before this
    // paragraph does.
    if (!inCell && !pendingCells_.empty()) flushTable();
    // A paragraph without text still takes a place: it becomes one empty item in the style now
    // set.
    if (cur_.items.empty()) {
      countItem();
      Item it;
      it.styleNo = doc_.styles.textStyleFor(st_.chr);
      cur_.items.push_back(std::move(it));
    }
    for (std::size_t i = 0; i < cur_.items.size(); ++i) {
      Item it = std::move(cur_.items[i]);
      it.paraNo = paraNo;
      it.newPara = i == 0;
      target.items.push_back(std::move(it));
    }
    cur_.items.clear();
  }

  void newParagraph() {
    if (st_.dest != Dest::Body) return;
    endParagraph(st_.inTable);
  }

  void endCell() {
    flushRun();
    // rtfBody closes a cell's last paragraph with \par before \cell, so an empty paragraph at this
    // point is the end of the cell and not one more line.
    if (!cur_.items.empty()) endParagraph(true);
    rowCells_.push_back(std::move(cell_));
    cell_ = CellBuild{};
  }

  void endRow() {
    std::vector<Cell> row;
    for (std::size_t i = 0; i < rowCells_.size(); ++i) {
      Cell c;
      c.content.items = std::move(rowCells_[i].content.items);
      row.push_back(std::move(c));
    }
    // The first row sets the widths and a row with more edges replaces them. Edges become widths
    // by difference: 2000 and 5000 twips give 100 and 150 pt, and an edge left of the one before
    // gives 0.
    if (widths_.empty() || widths_.size() < rowRights_.size()) {
      widths_.clear();
      double left = 0;
      for (double r : rowRights_) {
        widths_.push_back(std::max(0.0, (r - left) / 20));
        left = r;
      }
    }
    // Rows wait here until text outside the table or the end of the document closes it, so rows
    // that follow each other form one table.
    pendingCells_.push_back(std::move(row));
    rowCells_.clear();
  }

  void flushTable() {
    countItem();
    Item it;
    it.kind = ItemKind::Table;
    it.styleNo = kTableStyle;
    it.table = std::make_shared<Table>();
    it.table->rows = std::move(pendingCells_);

    it.table->columnWidthsPt = widths_;
    pendingCells_.clear();
    widths_.clear();
    out_.items.push_back(std::move(it));
  }

  struct FontDef {
    std::string name;
    int charset = -1;
  };

  std::string_view s_;
  Document& doc_;
  Document out_;
  Document cur_;  // runs of the paragraph being read
  std::size_t pos_ = 0;
  RtfState st_;
  std::vector<RtfState> stack_;
  std::map<int, FontDef> fonts_;
  int fontNo_ = 0, fontCharset_ = -1;
  std::string fontName_;
  std::vector<std::uint32_t> colors_;
  std::uint32_t color_ = 0;
  bool colorSet_ = false;
  int docCodePage_ = 1251;
  int skipChars_ = 0;
  std::uint32_t highSurrogate_ = 0;
  std::size_t items_ = 0, textBytes_ = 0;
  std::string runText_;
  TextStyle runStyle_;
  ParaStyle para_;
  CellBuild cell_;
  std::vector<CellBuild> rowCells_;
  std::vector<double> rowRights_;
  std::vector<double> widths_;
  std::vector<std::vector<Cell>> pendingCells_;
};

} // namespace

void readRtf(std::string_view rtf, Document& doc) {
  RtfReader r(rtf, doc);
  r.run();
}

namespace {

// Flattens the parsed tree into paragraphs. Bold, italic and underline are taken from the tags;
// sizes, colours and alignment are not read. open_ and blank_ carry from one text node to the
// next, so the nodes have to be visited in document order.
class HtmlReader {
public:
  explicit HtmlReader(Document& doc) : doc_(doc) {}

  void walk(const xmlNode* n, TextStyle style, bool pre = false) {
    for (; n; n = n->next) {
      if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
        if (pre) preformatted(reinterpret_cast<const char*>(n->content), style);
        else text(reinterpret_cast<const char*>(n->content), style);
        continue;
      }
      if (n->type != XML_ELEMENT_NODE) continue;
      const std::string name = lowerAscii(reinterpret_cast<const char*>(n->name));
      if (name == "head" || name == "script" || name == "style" || name == "title" || name == "noscript") continue;
      if (name == "br") {
        endParagraph(true);
        continue;
      }
      TextStyle inner = style;
      if (name == "b" || name == "strong" || name == "th" ||
          (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6'))
        inner.bold = true;
      if (name == "i" || name == "em") inner.italic = true;
      if (name == "u") inner.underline = true;
      const bool block = isBlock(name);
      // Called on both sides, so text before, inside and after a block does not share a paragraph.
      // Nested blocks add no empty paragraphs, because a second call finds none open.
      if (block) endParagraph(false);
      walk(n->children, inner, pre || name == "pre");
      if (block) endParagraph(false);
      else if (name == "td") space(style);
    }
  }

  // The last paragraph without its trailing blank.
  void finish() { trimEnd(); }

private:
  // Cells are not in the list and rows are, so the cells of one row share a paragraph.
  static bool isBlock(const std::string& n) {
    static const char* const blocks[] = {"p",    "div",     "li",         "tr",     "h1",    "h2",      "h3",
                                         "h4",   "h5",      "h6",         "ul",     "ol",    "dl",      "dt",
                                         "dd",   "pre",     "blockquote", "table",  "hr",    "address", "center",
                                         "body", "article", "aside",      "footer", "form",  "header",  "main",
                                         "nav",  "section", "fieldset",   "thead",  "tbody", "tfoot"};
    for (const char* b : blocks)
      if (n == b) return true;
    return false;
  }

  void trimEnd() {
    // Without an open paragraph the last item belongs to finished text and is left alone.
    if (!open_ || doc_.items.empty()) return;
    std::string& t = doc_.items.back().text;
    t.resize(trimEndView(t, " ").size());
  }

  // A block ends the paragraph that holds text; a line break also an
  // empty one.
  void endParagraph(bool lineBreak) {
    // With two line breaks after "a" the first closes the paragraph of "a" and the second adds an
    // empty one.
    if (open_) {
      trimEnd();
      open_ = false;
    } else if (lineBreak) {
      doc_.addParagraph("", doc_.styles.textStyleFor(TextStyle{}), 0);
    }
    // A new paragraph starts as if after a blank, which drops its leading whitespace.
    blank_ = true;
  }

  void space(const TextStyle& s) { text(" ", s); }

  // Text inside pre: its blanks kept, each of its lines a paragraph.
  void preformatted(const char* raw, const TextStyle& style) {
    std::string line;
    for (const char* c = raw; c && *c; ++c) {
      if (*c == '\r') continue;
      if (*c != '\n') {
        line += *c;
        continue;
      }
      append(line, style);
      line.clear();
      endParagraph(true);
    }
    append(line, style);
  }

  // Appends the text with its whitespace collapsed to single blanks, none
  // at the start of a paragraph.
  void text(const char* raw, const TextStyle& style) {
    std::string t;
    for (const char* c = raw; c && *c; ++c) {
      const bool white = *c == ' ' || *c == '\n' || *c == '\r' || *c == '\t' || *c == '\f';
      if (white) {
        // blank_ lasts between calls, so the nodes "a " and " b" give "a " and "b", with one blank
        // between them.
        if (!blank_) t += ' ';
        blank_ = true;
      } else {
        t += *c;
        blank_ = false;
      }
    }
    // A blank alone does not open a paragraph; whitespace between blocks would otherwise make
    // paragraphs of its own.
    if (t.empty() || (!open_ && t == " ")) return;
    if (!open_ && t.front() == ' ') t.erase(0, 1);
    append(t, style);
  }

  // Adds the text to the open paragraph (a run of its own when its style
  // differs from the last run's), or opens a paragraph with it.
  void append(const std::string& t, const TextStyle& style) {
    if (t.empty()) return;
    const int st = doc_.styles.textStyleFor(style);
    if (open_ && doc_.items.back().styleNo == st) {
      doc_.items.back().text += t;
    } else if (open_) {
      doc_.addText(t, st);
    } else {
      doc_.addParagraph(t, st, 0);
      open_ = true;
    }
  }

  Document& doc_;
  bool open_ = false;   // a paragraph with text is open
  bool blank_ = true;   // the last character given was whitespace
};

} // namespace

namespace {

// The HTML parser's reading of start tags, as far as their attributes go:
// a tag is '<' and a name; then, until '>' or "/>", attributes, each a
// name, blanks, and with '=' and blanks a value (in double or single quotes,
// which may hold '>', or up to a blank or '>'); a piece that does not start
// as a name is skipped up to a blank or the tag's end. A name is read in
// pieces of at most 100 characters, each piece one attribute.
enum class TagState : std::size_t {
  TagName,
  AttributeName,
  AfterName,
  AfterEquals,
  DoubleQuoted,
  SingleQuoted,
  Unquoted,
  Between,
  Skipped,
  Count
};
constexpr std::size_t kTagStates = static_cast<std::size_t>(TagState::Count);
constexpr std::size_t kHtmlNamePiece = 100;

bool isHtmlBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool startsHtmlName(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c == '.';
}
bool inHtmlName(char c) { return startsHtmlName(c) || (c >= '0' && c <= '9') || c == '-'; }

// For each state, the most attributes a tag in it has read so far (-1: no
// tag is in it).
using TagCounts = std::array<long long, kTagStates>;

TagCounts noTags() {
  TagCounts t;
  t.fill(-1);
  return t;
}

// The tags' states after the character c at `offset` into its run of name
// characters (next: the character after it).
TagCounts tagStep(TagCounts now, char c, char next, std::size_t offset) {
  using S = TagState;
  // Follows several readings of the text at once: a '<' inside a quoted value may also begin a tag
  // in another reading. A state keeps the largest count alone, which is enough for an upper bound.
  const auto at = [&](S s) -> long long& { return now[static_cast<std::size_t>(s)]; };
  const auto move = [&](S from, S to) {
    at(to) = std::max(at(to), at(from));
    at(from) = -1;
  };
  const bool blank = isHtmlBlank(c), name = inHtmlName(c), end = c == '>' || (c == '/' && next == '>');
  // What ends here without taking the character.
  if (!name) move(S::TagName, S::Between);
  // The order of these moves matters, as one character can end several states in turn: a '>' right
  // after a name goes from AttributeName to AfterName and on to Between.
  if (!name) move(S::AttributeName, S::AfterName);
  if (!blank && c != '=') move(S::AfterName, S::Between);
  if (!blank && c != '"' && c != '\'') move(S::AfterEquals, S::Unquoted);
  if (blank || c == '>') move(S::Unquoted, S::Between);
  if (blank || end) move(S::Skipped, S::Between);
  // Starts empty, so a reading not carried over below is finished; that is how a tag in Between
  // ends at '>'.
  TagCounts after = noTags();
  const auto to = [&](S s, long long n) {
    if (n >= 0) after[static_cast<std::size_t>(s)] = std::max(after[static_cast<std::size_t>(s)], n);
  };
  // A name of 250 characters right after '<' has new pieces at offsets 100 and 200: the tag's
  // name, then two attributes.
  const bool newPiece = name && offset > 0 && offset % kHtmlNamePiece == 0;
  to(newPiece ? S::AttributeName : S::TagName, at(S::TagName) >= 0 && newPiece ? at(S::TagName) + 1 : at(S::TagName));
  to(S::AttributeName, at(S::AttributeName) >= 0 && newPiece ? at(S::AttributeName) + 1 : at(S::AttributeName));
  if (blank) to(S::AfterName, at(S::AfterName));
  if (c == '=') to(S::AfterEquals, at(S::AfterName));
  if (blank) to(S::AfterEquals, at(S::AfterEquals));
  if (c == '"') to(S::DoubleQuoted, at(S::AfterEquals));
  if (c == '\'') to(S::SingleQuoted, at(S::AfterEquals));
  // Inside quotes nothing but the matching quote ends the value, so a '>' there does not close the
  // tag.
  to(c == '"' ? S::Between : S::DoubleQuoted, at(S::DoubleQuoted));
  to(c == '\'' ? S::Between : S::SingleQuoted, at(S::SingleQuoted));
  to(S::Unquoted, at(S::Unquoted));
  to(S::Skipped, at(S::Skipped));
  // At the tag's end nothing is carried on. Otherwise a character that can start a name begins one
  // more attribute: a tag with b=1 and c counts 1 at b and 2 at c.
  if (!end) {
    if (blank) to(S::Between, at(S::Between));
    else if (startsHtmlName(c)) to(S::AttributeName, at(S::Between) >= 0 ? at(S::Between) + 1 : -1);
    else to(S::Skipped, at(S::Between));
  }
  // A tag begins wherever '<' and a name begin.
  if (c == '<' && startsHtmlName(next)) to(S::TagName, 0);
  return after;
}

} // namespace

// One pass with a fixed number of states, so the time grows with the length of the text alone. The
// result is the largest count that a reading reached, and 0 for a text without tags.
std::size_t htmlAttributesBound(std::string_view html) {
  TagCounts tags = noTags();
  long long most = 0;
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < html.size(); ++i) {
    const char c = html[i], next = i + 1 < html.size() ? html[i + 1] : '\0';
    if (!inHtmlName(c) || i == 0 || !inHtmlName(html[i - 1])) runStart = i;
    const std::size_t offset = i - runStart;
    if (c == '\0') {
      // A NUL may read as the end, a blank or another character: each way.
      TagCounts asBlank = tagStep(tags, ' ', next, offset), asOther = tagStep(tags, '\x01', next, offset);
      for (std::size_t s = 0; s < kTagStates; ++s) tags[s] = std::max(asBlank[s], asOther[s]);
    } else {
      tags = tagStep(tags, c, next, offset);
    }
    // Looked at after each character, since a count disappears from the states once its tag ends.
    for (const long long n : tags) most = std::max(most, n);
  }
  return static_cast<std::size_t>(most);
}

namespace {

// Refuses a text whose start tags the parser would read with more
// attributes than any conclusion has: it compares each with all the
// others before it, so tens of thousands of them in one tag would hold the
// reading for minutes.
void checkHtmlBounds(std::string_view html) {
  if (htmlAttributesBound(html) > xml::kMaxAttributes)
    throw RichTextError("The HTML document has a tag of more than " + std::to_string(xml::kMaxAttributes) +
                        " attributes");
}

} // namespace

void readHtml(std::string_view html, Document& doc) {
  // Text that is not valid UTF-8 is taken as 1251. The parser is then told UTF-8 and to ignore the
  // page's own charset, which would decode the converted text wrongly.
  const std::string utf8 = isUtf8(html) ? std::string(html) : fromCp1251(html);
  // Must come before the parser runs, as the cost lies in its reading.
  checkHtmlBounds(utf8);
  htmlDocPtr d = htmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8",
                                HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC);
  if (!d) throw RichTextError("The HTML document cannot be read");
  // Emptied once the parser has succeeded, so a refused text leaves the items as they were.
  doc.items.clear();
  HtmlReader r(doc);
  r.walk(xmlDocGetRootElement(d), TextStyle{});
  r.finish();
  xmlFreeDoc(d);
}

namespace {

// The page tags of an HTML text: each document type, html and head tag
// dropped, each body tag made the start or end of a div marked as a page's
// body. Tags are found by their names in any letter case.
constexpr std::string_view kPageMark = "data-page-body";

std::string withoutPageTags(const std::string& html) {
  // Names are compared in the lowered copy and text is taken from html by the same offsets, so
  // both must have the same length.
  const std::string lower = lowerAscii(html);
  std::string out;
  out.reserve(html.size());
  std::size_t at = 0;
  while (at < html.size()) {
    const std::size_t lt = html.find('<', at);
    if (lt == std::string::npos) break;
    out.append(html, at, lt - at);
    const auto named = [&](std::string_view name) {
      const std::size_t end = lt + 1 + name.size();
      if (lower.compare(lt + 1, name.size(), name) != 0 || end > lower.size()) return false;
      // The name has to end here, or "head" would also match "header"; the end of the text counts
      // as an end.
      const char next = end < lower.size() ? lower[end] : '>';
      return next == '>' || next == '/' || std::isspace(static_cast<unsigned char>(next));
    };
    const std::size_t gt = html.find('>', lt);
    if (gt == std::string::npos) {
      at = lt;
      break;
    }
    if (named("!doctype") || named("html") || named("/html") || named("head") || named("/head")) {
      at = gt + 1;
    } else if (named("body")) {
      // The attributes move along: a body tag with bgcolor="red" becomes a div with
      // data-page-body="" and bgcolor="red". lt + 5 is the place right behind the tag's name.
      out += "<div " + std::string(kPageMark) + "=\"\"" + html.substr(lt + 5, gt - lt - 5) + ">";
      at = gt + 1;
    } else if (named("/body")) {
      out += "</div>";
      at = gt + 1;
    } else {
      out += '<';
      at = lt + 1;
    }
  }
  out.append(html, at, std::string::npos);
  return out;
}

// A missing attribute and an empty one both give "". xmlGetProp returns a copy that the caller has
// to free.
std::string attribute(xmlNode* n, const char* name) {
  xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
  std::string s = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return s;
}

// Head elements that show nothing go; a page's body div gets its colours
// as its style.
void tidy(xmlNode* n) {
  for (xmlNode* c = n ? n->children : nullptr; c;) {
    // Read before c may be freed, when its next pointer would be gone.
    xmlNode* next = c->next;
    if (c->type == XML_ELEMENT_NODE) {
      const std::string name = lowerAscii(reinterpret_cast<const char*>(c->name));
      if (name == "title" || name == "meta" || name == "link" || name == "base") {
        xmlUnlinkNode(c);
        xmlFreeNode(c);
        c = next;
        continue;
      }
      if (name == "div" && xmlHasProp(c, reinterpret_cast<const xmlChar*>(kPageMark.data()))) {
        xmlUnsetProp(c, reinterpret_cast<const xmlChar*>(kPageMark.data()));
        std::string style;
        for (const auto& [attr, property] : {std::pair{"bgcolor", "background-color"}, std::pair{"text", "color"}}) {
          const std::string value = attribute(c, attr);
          if (value.empty()) continue;
          style += std::string(property) + ": " + value + "; ";
          xmlUnsetProp(c, reinterpret_cast<const xmlChar*>(attr));
        }
        // Colours come before the page's own style, so that style wins: bgcolor="red" with
        // style="color:blue" gives "background-color: red; color:blue". Without colours the style
        // is not touched.
        if (!style.empty()) {
          style += attribute(c, "style");
          style.resize(trimEndView(style, " ").size());
          xmlSetProp(c, reinterpret_cast<const xmlChar*>("style"), reinterpret_cast<const xmlChar*>(style.c_str()));
        }
      }
      tidy(c);
    }
    c = next;
  }
}

} // namespace

// Brings page markup down to what can stand inside another page. Unlike readHtml it returns an
// empty string, and does not throw, for a text over the attribute bound or one the parser gives up
// on.
std::string htmlFragment(std::string_view html) {
  const std::string utf8 = withoutPageTags(xml::xmlSafe(html));
  if (htmlAttributesBound(utf8) > xml::kMaxAttributes) return {};
  htmlDocPtr d = htmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8",
                                HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC);
  if (!d) return {};
  xmlNode* root = xmlDocGetRootElement(d);
  tidy(root);
  xmlBufferPtr buffer = xmlBufferCreate();
  xmlOutputBufferPtr out = xmlOutputBufferCreateBuffer(buffer, nullptr);
  // The parser's own html, head and body hold the fragment.
  for (xmlNode* part = root ? root->children : nullptr; part; part = part->next) {
    const bool wrapper = part->type == XML_ELEMENT_NODE && (xmlStrcasecmp(part->name, BAD_CAST "head") == 0 ||
                                                            xmlStrcasecmp(part->name, BAD_CAST "body") == 0);
    // Anything beside head and body is written whole; of those two the children alone go out,
    // which leaves their tags off.
    if (!wrapper) {
      htmlNodeDumpFormatOutput(out, d, part, "UTF-8", 0);
      continue;
    }
    for (xmlNode* c = part->children; c; c = c->next) htmlNodeDumpFormatOutput(out, d, c, "UTF-8", 0);
  }
  // Flushed before the content is read, or the tail could still be in the output's own buffer.
  xmlOutputBufferFlush(out);
  std::string fragment(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                       static_cast<std::size_t>(xmlBufferLength(buffer)));
  // The output writes into buffer and so has to be closed before buffer is freed; fragment already
  // holds its own copy.
  xmlOutputBufferClose(out);
  xmlBufferFree(buffer);
  xmlFreeDoc(d);
  return fragment;
}

} // namespace plat::rt
