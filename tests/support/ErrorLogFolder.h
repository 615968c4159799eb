// The process's error log is bound to the program folder of its first use
// and writes Errors.log there for the rest of the process. A test binary
// whose tests raise the system's errors binds it to a folder of its own
// before any test runs (add `Q12_ERROR_LOG_FOLDER();` at namespace scope of
// one of its sources), so what a test sees of it never depends on which
// test raised the first error, and no test's temporary folder holds it.
#pragma once
#include <gtest/gtest.h>

#include <optional>

#include "core/unitMyException.h"
#include "platform/Path.h"
#include "tests/support/TestSupport.h"

namespace testsupport {

class ErrorLogFolder : public ::testing::Environment {
public:
  void SetUp() override {
    dir.emplace();
    plat::setProgramFolder(dir->path().string() + "/");
    (void)Q12_NS::MyExceptionLog();
    plat::setProgramFolder("");
  }
  void TearDown() override { dir.reset(); }

private:
  std::optional<TempDir> dir;
};

} // namespace testsupport

#define Q12_ERROR_LOG_FOLDER()                                       \
  [[maybe_unused]] ::testing::Environment* const q12ErrorLogFolder = \
      ::testing::AddGlobalTestEnvironment(new ::testsupport::ErrorLogFolder)
