// SearchPWaves: the collection of the P-like humps before the QRS complex
// of a lead cycle, their validation and the atrial wave class.
#include "engine/waves/PWaveSearch.h"

#include <algorithm>
#include <cstdlib>

#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage2State.h"
#include "engine/state/Stage3State.h"

namespace q12e {

namespace {

constexpr int kMaxCandidates = 10;

class PWaveSearch {
public:
  PWaveSearch(int g, int l, int c)
      : g_(g), l_(l), c_(c), S(SparseSignal[l]), A(AnSignal[l]), P(DelinContext.Points), n_(ApproxCount) {}

  void Run() {
    if (QuickExit()) return;
    PreviousT();
    if (!Seed()) return;
    if (!RefineSeed()) return;
    Scan();
    Validate();
  }

private:
  // ---- Collection of the candidates -------------------------------------

  bool QuickExit() const {
    if (c_ == 1) return P[6] < 100;
    const double rr = RR[g_][c_ - 1];
    return LeadCycleReject[l_][c_ - 1] != 0 && rr < 1.1 * GlobalMeanRR && rr < 250;
  }

  // The signed T amplitude of the previous lead cycle.
  void PreviousT() {
    prevT_ = 0;
    if (c_ == 1 || LeadCycleReject[l_][c_ - 1] != 0) return;
    const float tp = WaveParams[l_][c_ - 1][TcTPlus], tn = WaveParams[l_][c_ - 1][TcTMinus];
    const int polarity = CycleEndPolarity[l_][c_];
    if (polarity == 0) prevT_ = tp > tn ? tp : -tn;
    else if (polarity > 0) prevT_ = -tn;
    else prevT_ = tp;
  }

  // Candidate 1 from the delineated P. False when the P gives no hump to
  // start from (a P worker that left its onset or end at 0).
  bool Seed() {
    if (WaveSign > 0) {
      peak_[1] = P[4];
      onset_[0] = P[5] > 0 ? P[5] : P[6];
      onset_[1] = P[3] > 0 ? P[3] : P[1];
    } else if (InvertedWithUpwardPart()) {
      peak_[1] = P[5];
      onset_[0] = P[6];
      onset_[1] = P[4];
    } else if (P[3] > 0) {
      peak_[1] = P[3];
      onset_[0] = P[4];
      onset_[1] = P[1];
    } else {
      // The highest position within 20 samples left of the P onset, and the
      // lowest point within 20 samples left of that.
      const std::int32_t last = ApproxVertex[n_];
      std::int32_t best = P[1];
      for (std::int32_t j = P[1]; j > last && j >= P[1] - 20; --j)
        if (S[j] > S[best]) best = j;
      peak_[1] = best;
      onset_[0] = P[4];
      for (std::int32_t j = peak_[1]; j > last && j >= peak_[1] - 20; --j)
        if (S[j] != NoSample && S[j] < S[best]) best = j;
      onset_[1] = best;
    }
    return peak_[1] > 0 && onset_[0] > 0 && onset_[1] > 0;
  }

  // An inverted P followed by an upward part that is the larger hump.
  bool InvertedWithUpwardPart() const {
    if (!(P[4] < P[5] && P[6] - P[5] >= 10 && P[6] - P[4] >= 25 && S[P[5]] - S[P[6]] >= 3)) return false;
    const std::int32_t q = P[3] == 0 ? P[1] : P[3];
    return q > 0 && 0.5 * (S[q] - S[P[4]]) < S[P[5]] - S[P[6]];
  }

  // The first vertex at or left of position o, from vertex 2 on; n + 1 when
  // there is none.
  int VertexLeftOf(std::int32_t o) const {
    int k = 2;
    while (k <= n_ && (X(k) >= o || X(k) == 0) && V(k) >= o) ++k;
    return k;
  }

