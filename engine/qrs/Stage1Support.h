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

// The copy of a lead's samples that LeadWorkBuf is to hold. The cycle
// workers copy one lead (its row of AnSignal or SparseSignal) into
// LeadWorkBuf and then only read it, until the next copy; the QRS detection
// makes hundreds of such copies of whole leads per record. While a
// DeferredLeadCopies is in scope a copy is only named here: the workers
// read the samples through WorkSample, which takes them from the lead's row
// itself where the copy would hold them, and the last copy named is made
// into LeadWorkBuf when the scope ends (or before LeadWorkBuf is written or
// read otherwise, FlushLeadCopy), so that LeadWorkBuf then holds what the
// copies leave.
struct PendingLeadCopy {
  const I16* row = nullptr;  // samples 1..n of the lead named last (none: nothing pending)
  long n = 0;
  bool deferred = false;  // copies are deferred (a DeferredLeadCopies is in scope)
};
inline PendingLeadCopy PendingCopy;

// Makes the copy named last (if any) into LeadWorkBuf.
inline void FlushLeadCopy() {
  PendingLeadCopy& c = PendingCopy;
  if (c.row == nullptr) return;
  std::memcpy(static_cast<void*>(LeadWorkBuf.data()), static_cast<const void*>(c.row),
              static_cast<std::size_t>(c.n) * sizeof(LeadWorkBuf[1]));
  c.row = nullptr;
  c.n = 0;
}

// Defers the copies of CopyToLeadWorkBuf for its lifetime.
class DeferredLeadCopies {
public:
  DeferredLeadCopies() { PendingCopy.deferred = true; }
  ~DeferredLeadCopies() {
    FlushLeadCopy();
    PendingCopy.deferred = false;
  }
  DeferredLeadCopies(const DeferredLeadCopies&) = delete;
  DeferredLeadCopies& operator=(const DeferredLeadCopies&) = delete;
};

// LeadWorkBuf[1..n] := samples 1..n of the lead in `buffer` (AnSignal or
// SparseSignal); n is at most the buffers' length. Deferred while a
// DeferredLeadCopies is in scope.
inline void CopyToLeadWorkBuf(const SampleBuffer& buffer, int lead, long n) {
  if (n < 0 || n > MaxSamples) plat::throwRangeError(n, 0, MaxSamples);
  const auto& row = buffer[lead];
  PendingCopy.row = row.data();
  PendingCopy.n = n;
  if (!PendingCopy.deferred) FlushLeadCopy();
}

// LeadWorkBuf[i] as the copies leave it.
inline long WorkSample(long i) {
  const PendingLeadCopy& c = PendingCopy;
  if (i >= 1 && i <= c.n) return c.row[i - 1];
  return LeadWorkBuf[i];
}

// The same for a worker that reads many samples before anything copies a
// lead again: the copy named when it is made.
class WorkSamples {
public:
  WorkSamples()
      : row_(PendingCopy.row != nullptr ? PendingCopy.row : LeadWorkBuf.data()),
        n_(PendingCopy.row != nullptr ? PendingCopy.n : MaxSamples) {}
  long operator()(long i) const {
    if (i >= 1 && i <= n_) return row_[i - 1];
    return LeadWorkBuf[i];
  }
  // Whether samples from..to all stand in the copy (or LeadWorkBuf), so
  // that Held reads them.
  bool Holds(long from, long to) const { return from >= 1 && to <= n_; }
  long Held(long i) const { return row_[i - 1]; }

private:
  const I16* row_;  // samples 1..n_ (LeadWorkBuf itself when no copy is named)
  long n_;
};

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
