// Recorder fragment folders ("ProcessMeasurementFragmentFolder") assembled
// into the recording's measurement folder, under the folder locks shared
// with other processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>
#include <limits>

#include "core/Glob.h"
#include "core/fileLock.h"
#include "core/unitMyException.h"
#include "service/holter/HolterMeasurement.h"
#include "tests/holter/HolterFixture.h"
#include "tools/support/SyntheticEcg.h"

namespace {

using namespace holtertest;
namespace h = q12::holter;

// Signals of `lc` channels, each its own lead of a synthetic ECG.
std::vector<std::vector<std::int16_t>> channels(int lc, double seconds) {
  testsupport::SyntheticEcgShape shape;
  shape.seconds = seconds;
  shape.tremorRms = 2;
  const testsupport::SyntheticEcg e = testsupport::makeSyntheticEcg(shape);
  std::vector<std::vector<std::int16_t>> out(static_cast<std::size_t>(lc));
  for (int c = 0; c < lc; ++c)
    for (int x : e.channels[static_cast<std::size_t>(c % 12)])
      out[static_cast<std::size_t>(c)].push_back(static_cast<std::int16_t>(x + 10 * c));
  return out;
}

class FragmentFolders : public Recording {
protected:
  std::int32_t patientId = 0;
  fs::path incoming;  // the device client's folder: <incoming>/<patient>/<TimeID>.<n>
  h::TPortionWaits waits;
  void SetUp() override {
    Recording::SetUp();
    patientId = patient("Сидорова", "Анна", "Петровна", {1990, 2, 3}, 0);
    incoming = root / "incoming" / std::to_string(patientId) / "Fragments";
    fs::create_directories(incoming);
  }
  fs::path main() const { return measurements(patientId) / "050324070809"; }
  // A portion folder with its description and packets.
  fs::path portion(int n, int format, const std::string& bin, const std::string& extra = "",
                   const std::string& object = "") {
    const fs::path f = incoming / ("050324070809." + std::to_string(n));
    fs::create_directories(f);
    const std::string obj = object.empty() ? "<OBJECT><ID>" + std::to_string(patientId) +
                                                 "</ID><DATA><NAME>Сидорова Анна</NAME><GENDER>Ж</GENDER>"
                                                 "<BIRTHDATE>03.02.1990</BIRTHDATE></DATA></OBJECT>"
                                           : object;
    testsupport::writeFile(f / "Data.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><ROOT><TYPE>1</TYPE><FORMAT>" +
                                               std::to_string(format) + "</FORMAT><PORTIONNUMBER>" + std::to_string(n) +
                                               "</PORTIONNUMBER>" + extra + obj + "</ROOT>");
    testsupport::writeFile(f / "Data.bin", bin);
    return f;
  }
  std::string process(const fs::path& f, std::string* reply = nullptr) {
    std::string r;
    const std::string answer = h::CreateHolterDir(base(), f.string(), r, waits);
    if (reply) *reply = r;
    return answer;
  }
};

TEST_F(FragmentFolders, RawFourChannelsWithoutPeriodWaitForTheNextPortion) {
  // Format 8: packets of 504 bytes without a header, 42 groups per channel.
  const auto ch = channels(4, 120);
  std::vector<std::vector<std::uint8_t>> streams;
  for (const auto& c : ch) streams.push_back(encodeStream(c));
  std::string reply;
  const std::string answer = process(portion(1, 8, packets(streams, 0, 420, 0, 504, 504)), &reply);
  EXPECT_EQ(answer, main().string());  // the folder receiving the recording, whatever folder the portion came in
  EXPECT_FALSE(fs::exists(main() / "Tmhn.dta") && fs::file_size(main() / "Tmhn.dta") > 0);
  EXPECT_EQ(fs::file_size(main() / "tmhnhvost.dta"), 4u * kBlockBytes);
  EXPECT_EQ(dataInfo(main()).numJ, 1261);
  EXPECT_EQ(dataInfo(main()).ColBlock, 0);
  EXPECT_NE(reply.find("<NextPortionInterval>3</NextPortionInterval>"), std::string::npos) << reply;
  EXPECT_NE(reply.find("<Version>2</Version><ResultCode>2</ResultCode>"), std::string::npos) << reply;
  EXPECT_EQ(base().HolPacID(), patientId);

  // The description files of the new folder.
  const plat::IniFile ini(main() / "Pacient.dta");
  EXPECT_EQ(ini.readString("Police", "Fam", ""), "Сидорова Анна");
  EXPECT_EQ(ini.readInteger("Police", "Gender", -1), 0);
  EXPECT_EQ(ini.readString("Police", "BirthDate", ""), "03.02.1990");
  EXPECT_EQ(ini.readInteger("Common", "LeadsCount", 0), 4);
  EXPECT_EQ(ini.readInteger("Common", "ECGFormat", 0), 8);
  EXPECT_EQ(ini.readInteger("Common", "Fragments", 0), 1);
  EXPECT_TRUE(fs::exists(main() / "data.xml"));
  EXPECT_EQ(h::readRecord<q12::TECG_Unique_Descriptor>(main() / "uid.dta").DateTime_Of_Entry,
            plat::encodeDateTime({2024, 3, 5, 7, 8, 9, 0}));

  // Portions 2 to 10 (each 420 groups) complete two periods; the stored
  // blocks are the channels' own packed blocks.
  for (int n = 2; n <= 10; ++n)
    process(portion(n, 8, packets(streams, 420 * static_cast<std::size_t>(n - 1), 420, 0, 504, 504)));
  EXPECT_EQ(dataInfo(main()).ColBlock, 2);
  const std::vector<TQXWECGFormat250> blocks = h::readBlocks(main() / "Tmhn.dta");
  ASSERT_EQ(blocks.size(), 8u);
  for (std::size_t b = 0; b < blocks.size(); ++b)
    EXPECT_TRUE(std::equal(blocks[b].begin(), blocks[b].end(),
                           streams[b % 4].begin() + static_cast<std::ptrdiff_t>((b / 4) * kBlockBytes)))
        << "block " << b;
  EXPECT_EQ(hol(main()).j_e, 2);
  EXPECT_EQ(fs::file_size(main() / "tmh30.dta"), 4u * kBlockBytes);
}

TEST_F(FragmentFolders, HeaderedPacketsCompleteAPeriodAtTheirGroup) {
  // Format 1: 9 header bytes, 504 read, 495 used (165 groups); 12 packets
  // hold 1,980 groups, the period completes at the 60th group of the 12th.
  const auto ch = channels(1, 40);
  const std::vector<std::uint8_t> stream = encodeStream(ch[0]);
  const std::string bin = packets({stream}, 0, 12 * 165, 9, 504, 495);
  ASSERT_EQ(bin.size(), 12u * 513);
  process(portion(1, 1, bin));
  EXPECT_EQ(dataInfo(main()).ColBlock, 1);
  EXPECT_EQ(dataInfo(main()).numJ, 1 + 3 * (1980 - 1875));
  const std::vector<TQXWECGFormat250> blocks = h::readBlocks(main() / "Tmhn.dta");
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_TRUE(std::equal(blocks[0].begin(), blocks[0].end(), stream.begin()));
}

TEST_F(FragmentFolders, ConvertedLeadsOfTheFourChannelRecorder) {
  // Format 10: the four channels decoded, converted and encoded again.
  const auto ch = channels(4, 31);
  std::vector<std::vector<std::uint8_t>> streams;
  for (const auto& c : ch) streams.push_back(encodeStream(c));
  process(portion(1, 10, packets(streams, 0, 1886, 9, 504, 492)));
  ASSERT_EQ(dataInfo(main()).ColBlock, 1);
  std::vector<std::vector<std::int16_t>> raw;
  for (const auto& s : streams) {
    std::int16_t v = 0;
    TQXWECGFormat250 b;
    std::copy_n(s.begin(), kBlockBytes, b.begin());
    TUnPackedECG250 d;
    h::ReadECGBlockQXW250(b, v, d);
    raw.emplace_back(d.begin(), d.end());
  }
  for (int lead = 0; lead < 4; ++lead) {
    const std::vector<std::int16_t> got = decodeLead(main() / "Tmhn.dta", 4, lead);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kBlockSamples));
    int worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
      worst = std::max(worst, std::abs(got[i] - h::convertLead(h::TLeadConversion::Folder4Ch250, lead,
                                                               {raw[0][i], raw[1][i], raw[2][i], raw[3][i]})));
    EXPECT_LE(worst, h::kCodecBound) << "lead " << lead;
  }
}

