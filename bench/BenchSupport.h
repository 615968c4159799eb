// What the benchmarks need from the machine, found as the tests find it: the
// real ECG recordings (tools/support/SharedData.h) and the build's own
// artefacts. A benchmark that misses one says which and where it looked,
// and the program ends with a non-zero status before any timing.
#pragma once
#include <filesystem>
#include <string>

namespace benchsupport {

// The file below the shared data folder (rel: "edf/ptb_s0010_500hz_10s.edf").
std::filesystem::path sharedFile(const std::string& rel);
// The file or folder of the build (rel: "bin/US").
std::filesystem::path buildFile(const std::string& rel);
// The file or folder of the source tree (rel: "scripts/fbserver").
std::filesystem::path sourceFile(const std::string& rel);

} // namespace benchsupport
