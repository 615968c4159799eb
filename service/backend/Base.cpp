// The back-end form's set-up and tear-down, its connections, switches and
// result-code tree, and the plain routines of unit Base.
#include "service/backend/Base.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "core/BaseLog.h"
#include "core/DatabaseSchema.h"
#include "core/Glob_bd.h"
#include "core/UStudyManager.h"
#include "core/uCpuUsage.h"
#include "core/unitMyException.h"
#include "platform/IniFile.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "platform/Xml.h"
#include "service/backend/ComparisonArchive.h"
#include "service/backend/FormAccess.h"
#include "service/backend/ProcessCpu.h"
#include "service/record/PacientInfo.h"
#include "service/record/VelunarECG_DB.h"

namespace fs = std::filesystem;

namespace q12 {

namespace Base {
std::unique_ptr<TFBase> FBase;
TServerSettings ServerSettings;
TECGOptions ECGOptions;
std::unique_ptr<TCPUUsageData> CPUcnt;
std::int32_t PacientID = 0;
std::int32_t StudyID = 0;
bool SNRecord = false;
std::vector<TDynamFromArch> DynArch;
std::vector<std::uint8_t> tmp_stream;
std::string DynStr;
std::unique_ptr<TQ12ECGObj> Q12ff;
std::string ArchPath;
std::vector<std::int32_t> StIDList;
std::int32_t ForPacID = 0;
void (*DecisionTabChange)(TFBase&) = nullptr;
} // namespace Base

namespace {

constexpr std::string_view kSetUp = "TFBase.Initialize";

// The study record's way to the single back-end form.
class TBackEndOfRecord final : public RecordHost::TBackEnd {
public:
  TBackEndOfRecord() { RecordHost::BackEnd = this; }
  // To be asked first: the other members use FBase without a check.
  bool Ready() const override { return Base::FBase != nullptr; }
  bool IsCurrentStudy(std::int32_t StudyID) const override {
    // HasAnalysis comes first because Analysis() throws when there is no object.
    return Base::FBase->HasAnalysis() &&
           static_cast<long long>(StudyID) == static_cast<long long>(Base::FBase->Analysis().Pacient()->PacientNum());
  }
  std::int32_t MaxConsultantID() override { return Base::FBase->getMaxConsultantID(); }
  void SetBaseECGID(std::int32_t StudyID) override { Base::FBase->SetBaseECGID(StudyID); }
};
// Exists for its constructor, which enters it in RecordHost::BackEnd during static initialization,
// before main. The record side thereby reaches the form without calling into this folder directly.
const TBackEndOfRecord backEndOfRecord;

} // namespace

// Items refer to text and paragraph styles by their position in these lists, so an entry must keep
// its place: new ones go at the end, and equal-looking ones cannot be merged. Colours are
// 0xRRGGBB.
plat::rt::StyleSheet ScreenStyleSheet() {
  using plat::rt::TextStyle;
  const auto style = [](double size, std::uint32_t color, bool bold = false, std::uint32_t back = plat::rt::kNoColor) {
    TextStyle t;
    t.fontName = "Courier New";
    t.sizePt = size;
    t.color = color;
    t.bold = bold;
    t.backColor = back;
    return t;
  };
  constexpr std::uint32_t grey = 0x787878, blue = 0x0000A0, maroon = 0x800000, white = 0xFFFFFF, yellow = 0xFFFF00,
                          red = 0xFF0000;
  plat::rt::StyleSheet s;
  s.text = {style(10, grey),
            style(10, blue),
            style(10, maroon, true),
            style(10, white),
            style(8, white),
            style(8, yellow),
            style(8, white, true),
            style(8, red, true),
            style(10, red, true),
            style(10, white, false, 0x0080C0),
            style(10, white, false, 0x3F9902),
            style(10, white, false, 0x74743A),
            style(10, white, false, 0x804000),
            style(10, white, false, red),
            style(10, white, false, grey),
            style(10, maroon),
            style(10, blue)};
  using plat::rt::Align;
  const auto para = [](Align a, double indent = 0) {
    plat::rt::ParaStyle p;
    p.align = a;
    p.firstIndentPt = indent;
    return p;
  };
  // Positions 5 and 6 repeat 1 and 4 so that items numbered 5 or 6 find a style of their own;
  // position 2 indents the first line by 18 pt.
  s.para = {para(Align::Left),  para(Align::Center), para(Align::Left, 18), para(Align::Justify),
            para(Align::Right), para(Align::Center), para(Align::Right)};
  return s;
}

// The index is stored before OnChange runs, so the handler already sees the new page. Setting the
// index it already has runs nothing, even if the conclusion behind it has changed.
void TTabDecision::SetTabIndex(int index) {
  if (index == index_) return;
  index_ = index;
  if (OnChange) OnChange();
}

// rvProtocol_ gets a copy of the style sheet, so later changes to rvStyle_ do not reach it. The
// handler looks at DecisionTabChange on each change, so it may be registered after the form is
// made.
TFBase::TFBase() : rvStyle_(ScreenStyleSheet()) {
  rvProtocol_.styles = rvStyle_;
  rvProtocol_.backColor = 0xFFFFFF;
  tabDecision_.OnChange = [this] {
    if (Base::DecisionTabChange) Base::DecisionTabChange(*this);
  };
}
// Defined here because the header only declares TVelunarECG_DB, and its unique_ptr needs the full
// type to delete it.
TFBase::~TFBase() = default;

// The colours of ecg.ini have red in the low byte, the styles in the high one: 0x0000FF becomes
// 0xFF0000. Both style sheets are coloured, as the view holds its own copy. Base::ECGOptions must
// have been read before.
void TFBase::ColourScreenStyles() {
  rvProtocol_.backColor = plat::rt::swapRedBlue(static_cast<std::uint32_t>(Base::ECGOptions.VyruColors[1]));
  ApplyTextStyleColours(Base::ECGOptions, rvStyle_);
  ApplyTextStyleColours(Base::ECGOptions, rvProtocol_.styles);
}

void TFBase::FormCreate() {
  if (DebVersion) Initialize();
  procRequestCount_ = 0;
}

void TFBase::FormDestroy() {
  if (DebVersion) Finalize();
}

// The order matters: the analysis object must exist before its paths are set, the rule tables must
// be loaded before the code tree is built from them, and ecg.ini must be read before the styles
// are coloured. Initialized is only tested here, not set, so a second call before it is set
// repeats the whole set-up.
void TFBase::Initialize() {
  if (Initialized) return;
  BaseLog::SaveToLog("Initialize", Base::VersionText);

  isMedsisterTable = true;
  Base::CPUcnt = wsCreateUsageCounter(static_cast<std::uint32_t>(::getpid()));
  Zadacha = 0;
  const std::string program = plat::excludeTrailingSep(plat::programFolder());
  fs::create_directories(plat::nativePath(program + "/Temp"));
  CreateAnalysis();
  Path = program;
  Path2 = program + "/US";

  Base::ServerSettings = ReadServerSettings(ServerIniFile());
  MISDBPath = Base::ServerSettings.MISDBPath;
  const std::string& database = Base::ServerSettings.QXWDatabase;
  // A server location is used as written; anything else is a folder under the installation root.
  DBPath = plat::db::isServerLocation(database) ? database : InstallationRoot().string() + "/" + database;
  DataPath = InstallationRoot().string() + "/DATA";
  Path = program + "/Temp";

  Loadus();
  fillResultCodes();

  const fs::path ecgIni = ECGIniFile();
  Base::ECGOptions = ReadECGOptions(ecgIni);
  GrRight = plat::IniFile(ecgIni).readBool("Options", "GrRight", false);
  ColourScreenStyles();

  // Only a local folder can be checked for the file; for a server location a missing database
  // shows when the connection is opened.
  Vyru_DB->SetUSPath(Path2);
  if (!plat::db::isServerLocation(DBPath) && !TVelunarECG_DB::CheckDB(DBPath))
    throw TMyException(ErrorKind::NotFound, kSetUp, "База данных не найдена: " + Base::DatabaseFile(DBPath, "Q12.fdb"));
  Vyru_DB->SetDBPath(DBPath);
  Instit.clear();

  // Closes an earlier connection first. emplace alone would open the new one, as its argument,
  // while the old one was still open.
  pFIBDatabase1.reset();
  pFIBDatabase1.emplace(Base::OpenMainDatabase(kSetUp));
  Base::KatCreated = true;

  // The outside system is optional: a blank path ends the set-up here. With a path, a failed
  // connection fails the set-up, though the main connection stays open.
  if (MISDBPath.find_first_not_of(" \t\r\n") == std::string::npos) return;
  pFIBMISDatabase.reset();
  try {
    pFIBMISDatabase.emplace(
        plat::db::Database::attach(Base::DatabaseFile(MISDBPath, "MIS.fdb"), plat::db::adminCredentials()));
  } catch (const std::exception& e) {
    throw TMyException(kSetUp, std::string("Нет соединения с базой MIS: ") + e.what());
  }
}

// Must run while Initialized is still set, or nothing is closed. Afterwards MainDatabase() and
// Analysis() throw until a new set-up.
void TFBase::Finalize() {
  if (!Initialized) return;
  BaseLog::SaveToLog("finalize1", plat::formatDateTime("ddddd hh:nn:ss", plat::now()));
  pFIBDatabase1.reset();
  Vyru_DB.reset();
}

plat::db::Database& TFBase::MainDatabase() {
  if (!pFIBDatabase1) throw TMyException(ErrorKind::Database, "TFBase.MainDatabase", "Нет соединения с базой");
  return *pFIBDatabase1;
}

plat::db::Database& TFBase::MISDatabase() {
  if (!pFIBMISDatabase) throw TMyException(ErrorKind::Database, "TFBase.MISDatabase", "Нет соединения с базой MIS");
  return *pFIBMISDatabase;
}

TVelunarECG_DB& TFBase::Analysis() const {
  if (!Vyru_DB) throw TMyException("TFBase.Analysis", "Нет объекта анализа");
  return *Vyru_DB;
}

void TFBase::CreateAnalysis() { Vyru_DB = std::make_unique<TVelunarECG_DB>(); }

// Tests the form as well as its object, so callers get the same message whether the form or the
// analysis object is absent.
TVelunarECG_DB& Base::Analysis() {
  if (!Base::FBase) throw TMyException("TFBase.Analysis", "Нет объекта анализа");
  return Base::FBase->Analysis();
}

plat::db::Database& Base::MainDatabase() {
  if (!Base::FBase) throw TMyException("TFBase.MainDatabase", "Нет соединения с базой");
  return Base::FBase->MainDatabase();
}

// The table's row is Index - 9, so the rows must stay in the order of the numbers: 11 reads row 2,
// PacientSelect, and gives true when the key is absent, because its default is 1.
bool TFBase::GetKeyByIndex(int Index) const {
  struct Key {
    const char* name;
    bool boolean;  // read as a Boolean; else an integer, true when not 0
    std::int32_t def;
  };
  static constexpr Key keys[] = {{"MSK_PRINT_ECG_50_MM_SEK", true, 0},
                                 {"CONNECTION", false, 1},
                                 {"PacientSelect", false, 1},
                                 {"ViewArchive", false, 0},
                                 {"Server", false, 0},
                                 {"PreAddress", true, 1}};
  if (Index < 9 || Index > 14) return false;
  const Key& k = keys[Index - 9];
  const plat::IniFile ini(ECGIniFile());
  return k.boolean ? ini.readBool("Options", k.name, k.def != 0) : ini.readInteger("Options", k.name, k.def) != 0;
}

// Each part's head collects the codes of everything listed under it. Say part 2 lists code 40
// without a group and code 41 of group 5, which holds 41 and 42: the entries are the head, 40, the
// group, 41 and 42, and the head's set has all three codes.
void TFBase::fillResultCodes() {
  std::bitset<rug + 1> marked;  // groups already listed (for the whole tree)
  resList_.clear();
  const auto entry = [](int part, int group, int code, int iskl7) {
    TRes r;
    r.Part = static_cast<std::uint8_t>(part);
    r.Groupe = static_cast<std::uint8_t>(group);
    r.Code = static_cast<std::uint8_t>(code);
    r.iskl7 = static_cast<std::uint8_t>(iskl7);
    return r;
  };
  for (int p = 1; p <= 7; ++p) {
    // Kept as an index, not a reference, because the list grows below and may move its entries.
    const std::size_t head = resList_.size();
    resList_.push_back(entry(p, 0, 0, 1));
    for (long j = 1; j <= ru7; ++j) {
      const std::int32_t r = Up.Nomp[j];
      // The range test has to come before MU7[r] is read; it also skips unused places of the
      // listing.
      if (r <= 0 || r > ru7 || MU7[r].razd7 != p) continue;
      const int cls = MU7[r].iskl7;
      const bool din = cls == 2;
      // Class 2 codes are marked in RCDin, all others in RC.
      const auto mark = [din](TRes& e, int code) { (din ? e.RCDin : e.RC).set(static_cast<std::size_t>(code)); };
      const std::int32_t g = Up.gr_nar[r];
      if (g <= 0 || g > rug) {
        TRes single = entry(p, 0, r, cls);
        mark(single, r);
        resList_.push_back(single);
        mark(resList_[head], r);
      } else if (!marked[static_cast<std::size_t>(g)]) {
        marked.set(static_cast<std::size_t>(g));
        const std::size_t group = resList_.size();
        resList_.push_back(entry(p, g, 0, cls));
        for (long k = 1; k <= 8; ++k) {
          const std::int32_t c = Up.N_gr[g][k];
          // Empty slots are skipped, not taken as the end. The upper limit is what the entry's
          // one-byte Code can hold.
          if (c <= 0 || c > 255) continue;
          mark(resList_[head], c);
          mark(resList_[group], c);
          // Members take the class of the code that opened the group, not one looked up for
          // themselves.
          TRes member = entry(p, g, c, cls);
          mark(member, c);
          resList_.push_back(member);
        }
      }
    }
  }
}

// ------------------------------------------------------------------ plain routines

namespace Base {

std::string DatabaseFile(const std::string& folder, std::string_view file) {
  const std::string location = plat::includeTrailingSep(folder) + std::string(file);
  return plat::db::isServerLocation(folder) ? location : plat::resolveCase(location).string();
}

// Depends on DBPath, so it can be called only once that is set. Any standard exception is rethrown
// under the caller's source name with the original text kept.
plat::db::Database OpenMainDatabase(std::string_view source) {
  try {
    return openDatabase(DatabaseFile(DBPath, "Q12.fdb"), plat::db::adminCredentials());
  } catch (const std::exception& e) {
    throw TMyException(source, std::string("Нет соединения с базой: ") + e.what());
  }
}

// In these format strings nn is the minutes, as mm means the month. Two studies registered within
// the same second get the same TimeID.
std::string TimeID(plat::TDateTime InputDateTime) { return plat::formatDateTime("ddmmyyhhnnss", InputDateTime); }

std::string CardText(std::string_view s) { return plat::upperAscii(plat::trimDelphiView(s)); }

// Only spaces count as blank, and the domain is kept untrimmed, so "A" and " A" are two entries.
void addDomainToList(std::string_view domain, std::vector<std::string>& deviceList) {
  if (domain.find_first_not_of(' ') == std::string_view::npos) return;
  for (const std::string& d : deviceList)
    if (d == domain) return;
  deviceList.emplace_back(domain);
}

std::string getZone(const std::string& FName) {
  const plat::xml::ParseResult p = plat::xml::parseFile(plat::nativePath(FName));
  if (!p.doc) throw TMyException(ErrorKind::BadInput, "getZone", FName + ": " + p.error);
  std::string zone;
  const xmlNode* root = xmlDocGetRootElement(p.doc.get());
  // Runs on after a match, so a later ZONE replaces an earlier one, even with an empty text.
  for (const xmlNode* c = root ? root->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && plat::xml::upperName(c) == "ZONE") zone = plat::xml::textOf(c);
  return zone;
}

// A folder that cannot be opened adds nothing and raises no error, because the iterator then
// starts at its end. Links to folders count as folders. Names are joined to sRootDir without a
// separator, so it must end with one.
void GetSubDirs(const std::string& sRootDir, std::vector<std::string>& slt) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(plat::nativePath(sRootDir), ec))
    if (e.is_directory(ec)) slt.push_back(sRootDir + e.path().filename().string());
}

} // namespace Base

} // namespace q12
