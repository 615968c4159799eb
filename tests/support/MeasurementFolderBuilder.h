// Fixture writer of incoming measurement folders: the signal file Data.bin
// in each of its channel layouts (and the catalogue's DATA.bin, which has the
// same form), and the description DATA.xml, written as a device client
// writes them (little-endian, Windows-1251 names and texts).
#pragma once
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/Cp1251.h"
#include "tests/support/TestSupport.h"

namespace testsupport {

// One channel header of Data.bin.
struct BinChannel {
  std::string name;  // UTF-8 here, Windows-1251 in the file
  std::int32_t range = 6;
  std::int32_t zero = 0;
  bool enabled = true;
};

// Sample k (1-based) of channel c (0-based) of a fixture: distinct per
// channel and sample, small enough for every weight and sum of the layouts.
using SampleFn = std::function<std::int16_t(std::size_t channel, long k)>;
inline std::int16_t defaultSample(std::size_t c, long k) {
  return static_cast<std::int16_t>(static_cast<long>(c + 1) * 100 + (k * 7 + static_cast<long>(c) * 13) % 97 - 48);
}

class DataBinWriter {
public:
  explicit DataBinWriter(std::vector<BinChannel> channels) : channels_(std::move(channels)) {}

  // The channel count and the headers.
  std::string header() const {
    std::string b;
    put16(b, static_cast<std::uint16_t>(channels_.size()));
    for (const BinChannel& c : channels_) {
      const std::string name = plat::toCp1251(c.name);
      b.push_back(static_cast<char>(name.size()));
      b += name;
      put32(b, c.range);
      put32(b, c.zero);
      b.push_back(c.enabled ? 1 : 0);
    }
    return b;
  }

  // Frame after frame, one value per channel, after the headers (or, when
  // start is given, from that byte on, the gap filled with zeros).
  std::string frames(long n, const SampleFn& f = defaultSample, std::size_t start = 0) const {
    std::string b = padded(start);
    for (long k = 1; k <= n; ++k)
      for (std::size_t c = 0; c < channels_.size(); ++c) put16(b, static_cast<std::uint16_t>(f(c, k)));
    return b;
  }

  // The four-channel three-group layout: from `start`, three blocks (groups
  // 1..3) of n frames of four values; value v of frame k of group g is f(g *
  // 4 + v, k) (g 0-based).
  std::string groupBlocks(long n, const SampleFn& f = defaultSample, std::size_t start = 49) const {
    std::string b = padded(start);
    for (std::size_t g = 0; g < 3; ++g)
      for (long k = 1; k <= n; ++k)
        for (std::size_t v = 0; v < 4; ++v) put16(b, static_cast<std::uint16_t>(f(g * 4 + v, k)));
    return b;
  }

  const std::vector<BinChannel>& channels() const { return channels_; }

  static void put16(std::string& b, std::uint16_t v) {
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>(v >> 8));
  }
  static void put32(std::string& b, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
  }

private:
  std::string padded(std::size_t start) const {
    std::string b = header();
    if (start == 0) return b;
    if (b.size() > start) throw std::logic_error("the channel table runs past the sample start");
    b.resize(start, '\0');
    return b;
  }
  std::vector<BinChannel> channels_;
};

// Channels of the given names with one range.
inline std::vector<BinChannel> binChannels(const std::vector<std::string>& names, std::int32_t range = 6) {
  std::vector<BinChannel> out;
  for (const std::string& n : names) out.push_back({n, range});
  return out;
}

// DATA.xml of a measurement folder: root elements (a name "P/C" is element
// C inside element P) and the patient's OBJECT/DATA elements, in the order
// given, Windows-1251 with its declaration.
class DataXmlWriter {
public:
  DataXmlWriter& root(const std::string& name, const std::string& value) {
    root_.emplace_back(name, value);
    return *this;
  }
  DataXmlWriter& objectId(const std::string& id) {
    objectId_ = id;
    return *this;
  }
  DataXmlWriter& patient(const std::string& name, const std::string& value) {
    patient_.emplace_back(name, value);
    return *this;
  }
  std::string text() const {
    std::string x = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<DATA>\r\n";
    for (const auto& [n, v] : root_) {
      // "PARENT/CHILD": the child inside an element of its own.
      const std::size_t slash = n.find('/');
      if (slash == std::string::npos) {
        x += "  <" + n + ">" + escaped(v) + "</" + n + ">\r\n";
      } else {
        const std::string p = n.substr(0, slash), c = n.substr(slash + 1);
        x += "  <" + p + "><" + c + ">" + escaped(v) + "</" + c + "></" + p + ">\r\n";
      }
    }
    if (!objectId_.empty() || !patient_.empty()) {
      x += "  <OBJECT>\r\n";
      if (!objectId_.empty()) x += "    <ID>" + escaped(objectId_) + "</ID>\r\n";
      x += "    <DATA>\r\n";
      for (const auto& [n, v] : patient_) x += "      <" + n + ">" + escaped(v) + "</" + n + ">\r\n";
      x += "    </DATA>\r\n  </OBJECT>\r\n";
    }
    return x + "</DATA>\r\n";
  }
  void write(const std::filesystem::path& file) const { writeFile(file, plat::toCp1251(text())); }

private:
  static std::string escaped(const std::string& s) {
    std::string o;
    for (const char c : s) {
      if (c == '&') o += "&amp;";
      else if (c == '<') o += "&lt;";
      else if (c == '>') o += "&gt;";
      else o += c;
    }
    return o;
  }
  std::vector<std::pair<std::string, std::string>> root_, patient_;
  std::string objectId_;
};

// The description a device client keeps in its folder (Windows-1251,
// root elements NAME and ZONE), under the given file name.
inline void writeDeviceDescription(const std::filesystem::path& device, const std::string& name,
                                   const std::string& zone, const std::string& file = "Data.xml") {
  writeFile(device / file, plat::toCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?><DATA><NAME>" + name +
                                          "</NAME><ZONE>" + zone + "</ZONE></DATA>"));
}

} // namespace testsupport
