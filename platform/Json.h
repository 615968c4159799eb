// Reading JSON that comes from outside (requests, items, replies of other
// services, result files): nlohmann's parser with a bound on how deep arrays
// and objects nest. The parse itself keeps its own stack, but writing a
// value back as text, copying and comparing it recurse once per level, so
// a value nested thousands deep would overflow a thread's stack (a JVM or
// worker thread has far less than the main thread). Every reader of outside
// JSON parses through here.
#pragma once
#include <nlohmann/json.hpp>

#include <set>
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

// A document that the caller reads as one object of plain members (a
// request): of its members only those whose key `keep` takes stay, and a
// member whose value is an array or an object keeps an empty array in its
// place (none of its elements), so that the document holds no more than
// the kept members' texts and numbers, however long the text is or however
// many members and elements it has. A text that is no object gives a
// value that is none either (null for an array, whose elements are not
// kept); errors as parseJson's (nlohmann's parse_error,
// JsonDepthError beyond maxDepth, also in what is dropped).
template <class Keep>
nlohmann::json parseFlatObject(std::string_view text, const Keep& keep, int maxDepth = kJsonMaxDepth) {
  using json = nlohmann::json;
  using event = json::parse_event_t;
  std::string member;            // the key of the member being read
  bool kept = false;             // whether it is taken
  std::set<std::string> nested;  // kept members whose last value is an array or an object
  const auto filter = [&](int depth, event e, json& parsed) {
    const bool opens = e == event::object_start || e == event::array_start;
    if (opens && depth >= maxDepth)
      throw JsonDepthError("JSON nested deeper than " + std::to_string(maxDepth) + " levels");
    if (depth == 0) return e != event::array_start;  // the document itself: only an object keeps anything
    if (depth > 1) return true;                      // within a dropped value: nothing is kept anyway
    if (e == event::key) {
      member = parsed.get<std::string>();
      kept = static_cast<bool>(keep(member));
      return kept;
    }
    if (opens) {
      if (kept) nested.insert(member);
      return false;
    }
    if (e == event::value) nested.erase(member);
    return true;
  };
  json document = json::parse(text.begin(), text.end(), filter);
  if (document.is_object())
    for (const std::string& key : nested) document[key] = json::array();
  return document;
}

} // namespace plat
