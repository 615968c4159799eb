#include "engine/rules/DynamicConclusion.h"

namespace q12e {

// SEAM: the comparison with the previous ECG (the comparison tables ud0 ..
// ud92, the code-change lines, the localisation, voltage and repolarisation
// comparison) is built with the comparison subsystem. Until then the
// current ECG of a pair gets its own conclusion only: CitoLevel stays 0 and
// channel 0 gets no comparison lines.
void BuildDynamicConclusion() {}

} // namespace q12e
