#include "engine/qrs/Preparation.h"

namespace q12e {

// SEAM: the preparation passes come with the signal preparation; see the header.
void PrepareLead(int /*row*/) {}
void FilterLead(int /*row*/) {}
void FilterLead500(int /*row*/) {}

} // namespace q12e
