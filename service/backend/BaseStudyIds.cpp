// Study identities: a study's database id, its TimeID (the registration
// time that names its folder Measurements/<TimeID>), its patient, and the
// patient's list of analysable studies that the analysis and the column
// accessors work on; the largest consultant id.
#include <string>

#include "core/unitMyException.h"
#include "platform/FloatText.h"
#include "platform/Text.h"
#include "service/backend/Base.h"

namespace q12 {

// Looks up studies and patients by database id and keeps the two shared lists in Base that number
// one patient's analysable studies. GetListID fills those lists, and GetIndex only searches them,
// so it answers for whichever patient was loaded last. An id without a row raises no error here:
// the lookups return an empty text, 0, false or a default patient. ConvertID does throw when its
// text is not an integer.
std::string TFBase::ConvertID(std::string_view MeasurementID) {
  const std::optional<std::int32_t> id = plat::tryStrToInt(MeasurementID);
  if (!id)
    throw TMyException(ErrorKind::BadInput, "ConvertID",
                       "'" + std::string(MeasurementID) + "' is not a valid integer value");
  plat::db::Transaction tr(MainDatabase(), true);
  plat::db::Statement q(tr, "select id, inputdatetime from study where id=:id");
  q.set("id", *id);
  const std::string timeId = q.fetch() ? Base::TimeID(q.row().asDays("inputdatetime")) : std::string();
  q.close();
  tr.commit();
  return timeId;
}

// Returns 0 for an unknown study, which getExaminationNumber passes on to GetListID as the
// patient.
std::int32_t TFBase::GetPacID(std::int32_t MeasurementID) {
  plat::db::Transaction tr(MainDatabase(), true);
  plat::db::Statement q(tr, "select pacient_id from study where id=:id");
  q.set("id", MeasurementID);
  const std::int32_t patient = q.fetch() ? static_cast<std::int32_t>(q.row().asInt(0)) : 0;
  q.close();
  tr.commit();
  return patient;
}

void TFBase::GetListID(std::int32_t PatientID) {
  std::vector<std::int32_t> ids;
  std::vector<plat::TDateTime> dates;
  {
    plat::db::Transaction tr(MainDatabase(), true);
    // The whole comment is compared with the two spellings, so a longer comment that merely
    // contains the word does not exclude a study. Ordering by id after the arrival time keeps
    // positions stable when two studies share a time.
    plat::db::Statement q(tr,
                          "select id, inputdatetime from study where pacient_id=:p and comment<>:refused and "
                          "comment<>:refused_upper and (dlit<>1 or dlit is null) and "
                          "(holtertype not in (1,2,3) or holtertype is null) order by inputdatetime, id");
    q.set("p", PatientID).set("refused", "отказ").set("refused_upper", "ОТКАЗ");
    while (q.fetch()) {
      ids.push_back(static_cast<std::int32_t>(q.row().asInt(0)));
      dates.push_back(q.row().asDays(1));
    }
    tr.commit();
  }
  // The shared lists are emptied only after the first query has succeeded; if it throws, they keep
  // their former content.
  Base::StudyList.clear();
  Base::DateStudyList.clear();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    plat::db::Transaction tr(MainDatabase(), true);
    // One row is enough to show that the study has an ecg record of a listed type; a study without
    // one is left out.
    plat::db::Statement q(tr, "select first 1 id from ecg where study_id=:s and \"TYPE\" in (0,13,14,15,18,19,20)");
    q.set("s", ids[i]);
    if (q.fetch()) {
      // Both lists grow together, so the same index gives a study and its date.
      Base::StudyList.push_back(ids[i]);
      Base::DateStudyList.push_back(dates[i]);
    }
    q.close();
    tr.commit();
  }
}

// Returns the zero-based position, or -1 when the study is not in the loaded list.
std::int32_t TFBase::GetIndex(std::int32_t MeasurementID) const {
  for (std::size_t i = 0; i < Base::StudyList.size(); ++i)
    if (Base::StudyList[i] == MeasurementID) return static_cast<std::int32_t>(i);
  return -1;
}

