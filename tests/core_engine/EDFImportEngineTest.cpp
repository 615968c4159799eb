// The engine's build of the EDF reader: digital values kept as read, one
// divisor to 0.01 mV, no 400 Hz conversion, 70,000 samples per lead; and the
// shared recordings against EDFlib.
#include "core/UEDFImportHelper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "tests/support/EdflibReader.h"
#include "tests/support/TestSupport.h"
#include "tools/support/EdfBuilder.h"

using namespace q12e;
using namespace testsupport;

namespace {

// Parses an EDF image held in memory, without a file on disk. An error of the reader passes
// straight through to the caller. The helper itself is returned, so a test can keep it while it
// works with the record from getQ12ECG().
std::unique_ptr<TEDFImportHelper> readBytes(const std::string& bytes) {
  auto r = std::make_unique<TEDFImportHelper>();
  std::istringstream in(bytes, std::ios::binary);
  r->readEDFfromStream(in);
  return r;
}

// Gives the message of a refused recording as text to search in. A recording that is read gives
// "no error", in which the expected fragments are not found, so an unexpected success fails the
// test as well. Another exception type is not caught here and fails the test by itself.
std::string errorOf(const std::string& bytes) {
  try {
    readBytes(bytes);
  } catch (const EEDFImportError& e) {
    return e.what();
  }
  return "no error";
}

// Builds one second of data in which sample t of signal j is j * 100 + t - 7, so a value tells
// both its signal and its place: j = 3, t = 0 gives 293. With 12 signals at 400 Hz the largest is
// 1100 + 399 - 7 = 1492, well inside 16 bits. The labels are all "I", so a test that needs
// distinct leads has to name them elsewhere.
EdfRecipe oneSecond(int leads, int rate) {
  EdfRecipe s;
  for (int j = 0; j < leads; ++j) {
    std::vector<std::int16_t> v;
    for (int t = 0; t < rate; ++t) v.push_back(static_cast<std::int16_t>(j * 100 + t - 7));
    s.signals.push_back(systemSignal("I", rate, v));
  }
  return s;
}

} // namespace

TEST(EDFImportEngine, SamplesStayDigitalWithTheirDivisor) {
  static_assert(kEDFMaxSamplesPerLead == 70000);
  auto recipe = oneSecond(12, 400);
  // The signals are all labelled "I", so the lead names must come from the two groups in this
  // text.
  recipe.recording = "G G1(I,II,III,V1,V2,V3) G2(R,L,F,V4,V5,V6)";
  auto r = readBytes(buildEdf(recipe));
  EXPECT_EQ(r->Amp_koef, 10);
  const TQ12ECGObj* e = r->getQ12ECG();
  EXPECT_EQ(e->Frequency(), 400);  // no conversion in the engine
  EXPECT_EQ(e->LenghtECG(), 400);
  EXPECT_EQ(e->Strok(), 6);
  EXPECT_EQ(e->GroupsCount, 2);
  // The channel code expected for each signal in file order. The second half of the first group is
  // V1 to V3, hence 7, 8, 9 before the limb leads 4, 5, 6 that open the second group.
  const int codes[12] = {1, 2, 3, 7, 8, 9, 4, 5, 6, 10, 11, 12};
  for (int j = 0; j < 12; ++j) {
    EXPECT_EQ(e->GetLeads(j + 1), codes[j]);
    // GetECG takes the channel code and a position counted from 1, so position 1 is the file's t =
    // 0 and position 399 is t = 398.
    EXPECT_EQ(e->GetECG(codes[j], 1), j * 100 - 7);
    EXPECT_EQ(e->GetECG(codes[j], 399), j * 100 + 398 - 7);
    // The last position repeats the one before it. For j = 0 both give 391, and the file's own
    // last value, 392, does not appear. The comparison with EDFlib below stops one sample early
    // for this reason.
    EXPECT_EQ(e->GetECG(codes[j], 400), e->GetECG(codes[j], 399));
  }
}

