// What the study record needs of the server parts above it, as interfaces
// those parts implement, and the back-end state the record reads and writes.
//
// The record sits at the bottom of the server: the back-end, the intake and
// everything else build on it, so it reaches them only through what is
// declared here. The catalogue (service/backend/katalog.cpp), the back-end
// form (service/backend/Base.cpp) and the intake's work form
// (service/intake/ECGWork.cpp) register their implementation when their unit
// is part of the program; a part that registered none counts as not set up.
#pragma once
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Checked.h"
#include "platform/DateTime.h"
#include "platform/db/Db.h"

namespace q12 {

class TPacientInfo;
class TPatient;

namespace RecordHost {

// The catalogue's loads of a study (TFKatalog).
class TCatalogue {
public:
  virtual ~TCatalogue() = default;
  // Whether the catalogue is set up.
  virtual bool Ready() const = 0;
  virtual void LoadDan(plat::db::Database& db, TPacientInfo& Pacient, std::int32_t id_s) = 0;
  virtual void fillPatientDTA(const TPatient& PatientData, std::int32_t lc) = 0;
  virtual void LoadOtv(plat::db::Database& db, std::int32_t id_s, plat::Arr<std::int32_t, 1, 12>& otv,
                       std::int16_t& strok_v, std::int16_t& ecg_type_v) = 0;
};

// The back-end form's part (TFBase).
class TBackEnd {
public:
  virtual ~TBackEnd() = default;
  // Whether the back-end form is set up.
  virtual bool Ready() const = 0;
  // Whether the study is the current study of the back-end's analysis object.
  virtual bool IsCurrentStudy(std::int32_t StudyID) const = 0;
  // The highest consultant id of the main database.
  virtual std::int32_t MaxConsultantID() = 0;
  // The base ECG of the last comparison the engine answered.
  virtual void SetBaseECGID(std::int32_t StudyID) = 0;
};

// The intake's work form (TFECGWork).
class TWorkForm {
public:
  virtual ~TWorkForm() = default;
  // Whether the form's work mode takes the 30-second long lead (mode 7).
  virtual bool ThirtySecondMode() const = 0;
};

// The registered implementations; null until their part registers.
extern TCatalogue* Catalogue;
extern TBackEnd* BackEnd;
extern TWorkForm* WorkForm;

// The set-up catalogue and back-end form, null when not set up.
TCatalogue* ReadyCatalogue();
TBackEnd* ReadyBackEnd();

} // namespace RecordHost

namespace Base {
// The current patient's analysable studies (GetListID) or the studies of
// the current engine request, and the registration time of each entry of
// StudyList from GetListID.
extern std::vector<std::int32_t> StudyList;
extern std::vector<plat::TDateTime> DateStudyList;
// Conclusion-code text of the last engine result.
extern std::string EKCodes;
// Patient id of the last registration (0: none), given to the study
// record's registration as the patient to update.
extern std::int32_t LastPatID;
// Study id of the last registration.
extern std::int32_t AddrStudyID;
// True once the main database is open.
extern bool KatCreated;
} // namespace Base

namespace ECGWork {
// Test types (0..15) of the additional registrations of the study loaded last.
extern std::bitset<16> SetOfTests;
} // namespace ECGWork

} // namespace q12
