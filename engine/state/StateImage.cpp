#include "engine/state/StateImage.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/state/StateBase.h"
#include "engine/state/StateDump.h"

namespace q12e {

namespace {

// Calls f(address, bytes, layout) for each part of the imaged state in
// registry order: every record-life (unless layoutOnly) and layout-life
// entry whole, but of a table of sample positions only positions 1..span
// of each lead; layout tells a layout value.
template <class F>
void forImagedParts(long span, bool layoutOnly, F&& f) {
  constexpr std::size_t row = static_cast<std::size_t>(MaxSamples) * sizeof(I16);
  for (const StateEntry& e : StateEntries()) {
    if (!(e.life == StateLife::Layout || (e.life == StateLife::Record && !layoutOnly))) continue;
    if (!e.trivial) throw std::logic_error("state entry " + e.name + " cannot be imaged as bytes");
    auto* base = static_cast<unsigned char*>(e.object);
    const bool layout = e.life == StateLife::Layout;
    if (e.clearSamples == nullptr) {
      f(base, e.bytes, layout);
      continue;
    }
    if (e.bytes % row != 0) throw std::logic_error("state entry " + e.name + " is no table of sample rows");
    for (std::size_t r = 0; r < e.bytes / row; ++r)
      f(base + r * row, static_cast<std::size_t>(span) * sizeof(I16), layout);
  }
}

// Blocks of the changes kept by an image of changes.
constexpr std::size_t kBlock = 64;
constexpr unsigned char kZeros[kBlock] = {};

} // namespace

void StateImage::Take(long span) {
  kind_ = Kind::Whole;
  span_ = std::max(span, RecordSampleSpan());
  bytes_.clear();
  runs_.clear();
  forImagedParts(span_, false,
                 [this](const unsigned char* p, std::size_t n, bool) { bytes_.insert(bytes_.end(), p, p + n); });
}

void StateImage::TakeLayout() {
  kind_ = Kind::Layout;
  span_ = 0;
  bytes_.clear();
  runs_.clear();
  forImagedParts(0, true,
                 [this](const unsigned char* p, std::size_t n, bool) { bytes_.insert(bytes_.end(), p, p + n); });
}

void StateImage::TakeChanges(const StateImage& base, long span) {
  if (base.kind_ != Kind::Whole && base.kind_ != Kind::Layout)
    throw std::logic_error("changes are taken from an image of the state or of the layout values");
  const long s = std::max(span, RecordSampleSpan());
  if (base.kind_ == Kind::Whole && base.span_ != s) throw std::logic_error("changes from an image of another span");
  kind_ = Kind::Changes;
  span_ = s;
  bytes_.clear();
  runs_.clear();
  std::size_t at = 0, from = 0;  // offsets in this image and in the base's bytes
  const bool whole = base.kind_ == Kind::Whole;
  forImagedParts(span_, false, [&](const unsigned char* p, std::size_t n, bool layout) {
    // A record table is compared with zero when the base holds layout values only.
    const unsigned char* b = whole || layout ? base.bytes_.data() + from : nullptr;
    for (std::size_t i = 0; i < n; i += kBlock) {
      const std::size_t len = std::min(kBlock, n - i);
      if (std::memcmp(p + i, b != nullptr ? b + i : kZeros, len) == 0) continue;
      if (!runs_.empty() && runs_.back().at + runs_.back().n == at + i) runs_.back().n += len;
      else runs_.push_back({at + i, len});
      bytes_.insert(bytes_.end(), p + i, p + i + len);
    }
    at += n;
    if (b != nullptr) from += n;
  });
}

bool StateImage::Matches() const {
  if (kind_ == Kind::Changes) throw std::logic_error("an image of changes is not compared");
  if (span_ < 0 || (kind_ == Kind::Whole && RecordSampleSpan() != span_)) return false;
  // The small parts first (the layout values, the record's scalars), where
  // two records mostly differ when they differ; the large ones after.
  constexpr std::size_t small = 4096;
  struct Part {
    const unsigned char* p;
    std::size_t n, at;
  };
  std::vector<Part> large;
  std::size_t at = 0;
  bool same = true;
  forImagedParts(span_, kind_ == Kind::Layout, [&](const unsigned char* p, std::size_t n, bool) {
    if (at + n > bytes_.size()) same = false;
    else if (n > small) large.push_back({p, n, at});
    else if (same && std::memcmp(p, bytes_.data() + at, n) != 0) same = false;
    at += n;
  });
  if (!same || at != bytes_.size()) return false;
  for (const Part& part : large)
    if (std::memcmp(part.p, bytes_.data() + part.at, part.n) != 0) return false;
  return true;
}

void StateImage::Restore() const {
  if (kind_ == Kind::None) throw std::logic_error("no state image to put back");
  if (kind_ != Kind::Changes) {
    std::size_t at = 0;
    forImagedParts(span_, kind_ == Kind::Layout, [&](unsigned char* p, std::size_t n, bool) {
      std::memcpy(p, bytes_.data() + at, n);
      at += n;
    });
    return;
  }
  // The runs, in order of their offsets, into the parts they cover.
  std::size_t at = 0, run = 0, data = 0;
  forImagedParts(span_, false, [&](unsigned char* p, std::size_t n, bool) {
    const std::size_t end = at + n;
    while (run < runs_.size() && runs_[run].at < end) {
      const Run& r = runs_[run];
      const std::size_t first = std::max(r.at, at), last = std::min(r.at + r.n, end);
      if (first < last) std::memcpy(p + (first - at), bytes_.data() + data + (first - r.at), last - first);
      if (r.at + r.n > end) break;  // the run goes on into the next part
      data += r.n;
      ++run;
    }
    at = end;
  });
}

} // namespace q12e
