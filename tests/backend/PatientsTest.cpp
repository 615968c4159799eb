// Patient lookup and creation on a set-up back-end with a fresh database:
// splitting full names, the answers of "CreatePatient" (messages, finding,
// creating, passwords kept as hashes), and the tolerant patient search with
// its domain conditions on the small and the large database forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/PatientPassword.h"
#include "core/unitMyException.h"
#include "platform/FileIO.h"
#include "platform/IniFile.h"
#include "service/backend/PatientName.h"
#include "tests/backend/Seed.h"
#include "tests/backend/XmlTree.h"

using namespace q12;
using backendtest::Seeded;
using backendtest::XmlTree;
namespace fs = std::filesystem;

namespace {

// An empty birth date or gender leaves the element out, while blanks are sent as they are. That
// lets the tests tell a missing element from a blank one. The extra elements go in just before the
// end of the root.
std::string createRequest(const std::string& name, const std::string& birth, const std::string& gender,
                          const std::string& extra = "") {
  std::string r = "<?xml version=\"1.0\"?><R><NAME>" + name + "</NAME>";
  if (!birth.empty()) r += "<BIRTHDATE>" + birth + "</BIRTHDATE>";
  if (!gender.empty()) r += "<GENDER>" + gender + "</GENDER>";
  return r + extra + "</R>";
}

// Only the name is fixed; birth date, gender and domains go in the extra text when a test needs
// them.
std::string searchRequest(const std::string& name, const std::string& extra = "") {
  return "<?xml version=\"1.0\"?><R><NAME>" + name + "</NAME>" + extra + "</R>";
}

void exec(plat::db::Database& db, const std::string& sql) { testsupport::rows(db, sql); }
// Gives an empty string for null and for values that are not text, so it cannot tell a null column
// from an empty one.
std::string textOf(plat::db::Database& db, const std::string& sql) {
  const plat::db::Value v = testsupport::scalar(db, sql);
  return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : std::string();
}

} // namespace

