// The analysis state of the engine: every table and value that the sample
// loader, the analysis stages, the coding rules, the series conclusion and
// the result builders share. The stages are procedures without parameters;
// they work on these process-wide tables, so each name exists exactly once,
// here. Beside each item stand the other names under which the same thing
// is known, so code written from any description finds its cell.
//
// Conventions of every table below:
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
// Lifetimes (see ClearRecordState, ClearRequestState, ResetEngineState):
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
#include <string>
#include <vector>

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
template <class T> using PerLead = plat::Arr<T, 1, MaxLeads>;
template <class T> using PerGroup = plat::Arr<T, 1, MaxGroups>;
template <class T> using LeadCycleSlots = plat::Arr2<T, 1, MaxLeads, 0, MaxCycles>;   // [lead][cycle 0..300]
template <class T> using LeadCycleTable = plat::Arr2<T, 1, MaxLeads, 1, MaxCycles>;   // [lead][cycle 1..300]
template <class T> using GroupCycleTable = plat::Arr2<T, 1, MaxGroups, 1, MaxCycles>; // [group][cycle 1..300]
template <class T> using GroupCycleSlots = plat::Arr2<T, 1, MaxGroups, 0, MaxCycles>; // [group][cycle 0..300]
using SampleBuffer = plat::Arr2<I16, 1, MaxLeads, 1, MaxSamples>;                     // [lead][sample]
using LeadBuffer = plat::Arr<I16, 1, MaxSamples>;                                    // one lead

// ===========================================================================
// 1. Lead layout and record geometry
// ===========================================================================

// Lead numbers in processing order, read as GroupCount groups of
// LeadsPerGroup leads: lead j of group g is LeadOrder[(g-1)*LeadsPerGroup + j].
// The item parse first copies the lead code of each recorded channel here;
// SetLeadOrder then fixes the order. Also: "lead processing order".
extern plat::Arr<I16, 1, MaxLeads> LeadOrder;

// Leads recorded together in one group (Otved.Strok1: 12, 6, 4 or the
// recorded lead count; 1 = one channel; 4 in the layout of three groups).
// Also: LeadCount (meaning leads per row, in the interface and preparation
// descriptions), Strok1, "row count", "lead count per group".
extern I16 LeadsPerGroup;

// Number of lead groups recorded one after another, 1..3.
// Also: RowCount (rows of the lead order), istl (as a group index).
extern I16 GroupCount;

// Leads analysed in all groups together: 12 for the layouts of two groups of
// six and three groups of four, else LeadsPerGroup.
// Also: LeadTotal, "lead total", TotalLeads. Not the channel count LeadsCount
// of the ECG record and the study record, nor the EDF reader's signal count.
extern plat::U8 LeadCount;
// A second cell with the same value, for the stages that read it.
// Also: AnalysedLeadCount.
extern plat::U8 LeadCountCopy;

// Three-character name of each lead number (not position in LeadOrder):
// "I", "II", "III", "AVR", "AVL", "AVF", "V1".."V6", length-prefixed
// Windows-1251. Also: LeadLabel.
extern plat::Arr<ShortStr<3>, 1, MaxLeads> LeadLabels;

// Lead-layout mode of the loaded ECG: 0 standard, 1 six limb leads, 2 four
// channels in three groups, 5 four or fewer channels (4 is tested by some
// stages but never set). Also: LayoutMode (where the byte is meant; the
// engine object's own LayoutMode is another value).
extern plat::U8 AnalysisMode;

// Rate of the loaded record: 250, 500 or 1000 per second; 500 after a
// 1000-Hz record has been halved; 250 after a record of another rate was
// resampled to the analysis rate.
extern I16 SampleRate;
// SampleRate x the record's length in seconds (limited to the samples the
// record holds), before any halving. Also: "samples per lead at 500 Hz".
extern std::int32_t TotalSamples;
// Samples per lead of PrepBuf500: TotalSamples at 500 Hz, TotalSamples div 2
// after a 1000-Hz record has been halved, 0 otherwise. The 500-Hz passes use
// it as their length.
extern std::int32_t TotalSamples500;
// Analysed samples per lead at 250 per second, at most 15,000 (no lower
// bound: a short record keeps its length).
extern std::int32_t SampleCount;
// max(SampleCount, 2,500): the samples the stages scan and copy into
// LeadWorkBuf. Also: "working length", AnalysedCount, AnalysisLength.
extern std::int32_t WorkCount;
// WorkCount + 200. Also: PaddedSampleCount, SampleLimit, ExtendedLength.
extern std::int32_t WorkCountMargin;
// SampleCount / 2,500: the record length in units of 10 s ("k per 10 s" of a
// limit is k x RecordUnits). Also: DurationFactor, SpanUnits, F, s, scale,
// LengthScale, R.
extern float RecordUnits;

// Lead layout of the loaded ECG (Strok1, Ot1[1..12], nkat_w, ecg_type).
// Also: Otved, the study record's OO, the series record field Leads.
extern Otved oo;
// The patient card of the loaded ECG is Glob's `ish` (kd1, kd2, dni, POL,
// kons, ads, add, medik, Q = the abbreviated conclusion text).
// Also: Glob.ish, Ishod.
// Age in whole years at the current ECG's recording date. Also: "patient age".
extern I16 PatientAge;

// ===========================================================================
// 2. Sample buffers (static, 12 leads x 70,000 samples each)
// ===========================================================================

// Analysis input at 250 per second.
extern SampleBuffer InSignal;
// Prepared analysis signal, 250 per second, 0.01 mV; the stages read it.
// Samples behind the analysed length are free (the averaged complexes are
// measured there). Also: A[x], AN(p), sig(p).
extern SampleBuffer AnSignal;
// The record at 500 per second (500-Hz input, or 1000-Hz input halved).
extern SampleBuffer PrepBuf500;
// Copy of a 1000-Hz record.
extern SampleBuffer PrepBuf1000;
// Filtered signal handed back to the study record (250-Hz samples for
// 250-Hz records, 500-Hz samples after the 500-Hz passes). Also: "the
// filtered 500-Hz signal".
extern SampleBuffer PrepBufFiltered;
// Reduced point signal built by stage 2 (-32000 = no point). Also: S[x],
// S(p), level(p).
extern SampleBuffer SparseSignal;
// The one-lead work buffer (every user fills it before reading).
// Also: QrsWorkBuf, LeadBuf, PrepBuf, buffer[...], b[], x(...).
extern LeadBuffer LeadWorkBuf;
// 200-sample mean beat per lead (sample PreRefWindow is the fiducial);
// rebuilt by the choice of similar cycles over the same window.
// Also: AvgPWave, "mean complex".
extern plat::Arr2<I16, 1, MaxLeads, 1, 200> AveragedComplex;

// ===========================================================================
// 3. Per-beat tables: lead x cycle, stages 1 and 2 ([lead][cycle 0..300];
//    slot 0 belongs to the lead's averaged complex or reference record)
// ===========================================================================

