// Unit PacientInfo: the study record TPacientInfo, the working record of one
// patient's study. The record is built differently for the server and for
// the engine library; both builds share the part declared here,
// TPacientInfoBase: the patient card, the name parts and birth date, the
// registration stamp, the lead layout, the urgency flag and conclusion
// codes, the rate, length and channel count of the main ECG, and the
// properties over them.
//
// TPacientInfo itself adds what its build needs:
//  - the engine build (core/PacientInfoEngine.h): two signal arrays of
//    12 x 70,000 samples and the import results (rate, length, channels,
//    lead groups, lead code of each channel, series position);
//  - the server build (service/record/PacientInfo.h): the ECG objects of the
//    study, the signal, test and long-lead arrays of 12 x 60,000 samples,
//    the texts and identifiers of the study row, the database writes and
//    loads, the doctor's decision and the legacy record files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Build.h"
#include "core/Glob.h"
#include "core/StringConv.h"
#include "platform/Checked.h"
#include "platform/DateTime.h"
#include "platform/Packed.h"

namespace Q12_NS {

// Name parts and birth date (127 bytes).
struct ishod_d {
  ShortStr<16> Fam;   // surname
  ShortStr<16> Ima;   // first name
  ShortStr<16> Otec;  // patronymic
  plat::PU16 Den_r;   // birth day
  plat::PU16 Mes_r;   // birth month
  plat::PU16 God_r;   // birth year modulo 100
  ShortStr<16> D_s1;  // carried, not used
  ShortStr<48> D_s2;  // carried, not used
  plat::PU16 D_w1;    // carried, not used
  plat::PU16 D_w2;    // carried, not used
};
static_assert(sizeof(ishod_d) == 127);
static_assert(offsetof(ishod_d, Ima) == 17);
static_assert(offsetof(ishod_d, Otec) == 34);
static_assert(offsetof(ishod_d, Den_r) == 51);
static_assert(offsetof(ishod_d, Mes_r) == 53);
static_assert(offsetof(ishod_d, God_r) == 55);
static_assert(offsetof(ishod_d, D_s1) == 57);
static_assert(offsetof(ishod_d, D_s2) == 74);
static_assert(offsetof(ishod_d, D_w1) == 123);
static_assert(offsetof(ishod_d, D_w2) == 125);

// Registration stamp (32 bytes; the record of the legacy catalogue kat.dta).
struct katal {
  ShortStr<5> Fi5;
  plat::PI32 Godv;   // year: two digits when set through InputDate, else the whole year
  plat::PI32 Mesv;   // month
  plat::PI32 DenV;   // day
  plat::PI32 Hourv;  // hour
  plat::PI32 Minv;   // minute
  plat::PI32 Secv;   // second
  plat::U8 Kr;       // work code
  plat::U8 Kw;       // doctor code
};
static_assert(sizeof(katal) == 32);
static_assert(offsetof(katal, Godv) == 6);
static_assert(offsetof(katal, Secv) == 26);
static_assert(offsetof(katal, Kr) == 30);
static_assert(offsetof(katal, Kw) == 31);

enum class TSex { sMale = 0, sFemale = 1 };

// A stored year y below 1900 read as the last two digits of a year: y + 1900
// when y is greater than the last two digits of currentYear, else y + 2000.
int ResolveTwoDigitYear(int y, int currentYear);
// The same with the current year of the clock.
int ResolveTwoDigitYear(int y);

// The part of TPacientInfo common to both builds; never made on its own.
class TPacientInfoBase {
public:
  // A study record is never copied as a whole.
  TPacientInfoBase(const TPacientInfoBase&) = delete;
  TPacientInfoBase& operator=(const TPacientInfoBase&) = delete;

  std::uint32_t FPacientNum = 0;  // the study (record) number
  bool FAutoLoadInfo = true;
  bool FGroupeLoad = false;
  ishod_d FInfoEx{};              // name parts, birth day and month
  Ishod FInfo{};                  // the patient card
  katal FKat{};                   // registration date-time and two codes
  Otved FOO{};                    // lead layout
  Zaklu FZaklu{};                 // urgency and the ten conclusion codes
  std::int32_t LeadsCount = 0;    // channels of the main ECG
  std::int32_t mainFrequency = 0; // sampling rate of the held samples, per second
  std::int32_t LenghtECGSec = 0;  // length of the ECG in seconds

  // Properties. A setter given a value outside its range leaves the field
  // unchanged; texts are stored length-prefixed in Windows-1251, cut to the
  // field's length (upper-cased where stated).
  std::uint32_t PacientNum() const { return FPacientNum; }
  void SetPacientNum(std::uint32_t v) { FPacientNum = v; }
  bool AutoLoadInfo() const { return FAutoLoadInfo; }
  void SetAutoLoadInfo(bool v) { FAutoLoadInfo = v; }
  bool GroupeLoad() const { return FGroupeLoad; }
  void SetGroupeLoad(bool v) { FGroupeLoad = v; }
  bool Kefra() const { return FOO.ecg_type == 1; }

