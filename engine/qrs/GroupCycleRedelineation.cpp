// Re-delineation of a group cycle.
#include "engine/qrs/GroupCycleRedelineation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/qrs/CycleWaveLocation.h"
#include "engine/qrs/Stage1Support.h"
#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage1State.h"

namespace q12e {

namespace {

// Reads the lead last copied to the work buffer, so it is valid only after the copy in run().
long S(long x) { return WorkSample(x); }

// The largest noise a neighbour check gives a cycle.
constexpr long kNoiseCap = 120;

// Noise is only ever raised: a stored 150 stays 150, and a step of 200 lifts a stored 60 to 120.
void raiseNoise(long c, long d) {
  d = std::min(d, kNoiseCap);
  if (QrsNoise[c] < d) QrsNoise[c] = d;
}

// Handles one lead in one cycle. run() locates new points into N, reconciles them with the tables
// while those still hold the old complex, then stores them and derives the measures and marks from
// the stored values.
class LeadCycle {
public:
  LeadCycle(int g, int c, int lead) : g_(g), c_(c), lead_(lead), single_(LeadsPerGroup == 1) {}
  // Returns true when the lead's complex was delineated again; `narrowed`
  // tells whether it came out narrower than the stored one.
  bool run(bool& narrowed);

private:
  const int g_, c_, lead_;
  const bool single_;
  // Working copy of the located points; changes reach the tables only through storeAndMeasure and
  // singleLeadWidths.
  TCycleWavePoints N{};

