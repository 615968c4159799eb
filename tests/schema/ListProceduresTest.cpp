// Study-list and search procedures of Q12.fdb on fresh databases.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/support/DbTestSupport.h"

using namespace plat::db;
using testsupport::FreshDatabase;
using testsupport::intOf;
using testsupport::Params;
using testsupport::rows;
using testsupport::scalar;

namespace {

// Reads one integer column from each row in the order the rows came. Pass sorted for a query
// without an order by, so that the expectation rests on the set of ids and not on the server's row
// order; leave it off where the order itself is under test.
std::vector<std::int64_t> column(const std::vector<Row>& rs, const char* name, bool sorted = false) {
  std::vector<std::int64_t> out;
  for (const auto& r : rs) out.push_back(r.asInt(name));
  if (sorted) std::sort(out.begin(), out.end());
  return out;
}

// googletest builds a new fixture object for each test, so the member f gives each one its own
// database. The exact row counts below depend on that: a patient or study left by another test
// would change them.
class ListProcedures : public ::testing::Test {
protected:
  Database& db() { return f.db(); }

  // Inserts a patient and returns the generated id. The names are Value rather than text so that a
  // test can store NULL as well as an empty string. The fixed birth date, work place and card are
  // what the tests expect back, for example "1955" in SGR and "К-1" in CARD.
  std::int64_t patient(const Value& fam, const Value& name, const Value& pname, int gender = 1,
                       const Value& birth = Value(Date{1955, 7, 8})) {
    return intOf(scalar(db(),
                        "insert into pacient (fam, name, pname, gender, birth_date, work_place, card) "
                        "values (:f, :n, :p, :g, :b, 'Завод', 'К-1') returning id",
                        {{"f", fam}, {"n", name}, {"p", pname}, {"g", std::int64_t(gender)}, {"b", birth}}));
  }
  // Inserts a study with the three fixed columns plus those in more, and returns its generated id.
  // An omitted holtertype is stored as NULL, which is a case of its own in the SetDinMode test.
  std::int64_t study(std::int64_t pid, const std::string& when, const Value& holtertype = Value(),
                     const Params& more = {}) {
    std::string cols = "pacient_id, inputdatetime, holtertype";
    std::string vals = ":p, cast(:w as timestamp), :h";
    Params p{{"p", pid}, {"w", when}, {"h", holtertype}};
    // Each extra name serves as both column name and parameter name: doctor_id adds ", doctor_id"
    // to the columns and ", :doctor_id" to the values. It goes into the SQL text as it stands, so
    // it must be a real column and must not be p, w or h, which are already bound; only the value
    // travels as a parameter.
    for (const auto& [n, v] : more) {
      cols += ", " + n;
      vals += ", :" + n;
      p.emplace_back(n, v);
    }
    return intOf(scalar(db(), "insert into study (" + cols + ") values (" + vals + ") returning id", p));
  }

  FreshDatabase f;
};

} // namespace

// With ids 1 to 150 and 120 left out, the expected list is 150 to 121 (30 rows) and then 119 to 50
// (70 rows), 100 in all. The gap takes up no place in the hundred: if it did, the list would end
// at 51.
TEST_F(ListProcedures, DefselstudysWalksDownFromTheHighestIdSkippingGaps) {
  const auto p = patient(std::string("А"), std::string("Б"), std::string("В"));
  {
    Transaction tr(db());
    Statement s(tr, "insert into study (id, pacient_id, inputdatetime) values (:id, :p, '2024-01-01')");
    for (int id = 1; id <= 150; ++id) {
      if (id == 120) continue;
      s.set("id", id).set("p", p);
      s.execute();
    }
    // The query below is given the database and not this transaction, so the rows are committed
    // first.
    tr.commit();
  }
  const auto r = rows(db(), "select * from DefSelStudys");
  std::vector<std::int64_t> want;
  for (int id = 150; id >= 121; --id) want.push_back(id);
  for (int id = 119; id >= 50; --id) want.push_back(id);
  // Compared unsorted on purpose, because the descending order is part of what the procedure
  // promises.
  EXPECT_EQ(column(r, "ID"), want);
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r[0].asText("FIO"), "А Б В");
  EXPECT_EQ(r[0].asText("IDATE"), "01.01.24");
  EXPECT_EQ(r[0].asText("SGR"), "1955");
  EXPECT_EQ(r[0].asText("DOCTORN"), "-");
  EXPECT_EQ(r[0].asInt("PID"), p);
  EXPECT_TRUE(r[0].isNull("SEX"));
}

