// Study loading and statistics procedures of Q12.fdb on fresh databases.
#include <gtest/gtest.h>

#include "tests/support/DbTestSupport.h"

using namespace plat::db;
using testsupport::FreshDatabase;
using testsupport::intOf;
using testsupport::Params;
using testsupport::rows;
using testsupport::scalar;

namespace {

// Each test runs on a fixture object of its own, so it starts with a new database and can rely on
// fresh ids. The helpers insert rows with plain SQL and return the generated id, which the next
// insert needs: patient first, then study, then ecg. The procedure under test is called last, and
// its rows are compared with what was put in.
class StudyProcedures : public ::testing::Test {
protected:
  Database& db() { return f.db(); }

  // The fixed literals come back in other tests: LoaddanPatientAndStudyFields expects 'Завод' in
  // MR, 'Улица 1' in ADRES, 'MIP' and 'C-1' in their own columns. Change them together. Name parts
  // and birth date are Values so that a test can store null with Value() and tell it apart from an
  // empty string.
  std::int64_t patient(const Value& fam, const Value& name, const Value& pname, const Value& birth, int gender = 1) {
    return intOf(scalar(db(),
                        "insert into pacient (fam, name, pname, birth_date, gender, work_place, address, mip_id_num, "
                        "card) values (:f, :n, :p, :b, :g, 'Завод', 'Улица 1', 'MIP', 'C-1') returning id",
                        {{"f", fam}, {"n", name}, {"p", pname}, {"b", birth}, {"g", std::int64_t(gender)}}));
  }
  // Without a second argument holtertype is stored as null, which is a different case from 0; the
  // first test checks both.
  std::int64_t study(std::int64_t pid, const Value& holtertype = Value()) {
    return intOf(scalar(db(),
                        "insert into study (pacient_id, holtertype, inputdatetime) values (:p, :h, "
                        "'2024-03-05 10:20:30') returning id",
                        {{"p", pid}, {"h", holtertype}}));
  }
  // Returns no id, so a test tells recordings apart only by their contents and insertion order.
  // vislead has no default on purpose of clarity: a null, -1 and a real lead code lead to
  // different flags.
  void ecg(std::int64_t sid, int type, int seconds, int leads, const Value& vislead, int neb = 0,
           const Value& electrodes = Value()) {
    rows(db(),
         "insert into ecg (study_id, \"TYPE\", lenghtsec, leads_count, vislead, neb, electrodescontrol) "
         "values (:s, :t, :l, :c, :v, :n, :e)",
         {{"s", sid},
          {"t", std::int64_t(type)},
          {"l", std::int64_t(seconds)},
          {"c", std::int64_t(leads)},
          {"v", vislead},
          {"n", std::int64_t(neb)},
          {"e", electrodes}});
  }
  // Hands back the whole result set, not one row, because for some studies the right answer is no
  // row at all.
  std::vector<Row> loaddan(std::int64_t sid) { return rows(db(), "select * from LoadDan(:id)", {{"id", sid}}); }

  FreshDatabase f;
};

} // namespace

TEST_F(StudyProcedures, LoaddanSkipsHolterStudiesOfKind1And2) {
  // One patient serves all the studies, so a missing row can come only from the holtertype.
  const auto p = patient(std::string("А"), std::string("Б"), std::string("В"), Date{1960, 5, 6});
  EXPECT_EQ(loaddan(study(p, std::int64_t(1))).size(), 0u);
  EXPECT_EQ(loaddan(study(p, std::int64_t(2))).size(), 0u);
  EXPECT_EQ(loaddan(study(p, std::int64_t(3))).size(), 1u);
  EXPECT_EQ(loaddan(study(p, std::int64_t(0))).size(), 1u);
  // A null holtertype must still give a row. In SQL a null compared with 1 or 2 is neither true
  // nor false, so a plain "not in (1, 2)" filter would lose this study.
  EXPECT_EQ(loaddan(study(p)).size(), 1u);
  EXPECT_EQ(loaddan(999).size(), 0u);
  // A study without patient gives no row.
  EXPECT_EQ(loaddan(intOf(scalar(db(), "insert into study (pacient_id) values (null) returning id"))).size(), 0u);
}

