// The reference-table loader (server build) on tables written by the
// made-up table writer: counts, partial records, capacities, the work files,
// the order of the loads and what Clearus and Cleardin clear.
#include "core/Us_glob.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/Glob.h"
#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "tests/support/TestSupport.h"
#include "tools/support/RefTables.h"

using namespace q12;
using namespace testsupport;
namespace rt = q12::reftables;
namespace fs = std::filesystem;

namespace {

class UsGlob : public ::testing::Test {
protected:
  void SetUp() override {
    tables = rt::madeUpTables();
    Path2 = dir.path().string();
  }
  void write() { rt::writeTables(tables, dir.path()); }
  void put(const char* name, const std::string& bytes) { writeFile(dir / name, bytes); }

  TempDir dir;
  rt::TableSet tables;
};

Sled someFlags() {
  Sled s{};
  s.V1[1] = 1;
  s.V5[1020] = 3;
  s.W7[127] = 5;
  s.V10[75] = 1;
  return s;
}

} // namespace

TEST_F(UsGlob, LoadusFillsEveryTableAndEndsClear) {
  tables.uss = someFlags();
  tables.usd = someFlags();
  write();
  Y9[1][1] = 7;
  Loadus();
  EXPECT_EQ(ku0, 1);
  EXPECT_EQ(kd0, 1);
  const int counts[12] = {0, 4, 4, 2, 2, 4, 1, 127, 2, 2, 2, 4};
  for (int k = 1; k <= 11; ++k) EXPECT_EQ(ku[k], counts[k]) << k;
  EXPECT_EQ(kud[5], 1);
  EXPECT_EQ(kud[6], 1);
  EXPECT_EQ(MU0.Nom0[1], -5);
  EXPECT_EQ(MU0.Nom0[13], 0);
  EXPECT_EQ(MD0.Nom0[3], -6);
  EXPECT_EQ(MU2[1].Par2, 31);
  EXPECT_FLOAT_EQ(MU2[2].Pred2, 0.12f);
  EXPECT_EQ(MU7[5].Text7.str(), "Заключение 5");
  EXPECT_EQ(MU7[127].iskl7, 2);
  EXPECT_EQ(MU7[3].Uss7[1], 3);
  EXPECT_EQ(MU5[4].Text5.str(), "Формула 4");
  EXPECT_EQ(MU8[2].Text8[2].str(), "уточнение 2б");
  EXPECT_EQ(Up.Text_gr[3].str(), "Группа 3");
  EXPECT_EQ(Up.Nomp[127], 127);
  EXPECT_EQ(MUt[15], "Замена 15");
  EXPECT_EQ(MD5[1].Gr5, 15);
  EXPECT_EQ(MD9[2].Par9, 28);
  EXPECT_EQ(MD10[2].Za10[1], 2);
  EXPECT_EQ(MD91[4].Text91.str(), "Перегрузка 4");
  EXPECT_EQ(U92.Nom92[52], 52);
  // Cursors: the active rule list and the record last read of each table.
  EXPECT_EQ(din, 0);
  EXPECT_EQ(U0, &MU0);
  EXPECT_EQ(U1, &MU1[4]);
  EXPECT_EQ(U7, &MU7[127]);
  EXPECT_EQ(U5, &MD5[1]);  // ud5 was read after us5
  EXPECT_EQ(U91, &MD91[4]);
  // The closing Clearus leaves the flags clear whatever the work files held;
  // Y9 is not among what it clears.
  EXPECT_EQ(Sl.V1[1], 0);
  EXPECT_EQ(Sl.V5[1020], 0);
  EXPECT_EQ(Sl.W7[127], 0);
  EXPECT_EQ(Sl.V10[75], 0);
  EXPECT_EQ(Y9[1][1], 0);  // cleared by Cleardin on the way
}

