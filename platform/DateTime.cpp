/*
 * Converts between calendar fields, TDateTime values and text. A TDateTime is a double counting
 * days from 1899-12-30, with the time of day as its fraction; the two civil-date helpers count
 * from 1970, and epochDelta joins the scales. Before day 0 the fraction still runs forward from
 * midnight, so encoding and decoding must treat the sign alike. Formatting goes through
 * decodeDateTime and parsing through encodeDate, with field order and separators taken from
 * FormatSettings.
 */
#include "platform/DateTime.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <stdexcept>

#include "platform/Text.h"

namespace plat {

namespace {

constexpr std::int64_t msPerDay = 86'400'000;

// Days since 1970-01-01 of a civil date (proleptic Gregorian calendar).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // The year is taken to start in March, which puts the leap day at its very end and keeps the
  // month formula free of leap years.
  y -= m <= 2;
  // Rounds down for negative years too, so that the year within the 400-year era stays in 0..399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days before the month, counted from March: April is month 1 and gives (153 + 2) / 5 = 31.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days. For 1970-01-01 the sum is 4 * 146097 + 135080 = 719468, so the result
  // is 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Undoes daysFromCivil step by step: era, year of the era, day of the year, then month and day.
void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing. The era's last day, 146096, becomes 145999 and gives
  // year 399; a plain division by 365 would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March-based year before, so they get one year added back.
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

const std::int64_t epochDelta = daysFromCivil(1899, 12, 30);  // day 0 of TDateTime, counted from 1970

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Fills with zeros but never shortens: 7 at width 2 gives "07", while 123 stays "123".
std::string pad(int v, int width) {
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return s;
}

} // namespace

TDateTime encodeDate(int year, int month, int day) {
  static const int len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is tested before the day because it indexes the length table; the order of the
  // conditions keeps that index within 0..11.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > len[month - 1] + (month == 2 && leap(year) ? 1 : 0))
    throw std::invalid_argument("Invalid argument to date encode: " + std::to_string(year) + "-" +
                                std::to_string(month) + "-" + std::to_string(day));
  // epochDelta is negative, so subtracting it moves the count forward: 1970-01-01 becomes 25569.
  return static_cast<double>(daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
                             epochDelta);
}

TDateTime encodeTime(int hour, int minute, int second, int msec) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
    throw std::invalid_argument("Invalid argument to time encode: " + std::to_string(hour) + ":" +
                                std::to_string(minute) + ":" + std::to_string(second) + "." + std::to_string(msec));
  // The largest time is 86,399,999 ms, so the fraction stays below 1 and the sum fits an int. Noon
  // gives 0.5.
  return static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + msec) / static_cast<double>(msPerDay);
}

TDateTime encodeDateTime(const DateTimeParts& p) {
  const double date = encodeDate(p.year, p.month, p.day);
  const double time = encodeTime(p.hour, p.minute, p.second, p.msec);
  // For negative dates the time is subtracted to keep its size as the fraction: 06:00 on
  // 1899-12-29 is -1 - 0.25 = -1.25.
  return date >= 0 ? date + time : date - time;
}

DateTimeParts decodeDateTime(TDateTime dt) {
  // Refuses NaN, infinities and far-off values before the casts to integers below; 9999-12-31 is
  // day 2958465 and passes.
  if (!std::isfinite(dt) || std::fabs(dt) > 3.0e6) throw std::invalid_argument("Invalid date-time value");
  // Whole milliseconds from day 0, the fraction counted forward from midnight.
  std::int64_t day = static_cast<std::int64_t>(std::trunc(dt));
  // Rounds instead of truncating, since a time divided by msPerDay is seldom exact in a double and
  // could otherwise lose a millisecond.
  std::int64_t ms = static_cast<std::int64_t>(std::nearbyint(std::fabs(dt - static_cast<double>(day)) * msPerDay));
  if (ms >= msPerDay) {  // rounding carried into the next day
    ms -= msPerDay;
    day += dt >= 0 ? 1 : -1;
  }
  DateTimeParts p;
  civilFromDays(day + epochDelta, p.year, p.month, p.day);
  p.hour = static_cast<int>(ms / 3'600'000);
  p.minute = static_cast<int>(ms / 60'000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.msec = static_cast<int>(ms % 1000);
  return p;
}

TDateTime fromUnixLocal(std::int64_t seconds, long nanoseconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  // A leap second (60) is held at 59, which encodeTime would otherwise refuse. The nanoseconds are
  // cut, not rounded, so 999,999,999 gives 999 and never 1000.
  DateTimeParts p{tm.tm_year + 1900,
                  tm.tm_mon + 1,
                  tm.tm_mday,
                  tm.tm_hour,
                  tm.tm_min,
                  tm.tm_sec > 59 ? 59 : tm.tm_sec,
                  static_cast<int>(nanoseconds / 1'000'000)};
  return encodeDateTime(p);
}

// The realtime clock follows adjustments of the system time, so a later call can return an earlier
// value.
TDateTime now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return fromUnixLocal(ts.tv_sec, ts.tv_nsec);
}

