// Where the real ECG recordings kept beside the project (never copied into
// it) are found, for the tests and the benchmarks alike: $Q12_SHARED_DATA,
// else the folder the build was configured with, else ../shared/data beside
// the source tree, else /work/shared/data.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// The folders looked at, in their order (the variable's when it is set).
inline std::vector<std::filesystem::path> sharedDataCandidates(const std::filesystem::path& configured,
                                                               const std::filesystem::path& sourceDir) {
  std::vector<std::filesystem::path> out;
  if (const char* env = std::getenv("Q12_SHARED_DATA"); env && *env) out.emplace_back(env);
  out.push_back(configured);
  out.push_back(sourceDir / ".." / "shared" / "data");
  out.emplace_back("/work/shared/data");
  return out;
}

// The first of them that exists; empty when none does.
inline std::filesystem::path findSharedData(const std::filesystem::path& configured,
                                            const std::filesystem::path& sourceDir) {
  std::error_code ec;
  for (const std::filesystem::path& p : sharedDataCandidates(configured, sourceDir))
    if (!p.empty() && std::filesystem::is_directory(p, ec)) return std::filesystem::weakly_canonical(p, ec);
  return {};
}

} // namespace testsupport
