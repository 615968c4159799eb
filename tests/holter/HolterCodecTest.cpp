// The recorder's block codec, the lead conversions and the data files.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <fcntl.h>

#include <random>

#include "tests/holter/HolterFixture.h"
#include "tests/support/ErrorLogFolder.h"
#include "tests/support/TestSupport.h"
#include "tools/support/SyntheticEcg.h"

// Tests the block codec by packing and unpacking whole blocks, then the lead conversions, the byte
// layout of stored records and the opening of data files. Both codec calls take a running value by
// reference, the last decoded sample, which has to be passed on from block to block because
// samples are stored as steps from it. The encoder tests therefore keep one value for each
// direction and require the two to agree after a block. The data file tests work on real files in
// a temporary folder, with a second process to hold the lock.
Q12_ERROR_LOG_FOLDER();

namespace {

using namespace holtertest;
namespace h = q12::holter;

// A block made of one group repeated.
TQXWECGFormat250 repeated(std::uint8_t flags, std::uint8_t b1, std::uint8_t b2) {
  TQXWECGFormat250 b{};
  for (int g = 0; g < h::kGroups; ++g) {
    // Three bytes carry four samples: one byte of flags, then two bytes with a four-bit code for
    // each sample.
    b[static_cast<std::size_t>(3 * g)] = flags;
    b[static_cast<std::size_t>(3 * g + 1)] = b1;
    b[static_cast<std::size_t>(3 * g + 2)] = b2;
  }
  return b;
}

TEST(HolterCodec, DecoderCases) {
  struct Case {
    const char* what;
    // The high four bits of flags mark large steps and the low four mark minus signs, with the
    // first sample at the highest bit of each half. In b1 and b2 the high nibble comes first, so
    // 0x12, 0x3F are the codes 1, 2, 3, 15.
    std::uint8_t flags, b1, b2;  // the first group (the rest zero)
    std::int16_t start;
    std::array<std::int16_t, 4> samples;
  };
  // Flags 0xA0 make samples 0 and 2 large: their codes 0 and 2 add 18 and 24, while samples 1 and
  // 3 add their plain codes 1 and 3, giving 18, 19, 43, 46. A large code 0 is thus still a step:
  // 14990 + 18 = 15008 passes the limit and the value becomes 0, whereas the small code 10 lands
  // exactly on 15000 and stays.
  const Case cases[] = {
      {"all steps 0 keep the value", 0x00, 0x00, 0x00, 123, {123, 123, 123, 123}},
      {"large steps 15 add 160 each", 0xF0, 0xFF, 0xFF, 0, {160, 320, 480, 640}},
      {"large minus steps 15 subtract 160 each", 0xFF, 0xFF, 0xFF, 0, {-160, -320, -480, -640}},
      {"small codes are the steps", 0x00, 0x12, 0x3F, 0, {1, 3, 6, 21}},
      {"minus flags per sample", 0x05, 0x11, 0x11, 10, {11, 10, 11, 10}},
      {"large flags per sample use progr_new", 0xA0, 0x01, 0x23, 0, {18, 19, 43, 46}},
      {"above 15,000 restarts at 0", 0x80, 0x00, 0x00, 14990, {0, 0, 0, 0}},
      {"below -15,000 restarts at 0", 0x88, 0x00, 0x00, -14990, {0, 0, 0, 0}},
      {"15,000 itself stays", 0x00, 0xA0, 0x00, 14990, {15000, 15000, 15000, 15000}},
      {"-15,000 itself stays", 0x08, 0xA0, 0x00, -14990, {-15000, -15000, -15000, -15000}},
  };
  for (const Case& c : cases) {
    TQXWECGFormat250 b{};
    b[0] = c.flags, b[1] = c.b1, b[2] = c.b2;
    std::int16_t v = c.start;
    TUnPackedECG250 out;
    h::ReadECGBlockQXW250(b, v, out);
    EXPECT_EQ((std::array<std::int16_t, 4>{out[0], out[1], out[2], out[3]}), c.samples) << c.what;
    EXPECT_EQ(out[kBlockSamples - 1], c.samples[3]) << c.what << ": the zero groups keep the last value";
    EXPECT_EQ(v, c.samples[3]) << c.what << ": the running value is the last sample";
  }
}

TEST(HolterCodec, ZeroBlockDecodesToTheIncomingValueAndRepeatsCarryOn) {
  std::int16_t v = -77;
  TUnPackedECG250 out;
  h::ReadECGBlockQXW250(TQXWECGFormat250{}, v, out);
  for (std::int16_t s : out) ASSERT_EQ(s, -77);
  // +160 four times per group: the value climbs until it passes 15,000 and
  // restarts at 0, then climbs again, from block to block.
  v = 0;
  h::ReadECGBlockQXW250(repeated(0xF0, 0xFF, 0xFF), v, out);
  // Index 92 is the 93rd step: 93 * 160 = 14880.
  EXPECT_EQ(out[92], 14880);
  EXPECT_EQ(out[93], 0);                                               // 15,040 restarts
  EXPECT_EQ(out[94], 160);
  const std::int16_t carried = v;
  h::ReadECGBlockQXW250(TQXWECGFormat250{}, v, out);
  EXPECT_EQ(out[0], carried);
}

// Synthetic ECG-like signals: the beats of several shapes with noise,
// baseline wander and mains, and random walks of bounded slope.
std::vector<std::vector<std::int16_t>> signals() {
  std::vector<std::vector<std::int16_t>> out;
  // Seeds 1 to 4 put the beats 0.65 to 1.1 seconds apart and raise tremor and wander together;
  // mains is present for seeds 1 and 3 only.
  for (unsigned seed = 1; seed <= 4; ++seed) {
    testsupport::SyntheticEcgShape shape;
    shape.seconds = 60;
    shape.seed = seed;
    shape.rrSeconds = 0.5 + 0.15 * seed;
    shape.tremorRms = 1.5 * seed;
    shape.wanderAmplitude = 40.0 * seed;
    shape.mainsAmplitude = seed % 2 ? 15 : 0;
    shape.ventricularBeats = {3, 11};
    const testsupport::SyntheticEcg e = testsupport::makeSyntheticEcg(shape);
    for (int lead : {0, 1, 6, 9}) {
      std::vector<std::int16_t> s;
      // In units of 0.01 mV.
      for (int x : e.channels[static_cast<std::size_t>(lead)]) s.push_back(static_cast<std::int16_t>(x));
      out.push_back(s);
    }
  }
  // The fixed seed repeats the same walks on every run, so a failure can be reproduced.
  std::mt19937 random(7);
  for (int slope : {5, 40, h::kMaxTrackedSlope}) {
    std::uniform_int_distribution<int> step(-slope, slope);
    std::vector<std::int16_t> s(4 * kBlockSamples);
    int x = 0;
    for (auto& v : s) {
      // The clamp keeps the walk clear of the restart beyond 15,000. It can only shorten a step,
      // so the slope stays within the chosen range.
      x = std::clamp(x + step(random), -14000, 14000);
      v = static_cast<std::int16_t>(x);
    }
    out.push_back(s);
  }
  return out;
}

TEST(HolterCodec, RoundTripStaysWithinTheBound) {
  int worst = 0;
  for (const std::vector<std::int16_t>& s : signals()) {
    int slope = 0;
    for (std::size_t i = 1; i < s.size(); ++i) slope = std::max(slope, std::abs(s[i] - s[i - 1]));
    // A steeper signal would outrun the largest step, and the error would then measure how far the
    // output lags, not how well it is coded.
    ASSERT_LE(slope, h::kMaxTrackedSlope) << "a test signal steeper than the codec tracks";
    // Both values live across the blocks of one signal; resetting either inside the loop would
    // start the next block from a wrong value.
    std::int16_t enc = 0, dec = 0;
    // Only whole blocks are coded; samples left over at the end are skipped.
    for (std::size_t at = 0; at + kBlockSamples <= s.size(); at += kBlockSamples) {
      TUnPackedECG250 in, out;
      std::copy_n(s.begin() + static_cast<std::ptrdiff_t>(at), kBlockSamples, in.begin());
      TQXWECGFormat250 packed;
      h::Pac_otv_new(in, packed, enc);
      h::ReadECGBlockQXW250(packed, dec, out);
      ASSERT_EQ(enc, dec) << "the encoder leaves the decoder's final value";
      for (int i = 0; i < kBlockSamples; ++i)
        worst = std::max(worst, std::abs(out[static_cast<std::size_t>(i)] - in[static_cast<std::size_t>(i)]));
    }
  }
  EXPECT_LE(worst, h::kCodecBound);
  EXPECT_GT(worst, 0) << "the signals use steps that no code matches";
}

TEST(HolterCodec, EncoderCases) {
  struct Case {
    const char* what;
    std::int16_t start;
    std::int16_t target;  // every sample of the block
    std::int16_t first;   // decoded first sample
    std::int16_t last;    // decoded last sample
  };
  // From 0 to 1000 the output climbs 160, 320 and so on to 960, and smaller steps close the last
  // 40. From 14900 a step of 160 would give 15060 and restart the value at 0, so the encoder takes
  // 96 to 14996, which leaves 4 to reach 15000.
  const Case cases[] = {
      {"a flat signal is all zero codes", 50, 50, 50, 50},
      {"a jump is climbed at 160 per sample", 0, 1000, 160, 1000},
      {"a fall is descended at 160 per sample", 0, -1000, -160, -1000},
      {"near the limit no step restarts the value", 14990, 15000, 15000, 15000},
      {"beyond the limit is held at the limit", 14900, 32000, 14996, 15000},
      {"below the negative limit is held at it", -14900, -32000, -14996, -15000},
  };
  for (const Case& c : cases) {
    TUnPackedECG250 in;
    in.fill(c.target);
    TQXWECGFormat250 packed;
    std::int16_t enc = c.start, dec = c.start;
    h::Pac_otv_new(in, packed, enc);
    TUnPackedECG250 out;
    h::ReadECGBlockQXW250(packed, dec, out);
    EXPECT_EQ(out[0], c.first) << c.what;
    EXPECT_EQ(out[kBlockSamples - 1], c.last) << c.what;
    EXPECT_EQ(enc, dec) << c.what;
  }
  // An unchanged signal is the zero block the recorders send for a gap.
  TUnPackedECG250 flat;
  flat.fill(50);
  TQXWECGFormat250 packed;
  // The start has to equal the signal: from any other value the first codes would be steps towards
  // 50 and the block would not be all zero.
  std::int16_t v = 50;
  h::Pac_otv_new(flat, packed, v);
  EXPECT_EQ(packed, TQXWECGFormat250{});
}

TEST(HolterCodec, LeadConversionCases) {
  using C = h::TLeadConversion;
  struct Case {
    C kind;
    std::array<std::int32_t, 4> c;
    std::vector<std::int16_t> leads;
  };
  // Halves go to the even neighbour: 18.5 gives 18 and 13.5 gives 14. For {10, 20, 5, 9} the first
  // lead is 1.25 * 10, and the others match 9 - 5 = 4, 20 - 5 = 15 and 20 - 10 = 10; the 1000 kind
  // yields just those three. Stream250 expects the same values as Folder3Ch250 in another order.
  const Case cases[] = {
      {C::Folder4Ch250, {3, 0, 0, 0}, {4, 0, 0, -3}},    // 3.75 rounds up
      {C::Folder4Ch250, {2, 0, 0, 0}, {2, 0, 0, -2}},    // 2.5 rounds to the even 2
      {C::Folder4Ch250, {10, 20, 5, 9}, {12, 4, 15, 10}},  // 12.5 -> 12
      {C::Folder4Ch1000, {10, 20, 5, 9}, {4, 15, 10}},
      {C::Folder3Ch250, {16, 10, 8, 0}, {18, 14, 6, -14}},  // 20 - 1.5, 13.5, 6, 6 - 20
      {C::Stream250, {16, 10, 8, 0}, {18, -14, 14, 6}},
      {C::Stream1000, {16, 10, 8, 0}, {10, 6, -14}},
  };
  for (const Case& c : cases) {
    std::vector<std::int16_t> got;
    // The number of leads comes from convertedLeads, so comparing the vectors checks that count
    // too.
    for (int l = 0; l < h::convertedLeads(c.kind); ++l) got.push_back(h::convertLead(c.kind, l, c.c));
    EXPECT_EQ(got, c.leads) << static_cast<int>(c.kind) << " from " << c.c[0] << "," << c.c[1] << "," << c.c[2] << ","
                            << c.c[3];
  }
}

TEST(HolterCodec, RecordLayouts) {
  h::TDataInfo info{};
  info.beg1[1] = 0x0102;
  info.begPack[8] = -2;
  info.ColBlock = 2880;
  info.numJ = 1261;
  const std::vector<std::uint8_t> image = plat::imageOf(info);
  ASSERT_EQ(image.size(), 40u);
  // Numbers are stored low byte first: 0x0102 becomes 02 01, and -2, which is 0xFFFE, becomes FE
  // FF in bytes 30 and 31.
  EXPECT_EQ(image[0], 0x02);
  EXPECT_EQ(image[1], 0x01);
  EXPECT_EQ(image[30], 0xFE);
  EXPECT_EQ(image[31], 0xFF);
  EXPECT_EQ(image[32] | (image[33] << 8), 2880);
  EXPECT_EQ(image[36] | (image[37] << 8), 1261);

  q12::Holter keep{};
  keep.str_h = 7;
  keep.votv[1] = 8;
  // A nonzero value here lets the check for 0 below show that Ploh is cleared, not copied from
  // keep.
  keep.Ploh[3] = 99;
  const q12::Holter ho = h::endOfPortionHolter("050324070809", 17, keep);
  // Hour and minute come from the folder name: in 050324070809 the digits after the date are 07,
  // 08 and 09.
  EXPECT_EQ(ho.cas_h, 7);
  EXPECT_EQ(ho.min_h, 8);
  EXPECT_EQ(ho.j_e, 17);
  EXPECT_EQ(ho.flag_obr, 1);
  EXPECT_EQ(ho.Ploh[3], 0);
  EXPECT_EQ(ho.str_h, 7) << "fields the portion does not set are kept";
  EXPECT_EQ(ho.votv[1], 8);
}

TEST(HolterDataFile, AnotherProcessHoldingTheFileGivesTheTimeoutError) {
  testsupport::TempDir dir;
  const fs::path file = dir / "Tmhn.dta";
  // One block of zeros counts as one record, the number expected after the lock is released.
  testsupport::writeFile(file, std::string(kBlockBytes, '\0'));
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t holder = spawn([&] {
    const int fd = ::open(file.c_str(), O_RDWR);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 1;
    char c = 1;
    if (::write(ready[1], &c, 1) != 1) return 2;
    return ::read(release[0], &c, 1) == 1 ? 0 : 3;  // held until the parent says
  });
  char c = 0;
  // Blocks until the child reports that it has the lock; without this the open below could run
  // first and succeed.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  // The exception is caught by hand because its message is compared, not just its type.
  try {
    h::THolterDataFile held(file, false, std::chrono::milliseconds(300), std::chrono::milliseconds(50));
    ADD_FAILURE() << "a held data file was opened";
  } catch (const plat::FileError& e) {
    EXPECT_EQ(std::string(e.what()), h::heldFileMessage(file));
  }
  EXPECT_THROW(h::THolterDataFile::waitUntilFree(file, std::chrono::milliseconds(100), std::chrono::milliseconds(50)),
               plat::FileError);
  ASSERT_EQ(::write(release[1], &c, 1), 1);
  // The child's lock ends with its exit, so this wait must come before the file is opened again. A
  // code of 1, 2 or 3 tells which of its steps failed.
  EXPECT_EQ(waitExit(holder), 0);
  // Released: it opens, keeps its records unless asked fresh.
  h::THolterDataFile free(file, false, std::chrono::milliseconds(300));
  EXPECT_EQ(free.records(), 1);
  free.close();
  h::THolterDataFile fresh(file, true, std::chrono::milliseconds(300));
  EXPECT_EQ(fresh.records(), 0);
}

// A link planted under a data file's name (to a file outside the data
// tree) is refused: the file it names is never written, nor emptied.
TEST(HolterDataFile, ALinkUnderItsNameIsRefused) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "outside.dat", "precious");
  std::filesystem::create_symlink(dir / "outside.dat", dir / "Tmhn.dta");
  // Opening fresh empties a file, so the second pass is the one that could wipe the link's target.
  for (const bool fresh : {false, true})
    EXPECT_THROW(h::THolterDataFile(dir / "Tmhn.dta", fresh, std::chrono::milliseconds(100)), plat::FileError);
  EXPECT_EQ(testsupport::readFile(dir / "outside.dat"), "precious");
}

} // namespace
