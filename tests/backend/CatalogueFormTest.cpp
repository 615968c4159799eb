// The catalogue form as the server keeps it, a plain class: its part of the
// set-up and tear-down (result parts, filter, catalogue index, archive
// folder, pick lists), the name splitting, the filter and the study lists
// it would show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Glob.h"
#include "service/backend/Base.h"
#include "service/backend/katalog.h"
#include "tests/backend/Seed.h"

using namespace q12;

namespace {

TEST(CatalogueNames, DivideFIO) {
  struct Case {
    const char* in;
    const char* fam;
    const char* name;
    const char* pname;
  } cases[] = {
      {"Иванов Иван Иванович", "ИВАНОВ", "ИВАН", "ИВАНОВИЧ"},
      {"  иванов   иван  иванович  ", "ИВАНОВ", "ИВАН", "ИВАНОВИЧ"},
      {"Иванов И.И.", "ИВАНОВ", "И", "И"},
      {"Иванов И. И.", "ИВАНОВ", "И", "И"},
      {"Иванов ИИ", "ИВАНОВ", "И", "И"},
      {"Иванов Иван Иванович Четвёртый", "ИВАНОВ", "ИВАН", "ИВАНОВИЧ"},
      {"Smith John", "SMITH", "JOHN", ""},
      {".Иван", "", "ИВАН", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    std::string fam = "x", name = "x", pname = "x";
    TFKatalog::DivideFIO(c.in, fam, name, pname);
    EXPECT_EQ(fam, c.fam) << c.in;
    EXPECT_EQ(name, c.name) << c.in;
    EXPECT_EQ(pname, c.pname) << c.in;
  }
}

TEST(CatalogueNames, SetFilterTellsWhetherAnyFilterIsActive) {
  TFKatalog k;
  katalog::LastZakl = 0;
  katalog::LastGroup = 0;
  EXPECT_EQ(k.SetFilter("", -1, -1, -1, -1, 0, 0, 0, 0), 0);
  EXPECT_EQ(k.SetFilter("  петров ", -1, -1, -1, -1, 0, 0, 0, 0), 1);
  EXPECT_EQ(k.FIO, "ПЕТРОВ");
  EXPECT_EQ(k.Filter._FIO, "ПЕТРОВ");
  EXPECT_EQ(k.SetFilter("", -1, -1, 1970, -1, 0, 0, 0, 0), 1);
  EXPECT_EQ(k.SetFilter("", -1, -1, -1, -1, 0, 0, 1, 45000), 1);
  EXPECT_EQ(k.UpDate, 45000);
  katalog::LastGroup = 3;
  EXPECT_EQ(k.SetFilter("", -1, -1, -1, -1, 0, 0, 0, 0), 1);
  katalog::LastGroup = 0;
}

class CatalogueForm : public backendtest::Seeded {};

TEST_F(CatalogueForm, SetUpMakesTheIndexAndTheLists) {
  EXPECT_EQ(katalog().Res, (std::vector<std::string>{"все"}));
  ASSERT_TRUE(katalog().Cat);
  EXPECT_FALSE(katalog().Cat->Active());
  EXPECT_EQ(katalog().DoctorList.front().Name, "-");
  TCatalogArr* index = katalog().Cat.get();
  initialize();  // a second Initialize does nothing
  EXPECT_EQ(katalog().Cat.get(), index);
  finalize();
  EXPECT_FALSE(katalog().Cat);
  EXPECT_FALSE(Initialized);
  ecgIni("[Common]\r\nAddress=/srv/archive\r\n");
  initialize();
  EXPECT_TRUE(katalog().Cat);
  EXPECT_EQ(Base::ArchPath, "/srv/archive");
}

TEST_F(CatalogueForm, DoctorAndAreaListsByName) {
  testsupport::rows(db(), "insert into doctor (name) values ('Сидоров')");
  testsupport::rows(db(), "insert into doctor (name) values ('Антонов')");
  testsupport::rows(db(), "insert into area (name) values ('Участок 2')");
  katalog().ReloadDB();
  const std::vector<TListEntry>& d = katalog().DoctorList;
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].Name, "-");
  EXPECT_EQ(d[1].Name, "Антонов");
  EXPECT_EQ(d[2].Name, "Сидоров");
  EXPECT_GT(d[1].ID, 0);
  ASSERT_EQ(katalog().AreaList.size(), 2u);
  EXPECT_EQ(katalog().AreaList[1].Name, "Участок 2");
}

