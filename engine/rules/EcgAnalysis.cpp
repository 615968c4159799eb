/*
 * Sets up one loaded ECG and drives it through the four analysis stages. SetLeadOrder fixes the
 * order and the counts of the leads, and ResetAnalysisState uses those counts to pick its limits,
 * so it has to follow. ResetAnalysisState also clears ErrorFlag, so an error raised before it is
 * lost, while one raised after it makes RunAnalysis refuse the record without running a stage. The
 * stages share their data through global state and report failure through ErrorFlag alone.
 */
#include "engine/rules/EcgAnalysis.h"

#include <algorithm>
#include <string>

#include "core/ConclLogger.h"
#include "core/Glob.h"
#include "engine/qrs/DetectQRS.h"
#include "engine/rhythm/MeasureECG.h"
#include "engine/state/LayoutState.h"
#include "engine/state/RecordState.h"
#include "engine/state/SeriesState.h"
#include "engine/state/SignalState.h"
#include "engine/state/StateTrace.h"
#include "engine/waves/DelineateWaves.h"
#include "engine/waves/FormCycles.h"

namespace q12e {

namespace {

// Lead-count limits and factors by leads per group 1..12.
constexpr std::int16_t kRowLimits[12][8] = {
    {0, 0, 0, 1, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 1, 2, 2}, {1, 0, 1, 1, 1, 2, 2, 3},  {1, 0, 1, 1, 2, 2, 3, 3},
    {1, 0, 1, 1, 2, 3, 3, 4}, {2, 1, 2, 2, 3, 3, 4, 5}, {2, 1, 2, 2, 3, 4, 5, 6},  {2, 1, 2, 2, 3, 4, 6, 7},
    {3, 1, 2, 3, 4, 5, 7, 8}, {3, 1, 2, 3, 4, 5, 8, 9}, {3, 1, 2, 3, 4, 6, 9, 10}, {3, 1, 2, 3, 4, 6, 10, 11},
};
// Row n - 1 serves n leads per group: 6 leads read the sixth row, 5.0 and 1.0.
constexpr float kRowFactors[12][2] = {
    {0.7f, 0.1f}, {1.5f, 0.2f}, {2.0f, 0.3f}, {3.0f, 0.5f}, {4.0f, 0.8f},  {5.0f, 1.0f},
    {6.0f, 1.0f}, {7.0f, 1.0f}, {8.0f, 1.0f}, {9.0f, 1.0f}, {10.0f, 1.0f}, {11.0f, 1.0f},
};
// Flutter limits by leads analysed 1..12.
constexpr std::int16_t kFibrillationLimits[12][3] = {
    {4, 5, 6},    {4, 5, 6},    {5, 6, 9},    {7, 8, 12},   {8, 10, 15},  {10, 13, 18},
    {12, 15, 21}, {13, 17, 23}, {15, 19, 26}, {17, 21, 29}, {18, 23, 33}, {20, 25, 35},
};

// The table is indexed by processing position and holds lead numbers: position 4 is lead 7 here.
constexpr std::int16_t kTwoGroupsOfSix[12] = {1, 2, 3, 7, 8, 9, 4, 5, 6, 10, 11, 12};
constexpr std::int16_t kThreeGroupsOfFour[12] = {1, 2, 7, 8, 3, 4, 9, 10, 5, 6, 11, 12};

void setOrder(const std::int16_t (&order)[12]) {
  for (int i = 1; i <= MaxLeads; ++i) LeadOrder[i] = order[i - 1];
}

void setStandardOrder() {
  for (int i = 1; i <= MaxLeads; ++i) LeadOrder[i] = i;
}

bool infarctionCode(int code) { return code == 6 || code == 7 || code == 12; }

} // namespace

void SetLeadOrder() {
  switch (AnalysisMode) {
    case 0:
      if (LeadsPerGroup == 6) {
        setOrder(kTwoGroupsOfSix);
        GroupCount = 2;
        LeadCount = 12;
      } else {
        setStandardOrder();
        GroupCount = 1;
        LeadCount = LeadsPerGroup.v;
      }
      break;
    case 1:
      setStandardOrder();
      GroupCount = 1;
      LeadCount = LeadsPerGroup.v;
      break;
    case 2:
      GroupCount = 3;
      LeadCount = 12;
      // Replaces the configured value, so the row limits looked up later are those for four leads.
      LeadsPerGroup = 4;
      setOrder(kThreeGroupsOfFour);
      break;
    default:  // 5: the order of the recorded channels stays
      GroupCount = 1;
      LeadCount = LeadsPerGroup.v;
      break;
  }
  // Taken after the switch because each branch sets LeadCount.
  LeadCountCopy = LeadCount.v;
  // Labels are indexed by lead number, not by processing position, so a reader goes through
  // LeadOrder first.
  for (int i = 1; i <= MaxLeads; ++i) LeadLabels[i].set(Otv[i]);
}

void ResetAnalysisState() {
  ErrorFlag = 0;
  TraceLevel = 0;
  CycleTraceLevel = 0;
  DelineationTraceLevel = 0;
  PSearchTraceLevel = 0;

  if (ish.dni > 90) ish.dni = 0;
  if (ish.kons < 0 || ish.kons > 2) ish.kons = 0;

  // These limits depend on all leads analysed, the row tables below on the leads of one group: two
  // groups of six read row 12 here and row 6 there.
  if (LeadCount >= 1 && LeadCount <= 12)
    for (int k = 1; k <= 3; ++k) FibrillationLimits[k] = kFibrillationLimits[LeadCount - 1][k - 1];
  if (LeadsPerGroup >= 1 && LeadsPerGroup <= 12) {
    for (int k = 1; k <= 8; ++k) RowLimits[k] = kRowLimits[LeadsPerGroup - 1][k - 1];
    for (int k = 1; k <= 2; ++k) RowFactors[k] = kRowFactors[LeadsPerGroup - 1][k - 1];
  }
  // The values equal the eight-lead row above, so this changes something only when LeadCount is
  // not 8.
  if (LeadsPerGroup == 8) {
    FibrillationLimits[1] = 13;
    FibrillationLimits[2] = 17;
    FibrillationLimits[3] = 23;
  }

  if (SampleCount > MaxAnalysedSamples) SampleCount = MaxAnalysedSamples;
  // Short records are worked on at the minimum length, but RecordUnits follows the real sample
  // count: 5000 samples give 2.0. The cap must come first because both derive from it.
  WorkCount = SampleCount <= MinWorkCount ? static_cast<std::int32_t>(MinWorkCount) : SampleCount;
  WorkCountMargin = WorkCount + 200;
  RecordUnits = static_cast<float>(SampleCount) / 2500.0f;

  InfarctionHistory =
      (infarctionCode(ish.kd1) || infarctionCode(ish.kd2) || infarctionCode(DynClass1) || infarctionCode(DynClass2))
          ? 1
          : 0;
  if (PacemakerMode != 0)
    for (int k = 1; k <= 4; ++k) PacingOffsets[k] = 0;
  Upsampled250 = false;
}

namespace {

// Start values of the whole-record feature codes Tp0[1..34].
void startMeasurementRecord() {
  // Cleared even for a refused record, because the series keeps tpr for each item whatever
  // ErrorFlag says.
  plat::zeroFill(tpr.Tc);
  plat::zeroFill(tpr.Tp);
  for (int k = 1; k <= n_pri0; ++k) {
    const bool zero = k <= 6 || k == 8 || k == 10 || k == 15 || k == 16;
    tpr.Tp0[k] = zero ? 0 : 1;
  }
  zu.cito = 0;
  for (int k = 1; k <= 10; ++k) zu.zakl[k] = 0;
}

} // namespace

void RunAnalysis() {
  const bool rejected = ErrorFlag != 0;  // the loader refused the record
  ConclLogger::Bold(ONEECG);
  if (CalibrationMode == 1) {
    ish.kd1 = 0;
    ish.kd2 = 0;
  }
  startMeasurementRecord();
  if (!rejected) {
    using Stage = void (*)();
    static constexpr Stage stages[] = {DetectQRS, FormCycles, DelineateWaves, MeasureECG};
    // The trace also runs for the stage that failed; the loop condition then stops the next one.
    for (int s = 1; s <= 4 && ErrorFlag == 0; ++s) {
      stages[s - 1]();
      StateTrace::After("stage" + std::to_string(s), StateTrace::StageGroups(s));
    }
    // On success channel 0 is left unfinished, since the coding rules still write their text into
    // it.
    if (ErrorFlag == 0) return;
  }
  // A stage appends its refusal texts to the last line of channel 0 (the
  // lead texts of stage 4 to one line): that line ends before the marker.
  TConclLogger::Lines lines;
  ConclLogger::GetStrings(ONEECG, &lines);
  if (!lines.empty() && !lines.back().empty()) ConclLogger::AddLN(ONEECG, "");
  ConclLogger::AddLN(ONEECG, "2");
  ConclLogger::AddLN(ONEECG, Fraz[1]);
  zu.cito = 0;
  ConclLogger::Finish(ONEECG);
}

} // namespace q12e
