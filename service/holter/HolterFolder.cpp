// Recorder fragment folders of a long-term recording
// ("ProcessMeasurementFragmentFolder"): each portion, a folder
// "<TimeID>.<n>" with its description Data.xml and the recorder's packets
// in Data.bin, is appended to the recording's measurement folder under the
// folder locks of the portion and of the patient's object folder.
//
// A packet's used bytes are 3-byte groups of packed code (four samples of
// one channel each), the channels in turn; the groups of each channel fill
// a packed block, and when the last channel's block is full the period's
// blocks are written (raw, or decoded, converted into leads and encoded
// again). An incomplete period waits in "tmhnhvost.dta"; at 1,000 Hz the
// blocks of a 30-second period are collected in "Tmh_hi2nhvost.dta" and
// moved into the data file when the period is complete.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "core/BaseLog.h"
#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/fileLock.h"
#include "core/unitMyException.h"
#include "platform/FileIO.h"
#include "platform/FloatText.h"
#include "platform/FormatSettings.h"
#include "platform/IniFile.h"
#include "platform/Path.h"
#include "platform/Xml.h"
#include "service/backend/Base.h"
#include "service/holter/HolterData.h"
#include "service/holter/HolterMeasurement.h"
#include "service/holter/HolterPortions.h"

namespace q12 {

namespace {

namespace fs = std::filesystem;
using holter::kBlockBytes;
using holter::TQXWECGFormat250;

// One recorder format: raw channels, frequency multiplier, stored leads per
// block, the LeadsCount of Pacient.dta, the packet layout, which raw
// channels are stored (from, count) and the conversion that replaces them.
struct TRecorderFormat {
  int lc = 0, kf = 1, otvCnt = 0, leadsCount = 0;
  int skip = 0, read = 0, use = 0;
  int firstStored = 0, storedCount = 0;  // 0-based raw channel, count
  std::optional<holter::TLeadConversion> conversion;
  bool blockCopy = false;
};

// The format of a FORMAT code; nullopt for a code no recorder uses.
std::optional<TRecorderFormat> recorderFormat(int code) {
  using C = holter::TLeadConversion;
  const auto raw = [](int lc, int kf, int otv, int leads, int skip, int read, int use, int first, int count) {
    TRecorderFormat f;
    f.lc = lc, f.kf = kf, f.otvCnt = otv, f.leadsCount = leads, f.skip = skip, f.read = read, f.use = use;
    f.firstStored = first, f.storedCount = count;
    return f;
  };
  TRecorderFormat f;
  switch (code) {
    case 1: return raw(1, 1, 1, 1, 9, 504, 495, 0, 1);
    case 2: return raw(1, 4, 1, 1, 9, 504, 495, 0, 1);
    case 3: f = raw(3, 1, 4, 4, 9, 504, 495, 0, 3), f.conversion = C::Folder3Ch250; return f;
    case 4: return raw(3, 4, 3, 3, 9, 504, 495, 0, 3);
    case 5: f = raw(2, 1, 3, 3, 0, 0, 0, 0, 0), f.blockCopy = true; return f;
    case 6: return raw(8, 1, 8, 12, 9, 504, 480, 0, 8);
    case 7: return raw(2, 1, 2, 6, 9, 504, 480, 0, 2);
    case 8: return raw(4, 1, 4, 4, 0, 504, 504, 0, 4);
    case 9: return raw(4, 4, 3, 3, 0, 504, 504, 1, 3);
    case 10: f = raw(4, 1, 4, 4, 9, 504, 492, 0, 4), f.conversion = C::Folder4Ch250; return f;
    case 11: f = raw(4, 4, 3, 3, 9, 504, 492, 1, 3), f.conversion = C::Folder4Ch1000; return f;
    case 12: return raw(4, 1, 4, 4, 0, 12, 12, 0, 4);
    case 13: return raw(4, 4, 3, 3, 0, 12, 12, 1, 3);
    case 14: return raw(4, 1, 4, 4, 9, 504, 492, 0, 4);
    case 15: return raw(4, 4, 3, 3, 9, 504, 492, 1, 3);
    default: break;
  }
  if (code < 101 || code > 163) return std::nullopt;
  const int n = std::popcount(static_cast<unsigned>(code - 100));
  const int lc = 2 + n;
  static constexpr int kUse[] = {0, 0, 0, 477, 480, 480, 468, 462, 480};
  return raw(lc, 1, lc, lc + 4, 9, 504, kUse[lc], 0, lc);
}

// The most bytes a portion's Data.bin can need: a day of the format's
// packets (or packed blocks), all that the folder receiving the recording
// holds; a portion is a part of that.
std::uint64_t dayOfPackets(const TRecorderFormat& f) {
  if (f.blockCopy) return std::uint64_t{holter::kPeriodsPerDay} * f.otvCnt * kBlockBytes;
  const std::uint64_t packetsPerPeriod = (std::uint64_t{kBlockBytes} * f.lc + f.use - 1) / f.use;
  return std::uint64_t{holter::kPeriodsPerDay} * f.kf * packetsPerPeriod * static_cast<std::uint64_t>(f.skip + f.read);
}

// The bytes of a portion's Data.bin read at a time (whole packets, or
// whole groups of blocks), so that a long portion is never held whole.
constexpr std::size_t kPortionChunk = 1u << 20;

// The 1,000 Hz formats that mark their leads in hol.dta's votv.
bool marksLeads(int code) { return code == 4 || code == 9 || code == 11 || code == 13 || code == 15; }

// What a portion's Data.xml says.
struct TPortionDescription {
  int type = 0, format = 1, stitch = 0, requestToProcess = 0, final = 0;
  double portionTimestamp = 0;
  std::optional<std::int32_t> objectId;
  std::string name, gender;
  std::string birthDate;
};

// The numbers of the description are decimal (plat::xml::decimalOf).
using plat::xml::decimalOf;

TPortionDescription readDescription(const fs::path& file, const std::string& bytes) {
  plat::xml::ParseResult parsed = plat::xml::parse(bytes.data(), bytes.size());
  if (!parsed.doc) throw TMyException(ErrorKind::BadInput, "CreateHolterDir", file.string() + ": " + parsed.error);
  TPortionDescription d;
  for (xmlNode* n = xmlDocGetRootElement(parsed.doc.get())->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    const std::string name = plat::xml::upperName(n), text = plat::xml::textOf(n);
    if (name == "TYPE") d.type = decimalOf(text, "TYPE");
    else if (name == "FORMAT") d.format = decimalOf(text, "FORMAT");
    else if (name == "STITCH") d.stitch = decimalOf(text, "STITCH");
    else if (name == "REQUESTTOPROCESS") d.requestToProcess = decimalOf(text, "REQUESTTOPROCESS");
    else if (name == "FINAL") d.final = decimalOf(text, "FINAL");
    else if (name == "PORTIONNUMBER") decimalOf(text, "PORTIONNUMBER");
    else if (name == "PORTIONTIMESTAMP") {
      plat::FormatSettings dot = plat::serverFormat();
      dot.decimalSeparator = '.';
      const std::optional<double> v = plat::tryStrToFloat(text, dot);
      if (!v)
        throw TMyException(ErrorKind::BadInput, "CreateHolterDir",
                           "PORTIONTIMESTAMP: '" + text + "' is not a valid floating point value");
      d.portionTimestamp = *v;
    } else if (name == "OBJECT") {
      for (xmlNode* c = n->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        const std::string cname = plat::xml::upperName(c);
        if (cname == "ID") d.objectId = decimalOf(plat::xml::textOf(c), "OBJECT/ID");
        else if (cname == "DATA")
          for (xmlNode* p = c->children; p; p = p->next) {
            if (p->type != XML_ELEMENT_NODE) continue;
            const std::string pname = plat::xml::upperName(p);
            if (pname == "NAME") d.name = plat::xml::textOf(p);
            else if (pname == "GENDER") d.gender = plat::xml::textOf(p);
            else if (pname == "BIRTHDATE") d.birthDate = plat::xml::textOf(p);
          }
      }
    }
  }
  return d;
}

// The portion's work on one recording folder: the channel buffers, the
// running state and the open data files.
class TPortionWriter {
public:
  TPortionWriter(std::chrono::milliseconds fileWait, const TRecorderFormat& fmt, int code, const fs::path& measurements,
                 const std::string& mainDirName)
      : fileWait_(fileWait),
        fmt_(fmt),
        code_(code),
        measurements_(measurements),
        mainDirName_(mainDirName),
        buffers_(static_cast<std::size_t>(fmt.lc), TQXWECGFormat250{}),
        numJ_(static_cast<std::size_t>(fmt.lc), 1) {}

