/*
 * Builds XML answers as a node tree and reads the fields of XML requests. A TListDocument starts
 * either from an empty ROOT or from the tree parsed out of a request; callers then hang children
 * under root() and text() serialises the result. TRequestFields parses in its constructor, copies
 * the fields into a flat list and lets the tree go, so its look-ups work on the copies alone. Both
 * turn an unreadable request into a TMyException of kind BadInput.
 */
#include "service/backend/ListDocument.h"

#include <algorithm>

#include "core/unitMyException.h"
#include "platform/FloatText.h"

namespace q12 {

using plat::xml::X;

TListDocument::TListDocument(std::string_view encoding) : encoding_(encoding), doc_(xmlNewDoc(X("1.0"))) {
  xmlDocSetRootElement(doc_.get(), xmlNewNode(nullptr, X("ROOT")));
}

TListDocument::TListDocument(std::string_view encoding, std::string_view requestText, std::string_view source)
    : encoding_(encoding) {
  plat::xml::ParseResult p = plat::xml::parse(requestText.data(), requestText.size(), true);
  if (!p.doc || !xmlDocGetRootElement(p.doc.get())) throw TMyException(ErrorKind::BadInput, source, p.error);
  doc_ = std::move(p.doc);
}

xmlNode* TListDocument::root() const { return xmlDocGetRootElement(doc_.get()); }

xmlNode* TListDocument::add(xmlNode* parent, std::string_view name, std::string_view text) {
  return plat::xml::addTextChild(parent, name, text);
}

// The declaration is written by hand because xmlNodeDump gives the element alone. encoding_ is
// just the label in that declaration: the dumped bytes are not converted to it.
std::string TListDocument::text() const {
  std::string out = "<?xml version=\"1.0\" encoding=\"" + encoding_ + "\"?>\n";
  xmlBufferPtr buf = xmlBufferCreate();
  if (!buf) throw std::bad_alloc();
  xmlNodeDump(buf, doc_.get(), root(), 0, 0);
  out.append(reinterpret_cast<const char*>(xmlBufferContent(buf)), static_cast<std::size_t>(xmlBufferLength(buf)));
  xmlBufferFree(buf);
  return out;
}

TRequestFields::TRequestFields(std::string_view requestText, std::string_view source) : source_(source) {
  const plat::xml::ParseResult p = plat::xml::parse(requestText.data(), requestText.size(), true);
  const xmlNode* root = p.doc ? xmlDocGetRootElement(p.doc.get()) : nullptr;
  if (!root)
    throw TMyException(ErrorKind::BadInput, source, p.error.empty() ? "the request has no document element" : p.error);
  for (const xmlNode* c = root->children; c; c = c->next) {
    // Text between the fields, such as line breaks and indentation, also forms child nodes and is
    // skipped here.
    if (c->type != XML_ELEMENT_NODE) continue;
    const std::string name = plat::xml::upperName(c);
    std::string value = plat::xml::textOf(c);
    // A field given twice keeps its last value.
    const auto same = std::find_if(fields_.begin(), fields_.end(), [&](const auto& f) { return f.first == name; });
    if (same != fields_.end()) same->second = std::move(value);
    else fields_.emplace_back(name, std::move(value));
  }
}

bool TRequestFields::has(std::string_view upperName) const {
  for (const auto& f : fields_)
    if (f.first == upperName) return true;
  return false;
}

std::string TRequestFields::text(std::string_view upperName) const {
  for (const auto& f : fields_)
    if (f.first == upperName) return f.second;
  return {};
}

std::int32_t TRequestFields::integer(std::string_view upperName, std::int32_t def) const {
  // The default stands in for an absent element only; one that is present but empty still goes
  // through the conversion.
  if (!has(upperName)) return def;
  const std::string t = text(upperName);
  const std::optional<std::int32_t> v = plat::tryStrToInt(t);
  if (!v) throw TMyException(ErrorKind::BadInput, source_, "'" + t + "' is not a valid integer value");
  return *v;
}

} // namespace q12
