// An engine library that takes the request and writes no result: the
// server must not take a result.json of an earlier call for its answer.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) std::int32_t ProcessListECGMS(std::int32_t, std::int32_t,
                                                                                const std::uint8_t*) {
  return 0;
}
