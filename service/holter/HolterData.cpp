// The recorder's block codec, the lead conversions and the data files of a
// long-term recording.
#include "service/holter/HolterData.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/FileIO.h"

namespace q12::holter {

namespace {

// The decoder's rule for one step: 16-bit arithmetic, then a value beyond
// +-15,000 restarts at 0.
std::int16_t applyStep(std::int16_t v, int step, bool minus) {
  // With v inside +-15,000 and steps up to 160 the cast changes nothing. It matters when v starts
  // outside that range: 32,700 plus 100 wraps to -32,736, which the limit check then turns into 0.
  auto next = static_cast<std::int16_t>(minus ? v - step : v + step);
  // Exactly 15,000 is kept, while 14,990 plus 18 gives 15,008 and so 0.
  if (next > kValueLimit || next < -kValueLimit) next = 0;
  return next;
}

// A step and how it is written: code 0..15, large-step flag.
struct TStepCode {
  std::uint8_t code = 0;
  bool large = false;
  // The magnitude that code and large stand for together, 0 to 160; the sign is kept apart from
  // it.
  int step = 0;
};

// The step closest to each magnitude 0..160 (the lower one on a tie).
const std::array<TStepCode, 161>& nearestSteps() {
  static const std::array<TStepCode, 161> table = [] {
    // Small steps 0..15 fill the first half and large steps 18..160 the second, so the steps
    // ascend through the table.
    std::array<TStepCode, 32> all{};
    for (int c = 0; c < 16; ++c) {
      all[static_cast<std::size_t>(c)] = {static_cast<std::uint8_t>(c), false, c};
      all[static_cast<std::size_t>(16 + c)] = {static_cast<std::uint8_t>(c), true, Base::progr_new[c]};
    }
    std::array<TStepCode, 161> t{};
    for (int m = 0; m <= 160; ++m) {
      TStepCode best = all[0];
      // The strict comparison lets the earlier, lower step win a tie: for 36, both 33 and 39 are 3
      // away and 33 stays. For 150, 160 (10 away) beats 139 (11 away).
      for (const TStepCode& s : all)
        if (std::abs(s.step - m) < std::abs(best.step - m)) best = s;
      t[static_cast<std::size_t>(m)] = best;
    }
    return t;
  }();
  return table;
}

// The code whose decoded value comes closest to the target from v, keeping
// the decoder's reset rule in mind.
void chooseCode(std::int16_t v, int target, TStepCode& chosen, bool& minus) {
  const int d = target - v;
  // The table ends at the largest step, so a bigger jump is caught up over several samples: from 0
  // to a steady 400 the values run 160, 320, 404, 400.
  const int mag = std::min(std::abs(d), 160);
  chosen = nearestSteps()[static_cast<std::size_t>(mag)];
  minus = d < 0;
  // Computed as an int and without applyStep, so that leaving the range is seen here instead of
  // showing up as a 0.
  const int reached = minus ? v - chosen.step : v + chosen.step;
  if (reached <= kValueLimit && reached >= -kValueLimit) return;
  // The closest step would leave the value range (and restart at 0): take
  // the closest step that stays inside it.
  int bestError = std::abs(target - applyStep(v, 0, false));
  // Code 0 is the choice to beat. From 14,940 towards 15,000 the nearest step, 63, would reach
  // 15,003, so the search settles on 54 and 14,994. When v lies so far outside the range that no
  // step leads back in, code 0 stays and applyStep resets to 0.
  chosen = {0, false, 0};
  minus = false;
  for (int c = 0; c < 32; ++c) {
    const TStepCode s{static_cast<std::uint8_t>(c % 16), c >= 16, c >= 16 ? Base::progr_new[c % 16] : c};
    for (bool m : {false, true}) {
      const int r = m ? v - s.step : v + s.step;
      if (r > kValueLimit || r < -kValueLimit) continue;
      if (std::abs(target - r) < bestError) {
        bestError = std::abs(target - r);
        chosen = s;
        minus = m;
      }
    }
  }
}

} // namespace

void ReadECGBlockQXW250(const TQXWECGFormat250& packed, std::int16_t& v, TUnPackedECG250& out) {
  for (int g = 0; g < kGroups; ++g) {
    const std::uint8_t flags = packed[static_cast<std::size_t>(3 * g)];
    const std::uint8_t b1 = packed[static_cast<std::size_t>(3 * g + 1)];
    const std::uint8_t b2 = packed[static_cast<std::size_t>(3 * g + 2)];
    const std::array<std::uint8_t, 4> codes = {static_cast<std::uint8_t>(b1 >> 4), static_cast<std::uint8_t>(b1 & 15),
                                               static_cast<std::uint8_t>(b2 >> 4), static_cast<std::uint8_t>(b2 & 15)};
    // Example from v = 100 with flags 0x88 and b1 0x2F: the first sample has both flags set and
    // code 2, so 24 is subtracted and gives 76; the second has neither flag and code 15, which
    // gives 91.
    for (int j = 0; j < 4; ++j) {
      const std::uint8_t code = codes[static_cast<std::size_t>(j)];
      const bool large = (flags & Base::bith[static_cast<std::size_t>(j)]) != 0;
      const bool minus = (flags & Base::bith[static_cast<std::size_t>(j + 4)]) != 0;
      // Nothing in a block states an absolute value, so a wrong starting v shifts the samples that
      // follow until a reset intervenes.
      v = applyStep(v, large ? Base::progr_new[code] : code, minus);
      out[static_cast<std::size_t>(4 * g + j)] = v;
    }
  }
}

void Pac_otv_new(const TUnPackedECG250& in, TQXWECGFormat250& packed, std::int16_t& v) {
  for (int g = 0; g < kGroups; ++g) {
    std::uint8_t flags = 0;
    std::array<std::uint8_t, 4> codes{};
    for (int j = 0; j < 4; ++j) {
      const int target = std::clamp<int>(in[static_cast<std::size_t>(4 * g + j)], -kValueLimit, kValueLimit);
      TStepCode s;
      bool minus = false;
      chooseCode(v, target, s, minus);
      if (s.large) flags |= Base::bith[static_cast<std::size_t>(j)];
      if (minus) flags |= Base::bith[static_cast<std::size_t>(j + 4)];
      codes[static_cast<std::size_t>(j)] = s.code;
      // The running value takes the decoded result, not the input sample. A target of 17 from 0 is
      // written as step 18, and a second 17 is then written as minus 1 from 18.
      v = applyStep(v, s.step, minus);
    }
    packed[static_cast<std::size_t>(3 * g)] = flags;
    // Codes are 0..15, so each fits its nibble without masking.
    packed[static_cast<std::size_t>(3 * g + 1)] = static_cast<std::uint8_t>((codes[0] << 4) | codes[1]);
    packed[static_cast<std::size_t>(3 * g + 2)] = static_cast<std::uint8_t>((codes[2] << 4) | codes[3]);
  }
}

// The count has to agree with the array sizes in convertLead: convertBlock asks for leads 0 up to
// this count, and convertLead uses the lead directly as an array index.
int convertedLeads(TLeadConversion kind) {
  switch (kind) {
    case TLeadConversion::Folder4Ch1000:
    case TLeadConversion::Stream1000: return 3;
    default: return 4;
  }
}

std::int16_t convertLead(TLeadConversion kind, int lead, const std::array<std::int32_t, 4>& c) {
  // Each product is a float, as the recorder's software computes it.
  const auto f = [](double k, std::int32_t x) {
    // The factor is narrowed before multiplying. 1.35 has no exact binary form, so a product
    // formed in double could fall on the other side of a half.
    return static_cast<float>(static_cast<float>(k) * static_cast<float>(x));
  };
  float r = 0;
  switch (kind) {
    // Example: c = {100, 40, 10, 60} gives the leads 125, 50, 30 and -60.
    case TLeadConversion::Folder4Ch250:
      r = std::array<float, 4>{f(1.25, c[0]), static_cast<float>(c[3] - c[2]), f(0.75, c[1]),
                               static_cast<float>(c[1] - c[0])}[static_cast<std::size_t>(lead)];
      break;
    // The last three formulas of Folder4Ch250, so lead 0 here equals lead 1 there; a change to one
    // has to be made in both.
    case TLeadConversion::Folder4Ch1000:
      r = std::array<float, 3>{static_cast<float>(c[3] - c[2]), f(0.75, c[1]),
                               static_cast<float>(c[1] - c[0])}[static_cast<std::size_t>(lead)];
      break;
    case TLeadConversion::Folder3Ch250:
      r = std::array<float, 4>{f(1.25, c[0]) - f(0.1875, c[2]), f(1.35, c[1]), f(0.75, c[2]),
                               f(0.75, c[2]) - f(1.25, c[0])}[static_cast<std::size_t>(lead)];
      break;
    // The same four values as Folder3Ch250 in another order: the difference lead, last there,
    // comes second here.
    case TLeadConversion::Stream250:
      r = std::array<float, 4>{f(1.25, c[0]) - f(0.1875, c[2]), f(0.75, c[2]) - f(1.25, c[0]), f(1.35, c[1]),
                               f(0.75, c[2])}[static_cast<std::size_t>(lead)];
      break;
    // Unlike in Stream250, the second channel is passed on without the factor 1.35.
    case TLeadConversion::Stream1000:
      r = std::array<float, 3>{static_cast<float>(c[1]), f(0.75, c[2]),
                               f(0.75, c[2]) - f(1.25, c[0])}[static_cast<std::size_t>(lead)];
      break;
  }
  const std::int32_t rounded = round(r);
  // Decoded channels stay within +-15,000, so the formulas reach at most 30,000 and the clamp acts
  // only on wider inputs. Results above 15,000 are still cut later, when Pac_otv_new encodes them.
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(rounded, INT16_MIN, INT16_MAX));
}