// The nine points of the lead's complex in a cycle, in this order (the
// order of CycleWavePoints): onset; start of the R upstroke (Q nadir); top
// and trough of a small wave before R; R vertex (> 0 = the lead has a
// complex in the cycle); S bottom; R' top; S' bottom; QRS end (J).
// Also: the point tables QrsAux1..QrsAux5 = RStart, PreTop, PreTrough,
// R2Top, S2Bottom; RVertex = QrsPeak, SBottom = QrsTrough, QrsEnd =
// QrsOffset; ComplexPoints[1..9][lead][cycle] (see ComplexPoint below).
extern LeadCycleSlots<std::int32_t> QrsOnset;
extern LeadCycleSlots<std::int32_t> RStart;
extern LeadCycleSlots<std::int32_t> PreTop;
extern LeadCycleSlots<std::int32_t> PreTrough;
extern LeadCycleSlots<std::int32_t> QrsPeak;    // also RVertex
extern LeadCycleSlots<std::int32_t> QrsTrough;  // also SBottom
extern LeadCycleSlots<std::int32_t> R2Top;
extern LeadCycleSlots<std::int32_t> S2Bottom;
extern LeadCycleSlots<std::int32_t> QrsOffset;  // also QrsEnd

// Point k (1..9, the order above) of a lead's complex: the tables as one
// three-index table. Also: ComplexPoints[k][lead][cycle].
std::int32_t& ComplexPoint(int k, long lead, long cycle);

// Measures of the complex: largest - smallest sample; sample at the peak -
// at the onset (>= 0); QrsSwing - QrsRHeight (>= 0); offset - onset;
// widths at 0.4 of the R height and of the S depth.
// Also: RHeight, SDepth, RWidth, SWidth; the first three are ComplexMeasures.
extern LeadCycleSlots<I16> QrsSwing;
extern LeadCycleSlots<I16> QrsRHeight;  // also RHeight
extern LeadCycleSlots<I16> QrsSDepth;   // also SDepth
extern LeadCycleSlots<I16> QrsWidth;
extern LeadCycleSlots<I16> QrsRWidth;   // also RWidth
extern LeadCycleSlots<I16> QrsSWidth;   // also SWidth
// Cycle of the row that the complex belongs to (0 = none).
extern LeadCycleSlots<I16> QrsCycle;
// Usability of the lead's complex: 0 usable; 3 rejected by the lead's form
// check; 4 strong baseline shift, amplitude outlier or disturbed in the
// preparation; 5 baseline shift or disturbed complex.
// Also: LeadCycleMark, LeadCycleState.
extern LeadCycleSlots<plat::U8> QrsDriftMark;
// 1 = the complex is not used as a template.
extern LeadCycleSlots<plat::U8> LeadCycleSkip;
// Baseline drift per sample from cycle c to c+1 (-100 = not measured);
// end and length (samples, 0 = none) of the isoelectric run before the QRS.
// Also: IS, IP, IV; the CycleVertex record (level, point, kind).
extern LeadCycleSlots<float> IsolineSlope;
extern LeadCycleSlots<std::int32_t> IsolinePos;
extern LeadCycleSlots<I16> IsolineLen;
// Largest clean one-sample step around each beat (0 = none).
// Also: PrepDisturbance.
extern LeadCycleTable<I16> BeatStep;
// Length of the baseline stretch before the complex, and the turning swing
// (MeanSwing) of that stretch. Also: QuietLength and BeatTremor (preparation
// values); the per-cycle BaselineSwing[lead][cycle] of the delineation and
// measurement descriptions is TPSwing.
extern LeadCycleTable<I16> TPLength;
extern LeadCycleTable<I16> TPSwing;
// Template candidate cycles per lead, widest QRS first.
extern LeadCycleTable<I16> CandidateCycles;

// ===========================================================================
// 4. Group x cycle tables ([group 1..3][cycle 1..300] unless stated)
// ===========================================================================

// Reference position of the group cycle: the group QRS onset.
// Also: BeatPositions, RPeakPos, "reference onset", "group QRS onset".
extern GroupCycleTable<std::int32_t> X6;
// Beat intervals: RR[g][0] start margin -> cycle 1; RR[g][k] cycle k ->
// k+1; RR[g][Cikl[g]] last cycle -> end margin; entries above Cikl are 0.
// Also: CycleRR[g][c] = RR[g][c-1] (see CycleRR below), RRb, RRa.
extern GroupCycleSlots<I16> RR;
// CycleRR[g][c], c = 1..301: the interval that ends at cycle c.
I16& CycleRR(long group, long cycle);
// Group QRS end ("position after the QRS").
extern GroupCycleTable<std::int32_t> CycleQrsEnd;
// Status of the group cycle. Stages 1 to 3: 0 normal, 1 and 2 usable, 3
// rejected, 4 held out. Stage 4: 0 normal, 1 supraventricular premature, 2
// episode beat, 3 unusable, 4 ventricular premature, 5 aberrant, 6
// ventricular-episode beat, 7/8/9 ventricular by QRS pattern, 10/11 by PQ.
// Also: CycleClass, CycleKind.
extern GroupCycleTable<plat::U8> CycleMark;
// Rhythm code of cycle k+1 (the cycle that ends interval k): 1 deviating,
// 5 premature, 6 pause, 7 early beat in a short pair, 8 long interval.
// Also: BeatLabel.
extern GroupCycleTable<plat::U8> RhythmCode;
// Cycle time (founding complex's peak, or trough when the S is deeper) and
// the onset and end the leads agree on (0 = no agreement), for the row
// searched last; index 0 unused.
extern plat::Arr<std::int32_t, 0, MaxCycles> CycleTime;
extern plat::Arr<std::int32_t, 0, MaxCycles> CycleOnset;
extern plat::Arr<std::int32_t, 0, MaxCycles> CycleOffset;
// Noise beside each complex of the group searched last (signal units).
// Also: CycleNoise (in the stage-1 descriptions), ComplexNoise.
extern plat::Arr<I16, 1, MaxCycles> QrsNoise;
// End of T of the group cycle; [g][0] = estimated T end before cycle 1.
// Also: CycleWindowStart.
extern GroupCycleSlots<std::int32_t> CycleTEnd;
// QT = T end - X6 of the group cycle.
extern GroupCycleTable<I16> CycleQT;
// Reference point of the group cycle (starts at X6, follows the leads'
// consensus of wave point 6; 0 = not delineated). Also: QRSOnsetPos.
extern GroupCycleTable<std::int32_t> CycleRefPoint;
// Cross-lead consensus of wave points 1 (P onset), 5 (P end), 13 (QRS
// end), 15 (T onset), 18 (T end), 20 (cycle end); 0 = none.
// Also: POnsetPos and CycleStart (1), PEndPos (5), QRSEndPos (13),
// CycleLimit4 and CycleTailPos (18), CycleLimit5Pos (20).
extern GroupCycleTable<std::int32_t> GroupPoint1;
extern GroupCycleTable<std::int32_t> GroupPoint5;
extern GroupCycleTable<std::int32_t> GroupPoint13;
extern GroupCycleTable<std::int32_t> GroupPoint15;
extern GroupCycleTable<std::int32_t> GroupPoint18;
extern GroupCycleTable<std::int32_t> GroupPoint20;
// Consensus wave point 6 when it became the reference point, else 0.
// Also: FiducialPos.
extern GroupCycleTable<std::int32_t> GroupPoint6;
// GroupPoint13 - CycleRefPoint (0 when either is not positive).
// Also: CycleQRSDuration.
extern GroupCycleTable<I16> GroupSpan13;
// 1 = the cycle matches the group's dominant QRS form. Also: CyclePMark.
extern GroupCycleTable<plat::U8> CycleFormMatch;
// 0, or the wide-complex class 2, 3, 4 of the cycles of the group's
// dominant wide kind. Also: FormCheckMark.
extern GroupCycleTable<plat::U8> CycleShapeCode;
// Position of the group cycle's second P wave. Also: GapPPeak.
extern GroupCycleTable<std::int32_t> GroupSecondP;
// A P wave of its own is seen in enough leads / is also clearly formed in
// more than half of them. Also: GroupPFlag; LargePWaveMark (GroupPFlag2).
extern GroupCycleTable<plat::U8> GroupPFlag1;
extern GroupCycleTable<plat::U8> GroupPFlag2;
// Weighted mean T position of the cycle from cycle formation.
extern GroupCycleTable<I16> CycleTMeasure;
// Consensus position of the cycle's own P and its weight.
extern GroupCycleTable<std::int32_t> LateP;
extern GroupCycleTable<float> LatePWeight;
// Onset of the consensus P candidate after cycle c and its weight.
// Also: CycleWaveScore (GapPWeight).
extern GroupCycleTable<std::int32_t> GapPOnset;
extern GroupCycleTable<float> GapPWeight;
// GroupSpan13 / 250 (seconds).
extern GroupCycleTable<float> CycleQRSSeconds;
// 1 = the form of a ventricular premature cycle is unchanged.
extern GroupCycleTable<I16> FormUnchanged;
// Counters of the comparison with the lead references: summed change;
// leads with marked change; leads with at most one step.
extern GroupCycleTable<I16> ChangeSum;
extern GroupCycleTable<I16> ChangeBig;
extern GroupCycleTable<I16> ChangeSmall;
// 1 = the cycle carries a characteristic P wave. Also: PCycleMark.
extern GroupCycleTable<I16> CharCycle;
// PQ of the cycle (s; 0 = none) and its weight. Also: CyclePQ, CyclePWeight, W(g, c).
extern GroupCycleTable<float> Dpq;
extern GroupCycleTable<float> wes;
// 2 = Dpq came from a P-wave candidate.
extern GroupCycleTable<I16> PQCandidateFlag;
// P duration of the cycle (s) and the support of its PQ.
extern GroupCycleTable<float> Dp;
extern GroupCycleTable<float> PQSupport;
// P reference position of the cycle and the P-P interval to the next cycle.
// Also: CyclePPos.
extern GroupCycleTable<std::int32_t> PPosition;
extern GroupCycleTable<I16> PPInterval;
// Migration class of the cycle (-1, 0..3). Also: Mig10.
extern GroupCycleTable<I16> MigClass;
// Summed P deviation of the cycle's leads; summed P amplitude of its
// unchanged leads. Also: wes_m, wes_a.
extern GroupCycleTable<float> MigWeight;
extern GroupCycleTable<float> MigBaseAmp;
// Per cycle number: leads with a notched QRS and a PQ below 0.15 s.
extern plat::Arr<I16, 1, MaxCycles> ShortPQLeads;

