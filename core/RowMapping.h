// What the row mappers (TStudyManager, TPatientManager, TECGManager,
// TTMPFilesManager) share: statements built line by line, the ten-byte form of the diagnosis codes, blob
// parameters that are NULL when empty, and id lists read from a statement.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Build.h"
#include "core/RowClass.h"
#include "core/UStudy.h"
#include "platform/db/Db.h"

namespace Q12_NS {

// A statement built one piece per line.
class Sql {
public:
  Sql& operator<<(std::string_view piece) {
    if (!text_.empty()) text_ += '\n';
    text_ += piece;
    return *this;
  }
  const std::string& str() const { return text_; }

private:
  std::string text_;
};

// The five codes as five 16-bit little-endian values (10 bytes).
byte_array KDToBytes(const kdArray& kd);
// The codes of a stored value; missing bytes (a NULL or short value) read as 0.
kdArray KDFromBytes(const byte_array& bytes);

// Binds the bytes, or NULL when there are none.
void SetBlobOrNull(plat::db::Statement& st, std::string_view name, const byte_array& bytes);

// Runs the statement and collects the first column of every row, in the
// order the database returns them.
std::vector<std::int32_t> ReadIdList(plat::db::Statement& st);
// The same for a statement of its own, in a read-only transaction of its
// own; `bind` sets its parameters.
std::vector<std::int32_t> ReadIdList(plat::db::Database& db, const std::string& sql,
                                     const std::function<void(plat::db::Statement&)>& bind);

// The key that an "insert ... returning ID" gave the new row.
std::int32_t ReturnedID(plat::db::Statement& insert);

} // namespace Q12_NS
