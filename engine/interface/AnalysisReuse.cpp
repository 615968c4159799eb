#include "engine/interface/AnalysisReuse.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "engine/interface/SampleLoader.h"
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
    a.after.TakeChanges(a.before, a.before.span());
    return 0;
  });
  a.kept = true;
}

bool TLoadReuse::RecordInputs::operator==(const RecordInputs& o) const {
  static_assert(std::is_trivially_copyable_v<Ishod> && std::is_trivially_copyable_v<Otved>);
  return std::memcmp(&card, &o.card, sizeof card) == 0 && std::memcmp(&layout, &o.layout, sizeof layout) == 0 &&
         rate == o.rate && channels == o.channels && held == o.held && calibration == o.calibration &&
         previousAt250 == o.previousAt250 && samples == o.samples;
}

TLoadReuse::RecordInputs TLoadReuse::inputsOf(const TPacientInfo& rec, bool usePrevious) {
  RecordInputs in;
  in.card = rec.ish();
  // The card's conclusion text (the study record's last conclusion, which
  // the driver writes after each analysis) is copied by the loader and read
  // by nothing it does: it is left out, and copied again when a load is put
  // back.
  plat::zeroFill(in.card.Q);
  in.layout = rec.OO();
  in.rate = rec.mainFrequency;
  in.channels = rec.LeadsCount >= 1 && rec.LeadsCount <= MaxLeads ? rec.LeadsCount : MaxLeads;
  in.held = rec.HeldSamples();
  in.calibration = rec.Calibration;
  // The previous ECG's samples go to AnSignal as well where the loader takes
  // them at 250 per second (recorded so, or resampled to it).
  in.previousAt250 = usePrevious && in.rate != 500 && in.rate != 1000;
  in.samples.reserve(static_cast<std::size_t>(in.channels) * static_cast<std::size_t>(std::max(in.held, 0)));
  for (int lead = 1; lead <= in.channels; ++lead)
    in.samples.insert(in.samples.end(), rec.T_WithOut_Filter()[lead].data(),
                      rec.T_WithOut_Filter()[lead].data() + std::max(in.held, 0));
  return in;
}

void TLoadReuse::Load(TPacientInfo& rec, bool usePrevious, bool& stepSamples) {
  if (StateTrace::Active()) {
    LoadECGSamples(rec, usePrevious, stepSamples);
    ++loaded_;
    return;
  }
  RecordInputs inputs = inputsOf(rec, usePrevious);
  for (Kept& k : kept_) {
    if (!k.kept || !(k.inputs == inputs) || !k.layout.Matches()) continue;
    // The loader's clear, its tables and values, and its last steps.
    ClearRecordState();
    k.after.Restore();
    // Of the card only its conclusion text is the record's own: the rest is
    // the card as the loader left it, with the values it corrects.
    ish.Q = rec.ish().Q;
    SetRecordSampleExtent(std::max<long>(TotalSamples, WorkCountMargin));
    if (usePrevious) {
      PrevEcgNumber = static_cast<std::int32_t>(rec.PacientNum());
      PrevEcgDate = rec.InputDate();
    } else {
      CurEcgDate = rec.InputDate();
    }
    stepSamples = k.stepSamples;
    rec.SetT_With_Filter(PrepBufFiltered, static_cast<std::int32_t>(std::max<long>(TotalSamples, WorkCountMargin)));
    rec.mainFrequency = SampleRate;
    rec.SamplesPerLead = SampleRate == 500 ? TotalSamples500 : std::min(TotalSamples, SampleCount);
    ++reused_;
    return;
  }
  Kept& k = kept_[next_];
  next_ = (next_ + 1) % kept_.size();
  k.kept = false;
  k.layout.TakeLayout();
  LoadECGSamples(rec, usePrevious, stepSamples);
  ++loaded_;
  if (ErrorFlag != 0) return;
  k.inputs = std::move(inputs);
  k.after.TakeChanges(k.layout);
  k.stepSamples = stepSamples;
  k.kept = true;
}

} // namespace q12e
