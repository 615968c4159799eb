// The engine library as the server loads it: dlopen of the build's
// lib/libEcgEngine.so and calls of its export ProcessListECGMS with the
// request as a counted byte array. Header-only; the test links libdl.
#pragma once
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "tests/support/TestSupport.h"

namespace testsupport {

class EngineLibrary {
public:
  EngineLibrary() {
    const auto path = binaryDir() / "lib" / "libEcgEngine.so";
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_) process_ = reinterpret_cast<Process>(dlsym(handle_, "ProcessListECGMS"));
  }
  EngineLibrary(const EngineLibrary&) = delete;
  EngineLibrary& operator=(const EngineLibrary&) = delete;
  bool loaded() const { return process_ != nullptr; }
  // The request's length stands in the four bytes before its first byte.
  std::int32_t run(const std::string& request) const {
    std::string buffer(4, '\0');
    const auto n = static_cast<std::uint32_t>(request.size());
    std::memcpy(buffer.data(), &n, 4);
    buffer += request;
    return process_(0, 0, reinterpret_cast<const std::uint8_t*>(buffer.data() + 4));
  }

private:
  using Process = std::int32_t (*)(std::int32_t, std::int32_t, const std::uint8_t*);
  void* handle_ = nullptr;
  Process process_ = nullptr;
};

// The library, loaded once for the process (what it keeps after a request
// is not the caller's).
inline const EngineLibrary& engineLibrary() {
  static const EngineLibrary lib;
  return lib;
}

} // namespace testsupport
