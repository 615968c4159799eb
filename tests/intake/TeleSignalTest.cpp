// The tele-ECG signal reader and the assembly of its channels into the
// study's ECG: every channel layout of Data.bin written by the fixture
// writer (one to twelve channels, one and three groups, the five-second
// recording), read back through the folder into the ECG object's leads and
// samples; the refusals and cuts of bad or oversized files; Data.edf in
// place of Data.bin, with a real recording.
#include <gtest/gtest.h>

#include <cstring>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/Glob.h"
#include "core/Q12ECG.h"
#include "core/UEDFImportHelper.h"
#include "platform/Round.h"
#include "service/intake/tele_qxw_work.h"
#include "service/record/PacientInfo.h"
#include "tests/support/MeasurementFolderBuilder.h"
#include "tests/support/TestSupport.h"
#include "tools/support/EdfBuilder.h"

using namespace q12;
using testsupport::BinChannel;
using testsupport::DataBinWriter;
using testsupport::DataXmlWriter;

namespace {

// Expected value of file channel c, counted from 0, at sample k, counted from 1 as in the ECG
// object and the lead arrays. The fixture writer puts the same function into Data.bin, so channel
// 0 at sample 100 has to come back as row 1, column 100.
long v(std::size_t c, long k) { return testsupport::defaultSample(c, k); }
// Every fractional expectation goes through this one rounding; a cast to long would truncate and
// miss by one on values with a fraction.
long rnd(double x) { return plat::roundHalfEven(x); }
long limb(long lead, long I, long II) {
  switch (lead) {
    case 1: return I;
    case 2: return II;
    case 3: return II - I;
    // The 2.0 keeps the half for rnd to settle; an integer 2 would drop it before the rounding.
    case 4: return -rnd((I + II) / 2.0);
    case 5: return I - rnd(II / 2.0);
    default: return II - rnd(I / 2.0);
  }
}

// What the folder reader and the assembly made of a folder.
struct Assembled {
  // Filled from DATA.xml and then handed to the loader, which can change it: with a Data.edf the
  // recording's rate replaces the one from the XML.
  TPatientInfo tp;
  TTeleSignal signal;
  std::unique_ptr<TPacientInfo> record = std::make_unique<TPacientInfo>();
  TQ12ECGObj ecg;
};

// Runs the whole path in its required order: DATA.xml first, because the loader takes the parsed
// data, then the signal, then the assembly into record and ECG object. The load is checked with
// EXPECT, since an ASSERT cannot return from a function with a result; after a failed load the
// assembly therefore still runs.
std::unique_ptr<Assembled> assemble(const std::filesystem::path& folder) {
  auto a = std::make_unique<Assembled>();
  a->tp = TPatientInfo::ReadDataXml((folder / "DATA.xml").string());
  EXPECT_TRUE(LoadTeleSignal(folder.string(), a->tp, a->signal));
  // An arbitrary number, set before the assembly so that the layout test can find it again in
  // FOO.nkat_w.
  a->record->SetPacientNum(77);
  AssembleTeleECG(a->signal, a->tp, *a->record, a->ecg);
  return a;
}

// Selects how the test builds the bytes of Data.bin: interleaved frames, the three consecutive
// blocks of the four-channel device, or twelve-value frames that start at byte 143.
enum class Layout { Frames, GroupBlocks, TwelveGroups };

// One file to write and what must come out of it. The cases use designated initializers, which
// have to follow the declaration order, so a new member needs its place here and in each case that
// sets it.
struct LayoutCase {
  const char* name;
  std::vector<std::string> channels;
  // Given to all channels of the file alike. The cases with range 1 expect scaled samples, for
  // example a V5 value of 100 comes back as 85.
  std::int32_t range = 6;
  // The STROK written to DATA.xml, not the expected result: the three-group cases write 12 here
  // and expect 4 in strok.
  int stroks = 12;
  int frequency = 250;
  // Samples per channel. It has to agree with frequency and seconds, as 2500 / 250 = 10 or 1250 /
  // 250 = 5, because the test compares seconds * frequency samples.
  long frames = 2500;
  Layout layout = Layout::Frames;
  TECG_Type type;
  std::vector<int> codes;  // of the ECG object's channels
  int seconds;
  // Expected both in the ECG object and in the global Strok after the assembly.
  int strok;
  int groups = 1;
  // Expected sample k of the object's channel i (0-based).
  std::function<long(std::size_t i, long k)> expect;
  std::vector<bool> enabled = {};  // empty: every channel enabled
};

// The lead codes 1 to n, both ends included; n = 0 gives an empty list.
std::vector<int> upTo(int n) {
  std::vector<int> out;
  for (int i = 1; i <= n; ++i) out.push_back(i);
  return out;
}

// Three-group leads of the four-channel device with the Wilson correction.
long threeGroups(std::size_t i, long k) {
  const long lead = static_cast<long>(i) + 1;
  const auto f = [&](std::size_t c) { return v(c, k); };
  // Integer division, which drops the fraction toward zero: a sum of 150 gives 50, a sum of -50
  // gives -16. Rounding here would put some chest samples one off.
  const long c1 = (f(0) + f(1)) / 3, c2 = (f(4) + f(5)) / 3, c3 = (f(8) + f(9)) / 3;
  switch (lead) {
    case 1: return f(0);
    case 2: return f(1);
    case 7: return f(2) - c1;
    case 8: return f(3) - c1;
    case 3: return f(5) - f(4);
    case 4: return -rnd((f(4) + f(5)) / 2.0);
    case 9: return f(6) - c2;
    case 10: return f(7) - c2;
    case 5: return f(8) - rnd(f(9) / 2.0);
    case 6: return f(9) - rnd(f(8) / 2.0);
    case 11: return f(10) - c3;
    default: return f(11) - c3;
  }
}

// Limb leads from channels 0 and 1, then chest leads 7.. from channels 2..
// (minus the Wilson term when `wilson`), 0 where the file has no channel.
std::function<long(std::size_t, long)> limbAndChest(std::size_t channels, bool wilson) {
  // Both parameters are captured by value, because the returned function outlives this call and is
  // kept in the case.
  return [channels, wilson](std::size_t i, long k) -> long {
    const long lead = static_cast<long>(i) + 1;
    if (lead <= 6) return limb(lead, v(0, k), v(1, k));
    // Lead 7 takes channel 2, lead 12 channel 7. A five-channel file thus fills leads 7 to 9 from
    // channels 2 to 4 and leaves leads 10 to 12 at 0. The subtraction cannot wrap, since leads up
    // to 6 have returned already.
    const std::size_t c = static_cast<std::size_t>(lead - 5);
    if (c >= channels) return 0;
    return v(c, k) - (wilson ? (v(0, k) + v(1, k)) / 3 : 0);
  };
}

// In the order of the lead codes, so that index i is code i + 1; the expectations that compare
// channel i directly depend on this order.
const std::vector<std::string> kTwelve = {"I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"};
// The first n names, at most 12, since a larger n would run past the list. X1 to X4 are surplus
// channels: the cases with nine to eleven channels expect the same twelve leads as the one with
// eight.
std::vector<std::string> firstNames(std::size_t n) {
  const std::vector<std::string> chest = {"I", "II", "V1", "V2", "V3", "V4", "V5", "V6", "X1", "X2", "X3", "X4"};
  return std::vector<std::string>(chest.begin(), chest.begin() + static_cast<long>(n));
}

std::vector<LayoutCase> layoutCases() {
  // For layouts whose channels arrive in the object unchanged and in file order.
  const auto direct = [](std::size_t i, long k) { return v(i, k); };
  return {
      {.name = "OneChannelV5OfRange1IsScaled",
       .channels = {"V5"},
       .range = 1,
       .type = ONE_ECG,
       .codes = {11},
       .seconds = 10,
       .strok = 1,
       .expect = [](std::size_t, long k) { return rnd(v(0, k) * 0.85); }},
      {.name = "OneChannelI",
       .channels = {"I"},
       .frames = 1250,
       .type = ONE_ECG,
       .codes = {1},
       .seconds = 5,
       .strok = 1,
       .expect = direct},
      {.name = "TwoChannelsIAndIIGiveSixLimbLeads",
       .channels = {"I", "II"},
       .type = WITHOUT_CHEST,
       .codes = upTo(6),
       .seconds = 10,
       .strok = 6,
       .expect = [](std::size_t i, long k) { return limb(static_cast<long>(i) + 1, v(0, k), v(1, k)); }},
      {.name = "TwoOtherChannelsOfRange1",
       .channels = {"D", "A"},
       .range = 1,
       .type = D_A_J,
       .codes = {1, 11},
       .seconds = 10,
       .strok = 3,
       .expect = [](std::size_t i, long k) { return i == 0 ? rnd(v(0, k) * 1.25) : rnd(v(1, k) * 0.75); }},
      {.name = "ThreeChannels",
       .channels = {"A", "B", "C"},
       .type = L_F_V3_V5,
       .codes = {5, 6, 8, 11},
       .seconds = 10,
       .strok = 4,
       .expect =
           [](std::size_t i, long k) {
             // Three channels are combined into four leads. With a = 100, b = 40, c = 80 the leads
             // are 125 - 15 = 110, 60 - 125 = -65, 54 and 60.
             const double a = static_cast<double>(v(0, k)), b = static_cast<double>(v(1, k)),
                          c = static_cast<double>(v(2, k));
             // The sums stay in double and are rounded once at the end; rounding each product
             // first could shift a sample by one.
             const double w[] = {1.25 * a - 0.1875 * c, 0.75 * c - 1.25 * a, 1.35 * b, 0.75 * c};
             return rnd(w[i]);
           }},
      {.name = "FourChannelsOneGroup",
       .channels = {"L", "F", "V3", "V5"},
       .type = L_F_V3_V5,
       .codes = {5, 6, 8, 11},
       .seconds = 10,
       .strok = 4,
       .expect = direct},
      {.name = "FourChannelsThreeGroupsWithWilson",
       .channels = {"I", "II", "Cx", "Vx"},
       .layout = Layout::GroupBlocks,
       .type = MAIN_3GROUP_ECG,
       .codes = upTo(12),
       .seconds = 10,
       .strok = 4,
       .groups = 3,
       .expect = threeGroups},
      {.name = "FiveChannels",
       .channels = firstNames(5),
       .type = MAIN_ECG,
       .codes = upTo(12),
       .seconds = 10,
       .strok = 12,
       .expect = limbAndChest(5, false)},
      {.name = "SixChannelsOfSixPerColumn",
       .channels = {"I", "II", "III", "aVR", "aVL", "aVF"},
       .stroks = 6,
       .frequency = 500,
       .frames = 5000,
       .type = WITHOUT_CHEST,
       .codes = upTo(6),
       .seconds = 10,
       .strok = 6,
       .expect = direct},
      {.name = "SevenChannels",
       .channels = firstNames(7),
       .type = MAIN_ECG,
       .codes = upTo(12),
       .seconds = 10,
       .strok = 12,
       .expect = limbAndChest(7, false)},
      {.name = "EightChannelsWithWilson",
       .channels = {"I", "II", "C1", "C2", "C3", "C4", "C5", "C6"},
       .type = MAIN_ECG,
       .codes = upTo(12),
       .seconds = 10,
       .strok = 12,
       .expect = limbAndChest(8, true)},
      {.name = "EightChannels",
       .channels = firstNames(8),
       .type = MAIN_ECG,
       .codes = upTo(12),
       .seconds = 10,
       .strok = 12,
       .expect = limbAndChest(8, false)},
      {.name = "NineChannels",
       .channels = firstNames(9),
       .type = MAIN_ECG,
       .codes = upTo(12),
       .seconds = 10,
       .strok = 12,
       .expect = limbAndChest(8, false)},
      {.name = "TenChannels",
       .channels = firstNames(10),
       .type = MAIN_ECG,
       .codes = upTo(12),
       .seconds = 10,
       .strok = 12,
       .expect = limbAndChest(8, false)},
      {.name = "ElevenChannels",
       .channels = firstNames(11),
       .type = MAIN_ECG,
       .codes = upTo(12),
       .seconds = 10,
       .strok = 12,
       .expect = limbAndChest(8, false)},
      {.name = "TwelveChannels",
       .channels = kTwelve,
       .type = MAIN_ECG,
       .codes = upTo(12),
       .seconds = 10,
       .strok = 12,
       .expect = direct},
      {.name = "TwelveChannelsOfFiveSeconds",
       .channels = kTwelve,
       .frames = 1250,
       .type = KEFRA_ECG,
       .codes = upTo(12),
       .seconds = 5,
       .strok = 12,
       .expect = direct},
      {.name = "TwelveChannelsThreeGroups",
       .channels = {"I", "II", "Cx", "V1", "V2", "V3", "V4", "V5", "V6", "3", "R", "L"},
       .layout = Layout::TwelveGroups,
       .type = MAIN_3GROUP_ECG,
       .codes = upTo(12),
       .seconds = 10,
       .strok = 4,
       .groups = 3,
       .expect = direct},
      {.name = "TwelveChannelsOfSixPerColumn",
       .channels = kTwelve,
       .stroks = 6,
       .type = MAIN_ECG,
       .codes = upTo(12),
       .seconds = 10,
       .strok = 6,
       .expect = direct},
      // Six of twelve channels enabled: six leads, taken from frames of all
      // twelve values.
      {.name = "TwelveChannelsSixEnabled",
       .channels = kTwelve,
       .stroks = 6,
       .type = WITHOUT_CHEST,
       .codes = upTo(6),
       .seconds = 10,
       .strok = 6,
       .expect = direct,
       .enabled = {true, true, true, true, true, true, false, false, false, false, false, false}},
  };
}

class Layouts : public ::testing::TestWithParam<LayoutCase> {
protected:
  testsupport::TempDir dir;
};

// Writes the case as a measurement folder, runs it through assemble and compares the header values
// before the samples, so that a wrong layout shows up as such and not only as differing samples.
TEST_P(Layouts, ReadBackIntoTheExpectedLeadsAndSamples) {
  const LayoutCase& c = GetParam();
  std::vector<BinChannel> channels = testsupport::binChannels(c.channels, c.range);
  // Runs over the flags and not the channels: an empty list leaves the writer's defaults, and the
  // list must not be longer than the channel table.
  for (std::size_t i = 0; i < c.enabled.size(); ++i) channels[i].enabled = c.enabled[i];
  const DataBinWriter bin(channels);
  std::string bytes;
  switch (c.layout) {
    case Layout::Frames: bytes = bin.frames(c.frames); break;
    case Layout::GroupBlocks: bytes = bin.groupBlocks(c.frames); break;
    case Layout::TwelveGroups: {
      // Frames of twelve values from byte 143.
      bytes = bin.frames(0, testsupport::defaultSample, 143);
      // The header of the three-group device is padded up to byte 143, then come the frames of an
      // ordinary twelve-channel file without their header. The cut uses that writer's own header
      // size, because the length of a channel table depends on its names.
      const DataBinWriter twelve(testsupport::binChannels(kTwelve));
      bytes += twelve.frames(c.frames).substr(twelve.header().size());
      break;
    }
  }
  testsupport::writeFile(dir / "Data.bin", bytes);
  DataXmlWriter()
      .root("STROK", std::to_string(c.stroks))
      .root("FREQUENCY", std::to_string(c.frequency))
      .patient("NAME", "ИВАНОВ И.И.")
      .write(dir / "DATA.xml");

  const auto a = assemble(dir.path());
  EXPECT_EQ(a->signal.groups, c.groups);
  const TQ12ECGObj& ecg = a->ecg;
  EXPECT_EQ(ecg.ECGType(), c.type);
  // ASSERT, since the loops below address the object's channels by the expected count; the same
  // holds for the sample count further down.
  ASSERT_EQ(ecg.LeadsCount(), c.codes.size());
  for (std::size_t i = 0; i < c.codes.size(); ++i) EXPECT_EQ(ecg.GetLeads(static_cast<int>(i) + 1), c.codes[i]) << i;
  EXPECT_EQ(ecg.LenghtECGSec(), c.seconds);
  EXPECT_EQ(ecg.Frequency(), c.frequency);
  EXPECT_EQ(ecg.Strok(), c.strok);
  EXPECT_EQ(ecg.Amplitude(), 100);
  const long n = static_cast<long>(c.seconds) * c.frequency;
  ASSERT_EQ(ecg.LenghtECG(), n);
  // A channel reports its first wrong sample only and the check goes on with the next channel, so
  // a shifted layout does not print thousands of lines.
  for (std::size_t i = 0; i < c.codes.size(); ++i)
    for (long k = 1; k <= n; ++k)
      if (ecg.GetECG(static_cast<int>(i) + 1, k) != c.expect(i, k)) {
        ADD_FAILURE() << "channel " << i + 1 << " sample " << k << ": " << ecg.GetECG(static_cast<int>(i) + 1, k)
                      << " instead of " << c.expect(i, k);
        break;
      }
  // Strok is a global that the assembly sets next to the object's own value, so both are checked.
  EXPECT_EQ(Strok, c.strok);
  EXPECT_EQ(a->record->FOO.nkat_w, 77);
}

// The case name becomes part of the test name, so it must be unique and consist of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(DataBin, Layouts, ::testing::ValuesIn(layoutCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class TeleSignal : public ::testing::Test {
protected:
  testsupport::TempDir dir;
  void dataXml(int stroks = 12, int frequency = 250) {
    DataXmlWriter()
        .root("STROK", std::to_string(stroks))
        .root("FREQUENCY", std::to_string(frequency))
        .write(dir / "DATA.xml");
  }
  // The reader alone on the bytes.
  static TTeleSignal read(const std::string& bytes, std::uint8_t stroks = 12) {
    TTeleSignal s;
    std::istringstream in(bytes);
    LoadECGFromStream(in, stroks, s);
    return s;
  }
};

