// Study identities on a set-up back-end: TimeID, study id to TimeID and to
// patient, the patient's list of analysable studies and a study's place in
// it, the patient's TimeID list and the name parts of a study's patient.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/unitMyException.h"
#include "platform/DateTime.h"
#include "tests/backend/Installation.h"
#include "tests/backend/Seed.h"
#include "tests/support/Raised.h"

using namespace q12;
using backendtest::Seeded;

// The id is the six fields run together with the day first, so ids do not sort by time. Only the
// last two digits of the year survive: 20 October 2109, 12:30:45 becomes 20 10 09 12 30 45, the
// same id that moment in 2009 would give.
TEST(TimeID, DayMonthYearHourMinuteSecondInTwoDigitsEach) {
  struct Case {
    plat::DateTimeParts at;
    const char* expected;
  } cases[] = {
      {{2024, 3, 5, 9, 7, 3, 0}, "050324090703"},
      {{2024, 3, 5, 9, 7, 3, 999}, "050324090703"},  // milliseconds are not represented
      {{1999, 12, 31, 23, 59, 59, 0}, "311299235959"},
      {{2000, 1, 1, 0, 0, 0, 0}, "010100000000"},
      {{2109, 10, 20, 12, 30, 45, 0}, "201009123045"},
  };
  for (const Case& c : cases) EXPECT_EQ(Base::TimeID(plat::encodeDateTime(c.at)), c.expected) << c.expected;
}

TEST_F(Seeded, ConvertIdGivesTheTimeIdOfTheStudy) {
  const std::int32_t p = patient("ПЕТРОВ", "ИВАН", "");
  const std::int32_t s = study(p, {2024, 3, 5, 9, 7, 3, 250});
  EXPECT_EQ(base().ConvertID(std::to_string(s)), "050324090703");
  // A leading blank before the number is accepted, while a trailing letter or an empty text
  // throws.
  EXPECT_EQ(base().ConvertID(" " + std::to_string(s)), "050324090703");
  // A well-formed id without a study is no error: it gives an empty text here and patient 0 below.
  EXPECT_EQ(base().ConvertID(std::to_string(s + 100)), "");
  EXPECT_THROW(base().ConvertID("12a"), TMyException);
  EXPECT_THROW(base().ConvertID(""), TMyException);
  EXPECT_EQ(base().GetPacID(s), p);
  EXPECT_EQ(base().GetPacID(s + 100), 0);
  // A study stored with patient 0 also answers 0, so a caller cannot tell it from a missing study
  // by GetPacID alone.
  const std::int32_t orphan = study(0, {2024, 3, 5, 9, 7, 4, 0});
  EXPECT_EQ(base().GetPacID(orphan), 0);
}

