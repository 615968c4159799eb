/*
 * Reads the descriptive files of a measurement folder and clears the consultation request in one
 * of them. XML goes through parseDescription, which reads a bounded file, refuses UTF-8 text under
 * another declaration and then parses it; TDescriptionElements flattens the tree into a
 * path-to-text map that its lookups query without returning to disk. The ini reader falls back to
 * a default per key and the binary readers to a zeroed record, so a missing file is an error only
 * for the XML.
 */
#include "service/intake/MeasurementFolder.h"

#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "core/unitMyException.h"
#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "platform/FloatText.h"
#include "platform/IniFile.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "platform/Xml.h"
#include "service/holter/HolterMeasurement.h"

namespace q12 {

namespace {

// Counted below the root, so OBJECT/DATA/NAME is as deep as a path gets. The encoding check uses
// the same depth, so a refusal names an element the readers would also take.
constexpr int kElementDepth = 3;

// Assigns rather than inserts, which is what lets the last of several equal paths win. OBJECT is
// stored at depth 3, OBJECT/ID at 2 and OBJECT/DATA/NAME at 1, where the recursion stops. An
// element with children gets an entry of its own too.
void collect(const xmlNode* parent, const std::string& prefix, int depth, std::map<std::string, std::string>& out) {
  for (const xmlNode* c = parent->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    const std::string path = prefix + plat::xml::upperName(c);
    out[path] = plat::xml::textOf(c);
    if (depth > 1) collect(c, path + "/", depth - 1, out);
  }
}

bool hasHighBytes(std::string_view s) {
  // The cast matters where char is signed: byte 0xC0 would be -64 there and fail the comparison.
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The path of the first element (depth first, down to the depth the
// readers take) whose own text holds other than ASCII characters; "".
std::string firstNonAsciiElement(const xmlNode* parent, const std::string& prefix, int depth) {
  for (const xmlNode* c = parent->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    const std::string path = prefix + plat::xml::upperName(c);
    // Looks at direct text and CDATA nodes only, so the path names the element that holds the
    // characters and not an ancestor.
    for (const xmlNode* t = c->children; t; t = t->next)
      if ((t->type == XML_TEXT_NODE || t->type == XML_CDATA_SECTION_NODE) && t->content &&
          hasHighBytes(reinterpret_cast<const char*>(t->content)))
        return path;
    if (depth > 1)
      if (std::string inner = firstNonAsciiElement(c, path + "/", depth - 1); !inner.empty()) return inner;
  }
  return {};
}

// A description written in UTF-8 under a declaration of another encoding
// (windows-1251): read as declared its texts would be other characters than
// written (or not decode at all). Windows-1251 Cyrillic text is never valid
// UTF-8 of several bytes, so such bytes are UTF-8: refused, naming the
// element whose text shows it.
void refuseUtf8UnderOtherDeclaration(const std::string& file, const std::string& bytes) {
  const std::string declared = plat::xml::declaredEncoding(bytes);
  const std::string upper = plat::upperAscii(declared);
  // Pure ASCII passes under any declaration handled here. Windows-1251 bytes CF E0 pass because E0
  // cannot continue a UTF-8 sequence, while D0 9F form one UTF-8 letter and lead to the refusal.
  if (declared.empty() || upper == "UTF-8" || upper == "UTF8" || !hasHighBytes(bytes) || !plat::isUtf8(bytes)) return;
  std::string element;
  // This parse only finds a name for the message; when it yields none, the refusal is thrown all
  // the same and says "the text".
  if (const plat::xml::ParseResult p = plat::xml::parse(bytes.data(), bytes.size(), true); p.doc)
    if (const xmlNode* root = xmlDocGetRootElement(p.doc.get()))
      element = firstNonAsciiElement(root, "", kElementDepth);
  throw TMyException(ErrorKind::BadInput, "DATA.xml",
                     file + ": " + (element.empty() ? std::string("the text") : element) +
                         " is written in UTF-8, the document declares " + declared);
}

plat::xml::Doc parseDescription(const std::string& file) {
  const std::string bytes = plat::readInputFile(plat::resolveCase(file), holter::kDescriptionBytes);
  // Must come before the parse, which could succeed under the wrong declaration and deliver
  // altered text.
  refuseUtf8UnderOtherDeclaration(file, bytes);
  plat::xml::ParseResult p = plat::xml::parse(bytes.data(), bytes.size());
  if (!p.doc) throw TMyException(ErrorKind::BadInput, "DATA.xml", file + ": " + p.error);
  return std::move(p.doc);
}

// The first record of a typed file; zeros when the file is missing or short.
template <class R>
R firstRecord(const std::string& file) {
  // R must be trivially copyable, since the file's bytes are copied straight into its memory
  // layout. The size test below keeps a short file from filling half a record.
  R r{};
  std::error_code ec;
  const std::filesystem::path p = plat::resolveCase(file);
  if (!std::filesystem::is_regular_file(p, ec)) return r;
  std::string bytes;
  try {
    bytes = plat::InputFile(p).read(0, sizeof r);
  } catch (const plat::FileError&) {
    return r;  // a link at its name, too, is no record of the folder
  }
  if (bytes.size() >= sizeof r) std::memcpy(&r, bytes.data(), sizeof r);
  return r;
}

} // namespace

TDescriptionElements::TDescriptionElements(const std::string& file) {
  const plat::xml::Doc doc = parseDescription(file);
  if (const xmlNode* root = xmlDocGetRootElement(doc.get())) collect(root, "", kElementDepth, values_);
}

std::string TDescriptionElements::text(std::string_view path, std::string_view def) const {
  const auto it = values_.find(std::string(path));
  return it == values_.end() ? std::string(def) : it->second;
}

std::int32_t TDescriptionElements::number(std::string_view path, std::int32_t def) const {
  const auto it = values_.find(std::string(path));
  if (it == values_.end()) return def;
  return plat::xml::decimalOf(it->second, path);
}

std::int32_t TDescriptionElements::number(std::string_view path, std::int32_t def, std::int32_t emptyDef) const {
  const auto it = values_.find(std::string(path));
  // Separates a blank element from a missing one: with def 5 and emptyDef 0, a blank element gives
  // 0, a missing one 5, and the text "7" gives 7.
  if (it != values_.end() && plat::trimBlanksView(it->second).empty()) return emptyDef;
  return number(path, def);
}

TObjectDescription ReadObjectDescription(const std::string& objectFolder) {
  const TDescriptionElements e(FolderFile(objectFolder, "Data.xml"));
  return {e.text("NAME"), e.text("ZONE")};
}

TPacientDta ReadPacientDta(const std::string& file) {
  const std::filesystem::path p = plat::resolveCase(file);
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link counts as present and meets the
  // rules of readInputFile instead of quietly yielding defaults.
  const plat::IniFile ini = std::filesystem::exists(std::filesystem::symlink_status(p, ec))
                                ? plat::IniFile(p, plat::readInputFile(p, holter::kDescriptionBytes))
                                : plat::IniFile(p);
  TPacientDta d;
  d.GUID = ini.readString("Police", "GUID", "");
  d.leadscount = ini.readInteger("common", "leadscount", 3);
  d.apmflag = ini.readInteger("common", "apmflag", 0);
  d.bpreg = ini.readInteger("common", "bpreg", 0);
  d.regnum = ini.readInteger("common", "regnum", 0);
  d.addcomment = plat::cutChars(ini.readString("common", "addcomment", ""), 100);
  d.day = ini.readInteger("common", "day", 0);
  return d;
}

TECG_Unique_Descriptor ReadUidDta(const std::string& file) { return firstRecord<TECG_Unique_Descriptor>(file); }

Holter ReadHolDta(const std::string& file) { return firstRecord<Holter>(file); }

void ResetForConsulting(const std::string& file) {
  // Resolved once, so the file replaced at the end is the one that was parsed.
  const std::filesystem::path path = plat::resolveCase(file);
  const plat::xml::Doc doc = parseDescription(path.string());
  bool found = false;
  if (xmlNode* root = xmlDocGetRootElement(doc.get()))
    for (xmlNode* c = root->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE && plat::xml::upperName(c) == "FORCONSULTING") {
        xmlNodeSetContent(c, plat::xml::X("0"));
        found = true;
      }
  // Thrown before any output is produced, so a file without the element stays as it was.
  if (!found) throw TMyException(ErrorKind::BadInput, "DATA.xml", file + ": no element ForConsulting");
  xmlChar* bytes = nullptr;
  int size = 0;
  // A document that declares no encoding is saved as UTF-8, the XML default.
  const char* encoding = doc->encoding ? reinterpret_cast<const char*>(doc->encoding) : "UTF-8";
  xmlDocDumpMemoryEnc(doc.get(), &bytes, &size, encoding);
  if (!bytes) throw TMyException(ErrorKind::Storage, "DATA.xml", file + ": the document cannot be written");
  // The buffer belongs to libxml2, so its text is copied before xmlFree releases it.
  const std::string text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
  xmlFree(bytes);
  plat::writeFileAtomic(path, text);
}

std::string FolderFile(std::string_view folder, std::string_view name) {
  return plat::fileInFolder(folder, name).string();
}

bool FolderHasFile(std::string_view folder, std::string_view name) {
  std::error_code ec;
  // The error_code overload turns a file system failure into false; a directory of that name gives
  // false as well.
  return std::filesystem::is_regular_file(FolderFile(folder, name), ec);
}

} // namespace q12
