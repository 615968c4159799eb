// The server build of the study record: its properties and clear
// operations, the signal arrays and their 500-Hz conversion, and the
// legacy record files of a data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Glob_bd.h"
#include "platform/Cp1251.h"
#include "platform/DateTime.h"
#include "platform/FileIO.h"
#include "service/intake/ECGWork.h"
#include "service/record/PacientInfo.h"
#include "tests/support/TestSupport.h"

using namespace q12;

namespace {

// Each call builds a separate record owned by the caller, so whatever a test writes into its
// record ends with that test.
std::unique_ptr<TPacientInfo> fresh() { return std::make_unique<TPacientInfo>(); }

// Read from the clock at each call, so expectations built on it move with the calendar.
int thisYear() { return plat::decodeDateTime(plat::now()).year; }

// Copies exactly n raw bytes, zero bytes included. A string built from the pointer alone would
// stop at the first zero, which binary records are full of.
std::string bytesOf(const void* p, std::size_t n) { return std::string(static_cast<const char*>(p), n); }

} // namespace

// ---------------------------------------------------------------------------
// Properties and clearing.

TEST(StudyRecord, BirthYearFollowsTheTwoDigitRuleOfTheCurrentYear) {
  auto r = fresh();
  const int yy = thisYear() % 100;
  // Registering in the current year keeps the second rule out of the way: a birth this year is not
  // later than the registration, so only the two-digit rule decides.
  r->SetInputDate(plat::encodeDateTime({thisYear(), 1, 2, 0, 0, 0, 0}));
  r->FInfo.Gr = yy;  // this year's two digits: this century
  EXPECT_EQ(r->BirthYear(), 2000 + yy);
  r->FInfo.Gr = (yy + 1) % 100;  // one more: the last century (for yy = 99, 0 is this one's)
  EXPECT_EQ(r->BirthYear(), yy == 99 ? 2000 : 1900 + yy + 1);
  r->FInfo.Gr = 1950;  // a whole year is kept
  EXPECT_EQ(r->BirthYear(), 1950);
  // Not born after the registration: a century earlier.
  r->SetInputDate(plat::encodeDateTime({2010, 6, 1, 9, 0, 0, 0}));
  // By the two-digit rule 12 reads as 2012, which is later than the 2010 registration, so 100
  // years come off and 1912 is left.
  r->FInfo.Gr = 12;
  EXPECT_EQ(r->BirthYear(), 1912);
}

TEST(StudyRecord, SettersKeepTheirRangesAndLimits) {
  auto r = fresh();
  // Written straight into the field, past the setter, so the getter's own limit is tested: 91
  // reads as 0, while 90 is still accepted.
  r->FInfo.dni = 91;
  EXPECT_EQ(r->DaysAfterInfarct(), 0);
  r->FInfo.dni = 90;
  EXPECT_EQ(r->DaysAfterInfarct(), 90);
  // A refused value is neither clamped nor stored as 0; the field keeps its earlier 90.
  r->SetDaysAfterInfarct(-1);
  EXPECT_EQ(r->FInfo.dni, 90);

  // 120 characters but 180 bytes in UTF-8, as the Cyrillic half takes two bytes a letter. The cut
  // at 90 characters falls inside that half (60 + 30), so a cut counted in bytes would give
  // another result.
  const std::string lower120 = std::string(60, 'a') + [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "я";
    return s;
  }();
  r->SetFIO(lower120);
  EXPECT_EQ(plat::charCount(r->FIO()), 90u);
  // The name is stored in capitals as well as cut; the comment below keeps its small letters.
  EXPECT_EQ(r->FIO(), plat::upperRu(plat::cutChars(lower120, 90)));
  r->SetComment("ритм синусовый");
  EXPECT_EQ(r->Comment(), "ритм синусовый");

  // The highest accepted value goes first, then one above it: reading 6 back shows that the
  // refused 7 left the stored value alone. The long lead type is tried the same way with 2 and 3.
  r->SetAdditLeadsType(6);
  r->SetAdditLeadsType(7);
  EXPECT_EQ(r->AdditLeadsType(), 6);
  r->SetLongLeadType(2);
  r->SetLongLeadType(3);
  EXPECT_EQ(r->LongLeadType(), 2);
  r->FInfo.kons = 3;
  EXPECT_EQ(r->Constitution(), 0);
}

