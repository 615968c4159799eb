// Portions of samples sent by a client for a long-term recording
// ("ProcessMeasurementFragment"): appended to the recording's data file as
// converted and encoded leads, 30 seconds (7.5 s at 1,000 Hz) at a time.
//
// A portion is signed 16-bit little-endian samples interleaved by channel
// (LeadsCount - 1 channels). Between portions the incomplete block of each
// channel waits in "tmhnhvost.dta" (LeadsCount records of 7,500 samples);
// a portion that ends inside a frame (some channels have one sample more
// than the last) leaves the count of those samples as the first sample of
// the last record, which no channel uses, so the next portion continues
// with the channel that follows. The running state is in "dataInfo.dta".
#include <filesystem>
#include <optional>

#include "core/Glob_bd.h"
#include "core/unitMyException.h"
#include "platform/IniFile.h"
#include "platform/Path.h"
#include "service/backend/Base.h"
#include "service/holter/HolterData.h"
#include "service/holter/HolterMeasurement.h"
#include "service/holter/HolterPortions.h"

namespace q12 {

namespace {

namespace fs = std::filesystem;
using holter::kBlockSamples;
using holter::TUnPackedECG250;

constexpr const char* kCarryFile = "tmhnhvost.dta";

void writeCarried(const fs::path& file, const std::vector<TUnPackedECG250>& buffers) {
  std::string bytes;
  bytes.reserve(buffers.size() * sizeof(TUnPackedECG250));
  for (const TUnPackedECG250& b : buffers) bytes.append(reinterpret_cast<const char*>(b.data()), sizeof b);
  plat::writeFileAtomic(file, bytes);
}

} // namespace

namespace {

// The patient and the folder name of a long-term recording's study; patient
// 0 when the study is none.
std::pair<std::int32_t, std::string> longTermRecording(plat::db::Database& db, std::int32_t MeasurementID) {
  std::int32_t patient = 0;
  std::string refer;
  // Only a long-term ECG (holtertype 1) receives portions: the folder of an
  // other kind of recording (a blood-pressure monitor, ...) keeps its files.
  plat::db::Transaction tr(db, true);
  plat::db::Statement q(tr, "select pacient_id, refer, holtertype from study where id=:id");
  q.set("id", MeasurementID);
  if (q.fetch() && !q.row().isNull(2) && q.row().asInt(2) == 1) {
    patient = q.row().isNull(0) ? 0 : static_cast<std::int32_t>(q.row().asInt(0));
    refer = q.row().asText(1);
  }
  q.close();
  tr.commit();
  return {patient, refer};
}

// The blocks carried over from the previous portion into the buffers; the
// samples of its incomplete frame (0 without a carried file).
int readCarried(const fs::path& file, std::vector<TUnPackedECG250>& buffers, int channels) {
  if (!fs::exists(fs::symlink_status(file))) return 0;
  const std::string bytes = plat::InputFile(file).read(0, buffers.size() * sizeof(TUnPackedECG250));
  for (std::size_t c = 0; c < buffers.size() && (c + 1) * sizeof(TUnPackedECG250) <= bytes.size(); ++c)
    std::memcpy(buffers[c].data(), bytes.data() + c * sizeof(TUnPackedECG250), sizeof(TUnPackedECG250));
  const int partial = std::clamp<int>(buffers.back()[0], 0, channels - 1);
  buffers.back()[0] = 0;
  return partial;
}

} // namespace

std::string holter::addFragment(TFBase& base, std::int32_t MeasurementID, const std::vector<std::uint8_t>& Fragment,
                                const TPortionWaits& waits) {
  if (Fragment.empty()) return "0";
  const std::string source = "addFragment MeasurementID=" + std::to_string(MeasurementID);
  if (Fragment.size() % 2 != 0)
    throw TMyException(ErrorKind::BadInput, source,
                       "порция данных из " + std::to_string(Fragment.size()) + " байт не делится на 16-битные отсчёты");

  // The recording: its study, main folder and parameters.
  const auto [patient, refer] = longTermRecording(base.MainDatabase(), MeasurementID);
  if (patient <= 0 || !holter::timeOfTimeId(refer))
    throw TMyException(ErrorKind::NotFound, source,
                       "нет длительной записи с MeasurementID=" + std::to_string(MeasurementID));
  const fs::path measurements = holter::objectFolder(patient) + "/Measurements";
  const fs::path mainFolder = measurements / refer;
  if (!fs::is_directory(mainFolder))
    throw TMyException(ErrorKind::NotFound, source, "нет папки записи " + mainFolder.string());
  const plat::IniFile mainIni(plat::fileInFolder(mainFolder, "Pacient.dta"));
  const std::int32_t leadsCount = mainIni.readInteger("Common", "LeadsCount", 3);
  const bool fast = mainIni.readInteger("Common", "FreqMult", 1) != 1;
  if (leadsCount < 3 || leadsCount > 13)
    throw TMyException(ErrorKind::BadInput, source,
                       "LeadsCount=" + std::to_string(leadsCount) + " не поддерживается (3..13)");
  const int kf = fast ? 4 : 1;
  const int channels = leadsCount - 1;
  const holter::TLeadConversion conversion =
      fast ? holter::TLeadConversion::Stream1000 : holter::TLeadConversion::Stream250;
  const int leads = holter::convertedLeads(conversion);
  const char* dataName = fast ? "Tmh_hi2n.dta" : "Tmhn.dta";
  const std::string startDirName = holter::currentDirName(mainFolder, refer);
  const fs::path m = measurements / startDirName;
  fs::create_directories(m);

  // The running state.
  holter::TDataInfo info{};
  if (fs::exists(plat::fileInFolder(m, "dataInfo.dta")))
    info = holter::readDataInfo(plat::fileInFolder(m, "dataInfo.dta"), kf);
  std::int32_t colBlock = info.ColBlock;
  const std::int32_t firstBlock = colBlock;
  std::vector<TUnPackedECG250> buffers(static_cast<std::size_t>(leadsCount), TUnPackedECG250{});
  std::int32_t numJ = std::clamp<std::int32_t>(info.numJ, 1, kBlockSamples);
  const int partial = readCarried(m / kCarryFile, buffers, channels);  // channels 1..partial of a frame carried

  std::optional<holter::THolterDataFile> data;
  data.emplace(plat::fileInFolder(m, dataName), !fs::exists(plat::fileInFolder(m, dataName)), waits.file);
  data->seek(static_cast<std::int64_t>(leads) * colBlock);
  fs::remove(m / kCarryFile);

  fs::path target = m;                 // the folder now receiving the recording
  std::vector<fs::path> continuations;  // folders opened by this portion
  bool newPeriod = false;
  int channel = partial;  // 0-based current channel
  std::vector<TUnPackedECG250> converted;
  const std::array<const TUnPackedECG250*, 3> inputs = {&buffers[0], &buffers[1], &buffers[2]};

  for (std::size_t at = 0; at + 1 < Fragment.size(); at += 2) {
    const auto sample = static_cast<std::int16_t>(Fragment[at] | (Fragment[at + 1] << 8));
    buffers[static_cast<std::size_t>(channel)][static_cast<std::size_t>(numJ - 1)] = sample;
    if (++channel < channels) continue;
    channel = 0;
    if (++numJ <= kBlockSamples) continue;
    // A block of every channel is complete.
    ++colBlock;
    if (colBlock - firstBlock >= kf) newPeriod = true;
    if (colBlock > kf * holter::kPeriodsPerDay) {
      if (!continuations.empty())
        holter::writeRecord(plat::fileInFolder(target, "hol.dta"),
                            holter::endOfPortionHolter(target.filename().string(), holter::kPeriodsPerDay, Holter{}));
      std::string next;
      holter::CreateNewHolterDir(mainFolder.string(), next);
      plat::IniFile(plat::fileInFolder(mainFolder, "Pacient.dta")).writeString("Common", "DirName", next);
      target = measurements / next;
      continuations.push_back(target);
      colBlock = 1;
      data.reset();
      data.emplace(plat::fileInFolder(target, dataName), true, waits.file);
    }
    holter::convertBlock(conversion, inputs, converted);
    for (int l = 0; l < leads; ++l) {
      holter::TQXWECGFormat250 packed;
      std::int16_t v = info.begPack[l + 1];
      holter::Pac_otv_new(converted[static_cast<std::size_t>(l)], packed, v);
      info.begPack[l + 1] = v;
      data->write(packed);
    }
    for (TUnPackedECG250& b : buffers) b.fill(0);
    numJ = 1;
  }
  data->close();

  // The incomplete blocks and the incomplete frame wait for the next portion.
  if (numJ > 1 || channel > 0) {
    buffers.back()[0] = static_cast<std::int16_t>(channel);
    writeCarried(target / kCarryFile, buffers);
  }
  info.ColBlock = continuations.empty() ? colBlock : kf * holter::kPeriodsPerDay;
  info.numJ = numJ;
  holter::writeRecord(plat::fileInFolder(m, "dataInfo.dta"), info);
  const auto periods = [&](std::int32_t blocks) { return fast ? blocks / 4 : blocks; };
  holter::writeRecord(plat::fileInFolder(m, "hol.dta"),
                      holter::endOfPortionHolter(startDirName, periods(info.ColBlock), Holter{}));
  if (!continuations.empty()) {
    info.ColBlock = colBlock;
    holter::writeRecord(plat::fileInFolder(target, "dataInfo.dta"), info);
    holter::writeRecord(plat::fileInFolder(target, "hol.dta"),
                        holter::endOfPortionHolter(target.filename().string(), periods(colBlock), Holter{}));
  }
  return newPeriod ? "1" : "0";
}

} // namespace q12
