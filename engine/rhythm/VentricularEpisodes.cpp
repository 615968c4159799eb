// Ventricular episodes: every run of three or more consecutive ectopic
// cycles (class 4 and above) of a lead group is an episode. Its rate raises
// Tc[0][TcEpChSS]; its kind (EpisodeKind 5 aberrant run, 6 ventricular run, 7, 8,
// 9 by the dominant QRS pattern of a slower run) labels its beats; a long
// pause before it sets Tp0[Tp0VyskE].
#include <algorithm>
#include <limits>

#include "core/Glob.h"
#include "engine/rhythm/CycleComparison.h"
#include "engine/rhythm/EctopicSupport.h"

namespace q12e {

namespace {

// The cycle shows the QRS pattern of the episode kind 7 (right-chest leads
// with a split QRS and T+ below T-), 8 (the same in the left-lateral leads)
// or 9 (notched complexes in enough leads).
bool Characteristic(int g, int c, int kind) {
  if (kind == 9) return NotchedLeads(g, c) >= RowLimits[5];
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int L = GroupLead(g, j);
    if (LeadCycleReject[L][c] != 0) continue;
    const bool lead = kind == 7 ? (L == 7 || L == 8) : (L == 1 || L == 5 || L == 11 || L == 12);
    if (lead && SplitPattern(L, c, false) && WaveParams[L][c][TcTPlus] < WaveParams[L][c][TcTMinus]) return true;
  }
  return false;
}

// At least one usable lead of the set shows the split pattern.
bool SplitIn(int g, int c, bool right) {
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int L = GroupLead(g, j);
    if (LeadCycleReject[L][c] != 0) continue;
    const bool lead = right ? (L == 7 || L == 8) : (L == 1 || L == 5 || L == 11 || L == 12);
    if (lead && SplitPattern(L, c, false)) return true;
  }
  return false;
}

I16 Clamp16(long long v) {
  return static_cast<std::int16_t>(
      std::clamp<long long>(v, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

void Episode(int g, int s, int e) {
  const int len = e - s + 1;
  long smallest = 1000, second = 1000;
  for (int c = s; c <= e - 1; ++c) {
    if (CycleMark[g][c] == 3 || CycleMark[g][c + 1] == 3) continue;
    const long rr = Rr(g, c + 1);
    if (rr <= 0) continue;
    if (rr < smallest) {
      second = smallest;
      smallest = rr;
    } else if (rr < second) {
      second = rr;
    }
  }
  RunRefRR = second == 1000 ? smallest : second;
  if (RunRefRR == 1000) return;
  const long ref = RunRefRR;
  const long rate = round(15000.0 / ref);
  if (rate > tpr.Tc[0][TcEpChSS]) tpr.Tc[0][TcEpChSS] = static_cast<float>(rate);

  // The run's mean T per lead; the sum is held wide.
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int L = GroupLead(g, j);
    long long sum = 0;
    long n = 0;
    for (int c = s; c <= e; ++c) {
      MeasureTAmplitude(g, L, c);
      if (TAmplitude != 0) {
        sum += TAmplitude;
        ++n;
      }
    }
    TReference[L] = n > RecordUnits ? Clamp16(round(static_cast<double>(sum) / n)) : Clamp16(sum);
  }

  int aberrant = 0, noP = 0, migrating = 0;
  for (int c = s; c <= e; ++c) {
    aberrant += CycleMark[g][c] == 5;
    noP += wes[g][c] < 1.2f * RowFactors[2] || Dpq[g][c] > 0.3f;
    migrating += MigClass[g][c] > 0;
  }
  int kind = aberrant < len / 3.0 ? 6 : 5;

  if (s > 1 && CycleMark[g][s - 1] == 0 && AfterLongPause(g, s)) MarkEscape(g, s, Tp0VyskE, 2);

  if (ref > 82 && (RhythmFlags[9] != 0 || noP <= len / 2.0)) {
    int slow = 0;
    for (int c = std::max(s + 1, 2); c <= e; ++c) {
      const float rr = static_cast<float>(Rr(g, c));
      if (rr > 0.95f * GlobalMeanRR || (rr > 160 && rr > 0.95f * Rr(g, c + 1))) ++slow;
    }
    if (slow > 0.2 * (len - 1)) {
      int notched = 0, right = 0, left = 0;
      for (int c = s; c <= e; ++c) {
        notched += NotchedLeads(g, c) >= RowLimits[5];
        right += SplitIn(g, c, true);
        left += SplitIn(g, c, false);
      }
      if (notched > len / 2.0) {
        kind = 9;
      } else if (!(RhythmFlags[9] == 0 && migrating >= len / 3.0)) {
        if (right >= len / 2.0) kind = 7;
        if (left >= len / 2.0) kind = 8;
      }
    }
  }
  EpisodeKind[kind] = 1;

  if (kind == 5 || kind == 6) {
    for (int c = s; c <= e; ++c) CycleMark[g][c] = 6;
    return;
  }
  ClearReferencePair();
  for (int c = s; c <= e && RunSecond == 0; ++c)
    if (Characteristic(g, c, kind)) AddReferenceBeat(g, c);
  for (int c = s; c <= e; ++c)
    if (MatchesReferencePair(g, c)) CycleMark[g][c] = kind;
}

} // namespace

void AnalyseVentricularEpisodes() {
  for (int g = 1; g <= GroupCount; ++g) {
    int run = 0, start = 0;
    for (int c = 1; c <= Cikl[g]; ++c) {
      const bool ectopic = CycleMark[g][c] >= 4;
      if (ectopic) {
        if (run == 0) start = c;
        ++run;
      }
      if (!ectopic || c == Cikl[g]) {
        if (run > 2) Episode(g, start, start + run - 1);
        run = 0;
      }
    }
  }

  int top = 0;
  for (int k = 7; k <= 9; ++k)
    if (EpisodeKind[k] != 0) top = k;
  if (GroupCount <= 1 || (EpisodeKind[5] == 0 && EpisodeKind[6] == 0) || top <= 6) return;
  for (int g = 1; g <= GroupCount; ++g) {
    long long sum = 0;
    long n = 0;
    for (int c = 1; c <= Cikl[g]; ++c)
      if (CycleMark[g][c] == 5 || CycleMark[g][c] == 6) {
        sum += Rr(g, c + 1);
        ++n;
      }
    if (n == 0) continue;
    const long mean = round(static_cast<double>(sum) / n);
    if (RhythmFlags[3] == 0 && RhythmFlags[9] == 0 && RhythmFlags[13] == 0 && mean <= 0.7f * MeanRR[g]) continue;
    for (int c = 1; c <= Cikl[g]; ++c)
      if (CycleMark[g][c] == 5 || CycleMark[g][c] == 6) CycleMark[g][c] = top;
  }
}

} // namespace q12e
