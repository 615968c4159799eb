// The engine build of the shared globals and phrase tables: its own copies
// in namespace q12e, the five texts that differ from the server's, Readk and
// the emptying of the tables, and the rounding of a double.
#include "core/Glob.h"

#include <gtest/gtest.h>

#include <limits>
#include <type_traits>

using namespace q12e;

static_assert(std::is_same_v<decltype(&q12e::round), std::int32_t (*)(double)>);

TEST(EngineGlob, ReadkFillsAndClearStringsEmptiesEveryTable) {
  Readk();
  EXPECT_EQ(Fraz[8], " Cito");
  EXPECT_EQ(Elos[0], "не опр.");
  std::size_t filled = 0;
#define CHECK_FILLED(name, lo, hi)                 \
  for (long i = lo; i <= hi; ++i) {                \
    EXPECT_EQ(name[i], C_##name[i]) << #name << i; \
    ++filled;                                      \
  }
  Q12_GLOB_PHRASE_TABLES(CHECK_FILLED)
#undef CHECK_FILLED
  EXPECT_EQ(filled, 517u);

  Clear_Strings();
#define CHECK_EMPTY(name, lo, hi) \
  for (long i = lo; i <= hi; ++i) EXPECT_TRUE(name[i].empty()) << #name << i;
  Q12_GLOB_PHRASE_TABLES(CHECK_EMPTY)
#undef CHECK_EMPTY
  EXPECT_FALSE(C_Fraz[1].empty());  // the constants stay
  Readk();
  EXPECT_EQ(Fraz[1], "Отказ");
}

TEST(EngineGlob, TextsThatDifferFromTheServer) {
  Readk();
  EXPECT_EQ(Aritm[2], "Мигр.?");
  EXPECT_EQ(konst[0], "Нормостеник");
  EXPECT_EQ(konst[1], "Гиперстеник");
  EXPECT_EQ(konst[2], "Астеник ");
  EXPECT_EQ(Obr_slov[13], "длительностью ");
  // Neighbours are the common texts.
  EXPECT_EQ(Aritm[3], "Трепет ?");
  EXPECT_EQ(Obr_slov[14], ", макс. пауза ");
  EXPECT_EQ(Zak_din[6].substr(0, 1), "c");
}

TEST(EngineGlob, RoundTakesADoubleAndRefusesValuesOutsideInt32) {
  EXPECT_EQ(q12e::round(2.5), 2);
  EXPECT_EQ(q12e::round(3.5), 4);
  EXPECT_EQ(q12e::round(-2.5), -2);
  EXPECT_EQ(q12e::round(-3.5), -4);
  EXPECT_EQ(q12e::round(2.51), 3);
  EXPECT_EQ(q12e::round(-0.4), 0);
  EXPECT_EQ(q12e::round(2.5000000001), 3);  // a single-precision argument would give 2
  EXPECT_EQ(q12e::round(2147483647.0), 2147483647);
  EXPECT_THROW(q12e::round(2147483648.0), plat::RangeError);
  EXPECT_THROW(q12e::round(-2147483649.0), plat::RangeError);
  EXPECT_THROW(q12e::round(std::numeric_limits<double>::quiet_NaN()), plat::RangeError);
}

TEST(EngineGlob, RecordsAndGlobalsOfTheEngineBuild) {
  static_assert(sizeof(q12e::Tpar) == 2824 && sizeof(q12e::Ishod) == 616);
  tpr.Tc[0][TcChSS] = 75.0f;
  tpr2 = tpr;
  EXPECT_EQ(tpr2.Tc[0][TcChSS], 75.0f);
  ish.kd1 = 21;
  EXPECT_EQ(ish.kd1 + 0, 21);
  EXPECT_THROW(zu.zakl[1] = 300, plat::RangeError);
  EXPECT_THROW(tpr.Tp0[35] = 0, plat::RangeError);
}
