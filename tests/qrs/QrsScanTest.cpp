// The QRS complex scan of one lead (ScanLead), on signals drawn into the
// one-lead work buffer: the edge cases of the scan as one table of fixtures.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/qrs/RVertexSearch.h"
#include "tools/support/QrsFixtures.h"

using namespace qrstest;

namespace {

// A row of `leads` leads of n samples; lead 1 is scanned from LeadWorkBuf.
void setUpScan(int leads, long n = 2500) {
  setUpRow(leads, n);
  // For the default 2500 samples this ends the scan at 2496, the figure the cases near the
  // record's end are measured from. A draw function may shorten it afterwards.
  ScanEnd = static_cast<std::int32_t>(SampleCount - 4);
  TypicalRR = 0;
}

// Each call starts from its own TQrsSearch, so only the beat count comes back; the complexes found
// are read from the shared Qrs tables. In a re-search, `previous` is the count before the call: a
// hit returns one more, a miss returns it unchanged.
long scan(ScanMode mode, long start = 0, long previous = 0, long slot = 0, long cycle = 0) {
  TQrsSearch s;
  s.Lead = 1;
  s.TargetSlot = slot;
  s.TargetCycle = cycle;
  ScanLead(s, mode, start, previous);
  return s.BeatCount;
}

// The three functions run in the order draw, run, check. They share the global buffers and tables,
// so check sees what run left there.
struct ScanCase {
  std::string name;
  int leads;
  std::function<void()> draw;  // the signal (and the window) after setUpScan
  std::function<long()> run;   // the scan; returns the final beat count
  long count;                  // expected
  std::function<void()> check = [] {};
};

long full() { return scan(ScanMode::Full); }
long learning() { return scan(ScanMode::Learning); }

// A narrow pulse down to -depth over samples 1000..1003.
void pulse(int depth) { line(LeadWorkBuf, 1000, -depth, 1003, -depth); }

} // namespace

