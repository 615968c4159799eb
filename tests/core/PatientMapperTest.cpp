// TPatientManager on fresh embedded databases: the name split into three
// columns and joined back, the search criteria, and failures that must not
// pass for results.
#include <gtest/gtest.h>

#include "core/PatientPassword.h"
#include "core/UPatientManager.h"
#include "core/unitMyException.h"
#include "platform/DateTime.h"
#include "tests/core/MapperFixture.h"

using namespace q12;
using testsupport::intOf;
using testsupport::rows;
using testsupport::scalar;
using Value = plat::db::Value;
using Ids = std::vector<std::int32_t>;

namespace {

// Adds patient creation to the fresh database and temporary log folder of the base fixture.
class PatientMapper : public MapperTest {
protected:
  // Uses EXPECT because a fatal ASSERT can't be used in a function that returns a value; after a
  // failed insert the test goes on with the id it got.
  std::int32_t add(const std::string& name, plat::TDateTime born = 0, std::int32_t gender = 1) {
    TPatient p;
    p.SetName(name);
    p.SetBirthDate(born);
    p.SetGender(gender);
    const std::int32_t id = TPatientManager::AddNewPatientIntoDB(db(), p);
    EXPECT_GT(id, 0) << name;
    return id;
  }
};

} // namespace

TEST_F(PatientMapper, NameSplitIntoThreeColumnsAndJoinedBack) {
  const std::int32_t id = add("иванов пётр сергеевич");
  auto raw = rawRow("pacient", id);
  // The input is lower case, so these values also show that names are in upper case by the time
  // they are stored.
  EXPECT_EQ(raw.asText("FAM"), "ИВАНОВ");
  EXPECT_EQ(raw.asText("NAME"), "ПЁТР");
  EXPECT_EQ(raw.asText("PNAME"), "СЕРГЕЕВИЧ");
  EXPECT_EQ(TPatientManager::LoadPatientByID(db(), id)->GetName(), "ИВАНОВ ПЁТР СЕРГЕЕВИЧ");
}

TEST_F(PatientMapper, NullNamePartsLoadAsTheLastNameAlone) {
  const std::int32_t id = add("Петров");
  EXPECT_EQ(rawRow("pacient", id).asText("NAME"), "");
  // Written by direct SQL because saving a one-word name leaves empty text in the other parts, and
  // this test needs real nulls.
  onRow("update pacient set name=null, pname=null where id=:id", id);
  EXPECT_EQ(TPatientManager::LoadPatientByID(db(), id)->GetName(), "ПЕТРОВ");
  // With the last name null, the joined name must not begin with a space. The lower-case 'anna'
  // also shows that loading raises the case, not only saving.
  onRow("update pacient set fam=null, name='anna', pname=null where id=:id", id);
  EXPECT_EQ(TPatientManager::LoadPatientByID(db(), id)->GetName(), "ANNA");
}

