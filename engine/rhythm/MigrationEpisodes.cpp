/*
 * Turns the per-cycle migration classes into record flags and then, group by group, into one
 * episode with a kind and rates. Classes of cycles that follow a marked cycle are cancelled before
 * anything is counted, so that the counts and MigMaxClass do not include them. If the entry
 * conditions hold, Decide settles RhythmFlags[4], RunsWithoutP looks for weak P waves, and a
 * GroupEpisode per group works on its longest run. EpisodeKind is shared by the groups and not
 * reset here, so a later group sees, and may clear, what was set before it.
 */
#include "engine/rhythm/MigrationEpisodes.h"

#include <algorithm>

#include "core/Glob.h"
#include "engine/rhythm/EctopicSupport.h"
#include "engine/state/BeatState.h"

namespace q12e {

namespace {

// V3..V5 of a group of six or more leads count at cycle c only when the P
// wave lies clear of the previous T.
bool ChestRule(int g, int L, int c) {
  // Other leads, and groups of fewer than six leads, pass without a test.
  if (!(L >= 9 && L <= 11 && LeadsPerGroup >= 6)) return true;
  if (c <= 1) return false;
  // Everything is in samples, 250 to the second. With CycleRR 200 and QtNormLimit 100 the room is
  // 40, so both the cycle's and the lead's PQ must be below 0.16 s.
  const double room = static_cast<double>(CycleRR(g, c)) - QtNormLimit - 60;
  return room > 250.0 * Dpq[g][c] && room > 250.0 * WaveParams[L][c][TcPQ];
}

bool Weak(int g, int c, float factor) { return wes[g][c] < factor * RowFactors[2]; }

void CancelAfterMarkedCycles() {
  for (int g = 1; g <= GroupCount; ++g) {
    if (Cikl[g] < 2) continue;
    for (int c = 2; c <= Cikl[g]; ++c) {
      const int before = CycleMark[g][c - 1];
      // The cycle itself must be unmarked. A preceding mark of 3 is not in the list, so it cancels
      // nothing.
      if (CycleMark[g][c] != 0 || !(before == 1 || before == 2 || before == 4 || before == 5 || before == 6)) continue;
      const float rr = static_cast<float>(CycleRR(g, c));
      // Either test is enough: more than 0.8 of the record's mean, or more than 180 samples (0.72
      // s) whatever the mean is.
      if (!(rr > 0.8f * GlobalMeanRR || rr > 180)) continue;
      const long cls = MigClass[g][c];
      if (cls >= 2 || (cls == 1 && MigWeight[g][c] > RowLimits[1] + 1 + 0.5f * RowLimits[2])) {
        tpr.Tp0[Tp0VyskN] = rr > 1.7f * MeanRR[g] ? 4 : 2;
        // The value -1 differs from 0 on purpose of the later steps: Count still includes it in
        // nonZero, and GroupEpisode::Find steps over it, whereas an unmarked class 0 would end a
        // run.
        MigClass[g][c] = -1;
      }
    }
  }
}

struct MigrationCounts {
  long ordinary = 0, n3 = 0, n2 = 0, positive = 0, nonZero = 0;
};

MigrationCounts Count() {
  MigrationCounts n;
  // Stays 0 when only zero or cancelled classes remain, which makes AnalyseMigrationEpisodes stop
  // before Decide.
  MigMaxClass = 0;
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c) {
      if (CycleMark[g][c] != 0) continue;
      ++n.ordinary;
      // The cycle is already in ordinary, so a short cycle after a marked one enlarges the total
      // behind the shares in Decide but adds to no class.
      if (c > 1 && CycleMark[g][c - 1] != 0 && CycleRR(g, c) <= 0.7f * GlobalMeanRR) continue;
      const long k = MigClass[g][c];
      n.n3 += k == 3;
      n.n2 += k == 2;
      n.positive += k > 0;
      n.nonZero += k != 0;
      if (k > MigMaxClass) MigMaxClass = k;
    }
  return n;
}

// Limits are multiples of RecordUnits and shares of the ordinary cycles. With RRJumpMark 1, no
// stable lead, RecordUnits 1 and 20 ordinary cycles, three positive cycles, one of them class 2,
// are enough: 3 > 1, 3 > 2 and 1 > 0.
void Decide(const MigrationCounts& n) {
  const double r = RecordUnits, ord = n.ordinary;
  const long n23 = n.n2 + n.n3;
  // Twelve leads give 2, so one stable lead falls under the middle rule and two or more under the
  // stricter last one.
  const long stable = StablePLeads, sixth = round(LeadCount / 6.0);
  const float meanRR = GlobalMeanRR;
  bool found = false;
  if (RRJumpMark == 1) {
    if (stable == 0) found = n.positive > r && n.positive > 0.1 * ord && n23 > 0;
    else if (stable < sixth)
      found = n23 > r || (n23 > 0 && n.nonZero > r && n.nonZero > 0.1 * ord) || n.positive > 2 * r;
    else found = n23 > r && (n.nonZero > 0.2 * ord || n.positive > 0.2 * ord);
  } else if (stable == 0 && meanRR > 130) {
    found = n23 > 2 * r || (n23 > r && n.nonZero > 2 * r && n.nonZero > 0.2 * ord) ||
            (n23 >= r && n.nonZero > 3 * r && n.nonZero > 0.2 * ord) ||
            (n.positive > 2 * r && n.positive > 0.2 * ord && MigState == 1);
  }
  // This only raises the flag; a flag that was already set stays unless the regular-rate test
  // below clears it.
  if (found) RhythmFlags[4] = 1;
  if (stable < 2 && meanRR > 130) {
    const bool migrating =
        n23 > r || (n23 == r && n.positive > r && n.positive > 0.1 * ord) ||
        (n.positive >= 2 * r && n.positive > 0.2 * ord) ||
        ((RRJumpMark == 1 || PAmplitudeSum < 1.9f || MigState == 1) && n.positive > r && n.positive > 0.1 * ord);
    // A range of 60 to 62 is regular (2 < 3), one of 60 to 64 is not.
    const bool regular = MaxHeartRate - MinHeartRate < 0.05f * MinHeartRate;
    if (migrating && regular && PAmplitudeSum > 1.9f) RhythmFlags[4] = 0;
  }
  // Must stay last: enough class 3 cycles set the flag even when the regular-rate test has just
  // cleared it.
  if (n.n3 > r) RhythmFlags[4] = 1;
}

void RunsWithoutP() {
  long run = 0;
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c) {
      // Marked cycles neither extend nor break a run.
      if (CycleMark[g][c] != 0) continue;
      if (!Weak(g, c, 0.8f)) {
        run = 0;
        continue;
      }
      // 80 samples are 0.32 s. A weak cycle that follows GroupPoint18 of the preceding one this
      // closely ends the run instead of extending it.
      if (c > 1 && GroupPoint18[g][c - 1] > 0 && X6[g][c] - GroupPoint18[g][c - 1] < 80) {
        run = 0;
        continue;
      }
      if (++run >= 3) {
        EpisodeKind[2] = 1;
        tpr.Tp0[Tp0N_1] = 4;
      }
    }
}

