// A byte copy of the record tables and the layout values of the analysis
// state (the record-life and layout-life entries of the registry,
// engine/state/StateDump.h; the sample tables over the positions that may
// hold values, RecordSampleSpan). The analysis of one loaded record reads
// and writes no other registered entry, so an image taken before it says
// what it reads and one taken after what it leaves: the state can be
// compared with an image and put back to one.
#pragma once
#include <cstddef>
#include <vector>

namespace q12e {

class StateImage {
public:
  // The image of the state as it is now, the sample tables over positions
  // 1..span (at least RecordSampleSpan()).
  void Take(long span = 0);
  // Whether the state is now byte for byte the image (a state of another
  // sample span never is).
  bool Matches() const;
  // Puts the state back to the image (the sample tables over its span;
  // behind it they hold no values in either).
  void Restore() const;
  long span() const { return span_; }
  std::size_t size() const { return bytes_.size(); }

private:
  long span_ = -1;
  std::vector<unsigned char> bytes_;
};

} // namespace q12e
