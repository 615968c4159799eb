// The study record's doctor's decision (the decision history of column
// study.Decision) and doctor's values (table DOCTORVALUES, element
// DoctorValues) on fresh embedded databases, with xmllint and iconv as
// independent readers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "core/UStudyManager.h"
#include "core/unitMyException.h"
#include "platform/Base64.h"
#include "platform/Cp1251.h"
#include "service/record/PacientInfo.h"
#include "tests/core/MapperFixture.h"

using namespace q12;
using testsupport::intOf;
using testsupport::rows;
using testsupport::scalar;
using Value = plat::db::Value;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes bytesOf(std::string_view s) { return {s.begin(), s.end()}; }
std::string textOf(const Bytes& b) { return {b.begin(), b.end()}; }

// One edition element of a history.
std::string item(int n, const std::string& document, const std::string& signature = "",
                 const std::string& expert = "Эксперт") {
  // Signature and expert are inserted without escaping, so that a test can pass text that breaks
  // the XML. The base64 is wrapped at 76 characters with CRLF, so a reader has to skip line breaks
  // inside Data. ExpertID is n + 10, which keeps it distinct from the item number.
  return "<Item" + std::to_string(n) + "><ExpertID>" + std::to_string(n + 10) + "</ExpertID><Expert>" + expert +
         "</Expert><Date>01.02.2024 10:00:00</Date><Data xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" "
         "dt:dt=\"bin.base64\">" +
         plat::base64Encode(bytesOf(document), 76, "\r\n") + "</Data><Signature>" + signature + "</Signature></Item" +
         std::to_string(n) + ">";
}

// Each test works on one study row. The helpers write and read its Decision column by plain SQL,
// past TPacientInfo, so that loading and saving are checked against the stored bytes and not
// against each other.
class DoctorDecision : public MapperTest {
protected:
  void SetUp() override {
    // The base class goes first because the study below is inserted through its db().
    MapperTest::SetUp();
    TStudy st;
    st.SetPatientID(1);
    st.fixFK();
    study = TStudyManager::AddNewStudyIntoDB(db(), st);
    // The record finds its row by this number; Load and Save of the decision take no study ID of
    // their own.
    rec.SetPacientNum(static_cast<std::uint32_t>(study));
    // Instit is a global that SaveDoctorDecision writes as the expert of a new edition. TearDown
    // empties it, so that the name does not reach later tests.
    Instit = "Петров Иван";
  }
  void TearDown() override {
    Instit.clear();
    MapperTest::TearDown();
  }

  void storeDecision(const Bytes& bytes) {
    rows(db(), "update study set decision=:d where id=:id", {{"d", Value(bytes)}, {"id", Value(std::int64_t{study})}});
  }
  Bytes storedDecision() {
    auto r = rows(db(), "select decision from study where id=:id", {{"id", Value(std::int64_t{study})}});
    return r.at(0).asBytes(std::size_t{0});
  }
  // xmllint's verdict on a file with these bytes.
  int xmllint(const Bytes& bytes, std::string* out = nullptr) {
    const auto file = folder.path() / "check.xml";
    testsupport::writeFile(file, textOf(bytes));
    // An exit code of 0 means well-formed. The error stream is joined to the output so that a
    // failed check can print xmllint's own message.
    return testsupport::runCommand("xmllint --noout " + file.string() + " 2>&1", out);
  }

  std::int32_t study = 0;
  // A member and not a local variable: gtest creates the fixture on the heap, so this large record
  // takes no stack.
  TPacientInfo rec;
};

} // namespace

TEST_F(DoctorDecision, EmptyColumnLeavesBothStreamsEmptyAndTheEditionAsItWas) {
  // Both values are planted to show the difference: an empty column clears the old document but
  // leaves the edition number untouched.
  rec.DecEdition = 7;
  rec.FDoctorDecision = bytesOf("old");
  rec.LoadDoctorDecision(db());
  EXPECT_TRUE(rec.Decision().empty());
  EXPECT_TRUE(rec.DoctorDecision().empty());
  EXPECT_EQ(rec.DecEdition, 7);
}

