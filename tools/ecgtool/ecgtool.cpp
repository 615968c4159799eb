// ecgtool: development command. Each subcommand is one function taking its
// arguments and returning the exit code, listed once in `commands`.
//   ecgtool edf [--samples N] FILE   what the EDF reader makes of FILE (JSON)
//   ecgtool folder [--samples N] DIR what the intake's readers make of a
//                                    measurement folder (JSON)
//   ecgtool tables DIR               writes made-up reference tables into DIR
//   ecgtool analyse [--state DIR] FILE...
//                                    the engine library's result for a list of EDF files
//   ecgtool protocol [--book 1|2] [--scale 1|2] [--doctor TEXT] [--logo FILE] EDF OUT.pdf
//                                    the printed protocol of the analysed recording
#include <dlfcn.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Base64.h"
#include "core/EngineImportSpan.h"
#include "core/Glob_bd.h"
#include "core/Glob_bdPrint.h"
#include "core/Q12ECG.h"
#include "core/UEDFImportHelper.h"
#include "core/unitMyException.h"
#include "platform/Cp1251.h"
#include "platform/DateTime.h"
#include "platform/FileIO.h"
#include "platform/FloatText.h"
#include "platform/Path.h"
#include "service/backend/Base.h"
#include "service/backend/BaseSettings.h"
#include "service/conclusions/ConclusionStore.h"
#include "service/intake/MeasurementFolder.h"
#include "service/intake/tele_qxw_work.h"
#include "service/protocol/MakePDFFromPreview.h"
#include "service/record/PacientInfo.h"
#include "service/record/VelunarECG_DB.h"
#include "tools/support/ProtocolStudy.h"
#include "tools/support/RefTables.h"

using namespace q12;
using json = nlohmann::json;

namespace {

using Args = std::vector<std::string>;

// A wrong use of a command: exit code 2 with the usage text.
struct UsageError {
  std::string what;
};

std::string_view typeName(TECG_Type t) {
  static constexpr std::string_view names[] = {"UNKNOWN_ECG",
                                               "MAIN_ECG",
                                               "ADD_ECG_LONG_30",
                                               "ADD_ECG_INSPIRATION",
                                               "ADD_ECG_EXPIRATION",
                                               "ADD_ECG_NEB",
                                               "ADD_ECG_HIGH_CHEST",
                                               "ADD_ECG_RIGHT_CHECT",
                                               "ADD_ECG_HYPERVENT_BEFORE",
                                               "ADD_ECG_HYPERVENT_DURING",
                                               "ADD_ECG_HYPERVENT_AFTER",
                                               "ADD_ECG_ORTHOSTATIC_BEFORE",
                                               "ADD_ECG_ORTHOSTATIC_DURING",
                                               "ADD_ECG_ORTHOSTATIC_AFTER",
                                               "KEFRA_ECG",
                                               "ONE_ECG",
                                               "WITHOUT_CHEST",
                                               "LEADS_V7_V8_V9",
                                               "LEADS_V1_V6",
                                               "D_A_J",
                                               "L_F_V3_V5",
                                               "MAIN_3GROUP_ECG",
                                               "ADD_ECG_LONG_60",
                                               "ADD_HOLTER_3",
                                               "ADD_HOLTER_12",
                                               "AFTER_PHYSICAL_ACTIVITY",
                                               "TWO_EDGES_LOWER"};
  const int i = static_cast<int>(t) + 1;
  return i >= 0 && i < static_cast<int>(std::size(names)) ? names[i] : "?";
}

// The arguments "[--samples N] WHAT": the number of first samples to show
// per channel (default 10) and the one file or folder.
struct SamplesAndPath {
  int samples = 10;
  std::string path;
};
SamplesAndPath samplesAndPath(const Args& args, const char* what) {
  SamplesAndPath r;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--samples" && i + 1 < args.size()) {
      const auto n = plat::tryStrToInt(args[++i]);
      if (!n || *n < 0) throw UsageError{"--samples takes a number of samples, 0 or more"};
      r.samples = *n;
    } else if (r.path.empty()) {
      r.path = args[i];
    } else {
      throw UsageError{std::string("one ") + what + " only"};
    }
  }
  if (r.path.empty()) throw UsageError{std::string("no ") + what + " given"};
  return r;
}

