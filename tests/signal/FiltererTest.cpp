// The mains-interference filter: on synthetic 12-lead ECGs with 50-Hz
// interference (250, 500 and 1000 samples per second, paced and not) it
// removes the interference without moving the R peaks; on the real
// recordings it leaves the QRS peaks where they are; what it cannot filter
// it hands back unchanged and says so; it refuses what its tables cannot
// hold.
#include "service/signal/UFilterer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <numbers>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/UEDFImportHelper.h"
#include "platform/DateTime.h"
#include "service/signal/UEDFExportHelper.h"
#include "tests/support/EngineLibrary.h"
#include "tests/support/TestSupport.h"
#include "tools/support/EngineRequests.h"
#include "tools/support/RefTables.h"
#include "tools/support/SyntheticEcg.h"

using namespace q12;
using namespace testsupport;

namespace {

using Leads = std::vector<std::vector<int>>;

struct Outcome {
  bool filtered = false;
  std::string reason;
  std::vector<std::vector<std::int16_t>> out;
};

struct Options {
  int ecgType = 1;
  int iwr = 0;
  bool peismek = false;
  std::int16_t kd1 = 0;
  int strok = 0;  // 0: the lead count
};

Outcome filter(const Leads& leads, int rate, const Options& o = {}) {
  auto f = std::make_unique<TFilterer>();
  f->LeadsCount = static_cast<int>(leads.size());
  f->Frequency = rate;
  f->LenghtECGSec = static_cast<int>(leads[0].size()) / rate;
  f->Strok = o.strok ? o.strok : f->LeadsCount;
  f->ishkd1 = o.kd1;
  auto source = std::make_unique<TTestECG>();
  plat::zeroFill(*source);
  for (std::size_t l = 0; l < leads.size(); ++l)
    for (std::size_t i = 0; i < leads[l].size() && i < 60000; ++i)
      (*source)[static_cast<long>(l) + 1][static_cast<long>(i) + 1] = static_cast<std::int16_t>(leads[l][i]);
  f->setSource(*source);
  f->setEGCType(o.ecgType, o.iwr, o.peismek);
  Outcome r;
  r.filtered = f->filterData();
  EXPECT_EQ(r.filtered, f->Filtered());
  r.reason = f->Reason();
  r.out = f->getFilteredData();
  return r;
}

// Amplitude of the 50-Hz component of a signal (its least-squares sine).
double mainsAmplitude(const std::vector<double>& x, int rate, std::size_t from = 0, std::size_t to = 0) {
  if (to == 0) to = x.size();
  std::complex<double> s = 0;
  for (std::size_t i = from; i < to; ++i)
    s += x[i] * std::polar(1.0, -2 * std::numbers::pi * 50.0 * static_cast<double>(i) / rate);
  return 2 * std::abs(s) / static_cast<double>(to - from);
}

std::vector<double> difference(const std::vector<std::int16_t>& a, const std::vector<int>& b) {
  std::vector<double> d(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) d[i] = a[i] - b[i];
  return d;
}

// Position (0-based) of the largest absolute value within +-w of c.
long peakNear(const auto& x, long c, long w) {
  long best = std::max(0L, c - w);
  for (long i = std::max(0L, c - w); i <= std::min<long>(static_cast<long>(x.size()) - 1, c + w); ++i)
    if (std::abs(x[static_cast<std::size_t>(i)]) > std::abs(x[static_cast<std::size_t>(best)])) best = i;
  return best;
}

SyntheticEcg synthetic(int rate, double mains, double seconds = 10, double pacing = 0) {
  SyntheticEcgShape s;
  s.rate = rate;
  s.seconds = seconds;
  s.mainsAmplitude = mains;
  s.pacingAmplitude = pacing;
  return makeSyntheticEcg(s);
}

} // namespace

