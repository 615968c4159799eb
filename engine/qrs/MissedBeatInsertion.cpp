// Missed-beat insertion.
#include "engine/qrs/MissedBeatInsertion.h"

#include <algorithm>
#include <cstdlib>

#include "engine/qrs/GroupCycleBounds.h"
#include "engine/qrs/GroupCycleRedelineation.h"
#include "engine/qrs/MissedComplex.h"
#include "engine/qrs/Stage1Support.h"
#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage1State.h"

namespace q12e {

namespace {

// The comparison is strict: vertices 49 samples apart agree, 50 apart do not.
constexpr long kAgree = 50;  // candidate R vertices this close agree

// The candidate of lead l stands near the agreed position.
bool nearBest(int l, int best) {
  return CandidateRVertex[l] > 0 && std::labs(static_cast<long>(CandidateRVertex[best]) - CandidateRVertex[l]) < kAgree;
}

// Cycles k..Cikl-1 move up by one (entry j := entry j-1).
void moveUp(int g, long k) {
  for (long j = Cikl[g]; j >= k + 1; --j) {
    for (int i = 1; i <= LeadsPerGroup; ++i) {
      const int l = GroupLead(g, i);
      CopyComplex(l, j - 1, j);
      IsolineLen[l][j] = IsolineLen[l][j - 1];
      IsolinePos[l][j] = IsolinePos[l][j - 1];
      IsolineSlope[l][j] = IsolineSlope[l][j - 1];
    }
    RR[g][j] = RR[g][j - 1];
    CycleMark[g][j] = CycleMark[g][j - 1];
    RhythmCode[g][j] = RhythmCode[g][j - 1];
    X6[g][j] = X6[g][j - 1];
    CycleQrsEnd[g][j] = CycleQrsEnd[g][j - 1];
  }
}

// Cycle k of lead l becomes the lead's candidate complex.
void takeOver(int l, long k) {
  QrsOnset[l][k] = CandidateQrsOnset[l];
  RStart[l][k] = CandidateQrsOnset[l];
  // A candidate has one top and one bottom, so the entries for further waves are zeroed; otherwise
  // slot k would keep those of the cycle that moved up.
  PreTop[l][k] = 0;
  PreTrough[l][k] = 0;
  R2Top[l][k] = 0;
  S2Bottom[l][k] = 0;
  QrsPeak[l][k] = CandidateRVertex[l];
  QrsTrough[l][k] = CandidateSBottom[l];
  QrsOffset[l][k] = CandidateQrsEnd[l];
  QrsSwing[l][k] = CandidateSwing[l];
  QrsWidth[l][k] = CandidateWidth[l];
  QrsRHeight[l][k] = CandidateRHeight[l];
  QrsSDepth[l][k] = CandidateSDepth[l];
  QrsRWidth[l][k] = CandidateRWidth[l];
  QrsSWidth[l][k] = CandidateSWidth[l];
  QrsDriftMark[l][k] = 0;
  IsolineLen[l][k] = 0;
  IsolinePos[l][k] = 0;
  IsolineSlope[l][k] = 0.0f;
}

void searchLead(int mode, int l, long k) {
  CopyToLeadWorkBuf(AnSignal, l, WorkCount);
  SearchLevel = plat::chk16(LeadSwing2[l]);
  FindMissedComplex(mode, l, static_cast<int>(k));
}

// The lead whose candidate most other leads agree with (0 = none) and that number.
int agreedLead(int g, long& most) {
  most = 0;
  int best = 0;
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int l = GroupLead(g, j);
    if (CandidateRVertex[l] <= 0) continue;
    long a = 0;
    for (int i = 1; i <= LeadsPerGroup; ++i) {
      const int o = GroupLead(g, i);
      if (o != l && nearBest(o, l)) ++a;
    }
    if (a > most) {
      most = a;
      best = l;
    } else if (a > 0 && a == most && CandidateSwing[l] > CandidateSwing[best]) {
      best = l;
    }
  }
  return best;
}

void insertCycle(int g, long k, int best) {
  Cikl[g] = std::min<long>(Cikl[g] + 1, MaxCycles);
  // Cleared before the move, so the code 0 is copied to k + 1 as well and neither half of the
  // split pause is still coded 6.
  RhythmCode[g][k] = 0;
  moveUp(g, k);
  const long agreed = CandidateRVertex[best];
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int l = GroupLead(g, j);
    // The lead best is near itself, so it is taken over here and its candidate is never cleared;
    // the later comparisons in this loop depend on that.
    if (nearBest(l, best)) {
      takeOver(l, k);
      continue;
    }
    // A narrower second search around the agreed position.
    ClearCandidate(l);
    const long start = std::max({agreed - 40, 7L, static_cast<long>(CycleQrsEnd[g][k - 1]) + 35});
    long end = std::min<long>(agreed + 40, SampleCount - 4);
    // X6[g][k] still holds the position of the cycle that moved to k + 1, which is why it is reset
    // only after this loop.
    if (k < MaxCycles && QrsPeak[l][k + 1] > 0) end = std::min<long>(end, X6[g][k] - 50);
    if (start < end) {
      SearchStart = start;
      ScanEnd = end;
      searchLead(2, l, k);
    }
    if (nearBest(l, best)) takeOver(l, k);
    else QrsPeak[l][k] = 0;
  }
  // Zeroed before the delineation so that the test X6 > 0 below cannot pass on the value left by
  // the moved cycle.
  X6[g][k] = 0;
  CycleQrsEnd[g][k] = 0;
  CycleMark[g][k] = 4;
  SetGroupCycleBounds(g, static_cast<int>(k));
  FindGroupIsolineRuns(false, g, static_cast<int>(k));
  RedelineateGroupCycle(g, static_cast<int>(k));
  if (X6[g][k] > 0) {
    // RR[k - 1] spans from cycle k - 1 to k. With positions 1000 and 1800 and a new beat at 1390,
    // the old 800 becomes 390 and 410, so the sum is kept.
    const long o = RR[g][k - 1];
    RR[g][k - 1] = X6[g][k] - X6[g][k - 1];
    RR[g][k] = o - RR[g][k - 1];
  }
}

} // namespace

