// Cycle removal and the group mean interval.
#include "engine/qrs/CycleRemoval.h"

#include "engine/qrs/Stage1Support.h"
#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage1State.h"

namespace q12e {

void RemoveCycle(int g, int k) {
  const long n = Cikl[g];
  for (long j = k; j <= n - 1; ++j) {
    for (int i = 1; i <= LeadsPerGroup; ++i) CopyComplex(GroupLead(g, i), j + 1, j);
    QrsNoise[j] = QrsNoise[j + 1];
    RR[g][j] = RR[g][j + 1];
    CycleMark[g][j] = CycleMark[g][j + 1];
    X6[g][j] = X6[g][j + 1];
    CycleQrsEnd[g][j] = CycleQrsEnd[g][j + 1];
  }
  const int m = GroupLeadOrder[g][1];
  if (k == 1) RR[g][0] = QrsPeak[m][1];
  else RR[g][k - 1] = QrsPeak[m][k] - QrsPeak[m][k - 1];
  Cikl[g] = n - 1;
  X6[g][n] = 0;
}

void RecomputeMeanRR(int g) {
  const long double M = MeanRR[g];
  const long last = Cikl[g] - 1;  // the last interval between two cycles
  long sum = 0, n = 0;
  for (int pass = 1; pass <= 2 && n == 0; ++pass) {
    sum = 0;
    long k = 1;
    while (k <= last) {
      const long x = RR[g][k];
      const long next = RR[g][k + 1];
      const bool candidate = CycleMark[g][k] < 3 && CycleMark[g][k + 1] < 3 &&
                             (pass == 2 || (CycleMark[g][k] == 0 && CycleMark[g][k + 1] == 0)) && x != 0;
      if (!candidate) {
        k += 1;
        continue;
      }
      // A short interval stays only when it and the next make up a normal pair.
      if (x < 0.8L * M && !(k != last && next + x >= 1.4L * M && next <= 1.05L * M)) {
        k += 2;
        continue;
      }
      if (x < 0.9L * M && next > 1.15L * M) {
        k += 2;  // a premature beat and its compensatory pause
      } else if (x > 1.3L * M && x > 300) {
        k += 1;  // a long pause
      } else {
        sum += x;
        ++n;
        k += 1;
      }
    }
  }
  if (n > 1) MeanRR[g] = q12e::round(static_cast<double>(sum) / static_cast<double>(n));
}

} // namespace q12e