TEST_F(DoctorDecision, PlainLegacyDocumentIsKeptByteForByte) {
  Bytes legacy;
  // 37 is odd, so 256 steps pass through every byte value once, and 512 bytes hold each about
  // twice, among them zero bytes and sequences that are not valid UTF-8. A reader that treats the
  // column as text would damage them.
  for (int i = 0; i < 512; ++i) legacy.push_back(static_cast<std::uint8_t>((i * 37) & 0xFF));
  legacy[0] = '-';  // an RVF document: no "?xml" anywhere
  storeDecision(legacy);
  rec.DecEdition = 4;
  rec.LoadDoctorDecision(db());
  EXPECT_EQ(rec.DoctorDecision(), legacy);
  // A document without a history has edition 0, unlike the empty column, which keeps the old
  // number. The bytes are the document itself, so Decision(), which is for a raw history, stays
  // empty.
  EXPECT_EQ(rec.DecEdition, 0);
  EXPECT_TRUE(rec.Decision().empty());
}

TEST_F(DoctorDecision, CurrentEditionIsTheOneEditionNames) {
  // The third document has 305 bytes, which make 408 base64 characters and so six wrapped lines.
  // The two shorter items before it would be picked by a reader that ignores Edition.
  const std::string history = "<?xml version=\"1.0\"?><History><Version>1</Version><Edition>3</Edition>" +
                              item(1, "first") + item(2, "second") + item(3, std::string(300, 'x') + "third") +
                              "</History>";
  storeDecision(bytesOf(history));
  rec.LoadDoctorDecision(db());
  EXPECT_EQ(textOf(rec.DoctorDecision()), std::string(300, 'x') + "third");
  EXPECT_EQ(rec.DecEdition, 3);
  EXPECT_EQ(rec.Decision(), bytesOf(history)) << "the raw history";
}

TEST_F(DoctorDecision, WithoutEditionTheFirstItemIsRead) {
  storeDecision(bytesOf("<?xml version=\"1.0\"?><History><Version>1</Version>" + item(1, "only") + item(2, "later") +
                        "</History>"));
  rec.LoadDoctorDecision(db());
  EXPECT_EQ(textOf(rec.DoctorDecision()), "only");
  // The edition becomes that of the item read, 1, even though Item2 exists. SaveDoctorDecision
  // counts on from this number.
  EXPECT_EQ(rec.DecEdition, 1);
}

TEST_F(DoctorDecision, SignatureThatBreaksTheParserIsCutOutAndParsedAgain) {
  // Both signatures are broken, also the one of the edition that is not wanted: the parser reads
  // the whole history, so cutting out just the signature of Item2 would not help.
  const std::string body = "<History><Version>1</Version><Edition>2</Edition>" + item(1, "one", "a<b & c") +
                           item(2, "two", "MIIB<<&&>>") + "</History>";
  const std::string history = "<?xml version=\"1.0\"?>" + body;
  // Guards the test itself: if the text were well-formed, the second parse would never be needed
  // and the test would prove nothing.
  ASSERT_NE(xmllint(bytesOf(history)), 0) << "the fixture must break a parser";
  storeDecision(bytesOf(history));
  rec.LoadDoctorDecision(db());
  EXPECT_EQ(textOf(rec.DoctorDecision()), "two");
  EXPECT_EQ(rec.DecEdition, 2);

  // The same history with clean signatures reads the same.
  auto cleanRecord = std::make_unique<TPacientInfo>();  // 6.4 MB: not on the stack
  TPacientInfo& clean = *cleanRecord;
  clean.SetPacientNum(static_cast<std::uint32_t>(study));
  storeDecision(bytesOf("<?xml version=\"1.0\"?><History><Version>1</Version><Edition>2</Edition>" +
                        item(1, "one", "s1") + item(2, "two", "s2") + "</History>"));
  clean.LoadDoctorDecision(db());
  EXPECT_EQ(clean.DoctorDecision(), rec.DoctorDecision());
  EXPECT_EQ(clean.DecEdition, rec.DecEdition);
}