  const char* finalName() const { return fmt_.kf == 4 ? "Tmh_hi2n.dta" : "Tmhn.dta"; }
  const char* collectName() const { return "Tmh_hi2nhvost.dta"; }
  std::chrono::milliseconds wait() const { return fileWait_; }

  void open(const fs::path& m, bool newFolder, const holter::TDataInfo* state) {
    start_ = target_ = m;
    if (state) {
      info_ = *state;
      for (int& j : numJ_) j = std::clamp<std::int32_t>(state->numJ, 1, kBlockBytes + 1);
    }
    colBlock_ = info_.ColBlock;
    const fs::path file = plat::fileInFolder(m, finalName());
    GuardStep("CreateHolterDir AssignFile(tmhn)" + file.string(), [&] {
      final_.emplace(file, newFolder, wait());
      if (fmt_.kf == 1) final_->seek(static_cast<std::int64_t>(fmt_.otvCnt) * colBlock_);
      else {
        const bool fresh = newFolder || !fs::exists(plat::fileInFolder(m, collectName()));
        collect_.emplace(plat::fileInFolder(m, collectName()), fresh, wait());
        collect_->seek(static_cast<std::int64_t>(fmt_.otvCnt) * (colBlock_ % 4));
      }
    });
  }

  // The incomplete blocks of the last portion. Their file stays until this
  // portion's own remainder has replaced it (releaseCarried), so that a
  // portion that fails on the way leaves them for its retry.
  void takeCarried() {
    const fs::path file = plat::fileInFolder(target_, "tmhnhvost.dta");
    GuardStep("CreateHolterDir fileexists " + file.string(), [&] {
      if (!fs::exists(fs::symlink_status(file))) return;
      const std::string bytes = plat::InputFile(file).read(0, buffers_.size() * kBlockBytes);
      for (std::size_t c = 0; c < buffers_.size() && (c + 1) * kBlockBytes <= bytes.size(); ++c)
        std::memcpy(buffers_[c].data(), bytes.data() + c * kBlockBytes, kBlockBytes);
      carriedFrom_ = file;
    });
  }