TEST(StudyRecord, ClearInfoKeepsTheWorkPlaceAndClearAllTheServerFields) {
  auto r = fresh();
  // These two fields have to survive ClearInfo, while the name and the pressure set after them
  // have to go.
  r->FInfo.WorkPlace.set("ЗАВОД");
  r->FInfo.Q_din.set("второй");
  r->SetFIO("Иванов");
  r->SetADS(120);
  r->ClearInfo();
  EXPECT_EQ(r->FInfo.WorkPlace.str(), "ЗАВОД");
  EXPECT_EQ(r->FInfo.Q_din.str(), "второй");
  EXPECT_EQ(r->FIO(), "");
  EXPECT_EQ(r->ADS(), 0);

  r->Consultant = "ПЕТРОВ";
  r->OrganizationOID = "1.2.3";
  r->localNumber = 5;
  r->SetPacientNum(7);
  // The two samples straddle the clearing limit. Positions count from 1, so 15200 is the last one
  // cleared and 15201 the first one kept; the test array has the same pair at 15000 and 15001.
  r->FT_WithOut_Filter[3][15200] = 11;
  r->FT_WithOut_Filter[3][15201] = 12;
  r->FTestECG[2][15000] = 13;
  r->FTestECG[2][15001] = 14;
  r->ClearAll();
  EXPECT_EQ(r->Consultant, "");
  EXPECT_EQ(r->OrganizationOID, "");
  EXPECT_EQ(r->localNumber, 0);
  EXPECT_EQ(r->PacientNum(), 0u);
  // Only the first 15,200 (test array: 15,000) samples are cleared.
  EXPECT_EQ(r->FT_WithOut_Filter[3][15200], 0);
  EXPECT_EQ(r->FT_WithOut_Filter[3][15201], 12);
  EXPECT_EQ(r->FTestECG[2][15000], 0);
  EXPECT_EQ(r->FTestECG[2][15001], 14);
}

TEST(StudyRecord, AFreshRecordHoldsItsRowObjectsAndNoECG) {
  auto r = fresh();
  EXPECT_NE(r->FStObj, nullptr);
  EXPECT_NE(r->FPatObj, nullptr);
  EXPECT_EQ(r->MainECG(), nullptr);
  EXPECT_EQ(r->FCurrAddRegType, -1);
  EXPECT_EQ(r->getAdditionalECGCount(), 0);
  // With no additional ECG in the record even index 0 is out of range, and it is answered with -1
  // just like a negative index.
  EXPECT_EQ(r->getAddTypeECG(-1), -1);
  EXPECT_EQ(r->getAddTypeECG(0), -1);
  // Clearing is allowed while there is no main ECG, and it returns 0.
  EXPECT_EQ(r->ClearECG(), 0);
}

// ---------------------------------------------------------------------------
// Signal arrays.

TEST(StudyRecord, FindMinMaxOverBlocksOf25) {
  auto r = fresh();
  auto ecg = std::make_unique<TECG>();
  // The pattern repeats every 3 samples, so each block of 25 holds both extremes. The 2,500 values
  // add up to -1 (833 full periods and one more -1), and the average -1/2500 is truncated to 0.
  for (long k = 1; k <= 2500; ++k) ecg->data[4][k] = static_cast<std::int16_t>((k - 1) % 3 - 1);  // -1, 0, 1, ...
  // A rising ramp makes the limits of a block its first and last sample: block 2 covers samples 26
  // to 50.
  for (long k = 1; k <= 2500; ++k) ecg->data[5][k] = static_cast<std::int16_t>(k);
  ecg->data[5][2501] = 30000;  // beyond the first 2,500: not looked at
  ecg->strok = 6;
  ecg->ekgtype = 3;
  r->SetECG(*ecg);
  for (long b = 1; b <= 100; ++b) {
    EXPECT_EQ(r->ECG().min[4][b], -1);
    EXPECT_EQ(r->ECG().max[4][b], 1);
    EXPECT_EQ(r->ECG().min[5][b], (b - 1) * 25 + 1);
    EXPECT_EQ(r->ECG().max[5][b], b * 25);
  }
  EXPECT_EQ(r->ECG()._avr[4], 0);
  EXPECT_EQ(r->ECG()._avr[5], 1250);  // 1250.5 truncated
  EXPECT_EQ(r->OO().Strok1, 6);
  EXPECT_EQ(r->OO().ecg_type, 3);
  // The search for extremes stops at 2,500 samples, but the signal itself is taken over further:
  // sample 2501 reaches both arrays.
  EXPECT_EQ(r->T_WithOut_Filter()[5][2501], 30000);
  EXPECT_EQ(r->T_With_Filter()[5][2501], 30000);
}

