// An installation with a set-up back-end for the long-term recording tests,
// and helpers that build what a recorder or a client sends and read back
// what the server stored.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Glob_bd.h"
#include "platform/IniFile.h"
#include "service/holter/HolterData.h"
#include "service/holter/HolterMeasurement.h"
#include "service/holter/HolterPortions.h"
#include "tests/backend/Seed.h"

namespace holtertest {

namespace fs = std::filesystem;
using q12::holter::kBlockBytes;
using q12::holter::kBlockSamples;
using q12::holter::TQXWECGFormat250;
using q12::holter::TUnPackedECG250;

class Recording : public backendtest::Seeded {
protected:
  fs::path data() const { return root / "DATA"; }
  fs::path measurements(std::int32_t patient) const {
    return data() / "Objects" / std::to_string(patient) / "Measurements";
  }
  // A long-term study made by "CheckCreateMeasurement" for a new patient.
  std::int32_t recording(std::int32_t& patientOut, plat::TDateTime start, std::int32_t format = 3) {
    patientOut = patient("Иванов", "Пётр", "Сидорович", {1971, 4, 12}, 1);
    return q12::holter::CheckMeasurement(base(), patientOut, 0, start, format);
  }
};

// Little-endian 16-bit samples of channels interleaved frame by frame.
inline std::vector<std::uint8_t> interleave(const std::vector<std::vector<std::int16_t>>& channels, std::size_t from,
                                            std::size_t count) {
  std::vector<std::uint8_t> out;
  out.reserve(count * channels.size() * 2);
  for (std::size_t i = from; i < from + count; ++i)
    for (const auto& c : channels) {
      const auto v = static_cast<std::uint16_t>(c[i]);
      out.push_back(static_cast<std::uint8_t>(v & 0xff));
      out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
  return out;
}

// The packed stream of a signal (whole blocks, zero-padded), as a recorder
// sends one channel.
inline std::vector<std::uint8_t> encodeStream(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> out;
  std::int16_t v = 0;
  for (std::size_t at = 0; at < samples.size(); at += kBlockSamples) {
    TUnPackedECG250 block{};
    for (std::size_t i = 0; i < static_cast<std::size_t>(kBlockSamples); ++i)
      block[i] = at + i < samples.size() ? samples[at + i] : samples.back();
    TQXWECGFormat250 packed;
    q12::holter::Pac_otv_new(block, packed, v);
    out.insert(out.end(), packed.begin(), packed.end());
  }
  return out;
}

// Recorder packets: each a `skip`-byte header, then `use` bytes of 3-byte
// groups of the channels in turn, then filler up to `read` bytes; `groups`
// groups per channel from group `first` on.
inline std::string packets(const std::vector<std::vector<std::uint8_t>>& streams, std::size_t first, std::size_t groups,
                           int skip, int read, int use) {
  const std::size_t lc = streams.size();
  const std::size_t perPacket = static_cast<std::size_t>(use) / 3 / lc;
  std::string out;
  for (std::size_t g = first; g < first + groups; g += perPacket) {
    out.append(static_cast<std::size_t>(skip), '\xAA');
    std::string body;
    for (std::size_t k = g; k < g + perPacket; ++k)
      for (const auto& s : streams)
        for (int b = 0; b < 3; ++b)
          body.push_back(3 * k + static_cast<std::size_t>(b) < s.size()
                             ? static_cast<char>(s[3 * k + static_cast<std::size_t>(b)])
                             : '\0');
    body.resize(static_cast<std::size_t>(use), '\0');
    out += body;
    out.append(static_cast<std::size_t>(read - use), '\x55');
  }
  return out;
}

// The samples of lead `lead` (0-based) of a data file of `leads` leads per
// block, decoded from 0.
inline std::vector<std::int16_t> decodeLead(const fs::path& file, int leads, int lead) {
  std::vector<std::int16_t> out;
  std::int16_t v = 0;
  const std::vector<TQXWECGFormat250> blocks = q12::holter::readBlocks(file);
  for (std::size_t b = static_cast<std::size_t>(lead); b < blocks.size(); b += static_cast<std::size_t>(leads)) {
    TUnPackedECG250 d;
    q12::holter::ReadECGBlockQXW250(blocks[b], v, d);
    out.insert(out.end(), d.begin(), d.end());
  }
  return out;
}

inline q12::holter::TDataInfo dataInfo(const fs::path& folder) {
  return q12::holter::readRecord<q12::holter::TDataInfo>(folder / "dataInfo.dta");
}
inline q12::Holter hol(const fs::path& folder) { return q12::holter::readRecord<q12::Holter>(folder / "hol.dta"); }

// Runs f in a child process; its exit code (f's result), 255 when it raised.
template <class F>
pid_t spawn(F&& f) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int rc = 255;
    try {
      rc = f();
    } catch (...) {
    }
    ::_exit(rc);
  }
  return pid;
}
inline int waitExit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace holtertest
