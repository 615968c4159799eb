// One registration of a measurement folder in a process of its own, as the
// server's back-end does it, for the test that kills registrations:
//   register_once PROGRAM_FOLDER DATA_FOLDER DATABASE MEASUREMENT_FOLDER
// Exit 0 when the folder was registered with a study, 1 on a failure.
#include <cstdio>
#include <exception>
#include <memory>

#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/UStudyManager.h"
#include "platform/Path.h"
#include "service/backend/Base.h"
#include "service/backend/katalog.h"
#include "service/intake/Registration.h"
#include "service/record/VelunarECG_DB.h"

int main(int argc, char** argv) {
  using namespace q12;
  if (argc != 5) {
    std::fprintf(stderr, "usage: register_once PROGRAM DATA DATABASE FOLDER\n");
    return 2;
  }
  try {
    const std::string program = argv[1];
    plat::setProgramFolder(program + "/");
    Path = program + "/Temp";
    Path2 = program + "/US";
    DataPath = argv[2];
    Base::FBase = std::make_unique<TFBase>();
    Base::FBase->AttachMainDatabase(plat::db::Database::attach(argv[3]));
    Base::FBase->CreateAnalysis();
    katalog::FKatalog = std::make_unique<TFKatalog>();
    katalog::FKatalog->pFIBDatabase1.emplace(plat::db::Database::attach(argv[3]));
    Base::KatCreated = true;
    isMedsisterTable = true;
    Init_Strings();
    TRegistration reg;
    regqxw(*Base::FBase, reg, argv[4]);
    const int id = reg.MesID;
    katalog::FKatalog.reset();
    Base::FBase.reset();
    return id > 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
