// QRS template selection.
#include "engine/qrs/LeadTemplates.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "engine/qrs/Stage1Support.h"
#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage1State.h"

namespace q12e {

namespace {

constexpr long kNoTemplate = -32000;

// The candidate cycles of lead L: normal cycles with a complex of swing
// above 15 and a positive width, widest first (equal widths: earlier cycle).
void listCandidates(int g, int L) {
  const long n = Cikl[g];
  // The cycles that qualify, widest first, the earlier of equal widths first.
  struct Candidate {
    long cycle;
    long width;
  };
  std::array<Candidate, MaxCycles> list;
  std::size_t size = 0;
  for (long c = 1; c <= n; ++c) {
    if (!plat::Arr<bool, 1, MaxCycles>::inRange(c)) plat::throwRangeError(c, 1, MaxCycles);
    if (QrsPeak[L][c] <= 0 || CycleMark[g][c] != 0 || QrsSwing[L][c] <= 15 || QrsWidth[L][c] <= 0) continue;
    list[size++] = {c, QrsWidth[L][c]};
  }
  std::sort(list.begin(), list.begin() + static_cast<long>(size), [](const Candidate& a, const Candidate& b) {
    return a.width != b.width ? a.width > b.width : a.cycle < b.cycle;
  });
  long count = 0;
  for (std::size_t i = 0; i < size; ++i) CandidateCycles[L][++count] = plat::chk16(list[i].cycle);
  QrsCount[L] = count;
}

// The rhythm filter of a candidate cycle: not an extra beat inside one
// normal interval, not premature, not an early beat followed by a pause.
bool regularRhythm(int g, long c) {
  const long before = RR[g][c - 1], after = RR[g][c];
  const long mean = MeanRR[g];
  if (!(before > 0 && after > 0) || mean == 0) return true;
  const float sum = static_cast<float>(static_cast<double>(before + after) / static_cast<double>(mean));
  const float b = static_cast<float>(static_cast<double>(before) / static_cast<double>(mean));
  const float a = static_cast<float>(static_cast<double>(after) / static_cast<double>(mean));
  if (sum > 0.85 && sum < 1.13) return false;
  if (b < 0.8) return false;
  if (b < 0.94 && a > 1.06) return false;
  return true;
}

void selectTemplate(int g, int L) {
  long n = QrsCount[L];
  if (n < 3) {
    LeadRHeight3[L] = kNoTemplate;
    LeadSDepth3[L] = kNoTemplate;
    return;
  }
  long first;
  if (LeadsPerGroup == 1) {
    n = q12e::round(0.9 * static_cast<double>(n));
    QrsCount[L] = n;
    first = q12e::round(0.5 * static_cast<double>(n));
  } else {
    first = q12e::round(0.6 * static_cast<double>(n));
  }
  auto W = [&](long c) { return static_cast<long>(QrsWidth[L][c]); };
  auto RW = [&](long c) { return static_cast<long>(QrsRWidth[L][c]); };
  auto SW = [&](long c) { return static_cast<long>(QrsSWidth[L][c]); };
  auto RH = [&](long c) { return static_cast<long>(QrsRHeight[L][c]); };
  auto SD = [&](long c) { return static_cast<long>(QrsSDepth[L][c]); };
  for (int pass = 1; pass <= 2; ++pass) {
    const long from = pass == 1 ? first : 1;
    LeadSwing2[L] = 0;
    TemplateQrsWidth[L] = 0;
    LeadRHeight3[L] = 0;
    LeadSDepth3[L] = 0;
    // The usable candidates in their order, with their complex measures
    // (16-bit values).
    std::array<long, MaxCycles> cycle;
    std::array<std::int32_t, MaxCycles> w, rw, sw, rh, sd;
    std::size_t count = 0;
    for (long p = from; p <= n; ++p) {
      const long c = CandidateCycles[L][p];
      if (!(regularRhythm(g, c) && LeadCycleSkip[L][c] == 0)) continue;
      cycle[count] = c;
      w[count] = static_cast<std::int32_t>(W(c));
      rw[count] = static_cast<std::int32_t>(RW(c));
      sw[count] = static_cast<std::int32_t>(SW(c));
      rh[count] = static_cast<std::int32_t>(RH(c));
      sd[count] = static_cast<std::int32_t>(SD(c));
      ++count;
    }
    // The distance of a candidate from all (itself included): the sum of
    // 10 |dW| + 10 |dRW| + 10 |dSW| + |dRH| + |dSD| + |RH| + |RH of the
    // other| over the others; whole numbers far from any overflow, so
    // summed in any order, each pair once.
    long absRh = 0;
    for (std::size_t j = 0; j < count; ++j) absRh += std::labs(rh[j]);
    std::array<long, MaxCycles> D;
    for (std::size_t i = 0; i < count; ++i) D[i] = static_cast<long>(count) * std::labs(rh[i]) + absRh;
    for (std::size_t i = 0; i < count; ++i)
      for (std::size_t j = i + 1; j < count; ++j) {
        const long d = 10 * (std::abs(w[i] - w[j]) + std::abs(rw[i] - rw[j]) + std::abs(sw[i] - sw[j])) +
                       std::abs(rh[i] - rh[j]) + std::abs(sd[i] - sd[j]);
        D[i] += d;
        D[j] += d;
      }
    long t = 0, bestD = 0;
    for (std::size_t i = 0; i < count; ++i)
      if (t == 0 || D[i] < bestD) {
        t = cycle[i];
        bestD = D[i];
      }
    if (t == 0) continue;
    if (LeadsPerGroup == 1 && (std::labs(TemplateQrsWidth[L] - W(t)) > 2 || std::labs(TemplateRWidth[L] - RW(t)) > 2 ||
                               std::labs(TemplateSWidth[L] - SW(t)) > 2 || std::labs(LeadRHeight3[L] - RH(t)) > 20 ||
                               std::labs(LeadSDepth3[L] - SD(t)) > 20))
      for (long k = 1; k <= Cikl[g]; ++k)
        if (CycleMark[g][k] == 4) CycleMark[g][k] = 0;
    TemplateQrsWidth[L] = W(t);
    TemplateRWidth[L] = RW(t);
    TemplateSWidth[L] = SW(t);
    LeadSwing2[L] = QrsSwing[L][t];
    LeadRHeight3[L] = RH(t);
    LeadSDepth3[L] = SD(t);
    return;
  }
  LeadRHeight3[L] = kNoTemplate;
  LeadSDepth3[L] = kNoTemplate;
}

// GroupQrsWidth: of the leads with a template width, leaving out the
// narrowest (and, with 6 or more leads, the second narrowest) below 100
// samples, the width nearest to all the others.
void representativeWidth(int g) {
  GroupQrsWidth = 0;
  GroupQrsWidthScaled = 0.0f;
  const int leads = LeadsPerGroup;
  long m1 = 100, m2 = 100;
  int n1 = 0, n2 = 0;
  for (int j = 1; j <= leads; ++j) {
    const int l = GroupLead(g, j);
    const long w = TemplateQrsWidth[l];
    if (w <= 0 || !(w < m2)) continue;
    if (w < m1) {
      m2 = m1;
      n2 = n1;
      m1 = w;
      n1 = l;
    } else {
      m2 = w;
      n2 = l;
    }
  }
  if (leads < 6) n2 = 0;
  if (leads < 3) n1 = 0;
  auto counted = [&](int l) { return TemplateQrsWidth[l] > 0 && l != n1 && l != n2; };
  int best = 0;
  long bestSum = 0;
  for (int j = 1; j <= leads; ++j) {
    const int l = GroupLead(g, j);
    if (!counted(l)) continue;
    long sum = 0;
    for (int i = 1; i <= leads; ++i) {
      const int o = GroupLead(g, i);
      if (counted(o)) sum += std::labs(TemplateQrsWidth[l] - TemplateQrsWidth[o]);
    }
    if (best == 0 || sum < bestSum) {
      best = l;
      bestSum = sum;
    }
  }
  if (best == 0) return;
  GroupQrsWidth = TemplateQrsWidth[best];
  GroupQrsWidthScaled = static_cast<float>(GroupQrsWidth) / 250.0f;
}

} // namespace

void SelectLeadTemplates(int g) {
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int L = GroupLead(g, j);
    for (long c = 1; c <= Cikl[g]; ++c) CandidateCycles[L][c] = 0;
  }
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int L = GroupLead(g, j);
    listCandidates(g, L);
    selectTemplate(g, L);
  }
  representativeWidth(g);
}

} // namespace q12e
