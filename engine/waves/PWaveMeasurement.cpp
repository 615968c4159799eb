// The measurement stage of DelineatePWave: the P amplitudes and form, the
// onset refined and the end found on AnSignal, the P duration, the PQ and
// the P sharpness, the plausibility checks, and the search for an earlier,
// larger P (SearchPWaves), after which the review runs once more.
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "engine/state/BeatState.h"
#include "engine/waves/NotchedPWave.h"
#include "engine/waves/PWaveDelineation.h"
#include "engine/waves/PWaveSearch.h"

namespace q12e {

PWaveMachine::St PWaveMachine::measure() {
  if (P[4] == 0) return St::FinalChecks;
  auto h = [this](int k) { return static_cast<long>(Hgt[k]); };
  bool twoPhase = false;
  if (P[3] != 0) {
    if (const std::optional<St> next = settlePhases(twoPhase)) return *next;
  }
  if (!twoPhase) singlePhaseAmplitudes();
  Par[TcP] = Par[TcPPlus] + Par[TcPMinus];

  const double noise = BaselineSwing[lead_];
  auto formCorrection = [this] {
    if ((Code[1] == 2 && Par[TcPPlus] < 4) || (Code[1] == 3 && Par[TcPMinus] < 4)) Code[1] = 1;
    return St::FinalChecks;
  };
  if (!(P[1] != 0 && (PBaselineOk != 0 || h(4) > 14))) return formCorrection();

  if (refineOnset(noise)) return St::FinalChecks;
  const long best = best_;

  // PQ and the onset's curvature.
  long e = P[6];
  if (P[7] == 0 && P[6] < P[8]) e = q12e::round((static_cast<double>(P[6]) + P[8]) / 2.0);
  const long fid = ctx_.RefPoint;
  Par[TcPQ] = static_cast<float>(best < fid && fid < e ? fid - best : e - best);
  if (best > 5) POnsetCurvature = std::labs(AN(best - 5) + AN(best + 5) - 2 * AN(best));

  const long end = pEndOnAnSignal(best, noise);
  if (Code[7] == 5 && noise > 2) Code[7] = 0;
  setPDuration(best, end);
  return formCorrection();
}

// Two apexes: the second one taken as the onset, as the other phase of a
// two-phase P, or exchanged with the first; the next state when the step
// ends here.
std::optional<PWaveMachine::St> PWaveMachine::settlePhases(bool& twoPhase) {
  auto h = [this](int k) { return static_cast<long>(Hgt[k]); };
  if ((WaveSign > 0 && h(3) > -3) || (WaveSign < 0 && h(3) < 2)) {
    // The second apex is not the other phase: it is the onset.
    Hgt[1] = Hgt[3];
    P[1] = P[3];
    Hgt[3] = 0;
    P[3] = 0;
    return St::HeightStep;
  }
  auto swapToSecond = [&] {
    Hgt[4] = Hgt[3];
    WaveSign = static_cast<std::int16_t>(-WaveSign);
    P[5] = P[4];
    P[4] = P[3];
    P[3] = 0;
  };
  if (WaveSign < 1) {
    const long h3 = h(3), h4 = h(4);
    if (-2 * h4 < h3 && h4 > -4 &&
        ((P[5] > 0 && P[5] - P[1] > 29 && P[6] - P[5] < 6) || (P[5] == 0 && P[6] - P[1] > 29 && P[3] - P[1] < 21))) {
      swapToSecond();
    } else if ((h3 >= 5 && std::labs(h4) >= 5) ||
               (h3 > 1 && std::labs(h4) > 1 && std::fabs(static_cast<double>(h3) / h4) < 4 &&
                std::fabs(static_cast<double>(h4) / h3) < 4)) {
      twoPhase = true;
      Code[1] = 4;
      Par[TcPPlus] = static_cast<float>(h3);
      Par[TcPMinus] = static_cast<float>(-h4);
      Par[TcOsP] = PeakBendAngle(lead_, WaveSign < 0 ? P[3] : P[4]);
    } else if (h4 * WaveSign < h3 + 2) {
      swapToSecond();
    } else if (ctx_.RefPoint - P[3] < 26) {
      P[3] = 0;
    } else {
      P[1] = P[3];
      P[3] = 0;
    }
  } else {
    const long h3 = h(3), h4 = h(4);
    if ((ctx_.Bound1 > 0 && P[3] <= ctx_.Bound1 + 5 && -h3 < h4) || -4 * h3 <= h4 || (-h3 <= h4 && P[4] - P[3] > 20)) {
      P[1] = P[3];
      P[2] = 0;
      P[3] = 0;
      revised_ = true;
      return St::Review;
    }
    if ((h4 < -h3 && P[6] - P[4] < 20) || 4 * h4 <= -h3) {
      WaveSign = -1;
      P[5] = P[4];
      P[4] = P[3];
      P[3] = 0;
      Hgt[4] = Hgt[3];
      Hgt[3] = 0;
    } else {
      twoPhase = true;
      Code[1] = 4;
      Par[TcPPlus] = static_cast<float>(h4);
      Par[TcPMinus] = static_cast<float>(-h3);
    }
  }
  return std::nullopt;
}

// The amplitude and form of a P of one phase.
void PWaveMachine::singlePhaseAmplitudes() {
  auto h = [this](int k) { return static_cast<long>(Hgt[k]); };
  const long h4 = h(4), h5 = h(5);
  if (WaveSign < 1) {
    Par[TcPMinus] = static_cast<float>(-h4);
    if (h5 > 0 && std::labs(h5) < std::labs(h4)) Par[TcPMinus] += static_cast<float>(h5);
    if (Par[TcPMinus] > 4) Code[1] = 3;
  } else {
    Par[TcPPlus] = static_cast<float>(h4);
    if (h5 < 0 && std::labs(h5) < std::labs(h4)) Par[TcPPlus] -= static_cast<float>(h5);
    Par[TcOsP] = PeakBendAngle(lead_, P[4]);
    if (Par[TcPPlus] > 4) Code[1] = 2;
    if (Par[TcPPlus] > 5 && Code[7] != 5 && P[1] > 0 && P[4] > 0 && P[5] > 0) CheckNotchedPWave(lead_);
  }
}

// The onset refined on AnSignal: the sharpest bend before the apex (into
// best_ and P[1]); true when the wave rises too slowly from it to be a P.
bool PWaveMachine::refineOnset(double noise) {
  auto h = [this](int k) { return static_cast<long>(Hgt[k]); };
  long pol = WaveSign, start = P[1], apex = P[4], apexH = h(4);
  if (P[3] > 0) {
    if (h(3) < 3 && std::labs(h(3)) < 0.5 * std::labs(h(4))) {
      start = P[3];
    } else {
      pol = -WaveSign;
      apex = P[3];
      apexH = h(3);
    }
  }
  if (Code[7] == 5 && noise == 0 && P[3] == 0) apex -= 10;
  apexH *= pol;  // the apex height in the wave's polarity, as the heights it is compared with
  long best = start, hh = 0;
  double bestCurv = 0;
  int bestClass = 0;
  for (long p = std::max(start - 1, 6L);; ++p) {
    if (p > apex - 5 || (p > apex - 10 && bestCurv >= 2.5 * noise + 2) || hh * pol >= noise + 3) break;
    hh = heightAN(p);
    const long curv = (AN(p - 5) + AN(p + 5) - 2 * AN(p)) * pol;
    const int cls = (AN(p - 5) - AN(p)) * pol >= 3 && (AN(p + 5) - AN(p)) * pol >= 3 ? 1 : 0;
    if (curv > bestCurv + 1 && bestClass <= cls) {
      bestCurv = static_cast<double>(curv);
      best = p;
      bestClass = cls;
    }
    if (hh * pol < 2 && (bestCurv < 3 || bestCurv < curv)) best = p;
    if (curv < 0 && p <= apex - 10 && hh * pol < 0.4 * apexH &&
        !(hh * pol > 0.25 * apexH && (curv >= -bestCurv || (hh * pol >= noise + 2 && hh * pol > 4)))) {
      bestCurv = 0;
      bestClass = 0;
    }
  }
  best_ = best;
  P[1] = NVP(best);
  if (P[3] > 0 && P[3] <= P[1]) P[3] = 0;
  return apex - best >= 31 &&
         std::fabs(static_cast<double>(AN(apex) - AN(best)) / static_cast<double>(apex - best)) < 0.25;
}

// The P end on AnSignal: the sharpest bend after the apex.
long PWaveMachine::pEndOnAnSignal(long best, double noise) {
  auto h = [this](int k) { return static_cast<long>(Hgt[k]); };
  long pol = WaveSign;
  long start;
  if (P[5] >= 1) start = P[5];
  else if (P[6] - P[4] < 6) start = P[6];
  else if (P[6] - P[4] < 10) start = P[4] + 5;
  else start = P[6] - 5;
  long apex = P[4], apexH = h(4);
  if (P[3] > 0 && std::labs(h(4)) < 3 && std::labs(h(4)) < std::labs(h(3)) / 2.0) {
    pol = -WaveSign;
    apex = P[3];
    apexH = h(3);
    start = P[4];
  }
  if (Code[7] == 5 && noise == 0) apex += 10;
  apexH *= pol;
  long end = start;
  double bestCurv = 0;
  const long h0 = heightAN(start);
  long hh = 0;
  for (long p = start; p > apex && (hh * pol < 4 || (hh - h0) * pol < 0.35 * apexH); --p) {
    hh = heightAN(p);
    const long curv = (AN(p - 5) + AN(std::min<long>(p + 5, P[6])) - 2 * AN(p)) * pol;
    const long rise = (hh - h0) * pol;
    if (curv > bestCurv + 1) {
      end = p;
      bestCurv = static_cast<double>(curv);
    } else if (rise < 2 || (rise < 3 && ctx_.Bound5 < best) ||
               (hh * pol <= 0.4 * apexH && (bestCurv < 3 || bestCurv <= curv))) {
      end = p;
    } else if (curv < 0 && p >= apex + 10 && rise < 0.25 * apexH && curv < -bestCurv && rise < noise + 2) {
      bestCurv = 0;
    }
  }
  return end;
}

// The P duration from the onset to the end, by the less steep of the
// candidate chords, at most the PQ; the lead cycle rejected when the end is
// not after the onset.
void PWaveMachine::setPDuration(long best, long end) {
  if (best < end) {
    long from = best;
    auto slope = [this](long a, long b) { return static_cast<double>(AN(b) - AN(a)) / static_cast<double>(b - a); };
    double s1 = slope(from, end);
    if (std::fabs(s1) > 0.2 && P[1] != from && P[1] > 0 && P[1] < end && std::fabs(slope(P[1], end)) < std::fabs(s1)) {
      from = P[1];
      s1 = slope(from, end);
    }
    const long e2 = P[5] >= 1 ? P[5] : P[6];
    if (std::fabs(s1) > 0.2 && end != e2 && from < e2 && std::fabs(slope(from, e2)) < std::fabs(s1)) end = e2;
    Par[TcPDur] = static_cast<float>(std::min<double>(static_cast<double>(end - from), Par[TcPQ]));
  } else {
    reject();
  }
}

PWaveMachine::St PWaveMachine::finalChecks() {
  auto h = [this](int k) { return static_cast<long>(Hgt[k]); };
  const double noise = BaselineSwing[lead_];
  float& plus = Par[TcPPlus];
  float& minus = Par[TcPMinus];
  float& total = Par[TcP];
  float& duration = Par[TcPDur];
  float& pq = Par[TcPQ];
  if (pq > 0 && pq < 30 && h(4) > 5 && h(9) < h(11) && h(9) - h(10) < 20 && (h(9) < 60 || h(9) < 0.6 * h(10)) &&
      h(11) > 50)
    Code[2] = 2;
  if (cycle_ > 0 && TPSwing[lead_][cycle_] > 0) {
    const long w = TPSwing[lead_][cycle_];
    const float cut = static_cast<float>(duration > 15 ? q12e::round(0.6 * static_cast<double>(w)) : w);
    plus = std::max(0.0f, plus - cut);
    minus = std::max(0.0f, minus - cut);
    total = plus + minus;
    if (total < 2) {
      pq = 0;
      duration = 0;
    }
  }
  // A P that is the tail of the previous cycle's T.
  if (pq > 52 && cycle_ > 1 && P[1] - CycleTEnd[group_][cycle_ - 1] < 11 &&
      (duration > 42 || (lead_ >= 7 && lead_ <= 11 && (duration >= 30 || (duration >= 25 && Par[TcOsP] < 30))))) {
    const float tPlus = WaveParams[lead_][cycle_ - 1][TcTPlus], tMinus = WaveParams[lead_][cycle_ - 1][TcTMinus];
    if ((WaveSign > 0 && tPlus > 3.0f && (plus / 10) * 4 < tPlus && minus == 0) ||
        (WaveSign < 0 && tMinus > 3.0f && (minus / 10) * 4 < tMinus && plus == 0)) {
      CycleEndValue[lead_][cycle_ - 1] = plat::chk16(q12e::round(total));
      pq = 0;
      duration = 0;
      return St::Done;
    }
  }
  if (P[5] == 0 && (pq >= 60 || Code[1] == 4)) duration = 0;
  if (total < 4 || total < 1.4 * noise) duration = 0;
  if (duration <= 10 || duration >= 50) duration = 0;
  if (cycle_ == 0) return St::Done;
  if (!rerun_ && P[4] > 0) {
    const std::int32_t before = P[4];
    SearchPWaves(group_, lead_, cycle_);
    if (P[4] > 0 && P[4] != before) {
      rerun_ = true;
      return St::HeightStep;
    }
  }
  if (cycle_ == 1) return St::Done;
  const double q = CycleSecondPSize[lead_][cycle_ - 1], r = WaveParams[lead_][cycle_ - 1][TcP];
  if (q > 1.5 * total && q > 1.5 * r && total < 4 && r < 4) {
    plus = minus = total = duration = pq = 0;
  }
  return St::Done;
}

} // namespace q12e
