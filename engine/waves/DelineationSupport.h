// Small helpers of the units of the wave delineation (stage 3): slopes of
// integer differences and the two refusal texts (the leads of a lead group,
// GroupLead, come with the QRS detection's helpers).
#pragma once
#include <cstdint>
#include <string>

#include "core/ConclLogger.h"
#include "core/Glob.h"
#include "engine/qrs/Stage1Support.h"
#include "engine/state/LayoutState.h"

namespace q12e {

// rise / run of two integer differences, divided in extended precision and
// held in single precision (the isoline slopes and the like).
inline float SlopeOf(long rise, long run) {
  return static_cast<float>(static_cast<long double>(rise) / static_cast<long double>(run));
}

// The ECG has too few normal complexes: " Мало нормальных комплексов, ЭКГ не
// подлежит анализу " as a line on conclusion channel 0, and ErrorFlag := 1
// unless the record is a calibration recording. Returns whether the stage
// stops.
inline bool ReportTooFewNormalComplexes() {
  ConclLogger::AddLN(ONEECG, Fraz[2]);
  if (CalibrationMode != 0) return false;
  ErrorFlag = 1;
  return true;
}

// The same for one lead: " Мало нормальных комплексов в отведении " followed
// by the lead's three-character name.
inline bool ReportTooFewNormalComplexesInLead(int lead) {
  ConclLogger::AddLN(ONEECG, Fraz[3] + LeadLabels[lead].str());
  if (CalibrationMode != 0) return false;
  ErrorFlag = 1;
  return true;
}

} // namespace q12e
