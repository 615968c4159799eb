// The automation object TcoZOROzuriv: status codes, the lines it logs under
// its own class name, its differences from the TCP twins, the lifetime of a
// server that COM started, and calls from other threads run on the main
// thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/uCpuUsage.h"
#include "platform/Com.h"
#include "platform/MainThread.h"
#include "service/backend/ProcessCpu.h"
#include "service/frontend/TeleCom.h"
#include "tests/frontend/ErrorLog.h"
#include "tests/frontend/Requests.h"

namespace {

using namespace frontendtest;
using plat::com::RPC_E_SERVERFAULT;
using plat::com::S_OK;
namespace fs = std::filesystem;

class Automation : public backendtest::Installation {
protected:
  std::shared_ptr<q12::IZOROzuriv> com = q12::CreateZOROzuriv();
};

TEST_F(Automation, CompletedCallsAnswerOkAndFailedOnesTheServerFaultWithTheTextInTheErrorLog) {
  ASSERT_EQ(com->Initialize(), S_OK);
  EXPECT_EQ(operationsEndingWith(": Start TcoZOROzuriv.Initialize, "), 1u);
  EXPECT_EQ(operationsEndingWith(": End TcoZOROzuriv.Initialize, "), 1u);

  std::int32_t oid = -5;
  EXPECT_EQ(com->GetMeasurementObject(1, oid), S_OK);
  EXPECT_EQ(oid, 0);
  EXPECT_EQ(operationsEndingWith(": Start TcoZOROzuriv.GetMeasurementObject, "), 1u);

  // With the database connection gone the look-ups fail.
  base().CloseMainDatabase();
  std::string out = "left from before";
  EXPECT_EQ(com->GetPatientIDsList("<r/>", out), RPC_E_SERVERFAULT);
  EXPECT_EQ(out, "");  // text out parameters are emptied on entry
  EXPECT_TRUE(newestError().starts_with("(database: TcoZOROzuriv.GetPatientIDsList > ")) << newestError();
  EXPECT_TRUE(newestError().ends_with(") Нет соединения с базой")) << newestError();
  EXPECT_EQ(inFlightFiles(program, "GetPatientIDsList").size(), 1u);
  EXPECT_EQ(operationsEndingWith(": End TcoZOROzuriv.GetPatientIDsList, "), 1u);

  // Its lines name the method; only the failure names the back-end list.
  EXPECT_EQ(com->GetObjectMeasurementsList(4, out), RPC_E_SERVERFAULT);
  EXPECT_EQ(operationsEndingWith(": Start TcoZOROzuriv.GetObjectMeasurementsList, "), 1u);
  EXPECT_TRUE(newestError().starts_with("(database: TcoZOROzuriv.GetObjectsList > ")) << newestError();

  // Integer and Boolean out parameters stay as they were when the call fails.
  plat::com::VARIANT_BOOL expert = 7;
  std::int32_t id = 99;
  fs::create_directories(root / "DATA/m");
  EXPECT_EQ(com->ProcessMeasurementFolder((root / "DATA/m").string(), expert, id), RPC_E_SERVERFAULT);
  EXPECT_EQ(expert, 7);
  EXPECT_TRUE(newestError().starts_with("(bad input: TcoZOROzuriv.ProcessMeasurementFolder " +
                                        (root / "DATA/m").string() + " 99 > "))
      << newestError();

  EXPECT_EQ(com->Finalize(), S_OK);
  EXPECT_EQ(operationsEndingWith(": End TcoZOROzuriv.Finalize, "), 1u);
}

// "Check" keeps its input in an in-flight record and reads the back-end's
// CPU counter, which exists once the back-end is set up.
TEST_F(Automation, CheckKeepsAnInFlightRecordAndNeedsTheBackEndForTheCpuLoad) {
  q12::Base::CPUcnt.reset();  // as in a fresh process: the set-up makes it
  std::int32_t result = 123;
  EXPECT_EQ(com->Check(7, result), S_OK);
  EXPECT_EQ(result, 123);
  EXPECT_EQ(com->Check(2, result), RPC_E_SERVERFAULT);
  const auto left = inFlightFiles(program, "Check");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(testsupport::readFile(left[0]).ends_with(": , code=2\r\n"));
  fs::remove(left[0]);
  ASSERT_EQ(com->Initialize(), S_OK);
  EXPECT_EQ(com->Check(2, result), S_OK);
  EXPECT_GE(result, 0);
  EXPECT_EQ(com->Check(1, result), S_OK);
  EXPECT_GT(result, 0);
  EXPECT_TRUE(inFlightFiles(program, "Check").empty());
  EXPECT_EQ(operationsEndingWith("Check, "), 0u);  // no start or end lines
}

TEST(ServerLifetime, AServerStartedByComEndsWithItsLastObject) {
  int quits = 0;
  plat::com::ServerObjects& objects = plat::com::serverObjects();
  for (const bool byCom : {false, true}) {
    objects.setStartedByCom(byCom, [&] { ++quits; });
    {
      auto a = q12::CreateZOROzuriv();
      auto b = q12::CreateZOROzuriv();
      EXPECT_EQ(objects.count(), 2);
      a.reset();
      EXPECT_EQ(quits, 0);
    }
    EXPECT_EQ(objects.count(), 0);
    EXPECT_EQ(quits, byCom ? 1 : 0) << byCom;
  }
  objects.setStartedByCom(false, {});
}

// The one test that runs the process's main loop: objects used from other
// threads have their calls run there, each after the other.
TEST(AutomationThreads, CallsFromOtherThreadsRunOnTheMainThreadOneAtATime) {
  plat::MainThreadExecutor& loop = plat::mainThread();
  ASSERT_TRUE(loop.onMainThread());
  const unsigned long long before = loop.tasksRun();
  constexpr int kThreads = 8, kCalls = 200;
  std::atomic<int> wrong{0}, done{0};
  std::vector<std::thread> clients;
  for (int k = 0; k < kThreads; ++k)
    clients.emplace_back([&, k] {
      auto com = q12::CreateZOROzuriv();
      for (int i = 0; i < kCalls; ++i) {
        std::int32_t r = k * 1000 + i;
        if (com->Check(9, r) != S_OK || r != k * 1000 + i) ++wrong;
      }
      if (++done == kThreads) loop.quit();
    });
  loop.run();
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(loop.tasksRun() - before, static_cast<unsigned long long>(kThreads * kCalls));
}

} // namespace
