// ConvertQ12, the legacy data converter, on the command line.
//
//   ConvertQ12                          the launcher: lists the operations
//   ConvertQ12 OPERATION [options]      runs one operation (code 1..20 or name)
//   ConvertQ12 -CORR [FOLDER]           corrects the structure of FOLDER/Q12.fdb
//                                       (default: the program folder's dtafb)
//   ConvertQ12 -COPY SOURCE TARGET      merges database file SOURCE into TARGET
//   ConvertQ12 settings [KEY=0|1 ...]   shows or sets the copy settings (options.ini)
//   ConvertQ12 archives FOLDER          a legacy data folder into archive files (.q12)
//
// Options (the fields of the operation dialog and the answers to its
// questions): --from DIR ("Из"), --to DIR ("В"), --keep-numbering,
// --all-differences (clears "только критические"), --from-date DD.MM.YYYY and
// --till-date DD.MM.YYYY (clear "Все ЭКГ"), --sending N, --list-sendings,
// --merge ID,ID,... and --name TEXT (doctor and area merges),
// --clear-statistics, --duplicates replace|replace-all|skip|abort,
// --password TEXT (database administrator; default $Q12_DB_PASSWORD, else the
// setting's default).
//
// Nothing waits for a user. Exit code 0: the operation ran to its end; 1: it
// stopped with its message or left records out; 2: an error, or a wrong
// command line.
#include <iostream>
#include <unistd.h>

#include "platform/Cp1251.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "tools/converter/Launcher.h"

using namespace q12::conv;

namespace {

// An option without its value: the command line is wrong. (Errors of the
// operations themselves, std::invalid_argument among them, are not.)
struct CommandLineError {};

int Usage() {
  std::cerr << "usage: ConvertQ12 [OPERATION [options] | -CORR [FOLDER] | -COPY SOURCE TARGET | settings [KEY=0|1 ...] "
               "| archives FOLDER]\n"
               "options: --from DIR --to DIR --keep-numbering --all-differences --from-date DD.MM.YYYY "
               "--till-date DD.MM.YYYY --sending N --list-sendings --merge ID,ID --name TEXT --clear-statistics "
               "--duplicates replace|replace-all|skip|abort --password TEXT\n";
  return 2;
}

bool ParseDate(const std::string& text, plat::TDateTime& out) {
  int d = 0, m = 0, y = 0;
  char a = 0, b = 0;
  if (std::sscanf(text.c_str(), "%d%c%d%c%d", &d, &a, &m, &b, &y) != 5) return false;
  try {
    out = plat::encodeDate(y, m, d);
    return true;
  } catch (const std::invalid_argument&) {
    return false;
  }
}

void Launcher(Session& s) {
  s.ui.message("Конвертирование");
  for (const auto& op : Operations())
    s.ui.message("  " + std::to_string(op.code) + (op.code < 10 ? "   " : "  ") + std::string(op.name) + "  — " +
                 std::string(op.launcher));
}

int Settings(Session& s, int argc, char** argv) {
  CopySettings c = ReadCopySettings(s);
  if (argc > 2) {
    for (int i = 2; i < argc; ++i) {
      const std::string kv = argv[i];
      const auto eq = kv.find('=');
      if (eq == std::string::npos) return Usage();
      try {
        CopySetting(c, kv.substr(0, eq)) = kv.substr(eq + 1) != "0";
      } catch (const std::invalid_argument&) {
        return Usage();
      }
    }
    WriteCopySettings(s, c);
  }
  for (auto key : kCopySettingKeys) s.ui.message(std::string(key) + "=" + (CopySetting(c, key) ? "1" : "0"));
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  Terminal ui(std::cout, std::cerr, ::isatty(2) != 0);
  Session s{ui, plat::programFolder()};
  if (argc < 2) {
    Launcher(s);
    return 0;
  }
  s.commandLineMode = plat::upperRu(plat::trimDelphi(argv[1]));
  try {
    if (s.commandLineMode == "-CORR") {
      OperationCode = 3;
      OperationInput in;
      in.toArch = argc == 3 ? plat::trimDelphi(argv[2]) : s.programFolder + "dtafb";
      return RunOperation(s, in);
    }
    if (s.commandLineMode == "-COPY") {
      if (argc < 4) {
        ui.message("Введите обязательные параметры");
        return 2;
      }
      return CopyDatabasesCommandLine(s, argv[2], argv[3]);
    }
    const std::string command = argv[1];
    if (command == "settings") return Settings(s, argc, argv);
    if (command == "archives") {
      if (argc != 3) return Usage();
      return ConvertFolderToArchives(s, plat::nativePath(argv[2]));
    }
    const OperationInfo* op = FindOperation(command);
    if (!op) return Usage();
    OperationInput in;
    bool fromGiven = false, toGiven = false, listSendings = false;
    for (int i = 2; i < argc; ++i) {
      const std::string opt = argv[i];
      const auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw CommandLineError{};
        return argv[++i];
      };
      if (opt == "--from") {
        in.fromArch = value();
        fromGiven = true;
      } else if (opt == "--to") {
        in.toArch = value();
        toGiven = true;
      } else if (opt == "--keep-numbering") in.keepNumbering = true;
      else if (opt == "--all-differences") in.onlyCritical = false;
      else if (opt == "--from-date" || opt == "--till-date") {
        plat::TDateTime d = 0;
        if (!ParseDate(value(), d)) return Usage();
        (opt == "--from-date" ? in.fromDate : in.tillDate) = d;
        in.allEcg = false;
      } else if (opt == "--sending") in.sending = std::atoi(value().c_str());
      else if (opt == "--list-sendings") listSendings = true;
      else if (opt == "--merge") {
        const std::string list = value();
        std::size_t at = 0;
        while (at <= list.size()) {
          const auto comma = list.find(',', at);
          const std::string item = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
          if (!item.empty()) in.merge.push_back(std::atoi(item.c_str()));
          if (comma == std::string::npos) break;
          at = comma + 1;
        }
      } else if (opt == "--name") in.mergedName = value();
      else if (opt == "--clear-statistics") ui.clearStatistics = true;
      else if (opt == "--duplicates") {
        const std::string a = value();
        if (a == "replace") ui.duplicateAnswer = DuplicateAction::Replace;
        else if (a == "replace-all") ui.duplicateAnswer = DuplicateAction::ReplaceAll;
        else if (a == "skip") ui.duplicateAnswer = DuplicateAction::Skip;
        else if (a == "abort") ui.duplicateAnswer = DuplicateAction::Abort;
        else return Usage();
      } else if (opt == "--password") s.adminPassword = value();
      else return Usage();
    }
    ApplyFolderDefaults(s, *op, in, fromGiven, toGiven);
    OperationCode = op->code;
    if (listSendings) {
      const auto list = SendingList(s, in.fromArch);
      for (std::size_t k = 0; k < list.size(); ++k)
        ui.message(std::to_string(k + 1) + " — посылка " + std::to_string(list[k]));
      return 0;
    }
    return RunOperation(s, in);
  } catch (const CommandLineError&) {
    return Usage();
  } catch (const std::exception& e) {
    ui.error(e.what());
    return 2;
  }
}
