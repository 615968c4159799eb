/*
 * Translates between row objects and database values: diagnosis codes to and from bytes, empty
 * blobs to NULL, result rows to id lists. The ReadIdList that takes a database opens its own
 * transaction and leaves the fetching to the one that takes a statement.
 */
#include "core/RowMapping.h"

namespace Q12_NS {

byte_array KDToBytes(const kdArray& kd) {
  byte_array b(10);
  for (int i = 1; i <= 5; ++i) {
    // Low byte first: kd[2] = 0x0123 gives b[2] = 0x23 and b[3] = 0x01.
    b[2 * (i - 1)] = static_cast<std::uint8_t>(kd[i] & 0xFF);
    b[2 * (i - 1) + 1] = static_cast<std::uint8_t>(kd[i] >> 8);
  }
  return b;
}

kdArray KDFromBytes(const byte_array& bytes) {
  kdArray kd{};
  for (int i = 1; i <= 5; ++i) {
    const std::size_t lo = 2 * (i - 1);
    const std::uint16_t a = lo < bytes.size() ? bytes[lo] : 0;
    const std::uint16_t b = lo + 1 < bytes.size() ? bytes[lo + 1] : 0;
    kd[i] = static_cast<std::uint16_t>(a | (b << 8));
  }
  return kd;
}

void SetBlobOrNull(plat::db::Statement& st, std::string_view name, const byte_array& bytes) {
  if (bytes.empty()) st.setNull(name);
  else st.set(name, bytes);
}

std::vector<std::int32_t> ReadIdList(plat::db::Statement& st) {
  std::vector<std::int32_t> ids;
  while (st.fetch()) ids.push_back(static_cast<std::int32_t>(st.row().asInt(std::size_t{0})));
  return ids;
}

std::vector<std::int32_t> ReadIdList(plat::db::Database& db, const std::string& sql,
                                     const std::function<void(plat::db::Statement&)>& bind) {
  plat::db::Transaction tr(db, true);
  plat::db::Statement q(tr, sql);
  bind(q);
  std::vector<std::int32_t> ids = ReadIdList(q);
  // An exception from bind or a fetch leaves before the commit, so the ids are returned only after
  // the transaction has ended normally.
  q.close();
  tr.commit();
  return ids;
}

std::int32_t ReturnedID(plat::db::Statement& insert) {
  insert.fetch();
  return static_cast<std::int32_t>(insert.row().asInt(std::size_t{0}));
}

} // namespace Q12_NS
