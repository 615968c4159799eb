// The real recordings of the shared data, read by the server's EDF reader and
// by EDFlib: sample for sample equal once scaled to 0.01 mV.
#include "core/UEDFImportHelper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "platform/DateTime.h"
#include "tests/support/EdflibReader.h"
#include "tests/support/TestSupport.h"

using namespace q12;
using namespace testsupport;

namespace {

// Compares what both readers make of one file; returns the number of
// samples compared.
long long compareWithEdflib(const std::filesystem::path& file) {
  // Names the recording in each failure reported below it, which matters because one test runs
  // this helper over many files.
  SCOPED_TRACE(file.string());
  const EdflibRecording ref = readWithEdflib(file);
  EXPECT_EQ(ref.error, 0);
  TEDFImportHelper r;
  r.readEDF(file.string());
  const TQ12ECGObj* e = r.getQ12ECG();
  EXPECT_NE(e, nullptr);
  // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a value, so
  // this return keeps a null object or a failed reference from being used further down.
  if (!e || ref.error) return 0;

  EXPECT_EQ(e->LeadsCount(), static_cast<int>(ref.signals.size()));
  // The first signal stands for the whole file: 1000 samples in a record of 2 s give 500 Hz. The
  // caller must have ruled out a recording without signals, as signals[0] is read unchecked.
  const int rate = static_cast<int>(std::lround(ref.signals[0].perRecord / ref.recordSeconds));
  EXPECT_EQ(e->Frequency(), rate);
  // Only whole seconds count: 77 records of 0.5 s last 38.5 s and must be reported as 38.
  EXPECT_EQ(e->LenghtECGSec(), static_cast<int>(std::floor(ref.records * ref.recordSeconds)));
  EXPECT_DOUBLE_EQ(r.getInputDT(), plat::encodeDate(ref.year, ref.month, ref.day) +
                                       plat::encodeTime(ref.hour, ref.minute, ref.second, 0));
  if (!ref.patient.empty()) {
    // Trailing spaces are cut from the reference. For a field of spaces only, find_last_not_of
    // gives npos, npos + 1 wraps to 0, and an empty string is expected.
    EXPECT_EQ(r.getPacInfo(), std::string(ref.patient.substr(0, ref.patient.find_last_not_of(' ') + 1)));
  }

  long long compared = 0;
  const int n = e->LenghtECG();
  for (std::size_t s = 0; s < ref.signals.size(); ++s) {
    const EdflibSignal& g = ref.signals[s];
    // Signals count from 0 in file order; this table, in the row numbered groupCount, gives the
    // channel that GetECG takes.
    const int channel = r.leadnums[r.groupCount][static_cast<long>(s)];
    const double scale = centiMillivoltsPer(g.dimension);
    // At least n and not exactly n, since EDFlib also returns the samples of a last incomplete
    // second.
    EXPECT_GE(static_cast<long long>(g.physical.size()), n);
    // t counts from 0 and GetECG from 1. With n = 5000 the loop compares samples 1 to 4999; the
    // last one follows another rule and is checked after the loop.
    for (int t = 0; t + 1 < n; ++t) {
      const long long expected = roundReference(g.physical[static_cast<std::size_t>(t)] * scale);
      if (e->GetECG(channel, t + 1) != expected) {
        ADD_FAILURE() << "signal " << s << " (" << g.label << ") sample " << t << ": " << e->GetECG(channel, t + 1)
                      << ", EDFlib gives " << g.physical[static_cast<std::size_t>(t)] << " " << g.dimension;
        // Stops at the first difference, so a wrong scale or channel gives one message and not
        // thousands.
        return compared;
      }
      ++compared;
    }
    EXPECT_EQ(e->GetECG(channel, n), e->GetECG(channel, n - 1));  // the last sample repeats the one before
  }
  return compared;
}

} // namespace

TEST(EDFSharedData, EveryRecordingReadsAsEdflibReadsIt) {
  Q12_REQUIRE_SHARED_DATA();
  TempDir tmp;
  int files = 0, refused = 0;
  long long samples = 0;
  for (const auto& original : sharedEdfFiles()) {
    SCOPED_TRACE(original.string());
    std::filesystem::path file = original;
    EdflibRecording ref = readWithEdflib(file);
    if (ref.error == EDFLIB_FILE_CONTAINS_FORMAT_ERRORS) {
      // test_generator_2 writes a degree sign as a physical dimension.
      file = tmp / ("ascii-" + original.filename().string());
      // The original stays as it is; from here on file names the corrected copy, which both
      // readers then get. Any other EDFlib error ends the test at the assertion below.
      writeAsciiHeader(original, file);
      ref = readWithEdflib(file);
    }
    ASSERT_EQ(ref.error, 0);
    // Has to come before the rate is worked out, because that reads signals[0].
    if (ref.signals.empty()) {
      // An annotation-only recording: no ECG to read, said clearly.
      TEDFImportHelper r;
      try {
        r.readEDF(original.string());
        ADD_FAILURE() << "read a recording without ECG signals";
      } catch (const EEDFImportError& err) {
        EXPECT_NE(std::string(err.what()).find("no ECG signal"), std::string::npos) << err.what();
        EXPECT_NE(std::string(err.what()).find(original.string()), std::string::npos) << err.what();
      }
      ++refused;
      continue;
    }
    const int rate = static_cast<int>(std::lround(ref.signals[0].perRecord / ref.recordSeconds));
    // Kept as a double, so a very long recording cannot overflow an int before it is compared with
    // the limit.
    const double perLead = std::floor(ref.records * ref.recordSeconds) * rate;
    if (perLead > kEDFMaxSamplesPerLead) {
      // Longer than a study holds: refused naming the file, and its first
      // records (as many as fit) compared instead.
      TEDFImportHelper r;
      try {
        r.readEDF(original.string());
        ADD_FAILURE() << "read more samples than a study holds";
      } catch (const EEDFImportError& err) {
        EXPECT_NE(std::string(err.what()).find("samples per lead"), std::string::npos) << err.what();
        EXPECT_NE(std::string(err.what()).find(original.string()), std::string::npos) << err.what();
      }
      ++refused;
      // The divisor is the number of samples in one record, and the cast rounds down so the cut
      // file stays within the limit. At 500 Hz with records of 2 s, a limit of 10500 samples would
      // give 10 records.
      const long long fit = static_cast<long long>(kEDFMaxSamplesPerLead / (rate * ref.recordSeconds));
      const auto cut = tmp / ("cut-" + file.filename().string());
      writeFirstRecords(file, cut, fit);
      samples += compareWithEdflib(cut);
    } else {
      samples += compareWithEdflib(file);
    }
    ++files;
  }
  // edf/: five recordings; wfdb/: one annotation-only file, one too long.
  EXPECT_EQ(files, 6);
  // The recording that is too long counts in both totals, as it is refused whole and then compared
  // in its cut form; the annotation-only one counts only here, because of the continue.
  EXPECT_EQ(refused, 2);
  // Guards against a run that passes because hardly anything was compared.
  EXPECT_GT(samples, 1000000);
}