TEST_F(FragmentFolders, FinalPortionStoresEveryBlockItCounts) {
  struct Case {
    int format, lc, skip, read, use;
    int leads;  // stored per block
    int kf;
  };
  const Case cases[] = {{8, 4, 0, 504, 504, 4, 1},
                        {1, 1, 9, 504, 495, 1, 1},
                        {7, 2, 9, 504, 480, 2, 1},
                        {3, 3, 9, 504, 495, 4, 1},
                        {9, 4, 0, 504, 504, 3, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE("format " + std::to_string(c.format));
    fs::remove_all(main());
    const auto ch = channels(c.lc, 40);
    std::vector<std::vector<std::uint8_t>> streams;
    for (const auto& s : ch) streams.push_back(encodeStream(s));
    const std::size_t perPacket = static_cast<std::size_t>(c.use) / 3 / static_cast<std::size_t>(c.lc);
    const std::size_t groups = (1875 + 700) / perPacket * perPacket;  // a period and part of the next
    process(portion(1, c.format, packets(streams, 0, groups, c.skip, c.read, c.use), "<FINAL>1</FINAL>"));
    const char* file = c.kf == 4 ? "Tmh_hi2n.dta" : "Tmhn.dta";
    const std::uint16_t je = hol(main()).j_e;
    EXPECT_EQ(je, c.kf == 4 ? 1 : 2);
    EXPECT_EQ(fs::file_size(main() / file), static_cast<std::uintmax_t>(je) * c.kf * c.leads * kBlockBytes)
        << "every block hol.dta counts is in the data file";
    EXPECT_FALSE(fs::exists(main() / "tmhnhvost.dta"));
    EXPECT_NE(testsupport::readFile(main() / "fragment.xml").find("<Final>1</Final>"), std::string::npos);
  }
}

TEST_F(FragmentFolders, RefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    std::string name;
    int format;
    std::string object;
    std::string extra = "";
  };
  const Case cases[] = {
      {"no OBJECT ID", "050324070809.1", 8, "<OBJECT><DATA><NAME>x</NAME></DATA></OBJECT>"},
      {"OBJECT ID not a number", "050324070809.1", 8, "<OBJECT><ID>abc</ID></OBJECT>"},
      {"OBJECT ID of no patient", "050324070809.1", 8, "<OBJECT><ID>999</ID></OBJECT>"},
      {"no long-term TYPE", "050324070809.1", 8, "", "<TYPE>0</TYPE>"},
      {"TYPE 10 (an ECG at rest)", "050324070809.1", 8, "", "<TYPE>10</TYPE>"},
      {"unsupported FORMAT 0", "050324070809.1", 0, ""},
      {"unsupported FORMAT 16", "050324070809.1", 16, ""},
      {"unsupported FORMAT 164", "050324070809.1", 164, ""},
      {"name without a point", "050324070809", 8, ""},
      {"portion number not an integer", "050324070809.x", 8, ""},
  };
  // An earlier request's patient stays in force unless refused.
  base().SetHolPacID(patientId);
  for (const Case& c : cases) {
    const fs::path f = portion(1, c.format, std::string(504, '\0'), c.extra, c.object);
    const fs::path named = incoming / c.name;
    if (named != f) fs::rename(f, named);
    try {
      process(named);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const q12::TMyException&) {
    }
    EXPECT_FALSE(fs::exists(data() / "Objects")) << c.what << ": something was written";
    fs::remove_all(named);
  }
}

