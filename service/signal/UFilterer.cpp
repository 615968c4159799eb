// The filter object and its pipeline: the source and its work signals, the
// lead layout, the decimations (with the rule that keeps pacemaker spikes)
// and the order of the column steps.
//
// Work signals, per lead, indexed from 0 (index k holds sample k + 1; the
// steps address indices 1 and up):
//   T      250 Hz reference of the QRS search (allocated at the input rate)
//   Ti1000 the source at 1000 Hz (1000-Hz input only)
//   Ti5    500 Hz: the source, or the decimated 1000-Hz source
//   Ti     250 Hz: the source, or the decimated signal
//   Tf     the result at the working rate (500 or 250 Hz); for paced
//          500-Hz work first the pre-subtracted signal
//   Ts     250 Hz pre-subtracted signal of a paced recording
//   TFilt  the output at the input rate
#include "service/signal/UFilterer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "service/signal/UFiltererArith.h"

namespace q12 {

using namespace filterer;

namespace {
constexpr std::int32_t kMaxSamplesPerLead = 60000;
}

TFilterer::TFilterer() = default;
TFilterer::~TFilterer() = default;

void TFilterer::setSource(const TTestECG& source) {
  if (LeadsCount < 1 || LeadsCount > 12)
    throw std::invalid_argument("filter: " + std::to_string(LeadsCount) + " leads, a recording holds 1 to 12");
  if (Frequency != 250 && Frequency != 500 && Frequency != 1000)
    throw std::invalid_argument("filter: " + std::to_string(Frequency) +
                                " samples per second; the filter works on 250, 500 or 1000");
  if (LenghtECGSec < 1) throw std::invalid_argument("filter: the recording has no seconds");
  const long long n = static_cast<long long>(LenghtECGSec) * Frequency;
  if (n > kMaxSamplesPerLead)
    throw std::invalid_argument("filter: " + std::to_string(n) + " samples per lead, more than the " +
                                std::to_string(kMaxSamplesPerLead) + " a recording holds");
  Data = source;
  const auto N = static_cast<std::size_t>(n);
  const std::size_t L = N <= 1250 ? 1500 : N + 200;
  Fr = Frequency;
  tm0i = static_cast<std::int32_t>(n);
  for (long I = 1; I <= 12; ++I)
    for (Leads* s : {&T, &Tf, &Ti5, &Ti1000, &Ti, &Ts, &TFilt}) (*s)[I].allocate(0);
  for (long I = 1; I <= LeadsCount; ++I) {
    T[I].allocate(L);
    Ts[I].allocate(L);
    if (Fr == 1000) {
      Ti1000[I].allocate(L);
      Ti5[I].allocate(L / 2);
      Ti[I].allocate(L / 4);
    } else if (Fr == 500) {
      Ti5[I].allocate(L);
      Ti[I].allocate(L / 2);
    } else {
      Ti[I].allocate(L);
    }
    Tf[I].allocate(L);
    TFilt[I].allocate(L);
    Signal& input = Fr == 250 ? Ti[I] : Fr == 1000 ? Ti1000[I] : Ti5[I];
    for (std::size_t j = 0; j < N; ++j) {
      T[I][static_cast<long>(j)] = Data[I][static_cast<long>(j) + 1];
      input[static_cast<long>(j)] = T[I][static_cast<long>(j)];
    }
  }
  filtered_ = false;
  reason_.clear();
}

void TFilterer::setEGCType(std::int32_t srcType, std::int32_t srcIwr, bool srcPeism) {
  ecgType = srcType >= 0 && srcType <= 5 ? srcType : 0;
  iwr = srcIwr;
  Peismek = srcPeism;
}

void TFilterer::set_otv() {
  static constexpr std::int32_t twoColumns[] = {1, 2, 3, 7, 8, 9, 4, 5, 6, 10, 11, 12};
  static constexpr std::int32_t threeColumns[] = {1, 2, 7, 8, 3, 4, 9, 10, 5, 6, 11, 12};
  auto set = [&](const std::int32_t* order) {
    for (long i = 1; i <= 12; ++i) NOtv[i] = order ? order[i - 1] : static_cast<std::int32_t>(i);
  };
  switch (ecgType) {
    case 0:
      if (Strok == 6) {
        set(twoColumns);
        stolb = 2;
      } else {
        set(nullptr);
        stolb = 1;
        Strok = 12;
      }
      strm = 12;
      break;
    case 1:
      set(nullptr);
      stolb = 1;
      strm = Strok;
      break;
    case 2:
      set(threeColumns);
      stolb = 3;
      Strok = 4;
      strm = 12;
      break;
    default:  // 3, 4, 5: one column of the leads as they stand
      stolb = 1;
      strm = Strok;
      break;
  }
  strok_r = strm;
}

void TFilterer::set0() {
  static constexpr std::int32_t confirmations[] = {1, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3};
  static constexpr std::int32_t guides[] = {1, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  if (Strok >= 1 && Strok <= 12) {
    str_3 = confirmations[Strok - 1];
    str_11 = guides[Strok - 1];
  }
  const std::int32_t N = LenghtECGSec * Frequency;
  t2500 = N > 75000 ? 75000 : N <= 1250 ? 1250 : N;
  t2700 = t2500 + 200;
  ktime = static_cast<long double>(t2500) / 2500;
}

bool TFilterer::filterData() {
  if (T[1].empty()) throw std::logic_error("filter: filterData before setSource");
  filtered_ = false;
  reason_.clear();
  try {
    filter();
  } catch (const plat::RangeError& e) {
    handBackSource(std::string("a table of the filter was exceeded (") + e.what() + ")");
  }
  return filtered_;
}

void TFilterer::handBackSource(const std::string& why) {
  for (long I = 1; I <= LeadsCount; ++I)
    for (long j = 0; j < tm0i; ++j) TFilt[I][j] = Data[I][j + 1];
  filtered_ = false;
  reason_ = why;
}

void TFilterer::filter() {
  Fr = Frequency;
  tm0i = Fr * LenghtECGSec;
  Tm0 = Fr == 1000 ? rnd(0.25L * tm0i) : Fr == 500 ? rnd(0.5L * tm0i) : tm0i;
  // The 500-Hz steps of a 1000-Hz recording count the decimated samples.
  tmw = Fr == 1000 ? tm0i / 2 : tm0i;
  set_otv();
  set0();

  Patol = 0;
  if (Strok < 1 || stolb * Strok > 12) {
    Patol = 1;
    handBackSource("the lead layout has " + std::to_string(Strok) + " rows in " + std::to_string(stolb) + " columns");
    return;
  }
  for (int c = 1; c <= stolb; ++c)
    for (int r = 1; r <= Strok; ++r)
      if (const int n = lead(c, r); n < 1 || n > LeadsCount) {
        Patol = 1;
        handBackSource("the lead layout names lead " + std::to_string(n) + ", which the recording does not hold");
        return;
      }

  iwr = ishkd1 == 21 || ishkd2 == 21 || iwr > 0 || Peismek ? 1 : 0;
  if (iwr == 1 && Peismek) {
    handBackSource("a paced recording is left as it is");
    return;
  }
  if (Fr == 1000) {
    decimate1000();
    Fr = 500;
  }

  for (int c = 1; c <= stolb; ++c) {
    for (int r = 1; r <= Strok; ++r) {
      const int n = lead(c, r);
      if (Fr == 500) {
        if (iwr == 1) Fsin500_Predv(n);
        decimate500(n, iwr == 1);
      } else if (iwr == 1) {
        Fsin250_Predv(n);
      }
    }
    Rasp_QRS(c);
    if (Patol > 0) {
      handBackSource("column " + std::to_string(c) + " has no lead with usable QRS complexes");
      return;
    }
    if (Fr == 500) Fsin_500(c);
    else Fsin_250(c);
  }

  // Output at the input positions. A lead the layout left out is handed
  // back as it came.
  plat::Arr<bool, 1, 12> done{};
  for (int c = 1; c <= stolb; ++c)
    for (int r = 1; r <= Strok; ++r) done[lead(c, r)] = true;
  for (long I = 1; I <= LeadsCount; ++I) {
    if (!done[I]) {
      for (long j = 0; j < tm0i; ++j) TFilt[I][j] = Data[I][j + 1];
      continue;
    }
    // Index 0 (the first sample) is never reached by the steps: it takes
    // the value of its neighbour, as the ends of every step do.
    Tf[I][0] = Tf[I][1];
    if (Frequency != 1000) {
      for (long j = 0; j < tm0i; ++j) TFilt[I][j] = Tf[I][j];
      continue;
    }
    // 1000 Hz: the interference removed at 500 Hz (the decimated signal
    // minus its result) is taken from the input at the input's own
    // positions, interpolated between the 500-Hz positions by a cubic
    // through four of them and raised by what the decimation's pair means
    // take from 50 Hz (cos(pi/20)). 500-Hz index i stands for the input
    // indices 2i-1 and 2i; the last one (half of it beyond the input) is
    // not used.
    const long last = tmw - 1;
    std::vector<long> removed(static_cast<std::size_t>(last) + 1);
    for (long i = 1; i <= last; ++i) removed[static_cast<std::size_t>(i)] = Ti5[I][i] - Tf[I][i];
    removed[0] = removed[1];
    auto at = [&](long i) {
      return static_cast<long double>(removed[static_cast<std::size_t>(std::clamp(i, 0L, last))]);
    };
    for (long k = 0; k < tm0i; ++k) {
      const long double u = (k + 0.5L) / 2;
      const long i0 = static_cast<long>(u);
      const long double f = u - i0;
      const long double p0 = at(i0 - 1), p1 = at(i0), p2 = at(i0 + 1), p3 = at(i0 + 2);
      const long double e =
          p1 + 0.5L * f * (p2 - p0 + f * (2 * p0 - 5 * p1 + 4 * p2 - p3 + f * (3 * (p1 - p2) + p3 - p0)));
      TFilt[I][k] = lo16(Ti1000[I][k] - rnd(e / std::cos(std::numbers::pi / 20)));
    }
  }
  filtered_ = true;
}

void TFilterer::decimate1000() {
  const long M = trunc(tm0i / 2.0L);
  for (int c = 1; c <= stolb; ++c)
    for (int r = 1; r <= Strok; ++r) {
      const int n = lead(c, r);
      Signal& a = Ti1000[n];
      Signal& b = Ti5[n];
      if (iwr != 1) {
        for (long I = 1; I <= M; ++I) b[I] = lo16(rnd(0.5L * (a[2 * I - 1] + a[2 * I])));
        continue;
      }
      b[1] = lo16(rnd(0.5L * (a[1] + a[2])));
      for (long I = 2; I <= M; ++I) {
        const int x = a[2 * I - 1], y = a[2 * I];
        if (iabs(x - y) < 6) {
          b[I] = lo16(rnd(0.5L * (x + y)));
          continue;
        }
        const long D1 = x - b[I - 1], D2 = y - b[I - 1];
        if (static_cast<long long>(D1) * D2 >= 0) {
          b[I] = lo16(iabs(D1) > iabs(D2) ? x : y);
        } else {
          b[I - 1] = lo16(x);
          b[I] = lo16(y);
        }
      }
    }
}

void TFilterer::decimate500(int n, bool paced) {
  Signal& x = Ti5[n];
  Signal& y = Ti[n];
  if (!paced) {
    for (long I = 1; I <= Tm0; ++I) y[I] = lo16(rnd(0.5L * (x[2 * I - 1] + x[2 * I])));
    return;
  }
  // The pair of the pre-subtracted signal decides which raw samples stay.
  Signal& p = Tf[n];
  Signal& q = Ts[n];
  y[1] = lo16(rnd(0.5L * (x[1] + x[2])));
  q[1] = lo16(rnd(0.5L * (p[1] + p[2])));
  for (long I = 2; I <= Tm0; ++I) {
    const int u = p[2 * I - 1], v = p[2 * I];
    if (iabs(u - v) < 6) {
      y[I] = lo16(rnd(0.5L * (x[2 * I - 1] + x[2 * I])));
      q[I] = lo16(rnd(0.5L * (u + v)));
      continue;
    }
    const long D1 = u - y[I - 1], D2 = v - y[I - 1];
    if (static_cast<long long>(D1) * D2 >= 0) {
      const long k = iabs(D1) > iabs(D2) ? 2 * I - 1 : 2 * I;
      y[I] = x[k];
      q[I] = p[k];
    } else {
      y[I - 1] = x[2 * I - 1];
      y[I] = x[2 * I];
      q[I - 1] = p[2 * I - 1];
      q[I] = p[2 * I];
    }
  }
}

std::vector<std::vector<std::int16_t>> TFilterer::getFilteredData() const {
  std::vector<std::vector<std::int16_t>> out;
  for (long I = 1; I <= LeadsCount; ++I) {
    const Signal& s = TFilt[I];
    std::vector<std::int16_t> lead(static_cast<std::size_t>(tm0i));
    for (long j = 0; j < tm0i && j < static_cast<long>(s.size()); ++j) lead[static_cast<std::size_t>(j)] = s[j];
    out.push_back(std::move(lead));
  }
  return out;
}

} // namespace q12
