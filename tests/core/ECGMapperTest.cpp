// TECGManager and TTMPFilesManager on fresh embedded databases.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "core/Q12ECG.h"
#include "core/UECGManager.h"
#include "core/UTMPFilesManager.h"
#include "platform/DateTime.h"
#include "tests/core/MapperFixture.h"

using namespace q12;
using testsupport::intOf;
using testsupport::rows;
using testsupport::scalar;
using Value = plat::db::Value;
using Ids = std::vector<std::int32_t>;

namespace {

// Fills the columns the tests compare, with TEST_ID and AMPLITUDE set to values other than 0 so
// that their absence after a save can be seen. ECGDATA stays unset; a test that needs a signal
// adds it.
std::unique_ptr<TECGObject> sampleECG(std::int32_t study, std::int16_t type) {
  auto e = std::make_unique<TECGObject>();
  e->SetSTUDY_ID(study);
  e->SetTEST_ID(77);
  e->SetECGTYPE(type);
  // The 250 milliseconds check that the fraction of a second survives the database too.
  e->SetINPUTDATETIME(plat::encodeDateTime({2025, 7, 14, 9, 30, 5, 250}));
  e->SetLEADS_COUNT(12);
  e->SetSTROK(3);
  e->SetLENGTHSEC(10);
  e->SetFREQUENCY(500);
  e->SetAMPLITUDE(1000);
  e->SetLEADS(byte_array{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  e->SetELECTRODESCONTROL(1);
  e->SetNEB(0);
  e->SetCOMMENT("Запись");
  e->SetQRSCOUNT(2);
  // The length goes with QRSCOUNT: 2 times 28, so 56 bytes.
  e->SetQRSDATA(byte_array(2 * 28, 0x5A));
  // Negative, so that a column or conversion that drops the sign would be noticed.
  e->SetVISLEAD(-2);
  e->SetBREATH(1234);
  return e;
}

// Adds nothing to the fixture; it gives these tests a suite name of their own. db(), rawRow(),
// onRow() and lostConnection() come from MapperTest.
class ECGMapper : public MapperTest {};

} // namespace

TEST_F(ECGMapper, TypeColumnRoundTripsAndTestIdAndAmplitudeAreNotStored) {
  auto e = sampleECG(3, 21);
  // A packed-lead signal of a real ECG record form.
  TQ12ECGObj ecg;
  // 10 seconds at 500 Hz make the 5000 samples per lead that the vectors below must have.
  ecg.SetECGSize(12, 10, 500);
  TUnPackedECG leads(12, std::vector<std::int16_t>(5000));
  // Each lead gets a sawtooth of its own between -2000 and 1999, so swapped leads show up. For
  // lead 2 and i = 1500: 1500 * 3 = 4500, modulo 4000 is 500, less 2000 is -1500.
  for (int lead = 0; lead < 12; ++lead)
    for (int i = 0; i < 5000; ++i) leads[lead][i] = static_cast<std::int16_t>((i * (lead + 1)) % 4000 - 2000);
  ASSERT_TRUE(ecg.AssignECG(leads));
  std::ostringstream out;
  ASSERT_GT(ecg.SaveToStreamECG(out, true), 0);
  const std::string packedText = out.str();
  const byte_array packed(packedText.begin(), packedText.end());
  ASSERT_GT(packed.size(), 1000u);
  e->SetECGDATA(packed);

  const std::int32_t id = TECGManager::AddNewECGIntoDB(db(), *e);
  ASSERT_GT(id, 0);
  // Reads the columns directly, without LoadECGByID, so an omission in the insert cannot be hidden
  // by a matching one in the load. The object held 77 and 1000 for the two columns that are NULL
  // here.
  auto raw = rawRow("ecg", id);
  EXPECT_EQ(raw.asInt("TYPE"), 21);
  EXPECT_TRUE(raw.isNull("TEST_ID"));
  EXPECT_TRUE(raw.isNull("AMPLITUDE"));
  EXPECT_EQ(raw.asInt("LENGHTSEC"), 10);
  EXPECT_EQ(raw.asBytes("ECGDATA"), packed);

  auto l = TECGManager::LoadECGByID(db(), id);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->GetID(), id);
  EXPECT_EQ(l->GetSTUDY_ID(), 3);
  // A NULL number loads as 0, so the 77 and the 1000 set before the save are gone.
  EXPECT_EQ(l->GetTEST_ID(), 0);
  EXPECT_EQ(l->GetECGTYPE(), 21);
  EXPECT_DOUBLE_EQ(l->GetINPUTDATETIME(), e->GetINPUTDATETIME());
  EXPECT_EQ(l->GetLEADS_COUNT(), 12);
  EXPECT_EQ(l->GetSTROK(), 3);
  EXPECT_EQ(l->GetLENGTHSEC(), 10);
  EXPECT_EQ(l->GetFREQUENCY(), 500);
  EXPECT_EQ(l->GetAMPLITUDE(), 0);
  EXPECT_EQ(l->GetLEADS(), e->GetLEADS());
  EXPECT_EQ(l->GetELECTRODESCONTROL(), 1);
  EXPECT_EQ(l->GetCOMMENT(), "Запись");
  EXPECT_EQ(l->GetECGDATA(), packed);
  EXPECT_EQ(l->GetQRSCOUNT(), 2);
  EXPECT_EQ(l->GetQRSDATA(), e->GetQRSDATA());
  EXPECT_EQ(l->GetVISLEAD(), -2);
  EXPECT_EQ(l->GetBREATH(), 1234);
  EXPECT_EQ(l->GetTMPFilesCount(), 0);

  // The samples read back from the stored blob.
  TQ12ECGObj back;
  back.SetECGSize(12, 10, 500);
  const byte_array stored = l->GetECGDATA();
  std::istringstream in(std::string(stored.begin(), stored.end()));
  ASSERT_GT(back.LoadFromStreamECG(in, true), 0);
  TQ12ECGObj reloaded;  // what a save and reload in memory gives
  reloaded.Clone(&ecg);
  // Leads and samples are counted from 1, so 1 and 5000 are the two ends of the signal.
  for (int lead = 1; lead <= 12; ++lead)
    for (int i : {1, 777, 4321, 5000}) EXPECT_EQ(back.GetECG(lead, i), reloaded.GetECG(lead, i)) << lead << " " << i;

  // The amplitude column is read when something else wrote it.
  onRow("update ecg set amplitude=7 where id=:id", id);
  // Saving skips this column but loading does not: 7 comes back, where the load above gave 0 for
  // NULL.
  EXPECT_EQ(TECGManager::LoadECGByID(db(), id)->GetAMPLITUDE(), 7);

  // The update follows the rule of the insert: the new type reaches the row, the new TEST_ID does
  // not.
  l->SetECGTYPE(13);
  l->SetTEST_ID(5);
  EXPECT_EQ(TECGManager::UpdateECGByID(db(), *l, id), id);
  raw = rawRow("ecg", id);
  EXPECT_EQ(raw.asInt("TYPE"), 13);
  EXPECT_TRUE(raw.isNull("TEST_ID"));
}

TEST_F(ECGMapper, EmptyQrsArrayIsStoredAsNull) {
  auto e = sampleECG(3, 0);
  e->SetQRSDATA({});
  const std::int32_t id = TECGManager::AddNewECGIntoDB(db(), *e);
  EXPECT_TRUE(rawRow("ecg", id).isNull("QRSDATA"));
  // The NULL turns back into an empty array, so the round trip is invisible to users of the
  // object.
  EXPECT_TRUE(TECGManager::LoadECGByID(db(), id)->GetQRSDATA().empty());
  // An unknown id gives a null pointer and no exception, so callers have to test the result before
  // using it.
  EXPECT_EQ(TECGManager::LoadECGByID(db(), 9999), nullptr);
}

TEST_F(ECGMapper, SearchMainAdditionalBothAndNeither) {
  // One ECG for each type from -1 to 25, 27 in all, including values that neither search should
  // pick.
  std::map<std::int16_t, std::int32_t> idOfType;
  for (std::int16_t type = -1; type <= 25; ++type)
    idOfType[type] = TECGManager::AddNewECGIntoDB(db(), *sampleECG(8, type));
  // Type 0 is among the main types, so a search that forgot the study condition would return this
  // row as well.
  TECGManager::AddNewECGIntoDB(db(), *sampleECG(9, 0));  // another study's
  // Turns ids back into types. An id that is not in the map, such as the one of study 9, or an id
  // returned twice makes the set smaller than the list, which the size check reports.
  auto typesOf = [&](const Ids& ids) {
    std::set<int> types;
    for (const auto& [type, id] : idOfType)
      if (std::find(ids.begin(), ids.end(), id) != ids.end()) types.insert(type);
    EXPECT_EQ(types.size(), ids.size()) << "every id found is one of the study's";
    return types;
  };
  EXPECT_EQ(typesOf(TECGManager::SearchECGByData(db(), 8, true, false)), (std::set<int>{0, 13, 14, 15, 19, 20}));
  EXPECT_EQ(typesOf(TECGManager::SearchECGByData(db(), 8, false, true)),
            (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 17, 21}));
  // The two type sets above have no type in common, and asking for both at once gives nothing, not
  // their union.
  EXPECT_TRUE(TECGManager::SearchECGByData(db(), 8, true, true).empty());
  // With both flags off the type is not looked at. That adds the six types in neither set: -1, 18
  // and 22 to 25 (6 + 15 + 6 = 27).
  EXPECT_EQ(TECGManager::SearchECGByData(db(), 8, false, false).size(), 27u);
  EXPECT_TRUE(TECGManager::SearchECGByData(db(), 10, false, false).empty());
}

