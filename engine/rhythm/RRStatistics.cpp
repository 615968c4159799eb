/*
 * Separates premature beats from a rhythm that is irregular in itself. GradeIrregularity reads
 * IrregularRR as earlier analysis left it, so it must come before ReviseRRStatistics, which
 * recomputes that value. The revision repeats a full pass over the intervals, clears the class-1
 * marks that the measured spread can explain, and measures again until nothing changes.
 * RebaseTachycardia works on the resulting marks and means and may replace the reference interval
 * and mark short beats again.
 */
#include "engine/rhythm/RRStatistics.h"

#include <algorithm>

#include "core/Glob.h"
#include "engine/rhythm/EctopicSupport.h"

namespace q12e {

namespace {

// Stage 1's label of cycle c; none behind the group's last cycle.
int Label(int g, int c) { return c <= Cikl[g] ? static_cast<int>(RhythmCode[g][c]) : 0; }
bool EarlyLabel(int label) { return label == 1 || label == 5 || label == 7; }
bool LateLabel(int label) { return label == 6 || label == 8; }

// The intervals shorten progressively up to cycle c and end in a pause.
bool WenckebachPattern(int g, int c) {
  // Walks back from c while each interval is clearly shorter than the one before it, and needs at
  // least three such steps. Intervals of 180, 155, 135, 115 and 230, with c at 115, pass: 180
  // exceeds 166.75, 230 exceeds 218.5 and 155 exceeds 148.5.
  auto rr = [&](int k) { return static_cast<float>(Rr(g, k)); };
  int p = c;
  while (p > 1 && (rr(p) + 15 < rr(p - 1) || (p > 2 && rr(p) + 30 < rr(p - 2) && rr(p) + 10 < rr(p - 1)))) --p;
  return p < c - 2 && rr(p) > 1.45f * rr(c) && rr(c + 1) > 1.9f * rr(c) && rr(c - 2) > 1.1f * rr(c - 1);
}

} // namespace

void GradeIrregularity() {
  long ek4 = 0;
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c) ek4 += CycleMark[g][c] == 4;
  // Counting goes on from the stored value, so a pattern recorded before also opens the last step
  // of this function.
  long patterns = RhythmFlags[11];
  for (int g = 1; g <= GroupCount; ++g) {
    // A label on the first cycle of a group counts only when the record has no class-4 cycle.
    for (int c = 1; c <= Cikl[g]; ++c)
      if (RhythmCode[g][c] != 0 && (c > 1 || ek4 == 0)) {
        tpr.Tp0[Tp0Aritm] = 2;
        RhythmFlags[1] = 1;
      }
    if (IrregularRR != 0) tpr.Tp0[Tp0Aritm] = 3;
    // Cycle 4 is the first that can have three shortening steps behind it.
    for (int c = 4; c <= Cikl[g]; ++c) {
      if (CycleMark[g][c] > 1 || MigClass[g][c] > 0 || !EarlyLabel(Label(g, c)) || !LateLabel(Label(g, c + 1)))
        continue;
      if (!WenckebachPattern(g, c)) continue;
      ++patterns;
      if (CycleMark[g][c] == 1) CycleMark[g][c] = 0;
    }
  }
  // A count of the patterns; any value above 0 is the finding.
  RhythmFlags[11] = std::min<long>(patterns, 255);
  if (patterns == 0) return;
  // Once a pattern is known, a class-1 cycle that follows a longer interval than the one after it
  // is not early: 160 before and 150 after return it to class 0.
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c)
      if (CycleMark[g][c] == 1 && Rr(g, c) > Rr(g, c + 1) + 5) CycleMark[g][c] = 0;
}

