#include <gtest/gtest.h>

#include <filesystem>

#include "core/unitMyException.h"
#include "platform/Path.h"
#include "tests/support/TestSupport.h"

namespace {

// The error log of the test program in a folder that outlives every test.
class ErrorLogFolder : public ::testing::Environment {
public:
  void SetUp() override {
    plat::setProgramFolder(dir_.path().string() + "/");
    q12::MyExceptionLog();
    plat::setProgramFolder("");
  }

private:
  testsupport::TempDir dir_;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new ErrorLogFolder);

} // namespace