TEST_F(PatientMapper, EveryColumnRoundTrips) {
  TPatient p;
  p.SetName("Сидорова Анна");
  p.SetInsuranceCompany("РОСНО");
  p.SetMIP_Seria("АБ");
  p.SetMIP_Num("123456");
  p.SetMIP_ID_Num(std::string(70, '7'));
  // A leap day with a time of 13:45, so that both a shifted date and a surviving time of day would
  // show up in the checks below.
  p.SetBirthDate(plat::encodeDateTime({1980, 2, 29, 13, 45, 0, 0}));
  p.SetOnlyBirthYear(true);
  p.SetGender(0);
  p.SetAddress("г. Москва, ул. Ленина, д. 1");
  p.SetWorkPlace("Завод");
  p.SetInsuranceContract("Д-1");
  p.SetKons(2);
  kdArray kd{};
  // Slots are used from 1 to 5. Filling the first and the last, the latter with the largest 16-bit
  // value, exposes an index shifted by one or a truncated number.
  kd[1] = 21;
  kd[5] = 65535;
  p.SetKD(kd);
  p.SetZone("Зона 3");
  p.SetCard("К-77");
  p.SetVes(64);
  p.SetPasswd("secret");
  // SNILS and the base number get non-default values so that the later checks prove they are not
  // stored; with defaults, the loss would go unnoticed.
  p.SetSNILS("123-456-789 00");
  p.SetBase(5);
  p.SetRemoteID("remote");
  const std::int32_t id = TPatientManager::AddNewPatientIntoDB(db(), p);
  ASSERT_GT(id, 0);

  auto raw = rawRow("pacient", id);
  EXPECT_TRUE(raw.isNull("SNILS")) << "no statement names SNILS";
  EXPECT_TRUE(raw.isNull("BASE"));
  // Five 16-bit numbers, low byte first, make ten bytes: kd[1] = 21 gives 21, 0 at the front and
  // kd[5] = 65535 gives FF FF at the end. Slot 0 is not stored.
  EXPECT_EQ(raw.asBytes("KD"), (byte_array{21, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}));
  EXPECT_EQ(raw.asDate("BIRTH_DATE"), (plat::db::Date{1980, 2, 29})) << "stored as a date";

  auto l = TPatientManager::LoadPatientByID(db(), id);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->GetID(), id);
  EXPECT_EQ(l->GetName(), "СИДОРОВА АННА");
  EXPECT_EQ(l->GetInsuranceCompany(), "РОСНО");
  EXPECT_EQ(l->GetMIP_Seria(), "АБ");
  EXPECT_EQ(l->GetMIP_Num(), "123456");
  EXPECT_EQ(l->GetMIP_ID_Num(), std::string(70, '7'));
  EXPECT_DOUBLE_EQ(l->GetBirthDate(), plat::encodeDate(1980, 2, 29)) << "the time of day is dropped";
  EXPECT_TRUE(l->GetOnlyBirthYear());
  EXPECT_EQ(l->GetGender(), 0);
  EXPECT_EQ(l->GetAddress(), "г. Москва, ул. Ленина, д. 1");
  EXPECT_EQ(l->GetWorkPlace(), "Завод");
  EXPECT_EQ(l->GetInsuranceContract(), "Д-1");
  EXPECT_EQ(l->GetKons(), 2);
  EXPECT_EQ(l->GetKD()[1], 21);
  EXPECT_EQ(l->GetKD()[5], 65535);
  EXPECT_EQ(l->GetZone(), "Зона 3");
  EXPECT_EQ(l->GetCard(), "К-77");
  EXPECT_EQ(l->GetVes(), 64);
  // The password is stored as its hash, never in the clear.
  const std::string hash = l->GetPasswd();
  EXPECT_TRUE(PatientPassword::IsHash(hash)) << hash;
  // The hash is tested through Check instead of being compared with a fixed text; the second call
  // shows that letter case matters.
  EXPECT_EQ(PatientPassword::Check(hash, "secret"), PatientPassword::TCheck::Accepted);
  EXPECT_EQ(PatientPassword::Check(hash, "Secret"), PatientPassword::TCheck::Refused);
  EXPECT_EQ(l->GetSNILS(), "");
  EXPECT_EQ(l->GetBase(), 0);

  // The update starts from the loaded object, so its password field now holds the hash and not
  // "secret". Hashing it again would lock the patient out.
  l->SetName("Сидорова-Котова Анна Ивановна");
  l->SetOnlyBirthYear(false);
  EXPECT_EQ(TPatientManager::UpdatePatientByID(db(), *l, id), id);
  raw = rawRow("pacient", id);
  EXPECT_EQ(raw.asText("FAM"), "СИДОРОВА-КОТОВА");
  EXPECT_EQ(raw.asText("PNAME"), "ИВАНОВНА");
  EXPECT_EQ(raw.asInt("ONLY_BIRTH_YEAR"), 0);
  EXPECT_EQ(raw.asText("PASSWRD"), hash);  // a stored hash is written back as it is
  // Plain text set on a loaded patient must be hashed on update just as on insert.
  l->SetPasswd("новый");
  TPatientManager::UpdatePatientByID(db(), *l, id);
  EXPECT_EQ(PatientPassword::Check(rawRow("pacient", id).asText("PASSWRD"), "новый"),
            PatientPassword::TCheck::Accepted);
}

TEST_F(PatientMapper, NullKdLoadsAsZerosAndMissingRowsAreNone) {
  const std::int32_t id = add("Орлов");
  onRow("update pacient set kd=null, gender=null where id=:id", id);
  auto l = TPatientManager::LoadPatientByID(db(), id);
  ASSERT_TRUE(l);
  // A null KD column has no bytes to decode, so every used slot must come back as 0 instead of
  // holding leftover values.
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(l->GetKD()[i], 0);
  EXPECT_EQ(l->GetGender(), 0);
  EXPECT_EQ(TPatientManager::LoadPatientByID(db(), 9999), nullptr);
  // The drop returns the id it was given even when no such row exists, so its result doesn't tell
  // whether anything was deleted.
  EXPECT_EQ(TPatientManager::DropPatientByID(db(), 9999), 9999);
  EXPECT_EQ(TPatientManager::DropPatientByID(db(), id), id);
  EXPECT_EQ(TPatientManager::LoadPatientByID(db(), id), nullptr);
}

