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

#include "core/ConclLogger.h"
#include "core/Glob.h"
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

} // namespace q12e
