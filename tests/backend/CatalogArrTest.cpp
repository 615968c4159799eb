// The catalogue index over the legacy record files of a data folder: the
// loading of dan.dta, kat.dta and dgncodes.dta, the filter with its
// tolerated mismatches, the two name comparisons, the current entry and the
// mismatch setting kept in ecg.ini.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Glob.h"
#include "core/PacientInfo.h"
#include "core/unitMyException.h"
#include "platform/Cp1251.h"
#include "platform/DateTime.h"
#include "platform/IniFile.h"
#include "service/backend/CatalogArr.h"
#include "tests/backend/Installation.h"

using namespace q12;
namespace fs = std::filesystem;

namespace {

struct LegacyStudy {
  std::string fio;
  int gr = 70;
  std::string pol = "М";
  int year = 10, month = 3, day = 5;  // kat.dta: below 15 20xx, else 19xx
  std::string doctor{}, area{}, comment{};
  std::vector<int> codes{};
};

class CatalogArr : public backendtest::Installation {
protected:
  fs::path legacy = dir / "legacy";

  void writeFolder(const std::vector<LegacyStudy>& studies) {
    std::string dan, kat, dgn;
    for (const LegacyStudy& s : studies) {
      Ishod card{};
      card.FIO.set(s.fio);
      card.Gr = static_cast<std::int16_t>(s.gr);
      card.POL.set(s.pol);
      card.wrac.set(s.doctor);
      card.Ucast.set(s.area);
      card.Q.set(s.comment);
      dan.append(reinterpret_cast<const char*>(&card), sizeof card);
      katal k{};
      k.Godv = s.year;
      k.Mesv = s.month;
      k.DenV = s.day;
      kat.append(reinterpret_cast<const char*>(&k), sizeof k);
      Zaklu z{};
      for (std::size_t i = 0; i < s.codes.size(); ++i)
        z.zakl[static_cast<long>(i) + 1] = static_cast<std::uint8_t>(s.codes[i]);
      dgn.append(reinterpret_cast<const char*>(&z), sizeof z);
    }
    testsupport::writeFile(legacy / "dan.dta", dan);
    testsupport::writeFile(legacy / "kat.dta", kat);
    testsupport::writeFile(legacy / "dgncodes.dta", dgn);
  }

