// Globals, phrase tables, rounding, the text splitter and the gender and
// constitution names of the server build.
#include "core/EnumHelper.h"
#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/Glob_ra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/Cp1251.h"

using namespace q12;

// Runs every case through both functions. The values that end in .5 are exact in single precision
// too, even 1000000.5, so they are true ties in either type; 2.51 and 2.49 show that only ties go
// to the even side.
TEST(GlobRound, HalvesGoToTheEvenNeighbour) {
  struct Case {
    double x;
    std::int32_t r;
  };
  const Case cases[] = {{0.0, 0},    {2.5, 2}, {3.5, 4},   {-2.5, -2},          {-3.5, -4}, {2.51, 3},
                        {-0.4, 0},   {0.5, 0}, {1.5, 2},   {-0.5, 0},           {-1.5, -2}, {2.49, 2},
                        {-2.51, -3}, {7.0, 7}, {-7.5, -8}, {1e6 + 0.5, 1000000}};
  for (const auto& c : cases) {
    EXPECT_EQ(round(static_cast<float>(c.x)), c.r) << c.x;
    EXPECT_EQ(round_(c.x), c.r) << c.x;
  }
  // round_ keeps the double; round takes a single-precision argument.
  EXPECT_EQ(round_(2.5000001), 3);
  // Near 2.5 neighbouring floats are about 0.00000024 apart, so this literal is already exactly
  // 2.5 when round gets it, and the tie goes to 2. The double above keeps its small excess and
  // goes to 3.
  EXPECT_EQ(round(2.50000001f), 2);
  // The limits apply to the rounded value, not to the argument: 2147483647.4 is above the largest
  // 32-bit integer but rounds down to it, and the negative case below rounds up to the smallest
  // one.
  EXPECT_EQ(round_(2147483647.4), 2147483647);
  EXPECT_EQ(round_(-2147483648.4), std::numeric_limits<std::int32_t>::min());
}

TEST(GlobRound, ValuesOutsideThe32BitRangeAreRefused) {
  // Rounds to 2147483648, one past the largest 32-bit integer.
  EXPECT_THROW(round_(2147483647.6), plat::RangeError);
  EXPECT_THROW(round_(-3e9), plat::RangeError);
  EXPECT_THROW(round(3e9f), plat::RangeError);
  // NaN compares false with any limit, so a plain test for too small or too large would let it
  // through; it has to be refused as well.
  EXPECT_THROW(round(std::numeric_limits<float>::quiet_NaN()), plat::RangeError);
  EXPECT_THROW(round_(std::numeric_limits<double>::infinity()), plat::RangeError);
}

// The lower bounds differ, 0 for some tables and 1 for others, and codes are used as indexes
// without conversion. Moving a bound by one would make each code pick its neighbour's text.
TEST(GlobPhraseTables, IndexRangesAreThoseOfTheTables) {
  struct Range {
    const char* name;
    long lo, hi, expLo, expHi;
  };
  // The expected ranges, as readers index them with codes from records.
  const Range ranges[] = {{"Par", C_Par.low, C_Par.high, 1, 46},
                          {"Priz", C_Priz.low, C_Priz.high, 1, 49},
                          {"Aritm", C_Aritm.low, C_Aritm.high, 0, 15},
                          {"Elos", C_Elos.low, C_Elos.high, 0, 8},
                          {"Cito0", C_Cito0.low, C_Cito0.high, 0, 8},
                          {"Zak_din", C_Zak_din.low, C_Zak_din.high, 0, 7},
                          {"StdDiagn_1", C_StdDiagn_1.low, C_StdDiagn_1.high, 0, 22},
                          {"konst", C_konst.low, C_konst.high, 0, 2},
                          {"Epizod", C_Epizod.low, C_Epizod.high, 0, 6},
                          {"Peh_priz", C_Peh_priz.low, C_Peh_priz.high, 1, 42},
                          {"Peh_slov", C_Peh_slov.low, C_Peh_slov.high, 1, 59},
                          {"Obr_slov", C_Obr_slov.low, C_Obr_slov.high, 1, 15},
                          {"Fraz", C_Fraz.low, C_Fraz.high, 1, 100},
                          {"EKGstr", C_EKGstr.low, C_EKGstr.high, 0, 1},
                          {"NameLogf10", C_NameLogf10.low, C_NameLogf10.high, 0, 3},
                          {"Otv", Otv.low, Otv.high, 1, 21}};
  for (const auto& r : ranges) {
    EXPECT_EQ(r.lo, r.expLo) << r.name;
    EXPECT_EQ(r.hi, r.expHi) << r.name;
  }
  // One index below and one above the range; the run-time tables are checked in the same way as
  // the constant ones.
  EXPECT_THROW((void)Fraz[0], plat::RangeError);
  EXPECT_THROW((void)Fraz[101], plat::RangeError);
  EXPECT_THROW((void)C_Elos[9], plat::RangeError);
  EXPECT_THROW((void)Par[47], plat::RangeError);
  EXPECT_THROW((void)Otv[0], plat::RangeError);
}

