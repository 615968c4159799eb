// The catalogue's study loading and saving: TFKatalog::LoadInfo (the work
// form's load of a study and of its comparison study) and the main-ECG
// writers SaveECG and SaveECGBin.
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "core/Glob.h"
#include "core/Q12ECG.h"
#include "core/unitMyException.h"
#include "platform/FileIO.h"
#include "platform/Path.h"
#include "platform/Round.h"
#include "service/backend/Base.h"
#include "service/backend/StudyLoad.h"
#include "service/backend/katalog.h"
#include "service/record/PacientInfo.h"
#include "service/record/RecordHost.h"
#include "service/record/VelunarECG_DB.h"

namespace q12 {

using StudyLoad::TRules;

// Fills a patient record from a study's database rows and writes ECG rows back, with errors during
// the load rethrown under the study number. The load starts with the card and adds the lead
// layout, codes, main ECG, long leads and decision on top of it; it returns 1 when the study has
// no card and 0 otherwise, also when the catalogue has not been created. Both writers get their
// SQL from one statement builder and bind its parameters by name inside a transaction. SaveECG
// then reloads the study, so the record in memory matches what was committed, while SaveECGBin
// ends with the commit.
std::int32_t TFKatalog::LoadInfo(TPacientInfo& Pacient, std::int32_t StudyID, TQ12ECGObj* Q12ff) {
  Base::tmp_stream.clear();
  ECGWork::SetOfTests.reset();
  Pacient.DopECG.clear();
  if (!Base::KatCreated) return 0;
  try {
    plat::db::Database& db = Base::FBase->MainDatabase();
    SetPacientNum(StudyID);
    if (StudyID < 1) {
      Pacient.ClearInfo();
      Pacient.ClearKat();
      Pacient.Anketa.clear();
    } else {
      const std::vector<plat::db::Row> card = StudyLoad::Rows(db, "select * from LoadDan(:id)", StudyID);
      // Nothing of the study has been read into the record at this point, so a caller that gets 1
      // must not take the record for the requested study.
      if (card.empty()) return 1;
      StudyLoad::TakeLegacyCard(card.front(), Pacient, TRules::Catalogue);
      if (Pacient.LongLeadReg200 == 1) StudyLoad::ExportLongLeadFolder(db, StudyID, 3);
      if (Pacient.LongLeadReg200_12 == 1) StudyLoad::ExportLongLeadFolder(db, StudyID, 12);
      Pacient.FIsh = Pacient.FInfo;
      const std::vector<plat::db::Row> anketa = StudyLoad::Rows(db, "select ANKETA from study where id = :id", StudyID);
      // A missing row gives an empty questionnaire, so the bytes of a study loaded earlier do not
      // stay in the record.
      Pacient.Anketa = anketa.empty() ? std::vector<std::uint8_t>{} : anketa.front().asBytes(0);
      StudyLoad::TakeRegistrationStamp(db, StudyID, Pacient);
      StudyLoad::TakeLeadLayout(db, StudyID, Pacient, true);
      // Must follow TakeLeadLayout: it gets only the record, so the layout has to be there
      // already.
      StudyLoad::CopyLayoutToECG(Pacient);
      StudyLoad::TakeCodes(db, StudyID, Pacient);
      StudyLoad::TakeMainECG(db, StudyID, Pacient, TRules::Catalogue);
      // A group load stops at the main ECG and skips the long leads and the additional recordings.
      if (!Pacient.GroupeLoad()) {
        // Only a scratch object for unpacking; it is gone after the block, and the two 30-second
        // buffers of the record are what remains.
        TQ12ECGObj thirty;
        StudyLoad::TakeLongLead(db, StudyID, 30, thirty, Pacient.FLongECG_With_Out_Filter,
                                Pacient.FLongECG_With_Filter);
        std::unique_ptr<TQ12ECGObj> own;
        // The caller's object is the working one when given, and holds what the 60-second and
        // additional steps leave in it. With a null pointer a temporary takes its place, owned by
        // `own` until the block ends.
        TQ12ECGObj& working = Q12ff ? *Q12ff : *(own = std::make_unique<TQ12ECGObj>());
        StudyLoad::TakeLongLead(db, StudyID, 60, working, Pacient.FLongECG60_With_Out_Filter,
                                Pacient.FLongECG60_With_Filter);
        StudyLoad::TakeAdditional(db, StudyID, Pacient, working, TRules::Catalogue);
      }
    }
    // Runs for a study number below 1 as well, after the record has been cleared.
    StudyLoad::TakeDecision(db, Pacient);
  } catch (const std::exception& e) {
    throw TMyException("LoadInfo " + std::to_string(StudyID), e.what());
  }
  Base::tmp_stream.clear();
  return 0;
}

namespace {

// The study's ECG row of TYPE 0 on the catalogue connection (0: none).
std::int32_t mainRow(plat::db::Database& db, std::int32_t study) {
  const std::vector<plat::db::Row> rows =
      StudyLoad::Rows(db, "select first 1 id from ecg where study_id = :id and \"TYPE\" = 0 order by id", study);
  return rows.empty() ? 0 : static_cast<std::int32_t>(rows.front().asInt(0));
}

// The update of the study's TYPE 0 row or the insert of a row, with the
// columns given (each a parameter of the same name).
std::string writeStatement(bool update, bool amplitude) {
  // The update and the insert both walk this list, so a column added here also needs a value in
  // both writers. The first entry matters: the update puts a comma before every column but that
  // one.
  const std::string columns[] = {"\"TYPE\"",  "INPUTDATETIME",     "LEADS_COUNT", "STROK",   "LEADS",   "LENGHTSEC",
                                 "FREQUENCY", "ELECTRODESCONTROL", "NEB",         "COMMENT", "ECGDATA", "QRSCOUNT",
                                 "QRSDATA"};
  // The quoted column name cannot serve as a parameter name, so its value is bound as ECGTYPE.
  const auto param = [](const std::string& c) { return c == "\"TYPE\"" ? std::string("ECGTYPE") : c; };
  std::string sql;
  if (update) {
    sql = "update ecg set ";
    // The text begins "TYPE" = :ECGTYPE, INPUTDATETIME = :INPUTDATETIME and goes on in list order.
    for (const std::string& c : columns) sql += (c == columns[0] ? "" : ", ") + c + " = :" + param(c);
    if (amplitude) sql += ", AMPLITUDE = :AMPLITUDE";
    sql += " where \"TYPE\" = 0 and study_id = :STUDY_ID";
  } else {
    sql = "insert into ecg (ID, STUDY_ID, TEST_ID";
    for (const std::string& c : columns) sql += ", " + c;
    if (amplitude) sql += ", AMPLITUDE";
    sql += ") values (:ID, :STUDY_ID, :TEST_ID";
    for (const std::string& c : columns) sql += ", :" + param(c);
    if (amplitude) sql += ", :AMPLITUDE";
    sql += ")";
  }
  return sql;
}

plat::db::Bytes leadBytes(const TQ12ECGObj& ecg) {
  plat::db::Bytes leads(12);
  // GetLeads counts leads from 1 and the byte array from 0, so lead 12 lands in byte 11.
  for (int i = 1; i <= 12; ++i) leads[static_cast<std::size_t>(i - 1)] = ecg.GetLeads(i);
  return leads;
}

} // namespace

std::int32_t TFKatalog::SaveECG(TPacientInfo& /*Pacient*/) {
  if (!Base::Q12ff) throw TMyException(ErrorKind::Internal, "TFKatalog.SaveECG", "there is no ECG record to store");
  TQ12ECGObj& ecg = *Base::Q12ff;
  plat::db::Database& db = CatalogueDatabase();
  const std::int32_t study = Base::StudyID;
  // Only a main ECG replaces an existing row; a record of another type is inserted each time.
  const bool update = ecg.ECGType() == MAIN_ECG && mainRow(db, study) != 0;

  // Length and rate are copied because the branches below may store other values than the record
  // holds, and the record itself is not changed.
  std::int32_t seconds = ecg.LenghtECGSec();
  std::int32_t frequency = ecg.Frequency();
  plat::db::Bytes data;
  if (ecg.LeadsCount() == 1 && seconds == 60) {
    // A minute of one lead is kept at 125 samples per second: each pair of
    // 250-Hz samples becomes their mean.
    if (frequency != 250)
      throw TMyException(ErrorKind::BadInput, "TFKatalog.SaveECG",
                         "a single lead of 60 seconds is stored halved from 250 per second; "
                         "this one has " +
                             std::to_string(frequency) + " per second");
    data = HalvedMinuteData(ecg);
    // The rate must change together with the data: 60 s at 250 is 15000 samples, halved to 7500,
    // which at 125 is still 60 s.
    frequency = 125;
  } else if (ecg.LeadsCount() > 1 && ecg.ECGType() == ADD_ECG_LONG_30) {
    // For this type the samples come from the file under Path and not from the record, so the file
    // must belong to the study being saved.
    const std::string bytes =
        plat::readFileBytes(plat::resolveCase(plat::includeTrailingSep(Path) + "Longleads/tmh.dta"));
    data.assign(bytes.begin(), bytes.end());
    // The length follows from the file size in whole 30-second blocks: with 12 leads 90000 bytes
    // give 3 blocks, or 90 s. The division drops an incomplete last block from the length, though
    // its bytes are still stored.
    seconds = static_cast<std::int32_t>(bytes.size() / (ecg.LeadsCount() == 12 ? 30000 : 11250)) * 30;
  } else {
    data = StoredECGData(ecg);
  }

  // Opened only after the data is ready, so a refused rate or a failed file read happens before
  // any write begins.
  plat::db::Transaction tr(db);
  plat::db::Statement st(tr, writeStatement(update, true));
  st.set("STUDY_ID", study);
  st.set("ECGTYPE", static_cast<std::int32_t>(ecg.ECGType()));
  st.setDays("INPUTDATETIME", plat::now());
  st.set("LEADS_COUNT", ecg.LeadsCount());
  st.set("STROK", ecg.Strok());
  st.set("LEADS", leadBytes(ecg));
  st.set("LENGHTSEC", seconds);
  st.set("FREQUENCY", frequency);
  st.set("AMPLITUDE", ecg.Amplitude());
  st.set("ELECTRODESCONTROL", ecg.ElectrodesControl() ? 1 : 0);
  st.set("NEB", ecg.Neb());
  st.set("ECGDATA", data);
  st.set("QRSCOUNT", 0);
  st.execute();
  tr.commit();
  // Must come after the commit, as the load reads the database again. The global ECG record is
  // passed as the working object, so its contents may be replaced by the load.
  return LoadInfo(*Base::FBase->Analysis().Pacient(), study, Base::Q12ff.get());
}

// Stores the caller's bytes unchanged under a fixed description: 12 leads, 10 s, 250 per second.
// The stream must already have that form, since only the type, the time and Strok are taken from
// the object.
std::int32_t TFKatalog::SaveECGBin(TPacientInfo& /*Pacient*/, const TQ12ECGObj& ob12, std::int32_t StID,
                                   const std::vector<std::uint8_t>& ECGStream) {
  plat::db::Database& db = CatalogueDatabase();
  const bool update = ob12.ECGType() == MAIN_ECG && mainRow(db, StID) != 0;
  plat::db::Bytes leads(12);
  for (std::size_t i = 0; i < 12; ++i) leads[i] = static_cast<std::uint8_t>(i + 1);
  plat::db::Transaction tr(db);
  // Without the amplitude column an update leaves the stored AMPLITUDE as it was.
  plat::db::Statement st(tr, writeStatement(update, false));
  st.set("STUDY_ID", StID);
  st.set("ECGTYPE", 0);
  st.setDays("INPUTDATETIME", ob12.InputDateTime());
  st.set("LEADS_COUNT", 12);
  st.set("STROK", ob12.Strok());
  st.set("LEADS", leads);
  st.set("LENGHTSEC", 10);
  st.set("FREQUENCY", 250);
  st.set("ELECTRODESCONTROL", 0);
  st.set("NEB", 0);
  st.set("ECGDATA", ECGStream);
  st.set("QRSCOUNT", 0);
  st.execute();
  tr.commit();
  return 0;
}

} // namespace q12
