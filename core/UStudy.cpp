/*
 * Keeps the change flag in step with edits to a study's codes and ECG list, and fills in zero
 * references through the ordinary setters.
 */
#include "core/UStudy.h"

#include <algorithm>

namespace Q12_NS {

void TStudy::SetKD(const kdArray& KD_in) {
  // Compared before the assignment, since afterwards both arrays would be equal and no change
  // could be seen.
  if (!std::equal(FKD.begin(), FKD.end(), KD_in.begin())) updated = true;
  FKD = KD_in;
}

bool TStudy::AddECG(std::unique_ptr<TECGObject> ecg) {
  FECGs.push_back(std::move(ecg));
  updated = true;
  return true;
}

std::unique_ptr<TECGObject> TStudy::UpdateECG(std::unique_ptr<TECGObject> ecg) {
  updated = true;
  return ReplaceRowByID(FECGs, std::move(ecg));
}

void TStudy::fixFK() {
  if (GetCLINIC_ID() == 0) SetCLINIC_ID(1);
  if (GetCONSULTANT_ID() == 0) SetCONSULTANT_ID(1);
  if (GetDOCTOR_ID() == 0) SetDOCTOR_ID(1);
  if (GetMEDSISTER_ID() == 0) SetMEDSISTER_ID(1);
  if (GetAREA_ID() == 0) SetAREA_ID(1);
  if (GetOTDEL_ID() == 0) SetOTDEL_ID(1);
}

} // namespace Q12_NS
