// Shared records, globals and phrase tables of the system.
//
// Records: the measurement record of one ECG, the conclusion codes, the
// diagnosis table, the legacy patient card, the lead layout, the working
// signal buffer type and the small records of the measurement folders.
// Every record keeps its stored byte image (packed, little-endian): the
// images are blob columns of the study table and the contents of legacy
// record files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Build.h"
#include "core/MeasurementColumns.h"
#include "core/StringConv.h"
#include "platform/Checked.h"
#include "platform/Packed.h"
#include "platform/Round.h"

namespace Q12_NS {

// Sizes of the measurement record: parameters per row of Tc, per-lead
// feature codes, whole-ECG feature codes.
inline constexpr int n_pa = 46;
inline constexpr int n_pri = 15;
inline constexpr int n_pri0 = 34;

// Measurement record of one ECG (2,824 bytes; the image of column tpr).
// Tc row 0 holds the values of the whole ECG, rows 1..12 the values per
// lead; column k holds the parameter named by entry k of Par.
struct Tpar {
  std::int32_t i0t;
  plat::Arr2<float, 0, 12, 1, n_pa> Tc;
  plat::Arr2<plat::I16, 1, 12, 1, n_pri> Tp;
  plat::Arr<plat::I16, 1, n_pri0> Tp0;
};
static_assert(sizeof(Tpar) == 2824);
static_assert(offsetof(Tpar, i0t) == 0);
static_assert(offsetof(Tpar, Tc) == 4);
static_assert(offsetof(Tpar, Tp) == 2396);
static_assert(offsetof(Tpar, Tp0) == 2756);

// The ten conclusion codes of an ECG (0 for an empty slot).
using TResultCodes = plat::Arr<plat::U8, 1, 10>;
static_assert(sizeof(TResultCodes) == 10);

// Urgency and conclusion codes of an ECG (11 bytes).
struct Zaklu {
  plat::U8 cito;
  TResultCodes zakl;
};
static_assert(sizeof(Zaklu) == 11);
static_assert(offsetof(Zaklu, cito) == 0);
static_assert(offsetof(Zaklu, zakl) == 1);

// Diagnosis table (836 bytes): 22 names of up to 35 characters and their
// diagnosis numbers.
struct Tdia {
  plat::Arr<ShortStr<35>, 1, 22> texdia;
  plat::Arr<plat::PI16, 1, 22> ndia;
};
static_assert(sizeof(ShortStr<35>) == 36);
static_assert(sizeof(Tdia) == 836);
static_assert(offsetof(Tdia, texdia) == 0);
static_assert(offsetof(Tdia, ndia) == 792);

// Legacy patient card (616 bytes; one record of dan.dta).
struct Ishod {
  plat::PI16 dni;           // days since an infarction
  ShortStr<90> FIO;         // full name, surname first, upper case
  plat::PI16 Gr;            // birth year: two digits or the whole year
  ShortStr<1> POL;          // sex letter: "Ж" female, "М" male
  plat::PI16 ads;           // systolic blood pressure
  plat::PI16 add;           // diastolic blood pressure
  ShortStr<40> Mr;          // insurance policy number (first 4 characters: series)
  ShortStr<50> WorkPlace;
  ShortStr<100> adres;
  ShortStr<50> Ucast;       // district (area) name
  ShortStr<50> wrac;        // doctor's name
  plat::PI16 kd1;           // first diagnosis code (21 marks a pacemaker)
  plat::PI16 kd2;           // second diagnosis code
  ShortStr<100> Q;          // comment
  ShortStr<100> Q_din;      // second comment
  plat::PI16 rast_el;       // interelectrode distance
  plat::PI16 dlit0;         // lead shown of the 30-second long registration
  plat::PI16 tm10;          // test and additional-lead type
  plat::PI16 kons;          // constitution, 0 to 2
  plat::PI16 medik;         // medication code
  plat::PI16 ves;           // long-lead registration type, 0 to 2 (column VES)
  plat::PI16 rost;          // Nehb-test flag (column ROST)
};
static_assert(sizeof(Ishod) == 616);
static_assert(offsetof(Ishod, dni) == 0);
static_assert(offsetof(Ishod, FIO) == 2);
static_assert(offsetof(Ishod, Gr) == 93);
static_assert(offsetof(Ishod, POL) == 95);
static_assert(offsetof(Ishod, ads) == 97);
static_assert(offsetof(Ishod, add) == 99);
static_assert(offsetof(Ishod, Mr) == 101);
static_assert(offsetof(Ishod, WorkPlace) == 142);
static_assert(offsetof(Ishod, adres) == 193);
static_assert(offsetof(Ishod, Ucast) == 294);
static_assert(offsetof(Ishod, wrac) == 345);
static_assert(offsetof(Ishod, kd1) == 396);
static_assert(offsetof(Ishod, kd2) == 398);
static_assert(offsetof(Ishod, Q) == 400);
static_assert(offsetof(Ishod, Q_din) == 501);
static_assert(offsetof(Ishod, rast_el) == 602);
static_assert(offsetof(Ishod, dlit0) == 604);
static_assert(offsetof(Ishod, tm10) == 606);
static_assert(offsetof(Ishod, kons) == 608);
static_assert(offsetof(Ishod, medik) == 610);
static_assert(offsetof(Ishod, ves) == 612);
static_assert(offsetof(Ishod, rost) == 614);

// Lead layout (32 bytes; one record of Otv.dta).
struct Otved {
  plat::PI16 Strok1;                // leads per column of the printed layout
  plat::Arr<plat::PI16, 1, 12> Ot1; // lead code of channels 1..12 (0 = unused)
  plat::PI32 nkat_w;
  plat::PI16 ecg_type;              // legacy ECG type 1..8
};
static_assert(sizeof(Otved) == 32);
static_assert(offsetof(Otved, Strok1) == 0);
static_assert(offsetof(Otved, Ot1) == 2);
static_assert(offsetof(Otved, nkat_w) == 26);
static_assert(offsetof(Otved, ecg_type) == 30);

// Working 12-lead signal buffer: 12 leads x 60,000 samples, both 1-based.
using tarr = plat::Arr2<plat::I16, 1, 12, 1, 60000>;
static_assert(sizeof(tarr) == 12 * 60000 * 2);

// Unique descriptor of an ECG (14 bytes; the record of uid.dta).
struct TECG_Unique_Descriptor {
  plat::PU16 ID_Medical_Institution;
  plat::PI32 ID_ECG;
  plat::PF64 DateTime_Of_Entry;  // days since 30.12.1899, fraction = time of day
};
static_assert(sizeof(TECG_Unique_Descriptor) == 14);
static_assert(offsetof(TECG_Unique_Descriptor, ID_Medical_Institution) == 0);
static_assert(offsetof(TECG_Unique_Descriptor, ID_ECG) == 2);
static_assert(offsetof(TECG_Unique_Descriptor, DateTime_Of_Entry) == 6);

// Holter fragment state (1,610 bytes; the record of hol.dta).
struct Holter {
  plat::U8 cas_h;                    // start hour
  plat::U8 min_h;                    // start minute
  plat::U8 str_h;
  plat::U8 V_H;
  plat::PU16 j_e;                    // number of 30-second data blocks
  plat::Arr<plat::PI32, 1, 200> Ploh;
  plat::Arr<plat::PI32, 1, 200> Badh;
  plat::Arr<plat::U8, 1, 3> votv;
  plat::U8 flag_obr;
};
static_assert(sizeof(Holter) == 1610);
static_assert(offsetof(Holter, j_e) == 4);
static_assert(offsetof(Holter, Ploh) == 6);
static_assert(offsetof(Holter, Badh) == 806);
static_assert(offsetof(Holter, votv) == 1606);
static_assert(offsetof(Holter, flag_obr) == 1609);

// One QRS complex as the protocol drawing reads it (56 bytes, the fields of
// the ECG record's QRS record).
struct TQRS_F {
  std::int32_t Position;
  std::int32_t z_jst;
  std::int32_t z_ist;
  std::int32_t K_t;
  std::int16_t Length;
  std::uint8_t QRS, klas, Tips, Rann, PSign, Pq0;
  std::int16_t dQT, QTd, al_T;
  std::uint8_t P_max, Migr;
  plat::Arr<std::int8_t, 1, 12> STLevel;
  plat::Arr<std::uint8_t, 1, 12> ToLevel;
};
static_assert(sizeof(TQRS_F) == 56);
static_assert(offsetof(TQRS_F, Length) == 16);
static_assert(offsetof(TQRS_F, QRS) == 18);
static_assert(offsetof(TQRS_F, Pq0) == 23);
static_assert(offsetof(TQRS_F, dQT) == 24);
static_assert(offsetof(TQRS_F, al_T) == 28);
static_assert(offsetof(TQRS_F, P_max) == 30);
static_assert(offsetof(TQRS_F, STLevel) == 32);
static_assert(offsetof(TQRS_F, ToLevel) == 44);

// ---------------------------------------------------------------------------
// Phrase tables. Each table exists as a constant with the built-in texts
// (prefix C_) and as a run-time table of the same index range, filled from
// the constant by Init_Strings (server) or Readk (engine). Indexes outside a
// table's range raise plat::RangeError.

template <long Lo, long Hi>
using PhraseConst = plat::Arr<std::string_view, Lo, Hi>;
template <long Lo, long Hi>
using PhraseTable = plat::Arr<std::string, Lo, Hi>;

// X(name, low, high) for every phrase table.
#define Q12_GLOB_PHRASE_TABLES(X) \
  X(Par, 1, 46)                   \
  X(Priz, 1, 49)                  \
  X(Aritm, 0, 15)                 \
  X(Form, 1, 11)                  \
  X(Elos, 0, 8)                   \
  X(Epoz, 0, 6)                   \
  X(Pol, 1, 2)                    \
  X(Ad, 0, 2)                     \
  X(Ostr, 1, 2)                   \
  X(Brad, 1, 3)                   \
  X(Est, 1, 3)                    \
  X(sind, 1, 6)                   \
  X(Ran, 1, 4)                    \
  X(Politop, 1, 4)                \
  X(Ar_wir, 1, 3)                 \
  X(Trep, 1, 5)                   \
  X(AVbl, 1, 4)                   \
  X(Ugst, 1, 5)                   \
  X(Wyst, 1, 3)                   \
  X(SimT, 1, 2)                   \
  X(konst, 0, 2)                  \
  X(Med, 1, 9)                    \
  X(GrupEk, 1, 6)                 \
  X(Epizod, 0, 6)                 \
  X(Prehod, 1, 4)                 \
  X(Visk, 1, 4)                   \
  X(Cito0, 0, 8)                  \
  X(Zak_din, 0, 7)                \
  X(Lok, 1, 10)                   \
  X(Pa, 1, 7)                     \
  X(Fotv, 1, 10)                  \
  X(Losv, 1, 3)                   \
  X(Srav, 1, 5)                   \
  X(NameLogf10, 0, 3)             \
  X(EKGstr, 0, 1)                 \
  X(StdDiagn_1, 0, 22)            \
  X(Obr_slov, 1, 15)              \
  X(Peh_priz, 1, 42)              \
  X(Peh_slov, 1, 59)              \
  X(Fraz, 1, 100)

#define Q12_GLOB_DECLARE_PHRASE_TABLE(name, lo, hi) \
  extern const PhraseConst<lo, hi> C_##name;        \
  extern PhraseTable<lo, hi> name;
Q12_GLOB_PHRASE_TABLES(Q12_GLOB_DECLARE_PHRASE_TABLE)
#undef Q12_GLOB_DECLARE_PHRASE_TABLE

// Lead captions by lead code: 1 "I" .. 12 "V6", 13 "CS2" .. 21 "V9".
extern const PhraseConst<1, 21> Otv;

// ---------------------------------------------------------------------------
// Globals of the process (the engine library has its own copies).

extern std::string Path;     // data folder of the legacy record files
extern std::string Path2;    // folder of the reference tables
extern plat::I16 Config;     // debug level; 5 makes the table loader report counts
extern tarr T, Ti, Ti5, TF;  // working 12-lead signal buffers
extern Tpar tpr;             // measurement record of the current ECG
extern Tpar tpr2;            // measurement record of the comparison ECG
extern Zaklu zu;             // urgency and conclusion codes of the current ECG
extern Tdia tdi;             // diagnosis table
extern Ishod ish;            // legacy patient record
extern plat::Arr<plat::I16, 1, 12> Notv;  // lead code per channel
extern plat::Arr<plat::I16, 1, 3> Cikl;   // entries of the cycle tables X6 and RR
extern plat::U8 Pove;        // calibration mode of the current ECG
extern bool server;          // set at program start
extern plat::I16 Strok, Stolb;  // lead-layout rows and columns
extern plat::I16 vozr;       // patient age
extern bool Peismek;         // pacemaker present
extern plat::U8 iwr;         // pacemaker flag of the ECG
extern plat::U8 Patol, Dom, imp_, Zadacha;  // mode flags
extern bool Fl_ppr, Roh;
extern plat::I16 Css;        // heart rate kept for the protocol
extern std::string S;        // working text
extern std::int32_t tm0, tm0i;
extern plat::I16 tm_dlit;

// ---------------------------------------------------------------------------
// Routines.

// Nearest integer, exact halves to the even neighbour; plat::RangeError
// outside the 32-bit range (and for NaN).
#if Q12_ENGINE
inline std::int32_t round(double x) { return plat::roundHalfEven(x); }
#else
inline std::int32_t round(float x) { return plat::roundHalfEven(static_cast<double>(x)); }
#endif

// Server: does nothing. Engine: fills every run-time phrase table from its
// constant.
void Readk();
#if Q12_ENGINE
// Empties every run-time phrase table (the engine object's destruction).
void Clear_Strings();
#endif

// The non-empty parts of Text between occurrences of the one-character
// Delimiter; a Delimiter of another length never matches.
std::vector<std::string> SplitStringIntoArray(std::string_view Text, std::string_view Delimiter);

namespace detail {
// Entry i of every run-time phrase table := GetANSIString of entry i of its
// constant (the work of Init_Strings and of the engine's Readk).
void FillPhraseTables();
} // namespace detail

} // namespace Q12_NS
