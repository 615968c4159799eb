// Unit PacientInfo, engine build: the study record TPacientInfo of the
// engine library. Besides the shared part (core/PacientInfo.h) it holds
// the two signal arrays of one imported ECG and what the import found out
// about it; the engine's item import writes it and the sample loader reads
// it. Only the engine build of core (core_engine) has this unit.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/Build.h"
#include "core/PacientInfo.h"
#include "platform/Checked.h"

#if !Q12_ENGINE
#error "core/PacientInfoEngine.h is the engine build's study record; the server's is service/record/PacientInfo.h"
#endif

namespace Q12_NS {

class TPacientInfo : public TPacientInfoBase {
public:
  TPacientInfo();
  ~TPacientInfo();

  // The object holds its signal arrays (3.4 MB): create it on the heap. The
  // engine creates two for every processing call; the storage of released
  // objects is kept for the next ones (a few blocks), so it is not handed
  // back to the system and faulted in again every time.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;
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
  bool Calibration = false;         // the item asks for a calibration analysis ("Poverka")

  // The engine keeps one patient card: the import writes it, the loader reads it.
  const Ishod& ish() const { return FInfo; }
  const Signal& T_WithOut_Filter() const { return FT_WithOut_Filter; }
  const Signal& T_With_Filter() const { return FT_With_Filter; }
  // Stores the signal into both arrays.
  void SetT_With_Filter(const Signal& s);
  // The same for a signal that holds values at positions 1..samples of its
  // channels only (zero behind them): only these positions are copied.
  void SetT_With_Filter(const Signal& s, std::int32_t samples);
  // Starts the samples of a new import: both arrays cleared; the rate,
  // length, channel count and the samples per lead that will be held
  // (at most 70,000) recorded. The import then writes FT_WithOut_Filter, at
  // positions 1..samplesPerLead.
  void StartSignal(std::int32_t rate, std::int32_t seconds, std::int32_t channels, std::int32_t samplesPerLead);
  // Samples per lead held (SamplesPerLead, or rate x length), at most 70,000.
  std::int32_t HeldSamples() const;

  // ClearInfo, ClearInfoEx, ClearKat, PacientNum 0 and ClearECGData.
  void ClearAll();
  // Both signal arrays cleared entirely and nothing held (SamplesPerLead 0).
  // The arrays hold values only at the positions StartSignal and
  // SetT_With_Filter announced since the last clear, so only those are
  // written again (the record is reused for every ECG of a request).
  void ClearECGData();

private:
  std::int32_t FSignalExtent = 0;  // positions behind it are 0 in both arrays
};

} // namespace Q12_NS
