// The expert conclusion requests of a study: an ECG conclusion stored as a
// new edition of the study's decision history and the stored conclusion
// answered (ExpertConclusion.cpp), and the conclusion package of a
// long-term (Holter) study (HolterConclusion.cpp).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace q12 {

class TFBase;

// SetDiagnosys1 may change ExpertName.
void SetDiagnosys(TFBase& base, std::int32_t MeasurementID, std::string_view Diagnosys, std::string_view ExpertName,
                  std::string_view ExpertSignature);
void SetDiagnosys1(TFBase& base, std::int32_t MeasurementID, std::string_view Diagnosys, std::string& ExpertName,
                   std::string_view ExpertSignature, std::string_view ExpertID);
std::string GetDiagnosys(TFBase& base, std::int32_t MeasurementID);
void SetHolterDiagnosys(TFBase& base, std::int32_t MeasurementID, const std::vector<std::uint8_t>& Package,
                        std::string_view ExpertName, std::string_view ExpertSignature);

} // namespace q12