TEST(DivideFIO, SplitsSurnameFirstNameAndPatronymic) {
  // Points, underscores and runs of spaces separate. A last word of two capitals is split into
  // initials (ИП gives И and П), while Ян with a word after it stays whole. Leading spaces are
  // skipped, but a leading point leaves the surname empty. Of twelve words the first ten are kept:
  // A, B and the eight from C to J.
  struct Case {
    const char* fio;
    const char* fam;
    const char* name;
    const char* pname;
  } cases[] = {
      {"Иванов И.П.", "ИВАНОВ", "И", "П"},
      {"Иванов ИП", "ИВАНОВ", "И", "П"},
      {"Петров_Пётр_Петрович", "ПЕТРОВ", "ПЁТР", "ПЕТРОВИЧ"},
      {"  сидоров   иван  ", "СИДОРОВ", "ИВАН", ""},
      {"a b c d e f g h i j k l", "A", "B", "C D E F G H I J"},
      {".Иван Петрович", "", "ИВАН", "ПЕТРОВИЧ"},
      {"Ли Ян Ю", "ЛИ", "ЯН", "Ю"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    // Declared inside the loop, so an output that DivideFIO leaves untouched shows as empty and
    // not as the value of the case before.
    std::string fam, name, pname;
    DivideFIO(c.fio, fam, name, pname);
    EXPECT_EQ(fam, c.fam) << c.fio;
    EXPECT_EQ(name, c.name) << c.fio;
    EXPECT_EQ(pname, c.pname) << c.fio;
  }
}

TEST_F(Seeded, CreatePatientMessages) {
  patient("СИДОРОВ", "ИВАН", "ПЕТРОВИЧ", {1960, 5, 15}, 1);
  // Mistakes in the input are answered with a text for the user in place of the id, not with an
  // exception. A birth date left out and one of blanks get the same message.
  struct Case {
    std::string request;
    const char* answer;
  } cases[] = {
      {createRequest("  ", "01.01.1960", "М"), "Уточните критерий поиска и повторите запрос"},
      {createRequest("Петров Пётр", "31.02.1960", "М"), "Неправильно введена дата рождения"},
      {createRequest("Петров Пётр", "", "М"), "Не введена дата рождения"},
      {createRequest("Петров Пётр", "  ", "М"), "Не введена дата рождения"},
      {createRequest("Петров Пётр", "01.02.1960", "X"), "Введите пол пациента"},
  };
  for (const Case& c : cases) EXPECT_EQ(base().GetPatient(c.request), c.answer) << c.request;
  // A known patient is found by name, birth date and gender in any letter case.
  const std::string id = base().GetPatient(createRequest("сидоров иван петрович", "15.05.1960", " м "));
  // The gender may be a letter, in either case and with blanks around it, or the digit: " м " and
  // "1" lead to the same patient.
  EXPECT_EQ(id, base().GetPatient(createRequest("СИДОРОВ ИВАН ПЕТРОВИЧ", "15.05.1960", "1")));
  // Still the one patient made at the start: neither the refused requests nor the two lookups
  // added a row.
  EXPECT_EQ(testsupport::intOf(testsupport::scalar(db(), "select count(*) from pacient")), 1);
  // A request that cannot be read and a number field that is no number are exceptions, unlike the
  // messages above.
  EXPECT_THROW(base().GetPatient("<R><NAME>x</R>"), TMyException);
  EXPECT_THROW(base().GetPatient(createRequest("Петров", "01.01.1960", "1", "<IVR>x</IVR>")), TMyException);
}

TEST_F(Seeded, TwoIdenticalRequestsMakeOnePatient) {
  const std::string request = createRequest("Кузнецов Олег Ильич", "01.01.1975", "М", "<IVR>1</IVR><ZONE> Z1 </ZONE>");
  const std::string first = base().GetPatient(request);
  // An answer that is a message and not an id makes std::stoi throw, so it fails the test here.
  ASSERT_GT(std::stoi(first), 0);
  EXPECT_EQ(base().GetPatient(request), first);
  const auto rows = testsupport::rows(db(), "select fam, name, pname, gender, only_birth_year, kd, zone from pacient");
  // The second request has to leave no row of its own, not merely answer the same id.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].asText("fam"), "КУЗНЕЦОВ");
  EXPECT_EQ(rows[0].asText("pname"), "ИЛЬИЧ");
  // Set by IVR 1 in the request. The patient made further down without IVR has 0.
  EXPECT_EQ(rows[0].asInt("only_birth_year"), 1);
  EXPECT_EQ(rows[0].asBytes("kd"), (plat::db::Bytes{0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // The blanks around the zone in the request are trimmed before it is stored.
  EXPECT_EQ(rows[0].asText("zone"), "Z1");
  // Without a zone another birth date makes a new patient whose kd is all zero.
  const std::string other = base().GetPatient(createRequest("Кузнецов Олег Ильич", "02.01.1975", "М"));
  // Name and gender are the same, so the birth date alone makes this a different patient.
  EXPECT_NE(other, first);
  EXPECT_EQ(testsupport::scalar(db(), "select only_birth_year from pacient where id=" + other),
            plat::db::Value(std::int64_t{0}));
}

TEST_F(Seeded, NamesAreComparedAsValuesNotPatterns) {
  const std::int32_t ivanov = patient("ИВАНОВ", "ИВАН", "ИВАНОВИЧ", {1960, 5, 15}, 1);
  // A "%" or "_" in a client's name matches nobody else: a new patient is made.
  for (const char* name : {"% ИВАН ИВАНОВИЧ", "ИВАНОВ % ИВАНОВИЧ", "ИВАНОВ ИВАН %", "ИВАН_В ИВАН ИВАНОВИЧ"}) {
    // Birth date and gender are Иванов's own, so the name is the only thing that keeps the two
    // apart.
    const std::string id = base().GetPatient(createRequest(name, "15.05.1960", "1"));
    EXPECT_NE(id, std::to_string(ivanov)) << name;
  }
  // The four patients just made share his birth date and gender and most of his name; the exact
  // name still leads to him.
  EXPECT_EQ(base().GetPatient(createRequest("ИВАНОВ ИВАН ИВАНОВИЧ", "15.05.1960", "1")), std::to_string(ivanov));
  // The search: "%" in the first name is a character to look for, not "anything".
  study(ivanov, {2024, 1, 1, 10, 0, 0, 0});
  // The loop above did make a patient whose first name is "%", but that one has no study, and
  // patients without a visible study are not listed.
  EXPECT_EQ(base().GetPatientIDs(searchRequest("ИВАНОВ %")), "");
  // The search takes a piece from inside the first name: ВА is found in ИВАН.
  EXPECT_NE(base().GetPatientIDs(searchRequest("ИВАНОВ ВА")), "");
}

TEST_F(Seeded, PatientPasswordsAreStoredAsHashesAndChecked) {
  // The first request creates the patient with this password, and repeating it later has to pass
  // the check against the stored hash.
  const std::string request = createRequest("Орлов Павел", "03.03.1980", "М", "<PASSWORD>тайна-1</PASSWORD>");
  const std::string id = base().GetPatient(request);
  const std::string stored = textOf(db(), "select passwrd from pacient where id=" + id);
  EXPECT_TRUE(PatientPassword::IsHash(stored)) << stored;
  EXPECT_EQ(stored.find("тайна"), std::string::npos);
  EXPECT_EQ(base().GetPatient(request), id);
  // A wrong password, an empty one and none at all get the same refusal, so the answer does not
  // tell that a password was merely left out.
  for (const char* other : {"<PASSWORD>тайна-2</PASSWORD>", "<PASSWORD></PASSWORD>", ""})
    EXPECT_EQ(base().GetPatient(createRequest("Орлов Павел", "03.03.1980", "М", other)), "Доступ запрещен") << other;
  // Neither the given password nor the stored hash reaches a log.
  for (const std::string& line : operations()) {
    EXPECT_EQ(line.find("тайна"), std::string::npos) << line;
    EXPECT_EQ(line.find(stored), std::string::npos) << line;
  }
  const fs::path logs = root / "Server/x/LOGs";
  // The folder may not be there if nothing was logged to it, and going through a missing directory
  // would throw.
  if (fs::exists(logs)) {
    // The log is Windows-1251, so it is converted before the search; the UTF-8 bytes of the word
    // would never be found in the raw file.
    for (const auto& f : fs::directory_iterator(logs))
      EXPECT_EQ(plat::fromCp1251(plat::readFileBytes(f.path())).find("тайна"), std::string::npos) << f.path();
  }
}

TEST_F(Seeded, AClearStoredPasswordIsAcceptedOnceAndRehashed) {
  const std::int32_t p = patient("ЗАЙЦЕВ", "ЮРИЙ", "", {1970, 7, 7}, 1);
  // Written straight to the table, because GetPatient would store a hash.
  exec(db(), "update pacient set passwrd='old-clear' where id=" + std::to_string(p));
  const std::string wrong = createRequest("Зайцев Юрий", "07.07.1970", "1", "<PASSWORD>other</PASSWORD>");
  const std::string right = createRequest("Зайцев Юрий", "07.07.1970", "1", "<PASSWORD>old-clear</PASSWORD>");
  EXPECT_EQ(base().GetPatient(wrong), "Доступ запрещен");
  // A refused attempt must leave the stored text alone; the replacement by a hash belongs to a
  // successful check.
  EXPECT_EQ(textOf(db(), "select passwrd from pacient where id=" + std::to_string(p)), "old-clear");
  EXPECT_EQ(base().GetPatient(right), std::to_string(p));
  const std::string after = textOf(db(), "select passwrd from pacient where id=" + std::to_string(p));
  EXPECT_TRUE(PatientPassword::IsHash(after)) << after;
  // From here on the check runs against the hash: the right password still opens the record and
  // the wrong one is still refused.
  EXPECT_EQ(base().GetPatient(right), std::to_string(p));
  EXPECT_EQ(base().GetPatient(wrong), "Доступ запрещен");
}

// The two patients agree in name, birth date and gender, and the one made first has the password.
// Passing on to the open second record would get round the refusal.
TEST_F(Seeded, APasswordProtectedFirstMatchRefusesEvenWithSeveralMatches) {
  const std::int32_t a = patient("ЛЕБЕДЕВ", "ИГОРЬ", "", {1965, 2, 2}, 1);
  patient("ЛЕБЕДЕВ", "ИГОРЬ", "", {1965, 2, 2}, 1);
  exec(db(), "update pacient set passwrd='" + PatientPassword::Hash("pw") + "' where id=" + std::to_string(a));
  EXPECT_EQ(base().GetPatient(createRequest("Лебедев Игорь", "02.02.1965", "1")), "Доступ запрещен");
  EXPECT_EQ(base().GetPatient(createRequest("Лебедев Игорь", "02.02.1965", "1", "<PASSWORD>pw</PASSWORD>")),
            std::to_string(a));
}

TEST_F(Seeded, PatientSearchCountsDomainsAndForms) {
  // 21 patients with a visible study each: too many; 20: twenty entries.
  for (int i = 0; i < 21; ++i) {
    // Birth dates from 1 to 21 March keep the namesakes apart as different patients.
    const std::int32_t p = patient("ФЁДОРОВ", "ИВАН", "", {1960, 3, 1 + i}, 1);
    study(p, {2024, 2, 1, 10, i, 0, 0});
  }
  // Above the limit the answer is a message and not a shortened list, so a client cannot take it
  // for the full result.
  EXPECT_EQ(base().GetPatientIDs(searchRequest("Фёдоров")),
            "Слишком много отобранных пациентов. Уточните ФИО или г.р. или пол.");
  // The patient stays and loses the only study. That is enough to leave the count, so 20 remain.
  exec(db(), "delete from study where pacient_id=(select max(id) from pacient)");
  const XmlTree twenty(base().GetPatientIDs(searchRequest("Фёдоров")));
  EXPECT_EQ(twenty.count("Objects"), 20u);
  EXPECT_EQ(twenty.text("Objects/O1/Name"), "ФЁДОРОВ ИВАН ");
  EXPECT_EQ(twenty.text("Objects/O1/Gender"), "М");
  EXPECT_TRUE(fs::exists(program / "str.xml"));

  // Domains: "01,,02" yields 01 and 02; a study without domains is visible.
  const std::int32_t d1 = patient("ГРОМОВ", "А", "", {1950, 1, 2}, 0);
  const std::int32_t d3 = patient("ГРОМОВ", "Б", "", {1950, 1, 3}, 0);
  const std::int32_t dn = patient("ГРОМОВ", "В", "", {1950, 1, 4}, 0);
  const std::int32_t holter = patient("ГРОМОВ", "Г", "", {1950, 1, 5}, 0);
  // A domain below 01. It has to be found by a search for 01.
  exec(db(), "update study set domains='01.5' where id=" + std::to_string(study(d1, {2024, 1, 1})));
  exec(db(), "update study set domains='03' where id=" + std::to_string(study(d3, {2024, 1, 1})));
  study(dn, {2024, 1, 1});
  // The last argument makes it a long-term study. This patient is expected in none of the lists
  // below.
  study(holter, {2024, 1, 1}, "", -1, 1);
  // No match is answered with an empty string, which is not XML and has to be caught before
  // parsing. The entries are numbered from O1, hence the loop from 1.
  const auto ids = [&](const std::string& extra) {
    const std::string answer = base().GetPatientIDs(searchRequest("Громов", extra));
    std::vector<std::string> out;
    if (answer.empty()) return out;
    const XmlTree a(answer);
    for (std::size_t i = 1; i <= a.count("Objects"); ++i)
      out.push_back(a.text("Objects/O" + std::to_string(i) + "/ID"));
    return out;
  };
  const auto s = [](std::int32_t v) { return std::to_string(v); };
  // 01.5 falls under 01 and the study without domains is visible to all; 03 is left out.
  EXPECT_EQ(ids("<DOMAINS>01,,02</DOMAINS>"), (std::vector<std::string>{s(d1), s(dn)}));
  // A list of empty entries sets no domain condition, so 03 comes back in.
  EXPECT_EQ(ids("<DOMAINS>,,</DOMAINS>"), (std::vector<std::string>{s(d1), s(d3), s(dn)}));
  // The ГРОМОВ patients were all made with gender 0.
  EXPECT_EQ(ids("<DOMAINS>01,,02</DOMAINS><GENDER>1</GENDER>"), std::vector<std::string>{});
  // The birth date is taken loosely: 1 June 1950 finds people born in January 1950, while the same
  // day in 1952 finds nobody.
  EXPECT_EQ(ids("<BIRTHDATE>01.06.1950</BIRTHDATE>"), (std::vector<std::string>{s(d1), s(d3), s(dn)}));
  EXPECT_EQ(ids("<BIRTHDATE>01.06.1952</BIRTHDATE>"), std::vector<std::string>{});

  // Without the domain search setting the small form lists every domain;
  // the large form (study generator above 200,000) checks each candidate's
  // studies with the domain condition whatever the setting says.
  Base::ServerSettings.UseDomainsSearch = false;
  // The patient of domain 03 is listed now although the request is the same as the first one.
  EXPECT_EQ(ids("<DOMAINS>01,,02</DOMAINS>"), (std::vector<std::string>{s(d1), s(d3), s(dn)}));
  // Moves the generator over the threshold without making the studies; the number of rows stays
  // small.
  exec(db(), "alter sequence gen_study_id restart with 300000");
  // The setting is still off, yet 03 is gone again.
  EXPECT_EQ(ids("<DOMAINS>01,,02</DOMAINS>"), (std::vector<std::string>{s(d1), s(dn)}));
  // The large form has to count the same twenty patients.
  EXPECT_EQ(XmlTree(base().GetPatientIDs(searchRequest("Фёдоров"))).count("Objects"), 20u);
}

TEST_F(Seeded, PatientSearchRequestErrors) {
  // An unreadable search request is answered with a message, while GetPatient throws on one.
  EXPECT_EQ(base().GetPatientIDs("<R><NAME>Громов"), "Уточните критерий поиска и повторите запрос");
  // The unreadable request leaves this mark in the Temp folder. The default is empty, so a missing
  // file or key fails the comparison.
  EXPECT_EQ(plat::IniFile(program / "Temp/er.ini").readString("opt", "1", ""), "1");
  EXPECT_EQ(base().GetPatientIDs(searchRequest("Громов", "<BIRTHDATE>31.02.1960</BIRTHDATE>")),
            "Неправильно введена дата рождения");
  EXPECT_EQ(base().GetPatientIDs(searchRequest(" ")), "Уточните критерий поиска и повторите запрос");
  // A database failure is an error, never an empty ("no patient") answer.
  base().CloseMainDatabase();
  // The request is a good one, so the closed database is the only thing that can make it fail.
  EXPECT_THROW(base().GetPatientIDs(searchRequest("Громов")), TMyException);
  EXPECT_THROW(base().GetPatient(createRequest("Громов", "01.01.1950", "1")), TMyException);
}