  // The feet and the height of the seed, and where the scan starts. False
  // when no vertex lies left of the seed (nothing is changed then).
  bool RefineSeed() {
    m_ = 1;
    if (P[6] - peak_[1] > 40) {
      // The right foot moves to the lowest vertex between the apex and the QRS.
      int k = 2;
      while (k <= n_ && (X(k) > P[6] || X(k) == 0) && V(k) > P[6]) ++k;
      for (; k <= n_ && (X(k) > peak_[1] || X(k) == 0) && V(k) > peak_[1]; ++k)
        if (S[V(k)] <= S[onset_[0]]) onset_[0] = V(k);
    }
    end_[1] = onset_[0];
    // The left foot moves to the lowest vertex within 30 samples to its left.
    const std::int32_t o = onset_[1];
    int k = VertexLeftOf(o);
    if (k > n_) return false;
    for (; k <= n_ && (X(k) >= o - 30 || X(k) == 0) && V(k) >= o - 30; ++k) {
      if (S[V(k)] < S[onset_[1]]) onset_[1] = V(k);
      else if (S[onset_[1]] + 1 < S[V(k)]) break;
    }
    const int rise = S[peak_[1]] - S[onset_[1]], fall = S[peak_[1]] - S[end_[1]];
    if (WaveSign < 0 || P[6] - peak_[1] < 10) height_[1] = std::max(rise, fall);
    else height_[1] = q12e::round((rise + fall + 0.1) / 2);
    width_[1] = end_[1] - onset_[1];
    refHeight_ = height_[1];
    refSlope_ = width_[1] > 0 ? static_cast<float>(height_[1]) / static_cast<float>(width_[1]) : 0.0f;
    window_ = std::max(width_[1] + 15, 35);
    if (window_ > 55) window_ = width_[1] + 5;
    std::int32_t start = onset_[1];
    if (WaveSign > 0 && P[6] - peak_[1] > 40) {
      // The scan starts again from the QRS and finds the seed as its first hump.
      m_ = 0;
      onset_[0] = P[6];
      start = P[6];
    }
    k_ = VertexLeftOf(start);
    return k_ <= n_;
  }

  // Walks the vertices leftwards and collects up to ten humps.
  void Scan() {
    for (;;) {
      std::int32_t topPos = 0, lowPos = 0;
      int topLevel = -32000, lowLevel = 32000, topAngle = 0;
      for (; k_ <= n_ && (lowPos == 0 || V(k_) >= onset_[m_] - window_); ++k_) {
        const int a0 = ApproxAngle[k_ - 1], a1 = ApproxAngle[k_];
        std::int32_t pos;
        if (X(k_) > 0) pos = X(k_);
        else if (a0 * a1 < 0) pos = V(k_);
        else if (ApproxFlat[k_] > 0) pos = ApproxFlat[k_];
        else if (a0 * a1 == 0) pos = V(k_);
        else continue;
        const I16 level = S[pos] - DelinContext.IsoRightLevel;
        if (topPos == 0 || (level > topLevel && (topPos - pos <= 15 || lowPos == 0)) ||
            (level == topLevel && topPos - pos <= 15 && a1 < 0)) {
          topPos = pos;
          topLevel = level;
          lowPos = 0;
          topAngle = a1;
        } else if (topPos > 0 && level < topLevel && topPos - pos >= 5 && a1 >= 0 && level < lowLevel) {
          lowPos = pos;
          lowLevel = level;
        }
      }
      if (topPos == 0) return;
      if (lowPos > 0) {
        while (k_ > 2 && V(k_ - 1) < lowPos) --k_;
      } else {
        if (topAngle >= 0) return;
        // The foot from the signal: the lowest point within 38 samples.
        if (topPos - DelinContext.PStart < 38) {
          lowPos = DelinContext.PStart;
        } else {
          lowPos = topPos - 5;
          for (std::int32_t j = topPos - 5; j > topPos - 38 && j > 0; --j)
            if (S[j] != NoSample && S[lowPos] > S[j]) lowPos = j;
        }
      }
      ++m_;
      peak_[m_] = topPos;
      onset_[m_] = lowPos;
      if (onset_[m_ - 1] - peak_[m_] <= 20) {
        end_[m_] = onset_[m_ - 1];
      } else {
        int t = n_;
        while (t > 1 && peak_[m_] + 5 > V(t)) --t;
        do {
          end_[m_] = V(t);
          --t;
        } while (t > 0 && V(t) - peak_[m_] <= 25 && ApproxAngle[t] > 3);
      }
      const int rise = S[peak_[m_]] - S[onset_[m_]], fall = S[peak_[m_]] - S[end_[m_]];
      height_[m_] = WaveSign > 0 || m_ > 1 ? q12e::round((rise + fall + 0.1) / 2) : std::min(rise, fall);
      if (m_ > 1 && peak_[m_ - 1] - topPos < 25 && height_[m_ - 1] + 2 < height_[m_]) {
        // A higher hump close to the previous candidate replaces it.
        height_[m_ - 1] = height_[m_];
        peak_[m_ - 1] = topPos;
        onset_[m_ - 1] = lowPos;
        --m_;
      }
      width_[m_] = end_[m_] - onset_[m_];
      if (m_ >= kMaxCandidates || k_ > n_) return;
    }
  }

  // ---- Validation, selection and classification -------------------------

