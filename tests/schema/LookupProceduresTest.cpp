// Lookup and insert procedures of Q12.fdb on fresh databases.
#include <gtest/gtest.h>

#include "tests/support/DbTestSupport.h"

using namespace plat::db;
using testsupport::FreshDatabase;
using testsupport::intOf;
using testsupport::Params;
using testsupport::rows;
using testsupport::scalar;

namespace {

// Inserts straight into the table, so the CHECK_PACIENT_EXISTS tests do not depend on INSPACIENT.
// The insert gives no id; the database assigns one and "returning id" brings it back. pname and
// birth are Value so that a test can pass NULL for them.
std::int64_t patient(Database& db, const std::string& fam, const std::string& name, const Value& pname, int gender,
                     const Value& birth) {
  return intOf(scalar(db,
                      "insert into pacient (fam, name, pname, gender, birth_date) values (:f, :n, :p, :g, :b) "
                      "returning id",
                      {{"f", fam}, {"n", name}, {"p", pname}, {"g", std::int64_t(gender)}, {"b", birth}}));
}

// Two results other than an id are possible. The tests expect 0 as the procedure's own answer for
// "no such patient", while -1 comes from this helper when the call gave no row at all, so the two
// cannot be mistaken for each other.
std::int64_t check(Database& db, const std::string& fam, const std::string& name, const std::string& pname, int gender,
                   const Value& birth) {
  const auto r =
      rows(db, "execute procedure CHECK_PACIENT_EXISTS (:IN_FAM, :IN_NAME, :IN_PNAME, :IN_GENDER, :IN_BIRTH_DATE)",
           {{"IN_FAM", fam},
            {"IN_NAME", name},
            {"IN_PNAME", pname},
            {"IN_GENDER", std::int64_t(gender)},
            {"IN_BIRTH_DATE", birth}});
  // The ASSERT_ macros return without a value and so need a void function. That is why the size is
  // checked with EXPECT_ here, and why the next line guards r[0] against an empty result.
  EXPECT_EQ(r.size(), 1u);
  return r.empty() ? -1 : r[0].asInt("OUT_PACIENT_ID");
}

// One birth date shared by the patients and the queries, so that a test which varies another field
// is not affected by the date.
const Value kBirth = Date{1950, 1, 1};

// Every input of INSSTUDY, bound by name.
const char* const kInsstudy =
    "execute procedure INSSTUDY (:PACIENT_ID, :CLINIC_ID, :INPUTDATETIME, :CASEHISTORYNUM, "
    ":KONS, :ADS, :ADD1, :APMFLAG, :HEARTPACEMAKERTYPE, :SINCFLAG, :CONSULTANT_ID, "
    ":MEDSISTER_ID, :OTDEL_ID, :AREA_ID, :DOCTOR_ID, :VES, :ROST, :DNI, :COMMENT, :CITO, "
    ":DECISION, :MEDIK, :KD, :ZAKL, :INSTITUTION, :SEND, :SENDINGN, :WAV, :WHEREDATE, "
    ":FROMIP, :CONS, :IDFROM, :Z1, :Z2, :Z3, :Z4, :Z5, :Z6, :Z7, :Z8, :Z9, :Z10, :TPR, :RR, "
    ":X6, :CIKL1, :CIKL2, :ANAM1, :ANAM2, :DOCTORCODE, :DOCTORCODE2, :TAKT, :CITOCOMMENT, "
    ":SOURCE, :DOMAINS, :OPERATORID, :OPERATORPHONENUMBER, :CONSULTING, :ANKETA)";

} // namespace

