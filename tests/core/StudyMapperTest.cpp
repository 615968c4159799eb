// TStudyManager on fresh embedded databases: the columns each statement
// names, blobs, the optional columns, the study lists, promed rows and the
// failures that must not pass for results.
#include <gtest/gtest.h>

#include "core/RowMapping.h"
#include "core/UECGManager.h"
#include "core/UStudyManager.h"
#include "core/unitMyException.h"
#include "platform/DateTime.h"
#include "tests/core/MapperFixture.h"

using namespace q12;
using testsupport::intOf;
using testsupport::rows;
using testsupport::scalar;
using Value = plat::db::Value;

namespace {

// The minutes and seconds are fixed, so equal arguments give equal values; the search by date
// relies on this when it rebuilds the time of a stored study.
plat::TDateTime at(int y, int m, int d, int h = 10) { return plat::encodeDateTime({y, m, d, h, 15, 30, 0}); }

// Starting point for most cases. fixFK runs here, before a case sets fields of its own, so values
// set later, such as clinic 0 or department 77, reach the statement without passing through it.
std::unique_ptr<TStudy> newStudy(std::int32_t patient, plat::TDateTime when) {
  auto st = std::make_unique<TStudy>();
  st->SetPatientID(patient);
  st->SetINPUTDATETIME(when);
  st->fixFK();
  return st;
}

// Runs each case with the global isMedsisterTable switched on and puts it back to false
// afterwards, so a case may switch it off midway. The helpers add rows through the managers, while
// setStudy changes a row by plain SQL and can so produce stored states that the mapper itself
// would not write.
class StudyMapper : public MapperTest {
protected:
  void SetUp() override {
    MapperTest::SetUp();
    isMedsisterTable = true;
  }
  void TearDown() override {
    isMedsisterTable = false;
    MapperTest::TearDown();
  }

  // The assignment is pasted into the statement as SQL, so text values need their own quotes and
  // several columns can be set at once, separated by commas. Only the id is bound as a parameter.
  void setStudy(const std::string& assignment, std::int32_t id) {
    onRow("update study set " + assignment + " where id=:id", id);
  }
  std::int32_t add(std::int32_t patient, plat::TDateTime when) {
    auto st = newStudy(patient, when);
    return TStudyManager::AddNewStudyIntoDB(db(), *st);
  }
  // The bytes are arbitrary: the cases that use this count ECG rows and never look at their
  // contents.
  std::int32_t addECG(std::int32_t study, std::int16_t type) {
    TECGObject e;
    e.SetSTUDY_ID(study);
    e.SetECGTYPE(type);
    e.SetLEADS(byte_array{1, 2, 3});
    e.SetECGDATA(byte_array{9});
    return TECGManager::AddNewECGIntoDB(db(), e);
  }
};

} // namespace

TEST_F(StudyMapper, BloodPressureColumnsAdsAndAddRoundTrip) {
  auto st = newStudy(7, at(2024, 3, 1));
  st->SetADS(135);
  st->SetADD1(85);
  const std::int32_t id = TStudyManager::AddNewStudyIntoDB(db(), *st);
  ASSERT_GT(id, 0);
  // Reading the row past the mapper matters here: if store and load mixed up the two columns in
  // the same way, the round trip alone would still pass. Note that the property ADD1 belongs to
  // the column ADD.
  auto raw = rawRow("study", id);
  EXPECT_EQ(raw.asInt("ADS"), 135);
  EXPECT_EQ(raw.asInt("ADD"), 85);

  auto loaded = TStudyManager::LoadStudyByID(db(), id);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->GetADS(), 135);
  EXPECT_EQ(loaded->GetADD1(), 85);

  loaded->SetADS(110);
  loaded->SetADD1(70);
  EXPECT_EQ(TStudyManager::UpdateStudyByID(db(), *loaded, id), id);
  raw = rawRow("study", id);
  EXPECT_EQ(raw.asInt("ADS"), 110);
  EXPECT_EQ(raw.asInt("ADD"), 70);
}