TEST(EDFSharedData, SystemFormFilesAsDescribed) {
  Q12_REQUIRE_SHARED_DATA();
  struct Case {
    const char* file;
    int leads, rate, seconds;
  } cases[] = {{"edf/ptb_s0010_1000hz_38s.edf", 12, 1000, 38},
               {"edf/ptb_s0010_500hz_10s.edf", 12, 500, 10},
               {"edf/mitdb100_500hz_60s_w1.edf", 2, 500, 60}};
  for (const auto& c : cases) {
    TEDFImportHelper r;
    r.readEDF(sharedFile(c.file).string());
    const TQ12ECGObj* e = r.getQ12ECG();
    EXPECT_EQ(e->LeadsCount(), c.leads) << c.file;
    EXPECT_EQ(e->Frequency(), c.rate) << c.file;
    EXPECT_EQ(e->LenghtECGSec(), c.seconds) << c.file;
    EXPECT_EQ(r.Amp_koef, 10) << c.file;
    EXPECT_EQ(r.groupCount, 1) << c.file;
    EXPECT_EQ(e->ECGType(), MAIN_ECG) << c.file;
    // Leads must be numbered 1, 2, 3 and so on in file order, in the two-lead recording as well.
    for (int j = 1; j <= c.leads; ++j) EXPECT_EQ(e->GetLeads(j), j) << c.file;
  }
  TEDFImportHelper ptb;
  ptb.readEDF(sharedFile("edf/ptb_s0010_500hz_10s.edf").string());
  EXPECT_EQ(ptb.getLeadNames(),
            (std::vector<std::string>{"I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"}));
  // The fourth signal, index 3, is aVR and has channel 4. Row 3 is filled too, although groupCount
  // is 1 for this recording.
  EXPECT_EQ(ptb.leadnums[3][3], 4);
}

TEST(EDFSharedData, RealTwelveLeadECGThroughThePackedBlob) {
  Q12_REQUIRE_SHARED_DATA();
  TEDFImportHelper r;
  r.readEDF(sharedFile("edf/ptb_s0010_500hz_10s.edf").string());
  TQ12ECGObj* e = r.getQ12ECG();
  ASSERT_EQ(e->LeadsCount(), 12);
  const int n = e->LenghtECG();
  // The packed form keeps steps of up to 255 exactly; this recording has no larger ones.
  for (int lead = 1; lead <= 12; ++lead)
    for (int t = 2; t <= n; ++t) ASSERT_LE(std::abs(e->GetECG(lead, t) - e->GetECG(lead, t - 1)), 255);

  std::ostringstream out(std::ios::binary);
  // Ten leads are stored, not twelve, each taking n bytes plus one bit per sample: 56250 bytes for
  // n = 5000.
  ASSERT_EQ(e->SaveToStreamECG(out, true), 10 * (n + n / 8));
  TQ12ECGObj back;
  back.SetECGType(e->ECGType());
  // Type and size are set before loading, since the byte count above is used up by the samples of
  // the ten leads.
  back.SetECGSize(12, e->LenghtECGSec(), e->Frequency());
  std::istringstream in(out.str(), std::ios::binary);
  ASSERT_EQ(back.LoadFromStreamECG(in, true), 10 * (n + n / 8));
  // Leads 3 and 5 are left out because they are not stored. The others come back relative to their
  // first sample, as steps are what is kept: 7, 9, 4 returns as 0, 2, -3.
  for (int lead : {1, 2, 4, 6, 7, 8, 9, 10, 11, 12})
    for (int t = 1; t <= n; ++t)
      ASSERT_EQ(back.GetECG(lead, t), e->GetECG(lead, t) - e->GetECG(lead, 1)) << lead << " " << t;
  for (int t = 1; t <= n; ++t) {
    // III is II minus I, and aVL follows from aVR + aVL + aVF = 0, so both must match the loaded
    // leads exactly.
    ASSERT_EQ(back.GetECG(3, t), back.GetECG(2, t) - back.GetECG(1, t));
    ASSERT_EQ(back.GetECG(5, t), -back.GetECG(4, t) - back.GetECG(6, t));
  }
  // The recording's own III and aVL agree with the rebuilt ones to within the rounding of the file.
  for (int t = 1; t <= n; ++t) ASSERT_LE(std::abs((e->GetECG(3, t) - e->GetECG(3, 1)) - back.GetECG(3, t)), 2) << t;
}
