#include "platform/Json.h"

#include <gtest/gtest.h>

using plat::JsonError;
using plat::parseJson;

TEST(Json, ParsesOneValueAndRefusesWhatIsNone) {
  EXPECT_EQ(parseJson("{\"a\": [1, 2]} \n")["a"][1], 2);
  EXPECT_EQ(parseJson("\"Иван\"").get<std::string>(), "Иван");
  for (const char* bad : {"", "{", "{} {}", "[1,]", "nul", "{\"a\" 1}"}) EXPECT_THROW(parseJson(bad), JsonError) << bad;
}

TEST(Json, NestingIsBounded) {
  const auto nested = [](int n) {
    return std::string(static_cast<std::size_t>(n), '[') + std::string(static_cast<std::size_t>(n), ']');
  };
  EXPECT_NO_THROW(parseJson(nested(plat::kMaxJsonDepth)));
  EXPECT_THROW(parseJson(nested(plat::kMaxJsonDepth + 1)), JsonError);
  EXPECT_THROW(parseJson(nested(1000000)), JsonError);  // refused long before the stack could run out
  EXPECT_NO_THROW(parseJson(nested(3), 3));
  EXPECT_THROW(parseJson("{\"a\": {\"b\": [1]}}", 2), JsonError);
}
