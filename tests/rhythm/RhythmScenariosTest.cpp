// The rhythm analysis on synthetic ECGs of known rhythm, through the whole
// analysis (sample loader, stages 1 to 4): a regular sinus rhythm gives no
// rhythm finding, and each kind of ectopic beat, episode, fibrillation,
// flutter, block and migration gives its own.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "tests/rhythm/MeasurementFixtures.h"
#include "tests/waves/Watchdog.h"
#include "tools/support/SyntheticEcg.h"

using namespace measuretest;
using testsupport::RhythmEcgShape;

namespace {

// A rhythm built beat by beat: a conducted beat with its P wave `pr` before
// the QRS (none for pr 0), an ectopic ventricular beat, a P wave alone.
struct Rhythm {
  RhythmEcgShape s;
  double last = 0;
  Rhythm& Beat(double at, double pr = 0.16, double pScale = 1) {
    if (pr > 0) s.p.push_back({at - pr, pScale});
    s.qrs.push_back({at});
    last = at;
    return *this;
  }
  Rhythm& Ectopic(double at) {
    s.qrs.push_back({at, true});
    last = at;
    return *this;
  }
  Rhythm& P(double at, double scale = 1) {
    s.p.push_back({at, scale});
    return *this;
  }
  // Conducted beats every `rr` seconds up to `until`.
  Rhythm& Sinus(double rr, double until) {
    while (last + rr < until) Beat(last + rr);
    return *this;
  }
};

Rhythm Start(double seconds = 10, double first = 0.7) {
  Rhythm r;
  r.s.seconds = seconds;
  r.Beat(first);
  return r;
}

// The state the rhythm findings are read from, for the failure messages.
std::string Findings() {
  std::ostringstream o;
  o << "Tp0[Tp0Ritm]=" << tpr.Tp0[Tp0Ritm] << " Tp0[Tp0Epizo]=" << tpr.Tp0[Tp0Epizo]
    << " Tp0[Tp0NadE]=" << tpr.Tp0[Tp0NadE] << " Tp0[Tp0ZhelE]=" << tpr.Tp0[Tp0ZhelE]
    << " Tp0[Tp0Aber]=" << tpr.Tp0[Tp0Aber] << " flags=";
  for (int k = 0; k <= 15; ++k) o << static_cast<int>(RhythmFlags[k]);
  o << " episodes=";
  for (int k = 1; k <= 9; ++k) o << static_cast<int>(EpisodeKind[k]);
  o << " classes=";
  for (int c = 1; c <= Cikl[1]; ++c) o << static_cast<int>(CycleMark[1][c]) << ' ';
  o << " FA=" << AtrialWaveAmpSum << " rate=" << AtrialWaveRate << " Amerc=" << static_cast<int>(Amerc)
    << " fib=" << FibrillationScore << "/" << NormalPScore << " votes=" << FibrillationVotes << "/" << NormalPVotes
    << " waves=" << WaveCycleCount << " dpq0=" << dpq0 << " wespq=" << wespq
    << " irregular=" << static_cast<int>(IrregularRR) << " Ar=" << static_cast<int>(Ar_)
    << " MigState=" << static_cast<int>(MigState) << " | " << ChannelZero();
  return o.str();
}

int Analyse(const Rhythm& r) { return measuretest::Analyse(EdfOf(testsupport::makeRhythmEcg(r.s), r.s.rate)); }

int CyclesOfClass(std::initializer_list<int> classes) {
  int n = 0;
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c)
      for (int k : classes) n += CycleMark[g][c] == k;
  return n;
}

} // namespace

TEST(RhythmScenarios, RegularSinusRhythmHasNoFinding) {
  for (double rr : {0.8, 1.0, 0.6}) {
    Rhythm r = Start();
    r.Sinus(rr, 9.4);
    ASSERT_EQ(Analyse(r), 0) << ChannelZero();
    EXPECT_EQ(tpr.Tp0[Tp0Ritm], 0) << rr << ": " << Findings();
    EXPECT_EQ(tpr.Tp0[Tp0Epizo], 0) << Findings();
    for (int k = 0; k <= 15; ++k) EXPECT_EQ(RhythmFlags[k], 0) << "flag " << k << ": " << Findings();
    for (int col : {17, 21, 26}) EXPECT_EQ(tpr.Tp0[col], 1) << "column " << col << ": " << Findings();
    EXPECT_EQ(CyclesOfClass({1, 2, 4, 5, 6, 7, 8, 9, 10, 11}), 0) << Findings();
  }
}