// ===========================================================================
// 5. Lead x cycle tables of stages 3 and 4
// ===========================================================================

// The 20 wave points of a lead cycle: 1 P onset, 2 intermediate P point, 3
// second (earlier) P apex, 4 P apex, 5 P end, 6 QRS onset, 7 Q apex, 8 foot
// of the R upstroke, 9 R apex, 10 R-R' notch, 11 R', 12 S after R', 13 QRS
// end (J), 14 ST point, 15 T onset, 16 first T apex, 17 second T phase, 18 T
// end, 19 wave after T, 20 end of the cycle's waves. Also: CyclePoints,
// Pt1..Pt20, WP.
extern plat::Arr3<std::int32_t, 1, MaxLeads, 1, MaxCycles, 1, 20> WavePoints;
// 30 parameters in the column order of the measurement record: 1-14 mm,
// 15-21 degrees, 22-30 seconds; cycle 0 = the lead's reference record.
// Also: CycleParams.
extern plat::Arr3<float, 1, MaxLeads, 0, MaxCycles, 1, 30> WaveParams;
// 15 form codes numbered like the per-lead feature columns.
// Also: CycleForms, "mark k".
extern plat::Arr3<plat::U8, 1, MaxLeads, 1, MaxCycles, 1, 15> WaveCodes;
// 0 delineated, 1 rejected, 2 not analysed; [lead][0] = the lead's averaged
// complex (1 = rejected). Also: CycleMark[lead][cycle] (in the delineation
// and measurement descriptions), CycleRejected.
extern LeadCycleSlots<plat::U8> LeadCycleReject;
// Mean height left by the P search. Also: CycleNoise (delineation and
// measurement descriptions).
extern LeadCycleTable<float> CyclePSearchValue;
// Apex and height of an earlier P found by the P search.
// Also: PCandLeadPos, PCandLeadStrength.
extern LeadCycleTable<std::int32_t> CyclePSearchPoint;
extern LeadCycleTable<I16> CyclePSearchLevel;
// P candidate on the ST-T of cycle c: apex, onset, height (absolute).
// Also: PCandPrevPeak, PCandPrevPos, PCandPrevStrength; CycleWaveAmp (Size).
extern LeadCycleTable<std::int32_t> CycleSecondPPoint1;
extern LeadCycleTable<std::int32_t> CycleSecondPPoint2;
extern LeadCycleTable<I16> CycleSecondPSize;
// Height of the wave after T; sign of the first phase of a two-phase T.
// Also: PostTAmp, TPhaseSign (as stored per cycle), PrevCycleP.
extern LeadCycleTable<I16> CycleEndValue;
extern LeadCycleTable<I16> CycleEndPolarity;
// Pacing cells of the delineation context, kept per lead cycle for paced ECGs.
extern LeadCycleTable<plat::Arr2<I16, 1, 2, 1, 3>> CyclePaceInfo;
extern LeadCycleTable<plat::U8> CyclePaceFlag;
// Steepest slope of the T's terminal limb (0 = no T end).
// Also: CycleEndValueF.
extern LeadCycleSlots<float> TSlope;
// 1 = the lead cycle is left out of the averaged complex.
// Also: MeanComplexExcluded.
extern LeadCycleTable<plat::U8> AverageExcluded;
// Length and turning swing of the stretch before the complex.
extern LeadCycleTable<I16> PreComplexLength;
extern LeadCycleTable<I16> PreComplexSwing;
// P mark per lead cycle: -1 not judged, 0 same P, 1..4 changed, 5 PQ shifted.
// Also: PChange.
extern LeadCycleTable<std::int32_t> LeadMigClass;
// 1 = the lead cycle's P matches the lead's reference P.
extern LeadCycleTable<I16> SimilarCycle;

// ===========================================================================
// 6. Per-lead and per-group tables
// ===========================================================================

