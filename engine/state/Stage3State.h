// Analysis state, group "stage3": wave delineation. The consensus points of
// the group cycles, the 20 wave points, parameters and form codes of every
// lead cycle, the averaged complexes, the dominant QRS form of each group,
// and the delineation context of the lead cycle in hand with its work cells.
#pragma once

#include "engine/state/StateBase.h"

namespace q12e {

// 200-sample mean beat per lead (sample PreRefWindow is the fiducial); rebuilt
// by the choice of similar cycles over the same window.
extern plat::Arr2<I16, 1, MaxLeads, 1, 200> AveragedComplex;

// Reference point of the group cycle (starts at X6, follows the leads'
// consensus of wave point 6; 0 = not delineated).
extern GroupCycleTable<std::int32_t> CycleRefPoint;

// Cross-lead consensus of wave points 1 (P onset), 5 (P end), 13 (QRS end), 15
// (T onset), 18 (T end), 20 (cycle end); 0 = none.
extern GroupCycleTable<std::int32_t> GroupPoint1;
extern GroupCycleTable<std::int32_t> GroupPoint5;
extern GroupCycleTable<std::int32_t> GroupPoint13;
extern GroupCycleTable<std::int32_t> GroupPoint15;
extern GroupCycleTable<std::int32_t> GroupPoint18;
extern GroupCycleTable<std::int32_t> GroupPoint20;

// Consensus wave point 6 when it became the reference point, else 0.
extern GroupCycleTable<std::int32_t> GroupPoint6;

// GroupPoint13 - CycleRefPoint (0 when either is not positive).
extern GroupCycleTable<I16> GroupSpan13;

// 1 = the cycle matches the group's dominant QRS form.
extern GroupCycleTable<plat::U8> CycleFormMatch;

// 0, or the wide-complex class 2, 3, 4 of the cycles of the group's dominant
// wide kind.
extern GroupCycleTable<plat::U8> CycleShapeCode;

// Position of the group cycle's second P wave.
extern GroupCycleTable<std::int32_t> GroupSecondP;

// A P wave of its own is seen in enough leads / is also clearly formed in more
// than half of them.
extern GroupCycleTable<plat::U8> GroupPFlag1;
extern GroupCycleTable<plat::U8> GroupPFlag2;

// Per cycle number: leads with a notched QRS and a PQ below 0.15 s.
extern plat::Arr<I16, 1, MaxCycles> ShortPQLeads;

// The 20 wave points of a lead cycle: 1 P onset, 2 intermediate P point, 3
// second (earlier) P apex, 4 P apex, 5 P end, 6 QRS onset, 7 Q apex, 8 foot of
// the R upstroke, 9 R apex, 10 R-R' notch, 11 R', 12 S after R', 13 QRS end
// (J), 14 ST point, 15 T onset, 16 first T apex, 17 second T phase, 18 T end,
// 19 wave after T, 20 end of the cycle's waves.
extern plat::Arr3<std::int32_t, 1, MaxLeads, 1, MaxCycles, 1, 20> WavePoints;

// 30 parameters in the column order of the measurement record: 1-14 mm, 15-21
// degrees, 22-30 seconds; cycle 0 = the lead's reference record.
extern plat::Arr3<float, 1, MaxLeads, 0, MaxCycles, 1, 30> WaveParams;

// 15 form codes numbered like the per-lead feature columns.
extern plat::Arr3<plat::U8, 1, MaxLeads, 1, MaxCycles, 1, 15> WaveCodes;

// 0 delineated, 1 rejected, 2 not analysed; [lead][0] = the lead's averaged
// complex (1 = rejected).
extern LeadCycleSlots<plat::U8> LeadCycleReject;

// Mean height left by the P search.
extern LeadCycleTable<float> CyclePSearchValue;

// Apex and height of an earlier P found by the P search.
extern LeadCycleTable<std::int32_t> CyclePSearchPoint;
extern LeadCycleTable<I16> CyclePSearchLevel;

// P candidate on the ST-T of cycle c: apex, onset, height (absolute).
extern LeadCycleTable<std::int32_t> CycleSecondPPoint1;
extern LeadCycleTable<std::int32_t> CycleSecondPPoint2;
extern LeadCycleTable<I16> CycleSecondPSize;

// Height of the wave after T; sign of the first phase of a two-phase T.
extern LeadCycleTable<I16> CycleEndValue;
extern LeadCycleTable<I16> CycleEndPolarity;

// Pacing cells of the delineation context, kept per lead cycle for paced ECGs.
extern LeadCycleTable<plat::Arr2<I16, 1, 2, 1, 3>> CyclePaceInfo;
extern LeadCycleTable<plat::U8> CyclePaceFlag;

// Steepest slope of the T's terminal limb (0 = no T end).
extern LeadCycleSlots<float> TSlope;

// 1 = the lead cycle is left out of the averaged complex.
extern LeadCycleTable<plat::U8> AverageExcluded;

// Mean form amplitude when the lead became its group's dominant-form lead.
extern PerLead<float> LeadFormLevel;

// Multiplier (1 or 2) of the isoline angle limits of one delineation run.
extern PerLead<I16> ApproxFactor;

// Per group: the lead with the dominant QRS form, the form class (6, 7, 9: the
// wave point on which the cycles are aligned), that lead's reference cycle.
extern PerGroup<I16> DominantLead;
extern PerGroup<I16> DominantForm;
extern PerGroup<I16> DominantCycle;

// State of the lead cycle in hand, shared by the stage-3 driver and the
// delineation workers (and the measurement of the averaged complexes).
struct TDelinContext {
  // Left isoline point (nearest valid point of the previous T end) and its
  // level.
  std::int32_t IsoLeft;
  I16 IsoLeftLevel;
  // Right isoline point (near RefPoint - 1) and its level.
  std::int32_t IsoRight;
  I16 IsoRightLevel;
  // The cycle's T end moved onto a valid point, and the level there.
  std::int32_t IsoRightEnd;
  I16 RightEndLevel;
  // Isoline slope (signal units per sample) and angle (degrees).
  float IsoSlope;
  float IsoAngle;
  // Rise of the isoline point above both walk ends (else 0).
  I16 RiseHeight;
  // IsoLeft as handed to the P search.
  std::int32_t PStart;
  // Fiducial of the cycle in hand and its value in the previous round.
  std::int32_t RefPoint;
  std::int32_t PrevRefPoint;
  // Search bounds of wave points 1, 5, 13, 15, 18, 20.
  std::int32_t Bound1, Bound5, Bound13, Bound15, Bound18, Bound20;
  // Wave points, heights above the isoline, parameters (raw units: signal
  // units and samples), form codes of the lead cycle in hand.
  plat::Arr<std::int32_t, 1, 20> Points;
  plat::Arr<I16, 1, 20> Heights;
  plat::Arr<float, 1, 30> Params;
  plat::Arr<I16, 1, 15> Codes;
  // 1 = lead left out of the onset consensus.
  plat::Arr<I16, 1, MaxLeads> QrsFlag;
  // Height of the wave after T; sign of a two-phase T's first phase.
  I16 EndValue;
  I16 EndPolarity;
  // P-search results: mean height; apex and height of an earlier P.
  float PSearchValue;
  std::int32_t PSearchPoint;
  I16 PSearchLevel;
  // Second P (P on T): apex or mark, onset, signed height.
  std::int32_t SecondPPoint1;
  std::int32_t SecondPPoint2;
  I16 SecondPSize;
  // Level steps left and right of IsoLeft in the local search.
  I16 StepLeft;
  I16 StepRight;
  // Pacing cells: component heights; 2 = ventricular spike.
  plat::Arr2<I16, 1, 2, 1, 3> PaceInfo;
  plat::U8 PaceFlag;
};
extern TDelinContext DelinContext;

// Offsets of the representative cycle's group points from the reference point,
// learnt in pass 1 (RefOffset18 < 0 = after the fiducial).
extern I16 RefOffset1;
extern I16 RefOffset13;
extern I16 RefOffset15;
extern I16 RefOffset18;
extern I16 RefOffset20;

// Samples of the 200-sample averaging window before the fiducial.
extern I16 PreRefWindow;

// Wave point 7, 9 or 6 of the dominant cycle minus its reference point.
extern std::int32_t DominantPointOffset;

// Kind of wide complex dominating a group: 0 none, 2 right, 3 left, 4 notched.
extern plat::U8 CycleKindCode;

// 0 during stage 3; 1 while the measurement stage measures the averaged
// complexes.
extern plat::U8 RemeasureMode;

// The stage-3 pass, 1..2.
extern plat::U8 DelineationPass;

// Expected T end of the cycle last examined by the P-wave grouping (the
// grouping's own cell, not the context's Bound20).
extern std::int32_t ExpectedTEnd;

// Polarity of the wave in hand (+1, -1, 0).
extern I16 WaveSign;

// Fallback P onset and its turn.
extern std::int32_t POnsetCandidate;
extern I16 POnsetCandidateTurn;

// 1 = the baseline before the P is usable.
extern I16 PBaselineOk;

// Angle thresholds of the polyline walk (each worker sets its own).
extern I16 AngleLow;
extern I16 AngleMid;
extern I16 AngleHigh;

// Work angle (rise after a Q).
extern float WaveAngle;

// MainsTemplateMax of the lead bounded to 8..15.
extern I16 NoiseLimit;

// Curvature at the refined P onset.
extern std::int32_t POnsetCurvature;

// Polyline of the latest lead-quality check: vertex count (<= 50); vertex
// positions; bend and apex points (0 = none); heights above the isoline; start
// angle at each vertex; segment angles and lengths.
extern I16 ApproxCount;
extern plat::Arr<std::int32_t, 1, 50> ApproxVertex;
extern plat::Arr<std::int32_t, 1, 50> ApproxFlat;
extern plat::Arr<std::int32_t, 1, 50> ApproxExtreme;
extern plat::Arr<I16, 1, 50> ApproxHeight;
extern plat::Arr<I16, 1, 50> ApproxStartAngle;
extern plat::Arr<I16, 1, 50> ApproxAngle;
extern plat::Arr<I16, 1, 50> ApproxLength;

// Dominant-form choice: 0 first / 1 relaxed attempt; usable cycles of the lead.
extern plat::U8 FormRelaxed;
extern I16 RegularCycleCount;

// Lead chosen for a wave point; representative cycle; form cycle (0 = none).
extern std::int32_t PointLead;
extern std::int32_t RefCycle;
extern std::int32_t FormCycle;

} // namespace q12e