TEST(RhythmScenarios, IsolatedVentricularPrematureBeat) {
  Rhythm r = Start();
  r.Sinus(0.8, 4.0);
  const double before = r.last;
  r.Ectopic(before + 0.48);
  r.last = before + 1.6;  // the full compensatory pause
  r.Beat(r.last).Sinus(0.8, 9.4);
  ASSERT_EQ(Analyse(r), 0) << ChannelZero();
  EXPECT_EQ(CyclesOfClass({4, 10}), 1) << Findings();
  EXPECT_EQ(tpr.Tp0[Tp0ZhelE], 2) << Findings();  // single ventricular premature beats
  EXPECT_EQ(tpr.Tp0[Tp0NadE], 1) << Findings();
  EXPECT_NE(tpr.Tp0[Tp0Ritm], 9) << Findings();
}

TEST(RhythmScenarios, IsolatedSupraventricularPrematureBeat) {
  Rhythm r = Start();
  r.Sinus(0.8, 4.0);
  r.Beat(r.last + 0.52, 0.12, -0.7);  // early, with a P wave of another form
  r.Sinus(0.8, 9.4);
  ASSERT_EQ(Analyse(r), 0) << ChannelZero();
  EXPECT_EQ(CyclesOfClass({1}), 1) << Findings();
  EXPECT_EQ(tpr.Tp0[Tp0NadE], 2) << Findings();  // single supraventricular premature beats
  EXPECT_EQ(tpr.Tp0[Tp0ZhelE], 1) << Findings();
  EXPECT_NE(tpr.Tp0[Tp0Ritm], 9) << Findings();
}

TEST(RhythmScenarios, VentricularRunIsAnEpisode) {
  Rhythm r = Start();
  r.Sinus(0.8, 4.0);
  for (int k = 0; k < 5; ++k) r.Ectopic(r.last + 0.38);
  r.Beat(r.last + 1.0).Sinus(0.8, 9.4);
  ASSERT_EQ(Analyse(r), 0) << ChannelZero();
  EXPECT_GE(tpr.Tp0[Tp0Epizo], 5) << Findings();  // a ventricular episode kind
  EXPECT_NE(EpisodeKind[5] + EpisodeKind[6] + EpisodeKind[7] + EpisodeKind[8] + EpisodeKind[9], 0) << Findings();
  EXPECT_GE(tpr.Tc[0][TcEpChSS], 140) << Findings();  // the run's rate, about 158 per minute
}

TEST(RhythmScenarios, VentricularBigeminy) {
  Rhythm r = Start();
  while (r.last + 1.6 < 9.4) {
    const double n = r.last;
    r.Ectopic(n + 0.5);
    r.Beat(n + 1.6);
  }
  ASSERT_EQ(Analyse(r), 0) << ChannelZero();
  EXPECT_GE(CyclesOfClass({4, 10}), 4) << Findings();
  EXPECT_EQ(tpr.Tp0[Tp0ZhelE], 4) << Findings();  // bigeminy
}

TEST(RhythmScenarios, TheReferenceTOfOneRecordDoesNotReachTheNext) {
  // The bigeminy leaves the T of its first ventricular beat as the
  // reference of its comparisons; a sinus rhythm analysed next starts from
  // none and compares nothing against a reference beat.
  Rhythm bigeminy = Start();
  while (bigeminy.last + 1.6 < 9.4) {
    const double n = bigeminy.last;
    bigeminy.Ectopic(n + 0.5);
    bigeminy.Beat(n + 1.6);
  }
  ASSERT_EQ(Analyse(bigeminy), 0) << ChannelZero();
  int measured = 0;
  for (int L = 1; L <= MaxLeads; ++L) measured += TReference[L] != 0;
  EXPECT_GT(measured, 0);
  // The next record through the same engine state, without a reset.
  Rhythm sinus = Start();
  sinus.Sinus(0.8, 9.4);
  ASSERT_EQ(measuretest::Analyse(EdfOf(testsupport::makeRhythmEcg(sinus.s), sinus.s.rate), false), 0) << ChannelZero();
  EXPECT_EQ(tpr.Tp0[Tp0ZhelE], 1);
  for (int L = 1; L <= MaxLeads; ++L) EXPECT_EQ(TReference[L], 0) << L;
}

TEST(RhythmScenarios, AtrialFibrillation) {
  Rhythm r;
  r.s.seconds = 10;
  r.s.fibrillation = 8;
  std::mt19937 random(3);
  std::uniform_real_distribution<double> rr(0.42, 1.05);
  for (double t = 0.7; t < 9.4; t += rr(random)) r.Beat(t, 0);
  ASSERT_EQ(Analyse(r), 0) << ChannelZero();
  EXPECT_EQ(tpr.Tp0[Tp0Ritm], 9) << Findings();
  EXPECT_NE(RhythmFlags[9], 0) << Findings();
}

