#include "platform/Xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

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

namespace {

// An element R with n attributes of the given quote, inside the document.
std::string withAttributes(std::size_t n, char quote = '"', const std::string& value = "1") {
  std::string tag = "<R";
  for (std::size_t i = 1; i <= n; ++i) tag += " a" + std::to_string(i) + "=" + quote + value + quote;
  return tag + "/>";
}

// The text in UTF-16LE with its byte-order mark (Latin text only).
std::string utf16le(const std::string& latin) {
  std::string out = "\xFF\xFE";
  for (const char c : latin) out += std::string{c, '\0'};
  return out;
}

} // namespace

// What reaches the parser is bounded: a document with an element of more
// attributes than any document of the system has (the library compares
// each attribute with every other: 60,000 of them in 650 KB held a parse for
// minutes), or with a document type of its own, is refused before it is
// parsed; what only looks like attributes (in text, comments, CDATA,
// processing instructions) does not count, what the parser reads past an
// error counts, and the count reads the document in its encoding.
TEST(Xml, DocumentsPastTheBoundsOfTheirMarkupAreRefused) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  const std::string many = std::string(200, '"');
  const std::string refused = "more than " + std::to_string(kMaxAttributes) + " attributes";
  const std::string subset = "internal subset";
  struct Case {
    std::string what, document, error;  // error "": parsed
  };
  const std::vector<Case> cases = {
      {"the bound itself", decl + withAttributes(kMaxAttributes), ""},
      {"one more", decl + withAttributes(kMaxAttributes + 1), refused},
      {"in an inner element", decl + "<A><B>x</B>" + withAttributes(kMaxAttributes + 1) + "</A>", refused},
      {"single quotes", decl + withAttributes(kMaxAttributes + 1, '\''), refused},
      {"values holding > and the other quote", decl + withAttributes(kMaxAttributes + 1, '"', ">'"), refused},
      {"60,000 of them", decl + withAttributes(60000), refused},
      {"quotes in the text", decl + "<R>" + many + "</R>", ""},
      {"in a comment", decl + "<R><!-- " + withAttributes(100) + " --></R>", ""},
      {"in CDATA", decl + "<R><![CDATA[" + withAttributes(100) + "]]></R>", ""},
      {"in a processing instruction", decl + "<?pi " + many + "?>" + withAttributes(3), ""},
      // Where the parser meets an error it reads on (without building the
      // document, but comparing the attributes all the same): what follows
      // is counted as it reads it.
      {"after a value that a '<' cuts", decl + "<A a=\"" + withAttributes(kMaxAttributes + 1) + "</A>", refused},
      {"after a document type that a '<' cuts", "<!DOCTYPE R \"" + withAttributes(kMaxAttributes + 1), refused},
      {"after \"<?\" without a target", decl + "<A><? x ?>" + withAttributes(kMaxAttributes + 1) + "</A>", refused},
      {"after a comment with \"--\"", decl + "<A><!-- a -- b -->" + withAttributes(kMaxAttributes + 1) + "</A>",
       refused},
      {"after a quote outside a value", decl + "<A \" b=\"" + withAttributes(kMaxAttributes + 1) + "\"/>", refused},
      {"a document type without declarations", decl + "<!DOCTYPE R SYSTEM \"r.dtd\">" + withAttributes(3), ""},
      {"a document type with declarations", decl + "<!DOCTYPE R [<!ATTLIST R b CDATA \"x\">]><R/>", subset},
      {"windows-1251", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>" + withAttributes(kMaxAttributes + 1),
       refused},
      {"UTF-16, few", utf16le("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + withAttributes(3)), ""},
      {"UTF-16, too many", utf16le("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + withAttributes(kMaxAttributes + 1)),
       refused},
      // UTF-7 may write the markup's quotes as Base64 runs ("+ACI-" is '"').
      {"UTF-7, too many",
       "<?xml version=\"1.0\" encoding=\"UTF-7\"?><R" +
           [] {
             std::string a;
             for (std::size_t i = 1; i <= kMaxAttributes + 1; ++i) a += " a" + std::to_string(i) + "=+ACI-1+ACI-";
             return a;
           }() +
           "/>",
       refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ParseResult r = parse(c.document.data(), c.document.size());
    if (c.error.empty()) {
      EXPECT_TRUE(r.doc) << r.error;
    } else {
      EXPECT_FALSE(r.doc);
      EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
  }
  // The UTF-16 document read: its attributes are there.
  const std::string few = utf16le("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + withAttributes(3));
  const ParseResult r = parse(few.data(), few.size());
  ASSERT_TRUE(r.doc);
  xmlChar* a3 = xmlGetProp(xmlDocGetRootElement(r.doc.get()), X("a3"));
  EXPECT_STREQ(reinterpret_cast<const char*>(a3), "1");
  xmlFree(a3);
}

// A document larger than any of the system's is refused unread, from
// memory and from a file.
TEST(Xml, DocumentsLargerThanTheBoundAreRefused) {
  std::string big = "<R>" + std::string(kMaxDocumentSize - 7, 'x') + "</R>";
  ASSERT_EQ(big.size(), kMaxDocumentSize);
  // At the bound the parser reads it (and refuses a text node of that length itself).
  EXPECT_EQ(parse(big.data(), big.size()).error.find("larger than"), std::string::npos);
  big.insert(3, "y");
  const ParseResult r = parse(big.data(), big.size());
  EXPECT_FALSE(r.doc);
  EXPECT_NE(r.error.find("of " + std::to_string(kMaxDocumentSize + 1) + " bytes is larger than"), std::string::npos)
      << r.error;
  const testsupport::TempDir dir;
  testsupport::writeFile(dir / "big.xml", big);
  const ParseResult fromFile = parseFile(dir / "big.xml");
  EXPECT_FALSE(fromFile.doc);
  EXPECT_NE(fromFile.error.find("is larger than"), std::string::npos) << fromFile.error;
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
