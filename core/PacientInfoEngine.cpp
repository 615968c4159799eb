#include "core/PacientInfoEngine.h"

#include <algorithm>

namespace Q12_NS {

TPacientInfo::TPacientInfo() { ClearAll(); }

TPacientInfo::~TPacientInfo() = default;

void TPacientInfo::ClearAll() {
  ClearShared();
  ClearECGData();
}

void TPacientInfo::SetT_With_Filter(const Signal& s) {
  FT_With_Filter = s;
  FT_WithOut_Filter = s;
}

void TPacientInfo::StartSignal(std::int32_t rate, std::int32_t seconds, std::int32_t channels,
                               std::int32_t samplesPerLead) {
  ClearECGData();
  mainFrequency = rate;
  LenghtECGSec = seconds;
  LeadsCount = channels;
  SamplesPerLead = std::clamp<std::int32_t>(samplesPerLead, 0, 70000);
}

std::int32_t TPacientInfo::HeldSamples() const {
  const long long n = SamplesPerLead > 0 ? SamplesPerLead : static_cast<long long>(mainFrequency) * LenghtECGSec;
  return static_cast<std::int32_t>(std::clamp<long long>(n, 0, 70000));
}

void TPacientInfo::ClearECGData() {
  plat::zeroFill(FT_WithOut_Filter);
  plat::zeroFill(FT_With_Filter);
  SamplesPerLead = 0;
}

} // namespace Q12_NS