// A portion's description and packets are read from its folder only: a
// link at their names (to an endless device, to a file outside), a pipe or
// packets beyond a day of the format's recording are refused before
// anything is read into the recording or written.
TEST_F(FragmentFolders, PortionFilesAreReadOnlyFromTheFolderAndWithinADay) {
  const fs::path outside = root / "outside";
  fs::create_directories(outside);
  testsupport::writeFile(outside / "Data.bin", std::string(504, '\0'));
  // Each case changes the portion folder's files.
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* message;
  } cases[] = {
      {"packets linked to a file outside",
       [&](const fs::path& f) { fs::create_symlink(outside / "Data.bin", f / "Data.bin"); }, "symbolic link"},
      {"a description linked to one outside",
       [&](const fs::path& f) {
         fs::rename(f / "Data.xml", outside / "Data.xml");
         fs::create_symlink(outside / "Data.xml", f / "Data.xml");
       },
       "symbolic link"},
      {"packets beyond a day of format 8",
       [](const fs::path& f) {
         testsupport::writeFile(f / "Data.bin", "");
         fs::resize_file(f / "Data.bin", 2880ull * 45 * 504 + 1);  // sparse: no disk taken
       },
       "больше суток записи формата 8"},
      {"packets from a pipe", [](const fs::path& f) { ASSERT_EQ(::mkfifo((f / "Data.bin").c_str(), 0644), 0); },
       "not a regular file"},
      {"packets linked to an endless device",
       [](const fs::path& f) { fs::create_symlink("/dev/zero", f / "Data.bin"); }, "symbolic link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path f = portion(1, 8, std::string(504, '\0'));
    fs::remove(f / "Data.bin");
    c.make(f);
    try {
      process(f);
      ADD_FAILURE() << "accepted";
    } catch (const q12::TMyException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(data() / "Objects")) << "something was written";
    fs::remove_all(f);
    fs::remove(outside / "Data.xml");
  }
}

