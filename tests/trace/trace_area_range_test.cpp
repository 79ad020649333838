// TraceAreaInRange and the area filter built on it against TraceArea read
// plainly: a closed trace is in range when its chorded area lies above the
// least and (when given) at most the greatest. Thresholds are put at the
// area itself, one ulp either side, and a relative hair and a fraction
// away, on loops of many kinds: toothed outlines with arc tips both ways,
// stars with major arc tips, figure-eights whose lobes nearly cancel,
// slivers, loops at the size of the rounding, loops far from the origin,
// arcs tilted out of the plane, arcs whose points are collinear or
// coincide, full circles, random loops with minor and major arcs (some
// crossing themselves), and open traces.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "base/tol.h"
#include "trace/traceFilters.h"
#include "trace/traceMeasure.h"
#include "tests/support/arc_loop_shapes.h"
#include "tests/support/judge_depth.h"
#include "trace_test_util.h"

namespace {

constexpr int32_t A = TRACE_VF_ARC;

// The plain answer: TraceArea's area above the least and at most the
// greatest; no area (an open trace, a failure) is out of range.
int32_t PlainInRange(const Trace_t* t, double least, const double* greatest) {
  if (t == nullptr || !TraceIsClosedXY(t)) return 0;
  double area = 0.0;
  if (TraceArea(t, &area) != ERR_OK) return 0;
  return area > least && (greatest == nullptr || area <= *greatest) ? 1 : 0;
}

struct Judge {
  int checks = 0, inside = 0, outside = 0;
  void Check(const std::vector<TestVertex>& vs, const char* kind, int round) {
    TraceHandle t(MakeTrace(vs));
    Check(t.get(), kind, round);
  }
  void Check(const Trace_t* t, const char* kind, int round) {
    // The plain area once for all thresholds (PlainInRange's answer from it).
    double area = 0.0;
    const bool measured = TraceIsClosedXY(t) && TraceArea(t, &area) == ERR_OK;
    const double up = std::nextafter(area, DBL_MAX), down = std::nextafter(area, -DBL_MAX);
    const std::vector<double> leasts = {-1.0,        0.0,  area * 0.5,        area * (1 - 1e-9), down, area, up,
                                        area * (1 + 1e-9), area * 1.5, area * 2 + 1};
    const std::vector<double> greatests = {area * 0.5, area * (1 - 1e-9), down, area, up, area * (1 + 1e-9),
                                           area * 1.5, 1e300};
    // Every least alone and every greatest under a least that passes; both
    // bounds in play together where each sits within a step of the area
    // (every threshold there makes the arcs be chorded).
    const double below = -1.0;
    for (double least : leasts) Expect(t, measured, area, least, nullptr, kind, round);
    for (double g : greatests) Expect(t, measured, area, below, &g, kind, round);
    for (double least : {down, area, up, area * (1 - 1e-9)}) {
      for (double g : {down, area, up, area * (1 + 1e-9)}) Expect(t, measured, area, least, &g, kind, round);
    }
  }
  void Expect(const Trace_t* t, bool measured, double area, double least, const double* greatest, const char* kind,
              int round) {
    const int32_t want = measured && area > least && (greatest == nullptr || area <= *greatest) ? 1 : 0;
    int32_t got = 9;
    ASSERT_EQ(TraceAreaInRange(t, least, greatest, &got), ERR_OK);
    EXPECT_EQ(got, want) << kind << " round " << round << " least " << least << " greatest "
                         << (greatest != nullptr ? *greatest : -1.0);
    ++checks;
    inside += want;
    outside += 1 - want;
  }
};

TEST(TraceAreaInRange, AgreesWithThePlainArea) {
  double chord = 0.0;
  TolGet(TOL_SLOT_CHORD, &chord);
  std::mt19937 rng(6161);
  Judge judge;
  for (double tol : {0.01, 0.001, 1e-5}) {
    TolSet(TOL_SLOT_CHORD, tol);
    // Under the sanitizers a share of the rounds, each round every kind.
    for (int round = 0; round < testsupport::JudgeCases(40); ++round) {
      arc_loops::CheckArcLoopRound(judge, rng, round);
      // An open trace has no area.
      judge.Check({{0, 0, 0}, {1, 1, 0, A}, {2, 0, 0}, {3, 3, 0}}, "open", round);
    }
    for (int round = 0; round < testsupport::JudgeCases(200); ++round) arc_loops::CheckRandomArcLoop(judge, rng, round);
    arc_loops::CheckFullCircles(judge);
  }
  TolSet(TOL_SLOT_CHORD, chord);
  EXPECT_GT(judge.inside, judge.checks / 10);
  EXPECT_GT(judge.outside, judge.checks / 10);
}

// The filter keeps exactly the traces the plain area keeps, in order.
TEST(TraceAreaInRange, FilterKeepsWhatThePlainAreaKeeps) {
  std::mt19937 rng(77);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int round = 0; round < 40; ++round) {
    TraceListHandle list;
    std::vector<std::vector<TestVertex>> shapes;
    for (int i = 0; i < 12; ++i) {
      const double s = std::pow(10.0, -3 + 4 * unit(rng));
      // The bend is drawn before the depth, as the shapes were first drawn.
      const double bend = s * (unit(rng) - 0.5) * 0.3;
      shapes.push_back(arc_loops::Teeth(100 * i, 0, s, s * unit(rng), 3 + i, 2, bend));
    }
    shapes.push_back({{0, 0, 0}, {1, 1, 0, A}, {2, 0, 0}});
    for (const auto& vs : shapes) ASSERT_EQ(TraceListAppend(MakeTrace(vs), &list.l), ERR_OK);
    const double least = std::pow(10.0, -6 + 6 * unit(rng));
    const double greatest = least * (1 + 1e3 * unit(rng));
    const double* maybe = round % 2 == 0 ? &greatest : nullptr;
    std::vector<double> want;
    for (const auto& vs : shapes) {
      TraceHandle t(MakeTrace(vs));
      if (PlainInRange(t.get(), least, maybe) != 0) want.push_back(vs.front().x);
    }
    ASSERT_EQ(TraceListFilterArea(least, maybe, &list.l), ERR_OK);
    std::vector<double> got;
    if (list.l != nullptr) {
      const TraceListNode_t* n = list.l;
      do {
        got.push_back(TraceFirstVertex(n->trace)->x);
        n = TraceListNext(n);
      } while (n != list.l);
    }
    EXPECT_EQ(got, want) << "round " << round;
  }
}

}  // namespace
