// The R-vertex search of one row (lead group) of the lead order and the QRS
// complex scan it runs over each lead.
//
// FindRVertices finds the QRS complexes of every lead of the row, merges
// them into the row's cycles (heartbeats) and gives every lead one complex
// slot per cycle. It fills, for the leads of the row, the per-beat tables
// (QrsOnset, QrsPeak, QrsTrough, QrsOffset, QrsSwing, QrsRHeight, QrsSDepth,
// QrsWidth, QrsRWidth, QrsSWidth, QrsCycle, QrsDriftMark; the five other
// point tables are cleared), QrsCount, LeadSwing2, LeadSwingFloor,
// LeadRHeight3, LeadSDepth3, and for the row Cikl (CycleCount),
// GroupLeadOrder (LeadRank of the search), CycleTime, CycleOnset,
// CycleOffset, MeanCycleRR, QrsNoise, ScanEnd and TypicalRR. It sets
// ErrorFlag when none of the row's strongest leads shows usable complexes.
//
// ScanLead walks one lead held in the one-lead work buffer LeadWorkBuf
// (QrsWorkBuf) and stores the complexes it accepts into the lead's line of
// the per-beat tables. It is the inner step of the search and shares the
// search's working state (TQrsSearch).
//
// Positions are 1-based samples at 250 per second, amplitudes signal units.
// Every table access is range-checked: a violation raises plat::RangeError,
// which fails the analysis of that ECG.
#pragma once

namespace q12e {

// FindRVertices(extended-onset switch, row). The lead preparation calls it
// with the switch off, the QRS detection stage with the switch on (the
// onset walk then also climbs a Q wave before the upstroke).
void FindRVertices(bool extendedOnset, int row);

// Modes of the complex scan.
enum class ScanMode {
  Full = 0,      // all complexes of the lead (at most 300), from sample 20 to ScanEnd - 20
  Learning = 1,  // the first 15 complexes, from sample 20 to ScanEnd - 100
  ReSearch = 2,  // the complex of one cycle, into one slot, inside the window ending at ScanEnd
};

// Working state of the search that its complex scan reads and writes.
struct TQrsSearch {
  int Lead = 0;               // the lead being scanned (its samples stand in LeadWorkBuf)
  long BeatCount = 0;         // n: the last stored slot (re-search: the slot before the target)
  long TargetSlot = 0;        // re-search: the slot to fill
  long TargetCycle = 0;       // re-search: the cycle of the row it belongs to
  bool ExtendedOnset = false; // the extended-onset switch of the search
};

// ScanLead(mode, start, previous count): start and the previous count are
// used only in the re-search mode, where the scan begins after sample
// `start` with search.BeatCount = previousCount (= TargetSlot - 1); the
// other modes begin after sample 20 with no beat. Afterwards
// search.BeatCount is the number of the last slot stored (the lead's count
// after a full scan). Reads ScanEnd, LeadsPerGroup, LeadSwingFloor,
// TypicalRR and (re-search) CycleTime; never fails on any signal.
void ScanLead(TQrsSearch& search, ScanMode mode, long start = 0, long previousCount = 0);

} // namespace q12e
