// The Holter statistics of a study: the counters of a recording's summary
// file (Statistic.xml) and the study's row of table holterstatistic.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace plat::db {
class Database;
}

namespace q12::holter {

// The Holter statistics file of a study (Statistic.xml) and its row of
// table holterstatistic (inserted, or updated when the study has one).
struct THolterStatistic {
  std::array<std::int32_t, 152> Values{};  // in the order of the table's columns
};
THolterStatistic loadHolterStatistic(std::string_view FName);
void addHolterStatistic(plat::db::Database& db, std::int32_t mID, std::string_view FName);

} // namespace q12::holter
