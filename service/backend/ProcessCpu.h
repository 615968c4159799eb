// The CPU-usage counter of the server process.
#pragma once
#include <memory>

namespace q12 {

struct TCPUUsageData;

namespace Base {
// CPU-usage counter of the process, made by set-up (none when the process's
// times cannot be read).
extern std::unique_ptr<TCPUUsageData> CPUcnt;
} // namespace Base

} // namespace q12