// Each case is one study of the same patient, told apart by its minute. The minutes are
// deliberately out of order (30 first, 5 to 8 last), so a list in order of storing would fail.
TEST_F(Seeded, AnalysableStudiesOfAPatientInTimeOrder) {
  const std::int32_t p = patient("A", "B", "C");
  const std::int32_t other = patient("D", "E", "F");
  // By these rows a study is analysable when its comment is neither null nor exactly "отказ" or
  // "ОТКАЗ", dlit is not 1, holter is not 1 to 3, and at least one ECG row has a type other than
  // 1, 2 and 21. Each refused row breaks one of these conditions, so a failure points at that
  // condition.
  struct Case {
    const char* what;
    int minute;
    const char* comment;  // nullptr: null
    int dlit;             // -1: null
    int holter;           // -1: null
    std::vector<int> types;
    bool analysable;
  } cases[] = {
      {"plain", 30, "норма", -1, -1, {0}, true},
      {"refused", 10, "отказ", -1, -1, {0}, false},
      {"REFUSED", 11, "ОТКАЗ", -1, -1, {0}, false},
      {"refused in mixed case", 12, "Отказ", -1, -1, {0}, true},
      {"comment null", 13, nullptr, -1, -1, {0}, false},
      {"dlit 1", 14, "", 1, -1, {0}, false},
      {"dlit 2", 15, "", 2, -1, {13}, true},
      {"holter 1", 16, "", -1, 1, {0}, false},
      {"holter 2", 17, "", -1, 2, {0}, false},
      {"holter 3", 18, "", -1, 3, {0}, false},
      {"holter 4", 19, "", -1, 4, {14}, true},
      {"only test rows", 20, "", -1, -1, {1, 2, 21}, false},
      {"no ECG row", 21, "", -1, -1, {}, false},
      {"types 15 and 1", 5, "", -1, -1, {1, 15}, true},
      {"type 18", 6, "", -1, -1, {18}, true},
      {"type 19", 7, "", -1, -1, {19}, true},
      {"type 20", 8, "", -1, -1, {20}, true},
  };
  // The minute comes first in the pair so that sorting gives time order; the minutes are distinct,
  // so the id never decides.
  std::vector<std::pair<int, std::int32_t>> expected;  // minute, id
  for (const Case& c : cases) {
    const std::int32_t s = study(p, {2024, 1, 2, 3, c.minute, 0, 0}, c.comment, c.dlit, c.holter);
    for (const int t : c.types) ecg(s, t);
    if (c.analysable) expected.emplace_back(c.minute, s);
  }
  // This study is earlier than all the others and has a usable ECG row; it would head the list if
  // the patient were not checked.
  ecg(study(other, {2024, 1, 2, 3, 1, 0, 0}), 0);
  std::sort(expected.begin(), expected.end());

  // StudyList is shared static state. The leftover 999 shows that GetListID replaces the list
  // instead of adding to it.
  Base::StudyList = {999};
  base().GetListID(p);
  // Both sizes are asserted, not just expected, because the loop below indexes both lists up to
  // this size.
  ASSERT_EQ(Base::StudyList.size(), expected.size());
  ASSERT_EQ(Base::DateStudyList.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(Base::StudyList[i], expected[i].second) << i;
    EXPECT_EQ(Base::TimeID(Base::DateStudyList[i]),
              Base::TimeID(plat::encodeDateTime({2024, 1, 2, 3, expected[i].first, 0, 0})))
        << i;
  }
  for (const Case& c : cases) {
    // Ids of refused studies were not kept above, so every id is fetched again by its input time,
    // which is unique among the stored studies.
    const std::int32_t id = static_cast<std::int32_t>(
        testsupport::intOf(testsupport::scalar(base().MainDatabase(), "select id from study where inputdatetime=:t",
                                               {{"t", plat::db::Timestamp{2024, 1, 2, 3, c.minute, 0, 0}}})));
    const std::int32_t number = base().getExaminationNumber(id);
    EXPECT_EQ(number > 0, c.analysable) << c.what;
    if (c.analysable) {
      // Examination numbers start at 1 and list positions at 0, so number 1 is StudyList[0].
      EXPECT_EQ(Base::StudyList[static_cast<std::size_t>(number - 1)], id) << c.what;
    }
  }
  // Eight cases are analysable, so the latest of them, at minute 30, has number 8.
  EXPECT_EQ(base().getExaminationNumber(expected.back().second), static_cast<std::int32_t>(expected.size()));

  base().GetListID(other + 1000);  // a patient without studies
  EXPECT_TRUE(Base::StudyList.empty());
  EXPECT_TRUE(Base::DateStudyList.empty());
  // GetIndex looks in the current list only: an id found there before is gone once the list is
  // empty.
  EXPECT_EQ(base().GetIndex(expected[0].second), -1);
}

// The list is set by hand, so no study rows are needed. Positions start at 0 and -1 means absent,
// unlike the numbers of getExaminationNumber.
TEST_F(Seeded, PositionsInTheStudyList) {
  Base::StudyList = {};
  EXPECT_EQ(base().GetIndex(1), -1);
  Base::StudyList = {4, 7, 4};
  EXPECT_EQ(base().GetIndex(4), 0);  // the first occurrence
  EXPECT_EQ(base().GetIndex(7), 1);
  EXPECT_EQ(base().GetIndex(5), -1);
}

