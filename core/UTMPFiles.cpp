/*
 * Keeps the file size from exceeding the bytes held: shorter data lowers it, and a larger size is
 * refused, so data must be set before its size.
 */
#include "core/UTMPFiles.h"

#include <stdexcept>
#include <string>

namespace Q12_NS {

void TTMPFiles::SetFILEDATA(const byte_array& v) {
  SetRowField(FFILEDATA, v, updated);
  // Ten new bytes under a size of 25 make it 10.
  if (FFILESIZE > static_cast<std::int64_t>(FFILEDATA.size()))
    SetRowField(FFILESIZE, static_cast<std::int32_t>(FFILEDATA.size()), updated);
}

void TTMPFiles::SetFILESIZE(std::int32_t v) {
  if (v > static_cast<std::int64_t>(FFILEDATA.size()))
    throw std::out_of_range("file size " + std::to_string(v) + " beyond the " + std::to_string(FFILEDATA.size()) +
                            " bytes of the file data");
  SetRowField(FFILESIZE, v, updated);
}

} // namespace Q12_NS
