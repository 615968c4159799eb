/*
 * Gives the evaluators and printers one way to reach records, results and lead lists by kind and
 * number, whichever pass is running. It also keeps the stack on which nested formulas and counting
 * rules save their place.
 */
#include "engine/rules/RuleTables.h"

namespace q12e {

Usl5& FormulaRecord(long n) { return din == 1 ? MD5[n] : MU5[n]; }

Usl6& CountingRecord(long n) { return din == 1 ? MD6[n] : MU6[n]; }

int LoadedRecords(int kind) {
  // Only kinds 5 and 6 have a separate count in the dynamic pass.
  if (din == 1 && (kind == 5 || kind == 6)) return kud[kind];
  return ku[kind];
}

int StoredResult(int kind, long number) {
  switch (kind) {
    case 1: return Sl.V1[number];
    case 2: return Sl.V2[number];
    case 3: return Sl.V3[number];
    case 4: return Sl.V4[number];
    case 5: return Sl.V5[number];
    case 6: return Sl.V6[number];
    case 9: return Sl.V9[number];
    case 10: return Sl.V10[number];
    default: return 0;
  }
}

bool ReferenceFlag(int kind, long number) {
  // Levels 0 and 1 mean that the code did not hold or was suppressed.
  if (kind == 7) return Sl.W7[number] >= 2;
  return StoredResult(kind, number) != 0;
}

plat::Arr<plat::U8, 1, 3>& RecordLeads(int kind, long number) {
  switch (kind) {
    case 1: return Y1[number];
    case 2: return Y2[number];
    case 3: return Y3[number];
    case 5: return Y5[number];
    case 9: return Y9[number];
    default: plat::throwValueRangeError(kind, 1, 9);
  }
}

// The depth is not checked here, so callers compare it with MaxFormulaDepth first. Each push needs
// one matching pop, or the enclosing rule resumes at the wrong record.
void PushFormula(int position, int record) {
  FormulaDepth = FormulaDepth + 1;
  FormulaStack.Position[FormulaDepth] = position;
  FormulaStack.Formula[FormulaDepth] = record;
}

void PopFormula(int& position, int& record) {
  position = FormulaStack.Position[FormulaDepth];
  record = FormulaStack.Formula[FormulaDepth];
  FormulaDepth = FormulaDepth - 1;
}

// Returns how many leads it wrote, and later slots of out stay unset: lead 3 gives 1, 5, 8, 9 and
// returns 4, while lead 2 returns 0.
int OppositeLeads(int lead, int (&out)[4]) {
  static constexpr int table[13][4] = {
      {0, 0, 0, 0},      // row 0
      {3, 6, 0, 0},      // I
      {0, 0, 0, 0},      // II
      {1, 5, 8, 9},      // III
      {0, 0, 0, 0},      // aVR
      {3, 6, 0, 0},      // aVL
      {1, 5, 8, 9},      // aVF
      {3, 6, 11, 12},    // V1
      {3, 6, 11, 12},    // V2
      {3, 6, 0, 0},      // V3
      {0, 0, 0, 0},      // V4
      {0, 0, 0, 0},      // V5
      {0, 0, 0, 0},      // V6
  };
  if (lead < 0 || lead > MaxLeads) plat::throwRangeError(lead, 0, MaxLeads);
  int n = 0;
  for (int k = 0; k < 4; ++k)
    if (table[lead][k] > 0) out[n++] = table[lead][k];
  return n;
}

} // namespace q12e
