// Unit UEDFExportHelper: the EDF writer TEDFExportHelper. It turns one ECG
// record plus the study loaded into the analysis object into an EDF file in
// the system's exchange form (the form the EDF reader TEDFImportHelper and
// the engine's request import read): one header of (signals + 1) x 256 ASCII
// bytes, then 16-bit little-endian samples in units of 1 uV, every signal
// labelled "ECG <lead>-Ref" over -12.0 .. 12.0 mV and -12000 .. 12000.
//
// The header's dates, sex and study number come from the study record given
// to the writer (its registration stamp, birth date, sex letter and
// number), never from the ECG record: load the study into it first.
#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/Q12ECG.h"
#include "core/UPatient.h"
#include "service/record/PacientInfo.h"

namespace q12 {

// An ECG that cannot be written in the form: no samples, more than 12
// leads, or a header value that does not fit its field.
class EEDFExportError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TEDFExportHelper {
public:
  // `study` is the study record the header is taken from; it must outlive
  // the writer.
  explicit TEDFExportHelper(const TPacientInfo& study);
  ~TEDFExportHelper();
  TEDFExportHelper(const TEDFExportHelper&) = delete;
  TEDFExportHelper& operator=(const TEDFExportHelper&) = delete;

  // A copy of the patient row is kept and the patient text carries the
  // study number ("pat" + at least five digits + "_A_B_" ...).
  void includePatientData(const TPatient& patInfo);
  // The writer's own copy of the ECG (replacing an earlier one).
  void setQ12ECG(TQ12ECGObj& ecg);

  // The header text. One-second mode: one data record per second of the
  // ECG; otherwise a single record holding the whole ECG.
  std::string createEDFHeaderString(bool oneSecond) const;
  // The whole file: header, then every second of the ECG (LenghtSec x
  // Frequency samples of each lead, whatever the end second). Sample k of a
  // record is the ECG's sample at startOffset + (record x Frequency) + k in
  // one-second mode and at startOffset + k in single-record mode; positions
  // beyond a lead give 0. Samples are scaled to uV (x 10, unless the ECG's
  // Amplitude is 1000) and held to the declared digital range.
  // EEDFExportError as described above.
  std::string createEDFStream(std::int32_t startOffset, std::int32_t endSecond, bool oneSecond);
  // The file's bytes in standard Base64 as one line.
  std::string createEDFBase64String(std::int32_t startOffset, std::int32_t endSecond, bool oneSecond);
  // The engine request item of this ECG with "Id" num (its JSON text): the
  // study's registration time, the ECG kind, the pacemaker mark from the
  // study's diagnosis codes and the ECG's first ten seconds (in fact every
  // second) as a one-second-record EDF in Base64.
  std::string createEDFJSON(std::int32_t num);

  // Low byte at position, high byte at position + 1.
  static void writeInt16LE(std::int16_t value, std::string& buffer, std::size_t position);

  // Start offset and end second of the last file built.
  std::int32_t startsec = 0;
  std::int32_t endsec = 0;

private:
  const TPacientInfo& study_;
  std::unique_ptr<TQ12ECGObj> q12ECGObj;
  bool incpatdata = false;
  std::unique_ptr<TPatient> patData;

  // Channel read for signal i (1-based): its display-order code when any
  // channel has one, else its lead code (lead code c lies in channel c; a
  // code beyond the channels is looked up among the channels' codes).
  int channelOf(int signal) const;
  const TQ12ECGObj& ecg() const;
};

} // namespace q12
