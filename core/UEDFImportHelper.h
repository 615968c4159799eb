// Reader of ECG recordings in EDF or EDF+ form (the system's own EDF files
// and those of outside devices) into a new ECG record.
//
// The server's build stores samples in units of 0.01 mV, scaled per signal
// by its physical and digital range and its physical dimension (mV, uV, V);
// a 400 Hz recording becomes 500 Hz. The engine's build stores the digital
// values as read; its sample loader divides them by Amp_koef, the digits per
// 0.01 mV, so it refuses recordings whose ECG signals do not share one scale
// with zero at digital 0.
//
// Every fault of the file (empty, truncated or longer than its data
// records, not EDF: a version other than "0", fields that are not numbers
// as EDF writes them, decimal with a "." point (a "," is taken for it in the
// record duration alone); no ECG signal, more than 12,
// ECG signals of different rates, a rate that is not a whole number, a zero
// scale, more lead groups than ECG signals, more samples than a study holds
// (unless the reader is told to take the first of them), a rate or length
// beyond the record's 16-bit fields) raises EEDFImportError naming the
// file; no record is made then.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/Build.h"
#include "core/Q12ECG.h"
#include "platform/Checked.h"

namespace Q12_NS {

class EEDFImportError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Samples per lead a study record holds (its signal tables).
#if Q12_ENGINE
inline constexpr std::int32_t kEDFMaxSamplesPerLead = 70000;
#else
inline constexpr std::int32_t kEDFMaxSamplesPerLead = 60000;
#endif

// The most bytes of an EDF file read: twelve ECG signals of the samples a
// study holds (1.44 MB) with their header and annotation signals come
// nowhere near it.
inline constexpr std::uint64_t kEDFMaxFileBytes = 64u << 20;

// What the header says of one signal.
struct TEDFSignalInfo {
  std::string label;      // as written, trimmed
  std::string dimension;  // physical dimension, trimmed
  double physMin = 0, physMax = 0;
  std::int32_t digMin = 0, digMax = 0;
  std::int32_t samplesPerRecord = 0;
  bool annotation = false;
  double unitsPerPhys = 100;  // units of 0.01 mV per physical unit (by dimension)
};

class TEDFImportHelper {
public:
  TEDFImportHelper();
  ~TEDFImportHelper();
  TEDFImportHelper(const TEDFImportHelper&) = delete;
  TEDFImportHelper& operator=(const TEDFImportHelper&) = delete;

  // Reads the file's recording; returns 1. The file is outside input, read
  // by the rule of plat::InputFile: a file that cannot be opened, is no
  // regular file under its own name (a link at its name) or holds more than
  // kEDFMaxFileBytes raises plat::FileError, a file that is not a readable
  // ECG recording EEDFImportError.
  std::int32_t readEDF(const std::string& FileName);
  // Reads the recording from the stream's position to its end; returns 1.
  std::int32_t readEDFfromStream(std::istream& Stream);

  TQ12ECGObj* getQ12ECG() const { return q12ECGObj.get(); }
  const std::string& getPacInfo() const { return patInfo; }
  double getInputDT() const { return ecgInputDateTime; }
  const std::vector<std::string>& getLeadNames() const { return leadNames; }
  void destroyQ12ECG() { q12ECGObj.reset(); }

  std::unique_ptr<TQ12ECGObj> q12ECGObj;  // record of the last read
  std::string patInfo;                    // patient field, trimmed
  std::string recordingInfo;              // recording field, trimmed
  std::int32_t header_size = 0;
  std::int32_t recCount = 0;  // data records
  double recLen = 0;          // duration of a data record in seconds
  std::int32_t LeadCount = 0; // signals, annotation signals included
  std::int32_t AnnotationsCount = 0;
  std::vector<std::string> leadNames;   // labels without "ECG " and "-Ref", file order
  std::vector<std::int32_t> recLength;  // samples per data record, per signal
  std::vector<std::int32_t> leadsFreq;  // samples per second, per signal
  std::int32_t groupCount = 1;
  // Lead code of the ECG signal at each position (0..11), by group count.
  plat::Arr2<std::uint8_t, 1, 3, 0, 11> leadnums;
  std::vector<double> leadkoeff;  // physical units per digit, per signal
  double ecgInputDateTime = 0;
  std::int32_t Digit_max = 0;
  double Val_Max = 0;
  std::int32_t Digit_min = 0;
  double Val_min = 0;
  double Amp_koef = 1;  // digits per 0.01 mV of the ECG signals
  std::vector<TEDFSignalInfo> signals;
  // A recording of more samples per lead than a study holds
  // (kEDFMaxSamplesPerLead, counted at the rate of the record made) is
  // refused; when this is set, the record holds its first whole seconds
  // within that limit instead. The file must still hold all its data
  // records.
  bool takeFirstSeconds = false;

private:
  struct EcgLayout;
  // The read of a file's bytes, step by step in this order; each step fails
  // on what its part of the file gets wrong.
  void read(std::string_view bytes);
  void readFixedHeader(std::string_view bytes);
  void readLeadGroups();
  void readStart(std::string_view startDate, std::string_view startTime);
  void readSignalHeaders(std::string_view bytes);
  std::vector<std::size_t> selectEcgSignals() const;
  void measureRecording(EcgLayout& ecg);
  void readScale(const EcgLayout& ecg);
  void locateDataRecords(std::string_view bytes, EcgLayout& ecg) const;
  std::unique_ptr<TQ12ECGObj> newRecord(const EcgLayout& ecg);
  TUnPackedECG readSamples(std::string_view bytes, const EcgLayout& ecg, std::size_t n) const;
#if !Q12_ENGINE
  TUnPackedECG to500Hz(TQ12ECGObj& rec, const EcgLayout& ecg, const TUnPackedECG& leads) const;
#endif
  std::int32_t intField(std::string_view v, const char* what) const;
  double realField(std::string_view v, const char* what, bool commaPoint = false) const;
  [[noreturn]] void fail(const std::string& what) const;
  std::string source_ = "EDF data";
};

} // namespace Q12_NS
