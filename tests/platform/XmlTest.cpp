#include "platform/Xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace plat::xml;

namespace {

// The root element as written, without the XML declaration.
std::string written(xmlDoc* doc) {
  xmlBufferPtr buf = xmlBufferCreate();
  xmlNodeDump(buf, doc, xmlDocGetRootElement(doc), 0, 0);
  std::string out(reinterpret_cast<const char*>(xmlBufferContent(buf)));
  xmlBufferFree(buf);
  return out;
}

} // namespace

// A text element: escaped, UTF-8 kept, and an empty text written as each
// rule says.
TEST(Xml, AddTextChildWritesTheTextAndItsEmptyForm) {
  struct Case {
    std::string name, text;
    EmptyText empty;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Name", "Иванов", EmptyText::EmptyElement, "<R><Name>Иванов</Name></R>"},
      {"Name", "a<b & c>", EmptyText::EmptyElement, "<R><Name>a&lt;b &amp; c&gt;</Name></R>"},
      {"Signature", "", EmptyText::EmptyElement, "<R><Signature/></R>"},
      {"ExpertID", "", EmptyText::OpenAndClose, "<R><ExpertID></ExpertID></R>"},
      {"ExpertID", "7", EmptyText::OpenAndClose, "<R><ExpertID>7</ExpertID></R>"},
  };
  for (const Case& c : cases) {
    Doc doc(xmlNewDoc(X("1.0")));
    xmlNode* root = xmlNewNode(nullptr, X("R"));
    xmlDocSetRootElement(doc.get(), root);
    xmlNode* child = addTextChild(root, c.name, c.text, c.empty);
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(nameIs(child, c.name));
    EXPECT_EQ(textOf(child), c.text);
    EXPECT_EQ(written(doc.get()), c.expected) << c.name << " " << c.text;
  }
}
