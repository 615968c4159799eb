// Operation 19: the distinct zone names of the devices and of the experts
// of a server's DATA folder (node /ROOT/Zone of each folder's Data.xml),
// sorted, into deviceZones.txt and expertZones.txt beside the program.
#include <algorithm>

#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "tools/converter/Operations.h"

namespace q12::conv {

int CollectDomains(Session& s, const OperationInput& in) {
  const std::string root = plat::trimDelphi(in.fromArch);
  int result = 0;
  for (const auto& [folder, file] :
       {std::pair{"Devices", "deviceZones.txt"}, std::pair{"Experts", "expertZones.txt"}}) {
    const std::string path = root + "/" + folder;
    std::error_code ec;
    if (!std::filesystem::is_directory(plat::resolveCase(path), ec)) {
      s.ui.message("Папка " + root + "\\" + folder + " не найдена!");
      result = 1;
      continue;
    }
    std::vector<std::string> folders, zones;
    ListSubfolders(path + "/", folders);
    s.ui.caption(folder);
    s.ui.progressMax(static_cast<std::int64_t>(folders.size()));
    std::int64_t i = 0;
    for (const auto& f : folders) {
      const auto xml = plat::resolveCase(f + "/Data.xml");
      if (std::filesystem::is_regular_file(xml, ec)) AddUniqueLine(ReadZoneName(xml), zones);
      s.ui.progress(++i);
    }
    std::stable_sort(zones.begin(), zones.end(),
                     [](const std::string& a, const std::string& b) { return plat::upperRu(a) < plat::upperRu(b); });
    plat::saveLines(plat::resolveCase(s.programFolder + file), zones);
  }
  return result;
}

} // namespace q12::conv