  // The carried file taken in, once the portion's blocks and remainder are
  // stored: removed unless carry() has just written the same file.
  void releaseCarried() {
    if (!carriedFrom_.empty() && carriedFrom_ != carriedTo_) fs::remove(carriedFrom_);
    carriedFrom_.clear();
  }

  // The used bytes of one packet, the channels in turn from the first.
  void split(const std::uint8_t* bytes, std::size_t count) {
    int channel = 0, inGroup = 0;
    const auto last = static_cast<std::size_t>(fmt_.lc - 1);
    for (std::size_t k = 0; k < count; ++k) {
      int& j = numJ_[static_cast<std::size_t>(channel)];
      if (j <= kBlockBytes) buffers_[static_cast<std::size_t>(channel)][static_cast<std::size_t>(j - 1)] = bytes[k];
      ++j;
      if (++inGroup == 3) {
        inGroup = 0;
        if (++channel == fmt_.lc) channel = 0;
      }
      if (numJ_[last] > kBlockBytes && channel == 0 && inGroup == 0) period();
    }
  }

  // Zero bytes (flat signal) for a gap the recorder reports.
  void fillGap(std::int64_t packets) {
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(fmt_.use), 0);
    for (std::int64_t p = 0; p < packets; ++p) split(zeros.data(), zeros.size());
  }

  // The last portion of a recording: an incomplete period is stored padded
  // with flat signal (and at 1,000 Hz the period completed the same way),
  // so that every block counted is stored.
  void finish() {
    if (numJ_.back() <= 1) return;
    GuardStep("CreateHolterDir write(tmhn last numJ=" + std::to_string(numJ_.back()) + " Final=1 newDirName=" +
                  lastNewDir_ + " lc=" + std::to_string(fmt_.lc) + " Format=" + std::to_string(code_),
              [&] {
                period();
                while (fmt_.kf == 4 && colBlock_ % 4 != 0) period();
              });
  }

  // The incomplete period waits for the next portion.
  void carry() {
    if (numJ_.back() <= 1) return;
    std::string bytes;
    for (const TQXWECGFormat250& b : buffers_) bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
    carriedTo_ = plat::fileInFolder(target_, "tmhnhvost.dta");
    plat::writeFileAtomic(carriedTo_, bytes);
  }

  // Whole packed blocks of the block-copy format, three per period.
  void copyBlocks(const plat::InputFile& in) {
    const std::size_t group = static_cast<std::size_t>(fmt_.otvCnt) * kBlockBytes;
    const std::uint64_t groups = in.size() / group;
    const std::uint64_t perRead = std::max<std::size_t>(kPortionChunk / group, 1);
    for (std::uint64_t g = 0; g < groups; g += perRead) {
      const std::string bytes = in.read(g * group, static_cast<std::size_t>(std::min(perRead, groups - g)) * group);
      for (std::size_t at = 0; at + group <= bytes.size(); at += group) {
        ++colBlock_;
        if (colBlock_ > holter::kPeriodsPerDay) changeFolder();
        for (int l = 0; l < fmt_.otvCnt; ++l) {
          TQXWECGFormat250 b;
          std::memcpy(b.data(), bytes.data() + at + static_cast<std::size_t>(l) * kBlockBytes, kBlockBytes);
          final_->write(b);
        }
      }
    }
  }

  void close() {
    GuardStep("CreateHolterDir CloseFile(tmhn)", [&] {
      if (final_) final_->close();
      if (collect_) collect_->close();
    });
  }

