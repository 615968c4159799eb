// Tiny reference tables built in code for the tests of the rule interpreter:
// records written straight into the loaded tables, a measurement record
// filled by hand and the 12 standard leads.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "core/ConclLogger.h"
#include "engine/rules/EcgAnalysis.h"
#include "engine/state/AnalysisState.h"

namespace rulestest {

using namespace q12e;

// Empty tables, cleared rule and analysis state, phrase tables filled, the 12
// standard leads, channel 0 empty.
inline void resetRules() {
  ResetEngineState();
  Readk();
  plat::zeroFill(MU0);
  plat::zeroFill(MD0);
  plat::zeroFill(MU1);
  plat::zeroFill(MU2);
  plat::zeroFill(MU3);
  plat::zeroFill(MU4);
  plat::zeroFill(MU5);
  plat::zeroFill(MD5);
  plat::zeroFill(MU6);
  plat::zeroFill(MD6);
  plat::zeroFill(MU7);
  plat::zeroFill(MU8);
  plat::zeroFill(MD9);
  plat::zeroFill(MD10);
  plat::zeroFill(Up);
  for (auto& s : MUt) s.clear();
  ku.fill(0);
  kud.fill(0);
  ku0 = 0;
  Clearus();
  AnalysisMode = 0;
  LeadsPerGroup = 12;
  SetLeadOrder();
  ConclLogger::Clear(ONEECG);
}

using Leads = std::initializer_list<int>;

inline void setLeads(plat::Arr<plat::PI32, 1, 12>& list, Leads leads) {
  long i = 1;
  for (int l : leads) list[i++] = l;
}

inline void count(int kind, int n) {
  if (ku[kind] < n) ku[kind] = n;
}

// us1: the feature has one of the values (negated when `negated`).
inline Usl1& feature(int n, int feature, std::initializer_list<int> values, int form = 0, Leads leads = {}, int R = 0,
                     bool negated = false) {
  Usl1& r = MU1[n];
  r.Nom1 = n, r.Gr1 = 1, r.Tip1 = 1, r.Priz1 = feature, r.Losv1 = negated ? 2 : 1, r.F1 = form, r.R1 = R;
  long k = 1;
  for (int v : values) r.Zne1[k++] = v;
  setLeads(r.D1, leads);
  setLeads(r.O1, leads);
  count(1, n);
  return r;
}

// us2: parameter `par` compared with the threshold.
inline Usl2& parameter(int n, int par, int cmp, float threshold, int form = 0, Leads leads = {}, int R = 0) {
  Usl2& r = MU2[n];
  r.Nom2 = n, r.Gr2 = 1, r.Tip2 = 1, r.Par2 = par, r.Sr2 = cmp, r.Pred2 = threshold, r.F2 = form, r.R2 = R;
  setLeads(r.D2, leads);
  setLeads(r.O2, leads);
  count(2, n);
  return r;
}

// us3: two parameters joined by `oper`.
inline Usl3& twoParameters(int n, int p1, int oper, int p2, int cmp, float threshold, int form = 0, Leads leads = {},
                           int R = 0) {
  Usl3& r = MU3[n];
  r.Nom3 = n, r.Gr3 = 1, r.Tip3 = 1, r.Par3[1] = p1, r.Par3[2] = p2, r.Oper3 = oper, r.Sr3 = cmp;
  r.Pred3 = threshold, r.F3 = form, r.R3 = R;
  setLeads(r.D3, leads);
  setLeads(r.O3, leads);
  count(3, n);
  return r;
}

// us4: parameter p1 of lead l1 against p2 of lead l2.
inline Usl4& leadPair(int n, int p1, int l1, int oper, int p2, int l2, int cmp, float threshold) {
  Usl4& r = MU4[n];
  r.Nom4 = n, r.Gr4 = 1, r.Tip4 = 1, r.Par4[1] = p1, r.Par4[2] = p2, r.O4[1] = l1, r.O4[2] = l2;
  r.Oper4 = oper, r.Sr4 = cmp, r.Pred4 = threshold;
  count(4, n);
  return r;
}

struct Ref {
  int kind, number;
  bool negated = false;
};

inline void fillFormula(Usl5& r, int n, int logic, std::initializer_list<Ref> refs, int form, Leads leads, int R) {
  r.Nom5 = n, r.Gr5 = 1, r.Tip5 = 1, r.Logf5 = logic, r.F5 = form, r.R5 = R;
  long k = 1;
  for (const Ref& x : refs) {
    r.Tabl5[k] = x.kind, r.Uss5[k] = x.number, r.Ne5[k] = x.negated ? 1 : 0;
    ++k;
  }
  setLeads(r.D5, leads);
  setLeads(r.O5, leads);
}

// us5 (logic 2 OR, 5 first alone, 3 AND).
inline Usl5& formula(int n, int logic, std::initializer_list<Ref> refs, int form = 0, Leads leads = {}, int R = 0) {
  fillFormula(MU5[n], n, logic, refs, form, leads, R);
  count(5, n);
  return MU5[n];
}

// us6: at least `needed` of the references hold.
inline Usl6& counting(int n, int needed, std::initializer_list<Ref> refs) {
  Usl6& r = MU6[n];
  r.Nom6 = n, r.Gr6 = needed, r.Tip6 = 1;
  long k = 1;
  for (const Ref& x : refs) r.Tabl6[k] = x.kind, r.Uss6[k] = x.number, ++k;
  count(6, n);
  return r;
}

struct Sub {
  int kind, number;
  int site = 0;
  bool questionable = false;
  std::vector<Ref> unless = {};  // suppressions that drop the sub-condition
  std::vector<Ref> doubt = {};   // suppressions that keep it as questionable
};

// us7: code c with its phrase, urgency and sub-conditions.
inline Usl7& code(int c, const std::string& text, int cito, std::initializer_list<Sub> subs = {},
                  const std::string& abbreviation = "") {
  Usl7& r = MU7[c];
  r.Nom7 = c;
  r.Text7.set(text);
  r.Sokr7.set(abbreviation.empty() ? "К" + std::to_string(c) : abbreviation);
  r.Cito7 = cito;
  long i = 1;
  for (const Sub& s : subs) {
    r.Tabl7[i] = s.kind, r.Uss7[i] = s.number, r.Lok7[i] = s.site, r.isk7[i] = s.questionable ? 1 : 0;
    long j = 1;
    for (const Ref& x : s.unless) r.PodT7[i][j] = x.kind, r.PodU7[i][j] = x.number, r.PodK7[i][j] = 0, ++j;
    for (const Ref& x : s.doubt) r.PodT7[i][j] = x.kind, r.PodU7[i][j] = x.number, r.PodK7[i][j] = 1, ++j;
    ++i;
  }
  count(7, c);
  return r;
}

// A code-level suppression of code c (keep = keep as questionable).
inline void suppressCode(int c, Ref by, bool keep = false) {
  Usl7& r = MU7[c];
  long j = 1;
  while (r.PodT70[j] >= 1) ++j;
  r.PodT70[j] = by.kind, r.PodU70[j] = by.number, r.PodK70[j] = keep ? 1 : 0;
}

// us8: refinement n with its two variant texts, each holding when its
// references hold (negated ones when they do not).
inline Usl8& refinement(int n, int position, const std::string& text1, std::initializer_list<Ref> refs1,
                        const std::string& text2 = "", std::initializer_list<Ref> refs2 = {}) {
  Usl8& r = MU8[n];
  r.Nom8 = n, r.ud8 = position, r.din8 = 0;
  r.Text8[1].set(text1);
  r.Text8[2].set(text2);
  for (long v = 1; v <= 2; ++v)
    for (long b = 1; b <= 3; ++b) r.Ne8[v][b] = 2;
  long b = 1;
  for (const Ref& x : refs1) r.Tabl8[1][b] = x.kind, r.Uss8[1][b] = x.number, r.Ne8[1][b] = x.negated ? 1 : 0, ++b;
  b = 1;
  for (const Ref& x : refs2) r.Tabl8[2][b] = x.kind, r.Uss8[2][b] = x.number, r.Ne8[2][b] = x.negated ? 1 : 0, ++b;
  count(8, n);
  return r;
}

// The rule list of the coding pass.
inline void ruleList(std::initializer_list<int> entries) {
  plat::zeroFill(MU0);
  long i = 1;
  for (int e : entries) MU0.Nom0[i++] = e;
}

// The print order.
inline void printOrder(std::initializer_list<int> codes) {
  long i = 1;
  for (int c : codes) Up.Nomp[i++] = c;
}

// The non-empty lines of conclusion channel 0.
inline std::vector<std::string> channelLines() {
  TConclLogger::Lines l;
  ConclLogger::GetStrings(ONEECG, &l);
  std::vector<std::string> out;
  for (auto& s : l)
    if (!s.empty()) out.push_back(s);
  return out;
}

// All lines of channel 0 joined by "|" (empty lines kept).
inline std::string channelText() {
  TConclLogger::Lines l;
  ConclLogger::GetStrings(ONEECG, &l);
  std::string out;
  for (std::size_t i = 0; i < l.size(); ++i) out += (i ? "|" : "") + l[i];
  return out;
}

} // namespace rulestest
