/*
 * Decides whether a low positive T wave keeps its form code or counts as too small against R.
 */
#include "engine/rhythm/TWaveForm.h"

#include "core/Glob.h"
#include "engine/state/LayoutState.h"
#include "engine/state/Stage4State.h"

namespace q12e {

namespace {

bool MarginFreeDiagnosis(int code) { return code == 4 || code == 5 || code == 6 || code == 7 || code == 12; }

} // namespace

int TOverRCode(int lead, float tPlus, float tMinus, float r, float divisor) {
  TMarginWork = MarginFreeDiagnosis(ish.kd1) || MarginFreeDiagnosis(ish.kd2) || tPlus < 1.0f ? 0.0f : 0.2f;
  int code = r / divisor <= TMarginWork + tPlus ? 2 : 7;
  // The age rules follow the ratio test because they only turn 7 back into 2.
  if (PatientAge < 17 && lead >= 10 && lead <= 12 && tPlus > 0.7f) code = 2;
  if (PatientAge < 8 && lead == 10 && tPlus >= tMinus) code = 2;
  return code;
}

} // namespace q12e