TEST_F(StudyMapper, ClinicZeroInsertsOneAndUpdatesNull) {
  auto st = newStudy(1, at(2024, 3, 1));
  st->SetCLINIC_ID(0);
  const std::int32_t id = TStudyManager::AddNewStudyIntoDB(db(), *st);
  EXPECT_EQ(st->GetCLINIC_ID(), 1) << "the given study takes the 1 it was stored with";
  EXPECT_EQ(rawRow("study", id).asInt("CLINIC_ID"), 1);

  // The insert has changed the study itself to clinic 1, so the zero must be set again before the
  // update can show its different treatment of it.
  st->SetCLINIC_ID(0);
  TStudyManager::UpdateStudyByID(db(), *st, id);
  EXPECT_TRUE(rawRow("study", id).isNull("CLINIC_ID"));
  EXPECT_EQ(st->GetCLINIC_ID(), 0) << "the update leaves the study as it is";

  st->SetCLINIC_ID(3);
  TStudyManager::UpdateStudyByID(db(), *st, id);
  EXPECT_EQ(rawRow("study", id).asInt("CLINIC_ID"), 3);
}

TEST_F(StudyMapper, EveryBlobCarriesItsOwnFieldAndEmptyOnesAreNull) {
  // Ties a column to its setter and getter, so one table drives the checks of insert, update and
  // load. Plain function pointers are enough because the lambdas capture nothing. A new blob
  // column needs one more entry with the right inInsert.
  struct BlobField {
    const char* column;
    void (*set)(TStudy&, const byte_array&);
    byte_array (*get)(const TStudy&);
    bool inInsert;  // stat, rezdin, rezdin_op and din2 are written by the update only
  };
// P is pasted onto Set and Get, so BLOB("RR", RR, true) calls SetRR and GetRR.
#define BLOB(column, P, inInsert)                                                                                     \
  BlobField {                                                                                                         \
    column, [](TStudy& s, const byte_array& b) { s.Set##P(b); }, [](const TStudy& s) { return s.Get##P(); }, inInsert \
  }
  const BlobField fields[] = {
      BLOB("DECISION", DECISION, true),
      BLOB("MEDIK", MEDIK, true),
      BLOB("WAV", WAV, true),
      BLOB("TPR", TPR, true),
      BLOB("RR", RR, true),
      BLOB("X6", X6, true),
      BLOB("ANKETA", ANKETA, true),
      BLOB("STAT", STAT, false),
      BLOB("REZDIN", REZDIN, false),
      BLOB("REZDIN_OP", REZDIN_OP, false),
      BLOB("DIN2", DIN2, false),
  };
#undef BLOB
  // Length and contents both depend on the index: field 0 gets 100 bytes starting 0, 13, 26, field
  // 1 gets 137 bytes starting 1, 14, 27. A blob that lands in another field's column therefore
  // differs in size as well as in contents.
  auto bytesFor = [](std::size_t i) {
    byte_array b(100 + 37 * i);
    for (std::size_t k = 0; k < b.size(); ++k) b[k] = static_cast<std::uint8_t>(k * 13 + i);
    return b;
  };

  // All empty: every blob NULL, Kd still its ten bytes.
  auto st = newStudy(1, at(2024, 3, 1));
  const std::int32_t id = TStudyManager::AddNewStudyIntoDB(db(), *st);
  auto raw = rawRow("study", id);
  for (const auto& f : fields) EXPECT_TRUE(raw.isNull(f.column)) << f.column;
  EXPECT_EQ(raw.asBytes("KD"), byte_array(10, 0));

  // Each field its own bytes.
  for (std::size_t i = 0; i < std::size(fields); ++i) fields[i].set(*st, bytesFor(i));
  kdArray kd{};
  // Entries count from 1. The first is 0x0102 + 0x8000 = 0x8102 and is stored low byte first as 02
  // 81; the fifth is 0x050A + 0x8000 = 0x850A, stored as 0A 85. The two bytes of an entry differ,
  // so a swapped order shows, and the set top bit shows that the full 16 bits survive.
  for (int i = 1; i <= 5; ++i) kd[i] = static_cast<std::uint16_t>(0x0102 * i + 0x8000);
  st->SetKD(kd);
  // This goes into a second row, so the first one keeps its NULL blobs for the update below.
  const std::int32_t id2 = TStudyManager::AddNewStudyIntoDB(db(), *st);
  raw = rawRow("study", id2);
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    if (fields[i].inInsert) EXPECT_EQ(raw.asBytes(fields[i].column), bytesFor(i)) << fields[i].column;
    else EXPECT_TRUE(raw.isNull(fields[i].column)) << fields[i].column;
  }
  EXPECT_EQ(raw.asBytes("KD"), (byte_array{0x02, 0x81, 0x04, 0x82, 0x06, 0x83, 0x08, 0x84, 0x0A, 0x85}));

  // The first row had no blob at all, so whatever it holds now, including the four columns the
  // insert leaves out, was written by this update.
  TStudyManager::UpdateStudyByID(db(), *st, id);
  raw = rawRow("study", id);
  for (std::size_t i = 0; i < std::size(fields); ++i)
    EXPECT_EQ(raw.asBytes(fields[i].column), bytesFor(i)) << fields[i].column;

  auto loaded = TStudyManager::LoadStudyByID(db(), id);
  ASSERT_TRUE(loaded);
  for (std::size_t i = 0; i < std::size(fields); ++i)
    EXPECT_EQ(fields[i].get(*loaded), bytesFor(i)) << fields[i].column;
  const kdArray gotKd = loaded->GetKD();
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(gotKd[i], kd[i]) << i;

  // Emptied again: the update writes NULL.
  TStudy empty;
  // The blobs are left as a new study has them. The update must overwrite the stored bytes with
  // NULL and not skip the empty fields, as it does for an empty GUID.
  empty.SetPatientID(1);
  empty.fixFK();
  TStudyManager::UpdateStudyByID(db(), empty, id);
  raw = rawRow("study", id);
  for (const auto& f : fields) EXPECT_TRUE(raw.isNull(f.column)) << f.column;
  EXPECT_EQ(raw.asBytes("KD"), byte_array(10, 0));
}