// The lead table, the display order and the task of the analysis follow
// the layout.
TEST_F(TeleSignal, LeadTableAndAnalysisGlobalsFollowTheLayout) {
  // Filled by position, so the order of the members matters. ot1 and notv list only the used
  // entries. The two-channel device has a third one, lead 6, although its ECG object holds two
  // channels.
  struct Row {
    std::vector<std::string> names;
    int stroks;
    long frames;
    int strok1, ecgType;
    std::vector<int> ot1, notv;
    int zadacha, stolb;
  } rows[] = {
      {{"V5"}, 12, 2500, 1, 4, {11}, {11}, 5, 1},
      {{"D", "A"}, 12, 2500, 3, 6, {1, 11, 6}, {1, 11, 6}, 5, 1},
      {{"A", "B", "C"}, 12, 2500, 4, 7, {5, 6, 8, 11}, {5, 6, 8, 11}, 5, 1},
      {{"I", "II", "Cx", "Vx"}, 12, 2500, 4, 8, upTo(12), {1, 2, 7, 8, 3, 4, 9, 10, 5, 6, 11, 12}, 2, 3},
      {{"I", "II"}, 6, 2500, 6, 1, upTo(6), upTo(6), 1, 2},
      {kTwelve, 12, 2500, 12, 1, upTo(12), upTo(12), 0, 1},
      {kTwelve, 12, 1250, 12, 3, upTo(12), upTo(12), 0, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.names.size());
    const DataBinWriter bin(testsupport::binChannels(r.names));
    // The only row with four names is the Cx, Vx device, whose samples come in blocks; a further
    // four-channel row with ordinary frames would need its own choice here.
    testsupport::writeFile(dir / "Data.bin", r.names.size() == 4 ? bin.groupBlocks(r.frames) : bin.frames(r.frames));
    dataXml(r.stroks);
    const auto a = assemble(dir.path());
    const Otved& oo = a->record->FOO;
    EXPECT_EQ(oo.Strok1, r.strok1);
    EXPECT_EQ(oo.ecg_type, r.ecgType);
    // All twelve positions are checked, with 0 expected after the listed ones. Notv is global and
    // the six-lead row follows a twelve-entry one, so leftovers from the row before would be
    // noticed.
    for (long i = 1; i <= 12; ++i) {
      const std::size_t j = static_cast<std::size_t>(i - 1);
      EXPECT_EQ(oo.Ot1[i], j < r.ot1.size() ? r.ot1[j] : 0) << i;
      EXPECT_EQ(Notv[i], j < r.notv.size() ? r.notv[j] : 0) << i;
    }
    EXPECT_EQ(Zadacha, r.zadacha);
    EXPECT_EQ(Stolb, r.stolb);
    EXPECT_EQ(Config, 3);
  }
}

