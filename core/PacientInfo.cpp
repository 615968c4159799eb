/*
 * Implements the properties over the packed card, name and registration records of a study. Texts
 * are upper-cased, except the comment, and range-checked numbers keep their old value when the new
 * one is refused. Years may be held with two digits; reading them resolves the century from the
 * clock, and the birth year is further limited by the registration year. The clear methods leave
 * day and month at 1, so that a cleared record still yields dates.
 */
#include "core/PacientInfo.h"

#include <stdexcept>

#include "platform/Cp1251.h"

namespace Q12_NS {

namespace {

int currentYear() { return plat::decodeDateTime(plat::now()).year; }

// A date-time of the parts when they form one, else the fallback.
plat::TDateTime dateOr(const plat::DateTimeParts& p, plat::TDateTime fallback) {
  try {
    return plat::encodeDateTime(p);
  } catch (const std::invalid_argument&) {
    // Only std::invalid_argument leads to the fallback; any other exception reaches the caller.
    return fallback;
  }
}

plat::TDateTime jan2000() { return plat::encodeDate(2000, 1, 1); }

template <std::size_t N>
void setUpper(ShortStr<N>& field, std::string_view v) {
  field.set(plat::upperRu(v));
}

// Stores v into a 16-bit card field when it is at least lo (and at most hi).
void setRange(plat::PI16& field, int v, int lo, int hi = 32767) {
  if (v >= lo && v <= hi) field = v;
}

} // namespace

// With 2024 as the year, 24 gives 2024 and 25 gives 1925, so a two-digit value lands in the
// hundred years ending with 2024. A value of 1900 or more is already whole.
int ResolveTwoDigitYear(int y, int year) {
  if (y >= 1900) return y;
  return y > year % 100 ? y + 1900 : y + 2000;
}

int ResolveTwoDigitYear(int y) { return ResolveTwoDigitYear(y, currentYear()); }

std::int16_t TPacientInfoBase::BirthYear() const {
  int y = FInfo.Gr;
  y = y < 1900 ? ResolveTwoDigitYear(y) : y;
  // A birth cannot follow the registration: with the clock in 2024 a stored 10 first becomes 2010,
  // and a registration in 2005 moves it to 1910.
  if (y > InputYear()) y -= 100;
  return plat::checkedCast<std::int16_t>(y);
}

// Negative values, 100 to 999 and values above 9999 match no branch and leave the year as it was.
void TPacientInfoBase::SetBirthYear(int v) {
  if (v >= 0 && v <= 99) FInfo.Gr = v;
  else if (v >= 1000 && v <= 1899) FInfo.Gr = v % 100;
  else if (v >= 1900 && v <= 9999) FInfo.Gr = v;
}

plat::TDateTime TPacientInfoBase::Birthday() const {
  plat::DateTimeParts p;
  // The year comes from the card and not from God_r; only day and month are taken from the name
  // record.
  p.year = BirthYear();
  p.month = FInfoEx.Mes_r;
  p.day = FInfoEx.Den_r;
  return dateOr(p, jan2000());
}

void TPacientInfoBase::SetBirthday(plat::TDateTime d) {
  const plat::DateTimeParts p = plat::decodeDateTime(d);
  FInfoEx.Den_r = p.day;
  FInfoEx.Mes_r = p.month;
  FInfoEx.God_r = p.year % 100;
}

plat::TDateTime TPacientInfoBase::InputDate() const {
  plat::DateTimeParts p;
  p.year = InputYear();
  p.month = FKat.Mesv;
  p.day = FKat.DenV;
  p.hour = FKat.Hourv;
  p.minute = FKat.Minv;
  p.second = FKat.Secv;
  return dateOr(p, jan2000());
}

void TPacientInfoBase::SetInputDate(plat::TDateTime d) {
  const plat::DateTimeParts p = plat::decodeDateTime(d);
  // InputYear restores the century from the clock, so the round trip holds for the hundred years
  // up to the current one: in 2024, for 1925 to 2024.
  FKat.Godv = p.year % 100;
  FKat.Mesv = p.month;
  FKat.DenV = p.day;
  FKat.Hourv = p.hour;
  FKat.Minv = p.minute;
  FKat.Secv = p.second;
}

std::int16_t TPacientInfoBase::InputYear() const {
  const std::int32_t y = FKat.Godv;
  return plat::checkedCast<std::int16_t>(y >= 1900 ? y : ResolveTwoDigitYear(y));
}

void TPacientInfoBase::SetFIO(std::string_view v) { setUpper(FInfo.FIO, v); }
void TPacientInfoBase::SetLastName(std::string_view v) { setUpper(FInfoEx.Fam, v); }
void TPacientInfoBase::SetFirstName(std::string_view v) { setUpper(FInfoEx.Ima, v); }
void TPacientInfoBase::SetMiddleName(std::string_view v) { setUpper(FInfoEx.Otec, v); }
void TPacientInfoBase::SetPolicyNum(std::string_view v) { setUpper(FInfo.Mr, v); }
void TPacientInfoBase::SetAddress(std::string_view v) { setUpper(FInfo.adres, v); }
void TPacientInfoBase::SetArea(std::string_view v) { setUpper(FInfo.Ucast, v); }
void TPacientInfoBase::SetDoctor(std::string_view v) { setUpper(FInfo.wrac, v); }
void TPacientInfoBase::SetComment(std::string_view v) { FInfo.Q.set(v); }

// Any text other than "Ж", including the empty one left by ClearInfo, reads as male.
TSex TPacientInfoBase::Sex() const { return FInfo.POL.str() == "Ж" ? TSex::sFemale : TSex::sMale; }
void TPacientInfoBase::SetSex(TSex v) { FInfo.POL.set(v == TSex::sFemale ? "Ж" : "М"); }

// The setter accepts larger counts, so the field may hold 120 while this returns 0.
std::int16_t TPacientInfoBase::DaysAfterInfarct() const { return FInfo.dni > 90 ? 0 : FInfo.dni; }
void TPacientInfoBase::SetDaysAfterInfarct(int v) { setRange(FInfo.dni, v, 0); }
void TPacientInfoBase::SetADS(int v) { setRange(FInfo.ads, v, 0); }
void TPacientInfoBase::SetADD(int v) { setRange(FInfo.add, v, 0); }
void TPacientInfoBase::SetDiagnosCode1(int v) { setRange(FInfo.kd1, v, 0); }
void TPacientInfoBase::SetDiagnosCode2(int v) { setRange(FInfo.kd2, v, 0); }
void TPacientInfoBase::SetInterelectrodeDistance(int v) { setRange(FInfo.rast_el, v, 0); }
void TPacientInfoBase::SetTestECGType(int v) { setRange(FInfo.tm10, v, 0); }
// Shares tm10 with SetTestECGType, so each setter overwrites the other's value; only the accepted
// range differs.
void TPacientInfoBase::SetAdditLeadsType(int v) { setRange(FInfo.tm10, v, 0, 6); }
std::int16_t TPacientInfoBase::Constitution() const { return FInfo.kons >= 0 && FInfo.kons <= 2 ? FInfo.kons : 0; }
void TPacientInfoBase::SetConstitution(int v) { setRange(FInfo.kons, v, 0, 2); }
void TPacientInfoBase::SetMedicamentCode(int v) { setRange(FInfo.medik, v, 0); }
void TPacientInfoBase::SetLongLeadType(int v) { setRange(FInfo.ves, v, 0, 2); }
void TPacientInfoBase::SetLongLeadReg(int v) { FInfo.dlit0 = v; }
void TPacientInfoBase::SetTestNeb(int v) { setRange(FInfo.rost, v, 0); }

void TPacientInfoBase::ClearInfo() {
  for (plat::PI16* f : {&FInfo.dni, &FInfo.Gr, &FInfo.ads, &FInfo.add, &FInfo.kd1, &FInfo.kd2, &FInfo.rast_el,
                        &FInfo.dlit0, &FInfo.tm10, &FInfo.kons, &FInfo.medik, &FInfo.ves, &FInfo.rost})
    *f = 0;
  FInfo.FIO.set("");
  FInfo.POL.set("");
  FInfo.Mr.set("");
  FInfo.adres.set("");
  FInfo.Ucast.set("");
  FInfo.wrac.set("");
  FInfo.Q.set("");
}

void TPacientInfoBase::ClearInfoEx() {
  FInfoEx.Fam.set("");
  FInfoEx.Ima.set("");
  FInfoEx.Otec.set("");
  FInfoEx.Den_r = 1;
  FInfoEx.Mes_r = 1;
  FInfoEx.God_r = 0;
}

void TPacientInfoBase::ClearKat() {
  FKat.Fi5.set("");
  FKat.Godv = 0;
  // Month 0 or day 0 would form no date. With year 0 resolved to 2000, the cleared stamp reads as
  // 1 January 2000, 00:00:00.
  FKat.Mesv = 1;
  FKat.DenV = 1;
  FKat.Hourv = 0;
  FKat.Minv = 0;
  FKat.Secv = 0;
  FKat.Kr = 0;
  FKat.Kw = 0;
}

void TPacientInfoBase::ClearShared() {
  ClearInfo();
  ClearInfoEx();
  ClearKat();
  FPacientNum = 0;
}

} // namespace Q12_NS