// A damaged "dataInfo.dta" of the folder is refused before the portion's
// packets are taken: the carried blocks and the state stay.
TEST_F(FragmentFolders, DamagedStateIsRefused) {
  const auto ch = channels(4, 20);
  std::vector<std::vector<std::uint8_t>> streams;
  for (const auto& c : ch) streams.push_back(encodeStream(c));
  process(portion(1, 8, packets(streams, 0, 420, 0, 504, 504)));
  const std::string carried = testsupport::readFile(main() / "tmhnhvost.dta");
  for (std::int32_t blocks : {-5, 2881, std::numeric_limits<std::int32_t>::max()}) {
    h::TDataInfo info = dataInfo(main());
    info.ColBlock = blocks;
    h::writeRecord(main() / "dataInfo.dta", info);
    EXPECT_THROW(process(portion(2, 8, packets(streams, 420, 42, 0, 504, 504))), q12::TMyException) << blocks;
    EXPECT_EQ(dataInfo(main()).ColBlock, blocks) << blocks;
    EXPECT_EQ(testsupport::readFile(main() / "tmhnhvost.dta"), carried) << blocks;
  }
}

// A portion whose blocks cannot be stored (the data file may not grow, as
// on a full disk) fails and leaves the recording as it was, the incomplete
// period carried from the last portion included: sent again, it stores the
// blocks it would have stored at the first try.
TEST_F(FragmentFolders, FailedPortionLeavesTheCarriedPeriodForItsRetry) {
  const auto ch = channels(4, 40);
  std::vector<std::vector<std::uint8_t>> streams;
  for (const auto& c : ch) streams.push_back(encodeStream(c));
  process(portion(1, 8, packets(streams, 0, 420, 0, 504, 504)));
  const std::string carried = testsupport::readFile(main() / "tmhnhvost.dta");
  // A recording far into its day: the next period lies 45 MB into the file.
  constexpr std::int32_t stored = 2000;
  h::TDataInfo info = dataInfo(main());
  info.ColBlock = stored;
  h::writeRecord(main() / "dataInfo.dta", info);
  fs::resize_file(main() / "Tmhn.dta", static_cast<std::uintmax_t>(stored) * 4 * kBlockBytes);
  // 35 packets: the period completes, 15 groups per channel remain.
  const fs::path second = portion(2, 8, packets(streams, 420, 35 * 42, 0, 504, 504));
  {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 40'000'000;
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(process(second), q12::TMyException);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, handler);
  }
  const fs::path carriedFile = main() / "tmhnhvost.dta";
  EXPECT_EQ(fs::exists(carriedFile) ? testsupport::readFile(carriedFile) : std::string("(none)"), carried);
  EXPECT_EQ(dataInfo(main()).ColBlock, stored);
  EXPECT_EQ(dataInfo(main()).numJ, 1261);

  process(second);
  EXPECT_EQ(dataInfo(main()).ColBlock, stored + 1);
  EXPECT_EQ(dataInfo(main()).numJ, 1 + 3 * 15);
  const std::vector<TQXWECGFormat250> blocks = h::readBlocks(main() / "Tmhn.dta");
  ASSERT_EQ(blocks.size(), static_cast<std::size_t>(stored + 1) * 4);
  for (std::size_t c = 0; c < 4; ++c)
    EXPECT_TRUE(std::equal(blocks[stored * 4 + c].begin(), blocks[stored * 4 + c].end(), streams[c].begin()))
        << "channel " << c;
}

// The folder receiving the recording is named in the main folder's
// Pacient.dta; a name that is not a TimeID is refused, nothing is written
// where it points.
TEST_F(FragmentFolders, ReceivingFolderOutsideTheRecordingIsRefused) {
  process(portion(1, 8, std::string(504, '\0')));
  for (const std::string& dir : {std::string("../../../escape"), (root / "escape").string()}) {
    plat::IniFile(main() / "Pacient.dta").writeString("Common", "DirName", dir);
    EXPECT_THROW(process(portion(2, 8, std::string(504, '\0'))), q12::TMyException) << dir;
    EXPECT_FALSE(fs::exists(root / "escape")) << dir;
    EXPECT_FALSE(fs::exists(data() / "escape")) << dir;
  }
}