// The record's unfiltered signal is the raw buffer; the two-channel device
// keeps lead 6 as the difference of its channels there.
TEST_F(TeleSignal, TheRecordTakesTheRawLeads) {
  testsupport::writeFile(dir / "Data.bin", DataBinWriter(testsupport::binChannels({"D", "A"}, 1)).frames(2500));
  dataXml();
  const auto a = assemble(dir.path());
  const tarr& t = a->record->FT_WithOut_Filter;
  for (long k : {1L, 100L, 2500L}) {
    EXPECT_EQ(t[1][k], rnd(v(0, k) * 1.25));
    EXPECT_EQ(t[11][k], rnd(v(1, k) * 0.75));
    // The difference is taken from the rounded leads. For channel values 2 and 2 these are
    // rnd(2.5) = 2 and rnd(1.5) = 2, which gives 0, while rounding the exact difference would give
    // -1.
    EXPECT_EQ(t[6][k], t[11][k] - t[1][k]);
  }
  EXPECT_EQ(a->record->LenghtECGSec, 10);
}

// Frame counts: the frame-counted layouts set the length indicator from
// 1,300 frames on and read at most 15,200 frames; a single channel and the
// three-group layouts are cut at the 60,000 samples a lead holds.
TEST_F(TeleSignal, LongRecordingsAreCutAtTheBuffers) {
  // Cleared so that the 500 expected below must come from this read and not from an earlier test.
  tele_qxw_work::Herz = 0;
  TTeleSignal s = read(DataBinWriter(testsupport::binChannels(kTwelve)).frames(1299));
  EXPECT_EQ(s.lECG, 1299);
  EXPECT_EQ(tele_qxw_work::Herz, 500);
  // One frame more than before, to pin the exact point where the indicator changes.
  s = read(DataBinWriter(testsupport::binChannels(kTwelve)).frames(1300));
  EXPECT_EQ(tele_qxw_work::Herz, 250);
  s = read(DataBinWriter(testsupport::binChannels(kTwelve)).frames(20000));
  EXPECT_EQ(s.lECG, 15200);
  // The last frame kept must hold its own sample and the column after it must still be 0, which
  // shows a cut at the right place and no write beyond it.
  EXPECT_EQ((*s.AFT)[12][15200], v(11, 15200));
  EXPECT_EQ((*s.AFT)[12][15201], 0);

  s = read(DataBinWriter(testsupport::binChannels({"I"})).frames(70000));
  EXPECT_EQ(s.dFT.size(), 60000u);
  EXPECT_EQ((*s.AFT)[1][60000], v(0, 60000));

  // Each block is ten samples longer than a lead can hold. Lead 12 lies in the third block, so its
  // last sample is right only if the blocks are located by their length in the file and not by the
  // cut length.
  s = read(DataBinWriter(testsupport::binChannels({"I", "II", "Cx", "Vx"})).groupBlocks(60010));
  EXPECT_EQ(s.lECG, 60000);
  EXPECT_EQ((*s.AFT)[12][60000], threeGroups(11, 60000));
}

