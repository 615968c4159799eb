/*
 * Builds an in-memory catalogue from three parallel record files and keeps a filtered view of it.
 * Load turns the records at position i into entry i of FBuffer, and FillList then puts the
 * positions that pass the filter into FFB, with FExactFit running parallel to it. FindLastNum
 * picks the current entry from those two lists. The filter setters store their value and call
 * FillList, which returns at once until the catalogue is both active and loaded, so filters may be
 * set before activation. Positions in FBuffer and FFB count from 0, while record numbers such as
 * FLastNum, FDBLastNum and FExcludePacienNum count from 1.
 */
#include "service/backend/CatalogArr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "core/unitMyException.h"
#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "platform/FloatText.h"
#include "platform/IniFile.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "service/backend/Base.h"
#include "service/backend/BaseSettings.h"
#include "service/backend/StudyLoad.h"
#include "service/record/PacientInfo.h"

namespace q12 {

namespace {

// Windows-1251 bytes of a short string, and the form of the index texts:
// trimmed, Latin letters upper-cased, cut to n characters.
template <std::size_t N>
std::string bytesOf(const ShortStr<N>& s) {
  // Byte 0 holds the length. It is capped at N because a damaged record may claim more characters
  // than the field has.
  return std::string(reinterpret_cast<const char*>(s.b + 1), std::min<std::size_t>(s.b[0], N));
}
std::string indexText(std::string_view cp1251, std::size_t n) {
  // Trimming comes before the cut, so leading blanks do not use up any of the n characters.
  return plat::upperAscii(plat::trimDelphiView(cp1251).substr(0, n));
}
template <std::size_t N>
void setBytes(ShortStr<N>& s, std::string_view cp1251) {
  const std::size_t n = std::min(cp1251.size(), N);
  s.b[0] = static_cast<std::uint8_t>(n);
  std::memcpy(s.b + 1, cp1251.data(), n);
  std::memset(s.b + 1 + n, 0, N - n);
}
// A filter text: trimmed and upper-cased, as Windows-1251 bytes.
std::string filterText(std::string_view utf8) { return plat::toCp1251(plat::upperRu(plat::trimDelphiView(utf8))); }

// Records of a legacy record file; FileError when it cannot be read.
template <class R>
std::vector<R> records(const std::string& folder, const char* name) {
  const std::string bytes = plat::readFileBytes(plat::resolveCase(plat::includeTrailingSep(folder) + name));
  // The division drops an incomplete record at the end of the file: with 100-byte records, 250
  // bytes give 2 records.
  std::vector<R> out(bytes.size() / sizeof(R));
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(R));
  return out;
}

std::int32_t dayOf(const katal& k) {
  // Two-digit years turn over at 15: 14 becomes 2014 and 15 becomes 1915. Load applies the same
  // rule to birth years.
  const int year = k.Godv < 15 ? k.Godv + 2000 : k.Godv + 1900;
  try {
    return static_cast<std::int32_t>(std::floor(plat::encodeDate(year, k.Mesv, k.DenV)));
  } catch (const std::invalid_argument&) {
    // A stamp that is no valid date counts as 1 January 2000, so one bad record does not stop the
    // load.
    return static_cast<std::int32_t>(plat::encodeDate(2000, 1, 1));
  }
}

} // namespace

TCatalogArr::TCatalogArr() {
  FMaxErrors = static_cast<std::uint8_t>(plat::IniFile(ECGIniFile()).readInteger("options", "FilterMaxErrors", 1));
}

std::string TCatalogArr::FIO() const { return plat::fromCp1251(FFIO); }
std::string TCatalogArr::Area() const { return plat::fromCp1251(FArea); }
std::string TCatalogArr::Doctor() const { return plat::fromCp1251(FDoctor); }

void TCatalogArr::SetDBPath(std::string_view folder) {
  FDBPath = folder;
  FDBLoaded = false;
  FActive = false;
}

void TCatalogArr::SetActive(bool value) {
  // Set before Load is called, because the FillList at the end of Load does nothing while FActive
  // is false.
  FActive = value;
  if (!value) return;
  if (FDBLoaded) FillList();
  else Load();
}

void TCatalogArr::fail(const std::string& message) {
  FLastError = message;
  try {
    MyExceptionLog().AddMessage("(CatalogArr.Load) " + message);
  } catch (const std::exception&) {
    // The error log is best-effort; the message stays in LastError.
  }
}

