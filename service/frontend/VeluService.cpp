// The server program VeluService: start-up, the command-line switches and
// the main loop.
//
//   VeluService [/DEBUG | /SETCALLPERMISSIONS] [/REGSERVER | /UNREGSERVER |
//               -AUTOMATION | -EMBEDDING ...]
//
// The program folder (where the program file lies) gives the instance
// number N (its last name read as an integer, else 1) and the installation
// root four levels above it. The TCP port 30000 + N listens from start-up
// on; requests run on the main thread once its loop runs. Without "/DEBUG"
// the back-end waits for the "Initialize" request. SIGINT and SIGTERM end
// the loop (and the program); so does the release of the last automation
// object when "AUTOMATION" or "EMBEDDING" marks a start by COM.
#include <signal.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "core/Glob_bd.h"
#include "core/Glob_bdPrint.h"
#include "core/MiniReg.h"
#include "core/unitMyException.h"
#include "platform/Com.h"
#include "platform/Cp1251.h"
#include "platform/MainThread.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "service/backend/Base.h"
#include "service/backend/BaseSettings.h"
#include "service/backend/katalog.h"
#include "service/frontend/TeleCom.h"
#include "service/frontend/unitServiceHandler.h"
#include "service/frontend/unitTCPServer.h"
#include "service/intake/ECGWork.h"

