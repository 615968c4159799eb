// Recognition of the stepped test signals that a recorder produces for its
// verification (a 250-Hz recording marked by StepSamples). The result
// document reports the measured values of such a recording and names the
// test signal recognised (member "calibrationTest").
#include <cmath>

#include "engine/interface/CGMProcessor.h"

namespace q12e {

int TCGMProcessor::RecogniseCalibrationTest() {
  // The measurements the tests are told apart by; windows are open.
  const double X = Measured(tpr.Tc[0][TcPDur]);   // P duration
  const double R1 = Measured(tpr.Tc[1][TcR1]);   // R amplitude, lead I
  const double R2 = Measured(tpr.Tc[2][TcR1]);   // R amplitude, lead II
  const double Q2 = Measured(tpr.Tc[2][TcQ]);   // Q amplitude, lead II
  const double ST2 = Measured(tpr.Tc[2][TcST]); // ST shift, lead II
  const double N = Measured(tpr.Tc[0][TcQRS]);   // QRS duration
  const double H = Measured(tpr.Tc[0][TcChSS]);   // heart rate
  auto in = [](double v, double lo, double hi) { return v > lo && v < hi; };

  if (in(X, 0.1, 0.10001) && R2 == 20) return 5;
  if (in(X, 0.09, 0.09001)) {
    int t = 0;
    if (R2 == 5) t = 1;
    else if (R2 == 10) t = 2;
    else if (R2 == 15) t = 3;
    else if (R2 == 30) t = 14;
    else if (R2 == 40) t = 15;
    else if (R2 == 50) t = 16;
    if (R1 == 20 && in(N, 0.1, 0.1001)) return 4;
    if (N == 0 && in(R1, 19.79, 20.1)) return 12;
    if (Q2 == 0 && t == 0 && R2 == 20) return in(ST2, -2.1, -1.9) ? 7 : in(ST2, 1.9, 2.1) ? 8 : 6;
    if (Q2 == 0 && t == 0 && R2 == 0) return in(ST2, -2.1, -1.9) ? 10 : in(ST2, 1.9, 2.1) ? 11 : 9;
    return t;
  }
  if (in(X, 0.07999, 0.08001) && R1 > 1.15) return in(R1, 8, 9) ? 19 : 13;
  if (in(X, 0.1, 0.13) && std::fabs(H - 60) < 2) return 17;
  if (in(X, 0.119, 0.2) && std::fabs(H - 40) < 2) return 18;
  return 0;
}

} // namespace q12e