void convertBlock(TLeadConversion kind, std::span<const TUnPackedECG250* const> channels,
                  std::vector<TUnPackedECG250>& out) {
  const int leads = convertedLeads(kind);
  out.assign(static_cast<std::size_t>(leads), TUnPackedECG250{});
  for (int i = 0; i < kBlockSamples; ++i) {
    // Starts from zeros, so a fourth channel that was not given reads as 0; the three-channel
    // formulas do not use it.
    std::array<std::int32_t, 4> c{};
    for (std::size_t ch = 0; ch < channels.size() && ch < 4; ++ch) c[ch] = (*channels[ch])[static_cast<std::size_t>(i)];
    for (int l = 0; l < leads; ++l)
      out[static_cast<std::size_t>(l)][static_cast<std::size_t>(i)] = convertLead(kind, l, c);
  }
}

Holter endOfPortionHolter(const std::string& timeId, std::int32_t periods, const Holter& keep) {
  Holter h = keep;
  const auto digits = [&](std::size_t at) {
    // The length check keeps substr from throwing on a short id, which gives 0 instead. For
    // "250314093000" the hour is 9 and the minute 30.
    return timeId.size() >= at + 2 ? std::atoi(timeId.substr(at, 2).c_str()) : 0;
  };
  h.cas_h = static_cast<plat::U8>(digits(6));
  h.min_h = static_cast<plat::U8>(digits(8));
  h.flag_obr = 1;
  // Counts 30-second periods, not blocks: at 1,000 Hz writeHol divides the block count by 4 before
  // the call.
  h.j_e = std::clamp<std::int32_t>(periods, 0, 65535);
  for (long i = 1; i <= 200; ++i) {
    h.Ploh[i] = 0;
    h.Badh[i] = 0;
  }
  return h;
}

