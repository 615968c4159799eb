// The decision item stream and the decision history, and the back-end
// form's operations that write and read conclusion documents.
#include "service/backend/DecisionItems.h"

#include <libxml/tree.h>

#include <algorithm>
#include <stdexcept>

#include "core/unitMyException.h"
#include "platform/Base64.h"
#include "platform/Cp1251.h"
#include "platform/FloatText.h"
#include "platform/RichText.h"
#include "platform/Text.h"
#include "service/backend/Base.h"
#include "service/signal/EncDecHelper.h"

namespace q12 {

using plat::xml::Doc;
using plat::xml::upperName;
using plat::xml::X;

namespace {

constexpr const char* kDtNamespace = "urn:schemas-microsoft-com:datatypes";

// Callers may use the root element without a null test, since a document without one is refused
// here as well. The document is moved out explicitly because a member of a local object is not
// moved by a plain return.
Doc parseOrThrow(const Bytes& bytes) {
  plat::xml::ParseResult p = plat::xml::parse(bytes.data(), bytes.size());
  if (!p.doc) throw std::runtime_error("The document is not well-formed XML: " + p.error);
  if (!xmlDocGetRootElement(p.doc.get())) throw std::runtime_error("The XML document has no root element");
  return std::move(p.doc);
}

std::int32_t intOrThrow(const std::string& text, const char* what) {
  const auto v = plat::tryStrToInt(text);
  if (!v) throw std::runtime_error(std::string(what) + " is not an integer: '" + text + "'");
  return *v;
}

std::int32_t intAttr(xmlNode* n, const char* name) {
  // libxml2 returns an allocated copy that must be released with xmlFree, hence the copy into a
  // string first. A missing attribute becomes an empty text, which intOrThrow refuses.
  xmlChar* v = xmlGetProp(n, X(name));
  const std::string text = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return intOrThrow(text, name);
}

// Appends the children of an Items element, each as a paragraph of its own.
void appendItems(plat::rt::Document& rv, xmlNode* items) {
  // Items keep their document order. A bad StyleNo or ParaNo throws part-way, and the paragraphs
  // added until then remain in rv.
  plat::xml::forEachChildElement(items, [&](xmlNode* it) {
    const std::int32_t style = intAttr(it, "StyleNo");
    const std::int32_t para = intAttr(it, "ParaNo");
    rv.addParagraph(plat::xml::textOf(it), style, para);
  });
}

} // namespace

// ------------------------------------------------------------------ writing

namespace SystemXml {

Doc fromText(const char* text) {
  const std::string s(text);
  return parseOrThrow(Bytes(s.begin(), s.end()));
}

// The text must already be base64, as nothing is encoded here. The namespace is declared on the
// new element itself, because the attribute that marks the content as bin.base64 needs its prefix.
xmlNode* addBase64(xmlNode* parent, const char* name, const std::string& base64) {
  xmlNode* n = plat::xml::addTextChild(parent, name, base64);
  xmlNs* dt = xmlNewNs(n, X(kDtNamespace), X("dt"));
  xmlNewNsProp(n, dt, X("dt"), X("bin.base64"));
  return n;
}

Bytes save(xmlDoc* doc, const char* encoding) {
  xmlChar* out = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(doc, &out, &size, encoding);
  if (!out) throw std::runtime_error("The XML document could not be written");
  // The buffer belongs to libxml2, so it is copied and then released with xmlFree.
  Bytes bytes(out, out + size);
  xmlFree(out);
  return bytes;
}

} // namespace SystemXml

using SystemXml::addBase64;
using SystemXml::fromText;

// ------------------------------------------------------------------ history

namespace DecisionHistory {

// Only the first 29 bytes are searched for the XML declaration; the name of the root element plays
// no part. Empty data is not a history.
bool isHistory(const Bytes& stored) {
  const std::string_view head(reinterpret_cast<const char*>(stored.data()), std::min<std::size_t>(29, stored.size()));
  return head.find("?xml") != std::string_view::npos;
}

std::string dateText(plat::TDateTime t) { return plat::formatDateTime("ddddd hh:nn:ss", t); }

// Reads back what dateText writes, and also accepts a date alone (midnight) or a time without
// seconds. "14:07" gives 14:07:00, while "14" is refused because a time needs at least hours and
// minutes.
std::optional<plat::TDateTime> readDate(std::string_view text) {
  text = plat::trimSpacesView(text);
  const std::size_t blank = text.find(' ');
  const auto date = plat::tryStrToDate(text.substr(0, blank));
  if (!date) return std::nullopt;
  if (blank == std::string_view::npos) return date;
  int part[3] = {0, 0, 0};
  int count = 0;
  std::string_view rest = text.substr(blank + 1);
  while (!rest.empty() && count < 3) {
    const std::size_t colon = rest.find(':');
    const auto v = plat::tryStrToInt(rest.substr(0, colon));
    if (!v || *v < 0) return std::nullopt;
    part[count++] = *v;
    if (colon == std::string_view::npos) {
      rest = {};
      break;
    }
    rest.remove_prefix(colon + 1);
  }
  // A remainder after three parts means there was a fourth: "14:07:30:15" stops with "15" left
  // over and is refused.
  if (!rest.empty() || count < 2 || part[0] > 23 || part[1] > 59 || part[2] > 59) return std::nullopt;
  return *date + plat::encodeTime(part[0], part[1], part[2], 0);
}

Doc read(const Bytes& stored) { return parseOrThrow(stored); }

// Tries the bytes as they are first. Only when that fails are they taken as Windows-1251,
// converted to UTF-8 and parsed once more; a second failure throws.
Doc readTolerant(const Bytes& stored) {
  plat::xml::ParseResult p = plat::xml::parse(stored.data(), stored.size());
  if (p.doc && xmlDocGetRootElement(p.doc.get())) return std::move(p.doc);
  std::string text = plat::fromCp1251(std::string_view(reinterpret_cast<const char*>(stored.data()), stored.size()));
  if (text.find("encoding") == std::string::npos) {
    const std::size_t v = text.find("version");
    // The 13 characters are the word "version" (7), the equals sign and the quoted 1.0 (5), so the
    // insertion lands right behind the version.
    if (v != std::string::npos && v + 13 <= text.size()) text.insert(v + 13, "  encoding=\"windows-1251\"");
  }
  // The text is UTF-8 now, whatever the declaration says.
  p = plat::xml::parse(text.data(), text.size(), true);
  if (!p.doc || !xmlDocGetRootElement(p.doc.get()))
    throw std::runtime_error("The decision history is not well-formed XML: " + p.error);
  return std::move(p.doc);
}

// A new history names edition 1 but holds no item yet; append adds the first one.
Doc create() {
  Doc d = fromText("<?xml version='1.0' encoding='windows-1251'?><History></History>");
  xmlNode* root = xmlDocGetRootElement(d.get());
  plat::xml::addTextChild(root, "Version", "1");
  plat::xml::addTextChild(root, "Edition", "1");
  return d;
}

std::int32_t edition(xmlDoc* history) {
  // A history without an Edition element counts as edition 1. If there are several, the last one
  // decides.
  std::int32_t n = 1;
  plat::xml::forEachChildElement(xmlDocGetRootElement(history), [&](xmlNode* c) {
    if (upperName(c) == "EDITION") n = intOrThrow(plat::xml::textOf(c), "Edition");
  });
  return n;
}

// Adds edition n and makes it the current one: for n = 3, Edition becomes 3 and an element Item3
// is added, while the earlier items stay untouched. The number should be unused, because current
// reads every item that carries it and later fields would replace earlier ones.
void append(xmlDoc* history, std::int32_t n, const NewEdition& e) {
  xmlNode* root = xmlDocGetRootElement(history);
  const std::string number = std::to_string(n);
  // Only the first Edition element is rewritten; when there is none, it is created below.
  bool set = false;
  plat::xml::forEachChildElement(root, [&](xmlNode* c) {
    if (!set && upperName(c) == "EDITION") {
      xmlNodeSetContent(c, X(number.c_str()));
      set = true;
    }
  });
  if (!set) plat::xml::addTextChild(root, "Edition", number);
  xmlNode* item = xmlNewChild(root, nullptr, X(("Item" + number).c_str()), nullptr);
  plat::xml::addTextChild(item, "ExpertID", std::to_string(e.expertId));
  plat::xml::addTextChild(item, "Expert", e.expert);
  plat::xml::addTextChild(item, "Date", dateText(e.date));
  addBase64(item, "Data", plat::base64Encode(e.document, 76));
  plat::xml::addTextChild(item, "Signature", e.signature);
  // Unlike Signature, which is written even when empty, these two appear only when they have
  // content.
  if (!e.sign.empty()) plat::xml::addTextChild(item, "sign", e.sign);
  if (!e.cert.empty()) plat::xml::addTextChild(item, "cert", e.cert);
}

Current current(const Bytes& stored) {
  Doc d = read(stored);
  Current cur;
  // Read first, because the number forms the name of the item to look for. When no item has that
  // name, the result holds just the number, with an empty document and hasDate false.
  cur.number = edition(d.get());
  const std::string item = "ITEM" + std::to_string(cur.number);
  plat::xml::forEachChildElement(xmlDocGetRootElement(d.get()), [&](xmlNode* c) {
    if (upperName(c) != item) return;
    plat::xml::forEachChildElement(c, [&](xmlNode* f) {
      const std::string name = upperName(f);
      const std::string text = plat::xml::textOf(f);
      if (name == "DATE") {
        const auto t = readDate(text);
        // A date that is present but unreadable is an error, whereas a missing one merely leaves
        // hasDate false.
        if (!t) throw std::runtime_error("The date of the edition is not a date and time: '" + text + "'");
        cur.date = *t;
        cur.hasDate = true;
      } else if (name == "EXPERTID") {
        cur.expertId = intOrThrow(text, "ExpertID");
      } else if (name == "EXPERT") {
        cur.expert = text;
      } else if (name == "DATA") {
        plat::base64DecodeAppend(text, cur.document);
      }
    });
  });
  return cur;
}

} // namespace DecisionHistory

// ------------------------------------------------------------------ item stream

void TFBase::SaveXMLToStream(const plat::rt::Document& rv, bool flSaveRTFContent, Bytes& mstr) {
  // Emptied at the start and filled by the last statement, so an exception in between leaves no
  // half-written stream.
  mstr.clear();
  Doc d = fromText("<?xml version='1.0' encoding='windows-1251'?> <ROOT></ROOT>");
  xmlNode* root = xmlDocGetRootElement(d.get());
  xmlNode* items = xmlNewChild(root, nullptr, X("Items"), nullptr);
  for (std::size_t i = 0; i < rv.items.size(); ++i) {
    const plat::rt::Item& it = rv.items[i];
    xmlNode* n = plat::xml::addTextChild(items, "Item", it.kind == plat::rt::ItemKind::Text ? it.text : std::string());
    // An item that is not text is written with an empty body, and its StyleNo carries the code of
    // its kind instead of a text style.
    const int style = it.kind == plat::rt::ItemKind::Text ? it.styleNo : plat::rt::styleCodeOf(it.kind);
    xmlNewProp(n, X("ParaNo"), X(std::to_string(it.paraNo).c_str()));
    xmlNewProp(n, X("StyleNo"), X(std::to_string(style).c_str()));
    xmlNewProp(n, X("ItemNo"), X(std::to_string(i).c_str()));
  }
  // The RTF copy is written only on request. It goes out as side_ holds it, so side_.rtfContent
  // has to be base64 already.
  if (flSaveRTFContent && !side_.rtfContent.empty()) addBase64(root, "rtfContent", side_.rtfContent);
  const std::pair<const std::string*, const char*> fields[] = {
      {&side_.pdfContent, "PDFContent"},     {&side_.pdfFileName, "PDFFileName"}, {&side_.jsonContent, "jsonContent"},
      {&side_.jsonFileName, "jsonFileName"}, {&side_.xmlSignature, "sign"},       {&side_.xmlCert, "cert"}};
  for (const auto& [value, name] : fields)
    if (!value->empty()) plat::xml::addTextChild(root, name, *value);
  mstr = SystemXml::save(d.get());
}

void TFBase::LoadXMLFromStream(plat::rt::Document& rv, const Bytes& ms) {
  // Both targets are cleared before parsing, so a malformed document leaves them empty rather than
  // mixed with the previous conclusion.
  side_.clear();
  rv.clear();
  Doc d = parseOrThrow(ms);
  plat::xml::forEachChildElement(xmlDocGetRootElement(d.get()), [&](xmlNode* c) {
    const std::string name = upperName(c);
    if (name == "ITEMS") {
      appendItems(rv, c);
      return;
    }
    const std::pair<const char*, std::string*> fields[] = {{"EXPERTPERSON_ID", &side_.expertPerson_id},
                                                           {"RTFCONTENT", &side_.rtfContent},
                                                           {"PDFCONTENT", &side_.pdfContent},
                                                           {"PDFFILENAME", &side_.pdfFileName},
                                                           {"JSONCONTENT", &side_.jsonContent},
                                                           {"JSONFILENAME", &side_.jsonFileName},
                                                           {"SIGN", &side_.xmlSignature},
                                                           {"CERT", &side_.xmlCert}};
    // Names are compared in upper case, so "sign" in the stream fills the SIGN field. A repeated
    // element overwrites the earlier value.
    for (const auto& [n, field] : fields)
      if (name == n) *field = plat::xml::textOf(c);
  });
}

// Loads the paragraphs only. The attachments and signatures are skipped, so the side_ of the
// back-end form keeps what it held.
void LoadXMLFromStreamToRVEdit(plat::rt::Document& rv, const Bytes& ms) {
  rv.clear();
  Doc d = parseOrThrow(ms);
  plat::xml::forEachChildElement(xmlDocGetRootElement(d.get()), [&](xmlNode* c) {
    if (upperName(c) == "ITEMS") appendItems(rv, c);
  });
}

namespace {
// Gives an empty text for empty or malformed input instead of throwing, so a caller cannot tell
// that apart from a missing element. The text is returned as stored, without base64 decoding.
std::string rootChildText(const Bytes& fdec, const char* upper) {
  std::string result;
  if (fdec.empty()) return result;
  plat::xml::ParseResult p = plat::xml::parse(fdec.data(), fdec.size());
  if (!p.doc) return result;
  plat::xml::forEachChildElement(xmlDocGetRootElement(p.doc.get()), [&](xmlNode* c) {
    if (upperName(c) == upper) result = plat::xml::textOf(c);
  });
  return result;
}
} // namespace

std::string TFBase::getRTFContent(const Bytes& FDec) { return rootChildText(FDec, "RTFCONTENT"); }
std::string TFBase::getPDFContent(const Bytes& FDec) { return rootChildText(FDec, "PDFCONTENT"); }

TMeasurementResults TFBase::getMeasurementResults(const Bytes& FDec) {
  TMeasurementResults r;
  // Malformed input throws here, unlike in getRTFContent and getPDFContent. A document without
  // measurements gives empty fields.
  Doc d = parseOrThrow(FDec);
  const std::pair<const char*, std::string TMeasurementResults::*> fields[] = {
      {"CSS", &TMeasurementResults::CSS},
      {"ELOS", &TMeasurementResults::ElOs},
      {"ELOSDIRECT", &TMeasurementResults::ElOsDirect},
      {"SOKOLOV", &TMeasurementResults::Sokolov},
      {"PQ", &TMeasurementResults::PQ},
      {"P", &TMeasurementResults::P},
      {"QRS", &TMeasurementResults::QRS},
      {"QT", &TMeasurementResults::QT},
      {"QTD", &TMeasurementResults::QTd},
      {"SP", &TMeasurementResults::SP},
      {"QTCB", &TMeasurementResults::QTcB},
      {"QTCF", &TMeasurementResults::QTcF}};
  plat::xml::forEachChildElement(xmlDocGetRootElement(d.get()), [&](xmlNode* c) {
    if (upperName(c) != "MEASUREMENTRESULTS") return;
    plat::xml::forEachChildElement(c, [&](xmlNode* v) {
      const std::string name = upperName(v);
      // The whole name must match, so QT does not catch QTD or QTCB. Values are cut to 15
      // characters, ELOSDIRECT to 20.
      for (const auto& [n, field] : fields)
        if (name == n) r.*field = plat::cutChars(plat::xml::textOf(v), name == "ELOSDIRECT" ? 20 : 15);
    });
  });
  return r;
}

namespace ConclusionDocument {

// Reads the bytes as a length-prefixed string of at most 27 characters that cannot run past the
// end: a first byte of 200 in a 10-byte document gives min(200, 27, 9) = 9 characters.
std::string shortString(const Bytes& doc) {
  if (doc.empty()) return {};
  const std::size_t n = std::min<std::size_t>({doc[0], 27, doc.size() - 1});
  return std::string(reinterpret_cast<const char*>(doc.data()) + 1, n);
}

// Also works for a page without a length prefix: its opening less-than sign is byte 60, which is
// capped to 27, and "htm" is then found right behind it. The search is case-sensitive.
bool isHtml(const Bytes& doc) { return shortString(doc).find("htm") != std::string::npos; }

std::string htmlText(const Bytes& doc) { return TEncDecHelper::SetStringFromBase64String(plat::base64Encode(doc)); }

} // namespace ConclusionDocument

// The formats are tried in this order because the XML reader comes last and throws on whatever it
// cannot parse. Only that branch resets and refills side_.
void TFBase::loadConclusionDocument(plat::rt::Document& rv, const Bytes& doc) {
  const std::string_view text(reinterpret_cast<const char*>(doc.data()), doc.size());
  if (plat::rt::looksLikeRtf(text)) {
    // Documents that the rich-text views stored as such are RTF here.
    plat::rt::readRtf(text, rv);
    return;
  }
  if (ConclusionDocument::isHtml(doc)) {
    // An expert's HTML page, kept as it came: its text.
    plat::rt::readHtml(ConclusionDocument::htmlText(doc), rv);
    return;
  }
  LoadXMLFromStream(rv, doc);
}

// For a history, tm, expID and FIO come from the current edition, with the present time standing
// in for a missing date. For other data these three keep the values the caller passed in. An XML
// conclusion also replaces side_ on the way.
std::string TFBase::GetTextDecisionFromStream(const Bytes& FDec, plat::TDateTime& tm, std::string& FIO,
                                              std::int32_t& expID) {
  plat::rt::Document rv;
  if (DecisionHistory::isHistory(FDec)) {
    DecisionHistory::Current cur = DecisionHistory::current(FDec);
    tm = cur.hasDate ? cur.date : plat::now();
    expID = cur.expertId;
    FIO = cur.expert;
    // An edition without a document yields an empty text; passing it on would make the XML reader
    // throw.
    if (!cur.document.empty()) loadConclusionDocument(rv, cur.document);
  } else if (!FDec.empty()) {
    loadConclusionDocument(rv, FDec);
  }
  // One line per paragraph: the runs of an HTML or RTF paragraph (its bold
  // or italic words) stay on their line.
  return plat::rt::toText(rv, "\r");
}

} // namespace q12
