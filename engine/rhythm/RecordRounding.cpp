/*
 * Rounds the record's intervals to hundredths and grades its heart rate as normal (1), slow (2) or
 * fast (3), with fixed limits from age 16 and a table by age below that.
 */
#include "engine/rhythm/RecordRounding.h"

#include "core/Glob.h"
#include "engine/state/LayoutState.h"
#include "engine/state/RecordState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage2State.h"
#include "engine/state/Stage4State.h"

namespace q12e {

namespace {

float Hundredths(double x) { return static_cast<float>(q12e::round(x * 100) / 100.0); }

// Heart-rate limits of children by age 1..15.
constexpr int kLowerRate[15] = {100, 100, 95, 85, 85, 80, 75, 70, 70, 68, 68, 65, 62, 62, 60};
constexpr int kUpperRate[15] = {145, 135, 125, 120, 110, 105, 100, 100, 100, 100, 100, 100, 100, 100, 100};

} // namespace

void RoundRecordValues() {
  for (int k : {TcPDur, TcPQ, TcQRS, TcQT, TcPQmin, TcPQmax, TcQTc}) tpr.Tc[0][k] = Hundredths(tpr.Tc[0][k]);
  TcQtNorm() = Hundredths(QtcNorm);
}

void ClassifyHeartRate() {
  auto& code = tpr.Tp0[Tp0Takhi];
  code = 1;
  const bool fibrillation = RhythmFlags[9] != 0 || RhythmFlags[12] != 0 || RhythmFlags[13] != 0 || RhythmFlags[14] != 0;
  // With a fibrillation flag set, only episode kinds 4 to 6 count as a disturbance. A disturbance
  // keeps a conclusion rate that is already there.
  const bool disturbance = EpisodeKind[4] != 0 || EpisodeKind[5] != 0 || EpisodeKind[6] != 0 ||
                           (!fibrillation && (EpisodeKind[1] != 0 || EpisodeKind[2] != 0 || EpisodeKind[3] != 0 ||
                                              MarkedAny != 0 || SupraventricularLevel != 0 || AberrantLevel != 0));
  if (!disturbance || TcHrConclusion() == 0) TcHrConclusion() = tpr.Tc[0][TcChSS];
  const I16 h = q12e::round(tpr.Tc[0][TcChSS]);
  const float conclusion = TcHrConclusion();
  if (PatientAge >= 16) {
    // The conclusion rate settles borderline values: a rounded 60 is slow when it is 59.6, and 99
    // is fast when it is 100.
    if (h < 60 || (h == 60 && conclusion > 0 && conclusion < 60)) code = 2;
    else if (h >= 100 || ((h == 98 || h == 99) && conclusion >= 100)) code = 3;
    return;
  }
  // Keeps the table index from going negative, and changes the shared age for later readers too.
  if (PatientAge < 1) PatientAge = 1;
  // At age 5 the limits are 85 and 110: 84 is slow, 85 normal, and 110 already fast.
  if (h < kLowerRate[PatientAge - 1]) code = 2;
  else if (h >= kUpperRate[PatientAge - 1]) code = 3;
}

} // namespace q12e
