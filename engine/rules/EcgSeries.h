// Unit EcgSeries: the conclusion over a series of ECGs of one patient.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/PacientInfoEngine.h"
#include "engine/state/SeriesState.h"

namespace q12e {

// The item texts of a request. They are read, never changed in place: each
// change replaces or adds whole items and moves the generation on, so what
// is derived from the items (the engine object's parsed items) can tell it
// no longer holds.
class TRequestItems {
public:
  TRequestItems& operator=(std::vector<std::string> items) {
    items_ = std::move(items);
    ++generation_;
    return *this;
  }
  void push_back(std::string item) {
    items_.push_back(std::move(item));
    ++generation_;
  }
  void clear() {
    items_.clear();
    ++generation_;
  }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const std::string& operator[](std::size_t i) const { return items_[i]; }
  std::vector<std::string>::const_iterator begin() const { return items_.begin(); }
  std::vector<std::string>::const_iterator end() const { return items_.end(); }
  std::uint64_t generation() const { return generation_; }

private:
  std::vector<std::string> items_;
  std::uint64_t generation_ = 0;
};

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
  TRequestItems Items;                     // the item texts of the request (UTF-8 bytes)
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
// series pass analysed that item's pair without failure: analyses the item
// again with the item before it (LoadECGDataVUVUZ, ParsePreviousECGItem,
// ProcessECGPair), updates the series counters, keeps the item's results and
// its comparison with the item before (PredResult, rez_pred), chooses its
// base item, compares it with the base item when that is older than the item
// before (BaseResult, BaseDynResult; the channel-0 lines of that comparison
// go into the engine object's base line list, PrevEcgNumber and PrevEcgDate
// name the base) and writes the series texts into conclusion channel 2. An
// index outside the items only empties channel 2. Item 0 starts the series
// (StartSeries).
void BuildSeriesConclusion(int index, TSeriesHost& engine);

// The start of a list request's series: the counters, the kept comparisons
// (rez_pred, BaseDynResult), the base and the series class of an earlier
// list are cleared.
void StartSeries();

// Whole days between the recording dates of items a and b (SeriesDates),
// rounded half to even.
int DaysBetween(int a, int b);

// Every lead of the current ECG's lead order is in the candidate's lead set
// (lead 6 of ecg_type 6 counted as lead 13).
bool LeadSetCovers(const Otved& candidate);

// Whether a base may be chosen, given the QRS width of the current ECG
// against the item before it (tpr2, Din2): `wide` the current ECG has a
// wide-QRS code (24, 25, 44), `has35or55` it has code 35 or 55.
bool BaseQrsCompatible(bool wide, bool has35or55);

// The base item of item k (at least 1): SeriesBaseIndex, BaseNumber of item
// k, PredLeadsMatch, BaseLeadsMatch. Reads the kept results of the earlier
// items; leaves rez_din holding a kept comparison as scratch.
void ChooseSeriesBase(int k, TSeriesHost& engine);

// unitCGMProcessor.SeriesDateText: the recording date of series item
// `index` (SeriesDates) as "dd.mm.yy". An index outside the series dates
// raises std::out_of_range.
std::string SeriesDateText(int index);

} // namespace q12e
