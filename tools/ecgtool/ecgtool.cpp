// ecgtool: development command. Each subcommand is one function taking its
// arguments and returning the exit code, listed once in `commands`.
//   ecgtool edf [--samples N] FILE   what the EDF reader makes of FILE (JSON)
//   ecgtool tables DIR               writes made-up reference tables into DIR
#include <nlohmann/json.hpp>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/Q12ECG.h"
#include "core/UEDFImportHelper.h"
#include "platform/DateTime.h"
#include "platform/FloatText.h"
#include "tests/support/RefTables.h"

using namespace q12;
using json = nlohmann::json;

namespace {

using Args = std::vector<std::string>;

// A wrong use of a command: exit code 2 with the usage text.
struct UsageError {
  std::string what;
};

std::string_view typeName(TECG_Type t) {
  static constexpr std::string_view names[] = {
      "UNKNOWN_ECG",        "MAIN_ECG",           "ADD_ECG_LONG_30",
      "ADD_ECG_INSPIRATION", "ADD_ECG_EXPIRATION", "ADD_ECG_NEB",
      "ADD_ECG_HIGH_CHEST", "ADD_ECG_RIGHT_CHECT", "ADD_ECG_HYPERVENT_BEFORE",
      "ADD_ECG_HYPERVENT_DURING", "ADD_ECG_HYPERVENT_AFTER", "ADD_ECG_ORTHOSTATIC_BEFORE",
      "ADD_ECG_ORTHOSTATIC_DURING", "ADD_ECG_ORTHOSTATIC_AFTER", "KEFRA_ECG",
      "ONE_ECG",            "WITHOUT_CHEST",      "LEADS_V7_V8_V9",
      "LEADS_V1_V6",        "D_A_J",              "L_F_V3_V5",
      "MAIN_3GROUP_ECG",    "ADD_ECG_LONG_60",    "ADD_HOLTER_3",
      "ADD_HOLTER_12",      "AFTER_PHYSICAL_ACTIVITY", "TWO_EDGES_LOWER"};
  const int i = static_cast<int>(t) + 1;
  return i >= 0 && i < static_cast<int>(std::size(names)) ? names[i] : "?";
}

int cmdEdf(const Args& args) {
  int samples = 10;
  std::string file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--samples" && i + 1 < args.size()) {
      const auto n = plat::tryStrToInt(args[++i]);
      if (!n || *n < 0) throw UsageError{"--samples takes a number of samples, 0 or more"};
      samples = *n;
    } else if (file.empty()) {
      file = args[i];
    } else {
      throw UsageError{"one FILE only"};
    }
  }
  if (file.empty()) throw UsageError{"no FILE given"};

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
                       {"dimension", s.dimension},
                       {"physicalMin", s.physMin},
                       {"physicalMax", s.physMax},
                       {"digitalMin", s.digMin},
                       {"digitalMax", s.digMax},
                       {"samplesPerRecord", s.samplesPerRecord},
                       {"annotation", s.annotation}});
  }
  out["signalHeaders"] = headers;

  json ecg;
  ecg["type"] = static_cast<int>(e->ECGType());
  ecg["typeName"] = typeName(e->ECGType());
  ecg["channels"] = e->LeadsCount();
  ecg["strok"] = e->Strok();
  ecg["groupsCount"] = e->GroupsCount;
  ecg["seconds"] = e->LenghtECGSec();
  ecg["frequency"] = e->Frequency();
  ecg["samplesPerChannel"] = e->LenghtECG();
  ecg["sampleUnit"] = "0.01 mV";
  json leads = json::array();
  for (int c = 1; c <= e->LeadsCount(); ++c) {
    json first = json::array();
    for (int t = 1; t <= e->LenghtECG() && t <= samples; ++t) first.push_back(e->GetECG(c, t));
    const int code = e->GetLeads(c);
    leads.push_back({{"channel", c},
                     {"code", code},
                     {"name", code >= 0 && code <= 18 ? LeadNames[code] : ""},
                     {"sortedCode", e->GetSortedLeads(c)},
                     {"first", first}});
  }
  ecg["leads"] = leads;
  out["ecg"] = ecg;
  std::cout << out.dump(2) << "\n";
  return 0;
}

int cmdTables(const Args& args) {
  if (args.size() != 1) throw UsageError{"one DIR"};
  reftables::writeTables(reftables::madeUpTables(), args[0]);
  std::cout << "made-up reference tables written to " << args[0] << "\n";
  return 0;
}

struct Command {
  std::string_view name, usage, help;
  int (*run)(const Args&);
};

const Command commands[] = {
    {"edf", "edf [--samples N] FILE", "what the EDF reader makes of FILE, as JSON (N first samples per channel, default 10)", cmdEdf},
    {"tables", "tables DIR", "writes a set of made-up reference tables (us*.dta, ud*.dta, uss.tmp, usd.tmp) into DIR", cmdTables},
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
      std::fprintf(stderr, "ecgtool %s: %s\n", argv[1], e.what());
      return 1;
    }
  }
  std::fprintf(stderr, "ecgtool: unknown command \"%s\"\n", argv[1]);
  return usage(stderr);
}