TEST_F(PatientMapper, SearchByBirthYearWindowAndGender) {
  // The dates sit on both sides of each end of 1970, so a window that is off by one day at either
  // end changes the result.
  const std::int32_t dec69 = add("Смирнов А", plat::encodeDate(1969, 12, 31), 1);
  const std::int32_t jan70 = add("Смирнов Б", plat::encodeDate(1970, 1, 1), 1);
  const std::int32_t dec70 = add("Смирнова В", plat::encodeDate(1970, 12, 31), 0);
  const std::int32_t jan71 = add("Смирнов Г", plat::encodeDate(1971, 1, 1), 1);
  const std::int32_t other = add("Кузнецов Д", plat::encodeDate(1970, 6, 1), 1);

  auto search = [&](const std::string& fam, std::int32_t by, std::int32_t sex, const std::string& name = "") {
    // A birth year of 0 and a gender of -1 switch those criteria off. The last argument matches no
    // patient here, yet rows are still found, so it takes no part in the search.
    return TPatientManager::SearchPatientByData(db(), fam, name, "", by, sex, "ignored");
  };
  // The lists are compared element by element, so the order counts too: ids come back in the order
  // the patients were added.
  EXPECT_EQ(search("", 1970, -1), (Ids{jan70, dec70, other}));
  EXPECT_EQ(search("", 1970, 1), (Ids{jan70, other}));
  EXPECT_EQ(search("", 1970, 0), (Ids{dec70}));
  // "СМИРНОВА" is left out because the whole last name must be equal; a shared beginning is not
  // enough.
  EXPECT_EQ(search("СМИРНОВ", 0, -1), (Ids{dec69, jan70, jan71}));
  EXPECT_EQ(search("СМИРНОВ", 1970, -1), (Ids{jan70}));
  EXPECT_EQ(search("", 0, -1), (Ids{dec69, jan70, dec70, jan71, other})) << "no criterion: every patient";
  EXPECT_EQ(search("", 0, -1, "Б"), (Ids{jan70})) << "the first name alone";
  EXPECT_TRUE(search("", 1972, -1).empty());
}

TEST_F(PatientMapper, SearchComparesNamesAsValuesNotAsPatterns) {
  const std::int32_t plain = add("Иванов Иван");
  const std::int32_t percent = add("Ив% Иван");
  const std::int32_t underscore = add("Иван_в Пётр");
  auto byFam = [&](const std::string& fam) {
    return TPatientManager::SearchPatientByData(db(), fam, "", "", 0, -1, "");
  };
  // Read as a pattern, "ИВ%" would match all three last names, and "ИВАН_В" on the next check
  // would also match "ИВАНОВ".
  EXPECT_EQ(byFam("ИВ%"), (Ids{percent}));
  EXPECT_EQ(byFam("ИВАН_В"), (Ids{underscore}));
  EXPECT_EQ(byFam("ИВАНОВ"), (Ids{plain}));
  EXPECT_TRUE(byFam("%").empty());
  // The quote has to remain part of the searched value; if it ended the SQL text, the added
  // condition would return every patient.
  EXPECT_TRUE(byFam("ИВАНОВ' or '1'='1").empty());
  EXPECT_TRUE(byFam("иванов").empty()) << "the case the stored names have";
  EXPECT_EQ(TPatientManager::SearchPatientByData(db(), "", "_", "", 0, -1, ""), Ids{});
  EXPECT_EQ(TPatientManager::SearchPatientByData(db(), "", "ИВАН", "", 0, -1, ""), (Ids{plain, percent}));
}

TEST_F(PatientMapper, FailedInsertGivesZeroAndOneLogLineAndNoRow) {
  TPatient p;
  std::string longName;
  // The letter is appended as a string because it takes more than one byte in UTF-8 and doesn't
  // fit a `char`.
  for (int i = 0; i < 31; ++i) longName += "Я";  // one character beyond the column
  p.SetName(longName + " Имя");
  EXPECT_EQ(TPatientManager::AddNewPatientIntoDB(db(), p), 0);
  const auto log = operationLog();
  // Fatal, since the next line reads `log[0]`. The exact count also catches a failure that is
  // logged twice.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find(": AddNewPatientIntoDB, Error creating patient:"), std::string::npos) << log[0];
  EXPECT_EQ(intOf(scalar(db(), "select count(*) from pacient")), 0);
}

TEST_F(PatientMapper, FailedSearchRaisesInsteadOfAnEmptyList) {
  // A matching patient exists, so an empty answer from the lost connection would be a wrong result
  // and not a plausible one.
  add("Иванов");
  plat::db::Database lost = lostConnection();
  try {
    TPatientManager::SearchPatientByData(lost, "ИВАНОВ", "", "", 0, -1, "");
    FAIL() << "a failed search answered a list";
  } catch (const TMyException& e) {
    // `rfind` with start position 0 can match only at the very beginning, so this is a starts-with
    // test.
    EXPECT_EQ(std::string(e.what()).rfind("Error loading patient:", 0), 0u) << e.what();
  }
  const auto log = operationLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find(": SearchPatientByData, Error loading patient:"), std::string::npos) << log[0];
  // Loading by id raises the database error instead of returning null, which keeps null for a row
  // that doesn't exist.
  EXPECT_THROW(TPatientManager::LoadPatientByID(lost, 1), plat::db::Error);
}
