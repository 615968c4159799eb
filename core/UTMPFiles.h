// TTMPFiles: one row of table tmpfiles, a file attached to an ECG record.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/Build.h"
#include "core/RowClass.h"

namespace Q12_NS {

class TTMPFiles {
public:
  TTMPFiles() = default;
  virtual ~TTMPFiles() = default;

  std::int32_t GetID() const { return FID; }
  void SetID(std::int32_t v) { SetRowField(FID, v, updated); }
  std::int32_t GetECG_ID() const { return FECG_ID; }
  void SetECG_ID(std::int32_t v) { SetRowField(FECG_ID, v, updated); }
  std::string GetFILENAME() const { return FFILENAME; }
  void SetFILENAME(const std::string& v) { SetRowField(FFILENAME, v, updated); }
  byte_array GetFILEDATA() const { return FFILEDATA; }
  // New contents; a file size beyond the new length is cut to it.
  void SetFILEDATA(const byte_array& v);
  // The number of valid bytes of the contents (0 or less: none). A size
  // beyond the contents' length is refused (std::out_of_range), so the
  // contents are set first.
  std::int32_t GetFILESIZE() const { return FFILESIZE; }
  void SetFILESIZE(std::int32_t v);

  bool IsUpdated() const { return updated; }

private:
  std::int32_t FID = 0;
  std::int32_t FECG_ID = 0;
  std::string FFILENAME;
  byte_array FFILEDATA;
  std::int32_t FFILESIZE = 0;
  bool updated = false;
};

} // namespace Q12_NS