TEST(GlobPhraseTables, InitStringsFillsEveryRunTimeTableFromItsConstant) {
  // A marker that differs from the constant text. It shows first that Readk leaves the entry as it
  // is, then that Init_Strings overwrites it.
  Fraz[8] = "x";
  Readk();  // the server's Readk leaves the tables alone
  EXPECT_EQ(Fraz[8], "x");
  Init_Strings();
  EXPECT_EQ(Fraz[8], " Cito");
  EXPECT_EQ(Elos[0], "не опр.");
  std::size_t entries = 0;
// Compares one run-time table with the constant whose name is the same after C_, and requires that
// each text can be written in Windows-1251. The counter is declared outside the macro and adds up
// over all tables, so a table that drops out of the list or changes its length shows in the total
// even when its texts match.
#define CHECK_TABLE(name, lo, hi)                                           \
  for (long i = lo; i <= hi; ++i, ++entries) {                              \
    EXPECT_TRUE(plat::fitsCp1251(C_##name[i])) << #name << "[" << i << "]"; \
    EXPECT_EQ(name[i], C_##name[i]) << #name << "[" << i << "]";            \
  }
  Q12_GLOB_PHRASE_TABLES(CHECK_TABLE)
#undef CHECK_TABLE
  EXPECT_EQ(entries, 517u);  // 40 tables
}

TEST(GlobPhraseTables, TextsAreExactBlanksAndLatinLettersIncluded) {
  // Fills the tables here as well, so that the test also passes when it is run alone or after a
  // test that changed an entry.
  Init_Strings();
  struct Spot {
    std::string_view got, want;
  };
  // Blanks at either end are part of a text, and a trimmed entry fails. Empty entries keep their
  // place in the numbering: without the empty Fraz[25], every later phrase would move down by one.
  const Spot spots[] = {{Par[1], "P+"},
                        {Par[6], "R\""},
                        {Par[9], "S\""},
                        {Par[15], "Возр"},
                        {Par[31], "ЧСС"},
                        {Par[43], "А_фиб"},
                        {Par[46], "QTc"},
                        {Priz[13], "ВыST "},
                        {Priz[16], " Пол"},
                        {Priz[49], " N:1 "},
                        {Aritm[2], ""},
                        {Aritm[15], "Бл_предс_Э."},
                        {Form[8], " QS "},
                        {Elos[8], "SI-SII-SIII"},
                        {Epoz[0], ""},
                        {Trep[2], "мелко  "},
                        {konst[0], "нормостеник"},
                        {konst[2], "астеник "},
                        {Med[6], "Антогонисты Ca"},
                        {Cito0[0], "Отказ "},
                        {Cito0[7], "Срочно обратиться к врачу "},
                        {Cito0[6], "Обратиться к врачу в течении 1-2 дней, но при наличии жалоб -срочно"},
                        {Zak_din[7], "СРОЧНО отправьте ЭКГ врачу-функционалисту"},
                        {Lok[3], "передне-перегород."},
                        {Fotv[5], "во всех, кроме указ."},
                        {Losv[1], " "},
                        {Srav[5], " отл"},
                        {StdDiagn_1[21], "Искусственный водитель ритма"},
                        {StdDiagn_1[22], "1"},
                        {Obr_slov[13], " длительностью "},
                        {Obr_slov[12], "С учётом анамнеза, "},
                        {Peh_priz[24], " Коституция "},
                        {Peh_slov[46], "       ******* не верен номер "},
                        {Peh_slov[59], " Отмечается появление - не регистрируется "},
                        {Fraz[1], "Отказ"},
                        {Fraz[9], "По сравнению с ЭКГ  N "},
                        {Fraz[15], "Отв.|   ST    |    T+   |    T-   |"},
                        {Fraz[25], ""},
                        {Fraz[59], ""},
                        {Fraz[93], ""},
                        {Fraz[100], ""},
                        {Fraz[99], "На основании ЭКГ впервые с таким проведением"},
                        {Otv[4], "AVR"},
                        {Otv[13], "CS2"},
                        {Otv[21], "V9"}};
  for (const auto& s : spots) EXPECT_EQ(s.got, s.want);
  // Entries that begin with a Latin c although the rest is Cyrillic.
  EXPECT_EQ(Fraz[53].substr(0, 2), " c");
  // One byte is enough for the Latin letter. The Cyrillic letter of the same look takes two bytes
  // in UTF-8, so its first byte alone would not be equal.
  EXPECT_EQ(Zak_din[6].substr(0, 1), "c");
  EXPECT_EQ(Fraz[53], " cохраняется последние ");
  // Latin letters inside Cyrillic captions stay Latin.
  EXPECT_EQ(Par[17], "Ос.P");
  EXPECT_NE(Par[17], "Ос.Р");  // Cyrillic Р would be another text
}

TEST(GlobText, SplitterDropsEmptyParts) {
  struct Case {
    std::string_view text, delim;
    std::vector<std::string> parts;
  };
  // In the first case the commas give the parts "", "12", "", "5" and "", of which only the two
  // with text stay. The delimiter must be one character, not one byte: the Cyrillic letter is two
  // bytes in UTF-8 and still splits. Text without the delimiter comes back whole, as a single
  // part.
  const Case cases[] = {
      {",12,,5,", ",", {"12", "5"}},    {"", ",", {}},        {",,,", ",", {}},
      {"a;b", ";", {"a", "b"}},         {"a,b", "", {"a,b"}},     // an empty delimiter never matches
      {"a,,b", ",,", {"a,,b"}}, // nor one of two characters
      {"ажбжжв", "ж", {"а", "б", "в"}}, {"ab", "ж", {"ab"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitStringIntoArray(c.text, c.delim), c.parts) << c.text;
}

// A code outside the known names, negative or too large, gives "-" and does not throw, unlike an
// index into the phrase tables.
TEST(GlobText, GenderAndConstitutionNames) {
  EXPECT_EQ(Gender(0), "Ж");
  EXPECT_EQ(Gender(1), "М");
  EXPECT_EQ(Gender(2), "-");
  EXPECT_EQ(Gender(-1), "-");
  EXPECT_EQ(Constitution(0), "НОРМОСТЕНИК");
  EXPECT_EQ(Constitution(1), "ГИПЕРСТЕНИК");
  EXPECT_EQ(Constitution(2), "АСТЕНИК");
  EXPECT_EQ(Constitution(3), "-");
  EXPECT_EQ(Constitution(-5), "-");
  EXPECT_EQ(GSize, 3);
  EXPECT_EQ(CSize, 4);
  EXPECT_EQ(static_cast<int>(TConstitutionEnum::STENUNDEFINED), 3);
  // The enum value is the index into the names, so both must keep the same order; a value inserted
  // in only one of them would send lines to another log's file.
  EXPECT_EQ(LogFileNames[static_cast<int>(TLogTypeEnum::DBCOPY)], "db_copy.log");
  EXPECT_EQ(LogFileNames[static_cast<int>(TLogTypeEnum::COMMON)], "common.log");
  EXPECT_EQ(LOGTYPESIZE, 5);
  EXPECT_EQ(LogLevelNames[static_cast<int>(TLogLevelEnum::FINE)], "FINE");
}

// These are globals of the program, so the values stored here stay for whatever runs later in the
// same process.
TEST(GlobGlobals, BuffersAndCycleTablesAreRangeChecked) {
  T[12][60000] = -32000;
  EXPECT_EQ(T[12][60000], -32000);
  EXPECT_THROW(T[13][1] = 0, plat::RangeError);
  EXPECT_THROW(TF[1][60001] = 0, plat::RangeError);
  EXPECT_THROW(Ti5[1][1] = 40000, plat::RangeError);
  // Column 0 is a valid place in RR, while X6 starts at column 1.
  RR[1][0] = 5;
  EXPECT_EQ(RR[1][0], 5);
  EXPECT_THROW(X6[1][0] = 1, plat::RangeError);
  X6[3][300] = 70000;  // 32-bit positions
  EXPECT_EQ(X6[3][300], 70000);
  EXPECT_THROW(Cikl[4] = 1, plat::RangeError);
  // The same 70000 that X6 holds does not fit here, because this table has narrower cells.
  EXPECT_THROW(Notv[1] = 70000, plat::RangeError);
  EXPECT_THROW(zu.cito = 256, plat::RangeError);
  // Holds only as long as no earlier test in the same process has put anything into the array.
  EXPECT_TRUE(QRSArray.empty());
  oo.Ot1[12] = 12;
  EXPECT_EQ(oo.Ot1[12], 12);
}
