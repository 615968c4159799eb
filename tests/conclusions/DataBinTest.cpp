// data.bin written from ECG rows of a real database and read back through
// the intake's own reader of the file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <sstream>

#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/Q12ECG.h"
#include "core/unitMyException.h"
#include "platform/Cp1251.h"
#include "service/intake/DataBin.h"
#include "service/intake/tele_qxw_work.h"
#include "tests/backend/Seed.h"
#include "tests/support/EdflibReader.h"

using namespace q12;
namespace fs = std::filesystem;

namespace {

struct Row {
  int type = 0, strok = 12, frequency = 500, amplitude = 100, lengthSec = 10, leadsCount = 12;
  std::vector<std::uint8_t> leads{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
};

const std::vector<std::string> kNumbers12{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
const std::vector<std::string> kGroups4{"I", "II", "Vx", "Vy", "I", "II", "Vx", "Vy", "I", "II", "Vx", "Vy"};
const std::vector<std::string> kGroups12{"I", "II", "Vx", "Vy", "5", "6", "7", "8", "9", "10", "11", "12"};
// Eight of twelve channels carry leads (an EDF recording of eight leads).
const std::vector<int> kEightOfTwelve{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0};

// Lead codes of channels 1, 2, ...; the rest 0.
std::vector<std::uint8_t> leadCodes(std::initializer_list<int> codes) {
  std::vector<std::uint8_t> v(12, 0);
  std::size_t i = 0;
  for (int c : codes) v[i++] = static_cast<std::uint8_t>(c);
  return v;
}

// The row layouts of the tables (12 leads by 12 at 500 Hz unless changed).
struct Layouts {
  Row six, t13, raw, strok6, strok4, strok3, t20, t20by12, one, t18, t19, two, three, eight;
  Layouts() {
    six.strok = 6;
    six.leads = leadCodes({1, 2, 3, 4, 5, 6});
    t13.type = 13;
    t13.lengthSec = 9;  // the length of a TYPE 13 row is always 5 seconds
    raw.amplitude = 1000;
    raw.frequency = 250;
    strok6.strok = 6;
    strok4.strok = 4;  // 3 or 4 leads per column still carry their samples
    strok3.strok = 3;
    t20.type = 20;
    t20.strok = 4;
    t20by12.type = 20;  // 12 leads per column: still one block of samples
    one.strok = 1;
    one.leads = leadCodes({8});
    t18.type = 18;  // two leads, 12 per column: still the two channels
    t18.leads = leadCodes({2, 8});
    t19.type = 19;
    t19.strok = 4;
    t19.leads = leadCodes({1, 2, 7, 12});
    // Main ECGs of an EDF recording of fewer leads, stored as its own leads.
    two.strok = 2;
    two.leadsCount = 2;
    two.leads = leadCodes({1, 2});
    three.strok = 3;
    three.leadsCount = 3;
    three.leads = leadCodes({1, 2, 3});
    eight.strok = 8;
    eight.leadsCount = 8;
    eight.leads = leadCodes({1, 2, 3, 4, 5, 6, 7, 8});
  }
};

// A small smooth test signal, different on every lead.
std::int16_t synthetic(int lead, long s) { return static_cast<std::int16_t>(lead * 10 + (s % 50) - 25); }

std::int16_t sampleAt(const std::string& image, std::size_t start, std::size_t channels, long s, std::size_t c) {
  std::int16_t v;
  std::memcpy(&v, image.data() + start + ((static_cast<std::size_t>(s) - 1) * channels + c) * 2, 2);
  return v;
}

class DataBinFile : public backendtest::Seeded {
protected:
  std::int32_t st = 0;
  fs::path out = dir / "out";
  void SetUp() override {
    Seeded::SetUp();
    st = study(patient("Сидоров", "С", "С"), {2024, 5, 8, 10, 11, 12, 0});
    fs::create_directories(out);
  }
  // Stores the row with the samples of channel c at s (1-based) from f.
  template <class F>
  void store(const Row& r, int recordLeads, int seconds, F&& f) {
    TQ12ECGObj ecg;
    ecg.SetECGType(static_cast<TECG_Type>(r.type));
    ecg.SetAmplitude(static_cast<std::uint16_t>(r.amplitude));
    ecg.SetECGSize(static_cast<std::uint8_t>(recordLeads), static_cast<std::uint16_t>(seconds),
                   static_cast<std::uint16_t>(r.frequency));
    TUnPackedECG leads(static_cast<std::size_t>(recordLeads),
                       std::vector<std::int16_t>(static_cast<std::size_t>(seconds) * r.frequency));
    for (int c = 0; c < recordLeads; ++c)
      for (std::size_t s = 0; s < leads[0].size(); ++s) leads[c][s] = f(c + 1, static_cast<long>(s) + 1);
    ASSERT_TRUE(ecg.AssignECG(leads));
    std::ostringstream bytes;
    ASSERT_GT(ecg.SaveToStreamECG(bytes, r.amplitude != 1000), 0);
    const std::string data = bytes.str();
    TQ12ECGObj back;
    back.SetECGType(static_cast<TECG_Type>(r.type));
    back.SetAmplitude(static_cast<std::uint16_t>(r.amplitude));
    back.SetECGSize(static_cast<std::uint8_t>(recordLeads), static_cast<std::uint16_t>(seconds),
                    static_cast<std::uint16_t>(r.frequency));
    std::istringstream in(data);
    ASSERT_GT(back.LoadFromStreamECG(in, r.amplitude != 1000), 0);
    stored.assign(12, std::vector<std::int16_t>(leads[0].size() + 1, 0));
    for (int c = 1; c <= recordLeads; ++c)
      for (std::size_t s = 1; s <= leads[0].size(); ++s)
        stored[c - 1][s] = back.GetECG(c, static_cast<std::int32_t>(s));
    testsupport::scalar(db(),
                        "insert into ecg (study_id, \"TYPE\", strok, frequency, amplitude, lenghtsec, leads_count, "
                        "leads, ecgdata) values (:s, :t, :k, :f, :a, :l, :n, :leads, :data) returning id",
                        {{"s", std::int64_t{st}},
                         {"t", std::int64_t{r.type}},
                         {"k", std::int64_t{r.strok}},
                         {"f", std::int64_t{r.frequency}},
                         {"a", std::int64_t{r.amplitude}},
                         {"l", std::int64_t{r.lengthSec}},
                         {"n", std::int64_t{r.leadsCount}},
                         {"leads", plat::db::Bytes(r.leads.begin(), r.leads.end())},
                         {"data", plat::db::Bytes(data.begin(), data.end())}});
  }
  std::string file() { return testsupport::readFile(out / "data.bin"); }
  // The file has the channel names, each with the range and enabled, and
  // one block of samples where channel i carries the stored lead carried[i]
  // (0: silence).
  testing::AssertionResult holds(const std::string& image, const std::vector<std::string>& names, std::int32_t range,
                                 const std::vector<int>& carried, long samples) {
    const TChannelTable table = ReadChannelTable(image);
    if (table.channels.size() != names.size())
      return testing::AssertionFailure() << table.channels.size() << " channels, expected " << names.size();
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto& ch = table.channels[i];
      if (ch.Name != names[i] || ch.Range != range || !ch.Enabled)
        return testing::AssertionFailure() << "channel " << i + 1 << ": " << ch.Name << " range " << ch.Range
                                           << ", expected " << names[i] << " range " << range;
    }
    const std::size_t n = names.size();
    if (image.size() != table.end + static_cast<std::size_t>(samples) * n * 2)
      return testing::AssertionFailure() << image.size() << " bytes for " << samples << " samples";
    for (long s : {1L, 2L, samples / 2, samples})
      for (std::size_t c = 0; c < n; ++c) {
        const int lead = carried[c];
        const std::int16_t want =
            lead == 0 ? 0 : stored[static_cast<std::size_t>(lead - 1)][static_cast<std::size_t>(s)];
        if (sampleAt(image, table.end, n, s, c) != want)
          return testing::AssertionFailure() << "s=" << s << " channel " << c + 1 << ": "
                                             << sampleAt(image, table.end, n, s, c) << ", expected " << want;
      }
    return testing::AssertionSuccess();
  }
  // The study's only ECG row := r.
  template <class F>
  void replaceRow(const Row& r, int recordLeads, int seconds, F&& f) {
    testsupport::scalar(db(), "delete from ecg where study_id=:s returning id", {{"s", std::int64_t{st}}});
    store(r, recordLeads, seconds, f);
  }
  // PTB s0010 (500 Hz, 10 s, 12 leads) stored as a main ECG row of raw
  // samples.
  void storeRealRecording() {
    real = testsupport::readWithEdflib(testsupport::sharedFile("edf/ptb_s0010_500hz_10s.edf"));
    ASSERT_EQ(real.signals.size(), 12u);
    Row r;
    r.amplitude = 1000;
    store(r, 12, 10, [&](int lead, long s) {
      return static_cast<std::int16_t>(
          real.signals[static_cast<std::size_t>(lead - 1)].digital[static_cast<std::size_t>(s - 1)]);
    });
  }
  // Reads the file through the intake reader: the samples of the leads that
  // differ from the real recording (5,000 per lead), and the grid.
  long differingFromReal(const fs::path& bin, std::initializer_list<long> leads) {
    LoadDATABin(bin.string(), grid);
    long n = 0;
    for (long lead : leads)
      for (long s = 1; s <= 5000; ++s)
        n += grid[lead][s] != real.signals[static_cast<std::size_t>(lead - 1)].digital[static_cast<std::size_t>(s - 1)];
    return n;
  }
  testsupport::EdflibRecording real;
  std::unique_ptr<tarr> held = std::make_unique<tarr>();
  tarr& grid = *held;
  // The samples of the stored row as the system's record reads them back
  // (the packed form keeps differences from each lead's first sample, and a
  // 12-lead row keeps III and aVL as the differences of the other leads).
  TUnPackedECG stored;
};

} // namespace

// The layouts of the main ECG rows: channel table, sample count and samples.
TEST_F(DataBinFile, LayoutsOfTheMainEcgRows) {
  struct Case {
    const char* what;
    Row row;
    int recordLeads, seconds;
    std::vector<std::string> names;
    std::int32_t range;
    long samples;  // per channel
  };
  const Layouts l;
  const Case cases[] = {
      {"12 leads", Row{}, 12, 10, kNumbers12, 100, 5000},
      {"12 leads by 6", l.strok6, 12, 10, kNumbers12, 6, 5000},
      {"12 leads by 4", l.strok4, 12, 10, kNumbers12, 100, 5000},
      {"12 leads by 3", l.strok3, 12, 10, kNumbers12, 100, 5000},
      {"6 leads", l.six, 6, 10, {"1", "2", "3", "4", "5", "6"}, 100, 5000},
      {"TYPE 13", l.t13, 12, 5, kNumbers12, 100, 2500},
      {"raw samples", l.raw, 12, 10, kNumbers12, 1000, 2500},
      {"TYPE 20", l.t20, 12, 10, kGroups4, 100, 5000},
      {"TYPE 20 by 12", l.t20by12, 12, 10, kGroups12, 100, 5000},
      {"2 leads of an EDF recording", l.two, 2, 10, {"I", "II"}, 100, 5000},
      {"3 leads of an EDF recording", l.three, 3, 10, kNumbers12, 100, 5000},
      {"8 leads of an EDF recording", l.eight, 8, 10, kNumbers12, 100, 5000},
  };
  for (const auto& c : cases) {
    replaceRow(c.row, c.recordLeads, c.seconds, synthetic);
    CreateData_Bin(base().MainDatabase(), st, out.string());
    // Channel i carries lead i of the record; channels beyond its leads are silent.
    std::vector<int> carried(c.names.size());
    for (std::size_t i = 0; i < carried.size(); ++i)
      carried[i] = static_cast<int>(i) < c.recordLeads ? static_cast<int>(i) + 1 : 0;
    EXPECT_TRUE(holds(file(), c.names, c.range, carried, c.samples)) << c.what;
    EXPECT_EQ(tm0i, c.samples) << c.what;
  }
}

TEST_F(DataBinFile, WorkingStateAndUnwritableRows) {
  store(Row{}, 12, 10, synthetic);
  CreateData_Bin(base().MainDatabase(), st, out.string());
  EXPECT_EQ(tm0i, 5000);
  EXPECT_EQ(tm0, 2500);
  EXPECT_EQ(oo.ecg_type.get(), 1);
  EXPECT_EQ(Ti5[7][7], stored[6][7]);
  EXPECT_NE(Ti5[7][7], 0);

  // Lead codes outside 1..12 and rows beyond 60,000 samples are refused;
  // the file already there stays as it was.
  const std::string before = file();
  struct Case {
    const char* what;
    Row row;
    int seconds;
    const char* patch = nullptr;  // applied to the stored row
  };
  Row badLead;
  badLead.leads[4] = 13;
  Row zeroLead;
  zeroLead.strok = 1;
  zeroLead.leads[0] = 0;
  Row tooLong;
  tooLong.frequency = 1000;
  tooLong.lengthSec = 61;
  // A negative rate and length whose product looks like a short recording.
  const char* negative = "update ecg set frequency=-1, lenghtsec=-10 where study_id=:s returning id";
  for (const auto& c : {Case{"lead 13", badLead, 10}, Case{"lead 0", zeroLead, 10}, Case{"61,000 samples", tooLong, 61},
                        Case{"negative rate and length", Row{}, 10, negative}}) {
    replaceRow(c.row, 12, c.seconds, synthetic);
    if (c.patch) testsupport::scalar(db(), c.patch, {{"s", std::int64_t{st}}});
    EXPECT_THROW(CreateData_Bin(base().MainDatabase(), st, out.string()), TMyException) << c.what;
    EXPECT_EQ(file(), before) << c.what;
  }
  const std::int32_t empty = study(0, {2024, 1, 1, 0, 0, 0, 0});
  EXPECT_THROW(CreateData_Bin(base().MainDatabase(), empty, out.string()), TMyException);
}

// A real 12-lead recording (PTB s0010, 500 Hz, 10 s) stored as raw samples
// comes back through the intake reader sample for sample.
TEST_F(DataBinFile, RealRecordingReadsBackThroughTheIntakeReader) {
  Q12_REQUIRE_SHARED_DATA();
  storeRealRecording();
  CreateData_Bin(base().MainDatabase(), st, out.string());
  EXPECT_EQ(differingFromReal(out / "data.bin", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), 0);
  EXPECT_EQ(grid[1][5001], 0);
}

// The data.bin of a recording of its own leads (an EDF of fewer than
// twelve leads) reads back lead by lead through both readers of data.bin
// the system has, the tele reader of device folders (STROK 12) and the
// catalogue's reader: each lead where its code puts it, nothing else.
TEST_F(DataBinFile, AFileOfItsOwnLeadsReadsBackLeadByLead) {
  const Layouts l;
  const struct {
    const char* what;
    Row row;
    int leads;
  } cases[] = {{"2 leads", l.two, 2}, {"3 leads", l.three, 3}, {"8 leads", l.eight, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    replaceRow(c.row, c.leads, 10, synthetic);
    CreateData_Bin(base().MainDatabase(), st, out.string());
    LoadDATABin((out / "data.bin").string(), grid);
    std::istringstream in(file());
    TTeleSignal tele;
    LoadECGFromStream(in, 12, tele);
    // The two-channel file is the devices' "I", "II" one, from which the
    // tele reader derives the other limb leads.
    const long teleLeads = c.leads == 2 ? 2 : 12;
    for (long lead = 1; lead <= 12; ++lead)
      for (long s : {1L, 2500L, 5000L}) {
        const std::int16_t want =
            lead <= c.leads ? stored[static_cast<std::size_t>(lead - 1)][static_cast<std::size_t>(s)] : std::int16_t{0};
        EXPECT_EQ(grid[lead][s], want) << "catalogue reader, lead " << lead << ", s=" << s;
        if (lead <= teleLeads) {
          EXPECT_EQ((*tele.AFT)[lead][s], want) << "tele reader, lead " << lead << ", s=" << s;
        }
      }
  }
}

namespace {

using Folder = DataBinFolder;

fs::path datafOf(const fs::path& out) { return out / "dataf.bin"; }

} // namespace

// The rebuild forms of data.bin: channel table, the record lead each
// channel carries (0: silence) and one block of samples.
TEST_F(DataBinFile, RebuildFormsOfTheMainEcgRows) {
  struct Case {
    const char* what;
    Row row;
    int recordLeads, seconds;
    Folder folder;
    std::vector<std::string> names;
    std::int32_t range;
    std::vector<int> carried;
    long samples;  // per channel
  };
  const std::vector<std::string> numbers8{"1", "2", "3", "4", "5", "6", "7", "8"};
  const std::vector<int> all12{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const std::vector<int> limbsAndChest{1, 2, 7, 8, 9, 10, 11, 12};
  const std::vector<int> sixOfTwelve{1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0};
  const Layouts l;
  const Case cases[] = {
      {"12 leads, patient", Row{}, 12, 10, Folder::Patient, numbers8, 100, limbsAndChest, 5000},
      {"12 leads, measurement", Row{}, 12, 10, Folder::Measurement, kNumbers12, 100, all12, 5000},
      {"12 by 6, patient", l.strok6, 12, 10, Folder::Patient, kNumbers12, 6, all12, 5000},
      {"12 by 4, patient", l.strok4, 12, 10, Folder::Patient, kNumbers12, 100, all12, 5000},
      {"12 by 3, measurement", l.strok3, 12, 10, Folder::Measurement, kNumbers12, 100, all12, 5000},
      {"6 leads, patient",
       l.six,
       6,
       10,
       Folder::Patient,
       {"1", "2", "3", "4", "5", "6"},
       100,
       {1, 2, 3, 4, 5, 6},
       5000},
      {"6 leads, measurement", l.six, 6, 10, Folder::Measurement, kNumbers12, 6, sixOfTwelve, 5000},
      {"one lead, patient", l.one, 12, 10, Folder::Patient, {"V2"}, 100, {1}, 5000},
      {"TYPE 18, patient", l.t18, 2, 10, Folder::Patient, {"II", "V2"}, 100, {1, 2}, 5000},
      {"TYPE 19, measurement", l.t19, 4, 10, Folder::Measurement, {"I", "II", "V1", "V6"}, 100, {1, 2, 3, 4}, 5000},
      {"TYPE 20, patient", l.t20, 12, 10, Folder::Patient, kGroups4, 100, all12, 5000},
      {"TYPE 20 by 12, patient", l.t20by12, 12, 10, Folder::Patient, kGroups12, 100, all12, 5000},
      {"raw samples at 250 Hz, patient", l.raw, 12, 10, Folder::Patient, numbers8, 1000, limbsAndChest, 2500},
      {"TYPE 13, measurement", l.t13, 12, 5, Folder::Measurement, kNumbers12, 100, all12, 2500},
      {"2 leads of an EDF recording, patient", l.two, 2, 10, Folder::Patient, {"I", "II"}, 100, {1, 2}, 5000},
      {"8 leads of an EDF recording, patient", l.eight, 8, 10, Folder::Patient, kNumbers12, 100, kEightOfTwelve, 5000},
      {"8 leads of an EDF recording, measurement", l.eight, 8, 10, Folder::Measurement, kNumbers12, 100, kEightOfTwelve,
       5000},
      {"2 leads of an EDF recording, measurement", l.two, 2, 10, Folder::Measurement, {"I", "II"}, 100, {1, 2}, 5000},
  };
  for (const auto& c : cases) {
    replaceRow(c.row, c.recordLeads, c.seconds, synthetic);
    // What an earlier operation left in the working arrays never reaches
    // the file.
    for (long r = 1; r <= 12; ++r)
      for (long s = 1; s <= 5000; ++s) Ti[r][s] = Ti5[r][s] = 7777;
    RebuildData_Bin(base().MainDatabase(), st, out.string(), c.folder);
    EXPECT_TRUE(holds(file(), c.names, c.range, c.carried, c.samples)) << c.what;
    EXPECT_EQ(tm0i, c.samples) << c.what;
  }
}

// A 500 Hz ECG rebuilt for the patient folder leaves the half-rate copy of
// every loaded lead in Ti; the measurement folder's rebuild leaves Ti alone.
TEST_F(DataBinFile, PatientFolderLeavesTheHalfRateCopy) {
  store(Row{}, 12, 10, synthetic);
  Ti[3][1] = 1234;
  Roh = true;
  RebuildData_Bin(base().MainDatabase(), st, out.string(), Folder::Measurement);
  EXPECT_EQ(Ti[3][1], 1234);
  EXPECT_TRUE(Roh);

  RebuildData_Bin(base().MainDatabase(), st, out.string(), Folder::Patient);
  EXPECT_FALSE(Roh);
  EXPECT_EQ(tm0i, 5000);
  EXPECT_EQ(tm0, 2500);
  EXPECT_EQ(Zadacha, 0);
  EXPECT_EQ(Stolb, 1);
  // Neighbouring samples of the test signal differ by one: every mean is a
  // half, rounded to the even neighbour.
  long differing = 0;
  for (long lead = 1; lead <= 12; ++lead)
    for (long s = 1; s <= 2500; ++s) {
      const auto& l = stored[static_cast<std::size_t>(lead - 1)];
      const double mean = (l[static_cast<std::size_t>(2 * s - 1)] + l[static_cast<std::size_t>(2 * s)]) / 2.0;
      differing += Ti[lead][s] != static_cast<std::int16_t>(std::nearbyint(mean));
    }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(Ti5[7][4999], stored[6][4999]);
}

// dataf.bin of the patient folder by the server mode: a copy of data.bin
// (positive), a file of plain ranges written once (0), none (negative).
TEST_F(DataBinFile, DatafFollowsTheServerMode) {
  Row raw;  // raw samples: data.bin has range 1000, the plain file 100
  raw.amplitude = 1000;
  store(raw, 12, 10, synthetic);
  enum Expect { Copy, Plain, Older, None };
  struct Case {
    const char* what;
    std::int32_t mode;
    bool older;
    Expect expect;
  };
  for (const auto& c : {Case{"positive", 1, false, Copy}, Case{"positive over an older file", 2, true, Copy},
                        Case{"zero", 0, false, Plain}, Case{"zero keeps an older file", 0, true, Older},
                        Case{"negative", -1, false, None}, Case{"negative keeps an older file", -1, true, Older}}) {
    fs::remove(datafOf(out));
    if (c.older) testsupport::writeFile(datafOf(out), "older");
    Base::ServerSettings.VUVUZServer = c.mode;
    RebuildData_Bin(base().MainDatabase(), st, out.string(), Folder::Patient);
    const std::string data = file();
    switch (c.expect) {
      case Copy: EXPECT_EQ(testsupport::readFile(datafOf(out)), data) << c.what; break;
      case Older: EXPECT_EQ(testsupport::readFile(datafOf(out)), "older") << c.what; break;
      case None: EXPECT_FALSE(fs::exists(datafOf(out))) << c.what; break;
      case Plain: {
        const std::string f = testsupport::readFile(datafOf(out));
        const TChannelTable plain = ReadChannelTable(f), full = ReadChannelTable(data);
        ASSERT_EQ(plain.channels.size(), 8u) << c.what;
        for (std::size_t i = 0; i < 8; ++i) {
          EXPECT_EQ(plain.channels[i].Name, full.channels[i].Name) << c.what;
          EXPECT_EQ(full.channels[i].Range, 1000) << c.what;
          EXPECT_EQ(plain.channels[i].Range, 100) << c.what;
        }
        EXPECT_EQ(f.substr(plain.end), data.substr(full.end)) << c.what;
        EXPECT_EQ(f.size(), data.size()) << c.what;
        break;
      }
    }
  }
  // The measurement folder gets no dataf.bin in any mode.
  fs::remove(datafOf(out));
  Base::ServerSettings.VUVUZServer = 1;
  RebuildData_Bin(base().MainDatabase(), st, out.string(), Folder::Measurement);
  EXPECT_FALSE(fs::exists(datafOf(out)));
}

// Rows the working arrays cannot hold are refused with a clear error in both
// rebuild forms; data.bin and dataf.bin stay as they were.
TEST_F(DataBinFile, RebuildRefusesRowsBeyondTheWorkingArrays) {
  Base::ServerSettings.VUVUZServer = 1;
  store(Row{}, 12, 10, synthetic);
  RebuildData_Bin(base().MainDatabase(), st, out.string(), Folder::Patient);
  const std::string before = file(), beforeF = testsupport::readFile(datafOf(out));
  struct Case {
    const char* what;
    Row row;
    int seconds;
    const char* message;
  };
  Row lead13;  // channel 5 is not written for the patient folder, yet loaded
  lead13.leads[4] = 13;
  Row lead0;
  lead0.leads[3] = 0;
  Row tooLong;
  tooLong.frequency = 1000;
  tooLong.lengthSec = 61;
  for (const Folder folder : {Folder::Patient, Folder::Measurement})
    for (const auto& c : {Case{"lead 13", lead13, 10, "Channel 5 has the lead code 13; lead codes are 1 to 12"},
                          Case{"lead 0", lead0, 10, "Channel 4 has the lead code 0; lead codes are 1 to 12"},
                          Case{"61,000 samples", tooLong, 61,
                               "The ECG holds 61000 samples per channel; at most 60000 can be written"}}) {
      replaceRow(c.row, 12, c.seconds, synthetic);
      try {
        RebuildData_Bin(base().MainDatabase(), st, out.string(), folder);
        ADD_FAILURE() << c.what << ": no error";
      } catch (const TMyException& e) {
        EXPECT_STREQ(e.what(), c.message) << c.what;
      }
      EXPECT_EQ(file(), before) << c.what;
      EXPECT_EQ(testsupport::readFile(datafOf(out)), beforeF) << c.what;
    }
  const std::int32_t empty = study(0, {2024, 1, 1, 0, 0, 0, 0});
  EXPECT_THROW(RebuildData_Bin(base().MainDatabase(), empty, out.string(), Folder::Patient), TMyException);
}

// The real recording rebuilt for both folders reads back through the intake
// reader: the eight channels of the patient folder as leads I, II, V1..V6,
// the measurement folder's twelve channels whole; the plain dataf.bin gives
// the same signal.
TEST_F(DataBinFile, RealRecordingRebuiltReadsBackThroughTheIntakeReader) {
  Q12_REQUIRE_SHARED_DATA();
  storeRealRecording();
  RebuildData_Bin(base().MainDatabase(), st, out.string(), Folder::Patient);
  EXPECT_EQ(file().size(), 90u + 5000u * 8u * 2u);
  EXPECT_EQ(differingFromReal(out / "data.bin", {1, 2, 7, 8, 9, 10, 11, 12}), 0);
  EXPECT_EQ(differingFromReal(datafOf(out), {1, 2, 7, 8, 9, 10, 11, 12}), 0);

  RebuildData_Bin(base().MainDatabase(), st, out.string(), Folder::Measurement);
  EXPECT_EQ(differingFromReal(out / "data.bin", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), 0);
}

// A device's "Data.bin" in the folder is the file the rebuild rewrites, and
// a "DataF.bin" counts as the folder's dataf.bin: no second file beside them.
TEST_F(DataBinFile, RebuildWritesTheFolderFilesWhateverTheirLetterCase) {
  store(Row{}, 12, 10, synthetic);
  testsupport::writeFile(out / "Data.bin", "device");
  testsupport::writeFile(out / "DataF.bin", "older");
  RebuildData_Bin(base().MainDatabase(), st, out.string(), Folder::Patient);
  EXPECT_EQ(testsupport::readFile(out / "Data.bin").size(), 90u + 5000u * 8u * 2u);
  EXPECT_EQ(testsupport::readFile(out / "DataF.bin"), "older");  // mode 0 keeps it
  Base::ServerSettings.VUVUZServer = 1;
  RebuildData_Bin(base().MainDatabase(), st, out.string(), Folder::Patient);
  EXPECT_EQ(testsupport::readFile(out / "DataF.bin"), testsupport::readFile(out / "Data.bin"));
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
}