  bool window(long& first, long& last) const;
  void reconcile(bool& narrowed);
  void storeAndMeasure();
  void singleLeadWidths(long top, long bot, long e);
  long levelOffset() const;
  void neighbourSlopes();
  void singleLeadChecks(long v);
  // Both limits must be exceeded, so short templates aren't judged by a few samples: a template of
  // 20 needs a width of at least 27, one of 40 at least 51.
  bool wide() const {
    const long w = QrsWidth[lead_][c_], t = TemplateQrsWidth[lead_];
    return w > 1.25 * static_cast<double>(t) && w > t + 6;
  }
};

bool LeadCycle::window(long& first, long& last) const {
  const auto& A = AnSignal[lead_];
  const long r = QrsPeak[lead_][c_], s = QrsTrough[lead_][c_];
  first = X6[g_][c_] > 0 ? static_cast<long>(X6[g_][c_]) - 10 : r - 38;
  first = std::max(first, 7L);
  const long extra = RR[g_][c_] > 120 ? 33 : 23;
  // The deep S sets the window end itself, even when a group end exists, so that an early group
  // end can't cut it off. With R at 100, 0 at first and S at -150, 250 > 200 holds.
  if (s > r && A[r] - A[s] > 2 * (A[r] - A[first])) last = s + extra;  // an S deeper than twice the R rise
  else if (CycleQrsEnd[g_][c_] > 0) last = CycleQrsEnd[g_][c_] + (RR[g_][c_] > 120 ? 13 : 2);
  else if (s == 0) return false;
  else last = s + extra;
  last = std::min<long>(last, SampleCount - 6);
  return true;
}

// Must run before storeAndMeasure, since the onset, end and width read from the tables here are
// those of the earlier delineation.
void LeadCycle::reconcile(bool& narrowed) {
  const long onset = QrsOnset[lead_][c_], end = QrsOffset[lead_][c_];
  const long noise = QrsNoise[c_];
  // A small wave before the complex that rises too slowly is dropped.
  if (N.PreTop > 0 && onset > N.PreTop && X6[g_][c_] - 1 > N.QrsOnset && onset > N.QrsOnset) {
    const long h = S(N.PreTop) - S(onset);
    // The height is spread over the distance between the new and the stored onset: 20 units over
    // 20 samples give 1.0 and the wave goes; 40 units give 2.0, and it goes only if the noise
    // exceeds 160.
    const double r = static_cast<double>(h) / static_cast<double>(onset - N.QrsOnset);
    if (r < 1.2 || (r < 2.2 && 4 * h < noise)) {
      N.PreTop = 0;
      N.PreTrough = 0;
      N.QrsOnset = onset;
      N.RStart = 0;
      // The vertex may have been found in the dropped wave; the stored one keeps it from lying
      // before the onset.
      if (N.RVertex < N.QrsOnset) N.RVertex = QrsPeak[lead_][c_];
    }
  }
  // A small peak after the S that rises too slowly is dropped.
  if (N.R2Top > 0 && end <= N.R2Top) {
    const long base = N.S2Bottom > 0 ? N.S2Bottom : N.QrsEnd;
    const long h = S(N.R2Top) - S(base);
    // Also keeps the divisor below positive.
    if (base > N.SBottom) {
      const double r = static_cast<double>(h) / static_cast<double>(base - N.SBottom);
      if (r < 1.2 || (r < 2.2 && 4 * h < noise)) {
        N.R2Top = 0;
        N.S2Bottom = 0;
        // The stored end may lie before the newly found S bottom, which has to stay inside the
        // complex.
        N.QrsEnd = std::max<long>(end, N.SBottom);
      }
    }
  }
  // The onset drifts with the baseline from the previous cycle: start at the upstroke.
  if (N.QrsOnset < N.RStart && c_ > 1 && QrsOnset[lead_][c_ - 1] > 0 && QrsPeak[lead_][c_ - 1] > 0) {
    const long po = QrsOnset[lead_][c_ - 1], pr = QrsPeak[lead_][c_ - 1];
    if (N.QrsOnset != po && N.RVertex != pr) {
      // a and b are the falls per sample since the previous cycle at the onset and at the R
      // vertex. Only when both exceed 0.3 in the same direction is it drift: an onset 120 units
      // lower after 300 samples gives a = 0.4.
      const double a = static_cast<double>(S(po) - S(N.QrsOnset)) / static_cast<double>(N.QrsOnset - po);
      const double b = static_cast<double>(S(pr) - S(N.RVertex)) / static_cast<double>(N.RVertex - pr);
      if ((a > 0.3 && b > 0.3) || (a < -0.3 && b < -0.3)) N.QrsOnset = N.RStart;
    }
  }
  // The first cycle has no predecessor to compare with, so an onset more than 30 units above the
  // end serves as the sign of drift.
  if (N.QrsOnset < N.RStart && c_ == 1 && S(N.QrsOnset) - S(N.QrsEnd) > 30) N.QrsOnset = N.RStart;
  // Width trim: a too wide complex loses a small wave at its start or end.
  const long t = TemplateQrsWidth[lead_];
  // The stored width must be too large as well, and it doesn't change in the loop. Every pass
  // either clears one wave point or breaks, so the loop ends.
  while (N.QrsEnd - N.QrsOnset > 1.25 * static_cast<double>(t) && QrsWidth[lead_][c_] > t + 6) {
    long h1 = 0, h2 = 0;
    if (N.RStart > N.QrsOnset) h1 = S(N.QrsOnset) - S(N.RStart);
    else if (N.PreTop > 0 && N.PreTrough > 0) h1 = S(N.PreTop) - S(N.QrsOnset);
    if (N.S2Bottom > 0) h2 = S(N.QrsEnd) - S(N.S2Bottom);
    else if (N.R2Top > 0) h2 = S(N.R2Top) - S(N.QrsEnd);
    // The smaller wave goes first, and only below 20 units; a tie goes to the end. With h1 = 12
    // and h2 = 18 the start is trimmed, then the width is tested again before the end is touched.
    if (h1 > 0 && (h1 < h2 || h2 == 0) && h1 < 20) {
      if (N.RStart > N.QrsOnset) {
        N.QrsOnset = N.RStart;
        N.RStart = 0;
      } else {
        N.QrsOnset = N.PreTrough;
        N.PreTop = 0;
        N.PreTrough = 0;
      }
    } else if (h2 > 0 && (h2 <= h1 || h1 == 0) && h2 < 20) {
      if (N.S2Bottom > 0) {
        N.QrsEnd = N.S2Bottom;
        N.S2Bottom = 0;
      } else {
        N.QrsEnd = N.R2Top;
        N.R2Top = 0;
      }
    } else {
      break;
    }
  }
  // Compares with the width still stored from before, so at least 3 samples must have been lost.
  if (QrsWidth[lead_][c_] - 2 > N.QrsEnd - N.QrsOnset) narrowed = true;
}

void LeadCycle::storeAndMeasure() {
  const int l = lead_;
  const long c = c_;
  StoreWavePoints(l, c, N);
  // The highest peak and the lowest trough of the complex.
  long top = (N.PreTop > 0 && S(N.PreTop) > S(N.RVertex)) ? N.PreTop : N.RVertex;
  if (N.R2Top > N.RVertex && S(N.R2Top) > S(top)) top = N.R2Top;
  long bot = (N.RStart > 0 && S(N.RStart) < S(N.SBottom)) ? N.RStart : N.SBottom;
  if (N.PreTrough > 0 && S(N.PreTrough) < S(bot)) bot = N.PreTrough;
  if (N.S2Bottom > 0 && S(N.S2Bottom) < S(bot)) bot = N.S2Bottom;
  // Heights are taken from the onset level and cut at 0: onset -20, top 80 and bottom -60 give R
  // 100, S 40 and swing 140.
  const long rh = std::max(0L, S(top) - S(N.QrsOnset));
  const long sd = std::max(0L, S(N.QrsOnset) - S(bot));
  QrsRHeight[l][c] = rh;
  QrsSDepth[l][c] = sd;
  QrsSwing[l][c] = rh + sd;
  QrsWidth[l][c] = N.QrsEnd - N.QrsOnset;
  if (single_) singleLeadWidths(top, bot, N.QrsEnd);
}

// A single lead: the end used for the width may lie before a small final
// wave, the onset moves past flat samples, and the R and S widths are
// measured again.
void LeadCycle::singleLeadWidths(long top, long bot, long e) {
  const int l = lead_;
  const long c = c_;
  if (N.S2Bottom > 0 && S(N.QrsEnd) - S(N.R2Top) < 6) e = N.S2Bottom;
  else if (N.S2Bottom == 0 && N.R2Top > 0 && S(N.R2Top) - S(N.QrsEnd) < 6) e = N.R2Top;
  const long t = TemplateQrsWidth[l];
  if (t > 0 && e - N.QrsOnset > 1.25 * static_cast<double>(t) && N.RStart > N.QrsOnset) {
    const long d = S(N.QrsOnset) - S(N.RStart);
    if (d < 6 || (d < 10 && static_cast<double>(d) / static_cast<double>(N.RStart - N.QrsOnset) < 1.7))
      N.QrsOnset = N.RStart;
  }
  // Steps over samples that hardly change, but always stops short of the R vertex.
  while (N.RVertex - 1 > N.QrsOnset &&
         (std::labs(S(N.QrsOnset) - S(N.QrsOnset + 1)) < 2 || std::labs(S(N.QrsOnset) - S(N.QrsOnset + 2)) < 4))
    ++N.QrsOnset;
  while (N.SBottom + 1 < e && (std::labs(S(e) - S(e - 1)) < 2 || std::labs(S(e) - S(e - 2)) < 4)) --e;
  QrsOnset[l][c] = N.QrsOnset;
  QrsOffset[l][c] = N.QrsEnd;
  // The width uses the shortened end e while QrsOffset keeps the full end, so the width can be
  // smaller than offset minus onset.
  QrsWidth[l][c] = e - N.QrsOnset;
  QrsRWidth[l][c] = 0;
  QrsSWidth[l][c] = 0;
  const long base = S(N.QrsOnset);
  if (const long rh = QrsRHeight[l][c]; rh > 0) {
    // The R width is measured at 40 percent of the R height. Each side walks inward to the sample
    // nearest that level: for H = 40, a sample of 30 followed by 45 moves on, followed by 55 it
    // stays.
    const long H = base + q12e::round(0.4 * static_cast<double>(rh));
    // Starting behind a bottom that precedes the top keeps the walk on the flank of the R itself.
    long k = (N.QrsOnset < bot && bot < top) ? bot + 1 : N.QrsOnset + 1;
    while (top - 1 > k && S(k) < H && S(k + 1) - H < H - S(k)) ++k;
    long j = bot > top ? bot - 1 : e - 1;
    while (top + 1 < j && S(j) < H && S(j - 1) - H < H - S(j)) --j;
    QrsRWidth[l][c] = j - k;
  }
  if (const long sd = QrsSDepth[l][c]; sd > 0) {
    const long H = base - q12e::round(0.4 * static_cast<double>(sd));
    long k = (N.QrsOnset < top && top < bot) ? top + 1 : N.QrsOnset + 1;
    while (bot - 1 > k && S(k) > H && H - S(k + 1) < S(k) - H) ++k;
    long j = top > bot ? top - 1 : e - 1;
    while (bot + 1 < j && S(j) > H && H - S(j - 1) < S(j) - H) --j;
    QrsSWidth[l][c] = j - k;
  }
}

// Step of the baseline across the complex: the mark 5 is set or taken back.
long LeadCycle::levelOffset() const {
  // Positive when the signal ends lower than it began.
  const long v = plat::chk16(S(N.QrsOnset) - S(N.QrsEnd));
  const double sw = QrsSwing[lead_][c_];
  const long rh = QrsRHeight[lead_][c_];
  int flag = 0;
  // A fall of 90 with a swing of 160 is marked, as 180 > 160; a rise of 60 with a swing of 70 is
  // marked too, as it exceeds 56.
  if ((v > 80 && (2 * v > sw || rh < v)) || sw < 1.25 * static_cast<double>(v)) flag = 1;
  else if (v < -100 || (v < -75 && v < -0.7 * sw) || (v < -40 && v < -0.8 * sw)) flag = 2;
  auto& mark = QrsDriftMark[lead_][c_];
  if (flag == 0) {
    if (mark == 5) mark = 0;
  } else {
    // A mark other than 0 is kept, so a 4 from the amplitude screening isn't turned into a 5 here.
    if (mark == 0) mark = 5;
    if (CycleMark[g_][c_] == 4) CycleMark[g_][c_] = 0;
  }
  return v;
}

// The onsets of the neighbouring cycles lie on a steep drift.
void LeadCycle::neighbourSlopes() {
  const int l = lead_;
  const long c = c_;
  const long on = QrsOnset[l][c];
  // The onset of a neighbouring cycle; a cycle beyond the tables has none.
  auto onsetOf = [&](long k) -> long { return k >= 1 && k <= MaxCycles ? static_cast<long>(QrsOnset[l][k]) : 0; };
  const long before = onsetOf(c - 1), after = onsetOf(c + 1);
  // A slope stays 0, meaning no drift, when the neighbour has no onset or lies 90 samples or less
  // away.
  float sp = 0, sn = 0;
  if (c > 1 && before > 0 && on - QrsOffset[l][c - 1] > 90)
    sp = static_cast<float>(static_cast<double>(S(before) - S(on)) / static_cast<double>(on - before));
  if (c < Cikl[g_] && after > 0 && after - QrsOffset[l][c] > 90)
    sn = static_cast<float>(static_cast<double>(S(on) - S(after)) / static_cast<double>(after - on));
  const bool w = wide();
  // A steady drift gives equal slopes and a dpn near 0; 0.4 before and -0.3 after give 0.7, a bend
  // at this cycle.
  const float dpn = std::fabs(sp - sn);
  if (std::fabs(sp) > 0.6f || (std::fabs(sp) > 0.4f && w)) {
    if (single_) {
      // The slope belongs to the interval between the two cycles, so both are rejected; c - 1
      // exists because sp is nonzero only for c > 1.
      CycleMark[g_][c - 1] = 3;
      CycleMark[g_][c] = 3;
      const long d = std::labs(S(before) - S(on));
      raiseNoise(c, d);
      raiseNoise(c - 1, d);
    } else {
      QrsDriftMark[l][c] = 5;
      if (CycleMark[g_][c] == 4) CycleMark[g_][c] = 0;
    }
  } else if (dpn > 0.6f || (dpn > 0.4f && w)) {
    if (single_) {
      CycleMark[g_][c] = 3;
      if (after > 0) raiseNoise(c, std::labs(S(after) - S(on)));
    } else {
      QrsDriftMark[l][c] = 5;
      if (CycleMark[g_][c] == 4) CycleMark[g_][c] = 0;
    }
  } else if (single_ && (std::fabs(sp) > 0.3f || std::fabs(sn) > 0.3f || dpn > 0.4f)) {
    QrsDriftMark[l][c] = 5;
    // The deviation from a straight line through the three onsets: levels 10, 40 and 20 give |20 +
    // 10 - 80| = 50.
    if (after > 0 && before > 0) raiseNoise(c, std::labs(S(after) + S(before) - 2 * S(on)));
  }
}

void LeadCycle::singleLeadChecks(long v) {
  const int l = lead_;
  const long c = c_;
  const long swing = QrsSwing[l][c], noise = QrsNoise[c], template_ = LeadSwing2[l];
  const long double gm = GlobalMeanRR;
  if (3 * swing < noise) CycleMark[g_][c] = 3;
  // A small extra complex squeezed between two beats: with gm = 400, intervals of 200 and 250
  // total 450, below 480. One further sign, such as a narrow width or high noise, is needed before
  // it is rejected.
  if (c > 1 && RR[g_][c - 1] + RR[g_][c] < 1.2L * gm && swing < 50 && swing < template_ &&
      (QrsWidth[l][c] < 18 || 2 * swing < noise || (swing < noise && swing < 0.3 * static_cast<double>(template_)) ||
       RR[g_][c - 1] < 90 || RR[g_][c] < 90))
    CycleMark[g_][c] = 3;
  if (v < -20 && wide() && noise > 60 && RR[g_][c] > 0.9L * gm) CycleMark[g_][c] = 3;
}

bool LeadCycle::run(bool& narrowed) {
  if (QrsPeak[lead_][c_] == 0) return false;
  long first = 0, last = 0;
  if (!window(first, last)) return false;
  CopyToLeadWorkBuf(AnSignal, lead_, WorkCount);
  LocateCycleWaves(first, last, X6[g_][c_], lead_, c_);
  N = CycleWavePoints;
  // Leaving before anything is stored is what preserves the old points.
  if (N.QrsOnset == 0 || N.QrsEnd == 0) return false;
  // The signal before the QRS lies off the extrapolated isoline.
  if (IsolineLen[lead_][c_] > 0 && IsolineSlope[lead_][c_] > -100.0f && IsolinePos[lead_][c_] > 2) {
    const float L = static_cast<float>(static_cast<double>(IsolineBase) +
                                       static_cast<double>(first - IsolinePos[lead_][c_]) * IsolineSlope[lead_][c_]);
    if (std::fabs(static_cast<float>(S(first)) - L) > 25.0f) LeadCycleSkip[lead_][c_] = 1;
  }
  if (LeadsPerGroup <= 4) reconcile(narrowed);
  storeAndMeasure();
  // Has to precede neighbourSlopes: it can take back a mark 5, which the slope check may then set
  // again.
  const long v = levelOffset();
  if (LeadsPerGroup <= 4) neighbourSlopes();
  // Comes last because it uses the noise that neighbourSlopes may just have raised.
  if (single_) singleLeadChecks(v);
  return true;
}

} // namespace

void RedelineateGroupCycle(int g, int c) {
  int narrowed = 0;
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    bool n = false;
    LeadCycle(g, c, GroupLead(g, j)).run(n);
    if (n) ++narrowed;
  }
  // With one lead a single narrowed complex suffices, as 1 > 0.45. Only mark 4 is lifted, so a
  // rejection (3) made during the run stays.
  if (LeadsPerGroup == 1 && CycleMark[g][c] == 4 && narrowed > 0.45 * LeadsPerGroup) CycleMark[g][c] = 0;
}

} // namespace q12e
