#include "core/uCpuUsage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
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

namespace {

// The user and system time of a process in clock ticks, read from its
// /proc entry apart from the counter; -1 when it cannot be read.
long long cpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));  // from the state, field 3
  std::string field;
  long long utime = 0, stime = 0;
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) utime = std::stoll(field);
    if (n == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

double nowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What the counter may answer for a process between two moments: its CPU
// time over the time passed, with the process's times and the clock read
// before and after the counter read them each time, so the bounds hold
// however the processes were scheduled meanwhile.
struct Window {
  double cpuBefore[2], cpuAfter[2], wallBefore[2], wallAfter[2];
  void mark(int end, bool after, pid_t pid) {
    const double ms = static_cast<double>(cpuTicks(pid)) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    (after ? cpuAfter : cpuBefore)[end] = ms;
    (after ? wallAfter : wallBefore)[end] = nowMs();
  }
  // The clock is read in whole milliseconds by the counter: one more each way.
  double least() const { return 100.0 * (cpuBefore[1] - cpuAfter[0]) / (wallAfter[1] - wallBefore[0] + 2); }
  double most() const { return 100.0 * (cpuAfter[1] - cpuBefore[0]) / (wallBefore[1] - wallAfter[0] - 2); }
};

} // namespace

// The counter of a real process answers its CPU load: for a spinning one
// and a sleeping one, the CPU time each used over the time passed, within
// the bounds their own /proc entries and the clock give around the
// counter's readings (whatever share of a processor the load of the machine
// left them).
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
  Window bw{}, iw{};
  bw.mark(0, false, busy);
  auto b = wsCreateUsageCounter(static_cast<std::uint32_t>(busy));
  bw.mark(0, true, busy);
  iw.mark(0, false, idle);
  auto i = wsCreateUsageCounter(static_cast<std::uint32_t>(idle));
  iw.mark(0, true, idle);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(i, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  bw.mark(1, false, busy);
  const float busyLoad = wsGetCpuUsage(*b);
  bw.mark(1, true, busy);
  iw.mark(1, false, idle);
  const float idleLoad = wsGetCpuUsage(*i);
  iw.mark(1, true, idle);
  kill(busy, SIGKILL);
  kill(idle, SIGKILL);
  waitpid(busy, nullptr, 0);
  waitpid(idle, nullptr, 0);
  EXPECT_GE(busyLoad, bw.least() - 0.01);
  EXPECT_LE(busyLoad, bw.most() + 0.01);
  EXPECT_GE(idleLoad, iw.least() - 0.01);
  EXPECT_LE(idleLoad, iw.most() + 0.01);
  // The spinning process used its processor whenever it had one: more than
  // the sleeping one, which used next to nothing.
  if (bw.least() > iw.most()) {
    EXPECT_GT(busyLoad, idleLoad);
  }
  EXPECT_LT(iw.most(), 10.0);
  // Ended and reaped: the times cannot be read.
  std::this_thread::sleep_for(std::chrono::milliseconds(260));
  EXPECT_FLOAT_EQ(wsGetCpuUsage(*b), 0.0f);
}