TEST_F(DoctorDecision, HistoryDeclaredWindows1251ReadsCorrectly) {
  // The conclusion document itself is Windows-1251 text, as the conclusion
  // operations store it.
  const std::string document = plat::toCp1251(
      "<?xml version='1.0' encoding='windows-1251'?> <ROOT><Items><Item>"
      "Ритм синусовый, ЧСС 72 в мин.</Item></Items></ROOT>");
  // The conclusion is already in Windows-1251 here, but item turns it into base64, which is plain
  // ASCII. The surrounding text therefore stays valid UTF-8, and the conversion of the whole
  // history below does not touch the conclusion a second time.
  const std::string utf8 =
      "<?xml version='1.0' encoding='windows-1251'?><History><Version>1</Version><Edition>1</Edition>" +
      item(1, document, "Подпись эксперта", "Сидоров Пётр Ильич") + "</History>";
  const Bytes history = bytesOf(plat::toCp1251(utf8));
  // iconv reads it as Windows-1251 text and gives back the UTF-8 form.
  testsupport::writeFile(folder.path() / "h.xml", textOf(history));
  std::string converted;
  ASSERT_EQ(testsupport::runCommand("iconv -f WINDOWS-1251 -t UTF-8 " + (folder.path() / "h.xml").string(), &converted),
            0);
  ASSERT_EQ(converted, utf8);
  ASSERT_EQ(xmllint(history), 0);

  storeDecision(history);
  rec.LoadDoctorDecision(db());
  // The document comes back as the bytes that were stored, still Windows-1251. The encoding
  // declared by the history applies to its own text and not to the decoded data.
  EXPECT_EQ(textOf(rec.DoctorDecision()), document);
  EXPECT_EQ(rec.DecEdition, 1);
}