// Holds the longest run of one group: v_ is its first cycle and z_ the number of classed cycles,
// without those stepped over. Every later step reads both, so Find has to succeed first.
class GroupEpisode {
public:
  explicit GroupEpisode(int g) : g_(g), n_(Cikl[g]) {}

  void Run() {
    if (!Find()) return;
    WeakPInsideAndOutside();
    LeadClasses();
    const bool fromOutside = FlatPOutside();
    // When kind 2 was just set from cycles outside the run, what is visible inside must not clear
    // it.
    if (EpisodeKind[2] != 0 && !fromOutside) VisiblePInside();
    if (EpisodeKind[3] != 0 && LeadsPerGroup >= 3) UprightInferiorInside();
    if (EpisodeKind[1] != 0 && LeadsPerGroup >= 3) UprightInferiorOutside();
    // Comes last because Rate writes CycleMark, which the steps above read through Kind.
    if (EpisodeKind[2] != 0) Rate(fromOutside);
  }

private:
  int Kind(int c) const { return CycleMark[g_][c]; }
  // Leaves a margin of one cycle: v_ + z_ is not outside, nor do the loops that end at v_ + z_ - 1
  // reach it.
  bool Outside(int c) const { return c < v_ || c > v_ + z_; }

  bool Find() {
    int run = 0, start = 0;
    auto close = [&] {
      // The strict comparison keeps the earlier of two equally long runs.
      if (run > z_) {
        z_ = run;
        v_ = start;
      }
      run = 0;
    };
    for (int c = 1; c <= n_; ++c) {
      const int kind = Kind(c);
      const long cls = MigClass[g_][c];
      if (kind >= 3) continue;
      if (kind == 0 && cls >= 1 && cls <= 4) {
        if (run == 0) start = c;
        ++run;
        continue;
      }
      // These cycles are stepped over without ending the run. Unmarked classes 1, 2, -1, 3, 0 give
      // start 1 and length 3: the -1 is passed over and the 0 closes the run.
      if ((cls != 0 && kind == 2) || (kind == 0 && (cls < 0 || cls > 4))) continue;
      close();
    }
    close();
    return z_ > 2;
  }