// The first call matches in every field, and the calls after it differ from the stored patient in
// one argument at a time, so a failure points at the field whose comparison changed.
TEST(CheckPacientExists, FindsThePatientOfTheSameSurnameGenderBirthDateAndName) {
  FreshDatabase f;
  auto& db = f.db();
  const auto ivanov = patient(db, "ИВАНОВ", "ИВАН", std::string("ИВАНОВИЧ"), 1, kBirth);
  // The second patient shares the birth date but not the surname or the gender, so a search that
  // looked at the date alone could return the wrong id.
  patient(db, "ИВАНОВА", "МАРИЯ", std::string("ИВАНОВНА"), 0, kBirth);
  EXPECT_EQ(check(db, "ИВАНОВ", "ИВАН", "ИВАНОВИЧ", 1, kBirth), ivanov);
  // First name and patronymic are compared without case and surrounding blanks.
  EXPECT_EQ(check(db, "ИВАНОВ", " иван ", "Иванович  ", 1, kBirth), ivanov);
  // The surname is compared exactly; gender and birth date must match.
  EXPECT_EQ(check(db, "Иванов", "ИВАН", "ИВАНОВИЧ", 1, kBirth), 0);
  EXPECT_EQ(check(db, "ИВАНОВ", "ИВАН", "ИВАНОВИЧ", 0, kBirth), 0);
  // One day off is enough to miss: the whole date is compared, not just the year.
  EXPECT_EQ(check(db, "ИВАНОВ", "ИВАН", "ИВАНОВИЧ", 1, Date{1950, 1, 2}), 0);
  EXPECT_EQ(check(db, "ИВАНОВ", "ПЕТР", "ИВАНОВИЧ", 1, kBirth), 0);
  EXPECT_EQ(check(db, "ПЕТРОВ", "ИВАН", "ИВАНОВИЧ", 1, kBirth), 0);
  // A patient of the right surname but the other gender is never returned.
  EXPECT_EQ(check(db, "ИВАНОВА", "МАРИЯ", "ИВАНОВНА", 1, kBirth), 0);
}

// The two rows are alike in every field the search compares, including an empty patronymic, which
// has to match the empty text passed in. No order between them is promised, so either id passes,
// while 0 or -1 fails.
TEST(CheckPacientExists, OfTwoMatchingPatientsOneIsReturned) {
  FreshDatabase f;
  auto& db = f.db();
  const auto a = patient(db, "СИДОРОВ", "ОЛЕГ", std::string(""), 1, kBirth);
  const auto b = patient(db, "СИДОРОВ", "ОЛЕГ", std::string(""), 1, kBirth);
  const auto got = check(db, "СИДОРОВ", "ОЛЕГ", "", 1, kBirth);
  EXPECT_TRUE(got == a || got == b) << got;
}

TEST(CheckPacientExists, ALongStoredPatronymicDoesNotMakeTheCallFail) {
  FreshDatabase f;
  auto& db = f.db();
  // Fifty characters fill the PNAME column to its limit, the longest value the procedure can meet
  // in a stored row.
  const std::string pname(50, 'P');
  const auto id = patient(db, "LONG", "NAME", pname, 1, kBirth);
  // Shares surname, gender and birth date with the patient sought, so the search may have to
  // handle this row's 50-character patronymic as well before it settles on the right one.
  patient(db, "LONG", "OTHER", std::string(50, 'Q'), 1, kBirth);
  EXPECT_EQ(check(db, "LONG", "NAME", pname, 1, kBirth), id);
  // "P" is only the beginning of the stored patronymic. The expected 0 shows that whole texts are
  // compared, not a prefix or a shortened copy.
  EXPECT_EQ(check(db, "LONG", "NAME", "P", 1, kBirth), 0);
}

TEST(CheckPacientExists, UnknownBirthDatesMatchEachOther) {
  FreshDatabase f;
  auto& db = f.db();
  // Value() binds NULL. In SQL the test NULL = NULL is not true, so the match on the next line
  // needs a comparison in the procedure that handles NULL explicitly; a plain "=" on the birth
  // date would give 0.
  const auto id = patient(db, "БЕЗДАТЫ", "А", std::string("Б"), 1, Value());
  EXPECT_EQ(check(db, "БЕЗДАТЫ", "А", "Б", 1, Value()), id);
  EXPECT_EQ(check(db, "БЕЗДАТЫ", "А", "Б", 1, kBirth), 0);
}