TEST_F(StudyProcedures, LoaddanPatientAndStudyFields) {
  // The dictionary rows must exist first, since the study stores their ids; the procedure is
  // expected to turn those ids back into names.
  const auto otdel = intOf(scalar(db(), "insert into otdel (name) values ('Терапия') returning id"));
  const auto area = intOf(scalar(db(), "insert into area (name) values ('Участок 5') returning id"));
  const auto doctor = intOf(scalar(db(), "insert into doctor (name) values ('Врач') returning id"));
  const auto p = patient(std::string("ИВАНОВ"), std::string("ИВАН"), std::string("ИВАНОВИЧ"), Date{1960, 5, 6}, 0);
  // Each KD number takes two bytes, low byte first: 0x2C + 0x01 * 256 = 44 + 256 = 300. A value
  // above 255 is needed to show that the high byte is read too.
  const Bytes kd = {21, 0, 0x2C, 0x01, 0, 0, 0, 0, 0, 0};  // 21 and 300
  const Bytes medik = {9, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // ADD is a reserved word in SQL and has to be quoted as a column name; the procedure delivers
  // the value as ADD1.
  const auto s = intOf(scalar(db(),
                              "insert into study (pacient_id, dni, ads, \"ADD\", kons, comment, otdel_id, area_id, "
                              "doctor_id, kd, medik, citocomment, source, idserv) values (:p, 3, 130, 85, 1, "
                              "'Жалобы', :o, :a, :d, :kd, :m, 'Срочно', 'Прибор', 77) returning id",
                              {{"p", p}, {"o", otdel}, {"a", area}, {"d", doctor}, {"kd", kd}, {"m", medik}}));
  const auto r = loaddan(s);
  ASSERT_EQ(r.size(), 1u);
  const Row& x = r[0];
  // The count covers the whole result of "select *", so adding or dropping an output column of
  // LoadDan fails here even if no field below is touched.
  EXPECT_EQ(x.size(), 33u);
  EXPECT_EQ(x.asText("FIO"), "ИВАНОВ ИВАН ИВАНОВИЧ");
  // The birth date is delivered twice: SGR is the year as text, GR the full date.
  EXPECT_EQ(x.asText("SGR"), "1960");
  EXPECT_EQ(*x.asDate("GR"), (Date{1960, 5, 6}));
  // SEX stays null although the patient has a gender; the stored 0 arrives in GENDER.
  EXPECT_TRUE(x.isNull("SEX"));
  EXPECT_EQ(x.asInt("GENDER"), 0);
  EXPECT_EQ(x.asInt("DNI"), 3);
  EXPECT_EQ(x.asInt("ADS"), 130);
  EXPECT_EQ(x.asInt("ADD1"), 85);
  EXPECT_EQ(x.asInt("KONS"), 1);
  EXPECT_EQ(x.asText("Q"), "Жалобы");
  EXPECT_EQ(x.asText("MR"), "Завод");
  EXPECT_EQ(x.asText("ADRES"), "Улица 1");
  EXPECT_EQ(x.asText("OTD"), "Терапия");
  EXPECT_EQ(x.asText("UCAST"), "Участок 5");
  EXPECT_EQ(x.asText("WRAC"), "Врач");
  EXPECT_EQ(x.asInt("KD1"), 21);
  EXPECT_EQ(x.asInt("KD2"), 300);
  EXPECT_EQ(x.asInt("MEDIK"), 9);
  EXPECT_EQ(x.asText("MIP_ID_NUM"), "MIP");
  EXPECT_EQ(x.asText("CARD"), "C-1");
  EXPECT_EQ(x.asText("CITOCOMMENT"), "Срочно");
  EXPECT_EQ(x.asText("SOURCE"), "Прибор");
  EXPECT_EQ(x.asInt("IDSERV"), 77);
}

TEST_F(StudyProcedures, LoaddanNullNamePartsAndBirthDate) {
  // Both the third name part and the birth date are null. Joining strings with a null gives null
  // in SQL, so the whole FIO is lost, not just its last part.
  const auto nullP = patient(std::string("ПЕТРОВ"), std::string("ПЁТР"), Value(), Value());
  auto r = loaddan(study(nullP));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r[0].isNull("FIO"));
  EXPECT_TRUE(r[0].isNull("SGR"));
  EXPECT_TRUE(r[0].isNull("GR"));
  const auto emptyP = patient(std::string("ПЕТРОВ"), std::string("ПЁТР"), std::string(""), Date{2001, 1, 1});
  r = loaddan(study(emptyP));
  ASSERT_EQ(r.size(), 1u);
  // An empty part, unlike a null one, keeps the name. The separator before it remains, so the
  // trailing space belongs to the expected text.
  EXPECT_EQ(r[0].asText("FIO"), "ПЕТРОВ ПЁТР ");
  // No dictionary rows, no blobs.
  EXPECT_TRUE(r[0].isNull("OTD"));
  EXPECT_TRUE(r[0].isNull("UCAST"));
  EXPECT_TRUE(r[0].isNull("WRAC"));
  // The numbers taken from kd and medik read as 0 when the study has neither, whereas the
  // dictionary names above are null.
  EXPECT_EQ(r[0].asInt("KD1"), 0);
  EXPECT_EQ(r[0].asInt("MEDIK"), 0);
}

