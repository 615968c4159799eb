// Reading JSON that comes from outside (requests, items, replies of other
// services, result files): nlohmann's parser with a bound on how deep arrays
// and objects nest. The parse itself keeps its own stack, but writing a
// value back as text, copying and comparing it recurse once per level, so
// a value nested thousands deep would overflow a thread's stack (a JVM or
// worker thread has far less than the main thread). Every reader of outside
// JSON parses through here.
#pragma once
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

namespace plat {

// The deepest nesting of arrays and objects a document may have (the
// document's own object or array counts as level 1).
inline constexpr int kJsonMaxDepth = 64;

// A document that nests deeper than the bound.
class JsonDepthError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The document of the text. nlohmann's parse_error for a text that is not
// JSON; JsonDepthError "JSON nested deeper than 64 levels" for one that nests
// deeper than maxDepth. With allowExceptions false both give a discarded
// value instead (is_discarded()).
template <class Json = nlohmann::json>
Json parseJson(std::string_view text, bool allowExceptions = true, int maxDepth = kJsonMaxDepth) {
  const auto bound = [maxDepth](int depth, nlohmann::json::parse_event_t event, Json&) {
    // depth counts the arrays and objects around the one that starts.
    if ((event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start) &&
        depth >= maxDepth)
      throw JsonDepthError("JSON nested deeper than " + std::to_string(maxDepth) + " levels");
    return true;
  };
  if (allowExceptions) return Json::parse(text.begin(), text.end(), bound);
  try {
    return Json::parse(text.begin(), text.end(), bound, false);
  } catch (const JsonDepthError&) {
    return Json(nlohmann::json::value_t::discarded);
  }
}

} // namespace plat
