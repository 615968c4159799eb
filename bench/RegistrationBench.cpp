// One registration of a measurement folder end to end (database, engine,
// files) with the real engine library and the default reference tables,
// on the embedded database and through a private Firebird server on
// 127.0.0.1 (scripts/fbserver); and the engine call alone on the same
// study, so that the server's own share of a registration shows:
// registration - 2 x engine call (the registration analyses the study twice)
// leaves the server's work and its database statements.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "bench/BenchSupport.h"
#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/UStudyManager.h"
#include "platform/Cp1251.h"
#include "platform/Path.h"
#include "service/backend/Base.h"
#include "service/backend/katalog.h"
#include "service/intake/EngineCall.h"
#include "service/intake/Registration.h"
#include "service/record/VelunarECG_DB.h"
#include "service/signal/ecgJSON.h"

namespace fs = std::filesystem;
using namespace q12;

namespace {

void run(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

// An installation in a temporary folder: program folder with US and the
// engine beside it, DATA, and a copy of the empty database.
struct Installation {
  fs::path root, program, data, database;
  int folders = 0;
  Installation() {
    char tmpl[] = "/tmp/q12bench-XXXXXX";
    root = mkdtemp(tmpl);
    program = root / "Server/Velunor/Bin/1";
    data = root / "DATA";
    fs::create_directories(program / "Temp");
    fs::create_directories(data / "Devices/DEV1/Measurements");
    fs::copy(benchsupport::buildFile("bin/US"), program / "US");
    fs::create_symlink(benchsupport::buildFile("lib/" + std::string(kEngineLibraryName)),
                       program / std::string(kEngineLibraryName));
    database = (root / "Q12.fdb").string();
    fs::copy_file(benchsupport::buildFile("bin/dta_clear/Q12.fdb"), database);
    std::ofstream(data / "Devices/DEV1/Data.xml")
        << plat::toCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?><DATA><NAME>Кардиограф</NAME></DATA>");
  }
  ~Installation() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // A new measurement folder of a new patient (no earlier studies to compare).
  std::string folder() {
    ++folders;
    char name[16];
    std::snprintf(name, sizeof name, "01%02d24%02d%02d00", 1 + folders % 12, folders / 60 % 24, folders % 60);
    const fs::path m = data / "Devices/DEV1/Measurements" / name;
    fs::create_directories(m);
    // Surnames of letters only, one per folder: "Пациент" + the folder's number in letters.
    std::string surname = "Пациент";
    for (int n = folders; n > 0; n /= 26) surname += static_cast<char>('A' + n % 26);
    std::ofstream(m / "DATA.xml") << plat::toCp1251(
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?><DATA><STROK>12</STROK><OBJECT><DATA><NAME>" + surname +
        " Иван Иванович</NAME><BIRTHDATE>17.06.1950</BIRTHDATE><GENDER>М</GENDER></DATA></OBJECT></DATA>");
    fs::copy_file(benchsupport::sharedFile("edf/ptb_s0010_500hz_10s.edf"), m / "Data.edf");
    return m.string();
  }
};

struct Server {
  fs::path dir;
  int port = 0;
  std::string password = "bench" + std::to_string(getpid());
  Server() {
    char tmpl[] = "/tmp/q12fbserver-XXXXXX";
    dir = mkdtemp(tmpl);
    port = 40000 + static_cast<int>(getpid() % 20000);
    run(benchsupport::sourceFile("scripts/fbserver").string() + " start '" + dir.string() + "' " +
        std::to_string(port) + " " + password + " >/dev/null");
  }
  ~Server() {
    std::system(
        (benchsupport::sourceFile("scripts/fbserver").string() + " stop '" + dir.string() + "' >/dev/null").c_str());
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void setUp(Installation& in, const std::string& location, const plat::db::Credentials& who) {
  plat::setProgramFolder(in.program.string() + "/");
  Path = (in.program / "Temp").string();
  Path2 = (in.program / "US").string();
  DataPath = in.data.string();
  Base::FBase = std::make_unique<TFBase>();
  Base::FBase->AttachMainDatabase(plat::db::Database::attach(location, who));
  Base::FBase->CreateAnalysis();
  katalog::FKatalog = std::make_unique<TFKatalog>();
  katalog::FKatalog->pFIBDatabase1.emplace(plat::db::Database::attach(location, who));
  Base::KatCreated = true;
  isMedsisterTable = true;
  Init_Strings();
}

void tearDown() {
  katalog::FKatalog.reset();
  Base::FBase.reset();
  plat::setProgramFolder("");
}

void registrations(benchmark::State& state, bool server) {
  std::unique_ptr<Server> fb;
  if (server) fb = std::make_unique<Server>();
  Installation in;
  const std::string location =
      server ? "localhost/" + std::to_string(fb->port) + ":" + in.database.string() : in.database.string();
  setUp(in, location, server ? plat::db::Credentials{"SYSDBA", fb->password} : plat::db::Credentials{});
  for (auto _ : state) {
    state.PauseTiming();
    const std::string folder = in.folder();
    state.ResumeTiming();
    TRegistration reg;
    regqxw(*Base::FBase, reg, folder);
    if (reg.MesID <= 0) state.SkipWithError("nothing registered");
  }
  tearDown();
}

void BM_RegistrationEmbedded(benchmark::State& state) { registrations(state, false); }
void BM_RegistrationServer(benchmark::State& state) { registrations(state, true); }

// The engine call alone (request built from the stored study, engine, result read).
void BM_EngineCallOfTheStudy(benchmark::State& state) {
  Installation in;
  setUp(in, in.database.string(), {});
  TRegistration reg;
  regqxw(*Base::FBase, reg, in.folder());
  const std::int32_t study = reg.MesID;
  Base::StudyList = {study};
  const auto request =
      getECGListJson(Base::FBase->Analysis(), Base::FBase->MainDatabase(), Base::StudyList, 0, Base::Q12ff);
  const std::string text = request->dump();
  const std::string dir = (*request)["CurrentDir"].get<std::string>();
  for (auto _ : state) benchmark::DoNotOptimize(CallEngine(text, dir));
  tearDown();
}

} // namespace

BENCHMARK(BM_RegistrationEmbedded)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_RegistrationServer)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_EngineCallOfTheStudy)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_MAIN();