TEST_F(CatalogueForm, StudyListsWithAndWithoutFilter) {
  const std::int32_t ivanov = patient("ИВАНОВ", "ИВАН", "ИВАНОВИЧ", {1960, 5, 6}, 1);
  const std::int32_t ivanova = patient("ИВАНОВА", "МАРИЯ", "ПЕТРОВНА", {1970, 1, 2}, 0);
  const std::int32_t petrov = patient("ПЕТРОВ", "ПЁТР", "", {1950, 1, 1}, 1);
  const std::int32_t a = study(ivanov, {2024, 3, 5, 9, 7, 3});
  const std::int32_t b = study(ivanov, {2024, 4, 5, 9, 7, 3});
  const std::int32_t c = study(ivanova, {2024, 3, 6, 9, 0, 0});
  const std::int32_t d = study(petrov, {2024, 3, 7, 9, 0, 0});

  katalog().FillList(0);
  ASSERT_EQ(katalog().List.size(), 4u);
  EXPECT_EQ(katalog().List.front().StudyID, a);
  EXPECT_EQ(katalog().CountLine, "Список пациентов. Найдено записей - 4   Локальная база");
  EXPECT_EQ(katalog().GetPacientNum(), a);
  EXPECT_EQ(Base::StudyID, a);
  const TCatalogueRow& row = katalog().List.front();
  EXPECT_EQ(row.FIO(), "ИВАНОВ ИВАН ИВАНОВИЧ");
  EXPECT_EQ(row.sex(), "М");
  EXPECT_EQ(row.sgr(), "1960");
  EXPECT_EQ(row.idate(), "05.03.2024 09:07:03");

  // The surname's start, the first name inside the second word; newest
  // study of a patient first.
  katalog().SetFilter("иванов", -1, -1, -1, -1, 0, 0, 0, 0);
  katalog().FillList(1);
  std::vector<std::int32_t> ids;
  for (const TCatalogueRow& r : katalog().List) ids.push_back(r.StudyID);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{b, a, c}));
  katalog().SetFilter("иванов иван", -1, -1, -1, 1, 0, 0, 0, 0);
  katalog().FillList(1);
  EXPECT_EQ(katalog().List.size(), 2u);
  katalog().SetFilter("", -1, -1, -1, -1, 1, plat::encodeDate(2024, 3, 6), 1, plat::encodeDate(2024, 3, 7));
  katalog().FillList(1);
  ids.clear();
  for (const TCatalogueRow& r : katalog().List) ids.push_back(r.StudyID);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{c, d}));
  // A name is a value, never part of the statement.
  katalog().SetFilter("ИВАНОВ' OR '1'='1", -1, -1, -1, -1, 0, 0, 0, 0);
  katalog().FillList(1);
  EXPECT_TRUE(katalog().List.empty());
}

TEST_F(CatalogueForm, EarlierStudiesOfThePatient) {
  const std::int32_t p = patient("ИВАНОВ", "ИВАН", "ИВАНОВИЧ");
  const std::int32_t first = study(p, {2024, 1, 1, 9, 0, 0});
  study(p, {2024, 2, 1, 9, 0, 0}, "отказ");
  const std::int32_t third = study(p, {2024, 3, 1, 9, 0, 0}, nullptr);
  const std::int32_t current = study(p, {2024, 4, 1, 9, 0, 0});
  katalog().SetPacientNum(current);
  katalog().SetDinMode(true);
  EXPECT_TRUE(katalog().FDinMode);
  std::vector<std::int32_t> ids;
  for (const TCatalogueRow& r : katalog().List) ids.push_back(r.StudyID);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{third, first}));
  katalog().SetDinModeAuto(third, 0);
  ASSERT_EQ(katalog().List.size(), 1u);
  EXPECT_EQ(katalog().List.front().StudyID, first);
}

} // namespace
