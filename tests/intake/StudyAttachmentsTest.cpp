// The ECG rows, the sound file and the statistics row that the intake
// attaches to a registered study, read back from a fresh embedded database.
#include <gtest/gtest.h>

#include <sstream>

#include "core/Q12ECG.h"
#include "platform/Path.h"
#include "service/intake/StudyAttachments.h"
#include "tests/intake/Installation.h"
#include "tests/support/StudyRows.h"

using namespace q12;
using plat::db::Bytes;
using plat::db::Value;

namespace {

// Fixture for a study stored anew for each test. The tests write through the intake functions and
// then query the tables directly, so they check the stored columns and not the writer's return
// values.
class StudyAttachments : public testsupport::Installation {
protected:
  std::int32_t study = 0;
  // googletest calls only this override, so the base SetUp has to be called here, and before the
  // study is stored. SaveECG takes no study id, while ecgRows() filters by `study`; Base::StudyID
  // and `study` therefore have to name the same study.
  void SetUp() override {
    Installation::SetUp();
    study = storePatientStudy();
    Base::StudyID = study;
  }
  // Builds a recording whose samples tell both channel and position: channel n holds n times a
  // ramp of 0 to 6. Sample 777 of channel 12, counted from 1, is 12 * (776 % 7) = 72.
  static std::unique_ptr<TQ12ECGObj> record(int type, int leads, int seconds, int rate, int amplitude = 100) {
    auto ecg = std::make_unique<TQ12ECGObj>();
    ecg->SetAmplitude(static_cast<std::uint16_t>(amplitude));
    ecg->SetECGSize(static_cast<std::uint8_t>(leads), static_cast<std::uint16_t>(seconds),
                    static_cast<std::uint16_t>(rate));
    ecg->SetECGType(static_cast<TECG_Type>(type));
    TUnPackedECG s(static_cast<std::size_t>(leads),
                   std::vector<std::int16_t>(static_cast<std::size_t>(seconds) * static_cast<std::size_t>(rate)));
    for (int c = 0; c < leads; ++c) {
      ecg->SetLeads(c + 1, c + 1);
      for (std::size_t k = 0; k < s[0].size(); ++k)
        s[static_cast<std::size_t>(c)][k] = static_cast<std::int16_t>((c + 1) * static_cast<int>(k % 7));
    }
    // A helper that returns a value can't use ASSERT_TRUE, which returns void, so a refused
    // assignment is reported and the test runs on.
    EXPECT_TRUE(ecg->AssignECG(s));
    return ecg;
  }
  // Callers address the columns by position, from 0 for the type to 6 for the samples and 7 for
  // breath; a change to the select list shifts those indexes.
  std::vector<plat::db::Row> ecgRows() {
    return testsupport::rows(db(),
                             "select \"TYPE\", leads_count, leads, lenghtsec, frequency, amplitude, ecgdata, breath "
                             "from ecg where study_id=:s order by id",
                             {{"s", Value(std::int64_t{study})}});
  }
};

TEST_F(StudyAttachments, EcgRowsAreStoredByTheirTypeRules) {
  const struct {
    const char* what;
    int type, leads, seconds, rate;
    int times;        // stored this many times
    size_t rows;      // rows then
    // Lead count and rate expected in the row, which may differ from the recorded ones: two
    // channels of D_A_J give 3, and 250 becomes 125 for the one-lead MAIN_ECG.
    int count, frequency;
    Bytes leadBytes;  // first three lead bytes
  } cases[] = {
      {"a main ECG is stored once", MAIN_ECG, 12, 10, 500, 2, 1, 12, 500, {1, 2, 3}},
      {"an additional registration each time", ADD_ECG_EXPIRATION, 12, 10, 500, 2, 2, 12, 500, {1, 2, 3}},
      {"a one-lead minute is halved", MAIN_ECG, 1, 60, 250, 1, 1, 1, 125, {1, 0, 0}},
      {"a one-lead ECG keeps its rate", ONE_ECG, 1, 60, 250, 1, 1, 1, 250, {1, 0, 0}},
      {"two channels of D_A_J are three leads", D_A_J, 2, 10, 500, 1, 1, 3, 500, {1, 11, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The index of the case picks the day, so the five studies fall on 1 to 5 April 2024.
    study = storePatientStudy(plat::encodeDateTime({2024, 4, 1 + static_cast<int>(&c - cases), 9, 0, 0, 0}));
    Base::StudyID = study;
    auto ecg = record(c.type, c.leads, c.seconds, c.rate);
    auto patient = std::make_unique<TPacientInfo>();
    patient->Breath = 2;
    for (int i = 0; i < c.times; ++i) SaveECG(base(), *patient, *ecg, false);
    const auto r = ecgRows();
    ASSERT_EQ(r.size(), c.rows);
    EXPECT_EQ(r[0].asInt(0), c.type);
    EXPECT_EQ(r[0].asInt(1), c.count);
    const Bytes leads = r[0].asBytes(2);
    // The lead column is 12 bytes long even for a one-lead recording; the check also keeps begin()
    // + 3 within the data.
    ASSERT_EQ(leads.size(), 12u);
    EXPECT_EQ(Bytes(leads.begin(), leads.begin() + 3), c.leadBytes);
    EXPECT_EQ(r[0].asInt(4), c.frequency);
    EXPECT_EQ(r[0].asInt(7), 2);
    // The stored samples read back as the row describes them.
    TQ12ECGObj back;
    // The reader is sized from the row before loading. StoredChannels translates the lead count,
    // since the 3 leads of a D_A_J row come from two recorded channels.
    back.SetECGSize(
        static_cast<std::uint8_t>(StoredChannels(static_cast<TECG_Type>(c.type), static_cast<int>(r[0].asInt(1)))),
        static_cast<std::uint16_t>(c.seconds), static_cast<std::uint16_t>(c.frequency));
    const Bytes data = r[0].asBytes(6);
    std::istringstream in(std::string(data.begin(), data.end()));
    ASSERT_GT(back.LoadFromStreamECG(in, true), 0);
    if (c.frequency == 125) {
      // Pairs 0+1 and 2+3 of the 7-step ramp: halves go to the even neighbour.
      EXPECT_EQ(back.GetECG(1, 1), 0);
      EXPECT_EQ(back.GetECG(1, 2), 2);
      // The last pair: 60 s at 250 gives 15000 samples, halved to 7500. Its values are 4 and 5,
      // and 4.5 rounds to the even 4.
      EXPECT_EQ(back.GetECG(1, 7500), plat::roundHalfEven((ecg->GetECG(1, 14999) + ecg->GetECG(1, 15000)) / 2.0));
    } else {
      EXPECT_EQ(back.GetECG(c.leads, 777), ecg->GetECG(c.leads, 777));
    }
  }
}

TEST_F(StudyAttachments, ALongRecordingOfSeveralLeadsStoresItsOwnSamples) {
  // A scratch file of another recording lies where long leads are kept.
  testsupport::writeFile(std::filesystem::path(Path) / "Longleads/tmh.dta", std::string(60000, '\x55'));
  auto ecg = record(ADD_ECG_LONG_30, 12, 30, 250);
  auto patient = std::make_unique<TPacientInfo>();
  SaveECG(base(), *patient, *ecg, false);
  const auto r = ecgRows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].asInt(3), 30);
  // Had the scratch file's 0x55 bytes been stored in place of the samples, this comparison would
  // fail.
  EXPECT_EQ(r[0].asBytes(6), StoredECGData(*ecg));
}

TEST_F(StudyAttachments, SoundFileAndStatisticsRow) {
  // The explicit length 7 keeps the bytes after the embedded zero, where a plain C string would
  // end at "RIFF".
  testsupport::writeFile(dir / "data.wav", std::string("RIFF\0\1\2", 7));
  saveWave(base().MainDatabase(), (dir / "data.wav").string(), study);
  EXPECT_EQ(testsupport::rows(db(), "select wav from study where id=:id", {{"id", Value(std::int64_t{study})}})
                .at(0)
                .asBytes(0),
            (Bytes{'R', 'I', 'F', 'F', 0, 1, 2}));
  EXPECT_THROW(saveWave(base().MainDatabase(), (dir / "none.wav").string(), study), std::exception);

  Instit = "ГКБ 1";
  AddStatInfo(base().MainDatabase(), 1960, true, {41, 26, 0, 0, 0, 0, 0, 0, 0, 3}, "Сидоров", "Участок 3",
              plat::encodeDateTime({2024, 3, 5, 9, 7, 3, 0}));
  const auto r = testsupport::rows(db(),
                                   "select examdate, birthyear, gender, resultcodes, yearof, institution, "
                                   "(select name from area where id = areacode), "
                                   "(select name from doctor where id = doctorcode) from statistic",
                                   {});
  // Instit outlives the test, so it is cleared before the first ASSERT, which would leave the
  // function on failure.
  Instit.clear();
  ASSERT_EQ(r.size(), 1u);
  // The examination was at 09:07:03, but the row is expected to hold midnight of that day.
  EXPECT_EQ(r[0].asInt(0), static_cast<std::int64_t>(plat::encodeDateTime({2024, 3, 5, 0, 0, 0, 0})));
  EXPECT_EQ(r[0].asInt(1), 1960);
  EXPECT_EQ(r[0].asInt(2), 1);
  EXPECT_EQ(r[0].asBytes(3), (Bytes{41, 26, 0, 0, 0, 0, 0, 0, 0, 3}));
  EXPECT_EQ(r[0].asInt(4), 2024);
  EXPECT_EQ(r[0].asText(5), "ГКБ 1");
  EXPECT_EQ(r[0].asText(6), "Участок 3");
  EXPECT_EQ(r[0].asText(7), "Сидоров");
}

} // namespace
