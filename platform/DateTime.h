// Delphi's TDateTime: days since 30.12.1899 as a double, the time of day in
// the fraction (for dates before that day the fraction still counts forward
// from midnight: -1.25 is 29.12.1899 06:00). Plus FormatDateTime patterns.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FormatSettings.h"

namespace plat {

using TDateTime = double;

struct DateTimeParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, msec = 0;
};

// Raises std::invalid_argument for a date or time that does not exist.
TDateTime encodeDate(int year, int month, int day);
TDateTime encodeTime(int hour, int minute, int second, int msec);
TDateTime encodeDateTime(const DateTimeParts& p);
// Splits to the millisecond (rounded to the nearest).
DateTimeParts decodeDateTime(TDateTime dt);

// The current local time.
TDateTime now();
// A moment given as seconds and nanoseconds since 1970 (UTC), in local time.
TDateTime fromUnixLocal(std::int64_t seconds, long nanoseconds = 0);

// Delphi's FormatDateTime, for the specifiers d, dd, ddddd (short date), m, mm
// (minutes right after an hour specifier), yy, yyyy, h, hh, n, nn, s, ss, z,
// zzz, '/' (date separator), ':' (time separator) and quoted literals; letters
// are case-blind, any other character is copied. Other Delphi specifiers
// (day and month names, am/pm, c, t) raise std::invalid_argument.
std::string formatDateTime(std::string_view pattern, TDateTime dt, const FormatSettings& fs = serverFormat());
// The date in the short date format.
std::string dateToStr(TDateTime dt, const FormatSettings& fs = serverFormat());
// Delphi's StrToDate: day, month and year as numbers in the order of the
// short date format, between date separators, blanks around the text. A year
// of one or two digits is taken within the 100 years from 50 years before
// the current year; with two numbers only, the year is the current one.
// nullopt for a text that is no existing date.
std::optional<TDateTime> tryStrToDate(std::string_view text, const FormatSettings& fs = serverFormat());

} // namespace plat
