// The lead for a wave point, the representative cycle and the form cycle.
#include <gtest/gtest.h>

#include <vector>

#include "engine/waves/CycleSelection.h"
#include "engine/waves/PointLeadSelection.h"
#include "tools/support/WavesFixtures.h"

using namespace wavestest;

namespace {

// Group 1 of `leads` leads, cycle 1 delineated in every lead with the given
// positions of wave point k (0 = none), P waves and T waves large enough.
void pointPositions(int leads, int k, const std::vector<long>& positions) {
  setUpRow(leads, 2500);
  RR[1][1] = 150;
  for (int l = 1; l <= leads; ++l) {
    LeadCycleReject[l][1] = 0;
    WavePoints[l][1][6] = 100;
    WavePoints[l][1][k] = static_cast<std::int32_t>(positions[static_cast<std::size_t>(l - 1)]);
    WaveParams[l][1][3] = 2;
    WaveParams[l][1][13] = 5;
    WavePoints[l][1][19] = 1;
  }
}

TEST(SelectPointLead, OneLeadPerGroupIsThatLead) {
  setUpRow(1, 2500);
  LeadOrder[1] = 7;
  EXPECT_EQ(SelectPointLead(1, 1, 13), 7);
  EXPECT_EQ(PointLead, 7);
}

TEST(SelectPointLead, NeedsMoreLeadsWithThePointThanVotes) {
  // Point 6 in a group of 12 needs 5 votes: five leads with the point give no choice.
  pointPositions(12, 6, {0, 100, 100, 100, 100, 0, 100, 0, 0, 0, 0, 0});
  EXPECT_EQ(SelectPointLead(1, 1, 6), 0);
  pointPositions(12, 6, {0, 100, 100, 100, 100, 0, 100, 101, 0, 0, 0, 0});
  EXPECT_EQ(SelectPointLead(1, 1, 6), 2) << "the first lead of the agreeing ones";
  // All agree: the first lead in LeadOrder wins the tie.
  pointPositions(12, 6, std::vector<long>(12, 100));
  EXPECT_EQ(SelectPointLead(1, 1, 6), 1);
  // Point 5 takes the votes of point 1 (2 in a group of 12).
  pointPositions(12, 5, {0, 0, 0, 0, 0, 0, 0, 80, 0, 0, 80, 80});
  EXPECT_EQ(SelectPointLead(1, 1, 5), 8);
}

TEST(SelectPointLead, LeadsV3ToV5NeverVoteForThePOnset) {
  // Leads 1 and 2 agree with 9, 10 and 11, which do not vote; the others
  // are scattered: nobody has the 2 votes.
  pointPositions(12, 1, {50, 50, 150, 250, 350, 450, 550, 650, 50, 50, 50, 750});
  EXPECT_EQ(SelectPointLead(1, 1, 1), 0);
  // With lead 12 agreeing as well, lead 1 has its votes.
  pointPositions(12, 1, {50, 50, 150, 250, 350, 450, 550, 650, 50, 50, 50, 51});
  EXPECT_EQ(SelectPointLead(1, 1, 1), 1);
}

TEST(SelectPointLead, TheQrsEndOfASmallGroupMayGoWithoutVotes) {
  // Four leads, QRS ends 8 apart (no votes at any level that chooses): the
  // latest plausible one (at most onset 100 + template width 20 + 10).
  pointPositions(4, 13, {110, 118, 200, 126});
  for (int l = 1; l <= 4; ++l) TemplateQrsWidth[l] = 20;
  EXPECT_EQ(SelectPointLead(1, 1, 13), 4);
}

// Cycles 1..n of group 1 with CycleMark 0 and the given offsets of
// GroupPoint<k> before their reference point.
void offsets(int k, const std::vector<long>& offset) {
  setUpRow(12, 2500);
  Cikl[1] = static_cast<int>(offset.size());
  for (int c = 1; c <= Cikl[1]; ++c) {
    CycleRefPoint[1][c] = 1000 * c;
    auto& table = k == 1 ? GroupPoint1 : k == 5 ? GroupPoint5 : GroupPoint13;
    table[1][c] = static_cast<std::int32_t>(1000 * c - offset[static_cast<std::size_t>(c - 1)]);
  }
}

TEST(SelectRefCycle, TheMostCommonOffsetWithEnoughCycles) {
  offsets(13, {40});
  EXPECT_EQ(SelectRefCycle(1, 13), 0) << "a single cycle is never chosen";
  offsets(13, {40, 48});
  EXPECT_EQ(SelectRefCycle(1, 13), 1) << "two cycles less than 9 apart: the first";
  offsets(13, {40, 49});
  EXPECT_EQ(SelectRefCycle(1, 13), 0);
  offsets(1, {90, 90, 90, 90});
  EXPECT_EQ(SelectRefCycle(1, 1), 0) << "the P onset needs 5 qualifying cycles";
  offsets(1, {90, 90, 90, 90, 90});
  EXPECT_EQ(SelectRefCycle(1, 1), 1);
  offsets(13, {70, 40, 41, 42, 43});
  EXPECT_EQ(SelectRefCycle(1, 13), 3) << "cycles 3 and 4 reach 3 others at tolerance 3: the earlier";
  EXPECT_EQ(SelectRefCycle(1, 6), 0) << "no cycle qualifies for another point";
}

// Lead 1 of group 1, cycles 1..n usable, R apex (point 9) at the given
// offsets after the reference point.
void rApexes(const std::vector<long>& offset, double seconds = 10) {
  setUpRow(12, static_cast<long>(seconds * 250));
  Cikl[1] = static_cast<int>(offset.size());
  for (int c = 1; c <= Cikl[1]; ++c) {
    CycleRefPoint[1][c] = 1000 * c;
    WavePoints[1][c][9] = static_cast<std::int32_t>(1000 * c + offset[static_cast<std::size_t>(c - 1)]);
  }
}

TEST(SelectFormCycle, TheCycleWhoseFormPointMostOthersShare) {
  rApexes({12, 20, 20, 21, 20, 20});
  RegularCycleCount = 5;
  EXPECT_EQ(SelectFormCycle(1, 1, 9), 2);
  // Without the relaxed search, an R' or a second R leaves the cycle out;
  // then only the last level (more than 1 record unit of others) chooses.
  WavePoints[1][2][11] = 2030;
  WaveCodes[1][4][6] = 6;
  EXPECT_EQ(SelectFormCycle(1, 1, 9), 3);
  FormRelaxed = 1;
  EXPECT_EQ(SelectFormCycle(1, 1, 9), 2);
  // No qualifying cycle.
  FormRelaxed = 0;
  rApexes({0, -5, 0});
  EXPECT_EQ(SelectFormCycle(1, 1, 9), 0);
}

TEST(SelectFormCycle, FormSixCountsEveryUsableCycle) {
  rApexes({0, 0, 0, 0, 0});
  RegularCycleCount = 8;  // 4 others reach half of it
  EXPECT_EQ(SelectFormCycle(1, 1, 6), 1);
  // 30 s: neither half of 20 nor 3 x 3 record units; on the last level more than 3 units.
  rApexes({0, 0, 0, 0, 0}, 30);
  RegularCycleCount = 20;
  EXPECT_EQ(SelectFormCycle(1, 1, 6), 1);
  rApexes({0, 0, 0, 0}, 30);
  RegularCycleCount = 20;
  EXPECT_EQ(SelectFormCycle(1, 1, 6), 0);
  // A cycle rejected in the lead or held out in the group does not qualify.
  rApexes({0, 0, 0, 0, 0});
  RegularCycleCount = 8;
  LeadCycleReject[1][1] = 1;
  CycleMark[1][2] = 4;
  EXPECT_EQ(SelectFormCycle(1, 1, 6), 3) << "2 others: only on the last level";
}

} // namespace
