#include "platform/Xml.h"

#include <libxml/parser.h>

#include "platform/FileIO.h"

namespace plat::xml {

ParseResult parse(const void* data, std::size_t size, bool forceUtf8) {
  ParseResult r;
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) {
    r.error = "out of memory";
    return r;
  }
  int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  if (forceUtf8) options |= XML_PARSE_IGNORE_ENC;
  r.doc.reset(xmlCtxtReadMemory(ctxt, static_cast<const char*>(data), static_cast<int>(size), nullptr,
                                forceUtf8 ? "UTF-8" : nullptr, options));
  if (!r.doc || !ctxt->wellFormed) {
    r.doc.reset();
    const xmlError* e = &ctxt->lastError;
    r.error = e->message ? e->message : "not well-formed";
    while (!r.error.empty() && (r.error.back() == '\n' || r.error.back() == ' ')) r.error.pop_back();
    if (e->line > 0) r.error += " (line " + std::to_string(e->line) + ")";
  }
  xmlFreeParserCtxt(ctxt);
  return r;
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

std::string upperName(const xmlNode* n) {
  std::string s = n->name ? reinterpret_cast<const char*>(n->name) : "";
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string textOf(const xmlNode* n) {
  xmlChar* t = xmlNodeGetContent(n);
  std::string s = t ? reinterpret_cast<const char*>(t) : "";
  xmlFree(t);
  return s;
}

} // namespace plat::xml