void TCatalogArr::Load() {
  FDoctorList.clear();
  FAreaList.clear();
  // Stays false until the entries are complete. All three files are read into local vectors first,
  // so each early return through fail leaves the catalogue unloaded and FillList without effect.
  FDBLoaded = false;
  FLastError.clear();
  std::vector<Ishod> dan;
  std::vector<katal> kat;
  std::vector<Zaklu> codes;
  const std::string prefix = "CatalogArr.Load: Ошибка при открытии файла <";
  try {
    dan = records<Ishod>(FDBPath, "dan.dta");
  } catch (const plat::FileError&) {
    return fail(prefix + plat::includeTrailingSep(FDBPath) + "dan.dta>");
  }
  try {
    kat = records<katal>(FDBPath, "kat.dta");
  } catch (const plat::FileError&) {
    return fail(prefix + "kat.dta>");
  }
  try {
    codes = records<Zaklu>(FDBPath, "dgncodes.dta");
  } catch (const plat::FileError&) {
    return fail(prefix + "dgncodes.dta>");
  }

  // dan.dta alone decides the number of entries. Where kat.dta or dgncodes.dta is shorter, the
  // loop below uses an empty record in its place, and their surplus records are ignored.
  FDBSize = static_cast<std::uint32_t>(dan.size());
  FBuffer.assign(FDBSize, TShortInfoRec{});
  FFB.clear();
  FExactFit.clear();
  // The lists were cleared above, so "-" takes index 0 in both. Entries without a doctor or area
  // name are assigned to it further down.
  SetDoctorIndex("-");
  SetAreaIndex("-");
  for (std::size_t i = 0; i < FDBSize; ++i) {
    TShortInfoRec& e = FBuffer[i];
    e.Date = dayOf(i < kat.size() ? kat[i] : katal{});
    const Ishod& d = dan[i];
    int birth = d.Gr < 15 ? d.Gr + 2000 : d.Gr + 1900;
    // Nobody can be born after the registration, so such a year belongs to the century before: a
    // stored 12 first gives 2012, and with a study from 2005 it becomes 1912.
    if (birth > plat::decodeDateTime(e.Date).year) birth -= 100;
    e.BirthYear = static_cast<std::uint16_t>(birth);
    setBytes(e.FIO, indexText(bytesOf(d.FIO), 20));
    setBytes(e.Policy, indexText(bytesOf(d.Mr), 13));
    e.Gender = bytesOf(d.POL) == plat::toCp1251("М") ? 1 : 0;
    setBytes(e.Comment, plat::trimBlanks(bytesOf(d.Q)).substr(0, 24));
    const std::string doctor = indexText(bytesOf(d.wrac), 255), area = indexText(bytesOf(d.Ucast), 255);
    e.Doctor = static_cast<std::int16_t>(nameIndex(FDoctorList, doctor.empty() ? "-" : doctor));
    e.Area = static_cast<std::int16_t>(nameIndex(FAreaList, area.empty() ? "-" : area));
    e.FZaklu = i < codes.size() ? codes[i] : Zaklu{};
  }
  FDBLoaded = true;
  FillList();
}

std::int32_t TCatalogArr::nameIndex(std::vector<TString13>& list, std::string_view name) {
  if (name.empty()) return -1;
  // The cut comes before the search, so two names that share their first 13 characters share one
  // list entry. The stored spelling is that of the first one met; upper case is used only for
  // comparing.
  const std::string cut(name.substr(0, 13));
  const std::string key = plat::toCp1251(plat::upperRu(plat::fromCp1251(cut)));
  for (std::size_t i = 0; i < list.size(); ++i)
    if (plat::toCp1251(plat::upperRu(plat::fromCp1251(bytesOf(list[i])))) == key) return static_cast<std::int32_t>(i);
  TString13& entry = list.emplace_back();
  setBytes(entry, cut);
  return static_cast<std::int32_t>(list.size() - 1);
}

std::int32_t TCatalogArr::SetDoctorIndex(std::string_view name) { return nameIndex(FDoctorList, plat::toCp1251(name)); }
std::int32_t TCatalogArr::SetAreaIndex(std::string_view name) { return nameIndex(FAreaList, plat::toCp1251(name)); }