namespace {

using namespace q12;

// A step of "/SETCALLPERMISSIONS" that failed: the program stops with its text.
struct Stop {
  std::string message;
};

// The COM application settings of class ZOROzuriv, under
// HKEY_CLASSES_ROOT\AppID\{class}.
void SetCallPermissions() {
  const std::string key = "AppID\\" + plat::com::guidText(CLASS_ZOROzuriv) + "\\";
  RegDelValue(HKEY_CLASSES_ROOT, key + "RunAs");  // may not exist
  if (!RegSetDWORD(HKEY_CLASSES_ROOT, key + "AuthenticationLevel", 2)) throw Stop{"error create registry value"};
  if (!RegSetMultiString(HKEY_CLASSES_ROOT, key + "Endpoints", "ncacn_ip_tcp,0,"))
    throw Stop{"could not open registry"};
  // The accounts that may launch and call the server (a setting; by default
  // the local Administrators and the Authenticated Users).
  std::vector<std::vector<std::uint8_t>> accounts;
  std::string list = ReadServerSettings(ServerIniFile()).CallPermissionAccounts;
  for (std::size_t at = 0; at <= list.size();) {
    const std::size_t end = std::min(list.find(',', at), list.size());
    const std::string sid = plat::trimSpaceTab(list.substr(at, end - at));
    if (!sid.empty()) {
      try {
        accounts.push_back(plat::com::sidFromText(sid));
      } catch (const std::exception&) {
        throw Stop{"could not open registry: no account " + sid};
      }
    }
    at = end + 1;
  }
  const std::vector<std::uint8_t> admins = plat::com::sidFromText("S-1-5-32-544");
  const auto descriptor = [&](std::uint32_t mask) {
    std::vector<std::pair<std::vector<std::uint8_t>, std::uint32_t>> allowed;
    for (const auto& sid : accounts) allowed.emplace_back(sid, mask);
    return plat::com::selfRelativeDescriptor(admins, admins, allowed);
  };
  using namespace plat::com;
  const auto launch = descriptor(COM_RIGHTS_EXECUTE | COM_RIGHTS_EXECUTE_LOCAL | COM_RIGHTS_EXECUTE_REMOTE |
                                 COM_RIGHTS_ACTIVATE_LOCAL | COM_RIGHTS_ACTIVATE_REMOTE);
  if (!RegSetBinary(HKEY_CLASSES_ROOT, key + "LaunchPermission", launch)) throw Stop{"could not open registry"};
  const auto access = descriptor(COM_RIGHTS_EXECUTE | COM_RIGHTS_EXECUTE_LOCAL | COM_RIGHTS_EXECUTE_REMOTE);
  if (!RegSetBinary(HKEY_CLASSES_ROOT, key + "AccessPermission", access)) throw Stop{"could not open registry"};
}

std::string upperFirst(const std::vector<std::string>& args) { return args.empty() ? "" : plat::upperRu(args[0]); }

int run(const std::vector<std::string>& args) {
  // The main thread's executor, the request layer with its CPU
  // counter.
  plat::MainThreadExecutor& loop = plat::mainThread();
  unitServiceHandler::ServiceHandler();

  const plat::com::Switches com = plat::com::findSwitches(args);
  const std::string first = upperFirst(args);
  const bool serving = !com.regServer && !com.unregServer && first != "/SETCALLPERMISSIONS";

  // The TCP server on 30000 + N, in every start mode.
  unitTCPServer::Port_Index = unitTCPServer::InstanceNumber(plat::programFolder());
  try {
    InitializeServer(30000 + unitTCPServer::Port_Index).Start();
  } catch (const std::exception& e) {
    // A registration run beside a serving copy of the instance finds the
    // port taken: only a serving program needs it.
    if (serving) {
      LogFailure("VeluService", e);
      std::cerr << "VeluService: " << e.what() << "\n";
      return 1;
    }
  }

  // The process-wide values of the program.
  SoftVersionStr = MakeSoftVersionStr();
  Length_T = 2500;
  Initialized = false;
  DebVersion = first == "/DEBUG";

  // The framework's registration switches.
  if (com.regServer || com.unregServer) {
    try {
      const plat::com::ClassRegistration r = ZOROzurivRegistration(plat::exePath());
      if (com.regServer) plat::com::registerClass(r, com.perUser);
      else plat::com::unregisterClass(r, com.perUser);
      return 0;
    } catch (const std::exception& e) {
      std::cerr << "VeluService: " << e.what() << "\n";
      return 1;
    }
  }

  // The call permissions of the automation class, when asked for.
  if (first == "/SETCALLPERMISSIONS") {
    try {
      SetCallPermissions();
      return 0;
    } catch (const Stop& s) {
      std::cerr << "VeluService: " << s.message << "\n";
      return 1;
    }
  }

  // The forms, then the loop.
  Base::FBase = std::make_unique<TFBase>();
  katalog::FKatalog = std::make_unique<TFKatalog>();
  try {
    Base::FBase->FormCreate();  // with "/DEBUG" the back-end's set-up
    if (DebVersion) katalog::FKatalog->Initialize();
  } catch (const std::exception& e) {
    LogFailure("VeluService", e);
    std::cerr << "VeluService: " << e.what() << "\n";
  }
  ECGWork::FECGWork = std::make_unique<TFECGWork>();
  plat::com::serverObjects().setStartedByCom(com.startedByCom, [&loop] { loop.quit(); });

  std::cout << "VeluService: instance " << unitTCPServer::Port_Index << " listens on "
            << ReadServerSettings(ServerIniFile()).ListenAddress << ":" << 30000 + unitTCPServer::Port_Index
            << std::endl;
  loop.run();

  // The end: the listener and its connections first (a request that runs
  // finishes), then the forms (with "/DEBUG" the back-end's tear-down).
  unitTCPServer::DataServer.reset();
  try {
    if (DebVersion) katalog::FKatalog->Finalize();
    Base::FBase->FormDestroy();
  } catch (const std::exception& e) {
    LogFailure("VeluService", e);
    std::cerr << "VeluService: " << e.what() << "\n";
  }
  ECGWork::FECGWork.reset();
  katalog::FKatalog.reset();
  Base::FBase.reset();
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  // SIGINT and SIGTERM are taken by a thread of their own, which ends the
  // main loop; every thread made later inherits the blocked set.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  plat::mainThread();
  std::thread([stop] {
    int sig = 0;
    sigwait(&stop, &sig);
    plat::mainThread().quit();
  }).detach();

  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return run(args);
  } catch (const std::exception& e) {
    std::cerr << "VeluService: " << e.what() << "\n";
    return 1;
  }
}
