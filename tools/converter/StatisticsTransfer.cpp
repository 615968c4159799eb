// The examination statistics of a legacy data folder (stat*.dta: a header of
// 7,210 bytes, then 19-byte records) into table Statistic.
#include <cstring>
#include <fstream>

#include "platform/FileIO.h"
#include "platform/Packed.h"
#include "tools/converter/Operations.h"

namespace q12::conv {

namespace {

constexpr std::int64_t kHeaderSize = 7210;

// Read straight from the file's bytes, so order and width of the fields are the file format: 4 + 2
// + 1 + 1 + 1 + 10 = 19, with no padding.
struct StatRecord {
  plat::PI32 ExamDate;  // day number, 30.12.1899 is day 0
  plat::PU16 BirthYear;
  std::uint8_t Gender;
  std::uint8_t AreaCode;
  std::uint8_t DoctorCode;
  std::uint8_t ResultCodes[10];
};
static_assert(sizeof(StatRecord) == 19);

} // namespace

// Unless the user agrees to clear the table, the new rows are added to those already there.
void TransferStatistics(Session& s, Database& db, const std::filesystem::path& folder, const std::string& institution) {
  if (s.ui.ask("Очистить предыдущую статистику?", s.ui.clearStatistics, "--clear-statistics"))
    plat::db::execute(db, "delete from Statistic");
  for (const auto& file : MatchingFiles(folder, "stat*.dta")) {
    const std::int64_t size = FileSizeByName(file.string());
    // Division drops an incomplete tail: 7,250 bytes leave 40 after the header, which makes 2
    // records and ignores 2 bytes. A file no longer than the header gives 0.
    const std::int64_t count =
        size > kHeaderSize ? (size - kHeaderSize) / static_cast<std::int64_t>(sizeof(StatRecord)) : 0;
    s.ui.progressMax(count);
    std::ifstream in(file, std::ios::binary);
    if (!in) throw plat::FileError("Cannot open file \"" + file.string() + "\"");
    in.seekg(kHeaderSize);
    for (std::int64_t k = 0; k < count; ++k) {
      StatRecord r{};
      in.read(reinterpret_cast<char*>(&r), sizeof r);
      // The count came from the file size, so a short read here means the file could not deliver
      // what its size promised.
      if (in.gcount() != static_cast<std::streamsize>(sizeof r))
        throw plat::FileError("Cannot read file \"" + file.string() + "\". Read beyond end of file");
      // Stays NULL when the day number makes no date; the record is still inserted with its raw
      // ExamDate.
      Value yearOf;
      try {
        yearOf = Int(plat::decodeDateTime(static_cast<double>(r.ExamDate.get())).year);
      } catch (const std::invalid_argument&) {
      }
      // Any nonzero gender byte is stored as 1.
      plat::db::execute(
          db,
          "insert into Statistic (ExamDate,BirthYear,Gender,AreaCode,DoctorCode,ResultCodes,YearOf,Institution) "
          "values (:ExamDate,:BirthYear,:Gender,:AreaCode,:DoctorCode,:ResultCodes,:YearOf,:Institution)",
          {{"ExamDate", Int(r.ExamDate)},
           {"BirthYear", Int(r.BirthYear)},
           {"Gender", Int(r.Gender != 0 ? 1 : 0)},
           {"AreaCode", Int(r.AreaCode)},
           {"DoctorCode", Int(r.DoctorCode)},
           {"ResultCodes", Blob(Bytes(r.ResultCodes, r.ResultCodes + 10))},
           {"YearOf", yearOf},
           {"Institution", Text(institution)}});
      s.ui.progress(k + 1);
    }
  }
}

} // namespace q12::conv