TEST_F(ECGMapper, FailedStatementsPassAndLeaveNoRow) {
  auto e = sampleECG(3, 0);
  // 101 characters are more than the comment column takes, so the insert fails inside the
  // database.
  e->SetCOMMENT(std::string(101, 'z'));
  EXPECT_THROW(TECGManager::AddNewECGIntoDB(db(), *e), plat::db::Error);
  EXPECT_EQ(intOf(scalar(db(), "select count(*) from ecg")), 0);
  // On a broken connection the search throws. An empty list would look like a study without ECGs.
  plat::db::Database lost = lostConnection();
  EXPECT_THROW(TECGManager::SearchECGByData(lost, 3, false, false), plat::db::Error);
}

TEST_F(ECGMapper, AttachedFileOfSizeZeroInsertsAnEmptyBlob) {
  TTMPFiles f;
  f.SetECG_ID(4);
  f.SetFILENAME("Протокол.pdf");
  f.SetFILEDATA(byte_array{1, 2, 3, 4, 5});
  // The insert goes by FILESIZE, not by the length of the data: with 0 none of the five bytes is
  // written.
  f.SetFILESIZE(0);
  const std::int32_t id = TTMPFilesManager::AddNewTMPFileIntoDB(db(), f);
  // Asked of the database itself, because NULL and an empty blob could look alike once loaded as a
  // byte array.
  auto raw = rows(db(), "select filedata is null as isnull, octet_length(filedata) as len from tmpfiles where id=:id",
                  {{"id", Value(std::int64_t{id})}});
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0].asInt("ISNULL"), 0) << "an empty blob, not NULL";
  EXPECT_EQ(raw[0].asInt("LEN"), 0);

  // Updated, all its bytes are stored.
  EXPECT_EQ(TTMPFilesManager::UpdateTMPFileByID(db(), f, id), id);
  EXPECT_EQ(rawRow("tmpfiles", id).asBytes("FILEDATA"), (byte_array{1, 2, 3, 4, 5}));
  auto l = TTMPFilesManager::LoadTMPFileByID(db(), id);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->GetECG_ID(), 4);
  EXPECT_EQ(l->GetFILENAME(), "Протокол.pdf");
  EXPECT_EQ(l->GetFILEDATA(), (byte_array{1, 2, 3, 4, 5}));
  // The update wrote all five bytes but left the size at the object's 0, so FILESIZE and the
  // length of the data can disagree in a stored row.
  EXPECT_EQ(l->GetFILESIZE(), 0);
}

