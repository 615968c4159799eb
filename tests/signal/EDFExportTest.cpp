// The EDF writer: the form of its header and data, and every file it
// writes read back by independent readers (EDFlib, biosig's save2gdf) and
// by the system's own EDF reader with the same samples, for the layouts,
// rates and sample units a study holds and for the real recordings.
#include "service/signal/UEDFExportHelper.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "core/UEDFImportHelper.h"
#include "platform/Base64.h"
#include "platform/DateTime.h"
#include "tests/support/EdflibReader.h"
#include "tests/support/TestSupport.h"

using namespace q12;
using namespace testsupport;

namespace {

// A study record as the analysis object holds it after a study load.
std::unique_ptr<TPacientInfo> study(TSex sex = TSex::sMale) {
  auto s = std::make_unique<TPacientInfo>();
  s->SetPacientNum(42);
  s->SetSex(sex);
  s->SetBirthYear(1961);
  s->SetBirthday(plat::encodeDate(1961, 7, 9));
  s->SetInputDate(plat::encodeDateTime({2024, 3, 5, 14, 7, 9, 0}));
  return s;
}

struct EcgShape {
  int leads = 12;
  int strok = 12;
  int seconds = 10;
  int rate = 500;
  int amplitude = 0;
  std::vector<int> codes;   // lead code per channel; empty: 1 .. leads
  std::vector<int> sorted;  // display-order code per channel; empty: none
  int samples = -1;         // samples per channel held; -1: seconds x rate
};

// Sample k (1-based) of channel c: distinct per channel, both signs.
std::int16_t value(int c, long k) { return static_cast<std::int16_t>(c * 37 - 250 + (k * 7 + c) % 301 - 150); }

EcgShape shape(int leads, int strok, int seconds = 10, int rate = 500) {
  EcgShape s;
  s.leads = leads;
  s.strok = strok;
  s.seconds = seconds;
  s.rate = rate;
  return s;
}

std::unique_ptr<TQ12ECGObj> ecg(const EcgShape& s) {
  auto e = std::make_unique<TQ12ECGObj>();
  e->SetAmplitude(static_cast<std::uint16_t>(s.amplitude));
  e->SetECGSize(static_cast<std::uint8_t>(s.leads), static_cast<std::uint16_t>(s.seconds),
                static_cast<std::uint16_t>(s.rate));
  e->SetECGType(MAIN_ECG);
  e->SetStrok(static_cast<std::uint8_t>(s.strok));
  for (int c = 1; c <= s.leads; ++c) {
    e->SetLeads(c, s.codes.empty() ? c : s.codes[static_cast<std::size_t>(c - 1)]);
    if (!s.sorted.empty()) e->SetSortedLeads(c, s.sorted[static_cast<std::size_t>(c - 1)]);
  }
  const long n = static_cast<long>(s.seconds) * s.rate;
  const long held = s.samples < 0 ? n : s.samples;
  TUnPackedECG leads(static_cast<std::size_t>(s.leads), std::vector<std::int16_t>(static_cast<std::size_t>(n), 0));
  for (int c = 1; c <= s.leads; ++c)
    for (long k = 1; k <= held; ++k)
      leads[static_cast<std::size_t>(c - 1)][static_cast<std::size_t>(k - 1)] = value(c, k);
  EXPECT_TRUE(e->AssignECG(leads));
  return e;
}

std::string field(const std::string& file, std::size_t at, std::size_t width) {
  std::string f = file.substr(at, width);
  while (!f.empty() && f.back() == ' ') f.pop_back();
  return f;
}

// Per-signal field k (0-based position within the per-signal part) of signal i.
std::string signalField(const std::string& file, int ns, std::size_t before, std::size_t width, int i) {
  return field(file, 256 + static_cast<std::size_t>(ns) * before + width * static_cast<std::size_t>(i), width);
}

std::int16_t le16(const std::string& b, std::size_t at) {
  return static_cast<std::int16_t>(
      static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8));
}