TEST_F(FragmentFolders, RepliesAndDescriptionFields) {
  const auto ch = channels(4, 200);
  std::vector<std::vector<std::uint8_t>> streams;
  for (const auto& c : ch) streams.push_back(encodeStream(c));
  std::string reply;
  // Five periods: the device is called back in 180 s, unless it asks sooner.
  process(portion(1, 8, packets(streams, 0, 5 * 1875, 0, 504, 504)), &reply);
  EXPECT_NE(reply.find("<NextPortionInterval>180</NextPortionInterval>"), std::string::npos) << reply;
  process(portion(2, 8, packets(streams, 5 * 1875, 42, 0, 504, 504), "<REQUESTTOPROCESS>1</REQUESTTOPROCESS>"), &reply);
  EXPECT_NE(reply.find("<NextPortionInterval>3</NextPortionInterval>"), std::string::npos) << reply;

  // Gender texts of a new folder.
  struct G {
    const char* text;
    int gender;
  };
  for (const G& g : {G{"М", 1}, G{"1", 1}, G{"Ж", 0}, G{"0", 0}, G{"x", -1}}) {
    fs::remove_all(main());
    process(portion(
        3, 8, std::string(504, '\0'), "",
        "<OBJECT><ID>" + std::to_string(patientId) + "</ID><DATA><GENDER>" + g.text + "</GENDER></DATA></OBJECT>"));
    EXPECT_EQ(plat::IniFile(main() / "Pacient.dta").readInteger("Police", "Gender", 9), g.gender) << g.text;
  }
}

TEST_F(FragmentFolders, GapReportedByTheRecorderIsFilledWithFlatSignal) {
  const auto ch = channels(4, 60);
  std::vector<std::vector<std::uint8_t>> streams;
  for (const auto& c : ch) streams.push_back(encodeStream(c));
  process(portion(1, 8, packets(streams, 0, 420, 0, 504, 504)));  // 1,680 samples: 6.72 s
  // The next portion starts at 20 s. The recorded time is that of the
  // stored samples (the fill position 1,261 is 1,260 bytes: 1,680 samples),
  // 6.72 s, so (20 - 6.72 s) / 0.672 s gives 19 packets of gap.
  const double at = 20.0 / 86400.0;
  process(portion(2, 8, packets(streams, 420, 42, 0, 504, 504),
                  "<STITCH>1</STITCH><PORTIONTIMESTAMP>" + std::to_string(at) + "</PORTIONTIMESTAMP>"));
  EXPECT_EQ(dataInfo(main()).numJ, 1 + 3 * (420 + 19 * 42 + 42));
  const std::string carried = testsupport::readFile(main() / "tmhnhvost.dta");
  // The gap's groups are zero (the channel keeps its value), the portion's
  // own follow them.
  EXPECT_EQ(carried.substr(3 * 420, 3 * 19 * 42), std::string(3 * 19 * 42, '\0'));
  EXPECT_EQ(carried.substr(3 * (420 + 19 * 42), 3 * 42),
            std::string(streams[0].begin() + 3 * 420, streams[0].begin() + 3 * 462));

  // A time stamp a day or more past the recorded time is refused before the
  // carried blocks are taken: nothing is filled, the state stays.
  const std::int32_t numJ = dataInfo(main()).numJ;
  for (const char* stamp : {"1.5", "100000000"}) {
    try {
      process(portion(3, 8, packets(streams, 462, 42, 0, 504, 504),
                      std::string("<STITCH>1</STITCH><PORTIONTIMESTAMP>") + stamp + "</PORTIONTIMESTAMP>"));
      ADD_FAILURE() << stamp << ": a gap of more than a day was filled";
    } catch (const q12::TMyException&) {
    }
    EXPECT_EQ(dataInfo(main()).numJ, numJ) << stamp;
    EXPECT_EQ(testsupport::readFile(main() / "tmhnhvost.dta"), carried) << stamp;
    EXPECT_FALSE(fs::exists(main() / "Tmhn.dta") && fs::file_size(main() / "Tmhn.dta") > 0) << stamp;
  }
}