  void Validate() {
    if (m_ < 2) return;
    FirstCheck();
    if (!Select()) return;
    if (top_ > 3 * refHeight_) refHeight_ = q12e::round(top_);
    SecondCheck();
    if (a_ >= 1) MoveOntoNearestHump();
    if (a_ <= 1) return;
    int heights = 0, widths = 0;
    for (int j = 1; j <= a_; ++j) {
      heights += height_[acc_[j]];
      widths += width_[acc_[j]];
    }
    meanHeight_ = static_cast<float>(heights) / static_cast<float>(a_);
    meanWidth_ = q12e::round(static_cast<double>(widths) / a_);
    if (a_ == 2 && !TwoWaves()) return;
    Classify();
  }

  float Slope(int i) const {
    return width_[i] > 0 ? static_cast<float>(height_[i]) / static_cast<float>(width_[i]) : 0.0f;
  }

  void FirstCheck() {
    a_ = 0;
    for (int i = 1; i <= m_; ++i) {
      if (i == m_) LeftmostHeight(i);
      if (height_[i] > 30 && 4 * refHeight_ < height_[i]) height_[i] = 0;  // far too high for a P wave
      const float slope = Slope(i);
      const bool onP = peak_[i] >= P[1] && peak_[i] <= P[4] && WaveSign > 0;
      const double h = height_[i];
      const bool pLike = width_[i] > 10 && (slope >= 0.1 || (i == 1 && slope > 0.45 * refSlope_)) &&
                         (h > refHeight_ / 1.5 || (h > refHeight_ / 2.0 && h > 5 && slope > refSlope_ / 2));
      if (onP || pLike) acc_[++a_] = i;
    }
  }

  // The leftmost candidate may still stand on the previous T wave.
  void LeftmostHeight(int i) {
    const std::int32_t o = onset_[i];
    if (o - DelinContext.PStart < 15 && c_ > 1) {
      if (prevT_ < -1 && o > 10 && S[o - 5] < S[o] - 1 && S[o - 5] - 1 > S[o - 10])
        height_[i] = 0;  // the signal still rises into the foot from an inverted T
      else if (prevT_ > 1 && 10 * prevT_ > 3 * height_[i] && S[onset_[i - 1]] + 2 < S[o])
        height_[i] = S[peak_[i]] - S[onset_[i - 1]];
      else if (S[peak_[i]] - S[o] <= 2) height_[i] = 0;
    } else if (S[onset_[i - 1]] > S[o]) {
      height_[i] = S[peak_[i]] - S[onset_[i - 1]];
    }
  }

  // The tallest accepted hump; in the first cycle a tall hump that is not
  // the nearest one is dropped. False when at most one hump is left.
  bool Select() {
    for (;;) {
      if (a_ <= 1) return false;
      top_ = 0;
      int topIdx = 0;
      for (int j = 1; j <= a_ - 1; ++j)
        if (height_[acc_[j]] > top_) {
          top_ = height_[acc_[j]];
          topIdx = j;
        }
      const int i = acc_[a_];
      if (c_ > 1 && peak_[i] - CycleTEnd[g_][c_ - 1] > 40 && height_[i] > top_) {
        top_ = height_[i];
        topIdx = a_;
      }
      if (!(c_ == 1 && top_ > 35 && topIdx > 1)) return true;
      RemoveAccepted(topIdx);
    }
  }

  void RemoveAccepted(int j) {
    for (int k = j; k < a_; ++k) acc_[k] = acc_[k + 1];
    --a_;
  }

  void SecondCheck() {
    int kept = 0;
    for (int j = 1; j <= a_; ++j) {
      const int i = acc_[j];
      const double h = height_[i];
      const float slope = Slope(i);
      if (h > 5 || h > top_ / 1.5 || (h >= refHeight_ && slope >= refSlope_) || (h > 2 && slope > 0.12 && h > top_ / 3))
        acc_[++kept] = i;
    }
    a_ = kept;
  }

  // Writes a moved P: onset, apex, end (or 0), height and width.
  void MoveP(std::int32_t onset, std::int32_t apex, std::int32_t end, int height, int width) {
    auto& ctx = DelinContext;
    P[1] = onset;
    P[2] = 0;
    P[3] = 0;
    P[4] = apex;
    P[5] = end;
    WaveSign = 1;
    ctx.Params[TcPPlus] = static_cast<float>(height);
    ctx.Params[TcPMinus] = 0;
    ctx.Params[TcP] = static_cast<float>(height);
    ctx.Params[TcPDur] = static_cast<float>(width);
    ctx.Params[TcPQ] = static_cast<float>(P[6] - P[1]);
  }

