/*
 * Makes GUID text through the platform's COM layer, reporting its standard exceptions as one
 * runtime_error.
 */
#include "core/Guid.h"

#include <stdexcept>

#include "platform/Com.h"

namespace Q12_NS {

std::string GenerateGUID() {
  try {
    return plat::com::guidText(plat::com::newGuid());
  } catch (const std::exception&) {
    throw std::runtime_error("could not create GUID");
  }
}

} // namespace Q12_NS