class EDFExport : public ::testing::Test {
protected:
  TempDir dir;
  std::unique_ptr<TPacientInfo> rec = study();

  std::string write(const EcgShape& s, int start = 0, int end = 10, bool oneSecond = true) {
    auto e = ecg(s);
    TEDFExportHelper w(*rec);
    w.setQ12ECG(*e);
    return w.createEDFStream(start, end, oneSecond);
  }
};

} // namespace

TEST_F(EDFExport, TwelveLeadsInTwoGroupsOfOneSecondRecords) {
  EcgShape s;
  s.strok = 6;
  s.sorted = {1, 2, 3, 7, 8, 9, 4, 5, 6, 10, 11, 12};  // the display order a study load gives
  const std::string f = write(s);
  ASSERT_EQ(f.size(), 123328u);
  EXPECT_EQ(field(f, 0, 8), "0");
  EXPECT_EQ(field(f, 8, 80), " _M_09.07.1961_");
  EXPECT_EQ(field(f, 88, 80), "G G1(I,II,III,V1,V2,V3) G2(R,L,F,V4,V5,V6)");
  EXPECT_EQ(f.substr(168, 16), "05.03.2414.07.09");
  EXPECT_EQ(field(f, 184, 8), "3328");
  EXPECT_EQ(field(f, 192, 44), "");
  EXPECT_EQ(field(f, 236, 8), "10");
  EXPECT_EQ(field(f, 244, 8), "1");
  EXPECT_EQ(field(f, 252, 4), "12");
  const char* labels[] = {"ECG I-Ref",   "ECG II-Ref",  "ECG III-Ref", "ECG V1-Ref", "ECG V2-Ref", "ECG V3-Ref",
                          "ECG AVR-Ref", "ECG AVL-Ref", "ECG AVF-Ref", "ECG V4-Ref", "ECG V5-Ref", "ECG V6-Ref"};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(signalField(f, 12, 0, 16, i), labels[i]);
    EXPECT_EQ(signalField(f, 12, 16 + 80, 8, i), "mV");
    EXPECT_EQ(signalField(f, 12, 16 + 80 + 8, 8, i), "-12.0");
    EXPECT_EQ(signalField(f, 12, 16 + 80 + 16, 8, i), "12.0");
    EXPECT_EQ(signalField(f, 12, 16 + 80 + 24, 8, i), "-12000");
    EXPECT_EQ(signalField(f, 12, 16 + 80 + 32, 8, i), "12000");
    EXPECT_EQ(signalField(f, 12, 16 + 80 + 40, 80, i), "NF:off");
    EXPECT_EQ(signalField(f, 12, 16 + 80 + 40 + 80, 8, i), "500");
  }
  // Record 1, signal 4 (V1, channel 7), sample 3: position 500 + 3 of the channel, in uV.
  EXPECT_EQ(le16(f, 3328 + (1 * 12 * 500 + 3 * 500 + 2) * 2), value(7, 503) * 10);
}

TEST_F(EDFExport, LayoutsAndUnitsTheHeaderTells) {
  {
    SCOPED_TRACE("a record without leads per column is one group");
    EcgShape s;
    s.strok = 0;
    EXPECT_EQ(field(write(s), 88, 80), "");
  }
  {
    SCOPED_TRACE("three groups of four");
    EcgShape s;
    s.strok = 4;
    EXPECT_EQ(field(write(s), 88, 80), "G G1(I,II,V1,V2) G2(III,R,V3,V4) G3(L,F,V5,V6)");
  }
  {
    SCOPED_TRACE("six leads in two columns name no twelve-lead groups");
    EcgShape s;
    s.leads = 6;
    s.strok = 3;
    EXPECT_EQ(field(write(s), 88, 80), "");
  }
  {
    SCOPED_TRACE("patient data: the study number, never the name; the female sex");
    rec = study(TSex::sFemale);
    auto e = ecg(EcgShape{});
    TPatient p;
    p.SetName("ИВАНОВ ИВАН");
    TEDFExportHelper w(*rec);
    w.setQ12ECG(*e);
    w.includePatientData(p);
    EXPECT_EQ(field(w.createEDFHeaderString(true), 8, 80), "pat00042_A_B_F_09.07.1961_");
  }
  {
    SCOPED_TRACE("samples in uV are written as they are");
    EcgShape s;
    s.amplitude = 1000;
    const std::string f = write(s);
    EXPECT_EQ(le16(f, 3328 + 2), value(1, 2));
  }
}

