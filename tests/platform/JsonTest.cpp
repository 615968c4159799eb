#include "platform/Json.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

using plat::JsonDepthError;
using plat::kJsonMaxDepth;
using plat::parseJson;

namespace {

std::string arrays(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

} // namespace

TEST(Json, NestingBeyondTheBoundIsRefusedWithItsOwnError) {
  EXPECT_NO_THROW(parseJson(arrays(kJsonMaxDepth)));
  EXPECT_NO_THROW(parseJson("{\"a\":" + arrays(kJsonMaxDepth - 1) + "}"));
  for (const std::string& text : {arrays(kJsonMaxDepth + 1), "{\"a\":" + arrays(kJsonMaxDepth) + "}",
                                  "{\"a\":{\"b\":" + arrays(kJsonMaxDepth - 1) + "}}", arrays(1000000)}) {
    SCOPED_TRACE(text.substr(0, 20));
    try {
      parseJson(text);
      FAIL() << "parsed";
    } catch (const JsonDepthError& e) {
      EXPECT_EQ(std::string(e.what()), "JSON nested deeper than 64 levels");
    }
    EXPECT_TRUE(parseJson(text, false).is_discarded());
    EXPECT_TRUE(parseJson<nlohmann::ordered_json>(text, false).is_discarded());
  }
  // A smaller bound of the caller's own.
  EXPECT_THROW(parseJson("[[[]]]", true, 2), JsonDepthError);
  EXPECT_NO_THROW(parseJson("[[]]", true, 2));
}

TEST(Json, BracketsInTextsAndValuesBesideEachOtherDoNotNest) {
  const std::string inText = "[\"" + arrays(500) + "\"]";
  EXPECT_EQ(parseJson(inText)[0].get<std::string>(), arrays(500));
  std::string wide = "[";
  for (int i = 0; i < 1000; ++i) wide += (i ? ",[[1]]" : "[[1]]");
  wide += "]";
  EXPECT_EQ(parseJson(wide).size(), 1000u);
  // A text that is no JSON keeps nlohmann's error.
  EXPECT_THROW(parseJson("{\"a\":"), nlohmann::json::parse_error);
  EXPECT_TRUE(parseJson("{\"a\":", false).is_discarded());
}

namespace {

// A text of n characters of the Base64 alphabet.
std::string base64Run(std::size_t n) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s(n, 'A');
  for (std::size_t i = 0; i < n; ++i) s[i] = alphabet[(i * 7 + i / 64) % 64];
  return s;
}

// What nlohmann's own parse gives the text: the document, or the error.
struct Outcome {
  bool parsed = false;
  nlohmann::json value;
  std::string error;
};

template <class F>
Outcome outcomeOf(F&& parse) {
  Outcome o;
  try {
    o.value = parse();
    o.parsed = true;
  } catch (const std::exception& e) {
    o.error = e.what();
  }
  return o;
}

} // namespace

