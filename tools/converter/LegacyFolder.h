// The DOS-era legacy data folder: per-registration record files (dan.dta,
// ekg2.dta, ekgd.dta, ekgp.dta, otv.dta, kat.dta, dgncodes.dta; record k of
// each belongs to the k-th registration), pos.dta, the institution file
// nast.nsi and the diagnosis names dgn.nsi. Little-endian records; texts are
// length-prefixed strings in code page 866, converted at this edge.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Glob.h"
#include "core/Q12ECG.h"
#include "core/StringConv.h"
#include "platform/Cp866.h"
#include "platform/DateTime.h"
#include "platform/Packed.h"

namespace q12::conv {

using plat::PI16;

// One record of dan.dta (142 bytes).
struct LegacyPatientRecord {
  PI16 Dni;
  ShortStr<20> Fio;           // surname, name, patronymic separated by blanks
  PI16 BirthYear;             // two digits or four; negative read as absolute
  ShortStr<1> GenderLetter;   // "Ж" female, else male
  PI16 Ads;
  PI16 Add;
  ShortStr<13> MipNum;        // read as the MIP number; written from the work place
  ShortStr<25> Address;
  ShortStr<13> AreaName;
  ShortStr<13> DoctorName;
  PI16 Kd1, Kd2;              // diagnosis codes
  ShortStr<24> Comment;
  PI16 RegTime;               // minutes after midnight; 0 also: electrode check on
  PI16 LongLead;              // lead code of the long strip; below 1: none
  PI16 TestKind;              // 1..6 kind of the test registration; below 1: none
  PI16 Kons;
  PI16 Medik;
  PI16 LongRate;              // 0: 30 s at 250 Hz, else 60 s at 125 Hz
  PI16 TestNehb;              // 1 or more: tests 2, 5, 6 in the Nehb leads
};
static_assert(sizeof(LegacyPatientRecord) == 142);
static_assert(offsetof(LegacyPatientRecord, BirthYear) == 23 && offsetof(LegacyPatientRecord, MipNum) == 31);
static_assert(offsetof(LegacyPatientRecord, Kd1) == 99 && offsetof(LegacyPatientRecord, Comment) == 103);
static_assert(offsetof(LegacyPatientRecord, RegTime) == 128 && offsetof(LegacyPatientRecord, TestNehb) == 140);

// One record of kat.dta (11 bytes): the registration date.
struct LegacyDateRecord {
  std::uint8_t unused0[6];
  std::uint8_t RegYear;  // two digits
  std::uint8_t RegMonth;
  std::uint8_t RegDay;
  std::uint8_t unused1[2];
};
static_assert(sizeof(LegacyDateRecord) == 11 && offsetof(LegacyDateRecord, RegYear) == 6);

// nast.nsi (415 bytes): the institution name in a scrambled form at 156.
struct LegacyInstitutionRecord {
  std::uint8_t unused0[156];
  plat::Packed<std::int16_t> InstitutionCodes[30];
  std::uint8_t unused1[199];
};
static_assert(sizeof(LegacyInstitutionRecord) == 415 && offsetof(LegacyInstitutionRecord, InstitutionCodes) == 156);

// dgn.nsi (836 bytes): the names of diagnosis codes 23..45, string[35] each.
struct LegacyDiagnosisNames {
  ShortStr<35> Names[23];
  std::uint8_t unused[8];
};
static_assert(sizeof(LegacyDiagnosisNames) == 836);

// The signal records: ekg2.dta (10 channels of 2,500 samples), ekgd.dta (a
// strip of 3 x 2,500 samples), ekgp.dta (3 channels of 1,248 samples); each
// channel is a packed block starting from 0.
using LegacyECGRecord = std::array<std::array<std::uint8_t, 2813>, 10>;
using LegacyLongRecord = std::array<std::array<std::uint8_t, 2813>, 3>;
using LegacyTestRecord = std::array<std::array<std::uint8_t, 1404>, 3>;
static_assert(sizeof(LegacyECGRecord) == 28130 && sizeof(LegacyLongRecord) == 8439 && sizeof(LegacyTestRecord) == 4212);

// pos.dta (10 bytes): the day of the last record and its number.
struct LegacyPosRecord {
  plat::PU16 DEN_p, MES_p, GOD_p;
  plat::PI32 Posnom;
};
static_assert(sizeof(LegacyPosRecord) == 10);

// Main ECG variants by Otved.ecg_type 0..3; false for any other value.
struct MainEcgVariant {
  int seconds, rate;
  TECG_Type type;
};
bool MainVariant(int ecgType, MainEcgVariant& v);
// Test registrations by TestKind 1..6: ECG type and lead codes of the three
// channels; false for any other kind.
bool TestVariant(int testKind, bool nehb, TECG_Type& type, int leads[3]);
// The date of a record's day, month and year; nothing when they make none
// (a day past the month's end, a year beyond 9999).
std::optional<plat::TDateTime> ValidDate(int y, int m, int d);

// Texts of the record files, converted from and to code page 866.
template <std::size_t N>
std::string OemText(const ShortStr<N>& s) {
  const std::size_t n = std::min<std::size_t>(s.b[0], N);
  return plat::fromCp866(std::string_view(reinterpret_cast<const char*>(s.b) + 1, n));
}
template <std::size_t N>
void SetOemText(ShortStr<N>& s, std::string_view utf8) {
  const std::string bytes = plat::toCp866(utf8);
  const std::size_t n = std::min(bytes.size(), N);
  std::fill(std::begin(s.b), std::end(s.b), std::uint8_t{0});
  s.b[0] = static_cast<std::uint8_t>(n);
  std::copy_n(bytes.begin(), n, s.b + 1);
}

// A stored year: its absolute value; below 100 it is 2000 + y when y is at
// most the current year modulo 100, else 1900 + y.
int ExpandYear(int stored, int currentYear2);
// The report of registration k (0-based) left out: "Регистрация <k + 1>",
// the name in brackets when there is one, ": " and why.
std::string LeftOut(std::int64_t k, std::string_view name, std::string_view why);
// Why a registration's birth year is left out, naming the year as stored;
// nothing when the year (expanded) makes a date.
std::optional<std::string> BirthYearFault(int stored, int expanded);
// Why the incomplete last record of dan.dta is left out.
std::string IncompleteRecordFault(std::size_t bytes);
// The full name split into surname, name and patronymic, upper-cased.
struct FioParts {
  std::string fam, name, pname;
};
FioParts SplitFio(std::string_view fullName);
// The institution name (UTF-8) of the scrambled codes.
std::string DecodeInstitutionName(const LegacyInstitutionRecord& r);
// The scrambled codes of a name (for the fixture writer of the tests and for
// any folder a program writes).
void EncodeInstitutionName(std::string_view name, LegacyInstitutionRecord& r);

// The packing of the signal records.
void UnpackMainECG(const LegacyECGRecord& rec, TUnPackedECG& leads);   // 12 positions of 2,500
void UnpackLongECG(const LegacyLongRecord& rec, std::vector<std::int16_t>& lead);  // 7,500
void UnpackTestECG(const LegacyTestRecord& rec, TUnPackedECG& leads);  // 3 leads of 1,250
// 12 positions of at least 2,500 samples; positions 3 and 5 are not stored.
void PackMainECG(const TUnPackedECG& leads, LegacyECGRecord& rec);
void PackLongECG(const std::vector<std::int16_t>& lead, LegacyLongRecord& rec);
void PackTestECG(const TUnPackedECG& leads, LegacyTestRecord& rec);

// One registration of a folder: record k of each file (all zero bytes where a
// file is absent or shorter).
struct LegacyRegistration {
  LegacyPatientRecord dan{};
  LegacyECGRecord ekg2{};
  LegacyLongRecord ekgd{};
  LegacyTestRecord ekgp{};
  Otved otv{};
  LegacyDateRecord kat{};
  Zaklu dgncodes{};
};

// Reads the registrations of a folder one by one, in dan.dta order.
class LegacyFolderReader {
public:
  explicit LegacyFolderReader(const std::filesystem::path& folder);
  std::int64_t count() const { return count_; }
  // The bytes of dan.dta after its last whole record: a registration cut
  // short, which is not among count().
  std::size_t incompleteBytes() const { return incomplete_; }
  // Reads registration k (0-based) into `r`.
  void read(std::int64_t k, LegacyRegistration& r);
  // The institution name of nast.nsi, empty without the file.
  std::string institution() const;
  // The diagnosis names of dgn.nsi (23 entries), false without the file.
  bool diagnosisNames(std::vector<std::string>& names) const;

private:
  struct File {
    std::ifstream in;
    std::size_t recordSize = 0;
    bool open = false;
  };
  void openFile(File& f, std::string_view name, std::size_t size);
  void readRecord(File& f, std::int64_t k, void* dest);
  std::filesystem::path folder_;
  File dan_, ekg2_, ekgd_, ekgp_, otv_, kat_, dgn_;
  std::int64_t count_ = 0;
  std::size_t incomplete_ = 0;
};

// Writes a new folder: the seven per-registration files (replacing any) and
// pos.dta.
class LegacyFolderWriter {
public:
  explicit LegacyFolderWriter(const std::filesystem::path& folder);
  void write(const LegacyRegistration& r);
  void close();

private:
  std::vector<std::unique_ptr<std::ofstream>> files_;
  std::filesystem::path folder_;
};

} // namespace q12::conv
