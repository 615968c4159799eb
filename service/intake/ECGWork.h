// Unit ECGWork: the work form of the measurement intake, TFECGWork, hidden
// and never shown, and the unit's set of test types. The study record reads
// the form's work mode and fills the set when a study is loaded.
#pragma once
#include <bitset>
#include <cstdint>
#include <memory>

namespace q12 {

class TFECGWork {
public:
  // Work mode of the form: 7 makes the long-lead copies of the study record
  // take the 30-second long lead, any other value the 60-second one.
  std::uint8_t FECGWork = 0;
};

namespace ECGWork {
// Test types (0..15) of the additional registrations of the study loaded last.
extern std::bitset<16> SetOfTests;
// The single work form; created by the program's start-up.
extern std::unique_ptr<TFECGWork> FECGWork;
} // namespace ECGWork

} // namespace q12