// A reported gap lasts what the time stamp says in every packet format:
// the samples stored after it (whole blocks and the filled part of the
// current one, at the format's rate) reach the portion's start to within
// one packet of the format.
TEST_F(FragmentFolders, GapLastsItsTimeInEveryFormat) {
  const struct {
    int format, lc, kf, skip, read, use;
  } formats[] = {
      {1, 1, 1, 9, 504, 495},   {2, 1, 4, 9, 504, 495},   {3, 3, 1, 9, 504, 495},   {4, 3, 4, 9, 504, 495},
      {6, 8, 1, 9, 504, 480},   {7, 2, 1, 9, 504, 480},   {8, 4, 1, 0, 504, 504},   {9, 4, 4, 0, 504, 504},
      {10, 4, 1, 9, 504, 492},  {11, 4, 4, 9, 504, 492},  {12, 4, 1, 0, 12, 12},    {13, 4, 4, 0, 12, 12},
      {14, 4, 1, 9, 504, 492},  {15, 4, 4, 9, 504, 492},  {101, 3, 1, 9, 504, 477}, {103, 4, 1, 9, 504, 480},
      {107, 5, 1, 9, 504, 480}, {115, 6, 1, 9, 504, 468}, {131, 7, 1, 9, 504, 462}, {163, 8, 1, 9, 504, 480},
  };
  const double gapSeconds = 100;
  for (const auto& f : formats) {
    SCOPED_TRACE("format " + std::to_string(f.format));
    fs::remove_all(data() / "Objects");
    const double rate = 250.0 * f.kf;
    const std::size_t perPacket = static_cast<std::size_t>(f.use / 3 / f.lc);  // groups per channel
    const std::int64_t packetSamples = static_cast<std::int64_t>(perPacket) * 4;
    // About 12 s of signal first, less than one block.
    const std::size_t packetCount = std::max<std::size_t>(1, static_cast<std::size_t>(3000 / packetSamples));
    const std::vector<std::vector<std::uint8_t>> streams(static_cast<std::size_t>(f.lc),
                                                         std::vector<std::uint8_t>(3 * perPacket * packetCount, 7));
    process(portion(1, f.format, packets(streams, 0, perPacket * packetCount, f.skip, f.read, f.use)));
    const auto stored = [&] {
      const h::TDataInfo info = dataInfo(main());
      return static_cast<std::int64_t>(info.ColBlock) * kBlockSamples + (info.numJ - 1) / 3 * 4;
    };
    const std::int64_t before = stored();
    ASSERT_EQ(before, static_cast<std::int64_t>(packetCount) * packetSamples);
    const double start = static_cast<double>(before) / rate + gapSeconds;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.12f", start / 86400.0);
    process(
        portion(2, f.format, "", std::string("<STITCH>1</STITCH><PORTIONTIMESTAMP>") + stamp + "</PORTIONTIMESTAMP>"));
    const std::int64_t filled = stored() - before;
    EXPECT_LE(filled, static_cast<std::int64_t>(gapSeconds * rate));
    EXPECT_GE(filled, static_cast<std::int64_t>(gapSeconds * rate) - packetSamples);
    std::printf("[ figures  ] format %d: gap of %.0f s filled with %.3f s (packet %.3f s)\n", f.format, gapSeconds,
                static_cast<double>(filled) / rate, static_cast<double>(packetSamples) / rate);
  }
}

TEST_F(FragmentFolders, BlockCopyFormatTakesWholeBlocks) {
  std::string bin;
  for (int b = 0; b < 7; ++b) bin.append(kBlockBytes, static_cast<char>(b));
  process(portion(1, 5, bin));
  EXPECT_EQ(dataInfo(main()).ColBlock, 2);
  EXPECT_EQ(testsupport::readFile(main() / "Tmhn.dta"), bin.substr(0, 6 * kBlockBytes));
  EXPECT_EQ(plat::IniFile(main() / "Pacient.dta").readInteger("Common", "QXWHolter", 0), 1);
  EXPECT_FALSE(fs::exists(main() / "fragment.xml"));
}

