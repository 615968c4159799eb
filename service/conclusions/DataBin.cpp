// data.bin of a measurement folder, rewritten from the study's main ECG row
// (TFBase::CreateData_Bin), and the channel stream helpers it shares with
// the probe files.
#include "service/conclusions/DataBin.h"

#include <sstream>

#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/Q12ECG.h"
#include "core/unitMyException.h"
#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "platform/Path.h"
#include "platform/Round.h"
#include "service/backend/Base.h"

namespace q12 {

namespace DataBin {

// Turns a study's stored ECG row into a binary file made of a channel count, one header per
// channel and interleaved 16-bit samples. The put helpers append little-endian values to a string.
// CreateData_Bin reads the row, derives the recording kind and channel count, checks them, unpacks
// the samples into a working array and writes the file from there. It also sets working variables
// such as Strok, Zadacha, tm0 and Stolb that outlive the call. The file is written last, so a
// refused ECG leaves no new file, but some of those variables may already have changed.
void putU16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

// The cast keeps the two's complement bits: -2 becomes FFFE and is written as FE FF.
void putI16(std::string& out, std::int16_t v) { putU16(out, static_cast<std::uint16_t>(v)); }

// A record's size depends on its name, so a reader has to walk the headers in order. "II" with
// range 100 gives 02 49 49, 64 00 00 00, four zero bytes and 01.
void putChannel(std::string& out, std::string_view name, std::int32_t range) {
  // Cutting comes before the conversion; the code page has one byte per character, so the length
  // fits its single byte.
  const std::string ansi = plat::toCp1251(plat::cutChars(name, 10));
  out += static_cast<char>(ansi.size());
  out += ansi;
  const auto u = static_cast<std::uint32_t>(range);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
  out.append(4, '\0');  // ZeroLevel
  out += '\1';          // Enabled
}

} // namespace DataBin

namespace {

constexpr const char* kLeadGroup[] = {"I", "II", "Vx", "Vy"};
constexpr long kMaxSamples = 60000;

} // namespace

void TFBase::CreateData_Bin(std::int32_t ID, const std::string& PathStr) {
  const std::string source = "CreateData_Bin ID=" + std::to_string(ID);
  plat::db::Bytes leads, data;
  std::int32_t type = 0, strok = 0, frequency = 0, amplitude = 0, lengthSec = 0;
  {
    plat::db::Transaction tr(MainDatabase(), true);
    // The lowest id among all the listed types wins; type 0 has no precedence over the others.
    plat::db::Statement st(tr,
                           "select first 1 \"TYPE\", leads, ecgdata, strok, frequency, amplitude, lenghtsec "
                           "from ecg where study_id=:id and \"TYPE\" in (0,13,14,15,18,19,20) order by id");
    st.set("id", ID);
    if (!st.fetch()) throw TMyException(source, "The study has no main ECG");
    const plat::db::Row& r = st.row();
    type = static_cast<std::int32_t>(r.asInt(0));
    leads = r.asBytes(1);
    data = r.asBytes(2);
    strok = static_cast<std::int32_t>(r.asInt(3));
    frequency = static_cast<std::int32_t>(r.asInt(4));
    amplitude = static_cast<std::int32_t>(r.asInt(5));
    lengthSec = static_cast<std::int32_t>(r.asInt(6));
    st.close();
    tr.commit();
  }
  // A short lead list is padded with code 0, which makes the reads up to lead 12 valid and is
  // refused later if a written channel has it.
  leads.resize(std::max<std::size_t>(leads.size(), 12), 0);
  for (long c = 1; c <= 12; ++c) Notv[c] = leads[static_cast<std::size_t>(c - 1)];
  Strok = static_cast<std::int16_t>(strok);
  const auto code = [&](long c) { return static_cast<int>(leads[static_cast<std::size_t>(c - 1)]); };
  // Strok 6 alone does not tell 6 leads from 12; an empty seventh code does.
  const bool sixLeads = strok == 6 && code(7) == 0;

  Zadacha = 0;
  if (sixLeads) Zadacha = 1;
  else if (strok <= 4) Zadacha = 5;
  // Has to follow the tests above: Strok 4 has already been given 5 there, and a twelfth code of
  // 12 changes it to 2.
  if (strok == 4 && code(12) == 12) Zadacha = 2;

  int kind = 1, length = lengthSec;
  switch (type) {
    // This type has a fixed length of 5 s whatever the row says; the other types keep the stored
    // length.
    case 13: kind = 3, length = 5; break;
    case 14: kind = 4; break;
    case 18: kind = 6; break;
    case 19: kind = 7; break;
    case 20: kind = 8; break;
    default: break;
  }
  oo.ecg_type = static_cast<std::int16_t>(kind);
  // A negative rate or length would size the record far beyond the
  // samples it is asked for.
  if (frequency < 0 || length < 0)
    throw TMyException(source, "The ECG has the sampling rate " + std::to_string(frequency) + " and the length " +
                                   std::to_string(length) + " s");
  // For example 120 s at 500 gives 60000, the largest count accepted; 121 s is refused.
  const long samples = static_cast<long>(frequency) * length;
  if (samples < 0 || samples > kMaxSamples)
    throw TMyException(source, "The ECG holds " + std::to_string(samples) + " samples per channel; at most " +
                                   std::to_string(kMaxSamples) + " can be written");
  tm0i = static_cast<std::int32_t>(samples);
  // At 500 per second tm0 is half the sample count, so 10 s give tm0i 5000 and tm0 2500.
  tm0 = frequency == 500 ? static_cast<std::int32_t>(plat::roundHalfEven(tm0i * 0.5)) : tm0i;

  TQ12ECGObj ecg;
  ecg.SetECGType(static_cast<TECG_Type>(type));
  ecg.SetAmplitude(static_cast<std::uint16_t>(amplitude));
  int recordLeads = 12;
  if (kind == 4) recordLeads = 1;
  else if (kind == 6) recordLeads = 2;
  else if (kind == 7) recordLeads = 4;
  else if (sixLeads) recordLeads = 6;
  // The size is set before unpacking and uses the leads of the stored record, which can exceed the
  // channels written: Strok 1 of kind 1 unpacks 12 leads and writes one.
  ecg.SetECGSize(static_cast<std::uint8_t>(recordLeads), static_cast<std::uint16_t>(length),
                 static_cast<std::uint16_t>(frequency));
  {
    std::istringstream in(std::string(data.begin(), data.end()));
    if (ecg.LoadFromStreamECG(in, amplitude != 1000) == 0)
      throw TMyException(source, "The samples of the main ECG cannot be unpacked");
  }

  // Later tests override earlier ones, so their order decides: the six-lead layout wins over the
  // kind, and the kind over Strok 1.
  int n = 12;
  if (strok == 1) n = 1;
  if (kind == 6) n = 2;
  if (kind == 7) n = 4;
  if (kind == 8) n = 12;
  if (sixLeads) n = 6;
  // Every written channel indexes a row of the working array by its lead code.
  for (long c = 1; c <= n; ++c)
    if (code(c) < 1 || code(c) > 12)
      throw TMyException(source, "Channel " + std::to_string(c) + " has the lead code " + std::to_string(code(c)) +
                                     "; lead codes are 1 to 12");
  // The names of this kind are found with c % strok, which needs a divisor of at least 1.
  if (kind == 8 && strok < 1)
    throw TMyException(source, "The layout has no leads per column (Strok " + std::to_string(strok) + ")");

  std::string out;
  DataBin::putU16(out, static_cast<std::uint16_t>(n));
  for (long c = 1; c <= n; ++c) {
    std::string name;
    if (kind == 8) {
      // Position within the column, from 1 to strok: with Strok 3, channel 3 gives 3 and the name
      // "Vx", and channel 4 gives 1 and "I". Positions above 4 are named by the channel number.
      const long k = c % strok == 0 ? strok : c % strok;
      name = k <= 4 ? kLeadGroup[k - 1] : std::to_string(c);
    } else if (kind == 6 || kind == 7 || n == 1) {
      name = Otv[code(c)];
    } else {
      name = std::to_string(c);
    }
    std::int32_t range = strok == 6 && n == 12 ? 6 : 100;
    // Comes last because amplitude 1000 overrides both 6 and 100.
    if (amplitude == 1000) range = 1000;
    DataBin::putChannel(out, name, range);
  }

  tarr& work = frequency == 500 ? Ti5 : Ti;
  // Samples are filed under the lead code and not the channel number, so channel 1 with code 2
  // fills row 2. Both indexes start at 1.
  for (long c = 1; c <= n; ++c)
    for (long s = 1; s <= samples; ++s) work[code(c)][s] = ecg.GetECG(static_cast<int>(c), s);
  Stolb = strok == 6 ? 2 : 1;
  if (sixLeads) Stolb = 1;
  if (kind == 8) Stolb = 3;
  Pove = 0;

  if (kind == 8) {
    // One block of twelve rows per sample.
    for (long s = 1; s <= samples; ++s)
      for (long r = 1; r <= 12; ++r) DataBin::putI16(out, work[r][s]);
  } else {
    // All channels of one sample come before the next sample: 12 channels of 2500 samples take
    // 60000 bytes after the headers.
    for (long s = 1; s <= samples; ++s)
      for (long c = 1; c <= n; ++c) {
        // Channels follow their rows for the 12- and 6-lead layouts and for
        // 3 or 4 leads per column alike; single leads and the two- and
        // four-lead kinds take the row of their lead code.
        const long row = kind == 6 || kind == 7 || strok == 1 ? code(c) : c;
        DataBin::putI16(out, work[row][s]);
      }
  }
  plat::writeFileAtomic(plat::includeTrailingSep(PathStr) + "data.bin", out);
}

} // namespace q12