TEST(Filterer, RemovesMainsInterferenceWithoutMovingTheRPeaks) {
  for (const int rate : {500, 250, 1000}) {
    SCOPED_TRACE(rate);
    const SyntheticEcg noisy = synthetic(rate, 30), clean = synthetic(rate, 0);
    const Outcome r = filter(noisy.channels, rate);
    ASSERT_TRUE(r.filtered) << r.reason;
    double worstBefore = 0, worstAfter = 0, worstInside = 0;
    for (int l = 0; l < 12; ++l) {
      const auto& out = r.out[static_cast<std::size_t>(l)];
      ASSERT_EQ(out.size(), clean.channels[static_cast<std::size_t>(l)].size());
      std::vector<double> before(noisy.channels[static_cast<std::size_t>(l)].size());
      for (std::size_t i = 0; i < before.size(); ++i)
        before[i] = noisy.channels[static_cast<std::size_t>(l)][i] - clean.channels[static_cast<std::size_t>(l)][i];
      const std::vector<double> after = difference(out, clean.channels[static_cast<std::size_t>(l)]);
      worstBefore = std::max(worstBefore, mainsAmplitude(before, rate));
      worstAfter = std::max(worstAfter, mainsAmplitude(after, rate));
      for (double b : noisy.beats) {
        const long c = std::lround(b * rate);
        const long w = rate / 25;  // 40 ms
        worstInside = std::max(
            worstInside, mainsAmplitude(after, rate, static_cast<std::size_t>(c - w), static_cast<std::size_t>(c + w)));
        // The R vertex stays where the clean signal has it, within a sample
        // of the rate the filter works at (500 per second for 1000-Hz input).
        const long was = peakNear(clean.channels[static_cast<std::size_t>(l)], c, w);
        const long now = peakNear(out, c, w);
        EXPECT_LE(std::abs(now - was), rate == 1000 ? 2 : 1) << "lead " << l + 1 << " beat at " << b << " s";
      }
    }
    std::printf(
        "[ residual ] %d Hz: 50-Hz amplitude %.2f before, %.2f after over the record, %.2f worst within a QRS (0.01 "
        "mV)\n",
        rate, worstBefore, worstAfter, worstInside);
    EXPECT_NEAR(worstBefore, 30, 1);
    EXPECT_LT(worstAfter, 0.5);
    EXPECT_LT(worstInside, 1.5);
  }
}

TEST(Filterer, PacedRecordingsKeepTheirStimuliAndLoseTheInterference) {
  for (const int rate : {500, 250}) {
    SCOPED_TRACE(rate);
    const SyntheticEcg noisy = synthetic(rate, 30, 10, 150), clean = synthetic(rate, 0, 10, 150);
    Options paced;
    paced.kd1 = 21;  // the kind code alone marks the recording paced
    const Outcome r = filter(noisy.channels, rate, paced);
    ASSERT_TRUE(r.filtered) << r.reason;
    double worst = 0;
    for (int l = 0; l < 12; ++l) {
      const auto& out = r.out[static_cast<std::size_t>(l)];
      worst = std::max(worst, mainsAmplitude(difference(out, clean.channels[static_cast<std::size_t>(l)]), rate));
      for (double b : noisy.beats) {
        // The stimulus 40 ms before each R keeps most of its height.
        const long s = std::lround((b - 0.040) * rate);
        const long at = peakNear(out, s, 2);
        EXPECT_GT(std::abs(static_cast<int>(out[static_cast<std::size_t>(at)])), 100)
            << "lead " << l + 1 << " stimulus at " << b - 0.04;
      }
    }
    std::printf("[ residual ] paced, %d Hz: 50-Hz amplitude %.2f after (30 before)\n", rate, worst);
    EXPECT_LT(worst, 3);
  }
}

TEST(Filterer, WhatCannotBeFilteredComesBackAsItWas) {
  const SyntheticEcg noisy = synthetic(500, 30);
  auto expectSource = [&](const Outcome& r, const Leads& source) {
    EXPECT_FALSE(r.filtered);
    EXPECT_FALSE(r.reason.empty());
    for (std::size_t l = 0; l < source.size(); ++l)
      for (std::size_t i = 0; i < source[l].size(); ++i) ASSERT_EQ(r.out[l][i], source[l][i]) << l << " " << i;
  };
  {
    SCOPED_TRACE("a paced recording the caller asked to leave alone");
    Options o;
    o.iwr = 1;
    o.peismek = true;
    expectSource(filter(noisy.channels, 500, o), noisy.channels);
  }
  {
    SCOPED_TRACE("a layout of no leads");
    Options o;
    o.ecgType = 3;
    expectSource(filter(noisy.channels, 500, o), noisy.channels);
  }
  {
    SCOPED_TRACE("a layout of twelve leads over six");
    Leads six(noisy.channels.begin(), noisy.channels.begin() + 6);
    Options o;
    o.ecgType = 0;
    expectSource(filter(six, 500, o), six);
  }
  {
    SCOPED_TRACE("no QRS complexes");
    Leads flat(12, std::vector<int>(5000, 37));
    expectSource(filter(flat, 500), flat);
  }
}