// Two processes: one holds the patient's object folder lock; the other's
// portion waits for it and is stored only once it is released, and with
// a short bound its wait fails with the lock's time-out error.
TEST_F(FragmentFolders, ObjectFolderLockSerialisesProcesses) {
  const auto ch = channels(4, 40);
  std::vector<std::vector<std::uint8_t>> streams;
  for (const auto& c : ch) streams.push_back(encodeStream(c));
  const fs::path f1 = portion(1, 8, packets(streams, 0, 1890, 0, 504, 504));
  const std::string object = h::objectFolder(patientId);
  fs::create_directories(object);

  int ready[2], go[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(done), 0);
  // The holder: another process with the object folder's lock.
  const pid_t holder = spawn([&] {
    auto lock = q12::TDatabaseLock::Lock(object);
    char c = 1;
    if (::write(ready[1], &c, 1) != 1) return 2;
    if (::read(go[0], &c, 1) != 1) return 3;
    lock->Unlock();
    return 0;
  });
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);

  // With a short bound the portion fails on the held lock.
  waits.lock = std::chrono::milliseconds(200);
  try {
    process(f1);
    ADD_FAILURE() << "the held lock was passed";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Database lock timeout is expired for folder: " + object);
  }
  EXPECT_FALSE(fs::exists(main())) << "nothing written while the lock is held";

  // A second process waits for the lock and stores its portion after the release.
  waits.lock = std::chrono::milliseconds(60000);
  const pid_t worker = spawn([&] {
    std::string r;
    h::CreateHolterDir(*q12::Base::FBase, f1.string(), r, waits);
    char d = 1;
    return ::write(done[1], &d, 1) == 1 ? 0 : 4;
  });
  // While held, the worker has written nothing (it cannot pass the lock).
  pollfd p{done[0], POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 300), 0) << "the worker finished while the lock was held";
  EXPECT_FALSE(fs::exists(main() / "dataInfo.dta"));
  ASSERT_EQ(::write(go[1], &c, 1), 1);
  EXPECT_EQ(waitExit(holder), 0);
  EXPECT_EQ(waitExit(worker), 0);
  EXPECT_EQ(dataInfo(main()).ColBlock, 1);
}

TEST_F(FragmentFolders, HeldDataFileFailsClearlyAfterTheBound) {
  const auto ch = channels(4, 40);
  std::vector<std::vector<std::uint8_t>> streams;
  for (const auto& c : ch) streams.push_back(encodeStream(c));
  process(portion(1, 8, packets(streams, 0, 1890, 0, 504, 504)));
  const std::string before = testsupport::readFile(main() / "Tmhn.dta");
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const fs::path file = main() / "Tmhn.dta";
  const pid_t viewer = spawn([&] {
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 1;
    char c = 1;
    if (::write(ready[1], &c, 1) != 1) return 2;
    return ::read(go[0], &c, 1) == 1 ? 0 : 3;
  });
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  waits.file = std::chrono::milliseconds(1200);
  try {
    process(portion(2, 8, packets(streams, 1890, 1890, 0, 504, 504)));
    ADD_FAILURE() << "the held data file was written";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find(h::heldFileMessage(file)), std::string::npos) << e.what();
  }
  ASSERT_EQ(::write(go[1], &c, 1), 1);
  EXPECT_EQ(waitExit(viewer), 0);
  EXPECT_EQ(testsupport::readFile(file), before);
  EXPECT_EQ(dataInfo(main()).ColBlock, 1);
  // Both locks were released: the portion goes in now.
  process(portion(3, 8, packets(streams, 1890, 1890, 0, 504, 504)));
  EXPECT_EQ(dataInfo(main()).ColBlock, 2);
}

