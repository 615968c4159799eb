#include "engine/waves/PWaveFormClass.h"

#include "core/Glob.h"
#include "engine/state/Stage3State.h"
#include "engine/state/Stage4State.h"

namespace q12e {

namespace {

// Both phases present and comparable: both at least `both`, or both above
// 0.24 with a sum above 0.5 and neither more than 4 times the other (the
// tests in this order, so that nothing is divided by 0).
bool TwoPhase(double a, double b, bool strictBoth) {
  if (strictBoth ? (a > 0.4 && b > 0.4) : (a >= 0.4 && b >= 0.4)) return true;
  return a > 0.24 && b > 0.24 && a + b > 0.5 && a / b < 4 && b / a < 4;
}

} // namespace

void ClassifyPWave(int lead) {
  auto& tc = tpr.Tc[lead];
  auto& tp = tpr.Tp[lead];
  const double plus = tc[TcPPlus], minus = tc[TcPMinus];
  tc[TcP] = tc[TcPPlus];
  if (tc[TcP] < tc[TcPMinus]) tc[TcP] = tc[TcPMinus];
  tp[TpP] = 1;
  if (plus >= 0.3) tp[TpP] = 2;
  if (minus >= 0.3) tp[TpP] = 3;
  if (TwoPhase(plus, minus, false)) tp[TpP] = 4;
  if (TwoPhase(Ap1[lead], Ap2[lead], true)) tp[TpP] = 4;
  if (WaveParams[lead][0][TcOsP] > tc[TcOsP]) tc[TcOsP] = WaveParams[lead][0][TcOsP];
  tp[TpOsP] = static_cast<double>(tc[TcOsP]) >= 90 ? 1 : 2;
}

} // namespace q12e
