// The data files of a long-term (Holter) recording and the recorder's block
// codec they are written in.
//
// A lead is stored as packed blocks of 5,625 bytes, each holding 7,500
// samples (30 s at 250 Hz, 7.5 s at 1,000 Hz) as 1,875 groups of three
// bytes: byte 0 holds the large-step flags (bits 7..4) and the minus flags
// (bits 3..0) of the group's four samples, bytes 1 and 2 their 4-bit codes
// (high nibble first). A code is the step itself (0..15) or, with the
// large-step flag, an entry of progr_new; the sign comes from the minus
// flag. Each channel carries its running value from block to block (the
// decoder value beg1 of a raw channel, the encoder value begPack of a
// stored lead), and "dataInfo.dta" carries them from portion to portion.
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/Glob.h"
#include "platform/FileIO.h"
#include "platform/Packed.h"

namespace q12 {

namespace Base {
// Flag masks: sample j (1..4) of a group uses bith[j-1] as its large-step
// flag and bith[j+3] as its minus flag.
inline constexpr std::array<std::uint8_t, 8> bith = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
// The large steps, by code.
inline constexpr std::array<std::int16_t, 16> progr_new = {18, 21, 24, 28, 33,  39,  46,  54,
                                                           63, 73, 84, 96, 109, 123, 139, 160};
} // namespace Base

namespace holter {

inline constexpr int kBlockBytes = 5625;
inline constexpr int kBlockSamples = 7500;
inline constexpr int kGroups = 1875;
// Blocks per lead that one folder holds at 250 Hz (24 hours of periods).
inline constexpr int kPeriodsPerDay = 2880;
// The largest running value; a decoded value beyond it in either direction
// restarts at 0.
inline constexpr int kValueLimit = 15000;
// The largest error of the encoder on a lead whose value moves by at most
// kMaxTrackedSlope per sample (half the widest gap between two steps).
inline constexpr int kCodecBound = 10;
inline constexpr int kMaxTrackedSlope = 149;

using TQXWECGFormat250 = std::array<std::uint8_t, kBlockBytes>;  // packed block
using TUnPackedECG250 = std::array<std::int16_t, kBlockSamples>;  // samples 1..7,500 at [0..7,499]

// Decodes the 7,500 samples of the block, starting from the channel's
// running value v and leaving the last sample in it.
void ReadECGBlockQXW250(const TQXWECGFormat250& packed, std::int16_t& v, TUnPackedECG250& out);
// Encodes the samples so that the decoder, started from the same running
// value, reproduces each sample as closely as the steps allow (the closest
// reachable value per sample, the decoder's value followed exactly, so the
// error does not add up); leaves the decoder's final value in v. Samples
// beyond +-15,000 are encoded as +-15,000.
void Pac_otv_new(const TUnPackedECG250& in, TQXWECGFormat250& packed, std::int16_t& v);

// The running state of a recording, "dataInfo.dta" (40 bytes).
struct TDataInfo {
  plat::Arr<plat::PI16, 1, 8> beg1;     // decoder value per raw channel
  plat::Arr<plat::PI16, 1, 8> begPack;  // encoder value per stored lead
  plat::PI32 ColBlock;                  // complete blocks per lead in the folder
  plat::PI32 numJ;                      // fill position of the incomplete block
};
static_assert(sizeof(TDataInfo) == 40 && std::is_trivially_copyable_v<TDataInfo>);

// Lead conversions of three- and four-channel recorders: the stored leads
// made from the decoded raw channels c1..c4 at one position, each product
// formed as a single-precision float and rounded half to even.
enum class TLeadConversion {
  Folder4Ch250,   // fragment folders, 4 channels at 250 Hz: 4 leads
  Folder4Ch1000,  // fragment folders, 4 channels at 1,000 Hz: leads 2 to 4
  Folder3Ch250,   // fragment folders, 3 channels at 250 Hz: 4 leads
  Stream250,      // samples sent by the client, 250 Hz: 4 leads
  Stream1000,     // samples sent by the client, 1,000 Hz: 3 leads
};
// The number of leads the conversion gives.
int convertedLeads(TLeadConversion kind);
// Lead n (0-based) of the conversion from the samples c[0..3] of one position.
std::int16_t convertLead(TLeadConversion kind, int lead, const std::array<std::int32_t, 4>& c);
// All leads of one block: out[lead] from the decoded channels (at least
// three, four for the four-channel rows).
void convertBlock(TLeadConversion kind, std::span<const TUnPackedECG250* const> channels,
                  std::vector<TUnPackedECG250>& out);

// "hol.dta" with the end-of-portion values: start hour and minute from the
// folder's TimeID (digits 7..8 and 9..10), flag_obr 1, j_e the given block
// count, Ploh and Badh 0, votv and the rest from `keep`.
Holter endOfPortionHolter(const std::string& timeId, std::int32_t periods, const Holter& keep);

// Record files: fixed-size records without a header. Only the record is
// read, of a regular file under its own name (InputFile); a file shorter
// than the record is refused (FileError), a record is written as a whole.
template <class Record>
Record readRecord(const std::filesystem::path& file) {
  static_assert(std::is_trivially_copyable_v<Record>);
  const std::string bytes = plat::InputFile(file).read(0, sizeof(Record));
  if (bytes.size() < sizeof(Record))
    throw plat::FileError("Файл " + file.string() + " короче записи (" + std::to_string(bytes.size()) + " из " +
                          std::to_string(sizeof(Record)) + " байт)");
  Record r;
  std::memcpy(&r, bytes.data(), sizeof r);
  return r;
}
template <class Record>
void writeRecord(const std::filesystem::path& file, const Record& r) {
  static_assert(std::is_trivially_copyable_v<Record>);
  plat::writeFileAtomic(file, std::string_view(reinterpret_cast<const char*>(&r), sizeof r));
}

// "dataInfo.dta" of a folder at frequency multiplier `kf`: a block count
// outside 0..kf x 2,880 (a damaged or foreign file) is refused (FileError)
// before the state is used.
TDataInfo readDataInfo(const std::filesystem::path& file, int kf);

// A data file opened for exclusive writing: an exclusive lock on the file
// shared with every other process that opens it this way, waited for up to
// a bound. Blocks are read and written by record number (5,625 bytes each).
class THolterDataFile {
public:
  // Opens (creating when missing; emptied when `fresh`) and locks the file,
  // retrying every `retry` until `wait` has passed; FileError "Нет
  // монопольного доступа к файлу <path>: он занят другим процессом" when
  // the file stays held, FileError with the system's reason when it cannot
  // be opened.
  THolterDataFile(const std::filesystem::path& file, bool fresh, std::chrono::milliseconds wait,
                  std::chrono::milliseconds retry = std::chrono::milliseconds(1000));
  ~THolterDataFile();
  THolterDataFile(const THolterDataFile&) = delete;
  THolterDataFile& operator=(const THolterDataFile&) = delete;

  const std::filesystem::path& path() const { return file_; }
  // The record count (whole records).
  std::int64_t records() const;
  void seek(std::int64_t record) { position_ = record; }
  std::int64_t position() const { return position_; }
  // Writes the block at the current record and moves past it.
  void write(const TQXWECGFormat250& block);
  // Reads block `record`; FileError past the end.
  TQXWECGFormat250 read(std::int64_t record) const;
  // Cuts the file to `record` records.
  void truncate(std::int64_t record);
  void close();

  // Waits for the file's exclusive lock as the constructor does, without
  // keeping it (a file that does not exist counts as free).
  static void waitUntilFree(const std::filesystem::path& file, std::chrono::milliseconds wait,
                            std::chrono::milliseconds retry = std::chrono::milliseconds(1000));

private:
  std::filesystem::path file_;
  int fd_ = -1;
  std::int64_t position_ = 0;
};

// All blocks of a data file, in order (for readers and tests).
std::vector<TQXWECGFormat250> readBlocks(const std::filesystem::path& file);

// The text of the FileError of a held data file.
std::string heldFileMessage(const std::filesystem::path& file);

}  // namespace holter
}  // namespace q12
