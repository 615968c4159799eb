// The EDF reader (server build) on recordings built byte by byte: the
// system's own form with two and three lead groups, dates, the 400 Hz
// conversion, record durations that are not whole seconds, other writers'
// scales and every way a file can be unreadable.
#include "core/UEDFImportHelper.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/DateTime.h"
#include "platform/FileIO.h"
#include "tests/support/TestSupport.h"
#include "tools/support/EdfBuilder.h"

using namespace q12;
using namespace testsupport;

namespace {

// Digital value of signal j at sample t: distinct per signal, with values
// ending in 5 so that halves occur.
std::int16_t pattern(int j, int t) { return static_cast<std::int16_t>((j + 1) * 1000 + (t % 40) * 25 - 500); }

// The first n samples of signal j as digital values. For j = 0 they start 500, 525, 550, 575 and
// repeat after 40 samples; a reader has to turn them into 50, 52, 55, 58.
std::vector<std::int16_t> patternSamples(int j, int n) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(n));
  for (int t = 0; t < n; ++t) s[static_cast<std::size_t>(t)] = pattern(j, t);
  return s;
}

// x / 10 rounded, halves to even.
int tenth(int x) {
  // C++ division cuts toward zero, so a negative remainder is first moved into 0 to 9. For -25: q
  // = -2 and r = -5 become q = -3 and r = 5; that is a half and -3 is odd, so the result is -2.
  int q = x / 10, r = x % 10;
  if (r < 0) r += 10, --q;
  if (r > 5 || (r == 5 && (q & 1))) ++q;
  return q;
}

// Makes one data record per second, so rate is both the samples per record and the samples per
// second. Tests that set another duration afterwards keep the number of records and thereby change
// the length and the rate.
EdfRecipe systemForm(const std::vector<std::string>& labels, const std::string& recording, int seconds, int rate) {
  EdfRecipe s;
  s.recording = recording;
  s.records = seconds;
  for (std::size_t j = 0; j < labels.size(); ++j)
    s.signals.push_back(systemSignal(labels[j], rate, patternSamples(static_cast<int>(j), seconds * rate)));
  return s;
}

// The reader is returned, not its record: the record belongs to the reader, so the pointers the
// tests take from getQ12ECG() hold as long as r lives and reads nothing else.
std::unique_ptr<TEDFImportHelper> readBytes(const std::string& bytes) {
  auto r = std::make_unique<TEDFImportHelper>();
  std::istringstream in(bytes, std::ios::binary);
  // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used in
  // a function that returns one.
  EXPECT_EQ(r->readEDFfromStream(in), 1);
  return r;
}

// Goes through a real file, since readEDF puts the path in its message and that is checked here
// for each broken input. The text is returned so that the caller can look for its own wording.
std::string readError(const std::string& bytes, const TempDir& dir) {
  const auto path = dir / "broken.edf";
  writeFile(path, bytes);
  TEDFImportHelper r;
  try {
    r.readEDF(path.string());
  } catch (const EEDFImportError& e) {
    // The reader is declared outside the try block so that it can still be asked here: a failed
    // read must leave no half-filled record.
    EXPECT_EQ(r.getQ12ECG(), nullptr);
    const std::string what = e.what();
    EXPECT_NE(what.find(path.string()), std::string::npos) << what;
    return what;
  }
  // Reached when the file was read after all. The empty text returned next makes the caller's
  // search fail as well, under the name of its case.
  ADD_FAILURE() << "no error";
  return {};
}

} // namespace

TEST(EDFImport, SystemFormWithTwoLeadGroups) {
  const std::vector<std::string> labels = {"I", "II", "III", "V1", "V2", "V3", "aVR", "aVL", "aVF", "V4", "V5", "V6"};
  auto recipe = systemForm(labels, "G G1(I,II,III,V1,V2,V3) G2(R,L,F,V4,V5,V6)", 2, 500);
  // The outer blanks are there to be trimmed; those between the parts must stay.
  recipe.patient = "  PatientCode M 02-MAY-1951 Ivanov  ";
  auto r = readBytes(buildEdf(recipe));
  EXPECT_EQ(r->getPacInfo(), "PatientCode M 02-MAY-1951 Ivanov");
  EXPECT_EQ(r->groupCount, 2);
  // Digital units per stored unit: one digit is 1 microvolt and samples are kept in 0.01 mV, which
  // is why tenth() gives the expected values.
  EXPECT_EQ(r->Amp_koef, 10);
  EXPECT_EQ(r->LeadCount, 12);
  EXPECT_EQ(r->AnnotationsCount, 0);
  EXPECT_EQ(r->getLeadNames(), labels);
  const TQ12ECGObj* e = r->getQ12ECG();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->LeadsCount(), 12);
  // Rows per group: 12 leads in 2 groups make 6. The three-group test gets 4 in the same way.
  EXPECT_EQ(e->Strok(), 6);
  EXPECT_EQ(e->GroupsCount, 2);
  EXPECT_EQ(e->ECGType(), MAIN_ECG);
  EXPECT_EQ(e->Frequency(), 500);
  EXPECT_EQ(e->LenghtECGSec(), 2);
  EXPECT_EQ(e->LenghtECG(), 1000);
  EXPECT_TRUE(e->Changed());
  // Lead codes by signal position: I, II, III are 1 to 3, aVR, aVL, aVF are 4 to 6, V1 to V6 are 7
  // to 12. The fourth signal is V1, so its samples are expected in channel 7, not 4.
  const int codes[12] = {1, 2, 3, 7, 8, 9, 4, 5, 6, 10, 11, 12};
  for (int j = 0; j < 12; ++j) {
    EXPECT_EQ(e->GetLeads(j + 1), codes[j]);
    const int channel = codes[j];  // signal j is stored in the channel of its lead
    // Stops one short of the end, because the last sample is not the recording's own; the check
    // after the loop covers it.
    for (int t = 0; t < 999; ++t)
      ASSERT_EQ(e->GetECG(channel, t + 1), tenth(pattern(j, t))) << "signal " << j << " sample " << t;
    EXPECT_EQ(e->GetECG(channel, 1000), e->GetECG(channel, 999));  // the last sample repeats the one before
  }
}