// Slots in use in the lead's line of the per-beat tables. Also: CandidateCount.
extern PerLead<I16> QrsCount;
// Swing below which small candidates are rejected (0 while learning).
extern PerLead<std::int32_t> LeadSwingFloor;
// One cell per lead with three meanings in turn: the R-vertex search's
// second-largest learning swing and third-largest R height / S depth (0 =
// none); the template values of the template selection (-32000 in the
// height and depth = no template); the means over the normal cycles.
// Also: TemplateSwing, TemplateRHeight, TemplateSDepth, RefComplexMeasures.
extern PerLead<std::int32_t> LeadSwing2;
extern PerLead<std::int32_t> LeadRHeight3;
extern PerLead<std::int32_t> LeadSDepth3;
// Widths of the lead's template cycle.
extern PerLead<std::int32_t> TemplateQrsWidth;
extern PerLead<std::int32_t> TemplateRWidth;
extern PerLead<std::int32_t> TemplateSWidth;
// Ripple score of the lead (sum of the smallest steps of fast ripples).
extern PerLead<std::int32_t> RippleScore;
// Largest deviation between the loaded and the filtered signal.
// Also: FilterResidual.
extern PerLead<I16> MainsTemplateMax;
// Waviness (noise, tremor) of the lead's baseline, signal units.
// Also: TremorLevel, LeadNoiseLevel, LeadNoise, BS, B.
extern PerLead<I16> BaselineSwing;
// Mean amplitude of the lead's regular atrial (flutter) waves (0 = none).
// Also: LeadFlutterAmplitude.
extern PerLead<I16> AtrialWaveAmp;
// Mean form amplitude when the lead became its group's dominant-form lead.
// Also: LeadRefAmp.
extern PerLead<float> LeadFormLevel;
// Multiplier (1 or 2) of the isoline angle limits of one delineation run.
extern PerLead<I16> ApproxFactor;
// Averaged positive / negative P amplitude of the lead (mm).
extern PerLead<float> Ap1;
extern PerLead<float> Ap2;
// Mean P+ / P- of the lead; 1.0 when set from a characteristic pair; the
// lead's score in that pair. Also: PPlusMean, PMinusMean, R+, R-, PMeanSet,
// PMeanWeight.
extern PerLead<float> Ap1_har;
extern PerLead<float> Ap2_har;
extern PerLead<float> HarFlag;
extern PerLead<float> wes_har;
// Cycles whose P matches the lead's reference P. Also: LeadPCount.
extern PerLead<I16> SimilarCycleCount;
// Mean PQ over the pair; averaged PQ; averaged P duration; mean P sharpness.
extern PerLead<float> PQ_har;
extern PerLead<float> LeadPQ;
extern PerLead<float> LeadPDur;
extern PerLead<float> OsPMean;
// Reference T amplitude for the cycle comparison.
extern PerLead<I16> TReference;
// Change classes of the last cycle comparison.
extern PerLead<I16> ChangeR;
extern PerLead<I16> ChangeS;
extern PerLead<I16> ChangeT;
extern PerLead<I16> ChangeVAT;
// Cycles averaged into the rebuilt averaged complex (0..2). Also: SimilarCount.
extern PerLead<I16> AvgPWaveCount;
// A mark of the lead set by cycle formation (> 0 = marked); no stage names
// its writer yet, so it stays 0; the series counts it.
extern PerLead<I16> Stage2LeadMark;

// ST norms per lead (mm): elevation and depression (the depression norm is
// also the negative-T threshold; the record stores it negated).
// Also: StElevationNorm, StDepressionNorm.
inline constexpr plat::Arr<float, 1, MaxLeads> ElevationNorm{{0.8f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f,
                                                              2.0f, 2.0f, 2.0f, 1.0f, 0.6f, 0.6f}};
inline constexpr plat::Arr<float, 1, MaxLeads> DepressionNorm{{0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f,
                                                               0.6f, 0.6f, 0.6f, 0.8f, 1.0f, 1.0f}};

// The cycles of each group, 0..300, are Glob's `Cikl` [1..3].
// Also: CycleCount, "analysis values".
// The group's leads by mean R height / S depth over the normal cycles,
// largest first; [g][1] = main lead.
extern plat::Arr2<plat::U8, 1, MaxGroups, 1, MaxLeads> LeadRank;
// The group's leads by amplitude level from the R-vertex search; [g][1] =
// main lead. Also: LeadRank (in the R-vertex search description).
extern plat::Arr2<plat::U8, 1, MaxGroups, 1, MaxLeads> GroupLeadOrder;
// Mean beat interval of the group and its first estimate.
// Also: GroupRR, GroupMeanRR, M.
extern PerGroup<I16> MeanRR;
extern PerGroup<I16> InitialMeanRR;
// Pacemaker stimuli found in each row and their first and last samples.
extern PerGroup<I16> StimulusCount;
extern GroupCycleTable<I16> StimulusStart;
extern GroupCycleTable<I16> StimulusEnd;
// Per group: the lead with the dominant QRS form, the form class (6, 7, 9:
// the wave point on which the cycles are aligned), that lead's reference
// cycle. Also: GroupRefLead, GroupRefPoint; RefLead, RefPoint (per group).
extern PerGroup<I16> DominantLead;
extern PerGroup<I16> DominantForm;
extern PerGroup<I16> DominantCycle;
// Characteristic cycles of the group. Also: PCycleCount.
extern PerGroup<I16> CharCycleCount;
// Template QRS width of the representative lead of the group selected last,
// and the same in seconds (single cells). Also: G, W.
extern I16 GroupQrsWidth;
extern float GroupQrsWidthScaled;

// ===========================================================================
// 7. Rhythm, intervals and episodes
// ===========================================================================

