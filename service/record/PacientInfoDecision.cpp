// The study record's doctor's decision and doctor's values (server build).
//
// Decision history, the XML document kept in the study's column Decision:
//   <History><Version>1</Version><Edition>n</Edition><Item1>..</Item1>..<Itemn>..</Itemn></History>
// each Item holding ExpertID, Expert, Date, Data (the conclusion document in
// Base64, typed bin.base64) and Signature.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>

#include "core/BaseLog.h"
#include "core/unitMyException.h"
#include "platform/Base64.h"
#include "platform/Cp1251.h"
#include "platform/DateTime.h"
#include "platform/FloatText.h"
#include "platform/Path.h"
#include "platform/Xml.h"
#include "service/record/PacientInfo.h"

namespace q12 {

// Moves the doctor's decision and the doctor's values of a study between memory, database and XML.
// A load keeps the stored bytes of the Decision column in FDecision, the current edition's
// conclusion in FDoctorDecision and its number in DecEdition; a save builds the next edition from
// these three, so the study has to be loaded before it is saved. The values pass between
// DoctorValues, the DOCTORVALUES table and XML, with kFloatFields tying names to fields. Instit is
// the name written as the expert of a new edition and used to look up the expert's id.
std::string Instit;

namespace {

using plat::xml::childNamed;
using plat::xml::Doc;
using plat::xml::nameIs;
using plat::xml::ParseResult;
using plat::xml::textOf;
using plat::xml::X;

// The text with every section from "<Signature>" up to and including the
// following "</Signature>" removed; a "<Signature>" without a closing tag
// after it ends the removal and stays in the text.
std::string withoutSignatures(std::string text) {
  static constexpr std::string_view open = "<Signature>", close = "</Signature>";
  std::size_t from = 0;
  for (;;) {
    const std::size_t a = text.find(open, from);
    if (a == std::string::npos) break;
    const std::size_t b = text.find(close, a + open.size());
    if (b == std::string::npos) break;
    text.erase(a, b + close.size() - a);
    // The text after the removed section has moved up to a, so the search goes on from there and
    // finds a section that followed directly. In "x<Signature>s</Signature>y" a is 1 and b is 13,
    // 24 characters go and "xy" is left.
    from = a;
  }
  return text;
}

// The document's bytes. A new document (or one whose declaration names no
// encoding) is UTF-8 with the declaration <?xml version="1.0"?>; a loaded
// one keeps the encoding its declaration names. Empty on failure.
std::vector<std::uint8_t> serialise(xmlDoc* doc, bool fresh) {
  std::vector<std::uint8_t> bytes;
  const char* encoding = fresh || !doc->encoding ? nullptr : reinterpret_cast<const char*>(doc->encoding);
  if (encoding) {
    xmlChar* out = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc, &out, &size, encoding);
    if (out) bytes.assign(out, out + size);
    xmlFree(out);
    return bytes;
  }
  xmlBufferPtr buf = xmlBufferCreate();
  if (!buf) return bytes;
  // The declaration is suppressed here and written by hand below, because it must not name an
  // encoding although the content is UTF-8.
  if (xmlSaveCtxtPtr save = xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_NO_DECL)) {
    const long ok = xmlSaveDoc(save, doc);
    // Closing the save context flushes it into buf, so it has to come before the buffer is read.
    // The buffer itself stays ours to free.
    xmlSaveClose(save);
    if (ok >= 0) {
      static constexpr std::string_view decl = "<?xml version=\"1.0\"?>\n";
      bytes.assign(decl.begin(), decl.end());
      const xmlChar* content = xmlBufferContent(buf);
      bytes.insert(bytes.end(), content, content + xmlBufferLength(buf));
    }
  }
  xmlBufferFree(buf);
  return bytes;
}

// What readHistory hands back: the edition number and the decoded conclusion, which stays empty
// when the item has no Data element.
struct Edition {
  std::int32_t number = 0;
  std::vector<std::uint8_t> document;
};

