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

// A text above the library's limit stops its reading: the document read so
// far is not taken for the whole one. The text is Base64 as the decision
// history holds it, lines of 76 characters each ended by CR LF (the CR as
// a character reference), which the library reads in pieces.
TEST(Xml, ADocumentReadShortIsRefused) {
  const auto document = [](std::size_t lines) {
    std::string d = "<?xml version=\"1.0\"?><History><Item1><Data>";
    for (std::size_t i = 0; i < lines; ++i) d += std::string(76, 'A') + "&#13;\n";
    return d + "</Data><Signature>s</Signature></Item1></History>";
  };
  const std::string within = document(120'000);  // 9,360,000 characters of text
  ParseResult whole = parse(within.data(), within.size());
  ASSERT_TRUE(whole.doc) << whole.error;
  EXPECT_EQ(textOf(childNamed(xmlDocGetRootElement(whole.doc.get()), "Item1")->children->next), "s");
  const std::string above = document(130'000);  // 10,140,000
  const ParseResult cut = parse(above.data(), above.size());
  EXPECT_FALSE(cut.doc);
  EXPECT_NE(cut.error.find("huge text node"), std::string::npos) << cut.error;
}

TEST(Xml, IsXmlCharTellsTheCharactersADocumentHolds) {
  for (const std::uint32_t cp :
       {0x09u, 0x0Au, 0x0Du, 0x20u, 0x41u, 0x44Fu, 0xD7FFu, 0xE000u, 0xFFFDu, 0x10000u, 0x10FFFFu})
    EXPECT_TRUE(isXmlChar(cp)) << cp;
  for (const std::uint32_t cp :
       {0x00u, 0x01u, 0x08u, 0x0Bu, 0x0Cu, 0x0Eu, 0x1Fu, 0xD800u, 0xDFFFu, 0xFFFEu, 0xFFFFu, 0x110000u, 0xFFFFFFFFu})
    EXPECT_FALSE(isXmlChar(cp)) << cp;
}