// The record's mean (dominant) beat interval. Also: NormalRR, MeanRR (as
// the record value), M, GM, N.
extern I16 GlobalMeanRR;
// Mean interval between the cycles of the row searched last (R-vertex search).
extern I16 MeanCycleRR;
// Mean RR over the intervals between two normal cycles (0 = none).
// Also: MeanCycleRR (as a 32-bit measurement value), DetectedMeanRR.
extern std::int32_t MeanNormalRR;
// Stage-1 copies: mean of the groups' first estimates and its rate.
// Also: NormalRRStage1, DetectedHeartRate.
extern I16 InitialGlobalMeanRR;
extern I16 InitialHeartRate;
// Heart rate per minute. Also: HeartRateBpm.
extern I16 HeartRate;
// Lowest and highest heart rate per minute (MaxHeartRate = 15 when no
// normal interval exists). Also: HeartRateMin, HeartRateMax, MinRate, MaxRate.
extern I16 MinHeartRate;
extern I16 MaxHeartRate;
// While stage 1 runs: the longest and the shortest normal interval in
// samples (start 0 and 1000); stage 1 turns them into MinHeartRate and
// MaxHeartRate at its end. (Described as the values MinHeartRate and
// MaxHeartRate hold during stage 1.)
extern I16 LongestNormalRR;
extern I16 ShortestNormalRR;
// 1 = consecutive normal RR differ by more than 62 samples.
extern plat::U8 IrregularRR;
// Typical beat interval of a single analysed lead (0 = not learned).
extern I16 TypicalRR;
// 1 once a cycle has been held out; stage 4 uses the cell as the ventricular
// level (presence 0/1/2, then pattern level 2..6). Also: VentricularLevel.
extern plat::U8 MarkedAny;
// Presence of supraventricular / aberrant premature beats, later the
// pattern levels.
extern plat::U8 SupraventricularLevel;
extern plat::U8 AberrantLevel;
// 1 = the aberrant-beat detection asks to run again.
extern plat::U8 AberrantRecheck;
// Medoid QT of the usable cycles (0 = none).
extern I16 MedianQT;
// QT bounds for the heart rate, samples.
extern I16 QtNormLow;
extern I16 QtNormHigh;
// QTc norm (s, 0.22..0.50) for the rate, age and sex.
// Also: NormalQT, QtReference (the result document's reference QT).
extern float QtcNorm;
// QT norm in samples; from the measurement stage's step on, the record QT
// (250 x QTWork) when that is above 0. Also: QTSpan, QTSamples.
extern I16 QtNormLimit;
// Copy of QtNormLimit taken by the atrial analysis.
extern I16 QtNormLimitCopy;
// Record QT: samples while it is measured, seconds afterwards. Also: QTSeconds.
extern float QTWork;
// QT norm handed on by the record summary (s).
extern float QTNormOut;
// Summed and largest accepted atrial-wave amplitude, and the rate per minute
// of the run that set the maximum. Also: FlutterAmplitude (FA),
// FlutterAmplitudeMax, AtrialRate.
extern I16 AtrialWaveAmpSum;
extern I16 AtrialWaveAmpMax;
extern I16 AtrialWaveRate;
// One flag per rhythm finding, indexed like the rhythm code 0..15; [11] is
// a count, [6] may be 2. Also: MigrationFlag = RhythmFlags[4].
extern plat::Arr<plat::U8, 0, 15> RhythmFlags;
// One flag per episode kind: 1..3 pacemaker migration, 3..5
// supraventricular, 5..9 ventricular. Also: EpisodeFlags.
extern plat::Arr<plat::U8, 1, 9> EpisodeKind;
// PQ pattern: 0 steady, 1 moderate variation, 2 progressive lengthening,
// 3 wide variation. Also: AVBlockType.
extern plat::U8 MigState;
// Largest MigClass of the counted cycles.
extern plat::U8 MigMaxClass;
// Leads whose clear P stays stable; those of them with a tall P.
extern plat::U8 StablePLeads;
extern plat::U8 MigVeto;
// 1 after a sudden R-R lengthening or certain marked cycles.
extern plat::U8 RRJumpMark;
// Typical and smallest P-P interval. Also: MeanPP, P_P_min.
extern I16 PPMean;
extern I16 PPMin;
// Reference P duration (s, 0 = none). Also: "reference P duration".
extern float PDurationRef;
// Reference PQ of the record (s, 0 = none) and its weight. Also: PQMean.
extern float dpq0;
extern float wespq;
// PQ extremes over the characteristic cycles (s). Also: PQRangeMin, PQRangeMax.
extern float PQmin1;
extern float PQmax1;
extern float Pqmi2;
extern float Pqma2;
// P-duration extremes over the characteristic cycles; mean narrow-P
// duration. Also: PDurationMin, PDurationMax.
extern float DpMin1;
extern float DpMax1;
extern float Dpmi2;
extern float Dpma2;
extern float NarrowPDur;
// Non-zero when narrow and wide P waves differ by more than 0.03 s.
extern float PDurationSplit;
// Sum of the narrow-P durations.
extern float NarrowPDurSum;
// Sum of P+ and P- of the measurement record over the leads; over the
// leads without second P waves. Also: E.
extern float PAmplitudeSum;
extern float PAmplitudeSumClear;
// Mean P-to-QRS distance of hidden P waves, then the mean P-P interval.
extern std::int32_t AtrialInterval;
// Shortest / longest counted RR; the longest normal one (lowest rate).
extern I16 RRShortest;
extern I16 RRLongest;
extern I16 RRLongestNormal;
// RR statistics handed on to the rhythm analysis: class-0 cycles after a
// class-0 cycle; the irregularity count; cycles of class 1 or 4 (ek_);
// class-0 cycles among 2..Cikl-1 (ci0); class-1 cycles.
extern I16 NormalPairCount;
extern plat::U8 Ar_;
extern I16 ek_;
extern I16 ci0;
extern I16 Class1Count;
// Leads with a regular P wave and the sum of their P amplitudes.
extern plat::U8 Amerc;
extern float AmercPSum;
// Record totals of the fibrillation vote: fibrillation and normal-P scores,
// weighted votes, cycles with wave findings. Also: Fib, Non.
extern float Мерц;
extern float мерцN;
extern I16 Ме;
extern I16 меN;
extern I16 Волн;
// Tremor score of a single-channel record (0..80).
extern std::int32_t TremorScore;
// Pauses counted, pauses with strong TP deflections, blocked beats.
extern I16 PauseCounter;
extern I16 StrongTPCount;
extern I16 BlockedBeatCount;
// Mean QRS (s) of the class-0 cycles (0 = none).
extern float MeanNormalQRS;
// Position of the P wave found in a pause; class of a cycle's interval.
extern std::int32_t PausePPos;
extern I16 RRClass;
// Result of the last T-amplitude measurement (signed).
extern I16 TAmplitude;
// Reference T - measured T of the last lead compared; a work cell of the
// extrasystole patterns.
extern I16 TDiff;
// The run's reference interval of the ventricular episodes (second-shortest
// interval; 1,000 = none). (Held in TDiff where one cell serves both.)
extern I16 RunRefRR;
// T/R margin and transition-zone work value.
extern float TMarginWork;
// The run's first two characteristic beats (0 = none). Also: first, second.
extern I16 RunFirst;
extern I16 RunSecond;
// Findings counted by the series conclusion: rhythm code below 2 with a
// weakly supported PQ; a second flag that no stage sets.
// Also: MeasureFlag1, MeasureFlag2.
extern plat::U8 WeakPQFlag;
extern plat::U8 SeriesFlag2;

// ===========================================================================
// 8. Wave delineation (stage 3) and its context
// ===========================================================================

