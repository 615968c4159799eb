// The process's error log is bound to the program folder of its first use
// and writes Errors.log there for the rest of the process. A test binary
// that looks at it binds it to a folder of its own before any test runs, so
// what a test sees of it never depends on which test raised the first error:
//   Q12_ERROR_LOG_IN_OWN_FOLDER();   (once, at namespace scope of one file)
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
    (void)q12::MyExceptionLog();
    plat::setProgramFolder("");
  }
  void TearDown() override { dir.reset(); }

private:
  std::optional<TempDir> dir;
};

} // namespace testsupport

#define Q12_ERROR_LOG_IN_OWN_FOLDER()                                   \
  [[maybe_unused]] ::testing::Environment* const q12ErrorLogFolder = \
      ::testing::AddGlobalTestEnvironment(new ::testsupport::ErrorLogFolder)
