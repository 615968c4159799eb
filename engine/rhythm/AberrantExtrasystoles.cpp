// How the aberrant beats (class 5), with the supraventricular premature
// beats (class 1) around them, occur: the pattern level (Tp0[Tp0Aber]), differing
// coupling (Tp0[Tp0Ap_t]) and forms (Tp0[Tp0Ap_m]), early beats (Tp0[Tp0Aran]) and beats
// after a long pause (Tp0[Tp0VyskA]).
#include "engine/rhythm/CycleComparison.h"
#include "engine/rhythm/EctopicSupport.h"

namespace q12e {

namespace {

class Group {
public:
  explicit Group(int g) : g_(g), n_(Cikl[g]), rr_(GlobalMeanRR) {}

  void Run() {
    SingleBeats();
    if (AberrantLevel < 2) return;
    PatternLevel();
    Coupling();
    Forms();
  }

private:
  int Cls(int c) const { return CycleMark[g_][c]; }
  bool Sve(int c) const { return Cls(c) == 1 || Cls(c) == 5; }
  float R(int c) const { return static_cast<float>(Rr(g_, c)); }

  void SingleBeats() {
    AberrantLevel = 0;
    for (int c = 1; c <= n_; ++c) {
      if (Cls(c) != 5) continue;
      if (c > 1 && R(c) < 115 && R(c) < 0.85f * rr_) tpr.Tp0[Tp0Aran] = 3;
      if (InFibrillation()) {
        AberrantLevel = 2;
      } else if (AfterLongPause(g_, c)) {
        MarkEscape(g_, c, Tp0VyskA, EscapeCode(g_, c));
      } else {
        AberrantLevel = 2;
      }
    }
  }

  void PatternLevel() {
    int level = 2, trigeminy = 0;
    bool bigeminy = false;
    for (int c = 4; c <= n_; ++c)
      trigeminy += Sve(c) && Sve(c - 3) && (Cls(c) == 5 || Cls(c - 3) == 5) && Cls(c - 1) == 0 && Cls(c - 2) == 0;
    if (trigeminy > 1) level = 3;
    for (int c = 3; c <= n_; ++c)
      bigeminy = bigeminy || (Sve(c) && Sve(c - 2) && (Cls(c) == 5 || Cls(c - 2) == 5) && Cls(c - 1) == 0);
    if (bigeminy) level = 4;
    int total = 0;
    for (int c = 1; c <= n_ - 1; ++c) {
      total += Cls(c) == 5;
      if (!(Sve(c) && Sve(c + 1) && (Cls(c) == 5 || Cls(c + 1) == 5))) continue;
      level = 5;
      if (AfterLongPause(g_, c)) MarkEscape(g_, c, Tp0VyskA, 3);
    }
    if (total > 1 && level == 2) level = 6;
    if (level > tpr.Tp0[Tp0Aber]) tpr.Tp0[Tp0Aber] = level;
  }

  // The coupling of the beats after a normal cycle without a long pause; a
  // beat that starts a pair of aberrant beats at a short interval is left
  // out, as in the ventricular couplets.
  void Coupling() {
    long n = 0, minC = 1000, maxC = 0, minF = 1000;
    for (int c = 2; c <= n_; ++c) {
      if (Cls(c) != 5 || Cls(c - 1) != 0 || R(c) > 1.1f * rr_) continue;
      if (c < n_ && Cls(c + 1) == 5 && R(c + 1) <= 0.95f * rr_) continue;
      ++n;
      minC = std::min<long>(minC, Rr(g_, c));
      maxC = std::max<long>(maxC, Rr(g_, c));
      if (Rr(g_, c + 1) > 0) minF = std::min<long>(minF, Rr(g_, c + 1));
    }
    const long spread = maxC - minC;
    if (spread >= 21 && spread > 0.1f * rr_) tpr.Tp0[Tp0Ap_t] = 2;
    else if (InFibrillation() && minF < 1.2f * rr_ && (spread > 15 || rr_ < 100 || n == 1)) tpr.Tp0[Tp0Ap_t] = 2;
  }

  void Forms() {
    int first = 0;
    for (int c = 1; c <= n_ - 1 && first == 0; ++c)
      if (Cls(c) == 5 && !(c == 1 && Rr(g_, 1) < 61)) first = c;
    if (first == 0) return;
    SetReferenceT(g_, first);
    for (int c = std::max(2, first + 1); c <= n_; ++c) {
      if (Cls(c) != 5) continue;
      I16 sum, big, small;
      CompareWithReference(g_, c, first, sum, big, small);
      if (big >= RowLimits[4] && sum > RowFactors[1]) tpr.Tp0[Tp0Ap_m] = 2;
    }
  }

  int g_, n_;
  float rr_;
};

} // namespace

void AnalyseAberrantExtrasystoles() {
  for (int g = 1; g <= GroupCount; ++g) Group(g).Run();
}

} // namespace q12e
