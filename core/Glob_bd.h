// Process-wide settings and state of the server's back-end: folders,
// switches, list and protocol options, the lead layout and the small records
// of the measurement folders; the rounding of the EDF reader and the filling
// of the run-time phrase tables.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/Build.h"
#include "core/Glob.h"

namespace Q12_NS {

extern std::string DBPath;          // database folder
extern std::string DataPath;        // the installation's DATA folder
extern std::string MISDBPath;       // path of the outside MIS database
extern std::string tele_qxw_path;   // folder of incoming tele-ECG measurements
extern std::string DynamPath;       // folder used by the intake
extern std::string ParusXMLName;    // PARUS answer file name
extern std::string SoftVersionStr;  // version text set at program start
extern bool DebVersion;             // debug start
extern bool Initialized;            // back-end initialised
extern std::int32_t Length_T;       // samples in the working buffers
extern plat::U8 ProjectType;        // product variant selector
extern bool GrRight, VvPalata, WithoutPerson, PrintOnlyBirthYear, AlwaysCreateProtocol;
extern std::int32_t ViewServer, BookProtocol, SerialAnalis, serverExportProtocolType;
extern plat::I16 ModeCaption;       // caption index of the current test mode
extern std::int32_t PredECGID;      // identifier of the previous ECG
extern plat::I16 jekg;              // studies of the current patient
extern plat::U8 Cit_din;            // urgency of the comparison conclusion
extern Otved oo;                    // lead layout
extern TECG_Unique_Descriptor uidECG;  // unique descriptor of an ECG (uid.dta)
extern Holter ho;                   // Holter fragment state (hol.dta)
extern std::vector<TQRS_F> QRSArray;   // QRS list of the protocol drawing; stays empty

// Entry i of every run-time phrase table := GetANSIString of entry i of its
// constant. Run once when the catalogue is initialised.
void Init_Strings();

// Nearest integer of a double, exact halves to the even neighbour;
// plat::RangeError outside the 32-bit range (and for NaN).
inline std::int32_t round_(double x) { return plat::roundHalfEven(x); }

} // namespace Q12_NS
