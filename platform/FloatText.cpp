/*
 * Turns doubles into decimal text and parses text back into doubles and 32-bit integers.
 * floatToStr and floatToStrFix both have toDecimal round the value to a digit string with a power
 * of ten, then lay those digits out in plain or exponent form; realText formats through printf
 * alone. Non-finite values are answered by special before any digits are made. The parsers check
 * the whole text and give nullopt for a bad one, which the Def variants turn into the caller's
 * default.
 */
#include "platform/FloatText.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/Text.h"

namespace plat {

namespace {

// A decimal form of |x|: digits d1 d2 ... with value 0.d1d2... x 10^exp10,
// rounded (half away from zero, as Delphi does) to at most `sig` significant
// digits and to `decimals` digits after the point; trailing zeros dropped.
struct Decimal {
  std::string digits;  // empty for zero
  int exp10 = 0;
  bool negative = false;
};

// x must be finite, as the digits are read out of printf's text. For 1234.567 with sig 15 and
// decimals 2, exp10 is 4 and keep is 6; the seventh digit, 7, rounds 123456 up to 123457, which
// stands for 1234.57.
Decimal toDecimal(double x, int sig, int decimals) {
  Decimal d;
  d.negative = std::signbit(x) && x != 0;
  char buf[64];
  // 18 significant digits, as Delphi's conversion of an Extended value makes them.
  std::snprintf(buf, sizeof buf, "%.17e", std::fabs(x));
  std::string digits;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits += *p;
  const int e = std::atoi(p + 1);
  if (digits.find_first_not_of('0') == std::string::npos) return Decimal{};
  int exp10 = e + 1;
  // The tighter of the two limits wins. Zero is a valid result: 0.6 with no decimals keeps no
  // digit, but its first digit rounds up and the carry below makes it 1. Below zero, even the
  // first digit lies past the rounding place, so the value is zero.
  int keep = std::min<int>(sig, exp10 + decimals);
  if (keep < 0) return Decimal{};
  if (keep < static_cast<int>(digits.size())) {
    const bool up = digits[static_cast<std::size_t>(keep)] >= '5';
    digits.resize(static_cast<std::size_t>(keep));
    if (up) {
      int i = keep - 1;
      while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
      if (i >= 0) {
        ++digits[static_cast<std::size_t>(i)];
      } else {  // carried out of the first digit: 0.999 -> 1.00
        digits.insert(digits.begin(), '1');
        ++exp10;
      }
    }
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  // A value rounded away to nothing loses its sign too, so -0.001 to two decimals prints as 0.00,
  // without a minus.
  if (digits.empty()) return Decimal{};
  d.digits = digits;
  d.exp10 = exp10;
  return d;
}

std::string special(double x) {
  // Tested first because every ordered comparison with a NaN is false, which would make it -INF
  // below.
  if (std::isnan(x)) return "NAN";
  return x > 0 ? "INF" : "-INF";
}

// "d.ddd" with `minDigits` digits at least (zeros added), 'E', exponent.
std::string exponentForm(const Decimal& d, int minDigits, bool plusSign, int expDigits, char sep) {
  std::string m = d.digits.empty() ? "0" : d.digits;
  if (static_cast<int>(m.size()) < minDigits) m.append(static_cast<std::size_t>(minDigits) - m.size(), '0');
  std::string s = d.negative ? "-" : "";
  s += m[0];
  if (m.size() > 1) {
    s += sep;
    s.append(m, 1);
  }
  // Decimal puts the point before the first digit and this form puts it after, hence one less.
  const int e = d.digits.empty() ? 0 : d.exp10 - 1;
  s += 'E';
  if (e < 0) s += '-';
  else if (plusSign) s += '+';
  std::string ed = std::to_string(std::abs(e));
  if (static_cast<int>(ed.size()) < expDigits) ed.insert(0, static_cast<std::size_t>(expDigits) - ed.size(), '0');
  return s + ed;
}

} // namespace

std::string floatToStr(double x, const FormatSettings& fs) {
  if (!std::isfinite(x)) return special(x);
  const Decimal d = toDecimal(x, 15, 9999);
  if (d.digits.empty()) return "0";
  // Plain form covers 0.0001 (exp10 -3) up to 15 integer digits; 0.00001 becomes 1E-5 and 1e15
  // becomes 1E15.
  if (d.exp10 > 15 || d.exp10 < -3) return exponentForm(d, 0, false, 0, fs.decimalSeparator);
  std::string s = d.negative ? "-" : "";
  if (d.exp10 <= 0) {
    s += '0';
    s += fs.decimalSeparator;
    s.append(static_cast<std::size_t>(-d.exp10), '0');
    s += d.digits;
  } else {
    const std::size_t ip = static_cast<std::size_t>(d.exp10);
    if (d.digits.size() <= ip) {
      s += d.digits;
      s.append(ip - d.digits.size(), '0');
    } else {
      s.append(d.digits, 0, ip);
      s += fs.decimalSeparator;
      s.append(d.digits, ip);
    }
  }
  return s;
}

std::string floatToStrFix(double x, int precision, int digits, const FormatSettings& fs) {
  if (!std::isfinite(x)) return special(x);
  precision = std::clamp(precision, 1, 18);
  digits = std::clamp(digits, 0, 18);
  const Decimal d = toDecimal(x, precision, digits);
  // Tested on the rounded value, so a carry counts: 999.9 with precision 3 and digits 0 rounds to
  // 1000, which needs four integer digits, and comes out as 1.00E+3.
  if (!d.digits.empty() && d.exp10 > precision)
    return exponentForm(toDecimal(x, precision, 9999), precision, true, std::min(digits, 4), fs.decimalSeparator);
  std::string s = d.negative ? "-" : "";
  // Integer part.
  if (d.digits.empty() || d.exp10 <= 0) s += '0';
  else
    for (int i = 0; i < d.exp10; ++i)
      s += i < static_cast<int>(d.digits.size()) ? d.digits[static_cast<std::size_t>(i)] : '0';
  if (digits > 0) {
    s += fs.decimalSeparator;
    for (int k = 1; k <= digits; ++k) {
      // Negative for the zeros right after the point: 0.05 has exp10 -1, so k = 1 gives -1 and
      // prints 0, and k = 2 gives 0 and prints the 5.
      const int idx = (d.digits.empty() ? 0 : d.exp10) + k - 1;  // index into digits of 10^-k
      s += (!d.digits.empty() && idx >= 0 && idx < static_cast<int>(d.digits.size()))
               ? d.digits[static_cast<std::size_t>(idx)]
               : '0';
    }
  }
  return s;
}

// Prints 17 significant digits, enough to tell any two doubles apart, and widens the exponent to
// three digits: 1.5 becomes 1.5000000000000000E+000.
std::string realText(double x) {
  if (!std::isfinite(x)) return special(x);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.16E", x);
  std::string s(buf);
  const std::size_t e = s.find('E');
  // Skips the E and the sign, which printf always writes.
  std::string ed = s.substr(e + 2);
  if (ed.size() < 3) ed.insert(0, 3 - ed.size(), '0');
  return s.substr(0, e + 2) + ed;
}

std::optional<std::int32_t> tryStrToInt(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return std::nullopt;
  std::int64_t v = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    int dgt;
    if (c >= '0' && c <= '9') dgt = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') dgt = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') dgt = c - 'A' + 10;
    else return std::nullopt;
    v = v * base + dgt;
    // Checked at each digit, so v cannot overflow however long the text is. The decimal limit is
    // one above INT32_MAX to let -2147483648 through; the positive 2147483648 is refused after the
    // loop.
    if (v > (base == 16 ? 0xFFFFFFFFLL : 2147483648LL)) return std::nullopt;
  }
  if (base == 16 && !neg) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));  // $FFFFFFFF = -1
  if (neg) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

