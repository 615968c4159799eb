// The two classifications of the conclusion: "EKCodes" and "rohmineCodes".
#include <gtest/gtest.h>

#include <functional>

#include "engine/interface/CGMProcessor.h"

using namespace q12e;

namespace {

// One row of the table. The codes go into the slots of zu.zakl, then rules sets the flags that
// refine them. ek is the comma-joined list expected from EKCodesText, and rohmine is the single
// string expected from RohmineCodesText, two-digit codes written without a separator, so "0203" is
// 02 followed by 03.
struct Case {
  const char* name;
  std::vector<int> codes;
  std::function<void()> rules;  // rule bytes, levels and sub-flags
  const char* ek;
  const char* rohmine;
};

// The comma depends on the text so far being non-empty, not on the position, so empty leading
// elements leave no trace: {"", "a"} gives "a".
std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += (s.empty() ? "" : ",") + x;
  return s;
}

} // namespace

class CodeLists : public ::testing::TestWithParam<Case> {};

TEST_P(CodeLists, ClassifyTheSelectedCodes) {
  const Case& c = GetParam();
  // These tables are globals that outlive a test, so leftovers of the previous row must go first.
  // The row's rules run after the clearing, which would otherwise wipe their flags.
  plat::zeroFill(zu);
  plat::zeroFill(Sl);
  plat::zeroFill(Ml);
  // Slots count from 1: codes[0] goes to zakl[1], and the slots after the last code stay 0.
  for (std::size_t i = 0; i < c.codes.size(); ++i) zu.zakl[static_cast<long>(i) + 1] = c.codes[i];
  // A nullptr row makes an empty std::function, and calling that would throw
  // std::bad_function_call.
  if (c.rules) c.rules();
  TCGMProcessor e;
  EXPECT_EQ(joined(e.EKCodesText()), c.ek);
  EXPECT_EQ(e.RohmineCodesText(), c.rohmine);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodeLists,
    ::testing::Values(
        Case{"none", {}, nullptr, "", ""}, Case{"rule order, not slot order", {26, 41}, nullptr, "1.1,11.1", "01"},
        Case{"35 with 169 set", {35}, [] { Sl.V1[169] = 1; }, "1.18.2", "0204"},
        Case{"35 with both set",
             {35},
             [] {
               Sl.V1[169] = 1;
               Sl.V1[168] = 1;
             },
             "1.18.2.3",
             "0203"},
        Case{"35 with both clear", {35}, nullptr, "1.18.1", "04"},
        Case{"35 with neither set nor clear",
             {35},
             [] {
               // The flags have three outcomes: 1 is set, 0 is clear and other values are neither.
               // For code 35, flag 169 gives 1.18.2, 1.18.1 and plain 1.18 in that order.
               Sl.V1[169] = 2;
               Sl.V1[168] = 2;
             },
             "1.18",
             "0203"},
        Case{"55", {55}, [] { Sl.V1[168] = 1; }, "1.19.3", "0304"},
        Case{"28 and 40: 7 removes 2", {28, 40}, nullptr, "1.2,1.17", "07"},
        Case{"40 without 28", {40}, [] { Sl.V5[478] = 1; }, "1.7", "06"},
        Case{"44 and 4", {44, 4}, nullptr, "8.1,8.2", "21"}, Case{"4 alone", {4}, nullptr, "8.2", "15"},
        Case{"repeated items", {14, 11}, nullptr, "11.7,11.7", ""},
        Case{"36 with two rule bytes",
             {36},
             [] {
               // Each byte adds an entry of its own, and the plain 3.10 of the next row is then
               // not listed.
               Sl.V1[125] = 1;
               Sl.V1[123] = 1;
             },
             "3.10.4.4,3.10.4.3",
             "11"},
        Case{"36 alone", {36}, nullptr, "3.10", "11"},
        Case{"13 with sites, level 3",
             {13},
             [] {
               Ml[13][1] = 1;
               Ml[13][5] = 1;
               Ml[13][2] = 2;
               Sl.W7[13] = 3;
             },
             "10.4.3,10.3.1,10.3.2",
             ""},
        Case{"13 with sites, level 4",
             {13},
             [] {
               Ml[13][1] = 1;
               Ml[13][5] = 1;
               // Compared with the row above, the level changes only the second classification,
               // from nothing to 29; the site entries stay the same.
               Sl.W7[13] = 4;
             },
             "10.4.3,10.3.1,10.3.2",
             "29"},
        Case{"24 with 722 neither", {24}, [] { Sl.V5[722] = 2; }, "7.2", "22"},
        Case{"24 with 722 clear", {24}, nullptr, "7.2.2", ""},
        Case{"25 with 309 set", {25}, [] { Sl.V5[309] = 1; }, "7.1.1", "23"},
        Case{"27 with 644 neither",
             {27},
             [] {
               Sl.V5[644] = 3;
               Ml[27][7] = 1;
             },
             "10.3.6",
             "29"},
        Case{"62 kinds",
             {62},
             [] {
               Sl.V5[945] = 1;
               Sl.V2[411] = 1;
             },
             "1.8",
             "07"},
        Case{"110 with 948", {110}, [] { Sl.V5[948] = 1; }, "1.14", "08"},
        Case{"109 with 672", {109}, [] { Sl.V5[672] = 1; }, "1.6.2", "05"},
        Case{"95 groups and 7.4",
             {95},
             [] {
               Sl.V1[51] = 1;
               Sl.V1[56] = 1;
             },
             "3.6,3.10.4.6,7.4",
             "11"},
        Case{"34 group",
             {34},
             [] {
               Sl.V5[597] = 1;
               Sl.V1[49] = 1;
             },
             "3.11.3.8,3.11.3.5",
             "12"},
        Case{"49 group", {49}, nullptr, "6.2", "16"}, Case{"96 level", {96}, [] { Sl.W7[96] = 5; }, "5", "17"},
        Case{"6 flag", {6, 33, 119}, [] { Sl.V2[419] = 1; }, "7.1.3,9.1.1", "243031"},
        Case{"any of a list", {102, 88}, nullptr, "11.3,14", ""}, Case{"unknown code", {127}, nullptr, "", ""}),
    [](const ::testing::TestParamInfo<Case>& i) {
      // GoogleTest accepts only letters, digits and underscores in a parameter name, and names
      // must be unique. "28 and 40: 7 removes 2" becomes "28_and_40__7_removes_2", so two rows
      // must differ in more than punctuation.
      std::string n;
      for (const char* p = i.param.name; *p != 0; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return n;
    });

TEST(CodeLists, AllTenSlotsStillGiveBothEvaluationsOf35) {
  plat::zeroFill(zu);
  plat::zeroFill(Sl);
  // All ten slots are in use. With both flags set, code 35 must still yield 02 and 03 beside what
  // the other codes add; the expected text is nine two-digit codes in ascending order.
  const int codes[10] = {35, 28, 29, 120, 54, 99, 33, 119, 50, 87};
  for (int i = 0; i < 10; ++i) zu.zakl[i + 1] = codes[i];
  Sl.V1[169] = 1;
  Sl.V1[168] = 1;
  TCGMProcessor e;
  EXPECT_EQ(e.RohmineCodesText(),
            "0203041718192030"
            "31");
}
