/*
 * Reads the server's two ini files into plain structures and decides whether a path named by a
 * client may be used. The folder of the running program fixes the installation root, the root
 * fixes where the server settings lie, and those settings name the allowed folders. The path
 * checks with an exception and those with a yes/no answer end in one common helper, which resolves
 * path and folders before comparing them. The overloads without a folder list read the settings
 * file on each call, so an edited AllowedRoots counts from the next check, whatever set-up copied
 * earlier.
 */
#include "service/backend/BaseSettings.h"

#include <algorithm>
#include <system_error>
#include <tuple>

#include "core/unitMyException.h"
#include "platform/IniFile.h"
#include "platform/Path.h"
#include "platform/Text.h"

namespace q12 {

// The position is the link to VyruColors: entry i fills colour i, so reordering entries would move
// colours to other uses. Values keep red in the lowest byte: 6697728 is 0x663300, that is red 0,
// green 0x33, blue 0x66.
const plat::Arr<TColorKey, 1, 12> ColorKeys{{
    {"BackgroundColor", 6697728},
    {"KatalogListColor", 16776960},
    {"LastRegistredColor", 65535},
    {"LimitedMatching", 8421504},
    {"ECGGridColor", 12632256},
    {"ECGGraphicColor", 8454143},
    {"ECGTextColor", 16777215},
    {"ECGMeterLineColor", 65280},
    {"DecisionBasicColor", 16776960},
    {"DecisionDetail1Color", 65535},
    {"DecisionDetail2Color", 16777215},
    {"CSS_RRLabelColorOnECG", 255},
}};

std::filesystem::path InstallationRoot() {
  // With the separator left on, the first parent_path() would only strip it, and four steps would
  // end one folder too low.
  std::filesystem::path root = plat::excludeTrailingSep(plat::programFolder());
  for (int i = 0; i < 4; ++i) root = root.parent_path();
  return root;
}

std::filesystem::path ServerIniFile() { return plat::resolveCase((InstallationRoot() / "CFG/QXWServer.ini").string()); }

// The name is appended directly, so programFolder() has to end with a separator.
std::filesystem::path ECGIniFile() { return plat::resolveCase(plat::programFolder() + "ecg.ini"); }

TServerSettings ReadServerSettings(const std::filesystem::path& file) {
  const plat::IniFile ini(file);
  // An untouched structure supplies the defaults, so the initialisers in the header are the one
  // place to change them.
  const TServerSettings d;
  TServerSettings s;
  s.QXWDatabase = ini.readString("Default", "QXWDatabase", d.QXWDatabase);
  s.MISDBPath = ini.readString("Default", "MISDBPath", d.MISDBPath);
  s.VUVUZServer = ini.readInteger("Instance", "VUVUZServer", d.VUVUZServer);
  s.ParusFolder = ini.readString("Instance", "ParusFolder", d.ParusFolder);
  s.CheckZone = ini.readBool("Instance", "CheckZone", d.CheckZone);
  s.UseDomainsSearch = ini.readBool("Instance", "UseDomainsSearch", d.UseDomainsSearch);
  s.saveLog = ini.readBool("Instance", "saveLog", d.saveLog);
  s.ListenAddress = ini.readString("Instance", "ListenAddress", d.ListenAddress);
  s.MaxFrameSize = ini.readInteger("Instance", "MaxFrameSize", d.MaxFrameSize);
  if (s.MaxFrameSize <= 0) s.MaxFrameSize = d.MaxFrameSize;
  s.RequestMemory = ini.readInteger("Instance", "RequestMemory", d.RequestMemory);
  if (s.RequestMemory <= 0) s.RequestMemory = d.RequestMemory;
  s.RequestWait = ini.readInteger("Instance", "RequestWait", d.RequestWait);
  // Zero is a valid wait (refuse at once), so only negative values fall back, unlike the two sizes
  // above.
  if (s.RequestWait < 0) s.RequestWait = d.RequestWait;
  s.CallPermissionAccounts = ini.readString("Instance", "CallPermissionAccounts", d.CallPermissionAccounts);
  s.AllowedRoots = ini.readString("Instance", "AllowedRoots", d.AllowedRoots);
  // Each tuple carries a pointer to the field, so the loop writes into s itself;
  // KeptReportCopies=0, for example, ends as 10.
  for (auto [key, value, def] : {std::tuple{"UnpackEntryLimitMB", &s.UnpackEntryLimitMB, d.UnpackEntryLimitMB},
                                 std::tuple{"UnpackLimitMB", &s.UnpackLimitMB, d.UnpackLimitMB},
                                 std::tuple{"KeptReportCopies", &s.KeptReportCopies, d.KeptReportCopies}}) {
    *value = ini.readInteger("Instance", key, def);
    if (*value < 1) *value = def;
  }
  return s;
}

namespace {

// The path with "..", "." and symbolic links of its existing part resolved
// (letter case found as the installation's files are).
std::filesystem::path resolved(const std::string& path) {
  // The error code keeps a failed resolution from throwing here; it becomes an empty path, which
  // resolvedInside counts as no match. A tail that does not exist yet is accepted.
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(plat::resolveCase(path), ec);
  return ec ? std::filesystem::path() : p;
}

// Compares whole path components, so /srv/q12x is not within /srv/q12, while the root itself is.
// Both paths must already be resolved, since a ".." would be compared as an ordinary name.
bool isWithin(const std::filesystem::path& p, const std::filesystem::path& root) {
  auto r = root.begin(), i = p.begin();
  for (; r != root.end(); ++r, ++i) {
    if (r->empty()) continue;  // the trailing separator of a folder
    if (i == p.end() || *i != *r) return false;
  }
  return true;
}

} // namespace

std::vector<std::filesystem::path> AllowedRoots(const TServerSettings& settings) {
  std::vector<std::filesystem::path> roots;
  const std::filesystem::path root = InstallationRoot();
  std::string_view list = settings.AllowedRoots;
  while (!list.empty()) {
    // Without a further ";" find gives npos, and the minimum turns that into the rest of the list.
    const std::size_t sep = std::min(list.find(';'), list.size());
    std::string folder(list.substr(0, sep));
    // Clamped because the last entry has no separator to skip. "DATA; /mnt/x" gives root/DATA,
    // then /mnt/x, and leaves the list empty.
    list.remove_prefix(std::min(sep + 1, list.size()));
    folder = plat::trimSpaceTab(plat::nativePath(folder));
    if (folder.empty()) continue;
    roots.push_back(folder.front() == '/' ? std::filesystem::path(folder) : root / folder);
  }
  // A list of blanks and separators such as " ; ;" also ends here, so the result has at least one
  // folder.
  if (roots.empty()) roots.push_back(root);
  return roots;
}

std::string ConfinedPath(std::string_view path, std::string_view source) {
  return ConfinedPath(path, AllowedRoots(ReadServerSettings(ServerIniFile())), source);
}

namespace {

// The path resolved when it lies inside one of the roots; empty otherwise.
std::filesystem::path resolvedInside(std::string_view path, const std::vector<std::filesystem::path>& roots) {
  const std::string native = plat::nativePath(path);
  // Relative and empty paths are refused outright, not completed from the working folder.
  if (!native.empty() && native.front() == '/') {
    const std::filesystem::path p = resolved(native);
    for (const std::filesystem::path& root : roots) {
      // Roots are resolved too; otherwise a root reached through a symbolic link would not match
      // the resolved path.
      const std::filesystem::path r = resolved(root.string());
      // An empty root has no components, so isWithin would accept any path for it; the check skips
      // such a root and the others are still tried.
      if (!p.empty() && !r.empty() && isWithin(p, r)) return p;
    }
  }
  return {};
}

} // namespace

std::string ConfinedPath(std::string_view path, const std::vector<std::filesystem::path>& roots,
                         std::string_view source) {
  const std::filesystem::path p = resolvedInside(path, roots);
  if (p.empty()) throw TMyException(ErrorKind::BadInput, source, "Путь вне разрешённых папок: " + std::string(path));
  // back() needs non-empty text, which holds because resolvedInside gives an empty path for empty
  // text and the line above has then thrown.
  return plat::nativePath(path).back() == '/' ? plat::includeTrailingSep(p.string()) : p.string();
}

bool InsideAllowedRoots(std::string_view path) {
  return InsideRoots(path, AllowedRoots(ReadServerSettings(ServerIniFile())));
}

bool InsideRoots(std::string_view path, const std::vector<std::filesystem::path>& roots) {
  return !resolvedInside(path, roots).empty();
}

TECGOptions ReadECGOptions(const std::filesystem::path& file) {
  const plat::IniFile ini(file);
  const TECGOptions d;
  TECGOptions o;
  // Colour defaults come from ColorKeys, not from d, whose VyruColors are all zero.
  for (long i = 1; i <= 12; ++i) o.VyruColors[i] = ini.readInteger("Options", ColorKeys[i].key, ColorKeys[i].def);
  o.PrDinamika = ini.readBool("Options", "PrintDinamika", d.PrDinamika);
  o.TermoPrinter = ini.readInteger("Options", "TermoPrinter", d.TermoPrinter);
  o.CompZaklCaption = ini.readString("Options", "CompZaklCaption", d.CompZaklCaption);
  o.DoctorZaklCaption = ini.readString("Options", "DoctorZaklCaption", d.DoctorZaklCaption);
  o.Podpis = ini.readBool("Options", "Podpis", d.Podpis);
  o.ShowCompZakl = ini.readBool("Options", "ShowCompZakl", d.ShowCompZakl);
  o.InstitAtTop = ini.readBool("Options", "InstitAtTop", d.InstitAtTop);
  o.printSex = ini.readBool("Options", "printSex", d.printSex);
  o.ShowRR = ini.readBool("Options", "ShowRR", d.ShowRR);
  o.UseQTcFramingham = ini.readBool("Options", "UseQTcFramingham", d.UseQTcFramingham);
  o.printQTcBazettAnnotation = ini.readBool("Options", "printQTcBazettAnnotation", d.printQTcBazettAnnotation);
  o.DecisionPos = ini.readInteger("Options", "DecisionPos", d.DecisionPos);
  o.ZaklPrint = ini.readInteger("Options", "ZaklPrint", d.ZaklPrint);
  o.LogoFile = ini.readString("Options", "LogoFile", d.LogoFile);
  o.NotPrintTitulByBookProtocol2 =
      ini.readBool("Options", "NotPrintTitulByBookProtocol2", d.NotPrintTitulByBookProtocol2);
  // The grid values are read from their own section; the same keys under [Options] have no effect.
  o.PrintGridType = ini.readInteger("printoptions", "PrintGridType", d.PrintGridType);
  o.PrintGridDensity = ini.readInteger("printoptions", "PrintGridDensity", d.PrintGridDensity);
  return o;
}

void ApplyTextStyleColours(const TECGOptions& options, plat::rt::StyleSheet& styles) {
  // Indexed by text style: style 0 takes colour 9, styles 1 and 5 take 10, styles 2, 3, 4 and 6
  // take 11.
  static constexpr int setting[] = {9, 10, 11, 11, 11, 10, 11};
  // Stops at the shorter of table and sheet, so further styles keep their colours. The options
  // hold red in the lowest byte and the sheet takes the two outer bytes exchanged: 65535
  // (0x00FFFF) becomes 0xFFFF00.
  for (std::size_t i = 0; i < std::size(setting) && i < styles.text.size(); ++i)
    styles.text[i].color = plat::rt::swapRedBlue(static_cast<std::uint32_t>(options.VyruColors[setting[i]]));
}

} // namespace q12
