// The QT norms of the analysed record: the QT that the heart rate, the sex
// and the age make normal (Bazett: QT = QTc x sqrt(RR)).
#pragma once

namespace q12e {

// ComputeQtNorms: from HeartRate, MinHeartRate, PatientAge and the sex of
// the patient card (ish.POL, "М" man, anything else woman):
//   QtNormLow  = round(sqrt(60 / HeartRate) x 0.36 x 250),
//   QtNormHigh = round(sqrt(60 / HeartRate) x 0.44 x 250) (samples);
//   QtcNorm    = the rate-dependent QT norm in seconds (0.22 .. 0.50): the
//                start value round(sqrt(60 / HeartRate) x 40) hundredths for
//                a woman of 15 or more, x 37 for anyone else, replaced at
//                rates above 135, one hundredth more when the slowest rate is
//                below 0.9 of the heart rate, capped by age;
//   QtNormLimit = round(QtcNorm x 250) from the single-precision QtcNorm.
// A HeartRate of 0 or below has no norms: all four are left 0.
void ComputeQtNorms();

} // namespace q12e