  // dataInfo.dta, hol.dta and tmh30.dta of the folders of this portion.
  void saveState() {
    const int full = fmt_.kf * holter::kPeriodsPerDay;
    info_.numJ = numJ_.back();
    info_.ColBlock = opened_.empty() ? colBlock_ : full;
    saveFolder(start_, info_.ColBlock);
    if (!opened_.empty()) {
      info_.ColBlock = colBlock_;
      saveFolder(target_, colBlock_);
    }
  }

  std::int32_t colBlock() const { return colBlock_; }
  const fs::path& target() const { return target_; }

private:
  void saveFolder(const fs::path& folder, std::int32_t blocks) {
    const fs::path dataInfo = plat::fileInFolder(folder, "dataInfo.dta");
    GuardStep("CreateHolterDir " + dataInfo.string(), [&] { holter::writeRecord(dataInfo, info_); });
    writeHol(folder, blocks);
    copyLastPeriod(folder);
  }

  void writeHol(const fs::path& folder, std::int32_t blocks) {
    const fs::path hol = plat::fileInFolder(folder, "hol.dta");
    GuardStep("CreateHolterDir " + hol.string(), [&] {
      if (fs::exists(hol)) ho = holter::readRecord<Holter>(hol);
      else ho = Holter{};
      ho = holter::endOfPortionHolter(folder.filename().string(), fmt_.kf == 4 ? blocks / 4 : blocks, ho);
      if (marksLeads(code_)) {
        ho.votv[1] = 8;
        ho.votv[2] = 11;
        ho.votv[3] = 6;
      }
      holter::writeRecord(hol, ho);
    });
  }

  // tmh30.dta: the last complete period of the folder's data file (only
  // that period is read).
  void copyLastPeriod(const fs::path& folder) {
    const fs::path file = plat::fileInFolder(folder, finalName());
    if (!fs::exists(file)) return;
    const std::int64_t perPeriod = static_cast<std::int64_t>(fmt_.kf) * fmt_.otvCnt;
    const std::int64_t periods = static_cast<std::int64_t>(fs::file_size(file)) / kBlockBytes / perPeriod;
    if (periods == 0) return;
    std::ifstream in(file, std::ios::binary);
    in.seekg((periods - 1) * perPeriod * kBlockBytes);
    std::string bytes(static_cast<std::size_t>(perPeriod * kBlockBytes), '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
      throw plat::FileError("Cannot read file \"" + file.string() + "\"");
    plat::writeFileAtomic(plat::fileInFolder(folder, "tmh30.dta"), bytes);
  }

  // The one-day limit: the recording continues in the next folder.
  void changeFolder() {
    GuardStep("CreateHolterDir before format in 10 11 12 ", [&] {
      if (!opened_.empty()) {
        holter::TDataInfo closed = info_;
        closed.ColBlock = fmt_.kf * holter::kPeriodsPerDay;
        holter::writeRecord(plat::fileInFolder(target_, "dataInfo.dta"), closed);
        writeHol(target_, closed.ColBlock);
        copyLastPeriod(target_);
      }
      // Named from the recording's main folder under the object folder (the
      // fragment folder's own grandparent is that folder only in the
      // device client's usual layout).
      std::string next;
      holter::CreateNewHolterDir((measurements_ / mainDirName_).string(), next);
      plat::IniFile(plat::fileInFolder(measurements_ / mainDirName_, "Pacient.dta"))
          .writeString("Common", "DirName", next);
      lastNewDir_ = next;
      target_ = measurements_ / next;
      opened_.push_back(target_);
      colBlock_ = 1;
      final_.reset();
      collect_.reset();
      final_.emplace(plat::fileInFolder(target_, finalName()), true, wait());
      if (fmt_.kf == 4) collect_.emplace(plat::fileInFolder(target_, collectName()), true, wait());
    });
  }

  // A complete period: its blocks written, the buffers cleared.
  void period() {
    ++colBlock_;
    if (colBlock_ > fmt_.kf * holter::kPeriodsPerDay) changeFolder();
    holter::THolterDataFile& out = fmt_.kf == 4 ? *collect_ : *final_;
    GuardStep("CreateHolterDir write(tmhn ColBlock=" + std::to_string(colBlock_), [&] {
      if (!fmt_.conversion) {
        for (int c = 0; c < fmt_.storedCount; ++c) out.write(buffers_[static_cast<std::size_t>(fmt_.firstStored + c)]);
        return;
      }
      std::vector<holter::TUnPackedECG250> decoded(static_cast<std::size_t>(fmt_.lc));
      std::vector<const holter::TUnPackedECG250*> inputs;
      for (int c = 0; c < fmt_.lc; ++c) {
        std::int16_t v = info_.beg1[c + 1];
        holter::ReadECGBlockQXW250(buffers_[static_cast<std::size_t>(c)], v, decoded[static_cast<std::size_t>(c)]);
        info_.beg1[c + 1] = v;
        inputs.push_back(&decoded[static_cast<std::size_t>(c)]);
      }
      std::vector<holter::TUnPackedECG250> leads;
      holter::convertBlock(*fmt_.conversion, inputs, leads);
      // Format 11 stores leads 2 to 4 of its conversion as its leads 1 to 3.
      for (std::size_t l = 0; l < leads.size(); ++l) {
        TQXWECGFormat250 packed;
        std::int16_t v = info_.begPack[static_cast<long>(l) + 1];
        holter::Pac_otv_new(leads[l], packed, v);
        info_.begPack[static_cast<long>(l) + 1] = v;
        out.write(packed);
      }
    });
    for (TQXWECGFormat250& b : buffers_) b.fill(0);
    for (int& j : numJ_) j = 1;
    if (fmt_.kf == 4 && colBlock_ % 4 == 0) {
      // The period is complete: its blocks move into the data file.
      const std::int64_t perPeriod = 4LL * fmt_.otvCnt;
      final_->seek(static_cast<std::int64_t>(fmt_.otvCnt) * (colBlock_ - 4));
      for (std::int64_t r = 0; r < perPeriod; ++r) final_->write(collect_->read(r));
      collect_->truncate(0);
      collect_->seek(0);
    }
  }

  std::chrono::milliseconds fileWait_;
  TRecorderFormat fmt_;
  int code_;
  fs::path measurements_;
  std::string mainDirName_;
  std::vector<TQXWECGFormat250> buffers_;
  std::vector<int> numJ_;
  holter::TDataInfo info_{};
  std::int32_t colBlock_ = 0;
  fs::path start_, target_;
  fs::path carriedFrom_, carriedTo_;  // tmhnhvost.dta read in, and written out
  std::vector<fs::path> opened_;
  std::string lastNewDir_;
  std::optional<holter::THolterDataFile> final_, collect_;
};

// A portion as it arrived: its number with a digest of its description and
// packets, so that a portion sent again (a retry after a failed answer) is
// told from a new one that happens to carry the same number.
std::string portionKey(const std::string& portion, const std::string& description, const plat::InputFile* bin) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a, 64 bits
  const auto add = [&](const std::string& bytes) {
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  };
  const auto end = [&] { h = (h ^ 0xFF) * 1099511628211ull; };  // ends each part
  add(description);
  end();
  if (bin)
    for (std::uint64_t at = 0; at < bin->size(); at += kPortionChunk) add(bin->read(at, kPortionChunk));
  end();
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(h));
  return portion + ":" + digest;
}

