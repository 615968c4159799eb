// The channel stream of data.bin and of the probe files: a 2-byte channel
// count, per channel a header (name length, name in Windows-1251, Range,
// ZeroLevel, Enabled), then the 16-bit samples of all channels interleaved
// sample by sample (integers little-endian, no padding).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace q12::DataBin {

// Appends a little-endian 16-bit value.
void putU16(std::string& out, std::uint16_t v);
void putI16(std::string& out, std::int16_t v);
// Appends one channel header: the name (UTF-8) cut to 10 characters.
void putChannel(std::string& out, std::string_view name, std::int32_t range);

} // namespace q12::DataBin
