// BuildAveragedComplex: the 200-sample mean beat of every lead over the
// cycles that resemble the lead's representative cycle: the usable cycles of
// the group are chosen, those whose wave parameters stray furthest from the
// representative record are dropped in rounds of a growing threshold, then
// those whose QRS onset or end disagrees with the group's, and the signal of
// the rest is averaged sample by sample, aligned on the group's fiducial.
#include <cmath>
#include <cstdlib>

#include "core/Glob.h"
#include "engine/qrs/Stage1Support.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage3State.h"
#include "engine/waves/DelineationWorkers.h"

namespace q12e {

namespace {

constexpr int kWindow = 200;

class LeadAverage {
public:
  LeadAverage(int g, int l) : g_(g), l_(l), n_(Cikl[g]) {}

  void run() {
    const double wanted = 3.0 * RecordUnits;
    const int chosen = choose(wanted);
    if (chosen >= wanted || (chosen > 0 && CycleKindCode != 0)) trimByParameters(chosen, wanted);
    int kept = 0;
    for (int i = 1; i <= n_; ++i)
      if (AverageExcluded[l_][i] == 0) ++kept;
    if (kept > wanted && chosen / 1.8 < kept - 1) trimByQrsPosition(kept);
    average();
  }

private:
  const int g_, l_, n_;

  // F(i): the group's fiducial of cycle i from the dominant lead's
  // alignment point; 0 when the group has no dominant lead.
  long fiducial(int i) const {
    const int lead = DominantLead[g_];
    if (lead < 1) return 0;
    const int form = DominantForm[g_];
    const int point = form == 7 ? 7 : form == 9 ? 9 : 6;
    return static_cast<long>(WavePoints[lead][i][point]) - DominantPointOffset;
  }

  // The first, second or third choice of cycles; their count.
  int choose(double wanted) {
    int count = 0;
    for (int i = 1; i <= n_; ++i) {
      const bool in = CycleFormMatch[g_][i] == 1 && LeadCycleReject[l_][i] == 0 && CycleShapeCode[g_][i] == 0;
      AverageExcluded[l_][i] = in ? 0 : 1;
      if (in) ++count;
    }
    if (count >= wanted) return count;
    count = 0;
    for (int i = 1; i <= n_; ++i)
      if (LeadCycleReject[l_][i] == 0 && CycleShapeCode[g_][i] == 0) {
        AverageExcluded[l_][i] = 0;
        ++count;
      }
    if (count >= wanted) return count;
    count = 0;
    for (int i = 1; i <= n_; ++i) {
      const bool in = CycleKindCode == 0 ? LeadCycleReject[l_][i] == 0 : LeadCycleReject[l_][i] != 1;
      if (in) {
        AverageExcluded[l_][i] = 0;
        ++count;
      }
    }
    return count;
  }

  // FarthestCycle(k): the kept cycle of the trial whose parameter k differs
  // most from the representative record (the first on ties), and by how
  // much; cycle 0 and 0 when the trial keeps none.
  struct Farthest {
    int cycle = 0;
    double d = 0;
  };
  Farthest farthest(int k, const plat::Arr<std::uint8_t, 1, MaxCycles>& out) const {
    Farthest f;
    for (int i = 1; i <= n_; ++i) {
      if (out[i] != 0) continue;
      const double d = std::fabs(static_cast<double>(WaveParams[l_][i][k]) - WaveParams[l_][0][k]);
      if (f.cycle == 0 || d > f.d) f = {i, d};
    }
    return f;
  }

  // Rounds of a growing threshold t; each drops the farthest cycle
  // of each of eight parameters when it strays by more than t. The rounds end
  // once enough cycles stay, at t = 5 mm for a small choice, and once a round
  // keeps every chosen cycle (a higher threshold cannot drop more).
  void trimByParameters(int chosen, double wanted) {
    plat::Arr<std::uint8_t, 1, MaxCycles> out{};
    int kept = 0;
    double t = 0.5;
    while ((kept < wanted || kept < 0.75 * chosen) && (kept < 3 || t < 5)) {
      kept = 0;
      t += 0.5;
      for (int i = 1; i <= n_; ++i) out[i] = AverageExcluded[l_][i];
      const double lead = LeadFormLevel[l_];
      auto test = [&](int k, auto drops) {
        const Farthest f = farthest(k, out);
        if (f.cycle != 0 && drops(f.d)) out[f.cycle] = 1;
      };
      test(4, [&](double d) { return d > t; });
      for (const int k : {5, 6, 10}) test(k, [&](double d) { return d > t && (1.5 * d > lead || d > 5 * t); });
      test(11, [&](double d) { return d > t; });
      test(12, [&](double d) { return 2 * d > t; });
      test(13, [&](double d) { return d > t; });
      test(14, [&](double d) { return d > t; });
      for (int i = 1; i <= n_; ++i)
        if (out[i] == 0) ++kept;
      if (kept == chosen) break;
    }
    for (int i = 1; i <= n_; ++i)
      if (out[i] != 0) AverageExcluded[l_][i] = 1;
  }

  // The cycles whose QRS onset and end agree with the group's
  // within a tolerance that grows until enough of them do.
  void trimByQrsPosition(int chosen) {
    int kept = 0;
    long u = 5;
    auto agrees = [&](int i, double endTolerance) {
      return std::labs(GroupPoint13[g_][i] - WavePoints[l_][i][13]) < endTolerance &&
             std::labs(fiducial(i) - WavePoints[l_][i][6]) < u;
    };
    while ((kept < 3 || kept < 0.75 * chosen) && u < 20) {
      kept = 0;
      ++u;
      for (int i = 1; i <= n_; ++i)
        if (AverageExcluded[l_][i] == 0 && agrees(i, static_cast<double>(u))) ++kept;
    }
    for (int i = 1; i <= n_; ++i)
      if (AverageExcluded[l_][i] == 0 && !agrees(i, 1.5 * static_cast<double>(u))) AverageExcluded[l_][i] = 1;
  }

  // The mean of the windows that lie inside the record.
  void average() {
    long sum[kWindow + 1] = {};
    int n = 0;
    for (int i = 1; i <= n_; ++i) {
      if (AverageExcluded[l_][i] != 0 || DominantLead[g_] < 1) continue;
      const long start = fiducial(i) - PreRefWindow;
      if (!(start > 0 && start + kWindow <= SampleCount)) continue;
      ++n;
      for (int t = 1; t <= kWindow; ++t) sum[t] += AnSignal[l_][start + t];
    }
    if (n == 0) {
      for (int t = 1; t <= kWindow; ++t) AveragedComplex[l_][t] = 0;
      LeadCycleReject[l_][0] = 1;
      return;
    }
    for (int t = 1; t <= kWindow; ++t)
      AveragedComplex[l_][t] = plat::chk16(q12e::round(static_cast<double>(sum[t]) / static_cast<double>(n)));
  }
};

} // namespace

void BuildAveragedComplex() {
  for (int g = 1; g <= GroupCount; ++g)
    for (int k = 1; k <= LeadsPerGroup; ++k) LeadAverage(g, GroupLead(g, k)).run();
}

} // namespace q12e
