// The two files of an MIT-BIH Arrhythmia Database record that the tests and
// development commands read: the signal file of two channels in format 212
// (two 12-bit samples packed in three bytes) and the annotation file of the
// MIT format (the beat labels of the reference).
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

// The samples of channels 0 and 1 of a format-212 signal file, from sample
// pair `first` (0-based) for `count` pairs (fewer where the file ends), as
// signed ADC values before the baseline is taken off.
inline std::vector<std::vector<int>> mit212Samples(const std::string& bytes, std::size_t first, std::size_t count) {
  std::vector<std::vector<int>> out(2);
  for (std::size_t pair = first; pair < first + count && 3 * pair + 2 < bytes.size(); ++pair) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + 3 * pair);
    int s0 = b[0] | ((b[1] & 0x0f) << 8);
    int s1 = b[2] | ((b[1] & 0xf0) << 4);
    if (s0 > 2047) s0 -= 4096;
    if (s1 > 2047) s1 -= 4096;
    out[0].push_back(s0);
    out[1].push_back(s1);
  }
  return out;
}

// One beat of an MIT annotation file: its sample (at the record's rate,
// from 0) and its MIT code (1 normal, 5 ventricular premature, 8 atrial
// premature, ...).
struct MitBeat {
  long sample;
  int code;
};

// The beats of an MIT annotation file; the annotations that are no beat
// (rhythm changes, comments, noise) are left out.
inline std::vector<MitBeat> mitBeats(const std::string& bytes) {
  auto word = [&](std::size_t i) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[i]) |
                                 (static_cast<unsigned char>(bytes[i + 1]) << 8));
  };
  std::vector<MitBeat> out;
  long time = 0;
  for (std::size_t i = 0; i + 1 < bytes.size();) {
    const unsigned w = word(i), type = w >> 10, value = w & 0x3ff;
    i += 2;
    if (type == 0 && value == 0) break;  // the end of the file
    if (type == 59) {                    // SKIP: a 32-bit interval follows, high word first
      if (i + 3 >= bytes.size()) break;
      time += static_cast<long>((word(i) << 16) | word(i + 2));
      i += 4;
    } else if (type == 63) {  // AUX: `value` bytes of text, padded to even
      i += (value + 1) & ~1u;
    } else if (type < 59) {  // NUM, SUB and CHN (60..62) carry no time
      time += value;
      const bool beat =
          (type >= 1 && type <= 13) || type == 25 || type == 30 || type == 34 || type == 35 || type == 38 || type == 41;
      if (beat) out.push_back({time, static_cast<int>(type)});
    }
  }
  return out;
}

} // namespace testsupport
