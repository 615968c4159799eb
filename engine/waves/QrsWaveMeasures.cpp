// The QRS section of DelineateWaveEnds: the QRS settled for the
// measurements and its amplitudes, durations and widths.
#include <algorithm>
#include <cstdlib>

#include "engine/state/BeatState.h"
#include "engine/waves/LeadCycleWalk.h"
#include "engine/waves/WaveEndSections.h"

namespace q12e {

namespace {

// Turns the wave points P and heights Hgt of one lead cycle into the QRS amplitudes, durations and
// widths in Par, with the shape marks in Code. The early steps rewrite the points themselves: weak
// or atrial deflections are cleared or moved, and the later steps measure what remains. The order
// in run() is therefore fixed. The Q step sets q0_, from which the R duration is counted, and the
// R step leaves rd_, sd_ and a temporary Code[3] of 5 for the S steps.
class QrsWaves : LeadCycleWalk {
public:
  QrsWaves(int lead, int cycle) : LeadCycleWalk(lead, cycle) {}

  void run() {
    smallR();
    // Read only after smallR(), which may clear point 9 or put the R' there; from here on the
    // steps use this copy.
    hr_ = Hgt[9];
    qWave();
    sPrimeAboveIsoline();
    flutterWaves();
    rAndRPrime();
    sAmplitudes();
    const long e = qrsDuration();
    sDurationAndWidths(e);
  }

private:
  long hr_ = 0;  // the R height
  long q0_ = 0;  // end of the Q, start of the R
  long rd_ = 0;  // R duration
  long sd_ = 0;  // S duration
  long wa(int k) const { return Hgt[k]; }
  void clear(int k) {
    P[k] = 0;
    Hgt[k] = 0;
  }
  void copy(int to, int from) {
    P[to] = P[from];
    Hgt[to] = Hgt[from];
  }
  // a and b are point numbers such as 9 and 7, not sample positions; the result is a sample
  // position.
  long zc(int a, int b) const { return IsolineCrossing(lead_, a, b); }
  long noise() const { return BaselineSwing[lead_]; }

  // Q1: an R too small to be a wave is dropped, or the R' takes its place.
  void smallR() {
    const double hr = Hgt[9], n = static_cast<double>(noise()), f = MainsTemplateMax[lead_], q = Hgt[7];
    // The limits rise with the baseline swing. Height 5 with swing 4 and Hgt[7] 0 passes the first
    // two lines, but 5 - 0 - 2 = 3 is below 5.0, so it is small only with an infarction history.
    const bool small = hr < 2 || hr - 0.5 * n < 1.0 || hr - q < 2 || (hr - q - 0.5 * n < 2.4 && n > 3) ||
                       (hr - q - 0.25 * n < 4.0 && (n > 4 || f > 20)) ||
                       (hr - q - 0.5 * n < 5.0 && !(n < 3 && f < 4) && InfarctionHistory != 0);
    if (!small) return;
    // The R' takes over only from a height of 11 and when it exceeds the depths at points 7 and
    // 10; otherwise the R is just dropped.
    if (wa(11) < 11 || wa(11) <= -wa(10) || wa(11) <= -wa(7)) {
      if (hr < wa(6) - 8) Code[2] = 2;
      if (wa(7) < -4) {
        clear(7);
        clear(9);
        P[8] = P[6];
      } else {
        clear(7);
        // The onset moves to the dropped R. These copies read point 9, so they must precede its
        // clearing.
        P[6] = P[9];
        P[8] = P[9];
        Hgt[6] = Hgt[9];
        Hgt[8] = Hgt[9];
        clear(9);
      }
      return;
    }
    // Without the R between them, points 7 and 10 merge and the deeper one becomes the Q.
    if (wa(10) < wa(7)) {
      if (P[7] == 0) {
        P[6] = P[9];
        P[8] = P[9];
        Hgt[6] = Hgt[9];
        Hgt[8] = Hgt[9];
      }
      copy(7, 10);
    }
    copy(9, 11);
    clear(10);
    clear(11);
  }

