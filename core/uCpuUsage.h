// The CPU load of a process in percent between two readings at least 250 ms
// apart (100 = one processor fully busy; a process on several processors can
// go over 100). Times come from /proc/<pid>/stat, in 100-ns units.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "core/Build.h"

namespace Q12_NS {

struct TCPUUsageData {
  std::uint32_t PID = 0;
  int Handle = -1;  // the process's /proc folder, held open
  std::uint64_t oldUser = 0;
  std::uint64_t oldKernel = 0;
  std::uint32_t LastUpdateTime = 0;  // millisecond tick count of the last reading
  float LastUsage = 0;
  std::int32_t Tag = 0;
  TCPUUsageData() = default;
  TCPUUsageData(const TCPUUsageData&) = delete;
  TCPUUsageData& operator=(const TCPUUsageData&) = delete;
  ~TCPUUsageData();
};

// A counter with the first reading taken; nothing when the process cannot be
// opened or its times cannot be read.
std::unique_ptr<TCPUUsageData> wsCreateUsageCounter(std::uint32_t pid);
// The load since the previous reading; the last value again (no reading)
// within 250 ms of it; 0 once the process's times can no longer be read.
float wsGetCpuUsage(TCPUUsageData& counter);

// The same step with the tick count and the reader of the times given.
using CpuTimesReader = std::function<bool(std::uint64_t& user, std::uint64_t& kernel)>;
float wsGetCpuUsageAt(TCPUUsageData& counter, std::uint32_t now, const CpuTimesReader& readTimes);

// Milliseconds since an arbitrary start, wrapping at 2^32.
std::uint32_t TickCount();

} // namespace Q12_NS
