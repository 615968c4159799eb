#include "platform/Json.h"

#include <gtest/gtest.h>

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