  void WeakPInsideAndOutside() {
    long in = 0, out = 0;
    for (int c = 1; c <= n_; ++c) {
      if (Kind(c) == 3 || !Weak(g_, c, 1.2f)) continue;
      if (c >= v_ && c <= v_ + z_) ++in;
      else ++out;
    }
    // With n_ 12 and z_ 4, at least five weak cycles outside or three inside are needed, and that
    // side must have more than the other. Equal counts set nothing.
    if ((out > (n_ - z_) / 2.0 && out > in) || (in > z_ / 2.0 && in > out)) EpisodeKind[2] = 1;
  }

  void LeadClasses() {
    long k2 = 0, k3 = 0, k4 = 0;
    for (int j = 1; j <= LeadsPerGroup; ++j) {
      const int L = GroupLead(g_, j);
      if (L == 4 || L == 7 || L == 8) continue;
      long m2 = 0, m3 = 0, m4 = 0;
      for (int c = v_; c <= v_ + z_ - 1; ++c) {
        if (Kind(c) == 3 || !ChestRule(g_, L, c)) continue;
        const long mark = LeadMigClass[L][c];
        m2 += mark == 2;
        m3 += mark == 3;
        m4 += mark == 4;
      }
      const double half = z_ / 2.0;
      // A lead votes for a class that fills more than half of the run. Class 4 tolerates some
      // class 2: marks 4, 4, 4, 2, 2 still vote for 4, while a single 3 would prevent it.
      if (m2 > half && m3 == 0 && m4 == 0) ++k2;
      else if (m3 > half && m2 == 0 && m4 == 0) ++k3;
      else if (m4 > half && m3 == 0) ++k4;
    }
    const long b = RowLimits[2];
    // Kind 2 needs more than RowLimits[2] leads and no vote for 3 or 4. The other kinds accept
    // exactly that many but must outnumber each other, so a tie sets neither.
    if (k2 > b && k3 == 0 && k4 == 0) EpisodeKind[2] = 1;
    else if (k3 >= b && k3 > k4) EpisodeKind[1] = 1;
    else if (k4 >= b && k4 > k3) EpisodeKind[3] = 1;
  }

  // Flat P waves in the cycles outside the episode; true when they set
  // EpisodeKind[2] for this group.
  bool FlatPOutside() {
    // Kind 1 does not stop this step, so kinds 1 and 2 can both be set afterwards.
    if (EpisodeKind[2] != 0 || EpisodeKind[3] != 0 || MigState != 0) return false;
    long p1 = 0, p2 = 0;
    const double outside = n_ - z_;
    for (int j = 1; j <= LeadsPerGroup; ++j) {
      const int L = GroupLead(g_, j);
      long flat = 0, other = 0;
      for (int c = 1; c <= n_; ++c) {
        if (!Outside(c) || Kind(c) == 3 || !ChestRule(g_, L, c)) continue;
        (WaveCodes[L][c][1] == 1 ? flat : other) += 1;
      }
      if (flat > outside / 2) ++p1;
      else if (other > outside / 4) ++p2;
    }
    // One lead with other waves needs at least five flat leads against it, and without any flat
    // lead the test fails.
    if (!(p2 <= RowLimits[2] && 4 * p2 < p1)) return false;
    EpisodeKind[2] = 1;
    return true;
  }

