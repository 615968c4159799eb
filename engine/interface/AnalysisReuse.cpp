#include "engine/interface/AnalysisReuse.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/rules/EcgAnalysis.h"
#include "engine/state/StateTrace.h"

namespace q12e {

namespace {

TConclLogger::Lines channelLines() {
  TConclLogger::Lines lines;
  ConclLogger::GetStrings(ONEECG, &lines);
  return lines;
}

// Channel 0 := the lines (the first starts the channel, each further one
// starts a line of its own).
void putChannelLines(const TConclLogger::Lines& lines) {
  ConclLogger::Clear(ONEECG);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) ConclLogger::AddLN(ONEECG, "");
    ConclLogger::Add(ONEECG, lines[i]);
  }
}

// The lines of channel 0 that an analysis leaves untouched: it starts new
// lines (the bold mark) behind the channel's last line, or behind an empty
// first line of an empty channel, and writes only into those.
TConclLogger::Lines keptLines(TConclLogger::Lines lines) {
  if (lines.empty()) lines.emplace_back();
  return lines;
}

bool sameWorkers(const TDelineationWorkerSet& a, const TDelineationWorkerSet& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The state with the card's conclusion text blanked for the time f runs.
template <class F>
auto withoutConclusionText(F&& f) {
  const ShortStr<100> text = ish.Q;
  plat::zeroFill(ish.Q);
  struct Back {
    const ShortStr<100>& text;
    ~Back() { ish.Q = text; }
  } back{text};
  return f();
}

} // namespace

void TAnalysisReuse::Run() {
  if (StateTrace::Active()) {
    RunAnalysis();
    ++analysed_;
    return;
  }
  const TConclLogger::Lines kept = keptLines(channelLines());
  for (Analysis& a : kept_) {
    const bool same = a.kept && std::equal(a.fraz.begin(), a.fraz.end(), Fraz.begin()) &&
                      sameWorkers(a.workers, DelineationWorkers) &&
                      withoutConclusionText([&] { return a.before.Matches(); });
    if (!same) continue;
    withoutConclusionText([&] {
      a.after.Restore();
      return 0;
    });
    TConclLogger::Lines lines = kept;
    lines.insert(lines.end(), a.written.begin(), a.written.end());
    putChannelLines(lines);
    ++reused_;
    return;
  }

  Analysis& a = kept_[next_];
  next_ = (next_ + 1) % kept_.size();
  a.kept = false;
  withoutConclusionText([&] {
    a.before.Take();
    return 0;
  });
  a.fraz = Fraz;
  a.workers = DelineationWorkers;
  const ShortStr<100> text = ish.Q;
  RunAnalysis();
  ++analysed_;
  // Kept only as the stages are known to leave the card's text and the
  // lines before theirs alone.
  if (std::memcmp(&text, &ish.Q, sizeof text) != 0) return;
  const TConclLogger::Lines after = channelLines();
  if (after.size() < kept.size() || !std::equal(kept.begin(), kept.end(), after.begin())) return;
  a.written.assign(after.begin() + static_cast<std::ptrdiff_t>(kept.size()), after.end());
  withoutConclusionText([&] {
    a.after.Take(a.before.span());
    return 0;
  });
  a.kept = true;
}

} // namespace q12e
