// Unit TeleCom: the automation object TcoZOROzuriv, its class factory and
// the class's registration record; the process figures of "Check".
//
// Every call of every object runs on the main thread (plat::mainThread()),
// one at a time and between whole TCP requests, and calls the back-end
// operations that its TCP twin calls, in the same request frame with lines
// that name "TcoZOROzuriv". The objects hold no state of their own: all of
// them share the one back-end.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "service/frontend/Velunor12_TLB.h"

namespace q12 {

// The class factory: a new object per call (multi-instance). The object
// counts as live for the server's lifetime (plat::com::serverObjects())
// until the last reference to it is dropped.
std::shared_ptr<IZOROzuriv> CreateZOROzuriv();

// The registration record of class ZOROzuriv for the program file.
plat::com::ClassRegistration ZOROzurivRegistration(const std::string& serverPath);

namespace TeleCom {
// The working set of the process in whole mebibytes; std::system_error
// when the system query fails.
std::int32_t CurrentProcessMemory();
// The CPU load of the process in percent since the previous reading of the
// back-end's counter, fraction cut off; TMyException before Initialize.
std::int32_t CurrentCPUUsage();
} // namespace TeleCom

} // namespace q12
