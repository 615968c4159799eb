// Fixtures of the tests of the stage-3 driver: a synthetic ECG through cycle
// formation, and delineation workers whose results the test scripts, put in
// place of the real workers for the time a test runs.
#pragma once
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/ConclLogger.h"
#include "engine/waves/DelineateWaves.h"
#include "engine/waves/DelineationWorkers.h"
#include "engine/waves/EndOfT.h"
#include "engine/waves/FormCycles.h"
#include "tools/support/WavesFixtures.h"

namespace wavestest {

// What the scripted workers give. Positions relative to the context's
// reference point RefPoint at the time of the call.
struct WorkerScript {
  int onsetShift = 0;                        // wave point 6 := RefPoint + onsetShift
  std::set<std::pair<int, int>> rejected;    // (lead, cycle) rejected by the QRS worker
  std::set<std::pair<int, int>> noWaves;     // (lead, cycle) whose parameters 4, 7, 10 stay 0
  int notchCode = 0;                         // Codes[2] the QRS worker sets
  // Called at the end of the P worker and of the wave-end worker (after the
  // points are set), e.g. to run the P searches; (group, lead, cycle).
  std::function<void(int, int, int)> afterP, afterT;
  std::function<void()> split;               // in place of SplitCyclesByQRSWidth
  // Calls of the QRS worker per (pass, lead, cycle).
  std::map<std::tuple<int, int, int>, int> qrsCalls;
};

inline WorkerScript& Script() {
  static WorkerScript s;
  return s;
}

namespace detail {

inline double IsolineAt(std::int32_t p) {
  return DelinContext.IsoRightLevel + (p - DelinContext.IsoRight) * static_cast<double>(DelinContext.IsoSlope);
}

inline void HeightOf(int lead, int k) {
  const std::int32_t p = DelinContext.Points[k];
  DelinContext.Heights[k] =
      p > 0 && SparseSignal[lead][p] != NoSample ? q12e::round(SparseSignal[lead][p] - IsolineAt(p)) : 0;
}

inline void ScriptedQrs(I16&, int lead, int cycle) {
  auto& s = Script();
  ++s.qrsCalls[{DelineationPass, lead, cycle}];
  if (s.rejected.count({lead, cycle}) != 0) {
    LeadCycleReject[lead][cycle] = 1;
    return;
  }
  auto& ctx = DelinContext;
  ctx.Points[6] = ctx.RefPoint + s.onsetShift;
  ctx.Points[8] = ctx.Points[6] + 4;
  ctx.Points[9] = ctx.Points[6] + 10;
  ctx.Codes[2] = s.notchCode;
  if (s.noWaves.count({lead, cycle}) == 0) ctx.Params[7] = 60;
}

// A P wave 30 samples before the QRS onset: its apex is the highest point of
// the reduced signal 5..60 samples before the onset (a lowest one for an
// inverted P), its onset and end 12 samples either side.
inline void ScriptedP(int group, int lead, int cycle, I16&) {
  auto& ctx = DelinContext;
  const std::int32_t q = ctx.Points[6];
  std::int32_t top = 0, bottom = 0;
  for (std::int32_t p = q - 60; p <= q - 5; ++p) {
    if (SparseSignal[lead][p] == NoSample) continue;
    if (top == 0 || SparseSignal[lead][p] > SparseSignal[lead][top]) top = p;
    if (bottom == 0 || SparseSignal[lead][p] < SparseSignal[lead][bottom]) bottom = p;
  }
  const double up = SparseSignal[lead][top] - IsolineAt(top), down = IsolineAt(bottom) - SparseSignal[lead][bottom];
  const std::int32_t apex = up >= down ? top : bottom;
  WaveSign = up >= down ? 1 : -1;
  ctx.Points[4] = apex;
  ctx.Points[1] = NearestValidPoint(lead, apex - 12);
  ctx.Points[5] = NearestValidPoint(lead, apex + 12);
  for (int k = 1; k <= 6; ++k) HeightOf(lead, k);
  ctx.Params[3] = static_cast<float>(std::max(up, down));
  ctx.Params[WaveSign > 0 ? 1 : 2] = ctx.Params[3];
  if (Script().afterP) Script().afterP(group, lead, cycle);
}

inline void ScriptedQrsEnd(I16&, int, int) {
  auto& ctx = DelinContext;
  ctx.Points[13] = ctx.Points[6] + 22;
}

// The T wave from the cycle's T end: apex at the largest deviation from the
// isoline between the QRS end and the T end.
inline void ScriptedWaveEnds(I16&, int group, int lead, int cycle) {
  auto& ctx = DelinContext;
  const std::int32_t end = NearestValidPoint(lead, CycleTEnd[group][cycle]);
  std::int32_t apex = 0;
  double best = 0;
  for (std::int32_t p = ctx.Points[13] + 5; p < end; ++p) {
    if (SparseSignal[lead][p] == NoSample) continue;
    const double h = SparseSignal[lead][p] - IsolineAt(p);
    if (apex == 0 || std::abs(h) > std::abs(best)) best = h, apex = p;
  }
  ctx.Points[16] = apex;
  ctx.Points[18] = end;
  ctx.Points[20] = end;
  for (int k = 13; k <= 20; ++k) HeightOf(lead, k);
  WaveSign = best >= 0 ? 1 : -1;
  ctx.Params[best >= 0 ? 13 : 14] = static_cast<float>(std::abs(best));
  if (Script().afterT) Script().afterT(group, lead, cycle);
}

inline void ScriptedSplit() {
  if (Script().split) Script().split();
}

inline void NoAveragedComplex() {}

} // namespace detail

// Puts the scripted workers in place (with a fresh script) for the lifetime
// of the object.
struct ScriptedWorkers {
  ScriptedWorkers() {
    Script() = WorkerScript{};
    DelineationWorkers.delineateQRS = detail::ScriptedQrs;
    DelineationWorkers.delineatePWave = detail::ScriptedP;
    DelineationWorkers.delineateQRSEnd = detail::ScriptedQrsEnd;
    DelineationWorkers.delineateWaveEnds = detail::ScriptedWaveEnds;
    DelineationWorkers.splitCyclesByQRSWidth = detail::ScriptedSplit;
    DelineationWorkers.buildAveragedComplex = detail::NoAveragedComplex;
  }
  ~ScriptedWorkers() { DelineationWorkers = TDelineationWorkerSet{}; }
  ScriptedWorkers(const ScriptedWorkers&) = delete;
  ScriptedWorkers& operator=(const ScriptedWorkers&) = delete;
};

// A synthetic ECG made ready for stage 3: the QRS detection's tables of its
// known beats and cycle formation (stage 2) run on it, conclusion channel 0
// empty. `edit` may change the analysis signal before cycle formation.
inline CycleEcg StageThreeEcg(const CycleEcgShape& shape, const std::function<void(const CycleEcg&)>& edit = {}) {
  ResetEngineState();
  Readk();
  ConclLogger::Clear(ONEECG);
  const CycleEcg e = makeCycleEcg(shape);
  if (edit) edit(e);
  FormCycles();
  return e;
}

// Adds a Gaussian bump of `height` (signal units) with its apex at sample
// `centre` and the width `sigma` (samples) to the analysis signal of a lead.
inline void AddBump(int lead, double centre, double sigma, double height) {
  for (long p = std::max(1L, std::lround(centre - 5 * sigma)); p <= std::lround(centre + 5 * sigma); ++p) {
    const double u = (p - centre) / sigma;
    AnSignal[lead][p] = static_cast<int>(AnSignal[lead][p] + std::lround(height * std::exp(-0.5 * u * u)));
  }
}

// The lines of conclusion channel 0 joined by "|".
inline std::string ChannelZero() {
  TConclLogger::Lines lines;
  ConclLogger::GetStrings(ONEECG, &lines);
  std::string text;
  for (const std::string& l : lines)
    if (!l.empty()) text += (text.empty() ? "" : "|") + l;
  return text;
}

} // namespace wavestest
