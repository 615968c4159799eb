// The default reference tables of an installation (bin/US, written by the
// build) loaded as an installation loads them, and measurement records of
// typical ECGs to code with them.
#pragma once
#include "tests/rules/RuleFixture.h"

namespace rulestest {

// The default set loaded as an installation loads it.
inline void loadDefaultTables() {
  resetRules();
  Path2 = std::string(Q12_BINARY_DIR) + "/bin/US/";
  Loadus();
}

inline constexpr int LeadI = 1, LeadII = 2, LeadIII = 3, LeadAVR = 4, LeadAVL = 5, LeadAVF = 6, LeadV1 = 7, LeadV2 = 8,
                     LeadV5 = 11, LeadV6 = 12;

// The measurement record of a normal adult 12-lead ECG: sinus rhythm of 70
// per minute, PQ 0.16 s, QRS 0.09 s, QTc 0.41 s, axis +60, upright P and T
// (inverted in aVR), R progression from V1 to V6, no Q, no ST shift.
inline void normalRecord() {
  plat::zeroFill(tpr.Tc);
  plat::zeroFill(tpr.Tp);
  for (int k = 1; k <= n_pri0; ++k) tpr.Tp0[k] = (k <= 6 || k == 8 || k == 10 || k == 15 || k == 16) ? 0 : 1;
  tpr.Tc[0][TcChSS] = tpr.Tc[1][TcChSS] = 70;
  HeartRate = 70;
  tpr.Tc[0][TcPDur] = 0.10f, tpr.Tc[0][TcPQ] = 0.16f, tpr.Tc[0][TcQRS] = 0.09f, tpr.Tc[0][TcQT] = 0.38f;
  tpr.Tc[0][TcQTc] = 0.41f, tpr.Tc[0][TcElO] = 60, tpr.Tc[0][TcSokol] = 22;
  tpr.Tp0[Tp0Pol] = 1;  // male
  tpr.Tp0[Tp0Eos] = 4;  // normal axis
  const float r[13] = {0, 8, 12, 5, 1, 3, 8, 2, 4, 7, 11, 13, 11};
  const float s[13] = {0, 1, 2, 2, 8, 3, 1, 10, 12, 7, 4, 2, 1};
  for (int l = 1; l <= 12; ++l) {
    tpr.Tc[l][TcR] = tpr.Tc[l][TcR1] = r[l];
    tpr.Tc[l][TcS] = tpr.Tc[l][TcS1] = s[l];
    tpr.Tc[l][TcPPlus] = 1.0f, tpr.Tc[l][TcTPlus] = 2.5f, tpr.Tc[l][TcQRS] = 0.09f, tpr.Tc[l][TcPQ] = 0.16f;
    tpr.Tc[l][TcVVO] = 0.03f, tpr.Tc[l][TcSDur] = 0.02f;
    tpr.Tp[l][TpP] = 2, tpr.Tp[l][TpT] = 2, tpr.Tp[l][TpKompl] = 9, tpr.Tp[l][TpUgST] = 2;
  }
  tpr.Tp[LeadAVR][TpP] = 3, tpr.Tp[LeadAVR][TpT] = 3, tpr.Tc[LeadAVR][TcPPlus] = 0, tpr.Tc[LeadAVR][TcPMinus] = 1.0f;
  tpr.Tc[LeadAVR][TcTPlus] = 0, tpr.Tc[LeadAVR][TcTMinus] = 2.0f;
  tpr.Tc[LeadI][TcQ] = tpr.Tc[LeadV6][TcQ] = 1.0f, tpr.Tc[LeadI][TcQDur] = tpr.Tc[LeadV6][TcQDur] = 0.02f;  // septal q
}

// Q waves of 50 ms, 3 mm (a third of R) in the leads.
inline void pathologicalQ(std::initializer_list<int> leads) {
  for (int l : leads)
    tpr.Tc[l][TcQ] = 3, tpr.Tc[l][TcQDur] = 0.05f, tpr.Tc[l][TcR] = tpr.Tc[l][TcR1] = 6, tpr.Tp[l][TpKompl] = 11;
}
inline void stLevel(std::initializer_list<int> leads, float mm, int stForm) {
  for (int l : leads) tpr.Tc[l][TcST] = mm, tpr.Tp[l][TpUgST] = stForm;
}
inline void negativeT(std::initializer_list<int> leads, float mm) {
  for (int l : leads) tpr.Tc[l][TcTPlus] = 0, tpr.Tc[l][TcTMinus] = mm, tpr.Tp[l][TpT] = 3;
}

}  // namespace rulestest