TEST_F(ListProcedures, DefselstudysOfAnEmptyTableGivesNoRow) {
  EXPECT_EQ(rows(db(), "select * from DefSelStudys").size(), 0u);
}

// One study is made for each reason to be listed or left out. Those with holtertype 0, NULL and 2
// are expected; types 1 and 3, the same moment, a later date and another patient's study are not.
TEST_F(ListProcedures, SetdinmodeListsOnlyEarlierComparableStudies) {
  const auto p = patient(std::string("ИВАНОВ"), std::string("ИВАН"), std::string("ИВАНОВИЧ"));
  const auto other = patient(std::string("ПЕТРОВ"), std::string("ПЁТР"), std::string("ПЕТРОВИЧ"));
  const auto given = study(p, "2024-05-10 12:00:00");
  const auto earlier0 = study(p, "2024-05-01 12:00:00", std::int64_t(0));
  const auto earlierNull = study(p, "2024-04-01 12:00:00");
  const auto earlier2 = study(p, "2024-03-01 12:00:00", std::int64_t(2));
  // Both are earlier than the given study and belong to the same patient, so only their holtertype
  // can keep them out.
  study(p, "2024-02-01 12:00:00", std::int64_t(1));
  study(p, "2024-02-01 12:00:00", std::int64_t(3));
  study(p, "2024-05-10 12:00:00");  // the same moment
  study(p, "2024-06-01 12:00:00");  // later
  study(other, "2024-01-01 12:00:00");
  const auto r = rows(db(), "select * from SetDinMode (:id)", {{"id", given}});
  // The ids are sorted, so the expected list stands in order of creation and not of date; this
  // relies on generated ids growing.
  EXPECT_EQ(column(r, "ID", true), (std::vector<std::int64_t>{earlier0, earlierNull, earlier2}));
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r[0].asText("FIO"), "ИВАНОВ ИВАН ИВАНОВИЧ");
  EXPECT_EQ(r[0].asText("FAM"), "ИВАНОВ");
  EXPECT_EQ(r[0].asText("WORK_PLACE"), "Завод");
  EXPECT_EQ(r[0].asText("CARD"), "К-1");
  // The column counts here and below pin the shape of each result set, so adding or dropping an
  // output column of a procedure means changing them too.
  EXPECT_EQ(r[0].size(), 25u);

  // The eight are the given study, the three listed above, types 1 and 3, the one at the same
  // moment and the later one. Neither date nor holtertype filters here, only the patient.
  const auto all = rows(db(), "select * from SetDinModeAll (:id)", {{"id", given}});
  EXPECT_EQ(all.size(), 8u);  // every study of the patient, the given one included
  EXPECT_EQ(all[0].size(), 17u);
  // Unlike the two procedures above, this one takes the patient's id and not a study's.
  const auto arch = rows(db(), "select * from SetDinModeArch (:id)", {{"id", p}});
  EXPECT_EQ(arch.size(), 8u);
  EXPECT_EQ(arch[0].size(), 16u);
  EXPECT_FALSE(arch[0].has("WORK_PLACE"));
  // An unknown id gives an empty list and not an error.
  EXPECT_EQ(rows(db(), "select * from SetDinMode (999)").size(), 0u);
  EXPECT_EQ(rows(db(), "select * from SetDinModeAll (999)").size(), 0u);
  EXPECT_EQ(rows(db(), "select * from SetDinModeArch (999)").size(), 0u);
}