namespace {

// The table name is also the stem of the procedure names: "AREA" leads to GET_AREA_ID and INSAREA.
// The key column is kept beside it because DIAGN uses KD where the others use ID.
struct Dictionary {
  const char* table;
  const char* key;
};
const Dictionary kDictionaries[] = {{"AREA", "ID"},  {"DIAGN", "KD"},      {"DOCTOR", "ID"},
                                    {"OTDEL", "ID"}, {"CONSULTANT", "ID"}, {"MEDSISTER", "ID"}};

// Holds no state of its own. Each test opens a FreshDatabase, so the ids and row counts expected
// below start from empty tables for every dictionary.
class DictionaryProcedures : public ::testing::TestWithParam<Dictionary> {};

// Calls the same procedure in either of the two forms Firebird offers. The select form yields a
// row only if the procedure suspends, so using both checks that it serves both kinds of caller.
// The table name is joined into the text because an identifier cannot be a bound parameter; the
// name looked up is bound.
std::int64_t lookup(Database& db, const std::string& table, const Value& name, bool select) {
  const std::string sql = select ? "select out_id from GET_" + table + "_ID(:IN_NAME)"
                                 : "execute procedure GET_" + table + "_ID (:IN_NAME)";
  return intOf(scalar(db, sql, {{"IN_NAME", name}}));
}

std::int64_t count(Database& db, const std::string& table) {
  return intOf(scalar(db, "select count(*) from " + table));
}

} // namespace

// The steps build on each other: the counts 2, 3 and 5 include all rows added before, so a step
// that is moved or added changes the later numbers.
TEST_P(DictionaryProcedures, FindOrCreateIgnoresCaseAndInsertsOnce) {
  FreshDatabase f;
  auto& db = f.db();
  const std::string t = GetParam().table;
  const std::string key = GetParam().key;
  // Takes key 1, so the row created by the lookup must get 2. Without it, a procedure that
  // returned a constant 1 would pass.
  rows(db, "insert into " + t + " (name) values ('x')");
  const auto first = lookup(db, t, std::string("Кардиология"), false);
  EXPECT_EQ(first, 2);  // the next value of the table's generator
  EXPECT_EQ(count(db, t), 2);
  // Looks up in other letter case and through the select form. It must give the id created above
  // and, as the count after it shows, must not insert.
  EXPECT_EQ(lookup(db, t, std::string("КАРДИОЛОГИЯ"), true), first);
  EXPECT_EQ(lookup(db, t, std::string("кардиология"), false), first);
  EXPECT_EQ(count(db, t), 2);
  // The spelling of the first call stays in the row; the later lookups in upper and lower case
  // find it without rewriting it.
  EXPECT_EQ(rows(db, "select name from " + t + " where " + key + " = :k", {{"k", first}})[0].asText(0), "Кардиология");
  // The empty text is found, or created once.
  const auto empty = lookup(db, t, std::string(""), true);
  EXPECT_EQ(lookup(db, t, std::string(""), false), empty);
  EXPECT_EQ(count(db, t), 3);
  // NULL matches nothing: a new row at every call.
  const auto n1 = lookup(db, t, Value(), false);
  const auto n2 = lookup(db, t, Value(), false);
  EXPECT_NE(n1, n2);
  // Three rows so far ('x', the department and the empty name) plus one for each of the two NULL
  // calls make five.
  EXPECT_EQ(count(db, t), 5);
}

// Unlike the GET_ procedures, these do not look for an existing name: the same text twice gives
// keys 1 and 2. One call uses the execute form and the other the select form, so both are covered,
// and the count of 2 shows that neither inserted twice.
TEST_P(DictionaryProcedures, InsertAlwaysAddsARow) {
  FreshDatabase f;
  auto& db = f.db();
  const std::string t = GetParam().table;
  const auto a = intOf(scalar(db, "execute procedure INS" + t + " (:NAME)", {{"NAME", std::string("Терапия")}}));
  const auto b = intOf(scalar(db, "select out_id from INS" + t + "(:NAME)", {{"NAME", std::string("Терапия")}}));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(count(db, t), 2);
}

