#include "engine/rules/EcgSeries.h"

#include "platform/DateTime.h"

namespace q12e {

// SEAM: the series conclusion (base choice, series counters, the repeated
// comparison with the base ECG and the series phrase writer) is built with
// the coding-rule subsystem. Until then it only records which item it was
// called for; the base ECG stays the item just before (PrevEcgNumber,
// PrevEcgDate as the pair left them), channel 2 and the base line list stay
// empty.
void BuildSeriesConclusion(int index, TSeriesHost& /*engine*/) { SeriesIndex = index; }

std::string SeriesDateText(int index) {
  const plat::TDateTime d = SeriesDates.at(static_cast<std::size_t>(index));
  return plat::formatDateTime("dd.mm.yy", d);
}

} // namespace q12e
