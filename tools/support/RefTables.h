// Writer of reference tables within the loader's record layouts, with
// made-up contents, for fixtures and for development (`ecgtool tables DIR`).
// The contents mean nothing clinically: a small rule program whose records
// are numbered by their positions and refer only to records that exist.
//
// Header-only: a test of the server build gets q12:: tables, a test of the
// engine build q12e:: tables (the namespace follows the build it includes).
#pragma once
#include <string>

#include "tools/reftables/RuleTableFiles.h"

namespace Q12_NS::reftables {

// The made-up tables of the resting ECG's conclusion: conditions,
// formulas, counting rule, codes, replacements and refinements.
inline void addMadeUpRestingTables(TableSet& t) {
  // Rule list: formulas 1..4, counting rule 1, conclusion codes 1..4.
  setRuleList(t.us0, {-5, 1, 2, 3, 4, -6, 1, -7, 1, 2, 3, 4, 0});

  const int features[4] = {21, 17, 9, 2};  // rhythm, axis, flutter, WPW
  for (int i = 1; i <= 4; ++i) {
    Usl1 r{};
    r.Nom1 = i, r.Gr1 = 1, r.Tip1 = 1, r.Priz1 = features[i - 1];
    r.Zne1[1] = 2;
    r.Losv1 = 1;
    t.us1.push_back(r);
  }
  const struct {
    int par;
    float threshold;
  } params[4] = {{31, 90.0f}, {28, 0.12f}, {25, 0.20f}, {29, 0.44f}};  // heart rate, QRS, PQ, QT
  for (int i = 1; i <= 4; ++i) {
    Usl2 r{};
    r.Nom2 = i, r.Gr2 = 1, r.Tip2 = 1, r.Par2 = params[i - 1].par, r.Sr2 = 3;
    r.Pred2 = params[i - 1].threshold;
    t.us2.push_back(r);
  }
  for (int i = 1; i <= 2; ++i) {
    Usl3 r{};
    r.Nom3 = i, r.Gr3 = 1, r.Tip3 = 1, r.Par3[1] = 5, r.Par3[2] = 10, r.Oper3 = 3, r.Sr3 = 3;
    r.Pred3 = 35.0f;
    r.F3 = 3;
    r.O3[1] = r.D3[1] = 10 + i;
    t.us3.push_back(r);
  }
  for (int i = 1; i <= 2; ++i) {
    Usl4 r{};
    r.Nom4 = i, r.Gr4 = 1, r.Tip4 = 1, r.Par4[1] = 5, r.Par4[2] = 5, r.Oper4 = 1, r.Sr4 = 3;
    r.O4[1] = i, r.O4[2] = i + 1;
    t.us4.push_back(r);
  }
  const struct {
    int kinds[2], numbers[2], logic;
  } formulas[4] = {{{2, 0}, {1, 0}, 5}, {{2, 2}, {2, 3}, 2}, {{1, 4}, {1, 1}, 1}, {{3, 0}, {1, 0}, 1}};
  for (int i = 1; i <= 4; ++i) {
    Usl5 r{};
    r.Nom5 = i, r.Gr5 = 1, r.Tip5 = 1, r.Logf5 = formulas[i - 1].logic;
    for (int k = 0; k < 2; ++k) r.Tabl5[k + 1] = formulas[i - 1].kinds[k], r.Uss5[k + 1] = formulas[i - 1].numbers[k];
    r.Text5.set("Формула " + std::to_string(i));
    t.us5.push_back(r);
  }
  {
    Usl6 r{};
    r.Nom6 = 1, r.Gr6 = 1, r.Tip6 = 1;
    r.Text6.set("Счёт 1");
    r.Tabl6[1] = 5, r.Uss6[1] = 1, r.Tabl6[2] = 5, r.Uss6[2] = 2;
    t.us6.push_back(r);
  }
  for (int g = 1; g <= 5; ++g) {
    t.usp.Text_gr[g].set("Группа " + std::to_string(g));
    t.usp.N_gr[g][1] = g;
  }
  for (int i = 1; i <= ru7; ++i) {
    t.usp.Nomp[i] = i;
    Usl7 r{};
    r.Nom7 = i;
    r.Text7.set("Заключение " + std::to_string(i));
    r.Sokr7.set("З" + std::to_string(i));
    r.Text7a.set("Conclusion " + std::to_string(i));
    r.Sokr7a.set("C" + std::to_string(i));
    r.Cito7 = 1;
    r.iskl7 = i == ru7 ? 2 : 0;  // the last code is of the dynamic kind
    if (i <= 4) r.Tabl7[1] = 5, r.Uss7[1] = i;
    r.razd7 = i % 7 + 1;
    t.us7.push_back(r);
  }
  for (int k = 1; k <= rut; ++k) t.ust.push_back("Замена " + std::to_string(k));
  for (int i = 1; i <= 2; ++i) {
    Usl8 r{};
    r.Nom8 = i, r.ud8 = 1, r.din8 = 0;
    r.Text8[1].set("уточнение " + std::to_string(i) + "а");
    r.Text8[2].set("уточнение " + std::to_string(i) + "б");
    for (int v = 1; v <= 2; ++v)
      for (int k = 1; k <= 3; ++k) r.Ne8[v][k] = 2;  // ignored references
    r.Tabl8[1][1] = 2, r.Uss8[1][1] = i, r.Ne8[1][1] = 0;
    r.Tabl8[2][1] = 2, r.Uss8[2][1] = i, r.Ne8[2][1] = 1;
    t.us8.push_back(r);
  }
}

// The made-up comparison tables: one dynamic formula and counting rule over
// two dynamic conditions, the change codes and the overload texts.
inline void addMadeUpComparisonTables(TableSet& t) {
  setRuleList(t.ud0, {-5, 1, -6, 1, 0});
  {
    Usl5 r{};
    r.Nom5 = 1, r.Gr5 = 15, r.Tip5 = 1, r.Logf5 = 2;
    r.Tabl5[1] = 9, r.Uss5[1] = 1, r.Tabl5[2] = 9, r.Uss5[2] = 2;
    r.Text5.set("Динамика 1");
    t.ud5.push_back(r);
    Usl6 c{};
    c.Nom6 = 1, c.Gr6 = 1, c.Tip6 = 1, c.Tabl6[1] = 5, c.Uss6[1] = 1;
    t.ud6.push_back(c);
  }
  const struct {
    int par;
    float threshold;
  } dyn[2] = {{31, 20.0f}, {28, 0.02f}};
  for (int i = 1; i <= 2; ++i) {
    Usl9 r{};
    r.Nom9 = i, r.Gr9 = 15, r.Tip9 = 1, r.Par9 = dyn[i - 1].par, r.Oper9 = 1, r.Sr9 = 5;
    r.Pred9 = dyn[i - 1].threshold;
    t.ud9.push_back(r);
  }
  for (int i = 1; i <= 2; ++i) {
    Usl10 r{};
    r.Nom10 = i, r.Tip10 = 1, r.Za10[1] = i, r.Old_new10 = 1;
    t.ud10.push_back(r);
  }
  for (int i = 1; i <= ru91; ++i) {
    Usl91 r{};
    r.Nom91 = i;
    r.Text91.set("Перегрузка " + std::to_string(i));
    r.Text91a.set("Overload " + std::to_string(i));
    r.Zne91[1] = 1;
    t.ud91.push_back(r);
  }
  for (int i = 1; i <= ru92; ++i) t.ud92.Nom92[i] = i;
}

// A complete set of made-up tables.
inline TableSet madeUpTables() {
  TableSet t;
  addMadeUpRestingTables(t);
  addMadeUpComparisonTables(t);
  return t;
}

} // namespace Q12_NS::reftables