TEST(RhythmScenarios, RegularAtrialFlutter) {
  Rhythm r;
  r.s.seconds = 10;
  r.s.flutterRate = 300;
  r.s.flutterAmplitude = 25;
  for (double t = 0.7; t < 9.4; t += 0.8) r.Beat(t, 0);  // 4:1 conduction
  ASSERT_EQ(Analyse(r), 0) << ChannelZero();
  EXPECT_EQ(tpr.Tp0[Tp0Ritm], 12) << Findings();  // regular flutter
  EXPECT_NEAR(tpr.Tc[0][TcChPS], 300, 30) << Findings();
}

TEST(RhythmScenarios, SecondDegreeBlock) {
  // P waves every 0.8 s; every fourth is not conducted.
  Rhythm r = Start();
  int k = 1;
  for (double t = 1.5; t < 9.4; t += 0.8, ++k) {
    if (k % 4 == 0) r.P(t - 0.16);
    else r.Beat(t);
  }
  ASSERT_EQ(Analyse(r), 0) << ChannelZero();
  EXPECT_EQ(tpr.Tp0[Tp0Ritm], 8) << Findings();  // second degree, a P wave without its QRS
  EXPECT_GE(BlockedBeatCount, 2) << Findings();
}

TEST(RhythmScenarios, WanderingPacemaker) {
  // The P wave turns from the sinus form to a low atrial one and back, its
  // PQ shortening with it.
  Rhythm r = Start(10, 0.7);
  const double scale[] = {1, 1, 1, 0.6, 0.2, -0.3, -0.6, -0.6, -0.3, 0.2, 0.6, 1, 1, 1};
  double t = 0.7;
  for (int k = 1; k < 12; ++k) {
    t += 0.8 + 0.02 * (k % 3);
    const double s = scale[k];
    r.Beat(t, s > 0.5 ? 0.16 : 0.12, s);
  }
  ASSERT_EQ(Analyse(r), 0) << ChannelZero();
  EXPECT_EQ(tpr.Tp0[Tp0Ritm], 4) << Findings();
  EXPECT_NE(RhythmFlags[4], 0) << Findings();
}

// Long irregular records: 60 s with up to 300 cycles and intervals from
// 0.13 s to 2 s (fibrillation, alternating short and long intervals, a
// ventricular run over the whole record, ectopic beats at random) pass
// through the whole analysis without a range error and in bounded time:
// the counts and sums of the rhythm steps outgrow 8 and 16 bits there.
TEST(RhythmScenarios, LongIrregularRecordsEndWithoutRangeError) {
  struct Case {
    const char* name;
    double shortest, longest, ectopicShare, fibrillation;
    bool alternate;
  };
  const Case cases[] = {{"fast fibrillation", 0.16, 0.24, 0, 10, false},
                        {"alternating intervals", 0.14, 0.26, 0, 0, true},
                        {"ectopic runs at 300 per minute", 0.2, 0.2, 0.45, 0, false},
                        {"regular 300 per minute", 0.2, 0.2, 0, 0, false},
                        {"extreme spread", 0.2, 2.0, 0.2, 0, false},
                        {"fibrillation with ectopics", 0.16, 1.6, 0.3, 6, false}};
  for (const Case& k : cases) {
    wavestest::Watchdog guard(600, k.name);
    Rhythm r;
    r.s.seconds = 60;
    r.s.fibrillation = k.fibrillation;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> rr(k.shortest, k.longest), share(0, 1);
    int beats = 0;
    for (double t = 0.5; t < 59.4 && beats < 320; ++beats) {
      if (share(random) < k.ectopicShare) r.Ectopic(t);
      else r.Beat(t, k.fibrillation > 0 || k.longest < 0.3 ? 0 : 0.12);
      t += k.alternate ? (beats % 2 == 0 ? k.shortest : k.longest) : rr(random);
    }
    // A range error ends the analysis with the engine's error flag set.
    EXPECT_EQ(Analyse(r), 0) << k.name << ": " << ChannelZero();
    EXPECT_LE(Cikl[1], 300) << k.name;
    EXPECT_LE(tpr.Tp0[Tp0Ritm], 15) << k.name;
    std::printf("%s: %d cycles, error %d, %s\n", k.name, static_cast<int>(Cikl[1]), static_cast<int>(ErrorFlag),
                Findings().substr(0, 160).c_str());
  }
}
