#include "engine/waves/QtNorms.h"

#include <algorithm>
#include <cmath>

#include "engine/state/LayoutState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage2State.h"

namespace q12e {

namespace {

long roundL(long double x) { return q12e::round(static_cast<double>(x)); }

// The QTc start value of the fast rates, in hundredths of a second, or 0
// when the rate keeps the Bazett value.
int fastRateValue(int rate, bool adultWoman) {
  struct Row {
    int above, other, woman;
  };
  static constexpr Row rows[] = {{195, 22, 23}, {185, 23, 24}, {175, 24, 25}, {165, 25, 26}, {135, 25, 27}};
  for (const Row& r : rows)
    if (rate > r.above) return adultWoman ? r.woman : r.other;
  return 0;
}

int ageCap(int age) {
  if (age <= 1) return 40;
  if (age <= 3) return 43;
  if (age <= 7) return 46;
  if (age <= 15) return 48;
  return 50;
}

} // namespace

void ComputeQtNorms() {
  QtNormLow = 0;
  QtNormHigh = 0;
  QtcNorm = 0;
  QtNormLimit = 0;
  if (HeartRate <= 0) return;
  const long double root = std::sqrt(60.0L / static_cast<long double>(HeartRate.v));
  QtNormLow = roundL(root * 0.36L * 250.0L);
  QtNormHigh = roundL(root * 0.44L * 250.0L);

  // The sex letter is normalised when the request is parsed ("М" or "Ж").
  const bool adultWoman = ish.POL.str() != "М" && PatientAge >= 15;
  long q = roundL(root * (adultWoman ? 40.0L : 37.0L));
  if (const int fast = fastRateValue(HeartRate, adultWoman); fast > 0) q = fast;
  if (MinHeartRate > 0 && MinHeartRate < 0.9 * HeartRate) q += 1;
  q = std::min<long>(q, ageCap(PatientAge));

  QtcNorm = static_cast<float>(q) / 100.0f;
  QtNormLimit = q12e::round(static_cast<double>(QtcNorm) * 250.0);
}

} // namespace q12e