namespace {

// One pass of the statistics; the irregularity count, held wide.
long Statistics() {
  ek_ = 0;
  Class1Count = 0;
  IrregularRR = 0;
  RRShortest = 0;
  RRLongest = 0;
  NormalPairCount = 0;
  ci0 = 0;
  long ar = 0, pairs = 0, irregular = 0;
  long long totalSum = 0, totalCount = 0;
  const int code = tpr.Tp0[Tp0Ritm], ve = tpr.Tp0[Tp0Zhp_t];
  // In these rhythm codes premature classes also count towards the extremes, class 4 only with
  // certain values of Tp0Zhp_t.
  const bool alt = code == 6 || code == 9 || code == 12 || code == 13;
  const bool v24 = ve == 2 || ve == 3 || ve == 4;
  long longest = 0, shortest = 0, ek = 0, class1 = 0, normals = 0;
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c) {
      const int cur = CycleMark[g][c];
      ek += cur == 1 || cur == 4;
      class1 += cur == 1;
      if (c == 1) continue;
      const int prev = CycleMark[g][c - 1];
      const long rr = Rr(g, c);
      const bool prevSv = prev == 1 || prev == 5;
      // An interval after a premature beat is normally left out, so its pause does not pass for
      // the longest interval of the basic rhythm.
      if (prev == 0 || prev == 3 || (alt && (prevSv || prev == 7 || prev == 8 || prev == 9 || (prev == 4 && v24))))
        longest = std::max(longest, rr);
      // An interval that ends in a premature beat is likewise kept out of the shortest.
      const bool curCounts =
          cur == 0 || cur == 7 || cur == 8 || cur == 9 || (alt && (cur == 1 || cur == 5 || (cur == 4 && v24)));
      if (curCounts && !(prev == 4 && !(v24 && alt)) && !(prevSv && !alt) && prev != 3 &&
          (shortest == 0 || rr < shortest))
        shortest = rr;
    }
  ek_ = ek;
  Class1Count = class1;
  const double normal = GlobalMeanRR;
  for (int g = 1; g <= GroupCount; ++g) {
    if (Cikl[g] < 3) continue;
    long n = 0;
    long long s = 0;
    for (int c = 2; c <= Cikl[g] - 1; ++c) {
      if (CycleMark[g][c] != 0) continue;
      ++normals;
      const long rr = Rr(g, c), next = Rr(g, c + 1);
      const int label = RhythmCode[g][c];
      if (CycleMark[g][c - 1] != 0) {
        // After a cycle that is not normal only the sum of two intervals is judged: with a mean of
        // 200, more than 440 together counts as irregular.
        if (c > 2 && Rr(g, c - 1) + rr > 2.2 * normal) ++ar;
        continue;
      }
      ++pairs;
      if (rr + 62 < next) irregular = 1;
      // Differences count from 41 samples, or from 36 when the shorter is also below 0.9 of the
      // longer: 170 then 206 counts, 400 then 436 does not.
      if (rr + 40 < next || (rr < 0.9 * next && rr + 35 < next) || EarlyLabel(label)) ++ar;
      if (CycleMark[g][c + 1] == 0) {
        if (next + 62 < rr) irregular = 1;
        if (next + 40 < rr || (next < 0.9 * rr && next + 35 < rr) || LateLabel(label)) ++ar;
      }
      if (label != 6) {
        ++n;
        s += rr;
      }
    }
    if (2 * normals < ek) {
      ar = 1;
      irregular = 1;
    }
    // Without a class 1 or 4 cycle, or with too few usable intervals, the earlier mean stays in
    // force.
    if (ek > 0 && n > RecordUnits) {
      MeanRR[g] = round(static_cast<double>(s) / n);
      totalSum += s;
      totalCount += n;
    }
  }
  ci0 = normals;
  NormalPairCount = pairs;
  if (totalCount > 2 * RecordUnits && totalCount > 0.25 * (Cikl[1] + Cikl[2])) {
    GlobalMeanRR = round(static_cast<double>(totalSum) / static_cast<double>(totalCount));
    // 15000 is the number of samples in a minute at 250 per second, so a mean of 200 gives a rate
    // of 75.
    if (GlobalMeanRR > 0) HeartRate = round(15000.0 / GlobalMeanRR);
  }
  // A few deviations among many pairs are dropped: with RecordUnits 1, one among five pairs
  // becomes 0. The spread test that follows can set the count again.
  if (irregular == 0 && ar <= RecordUnits && pairs > 4 * RecordUnits) ar = 0;
  const double lo = shortest, hi = longest;
  if (((lo + 30 < hi && lo < 0.84 * hi && RecordUnits == 1) || (lo + 60 < hi && lo < 0.75 * hi)) && ar == 0) ar = 1;
  if (lo + 30 < hi && lo < 0.7 * hi) irregular = 1;
  // Without a usable pair of extremes, the intervals before normal cycles supply them, whatever
  // cycle came before.
  if (longest < shortest || longest == 0 || shortest == 0) {
    for (int g = 1; g <= GroupCount; ++g) {
      if (Cikl[g] < 3) continue;
      long n = 0;
      long long s = 0;
      for (int c = 2; c <= Cikl[g] - 1; ++c) {
        if (CycleMark[g][c] != 0) continue;
        const long rr = Rr(g, c);
        if (CycleMark[g][c - 1] == 0) {
          ++n;
          s += rr;
        }
        const int label = RhythmCode[g][c];
        if (EarlyLabel(label) || LateLabel(label)) ar = 1;
        longest = std::max(longest, rr);
        if (shortest == 0 || shortest > rr) shortest = rr;
      }
      if (ek > RecordUnits && n > RecordUnits) MeanRR[g] = round(static_cast<double>(s) / n);
    }
  }
  RRShortest = shortest;
  RRLongest = longest;
  IrregularRR = irregular;
  return ar;
}