std::string replyText(int nextPortionInterval) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ROOT><Version>2</Version><ResultCode>2</ResultCode>"
         "<NextPortionInterval>" +
         std::to_string(nextPortionInterval) + "</NextPortionInterval></ROOT>\r\n";
}

// A portion's description, format and folder names, and its packets file
// when it has one.
struct TCheckedPortion {
  TPortionDescription d;
  TRecorderFormat fmt;
  holter::TRecordingNames names;
  fs::path description, bin;
  std::string descriptionBytes;
  std::optional<plat::InputFile> packets;
};

// Reads and checks the portion in folder f before anything is written; sets
// the base's HolPacID. Both files are read from the portion's folder only,
// never through a link, and the packets at most a day of the format's.
void checkPortion(TFBase& base, const std::string& f, TCheckedPortion& p) {
  p.descriptionBytes = plat::readInputFileInside(f, p.description, holter::kDescriptionBytes);
  p.d = readDescription(p.description, p.descriptionBytes);
  const TPortionDescription& d = p.d;
  if (d.stitch == 1) BaseLog::SaveToLog("CreateHolterDir", "stitch=1 " + f + "/Data.xml");
  if (!d.objectId || *d.objectId <= 0)
    throw TMyException(ErrorKind::BadInput, "CreateHolterDir",
                       "в описании порции нет пациента (OBJECT ID): " + f + "/Data.xml");
  // The registration of the recording that follows stores its study for
  // this patient.
  if (!base.PatientExists(*d.objectId))
    throw TMyException(ErrorKind::NotFound, "CreateHolterDir",
                       "пациент № " + std::to_string(*d.objectId) + " (OBJECT ID) не найден: " + f + "/Data.xml");
  // ... and takes a folder of another type for an ECG at rest.
  if (d.type < 1 || d.type == 10)
    throw TMyException(
        ErrorKind::BadInput, "CreateHolterDir",
        "описание порции не называет длительную запись (TYPE " + std::to_string(d.type) + "): " + f + "/Data.xml");
  base.SetHolPacID(*d.objectId);
  const std::optional<TRecorderFormat> known = recorderFormat(d.format);
  if (!known)
    throw TMyException(ErrorKind::BadInput, "CreateHolterDir",
                       "формат " + std::to_string(d.format) + " не поддерживается");
  p.fmt = *known;
  p.names = holter::recordingNames(f);
  if (!holter::timeOfTimeId(p.names.MainDirName) || p.names.Portion.empty() ||
      p.names.Portion.find_first_not_of("0123456789") != std::string::npos)
    throw TMyException(ErrorKind::BadInput, "CreateHolterDir",
                       "имя папки порции не вида <TimeID>.<номер>: " + plat::extractFileName(f));
  if (!fs::exists(fs::symlink_status(p.bin))) return;
  p.packets.emplace(f, p.bin);
  if (p.packets->size() > dayOfPackets(p.fmt))
    throw TMyException(ErrorKind::BadInput, "CreateHolterDir",
                       "пакеты порции (" + std::to_string(p.packets->size()) + " байт) больше суток записи формата " +
                           std::to_string(d.format) + " (" + std::to_string(dayOfPackets(p.fmt)) +
                           " байт): " + p.bin.string());
}

