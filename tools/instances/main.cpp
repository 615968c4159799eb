// InstanceManager [instances [action [/WAIT]]]: registers, unregisters,
// enables and disables the numbered server instances in the folders beside
// the program (see InstanceManager.h). Exit code 0 when every action
// succeeded, 1 when one failed.
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/Path.h"
#include "tools/instances/InstanceManager.h"

int main(int argc, char** argv) {
  // Every instance path is relative to the manager's own folder.
  const std::string folder = plat::programFolder();
  if (::chdir(folder.c_str()) != 0) {
    std::cout << "! ERROR: cannot change to the folder " << folder << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return q12::instances::RunInstanceManager(args, std::cout, std::cin);
}
