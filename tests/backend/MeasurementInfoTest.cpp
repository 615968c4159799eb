// The descriptive fields of one study with the first line of its conclusion,
// and the record of an expert's handling of an ECG, on a seeded database;
// answers read with libxml2.
#include <gtest/gtest.h>

#include "core/unitMyException.h"
#include "platform/Base64.h"
#include "platform/Cp1251.h"
#include "tests/backend/Seed.h"
#include "tests/backend/StatisticsFixture.h"

using namespace backendtest;

namespace {

// Each study gets its own patient and a full set of fields, so a test varies only the conclusion
// and the version.
class MeasurementInfo : public Seeded {
protected:
  // The numbers differ from field to field, so two fields swapped in the answer are noticed. An
  // empty decision is stored as null, not as an empty blob; any other is stored byte for byte, so
  // the caller has to encode it first.
  std::int32_t studyWith(const std::string& decision) {
    const std::int32_t id = study(patient("Жуков", "Ян", "Ильич"), {2024, 3, 5, 10, 0, 0, 0});
    testsupport::rows(db(),
                      "update study set cito = 1, takt = 2, anam1 = 3, anam2 = 4, comment = :c, comment_din = :cd, "
                      "consulting = 5, decision = :d where id = :id",
                      {{"c", std::string("норма")},
                       {"cd", std::string("без динамики")},
                       {"d", decision.empty() ? plat::db::Value()
                                              : plat::db::Value(plat::db::Bytes(decision.begin(), decision.end()))},
                       {"id", std::int64_t{id}}});
    return id;
  }
  // The answer comes back through the last argument and is parsed at once, so text that is not XML
  // fails here.
  XmlAnswer info(std::int32_t id, std::int32_t version) {
    std::string text;
    base().GetMeasurementInfo(id, version, text);
    return XmlAnswer(text);
  }
};

// A conclusion item document (Windows-1251) with the item texts.
std::string itemDocument(const std::vector<std::string>& items) {
  // Built as UTF-8 and converted as a whole on return, so that the bytes agree with the encoding
  // named in the header. The item texts are not escaped.
  std::string xml = "<?xml version='1.0' encoding='windows-1251'?> <ROOT><Items>";
  for (std::size_t i = 0; i < items.size(); ++i)
    xml += "<Item ParaNo=\"0\" StyleNo=\"0\" ItemNo=\"" + std::to_string(i) + "\">" + items[i] + "</Item>";
  return plat::toCp1251(xml + "</Items><sign>s</sign></ROOT>");
}

// A decision history whose editions hold the documents, the last current.
std::string history(const std::vector<std::string>& editions) {
  // The edition number is the count of documents and the items are numbered from 1, so with two
  // documents Edition 2 points to Item2.
  std::string xml = "<?xml version='1.0' encoding='windows-1251'?><History><Version>1</Version><Edition>" +
                    std::to_string(editions.size()) + "</Edition>";
  for (std::size_t i = 0; i < editions.size(); ++i) {
    const std::string& d = editions[i];
    // Each document goes in as base64 of its Windows-1251 bytes, in lines of 76 characters. What
    // surrounds it is plain ASCII, so the history as a whole needs no conversion.
    xml += "<Item" + std::to_string(i + 1) +
           "><ExpertID>1</ExpertID><Expert>E</Expert><Date>05.03.2024 10:00:00</Date>" + "<Data>" +
           plat::base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(d.data()), d.size()), 76) +
           "</Data><Signature/></Item" + std::to_string(i + 1) + ">";
  }
  return xml + "</History>";
}

TEST_F(MeasurementInfo, AnswersTheStudyFieldsAndTheFirstLineOfItsConclusion) {
  // Where no first line can be read, the expected text is one space, not an empty string. A first
  // item without text also gives the space: the search does not go on to the second item.
  struct Case {
    std::string name, decision, takt;
  } cases[] = {
      {"no conclusion", "", " "},
      {"a document without history", itemDocument({"Синусовый ритм", "ЧСС 70"}), "Синусовый ритм"},
      {"a history: its current edition", history({itemDocument({"Старое"}), itemDocument({"Новое", "x"})}), "Новое"},
      {"a first item without text", itemDocument({"", "второй"}), " "},
      {"a document without items", plat::toCp1251("<?xml version='1.0'?><ROOT><sign>s</sign></ROOT>"), " "},
  };
  for (const Case& c : cases) {
    const std::int32_t id = studyWith(c.decision);
    // The requested version is echoed in the answer, even 7, and changes none of the fields.
    for (const std::int32_t version : {1, 7}) {
      const XmlAnswer a = info(id, version);
      EXPECT_EQ(a.childNames("/ROOT"), (std::vector<std::string>{"Version", "Cito", "Taktika", "TaktText", "Anam1",
                                                                 "Anam2", "Comment", "Comment_din"}))
          << c.name;
      // The values follow the order of the names checked above. The stored consulting value 5 is
      // in neither list.
      EXPECT_EQ(a.all("/ROOT/*"), (std::vector<std::string>{std::to_string(version), "1", "2", c.takt, "3", "4",
                                                            "норма", "без динамики"}))
          << c.name;
    }
  }
}