// The lead codes of the channels of a format of 101 and above (the six limb
// leads and the chest leads its bits name).
void setLeadsOfFormat(int format) {
  if (format < 101) return;
  const int mask = format - 100;
  for (long i = 1; i <= 12; ++i) Notv[i] = static_cast<plat::I16>(i <= 6 ? i : 0);
  long next = 7;
  for (int bit = 0; bit < 6; ++bit)
    if (mask & (1 << bit)) Notv[next++] = static_cast<plat::I16>(7 + bit);
}

// The description files of a new recording folder m named dirName: the
// patient's name, gender and birth date, and the format's settings.
void writeNewFolder(const fs::path& m, const std::string& dirName, const TPortionDescription& d,
                    const TRecorderFormat& fmt) {
  int gender = -1;
  if (d.gender == "М" || d.gender == "1") gender = 1;
  else if (d.gender == "Ж" || d.gender == "0") gender = 0;
  plat::TDateTime birth = plat::now();
  if (!d.birthDate.empty())
    if (const std::optional<plat::TDateTime> b = plat::tryStrToDate(d.birthDate)) birth = *b;
  plat::folderInside(plat::nativePath(DataPath), m, true);
  holter::writeRecord(plat::fileInFolder(m, "xotv.dta"), std::array<std::uint8_t, 12>{});
  plat::IniFile ini(plat::fileInFolder(m, "Pacient.dta"));
  ini.writeString("Police", "Fam", d.name);
  ini.writeInteger("Police", "Gender", gender);
  ini.writeString("Police", "BirthDate", plat::formatDateTime("dd.mm.yyyy", birth));
  ini.writeInteger("Common", "LeadsCount", fmt.leadsCount);
  if (fmt.kf == 1) ini.writeInteger("Common", "FreqMult", 1);
  else {
    ini.writeInteger("Common", "FreqMult", 4);
    ini.writeInteger("Common", "APMFlag", 1);
    ini.writeInteger("Common", "kd1", 21);
  }
  if (d.format >= 101)
    for (int bit = 0; bit < 6; ++bit)
      if ((d.format - 100) & (1 << bit)) ini.writeInteger("Leads", "V" + std::to_string(bit + 1), 1);
  ini.writeInteger("Common", "RegistratorType", 11);
  ini.writeInteger("Common", "Fragments", 1);
  ini.writeInteger("Common", "QXWHolter", fmt.blockCopy ? 1 : 0);
  ini.writeInteger("Common", "ECGFormat", d.format);
  uidECG = TECG_Unique_Descriptor{};
  uidECG.ID_ECG = 1;
  uidECG.DateTime_Of_Entry = *holter::timeOfTimeId(dirName);
  holter::writeRecord(plat::fileInFolder(m, "uid.dta"), uidECG);
}

// The packets of the gap the recorder reports before a stitched portion,
// checked before the carried blocks are taken: a gap of a day or more (a
// broken time stamp) is refused rather than filled for hours.
std::int64_t gapPacketsBefore(const TPortionDescription& d, const TRecorderFormat& fmt,
                              const holter::TDataInfo& state) {
  // The samples per channel stored so far, at the format's rate: the whole
  // blocks and the filled bytes of the current one (3 bytes hold 4 samples).
  const double rate = 250.0 * fmt.kf;
  const std::int64_t recorded =
      static_cast<std::int64_t>(state.ColBlock) * holter::kBlockSamples + (state.numJ - 1) / 3 * 4;
  if (recorded >= 86400.0 * rate)
    throw TMyException(ErrorKind::BadInput, "CreateHolterDir",
                       "записанное время " + std::to_string(recorded / (250 * fmt.kf)) + " с не укладывается в сутки");
  const double gap = d.portionTimestamp * 86400.0 * rate - static_cast<double>(recorded);
  if (gap >= 86400.0 * rate)
    throw TMyException(
        ErrorKind::BadInput, "CreateHolterDir",
        "пропуск перед порцией (PORTIONTIMESTAMP=" + plat::realText(d.portionTimestamp) + ") не меньше суток");
  // A packet of the format carries its used bytes: groups of four samples of
  // the channels in turn.
  const std::int64_t packetSamples = fmt.use / 3 / fmt.lc * 4;
  const std::int64_t gapPackets = gap > 0 ? static_cast<std::int64_t>(gap / static_cast<double>(packetSamples)) : 0;
  BaseLog::SaveToLog("CreateHolterDir", "stitch=1 bpSize=" + std::to_string(fmt.use) + " portionCount=" +
                                            std::to_string(gapPackets) + " Format=" + std::to_string(d.format));
  return gapPackets;
}