// The study with every name filled in has the earliest date, so it comes first in the ordered
// result. A procedure that kept its variables from row to row would then show "Доктор" or
// "Отделение" in the rows after it, where a dash is expected.
TEST_F(ListProcedures, DictionaryNamesAreADashWhenMissingNeverThePreviousRowsName) {
  const auto p = patient(std::string("А"), std::string("Б"), std::string("В"));
  const auto doctor = intOf(scalar(db(), "insert into doctor (name) values ('Доктор') returning id"));
  const auto emptyDoctor = intOf(scalar(db(), "insert into doctor (name) values ('') returning id"));
  const auto otdel = intOf(scalar(db(), "insert into otdel (name) values ('Отделение') returning id"));
  const auto consultant = intOf(scalar(db(), "insert into consultant (name) values ('Консультант') returning id"));
  const auto nurse = intOf(scalar(db(), "insert into medsister (name) values ('Сестра') returning id"));
  // Dated after the other four, so that SetDinMode lists all of them.
  const auto given = study(p, "2024-12-31 00:00:00");
  const auto withAll = study(p, "2024-01-01 00:00:00", Value(),
                             {{"doctor_id", doctor},
                              {"otdel_id", otdel},
                              {"consultant_id", consultant},
                              {"medsister_id", nurse},
                              {"area_id", std::int64_t(1)}});
  // No doctor has this id. The insert must still succeed, as the case is a study pointing at a
  // missing dictionary row.
  const auto missingDoctor = study(p, "2024-01-02 00:00:00", Value(), {{"doctor_id", std::int64_t(777)}});
  const auto emptyName = study(p, "2024-01-03 00:00:00", Value(), {{"doctor_id", emptyDoctor}});
  const auto none = study(p, "2024-01-04 00:00:00");
  // The order by is needed because the checks below address the rows by position.
  const auto r = rows(db(), "select * from SetDinMode (:id) order by inpdate", {{"id", given}});
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].asInt("ID"), withAll);
  EXPECT_EQ(r[0].asText("DOCTORN"), "Доктор");
  EXPECT_EQ(r[0].asText("OTDELN"), "Отделение");
  EXPECT_EQ(r[0].asText("CONSULTANTN"), "Консультант");
  EXPECT_EQ(r[0].asText("MEDSISTERN"), "Сестра");
  EXPECT_EQ(r[0].asText("AREAN"), "-");  // no area row 1
  // The three rows reach the dash in different ways: a doctor id without a row, a doctor whose
  // name is empty, and no doctor id at all.
  for (std::size_t i = 1; i < r.size(); ++i) {
    EXPECT_EQ(r[i].asText("DOCTORN"), "-") << i;
    EXPECT_EQ(r[i].asText("OTDELN"), "-") << i;
    EXPECT_EQ(r[i].asText("CONSULTANTN"), "-") << i;
    EXPECT_EQ(r[i].asText("MEDSISTERN"), "-") << i;
  }
  EXPECT_EQ(r[1].asInt("ID"), missingDoctor);
  EXPECT_EQ(r[2].asInt("ID"), emptyName);
  EXPECT_EQ(r[3].asInt("ID"), none);
  // A threshold of 0 brings in the given study too, hence five rows and not four; being the
  // latest, it stands last and leaves the positions of the others unchanged.
  const auto s = rows(db(), "select * from SomeStudy (0) order by inpdate");
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0].asText("MEDSISTERN"), "Сестра");
  EXPECT_EQ(s[1].asText("MEDSISTERN"), "-");
}

// The result has one row per study, not per patient. Patient а has three studies and б one, so
// thresholds 0 and 1 both give 4 rows, 2 gives the three of the first patient, and 4 gives none.
// The patient without studies adds no row even at 0.
TEST_F(ListProcedures, SomestudyListsThePatientsWithAtLeastPorogStudies) {
  const auto a = patient(std::string("А"), std::string("А"), std::string("А"));
  const auto b = patient(std::string("Б"), std::string("Б"), std::string("Б"));
  patient(std::string("В"), std::string("В"), std::string("В"));  // no studies
  for (int i = 0; i < 3; ++i) study(a, "2024-01-0" + std::to_string(i + 1));
  // Type 1, which SetDinMode leaves out, counts here like any other study.
  study(b, "2024-02-01", std::int64_t(1));
  EXPECT_EQ(rows(db(), "select * from SomeStudy (0)").size(), 4u);
  EXPECT_EQ(rows(db(), "select * from SomeStudy (1)").size(), 4u);
  const auto two = rows(db(), "select * from SomeStudy (2)");
  EXPECT_EQ(two.size(), 3u);
  for (const auto& r : two) EXPECT_EQ(r.asInt("PID"), a);
  EXPECT_TRUE(two[0].isNull("WORK_PLACE"));
  EXPECT_EQ(two[0].asText("CARD"), "К-1");
  EXPECT_EQ(rows(db(), "select * from SomeStudy (4)").size(), 0u);
}

