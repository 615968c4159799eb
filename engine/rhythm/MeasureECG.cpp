#include "engine/rhythm/MeasureECG.h"

#include "engine/state/RecordState.h"
#include "engine/state/Stage1State.h"

namespace q12e {

// SEAM: stage 4 (measurements and rhythm) is built with the measurement
// stage. Until then it leaves the measurement record with the start values
// RunAnalysis gave it, ErrorFlag 0, except for the rates that its last step
// carries over from the QRS detection: Tc[0][31..33] := InitialHeartRate,
// MinHeartRate, MaxHeartRate and Tc[1][31..33] := HeartRate, MinHeartRate,
// MaxHeartRate (the heart rate of the result document and of the conclusion).
void MeasureECG() {
  tpr.Tc[0][31] = InitialHeartRate;
  tpr.Tc[0][32] = MinHeartRate;
  tpr.Tc[0][33] = MaxHeartRate;
  TcHrConclusion() = HeartRate;
  TcHrConclusionMin() = MinHeartRate;
  TcHrConclusionMax() = MaxHeartRate;
}

} // namespace q12e
