// What an upload or a catalogue import registered of one measurement.
#pragma once
#include <cstdint>
#include <string>

namespace q12 {

// One measurement registered by an upload or a catalogue import: its local
// id, the study it became, the study's source, patient and examination
// number (all 0 and empty until set).
struct TIDRecord {
  std::int32_t LocID = 0;
  std::int32_t GlobID = 0;
  std::string Area;  // at most 100 characters
  std::int32_t PatientID = 0;
  std::int32_t ExamNumber = 0;
};

} // namespace q12