TEST(StudyRecord, SettingTheUnfilteredSignalSetsTheFilteredOneToo) {
  auto r = fresh();
  auto t = std::make_unique<tarr>();
  plat::zeroFill(*t);
  (*t)[1][1] = -7;
  (*t)[12][60000] = 9;
  // Only the unfiltered signal is set here. The filtered one, the ECG data and the block extremes
  // must follow from this call; -7 is the minimum of block 1 because its other samples are zero.
  r->SetT_WithOut_Filter(*t);
  EXPECT_EQ(r->T_WithOut_Filter()[1][1], -7);
  EXPECT_EQ(r->T_With_Filter()[12][60000], 9);
  EXPECT_EQ(r->ECG().data[1][1], -7);
  EXPECT_EQ(r->ECG().min[1][1], -7);
}

namespace {

// One conversion case. The vectors count from 0 and the record's samples from 1, so element k
// stands at position k + 1.
struct Conversion {
  int rate;
  int seconds;
  std::vector<std::int16_t> in;   // samples of lead 1 from position 1
  std::vector<std::int16_t> out;  // the first 500-Hz samples
};

} // namespace

TEST(StudyRecord, ConversionTo500HzAveragesByTime) {
  // Each output is the mean of the input over its own 2 ms. At 600 Hz that spans 1.2 inputs: the
  // first output is (0 + 0.2 * 600) / 1.2 = 100, the second (0.8 * 600 + 0.4 * 0) / 1.2 = 400. At
  // 400 Hz it spans 0.8 of an input, so four inputs give five outputs.
  const std::vector<Conversion> cases = {
      // 1,000 Hz: pairs averaged, halves to the even neighbour.
      {1000, 1, {10, 20, 1, 2, 3, 4, -1, -2, 7, 7}, {15, 2, 4, -2, 7}},
      // 400 Hz: x1, (x1 + 3 x2) / 4, (x2 + x3) / 2, (3 x3 + x4) / 4, x4.
      {400, 1, {100, 200, 300, 400, 40, 80, 120, 160}, {100, 175, 250, 325, 400, 40, 70, 100, 130, 160}},
      // 600 Hz: six inputs give five outputs.
      {600, 1, {0, 600, 0, 600, 0, 600}, {100, 400, 300, 200, 500}},
  };
  for (const Conversion& c : cases) {
    // Names the input rate in a failure message, as the cases share the same checks.
    SCOPED_TRACE(c.rate);
    auto r = fresh();
    r->mainFrequency = c.rate;
    // The length limits the output: one second gives 500 samples, and everything after them must
    // be zero.
    r->LenghtECGSec = c.seconds;
    for (std::size_t k = 0; k < c.in.size(); ++k) r->FT_WithOut_Filter[1][static_cast<long>(k) + 1] = c.in[k];
    r->FT_WithOut_Filter[1][29999] = 5;  // beyond what the conversion produces: cleared
    r->convertECGTo500Hz();
    // The record's rate changes together with its samples; otherwise a second call would convert
    // them again.
    EXPECT_EQ(r->mainFrequency, 500);
    for (std::size_t k = 0; k < c.out.size(); ++k)
      EXPECT_EQ(r->T_WithOut_Filter()[1][static_cast<long>(k) + 1], c.out[k]) << "sample " << k + 1;
    EXPECT_EQ(r->T_WithOut_Filter()[1][29999], 0);
  }
}