TEST_F(EDFExport, EverySecondIsWrittenAndMissingSamplesAreZero) {
  EcgShape s;
  s.seconds = 20;
  s.samples = 7000;  // the channels end within second 15
  const std::string f = write(s, 0, 10);
  EXPECT_EQ(field(f, 236, 8), "20");
  ASSERT_EQ(f.size(), 3328u + 12u * 20 * 500 * 2);
  const std::size_t record = 12 * 500 * 2;
  EXPECT_EQ(le16(f, 3328 + 13 * record + 499 * 2), value(1, 13 * 500 + 500) * 10);
  EXPECT_EQ(le16(f, 3328 + 14 * record), 0);
  EXPECT_EQ(le16(f, 3328 + 19 * record + record - 2), 0);
}

TEST_F(EDFExport, NehbLeadsAreWrittenFromTheirChannels) {
  EcgShape s = shape(3, 3, 1);
  s.codes = {13, 14, 15};
  const std::string f = write(s);
  EXPECT_EQ(signalField(f, 3, 0, 16, 0), "ECG D-Ref");
  EXPECT_EQ(signalField(f, 3, 0, 16, 2), "ECG J-Ref");
  for (int i = 1; i <= 3; ++i)
    for (long k = 1; k <= 500; k += 50)
      EXPECT_EQ(le16(f, 1024 + ((i - 1) * 500 + (k - 1)) * 2), value(i, k) * 10) << i << " " << k;
}

TEST_F(EDFExport, SamplesBeyondTheDigitalRangeAreHeldAtItsEnds) {
  auto e = ecg(shape(1, 1, 1, 250));
  TUnPackedECG leads(1, std::vector<std::int16_t>(250, 0));
  leads[0][0] = 1199;     // 11,990 uV: inside
  leads[0][1] = 1201;     // 12,010 uV: beyond +12 mV
  leads[0][2] = 4000;     // 40,000 uV: would not fit 16 bits
  leads[0][3] = -32768;   // far below
  ASSERT_TRUE(e->AssignECG(leads));
  TEDFExportHelper w(*rec);
  w.setQ12ECG(*e);
  const std::string f = w.createEDFStream(0, 1, true);
  EXPECT_EQ(le16(f, 512 + 0), 11990);
  EXPECT_EQ(le16(f, 512 + 2), 12000);
  EXPECT_EQ(le16(f, 512 + 4), 12000);
  EXPECT_EQ(le16(f, 512 + 6), -12000);
}

TEST_F(EDFExport, ASingleRecordHeaderTellsWhatIsWritten) {
  EcgShape s;
  s.seconds = 12;
  // An end second short of the ECG: the header still describes the twelve
  // seconds that follow it.
  const std::string f = write(s, 0, 10, false);
  EXPECT_EQ(field(f, 236, 8), "1");
  EXPECT_EQ(field(f, 244, 8), "12");
  EXPECT_EQ(signalField(f, 12, 16 + 80 + 40 + 80, 8, 0), "6000");
  ASSERT_EQ(f.size(), 3328u + 12u * 6000 * 2);
  // Signal 2 follows all 6,000 samples of signal 1.
  EXPECT_EQ(le16(f, 3328 + 6000 * 2), value(2, 1) * 10);
  const EdflibRecording r = readWithEdflib([&] {
    const auto p = dir / "single.edf";
    writeFile(p, f);
    return p;
  }());
  ASSERT_EQ(r.error, 0);
  EXPECT_EQ(r.signals[11].digital.back(), value(12, 6000) * 10);
}

