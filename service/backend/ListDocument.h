// The XML answer documents of the list and request operations: a document
// element "ROOT" whose children hold the values as text, written with the
// declaration of version "1.0" and the encoding the answer names. The text
// itself is UTF-8; a reply carries exactly those bytes (Base64 of UTF-8 on
// the wire), so a reply declares kReplyEncoding.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Xml.h"

namespace q12 {

// The encoding an XML answer of a request declares: that of its bytes.
inline constexpr std::string_view kReplyEncoding = "utf-8";

class TListDocument {
public:
  // A new document holding only ROOT.
  explicit TListDocument(std::string_view encoding);
  // A document read from a request text; the request's own element becomes
  // the document element. TMyException(source, parser message) when the text
  // is not well-formed.
  TListDocument(std::string_view encoding, std::string_view requestText, std::string_view source);

  xmlNode* root() const;
  // A child element holding the text (empty text: an empty element).
  static xmlNode* add(xmlNode* parent, std::string_view name, std::string_view text);
  // The document's text: the declaration, then the document element.
  std::string text() const;

private:
  std::string encoding_;
  plat::xml::Doc doc_;
};

// The children of a request's document element as (upper-cased name, text)
// pairs read in order; a repeated name keeps its last text. TMyException
// (source, parser message) for a text that is not well-formed.
struct TRequestFields {
  TRequestFields(std::string_view requestText, std::string_view source);
  bool has(std::string_view upperName) const;
  std::string text(std::string_view upperName) const;  // "" when absent
  // The integer of the element, def when absent; TMyException(source, "'<text>'
  // is not a valid integer value") for a text that is no integer.
  std::int32_t integer(std::string_view upperName, std::int32_t def) const;

private:
  std::vector<std::pair<std::string, std::string>> fields_;
  std::string source_;
};

} // namespace q12
