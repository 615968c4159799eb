// A byte copy of the record tables and the layout values of the analysis
// state (the record-life and layout-life entries of the registry,
// engine/state/StateDump.h; the sample tables over the positions that may
// hold values, RecordSampleSpan). The analysis of one loaded record reads
// and writes no other registered entry, so an image taken before it says
// what it reads and one taken after what it leaves: the state can be
// compared with an image and put back to one. An image taken after may keep
// only what differs from the one taken before (most tables of a record stay
// as they were, or zero), and puts only that back.
#pragma once
#include <cstddef>
#include <vector>

namespace q12e {

class StateImage {
public:
  // The image of the state as it is now, the sample tables over positions
  // 1..span (at least RecordSampleSpan()).
  void Take(long span = 0);
  // The image of the layout values alone (what a record's load does not
  // clear before it fills the record tables).
  void TakeLayout();
  // The image of the state as it is now (sample tables over 1..span, at
  // least RecordSampleSpan()), kept as its changes from `base`: an image
  // taken by Take of the state it started from (over the same span), or one
  // taken by TakeLayout of a state whose record tables were then cleared
  // (the record tables are kept where they are not zero).
  void TakeChanges(const StateImage& base, long span = 0);
  // Whether the state is now byte for byte the image (a state of another
  // sample span never is); not for an image of changes.
  bool Matches() const;
  // Puts the state back to the image (the sample tables over its span;
  // behind it they hold no values in either). An image of changes puts back
  // what changed: the state must be its base's (for a base of layout values,
  // with the record tables cleared).
  void Restore() const;
  long span() const { return span_; }
  std::size_t size() const { return bytes_.size(); }

private:
  enum class Kind { None, Whole, Layout, Changes };
  Kind kind_ = Kind::None;
  long span_ = -1;
  std::vector<unsigned char> bytes_;
  // The changed runs of an image of changes: offset and length in the
  // whole image; their bytes follow each other in bytes_.
  struct Run {
    std::size_t at, n;
  };
  std::vector<Run> runs_;
};

} // namespace q12e