// Names each case after its table, as in Lists/DictionaryProcedures.InsertAlwaysAddsARow/AREA.
// Googletest requires these suffixes to be unique and free of blanks and punctuation, so a table
// may be listed only once.
INSTANTIATE_TEST_SUITE_P(Lists, DictionaryProcedures, ::testing::ValuesIn(kDictionaries),
                         [](const auto& info) { return std::string(info.param.table); });

TEST(GeneratorReaders, ReportTheCurrentValueWithoutConsumingOne) {
  FreshDatabase f;
  auto& db = f.db();
  EXPECT_EQ(intOf(scalar(db, "execute procedure GET_GEN_STUDY_ID")), 0);
  // One study and two patients leave the two generators at different values, 1 and 2, so a reader
  // attached to the wrong generator is noticed. The study names patient 1 before any patient
  // exists, and the insert is accepted.
  rows(db, "insert into study (pacient_id) values (1)");
  rows(db, "insert into pacient (fam) values ('a')");
  rows(db, "insert into pacient (fam) values ('b')");
  EXPECT_EQ(intOf(scalar(db, "execute procedure GET_GEN_STUDY_ID")), 1);
  EXPECT_EQ(intOf(scalar(db, "select out_id from GET_GEN_STUDY_ID")), 1);
  EXPECT_EQ(intOf(scalar(db, "execute procedure GET_GEN_PACIENT_ID")), 2);
  // The generator stood at 1 and was read twice since. The insert still gets 2; a reader that
  // advanced the generator would have pushed this key higher.
  EXPECT_EQ(intOf(scalar(db, "insert into study (pacient_id) values (1) returning id")), 2);
}

TEST(InsertProcedures, InspacientStoresEveryInputAndReturnsTheNewId) {
  FreshDatabase f;
  auto& db = f.db();
  // Uses up key 1, so the expected OUT_ID of 2 has to come from the generator after an earlier
  // row.
  rows(db, "insert into pacient (fam) values ('first')");
  // Has zero bytes in the middle and at the end; comparing the whole vector later shows that the
  // value is not cut at a zero.
  const Bytes kd = {7, 0, 30, 0, 0, 0, 0, 0, 0, 0};
  const auto r = rows(db,
                      "execute procedure INSPACIENT (:FAM, :NAME, :PNAME, :INSURANCE_COMPANY, :MIP_SERIA, :MIP_NUM, "
                      ":MIP_ID_NUM, :BIRTH_DATE, :ONLY_BIRTH_YEAR, :GENDER, :ADDRESS, :WORK_PLACE, "
                      ":INSURANCE_CONTRACT, :KONS, :KD, :ZONE, :CARD, :VES, :PASSWRD)",
                      {{"FAM", std::string("ПЕТРОВ")},
                       {"NAME", std::string("ПЁТР")},
                       {"PNAME", std::string(50, 'x')},
                       {"INSURANCE_COMPANY", std::string("СК")},
                       {"MIP_SERIA", std::string("AB")},
                       {"MIP_NUM", std::string("123")},
                       {"MIP_ID_NUM", std::string(70, '9')},
                       {"BIRTH_DATE", Date{1961, 4, 12}},
                       {"ONLY_BIRTH_YEAR", std::int64_t(0)},
                       {"GENDER", std::int64_t(1)},
                       {"ADDRESS", std::string("г. Москва")},
                       {"WORK_PLACE", std::string("завод")},
                       {"INSURANCE_CONTRACT", std::string("Д-1")},
                       {"KONS", std::int64_t(2)},
                       {"KD", kd},
                       {"ZONE", std::string("Зона 1")},
                       {"CARD", std::string("К-77")},
                       {"VES", std::int64_t(80)},
                       {"PASSWRD", std::string("секрет")}});
  ASSERT_EQ(r.size(), 1u);
  const auto id = r[0].asInt("OUT_ID");
  EXPECT_EQ(id, 2);
  // Reads the row back from the table, so the checks cover what was stored and not merely what the
  // procedure returned.
  const auto p = rows(db, "select * from pacient where id = :id", {{"id", id}});
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].asText("FAM"), "ПЕТРОВ");
  EXPECT_EQ(p[0].asText("NAME"), "ПЁТР");
  EXPECT_EQ(p[0].asText("PNAME"), std::string(50, 'x'));
  EXPECT_EQ(p[0].asText("MIP_ID_NUM"), std::string(70, '9'));
  // The extra parentheses are needed: the preprocessor does not treat braces as grouping and would
  // split Date{1961, 4, 12} into several macro arguments.
  EXPECT_EQ(*p[0].asDate("BIRTH_DATE"), (Date{1961, 4, 12}));
  EXPECT_EQ(p[0].asInt("KONS"), 2);
  EXPECT_EQ(p[0].asBytes("KD"), kd);
  EXPECT_EQ(p[0].asText("ZONE"), "Зона 1");
  EXPECT_EQ(p[0].asText("CARD"), "К-77");
  EXPECT_EQ(p[0].asInt("VES"), 80);
  EXPECT_EQ(p[0].asText("PASSWRD"), "секрет");
}

