#include "platform/Xml.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <optional>
#include <stdexcept>

#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "platform/FloatText.h"
#include "platform/Text.h"

namespace plat::xml {

namespace {

// The library's message of an error with its line, without its line end.
std::string messageOf(const xmlError& e) {
  std::string m = e.message ? e.message : "not well-formed";
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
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

ParseResult parse(const void* data, std::size_t size, bool forceUtf8) {
  ParseResult r;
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
