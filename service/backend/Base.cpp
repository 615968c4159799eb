#include "service/backend/Base.h"

#include <filesystem>

#include "core/DatabaseSchema.h"
#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/UStudyManager.h"
#include "core/Us_glob.h"
#include "core/unitMyException.h"
#include "platform/IniFile.h"
#include "platform/Path.h"
#include "service/record/VelunarECG_DB.h"

namespace q12 {

namespace Base {
std::unique_ptr<TFBase> FBase;
std::vector<std::int32_t> StudyList;
std::string EKCodes;
std::int32_t LastPatID = 0;
std::int32_t AddrStudyID = 0;
std::int32_t PacientID = 0;
std::int32_t StudyID = 0;
bool SNRecord = false;
bool KatCreated = false;
} // namespace Base

TFBase::TFBase() = default;
TFBase::~TFBase() = default;

void TFBase::Initialize() {
  isMedsisterTable = true;
  const std::string program = plat::excludeTrailingSep(plat::programFolder());
  std::filesystem::create_directories(plat::nativePath(program + "/Temp"));
  Vyru_DB = std::make_unique<TVelunarECG_DB>();
  Path = program;
  Path2 = program + "/US";

  std::filesystem::path root = plat::nativePath(program);
  for (int i = 0; i < 4; ++i) root = root.parent_path();
  const plat::IniFile settings(plat::resolveCase(root.string() + "/CFG/QXWServer.ini"));
  DBPath = root.string() + "/" + settings.readString("Default", "QXWDatabase", "");
  DataPath = root.string() + "/DATA";
  Path = program + "/Temp";

  Loadus();

  Vyru_DB->SetUSPath(Path2);
  if (!Vyru_DB->CheckDB(DBPath)) return;
  Vyru_DB->SetDBPath(DBPath);
  pFIBDatabase1.emplace(openDatabase(plat::resolveCase(DBPath + "/Q12.fdb").string()));
  Base::KatCreated = true;
}

void TFBase::Finalize() {
  pFIBDatabase1.reset();
  Vyru_DB.reset();
}

plat::db::Database& TFBase::MainDatabase() {
  if (!pFIBDatabase1) throw TMyException("TFBase.MainDatabase", "Нет соединения с базой");
  return *pFIBDatabase1;
}

} // namespace q12