// Unlike GetListID, this list filters nothing: the refused study, the one with a null comment and
// holter 1, and studies without ECG rows all appear. They come in time order, so the 2023 study is
// first although it was stored second.
TEST_F(Seeded, TimeIdsOfAllStudiesOfAPatient) {
  const std::int32_t p = patient("A", "B", "C");
  EXPECT_EQ(base().GetPacStudyList(p), "");
  study(p, {2024, 3, 5, 9, 7, 3, 0}, "отказ");
  study(p, {2023, 12, 31, 23, 59, 59, 0});
  // Another patient's study, dated between those of the first patient, must not show up in the
  // text.
  study(patient("X", "Y", "Z"), {2024, 1, 1, 0, 0, 0, 0});
  study(p, {2024, 3, 5, 9, 7, 4, 0}, nullptr, -1, 1);
  EXPECT_EQ(base().GetPacStudyList(p), "311223235959,050324090703,050324090704");
}

TEST_F(Seeded, NamePartsOfTheStudysPatient) {
  const std::int32_t full = study(patient("ИВАНОВ", "ИВАН", "ИВАНОВИЧ"), {2024, 3, 5, 9, 7, 3, 0});
  std::string fam, name, pname;
  base().GetPatInfo(full, fam, name, pname);
  EXPECT_EQ(fam, "ИВАНОВ");
  EXPECT_EQ(name, "ИВАН");
  EXPECT_EQ(pname, "ИВАНОВИЧ,050324090703");

  // An empty name part comes back as one blank, hence " ," before the TimeID.
  const std::int32_t noPatronymic = study(patient("SMITH", "JOHN", ""), {2024, 3, 5, 9, 7, 3, 0});
  base().GetPatInfo(noPatronymic, fam, name, pname);
  EXPECT_EQ(fam, "SMITH");
  EXPECT_EQ(name, "JOHN");
  EXPECT_EQ(pname, " ,050324090703");

  // The three strings still hold the previous patient, so this also shows that an unknown study
  // overwrites them all. The comma stays, with no TimeID after it.
  base().GetPatInfo(noPatronymic + 100, fam, name, pname);  // no such study
  EXPECT_EQ(fam, " ");
  EXPECT_EQ(name, " ");
  EXPECT_EQ(pname, " ,");
}

TEST_F(Seeded, FailuresOfThePatientLookupsNameTheirId) {
  const std::int32_t s = study(patient("A", "B", "C"), {2024, 3, 5, 9, 7, 3, 0});
  // The study must be stored before this call, since database access fails after it.
  finalize();
  std::string fam, name, pname;
  const testsupport::Raised byStudy = testsupport::raisedBy([&] { base().GetPatInfo(s, fam, name, pname); });
  EXPECT_EQ(byStudy.kind, ErrorKind::Database);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test;
  // whatever follows the id is left open.
  EXPECT_EQ(byStudy.sources.rfind("GetPatInfo MeasurementID=" + std::to_string(s), 0), 0u) << byStudy.sources;
  const testsupport::Raised byObject = testsupport::raisedBy([&] { base().GetPatientInfoByOID(12); });
  EXPECT_EQ(byObject.kind, ErrorKind::Database);
  EXPECT_EQ(byObject.sources.rfind("GetPatientInfoByOID ObjectID=12", 0), 0u) << byObject.sources;
}

TEST_F(Seeded, PatientFieldsForTheTeleEcgRegistration) {
  const std::int32_t p = patient("ПЕТРОВ", "", "ИЛЬИЧ", {1950, 4, 22}, 1, "К-17");
  const TObjectPatient info = base().GetPatientInfoByOID(p);
  // The empty middle part still gets its blank on either side, so two blanks remain inside the
  // name.
  EXPECT_EQ(info.Name, "ПЕТРОВ  ИЛЬИЧ");  // joined by single blanks, then trimmed
  EXPECT_EQ(plat::formatDateTime("dd.mm.yyyy", info.BirthDate), "22.04.1950");
  EXPECT_TRUE(info.Gender);
  EXPECT_EQ(info.Card, "К-17");
  const TObjectPatient female = base().GetPatientInfoByOID(patient("", "АННА", "", {1980, 1, 1}, 0, ""));
  EXPECT_EQ(female.Name, "АННА");
  EXPECT_FALSE(female.Gender);
  // An unknown patient gives a record with empty texts, not an exception and not the single blanks
  // of GetPatInfo.
  const TObjectPatient missing = base().GetPatientInfoByOID(p + 100);
  EXPECT_EQ(missing.Name, "");
  EXPECT_EQ(missing.Card, "");
}
