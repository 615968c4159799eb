// Fuzz target: the engine's parse of a list request on any bytes, as
// ProcessListECGMS takes it in before the analysis: the request's JSON, its
// items, each item's "InputDateTime", and the import of each item (its JSON,
// the Base64 of its EDF recording, the EDF reader of the engine build) into
// a study record. Each step either succeeds or raises a std::exception,
// which the call frame turns into its failure reply.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "engine/interface/CGMProcessor.h"
#include "engine/interface/CallFrame.h"
#include "engine/state/StateBase.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view request(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> items;
  try {
    items = q12e::ListRequestItems(q12e::ParseListRequest(request));
  } catch (const std::exception&) {
    return 0;
  }
  for (const std::string& item : items) {
    try {
      (void)q12e::TCGMProcessor::GetInputDateTime(item);
    } catch (const std::exception&) {
    }
    q12e::ResetEngineState();
    q12e::TCGMProcessor engine;
    try {
      engine.LoadECGDataVUVUZ(item, *engine.Current);
    } catch (const std::exception&) {
    }
  }
  return 0;
}
