/*
 * Keeps a record's attached files in the order they were added and hands them out by checked
 * position.
 */
#include "core/UECGObject.h"

#include <stdexcept>

namespace Q12_NS {

void TECGObject::AddTMPFile(std::unique_ptr<TTMPFiles> tmpFilesEnt) { FTmpFilesList.push_back(std::move(tmpFilesEnt)); }

TTMPFiles& TECGObject::GetTMPFile(std::int32_t id) {
  // With two files, 0 and 1 pass; -1 and 2 throw.
  if (id < 0 || id >= GetTMPFilesCount())
    throw std::out_of_range("List index out of bounds (" + std::to_string(id) + ")");
  return *FTmpFilesList[static_cast<std::size_t>(id)];
}

} // namespace Q12_NS
