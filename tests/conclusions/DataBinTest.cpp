// data.bin written from ECG rows of a real database and read back through
// the intake's own reader of the file.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/Q12ECG.h"
#include "core/unitMyException.h"
#include "platform/Cp1251.h"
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

// A small smooth test signal, different on every lead.
std::int16_t synthetic(int lead, long s) { return static_cast<std::int16_t>(lead * 10 + (s % 50) - 25); }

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
  // The samples of the stored row as the system's record reads them back
  // (the packed form keeps differences from each lead's first sample, and a
  // 12-lead row keeps III and aVL as the differences of the other leads).
  TUnPackedECG stored;
};

std::int16_t sampleAt(const std::string& image, std::size_t start, std::size_t channels, long s, std::size_t c) {
  std::int16_t v;
  std::memcpy(&v, image.data() + start + ((static_cast<std::size_t>(s) - 1) * channels + c) * 2, 2);
  return v;
}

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
  const std::vector<std::string> numbers12{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
  Row six;
  six.strok = 6;
  six.leads = {1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0};
  Row t13;
  t13.type = 13;
  t13.lengthSec = 9;  // the length of a TYPE 13 row is always 5 seconds
  Row raw;
  raw.amplitude = 1000;
  raw.frequency = 250;
  Row strok6;
  strok6.strok = 6;
  Row strok4;  // 3 or 4 leads per column still carry their samples
  strok4.strok = 4;
  Row strok3;
  strok3.strok = 3;
  Row t20;
  t20.type = 20;
  t20.strok = 4;
  Row t20by12;  // 12 leads per column: still one block of samples
  t20by12.type = 20;
  const Case cases[] = {
      {"12 leads", Row{}, 12, 10, numbers12, 100, 5000},
      {"12 leads by 6", strok6, 12, 10, numbers12, 6, 5000},
      {"12 leads by 4", strok4, 12, 10, numbers12, 100, 5000},
      {"12 leads by 3", strok3, 12, 10, numbers12, 100, 5000},
      {"6 leads", six, 6, 10, {"1", "2", "3", "4", "5", "6"}, 100, 5000},
      {"TYPE 13", t13, 12, 5, numbers12, 100, 2500},
      {"raw samples", raw, 12, 10, numbers12, 1000, 2500},
      {"TYPE 20", t20, 12, 10, {"I", "II", "Vx", "Vy", "I", "II", "Vx", "Vy", "I", "II", "Vx", "Vy"}, 100, 5000},
      {"TYPE 20 by 12", t20by12, 12, 10, {"I", "II", "Vx", "Vy", "5", "6", "7", "8", "9", "10", "11", "12"}, 100, 5000},
  };
  for (const auto& c : cases) {
    testsupport::scalar(db(), "delete from ecg where study_id=:s returning id", {{"s", std::int64_t{st}}});
    store(c.row, c.recordLeads, c.seconds, synthetic);
    base().CreateData_Bin(st, out.string());
    const std::string image = file();
    const TChannelTable table = ReadChannelTable(image);
    ASSERT_EQ(table.channels.size(), c.names.size()) << c.what;
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_EQ(table.channels[i].Name, c.names[i]) << c.what;
      EXPECT_EQ(table.channels[i].Range, c.range) << c.what;
      EXPECT_TRUE(table.channels[i].Enabled) << c.what;
    }
    const std::size_t n = c.names.size();
    // One block of samples: the length of the file is exact.
    ASSERT_EQ(image.size(), table.end + static_cast<std::size_t>(c.samples) * n * 2) << c.what;
    for (long s : {1L, 2L, c.samples / 2, c.samples})
      for (std::size_t ch = 0; ch < n; ++ch)
        EXPECT_EQ(sampleAt(image, table.end, n, s, ch), stored[ch][static_cast<std::size_t>(s)])
            << c.what << " s=" << s << " c=" << ch;
    EXPECT_EQ(tm0i, c.samples) << c.what;
  }
}

TEST_F(DataBinFile, WorkingStateAndUnwritableRows) {
  store(Row{}, 12, 10, synthetic);
  base().CreateData_Bin(st, out.string());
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
    testsupport::scalar(db(), "delete from ecg where study_id=:s returning id", {{"s", std::int64_t{st}}});
    store(c.row, 12, c.seconds, synthetic);
    if (c.patch) testsupport::scalar(db(), c.patch, {{"s", std::int64_t{st}}});
    EXPECT_THROW(base().CreateData_Bin(st, out.string()), TMyException) << c.what;
    EXPECT_EQ(file(), before) << c.what;
  }
  const std::int32_t empty = study(0, {2024, 1, 1, 0, 0, 0, 0});
  EXPECT_THROW(base().CreateData_Bin(empty, out.string()), TMyException);
}

// A real 12-lead recording (PTB s0010, 500 Hz, 10 s) stored as raw samples
// comes back through the intake reader sample for sample.
TEST_F(DataBinFile, RealRecordingReadsBackThroughTheIntakeReader) {
  Q12_REQUIRE_SHARED_DATA();
  const auto rec = testsupport::readWithEdflib(testsupport::sharedFile("edf/ptb_s0010_500hz_10s.edf"));
  ASSERT_EQ(rec.signals.size(), 12u);
  Row r;
  r.amplitude = 1000;
  store(r, 12, 10, [&](int lead, long s) {
    return static_cast<std::int16_t>(
        rec.signals[static_cast<std::size_t>(lead - 1)].digital[static_cast<std::size_t>(s - 1)]);
  });
  base().CreateData_Bin(st, out.string());
  const auto held = std::make_unique<tarr>();
  tarr& grid = *held;
  TFBase::LoadDATABin((out / "data.bin").string(), grid);
  long differing = 0;
  for (long lead = 1; lead <= 12; ++lead)
    for (long s = 1; s <= 5000; ++s)
      differing +=
          grid[lead][s] != rec.signals[static_cast<std::size_t>(lead - 1)].digital[static_cast<std::size_t>(s - 1)];
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(grid[1][5001], 0);
}