  // A clearly larger hump nearest to the QRS takes the place of a small
  // delineated P.
  void MoveOntoNearestHump() {
    const int i1 = acc_[1];
    const float p3 = DelinContext.Params[TcP];
    if (i1 > 1 && peak_[i1] + 25 < P[4] && p3 < 4 && 3 * p3 < height_[i1])
      MoveP(onset_[i1], peak_[i1], 0, height_[i1], width_[i1]);
  }

  // Two accepted humps: the second may be an extra P wave ahead of the P, or
  // belong to the previous cycle's T wave. False when the search is done.
  bool TwoWaves() {
    const int i1 = acc_[1], i2 = acc_[2];
    const std::int32_t p = peak_[i2];
    int k = 2;
    while (k < n_ && (X(k) > p || X(k) == 0) && V(k) > p) ++k;
    const std::int32_t left = LeftFoot(k, p), right = RightFoot(k - 1, peak_[i1]);
    if (left - DelinContext.PStart < 15 && A[left] > A[right]) height_[i2] = A[p] - A[right];
    else height_[i2] = A[p] - q12e::round((A[right] + A[left] + 0.1) / 2);
    if (right <= left) return false;
    const int w2 = right - left;
    const float slope2 = static_cast<float>(height_[i2]) / static_cast<float>(w2);
    const std::int32_t dist = peak_[i1] - p;
    if ((dist > 110 && slope2 < 0.15) || slope2 < 0.07) return false;
    if (BelongsToPreviousT(i2, p, left, right, w2, slope2, dist)) {
      CycleEndValue[l_][c_ - 1] = height_[i2];
      return false;
    }
    const int h2 = height_[i2];
    if (!(h2 >= 6 || (h2 >= 4 && LeadsPerGroup == 1 && width_[i2] >= 20))) return true;
    if (!(dist > 42 && h2 > 2 * BaselineSwing[l_])) return true;
    const int h1 = height_[i1];
    if ((h1 < 4 || (3 * h1 < h2 && width_[i1] > 20)) && w2 >= 10 && w2 < 42 && p + 25 < P[4]) {
      MoveP(left, p, right, h2, w2);  // the P moves onto the second wave
      return false;
    }
    auto& ctx = DelinContext;
    if (dist > 60) {
      ctx.PSearchPoint = p;
      ctx.PSearchLevel = h2;
      ctx.Codes[9] = 1;
    } else {
      ctx.Codes[9] = 5;
      ctx.PSearchValue = meanHeight_;
    }
    return false;
  }

  // The left foot of the second wave, walking the vertices leftwards from k.
  std::int32_t LeftFoot(int k, std::int32_t p) const {
    const auto& ang = ApproxAngle;
    const auto& len = ApproxLength;
    for (int t = k;;) {
      if (t == n_) {
        const bool nearStart = (V(t) - DelinContext.PStart <= 15 && ang[t] < 0) || ang[t] <= -5;
        return nearStart ? DelinContext.PStart : V(t);
      }
      ++t;
      if (ang[t - 1] > ang[t]) continue;
      if (t < n_ && len[t] <= 10 && ang[t + 1] < ang[t - 1]) continue;
      if (p - V(t) < 20 && ang[t] < 0 && len[t] <= 15) continue;
      if (ang[t] > -5 || (ang[t] > -7 && (len[t] > 10 || ang[t] - ang[t - 1] > 15))) return V(t);
    }
  }

  // The right foot of the second wave, walking the vertices rightwards from
  // t towards the first hump's apex. At vertex 1 there is no segment before
  // it: the test against that segment does not hold there.
  std::int32_t RightFoot(int t, std::int32_t firstApex) const {
    const auto& ang = ApproxAngle;
    const auto& len = ApproxLength;
    for (;;) {
      if (firstApex - 1 <= V(t)) return V(t + 1);
      if (t == 1) return V(1);  // not reached: vertex 1 lies at the QRS
      --t;
      if (ang[t + 1] < ang[t]) continue;
      if (t > 1 && firstApex - 1 < V(t) && len[t] <= 10 && ang[t - 1] > ang[t + 1]) continue;
      if (ang[t] < 4 || (ang[t] < 7 && len[t] > 10 && ang[t + 1] - ang[t] > 15)) return V(t + 1);
    }
  }