TEST(StudyRecord, ConversionOfAMinuteAt1000HzUsesEverySample) {
  auto r = fresh();
  r->mainFrequency = 1000;
  r->LenghtECGSec = 60;
  // The remainder keeps the values within 16 bits, which 60000 would exceed. It also makes the
  // last pair 1999 and 0, unlike its neighbours, so a lost or shifted final sample shows.
  for (long k = 1; k <= 60000; ++k) r->FT_WithOut_Filter[7][k] = static_cast<std::int16_t>(k % 2000);
  r->convertECGTo500Hz();
  // Output m averages inputs 2m - 1 and 2m, up to the last pair of the minute.
  EXPECT_EQ(r->T_WithOut_Filter()[7][1], 2);         // (1 + 2) / 2
  // The mean of inputs 59997 and 59998 is 1997.5, and the half goes to the even 1998.
  EXPECT_EQ(r->T_WithOut_Filter()[7][29999], 1998);  // (1997 + 1998) / 2
  // 999.5 goes to the even 1000.
  EXPECT_EQ(r->T_WithOut_Filter()[7][30000], 1000);  // (1999 + 0) / 2
  // Nothing of the old rate is left behind the converted block.
  EXPECT_EQ(r->T_WithOut_Filter()[7][30001], 0);
  EXPECT_EQ(r->T_WithOut_Filter()[7][60000], 0);
}

// ---------------------------------------------------------------------------
// Legacy record files.

namespace {

// Gives each test its own folder and record. The record is declared after the folder and so is
// destroyed before it.
class LegacyFiles : public ::testing::Test {
protected:
  testsupport::TempDir dir;
  std::unique_ptr<TPacientInfo> r = fresh();

  // The files start as zero bytes, so a non-zero byte found later was written by the code under
  // test.
  void makeFile(const std::string& name, std::size_t size) {
    testsupport::writeFile(dir / name, std::string(size, '\0'));
  }
  // The work mode object is shared by the whole program. Dropping it here, which also happens
  // after a failed check, keeps one test's mode out of the next.
  void TearDown() override { ECGWork::FECGWork.reset(); }
};

} // namespace

TEST_F(LegacyFiles, DataFolderCountsThePatientCards) {
  // A card takes 616 bytes, so 6,160 bytes make 10 cards.
  makeFile("dan.dta", 6160);
  r->SetPacientNum(4);
  r->SetDBPath(dir.path().string());
  EXPECT_EQ(r->DBSize(), 10);
  // Opening a folder drops the selected patient, since the number 4 belonged to the earlier
  // folder.
  EXPECT_EQ(r->PacientNum(), 0u);
  r->SetPacientNum(4);
  r->SetDBPath(dir.path().string());  // the same folder again: nothing changes
  EXPECT_EQ(r->PacientNum(), 4u);
  testsupport::TempDir other;
  r->SetDBPath(other.path().string());  // another folder, without dan.dta
  EXPECT_EQ(r->PacientNum(), 0u);
  EXPECT_EQ(r->DBSize(), 0);
}

TEST_F(LegacyFiles, LastNumberOfPosDta) {
  makeFile("dan.dta", 6160);
  r->SetDBPath(dir.path().string());
  EXPECT_EQ(r->GetLastNum(), 1);  // no pos.dta
  // Replaces pos.dta with a single raw record carrying the given number.
  const auto pos = [this](std::int32_t n) {
    Tpos p{};
    p.DEN_p = 3;
    p.MES_p = 4;
    p.GOD_p = 2025;
    p.Posnom = n;
    testsupport::writeFile(dir / "pos.dta", bytesOf(&p, sizeof p));
  };
  pos(7);
  EXPECT_EQ(r->GetLastNum(), 7);
  // Zero is no usable number and 12 lies beyond the 10 cards; both give the number of cards
  // instead.
  pos(0);
  EXPECT_EQ(r->GetLastNum(), 10);
  pos(12);
  EXPECT_EQ(r->GetLastNum(), 10);
  // A missing file is answered with 1, but a file too short for one record throws.
  testsupport::writeFile(dir / "pos.dta", "abc");  // a short record cannot be read
  EXPECT_THROW(r->GetLastNum(), plat::FileError);
}