// The joined name is 30 + 1 + 30 + 1 + 50 = 112 characters long. Each list has to return it whole,
// so an output column or variable too short for it would show up here as an error or a cut text.
TEST_F(ListProcedures, LongestNamesNeverMakeAListFail) {
  const std::string fam(30, 'F'), name(30, 'N'), pname(50, 'P');
  const auto p = patient(fam, name, pname);
  const auto s = study(p, "2024-01-01");
  const std::string fio = fam + " " + name + " " + pname;
  for (const std::string sql :
       {"select fio from DefSelStudys", "select fio from SetDinModeAll (:s)", "select fio from SetDinModeArch (:p)",
        "select fio from SomeStudy (1)", "select fio from SearchStudy (:f, '', '', -1, -1, -1, 0, null, 0, null, 0, 0)",
        "select fio from SearchPacient (:f, '', '', -1)"}) {
    Params params;
    // Binds only the parameters that the statement names, since each query takes a different set.
    if (sql.find(":s") != std::string::npos) params.emplace_back("s", s);
    if (sql.find(":p") != std::string::npos) params.emplace_back("p", p);
    if (sql.find(":f") != std::string::npos) params.emplace_back("f", std::string("F"));
    const auto r = rows(db(), sql, params);
    ASSERT_EQ(r.size(), 1u) << sql;
    EXPECT_EQ(r[0].asText("FIO"), fio) << sql;
  }
  EXPECT_EQ(rows(db(), "select pname from SearchPacient ('F', '', '', -1)")[0].asText(0), pname);
  EXPECT_EQ(rows(db(), "select pname from SetDinModeAll (:s)", {{"s", s}})[0].asText(0), pname);
  // SetDinMode lists only earlier studies, so it needs a second, later one to start from. It is
  // added after the loop, which expects exactly one row from each list.
  const auto later = study(p, "2024-02-01");
  EXPECT_EQ(rows(db(), "select fio from SetDinMode (:s)", {{"s", later}})[0].asText(0), fio);
}

// In these searches -1 stands for either gender and an empty string for no condition on that name.
// The surname needs to match only in part, so "СМИРНОВ" also finds "СМИРНОВА", but letter case
// counts.
TEST_F(ListProcedures, SearchpacientNameFilter) {
  const auto a = patient(std::string("СМИРНОВ"), std::string("А"), std::string("Б"));
  // Begins with the letter searched for below, yet must not be found by it: the one letter is
  // compared with the whole first name.
  const auto longName = patient(std::string("СМИРНОВ"), std::string("АЛЕКСЕЙ"), std::string("Б"));
  const auto emptyName = patient(std::string("СМИРНОВА"), std::string(""), std::string("Б"), 0);
  const auto nullName = patient(std::string("СМИРНОВА"), Value(), Value(), 0);
  patient(std::string("Смирнов"), std::string("А"), std::string("Б"));  // other letter case
  patient(std::string("ИВАНОВ"), std::string("А"), std::string("Б"));
  auto search = [&](const std::string& fam, const std::string& si, const std::string& so, int gen) {
    return column(rows(db(), "select * from SearchPacient (:f, :si, :so, :g)",
                       {{"f", fam}, {"si", si}, {"so", so}, {"g", std::int64_t(gen)}}),
                  "ID", true);
  };
  EXPECT_EQ(search("СМИРНОВ", "", "", -1), (std::vector<std::int64_t>{a, longName, emptyName, nullName}));
  // A one-letter first name keeps the patients whose first name is that letter or empty.
  EXPECT_EQ(search("СМИРНОВ", "А", "", -1), (std::vector<std::int64_t>{a, emptyName, nullName}));
  EXPECT_EQ(search("СМИРНОВ", "", "", 0), (std::vector<std::int64_t>{emptyName, nullName}));
  EXPECT_EQ(search("СМИРНОВ", "Б", "", 1), (std::vector<std::int64_t>{}));
  // The two patients with gender 0 drop out here through the gender argument; the one with an
  // empty first name does have this patronymic.
  EXPECT_EQ(search("СМИРНОВ", "", "Б", 1), (std::vector<std::int64_t>{a, longName}));
  EXPECT_EQ(search("", "", "", -1).size(), 6u);
  const auto r = rows(db(), "select * from SearchPacient ('СМИРНОВА', '', '', -1) where id = :id", {{"id", emptyName}});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].size(), 18u);
  // Two spaces, because the empty first name still keeps the separators on both sides.
  EXPECT_EQ(r[0].asText("FIO"), "СМИРНОВА  Б");
  EXPECT_EQ(r[0].asText("SGR"), "1955");
}

