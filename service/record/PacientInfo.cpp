/*
 * Keeps the signals of a study record in memory: clears them, takes in new ones, derives minima,
 * maxima and means, and resamples the recorded signal. The setters put the filtered signal into
 * both FT_With_Filter and FECG.data before FindMinMax reads the latter. Leads and samples are
 * numbered from 1. The resampling works on FT_WithOut_Filter alone and relies on mainFrequency and
 * LenghtECGSec to describe it.
 */
#include "service/record/PacientInfo.h"

#include <algorithm>
#include <vector>

#include "core/UPatient.h"
#include "core/UStudy.h"

namespace q12 {

std::int32_t ECG_ID = 0;
std::int32_t ECG_ID12 = 0;

TPacientInfo::TPacientInfo() : FStObj(std::make_unique<TStudy>()), FPatObj(std::make_unique<TPatient>()) { ClearAll(); }

// Defined here, where TStudy and TPatient are complete types: the header only declares them, and
// unique_ptr needs the full type to delete its object.
TPacientInfo::~TPacientInfo() = default;

void TPacientInfo::ClearAll() {
  ClearShared();
  Consultant.clear();
  OrganizationOID.clear();
  OrganizationOGRN.clear();
  localNumber = 0;
  ClearECGData();
}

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
  // A type listed twice is counted once, as the second erase finds nothing. Map entries missing
  // from the list are dropped below without being counted.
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
  // Overwrites the filtered signal as well, so a caller with both signals must set this one first.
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
    // Integer division cuts towards zero: a sum of -3,700 gives -1.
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
    // An input sample is worth 500 units and an output sample takes rate units. At 400 Hz the
    // first output is sample 1 alone; the second takes 100 units of sample 1 and 300 of sample 2,
    // so it is a quarter of the one and three quarters of the other.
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
          // Stored only once its units are complete; an unfinished output at the end of the input
          // is dropped.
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
  // Without this a second call would resample the converted signal again.
  mainFrequency = 500;
}

} // namespace q12
