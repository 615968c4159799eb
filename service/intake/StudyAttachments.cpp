// What the intake attaches to a registered study: its ECG rows, the sound
// file and the anonymous statistics row of a new examination.
#include "service/intake/StudyAttachments.h"

#include <cmath>

#include "core/BaseLog.h"
#include "core/Q12ECG.h"
#include "core/unitMyException.h"
#include "platform/DateTime.h"
#include "platform/FileIO.h"
#include "service/backend/Base.h"
#include "service/intake/AnalysisLoad.h"
#include "service/intake/Registration.h"
#include "service/record/PacientInfo.h"
#include "service/record/VelunarECG_DB.h"

namespace q12 {

namespace {

// The types a study keeps one row of.
bool isSingleRowType(TECG_Type t) {
  // A study may hold further rows of a type not listed here: SaveECG adds one on each call.
  return t == MAIN_ECG || t == D_A_J || t == L_F_V3_V5 || t == MAIN_3GROUP_ECG || t == ONE_ECG || t == WITHOUT_CHEST;
}

// Runs in a transaction of its own that has ended before SaveECG opens the one for its insert.
bool hasRowOfType(plat::db::Database& db, std::int32_t study, TECG_Type type) {
  plat::db::Transaction tr(db, true);
  plat::db::Statement q(tr, "select count(*) from ecg where study_id = :study and \"TYPE\" = :type");
  q.set("study", study);
  q.set("type", static_cast<std::int32_t>(type));
  const bool found = q.fetch() && q.row().asInt(0) > 0;
  q.close();
  tr.commit();
  return found;
}

} // namespace

// Nothing is committed here, so the row lasts only if the caller commits tr. Apart from the study
// number, the clock and Breath, the values come from the recording object.
void InsertECGRow(plat::db::Transaction& tr, std::int32_t study, const TPacientInfo& Pacient, TQ12ECGObj& Q12ff) {
  const TECG_Type type = Q12ff.ECGType();
  const bool threeLeads = type == D_A_J;
  // Twelve one-byte lead codes, with unused places left 0: a recording of three leads fills bytes
  // 0 to 2.
  plat::db::Bytes leads(12, 0);
  if (threeLeads) {
    leads[0] = 1, leads[1] = 11, leads[2] = 6;
  } else {
    // GetLeads counts from 1 and the array from 0. The cap at 12 keeps the loop inside the array.
    for (int i = 1; i <= std::min<int>(Q12ff.LeadsCount(), 12); ++i)
      leads[static_cast<std::size_t>(i - 1)] = Q12ff.GetLeads(i);
  }
  std::int32_t frequency = Q12ff.Frequency();
  plat::db::Bytes data;
  // A one-lead minute, unless its type is ONE_ECG, is stored in the halved form. Data and
  // frequency have to change together, because the row's FREQUENCY must describe the samples
  // beside it: LENGHTSEC stays 60, which at 125 gives 7500 samples.
  if (Q12ff.LeadsCount() == 1 && Q12ff.LenghtECGSec() == 60 && type != ONE_ECG) {
    data = HalvedMinuteData(Q12ff);
    frequency = 125;
  } else {
    // A long recording of several leads is its own samples too: never a
    // scratch file that another operation may have left.
    data = StoredECGData(Q12ff);
  }
  plat::db::Statement st(tr,
                         "insert into ecg (STUDY_ID, \"TYPE\", INPUTDATETIME, LEADS_COUNT, STROK, LEADS, LENGHTSEC, "
                         "FREQUENCY, AMPLITUDE, ELECTRODESCONTROL, NEB, ECGDATA, QRSCOUNT, BREATH) values (:study, "
                         ":type, :at, :count, :strok, :leads, :seconds, :frequency, :amplitude, :control, :neb, "
                         ":data, 0, :breath)");
  st.set("study", study);
  st.set("type", static_cast<std::int32_t>(type));
  // The moment of the insert, not a time taken from the recording.
  st.setDays("at", plat::now());
  // D_A_J counts three leads (its third lead code names the lead computed
  // from the two it holds); the loaders read its two channels
  // (StoredChannels).
  st.set("count", threeLeads ? 3 : static_cast<std::int32_t>(Q12ff.LeadsCount()));
  st.set("strok", static_cast<std::int32_t>(Q12ff.Strok()));
  st.set("leads", leads);
  st.set("seconds", static_cast<std::int32_t>(Q12ff.LenghtECGSec()));
  st.set("frequency", frequency);
  st.set("amplitude", static_cast<std::int32_t>(Q12ff.Amplitude()));
  st.set("control", Q12ff.ElectrodesControl() ? 1 : 0);
  st.set("neb", static_cast<std::int32_t>(Q12ff.Neb()));
  st.set("data", data);
  st.set("breath", Pacient.Breath);
  st.execute();
}

// The study is taken from Base::StudyID, not from Pacient, so it must be set before the call. The
// result is 0 on every normal return; a failed insert shows as an exception.
std::int32_t SaveECG(TFBase& base, TPacientInfo& Pacient, TQ12ECGObj& Q12ff, bool Reload) {
  plat::db::Database& db = base.MainDatabase();
  const std::int32_t study = Base::StudyID;
  const TECG_Type type = Q12ff.ECGType();
  // For a single-row type the first row wins: a second save of a MAIN_ECG leaves the stored
  // samples as they are. Other types skip the query.
  if (!(isSingleRowType(type) && hasRowOfType(db, study, type))) {
    plat::db::Transaction tr(db);
    InsertECGRow(tr, study, Pacient, Q12ff);
    tr.commit();
  }
  // Runs even when no row was inserted. The load is given the database rather than tr, so the
  // insert has to be committed by now. It fills the back-end's own record and Base::Q12ff, not the
  // two arguments.
  if (Reload) {
    try {
      LoadInfo(base, *base.Analysis().Pacient(), Base::KatCreated, study, db, Base::Q12ff.get(), true);
    } catch (const std::exception& e) {
      // The row is stored; a study that cannot be loaded again is logged.
      LogFailure("SaveECG LoadInfo", e);
    }
  }
  return 0;
}

void saveWave(plat::db::Database& db, const std::string& FName, std::int32_t stID) {
  // A sound recording kept with a study, outside input: an hour of it at
  // telephone quality fits.
  constexpr std::uint64_t kWaveBytes = 64u << 20;
  // The limit is 67,108,864 bytes; an hour of 16-bit samples at 8000 a second takes 57,600,000.
  const std::string bytes = plat::readInputFile(FName, kWaveBytes);
  Base::UpdateStudyRow(db, "saveWave", "saveWave", "wav", stID, "update study set wav = :wav where id = :id",
                       [&](plat::db::Statement& q) { q.set("wav", plat::db::Bytes(bytes.begin(), bytes.end())); });
}

// One transaction spans the two code lookups and the insert, so what they write is committed
// together.
void AddStatInfo(plat::db::Database& db, std::int16_t BirthYear, bool Gender,
                 const std::array<std::uint8_t, 10>& ResultCodes, std::string_view Doctor, std::string_view Area,
                 plat::TDateTime ExamDate) {
  plat::db::Transaction tr(db);
  InsertStatisticRow(tr, BirthYear, Gender, ResultCodes, Doctor, Area, ExamDate);
  tr.commit();
}

void InsertStatisticRow(plat::db::Transaction& tr, std::int16_t BirthYear, bool Gender,
                        const std::array<std::uint8_t, 10>& ResultCodes, std::string_view Doctor, std::string_view Area,
                        plat::TDateTime ExamDate) {
  // Turns a name into its numeric code, or 0 when the procedure returns no row. A procedure's name
  // cannot be a bound parameter, so it is joined into the text from the two literals below, while
  // the outside name is bound.
  const auto code = [&](const char* procedure, std::string_view name) {
    plat::db::Statement q(tr, std::string("select out_id from ") + procedure + "(:name)");
    q.set("name", name);
    const std::int32_t id = q.fetch() ? static_cast<std::int32_t>(q.row().asInt(0)) : 0;
    q.close();
    return id;
  };
  const std::int32_t area = code("GET_AREA_ID", Area);
  const std::int32_t doctor = code("GET_Doctor_ID", Doctor);
  plat::db::Statement st(tr,
                         "insert into statistic (EXAMDATE, BIRTHYEAR, GENDER, AREACODE, DOCTORCODE, RESULTCODES, "
                         "YEAROF, INSTITUTION) values (:day, :birth, :gender, :area, :doctor, :codes, :year, :inst)");
  // The whole part of a TDateTime is the day, so the time is dropped: 45000.75 is stored as 45000.
  st.set("day", static_cast<std::int32_t>(std::floor(ExamDate)));
  st.set("birth", static_cast<std::int32_t>(BirthYear));
  st.set("gender", Gender ? 1 : 0);
  st.set("area", area);
  st.set("doctor", doctor);
  st.set("codes", plat::db::Bytes(ResultCodes.begin(), ResultCodes.end()));
  // The year of the examination, so one entered in January for a December date counts in the old
  // year.
  st.set("year", plat::decodeDateTime(ExamDate).year);
  st.set("inst", Instit);
  st.execute();
}

} // namespace q12
