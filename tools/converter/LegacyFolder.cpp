/*
 * Translates legacy registrations between their on-disk records and the program's values, and
 * moves those records from and to a folder. For reading, LegacyFolderReader fills a
 * LegacyRegistration by record number, and the unpacking and text helpers turn its parts into
 * samples, names and years. For writing, the packing functions fill the signal blocks and
 * LegacyFolderWriter appends one record to each of its seven files. The record number is the only
 * link between those files, so they must advance together. The writer has to be closed explicitly
 * for late write errors to be reported.
 */
#include "tools/converter/LegacyFolder.h"

#include <cstring>

#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "tools/converter/ConverterDb.h"

namespace fs = std::filesystem;

namespace q12::conv {

namespace {

constexpr int kMainSamples = 2500;
// Fewer than the 1,250 samples of the unpacked lead: 1,248 samples in a 1,404-byte block come to
// exactly 9 bits each.
constexpr int kTestSamples = 1248;

// The scrambling of nast.nsi: each character shifted left by a bit count that
// alternates between these two from one code to the next.
constexpr int kInstitutionShift[2] = {2, 3};

} // namespace

// Seconds times rate gives 800, 2,500, 1,250 and 1,250 samples for types 0 to 3, all within the
// 2,500 of a block. `v` is untouched when the result is false.
bool MainVariant(int ecgType, MainEcgVariant& v) {
  switch (ecgType) {
    case 0: v = {4, 200, MAIN_ECG}; return true;
    case 1: v = {10, 250, MAIN_ECG}; return true;
    case 2: v = {5, 250, KEFRA_ECG}; return true;
    case 3: v = {5, 250, MAIN_ECG}; return true;
    default: return false;
  }
}

// Turns the invalid_argument of encodeDate into an empty result, so 30 February can be tested
// without a handler at the caller.
std::optional<plat::TDateTime> ValidDate(int y, int m, int d) {
  try {
    return plat::encodeDate(y, m, d);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

// Kinds 3 and 4 give leads 7, 8, 9. Kinds 2, 5 and 6 give 13, 14, 15 with `nehb` and 1, 2, 3
// without; kind 1 ignores the flag. For an unknown kind the outputs stay untouched.
bool TestVariant(int testKind, bool nehb, TECG_Type& type, int leads[3]) {
  static const TECG_Type types[6] = {ADD_ECG_INSPIRATION,      ADD_ECG_NEB,
                                     ADD_ECG_HIGH_CHEST,       ADD_ECG_RIGHT_CHECT,
                                     ADD_ECG_HYPERVENT_DURING, ADD_ECG_ORTHOSTATIC_DURING};
  if (testKind < 1 || testKind > 6) return false;
  type = types[testKind - 1];
  int first = 1;
  if (testKind == 3 || testKind == 4) first = 7;
  else if ((testKind == 2 || testKind == 5 || testKind == 6) && nehb) first = 13;
  for (int c = 0; c < 3; ++c) leads[c] = first + c;
  return true;
}

// With a current year of 24, stored 24 gives 2024, 57 and -57 give 1957, and 1957 stays as it is.
int ExpandYear(int stored, int currentYear2) {
  const int y = stored < 0 ? -stored : stored;
  if (y >= 100) return y;
  return y <= currentYear2 ? 2000 + y : 1900 + y;
}

// The number shown is 1-based, so k = 0 is reported as registration 1. A name of blanks only is
// treated as missing.
std::string LeftOut(std::int64_t k, std::string_view name, std::string_view why) {
  const std::string trimmed = plat::trimDelphi(name);
  return "Регистрация " + std::to_string(k + 1) + (trimmed.empty() ? "" : " (" + trimmed + ")") + ": " +
         std::string(why);
}

// Only the year is stored, so 1 January stands in for the full date. A stored 12000 passes
// ExpandYear unchanged and is reported, being beyond 9999.
std::optional<std::string> BirthYearFault(int stored, int expanded) {
  if (ValidDate(expanded, 1, 1)) return std::nullopt;
  return "год рождения " + std::to_string(stored) + " не является датой, регистрация не записана";
}

std::string IncompleteRecordFault(std::size_t bytes) {
  return "запись dan.dta неполная (" + std::to_string(bytes) + " из " + std::to_string(sizeof(LegacyPatientRecord)) +
         " байт), регистрация не записана";
}

// Splits at blanks, a run of them counting as one: "A  B C D" gives A, B and C, and the fourth
// word is dropped.
FioParts SplitFio(std::string_view fullName) {
  const std::string trimmed = plat::trimDelphi(fullName);
  std::string parts[3];
  int word = 0;
  bool afterBlank = false;
  for (char c : trimmed) {
    if (c == ' ') {
      afterBlank = true;
      continue;
    }
    // The word index moves on at the first character after the blanks, not at the blank itself, so
    // repeated blanks skip no part. Leaving above 2 keeps the index inside the array.
    if (afterBlank) {
      afterBlank = false;
      if (++word > 2) break;
    }
    parts[word] += c;
  }
  // A two-character second word with nothing after it is taken as two initials: "A BC" becomes A,
  // B, C. Characters are counted, not bytes, since a Cyrillic letter takes two bytes in UTF-8.
  if (plat::charCount(parts[1]) == 2 && parts[2].empty()) {
    const std::string name = parts[1];
    parts[1] = plat::cutChars(name, 1);
    parts[2] = plat::midChars(name, 1, 1);
  }
  return {plat::upperRu(parts[0]), plat::upperRu(parts[1]), plat::upperRu(parts[2])};
}

std::string DecodeInstitutionName(const LegacyInstitutionRecord& r) {
  std::string oem;
  for (int i = 0; i < 30; ++i) {
    const int code = r.InstitutionCodes[i];
    // A zero code ends the name; a name of 30 characters has no terminator and ends with the loop.
    if (code <= 0) break;
    // Even positions are shifted back by 2 and odd ones by 3: 512 at position 0 and 1024 at
    // position 1 both give byte 128.
    oem += static_cast<char>((code >> kInstitutionShift[i % 2]) & 0xFF);
  }
  return plat::fromCp866(oem);
}

// Fills all 30 codes, cutting a longer name and padding a shorter one with zeros; the other bytes
// of the record are not touched.
void EncodeInstitutionName(std::string_view name, LegacyInstitutionRecord& r) {
  const std::string oem = plat::toCp866(name);
  for (int i = 0; i < 30; ++i) {
    // Without the unsigned char cast, letters above 127 could become negative codes, at which
    // decoding stops. The largest code, 255 shifted by 3, is 2040 and fits 16 bits.
    const int c = i < static_cast<int>(oem.size()) ? static_cast<unsigned char>(oem[static_cast<std::size_t>(i)]) : 0;
    r.InstitutionCodes[i] = static_cast<std::int16_t>(c << kInstitutionShift[i % 2]);
  }
}

// Ten blocks are stored for twelve positions. _n1 gives the 1-based position of each block, and
// positions 3 and 5 are computed from the others.
void UnpackMainECG(const LegacyECGRecord& rec, TUnPackedECG& leads) {
  leads.assign(12, std::vector<std::int16_t>(kMainSamples, 0));
  for (int c = 1; c <= 10; ++c)
    UnpackLead(rec[static_cast<std::size_t>(c - 1)].data(), kMainSamples,
               leads[static_cast<std::size_t>(_n1[c] - 1)].data());
  // Runs after all blocks are unpacked, as it needs positions 1, 2, 4 and 6. With 100 and 150 in
  // positions 1 and 2, position 3 is 50; with -125 and 100 in positions 4 and 6, position 5 is 25.
  // Results wrap at 16 bits.
  for (int t = 0; t < kMainSamples; ++t) {
    const auto u = [&](int pos) { return static_cast<std::uint16_t>(leads[static_cast<std::size_t>(pos - 1)][t]); };
    leads[2][t] = static_cast<std::int16_t>(static_cast<std::uint16_t>(u(2) - u(1)));
    leads[4][t] = static_cast<std::int16_t>(static_cast<std::uint16_t>(0u - u(4) - u(6)));
  }
}

// The three blocks follow one another in time. The 7,500 samples are 30 s at 250 Hz or 60 s at 125
// Hz, depending on LongRate.
void UnpackLongECG(const LegacyLongRecord& rec, std::vector<std::int16_t>& lead) {
  lead.assign(3 * kMainSamples, 0);
  for (int b = 0; b < 3; ++b)
    UnpackLead(rec[static_cast<std::size_t>(b)].data(), kMainSamples, lead.data() + b * kMainSamples);
}

void UnpackTestECG(const LegacyTestRecord& rec, TUnPackedECG& leads) {
  leads.assign(3, std::vector<std::int16_t>(1250, 0));
  for (int i = 0; i < 3; ++i) {
    auto& lead = leads[static_cast<std::size_t>(i)];
    UnpackLead(rec[static_cast<std::size_t>(i)].data(), kTestSamples, lead.data());
    // The two samples that are not stored repeat the last one, which completes 5 s at 250 Hz
    // without a jump to zero.
    lead[1248] = lead[1249] = lead[1247];
  }
}

// The inverse of UnpackMainECG. Positions 3 and 5 are not packed, because the reader derives them.
// `leads` must hold every position _n1 names, or at() throws.
void PackMainECG(const TUnPackedECG& leads, LegacyECGRecord& rec) {
  for (int c = 1; c <= 10; ++c) {
    auto& block = rec[static_cast<std::size_t>(c - 1)];
    // Clearing first keeps old content out of the bytes that a lead shorter than 2,500 samples
    // does not reach.
    block.fill(0);
    const auto& lead = leads.at(static_cast<std::size_t>(_n1[c] - 1));
    PackLead(lead.data(), std::min<std::size_t>(lead.size(), kMainSamples), 0, block.data());
  }
}

void PackLongECG(const std::vector<std::int16_t>& lead, LegacyLongRecord& rec) {
  std::vector<std::int16_t> s(lead);
  // A shorter strip is padded with zeros and a longer one cut, so the three reads below stay
  // inside the copy.
  s.resize(3 * kMainSamples, 0);
  for (int b = 0; b < 3; ++b) {
    rec[static_cast<std::size_t>(b)].fill(0);
    PackLead(s.data() + b * kMainSamples, kMainSamples, 0, rec[static_cast<std::size_t>(b)].data());
  }
}

void PackTestECG(const TUnPackedECG& leads, LegacyTestRecord& rec) {
  for (int i = 0; i < 3; ++i) {
    std::vector<std::int16_t> s(leads.at(static_cast<std::size_t>(i)));
    // Cuts a 1,250-sample lead to the stored 1,248; UnpackTestECG fills the last two in again.
    s.resize(kTestSamples, 0);
    rec[static_cast<std::size_t>(i)].fill(0);
    PackLead(s.data(), kTestSamples, 0, rec[static_cast<std::size_t>(i)].data());
  }
}

// ------------------------------------------------------------------ reader

LegacyFolderReader::LegacyFolderReader(const fs::path& folder) : folder_(folder) {
  // Each size must equal that of the LegacyRegistration member which read() passes for the file,
  // since readRecord writes that many bytes.
  openFile(dan_, "dan.dta", sizeof(LegacyPatientRecord));
  openFile(ekg2_, "ekg2.dta", sizeof(LegacyECGRecord));
  openFile(ekgd_, "ekgd.dta", sizeof(LegacyLongRecord));
  openFile(ekgp_, "ekgp.dta", sizeof(LegacyTestRecord));
  openFile(otv_, "otv.dta", sizeof(Otved));
  openFile(kat_, "kat.dta", sizeof(LegacyDateRecord));
  openFile(dgn_, "dgncodes.dta", sizeof(Zaklu));
  if (dan_.open) {
    // dan.dta alone decides how many registrations there are. A size of 1,000 bytes gives 7
    // records (994 bytes) and 6 incomplete bytes; if the size cannot be read, both are 0.
    std::error_code ec;
    const auto size = fs::file_size(plat::resolveCase((folder_ / "dan.dta").string()), ec);
    count_ = ec ? 0 : static_cast<std::int64_t>(size / sizeof(LegacyPatientRecord));
    incomplete_ = ec ? 0 : static_cast<std::size_t>(size % sizeof(LegacyPatientRecord));
  }
}

void LegacyFolderReader::openFile(File& f, std::string_view name, std::size_t size) {
  // Set before the early return, because readRecord needs the size to zero the record of an absent
  // file.
  f.recordSize = size;
  const fs::path p = plat::resolveCase((folder_ / std::string(name)).string());
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return;
  f.in.open(p, std::ios::binary);
  f.open = f.in.is_open();
}

// Yields a whole record or zeros, never a part of one, so callers need no check for absent or
// short files.
void LegacyFolderReader::readRecord(File& f, std::int64_t k, void* dest) {
  std::memset(dest, 0, f.recordSize);
  if (!f.open) return;
  // A short read leaves the stream's error flags set, and without clearing them the next seek and
  // read would fail too.
  f.in.clear();
  f.in.seekg(static_cast<std::streamoff>(k) * static_cast<std::streamoff>(f.recordSize));
  f.in.read(static_cast<char*>(dest), static_cast<std::streamsize>(f.recordSize));
  if (f.in.gcount() != static_cast<std::streamsize>(f.recordSize)) std::memset(dest, 0, f.recordSize);
}

// Records may be read in any order, as each read seeks to its own offset.
void LegacyFolderReader::read(std::int64_t k, LegacyRegistration& r) {
  readRecord(dan_, k, &r.dan);
  readRecord(ekg2_, k, r.ekg2.data());
  readRecord(ekgd_, k, r.ekgd.data());
  readRecord(ekgp_, k, r.ekgp.data());
  readRecord(otv_, k, &r.otv);
  readRecord(kat_, k, &r.kat);
  readRecord(dgn_, k, &r.dgncodes);
}

std::string LegacyFolderReader::institution() const {
  const fs::path p = plat::resolveCase((folder_ / "nast.nsi").string());
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return {};
  const std::string bytes = plat::readFileBytes(p);
  // Starting from zeros lets a file shorter than the record decode up to its end, since a zero
  // code stops the name.
  LegacyInstitutionRecord r{};
  std::memcpy(&r, bytes.data(), std::min(bytes.size(), sizeof r));
  return DecodeInstitutionName(r);
}

// Replaces the contents of `names` on success and leaves them alone on false. Names beyond the end
// of a short file come out empty.
bool LegacyFolderReader::diagnosisNames(std::vector<std::string>& names) const {
  const fs::path p = plat::resolveCase((folder_ / "dgn.nsi").string());
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return false;
  const std::string bytes = plat::readFileBytes(p);
  LegacyDiagnosisNames d{};
  std::memcpy(&d, bytes.data(), std::min(bytes.size(), sizeof d));
  names.clear();
  for (const auto& n : d.Names) names.push_back(OemText(n));
  return true;
}

// ------------------------------------------------------------------ writer

LegacyFolderWriter::LegacyFolderWriter(const fs::path& folder) : folder_(folder) {
  LegacyPosRecord pos{};
  pos.Posnom = 1;
  plat::writeFileAtomic(folder / "pos.dta", std::string_view(reinterpret_cast<const char*>(&pos), sizeof pos));
  // This order must be the same as that of `parts` in write(), which matches files by index.
  for (const char* name : {"dan.dta", "ekg2.dta", "ekgd.dta", "ekgp.dta", "otv.dta", "kat.dta", "dgncodes.dta"}) {
    auto f = std::make_unique<std::ofstream>(folder / name, std::ios::binary | std::ios::trunc);
    if (!*f) throw plat::FileError("Cannot create file \"" + (folder / name).string() + "\"");
    files_.push_back(std::move(f));
  }
}

// Appends one record to each file. To be called before close(), which empties the file list and
// leaves nothing to write to.
void LegacyFolderWriter::write(const LegacyRegistration& r) {
  const std::pair<const void*, std::size_t> parts[] = {{&r.dan, sizeof r.dan},          {r.ekg2.data(), sizeof r.ekg2},
                                                       {r.ekgd.data(), sizeof r.ekgd},  {r.ekgp.data(), sizeof r.ekgp},
                                                       {&r.otv, sizeof r.otv},          {&r.kat, sizeof r.kat},
                                                       {&r.dgncodes, sizeof r.dgncodes}};
  for (std::size_t i = 0; i < files_.size(); ++i) {
    files_[i]->write(static_cast<const char*>(parts[i].first), static_cast<std::streamsize>(parts[i].second));
    if (!*files_[i]) throw plat::FileError("Cannot write to a file of \"" + folder_.string() + "\"");
  }
}

void LegacyFolderWriter::close() {
  for (auto& f : files_) {
    // Buffered data may reach the disk only now, so the stream is checked after closing, not
    // before.
    f->close();
    if (!*f) throw plat::FileError("Cannot write to a file of \"" + folder_.string() + "\"");
  }
  // With the list empty, a second close() does nothing.
  files_.clear();
}

} // namespace q12::conv
