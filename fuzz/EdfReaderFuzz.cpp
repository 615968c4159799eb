// Fuzz target: the EDF reader of the server build on any bytes. A file that
// is not a readable ECG recording must raise EEDFImportError and leave no
// record; a file that is read must give a record that holds what it says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "core/UEDFImportHelper.h"

// Where the samples read go, so that the reads stay in the program.
volatile long long sampleSum = 0;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
  q12::TEDFImportHelper reader;
  try {
    reader.readEDFfromStream(in);
  } catch (const q12::EEDFImportError&) {
    if (reader.getQ12ECG() != nullptr) std::abort();  // a failed read leaves a record behind
    return 0;
  }
  const q12::TQ12ECGObj* ecg = reader.getQ12ECG();
  if (ecg == nullptr || ecg->LeadsCount() < 1 || ecg->LeadsCount() > 12) std::abort();
  // Every sample of every lead is there to be read.
  long long sum = 0;
  for (int c = 1; c <= ecg->LeadsCount(); ++c)
    for (std::int32_t i = 1; i <= ecg->LenghtECG(); ++i) sum += ecg->GetECG(c, i);
  sampleSum = sum;
  return 0;
}
