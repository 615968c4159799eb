/*
 * Measures the CPU usage of a process from the times in its /proc stat entry. wsCreateUsageCounter
 * opens the process folder and takes the first reading; each later call compares a new reading
 * with the stored one and replaces it. The counter owns the folder descriptor until its destructor
 * closes it.
 */
#include "core/uCpuUsage.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace Q12_NS {

namespace {

// User and kernel times of the process whose /proc folder is open, in 100-ns units.
bool readTimesOf(int procDir, std::uint64_t& user, std::uint64_t& kernel) {
  // Opening relative to the held folder keeps the counter on the same process even if its number
  // is later reused.
  const int fd = ::openat(procDir, "stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[1024];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = 0;
  // Fields after the command name, which is in parentheses and may hold blanks.
  const char* p = std::strrchr(buf, ')');
  if (!p) return false;
  ++p;
  unsigned long long utime = 0, stime = 0;
  // Field 3, the first after the name, is a state letter, which strtoull turns into 0; only fields
  // 14 and 15 are kept, in clock ticks.
  for (int field = 3; field <= 15; ++field) {
    while (*p == ' ') ++p;
    if (!*p) return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(p, &end, 10);
    if (field == 14) utime = v;
    if (field == 15) stime = v;
    while (*p && *p != ' ') ++p;
  }
  static const long ticks = ::sysconf(_SC_CLK_TCK);
  // At 100 ticks per second, 250 ticks become 25,000,000 units, or 2.5 s.
  user = utime * 10'000'000ULL / static_cast<unsigned long long>(ticks);
  kernel = stime * 10'000'000ULL / static_cast<unsigned long long>(ticks);
  return true;
}

} // namespace

TCPUUsageData::~TCPUUsageData() {
  if (Handle >= 0) ::close(Handle);
}

// Milliseconds cut to 32 bits, which wrap after about 49.7 days; use only differences.
std::uint32_t TickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000 +
                                    static_cast<std::uint64_t>(ts.tv_nsec) / 1'000'000);
}

std::unique_ptr<TCPUUsageData> wsCreateUsageCounter(std::uint32_t pid) {
  auto c = std::make_unique<TCPUUsageData>();
  c->PID = pid;
  c->Handle = ::open(("/proc/" + std::to_string(pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (c->Handle < 0) return nullptr;
  c->LastUpdateTime = TickCount();
  // Returning null destroys c, whose destructor closes the folder.
  if (!readTimesOf(c->Handle, c->oldUser, c->oldKernel)) return nullptr;
  return c;
}

float wsGetCpuUsageAt(TCPUUsageData& c, std::uint32_t now, const CpuTimesReader& readTimes) {
  const std::uint32_t elapsed = now - c.LastUpdateTime;  // unsigned: right across the wrap
  // LastUpdateTime is left alone here, so frequent calls still add up to a full interval.
  if (elapsed < 250) return c.LastUsage;
  c.LastUpdateTime = now;
  std::uint64_t user = 0, kernel = 0;
  if (!readTimes(user, kernel)) {
    c.LastUsage = 0;  // the process has ended
    return 0;
  }
  // Subtracting as double lets a lower new reading give a negative value instead of a wrapped one.
  const double delta = static_cast<double>(user + kernel) - static_cast<double>(c.oldUser + c.oldKernel);
  c.oldUser = user;
  c.oldKernel = kernel;
  // One millisecond is 10,000 units, so percent is delta / (elapsed * 10,000) * 100. For 2,500,000
  // units in 500 ms that is 50; several busy threads can exceed 100.
  c.LastUsage = static_cast<float>(delta / elapsed / 100.0);
  return c.LastUsage;
}

float wsGetCpuUsage(TCPUUsageData& c) {
  return wsGetCpuUsageAt(c, TickCount(),
                         [&](std::uint64_t& u, std::uint64_t& k) { return readTimesOf(c.Handle, u, k); });
}

} // namespace Q12_NS
