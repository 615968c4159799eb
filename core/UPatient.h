// TPatient: one row of table pacient, with the patient's studies, and the
// patient stream (all own fields, not the studies, as a binary stream).
#pragma once
#include <cstdint>
#include <istream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/Build.h"
#include "core/UStudy.h"
#include "platform/DateTime.h"

namespace Q12_NS {

class TPatient {
public:
  TPatient() = default;
  // An empty patient with the given id (the change flag stays false).
  explicit TPatient(std::int32_t id_in) : FID(id_in) {}
  ~TPatient() = default;
  TPatient(const TPatient&) = delete;
  TPatient& operator=(const TPatient&) = delete;

#define Q12_PATIENT_FIELDS(X)                            \
  X(std::int32_t, ID, FID)                               \
  X(std::string, InsuranceCompany, FINSURANCE_COMPANY)   \
  X(std::string, MIP_Seria, FMIP_SERIA)                  \
  X(std::string, MIP_Num, FMIP_NUM)                      \
  X(std::string, MIP_ID_Num, FMIP_ID_NUM)                \
  X(plat::TDateTime, BirthDate, FBIRTH_DATE)             \
  X(bool, OnlyBirthYear, FONLY_BIRTH_YEAR)               \
  X(std::string, Address, FADDRESS)                      \
  X(std::string, WorkPlace, FWORK_PLACE)                 \
  X(std::string, InsuranceContract, FINSURANCE_CONTRACT) \
  X(std::int32_t, Base, FBASE)                           \
  X(std::string, Zone, FZONE)                            \
  X(std::string, Card, FCARD)                            \
  X(std::int16_t, Ves, FVES)                             \
  X(std::string, Passwd, FPASSWRD)                       \
  X(std::string, SNILS, FSNILS)                          \
  X(std::string, RemoteID, FREMOTEID)
#define X(T, P, F)               \
  T Get##P() const { return F; } \
  void Set##P(const T& v) { SetRowField(F, v, updated); }
  Q12_PATIENT_FIELDS(X)
#undef X

  // The full name as one text (the mappers split it into the columns Fam,
  // Name and PName and join them back).
  std::string GetName() const { return FFAM; }
  void SetName(const std::string& v) { SetRowField(FFAM, v, updated); }
  // The full name split into last name, first name and patronymic.
  void GetDividedName(std::string& LastName, std::string& FirstName, std::string& SurName) const;
  // Gender 0 female, 1 male (kept in 16 bits).
  std::int32_t GetGender() const { return FGENDER; }
  void SetGender(std::int32_t v);
  // Constitution code (kept in 16 bits).
  std::int32_t GetKons() const { return FKONS; }
  void SetKons(std::int32_t v);
  kdArray GetKD() const { return FKD; }
  // Sets the change flag on every call, whatever the codes.
  void SetKD(const kdArray& KD_in);

  // "Ж" for 0, "М" for 1, "-" otherwise.
  std::string GetGenderStr() const;
  // "НОРМОСТЕНИК", "ГИПЕРСТЕНИК", "АСТЕНИК" for 0..2, "-" otherwise.
  std::string GetKonsStr() const;

  bool IsUpdated() const { return updated; }

  // The patient's own studies, in insertion order.
  std::vector<std::unique_ptr<TStudy>>& GetStudyList() { return FStudies; }
  // Appends the study and takes it over; sets the change flag.
  bool AddStudy(std::unique_ptr<TStudy> study);
  // Puts the study in place of the first one with the same ID and hands
  // that one back (no longer owned here); without such a study it is
  // appended and nothing comes back. Sets the change flag.
  std::unique_ptr<TStudy> UpdateStudy(std::unique_ptr<TStudy> study);

  // Copies the fields of another patient (not its studies): ID and the
  // others through their setters, the name parts directly. Always marks the
  // patient changed (SetKD).
  void CloneOf(const TPatient& origPatient);

  // The patient stream: the own fields as items without header (numbers
  // little-endian; texts as a length byte and at most 99 Windows-1251
  // characters, 19 for SNILS). The password is never written: its item is
  // always the empty text. A patient with all texts empty is 49 bytes.
  std::unique_ptr<std::stringstream> SaveToStream() const;
  // Reads the items from the stream's position and leaves it after the last
  // one. A stream that ends early fails (TMyException) and leaves the
  // patient as it was. Fields are assigned directly, without the change
  // flag, except the insurance company (SetInsuranceCompany).
  void LoadfromStream(std::istream& in_stream);

private:
#define X(T, P, F) T F{};
  Q12_PATIENT_FIELDS(X)
#undef X
  std::string FFAM;
  std::string FNAME;   // only copied by CloneOf and the stream
  std::string FPNAME;  // only copied by CloneOf and the stream
  std::int16_t FGENDER = 0;
  std::int16_t FKONS = 0;
  kdArray FKD{};
  std::vector<std::unique_ptr<TStudy>> FStudies;
  bool updated = false;
};

} // namespace Q12_NS
