/*
 * Turns the folder texts of the converter into open databases and supplies the file, XML and value
 * helpers around that. A folder goes through DatabaseFile to get its file name and then to
 * ConnectDatabase; both ask IsLocalDatabasePath whether local path rules apply. The lookup helpers
 * answer a failure with false, zero or an empty or shortened list, while CopyDatabaseTemplate
 * throws and ConnectDatabase lets errors of the attach through. The session is only read here.
 */
#include "tools/converter/ConverterDb.h"

#include <algorithm>
#include <fnmatch.h>
#include <fstream>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <memory>

#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "platform/Path.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

namespace q12::conv {

// "C:\base.old" is local because its colon precedes the dot; "srv.lan:/base" is not. Appending
// "/Q12.fdb" does not change the answer, since the added dot comes last and no colon is added.
bool IsLocalDatabasePath(std::string_view text) {
  const auto dot = text.find('.');
  if (dot == std::string_view::npos) return true;
  const auto colon = text.find(':');
  return colon == std::string_view::npos || colon < dot;
}

std::string DatabaseFile(std::string_view folder) {
  if (IsLocalDatabasePath(folder)) return plat::nativePath(plat::excludeTrailingSep(folder)) + "/Q12.fdb";
  const std::string f(folder);
  // A server path cannot be examined from here, so its separator is inferred from the text:
  // "srv.lan:D:\base" gets a backslash, "srv.lan:/base" a slash. A separator already at the end is
  // kept and not doubled.
  const bool windows = f.find('\\') != std::string::npos;
  if (!f.empty() && plat::isPathSep(f.back())) return f + "Q12.fdb";
  return f + (windows ? "\\" : "/") + "Q12.fdb";
}

bool LocalFileExists(std::string_view path) {
  std::error_code ec;
  const fs::path p = plat::resolveCase(path);
  return fs::is_regular_file(p, ec);
}

fs::path TemplateFile(const Session& s) { return plat::resolveCase(s.programFolder + "dta_clear/Q12.fdb"); }

void CopyDatabaseTemplate(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  if (!fs::is_regular_file(source, ec))
    throw plat::FileError("Cannot open file \"" + source.string() + "\". No such file or directory");
  fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
  if (ec) throw plat::FileError("Cannot create file \"" + target.string() + "\". " + ec.message());
  // The two time calls share one error check: if reading the source's time fails, setting it is
  // skipped and the same error is reported. The target has already been written by then.
  const auto time = fs::last_write_time(source, ec);
  if (!ec) fs::last_write_time(target, time, ec);
  if (ec) throw plat::FileError("Cannot set the time of file \"" + target.string() + "\". " + ec.message());
}

std::vector<fs::path> MatchingFiles(const fs::path& folder, std::string_view pattern) {
  std::vector<fs::path> out;
  std::error_code ec;
  // Pattern and file name are both lower-cased before matching, which is what makes the match
  // case-blind. A folder that cannot be read gives an empty list.
  const std::string pat = plat::lowerRu(pattern);
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string name = plat::lowerRu(it->path().filename().string());
    if (::fnmatch(pat.c_str(), name.c_str(), 0) == 0) out.push_back(it->path());
  }
  return out;
}

std::int64_t FileSizeByName(std::string_view name) {
  const std::string n = plat::nativePath(name);
  const fs::path p(n);
  if (n.find_first_of("*?") == std::string::npos) {
    std::error_code ec;
    const fs::path file = plat::resolveCase(n);
    const auto size = fs::is_regular_file(file, ec) ? fs::file_size(file, ec) : 0;
    return ec ? 0 : static_cast<std::int64_t>(size);
  }
  const fs::path folder = p.has_parent_path() ? p.parent_path() : fs::path(".");
  const auto files = MatchingFiles(plat::resolveCase(folder.string()), p.filename().string());
  if (files.empty()) return 0;
  std::error_code ec;
  const auto size = fs::file_size(files.front(), ec);
  return ec ? 0 : static_cast<std::int64_t>(size);
}

void AddUniqueLine(const std::string& text, std::vector<std::string>& list) {
  // Trimming serves only this emptiness test. The comparison below is exact, so "A" and "A " are
  // kept as two lines.
  if (plat::trimDelphi(text).empty()) return;
  if (std::find(list.begin(), list.end(), text) != list.end()) return;
  list.push_back(text);
}

std::string ReadZoneName(const fs::path& file) {
  std::string bytes;
  try {
    bytes = plat::readFileBytes(file);
  } catch (const plat::FileError&) {
    return {};
  }
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
      xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
      &xmlFreeDoc);
  if (!doc) return {};
  std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> ctx(xmlXPathNewContext(doc.get()),
                                                                       &xmlXPathFreeContext);
  if (!ctx) return {};
  std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> found(
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>("/ROOT/Zone"), ctx.get()), &xmlXPathFreeObject);
  if (!found || !found->nodesetval || found->nodesetval->nodeNr < 1) return {};
  // Only the first matching node counts. libxml2 returns a newly allocated UTF-8 string that the
  // caller must release, hence the copy into out before xmlFree.
  xmlChar* value = xmlNodeGetContent(found->nodesetval->nodeTab[0]);
  std::string out = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return out;
}

// The case-resolved path is used only for reading; the results keep the folder text as the caller
// spelled it. Names are joined directly, so "dta/" and "a" give "dta/a".
void ListSubfolders(const std::string& folder, std::vector<std::string>& list) {
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it(plat::resolveCase(folder), ec), end; !ec && it != end; it.increment(ec))
    if (it->is_directory(ec)) found.push_back(folder + it->path().filename().string());
  list.insert(list.end(), found.begin(), found.end());
}

Database ConnectDatabase(const Session& s, const std::string& file) {
  plat::db::Credentials credentials;
  credentials.user = "sysdba";
  credentials.password = s.adminPassword;
  // Only a local path is matched against the names on disk; a server location is passed on
  // unchanged.
  return Database::attach(IsLocalDatabasePath(file) ? plat::resolveCase(file).string() : file, credentials);
}

Value Text(std::string_view text) { return Value(std::string(text)); }
Value Int(std::int64_t v) { return Value(v); }
Value Blob(Bytes bytes) { return Value(std::move(bytes)); }

Value Stamp(plat::TDateTime days) {
  const plat::DateTimeParts p = plat::decodeDateTime(days);
  // The last field counts ten-thousandths of a second, hence the factor: 250 ms becomes 2500.
  return Value(plat::db::Timestamp{p.year, p.month, p.day, p.hour, p.minute, p.second, p.msec * 10});
}

Value DateOf(plat::TDateTime days) {
  const plat::DateTimeParts p = plat::decodeDateTime(days);
  return Value(plat::db::Date{p.year, p.month, p.day});
}

std::int16_t Small(const Row& row, std::string_view column) {
  // Keeps the low 16 bits and reads them as signed: 65535 becomes -1 and 40000 becomes -25536.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(row.asInt(column) & 0xFFFF));
}

} // namespace q12::conv
