#include "core/UEDFImportHelper.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <iterator>
#include <sstream>
#include <utility>
#include <vector>

#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "platform/Cp1251.h"
#include "platform/DateTime.h"
#include "platform/FileIO.h"
#include "platform/FloatText.h"
#include "platform/Text.h"

namespace Q12_NS {

namespace {

constexpr std::size_t kFixedHeader = 256;
constexpr std::size_t kSignalHeader = 256;
constexpr int kMaxECGSignals = 12;

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Units of 0.01 mV per physical unit, as the fraction mul / div, by the
// physical dimension; a dimension that names no voltage counts as mV (the
// system's own files write "mV").
struct UnitScale {
  double mul, div;
};
UnitScale unitScale(std::string_view dim) {
  const std::string d = plat::lowerAscii(dim);
  if (d == "uv" || d == "\xB5v" || d == "\xC2\xB5v" || d == "\xCE\xBCv") return {1, 10};
  if (d == "nv") return {1, 10000};
  if (d == "v") return {100000, 1};
  return {100, 1};
}

// Lead code of a label (ECG prefix and -Ref suffix already dropped).
std::uint8_t leadCodeOfLabel(std::string_view l) {
  static constexpr struct {
    std::string_view name;
    std::uint8_t code;
  } names[] = {{"I", 1},   {"II", 2},  {"III", 3}, {"AVR", 4}, {"aVR", 4}, {"avR", 4}, {"R", 4},
               {"AVL", 5}, {"aVL", 5}, {"avL", 5}, {"L", 5},   {"AVF", 6}, {"aVF", 6}, {"avF", 6},
               {"F", 6},   {"V1", 7},  {"V2", 8},  {"V3", 9},  {"V4", 10}, {"V5", 11}, {"V6", 12}};
  for (const auto& n : names)
    if (n.name == l) return n.code;
  return 0;
}

// A header field without its surrounding blanks.
std::string_view field(std::string_view bytes, std::size_t offset, std::size_t width) {
  return plat::trimDelphiView(bytes.substr(offset, width));
}

// A field's text as an error message shows it (control characters as '?').
std::string quoted(std::string_view v) {
  std::string shown(v);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < ' ') c = '?';
  return "\"" + plat::fromCp1251(shown) + "\"";
}

#if !Q12_ENGINE
// Rounds num/den (den > 0) to the nearest integer, halves to even.
long long roundRatio(long long num, long long den) {
  long long q = num / den, r = num % den;
  if (r < 0) {
    r += den;
    --q;
  }
  if (2 * r > den || (2 * r == den && (q & 1))) ++q;
  return q;
}
#endif

} // namespace

TEDFImportHelper::TEDFImportHelper() {
  static constexpr std::uint8_t row2[12] = {1, 2, 3, 7, 8, 9, 4, 5, 6, 10, 11, 12};
  for (int j = 0; j < 12; ++j) {
    leadnums[1][j] = static_cast<std::uint8_t>(j + 1);
    leadnums[2][j] = row2[j];
    leadnums[3][j] = 0;
  }
}

TEDFImportHelper::~TEDFImportHelper() = default;

std::int32_t TEDFImportHelper::readEDF(const std::string& FileName) {
  q12ECGObj.reset();  // a failed read leaves no record behind
  const std::string bytes = plat::readInputFile(FileName, kEDFMaxFileBytes);
  source_ = "EDF file \"" + FileName + "\"";
  read(bytes);
  return 1;
}

std::int32_t TEDFImportHelper::readEDFfromStream(std::istream& Stream) {
  q12ECGObj.reset();
  std::ostringstream all(std::ios::binary);
  all << Stream.rdbuf();
  read(all.str());
  return 1;
}

void TEDFImportHelper::fail(const std::string& what) const { throw EEDFImportError(source_ + ": " + what); }