TEST(Filterer, TheFirstSampleAndLeadsOutsideTheLayoutAreFilled) {
  SyntheticEcg e = synthetic(500, 30);
  for (auto& lead : e.channels)
    for (int& v : lead) v += 400;  // an offset the first output sample must keep
  Options o;
  o.strok = 6;  // one column of the first six leads
  const Outcome r = filter(e.channels, 500, o);
  ASSERT_TRUE(r.filtered) << r.reason;
  for (int l = 0; l < 6; ++l)
    EXPECT_NEAR(r.out[static_cast<std::size_t>(l)][0], r.out[static_cast<std::size_t>(l)][1], 3) << l;
  for (int l = 6; l < 12; ++l)
    for (std::size_t i = 0; i < e.channels[0].size(); i += 111)
      ASSERT_EQ(r.out[static_cast<std::size_t>(l)][i], e.channels[static_cast<std::size_t>(l)][i]);
}

TEST(Filterer, RecordingsItsTablesCannotHoldAreRefused) {
  auto f = std::make_unique<TFilterer>();
  auto source = std::make_unique<TTestECG>();
  plat::zeroFill(*source);
  auto refused = [&](int leads, int seconds, int rate) {
    f->LeadsCount = leads;
    f->LenghtECGSec = seconds;
    f->Frequency = rate;
    f->Strok = leads;
    EXPECT_THROW(f->setSource(*source), std::invalid_argument) << leads << " " << seconds << " " << rate;
  };
  refused(12, 61, 1000);
  refused(12, 121, 500);
  refused(12, 10, 400);
  refused(13, 10, 500);
  refused(0, 10, 500);
  refused(12, 0, 500);
  EXPECT_THROW(f->filterData(), std::logic_error);
}

TEST(Filterer, LongPacedRecordingsAreSearchedForTheirStimuli) {
  // 60 s at 1000 per second and 120 s at 500: the spike search runs at
  // least once however long the recording, and the bridged copies hold the
  // whole lead.
  for (const auto& [rate, seconds] : std::vector<std::pair<int, int>>{{1000, 60}, {500, 120}, {500, 10}}) {
    SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(seconds) + " s");
    const SyntheticEcg e = synthetic(rate, 20, seconds, 150);
    auto f = std::make_unique<TFilterer>();
    f->LeadsCount = 12;
    f->Frequency = rate;
    f->LenghtECGSec = seconds;
    f->Strok = 12;
    f->ishkd2 = 21;
    auto source = std::make_unique<TTestECG>();
    for (long l = 1; l <= 12; ++l)
      for (long i = 1; i <= static_cast<long>(e.channels[0].size()); ++i)
        (*source)[l][i] =
            static_cast<std::int16_t>(e.channels[static_cast<std::size_t>(l - 1)][static_cast<std::size_t>(i - 1)]);
    f->setSource(*source);
    f->setEGCType(1, 0, false);
    ASSERT_TRUE(f->filterData()) << f->Reason();
    const auto beats = static_cast<int>(e.beats.size());
    EXPECT_GE(f->SpikeCount(1), beats * 9 / 10);
    EXPECT_LE(f->SpikeCount(1), beats + 2);
    EXPECT_NEAR(f->CycleCount(1), beats, 2);
  }
}

