// Number and date format settings, passed explicitly to every formatting
// routine instead of living in process-wide state. `serverFormat` holds the
// settings the server works with: '.' as decimal and date separator, ':' as
// time separator, short dates "dd.MM.yyyy".
#pragma once
#include <string>

namespace plat {

struct FormatSettings {
  char decimalSeparator = '.';
  char dateSeparator = '.';
  char timeSeparator = ':';
  std::string shortDateFormat = "dd.MM.yyyy";
};

inline const FormatSettings& serverFormat() {
  static const FormatSettings fs{};
  return fs;
}

} // namespace plat