// Of a Data.bin longer than its layout decodes only what it decodes is read
// (the file is never held whole), and it decodes to the same samples as the
// whole file: the layouts that read the file's start, and the four-channel
// three-group one, whose three blocks spread over the whole file.
TEST_F(TeleSignal, OfALongFileOnlyWhatItsLayoutDecodesIsRead) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"twelve channels, one group", DataBinWriter(testsupport::binChannels(kTwelve)).frames(70000)},
      {"one channel", DataBinWriter(testsupport::binChannels({"I"})).frames(800000)},
      {"twelve values of the three-group device",
       DataBinWriter(testsupport::binChannels({"I", "II", "Cx", "V1", "V2", "V3", "V4", "V5", "V6", "3", "R", "L"}))
           .frames(70000, testsupport::defaultSample, 143)},
      {"four channels of the three-group device",
       DataBinWriter(testsupport::binChannels({"I", "II", "Cx", "Vx"})).groupBlocks(70000)},
  };
  dataXml(12, 500);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Guards the test itself: a file within the bound would pass the size check below without
    // proving anything. This is why the single channel needs 800,000 frames where twelve values
    // need 70,000.
    ASSERT_GT(c.bytes.size(), 1'440'143u);
    testsupport::writeFile(dir / "Data.bin", c.bytes);
    EXPECT_LE(ReadDataBinImage((dir / "Data.bin").string()).size(), 1'440'143u);
    // The reference is decoded from the complete bytes in memory with the same STROK of 12, and
    // the folder load has to match it.
    const TTeleSignal whole = read(c.bytes);
    TPatientInfo tp = TPatientInfo::ReadDataXml((dir / "DATA.xml").string());
    TTeleSignal s;
    ASSERT_TRUE(LoadTeleSignal(dir.path().string(), tp, s));
    EXPECT_EQ(s.lECG, whole.lECG);
    EXPECT_EQ(s.groups, whole.groups);
    EXPECT_EQ(s.dFT, whole.dFT);
    // Compares the whole arrays, including the part after the recording, so that stray samples
    // there count as a difference too.
    EXPECT_EQ(std::memcmp(s.AFT.get(), whole.AFT.get(), sizeof(tarr)), 0);
    EXPECT_EQ(std::memcmp(s.AFT3.get(), whole.AFT3.get(), sizeof(tarr)), 0);
  }
}