// Where the ECG signals are and what the record made of them holds.
struct TEDFImportHelper::EcgLayout {
  std::vector<std::size_t> signals;  // positions of the ECG signals (no annotation signal)
  std::uint16_t lenSec = 0;          // whole seconds of the recording
  std::uint16_t frequency = 0;       // samples per second, as recorded
  bool to500 = false;                // a 400-Hz recording the server build converts to 500 Hz
  std::vector<long long> blockAt;    // byte offset of each signal's block in a data record
  long long recordSize = 0;          // bytes of a data record
};

void TEDFImportHelper::read(std::string_view bytes) {
  readFixedHeader(bytes);
  readLeadGroups();
  readStart(bytes.substr(168, 8), bytes.substr(176, 8));
  readSignalHeaders(bytes);
  EcgLayout ecg;
  ecg.signals = selectEcgSignals();
  measureRecording(ecg);
  readScale(ecg);
  locateDataRecords(bytes, ecg);
  std::unique_ptr<TQ12ECGObj> rec = newRecord(ecg);
  TUnPackedECG leads = readSamples(bytes, ecg, static_cast<std::size_t>(rec->LenghtECG()));
#if !Q12_ENGINE
  if (ecg.to500) leads = to500Hz(*rec, ecg, leads);
#endif
  if (!rec->AssignECG(leads)) fail("the samples do not fit the ECG record");
  rec->SetStrok(static_cast<std::uint8_t>(ecg.signals.size() / static_cast<std::size_t>(groupCount)));
  rec->GroupsCount = groupCount;
  rec->SetChanged(true);
  q12ECGObj = std::move(rec);
}

// Header numbers as EDF writes them: decimal digits, a "." as the decimal
// point, never a hex form. A "," stands for the point only where
// commaPoint says so (the record duration, which writers in a locale with a
// decimal comma have been seen to write so).
std::int32_t TEDFImportHelper::intField(std::string_view v, const char* what) const {
  const auto n = plat::tryDecimalInt(v);
  if (!n) fail(std::string("not an EDF recording: ") + what + " " + quoted(v) + " is not a number");
  return *n;
}

double TEDFImportHelper::realField(std::string_view v, const char* what, bool commaPoint) const {
  std::string t(v);
  if (commaPoint) std::replace(t.begin(), t.end(), ',', '.');
  const auto x = plat::tryStrToFloat(t, plat::serverFormat());
  if (!x || !std::isfinite(*x))
    fail(std::string("not an EDF recording: ") + what + " " + quoted(v) + " is not a number");
  return *x;
}

// The fixed part of the header: patient, recording, sizes and counts.
void TEDFImportHelper::readFixedHeader(std::string_view bytes) {
  if (bytes.empty()) fail("the file is empty");
  if (bytes.size() < kFixedHeader)
    fail("not an EDF recording: " + std::to_string(bytes.size()) + " bytes, shorter than an EDF header");
  // EDF and EDF+ both write version 0; other values are other formats (BDF).
  if (field(bytes, 0, 8) != "0") fail("not an EDF recording: the version " + quoted(field(bytes, 0, 8)) + " is not 0");
  patInfo = plat::fromCp1251(field(bytes, 8, 80));
  recordingInfo = plat::fromCp1251(field(bytes, 88, 80));
  header_size = intField(field(bytes, 184, 8), "the number of header bytes");
  recCount = intField(field(bytes, 236, 8), "the number of data records");
  recLen = realField(field(bytes, 244, 8), "the duration of a data record", true);
  LeadCount = intField(field(bytes, 252, 4), "the number of signals");
  if (LeadCount < 1) fail("the recording has no signals");
  const std::size_t headerNeeded = kFixedHeader + kSignalHeader * static_cast<std::size_t>(LeadCount);
  if (bytes.size() < headerNeeded)
    fail("truncated: the header of " + std::to_string(LeadCount) + " signals needs " + std::to_string(headerNeeded) +
         " bytes, the file holds " + std::to_string(bytes.size()));
  if (header_size < 0 || static_cast<std::size_t>(header_size) != headerNeeded)
    fail("not an EDF recording: " + std::to_string(header_size) + " header bytes, where " + std::to_string(LeadCount) +
         " signals have " + std::to_string(headerNeeded));
  // EDF+D: data records with gaps between them, which the system cannot
  // lay end to end.
  if (field(bytes, 192, 44).substr(0, 5) == "EDF+D")
    fail("the recording is discontinuous (EDF+D), only continuous recordings can be read");
}

