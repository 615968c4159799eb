// The R-vertex search of one row: learning, full scan per lead, lead
// ranking, merging into cycles, rescue of cycles in long gaps, removal of
// complexes no cycle claims, agreed onsets and ends, and the re-search of
// the complexes a lead is missing.
#include "engine/qrs/RVertexSearch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/qrs/Stage1Support.h"
#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"

namespace q12e {

namespace {

// The three largest values top1 >= top2 >= top3 (all starting at 0).
struct TopThree {
  long top1 = 0, top2 = 0, top3 = 0;
  void add(long v) {
    if (v > top1) {
      top3 = top2;
      top2 = top1;
      top1 = v;
    } else if (v > top2) {
      top3 = top2;
      top2 = v;
    } else {
      top3 = std::max(top3, v);
    }
  }
};

// The tables a slot of a lead's line consists of.
void clearSlot(int L, long k) {
  QrsOnset[L][k] = 0;
  RStart[L][k] = 0;
  PreTop[L][k] = 0;
  PreTrough[L][k] = 0;
  QrsPeak[L][k] = 0;
  QrsTrough[L][k] = 0;
  R2Top[L][k] = 0;
  S2Bottom[L][k] = 0;
  QrsOffset[L][k] = 0;
  QrsSwing[L][k] = 0;
  QrsRHeight[L][k] = 0;
  QrsSDepth[L][k] = 0;
  QrsWidth[L][k] = 0;
  QrsRWidth[L][k] = 0;
  QrsSWidth[L][k] = 0;
  QrsCycle[L][k] = 0;
  QrsDriftMark[L][k] = 0;
}

// Moves the content of slot `from` into slot `to` (the tables the search
// shifts when it removes or inserts a complex).
void moveSlot(int L, long from, long to) {
  QrsPeak[L][to] = QrsPeak[L][from];
  QrsTrough[L][to] = QrsTrough[L][from];
  QrsOffset[L][to] = QrsOffset[L][from];
  QrsOnset[L][to] = QrsOnset[L][from];
  QrsSwing[L][to] = QrsSwing[L][from];
  QrsWidth[L][to] = QrsWidth[L][from];
  QrsRWidth[L][to] = QrsRWidth[L][from];
  QrsSWidth[L][to] = QrsSWidth[L][from];
  QrsRHeight[L][to] = QrsRHeight[L][from];
  QrsSDepth[L][to] = QrsSDepth[L][from];
  QrsDriftMark[L][to] = QrsDriftMark[L][from];
  QrsCycle[L][to] = QrsCycle[L][from];
}

// Fiducial time: the trough when the S is deeper than the R is high, else the peak.
long fiducial(int L, long c) {
  return QrsRHeight[L][c] < QrsSDepth[L][c] ? static_cast<long>(QrsTrough[L][c]) : static_cast<long>(QrsPeak[L][c]);
}
// Matching time: the peak when the S is shallower than the R, else the trough.
long matching(int L, long c) {
  return QrsSDepth[L][c] < QrsRHeight[L][c] ? static_cast<long>(QrsPeak[L][c]) : static_cast<long>(QrsTrough[L][c]);
}

class RowSearch {
public:
  RowSearch(bool extendedOnset, int row) : row_(row), leads_(LeadsPerGroup) { search_.ExtendedOnset = extendedOnset; }
  void run();

private:
  const int row_;
  const int leads_;
  TQrsSearch search_;
  int bufferLead_ = 0;  // the lead whose samples LeadWorkBuf holds
  int A_ = 0, B_ = 0;   // the founding leads
  plat::Arr<long, 1, MaxCycles> interval_{};  // intervals between the cycles after the merge
  plat::Arr<long, 1, MaxCycles> mergedTime_{};  // times of those cycles
  long merged_ = 0;                             // their number