// A stored name holding "%" or "_" is plain text to the name filter: it
// never matches names it does not occur in.
TEST_F(ListProcedures, PatternCharactersInStoredNamesMatchOnlyThemselves) {
  // Used as a LIKE pattern, "%" would match every first name and "_" any single letter, so a
  // search for "Я" would return this patient as well.
  const auto percent = patient(std::string("ОРЛОВ"), std::string("%"), std::string("_"));
  const auto plain = patient(std::string("ОРЛОВ"), std::string("Я"), std::string("Я"));
  auto search = [&](const std::string& si, const std::string& so) {
    return column(rows(db(), "select * from SearchPacient ('ОРЛОВ', :si, :so, -1)", {{"si", si}, {"so", so}}), "ID",
                  true);
  };
  EXPECT_EQ(search("Я", ""), (std::vector<std::int64_t>{plain}));
  EXPECT_EQ(search("", "Я"), (std::vector<std::int64_t>{plain}));
  // The same holds the other way round: these characters in the search text do not find the
  // patient named "Я".
  EXPECT_EQ(search("%", "_"), (std::vector<std::int64_t>{percent}));
  const auto s = study(percent, "2024-01-01");
  study(plain, "2024-01-01");
  const auto r = rows(db(), "select id from SearchStudy ('ОРЛОВ', 'Я', '', -1, -1, -1, 0, null, 0, null, 0, 0)");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NE(r[0].asInt("ID"), s);
}

// For doctor and area, -1 switches the filter off, and 0 asks for studies that have none, stored
// either as 0 or as NULL. The flags ds and dd turn the start and end dates on; with a flag at 0
// its date may be NULL.
TEST_F(ListProcedures, SearchstudyDoctorAreaAndDateFilters) {
  const auto p = patient(std::string("КУЗНЕЦОВ"), std::string("К"), std::string("К"));
  const auto d5 = study(p, "2024-03-01 00:00:00", Value(), {{"doctor_id", std::int64_t(5)}});
  const auto d0 = study(p, "2024-03-02 00:00:00", Value(), {{"doctor_id", std::int64_t(0)}});
  const auto dNull = study(p, "2024-03-02 10:00:00");
  const auto a7 = study(p, "2024-03-03 12:00:00", Value(), {{"area_id", std::int64_t(7)}});
  auto search = [&](int d, int a, int ds, const Value& sdate, int dd, const Value& edate) {
    return column(rows(db(), "select * from SearchStudy ('КУЗ', '', '', -1, :d, :a, :ds, :sd, :dd, :ed, 0, 0)",
                       {{"d", std::int64_t(d)},
                        {"a", std::int64_t(a)},
                        {"ds", std::int64_t(ds)},
                        {"sd", sdate},
                        {"dd", std::int64_t(dd)},
                        {"ed", edate}}),
                  "ID", true);
  };
  const Value none;
  EXPECT_EQ(search(-1, -1, 0, none, 0, none), (std::vector<std::int64_t>{d5, d0, dNull, a7}));
  EXPECT_EQ(search(5, -1, 0, none, 0, none), (std::vector<std::int64_t>{d5}));
  // The study with area 7 belongs here too, because its doctor was never set.
  EXPECT_EQ(search(0, -1, 0, none, 0, none), (std::vector<std::int64_t>{d0, dNull, a7}));
  // Only -1 means any doctor; another negative number is looked up as it is and finds nothing.
  EXPECT_EQ(search(-2, -1, 0, none, 0, none), (std::vector<std::int64_t>{}));
  EXPECT_EQ(search(-1, 7, 0, none, 0, none), (std::vector<std::int64_t>{a7}));
  EXPECT_EQ(search(-1, 0, 0, none, 0, none), (std::vector<std::int64_t>{d5, d0, dNull}));
  const Value midnight = Timestamp{2024, 3, 2, 0, 0, 0, 0};
  // Up to a midnight excludes the studies made at that midnight.
  EXPECT_EQ(search(-1, -1, 0, none, 1, midnight), (std::vector<std::int64_t>{d5}));
  // The start is inclusive, so the study made exactly at this midnight is found here although the
  // same moment as an end leaves it out. Adjoining periods therefore share no study.
  EXPECT_EQ(search(-1, -1, 1, midnight, 0, none), (std::vector<std::int64_t>{d0, dNull, a7}));
  // From March 2 up to March 3 takes in the studies at 00:00 and 10:00 of the 2nd; the one at noon
  // on the 3rd falls outside.
  EXPECT_EQ(search(-1, -1, 1, midnight, 1, Value(Timestamp{2024, 3, 3, 0, 0, 0, 0})),
            (std::vector<std::int64_t>{d0, dNull}));
  const auto r = rows(db(), "select * from SearchStudy ('КУЗ', '', '', 1, 5, -1, 0, null, 0, null, 0, 0)");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].asInt("NP"), 1);
  EXPECT_EQ(r[0].asText("IDATE"), "01.03.24");
  EXPECT_EQ(r[0].asText("FIO"), "КУЗНЕЦОВ К К");
  EXPECT_EQ(r[0].size(), 13u);
  EXPECT_EQ(rows(db(), "select * from SearchStudy ('КУЗ', '', '', 0, -1, -1, 0, null, 0, null, 0, 0)").size(), 0u);
}