TEST_F(StudyProcedures, LoaddanLongestStoredValuesDoNotMakeTheCallFail) {
  // The joined name is 30 + 30 + 50 characters plus two spaces, 112 in all. Firebird raises an
  // error when a string does not fit its variable, so an output parameter declared too short would
  // fail the call instead of cutting the text.
  const std::string fam(30, 'F'), name(30, 'N'), pname(50, 'P'), mip(70, 'M');
  const auto p = patient(fam, name, pname, Date{1970, 1, 1});
  // patient() writes a fixed 'MIP', so the 70-character value has to be put in afterwards.
  rows(db(), "update pacient set mip_id_num = :m where id = :p", {{"m", mip}, {"p", p}});
  const auto r = loaddan(study(p));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].asText("FIO"), fam + " " + name + " " + pname);
  EXPECT_EQ(r[0].asText("MIP_ID_NUM"), mip);
}

TEST_F(StudyProcedures, LoaddanFlagsOfAStudyWithoutEcgs) {
  const auto r = loaddan(study(patient(std::string("А"), std::string("Б"), std::string("В"), Value())));
  ASSERT_EQ(r.size(), 1u);
  // With no recording there is nothing to say about the electrodes, hence null, while the flags
  // below must be real zeros.
  EXPECT_TRUE(r[0].isNull("RAST_EL"));
  for (const char* c : {"DLIT0", "LONGLEADREG60", "LONG30", "LONG60", "E200", "E200_12", "TM10", "VES", "ROST"})
    EXPECT_EQ(r[0].asInt(c), 0) << c;
  // Checked apart from the values, so that a null cannot pass for a 0 whatever asInt makes of it.
  for (const char* c : {"DLIT0", "LONGLEADREG60", "LONG30", "LONG60", "E200", "E200_12", "TM10", "VES", "ROST"})
    EXPECT_FALSE(r[0].isNull(c)) << c;
}

TEST_F(StudyProcedures, LoaddanFlagsOfTheEcgRecordings) {
  const auto p = patient(std::string("А"), std::string("Б"), std::string("В"), Value());
  const auto s = study(p);
  // The stored electrode control and RAST_EL run in opposite directions: 1 here gives RAST_EL 0,
  // and 0 in the second study gives 1.
  ecg(s, 0, 10, 12, Value(), 0, std::int64_t(1));
  // The two long strips show different leads, 7 and 9, so the results tell which strip they came
  // from: DLIT0 takes 7 from the 30-second one, LONGLEADREG60 takes 9 from the 60-second one.
  ecg(s, 1, 30, 1, std::int64_t(7));
  ecg(s, 1, 60, 1, std::int64_t(9));
  ecg(s, 1, 10, 3, std::int64_t(-1));
  ecg(s, 1, 10, 12, Value(), 2);
  auto r = loaddan(s);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].asInt("RAST_EL"), 0);
  EXPECT_EQ(r[0].asInt("DLIT0"), 7);
  EXPECT_EQ(r[0].asInt("LONGLEADREG60"), 9);
  EXPECT_EQ(r[0].asInt("LONG30"), 1);
  EXPECT_EQ(r[0].asInt("LONG60"), 1);
  EXPECT_EQ(r[0].asInt("E200"), 1);
  EXPECT_EQ(r[0].asInt("E200_12"), 1);
  EXPECT_EQ(r[0].asInt("ROST"), 1);

  // Electrodes not controlled give RAST_EL 1; a long strip without a shown
  // lead counts for neither flag.
  const auto s2 = study(p);
  ecg(s2, 0, 10, 12, Value(), 0, std::int64_t(0));
  ecg(s2, 1, 30, 1, std::int64_t(-1));
  r = loaddan(s2);
  EXPECT_EQ(r[0].asInt("RAST_EL"), 1);
  EXPECT_EQ(r[0].asInt("DLIT0"), 0);
  EXPECT_EQ(r[0].asInt("LONG30"), 0);
  EXPECT_EQ(r[0].asInt("E200"), 0);
  EXPECT_EQ(r[0].asInt("ROST"), 0);
  // A control value other than 0 and 1, here 5, gives null and not one of the two answers.
  const auto s3 = study(p);
  ecg(s3, 0, 10, 12, Value(), 0, std::int64_t(5));
  EXPECT_TRUE(loaddan(s3)[0].isNull("RAST_EL"));
}

