// Small helpers shared by the units of the QRS detection stage: the leads of
// a lead group, the copy of a lead into the one-lead work buffer, and the
// refusal of an ECG with too few normal complexes.
#pragma once
#include <cstring>

#include "core/ConclLogger.h"
#include "core/Glob.h"
#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage1State.h"

namespace q12e {

// Lead j (1..LeadsPerGroup) of group g in processing order.
inline int GroupLead(int g, int j) { return LeadOrder[(g - 1) * LeadsPerGroup + j]; }

// LeadWorkBuf[1..n] := samples 1..n of the lead in `buffer` (AnSignal or
// SparseSignal); n is at most the buffers' length.
inline void CopyToLeadWorkBuf(const SampleBuffer& buffer, int lead, long n) {
  if (n < 0 || n > MaxSamples) plat::throwRangeError(n, 0, MaxSamples);
  const auto& row = buffer[lead];
  std::memcpy(static_cast<void*>(LeadWorkBuf.data()), static_cast<const void*>(row.data()),
              static_cast<std::size_t>(n) * sizeof(LeadWorkBuf[1]));
}

// The complex of lead l in cycle `to` := the one in cycle `from`: the nine
// points, the six measures and the lead mark QrsDriftMark.
inline void CopyComplex(int l, long from, long to) {
  QrsOnset[l][to] = QrsOnset[l][from];
  RStart[l][to] = RStart[l][from];
  PreTop[l][to] = PreTop[l][from];
  PreTrough[l][to] = PreTrough[l][from];
  QrsPeak[l][to] = QrsPeak[l][from];
  QrsTrough[l][to] = QrsTrough[l][from];
  R2Top[l][to] = R2Top[l][from];
  S2Bottom[l][to] = S2Bottom[l][from];
  QrsOffset[l][to] = QrsOffset[l][from];
  QrsSwing[l][to] = QrsSwing[l][from];
  QrsRHeight[l][to] = QrsRHeight[l][from];
  QrsSDepth[l][to] = QrsSDepth[l][from];
  QrsWidth[l][to] = QrsWidth[l][from];
  QrsRWidth[l][to] = QrsRWidth[l][from];
  QrsSWidth[l][to] = QrsSWidth[l][from];
  QrsDriftMark[l][to] = QrsDriftMark[l][from];
}

// The nine points of lead l in cycle k := those a cycle wave location found.
inline void StoreWavePoints(int l, long k, const TCycleWavePoints& p) {
  QrsOnset[l][k] = p.QrsOnset;
  RStart[l][k] = p.RStart;
  PreTop[l][k] = p.PreTop;
  PreTrough[l][k] = p.PreTrough;
  QrsPeak[l][k] = p.RVertex;
  QrsTrough[l][k] = p.SBottom;
  R2Top[l][k] = p.R2Top;
  S2Bottom[l][k] = p.S2Bottom;
  QrsOffset[l][k] = p.QrsEnd;
}

// The ECG cannot be analysed: ErrorFlag := 1 and the text " Мало нормальных
// комплексов, ЭКГ не подлежит анализу " (phrase 2) on conclusion channel 0.
inline void RefuseTooFewNormalComplexes() {
  ErrorFlag = 1;
  ConclLogger::AddLN(ONEECG, Fraz[2]);
}

} // namespace q12e
