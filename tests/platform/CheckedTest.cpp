#include "platform/Checked.h"
#include "platform/Round.h"

#include <gtest/gtest.h>

using namespace plat;

TEST(Checked, ArrayBoundsAreInclusiveAndChecked) {
  Arr<int, 1, 3> a{};
  a[1] = 10;
  a[3] = 30;
  EXPECT_EQ(a[1] + a[3], 40);
  EXPECT_THROW(a[0], RangeError);
  EXPECT_THROW(a[4], RangeError);
  Arr2<std::int16_t, 0, 12, 1, 46> t{};
  static_assert(sizeof(t) == 13 * 46 * 2);
  t[12][46] = 5;
  EXPECT_EQ(t[12][46], 5);
  EXPECT_THROW(t[13][1], RangeError);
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
  EXPECT_THROW(cells[2] = 70000, RangeError);
}

TEST(Round, HalvesGoToTheEvenNeighbour) {
  struct Case { double x; int r; };
  for (auto [x, r] : {Case{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {2.51, 3}, {-0.4, 0}, {0.5, 0}, {1.5, 2}, {-1.5, -2}})
    EXPECT_EQ(roundHalfEven(x), r) << x;
  EXPECT_THROW(roundHalfEven(3e9), RangeError);
  EXPECT_THROW(roundHalfEven(std::nan("")), RangeError);
}
