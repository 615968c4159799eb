// Number texts as Delphi writes and reads them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FormatSettings.h"

namespace plat {

// FloatToStr: the general form with 15 significant digits, trailing zeros
// dropped; exponent form ("1E20", "1.5E-5") when more than 15 digits stand
// before the point or the value is below 0.0001. NAN, INF, -INF.
std::string floatToStr(double x, const FormatSettings& fs = serverFormat());

// FloatToStrF with ffFixed: exactly `digits` decimals (no point when 0), the
// value rounded to `digits` decimals and to `precision` significant digits;
// when more than `precision` digits stand before the point, exponent form
// with `precision` significant digits, 'E', sign and at least `digits`
// exponent digits (at most 4).
std::string floatToStrFix(double x, int precision, int digits, const FormatSettings& fs = serverFormat());

// The exponent form with 17 significant digits of the result document:
// 0.25 -> 2.5000000000000000E-001, -1.5 -> -1.5000000000000000E+000.
std::string realText(double x);

// Delphi's StrToInt rules: leading blanks, sign, decimal digits or hex after
// '$' or "0x"; the whole text must be a number within 32 bits.
std::optional<std::int32_t> tryStrToInt(std::string_view s);
std::int32_t strToIntDef(std::string_view s, std::int32_t def);
// A decimal integer within 32 bits and nothing else: an optional sign and
// decimal digits (no blanks, no hex form).
std::optional<std::int32_t> tryDecimalInt(std::string_view s);
// Delphi's StrToFloat rules: blanks around, sign, digits with the decimal
// separator, optional exponent.
std::optional<double> tryStrToFloat(std::string_view s, const FormatSettings& fs = serverFormat());
double strToFloatDef(std::string_view s, double def, const FormatSettings& fs = serverFormat());

} // namespace plat
