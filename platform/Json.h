// Reading JSON that comes from outside (requests, items, replies of other
// services, result files): nlohmann's parser with a bound on how deep arrays
// and objects nest. The parse itself keeps its own stack, but writing a
// value back as text, copying and comparing it recurse once per level, so
// a value nested thousands deep would overflow a thread's stack (a JVM or
// worker thread has far less than the main thread). Every reader of outside
// JSON parses through here.
#pragma once
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat {

// The deepest nesting of arrays and objects a document may have (the
// document's own object or array counts as level 1).
inline constexpr int kJsonMaxDepth = 64;

// A document that nests deeper than the bound.
class JsonDepthError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

namespace detail {

// Long string values are the bulk of some documents (the Base64 recordings
// of engine items, the items of a list request, which are JSON texts
// themselves): nlohmann's lexer takes a hundred instructions and more per
// character of them. A long value that holds only what the lexer takes
// without a second thought (characters U+0020 and up as well-formed UTF-8,
// the one-character escapes) is read here directly; the document is parsed
// with a short placeholder in its place and the value put back afterwards.
// A value the lexer would read otherwise (a \u escape, a character it
// refuses) stays in the document for the lexer. Results and errors are
// nlohmann's own: a document whose shortened form does not parse is parsed
// again whole, so its error is the one of the text as it came.
inline constexpr std::size_t kJsonLongString = 4096;

// The end of the run of plain ASCII characters from `from`: the first
// position at or after it that holds a quote, a backslash, a control
// character or a byte of 80 and up (the text's size when there is none).
// Eight characters at a time.
inline std::size_t plainAsciiRun(std::string_view text, std::size_t from) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  const auto zeroByte = [&](std::uint64_t w) { return (w - ones) & ~w & highs; };
  std::size_t i = from;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    // A byte below 20 (its high bit clear, and set after subtracting 20),
    // a byte of 80 and up, a quote or a backslash stops the fast walk.
    const std::uint64_t stop =
        ((w - 0x20 * ones) & ~w & highs) | (w & highs) | zeroByte(w ^ (0x22 * ones)) | zeroByte(w ^ (0x5C * ones));
    if (stop != 0) break;
  }
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
    ++i;
  }
  return i;
}

// The content of the string whose opening quote is at text[open], as the
// lexer decodes it, when it holds only characters of U+0020 and up in
// well-formed UTF-8 and the escapes \" \\ \/ \b \f \n \r \t; its closing quote in
// `close`. False for anything else (the string is then left to the lexer).
inline bool plainJsonString(std::string_view text, std::size_t open, std::string& out, std::size_t& close) {
  out.clear();
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const std::size_t n = text.size();
  std::size_t i = open + 1;
  while (i < n) {
    // A run of plain ASCII characters at once.
    const std::size_t run = plainAsciiRun(text, i);
    out.append(text.data() + i, run - i);
    i = run;
    if (i >= n) return false;
    const unsigned char c = byte(i);
    if (c == '"') {
      close = i;
      return true;
    }
    if (c == '\\') {
      if (i + 1 >= n) return false;
      char e = 0;
      switch (text[i + 1]) {
        case '"': e = '"'; break;
        case '\\': e = '\\'; break;
        case '/': e = '/'; break;
        case 'b': e = '\b'; break;
        case 'f': e = '\f'; break;
        case 'n': e = '\n'; break;
        case 'r': e = '\r'; break;
        case 't': e = '\t'; break;
        default: return false;  // \u and the errors: the lexer's
      }
      out.push_back(e);
      i += 2;
      continue;
    }
    if (c < 0x20) return false;
    // A UTF-8 sequence: the lead byte's length and the range of its second
    // byte (the further ones lie in 80..BF), as RFC 3629 and the lexer have
    // them.
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) len = 3, lo = 0xA0;
    else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) len = 3;
    else if (c == 0xED) len = 3, hi = 0x9F;
    else if (c == 0xF0) len = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) len = 4, hi = 0x8F;
    else return false;
    if (i + len > n || byte(i + 1) < lo || byte(i + 1) > hi) return false;
    for (std::size_t k = 2; k < len; ++k)
      if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return false;
    out.append(text.data() + i, len);
    i += len;
  }
  return false;
}