// The used bytes of every packet of the portion into the writer, a chunk of
// whole packets at a time.
void splitPackets(TPortionWriter& writer, const TRecorderFormat& fmt, const plat::InputFile& in, const fs::path& bin) {
  const std::size_t packet = static_cast<std::size_t>(fmt.skip + fmt.read);
  const std::size_t chunk = std::max<std::size_t>(kPortionChunk / packet, 1) * packet;
  for (std::uint64_t from = 0; from < in.size(); from += chunk) {
    const std::string bytes =
        GuardStep("CreateHolterDir ms.loadFromFile " + bin.string(), [&] { return in.read(from, chunk); });
    std::size_t at = 0;
    try {
      for (; at < bytes.size(); at += packet) {
        const std::size_t begin = at + static_cast<std::size_t>(fmt.skip);
        if (begin >= bytes.size()) break;
        const std::size_t used = std::min<std::size_t>(static_cast<std::size_t>(fmt.use), bytes.size() - begin);
        writer.split(reinterpret_cast<const std::uint8_t*>(bytes.data()) + begin, used);
      }
    } catch (const std::exception& e) {
      BaseLog::SaveToTempLog("", "");
      BaseLog::SaveToTempLog("createHolterDir",
                             "except " + std::to_string(from + at) + " ms.size " + std::to_string(in.size()));
      BaseLog::SaveToTempLog("", "");
      throw TMyException("CreateHolterDir while ms.Position < ms.Size do " + bin.string(), e.what());
    }
  }
}

// A portion of a format whose samples are converted: its final mark into
// fragment.xml, the gap before a stitched portion filled, the packets split
// into the recording's blocks, and the last block finished or carried.
void appendConvertedPortion(TPortionWriter& writer, const TCheckedPortion& p, const fs::path& m,
                            const fs::path& dataInfo, const std::optional<holter::TDataInfo>& state) {
  const TPortionDescription& d = p.d;
  const fs::path fragmentXml = plat::fileInFolder(m, "fragment.xml");
  GuardStep("CreateHolterDir xmldoc.SaveToFile " + fragmentXml.string(), [&] {
    plat::writeFileAtomic(fragmentXml, "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<ROOT><Final>" +
                                           std::to_string(d.final) + "</Final></ROOT>\r\n");
  });
  if (!p.packets) return;
  std::int64_t gapPackets = 0;
  if (d.stitch == 1 && state)
    GuardStep("CreateHolterDir stitch=1 AssignFile " + dataInfo.string(),
              [&] { gapPackets = gapPacketsBefore(d, p.fmt, *state); });
  writer.takeCarried();
  if (gapPackets > 0) GuardStep("CreateHolterDir stitch=1 while", [&] { writer.fillGap(gapPackets); });
  splitPackets(writer, p.fmt, *p.packets, p.bin);
  if (d.final != 0) writer.finish();
  else writer.carry();
  writer.releaseCarried();
}

// The folder locks' wait in the milliseconds TDatabaseLock takes.
std::int32_t lockWait(const holter::TPortionWaits& waits) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(waits.lock.count(), 0, INT32_MAX));
}

} // namespace

