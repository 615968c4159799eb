// The rich-text document of the conclusions and the protocol: a flat list of
// items (text runs, pictures, tables, horizontal lines) that refer to a style
// sheet of text styles and paragraph styles by number, as the conclusion
// views and the decision item stream see it. An item either starts a new
// paragraph or continues the one before. Writers give RTF (Windows-1251
// with \u escapes for what the code page lacks), HTML and plain text; a
// small RTF reader turns a received RTF document back into items, adding
// the text and paragraph styles it meets to the style sheet, and an HTML
// reader takes a page's text as paragraphs. Layout is
// done elsewhere (pango); this layer only holds and converts documents.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace plat::rt {

// A document that cannot be read (RTF that is not RTF, unbalanced groups).
class RichTextError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Colours are 0xRRGGBB; kNoColor stands for "none" (transparent background).
inline constexpr std::uint32_t kNoColor = 0xFFFFFFFFu;
// A colour with its red and blue bytes exchanged: a Windows colour value
// (0xBBGGRR, as settings files keep them) to 0xRRGGBB, and back.
inline constexpr std::uint32_t swapRedBlue(std::uint32_t c) {
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

struct TextStyle {
  std::string fontName = "Times New Roman";
  double sizePt = 10;  // font size in points
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  std::uint32_t color = 0x000000;
  std::uint32_t backColor = kNoColor;
  bool operator==(const TextStyle&) const = default;
};

enum class Align { Left, Center, Right, Justify };

struct ParaStyle {
  Align align = Align::Left;
  double leftIndentPt = 0;
  double rightIndentPt = 0;
  double firstIndentPt = 0;  // first line, relative to the left indent
  double spaceBeforePt = 0;
  double spaceAfterPt = 0;
  bool operator==(const ParaStyle&) const = default;
};

// Text style 0 and paragraph style 0 always exist.
struct StyleSheet {
  std::vector<TextStyle> text{TextStyle{}};
  std::vector<ParaStyle> para{ParaStyle{}};
  // Number of an equal style, added when there is none.
  int textStyleFor(const TextStyle& s);
  int paraStyleFor(const ParaStyle& s);
};

// Kind of an item; the style number of a non-text item is its kind code.
enum class ItemKind { Text, Break, Picture, Table };
inline constexpr int kBreakStyle = -1;
inline constexpr int kPictureStyle = -3;
inline constexpr int kTableStyle = -60;
int styleCodeOf(ItemKind k);

class Document;
struct Table;

struct Item {
  ItemKind kind = ItemKind::Text;
  std::string text;         // UTF-8; text items only
  int styleNo = 0;          // text style number (text items); kind code otherwise
  int paraNo = 0;           // paragraph style number
  bool newPara = true;      // starts a paragraph (the first item always does)
  std::vector<std::uint8_t> picture;  // PNG bytes (pictures)
  double widthPt = 0, heightPt = 0;   // picture size
  std::shared_ptr<Table> table;       // tables (owned; deep-copied with the document)
};

struct Cell;

struct Table {
  std::vector<std::vector<Cell>> rows;
  std::vector<double> columnWidthsPt;  // one per column; 0 = share the rest alike
  double borderPt = 0.5;               // cell border width; 0 = no borders
  std::uint32_t borderColor = 0x000000;  // of the cell borders
  std::uint32_t backColor = kNoColor;    // of the cells without a colour of their own
  Cell& cell(std::size_t row, std::size_t col);
  std::size_t columnCount() const;
};

class Document {
public:
  Document() = default;
  Document(const Document& o);
  Document& operator=(const Document& o);
  Document(Document&&) noexcept = default;
  Document& operator=(Document&&) noexcept = default;

  StyleSheet styles;
  std::vector<Item> items;
  std::uint32_t backColor = kNoColor;  // page background; kept by clear()

  void clear() { items.clear(); }
  bool empty() const { return items.empty(); }
  // A text item starting a new paragraph.
  Item& addParagraph(std::string_view text, int styleNo = 0, int paraNo = 0);
  // A text item continuing the current paragraph (starting one when empty).
  Item& addText(std::string_view text, int styleNo = 0);
  Item& addBreak(int paraNo = 0);
  Item& addPicture(std::vector<std::uint8_t> png, double widthPt, double heightPt, int paraNo = 0);
  Table& addTable(std::size_t rows, std::size_t cols, int paraNo = 0);
};

struct Cell {
  Document content;
  std::uint32_t backColor = kNoColor;
  int colSpan = 1;  // cells covered by a span stay in the row, empty
};

// Page set-up written into the RTF header (sizes in twips, 1/1440 inch).
struct RtfPage {
  int paperWidth = 11906;   // A4
  int paperHeight = 16838;
  int marginLeft = 1134, marginRight = 1134, marginTop = 1134, marginBottom = 1134;
  bool landscape = false;
};

struct RtfOptions {
  const RtfPage* page = nullptr;  // no page codes when null
  std::string_view extra;         // further header codes, written after the page codes
  // Items of the document (not of table cells) before which a new page
  // starts; none when null.
  const std::set<std::size_t>* pageBreaks = nullptr;
};

// The whole document as RTF (7-bit text: Cyrillic as \'xx in code page
// 1251, other characters as \uN?); a page background as the standard
// \background shape with \viewbksp1.
std::string toRtf(const Document& doc, const RtfOptions& opt = {});
// The whole document as an HTML page (UTF-8 text declaring the charset
// given: a caller that stores the page in another encoding converts it; a
// page background as the body's bgcolor).
std::string toHtml(const Document& doc, std::string_view title = {}, std::string_view charset = "utf-8");
// Plain text: items of a paragraph joined, paragraphs separated by
// lineBreak (none after the last); a table gives one line per cell, a
// break a line of '-', a picture nothing.
std::string toText(const Document& doc, std::string_view lineBreak = "\r\n");
// The text of the document's first paragraph (its runs joined; a table
// gives its first cell's first line), as the first line of toText.
std::string firstParagraphText(const Document& doc);

// Whether the bytes start as an RTF document ("{\rtf" after blanks).
bool looksLikeRtf(std::string_view bytes);
// Reads an RTF document into items, adding the text and paragraph styles it
// meets to doc.styles (doc's items are replaced). Knows paragraphs,
// character formatting (font, size, bold, italic, underline, strike,
// colours), alignment and indents, \'xx in the document's code page
// (1251 when it names none), \uN with \ucN, tabs, line breaks and simple
// tables; pictures and other destinations are skipped. RichTextError when
// the text is not RTF, its groups do not balance, anything but blanks
// follows its root group, a \' escape is not followed by two hex digits, or
// the document would hold more than 200,000 items (paragraphs, runs of text,
// tables) or 16 MiB of text.
void readRtf(std::string_view rtf, Document& doc);
// Reads an HTML document (UTF-8, or Windows-1251 when it is not UTF-8,
// whatever it declares) into paragraphs of text: block elements (p, div,
// li, tr, headings, ...) and br end a paragraph, whitespace collapses as
// a browser shows it (each line of a pre is a paragraph, blanks kept),
// b/strong/th/headings, i/em and u give bold, italic and underlined runs;
// head, script and style are left out. Pictures and tables give their text
// only. RichTextError when nothing can be parsed, or when a start tag
// would be read with more than xml::kMaxAttributes attributes (the parser
// compares each attribute of a tag with all the others: tens of thousands
// in one tag held it for minutes).
void readHtml(std::string_view html, Document& doc);
// The most attributes that libxml2's HTML parser can read in one start tag
// of the text (UTF-8, as it is handed to the parser): an upper bound,
// counted for every '<' that may begin a tag however the text around it
// reads (comments, scripts, values, and the parser's recovery from markup
// that is not HTML), in one pass.
std::size_t htmlAttributesBound(std::string_view html);
// An HTML text made one well-formed fragment, as an HTML reader takes it
// (libxml2's HTML parser): elements left open are closed, end tags that
// close nothing go. Whole pages in the text, anywhere in it, lose their
// document type, html and head tags (a head's title, meta, link and base
// go; its style sheets stay) and give their body's content as a div that
// keeps the body's attributes, its background (bgcolor) and text colour
// (text) as the div's style. UTF-8 in and out: a malformed byte and a
// character no XML document can hold (a control character) become '?'.
// A text with a start tag of more than xml::kMaxAttributes attributes
// gives "", as one the parser cannot read.
std::string htmlFragment(std::string_view html);

} // namespace plat::rt
