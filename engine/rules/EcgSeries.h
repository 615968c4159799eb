// Unit EcgSeries: the conclusion over a series of ECGs of one patient.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/PacientInfoEngine.h"
#include "engine/state/SeriesState.h"

namespace q12e {

// The engine object as the series conclusion works with it: the request's
// items, the two study records of the pair, the results kept per item, the
// base line list, and the item parse and pair driver it runs again for
// earlier items. The engine object of the driver (TCGMProcessor,
// engine/interface/CGMProcessor.h) is one.
class TSeriesHost {
public:
  virtual ~TSeriesHost() = default;

  std::unique_ptr<TPacientInfo> Current;   // the current ECG of the pair
  std::unique_ptr<TPacientInfo> Previous;  // the previous ECG of the pair
  std::vector<std::string> Items;          // the item texts of the request (UTF-8 bytes)
  std::vector<TDinamicParams> DinamicParams;  // one per request item
  std::vector<std::string> BaseLines;      // channel-0 lines of the comparison with the base ECG

  // Parse and import of a request item into rec as the current ECG, and as
  // the previous ECG of the pair.
  virtual void LoadECGDataVUVUZ(std::string_view item, TPacientInfo& rec) = 0;
  virtual void ParsePreviousECGItem(std::string_view item, TPacientInfo& rec) = 0;
  // Analyses the pair of the two study records: the previous ECG (when its
  // number is above 0), then the current one, with their coding rules.
  virtual void ProcessECGPair() = 0;
};

// Builds the series conclusion for request item `index` (0-based) after the
// series pass analysed that item's pair without failure: sets SeriesIndex;
// may load and analyse earlier items again through the engine object
// (LoadECGDataVUVUZ, ParsePreviousECGItem, ProcessECGPair); reads the series
// dates (SeriesDateText); reads and writes the series fields of the engine
// object's TDinamicParams and SeriesCounters; writes the series texts to
// conclusion channel 2; copies the channel-0 lines of a comparison with the
// base ECG into the engine object's base line list. Afterwards PrevEcgNumber
// and PrevEcgDate name the base ECG, and Din1, Cikl, ish.Q, zu and tpr
// describe item `index` again.
void BuildSeriesConclusion(int index, TSeriesHost& engine);

// unitCGMProcessor.SeriesDateText: the recording date of series item
// `index` (SeriesDates) as "dd.mm.yy". An index outside the series dates
// raises std::out_of_range.
std::string SeriesDateText(int index);

} // namespace q12e