TEST_F(EDFExport, AValueLongerThanItsFieldIsRefused) {
  // A single record of an ECG this long needs ten digits for its samples.
  auto e = std::make_unique<TQ12ECGObj>();
  e->SetECGSize(1, 60000, 60000);
  TEDFExportHelper w(*rec);
  w.setQ12ECG(*e);
  EXPECT_THROW(w.createEDFHeaderString(false), EEDFExportError);
  TQ12ECGObj none;
  w.setQ12ECG(none);
  EXPECT_THROW(w.createEDFStream(0, 10, true), EEDFExportError);
}

TEST_F(EDFExport, TheBase64FormIsOneLineOfTheFile) {
  auto e = ecg(shape(3, 3, 2, 250));
  TEDFExportHelper w(*rec);
  w.setQ12ECG(*e);
  const std::string text = w.createEDFBase64String(0, 2, true);
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  const std::vector<std::uint8_t> bytes = plat::base64Decode(text);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), w.createEDFStream(0, 2, true));
}

// ---------------------------------------------------------------------------
// Read back by independent readers and by the system's own.

namespace {

struct Readback {
  const char* name;
  EcgShape shape;
  bool oneSecond = true;
};

// What biosig makes of the file: exit code, and the samples of each channel
// (mV) when it could convert it.
int biosigSamples(const std::filesystem::path& edf, const TempDir& dir, std::vector<std::vector<double>>* samples) {
  const auto folder = dir / "biosig";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const int rc =
      runCommand("save2gdf -f=ASCII '" + edf.string() + "' '" + (folder / "out.ascii").string() + "' > /dev/null 2>&1");
  if (rc != 0 || !samples) return rc;
  samples->clear();
  for (int c = 1;; ++c) {
    std::ifstream in(folder / ((c < 10 ? "out.a0" : "out.a") + std::to_string(c)));
    if (!in) break;
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    samples->push_back(std::move(v));
  }
  return rc;
}

// Checks the file against the ECG it was written from.
void expectReadBackAlike(const std::string& file, const TQ12ECGObj& e, const TempDir& dir, bool biosig) {
  const auto path = dir / "written.edf";
  writeFile(path, file);
  const int ns = e.LeadsCount();
  const long n = static_cast<long>(e.LenghtECGSec()) * e.Frequency();
  const int scale = e.Amplitude() == 1000 ? 1 : 10;
  // Lead code c lies in channel c; the Nehb leads of a three-lead record in
  // the channels that carry their codes.
  auto channelOf = [&](int i) {
    bool sorted = false;
    for (int c = 1; c <= ns; ++c) sorted = sorted || e.GetSortedLeads(c) != 0;
    const int code = sorted ? e.GetSortedLeads(i) : e.GetLeads(i);
    if (code > ns)
      for (int c = 1; c <= ns; ++c)
        if (e.GetLeads(c) == code) return c;
    return code;
  };
  auto expected = [&](int i, long k) {
    return std::clamp(static_cast<int>(e.GetECG(channelOf(i), static_cast<std::int32_t>(k))) * scale, -12000, 12000);
  };

  const EdflibRecording r = readWithEdflib(path);
  ASSERT_EQ(r.error, 0) << "EDFlib refused the file";
  ASSERT_EQ(static_cast<int>(r.signals.size()), ns);
  for (int i = 1; i <= ns; ++i) {
    const EdflibSignal& g = r.signals[static_cast<std::size_t>(i - 1)];
    ASSERT_EQ(static_cast<long>(g.digital.size()), n);
    for (long k = 1; k <= n; ++k)
      ASSERT_EQ(g.digital[static_cast<std::size_t>(k - 1)], expected(i, k)) << i << " " << k;
    EXPECT_NEAR(g.physical[7], expected(i, 8) / 1000.0, 1e-9);
  }

  TEDFImportHelper own;
  ASSERT_EQ(own.readEDF(path.string()), 1);
  const TQ12ECGObj& back = *own.getQ12ECG();
  ASSERT_EQ(back.LeadsCount(), ns);
  ASSERT_EQ(back.Frequency(), e.Frequency());
  ASSERT_EQ(back.LenghtECGSec(), e.LenghtECGSec());
  for (int i = 1; i <= ns; ++i) {
    // The reader puts signal i into the channel of its lead code; it
    // replaces the last sample of every lead by the one before.
    const int c = channelOf(i);
    ASSERT_GE(c, 1);
    for (long k = 1; k < n; ++k)
      ASSERT_EQ(back.GetECG(c, static_cast<std::int32_t>(k)), roundReference(expected(i, k) / 10.0)) << i << " " << k;
  }

  if (biosig) {
    std::vector<std::vector<double>> b;
    ASSERT_EQ(biosigSamples(path, dir, &b), 0) << "save2gdf refused the file";
    ASSERT_EQ(static_cast<int>(b.size()), ns);
    for (int i = 1; i <= ns; ++i) {
      ASSERT_EQ(static_cast<long>(b[static_cast<std::size_t>(i - 1)].size()), n);
      for (long k = 1; k <= n; k += 97)
        EXPECT_NEAR(b[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(k - 1)], expected(i, k) / 1000.0, 5e-4);
    }
  }
}

} // namespace

