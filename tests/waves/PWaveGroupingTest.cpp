// The second P waves of the group cycles and the P-wave presence flags, on
// tables filled directly.
#include <gtest/gtest.h>

#include "engine/waves/PWaveFlags.h"
#include "engine/waves/PWaveGrouping.h"
#include "tools/support/DelineationFixtures.h"

using namespace wavestest;

namespace {

constexpr int kLeads = 4;  // RowLimits: [2] 0, [4] 1, [6] 2

// One group of four leads, six cycles 200 samples apart, delineated in
// every lead, a flat signal; the group's QRS end 24 and T end 100 after the
// reference point.
void Group() {
  setUpRow(kLeads, 2500);
  for (int k = 1; k <= kLeads; ++k) LeadRank[1][k] = k;
  Cikl[1] = 6;
  for (int c = 1; c <= 6; ++c) {
    CycleRefPoint[1][c] = 200 * c;
    GroupPoint13[1][c] = 200 * c + 24;
    GroupPoint18[1][c] = 200 * c + 100;
    CycleTEnd[1][c] = 200 * c + 100;
    for (int l = 1; l <= kLeads; ++l) {
      WavePoints[l][c][18] = 200 * c + 100;
      WavePoints[l][c][20] = 200 * c + 100;
    }
  }
  for (long p = 1; p <= 2500; ++p)
    for (int l = 1; l <= kLeads; ++l) SparseSignal[l][p] = p % 5 == 0 ? 0 : NoSample;
}

void SecondP(int lead, int cycle, long apex, long onset, int size) {
  CycleSecondPPoint1[lead][cycle] = static_cast<std::int32_t>(apex);
  CycleSecondPPoint2[lead][cycle] = static_cast<std::int32_t>(onset);
  CycleSecondPSize[lead][cycle] = size;
}

TEST(GroupPWaves, TheLeadsAgreeOnASecondPWave) {
  Group();
  // Cycle 3: three leads see one near 120 after the reference point (no
  // onset given); cycle 4: the same positions but too small.
  SecondP(1, 3, 720, 0, 6);
  SecondP(2, 3, 722, 0, 6);
  SecondP(3, 3, 725, 0, 6);
  for (int l = 1; l <= 3; ++l) SecondP(l, 4, 920 + l, 0, 3);
  // Cycle 5: one lead alone has nobody to agree with it.
  SecondP(2, 5, 1120, 0, 9);
  GroupPWaves();
  EXPECT_EQ(GroupSecondP[1][3], 722) << "the mean of the agreeing leads";
  EXPECT_EQ(GroupSecondP[1][4], 0);
  EXPECT_EQ(GroupSecondP[1][5], 1120) << "one lead is enough for the decision (RowLimits[4] = 1)";
  EXPECT_EQ(CycleTEnd[1][3], 700);
}

TEST(GroupPWaves, ALateSecondPWaveCutsTheTWaveBack) {
  // Two leads see a wave starting 96 after the reference point, where the
  // other cycles have their T end at 100 (RefTDistance): the T wave of the
  // cycle ends where it starts. The last cycle has no next one to show the
  // P by its slope; in cycle 3 the flat signal shows nothing either.
  for (const int c : {6, 3}) {
    Group();
    const long r = 200 * c;
    for (int l = 1; l <= 2; ++l) {
      SecondP(l, c, r + 106, r + 96, 8);
      WavePoints[l][c][18] = static_cast<std::int32_t>(r + 100);
      WavePoints[l][c][19] = static_cast<std::int32_t>(r + 105);
      WavePoints[l][c][20] = static_cast<std::int32_t>(r + 110);
    }
    GroupPWaves();
    EXPECT_EQ(CycleTEnd[1][c], r + 96) << c;
    for (int l = 1; l <= kLeads; ++l) {
      EXPECT_EQ(WavePoints[l][c][18], r + 96) << c << " lead " << l;
      EXPECT_EQ(WavePoints[l][c][19], 0) << c << " lead " << l;
      EXPECT_EQ(WavePoints[l][c][20], r + 96) << c << " lead " << l;
    }
    EXPECT_EQ(GroupSecondP[1][c], r + 106) << "the agreement's position stays";
    EXPECT_EQ(ExpectedTEnd, r + 100) << "the reference point plus the T distance of the other cycles";
  }
}

// ---- Presence flags --------------------------------------------------------

// Lead l in cycle c: a P wave from 40 to 16 before the reference point with
// its apex at 28, `amp` from onset to end, P amplitude `p` mm; the previous
// cycle's T of 3 mm ends `tGap` samples before the P onset.
void PWave(int l, int c, int amp, float p = 1.0f, int tGap = 5) {
  const std::int32_t r = CycleRefPoint[1][c];
  WavePoints[l][c][1] = r - 40;
  WavePoints[l][c][4] = r - 28;
  WavePoints[l][c][5] = r - 16;
  WavePoints[l][c][6] = r;
  WaveParams[l][c][3] = p;
  AnSignal[l][r - 40] = 0;
  AnSignal[l][r - 16] = static_cast<std::int16_t>(-amp);
  if (c == 1) return;
  WavePoints[l][c - 1][20] = r - 40 - tGap;
  WaveParams[l][c - 1][13] = 3;
}

TEST(SetPWaveFlags, EnoughLeadsWithAPWaveOfTheirOwn) {
  struct Case {
    const char* name;
    std::function<void(int l, int c)> lead;  // per lead of cycle 3
    int flag1, flag2;
  };
  const Case cases[] = {
      {"clear P waves", [](int l, int c) { PWave(l, c, 6); }, 1, 1},
      {"low P waves", [](int l, int c) { PWave(l, c, 3); }, 1, 0},
      {"one lead, the others without a P onset",
       [](int l, int c) {
         if (l == 1) PWave(l, c, 6);
       },
       1, 1},
      {"two leads, two against",
       [](int l, int c) {
         PWave(l, c, 6);
         if (l > 2) WaveParams[l][c][3] = 0.5f, WavePoints[l][c][5] = CycleRefPoint[1][c] - 2;  // flat: density 0.2
       },
       0, 0},
      {"three leads, one against",
       [](int l, int c) {
         PWave(l, c, 6);
         if (l > 3) WaveParams[l][c][3] = 0.5f, WavePoints[l][c][5] = CycleRefPoint[1][c] - 2;
       },
       1, 1},
      {"long P waves with late apexes",
       [](int l, int c) {
         PWave(l, c, 6);
         WavePoints[l][c][1] = CycleRefPoint[1][c] - 60;
         WavePoints[l][c][3] = CycleRefPoint[1][c] - 30;
       },
       0, 0},
      {"the previous T ends 15 before the P", [](int l, int c) { PWave(l, c, 6, 1.0f, 15); }, 1, 1},
      {"the previous T ends 25 before the P", [](int l, int c) { PWave(l, c, 6, 1.0f, 25); }, 0, 0},
      {"after a flat T",
       [](int l, int c) {
         PWave(l, c, 6);
         WaveParams[l][c - 1][13] = 1.4f;
       },
       0, 0},
  };
  for (const Case& t : cases) {
    Group();
    for (int l = 1; l <= kLeads; ++l) {
      t.lead(l, 3);
      // The first cycle carries the same P waves and is never flagged.
      PWave(l, 1, 6);
    }
    SetPWaveFlags();
    EXPECT_EQ(GroupPFlag1[1][3], t.flag1) << t.name;
    EXPECT_EQ(GroupPFlag2[1][3], t.flag2) << t.name;
    EXPECT_EQ(GroupPFlag1[1][1], 0) << t.name;
  }
}

} // namespace
