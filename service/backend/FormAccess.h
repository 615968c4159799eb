// What the server parts above the back-end reach of the single back-end form
// Base::FBase without the form's declaration: the analysis
// object and the main connection.
#pragma once

namespace plat::db {
class Database;
}

namespace q12 {

class TVelunarECG_DB;

namespace Base {
// The back-end form's analysis object (TFBase::Analysis); TMyException when
// the form or its analysis object is not there.
TVelunarECG_DB& Analysis();
// The back-end form's open main connection (TFBase::MainDatabase);
// TMyException when the form or the connection is not there.
plat::db::Database& MainDatabase();
} // namespace Base

} // namespace q12
