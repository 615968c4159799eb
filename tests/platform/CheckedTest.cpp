/*
 * Checks range-checked arrays and 16-bit cells, then the rounding of halves to the even neighbour.
 * The rounding in doubles is held against the standard library, and the integer quotient rounding
 * against the rounding in doubles, so an error in the latter would upset both comparisons.
 */
#include "platform/Checked.h"
#include "platform/Round.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace plat;

TEST(Checked, ArrayBoundsAreInclusiveAndChecked) {
  Arr<int, 1, 3> a{};
  a[1] = 10;
  a[3] = 30;
  EXPECT_EQ(a[1] + a[3], 40);
  EXPECT_THROW(a[0], RangeError);
  EXPECT_THROW(a[4], RangeError);
  Arr2<std::int16_t, 0, 12, 1, 46> t{};
  // 13 rows of 46 two-byte cells and nothing else: the bounds live in the type, so the array keeps
  // the size of a plain one.
  static_assert(sizeof(t) == 13 * 46 * 2);
  t[12][46] = 5;
  EXPECT_EQ(t[12][46], 5);
  EXPECT_THROW(t[13][1], RangeError);
  // Index 0 is valid for the first dimension, but the second starts at 1.
  EXPECT_THROW(t[0][0], RangeError);
}

TEST(Checked, SixteenBitCellsRejectValuesThatDoNotFit) {
  I16 c = 32767;
  EXPECT_EQ(c, 32767);
  EXPECT_THROW(c += 1, RangeError);
  EXPECT_EQ(c, 32767);  // unchanged after the failed store
  EXPECT_THROW(c = -32769, RangeError);
  EXPECT_THROW(c = 1e9, RangeError);
  EXPECT_THROW(chk16(40000), RangeError);
  Arr<I16, 1, 2> cells{};
  cells[1] = -32000;
  EXPECT_EQ(cells[1], -32000);
  // The index is good here; the cell itself refuses the value, also inside an array.
  EXPECT_THROW(cells[2] = 70000, RangeError);
}

TEST(Round, HalvesGoToTheEvenNeighbour) {
  struct Case {
    double x;
    int r;
  };
  for (auto [x, r] :
       {Case{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {2.51, 3}, {-0.4, 0}, {0.5, 0}, {1.5, 2}, {-1.5, -2}})
    EXPECT_EQ(roundHalfEven(x), r) << x;
  // 3e9 is past 2147483647, the largest 32-bit integer.
  EXPECT_THROW(roundHalfEven(3e9), RangeError);
  EXPECT_THROW(roundHalfEven(std::nan("")), RangeError);
}

// The rounding done in place gives std::nearbyint's double bit for bit (sign
// of zero included): halves and their neighbours, fractions of every size,
// the edges of the exact range, infinities and NaN.
TEST(Round, EqualsNearbyintBitForBit) {
  // 0.49999999999999994 is the double just below one half: adding 0.5 and cutting the fraction
  // would give 1 instead of 0. 4503599627370495.5 is the last double with a fraction; from 2^52 on
  // they are all whole.
  std::vector<double> xs = {0.0,
                            -0.0,
                            0.5,
                            -0.5,
                            1.5,
                            -1.5,
                            0.49999999999999994,
                            -0.49999999999999994,
                            4503599627370495.5,
                            4503599627370496.0,
                            9007199254740991.0,
                            1e300,
                            -1e300,
                            std::numeric_limits<double>::denorm_min(),
                            -std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
  // The step e picks the double just below, the value itself or the one just above: around 2.5 the
  // results are 2, 2 and 3.
  for (long k = -2000; k <= 2000; ++k)
    for (const double f : {0.0, 0.25, 0.5, 0.75})
      for (const double e : {-1.0, 0.0, 1.0}) xs.push_back(std::nextafter(k + f, k + f + e));
  std::mt19937_64 random(7);
  for (int i = 0; i < 200000; ++i) {
    const int exponent = static_cast<int>(random() % 120) - 60;
    // The shift leaves 53 random bits, which a double holds exactly; divided by 2^53 they lie in
    // [0, 1) before scaling by 2^-60 to 2^59.
    const double v = std::ldexp(static_cast<double>(random() >> 11) / 9007199254740992.0, exponent);
    xs.push_back(random() % 2 ? v : -v);
  }
  for (const double x : xs) {
    // std::nearbyint follows the current rounding mode, so this relies on the default, to nearest
    // even.
    const double expected = std::nearbyint(x), got = roundHalfEvenD(x);
    EXPECT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << std::hexfloat << x;
  }
  EXPECT_TRUE(std::isnan(roundHalfEvenD(std::nan(""))));
}

// The integer quotient rounding gives what the rounding of the division in
// doubles gives, halves to even, for every remainder and sign.
TEST(Round, QuotientsRoundAsTheirDivisionInDoubles) {
  for (const std::int64_t d : {1, 2, 4, 5, 9, 10, 7}) {
    for (std::int64_t n = -400; n <= 400; ++n) {
      EXPECT_EQ(plat::roundedQuotient(n, d), plat::roundHalfEven(static_cast<double>(n) / static_cast<double>(d)))
          << n << " / " << d;
    }
    // 2^39 divided by 1 does not fit 32 bits, hence the 64-bit rounding. -327685 / 10 is the half
    // -32768.5, which goes to -32768.
    for (const std::int64_t n : {std::int64_t{327670}, std::int64_t{-327685}, std::int64_t{1} << 39}) {
      EXPECT_EQ(plat::roundedQuotient(n, d), plat::roundHalfEven64(static_cast<double>(n) / static_cast<double>(d)));
    }
  }
  // 0.2 has no exact double, but fifths never fall on a half, so the tiny error cannot turn the
  // result. Quarters and halves are exact: 10 * 0.25 is 2.5 and gives 2.
  for (std::int64_t n = -1000; n <= 1000; ++n) {
    EXPECT_EQ(plat::roundedQuotient(n, 5), plat::roundHalfEven(0.2 * static_cast<double>(n))) << n;
    EXPECT_EQ(plat::roundedQuotient(n, 4), plat::roundHalfEven(0.25 * static_cast<double>(n))) << n;
    EXPECT_EQ(plat::roundedQuotient(n, 2), plat::roundHalfEven(0.5 * static_cast<double>(n))) << n;
  }
}