void TCatalogArr::SetFIO(std::string_view v) {
  FFIO = filterText(v);
  FillList();
}
void TCatalogArr::SetArea(std::string_view v) {
  FArea = filterText(v);
  FillList();
}
void TCatalogArr::SetDoctor(std::string_view v) {
  FDoctor = filterText(v);
  FillList();
}
void TCatalogArr::SetBirthYear(std::int32_t v) {
  FBirthYear = v;
  FillList();
}
void TCatalogArr::SetGender(TGender v) {
  FGender = v;
  FillList();
}
void TCatalogArr::SetFromThisDate(plat::TDateTime v) {
  FFromThisDate = v;
  FillList();
}
void TCatalogArr::SetUpToThatDate(plat::TDateTime v) {
  FUpToThatDate = v;
  FillList();
}
// The end of the period comes first here, whereas SetFilter takes the start first. Setting both
// ends together refilters once instead of twice.
void TCatalogArr::SetDates(plat::TDateTime upTo, plat::TDateTime from) {
  FUpToThatDate = upTo;
  FFromThisDate = from;
  FillList();
}
void TCatalogArr::SetExcludePacienNum(std::int32_t v) {
  FExcludePacienNum = v;
  FillList();
}
void TCatalogArr::SetDinMode(bool v) {
  FDinMode = v;
  FillList();
}
void TCatalogArr::SetResults(const TResults& v) {
  FResults = v;
  FillList();
}
void TCatalogArr::SetFilter(std::string_view _FIO, std::string_view _Area, std::string_view _Doctor,
                            std::int32_t _BirthYear, TGender _Gender, plat::TDateTime SDate, plat::TDateTime EDate) {
  FFIO = filterText(_FIO);
  FArea = filterText(_Area);
  FDoctor = filterText(_Doctor);
  FBirthYear = _BirthYear;
  FGender = _Gender;
  FFromThisDate = SDate;
  FUpToThatDate = EDate;
  // A new filter drops the excluded record, but FDinMode and FResults keep their values and go on
  // applying.
  FExcludePacienNum = -1;
  FillList();
}

void TCatalogArr::SetMaxErrors(std::uint8_t v) {
  // The test sees the value before the cap: 9 with 5 already stored differs, so 5 is written again
  // and the list is rebuilt.
  if (v == FMaxErrors) return;
  FMaxErrors = std::min<std::uint8_t>(v, 5);
  plat::IniFile(ECGIniFile()).writeInteger("options", "FilterMaxErrors", FMaxErrors);
  FillList();
  if (FOnChangeMaxErrors) FOnChangeMaxErrors(*this);
}

void TCatalogArr::SetDBLastNum(std::int32_t v) {
  FDBLastNum = v;
  FindLastNum();
}

// A difference in length costs nothing: "IV" against "IVANOV" gives 0, and "IVON" against "IVAN"
// gives 1. With FMaxErrors at 1, a different first letter gives 2, which is over the limit by
// itself.
std::int32_t TCatalogArr::_CompareStrs(std::string_view a, std::string_view b) const {
  const std::size_t n = std::min(a.size(), b.size());
  if (n == 0 || a[0] != b[0]) return FMaxErrors + 1;
  std::int32_t count = 0;
  for (std::size_t i = 1; i < n && count <= FMaxErrors; ++i)
    if (a[i] != b[i]) ++count;
  return count;
}

std::int32_t TCatalogArr::CompareFIO(std::string_view a, std::string_view b) const {
  const auto surname = [](std::string_view s, bool blankStart) {
    const std::size_t p = s.find(' ');
    if (p == std::string_view::npos || (p == 0 && blankStart)) return s.size();
    return p;
  };
  const std::size_t la = surname(a, true), lb = surname(b, false);
  // Surnames must agree in length and first letter; otherwise the result is the maximum of 2
  // straight away.
  if (la != lb || a.empty() || b.empty() || a[0] != b[0]) return 2;
  std::int32_t count = 0;
  for (std::size_t i = 1; i < la && count < 2; ++i)
    if (a[i] != b[i]) ++count;
  if (count >= 2) return 2;
  const bool restA = la < a.size(), restB = lb < b.size();
  if (!restA && !restB) return count;
  // Only one side has something after the surname, which counts as one mismatch. Since count is at
  // most 1 here, the result stays within 2.
  if (restA != restB) return count + 1;
  const std::size_t ia = a.find_first_not_of(' ', la), ib = b.find_first_not_of(' ', lb);
  if (ia == std::string_view::npos || ib == std::string_view::npos) return count + (ia != ib ? 1 : 0);
  // Only the first letter after the surname counts: "PETROV I" against "PETROV IVAN" gives 0, and
  // "PETROV A" against it gives 1.
  return count + (a[ia] != b[ib] ? 1 : 0);
}

