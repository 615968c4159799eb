// A study record for the protocol layout made from an EDF recording the way
// the registration leaves it: the recording's samples (0.01 mV) at its own
// rate in both signal arrays, twelve leads in the standard layout, and a
// patient with a Cyrillic name. For tests and benchmarks that link the
// server library.
#pragma once
#include <algorithm>
#include <stdexcept>
#include <string>

#include "core/UEDFImportHelper.h"
#include "platform/DateTime.h"
#include "service/record/PacientInfo.h"

namespace testsupport {

inline void loadProtocolStudy(q12::TPacientInfo& P, const std::string& edfFile) {
  q12::TEDFImportHelper edf;
  edf.readEDF(edfFile);
  const q12::TQ12ECGObj& ecg = *edf.getQ12ECG();
  const int rate = ecg.Frequency();
  if (rate <= 0 || ecg.LeadsCount() != 12) throw std::runtime_error("not a 12-lead recording: " + edfFile);
  P.mainFrequency = rate;
  P.LenghtECGSec = std::min<int>(ecg.LenghtECGSec(), 60000 / rate);
  P.LeadsCount = 12;
  const long n = static_cast<long>(P.LenghtECGSec) * rate;
  for (int lead = 1; lead <= 12; ++lead)
    for (long i = 1; i <= n; ++i) {
      const std::int16_t v = ecg.GetECG(lead, static_cast<std::int32_t>(i));
      P.FT_WithOut_Filter[lead][i] = v;
      P.FT_With_Filter[lead][i] = v;
      P.FECG.data[lead][i] = v;
    }
  P.FOO.Strok1 = 6;
  P.FOO.ecg_type = 1;
  for (long i = 1; i <= 12; ++i) {
    P.FOO.Ot1[i] = static_cast<std::int16_t>(i);
    P.FECG.numotv[i] = static_cast<std::int16_t>(i);
  }
  P.FECG.strok = 6;
  P.SetPacientNum(4711);
  P.SetFIO("Иванова Мария Петровна");
  P.SetSex(q12::TSex::sFemale);
  P.SetBirthday(plat::encodeDate(1943, 5, 17));
  P.SetBirthYear(1943);
  P.SetInputDate(plat::encodeDate(2024, 3, 5) + plat::encodeTime(10, 20, 0, 0));
  P.Card = "К-15";
}

} // namespace testsupport