std::int32_t strToIntDef(std::string_view s, std::int32_t def) { return tryStrToInt(s).value_or(def); }

// Stricter than tryStrToInt, which also takes leading blanks and the $ and 0x prefixes; the range
// check is still left to it.
std::optional<std::int32_t> tryDecimalInt(std::string_view s) {
  const std::string_view digits = !s.empty() && (s[0] == '+' || s[0] == '-') ? s.substr(1) : s;
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return tryStrToInt(s);
}

std::optional<double> tryStrToFloat(std::string_view s, const FormatSettings& fs) {
  s = trimSpacesView(s);
  const std::size_t e = s.size();
  // Rebuild in the C locale's form, checking the shape as we go.
  std::string c;
  std::size_t i = 0;
  if (i < e && (s[i] == '+' || s[i] == '-')) c += s[i++];
  bool mant = false;
  while (i < e && s[i] >= '0' && s[i] <= '9') {
    c += s[i++];
    mant = true;
  }
  if (i < e && s[i] == fs.decimalSeparator) {
    c += '.';
    ++i;
    while (i < e && s[i] >= '0' && s[i] <= '9') {
      c += s[i++];
      mant = true;
    }
  }
  // At least one digit is needed on either side of the separator: "5." and ".5" pass, a lone
  // separator does not.
  if (!mant) return std::nullopt;
  if (i < e && (s[i] == 'e' || s[i] == 'E')) {
    c += 'e';
    ++i;
    if (i < e && (s[i] == '+' || s[i] == '-')) c += s[i++];
    bool ed = false;
    while (i < e && s[i] >= '0' && s[i] <= '9') {
      c += s[i++];
      ed = true;
    }
    if (!ed) return std::nullopt;
  }
  if (i != e) return std::nullopt;
  errno = 0;
  const double v = std::strtod(c.c_str(), nullptr);
  // ERANGE is also set on underflow, so only an infinite result is refused; a number too small for
  // a double is accepted as strtod's zero or tiny value.
  if (errno == ERANGE && std::isinf(v)) return std::nullopt;
  return v;
}

double strToFloatDef(std::string_view s, double def, const FormatSettings& fs) {
  return tryStrToFloat(s, fs).value_or(def);
}

} // namespace plat