void TCatalogArr::FillList() {
  if (!FActive || !FDBLoaded) return;
  FActualListSize = 0;
  FExactFitListSize = 0;
  FLastNum = -1;
  FLastNumActual = -1;
  FFB.clear();
  FExactFit.clear();
  const std::int32_t limit = FMaxErrors;
  for (std::size_t i = 0; i < FBuffer.size(); ++i) {
    const TShortInfoRec& e = FBuffer[i];
    const std::string fio = bytesOf(e.FIO);
    // One budget covers birth year, name, area and doctor together. With a limit of 1, a wrong
    // birth year alone still passes, but one wrong letter in the name on top makes 2 and drops the
    // entry. Dates, codes and gender are strict and never draw on it.
    std::int32_t errors = 0;
    if (static_cast<std::int32_t>(i) + 1 == FExcludePacienNum || fio.empty()) continue;
    if (FFromThisDate != 0 && FFromThisDate > e.Date) continue;
    if (FUpToThatDate != 0 && FUpToThatDate < e.Date) continue;
    if (!FResults.empty()) {
      bool hit = false;
      // One matching code among the slots 1 to 10 is enough.
      for (long k = 1; k <= 10; ++k) hit = hit || FResults.count(e.FZaklu.zakl[k]) > 0;
      if (!hit) continue;
    }
    if (FBirthYear >= 1915 && FBirthYear != e.BirthYear && ++errors > limit) continue;
    if (FGender != TGender::fgAny && (e.Gender != 0) != (FGender == TGender::fgMale)) continue;
    if (!FFIO.empty()) {
      errors += FDinMode ? CompareFIO(FFIO, fio) : _CompareStrs(FFIO, fio);
      if (errors > limit) continue;
    }
    const auto nameFilter = [&](const std::string& filter, std::int16_t index, const std::vector<TString13>& list) {
      if (filter.empty()) return true;
      if (index < 0) {
        ++errors;
        return true;
      }
      // A differing area or doctor adds a single mismatch, however many of its letters differ.
      if (_CompareStrs(filter, bytesOf(list.at(static_cast<std::size_t>(index)))) > 0 && ++errors > limit) return false;
      return true;
    };
    if (!nameFilter(FArea, e.Area, FAreaList) || !nameFilter(FDoctor, e.Doctor, FDoctorList)) continue;
    // Needed because nameFilter accepts a negative index after counting it, without testing the
    // limit itself.
    if (errors > limit) continue;
    FFB.push_back(static_cast<std::int32_t>(i));
    FExactFit.push_back(errors == 0);
    ++FActualListSize;
    if (errors == 0) ++FExactFitListSize;
  }
  // The current entry is chosen before the callback runs, so the listener already sees the new
  // LastNum.
  FindLastNum();
  if (FOnCatalogCreated) FOnCatalogCreated(*this);
}

void TCatalogArr::FindLastNum() {
  if (FFB.empty()) return;
  const auto date = [&](long k) {
    return static_cast<std::int32_t>(FBuffer[static_cast<std::size_t>(FFB[static_cast<std::size_t>(k)])].Date);
  };
  long best = -1;
  const long n = static_cast<long>(FFB.size());
  if (FDBLastNum > 0)
    for (long k = 0; k < n && best < 0; ++k)
      if (FFB[static_cast<std::size_t>(k)] + 1 == FDBLastNum) best = k;
  if (best < 0)
    for (long k = 0; k < n; ++k) {
      if (best > 0 && date(k) < date(best)) break;
      // Using >= lets the later of two exact fits from the same day win.
      if (FExactFit[static_cast<std::size_t>(k)] && (best < 0 || date(k) >= date(best))) best = k;
    }
  if (best < 0) best = n - 1;
  FLastNumActual = static_cast<std::int32_t>(best);
  FLastNum = FFB[static_cast<std::size_t>(best)] + 1;
}

void TCatalogArr::LoadOnePacientRec(std::int32_t /*PacientNum*/) {
  if (!Base::FBase) throw std::runtime_error("the back-end is not set up");
  plat::db::Database& db = Base::FBase->MainDatabase();
  const std::vector<plat::db::Row> rows = StudyLoad::Rows(db, "select * from LoadDan(:id)", Base::StudyID);
  // A study without a row gives an empty text here, which fails the integer test below just like a
  // malformed year.
  const std::string year = rows.empty() ? std::string() : rows.front().asText("sgr");
  if (!plat::tryStrToInt(year)) throw std::runtime_error("'" + year + "' is not a valid integer value");
  StudyLoad::Rows(db, "select INPUTDATETIME from study where id = :id", Base::StudyID);
}

} // namespace q12