TDataInfo readDataInfo(const std::filesystem::path& file, int kf) {
  const TDataInfo info = readRecord<TDataInfo>(file);
  const std::int32_t blocks = info.ColBlock;
  // The upper bound itself passes, as saveState and changeFolder store it for a full folder: 2,880
  // at kf 1 and 11,520 at kf 4.
  if (blocks < 0 || blocks > kf * kPeriodsPerDay)
    throw plat::FileError("Файл " + file.string() + ": число блоков " + std::to_string(blocks) + " вне 0.." +
                          std::to_string(kf * kPeriodsPerDay));
  return info;
}

std::string heldFileMessage(const std::filesystem::path& file) {
  return "Нет монопольного доступа к файлу " + file.string() + ": он занят другим процессом";
}

namespace {

// Takes the exclusive lock of an open file within the bound.
bool lockWithin(int fd, std::chrono::milliseconds wait, std::chrono::milliseconds retry) {
  // A steady clock keeps the bound right when the system time is changed during the wait.
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // flock has no timeout of its own, so the lock is polled without blocking. The first try comes
    // before the deadline check, so a wait of 0 still makes one attempt.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return false;
    // The last sleep is cut to the time left: a wait of 2,500 ms with a retry of 1,000 ms tries at
    // about 0, 1,000, 2,000 and 2,500 ms.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(retry, until - now));
  }
}

