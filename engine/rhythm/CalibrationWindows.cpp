#include "engine/rhythm/CalibrationWindows.h"

#include "core/Glob.h"
#include "engine/state/LayoutState.h"
#include "engine/state/RecordState.h"
#include "engine/state/Stage4State.h"

namespace q12e {

namespace {

struct Window {
  float lo, hi;
};

// Columns of the windows j = 1..7: every lead but aVR, and aVR.
constexpr int kColumns[7] = {TcPPlus, TcQ, TcR1, TcR2, TcST, TcTMinus, TcQDur};
constexpr int kAvrColumns[7] = {TcPMinus, TcR1, TcS, TcSTMinusT, TcST, TcTPlus, TcQDur};

// Windows per lead class (1: I, II, III, aVR; 2: aVL, aVF; 3: V1..V6) and j.
constexpr Window kLeadWindows[3][7] = {
    {{1.9f, 2.7f}, {3.3f, 4.53f}, {14.45f, 17.7f}, {9.6f, 11.75f}, {0.99f, 1.33f}, {3.47f, 4.7f}, {0.0198f, 0.0228f}},
    {{0.99f, 1.35f}, {1.67f, 2.26f}, {7.2f, 8.83f}, {4.8f, 5.87f}, {0.49f, 0.7f}, {1.7f, 2.35f}, {0.0198f, 0.0228f}},
    {{0.7f, 0.9f}, {1.1f, 1.51f}, {4.8f, 5.9f}, {3.0f, 4.1f}, {0.4f, 0.5f}, {1.16f, 1.6f}, {0.0198f, 0.0228f}},
};

// Whole-record windows: P, PQ, QRS, QT.
constexpr struct {
  int column;
  Window window;
} kRecordWindows[4] = {
    {TcPDur, {0.1234f, 0.142f}}, {TcPQ, {0.1537f, 0.177f}}, {TcQRS, {0.0881f, 0.1013f}}, {TcQT, {0.4799f, 0.5521f}}};

int LeadClass(int lead) { return lead <= 4 ? 0 : lead <= 6 ? 1 : 2; }

void Mark(int row, int column, float v, Window w) { CalibrationOutside[row][column] = v < w.lo ? 1 : v > w.hi ? 2 : 0; }

} // namespace

void ApplyCalibrationWindows() {
  for (int i = 1; i <= LeadCount; ++i) {
    const int l = LeadOrder[i];
    auto& tc = tpr.Tc[l];
    if (tc[TcTPlus] > tc[TcTMinus]) tc[TcST] = 0.28f * tc[TcTPlus];
    else if (tc[TcTMinus] > tc[TcTPlus]) tc[TcST] = -0.28f * tc[TcTMinus];
    if (tc[TcQ] == 0) tc[TcQDur] = 0;
    const bool avr = l == 4;
    for (int j = 0; j < 7; ++j) {
      const int col = avr ? kAvrColumns[j] : kColumns[j];
      const float v = tc[col];
      // The ST of a lead other than aVR is compared by its depression.
      Mark(l, col, col == TcST && !avr ? -v : v, kLeadWindows[LeadClass(l)][j]);
    }
  }
  for (const auto& [column, window] : kRecordWindows) Mark(0, column, tpr.Tc[0][column], window);
}

} // namespace q12e