// The ECG object's header and each channel's code, name and first samples.
json ecgJson(const TQ12ECGObj& e, int samples) {
  json ecg;
  ecg["type"] = static_cast<int>(e.ECGType());
  ecg["typeName"] = typeName(e.ECGType());
  ecg["channels"] = e.LeadsCount();
  ecg["strok"] = e.Strok();
  ecg["groupsCount"] = e.GroupsCount;
  ecg["seconds"] = e.LenghtECGSec();
  ecg["frequency"] = e.Frequency();
  ecg["amplitude"] = e.Amplitude();
  ecg["samplesPerChannel"] = e.LenghtECG();
  ecg["sampleUnit"] = "0.01 mV";
  json leads = json::array();
  for (int c = 1; c <= e.LeadsCount(); ++c) {
    json first = json::array();
    for (int t = 1; t <= e.LenghtECG() && t <= samples; ++t) first.push_back(e.GetECG(c, t));
    const int code = e.GetLeads(c);
    leads.push_back({{"channel", c},
                     {"code", code},
                     {"name", code >= 0 && code <= 18 ? LeadNames[code] : ""},
                     {"sortedCode", e.GetSortedLeads(c)},
                     {"first", first}});
  }
  ecg["leads"] = leads;
  return ecg;
}

int cmdEdf(const Args& args) {
  const auto [samples, file] = samplesAndPath(args, "FILE");

  TEDFImportHelper r;
  r.readEDF(file);
  const TQ12ECGObj* e = r.getQ12ECG();

  json out;
  out["file"] = file;
  out["patient"] = r.getPacInfo();
  out["recording"] = r.recordingInfo;
  out["start"] = plat::formatDateTime("yyyy-mm-dd hh:nn:ss", r.getInputDT());
  out["headerBytes"] = r.header_size;
  out["records"] = r.recCount;
  out["recordSeconds"] = r.recLen;
  out["signals"] = r.LeadCount;
  out["annotationSignals"] = r.AnnotationsCount;
  out["groups"] = r.groupCount;
  out["ampKoef"] = r.Amp_koef;
  json headers = json::array();
  for (std::size_t i = 0; i < r.signals.size(); ++i) {
    const TEDFSignalInfo& s = r.signals[i];
    headers.push_back({{"label", s.label},
                       {"name", r.leadNames[i]},
                       {"dimension", plat::fromCp1251(s.dimension)},
                       {"physicalMin", s.physMin},
                       {"physicalMax", s.physMax},
                       {"digitalMin", s.digMin},
                       {"digitalMax", s.digMax},
                       {"samplesPerRecord", s.samplesPerRecord},
                       {"annotation", s.annotation}});
  }
  out["signalHeaders"] = headers;

  out["ecg"] = ecgJson(*e, samples);
  std::cout << out.dump(2) << "\n";
  return 0;
}