// State of the lead cycle in hand, shared by the stage-3 driver and the
// delineation workers (and the measurement of the averaged complexes).
struct TDelinContext {
  // Left isoline point (nearest valid point of the previous T end) and its level.
  // Also: WalkLeftEnd, WalkLeftLevel.
  std::int32_t IsoLeft;
  I16 IsoLeftLevel;
  // Right isoline point (near RefPoint - 1) and its level. Also: IsoPos, IsoLevel.
  std::int32_t IsoRight;
  I16 IsoRightLevel;
  // The cycle's T end moved onto a valid point, and the level there.
  // Also: WalkRightEnd, WalkRightLevel.
  std::int32_t IsoRightEnd;
  I16 RightEndLevel;
  // Isoline slope (signal units per sample) and angle (degrees). Also: iso(p), h(p).
  float IsoSlope;
  float IsoAngle;
  // Rise of the isoline point above both walk ends (else 0). Also: IsoRaise.
  I16 RiseHeight;
  // IsoLeft as handed to the P search. Also: WalkLeftEnd0.
  std::int32_t PStart;
  // Fiducial of the cycle in hand and its value in the previous round.
  // Also: CycleFiducial, R.
  std::int32_t RefPoint;
  std::int32_t PrevRefPoint;
  // Search bounds of wave points 1, 5, 13, 15, 18, 20.
  // Also: SearchLimit1 (Bound1), SearchLimit2 (Bound13), SearchLimit3
  // (Bound15), SearchLimit4 (Bound18), SearchLimit5 (Bound20), GroupPEnd (Bound5).
  std::int32_t Bound1, Bound5, Bound13, Bound15, Bound18, Bound20;
  // Wave points, heights above the isoline, parameters (raw units: signal
  // units and samples), form codes of the lead cycle in hand.
  // Also: WorkPoints (P[k], Pt k), WorkAmps (H[k], hk), WorkParams, WorkForms.
  plat::Arr<std::int32_t, 1, 20> Points;
  plat::Arr<I16, 1, 20> Heights;
  plat::Arr<float, 1, 30> Params;
  plat::Arr<I16, 1, 15> Codes;
  // 1 = lead left out of the onset consensus. Also: SteepOnset.
  plat::Arr<I16, 1, MaxLeads> QrsFlag;
  // Height of the wave after T; sign of a two-phase T's first phase.
  // Also: PostTAmp, TPhaseSign.
  I16 EndValue;
  I16 EndPolarity;
  // P-search results: mean height; apex and height of an earlier P.
  float PSearchValue;
  std::int32_t PSearchPoint;
  I16 PSearchLevel;
  // Second P (P on T): apex or mark, onset, signed height.
  // Also: the P-candidate cells.
  std::int32_t SecondPPoint1;
  std::int32_t SecondPPoint2;
  I16 SecondPSize;
  // Level steps left and right of IsoLeft in the local search.
  I16 StepLeft;
  I16 StepRight;
  // Pacing cells: component heights; 2 = ventricular spike. Also: PaceAmp, PaceCode.
  plat::Arr2<I16, 1, 2, 1, 3> PaceInfo;
  plat::U8 PaceFlag;
};
extern TDelinContext DelinContext;

// Offsets of the representative cycle's group points from the reference
// point, learnt in pass 1 (RefOffset18 < 0 = after the fiducial).
// Also: LimitOffset1..LimitOffset5.
extern I16 RefOffset1;
extern I16 RefOffset13;
extern I16 RefOffset15;
extern I16 RefOffset18;
extern I16 RefOffset20;
// Samples of the 200-sample averaging window before the fiducial.
// Also: AveragePre, PWindowLength.
extern I16 PreRefWindow;
// Wave point 7, 9 or 6 of the dominant cycle minus its reference point.
// Also: AlignOffset, PWindowShift.
extern std::int32_t DominantPointOffset;
// Kind of wide complex dominating a group: 0 none, 2 right, 3 left, 4 notched.
// Also: QrsFormClass.
extern plat::U8 CycleKindCode;
// 0 during stage 3; 1 while the measurement stage measures the averaged
// complexes. Also: AveragedComplexMode.
extern plat::U8 RemeasureMode;
// The stage-3 pass, 1..2. Also: "pass number".
extern plat::U8 DelineationPass;
// Expected T end of the cycle last examined by the P-wave grouping.
// (Described as a value left in Bound20.)
extern std::int32_t ExpectedTEnd;
// Polarity of the wave in hand (+1, -1, 0). Also: sg, r, s.
extern I16 WaveSign;
// Fallback P onset and its turn. Also: PCandidatePos, PCandidateJump.
extern std::int32_t POnsetCandidate;
extern I16 POnsetCandidateTurn;
// 1 = the baseline before the P is usable. Also: PFlag.
extern I16 PBaselineOk;
// Angle thresholds of the polyline walk (each worker sets its own).
extern I16 AngleLow;
extern I16 AngleMid;
extern I16 AngleHigh;
// Work angle (rise after a Q).
extern float WaveAngle;
// MainsTemplateMax of the lead bounded to 8..15.
extern I16 NoiseLimit;
// Offsets from the QRS onset bounding the second-T-phase region; the
// record's reference T measure.
extern I16 TSearchOffset1;
extern I16 TSearchOffset2;
extern I16 TMeasureRef;
// Curvature at the refined P onset.
extern std::int32_t POnsetCurvature;
// Polyline of the latest lead-quality check: vertex count (<= 50); vertex
// positions; bend and apex points (0 = none); heights above the isoline;
// start angle at each vertex; segment angles and lengths.
// Also: jk (n), B (V[k]), Biz (Fl[k]), Bwer (X[k]), H (Ht[k]), A2, A (Ang[k]), D (Len[k]).
extern I16 ApproxCount;
extern plat::Arr<std::int32_t, 1, 50> ApproxVertex;
extern plat::Arr<std::int32_t, 1, 50> ApproxFlat;
extern plat::Arr<std::int32_t, 1, 50> ApproxExtreme;
extern plat::Arr<I16, 1, 50> ApproxHeight;
extern plat::Arr<I16, 1, 50> ApproxStartAngle;
extern plat::Arr<I16, 1, 50> ApproxAngle;
extern plat::Arr<I16, 1, 50> ApproxLength;

// Result of one cycle-wave location (0 = not found), stored into the nine
// point tables (RVertex -> QrsPeak, SBottom -> QrsTrough, QrsEnd -> QrsOffset).
// Also: "result cells of LocateCycleWaves".
struct TCycleWavePoints {
  std::int32_t QrsOnset, RStart, PreTop, PreTrough, RVertex, SBottom, R2Top, S2Bottom, QrsEnd;
};
extern TCycleWavePoints CycleWavePoints;
// Mean of 5 samples around IsolinePos (0 = isoline not usable).
extern float IsolineBase;
// End of the searchable part of the lead. Also: SearchEnd.
extern std::int32_t ScanEnd;
// Scan start and window margin; matching window of complexes to cycles.
inline constexpr std::int16_t SearchMargin = 20;
inline constexpr std::int16_t MatchTolerance = 40;
// First sample of the missed-beat window; the lead's level for the search.
extern std::int32_t SearchStart;
extern I16 SearchLevel;
// The missed complex found per lead (all 0 = nothing found).
// Also: CandidateComplex.
extern PerLead<I16> CandidateSwing;
extern PerLead<I16> CandidateWidth;
extern PerLead<I16> CandidateRHeight;
extern PerLead<I16> CandidateSDepth;
extern PerLead<I16> CandidateRWidth;
extern PerLead<I16> CandidateSWidth;
extern PerLead<std::int32_t> CandidateRVertex;
extern PerLead<std::int32_t> CandidateSBottom;
extern PerLead<std::int32_t> CandidateQrsEnd;
extern PerLead<std::int32_t> CandidateQrsOnset;
// Result of the last turning-point measure. Also: TurnSwing.
extern I16 MeanSwing;
// Scratch cells shared by several routines.
extern I16 ScratchSwing;
extern float ScratchReal;
// Stage-1 form checks: 1 while they repeat; 1 before / 2 after the slopes.
extern plat::U8 SecondRound;
extern plat::U8 FormCheckPhase;
// Dominant-form choice: 0 first / 1 relaxed attempt; usable cycles of the lead.
extern plat::U8 FormRelaxed;
extern I16 RegularCycleCount;
// Lead chosen for a wave point; representative cycle; form cycle (0 = none).
extern std::int32_t PointLead;
extern std::int32_t RefCycle;
extern std::int32_t FormCycle;