TEST_F(StudyProcedures, LoaddanVesLooksAtTheFirstRecordingOfThirtySecondsOrMore) {
  const auto p = patient(std::string("А"), std::string("Б"), std::string("В"), Value());
  const auto exactly30 = study(p);
  ecg(exactly30, 0, 10, 12, Value());
  ecg(exactly30, 1, 30, 1, std::int64_t(1));
  // Exactly 30 seconds leaves VES at 0; the 60-second recording below sets it to 1.
  EXPECT_EQ(loaddan(exactly30)[0].asInt("VES"), 0);
  const auto sixty = study(p);
  ecg(sixty, 1, 60, 1, std::int64_t(1));
  EXPECT_EQ(loaddan(sixty)[0].asInt("VES"), 1);
}

TEST_F(StudyProcedures, LoaddanTm10MapsTheTypeOfTheFiveSecondRecording) {
  const auto p = patient(std::string("А"), std::string("Б"), std::string("В"), Value());
  // Pairs of stored type and expected TM10. Types 1 to 3 share 1, 7 to 9 share 5 and 10 to 12
  // share 6, so type 8 must give 5; 14 and 0 come back unchanged.
  const std::pair<int, int> cases[] = {{1, 1}, {2, 1}, {3, 1},  {4, 2},  {5, 3},  {6, 4},   {7, 5},
                                       {8, 5}, {9, 5}, {10, 6}, {11, 6}, {12, 6}, {14, 14}, {0, 0}};
  for (auto [type, tm10] : cases) {
    // A new study for each pair keeps the recordings of earlier pairs out of the result.
    const auto s = study(p);
    ecg(s, 13, 5, 3, Value());  // a 5-second recording of type 13 does not count
    ecg(s, type, 5, 3, Value());
    EXPECT_EQ(loaddan(s)[0].asInt("TM10"), tm10) << "type " << type;
  }
  // With type 13 as the only 5-second recording, TM10 falls back to 0.
  const auto only13 = study(p);
  ecg(only13, 13, 5, 3, Value());
  EXPECT_EQ(loaddan(only13)[0].asInt("TM10"), 0);
}

TEST_F(StudyProcedures, LoaddgncodesGivesOneRowAlways) {
  // One byte per code here, unlike the two-byte numbers of kd: the third byte, 127, becomes Z3 and
  // the tenth, 3, becomes Z10. The non-zero last byte shows that all ten are read.
  const Bytes zakl = {12, 40, 127, 0, 0, 0, 0, 0, 0, 3};
  const auto s = intOf(scalar(db(), "insert into study (cito, zakl) values (7, :z) returning id", {{"z", zakl}}));
  auto r = rows(db(), "select * from LoadDgnCodes (:id)", {{"id", s}});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].asInt("CITO"), 7);
  const int want[] = {12, 40, 127, 0, 0, 0, 0, 0, 0, 3};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(r[0].asInt("Z" + std::to_string(i + 1)), want[i]) << i;
  const auto empty = intOf(scalar(db(), "insert into study (cito) values (1) returning id"));
  r = rows(db(), "select * from LoadDgnCodes (:id)", {{"id", empty}});
  ASSERT_EQ(r.size(), 1u);
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(r[0].asInt("Z" + std::to_string(i)), 0);
  // An unknown study still gives a row, with CITO null and the codes 0; LoadDan gives no row in
  // that case.
  r = rows(db(), "select * from LoadDgnCodes (:id)", {{"id", std::int64_t(999)}});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r[0].isNull("CITO"));
  EXPECT_EQ(r[0].asInt("Z1"), 0);
}