TEST_F(StudyMapper, NullKdLoadsAsFiveZeros) {
  const std::int32_t id = add(1, at(2024, 3, 1));
  // The NULL has to be written by SQL, since the insert stores ten zero bytes for a Kd that was
  // never set.
  setStudy("kd=null, decision=null", id);
  auto loaded = TStudyManager::LoadStudyByID(db(), id);
  ASSERT_TRUE(loaded);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(loaded->GetKD()[i], 0);
  EXPECT_TRUE(loaded->GetDECISION().empty());
}

TEST_F(StudyMapper, ScalarColumnsRoundTrip) {
  auto st = newStudy(42, at(2023, 11, 30, 23));
  st->SetCASEHISTORYNUM("ИБ-17");
  st->SetKONS(2);
  st->SetAPMFLAG(1);
  st->SetHEARTPACEMAKERTYPE(3);
  st->SetSINCFLAG(4);
  st->SetWeight(81);
  st->SetHeight(182);
  st->SetDNI(12);
  st->SetCOMMENT("Комментарий");
  st->SetCITO(7);
  st->SetINSTITUTION("Поликлиника № 1");
  st->SetSEND(1);
  st->SetSENDINGN(55);
  st->SetWHEREDATE(at(2023, 12, 1, 8));
  st->SetFROMIP("10.0.0.1");
  st->SetCONS(1);
  st->SetIDFROM(99);
  st->SetZ1(11);
  st->SetZ10(127);
  st->SetDOCTORCODE(5);
  st->SetDOCTORCODE2(6);
  st->SetTAKT(2);
  st->SetCIKL1(14);
  st->SetCIKL2(15);
  st->SetANAM1(1);
  st->SetANAM2(2);
  st->SetCITOCOMMENT("срочно");
  st->SetSOURCE("Участок");
  st->SetDOMAINS("a;b");
  st->SetOPERATORID("op");
  st->SetOPERATORPHONENUMBER("+7 900");
  st->SetCONSULTING(1);
  st->SetIDSERV(321);
  st->SetSTUDYGUID("{GUID-1}");
  st->SetREGNUM(17);
  const std::int32_t id = TStudyManager::AddNewStudyIntoDB(db(), *st);

  auto l = TStudyManager::LoadStudyByID(db(), id);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->GetID(), id);
  EXPECT_EQ(l->GetPatientID(), 42);
  // Date and time are floating-point values, so they are compared with a tolerance of a few
  // rounding steps instead of exactly.
  EXPECT_DOUBLE_EQ(l->GetINPUTDATETIME(), st->GetINPUTDATETIME());
  EXPECT_EQ(l->GetCASEHISTORYNUM(), "ИБ-17");
  EXPECT_EQ(l->GetKONS(), 2);
  EXPECT_EQ(l->GetAPMFLAG(), 1);
  EXPECT_EQ(l->GetHEARTPACEMAKERTYPE(), 3);
  EXPECT_EQ(l->GetSINCFLAG(), 4);
  EXPECT_EQ(l->GetWeight(), 81);
  EXPECT_EQ(l->GetHeight(), 182);
  EXPECT_EQ(l->GetDNI(), 12);
  EXPECT_EQ(l->GetCOMMENT(), "Комментарий");
  EXPECT_EQ(l->GetCITO(), 7);
  EXPECT_EQ(l->GetINSTITUTION(), "Поликлиника № 1");
  EXPECT_EQ(l->getSEND(), 1);
  EXPECT_EQ(l->GetSENDINGN(), 55);
  EXPECT_DOUBLE_EQ(l->GetWHEREDATE(), st->GetWHEREDATE());
  EXPECT_EQ(l->GetFROMIP(), "10.0.0.1");
  EXPECT_EQ(l->GetCONS(), 1);
  EXPECT_EQ(l->GetIDFROM(), 99);
  EXPECT_EQ(l->GetZ1(), 11);
  EXPECT_EQ(l->GetZ10(), 127);
  EXPECT_EQ(l->GetDOCTORCODE(), 5);
  EXPECT_EQ(l->GetDOCTORCODE2(), 6);
  EXPECT_EQ(l->GetTAKT(), 2);
  EXPECT_EQ(l->GetCIKL1(), 14);
  EXPECT_EQ(l->GetCIKL2(), 15);
  EXPECT_EQ(l->GetANAM1(), 1);
  EXPECT_EQ(l->GetANAM2(), 2);
  EXPECT_EQ(l->GetCITOCOMMENT(), "срочно");
  EXPECT_EQ(l->GetSOURCE(), "Участок");
  EXPECT_EQ(l->GetDOMAINS(), "a;b");
  EXPECT_EQ(l->GetOPERATORID(), "op");
  EXPECT_EQ(l->GetOPERATORPHONENUMBER(), "+7 900");
  EXPECT_EQ(l->GetCONSULTING(), 1);
  EXPECT_EQ(l->GetIDSERV(), 321);
  EXPECT_EQ(l->GetSTUDYGUID(), "{GUID-1}");
  EXPECT_EQ(l->GetREGNUM(), 17);
  // This case set neither clinic nor nurse; a study made by newStudy comes back with 1 for both
  // while the nurse switch is on.
  EXPECT_EQ(l->GetCLINIC_ID(), 1);
  EXPECT_EQ(l->GetMEDSISTER_ID(), 1);

  // Fields only the update writes.
  l->SetCOMMENT_DIN("динамика");
  l->SetZ_D1(3);
  l->SetZ_D10(9);
  l->SetBASE(4);
  // 999 differs from the stored 321, so an update that did write the column would be noticed.
  l->SetIDSERV(999);
  TStudyManager::UpdateStudyByID(db(), *l, id);
  auto l2 = TStudyManager::LoadStudyByID(db(), id);
  ASSERT_TRUE(l2);
  EXPECT_EQ(l2->GetCOMMENT_DIN(), "динамика");
  EXPECT_EQ(l2->GetZ_D1(), 3);
  EXPECT_EQ(l2->GetZ_D10(), 9);
  EXPECT_EQ(l2->GetBASE(), 4);
  EXPECT_EQ(l2->GetIDSERV(), 321) << "the update does not write idserv";
}

