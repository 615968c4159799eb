/*
 * Lets the leads of a group vote on P candidates, and looks for second P waves in the middle of
 * fast RR intervals. For each cycle ConsensusOfCycle first settles the P before the QRS, then the
 * one in the interval after it. A wave may be stored by one lead under one cycle and by another
 * under its neighbour, so both votes look in both places. FindHalfIntervalPWaves works apart from
 * the votes and judges each lead on its own.
 */
#include "engine/rhythm/PWaveConsensus.h"

#include <cstdlib>

#include "core/Glob.h"
#include "engine/qrs/Stage1Support.h"
#include "engine/rhythm/PauseWaveSearch.h"
#include "engine/state/LayoutState.h"
#include "engine/state/RecordState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage2State.h"
#include "engine/state/Stage3State.h"
#include "engine/state/Stage4State.h"

namespace q12e {

namespace {

bool Eligible(int lead) { return lead <= 7 || lead == 12 || LeadsPerGroup < 6; }

bool Near(long a, long b) { return std::labs(a - b) < 17; }

float Strength(long level) { return static_cast<float>(level) / 10.0f; }

// The leads a lead L is compared with: the others of the group, or L itself
// in a group of one lead.
template <class F>
void ForOtherLeads(int g, int L, F f) {
  // A lone lead is compared with itself, so its candidate gets one vote and its strength counts
  // twice.
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int M = GroupLead(g, j);
    if (M != L || LeadsPerGroup == 1) f(M);
  }
}

void ConsensusOfCycle(int g, int c) {
  int best = 0;
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int L = GroupLead(g, j);
    if (!Eligible(L)) continue;
    if (CyclePSearchPoint[L][c] == 0 && c > 1) FindPauseWave(g, c, L);
    if (CyclePSearchPoint[L][c] > 0) ++best;
  }
  int late = 0;
  if (best > 0) {
    best = 0;
    for (int j = 1; j <= LeadsPerGroup; ++j) {
      const int L = GroupLead(g, j);
      if (!Eligible(L)) continue;
      const long pos = CyclePSearchPoint[L][c];
      if (pos <= 0) {
        // Counts leads that have a clear P of their own but no candidate here or in the interval
        // before. They speak against a narrow majority below.
        if (c > 1 && CycleSecondPPoint1[L][c - 1] == 0 && WaveParams[L][c][TcP] > 1.3f) ++late;
        continue;
      }
      int m = 0;
      float s = Strength(CyclePSearchLevel[L][c]);
      ForOtherLeads(g, L, [&](int M) {
        if (Near(pos, CyclePSearchPoint[M][c])) {
          ++m;
          s += Strength(CyclePSearchLevel[M][c]);
        } else if (c > 1 && Near(pos, CycleSecondPPoint1[M][c - 1])) {
          ++m;
          s += Strength(CycleSecondPSize[M][c - 1]);  // the strength of the matched candidate
        }
      });
      if (m > best || s > LatePWeight[g][c]) {
        best = m;
        LatePWeight[g][c] = s;
        LateP[g][c] = static_cast<std::int32_t>(pos);
      }
    }
  }
  // Votes count the agreeing leads without the proposer, so a quorum of 2 means three leads in a
  // larger group. Exactly the quorum is not enough when more leads than that were counted in late.
  const int quorum = RowLimits[2];
  if (best < quorum || (best == quorum && late > quorum)) {
    best = 0;
    LateP[g][c] = 0;
  }
  if (GroupSecondP[g][c] <= 0) return;
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int L = GroupLead(g, j);
    const long peak = CycleSecondPPoint1[L][c];
    if (peak <= 0) continue;
    int m = 0;
    float s = Strength(CycleSecondPSize[L][c]);
    ForOtherLeads(g, L, [&](int M) {
      if (Near(peak, CycleSecondPPoint1[M][c])) {
        ++m;
        s += Strength(CycleSecondPSize[M][c]);
      } else if (c < Cikl[g] && Near(peak, CyclePSearchPoint[M][c + 1])) {
        ++m;
        s += Strength(CyclePSearchLevel[M][c + 1]);  // the strength of the matched candidate
      }
    });
    if (m > best || s > GapPWeight[g][c]) {
      best = m;
      // The leads vote on the first point of the second P, but the second point of the winning
      // lead is what is stored.
      GapPOnset[g][c] = CycleSecondPPoint2[L][c];
      GapPWeight[g][c] = s;
    }
  }
}

} // namespace

void ConsensusPWaves() {
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c) ConsensusOfCycle(g, c);
}

void FindHalfIntervalPWaves() {
  PAmplitudeSum = 0;
  PAmplitudeSumClear = 0;
  for (int g = 1; g <= GroupCount; ++g)
    for (int j = 1; j <= LeadsPerGroup; ++j) {
      const int L = GroupLead(g, j);
      const float p1 = tpr.Tc[L][TcPPlus], p2 = tpr.Tc[L][TcPMinus];
      PAmplitudeSum = PAmplitudeSum + p1 + p2;
      if (AtrialWaveAmp[L] != 0) continue;
      int seen = 0, strong = 0, halfway = 0;
      const long half = q12e::round(GlobalMeanRR * 0.5);
      // With a mean RR of 120 samples half is 60, so a P mark at 100 accepts peaks from 151 to
      // 169.
      auto atHalf = [&](long point, long peak) {
        return point > 0 && point + half - 10 < peak && peak < point + half + 10;
      };
      if (HeartRate > 110)
        for (int c = 1; c <= Cikl[g]; ++c) {
          ++seen;
          const int a = std::abs(static_cast<int>(CycleSecondPSize[L][c]));
          if (!(a > 4 && a > 0.5 * WaveParams[L][c][TcP])) continue;
          ++strong;
          if (!(WaveParams[L][c][TcPPlus] > 0.4f)) continue;
          const long peak = CycleSecondPPoint1[L][c];
          if (atHalf(WavePoints[L][c][3], peak) || atHalf(WavePoints[L][c][4], peak)) ++halfway;
        }
      // At a rate of 110 or less both counts stay 0 and the lead goes to the clear sum. With 10
      // cycles, 3 strong ones still do; with 4 or more the lead adds to neither sum unless the
      // inner test passes.
      if (strong > 0.3 * seen) {
        if ((AtrialWaveRate > 0 && strong > 0.5 * seen) || halfway > 0.5 * seen) {
          AtrialWaveAmpSum += q12e::round(WaveParams[L][0][TcP] * 10.0);
          // Once one lead has set the rate, the leads after it can pass on strong candidates
          // alone, without the halfway test.
          if (AtrialWaveRate == 0) AtrialWaveRate = 2 * HeartRate;
          RhythmFlags[3] = 1;
        }
      } else {
        PAmplitudeSumClear = PAmplitudeSumClear + p1 + p2;
      }
    }
}

} // namespace q12e
