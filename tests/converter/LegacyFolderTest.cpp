// The legacy data folder format: packing, unpacking, names, years, the
// institution name and the reading of absent or short files.
#include "tools/converter/LegacyFolder.h"

#include <gtest/gtest.h>

#include "tests/converter/LegacyFixture.h"

using namespace q12::conv;
using q12::TUnPackedECG;

// Checks the packing, name and year rules on values worked out by hand, then the folder reader on
// files from the fixture writer. The ECG tests pack into a zeroed record, unpack it and compare
// samples; the byte comparison with the fixture also catches a mistake that packing and unpacking
// share. The reader test damages a written folder before opening it. The tests share no state, so
// their order does not matter.
TEST(LegacyFormat, PackingFollowsTheDecodedValueFromZero) {
  // A step of 1,000 is reached over four samples; a first value of 300 packs against 0.
  std::vector<std::int16_t> lead(2500, 300);
  for (int t = 100; t < 2500; ++t) lead[t] = 1300;
  TUnPackedECG main(12, lead);
  LegacyECGRecord rec{};
  PackMainECG(main, rec);
  EXPECT_EQ(rec[0][1], 255);  // sample 1: 300 coded as 255 against 0
  TUnPackedECG back;
  UnpackMainECG(rec, back);
  EXPECT_EQ(back[0][0], 255);
  EXPECT_EQ(back[0][1], 300);
  // The step from 300 to 1300 is limited to 255 a sample: 555, 810, 1065, and the remaining 235
  // ends at 1300.
  EXPECT_EQ(back[0][100], 555);
  EXPECT_EQ(back[0][101], 810);
  EXPECT_EQ(back[0][102], 1065);
  EXPECT_EQ(back[0][103], 1300);
  // The fixture writer packs the same bytes.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec[0].data()), rec[0].size()), fixture::pack(lead, 2500));
  // III and aVL are rebuilt whatever was given for them.
  const auto s = fixture::syntheticMain(3);
  TUnPackedECG in = s;
  in[2].assign(2500, 999);
  in[4].assign(2500, -999);
  PackMainECG(in, rec);
  UnpackMainECG(rec, back);
  for (int t = 0; t < 2500; ++t) {
    ASSERT_EQ(back[2][t], static_cast<std::int16_t>(back[1][t] - back[0][t]));
    ASSERT_EQ(back[4][t], static_cast<std::int16_t>(-back[3][t] - back[5][t]));
  }
  // Exact equality needs every stored step of the synthetic signal, the first one from 0 included,
  // to stay within 255.
  EXPECT_EQ(back, s);
}

TEST(LegacyFormat, StripAndTestLeads) {
  std::vector<std::int16_t> strip(7500);
  // Rises by 1 and drops by 199 every 200 samples, so both signs are packed.
  for (int t = 0; t < 7500; ++t) strip[t] = static_cast<std::int16_t>((t % 200) - 100);
  LegacyLongRecord l{};
  PackLongECG(strip, l);
  std::vector<std::int16_t> back;
  UnpackLongECG(l, back);
  EXPECT_EQ(back, strip);  // each block starts again from 0; every step is below 255
  TUnPackedECG test(3, std::vector<std::int16_t>(1248));
  for (int t = 0; t < 1248; ++t) test[1][t] = static_cast<std::int16_t>(t % 50);
  LegacyTestRecord tr{};
  PackTestECG(test, tr);
  TUnPackedECG tb;
  UnpackTestECG(tr, tb);
  // 1,248 samples are stored but 1,250 come back, the last one being repeated twice: 1247 % 50 =
  // 47.
  ASSERT_EQ(tb[1].size(), 1250u);
  EXPECT_EQ(tb[1][1247], 1247 % 50);
  EXPECT_EQ(tb[1][1248], tb[1][1247]);
  EXPECT_EQ(tb[1][1249], tb[1][1247]);
}

TEST(LegacyFormat, NamesYearsAndTheInstitution) {
  struct Case {
    const char* in;
    FioParts want;
  } cases[] = {
      {"Иванов Ив", {"ИВАНОВ", "И", "В"}},
      {"  петров   пётр  ильич   лишнее ", {"ПЕТРОВ", "ПЁТР", "ИЛЬИЧ"}},
      {"Сидоров", {"СИДОРОВ", "", ""}},
      {"Ким Ир Сен", {"КИМ", "ИР", "СЕН"}},
  };
  // A two-letter second word with no third is split into initials, while "Ир" followed by a third
  // word stays a name. A fourth word is dropped.
  for (const auto& c : cases) {
    const auto got = SplitFio(c.in);
    EXPECT_EQ(got.fam, c.want.fam) << c.in;
    EXPECT_EQ(got.name, c.want.name) << c.in;
    EXPECT_EQ(got.pname, c.want.pname) << c.in;
  }
  // Two-digit years up to the second argument fall in the 2000s, later ones in the 1900s.
  // Four-digit years are kept and a minus sign is ignored.
  EXPECT_EQ(ExpandYear(24, 24), 2024);
  EXPECT_EQ(ExpandYear(25, 24), 1925);
  EXPECT_EQ(ExpandYear(0, 24), 2000);
  EXPECT_EQ(ExpandYear(1931, 24), 1931);
  EXPECT_EQ(ExpandYear(-56, 24), 1956);

  LegacyInstitutionRecord r{};
  EXPECT_EQ(DecodeInstitutionName(r), "");  // first code 0
  EncodeInstitutionName("ГКБ №1 г. Тверь", r);
  EXPECT_EQ(DecodeInstitutionName(r), "ГКБ №1 г. Тверь");
}

TEST(LegacyFormat, TheReaderTakesAbsentAndShortFilesAsZeros) {
  testsupport::TempDir dir;
  fixture::Registration a, b;
  a.fio = "ЁЛКИН ЯКОВ";
  a.comment = "Жалобы: одышка";
  b.fio = "ЩУКИНА АННА";
  b.gender = "ж";
  b.testKind = 2;
  fixture::write(dir.path(), {a, b});
  std::filesystem::remove(dir / "ekgp.dta");
  const auto otv = testsupport::readFile(dir / "otv.dta");
  testsupport::writeFile(dir / "otv.dta", otv.substr(0, 32));  // the second layout is missing
  LegacyFolderReader reader(dir.path());
  // The count must stay 2 although otv.dta now holds a single record.
  ASSERT_EQ(reader.count(), 2);
  LegacyRegistration r;
  reader.read(0, r);
  EXPECT_EQ(OemText(r.dan.Fio), "ЁЛКИН ЯКОВ");
  EXPECT_EQ(OemText(r.dan.Comment), "Жалобы: одышка");
  EXPECT_EQ(r.otv.ecg_type, 1);
  EXPECT_EQ(r.kat.RegDay, 15);
  // The same r still holds registration 0 with ecg_type 1, so the zeros expected below also show
  // that read clears what the file cannot supply.
  reader.read(1, r);
  EXPECT_EQ(OemText(r.dan.GenderLetter), "ж");
  EXPECT_EQ(r.otv.ecg_type, 0);
  EXPECT_EQ(r.otv.Strok1, 0);
  for (const auto& lead : r.ekgp)
    for (auto byte : lead) ASSERT_EQ(byte, 0);
  // write() makes seven files and dgn.nsi is not among them; absent data must give an empty name
  // and a false result.
  EXPECT_EQ(reader.institution(), "");
  std::vector<std::string> names;
  EXPECT_FALSE(reader.diagnosisNames(names));
}
