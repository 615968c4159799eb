/*
 * Checks how numbers and dates become text and how text is read back, mostly against whole
 * expected strings. The readers report bad input as an empty optional, while the encoders throw
 * std::invalid_argument. A date is a double whose whole part counts days and whose fraction is the
 * time of day; the date tests build such values with the encoders before formatting or decoding
 * them. The last test sets the time zone of the whole process, and it stays set afterwards.
 */
#include "platform/DateTime.h"
#include "platform/FloatText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace plat;

TEST(FloatText, GeneralFormWith15Digits) {
  // Fifteen significant digits decide the form: 72.00000000000001 needs sixteen, so it rounds to
  // 72, and 999999999999999 is still plain while 1e15 has a sixteenth digit and takes an exponent.
  // On the small side 0.0001 stays plain and 0.00001 does not.
  const std::pair<double, const char*> cases[] = {
      {0, "0"},
      {1, "1"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {123456.789, "123456.789"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {1.5e-7, "1.5E-7"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1E15"},
      {1.25e20, "1.25E20"},
      {-1e-10, "-1E-10"},
      {100, "100"},
      {0.1f, "0.100000001490116"},
      {72.00000000000001, "72"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {std::nan(""), "NAN"},
  };
  for (const auto& [x, text] : cases) EXPECT_EQ(floatToStr(x), text) << x;
  FormatSettings comma;
  comma.decimalSeparator = ',';
  EXPECT_EQ(floatToStr(2.5, comma), "2,5");
}

TEST(FloatText, FixedForm) {
  struct Case {
    double x;
    int precision, digits;
    const char* text;
  };
  // The precision caps the significant digits, the digits set the decimals. 1.23456789 at
  // precision 4 becomes 1.235, then zeros fill six decimals. 12345.6 has five integer digits, more
  // than its precision of 3, so it falls back to an exponent. A negative value that rounds to zero
  // loses its sign.
  const Case cases[] = {
      {0.16, 15, 2, "0.16"},
      {72, 15, 0, "72"},
      {-0.004, 15, 2, "0.00"},
      {-0.006, 15, 2, "-0.01"},
      {0.125, 15, 2, "0.13"},  // exact halves go away from zero
      {2.5, 15, 0, "3"},
      {-2.5, 15, 0, "-3"},
      {0.995, 15, 2, "0.99"},  // 0.995 is 0.99499999...
      {9.996, 15, 2, "10.00"},
      {1.23456789, 4, 6, "1.235000"},
      {123456.789, 15, 3, "123456.789"},
      {1e20, 15, 2, "1.00000000000000E+20"},
      {12345.6, 3, 1, "1.23E+4"},
      {0, 15, 3, "0.000"},
  };
  for (const Case& c : cases) EXPECT_EQ(floatToStrFix(c.x, c.precision, c.digits), c.text) << c.x;
}

TEST(FloatText, RealFormHas17DigitsAndThreeExponentDigits) {
  // One digit before the point and sixteen after it are enough to tell any two doubles apart.
  EXPECT_EQ(realText(0.25), "2.5000000000000000E-001");
  EXPECT_EQ(realText(-1.5), "-1.5000000000000000E+000");
  EXPECT_EQ(realText(static_cast<double>(0.1f)), "1.0000000149011612E-001");
  EXPECT_EQ(realText(0), "0.0000000000000000E+000");
  EXPECT_EQ(realText(1e100), "1.0000000000000000E+100");
  EXPECT_EQ(realText(1.7976931348623157e308), "1.7976931348623157E+308");
  EXPECT_EQ(realText(72), "7.2000000000000000E+001");
}

TEST(FloatText, ReadsNumbersByDelphiRules) {
  EXPECT_EQ(tryStrToInt("42"), 42);
  EXPECT_EQ(tryStrToInt("  -17"), -17);
  EXPECT_EQ(tryStrToInt("$1F"), 31);
  EXPECT_EQ(tryStrToInt("0x10"), 16);
  EXPECT_EQ(tryStrToInt("2147483647"), 2147483647);
  EXPECT_EQ(tryStrToInt("-2147483648"), INT32_MIN);
  // 2147483648 is one above the largest int32 and must be refused, not wrapped. Blanks may lead,
  // as in "  -17", but not follow.
  for (const char* bad : {"", " ", "12 ", "1.5", "2147483648", "abc", "-", "$", "1e3"})
    EXPECT_FALSE(tryStrToInt(bad).has_value()) << bad;
  EXPECT_EQ(strToIntDef("x", 7), 7);
  // Decimal integers only, for readers whose files write nothing else.
  EXPECT_EQ(tryDecimalInt("42"), 42);
  EXPECT_EQ(tryDecimalInt("+7"), 7);
  EXPECT_EQ(tryDecimalInt("-2147483648"), INT32_MIN);
  for (const char* bad : {"", "-", "$1F", "0x10", "0X10", " 1", "1 ", "2147483648", "-2147483649", "1e3", "١"})
    EXPECT_FALSE(tryDecimalInt(bad).has_value()) << bad;
  // Here a blank after the number is accepted, unlike in tryStrToInt.
  EXPECT_DOUBLE_EQ(*tryStrToFloat(" 1.5 "), 1.5);
  EXPECT_DOUBLE_EQ(*tryStrToFloat("-2.5E-3"), -0.0025);
  EXPECT_DOUBLE_EQ(*tryStrToFloat("45678.5"), 45678.5);
  for (const char* bad : {"", "1,5", "1.5x", "e5", "1e", "--1", "."})
    EXPECT_FALSE(tryStrToFloat(bad).has_value()) << bad;
  EXPECT_DOUBLE_EQ(strToFloatDef("n/a", 0), 0);
}

TEST(DateTime, DaysSince30December1899) {
  EXPECT_EQ(encodeDate(1899, 12, 30), 0);
  EXPECT_EQ(encodeDate(1900, 1, 1), 2);
  EXPECT_EQ(encodeDate(2000, 1, 1), 36526);
  EXPECT_EQ(encodeDate(1899, 12, 29), -1);
  EXPECT_DOUBLE_EQ(encodeTime(6, 0, 0, 0), 0.25);
  EXPECT_THROW(encodeDate(2025, 2, 29), std::invalid_argument);
  EXPECT_NO_THROW(encodeDate(2024, 2, 29));
  EXPECT_THROW(encodeTime(24, 0, 0, 0), std::invalid_argument);

  const DateTimeParts p{2026, 12, 18, 7, 5, 3, 45};
  const DateTimeParts q = decodeDateTime(encodeDateTime(p));
  EXPECT_EQ(q.year, 2026);
  EXPECT_EQ(q.month, 12);
  EXPECT_EQ(q.day, 18);
  EXPECT_EQ(q.hour, 7);
  EXPECT_EQ(q.minute, 5);
  EXPECT_EQ(q.second, 3);
  EXPECT_EQ(q.msec, 45);
  // Before day 0 the fraction still counts forward from midnight.
  const DateTimeParts r = decodeDateTime(-1.25);
  // The -1 selects 29 December and the .25 adds six hours to its midnight; plain subtraction from
  // day 0 would give 18:00 on the 28th.
  EXPECT_EQ(r.day, 29);
  EXPECT_EQ(r.hour, 6);
  // A value a hair below midnight rounds into the next day.
  const DateTimeParts s = decodeDateTime(encodeDate(2025, 3, 1) - 1e-10);
  // 1e-10 of a day is about 9 microseconds, far less than half a millisecond, so the rounding must
  // carry into the date and not leave hour 24 on 28 February.
  EXPECT_EQ(s.day, 1);
  EXPECT_EQ(s.hour, 0);
}

TEST(DateTime, ReadsDatesByDelphiRules) {
  EXPECT_EQ(tryStrToDate("01.01.2011"), encodeDate(2011, 1, 1));
  EXPECT_EQ(tryStrToDate(" 1.1.2011 "), encodeDate(2011, 1, 1));
  EXPECT_EQ(tryStrToDate("31.12.2010"), encodeDate(2010, 12, 31));
  EXPECT_EQ(tryStrToDate("29.02.2024"), encodeDate(2024, 2, 29));
  const int year = decodeDateTime(now()).year;
  EXPECT_EQ(tryStrToDate("5.3"), encodeDate(year, 3, 5));  // day and month: this year
  // Two-digit years fall within 50 years before and 49 after the current year.
  const int past = year - 50, future = year + 49;
  // In 2026 the window runs from 1976 to 2075, so "76" is read as 1976 and "75" as 2075:
  // neighbouring numbers a century apart.
  EXPECT_EQ(tryStrToDate("1.1." + std::to_string(past % 100)), encodeDate(past, 1, 1));
  EXPECT_EQ(tryStrToDate("1.1." + std::to_string(future % 100)), encodeDate(future, 1, 1));
  for (const char* bad : {"", "29.02.2023", "32.01.2011", "01.13.2011", "0.1.2011", "01/01/2011", "1.1.2011.1", "1.",
                          "1..2011", "a.1.2011", "1.1.20111", "1 .1.2011", "1.1.2011x"})
    EXPECT_FALSE(tryStrToDate(bad).has_value()) << bad;
  FormatSettings ymd;
  // The separator and the order of the fields are separate settings, so both change here.
  ymd.dateSeparator = '-';
  ymd.shortDateFormat = "yyyy-MM-dd";
  EXPECT_EQ(tryStrToDate("2026-12-18", ymd), encodeDate(2026, 12, 18));
}

TEST(DateTime, FormatsTheLogStamps) {
  const TDateTime t = encodeDateTime({2026, 12, 18, 7, 5, 3, 45});
  // In a format "/" and ":" stand for the separators of the settings, hence the dots in the
  // result; "-" is copied as it is.
  EXPECT_EQ(formatDateTime("DD/MM/YYYY HH:NN:SS", t), "18.12.2026 07:05:03");
  EXPECT_EQ(formatDateTime("DD/MM/YYYY HH:NN:SS.ZZZ", t), "18.12.2026 07:05:03.045");
  EXPECT_EQ(formatDateTime("DDMMYYYYHHNNSS", t), "18122026070503");
  EXPECT_EQ(formatDateTime("d/m/yy h:n:s.z", t), "18.12.26 7:5:3.45");
  EXPECT_EQ(formatDateTime("hh:mm", t), "07:05");  // m after h is the minute
  EXPECT_EQ(formatDateTime("yyyy-mm-dd \"at\" hh", t), "2026-12-18 at 07");
  EXPECT_EQ(dateToStr(t), "18.12.2026");
  FormatSettings us;
  us.dateSeparator = '/';
  us.timeSeparator = '-';
  EXPECT_EQ(formatDateTime("dd/mm/yyyy hh:nn", t, us), "18/12/2026 07-05");
  EXPECT_THROW(formatDateTime("dddd", t), std::invalid_argument);
  EXPECT_THROW(formatDateTime("mmm", t), std::invalid_argument);
}

TEST(DateTime, LocalTimeOfUnixSeconds) {
  // 2025-03-01 09:00:00 UTC; with TZ unset the local time is UTC.
  setenv("TZ", "UTC", 1);
  // The C library takes up the changed TZ here, before the conversion below needs it.
  tzset();
  EXPECT_EQ(formatDateTime("DD/MM/YYYY HH:NN:SS.ZZZ", fromUnixLocal(1740819600, 7'000'000)), "01.03.2025 09:00:00.007");
  const double n = now();
  EXPECT_GT(n, encodeDate(2020, 1, 1));
}
