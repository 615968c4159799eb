// Globals of the server's back-end and the filling of the phrase tables.
#include "core/Glob_bd.h"

namespace Q12_NS {

std::string DBPath;
std::string DataPath;
std::string MISDBPath;
std::string tele_qxw_path;
std::string DynamPath;
std::string ParusXMLName;
std::string SoftVersionStr;
bool DebVersion = false;
bool Initialized = false;
std::int32_t Length_T = 0;
// No initialiser is written, yet static storage is zeroed before any constructor runs, so the
// value does not start out random.
plat::U8 ProjectType;
bool GrRight = false, VvPalata = false, WithoutPerson = false, PrintOnlyBirthYear = false, AlwaysCreateProtocol = false;
std::int32_t ViewServer = 0, BookProtocol = 0, SerialAnalis = 0, serverExportProtocolType = 0;
plat::I16 ModeCaption;
std::int32_t PredECGID = 0;
plat::I16 jekg;
plat::U8 Cit_din;
Otved oo;
TECG_Unique_Descriptor uidECG;
Holter ho;
std::vector<TQRS_F> QRSArray;

// Forwards to the shared filler, so the run-time phrase tables hold their texts only after this
// call has returned.
void Init_Strings() { detail::FillPhraseTables(); }

} // namespace Q12_NS