TEST_F(StudyMapper, EmptyGuidAndZeroRegnumLeaveTheStoredValues) {
  const std::int32_t id = add(1, at(2024, 3, 1));
  auto raw = rawRow("study", id);
  EXPECT_TRUE(raw.isNull("STUDYGUID"));
  EXPECT_TRUE(raw.isNull("REGNUM"));
  setStudy("studyguid='{KEPT}', regnum=44", id);

  // This study has an empty GUID and a zero REGNUM, which the update takes as nothing to write. A
  // zero clinic or an empty blob, in contrast, replaces the stored value with NULL.
  auto st = newStudy(1, at(2024, 3, 2));
  TStudyManager::UpdateStudyByID(db(), *st, id);
  raw = rawRow("study", id);
  EXPECT_EQ(raw.asText("STUDYGUID"), "{KEPT}");
  EXPECT_EQ(raw.asInt("REGNUM"), 44);

  st->SetSTUDYGUID("{NEW}");
  st->SetREGNUM(45);
  TStudyManager::UpdateStudyByID(db(), *st, id);
  raw = rawRow("study", id);
  EXPECT_EQ(raw.asText("STUDYGUID"), "{NEW}");
  EXPECT_EQ(raw.asInt("REGNUM"), 45);
}

TEST_F(StudyMapper, NurseColumnOnlyWhileTheSwitchIsOn) {
  const std::int32_t nurse =
      static_cast<std::int32_t>(intOf(scalar(db(), "select out_id from GET_MEDSISTER_ID('Сестра')")));
  // The id must not be 1, because that is what a study without a nurse of its own is stored with,
  // and the checks below could not tell the two apart.
  ASSERT_EQ(nurse, 2);
  auto st = newStudy(1, at(2024, 3, 1));
  st->SetMEDSISTER_ID(nurse);
  const std::int32_t id = TStudyManager::AddNewStudyIntoDB(db(), *st);
  EXPECT_EQ(rawRow("study", id).asInt("MEDSISTER_ID"), nurse);
  EXPECT_EQ(TStudyManager::LoadStudyByID(db(), id)->GetMEDSISTER_ID(), nurse);

  // From here on the column is out of use: the load gives 0 although the row still holds 2, the
  // update does not touch it and the insert leaves it NULL.
  isMedsisterTable = false;
  EXPECT_EQ(TStudyManager::LoadStudyByID(db(), id)->GetMEDSISTER_ID(), 0);
  st->SetMEDSISTER_ID(1);
  TStudyManager::UpdateStudyByID(db(), *st, id);
  EXPECT_EQ(rawRow("study", id).asInt("MEDSISTER_ID"), nurse) << "the update leaves the column alone";
  const std::int32_t id2 = TStudyManager::AddNewStudyIntoDB(db(), *st);
  EXPECT_TRUE(rawRow("study", id2).isNull("MEDSISTER_ID"));
}