TEST(EDFImport, SystemFormWithThreeLeadGroups) {
  // The limb leads are written as plain R, L and F here, and have to get the same codes 4, 5 and 6
  // as aVR, aVL and aVF.
  const std::vector<std::string> labels = {"I", "II", "V1", "V2", "III", "R", "V3", "V4", "L", "F", "V5", "V6"};
  auto r = readBytes(buildEdf(systemForm(labels, "G G1(I,II,V1,V2) G2(III,R,V3,V4) G3(L,F,V5,V6)", 1, 250)));
  EXPECT_EQ(r->groupCount, 3);
  const TQ12ECGObj* e = r->getQ12ECG();
  EXPECT_EQ(e->Strok(), 4);
  EXPECT_EQ(e->ECGType(), MAIN_3GROUP_ECG);
  EXPECT_EQ(e->GroupsCount, 3);
  const int codes[12] = {1, 2, 7, 8, 3, 4, 9, 10, 5, 6, 11, 12};
  for (int j = 0; j < 12; ++j) {
    EXPECT_EQ(e->GetLeads(j + 1), codes[j]);
    // Samples count from 1, so number 17 is t = 16. For signal 0 that is 1000 + 16 * 25 - 500 =
    // 900, stored as 90.
    EXPECT_EQ(e->GetECG(codes[j], 17), tenth(pattern(j, 16))) << j;
  }
  // Stored with the ECG row, the three-group record keeps all 12 leads.
  std::ostringstream block(std::ios::binary);
  // The total, 3384, grows with the number of leads, so a group dropped on saving would show:
  // eight leads would give 2256.
  EXPECT_EQ(r->getQ12ECG()->SaveToStreamECG(block, true), 12 * (250 + 32));

  // Labels with a prefix in the header's code page ("ЭКГ " in Windows-1251:
  // four characters, four bytes) name the same leads.
  auto cyrillic = systemForm(labels, "G G1(I,II,V1,V2) G2(III,R,V3,V4) G3(L,F,V5,V6)", 1, 250);
  for (std::size_t j = 0; j < 12; ++j) cyrillic.signals[j].label = "\xDD\xCA\xC3 " + labels[j];
  auto c = readBytes(buildEdf(cyrillic));
  // leadNames has the bare lead, while the signal's label keeps the whole text as UTF-8. There the
  // prefix takes 7 bytes instead of 4, so its length must not be taken from the header bytes.
  EXPECT_EQ(c->leadNames[5], "R");
  EXPECT_EQ(c->signals[5].label, "ЭКГ R");
  for (int j = 0; j < 12; ++j) {
    EXPECT_EQ(c->getQ12ECG()->GetLeads(j + 1), codes[j]);
    EXPECT_EQ(c->getQ12ECG()->GetECG(codes[j], 17), tenth(pattern(j, 16))) << j;
  }
}

