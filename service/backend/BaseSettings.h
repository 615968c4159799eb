// The server's settings files and the installation layout they belong to.
//
// The installation root is the program folder's fourth ancestor (a program
// in /srv/q12/Server/a/b/1 has the root /srv/q12). It holds CFG/QXWServer.ini,
// which tells each numbered instance where its database lies and how it
// behaves, the database folder that file names, and DATA. The program folder
// (named by the instance number) holds ecg.ini (display colours, print and
// conclusion options, catalogue switches), the reference tables US and the
// working folder Temp.
//
// Both files follow the Windows profile rules of plat::IniFile: section and
// key names are case-blind, a missing file, section or key gives the
// default, a number that is not a whole number gives the default, and a
// Boolean is a whole number (0 false, any other true). Nothing is cached:
// each read opens the file again; set-up copies what it reads into
// Base::ServerSettings and Base::ECGOptions.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Checked.h"
#include "platform/RichText.h"

namespace q12 {

// [Default] and [Instance] of QXWServer.ini.
struct TServerSettings {
  // [Default] QXWDatabase: the folder under the root that holds Q12.fdb (""
  // is the root itself), or a folder on a Firebird server given as
  // host:path or host/port:path.
  std::string QXWDatabase;
  // [Default] MISDBPath: the folder of MIS.fdb, the database of the outside
  // medical information system; blank means no MIS connection.
  std::string MISDBPath;
  // [Instance]: the instance's mode (a positive value changes how lists and
  // packages are built), the folder of the PARUS answer files, whether the
  // patient look-up is held to the caller's zone, whether the patient search
  // is held to the caller's domains, and whether storing an expert's
  // conclusion keeps copies of it in the LOGs folder.
  std::int32_t VUVUZServer = 0;
  std::string ParusFolder;
  bool CheckZone = true;
  bool UseDomainsSearch = true;
  bool saveLog = true;
  // [Instance], the front end's: the address its TCP port listens on; the
  // largest request frame it reads (bytes; a larger one closes the
  // connection); the memory the request frames of all connections may hold
  // at once while they are read and their requests wait to run (bytes,
  // counted as service/frontend/unitTCPServer.h says); how long a frame
  // waits for room in that memory before it is refused as the server being
  // busy (seconds, 0: not at all); the accounts (SIDs, separated by ",") that
  // "/SETCALLPERMISSIONS" lets launch and call the automation server
  // (the local Administrators and the Authenticated Users); the folders, separated by
  // ";", inside which the files and folders that clients name must lie
  // (relative ones under the installation root; blank: the root itself).
  std::string ListenAddress = "127.0.0.1";
  std::int32_t MaxFrameSize = 256 * 1024 * 1024;
  std::int32_t RequestMemory = 256 * 1024 * 1024;
  std::int32_t RequestWait = 60;
  std::string CallPermissionAccounts = "S-1-5-32-544,S-1-5-11";
  std::string AllowedRoots;
  // [Instance], the Holter conclusion package's: what it may unpack (MiB of
  // one file, MiB of all its files together; a package beyond them is
  // refused whole), and how many stamped copies of each replaced report file
  // stay in the measurement folder (the oldest beyond them go). A value
  // below 1 gives the default.
  std::int32_t UnpackEntryLimitMB = 512;
  std::int32_t UnpackLimitMB = 1024;
  std::int32_t KeptReportCopies = 10;
};

// The options of ecg.ini that set-up copies: [Options] colours and print and
// conclusion options, [printoptions] grid type and density. DoctorPodpis has
// no key.
struct TECGOptions {
  // 24-bit colours (lowest byte red, then green, then blue): 1 background of
  // the rendered conclusion, 2 to 4 the catalogue list, 5 to 8 and 12 the
  // ECG drawing, 9 to 11 the conclusion text styles.
  plat::Arr<std::int32_t, 1, 12> VyruColors{};
  bool PrDinamika = false;  // [Options] PrintDinamika
  std::int32_t TermoPrinter = 1;
  std::string CompZaklCaption = "КОМПЬЮТЕРНОЕ ЗАКЛЮЧЕНИЕ";
  std::string DoctorZaklCaption = "ВРАЧЕБНОЕ ЗАКЛЮЧЕНИЕ";
  bool Podpis = true;
  std::string DoctorPodpis = "Подпись врача";
  bool ShowCompZakl = true;
  bool InstitAtTop = false;
  bool printSex = true;
  std::int32_t PrintGridType = 2;
  std::int32_t PrintGridDensity = 100;
  bool ShowRR = false;
  bool UseQTcFramingham = false;
  bool printQTcBazettAnnotation = false;
  std::int32_t DecisionPos = 0;
  std::int32_t ZaklPrint = 0;
  std::string LogoFile;
  bool NotPrintTitulByBookProtocol2 = false;
};

// The ecg.ini keys of VyruColors 1 to 12 and their defaults.
struct TColorKey {
  const char* key;
  std::int32_t def;
};
extern const plat::Arr<TColorKey, 1, 12> ColorKeys;

// The installation root: the program folder's fourth ancestor.
std::filesystem::path InstallationRoot();
// root/CFG/QXWServer.ini and the program folder's ecg.ini (found whatever
// the case of their names).
std::filesystem::path ServerIniFile();
std::filesystem::path ECGIniFile();

TServerSettings ReadServerSettings(const std::filesystem::path& file);

// The folders of the settings' AllowedRoots as absolute paths; the
// installation root when there are none.
std::vector<std::filesystem::path> AllowedRoots(const TServerSettings& settings);
// A file or folder that a client names, with both separators and any
// letter case, checked to lie inside one of the allowed roots of
// QXWServer.ini once "..", letter case and symbolic links are resolved; the
// resolved path (with the trailing separator the text had).
// TMyException(source, "Путь вне разрешённых папок: " + path) otherwise.
std::string ConfinedPath(std::string_view path, std::string_view source);
// The same check against the given folders (absolute paths).
std::string ConfinedPath(std::string_view path, const std::vector<std::filesystem::path>& roots,
                         std::string_view source);
// Whether the file or folder lies inside the allowed roots of QXWServer.ini,
// as ConfinedPath checks it (nothing is raised or logged).
bool InsideAllowedRoots(std::string_view path);
// The same against the given folders (absolute paths).
bool InsideRoots(std::string_view path, const std::vector<std::filesystem::path>& roots);
TECGOptions ReadECGOptions(const std::filesystem::path& file);
// The conclusion text colours of the options (VyruColors 9, 10, 11) on text
// styles 0 to 6 of a conclusion view's style sheet (those it has).
void ApplyTextStyleColours(const TECGOptions& options, plat::rt::StyleSheet& styles);

namespace Base {
// The settings set-up read (QXWServer.ini, ecg.ini).
extern TServerSettings ServerSettings;
extern TECGOptions ECGOptions;
} // namespace Base

} // namespace q12
