// The cycle wave location (LocateCycleWaves) on complexes drawn into the
// one-lead work buffer: the slope scan, the onset search and the end search.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/qrs/CycleWaveLocation.h"
#include "tools/support/QrsFixtures.h"

using namespace qrstest;

namespace {

struct Window {
  long first = 960, last = 1060, bound = 0;
};

// A fresh one-lead buffer (all 0), lead 1 cycle 1 without an isoline, or
// with a flat one at `level` ending at sample 950.
void setUpLead(bool isoline = false, double level = 0) {
  setUpRow(1, 2500);
  for (long i = 1; i <= MaxSamples; ++i) LeadWorkBuf[i] = static_cast<int>(level);
  if (isoline) {
    IsolineLen[1][1] = 20;
    IsolinePos[1][1] = 950;
    IsolineSlope[1][1] = 0.0f;
  } else {
    IsolineSlope[1][1] = -100.0f;
  }
}

TCycleWavePoints locate(const Window& w = {}) {
  LocateCycleWaves(w.first, w.last, w.bound, 1, 1);
  return CycleWavePoints;
}

} // namespace

TEST(CycleWaveLocation, TheSlopeScan) {
  struct Case {
    std::string name;
    std::function<void()> draw;
    Window window;
    long rVertex, sBottom;
  };
  const Case cases[] = {
      {"a flat window", [] {}, {}, 0, 0},
      {"a window too short for the scan",
       [] {
         addPolyline(LeadWorkBuf, {{995, 0}, {1000, 100}, {1005, -50}, {1012, 0}});
       },
       {990, 995, 0},
       0,
       0},
      {"a clean R wave: the top sample and the lowest sample of the fall",
       [] {
         addPolyline(LeadWorkBuf, {{995, 0}, {1000, 100}, {1005, -50}, {1012, 0}});
       },
       {},
       1000,
       1005},
      {"a plateau at the top: the last sample of the plateau",
       [] {
         addPolyline(LeadWorkBuf, {{995, 0}, {1000, 100}, {1003, 100}, {1008, -50}, {1015, 0}});
       },
       {},
       1003,
       1008},
      {"a second downslope of 140 after one of 100 does not replace it",
       [] {
         addPolyline(LeadWorkBuf, {{995, 0}, {1000, 100}, {1005, 0}});
         addPolyline(LeadWorkBuf, {{1025, 0}, {1030, 140}, {1035, 0}});
       },
       {},
       1000,
       1005},
      {"one of 151 does",
       [] {
         addPolyline(LeadWorkBuf, {{995, 0}, {1000, 100}, {1005, 0}});
         addPolyline(LeadWorkBuf, {{1025, 0}, {1030, 151}, {1035, 0}});
       },
       {},
       1030,
       1035},
      {"and one of 140 that is shorter and starts higher",
       [] {
         addPolyline(LeadWorkBuf, {{995, 0}, {1000, 100}, {1005, 0}});
         addPolyline(LeadWorkBuf, {{1026, 0}, {1030, 140}, {1034, 0}});
       },
       {},
       1030,
       1034},
      {"with bound 0 a one-sample rise behind the top moves it back",
       [] {
         addPolyline(LeadWorkBuf, {{990, 0}, {998, 90}, {999, 101}, {1000, 100}, {1005, -50}, {1012, 0}});
       },
       {},
       999,
       1005},
      {"at or after the bound it does not",
       [] {
         addPolyline(LeadWorkBuf, {{990, 0}, {998, 90}, {999, 101}, {1000, 100}, {1005, -50}, {1012, 0}});
       },
       {960, 1060, 1001},
       1000,
       1005},
  };
  for (const Case& c : cases) {
    setUpLead();
    c.draw();
    const auto p = locate(c.window);
    EXPECT_EQ(p.RVertex, c.rVertex) << c.name;
    EXPECT_EQ(p.SBottom, c.sBottom) << c.name;
    if (c.rVertex == 0) {
      for (long v : {p.QrsOnset, p.RStart, p.PreTop, p.PreTrough, p.R2Top, p.S2Bottom, p.QrsEnd})
        EXPECT_EQ(v, 0) << c.name;
    } else {
      EXPECT_GT(p.SBottom, p.RVertex) << c.name;
      EXPECT_GT(p.QrsOnset, 0) << c.name;
      EXPECT_GT(p.QrsEnd, 0) << c.name;
    }
  }
}

