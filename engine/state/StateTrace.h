// Development trace of the analysis state. When the host process names a
// folder in the environment variable Q12_ENGINE_STATE_DIR, every processing
// call writes the analysis state after each step of each analysed ECG as
// JSON files there (the form of engine/state/StateDump.h):
//   DIR/<NNN>-<ecg>-<step>.json
// NNN numbers the files of one call from 001 in the order written; <ecg>
// names the pass and the ECG of the pair ("series1-previous", "main-current":
// series item numbers count from 1); <step> is "load" (after the sample
// loader and the preparation passes), "stage1" .. "stage4" (after each
// analysis stage that ran) or "rules" (after the coding rules). Each file
// holds the state groups the step fills. `ecgtool analyse --state DIR` sets
// the variable. Without it nothing is written; a file that cannot be written
// is skipped, so the trace never changes what the engine answers.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace q12e::StateTrace {

inline constexpr const char* FolderVariable = "Q12_ENGINE_STATE_DIR";

// Start of a processing call: reads the variable; numbering starts again.
void Begin();
// Whether this call writes the trace.
bool Active();
// The pass and ECG whose steps follow.
void SetEcg(std::string ecg);
// Writes the state groups of a step when the trace is on.
void After(std::string_view step, const std::vector<std::string>& groups);

// The groups written after each step.
const std::vector<std::string>& LoadGroups();
const std::vector<std::string>& StageGroups(int stage);
const std::vector<std::string>& RulesGroups();

} // namespace q12e::StateTrace
