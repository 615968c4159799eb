#include "engine/rules/EcgSeries.h"

#include "engine/interface/CGMProcessor.h"
#include "engine/state/SeriesState.h"

namespace q12e {

// SEAM: the series conclusion (base choice, series counters, the repeated
// comparison with the base ECG and the series phrase writer) is built with
// the coding-rule subsystem. Until then it only records which item it was
// called for; the base ECG stays the item just before (PrevEcgNumber,
// PrevEcgDate as the pair left them), channel 2 and the base line list stay
// empty.
void BuildSeriesConclusion(int index, TCGMProcessor& /*engine*/) { SeriesIndex = index; }

} // namespace q12e