  // Q2: the Q amplitude and duration.
  void qWave() {
    if (Code[2] > 0 && hr_ > 4 && hr_ < 40 && hr_ < -wa(10)) Code[2] = 0;
    if (P[7] > 0 && P[6] > 0) {
      Par[TcQ] = static_cast<float>(-wa(7));
      if (Par[TcQ] < 3.0f) Par[TcQ] = 0;
    }
    if (Par[TcQ] > 0) {
      long qs = P[7];
      // The Q starts one sample before the first that lies more than 2 below the isoline; if none
      // does, it starts at P[7].
      for (long x = P[6] - 1; x <= P[7]; ++x)
        if (static_cast<double>(AN(x)) - iso(x) < -2.0) {
          qs = x - 1;
          break;
        }
      // The Q ends at the crossing towards the R, or towards the R' when there is no R; with
      // neither it fills the QRS to P[13].
      q0_ = P[9] > 0 ? zc(9, 7) : (P[11] > 0 ? zc(11, 7) : P[13]);
      Par[TcQDur] = static_cast<float>(q0_ - qs);
    }
    if (q0_ == 0) q0_ = P[8];
    if (Code[2] > 0 && (wa(7) < -9 || (wa(7) < 8 && Par[TcQDur] >= 7.0f))) Code[2] = 0;
  }

  // Q3: an S' above the isoline is no S.
  void sPrimeAboveIsoline() {
    if (wa(11) > 0 && P[12] > 0 && wa(12) > 0) {
      copy(13, 12);
      clear(12);
    }
  }

  // Q4: atrial (flutter) waves taken for R waves.
  void flutterWaves() {
    if (AtrialWaveAmpSum <= 0) return;
    // With a lead amplitude of 6 and a maximum of 15, a height of 13 fails the first test (12) but
    // passes the second.
    auto flutterSized = [this](long v) { return v < 2 * AtrialWaveAmp[lead_] || (v < AtrialWaveAmpMax && v < 20); };
    if (hr_ < wa(11)) {
      if (flutterSized(hr_) && (ctx_.RefPoint == 0 || P[6] < ctx_.RefPoint)) {
        // Only the height goes to 0. P[9] stays, so rAndRPrime() does not take its branch for a
        // missing R.
        Hgt[9] = 0;
        hr_ = 0;
        Code[6] = 0;
        Code[3] = 0;
      }
      return;
    }
    const long sl2 = ctx_.Bound13;
    if (flutterSized(wa(11)) && (sl2 == 0 || (sl2 < P[13] && (P[12] == 0 || (sl2 < P[12] && flutterSized(wa(12))))))) {
      clear(11);
      clear(12);
      Code[6] = 0;
      Code[3] = 0;
    }
  }

