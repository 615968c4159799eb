// Names of the columns of the measurement record Tpar: Tc (parameters, named
// by the short names of Par), Tp (per-lead feature codes, captions 1..15 of
// Priz) and Tp0 (whole-ECG feature codes, captions 16..49 of Priz: Tp0
// column k has caption k + 15). Each list gives the column number, the number
// the stored record files and rule tables use, beside its name; the number is
// the enumerator's value, so tpr.Tc[0][TcQRS] is tpr.Tc[0][28].
//
// How a short name became an identifier (tests/core check every name against
// its table entry with these rules):
// - the table's prefix (Tc, Tp, Tp0) comes first, and the name's first letter
//   is raised to a capital after it;
// - Latin letters and digits stay; Cyrillic letters are transliterated
//   (а a, б b, в v, г g, д d, е e, ж zh, з z, и i, й i, к k, л l, м m, н n,
//   о o, п p, р r, с s, т t, у u, ф f, х kh, ц ts, ч ch, ш sh, щ shch, ы y,
//   э e, ю yu, я ya; ъ and ь are dropped), keeping the letter's case;
// - "+" becomes Plus, "-" Minus, "^" 1 (the first wave), "\"" 2 (the second
//   wave, R' or S'), "/" and ":" an underscore, "_" stays; "." and spaces
//   are dropped;
// - a short name that an earlier column of the same table already has takes
//   the table's repeat suffix: Dur in Tc (P, Q and S name the amplitudes at
//   3, 4, 10 and the durations at 24, 26, 27), 2 in Tp and Tp0.
#pragma once

#include "core/Build.h"