// The current edition of a decision history. The stored bytes are taken as
// Windows-1251 text (whatever encoding the declaration names); a text that
// does not parse is parsed again without its signature sections.
std::optional<Edition> readHistory(const std::vector<std::uint8_t>& stored, const std::string& source) {
  std::string_view raw(reinterpret_cast<const char*>(stored.data()), stored.size());
  // Read as Windows-1251, the mark would become three characters in front of the XML declaration,
  // and the parse would fail.
  if (raw.starts_with("\xEF\xBB\xBF")) raw.remove_prefix(3);  // a byte-order mark of UTF-8
  const std::string text = plat::fromCp1251(raw);
  ParseResult p = plat::xml::parse(text.data(), text.size(), true);
  if (!p.doc) {
    const std::string stripped = withoutSignatures(text);
    p = plat::xml::parse(stripped.data(), stripped.size(), true);
    if (!p.doc)
      throw TMyException(ErrorKind::Internal, source,
                         "The decision history is not a well-formed XML document: " + p.error);
  }
  xmlNode* history = xmlDocGetRootElement(p.doc.get());
  // Well-formed XML with another root is not an error here; the caller gets no edition and decides
  // what to keep.
  if (!history || !nameIs(history, "History")) return std::nullopt;
  Edition ed;
  // A history without an Edition element counts as edition 1, so its conclusion is looked for in
  // Item1.
  ed.number = 1;
  if (xmlNode* e = childNamed(history, "Edition")) {
    const std::string t = textOf(e);
    const auto n = plat::tryStrToInt(t);
    if (!n)
      throw TMyException(ErrorKind::Internal, source,
                         "The edition of the decision history is not a number: '" + t + "'");
    ed.number = *n;
  }
  // The number selects the item: edition 3 reads Item3, whatever other items the history holds. A
  // missing item is an error, not an empty decision.
  const std::string itemName = "Item" + std::to_string(ed.number);
  xmlNode* item = childNamed(history, itemName);
  if (!item) throw TMyException(ErrorKind::Internal, source, "The decision history has no element " + itemName);
  if (xmlNode* data = childNamed(item, "Data")) plat::base64DecodeAppend(textOf(data), ed.document);
  return ed;
}

std::string studySource(const char* op, std::uint32_t study) {
  return std::string("TPacientInfo.") + op + " study=" + std::to_string(study);
}

// Runs a database step; a database error becomes the system's error with
// the given source.
template <class F>
auto dbStep(const std::string& source, F&& f) {
  // Only plat::db::Error is translated. A TMyException thrown inside the step, such as the
  // NotFound of a missing study, keeps its own kind and text.
  try {
    return f();
  } catch (const plat::db::Error& e) {
    throw TMyException(source, e.what());
  }
}

// The thirteen values in their order: element name and field.
struct ValueField {
  // The same name serves as XML element, as column name when a row is read and as statement
  // parameter when it is written, so a change here must be matched in the SQL texts.
  const char* name;
  plat::PF32 TDoctorValues::*field;
};
// Holds the twelve single-precision values. ElOsDirect is a 16-bit integer and therefore missing
// here; the methods below that loop over this table handle it separately.
constexpr ValueField kFloatFields[] = {
    {"MinCSS", &TDoctorValues::MinCSS}, {"CSS", &TDoctorValues::CSS},         {"MaxCSS", &TDoctorValues::MaxCSS},
    {"ElOs", &TDoctorValues::ElOs},     {"Sokolov", &TDoctorValues::Sokolov}, {"PQ", &TDoctorValues::PQ},
    {"P", &TDoctorValues::P},           {"QRS", &TDoctorValues::QRS},         {"QT", &TDoctorValues::QT},
    {"QTd", &TDoctorValues::QTd},       {"QTcB", &TDoctorValues::QTcB},       {"QTcF", &TDoctorValues::QTcF},
};

} // namespace

// ------------------------------------------------------------------ decision

void TPacientInfo::LoadDoctorDecision(plat::db::Database& db) {
  // Cleared before the database is touched, so an error in the query or in the parse does not
  // leave the conclusion of an earlier load behind.
  FDoctorDecision.clear();
  FDecision.clear();
  const std::string source = studySource("LoadDoctorDecision", FPacientNum);
  std::vector<std::uint8_t> stored = dbStep(source, [&] {
    plat::db::Transaction tr(db, true);
    plat::db::Statement st(tr, "select Decision from study where id=:id");
    st.set("id", FPacientNum);
    // A missing row is an error, while a row with an empty column means a study without a decision
    // and ends the load quietly below.
    if (!st.fetch())
      throw TMyException(ErrorKind::NotFound, source, "The study does not exist: " + std::to_string(FPacientNum));
    std::vector<std::uint8_t> bytes = st.row().asBytes(0);
    st.close();
    tr.commit();
    return bytes;
  });
  if (stored.empty()) return;

  const std::string_view raw(reinterpret_cast<const char*>(stored.data()), stored.size());
  // FDecision stays empty for such a document, so the next save starts a new history, with edition
  // 1.
  if (raw.find("?xml") == std::string_view::npos) {
    // A conclusion document stored before histories existed.
    FDoctorDecision = std::move(stored);
    DecEdition = 0;
    return;
  }
  // Reading comes before the move: readHistory needs the bytes, and if it throws, FDecision is
  // still empty.
  std::optional<Edition> ed = readHistory(stored, source);
  FDecision = std::move(stored);
  // The bytes of a foreign XML document stay in FDecision, and SaveDoctorDecision then refuses to
  // write over them.
  if (!ed) {
    DecEdition = 0;
    return;
  }
  FDoctorDecision = std::move(ed->document);
  DecEdition = ed->number;
}