// What the intake's readers make of a measurement folder: DATA.xml's
// patient and study fields, Pacient.dta's keys, the signal file's channel
// table, the record's lead table and the assembled ECG. Nothing in the
// folder is changed (DATA.xml's ForConsulting stays as it is).
int cmdFolder(const Args& args) {
  const auto [samples, folder] = samplesAndPath(args, "DIR");
  if (!std::filesystem::is_directory(folder)) throw std::runtime_error(folder + ": no such folder");
  TPatientInfo tp = TPatientInfo::ReadDataXml(FolderFile(folder, "DATA.xml"));
  json out;
  out["folder"] = folder;
  out["patient"] = {{"name", tp.Name},
                    {"birthDate", tp.BirthDate == 0 ? "" : plat::formatDateTime("yyyy-mm-dd", tp.BirthDate)},
                    {"gender", tp.Gender ? "male" : "female"},
                    {"address", tp.Address},
                    {"constitution", tp.Constitution},
                    {"diagnose1", tp.Diagnose1},
                    {"diagnose2", tp.Diagnose2},
                    {"diagnoseText1", tp.DiagnoseText1},
                    {"diagnoseText2", tp.DiagnoseText2},
                    {"card", tp.Card},
                    {"policyNum", tp.policyNum},
                    {"workPlace", tp.wPlace},
                    {"otdel", tp.Otdel},
                    {"area", tp.Area},
                    {"doctor", tp.Doctor},
                    {"medsister", tp.Medsister},
                    {"institution", tp.Institution},
                    {"citoComment", tp.CitoComment},
                    {"snils", tp.SNILS},
                    {"misPersonId", tp.MISPerson_ID},
                    {"externalId", tp.ExternalID},
                    {"objectId", TMeasurementInfo(folder).ObjectID}};
  out["study"] = {{"dateOfCreated", tp.DateOfCreated},
                  {"stroks", tp.stroks},
                  {"frequency", tp.mainFrequency},
                  {"amplitude", tp.mainAmplitude},
                  {"bitRate", tp.BitRate},
                  {"breath", tp.Breath},
                  {"forConsulting", tp.ForConsulting},
                  {"specifiedExpertId", tp.SpecifiedExpertID},
                  {"studyGuid", tp.studyGUID},
                  {"regNum", tp.regNum},
                  {"localId", tp.LocalID},
                  {"localNumber", tp.localNumber},
                  {"operatorId", tp.OperatorID},
                  {"operatorPhoneNumber", tp.OperatorPhoneNumber},
                  {"organizationOid", tp.OrganizationOID},
                  {"organizationOgrn", tp.OrganizationOGRN},
                  {"parus", tp.Parus},
                  {"anketaBytes", tp.Anketa.size()}};
  const TPacientDta dta = ReadPacientDta(FolderFile(folder, "Pacient.dta"));
  out["pacientDta"] = {{"present", FolderHasFile(folder, "Pacient.dta")},
                       {"guid", dta.GUID},
                       {"leadscount", dta.leadscount},
                       {"apmflag", dta.apmflag},
                       {"bpreg", dta.bpreg},
                       {"regnum", dta.regnum},
                       {"day", dta.day},
                       {"addcomment", dta.addcomment}};

  TTeleSignal signal;
  if (!LoadTeleSignal(folder, tp, signal)) throw std::runtime_error(folder + ": neither Data.edf nor Data.bin");
  json channels = json::array();
  if (signal.source == "Data.bin")
    for (const TChanelConfig& c : tele_qxw_work::ChStrArr)
      channels.push_back({{"name", c.Name}, {"range", c.Range}, {"zeroLevel", c.ZeroLevel}, {"enabled", c.Enabled}});
  out["signal"] = {
      {"source", signal.source}, {"groups", signal.groups}, {"frames", signal.lECG}, {"channelTable", channels}};

  auto record = std::make_unique<TPacientInfo>();
  TQ12ECGObj ecg;
  AssembleTeleECG(signal, tp, *record, ecg);
  const Otved& oo = record->FOO;
  json codes = json::array();
  for (long i = 1; i <= 12; ++i) codes.push_back(static_cast<int>(oo.Ot1[i]));
  out["leadTable"] = {
      {"strok1", static_cast<int>(oo.Strok1)}, {"ecgType", static_cast<int>(oo.ecg_type)}, {"codes", codes}};
  out["ecg"] = ecgJson(ecg, samples);
  std::cout << out.dump(2) << "\n";
  return 0;
}

int cmdTables(const Args& args) {
  if (args.size() != 1) throw UsageError{"one DIR"};
  reftables::writeTables(reftables::madeUpTables(), args[0]);
  std::cout << "made-up reference tables written to " << args[0] << "\n";
  return 0;
}

