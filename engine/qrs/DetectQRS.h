// Analysis stage 1: QRS detection. Finds the cardio-cycles of each lead
// group and delineates the QRS complex of every lead in every cycle:
// artefacts and cycles cut off at the record edges or disturbed are
// rejected (CycleMark 3), cycles of deviating form held out (4), beats the
// first search missed inserted (held out); it leaves the cycle tables (Cikl,
// X6, CycleQrsEnd, RR, CycleMark, RhythmCode, MeanRR, LeadRank), the nine QRS
// points and six measures of every lead cycle, the lead marks and templates,
// the isoline tables, and the record values GlobalMeanRR,
// InitialGlobalMeanRR, InitialHeartRate, HeartRate, MinHeartRate,
// MaxHeartRate (per minute; 0 when there is no normal interval),
// MeanNormalRR and IrregularRR for the later stages.
// No arguments; works on the analysis state; reports failure only through
// ErrorFlag, with the text " Мало нормальных комплексов, ЭКГ не подлежит
// анализу " on conclusion channel 0 when a group has fewer than 3 cycles or
// its main lead's template swing is below 18.
#pragma once

namespace q12e {

void DetectQRS();

} // namespace q12e
