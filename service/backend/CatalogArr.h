// Unit CatalogArr: the catalogue index TCatalogArr, an in-memory index of
// the studies kept in the legacy record files of a data folder (dan.dta:
// the cards, kat.dta: the registration stamps, dgncodes.dta: the codes;
// record n of each belongs to study record n), with a filter that tolerates
// a set number of mismatches and a fuzzy comparison of names.
//
// The index is loaded only when it is activated; every filter change
// refilters at once while it is active and loaded. Texts are compared in
// the files' own form (Windows-1251 bytes, one per character), exactly,
// letter case included; the filter texts given are trimmed and upper-cased.
// A record file that cannot be read leaves the index unloaded and empty,
// with the message in LastError() and in the error log.
#pragma once
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/Glob.h"
#include "core/Glob_bdPrint.h"
#include "platform/DateTime.h"
#include "platform/Packed.h"

namespace q12 {

// TGender (fgAny, fgMale, fgFemale) is the one of core/Glob_bdPrint.h.

// One index entry (110 bytes).
struct TShortInfoRec {
  ShortStr<20> FIO;      // full name, trimmed, Latin letters upper-cased
  ShortStr<13> Policy;   // policy number likewise
  plat::PI32 Date;       // registration day (whole days since 30.12.1899)
  plat::PU16 BirthYear;  // four digits
  plat::U8 Gender;       // 1: male
  ShortStr<24> Comment;
  ShortStr<13> DoctorStr, AreaStr;  // not filled
  plat::PI16 Doctor, Area;          // index into the name lists, -1 for none
  Zaklu FZaklu;
};
static_assert(sizeof(TShortInfoRec) == 110);

// Conclusion codes of a code filter; empty: no code filter.
using TResults = std::set<std::uint8_t>;

class TCatalogArr {
public:
  using TNotify = std::function<void(TCatalogArr&)>;

  // Inactive and unloaded; the number of mismatches allowed is ecg.ini
  // [options] FilterMaxErrors (default 1), taken as it is.
  TCatalogArr();

  bool Active() const { return FActive; }
  const std::string& DBPath() const { return FDBPath; }
  bool DBLoaded() const { return FDBLoaded; }
  std::uint32_t DBSize() const { return FDBSize; }
  std::uint32_t ActualListSize() const { return FActualListSize; }
  std::uint32_t ExactFitListSize() const { return FExactFitListSize; }
  std::int32_t LastNum() const { return FLastNum; }            // record number (1-based), -1 for none
  std::int32_t LastNumActual() const { return FLastNumActual; }  // its list position
  std::uint8_t MaxErrors() const { return FMaxErrors; }
  const std::string& LastError() const { return FLastError; }
  // The filter (texts as given, trimmed and upper-cased).
  std::string FIO() const;
  std::string Area() const;
  std::string Doctor() const;
  std::int32_t BirthYear() const { return FBirthYear; }
  TGender Gender() const { return FGender; }
  plat::TDateTime FromThisDate() const { return FFromThisDate; }
  plat::TDateTime UpToThatDate() const { return FUpToThatDate; }

  // Sets the folder; the index becomes inactive and unloaded.
  void SetDBPath(std::string_view folder);
  // Activating loads the files once (or refilters when loaded).
  void SetActive(bool value);
  // Reads the three files and filters.
  void Load();

  // Filter setters; each refilters.
  void SetFIO(std::string_view v);
  void SetArea(std::string_view v);
  void SetDoctor(std::string_view v);
  void SetBirthYear(std::int32_t v);  // active from 1915 on
  void SetGender(TGender v);
  void SetFromThisDate(plat::TDateTime v);  // 0: open
  void SetUpToThatDate(plat::TDateTime v);
  void SetDates(plat::TDateTime upTo, plat::TDateTime from);
  void SetExcludePacienNum(std::int32_t v);  // -1: none
  void SetDinMode(bool v);                   // names by surname and initial
  void SetResults(const TResults& v);
  void SetFilter(std::string_view _FIO, std::string_view _Area, std::string_view _Doctor, std::int32_t _BirthYear,
                 TGender _Gender, plat::TDateTime SDate, plat::TDateTime EDate);
  // When different: stores it capped at 5, writes it to ecg.ini, refilters
  // and notifies.
  void SetMaxErrors(std::uint8_t v);
  // The record that should become current when it passes.
  void SetDBLastNum(std::int32_t v);
  void SetOnCatalogCreated(TNotify f) { FOnCatalogCreated = std::move(f); }
  void SetOnChangeMaxErrors(TNotify f) { FOnChangeMaxErrors = std::move(f); }

  const TShortInfoRec& GetBuffer(std::size_t i) const { return FBuffer.at(i); }
  std::int32_t GetBufferRealIndex(std::size_t k) const { return FFB.at(k); }
  bool GetExactFit(std::size_t k) const { return FExactFit.at(k); }
  std::string GetDoctorList(std::size_t i) const { return FDoctorList.at(i).str(); }
  std::string GetAreaList(std::size_t i) const { return FAreaList.at(i).str(); }
  std::size_t DoctorListCount() const { return FDoctorList.size(); }
  std::size_t AreaListCount() const { return FAreaList.size(); }
  // Index of the name (cut to 13 characters, letter case ignored),
  // appended when absent; -1 for an empty name.
  std::int32_t SetDoctorIndex(std::string_view name);
  std::int32_t SetAreaIndex(std::string_view name);

  // Filters the entries (only while active and loaded).
  void FillList();
  // The entry to show as current: the record FDBLastNum when it passes,
  // else the newest exact fit, else the last entry.
  void FindLastNum();

  // Mismatches of the shorter text as a prefix of the longer: MaxErrors + 1
  // when either is empty or the first characters differ, else the number of
  // differing characters (the count stops once it exceeds MaxErrors).
  std::int32_t _CompareStrs(std::string_view a, std::string_view b) const;
  // Surname and first initial: 0 to 2 mismatches.
  std::int32_t CompareFIO(std::string_view a, std::string_view b) const;

  // The legacy patient record of study Base::StudyID read through procedure
  // LoadDan and the study's registration time, on the back-end's main
  // connection; nothing is kept. std::runtime_error when the birth year is
  // not a whole number (also when the study has no row); database errors.
  static void LoadOnePacientRec(std::int32_t PacientNum);

private:
  using TString13 = ShortStr<13>;
  std::int32_t nameIndex(std::vector<TString13>& list, std::string_view name);
  void fail(const std::string& message);

  bool FActive = false;
  std::string FDBPath;
  bool FDBLoaded = false;
  std::uint32_t FDBSize = 0;
  std::vector<TShortInfoRec> FBuffer;
  std::vector<std::int32_t> FFB;
  std::vector<bool> FExactFit;
  std::vector<TString13> FDoctorList, FAreaList;
  std::uint32_t FActualListSize = 0, FExactFitListSize = 0;
  std::int32_t FLastNum = -1, FLastNumActual = -1;
  std::string FFIO, FArea, FDoctor;  // Windows-1251 bytes
  std::int32_t FExcludePacienNum = -1;
  plat::TDateTime FFromThisDate = 0, FUpToThatDate = 0;
  std::int32_t FBirthYear = -1;
  TGender FGender = TGender::fgAny;
  std::uint8_t FMaxErrors = 1;
  TNotify FOnCatalogCreated, FOnChangeMaxErrors;
  bool FDinMode = false;
  std::int32_t FDBLastNum = 0;
  TResults FResults;
  std::string FLastError;
};

} // namespace q12
