// The text of an HTML document as paragraphs of a rich-text document, read
// with libxml2's HTML parser (tolerant of the markup that hand-made and
// word-processor pages carry).
#include <libxml/HTMLparser.h>

#include <memory>

#include "platform/RichText.h"

namespace plat::rt {

namespace {

// A no-break space is two other bytes in UTF-8, so it stays as text and does not collapse.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Elements whose content is no text of the page.
bool skipped(std::string_view name) {
  // The comparison is exact: libxml2's HTML parser gives element names in lower case.
  return name == "head" || name == "script" || name == "style" || name == "title" || name == "noscript";
}

// Elements that stand on lines of their own.
bool block(std::string_view name) {
  static constexpr std::string_view kBlocks[] = {"address", "article", "aside", "blockquote", "body",   "center", "dd",
                                                 "div",     "dl",      "dt",    "fieldset",   "footer", "form",   "h1",
                                                 "h2",      "h3",      "h4",    "h5",         "h6",     "header", "hr",
                                                 "html",    "li",      "main",  "nav",        "ol",     "p",      "pre",
                                                 "section", "table",   "tbody", "tfoot",      "thead",  "tr",     "ul"};
  for (std::string_view b : kBlocks)
    if (name == b) return true;
  return false;
}

// Gathers text in line_, which outlives each node, so an inline tag in the middle of a word does
// not split it. Only flush() turns the line into a paragraph.
class HtmlText {
public:
  explicit HtmlText(Document& doc) : doc_(doc) {}

  void walk(xmlNode* node, bool pre) {
    for (xmlNode* n = node; n; n = n->next) {
      if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
        text(reinterpret_cast<const char*>(n->content ? n->content : reinterpret_cast<const xmlChar*>("")), pre);
        continue;
      }
      if (n->type != XML_ELEMENT_NODE) continue;
      const std::string_view name(reinterpret_cast<const char*>(n->name));
      if (skipped(name)) continue;
      if (name == "br") {
        flush();
        continue;
      }
      // Cells are not blocks: a row with the cells A and B becomes the one paragraph "A B".
      if (name == "td" || name == "th") space();
      const bool isBlock = block(name);
      // Ends the parent's text so far; the flush after the children ends the block's own. Text a,
      // a div holding b, then text c give three paragraphs.
      if (isBlock) flush();
      walk(n->children, pre || name == "pre");
      if (isBlock) flush();
    }
  }
  // A line that is empty once its trailing blanks are cut adds nothing, so nested blocks or
  // repeated br elements leave no empty paragraphs.
  void flush() {
    while (!line_.empty() && line_.back() == ' ') line_.pop_back();
    if (!line_.empty()) doc_.addParagraph(line_);
    line_.clear();
  }

private:
  // Adds no blank at the start of a line or after another one, even when the two come from
  // different nodes.
  void space() {
    if (!line_.empty() && line_.back() != ' ') line_ += ' ';
  }
  void text(std::string_view t, bool pre) {
    for (char c : t) {
      if (pre && c == '\n') flush();
      else if (pre && c != '\r') line_ += c;
      else if (isSpace(c)) space();
      else line_ += c;
    }
  }
  Document& doc_;
  std::string line_;
};

} // namespace

void readHtml(std::string_view html, Document& doc) {
  doc.items.clear();
  // The deleter frees the tree on an exception too. IGNORE_ENC keeps a charset declared in the
  // page from overriding the UTF-8 given here.
  const std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> parsed(
      htmlReadMemory(
          html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
          HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC),
      &xmlFreeDoc);
  if (!parsed) return;
  HtmlText reader(doc);
  reader.walk(xmlDocGetRootElement(parsed.get()), false);
  // Takes up text that no closing block has ended.
  reader.flush();
}

} // namespace plat::rt
