// Removal of negligible one-sample waves at the QRS edges.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/waves/SmallWavePruning.h"
#include "tools/support/WavesFixtures.h"

using namespace wavestest;

namespace {

// The points of lead 1, cycle 1 by name.
struct Points {
  long onset = 0, rStart = 0, preTop = 0, preTrough = 0, rVertex = 0, sBottom = 0, r2Top = 0, s2Bottom = 0, end = 0;
};

void setPoints(const Points& p) {
  QrsOnset[1][1] = p.onset;
  RStart[1][1] = p.rStart;
  PreTop[1][1] = p.preTop;
  PreTrough[1][1] = p.preTrough;
  QrsPeak[1][1] = p.rVertex;
  QrsTrough[1][1] = p.sBottom;
  R2Top[1][1] = p.r2Top;
  S2Bottom[1][1] = p.s2Bottom;
  QrsOffset[1][1] = p.end;
}

Points points() {
  return {QrsOnset[1][1],  RStart[1][1], PreTop[1][1],   PreTrough[1][1], QrsPeak[1][1],
          QrsTrough[1][1], R2Top[1][1],  S2Bottom[1][1], QrsOffset[1][1]};
}

// Lead 1 with the given samples from position 100 on (0 elsewhere) and the
// baseline swing.
void lead(const std::vector<int>& samples, int swing) {
  setUpRow(1, 2500);
  for (std::size_t i = 0; i < samples.size(); ++i) AnSignal[1][100 + static_cast<long>(i)] = samples[i];
  BaselineSwing[1] = swing;
}

TEST(SmallWavePruning, TheDropLimitFollowsTheBaselineSwing) {
  // Onset side, QrsOnset 100 -> RStart 101, the walk does not go on (sample
  // 102 is back up): small exactly when the drop is below the limit.
  struct Case {
    int swing, drop;
    bool small;
  };
  const Case cases[] = {{0, 3, true}, {0, 4, false}, {1, 3, true},  {1, 4, false},
                        {2, 5, true}, {2, 6, false}, {5, 14, true}, {5, 15, false}};
  for (const Case& c : cases) {
    lead({20, 20 - c.drop, 40, 60}, c.swing);
    setPoints({.onset = 100, .rStart = 101, .rVertex = 103, .sBottom = 110, .end = 120});
    PruneSmallWaves(1, 1, 0);
    EXPECT_EQ(QrsOnset[1][1], c.small ? 101 : 100) << "swing " << c.swing << " drop " << c.drop;
  }
}

TEST(SmallWavePruning, AWaveWiderThanOneSampleIsNeverSmall) {
  // The dip goes on at 102: the width is 2.
  lead({20, 18, 17, 60}, 0);
  setPoints({.onset = 100, .rStart = 101, .rVertex = 103, .sBottom = 110, .end = 120});
  PruneSmallWaves(1, 1, 0);
  EXPECT_EQ(QrsOnset[1][1], 100);
  // Points two samples apart: the walk starts at the far end, width >= 2.
  lead({20, 19, 18, 60}, 0);
  setPoints({.onset = 100, .rStart = 102, .rVertex = 103, .sBottom = 110, .end = 120});
  PruneSmallWaves(1, 1, 0);
  EXPECT_EQ(QrsOnset[1][1], 100);
}

TEST(SmallWavePruning, OnsetSideDropsSmallWavesBeforeR) {
  // 1: onset -> R start small; then 2.2 (R start no longer after the onset):
  // onset -> pre-wave top small too, and the new onset -> pre-wave trough.
  lead({20, 18, 21, 18, 60}, 0);
  setPoints({.onset = 100, .rStart = 101, .preTop = 102, .preTrough = 103, .rVertex = 104, .sBottom = 110, .end = 120});
  PruneSmallWaves(1, 1, 0);
  Points p = points();
  EXPECT_EQ(p.onset, 103);
  EXPECT_EQ(p.rStart, 103);
  EXPECT_EQ(p.preTop, 0);
  EXPECT_EQ(p.preTrough, 0);

  // 1 then 2.3: the pair of 2.2 is wide (the signal climbs on), but the
  // pre-wave itself is small: it goes, the R vertex stays.
  lead({20, 18, 21, 19, 60}, 0);
  setPoints({.onset = 100, .rStart = 101, .preTop = 102, .preTrough = 103, .rVertex = 104, .sBottom = 110, .end = 120});
  PruneSmallWaves(1, 1, 0);
  p = points();
  EXPECT_EQ(p.onset, 101);
  EXPECT_EQ(p.rStart, 101);
  EXPECT_EQ(p.preTop, 0);
  EXPECT_EQ(p.preTrough, 0);
  EXPECT_EQ(p.rVertex, 104);

  // 2.1: R start after the onset, the pre-wave top one sample after it and small.
  lead({20, 10, 12, 5, 60}, 0);
  setPoints({.onset = 100, .rStart = 101, .preTop = 102, .preTrough = 103, .rVertex = 104, .sBottom = 110, .end = 120});
  PruneSmallWaves(1, 1, 0);
  p = points();
  EXPECT_EQ(p.preTop, 0);
  EXPECT_EQ(p.preTrough, 0);
  EXPECT_EQ(p.rStart, 103) << "the deeper trough becomes the R start";
  EXPECT_EQ(p.onset, 100);

  // 2.3: a small pre-wave whose top beats the R vertex becomes the R vertex.
  lead({20, 60, 80, 79, 85, 70, 50}, 0);
  setPoints({.onset = 101, .rStart = 101, .preTop = 102, .preTrough = 103, .rVertex = 106, .sBottom = 110, .end = 120});
  PruneSmallWaves(1, 1, 0);
  p = points();
  EXPECT_EQ(p.preTop, 0);
  EXPECT_EQ(p.preTrough, 0);
  EXPECT_EQ(p.rVertex, 102);
}

TEST(SmallWavePruning, EndSideDropsSmallWavesAfterS) {
  // 1: S' one sample before the QRS end and small: the end moves onto it;
  // then 2.2 with an R' top: small against the new end, which then drops to S.
  lead({60, -20, 0, 2, 0, 1}, 0);
  setPoints({.onset = 90, .rStart = 95, .rVertex = 100, .sBottom = 101, .r2Top = 103, .s2Bottom = 104, .end = 105});
  PruneSmallWaves(1, 1, 1);
  Points p = points();
  EXPECT_EQ(p.s2Bottom, 0);
  EXPECT_EQ(p.r2Top, 0);
  EXPECT_EQ(p.end, 103);

  // 3: S' and R' both left, but S -> R' small: R' goes, S takes S'.
  lead({60, -20, -18, 10, 0, 0, 0}, 0);
  setPoints({.onset = 90, .rStart = 95, .rVertex = 100, .sBottom = 101, .r2Top = 102, .s2Bottom = 104, .end = 106});
  PruneSmallWaves(1, 1, 1);
  p = points();
  EXPECT_EQ(p.r2Top, 0);
  EXPECT_EQ(p.sBottom, 104);
  EXPECT_EQ(p.s2Bottom, 0);

  // 3 with no S' after R': S becomes the QRS end.
  lead({60, -20, -18, 10, 0}, 0);
  setPoints({.onset = 90, .rStart = 95, .rVertex = 100, .sBottom = 101, .r2Top = 102, .end = 104});
  PruneSmallWaves(1, 1, 1);
  p = points();
  EXPECT_EQ(p.r2Top, 0);
  EXPECT_EQ(p.sBottom, 104);
  EXPECT_EQ(p.end, 104);
}

} // namespace