TEST_F(UsGlob, RecordCountsRoundAndAPartRecordKeepsItsRest) {
  write();
  Loadus();
  MU1[6].D1[12] = 777;
  std::string bytes = rt::recordBytes(tables.us1);  // 4 records, 560 bytes
  bytes += std::string(140, '\x01');  // 700 bytes
  put("us1.dta", bytes);
  Loadus();
  EXPECT_EQ(ku[1], 5);
  EXPECT_EQ(MU1[5].Nom1, 0x01010101);

  Usl1 six{};
  six.Nom1 = 6;
  six.O1[7] = 0x11223344;
  std::string partial = rt::recordBytes(std::vector<Usl1>(5)) + rt::recordBytes(six).substr(0, 70);  // 770 bytes
  put("us1.dta", partial);
  Loadus();
  EXPECT_EQ(ku[1], 6);  // 5.5 rounds to the even 6
  EXPECT_EQ(MU1[6].Nom1, 6);
  EXPECT_EQ(MU1[6].O1[6], 0);
  EXPECT_EQ(static_cast<std::uint32_t>(MU1[6].O1[7]) & 0xFFFF, 0x3344u);  // the file's two bytes
  EXPECT_EQ(MU1[6].D1[12], 777);                                           // beyond the file: kept

  put("us1.dta", std::string(140 * 4 + 69, '\0'));  // 4.49 records
  Loadus();
  EXPECT_EQ(ku[1], 4);
  put("us1.dta", std::string(140 * 6 + 70, '\0'));  // 6.5 rounds to the even 6
  Loadus();
  EXPECT_EQ(ku[1], 6);
  put("us1.dta", "");
  Loadus();
  EXPECT_EQ(ku[1], 0);
}

TEST_F(UsGlob, MoreRecordsThanATableHoldsFail) {
  tables.us8.assign(50, Usl8{});
  for (int i = 0; i < 50; ++i) tables.us8[static_cast<std::size_t>(i)].Nom8 = i + 1;
  write();
  Loadus();
  EXPECT_EQ(ku[8], 50);
  EXPECT_EQ(MU8[50].Nom8, 50);

  tables.us8.push_back(Usl8{});
  tables.us8.back().Nom8 = 51;
  tables.us8[49].Nom8 = 4950;
  MU8[1].Nom8 = -1;
  write();
  EXPECT_THROW(Startus_stream(), plat::RangeError);
  EXPECT_EQ(ku[8], 51);
  EXPECT_EQ(MU8[1].Nom8, 1);     // the entries up to the capacity are loaded
  EXPECT_EQ(MU8[50].Nom8, 4950);
  // A whole-file record never fails for its size.
  put("us8.dta", rt::recordBytes(std::vector<Usl8>(3)));
  put("usp.dta", std::string(9000, '\0'));
  EXPECT_NO_THROW(Loadus());
}

TEST_F(UsGlob, TextLinesOfUst) {
  tables.ust.clear();
  for (int k = 1; k <= 20; ++k) tables.ust.push_back("строка " + std::to_string(k));
  write();
  Loadus();
  EXPECT_EQ(MUt[1], "строка 1");
  EXPECT_EQ(MUt[15], "строка 15");
  put("ust.dta", plat::toCp1251("один\r\nдва\nтри"));
  Loadus();
  EXPECT_EQ(MUt[1], "один");
  EXPECT_EQ(MUt[2], "два");
  EXPECT_EQ(MUt[3], "три");
  EXPECT_EQ(MUt[4], "строка 4");  // entries the file does not reach keep their text
}

TEST_F(UsGlob, AMissingUssIsCreatedEmpty) {
  tables.uss.reset();
  write();
  ASSERT_FALSE(fs::exists(dir / "uss.tmp"));
  EXPECT_NO_THROW(Loadus());
  ASSERT_TRUE(fs::exists(dir / "uss.tmp"));
  EXPECT_EQ(fs::file_size(dir / "uss.tmp"), 0u);
  EXPECT_EQ(ku[11], 4);  // the loads after it ran
}

TEST_F(UsGlob, AMissingUsdFailsAfterUd92) {
  tables.usd.reset();
  tables.ud92.Nom92[1] = 4242;
  write();
  U92.Nom92[1] = 0;
  try {
    Loadus();
    FAIL() << "no error";
  } catch (const plat::FileError& e) {
    EXPECT_NE(std::string(e.what()).find("usd.tmp"), std::string::npos) << e.what();
  }
  EXPECT_EQ(U92.Nom92[1], 4242);  // loaded before the failure
  EXPECT_EQ(din, 1);              // the switch back did not run
  EXPECT_EQ(U0, &MD0);
}

TEST_F(UsGlob, AMissingTableStopsTheLoadThere) {
  write();
  Loadus();
  tables.us2[0].Par2 = 12;
  tables.us4[0].Par4[1] = 9;
  write();
  fs::remove(dir / "us3.dta");
  EXPECT_THROW(Loadus(), plat::FileError);
  EXPECT_EQ(MU2[1].Par2, 12);   // loaded before
  EXPECT_EQ(MU4[1].Par4[1], 5); // not reached: keeps what it held
}