TEST_F(DoctorDecision, BrokenHistoryGivesAClearErrorAndLeavesNothingHalfRead) {
  // The three failures come at different stages: the text cannot be parsed, Edition is no number,
  // and Edition names an item that is absent. The second field is the part of the message that
  // tells them apart.
  const std::pair<std::string, std::string> cases[] = {
      {"<?xml version=\"1.0\"?><History><Edition>1</Edition><Item1><Data>QUJD</Data>", "not a well-formed"},
      {"<?xml version=\"1.0\"?><History><Edition>x2</Edition>" + item(1, "a") + "</History>", "not a number"},
      {"<?xml version=\"1.0\"?><History><Edition>4</Edition>" + item(1, "a") + "</History>", "no element Item4"},
  };
  for (const auto& [history, message] : cases) {
    storeDecision(bytesOf(history));
    // The marker 9 must survive, so the edition may be assigned only once the whole history has
    // been read.
    rec.DecEdition = 9;
    try {
      rec.LoadDoctorDecision(db());
      ADD_FAILURE() << "no error for " << history;
    } catch (const TMyException& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
    EXPECT_TRUE(rec.Decision().empty());
    EXPECT_TRUE(rec.DoctorDecision().empty());
    EXPECT_EQ(rec.DecEdition, 9);
  }
}

// Well-formed XML without a History element is kept in Decision() but yields no document. A
// document with no XML declaration at all goes the other way round, into DoctorDecision().
TEST_F(DoctorDecision, XmlThatIsNoHistoryGivesEditionZero) {
  storeDecision(bytesOf("<?xml version=\"1.0\"?><ROOT><Items/></ROOT>"));
  rec.DecEdition = 5;
  rec.LoadDoctorDecision(db());
  EXPECT_EQ(rec.DecEdition, 0);
  EXPECT_TRUE(rec.DoctorDecision().empty());
  EXPECT_FALSE(rec.Decision().empty());
}

TEST_F(DoctorDecision, UnknownStudyAndLostConnectionGiveClearErrors) {
  rec.SetPacientNum(9999);
  try {
    rec.LoadDoctorDecision(db());
    FAIL() << "an unknown study read as one without a decision";
  } catch (const TMyException& e) {
    EXPECT_NE(std::string(e.what()).find("The study does not exist: 9999"), std::string::npos) << e.what();
  }
  // A document has to be present, or the save would return without running a statement and the
  // missing study would not be noticed.
  rec.FDoctorDecision = bytesOf("doc");
  EXPECT_THROW(rec.SaveDoctorDecision(db()), TMyException);
  EXPECT_EQ(rec.DecEdition, 0) << "a failed save keeps the edition";
  EXPECT_TRUE(rec.Decision().empty());

  rec.SetPacientNum(static_cast<std::uint32_t>(study));
  plat::db::Database lost = lostConnection();
  // The study number is valid again, so the failures below can come only from the connection.
  EXPECT_THROW(rec.LoadDoctorDecision(lost), TMyException);
  EXPECT_THROW(rec.SaveDoctorValues(lost, study), TMyException);
  EXPECT_THROW(rec.LoadDoctorValues(lost, study), TMyException);
}

TEST_F(DoctorDecision, SaveAppendsEditionsThatReadBack) {
  rec.SaveDoctorDecision(db());  // nothing to store: no statement runs
  EXPECT_TRUE(storedDecision().empty());
  EXPECT_TRUE(operationLog().empty());
  EXPECT_EQ(rec.DecEdition, 0);

  const std::string first = plat::toCp1251("<ROOT><Items><Item>Заключение 1</Item></Items></ROOT>");
  rec.FDoctorDecision = bytesOf(first);
  rec.SaveDoctorDecision(db());
  EXPECT_EQ(rec.DecEdition, 1);
  const Bytes stored1 = storedDecision();
  // After a save the record holds the history as it is in the column, so a further save can build
  // on it without loading again.
  EXPECT_EQ(stored1, rec.Decision());
  std::string lint;
  EXPECT_EQ(xmllint(stored1, &lint), 0) << lint;
  const std::string text1 = textOf(stored1);
  // rfind with position 0 tests whether the text begins with the declaration. The closing "?>"
  // right after the version proves that no encoding is named, so the Cyrillic name below must be
  // UTF-8.
  EXPECT_EQ(text1.rfind("<?xml version=\"1.0\"?>", 0), 0u) << "no encoding in a new history";
  EXPECT_NE(text1.find("<Expert>Петров Иван</Expert>"), std::string::npos) << "UTF-8: " << text1;
  EXPECT_NE(text1.find("<Signature/>"), std::string::npos);
  EXPECT_NE(text1.find("xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"bin.base64\""), std::string::npos);
  // The expert is the doctor that GET_Doctor_ID gives for the upper-cased name.
  const auto doctor =
      intOf(scalar(db(), "select id from doctor where name=:n", {{"n", Value(std::string("ПЕТРОВ ИВАН"))}}));
  EXPECT_NE(text1.find("<ExpertID>" + std::to_string(doctor) + "</ExpertID>"), std::string::npos) << text1;

  const auto log = operationLog();
  // The log is read newest first: entry 0 is the commit and entry 1 the update that ran before it.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[1].find(": TPacientInfo.SaveDoctorDecision, update ExecSQL decision  " + std::to_string(study)),
            std::string::npos)
      << log[1];
  EXPECT_NE(log[0].find(": TPacientInfo.SaveDoctorDecision, update Commit decision  " + std::to_string(study)),
            std::string::npos)
      << log[0];

  // A second edition on the loaded history.
  auto otherRecord = std::make_unique<TPacientInfo>();  // 6.4 MB: not on the stack
  TPacientInfo& other = *otherRecord;
  other.SetPacientNum(static_cast<std::uint32_t>(study));
  // The history must be loaded before the save. The new edition is appended to what the record
  // holds, and its number is the loaded one plus 1.
  other.LoadDoctorDecision(db());
  EXPECT_EQ(textOf(other.DoctorDecision()), first);
  EXPECT_EQ(other.DecEdition, 1);
  // 70000 bytes are more than 64 KB, and about 93 KB as base64, so a length kept in 16 bits
  // anywhere on the way would cut the document. The product is formed before the shift, which
  // gives varied bytes and not text.
  Bytes second(70000);
  for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
  other.FDoctorDecision = second;
  other.SaveDoctorDecision(db());
  EXPECT_EQ(other.DecEdition, 2);
  EXPECT_EQ(xmllint(storedDecision(), &lint), 0) << lint;

  auto thirdRecord = std::make_unique<TPacientInfo>();  // 6.4 MB: not on the stack
  TPacientInfo& third = *thirdRecord;
  third.SetPacientNum(static_cast<std::uint32_t>(study));
  third.LoadDoctorDecision(db());
  EXPECT_EQ(third.DoctorDecision(), second);
  EXPECT_EQ(third.DecEdition, 2);
  const std::string text2 = textOf(storedDecision());
  // Edition is rewritten and not added a second time, while the items pile up in order.
  EXPECT_EQ(text2.find("<Edition>1</Edition>"), std::string::npos);
  EXPECT_NE(text2.find("<Edition>2</Edition>"), std::string::npos);
  EXPECT_LT(text2.find("<Item1>"), text2.find("<Item2>"));
}

