// Device probe lists (the Probes.xml a recording device leaves in a
// measurement folder) built in code: each probe its device code, a lead-code
// blob and its channel stream (channel count, channel headers, then five
// seconds of 250 Hz samples per channel, interleaved).
#pragma once
#include <span>
#include <string>
#include <vector>

#include "platform/Base64.h"
#include "service/intake/DataBin.h"

namespace intaketest {

struct DeviceProbe {
  int code;      // device probe code (0: row TYPE 2, 1: row TYPE 4, ...)
  int channels;  // in the channel stream
};

inline std::string base64Of(const std::string& bytes) {
  return plat::base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

inline std::string probeList(const std::vector<DeviceProbe>& probes) {
  std::string xml = "<?xml version=\"1.0\"?><Probes>";
  for (const DeviceProbe& p : probes) {
    std::string stream;
    q12::DataBin::putU16(stream, static_cast<std::uint16_t>(p.channels));
    for (int c = 1; c <= p.channels; ++c) q12::DataBin::putChannel(stream, std::to_string(c), 100);
    for (long s = 1; s <= 1250; ++s)
      for (int c = 1; c <= p.channels; ++c) q12::DataBin::putI16(stream, static_cast<std::int16_t>((s % 40) * c));
    xml += "<Probe><TYPE>" + std::to_string(p.code) + "</TYPE><OT1>" + base64Of(std::string("\x01\x02\x07", 3)) +
           "</OT1><DATA>" + base64Of(stream) + "</DATA></Probe>";
  }
  return xml + "</Probes>";
}

} // namespace intaketest