// Wave table of the atrial detectors (fields reused with other meanings by
// the half-RR check and the peak search).
struct TAtrialWave {
  std::int32_t Top, Bottom, Length, FallWidth, RiseWidth, Interval, GapAfter, GapBefore;
  std::int32_t TopValue, BottomValue, Rise, Fall, RiseSlope, FallSlope, Prominence, Class;
};
extern plat::Arr<TAtrialWave, 1, 1800> AtrialWaves;
// Dominant wave measures kept between the detectors' steps.
extern std::int32_t TypicalRise, TypicalFall, TypicalLength, TypicalFallWidth;
extern std::int32_t TypicalRiseWidth, TypicalInterval, TypicalProminence;
// Atrial search state kept between waves.
extern std::int32_t PrevBottom, PrevBottomValue, MaxGap, MinGap;

// ===========================================================================
// 9. Flags, modes and per-record limits
// ===========================================================================

// 1 = the ECG cannot be analysed; no further stage runs.
extern plat::U8 ErrorFlag;
// The item is a calibration (verification) recording ("Poverka"); the cell
// is Glob's Pove. Also: Pove, Glob.Pove, C.
inline plat::U8& CalibrationMode = Pove;
// 1 = paced ECG ("ivr" = "1", or kd1 or kd2 = 21). Also: PacemakerFlag, Pacemaker.
extern plat::U8 PacemakerMode;
// Flag of the record block copied in with the spike table (no source sets it).
extern plat::U8 SpikeFlag;
// Spike table: positions of pacing spikes in AnSignal (the list ends at the
// first entry that is not positive) and three widths each. No source fills
// it yet. Also: "spike table".
extern plat::Arr<std::int32_t, 1, 20> SpikePos;
extern plat::Arr2<I16, 1, 20, 1, 3> SpikeWidth;
// The 500-Hz record was interpolated from 250 Hz; the cell is Glob's Roh.
// Also: Roh.
inline bool& Upsampled250 = Roh;
// 0 after the engine reset, 1 while a request runs.
extern plat::U8 ClientType;
// Trace switches of stages 1, 2, 3 and of the P search: traces are built
// only above 0 and go nowhere; the reset sets them to 0 and nothing raises them.
extern I16 TraceLevel;
extern I16 CycleTraceLevel;
extern I16 DelineationTraceLevel;
extern I16 PSearchTraceLevel;
// Lead-count limits by LeadsPerGroup. Also: MinConfirmLeads (= [4]),
// RescueLeadCount (= [8]), LeadLimit1..LeadLimit4 and LeadLimit6 (= [1..4],
// [6]), LeadQuorum1..LeadQuorum8 (= [1..8]), RL1.., B.
extern plat::Arr<I16, 1, 8> RowLimits;
// Two factors by LeadsPerGroup; [2] is the P-weight limit.
// Also: ChangeSumLimit (= [1]), PWeightLimit (= [2]), F.
extern plat::Arr<float, 1, 2> RowFactors;
// Flutter limits by LeadCount. Also: FlutterLimit1..FlutterLimit3.
extern plat::Arr<I16, 1, 3> FibrillationLimits;
// 1 when kd1, kd2, DynClass1 or DynClass2 is 6, 7 or 12. Also: DrugEffectFlag.
extern plat::U8 InfarctionHistory;
// Offsets read by the ST-T delineation of paced ECGs (only ever 0).
// Also: PaceDist[1..2] + PaceSpare[1..2].
extern plat::Arr<I16, 1, 4> PacingOffsets;

// ===========================================================================
// 10. Measurement record and conclusion codes of the analysed ECG
// ===========================================================================

// Glob's `tpr`: the measurement record of the ECG just analysed (Tc row 0
// the whole record, rows 1..12 the leads in standard order; Tp; Tp0).
// Also: Tpar, Glob.tpr.
// Glob's `tpr2`: the measurement record of the compared (previous or base)
// ECG. Also: ParPrevious.
// Glob's `zu`: urgency and the first ten printed conclusion codes.
// Also: Glob.zu.
// Whole-record values that rows 1 and 2 of Tc carry (not leads I and II).
inline float& TcHrConclusion() { return tpr.Tc[1][31]; }     // heart rate of the conclusion
inline float& TcHrConclusionMin() { return tpr.Tc[1][32]; }  // its lowest rate
inline float& TcHrConclusionMax() { return tpr.Tc[1][33]; }  // its highest rate
inline float& TcEpisodeHrMin() { return tpr.Tc[1][35]; }     // lowest episode rate
inline float& TcEpisodeHrMax() { return tpr.Tc[2][35]; }     // highest episode rate
inline float& TcQtNorm() { return tpr.Tc[1][46]; }           // the record's QT norm (key "qtd")

// ===========================================================================
// 11. Coding pass (the conclusion-code set and its flags)
// ===========================================================================

// Kind selected by the last negative rule-list entry (5 at the start).
extern I16 CurrentKind;
// Leads in which the condition just evaluated held, and their number.
extern plat::Arr<plat::U8, 1, 3> RuleLeads;
extern plat::U8 RuleLeadCount;
// Nesting of formula evaluation and printing; saved levels.
struct TFormulaStack {
  plat::Arr<I16, 1, 16> Position;  // resume position of each level
  plat::Arr<I16, 1, 16> Formula;   // formula number of each level
};
extern plat::U8 FormulaDepth;
extern TFormulaStack FormulaStack;
// Lead list of the formula being printed.
extern plat::Arr<plat::U8, 1, 3> ParentLeads;
// Always 1: the printers run in explanation mode.
extern plat::U8 ExplainMode;
// Leads named in each code's explanation: [1] for the previous ECG of the
// pair (PrevState 1), [2] for the current ECG. Kept for the pair.
extern plat::Arr<plat::Arr2<plat::U8, 1, 127, 0, MaxLeads>, 1, 2> CodeLeads;
// Codes that took over localisations, in order of entry, and their count;
// per entry and site the kind and record of the rule that supplied it.
// (With the code levels Sl.W7, Ml and Su: "ConclusionCodes".)
extern plat::Arr<plat::U8, 1, 30> CodeList;
extern plat::U8 CodeListLen;
extern plat::Arr2<I16, 1, 30, 1, 7> ListSiteKind;
extern plat::Arr2<I16, 1, 30, 1, 7> ListSiteRecord;
// Overall urgency (1 at the start, raised by printed codes; -> zu.cito).
extern plat::U8 Urgency;
// Highest urgency (below 8) of a dynamic-kind code; 7 after a paced rate
// change. Also: DynamicCode (the dynamic recommendation the result
// document reports).
extern plat::U8 CitoLevel;
// A selected code with urgency above 1, respectively equal to 8.
extern plat::U8 UrgentFound;
extern plat::U8 RerecordAdvised;
// 0 = the phrase line starts with "-".
extern plat::U8 PhraseNoDash;
// Code-set rule flags.
extern plat::U8 FocalChangesMode;
extern plat::U8 PreinfarctZoneFlag;
extern plat::U8 TWaveSuffixFlag;
extern plat::U8 ReciprocalFlag;
extern plat::U8 FewSitesFlag;
// Work cells of the coding pass and its code-set rules.
extern plat::U8 ZakluCount;
extern plat::U8 QuestionableFound;
extern plat::U8 MajorFinding;
extern plat::U8 AnteriorMark;
extern plat::U8 InferiorMark;
extern plat::U8 AnteriorPair;
extern plat::U8 InferiorPair;
extern plat::Arr<plat::U8, 1, 7> NeighbourSites;