TEST_F(DoctorDecision, LoadedWindows1251HistoryKeepsItsEncodingWhenSaved) {
  const std::string utf8 =
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?><History><Version>1</Version><Edition>1</Edition>" +
      item(1, "один", "Подпись") + "</History>";
  storeDecision(bytesOf(plat::toCp1251(utf8)));
  rec.LoadDoctorDecision(db());
  ASSERT_EQ(rec.DecEdition, 1);
  Instit = "Жукова Юлия";
  // These are UTF-8 bytes inside a Windows-1251 history. They travel as base64 and so return
  // unchanged, whereas the expert's name is text of the history and must be converted to its
  // encoding.
  rec.FDoctorDecision = bytesOf("два");
  rec.SaveDoctorDecision(db());

  const std::string stored = textOf(storedDecision());
  EXPECT_NE(stored.find("encoding=\"windows-1251\""), std::string::npos) << stored;
  EXPECT_NE(stored.find(plat::toCp1251("<Expert>Жукова Юлия</Expert>")), std::string::npos) << "Windows-1251 bytes";
  EXPECT_NE(stored.find(plat::toCp1251("<Signature>Подпись</Signature>")), std::string::npos)
      << "earlier editions kept";
  std::string lint;
  EXPECT_EQ(xmllint(storedDecision(), &lint), 0) << lint;

  auto backRecord = std::make_unique<TPacientInfo>();  // 6.4 MB: not on the stack
  TPacientInfo& back = *backRecord;
  back.SetPacientNum(static_cast<std::uint32_t>(study));
  back.LoadDoctorDecision(db());
  EXPECT_EQ(textOf(back.DoctorDecision()), "два");
  EXPECT_EQ(back.DecEdition, 2);
}

TEST_F(DoctorDecision, HistoryWithoutEditionGetsOneWhenSaved) {
  storeDecision(bytesOf("<?xml version=\"1.0\"?><History><Version>1</Version>" + item(1, "a") + "</History>"));
  rec.LoadDoctorDecision(db());
  rec.FDoctorDecision = bytesOf("b");
  rec.SaveDoctorDecision(db());
  auto backRecord = std::make_unique<TPacientInfo>();  // 6.4 MB: not on the stack
  TPacientInfo& back = *backRecord;
  back.SetPacientNum(static_cast<std::uint32_t>(study));
  back.LoadDoctorDecision(db());
  EXPECT_EQ(textOf(back.DoctorDecision()), "b");
  // The load counted the item without an Edition as 1, so the new one is 2. The reader finds it
  // only because the save also created the missing Edition element; without that, Item1 would be
  // read again.
  EXPECT_EQ(back.DecEdition, 2);
}

TEST_F(DoctorDecision, DeleteRemovesTheLegacyFile) {
  rec.FDBPath = folder.path().string();
  // The legacy file's name is "d", the study number and ".dta", in the folder of FDBPath.
  const auto file = folder.path() / ("d" + std::to_string(study) + ".dta");
  testsupport::writeFile(file, "legacy");
  rec.FDoctorDecision = bytesOf("x");
  rec.DeleteDoctorDecision();
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(rec.DoctorDecision().empty());
  rec.FDoctorDecision = bytesOf("y");
  rec.DeleteDoctorDecision();  // no file: nothing to report
  EXPECT_TRUE(rec.DoctorDecision().empty());
}

// ------------------------------------------------------------------ values

