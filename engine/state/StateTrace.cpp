#include "engine/state/StateTrace.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "engine/state/StateDump.h"

namespace q12e::StateTrace {

namespace {

std::filesystem::path folder;
std::string currentEcg = "ecg";
int fileNumber = 0;

} // namespace

void Begin() {
  const char* dir = std::getenv(FolderVariable);
  folder = dir != nullptr && *dir != '\0' ? std::filesystem::path(dir) : std::filesystem::path();
  currentEcg = "ecg";
  fileNumber = 0;
}

bool Active() { return !folder.empty(); }

void SetEcg(std::string ecg) { currentEcg = std::move(ecg); }

void After(std::string_view step, const std::vector<std::string>& groups) {
  if (!Active()) return;
  char number[16];
  std::snprintf(number, sizeof number, "%03d", ++fileNumber);
  try {
    DumpAnalysisState(folder, std::string(number) + "-" + currentEcg + "-" + std::string(step), groups);
  } catch (const std::exception&) {
    // The trace is a development aid: a file it cannot write is left out.
  }
}

const std::vector<std::string>& LoadGroups() {
  static const std::vector<std::string> g{std::string(GroupLayout), std::string(GroupSignal), std::string(GroupBeats)};
  return g;
}

const std::vector<std::string>& StageGroups(int stage) {
  static const std::vector<std::string> g1{std::string(GroupLayout), std::string(GroupBeats), std::string(GroupStage1),
                                           std::string(GroupRecord)};
  // Stage 2 also rewrites tables of stage 1 and of the preparation (X6,
  // CycleMark, the QRS points, the isoline runs, the baseline stretches and
  // BaselineSwing): they are written with its own.
  static const std::vector<std::string> g2{std::string(GroupBeats), std::string(GroupStage1), std::string(GroupStage2),
                                           std::string(GroupRecord)};
  static const std::vector<std::string> g3{std::string(GroupStage3), std::string(GroupRecord)};
  // Stage 4 also rewrites the group cycles' tables of stage 1 (the beat
  // classes CycleMark, the labels RhythmCode, the intervals and rates
  // GlobalMeanRR, MeanRR, HeartRate, IrregularRR, MarkedAny).
  static const std::vector<std::string> g4{std::string(GroupStage1), std::string(GroupStage4),
                                           std::string(GroupRecord)};
  switch (stage) {
    case 1: return g1;
    case 2: return g2;
    case 3: return g3;
    default: return g4;
  }
}

const std::vector<std::string>& RulesGroups() {
  static const std::vector<std::string> g{std::string(GroupRecord), std::string(GroupRules), std::string(GroupSeries)};
  return g;
}

} // namespace q12e::StateTrace
