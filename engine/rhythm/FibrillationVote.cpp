/*
 * Each selected cycle is weighed for fibrillation-like activity against proper P waves, and the
 * result decides which rhythm flags are set or cleared. VoteFibrillation first asks VoteRuns
 * whether the record qualifies, then sends the cycles that Selected accepts through VoteCycle,
 * which adds to one Totals. Verdict turns those totals into a yes or no, and the closing steps
 * correct it with record-wide indicators before writing RhythmFlags. The flutter flags must
 * already stand when the vote starts, because Verdict reads them and may clear them. When the vote
 * does not run, the published totals are 0 and the flags stay as they were.
 */
#include "engine/rhythm/FibrillationVote.h"

#include <algorithm>
#include <cmath>

#include "core/Glob.h"
#include "engine/rhythm/EctopicSupport.h"
#include "engine/state/BeatState.h"

namespace q12e {

namespace {

bool OneLead() { return LeadsPerGroup == 1; }

// The RR spread from the lowest to the highest rate is below 20 samples.
bool NarrowRateSpread() {
  // 15000 divided by a rate gives the interval in samples: rates 60 and 65 give 250 and 231, a
  // spread of 19, which is narrow. A missing rate of 0 fails the test before it can be a divisor.
  return MinHeartRate > 0 && MaxHeartRate > 0 && round(15000.0 / MinHeartRate) - round(15000.0 / MaxHeartRate) < 20;
}

bool VoteRuns() {
  if (PatientAge <= 15) return false;
  const long fa = AtrialWaveAmpSum;
  const float normal = GlobalMeanRR;
  if (NormalPairCount > RecordUnits && NarrowRateSpread() && (fa == 0 || (AtrialWaveRate > 360 && Amerc > 0)))
    return false;
  // Mean intervals of 150 and 300 samples correspond to rates of 100 and 50 per minute.
  if (normal > 150 && fa == 0 && Ar_ == 0 && ek_ < 3 && (normal > 300 || (RhythmFlags[4] == 0 && wespq > 10)))
    return false;
  if ((RhythmFlags[6] != 0 || RhythmFlags[8] != 0) && fa == 0 && normal > 250) return false;
  return true;
}

// Reads the mark of the preceding cycle, so c starts at 2. With a mean of 200 samples, an interval
// of 170 is accepted after a beat marked 1 or 2, but after a mark above 2 it must reach 200.
bool Selected(int g, int c) {
  if (CycleMark[g][c] != 0 || CycleRefPoint[g][c] <= 0) return false;
  const int prev = CycleMark[g][c - 1];
  const float rr = static_cast<float>(Rr(g, c)), normal = GlobalMeanRR;
  if (prev != 0 && !(rr > 0.8f * normal)) return false;
  if (OneLead() && QrsDriftMark[g][c] != 0) return false;
  if (prev > 2 && rr < normal) return false;
  return true;
}

// The class is also the weight of the cycle in evidence and votes, so longer intervals speak
// louder. With a mean of 200, an interval of 235 gives 2, 250 gives 3 and 290 gives 4, or 5 when
// the interval before it exceeds 190.
int IntervalClass(int g, int c) {
  const float rr = static_cast<float>(Rr(g, c)), normal = GlobalMeanRR;
  if (rr > 1.4f * normal) return Rr(g, c - 1) > 0.95f * normal ? 5 : 4;
  if (rr > 1.2f * normal) return 3;
  if (rr > 1.15f * normal) return 2;
  return 1;
}

// The class of the cycle's P wave in lead l against the lead's usual P.
int ClassifyP(int l, int c) {
  const auto& w = WaveParams[l][c];
  const auto& tc = tpr.Tc[l];
  const float pp = w[TcPPlus], pm = w[TcPMinus];
  const int f = WaveCodes[l][c][1], usual = tpr.Tp[l][TpP];
  // A phase has dropped only if it lies more than d below the usual value, under the share r of
  // it, and more than d below the Ap value too. With both references at 1.0, d 0.4 and r 0.6, a
  // phase of 0.5 has dropped and one of 0.65 has not.
  auto drop = [&](bool plus, float d, float r) {
    const float t = plus ? tc[TcPPlus] : tc[TcPMinus], ap = plus ? Ap1[l] : Ap2[l], x = plus ? pp : pm;
    return t - x > d && x < r * t && ap - x > d;
  };
  auto rise = [&](bool plus, float d) {
    const float t = plus ? tc[TcPPlus] : tc[TcPMinus], ap = plus ? Ap1[l] : Ap2[l], x = plus ? pp : pm;
    return x - t > d && t < 0.6f * x && x - ap > d;
  };
  int change = 0;
  bool positive = false, negative = false;  // the tests of the positive / negative form that follow
  if (f == 4) {
    if (drop(true, 0.4f, 0.6f) || drop(false, 0.4f, 0.6f)) change = 1;
    positive = pp > pm;
    negative = !positive;
  } else if (f == 2 && usual == 2) {
    if (rise(true, 0.4f) || drop(true, 0.4f, 0.6f)) change = 1;
  } else if (f == 3 && usual == 3) {
    if (rise(false, 0.4f) || drop(false, 0.4f, 0.6f)) change = 1;
  } else if (f == 1) {
    // The second pair of limits catches leads whose usual P is small: a fall from 0.55 to 0.2
    // misses the 0.4 limit but passes 0.3 with the share 0.4.
    if (drop(true, 0.4f, 0.6f) || drop(false, 0.4f, 0.6f) || drop(true, 0.3f, 0.4f) || drop(false, 0.3f, 0.4f))
      change = 2;
  } else {
    positive = f == 2;
    negative = f == 3;
  }
  // A result of 3 or 4 replaces a 1 found above for form 4. Forms 2 and 3 get here only when they
  // differ from the usual form, so the test f != usual below matters just for form 4.
  if (positive) {
    if (rise(true, 0.4f) && pp - tc[TcPPlus] > 0.5f * tc[TcP]) change = 3;
    if (drop(false, 0.6f, 0.6f) && tc[TcPMinus] - pm > 0.5f * tc[TcP]) change = 3;
  } else if (negative) {
    if (rise(false, 0.4f) && f != usual) change = 4;
  }
  return change;
}

// The float sums are weighted by amplitude, the votes mostly by interval class, while waves counts
// cycles one by one.
struct Totals {
  float fib = 0, nonFib = 0;
  long votes = 0, normalVotes = 0, waves = 0;
};

// Every usable lead gets a signed evidence value e, positive for fibrillation and negative for a
// proper P. The two signs are summed separately, and their ratio decides how the cycle votes.
void VoteCycle(int g, int c, Totals& t) {
  const int rrClass = IntervalClass(g, c);
  RRClass = rrClass;
  float cycleFib = 0, cycleNonFib = 0;
  int waveLeads = 0;
  const bool several = !OneLead();
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int l = GroupLead(g, j);
    const int code = WaveCodes[l][c][9];
    if ((LeadsPerGroup >= 6 && l >= 8 && l <= 11 && code != 0) || LeadCycleReject[l][c] != 0) continue;
    const auto& w = WaveParams[l][c];
    const auto& tc = tpr.Tc[l];
    const float pp = w[TcPPlus], pm = w[TcPMinus], p = w[TcP], pq = w[TcPQ], pqRef = WaveParams[l][0][TcPQ];
    const float sw = TPSwing[l][c], dpq = Dpq[g][c];
    // A noisy single lead is not classified again; it keeps the class already in the table.
    if (!(OneLead() && (TremorScore >= 10 || QrsNoise[c] >= 20))) LeadMigClass[l][c] = ClassifyP(l, c);
    const long gapToT = WavePoints[l][c][1] - WavePoints[l][c - 1][18];
    if (LeadMigClass[l][c] > 0 && LeadMigClass[l][c] < 5) {
      // The change is set to -1 when a second P, a search point or an implausible PQ could explain
      // it, which keeps it out of the branches for classes 1 to 4.
      if (CycleSecondPPoint1[l][c - 1] > 0 || CyclePSearchPoint[l][c] > 0 || pq > 0.5f || (pq > 0.24f && gapToT < 40))
        LeadMigClass[l][c] = -1;
    }
    const long change = LeadMigClass[l][c];

    // The first matching branch decides, so the order matters: wave form codes come before P
    // changes, and these before the plain size tests. Code 3 at interval class 3 gives 18 with
    // several leads.
    float e = 0;
    if (code == 3 || code == 4) {
      ++waveLeads;
      e = several || rrClass > 1 ? 6.0f * rrClass : 3.0f;
    } else if (code == 2 || code == 5) {
      if (OneLead() && rrClass == 1 && pp >= 0.7f) e = std::fabs(dpq0 - pq) > 0.05f ? 1 : 0;
      else e = 2.0f * rrClass;
    } else if (change >= 1 && change <= 4 && CyclePSearchPoint[l][c] == 0 && gapToT > 120 && dpq > 0 && pq > 0 &&
               std::fabs(dpq - pq) < 0.1f) {
      // A changed P well clear of the preceding cycle's point 18 and near the cycle's own PQ still
      // speaks for a proper P. This has to be tested before the branches that count a change as
      // fibrillation.
      e = -1;
    } else if ((change == 1 || change == 3) && several) {
      e = 1;
    } else if (change >= 2 && change <= 4) {
      e = std::fabs(dpq0 - pq) <= 0.05f && OneLead() ? 0 : 3;
    } else if (dpq == 0 && pq == 0) {
      e = 1;
    } else if ((rrClass > 3 && p < 0.4f) || (rrClass > 1 && p < 0.25f)) {
      e = 2;
    } else if ((change == -1 || change == 5) && several &&
               !(std::fabs(pq - pqRef) <= 0.04f &&
                 std::fabs(pp - Ap1[l]) + std::fabs(pm - Ap2[l]) <= 0.4f * (Ap1[l] + Ap2[l]))) {
      // The evidence is withheld here so that a doubtful P does not fall through to the size tests
      // below.
      e = 0;
    } else if (p <= 0.25f || (p < 0.3f && p - 0.1f * sw < 0.15f)) {
      e = pq > 0 && (pq - dpq0 > 0.04f || dpq0 - pq > 0.05f) ? 1 : 0;
    } else if ((change == 0 || change == 5) && WavePoints[l][c][1] > 0 && (pp >= 0.3f || pm >= 0.5f)) {
      e = -1;
    } else if (OneLead() && WavePoints[l][c][1] > 0 && (pp >= 0.2f || p >= 0.4f)) {
      e = -1;
    }
    // At interval classes 4 and 5 a lead without a form code of at least 2 loses its positive
    // evidence, so a long pause with small P waves adds nothing by itself.
    if (e > 0 && rrClass >= 4 && code < 2) e = 0;
    // With e = 6, a usual P of 1.0 and a swing of 15, the lead adds 6 * 1.5 / 2 = 4.5.
    if (e > 0) cycleFib += e * std::max(tc[TcP], 0.1f * sw) / 2;
    if (e < 0) {
      const float clear = p - 0.1f * sw;
      const bool counts = (tc[TcP] - 0.1f * sw > 0 || OneLead()) && (clear > 0.2f || (clear > 0.04f && OneLead())) &&
                          pq > 0.07f && (std::fabs(pq - dpq) < 0.05f || std::fabs(pq - pqRef) < 0.05f) &&
                          (std::fabs(pq - dpq0) < 0.05f || (MigState >= 2 && several));
      // Only the sign of e is used here. A P of 1.0 with a swing of 2 at class 3 adds 3.0 when its
      // PQ is within 0.03 of dpq0, otherwise 0.5 - 0.2 = 0.3.
      if (counts) cycleNonFib += std::fabs(pq - dpq0) < 0.03f && dpq0 > 0.08f ? rrClass * p : 0.5f * p - 0.1f * sw;
    }
  }
  t.fib += cycleFib;
  t.nonFib += cycleNonFib;
  // Near ties go to fibrillation: 1.05 against 1.1 is enough. If both sums are 0, the cycle casts
  // no vote.
  if (cycleFib > cycleNonFib / 1.1f) {
    if (waveLeads > 0 && (rrClass > 1 || waveLeads > 1 || OneLead() || (Amerc == 0 && Ar_ == 0))) {
      ++t.waves;
      t.votes += rrClass;
    } else {
      ++t.votes;
    }
  } else {
    if (waveLeads > RowLimits[2] && rrClass > 1) ++t.waves;
    // A normal vote needs a clear margin. Against 3.0 for a proper P, 1.4 votes normal, 1.8 does
    // so only with few wave leads, and 2.5 votes for neither side.
    if (cycleFib < cycleNonFib / 2 || (cycleFib < cycleNonFib / 1.5f && waveLeads <= RowLimits[2]))
      t.normalVotes += rrClass;
  }
}

// The cases run from special to general and the first return decides, so moving one changes the
// verdict. The call also has a side effect: it may clear flags 3, 12 and 13.
bool Verdict(const Totals& t) {
  const double fib = t.fib, non = t.nonFib, me = t.votes, meN = t.normalVotes, waves = t.waves;
  const double ls = RecordUnits, fa = AtrialWaveAmpSum, amerc = Amerc, rate = AtrialWaveRate;
  const double n1 = static_cast<double>(BaselineSwing[1]) + TremorScore;
  const bool irregular = IrregularRR != 0;
  if (OneLead() && !irregular && n1 >= 5) {
    if ((waves == 0 && fa == 0 && non > 1.5 * fib && me < meN) || n1 > 40 || (n1 > 30 && fib < 3)) return false;
  }
  if (OneLead() && amerc > 0 && waves < amerc * ls && fa == 0) return false;
  // A one-lead record of normal P waves; an irregular rhythm goes on to the
  // cases of several leads.
  if (OneLead() && waves <= amerc * ls && fa == 0 && non > 1.5 * fib && me < meN &&
      !(irregular && !(non > 3 && non > 2 * fib)))
    return false;
  // With 12 leads the limit is 2. Inside this branch only a threefold lead in both evidence and
  // votes gives fibrillation.
  if (amerc >= round(LeadCount / 6.0) && Ar_ == 0 && fa <= 6) {
    if (fib > 3 * non && 3 * meN < me) return true;
    if (non > 2 * fib && 2 * me < meN && (RhythmFlags[12] != 0 || RhythmFlags[13] != 0 || RhythmFlags[3] != 0) &&
        non > 2 * fa && fa < FibrillationLimits[3] && rate > 260) {
      RhythmFlags[12] = 0;
      RhythmFlags[13] = 0;
      RhythmFlags[3] = 0;
    }
    return false;
  }
  if (waves == 0 && !(amerc == 0 && Ar_ != 0 && EpisodeKind[3] == 0)) return non < 0.7 * fib && me >= meN;
  if (waves <= amerc * ls && GlobalMeanRR > 300 && fa == 0) return fib >= 1.5 * non && me >= meN;
  if (amerc == 0 && irregular && waves > 0 && EpisodeKind[2] == 0 && EpisodeKind[3] == 0)
    return non <= 2.7 * fib && (3 * me >= meN || me >= 5 * ls);
  if (amerc == 0 && irregular) {
    const bool enough = meN <= 2.5 * me || me >= 5 * ls;
    const bool balance =
        non <= 1.7 * fib || (non < 2 * fib && me > meN) || non < ls || (non <= 2.5 * fib && fa > 6 && rate <= 360);
    if (enough && balance) return true;
    return OneLead() && non < 2 * fib && 4 * me >= meN;
  }
  // Without this guard, totals that are all 0 would satisfy the first comparison below.
  if (!(fib > 0)) return false;
  // The smaller the lead in evidence, the more votes are required. Evidence 12 against 10 with
  // votes 5 against 9 fails the first pair (12 < 12.5) but passes the second (12 > 11.5 and 5 >
  // 4.5).
  return (fib >= 1.25 * non && me >= 0.4 * meN) || (fib > 1.15 * non && me > 0.5 * meN) ||
         (fib > non && me > 0.6 * meN) ||
         (fib >= 0.75 * non && (me > meN || (waves >= amerc * ls && waves >= 2 * ls) || (fa > 6 && rate <= 360))) ||
         (fib >= non / 2 && me >= 0.75 * meN && waves >= amerc * ls && irregular) ||
         (OneLead() && amerc == 0 && non < 1.5 * fib && me >= meN);
}

} // namespace