// A lead-group layout that gives a signal no channel of its own is refused
// with the signal named: no channel is left at zero, none holds another
// lead's samples.
TEST(EDFImport, LeadGroupsThatLoseASignalAreRefused) {
  const std::vector<std::string> labels = {"I", "II", "V1", "V2", "III", "R", "V3", "V4", "L", "F", "V5", "V6"};
  const std::string three = "G G1(I,II,V1,V2) G2(III,R,V3,V4) G3(L,F,V5,V6)";
  struct Case {
    std::string name;
    std::vector<std::string> labels;
    std::string recording;
    std::string says;
  };
  // Copies the valid layout and replaces one label, so the case differs from a readable file in
  // that label alone.
  auto with = [&](std::size_t j, const std::string& label) {
    auto l = labels;
    l[j] = label;
    return l;
  };
  // Messages count signals from 1, so with(4, ...) is reported as signal 5. In the duplicate case
  // both signals are named, as either could be the wrong one. A lead group that leads to a channel
  // above the number of signals, 7 of 6 or 8 of 5, is refused before samples are stored.
  const Case cases[] = {
      {"unknown label", with(4, "V7"), three, "signal 5 (\"ECG V7-Ref\"): the label names no ECG lead"},
      {"duplicate lead", with(4, "I"), three, "signal 5 (\"ECG I-Ref\") names the lead of signal 1 (\"ECG I-Ref\")"},
      {"six leads in two groups",
       {"I", "II", "III", "aVR", "aVL", "aVF"},
       "G1(I,II,III) G2(R,L,F)",
       "signal 4 (\"ECG aVR-Ref\"): lead group 2 of 2 puts it in channel 7, the recording has 6"},
      // More lead groups than signals: a group of no signal.
      {"three groups of two signals", {"II", "V5"}, "G1(a)G2(b)G3(c)", "names 3 lead groups for 2 ECG signals"},
      {"three groups of one signal", {"II"}, "G3( G2( G1(", "names 3 lead groups for 1 ECG signal"},
      {"two groups of one signal", {"V5"}, "G1(V5) G2()", "names 2 lead groups for 1 ECG signal"},
      // Groups that do not divide the signals: the group named is one of them.
      {"three groups of five signals",
       {"I", "II", "III", "V2", "V6"},
       "G1(I,II) G2(III,V2) G3(V6)",
       "signal 4 (\"ECG V2-Ref\"): lead group 3 of 3 puts it in channel 8, the recording has 5"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string what = readError(buildEdf(systemForm(c.labels, c.recording, 1, 250)), dir);
    EXPECT_NE(what.find(c.says), std::string::npos) << what;
  }
}

TEST(EDFImport, SingleGroupTakesLeadCodesFromPositions) {
  // The reverse of the usual order, so that position and label disagree for nearly all signals: V6
  // comes first and still gets code 1 and channel 1. Without lead groups the labels do not move a
  // signal.
  const std::vector<std::string> labels = {"V6", "V5", "III", "V4", "V3", "V2", "V1", "aVF", "aVL", "aVR", "II", "I"};
  auto r = readBytes(buildEdf(systemForm(labels, "", 1, 500)));
  const TQ12ECGObj* e = r->getQ12ECG();
  EXPECT_EQ(r->groupCount, 1);
  EXPECT_EQ(e->Strok(), 12);
  for (int j = 0; j < 12; ++j) {
    EXPECT_EQ(e->GetLeads(j + 1), j + 1);
    EXPECT_EQ(e->GetECG(j + 1, 1), tenth(pattern(j, 0)));
  }
  // Index 2 is the signal labelled III, whose code is 3. The labels are evaluated even though the
  // channels follow the positions.
  EXPECT_EQ(r->leadnums[3][2], 3);  // the label row is still filled

  // A recording field with G-parts that are not groups stays one group.
  auto other = readBytes(buildEdf(systemForm({"I", "II"}, "Startdate 10-DEC-2009 G X G(a) Gx", 1, 250)));
  EXPECT_EQ(other->groupCount, 1);
  // "G X", "G(a)" and "Gx" lack the number of a group, so both signals share one group of two
  // rows.
  EXPECT_EQ(other->getQ12ECG()->Strok(), 2);
}

// The same six leads are refused when the recording field splits them into two groups; as one
// group they are a valid record of their own type.
TEST(EDFImport, SixLeadsInOneGroupAreWithoutChest) {
  auto r = readBytes(buildEdf(systemForm({"I", "II", "III", "aVR", "aVL", "aVF"}, "", 1, 500)));
  EXPECT_EQ(r->getQ12ECG()->ECGType(), WITHOUT_CHEST);
  EXPECT_EQ(r->getQ12ECG()->Strok(), 6);
}

TEST(EDFImport, StartDateAndTwoDigitYears) {
  struct Case {
    const char *date, *time;
    int y, m, d, hh, mm, ss;
  } cases[] = {{"18.12.26", "10.30.00", 2026, 12, 18, 10, 30, 0},
               {"01.01.99", "00.00.00", 1999, 1, 1, 0, 0, 0},
               {"01.01.85", "23.59.59", 1985, 1, 1, 23, 59, 59},
               {"31.12.84", "12.00.01", 2084, 12, 31, 12, 0, 1},
               {"29.02.00", "01.02.03", 2000, 2, 29, 1, 2, 3}};
  // Two-digit years from 85 on belong to the 1900s and those up to 84 to the 2000s: 85 gives 1985,
  // 84 gives 2084. These two neighbours pin the limit on both sides.
  for (const auto& c : cases) {
    auto recipe = systemForm({"I"}, "", 1, 250);
    recipe.startDate = c.date;
    recipe.startTime = c.time;
    auto r = readBytes(buildEdf(recipe));
    // A date-time is a count of days with the time as the fraction, so the two encoded parts can
    // be added.
    const double expected = plat::encodeDate(c.y, c.m, c.d) + plat::encodeTime(c.hh, c.mm, c.ss, 0);
    EXPECT_DOUBLE_EQ(r->getInputDT(), expected) << c.date;
    EXPECT_DOUBLE_EQ(r->getQ12ECG()->InputDateTime(), expected) << c.date;
  }
}

TEST(EDFImport, FourHundredHertzBecomesFiveHundred) {
  // Digital 1000..4000 are 100..400 in units of 0.01 mV.
  std::vector<std::int16_t> s;
  // 1000 blocks of four samples fill 10 seconds at 400 Hz. The offset of 0, 40 or 80 digits (0, 4
  // or 8 stored units) tells a block from its neighbours, so a result taken from the wrong block
  // is noticed.
  for (int b = 0; b < 1000; ++b)
    for (int v : {1000, 2000, 3000, 4000}) s.push_back(static_cast<std::int16_t>(v + 40 * (b % 3)));
  EdfRecipe recipe;
  recipe.records = 10;
  recipe.signals = {systemSignal("I", 400, s), systemSignal("II", 400, std::vector<std::int16_t>(4000, -7))};
  auto r = readBytes(buildEdf(recipe));
  const TQ12ECGObj* e = r->getQ12ECG();
  EXPECT_EQ(e->Frequency(), 500);
  EXPECT_EQ(e->LenghtECG(), 5000);
  // Four samples become five: 100; (100 + 3 * 200) / 4 = 175; (200 + 300) / 2 = 250; (3 * 300 +
  // 400) / 4 = 325; 400. The first and the last sample of a block are kept as they are.
  const int first[5] = {100, 175, 250, 325, 400};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(e->GetECG(1, k + 1), first[k]) << k;
  const int second[5] = {104, 179, 254, 329, 404};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(e->GetECG(1, 6 + k), second[k]) << k;
  // The last block: its last sample took the value before it (300) first.
  const int b = 999;  // block 999 has offset 40 * (999 % 3) = 0
  // x3 is 300 and not the recorded 400, because the end of the recording is repeated before the
  // rate is converted. The block therefore ends 300, 300 where others end 325, 400.
  const int x0 = 100, x1 = 200, x2 = 300, x3 = 300;
  const int y[5] = {x0, (x0 + 3 * x1) / 4, (x1 + x2) / 2, (3 * x2 + x3) / 4, x3};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(e->GetECG(1, 5 * b + k + 1), y[k]) << k;
  // -0.7 rounds to -1; halves of the conversion go to even: (x0 + 3 x1) / 4 with x = -1 gives -1.
  EXPECT_EQ(e->GetECG(2, 2), -1);
}

TEST(EDFImport, ConversionHalvesGoToEven) {
  // 0.01-mV values 1, 0, 1, 3: (1 + 0)/4 -> 0.25 -> 0; (0 + 1)/2 = 0.5 -> 0; (3 + 3)/4 = 1.5 -> 2.
  EdfRecipe recipe;
  recipe.records = 1;
  std::vector<std::int16_t> s(400, 0);
  // Digital values, ten times the stored ones. The other 396 samples are 0 and just fill the
  // second.
  s[0] = 10, s[1] = 0, s[2] = 10, s[3] = 30;
  recipe.signals = {systemSignal("I", 400, s)};
  auto r = readBytes(buildEdf(recipe));
  const TQ12ECGObj* e = r->getQ12ECG();
  EXPECT_EQ(e->GetECG(1, 1), 1);
  EXPECT_EQ(e->GetECG(1, 2), 0);
  // Rounding halves up would give 1 here but also 2 for the next sample, so this is the value that
  // tells the two rules apart.
  EXPECT_EQ(e->GetECG(1, 3), 0);
  EXPECT_EQ(e->GetECG(1, 4), 2);
  EXPECT_EQ(e->GetECG(1, 5), 3);
}

TEST(EDFImport, RecordDurationsThatAreNotWholeSeconds) {
  struct Case {
    const char* duration;
    int records, perRecord, rate, seconds;
  } cases[] = {{"0.5", 20, 250, 500, 10},
               {"1.5", 7, 750, 500, 10},
               {"2", 5, 500, 250, 10},
               {"0.25", 41, 125, 500, 10},
               {"1,5", 2, 375, 250, 3}};
  // Rate is samples per record over duration: 250 / 0.5 = 500 and 375 / 1.5 = 250. The length is
  // cut to whole seconds: 7 * 1.5 = 10.5 and 41 * 0.25 = 10.25 both give 10. The duration may have
  // a decimal comma, which the physical limits may not.
  for (const auto& c : cases) {
    EdfRecipe recipe;
    recipe.records = c.records;
    recipe.duration = c.duration;
    std::vector<std::int16_t> s;
    // Sample t is stored as t modulo 1000, so a sample lost or doubled where two records meet
    // shifts all that follow.
    for (int t = 0; t < c.records * c.perRecord; ++t) s.push_back(static_cast<std::int16_t>(10 * (t % 1000)));
    recipe.signals = {systemSignal("I", c.perRecord, s)};
    auto r = readBytes(buildEdf(recipe));
    const TQ12ECGObj* e = r->getQ12ECG();
    EXPECT_EQ(e->Frequency(), c.rate) << c.duration;
    EXPECT_EQ(e->LenghtECGSec(), c.seconds) << c.duration;
    ASSERT_EQ(e->LenghtECG(), c.rate * c.seconds) << c.duration;
    for (int t = 0; t + 1 < e->LenghtECG(); ++t) ASSERT_EQ(e->GetECG(1, t + 1), t % 1000) << c.duration << " " << t;
  }
}

TEST(EDFImport, OtherWritersScalesByPhysicalDimension) {
  struct Case {
    const char *dim, *pmin, *pmax, *dmin, *dmax;
    int digital, expected;  // expected in units of 0.01 mV
  } cases[] = {
      {"uV", "-1000", "1000", "-32768", "32767", 32767, 100},  // 1000 uV = 1 mV
      {"uV", "-3276.8", "3276.7", "-32768", "32767", 1000, 10},  // 0.1 uV per digit: 100 uV
      {"\xB5V", "-3276.8", "3276.7", "-32768", "32767", -1005, -10},
      {"mV", "-12.0", "12.0", "-12000", "12000", 12000, 1200},
      {"", "-12.0", "12.0", "-12000", "12000", -25, -2},
      {"V", "-0.01", "0.01", "-10000", "10000", 5000, 500},
      {"mV", "0", "12", "-2048", "2047", -2048, 0},  // asymmetric: the physical minimum is at -2048
      {"mV", "-12", "0", "-12000", "12000", 12000, 0},
      {"mV", "12", "-12", "-12000", "12000", 12000, -1200},  // inverted polarity
  };
  // The stored value comes from the line through both pairs of limits. For V: 0.02 V over 20000
  // digits is 1 microvolt a digit, so 5000 is 5 mV or 500 units. With limits 0 and 12 mV, digital
  // -2048 is 0 mV, so scaling by a factor without the offset would fail. An empty dimension counts
  // as mV: -25 is -2.5 units and goes to the even -2.
  for (const auto& c : cases) {
    EdfSignal g;
    g.label = "ECG I-Ref";
    g.dimension = c.dim;
    g.physMin = c.pmin, g.physMax = c.pmax, g.digMin = c.dmin, g.digMax = c.dmax;
    g.samplesPerRecord = 250;
    g.samples.assign(250, static_cast<std::int16_t>(c.digital));
    EdfRecipe recipe;
    recipe.signals = {g};
    auto r = readBytes(buildEdf(recipe));
    EXPECT_EQ(r->getQ12ECG()->GetECG(1, 1), c.expected) << c.dim << " " << c.pmin;
  }
}

TEST(EDFImport, AnnotationSignalsAreSkippedWhereverTheyStand) {
  EdfSignal ann;
  ann.label = "EDF Annotations";
  ann.dimension = "";
  ann.physMin = "-1", ann.physMax = "1", ann.digMin = "-32768", ann.digMax = "32767";
  // 51 samples against 500 for the leads: an annotation signal takes no part in the comparison of
  // sampling rates, but its 102 bytes per record still have to be stepped over to find the samples
  // behind it.
  ann.samplesPerRecord = 51;
  ann.samples.assign(51 * 2, 0x1414);
  for (bool first : {true, false}) {
    EdfRecipe recipe;
    recipe.records = 2;
    recipe.signals = {systemSignal("I", 500, patternSamples(0, 1000)),
                      systemSignal("II", 500, patternSamples(1, 1000))};
    recipe.signals.insert(first ? recipe.signals.begin() : recipe.signals.end(), ann);
    auto r = readBytes(buildEdf(recipe));
    EXPECT_EQ(r->AnnotationsCount, 1);
    // Counts all signals of the file, the annotations included; the record itself has two leads.
    EXPECT_EQ(r->LeadCount, 3);
    const TQ12ECGObj* e = r->getQ12ECG();
    ASSERT_EQ(e->LeadsCount(), 2);
    EXPECT_EQ(e->Frequency(), 500);
    // Both positions must give the same channels, so a lead's number comes from its place among
    // the ECG signals and not from its place in the file.
    for (int t = 0; t < 999; ++t) {
      ASSERT_EQ(e->GetECG(1, t + 1), tenth(pattern(0, t))) << first << t;
      ASSERT_EQ(e->GetECG(2, t + 1), tenth(pattern(1, t))) << first << t;
    }
  }
}

TEST(EDFImport, UnreadableFilesGiveClearErrors) {
  TempDir dir;
  // The readable file the cases start from: a header of 256 + 2 * 256 = 768 bytes, then two
  // records of 2 * 250 samples of two bytes, 1000 bytes each.
  const auto good = [] { return buildEdf(systemForm({"I", "II"}, "", 2, 250)); };
  // Has to equal the number of signals in good(), as the offsets of the per-signal fields depend
  // on it.
  const std::size_t ns = 2;
  struct Case {
    std::string name;
    std::string bytes;
    std::string says;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", "", "empty"});
  cases.push_back({"short", std::string(100, ' '), "shorter than an EDF header"});
  // 600 bytes get past the length check, so the version is the first thing found wrong.
  cases.push_back({"text", std::string(600, 'x'), "the version \"xxxxxxxx\" is not 0"});
  {
    auto b = good();
    // One byte less leaves the second record incomplete, and an incomplete record does not count:
    // 1 of 2.
    cases.push_back({"truncated data", b.substr(0, b.size() - 1), "truncated: the file holds 1 of its 2 data records"});
    cases.push_back({"truncated header", b.substr(0, 600), "truncated"});
  }
  // Overwrites one header field, given by offset and width, in a fresh copy of the good file, so
  // cases cannot affect one another.
  auto patched = [&](std::size_t at, std::size_t width, const std::string& v) {
    auto b = good();
    patchEdf(b, at, width, v);
    return b;
  };
  cases.push_back({"signals", patched(252, 4, "ab"), "the number of signals"});
  cases.push_back({"no signals", patched(252, 4, "0"), "no signals"});
  cases.push_back({"records", patched(236, 8, "x1"), "the number of data records"});
  cases.push_back({"no records", patched(236, 8, "0"), "no data records"});
  cases.push_back({"duration", patched(244, 8, "0"), "not positive"});
  cases.push_back({"negative duration", patched(244, 8, "-1"), "not positive"});
  cases.push_back({"header bytes", patched(184, 8, "256"), "256 header bytes, where 2 signals have 768"});
  cases.push_back({"more header bytes", patched(184, 8, "1024"), "1024 header bytes, where 2 signals have 768"});
  cases.push_back({"discontinuous", patched(192, 44, "EDF+D"), "discontinuous (EDF+D)"});
  cases.push_back(
      {"start date without separators", patched(168, 8, "010120"), "start date \"010120\" is not dd.mm.yy"});
  cases.push_back({"start time with other separators", patched(176, 8, "10:30:00"), "is not hh.mm.ss"});
  cases.push_back({"digital beyond 16 bits", patched(edfDigMaxAt(ns, 1), 8, "1e9"),
                   "signal 2 (ECG II-Ref): the digital limit \"1e9\" is no 16-bit sample value"});
  cases.push_back({"digital below 16 bits", patched(edfDigMinAt(ns, 0), 8, "-32769"), "no 16-bit sample value"});
  // A valid number, but not a whole one. It must be refused and not cut to 0.
  cases.push_back({"fractional digital", patched(edfDigMinAt(ns, 0), 8, "1e-308"), "no 16-bit sample value"});
  cases.push_back({"start date", patched(168, 8, "xx.01.20"), "start date"});
  cases.push_back({"no such date", patched(168, 8, "31.02.20"), "is not a date"});
  cases.push_back({"start time", patched(176, 8, "1a.30.00"), "start time"});
  cases.push_back({"physical", patched(edfPhysMaxAt(ns, 1), 8, "12,0x"), "physical maximum"});
  // What no EDF writer produces: a decimal comma, a hex number, another
  // version, bytes after the last data record.
  cases.push_back(
      {"decimal comma", patched(edfPhysMinAt(ns, 0), 8, "0,5"), "physical minimum \"0,5\" is not a number"});
  cases.push_back({"hex records", patched(236, 8, "0x2"), "number of data records \"0x2\" is not a number"});
  cases.push_back({"hex samples", patched(edfSamplesAt(ns, 0), 8, "$FA"), "samples per data record \"$FA\""});
  cases.push_back({"version", patched(0, 8, "1"), "the version \"1\" is not 0"});
  // Byte 0xFF is the letter "я" in Windows-1251, the code page in which header text is read, so
  // the message shows it that way.
  cases.push_back({"BDF", patched(0, 8, std::string(1, '\xFF') + "BIOSEMI"), "the version \"яBIOSEMI\" is not 0"});
  cases.push_back({"bytes after the records", good() + "x", "1 bytes after its 2 data records of 1000 bytes"});
  // Offset 768 is where the data begins, so the surplus is a complete, well-formed record. It is
  // refused because the header announces two.
  cases.push_back({"a record more than announced", good() + good().substr(768, 1000), "1000 bytes after its 2 data"});
  cases.push_back({"digital", patched(edfDigMinAt(ns, 0), 8, ""), "digital minimum"});
  cases.push_back({"samples", patched(edfSamplesAt(ns, 0), 8, "2.5"), "samples per data record"});
  {
    auto b = good();
    patchEdf(b, edfPhysMinAt(ns, 0), 8, "0");
    patchEdf(b, edfPhysMaxAt(ns, 0), 8, "0");
    cases.push_back({"physical maxima all 0", b, "physical minimum equals the physical maximum"});
  }
  cases.push_back({"equal digital bounds", patched(edfDigMinAt(ns, 1), 8, "12000"), "digital maximum is not above"});
  {
    auto recipe = systemForm({"I", "II"}, "", 2, 250);
    // Twice the samples in the same record duration means twice the rate. The sample list has to
    // grow with it, to 500 for each of the two records.
    recipe.signals[1].samplesPerRecord = 500;
    recipe.signals[1].samples = patternSamples(1, 1000);
    cases.push_back({"rates", buildEdf(recipe), "different sampling rates"});
  }
  {
    auto recipe = systemForm({"I"}, "", 3, 100);
    // 100 samples in 0.3 seconds are 333.3 a second, and a record needs a whole rate.
    recipe.duration = "0.3";
    cases.push_back({"fractional rate", buildEdf(recipe), "not a whole number"});
  }
  {
    auto recipe = systemForm({"I"}, "", 1, 100);
    // One record of half a second at 200 Hz: the rate is whole, but no full second is left to
    // take.
    recipe.duration = "0.5";
    cases.push_back({"half a second", buildEdf(recipe), "shorter than one second"});
    recipe.duration = "10000000";
    recipe.signals[0].samplesPerRecord = 1;
    cases.push_back({"below one sample a second", buildEdf(recipe), "not a whole number"});
  }
  {
    std::vector<std::string> labels;
    for (int j = 0; j < 13; ++j) labels.push_back("V" + std::to_string(j));
    cases.push_back({"13 signals", buildEdf(systemForm(labels, "", 1, 10)), "13 ECG signals"});
  }
  {
    auto recipe = systemForm({"I"}, "", 1, 10);
    recipe.signals[0].label = "EDF Annotations";
    cases.push_back({"annotations only", buildEdf(recipe), "no ECG signal"});
  }
  cases.push_back({"four groups", buildEdf(systemForm({"I", "II", "III", "V1"}, "G1(I) G2(II) G3(III) G1(V1)", 1, 10)),
                   "4 lead groups"});
  // 121 * 500 = 60500, just above the limit of 60,000; the test after this one reads exactly
  // 60,000.
  cases.push_back({"too long", buildEdf(systemForm({"I"}, "", 121, 500)), "60500 samples per lead"});
  {
    EdfRecipe recipe;
    EdfSignal g = systemSignal("I", 250, std::vector<std::int16_t>(250, 1000));
    // One mV per digit, so the sample 1000 is 1000 mV, or 100,000 units of 0.01 mV, where 16 bits
    // end at 32,767.
    g.physMin = "-1000", g.physMax = "1000", g.digMin = "-1000", g.digMax = "1000";
    recipe.signals = {g};
    cases.push_back({"sample beyond 16 bits", buildEdf(recipe), "beyond what a sample can hold"});
    // Whole-numbered ranges so wide that a sample is thousands of volts:
    // refused, never a wrapped small value.
    recipe.signals[0].samples.assign(250, 0);
    // Digital 0 lies in the middle of the range, at about 92 million mV. The check has to come
    // before the value is narrowed to a sample.
    recipe.signals[0].physMin = "0", recipe.signals[0].physMax = "184467e3";
    recipe.signals[0].digMin = "-32768", recipe.signals[0].digMax = "32767";
    cases.push_back({"scale beyond 64 bits", buildEdf(recipe), "beyond what a sample can hold"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases use the same file name in dir, each overwriting the one before.
    const std::string what = readError(c.bytes, dir);
    EXPECT_NE(what.find(c.says), std::string::npos) << what;
  }
}

TEST(EDFImport, SixtyThousandSamplesPerLeadStillFit) {
  auto r = readBytes(buildEdf(systemForm({"I"}, "", 120, 500)));
  EXPECT_EQ(r->getQ12ECG()->LenghtECG(), 60000);
}

// Told to, the reader takes the first whole seconds within 60,000 samples
// per lead of a longer recording, at the rate of the record it makes: 120 s
// at 500 Hz, 166 s at 360 Hz, 120 s of a 400-Hz recording once at 500 Hz.
// The samples are those of the recording cut to that length; the file must
// still hold all its records, and a second of more than 60,000 samples is
// refused all the same.
TEST(EDFImport, TheFirstSecondsOfALongerRecordingWhenAsked) {
  // The switch has to be set before the read, so readBytes cannot be used. Errors pass through to
  // the test.
  const auto taken = [](const std::string& bytes) {
    auto r = std::make_unique<TEDFImportHelper>();
    r->takeFirstSeconds = true;
    std::istringstream in(bytes, std::ios::binary);
    r->readEDFfromStream(in);
    return r;
  };
  // The number of seconds is 60,000 over the rate of the resulting record, rounded down: 60000 /
  // 360 = 166.7 gives 166 s, or 59,760 samples. The 400-Hz recording is measured at 500 Hz, hence
  // 120 s and not 150. The last row fits exactly and is not shortened.
  const struct {
    int seconds, rate, kept, keptRate;
  } cases[] = {{130, 500, 120, 500}, {200, 360, 166, 360}, {161, 400, 120, 500}, {120, 500, 120, 500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.seconds) + " s at " + std::to_string(c.rate) + " Hz");
    const EdfRecipe whole = systemForm({"I", "V5"}, "", c.seconds, c.rate);
    const auto r = taken(buildEdf(whole));
    const TQ12ECGObj* e = r->getQ12ECG();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->LenghtECGSec(), c.kept);
    EXPECT_EQ(e->Frequency(), c.keptRate);
    EXPECT_EQ(e->LenghtECG(), c.kept * c.keptRate);
    // Built at the original rate, so the 400-Hz case goes through the same conversion. The
    // comparison includes the last sample: where a recording is cut, it repeats the one before, as
    // at a real end, although the file has a sample there.
    const auto cut = readBytes(buildEdf(systemForm({"I", "V5"}, "", c.kept, c.rate)));
    ASSERT_EQ(cut->getQ12ECG()->LenghtECG(), e->LenghtECG());
    for (int j = 1; j <= 2; ++j)
      for (int t = 1; t <= e->LenghtECG(); ++t)
        ASSERT_EQ(e->GetECG(j, t), cut->getQ12ECG()->GetECG(j, t)) << j << " " << t;
  }
  std::string truncated = buildEdf(systemForm({"I"}, "", 130, 500));
  // Two bytes are one sample in the last second, far beyond the 120 seconds that would be kept.
  // The file is still refused as incomplete.
  truncated.resize(truncated.size() - 2);
  std::istringstream in(truncated, std::ios::binary);
  TEDFImportHelper r;
  r.takeFirstSeconds = true;
  EXPECT_THROW(r.readEDFfromStream(in), EEDFImportError);
  EdfRecipe fast;
  fast.records = 1;
  // A single second cannot be shortened to whole seconds, so 60,001 samples in it are too many
  // even with the switch on.
  fast.signals = {systemSignal("I", 60001, std::vector<std::int16_t>(60001, 5))};
  std::istringstream tooFast(buildEdf(fast), std::ios::binary);
  try {
    r.readEDFfromStream(tooFast);
    ADD_FAILURE() << "read a second of 60,001 samples";
  } catch (const EEDFImportError& e) {
    EXPECT_NE(std::string(e.what()).find("60001 samples per lead"), std::string::npos) << e.what();
  }
  EXPECT_EQ(r.getQ12ECG(), nullptr);
}

// A header whose records times their size pass 64 bits: 12 ECG signals
// and 8,180 annotation signals of 2^24 samples per record, 2^26 records of
// 512 s. Read for its first seconds, it is a short file, never read past.
TEST(EDFImport, AnnouncedDataBeyondSixtyFourBitsIsATruncatedFile) {
  EdfRecipe recipe;
  const char* leads[] = {"I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"};
  for (const char* lead : leads) recipe.signals.push_back(systemSignal(lead, 1, {}));
  EdfSignal ann;
  ann.label = "EDF Annotations";
  ann.dimension = "";
  ann.physMin = "-1", ann.physMax = "1", ann.digMin = "-32768", ann.digMax = "32767";
  ann.samplesPerRecord = 1;
  // Fills the list from 12 up to 8192 signals with copies of ann.
  recipe.signals.resize(8192, ann);
  std::string bytes = buildEdf(recipe);
  const std::size_t ns = recipe.signals.size();
  // 256 * 8193 = 2,097,408 bytes. The file is built with tiny records first and the large numbers
  // are written into the header afterwards, so the announced data never has to exist.
  bytes.resize(256 + 256 * ns);  // the header alone
  // One record is 8192 signals of 2^24 two-byte samples, or 2^38 bytes; 2^26 of them make 2^64,
  // which wraps to 0 in 64-bit arithmetic. A size check on that product would find nothing
  // missing.
  patchEdf(bytes, 236, 8, "67108864");
  // 2^24 samples in 512 seconds are 32,768 a second. That is a whole rate below 60,000, so the
  // checks of rate and length raise no error and the size of the file decides.
  patchEdf(bytes, 244, 8, "512");
  for (std::size_t i = 0; i < ns; ++i) patchEdf(bytes, edfSamplesAt(ns, i), 8, "16777216");
  TEDFImportHelper r;
  r.takeFirstSeconds = true;
  std::istringstream in(bytes, std::ios::binary);
  try {
    r.readEDFfromStream(in);
    ADD_FAILURE() << "read a header without its data records";
  } catch (const EEDFImportError& e) {
    EXPECT_NE(std::string(e.what()).find("truncated: the file holds 0 of its 67108864 data records"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(r.getQ12ECG(), nullptr);
}

TEST(EDFImport, MissingFileAndStreamErrors) {
  TEDFImportHelper r;
  // A file that cannot be opened is reported as a file error, not as an import error, so callers
  // of readEDF have two kinds to catch.
  EXPECT_THROW(r.readEDF("/nonexistent/folder/Data.edf"), plat::FileError);
  EXPECT_EQ(r.getQ12ECG(), nullptr);
  std::istringstream in("garbage", std::ios::binary);
  try {
    r.readEDFfromStream(in);
    FAIL() << "no error";
  } catch (const EEDFImportError& e) {
    // rfind with position 0 tests the start of the text. A stream has no path, so its messages
    // begin with this prefix instead.
    EXPECT_EQ(std::string(e.what()).rfind("EDF data: ", 0), 0u) << e.what();
  }
}

TEST(EDFImport, ARecordReplacesTheLastAndCanBeFreed) {
  TEDFImportHelper r;
  std::istringstream bad("not EDF", std::ios::binary);
  std::istringstream one(buildEdf(systemForm({"I"}, "", 1, 250)), std::ios::binary);
  // A good read comes first, so that there is an earlier record for the failed read to remove.
  r.readEDFfromStream(one);
  EXPECT_THROW(r.readEDFfromStream(bad), EEDFImportError);
  EXPECT_EQ(r.getQ12ECG(), nullptr);  // a failed read leaves no record of an earlier one
  std::istringstream a(buildEdf(systemForm({"I"}, "", 1, 250)), std::ios::binary);
  r.readEDFfromStream(a);
  EXPECT_EQ(r.getQ12ECG()->LeadsCount(), 1);
  std::istringstream b(buildEdf(systemForm({"I", "II", "III"}, "", 1, 250)), std::ios::binary);
  r.readEDFfromStream(b);
  // The second read replaces the record, so a pointer taken from getQ12ECG() before it must not be
  // used afterwards.
  EXPECT_EQ(r.getQ12ECG()->LeadsCount(), 3);
  // Frees the record while the reader lives on; getQ12ECG() then gives null, as after a failed
  // read.
  r.destroyQ12ECG();
  EXPECT_EQ(r.getQ12ECG(), nullptr);
}
