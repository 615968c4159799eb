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

// Channels of the data.bin of a row of its own leads (OwnLeadsRow): one or
// two leads are the channels of their lead captions (the devices' one-lead
// and "I", "II" files), more the twelve channels "1".."12" of the one-group
// layout, each lead in the channel of its code and a channel without a lead
// silent: files that every reader of data.bin takes lead by lead (three or
// four channels of their own would read as the devices' three- and
// four-channel layouts, eight as leads I, II and V1 to V6).
constexpr int OwnLeadsChannels(int leads) { return leads <= 2 ? leads : 12; }

} // namespace q12::DataBin
