#include "service/intake/ECGWork.h"

namespace q12::ECGWork {

std::bitset<16> SetOfTests;
std::unique_ptr<TFECGWork> FECGWork;

} // namespace q12::ECGWork
