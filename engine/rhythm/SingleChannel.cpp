/*
 * Scores the noise beside the complexes, then corrects a single-lead record's PQ and QTc where
 * that noise makes the P wave unreliable. ScoreTremor leaves its result in the shared TremorScore,
 * which FinishSingleChannel reads, so it has to run first. The finishing step adds to the lead's
 * tremor value in place, so a second run would add it twice. PullPQ then rewrites the record's PQ
 * in row 0 of Tc.
 */
#include "engine/rhythm/SingleChannel.h"

#include <algorithm>

#include "core/Glob.h"
#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/RecordState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage3State.h"
#include "engine/state/Stage4State.h"

namespace q12e {

namespace {

// The record PQ pulled back to a limit: when fewer than four times as many
// counted cycles lie beyond the limit as within it.
void PullPQ(int lead, float limit, bool below) {
  int within = 0, beyond = 0;
  for (int c = 1; c <= Cikl[1]; ++c) {
    const float pq = Dpq[1][c];
    if (CycleMark[1][c] != 0 || QrsDriftMark[lead][c] != 0 || !(pq > 0) || !(WaveParams[lead][c][TcP] > 0.3f)) continue;
    if (below ? pq >= limit : pq <= limit) ++within;
    else ++beyond;
  }
  // Without counted cycles both sides are 0 and nothing is pulled. One cycle within against three
  // beyond is enough, one against four is not.
  if (!(beyond < 4 * within)) return;
  auto& tc = tpr.Tc[0];
  tc[TcPQ] = below ? limit + 0.01f : limit - 0.01f;
  // Keeps the P duration from exceeding the PQ that has just been lowered or raised.
  if (tc[TcPQ] < tc[TcPDur]) tc[TcPDur] = tc[TcPQ];
}

} // namespace

void ScoreTremor() {
  const int n = Cikl[1];
  long sum = 0;
  for (int c = 1; c <= n; ++c) sum += std::clamp<long>(QrsNoise[c] - 20, 0, 80);
  TremorScore = n > 0 ? q12e::round(static_cast<double>(sum) / n) : 0;
}

void FinishSingleChannel() {
  const int lead = LeadOrder[1];
  auto& tc = tpr.Tc;
  tc[lead][TcTrem] += static_cast<float>(TremorScore) / 40;
  tc[0][TcTrem] = tc[lead][TcTrem];
  if (RhythmFlags[3] != 0 || RhythmFlags[9] != 0 || RhythmFlags[12] != 0 || RhythmFlags[13] != 0) return;
  const int n = Cikl[1];
  double noise = BaselineSwing[lead];
  if (n > 0) {
    double sum = 0;
    for (int c = 1; c <= n; ++c) sum += CyclePSearchValue[lead][c];
    noise += sum / n;
  }
  const double p = 10.0 * tc[lead][TcP];
  const bool tremor = TremorScore > 40;
  if (p < 3 * noise || tremor) {
    auto& code = tpr.Tp0[Tp0Ritm];
    if (code == 2 || code == 4 || code == 5) code = 0;
    tc[0][TcPQmin] = 0;
    tc[0][TcPQmax] = 0;
    tpr.Tp0[Tp0IzmPQ] = 1;
    const float low = PatientAge < 3 ? 0.1f : PatientAge < 8 ? 0.11f : 0.111f;
    // A PQ of 0 is left alone, so an absent value is never pulled up to the limit.
    if (tc[0][TcPQ] > 0 && tc[0][TcPQ] < low) PullPQ(lead, low, true);
  }
  if (p < 2.5 * noise || tremor) {
    const float high = HeartRate < 61 ? 0.24f : HeartRate < 91 ? 0.23f : 0.22f;
    if (tc[0][TcPQ] > high) PullPQ(lead, high, false);
  }
  if (noise > 5.0 || tremor) tc[0][TcQTc] = 0;
}

} // namespace q12e
