// FindTurningPoints and its two steps FindNextMaximum and FindNextMinimum.
#include "engine/qrs/TurningPoints.h"

#include "engine/state/BeatState.h"
#include "engine/state/SignalState.h"

namespace q12e {

namespace {

// Slot 0 holds the minimum that opens the chain, so pairs use slots 1 to 60; run leaves its loop
// at pair 60, before the index could pass the arrays.
constexpr int kMaxPairs = 60;

// Builds the chain by handing each extremum to the opposite step as its start; a step that returns
// its own start has found nothing further, which ends the chain. Single use, since pairs_ and the
// arrays are never reset.
class TurningPoints {
public:
  TurningPoints(std::int32_t last, int lead) : last_(last), lead_(lead) {}
  void run(std::int32_t first, bool wide);

private:
  const long last_;
  const int lead_;
  long scan_ = 0;      // scan position shared by the two steps
  int patience_ = 0;   // samples since the best one, shared by the two steps
  plat::Arr<long, 0, kMaxPairs> maxima_{}, minima_{};
  plat::Arr<I16, 0, kMaxPairs> rise_{}, fall_{};
  int pairs_ = 0;

  long s(long i) const { return AnSignal[lead_][i]; }
  static bool valid(long v) { return v > NoSample; }
  long findNextMaximum(long from);
  long findNextMinimum(long from);
};

long TurningPoints::findNextMaximum(long from) {
  long best = from, bestValue = s(from);
  scan_ = from;
  patience_ = 0;
  while (scan_ < last_ - 2) {
    // The climb can stop only after a higher sample was found: with a best of 50, a sample of 47
    // or a fourth valid sample without a new best ends it.
    if (best != from && (patience_ > 3 || s(scan_) <= bestValue - 3)) break;
    ++scan_;
    const long v = s(scan_);
    if (!valid(v)) continue;
    ++patience_;
    if (v > bestValue) {
      best = scan_;
      bestValue = v;
      patience_ = 0;
    }
  }
  return best;
}

long TurningPoints::findNextMinimum(long from) {
  long best = from, bestValue = s(from);
  scan_ = from;
  patience_ = 0;
  while (scan_ < last_ - 2) {
    if (best != from && (patience_ > 3 || s(scan_) >= bestValue + 3)) break;
    ++scan_;
    const long v = s(scan_);
    if (!valid(v)) continue;
    ++patience_;
    if (v < bestValue || (v == bestValue && scan_ - from < 6)) {  // a flat top is followed for 5 samples
      best = scan_;
      bestValue = v;
      patience_ = 0;
    }
  }
  return best;
}

void TurningPoints::run(std::int32_t first, bool wide) {
  // Set first so that each early return below leaves 0 as the result.
  MeanSwing = 0;
  if (last_ - first < 30) return;
  long start = first;
  while (s(start) == NoSample && start < last_) ++start;
  minima_[0] = findNextMinimum(start);
  long current = minima_[0];
  for (;;) {
    const int i = ++pairs_;
    maxima_[i] = findNextMaximum(current);
    // This unfinished pair is already counted in pairs_, but its rise and fall stay 0, so the
    // survivor loop drops it.
    if (maxima_[i] == current) break;
    minima_[i] = findNextMinimum(maxima_[i]);
    if (minima_[i] == maxima_[i]) break;
    rise_[i] = s(maxima_[i]) - s(minima_[i - 1]);
    fall_[i] = s(maxima_[i]) - s(minima_[i]);
    if (i == kMaxPairs || minima_[i] > last_ - 6) break;
    current = minima_[i];
  }
  if (pairs_ < 3) return;

  // The single largest swing is left out (ties: earliest pair, rise first).
  ScratchSwing = 0;
  int largest = 0;
  for (int i = 1; i <= pairs_; ++i) {
    if (rise_[i] > ScratchSwing) {
      ScratchSwing = rise_[i].v;
      largest = i;
    }
    if (fall_[i] > ScratchSwing) {
      ScratchSwing = fall_[i].v;
      largest = i;
    }
  }
  if (largest > 0) {
    // Both swings of the pair go, not just the larger. Its minimum must stay, because the next
    // pair's rise duration is measured from it.
    maxima_[largest] = 0;
    rise_[largest] = 0;
    fall_[largest] = 0;
  }

  // Slow swings are discounted; pairs too small to count are dropped.
  const long longLimit = wide ? 40 : 20, shortLimit = wide ? 31 : 16;
  // A swing of 8 lasting 17 samples becomes 4, but stays 8 when wide is set.
  auto discount = [&](I16& swing, long duration) {
    if (duration >= longLimit) swing = 0;
    else if (duration >= shortLimit) swing = q12e::round(swing / 2.0);
  };
  int survivors = 0;
  long sum = 0;
  for (int i = 1; i <= pairs_; ++i) {
    discount(fall_[i], minima_[i] - maxima_[i]);
    discount(rise_[i], maxima_[i] - minima_[i - 1]);
    const long r = rise_[i], f = fall_[i];
    // Swings of 1 and 0 drop the pair; 1 and 1 keep it.
    if ((r < 1 && f <= 1) || (r <= 1 && f < 1)) {
      maxima_[i] = 0;
      continue;
    }
    ++survivors;
    sum += r + f;
  }
  if (survivors < 2) return;
  // Over 200 samples, 6 survivors give 7/200 = 0.035 and are refused; 8 give 0.045 and pass.
  if (static_cast<double>(survivors + 1) / static_cast<double>(last_ - first) < 0.04) return;
  // Each survivor counts as two swings, even if one was discounted to 0: pairs 4, 6 and 5, 5 give
  // 20 / 4 = 5.
  MeanSwing = q12e::round(static_cast<double>(sum) / (2.0 * survivors));
}

} // namespace

void FindTurningPoints(std::int32_t First, std::int32_t Last, int Lead, bool Wide) {
  TurningPoints walk(Last, Lead);
  walk.run(First, Wide);
}

} // namespace q12e