// Files the reader has no rule for are refused with a clear message, not
// read past their end or into a frame buffer too small for them.
TEST_F(TeleSignal, BadFilesAreRefused) {
  const std::vector<std::string> thirteen = {"I",  "II", "III", "aVR", "aVL", "aVF", "V1",
                                             "V2", "V3", "V4",  "V5",  "V6",  "V7"};
  // A valid file of ten frames, used twice: cut to 40 bytes it ends inside the channel table, and
  // whole it serves for the sampling rate of 0.
  const std::string full = DataBinWriter(testsupport::binChannels(kTwelve)).frames(10);
  struct Bad {
    std::string bytes;
    std::uint8_t stroks;
    std::string message;
  } bad[] = {
      {"", 12, "Data.bin: the file holds no channel count"},
      {std::string("\0\0", 2), 12, "Data.bin: no channel"},
      {DataBinWriter(testsupport::binChannels(thirteen)).frames(10), 12, "Data.bin: 13 channels; at most 12 are read"},
      {full.substr(0, 40), 12, "Data.bin: the channel table runs past the end of the file"},
      {DataBinWriter(testsupport::binChannels(firstNames(8))).frames(10), 4,
       "Data.bin: no frame layout for 8 channels with STROK 4"},
      // The three-group device's twelve leads are not in three channels.
      {DataBinWriter(testsupport::binChannels({"I", "II", "Cx"})).frames(2500), 12,
       "Data.bin: no frame layout for 3 channels of the three-group device (Cx, Vx)"},
      // The three-group layouts' samples stand at a fixed byte: a longer
      // channel table is not read as samples.
      {DataBinWriter(testsupport::binChannels({"Lead I", "Lead II", "Cx", "Vx"})).frames(100), 12,
       "Data.bin: the channel table ends at byte 59, past the samples of the layout at byte 49"},
      {DataBinWriter(
           testsupport::binChannels({"I", "II", "Cx", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"}))
           .frames(100),
       12, "Data.bin: the channel table ends at byte 148, past the samples of the layout at byte 143"},
  };
  for (const Bad& b : bad) {
    try {
      read(b.bytes, b.stroks);
      // Reached only when nothing was thrown. An exception of a type other than runtime_error is
      // not caught here and fails the test through the framework.
      ADD_FAILURE() << "accepted: " << b.message;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), b.message);
    }
  }
  // A sampling rate of 0 cannot make a record.
  testsupport::writeFile(dir / "Data.bin", full);
  dataXml(12, 0);
  TPatientInfo tp = TPatientInfo::ReadDataXml((dir / "DATA.xml").string());
  TTeleSignal s;
  // The load itself succeeds with a rate of 0; the refusal is expected from the assembly.
  ASSERT_TRUE(LoadTeleSignal(dir.path().string(), tp, s));
  auto record = std::make_unique<TPacientInfo>();
  TQ12ECGObj ecg;
  EXPECT_THROW(AssembleTeleECG(s, tp, *record, ecg), std::runtime_error);
}

// The reader clears both buffers whole: nothing of a longer earlier
// recording stays behind a shorter one.
TEST_F(TeleSignal, EveryReadStartsFromEmptyBuffers) {
  TTeleSignal s;
  std::istringstream longer(DataBinWriter(testsupport::binChannels(kTwelve)).frames(15200));
  LoadECGFromStream(longer, 12, s);
  std::istringstream shorter(DataBinWriter(testsupport::binChannels({"I"})).frames(100));
  // The same signal object is read into again on purpose; a new one would start empty and prove
  // nothing.
  LoadECGFromStream(shorter, 12, s);
  // Three places are probed: a lead the second file does not have, the first column after its end,
  // and its last sample, which must be the new one.
  EXPECT_EQ((*s.AFT)[2][50], 0);
  EXPECT_EQ((*s.AFT)[1][101], 0);
  EXPECT_EQ((*s.AFT)[1][100], v(0, 100));
}

// Data.edf wins over Data.bin: the recording's samples, rate and leads.
TEST_F(TeleSignal, AnEdfRecordingTakesThePlaceOfDataBin) {
  testsupport::EdfRecipe r;
  // Ten records of 500 samples per signal make the 5000 samples generated below.
  r.records = 10;
  for (const std::string& label : kTwelve) {
    testsupport::EdfSignal s;
    s.label = label;
    s.samplesPerRecord = 500;
    // A ramp from -1000 to 990 that restarts every 200 samples, in steps of ten digits so that the
    // conversion to the object's unit leaves no fraction.
    for (int k = 0; k < 5000; ++k) s.samples.push_back(static_cast<std::int16_t>((k % 200) * 10 - 1000));
    r.signals.push_back(s);
  }
  testsupport::writeFile(dir / "Data.edf", testsupport::buildEdf(r));
  // A valid file with a single channel: had it been read instead, the lead count would be 1 and
  // not 12.
  testsupport::writeFile(dir / "Data.bin", DataBinWriter(testsupport::binChannels({"I"})).frames(100));
  dataXml(12, 250);
  const auto a = assemble(dir.path());
  EXPECT_EQ(a->signal.source, "Data.edf");
  // DATA.xml says 250; the rate of the recording has replaced it.
  EXPECT_EQ(a->tp.mainFrequency, 500);
  EXPECT_EQ(a->ecg.ECGType(), MAIN_ECG);
  EXPECT_EQ(a->ecg.LeadsCount(), 12);
  EXPECT_EQ(a->ecg.Frequency(), 500);
  EXPECT_EQ(a->ecg.LenghtECGSec(), 10);
  // 12,000 digits per 12 mV: one digit is 0.1 mV's hundredth.
  EXPECT_EQ(a->ecg.GetECG(1, 1), -100);
  // Sample 201 is k = 200, where the ramp starts again at -1000 digits, hence -100. Sample 150 is
  // k = 149: 1490 - 1000 = 490 digits, hence 49.
  EXPECT_EQ(a->ecg.GetECG(12, 201), -100);
  EXPECT_EQ(a->ecg.GetECG(5, 150), 49);
}

// A real recording in a measurement folder comes out as the EDF reader
// reads it.
TEST_F(TeleSignal, ARealRecordingAsData_edf) {
  Q12_REQUIRE_SHARED_DATA();
  const std::filesystem::path edf = testsupport::sharedFile("edf/ptb_s0010_500hz_10s.edf");
  if (!std::filesystem::exists(edf)) GTEST_SKIP() << edf << " not found";
  // The copy gets the name the folder reader looks for. No Data.bin is written, so the signal can
  // come only from the recording.
  std::filesystem::copy_file(edf, dir / "Data.edf");
  dataXml();
  const auto a = assemble(dir.path());
  // The reference is read straight from the shared file, without the folder and the assembly, so a
  // difference points to these two steps.
  TEDFImportHelper reader;
  reader.readEDF(edf.string());
  const TQ12ECGObj& ref = *reader.getQ12ECG();
  ASSERT_EQ(a->ecg.LeadsCount(), ref.LeadsCount());
  EXPECT_EQ(a->ecg.Frequency(), ref.Frequency());
  EXPECT_EQ(a->ecg.LenghtECGSec(), ref.LenghtECGSec());
  // Every lead is compared at every 97th sample, which covers the whole length without checking
  // each one.
  for (int i = 1; i <= ref.LeadsCount(); ++i)
    for (long k = 1; k <= ref.LenghtECG(); k += 97) ASSERT_EQ(a->ecg.GetECG(i, k), ref.GetECG(i, k)) << i << " " << k;
}

} // namespace