// Documents with long string values (read directly, not by nlohmann's
// lexer) give what nlohmann gives: the same document, or the same error at
// the same position of the text as it came.
TEST(Json, LongStringValuesGiveWhatNlohmannGives) {
  const std::string b = base64Run(5000);
  const std::string item = "{\"Id\":\"1\",\"Description\":\"ЭКГ\",\"Data\":\"" + b + "\"}";
  std::string escapedItem;  // the item as a JSON string's content
  for (const char c : item) {
    if (c == '"' || c == '\\') escapedItem += '\\';
    escapedItem += c;
  }
  const std::string texts[] = {
      "{\"Data\":\"" + b + "\"}",
      " \t\r\n{ \"a\" : [ \"" + b + "\" , \"" + b + "x\" ] , \"b\" : { \"c\" : \"" + b + "\" } }",
      "{\"CurrentDir\":\"/tmp\",\"ItemsCount\":\"2\",\"Item0\":\"" + escapedItem + "\",\"Item1\":\"" + escapedItem +
          "\"}",
      "[\"" + b + "\\\" \\\\ \\/ \\b \\f \\n \\r \\t\"]",
      "[\"" + b + "\\u0041\\u00e9\\ud83d\\ude00\"]",                  // \u escapes: left to the lexer
      "[\"" + b + "é€😀\u007f\"]",                                      // UTF-8 of 2, 3 and 4 bytes, U+007F
      "[\"" + b + "\xC0\x80\"]",
      "[\"" + b + "\xE0\x80\x80\"]",       // overlong forms
      "[\"" + b + "\xED\xA0\x80\"]",
      "[\"" + b + "\xF4\x90\x80\x80\"]",  // a surrogate, beyond U+10FFFF
      "[\"" + b + "\xF5\x80\x80\x80\"]",
      "[\"" + b + "\x80\"]",
      "[\"" + b + "\xE2\x82\"]",
      "[\"" + b + "\x01\"]",
      "[\"" + b + "\t\"]",  // control characters unescaped
      "[\"" + b + "\\x\"]",                        // an escape that does not exist
      "{\"" + b + "\":\"" + b + "\"}",             // a long key
      "{\"k\":\"" + b + "\",\"k\":\"short\"}",     // the same key twice
      "{\"k\":\"short\",\"k\":\"" + b + "\"}",
      "[\"" + b + "\",\"\\u0001" + "0\"]",  // U+0001 in the document: nothing shortened
      "[\"" + b + "\",]",
      "[\"" + b + "\" \"" + b + "\"]",
      "{\"a\":\"" + b + "\"",  // errors after a long value
      "[\"" + b,                                                                    // unterminated
      "[\"" + b + "\"," + arrays(kJsonMaxDepth) + "]",                              // nesting too deep
      "[\"" + b + "\"," + arrays(kJsonMaxDepth - 1) + "]",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(text.size() > 40 ? text.size() - 40 : 0));
    const Outcome want = outcomeOf([&] {
      return nlohmann::json::parse(text, [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            depth >= kJsonMaxDepth)
          throw JsonDepthError("JSON nested deeper than 64 levels");
        return true;
      });
    });
    const Outcome got = outcomeOf([&] { return parseJson(text); });
    EXPECT_EQ(got.parsed, want.parsed);
    EXPECT_EQ(got.error, want.error);
    EXPECT_EQ(got.value, want.value);
    EXPECT_EQ(parseJson(text, false).is_discarded(), !want.parsed);
    const auto ordered = outcomeOf([&] { return nlohmann::json(parseJson<nlohmann::ordered_json>(text)); });
    EXPECT_EQ(ordered.error, want.error);
    if (want.parsed) {
      EXPECT_EQ(parseJson<nlohmann::ordered_json>(text).dump(), nlohmann::ordered_json::parse(text).dump());
    }
  }
  // The long values that are read directly: those of plain characters and
  // one-character escapes, never a key, none in a document holding U+0001.
  const std::size_t shortened[] = {1, 3, 2, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 1, 2, 1, 0, 1, 1};
  ASSERT_EQ(std::size(shortened), std::size(texts));
  for (std::size_t k = 0; k < std::size(texts); ++k) {
    const auto s = plat::detail::shortenJson(texts[k]);
    EXPECT_EQ(s ? s->values.size() : 0u, shortened[k]) << "text " << k;
  }
  // The items of the request come back as their texts.
  const auto request = parseJson(texts[2]);
  EXPECT_EQ(request["Item1"].get<std::string>(), item);
  EXPECT_EQ(parseJson(request["Item0"].get<std::string>())["Data"].get<std::string>(), b);
}

// A request's document keeps only the members its reader takes, and no
// element of an array or object among them: a text of any length or shape
// costs no more than the kept members' texts.
TEST(Json, AFlatObjectKeepsOnlyTheMembersTakenAndNoNestedValues) {
  const auto taken = [](const std::string& key) { return key == "Type" || key == "Code" || key == "str"; };
  struct Case {
    std::string text, kept;  // kept: the document as text
  };
  const std::vector<Case> cases = {
      {"{\"Type\": \"Check\", \"Code\": 7}", "{\"Code\":7,\"Type\":\"Check\"}"},
      {"{\"Type\": \"Check\", \"Unused\": [1, {\"a\": null}], \"x\": \"long\"}", "{\"Type\":\"Check\"}"},
      // A nested value of a member taken: an empty array stands for it (its reader refuses it as the wrong kind).
      {"{\"Code\": [1, 2, 3], \"str\": {\"a\": [1]}}", "{\"Code\":[],\"str\":[]}"},
      // The last of two members of one key counts, as nlohmann has it.
      {"{\"Code\": 1, \"Code\": [2]}", "{\"Code\":[]}"},
      {"{\"Code\": [2], \"Code\": 1}", "{\"Code\":1}"},
      {"{}", "{}"},
      {"[1, 2, 3]", "null"},
      {"[{\"Code\": 1}]", "null"},
      {"5", "5"},
      {"\"text\"", "\"text\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const nlohmann::json j = plat::parseFlatObject(c.text, taken);
    EXPECT_EQ(j.dump(), c.kept);
  }
  // Many members and elements: none of them is kept.
  std::string wide = "{\"Type\": \"Check\", \"list\": [";
  for (int i = 0; i < 100000; ++i) wide += (i ? ",0" : "0");
  wide += "]";
  for (int i = 0; i < 100000; ++i) wide += ", \"k" + std::to_string(i) + "\": 0";
  wide += "}";
  EXPECT_EQ(plat::parseFlatObject(wide, taken).dump(), "{\"Type\":\"Check\"}");
  // The depth bound holds also in what is dropped; a text that is no JSON keeps nlohmann's error.
  EXPECT_THROW(plat::parseFlatObject("{\"x\":" + arrays(kJsonMaxDepth) + "}", taken), JsonDepthError);
  EXPECT_NO_THROW(plat::parseFlatObject("{\"x\":" + arrays(kJsonMaxDepth - 1) + "}", taken));
  EXPECT_THROW(plat::parseFlatObject("{\"Code\":", taken), nlohmann::json::parse_error);
}