// The premature mark of cycle c is explained by the irregular rhythm.
bool Explained(int g, int c, long ar) {
  auto rr = [&](int k) { return static_cast<double>(Rr(g, k)); };
  const long mig = MigClass[g][c];
  if (mig != 0 && !(mig == -1 && PatientAge <= 18)) return false;
  if (!(rr(c + 1) > 0.7 * MeanRR[g])) return false;
  if (!(rr(c) > 0.7 * rr(c + 1) || (c > 2 && rr(c) > 0.95 * rr(c - 1) && CycleMark[g][c - 1] == 0))) return false;
  if (PatientAge <= 18 && ((rr(c + 2) > 0.8 * rr(c + 1) && ar != 0) || rr(c + 2) > 0.95 * rr(c + 1))) return true;
  const double lo = RRShortest, hi = RRLongest;
  return (hi > 0.95 * rr(c + 1) && lo < 1.05 * rr(c)) || (rr(c + 1) < hi && lo < 1.15 * rr(c)) ||
         (hi > 0.9 * rr(c + 1) && lo < rr(c));
}

} // namespace

void ReviseRRStatistics() {
  long ar = 0;
  // Each further round has turned at least one class-1 mark into class 0 and none is added, so the
  // loop ends.
  for (;;) {
    ar = Statistics();
    if (Class1Count == 0) break;
    if (PatientAge < 8 && RRShortest + 20 < RRLongest && RRShortest < 0.9 * RRLongest && ar == 0) ar = 1;
    bool revised = false;
    for (int g = 1; g <= GroupCount; ++g) {
      if (Cikl[g] < 3) continue;
      // Of two adjacent class-1 cycles the first must wait until the second is cleared, which the
      // next round allows for.
      for (int c = 2; c <= Cikl[g] - 1; ++c)
        if (CycleMark[g][c] == 1 && CycleMark[g][c + 1] == 0 && Explained(g, c, ar)) {
          CycleMark[g][c] = 0;
          revised = true;
        }
    }
    if (!revised) break;
  }
  if (ar != 0 && IrregularRR == 0 && Class1Count > 0) {
    // The marks that stay can still show irregularity: each adds up to 2, one per interval lying
    // near or within the extremes. With RecordUnits 1 and a total of 20, the sum must reach 7.
    long k = 0, total = 0;
    for (int g = 1; g <= GroupCount; ++g) {
      total += Cikl[g] - 1;
      if (Cikl[g] < 3) continue;
      for (int c = 2; c <= Cikl[g] - 1; ++c) {
        if (CycleMark[g][c] != 1) continue;
        k += Rr(g, c) > 0.95 * RRShortest;
        k += Rr(g, c + 1) < 1.05 * RRLongest;
      }
    }
    if (ar + k > 4 * RecordUnits && ar + k > 0.3 * total) IrregularRR = 1;
  }
  Ar_ = ar != 0 ? 1 : 0;
  if (IrregularRR != 0 && RRShortest > 0 && RRLongest > 0 && RRLongest > RRShortest) tpr.Tp0[Tp0Aritm] = 3;
}

void RebaseTachycardia() {
  long longCount = 0, x = 0;
  long long xSum = 0;
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c) {
      if (CycleMark[g][c] != 0 || !LateLabel(RhythmCode[g][c])) continue;
      ++longCount;
      const double rr = Rr(g, c);
      if (rr < 2.2 * MeanRR[g] && rr < 450 && MigWeight[g][c] < 1 && MigBaseAmp[g][c] - MigWeight[g][c] > 5) {
        ++x;
        xSum += Rr(g, c);
      }
    }
  // At least two long intervals, and more than half of them, must fit the first pattern.
  if (!(x >= 2 && x > longCount / 2.0)) return;
  long other = 0, y = 0;
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c) {
      if (CycleMark[g][c] > 2 || LateLabel(RhythmCode[g][c])) continue;
      ++other;
      if (MigWeight[g][c] > 1 && MigBaseAmp[g][c] - MigWeight[g][c] < 2) ++y;
    }
  // Also returns when there are no other cycles, since 0 is not above 0.
  if (!(y > 0.6 * other)) return;
  GlobalMeanRR = round(static_cast<double>(xSum) / x);
  if (GlobalMeanRR > 0) HeartRate = round(15000.0 / GlobalMeanRR);
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c)
      if (CycleMark[g][c] == 0 && Rr(g, c) < 0.8 * GlobalMeanRR) {
        RhythmCode[g][c] = 1;
        CycleMark[g][c] = 1;
      }
}

} // namespace q12e
