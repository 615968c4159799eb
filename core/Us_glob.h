// The reference tables of the coding rules, loaded from the folder Path2
// (the "US" folder) into fixed tables, and the rule state the rule evaluator
// works in.
//
// Every table file is a flat sequence of fixed-size little-endian records
// without a header: int32 and float32 fields, bytes, and texts of at most N
// characters stored as a length byte and N bytes of Windows-1251. A record
// file of size s holds round(s / record size) records (halves to even); a
// last record the file holds only in part receives the bytes that are there.
// A file of more records than its table holds fails with plat::RangeError
// once the table is full; a missing file fails with plat::FileError (a
// missing uss.tmp is created empty instead).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Build.h"
#include "core/StringConv.h"
#include "platform/Checked.h"
#include "platform/Packed.h"

namespace Q12_NS {

// Table capacities.
inline constexpr int r00 = 1500;  // rule-list entries
inline constexpr int ru1 = 230;
inline constexpr int ru2 = 460;
inline constexpr int ru3 = 150;
inline constexpr int ru4 = 140;
inline constexpr int ru5 = 1020;
inline constexpr int ru6 = 110;
inline constexpr int ru7 = 127;
inline constexpr int ru8 = 50;
inline constexpr int ru9 = 120;
inline constexpr int ru10 = 75;
inline constexpr int ru91 = 4;
inline constexpr int ru92 = 52;
inline constexpr int rug = 55;
inline constexpr int rul = 30;
inline constexpr int rut = 15;

using plat::PF32;
using plat::PI32;
template <class T, long Lo, long Hi>
using TArr = plat::Arr<T, Lo, Hi>;
using Ints12 = TArr<PI32, 1, 12>;

// Rule list (us0.dta, ud0.dta).
struct Usl0 {
  TArr<PI32, 1, r00> Nom0;
};

// Feature condition (us1.dta).
struct Usl1 {
  PI32 Nom1, Gr1, Tip1, Priz1;
  TArr<PI32, 1, 4> Zne1;
  PI32 Losv1, F1, R1;
  Ints12 O1, D1;
};

// Parameter condition (us2.dta).
struct Usl2 {
  PI32 Nom2, Gr2, Tip2, Par2, Sr2;
  PF32 Pred2, Popr2;
  PI32 F2, R2;
  Ints12 O2, D2;
};

// Two-parameter condition (us3.dta).
struct Usl3 {
  PI32 Nom3, Gr3, Tip3;
  TArr<PI32, 1, 2> Par3;
  PI32 Oper3, Sr3;
  PF32 Pred3, Popr3;
  PI32 F3, R3;
  Ints12 O3, D3;
};

// Lead-pair condition (us4.dta).
struct Usl4 {
  PI32 Nom4, Gr4, Tip4;
  TArr<PI32, 1, 2> Par4;
  PI32 Oper4, Sr4;
  PF32 Pred4, Popr4;
  TArr<PI32, 1, 2> O4;
};

// Formula (us5.dta, ud5.dta).
struct Usl5 {
  PI32 Nom5, Gr5, Tip5;
  TArr<PI32, 1, 5> Tabl5, Uss5, Ne5;
  PI32 Logf5, F5, R5;
  Ints12 O5, D5;
  ShortStr<80> Text5;
  PI32 Zam5;
};

// Counting rule (us6.dta, ud6.dta).
struct Usl6 {
  PI32 Nom6, Gr6, Tip6;
  ShortStr<80> Text6;
  PI32 Lok6;
  TArr<PI32, 1, 16> Tabl6, Uss6;
};

// Phrase record of one conclusion code (us7.dta).
struct Usl7 {
  PI32 Nom7;
  ShortStr<80> Text7;
  ShortStr<10> Sokr7;
  ShortStr<80> Text7a;
  ShortStr<10> Sokr7a;
  ShortStr<40> Coment7;
  std::uint8_t Cito7, iskl7, Obasn7;
  TArr<std::uint8_t, 1, 4> Utoc7;
  TArr<PI32, 1, 15> PodT70, PodU70;
  TArr<std::uint8_t, 1, 15> PodK70;
  TArr<PI32, 1, 8> Tabl7, Uss7;
  TArr<std::uint8_t, 1, 8> isk7;
  TArr<PI32, 1, 8> Lok7;
  plat::Arr2<PI32, 1, 8, 1, 10> PodT7, PodU7;
  plat::Arr2<std::uint8_t, 1, 8, 1, 10> PodK7;
  TArr<PI32, 1, 2> Rek7;
  PI32 RekT7, RekU7, RekK7, razd7, gr_din7, gr_nar7, lok_stat7, zona7;
};

// Refinement (us8.dta).
struct Usl8 {
  PI32 Nom8, ud8, din8;
  TArr<ShortStr<40>, 1, 2> Text8, Text8a;
  plat::Arr2<PI32, 1, 2, 1, 3> Tabl8, Uss8, Ne8;
};

// Dynamic condition (ud9.dta).
struct Usl9 {
  PI32 Nom9, Gr9, Tip9, Par9, Par_pred9, Oper9, Sr9;
  PF32 Pred9, Popr9;
  PI32 F9, R9;
  Ints12 O9, D9;
};

// Dynamic rule (ud10.dta).
struct Usl10 {
  PI32 Nom10, Tip10;
  TArr<PI32, 1, 10> Za10;
  std::uint8_t Old_new10, loglok10;
  PI32 log10;
  TArr<PI32, 1, 7> lok10;
};

// Overload rule (ud91.dta).
struct Usl91 {
  PI32 Nom91;
  ShortStr<80> Text91, Text91a;
  TArr<PI32, 1, 4> Zne91;
  TArr<PI32, 1, 2> Tabl91, Uss91;
};

// Comparison entries (ud92.dta, one record).
struct Usl92 {
  TArr<PI32, 1, ru92> Nom92, PodK92, Tabl92, Uss92;
  plat::Arr3<PI32, 1, ru92, 1, 2, 0, 2> Rek92;
  plat::Arr3<PI32, 1, ru92, 1, 2, 1, 2> RekT92, RekU92, RekK92;
};

// Print order and code groups (usp.dta, one record).
struct Uslp {
  TArr<PI32, 1, ru7> Nomp;
  TArr<ShortStr<40>, 1, rug> Text_gr;
  TArr<PI32, 1, rug> Pr_gr;
  plat::Arr2<PI32, 1, rug, 1, 8> N_gr;
  TArr<PI32, 1, ru7> gr_nar;
};

// One result byte per rule record (uss.tmp, usd.tmp).
struct Sled {
  TArr<plat::U8, 1, ru1> V1;
  TArr<plat::U8, 1, ru2> V2;
  TArr<plat::U8, 1, ru3> V3;
  TArr<plat::U8, 1, ru4> V4;
  TArr<plat::U8, 1, ru5> V5;
  TArr<plat::U8, 1, ru6> V6;
  TArr<plat::U8, 1, ru7> W7;
  plat::Arr2<plat::U8, 1, ru8, 1, 2> V8;
  TArr<plat::U8, 1, ru9> V9;
  TArr<plat::U8, 1, ru10> V10;
};

// Code state of one ECG for the comparison (kept with the study).
struct din_ {
  TArr<plat::U8, 1, ru7> W72;
  plat::Arr2<plat::U8, 1, ru7, 0, 7> Ml2;
  plat::Arr2<plat::U8, 1, ru8, 0, 2> V82;
};

// One dynamic comparison.
struct din_rez {
  plat::U8 r_din, sm_bl_ma, Uh_Ul;
  TArr<plat::U8, 1, 7> rep_, inf_;
  TArr<plat::U8, 1, 12> T_ot;
  TArr<plat::U8, 1, 4> T_91;
  TArr<plat::U8, 1, ru92> T_92;
  TArr<plat::U8, 1, 32> kod_za;
};

// Statistics of conclusions.
struct stat_rez {
  TArr<plat::I16, 1, ru7> stat_zakl;
  plat::Arr2<plat::I16, 1, rul, 1, 7> stat_lok;
  TArr<plat::I16, 1, 4> stat_T_91;
  TArr<plat::I16, 1, ru92> stat_T_92;
  TArr<plat::I16, 0, 7> stat_r_din;
  TArr<plat::I16, 1, 4> stat_pr;
  plat::Arr2<plat::I16, 1, 4, 1, 12> stat_pr2;
};

static_assert(sizeof(Usl0) == 6000 && sizeof(Usl1) == 140 && sizeof(Usl2) == 132 && sizeof(Usl3) == 140);
static_assert(sizeof(Usl4) == 44 && sizeof(Usl5) == 265 && sizeof(Usl6) == 225 && sizeof(Usl7) == 1235);
static_assert(sizeof(Usl8) == 248 && sizeof(Usl9) == 140 && sizeof(Usl10) == 82 && sizeof(Usl91) == 198);
static_assert(sizeof(Usl92) == 4576 && sizeof(Uslp) == 5251 && sizeof(Sled) == 2532);
static_assert(sizeof(din_) == 1293 && sizeof(din_rez) == 117 && sizeof(stat_rez) == 906);
static_assert(offsetof(Usl5, Text5) == 180 && offsetof(Usl5, Zam5) == 261);
static_assert(offsetof(Usl6, Lok6) == 93 && offsetof(Usl6, Uss6) == 161);
static_assert(offsetof(Usl7, Sokr7) == 85 && offsetof(Usl7, Cito7) == 229 && offsetof(Usl7, PodK70) == 356 &&
              offsetof(Usl7, Lok7) == 443 && offsetof(Usl7, PodK7) == 1115 && offsetof(Usl7, Rek7) == 1195 &&
              offsetof(Usl7, zona7) == 1231);
static_assert(offsetof(Usl8, Text8a) == 94 && offsetof(Usl8, Tabl8) == 176 && offsetof(Usl8, Ne8) == 224);
static_assert(offsetof(Usl10, log10) == 50 && offsetof(Usl10, lok10) == 54);
static_assert(offsetof(Usl91, Text91a) == 85 && offsetof(Usl91, Zne91) == 166 && offsetof(Usl91, Uss91) == 190);
static_assert(offsetof(Usl92, Rek92) == 832 && offsetof(Usl92, RekT92) == 2080 && offsetof(Usl92, RekK92) == 3744);
static_assert(offsetof(Uslp, Text_gr) == 508 && offsetof(Uslp, Pr_gr) == 2763 && offsetof(Uslp, N_gr) == 2983 &&
              offsetof(Uslp, gr_nar) == 4743);
static_assert(offsetof(Sled, V2) == 230 && offsetof(Sled, V5) == 980 && offsetof(Sled, W7) == 2110 &&
              offsetof(Sled, V8) == 2237 && offsetof(Sled, V10) == 2457);
static_assert(offsetof(din_, Ml2) == 127 && offsetof(din_, V82) == 1143);
static_assert(offsetof(din_rez, T_ot) == 17 && offsetof(din_rez, kod_za) == 85);
static_assert(offsetof(stat_rez, stat_lok) == 254 && offsetof(stat_rez, stat_r_din) == 786 &&
              offsetof(stat_rez, stat_pr2) == 810);

// Tables of one ECG.
extern Usl0 MU0;
extern TArr<Usl1, 1, ru1> MU1;
extern TArr<Usl2, 1, ru2> MU2;
extern TArr<Usl3, 1, ru3> MU3;
extern TArr<Usl4, 1, ru4> MU4;
extern TArr<Usl5, 1, ru5> MU5;
extern TArr<Usl6, 1, ru6> MU6;
extern Uslp Up;
extern TArr<Usl7, 1, ru7> MU7;
extern TArr<std::string, 1, rut> MUt;  // lines of ust.dta (UTF-8)
extern TArr<Usl8, 1, ru8> MU8;
// Tables of the comparison with the previous ECG.
extern Usl0 MD0;
extern TArr<Usl5, 1, ru5> MD5;
extern TArr<Usl6, 1, ru6> MD6;
extern TArr<Usl9, 1, ru9> MD9;
extern TArr<Usl10, 1, ru10> MD10;
extern TArr<Usl91, 1, ru91> MD91;
extern Usl92 U92;

// Record counts: ku[1..8] us1..us8, ku[9] ud9, ku[10] ud10, ku[11] ud91;
// kud[5], kud[6] ud5, ud6; ku0 us0; kd0 the count of the rule list loaded last.
extern TArr<plat::I16, 1, 11> ku;
extern TArr<plat::I16, 5, 6> kud;
extern plat::I16 ku0, kd0;

// Rule state.
extern Sled Sl;
extern din_ Din1, Din2;
extern din_rez rez_pred, rez_din;
extern plat::Arr2<plat::U8, 1, ru1, 1, 3> Y1;
extern plat::Arr2<plat::U8, 1, ru2, 1, 3> Y2;
extern plat::Arr2<plat::U8, 1, ru3, 1, 3> Y3;
extern plat::Arr2<plat::U8, 1, ru5, 1, 3> Y5;
extern plat::Arr2<plat::U8, 1, ru9, 1, 3> Y9;
extern plat::Arr2<plat::U8, 1, ru7, 1, 8> Su;
extern plat::Arr2<plat::U8, 1, ru7, 1, 7> Ml;
extern TArr<plat::I16, 1, ru5> Nomm5;
extern plat::U8 din;  // 0: tables of one ECG active, 1: comparison tables active

// Record cursors: U0 the active rule list, the others the record last read.
extern Usl0* U0;
extern Usl1* U1;
extern Usl2* U2;
extern Usl3* U3;
extern Usl4* U4;
extern Usl5* U5;
extern Usl6* U6;
extern Usl7* U7;
extern Usl8* U8;
extern Usl9* U9;
extern Usl10* U10;
extern Usl91* U91;

// Section names of the statistics.
extern const TArr<std::string_view, 1, 7> Stat_razd;

// Loads every table: Startus_stream, Perehod_us_din_stream, Startdin_stream,
// Perehod_din_us_stream. Afterwards the rule state is clear, din is 0 and U0
// addresses MU0.
void Loadus();
// us0.dta .. us6.dta, usp.dta, us7.dta, ust.dta, us8.dta, uss.tmp.
void Startus_stream();
// Switch to the comparison tables: din := 1, Cleardin, ud0.dta, ud5.dta, ud6.dta.
void Perehod_us_din_stream();
// ud9.dta, ud10.dta, ud91.dta, ud92.dta, usd.tmp.
void Startdin_stream();
// Switch back: din := 0, Clearus, us0.dta again (its count into kd0).
void Perehod_din_us_stream();
// Clears the rule state of one ECG: Sl, Nomm5, Su, Ml, Y1, Y2, Y3, Y5.
void Clearus();
// Clears the state of the comparison: V5, V6, V8, V9, V10 of Sl, Nomm5, Y5,
// Y9, and W7, Su and Ml of every code whose phrase record has iskl7 = 2.
void Cleardin();

} // namespace Q12_NS