// Reloads the shared lists for the study's patient, replacing what was there. The third analysable
// study has index 2 and number 3; one that is not listed has -1 and so number 0.
std::int32_t TFBase::getExaminationNumber(std::int32_t MeasurementID) {
  GetListID(GetPacID(MeasurementID));
  return GetIndex(MeasurementID) + 1;
}

// Applies none of GetListID's filters and leaves the shared lists alone, so it can name more
// studies than StudyList holds.
std::string TFBase::GetPacStudyList(std::int32_t PatientID) {
  std::string list;
  plat::db::Transaction tr(MainDatabase(), true);
  plat::db::Statement q(tr, "select id, inputdatetime from study where pacient_id=:p order by inputdatetime, id");
  q.set("p", PatientID);
  while (q.fetch()) {
    if (!list.empty()) list += ',';
    list += Base::TimeID(q.row().asDays(1));
  }
  tr.commit();
  return list;
}

void TFBase::GetPatInfo(std::int32_t MeasurementID, std::string& Fam, std::string& Name, std::string& PName) {
  GuardStep("GetPatInfo MeasurementID=" + std::to_string(MeasurementID), [&] {
    Fam.clear();
    Name.clear();
    PName.clear();
    std::string timeId;  // as ConvertID answers it, from the same row
    {
      plat::db::Transaction tr(MainDatabase(), true);
      // The left join still returns the study when its patient row is missing, so the TimeID is
      // known even if the names are not.
      plat::db::Statement q(tr,
                            "select p.fam, p.name, p.pname, s.inputdatetime from study s left join pacient p on "
                            "p.id=s.pacient_id where s.id=:id");
      q.set("id", MeasurementID);
      if (q.fetch()) {
        Fam = q.row().asText(0);
        Name = q.row().asText(1);
        PName = q.row().asText(2);
        timeId = Base::TimeID(q.row().asDays(3));
      }
      q.close();
      tr.commit();
    }
    // Blanks are filled in before the TimeID is appended, since PName is never empty afterwards.
    // For an unknown study Fam and Name become " " and PName becomes " ,".
    for (std::string* part : {&Fam, &Name, &PName})
      if (part->empty()) *part = " ";
    PName += "," + timeId;
    return 0;
  });
}

TObjectPatient TFBase::GetPatientInfoByOID(std::int32_t ObjectID) {
  return GuardStep("GetPatientInfoByOID ObjectID=" + std::to_string(ObjectID), [&] {
    TObjectPatient patient;
    plat::db::Transaction tr(MainDatabase(), true);
    plat::db::Statement q(tr, "select fam, name, pname, birth_date, gender, card from pacient where id=:id");
    q.set("id", ObjectID);
    if (q.fetch()) {
      const plat::db::Row& r = q.row();
      patient.Name = plat::trimSpaces(r.asText("fam") + " " + r.asText("name") + " " + r.asText("pname"));
      patient.BirthDate = r.asDays("birth_date");
      // Only the value 1 gives true; every other value gives false.
      patient.Gender = r.asInt("gender") == 1;
      patient.Card = r.asText("card");
    }
    q.close();
    tr.commit();
    return patient;
  });
}

bool TFBase::PatientExists(std::int32_t PatientID) {
  plat::db::Transaction tr(MainDatabase(), true);
  plat::db::Statement q(tr, "select count(*) from pacient where id = :p");
  q.set("p", PatientID);
  const bool found = q.fetch() && q.row().asInt(0) > 0;
  q.close();
  tr.commit();
  return found;
}

std::int32_t TFBase::getMaxConsultantID() {
  const auto r =
      plat::db::selectFirst(MainDatabase(), "select max(id) from consultant", {}, plat::db::Access::ReadOnly);
  return r ? static_cast<std::int32_t>(r->asInt(0)) : 0;
}

} // namespace q12