  int lead(int j) const { return LeadOrder[(row_ - 1) * leads_ + j]; }
  void copyLead(int L);
  void scanLeads();
  void learnRhythm(int L, long n);
  bool rankLeads();
  void chooseFoundingLeads(int usable);
  void merge();
  long matchComplex(int L, long t, long tNext, bool founderHasNext) const;
  void meanInterval();
  void rescue();
  long gapAfter(long e) const;
  void insertCycle(long t);
  void dropUnclaimed();
  void agreeBounds(long k);
  void fillMissing(long k);
  long slotOfCycle(int L, long k, long lastSlot) const;
};

void RowSearch::copyLead(int L) {
  FlushLeadCopy();  // LeadWorkBuf as the copies of other workers left it
  if (bufferLead_ == L) return;
  const auto& row = AnSignal[L];
  const long n = std::clamp<long>(WorkCountMargin, 0, MaxSamples);
  std::memcpy(static_cast<void*>(LeadWorkBuf.data()), static_cast<const void*>(row.data()),
              static_cast<std::size_t>(n) * sizeof(I16));
  for (long i = MaxSamples + 1; i <= WorkCountMargin; ++i) LeadWorkBuf[i] = row[i];  // raises as the tables end
  bufferLead_ = L;
}

// The learning and the full scan of every lead.
void RowSearch::scanLeads() {
  for (int j = 1; j <= leads_; ++j) {
    const int L = lead(j);
    LeadSwingFloor[L] = 0;
    copyLead(L);
    TypicalRR = 0;
    search_.Lead = L;
    ScanLead(search_, ScanMode::Learning);
    const long n = search_.BeatCount;
    TopThree swings;
    for (long c = 1; c <= n; ++c) swings.add(QrsSwing[L][c]);
    if (swings.top3 < 30 && 5 * swings.top3 < swings.top2) swings.top3 = swings.top2;
    LeadSwing2[L] = swings.top2;
    LeadSwingFloor[L] = swings.top3;
    if (leads_ == 1) learnRhythm(L, n);

    for (long c = 1; c <= 15; ++c) {
      clearSlot(L, c);
      QrsNoise[c] = 0;
    }
    ScanLead(search_, ScanMode::Full);
    QrsCount[L] = search_.BeatCount;

    TopThree heights, depths;
    for (long c = 1; c <= QrsCount[L]; ++c)
      if (QrsPeak[L][c] < 2500) {
        heights.add(QrsRHeight[L][c]);
        depths.add(QrsSDepth[L][c]);
      }
    LeadRHeight3[L] = heights.top3;
    LeadSDepth3[L] = depths.top3;
  }
}

// A single analysed lead: the rhythm and the typical complexes of the learning scan.
void RowSearch::learnRhythm(int L, long n) {
  const auto& x = LeadWorkBuf;
  plat::Arr<long, 1, MaxCycles> rr{};
  if (n >= 1) rr[1] = QrsPeak[L][1];
  for (long j = 2; j <= n; ++j) rr[j] = QrsPeak[L][j] - QrsPeak[L][j - 1];
  auto ratio = [&](long a, long b) { return static_cast<float>(rr[a]) / static_cast<float>(rr[b]); };
  long sum = 0, count = 0;
  for (long j = 2; j <= n; ++j) {
    const float r = ratio(j - 1, j);
    if (r > 0.8f && r < 1.2f) {
      sum += rr[j - 1];
      ++count;
    }
  }
  const long mean = count > 0 ? q12e::round(static_cast<double>(sum) / static_cast<double>(count)) : 0;
  const long shortLimit = 0.95 * mean >= 90 ? 90 : q12e::round(0.95 * static_cast<double>(mean));

  long smallest = -1, rrSum = 0, rrCount = 0;
  for (long j = 1; j <= n - 1; ++j) {
    const long swing = QrsSwing[L][j], rh = QrsRHeight[L][j], sd = QrsSDepth[L][j];
    const long on = QrsOnset[L][j], pk = QrsPeak[L][j], tr = QrsTrough[L][j], off = QrsOffset[L][j];
    // a. no short interval on either side.
    if (!(rr[j] > shortLimit && rr[j + 1] > shortLimit)) continue;
    // b. not tiny.
    if (rh < 15 && sd < 15) continue;
    // c. not flat: slopes and corners of the dominant limb.
    double s1, s2;
    long c1, c2;
    if (sd < rh) {
      s1 = on < pk ? static_cast<double>(rh) / static_cast<double>(pk - on) : 0.0;
      s2 = pk < tr ? static_cast<double>(swing) / static_cast<double>(tr - pk) : 0.0;
      c1 = on < 6 ? 0 : x[on - 5] + x[on + 5] - 2 * x[on];
      c2 = tr < ScanEnd - 5 ? x[tr - 5] + x[tr + 5] - 2 * x[tr] : 0;
    } else {
      s1 = pk < tr ? static_cast<double>(swing) / static_cast<double>(tr - pk) : 0.0;
      s2 = tr < off ? static_cast<double>(sd) / static_cast<double>(off - tr) : 0.0;
      c1 = pk < 6 ? 0 : x[pk - 5] + x[pk + 5] - 2 * x[pk];
      c2 = off < ScanEnd - 5 ? x[off - 5] + x[off + 5] - 2 * x[off] : 0;
    }
    if (s1 < 2.3 && s2 < 2.3 && swing < 40 && std::labs(c1) < 8 && std::labs(c2) < 8) continue;
    // d. not a baseline step.
    if (std::labs(x[on] - x[off]) > 0.8 * swing && swing < 40) continue;
    // e. a level baseline to both neighbours.
    double b1 = 0, b2 = 0;
    if (j > 1) {
      const long onPrev = QrsOnset[L][j - 1];
      if (onPrev != 0 && on > onPrev) b1 = static_cast<double>(x[onPrev] - x[on]) / static_cast<double>(on - onPrev);
    }
    const long onNext = QrsOnset[L][j + 1];
    if (onNext > on) b2 = static_cast<double>(x[onNext] - x[on]) / static_cast<double>(onNext - on);
    if (!(std::abs(b1) <= 1.0 && std::abs(b2) <= 1.0)) continue;
    // f. not drowned in noise.
    if (!(QrsNoise[j] <= 3 * swing)) continue;
    // g. not a small extra complex.
    if (j > 1 && mean > 0 && rr[j + 1] + rr[j] < 1.2 * mean && swing < 50 && swing < QrsSwing[L][j - 1] &&
        swing < QrsSwing[L][j + 1] && off - on < 18)
      continue;
    if (smallest < 0 || swing < smallest) smallest = swing;
    if (j > 1) {
      const float r = ratio(j, j + 1);
      if (r > 0.8f && r < 1.2f) {
        rrSum += rr[j];
        ++rrCount;
      }
    }
  }
  if (smallest >= 0) LeadSwingFloor[L] = smallest;
  if (LeadSwing2[L] < LeadSwingFloor[L]) LeadSwingFloor[L] = LeadSwing2[L];
  TypicalRR = rrCount > 0 ? q12e::round(static_cast<double>(rrSum) / static_cast<double>(rrCount)) : 0;
}

// The leads by amplitude (ties to the later lead), and the usable leads.
bool RowSearch::rankLeads() {
  for (int r = 1; r <= leads_; ++r) GroupLeadOrder[row_][r] = 0;
  plat::Arr<bool, 1, MaxLeads> ranked{};
  for (int r = 1; r <= leads_; ++r) {
    long running = 0;
    int taken = 0, takenIndex = 0;
    for (int j = 1; j <= leads_; ++j) {
      if (ranked[j]) continue;
      const int L = lead(j);
      if (LeadRHeight3[L] >= running) {
        running = LeadRHeight3[L];
        taken = L;
        takenIndex = j;
      }
      if (LeadSDepth3[L] >= running) {
        running = LeadSDepth3[L];
        taken = L;
        takenIndex = j;
      }
    }
    ranked[takenIndex] = true;
    GroupLeadOrder[row_][r] = taken;
  }
  int m = std::min(leads_, 3);
  while (m > 0 && LeadRHeight3[GroupLeadOrder[row_][m]] == 0 && LeadSDepth3[GroupLeadOrder[row_][m]] == 0) --m;
  if (m == 0) {
    ErrorFlag = 1;
    return false;
  }
  chooseFoundingLeads(m);
  return true;
}

// Of the strong leads, the two with the most complexes: the founding leads.
void RowSearch::chooseFoundingLeads(int usable) {
  const int first = GroupLeadOrder[row_][1];
  const double best = static_cast<double>(std::max(LeadRHeight3[first], LeadSDepth3[first]));
  A_ = B_ = 0;
  long countA = -1, countB = -1;
  for (int r = 1; r <= usable; ++r) {
    const int L = GroupLeadOrder[row_][r];
    if (!(LeadRHeight3[L] > 0.45 * best || LeadSDepth3[L] > 0.45 * best)) continue;
    const long count = QrsCount[L];
    if (count > countA) {
      B_ = A_;
      countB = countA;
      A_ = L;
      countA = count;
    } else if (count > countB) {
      B_ = L;
      countB = count;
    }
  }
  if (B_ == 0) B_ = A_;
}

// The first complex of lead L that confirms a cycle at time t (0 = none).
long RowSearch::matchComplex(int L, long t, long tNext, bool founderHasNext) const {
  const long count = QrsCount[L];
  for (long c = 1; c <= count; ++c) {
    if (QrsCycle[L][c] != 0) continue;
    const long tc = matching(L, c);
    const long d = std::labs(tc - t);
    if (d >= MatchTolerance) continue;
    if (founderHasNext && std::labs(tc - tNext) <= d) continue;
    if (c < count && std::labs(matching(L, c + 1) - t) <= d) continue;
    return c;
  }
  return 0;
}

// The complexes of the founding leads become cycles when enough leads confirm them.
void RowSearch::merge() {
  for (long k = 0; k <= MaxCycles; ++k) {
    CycleTime[k] = 0;
    CycleOnset[k] = 0;
    CycleOffset[k] = 0;
  }
  Cikl[row_] = 0;
  long ia = 1, ib = 1;
  while (ia <= QrsCount[A_] && ib <= QrsCount[B_]) {
    const long tA = fiducial(A_, ia), tB = fiducial(B_, ib);
    const bool fromA = tA <= tB;
    const int founder = fromA ? A_ : B_;
    const long t = fromA ? tA : tB;
    const bool together = std::labs(tA - tB) < MatchTolerance;
    if (fromA) {
      ++ia;
      if (together) ++ib;
    } else {
      ++ib;
      if (together) ++ia;
    }
    const long next = fromA ? ia : ib;
    const bool founderHasNext = next <= QrsCount[founder];
    const long tNext = founderHasNext ? fiducial(founder, next) : 0;

    int count = 0;
    for (int j = 1; j <= leads_; ++j) {
      const int L = lead(j);
      if (L == founder && leads_ > 1) continue;
      if (matchComplex(L, t, tNext, founderHasNext) > 0) ++count;
    }
    if (count < RowLimits[4] || Cikl[row_] >= MaxCycles) continue;
    Cikl[row_] += 1;
    const long k = Cikl[row_];
    CycleTime[k] = t;
    for (int j = 1; j <= leads_; ++j) {
      const int L = lead(j);
      const long c = matchComplex(L, t, tNext, founderHasNext);
      if (c > 0) QrsCycle[L][c] = k;
    }
  }
}

// The mean interval between the cycles.
void RowSearch::meanInterval() {
  long sum = 0, count = 0;
  for (long k = 1; k <= MaxCycles; ++k) interval_[k] = 0;
  merged_ = Cikl[row_];
  for (long k = 1; k <= merged_; ++k) mergedTime_[k] = CycleTime[k];
  for (long k = 1; k <= Cikl[row_] - 1; ++k)
    if (CycleTime[k] > 0 && CycleTime[k + 1] > 0) {
      interval_[k] = CycleTime[k + 1] - CycleTime[k];
      sum += interval_[k];
      ++count;
    }
  MeanCycleRR = count > 0 ? q12e::round(static_cast<double>(sum) / static_cast<double>(count)) : 0;
}

// A new cycle at time t, in time order; the complexes near it join it.
void RowSearch::insertCycle(long t) {
  long pos = Cikl[row_] + 1;
  for (long k = 1; k <= Cikl[row_]; ++k)
    if (CycleTime[k] > t) {
      pos = k;
      break;
    }
  for (long k = Cikl[row_]; k >= pos; --k) CycleTime[k + 1] = CycleTime[k];
  for (int j = 1; j <= leads_; ++j) {
    const int L = lead(j);
    for (long c = 1; c <= QrsCount[L]; ++c)
      if (QrsCycle[L][c] >= pos) QrsCycle[L][c] += 1;
  }
  CycleTime[pos] = t;
  Cikl[row_] += 1;
  for (int j = 1; j <= leads_; ++j) {
    const int L = lead(j);
    for (long c = 1; c <= QrsCount[L]; ++c)
      if (QrsCycle[L][c] == 0 && std::labs(QrsPeak[L][c] - t) < MatchTolerance) QrsCycle[L][c] = pos;
  }
}

// The gap of the merge that holds a complex after its cycle e (0: before
// the first cycle): the interval to the next cycle; before the first cycle
// the stretch from the record's start, after the last the stretch to the
// record's end. The merge ends with the shorter of the founding leads'
// lists, so the beats the other founding lead shows after that (or before
// the first cycle) are judged as those of a gap between cycles; a merge of
// fewer than two cycles has no such stretch.
long RowSearch::gapAfter(long e) const {
  if (merged_ >= 2 && e == 0) return mergedTime_[1];
  if (merged_ >= 2 && e == merged_) return SampleCount - mergedTime_[e];
  return e > 0 ? interval_[e] : 0;
}

// Cycles that the strong leads see in a long gap.
void RowSearch::rescue() {
  const long minimum = RowLimits[4];
  for (int r = 1; r <= RowLimits[8] && r <= leads_; ++r) {
    const int L = GroupLeadOrder[row_][r];
    for (long j = 1; j <= QrsCount[L]; ++j) {
      if (QrsCycle[L][j] != 0) continue;
      const long t = fiducial(L, j);
      long count = 0;
      for (int i = 1; i <= leads_; ++i) {
        const int other = lead(i);
        if (other == L) continue;
        for (long c = 1; c <= QrsCount[other]; ++c)
          if (QrsCycle[other][c] == 0 && std::labs(QrsPeak[other][c] - t) < MatchTolerance) ++count;
      }
      bool found = count > minimum;
      if (!found && (count == minimum || (L == A_ && count > 0) || LeadCountCopy < 12)) {
        // The gap is the one between the cycles of the merge: the cycles
        // rescued so far neither shorten it nor shift the numbers of the
        // interval table (each complex of a long gap is judged in that gap).
        long e = 0;
        for (long k = 1; k <= merged_; ++k)
          if (mergedTime_[k] > 0 && mergedTime_[k] < QrsPeak[L][j]) e = k;
        found = gapAfter(e) > 1.7 * MeanCycleRR;
      }
      if (found && Cikl[row_] < MaxCycles) insertCycle(t);
    }
  }
}

// Complexes that belong to no cycle leave their lead's line.
void RowSearch::dropUnclaimed() {
  for (int j = 1; j <= leads_; ++j) {
    const int L = lead(j);
    long kept = 0;
    const long count = QrsCount[L];
    for (long c = 1; c <= count; ++c) {
      if (QrsCycle[L][c] == 0) continue;
      ++kept;
      if (kept != c) moveSlot(L, c, kept);
    }
    for (long c = kept + 1; c <= count; ++c) clearSlot(L, c);
    QrsCount[L] = kept;
  }
}

long RowSearch::slotOfCycle(int L, long k, long lastSlot) const {
  for (long c = 1; c <= lastSlot; ++c)
    if (QrsCycle[L][c] == k) return c;
  return 0;
}

// The onset and end the strongest leads agree on for cycle k.
void RowSearch::agreeBounds(long k) {
  const int m6 = q12e::round(0.6 * leads_);
  const long lastSlot = std::min<long>(Cikl[row_], MaxCycles);
  for (int which = 0; which < 2; ++which) {
    auto& table = which == 0 ? QrsOnset : QrsOffset;
    long bestScore = -1, bestValue = 0;
    for (int r1 = 1; r1 <= m6; ++r1) {
      const int L1 = GroupLeadOrder[row_][r1];
      const long c1 = slotOfCycle(L1, k, lastSlot);
      if (c1 == 0) continue;
      long score = 0;
      for (int r2 = 1; r2 <= m6; ++r2) {
        if (r2 == r1) continue;
        const int L2 = GroupLeadOrder[row_][r2];
        const long c2 = slotOfCycle(L2, k, lastSlot);
        if (c2 == 0) continue;
        const long d = std::labs(static_cast<long>(table[L1][c1]) - static_cast<long>(table[L2][c2]));
        if (d < 5) score += (5 - d) * (m6 + 1 - r1) * (m6 + 1 - r2);
      }
      if (score > bestScore) {
        bestScore = score;
        bestValue = table[L1][c1];
      }
    }
    if (bestScore > 5L * leads_) (which == 0 ? CycleOnset : CycleOffset)[k] = bestValue;
  }
}

// Every lead gets a slot for cycle k, searched again in a narrow window.
void RowSearch::fillMissing(long k) {
  for (int j = 1; j <= leads_; ++j) {
    const int L = lead(j);
    const long count = QrsCount[L];
    if (slotOfCycle(L, k, count) > 0) continue;
    long pos = count + 1;
    for (long c = 1; c <= count; ++c)
      if (QrsCycle[L][c] > k) {
        pos = c;
        break;
      }
    if (pos > MaxCycles) continue;  // no room: the lead keeps its 300 slots
    const long last = std::min<long>(count, MaxCycles - 1);
    for (long c = last; c >= pos; --c) moveSlot(L, c, c + 1);
    QrsCount[L] = std::min<long>(count + 1, MaxCycles);
    clearSlot(L, pos);
    QrsCycle[L][pos] = k;
    LeadSwingFloor[L] = 0;

    const long t = CycleTime[k];
    long start = t - 25;
    if (pos > 1 && start < QrsPeak[L][pos - 1] + MatchTolerance) start = QrsPeak[L][pos - 1] + 40;
    if (CycleOnset[k] > 0) start = std::min<long>(start, CycleOnset[k] - 4);
    else start = std::max(start, t - 15);
    start = std::max(start, 7L);

    long end = t + MatchTolerance + SearchMargin;
    if (pos < MaxCycles && QrsPeak[L][pos + 1] > 0 && QrsPeak[L][pos + 1] - 40 + 20 < end)
      end = QrsPeak[L][pos + 1] - 20;
    if (CycleOffset[k] > 0) end = std::max<long>(end, CycleOffset[k] + 4 + 20);
    else end = std::max(end, t + 20 + 20);
    end = std::min<long>(end, SampleCount - 4);
    if (start < end) {
      ScanEnd = end;
      copyLead(L);
      search_.Lead = L;
      search_.TargetSlot = pos;
      search_.TargetCycle = k;
      ScanLead(search_, ScanMode::ReSearch, start, pos - 1);
    }
  }
}

void RowSearch::run() {
  // Reset.
  for (int j = 1; j <= leads_; ++j) {
    const int L = lead(j);
    QrsCount[L] = 0;
    for (long k = 0; k <= MaxCycles; ++k) clearSlot(L, k);
  }
  for (long k = 1; k <= MaxCycles; ++k) QrsNoise[k] = 0;
  ScanEnd = SampleCount - 4;

  scanLeads();
  if (!rankLeads()) return;
  merge();
  meanInterval();
  if (leads_ > 1) rescue();
  dropUnclaimed();
  for (long k = 1; k <= Cikl[row_]; ++k) {
    if (leads_ > 1) agreeBounds(k);
    fillMissing(k);
  }
}

} // namespace

void FindRVertices(bool extendedOnset, int row) {
  RowSearch search(extendedOnset, row);
  search.run();
}

} // namespace q12e