TEST_F(LegacyFiles, LongLeadIsPackedFromZeroAndWrittenIntoItsSlot) {
  makeFile("dan.dta", 6160);
  // Ten slots of 8,439 bytes, one for each card. A slot holds three leads of 2,813 bytes: 2,500
  // difference bytes and 313 flag bytes, one flag byte for every eight differences or part of
  // eight.
  makeFile("ekgd.dta", 10 * 8439);
  r->SetDBPath(dir.path().string());
  for (long k = 1; k <= 2500; ++k) r->FLongECG_With_Out_Filter[k] = 100;
  r->FLongECG_With_Out_Filter[2501] = -300;
  r->FLongECG_With_Out_Filter[2502] = -300;
  // The call still returns 0, so the return value alone does not tell that something was written;
  // the file has to be compared.
  r->SetPacientNum(11);  // beyond DBSize: nothing written
  EXPECT_EQ(r->SaveLongECG(), 0);
  EXPECT_EQ(testsupport::readFile(dir / "ekgd.dta"), std::string(10 * 8439, '\0'));

  r->SetPacientNum(3);
  EXPECT_EQ(r->SaveLongECG(), 0);
  const std::string file = testsupport::readFile(dir / "ekgd.dta");
  ASSERT_EQ(file.size(), 10u * 8439);
  // Patients count from 1, so the third one's slot starts after two whole records.
  const std::string record = file.substr(2 * 8439, 8439);
  EXPECT_EQ(record, bytesOf(r->TD().data(), 8439));
  const auto& lead1 = r->TD()[0];
  EXPECT_EQ(lead1[0], 0);    // flag byte of the first group
  EXPECT_EQ(lead1[1], 100);  // the running value starts at 0
  EXPECT_EQ(lead1[2], 0);
  EXPECT_EQ(lead1[9], 0);
  // The running value starts at 0 again for each lead. A step to -300 does not fit one byte, so it
  // is spread: 255 first, then 45. Carrying on from lead 1's 100 would have needed 400 and left
  // 145 here.
  const auto& lead2 = r->TD()[1];
  EXPECT_EQ(lead2[0], 0b11);  // the first two deltas are negative
  EXPECT_EQ(lead2[1], 255);
  EXPECT_EQ(lead2[2], 45);  // -300 reached after 255 + 45
  EXPECT_EQ(file.substr(0, 2 * 8439), std::string(2 * 8439, '\0'));
}

TEST_F(LegacyFiles, TestRecordAndLayoutAreWritten) {
  makeFile("dan.dta", 616 * 4);
  // A test record is three leads of 1,248 samples with a flag byte for every eight: 3 * (1248 +
  // 156) = 4,212 bytes.
  makeFile("ekgp.dta", 4 * 4212);
  makeFile("Otv.dta", 4 * 32);
  r->SetDBPath(dir.path().string());
  r->SetPacientNum(2);
  r->FTestECG[1][1] = 5;
  r->FTestECG[3][1248] = 1;
  r->FTestECG[3][1249] = 99;  // beyond the 1,248 samples of a test lead
  r->FOO.Strok1 = 6;
  r->FOO.Ot1[12] = 12;
  // One call writes two files: the packed test signal to ekgp.dta and the layout to Otv.dta, both
  // into the slot of patient 2.
  EXPECT_EQ(r->SaveTestECG(), 0);
  const std::string tests = testsupport::readFile(dir / "ekgp.dta");
  EXPECT_EQ(tests.substr(4212, 4212), bytesOf(r->FTP.data(), 4212));
  // Byte 0 of the slot is the flag byte, so the first difference, 5 - 0, stands at byte 1.
  EXPECT_EQ(static_cast<unsigned char>(tests[4212 + 1]), 5);
  const std::string layouts = testsupport::readFile(dir / "Otv.dta");
  EXPECT_EQ(layouts.substr(32, 32), bytesOf(&r->FOO, 32));
  EXPECT_EQ(layouts.substr(0, 32), std::string(32, '\0'));
}