TEST(EDFImportEngine, DivisorFollowsThePhysicalDimension) {
  struct Case {
    const char *dim, *pmin, *pmax, *dmin, *dmax;
    // Digital steps per 0.01 mV: the digital span over the physical span in that unit. For the
    // first case 24000 / (24 * 100) = 10; in the second, 2000 uV are 200 units, so 65535 / 200 =
    // 327.675.
    double divisor;
  } cases[] = {{"mV", "-12.0", "12.0", "-12000", "12000", 10},
               {"uV", "-1000", "1000", "-32768", "32767", 65535 / 200.0},
               {"uV", "-3276.8", "3276.7", "-32768", "32767", 100},
               {"mV", "-32.768", "32.767", "-32768", "32767", 10},
               {"mV", "-5", "5", "-2048", "2047", 4095 / 1000.0}};  // below 10 digits per mV: not truncated to 0
  for (const auto& c : cases) {
    auto recipe = oneSecond(2, 250);
    for (auto& g : recipe.signals)
      g.dimension = c.dim, g.physMin = c.pmin, g.physMax = c.pmax, g.digMin = c.dmin, g.digMax = c.dmax;
    auto r = readBytes(buildEdf(recipe));
    // The tolerance is relative because the divisors range from about 4 to over 300.
    EXPECT_NEAR(r->Amp_koef, c.divisor, 1e-9 * c.divisor) << c.dim << " " << c.pmin;
  }
}

TEST(EDFImportEngine, RefusesWhatOneDivisorCannotScale) {
  auto mixed = oneSecond(2, 250);
  // With the same ranges but another unit, the second signal's step is a thousand times smaller
  // than the first's, and one divisor cannot serve both.
  mixed.signals[1].dimension = "uV";
  EXPECT_NE(errorOf(buildEdf(mixed)).find("scaled unlike the first ECG signal"), std::string::npos);
  auto offset = oneSecond(1, 250);
  // A physical range of 0 to 12 puts 0 mV at the lowest digital value. Division alone cannot move
  // it to 0, so an offset has to be refused and not read as a shifted signal.
  offset.signals[0].physMin = "0";
  offset.signals[0].physMax = "12";
  EXPECT_NE(errorOf(buildEdf(offset)).find("0 mV lies at digital"), std::string::npos);
}

// More lead groups than ECG signals (a request item of any host can carry
// such a recording): refused, the engine's process goes on.
TEST(EDFImportEngine, MoreLeadGroupsThanSignalsAreRefused) {
  auto two = oneSecond(2, 250);
  two.signals[0].label = "ECG II-Ref";
  two.signals[1].label = "ECG V5-Ref";
  two.recording = "G1(a)G2(b)G3(c)";
  EXPECT_NE(errorOf(buildEdf(two)).find("names 3 lead groups for 2 ECG signals"), std::string::npos);
  auto one = oneSecond(1, 250);
  // The brackets are left open and the numbers run backwards, yet three groups are still counted
  // against one signal.
  one.recording = "G3( G2( G1(";
  EXPECT_NE(errorOf(buildEdf(one)).find("names 3 lead groups for 1 ECG signal"), std::string::npos);
}

TEST(EDFImportEngine, SeventyThousandSamplesPerLead) {
  EdfRecipe fits;
  // 140 records of 500 samples make 70000, exactly the limit, which is still accepted. One more
  // record gives 70500 and is refused.
  fits.records = 140;
  fits.signals = {systemSignal("I", 500, {})};
  EXPECT_EQ(readBytes(buildEdf(fits))->getQ12ECG()->LenghtECG(), 70000);
  fits.records = 141;
  EXPECT_NE(errorOf(buildEdf(fits)).find("70500 samples per lead (141 s), more than the 70000"), std::string::npos);
}

// Within 70,000 samples per lead a rate or a length can still exceed what
// the ECG record's 16-bit rate and length hold: such a recording is refused,
// never read with a wrapped rate or length.
TEST(EDFImportEngine, RateAndLengthMustFitTheRecord) {
  EdfRecipe fast;
  // One record of 70000 samples passes the limit on samples per lead, so the refusal can come only
  // from the rate.
  fast.signals = {systemSignal("I", 70000, {})};
  EXPECT_NE(errorOf(buildEdf(fast)).find("70000 samples per second"), std::string::npos);
  EdfRecipe slow;
  // The opposite case: one sample per second for 70000 s keeps the sample count within the limit
  // while the length in seconds is too great.
  slow.records = 70000;
  slow.signals = {systemSignal("I", 1, {})};
  EXPECT_NE(errorOf(buildEdf(slow)).find("70000 s"), std::string::npos);
  EdfRecipe fits;
  // 65535 is the largest unsigned 16-bit value, so rate and sample count are both at their upper
  // edge and must come back unwrapped.
  fits.signals = {systemSignal("I", 65535, {})};
  const auto r = readBytes(buildEdf(fits));
  EXPECT_EQ(r->getQ12ECG()->Frequency(), 65535);
  EXPECT_EQ(r->getQ12ECG()->LenghtECG(), 65535);
}