// Lead groups from the recording field: "G1(...) G2(...)".
void TEDFImportHelper::readLeadGroups() {
  groupCount = 1;
  std::vector<std::string_view> parts;
  const std::vector<std::string> split = SplitStringIntoArray(recordingInfo, "G");
  for (const std::string& p : split)
    if (const auto t = plat::trimDelphiView(p); !t.empty()) parts.push_back(t);
  if (parts.size() >= 2 && std::all_of(parts.begin(), parts.end(), [](std::string_view p) {
        return p.size() >= 2 && (p[0] == '1' || p[0] == '2' || p[0] == '3') && p[1] == '(';
      }))
    groupCount = static_cast<std::int32_t>(parts.size());
  if (groupCount > 3)
    fail("the recording field names " + std::to_string(groupCount) + " lead groups, at most 3 can be read");
}

// Recording start: dd.mm.yy hh.mm.ss; years 85..99 are 1985..1999.
void TEDFImportHelper::readStart(std::string_view startDate, std::string_view startTime) {
  for (const auto& [f, what] : {std::pair{startDate, "date"}, std::pair{startTime, "time"}})
    if (f.size() != 8 || f[2] != '.' || f[5] != '.')
      fail(std::string("not an EDF recording: the start ") + what + " " + quoted(plat::trimDelphiView(f)) + " is not " +
           (std::string_view(what) == "date" ? "dd.mm.yy" : "hh.mm.ss"));
  auto two = [&](std::string_view f, std::size_t at, const char* what) {
    const auto v = f.substr(at, 2);
    if (v.size() != 2 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
      fail(std::string("not an EDF recording: the start ") + what + " " + quoted(plat::trimDelphiView(f)) +
           " is not dd.mm.yy");
    return (v[0] - '0') * 10 + (v[1] - '0');
  };
  const int day = two(startDate, 0, "date"), month = two(startDate, 3, "date"), yy = two(startDate, 6, "date");
  const int hour = two(startTime, 0, "time"), minute = two(startTime, 3, "time"), second = two(startTime, 6, "time");
  const int year = yy >= 85 ? 1900 + yy : 2000 + yy;
  try {
    ecgInputDateTime = plat::encodeDate(year, month, day) + plat::encodeTime(hour, minute, second, 0);
  } catch (const std::invalid_argument&) {
    fail("the start " + quoted(plat::trimDelphiView(startDate)) + " " + quoted(plat::trimDelphiView(startTime)) +
         " is not a date and time");
  }
}

// Per-signal fields, each written for all signals before the next field.
void TEDFImportHelper::readSignalHeaders(std::string_view bytes) {
  const auto ns = static_cast<std::size_t>(LeadCount);
  auto sigField = [&](std::size_t before, std::size_t width, std::size_t i) {
    return field(bytes, kFixedHeader + ns * before + width * i, width);
  };
  signals.assign(ns, {});
  leadNames.clear();
  recLength.assign(ns, 0);
  leadsFreq.assign(ns, 0);
  leadkoeff.assign(ns, 0);
  AnnotationsCount = 0;
  Digit_max = Digit_min = 0;
  Val_Max = Val_min = 0;
  for (std::size_t i = 0; i < ns; ++i) {
    TEDFSignalInfo& s = signals[i];
    // The label's first four characters ("ECG ", "ЭКГ ") go: characters of
    // the header's code page, one byte each, before it becomes UTF-8.
    const std::string_view label = sigField(0, 16, i);
    s.label = plat::fromCp1251(label);
    std::string name = label.size() > 4 ? plat::fromCp1251(label.substr(4)) : std::string();
    if (const auto ref = name.find("-Ref"); ref != std::string::npos) name.erase(ref);
    s.annotation = contains(name, "Annotation");
    if (s.annotation) ++AnnotationsCount;
    leadNames.push_back(name);
    s.dimension = std::string(sigField(16 + 80, 8, i));
    s.physMin = realField(sigField(16 + 80 + 8, 8, i), "the physical minimum");
    s.physMax = realField(sigField(16 + 80 + 16, 8, i), "the physical maximum");
    const double digMin = realField(sigField(16 + 80 + 24, 8, i), "the digital minimum");
    const double digMax = realField(sigField(16 + 80 + 32, 8, i), "the digital maximum");
    // EDF samples are 16-bit integers: so are their digital limits.
    for (const auto& [d, at] : {std::pair{digMin, std::size_t{24}}, std::pair{digMax, std::size_t{32}}})
      if (d != std::nearbyint(d) || d < -32768 || d > 32767)
        fail("signal " + std::to_string(i + 1) + " (" + s.label + "): the digital limit " +
             quoted(sigField(16 + 80 + at, 8, i)) + " is no 16-bit sample value");
    s.digMin = round_(digMin);
    s.digMax = round_(digMax);
    s.samplesPerRecord = intField(sigField(16 + 80 + 40 + 80, 8, i), "the number of samples per data record");
    if (s.samplesPerRecord < 1) fail("signal " + std::to_string(i + 1) + " has no samples per data record");
    if (Val_min == 0) Val_min = s.physMin;
    if (Val_Max == 0) Val_Max = s.physMax;
    if (Digit_min == 0) Digit_min = s.digMin;
    if (Digit_max == 0) Digit_max = s.digMax;
    recLength[i] = s.samplesPerRecord;
    if (s.digMax != s.digMin) leadkoeff[i] = (s.physMax - s.physMin) / (s.digMax - s.digMin);
    s.unitsPerPhys = unitScale(s.dimension).mul / unitScale(s.dimension).div;
  }
}

// The ECG signals: at most 12, one rate, a usable scale each.
std::vector<std::size_t> TEDFImportHelper::selectEcgSignals() const {
  std::vector<std::size_t> ecg;
  for (std::size_t i = 0; i < signals.size(); ++i)
    if (!signals[i].annotation) ecg.push_back(i);
  if (ecg.empty()) fail("the recording holds no ECG signal");
  if (ecg.size() > kMaxECGSignals)
    fail("the recording holds " + std::to_string(ecg.size()) + " ECG signals, an ECG has at most 12");
  const std::int32_t spr = signals[ecg[0]].samplesPerRecord;
  for (std::size_t i : ecg) {
    const TEDFSignalInfo& s = signals[i];
    const std::string which = "signal " + std::to_string(i + 1) + " (" + s.label + ")";
    if (s.samplesPerRecord != spr)
      fail("the ECG signals have different sampling rates: " + std::to_string(spr) + " and " +
           std::to_string(s.samplesPerRecord) + " samples per data record (" + which + ")");
    if (s.digMax <= s.digMin) fail(which + ": the digital maximum is not above the digital minimum");
    if (s.physMax == s.physMin) fail(which + ": the physical minimum equals the physical maximum");
  }
  return ecg;
}

// The rate and the length of the recording, within what an ECG record holds.
void TEDFImportHelper::measureRecording(EcgLayout& ecg) {
  if (!(recLen > 0)) fail("the duration of a data record is not positive");
  if (recCount < 1) fail("the recording holds no data records");
  for (std::size_t i = 0; i < signals.size(); ++i) {
    const double perSecond = signals[i].samplesPerRecord / recLen;
    leadsFreq[i] = perSecond < 1e9 ? round_(perSecond) : 0;
  }
  const double rate = signals[ecg.signals[0]].samplesPerRecord / recLen;
  const double wholeRate = std::nearbyint(rate);
  if (wholeRate < 1 || std::fabs(rate - wholeRate) > 1e-6 * std::max(1.0, rate))
    fail("the sampling rate " + std::to_string(rate) + " samples per second is not a whole number");
  double seconds = std::floor(recCount * recLen + 1e-9);
  if (seconds < 1) fail("the recording is shorter than one second");
  ecg.to500 = !Q12_ENGINE && wholeRate == 400;
  const double recordRate = ecg.to500 ? 500 : wholeRate;
  const double perLead = seconds * recordRate;
  // Taking the first seconds needs one whole second within the limit.
  const double fitting = std::floor(kEDFMaxSamplesPerLead / recordRate);
  if (perLead > kEDFMaxSamplesPerLead && (!takeFirstSeconds || fitting < 1))
    fail("the recording holds " + std::to_string(static_cast<long long>(perLead)) + " samples per lead (" +
         std::to_string(static_cast<long long>(seconds)) + " s), more than the " +
         std::to_string(kEDFMaxSamplesPerLead) + " a study holds");
  if (perLead > kEDFMaxSamplesPerLead) seconds = fitting;
  // The ECG record keeps its rate and its length in seconds in 16 bits.
  if (wholeRate > 65535)
    fail("the sampling rate of " + std::to_string(static_cast<long long>(wholeRate)) +
         " samples per second is more than an ECG record holds");
  if (seconds > 65535)
    fail("the recording length of " + std::to_string(static_cast<long long>(seconds)) +
         " s is more than an ECG record holds");
  ecg.lenSec = static_cast<std::uint16_t>(seconds);
  ecg.frequency = static_cast<std::uint16_t>(wholeRate);
}

// Scale of the ECG signals: Amp_koef from the first one.
void TEDFImportHelper::readScale(const EcgLayout& ecg) {
  {
    const TEDFSignalInfo& s = signals[ecg.signals[0]];
    const UnitScale u = unitScale(s.dimension);
    Amp_koef = (s.digMax - s.digMin) * u.div / ((s.physMax - s.physMin) * u.mul);
  }
#if Q12_ENGINE
  // Digital values are kept as read and divided by one divisor later: every
  // ECG signal must have that divisor, and digital 0 must be 0 mV.
  for (std::size_t i : ecg.signals) {
    const TEDFSignalInfo& s = signals[i];
    const UnitScale u = unitScale(s.dimension);
    const double divisor = (s.digMax - s.digMin) * u.div / ((s.physMax - s.physMin) * u.mul);
    const double zeroAt = s.digMin - s.physMin * (s.digMax - s.digMin) / (s.physMax - s.physMin);
    const std::string which = "signal " + std::to_string(i + 1) + " (" + s.label + ")";
    if (std::fabs(divisor - Amp_koef) > 1e-9 * std::fabs(Amp_koef))
      fail(which + " is scaled unlike the first ECG signal");
    if (std::fabs(zeroAt) > 1.0) fail(which + ": 0 mV lies at digital " + std::to_string(zeroAt) + ", not at 0");
  }
#endif
}

// Data records: the signal blocks one after the other, 2 bytes a sample;
// the file must hold all of them.
void TEDFImportHelper::locateDataRecords(std::string_view bytes, EcgLayout& ecg) const {
  ecg.blockAt.assign(signals.size(), 0);
  ecg.recordSize = 0;
  for (std::size_t i = 0; i < signals.size(); ++i) {
    ecg.blockAt[i] = ecg.recordSize;
    ecg.recordSize += 2LL * signals[i].samplesPerRecord;
  }
  const long long dataHeld = static_cast<long long>(bytes.size()) - header_size;
  // Compared as records: the announced records times their size can pass
  // 64 bits (many signals of many samples), the records the file holds not.
  const long long recordsHeld = std::max(0LL, dataHeld) / ecg.recordSize;
  if (recordsHeld < static_cast<long long>(recCount))
    fail("truncated: the file holds " + std::to_string(recordsHeld) + " of its " + std::to_string(recCount) +
         " data records");
  const long long dataNeeded = static_cast<long long>(recCount) * ecg.recordSize;
  // Bytes beyond the announced records belong to no signal: a record count
  // that does not match the file, or something else appended to it.
  if (dataHeld > dataNeeded)
    fail("the file holds " + std::to_string(dataHeld - dataNeeded) + " bytes after its " + std::to_string(recCount) +
         " data records of " + std::to_string(ecg.recordSize) + " bytes");
}

// The ECG record: its size, start, lead groups and type, and the lead code of
// each channel (row 3 of the lead codes from the labels of the ECG signals).
std::unique_ptr<TQ12ECGObj> TEDFImportHelper::newRecord(const EcgLayout& ecg) {
  for (std::size_t j = 0; j < 12; ++j)
    leadnums[3][static_cast<long>(j)] = j < ecg.signals.size() ? leadCodeOfLabel(leadNames[ecg.signals[j]]) : 0;
  // Every ECG signal has a channel of its own: a signal the layout gives no
  // channel, or the channel of another signal, is refused (its samples
  // would be lost, or another lead's channel overwritten).
  const auto channelCount = static_cast<int>(ecg.signals.size());
  // Each lead group holds at least one signal.
  if (groupCount > channelCount)
    fail("the recording field names " + std::to_string(groupCount) + " lead groups for " +
         std::to_string(channelCount) + " ECG signal" + (channelCount == 1 ? "" : "s"));
  const int perGroup = channelCount / groupCount;
  std::vector<std::size_t> signalOfChannel(static_cast<std::size_t>(channelCount) + 1, 0);
  for (std::size_t j = 0; j < ecg.signals.size(); ++j) {
    const TEDFSignalInfo& s = signals[ecg.signals[j]];
    const std::string which = "signal " + std::to_string(ecg.signals[j] + 1) + " (\"" + s.label + "\")";
    const int c = leadnums[groupCount][static_cast<long>(j)];
    if (c < 1) fail(which + ": the label names no ECG lead");
    if (c > channelCount)
      fail(which + ": lead group " +
           std::to_string(std::min<std::size_t>(j / static_cast<std::size_t>(perGroup) + 1,
                                                static_cast<std::size_t>(groupCount))) +
           " of " + std::to_string(groupCount) + " puts it in channel " + std::to_string(c) + ", the recording has " +
           std::to_string(channelCount));
    std::size_t& other = signalOfChannel[static_cast<std::size_t>(c)];
    if (other != 0)
      fail(which + " names the lead of signal " + std::to_string(other) + " (\"" + signals[other - 1].label + "\")");
    other = ecg.signals[j] + 1;
  }

  auto rec = std::make_unique<TQ12ECGObj>();
  const auto channels = static_cast<std::uint8_t>(ecg.signals.size());
  rec->SetECGSize(channels, ecg.lenSec, ecg.frequency);
  rec->SetInputDateTime(ecgInputDateTime);
  const auto strok = static_cast<std::uint8_t>(channels / groupCount);
  rec->SetStrok(strok);
  if (strok == 4 && channels == 12) rec->SetECGType(MAIN_3GROUP_ECG);
  else if (strok == 6 && channels == 6) rec->SetECGType(WITHOUT_CHEST);
  else rec->SetECGType(MAIN_ECG);
  for (std::size_t j = 0; j < ecg.signals.size(); ++j) {
    const int pos = static_cast<int>(j) + 1;
    rec->SetLeads(pos, leadnums[groupCount][static_cast<long>(j)]);
    rec->SetSortedLeads(pos, rec->GetLeads(pos));
  }
  return rec;
}

// The first n samples of each ECG signal, in the channel of its lead code:
// the digital values as read (engine build) or in units of 0.01 mV (server
// build). The last sample of a channel repeats the one before it.
TUnPackedECG TEDFImportHelper::readSamples(std::string_view bytes, const EcgLayout& ecg, std::size_t n) const {
  const auto channels = static_cast<std::uint8_t>(ecg.signals.size());
  TUnPackedECG leads(channels, std::vector<std::int16_t>(n, 0));
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data()) + header_size;
  for (std::size_t j = 0; j < ecg.signals.size(); ++j) {
    const std::size_t i = ecg.signals[j];
    const int c = leadnums[groupCount][static_cast<long>(j)];
    if (c < 1 || c > channels) continue;
    auto& out = leads[static_cast<std::size_t>(c - 1)];
    const TEDFSignalInfo& s = signals[i];
    const auto sp = static_cast<std::size_t>(s.samplesPerRecord);
#if !Q12_ENGINE
    // value in 0.01 mV = (physMin + (d - digMin) * physRange / digRange) * mul / div,
    // computed as one ratio so that exact halves stay exact.
    const UnitScale u = unitScale(s.dimension);
    const double physRange = s.physMax - s.physMin, digRange = s.digMax - s.digMin;
    const bool integral = std::nearbyint(physRange * u.mul) == physRange * u.mul &&
                          std::nearbyint(s.physMin * u.mul) == s.physMin * u.mul &&
                          std::fabs(physRange * u.mul) < 1e12 && std::fabs(s.physMin * u.mul) < 1e12 &&
                          // both products of the exact sum stay within 64 bits
                          std::fabs(s.physMin * u.mul) * std::fabs(digRange) +
                                  (std::fabs(static_cast<double>(s.digMin)) + 32768.0) * std::fabs(physRange * u.mul) <
                              9.0e18;
#endif
    for (std::size_t r = 0; r * sp < n; ++r) {
      const unsigned char* block = data + r * static_cast<std::size_t>(ecg.recordSize) + ecg.blockAt[i];
      for (std::size_t k = 0; k < sp && r * sp + k < n; ++k) {
        const auto d = static_cast<std::int16_t>(static_cast<std::uint16_t>(block[2 * k] | (block[2 * k + 1] << 8)));
#if Q12_ENGINE
        out[r * sp + k] = d;
#else
        long long v;
        if (integral) {
          // (physMin*mul*digRange + (d - digMin)*physRange*mul) / (digRange*div), exactly
          const long long num =
              static_cast<long long>(std::nearbyint(s.physMin * u.mul)) * static_cast<long long>(digRange) +
              static_cast<long long>(d - s.digMin) * static_cast<long long>(std::nearbyint(physRange * u.mul));
          v = roundRatio(num, static_cast<long long>(digRange) * static_cast<long long>(u.div));
        } else {
          const double x = ((d - s.digMin) * physRange * u.mul) / (digRange * u.div) + s.physMin * u.mul / u.div;
          v = std::fabs(x) < 1e9 ? round_(x) : INT32_MAX;
        }
        if (v < INT16_MIN || v > INT16_MAX)
          fail("signal " + std::to_string(i + 1) + " (" + s.label + ") holds a sample of " +
               std::to_string(static_cast<double>(v) / 100) + " mV, beyond what a sample can hold");
        out[r * sp + k] = static_cast<std::int16_t>(v);
#endif
      }
    }
  }
  for (auto& lead : leads)
    if (lead.size() >= 2) lead[lead.size() - 1] = lead[lead.size() - 2];
  return leads;
}