// Each pause goes through a search of all leads, a vote on the position and, if it carries, an
// insertion. Cikl is read again on each round because it can grow. An inserted cycle has CycleMark
// 4, so the next round, which starts from it, fails the first test and the rest of the same pause
// is not searched again.
int InsertMissedBeats(int g) {
  int inserted = 0;
  for (long k = 2; k <= Cikl[g]; ++k) {
    const long gap = static_cast<long>(X6[g][k]) - CycleQrsEnd[g][k - 1];
    if (!(CycleMark[g][k - 1] < 4 && RhythmCode[g][k] == 6 && X6[g][k] > 0 && CycleQrsEnd[g][k - 1] > 0 &&
          gap > 1.5f * static_cast<float>(GlobalMeanRR)))
      continue;
    for (int j = 1; j <= LeadsPerGroup; ++j) {
      const int l = GroupLead(g, j);
      ClearCandidate(l);
      // Set again for every lead, because the search moves SearchStart. With a QRS end at 1000, a
      // next position of 1400 and a mean interval of 200, the window is 1055 to 1255.
      SearchStart = CycleQrsEnd[g][k - 1] + 55;
      ScanEnd = std::min<long>(SearchStart + GlobalMeanRR, X6[g][k] - 35);
      searchLead(0, l, k);
    }
    long most = 0;
    const int best = agreedLead(g, most);
    // A group of one lead has no other lead to agree with, so most stays 0 and nothing is
    // inserted.
    if (most > 1 || (most > 0 && LeadsPerGroup < 7)) {
      insertCycle(g, k, best);
      ++inserted;
    }
  }
  return inserted;
}

} // namespace q12e