TEST_F(DoctorDecision, SaveDoctorValuesTwiceLeavesOneRowWithTheSecondValues) {
  rec.DoctorValues.CSS = 72.5f;
  rec.DoctorValues.QTcF = 0.38f;
  rec.DoctorValues.ElOsDirect = -3;
  rec.SaveDoctorValues(db(), study);
  // The record is cleared between the saves, so the second row cannot owe a value to the first.
  // QTcF and ElOsDirect were set in both rounds with different numbers, which shows whether the
  // row was replaced.
  rec.clearDoctorValues();
  rec.DoctorValues.MinCSS = 60;
  rec.DoctorValues.CSS = 75;
  rec.DoctorValues.MaxCSS = 90.25f;
  rec.DoctorValues.ElOs = -30.5f;
  rec.DoctorValues.ElOsDirect = 2;
  rec.DoctorValues.Sokolov = 3.1f;
  rec.DoctorValues.PQ = 0.16f;
  rec.DoctorValues.P = 0.1f;
  rec.DoctorValues.QRS = 0.09f;
  rec.DoctorValues.QT = 0.38f;
  rec.DoctorValues.QTd = 0.04f;
  rec.DoctorValues.QTcB = 0.41f;
  rec.DoctorValues.QTcF = 0.4f;
  // A copy taken before the save, so that the comparison would also show a save that changes the
  // record.
  const TDoctorValues saved = rec.DoctorValues;
  rec.SaveDoctorValues(db(), study);
  EXPECT_EQ(intOf(scalar(db(), "select count(*) from doctorvalues")), 1);
  EXPECT_EQ(
      intOf(scalar(db(), "select elosdirect from doctorvalues where study_id=:s", {{"s", Value(std::int64_t{study})}})),
      2);

  auto backRecord = std::make_unique<TPacientInfo>();  // 6.4 MB: not on the stack
  TPacientInfo& back = *backRecord;
  // A leftover that the load has to overwrite.
  back.DoctorValues.P = 5;
  back.LoadDoctorValues(db(), study);
  // memcmp compares the bits of the floats, so a value rounded on its way through the table fails,
  // which a tolerant comparison would let pass.
  EXPECT_EQ(std::memcmp(&back.DoctorValues, &saved, sizeof saved), 0) << "all thirteen values exactly";

  // A study without a row gives zeros and no error, unlike LoadDoctorDecision, which throws for an
  // unknown study. The values loaded just before must not remain.
  back.LoadDoctorValues(db(), 9999);
  const TDoctorValues zero{};
  EXPECT_EQ(std::memcmp(&back.DoctorValues, &zero, sizeof zero), 0) << "no row: all 0";
}

TEST_F(DoctorDecision, DoctorValuesOfAnUnknownStudyAreRefused) {
  rec.DoctorValues.CSS = 70;
  EXPECT_THROW(rec.SaveDoctorValues(db(), 9999), TMyException);
  // The refusal must not leave a row behind that belongs to no study.
  EXPECT_EQ(intOf(scalar(db(), "select count(*) from doctorvalues")), 0);
}

TEST_F(DoctorDecision, DoctorValuesReadFromAnyLetterCase) {
  // 99 is absent from the document and must end as 0: the values are cleared before the elements
  // are read.
  rec.DoctorValues.CSS = 99;
  rec.getDoctorValues(
      bytesOf("<?xml version=\"1.0\"?><ROOT><Items/><doctorvalues><qtcf>0.412</qtcf><ElOs>-15.5</ElOs>"
              "<Unknown>7</Unknown></doctorvalues></ROOT>"));
  EXPECT_FLOAT_EQ(rec.DoctorValues.QTcF, 0.412f);
  EXPECT_FLOAT_EQ(rec.DoctorValues.ElOs, -15.5f);
  EXPECT_EQ(rec.DoctorValues.CSS, 0.0f) << "the others are 0";
  EXPECT_EQ(rec.DoctorValues.ElOsDirect, 0);

  // A later element replaces earlier values; a Windows-1251 document.
  rec.getDoctorValues(
      bytesOf(plat::toCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?><Корень><DoctorValues>"
                             "<CSS>60</CSS><ElOsDirect>4</ElOsDirect></DoctorValues><DOCTORVALUES>"
                             "<CSS>61.5</CSS></DOCTORVALUES></Корень>")));
  // CSS is taken from the second element, 61.5 over 60, but ElOsDirect keeps the 4 of the first.
  // Clearing happens once per document, so several elements add up and do not start afresh.
  EXPECT_FLOAT_EQ(rec.DoctorValues.CSS, 61.5f);
  EXPECT_EQ(rec.DoctorValues.ElOsDirect, 4);
}