  // The record numbers of the entries that pass.
  static std::vector<int> passing(const TCatalogArr& c) {
    std::vector<int> out;
    for (std::size_t k = 0; k < c.ActualListSize(); ++k) out.push_back(c.GetBufferRealIndex(k) + 1);
    return out;
  }
};

TEST_F(CatalogArr, TheMismatchSettingComesFromEcgIni) {
  EXPECT_EQ(TCatalogArr().MaxErrors(), 1);
  ecgIni("[OPTIONS]\r\nFilterMaxErrors=9\r\n");
  TCatalogArr c;
  EXPECT_EQ(c.MaxErrors(), 9);  // as read
  int changes = 0;
  c.SetOnChangeMaxErrors([&](TCatalogArr&) { ++changes; });
  c.SetMaxErrors(7);
  EXPECT_EQ(c.MaxErrors(), 5);
  EXPECT_EQ(plat::IniFile(program / "ecg.ini").readInteger("Options", "FilterMaxErrors", 0), 5);
  ecgIni("[Options]\r\nFilterMaxErrors=2\r\n");
  c.SetMaxErrors(5);  // the current value: nothing is written
  EXPECT_EQ(plat::IniFile(program / "ecg.ini").readInteger("Options", "FilterMaxErrors", 0), 2);
  EXPECT_EQ(changes, 1);
}

TEST_F(CatalogArr, PrefixComparison) {
  TCatalogArr c;  // one mismatch allowed
  const auto cmp = [&](const char* a, const char* b) { return c._CompareStrs(plat::toCp1251(a), plat::toCp1251(b)); };
  EXPECT_EQ(cmp("ИВАНОВ", "ИВАНОВА"), 0);
  EXPECT_EQ(cmp("ИВАНОВ", "ИВАНОВ"), 0);
  EXPECT_EQ(cmp("ИВАНОВ", "ИВАНЕВ"), 1);
  EXPECT_EQ(cmp("ИВАНОВ", "ИВЕНЕВ"), 2);
  EXPECT_EQ(cmp("ИВАНОВ", "ПВАНОВ"), 2);
  EXPECT_EQ(cmp("ИВАНОВ", ""), 2);
  EXPECT_EQ(cmp("иванов", "ИВАНОВ"), 2);  // letter case counts
}

TEST_F(CatalogArr, SurnameAndInitialComparison) {
  TCatalogArr c;
  const auto cmp = [&](const char* a, const char* b) { return c.CompareFIO(plat::toCp1251(a), plat::toCp1251(b)); };
  EXPECT_EQ(cmp("ИВАНОВ И", "ИВАНОВ И"), 0);
  EXPECT_EQ(cmp("ИВАНОВ И", "ИВАНЕВ И"), 1);
  EXPECT_EQ(cmp("ИВАНОВ И", "ИВАНОВ П"), 1);
  EXPECT_EQ(cmp("ИВАНОВ И", "ИВАНОВ"), 1);
  EXPECT_EQ(cmp("ИВАНОВ", "ИВАНОВ"), 0);
  EXPECT_EQ(cmp("ИВАНОВ И", "ИВАНОВА И"), 2);
  EXPECT_EQ(cmp("ИВАНОВ И", "ИВЕНЕВ И"), 2);
  EXPECT_EQ(cmp("ИВАНОВ И", "ПЕТРОВ И"), 2);
}

TEST_F(CatalogArr, LoadingTheRecordFiles) {
  writeFolder({
      {.fio = "  иванов иван  ", .gr = 14, .year = 14, .comment = "  ритм синусовый  "},
      {.fio = "ПЕТРОВ", .gr = 15, .pol = "Ж", .year = 99, .month = 2, .day = 31, .doctor = "сидоров", .area = "3"},
      {.fio = "СИДОРОВ", .gr = 12, .year = 10, .doctor = "Сидоров"},
  });
  TCatalogArr c;
  c.SetDBPath(legacy.string());
  EXPECT_FALSE(c.DBLoaded());
  c.SetActive(true);
  ASSERT_TRUE(c.DBLoaded()) << c.LastError();
  EXPECT_EQ(c.DBSize(), 3u);
  const TShortInfoRec& a = c.GetBuffer(0);
  EXPECT_EQ(plat::fromCp1251(std::string(reinterpret_cast<const char*>(a.FIO.b + 1), a.FIO.b[0])), "иванов иван");
  EXPECT_EQ(a.BirthYear, 2014);
  EXPECT_EQ(a.Gender, 1);
  EXPECT_EQ(a.Comment.str(), "ритм синусовый");
  EXPECT_EQ(a.Date, static_cast<std::int32_t>(plat::encodeDate(2014, 3, 5)));
  EXPECT_EQ(a.Doctor, 0);  // "-"
  const TShortInfoRec& b = c.GetBuffer(1);
  EXPECT_EQ(b.BirthYear, 1915);
  EXPECT_EQ(b.Gender, 0);
  EXPECT_EQ(b.Date, static_cast<std::int32_t>(plat::encodeDate(2000, 1, 1)));  // 31 February
  // A birth year after the registration year moves back a hundred years.
  EXPECT_EQ(c.GetBuffer(2).BirthYear, 1912);
  // Doctor names are listed once, letter case ignored.
  EXPECT_EQ(c.GetBuffer(2).Doctor, b.Doctor);
  EXPECT_EQ(c.DoctorListCount(), 2u);
  EXPECT_EQ(c.GetDoctorList(0), "-");
  EXPECT_EQ(passing(c), (std::vector<int>{1, 2, 3}));
}

TEST_F(CatalogArr, AMissingRecordFileLeavesTheIndexEmpty) {
  writeFolder({{.fio = "ИВАНОВ"}});
  fs::remove(legacy / "kat.dta");
  TCatalogArr c;
  c.SetDBPath(legacy.string());
  c.SetActive(true);
  EXPECT_FALSE(c.DBLoaded());
  EXPECT_EQ(c.ActualListSize(), 0u);
  EXPECT_EQ(c.LastError(), "CatalogArr.Load: Ошибка при открытии файла <kat.dta>");
  EXPECT_NE(MyExceptionLog().Lines().front().find("<kat.dta>"), std::string::npos);
  fs::remove(legacy / "dan.dta");
  c.Load();
  EXPECT_EQ(c.LastError(), "CatalogArr.Load: Ошибка при открытии файла <" + legacy.string() + "/dan.dta>");
}

TEST_F(CatalogArr, TheFilter) {
  writeFolder({
      {.fio = "ИВАНОВ И", .gr = 60, .year = 10, .area = "УЧАСТОК 1", .codes = {3, 7}},
      {.fio = "ИВАНЕВ И", .gr = 61, .pol = "Ж", .year = 11},
      {.fio = "ПЕТРОВ П", .gr = 60, .year = 12, .area = "УЧАСТОК 2", .codes = {9}},
      {.fio = "", .year = 13},
  });
  TCatalogArr c;
  c.SetDBPath(legacy.string());
  c.SetActive(true);
  EXPECT_EQ(passing(c), (std::vector<int>{1, 2, 3}));  // no name: left out

  c.SetFIO(" иванов ");
  EXPECT_EQ(passing(c), (std::vector<int>{1, 2}));
  EXPECT_EQ(c.ExactFitListSize(), 1u);
  EXPECT_FALSE(c.GetExactFit(1));
  c.SetGender(TGender::fgMale);
  EXPECT_EQ(passing(c), (std::vector<int>{1}));
  c.SetGender(TGender::fgAny);
  // The name mismatch and a birth-year mismatch together are too many.
  c.SetBirthYear(1961);
  EXPECT_EQ(passing(c), (std::vector<int>{1, 2}));
  c.SetBirthYear(1960);
  EXPECT_EQ(passing(c), (std::vector<int>{1}));
  c.SetBirthYear(1914);  // below 1915: no birth-year filter
  EXPECT_EQ(passing(c), (std::vector<int>{1, 2}));

  c.SetFilter("", "участок 1", "", -1, TGender::fgAny, 0, 0);
  EXPECT_EQ(passing(c), (std::vector<int>{1, 2, 3}));  // one mismatch each is tolerated
  EXPECT_EQ(c.ExactFitListSize(), 1u);
  c.SetMaxErrors(0);
  EXPECT_EQ(passing(c), (std::vector<int>{1}));
  c.SetMaxErrors(1);

  c.SetFilter("", "", "", -1, TGender::fgAny, 0, 0);
  c.SetResults({9});
  EXPECT_EQ(passing(c), (std::vector<int>{3}));
  c.SetResults({});
  c.SetDates(plat::encodeDate(2011, 12, 31), plat::encodeDate(2011, 1, 1));
  EXPECT_EQ(passing(c), (std::vector<int>{2}));
  c.SetDates(0, 0);
  c.SetExcludePacienNum(2);
  EXPECT_EQ(passing(c), (std::vector<int>{1, 3}));

  c.SetExcludePacienNum(-1);
  c.SetDinMode(true);
  c.SetFIO("ИВАНОВ П");
  EXPECT_EQ(passing(c), (std::vector<int>{1}));  // another initial: one mismatch
}

TEST_F(CatalogArr, TheCurrentEntry) {
  writeFolder({
      {.fio = "ИВАНОВ", .year = 20},
      {.fio = "ИВАНОВ", .year = 22},
      {.fio = "ИВАНЕВ", .year = 23},
      {.fio = "ИВАНОВ", .year = 21},
  });
  TCatalogArr c;
  c.SetDBPath(legacy.string());
  int created = 0;
  c.SetOnCatalogCreated([&](TCatalogArr&) { ++created; });
  c.SetActive(true);
  c.SetFIO("ИВАНОВ");
  EXPECT_EQ(created, 2);
  // The newest exact fit up to the first older entry after it.
  EXPECT_EQ(c.LastNum(), 2);
  EXPECT_EQ(c.LastNumActual(), 1);
  // A record named as the one to show wins over newer exact fits.
  c.SetDBLastNum(1);
  EXPECT_EQ(c.LastNum(), 1);
  c.SetFIO("СИДОРОВ");
  EXPECT_EQ(c.ActualListSize(), 0u);
  EXPECT_EQ(c.LastNum(), -1);
}

} // namespace
