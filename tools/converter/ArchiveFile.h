// The legacy archive file (".q12") of one patient: a tree of chunks, each
// opened by a header (a 10-byte signature, then Count and/or Size as 32-bit
// integers): the file chunk with the patient record and its study chunks;
// each study chunk with the study record and its ECG, test and text chunks;
// each test chunk with its ECG chunks. Records are packed little-endian;
// texts are length-prefixed Windows-1251 strings. Reading and writing give
// the bytes moved, 0 on failure (the stream back at the chunk's start).
#pragma once
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Q12ECG.h"
#include "core/StringConv.h"
#include "platform/Packed.h"

namespace q12::conv {

using TQ12IdCode = std::array<std::uint8_t, 10>;

class TQ12HeaderObj {
public:
  explicit TQ12HeaderObj(int AType = -1) { SetType(AType); }
  // Types 0 file, 1 study, 2 text, 3 ECG, 4 test; any other value: unknown.
  void SetType(int AType);
  int HeaderSize() const;
  std::int32_t LoadFromStream(std::istream& s);
  std::int32_t SaveToStream(std::ostream& s) const;
  TQ12IdCode IdCode{};
  std::int32_t Count = 0, Size = 0;
  int HeaderType = -1;
};

#pragma pack(push, 1)
struct TQ12PacientRecord {  // 340 bytes
  ShortStr<50> unused0;
  ShortStr<8> unused1;
  ShortStr<8> MipNum;
  ShortStr<20> unused2;
  ShortStr<20> Fio;
  ShortStr<12> unused3;
  ShortStr<12> unused4;
  plat::PF64 BirthDate;
  std::uint8_t OnlyBirthYear;
  std::uint8_t Gender;  // 1 male, 0 female
  ShortStr<100> Address;
  ShortStr<50> unused5;
  ShortStr<40> unused6;
};
struct TQ12StudyRecord {  // 390 bytes
  plat::PF64 InputDateTime;
  ShortStr<100> unused0;
  std::uint8_t unused1[4];
  ShortStr<20> unused2;
  std::uint8_t Kons;
  plat::PI16 Ads, Add;
  std::uint8_t unused3, unused4;
  plat::PI16 Kd[5];
  plat::PI16 Medik[5];
  ShortStr<50> AreaName;
  std::uint8_t unused5[4];
  ShortStr<50> DoctorName;
  std::uint8_t unused6[4];
  ShortStr<100> Comment;
  std::uint8_t unused7;
  plat::PI16 unused8, unused9;
  plat::PI16 Dni;
  std::uint8_t Cito;
  std::uint8_t Zakl[10];
};
struct TQ12ECGRecord {  // 33 bytes
  plat::PF64 InputDateTime;
  std::uint8_t ECGType, LeadsCount, Strok;
  std::uint8_t Leads[12];
  plat::PU16 LenghtSec, Frequency;
  std::uint8_t ElectrodesControl, Neb;
  plat::PI32 QRSCount;
};
struct TQ12TestRecord {  // 102 bytes
  std::uint8_t Kind;  // 1 breathing, 2 hyperventilation, 3 orthostatic
  ShortStr<100> Note;
};
#pragma pack(pop)
static_assert(sizeof(TQ12PacientRecord) == 340 && offsetof(TQ12PacientRecord, BirthDate) == 137);
static_assert(sizeof(TQ12StudyRecord) == 390 && offsetof(TQ12StudyRecord, AreaName) == 161 &&
              offsetof(TQ12StudyRecord, Dni) == 377);
static_assert(sizeof(TQ12ECGRecord) == 33 && sizeof(TQ12TestRecord) == 102);

class TQ12PacientObj {
public:
  void Clear() { R = TQ12PacientRecord{}; }
  void SetFio(std::string_view t);       // trimmed, upper case, 20 characters
  void SetAddress(std::string_view t);   // trimmed, upper case, 100 characters
  void SetMipNum(std::string_view t);    // as given, 8 characters
  void SetBirthDate(double d) { R.BirthDate = d; }
  void SetOnlyBirthYear(int v) { R.OnlyBirthYear = static_cast<std::uint8_t>(v); }
  void SetGender(int v) { R.Gender = static_cast<std::uint8_t>(v); }
  std::int32_t LoadFromStream(std::istream& s);
  std::int32_t SaveToStream(std::ostream& s) const;
  TQ12PacientRecord R{};
};

class TQ12ZTextObj {
public:
  bool HasText() const { return !Text.empty(); }
  std::int32_t LoadFromStream(std::istream& s);
  std::int32_t SaveToStream(std::ostream& s);
  std::string Text;  // bytes
  TQ12HeaderObj Header{2};
};

class TQ12ECGFileObj : public TQ12ECGObj {
public:
  TQ12ECGFileObj() { SetPackFromZero(true); }
  std::int32_t GetSize() const;
  std::int32_t LoadFromStream(std::istream& s) override;
  std::int32_t SaveToStream(std::ostream& s) override;
  TQ12HeaderObj Header{3};
};

class TQ12TestFileObj {
public:
  explicit TQ12TestFileObj(int Kind = 0) { R.Kind = static_cast<std::uint8_t>(Kind); }
  int AddECG(std::unique_ptr<TQ12ECGFileObj> ecg);  // then the types of the test's ECGs
  int NewECG(int LeadsCount, int LenghtSec, int Frequency);
  TQ12ECGFileObj* GetECG(int i) const;
  int GetECGCount() const { return static_cast<int>(ECGs.size()); }
  void AssignECGTypes();
  std::int32_t LoadFromStream(std::istream& s);
  std::int32_t SaveToStream(std::ostream& s);
  TQ12TestRecord R{};
  std::vector<std::unique_ptr<TQ12ECGFileObj>> ECGs;
  TQ12HeaderObj Header{4};
};

class TQ12StudyFileObj {
public:
  int AddECG(std::unique_ptr<TQ12ECGFileObj> ecg);
  int NewECG(int LeadsCount, int LenghtSec, int Frequency);
  int NewTest(int Kind);
  int AddTest(std::unique_ptr<TQ12TestFileObj> test);
  TQ12ECGFileObj* GetECG(int i) const;
  int GetECGCount() const { return static_cast<int>(ECGs.size()); }
  TQ12TestFileObj* GetTest(int i) const;
  int GetTestCount() const { return static_cast<int>(Tests.size()); }
  void SetReadOnly(bool v) { ReadOnly = v; }
  void SetInputDateTime(double d) { R.InputDateTime = d; }
  void SetKons(int v) { R.Kons = static_cast<std::uint8_t>(v); }
  void SetAds(int v) { R.Ads = static_cast<std::int16_t>(v); }
  void SetAdd(int v) { R.Add = static_cast<std::int16_t>(v); }
  void SetDni(int v) { R.Dni = static_cast<std::int16_t>(v); }
  void SetCito(int v) { R.Cito = static_cast<std::uint8_t>(v); }
  void SetKd(int i, int v);     // 1..5
  void SetMedik(int i, int v);  // 1..5
  void SetZakl(int i, int v);   // 1..10
  void SetAreaName(std::string_view t);    // trimmed, upper case, 50 characters
  void SetDoctorName(std::string_view t);  // trimmed, upper case, 50 characters
  void SetComment(std::string_view t);     // trimmed, upper case, 100 characters
  std::int32_t LoadFromStream(std::istream& s, bool HeaderOnly);
  std::int32_t SaveToStream(std::ostream& s);
  TQ12StudyRecord R{};
  std::vector<std::unique_ptr<TQ12ECGFileObj>> ECGs;
  std::vector<std::unique_ptr<TQ12TestFileObj>> Tests;
  TQ12ZTextObj ZText;
  bool ReadOnly = true;
  TQ12HeaderObj Header{1};
};

class TQ12FileObj {
public:
  void SetFileName(std::string_view name);
  const std::string& FileName() const { return FFileName; }
  void Clear();
  int NewStudy();
  TQ12StudyFileObj* GetStudy(int i) const;
  int GetStudyCount() const { return static_cast<int>(Studies.size()); }
  // Reads the file whole (or the study headers only); 0 when the file is
  // missing, and when its header or patient record cannot be read.
  // Complete() says afterwards whether every study it announces was read
  // and nothing was left over.
  std::int32_t LoadFromFile(bool HeaderOnly);
  bool Complete() const { return FComplete; }
  // Writes the file anew from the objects, replacing the old one as a whole
  // (plat::FileError when it cannot be written; the old file then stays as it
  // was); the bytes written.
  std::int32_t SaveToFile();
  TQ12PacientObj Pacient;
  std::vector<std::unique_ptr<TQ12StudyFileObj>> Studies;
  TQ12HeaderObj Header{0};

private:
  std::string FFileName;
  bool FComplete = false;
};

// The base name of a patient's archive file: the name's separators (blank,
// "*", ".", "/", "?", "\") folded and turned into "_", then "_" and the year.
std::string MakeArchiveName(std::string_view name, int year);

} // namespace q12::conv