// The placeholder of long value k: the character U+0001 and k in decimal.
// A document that holds U+0001 anywhere (only an escape can put it in a
// string) is never shortened, so no other string begins with it.
inline constexpr std::string_view kJsonPlaceholderEscape = "\\u0001";

// Puts the long values back in place of their placeholders.
template <class Json>
void restoreLongStrings(Json& j, std::vector<std::string>& values) {
  if (j.is_string()) {
    auto& s = j.template get_ref<typename Json::string_t&>();
    if (!s.empty() && s.front() == '\x01') {
      const std::size_t k = static_cast<std::size_t>(std::stoul(s.substr(1)));
      s = std::move(values.at(k));
    }
  } else if (j.is_array() || j.is_object()) {
    for (auto& v : j) restoreLongStrings(v, values);
  }
}

// The text with its long plain string values (not the keys) replaced by
// placeholders, and the values; nullopt when there is none to replace.
struct ShortenedJson {
  std::string text;
  std::vector<std::string> values;
};

inline std::optional<ShortenedJson> shortenJson(std::string_view text) {
  if (text.size() < kJsonLongString || text.find(kJsonPlaceholderEscape) != std::string_view::npos) return std::nullopt;
  ShortenedJson out;
  std::size_t copied = 0;  // text before this index is in out.text
  std::string value;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const void* quote = std::memchr(begin + i, '"', text.size() - i);
    if (quote == nullptr) break;
    i = static_cast<std::size_t>(static_cast<const char*>(quote) - begin);
    // The string's end: the next quote that no backslash escapes (one after
    // an odd number of backslashes is escaped).
    std::size_t close = i;
    for (;;) {
      const void* q = std::memchr(begin + close + 1, '"', static_cast<std::size_t>(end - (begin + close + 1)));
      if (q == nullptr) {
        close = text.size();
        break;
      }
      close = static_cast<std::size_t>(static_cast<const char*>(q) - begin);
      std::size_t slashes = 0;
      while (close - slashes > i + 1 && text[close - slashes - 1] == '\\') ++slashes;
      if (slashes % 2 == 0) break;
    }
    if (close >= text.size()) break;  // unterminated: the lexer's error
    std::size_t after = close + 1;
    while (after < text.size() &&
           (text[after] == ' ' || text[after] == '\t' || text[after] == '\n' || text[after] == '\r'))
      ++after;
    const bool key = after < text.size() && text[after] == ':';
    std::size_t read = close;
    if (!key && close - i - 1 >= kJsonLongString && plainJsonString(text, i, value, read) && read == close) {
      out.text.append(text.data() + copied, i + 1 - copied);
      out.text += kJsonPlaceholderEscape;
      out.text += std::to_string(out.values.size());
      out.values.push_back(std::move(value));
      copied = close;
    }
    i = close;
  }
  if (out.values.empty()) return std::nullopt;
  out.text.append(text.data() + copied, text.size() - copied);
  return out;
}

} // namespace detail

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
  const auto parse = [&](std::string_view t) {
    if (allowExceptions) return Json::parse(t.begin(), t.end(), bound);
    try {
      return Json::parse(t.begin(), t.end(), bound, false);
    } catch (const JsonDepthError&) {
      return Json(nlohmann::json::value_t::discarded);
    }
  };
  if (auto shortened = detail::shortenJson(text)) {
    // The shortened text parses when the text does, and fails when it
    // fails; a failure is the text's own, from its full parse.
    try {
      Json j = parse(shortened->text);
      if (!j.is_discarded()) {
        detail::restoreLongStrings(j, shortened->values);
        return j;
      }
    } catch (const std::exception&) {
    }
  }
  return parse(text);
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