// Appends FDoctorDecision to the history as edition DecEdition + 1 and leaves the earlier items in
// place: after edition 2 the Edition element reads 3 and Item3 is added. The document is built
// completely before the study row is updated. With an empty conclusion nothing is written, so a
// save after DeleteDoctorDecision does not touch the column.
void TPacientInfo::SaveDoctorDecision(plat::db::Database& db) {
  if (FDoctorDecision.empty()) return;
  const std::string source = studySource("SaveDoctorDecision", FPacientNum);
  const std::int32_t n = DecEdition + 1;
  const std::string number = std::to_string(n);

  Doc doc;
  xmlNode* history = nullptr;
  // No stored history: the column was empty or held a bare conclusion document.
  bool fresh = FDecision.empty();
  if (fresh) {
    doc.reset(xmlNewDoc(X("1.0")));
    history = xmlNewNode(nullptr, X("History"));
    plat::xml::addTextChild(history, "Version", "1");
    plat::xml::addTextChild(history, "Edition", number);
    // From here the tree belongs to doc and is released with it.
    xmlDocSetRootElement(doc.get(), history);
  } else {
    ParseResult p = plat::xml::parse(FDecision.data(), FDecision.size(), false);
    if (!p.doc)
      throw TMyException(ErrorKind::Internal, source,
                         "The decision history is not a well-formed XML document: " + p.error);
    doc = std::move(p.doc);
    history = xmlDocGetRootElement(doc.get());
    if (!history || !nameIs(history, "History"))
      throw TMyException(ErrorKind::Internal, source, "The stored decision is not a decision history");
    xmlNode* edition = xmlNewNode(nullptr, X("Edition"));
    xmlNodeAddContent(edition, X(number.c_str()));
    // xmlReplaceNode only unlinks the old element, which must then be freed by hand. Without an
    // old one the new element goes behind Version, or to the front when there is no Version
    // either, so it stands before the items.
    if (xmlNode* old = childNamed(history, "Edition")) {
      xmlReplaceNode(old, edition);
      xmlFreeNode(old);
    } else if (xmlNode* version = childNamed(history, "Version")) {
      xmlAddNextSibling(version, edition);
    } else if (history->children) {
      xmlAddPrevSibling(history->children, edition);
    } else {
      xmlAddChild(history, edition);
    }
  }

  // The lookup has its own transaction, finished before the update's begins. A name the procedure
  // returns no row for is saved with ExpertID 0.
  const std::int64_t expertId = dbStep(source, [&] {
    plat::db::Transaction tr(db);
    plat::db::Statement st(tr, "select out_id from GET_Doctor_ID(:name)");
    st.set("name", plat::upperRu(Instit));
    const std::int64_t id = st.fetch() ? st.row().asInt(0) : 0;
    st.close();
    tr.commit();
    return id;
  });

  xmlNode* item = xmlNewChild(history, nullptr, X(("Item" + number).c_str()), nullptr);
  plat::xml::addTextChild(item, "ExpertID", std::to_string(expertId));
  plat::xml::addTextChild(item, "Expert", Instit);
  plat::xml::addTextChild(item, "Date", plat::formatDateTime("dd/mm/yyyy hh:nn:ss", plat::now()));
  xmlNode* data = plat::xml::addTextChild(item, "Data", plat::base64Encode(FDoctorDecision, 76));
  // The namespace is declared on the Data element first, since the attribute needs it for its
  // prefix; the result is dt:dt="bin.base64".
  xmlNs* dt = xmlNewNs(data, X("urn:schemas-microsoft-com:datatypes"), X("dt"));
  xmlNewNsProp(data, dt, X("dt"), X("bin.base64"));
  plat::xml::addTextChild(item, "Signature", "");

  const std::vector<std::uint8_t> written = serialise(doc.get(), fresh);
  // serialise reports failure by an empty result. Stopping here keeps an empty document from
  // replacing the stored history.
  if (written.empty()) throw TMyException(ErrorKind::Internal, source, "The decision history could not be written");

  const std::string study = std::to_string(FPacientNum);
  dbStep(source, [&] {
    plat::db::Transaction tr(db);
    plat::db::Statement st(tr, "update study set Decision=:decision where id=:id");
    st.set("decision", written);
    st.set("id", FPacientNum);
    PacientInfoLog::SaveToLog("TPacientInfo.SaveDoctorDecision", "update ExecSQL decision  " + study);
    st.execute();
    // Thrown before the commit, when the update met no row with this id.
    if (st.affectedRows() == 0) throw TMyException(ErrorKind::NotFound, source, "The study does not exist: " + study);
    tr.commit();
    PacientInfoLog::SaveToLog("TPacientInfo.SaveDoctorDecision", "update Commit decision  " + study);
    return 0;
  });
  // Memory follows only after the commit. When a step above throws, DecEdition and FDecision are
  // unchanged, and a repeated save uses the same edition number.
  DecEdition = n;
  FDecision = std::move(written);
}

