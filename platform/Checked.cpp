/*
 * Turns a failed index or value check from the header's templates into a RangeError whose text
 * gives the number passed in and the inclusive bounds.
 */
#include "Checked.h"

namespace plat {

void throwRangeError(long long index, long long lo, long long hi) {
  throw RangeError("Range check error: index " + std::to_string(index) + " outside " + std::to_string(lo) + ".." +
                   std::to_string(hi));
}

void throwValueRangeError(long long value, long long lo, long long hi) {
  throw RangeError("Range check error: value " + std::to_string(value) + " outside " + std::to_string(lo) + ".." +
                   std::to_string(hi));
}

} // namespace plat
