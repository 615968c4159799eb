/*
 * Turns relative names into full paths that existed at the time of the call, so callers need no
 * check of their own: a miss does not return to them but ends the program with status 2.
 */
#include "bench/BenchSupport.h"

#include <cstdio>
#include <cstdlib>

#include "tools/support/SharedData.h"

namespace benchsupport {

namespace {

// std::exit does not unwind the stack, so the destructors of the callers' local objects do not
// run.
[[noreturn]] void missing(const std::string& what, const std::string& where) {
  std::fprintf(stderr, "benchmark: %s is missing (%s)\n", what.c_str(), where.c_str());
  std::exit(2);
}

std::filesystem::path existing(const std::filesystem::path& p, const std::string& what) {
  std::error_code ec;
  // With the error code, a path that cannot be examined counts as missing instead of throwing.
  if (!std::filesystem::exists(p, ec)) missing(what + " " + p.string(), "build the project first");
  return p;
}

} // namespace

std::filesystem::path sharedFile(const std::string& rel) {
  const std::filesystem::path folder = testsupport::findSharedData(Q12_SHARED_DATA, Q12_SOURCE_DIR);
  // The candidates are listed only for the message, after the search has come back empty.
  if (folder.empty()) {
    std::string looked;
    for (const auto& p : testsupport::sharedDataCandidates(Q12_SHARED_DATA, Q12_SOURCE_DIR))
      looked += (looked.empty() ? "" : ", ") + p.string();
    missing("the shared ECG recordings folder", "looked in " + looked + "; set Q12_SHARED_DATA");
  }
  // An absolute `rel` would replace the folder: "/a/b.edf" stays "/a/b.edf".
  const std::filesystem::path file = folder / rel;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) missing("the shared recording " + rel, "not in " + folder.string());
  return file;
}

std::filesystem::path buildFile(const std::string& rel) {
  return existing(std::filesystem::path(Q12_BINARY_DIR) / rel, "the build's");
}

std::filesystem::path sourceFile(const std::string& rel) {
  return existing(std::filesystem::path(Q12_SOURCE_DIR) / rel, "the source tree's");
}

} // namespace benchsupport
