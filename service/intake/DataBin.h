// data.bin of a measurement folder written from a study's main ECG row, the
// catalogue's DATA.bin read into the 12-lead grid, and the channel stream
// they share with the probe files: a 2-byte channel count, per channel a
// header (name length, name in Windows-1251, Range, ZeroLevel, Enabled),
// then the 16-bit samples of all channels interleaved sample by sample
// (integers little-endian, no padding).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Glob.h"

namespace plat::db {
class Database;
}

namespace q12 {

// PathStr/data.bin from the study's main ECG row (channel table and
// interleaved samples), leaving the working signal state (Notv, Strok,
// Zadacha, oo.ecg_type, tm0i, tm0, Stolb, Pove, rows of Ti5 or Ti) set for
// it (a main ECG of its own one to eleven leads, an EDF recording's: one
// or two leads as the channels of their captions, more as the twelve
// channels "1".."12", each lead in the channel of its code). TMyException
// for a study without a main ECG, more than 60,000 samples per channel or
// a written channel whose lead code is not 1..12; the file is written
// whole or not at all.
void CreateData_Bin(plat::db::Database& db, std::int32_t ID, const std::string& PathStr);

// The folder a rebuilt data.bin is for.
enum class DataBinFolder {
  Patient,      // a measurement folder of the patient folder rebuild
  Measurement,  // the folder of the single measurement rebuild
};
// PathStr/data.bin from the study's main ECG row in the rebuild form of
// the folder, with the checks and working signal state of CreateData_Bin.
// Patient: 12 leads per column give 8 channels (I, II, V1..V6), every lead
// is loaded, a 500 Hz ECG leaves its half-rate copy in Ti (tm0 samples per
// loaded row, Roh false); then PathStr/dataf.bin: a copy of data.bin when
// the server mode (VUVUZServer) is positive, a file of plain ranges (no
// 1000) when it is 0 and none is there yet, none when it is negative.
// Measurement: six leads keep twelve channels of range 6 (7 to 12 silent),
// no dataf.bin. Failures raise TMyException wrapped by the steps
// "select from ecg", "ob12.SetECGSize study_id=<ID> oo.ecg_type=<kind>"
// and "ob12.SetECGSize study_id=<ID>"; each file is written whole or not
// at all.
void RebuildData_Bin(plat::db::Database& db, std::int32_t ID, const std::string& PathStr, DataBinFolder folder);

// (BaseDATABin.cpp) The catalogue signal file DATA.bin (1, 2, 6, 8 or 12
// channels) into the 12-lead grid, which is cleared whole first; at most
// 60,000 frames are read. plat::FileError when the file cannot be read.
void LoadDATABin(const std::string& FileName, tarr& grid);

} // namespace q12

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
