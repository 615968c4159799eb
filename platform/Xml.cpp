#include "platform/Xml.h"

#include <iconv.h>
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "platform/FloatText.h"
#include "platform/Text.h"

namespace plat::xml {

namespace {

// The library's message of an error with its line, without its line end.
std::string messageOf(const xmlError& e) {
  std::string m = e.message ? e.message : "not well-formed";
  m.resize(trimEndView(m, "\n ").size());
  if (e.line > 0) m += " (line " + std::to_string(e.line) + ")";
  return m;
}

// While it lives, every error the library reports on this thread (those of
// the parser and those of its encoding conversion, which it would otherwise
// print on stderr) comes here; the first one is kept.
class ErrorCapture {
public:
  ErrorCapture() : handler_(xmlStructuredError), context_(xmlStructuredErrorContext) {
    xmlSetStructuredErrorFunc(this, &ErrorCapture::take);
  }
  ~ErrorCapture() { xmlSetStructuredErrorFunc(context_, handler_); }
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;
  const std::string& first() const { return first_; }

private:
  static void take(void* self, xmlErrorPtr e) {
    auto* c = static_cast<ErrorCapture*>(self);
    if (e && e->level >= XML_ERR_ERROR && c->first_.empty()) c->first_ = messageOf(*e);
  }
  xmlStructuredErrorFunc handler_;
  void* context_;
  std::string first_;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// The first character of a name, of those in ASCII.
bool startsAsciiName(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; }

// A tag read to its end: its attributes (each run of characters after a
// blank or a quoted value, outside the quotes), where it ends (its '>', or
// the '<' that ends it) and whether it holds a '[' outside its values. A
// quote opens a value only after '='; a '<' ends the tag, also inside a
// value (no value holds one: the parser stops there and reads on from it).
struct Tag {
  std::size_t names = 0;
  std::size_t end = 0;
  bool bracket = false;
};

Tag readTag(std::string_view text, std::size_t at) {
  Tag t;
  char quote = 0;
  bool gap = false, afterEquals = false;
  std::size_t j = at + 1;
  for (; j < text.size() && text[j] != '<'; ++j) {
    const char c = text[j];
    if (quote) {
      if (c == quote) {
        quote = 0;
        gap = true;
      }
    } else if (c == '>') {
      break;
    } else if (isBlank(c)) {
      gap = true;
    } else if ((c == '"' || c == '\'') && afterEquals) {
      quote = c;
      afterEquals = false;
    } else if (c == '=') {
      afterEquals = true;
      gap = false;
    } else {
      afterEquals = false;
      if (gap && c != '/') ++t.names;
      if (c == '[') t.bracket = true;
      gap = false;
    }
  }
  t.end = j;
  return t;
}

// The encodings whose bytes below 0x80 are ASCII wherever they stand, named
// as the declarations name them (letter case, "-" and "_" aside): their
// markup is read from the bytes themselves.
bool asciiCompatible(std::string name) {
  name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return c == '-' || c == '_'; }), name.end());
  name = upperAscii(name);
  for (const char* prefix : {"WINDOWS125", "CP125", "ISO8859", "KOI8"})
    if (name.starts_with(prefix)) return true;
  for (const char* whole : {"UTF8", "USASCII", "ASCII", "CP866", "IBM866"})
    if (name == whole) return true;
  return false;
}