TEST(EDFImportEngine, SharedRecordingsMatchEdflibDigitalValues) {
  Q12_REQUIRE_SHARED_DATA();
  TempDir tmp;
  int files = 0, refused = 0;
  for (const auto& original : sharedEdfFiles()) {
    SCOPED_TRACE(original.string());
    std::filesystem::path file = original;
    EdflibRecording ref = readWithEdflib(file);
    // EDFlib does not open a file whose header has format errors. A copy with a rewritten header
    // takes its place, and from here on both readers use that copy, so they see the same bytes.
    if (ref.error == EDFLIB_FILE_CONTAINS_FORMAT_ERRORS) {
      file = tmp / ("ascii-" + original.filename().string());
      writeAsciiHeader(original, file);
      ref = readWithEdflib(file);
    }
    ASSERT_EQ(ref.error, 0);
    if (ref.signals.empty()) continue;
    // EDF stores samples per record and the record's duration, not a rate; their quotient is
    // rounded to whole samples per second.
    const int rate = static_cast<int>(std::lround(ref.signals[0].perRecord / ref.recordSeconds));
    // A recording too long for the engine is cut to the whole records that fit. With one-second
    // records at 500 Hz that is 70000 / 500 = 140 records. The reference is read again from the
    // cut file so that the lengths agree.
    if (std::floor(ref.records * ref.recordSeconds) * rate > kEDFMaxSamplesPerLead) {
      const auto cut = tmp / ("cut-" + file.filename().string());
      writeFirstRecords(file, cut, static_cast<long long>(kEDFMaxSamplesPerLead / (rate * ref.recordSeconds)));
      file = cut;
      ref = readWithEdflib(file);
    }
    // Digits per 0.01 mV of each signal, by EDFlib's header values.
    std::vector<double> divisors;
    for (const auto& g : ref.signals)
      divisors.push_back((g.digMax - g.digMin) / ((g.physMax - g.physMin) * centiMillivoltsPer(g.dimension)));
    TEDFImportHelper r;
    // The test works out for itself, from EDFlib's header values, whether one divisor fits all
    // signals. If not, the reader must refuse the file, and there is nothing to compare.
    if (std::any_of(divisors.begin(), divisors.end(),
                    [&](double d) { return std::fabs(d - divisors[0]) > 1e-6 * d; })) {
      // test_generator_2: two signals in degrees beside signals in uV.
      try {
        r.readEDF(file.string());
        ADD_FAILURE() << "read signals of different scales as digits of one divisor";
      } catch (const EEDFImportError& err) {
        EXPECT_NE(std::string(err.what()).find("scaled unlike the first ECG signal"), std::string::npos) << err.what();
      }
      ++refused;
      continue;
    }
    r.readEDF(file.string());
    const TQ12ECGObj* e = r.getQ12ECG();
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->LeadsCount(), static_cast<int>(ref.signals.size()));
    const int n = e->LenghtECG();
    for (std::size_t s = 0; s < ref.signals.size(); ++s) {
      const auto& g = ref.signals[s];
      // Signals are stored under channel codes and not in file order, so the code for signal s is
      // looked up first.
      const int channel = r.leadnums[r.groupCount][static_cast<long>(s)];
      const double scale = centiMillivoltsPer(g.dimension);
      for (int t = 0; t + 1 < n; ++t) {
        const int raw = e->GetECG(channel, t + 1);
        ASSERT_EQ(raw, g.digital[static_cast<std::size_t>(t)]) << s << " " << t;
        // the divisor turns the digits into what EDFlib calls the physical value
        ASSERT_NEAR(raw / r.Amp_koef, g.physical[static_cast<std::size_t>(t)] * scale, 0.01) << s << " " << t;
      }
    }
    ++files;
  }
  // Fixed totals keep the test from passing when recordings are absent or skipped. A change to the
  // shared set has to be followed here.
  EXPECT_EQ(files, 5);
  EXPECT_EQ(refused, 1);
}
