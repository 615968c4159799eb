// The analysis state of the engine: every table and value that the sample
// loader, the analysis stages, the coding rules, the series conclusion and
// the result builders share. The stages are procedures without parameters;
// they work on these process-wide tables, so each item exists exactly once.
// It is declared in the header of the state group that fills it (the groups
// of the state dump, engine/state/StateDump.h):
//
//   LayoutState.h   layout  lead layout, record geometry, flags and limits
//   SignalState.h   signal  the sample buffers
//   BeatState.h     beats   signal preparation and the R-vertex search
//   Stage1State.h   stage1  QRS detection
//   Stage2State.h   stage2  cardio-cycles
//   Stage3State.h   stage3  wave delineation
//   Stage4State.h   stage4  measurements and rhythm analysis
//   RecordState.h   record  the measurement record and the conclusion codes
//   RulesState.h    rules   the coding pass
//   SeriesState.h   series  the compared ECG, the dynamic conclusion, the series
//
// AnalysisState.h includes them all. The other names under which an item is
// known are listed in engine/state/Glossary.md.
//
// Conventions of every table:
//  - indices are 1-based with the declared bounds and range-checked (plat::Arr,
//    Arr2, Arr3): leads 1..12 (1 I, 2 II, 3 III, 4 aVR, 5 aVL, 6 aVF, 7..12
//    V1..V6), lead groups 1..3, cycles 1..300 or 0..300, samples 1..70,000;
//  - 16-bit and 8-bit cells are plat::I16 / plat::U8: a store of a value that
//    does not fit raises plat::RangeError, which fails the analysis of that
//    ECG (the driver reports it), never the process;
//  - positions and durations are samples of the analysis signal at 250 per
//    second (4 ms each), 0 = none; a rate per minute is 15000 / interval;
//    amplitudes are signal units of 0.01 mV (the measurement record and the
//    per-cycle wave parameters hold mm at 10 mm/mV = signal units / 10, and
//    seconds); -32000 marks a sample without a value; -100 a slope not measured.
//
// Lifetimes (ClearRecordState, ClearRequestState, ResetEngineState below):
//  - layout and request values, set by the item parse and the driver before
//    a record is loaded, keep their values until they are set again;
//  - record tables (everything the loader and the stages write for one ECG)
//    are cleared when the loader starts on a record, so no stage ever sees
//    values or samples of an ECG loaded before;
//  - pair and series values (the compared ECG, the series pass) are kept for
//    the whole request and cleared at its start.
//
// Items that the shared units declare themselves are part of this state but
// are not declared again here: of core/Glob.h (the engine's own build of
// unit Glob) the record types Tpar, Ishod, Otved, Zaklu, the phrase tables
// (Fraz, Par, Otv, Elos, ...) and the globals tpr, tpr2, zu, ish, Cikl,
// Path2, Pove (= CalibrationMode) and Roh (= Upsampled250); of the
// reference-table loader the reference tables and their rule state (Sl, Ml,
// Su, Y1..Y9, Nomm5, din, Din1, Din2, rez_din = DynResult, rez_pred =
// PredDynResult, MU*, MD*, Up, MUt, U92, ku, kud, ...). Glob's other
// engine-build globals (vozr, Peismek, iwr, imp_, Notv, Strok, T, Ti, ...)
// are the server's cells and play no part in the analysis.
#pragma once
#include <cstdint>

#include "core/Glob.h"
#include "core/StringConv.h"
#include "core/Us_glob.h"
#include "platform/Checked.h"
#include "platform/DateTime.h"

namespace q12e {

using plat::I16;
using plat::TDateTime;

inline constexpr int MaxLeads = 12;
inline constexpr int MaxGroups = 3;
inline constexpr int MaxCycles = 300;
inline constexpr long MaxSamples = 70000;      // samples per lead of every sample buffer
inline constexpr int AnalysisRate = 250;       // samples per second of InSignal and AnSignal
inline constexpr long MaxAnalysedSamples = 15000;  // 60 s: the cap of SampleCount
inline constexpr long MinWorkCount = 2500;     // 10 s: the stages scan at least this many samples
inline constexpr int NoSample = -32000;        // a sample or point without a value

// Table shapes.
template <class T>
using PerLead = plat::Arr<T, 1, MaxLeads>;
template <class T>
using PerGroup = plat::Arr<T, 1, MaxGroups>;
template <class T>
using LeadCycleSlots = plat::Arr2<T, 1, MaxLeads, 0, MaxCycles>;   // [lead][cycle 0..300]
template <class T>
using LeadCycleTable = plat::Arr2<T, 1, MaxLeads, 1, MaxCycles>;   // [lead][cycle 1..300]
template <class T>
using GroupCycleTable = plat::Arr2<T, 1, MaxGroups, 1, MaxCycles>; // [group][cycle 1..300]
template <class T>
using GroupCycleSlots = plat::Arr2<T, 1, MaxGroups, 0, MaxCycles>; // [group][cycle 0..300]
using SampleBuffer = plat::Arr2<I16, 1, MaxLeads, 1, MaxSamples>;                     // [lead][sample]
using LeadBuffer = plat::Arr<I16, 1, MaxSamples>;                                    // one lead

// ---- Lifetimes --------------------------------------------------------------
//
// The state's storage is static and kept for the life of the process; the
// clears below reset it in place. The sample tables (the 12 x 70,000 sample
// buffers and the one-lead work buffer, 10 MB of the 11.7 MB of record
// tables) are cleared only over the sample positions a record used: the
// sample loader names them (SetRecordSampleExtent) once it knows the
// record's geometry, and the loader and the stages write these tables only
// at positions 1..max(TotalSamples, WorkCountMargin). Where no record named
// its extent since the last clear (an engine reset, tables filled by other
// code) a clear covers the whole tables. Every other record table is
// cleared whole.

// Clears every record table (everything but the layout values the item
// parse and the driver set before the load: LeadOrder, LeadsPerGroup,
// GroupCount, LeadCount, LeadCountCopy, LeadLabels, AnalysisMode,
// CalibrationMode, PacemakerMode, ClientType, PatientAge, EcgNumber,
// DynClass1, DynClass2, SeriesCodeCount; and the pair and series values).
// The sample loader calls it first.
void ClearRecordState();
// The sample loader: the record it loads uses the sample positions
// 1..samples of the sample tables (its TotalSamples and WorkCountMargin).
// The next clear of the record tables clears these positions.
void SetRecordSampleExtent(long samples);
// The sample positions 1..n of the sample tables that may hold values now:
// what the next clear of the record tables clears.
long RecordSampleSpan();
// Clears the values of the compared ECG of a pair (PrevState, tpr2,
// PrevLeadTotal, PrevEcgType, PrevLeadPresent, PrevEcgNumber, PrevEcgDate).
// The driver calls it when a pair starts, so a pair whose previous ECG is
// not analysed never reads those of an earlier pair.
void ClearPairState();
// Clears the pair values and the series values (Din2, rez_pred,
// BaseDynResult, CodeLeads, the series counters, dates and writer state).
// The driver calls it when a request starts.
void ClearRequestState();
// Everything at once: record, request and layout values.
void ResetEngineState();
// ResetEngineState at the start of a processing call of the exports, which
// write nothing into the sample tables before the sample loader runs: the
// loader's first clear of the call then has none of them to clear again.
void StartRequestState();

} // namespace q12e
