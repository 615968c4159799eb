// The study record's legacy record files (server build). A data folder holds
// one record per study in each file, record n of study number n at byte
// (n - 1) x record size: dan.dta (616-byte patient cards, their count is
// DBSize), ekgd.dta (8,439 bytes: three packed long leads), ekgp.dta
// (4,212 bytes: three packed test leads), Otv.dta (32-byte lead layouts),
// and pos.dta with the last record number. No operation here creates a file.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/Glob_bd.h"
#include "platform/FileIO.h"
#include "platform/Path.h"
#include "service/record/PacientInfo.h"
#include "service/record/RecordHost.h"

namespace q12 {

namespace {

constexpr std::size_t kCardSize = sizeof(Ishod);  // a record of dan.dta
constexpr int kTestSamples = 1248;                 // samples of a packed test lead

// A file of the data folder; none without a folder.
std::filesystem::path dataFile(const std::string& folder, std::string_view name) {
  if (folder.empty()) return {};
  return plat::resolveCase(folder + "/" + std::string(name));
}

// Packs samples first..first + n - 1 of a sample table, the running value
// starting at 0, into the block (the rest of the block zeroed).
template <class Samples, std::size_t N>
void packFromZero(const Samples& samples, long first, long n, std::array<std::uint8_t, N>& block) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(std::max(n, 0L)));
  for (long k = 0; k < n; ++k) s[static_cast<std::size_t>(k)] = samples[first + k];
  block.fill(0);
  PackLead(s.data(), s.size(), 0, block.data());
}

// Writes one record into an existing file; 0, or the number of the error.
int writeRecord(const std::filesystem::path& file, std::size_t size, std::uint32_t index, const void* data) {
  std::FILE* f = std::fopen(file.c_str(), "r+b");
  if (!f) return errno ? errno : EIO;
  int code = 0;
  if (std::fseek(f, static_cast<long>(size * index), SEEK_SET) != 0 || std::fwrite(data, size, 1, f) != 1)
    code = errno ? errno : EIO;
  if (std::fclose(f) != 0 && code == 0) code = errno ? errno : EIO;
  return code;
}

// The 30-second long lead when the work form's mode is 7, else the 60-second one.
bool thirtySecondMode() { return RecordHost::WorkForm && RecordHost::WorkForm->ThirtySecondMode(); }

} // namespace

void TPacientInfo::SetDBPath(std::string_view folder) {
  if (folder == FDBPath) return;
  FDBPath = folder;
  FPacientNum = 0;
  const long long size = plat::fileSizeOf(dataFile(FDBPath, "dan.dta"));
  FDBSize = size > 0 ? static_cast<std::int32_t>(size / static_cast<long long>(kCardSize)) : 0;
}

std::int32_t TPacientInfo::GetLastNum() const {
  const auto file = dataFile(FDBPath, "pos.dta");
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return 1;
  const std::string bytes = plat::readFileBytes(file);
  if (bytes.size() < sizeof(Tpos))
    throw plat::FileError("Cannot read file \"" + file.string() + "\". Read beyond end of file");
  Tpos pos;
  std::memcpy(&pos, bytes.data(), sizeof pos);
  const std::int32_t n = pos.Posnom;
  return n <= 0 || n > FDBSize ? FDBSize : n;
}

std::int32_t TPacientInfo::PackECG(std::int32_t ind) {
  const long n = std::clamp<long>(Length_T, 0, 2500);
  for (long i = 1; i <= 10; ++i) packFromZero(FT_WithOut_Filter[_n1[i]], 1, n, FT3[static_cast<std::size_t>(i - 1)]);
  return ind;
}

namespace {
bool slotFits(const std::filesystem::path& file, std::uint32_t num, std::int32_t size) {
  std::error_code ec;
  return num != 0 && static_cast<long long>(num) <= size && std::filesystem::exists(file, ec) &&
         !std::filesystem::is_directory(file, ec);
}
} // namespace

std::int32_t TPacientInfo::SaveLongECG() {
  for (long lead = 0; lead < 3; ++lead) packFromZero(FLongECG_With_Out_Filter, lead * 2500 + 1, 2500, FTD[lead]);
  const auto file = dataFile(FDBPath, "ekgd.dta");
  if (!slotFits(file, FPacientNum, FDBSize)) return 0;
  return writeRecord(file, sizeof FTD, FPacientNum - 1, FTD.data());
}

std::int32_t TPacientInfo::SaveTestECG() {
  for (long lead = 1; lead <= 3; ++lead)
    packFromZero(FTestECG[lead], 1, kTestSamples, FTP[static_cast<std::size_t>(lead - 1)]);
  int code = 0;
  const auto tests = dataFile(FDBPath, "ekgp.dta");
  if (slotFits(tests, FPacientNum, FDBSize)) code = writeRecord(tests, sizeof FTP, FPacientNum - 1, FTP.data());
  // The lead layout is written as well; a failed test record is still reported.
  const auto layouts = dataFile(FDBPath, "Otv.dta");
  if (slotFits(layouts, FPacientNum, FDBSize)) {
    const int otv = writeRecord(layouts, sizeof FOO, FPacientNum - 1, &FOO);
    if (code == 0) code = otv;
  }
  return code;
}

void TPacientInfo::SaveLongECGToT(tarr& t) const {
  plat::zeroFill(t);
  const long leads = LongLeadType() == 2 ? 9 : 3;
  const TLongLead& src = thirtySecondMode() ? FLongECG_With_Out_Filter : FLongECG60_With_Out_Filter;
  for (long lead = 1; lead <= leads; ++lead)
    for (long k = 1; k <= 2500; ++k) t[lead][k] = src[(lead - 1) * 2500 + k];
}

void TPacientInfo::LoadLongECGFromT(const tarr& t) {
  const bool thirty = thirtySecondMode();
  TLongLead& raw = thirty ? FLongECG_With_Out_Filter : FLongECG60_With_Out_Filter;
  TLongLead& filtered = thirty ? FLongECG_With_Filter : FLongECG60_With_Filter;
  plat::zeroFill(raw);
  plat::zeroFill(filtered);
  const long leads = LongLeadType() == 2 ? 9 : 3;
  for (long lead = 1; lead <= leads; ++lead)
    for (long k = 1; k <= 2500; ++k) {
      raw[(lead - 1) * 2500 + k] = t[lead][k];
      filtered[(lead - 1) * 2500 + k] = t[lead][k];
    }
}

void TPacientInfo::SaveTestECGToT(tarr& t) const {
  plat::zeroFill(t);
  for (long lead = 1; lead <= 3; ++lead)
    for (long k = 1; k <= 1250; ++k) t[lead][k] = FTestECG[lead][k];
}

void TPacientInfo::LoadTestECGFromT(const tarr& t) {
  for (long lead = 1; lead <= 3; ++lead)
    for (long k = 1; k <= 1250; ++k) FTestECG[lead][k] = t[lead][k];
}

} // namespace q12
