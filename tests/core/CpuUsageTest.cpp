#include "core/uCpuUsage.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace q12;

TEST(CpuUsage, LoadIsCpuTimeOverElapsedTime) {
  TCPUUsageData c;
  c.LastUpdateTime = 1000;
  c.oldUser = 1'000'000;
  c.oldKernel = 500'000;
  int reads = 0;
  std::uint64_t user = 0, kernel = 0;
  const CpuTimesReader reader = [&](std::uint64_t& u, std::uint64_t& k) {
    ++reads;
    u = user;
    k = kernel;
    return true;
  };
  // 500 ms of CPU time (in 100-ns units) during 1,000 ms: 50.
  user = 1'000'000 + 3'000'000;
  kernel = 500'000 + 2'000'000;
  EXPECT_FLOAT_EQ(wsGetCpuUsageAt(c, 2000, reader), 50.0f);
  EXPECT_EQ(reads, 1);
  // Within 250 ms: the same value, no reading.
  user += 10'000'000;
  EXPECT_FLOAT_EQ(wsGetCpuUsageAt(c, 2100, reader), 50.0f);
  EXPECT_FLOAT_EQ(wsGetCpuUsageAt(c, 2249, reader), 50.0f);
  EXPECT_EQ(reads, 1);
  // Two processors busy over 500 ms: 200.
  EXPECT_FLOAT_EQ(wsGetCpuUsageAt(c, 2500, reader), 200.0f);
  // Across the wrap of the tick counter.
  c.LastUpdateTime = 0xFFFFFF00u;
  user += 1'000'000;  // 100 ms over 256 + 744 = 1000 ms
  EXPECT_FLOAT_EQ(wsGetCpuUsageAt(c, 744, reader), 10.0f);
  // A process whose times cannot be read any more uses nothing.
  EXPECT_FLOAT_EQ(wsGetCpuUsageAt(c, 5000, [](std::uint64_t&, std::uint64_t&) { return false; }), 0.0f);
}

TEST(CpuUsage, RealProcessesBusyAndIdle) {
  EXPECT_EQ(wsCreateUsageCounter(0x7ffffff0u), nullptr);  // no such process
  const pid_t busy = fork();
  if (busy == 0) {
    volatile unsigned long spin = 0;
    for (;;) spin = spin + 1;
  }
  const pid_t idle = fork();
  if (idle == 0) {
    pause();
    _exit(0);
  }
  auto b = wsCreateUsageCounter(static_cast<std::uint32_t>(busy));
  auto i = wsCreateUsageCounter(static_cast<std::uint32_t>(idle));
  ASSERT_NE(b, nullptr);
  ASSERT_NE(i, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  const float busyLoad = wsGetCpuUsage(*b);
  const float idleLoad = wsGetCpuUsage(*i);
  kill(busy, SIGKILL);
  kill(idle, SIGKILL);
  waitpid(busy, nullptr, 0);
  waitpid(idle, nullptr, 0);
  // Loose bounds: the suite runs many tests at once, so the spinning child
  // may get only a share of a processor; it still stands well above the idle one.
  EXPECT_GT(busyLoad, 8.0f);
  EXPECT_LT(busyLoad, 110.0f);
  EXPECT_LT(idleLoad, 3.0f);
  // Ended and reaped: the times cannot be read.
  std::this_thread::sleep_for(std::chrono::milliseconds(260));
  EXPECT_FLOAT_EQ(wsGetCpuUsage(*b), 0.0f);
}
