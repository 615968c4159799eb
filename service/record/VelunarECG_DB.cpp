/*
 * Keeps the record counter and the pick lists of the analysis object. Choosing a data folder
 * passes it to both study records, then loads the counter from that folder's pos.dta or restarts
 * it, and finally raises OnChangeDB. NewRecord derives a study number from the counter without
 * advancing it; the counter moves only through SetLastNum and reaches the disk only through
 * SaveLastNum.
 */
#include "service/record/VelunarECG_DB.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/FileIO.h"
#include "platform/Path.h"
#include "platform/db/Db.h"

namespace q12 {

namespace {

plat::DateTimeParts today() { return plat::decodeDateTime(plat::now()); }

void stampToday(Tpos& pos) {
  // The clock is read once, so day, month and year belong to the same moment even around midnight.
  const plat::DateTimeParts t = today();
  pos.DEN_p = t.day;
  pos.MES_p = t.month;
  pos.GOD_p = t.year;
}

std::filesystem::path posFile(const std::string& folder) { return plat::resolveCase(folder + "/pos.dta"); }

// Runs a select of (id or key, name) rows in a transaction of its own and
// hands the names of at most `limit` rows to `take` (1-based row number).
template <class Take>
void readNames(plat::db::Database& db, std::string_view sql, long limit, Take take) {
  plat::db::Transaction tr(db, true);
  plat::db::Statement q(tr, sql);
  // The limit is tested before the fetch, so the row number given to `take` stays within the
  // bounds of the array it fills.
  for (long row = 1; row <= limit && q.fetch(); ++row) take(row, q.row().asText(1));
  q.close();
  tr.commit();
}

} // namespace

TVelunarECG_DB::TVelunarECG_DB()
    : FPacient(std::make_unique<TPacientInfo>()), FPacient4Di(std::make_unique<TPacientInfo>()) {
  FPos.Posnom = 1;
}

TVelunarECG_DB::~TVelunarECG_DB() = default;

bool TVelunarECG_DB::CheckDB(std::string_view folder) {
  std::error_code ec;
  return std::filesystem::is_regular_file(plat::resolveCase(std::string(folder) + "/Q12.fdb"), ec);
}

void TVelunarECG_DB::SetDBPath(std::string_view folder) {
  if (folder == FDBPath) return;
  FDBPath = folder;
  FPacient->SetDBPath(FDBPath);
  FPacient4Di->SetDBPath(FDBPath);
  bool accepted = false;
  try {
    const std::string bytes = plat::readFileBytes(posFile(FDBPath));
    // A longer file is accepted and its first record used; a shorter one restarts the counter.
    if (bytes.size() >= sizeof(Tpos)) {
      Tpos pos;
      std::memcpy(&pos, bytes.data(), sizeof pos);
      // The size must be set before the folder: with the initial FDBSize of 0 no stored number
      // passes and the counter restarts at 1.
      if (pos.Posnom > 0 && pos.Posnom <= FDBSize) {
        FPos = pos;
        accepted = true;
      }
    }
  } catch (const plat::FileError&) {
    // A missing or unreadable pos.dta restarts the counter.
  }
  if (!accepted) {
    stampToday(FPos);
    FPos.Posnom = 1;
  }
  if (OnChangeDB) OnChangeDB(*this);
}

void TVelunarECG_DB::SetLastNum(std::int32_t number) {
  if (number == FPos.Posnom) return;
  FPos.Posnom = number;
  stampToday(FPos);
}

plat::TDateTime TVelunarECG_DB::LastNumDate() const {
  try {
    return plat::encodeDate(FPos.GOD_p, FPos.MES_p, FPos.DEN_p);
  } catch (const std::invalid_argument&) {
    return std::floor(plat::now());
  }
}

void TVelunarECG_DB::SaveLastNum() const {
  try {
    plat::writeFileAtomic(posFile(FDBPath), std::string_view(reinterpret_cast<const char*>(&FPos), sizeof FPos));
  } catch (const plat::FileError&) {
    // Not reported: the counter in memory stays as it is.
  }
}

void TVelunarECG_DB::NewRecord() {
  // Widening before adding keeps the sum from overflowing. With a DBSize of 500, a counter of 499
  // gives 500, and 500 gives 501, which wraps to 1. A negative counter turns into a huge unsigned
  // number and so also gives 1.
  long long n = static_cast<long long>(static_cast<std::uint32_t>(FPos.Posnom)) + 1;
  if (n > static_cast<long long>(FDBSize)) n = 1;
  FPacient->SetPacientNum(static_cast<std::uint32_t>(n));
  FPacient->ClearInfo();
}

std::int16_t TVelunarECG_DB::Day() const { return static_cast<std::int16_t>(today().day); }
std::int16_t TVelunarECG_DB::Month() const { return static_cast<std::int16_t>(today().month); }
std::int16_t TVelunarECG_DB::Year() const { return static_cast<std::int16_t>(today().year); }

void TVelunarECG_DB::LoadLists(plat::db::Database& db) {
  readNames(db, "select id,name from area where (id>0) order by name", 60,
            [this](long i, const std::string& name) { FAreas[i].set(name); });
  readNames(db, "select id,name from doctor where (id>0) order by name", 60,
            [this](long i, const std::string& name) { FDoctors[i].set(name); });
  for (long i = 1; i <= 22; ++i) {
    FStdDiagns.texdia[i].set(StdDiagn_1[i]);
    FStdDiagns.ndia[i] = i;
  }
  readNames(db, "select kd,name from diagn where (kd>0) order by name", 22, [this](long i, const std::string& name) {
    FDiagns.texdia[i].set(name);
    // Row 1 gets number 24 and row 22 gets 45, so these never collide with the built-in numbers
    // 1..22.
    FDiagns.ndia[i] = i + 23;
  });
}

} // namespace q12
