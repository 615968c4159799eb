// A lead cycle set up by hand for the tests of one delineation worker: lead
// 1 of a one-lead record, its reduced and analysis signals drawn as a
// polyline through given (position, level) points (a value at every
// sample), a flat isoline at level 0, and the polyline tables of
// CheckLeadQuality built from a list of vertex positions in walking order.
#pragma once
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "engine/state/AnalysisState.h"
#include "tools/support/QrsFixtures.h"

namespace wavestest {

using namespace q12e;

struct HandCycle {
  static constexpr int kLead = 1;

  // A fresh one-lead record of n samples, the delineation context cleared,
  // the isoline flat at 0 from IsoLeft = 10 to IsoRight and IsoRightEnd at
  // n - 10, the fiducial at `fiducial`.
  explicit HandCycle(long fiducial, long n = 2000) {
    qrstest::setUpRow(1, n);
    Cikl[1] = 1;
    DelinContext = TDelinContext{};
    auto& c = DelinContext;
    c.RefPoint = static_cast<std::int32_t>(fiducial);
    c.IsoLeft = 10;
    c.PStart = 10;
    c.IsoRight = static_cast<std::int32_t>(fiducial);
    c.IsoRightEnd = static_cast<std::int32_t>(n - 10);
    for (long i = 1; i <= n; ++i) {
      SparseSignal[kLead][i] = 0;
      AnSignal[kLead][i] = 0;
    }
  }

  // The signal of the lead: straight lines through the points (and 0
  // outside them).
  void Signal(std::initializer_list<std::pair<long, double>> points) const {
    const std::pair<long, double>* prev = nullptr;
    for (const auto& p : points) {
      if (prev != nullptr) {
        qrstest::line(SparseSignal[kLead], prev->first, prev->second, p.first, p.second);
        qrstest::line(AnSignal[kLead], prev->first, prev->second, p.first, p.second);
      }
      prev = &p;
    }
  }

  // The polyline of one side (direction -1 leftwards, +1 rightwards) with
  // vertices at the given positions: heights above the flat isoline, the
  // angle and length of each segment to the next vertex (angle positive
  // when the signal rises in the walking direction), extreme and flat
  // points 0 unless given.
  static void Polyline(const std::vector<long>& vertices, int direction) {
    plat::zeroFill(ApproxVertex);
    plat::zeroFill(ApproxFlat);
    plat::zeroFill(ApproxExtreme);
    plat::zeroFill(ApproxHeight);
    plat::zeroFill(ApproxAngle);
    plat::zeroFill(ApproxStartAngle);
    plat::zeroFill(ApproxLength);
    ApproxCount = static_cast<std::int16_t>(vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) {
      const int k = static_cast<int>(i) + 1;
      const long b = vertices[i];
      ApproxVertex[k] = static_cast<std::int32_t>(b);
      ApproxHeight[k] = SparseSignal[kLead][b];
      if (i + 1 < vertices.size()) {
        const long next = vertices[i + 1];
        const double rise = SparseSignal[kLead][next] - SparseSignal[kLead][b];
        const double run = static_cast<double>((next - b) * direction);
        const double angle = std::atan(rise / (2 * run)) * 180 / 3.14159265358979323846;
        ApproxAngle[k] = static_cast<std::int16_t>(std::lround(angle));
        ApproxStartAngle[k] = ApproxAngle[k];
        ApproxLength[k] = static_cast<std::int16_t>(std::labs(next - b));
      }
    }
  }

  static auto& P() { return DelinContext.Points; }
  static auto& Codes() { return DelinContext.Codes; }
  static auto& Heights() { return DelinContext.Heights; }
  static auto& Params() { return DelinContext.Params; }
  static bool Rejected() { return LeadCycleReject[kLead][1] != 0; }
};

} // namespace wavestest
