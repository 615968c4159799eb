// The last steps of the measurement record: the rounding of the record's
// intervals and the heart-rate class.
#pragma once

namespace q12e {

// RoundRecordValues: Tc[0] columns 24, 25, 28, 29, 37, 38, 46 rounded to
// hundredths of a second (halves to even); Tc[1][TcQTc] := the QT norm QtcNorm
// rounded the same way.
void RoundRecordValues();

// ClassifyHeartRate: Tp0[Tp0Takhi] := 1 normal, 2 slow, 3 fast from the record's
// heart rate Tc[0][TcChSS] (limits 60 and 100 from 16 years, by age below);
// Tc[1][TcChSS] := Tc[0][TcChSS] unless a rhythm disturbance (episodes, premature
// beats, migration without fibrillation) keeps its own rate there. An age
// below 1 is taken as 1 (PatientAge keeps it).
void ClassifyHeartRate();

} // namespace q12e