  // Birth year: a two-digit value resolved by the two-digit rule, 100 less
  // when that would be after InputYear. Writing: 0..99 stored as given,
  // 1,000..1,899 as the last two digits, 1,900..9,999 as the whole year.
  std::int16_t BirthYear() const;
  void SetBirthYear(int v);
  std::int16_t BirthYear2Digit() const { return FInfo.Gr; }
  // Birth date from BirthYear and the stored day and month; 1 January 2000
  // when they form no valid date. Writing stores day, month and year modulo
  // 100 into the name record (the card's year is not changed).
  plat::TDateTime Birthday() const;
  void SetBirthday(plat::TDateTime d);
  // Registration stamp: the year resolved by the two-digit rule when below
  // 1900; 1 January 2000 00:00:00 when no valid date-time. Writing stores
  // the year modulo 100 and month, day, hour, minute, second.
  plat::TDateTime InputDate() const;
  void SetInputDate(plat::TDateTime d);
  std::int16_t InputYear() const;
  std::int16_t InputMonth() const { return plat::checkedCast<std::int16_t>(FKat.Mesv.get()); }
  std::int16_t InputDay() const { return plat::checkedCast<std::int16_t>(FKat.DenV.get()); }
  std::uint8_t WorkCode() const { return FKat.Kr; }
  void SetWorkCode(std::uint8_t v) { FKat.Kr = v; }
  std::uint8_t DoctorCode() const { return FKat.Kw; }
  void SetDoctorCode(std::uint8_t v) { FKat.Kw = v; }

  std::string FIO() const { return FInfo.FIO.str(); }
  void SetFIO(std::string_view v);
  std::string LastName() const { return FInfoEx.Fam.str(); }
  void SetLastName(std::string_view v);
  std::string FirstName() const { return FInfoEx.Ima.str(); }
  void SetFirstName(std::string_view v);
  std::string MiddleName() const { return FInfoEx.Otec.str(); }
  void SetMiddleName(std::string_view v);
  // sFemale when the sex letter is exactly "Ж"; writes "Ж" or "М".
  TSex Sex() const;
  void SetSex(TSex v);
  std::string SexS() const { return FInfo.POL.str(); }
  // A day count above 90 reads as 0.
  std::int16_t DaysAfterInfarct() const;
  void SetDaysAfterInfarct(int v);
  std::int16_t ADS() const { return FInfo.ads; }
  void SetADS(int v);
  std::int16_t ADD() const { return FInfo.add; }
  void SetADD(int v);
  std::string PolicyNum() const { return FInfo.Mr.str(); }
  void SetPolicyNum(std::string_view v);
  std::string Address() const { return FInfo.adres.str(); }
  void SetAddress(std::string_view v);
  std::string Area() const { return FInfo.Ucast.str(); }
  void SetArea(std::string_view v);
  std::string Doctor() const { return FInfo.wrac.str(); }
  void SetDoctor(std::string_view v);
  std::int16_t DiagnosCode1() const { return FInfo.kd1; }
  void SetDiagnosCode1(int v);
  std::int16_t DiagnosCode2() const { return FInfo.kd2; }
  void SetDiagnosCode2(int v);
  // The abbreviated conclusion text (case kept, at most 100 characters).
  std::string Comment() const { return FInfo.Q.str(); }
  void SetComment(std::string_view v);
  std::int16_t InterelectrodeDistance() const { return FInfo.rast_el; }
  void SetInterelectrodeDistance(int v);
  std::int16_t TestECGType() const { return FInfo.tm10; }
  void SetTestECGType(int v);
  std::int16_t AdditLeadsType() const { return FInfo.tm10; }
  void SetAdditLeadsType(int v);
  // 0..2, anything else reads as 0.
  std::int16_t Constitution() const;
  void SetConstitution(int v);
  std::int16_t MedicamentCode() const { return FInfo.medik; }
  void SetMedicamentCode(int v);
  std::int16_t LongLeadType() const { return FInfo.ves; }
  void SetLongLeadType(int v);
  std::int16_t LongLeadReg() const { return FInfo.dlit0; }
  void SetLongLeadReg(int v);
  std::int16_t TestNeb() const { return FInfo.rost; }
  void SetTestNeb(int v);
  const Otved& OO() const { return FOO; }

  // In the card: dni, Gr, ads, add, kd1, kd2, rast_el, dlit0, tm10, kons,
  // medik, ves, rost := 0; FIO, POL, Mr, adres, Ucast, wrac, Q emptied
  // (WorkPlace and Q_din keep their content).
  void ClearInfo();
  // Name parts emptied; birth day 1, month 1, year 0.
  void ClearInfoEx();
  // Registration stamp: Fi5 emptied, year 0, month 1, day 1, the rest 0.
  void ClearKat();

protected:
  TPacientInfoBase() = default;
  ~TPacientInfoBase() = default;
  // ClearInfo, ClearInfoEx, ClearKat and PacientNum 0: what ClearAll of
  // either build starts with.
  void ClearShared();
};

} // namespace Q12_NS