TEST(InsertProcedures, InsstudyStoresAdd1InAddAndReturnsTheNewId) {
  FreshDatabase f;
  auto& db = f.db();
  const Bytes zakl = {5, 17, 0, 0, 0, 0, 0, 0, 0, 0};
  // The statement names every input, but only eleven are bound here; the checks at the end rely on
  // the others becoming NULL.
  const auto id = intOf(scalar(db, kInsstudy,
                               {{"PACIENT_ID", std::int64_t(3)},
                                {"INPUTDATETIME", Timestamp{2024, 5, 6, 7, 8, 9, 0}},
                                {"ADS", std::int64_t(120)},
                                {"ADD1", std::int64_t(80)},
                                {"ZAKL", zakl},
                                {"Z1", std::int64_t(5)},
                                {"Z2", std::int64_t(17)},
                                {"INSTITUTION", std::string(300, 'I')},
                                {"CITOCOMMENT", std::string("срочно")},
                                {"TPR", Bytes(5000, 0xAB)},
                                {"CONSULTING", std::int64_t(1)}}));
  EXPECT_EQ(id, 1);
  const auto s = rows(db, "select * from study where id = 1");
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].asInt("ADS"), 120);
  // The input is called ADD1 and the column ADD. ADS and ADD get different values, 120 and 80, so
  // an exchange of the two would show.
  EXPECT_EQ(s[0].asInt("ADD"), 80);
  EXPECT_EQ(s[0].asInt("PACIENT_ID"), 3);
  EXPECT_EQ(*s[0].asTimestamp("INPUTDATETIME"), (Timestamp{2024, 5, 6, 7, 8, 9, 0}));
  EXPECT_EQ(s[0].asBytes("ZAKL"), zakl);
  EXPECT_EQ(s[0].asInt("Z2"), 17);
  EXPECT_EQ(s[0].asText("INSTITUTION"), std::string(300, 'I'));
  EXPECT_EQ(s[0].asText("CITOCOMMENT"), "срочно");
  EXPECT_EQ(s[0].asBytes("TPR"), Bytes(5000, 0xAB));
  EXPECT_EQ(s[0].asInt("CONSULTING"), 1);
  // Inputs left unbound arrive as NULL.
  EXPECT_TRUE(s[0].isNull("CLINIC_ID"));
  EXPECT_TRUE(s[0].isNull("DECISION"));
  EXPECT_TRUE(s[0].isNull("ANKETA"));
  // With nothing bound, all inputs are NULL; the procedure still inserts a row and returns the
  // next key, 2.
  EXPECT_EQ(intOf(scalar(db, kInsstudy)), 2);
}

