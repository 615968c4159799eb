#include "platform/Json.h"

#include <string>

namespace plat {

nlohmann::json parseJson(std::string_view text, int maxDepth) {
  using json = nlohmann::json;
  // The callback sees, for each object or array that opens, how many are
  // open around it.
  const json::parser_callback_t bound = [maxDepth](int depth, json::parse_event_t event, json&) {
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) && depth >= maxDepth)
      throw JsonError("JSON nested deeper than " + std::to_string(maxDepth) + " levels");
    return true;
  };
  try {
    return json::parse(text.begin(), text.end(), bound);
  } catch (const json::exception& e) {
    throw JsonError(std::string("not a JSON text: ") + e.what());
  }
}

} // namespace plat