TEST_F(EDFExport, IndependentReadersAndTheOwnReaderReadTheSameSamples) {
  std::vector<Readback> cases;
  auto add = [&](const char* name, const EcgShape& shape, bool oneSecond = true) {
    cases.push_back({name, shape, oneSecond});
  };
  add("12 leads, one column, 500 Hz", shape(12, 12));
  EcgShape two = shape(12, 6);
  two.sorted = {1, 2, 3, 7, 8, 9, 4, 5, 6, 10, 11, 12};
  add("12 leads in two groups", two);
  EcgShape three = shape(12, 4);
  three.sorted = {1, 2, 7, 8, 3, 4, 9, 10, 5, 6, 11, 12};
  add("12 leads in three groups", three);
  EcgShape micro = shape(12, 12, 5, 1000);
  micro.amplitude = 1000;
  add("12 leads at 1000 Hz, samples in uV", micro);
  add("12 leads at 250 Hz, 30 s", shape(12, 12, 30, 250));
  EcgShape nehb = shape(3, 3);
  nehb.codes = {13, 14, 15};
  add("three Nehb leads", nehb);
  add("six limb leads", shape(6, 6, 4));
  add("one lead", shape(1, 1, 2, 250));
  add("a single record", shape(12, 12, 6), false);
  for (const Readback& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = ecg(c.shape);
    TEDFExportHelper w(*rec);
    w.setQ12ECG(*e);
    expectReadBackAlike(w.createEDFStream(0, std::min<int>(c.shape.seconds, 10), c.oneSecond), *e, dir, true);
  }
}

TEST_F(EDFExport, RealRecordingsTravelUnchanged) {
  Q12_REQUIRE_SHARED_DATA();
  for (const auto& path : sharedEdfFiles()) {
    if (path.parent_path().filename() != "edf") continue;
    SCOPED_TRACE(path.filename().string());
    TEDFImportHelper in;
    in.readEDF(path.string());
    TQ12ECGObj& e = *in.getQ12ECG();
    TEDFExportHelper w(*rec);
    w.setQ12ECG(e);
    const std::string file = w.createEDFStream(0, std::min<int>(e.LenghtECGSec(), 10), true);
    expectReadBackAlike(file, e, dir, path.filename().string().starts_with("ptb_s0010_500"));
    // The writer's file of a recording in the system's form holds its samples.
    const EdflibRecording original = readWithEdflib(path), copy = readWithEdflib(dir / "written.edf");
    for (std::size_t s = 0; s < original.signals.size(); ++s)
      for (std::size_t k = 0; k + 1 < original.signals[s].digital.size(); ++k)
        ASSERT_NEAR(copy.signals[s].digital[k], original.signals[s].digital[k], 5) << s << " " << k;
  }
}