namespace {

// An EDF of the system's form holding the leads (channel c, lead code c).
std::string edfOf(const Leads& leads, int rate) {
  TQ12ECGObj e;
  const auto seconds = static_cast<std::uint16_t>(leads[0].size() / static_cast<std::size_t>(rate));
  e.SetECGSize(static_cast<std::uint8_t>(leads.size()), seconds, static_cast<std::uint16_t>(rate));
  e.SetECGType(MAIN_ECG);
  e.SetStrok(static_cast<std::uint8_t>(leads.size()));
  TUnPackedECG samples;
  for (std::size_t c = 0; c < leads.size(); ++c) {
    e.SetLeads(static_cast<int>(c) + 1, static_cast<int>(c) + 1);
    samples.emplace_back(leads[c].begin(), leads[c].end());
  }
  EXPECT_TRUE(e.AssignECG(samples));
  auto study = std::make_unique<TPacientInfo>();
  study->SetInputDate(plat::encodeDateTime({2024, 1, 10, 9, 0, 0, 0}));
  TEDFExportHelper w(*study);
  w.setQ12ECG(e);
  return w.createEDFStream(0, seconds, true);
}

// The QRS peaks the engine's R-vertex search finds in every lead of the
// recording (250-Hz sample numbers), from its analysis-state trace.
std::vector<std::vector<int>> engineQrsPeaks(const std::string& edf, const TempDir& dir, const std::string& name) {
  const auto folder = dir / name;
  std::filesystem::create_directories(folder);
  reftables::writeTables(reftables::madeUpTables(), folder / "us");
  setenv("Q12_ENGINE_STATE_DIR", (folder / "state").c_str(), 1);
  const std::int32_t rc = engineLibrary().run(enginetest::listRequest({enginetest::item(edf)}, folder.string()));
  unsetenv("Q12_ENGINE_STATE_DIR");
  EXPECT_EQ(rc, 0);
  std::vector<std::vector<int>> peaks;
  for (const auto& f : std::filesystem::directory_iterator(folder / "state")) {
    if (f.path().filename().string().find("-main-current-load.json") == std::string::npos) continue;
    const nlohmann::json t = nlohmann::json::parse(readFile(f.path()))["tables"];
    for (std::size_t l = 0; l < t["QrsCount"].size(); ++l) {
      std::vector<int> lead;
      for (int k = 0; k < t["QrsCount"][l].get<int>(); ++k)
        lead.push_back(t["QrsPeak"][l][static_cast<std::size_t>(k) + 1].get<int>());
      peaks.push_back(std::move(lead));
    }
  }
  return peaks;
}

// The leads of a recording at the rates it is filtered at: its own, and 250
// per second (pair means) for a 500-Hz recording.
std::vector<std::pair<int, Leads>> recordingAtItsRates(const TQ12ECGObj& e) {
  Leads leads(e.LeadsCount(), std::vector<int>(static_cast<std::size_t>(e.LenghtECG())));
  for (int c = 1; c <= e.LeadsCount(); ++c)
    for (long k = 1; k <= e.LenghtECG(); ++k)
      leads[static_cast<std::size_t>(c - 1)][static_cast<std::size_t>(k - 1)] = e.GetECG(c, k);
  std::vector<std::pair<int, Leads>> rates{{static_cast<int>(e.Frequency()), leads}};
  if (e.Frequency() == 500) {
    for (auto& lead : leads) {
      for (std::size_t k = 0; 2 * k + 1 < lead.size(); ++k)
        lead[k] = static_cast<int>(std::lround(0.5 * (lead[2 * k] + lead[2 * k + 1])));
      lead.resize(lead.size() / 2);
    }
    rates.emplace_back(250, std::move(leads));
  }
  return rates;
}

} // namespace