void VoteFibrillation() {
  // Cleared before the gate, so a skipped vote leaves no totals from an earlier run.
  FibrillationScore = 0;
  NormalPScore = 0;
  FibrillationVotes = 0;
  NormalPVotes = 0;
  WaveCycleCount = 0;
  if (!VoteRuns()) return;

  Totals t;
  // Cycle 1 is left out because the judgement reads the marks, intervals and wave points of the
  // preceding cycle.
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 2; c <= Cikl[g]; ++c)
      if (Selected(g, c)) VoteCycle(g, c, t);
  FibrillationScore = t.fib;
  NormalPScore = t.nonFib;
  FibrillationVotes = t.votes;
  NormalPVotes = t.normalVotes;
  WaveCycleCount = t.waves;

  bool v = Verdict(t);
  const double fib = t.fib, non = t.nonFib, ls = RecordUnits, fa = AtrialWaveAmpSum;
  const double n1 = static_cast<double>(BaselineSwing[1]) + TremorScore;
  const bool irregular = IrregularRR != 0;
  // With flag 4 set and no strong flutter waves, a positive verdict can only be taken back here,
  // never created.
  if (RhythmFlags[4] != 0 && fa <= 6) {
    if ((Amerc >= 0.5 * GroupCount && 2.0 * t.waves <= Amerc * ls && non > 0.7 * fib) ||
        (t.waves == 0 && !irregular && ((fib < 10 * ls && wespq > 2.2f) || (fib < 20 * ls && wespq > 7.5f))))
      v = false;
  }
  bool withdrawn = false;
  if (fa == 0 && (!OneLead() || n1 < 5)) {
    // The limit grows with the leads that could contribute: for one record unit it is 2.3 with 12
    // leads and about 0.19 with one.
    const double leads = LeadsPerGroup / 12.0;
    if ((wespq < 0.4f && Ar_ == 0 && fib < ls * 2.3 * leads) ||
        (wespq < 0.3f && !irregular && fib < ls * 1.5 * leads)) {
      v = false;
      RhythmFlags[4] = 0;
      withdrawn = true;
    }
  }
  // With several leads this can set flag 9 even after a negative verdict, so a withdrawn finding
  // has to be kept out.
  if (!withdrawn && wespq < 0.4f && Amerc == 0 && (!OneLead() || v)) {
    if (Ar_ == 1) RhythmFlags[9] = 1;
    if (MinHeartRate > 0 && MaxHeartRate > 0 && round(15000.0 / MinHeartRate) - round(15000.0 / MaxHeartRate) >= 20) {
      bool formCode = false;
      for (int k = 1; k <= LeadCount; ++k) formCode = formCode || tpr.Tp[LeadOrder[k]][TpMerts] > 0;
      if (formCode) RhythmFlags[9] = 1;
    }
  }

  const long rate = AtrialWaveRate, faMax = AtrialWaveAmpMax;
  if (v) {
    // The waves choose the kind. A largest wave of 12 at rate 340 gives flag 9; at rate 300 it
    // gives 13 if the rhythm is irregular or class 1 beats exist, else 12. Without such waves, the
    // verdict needs one more supporting sign.
    if (fa > 2) {
      if (rate > 200) {
        if (faMax < 9 || (faMax < 15 && rate > 330) || (PatientAge > 15 && rate > 360)) RhythmFlags[9] = 1;
        else if (irregular || Class1Count > 0) RhythmFlags[13] = 1;
        else RhythmFlags[12] = 1;
      } else {
        RhythmFlags[14] = 1;
      }
    } else if (Ar_ == 1 || ci0 < 4 * ls || ek_ > 2 * ls || GlobalMeanRR <= 150 || RhythmFlags[4] != 0) {
      RhythmFlags[9] = 1;
    }
  }
  if (RhythmFlags[4] != 0 && GlobalMeanRR < 130 && MeanNormalRR < 140) RhythmFlags[9] = 1;
  if ((IrregularRR == 1 || ci0 < 4 * ls) && fa > 6 && 10 * PAmplitudeSumClear < 3 * fa && rate <= 360) {
    if (rate > 200) RhythmFlags[3] = 1;
    else RhythmFlags[14] = 1;
    RhythmFlags[4] = 0;
  }
  // SetRhythmCodeAndRates takes the highest set index up to 14, so a flag 10 or 11 left standing
  // would displace the 9.
  if (RhythmFlags[9] == 1 && (fa > 6 || t.waves > 0)) {
    RhythmFlags[10] = 0;
    RhythmFlags[11] = 0;
  }
}

} // namespace q12e