// Removes the study's decision file from the data folder, d42.dta for study 42, and empties the
// conclusion in memory. The Decision column, FDecision and DecEdition stay as they are. File
// errors go into ec and are ignored; without a folder just the memory is cleared.
void TPacientInfo::DeleteDoctorDecision() {
  const std::string name = "d" + std::to_string(FPacientNum) + ".dta";
  std::error_code ec;
  if (!FDBPath.empty()) {
    const std::filesystem::path file = plat::resolveCase(plat::includeTrailingSep(FDBPath) + name);
    if (std::filesystem::is_regular_file(file, ec)) std::filesystem::remove(file, ec);
  }
  FDoctorDecision.clear();
}

// ------------------------------------------------------------------ values

void TPacientInfo::clearDoctorValues() { DoctorValues = TDoctorValues{}; }

void TPacientInfo::LoadDoctorValues(plat::db::Database& db, std::int32_t study) {
  const std::string source = "TPacientInfo.LoadDoctorValues study=" + std::to_string(study);
  // Filled aside and assigned after the step, so a database error leaves DoctorValues unchanged. A
  // study without a row gets the default values.
  TDoctorValues v{};
  dbStep(source, [&] {
    plat::db::Transaction tr(db, true);
    plat::db::Statement st(tr,
                           "select minCss,CSS,maxCss,ElOs,ElOsDirect,sokolov,pq,p,qrs,qt,qtd,qtcb,qtcf "
                           "from DOCTORVALUES where study_id=:study");
    st.set("study", study);
    if (st.fetch()) {
      const plat::db::Row& r = st.row();
      for (const ValueField& f : kFloatFields) v.*f.field = static_cast<float>(r.asDouble(f.name));
      const std::int64_t dir = r.asInt("ElOsDirect");
      v.ElOsDirect = static_cast<std::int16_t>(dir);  // a SMALLINT column: always fits
    }
    st.close();
    tr.commit();
    return 0;
  });
  DoctorValues = v;
}

void TPacientInfo::SaveDoctorValues(plat::db::Database& db, std::int32_t study) {
  const std::string source = "TPacientInfo.SaveDoctorValues study=" + std::to_string(study);
  dbStep(source, [&] {
    plat::db::Transaction tr(db);
    bool exists = false;
    {
      // The inner block ends this query before the writing statement is prepared. Query and write
      // share one transaction.
      plat::db::Statement sel(tr, "select id from DOCTORVALUES where study_id=:study");
      sel.set("study", study);
      exists = sel.fetch();
    }
    // Both texts use the same fourteen parameters, the study, twelve real values and ElOsDirect,
    // so the assignments below serve either one.
    plat::db::Statement st(
        tr, exists ? "update DOCTORVALUES set minCss=:MinCSS,Css=:CSS,maxCss=:MaxCSS,ElOs=:ElOs,"
                     "ElOsDirect=:ElOsDirect,Sokolov=:Sokolov,PQ=:PQ,P=:P,QRS=:QRS,QT=:QT,QTd=:QTd,"
                     "QTcB=:QTcB,QTcF=:QTcF where study_id=:study"
                   : "insert into DOCTORVALUES (study_id,minCss,Css,maxCss,ElOs,ElOsDirect,Sokolov,PQ,P,QRS,"
                     "QT,QTd,QTcB,QTcF) values(:study,:MinCSS,:CSS,:MaxCSS,:ElOs,:ElOsDirect,:Sokolov,:PQ,:P,"
                     ":QRS,:QT,:QTd,:QTcB,:QTcF)");
    st.set("study", study);
    for (const ValueField& f : kFloatFields) st.set(f.name, static_cast<double>((DoctorValues.*f.field).get()));
    st.set("ElOsDirect", DoctorValues.ElOsDirect.get());
    st.execute();
    tr.commit();
    return 0;
  });
}