TEST_F(LegacyFiles, AFailedTestRecordWriteIsReportedEvenWhenTheLayoutIsWritten) {
  makeFile("dan.dta", 616 * 4);
  makeFile("Otv.dta", 4 * 32);
  // The device opens normally and fails only on writing, so this tests a failed write and not a
  // missing file.
  std::filesystem::create_symlink("/dev/full", dir / "ekgp.dta");  // every write fails: no space
  r->SetDBPath(dir.path().string());
  r->SetPacientNum(1);
  r->FOO.Strok1 = 3;
  // The layout is written successfully in the same call, and that success must not hide the
  // earlier error.
  EXPECT_NE(r->SaveTestECG(), 0);
  EXPECT_EQ(testsupport::readFile(dir / "Otv.dta").substr(0, 32), bytesOf(&r->FOO, 32));
}

TEST_F(LegacyFiles, LongLeadCopiesFollowTheWorkModeAndTheLeadCount) {
  // Each lead holds ten times its number, so a copied value tells which lead it came from.
  auto t = std::make_unique<tarr>();
  for (long lead = 1; lead <= 12; ++lead)
    for (long k = 1; k <= 2500; ++k) (*t)[lead][k] = static_cast<std::int16_t>(lead * 10);
  ECGWork::FECGWork = std::make_unique<TFECGWork>();
  ECGWork::FECGWork->FECGWork = 7;  // the 30-second long lead
  // Type 2 joins nine leads of 2,500 samples, so position 22500 is the end of lead 9; type 1 joins
  // three and ends at 7500.
  r->SetLongLeadType(2);
  r->LoadLongECGFromT(*t);
  EXPECT_EQ(r->FLongECG_With_Out_Filter[22500], 90);
  EXPECT_EQ(r->FLongECG_With_Filter[1], 10);
  r->SetLongLeadType(1);
  r->LoadLongECGFromT(*t);
  EXPECT_EQ(r->FLongECG_With_Out_Filter[7500], 30);
  // The previous load left lead 4's 40 at this position. Zero shows that a shorter load also
  // clears the old tail.
  EXPECT_EQ(r->FLongECG_With_Out_Filter[7501], 0);
  EXPECT_EQ(r->FLongECG60_With_Out_Filter[1], 0);

  ECGWork::FECGWork->FECGWork = 0;  // the 60-second one
  r->LoadLongECGFromT(*t);
  EXPECT_EQ(r->FLongECG60_With_Out_Filter[2501], 20);
  auto back = std::make_unique<tarr>();
  // Cuts the long lead back into leads of 2,500 samples. Type 1 is still set, so leads 1 to 3
  // return and lead 4 stays empty.
  r->SaveLongECGToT(*back);
  EXPECT_EQ((*back)[3][2500], 30);
  EXPECT_EQ((*back)[4][1], 0);
}

TEST_F(LegacyFiles, TestCopiesMoveTheFirst1250SamplesOfThreeLeads) {
  auto t = std::make_unique<tarr>();
  for (long lead = 1; lead <= 12; ++lead)
    for (long k = 1; k <= 60000; ++k) (*t)[lead][k] = static_cast<std::int16_t>(lead);
  // Marks the first sample behind the copied range, to show that loading leaves it alone.
  r->FTestECG[1][1251] = 77;
  r->LoadTestECGFromT(*t);
  EXPECT_EQ(r->FTestECG[3][1250], 3);
  EXPECT_EQ(r->FTestECG[1][1251], 77);
  EXPECT_EQ(r->FTestECG[4][1], 0);
  // Saving does more than copy: the target was full of non-zero values, and everything checked
  // outside the first 1,250 samples of three leads is now zero.
  r->SaveTestECGToT(*t);
  EXPECT_EQ((*t)[2][1250], 2);
  EXPECT_EQ((*t)[2][1251], 0);
  EXPECT_EQ((*t)[4][1], 0);
}

TEST_F(LegacyFiles, PackECGTakesTheTenStoredLeads) {
  // Length_T is shared by the whole program, so the test sets it back to 0 at its end.
  Length_T = 5000;
  r->FT_WithOut_Filter[7][1] = 3;   // V1: third stored lead
  r->FT_WithOut_Filter[3][1] = 50;  // III is not stored
  EXPECT_EQ(r->PackECG(42), 42);
  EXPECT_EQ(r->T3()[2][1], 3);
  // Every stored lead is searched, so the value of III would be found in whatever place it landed.
  for (const auto& lead : r->T3()) EXPECT_NE(lead[1], 50);
  Length_T = 0;
}
