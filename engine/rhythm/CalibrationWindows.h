// The nominal windows of the test signal of a calibration (verification)
// recording.
#pragma once

namespace q12e {

// ApplyCalibrationWindows: per lead the ST level from the T wave (0.28 x the
// larger of T+ and T-, signed) and no Q duration without a Q; then every
// value of the test signal's windows (per lead: P, Q, R^, R", ST, T- or, in
// aVR, P-, R^, S, ST-T, ST, T+, and the Q duration; for the record: P, PQ,
// QRS, QT) is compared with its window. The measured values are kept;
// CalibrationOutside marks each one that lies below (1) or above (2) its
// window.
void ApplyCalibrationWindows();

} // namespace q12e
