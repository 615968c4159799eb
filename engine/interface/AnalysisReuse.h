// The analysis of a loaded record (the four stages, EcgAnalysis.RunAnalysis)
// done once for one state. A list request analyses every pair of items
// twice in the series pass (the pass itself, then the series conclusion of
// the item) and its newest pair once more in the main pass, and each time
// the same item is loaded into the same state.
//
// The stages work on the record tables the loader filled and the layout
// values (StateImage), and read the phrase table Fraz and the delineation
// workers; nothing else of the engine. Of conclusion channel 0 they write
// only lines of their own, which they start behind the lines the channel
// holds, and read only those: the same state gives the same lines whatever
// the channel held before (the previous ECG's conclusion, when the ECG is
// the current one of a pair; nothing, when it is the previous one). When
// the state equals what an earlier analysis started from, the state it
// left (the record tables, the layout values) is put back and its lines are
// written behind those of the channel, in place of analysing again, which
// gives the very bytes the analysis gives.
// The conclusion text of the loaded patient card (ish.Q, the study record's
// last conclusion, which the loader copies with the card) is neither read
// nor written by the stages: it is left out of the comparison and stays.
//
// While the state trace is on (StateTrace::Active) every analysis runs, so
// that each writes its steps.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/ConclLogger.h"
#include "core/Glob.h"
#include "core/PacientInfoEngine.h"
#include "engine/state/StateImage.h"
#include "engine/waves/DelineationWorkers.h"

namespace q12e {

class TAnalysisReuse {
public:
  // EcgAnalysis.RunAnalysis, or the state an analysis of the same state left.
  void Run();
  // Analyses run and analyses put back since the object was made.
  int Analysed() const { return analysed_; }
  int Reused() const { return reused_; }

private:
  struct Analysis {
    bool kept = false;
    StateImage before, after;
    TConclLogger::Lines written;  // the lines of channel 0 the analysis wrote
    PhraseTable<1, 100> fraz;
    TDelineationWorkerSet workers;
  };
  // The last two analyses: a pair's previous and current ECG.
  std::array<Analysis, 2> kept_;
  std::size_t next_ = 0;
  int analysed_ = 0, reused_ = 0;
};

// The sample loader (LoadECGSamples) done once for one record. A list
// request loads every item four times (as the current ECG of its pair and
// of the series conclusion's pass over it, as the previous ECG of the next
// pair and of that pass), each time from a study record imported anew from
// the same parse. The loader clears the record tables and fills them from
// what it reads: the layout values (StateImage::TakeLayout) and the study
// record's card, lead layout, rate, calibration request and samples (and,
// for a record it takes at 250 per second, whether it is the previous ECG,
// which copies the samples into AnSignal). When all of that equals what an
// earlier load read, the record tables and layout values that load left
// are put back in place of loading again (the record tables cleared first,
// as the loader clears them), and what the comparison leaves out is taken
// again: the card's conclusion text (the rest of the card stays as that
// load left it, with the values the loader corrects), the pair's number and
// date of the ECG, the record's filtered signal.
// Only loads that end without a failure are kept; while the state trace is
// on every load runs.
class TLoadReuse {
public:
  void Load(TPacientInfo& rec, bool usePrevious, bool& stepSamples);
  // Loads run and loads put back since the object was made.
  int Loaded() const { return loaded_; }
  int Reused() const { return reused_; }

private:
  // What the loader reads of the study record.
  struct RecordInputs {
    Ishod card{};
    Otved layout{};
    std::int32_t rate = 0, channels = 0, held = 0;
    bool calibration = false, previousAt250 = false;
    std::vector<std::int16_t> samples;  // channels 1..channels, positions 1..held
    bool operator==(const RecordInputs& o) const;
  };
  static RecordInputs inputsOf(const TPacientInfo& rec, bool usePrevious);
  struct Kept {
    bool kept = false;
    StateImage layout, after;
    RecordInputs inputs;
    bool stepSamples = false;
  };
  std::array<Kept, 2> kept_;
  std::size_t next_ = 0;
  int loaded_ = 0, reused_ = 0;
};

} // namespace q12e
