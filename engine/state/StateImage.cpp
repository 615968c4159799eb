#include "engine/state/StateImage.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/state/StateBase.h"
#include "engine/state/StateDump.h"

namespace q12e {

namespace {

// Calls f(address, bytes) for each part of the imaged state in registry
// order: every record-life and layout-life entry whole, but of a table of
// sample positions only positions 1..span of each lead.
template <class F>
void forImagedParts(long span, F&& f) {
  constexpr std::size_t row = static_cast<std::size_t>(MaxSamples) * sizeof(I16);
  for (const StateEntry& e : StateEntries()) {
    if (e.life != StateLife::Record && e.life != StateLife::Layout) continue;
    if (!e.trivial) throw std::logic_error("state entry " + e.name + " cannot be imaged as bytes");
    auto* base = static_cast<unsigned char*>(e.object);
    if (e.clearSamples == nullptr) {
      f(base, e.bytes);
      continue;
    }
    if (e.bytes % row != 0) throw std::logic_error("state entry " + e.name + " is no table of sample rows");
    for (std::size_t r = 0; r < e.bytes / row; ++r) f(base + r * row, static_cast<std::size_t>(span) * sizeof(I16));
  }
}

} // namespace

void StateImage::Take(long span) {
  span_ = std::max(span, RecordSampleSpan());
  bytes_.clear();
  forImagedParts(span_, [this](const unsigned char* p, std::size_t n) { bytes_.insert(bytes_.end(), p, p + n); });
}

bool StateImage::Matches() const {
  if (span_ < 0 || RecordSampleSpan() != span_) return false;
  std::size_t at = 0;
  bool same = true;
  forImagedParts(span_, [&](const unsigned char* p, std::size_t n) {
    if (same && (at + n > bytes_.size() || std::memcmp(p, bytes_.data() + at, n) != 0)) same = false;
    at += n;
  });
  return same && at == bytes_.size();
}

void StateImage::Restore() const {
  if (span_ < 0) throw std::logic_error("no state image to put back");
  std::size_t at = 0;
  forImagedParts(span_, [&](unsigned char* p, std::size_t n) {
    std::memcpy(p, bytes_.data() + at, n);
    at += n;
  });
}

} // namespace q12e
