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
// With --minutes, every whole minute of MIT-BIH record 100 (its signal and
// annotation files) is made into a 500-Hz window as the shared windows are
// and scored the same way against the beats of the annotation file.
// With --margin, only the beats more than S seconds inside a recording count
// (a detection may still match a reference beat outside, and the other way
// round), and the missed reference beats and the detections matching none
// are listed by time.
//   beatscore [--window MS] [--margin S] EDF BEATS [EDF BEATS ...]
//   beatscore [--window MS] [--margin S] --minutes DAT ATR
// Exit code 0; 1 when a file cannot be read or the recording not analysed
// (named on stderr); 2 for a wrong command line.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

void print(const std::string& name, const testsupport::InsideScore& s, double margin) {
  std::printf(
      "%s, more than %.2f s inside: %ld reference beats, %ld matched: Se %.2f %%; %ld cycles, %ld matched: +P "
      "%.2f %%\n",
      name.c_str(), margin, s.reference, s.referenceMatched, 100.0 * s.sensitivity(), s.detected, s.detectedMatched,
      100.0 * s.positivePredictivity());
  auto list = [&](const char* what, const std::vector<double>& times) {
    if (times.empty()) return;
    std::printf("%s: %s at", name.c_str(), what);
    for (const double t : times) std::printf(" %.2f", t);
    std::printf(" s\n");
  };
  list("missed", s.missed);
  list("no reference beat", s.extra);
}

// The scores of all recordings, over all beats or away from the edges.
struct Totals {
  double margin = 0;
  testsupport::BeatScore all;
  testsupport::InsideScore inside;
  int recordings = 0;
  void add(const std::string& name, const std::vector<double>& reference, const std::vector<double>& beats,
           double window, double seconds) {
    ++recordings;
    if (margin <= 0) {
      const auto score = testsupport::scoreBeats(reference, beats, window);
      ::print(name, score);
      all += score;
      return;
    }
    const auto score = testsupport::scoreBeatsInside(reference, beats, window, margin, seconds - margin);
    ::print(name, score, margin);
    inside.reference += score.reference;
    inside.referenceMatched += score.referenceMatched;
    inside.detected += score.detected;
    inside.detectedMatched += score.detectedMatched;
  }
  void printTotal() const {
    if (recordings < 2) return;
    if (margin <= 0) ::print("total", all);
    else
      std::printf("total, more than %.2f s inside: Se %.2f %% (%ld of %ld), +P %.2f %% (%ld of %ld)\n", margin,
                  100.0 * inside.sensitivity(), inside.referenceMatched, inside.reference,
                  100.0 * inside.positivePredictivity(), inside.detectedMatched, inside.detected);
  }
};

// Stage 1 on the record the loader holds; false (with the name on stderr)
// when the record cannot be analysed.
bool detect(const std::string& name) {
  if (q12e::ErrorFlag == 0) q12e::DetectQRS();
  if (q12e::ErrorFlag == 0) return true;
  std::fprintf(stderr, "%s: the recording cannot be analysed (no usable lead or too few normal complexes)\n",
               name.c_str());
  return false;
}

double number(const std::vector<std::string>& args, std::size_t i, const char* what) {
  char* end = nullptr;
  const double v = i < args.size() ? std::strtod(args[i].c_str(), &end) : 0.0;
  if (i >= args.size() || end == args[i].c_str() || *end != '\0' || !(v >= 0)) throw UsageError{what};
  return v;
}

// Every whole minute of MIT-BIH record 100 at 500 per second.
int scoreMinutes(const std::string& dat, const std::string& atr, double window, Totals& totals) {
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(dat, ec);
  if (ec) throw std::runtime_error("cannot read " + dat);
  const int minutes = static_cast<int>(bytes / 3 / 360 / 60);
  for (int m = 0; m < minutes; ++m) {
    const std::string name = "minute " + std::to_string(m) + " (" + std::to_string(60 * m) + " s)";
    const auto engine = testsupport::loadEdfBytesAsCurrent(testsupport::mitdb100Edf500(dat, 60 * m, 60));
    if (!detect(name)) return 1;
    std::vector<double> reference;
    for (const auto& b : testsupport::readMitBeats(atr, 360, 60.0 * m, 60)) reference.push_back(b.seconds);
    totals.add(name, reference, testsupport::beatSeconds(1, 500), window, 60);
  }
  totals.printTotal();
  return 0;
}

int run(const std::vector<std::string>& args) {
  double window = 0.150;
  Totals totals;
  bool minutes = false;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--window") {
      window = number(args, ++i, "--window takes a number of milliseconds") / 1000.0;
      if (!(window > 0)) throw UsageError{"--window takes a number of milliseconds"};
    } else if (args[i] == "--margin") {
      totals.margin = number(args, ++i, "--margin takes a number of seconds");
    } else if (args[i] == "--minutes") {
      minutes = true;
    } else {
      files.push_back(args[i]);
    }
  }
  if (minutes) {
    if (files.size() != 2) throw UsageError{"--minutes takes the signal and the annotation file of the record"};
    return scoreMinutes(files[0], files[1], window, totals);
  }
  if (files.empty() || files.size() % 2 != 0) throw UsageError{"give pairs of an EDF file and its reference beats"};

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
    if (!detect(files[i])) return 1;
    // The engine analyses the first SampleCount samples at 250 per second
    // (at most 60 s): only the reference beats of that span are scored.
    const double analysed = static_cast<double>(q12e::SampleCount) / 250.0;
    const int seconds = engine->Current->LenghtECGSec;
    if (seconds > analysed + 1e-9) std::erase_if(reference, [analysed](double t) { return t >= analysed; });
    const std::string name = std::filesystem::path(files[i]).filename().string();
    totals.add(name, reference, testsupport::beatSeconds(1, rate), window, std::min<double>(seconds, analysed));
    if (seconds > analysed + 1e-9)
      std::printf("%s: scored over the first %.0f s, which the engine analyses, of %d s\n", name.c_str(), analysed,
                  seconds);
  }
  totals.printTotal();
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& e) {
    std::fprintf(stderr,
                 "beatscore: %s\nusage: beatscore [--window MS] [--margin S] EDF BEATS [EDF BEATS ...]\n"
                 "       beatscore [--window MS] [--margin S] --minutes DAT ATR\n",
                 e.what.c_str());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "beatscore: %s\n", e.what());
    return 1;
  }
}