TEST_F(StudyMapper, InsertsTakeTheIdsTheGeneratorGave) {
  // Moves the generator ahead of the empty table. Ids derived from the row count or from the
  // highest stored id would come out as 1 and 2 instead of 101 and 102.
  rows(db(), "select gen_id(gen_study_id, 100) from rdb$database");
  const std::int32_t a = add(1, at(2024, 3, 1));
  const std::int32_t b = add(1, at(2024, 3, 2));
  EXPECT_EQ(a, 101);
  EXPECT_EQ(b, 102);
  EXPECT_EQ(intOf(scalar(db(), "select count(*) from study")), 2);
}

TEST_F(StudyMapper, LoadWithoutRowOrWithIdZeroGivesNone) {
  EXPECT_EQ(TStudyManager::LoadStudyByID(db(), 0), nullptr);
  EXPECT_EQ(TStudyManager::LoadStudyByID(db(), -3), nullptr);
  EXPECT_EQ(TStudyManager::LoadStudyByID(db(), 12345), nullptr);
  // A study that is not there is an ordinary answer, a null pointer with no log line. Only a load
  // that breaks raises an exception and is logged.
  EXPECT_TRUE(operationLog().empty());
}

TEST_F(StudyMapper, FailureAfterTheRowIsFoundRaisesInsteadOfAHalfStudy) {
  const std::int32_t id = add(1, at(2024, 3, 1));
  // A column that no longer reads as a number: the row is found and the
  // study fails half-way through its columns.
  rows(db(), "alter table study alter cikl1 type varchar(10)");
  setStudy("cikl1='abc'", id);
  try {
    auto st = TStudyManager::LoadStudyByID(db(), id);
    FAIL() << "a half-filled study was handed out";
  } catch (const TMyException& e) {
    // A search backwards from position 0 can match only at the very start, so this tests the
    // prefix of the message.
    EXPECT_EQ(std::string(e.what()).rfind("Error loading study:", 0), 0u) << e.what();
  }
  const auto log = operationLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find(": LoadStudyByID, Error loading study:"), std::string::npos) << log[0];
}

