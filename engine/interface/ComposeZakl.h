// Unit unitComposeZakl: the computer conclusion as an HTML fragment for the
// XML reply of the Java host: a measurement block from the measurement
// record, the lines of conclusion channel 0 and, under the heading
// "Рекомендация", the recommendation lines of channel 2, each line coloured
// by the style markers between the lines. Read after the result document of
// the same request was built.
#pragma once
#include <string>

namespace q12e {

// The Base64 text (standard alphabet, "=" padding, no line breaks) of the
// Windows-1251 HTML: MeasurementLine followed by GetDecisionMainString.
std::string ComposeResult();
// The measurement block (heart rate, PQ, P, QRS, QT, electrical axis); an
// axis class above 8 raises a range error.
std::string MeasurementLine();
// The conclusion and recommendation block; clears channel 0 when done.
std::string GetDecisionMainString();

} // namespace q12e