#if !Q12_ENGINE
// A 400-Hz recording at 500 Hz: four samples give five; the record takes the
// new rate.
TUnPackedECG TEDFImportHelper::to500Hz(TQ12ECGObj& rec, const EcgLayout& ecg, const TUnPackedECG& leads) const {
  const auto channels = static_cast<std::uint8_t>(ecg.signals.size());
  rec.SetECGSize(channels, ecg.lenSec, 500);
  TUnPackedECG conv(channels, std::vector<std::int16_t>(static_cast<std::size_t>(rec.LenghtECG()), 0));
  for (std::size_t c = 0; c < channels; ++c) {
    const auto& x = leads[c];
    auto& y = conv[c];
    for (std::size_t b = 0; 4 * b + 3 < x.size() && 5 * b + 4 < y.size(); ++b) {
      const long long x0 = x[4 * b], x1 = x[4 * b + 1], x2 = x[4 * b + 2], x3 = x[4 * b + 3];
      y[5 * b] = static_cast<std::int16_t>(x0);
      y[5 * b + 1] = static_cast<std::int16_t>(roundRatio(x0 + 3 * x1, 4));
      y[5 * b + 2] = static_cast<std::int16_t>(roundRatio(x1 + x2, 2));
      y[5 * b + 3] = static_cast<std::int16_t>(roundRatio(3 * x2 + x3, 4));
      y[5 * b + 4] = static_cast<std::int16_t>(x3);
    }
  }
  return conv;
}
#endif

} // namespace Q12_NS
