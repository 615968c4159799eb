// mitedf: development command. Writes seconds [FROM, FROM + SECONDS) of a
// two-lead MIT-BIH Arrhythmia Database signal file (format 212, 360 per
// second, gain 200 per mV, baseline 1024, as record 100 of the shared
// recordings) as an EDF recording of the system's own form: the two signals
// "ECG II-Ref" and "ECG V5-Ref" at the record's own 360 per second, one
// digit 1 uV (the samples the tests read, in 0.01 mV, times ten), one-second
// data records, the patient field of the shared EDF recordings and the
// given start ("dd.mm.yy hh.mm.ss", default 01.01.99 00.00.00).
//   mitedf DAT FROM SECONDS OUT.edf [START]
// Exit code 0; 1 when the file cannot be read or ends before the span; 2 for
// a wrong command line.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/FileIO.h"
#include "tools/support/EdfBuilder.h"
#include "tools/support/EngineRecords.h"

namespace {

int number(const char* text) {
  std::size_t used = 0;
  const int v = std::stoi(text, &used);
  if (text[used] != '\0' || v < 0) throw std::invalid_argument(text);
  return v;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: mitedf DAT FROM SECONDS OUT.edf [\"dd.mm.yy hh.mm.ss\"]\n");
    return 2;
  }
  int from = 0, seconds = 0;
  try {
    from = number(argv[2]);
    seconds = number(argv[3]);
  } catch (const std::exception&) {
    std::fprintf(stderr, "mitedf: FROM and SECONDS are whole numbers of seconds\n");
    return 2;
  }
  const std::string start = argc == 6 ? argv[5] : "01.01.99 00.00.00";
  if (start.size() != 17 || start[8] != ' ' || seconds < 1) {
    std::fprintf(stderr, "mitedf: SECONDS is at least 1 and START reads \"dd.mm.yy hh.mm.ss\"\n");
    return 2;
  }
  try {
    const testsupport::SampleTable t = testsupport::mitdb100(argv[1], from, seconds);
    testsupport::EdfRecipe recipe;
    recipe.patient = "X M 01-JAN-1900 X";
    recipe.startDate = start.substr(0, 8);
    recipe.startTime = start.substr(9, 8);
    recipe.records = seconds;
    const char* leads[] = {"II", "V5"};
    for (std::size_t c = 0; c < 2; ++c) {
      std::vector<std::int16_t> uv;
      for (const int v : t.channels[c]) uv.push_back(static_cast<std::int16_t>(10 * v));
      recipe.signals.push_back(testsupport::systemSignal(leads[c], t.rate, std::move(uv)));
    }
    plat::writeFileAtomic(argv[4], testsupport::buildEdf(recipe));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mitedf: %s\n", e.what());
    return 1;
  }
  return 0;
}
