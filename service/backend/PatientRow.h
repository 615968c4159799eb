// The fields of a patient row that a registration takes over.
#pragma once
#include <string>

#include "platform/DateTime.h"

namespace q12 {

// The patient fields of a patient row that the tele-ECG registration takes
// when its folder names no patient.
struct TObjectPatient {
  std::string Name;  // surname, first name and patronymic, single blanks, trimmed
  plat::TDateTime BirthDate = 0;
  bool Gender = false;  // true for male
  std::string Card;
};

} // namespace q12
