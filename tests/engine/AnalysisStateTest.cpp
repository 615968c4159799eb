// The analysis state: declared once, range-checked, cleared by lifetime.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/state/AnalysisState.h"
#include "engine/state/StateDump.h"

using namespace q12e;

// Checks the global cells in which the engine keeps its analysis: that each is registered once,
// refuses bad indices and values, and is cleared at the right time. The clears widen in steps,
// from record to pair to request to everything, and one test fills cells of each lifetime and
// applies them in that order. The cells are shared by the whole process, so tests that depend on
// their contents begin with ResetEngineState.
TEST(AnalysisState, EveryEntryIsRegisteredOnceUnderItsName) {
  std::set<std::string> names;
  // The insertion reports false when the name is already in the set, so a second entry of the same
  // name fails and is printed.
  for (const auto& e : StateEntries()) EXPECT_TRUE(names.insert(e.name).second) << e.name;
  for (const char* n : {"InSignal",
                        "AnSignal",
                        "LeadOrder",
                        "LeadsPerGroup",
                        "GroupCount",
                        "LeadCount",
                        "Cikl",
                        "X6",
                        "RR",
                        "CycleTime",
                        "QrsOnset",
                        "WavePoints",
                        "DelinContext",
                        "tpr",
                        "tpr2",
                        "zu",
                        "ish",
                        "oo",
                        "Pove",
                        "Roh",
                        "CalibrationMode",
                        "Upsampled250",
                        "SeriesCounters",
                        "FibrillationScore"})
    EXPECT_TRUE(names.count(n)) << n;
  // One cell per meaning: the leads per group and the lead total are different cells.
  EXPECT_NE(static_cast<void*>(&LeadsPerGroup), static_cast<void*>(&LeadCount));
  // The calibration flag and the upsampling flag are the cells of the shared unit.
  EXPECT_EQ(&CalibrationMode, &Pove);
  // Equal addresses mean one cell under two names: a write through either is seen through both,
  // and clearing one clears the other.
  EXPECT_EQ(&Upsampled250, &Roh);
  // The Cyrillic names of the fibrillation vote are the same cells as the ASCII ones.
  EXPECT_EQ(&Мерц, &FibrillationScore);
  EXPECT_EQ(&Волн, &WaveCycleCount);
}

TEST(AnalysisState, IndicesOutsideTheDeclaredBoundsRaiseRangeErrors) {
  // Rows run from 1 to 12, one for each lead, so both 13 and 0 are refused. Columns do start at 0,
  // with 300 as the last.
  EXPECT_THROW((void)QrsOnset[13][1], plat::RangeError);
  EXPECT_THROW((void)QrsOnset[0][1], plat::RangeError);
  EXPECT_NO_THROW((void)QrsOnset[12][0]);
  EXPECT_THROW((void)QrsOnset[1][301], plat::RangeError);
  // Lower bounds differ between tables: RR and RhythmFlags have an element 0, X6 and the
  // delineation points do not.
  EXPECT_NO_THROW((void)RR[3][0]);
  EXPECT_THROW((void)RR[4][1], plat::RangeError);
  EXPECT_THROW((void)X6[1][0], plat::RangeError);
  // 70000 is the last sample index; the clearing test below writes to it.
  EXPECT_THROW((void)AnSignal[1][70001], plat::RangeError);
  EXPECT_THROW((void)WavePoints[1][1][21], plat::RangeError);
  EXPECT_THROW((void)RhythmFlags[16], plat::RangeError);
  EXPECT_NO_THROW((void)RhythmFlags[0]);
  EXPECT_THROW((void)PrevLeadPresent[14], plat::RangeError);
  EXPECT_THROW((void)DelinContext.Points[0], plat::RangeError);
}