TEST(InsertProcedures, InsecgStoresNebTypeAndAmplitude) {
  FreshDatabase f;
  auto& db = f.db();
  const Bytes leads = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // Input TYPE1 is stored in column TYPE. STUDY_ID 4 belongs to no stored study, and the insert is
  // accepted all the same.
  const auto id =
      intOf(scalar(db,
                   "execute procedure INSECG (:STUDY_ID, :TEST_ID, :TYPE1, :INPUTDATETIME, :LEADS_COUNT, "
                   ":STROK, :LEADS, :LENGHTSEC, :FREQUENCY, :AMPLITUDE, :ELECTRODESCONTROL, :NEB, :COMMENT, "
                   ":ECGDATA, :QRSCOUNT, :QRSDATA, :VISLEAD)",
                   {{"STUDY_ID", std::int64_t(4)},
                    {"TYPE1", std::int64_t(13)},
                    {"NEB", std::int64_t(1)},
                    {"AMPLITUDE", std::int64_t(1000)},
                    {"LEADS", leads},
                    {"LEADS_COUNT", std::int64_t(12)},
                    {"ECGDATA", Bytes(28130, 3)},
                    {"VISLEAD", std::int64_t(-1)}}));
  EXPECT_EQ(id, 1);
  const auto e = rows(db, "select * from ecg where id = 1");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].asInt("TYPE"), 13);
  EXPECT_EQ(e[0].asInt("NEB"), 1);
  EXPECT_EQ(e[0].asInt("AMPLITUDE"), 1000);
  EXPECT_EQ(e[0].asInt("STUDY_ID"), 4);
  EXPECT_EQ(e[0].asBytes("LEADS"), leads);
  // Only the length is compared, which is enough to notice a recording that was cut short.
  EXPECT_EQ(e[0].asBytes("ECGDATA").size(), 28130u);
  // The negative value has to come back with its sign.
  EXPECT_EQ(e[0].asInt("VISLEAD"), -1);
}

TEST(Getecgcount, CountsTheCodedStudiesOfThePatient) {
  FreshDatabase f;
  auto& db = f.db();
  // zakl and dlit are Value so that a study can be stored with either of them NULL, which the
  // count treats as cases of their own.
  auto study = [&](int pid, const Value& zakl, const Value& dlit) {
    return intOf(scalar(db, "insert into study (pacient_id, zakl, dlit) values (:p, :z, :d) returning id",
                        {{"p", std::int64_t(pid)}, {"z", zakl}, {"d", dlit}}));
  };
  const Bytes coded = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Ten zero bytes stand for a study without a code; it must be left out just like one whose ZAKL
  // is NULL.
  const Bytes uncoded = Bytes(10, 0);
  const auto s1 = study(1, coded, Value());
  study(1, coded, std::int64_t(0));
  study(1, coded, std::int64_t(1));  // long-lead registration: never counted
  study(1, uncoded, Value());
  study(1, Value(), Value());
  study(2, coded, Value());
  // The argument is the id of a study, not of a patient. The procedure goes from that study to its
  // patient and counts over all of the patient's studies.
  auto cnt = [&](std::int64_t id) {
    return intOf(scalar(db, "execute procedure GETECGCOUNT (:STID)", {{"STID", id}}));
  };
  // Of patient 1's five studies, the coded ones with DLIT NULL and 0 count. Those with DLIT 1,
  // with a zero ZAKL and with a NULL ZAKL do not, and the coded study of patient 2 is not mixed
  // in.
  EXPECT_EQ(cnt(s1), 2);
  // An unknown study gives 0, not an error.
  EXPECT_EQ(cnt(999), 0);
  const auto only = study(3, Value(), std::int64_t(1));
  EXPECT_EQ(cnt(only), 0);
}