  // Q5: R and R'.
  void rAndRPrime() {
    const bool noS = P[12] < 1 || wa(12) >= 0;
    const long rEnd = noS ? P[13] : zc(9, 12);
    const long rPrimeEnd = noS ? P[13] : zc(11, 12);
    if (P[11] == 0) {
      if (hr_ > 0) {
        Par[TcR1] = Par[TcR] = static_cast<float>(hr_);
        rd_ = rEnd - q0_;
      }
      Code[3] = Par[TcR] <= 0 ? 1 : 2;
      return;
    }
    if (P[9] == 0) {
      if (wa(11) > 0) {
        Par[TcR2] = Par[TcR] = static_cast<float>(wa(11));
        rd_ = rPrimeEnd - q0_;
      }
      Code[3] = Par[TcR] <= 0 ? 1 : 2;
      return;
    }
    // d is the drop from the R' to the next point and w its length in samples; together they
    // decide whether the R' stands as a wave.
    const long d = wa(11) - (P[12] >= 1 ? wa(12) : wa(13));
    const long w = (P[12] >= 1 ? P[12] : P[13]) - P[11];
    if (d < 16 && w < 11 && wa(12) >= 0 && Code[14] < 3 && ((lead_ != 7 && lead_ != 8) || d < 6)) {
      // A small terminal R' folded into the QRS end.
      if (P[13] - P[11] > 6 && d < 11) {
        if (P[14] == 0) P[14] = P[13];
        P[13] = P[11];
      }
      Code[3] = 2;
      Code[4] = 3;
      if ((d > 2 && w > 1) || (d == 2 && w > 2)) Code[14] = 2;
      if ((d > 10 && w > 2) || (d > 20 && w > 1)) Code[6] = 6;
      clear(11);
      Par[TcR1] = Par[TcR] = static_cast<float>(hr_);
      // The S moves to point 12 before the crossing below is sought, because that call names point
      // 12.
      copy(12, 10);
      clear(10);
      rd_ = zc(9, 12) - q0_;
      return;
    }
    if (wa(11) < 5) {
      // A tiny R'.
      if (hr_ < wa(6) - 10) Code[2] = 2;
      if (Code[3] == 5) Code[3] = 2;
      else Code[4] = 3;
      const long e = P[12] >= 1 ? P[12] : P[13];
      long x = P[11];
      while (x > P[10] && x > 1 && S(x - 1) > S(e) - 3) --x;
      long y = e;
      while (y < P[13] && S(y + 1) < S(P[11]) + 3) ++y;
      if (y - x > 1 || (wa(11) - wa(10) > 4 && wa(11) - wa(12) > 4)) Code[6] = 6;
      clear(11);
      Par[TcR1] = Par[TcR] = static_cast<float>(hr_);
      // Of the two troughs around the removed R' the deeper is kept: with -12 at point 10 and -5
      // at point 12, point 12 becomes -12.
      if (P[12] == 0 || wa(10) < wa(12)) copy(12, 10);
      clear(10);
      rd_ = zc(9, 12) - q0_;
      return;
    }
    const long n = noise();
    // A shallow trough joins both peaks into one R unless they stand well apart. Heights 50, 0 and
    // 45 with d 45 and swing 5 meet all four separation limits and go on as R-S-R'.
    if (CalibrationMode == 0 && wa(10) > -5 && !(d > 39 && hr_ - n > 9 && hr_ - wa(10) > 19 && wa(11) - wa(10) > 19) &&
        (wa(10) > 15 || hr_ - wa(10) < 20 || wa(11) - wa(10) < 20)) {
      // A notched R.
      if (Code[3] == 5) Code[3] = 2;
      else Code[4] = 3;
      if (wa(11) - hr_ > 30 && hr_ - wa(10) < 12 && wa(10) > NoiseLimit) Code[2] = 2;
      if (P[11] - P[10] > 1 && P[10] - P[9] > 1 && (P[11] - P[10] > 3 || wa(11) - wa(10) > 2) &&
          (P[10] - P[9] > 3 || hr_ - wa(10) > 2) && hr_ > 5)
        Code[6] = 6;
      clear(10);
      rd_ = rPrimeEnd - q0_;
      if (hr_ < wa(11)) {
        P[9] = P[11];
        hr_ = wa(11);
      }
      Par[TcR] = Par[TcR1] = static_cast<float>(hr_);
      clear(11);
      return;
    }
    // A true R-S-R' complex.
    if (wa(10) > 0) Hgt[10] = 0;
    // A temporary value: sAmplitudes() turns it back into 2 and sets Code[6] to 5 if the second R
    // is large enough.
    Code[3] = 5;
    Par[TcR2] = static_cast<float>(wa(11));
    if (hr_ > 0) Par[TcR1] = static_cast<float>(hr_);
    Par[TcR] = static_cast<float>(std::max(hr_, wa(11)));
    const long r1 = zc(9, 10);
    // R and R' durations are summed without the S between them. With q0_ 100, r1 110, r2 116 and
    // the R' end at 128, rd_ is 10 + 12 = 22 and sd_ is 6.
    rd_ = r1 - q0_;
    const long r2 = zc(11, 10);
    sd_ += r2 - r1;
    rd_ += rPrimeEnd - r2;
  }

  // Q6: the S amplitudes.
  void sAmplitudes() {
    if (P[10] == 0) {
      if (wa(12) < 0) Par[TcS2] = Par[TcS] = static_cast<float>(-wa(12));
    } else {
      Par[TcS1] = static_cast<float>(-wa(10));
      if (wa(12) < 0) Par[TcS2] = static_cast<float>(-wa(12));
      Par[TcS] = std::max(Par[TcS1], Par[TcS2]);
      if (Code[6] != 5 && Par[TcS1] > 0 && Par[TcS2] > 0) Code[6] = 6;
    }
    if (Code[3] == 5) {
      Code[3] = 2;
      // R heights 20 and 8 do not count as a split R, since 8 is at most 10 and at most half of
      // 20; 12 and 9 do.
      if (Par[TcR1] <= 3.0f || (Par[TcR2] <= 10.0f && (Par[TcR2] <= Par[TcR1] / 2.0f || Par[TcR2] <= 5.0f))) {
        if (Par[TcS2] > 3.0f) Code[6] = 6;
      } else {
        Code[6] = 5;
      }
    }
  }

