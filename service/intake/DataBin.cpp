// data.bin of a measurement folder, rewritten from the study's main ECG row:
// the package form (CreateData_Bin), the forms of the patient and
// measurement folder rebuilds with dataf.bin (RebuildData_Bin), and
// the channel stream helpers they share with the probe files.
#include "service/intake/DataBin.h"

#include <sstream>
#include <vector>

#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/Q12ECG.h"
#include "core/unitMyException.h"
#include "platform/Checked.h"
#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "platform/Path.h"
#include "platform/Round.h"
#include "service/backend/Base.h"
#include "service/intake/MeasurementFolder.h"

namespace q12 {

namespace DataBin {

void putU16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void putI16(std::string& out, std::int16_t v) { putU16(out, static_cast<std::uint16_t>(v)); }

void putChannel(std::string& out, std::string_view name, std::int32_t range) {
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

// Which file is built: the package's data.bin, or that of a rebuilt patient
// folder (8 channels for 12 leads per column, a half-rate copy of 500 Hz
// leads) or of a rebuilt measurement folder (no 6-lead layout).
enum class Form { Package, PatientFolder, MeasurementFolder };

// The study's first ECG row of the main types.
struct MainEcg {
  std::int32_t type = 0, strok = 0, frequency = 0, amplitude = 0, lengthSec = 0, leadsCount = 0;
  plat::db::Bytes leads, data;
};

MainEcg readMainEcg(plat::db::Database& db, std::int32_t ID, const std::string& source) {
  MainEcg e;
  plat::db::Transaction tr(db, true);
  plat::db::Statement st(tr,
                         "select first 1 \"TYPE\", leads, ecgdata, strok, frequency, amplitude, lenghtsec, leads_count "
                         "from ecg where study_id=:id and \"TYPE\" in (0,13,14,15,18,19,20) order by id");
  st.set("id", ID);
  if (!st.fetch()) throw TMyException(source, "The study has no main ECG");
  const plat::db::Row& r = st.row();
  e.type = static_cast<std::int32_t>(r.asInt(0));
  e.leads = r.asBytes(1);
  e.data = r.asBytes(2);
  e.strok = static_cast<std::int32_t>(r.asInt(3));
  e.frequency = static_cast<std::int32_t>(r.asInt(4));
  e.amplitude = static_cast<std::int32_t>(r.asInt(5));
  e.lengthSec = static_cast<std::int32_t>(r.asInt(6));
  e.leadsCount = static_cast<std::int32_t>(r.asInt(7));
  st.close();
  tr.commit();
  e.leads.resize(std::max<std::size_t>(e.leads.size(), 12), 0);
  return e;
}

// The registration kind the row's TYPE stands for.
int kindOf(std::int32_t type) {
  switch (type) {
    case 13: return 3;
    case 14: return 4;
    case 18: return 6;
    case 19: return 7;
    case 20: return 8;
    default: return 1;
  }
}

// The channel table and the samples of one file, kept apart so that
// dataf.bin can be written with its own ranges.
struct Image {
  struct Channel {
    std::string name;
    std::int32_t range, plainRange;  // plainRange: without the raw-sample 1000
  };
  std::vector<Channel> channels;
  std::string samples;

  std::string file(bool plainRanges) const {
    std::string out;
    DataBin::putU16(out, static_cast<std::uint16_t>(channels.size()));
    for (const auto& c : channels) DataBin::putChannel(out, c.name, plainRanges ? c.plainRange : c.range);
    return out + samples;
  }
};

// The main ECG's samples unpacked into ecg, sized for the leads the row
// holds (six leads are six also where the file shows twelve channels).
void loadMainEcg(TQ12ECGObj& ecg, const MainEcg& e, int kind, bool sixLeads, bool ownLeads, int length,
                 const std::string& source) {
  ecg.SetECGType(static_cast<TECG_Type>(e.type));
  ecg.SetAmplitude(static_cast<std::uint16_t>(e.amplitude));
  int recordLeads = 12;
  if (kind == 4) recordLeads = 1;
  else if (kind == 6) recordLeads = 2;
  else if (kind == 7) recordLeads = 4;
  else if (sixLeads) recordLeads = 6;
  else if (ownLeads) recordLeads = e.leadsCount;
  ecg.SetECGSize(static_cast<std::uint8_t>(recordLeads), static_cast<std::uint16_t>(length),
                 static_cast<std::uint16_t>(e.frequency));
  {
    std::istringstream in(std::string(e.data.begin(), e.data.end()));
    if (ecg.LoadFromStreamECG(in, e.amplitude != 1000) == 0)
      throw TMyException(source, "The samples of the main ECG cannot be unpacked");
  }
}

// The n channels of the file: their captions and ranges.
void addChannels(Image& image, const MainEcg& e, int n, bool ownLeads, bool ownCaptions) {
  const auto code = [&](long c) { return static_cast<int>(e.leads[static_cast<std::size_t>(c - 1)]); };
  const std::int32_t strok = e.strok;
  const int kind = kindOf(e.type);
  for (long c = 1; c <= n; ++c) {
    std::string name;
    if (kind == 8) {
      const long k = c % strok == 0 ? strok : c % strok;
      name = k <= 4 ? kLeadGroup[k - 1] : std::to_string(c);
    } else if (kind == 6 || kind == 7 || n == 1 || ownCaptions) {
      name = Otv[code(c)];
    } else {
      name = std::to_string(c);
    }
    const std::int32_t plain = strok == 6 && n == 12 && !ownLeads ? 6 : 100;
    image.channels.push_back({name, e.amplitude == 1000 ? 1000 : plain, plain});
  }
}

// Builds the file of the form from the row and sets the working signal
// state for it (Notv, Strok, Zadacha, oo.ecg_type, tm0i, tm0, Stolb, Pove,
// the loaded rows of Ti5 at 500 Hz or Ti; the patient folder form also the
// half-rate copy of 500 Hz leads in Ti and Roh). TMyException with source
// for a row the working arrays cannot hold.
Image build(const MainEcg& e, Form form, const std::string& source) {
  const auto code = [&](long c) { return static_cast<int>(e.leads[static_cast<std::size_t>(c - 1)]); };
  for (long c = 1; c <= 12; ++c) Notv[c] = static_cast<std::int16_t>(code(c));
  const std::int32_t strok = e.strok;
  Strok = static_cast<std::int16_t>(strok);
  const bool sixLeads = strok == 6 && code(7) == 0;
  // The measurement folder keeps twelve channels for six leads.
  const bool sixChannels = sixLeads && form != Form::MeasurementFolder;
  const int kind = kindOf(e.type);
  // A main ECG of its own leads (an EDF recording of one to eleven leads):
  // the channels of DataBin::OwnLeadsChannels.
  const bool ownLeads = OwnLeadsRow(static_cast<TECG_Type>(e.type), e.leadsCount);
  const bool ownCaptions = ownLeads && DataBin::OwnLeadsChannels(e.leadsCount) == e.leadsCount;

  Zadacha = 0;
  if (sixLeads) Zadacha = 1;
  else if (strok <= 4) Zadacha = 5;
  if (strok == 4 && code(12) == 12) Zadacha = 2;

  const int length = e.type == 13 ? 5 : e.lengthSec;
  oo.ecg_type = static_cast<std::int16_t>(kind);
  // A negative rate or length would size the record far beyond the
  // samples it is asked for.
  if (e.frequency < 0 || length < 0)
    throw TMyException(source, "The ECG has the sampling rate " + std::to_string(e.frequency) + " and the length " +
                                   std::to_string(length) + " s");
  const long samples = static_cast<long>(e.frequency) * length;
  if (samples > kMaxSamples)
    throw TMyException(source, "The ECG holds " + std::to_string(samples) + " samples per channel; at most " +
                                   std::to_string(kMaxSamples) + " can be written");
  tm0i = static_cast<std::int32_t>(samples);
  tm0 = e.frequency == 500 ? static_cast<std::int32_t>(plat::roundHalfEven(tm0i * 0.5)) : tm0i;

  // The record is sized for the leads the row holds (six leads are six
  // also where the file shows twelve channels).
  TQ12ECGObj ecg;
  loadMainEcg(ecg, e, kind, sixLeads, ownLeads, length, source);

  // n channels in the file; the first `loaded` of them go to the working
  // array by their lead codes.
  int n = form == Form::PatientFolder && strok == 12 ? 8 : 12;
  if (strok == 1) n = 1;
  if (kind == 6) n = 2;
  if (kind == 7) n = 4;
  if (kind == 8) n = 12;
  if (sixChannels) n = 6;
  if (ownLeads) n = DataBin::OwnLeadsChannels(e.leadsCount);
  int loaded = n;
  if (form == Form::PatientFolder) loaded = strok == 1 ? 1 : 12;
  if (kind == 6) loaded = 2;
  if (kind == 7) loaded = 4;
  if (kind == 8) loaded = 12;
  if (sixLeads) loaded = 6;
  if (ownLeads) loaded = e.leadsCount;
  // Every loaded channel indexes a row of the working array by its lead code.
  for (long c = 1; c <= loaded; ++c)
    if (code(c) < 1 || code(c) > 12)
      throw TMyException(source, "Channel " + std::to_string(c) + " has the lead code " + std::to_string(code(c)) +
                                     "; lead codes are 1 to 12");
  if (kind == 8 && strok < 1)
    throw TMyException(source, "The layout has no leads per column (Strok " + std::to_string(strok) + ")");

  Image image;
  addChannels(image, e, n, ownLeads, ownCaptions);

  // Rows no channel loads read as silence, never as what an earlier
  // operation left in the array.
  tarr& work = e.frequency == 500 ? Ti5 : Ti;
  plat::zeroFill(work);
  for (long c = 1; c <= loaded; ++c)
    for (long s = 1; s <= samples; ++s) work[code(c)][s] = ecg.GetECG(static_cast<int>(c), s);
  if (form == Form::PatientFolder && e.frequency == 500) {
    Roh = false;
    for (long c = 1; c <= loaded; ++c)
      for (long s = 1; s <= tm0; ++s)
        Ti[code(c)][s] = static_cast<std::int16_t>(
            plat::roundHalfEven((static_cast<double>(Ti5[code(c)][2 * s - 1]) + Ti5[code(c)][2 * s]) * 0.5));
  }
  Stolb = strok == 6 ? 2 : 1;
  if (sixChannels) Stolb = 1;
  if (kind == 8) Stolb = 3;
  Pove = 0;

  std::string& out = image.samples;
  out.reserve(static_cast<std::size_t>(samples) * static_cast<std::size_t>(n) * 2);
  if (kind == 8) {
    // One block of twelve rows per sample.
    for (long s = 1; s <= samples; ++s)
      for (long r = 1; r <= 12; ++r) DataBin::putI16(out, work[r][s]);
    return image;
  }
  // Channels follow their rows for the 12- and 6-lead layouts and for 3 or
  // 4 leads per column alike; single leads and the two- and four-lead kinds
  // take the row of their lead code. The eight channels of 12 leads per
  // column are leads I, II and V1 to V6.
  std::vector<long> rows;
  for (long c = 1; c <= n; ++c)
    rows.push_back(kind == 6 || kind == 7 || ownCaptions || (strok == 1 && !ownLeads) ? code(c) : c);
  if (n == 8 && !ownLeads) rows = {1, 2, 7, 8, 9, 10, 11, 12};  // patient folder, 12 per column
  for (long s = 1; s <= samples; ++s)
    for (long row : rows) DataBin::putI16(out, work[row][s]);
  return image;
}

} // namespace

void CreateData_Bin(plat::db::Database& db, std::int32_t ID, const std::string& PathStr) {
  const std::string source = "CreateData_Bin ID=" + std::to_string(ID);
  const Image image = build(readMainEcg(db, ID, source), Form::Package, source);
  plat::writeFileAtomic(FolderFile(PathStr, "data.bin"), image.file(false));
}

void RebuildData_Bin(plat::db::Database& db, std::int32_t ID, const std::string& PathStr, DataBinFolder folder) {
  const std::string id = std::to_string(ID);
  GuardStep("ob12.SetECGSize study_id=" + id, [&] {
    const MainEcg row = GuardStep("select from ecg", [&] { return readMainEcg(db, ID, "select from ecg"); });
    const std::string step = "ob12.SetECGSize study_id=" + id + " oo.ecg_type=" + std::to_string(kindOf(row.type));
    GuardStep(step, [&] {
      const bool patient = folder == DataBinFolder::Patient;
      const Image image = build(row, patient ? Form::PatientFolder : Form::MeasurementFolder, step);
      // The folder's files of these names whatever their letter case (the
      // registration keeps a device's "Data.bin").
      const std::string data = image.file(false);
      plat::writeFileAtomic(FolderFile(PathStr, "data.bin"), data);
      if (!patient) return;
      // dataf.bin: the same file on servers of a positive mode; a file of
      // plain ranges on the others, where an existing one stays.
      const std::int32_t mode = Base::ServerSettings.VUVUZServer;
      if (mode > 0) plat::writeFileAtomic(FolderFile(PathStr, "dataf.bin"), data);
      else if (mode == 0 && !FolderHasFile(PathStr, "dataf.bin"))
        plat::writeFileAtomic(FolderFile(PathStr, "dataf.bin"), image.file(true));
    });
  });
}

} // namespace q12
