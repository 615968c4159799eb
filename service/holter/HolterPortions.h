// The portions of a long-term recording as they arrive: samples sent by a
// client ("ProcessMeasurementFragment", HolterFragment.cpp) and recorder
// fragment folders ("ProcessMeasurementFragmentFolder", HolterFolder.cpp),
// appended to the recording's data files.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace q12 {
class TFBase;
}

namespace q12::holter {

// Waits of the portions: for each folder lock of the fragment-folder
// assembly and for exclusive access to a data file (another process
// holding it).
struct TPortionWaits {
  std::chrono::milliseconds lock{300000};
  std::chrono::milliseconds file{300000};
};

// One portion of samples of study MeasurementID; "1" when it completed a new
// 30-second period, else "0".
std::string addFragment(TFBase& base, std::int32_t MeasurementID, const std::vector<std::uint8_t>& Fragment,
                        const TPortionWaits& waits = {});
// A received fragment folder turned into a measurement folder: the folder
// to register, "" for none; the reply for the device in ProcessResult. Sets
// the base's HolPacID to the portion's patient.
std::string CreateHolterDir(TFBase& base, std::string_view FragmentFolder, std::string& ProcessResult,
                            const TPortionWaits& waits = {});

} // namespace q12::holter