// Walks the pattern once: quoted text is copied, '/' and ':' become the configured separators, and
// runs of one letter select a field and its width.
std::string formatDateTime(std::string_view pattern, TDateTime dt, const FormatSettings& fs) {
  const DateTimeParts p = decodeDateTime(dt);
  std::string out;
  char last = 0;  // the last specifier letter, for the minutes-after-hours rule
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '"' || c == '\'') {
      const std::size_t end = pattern.find(c, i + 1);
      // A quote that is never closed runs to the end of the pattern.
      const std::size_t stop = end == std::string_view::npos ? pattern.size() : end;
      out.append(pattern.substr(i + 1, stop - i - 1));
      i = stop == pattern.size() ? stop : stop + 1;
      continue;
    }
    if (c == '/') {
      out += fs.dateSeparator;
      ++i;
      continue;
    }
    if (c == ':') {
      out += fs.timeSeparator;
      ++i;
      continue;
    }
    const char up = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (!(up >= 'A' && up <= 'Z')) {
      out += c;
      ++i;
      continue;
    }
    // The run may mix cases, since flipping bit 0x20 of a letter changes its case: "Dd" is one
    // specifier of length 2.
    std::size_t n = 1;
    while (i + n < pattern.size() && (pattern[i + n] == c || pattern[i + n] == (c ^ 0x20))) ++n;
    char tok = up;
    // An M run after an hour means minutes, even across a separator: "hh:mm" prints minutes,
    // "dd.mm" the month. As the letter remembered is M itself, a second M run after that is the
    // month again.
    if (tok == 'M' && last == 'H') tok = 'N';
    switch (tok) {
      case 'D':
        // Five letters insert the whole short date format by a recursive call, so that format must
        // not contain such a run itself.
        if (n <= 2) out += pad(p.day, static_cast<int>(n));
        else if (n == 5) out += formatDateTime(fs.shortDateFormat, dt, fs);
        else throw std::invalid_argument("Unsupported date format specifier in \"" + std::string(pattern) + "\"");
        break;
      case 'M':
        if (n > 2) throw std::invalid_argument("Unsupported date format specifier in \"" + std::string(pattern) + "\"");
        out += pad(p.month, static_cast<int>(n));
        break;
      // One or two letters give two digits, more give four: 2005 prints as "05" or "2005".
      case 'Y': out += n <= 2 ? pad(p.year % 100, 2) : pad(p.year, 4); break;
      case 'H': out += pad(p.hour, n >= 2 ? 2 : 1); break;
      case 'N': out += pad(p.minute, n >= 2 ? 2 : 1); break;
      case 'S': out += pad(p.second, n >= 2 ? 2 : 1); break;
      case 'Z': out += pad(p.msec, n >= 3 ? 3 : 1); break;
      case 'E':
      case 'G':
      case 'A':
      case 'C':
      // These letters raise an error instead of appearing in the output as text; other unknown
      // letters are copied as they stand.
      case 'T': throw std::invalid_argument("Unsupported date format specifier in \"" + std::string(pattern) + "\"");
      default: out.append(pattern.substr(i, n)); break;
    }
    // Like Delphi, the minutes rule looks at letters only, one specifier at a time.
    if (up == 'H' || up == 'D' || up == 'M' || up == 'Y' || up == 'N' || up == 'S' || up == 'Z') last = up;
    i += n;
  }
  return out;
}

std::string dateToStr(TDateTime dt, const FormatSettings& fs) { return formatDateTime(fs.shortDateFormat, dt, fs); }

// Reads two or three numbers, assigns them to day, month and year in the order of the short date
// format, and lets encodeDate judge the result. Text that is no date gives nullopt.
std::optional<TDateTime> tryStrToDate(std::string_view text, const FormatSettings& fs) {
  text = trimSpacesView(text);
  // The numbers with their digit counts.
  int value[3] = {0, 0, 0}, digits[3] = {0, 0, 0};
  int count = 0;
  for (std::size_t i = 0;;) {
    // Reached after a third separator, so "1.2.2020." is refused.
    if (count == 3) return std::nullopt;
    // Stops after four digits; a fifth is then no separator and fails below.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits[count] < 4; ++i) {
      value[count] = value[count] * 10 + (text[i] - '0');
      ++digits[count];
    }
    if (digits[count] == 0) return std::nullopt;
    ++count;
    if (i == text.size()) break;
    if (text[i] != fs.dateSeparator) return std::nullopt;
    ++i;
  }
  if (count < 2) return std::nullopt;
  // The order of day, month and year: that of the short date format.
  char order[3] = {'D', 'M', 'Y'};
  int found = 0;
  for (char c : fs.shortDateFormat) {
    const char u = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    // Takes each letter at its first appearance only, so "yyyy-mm-dd" gives Y, M, D.
    if ((u == 'D' || u == 'M' || u == 'Y') && std::find(order, order + found, u) == order + found) order[found++] = u;
    if (found == 3) break;
  }
  if (found != 3) order[0] = 'D', order[1] = 'M', order[2] = 'Y';
  const int currentYear = decodeDateTime(now()).year;
  // yearDigits starts at 4 so that a current year filled in for a missing one is not shifted by
  // the two-digit rule.
  int day = 0, month = 0, year = currentYear, yearDigits = 4;
  for (int k = 0, n = 0; k < 3; ++k) {
    // k walks the order and n the numbers read, so skipping the year shifts nothing: with Y, M, D,
    // two numbers 5 and 7 mean month 5, day 7.
    if (count == 2 && order[k] == 'Y') continue;  // day and month only
    (order[k] == 'D' ? day : order[k] == 'M' ? month : year) = value[n];
    if (order[k] == 'Y') yearDigits = digits[n];
    ++n;
  }
  if (yearDigits <= 2) {
    // Short years fall in the hundred years starting 50 years back. In 2024 the base is 1974: 74
    // becomes 1974, while 73 gives 1973 and moves on to 2073.
    const int base = currentYear - 50;
    year += base / 100 * 100;
    if (year < base) year += 100;
  }
  // encodeDate checks the ranges and month lengths, so 31 February ends here as nullopt.
  try {
    return encodeDate(year, month, day);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

} // namespace plat
