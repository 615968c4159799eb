// The engine build of the conclusion text collector: the same cases as the
// server build (compiled here against q12e), the plain procedures and the
// number texts of the conclusion composers.
#include "tests/core/ConclLoggerTest.cpp"

namespace {

TEST_F(ConclLoggerTest, PlainProceduresActOnTheSingleInstance) {
  ConclLogger::AddLN(ONEECG, "1");
  ConclLogger::Add(ONEECG, "Ритм");
  ConclLogger::Add(ONEECG, " синусовый");
  ConclLogger::Bold(TAKTECG);
  ConclLogger::Finish(ONEECG);
  Lines l;
  ConclLogger::GetStrings(ONEECG, &l);
  EXPECT_EQ(l, (Lines{"1", "Ритм синусовый"}));
  EXPECT_EQ(linesOf(TAKTECG), (Lines{"", "1", ""}));
  ConclLogger::Clear(ONEECG);
  ConclLogger::Unbold(ONEECG);
  EXPECT_EQ(linesOf(ONEECG), (Lines{"", "0", ""}));
  ConclLogger::Start(ONEECG);
  EXPECT_TRUE(linesOf(ONEECG).empty());
  EXPECT_THROW(ConclLogger::Add(3, "x"), plat::RangeError);
}

TEST(ConclLoggerNumbers, WidthAndDecimals) {
  struct Case {
    double v;
    int w, d;
    const char* text;
  };
  const Case cases[] = {{0.4123, 5, 3, "0.412"}, {0.4126, 6, 3, " 0.413"}, {75.0, 3, 0, " 75"},
                        {-1.25, 6, 1, "  -1.3"}, {123.456, 2, 1, "123.5"},  // a longer text is kept whole
                        {2.0, 4, 2, "2.00"},     {0.0, 4, 1, " 0.0"}};
  for (const auto& c : cases) EXPECT_EQ(ConclLogger::FloatToStrW(c.v, c.w, c.d), c.text) << c.v;
  EXPECT_EQ(ConclLogger::IntToStrW(7, 3), "  7");
  EXPECT_EQ(ConclLogger::IntToStrW(-12, 2), "-12");
  EXPECT_EQ(ConclLogger::IntToStrW(123, 0), "123");
  EXPECT_EQ(ConclLogger::IntToStrW(45, 2), "45");
}

} // namespace
