// EcgAnalysis.ApplyCodingRules: the coding rules of an analysed ECG.
#include "engine/rules/EcgAnalysis.h"

namespace q12e {

// SEAM: the coding rules (the rule interpreter, the code-set rules, the
// phrase writer and the dynamic conclusion) are built with the coding-rule
// subsystem. Until then the analysed ECG keeps what RunAnalysis left: no
// conclusion codes (zu all 0), an empty conclusion text, channel 0 as the
// stages wrote it, Din1 and CitoLevel unchanged, ErrorFlag clear.
void ApplyCodingRules() {}

} // namespace q12e