// The text in UTF-8, as far as the encoding decodes it (the parser stops
// where it cannot decode either); "" when the encoding is not known here.
std::string toUtf8(std::string_view bytes, const char* encoding, bool& known) {
  const iconv_t cd = ::iconv_open("UTF-8", encoding);
  known = reinterpret_cast<std::intptr_t>(cd) != -1;  // iconv_open answers (iconv_t)-1 when it cannot
  if (!known) return {};
  std::string out(bytes.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char* to = out.data();
  std::size_t outLeft = out.size();
  ::iconv(cd, &in, &inLeft, &to, &outLeft);  // an undecodable sequence ends it
  ::iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

// Why the document passes a bound of its markup ("" when it does not),
// read in the encoding the parser will read it in.
std::string beyondBounds(std::string_view bytes, bool forceUtf8) {
  const char* encoding = nullptr;
  std::string declared;
  if (!forceUtf8 && bytes.size() >= 2) {
    switch (xmlDetectCharEncoding(reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(std::min<std::size_t>(bytes.size(), 4)))) {
      case XML_CHAR_ENCODING_UTF16LE: encoding = "UTF-16LE"; break;
      case XML_CHAR_ENCODING_UTF16BE: encoding = "UTF-16BE"; break;
      case XML_CHAR_ENCODING_UCS4LE: encoding = "UCS-4LE"; break;
      case XML_CHAR_ENCODING_UCS4BE: encoding = "UCS-4BE"; break;
      case XML_CHAR_ENCODING_EBCDIC: return "the document is EBCDIC text, which no document of the system is";
      default:
        declared = declaredEncoding(bytes);
        if (!declared.empty() && !asciiCompatible(declared)) encoding = declared.c_str();
    }
  }
  if (!encoding) return markupBeyondBounds(bytes);
  bool known = false;
  const std::string text = toUtf8(bytes, encoding, known);
  if (!known) return std::string("the document's encoding ") + encoding + " is not known";
  return markupBeyondBounds(text);
}

ParseResult tooLarge(std::uintmax_t size) {
  ParseResult r;
  r.error = "the document of " + std::to_string(size) + " bytes is larger than " + std::to_string(kMaxDocumentSize) +
            " bytes, more than any document of the system";
  return r;
}

} // namespace

static_assert(kMaxTextLength == XML_MAX_TEXT_LENGTH);

bool isXmlChar(std::uint32_t cp) {
  if (cp < 0x20) return cp == '\t' || cp == '\n' || cp == '\r';
  return cp <= 0xD7FF || (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

std::string xmlSafe(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t from = i;
    if (isXmlChar(nextCodePoint(utf8, i))) out.append(utf8.substr(from, i - from));
    else out += '?';
  }
  return out;
}

std::string markupBeyondBounds(std::string_view text) {
  const auto past = [&](std::size_t i, std::string_view ending) {
    const std::size_t at = text.find(ending, i);
    return at == std::string_view::npos ? text.size() : at + ending.size();
  };
  // Every '<' outside a comment, a CDATA section and a processing
  // instruction starts markup that the parser reads as a tag (also where it
  // is not one: the parser reads on from the error), so the scan reads each
  // as a tag too and meets every tag the parser does.
  for (std::size_t i = text.find('<'); i < text.size(); i = text.find('<', i)) {
    const std::string_view at = text.substr(i);
    if (at.starts_with("<!--")) {
      i = past(i + 4, "-->");
    } else if (at.starts_with("<![CDATA[")) {
      i = past(i + 9, "]]>");
    } else if (at.starts_with("<?") && at.size() > 2 && startsAsciiName(at[2])) {
      i = past(i + 2, "?>");  // a processing instruction; any other "<?" is read as a tag
    } else {
      const Tag tag = readTag(text, i);
      if (at.starts_with("<!") && tag.bracket)
        return "the document declares a document type of its own (an internal subset), which no document of the "
               "system does";
      if (!at.starts_with("<!") && tag.names > kMaxAttributes)
        return "an element has more than " + std::to_string(kMaxAttributes) + " attributes";
      i = tag.end;
    }
  }
  return {};
}

ParseResult parse(const void* data, std::size_t size, bool forceUtf8) {
  if (size > kMaxDocumentSize) return tooLarge(size);
  ParseResult r;
  r.error = beyondBounds(std::string_view(static_cast<const char*>(data), size), forceUtf8);
  if (!r.error.empty()) return r;
  const ErrorCapture errors;
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) {
    r.error = "out of memory";
    return r;
  }
  int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  if (forceUtf8) options |= XML_PARSE_IGNORE_ENC;
  r.doc.reset(xmlCtxtReadMemory(ctxt, static_cast<const char*>(data), static_cast<int>(size), nullptr,
                                forceUtf8 ? "UTF-8" : nullptr, options));
  // A text above the library's limit stops the reading, yet the document
  // read so far comes back as well-formed: it is cut short.
  if (!r.doc || !ctxt->wellFormed || ctxt->disableSAX) {
    r.doc.reset();
    r.error = errors.first().empty() ? messageOf(ctxt->lastError) : errors.first();
  }
  xmlFreeParserCtxt(ctxt);
  return r;
}

std::string declaredEncoding(std::string_view bytes) {
  if (bytes.substr(0, 5) != "<?xml") return {};
  const std::string_view prolog = bytes.substr(0, bytes.find("?>"));
  const std::size_t key = prolog.find("encoding");
  if (key == std::string_view::npos) return {};
  std::size_t i = key + 8;
  while (i < prolog.size() && (prolog[i] == ' ' || prolog[i] == '\t' || prolog[i] == '\r' || prolog[i] == '\n')) ++i;
  if (i >= prolog.size() || prolog[i] != '=') return {};
  ++i;
  while (i < prolog.size() && (prolog[i] == ' ' || prolog[i] == '\t' || prolog[i] == '\r' || prolog[i] == '\n')) ++i;
  if (i >= prolog.size() || (prolog[i] != '"' && prolog[i] != '\'')) return {};
  const std::size_t end = prolog.find(prolog[i], i + 1);
  return end == std::string_view::npos ? std::string() : std::string(prolog.substr(i + 1, end - i - 1));
}

ParseResult parseFile(const std::filesystem::path& file) {
  std::error_code ec;
  if (const auto size = std::filesystem::file_size(file, ec); !ec && size > kMaxDocumentSize) return tooLarge(size);
  const std::string bytes = readFileBytes(file);
  return parse(bytes.data(), bytes.size());
}

bool nameIs(const xmlNode* n, std::string_view name) {
  return n->type == XML_ELEMENT_NODE && std::string_view(reinterpret_cast<const char*>(n->name)) == name;
}

xmlNode* childNamed(xmlNode* parent, std::string_view name) {
  for (xmlNode* c = parent->children; c; c = c->next)
    if (nameIs(c, name)) return c;
  return nullptr;
}

std::string upperName(const xmlNode* n) { return upperAscii(n->name ? reinterpret_cast<const char*>(n->name) : ""); }

std::string textOf(const xmlNode* n) {
  xmlChar* t = xmlNodeGetContent(n);
  std::string s = t ? reinterpret_cast<const char*>(t) : "";
  xmlFree(t);
  return s;
}

std::int32_t decimalOf(std::string_view text, std::string_view element) {
  const std::optional<std::int32_t> v = tryDecimalInt(trimBlanksView(text));
  if (!v) throw std::runtime_error(std::string(element) + ": not a decimal number of 32 bits: " + std::string(text));
  return *v;
}

xmlNode* addTextChild(xmlNode* parent, std::string_view name, std::string_view text, EmptyText empty) {
  const std::string n(name), t(text);
  const bool noText = t.empty() && empty == EmptyText::EmptyElement;
  return xmlNewTextChild(parent, nullptr, X(n.c_str()), noText ? nullptr : X(t.c_str()));
}

} // namespace plat::xml
