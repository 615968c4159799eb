// A shared library in the engine's place that lacks the engine's export.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) std::int32_t NotTheEngine() { return 1; }
