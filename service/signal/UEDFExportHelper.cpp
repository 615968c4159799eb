/*
 * Builds an EDF file in memory from a private ECG copy and the referenced study record. An ECG
 * must be set first: all the builders read it through one accessor that throws when there is none.
 * The JSON builder calls the Base64 builder, which calls the file builder, which calls the header
 * builder, so a refusal in the header stops the whole chain before a sample is written. Header and
 * sample area both take their sizes from the ECG's lead count, seconds and frequency, which keeps
 * the declared and the written lengths equal.
 */
#include "service/signal/UEDFExportHelper.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <span>

#include "platform/Base64.h"
#include "platform/Checked.h"
#include "platform/Cp1251.h"
#include "platform/DateTime.h"

namespace q12 {

namespace {

// Both header parts come in this size: the fixed fields add up to 8+80+80+16+8+44+8+8+4 = 256, and
// the fields of one signal to 16+80+5x8+80+8+32 = 256. A changed field width breaks the declared
// header size and the start of the samples.
constexpr std::size_t kBlock = 256;
constexpr int kMaxSignals = 12;
// One digital unit is 1 uV; the declared range is +-12 mV.
constexpr int kDigitalMin = -12000;
// Both limits fit 16 bits, so a clamped sample survives the cast to int16 unchanged.
constexpr int kDigitalMax = 12000;

// Label names by lead code: 1..12 the standard leads, 13..15 the Nehb
// leads D, A, J.
std::string_view EDFLeadName(int code) {
  static constexpr std::string_view names[] = {"I",  "II", "III", "AVR", "AVL", "AVF", "V1", "V2",
                                               "V3", "V4", "V5",  "V6",  "D",   "A",   "J"};
  // Tested before the table is indexed; code 0, a lead without a code, is refused here too.
  if (code < 1 || code > 15) throw EEDFExportError("EDF writer: no lead name for lead code " + std::to_string(code));
  return names[code - 1];
}

// The value left-aligned in a field of `width` characters; a longer value
// would move every later field, so it is refused.
void put(std::string& header, std::string_view value, std::size_t width, const char* what) {
  if (value.size() > width)
    throw EEDFExportError("EDF writer: the " + std::string(what) + " \"" + std::string(value) +
                          "\" is longer than its " + std::to_string(width) + "-character field");
  header.append(value);
  header.append(width - value.size(), ' ');
}

std::string number(long long v) { return std::to_string(v); }

// The description the engine request gives an ECG of this type code.
std::string descriptionOfType(std::int8_t ecgType) {
  switch (ecgType) {
    case 13: return "Дополнительное ЭКГ исследование в 3-х отведениях";
    case 14: return "Регистрация ЭКГ в одном отведении для оценки ритма";
    case 15: return "ЭКГ по Небу";
    case 16: return "Медикаментозные пробы при ЭКГ";
    case 17: return "Ортостатическая проба при ЭКГ";
    case 18: return "Функциональная проба при ЭКГ с бегом на месте";
    case 19: return "Физическая нагрузка в виде 20 приседаний";
    default: return "ЭКГ в 12-ти отведениях";
  }
}

} // namespace

// Only a reference is kept, so changes to the study after construction show up in the next header
// or JSON item.
TEDFExportHelper::TEDFExportHelper(const TPacientInfo& study) : study_(study) {}
TEDFExportHelper::~TEDFExportHelper() = default;

// The flag switches the header to the "pat" form for the rest of the writer's life; the number
// printed there still comes from the study record, not from this row.
void TEDFExportHelper::includePatientData(const TPatient& patInfo) {
  patData = std::make_unique<TPatient>();
  patData->CloneOf(patInfo);
  incpatdata = true;
}

void TEDFExportHelper::setQ12ECG(TQ12ECGObj& ecg) {
  q12ECGObj = std::make_unique<TQ12ECGObj>();
  q12ECGObj->Clone(&ecg);
  // A clone goes through the stored form, which starts every lead at 0 and
  // limits its steps: the file carries the recorded samples themselves.
  const bool filter = ecg.Filter();
  ecg.SetFilter(false);
  // A negative length becomes 0 here, since the cast to an unsigned size would turn it into a huge
  // allocation.
  const auto n = static_cast<std::size_t>(std::max(ecg.LenghtECG(), 0));
  TUnPackedECG samples(ecg.LeadsCount(), std::vector<std::int16_t>(n));
  for (std::size_t c = 0; c < samples.size(); ++c)
    for (std::size_t k = 0; k < n; ++k)
      samples[c][k] = ecg.GetECG(static_cast<int>(c) + 1, static_cast<std::int32_t>(k) + 1);
  ecg.SetFilter(filter);
  // Has to follow the clone, whose samples it replaces; the other properties stay as cloned.
  q12ECGObj->AssignECG(samples);
}

const TQ12ECGObj& TEDFExportHelper::ecg() const {
  if (!q12ECGObj) throw EEDFExportError("EDF writer: no ECG was given");
  return *q12ECGObj;
}

// Example: a three-lead record with codes 13, 14, 15 and no display order. Signal 2 has code 14,
// which exceeds 3 channels, so the search returns channel 2. In a twelve-lead record, code 7 is
// returned directly as channel 7.
int TEDFExportHelper::channelOf(int signal) const {
  const TQ12ECGObj& e = ecg();
  bool sorted = false;
  for (int c = 1; c <= e.LeadsCount(); ++c) sorted = sorted || e.GetSortedLeads(c) != 0;
  const int code = sorted ? e.GetSortedLeads(signal) : e.GetLeads(signal);
  // The system's layouts keep lead code c in channel c. A code beyond the
  // record's channels (the Nehb leads D, A, J of a three-lead record) is
  // read from the channel that carries it.
  if (code > e.LeadsCount())
    for (int c = 1; c <= e.LeadsCount(); ++c)
      if (e.GetLeads(c) == code) return c;
  return code;
}

std::string TEDFExportHelper::createEDFHeaderString(bool oneSecond) const {
  const TQ12ECGObj& e = ecg();
  const int ns = e.LeadsCount();
  if (ns < 1 || e.LenghtECGSec() < 1 || e.Frequency() < 1)
    throw EEDFExportError("EDF writer: the ECG has no samples to write");
  if (ns > kMaxSignals)
    throw EEDFExportError("EDF writer: the ECG has " + std::to_string(ns) +
                          " leads, an EDF file of the system holds at most 12");

  std::string patient = " _";
  if (incpatdata) {
    char num[24];
    // Pads with zeros to five digits and keeps longer numbers whole: 42 gives "pat00042_A_B_".
    std::snprintf(num, sizeof num, "%.5u", static_cast<unsigned>(study_.PacientNum()));
    patient = std::string("pat") + num + "_A_B_";
  }
  // Any sex text other than this exact letter, an empty one included, is written as F.
  patient += study_.SexS() == "М" ? "M_" : "F_";
  patient += plat::dateToStr(study_.Birthday()) + "_";

  // No row count means a single column. Twelve leads in 6 rows give 2 groups, in 4 rows 3 groups;
  // with one group the recording field stays blank.
  const int strok = e.Strok() == 0 ? ns : e.Strok();
  const int groups = ns / strok;
  // The group texts name twelve leads: they are written only where the
  // record holds those twelve, so a reader never looks for a lead that is
  // not there.
  std::string recording;
  if (ns == 12 && groups == 2) recording = "G G1(I,II,III,V1,V2,V3) G2(R,L,F,V4,V5,V6)";
  if (ns == 12 && groups == 3) recording = "G G1(I,II,V1,V2) G2(III,R,V3,V4) G3(L,F,V5,V6)";

  // Every second of the ECG is written: the fields say so in both modes.
  const long long seconds = e.LenghtECGSec();
  // Records times samples per record is the same in both modes: 10 s at 500 Hz is 10 records of
  // 500 or 1 record of 5000.
  const long long perRecord = oneSecond ? e.Frequency() : seconds * e.Frequency();

  std::string h;
  h.reserve(kBlock * static_cast<std::size_t>(ns + 1));
  put(h, "0", 8, "version");
  put(h, patient, 80, "patient identification");
  put(h, recording, 80, "recording identification");
  // EDF's start date and start time are adjacent 8-character fields; the pattern has no space
  // between them, so one 16-character value fills both.
  put(h, plat::formatDateTime("dd.mm.yyhh.nn.ss", study_.InputDate()), 16, "start date and time");
  put(h, number(kBlock * static_cast<long long>(ns + 1)), 8, "number of header bytes");
  put(h, "", 44, "reserved field");
  put(h, number(oneSecond ? seconds : 1), 8, "number of data records");
  put(h, number(oneSecond ? 1 : seconds), 8, "duration of a data record");
  put(h, number(ns), 4, "number of signals");
  // EDF stores signal headers field by field: all labels, then all transducer types, and so on.
  // Writing one signal's fields together would make the header unreadable.
  auto each = [&](auto value, std::size_t width, const char* what) {
    for (int i = 1; i <= ns; ++i) put(h, value(i), width, what);
  };
  each(
      [&](int i) {
        const int sorted = e.GetSortedLeads(i);
        return "ECG " + std::string(EDFLeadName(sorted != 0 ? sorted : e.GetLeads(i))) + "-Ref";
      },
      16, "label");
  each([](int) { return std::string(); }, 80, "transducer type");
  each([](int) { return std::string("mV"); }, 8, "physical dimension");
  each([](int) { return std::string("-12.0"); }, 8, "physical minimum");
  each([](int) { return std::string("12.0"); }, 8, "physical maximum");
  each([](int) { return number(kDigitalMin); }, 8, "digital minimum");
  each([](int) { return number(kDigitalMax); }, 8, "digital maximum");
  each([](int) { return std::string("NF:off"); }, 80, "prefiltering");
  each([&](int) { return number(perRecord); }, 8, "number of samples per data record");
  each([](int) { return std::string(); }, 32, "reserved field");
  return h;
}

// Works on the unsigned bit pattern: -2 is 0xFFFE and gives FE, then FF. The buffer is never
// grown; a position outside it throws std::out_of_range.
void TEDFExportHelper::writeInt16LE(std::int16_t value, std::string& buffer, std::size_t position) {
  const auto u = static_cast<std::uint16_t>(value);
  buffer.at(position) = static_cast<char>(u & 0xFF);
  buffer.at(position + 1) = static_cast<char>(u >> 8);
}

std::string TEDFExportHelper::createEDFStream(std::int32_t startOffset, std::int32_t endSecond, bool oneSecond) {
  startsec = startOffset;
  endsec = endSecond;
  // Built first because its checks guarantee at least one lead, one second and a positive
  // frequency for the size arithmetic below.
  const std::string header = createEDFHeaderString(oneSecond);
  const TQ12ECGObj& e = ecg();
  const int ns = e.LeadsCount();
  const long long freq = e.Frequency();
  const long long seconds = e.LenghtECGSec();
  const int scale = e.Amplitude() == 1000 ? 1 : 10;

  std::string file = plat::toCp1251(header);
  const std::size_t dataAt = kBlock * static_cast<std::size_t>(ns + 1);
  // The file gets its final size at once, as the sample writer only overwrites. Twelve leads of 10
  // s at 500 Hz need 3328 + 120000 bytes.
  file.resize(dataAt + static_cast<std::size_t>(ns * seconds * freq * 2), '\0');
  // Channels are looked up once per signal rather than per sample; element 0 is unused because
  // signals count from 1.
  std::vector<int> channel(static_cast<std::size_t>(ns) + 1);
  for (int i = 1; i <= ns; ++i) channel[static_cast<std::size_t>(i)] = channelOf(i);

  std::size_t at = dataAt;
  auto sample = [&](int signal, long long position) {
    // Positions count from 1. A negative offset can lead below that and a large one past 32 bits;
    // both give silence instead of a wrapped position.
    const long long v = position < 1 || position > INT32_MAX
                            ? 0
                            : static_cast<long long>(e.GetECG(channel[static_cast<std::size_t>(signal)],
                                                              static_cast<std::int32_t>(position))) *
                                  scale;
    // Example: a stored 1500 at scale 10 becomes 15000 and is written as 12000.
    writeInt16LE(static_cast<std::int16_t>(std::clamp<long long>(v, kDigitalMin, kDigitalMax)), file, at);
    at += 2;
  };
  if (oneSecond) {
    // The nesting order is the file layout: within each record, all samples of signal 1, then
    // signal 2. At 500 Hz and offset 0, the third record starts at position 1001.
    for (long long r = 0; r < seconds; ++r)
      for (int i = 1; i <= ns; ++i)
        for (long long k = 1; k <= freq; ++k) sample(i, startOffset + r * freq + k);
  } else {
    for (int i = 1; i <= ns; ++i)
      for (long long k = 1; k <= seconds * freq; ++k) sample(i, startOffset + k);
  }
  return file;
}

std::string TEDFExportHelper::createEDFBase64String(std::int32_t startOffset, std::int32_t endSecond, bool oneSecond) {
  const std::string file = createEDFStream(startOffset, endSecond, oneSecond);
  return plat::base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
}

std::string TEDFExportHelper::createEDFJSON(std::int32_t num) {
  const TQ12ECGObj& e = ecg();
  const Ishod ish = study_.ish();
  // Code 21 in either diagnosis field marks the ECG as paced.
  const bool paced = ish.kd1 == 21 || ish.kd2 == 21;
  // The ordered variant keeps the keys in the order of assignment; the plain json type would sort
  // them.
  nlohmann::ordered_json item;
  item["Id"] = std::to_string(num);
  item["InputDateTime"] = plat::formatDateTime("dd.mm.yyyy hh:nn:ss", study_.InputDate());
  item["Description"] = descriptionOfType(static_cast<std::int8_t>(e.ECGType()));
  item["PrintFrom"] = "1";
  item["Type"] = "12";
  item["ivr"] = paced ? "1" : "0";
  // This call also overwrites the writer's start offset and end second.
  item["Data"] = createEDFBase64String(0, std::min<std::int32_t>(e.LenghtECGSec(), 10), true);
  item["predInputDateTime"] = "";
  item["predDescription"] = "";
  item["predType"] = "";
  item["predData"] = "";
  return item.dump();
}

} // namespace q12