// The start of an EDF recording (header bytes 168..183, "dd.mm.yyhh.mm.ss")
// as the request's "dd.mm.yyyy hh:nn:ss"; 01.01.2000 00:00:00 when the
// header holds none.
std::string edfStart(const std::string& bytes) {
  const std::string f = bytes.size() >= 184 ? bytes.substr(168, 16) : std::string();
  auto two = [&](std::size_t at) {
    return at + 2 <= f.size() && std::isdigit(static_cast<unsigned char>(f[at])) &&
                   std::isdigit(static_cast<unsigned char>(f[at + 1]))
               ? (f[at] - '0') * 10 + (f[at + 1] - '0')
               : -1;
  };
  const int d = two(0), m = two(3), y = two(6), h = two(8), n = two(11), sec = two(14);
  if (d < 1 || m < 1 || y < 0 || h < 0 || n < 0 || sec < 0) return "01.01.2000 00:00:00";
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", d, m, y >= 85 ? 1900 + y : 2000 + y, h, n, sec);
  return text;
}

// The engine request for the files, oldest first: one item each, as the
// server's request builder writes them (the whole file as the item's EDF).
std::string engineRequest(const std::vector<std::string>& files, const std::string& folder) {
  json request;
  request["CurrentDir"] = folder;
  request["ItemsCount"] = std::to_string(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string edf = plat::readFileBytes(files[i]);
    json item;
    item["Id"] = std::to_string(i + 1);
    item["InputDateTime"] = edfStart(edf);
    item["Description"] = "ЭКГ в 12-ти отведениях";
    item["PrintFrom"] = "1";
    item["Type"] = "12";
    item["ivr"] = "0";
    item["Data"] = EncodeBase64Text(edf);
    request["Item" + std::to_string(i)] = item.dump();
  }
  return request.dump();
}

// A fresh folder under the system's temporary folder, removed with the object.
class WorkFolder {
public:
  WorkFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ecgtool-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
  }
  ~WorkFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

// The folder the engine works in and writes result.json to. The engine
// reads the reference tables from its folder us (in any case): the current
// folder serves when it has one; otherwise, when the build's default set
// stands beside the tool (bin/US), the engine works in a temporary folder
// whose us is that set, and result.json is copied into the current folder
// afterwards. Without either the current folder serves, and the engine
// names the missing folder.
class AnalysisFolder {
public:
  explicit AnalysisFolder(const std::filesystem::path& current) : current_(current) {
    std::error_code ec;
    if (std::filesystem::is_directory(plat::resolveCase((current / "us").string()), ec)) return;
    const std::filesystem::path defaults = plat::resolveCase(plat::programFolder() + "US");
    if (!std::filesystem::is_directory(defaults, ec)) return;
    temporary_.emplace();
    std::filesystem::create_directory_symlink(defaults, temporary_->path() / "us");
    std::fprintf(stderr, "ecgtool analyse: %s has no reference tables folder us: the default tables %s are used\n",
                 current.c_str(), defaults.c_str());
  }

  // The folder to name in the request.
  std::string work() const { return (temporary_ ? temporary_->path() : current_).string(); }
  // Copies the result.json the engine wrote in a temporary folder into the
  // current folder.
  void keepResult() const {
    if (temporary_ && std::filesystem::exists(temporary_->path() / "result.json"))
      std::filesystem::copy_file(temporary_->path() / "result.json", current_ / "result.json",
                                 std::filesystem::copy_options::overwrite_existing);
  }

private:
  std::filesystem::path current_;
  std::optional<WorkFolder> temporary_;
};

// Runs the engine library on the files in the folder (its reference tables
// in folder/us); the result.json it wrote. std::runtime_error when it wrote
// none.
std::string runEngine(const std::vector<std::string>& files, const std::string& folder) {
  const std::string request = engineRequest(files, folder);
  const std::string library = plat::programFolder() + "../lib/libEcgEngine.so";
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw std::runtime_error(std::string("cannot load the engine library: ") + dlerror());
  using ProcessListECGMS = std::int32_t (*)(std::int32_t, std::int32_t, const std::uint8_t*);
  auto process = reinterpret_cast<ProcessListECGMS>(dlsym(handle, "ProcessListECGMS"));
  if (process == nullptr) {
    dlclose(handle);
    throw std::runtime_error("the engine library has no ProcessListECGMS");
  }

  // The caller's counted byte array: the length in the four bytes before the first byte.
  std::string counted(4, '\0');
  const auto length = static_cast<std::uint32_t>(request.size());
  std::memcpy(counted.data(), &length, 4);
  counted += request;
  const std::int32_t rc = process(0, 0, reinterpret_cast<const std::uint8_t*>(counted.data() + 4));
  dlclose(handle);
  if (rc != 0)
    throw std::runtime_error("the engine wrote no result.json in " + folder + " (code " + std::to_string(rc) + ")");
  return plat::readFileBytes(std::filesystem::path(folder) / "result.json");
}

