// The Holter statistics file of a study stored in its holterstatistic row.
#include <gtest/gtest.h>

#include "service/holter/HolterStatistic.h"
#include "tests/holter/HolterFixture.h"

namespace {

using namespace holtertest;

// Each test gets one patient with one study, and the helpers below work on the statistics row of
// that study.
class Statistics : public Recording {
protected:
  std::int32_t studyId = 0;
  void SetUp() override {
    Recording::SetUp();
    studyId = study(patient("Орлов", "Олег", "", {1950, 5, 5}, 1), {2024, 3, 5, 7, 8, 9});
  }
  // Every call overwrites the same file. The declaration names UTF-8 because many of the element
  // names are Cyrillic.
  void add(const std::string& xml) {
    testsupport::writeFile(root / "Statistic.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + xml);
    q12::holter::addHolterStatistic(base().MainDatabase(), studyId, (root / "Statistic.xml").string());
  }
  std::int64_t rowCount() {
    return testsupport::intOf(testsupport::scalar(db(), "select count(*) from holterstatistic where study_id=:s",
                                                  {{"s", std::int64_t{studyId}}}));
  }
  plat::db::Row stored() {
    return testsupport::rows(db(), "select * from holterstatistic where study_id=:s", {{"s", std::int64_t{studyId}}})
        .at(0);
  }
  // The sum of the 152 counters of the row.
  std::int64_t total() {
    const plat::db::Row r = stored();
    std::int64_t sum = 0;
    // The two keys would distort the sum, and null columns have no number to add.
    for (std::size_t i = 0; i < r.size(); ++i)
      if (r.name(i) != "ID" && r.name(i) != "STUDY_ID" && !r.isNull(i)) sum += r.asInt(i);
    return sum;
  }
};

TEST_F(Statistics, CountersReachTheirColumns) {
  struct Case {
    const char* what;
    std::string xml;
    const char* column;
    std::int64_t value;
    std::int64_t total;
  };
  // Each total equals the sum of the values that should be taken, so an ignored element that
  // slipped through would show. For Ритм the lower-case group's 7 is dropped and 3 remains; for
  // ЧСС the misspelt 9 is dropped and 4 remains. The QT group nested in X adds nothing, which
  // leaves 6. The last case fills two columns, 2 + 1 = 3.
  const Case cases[] = {
      {"a lone COMMONDATA value", "<R><COMMONDATA><ECGLength>86400</ECGLength></COMMONDATA></R>", "ecglength", 86400,
       86400},
      {"COMMONDATA in lower case", "<R><commondata><ecgcomplexcount>5</ecgcomplexcount></commondata></R>",
       "ecgcomplexcount", 5, 5},
      {"Ритм only as written",
       "<R><ритм><Синусовый_кол>7</Синусовый_кол></ритм><Ритм><Синусовый_кол>3</Синусовый_кол></Ритм></R>", "r_sin_kol",
       3, 3},
      {"value names exactly", "<R><ЧСС><тахи_1_общ_дл>9</тахи_1_общ_дл><Бради_3_общ_дл>4</Бради_3_общ_дл></ЧСС></R>",
       "bradi_3_ob_dl", 4, 4},
      {"the last occurrence counts",
       "<R><Жел_экстраст><ЖЭ_общ_кол.>1</ЖЭ_общ_кол.><ЖЭ_общ_кол.>12</ЖЭ_общ_кол.></Жел_экстраст></R>", "ze_ze_kol", 12,
       12},
      {"groups only at the root",
       "<R><X><QT><QT_увеличение_общ_длит_сек>8</QT_увеличение_общ_длит_сек></QT></X>"
       "<st><Депрессия_общ_длит_сек>6</Депрессия_общ_длит_сек></st></R>",
       "st_depr_ob_dl", 6, 6},
      {"the last columns",
       "<R><Рекомендация><ИНдекс_рекомендации>2</ИНдекс_рекомендации></Рекомендация>"
       "<BlockadeAndPause><Паузы_на_фоне_ритма_AV-диссоциация>1</Паузы_на_фоне_ритма_AV-диссоциация></"
       "BlockadeAndPause></R>",
       "r_ind_rekom", 2, 3},
  };
  for (const Case& c : cases) {
    add(c.xml);
    // The cases share one study, so a new file must replace the row's contents. After 86400 in the
    // first case the second has a total of just 5.
    EXPECT_EQ(rowCount(), 1) << c.what;
    EXPECT_EQ(stored().asInt(c.column), c.value) << c.what;
    EXPECT_EQ(total(), c.total) << c.what << ": the other counters are 0";
  }
  // The row still holds the last case, whose second value is checked here because the table names
  // one column per case.
  EXPECT_EQ(stored().asInt("bap_p_na_fone_r_av_dissoc"), 1);
}

// A file that does not read, or a value that is not a decimal integer (a
// hex form included), fails and leaves the stored row as it was.
TEST_F(Statistics, BadFileWritesNothing) {
  add("<R><COMMONDATA><ECGLENGTH>10</ECGLENGTH></COMMONDATA></R>");
  // The stored 10 exposes a lenient parser: "1x" cut short would give 1, and either hex form would
  // give 16. The last file is XML that breaks off.
  for (const std::string bad : {"<R><COMMONDATA><ECGLENGTH></ECGLENGTH></COMMONDATA></R>",
                                "<R><COMMONDATA><ECGLENGTH>1x</ECGLENGTH></COMMONDATA></R>",
                                "<R><COMMONDATA><ECGLENGTH>0x10</ECGLENGTH></COMMONDATA></R>",
                                "<R><COMMONDATA><ECGLENGTH>$10</ECGLENGTH></COMMONDATA></R>", "<R><COMMONDATA>"}) {
    EXPECT_ANY_THROW(add(bad)) << bad;
    EXPECT_EQ(stored().asInt("ecglength"), 10) << bad;
  }
  EXPECT_ANY_THROW(q12::holter::addHolterStatistic(base().MainDatabase(), studyId, (root / "missing.xml").string()));
  // None of the failed calls, the missing file included, may add a second row or remove the first.
  EXPECT_EQ(rowCount(), 1);
}

} // namespace
