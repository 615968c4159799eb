// The engine build of the study record.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/PacientInfoEngine.h"
#include "platform/DateTime.h"

using namespace q12e;

namespace {

// On the heap, because a record holds two signal arrays that reach lead 12 and sample 70000.
std::unique_ptr<TPacientInfo> fresh() { return std::make_unique<TPacientInfo>(); }

// Tests that depend on the current year ask the clock, so they do not go stale when the year
// changes.
int thisYear() { return plat::decodeDateTime(plat::now()).year; }

} // namespace

TEST(PacientInfo, AFreshRecordReadsTheDefaults) {
  auto r = fresh();
  EXPECT_EQ(r->InputDate(), plat::encodeDateTime({2000, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(r->BirthYear(), 2000);  // year 0 is never greater than the current year's last two digits
  EXPECT_EQ(r->Birthday(), plat::encodeDate(2000, 1, 1));
  EXPECT_EQ(r->Sex(), TSex::sMale);
  EXPECT_EQ(r->Constitution(), 0);
  EXPECT_EQ(r->PacientNum(), 0u);
  EXPECT_TRUE(r->AutoLoadInfo());
  EXPECT_FALSE(r->GroupeLoad());
}

TEST(PacientInfo, TwoDigitYears) {
  // A two-digit year up to the last two digits of the current year belongs to this century, a
  // greater one to the century before: against 2026, 26 gives 2026 and 27 gives 1927.
  EXPECT_EQ(ResolveTwoDigitYear(26, 2026), 2026);
  EXPECT_EQ(ResolveTwoDigitYear(27, 2026), 1927);
  EXPECT_EQ(ResolveTwoDigitYear(45, 2026), 1945);
  EXPECT_EQ(ResolveTwoDigitYear(12, 2026), 2012);
  EXPECT_EQ(ResolveTwoDigitYear(0, 2099), 2000);
  // A year already written in full is returned unchanged.
  EXPECT_EQ(ResolveTwoDigitYear(1950, 2026), 1950);

  // A stored two-digit year resolves against the clock's year (2026 or later here).
  auto r = fresh();
  // Registration in the clock's year keeps the rule about births after registration out of the
  // first two checks.
  r->SetInputDate(plat::encodeDateTime({thisYear(), 6, 1, 9, 0, 0, 0}));
  // The field is written directly, as a stored record would have it. 45 resolves to 1945 as long
  // as the clock's last two digits are below 45.
  r->FInfo.Gr = 45;
  EXPECT_EQ(r->BirthYear(), 1945);
  r->FInfo.Gr = 12;
  EXPECT_EQ(r->BirthYear(), 2012);
  // A birth year after the registration year is a century earlier.
  r->SetInputDate(plat::encodeDateTime({2010, 6, 1, 9, 0, 0, 0}));
  // 12 resolves to 2012 by the clock, which is after the registration in 2010, so the result
  // becomes 1912.
  EXPECT_EQ(r->BirthYear(), 1912);
}

TEST(PacientInfo, BirthYearSetterRanges) {
  auto r = fresh();
  // A year out of range is ignored and the old value stays: first the 0 of a fresh record, and
  // later 1950 after 150, -5 and 10000.
  r->SetBirthYear(1500);
  EXPECT_EQ(r->BirthYear2Digit(), 0);
  r->SetBirthYear(1950);
  // Despite its name, this getter returns the stored value as it is, here all four digits.
  EXPECT_EQ(r->BirthYear2Digit(), 1950);
  EXPECT_EQ(r->BirthYear(), 1950);
  r->SetBirthYear(150);
  EXPECT_EQ(r->BirthYear2Digit(), 1950);
  r->SetBirthYear(-5);
  EXPECT_EQ(r->BirthYear2Digit(), 1950);
  r->SetBirthYear(10000);
  EXPECT_EQ(r->BirthYear2Digit(), 1950);
  // A patient born more than a hundred years ago keeps the whole year.
  r->SetInputDate(plat::encodeDateTime({2026, 3, 1, 8, 0, 0, 0}));
  // Had the year been stored as 20, it would have resolved to 2020. Stored whole, it stays 1920,
  // 106 years before the registration.
  r->SetBirthYear(1920);
  EXPECT_EQ(r->BirthYear(), 1920);
}

TEST(PacientInfo, BirthdayKeepsDayAndMonth) {
  auto r = fresh();
  r->SetInputDate(plat::encodeDateTime({2026, 3, 1, 8, 0, 0, 0}));
  r->SetBirthYear(1951);
  r->SetBirthday(plat::encodeDate(1951, 5, 2));
  EXPECT_EQ(r->Birthday(), plat::encodeDate(1951, 5, 2));
  EXPECT_EQ(r->BirthYear2Digit(), 1951);  // the birthday does not change the card's year
  // The fields now say 31 February. An impossible date falls back as a whole to 1 January 2000,
  // and the valid year 1951 is not kept in it.
  r->FInfoEx.Den_r = 31;
  r->FInfoEx.Mes_r = 2;
  EXPECT_EQ(r->Birthday(), plat::encodeDate(2000, 1, 1));
}

TEST(PacientInfo, InputDateStoresTheYearModulo100) {
  auto r = fresh();
  r->SetInputDate(plat::encodeDateTime({2026, 12, 18, 10, 30, 15, 700}));
  // Only 26 is stored for 2026; InputYear() adds the century again.
  EXPECT_EQ(r->FKat.Godv, 26);
  EXPECT_EQ(r->InputYear(), 2026);
  EXPECT_EQ(r->InputMonth(), 12);
  EXPECT_EQ(r->InputDay(), 18);
  EXPECT_EQ(r->InputDate(), plat::encodeDateTime({2026, 12, 18, 10, 30, 15, 0}));  // milliseconds dropped
  // As with the birthday, one impossible part makes the whole date and time fall back to the
  // default.
  r->FKat.DenV = 32;
  EXPECT_EQ(r->InputDate(), plat::encodeDateTime({2000, 1, 1, 0, 0, 0, 0}));
}

TEST(PacientInfo, PropertyRanges) {
  auto r = fresh();
  // Ranges are kept on both sides: the getter reads a stored value outside 0 to 90 as 0, and the
  // setter ignores such a value and leaves the last good one. Writing the field directly is the
  // way to reach the getter's check.
  r->FInfo.dni = 91;
  EXPECT_EQ(r->DaysAfterInfarct(), 0);
  r->SetDaysAfterInfarct(90);
  EXPECT_EQ(r->DaysAfterInfarct(), 90);
  r->SetDaysAfterInfarct(-1);
  EXPECT_EQ(r->DaysAfterInfarct(), 90);
  // Values just above and just below the range 0 to 2 both read as 0.
  for (int k : {3, -1}) {
    r->FInfo.kons = k;
    EXPECT_EQ(r->Constitution(), 0) << k;
  }
  r->SetConstitution(2);
  EXPECT_EQ(r->Constitution(), 2);
  r->SetConstitution(3);
  EXPECT_EQ(r->Constitution(), 2);
  r->SetAdditLeadsType(6);
  EXPECT_EQ(r->AdditLeadsType(), 6);
  r->SetAdditLeadsType(7);
  EXPECT_EQ(r->AdditLeadsType(), 6);
  r->SetLongLeadType(2);
  // Refused, so the 2 set before it remains.
  r->SetLongLeadType(3);
  EXPECT_EQ(r->LongLeadType(), 2);
  r->SetTestECGType(15);
  EXPECT_EQ(r->TestECGType(), 15);
  r->SetDiagnosCode1(21);
  r->SetDiagnosCode1(-3);
  EXPECT_EQ(r->DiagnosCode1(), 21);
}

TEST(PacientInfo, TextsAreCutByCharactersAndUpperCased) {
  auto r = fresh();
  std::string name;
  // The letter takes two bytes in UTF-8. Of 120 letters 90 are kept, which is 180 bytes; a cut at
  // 90 bytes would leave only 45.
  for (int i = 0; i < 120; ++i) name += "ж";
  r->SetFIO(name);
  std::string expected;
  for (int i = 0; i < 90; ++i) expected += "Ж";
  EXPECT_EQ(r->FIO(), expected);
  r->SetComment("синусовый Ритм");
  EXPECT_EQ(r->Comment(), "синусовый Ритм");  // case kept
  r->SetLastName("иванов");
  EXPECT_EQ(r->LastName(), "ИВАНОВ");
  r->SetSex(TSex::sFemale);
  EXPECT_EQ(r->SexS(), "Ж");
  EXPECT_EQ(r->Sex(), TSex::sFemale);
}

TEST(PacientInfo, ClearInfoKeepsWorkPlaceAndTheSecondComment) {
  auto r = fresh();
  // These two fields are filled directly, and they are the ones that ClearInfo must leave alone
  // while it resets the first comment and the diagnosis code.
  r->FInfo.WorkPlace.set("ЗАВОД");
  r->FInfo.Q_din.set("второй");
  r->SetComment("первый");
  r->SetDiagnosCode2(7);
  r->ClearInfo();
  EXPECT_EQ(r->FInfo.WorkPlace.str(), "ЗАВОД");
  EXPECT_EQ(r->FInfo.Q_din.str(), "второй");
  EXPECT_EQ(r->Comment(), "");
  EXPECT_EQ(r->DiagnosCode2(), 0);
}

TEST(PacientInfo, TheEngineBuildHoldsTwelveLeadsOf70000Samples) {
  auto r = fresh();
  // 500 samples per second for 20 s make the 10000 samples given as the last argument.
  r->StartSignal(500, 20, 12, 10000);
  EXPECT_EQ(r->HeldSamples(), 10000);
  // Indexes run up to and including 70000; the next one throws instead of writing past the lead.
  r->FT_WithOut_Filter[12][70000] = 5;
  EXPECT_THROW((void)r->FT_WithOut_Filter[12][70001], plat::RangeError);
  auto filtered = std::make_unique<TPacientInfo::Signal>();
  (*filtered)[3][7] = -12;
  r->SetT_With_Filter(*filtered);
  EXPECT_EQ(r->T_With_Filter()[3][7], -12);
  EXPECT_EQ(r->T_WithOut_Filter()[3][7], -12);  // both arrays take the signal
  // The 5 written here earlier is gone: the setter replaces the whole array, not just the samples
  // that are not zero.
  EXPECT_EQ(r->T_WithOut_Filter()[12][70000], 0);

  // HeldSamples() is limited to the size of the arrays, so a loop up to it stays within their
  // indexes even when the recording claims 90000.
  r->StartSignal(1000, 90, 12, 90000);  // more than the arrays hold
  EXPECT_EQ(r->HeldSamples(), 70000);
  // With no sample count stored, the number is worked out from rate and length: 250 * 10 = 2500.
  r->SamplesPerLead = 0;
  r->mainFrequency = 250;
  r->LenghtECGSec = 10;
  EXPECT_EQ(r->HeldSamples(), 2500);

  r->FT_With_Filter[1][1] = 9;
  r->SetPacientNum(3);
  r->ClearAll();
  EXPECT_EQ(r->PacientNum(), 0u);
  EXPECT_EQ(r->T_With_Filter()[1][1], 0);
}
