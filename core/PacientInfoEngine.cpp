/*
 * Allocates, fills and clears the engine's study record with its two large signal arrays. Released
 * blocks go to a small locked list from which the next allocation is served. FSignalExtent ties
 * the signal methods together: it bounds the positions that may be non-zero, so clearing and
 * replacing touch only those, and StartSignal has to announce the length before samples are
 * written.
 */
#include "core/PacientInfoEngine.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace Q12_NS {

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
  // The size test keeps blocks of another size, such as a derived class, out of the list. A reused
  // block still holds old bytes, which the constructor's member initialisers overwrite.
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

TPacientInfo::TPacientInfo() { ClearAll(); }

TPacientInfo::~TPacientInfo() = default;

void TPacientInfo::ClearAll() {
  ClearShared();
  Calibration = false;
  ClearECGData();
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
      // A shorter signal must not leave the old tail behind: after 60,000 positions, a signal of
      // 50,000 has 50,001 to 60,000 zeroed in both arrays.
      if (old > n) std::fill(row + n, row + old, plat::I16{});
    }
  }
  FSignalExtent = n;
}

void TPacientInfo::StartSignal(std::int32_t rate, std::int32_t seconds, std::int32_t channels,
                               std::int32_t samplesPerLead) {
  // Clearing comes first because it needs the extent of the previous signal, which is replaced
  // below.
  ClearECGData();
  mainFrequency = rate;
  LenghtECGSec = seconds;
  LeadsCount = channels;
  SamplesPerLead = std::clamp<std::int32_t>(samplesPerLead, 0, 70000);
  FSignalExtent = SamplesPerLead;
}

std::int32_t TPacientInfo::HeldSamples() const {
  // The product is formed in 64 bits before the limit is applied; 500 per second for 10 seconds
  // gives 5,000.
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

} // namespace Q12_NS