  // Whether the second wave is the end of the previous cycle's T wave.
  bool BelongsToPreviousT(int i2, std::int32_t p, std::int32_t left, std::int32_t right, int w2, float slope2,
                          std::int32_t dist) {
    if (c_ == 1) return false;
    const auto& prev = WavePoints[l_][c_ - 1];
    if (prev[19] > 0 && prev[19] < left) return false;
    std::int32_t lim = DelinContext.PStart;
    if (prev[18] > 0) lim = prev[18];
    else if (prev[20] > 0) lim = prev[20];
    if (lim + 20 < left) return false;
    if (slope2 < 0.2 && slope2 < 0.5 * refSlope_) return true;
    const double h2 = height_[i2];
    const bool suspect = (prevT_ > 2 && 10 * prevT_ > h2 && left - lim <= 20) ||
                         (prevT_ < -1 && 2 * h2 < -10 * prevT_ && left - lim <= 5) || LeadCycleReject[l_][c_ - 1] > 0;
    if (!suspect) return false;
    if (slope2 < 0.2) return true;
    const bool near = (left - lim < 15 && slope2 < 0.5) || (left - lim <= 20 && slope2 < 0.25 && w2 > 45);
    if (!near) return false;
    if (slope2 < 0.6 * refSlope_) return true;
    if (w2 > 45 || (w2 > 40 && w2 > 1.3 * width_[1])) return true;
    if (dist >= 60 && w2 >= 40 && left - lim <= 10 && slope2 < 0.25) return true;
    height_[i2] = A[p] - A[right] - BaselineSwing[l_];
    if (S[right] + 5 < S[left]) return false;
    if (p - lim <= 25 || (dist > 60 && p - lim <= 30) || (dist > 75 && p - lim <= 35)) return true;
    // A wide flat second wave not much taller than the P.
    if (width_[1] > 20 && height_[1] > 10 && slope2 < 0.6 && w2 > 1.4 * width_[1] &&
        (w2 >= 60 || slope2 < 0.35 || height_[i2] < 1.5 * height_[1]))
      return true;
    return false;
  }

  void Classify() {
    auto& ctx = DelinContext;
    const double mh = meanHeight_;
    if (mh >= 4 || (mh > 3 && a_ > 2) || (mh > 2 && a_ > 3)) {
      ctx.Codes[9] = 2;
      ctx.PSearchValue = meanHeight_;
    }
    if (mh >= 7 && (a_ >= 3 || WaveSign < 0)) ctx.Codes[9] = 3;
    auto deviates = [&](int i, int widthLimit, double heightShare) {
      return std::abs(meanWidth_ - width_[i]) >= widthLimit || std::fabs(mh - height_[i]) / mh > heightShare;
    };
    if (mh > 15) {
      ctx.Codes[9] = 3;
      for (int j = 1; j <= a_; ++j)
        if (deviates(acc_[j], 20, 0.5)) {
          ctx.Codes[9] = 4;
          return;
        }
    }
    if ((mh > 15 && meanWidth_ > 25) || (mh > 20 && width_[acc_[2]] >= 35)) {
      for (int j = 1; j <= a_; ++j)
        if (deviates(acc_[j], 10, 0.35)) return;
      ctx.Codes[9] = 5;
    }
  }

  std::int32_t V(int k) const { return ApproxVertex[k]; }
  std::int32_t X(int k) const { return ApproxExtreme[k]; }

  const int g_, l_, c_;
  const plat::Arr<I16, 1, MaxSamples>& S;
  const plat::Arr<I16, 1, MaxSamples>& A;
  plat::Arr<std::int32_t, 1, 20>& P;
  const int n_;

  // The candidates: apex, left foot (onset_[0] is the QRS side of the
  // first), right foot, height above the feet, width; m_ of them.
  plat::Arr<std::int32_t, 1, kMaxCandidates> peak_{};
  plat::Arr<std::int32_t, 0, kMaxCandidates> onset_{};
  plat::Arr<std::int32_t, 1, kMaxCandidates> end_{};
  plat::Arr<I16, 1, kMaxCandidates> height_{};
  plat::Arr<I16, 1, kMaxCandidates> width_{};
  int m_ = 0;
  int k_ = 0;  // the vertex where the scan goes on
  I16 refHeight_ = 0;
  float refSlope_ = 0;
  int window_ = 0;
  float prevT_ = 0;

  // The accepted candidates, nearest to the QRS first.
  plat::Arr<int, 1, kMaxCandidates> acc_{};
  int a_ = 0;
  float top_ = 0;
  float meanHeight_ = 0;
  int meanWidth_ = 0;
};

} // namespace

void SearchPWaves(int group, int lead, int cycle) { PWaveSearch(group, lead, cycle).Run(); }

} // namespace q12e