TEST(AnalysisState, StoresThatDoNotFitTheirCellRaiseRangeErrors) {
  ResetEngineState();
  // The cell holds 16 signed bits, at most 32767. The next line goes one below the smallest value,
  // -32768.
  EXPECT_THROW(QrsSwing[1][1] = 40000, plat::RangeError);
  EXPECT_THROW(AnSignal[2][5] = -32769, plat::RangeError);
  // One above the 255 that an unsigned byte can hold.
  EXPECT_THROW(LeadCount = 256, plat::RangeError);
  EXPECT_THROW(ErrorFlag = -1, plat::RangeError);
  // Compound assignment is checked too: the cell is 0 after the reset, and the sum 40000 does not
  // fit.
  EXPECT_THROW(QrsCount[3] += 40000, plat::RangeError);
  AnSignal[2][5] = -32000;
  EXPECT_EQ(AnSignal[2][5], -32000);
  EXPECT_EQ(QrsSwing[1][1], 0);  // a refused store leaves the cell as it was
}

TEST(AnalysisState, ComplexPointAndCycleRRNameTheSameCells) {
  ResetEngineState();
  QrsOnset[3][7] = 100;
  RStart[3][7] = 101;
  QrsPeak[3][7] = 105;
  QrsTrough[3][7] = 110;
  QrsOffset[3][7] = 120;
  // The arguments are point number, lead and cycle. The point number picks one of nine tables, so
  // 5 leads to QrsPeak and 9 to QrsOffset.
  EXPECT_EQ(ComplexPoint(1, 3, 7), 100);
  EXPECT_EQ(ComplexPoint(2, 3, 7), 101);
  EXPECT_EQ(ComplexPoint(5, 3, 7), 105);
  EXPECT_EQ(ComplexPoint(6, 3, 7), 110);
  EXPECT_EQ(ComplexPoint(9, 3, 7), 120);
  // The result is a reference to the cell, not a copy, so a store through it must show up in the
  // table of point 8.
  ComplexPoint(8, 3, 7) = 117;
  EXPECT_EQ(S2Bottom[3][7], 117);
  EXPECT_THROW(ComplexPoint(10, 3, 7), plat::RangeError);
  EXPECT_THROW(ComplexPoint(0, 3, 7), plat::RangeError);

  RR[2][0] = 20;
  RR[2][300] = 86;
  // CycleRR is shifted by one against the table: cycle n reads RR[lead][n - 1], so 1 reaches
  // element 0 and 301 reaches element 300. Cycles 0 and 302 would fall on elements -1 and 301 and
  // are refused.
  EXPECT_EQ(CycleRR(2, 1), 20);    // the interval that ends at cycle 1
  EXPECT_EQ(CycleRR(2, 301), 86);  // after cycle 300
  EXPECT_THROW(CycleRR(2, 0), plat::RangeError);
  EXPECT_THROW(CycleRR(2, 302), plat::RangeError);
}

