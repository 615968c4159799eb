// An XML answer of the back-end read back as an element tree for checks: the text of the
// element at a path of element names below the document element, and the
// number of element children of one.
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/Xml.h"

namespace backendtest {

class XmlTree {
public:
  explicit XmlTree(const std::string& text) : text_(text) {
    plat::xml::ParseResult p = plat::xml::parse(text.data(), text.size(), true);
    doc_ = std::move(p.doc);
    EXPECT_TRUE(doc_) << p.error << "\n" << text;
  }
  bool ok() const { return static_cast<bool>(doc_); }
  // The element at "A/B/C" below the document element ("" for the document
  // element itself), nullptr when absent.
  xmlNode* at(const std::string& path) const {
    xmlNode* n = doc_ ? xmlDocGetRootElement(doc_.get()) : nullptr;
    std::istringstream parts(path);
    std::string part;
    while (n && std::getline(parts, part, '/'))
      if (!part.empty()) n = plat::xml::childNamed(n, part);
    return n;
  }
  std::string text(const std::string& path) const {
    const xmlNode* n = at(path);
    EXPECT_TRUE(n) << path << " in\n" << text_;
    return n ? plat::xml::textOf(n) : std::string();
  }
  std::size_t count(const std::string& path) const {
    std::size_t k = 0;
    if (const xmlNode* n = at(path))
      for (const xmlNode* c = n->children; c; c = c->next) k += c->type == XML_ELEMENT_NODE;
    return k;
  }
  // The names of the element children, joined by ",".
  std::string names(const std::string& path) const {
    std::string out;
    if (const xmlNode* n = at(path))
      for (const xmlNode* c = n->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
          out += (out.empty() ? "" : ",") + std::string(reinterpret_cast<const char*>(c->name));
    return out;
  }

private:
  std::string text_;
  plat::xml::Doc doc_;
};

} // namespace backendtest