TEST(Filterer, RealRecordingsKeepTheirQRSPeaks) {
  Q12_REQUIRE_SHARED_DATA();
  ASSERT_TRUE(engineLibrary().loaded());
  TempDir dir;
  for (const char* name : {"ptb_s0010_500hz_10s.edf", "ptb_s0010_1000hz_38s.edf", "mitdb100_500hz_60s_w0.edf",
                           "mitdb100_500hz_60s_w1.edf", "mitdb100_500hz_60s_w2.edf"}) {
    SCOPED_TRACE(name);
    TEDFImportHelper in;
    in.readEDF(sharedFile(std::string("edf/") + name).string());
    const TQ12ECGObj& e = *in.getQ12ECG();
    // The 500-Hz recordings also at 250 per second, the rate whose
    // subtraction works on the 250-Hz signal itself.
    for (const auto& [rate, leads] : recordingAtItsRates(e)) {
      SCOPED_TRACE(rate);
      const Outcome r = filter(leads, rate);
      ASSERT_TRUE(r.filtered) << r.reason;
      Leads out;
      for (const auto& l : r.out) out.emplace_back(l.begin(), l.end());

    // Every complex the engine's R-vertex search finds in the original: in
    // each lead, within 40 ms of it, the samples change little, and the
    // peak of the complex (the sample farthest from the window's mean)
    // stays within a sample of the rate the filter works at, wherever it
    // stands out of the rest of the complex by more than 0.03 mV (the two
    // lobes of a notched complex or a flat top have no single place).
      const auto before = engineQrsPeaks(edfOf(leads, rate), dir, std::string(name) + "-raw-" + std::to_string(rate));
      const auto after = engineQrsPeaks(edfOf(out, rate), dir, std::string(name) + "-filtered-" + std::to_string(rate));
      ASSERT_GE(before.size(), leads.size());
      ASSERT_GE(after.size(), leads.size());
      const long w = rate / 25, tolerance = rate == 1000 ? 2 : 1;
      const double kTie = 3;  // 0.03 mV
      long peaks = 0, ties = 0, moved = 0, largest = 0, engineBoth = 0, engineMoved = 0;
      for (std::size_t l = 0; l < leads.size(); ++l) {
        const auto& x = leads[l];
        const auto& y = out[l];
        for (std::size_t k = 0; k < before[l].size(); ++k) {
          if (k < after[l].size() && before[l][k] > 0 && after[l][k] > 0) {
            ++engineBoth;
            engineMoved += std::abs(after[l][k] - before[l][k]) > 1;
          }
          if (before[l][k] <= 0) continue;
          const long c = static_cast<long>(before[l][k]) * rate / 250;
          if (c < w || c + w >= static_cast<long>(x.size())) continue;
          double mean = 0;
          long change = 0;
          for (long i = c - w; i <= c + w; ++i) {
            mean += x[static_cast<std::size_t>(i)];
            change = std::max<long>(change, std::abs(y[static_cast<std::size_t>(i)] - x[static_cast<std::size_t>(i)]));
          }
          mean /= static_cast<double>(2 * w + 1);
          largest = std::max(largest, change);
          auto farthest = [&](const auto& v) {
            long best = c - w;
            for (long i = c - w; i <= c + w; ++i)
              if (std::abs(v[static_cast<std::size_t>(i)] - mean) > std::abs(v[static_cast<std::size_t>(best)] - mean))
                best = i;
            return best;
          };
          const long p = farthest(x);
          const double top = std::abs(x[static_cast<std::size_t>(p)] - mean);
          bool standsOut = true;
          for (long i = c - w; i <= c + w; ++i)
            if (std::abs(i - p) > tolerance && top - std::abs(x[static_cast<std::size_t>(i)] - mean) <= kTie)
              standsOut = false;
          if (!standsOut) {
            ++ties;
            continue;
          }
          ++peaks;
          moved += std::abs(farthest(y) - p) > tolerance;
        }
      }
      double diff2 = 0, mainsBefore = 0, mainsAfter = 0;
      for (std::size_t l = 0; l < leads.size(); ++l) {
        const std::vector<double> raw(leads[l].begin(), leads[l].end()), filtered(out[l].begin(), out[l].end());
        mainsBefore = std::max(mainsBefore, mainsAmplitude(raw, rate));
        mainsAfter = std::max(mainsAfter, mainsAmplitude(filtered, rate));
        for (std::size_t i = 0; i < raw.size(); ++i) diff2 += (filtered[i] - raw[i]) * (filtered[i] - raw[i]);
      }
      std::printf(
          "[ real     ] %s at %d Hz: %ld QRS peaks checked (%ld lobes of notched complexes not), %ld moved; largest "
          "change within a complex %ld; change %.2f rms; 50-Hz amplitude %.2f before, %.2f after (0.01 mV); "
          "the engine's R vertices: %ld found in both, %ld moved by more than a 250-Hz sample\n",
          name, rate, peaks, ties, moved, largest,
          std::sqrt(diff2 / static_cast<double>(leads.size() * leads[0].size())), mainsBefore, mainsAfter, engineBoth,
          engineMoved);
      EXPECT_GT(peaks, static_cast<long>(leads.size()) * e.LenghtECGSec() / 3);
      EXPECT_EQ(moved, 0);
      EXPECT_LE(largest, 15);
    }
  }
}