TEST(AnalysisState, RecordClearKeepsLayoutAndPairValues) {
  ResetEngineState();
  // Set by the item parse and the driver before a load.
  LeadOrder[4] = 7;
  // Layout, mode and patient values must outlive the record clear, because they are set before a
  // load and the load still needs them.
  LeadsPerGroup = 6;
  GroupCount = 2;
  AnalysisMode = 1;
  CalibrationMode = 1;
  PacemakerMode = 1;
  PatientAge = 57;
  EcgNumber = 3;
  DynClass1 = 12;
  // Pair and series values.
  PrevState = 2;
  // The same place is filled in tpr2 here and in tpr further down: the compared ECG's table has to
  // survive a clear that empties the current one.
  tpr2.Tc[0][TcChSS] = 72.0f;
  PrevEcgNumber = 5;
  SeriesCounters.stat_zakl[35] = 2;
  SeriesDates = {1.5, 2.5};
  CodeLeads[1][13][4] = 1;
  rez_pred.kod_za[3] = 2;
  BaseDynResult.r_din = 1;
  Din2.W72[5] = 4;
  // Record tables.
  AnSignal[12][70000] = 9;
  SparseSignal[1][1] = -32000;
  QrsOnset[1][1] = 50;
  Cikl[2] = 17;
  tpr.Tc[0][TcChSS] = 60.0f;
  zu.zakl[1] = 35;
  ish.kd1 = 21;
  ErrorFlag = 1;
  DelinContext.Params[30] = 1.5f;
  SeriesRows[10][10] = "x";  // request: kept by the record clear

  // Besides the signal and measurement tables, this also resets the error flag and the card of the
  // current record.
  ClearRecordState();
  EXPECT_EQ(AnSignal[12][70000], 0);
  EXPECT_EQ(SparseSignal[1][1], 0);
  EXPECT_EQ(QrsOnset[1][1], 0);
  EXPECT_EQ(Cikl[2], 0);
  EXPECT_EQ(tpr.Tc[0][TcChSS], 0.0f);
  EXPECT_EQ(zu.zakl[1], 0);
  EXPECT_EQ(ish.kd1, 0);
  EXPECT_EQ(ErrorFlag, 0);
  EXPECT_EQ(DelinContext.Params[30], 0.0f);

  EXPECT_EQ(LeadOrder[4], 7);
  EXPECT_EQ(LeadsPerGroup, 6);
  EXPECT_EQ(GroupCount, 2);
  EXPECT_EQ(AnalysisMode, 1);
  EXPECT_EQ(CalibrationMode, 1);
  EXPECT_EQ(PacemakerMode, 1);
  EXPECT_EQ(PatientAge, 57);
  EXPECT_EQ(EcgNumber, 3);
  EXPECT_EQ(DynClass1, 12);
  EXPECT_EQ(PrevState, 2);
  EXPECT_EQ(tpr2.Tc[0][TcChSS], 72.0f);
  EXPECT_EQ(PrevEcgNumber, 5);
  EXPECT_EQ(SeriesCounters.stat_zakl[35], 2);
  EXPECT_EQ(SeriesDates.size(), 2u);
  EXPECT_EQ(CodeLeads[1][13][4], 1);
  EXPECT_EQ(rez_pred.kod_za[3], 2);
  EXPECT_EQ(BaseDynResult.r_din, 1);
  EXPECT_EQ(Din2.W72[5], 4);
  EXPECT_EQ(SeriesRows[10][10], "x");

  // A new pair: the compared ECG's values go, the series stays.
  PrevLeadPresent[13] = 1;
  PrevEcgDate = 2.5;
  // Narrower than the request clear: the current ECG's number and the series counters have to
  // remain for the next pair.
  ClearPairState();
  EXPECT_EQ(PrevState, 0);
  EXPECT_EQ(tpr2.Tc[0][TcChSS], 0.0f);
  EXPECT_EQ(PrevEcgNumber, 0);
  EXPECT_EQ(PrevEcgDate, 0.0);
  EXPECT_EQ(PrevLeadPresent[13], 0);
  EXPECT_EQ(SeriesCounters.stat_zakl[35], 2);
  EXPECT_EQ(Din2.W72[5], 4);
  EXPECT_EQ(EcgNumber, 3);
  // Set again because the pair clear has just zeroed it; otherwise the check after the request
  // clear would prove nothing about this cell.
  PrevState = 2;

  // Takes the pair values along with the series values, but still leaves the lead layout.
  ClearRequestState();
  EXPECT_EQ(PrevState, 0);
  EXPECT_EQ(tpr2.Tc[0][TcChSS], 0.0f);
  EXPECT_EQ(SeriesCounters.stat_zakl[35], 0);
  EXPECT_TRUE(SeriesDates.empty());
  EXPECT_EQ(CodeLeads[1][13][4], 0);
  EXPECT_EQ(rez_pred.kod_za[3], 0);
  EXPECT_EQ(BaseDynResult.r_din, 0);
  EXPECT_EQ(Din2.W72[5], 0);
  EXPECT_EQ(SeriesRows[10][10], "");
  EXPECT_EQ(LeadOrder[4], 7);

  // Of the clears used here, only this one also empties the layout, the modes and the patient's
  // age.
  ResetEngineState();
  EXPECT_EQ(LeadOrder[4], 0);
  EXPECT_EQ(CalibrationMode, 0);
  EXPECT_EQ(PatientAge, 0);
}

// The two functions return references into tpr.Tc, rows 1 and 2, beside the per-record values in
// row 0. Exact comparison of the floats is fine, as the stored value is read back without
// arithmetic.
TEST(AnalysisState, RowsOneAndTwoOfTheRecordCarryNamedRecordValues) {
  ResetEngineState();
  TcQtNorm() = 0.42f;
  TcEpisodeHrMax() = 150.0f;
  EXPECT_EQ(tpr.Tc[1][TcQTc], 0.42f);
  EXPECT_EQ(tpr.Tc[2][TcEpChSS], 150.0f);
}