TEST_F(DoctorDecision, BadDoctorValuesDocumentsGiveClearErrors) {
  EXPECT_THROW(rec.getDoctorValues(bytesOf("<ROOT><DoctorValues><CSS>1</CSS>")), TMyException);
  try {
    // The comma in PQ is the flaw. CSS stands before it and QT after it, so the two checks below
    // show that conversion runs in document order and stops at the bad value.
    rec.getDoctorValues(bytesOf("<ROOT><DoctorValues><CSS>70</CSS><PQ>0,16</PQ><QT>0.4</QT></DoctorValues></ROOT>"));
    FAIL();
  } catch (const TMyException& e) {
    EXPECT_NE(std::string(e.what()).find("PQ"), std::string::npos) << e.what();
  }
  EXPECT_FLOAT_EQ(rec.DoctorValues.CSS, 70) << "converted before the bad value";
  EXPECT_EQ(rec.DoctorValues.QT, 0.0f);
  // 40000 is above 32767, the largest signed 16-bit number. It must be refused and not wrapped to
  // a negative direction.
  EXPECT_THROW(rec.getDoctorValues(bytesOf("<R><DoctorValues><ElOsDirect>40000</ElOsDirect></DoctorValues></R>")),
               TMyException);
  // Beyond the single-precision range: an error, never an infinite value.
  for (const char* big : {"1e39", "-3.5e38"}) {
    try {
      rec.getDoctorValues(
          bytesOf(std::string("<R><DoctorValues><MinCSS>60</MinCSS><QTd>") + big + "</QTd></DoctorValues></R>"));
      FAIL() << big;
    } catch (const TMyException& e) {
      EXPECT_NE(std::string(e.what()).find("QTd is out of range"), std::string::npos) << e.what();
    }
    EXPECT_FLOAT_EQ(rec.DoctorValues.MinCSS, 60);
    EXPECT_EQ(rec.DoctorValues.QTd, 0.0f) << big;
  }
}

TEST_F(DoctorDecision, DoctorValuesElementInItsOrderAndNumberForm) {
  rec.DoctorValues.MinCSS = 75;
  rec.DoctorValues.CSS = 0.38f;
  rec.DoctorValues.MaxCSS = 120.5f;
  rec.DoctorValues.ElOs = -45;
  rec.DoctorValues.ElOsDirect = -1;
  rec.DoctorValues.QTcF = 1e-5f;
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  xmlNodePtr root = xmlNewNode(nullptr, BAD_CAST "ROOT");
  // The document owns the root from here on, so xmlFreeDoc below also frees the nodes that
  // addChildDoctorValues adds to it.
  xmlDocSetRootElement(doc, root);
  rec.addChildDoctorValues(root);
  xmlChar* out = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(doc, &out, &size, "windows-1251");
  // The bytes are copied because the buffer belongs to libxml2 and is released with xmlFree right
  // after.
  const Bytes written(out, out + size);
  xmlFree(out);
  xmlFreeDoc(doc);

  std::string lint;
  EXPECT_EQ(xmllint(written, &lint), 0) << lint;
  const std::string text = textOf(written);
  // Each float is widened to double and written with up to 15 significant digits, so 0.38f shows
  // as 0.379999995231628. Whole numbers have no decimal point, small ones use an exponent without
  // padding, and fields that were not set are written as 0.
  EXPECT_NE(text.find("<ROOT><DoctorValues><MinCSS>75</MinCSS><CSS>0.379999995231628</CSS><MaxCSS>120.5</MaxCSS>"
                      "<ElOs>-45</ElOs><ElOsDirect>-1</ElOsDirect><Sokolov>0</Sokolov><PQ>0</PQ><P>0</P><QRS>0</QRS>"
                      "<QT>0</QT><QTd>0</QTd><QTcB>0</QTcB><QTcF>9.99999974737875E-6</QTcF></DoctorValues></ROOT>"),
            std::string::npos)
      << text;

  // What is written reads back.
  auto backRecord = std::make_unique<TPacientInfo>();  // 6.4 MB: not on the stack
  TPacientInfo& back = *backRecord;
  back.getDoctorValues(written);
  // Nine significant digits are enough to restore any float exactly, so the 15 written here allow
  // a comparison byte for byte.
  EXPECT_EQ(std::memcmp(&back.DoctorValues, &rec.DoctorValues, sizeof(TDoctorValues)), 0);
}
