// The P-wave worker DelineatePWave (declared in DelineationWorkers.h) as one
// state machine over three stages in three units:
//   PWaveDelineation.cpp  the search: the walk on over the leftward polyline
//                         from the vertex DelineateQRS stopped at, which
//                         places the P end, apex(es), onset and polarity;
//   PWaveReview.cpp       the review: a missing onset, the isoline re-fitted
//                         through the onset and the QRS onset, the heights,
//                         and the exchanges of waves taken for the wrong one
//                         (a P that is part of the QRS, a Q that is a P, ...);
//   PWaveMeasurement.cpp  the measurement: the P amplitudes, form, duration,
//                         PQ and sharpness, with the search for an earlier,
//                         larger P (SearchPWaves).
// Several branches move back (the four-point analysis to the onset phase, the
// review to the search, the measurement to the review), so the machine
// counts its steps and gives the lead cycle up (rejects it) at a cap no real
// walk comes near.
#pragma once
#include <optional>

#include "engine/waves/LeadCycleWalk.h"

namespace q12e {

class PWaveMachine : LeadCycleWalk {
public:
  PWaveMachine(int group, int lead, int cycle, I16& counter)
      : LeadCycleWalk(lead, cycle), group_(group), counter_(counter), i_(counter) {}
  void run();

  // The most steps one call makes before the lead cycle is given up.
  static constexpr int kMaxSteps = 5000;

private:
  enum class St {
    // search
    Entry,
    SkipNext,
    PEnd,
    Apex,
    Drop,
    Onset,
    Preceding,
    SecondApexOnset,
    ContinuedOnset,
    FourPoint,
    // review
    Review,
    HeightStep,
    Exchange,
    // measurement
    Measure,
    FinalChecks,
    Done
  };

  St step(St s);
  St rejectNow() {
    reject();
    return St::Done;
  }

  // search (PWaveDelineation.cpp)
  St entry();
  St skipNext();
  St pEnd();
  St apex();
  St dropTest();
  St onset();
  St preceding();
  St secondApexOnset();
  St continuedOnset();
  // The heights of the four points in the wave's polarity; a0 the rise from
  // point 1 to 2, b0 and c0 the depth of point 3 below the lower and the
  // higher of points 2 and 4.
  struct FourPointHeights {
    long h1, h2, h3, h4, a0, b0, c0;
    bool known;  // the onset was found, not assumed
  };
  St fourPoint();
  std::optional<St> fourPointSpacing(const FourPointHeights& q);
  std::optional<St> fourPointDominantWave(const FourPointHeights& q);
  std::optional<St> fourPointShallowDip(const FourPointHeights& q);
  St notchRule(long h1, long h2, long h4, long b0);
  St humpsAsOneP();
  bool previousCycleEndNear(long p) const;

  // review (PWaveReview.cpp)
  St review();
  St heightStep();
  St exchange();
  bool firstRIsP(St& next);
  bool negativePEndsInOnset();
  bool negativePStartsPositiveWave();
  void pAgainstPreviousQrs(bool& rejected);
  bool negativePIsQ();
  bool pApexStartsQrs();
  bool qIsNegativeP(St& next);
  bool qAfterFlatNegativeP();
  bool deepQBehindPositiveP();
  bool positivePStartsQrs();
  bool smallPBelongsToQrs();
  void pToQrs();
  void measureHeights();
  bool flagged() const;

  // measurement (PWaveMeasurement.cpp)
  St measure();
  std::optional<St> settlePhases(bool& twoPhase);
  void singlePhaseAmplitudes();
  bool refineOnset(double noise);
  long pEndOnAnSignal(long best, double noise);
  void setPDuration(long best, long end);
  St finalChecks();

  const int group_;
  I16& counter_;
  long i_;                   // the vertex counter, shared with DelineateQRS
  bool rerun_ = false;       // the measurement runs again after SearchPWaves moved the P apex
  bool revised_ = false;     // an exchange of the review has been made
  long firstApex_ = 0;       // first vertex of the apex phase
  long strongTurn_ = 0;      // first vertex of a strong turn in the apex phase
  long onsetTurn_ = 0;       // angle change at the onset vertex
  long onsetDrop_ = 0;       // S(onset) - S(apex)
  int onsetKnown_ = 0;       // the four-point analysis: the onset was found, not assumed
  bool onsetMissing_ = false;
  float oldIsoSlope_ = 0;    // the isoline slope before the review re-fitted it
  long best_ = 0;            // the refined P onset of the measurement
};

} // namespace q12e
