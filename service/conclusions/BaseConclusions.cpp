// The back-end form's operations of the expert conclusions (here the one
// that the study record's registration uses).
#include "service/backend/Base.h"

namespace q12 {

std::int32_t TFBase::getMaxConsultantID() {
  plat::db::Transaction tr(MainDatabase(), true);
  plat::db::Statement q(tr, "select max(id) from consultant");
  const std::int32_t id = q.fetch() ? static_cast<std::int32_t>(q.row().asInt(0)) : 0;
  q.close();
  tr.commit();
  return id;
}

} // namespace q12
