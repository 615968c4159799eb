// TECGObject: one row of table ecg, an ECG registration of a study, with
// the files attached to it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Build.h"
#include "core/UTMPFiles.h"
#include "platform/DateTime.h"

namespace Q12_NS {

class TECGObject {
public:
  TECGObject() = default;
  virtual ~TECGObject() = default;
  TECGObject(const TECGObject&) = delete;
  TECGObject& operator=(const TECGObject&) = delete;

  // Properties: Get<name> and Set<name>; the column is the same name except
  // ECGTYPE ("TYPE") and LENGTHSEC (LENGHTSEC). TEST_ID is stored as NULL
  // and loaded as 0; AMPLITUDE is loaded, never written.
#define Q12_ECG_FIELDS(X)                                \
  X(std::int32_t, ID, FID)                               \
  X(std::int32_t, STUDY_ID, FSTUDY_ID)                   \
  X(std::int32_t, TEST_ID, FTEST_ID)                     \
  X(std::int16_t, ECGTYPE, FECGTYPE)                     \
  X(plat::TDateTime, INPUTDATETIME, FINPUTDATETIME)      \
  X(std::int16_t, LEADS_COUNT, FLEADS_COUNT)             \
  X(std::int16_t, STROK, FSTROK)                         \
  X(std::int16_t, LENGTHSEC, FLENGTHSEC)                 \
  X(std::int16_t, FREQUENCY, FFREQUENCY)                 \
  X(std::int16_t, AMPLITUDE, FAMPLITUDE)                 \
  X(byte_array, LEADS, FLEADS)                           \
  X(std::int16_t, ELECTRODESCONTROL, FELECTRODESCONTROL) \
  X(std::int16_t, NEB, FNEB)                             \
  X(std::string, COMMENT, FCOMMENT)                      \
  X(byte_array, ECGDATA, FECGDATA)                       \
  X(std::int32_t, QRSCOUNT, FQRSCOUNT)                   \
  X(byte_array, QRSDATA, FQRSDATA)                       \
  X(std::int16_t, VISLEAD, FVISLEAD)                     \
  X(std::int32_t, BREATH, FBREATH)
#define X(T, P, F)               \
  T Get##P() const { return F; } \
  void Set##P(const T& v) { SetRowField(F, v, updated); }
  Q12_ECG_FIELDS(X)
#undef X

  bool IsUpdated() const { return updated; }

  // Appends an attached file and takes it over; the change flag stays.
  void AddTMPFile(std::unique_ptr<TTMPFiles> tmpFilesEnt);
  // The attached file at 0-based position id (still owned by this record);
  // std::out_of_range outside the list.
  TTMPFiles& GetTMPFile(std::int32_t id);
  std::int32_t GetTMPFilesCount() const { return static_cast<std::int32_t>(FTmpFilesList.size()); }

private:
#define X(T, P, F) T F{};
  Q12_ECG_FIELDS(X)
#undef X
  std::vector<std::unique_ptr<TTMPFiles>> FTmpFilesList;
  bool updated = false;
};

} // namespace Q12_NS
