// XML documents through libxml2: parsing from memory or from a file with
// the network and entity expansion off, and the few element helpers the
// readers of the system's documents share.
//
// What reaches the parser is bounded by what the system's documents never
// exceed: at most kMaxDocumentSize bytes, at most kMaxAttributes attributes
// in any one element, and no document type with declarations of its own
// (an internal subset, whose attribute defaults would add to every element).
// The library checks an element's attributes against each other, so a
// document of a few hundred kilobytes with tens of thousands of attributes
// would hold the parse for minutes; such a document is refused at once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <libxml/tree.h>

namespace plat::xml {

inline constexpr std::size_t kMaxDocumentSize = 64u << 20;
inline constexpr std::size_t kMaxAttributes = 64;

inline const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

struct ParseResult {
  Doc doc;
  std::string error;  // the parser's message (with its line) when doc is empty
};

// Whether a document can hold the character (as text or as a character
// reference): tab, line feed, carriage return, U+0020..U+D7FF,
// U+E000..U+FFFD and U+10000..U+10FFFF. The other control characters and
// U+FFFE, U+FFFF make a document that no reader takes.
bool isXmlChar(std::uint32_t cp);
// The UTF-8 text as an XML document can hold it: a malformed byte and each
// character isXmlChar refuses become '?'.
std::string xmlSafe(std::string_view utf8);
// The longest text of one element that the reader takes (longer ones stop
// it: parse refuses the document).
inline constexpr std::size_t kMaxTextLength = 10'000'000;

// Parses a document held in memory. forceUtf8: the bytes are UTF-8 whatever
// the declaration says; otherwise the declared encoding (windows-1251
// included) is honoured. A document that is not well-formed, or whose bytes
// the declared encoding cannot decode, or that the library stops reading
// short (a text of more than 10,000,000 bytes), gives no doc and the
// library's first error as the message; the library prints nothing. A
// document past the bounds above gives no doc and says which bound it
// passed.
ParseResult parse(const void* data, std::size_t size, bool forceUtf8 = false);
// The encoding the document's XML declaration names ("" without one).
std::string declaredEncoding(std::string_view bytes);
// The same for a whole file; FileError when it cannot be read. A file above
// kMaxDocumentSize is not read.
ParseResult parseFile(const std::filesystem::path& file);
// Why the text (UTF-8, or an encoding whose bytes below 0x80 are ASCII)
// passes the bounds of its markup: an element with more than kMaxAttributes
// attributes, or a document type with an internal subset; "" when it does
// not. It reads the markup as the parser does, also where that is not
// well-formed (the parser reads on past such errors), so that no attribute
// the parser reads goes uncounted.
std::string markupBeyondBounds(std::string_view text);

// Whether the node is an element of exactly that name.
bool nameIs(const xmlNode* n, std::string_view name);
// The first child element of exactly that name, or nullptr.
xmlNode* childNamed(xmlNode* parent, std::string_view name);
// Calls f(child) for each child element of parent, in order (none for a
// null parent).
template <class F>
void forEachChildElement(xmlNode* parent, F&& f) {
  for (xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) f(c);
}
// The element's name with its Latin letters upper-cased.
std::string upperName(const xmlNode* n);
// The text content of a node (UTF-8).
std::string textOf(const xmlNode* n);
// The number an element's text holds: a decimal integer of 32 bits, blanks
// around it allowed, never a hex form; std::runtime_error "<element>: not a
// decimal number of 32 bits: <text>" otherwise.
std::int32_t decimalOf(std::string_view text, std::string_view element);

// How addTextChild writes an element of an empty text: as an empty element
// ("<Name/>"), or with an empty text between its tags ("<Name></Name>").
enum class EmptyText { EmptyElement, OpenAndClose };
// Appends a child element of that name holding the text (UTF-8, escaped when
// the document is written).
xmlNode* addTextChild(xmlNode* parent, std::string_view name, std::string_view text,
                      EmptyText empty = EmptyText::EmptyElement);

} // namespace plat::xml
