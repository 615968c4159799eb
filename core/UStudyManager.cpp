/*
 * Carries studies between TStudy objects and table study, and answers id queries on that table. A
 * store builds its SQL text first, with columns that depend on isMedsisterTable and on the study's
 * STUDYGUID and REGNUM, then binds by name through bindCommon and commits. A load goes the other
 * way: loadSql names the columns, studyOfRow reads them by name into a new study, and a failure is
 * logged and rethrown as TMyException. Column lists, placeholders, bindings and row reads
 * therefore have to change together.
 */
#include "core/UStudyManager.h"

#include <string>

#include "core/BaseLog.h"
#include "core/RowMapping.h"
#include "core/unitMyException.h"

namespace Q12_NS {

// Tested separately while the SQL text is built, while values are bound and while a row is read,
// so it must not change during a call: text and bindings would then disagree about Medsister_ID.
bool isMedsisterTable = false;

using plat::db::Database;
using plat::db::Row;
using plat::db::Statement;
using plat::db::Transaction;

namespace {

// These two tests decide over the column, its placeholder and its binding alike, so the three
// agree as long as all of them ask here. A REGNUM of 0 or below counts as not given.
bool withGuid(const TStudy& st) { return !st.GetSTUDYGUID().empty(); }
bool withRegnum(const TStudy& st) { return st.GetREGNUM() > 0; }

// The parameters the insert and the update share.
void bindCommon(Statement& q, const TStudy& st) {
  // Each name bound here needs a placeholder in both the insert and the update text. Clinic_ID is
  // left to the callers because they treat a zero clinic differently.
  q.set("Pacient_ID", st.GetPatientID());
  q.setDays("InputDateTime", st.GetINPUTDATETIME());
  q.set("CaseHistoryNum", st.GetCASEHISTORYNUM());
  q.set("Kons", st.GetKONS());
  q.set("ads", st.GetADS());
  q.set("add1", st.GetADD1());
  q.set("ApmFlag", st.GetAPMFLAG());
  q.set("HeartPacemakerType", st.GetHEARTPACEMAKERTYPE());
  q.set("SincFlag", st.GetSINCFLAG());
  q.set("Consultant_ID", st.GetCONSULTANT_ID());
  q.set("Otdel_ID", st.GetOTDEL_ID());
  q.set("Area_ID", st.GetAREA_ID());
  q.set("Doctor_ID", st.GetDOCTOR_ID());
  if (isMedsisterTable) q.set("Medsister_ID", st.GetMEDSISTER_ID());
  if (withGuid(st)) q.set("studyguid", st.GetSTUDYGUID());
  if (withRegnum(st)) q.set("regnum", st.GetREGNUM());
  q.set("Ves", st.GetWeight());
  q.set("Rost", st.GetHeight());
  q.set("Dni", st.GetDNI());
  q.set("Comment", st.GetCOMMENT());
  q.set("Cito", st.GetCITO());
  SetBlobOrNull(q, "Decision", st.GetDECISION());
  SetBlobOrNull(q, "Medik", st.GetMEDIK());
  // The counterpart of KDFromBytes in studyOfRow; a change to the byte layout has to be made in
  // both directions.
  q.set("Kd", KDToBytes(st.GetKD()));
  q.set("institution", st.GetINSTITUTION());
  q.set("send", st.getSEND());
  q.set("sendingn", st.GetSENDINGN());
  SetBlobOrNull(q, "wav", st.GetWAV());
  q.setDays("wheredate", st.GetWHEREDATE());
  q.set("fromip", st.GetFROMIP());
  q.set("cons", st.GetCONS());
  q.set("idfrom", st.GetIDFROM());
  q.set("z1", st.GetZ1());
  q.set("z2", st.GetZ2());
  q.set("z3", st.GetZ3());
  q.set("z4", st.GetZ4());
  q.set("z5", st.GetZ5());
  q.set("z6", st.GetZ6());
  q.set("z7", st.GetZ7());
  q.set("z8", st.GetZ8());
  q.set("z9", st.GetZ9());
  q.set("z10", st.GetZ10());
  q.set("doctorcode", st.GetDOCTORCODE());
  q.set("doctorcode2", st.GetDOCTORCODE2());
  q.set("takt", st.GetTAKT());
  SetBlobOrNull(q, "tpr", st.GetTPR());
  SetBlobOrNull(q, "rr", st.GetRR());
  SetBlobOrNull(q, "x6", st.GetX6());
  q.set("cikl1", st.GetCIKL1());
  q.set("cikl2", st.GetCIKL2());
  q.set("anam1", st.GetANAM1());
  q.set("anam2", st.GetANAM2());
  q.set("citocomment", st.GetCITOCOMMENT());
  q.set("source", st.GetSOURCE());
  q.set("domains", st.GetDOMAINS());
  q.set("operatorid", st.GetOPERATORID());
  q.set("operatorphonenumber", st.GetOPERATORPHONENUMBER());
  q.set("consulting", st.GetCONSULTING());
  SetBlobOrNull(q, "anketa", st.GetANKETA());
}

// The cast keeps the low 16 bits without a range check: 40000 would come out as -25536.
std::int16_t i16(const Row& r, std::string_view column) { return static_cast<std::int16_t>(r.asInt(column)); }
std::int32_t i32(const Row& r, std::string_view column) { return static_cast<std::int32_t>(r.asInt(column)); }

// The study of a row of the load statement, filled through its setters.
std::unique_ptr<TStudy> studyOfRow(const Row& r) {
  // Filling goes through the setters, which raise the change flag, and nothing here lowers it
  // again. Members that the load statement does not select, such as DLIT and HOLTERTYPE, keep
  // their zero defaults.
  auto st = std::make_unique<TStudy>();
  st->SetID(i32(r, "ID"));
  st->SetPatientID(i32(r, "Pacient_ID"));
  st->SetCLINIC_ID(i32(r, "Clinic_ID"));
  st->SetINPUTDATETIME(r.asDays("InputDateTime"));
  st->SetCASEHISTORYNUM(r.asText("CaseHistoryNum"));
  st->SetKONS(i16(r, "Kons"));
  // ad_s and ad_d are the aliases loadSql gives to the columns ADS and "ADD"; renaming them there
  // breaks these two reads.
  st->SetADS(i16(r, "ad_s"));
  st->SetADD1(i16(r, "ad_d"));
  st->SetAPMFLAG(i16(r, "APMFLAG"));
  st->SetHEARTPACEMAKERTYPE(i16(r, "HeartPacemakerType"));
  st->SetSINCFLAG(i16(r, "SincFlag"));
  st->SetCONSULTANT_ID(i32(r, "Consultant_ID"));
  st->SetOTDEL_ID(i32(r, "Otdel_ID"));
  st->SetAREA_ID(i32(r, "Area_ID"));
  st->SetDOCTOR_ID(i32(r, "Doctor_ID"));
  // With the switch off the select does not name this column, so the row must not be asked for it;
  // the reference then stays 0.
  st->SetMEDSISTER_ID(isMedsisterTable ? i32(r, "Medsister_ID") : 0);
  st->SetWeight(i16(r, "Ves"));
  st->SetHeight(i16(r, "Rost"));
  st->SetDNI(i16(r, "Dni"));
  st->SetCOMMENT(r.asText("Comment"));
  st->SetCOMMENT_DIN(r.asText("Comment_din"));
  st->SetCITO(i16(r, "Cito"));
  st->SetINSTITUTION(r.asText("institution"));
  st->SetSEND(i16(r, "send"));
  st->SetSENDINGN(i32(r, "sendingn"));
  st->SetWHEREDATE(r.asDays("wheredate"));
  st->SetFROMIP(r.asText("fromip"));
  st->SetCONS(i16(r, "cons"));
  st->SetIDFROM(i32(r, "idfrom"));
  st->SetZ1(i16(r, "z1"));
  st->SetZ2(i16(r, "z2"));
  st->SetZ3(i16(r, "z3"));
  st->SetZ4(i16(r, "z4"));
  st->SetZ5(i16(r, "z5"));
  st->SetZ6(i16(r, "z6"));
  st->SetZ7(i16(r, "z7"));
  st->SetZ8(i16(r, "z8"));
  st->SetZ9(i16(r, "z9"));
  st->SetZ10(i16(r, "z10"));
  st->SetZ_D1(i16(r, "z_d1"));
  st->SetZ_D2(i16(r, "z_d2"));
  st->SetZ_D3(i16(r, "z_d3"));
  st->SetZ_D4(i16(r, "z_d4"));
  st->SetZ_D5(i16(r, "z_d5"));
  st->SetZ_D6(i16(r, "z_d6"));
  st->SetZ_D7(i16(r, "z_d7"));
  st->SetZ_D8(i16(r, "z_d8"));
  st->SetZ_D9(i16(r, "z_d9"));
  st->SetZ_D10(i16(r, "z_d10"));
  st->SetDOCTORCODE(i16(r, "doctorcode"));
  st->SetDOCTORCODE2(i16(r, "doctorcode2"));
  st->SetTAKT(i16(r, "takt"));
  st->SetCIKL1(i16(r, "cikl1"));
  st->SetCIKL2(i16(r, "cikl2"));
  st->SetANAM1(i16(r, "anam1"));
  st->SetANAM2(i16(r, "anam2"));
  st->SetCITOCOMMENT(r.asText("citocomment"));
  st->SetSOURCE(r.asText("source"));
  st->SetDOMAINS(r.asText("domains"));
  st->SetOPERATORID(r.asText("operatorid"));
  st->SetOPERATORPHONENUMBER(r.asText("operatorphonenumber"));
  st->SetCONSULTING(i16(r, "consulting"));
  st->SetBASE(i32(r, "base"));
  st->SetIDSERV(i32(r, "idserv"));
  st->SetSTUDYGUID(r.asText("studyguid"));
  st->SetREGNUM(i32(r, "regnum"));
  // Blobs only when they hold at least one byte (a NULL one reads as empty).
  auto blob = [&](std::string_view column, void (TStudy::*set)(const byte_array&)) {
    byte_array b = r.asBytes(column);
    if (!b.empty()) ((*st).*set)(b);
  };
  blob("Decision", &TStudy::SetDECISION);
  blob("Medik", &TStudy::SetMEDIK);
  blob("wav", &TStudy::SetWAV);
  blob("tpr", &TStudy::SetTPR);
  blob("rr", &TStudy::SetRR);
  blob("x6", &TStudy::SetX6);
  blob("stat", &TStudy::SetSTAT);
  blob("rezdin", &TStudy::SetREZDIN);
  blob("rezdin_op", &TStudy::SetREZDIN_OP);
  blob("anketa", &TStudy::SetANKETA);
  blob("din2", &TStudy::SetDIN2);
  // Unlike the blobs above, the codes are set without a test for emptiness, so KDFromBytes also
  // receives an empty array when the column holds nothing.
  st->SetKD(KDFromBytes(r.asBytes("Kd")));
  return st;
}

// The load statement; `second` gives the other column order.
std::string loadSql(bool second) {
  // Both variants select the same columns and differ only in their order. As studyOfRow reads by
  // name, either result fits it, but a new column has to be added to both lists.
  Sql s;
  s << "select ID,Pacient_ID,Clinic_ID,InputDateTime,CaseHistoryNum,Kons,";
  // ADD is a reserved word in SQL and must be quoted as a column name; the raw string spares
  // escaping the quotes.
  s << R"(ADS as ad_s, "ADD" as ad_d,)";
  s << "APMFLAG,HeartPacemakerType,SincFlag,Consultant_ID,Otdel_ID,Area_ID,Doctor_ID";
  if (isMedsisterTable) s << ",Medsister_ID";
  if (!second) {
    s << ",Ves,Rost,Dni,Comment,Cito,Decision,Medik,Kd,Institution,send,sendingn,wav,wheredate,fromip,cons,idfrom,"
         "z1,z2,z3,z4,z5,z6,z7,z8,z9,z10,doctorcode,doctorcode2,takt,din2,tpr,rr,x6,stat,rezdin,rezdin_op,base,"
         "cikl1,cikl2,comment_din,z_d1,z_d2,z_d3,z_d4,z_d5,z_d6,z_d7,z_d8,z_d9,z_d10,anam1,anam2,citocomment,"
         "source,domains,operatorid,operatorphonenumber,consulting,anketa";
    s << ",idserv,studyguid,regnum from study where id=:sid";
  } else {
    s << ",Ves,Rost,Dni,Comment,Cito,Decision,Medik,Kd,Institution,send,sendingn,wav,wheredate,fromip,cons,idfrom,"
         "z1,z2,z3,z4,z5,z6,z7,z8,z9,z10,doctorcode,doctorcode2,takt,din2,tpr,rr,x6,cikl1,cikl2,base,stat,rezdin,"
         "rezdin_op,comment_din,z_d1,z_d2,z_d3,z_d4,z_d5,z_d6,z_d7,z_d8,z_d9,z_d10,anam1,anam2,citocomment,source,"
         "domains,operatorid,operatorphonenumber,consulting,anketa,idserv,studyguid,regnum from study where id=:sid";
  }
  return s.str();
}

// In SQL a comparison with NULL is not true, so without the null tests a study with no dlit or
// holtertype would drop out. Only the value 1 excludes: dlit NULL with holtertype 2 passes. The
// text starts with "and", so it must follow another condition, and its closing parenthesis lets
// "order by" follow without a space.
constexpr std::string_view kNotLongNotHolter =
    "and ((dlit <> 1 or dlit is null)and((holtertype<>1)or(holtertype is null)))";

} // namespace

// The new id is only returned; the study's own ID stays as it was. The insert leaves out stat,
// rezdin, rezdin_op, base, comment_din, din2 and the z_d columns, which UpdateStudyByID does
// write.
std::int32_t TStudyManager::AddNewStudyIntoDB(Database& dbConnection, TStudy& stToStore) {
  // Only the clinic gets a default here. Other zero references are bound as they are, so a caller
  // who wants them as 1 runs fixFK first.
  if (stToStore.GetCLINIC_ID() == 0) stToStore.SetCLINIC_ID(1);
  Sql s;
  s << "insert into study (Pacient_ID,Clinic_ID,InputDateTime,CaseHistoryNum,Kons,";
  s << R"(ADS, "ADD",)";
  s << "ApmFlag,HeartPacemakerType,SincFlag,Consultant_ID,Otdel_ID,Area_ID,Doctor_ID";
  // An insert pairs columns and values by position, so the optional ones stand between Doctor_ID
  // and Ves in both lists, in the same order. With a guid but no regnum, "Doctor_ID,studyguid,Ves"
  // meets ":Doctor_ID,:studyguid,:Ves".
  if (isMedsisterTable) s << ",Medsister_ID";
  if (withGuid(stToStore)) s << ",studyguid";
  if (withRegnum(stToStore)) s << ",regnum";
  s << ",Ves,Rost,Dni,Comment,Cito,Decision,Medik,Kd,Institution,send,sendingn,wav,wheredate,fromip,cons,idfrom,"
       "z1,z2,z3,z4,z5,z6,z7,z8,z9,z10,doctorcode,doctorcode2,takt,tpr,rr,x6,cikl1,cikl2,anam1,anam2,citocomment,"
       "source,domains,operatorid,operatorphonenumber,consulting,anketa,idserv) values(:Pacient_ID,:Clinic_ID,"
       ":InputDateTime,:CaseHistoryNum,:Kons,:ads, :add1,:ApmFlag,:HeartPacemakerType,:SincFlag,:Consultant_ID,"
       ":Otdel_ID,:Area_ID,:Doctor_ID";
  if (isMedsisterTable) s << ",:Medsister_ID";
  if (withGuid(stToStore)) s << ",:studyguid";
  if (withRegnum(stToStore)) s << ",:regnum";
  s << ",:Ves,:Rost,:Dni,:Comment,:Cito,:Decision,:Medik,:Kd,:institution,:send,:sendingn,:wav,:wheredate,:fromip,"
       ":cons,:idfrom,:z1,:z2,:z3,:z4,:z5,:z6,:z7,:z8,:z9,:z10,:doctorcode,:doctorcode2,:takt,:tpr,:rr,:x6,:cikl1,"
       ":cikl2,:anam1,:anam2,:citocomment,:source,:domains,:operatorid,:operatorphonenumber,:consulting,:anketa,"
       ":idserv)";
  s << "returning ID";
  Transaction tr(dbConnection);
  Statement q(tr, s.str());
  bindCommon(q, stToStore);
  q.set("Clinic_ID", stToStore.GetCLINIC_ID());
  q.set("idserv", stToStore.GetIDSERV());
  // The id is fetched while the transaction is still open; if that throws, the commit is not
  // reached.
  const std::int32_t id = ReturnedID(q);
  tr.commit();
  return id;
}

// The row is chosen by stID, not by the ID inside the study. The result is that same argument, so
// it does not tell whether a row matched.
std::int32_t TStudyManager::UpdateStudyByID(Database& dbConnection, TStudy& stToStore, std::int32_t stID) {
  Sql s;
  s << "update study set Pacient_ID=:Pacient_ID,Clinic_ID=:Clinic_ID,InputDateTime=:InputDateTime,"
       "CaseHistoryNum=:CaseHistoryNum,Kons=:Kons,";
  s << R"(ADS=:ads,"ADD"=:add1,)";
  s << "ApmFlag=:ApmFlag,HeartPacemakerType=:HeartPacemakerType,SincFlag=:SincFlag,Consultant_ID=:Consultant_ID,"
       "Otdel_ID=:Otdel_ID,Area_ID=:Area_ID,Doctor_ID=:Doctor_ID";
  if (isMedsisterTable) s << ",Medsister_ID=:Medsister_ID";
  // Without a guid or a positive regnum the column is not mentioned at all, so the row keeps its
  // stored value; an update cannot clear either of them.
  if (withGuid(stToStore)) s << ",studyguid=:studyguid";
  if (withRegnum(stToStore)) s << ",regnum=:regnum";
  s << ",Ves=:Ves,Rost=:Rost,Dni=:Dni,Comment=:Comment,Cito=:Cito,Decision=:Decision,Medik=:Medik,Kd=:Kd,"
       "Institution=:institution,send=:send,sendingn=:sendingn,wav=:wav,wheredate=:wheredate,fromip=:fromip,"
       "cons=:cons,idfrom=:idfrom,z1=:z1,z2=:z2,z3=:z3,z4=:z4,z5=:z5,z6=:z6,z7=:z7,z8=:z8,z9=:z9,z10=:z10,"
       "doctorcode=:doctorcode,doctorcode2=:doctorcode2,takt=:takt,tpr=:tpr,rr=:rr,x6=:x6,stat=:stat,"
       "rezdin=:rezdin,rezdin_op=:rezdin_op,base=:base,cikl1=:cikl1,cikl2=:cikl2,comment_din=:comment_din,"
       "z_d1=:z_d1,z_d2=:z_d2,z_d3=:z_d3,z_d4=:z_d4,z_d5=:z_d5,z_d6=:z_d6,z_d7=:z_d7,z_d8=:z_d8,z_d9=:z_d9,"
       "z_d10=:z_d10,anam1=:anam1,anam2=:anam2,citocomment=:citocomment,source=:source,domains=:domains,"
       "operatorid=:operatorid,operatorphonenumber=:operatorphonenumber,consulting=:consulting,anketa=:anketa,"
       "din2=:din2 where id=:stid";
  Transaction tr(dbConnection);
  Statement q(tr, s.str());
  bindCommon(q, stToStore);
  // The insert turns a zero clinic into 1 in the object itself; here the object stays untouched
  // and the column becomes NULL.
  if (stToStore.GetCLINIC_ID() == 0) q.setNull("Clinic_ID");
  else q.set("Clinic_ID", stToStore.GetCLINIC_ID());
  // From here to din2 come values that only the update has placeholders for, which is why they are
  // not part of bindCommon.
  q.set("comment_din", stToStore.GetCOMMENT_DIN());
  q.set("z_d1", stToStore.GetZ_D1());
  q.set("z_d2", stToStore.GetZ_D2());
  q.set("z_d3", stToStore.GetZ_D3());
  q.set("z_d4", stToStore.GetZ_D4());
  q.set("z_d5", stToStore.GetZ_D5());
  q.set("z_d6", stToStore.GetZ_D6());
  q.set("z_d7", stToStore.GetZ_D7());
  q.set("z_d8", stToStore.GetZ_D8());
  q.set("z_d9", stToStore.GetZ_D9());
  q.set("z_d10", stToStore.GetZ_D10());
  q.set("base", stToStore.GetBASE());
  SetBlobOrNull(q, "stat", stToStore.GetSTAT());
  SetBlobOrNull(q, "rezdin", stToStore.GetREZDIN());
  SetBlobOrNull(q, "rezdin_op", stToStore.GetREZDIN_OP());
  SetBlobOrNull(q, "din2", stToStore.GetDIN2());
  q.set("stid", stID);
  // Paired with the entry after the commit: a stid that has this line but not the second one
  // failed in between.
  BaseLog::SaveToLog("updateStudybyid", "update ExecSQL stid " + std::to_string(stID));
  q.execute();
  tr.commit();
  BaseLog::SaveToLog("updateStudybyid", "update Commit stid " + std::to_string(stID));
  return stID;
}

std::unique_ptr<TStudy> TStudyManager::LoadStudyByID(Database& dbConnection, std::int32_t stID) {
  if (stID <= 0) return nullptr;
  try {
    Transaction tr(dbConnection, true);
    // Declared after the transaction, so on an early return or an exception the statement is
    // destroyed first. It is a pointer so that the second attempt can replace it.
    std::unique_ptr<Statement> q;
    bool found = false;
    // Covers preparing, binding and the first fetch, as the column order may fail at any of these.
    // Only database errors lead to the second attempt; an error in that one goes to the outer
    // handler.
    try {
      q = std::make_unique<Statement>(tr, loadSql(false));
      q->set("sid", stID);
      found = q->fetch();
    } catch (const plat::db::Error&) {
      // The other column order, as older databases answer it.
      q.reset();
      q = std::make_unique<Statement>(tr, loadSql(true));
      q->set("sid", stID);
      found = q->fetch();
    }
    // An unknown id is an ordinary answer, neither logged nor thrown.
    if (!found) return nullptr;
    // Must run before the close below, since it reads from the statement's current row. If a read
    // throws, the half-filled study is destroyed with its pointer and the outer handler reports
    // the failure.
    std::unique_ptr<TStudy> st = studyOfRow(q->row());
    q->close();
    q.reset();
    tr.commit();
    return st;
  } catch (const std::exception& e) {
    const std::string message = std::string("Error loading study:") + e.what();
    BaseLog::SaveToLog("LoadStudyByID", message);
    throw TMyException("LoadStudyByID", message);
  }
}

std::vector<std::int32_t> TStudyManager::searchStudyByData(Database& dbConnection, std::int32_t PID,
                                                           plat::TDateTime inpDate) {
  // The time must match the stored value exactly, so a study registered a second later is not
  // found. No order is requested, so callers should not rely on one.
  return ReadIdList(dbConnection, "select ID from study where (pacient_id=:pid) and INPUTDATETIME=:idt",
                    [&](Statement& q) { q.set("pid", PID).setDays("idt", inpDate); });
}

std::vector<std::int32_t> TStudyManager::getStudyListForPID(Database& dbConnection, std::int32_t PID) {
  Sql s;
  // The trailing space after :pid keeps the parameter name apart from the "and" that opens the
  // shared condition.
  s << "select id from study where pacient_id=:pid " << kNotLongNotHolter << "order by study.inputdatetime";
  return ReadIdList(dbConnection, s.str(), [&](Statement& q) { q.set("pid", PID); });
}

std::vector<std::int32_t> TStudyManager::getDinStudyListForSID(Database& dbConnection, std::int32_t SID) {
  std::int32_t pid = 0;
  plat::TDateTime when = 0;
  {
    // Loads the whole study, blobs included, for just its patient and time; the block frees it
    // before the list is queried. Load errors arrive here as TMyException and pass on to the
    // caller.
    std::unique_ptr<TStudy> st = LoadStudyByID(dbConnection, SID);
    if (!st) return {};
    pid = st->GetPatientID();
    when = st->GetINPUTDATETIME();
  }
  Sql s;
  // The strict comparison leaves out the study itself, along with any other of the patient's
  // studies registered at the very same moment.
  s << "select id from study where pacient_id=:pid and inputdatetime<:idt " << kNotLongNotHolter
    << "order by inputdatetime ";
  return ReadIdList(dbConnection, s.str(), [&](Statement& q) { q.set("pid", pid).setDays("idt", when); });
}

std::int32_t TStudyManager::getPIDforSTID(Database& dbConnection, std::int32_t stID) {
  // The value is read by position, so Pacient_ID has to stay the first column of the select.
  const auto r = plat::db::selectFirst(dbConnection, "select Pacient_ID from study where id=:sid",
                                       {{"sid", std::int64_t{stID}}}, plat::db::Access::ReadOnly);
  return r ? static_cast<std::int32_t>(r->asInt(std::size_t{0})) : 0;
}

std::vector<std::int32_t> TStudyManager::getUnsentStudyList(Database& dbConnection) {
  // The join gives one row per ECG record: a study with three records appears three times, and one
  // without records does not appear. Rows whose send is NULL do not match either.
  return ReadIdList(dbConnection,
                    "select study.id,ecg.id from study,ecg where (send=0)and(study.id=ecg.study_id) order by "
                    "pacient_id, study.inputdatetime",
                    [](Statement&) {});
}

std::int32_t TStudyManager::getUnsentStudiesCount(Database& dbConnection) {
  // Counts list entries, not distinct studies: two unsent studies with three records and one
  // record give 4. The whole list is read to get the number.
  return static_cast<std::int32_t>(getUnsentStudyList(dbConnection).size());
}

// Stores just the four texts; the integer DeviceType has no column in this statement. A caller who
// wants the link kept in the object passes the returned id to SetPromed_Id.
std::int32_t TStudyManager::AddNewPromedIntoDB(Database& dbConnection, const TStudy& stToStore) {
  Transaction tr(dbConnection);
  Sql s;
  s << "insert into promed (DeviceType_Id,EvnUslugaPar_ID,Person_Id,MedPersonal_Id) "
    << "values(:DeviceType_Id,:EvnUslugaPar_ID,:Person_Id,:MedPersonal_Id)"
    << "returning ID";
  Statement q(tr, s.str());
  q.set("DeviceType_Id", stToStore.GetDeviceType_Id());
  q.set("EvnUslugaPar_ID", stToStore.GetEvnUslugaPar_Id());
  q.set("Person_Id", stToStore.GetPerson_Id());
  q.set("MedPersonal_Id", stToStore.GetMedPersonal_Id());
  const std::int32_t id = ReturnedID(q);
  tr.commit();
  return id;
}

void TStudyManager::LoadPromedByID(Database& dbConnection, std::int32_t PromID, TStudy& stToStore) {
  if (PromID <= 0) return;
  try {
    Transaction tr(dbConnection, true);
    Sql s;
    s << "select ID,DeviceType_Id,EvnUslugaPar_ID,Person_Id,MedPersonal_Id "
      << "from promed where id=:sid";
    Statement q(tr, s.str());
    q.set("sid", PromID);
    // Read whole before anything is set, so a failure changes nothing.
    const bool found = q.fetch();
    std::string device, usluga, person, medPersonal;
    if (found) {
      const Row& r = q.row();
      device = r.asText("DeviceType_Id");
      usluga = r.asText("EvnUslugaPar_ID");
      person = r.asText("Person_Id");
      medPersonal = r.asText("MedPersonal_Id");
    }
    q.close();
    tr.commit();
    // Set only after the commit, so that even a failing commit leaves the study as it was. These
    // setters do not touch the change flag, and Promed_Id is not set from PromID.
    if (found) {
      stToStore.SetDeviceType_Id(device);
      stToStore.SetEvnUslugaPar_Id(usluga);
      stToStore.SetPerson_Id(person);
      stToStore.SetMedPersonal_Id(medPersonal);
    }
  } catch (const std::exception& e) {
    const std::string message = std::string("Error loading study:") + e.what();
    // The log name is spelled LoadPremedByID, which is what to search for. The message prefix
    // equals that of LoadStudyByID, so this name is what tells the two apart.
    BaseLog::SaveToLog("LoadPremedByID", message);
    throw TMyException("LoadPremedByID", message);
  }
}

bool TStudyManager::checkHolter(Database& dbConnection, std::int32_t stID) {
  const auto r = plat::db::selectFirst(dbConnection, "select holtertype from study where id=:sid",
                                       {{"sid", std::int64_t{stID}}}, plat::db::Access::ReadOnly);
  // Every positive type counts, so 1 and 2 both give true, while the list condition above excludes
  // only 1.
  return (r ? r->asInt(std::size_t{0}) : 0) > 0;
}

} // namespace Q12_NS
