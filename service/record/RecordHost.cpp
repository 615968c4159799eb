/*
 * Defines the process-wide pointers and back-end state that the header only declares; the pointers
 * start null, so both Ready functions answer null until an implementation is registered and
 * reports itself ready.
 */
#include "service/record/RecordHost.h"

namespace q12 {

namespace RecordHost {
TCatalogue* Catalogue = nullptr;
TBackEnd* BackEnd = nullptr;
TWorkForm* WorkForm = nullptr;

TCatalogue* ReadyCatalogue() { return Catalogue && Catalogue->Ready() ? Catalogue : nullptr; }
TBackEnd* ReadyBackEnd() { return BackEnd && BackEnd->Ready() ? BackEnd : nullptr; }
} // namespace RecordHost

namespace Base {
std::vector<std::int32_t> StudyList;
std::vector<plat::TDateTime> DateStudyList;
std::string EKCodes;
std::int32_t LastPatID = 0;
std::int32_t AddrStudyID = 0;
bool KatCreated = false;
} // namespace Base

namespace ECGWork {
std::bitset<16> SetOfTests;
} // namespace ECGWork

} // namespace q12