  // Q7: the QRS duration, the flat tail of the QRS cut. The end used.
  long qrsDuration() {
    long m = 0;
    for (int k = 12; k >= 9 && m == 0; --k) m = P[k];
    long e = P[13];
    if (m != 0 && m < P[13]) {
      // At most about 70% of the tail after the last wave can be cut: with that wave at 130 and
      // P[13] at 150 the scan stops at 136.
      const long last = P[13] - q12e::round(0.7 * static_cast<double>(P[13] - m));
      for (long x = P[13] - 1; x >= last; --x) {
        if (!coarse(x)) continue;
        // The slope is taken from the end reached so far, so the cut advances point by point and
        // stops at the first steep stretch.
        if (std::fabs(static_cast<double>(S(x) - S(e))) / static_cast<double>(e - x) < 3.0) e = x;
        else break;
      }
    }
    Par[TcQRS] = static_cast<float>(e - P[8]);
    return e;
  }

  // Q8: the S duration, R-S and the R and S widths.
  void sDurationAndWidths(long e) {
    if (P[12] != 0 || (P[10] != 0 && wa(10) < 0)) {
      // With no upright wave left the whole QRS counts as S.
      if (hr_ <= 0 && wa(11) <= 0) {
        Par[TcSDur] = Par[TcQRS];
        sd_ = e - P[8];
      } else {
        long start;
        if (P[12] == 0) {
          start = zc(9, 10);
          if (wa(11) > 0) e = zc(11, 10);
        } else if (wa(11) > 0) {
          start = zc(11, 12);
        } else {
          start = zc(9, 12);
        }
        Par[TcSDur] = static_cast<float>(e - start);
        // An S between R and R' was already added to sd_ by rAndRPrime(), so only one at point 12
        // is added here.
        if (wa(12) < 0) sd_ += e - start;
      }
    }
    Par[TcRMinusS] = static_cast<float>(rd_ - sd_);
    MeasurePeakWidth(lead_);
    if (Par[TcVVO] < 0 || Par[TcVVO] > Par[TcQRS]) Par[TcVVO] = 0;
    if (P[10] == 0 && P[12] == 0) return;
    int sPoint;
    if (P[12] == 0) sPoint = 10;
    else if (P[10] != 0 && ((wa(10) < wa(12) && wa(11) < 10) || (wa(10) < 3 * wa(12) && wa(12) > -20))) sPoint = 10;
    else sPoint = 12;
    long start = P[9] > 0 ? P[9] : P[6];
    if (sPoint == 12 && P[11] >= 1 && wa(11) >= 11) start = P[11];
    const long sPos = P[sPoint];
    // Half the S depth, measured from the onset level: an onset at 5 and a depth of -40 give -15.
    const long level = AN(P[6]) + q12e::round(0.5 * static_cast<double>(wa(sPoint)));
    long x = sPos;
    // The width runs between the outermost samples at or below this level, sought inwards from
    // both sides. A side without one keeps the S position, so two failures give a width of 1.
    for (long t = start; t <= sPos; ++t)
      if (AN(t) < AN(P[6]) - 9 && AN(t) <= level) {
        x = t;
        break;
      }
    long y = sPos;
    for (long t = P[13]; t >= sPos; --t)
      if (AN(t) < AN(P[13]) - 9 && AN(t) <= level) {
        y = t;
        break;
      }
    Par[TcShi_S] = static_cast<float>(y - x + 1);
    if (Par[TcShi_S] < 0 || Par[TcShi_S] > Par[TcQRS]) Par[TcShi_S] = 0;
  }
};

} // namespace

void MeasureQrsWaves(int lead, int cycle) { QrsWaves(lead, cycle).run(); }

} // namespace q12e
