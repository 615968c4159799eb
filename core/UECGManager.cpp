/*
 * Moves ECG records between objects and table ecg, and lists the ids of a study's records. Insert
 * and update share bindECG, so both statements must name the same parameters; the load reads its
 * columns back one by one. A new column therefore has to be added to the binder, both writing
 * statements and the load. Each write commits only after its statement has run, so an exception on
 * the way skips the commit.
 */
#include "core/UECGManager.h"

#include "core/RowMapping.h"

namespace Q12_NS {

using plat::db::Database;
using plat::db::Row;
using plat::db::Statement;
using plat::db::Transaction;

namespace {

// Fills the parameters common to insert and update; the caller adds its own, such as eid. The
// names must match the placeholders in both SQL texts, including the spelling LENGHTSEC and
// ECGTYPE for the column "TYPE".
void bindECG(Statement& q, const TECGObject& e) {
  q.set("STUDY_ID", e.GetSTUDY_ID());
  // The object's TEST_ID is ignored, so an update also clears a value already stored in the row.
  q.setNull("TEST_ID");
  q.set("ECGTYPE", e.GetECGTYPE());
  q.setDays("INPUTDATETIME", e.GetINPUTDATETIME());
  q.set("LEADS_COUNT", e.GetLEADS_COUNT());
  q.set("STROK", e.GetSTROK());
  q.set("LENGHTSEC", e.GetLENGTHSEC());
  q.set("FREQUENCY", e.GetFREQUENCY());
  q.set("LEADS", e.GetLEADS());
  q.set("ELECTRODESCONTROL", e.GetELECTRODESCONTROL());
  q.set("NEB", e.GetNEB());
  q.set("COMMENT", e.GetCOMMENT());
  q.set("ECGDATA", e.GetECGDATA());
  q.set("QRSCOUNT", e.GetQRSCOUNT());
  SetBlobOrNull(q, "QRSDATA", e.GetQRSDATA());
  q.set("VISLEAD", e.GetVISLEAD());
  q.set("BREATH", e.GetBREATH());
}

} // namespace

std::int32_t TECGManager::AddNewECGIntoDB(Database& dbConnection, const TECGObject& ecgToStore) {
  Transaction tr(dbConnection);
  Statement q(tr,
              "insert into ecg (STUDY_ID,TEST_ID,\"TYPE\",INPUTDATETIME,LEADS_COUNT,STROK,LENGHTSEC,FREQUENCY,LEADS,"
              "ELECTRODESCONTROL, NEB,COMMENT,ECGDATA,QRSCOUNT,QRSDATA,VISLEAD,BREATH) values(:STUDY_ID,:TEST_ID,"
              ":ECGTYPE,:INPUTDATETIME,:LEADS_COUNT,:STROK,:LENGHTSEC,:FREQUENCY,:LEADS,:ELECTRODESCONTROL,:NEB,"
              ":COMMENT,:ECGDATA,:QRSCOUNT,:QRSDATA,:VISLEAD,:BREATH)\nreturning ID");
  bindECG(q, ecgToStore);
  // The id comes from the statement's returning clause, so it is fetched before the commit.
  const std::int32_t id = ReturnedID(q);
  tr.commit();
  return id;
}

std::int32_t TECGManager::UpdateECGByID(Database& dbConnection, const TECGObject& ecgToStore, std::int32_t eID) {
  Transaction tr(dbConnection);
  Statement q(tr,
              "update ecg set STUDY_ID=:STUDY_ID,TEST_ID=:TEST_ID,\"TYPE\"=:ECGTYPE,INPUTDATETIME=:INPUTDATETIME,"
              "LEADS_COUNT=:LEADS_COUNT,STROK=:STROK,LENGHTSEC=:LENGHTSEC,FREQUENCY=:FREQUENCY,LEADS=:LEADS,"
              "ELECTRODESCONTROL=:ELECTRODESCONTROL,NEB=:NEB,COMMENT=:COMMENT,ECGDATA=:ECGDATA,QRSCOUNT=:QRSCOUNT,"
              "QRSDATA=:QRSDATA,VISLEAD=:VISLEAD,BREATH=:BREATH where id=:eid");
  bindECG(q, ecgToStore);
  q.set("eid", eID);
  q.execute();
  tr.commit();
  // This is the argument handed back, not a sign that a row with that id was found.
  return eID;
}

std::unique_ptr<TECGObject> TECGManager::LoadECGByID(Database& dbConnection, std::int32_t eID) {
  Transaction tr(dbConnection, true);
  Statement q(tr,
              "select ID,STUDY_ID,TEST_ID,\"TYPE\",INPUTDATETIME,LEADS_COUNT,STROK,LENGHTSEC,FREQUENCY,LEADS,"
              "ELECTRODESCONTROL, NEB,COMMENT,ECGDATA,QRSCOUNT,QRSDATA,VISLEAD,BREATH,AMPLITUDE from ecg where "
              "id=:eid");
  q.set("eid", eID);
  if (!q.fetch()) {
    q.close();
    tr.commit();
    return nullptr;
  }
  // r refers to the statement's current row, so all columns are read before q.close() below.
  const Row& r = q.row();
  auto i16 = [&](std::string_view c) { return static_cast<std::int16_t>(r.asInt(c)); };
  auto e = std::make_unique<TECGObject>();
  e->SetID(static_cast<std::int32_t>(r.asInt("ID")));
  e->SetSTUDY_ID(static_cast<std::int32_t>(r.asInt("STUDY_ID")));
  e->SetTEST_ID(0);  // the column is not used
  e->SetECGTYPE(i16("TYPE"));
  e->SetINPUTDATETIME(r.asDays("INPUTDATETIME"));
  e->SetLEADS_COUNT(i16("LEADS_COUNT"));
  e->SetSTROK(i16("STROK"));
  e->SetLENGTHSEC(i16("LENGHTSEC"));
  e->SetFREQUENCY(i16("FREQUENCY"));
  e->SetAMPLITUDE(i16("AMPLITUDE"));
  e->SetELECTRODESCONTROL(i16("ELECTRODESCONTROL"));
  e->SetNEB(i16("NEB"));
  e->SetCOMMENT(r.asText("COMMENT"));
  e->SetQRSCOUNT(static_cast<std::int32_t>(r.asInt("QRSCOUNT")));
  e->SetVISLEAD(i16("VISLEAD"));
  e->SetBREATH(static_cast<std::int32_t>(r.asInt("BREATH")));
  // For empty bytes the setter is skipped and the field keeps the empty array it was created with;
  // the same goes for the next two.
  if (byte_array b = r.asBytes("LEADS"); !b.empty()) e->SetLEADS(b);
  if (byte_array b = r.asBytes("ECGDATA"); !b.empty()) e->SetECGDATA(b);
  if (byte_array b = r.asBytes("QRSDATA"); !b.empty()) e->SetQRSDATA(b);
  q.close();
  tr.commit();
  return e;
}

std::vector<std::int32_t> TECGManager::SearchECGByData(Database& dbConnection, std::int32_t stID, bool mainOnly,
                                                       bool addOnly) {
  Sql s;
  s << "select id from ecg where (study_id=:stid)";
  // The two type lists share no value, so with both flags the joined conditions exclude every row.
  // Type 13 passes this one and fails the next; type 18 is in neither list and is found only with
  // both flags off.
  if (mainOnly) s << R"( and ("TYPE" in (0,13,14,15,19,20)))";
  if (addOnly) s << R"( and ((("TYPE" >= 1) and ("TYPE" <= 12)) or ("TYPE" in (16,17)) or ("TYPE"=21)))";
  return ReadIdList(dbConnection, s.str(), [&](Statement& q) { q.set("stid", stID); });
}

} // namespace Q12_NS