TEST(CycleWaveLocation, TheOnsetSearch) {
  // A QS complex whose top is only 1 above the baseline, on the isoline: no
  // R upstroke, the onset is the R vertex.
  setUpLead(true);
  addPolyline(LeadWorkBuf, {{999, 0}, {1000, 1}, {1006, -100}, {1016, 0}});
  auto p = locate();
  EXPECT_EQ(p.RVertex, 1000);
  EXPECT_EQ(p.RStart, 1000);
  EXPECT_EQ(p.QrsOnset, 1000);
  EXPECT_NEAR(IsolineBase, 0.0f, 1e-6);

  // The upstroke of a plain R wave gives the onset where it starts.
  for (bool isoline : {false, true}) {
    setUpLead(isoline);
    addPolyline(LeadWorkBuf, {{990, 0}, {1000, 120}, {1006, -40}, {1016, 0}});
    p = locate();
    EXPECT_EQ(p.RVertex, 1000) << isoline;
    EXPECT_NEAR(p.QrsOnset, 990, 2) << isoline;
    EXPECT_LE(p.QrsOnset, p.RStart) << isoline;
  }

  // A Q wave before the R: the onset lies before the Q nadir (RStart).
  setUpLead(true);
  addPolyline(LeadWorkBuf, {{985, 0}, {990, -20}, {997, 120}, {1003, -40}, {1013, 0}});
  p = locate();
  EXPECT_EQ(p.RVertex, 997);
  EXPECT_EQ(p.RStart, 990);
  EXPECT_NEAR(p.QrsOnset, 985, 2);

  // A notch on the upstroke: a drop of 15 from the earlier peak counts as a
  // notch (PreTop and PreTrough), a drop of 14 does not.
  for (int drop : {15, 14}) {
    setUpLead(true);
    addPolyline(LeadWorkBuf,
                {{977, 0}, {979, 20}, {980, 40}, {982, 60}, {986, 60.0 - drop}, {996, 150}, {1002, -30}, {1012, 0}});
    p = locate();
    EXPECT_EQ(p.RVertex, 996) << drop;
    if (drop == 15) {
      EXPECT_EQ(p.PreTop, 982) << drop;
      EXPECT_EQ(p.PreTrough, 986) << drop;
    } else {
      EXPECT_EQ(p.PreTop, 0) << drop;
      EXPECT_EQ(p.PreTrough, 0) << drop;
    }
    EXPECT_LT(p.QrsOnset, 982) << drop;
  }
}

TEST(CycleWaveLocation, TheEndSearch) {
  // An S upstroke that rises less than 5 above the S bottom leaves the end at the S bottom.
  setUpLead(true);
  addPolyline(LeadWorkBuf, {{990, 0}, {1000, 120}, {1006, -60}, {1008, -57}, {1060, -57}});
  auto p = locate();
  EXPECT_EQ(p.SBottom, 1006);
  EXPECT_EQ(p.QrsEnd, 1006);

  // A full return to the baseline ends the QRS on the way up.
  setUpLead(true);
  addPolyline(LeadWorkBuf, {{990, 0}, {1000, 120}, {1006, -60}, {1016, 0}});
  p = locate();
  EXPECT_GT(p.QrsEnd, 1006);
  EXPECT_LE(p.QrsEnd, 1016);
  EXPECT_EQ(p.R2Top, 0);

  // An R' after the S: its top and the end behind it.
  setUpLead(true);
  addPolyline(LeadWorkBuf, {{990, 0}, {1000, 120}, {1005, -40}, {1011, 60}, {1017, -10}, {1023, 0}});
  p = locate();
  EXPECT_EQ(p.RVertex, 1000);
  EXPECT_EQ(p.R2Top, 1011);
  EXPECT_GE(p.QrsEnd, 1017);

  // A further peak whose descent is less than 3 is no R': the end stays at
  // the S bottom.
  setUpLead(true);
  addPolyline(LeadWorkBuf, {{990, 0}, {1000, 120}, {1006, -60}, {1008, -50}, {1012, -48}, {1014, -50}, {1060, -50}});
  p = locate();
  EXPECT_EQ(p.R2Top, 0);
}