// The one-day limit: the 2,881st period at 250 Hz (the 11,521st block at
// 1,000 Hz) goes into the folder named one day later, as its first block;
// the recording's later portions follow it there.
TEST_F(FragmentFolders, DayLimitOpensTheContinuationFolder) {
  struct Case {
    int format, kf, leads;
    const char* file;
  };
  for (const Case& c : {Case{8, 1, 4, "Tmhn.dta"}, Case{9, 4, 3, "Tmh_hi2n.dta"}}) {
    SCOPED_TRACE("format " + std::to_string(c.format));
    fs::remove_all(measurements(patientId));
    const auto ch = channels(4, 70);
    std::vector<std::vector<std::uint8_t>> streams;
    for (const auto& s : ch) streams.push_back(encodeStream(s));
    process(portion(1, c.format, packets(streams, 0, 42, 0, 504, 504)));
    // A day less one block stored (the file's content does not matter here).
    const std::int32_t full = c.kf * 2880;
    h::TDataInfo info = dataInfo(main());
    info.ColBlock = full - 1;
    h::writeRecord(main() / "dataInfo.dta", info);
    fs::resize_file(main() / c.file,
                    static_cast<std::uintmax_t>(c.kf == 4 ? full - 4 : full - 1) * c.leads * kBlockBytes);
    if (c.kf == 4) fs::resize_file(main() / "Tmh_hi2nhvost.dta", 3u * c.leads * kBlockBytes);
    std::string reply;
    const std::string answer = process(portion(2, c.format, packets(streams, 42, 2 * 1875 - 42, 0, 504, 504)), &reply);
    EXPECT_TRUE(answer.ends_with("/Measurements/050324070809")) << answer;
    const fs::path next = measurements(patientId) / "060324070809";
    ASSERT_TRUE(fs::is_directory(next));
    EXPECT_EQ(plat::IniFile(main() / "Pacient.dta").readString("Common", "DirName", ""), "060324070809");
    EXPECT_EQ(plat::IniFile(next / "Pacient.dta").readString("Common", "PredDirName", ""), "050324070809");
    EXPECT_EQ(fs::file_size(main() / c.file), static_cast<std::uintmax_t>(full) * c.leads * kBlockBytes);
    EXPECT_EQ(hol(main()).j_e, 2880);
    EXPECT_EQ(dataInfo(main()).ColBlock, full);
    EXPECT_EQ(dataInfo(next).ColBlock, 1);
    EXPECT_EQ(hol(next).j_e, c.kf == 4 ? 0 : 1);
    EXPECT_EQ(hol(next).cas_h, 7);
    // The first block of the new folder: the channels' second period.
    const fs::path first = next / (c.kf == 4 ? "Tmh_hi2nhvost.dta" : c.file);
    const std::vector<TQXWECGFormat250> blocks = h::readBlocks(first);
    ASSERT_EQ(blocks.size(), static_cast<std::size_t>(c.leads));
    const std::size_t from = c.kf == 4 ? 1 : 0;  // the 1,000 Hz formats store channels 2 to 4
    EXPECT_TRUE(std::equal(blocks[0].begin(), blocks[0].end(), streams[from].begin() + kBlockBytes));
    EXPECT_EQ(fs::file_size(main() / "tmh30.dta"), static_cast<std::uintmax_t>(c.kf) * c.leads * kBlockBytes);
    // The next portion goes into the new folder.
    const std::string later = process(portion(3, c.format, packets(streams, 2 * 1875, 42, 0, 504, 504)), &reply);
    EXPECT_TRUE(later.ends_with("/Measurements/060324070809")) << later;
    // Whole packets: portion 2 held 89 packets (3,738 groups), 30 groups
    // more than the two periods; portion 3 adds 42.
    EXPECT_EQ(dataInfo(next).numJ, 1 + 3 * (30 + 42));
    EXPECT_EQ(dataInfo(main()).ColBlock, full);
  }
}

// Codes 101 to 163 name the chest leads of the recorder in a bit mask: two
// limb channels plus one per chest lead, and the lead table follows them.
TEST_F(FragmentFolders, ChestLeadMaskFormats) {
  struct Case {
    int format;
    std::vector<int> chest;  // V1..V6 present
    int use;
  };
  const Case cases[] = {{101, {1}, 477}, {103, {1, 2}, 480}, {142, {2, 4, 6}, 480}, {163, {1, 2, 3, 4, 5, 6}, 480}};
  for (const Case& c : cases) {
    SCOPED_TRACE("format " + std::to_string(c.format));
    fs::remove_all(measurements(patientId));
    const int lc = 2 + static_cast<int>(c.chest.size());
    const auto ch = channels(lc, 35);
    std::vector<std::vector<std::uint8_t>> streams;
    for (const auto& s : ch) streams.push_back(encodeStream(s));
    const std::size_t perPacket = static_cast<std::size_t>(c.use) / 3 / static_cast<std::size_t>(lc);
    process(portion(1, c.format, packets(streams, 0, (1875 / perPacket + 1) * perPacket, 9, 504, c.use)));
    const plat::IniFile ini(main() / "Pacient.dta");
    EXPECT_EQ(ini.readInteger("Common", "LeadsCount", 0), lc + 4);
    for (int v = 1; v <= 6; ++v)
      EXPECT_EQ(ini.readInteger("Leads", "V" + std::to_string(v), 0),
                std::find(c.chest.begin(), c.chest.end(), v) != c.chest.end() ? 1 : 0)
          << "V" << v;
    for (long i = 1; i <= 12; ++i) {
      const long expected =
          i <= 6 ? i : (i - 7 < static_cast<long>(c.chest.size()) ? 6 + c.chest[static_cast<std::size_t>(i - 7)] : 0);
      EXPECT_EQ(q12::Notv[i], expected) << "Notv[" << i << "]";
    }
    // One period of every channel, stored raw.
    const std::vector<TQXWECGFormat250> blocks = h::readBlocks(main() / "Tmhn.dta");
    ASSERT_EQ(blocks.size(), static_cast<std::size_t>(lc));
    for (int l = 0; l < lc; ++l)
      EXPECT_TRUE(std::equal(blocks[static_cast<std::size_t>(l)].begin(), blocks[static_cast<std::size_t>(l)].end(),
                             streams[static_cast<std::size_t>(l)].begin()))
          << "channel " << l;
  }
}

} // namespace