TEST_F(StudyProcedures, LoadotvTakesTheFirstMainRecording) {
  const Bytes leads = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // Pairs of stored type and the ECG_TYPE delivered for it; for example type 14 must come out as
  // 4.
  const std::pair<int, int> types[] = {{0, 1}, {13, 2}, {14, 4}, {15, 5}, {18, 6}, {19, 7}, {20, 8}};
  for (auto [type, mapped] : types) {
    // No patient is inserted here. The procedure is given only the study id, so the patient id is
    // mere filler.
    const auto s = study(1);
    // This type 1 recording is inserted first and must be passed over. Its strok is 9, the wanted
    // one has 4, so STROK1 shows which row was taken.
    rows(db(), "insert into ecg (study_id, \"TYPE\", strok, leads) values (:s, 1, 9, :l)", {{"s", s}, {"l", leads}});
    rows(db(), "insert into ecg (study_id, \"TYPE\", strok, leads) values (:s, :t, 4, :l)",
         {{"s", s}, {"t", std::int64_t(type)}, {"l", leads}});
    const auto r = rows(db(), "select * from LoadOtv (:id)", {{"id", s}});
    ASSERT_EQ(r.size(), 1u) << type;
    EXPECT_EQ(r[0].asInt("ECG_TYPE"), mapped) << type;
    EXPECT_EQ(r[0].asInt("STROK1"), 4);
    for (int c = 1; c <= 12; ++c) EXPECT_EQ(r[0].asInt("OT" + std::to_string(c)), c);
  }
}

TEST_F(StudyProcedures, LoadotvWithoutAMainRecordingAndLoadotvbyid) {
  const Bytes leads = {13, 14, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const auto s = study(1);
  const auto e =
      intOf(scalar(db(), "insert into ecg (study_id, \"TYPE\", strok, leads) values (:s, 1, 3, :l) returning id",
                   {{"s", s}, {"l", leads}}));
  // The study's only recording is of type 1, which LoadOtv does not accept. LoadOtvByID below
  // takes the id of the recording, not of the study, and does deliver it.
  EXPECT_EQ(rows(db(), "select * from LoadOtv (:id)", {{"id", s}}).size(), 0u);
  const auto r = rows(db(), "select * from LoadOtvByID (:id)", {{"id", e}});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].asInt("ECG_TYPE"), 1);
  EXPECT_EQ(r[0].asInt("STROK1"), 3);
  EXPECT_EQ(r[0].asInt("OT1"), 13);
  EXPECT_EQ(r[0].asInt("OT3"), 15);
  EXPECT_EQ(r[0].asInt("OT4"), 0);
  EXPECT_EQ(rows(db(), "select * from LoadOtvByID (:id)", {{"id", std::int64_t(999)}}).size(), 0u);
}

TEST_F(StudyProcedures, LoadstatDeliversTheHalfOpenRangeOfExaminationDays) {
  // The insertion order fixes the ids: day 150 goes in third, which is why ID 3 is expected
  // further down.
  for (int day : {100, 101, 150, 199, 200, 201}) {
    rows(db(),
         "insert into statistic (examdate, birthyear, gender, areacode, doctorcode, resultcodes, yearof) "
         "values (:d, 1950, 1, 2, 3, :z, 2024)",
         {{"d", std::int64_t(day)}, {"z", Bytes{1, 2, 3, 0, 0, 0, 0, 0, 0, 0}}});
  }
  // The explicit "order by" is needed for comparing lists, as SQL promises no row order without
  // it.
  auto days = [&](int d1, int d2) {
    std::vector<std::int64_t> out;
    for (const auto& r : rows(db(), "select * from LoadStat (:d1, :d2) order by examdate",
                              {{"d1", std::int64_t(d1)}, {"d2", std::int64_t(d2)}}))
      out.push_back(r.asInt("EXAMDATE"));
    return out;
  };
  // The first day is included and the last is not: 101 is in, 200 is out. Equal bounds therefore
  // select nothing, and a single day d is asked for as (d, d + 1), as with 150 and 151 below.
  EXPECT_EQ(days(101, 200), (std::vector<std::int64_t>{101, 150, 199}));
  EXPECT_EQ(days(150, 150), (std::vector<std::int64_t>{}));
  EXPECT_EQ(days(0, 1000).size(), 6u);
  const auto r = rows(db(), "select * from LoadStat (150, 151)");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].asInt("ID"), 3);
  EXPECT_EQ(r[0].asInt("BIRTHYEAR"), 1950);
  EXPECT_EQ(r[0].asInt("DOCTORCODE"), 3);
  EXPECT_EQ(r[0].asInt("YEAROF"), 2024);
  // The stored resultcodes arrive under the name ZAKL, all ten bytes with their trailing zeros.
  EXPECT_EQ(r[0].asBytes("ZAKL"), (Bytes{1, 2, 3, 0, 0, 0, 0, 0, 0, 0}));
}
