#include "engine/qrs/BridgeSpikes.h"

#include <algorithm>

#include "core/Glob.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"

namespace q12e {

void BridgeSpikes() {
  for (int i = 1; i <= 20 && SpikePos[i] > 0; ++i) {
    long w = 0;
    for (int k = 1; k <= 3; ++k) w = std::max<long>(w, SpikeWidth[i][k]);
    const long p = SpikePos[i];
    const long first = p - 3;
    const long anchor = first <= 1 ? 1 : first - 1;
    // Clamped to the record: a spike near its start or end bridges only
    // the samples the record has.
    const long last = std::min<long>(p + w + 3, SampleCount);
    if (last <= anchor) continue;
    const long from = std::max(first, anchor + 1);
    for (int j = 1; j <= LeadsPerGroup; ++j) {
      auto& a = AnSignal[LeadOrder[j]];
      const long A = a[anchor], B = a[last];
      for (long s = from; s <= last - 1; ++s)
        a[s] = plat::chk16(
            A + q12e::round(static_cast<double>((B - A) * (s - anchor)) / static_cast<double>(last - anchor)));
    }
  }
}

} // namespace q12e
