// Operations 4 and 5: entries of the doctor (area) list folded into one. On
// the command line the list window becomes the printed list (number, name
// and id of every entry, ordered by name); the ticked entries are the ids
// given, and the kept one is the ticked entry whose name sorts first. Its
// studies and statistics rows take over those of the others, which are
// deleted; the kept entry gets the name given (upper-cased), or keeps its own.
#include <algorithm>

#include "platform/Cp1251.h"
#include "tools/converter/Operations.h"

namespace q12::conv {

int MergeDictionaryEntries(Session& s, const OperationInput& in, Dictionary d) {
  const bool doctors = d == Dictionary::Doctors;
  const std::string table = doctors ? "doctor" : "area";
  const std::string studyColumn = doctors ? "Doctor_ID" : "AREA_ID";
  const std::string statColumn = doctors ? "DoctorCode" : "AreaCode";
  std::optional<Database> db;
  try {
    db.emplace(ConnectDatabase(s, DatabaseFile(in.toArch)));
  } catch (const std::exception&) {
    return Stop(s, "База данных в указанном каталоге не существует");
  }
  const auto load = [&] { return selectAll(*db, "select id,name from " + table + " where (id>0) order by name"); };
  const auto show = [&](const std::vector<Row>& list) {
    s.ui.message(doctors ? "Выбор врача" : "Выбор участка");
    int n = 0;
    for (const Row& r : list)
      s.ui.message(std::to_string(++n) + ". " + r.asText("name") + "  [" + r.asText("id") + "]");
  };
  auto list = load();
  if (in.merge.empty() && !in.mergedName) {
    show(list);
    return 0;
  }
  std::vector<std::int64_t> ticked;
  for (const Row& r : list)
    if (std::find(in.merge.begin(), in.merge.end(), r.asInt("id")) != in.merge.end()) ticked.push_back(r.asInt("id"));
  for (const auto id : in.merge)
    if (std::find(ticked.begin(), ticked.end(), id) == ticked.end())
      return Stop(s, std::string(doctors ? "Нет врача с номером " : "Нет участка с номером ") + std::to_string(id));
  if (ticked.size() >= 2) {
    std::string ids;
    for (std::size_t i = 1; i < ticked.size(); ++i) ids += (i > 1 ? "," : "") + std::to_string(ticked[i]);
    const Params keep = {{"K", Int(ticked[0])}};
    plat::db::execute(*db, "update study set " + studyColumn + "=:K where " + studyColumn + " in (" + ids + ")", keep);
    plat::db::execute(*db, "update statistic set " + statColumn + "=:K where " + statColumn + " in (" + ids + ")",
                      keep);
    plat::db::execute(*db, "delete from " + table + " where id in (" + ids + ")");
  }
  if (!ticked.empty()) {
    std::string name;
    for (const Row& r : list)
      if (r.asInt("id") == ticked[0]) name = r.asText("name");
    if (in.mergedName) name = *in.mergedName;
    plat::db::execute(*db, "update " + table + " set Name=:dName where id=" + std::to_string(ticked[0]),
                      {{"dName", Text(plat::upperRu(name))}});
  }
  show(load());
  return 0;
}

} // namespace q12::conv
