// beatscore: development command. For each EDF recording with its reference
// beats ("sample,label" lines at the recording's rate, counted from 0), the
// recording is loaded as the driver loads a current ECG of one lead group
// (the engine's item import of the file, the driver's lead layout, and
// the sample loader with its preparation passes) and analysed by stage 1
// (QRS detection); the beats stage 1 keeps in the first lead group (every
// cycle, held-out and inserted ones included, at its reference position X6,
// as result.json reports them) are matched with the reference beats within
// the match window, and the sensitivity and the positive predictivity are
// printed, per recording and in total. Of a recording longer than the span
// the engine analyses (60 s) only that span is scored, and a line says so.
//   beatscore [--window MS] EDF BEATS [EDF BEATS ...]
// Exit code 0; 1 when a file cannot be read or the recording not analysed
// (named on stderr); 2 for a wrong command line.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/qrs/DetectQRS.h"
#include "tools/support/BeatScore.h"
#include "tools/support/EngineRecords.h"

namespace {

struct UsageError {
  std::string what;
};

void print(const std::string& name, const testsupport::BeatScore& s) {
  std::printf("%s: %ld reference beats, %ld cycles, %ld matched: Se %.2f %%, +P %.2f %%\n", name.c_str(), s.reference,
              s.detected, s.matched, 100.0 * s.sensitivity(), 100.0 * s.positivePredictivity());
}

int run(const std::vector<std::string>& args) {
  double window = 0.150;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--window") {
      if (i + 1 >= args.size()) throw UsageError{"--window takes a number of milliseconds"};
      char* end = nullptr;
      const double ms = std::strtod(args[++i].c_str(), &end);
      if (end == args[i].c_str() || *end != '\0' || !(ms > 0)) throw UsageError{"--window takes a number of milliseconds"};
      window = ms / 1000.0;
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.empty() || files.size() % 2 != 0) throw UsageError{"give pairs of an EDF file and its reference beats"};

  testsupport::BeatScore total;
  for (std::size_t i = 0; i < files.size(); i += 2) {
    std::unique_ptr<q12e::TCGMProcessor> engine;
    std::vector<double> reference;
    int rate = 0;
    try {
      rate = testsupport::recordedRate(files[i]);
      engine = testsupport::loadEdfAsCurrent(files[i]);
      reference = testsupport::readReferenceBeats(files[i + 1], rate);
    } catch (const std::exception& e) {
      throw std::runtime_error(files[i] + ": " + e.what());
    }
    if (q12e::ErrorFlag == 0) q12e::DetectQRS();
    if (q12e::ErrorFlag != 0) {
      std::fprintf(stderr, "%s: the recording cannot be analysed (no usable lead or too few normal complexes)\n",
                   files[i].c_str());
      return 1;
    }
    // The engine analyses the first SampleCount samples at 250 per second
    // (at most 60 s): only the reference beats of that span are scored.
    const double analysed = static_cast<double>(q12e::SampleCount) / 250.0;
    const int seconds = engine->Current->LenghtECGSec;
    if (seconds > analysed + 1e-9) std::erase_if(reference, [analysed](double t) { return t >= analysed; });
    const auto score = testsupport::scoreBeats(reference, testsupport::beatSeconds(1, rate), window);
    const std::string name = std::filesystem::path(files[i]).filename().string();
    print(name, score);
    if (seconds > analysed + 1e-9)
      std::printf("%s: scored over the first %.0f s, which the engine analyses, of %d s\n", name.c_str(), analysed,
                  seconds);
    total += score;
  }
  if (files.size() > 2) print("total", total);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "beatscore: %s\nusage: beatscore [--window MS] EDF BEATS [EDF BEATS ...]\n", e.what.c_str());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "beatscore: %s\n", e.what());
    return 1;
  }
}