std::string holter::CreateHolterDir(TFBase& base, std::string_view MeasurementFragmentFolder,
                                    std::string& ProcessResult, const TPortionWaits& waits) {
  const std::string f = plat::excludeTrailingSep(plat::nativePath(MeasurementFragmentFolder));
  if (!fs::is_directory(f)) BaseLog::SaveToLog("CreateHolterDir", "Directory does not exist " + f);
  if (!fs::exists(f + "/Data.xml")) BaseLog::SaveToLog("CreateHolterDir", "File does not exist " + f + "/Data.xml");
  if (!fs::exists(f + "/Data.bin")) BaseLog::SaveToLog("CreateHolterDir", "File does not exist " + f + "/Data.bin");

  std::unique_ptr<TDatabaseLock> fragmentLock = TDatabaseLock::TryLock(f, lockWait(waits));
  std::unique_ptr<TDatabaseLock> objectLock;

  // The description, the format and the folder names, checked before
  // anything is written.
  TCheckedPortion p;
  p.description = plat::resolveCase(f + "/Data.xml");
  p.bin = plat::resolveCase(f + "/Data.bin");
  GuardStep("fbase.CreateHolterDir определение формата " + f, [&] { checkPortion(base, f, p); });
  const TPortionDescription& d = p.d;
  const TRecorderFormat& fmt = p.fmt;
  // The folders are made inside the data folder only: a link planted on the
  // way out of it is refused, never followed.
  const std::string object = holter::objectFolder(*d.objectId);
  plat::folderInside(plat::nativePath(DataPath), object, true);
  objectLock = TDatabaseLock::TryLock(object, lockWait(waits));
  plat::folderInside(plat::nativePath(DataPath), object + "/Measurements", true);
  const fs::path measurements = object + "/Measurements";
  const fs::path mainFolder = measurements / p.names.MainDirName;
  const std::string dirName = holter::currentDirName(mainFolder, p.names.MainDirName);
  const fs::path m = measurements / dirName;
  // The folder registered afterwards is the one receiving the recording
  // (the fragment folder's own grandparent names it only when the portion
  // was put into the patient's Measurements folder).
  const std::string answer = m.string();
  // The registration reads the folder's description: the first portion's,
  // copied in when the folder has none.
  const bool hasDescription = fs::is_regular_file(plat::fileInFolder(m, "data.xml"));
  // A portion stored already (sent again after its answer was lost or its
  // registration failed) is not appended a second time: the recording is
  // registered again and answered from its stored state.
  const std::string key = portionKey(p.names.Portion, p.descriptionBytes, p.packets ? &*p.packets : nullptr);
  if (fs::exists(mainFolder) &&
      plat::IniFile(plat::fileInFolder(mainFolder, "Pacient.dta")).readString("Common", "LastPortion", "") == key) {
    BaseLog::SaveToLog("CreateHolterDir",
                       "portion " + p.names.Portion + " is stored already, not appended again: " + f);
    const fs::path dataInfo = plat::fileInFolder(m, "dataInfo.dta");
    const std::int32_t stored =
        fs::exists(dataInfo) ? holter::readDataInfo(dataInfo, fmt.kf).ColBlock : std::int32_t{0};
    ProcessResult = replyText(d.requestToProcess == 1 || stored <= 4 ? 3 : 180);
    return answer;
  }
  setLeadsOfFormat(d.format);

  const bool newFolder = !fs::exists(m);
  if (newFolder) GuardStep("fbase.CreateHolterDir NewDir " + f, [&] { writeNewFolder(m, dirName, d, fmt); });

  if (!hasDescription)
    GuardStep("fbase.CreateHolterDir NewDir " + f,
              [&] { plat::copyFileAtomic(p.description, plat::fileInFolder(m, "data.xml")); });

  std::optional<holter::TDataInfo> state;
  const fs::path dataInfo = plat::fileInFolder(m, "dataInfo.dta");
  if (!newFolder && fs::exists(dataInfo))
    GuardStep("fbase.CreateHolterDir not NewDir " + f, [&] { state = holter::readDataInfo(dataInfo, fmt.kf); });

  TPortionWriter writer(waits.file, fmt, d.format, measurements, p.names.MainDirName);
  const std::string dataFile = m.string() + "/" + writer.finalName();
  GuardStep("CreateHolterDir " + dataFile + " Format " + std::to_string(d.format) + " MeasurementFragmentFolder " + f,
            [&] {
              writer.open(m, newFolder, state ? &*state : nullptr);
              if (!fmt.blockCopy) {
                GuardStep("CreateHolterDir esnh=0", [&] { appendConvertedPortion(writer, p, m, dataInfo, state); });
              } else if (p.packets) {
                GuardStep("CreateHolterDir esnh=1", [&] { writer.copyBlocks(*p.packets); });
              }
              writer.close();
              writer.saveState();
            });
  GuardStep("CreateHolterDir " + plat::fileInFolder(mainFolder, "Pacient.dta").string(), [&] {
    plat::IniFile(plat::fileInFolder(mainFolder, "Pacient.dta")).writeString("Common", "LastPortion", key);
  });

  int interval = writer.colBlock() > 4 ? 180 : 3;
  if (d.requestToProcess == 1) {
    interval = 3;
    BaseLog::SaveToLog("CreateHolterDir RTP=1 ", plat::formatDateTime("dd.mm.yyyy hh:nn:ss", plat::now()));
  }
  ProcessResult = replyText(interval);
  objectLock.reset();
  fragmentLock.reset();
  return answer;
}

} // namespace q12