bool isEngineResult(const std::string& result) { return !result.empty() && result.front() == '{'; }

int cmdAnalyse(const Args& args) {
  std::string stateDir;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--state") {
      if (i + 1 >= args.size()) throw UsageError{"--state takes a folder"};
      stateDir = args[++i];
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.empty()) throw UsageError{"no FILE given"};

  if (!stateDir.empty()) {
    const std::filesystem::path dir = std::filesystem::absolute(stateDir);
    std::filesystem::create_directories(dir);
    setenv("Q12_ENGINE_STATE_DIR", dir.c_str(), 1);
  }
  const AnalysisFolder work(std::filesystem::current_path());
  const std::string result = runEngine(files, work.work());
  work.keepResult();
  std::cout << result << "\n";
  if (!isEngineResult(result)) {
    std::fprintf(stderr, "ecgtool analyse: the engine answered with a failure\n");
    return 1;
  }
  // The newest recording, the one analysed, when the engine kept its start
  // only (the engine read it, so the same reader does).
  TEDFImportHelper reader;
  reader.readEDF(files.back());
  const TQ12ECGObj& ecg = *reader.getQ12ECG();
  const TEngineImportSpan span = EngineImportSpan(ecg.Frequency(), ecg.LenghtECGSec(), ecg.LenghtECG());
  if (span.Cut())
    std::fprintf(stderr, "ecgtool analyse: %s is analysed over its first %s s of %s s\n", files.back().c_str(),
                 plat::floatToStrFix(span.keptSeconds, 15, 1).c_str(),
                 plat::floatToStrFix(span.recordedSeconds, 15, 1).c_str());
  return 0;
}

// The protocol of one recording as a signed study shows it: the recording
// analysed by the engine library, the doctor's text stored as the
// conclusion store stores it, the print options in an ecg.ini of a
// temporary program folder with the installation's title template (the
// maket.xml beside this program) and the server's version banner.
int cmdProtocol(const Args& args) {
  int book = 0, scale = 0;
  std::string doctor, logo;
  bool withDoctor = false;
  std::vector<std::string> files;
  auto code = [&](std::size_t& i, const char* what) {
    if (i + 1 >= args.size()) throw UsageError{std::string(what) + " takes 1 or 2"};
    const auto v = plat::tryStrToInt(args[++i]);
    if (!v || *v < 0 || *v > 2) throw UsageError{std::string(what) + " takes 1 or 2"};
    return *v;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--book") {
      book = code(i, "--book");
    } else if (args[i] == "--scale") {
      scale = code(i, "--scale");
    } else if (args[i] == "--doctor") {
      if (i + 1 >= args.size()) throw UsageError{"--doctor takes the conclusion text"};
      doctor = args[++i];
      withDoctor = true;
    } else if (args[i] == "--logo") {
      if (i + 1 >= args.size()) throw UsageError{"--logo takes a picture file"};
      logo = std::filesystem::absolute(args[++i]).string();
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 2) throw UsageError{"one EDF and one OUT.pdf"};
  const std::string edf = std::filesystem::absolute(files[0]).string();
  const std::string out = std::filesystem::absolute(files[1]).string();

  const WorkFolder work;
  std::filesystem::copy(plat::programFolder() + "US", work.path() / "us", std::filesystem::copy_options::recursive);
  const std::string result = runEngine({edf}, work.path().string());
  if (!isEngineResult(result)) throw std::runtime_error("the engine could not analyse " + edf + ": " + result);

  Base::FBase = std::make_unique<TFBase>();
  TFBase& base = *Base::FBase;
  base.CreateAnalysis();
  TPacientInfo& study = *base.Analysis().Pacient();
  testsupport::loadProtocolStudy(study, edf);
  base.Analysis().LoadDecisionFromJSON(std::vector<std::uint8_t>(result.begin(), result.end()));

  std::string ini = "[Options]\nPrintScale=" + std::to_string(scale) + "\n";
  if (!logo.empty()) ini += "LogoFile=" + logo + "\n";
  ini += "[options]\nBookProtocol=" + std::to_string(book) + "\n";
  plat::writeFileAtomic(work.path() / "ecg.ini", ini);
  const std::filesystem::path maket = plat::programFolder() + "maket.xml";
  if (std::filesystem::exists(maket)) std::filesystem::copy_file(maket, work.path() / "maket.xml");
  SoftVersionStr = MakeSoftVersionStr();
  plat::setProgramFolder(work.path().string());
  Base::ECGOptions = ReadECGOptions(work.path() / "ecg.ini");

  if (withDoctor) {
    const ConclusionStore::ConclusionText c = ConclusionStore::classify(doctor);
    study.FDoctorDecision = ConclusionStore::documentOf(base, c, "Эксперт", true);
  }
  SaveStudyProtocolPDF(out);
  plat::setProgramFolder("");
  Base::FBase.reset();
  std::cout << out << "\n";
  return 0;
}

