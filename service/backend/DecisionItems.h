// The two containers of an expert's conclusion on a study:
// - the decision item stream: one conclusion document, an XML document in
//   Windows-1251 (root ROOT) listing the items of a rich-text document
//   (Items/Item with ParaNo, StyleNo, ItemNo) and its side values
//   (rtfContent, PDFContent, PDFFileName, jsonContent, jsonFileName, sign,
//   cert; readers also take EXPERTPERSON_ID, MEASUREMENTRESULTS and
//   DOCTORVALUES);
// - the decision history: the study's column Decision, an XML document in
//   Windows-1251 (root History) with Version, Edition and one element
//   Item<n> per edition (ExpertID, Expert, Date, Data in Base64, Signature,
//   sign, cert), newest last. An edition is never changed once written.
// Readers compare element names in upper case; writers use the exact case.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Xml.h"

namespace plat::rt {
class Document;
}

namespace q12 {

using Bytes = std::vector<std::uint8_t>;

// The doctor's measurement line: twelve short texts (ElOsDirect up to 20
// characters, the others up to 15).
struct TMeasurementResults {
  std::string CSS, ElOs, ElOsDirect, Sokolov, PQ, P, QRS, QT, QTd, SP, QTcB, QTcF;
  bool operator==(const TMeasurementResults&) const = default;
};

// Side values of a conclusion document (fields of the back-end form).
struct TDecisionSideFields {
  std::string rtfContent, pdfContent, pdfFileName, jsonContent, jsonFileName, xmlSignature, xmlCert, expertPerson_id;
  void clear() { *this = TDecisionSideFields{}; }
};

// Writing the system's XML documents.
namespace SystemXml {
// A document made from its text (declaration and empty root).
plat::xml::Doc fromText(const char* text);
// A Base64 element: the text as node value with the attributes xmlns:dt and
// dt:dt = "bin.base64".
xmlNode* addBase64(xmlNode* parent, const char* name, const std::string& base64);
// The document's bytes in the encoding (Windows-1251 unless named), with
// its declaration.
Bytes save(xmlDoc* doc, const char* encoding = "windows-1251");
} // namespace SystemXml

// The view := the decision item stream's items, each a paragraph of its
// own (TFBase::LoadXMLFromStream without touching the side values). The
// parser's or a conversion's error passes as std::runtime_error.
void LoadXMLFromStreamToRVEdit(plat::rt::Document& rv, const Bytes& ms);

namespace DecisionHistory {

// Whether a stored Decision value is a history: "?xml" within its first 29
// bytes. Any other non-empty value is a document stored without one.
bool isHistory(const Bytes& stored);

// The date-time text of an edition ("dd.mm.yyyy hh:nn:ss") and its reading
// back; nullopt when the text is no date and time.
std::string dateText(plat::TDateTime t);
std::optional<plat::TDateTime> readDate(std::string_view text);

// A parsed history. `read` fails with the parser's message; `readTolerant`
// first retries the bytes as Windows-1251 text, with an encoding inserted
// into a declaration that names none.
plat::xml::Doc read(const Bytes& stored);
plat::xml::Doc readTolerant(const Bytes& stored);
// A new, empty history with Version 1 and Edition 1.
plat::xml::Doc create();
// The number in Edition, 1 when missing; std::runtime_error when it is not a number.
std::int32_t edition(xmlDoc* history);

struct NewEdition {
  std::int64_t expertId = 0;
  std::string expert;
  plat::TDateTime date = 0;
  Bytes document;
  std::string signature;
  std::string sign, cert;  // written when not empty
};
// Appends Item<n> with the edition's children and sets Edition to n.
void append(xmlDoc* history, std::int32_t n, const NewEdition& e);
// The current edition of a history: its number, the decoded Data of its
// item (empty when the item is missing), and its Date, ExpertID and Expert.
struct Current {
  std::int32_t number = 1;
  Bytes document;
  bool hasDate = false;
  plat::TDateTime date = 0;
  std::int32_t expertId = 0;
  std::string expert;
};
Current current(const Bytes& stored);

} // namespace DecisionHistory

// A stored conclusion document that is an HTML page: the store keeps an
// expert's HTML as it came (Windows-1251), where other documents are item
// streams or RTF.
namespace ConclusionDocument {
// The start of the document read as a short string: its first byte the
// length, then at most 27 characters (of the bytes there are).
std::string shortString(const Bytes& doc);
// Whether the document is an HTML page: its short string contains "htm".
bool isHtml(const Bytes& doc);
// The page as text: a byte-order mark chooses UTF-8 or UTF-16, otherwise
// the bytes are Windows-1251; lines end with CR LF.
std::string htmlText(const Bytes& doc);
} // namespace ConclusionDocument

} // namespace q12