TEST_F(StudyMapper, LostConnectionRaisesFromTheLoadAndTheLists) {
  const std::int32_t id = add(1, at(2024, 3, 1));
  plat::db::Database lost = lostConnection();
  // The load turns the database error into a TMyException and logs one line. The lists, the count
  // and the Holter check below let plat::db::Error through unchanged, so callers have to expect
  // both types.
  EXPECT_THROW(TStudyManager::LoadStudyByID(lost, id), TMyException);
  EXPECT_EQ(operationLog().size(), 1u);
  EXPECT_THROW(TStudyManager::getStudyListForPID(lost, 1), plat::db::Error);
  EXPECT_THROW(TStudyManager::getUnsentStudiesCount(lost), plat::db::Error);
  EXPECT_THROW(TStudyManager::checkHolter(lost, id), plat::db::Error);
}

TEST_F(StudyMapper, UpdateWritesItsTwoLogLines) {
  const std::int32_t id = add(1, at(2024, 3, 1));
  auto st = newStudy(1, at(2024, 3, 1));
  TStudyManager::UpdateStudyByID(db(), *st, id);
  const auto log = operationLog();
  ASSERT_EQ(log.size(), 2u);
  // The commit line is expected ahead of the ExecSQL line, although a statement runs before its
  // commit. Looking for the two in running order would fail.
  EXPECT_NE(log[0].find(": updateStudybyid, update Commit stid " + std::to_string(id)), std::string::npos) << log[0];
  EXPECT_NE(log[1].find(": updateStudybyid, update ExecSQL stid " + std::to_string(id)), std::string::npos) << log[1];
}

TEST_F(StudyMapper, StudyListsLeaveOutLongLeadAndHolterStudiesOldestFirst) {
  // The rows are not added in date order: the study of May gets the lowest id and still has to
  // come last, so a list sorted by id would fail.
  const std::int32_t late = add(5, at(2024, 5, 1));
  const std::int32_t early = add(5, at(2024, 1, 1));
  const std::int32_t longLead = add(5, at(2024, 2, 1));
  const std::int32_t holter = add(5, at(2024, 3, 1));
  const std::int32_t holter2 = add(5, at(2024, 4, 1));
  const std::int32_t other = add(6, at(2024, 2, 1));
  setStudy("dlit=1", longLead);
  setStudy("holtertype=1", holter);
  // Holter type 2 does not keep a study out of the lists, although checkHolter answers true for
  // it. Only type 1 is left out here.
  setStudy("holtertype=2, dlit=0", holter2);

  EXPECT_EQ(TStudyManager::getStudyListForPID(db(), 5), (std::vector<std::int32_t>{early, holter2, late}));
  EXPECT_EQ(TStudyManager::getStudyListForPID(db(), 6), (std::vector<std::int32_t>{other}));
  EXPECT_TRUE(TStudyManager::getStudyListForPID(db(), 7).empty());

  EXPECT_TRUE(TStudyManager::getDinStudyListForSID(db(), early).empty()) << "the earliest study";
  // The list holds the same patient's studies from before the given one, without that study
  // itself. For May these are January and April; the long-lead study of February and the Holter
  // study of March are left out again.
  EXPECT_EQ(TStudyManager::getDinStudyListForSID(db(), late), (std::vector<std::int32_t>{early, holter2}));
  EXPECT_TRUE(TStudyManager::getDinStudyListForSID(db(), 9999).empty());

  // The search by date does not apply that filter, so it finds the long-lead study. The time has
  // to match exactly: one second more, 1/86400 of a day, finds nothing.
  EXPECT_EQ(TStudyManager::searchStudyByData(db(), 5, at(2024, 2, 1)), (std::vector<std::int32_t>{longLead}));
  EXPECT_TRUE(TStudyManager::searchStudyByData(db(), 5, at(2024, 2, 1) + 1.0 / 86400).empty());
  EXPECT_EQ(TStudyManager::getPIDforSTID(db(), other), 6);
  EXPECT_EQ(TStudyManager::getPIDforSTID(db(), 9999), 0);
}

