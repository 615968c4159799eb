#include "platform/Json.h"

#include <gtest/gtest.h>

#include <string>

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
