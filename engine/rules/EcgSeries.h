// Unit EcgSeries: the conclusion over a series of ECGs of one patient.
#pragma once

namespace q12e {

class TCGMProcessor;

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
void BuildSeriesConclusion(int index, TCGMProcessor& engine);

} // namespace q12e