TEST(QrsScan, EdgeCasesOfTheScan) {
  const ScanCase cases[] = {
      {"a flat lead stores nothing (full scan)", 1, [] {}, full, 0},
      {"a flat lead stores nothing (learning scan)", 1, [] {}, learning, 0},
      {"a flat lead stores nothing (re-search: n keeps its start value)", 1, [] { CycleTime[3] = 1000; },
       [] { return scan(ScanMode::ReSearch, 960, 2, 3, 3); }, 2},
      {"a jump of 800 over 5 samples is skipped", 2, [] { pulse(800); }, full, 0},
      {"a pulse of 600 is a complex", 2, [] { pulse(600); }, full, 1},
      {"a fall of 10 over 5 samples starts no candidate in a search of several leads", 2,
       [] { addQrs(LeadWorkBuf, 1000, 8, 4); }, full, 0},
      {"a single-lead search starts candidates from a fall of 4", 1, [] { addQrs(LeadWorkBuf, 1000, 8, 4); }, full, 1},
      {"re-search: a fall of 5 within 20 samples of the cycle time", 2,
       [] {
         // The peak at 1000 lies 5 samples before the cycle time 1005, well inside the limit of
         // 20. The count goes from 4 to 5.
         addQrs(LeadWorkBuf, 1000, 4, 2);
         CycleTime[5] = 1005;
         ScanEnd = 1100;
       },
       [] { return scan(ScanMode::ReSearch, 960, 4, 5, 5); }, 5, [] { EXPECT_EQ(QrsPeak[1][5], 1000); }},
      {"re-search: not farther away", 2,
       [] {
         // The same complex as in the case before, but now 40 samples from the cycle time, so the
         // count stays at 4.
         addQrs(LeadWorkBuf, 1000, 4, 2);
         CycleTime[5] = 1040;
         ScanEnd = 1100;
       },
       [] { return scan(ScanMode::ReSearch, 960, 4, 5, 5); }, 4},
      {"re-search: a fall of 7 or more anywhere", 2,
       [] {
         // Also 40 samples from the cycle time, but the larger fall makes the distance irrelevant.
         addQrs(LeadWorkBuf, 1000, 6, 4);
         CycleTime[5] = 1040;
         ScanEnd = 1100;
       },
       [] { return scan(ScanMode::ReSearch, 960, 4, 5, 5); }, 5, [] { EXPECT_EQ(QrsPeak[1][5], 1000); }},
      {"a re-search window without a complex leaves the slot as prepared", 2,
       [] {
         // The only complex lies at 500, before the search starts at 975, so the window up to 1060
         // is flat.
         addQrs(LeadWorkBuf, 500, 100, 40);
         // Set beforehand to show that a miss does not clear the slot's cycle number.
         QrsCycle[1][2] = 2;
         CycleTime[2] = 1000;
         ScanEnd = 1060;
       },
       [] { return scan(ScanMode::ReSearch, 975, 1, 2, 2); }, 1,
       [] {
         EXPECT_EQ(QrsPeak[1][2], 0);
         EXPECT_EQ(QrsOnset[1][2], 0);
         EXPECT_EQ(QrsCycle[1][2], 2);
       }},
      {"the learning scan stops after exactly 15 complexes", 2,
       [] {
         // Peaks at 100, 200, up to 2000: the fifteenth is at 1500, and five more follow that the
         // learning scan must not reach.
         for (int k = 0; k < 20; ++k) addQrs(LeadWorkBuf, 100 + 100 * k, 100, 40);
       },
       learning, 15,
       [] {
         EXPECT_EQ(QrsPeak[1][15], 1500);
         EXPECT_EQ(QrsPeak[1][16], 0);
         // A second scan of the same signal counts from 0 again and finds all 20, so the stop at
         // 15 belongs to the learning mode and not to the signal.
         EXPECT_EQ(full(), 20);
       }},
      {"the learning scan leaves the last 100 samples before ScanEnd out", 2,
       [] { addQrs(LeadWorkBuf, 2430, 100, 40); }, learning, 0, [] { EXPECT_EQ(full(), 1); }},
      {"a spike whose trough lies within 25 samples of ScanEnd is rejected", 2,
       [] {
         // The trough at 2473 is 23 samples before ScanEnd (2496), just inside the limit of 25.
         addPolyline(LeadWorkBuf, {{2467, 0}, {2470, 60}, {2473, -60}, {2476, 0}});
       },
       full, 0},
      {"the same spike farther from the end is stored", 2,
       [] {
         // Same shape moved 30 samples earlier: the trough at 2443 is 53 samples from ScanEnd.
         addPolyline(LeadWorkBuf, {{2437, 0}, {2440, 60}, {2443, -60}, {2446, 0}});
       },
       full, 1},
      {"a peak inside the recovery of the previous complex is rejected", 2,
       [] {
         // The recovery from the S rises over a dip of 15 that the offset walk steps across.
         addPolyline(LeadWorkBuf,
                     {{994, 0}, {1000, 200}, {1004, -100}, {1012, -40}, {1017, -55}, {1022, -25}, {1030, 0}});
       },
       full, 1,
       [] {
         EXPECT_EQ(QrsPeak[1][1], 1000);
         // The offset has passed the dip at 1017, so the small peak at 1012 falls inside the first
         // complex.
         EXPECT_GE(QrsOffset[1][1], 1017);
       }},
      {"single lead: a larger complex within 31 samples replaces the previous beat and inherits its onset", 1,
       [] {
         // Swings of 75 and 120, 20 samples apart: the second takes over the slot, so the count
         // stays 1.
         addQrs(LeadWorkBuf, 1000, 50, 25);
         addQrs(LeadWorkBuf, 1020, 80, 40);
       },
       full, 1,
       [] {
         EXPECT_EQ(QrsPeak[1][1], 1020);
         // 996 is where the first complex begins, 4 samples before its peak at 1000; the peak now
         // stored is 1020.
         EXPECT_EQ(QrsOnset[1][1], 996);
       }},
      {"single lead: a smaller one is rejected", 1,
       [] {
         addQrs(LeadWorkBuf, 1000, 80, 40);
         addQrs(LeadWorkBuf, 1020, 50, 25);
       },
       full, 1,
       [] {
         EXPECT_EQ(QrsPeak[1][1], 1000);
         EXPECT_EQ(QrsOnset[1][1], 996);
       }},
      {"a baseline step across a complex marks it 5; a strong shift 4", 2,
       [] {
         addQrs(LeadWorkBuf, 300, 150, 60);
         // The baseline is 0 before this complex and -150 from 612 to 700, which is the step
         // behind mark 5.
         addPolyline(LeadWorkBuf, {{596, 0}, {600, 100}, {606, -250}, {612, -150}, {700, -150}, {800, 0}});
         // A small stepped complex on a drift: 40 samples before its onset the
         // signal stands more than twice its swing above the level 40 samples
         // after its offset.
         addPolyline(LeadWorkBuf,
                     {{1010, 0}, {1060, 110}, {1110, 0}, {1114, 12}, {1118, -55}, {1120, -50}, {1300, -50}, {1400, 0}});
       },
       full, 3,
       [] {
         EXPECT_EQ(QrsPeak[1][3], 1114);
         EXPECT_EQ(QrsDriftMark[1][1], 0);
         EXPECT_EQ(QrsDriftMark[1][2], 5);
         EXPECT_EQ(QrsDriftMark[1][3], 4);
       }},
      {"R heights and S depths are never negative; S depth 0 when the trough stays above the onset", 2,
       [] {
         addPolyline(LeadWorkBuf, {{496, 0}, {500, 120}, {504, 30}, {510, 30}, {520, 0}});
         addPolyline(LeadWorkBuf, {{996, 0}, {1000, 120}, {1004, 30}, {1010, 30}, {1020, 0}});
         // A small R of 10 before a deep S of 150, so that the depth exceeds the height.
         addPolyline(LeadWorkBuf, {{1496, 0}, {1498, 10}, {1502, -150}, {1510, 0}});
       },
       full, 3,
       [] {
         for (long k = 1; k <= 3; ++k) {
           EXPECT_GE(QrsRHeight[1][k], 0) << k;
           EXPECT_GE(QrsSDepth[1][k], 0) << k;
           EXPECT_EQ(QrsSwing[1][k], LeadWorkBuf[QrsPeak[1][k]] - LeadWorkBuf[QrsTrough[1][k]]) << k;
         }
         // The trough of the first complex is at 30, above its onset level of 0, so the depth is
         // held at 0 instead of going negative.
         EXPECT_EQ(QrsSDepth[1][1], 0);
         EXPECT_GT(QrsSDepth[1][3], QrsRHeight[1][3]);
         EXPECT_GT(QrsRWidth[1][1], 0);
         EXPECT_EQ(QrsSWidth[1][1], 0);
       }},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Must come before draw, because some cases then set their own ScanEnd, which this call would
    // overwrite.
    setUpScan(c.leads);
    c.draw();
    EXPECT_EQ(c.run(), c.count);
    c.check();
  }
}