TEST_F(UsGlob, FolderAndFileNamesInAnyCase) {
  const fs::path upper = dir / "US";
  rt::writeTables(tables, upper);
  fs::rename(upper / "us7.dta", upper / "US7.DTA");
  Path2 = (dir / "us").string();
  MU7[9].Nom7 = 0;
  EXPECT_NO_THROW(Loadus());
  EXPECT_EQ(MU7[9].Nom7, 9);
}

TEST_F(UsGlob, ClearusAndCleardinClearTheirOwnState) {
  write();
  Loadus();
  auto fill = [] {
    Sl = someFlags();
    Sl.V2[1] = 1, Sl.V6[1] = 1, Sl.V8[50][2] = 1, Sl.V9[1] = 1, Sl.W7[1] = 4;
    Y1[1][1] = 1, Y2[1][1] = 1, Y3[1][1] = 1, Y5[1][1] = 1, Y9[1][1] = 1;
    Su[1][1] = 1, Su[127][8] = 3, Ml[1][1] = 1, Ml[127][7] = 2, Nomm5[1020] = 5;
  };
  fill();
  Cleardin();
  EXPECT_EQ(din, 1);
  EXPECT_EQ(Sl.V1[1], 1);  // one-ECG results stay
  EXPECT_EQ(Sl.V2[1], 1);
  EXPECT_EQ(Sl.V5[1020], 0);
  EXPECT_EQ(Sl.V6[1], 0);
  EXPECT_EQ(Sl.V8[50][2], 0);
  EXPECT_EQ(Sl.V9[1], 0);
  EXPECT_EQ(Sl.V10[75], 0);
  EXPECT_EQ(Sl.W7[1], 4);    // code 1 is not of the dynamic kind
  EXPECT_EQ(Sl.W7[127], 0);  // code 127 is (iskl7 = 2)
  EXPECT_EQ(Su[1][1], 1);
  EXPECT_EQ(Su[127][8], 0);
  EXPECT_EQ(Ml[1][1], 1);
  EXPECT_EQ(Ml[127][7], 0);
  EXPECT_EQ(Y1[1][1], 1);
  EXPECT_EQ(Y5[1][1], 0);
  EXPECT_EQ(Y9[1][1], 0);
  EXPECT_EQ(Nomm5[1020], 0);

  fill();
  Clearus();
  EXPECT_EQ(din, 0);
  EXPECT_EQ(Sl.V2[1], 0);
  EXPECT_EQ(Sl.W7[1], 0);
  EXPECT_EQ(Su[1][1], 0);
  EXPECT_EQ(Ml[1][1], 0);
  EXPECT_EQ(Y1[1][1], 0);
  EXPECT_EQ(Y3[1][1], 0);
  EXPECT_EQ(Y5[1][1], 0);
  EXPECT_EQ(Y9[1][1], 1);  // not Clearus's
  EXPECT_EQ(Nomm5[1020], 0);
}

TEST_F(UsGlob, TheCountOfTheRuleListLoadedLastGoesToKd0) {
  rt::setRuleList(tables.us0, {-7, 1, 0});
  write();
  put("us0.dta", rt::recordBytes(tables.us0) + std::string(6000, '\0'));  // two rule lists' worth
  Loadus();
  EXPECT_EQ(ku0, 2);
  EXPECT_EQ(kd0, 2);  // us0.dta's count again, not ud0.dta's
  EXPECT_EQ(MU0.Nom0[1], -7);
}

TEST_F(UsGlob, RecordImagesAreTheFileBytes) {
  Usl7 r{};
  r.Nom7 = 0x01020304;
  r.Text7.set("Ёж");
  r.Cito7 = 7;
  r.PodK7[8][10] = 9;
  r.zona7 = -2;
  const std::string b = rt::recordBytes(r);
  ASSERT_EQ(b.size(), 1235u);
  EXPECT_EQ(b[0], '\x04');
  EXPECT_EQ(b[4], '\x02');
  EXPECT_EQ(b[5], '\xA8');  // Ё in Windows-1251
  EXPECT_EQ(b[229], '\x07');
  EXPECT_EQ(b[1194], '\x09');
  EXPECT_EQ(b.substr(1231), std::string("\xFE\xFF\xFF\xFF", 4));
  Usl10 d{};
  d.log10 = 1;
  EXPECT_EQ(rt::recordBytes(d)[50], '\x01');
}