// Both searches take a conclusion code and a group, with 0 meaning no condition, and must agree on
// each combination, so one set of expectations runs over the two.
TEST_F(ListProcedures, ConclusionFilterOfTheSearches) {
  const auto p = patient(std::string("ЛЕБЕДЕВ"), std::string("Л"), std::string("Л"));
  // Code 5 is in the second byte, so finding this study shows that the search looks past the first
  // one.
  const auto with5 = study(p, "2024-01-01", Value(), {{"zakl", Bytes{12, 5, 0, 0, 0, 0, 0, 0, 0, 0}}});
  const auto with9 = study(p, "2024-01-02", Value(), {{"zakl", Bytes{9, 0, 0, 0, 0, 0, 0, 0, 0, 0}}});
  const auto without = study(p, "2024-01-03");
  auto byStudy = [&](int decn, int groupn) {
    return column(rows(db(), "select * from SearchStudy ('ЛЕБ', '', '', -1, -1, -1, 0, null, 0, null, :c, :g)",
                       {{"c", std::int64_t(decn)}, {"g", std::int64_t(groupn)}}),
                  "ID", true);
  };
  auto byPatient = [&](int decn, int groupn) {
    return column(rows(db(), "select * from SearchStudyPatient (:p, :c, :g)",
                       {{"p", p}, {"c", std::int64_t(decn)}, {"g", std::int64_t(groupn)}}),
                  "ID", true);
  };
  for (auto search : {std::function<std::vector<std::int64_t>(int, int)>(byStudy),
                      std::function<std::vector<std::int64_t>(int, int)>(byPatient)}) {
    // With neither condition set, the study whose zakl is NULL is listed as well; any code or
    // group leaves it out.
    EXPECT_EQ(search(0, 0), (std::vector<std::int64_t>{with5, with9, without}));
    EXPECT_EQ(search(5, 0), (std::vector<std::int64_t>{with5}));
    // Group 9 alone would give the other study, as the next line shows, so this result can come
    // only from code 12.
    EXPECT_EQ(search(12, 9), (std::vector<std::int64_t>{with5}));  // a code wins over a group
    EXPECT_EQ(search(0, 9), (std::vector<std::int64_t>{with9}));
    EXPECT_EQ(search(0, 3), (std::vector<std::int64_t>{}));
    EXPECT_EQ(search(77, 0), (std::vector<std::int64_t>{}));
  }
  const auto r = rows(db(), "select * from SearchStudyPatient (:p, 0, 0) where id = :s", {{"p", p}, {"s", with9}});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].size(), 8u);
  EXPECT_EQ(r[0].asText("IDATE"), "02.01.24");
  EXPECT_EQ(rows(db(), "select * from SearchStudyPatient (999, 0, 0)").size(), 0u);
}

// Calls the two functions directly in a where clause, without a procedure around them; a match is
// reported as 1. The two studies differ only in the first byte, 44 or 45, so each query must pick
// out exactly one.
TEST_F(ListProcedures, TheServersOwnSearchCallsTheCodeFunctions) {
  const auto p = patient(std::string("А"), std::string("Б"), std::string("В"));
  const auto s = study(p, "2024-01-01", Value(), {{"zakl", Bytes{44, 0, 0, 0, 0, 0, 0, 0, 0, 0}}});
  study(p, "2024-01-02", Value(), {{"zakl", Bytes{45, 0, 0, 0, 0, 0, 0, 0, 0, 0}}});
  const auto r = rows(db(), "select id from study where udf_searchdec(:c, zakl) = 1", {{"c", std::int64_t(44)}});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].asInt(0), s);
  EXPECT_EQ(rows(db(), "select id from study where udf_searchdecgroup(:g, zakl) = 1", {{"g", std::int64_t(45)}}).size(),
            1u);
}
