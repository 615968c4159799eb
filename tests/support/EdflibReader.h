// What EDFlib, an independent reader, makes of an EDF file: the reference
// the project's own EDF reader is checked against. Header-only; the test
// executable links EDFlib (-ledf).
#pragma once
#include <edflib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace testsupport {

struct EdflibSignal {
  std::string label, dimension;
  int perRecord = 0;
  double physMin = 0, physMax = 0;
  int digMin = 0, digMax = 0;
  std::vector<double> physical;
  std::vector<int> digital;
};

struct EdflibRecording {
  int error = 0;  // 0 when EDFlib opened the file
  std::string patient;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  long long records = 0;
  double recordSeconds = 0;
  std::vector<EdflibSignal> signals;  // annotation signals are not among them
};

inline EdflibRecording readWithEdflib(const std::filesystem::path& p) {
  EdflibRecording r;
  edf_hdr_struct h{};
  if (edfopen_file_readonly(p.c_str(), &h, EDFLIB_DO_NOT_READ_ANNOTATIONS) != 0) {
    r.error = h.filetype < 0 ? h.filetype : -1;
    return r;
  }
  r.patient = h.patient;
  r.year = h.startdate_year, r.month = h.startdate_month, r.day = h.startdate_day;
  r.hour = h.starttime_hour, r.minute = h.starttime_minute, r.second = h.starttime_second;
  r.records = h.datarecords_in_file;
  r.recordSeconds = static_cast<double>(h.datarecord_duration) / EDFLIB_TIME_DIMENSION;
  for (int s = 0; s < h.edfsignals; ++s) {
    EdflibSignal g;
    g.label = h.signalparam[s].label;
    g.dimension = h.signalparam[s].physdimension;
    g.perRecord = h.signalparam[s].smp_in_datarecord;
    g.physMin = h.signalparam[s].phys_min, g.physMax = h.signalparam[s].phys_max;
    g.digMin = h.signalparam[s].dig_min, g.digMax = h.signalparam[s].dig_max;
    const auto n = static_cast<std::size_t>(h.signalparam[s].smp_in_file);
    g.physical.resize(n);
    g.digital.resize(n);
    edfseek(h.handle, s, 0, EDFSEEK_SET);
    edfread_physical_samples(h.handle, s, static_cast<int>(n), g.physical.data());
    edfseek(h.handle, s, 0, EDFSEEK_SET);
    edfread_digital_samples(h.handle, s, static_cast<int>(n), g.digital.data());
    r.signals.push_back(std::move(g));
  }
  edfclose_file(h.handle);
  return r;
}

// Units of 0.01 mV per physical unit of a voltage dimension ("mV" when the
// dimension names none).
inline double centiMillivoltsPer(std::string dim) {
  while (!dim.empty() && dim.back() == ' ') dim.pop_back();
  std::transform(dim.begin(), dim.end(), dim.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (dim == "uv" || dim == "\xB5v" || dim == "\xC2\xB5v" || dim == "\xCE\xBCv") return 0.1;
  if (dim == "v") return 100000;
  return 100;
}

// Nearest integer with halves to even, taking a value within 1e-6 of a half
// (or of an integer) as that half: floating noise of the reference's
// arithmetic does not decide a rounding.
inline long long roundReference(double v) {
  const double twice = v * 2, snapped = std::nearbyint(twice);
  if (std::fabs(twice - snapped) < 1e-6) v = snapped / 2;
  return static_cast<long long>(std::nearbyint(v));
}

// The EDF recordings among the shared data (edf/ and wfdb/), sorted.
inline std::vector<std::filesystem::path> sharedEdfFiles() {
  std::vector<std::filesystem::path> out;
  for (const char* sub : {"edf", "wfdb"}) {
    const auto dir = sharedData() / sub;
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().extension() == ".edf") out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A copy of an EDF file cut to its first `records` data records (the
// header's record count changed to match), written to `to`.
inline void writeFirstRecords(const std::filesystem::path& from, const std::filesystem::path& to, long long records) {
  std::string b = readFile(from);
  const long long header = std::stoll(b.substr(184, 8));
  const long long total = std::stoll(b.substr(236, 8));
  const long long recordSize = (static_cast<long long>(b.size()) - header) / total;
  std::string count = std::to_string(records);
  count.resize(8, ' ');
  b.replace(236, 8, count);
  b.resize(static_cast<std::size_t>(header + records * recordSize));
  writeFile(to, b);
}

// A copy of an EDF file whose header bytes outside printable ASCII (which
// EDFlib refuses, as the EDF rules do) are written as '?'.
inline void writeAsciiHeader(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::string b = readFile(from);
  const std::size_t header = static_cast<std::size_t>(std::stoll(b.substr(184, 8)));
  for (std::size_t i = 0; i < header && i < b.size(); ++i)
    if (static_cast<unsigned char>(b[i]) < 32 || static_cast<unsigned char>(b[i]) > 126) b[i] = '?';
  writeFile(to, b);
}

} // namespace testsupport
