// DirectionsLoader: logs in to ECP, downloads the referrals of type 10 that
// ECP registered from two days before today to the end of today into
// ../../DATA/MIS/ECP_Directions.json (relative to the program's folder) and
// logs out. Settings: ../../CFG/MIS/ECP.ini. When a step fails, its message
// is written as the only line of the program's own file name + ".err" (and
// to standard error), ECP_Directions.json stays as it was, and the exit code
// is 1; 0 on success.
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/FileIO.h"
#include "platform/Path.h"
#include "tools/directions/unitECPAdapter.h"

namespace {

std::filesystem::path installationFile(const std::string& relative) {
  return plat::resolveCase(std::filesystem::path(plat::programFolder() + relative).lexically_normal().string());
}

} // namespace

int main() {
  const std::filesystem::path settings = installationFile("../../CFG/MIS/ECP.ini");
  const std::filesystem::path output = installationFile("../../DATA/MIS/ECP_Directions.json");
  try {
    q12::ecp::TECPAdapter adapter(settings);
    try {
      adapter.MedicalDirections_LoadToFile(10, output);
    } catch (...) {
      try {
        adapter.Logout();
      } catch (const std::exception&) {
        // the download's error is the one that counts
      }
      throw;
    }
    adapter.Logout();
  } catch (const std::exception& e) {
    std::cerr << "DirectionsLoader: " << e.what() << "\n";
    try {
      plat::saveLines(plat::exePath() + ".err", {e.what()});
    } catch (const std::exception& f) {
      std::cerr << "DirectionsLoader: " << f.what() << "\n";
    }
    return 1;
  }
  return 0;
}
