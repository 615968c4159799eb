// JSON texts that come from outside (TCP requests, engine requests, result
// files) are parsed with a bound on their nesting: a text nested deeper than
// the bound is refused before anything recursive (a dump, a walk) can run
// out of stack on it.
#pragma once
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string_view>

namespace plat {

// Objects and arrays that may be open at once; the system's own documents
// nest a few levels.
inline constexpr int kMaxJsonDepth = 64;

// A text that is no JSON, or nests deeper than the bound; the message says
// which and where.
class JsonError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The JSON value of the text (UTF-8; the text must hold one value and
// nothing but blanks after it).
nlohmann::json parseJson(std::string_view text, int maxDepth = kMaxJsonDepth);

} // namespace plat