TEST_F(ECGMapper, AttachedFileInsertTakesItsFirstFileSizeBytes) {
  TTMPFiles f;
  f.SetECG_ID(4);
  f.SetFILENAME("a.bin");
  f.SetFILEDATA(byte_array{9, 8, 7, 6});
  f.SetFILESIZE(3);
  const std::int32_t id = TTMPFilesManager::AddNewTMPFileIntoDB(db(), f);
  auto raw = rawRow("tmpfiles", id);
  // Three of the four bytes are stored; the 6 is cut off.
  EXPECT_EQ(raw.asBytes("FILEDATA"), (byte_array{9, 8, 7}));
  EXPECT_EQ(raw.asInt("FILESIZE"), 3);

  // A stored size beyond the stored bytes loads cut to them.
  onRow("update tmpfiles set filesize=50 where id=:id", id);
  auto l = TTMPFilesManager::LoadTMPFileByID(db(), id);
  // Loading takes the smaller of the two numbers: 50 in the column, 3 bytes in the blob, so 3.
  // Users of the object can then read FILESIZE bytes without running past the data.
  EXPECT_EQ(l->GetFILESIZE(), 3);
  EXPECT_EQ(TTMPFilesManager::LoadTMPFileByID(db(), 9999), nullptr);
}

TEST_F(ECGMapper, AttachedFilesListedAndDeletedByEcg) {
  TTMPFiles f;
  f.SetFILEDATA(byte_array{1});
  f.SetFILESIZE(1);
  f.SetECG_ID(11);
  // The same object is inserted three times. Each insert makes a new row with its own id, and only
  // the ECG_ID changes in between.
  const std::int32_t a = TTMPFilesManager::AddNewTMPFileIntoDB(db(), f);
  const std::int32_t b = TTMPFilesManager::AddNewTMPFileIntoDB(db(), f);
  f.SetECG_ID(12);
  const std::int32_t c = TTMPFilesManager::AddNewTMPFileIntoDB(db(), f);
  EXPECT_EQ(TTMPFilesManager::SearchTMPFileByData(db(), 11), (Ids{a, b}));
  // Deleting nothing counts as success, so a caller need not look for files first.
  EXPECT_TRUE(TTMPFilesManager::DeleteTMPFileByData(db(), 13)) << "an ECG without files";
  EXPECT_EQ(intOf(scalar(db(), "select count(*) from tmpfiles")), 3);
  EXPECT_TRUE(TTMPFilesManager::DeleteTMPFileByData(db(), 11));
  EXPECT_TRUE(TTMPFilesManager::SearchTMPFileByData(db(), 11).empty());
  // The file of ECG 12 outlives the deletion for ECG 11.
  EXPECT_EQ(TTMPFilesManager::SearchTMPFileByData(db(), 12), (Ids{c}));
}