  void VisiblePInside() {
    long leads = 0;
    const bool sixOrMore = LeadsPerGroup >= 6;
    for (int j = 1; j <= LeadsPerGroup; ++j) {
      const int L = GroupLead(g_, j);
      if (!(tpr.Tc[L][TcP] >= 0.5f)) continue;
      long visible = 0;
      for (int c = v_; c <= v_ + z_ - 1; ++c) {
        if (Kind(c) == 3) continue;
        // A second P is stored under the cycle before it, hence c - 1 and the guard for the first
        // cycle.
        const bool wave = c > 1 && CycleSecondPSize[L][c - 1] > 4;
        if (sixOrMore && L >= 9 && L <= 11 && !((WaveParams[L][c][TcPQ] > 0 && ChestRule(g_, L, c)) || wave)) continue;
        if (WaveParams[L][c][TcP] - BaselineSwing[L] / 10.0 > 0.3 ||
            (c > 1 && CycleSecondPSize[L][c - 1] - BaselineSwing[L] > 4))
          ++visible;
      }
      if (visible > z_ / 2.0) ++leads;
    }
    if (leads > RowLimits[2]) EpisodeKind[2] = 0;
  }

  // Upright P waves of the inferior leads (II, III, aVF) of the group.
  long UprightLeads(bool inside) const {
    long leads = 0;
    for (int j = 1; j <= LeadsPerGroup; ++j) {
      const int L = GroupLead(g_, j);
      if (L != 2 && L != 3 && L != 6) continue;
      long upright = 0;
      for (int c = 1; c <= n_; ++c) {
        if (inside ? (c < v_ || c > v_ + z_ - 1) : !Outside(c)) continue;
        if (Kind(c) == 3 || LeadCycleReject[L][c] != 0) continue;
        const float pp = WaveParams[L][c][TcPPlus], pm = WaveParams[L][c][TcPMinus];
        if (pp > pm && (inside || pp > 0.4f)) ++upright;
      }
      if (upright > z_ / 2.0) ++leads;
    }
    return leads;
  }

  void UprightInferiorInside() {
    const long leads = UprightLeads(true);
    // One upright lead clears kind 3 in groups of up to four leads; larger groups need two.
    if (leads > 1 || (leads == 1 && LeadsPerGroup <= 4)) EpisodeKind[3] = 0;
  }

  void UprightInferiorOutside() {
    const long leads = UprightLeads(false);
    // The mirror of the inside test: too few upright leads outside the run turn kind 1 into kind
    // 3.
    if (leads == 0 || (leads == 1 && LeadsPerGroup > 4)) {
      EpisodeKind[1] = 0;
      EpisodeKind[3] = 1;
    }
  }

  void Rate(bool fromOutside) {
    long long sum = 0;
    long count = 0, smallest = 1000, largest = 0;
    for (int c = 1; c <= n_ - 1; ++c) {
      // RR[c] joins cycles c and c + 1, so a run of 4 to 8 has its last inner interval at 7, which
      // is v_ + z_ - 2.
      if (fromOutside ? !Outside(c) : (c < v_ || c > v_ + z_ - 2)) continue;
      if (Kind(c) >= 3 || Kind(c + 1) >= 3) continue;
      const long rr = RR[g_][c];
      if (rr <= 0) continue;
      sum += rr;
      ++count;
      smallest = std::min(smallest, rr);
      largest = std::max(largest, rr);
    }
    if (count == 0) return;
    const long m = round(static_cast<double>(sum) / count);
    for (int c = v_; c <= v_ + z_ - 2; ++c) {
      if (Kind(c) >= 3 || Kind(c + 1) >= 3) continue;
      const double rr = RR[g_][c];
      // One uneven interval inside the run ends the step with no rates and no marks. A mean of 200
      // admits about 180 to 222, and a zero interval fails too.
      if (!(m >= 0.9 * rr && rr >= 0.9 * m)) return;
    }
    // 15000 is 250 samples times 60 seconds, so a mean of 200 gives 75 per minute. The longest
    // interval gives the lowest rate.
    tpr.Tc[0][TcEpChSS] = static_cast<float>(round(15000.0 / m));
    TcEpisodeHrMin() = static_cast<float>(round(15000.0 / largest));
    TcEpisodeHrMax() = static_cast<float>(round(15000.0 / smallest));
    for (int c = v_; c <= v_ + z_ - 1; ++c)
      if (Kind(c) < 3) CycleMark[g_][c] = 2;
  }

  int g_, n_;
  int v_ = 0, z_ = 0;
};

} // namespace

void AnalyseMigrationEpisodes() {
  CancelAfterMarkedCycles();
  const MigrationCounts n = Count();
  if (MigVeto != 0 || MigMaxClass == 0 || StablePLeads > round(LeadCount / 2.0)) return;
  Decide(n);
  RunsWithoutP();
  for (int g = 1; g <= GroupCount; ++g) GroupEpisode(g).Run();
}

} // namespace q12e
