// Definitions of the analysis state, each registered once with its
// lifetime and dump group (engine/state/StateDump.h); the group of an item
// names the header that declares it.
#include "engine/state/AnalysisState.h"

#include <algorithm>

#include "engine/state/StateDump.h"

namespace q12e {

namespace {

// Registration is a side effect of construction: a static registrar runs its constructor once
// during static initialisation and holds no data afterwards. The clears at the end of the file
// name only a lifetime, so they reach a value through what was registered here. A new value
// defined without a registrar would keep its old contents through those clears, with nothing to
// report it; sampleExtent is such a value, and the clearing functions therefore set it by hand.
struct StateRegistrar {
  // T is deduced from the object, and the reference keeps an array an array instead of letting it
  // decay to a pointer, so RegisterState sees the full type and size of a table as well as of a
  // single number. The macros take the type of a definition from its declaration through decltype,
  // so a type changed in the header changes the definition and the registration together.
  template <class T>
  StateRegistrar(const char* name, std::string_view group, StateLife life, T& object) {
    // The object is used long after this constructor has returned, which works because the
    // registered values have static storage. Q12E_STATE puts the definition before the registrar,
    // so a value that is built at run time exists before it is registered. The registrar variable
    // is named after the value, so listing a value twice through the macros fails to compile; a
    // second registration, as for Cikl, needs a variable name of its own.
    RegisterState(name, group, life, object);
  }
};

// Sample tables have a registrar of their own because their clearing depends on a length known
// only at run time, the span that clearRecordTables passes on. A sample table registered through
// Q12E_STATE instead would still be emptied, but as a whole on each record clear, however short
// the record was.
struct SampleBufferRegistrar {
  // Q12E_SAMPLES writes the same registrar line for each table, and the declared type of the table
  // picks between this constructor and the one for LeadBuffer. A table of an unrelated type
  // matches neither, so it is refused at compile time.
  SampleBufferRegistrar(const char* name, std::string_view group, StateLife life, SampleBuffer& buffer) {
    // The lifetime decides which clear reaches the buffer. The sample tables below are all
    // registered as Record, and the record clear is the one call that passes a span. The clears of
    // Pair, Request and Layout pass none, so before a buffer is moved to one of those lifetimes,
    // check how it is emptied without a given length.
    RegisterSampleBuffer(name, group, life, buffer);
  }
  // The one-lead work buffer follows the same span as the full sample buffers. Code that writes to
  // it beyond the span in force at the next record clear leaves values behind, and the work on the
  // following record could then read them as its own.
  SampleBufferRegistrar(const char* name, std::string_view group, StateLife life, LeadBuffer& buffer) {
    RegisterLeadBuffer(name, group, life, buffer);
  }
};

} // namespace

// Defines a value of the state and registers it.
#define Q12E_STATE(name, life, group) \
  decltype(name) name{};              \
  static const StateRegistrar reg_##name(#name, group, StateLife::life, name);
// Registers a value that a shared unit defines.
#define Q12E_SHARED_STATE(name, life, group) \
  static const StateRegistrar reg_##name(#name, group, StateLife::life, name);
// Defines and registers a table of sample positions (a sample buffer, the
// one-lead work buffer), which the record clear clears over the positions
// in use only.
#define Q12E_SAMPLES(name, life, group) \
  decltype(name) name{};                \
  static const SampleBufferRegistrar reg_##name(#name, group, StateLife::life, name);

// Lead layout and record geometry.
Q12E_STATE(LeadOrder, Layout, GroupLayout)
Q12E_STATE(LeadsPerGroup, Layout, GroupLayout)
Q12E_STATE(GroupCount, Layout, GroupLayout)
Q12E_STATE(LeadCount, Layout, GroupLayout)
Q12E_STATE(LeadCountCopy, Layout, GroupLayout)
Q12E_STATE(LeadLabels, Layout, GroupLayout)
Q12E_STATE(AnalysisMode, Layout, GroupLayout)
Q12E_STATE(SampleRate, Record, GroupLayout)
Q12E_STATE(TotalSamples, Record, GroupLayout)
Q12E_STATE(TotalSamples500, Record, GroupLayout)
Q12E_STATE(SampleCount, Record, GroupLayout)
Q12E_STATE(WorkCount, Record, GroupLayout)
Q12E_STATE(WorkCountMargin, Record, GroupLayout)
Q12E_STATE(RecordUnits, Record, GroupLayout)
Q12E_STATE(oo, Record, GroupLayout)
Q12E_SHARED_STATE(ish, Record, GroupLayout)
Q12E_STATE(PatientAge, Layout, GroupLayout)

// Sample buffers.
Q12E_SAMPLES(InSignal, Record, GroupSignal)
Q12E_SAMPLES(AnSignal, Record, GroupSignal)
Q12E_SAMPLES(PrepBuf500, Record, GroupSignal)
Q12E_SAMPLES(PrepBuf1000, Record, GroupSignal)
Q12E_SAMPLES(PrepBufFiltered, Record, GroupSignal)
Q12E_SAMPLES(SparseSignal, Record, GroupStage2)
Q12E_SAMPLES(LeadWorkBuf, Record, GroupSignal)
Q12E_STATE(AveragedComplex, Record, GroupStage3)

// Per-beat tables.
Q12E_STATE(QrsOnset, Record, GroupBeats)
Q12E_STATE(RStart, Record, GroupBeats)
Q12E_STATE(PreTop, Record, GroupBeats)
Q12E_STATE(PreTrough, Record, GroupBeats)
Q12E_STATE(QrsPeak, Record, GroupBeats)
Q12E_STATE(QrsTrough, Record, GroupBeats)
Q12E_STATE(R2Top, Record, GroupBeats)
Q12E_STATE(S2Bottom, Record, GroupBeats)
Q12E_STATE(QrsOffset, Record, GroupBeats)
Q12E_STATE(QrsSwing, Record, GroupBeats)
Q12E_STATE(QrsRHeight, Record, GroupBeats)
Q12E_STATE(QrsSDepth, Record, GroupBeats)
Q12E_STATE(QrsWidth, Record, GroupBeats)
Q12E_STATE(QrsRWidth, Record, GroupBeats)
Q12E_STATE(QrsSWidth, Record, GroupBeats)
Q12E_STATE(QrsCycle, Record, GroupBeats)
Q12E_STATE(QrsDriftMark, Record, GroupBeats)
Q12E_STATE(LeadCycleSkip, Record, GroupStage1)
Q12E_STATE(IsolineSlope, Record, GroupStage1)
Q12E_STATE(IsolinePos, Record, GroupStage1)
Q12E_STATE(IsolineLen, Record, GroupStage1)
Q12E_STATE(BeatStep, Record, GroupBeats)
Q12E_STATE(TPLength, Record, GroupBeats)
Q12E_STATE(TPSwing, Record, GroupBeats)
Q12E_STATE(CandidateCycles, Record, GroupStage1)

// Group x cycle tables.
Q12E_STATE(X6, Record, GroupStage1)
Q12E_STATE(RR, Record, GroupStage1)
Q12E_STATE(CycleQrsEnd, Record, GroupStage1)
Q12E_STATE(CycleMark, Record, GroupStage1)
Q12E_STATE(RhythmCode, Record, GroupStage1)
Q12E_STATE(CycleTime, Record, GroupBeats)
Q12E_STATE(CycleOnset, Record, GroupBeats)
Q12E_STATE(CycleOffset, Record, GroupBeats)
Q12E_STATE(QrsNoise, Record, GroupBeats)
Q12E_STATE(CycleTEnd, Record, GroupStage2)
Q12E_STATE(CycleQT, Record, GroupStage2)
Q12E_STATE(CycleRefPoint, Record, GroupStage3)
Q12E_STATE(GroupPoint1, Record, GroupStage3)
Q12E_STATE(GroupPoint5, Record, GroupStage3)
Q12E_STATE(GroupPoint13, Record, GroupStage3)
Q12E_STATE(GroupPoint15, Record, GroupStage3)
Q12E_STATE(GroupPoint18, Record, GroupStage3)
Q12E_STATE(GroupPoint20, Record, GroupStage3)
Q12E_STATE(GroupPoint6, Record, GroupStage3)
Q12E_STATE(GroupSpan13, Record, GroupStage3)
Q12E_STATE(CycleFormMatch, Record, GroupStage3)
Q12E_STATE(CycleShapeCode, Record, GroupStage3)
Q12E_STATE(GroupSecondP, Record, GroupStage3)
Q12E_STATE(GroupPFlag1, Record, GroupStage3)
Q12E_STATE(GroupPFlag2, Record, GroupStage3)
Q12E_STATE(CycleTMeasure, Record, GroupStage2)
Q12E_STATE(LateP, Record, GroupStage4)
Q12E_STATE(LatePWeight, Record, GroupStage4)
Q12E_STATE(GapPOnset, Record, GroupStage4)
Q12E_STATE(GapPWeight, Record, GroupStage4)
Q12E_STATE(CycleQRSSeconds, Record, GroupStage4)
Q12E_STATE(FormUnchanged, Record, GroupStage4)
Q12E_STATE(ChangeSum, Record, GroupStage4)
Q12E_STATE(ChangeBig, Record, GroupStage4)
Q12E_STATE(ChangeSmall, Record, GroupStage4)
Q12E_STATE(CharCycle, Record, GroupStage4)
Q12E_STATE(Dpq, Record, GroupStage4)
Q12E_STATE(wes, Record, GroupStage4)
Q12E_STATE(PQCandidateFlag, Record, GroupStage4)
Q12E_STATE(Dp, Record, GroupStage4)
Q12E_STATE(PQSupport, Record, GroupStage4)
Q12E_STATE(PPosition, Record, GroupStage4)
Q12E_STATE(PPInterval, Record, GroupStage4)
Q12E_STATE(MigClass, Record, GroupStage4)
Q12E_STATE(MigWeight, Record, GroupStage4)
Q12E_STATE(MigBaseAmp, Record, GroupStage4)
Q12E_STATE(ShortPQLeads, Record, GroupStage3)

// Lead x cycle tables of stages 3 and 4.
Q12E_STATE(WavePoints, Record, GroupStage3)
Q12E_STATE(WaveParams, Record, GroupStage3)
Q12E_STATE(WaveCodes, Record, GroupStage3)
Q12E_STATE(LeadCycleReject, Record, GroupStage3)
Q12E_STATE(CyclePSearchValue, Record, GroupStage3)
Q12E_STATE(CyclePSearchPoint, Record, GroupStage3)
Q12E_STATE(CyclePSearchLevel, Record, GroupStage3)
Q12E_STATE(CycleSecondPPoint1, Record, GroupStage3)
Q12E_STATE(CycleSecondPPoint2, Record, GroupStage3)
Q12E_STATE(CycleSecondPSize, Record, GroupStage3)
Q12E_STATE(CycleEndValue, Record, GroupStage3)
Q12E_STATE(CycleEndPolarity, Record, GroupStage3)
Q12E_STATE(CyclePaceInfo, Record, GroupStage3)
Q12E_STATE(CyclePaceFlag, Record, GroupStage3)
Q12E_STATE(TSlope, Record, GroupStage3)
Q12E_STATE(AverageExcluded, Record, GroupStage3)
Q12E_STATE(PreComplexLength, Record, GroupStage4)
Q12E_STATE(PreComplexSwing, Record, GroupStage4)
Q12E_STATE(LeadMigClass, Record, GroupStage4)
Q12E_STATE(SimilarCycle, Record, GroupStage4)

// Per-lead and per-group tables.
Q12E_STATE(QrsCount, Record, GroupBeats)
Q12E_STATE(LeadSwingFloor, Record, GroupBeats)
Q12E_STATE(LeadSwing2, Record, GroupBeats)
Q12E_STATE(LeadRHeight3, Record, GroupBeats)
Q12E_STATE(LeadSDepth3, Record, GroupBeats)
Q12E_STATE(TemplateQrsWidth, Record, GroupStage1)
Q12E_STATE(TemplateRWidth, Record, GroupStage1)
Q12E_STATE(TemplateSWidth, Record, GroupStage1)
Q12E_STATE(RippleScore, Record, GroupBeats)
Q12E_STATE(MainsTemplateMax, Record, GroupBeats)
Q12E_STATE(BaselineSwing, Record, GroupBeats)
Q12E_STATE(AtrialWaveAmp, Record, GroupStage2)
Q12E_STATE(LeadFormLevel, Record, GroupStage3)
Q12E_STATE(ApproxFactor, Record, GroupStage3)
Q12E_STATE(Ap1, Record, GroupStage4)
Q12E_STATE(Ap2, Record, GroupStage4)
Q12E_STATE(Ap1_har, Record, GroupStage4)
Q12E_STATE(Ap2_har, Record, GroupStage4)
Q12E_STATE(HarFlag, Record, GroupStage4)
Q12E_STATE(wes_har, Record, GroupStage4)
Q12E_STATE(SimilarCycleCount, Record, GroupStage4)
Q12E_STATE(PQ_har, Record, GroupStage4)
Q12E_STATE(LeadPQ, Record, GroupStage4)
Q12E_STATE(LeadPDur, Record, GroupStage4)
Q12E_STATE(OsPMean, Record, GroupStage4)
Q12E_STATE(TReference, Record, GroupStage4)
Q12E_STATE(ChangeR, Record, GroupStage4)
Q12E_STATE(ChangeS, Record, GroupStage4)
Q12E_STATE(ChangeT, Record, GroupStage4)
Q12E_STATE(ChangeVAT, Record, GroupStage4)
Q12E_STATE(AvgPWaveCount, Record, GroupStage4)
Q12E_STATE(Stage2LeadMark, Record, GroupStage2)
Q12E_SHARED_STATE(Cikl, Record, GroupBeats)
// The same cells, dumped once more under the name the R-vertex search gives
// them (CycleCount: the cycles of each row); cleared as Cikl.
static const StateRegistrar reg_CycleCount("CycleCount", GroupBeats, StateLife::Shared, Cikl);
// From here on the values are again defined as well as registered. The second entry of Cikl above
// has the lifetime Shared, which no clear in this file asks for, so the cells are emptied once,
// through their Record entry, and the extra name costs only a place in the dump. An alias added
// for another value needs Shared for the same reason.
Q12E_STATE(LeadRank, Record, GroupStage1)
Q12E_STATE(GroupLeadOrder, Record, GroupBeats)
Q12E_STATE(MeanRR, Record, GroupStage1)
Q12E_STATE(InitialMeanRR, Record, GroupStage1)
Q12E_STATE(StimulusCount, Record, GroupBeats)
Q12E_STATE(StimulusStart, Record, GroupBeats)
Q12E_STATE(StimulusEnd, Record, GroupBeats)
Q12E_STATE(DominantLead, Record, GroupStage3)
Q12E_STATE(DominantForm, Record, GroupStage3)
Q12E_STATE(DominantCycle, Record, GroupStage3)
Q12E_STATE(CharCycleCount, Record, GroupStage4)
Q12E_STATE(GroupQrsWidth, Record, GroupStage1)
Q12E_STATE(GroupQrsWidthScaled, Record, GroupStage1)

// Rhythm, intervals and episodes.
Q12E_STATE(GlobalMeanRR, Record, GroupStage1)
Q12E_STATE(MeanCycleRR, Record, GroupBeats)
Q12E_STATE(MeanNormalRR, Record, GroupStage1)
Q12E_STATE(InitialGlobalMeanRR, Record, GroupStage1)
Q12E_STATE(InitialHeartRate, Record, GroupStage1)
Q12E_STATE(HeartRate, Record, GroupStage1)
Q12E_STATE(MinHeartRate, Record, GroupStage1)
Q12E_STATE(MaxHeartRate, Record, GroupStage1)
Q12E_STATE(LongestNormalRR, Record, GroupStage1)
Q12E_STATE(ShortestNormalRR, Record, GroupStage1)
Q12E_STATE(IrregularRR, Record, GroupStage1)
Q12E_STATE(TypicalRR, Record, GroupBeats)
Q12E_STATE(MarkedAny, Record, GroupStage1)
Q12E_STATE(SupraventricularLevel, Record, GroupStage4)
Q12E_STATE(AberrantLevel, Record, GroupStage4)
Q12E_STATE(AberrantRecheck, Record, GroupStage4)
Q12E_STATE(MedianQT, Record, GroupStage2)
Q12E_STATE(QtNormLow, Record, GroupStage2)
Q12E_STATE(QtNormHigh, Record, GroupStage2)
Q12E_STATE(QtcNorm, Record, GroupStage2)
Q12E_STATE(QtNormLimit, Record, GroupStage2)
Q12E_STATE(QtNormLimitCopy, Record, GroupStage2)
Q12E_STATE(QTWork, Record, GroupStage4)
Q12E_STATE(QTNormOut, Record, GroupStage4)
Q12E_STATE(AtrialWaveAmpSum, Record, GroupStage2)
Q12E_STATE(AtrialWaveAmpMax, Record, GroupStage2)
Q12E_STATE(AtrialWaveRate, Record, GroupStage2)
Q12E_STATE(RhythmFlags, Record, GroupStage4)
Q12E_STATE(EpisodeKind, Record, GroupStage4)
Q12E_STATE(MigState, Record, GroupStage4)
Q12E_STATE(MigMaxClass, Record, GroupStage4)
Q12E_STATE(StablePLeads, Record, GroupStage4)
Q12E_STATE(MigVeto, Record, GroupStage4)
Q12E_STATE(RRJumpMark, Record, GroupStage4)
Q12E_STATE(PPMean, Record, GroupStage4)
Q12E_STATE(PPMin, Record, GroupStage4)
Q12E_STATE(PDurationRef, Record, GroupStage4)
Q12E_STATE(dpq0, Record, GroupStage4)
Q12E_STATE(wespq, Record, GroupStage4)
Q12E_STATE(PQmin1, Record, GroupStage4)
Q12E_STATE(PQmax1, Record, GroupStage4)
Q12E_STATE(Pqmi2, Record, GroupStage4)
Q12E_STATE(Pqma2, Record, GroupStage4)
Q12E_STATE(DpMin1, Record, GroupStage4)
Q12E_STATE(DpMax1, Record, GroupStage4)
Q12E_STATE(Dpmi2, Record, GroupStage4)
Q12E_STATE(Dpma2, Record, GroupStage4)
Q12E_STATE(NarrowPDur, Record, GroupStage4)
Q12E_STATE(PDurationSplit, Record, GroupStage4)
Q12E_STATE(NarrowPDurSum, Record, GroupStage4)
Q12E_STATE(PAmplitudeSum, Record, GroupStage4)
Q12E_STATE(PAmplitudeSumClear, Record, GroupStage4)
Q12E_STATE(AtrialInterval, Record, GroupStage4)
Q12E_STATE(RRShortest, Record, GroupStage4)
Q12E_STATE(RRLongest, Record, GroupStage4)
Q12E_STATE(RRLongestNormal, Record, GroupStage4)
Q12E_STATE(NormalPairCount, Record, GroupStage4)
Q12E_STATE(Ar_, Record, GroupStage4)
Q12E_STATE(ek_, Record, GroupStage4)
Q12E_STATE(ci0, Record, GroupStage4)
Q12E_STATE(Class1Count, Record, GroupStage4)
Q12E_STATE(Amerc, Record, GroupStage4)
Q12E_STATE(AmercPSum, Record, GroupStage4)
Q12E_STATE(FibrillationScore, Record, GroupStage4)
Q12E_STATE(NormalPScore, Record, GroupStage4)
Q12E_STATE(FibrillationVotes, Record, GroupStage4)
Q12E_STATE(NormalPVotes, Record, GroupStage4)
Q12E_STATE(WaveCycleCount, Record, GroupStage4)
Q12E_STATE(TremorScore, Record, GroupStage4)
Q12E_STATE(PauseCounter, Record, GroupStage4)
Q12E_STATE(StrongTPCount, Record, GroupStage4)
Q12E_STATE(BlockedBeatCount, Record, GroupStage4)
Q12E_STATE(MeanNormalQRS, Record, GroupStage4)
Q12E_STATE(PausePPos, Record, GroupStage4)
Q12E_STATE(RRClass, Record, GroupStage4)
Q12E_STATE(TAmplitude, Record, GroupStage4)
Q12E_STATE(TDiff, Record, GroupStage4)
Q12E_STATE(RunRefRR, Record, GroupStage4)
Q12E_STATE(TMarginWork, Record, GroupStage4)
Q12E_STATE(RunFirst, Record, GroupStage4)
Q12E_STATE(RunSecond, Record, GroupStage4)
Q12E_STATE(CalibrationOutside, Record, GroupStage4)
Q12E_STATE(WeakPQFlag, Record, GroupStage4)
Q12E_STATE(SeriesFlag2, Record, GroupStage4)

// Wave delineation and its work cells.
Q12E_STATE(DelinContext, Record, GroupStage3)
Q12E_STATE(RefOffset1, Record, GroupStage3)
Q12E_STATE(RefOffset13, Record, GroupStage3)
Q12E_STATE(RefOffset15, Record, GroupStage3)
Q12E_STATE(RefOffset18, Record, GroupStage3)
Q12E_STATE(RefOffset20, Record, GroupStage3)
Q12E_STATE(PreRefWindow, Record, GroupStage3)
Q12E_STATE(DominantPointOffset, Record, GroupStage3)
Q12E_STATE(CycleKindCode, Record, GroupStage3)
Q12E_STATE(RemeasureMode, Record, GroupStage3)
Q12E_STATE(DelineationPass, Record, GroupStage3)
Q12E_STATE(ExpectedTEnd, Record, GroupStage3)
Q12E_STATE(WaveSign, Record, GroupStage3)
Q12E_STATE(POnsetCandidate, Record, GroupStage3)
Q12E_STATE(POnsetCandidateTurn, Record, GroupStage3)
Q12E_STATE(PBaselineOk, Record, GroupStage3)
Q12E_STATE(AngleLow, Record, GroupStage3)
Q12E_STATE(AngleMid, Record, GroupStage3)
Q12E_STATE(AngleHigh, Record, GroupStage3)
Q12E_STATE(WaveAngle, Record, GroupStage3)
Q12E_STATE(NoiseLimit, Record, GroupStage3)
Q12E_STATE(TSearchOffset1, Record, GroupStage2)
Q12E_STATE(TSearchOffset2, Record, GroupStage2)
Q12E_STATE(TMeasureRef, Record, GroupStage2)
Q12E_STATE(POnsetCurvature, Record, GroupStage3)
Q12E_STATE(ApproxCount, Record, GroupStage3)
Q12E_STATE(ApproxVertex, Record, GroupStage3)
Q12E_STATE(ApproxFlat, Record, GroupStage3)
Q12E_STATE(ApproxExtreme, Record, GroupStage3)
Q12E_STATE(ApproxHeight, Record, GroupStage3)
Q12E_STATE(ApproxStartAngle, Record, GroupStage3)
Q12E_STATE(ApproxAngle, Record, GroupStage3)
Q12E_STATE(ApproxLength, Record, GroupStage3)
Q12E_STATE(CycleWavePoints, Record, GroupStage1)
Q12E_STATE(IsolineBase, Record, GroupStage1)
Q12E_STATE(ScanEnd, Record, GroupBeats)
Q12E_STATE(SearchStart, Record, GroupStage1)
Q12E_STATE(SearchLevel, Record, GroupStage1)
Q12E_STATE(CandidateSwing, Record, GroupStage1)
Q12E_STATE(CandidateWidth, Record, GroupStage1)
Q12E_STATE(CandidateRHeight, Record, GroupStage1)
Q12E_STATE(CandidateSDepth, Record, GroupStage1)
Q12E_STATE(CandidateRWidth, Record, GroupStage1)
Q12E_STATE(CandidateSWidth, Record, GroupStage1)
Q12E_STATE(CandidateRVertex, Record, GroupStage1)
Q12E_STATE(CandidateSBottom, Record, GroupStage1)
Q12E_STATE(CandidateQrsEnd, Record, GroupStage1)
Q12E_STATE(CandidateQrsOnset, Record, GroupStage1)
Q12E_STATE(MeanSwing, Record, GroupBeats)
Q12E_STATE(ScratchSwing, Record, GroupBeats)
Q12E_STATE(ScratchReal, Record, GroupBeats)
Q12E_STATE(SecondRound, Record, GroupStage1)
Q12E_STATE(FormCheckPhase, Record, GroupStage1)
Q12E_STATE(FormRelaxed, Record, GroupStage3)
Q12E_STATE(RegularCycleCount, Record, GroupStage3)
Q12E_STATE(PointLead, Record, GroupStage3)
Q12E_STATE(RefCycle, Record, GroupStage3)
Q12E_STATE(FormCycle, Record, GroupStage3)
Q12E_STATE(AtrialWaves, Record, GroupStage2)
Q12E_STATE(TypicalRise, Record, GroupStage2)
Q12E_STATE(TypicalFall, Record, GroupStage2)
Q12E_STATE(TypicalLength, Record, GroupStage2)
Q12E_STATE(TypicalFallWidth, Record, GroupStage2)
Q12E_STATE(TypicalRiseWidth, Record, GroupStage2)
Q12E_STATE(TypicalInterval, Record, GroupStage2)
Q12E_STATE(TypicalProminence, Record, GroupStage2)
Q12E_STATE(PrevBottom, Record, GroupStage2)
Q12E_STATE(PrevBottomValue, Record, GroupStage2)
Q12E_STATE(MaxGap, Record, GroupStage2)
Q12E_STATE(MinGap, Record, GroupStage2)

// Flags, modes and per-record limits.
Q12E_STATE(ErrorFlag, Record, GroupLayout)
Q12E_SHARED_STATE(Pove, Layout, GroupLayout)      // CalibrationMode
// The same cell, dumped once more under its name in the analysis state.
static const StateRegistrar reg_CalibrationMode("CalibrationMode", GroupLayout, StateLife::Shared, Pove);
// PacemakerMode is Layout while the spike cells after it are Record. ClearRecordState therefore
// empties the spike findings of the last record but leaves the mode as it was set; in this file
// only ResetEngineState, and StartRequestState through it, puts the mode back. Changing this
// lifetime to Record would make the mode vanish between two records of one request.
Q12E_STATE(PacemakerMode, Layout, GroupLayout)
Q12E_STATE(SpikeFlag, Record, GroupLayout)
Q12E_STATE(SpikePos, Record, GroupLayout)
Q12E_STATE(SpikeWidth, Record, GroupLayout)
Q12E_SHARED_STATE(Roh, Record, GroupLayout)       // Upsampled250
static const StateRegistrar reg_Upsampled250("Upsampled250", GroupLayout, StateLife::Shared, Roh);
// ClientType outlasts a record clear, but the trace levels, limits, factors and offsets that
// follow are Record values and go back to their cleared state with each one. Whoever sets them has
// to do so after ClearRecordState, since a value set before it is lost.
Q12E_STATE(ClientType, Layout, GroupLayout)
Q12E_STATE(TraceLevel, Record, GroupLayout)
Q12E_STATE(CycleTraceLevel, Record, GroupLayout)
Q12E_STATE(DelineationTraceLevel, Record, GroupLayout)
Q12E_STATE(PSearchTraceLevel, Record, GroupLayout)
Q12E_STATE(RowLimits, Record, GroupLayout)
Q12E_STATE(RowFactors, Record, GroupLayout)
Q12E_STATE(FibrillationLimits, Record, GroupLayout)
Q12E_STATE(InfarctionHistory, Record, GroupLayout)
Q12E_STATE(PacingOffsets, Record, GroupLayout)

// Measurement record and conclusion codes (Glob's cells).
Q12E_SHARED_STATE(tpr, Record, GroupRecord)
Q12E_SHARED_STATE(zu, Record, GroupRecord)

// Coding pass.
Q12E_STATE(CurrentKind, Record, GroupRules)
Q12E_STATE(RuleLeads, Record, GroupRules)
Q12E_STATE(RuleLeadCount, Record, GroupRules)
Q12E_STATE(FormulaDepth, Record, GroupRules)
Q12E_STATE(FormulaStack, Record, GroupRules)
Q12E_STATE(ParentLeads, Record, GroupRules)
Q12E_STATE(ExplainMode, Record, GroupRules)
Q12E_STATE(CodeLeads, Request, GroupRules)
Q12E_STATE(CodeList, Record, GroupRules)
Q12E_STATE(CodeListLen, Record, GroupRules)
Q12E_STATE(ListSiteKind, Record, GroupRules)
Q12E_STATE(ListSiteRecord, Record, GroupRules)
Q12E_STATE(Urgency, Record, GroupRules)
Q12E_STATE(CitoLevel, Record, GroupRules)
Q12E_STATE(UrgentFound, Record, GroupRules)
Q12E_STATE(RerecordAdvised, Record, GroupRules)
Q12E_STATE(PhraseNoDash, Record, GroupRules)
Q12E_STATE(FocalChangesMode, Record, GroupRules)
Q12E_STATE(PreinfarctZoneFlag, Record, GroupRules)
Q12E_STATE(TWaveSuffixFlag, Record, GroupRules)
Q12E_STATE(ReciprocalFlag, Record, GroupRules)
Q12E_STATE(FewSitesFlag, Record, GroupRules)
Q12E_STATE(ZakluCount, Record, GroupRules)
Q12E_STATE(QuestionableFound, Record, GroupRules)
Q12E_STATE(MajorFinding, Record, GroupRules)
Q12E_STATE(AnteriorMark, Record, GroupRules)
Q12E_STATE(InferiorMark, Record, GroupRules)
Q12E_STATE(AnteriorPair, Record, GroupRules)
Q12E_STATE(InferiorPair, Record, GroupRules)
Q12E_STATE(NeighbourSites, Record, GroupRules)
// The rule state of the reference-table loader (cleared by its Clearus and Cleardin).
Q12E_SHARED_STATE(Sl, Shared, GroupRules)
Q12E_SHARED_STATE(Ml, Shared, GroupRules)
Q12E_SHARED_STATE(Su, Shared, GroupRules)
Q12E_SHARED_STATE(Y1, Shared, GroupRules)
Q12E_SHARED_STATE(Y2, Shared, GroupRules)
Q12E_SHARED_STATE(Y3, Shared, GroupRules)
Q12E_SHARED_STATE(Y5, Shared, GroupRules)
Q12E_SHARED_STATE(Y9, Shared, GroupRules)
Q12E_SHARED_STATE(Nomm5, Shared, GroupRules)
Q12E_SHARED_STATE(din, Shared, GroupRules)

// The compared ECG, the dynamic conclusion and the series.
Q12E_STATE(PrevState, Pair, GroupSeries)
Q12E_STATE(DynClass1, Layout, GroupSeries)
Q12E_STATE(DynClass2, Layout, GroupSeries)
Q12E_SHARED_STATE(tpr2, Pair, GroupSeries)
Q12E_STATE(PrevLeadTotal, Pair, GroupSeries)
Q12E_STATE(PrevEcgType, Pair, GroupSeries)
Q12E_STATE(PrevLeadPresent, Pair, GroupSeries)
Q12E_STATE(CurrentLeads, Record, GroupSeries)
Q12E_STATE(AllLeadsSame, Record, GroupSeries)
Q12E_STATE(PrevEcgNumber, Pair, GroupSeries)
Q12E_STATE(PrevEcgDate, Pair, GroupSeries)
Q12E_STATE(CurEcgDate, Request, GroupSeries)
Q12E_STATE(EcgNumber, Layout, GroupSeries)
Q12E_STATE(ComparisonMade, Pair, GroupSeries)
Q12E_STATE(DynamicLevel, Record, GroupSeries)
Q12E_STATE(DynamicMinor, Record, GroupSeries)
Q12E_STATE(BaseDynResult, Request, GroupSeries)
Q12E_SHARED_STATE(rez_pred, Request, GroupSeries)   // PredDynResult
Q12E_SHARED_STATE(rez_din, Shared, GroupSeries)     // DynResult
Q12E_SHARED_STATE(Din1, Shared, GroupSeries)
Q12E_SHARED_STATE(Din2, Request, GroupSeries)
Q12E_STATE(SiteComparable, Record, GroupSeries)
Q12E_STATE(CurrentSiteFindings, Record, GroupSeries)
Q12E_STATE(SeriesCount, Request, GroupSeries)
Q12E_STATE(SeriesIndex, Request, GroupSeries)
Q12E_STATE(SeriesCodeCount, Layout, GroupSeries)
Q12E_STATE(SeriesCounters, Request, GroupSeries)
Q12E_STATE(SeriesDates, Request, GroupSeries)
Q12E_STATE(SeriesBaseIndex, Request, GroupSeries)
Q12E_STATE(PredLeadsMatch, Request, GroupSeries)
Q12E_STATE(BaseLeadsMatch, Request, GroupSeries)
Q12E_STATE(SeriesClass, Request, GroupSeries)
Q12E_STATE(SiteClass, Request, GroupSeries)
Q12E_STATE(MainRow, Request, GroupSeries)
Q12E_STATE(SiteMarks, Request, GroupSeries)
Q12E_STATE(SitesReported, Request, GroupSeries)
Q12E_STATE(PredHeaderDone, Request, GroupSeries)
Q12E_STATE(BaseHeaderDone, Request, GroupSeries)
Q12E_STATE(ImprovementNoted, Request, GroupSeries)
Q12E_STATE(BaseUnchangedNoted, Request, GroupSeries)
Q12E_STATE(SeriesRows, Request, GroupSeries)
Q12E_STATE(RowCount, Request, GroupSeries)
Q12E_STATE(CellIndex, Request, GroupSeries)
Q12E_STATE(MentionedDates, Request, GroupSeries)
Q12E_STATE(LocalisedSlotDone, Request, GroupSeries)
Q12E_STATE(RepolSlotDone, Request, GroupSeries)
Q12E_STATE(LeadElev, Request, GroupSeries)
Q12E_STATE(LeadDepr, Request, GroupSeries)
Q12E_STATE(LeadTneg, Request, GroupSeries)
Q12E_STATE(ElevCount, Request, GroupSeries)
Q12E_STATE(DeprCount, Request, GroupSeries)
Q12E_STATE(TnegCount, Request, GroupSeries)
Q12E_STATE(StLeads, Request, GroupSeries)
Q12E_STATE(TLeads, Request, GroupSeries)
Q12E_STATE(MinLeadCount, Request, GroupSeries)

#undef Q12E_STATE
#undef Q12E_SHARED_STATE
#undef Q12E_SAMPLES

std::int32_t& ComplexPoint(int k, long lead, long cycle) {
  // The nine points of a complex lie in nine separate tables, and this switch lets a caller loop
  // over them by number: k 5 with lead 2 and cycle 3 gives QrsPeak[2][3]. The result is a
  // reference into the table, so an assignment to it changes the stored point. The numbers are a
  // contract with the callers, so reordering the cases would make them read and write another
  // point without any error. Lead and cycle are passed to the table as they come.
  switch (k) {
    case 1: return QrsOnset[lead][cycle];
    case 2: return RStart[lead][cycle];
    case 3: return PreTop[lead][cycle];
    case 4: return PreTrough[lead][cycle];
    case 5: return QrsPeak[lead][cycle];
    case 6: return QrsTrough[lead][cycle];
    case 7: return R2Top[lead][cycle];
    case 8: return S2Bottom[lead][cycle];
    case 9: return QrsOffset[lead][cycle];
    // Any other k ends here with the value and the limits 1 and 9. No return follows the switch,
    // so the function relies on throwRangeError not coming back; if it did, control would run off
    // the end without a reference, which is undefined behaviour.
    default: plat::throwRangeError(k, 1, 9);
  }
}

// Callers count cycles from 1, while the second index of RR starts one lower, and this function is
// the bridge between the two. Cycle 1 is RR[group][0] and cycle MaxCycles + 1 is
// RR[group][MaxCycles], so one more cycle number than MaxCycles is accepted. Code that indexes RR
// directly has to subtract the 1 itself. The result is a reference, so it serves for storing an
// interval as well as for reading it.
I16& CycleRR(long group, long cycle) {
  // The check is made on the caller's number before the shift, so the error reports the cycle that
  // was asked for. Cycle 0 is refused here; without the check it would become index -1. The group
  // is not looked at and goes to the table as given.
  if (cycle < 1 || cycle > MaxCycles + 1) plat::throwRangeError(cycle, 1, MaxCycles + 1);
  return RR[group][cycle - 1];
}

namespace {

// The sample tables hold values at positions 1..sampleExtent at most;
// MaxSamples while that is not known (after a clear until the sample loader
// names the extent of the record it loads). At start-up they hold none (they
// are zero-initialized), so the first clears leave their pages untouched
// where no record reaches.
long sampleExtent = 0;

// Clears the record tables: the sample tables over the extent in use (and
// at least over the geometry of the record in the state), the others whole.
void clearRecordTables() { ClearStateEntries(StateLife::Record, RecordSampleSpan()); }

} // namespace

// Gives the number of sample positions that a record clear has to cover. It takes the larger of
// two sources, the extent named by the loader and the counts held in the state, so that neither a
// count raised later nor a loader that reached further leaves samples behind. It only reads, and
// its answer changes once the counts have been cleared, so it has to be asked before that.
long RecordSampleSpan() {
  // The counts are all Record values, and the largest one wins whatever stage set it. The 0 in the
  // list keeps the result from going negative should a count be below zero. The explicit long lets
  // counts of different integer types stand in one list.
  const long geometry = std::max<long>({TotalSamples, TotalSamples500, SampleCount, WorkCountMargin, 0});
  // With an extent of 5000 and a largest count of 10000 the span is 10000; with an extent of 12000
  // it is 12000. The upper limit is applied last, so a count beyond the tables cannot carry a
  // clear past MaxSamples.
  return std::min<long>(std::max(sampleExtent, geometry), MaxSamples);
}

// Replaces the extent and clears nothing: a negative number becomes 0 and one above MaxSamples
// becomes MaxSamples. It has to be called after ClearRecordState, which would otherwise overwrite
// it with MaxSamples. It must also cover the last position that is written, because the next clear
// goes no further than this number and the counts in the state.
void SetRecordSampleExtent(long samples) { sampleExtent = std::clamp<long>(samples, 0, MaxSamples); }

void ClearRecordState() {
  // This comes first because it still needs the extent of the old record. The span is worked out
  // as an argument, before ClearStateEntries starts, so the old counts are still there although
  // they are Record values and are emptied by the same call.
  clearRecordTables();
  // From now on nothing is known about how far the next record will reach, so the widest extent is
  // assumed. Keeping the old one would be wrong for a longer record: after 5000 samples, a load of
  // 8000 that named no extent and set no count would leave 3000 positions uncleared next time. Set
  // before the clear, this line would make each clear run over the full tables.
  sampleExtent = MaxSamples;
}

// Empties what belongs to the compared ECG, such as PrevState, tpr2 and the previous number and
// date, so that another one can be loaded against the same record. The record's own tables stay,
// and so do Request values such as rez_pred and BaseDynResult, which have to outlast the change of
// the compared ECG.
void ClearPairState() { ClearStateEntries(StateLife::Pair); }

// Goes one step further than ClearPairState and also drops the series counters, dates and rows and
// the comparison results. The signal, the measurements and the layout are left alone. sampleExtent
// is not touched either, as no sample table has one of these two lifetimes and the samples are
// still in place.
void ClearRequestState() {
  ClearStateEntries(StateLife::Pair);
  ClearStateEntries(StateLife::Request);
}

// Empties the four lifetimes Layout, Record, Pair and Request. Shared entries are left out on
// purpose of their lifetime: Sl, Ml and the other rule tables are cleared by the table loader, and
// the alias names are emptied through their main entry. A caller that needs those rule tables
// empty has to clear them separately.
void ResetEngineState() {
  ClearStateEntries(StateLife::Layout);
  // The Layout clear before this does not disturb the span, because the counts it is taken from
  // are Record values. Giving one of them the lifetime Layout would zero it too early here and
  // could shorten the clear.
  clearRecordTables();
  ClearStateEntries(StateLife::Pair);
  ClearStateEntries(StateLife::Request);
  // The same rule as in ClearRecordState: the old extent has served its purpose, and until the
  // loader names a new one the full length counts as used.
  sampleExtent = MaxSamples;
}

// Starts from the same empty state as ResetEngineState and differs only in what it assumes about
// the sample tables afterwards.
void StartRequestState() {
  ResetEngineState();
  // This has to follow the reset, which leaves MaxSamples behind. With 0 here and the counts
  // cleared, RecordSampleSpan gives 0, so a record clear that comes before any loading skips the
  // sample tables. It also means that samples written after this call must be announced through
  // SetRecordSampleExtent or covered by one of the counts, or the next clear will not reach them.
  sampleExtent = 0;
}

} // namespace q12e