namespace Q12_NS {

// clang-format off
// X(name, column, short name) for every column of Tc, in order.
#define Q12_TC_COLUMNS(X) \
  X(TcPPlus, 1, "P+")      /* positive P amplitude, mm */ \
  X(TcPMinus, 2, "P-")     /* negative P amplitude as a magnitude, mm */ \
  X(TcP, 3, "P")           /* larger of P+ and P-, mm */ \
  X(TcQ, 4, "Q")           /* Q depth, mm */ \
  X(TcR1, 5, "R^")         /* first R height, mm */ \
  X(TcR2, 6, "R\"")        /* second R (R') height, mm */ \
  X(TcR, 7, "R")           /* larger R height, mm */ \
  X(TcS1, 8, "S^")         /* first S depth, mm */ \
  X(TcS2, 9, "S\"")        /* second S depth, mm */ \
  X(TcS, 10, "S")          /* larger S depth, mm */ \
  X(TcSTMinusT, 11, "ST-T") /* rise from the ST level to the T apex, mm */ \
  X(TcST, 12, "ST")        /* ST level above the isoline, mm */ \
  X(TcTPlus, 13, "T+")     /* positive T amplitude, mm */ \
  X(TcTMinus, 14, "T-")    /* negative T amplitude as a magnitude, mm */ \
  X(TcVozr, 15, "Возр")    /* row 0: patient age, years */ \
  X(TcElO, 16, "Эл.О.")    /* row 0: electrical axis, degrees */ \
  X(TcOsP, 17, "Ос.P")     /* P sharpness, degrees */ \
  X(TcOsT, 18, "Ос.T")     /* T sharpness, degrees */ \
  X(TcUgST, 19, "УгST")    /* ST angle, degrees */ \
  X(TcVyST, 20, "ВыST")    /* ST convexity, degrees */ \
  X(TcSimT, 21, "СимT")    /* T symmetry, degrees */ \
  X(TcRMinusS, 22, "R-S")  /* R duration - S duration, s */ \
  X(TcVVO, 23, "ВВО")      /* R width at 0.4 of its height, s */ \
  X(TcPDur, 24, "P")       /* P duration (row 0: of the record), s */ \
  X(TcPQ, 25, "PQ")        /* PQ interval (row 0: of the record), s */ \
  X(TcQDur, 26, "Q")       /* Q duration, s */ \
  X(TcSDur, 27, "S")       /* S duration, s */ \
  X(TcQRS, 28, "QRS")      /* QRS duration (row 0: of the record), s */ \
  X(TcQT, 29, "QT")        /* QT (row 0: of the record), s */ \
  X(TcShi_S, 30, "Ши_S")   /* S width at half its depth, s */ \
  X(TcChSS, 31, "ЧСС")     /* heart rate: row 0 of detection, row 1 concluded */ \
  X(TcMiChSS, 32, "миЧСС") /* lowest heart rate, rows 0 and 1 */ \
  X(TcMaChSS, 33, "маЧСС") /* highest heart rate, rows 0 and 1 */ \
  X(TcDnei, 34, "Дней")    /* row 0: days from the patient record */ \
  X(TcEpChSS, 35, "ЭпЧСС") /* episode rate: row 0 mean, row 1 lowest, row 2 highest */ \
  X(TcChPS, 36, "ЧПС")     /* row 0: atrial rate */ \
  X(TcPQmin, 37, "PQmin")  /* row 0: shortest PQ, s */ \
  X(TcPQmax, 38, "PQmax")  /* row 0: longest PQ, s */ \
  X(TcSokol, 39, "Сокол")  /* row 0: Sokolow index, mm */ \
  X(TcNorEl, 40, "НорЭл")  /* ST-elevation norm, mm */ \
  X(TcNorDe, 41, "НорДе")  /* ST-depression norm (negative), mm */ \
  X(TcTPlusMinus, 42, "T+-") /* T+ - T-, mm */ \
  X(TcA_fib, 43, "А_фиб")  /* fibrillation or flutter wave amplitude, mm */ \
  X(TcTrem, 44, "Трем")    /* noise (tremor) level, mm */ \
  X(TcRS, 45, "RS")        /* R + the larger of Q and S, mm */ \
  X(TcQTc, 46, "QTc")      /* row 0: QTc (Bazett), s; row 1: the record's QT norm */

// X(name, column, caption) for every column of Tp, in order.
#define Q12_TP_COLUMNS(X) \
  X(TpP, 1, "P")           /* P form 1..4 */ \
  X(TpWPW, 2, "WPW")       /* 2 = a notch in the QRS or a P merging into it */ \
  X(TpR, 3, "R")           /* R amplitude class */ \
  X(TpS, 4, "S")           /* S class */ \
  X(TpT, 5, "T")           /* T form */ \
  X(TpRS, 6, "RS")         /* 5 second R, 6 direction change, 0 none */ \
  X(TpP2, 7, "P")          /* notched P: 5 or 0 */ \
  X(TpKompl, 8, "Компл")   /* QRS form code; 7 = the complex is unclear */ \
  X(TpMerts, 9, "Мерц")    /* P-search code 5, 3 or 0 */ \
  X(TpOsP, 10, "Ос.P")     /* P sharpness class */ \
  X(TpOsT, 11, "Ос.T")     /* T sharpness class */ \
  X(TpUgST, 12, "УгST")    /* ST code */ \
  X(TpVyST, 13, "ВыST ")   /* ST convexity class */ \
  X(TpSindr, 14, "Синдр")  /* QRS-end code */ \
  X(TpSimT, 15, "СимT")    /* T symmetry class */

// X(name, column, caption) for every column of Tp0, in order (caption number
// = column + 15).
#define Q12_TP0_COLUMNS(X) \
  X(Tp0Pol, 1, " Пол")     /* sex 1/2 */ \
  X(Tp0Eos, 2, "Э.ось")    /* axis class 0..8 */ \
  X(Tp0ADgip, 3, "АДгип")  /* blood-pressure class */ \
  X(Tp0Diagn, 4, "Диагн")  /* first diagnosis code (21 = paced) */ \
  X(Tp0Diagn2, 5, "Диагн") /* second diagnosis code (21 = paced) */ \
  X(Tp0Ritm, 6, "Ритм")    /* rhythm code 0..15 */ \
  X(Tp0VyskE, 7, "ВыскЭ")  /* ectopic run after a pause */ \
  X(Tp0Epizo, 8, "Эпизо")  /* episode kind */ \
  X(Tp0Aritm, 9, "Аритм")  /* RR irregularity grade */ \
  X(Tp0Epoz, 10, "Э.поз")  /* electrical position 1..6 */ \
  X(Tp0Alt, 11, "Альт.")   /* QRS amplitude changes */ \
  X(Tp0Snizh, 12, "Сниж.") /* low voltage */ \
  X(Tp0Medik, 13, "Медик") /* medication code */ \
  X(Tp0IzmPQ, 14, "ИзмPQ") /* PQ change */ \
  X(Tp0PerZo, 15, "ПерЗо") /* transition zone V1..V6 as 1..6 */ \
  X(Tp0Konst, 16, "Конст") /* constitution code */ \
  X(Tp0NadE, 17, "Над.Э")  /* supraventricular extrasystoles: level */ \
  X(Tp0Np_t, 18, "Н.п/т")  /* supraventricular extrasystoles: coupling */ \
  X(Tp0Nran, 19, "Н.ран")  /* supraventricular extrasystoles: early beats */ \
  X(Tp0VyskN, 20, "ВыскН") /* long pause of a migrating rhythm */ \
  X(Tp0ZhelE, 21, "Жел.Э") /* ventricular extrasystoles */ \
  X(Tp0Zhp_t, 22, "Ж.п/т") /* ventricular extrasystoles */ \
  X(Tp0Zhp_m, 23, "Ж.п/м") /* ventricular extrasystoles */ \
  X(Tp0Zhran, 24, "Ж.ран") /* ventricular extrasystoles */ \
  X(Tp0VyskZh, 25, "ВыскЖ") /* ventricular beats after a long pause */ \
  X(Tp0Aber, 26, "Абер.")  /* aberrant beats */ \
  X(Tp0Ap_t, 27, "А.п/т")  /* aberrant beats */ \
  X(Tp0Ap_m, 28, "А.п/м")  /* aberrant beats */ \
  X(Tp0Aran, 29, "А.ран")  /* aberrant beats */ \
  X(Tp0VyskA, 30, "ВыскА") /* aberrant beats after a long pause */ \
  X(Tp0Prekh, 31, "Прех ") /* ventricular pattern of wide complexes */ \
  X(Tp0Takhi, 32, "Тахи ") /* heart-rate class 1 normal, 2 slow, 3 fast */ \
  X(Tp0VyrZhE, 33, "ВырЖЭ") /* large ventricular beats in AF, flutter or AV block */ \
  X(Tp0N_1, 34, " N:1 ")   /* conduction ratio 2 or 3; 4 = migration */

// clang-format on

#define Q12_COLUMN_ENUMERATOR(name, column, shortName) name = column,
// Column numbers of Tc, Tp and Tp0; they index the tables directly.
enum TcColumn : int { Q12_TC_COLUMNS(Q12_COLUMN_ENUMERATOR) };
enum TpColumn : int { Q12_TP_COLUMNS(Q12_COLUMN_ENUMERATOR) };
enum Tp0Column : int { Q12_TP0_COLUMNS(Q12_COLUMN_ENUMERATOR) };
#undef Q12_COLUMN_ENUMERATOR

} // namespace Q12_NS