// A study that does not exist is not found, never answered with zeros and
// blanks as if it were there.
TEST_F(MeasurementInfo, StudyThatDoesNotExistIsNotFound) {
  // Has to be still empty after the error, so that a caller who keeps the text cannot take it for
  // a partial answer.
  std::string text;
  try {
    base().GetMeasurementInfo(999, 2, text);
    ADD_FAILURE() << "answered " << text;
  } catch (const q12::TMyException& e) {
    EXPECT_NE(std::string(e.what()).find("Исследование № 999 не найдено"), std::string::npos) << e.what();
  }
  EXPECT_EQ(text, "");
}

// The history itself is well formed and the broken document sits inside its base64, so the error
// comes from reading the inner document. Answering a space would make it look like a study without
// a conclusion.
TEST_F(MeasurementInfo, UnreadableConclusionFails) {
  const std::int32_t id = studyWith(history({"<ROOT><Items><Item>broken"}));
  std::string text;
  EXPECT_THROW(base().GetMeasurementInfo(id, 1, text), q12::TMyException);
}

// ------------------------------------------------------------ expert statistics

class ExpertStatistic : public Seeded {
protected:
  // Ordered by ecgnumber, so the row index is known to the tests whatever order the database
  // keeps.
  std::vector<plat::db::Row> stored() {
    return testsupport::rows(db(),
                             "select \"DATETIME\", ecgnumber, pacient_fio, expert_guid, device_guid, expert_fio from "
                             "expertstatistic order by ecgnumber");
  }
};

TEST_F(ExpertStatistic, StoresOneRowWhateverTheLetterCaseOfNames) {
  // The root and the fields are in upper case here and the header names windows-1251. The second
  // request has lower-case names and no header. The texts are the same in both and have to be
  // stored alike.
  base().AddExpertStat(
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?><Stat><ECGNUMBER>17</ECGNUMBER>"
      "<EXPERT_FIO>Иванов И.И.</EXPERT_FIO><PACIENT_FIO>Жуков Ян</PACIENT_FIO><EXPERT_GUID>e-1"
      "</EXPERT_GUID><DEVICE_GUID>d-1</DEVICE_GUID><DATETIME>05.03.2024 10:20:30</DATETIME></Stat>");
  base().AddExpertStat(
      "<stat><ecgnumber>18</ecgnumber><expert_fio>Иванов И.И.</expert_fio><pacient_fio>Жуков Ян"
      "</pacient_fio><expert_guid>e-1</expert_guid><device_guid>d-1</device_guid><datetime>"
      "05.03.2024 10:20:30</datetime></stat>");
  const std::vector<plat::db::Row> rows = stored();
  ASSERT_EQ(rows.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    // The rows are sorted, so row 0 is number 17 and row 1 is number 18.
    EXPECT_EQ(rows[i].asInt("ecgnumber"), 17 + static_cast<int>(i));
    EXPECT_EQ(rows[i].asText("expert_fio"), "Иванов И.И.");
    EXPECT_EQ(rows[i].asText("pacient_fio"), "Жуков Ян");
    EXPECT_EQ(rows[i].asText("expert_guid"), "e-1");
    EXPECT_EQ(rows[i].asText("device_guid"), "d-1");
    EXPECT_EQ(rows[i].asTimestamp("DATETIME"), (plat::db::Timestamp{2024, 3, 5, 10, 20, 30, 0}));
  }
}

TEST_F(ExpertStatistic, DefaultsAndTheCurrentTime) {
  // The current time cannot be known exactly, so it is taken on both sides of the call and the
  // stored value has to lie between.
  const plat::TDateTime before = plat::now();
  base().AddExpertStat("<Stat/>");
  const plat::TDateTime after = plat::now();
  const std::vector<plat::db::Row> rows = stored();
  ASSERT_EQ(rows.size(), 1u);
  // A missing number is stored as 0 and a missing name as empty text; neither is an error.
  EXPECT_EQ(rows[0].asInt("ecgnumber"), 0);
  EXPECT_EQ(rows[0].asText("expert_fio"), "");
  // One second (a day has 86400) is allowed on either side for rounding between the stored
  // timestamp and the day number.
  EXPECT_GE(rows[0].asDays("DATETIME"), before - 1.0 / 86400);
  EXPECT_LE(rows[0].asDays("DATETIME"), after + 1.0 / 86400);
}

TEST_F(ExpertStatistic, BadValuesStoreNothing) {
  // A number with a letter in it, a day that February does not have, hour 25, and a root that is
  // never closed. The last has a good number in it, which must not be stored either.
  for (const std::string& req : {std::string("<Stat><ECGNUMBER>x1</ECGNUMBER></Stat>"),
                                 std::string("<Stat><DATETIME>31.02.2024 10:00:00</DATETIME></Stat>"),
                                 std::string("<Stat><DATETIME>05.03.2024 25:00</DATETIME></Stat>"),
                                 std::string("<Stat><ECGNUMBER>1</ECGNUMBER>")}) {
    EXPECT_THROW(base().AddExpertStat(req), q12::TMyException) << req;
  }
  // Looked at once after all four, so a row left by any of them fails the test.
  EXPECT_TRUE(stored().empty());
}

} // namespace
