// Mains-interference subtraction of the filter. At 500 Hz a mains period is
// 10 samples, at 250 Hz 5. Outside the QRS complexes the result is the
// one-period moving average (500 Hz) or the QRS search's reference signal
// (250 Hz); inside a complex the interference is estimated per phase of the
// period from the residue (signal minus reference) in the periods before
// and after it, blended across the complex and taken from the raw samples.
// Paced recordings take a running estimate from the five latest clean
// periods (the two most deviant of each phase dropped) along the whole lead.
#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "service/signal/UFilterer.h"
#include "service/signal/UFiltererArith.h"

namespace q12 {

using namespace filterer;

namespace {

// Of five values, the mean of the three nearest their mean (the largest and
// the second largest deviation dropped; a later value displaces an earlier
// one of the same deviation). With `wrap16` the sums keep 16 bits.
long robustMean(const std::array<long, 5>& r, bool wrap16) {
  long s = 0;
  for (long v : r) s += v;
  if (wrap16) s = lo16(s);
  const long m = rnd(s / 5.0L);
  long max1 = 0, max2 = 0;
  int j1 = -1, j2 = -1;
  for (int k = 0; k < 5; ++k) {
    const long d = iabs(r[static_cast<std::size_t>(k)] - m);
    if (d >= max1) {
      max2 = max1, j2 = j1;
      max1 = d, j1 = k;
    } else if (d >= max2) {
      max2 = d, j2 = k;
    }
  }
  long s3 = 0;
  for (int k = 0; k < 5; ++k)
    if (k != j1 && k != j2) s3 += r[static_cast<std::size_t>(k)];
  if (wrap16) s3 = lo16(s3);
  return rnd(s3 / 3.0L);
}

// The window of a complex narrowed along the reference where it bends
// little: the onset moves forward and the end back while the change from
// the anchor stays small.
void narrowWindow(long& gr1, long& gr2, long D, long pomehl, const std::function<long(long, long)>& diff) {
  auto small = [&](long d) {
    return (iabs(d) < 10 || iabs(d) < 0.3L * pomehl) && (iabs(d) < 0.4L * D || iabs(d) < 0.3L * pomehl);
  };
  auto bend = [&](long d) { return iabs(d) < 5 || iabs(d) < 0.2L * pomehl; };
  long gr0 = gr1 + rnd(0.45L * (gr2 - gr1));
  long a = gr1, i = a + 1, D1 = diff(i, a), z = D1 > 0 ? 1 : -1;
  while (i < gr0 && small(D1)) {
    ++i;
    const long D2 = diff(i, i - 1);
    if (D2 * z < 0 && bend(D1)) a = i - 1, z = D2 > 0 ? 1 : -1;
    D1 = diff(i, a);
  }
  gr1 = a;
  gr0 = gr2 - rnd(0.45L * (gr2 - gr1));
  a = gr2, i = a - 1, D1 = diff(i, a), z = D1 > 0 ? 1 : -1;
  while (i > gr0 && small(D1)) {
    --i;
    const long D2 = diff(i, i + 1);
    if (D2 * z < 0 && bend(D1)) a = i + 1, z = D2 > 0 ? 1 : -1;
    D1 = diff(i, a);
  }
  gr2 = a;
}

// Spread of the two templates (extremes starting at 0).
long spread(const long* pre, const long* post, int period) {
  long mx = 0, mn = 0;
  for (int j = 1; j <= period; ++j) {
    mx = std::max({mx, pre[j], post[j]});
    mn = std::min({mn, pre[j], post[j]});
  }
  return mx - mn;
}

} // namespace

// ---------------------------------------------------------------------------
// Preliminary subtraction of one lead (paced recordings, before the QRS
// search): the running robust estimate of the residue from five periods.

namespace {

template <class X, class Y>
void preliminary(const X& x, const Y& y, int P, long C, plat::Arr<std::int32_t, 1, 76500>& MT) {
  const int lo = P == 10 ? 4 : 2, hi = P == 10 ? 5 : 2;
  const long double factor = 1.0L / P;
  for (long i = lo + 1; i <= C - (lo + 1); ++i) {
    long s = 0;
    for (long k = i - lo; k <= i + hi; ++k) s += x(k);
    MT[i] = rnd(factor * s);
  }
  for (long i = 1; i <= lo; ++i) MT[i] = MT[lo + 1];
  for (long i = C - lo; i <= C; ++i) MT[i] = MT[C - lo - 1];
  std::array<long, 5> r{};
  for (long i = lo + 1; i <= C - lo - 2; ++i) {
    const long p = i > 3 * P ? i - 3 * P : i > 2 * P ? i - 2 * P : i > P ? i - P : i;
    for (int k = 0; k < 5; ++k)
      if (p + k * P < C) r[static_cast<std::size_t>(k)] = lo16(x(p + k * P) - MT[p + k * P]);
    y(i, lo16(x(i) - robustMean(r, true)));
  }
}

} // namespace

void TFilterer::Fsin500_Predv(int n) {
  preliminary([&](long i) -> long { return Ti5[n][i]; }, [&](long i, long v) { Tf[n][i] = lo16(v); }, 10, tmw, MT);
}

void TFilterer::Fsin250_Predv(int n) {
  preliminary([&](long i) -> long { return Ti[n][i]; }, [&](long i, long v) { Ts[n][i] = lo16(v); }, 5, Tm0, MT);
}

// The QRS span of a cycle in every lead of the column: from the earliest
// onset to the latest end the column's leads found for it. The leads are
// recorded at once, so each lead's complex lies within that span; a lead
// whose own bounds miss part of its complex (a notched or fragmented QRS)
// is not blunted there by the moving average.
std::pair<long, long> TFilterer::cycleSpan(int istl, int ci) const {
  long Q = 0, S = 0;
  for (int row = 1; row <= Strok; ++row) {
    const int m = lead(istl, row);
    if (QN[m][ci] <= 0 || ST[m][ci] <= 0) continue;
    Q = Q == 0 ? QN[m][ci] : std::min<long>(Q, QN[m][ci]);
    S = std::max<long>(S, ST[m][ci]);
  }
  return {Q, S};
}

// ---------------------------------------------------------------------------
// Subtraction at 500 Hz.

void TFilterer::Fsin_500(int istl) {
  for (int row = 1; row <= Strok; ++row) {
    const int n = lead(istl, row);
    // A. Moving average of one period, over a copy with the pacemaker
    // spikes bridged.
    const Signal& raw = Ti5[n];
    std::vector<long> c(raw.size());
    for (std::size_t i = 0; i < c.size(); ++i) c[i] = raw[static_cast<long>(i)];
    if (iwr == 1)
      for (long k = 1; k <= Npe_[istl]; ++k) {
        const long a = 2L * na_iwr[istl][k], b = 2L * ko_iwr[istl][k];
        if (b <= a || b >= static_cast<long>(c.size())) continue;
        const float slope = static_cast<float>(raw[b] - raw[a]) / static_cast<float>(b - a);
        for (long i = a + 1; i < b; ++i)
          c[static_cast<std::size_t>(i)] = rnd(static_cast<long double>(i - a) * slope) + raw[a];
      }
    auto average = [&](const auto& x, long lo, long hi, long double factor) {
      for (long i = 5; i <= tmw - 5; ++i) {
        long s = 0;
        for (long k = i - lo; k <= i + hi; ++k) s += x(k);
        MT[i] = rnd(factor * s);
      }
      for (long i = 1; i <= 4; ++i) MT[i] = MT[5];
      for (long i = tmw - 4; i <= tmw; ++i) MT[i] = MT[tmw - 5];
    };
    average([&](long i) { return c[static_cast<std::size_t>(i)]; }, 4, 5, 0.1L);
    // B. A lead with much zigzag is smoothed once more.
    if (S_sin[n] > 1000 * ktime) {
      for (long i = 1; i <= tmw; ++i) Tf[n][i] = lo16(MT[i]);
      average([&](long i) -> long { return Tf[n][i]; }, 4, 4, 1.0L / 9);
    }
    if (iwr == 1) {
      pacedRing(n, istl);
    } else {
      for (long i = 1; i <= tmw; ++i) Tf[n][i] = lo16(MT[i]);
      cycles500(n, istl);
    }
  }
}

void TFilterer::cycles500(int n, int istl) {
  const int cycles = Cikl[istl];
  for (int ci = 1; ci <= cycles; ++ci) {
    if (QN[n][ci] <= 0 || ST[n][ci] <= 0) continue;
    const auto [Q, S] = cycleSpan(istl, ci);
    const long Sp = ST[n][ci - 1], Qn = ci < 1200 ? QN[n][ci + 1] : 0;
    const bool last = ci == cycles;
    auto res = [&](long i) -> long { return Ti5[n][i] - MT[i]; };
    long pomeh = 0, pomehl = 0;
    long pre[11] = {}, post[11] = {};

    // Periods before the complex.
    const long j1 = (ci == 1 && Q - 5 > 20) || (ci > 1 && Q - 25 > Sp + 5) ? Q - 5 : Q - 2;
    int Npre = 0;
    if ((ci == 1 && Q > 22) || (ci > 1 && Q - 22 > Sp)) Npre = 4;
    else if ((ci == 1 && Q > 17) || (ci > 1 && Q - 17 > Sp)) Npre = 3;
    else if (ci > 1 && Q - 12 > Sp) Npre = 2;
    else if (ci > 1 && Q - 7 > Sp) Npre = 1;
    if (Npre > 0) {
      for (int j = 1; j <= 10; ++j) {
        long s = 0;
        for (int q = 1; q <= Npre; ++q) s += res(2 * j1 - 10 * q + j);
        pre[j] = rnd(static_cast<long double>(lo16(s)) / Npre);
        for (int q = 1; q <= Npre; ++q) {
          const long i = 2 * j1 - 10 * q + j;
          if (ci == 1 || 2 * Sp < i) pomeh += iabs(res(i) - pre[j]);
        }
      }
      pomehl = pomeh;
    }

    // Periods after it, in the same mains phase as those before.
    long j3;
    int Npost = 0;
    if (!last) {
      j3 = S + 25 < Qn - 5 ? S + 5 : S + 2;
      Npost = S + 22 < Qn ? 4 : S + 17 < Qn ? 2 : S + 12 < Qn ? 1 : 0;
    } else {
      j3 = 2 * S + 50 < tmw ? S + 5 : S + 2;
      Npost = 3;
    }
    while ((j3 - j1) % 5 != 0) ++j3;
    // The window must stay within the lead (the last cycle: as many
    // periods as fit, three at most).
    if (last) Npost = 2 * j3 + 30 <= tmw - 1 ? 3 : 2 * j3 + 20 <= tmw - 1 ? 2 : 0;
    if (Npost > 0 && 2 * j3 + 10 * Npost > tmw - 1) Npost = 0;
    if (Npost > 0)
      for (int j = 1; j <= 10; ++j) {
        long s = 0;
        for (int q = 1; q <= Npost; ++q) s += res(10 * (q - 1) + 2 * j3 + j);
        post[j] = rnd(static_cast<long double>(lo16(s)) / Npost);
        for (int q = 1; q <= Npost; ++q) {
          const long i = 10 * (q - 1) + 2 * j3 + j;
          if (last || 2 * Qn > i) pomeh += iabs(post[j] - res(i));
        }
      }

    // One side stands for both; a cycle whose interference is not
    // estimated cleanly keeps the moving average.
    if (Npre > 0 && Npost == 0) {
      std::copy(pre, pre + 11, post);
      pomeh *= 2;
    } else if (Npre == 0 && Npost > 0) {
      std::copy(post, post + 11, pre);
      pomeh *= 2;
    }
    const long D = Npre == 0 && Npost == 0 ? 0 : lo16(spread(pre, post, 10));
    if (pomeh > 140 || pomehl > 120 || D > 70 || (D > 24 && pomeh > 50 && pomehl > 24) || (Npre == 0 && Npost == 0) ||
        Q <= 1)
      continue;

    // The window, narrowed along the moving average.
    long gr1 = 2 * Q - 3, gr2 = 2 * S;
    if (D > 15 || pomeh > 70 || pomehl > 40)
      narrowWindow(gr1, gr2, D, pomehl, [&](long a, long b) -> long { return lo16(MT[a] - MT[b]); });

    // Raw samples minus the blended templates.
    const long span = 2 * j3 - 2 * j1;
    for (long i = std::max<long>(gr1, 1); i <= gr2; ++i) {
      long j = (i - 2 * j1) % 10;
      if (j <= 0) j += 10;
      const long e = rnd(static_cast<long double>(i - 2 * j1) * pre[j] / span +
                         static_cast<long double>(post[j]) * (2 * j3 - i) / span);
      Tf[n][i] = lo16(Ti5[n][i] - e);
    }
  }
}

// ---------------------------------------------------------------------------
// Subtraction at 250 Hz.

void TFilterer::Fsin_250(int istl) {
  for (int row = 1; row <= Strok; ++row) {
    const int n = lead(istl, row);
    if (iwr == 1) pacedRing(n, istl);
    else cycles250(n, istl);
  }
}

// The paced ring: per phase the residues of five periods, renewed as the
// output advances; pacemaker spikes and QRS spans met on the way are passed
// over in whole periods, so the ring keeps its phase. At 500 Hz the
// residue is taken from the moving average and the 250-Hz positions of
// spikes and complexes are doubled; at 250 Hz it is taken from the
// reference signal, whose copy stays at the two ends of the lead.
void TFilterer::pacedRing(int n, int istl) {
  const bool at500 = Fr == 500;
  const int P = at500 ? 10 : 5, margin = at500 ? 5 : 3, scale = at500 ? 2 : 1, ahead = at500 ? 25 : 12;
  const long count = at500 ? tmw : Tm0;
  const Signal& raw = at500 ? Ti5[n] : Ti[n];
  auto residue = [&](long i) -> long { return lo16(raw[i] - (at500 ? MT[i] : T[n][i])); };
  long k = 1, c = 1;
  auto skip = [&](long& i) {
    if (k <= Npe_[istl] && scale * na_iwr[istl][k] - margin <= i) {
      while (scale * ko_iwr[istl][k] + margin >= i && i < count - P) i += P;
      ++k;
    }
    if (c <= Cikl[istl] && scale * QN[n][c] - margin <= i && ST[n][c] > 0) {
      while (scale * ST[n][c] + margin >= i && i < count - P) i += P;
      ++c;
    }
  };
  std::array<std::array<long, 11>, 6> ring{};
  long i = 3;
  for (int q = 1; q <= 5; ++q)
    for (int h = 1; h <= P && i < count; ++h) {
      skip(i);
      ring[static_cast<std::size_t>(q)][static_cast<std::size_t>(h)] = residue(i);
      ++i;
    }
  std::array<long, 11> E{};
  auto estimate = [&]() {
    for (int h = 1; h <= P; ++h) {
      std::array<long, 5> r{};
      for (int q = 1; q <= 5; ++q)
        r[static_cast<std::size_t>(q - 1)] = ring[static_cast<std::size_t>(q)][static_cast<std::size_t>(h)];
      E[static_cast<std::size_t>(h)] = robustMean(r, at500);
    }
  };
  estimate();
  int h = 1, q = 1;
  for (long o = 3; o < count - 2; ++o) {
    if (i < o + ahead) {
      for (int ph = 1; ph <= P; ++ph) {
        skip(i);
        if (i < count - 2) ring[static_cast<std::size_t>(q)][static_cast<std::size_t>(ph)] = residue(i);
        ++i;
      }
      q = q % 5 + 1;
      estimate();
    }
    Tf[n][o] = lo16(raw[o] - E[static_cast<std::size_t>(h)]);
    h = h % P + 1;
  }
  if (at500) {
    for (long x = 1; x <= 2; ++x) Tf[n][x] = lo16(MT[x]);
    for (long x = count - 2; x <= count; ++x) Tf[n][x] = lo16(MT[x]);
  }
}

void TFilterer::cycles250(int n, int istl) {
  const int cycles = Cikl[istl];
  auto r = [&](long i) -> long { return Ti[n][i] - T[n][i]; };
  for (int ci = 1; ci <= cycles; ++ci) {
    if (QN[n][ci] <= 0 || ST[n][ci] <= 0) continue;
    const auto [Q, S] = cycleSpan(istl, ci);
    const long Sp = ST[n][ci - 1], Qn = ci < 1200 ? QN[n][ci + 1] : 0;
    const bool last = ci == cycles;
    long pomeh = 0, pomehl = 0;
    long pre[6] = {}, post[6] = {};

    const bool hasPre = Q > 25;
    if (hasPre) {
      for (int j = 1; j <= 5; ++j) {
        long s = 0;
        for (int q = 1; q <= 4; ++q) s += r(Q - 5 - 5 * q + j);
        pre[j] = rnd(0.25L * s);
        for (int q = 2; q <= 4; ++q) {
          const long i = Q - 5 - 5 * q + j;
          if (ci == 1 || Sp < i) pomeh += iabs(r(i) - pre[j]);
        }
      }
      pomehl = pomeh;
    }
    const long j1 = Q - 10;
    long j3 = S + 5;
    while ((j3 - j1) % 5 != 0) ++j3;
    const bool hasPost = Tm0 - 25 > j3;
    // A cycle with neither side has no templates of its own: it keeps the
    // reference.
    if (!hasPre && !hasPost) continue;
    if (hasPost) {
      for (int j = 1; j <= 5; ++j) {
        long s = 0;
        for (int q = 1; q <= 4; ++q) s += r(j3 + 5 * q + j);
        post[j] = rnd(s / 4.0L);
        for (int q = 2; q <= 4; ++q) {
          const long i = j3 + 5 * q + j;
          if (last || Qn > i) pomeh += iabs(post[j] - r(i));
        }
      }
    } else {
      std::copy(pre, pre + 6, post);
      pomeh *= 2;
    }
    if (!hasPre) {
      std::copy(post, post + 6, pre);
      pomeh *= 2;
    }
    const long D = lo16(spread(pre, post, 5));
    int Tip_f = D > 30 ? 1 : 0;
    if (pomeh > 90 || pomehl > 24 || D > 100 || (pomeh > 60 && D > 60)) Tip_f = 2;
    auto e = [&](long i) {
      long j = (i - j1) % 5;
      if (j <= 0) j += 5;
      return rnd(static_cast<long double>(pre[j]) * (i - j1) / (j3 - j1) +
                 static_cast<long double>(post[j]) * (j3 - i) / (j3 - j1));
    };
    if (!(pomeh > 140 || pomehl > 120 || D > 70 || (D > 24 && pomeh > 50 && pomehl > 24))) {
      long gr1 = Q, gr2 = S;
      if (D > 15 || pomeh > 70 || pomehl > 40)
        narrowWindow(gr1, gr2, D, pomehl, [&](long a, long b) -> long { return T[n][a] - T[n][b]; });
      for (long i = std::max<long>(gr1, 1); i <= gr2; ++i) Tf[n][i] = lo16(Ti[n][i] - e(i));
    }
    // Wide templates: the complex's bounds move inwards. The reference is
    // corrected inside the complex for the cycles after it.
    long g1 = Q, g2 = S;
    if (Tip_f == 1) {
      QN[n][ci] = lo16(Q + 5);
      ST[n][ci] = lo16(S - 5);
      g1 = Q + 5;
      g2 = S - 5;
    }
    if (Tip_f != 2)
      for (long i = std::max<long>(g1 - 1, 1); i <= g2 + 1; ++i) T[n][i] = lo16(Ti[n][i] - e(i));
  }
}

} // namespace q12