struct Command {
  std::string_view name, usage, help;
  int (*run)(const Args&);
};

const Command commands[] = {
    {"edf", "edf [--samples N] FILE",
     "what the EDF reader makes of FILE, as JSON (N first samples per channel, default 10)", cmdEdf},
    {"folder", "folder [--samples N] DIR",
     "what the intake's readers make of a measurement folder (DATA.xml, Pacient.dta, Data.bin or Data.edf), as JSON",
     cmdFolder},
    {"tables", "tables DIR", "writes a set of made-up reference tables (us*.dta, ud*.dta, uss.tmp, usd.tmp) into DIR",
     cmdTables},
    {"analyse", "analyse [--state DIR] FILE...",
     "the engine's result.json for EDF files of one patient, oldest first (analysed in the current folder; --state: "
     "the analysis state after each step into DIR)",
     cmdAnalyse},
    {"protocol", "protocol [--book 1|2] [--scale 1|2] [--doctor TEXT] [--logo FILE] EDF OUT.pdf",
     "the printed protocol of the EDF recording analysed by the engine, as PDF (--book: book protocol 1 or 2; "
     "--scale: 5 (1) or 20 (2) mm/mV; --doctor: TEXT stored as the expert's conclusion; --logo: the title's logo)",
     cmdProtocol},
};

int usage(std::FILE* to) {
  std::fprintf(to, "usage: ecgtool COMMAND ARGS...\n");
  for (const auto& c : commands)
    std::fprintf(to, "  ecgtool %-28.*s %.*s\n", static_cast<int>(c.usage.size()), c.usage.data(),
                 static_cast<int>(c.help.size()), c.help.data());
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage(stderr);
  const std::string_view name = argv[1];
  if (name == "-h" || name == "--help" || name == "help") {
    usage(stdout);
    return 0;
  }
  for (const auto& c : commands) {
    if (c.name != name) continue;
    try {
      return c.run(Args(argv + 2, argv + argc));
    } catch (const UsageError& e) {
      std::fprintf(stderr, "ecgtool %s: %s\n", argv[1], e.what.c_str());
      return usage(stderr);
    } catch (const std::exception& e) {
      // The server's own failures keep their Errors.log line, as in the server.
      if (dynamic_cast<const q12::TMyException*>(&e)) q12::LogFailure(std::string("ecgtool ") + argv[1], e);
      std::fprintf(stderr, "ecgtool %s: %s\n", argv[1], e.what());
      return 1;
    }
  }
  std::fprintf(stderr, "ecgtool: unknown command \"%s\"\n", argv[1]);
  return usage(stderr);
}