// Takes the reason from errno, so it has to be called before another system call can overwrite it.
[[noreturn]] void systemError(const std::string& what, const std::filesystem::path& file) {
  throw plat::FileError(what + " \"" + file.string() + "\". " + std::strerror(errno));
}

} // namespace

THolterDataFile::THolterDataFile(const std::filesystem::path& file, bool fresh, std::chrono::milliseconds wait,
                                 std::chrono::milliseconds retry)
    : file_(file) {
  // A link planted under the data file's name is refused, never written through.
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd_ < 0) systemError("Cannot open file", file);
  if (!lockWithin(fd_, wait, retry)) {
    ::close(fd_);
    fd_ = -1;
    throw plat::FileError(heldFileMessage(file));
  }
  // Emptied only once the lock is held; O_TRUNC at opening would wipe a file that another process
  // is still writing.
  if (fresh && ::ftruncate(fd_, 0) != 0) systemError("Cannot write file", file);
}

THolterDataFile::~THolterDataFile() { close(); }

void THolterDataFile::close() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  // Lets the destructor follow an explicit close() without closing a descriptor number that may
  // have been reused.
  fd_ = -1;
}

std::int64_t THolterDataFile::records() const {
  const off_t end = ::lseek(fd_, 0, SEEK_END);
  if (end < 0) systemError("Cannot read file", file_);
  // A partial record at the end is not counted: 11,300 bytes give 2. Moving the file offset to the
  // end disturbs nothing, since read and write pass their own offsets.
  return end / kBlockBytes;
}

void THolterDataFile::write(const TQXWECGFormat250& block) {
  const off_t at = static_cast<off_t>(position_) * kBlockBytes;
  std::size_t done = 0;
  while (done < block.size()) {
    const ssize_t n = ::pwrite(fd_, block.data() + done, block.size() - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 counts as a failure too, because repeating it would loop without progress.
    if (n <= 0) systemError("Cannot write file", file_);
    done += static_cast<std::size_t>(n);
  }
  // Advances only after the whole block is written, so a repeated call after a failure overwrites
  // the same record.
  ++position_;
}

TQXWECGFormat250 THolterDataFile::read(std::int64_t record) const {
  TQXWECGFormat250 block{};
  const off_t at = static_cast<off_t>(record) * kBlockBytes;
  std::size_t done = 0;
  while (done < block.size()) {
    const ssize_t n = ::pread(fd_, block.data() + done, block.size() - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) systemError("Cannot read file", file_);
    // Also reached when the file ends inside the record, so a block is returned whole or not at
    // all.
    if (n == 0) throw plat::FileError("Read beyond end of file \"" + file_.string() + "\"");
    done += static_cast<std::size_t>(n);
  }
  return block;
}

// Leaves position_ as it is. After truncate(0) the caller has to seek(0), as period() does, or the
// next write would leave a gap of zeros before it.
void THolterDataFile::truncate(std::int64_t record) {
  if (::ftruncate(fd_, static_cast<off_t>(record) * kBlockBytes) != 0) systemError("Cannot write file", file_);
}

void THolterDataFile::waitUntilFree(const std::filesystem::path& file, std::chrono::milliseconds wait,
                                    std::chrono::milliseconds retry) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;  // no file, nothing holds it
  // The lock ends with the close that follows, so the answer holds for that moment only and
  // another process may take the file right after.
  const bool free = lockWithin(fd, wait, retry);
  ::close(fd);
  if (!free) throw plat::FileError(heldFileMessage(file));
}

std::vector<TQXWECGFormat250> readBlocks(const std::filesystem::path& file) {
  const std::string bytes = plat::readFileBytes(file);
  // The division drops an incomplete block at the end. The file is read whole into memory and
  // without taking the lock.
  std::vector<TQXWECGFormat250> blocks(bytes.size() / kBlockBytes);
  for (std::size_t i = 0; i < blocks.size(); ++i)
    std::memcpy(blocks[i].data(), bytes.data() + i * kBlockBytes, kBlockBytes);
  return blocks;
}

} // namespace q12::holter
