// The T/R test of a positive T wave, shared by the lead parameters and the
// baseline-wave correction.
#pragma once

namespace q12e {

// The T-form code of a lead whose code is 2 (positive T) and whose T+ is
// below 1.4 mm: 2 when R / divisor <= margin + T+, else 7; the margin
// (TMarginWork) is 0 for the diagnosis codes 4, 5, 6, 7, 12 of the patient
// card (kd1, kd2) or a T+ below 1 mm, else 0.2 mm. Children keep 2: below 17
// years in V4..V6 with a T+ above 0.7 mm, below 8 years in V4 with T+ >= T-.
int TOverRCode(int lead, float tPlus, float tMinus, float r, float divisor);

} // namespace q12e
