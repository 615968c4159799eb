#include "engine/waves/DelineationWorkers.h"

#include <cstdlib>

#include "engine/state/BeatState.h"
#include "engine/state/Stage2State.h"
#include "engine/state/Stage3State.h"
#include "engine/waves/EndOfT.h"

namespace q12e {

// SEAM: the delineation workers are built with the delineation of the waves.
// Until then these stand-ins let whole ECGs run through stage 3: the QRS
// points come from stage 1 (onset, R apex, end), the T end from stage 2, the
// T apex and its heights from the reduced signal; no P wave is delineated,
// the cycles keep their QRS form class and no averaged complex is built.

namespace {

double isolineAt(std::int32_t p) {
  return DelinContext.IsoRightLevel + (p - DelinContext.IsoRight) * static_cast<double>(DelinContext.IsoSlope);
}

} // namespace

void DelineateQRS(I16& /*counter*/, int lead, int cycle) {
  const std::int32_t onset = QrsOnset[lead][cycle], peak = QrsPeak[lead][cycle];
  if (onset <= 0) {
    LeadCycleReject[lead][cycle] = 1;
    return;
  }
  DelinContext.Points[6] = onset;
  DelinContext.Points[8] = onset;
  if (QrsRHeight[lead][cycle] > 0 && peak > onset) DelinContext.Points[9] = peak;
  DelinContext.Params[7] = QrsRHeight[lead][cycle];
  DelinContext.Params[10] = QrsSDepth[lead][cycle];
}

void DelineatePWave(int /*group*/, int /*lead*/, int /*cycle*/, I16& /*counter*/) {}

void DelineateQRSEnd(I16& /*counter*/, int lead, int cycle) {
  const std::int32_t end = QrsOffset[lead][cycle];
  if (end <= DelinContext.Points[6]) {
    LeadCycleReject[lead][cycle] = 1;
    return;
  }
  DelinContext.Points[13] = end;
  DelinContext.Params[28] = static_cast<float>(end - DelinContext.Points[6]);
}

void DelineateWaveEnds(I16& /*counter*/, int group, int lead, int cycle) {
  const std::int32_t qrsEnd = DelinContext.Points[13];
  const std::int32_t tEnd = NearestValidPoint(lead, CycleTEnd[group][cycle]);
  if (tEnd <= qrsEnd + 10) return;
  double top = 0, bottom = 0;
  std::int32_t topPos = 0, bottomPos = 0;
  for (std::int32_t p = qrsEnd + 10; p < tEnd; ++p) {
    if (SparseSignal[lead][p] == NoSample) continue;
    const double h = SparseSignal[lead][p] - isolineAt(p);
    if (h > top) top = h, topPos = p;
    if (h < bottom) bottom = h, bottomPos = p;
  }
  DelinContext.Points[16] = top >= -bottom ? topPos : bottomPos;
  DelinContext.Points[18] = tEnd;
  DelinContext.Points[20] = tEnd;
  DelinContext.Params[13] = static_cast<float>(top);
  DelinContext.Params[14] = static_cast<float>(-bottom);
  DelinContext.Params[29] = static_cast<float>(tEnd - DelinContext.Points[6]);
}

void SplitCyclesByQRSWidth() {}

void BuildAveragedComplex() {}

} // namespace q12e
