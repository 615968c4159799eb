// Operation 2: the main ECG of every study of a database into a new legacy
// data folder (sub-folder dta of the target folder).
#include <cmath>
#include <sstream>

#include "core/RowMapping.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "tools/converter/LegacyFolder.h"
#include "tools/converter/Operations.h"

namespace fs = std::filesystem;

namespace q12::conv {

namespace {

constexpr int kRate = 250;      // the only rate of the legacy files
// PackMainECG takes at most 2,500 samples from these buffers, so the last 200 do not reach
// ekg2.dta.
constexpr int kBuffer = 2700;   // samples kept of each lead

// The samples of a lead at 250 Hz: unchanged at 250 Hz, else by linear
// interpolation between the two neighbouring samples.
std::vector<std::int16_t> At250(const TQ12ECGObj& ecg, int lead) {
  const int n = ecg.LenghtECG();
  const int rate = ecg.Frequency();
  // The product is formed in 64 bits; 10 s gives 2,500 samples.
  const int out = static_cast<int>(static_cast<long long>(ecg.LenghtECGSec()) * kRate);
  // Capped at kBuffer and zero-filled, so positions the loop does not reach stay 0.
  std::vector<std::int16_t> s(static_cast<std::size_t>(std::min(out, kBuffer)), 0);
  for (int j = 0; j < static_cast<int>(s.size()); ++j) {
    if (rate == kRate) {
      // GetECG counts samples from 1, while j counts from 0.
      s[static_cast<std::size_t>(j)] = ecg.GetECG(lead, j + 1);
      continue;
    }
    // Position of output sample j in the source. At 200 Hz, j = 3 gives t = 2.4, so i = 2 and f =
    // 0.4: source samples 3 and 4 with values 100 and 110 yield 104.
    const double t = static_cast<double>(j) * rate / kRate;
    const int i = static_cast<int>(t);
    if (i >= n) break;
    const double f = t - i;
    const double a = ecg.GetECG(lead, i + 1);
    // The last source sample has no right neighbour and is held. The result lies between a and b,
    // so it fits 16 bits.
    const double b = i + 1 < n ? ecg.GetECG(lead, i + 2) : a;
    s[static_cast<std::size_t>(j)] = static_cast<std::int16_t>(std::lround(a + (b - a) * f));
  }
  return s;
}

} // namespace

// Checks the paths, loads the whole result set, then writes one legacy registration per readable
// row. Returns 0 when all rows were written and 1 when a check failed or rows were skipped; other
// exceptions are left to RunOperation.
int ExportLegacyFolder(Session& s, const OperationInput& in) {
  const std::string from = plat::trimDelphi(in.fromArch);
  const std::string to = plat::trimDelphi(in.toArch);
  if (from.empty()) return Stop(s, "Укажите путь к новой базе!");
  const std::string file = DatabaseFile(from);
  // The file test applies to local paths only; for others the connection attempt below is the
  // first check.
  if (IsLocalDatabasePath(from) && !LocalFileExists(file))
    return Stop(s, "Базы данных в указанном каталоге не существует!");
  if (to.empty()) return Stop(s, "Укажите путь к базе старого формата!");
  std::optional<Database> db;
  try {
    db.emplace(ConnectDatabase(s, file));
  } catch (const std::exception&) {
    return Stop(s, "База данных в указанном каталоге не существует");
  }
  // The folder is created only after the connection succeeded, so a wrong source path leaves
  // nothing behind in the target.
  const fs::path folder = fs::path(plat::nativePath(to)) / "dta";
  fs::create_directories(folder);

  // Every main ECG with its study and patient; a study without area or
  // doctor is listed too.
  std::string sql =
      "select p.fam, p.name, p.pname, p.birth_date, p.gender, p.work_place, p.address, a.name as name1, "
      "d.name as name2, s.ads, s.\"ADD\", s.dni, s.comment, s.kd, s.inputdatetime, s.cito, "
      "e.ecgdata, e.lenghtsec, e.strok, e.frequency, e.leads_count";
  // Adds z1 to z10, each with a leading comma because the list so far ends without one.
  for (int k = 1; k <= 10; ++k) sql += ", s.z" + std::to_string(k);
  sql +=
      " from study s join pacient p on s.pacient_id = p.id join ecg e on e.study_id = s.id "
      "left join area a on a.id = s.area_id left join doctor d on d.id = s.doctor_id "
      "where e.\"TYPE\" in (0, 13) order by s.id, e.id";
  // The inner join on ecg leaves out studies without an ECG of these types, and a study with two
  // gives two registrations, ordered by e.id. With the rows in memory, the connection can be
  // released before the conversion.
  const std::vector<Row> rows = selectAll(*db, sql);
  db.reset();
  s.ui.caption("Перевод новой базы в старую");
  s.ui.progressMax(static_cast<std::int64_t>(rows.size()));

  std::int64_t resampled = 0, unreadable = 0;
  // Constructing the writer truncates the target files, so an empty result leaves an existing
  // folder's files as they are.
  if (!rows.empty()) {
    LegacyFolderWriter writer(folder);
    TQ12ECGObj ecg;
    // The signal blocks alone take over 40 KB, so the registration lives on the heap. It is reset
    // for each row, so nothing of the previous patient carries over.
    auto r = std::make_unique<LegacyRegistration>();
    std::int64_t done = 0;
    for (const Row& row : rows) {
      s.ui.progress(++done);
      const int seconds = static_cast<int>(row.asInt("lenghtsec"));
      // A null or zero lead count is taken as 12.
      const int leads =
          row.isNull("leads_count") || row.asInt("leads_count") == 0 ? 12 : static_cast<int>(row.asInt("leads_count"));
      ecg.SetECGSize(static_cast<std::uint8_t>(leads), static_cast<std::uint16_t>(seconds),
                     static_cast<std::uint16_t>(row.asInt("frequency")));
      const Bytes data = row.asBytes("ecgdata");
      std::stringstream stream(std::string(data.begin(), data.end()), std::ios::in | std::ios::binary);
      // A skipped row is left before anything is written, so the seven files keep equal record
      // counts.
      if (ecg.LoadFromStreamECG(stream, true) == 0) {
        ++unreadable;
        continue;
      }
      if (ecg.Frequency() != kRate) ++resampled;
      *r = LegacyRegistration{};
      // PackMainECG needs all 12 positions: leads the ECG lacks stay zero, and those past the
      // twelfth are dropped.
      TUnPackedECG buffer(12, std::vector<std::int16_t>(kBuffer, 0));
      for (int lead = 1; lead <= std::min(leads, 12); ++lead) {
        const auto samples = At250(ecg, lead);
        std::copy(samples.begin(), samples.end(), buffer[static_cast<std::size_t>(lead - 1)].begin());
      }
      PackMainECG(buffer, r->ekg2);

      const plat::TDateTime birth = row.asDays("birth_date");
      const plat::TDateTime time = row.asDays("inputdatetime");
      const plat::DateTimeParts b = plat::decodeDateTime(birth), t = plat::decodeDateTime(time);
      LegacyPatientRecord& p = r->dan;
      // An empty name part leaves two blanks in a row, which SplitFio reads as one separator.
      // SetOemText cuts the text to the 20 bytes of the field.
      SetOemText(p.Fio, row.asText("fam") + " " + row.asText("name") + " " + row.asText("pname"));
      // Two digits are stored: 1985 becomes 85, which ExpandYear turns back into 1985 when the
      // current two-digit year is 25.
      p.BirthYear = b.year % 100;
      SetOemText(p.GenderLetter, row.asInt("gender") == 1 ? "М" : "Ж");
      SetOemText(p.MipNum, row.asText("work_place"));
      SetOemText(p.Address, row.asText("address"));
      SetOemText(p.AreaName, row.asText("name1"));
      SetOemText(p.DoctorName, row.asText("name2"));
      p.Ads = Small(row, "ads");
      p.Add = Small(row, "ADD");
      p.Dni = Small(row, "dni");
      SetOemText(p.Comment, row.asText("comment"));
      const kdArray kd = KDFromBytes(row.asBytes("kd"));
      p.Kd1 = static_cast<std::int16_t>(kd[1]);
      p.Kd2 = static_cast<std::int16_t>(kd[2]);
      // 14:35 gives 875; the largest value, 1439, fits the 16-bit field.
      p.RegTime = t.hour * 60 + t.minute;

      // MainVariant reads type 1 as 10 s and type 2 as 5 s, both at 250 Hz.
      r->otv.ecg_type = seconds == 10 ? 1 : 2;
      r->otv.Strok1 = Small(row, "strok");
      // Leads are stored in their own order, so entry i names lead i; index 0 is not set here.
      for (int i = 1; i <= 12; ++i) r->otv.Ot1[i] = i;
      r->kat.RegYear = static_cast<std::uint8_t>(t.year % 100);
      r->kat.RegMonth = static_cast<std::uint8_t>(t.month);
      r->kat.RegDay = static_cast<std::uint8_t>(t.day);
      r->dgncodes.cito = static_cast<std::uint8_t>(row.asInt("cito") & 0xFF);
      for (int i = 1; i <= 10; ++i)
        r->dgncodes.zakl[i] = static_cast<std::uint8_t>(row.asInt("z" + std::to_string(i)) & 0xFF);
      // LongLead and TestKind are still 0, meaning no long strip and no test. Their zero blocks
      // are written all the same, to keep record k aligned across the files.
      writer.write(*r);
    }
    // Closing here rather than in the destructor lets a failed flush throw before the completion
    // message.
    writer.close();
  }
  s.ui.progressMax(0);
  if (resampled > 0)
    s.ui.message("ЭКГ с частотой, отличной от 250 Гц, пересчитаны на 250 Гц: " + std::to_string(resampled));
  if (unreadable > 0) s.ui.message("ЭКГ с неполными данными пропущены: " + std::to_string(unreadable));
  s.ui.message("Перевод завершен!");
  // Skipped rows give 1 although the rest has been written; resampling alone still counts as
  // success.
  return unreadable > 0 ? 1 : 0;
}

} // namespace q12::conv
