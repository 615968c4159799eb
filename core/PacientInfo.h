// Unit PacientInfo: the study record TPacientInfo, the working record of one
// patient's study: the patient card, the name parts and birth date, the
// registration stamp, the lead layout, the urgency flag and conclusion
// codes, and the signal arrays.
//
// The parts below are common to both builds. The engine build (Q12_ENGINE)
// adds what the engine's import, driver and sample loader use: two signal
// arrays of 12 x 70,000 samples (the signal and its working copy) and the
// import results (rate, length, channels, lead groups, lead code of each
// channel, series position). The server build adds its database, legacy
// file, ECG object and decision parts under the same structure.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Build.h"
#include "core/Glob.h"
#include "core/StringConv.h"
#include "platform/Checked.h"
#include "platform/DateTime.h"
#include "platform/Packed.h"
#if !Q12_ENGINE
#include <cstddef>
#include <vector>

#include "platform/db/Db.h"

struct _xmlNode;  // libxml2's element node
#endif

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

#if !Q12_ENGINE
// The thirteen measurements an expert confirms or corrects for a study
// (50 bytes): heart rate lowest, average and highest, electrical axis and its
// direction code, Sokolow index, PQ, P, QRS, QT, QT dispersion, QT corrected
// after Bazett and after Fridericia. Kept in table DOCTORVALUES, one row per
// study, and exchanged with clients as the XML element DoctorValues.
struct TDoctorValues {
  plat::PF32 MinCSS, CSS, MaxCSS;
  plat::PF32 ElOs;
  plat::PI16 ElOsDirect;
  plat::PF32 Sokolov;
  plat::PF32 PQ, P, QRS, QT, QTd, QTcB, QTcF;
};
static_assert(sizeof(TDoctorValues) == 50);
static_assert(offsetof(TDoctorValues, ElOsDirect) == 16);
static_assert(offsetof(TDoctorValues, QTcF) == 46);

// The institution (expert) name of the server; an edition of the doctor's
// decision is stored under it.
extern std::string Instit;
#endif

// A stored year y below 1900 read as the last two digits of a year: y + 1900
// when y is greater than the last two digits of currentYear, else y + 2000.
int ResolveTwoDigitYear(int y, int currentYear);
// The same with the current year of the clock.
int ResolveTwoDigitYear(int y);

class TPacientInfo {
public:
  TPacientInfo();
  // A study record is never copied as a whole.
  TPacientInfo(const TPacientInfo&) = delete;
  TPacientInfo& operator=(const TPacientInfo&) = delete;

  // Fields common to both builds.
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
  // ClearInfo, ClearInfoEx, ClearKat, PacientNum 0, then the build's own
  // fields and signal arrays (ClearECGData).
  void ClearAll();

#if Q12_ENGINE
  // Engine build ------------------------------------------------------------
  // The object holds its signal arrays (3.4 MB): create it on the heap.
  //
  // Samples of one record: [channel 1..12][sample 1..70,000] in 0.01 mV;
  // the channel of a sample is its lead code for the system's layouts.
  using Signal = plat::Arr2<plat::I16, 1, 12, 1, 70000>;
  Signal FT_WithOut_Filter{};  // the signal as imported
  Signal FT_With_Filter{};     // its working copy (the filtered signal after loading)
  // Samples per lead held (positions 1..SamplesPerLead of channels
  // 1..LeadsCount); 0 = mainFrequency x LenghtECGSec.
  std::int32_t SamplesPerLead = 0;
  std::int32_t Strok = 0;        // channels per lead group (rows of the layout)
  std::int32_t GroupsCount = 0;  // lead groups of the recording
  plat::Arr<plat::I16, 1, 12> LeadCodes{};  // lead code of channels 1..12
  std::int32_t SeriesPosition = 0;  // position of the item in the series pass (from 1), 0 = none

  // The engine keeps one patient card: the import writes it, the loader reads it.
  const Ishod& ish() const { return FInfo; }
  const Signal& T_WithOut_Filter() const { return FT_WithOut_Filter; }
  const Signal& T_With_Filter() const { return FT_With_Filter; }
  // Stores the signal into both arrays.
  void SetT_With_Filter(const Signal& s);
  // Starts the samples of a new import: both arrays cleared; the rate,
  // length, channel count and the samples per lead that will be held
  // (at most 70,000) recorded. The import then writes FT_WithOut_Filter.
  void StartSignal(std::int32_t rate, std::int32_t seconds, std::int32_t channels, std::int32_t samplesPerLead);
  // Samples per lead held (SamplesPerLead, or rate x length), at most 70,000.
  std::int32_t HeldSamples() const;
  // Both signal arrays cleared entirely and nothing held (SamplesPerLead 0).
  void ClearECGData();
#else
  // Server build ------------------------------------------------------------
  std::string FDBPath;  // the legacy data folder

  // The doctor's decision. FDecision: the study's column Decision as last
  // loaded or built, the decision history (an XML document holding every
  // edition of the expert's conclusion). FDoctorDecision: the conclusion
  // document of the current edition. DecEdition: that edition's number, 0
  // when the column holds a document that is not a history.
  std::vector<std::uint8_t> FDecision;
  std::vector<std::uint8_t> FDoctorDecision;
  std::int32_t DecEdition = 0;
  TDoctorValues DoctorValues{};

  const std::vector<std::uint8_t>& Decision() const { return FDecision; }
  const std::vector<std::uint8_t>& DoctorDecision() const { return FDoctorDecision; }

  // Reads the decision of study PacientNum: an empty column leaves both
  // streams empty and DecEdition as it was; a column without "?xml" is a
  // legacy document taken byte for byte (DecEdition 0); otherwise the
  // history's current edition is decoded (a signature that breaks the XML
  // is cut out and the text parsed again). TMyException for a study that
  // does not exist, a history that cannot be read and a database error;
  // both streams are then empty and DecEdition unchanged.
  void LoadDoctorDecision(plat::db::Database& db);
  // Appends FDoctorDecision as a new, unsigned edition stored under the
  // expert Instit and writes the history into the study row. Nothing
  // happens when FDoctorDecision is empty. TMyException on failure, which
  // leaves DecEdition, FDecision and the row as they were.
  void SaveDoctorDecision(plat::db::Database& db);
  // Deletes the legacy decision file "d" + study number + ".dta" of the
  // legacy data folder when it exists (a failure is not reported) and
  // empties FDoctorDecision.
  void DeleteDoctorDecision();

  void clearDoctorValues();
  // The study's DOCTORVALUES row into DoctorValues; all 0 when it has none.
  void LoadDoctorValues(plat::db::Database& db, std::int32_t study);
  // DoctorValues as the study's one DOCTORVALUES row (updated when there is
  // one, else inserted). TMyException on a database error (a study that
  // does not exist included); the table is then unchanged.
  void SaveDoctorValues(plat::db::Database& db, std::int32_t study);
  // DoctorValues from the DoctorValues elements (any letter case) below the
  // document element of an XML document; values not given are 0.
  // TMyException for a document that cannot be parsed or a value that is
  // not a number (the values converted before it stay).
  void getDoctorValues(const std::vector<std::uint8_t>& xml);
  // Appends a DoctorValues element with the thirteen values to the node.
  void addChildDoctorValues(_xmlNode* node) const;
#endif
};

} // namespace Q12_NS
