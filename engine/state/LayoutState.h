// Analysis state, group "layout": the lead layout and the geometry of the
// loaded record, the record's flags and modes, and the per-record limits
// that follow the lead count. The item parse and the driver set the layout
// values before a record is loaded; the sample loader and its set-up
// (SetLeadOrder, ResetAnalysisState) the rest.
#pragma once
#include <cstdint>

#include "engine/state/StateBase.h"

namespace q12e {

// Lead numbers in processing order, read as GroupCount groups of LeadsPerGroup
// leads: lead j of group g is LeadOrder[(g-1)*LeadsPerGroup + j]. The item
// parse first copies the lead code of each recorded channel here; SetLeadOrder
// then fixes the order.
extern plat::Arr<I16, 1, MaxLeads> LeadOrder;

// Leads recorded together in one group (Otved.Strok1: 12, 6, 4 or the recorded
// lead count; 1 = one channel; 4 in the layout of three groups).
extern I16 LeadsPerGroup;

// Number of lead groups recorded one after another, 1..3.
extern I16 GroupCount;

// Leads analysed in all groups together: 12 for the layouts of two groups of
// six and three groups of four, else LeadsPerGroup. Not the channel count
// LeadsCount of the ECG record and the study record, nor the EDF reader's
// signal count.
extern plat::U8 LeadCount;

// A second cell with the same value, for the stages that read it.
extern plat::U8 LeadCountCopy;

// Three-character name of each lead number (not position in LeadOrder): "I",
// "II", "III", "AVR", "AVL", "AVF", "V1".."V6", length-prefixed Windows-1251.
extern plat::Arr<ShortStr<3>, 1, MaxLeads> LeadLabels;

// Lead-layout mode of the loaded ECG: 0 standard, 1 six limb leads, 2 four
// channels in three groups, 5 four or fewer channels (4 is tested by some
// stages but never set).
extern plat::U8 AnalysisMode;

// Rate of the loaded record: 250, 500 or 1000 per second; 500 after a
// 1000-Hz record has been halved; 250 after a record of another rate was
// resampled to the analysis rate.
extern I16 SampleRate;

// SampleRate x the record's length in seconds (limited to the samples the
// record holds), before any halving.
extern std::int32_t TotalSamples;

// Samples per lead of PrepBuf500: TotalSamples at 500 Hz, TotalSamples div 2
// after a 1000-Hz record has been halved, 0 otherwise. The 500-Hz passes use
// it as their length.
extern std::int32_t TotalSamples500;

// Analysed samples per lead at 250 per second, at most 15,000 (no lower
// bound: a short record keeps its length).
extern std::int32_t SampleCount;

// max(SampleCount, 2,500): the samples the stages scan and copy into
// LeadWorkBuf.
extern std::int32_t WorkCount;

// WorkCount + 200.
extern std::int32_t WorkCountMargin;

// SampleCount / 2,500: the record length in units of 10 s ("k per 10 s" of a
// limit is k x RecordUnits).
extern float RecordUnits;

// Lead layout of the loaded ECG (Strok1, Ot1[1..12], nkat_w, ecg_type).
extern Otved oo;

// The patient card of the loaded ECG is Glob's `ish` (kd1, kd2, dni, POL,
// kons, ads, add, medik, Q = the abbreviated conclusion text).

// Age in whole years at the current ECG's recording date.
extern I16 PatientAge;

// 1 = the ECG cannot be analysed; no further stage runs.
extern plat::U8 ErrorFlag;

// The item is a calibration (verification) recording ("Poverka"); the cell is
// Glob's Pove.
inline plat::U8& CalibrationMode = Pove;

// 1 = paced ECG ("ivr" = "1", or kd1 or kd2 = 21).
extern plat::U8 PacemakerMode;

// Flag of the record block copied in with the spike table (no source sets it).
extern plat::U8 SpikeFlag;

// Spike table: positions of pacing spikes in AnSignal (the list ends at the
// first entry that is not positive) and three widths each. No source fills it
// yet.
extern plat::Arr<std::int32_t, 1, 20> SpikePos;
extern plat::Arr2<I16, 1, 20, 1, 3> SpikeWidth;

// The 500-Hz record was interpolated from 250 Hz; the cell is Glob's Roh.
inline bool& Upsampled250 = Roh;

// 0 after the engine reset, 1 while a request runs.
extern plat::U8 ClientType;

// Trace switches of stages 1, 2, 3 and of the P search: traces are built
// only above 0 and go nowhere; the reset sets them to 0 and nothing raises them.
extern I16 TraceLevel;
extern I16 CycleTraceLevel;
extern I16 DelineationTraceLevel;
extern I16 PSearchTraceLevel;

// Lead-count limits by LeadsPerGroup.
extern plat::Arr<I16, 1, 8> RowLimits;

// Two factors by LeadsPerGroup; [2] is the P-weight limit.
extern plat::Arr<float, 1, 2> RowFactors;

// Flutter limits by LeadCount.
extern plat::Arr<I16, 1, 3> FibrillationLimits;

// 1 when kd1, kd2, DynClass1 or DynClass2 is 6, 7 or 12.
extern plat::U8 InfarctionHistory;

// The pacing-spike cells of the lead cycle in hand of a paced ECG: [2] the
// width of the ventricular spike the terminal-QRS delineation found (or its
// distance to the QRS onset), [4] cleared with it; [1] and [3] stay 0. Set
// to 0 by the analysis set-up of a paced ECG; not kept per lead cycle.
extern plat::Arr<I16, 1, 4> PacingOffsets;

} // namespace q12e