TEST(Filterer, AnySignalComesBackWithoutFailure) {
  // Noise, full-scale square waves and lone needles: whatever the search
  // makes of them, the filter ends and hands back a whole output.
  std::mt19937 random(7);
  for (const int rate : {250, 500, 1000})
    for (const bool paced : {false, true})
      for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(std::to_string(rate) + (paced ? " paced " : " ") + std::to_string(kind));
        Leads leads(12, std::vector<int>(static_cast<std::size_t>(rate) * 4));
        std::uniform_int_distribution<int> any(-32768, 32767);
        for (auto& lead : leads)
          for (std::size_t i = 0; i < lead.size(); ++i)
            lead[i] = kind == 0 ? any(random) : kind == 1 ? ((i / 7) % 2 ? 32767 : -32768) : (i % 97 == 0 ? 30000 : 0);
        Options o;
        o.kd1 = paced ? 21 : 0;
        const Outcome r = filter(leads, rate, o);
        ASSERT_EQ(r.out.size(), 12u);
        for (const auto& lead : r.out) ASSERT_EQ(lead.size(), leads[0].size());
        if (!r.filtered) {
          EXPECT_FALSE(r.reason.empty());
          EXPECT_EQ(r.out[3][100], leads[3][100]);
        }
      }
}

TEST(Filterer, RealRecordingsLoseAddedMainsInterference) {
  // The real recordings carry little 50 Hz of their own: 0.3 mV of it is
  // added (phase moved lead by lead), at the rate of the file and, for the
  // 500-Hz files, at 250 per second. The result is compared with the
  // recording without the interference: over the record at every rate; at
  // 250 per second also within the complexes. (At 500 Hz a complex whose
  // interference the neighbouring periods do not give cleanly keeps the
  // one-period moving average, which blunts a narrow R wave.)
  Q12_REQUIRE_SHARED_DATA();
  for (const char* name : {"ptb_s0010_500hz_10s.edf", "ptb_s0010_1000hz_38s.edf", "mitdb100_500hz_60s_w0.edf"}) {
    SCOPED_TRACE(name);
    TEDFImportHelper in;
    in.readEDF(sharedFile(std::string("edf/") + name).string());
    const TQ12ECGObj& e = *in.getQ12ECG();
    for (const auto& [rate, clean] : recordingAtItsRates(e)) {
      SCOPED_TRACE(rate);
      Leads noisy = clean;
      for (std::size_t l = 0; l < noisy.size(); ++l)
        for (std::size_t i = 0; i < noisy[l].size(); ++i)
          noisy[l][i] += static_cast<int>(
              std::lround(30 * std::sin(2 * std::numbers::pi * 50.0 * static_cast<double>(i) / rate + 0.5 * l)));
      const Outcome r = filter(noisy, rate), reference = filter(clean, rate);
      ASSERT_TRUE(r.filtered) << r.reason;
      ASSERT_TRUE(reference.filtered) << reference.reason;
      double worst = 0, worstInside = 0;
      long moved = 0, peaks = 0;
      const long w = rate / 25, tolerance = rate == 1000 ? 2 : 1;
      for (std::size_t l = 0; l < noisy.size(); ++l) {
        const std::vector<double> after = difference(r.out[l], clean[l]);
        worst = std::max(worst, mainsAmplitude(after, rate));
        // Every second, the largest complex: its peak in the filtered noisy
        // recording where the filter puts it in the recording without
        // interference, and little 50 Hz left around it.
        for (long s = 0; (s + 1) * rate <= static_cast<long>(clean[l].size()); ++s) {
          const long c = peakNear(reference.out[l], s * rate + rate / 2, rate / 2 - w);
          if (c < w || c + w >= static_cast<long>(clean[l].size())) continue;
          ++peaks;
          moved += std::abs(peakNear(r.out[l], c, w) - c) > tolerance;
          worstInside = std::max(worstInside, mainsAmplitude(after, rate, static_cast<std::size_t>(c - w),
                                                             static_cast<std::size_t>(c + w)));
        }
      }
      std::printf(
          "[ real+50  ] %s at %d Hz: 50-Hz amplitude 30 added, %.2f left over the record, %.2f worst within "
          "a complex (0.01 mV); %ld of %ld peaks moved\n",
          name, rate, worst, worstInside, moved, peaks);
      EXPECT_LT(worst, 1.5);
      if (rate == 250) {
        EXPECT_LT(worstInside, 2.5);
        EXPECT_EQ(moved, 0);
      }
    }
  }
}
