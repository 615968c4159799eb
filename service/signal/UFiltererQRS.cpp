// The QRS search of the filter, column by column of the lead layout: the
// 250-Hz work signal of every lead (pacemaker spikes bridged, or smoothed
// with one-sample needles cut out), its zigzag measure, the complex finder
// of one lead (Perepad) and the cycle search of the column (Per_RS), which
// merges the leads' complexes into cycles. Positions are 250-Hz sample
// numbers 1 .. Tm0.
#include <algorithm>
#include <array>
#include <vector>

#include "service/signal/UFilterer.h"
#include "service/signal/UFiltererArith.h"

namespace q12 {

using namespace filterer;

namespace {
constexpr int kMaxComplexes = 1200;
constexpr int dip = 40;  // matching distance of complexes of different leads
// Most times one complex is delineated afresh or measured again; the rules
// always move forward, the bound only guards against a loop.
constexpr int kMaxRepeats = 64;
} // namespace

// ---------------------------------------------------------------------------
// Work signal, zigzag measure, cycle search, missing bounds.

void TFilterer::Rasp_QRS(int istl) {
  Patol = 0;
  if (iwr > 0 && Peismek) return;
  if (iwr > 0) findSpikes(istl);

  for (int r = 1; r <= Strok; ++r) {
    const int n = lead(istl, r);
    if (n < 1 || n > 12) return;
    Signal& t = T[n];
    if (iwr > 0) {
      for (long i = 1; i <= Tm0; ++i) t[i] = Ts[n][i];
      for (long k = 1; k <= Npe_[istl]; ++k) {
        const long a = na_iwr[istl][k], b = ko_iwr[istl][k];
        for (long i = a + 1; i < b; ++i)
          t[i] = lo16(Ts[n][a] + rnd(static_cast<long double>(i - a) * (Ts[n][b] - Ts[n][a]) / (b - a)));
      }
    } else {
      const Signal& x = Ti[n];
      for (long i = 3; i <= Tm0 - 2; ++i) MT[i] = rnd(0.2L * (x[i - 2] + x[i - 1] + x[i] + x[i + 1] + x[i + 2]));
      for (long i = 3; i <= Tm0 - 2; ++i) {
        const long A1 = x[i] - x[i - 1], A2 = x[i] - x[i + 1];
        if (!((A1 > 10 && A2 > 10) || (A1 < -10 && A2 < -10))) continue;
        if (!(iabs(A1) > 0.7L * iabs(A2) && iabs(A2) > 0.7L * iabs(A1))) continue;
        const long z = A1 > 0 ? 1 : -1;
        const long A4 = z * (x[i - 1] - x[i - 2]), A5 = z * (x[i + 1] - x[i + 2]);
        if (-0.4L * iabs(A1) < A4 && A4 < 0.25L * iabs(A1) && -0.4L * iabs(A2) < A5 && A5 < 0.25L * iabs(A2))
          MT[i] = rnd(0.25L * (x[i - 2] + x[i - 1] + x[i + 1] + x[i + 2]));
      }
      MT[1] = MT[2] = MT[3];
      MT[Tm0 - 1] = MT[Tm0] = MT[Tm0 - 2];
      for (long i = 1; i <= Tm0; ++i) t[i] = lo16(MT[i]);
    }

    // Mains-like zigzag left in the work signal.
    S_sin[n] = 0;
    for (long i = 8; i <= Tm0 - 8; ++i) {
      const long d[6] = {t[i] - t[i - 2],     t[i] - t[i + 2],     t[i - 4] - t[i - 6],
                         t[i - 4] - t[i - 2], t[i + 4] - t[i + 2], t[i + 4] - t[i + 6]};
      const int sign = d[0] > 0 && d[1] > 0 ? 1 : d[0] < 0 && d[1] < 0 ? -1 : 0;
      if (sign == 0) continue;
      bool same = true;
      for (int k = 2; k < 6; ++k) same = same && (sign > 0 ? d[k] > 0 : d[k] < 0);
      if (!same) continue;
      long v = d[0];
      for (int k = 1; k < 6; ++k)
        if (iabs(d[k]) < iabs(v)) v = d[k];
      S_sin[n] += static_cast<std::int32_t>(iabs(v));
    }
    if (S_sin[n] > 1000 * ktime) {
      for (long i = 3; i <= Tm0 - 2; ++i) MT[i] = rnd(0.25L * (t[i - 2] + t[i - 1] + t[i] + t[i + 1]));
      MT[1] = MT[2] = MT[3];
      MT[Tm0 - 1] = MT[Tm0] = MT[Tm0 - 2];
      for (long i = 1; i <= Tm0; ++i) t[i] = lo16(MT[i]);
    }
    for (long i = 1; i <= Tm0; ++i) Tf[n][i] = t[i];
  }

  Per_RS(istl);
  if (Patol > 0) return;

  // A lead without onset or end of a cycle takes both from the first lead,
  // in the column's order of strength, that has the whole complex.
  for (int r = 1; r <= Strok; ++r) {
    const int n = lead(istl, r);
    for (long ci = 1; ci <= Cikl[istl]; ++ci) {
      if (QN[n][ci] != 0 && R[n][ci] != 0 && ST[n][ci] != 0) continue;
      QN[n][ci] = 0;
      ST[n][ci] = 0;
      for (int k = 1; k <= Strok; ++k) {
        const int m = ms_[istl][k];
        if (m < 1 || m > 12) continue;
        if (R[m][ci] > 0 && QN[m][ci] > 0 && ST[m][ci] > 0) {
          QN[n][ci] = QN[m][ci];
          ST[n][ci] = ST[m][ci];
          break;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Pacemaker spikes of the column.

void TFilterer::findSpikes(int istl) {
  for (long k = 1; k <= kMaxComplexes; ++k) na_iwr[istl][k] = ko_iwr[istl][k] = 0;
  std::vector<std::vector<Spike>> spikes(static_cast<std::size_t>(Strok) + 1);
  for (int r = 1; r <= Strok; ++r) {
    const int n = lead(istl, r);
    if (n < 1 || n > 12) return;
    leadSpikes(Ts[n], spikes[static_cast<std::size_t>(r)]);
  }
  columnSpikes(istl, spikes);
}

// The noise level of a work signal: the small local prominences.
long TFilterer::noiseLevel(const Signal& x) const {
  long total = 0;
  for (long i = 3; i <= Tm0 - 3; ++i) {
    const long A1 = x[i] - x[i - 1], A2 = x[i] - x[i + 1];
    long p = 0;
    if (A1 > 0 && A2 > 0) p = std::min(A1, A2);
    else if (A1 < 0 && A2 < 0) p = std::min(-A1, -A2);
    if (p < 40) total += p;
  }
  return rnd(total / 1000.0L);
}

// The spikes of one lead's work signal x.
void TFilterer::leadSpikes(const Signal& x, std::vector<Spike>& list) const {
  const long limit = 40;  // spikes per 2,500 samples of recording that raise the threshold
  long P = 8;
  const long Sum = noiseLevel(x);
  // Passes with a rising threshold until few enough spikes remain; at
  // least one pass, however long the recording.
  int passes = 0;
  do {
    list.clear();
    long i = 3, g = 2;
    while (i < Tm0 - 2) {
      const long A1 = x[i] - x[i - 1], A2 = x[i] - x[i + 1], A22 = x[i + 1] - x[i + 2];
      if (!((A1 > P && (A2 > P || A22 > P)) || (A1 < -P && (A2 < -P || A22 < -P)))) {
        ++i;
        continue;
      }
      long i1 = 0, i2 = 0, H = 0;
      const bool spike = spikeAt(x, i, g, P, Sum, i1, i2, H);
      if (spike) {
        if (!list.empty() && i1 - list.back().ko < 15) {
          // One spike: the higher one stays, unless the earlier is at
          // least 1.3 times higher.
          if (list.back().Hpe < 1.3L * H) list.back() = {i1, i2, H, list.back().Dpe};
        } else if (list.size() < kMaxComplexes) {
          list.push_back({i1, i2, H, iabs(A1)});
        }
        if (list.size() >= limit * ktime) {
          long double mean = 0;
          for (const Spike& sp : list) mean += sp.Dpe;
          mean /= static_cast<long double>(list.size());
          P = std::min<long>(mean * 1.3L > 1.3L * P ? rnd(mean * 1.3L) : rnd(1.3L * P), INT16_MAX);
          break;
        }
      }
      i = i2 + 2;
      g = i2;
    }
  } while (list.size() >= limit * ktime && ++passes < kMaxRepeats);
}

// Whether the steep step at sample i (after the previous spike's end g) is a
// spike at the threshold P over the noise level Sum: its extent i1 .. i2
// and height H.
bool TFilterer::spikeAt(const Signal& x, long i, long g, long P, long Sum, long& i1, long& i2, long& H) const {
  const long A1 = x[i] - x[i - 1], A2 = x[i] - x[i + 1], A22 = x[i + 1] - x[i + 2];
  const long s = std::clamp<long>(rnd(std::max({iabs(A1), iabs(A2), iabs(A22)}) / 10.0L), 5, 15);
  i1 = i - 1;
  i2 = i + 1;
  while (i1 > g && i2 - i1 <= 15 && (iabs(x[i1] - x[i1 - 1]) > s || iabs(x[i1] - x[i1 - 2]) > 2 * s)) --i1;
  while (i2 < Tm0 - 2 && i2 - i1 <= 15 && (iabs(x[i2] - x[i2 + 1]) > s || iabs(x[i2] - x[i2 + 2]) > 2 * s)) ++i2;

  long ma = x[i1], mi = x[i1], ima = 0, imi = 0;
  for (long k = i1 + 1; k < i2; ++k) {
    if (x[k] > ma) ma = x[k], ima = k;
    if (x[k] < mi) mi = x[k], imi = k;
  }
  // The extreme of a side: the first of the lowest (highest) samples.
  auto lowest = [&](long from, long to) {
    long at = from;
    for (long k = from + 1; k <= to; ++k)
      if (x[k] < x[at]) at = k;
    return at;
  };
  auto highest = [&](long from, long to) {
    long at = from;
    for (long k = from + 1; k <= to; ++k)
      if (x[k] > x[at]) at = k;
    return at;
  };
  long up = 0, down = 0, imi1 = 0, imi2 = 0, ima1 = 0, ima2 = 0;
  if (ima > 0) {
    imi1 = lowest(i1, ima - 1);
    imi2 = lowest(ima + 1, i2);
    up = ma - std::max<long>(x[imi1], x[imi2]);
  }
  if (imi > 0) {
    ima1 = highest(i1, imi - 1);
    ima2 = highest(imi + 1, i2);
    down = std::min<long>(x[ima1], x[ima2]) - mi;
  }
  long double k;
  if (up > down) {
    H = up;
    k = imi2 > imi1 ? static_cast<long double>(H) / (imi2 - imi1) : 0;
  } else {
    H = down;
    k = ima2 > ima1 ? static_cast<long double>(H) / (ima2 - ima1) : 0;
  }
  const long D = i2 - i1;
  if (up > 0 && down > 0) {
    const long W = ima > imi ? imi2 - ima1 : ima2 - imi1;
    if (W > 0) {
      if (up + down > ma - mi) {
        if (static_cast<long double>(ma - mi) / W > k) {
          H = ma - mi;
          k = static_cast<long double>(H) / W;
        }
      } else if (static_cast<long double>(up + down) / W > k) {
        H = up + down;
        k = static_cast<long double>(H) / W;
      }
    }
  }
  return (D < 4 && P + Sum < 1.4L * k) || (D == 4 && Sum + 15 < k) || (D < 7 && Sum + 20 < k) || k > 35;
}

// Column spikes: the leads' spikes that start within 10 samples of each
// other, when their heights together are high enough.
void TFilterer::columnSpikes(int istl, const std::vector<std::vector<Spike>>& spikes) {
  const long Por_ = 8 * rnd(Strok * 0.5L);
  std::vector<std::size_t> next(static_cast<std::size_t>(Strok) + 1, 0);
  Npe_[istl] = 0;
  while (Npe_[istl] < kMaxComplexes) {
    int leading = 0;
    long j3 = 0;
    for (int r = 1; r <= Strok; ++r) {
      const auto& list = spikes[static_cast<std::size_t>(r)];
      const std::size_t c = next[static_cast<std::size_t>(r)];
      if (c < list.size() && (leading == 0 || list[c].na < j3)) leading = r, j3 = list[c].na;
    }
    if (leading == 0) break;
    long sum = 0, end = 0;
    for (int r = 1; r <= Strok; ++r) {
      const auto& list = spikes[static_cast<std::size_t>(r)];
      const std::size_t c = next[static_cast<std::size_t>(r)];
      if (c < list.size() && list[c].na <= j3 + 10) {
        sum += list[c].Hpe;
        end = std::max(end, list[c].ko);
      }
    }
    if (sum > Por_) {
      ++Npe_[istl];
      na_iwr[istl][Npe_[istl]] = lo16(j3);
      ko_iwr[istl][Npe_[istl]] = lo16(end);
      for (int r = 1; r <= Strok; ++r) {
        const auto& list = spikes[static_cast<std::size_t>(r)];
        std::size_t& c = next[static_cast<std::size_t>(r)];
        while (c < list.size() && list[c].na <= j3 + 10) ++c;
      }
    } else {
      ++next[static_cast<std::size_t>(leading)];
    }
  }
}

// ---------------------------------------------------------------------------
// Cycle search of a column.

void TFilterer::fillWorkRow(int n) {
  // The lead's 250-Hz work signal, then zeros (the row reaches 200 samples
  // past the end: the complex finder looks that far ahead).
  const Signal& t = T[n];
  for (long k = 1; k < Tm0; ++k) PT[k] = t[k];
  for (long k = std::max<long>(Tm0, 1); k <= t2700; ++k) PT[k] = 0;
}

void TFilterer::clearComplex(int n, int k) {
  for (CycleTable* t : {&QN, &R, &S0, &ST, &HR1, &HS1, &W1, &Qs1, &Pci}) (*t)[n][k] = 0;
}

void TFilterer::moveComplex(int n, int from, int to) {
  for (CycleTable* t : {&QN, &R, &S0, &ST, &HR1, &HS1, &W1, &Qs1, &Pci}) (*t)[n][to] = (*t)[n][from];
}

int TFilterer::matchPosition(int n, int k) const { return HR1[n][k] < HS1[n][k] ? S0[n][k] : R[n][k]; }
int TFilterer::confirmPosition(int n, int k) const { return HS1[n][k] < HR1[n][k] ? R[n][k] : S0[n][k]; }

void TFilterer::Per_RS(int istl) {
  std::vector<int> leads;
  for (int r = 1; r <= Strok; ++r) leads.push_back(lead(istl, r));
  clearColumn(leads);
  for (const int n : leads) searchLead(n);
  orderLeadsByStrength(istl, leads);
  const int u = usableLeads(istl);
  if (u == 0) {
    Patol = 1;
    return;
  }
  const auto [g1, g2] = guideLeads(istl, u);
  mergeColumnCycles(istl, leads, g1, g2);
  const std::vector<long> RRcol = columnIntervals(istl);
  if (Strok == 1) return;
  insertMissedBeats(istl, leads, g1, RRcol);
  removeUnmatchedComplexes(leads);
  fillMissingComplexes(istl, leads);
}

void TFilterer::clearColumn(const std::vector<int>& leads) {
  for (const int n : leads) {
    Cin[n] = 0;
    for (int k = 1; k <= kMaxComplexes; ++k) clearComplex(n, k);
  }
  for (long k = 0; k <= kMaxComplexes; ++k) shum1[k] = 0;
  Tmd = Tm0 - 4;
}

// A learning pass, the lead's statistics, the main pass.
void TFilterer::searchLead(int n) {
  long D0 = 0, D2 = 0, D3 = 0;
  Dmin[n] = 0;
  fillWorkRow(n);
  RR = 0;
  const int learned = Perepad(1, n);
  for (int c = 1; c <= learned; ++c) {
    const long x = W1[n][c];
    if (x > D0) D3 = D2, D2 = D0, D0 = x;
    else if (x > D2) D3 = D2, D2 = x;
    else if (x > D3) D3 = x;
  }
  if (D3 < 30 && 5 * D3 < D2) D3 = D2;
  Dw0[n] = lo16(D2);
  Dmin[n] = static_cast<std::int32_t>(D3);
  if (Strok == 1) oneRowStatistics(n, learned);

  for (int k = 1; k <= 15; ++k) {
    clearComplex(n, k);
    shum1[k] = 0;
  }
  Cin[n] = lo16(Perepad(0, n));

  // Typical heights: the third largest among the complexes before sample 2,500.
  std::array<long, 3> hr{}, hs{};
  auto enter = [](std::array<long, 3>& top, long v) {
    if (v > top[0]) top = {v, top[0], top[1]};
    else if (v > top[1]) top = {top[0], v, top[1]};
    else if (v > top[2]) top[2] = v;
  };
  for (int c = 1; c <= Cin[n]; ++c)
    if (R[n][c] < 2500) {
      enter(hr, HR1[n][c]);
      enter(hs, HS1[n][c]);
    }
  Hr0[n] = lo16(hr[2]);
  Hs0[n] = lo16(hs[2]);
}

// R-R statistics of a one-row layout and the small swing of its sharp
// regular beats, from the learning pass.
void TFilterer::oneRowStatistics(int n, int learned) {
  long D0 = 1000, D2 = 1000;
  long rr = 0, count = 0;
  RRci[1] = R[n][1];
  for (int c = 2; c <= learned; ++c) {
    RRci[c] = R[n][c] - R[n][c - 1];
    const long double q = RRci[c] != 0 ? static_cast<long double>(RRci[c - 1]) / RRci[c] : 0;
    if (0.8L < q && q < 1.2L) {
      rr = lo16(rr + RRci[c - 1]);
      count = lo16(count + 1);
    }
  }
  if (count > 0) rr = rnd(static_cast<long double>(rr) / count);
  rr_p = lo16(0.95L * rr >= 90 ? 90 : rnd(0.95L * rr));
  rr0 = lo16(rr);
  rr = 0;
  count = 0;
  for (int c = 1; c <= learned - 1; ++c) {
    const long hr = HR1[n][c], hs = HS1[n][c], w1 = W1[n][c];
    const long q = QN[n][c], rp = R[n][c], sp = S0[n][c], st = ST[n][c];
    if (!(RRci[c] > rr_p && RRci[c + 1] > rr_p && (hr > 14 || hs > 14))) continue;
    auto curvature = [&](long p) { return static_cast<long>(lo16(PT[p - 5] + PT[p + 5] - 2 * PT[p])); };
    long double k01, k02;
    long k03, k04;
    if (hs < hr) {
      k01 = q < rp ? static_cast<long double>(hr) / (rp - q) : 0;
      k02 = rp < sp ? static_cast<long double>(w1) / (sp - rp) : 0;
      k03 = q < 6 ? 0 : curvature(q);
      k04 = sp < Tmd - 5 ? curvature(sp) : 0;
    } else {
      k01 = rp < sp ? static_cast<long double>(w1) / (sp - rp) : 0;
      k02 = sp < st ? static_cast<long double>(hs) / (st - sp) : 0;
      k03 = rp < 6 ? 0 : curvature(rp);
      k04 = st < Tmd - 5 ? curvature(st) : 0;
    }
    k01 = static_cast<float>(k01);
    k02 = static_cast<float>(k02);
    const bool sharp = (k01 >= 2.3L || k02 >= 2.3L || w1 > 39 || iabs(k03) > 7 || iabs(k04) > 7) &&
                       (iabs(PT[q] - PT[st]) <= 0.8L * w1 || w1 > 39);
    const long qp = QN[n][c - 1], qn = QN[n][c + 1];
    const long double b1 = c < 2 || qp < 1 || q == qp ? 0 : static_cast<long double>(PT[qp] - PT[q]) / (q - qp);
    const long double b2 = q < qn ? static_cast<long double>(PT[qn] - PT[q]) / (qn - q) : 0;
    const bool flat =
        std::fabs(static_cast<float>(b1)) <= 1 && std::fabs(static_cast<float>(b2)) <= 1 && shum1[c] <= 3 * w1;
    const bool notEarlySmall = c < 2 || rr0 < 1 || RRci[c] + RRci[c + 1] >= 1.2L * rr0 || w1 > 49 ||
                               w1 >= W1[n][c - 1] || w1 >= W1[n][c + 1] || st - q > 17;
    if (!(sharp && flat && notEarlySmall)) continue;
    if (w1 < D0) D2 = D0, D0 = w1;
    else if (w1 < D2) D2 = w1;
    const long double q2 = RRci[c + 1] != 0 ? static_cast<long double>(RRci[c]) / RRci[c + 1] : 0;
    if (c > 1 && 0.8L < q2 && q2 < 1.2L) {
      rr = lo16(rr + RRci[c]);
      count = lo16(count + 1);
    }
  }
  if (D0 < 1000) Dmin[n] = static_cast<std::int32_t>(D0);
  if (Dw0[n] < Dmin[n]) Dmin[n] = Dw0[n];
  RR = lo16(count >= 1 ? rnd(static_cast<long double>(rr) / count) : 0);
}

void TFilterer::orderLeadsByStrength(int istl, const std::vector<int>& leads) {
  for (int slot = 1; slot <= Strok; ++slot) {
    ms_[istl][slot] = 0;
    long D = 0;
    for (const int u : leads) {
      bool taken = false;
      for (int k = 1; k <= slot; ++k) taken = taken || ms_[istl][k] == u;
      if (taken) continue;
      if (D <= Hr0[u]) ms_[istl][slot] = static_cast<std::uint8_t>(u), D = Hr0[u];
      if (D <= Hs0[u]) ms_[istl][slot] = static_cast<std::uint8_t>(u), D = Hs0[u];
    }
  }
}

int TFilterer::usableLeads(int istl) const {
  int u = std::min(Strok, 3);
  while (u > 0 && Hr0[ms_[istl][u]] == 0 && Hs0[ms_[istl][u]] == 0) --u;
  return u;
}

std::pair<int, int> TFilterer::guideLeads(int istl, int usable) const {
  const long strongest = std::max(Hr0[ms_[istl][1]], Hs0[ms_[istl][1]]);
  int g1 = 0, g2 = 0;
  for (int k = 1; k <= usable; ++k) {
    const int v = ms_[istl][k];
    if (!(Hr0[v] > 0.45L * strongest || Hs0[v] > 0.45L * strongest)) continue;
    if (g1 == 0 || Cin[v] > Cin[g1]) g2 = g1, g1 = v;
    else if (g2 == 0 || Cin[v] > Cin[g2]) g2 = v;
  }
  if (g2 == 0) g2 = g1;
  return {g1, g2};
}

void TFilterer::mergeColumnCycles(int istl, const std::vector<int>& leads, int g1, int g2) {
  for (long k = 1; k <= kMaxComplexes; ++k) R_[k] = 0;
  Cikl[istl] = 0;
  std::vector<int> found(13, 0);
  for (int c1 = 1, c2 = 1; c1 <= Cin[g1] && c2 <= Cin[g2];) {
    const int p1 = matchPosition(g1, c1), p2 = matchPosition(g2, c2);
    int m, k, x;
    if (p2 < p1) {
      m = g2, k = c2, x = p2;
      if (iabs(p1 - p2) < dip) ++c1;
      ++c2;
    } else {
      m = g1, k = c1, x = p1;
      if (iabs(p1 - p2) < dip) ++c2;
      ++c1;
    }
    const bool lastOfM = k == Cin[m];
    const int y = lastOfM ? 0 : matchPosition(m, k + 1);
    int count = 0;
    std::fill(found.begin(), found.end(), 0);
    for (const int n : leads) {
      if (n == m && Strok > 1) continue;
      for (int c = 1; c <= Cin[n]; ++c) {
        if (Pci[n][c] != 0) continue;
        const int z = confirmPosition(n, c);
        if (iabs(z - x) >= dip) continue;
        const bool beforeNextOfM = lastOfM || iabs(z - x) < iabs(z - y);
        const bool nearestOfN = c == Cin[n] || iabs(z - x) < iabs(confirmPosition(n, c + 1) - x);
        if (beforeNextOfM && nearestOfN) {
          found[static_cast<std::size_t>(n)] = c;
          ++count;
          break;
        }
      }
    }
    if (count >= str_3 && Cikl[istl] < kMaxComplexes) {
      ++Cikl[istl];
      R_[Cikl[istl]] = x;
      if (Strok > 1) found[static_cast<std::size_t>(m)] = k;
      for (const int n : leads)
        if (found[static_cast<std::size_t>(n)] > 0) Pci[n][found[static_cast<std::size_t>(n)]] = Cikl[istl];
    }
  }
}

std::vector<long> TFilterer::columnIntervals(int istl) {
  std::vector<long> RRcol(kMaxComplexes + 2, 0);
  long sum = 0, count = 0;
  for (long c = 1; c < Cikl[istl]; ++c)
    if (R_[c] > 0 && R_[c + 1] > 0) {
      RRcol[static_cast<std::size_t>(c)] = R_[c + 1] - R_[c];
      sum += RRcol[static_cast<std::size_t>(c)];
      ++count;
    }
  if (count > 0) R_R = lo16(rnd(static_cast<long double>(sum) / count));
  return RRcol;
}

void TFilterer::insertMissedBeats(int istl, const std::vector<int>& leads, int g1, const std::vector<long>& RRcol) {
  auto unassignedNear = [&](int except, long x) {
    int count = 0;
    for (const int n : leads) {
      if (n == except) continue;
      for (int c = 1; c <= Cin[n]; ++c)
        if (Pci[n][c] == 0 && iabs(R[n][c] - x) < dip) ++count;
    }
    return count;
  };
  for (int s = 1; s <= str_11 && s <= Strok; ++s) {
    const int v = ms_[istl][s];
    for (int c = 1; c <= Cin[v]; ++c) {
      if (Pci[v][c] != 0) continue;
      const long x = matchPosition(v, c);
      const int count = unassignedNear(v, x);
      bool insert = count > str_3;
      if (!insert && ((v == g1 && (count > 0 || strok_r < 12)) || count >= str_3)) {
        long g = 0;
        for (long k = 1; k <= Cikl[istl]; ++k)
          if (R_[k] > 0 && R_[k] < R[v][c]) g = k;
        insert = g > 0 && RRcol[static_cast<std::size_t>(g)] > 1.7L * R_R;
      }
      if (!insert || Cikl[istl] >= kMaxComplexes) continue;
      long p = Cikl[istl] + 1;
      for (long g = Cikl[istl]; g >= 1; --g)
        if (R_[g] > x) {
          R_[g + 1] = R_[g];
          p = g;
        }
      for (const int n : leads)
        for (int k = 1; k <= Cin[n]; ++k)
          if (Pci[n][k] >= p) ++Pci[n][k];
      R_[p] = static_cast<std::int32_t>(x);
      ++Cikl[istl];
      for (const int n : leads)
        for (int k = 1; k <= Cin[n]; ++k)
          if (Pci[n][k] == 0 && iabs(R[n][k] - x) < dip) Pci[n][k] = lo16(p);
    }
  }
}

// The places freed at the end of a lead's tables hold no complex.
void TFilterer::removeUnmatchedComplexes(const std::vector<int>& leads) {
  for (const int n : leads) {
    int kept = 0;
    for (int k = 1; k <= Cin[n]; ++k)
      if (Pci[n][k] != 0) {
        ++kept;
        if (kept != k) moveComplex(n, k, kept);
      }
    for (int k = kept + 1; k <= Cin[n]; ++k) clearComplex(n, k);
    Cin[n] = lo16(kept);
  }
}

// A cycle without a complex in a lead gets one, searched again in a window
// around the cycle.
void TFilterer::fillMissingComplexes(int istl, const std::vector<int>& leads) {
  for (long c = 1; c <= Cikl[istl]; ++c)
    for (const int n : leads) {
      bool has = false;
      for (int k = 1; k <= Cin[n] && !has; ++k) has = Pci[n][k] == c;
      if (has || Cin[n] >= kMaxComplexes) continue;
      int q = Cin[n] + 1;
      for (int k = 1; k <= Cin[n]; ++k)
        if (Pci[n][k] > c) {
          q = k;
          break;
        }
      for (int k = Cin[n]; k >= q; --k) moveComplex(n, k, k + 1);
      ++Cin[n];
      clearComplex(n, q);
      Pci[n][q] = lo16(c);
      Dmin[n] = 0;
      long I = std::max<long>(7, R_[c] - 25);
      if (q > 1 && R[n][q - 1] + dip > I) I = R[n][q - 1] + dip;
      Tmd = std::min<std::int32_t>(Tm0 - 4, R_[c] + dip + 20);
      if (q < kMaxComplexes && R[n][q + 1] > 0 && R[n][q + 1] - dip < Tmd) Tmd = R[n][q + 1] - dip;
      if (I < Tmd) {
        fillWorkRow(n);
        Perepad(2, n, static_cast<int>(I), q - 1, q, static_cast<int>(c));
      }
    }
}

// ---------------------------------------------------------------------------
// Complex finder of one lead.
//
// The finder looks for a complex wherever the work row drops steeply,
// delineates it (peak, trough, onset, end, a second R wave), measures it and
// decides whether it is a new complex, a better replacement of the previous
// one, or nothing. It works in one of three modes: 1 the learning pass (at
// most 15 complexes), 0 the main pass, 2 the re-search of one cycle, whose
// every accepted complex is stored as complex ci.

class TFilterer::ComplexFinder {
public:
  ComplexFinder(TFilterer& f, std::uint8_t mode, int n, int I, int j, int ci, int ci0)
      : f(f),
        n(n),
        ci(ci),
        ci0(ci0),
        learning(mode == 1),
        search(mode == 2),
        oneRow(f.Strok == 1),
        m(learning ? 100 : 20),
        Tmd(f.Tmd),
        I(I),
        j(j) {}

  // Finds the lead's complexes; the number of the last complex stored (the
  // j given when none was).
  int run() {
    if (search) {
      // The re-search window bounds the climb to the peak.
      b = I - 1;
      i1_old = j >= 1 ? f.S0[n][j] : 0;
    } else {
      j = 0;
      I = 20;
    }
    for (;;) {
      if (!scanForDrop()) return j;
      recallPrevious();
      delineate();
      measure();
      decide();
      if (store() && learning && j >= 15) return j;
      nextComplex();
    }
  }

private:
  enum class Verdict { open, drop, accept, replace };

  long P(long k) const { return f.PT[k]; }

  // Scan for a steep drop; false at the end of the row.
  bool scanForDrop() {
    while (I < Tmd - m) {
      ++I;
      const long d = P(I) - P(I + 5);
      bool starts = d >= 4;
      if (!search && f.Strok > 1) starts = starts && d >= 12;
      if (search) starts = starts && (d >= 7 || iabs(I - f.R_[ci0]) <= 20);
      if (!starts) continue;
      if (d > 650) {
        I += 10;
        continue;
      }
      return true;
    }
    return false;
  }

  // The complex before this one, when there is one.
  void recallPrevious() {
    prevExists = search ? j >= ci : j > 0;
    W = f.W1[n][j];
    Q = f.Qs1[n][j];
    Rp = f.R[n][j];
    Sp = f.S0[n][j];
    QNp = f.QN[n][j];
    STp = f.ST[n][j];
  }

  // Delineation: peak I, trough i1, onset i4, end i5, second R wave.
  void delineate() {
    i1 = I + 5, i4 = 0, i5 = 0, R1 = 0, S1 = 0, R2 = 0;
    D = 0, D2 = 0;
    for (int restarts = 0;; ++restarts) {
      R1 = S1 = R2 = 0;
      climbToPeak();
      while (i1 < Tmd - 5 && stepDownToTrough(i1 < Tmd - 7)) {
      }
      settlePeakAndTrough();
      i4 = I;
      i5 = i1;
      while (i5 <= Tmd - 5 && stepUpToEnd()) {
      }
      findOnset();
      const bool restart = followSWaveAndSecondR();
      if (!restart || restarts >= kMaxRepeats) break;
    }
  }

  void climbToPeak() {
    while (I > 4 && I > b) {
      if (P(I - 1) > P(I)) I -= 1;
      else if (I - 3 > b && P(I - 2) > P(I) + 1) I -= 2;
      else if (I - 3 > b && P(I - 3) > P(I) + 5) I -= 3;
      else break;
    }
  }

  // One step down to the trough; the five-sample steps where allowed.
  bool stepDownToTrough(bool fiveSteps) {
    if (P(i1 + 1) < P(i1)) return i1 += 1, true;
    if (P(i1 + 2) < P(i1) - 1) return i1 += 2, true;
    if (P(i1 + 3) < P(i1) - 5) return i1 += 3, true;
    if (fiveSteps) {
      if (P(i1 + 5) < P(i1) - 6) return i1 += 5, true;
      if (P(i1 + 7) < P(i1) - 10) return i1 += 5, true;
    }
    return false;
  }

  // The peak at the last maximum before the trough, the trough at the first
  // minimum after the peak.
  void settlePeakAndTrough() {
    int top = I;
    for (int k = I; k <= i1 - 1; ++k)
      if (P(k) >= P(top)) top = k;
    I = top;
    int low = I + 1;
    for (int k = I + 1; k <= i1; ++k)
      if (P(k) < P(low)) low = k;
    i1 = low;
  }

  // One step up from the trough towards the end of the complex.
  bool stepUpToEnd() {
    if (P(i5 + 1) > P(i5) + 2) return i5 += 1, true;
    if (P(i5 + 2) > P(i5) + 3) return i5 += 2, true;
    if (P(i5 + 3) > P(i5) + 5) return i5 += 3, true;
    return false;
  }

  void findOnset() {
    while (i4 > 5 && (!prevExists || i4 > STp || i4 >= I - 10)) {
      const long p = P(i4);
      if (P(i4 - 1) < p - 2) i4 -= 1;
      else if (P(i4 - 2) < p - 3) i4 -= 2;
      else if (P(i4 - 3) < p - 6) i4 -= 3;
      else if (P(i4 - 5) < p - 7) i4 -= 5;
      else if (i4 >= 11 && P(i4 - 10) < p - 10 && P(i4 - 10) < P(i4 - 5) - 7) i4 -= 5;
      else if (i4 >= 16 && P(i4 - 15) < p - 15 && (P(i4 - 15) < P(i4 - 10) - 10 || P(i4 - 15) < P(i4 - 5) - 20))
        i4 -= 10;
      else if (i4 >= 16 && P(i4 - 15) < p - 5 && (P(i4 - 15) < P(i4 - 10) - 10 || P(i4 - 15) < P(i4 - 5) - 12))
        i4 -= 10;
      else if (i4 >= 18 && P(i4 - 17) < p - 10 && P(i4 - 17) < P(i4 - 12) - 10 && P(i4 - 17) > P(i5) - 15) i4 -= 17;
      else if (i4 >= 21 && P(i4 - 20) < p - 10 && P(i4 - 20) < P(i4 - 15) - 10 && P(i4 - 20) > P(i5) - 15) i4 -= 15;
      else if (i4 >= 23 && P(i4 - 22) < p - 10 && P(i4 - 22) < P(i4 - 17) - 10 && P(i4 - 22) > P(i5) - 15) i4 -= 17;
      else if (i4 >= 26 && P(i4 - 25) < p - 10 && P(i4 - 25) < P(i4 - 20) - 15 && P(i4 - 25) > P(i5) - 15) i4 -= 20;
      else break;
    }
    D = lo16(P(I) - P(i4));
    if (D < 7 || I - i4 < 2) i4 = I;
  }

  // End of the S wave and a second R wave; true when the delineation must
  // start again from a new peak.
  bool followSWaveAndSecondR() {
    bool restart = false;
    for (bool again = true; again;) {
      again = false;
      followSWave(restart);
      i5 = i1;
      if (i1 > Tmd - 25) break;
      followRiseToEnd();
      if (R2 != 0) continue;
      again = secondRWave(restart);
    }
    return restart;
  }

  // The fall from the peak down to the end of the S wave; sets restart when
  // a higher peak lies in the fall.
  void followSWave(bool& restart) {
    while (i1 <= Tmd - 5) {
      if (stepDownToTrough(i1 <= Tmd - 7 && (!prevExists || I - Rp > 64 || i1 - i4 < 30))) continue;
      if (i1 <= Tmd - 11 && P(i1 + 5) <= P(I) && P(i1 + 10) < P(i1) - 10 && P(i1 + 10) < P(i1 + 5) - 7) {
        int k = i1;
        while (k <= i1 + 9 && P(k) <= P(I)) ++k;
        if (k <= i1 + 9) {
          I = k;
          i1 += 10;
          restart = true;
        } else {
          i1 += 5;
        }
        continue;
      }
      if (i1 <= Tmd - 16 && P(i1 + 5) <= P(I) && P(i1 + 10) <= P(I) &&
          ((P(i1 + 15) < P(i1) - 15 && (P(i1 + 15) < P(i1 + 10) - 10 || P(i1 + 15) < P(i1 + 5) - 20)) ||
           (P(i1 + 15) < P(i1) - 5 && P(i1 + 15) < P(i1 + 10) - 20) ||
           (i1 < Tmd - 25 && P(i1 + 15) < P(i1) && (P(i1 + 15) < P(i1 + 20) - 20 || P(i1 + 15) < P(i1 + 25) - 20)))) {
        int p = i1;
        for (int k = i1 + 1; k <= i1 + 14; ++k)
          if (P(k) > P(p)) p = k;
        int q = i1 + 15;
        for (int k = p + 1; k <= p + 10; ++k)
          if (P(k) < P(q)) q = k;
        D = lo16(std::max(P(I) - P(i4), P(I) - P(i1)));
        D2 = lo16(P(p) - P(q));
        if (P(p) > P(I) || (1.5L * D < D2 && D < 1.5L * (p - I))) {
          I = p;
          i1 += 15;
          restart = true;
          continue;
        }
        if (static_cast<long double>(P(I) - P(i1 + 10)) / (i1 + 10 - I) > 2) {
          i1 += 10;
          continue;
        }
      }
      break;
    }
  }

  // The rise from the trough to the end of the complex.
  void followRiseToEnd() {
    for (;;) {
      if (i5 > Tmd - 5) break;
      if (stepUpToEnd()) continue;
      bool moved = false;
      if (i5 <= Tmd - 6 && P(i5 + 5) <= P(i4) + 10) {
        if (P(i5 + 5) > P(i5) + 6) i5 += 5, moved = true;
      } else if (i5 <= Tmd - 16 && P(i5 + 10) <= P(i4)) {
        if (P(i5 + 10) > P(i5) + 10 && P(i5 + 10) > P(i5 + 5) + 7) i5 += 5, moved = true;
      } else if (P(i5 + 15) <= P(i4)) {
        if (P(i5 + 15) > P(i5) + 15 && (P(i5 + 15) > P(i5 + 10) + 10 || P(i5 + 15) > P(i5 + 5) + 20))
          i5 += 10, moved = true;
        else if (P(i5 + 15) > P(i5) + 5 && (P(i5 + 15) > P(i5 + 10) + 20 || P(i5 + 15) > P(i5 + 5) + 12))
          i5 += 10, moved = true;
      } else {
        D = lo16(P(I) - P(i1));
        D2 = lo16(P(i4) - P(i5));
        if (0.8L * D < D2 && i5 <= Tmd - 26 && P(i5 + 20) > P(i5) + 15 &&
            (P(i5 + 20) > P(i5 + 15) + 20 || P(i5 + 25) > P(i5 + 15) + 25))
          i5 += 15, moved = true;
      }
      if (!moved) break;
    }
  }

  // A second R wave after the end; true when the end of the S wave is to be
  // followed again (from after the second wave), restart set when the later
  // wave is the complex itself.
  bool secondRWave(bool& restart) {
    if (i5 - i4 >= 51 && P(I) - P(i1) > P(i5) - P(i4)) {
      while (i5 > i1 && P(i5 - 1) > P(i4)) --i5;
      return false;
    }
    if (!(P(i5 + 2) < P(i5) - 18 || P(i5 + 5) < P(i5) - 20 || P(i5 + 10) < P(i5) - 30)) return false;
    if (i5 - I > 15 && P(I) < P(i5) && (P(I) - P(i1) < P(i5) - P(i5 + 5) || P(I) - P(i1) < P(i5) - P(i5 + 10))) {
      I = i5;
      i1 = i5 + 1;
      restart = true;
      return false;
    }
    if (P(I) - P(i4) < 4) {
      i4 = I;
      I = i5;
    } else {
      R1 = I;
      S1 = i1;
      R2 = i5;
    }
    i1 = i5 + 1;
    return true;
  }

  // Measures, repeated while a correction of the onset asks for it.
  void measure() {
    dropped = i1 > Tmd - 25 && i1 - I < 5;
    Rmax = 0, smax = 0, iskr = 0;
    D10 = 0;
    ostr = 0;
    shum = 0;
    for (int repeats = 0; !dropped; ++repeats) {
      extremes();
      D = lo16(P(Rmax) - P(smax));
      bool repeat = dropSmallFirstWave();
      D10 = steepestFall();
      D2 = lo16(P(i4) - P(i5));
      iskr = baselineShiftGrade();
      if (f.Strok < 6 && !search && iskr > 0) reconsiderOnset(repeat);
      ostr = sharpness();
      shum = 0;
      if (oneRow && !search) shum = noiseAround();
      if (I <= f.ST[n][j]) {
        dropped = true;
        break;
      }
      if (oneRow && R1 > 0 && S1 > 0) {
        const int L = P(S1) < P(i4) ? S1 : i4;
        if ((!repeat && 3 * (P(R1) - P(L)) < shum) || (2 * (P(R1) - P(L)) < shum && j > 0 && I - Rp < f.RR)) {
          i4 = S1;
          R1 = 0;
          repeat = true;
        }
      }
      if (!repeat || repeats >= kMaxRepeats) break;
    }
  }

  // The highest peak and the lowest trough of the complex.
  void extremes() {
    Rmax = R1 > 0 && P(R1) > P(I) ? R1 : I;
    if (I < R2 && P(R2) > P(Rmax)) Rmax = R2;
    smax = S1 > 0 && P(S1) < P(i1) ? S1 : i1;
  }

  // A small first wave is no part of the complex: the onset moves to its
  // trough; true when the measures must be taken again.
  bool dropSmallFirstWave() {
    if (!(0 < R1 && R1 < S1 && R1 < Rmax)) return false;
    D2 = lo16(P(R1) - P(S1));
    const float k01 = i4 < S1 ? static_cast<float>(static_cast<long double>(D2) / (S1 - i4)) : 0.f;
    if ((k01 < 2 && D2 < 0.6L * D) || (k01 < 3 && D2 < 0.5L * D)) {
      i4 = S1;
      R1 = 0;
      return true;
    }
    return false;
  }

  // The largest fall within 5 to 10 samples between the peak and the trough.
  long steepestFall() const {
    const int i10 = std::min(Rmax, smax), i20 = std::max(Rmax, smax);
    if (i20 - i10 < 11) return D;
    long fall = 0;
    for (int a = i10; a <= i20 - 5; ++a)
      for (int c = a + 5; c <= std::min(a + 10, i20); ++c) fall = std::max(fall, P(a) - P(c));
    return fall;
  }

  // How far the end lies from the onset's level: 0 none, 1 some, 2 much.
  int baselineShiftGrade() const {
    if ((D2 > 80 && (D < 2 * D2 || P(I) - P(i4) < D2)) || D < 1.4L * D2) return 0.8L * D < D2 ? 2 : 1;
    if (D2 < -100 || (D2 < -75 && D2 < -0.7L * D) || (D2 < -40 && D2 < -0.8L * D) || D2 < -0.9L * D) return 2;
    return 0;
  }

  // Layouts of few rows with a shifted baseline: the onset moves to a first
  // wave's trough, or to the start of the largest rising or falling run.
  void reconsiderOnset(bool& repeat) {
    if (!repeat && 0 < R1 && R1 < S1 &&
        (iabs(P(S1) - P(i5)) < iabs(P(i4) - P(S1)) || P(R1) - P(i4) < P(I) - P(S1) || (j > 0 && R1 <= f.ST[n][j]))) {
      i4 = S1;
      R1 = 0;
      repeat = true;
    }
    if (D2 >= 1 && P(I) - P(i4) < 0.15L * D) {
      const long Dpred = j == 0 ? P(std::max(2, i4 - 100)) - P(i4) : P(STp) - P(I);
      if (D < Dpred || P(I) - P(i4) < 0.05L * D || i5 - i4 > 60) {
        // The largest rising run between the peak and the trough.
        int bestK = 0, bestE = 0;
        long best = 0;
        for (int k = I; k < i1 - 4;) {
          if (P(k) < P(k + 1) && P(k + 1) < P(k + 2)) {
            int e = k + 2;
            while (e < i1 - 2 && (P(e) < P(e + 1) || P(e) < P(e + 2))) ++e;
            if (bestK == 0 || P(e) - P(k) > best) bestK = k, bestE = e, best = P(e) - P(k);
            k = e + 2;
          } else {
            ++k;
          }
        }
        if (bestK > 0 && best > 4 && !repeat) {
          i4 = bestK;
          I = bestE;
          repeat = true;
        }
      }
    } else if (D2 < 0 && I - i4 > 20) {
      // The largest falling run between the onset and the peak.
      int bestK = 0;
      long best = 0;
      for (int k = I - 1; k > i4 + 2;) {
        if (P(k) <= P(k - 1) && P(k - 1) <= P(k - 2)) {
          int e = k - 2;
          while (e > i4 + 2 && (P(e) <= P(e - 1) || P(e) <= P(e - 2))) --e;
          if (bestK == 0 || P(e) - P(k) > best) bestK = k, best = P(e) - P(k);
          k = e - 2;
        } else {
          --k;
        }
      }
      if (bestK > 0 && !repeat) {
        i4 = bestK;
        repeat = true;
      }
    }
  }

  // Sharpness of the larger side of the complex.
  float sharpness() const {
    return P(i5) - P(i1) < P(I) - P(i4)
               ? static_cast<float>(2 * P(I) - P(std::max(i4, I - 5)) - P(std::min(i1, I + 5)))
               : static_cast<float>(P(std::max(I, i1 - 5)) + P(std::min(i5, i1 + 5)) - 2 * P(i1));
  }

  // The bumps before and after the complex (layouts of one row).
  std::int16_t noiseAround() const {
    std::int16_t noise = 0;
    int k = std::max(3, i4 - 50);
    if (j > 0) k = std::max<int>(k, f.ST[n][j] + 2);
    while (k < i5 + 50 && k < Tmd - 5) {
      if (P(k) - P(k - 2) > 1 && P(k) - P(k + 2) > 1) {
        int a = k - 2, c = k + 2;
        if (k < i4) {
          while (a > 2 && P(a - 1) < P(a)) --a;
          while (c < I && P(c + 1) < P(c)) ++c;
        } else {
          while (a > i5 && P(a - 1) < P(a)) --a;
          while (c < i5 + 50 && P(c + 1) < P(c)) ++c;
        }
        noise = lo16(noise + (P(k) - P(a)) + (P(k) - P(c)));
        k = c + 1;
      }
      ++k;
      if (k >= i4 - 1 && k <= i5 - 1) k = i5 + 5;
    }
    return noise;
  }

  void settle(Verdict x) {
    if (v == Verdict::open) v = x;
  }
  void dropIf(bool c) {
    if (c) settle(Verdict::drop);
  }

  // Decision: the tests run in order until one settles the complex; what no
  // test drops is accepted.
  void decide() {
    v = dropped ? Verdict::drop : Verdict::open;
    w = i1 - i4, r = I - Rp;
    Dm = f.Dmin[n];
    if (v == Verdict::open && oneRow && j > 0 && I - f.R[n][j] < 31 && i1 - I < 20) {
      if (f.W1[n][j] < D) {
        i4 = f.QN[n][j];
        settle(Verdict::replace);
      } else {
        settle(Verdict::drop);
      }
    }
    if (v == Verdict::open && i1 - I < 4) {
      dropIf(iskr > 0);
      // The narrow-complex test looks five samples before the peak.
      if (I > 5) dropIf(D / 2.0L < P(I - 5) - P(I - 2) && D / 2.0L < P(I + 5) - P(I + 7));
    }
    if (v == Verdict::open) dropSmallAgainstLead();
    if (v == Verdict::open && oneRow && !search && iskr > 0 && (P(I) - P(i4) < 0.1L * D || P(i5) - P(i1) < 0.15L * D)) {
      dropIf(iskr == 2 && P(I) - P(i4) < 0.1L * D && P(i5) - P(i1) < 0.15L * D);
      dropIf(P(I) - P(i4) < 0.6L * D2 && P(i5) - P(i1) < 0.6L * D2);
      dropIf(P(I) - P(i4) < D2 && P(i5) - P(i1) < D2 && i5 - i4 > 60);
    }
    if (v == Verdict::open && prevExists) decideAfterPrevious();
    settle(Verdict::accept);
  }

  // Small against the lead's typical small swing.
  void dropSmallAgainstLead() {
    dropIf(D < Dm / 1.4L && D < 15);
    dropIf(D < Dm / 1.6L && D < 18);
    dropIf(D < Dm / 2.0L && D < 25);
    dropIf(f.Strok > 1 && D < Dm / 1.6L && D < 26);
    dropIf(f.Strok > 1 && D < Dm / 1.85L && D < 50);
    dropIf(oneRow && D < Dm / 1.85L && D < 50 && 3 * D < shum);
  }

  // The tests against the previous complex.
  void decideAfterPrevious() {
    if (oneRow && !search) {
      dropIf(P(I) - P(i4) < 0.1L * D && D < P(QNp) - P(i4));
      dropIf(iskr == 2 && Dm < iabs(D2) && D < 25);
      dropIf(3 * D < shum && D < 15);
      dropIf(4 * (D - D2) < shum && D - D2 < 18);
    }
    // A wide complex that repeats the previous one.
    if (v == Verdict::open && w > 30 && Sp - QNp > 30 && (i4 - STp < 60 || r < 88) && iabs(P(I) - P(Rp)) < 20 &&
        iabs(P(i1) - P(Sp)) < 20 && D > 50 && ostr > 20)
      settle(Verdict::accept);
    // Overlap with the previous complex.
    if (v == Verdict::open && i4 <= STp + 2 &&
        (iskr > 0 || (i1 - I > 30 && Sp - Rp < i1 - I) || w > 50 || (i1 - I > 19 && I - i4 > 25))) {
      for (int k = i1 - 5; k >= I; --k)
        if (P(k) - P(k + 5) < 2 && k + 5 > i1_old) {
          i1 = k + 5;
          break;
        }
      settle(Verdict::drop);
    }
    if (v == Verdict::open && i4 - STp < 35 && r < 50 && iskr == 0)
      settle(D <= 1.13L * W ? Verdict::drop : Verdict::replace);
    if (v == Verdict::open && D > 120 && i1 - Sp < 40) settle(D <= 1.13L * W ? Verdict::drop : Verdict::replace);
    if (v == Verdict::open) dropIf(ostr < 50 && w > 65 && r < 70);
    if (v == Verdict::open && (i4 - STp < 60 || r < 88)) decideNearPrevious();
    if (v == Verdict::open) decideAwayFromPrevious();
  }

  // A complex close behind the previous one.
  void decideNearPrevious() {
    if ((D10 < 65 || D < W / 1.4L) && (ostr < 45 || (ostr < 65 && 1.5L * Q < w))) {
      dropIf(D < W / 1.4L);
      dropIf(w > 38 && D < 200);
      dropIf(w > 30 && D < 200 && i4 - STp < 50);
      if (oneRow && !search) {
        dropIf(w > 25 && 1.4L * Q < w && D < W);
        dropIf(w > 20 && 1.4L * Q < w && D < W && 2 * D < f.shum1[j]);
      }
    }
    dropIf(w > 15 && D < 40 && oneRow && 0.5L * iabs(D) < iabs(D2) && (w > 20 || 0.8L * iabs(D) < iabs(D2) || r < 60));
    if (v == Verdict::open && oneRow && f.RR > 0 && j > 1) {
      const long since = I - f.R[n][j - 1];
      if (0.9L * f.RR < since && since < 1.2L * f.RR && (W < D || 2 * W < f.shum1[j]) && (W < 26 || 2 * W < f.shum1[j]))
        settle(Verdict::replace);
    }
    if ((w < 1.5L * Q && iskr == 0) || D > 160 || D10 > 120) settle(Verdict::accept);
    if (D10 < 65 && ostr < 65 && oneRow) {
      dropIf(w > 30 && D < 100);
      dropIf(w > 27 && D < 40);
      dropIf(w > 24 && D < 35);
    }
    dropIf(0.7L * iabs(D) < iabs(D2));
    settle(r < 50 ? Verdict::replace : Verdict::accept);
  }

  // A complex farther from the previous one: a steep beat of a one-row
  // layout is accepted, a wide onset is tightened, late small complexes
  // are dropped.
  void decideAwayFromPrevious() {
    if (oneRow) {
      dropIf(D < 15 && P(I) - P(i4) < 15);
      if (v == Verdict::open && steepBeat()) settle(Verdict::accept);
    }
    if (v != Verdict::drop && (w > 30 || 1.5L * Q < w)) {
      while (i4 < I - 4 && iabs(P(i4) - P(i4 + 1)) < 2) ++i4;
      while (i4 < I - 5 && iabs(P(i4) - P(i4 + 2)) < 4) i4 += 2;
    }
    if (v == Verdict::open) {
      dropIf(r < 100 && iskr == 2);
      dropIf(r < 100 && 1.5L * Q < w && ((w > 38 && D < 200) || (w > 25 && D < W / 1.3L)));
      dropIf(r < 125 && 2 * Q < w && w > 50 && D < 100 && D < W / 1.3L);
      dropIf(oneRow && r < 100 && (D < W / 3.0L || (D10 < W / 3.0L && iskr > 0)));
    }
  }

  // Steep sides and sharp corners, far enough from the previous beat.
  bool steepBeat() const {
    int pos;
    long double k01, k02;
    long k03, k04;
    auto ratio = [](long double a, long double d) { return d > 0 ? a / d : 0.0L; };
    auto curvature = [&](int p) { return static_cast<long>(lo16(P(p - 5) + P(p + 5) - 2 * P(p))); };
    if (P(i4) - P(i1) < P(I) - P(i4)) {
      pos = I;
      k01 = ratio(P(I) - P(i4), I - i4);
      k02 = ratio(D, i1 - I);
      k03 = i4 < 6 ? 0 : curvature(i4);
      k04 = i1 < Tmd - 5 ? curvature(i1) : 0;
    } else {
      pos = i1;
      k01 = ratio(D, i1 - I);
      k02 = ratio(P(i4) - P(i1), i5 - i1);
      k03 = I < 6 ? 0 : curvature(I);
      k04 = i5 < Tmd - 5 ? curvature(i5) : 0;
    }
    k01 = static_cast<float>(k01);
    k02 = static_cast<float>(k02);
    return (pos - Rp > 100 || (f.RR > 0 && pos - Rp > f.RR - 20)) && (k01 > 2.3L || k02 > 2.3L) &&
           (iabs(k03) > 13 || iabs(k04) > 13);
  }

  // Storing an accepted complex; true when it was stored.
  bool store() {
    if (v == Verdict::replace) --j;
    if (!((v == Verdict::accept || v == Verdict::replace) && j < kMaxComplexes)) return false;
    j = search ? ci : j + 1;
    extremes();
    f.W1[n][j] = lo16(P(Rmax) - P(smax));
    f.R[n][j] = lo16(Rmax);
    f.S0[n][j] = lo16(Rmax < S1 && P(S1) < P(i1) ? S1 : i1);
    f.QN[n][j] = lo16(i4);
    f.ST[n][j] = lo16(i5);
    f.Qs1[n][j] = lo16(i5 - i4);
    f.HR1[n][j] = lo16(std::max<long>(0, P(f.R[n][j]) - P(i4)));
    f.HS1[n][j] = lo16(std::max<long>(0, f.W1[n][j] - f.HR1[n][j]));
    f.shum1[j] = shum;
    return true;
  }

  // The next complex is looked for after this one's trough.
  void nextComplex() {
    I = i1;
    b = i1 + 1;
    i1_old = i1;
  }

  TFilterer& f;
  const int n, ci, ci0;
  const bool learning, search, oneRow;
  const int m;  // end margin of the scan
  const std::int32_t Tmd;
  int I, j;
  int b = 0, i1_old = 0;  // climb barrier and the previous complex's trough

  // The previous complex.
  bool prevExists = false;
  long W = 0, Q = 0, Rp = 0, Sp = 0, QNp = 0, STp = 0;

  // The complex under delineation: peak, trough, onset, end, a first R wave
  // and its trough, a second R wave.
  int i1 = 0, i4 = 0, i5 = 0, R1 = 0, S1 = 0, R2 = 0;
  std::int16_t D = 0, D2 = 0;

  // Its measures.
  bool dropped = false;
  int Rmax = 0, smax = 0, iskr = 0;
  long D10 = 0;
  float ostr = 0;
  std::int16_t shum = 0;

  // The decision.
  Verdict v = Verdict::open;
  long w = 0, r = 0, Dm = 0;
};

int TFilterer::Perepad(std::uint8_t mode, int n, int I, int j, int ci, int ci0) {
  return ComplexFinder(*this, mode, n, I, j, ci, ci0).run();
}

} // namespace q12