// ===========================================================================
// 12. The compared ECG, the dynamic conclusion and the series
// ===========================================================================

// 0 no previous ECG (or its analysis or coding failed); 1 the previous ECG
// is being analysed; 2 it was analysed and coded. Also: PairState.
extern I16 PrevState;
// Comparison classes from the previous ECG's diagnosis codes.
// Also: ExtraDiagnosis1, ExtraDiagnosis2, "two further diagnosis codes".
extern I16 DynClass1;
extern I16 DynClass2;
// Lead total and legacy ECG type of the compared ECG; its lead set (lead 6
// of ecg_type 6 is entered as 13). Also: PreviousLeadCount, PreviousLeads.
extern plat::U8 PrevLeadTotal;
extern plat::U8 PrevEcgType;
extern plat::Arr<plat::U8, 1, 13> PrevLeadPresent;
// The current ECG's lead set, and 1 when both sets are the same.
extern plat::Arr<plat::U8, 1, 13> CurrentLeads;
extern plat::U8 AllLeadsSame;
// Number and recording date of the compared ECG loaded last; recording date
// of the current ECG loaded last. Also: CompareNumber, CompareDate, CurrentDate.
extern std::int32_t PrevEcgNumber;
extern TDateTime PrevEcgDate;
extern TDateTime CurEcgDate;
// Record number of the ECG being analysed.
extern std::int32_t EcgNumber;
// The comparisons of the dynamic conclusion (din_rez records): the one of
// the pass in hand is the loader's `rez_din` (also DynResult); the item's
// comparison with the item before it is `rez_pred` (also PredDynResult),
// kept across the items of a series; with its base item when that is not
// the item before (all zero otherwise):
extern din_rez BaseDynResult;
// The code states Din1 (the ECG just coded) and Din2 (the compared ECG) are
// the loader's `Din1`, `Din2`.
// Highest cause level of the entry comparisons; minor-change flag.
extern plat::U8 DynamicLevel;
extern plat::U8 DynamicMinor;
// Sites comparable in both ECGs; comparable sites of current wall findings.
extern plat::Arr<plat::U8, 1, 7> SiteComparable;
extern plat::Arr<plat::U8, 1, 7> CurrentSiteFindings;
// Conclusion code behind each slot of a comparison's kod_za (0 = none).
inline constexpr plat::Arr<std::int16_t, 1, 32> DynCodeTable{{69, 106, 112, 113, 70, 108, 101, 77, 119, 20, 72,
                                                             66, 79, 80, 0, 84, 74, 68, 85, 75, 0, 76, 81, 0,
                                                             0, 0, 71, 82, 83, 89, 0, 114}};
// Lead codes per localisation site (0 = none).
inline constexpr plat::Arr2<std::int16_t, 1, 7, 1, 3> SiteLeads{{{{9, 1, 0}}, {{2, 3, 6}}, {{7, 8, 0}}, {{10, 0, 0}},
                                                                {{11, 12, 0}}, {{5, 0, 0}}, {{7, 8, 0}}}};
// Wall codes of the dynamic conclusion.
inline constexpr plat::Arr<std::int16_t, 1, 15> WallCodes{{14, 98, 11, 100, 57, 19, 27, 13, 53, 67, 65, 3, 1, 18, 103}};

// Items of the series pass and the index of the item whose series
// conclusion is being built. Also: "item count", "series item index".
extern I16 SeriesCount;
extern I16 SeriesIndex;
// CodeCount[35] + [55] of the series counters for the stages (0 without a
// series item or in calibration mode). Also: PrevAtrialHint, "series hint".
extern plat::U8 SeriesCodeCount;
// Running counts over the earlier items of the series, in the record of
// the kept statistics (the series record's field Counters). Its fields are
// also known as: CodeCount = stat_zakl [code 1..127] (also "counters indexed
// by conclusion code"), GroupSiteCount = stat_lok [statistics group
// 1..30][site 1..7], T91Count = stat_T_91 [1..4], T92Count = stat_T_92
// [1..52], ClassCount = stat_r_din [series class 0..7], MeasureFlagCount =
// stat_pr [1..4], LeadMarkCount = stat_pr2 [row 1..4][lead 1..12].
extern stat_rez SeriesCounters;
// Recording date of each request item (index = item index).
// Also: "series date table".
extern std::vector<TDateTime> SeriesDates;
// Base item chosen for the current item (-1 = none); whether the lead set
// of the item before, respectively of the base, covers the current one.
extern I16 SeriesBaseIndex;
extern plat::U8 PredLeadsMatch;
extern plat::U8 BaseLeadsMatch;
// Series change class (0..7), largest class of the code-slot rows, the row
// that raised SeriesClass last.
extern I16 SeriesClass;
extern I16 SiteClass;
extern I16 MainRow;
// Sites to name in the next site text; 2 = already reported.
extern plat::Arr<I16, 1, 7> SiteMarks;
extern plat::Arr<I16, 1, 7> SitesReported;
// Headers and notes of the series phrase writer already written.
extern plat::U8 PredHeaderDone;
extern plat::U8 BaseHeaderDone;
extern plat::U8 ImprovementNoted;
extern plat::U8 BaseUnchangedNoted;
// Rows of the series conclusion (10 x 10 cells of text), rows used, cell
// in hand. RowCount here counts these rows, not lead groups.
extern plat::Arr2<std::string, 1, 10, 1, 10> SeriesRows;
extern I16 RowCount;
extern I16 CellIndex;
// Items whose date was already written (-1 = empty).
extern plat::Arr<I16, 1, 2> MentionedDates;
// A slot of 10..15 / 16..21 has been taken.
extern plat::U8 LocalisedSlotDone;
extern plat::U8 RepolSlotDone;
// Per-lead ST/T history of a repolarisation row, kept across the items of
// one series.
extern PerLead<float> LeadElev;
extern PerLead<float> LeadDepr;
extern PerLead<float> LeadTneg;
extern PerLead<I16> ElevCount;
extern PerLead<I16> DeprCount;
extern PerLead<I16> TnegCount;
extern I16 StLeads;
extern I16 TLeads;
extern I16 MinLeadCount;

// ===========================================================================
// Lifetimes
// ===========================================================================

// Clears every record table (sections 2 to 11 except the layout values the
// item parse and the driver set before the load: LeadOrder, LeadsPerGroup,
// GroupCount, LeadCount, LeadCountCopy, LeadLabels, AnalysisMode,
// CalibrationMode, PacemakerMode, ClientType, PatientAge, EcgNumber,
// DynClass1, DynClass2, SeriesCodeCount). The sample loader calls it first.
void ClearRecordState();
// Clears the pair and series values (tpr2, Din2, rez_pred, BaseDynResult,
// PrevState, the compared ECG's lead set, number and dates, CodeLeads, the
// series counters, dates and writer state). The driver calls it when a
// request starts.
void ClearRequestState();
// Everything at once: record, request and layout values.
void ResetEngineState();

} // namespace q12e