TEST_F(StudyMapper, UnsentStudyWithTwoEcgRowsCountsTwice) {
  const std::int32_t a = add(1, at(2024, 1, 1));
  const std::int32_t b = add(2, at(2024, 1, 2));
  const std::int32_t sent = add(1, at(2024, 1, 3));
  setStudy("send=1", sent);
  addECG(a, 0);
  addECG(a, 1);
  addECG(b, 0);
  addECG(sent, 0);
  // Study a has two ECG rows and b has one, which gives 2 + 1 = 3; the row of the sent study does
  // not count. The list repeats a in the same way, so a caller who wants each study once must drop
  // the duplicates.
  EXPECT_EQ(TStudyManager::getUnsentStudiesCount(db()), 3);
  EXPECT_EQ(TStudyManager::getUnsentStudyList(db()), (std::vector<std::int32_t>{a, a, b}));
}

TEST_F(StudyMapper, CheckHolter) {
  const std::int32_t id = add(1, at(2024, 1, 1));
  // The values are SQL text, so NULL fits into the same table as the numbers. NULL, zero and a
  // negative type mean no Holter study, and so does a missing row, which raises no error.
  const std::pair<const char*, bool> cases[] = {{"null", false}, {"0", false}, {"1", true}, {"2", true}, {"-1", false}};
  for (const auto& [value, expected] : cases) {
    setStudy(std::string("holtertype=") + value, id);
    EXPECT_EQ(TStudyManager::checkHolter(db(), id), expected) << value;
  }
  EXPECT_FALSE(TStudyManager::checkHolter(db(), 9999));
}

TEST_F(StudyMapper, PromedRowStoredAndLoaded) {
  TStudy st;
  st.SetDeviceType_Id("device-1");
  st.SetEvnUslugaPar_Id("usluga-2");
  st.SetPerson_Id("person-3");
  st.SetMedPersonal_Id("Врач-4");
  const std::int32_t a = TStudyManager::AddNewPromedIntoDB(db(), st);
  const std::int32_t b = TStudyManager::AddNewPromedIntoDB(db(), st);
  EXPECT_GT(a, 0);
  EXPECT_EQ(b, a + 1);
  // The new id is handed back only as the return value. The given study keeps Promed_Id 0, which
  // is why the same object could be stored twice above.
  EXPECT_EQ(st.GetPromed_Id(), 0);
  EXPECT_FALSE(st.IsUpdated());

  TStudy target;
  TStudyManager::LoadPromedByID(db(), a, target);
  EXPECT_EQ(target.GetDeviceType_Id(), "device-1");
  EXPECT_EQ(target.GetEvnUslugaPar_Id(), "usluga-2");
  EXPECT_EQ(target.GetPerson_Id(), "person-3");
  EXPECT_EQ(target.GetMedPersonal_Id(), "Врач-4");
  EXPECT_FALSE(target.IsUpdated());

  // Id 0 and an unknown id leave the target as it was and raise nothing, so a caller cannot tell
  // from the call whether a row was found. The preset text makes any overwriting visible.
  TStudy untouched;
  untouched.SetPerson_Id("kept");
  TStudyManager::LoadPromedByID(db(), 0, untouched);
  TStudyManager::LoadPromedByID(db(), 9999, untouched);
  EXPECT_EQ(untouched.GetPerson_Id(), "kept");

  plat::db::Database lost = lostConnection();
  // A failed load must not change the target either. The single log line also shows that the two
  // misses above logged nothing. Its text says LoadPremedByID, and the check matches that
  // spelling.
  EXPECT_THROW(TStudyManager::LoadPromedByID(lost, a, untouched), TMyException);
  EXPECT_EQ(untouched.GetPerson_Id(), "kept");
  const auto log = operationLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find(": LoadPremedByID, Error loading study:"), std::string::npos) << log[0];
}

TEST_F(StudyMapper, FailedInsertLeavesNoRow) {
  auto st = newStudy(1, at(2024, 1, 1));
  st->SetOTDEL_ID(77);  // no such department: the foreign key refuses the row
  EXPECT_THROW(TStudyManager::AddNewStudyIntoDB(db(), *st), plat::db::Error);
  // Back to a department that exists, so the overlong comment is the only reason left for the
  // second refusal.
  st->SetOTDEL_ID(1);
  st->SetCOMMENT(std::string(101, 'x'));  // one character beyond the column
  EXPECT_THROW(TStudyManager::AddNewStudyIntoDB(db(), *st), plat::db::Error);
  EXPECT_EQ(intOf(scalar(db(), "select count(*) from study")), 0);
}
