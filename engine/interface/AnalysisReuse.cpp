#include "engine/interface/AnalysisReuse.h"

#include <algorithm>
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
  const TConclLogger::Lines lines = channelLines();
  for (Analysis& a : kept_) {
    const bool same = a.kept && a.linesBefore == lines && std::equal(a.fraz.begin(), a.fraz.end(), Fraz.begin()) &&
                      sameWorkers(a.workers, DelineationWorkers) &&
                      withoutConclusionText([&] { return a.before.Matches(); });
    if (!same) continue;
    withoutConclusionText([&] {
      a.after.Restore();
      return 0;
    });
    putChannelLines(a.linesAfter);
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
  a.linesBefore = lines;
  a.fraz = Fraz;
  a.workers = DelineationWorkers;
  const ShortStr<100> text = ish.Q;
  RunAnalysis();
  ++analysed_;
  // Kept only as the stages are known to leave the card's text alone.
  if (std::memcmp(&text, &ish.Q, sizeof text) != 0) return;
  withoutConclusionText([&] {
    a.after.Take(a.before.span());
    return 0;
  });
  a.linesAfter = channelLines();
  a.kept = true;
}

} // namespace q12e
