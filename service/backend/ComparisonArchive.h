// The comparison archive of the back-end and the catalogue (the studies of
// a patient in the city archive).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/DateTime.h"

namespace q12::Base {

// One study of the comparison archive of a patient.
struct TDynamFromArch {
  std::int32_t N = 0;
  std::string FIO;
  plat::TDateTime Date = 0;
  std::int32_t BirthYear = 0;
  std::string Sex;
  std::string Comment;
  std::string Doctor;
  std::string Area;
};
// The back-end's comparison archive (nothing fills it: the archive
// database is never opened).
extern std::vector<TDynamFromArch> DynArch;

} // namespace q12::Base
