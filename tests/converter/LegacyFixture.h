// A writer of legacy data folders for the converter's tests, independent of
// the converter's own record structures: every field is put at its byte
// offset, texts in code page 866, signals packed from 0 in groups of eight.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Cp866.h"
#include "tests/support/TestSupport.h"
#include "tools/support/SyntheticEcg.h"

namespace fixture {

// Turns registrations given as plain fields into the byte images of legacy files. A test fills a
// vector and calls write; encode then appends one fixed-size record per registration to each of
// seven strings, so registration k sits at k times the record size in every file. Diagnosis names
// and statistics are separate files with their own calls. No state is kept between calls. The
// field writers change bytes in place, so the caller must first size the record and fill it with
// zeros.
struct Registration {
  std::string fio = "ИВАНОВ ИВАН ИВАНОВИЧ";
  int birthYear = 56;
  std::string gender = "М";
  int dni = 0, ads = 120, add = 80;
  std::string mip, address = "УЛ. ЛЕНИНА 5", area = "УЧАСТОК 3", doctor = "ПЕТРОВА";
  int kd1 = 0, kd2 = 0;
  std::string comment = "контроль";
  int regTime = 615;  // 10:15
  int longLead = 0, testKind = 0, kons = 0, medik = 0, longRate = 0, testNehb = 0;
  int regYear = 98, regMonth = 3, regDay = 15;
  int strok = 3, ecgType = 1;
  std::array<int, 12> leads{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  int cito = 0;
  std::array<int, 10> zakl{};
  std::vector<std::vector<std::int16_t>> main;  // 12 positions x 2500 (empty: synthetic)
  std::vector<std::int16_t> strip;              // 7500 (empty: zeros)
  std::vector<std::vector<std::int16_t>> test;  // 3 x 1248 (empty: zeros)
};

// Low byte first. Only the low 16 bits are kept, negatives in two's complement: -12000 becomes
// 0x20, 0xD1.
inline void put16(std::string& b, std::size_t at, int v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void putStr(std::string& b, std::size_t at, std::size_t capacity, const std::string& utf8) {
  // The cut comes after the conversion, when a character is one byte, so it cannot split a
  // two-byte UTF-8 letter. A field takes capacity + 1 bytes: the name at 2 with capacity 20 ends
  // at 22, just before the birth year at 23.
  const std::string oem = plat::toCp866(utf8).substr(0, capacity);
  b[at] = static_cast<char>(oem.size());
  b.replace(at + 1, oem.size(), oem);
}

// The packed block of n samples, the running value starting at 0.
inline std::string pack(const std::vector<std::int16_t>& s, std::size_t n) {
  // One sign byte per group, a partial last group included, plus one byte per sample: 2,500
  // samples take 313 + 2,500 = 2,813 bytes.
  std::string out((n + 7) / 8 + n, '\0');
  int acc = 0;
  std::size_t flagAt = 0;
  for (std::size_t t = 0; t < n; ++t) {
    // A group is nine bytes with the sign byte first: sample 17 has its sign in byte 18 and its
    // magnitude in byte 20.
    if (t % 8 == 0) flagAt = t / 8 * 9;
    const int v = t < s.size() ? s[t] : 0;
    const int d = v - acc;
    const int m = std::min(d < 0 ? -d : d, 255);
    if (d < 0) out[flagAt] = static_cast<char>(out[flagAt] | (1 << (t % 8)));
    // The sum advances by the clipped step, as a decoder's does, so the part cut off is carried
    // into the next sample: 300, 300 is packed as 255, then 45.
    acc += d < 0 ? -m : m;
    out[flagAt + 1 + t % 8] = static_cast<char>(m);
  }
  return out;
}

// Twelve positions of 2,500 samples of a synthetic ECG (seed varies the rhythm).
inline std::vector<std::vector<std::int16_t>> syntheticMain(unsigned seed) {
  testsupport::SyntheticEcgShape shape;
  shape.seed = seed;
  shape.rrSeconds = 0.7 + 0.05 * (seed % 5);
  const auto ecg = testsupport::makeSyntheticEcg(shape);
  std::vector<std::vector<std::int16_t>> out(12, std::vector<std::int16_t>(2500));
  for (int l = 0; l < 12; ++l)
    for (int t = 0; t < 2500; ++t) out[l][t] = static_cast<std::int16_t>(ecg.channels[l][t]);
  // III and aVL as the record rebuilds them.
  for (int t = 0; t < 2500; ++t) {
    // encode stores neither position 3 nor position 5, so other values here would not survive a
    // round trip.
    out[2][t] = static_cast<std::int16_t>(out[1][t] - out[0][t]);
    out[4][t] = static_cast<std::int16_t>(-out[3][t] - out[5][t]);
  }
  return out;
}

struct Files {
  std::string dan, ekg2, ekgd, ekgp, otv, kat, dgncodes;
};

inline Files encode(const std::vector<Registration>& regs) {
  Files f;
  // Positions counted from 1, in the order of storage. Ten blocks of 2,813 bytes make a record of
  // 28,130.
  static const int channels[10] = {1, 2, 7, 8, 9, 10, 11, 12, 4, 6};
  unsigned seed = 1;
  for (const auto& r : regs) {
    std::string dan(142, '\0');
    put16(dan, 0, r.dni);
    putStr(dan, 2, 20, r.fio);
    put16(dan, 23, r.birthYear);
    putStr(dan, 25, 1, r.gender);
    put16(dan, 27, r.ads);
    put16(dan, 29, r.add);
    putStr(dan, 31, 13, r.mip);
    putStr(dan, 45, 25, r.address);
    putStr(dan, 71, 13, r.area);
    putStr(dan, 85, 13, r.doctor);
    put16(dan, 99, r.kd1);
    put16(dan, 101, r.kd2);
    putStr(dan, 103, 24, r.comment);
    put16(dan, 128, r.regTime);
    put16(dan, 130, r.longLead);
    put16(dan, 132, r.testKind);
    put16(dan, 134, r.kons);
    put16(dan, 136, r.medik);
    put16(dan, 138, r.longRate);
    put16(dan, 140, r.testNehb);
    f.dan += dan;
    // The seed moves on only for registrations without samples of their own; the first of these
    // gets syntheticMain(1) wherever it stands in the list.
    const auto main = r.main.empty() ? syntheticMain(seed++) : r.main;
    for (int c : channels) f.ekg2 += pack(main[c - 1], 2500);
    std::vector<std::int16_t> strip = r.strip;
    strip.resize(7500, 0);
    for (int b = 0; b < 3; ++b)
      f.ekgd += pack(std::vector<std::int16_t>(strip.begin() + b * 2500, strip.begin() + (b + 1) * 2500), 2500);
    // A test that is not empty must have three rows; a short row is continued with zero samples.
    for (int i = 0; i < 3; ++i) f.ekgp += pack(r.test.empty() ? std::vector<std::int16_t>{} : r.test[i], 1248);
    std::string otv(32, '\0');
    put16(otv, 0, r.strok);
    for (int i = 0; i < 12; ++i) put16(otv, 2 + 2 * i, r.leads[i]);
    put16(otv, 30, r.ecgType);
    f.otv += otv;
    std::string kat(11, '\0');
    kat[6] = static_cast<char>(r.regYear);
    kat[7] = static_cast<char>(r.regMonth);
    kat[8] = static_cast<char>(r.regDay);
    f.kat += kat;
    std::string dgn(11, '\0');
    dgn[0] = static_cast<char>(r.cito);
    for (int i = 0; i < 10; ++i) dgn[1 + i] = static_cast<char>(r.zakl[i]);
    f.dgncodes += dgn;
  }
  return f;
}

inline void write(const std::filesystem::path& folder, const std::vector<Registration>& regs) {
  std::filesystem::create_directories(folder);
  const Files f = encode(regs);
  testsupport::writeFile(folder / "dan.dta", f.dan);
  testsupport::writeFile(folder / "ekg2.dta", f.ekg2);
  testsupport::writeFile(folder / "ekgd.dta", f.ekgd);
  testsupport::writeFile(folder / "ekgp.dta", f.ekgp);
  testsupport::writeFile(folder / "otv.dta", f.otv);
  testsupport::writeFile(folder / "kat.dta", f.kat);
  testsupport::writeFile(folder / "dgncodes.dta", f.dgncodes);
}

// dgn.nsi: the names of codes 23..45.
inline void writeDiagnosisNames(const std::filesystem::path& folder, const std::vector<std::string>& names) {
  // 23 slots of 36 bytes, one for the length and 35 for text, take 828 bytes; the last 8 stay
  // zero. Name i belongs to code 23 + i.
  std::string b(836, '\0');
  for (std::size_t i = 0; i < names.size() && i < 23; ++i) putStr(b, i * 36, 35, names[i]);
  testsupport::writeFile(folder / "dgn.nsi", b);
}

// A statistics file: the 7,210-byte header, then 19-byte records.
struct StatRecord {
  int examDate, birthYear, gender, area, doctor;
  std::array<int, 10> codes{};
};
inline void writeStatistics(const std::filesystem::path& file, const std::vector<StatRecord>& recs, int tail = 0) {
  std::string b(7210, 'h');
  for (const auto& r : recs) {
    std::string x(19, '\0');
    put16(x, 0, r.examDate & 0xFFFF);
    // put16 writes 16 bits, so the date goes in as two halves, the low one first.
    put16(x, 2, (r.examDate >> 16) & 0xFFFF);
    put16(x, 4, r.birthYear);
    x[6] = static_cast<char>(r.gender);
    // Codes up to 255 fit: 200 is stored as 0xC8, which a reader has to take as unsigned.
    x[7] = static_cast<char>(r.area);
    x[8] = static_cast<char>(r.doctor);
    for (int i = 0; i < 10; ++i) x[9 + i] = static_cast<char>(r.codes[i]);
    b += x;
  }
  b += std::string(static_cast<std::size_t>(tail), 'x');
  testsupport::writeFile(file, b);
}

} // namespace fixture