// Reads the values from the DoctorValues elements directly under the root; names are compared
// without regard to case and unknown elements are skipped. The old values are cleared even when
// the XML does not parse. Values go straight into DoctorValues, so an invalid one throws with
// those before it already set, and fields the document lacks keep their defaults.
void TPacientInfo::getDoctorValues(const std::vector<std::uint8_t>& xml) {
  static const std::string source = "TPacientInfo.getDoctorValues";
  ParseResult p = plat::xml::parse(xml.data(), xml.size(), false);
  clearDoctorValues();
  if (!p.doc) throw TMyException(ErrorKind::Internal, source, "The document is not well-formed XML: " + p.error);
  xmlNode* root = xmlDocGetRootElement(p.doc.get());
  if (!root) return;
  for (xmlNode* group = root->children; group; group = group->next) {
    if (group->type != XML_ELEMENT_NODE) continue;
    if (plat::upperRu(reinterpret_cast<const char*>(group->name)) != "DOCTORVALUES") continue;
    for (xmlNode* c = group->children; c; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) continue;
      const std::string name = plat::upperRu(reinterpret_cast<const char*>(c->name));
      if (name == "ELOSDIRECT") {
        const std::string t = textOf(c);
        const auto v = plat::tryStrToInt(t);
        // Checked before the narrowing cast, which would otherwise change the number: 40000 is
        // refused rather than turned into a negative value.
        if (!v || *v < INT16_MIN || *v > INT16_MAX)
          throw TMyException(ErrorKind::Internal, source,
                             "The value of ElOsDirect is not a 16-bit integer: '" + t + "'");
        DoctorValues.ElOsDirect = static_cast<std::int16_t>(*v);
        continue;
      }
      for (const ValueField& f : kFloatFields) {
        if (plat::upperRu(f.name) != name) continue;
        const std::string t = textOf(c);
        const auto v = plat::tryStrToFloat(t);
        if (!v)
          throw TMyException(ErrorKind::Internal, source,
                             std::string("The value of ") + f.name + " is not a number: '" + t + "'");
        // The values are single-precision numbers; a larger one has no value there.
        if (std::fabs(*v) > static_cast<double>(std::numeric_limits<float>::max()))
          throw TMyException(ErrorKind::Internal, source,
                             std::string("The value of ") + f.name + " is out of range: '" + t + "'");
        DoctorValues.*f.field = static_cast<float>(*v);
        break;
      }
    }
  }
}

// Writes the group that getDoctorValues reads back when node is the root of the document. The
// order is spelled out because ElOsDirect stands between ElOs and Sokolov and is not in
// kFloatFields.
void TPacientInfo::addChildDoctorValues(_xmlNode* node) const {
  xmlNode* dv = xmlNewChild(node, nullptr, X("DoctorValues"), nullptr);
  auto add = [&](const char* name, const std::string& text) { plat::xml::addTextChild(dv, name, text); };
  auto real = [](const plat::PF32& v) { return plat::floatToStr(static_cast<double>(v.get())); };
  add("MinCSS", real(DoctorValues.MinCSS));
  add("CSS", real(DoctorValues.CSS));
  add("MaxCSS", real(DoctorValues.MaxCSS));
  add("ElOs", real(DoctorValues.ElOs));
  add("ElOsDirect", std::to_string(DoctorValues.ElOsDirect.get()));
  add("Sokolov", real(DoctorValues.Sokolov));
  add("PQ", real(DoctorValues.PQ));
  add("P", real(DoctorValues.P));
  add("QRS", real(DoctorValues.QRS));
  add("QT", real(DoctorValues.QT));
  add("QTd", real(DoctorValues.QTd));
  add("QTcB", real(DoctorValues.QTcB));
  add("QTcF", real(DoctorValues.QTcF));
}

} // namespace q12
