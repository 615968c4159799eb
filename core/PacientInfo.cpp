#include "core/PacientInfo.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "platform/Cp1251.h"
#if !Q12_ENGINE
#include "core/UPatient.h"
#include "core/UStudy.h"
#endif

namespace Q12_NS {

namespace {

int currentYear() { return plat::decodeDateTime(plat::now()).year; }

// A date-time of the parts when they form one, else the fallback.
plat::TDateTime dateOr(const plat::DateTimeParts& p, plat::TDateTime fallback) {
  try {
    return plat::encodeDateTime(p);
  } catch (const std::invalid_argument&) {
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

int ResolveTwoDigitYear(int y, int year) {
  if (y >= 1900) return y;
  return y > year % 100 ? y + 1900 : y + 2000;
}

int ResolveTwoDigitYear(int y) { return ResolveTwoDigitYear(y, currentYear()); }

#if Q12_ENGINE
TPacientInfo::TPacientInfo() { ClearAll(); }
#else
std::int32_t ECG_ID12 = 0;

TPacientInfo::TPacientInfo() : FStObj(std::make_unique<TStudy>()), FPatObj(std::make_unique<TPatient>()) {
  ClearAll();
}
#endif

TPacientInfo::~TPacientInfo() = default;

std::int16_t TPacientInfo::BirthYear() const {
  int y = FInfo.Gr;
  y = y < 1900 ? ResolveTwoDigitYear(y) : y;
  if (y > InputYear()) y -= 100;
  return plat::checkedCast<std::int16_t>(y);
}

void TPacientInfo::SetBirthYear(int v) {
  if (v >= 0 && v <= 99) FInfo.Gr = v;
  else if (v >= 1000 && v <= 1899) FInfo.Gr = v % 100;
  else if (v >= 1900 && v <= 9999) FInfo.Gr = v;
}

plat::TDateTime TPacientInfo::Birthday() const {
  plat::DateTimeParts p;
  p.year = BirthYear();
  p.month = FInfoEx.Mes_r;
  p.day = FInfoEx.Den_r;
  return dateOr(p, jan2000());
}

void TPacientInfo::SetBirthday(plat::TDateTime d) {
  const plat::DateTimeParts p = plat::decodeDateTime(d);
  FInfoEx.Den_r = p.day;
  FInfoEx.Mes_r = p.month;
  FInfoEx.God_r = p.year % 100;
}

plat::TDateTime TPacientInfo::InputDate() const {
  plat::DateTimeParts p;
  p.year = InputYear();
  p.month = FKat.Mesv;
  p.day = FKat.DenV;
  p.hour = FKat.Hourv;
  p.minute = FKat.Minv;
  p.second = FKat.Secv;
  return dateOr(p, jan2000());
}

void TPacientInfo::SetInputDate(plat::TDateTime d) {
  const plat::DateTimeParts p = plat::decodeDateTime(d);
  FKat.Godv = p.year % 100;
  FKat.Mesv = p.month;
  FKat.DenV = p.day;
  FKat.Hourv = p.hour;
  FKat.Minv = p.minute;
  FKat.Secv = p.second;
}

std::int16_t TPacientInfo::InputYear() const {
  const std::int32_t y = FKat.Godv;
  return plat::checkedCast<std::int16_t>(y >= 1900 ? y : ResolveTwoDigitYear(y));
}

void TPacientInfo::SetFIO(std::string_view v) { setUpper(FInfo.FIO, v); }
void TPacientInfo::SetLastName(std::string_view v) { setUpper(FInfoEx.Fam, v); }
void TPacientInfo::SetFirstName(std::string_view v) { setUpper(FInfoEx.Ima, v); }
void TPacientInfo::SetMiddleName(std::string_view v) { setUpper(FInfoEx.Otec, v); }
void TPacientInfo::SetPolicyNum(std::string_view v) { setUpper(FInfo.Mr, v); }
void TPacientInfo::SetAddress(std::string_view v) { setUpper(FInfo.adres, v); }
void TPacientInfo::SetArea(std::string_view v) { setUpper(FInfo.Ucast, v); }
void TPacientInfo::SetDoctor(std::string_view v) { setUpper(FInfo.wrac, v); }
void TPacientInfo::SetComment(std::string_view v) { FInfo.Q.set(v); }

TSex TPacientInfo::Sex() const { return FInfo.POL.str() == "Ж" ? TSex::sFemale : TSex::sMale; }
void TPacientInfo::SetSex(TSex v) { FInfo.POL.set(v == TSex::sFemale ? "Ж" : "М"); }

std::int16_t TPacientInfo::DaysAfterInfarct() const { return FInfo.dni > 90 ? 0 : FInfo.dni; }
void TPacientInfo::SetDaysAfterInfarct(int v) { setRange(FInfo.dni, v, 0); }
void TPacientInfo::SetADS(int v) { setRange(FInfo.ads, v, 0); }
void TPacientInfo::SetADD(int v) { setRange(FInfo.add, v, 0); }
void TPacientInfo::SetDiagnosCode1(int v) { setRange(FInfo.kd1, v, 0); }
void TPacientInfo::SetDiagnosCode2(int v) { setRange(FInfo.kd2, v, 0); }
void TPacientInfo::SetInterelectrodeDistance(int v) { setRange(FInfo.rast_el, v, 0); }
void TPacientInfo::SetTestECGType(int v) { setRange(FInfo.tm10, v, 0); }
void TPacientInfo::SetAdditLeadsType(int v) { setRange(FInfo.tm10, v, 0, 6); }
std::int16_t TPacientInfo::Constitution() const { return FInfo.kons >= 0 && FInfo.kons <= 2 ? FInfo.kons : 0; }
void TPacientInfo::SetConstitution(int v) { setRange(FInfo.kons, v, 0, 2); }
void TPacientInfo::SetMedicamentCode(int v) { setRange(FInfo.medik, v, 0); }
void TPacientInfo::SetLongLeadType(int v) { setRange(FInfo.ves, v, 0, 2); }
void TPacientInfo::SetLongLeadReg(int v) { FInfo.dlit0 = v; }
void TPacientInfo::SetTestNeb(int v) { setRange(FInfo.rost, v, 0); }

void TPacientInfo::ClearInfo() {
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

void TPacientInfo::ClearInfoEx() {
  FInfoEx.Fam.set("");
  FInfoEx.Ima.set("");
  FInfoEx.Otec.set("");
  FInfoEx.Den_r = 1;
  FInfoEx.Mes_r = 1;
  FInfoEx.God_r = 0;
}

void TPacientInfo::ClearKat() {
  FKat.Fi5.set("");
  FKat.Godv = 0;
  FKat.Mesv = 1;
  FKat.DenV = 1;
  FKat.Hourv = 0;
  FKat.Minv = 0;
  FKat.Secv = 0;
  FKat.Kr = 0;
  FKat.Kw = 0;
}

void TPacientInfo::ClearAll() {
  ClearInfo();
  ClearInfoEx();
  ClearKat();
  FPacientNum = 0;
#if !Q12_ENGINE
  Consultant.clear();
  OrganizationOID.clear();
  OrganizationOGRN.clear();
  localNumber = 0;
#endif
  ClearECGData();
}

#if Q12_ENGINE

namespace {

// Storage of released study records, kept for the next ones. Objects
// released after the storage itself is gone (at exit) go back to the
// system: `storageClosed` is constant-initialised and outlives it.
bool storageClosed = false;

struct RecordStorage {
  static constexpr std::size_t kKept = 4;
  std::mutex lock;
  std::vector<void*> free;
  RecordStorage() { free.reserve(kKept); }
  ~RecordStorage() {
    storageClosed = true;
    for (void* p : free) ::operator delete(p);
  }
};

RecordStorage& recordStorage() {
  static RecordStorage s;
  return s;
}

} // namespace

void* TPacientInfo::operator new(std::size_t size) {
  if (size == sizeof(TPacientInfo) && !storageClosed) {
    RecordStorage& s = recordStorage();
    const std::lock_guard<std::mutex> hold(s.lock);
    if (!s.free.empty()) {
      void* p = s.free.back();
      s.free.pop_back();
      return p;
    }
  }
  return ::operator new(size);
}

void TPacientInfo::operator delete(void* p, std::size_t size) noexcept {
  if (p == nullptr) return;
  if (size == sizeof(TPacientInfo) && !storageClosed) {
    RecordStorage& s = recordStorage();
    const std::lock_guard<std::mutex> hold(s.lock);
    if (s.free.size() < RecordStorage::kKept) {
      s.free.push_back(p);  // within the reserved capacity: never throws
      return;
    }
  }
  ::operator delete(p);
}

void TPacientInfo::SetT_With_Filter(const Signal& s) {
  FT_With_Filter = s;
  FT_WithOut_Filter = s;
  FSignalExtent = 70000;
}

void TPacientInfo::SetT_With_Filter(const Signal& s, std::int32_t samples) {
  const std::int32_t n = std::clamp<std::int32_t>(samples, 0, 70000);
  const std::int32_t old = FSignalExtent;
  for (long lead = 1; lead <= 12; ++lead) {
    for (Signal* a : {&FT_With_Filter, &FT_WithOut_Filter}) {
      auto* row = (*a)[lead].data();
      std::copy_n(s[lead].data(), n, row);
      if (old > n) std::fill(row + n, row + old, plat::I16{});
    }
  }
  FSignalExtent = n;
}

void TPacientInfo::StartSignal(std::int32_t rate, std::int32_t seconds, std::int32_t channels,
                               std::int32_t samplesPerLead) {
  ClearECGData();
  mainFrequency = rate;
  LenghtECGSec = seconds;
  LeadsCount = channels;
  SamplesPerLead = std::clamp<std::int32_t>(samplesPerLead, 0, 70000);
  FSignalExtent = SamplesPerLead;
}

std::int32_t TPacientInfo::HeldSamples() const {
  const long long n = SamplesPerLead > 0 ? SamplesPerLead : static_cast<long long>(mainFrequency) * LenghtECGSec;
  return static_cast<std::int32_t>(std::clamp<long long>(n, 0, 70000));
}

void TPacientInfo::ClearECGData() {
  for (long lead = 1; lead <= 12; ++lead) {
    std::fill_n(FT_WithOut_Filter[lead].data(), FSignalExtent, plat::I16{});
    std::fill_n(FT_With_Filter[lead].data(), FSignalExtent, plat::I16{});
  }
  FSignalExtent = 0;
  SamplesPerLead = 0;
}

#else  // server build

void TPacientInfo::ClearECGData() {
  for (long lead = 1; lead <= 12; ++lead) {
    for (long k = 1; k <= 15200; ++k) {
      FT_WithOut_Filter[lead][k] = 0;
      FT_With_Filter[lead][k] = 0;
    }
    for (long k = 1; k <= 15000; ++k) FTestECG[lead][k] = 0;
  }
}

std::int32_t TPacientInfo::ClearECG() {
  std::int32_t released = 0;
  for (const std::int32_t type : FAddRegTypes) released += FAddRegistrations.erase(type) ? 1 : 0;
  FAddRegTypes.clear();
  FAddRegistrations.clear();
  Long30 = 0;
  Long60 = 0;
  if (FMainECG) {
    FMainECG.reset();
    ++released;
  }
  return released;
}

TQ12ECGObj* TPacientInfo::getAdditionalECG(std::int32_t ecgType) const {
  const auto it = FAddRegistrations.find(ecgType);
  return it == FAddRegistrations.end() ? nullptr : it->second.get();
}

std::int32_t TPacientInfo::getAddTypeECG(std::int32_t index) const {
  if (index < 0 || index >= getAdditionalECGCount()) return -1;
  return FAddRegTypes[static_cast<std::size_t>(index)];
}

void TPacientInfo::SetECG(const TECG& value) {
  FECG = value;
  FOO.Strok1 = value.strok;
  FOO.ecg_type = value.ekgtype;
  FT_WithOut_Filter = value.data;
  FT_With_Filter = value.data;
  FindMinMax();
}

void TPacientInfo::SetT_With_Filter(const tarr& value) {
  FT_With_Filter = value;
  FECG.data = value;
  FindMinMax();
}

void TPacientInfo::SetT_WithOut_Filter(const tarr& value) {
  FT_WithOut_Filter = value;
  SetT_With_Filter(value);
}

void TPacientInfo::FindMinMax() {
  for (long lead = 1; lead <= 12; ++lead) {
    const auto& samples = FECG.data[lead];
    long sum = 0;
    for (long block = 1; block <= 100; ++block) {
      std::int16_t lo = samples[(block - 1) * 25 + 1];
      std::int16_t hi = lo;
      for (long k = (block - 1) * 25 + 1; k <= block * 25; ++k) {
        const std::int16_t v = samples[k];
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
      }
      FECG.min[lead][block] = lo;
      FECG.max[lead][block] = hi;
    }
    FECG._avr[lead] = static_cast<std::int16_t>(sum / 2500);
  }
}

void TPacientInfo::convertECGTo500Hz() {
  const long long rate = mainFrequency;
  if (rate <= 0) return;
  // The samples of the main ECG that the load filled: rate x length, within
  // the array.
  const long count = static_cast<long>(std::clamp<long long>(rate * LenghtECGSec, 0, 60000));
  constexpr long kOut = 30000;
  std::vector<std::int16_t> converted(static_cast<std::size_t>(kOut));
  const long double outScale = static_cast<long double>(rate) / 500.0L;
  for (long lead = 1; lead <= 12; ++lead) {
    auto& samples = FT_WithOut_Filter[lead];
    std::fill(converted.begin(), converted.end(), std::int16_t{0});
    long produced = 0;
    long double acc = 0;
    long long need = rate;  // units the output sample still needs
    for (long k = 1; k <= count && produced < kOut; ++k) {
      const long double part = static_cast<long double>(samples[k]) / 500.0L;
      long long left = 500;  // units of this input sample not yet taken
      while (left > 0 && produced < kOut) {
        const long long take = std::min(left, need);
        acc += static_cast<long double>(take) * part;
        left -= take;
        need -= take;
        if (need == 0) {
          converted[static_cast<std::size_t>(produced++)] =
              plat::checkedCast<std::int16_t>(round(static_cast<float>(acc / outScale)));
          acc = 0;
          need = rate;
        }
      }
    }
    for (long k = 1; k <= kOut; ++k) samples[k] = converted[static_cast<std::size_t>(k - 1)];
    // Samples beyond the converted block were at the old rate.
    for (long k = kOut + 1; k <= count; ++k) samples[k] = 0;
  }
  mainFrequency = 500;
}

#endif

} // namespace Q12_NS
