// TraceNestTraceInTrace, and its form given the second trace's box,
// against the relation written plainly: boxes of the two traces apart in
// XY, outside; else each vertex of the first against the second with
// TraceContainsPoint until one is not on its boundary.
// Pairs of many kinds: loops nested, crossing, apart, boxes touching, the
// first vertex a hair outside or on the other's box, shared vertices and
// edges, toothed outlines with arc tips, fans of arcs about one point, long
// thin loops, open traces and traces far from the origin.
#include "trace/tracenest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/box.h"
#include "trace/traceMeasure.h"
#include "tests/support/arc_loop_shapes.h"
#include "tests/trace/trace_test_util.h"
#include "tests/support/judge_depth.h"

namespace {

constexpr int32_t A = TRACE_VF_ARC;
constexpr double kPi = 3.141592653589793;

int32_t PlainInTrace(const Trace_t* a, const Trace_t* b) {
  Box_t ab, bb;
  TraceBox(a, &ab);
  TraceBox(b, &bb);
  const bool apart = !BoxIsSet(&ab) || !BoxIsSet(&bb) || ab.min[0] > bb.max[0] || bb.min[0] > ab.max[0] ||
                     ab.min[1] > bb.max[1] || bb.min[1] > ab.max[1];
  if (apart) return TRACE_NEST_OUTSIDE;
  const RingNode_t* n = a->nodes;
  do {
    const Vec3_t p = TraceVertexPos(TraceNodeVertex(n));
    int32_t s = TRACE_NEST_OUTSIDE;
    EXPECT_EQ(TraceContainsPoint(&p, b, &s), ERR_OK);
    if (s != TRACE_NEST_ON_BOUNDARY) return s;
    n = RingNodeNext(n);
  } while (n != a->nodes);
  return TRACE_NEST_ON_BOUNDARY;
}

// A toothed loop about (cx, cy), its first vertex at angle `turn`.
std::vector<TestVertex> Teeth(double cx, double cy, double r, double h, int n, int k, double bulge, double turn) {
  return arc_loops::TeethTurned(cx, cy, r, h, n, k, bulge, turn);
}

std::vector<TestVertex> Rect(double x0, double y0, double x1, double y1) {
  return {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, {x0, y0, 0}};
}

struct Judge {
  int checks = 0, inside = 0, outside = 0, boundary = 0;
  void Check(const std::vector<TestVertex>& a, const std::vector<TestVertex>& b, const char* kind, int round) {
    TraceHandle ta(MakeTrace(a)), tb(MakeTrace(b));
    Check(ta.get(), tb.get(), kind, round);
    Check(tb.get(), ta.get(), kind, round);
  }
  void Check(const Trace_t* a, const Trace_t* b, const char* kind, int round) {
    const int32_t want = PlainInTrace(a, b);
    int32_t got = -7;
    ASSERT_EQ(TraceNestTraceInTrace(a, b, &got), ERR_OK);
    EXPECT_EQ(got, want) << kind << " round " << round;
    // The box handed in as the callers measure it: TraceBox, z included.
    Box_t box;
    TraceBox(b, &box);
    int32_t boxed = -7;
    ASSERT_EQ(TraceNestTraceInTraceBoxed(a, b, &box, &boxed), ERR_OK);
    EXPECT_EQ(boxed, want) << kind << " (box given) round " << round;
    ++checks;
    inside += want == TRACE_NEST_INSIDE ? 1 : 0;
    outside += want == TRACE_NEST_OUTSIDE ? 1 : 0;
    boundary += want == TRACE_NEST_ON_BOUNDARY ? 1 : 0;
  }
};

TEST(TraceNestTraceInTrace, AgreesWithThePlainRelation) {
  std::mt19937 rng(909);
  std::uniform_real_distribution<double> unit(0, 1);
  std::uniform_int_distribution<int> teeth(3, 60), step(0, 4);
  Judge judge;
  for (int round = 0, rounds = testsupport::JudgeCases(200); round < rounds; ++round) {
    const double far = round % 3 == 0 ? 0.0 : round % 3 == 1 ? 1e3 : 1e5;
    const double cx = far + 20 * unit(rng), cy = far * unit(rng);
    // Gear-like loops about nearby centres: nested, crossing or apart.
    const double r1 = 5 + 10 * unit(rng), r2 = 1 + 10 * unit(rng);
    const double dx = 30 * (unit(rng) - 0.5), dy = 30 * (unit(rng) - 0.5);
    // Drawn one by one, last argument first (the order of a call's arguments
    // is the compiler's; this is the order the cases were first drawn in).
    const double phase1 = unit(rng);
    const int steps1 = step(rng), count1 = teeth(rng);
    const std::vector<TestVertex> big = Teeth(cx, cy, r1, 0.3 * unit(rng), count1, steps1, 0.2, phase1);
    const double phase2 = unit(rng);
    const int steps2 = step(rng), count2 = teeth(rng);
    const std::vector<TestVertex> other = Teeth(cx + dx, cy + dy, r2, 0.3 * unit(rng), count2, steps2, -0.1, phase2);
    judge.Check(big, other, "teeth", round);
    // The same loop shrunk inside it, and the loop against itself.
    judge.Check(big, Teeth(cx, cy, r1 * 0.5, 0.1, 40, 2, 0.05, 0.3), "nested teeth", round);
    judge.Check(big, big, "itself", round);
    // Rectangles whose boxes touch, overlap by a hair, or are apart by a
    // hair, the first vertex just outside, on, or just inside the other box.
    const double w = 1 + 5 * unit(rng), h = 1 + 5 * unit(rng);
    for (double gap : {-1e-9, -1e-14, 0.0, 1e-15, 1e-14, 3e-14, 5e-14, 1e-13, 1e-9, 1.0}) {
      judge.Check(Rect(cx, cy, cx + w, cy + h), Rect(cx + w + gap, cy, cx + 2 * w, cy + h), "side by side", round);
      judge.Check(Rect(cx, cy, cx + w, cy + h), Rect(cx + w + gap, cy + h + gap, cx + 2 * w, cy + 2 * h), "corner",
                  round);
      // A loop whose first vertex lies beyond the other's box and whose
      // body reaches into it.
      judge.Check({{cx + w + gap, cy + h / 2, 0}, {cx + w / 2, cy + h / 3, 0}, {cx + w / 2, cy + h * 2 / 3, 0},
                   {cx + w + gap, cy + h / 2, 0}},
                  Rect(cx, cy, cx + w, cy + h), "reaching in", round);
    }
    // A shared edge, and a loop drawn on the other's vertices.
    judge.Check(Rect(cx, cy, cx + w, cy + h), Rect(cx, cy, cx + w, cy + 2 * h), "shared edge", round);
    judge.Check({{cx, cy, 0}, {cx + w, cy, 0}, {cx + w, cy + h, 0}, {cx, cy, 0}}, Rect(cx, cy, cx + w, cy + h),
                "on the corners", round);
    // A fan of arc blades about one point, and one loop through that point.
    std::vector<TestVertex> fan;
    const int blades = 3 + round % 9;
    for (int i = 0; i < blades; ++i) {
      const double a = 2 * kPi * i / blades;
      fan.push_back({cx, cy, 0});
      fan.push_back({cx + 5 * std::cos(a), cy + 5 * std::sin(a), 0});
      fan.push_back({cx + 5.5 * std::cos(a + 0.15), cy + 5.5 * std::sin(a + 0.15), 0, A});
      fan.push_back({cx + 5 * std::cos(a + 0.3), cy + 5 * std::sin(a + 0.3), 0});
    }
    fan.push_back(fan.front());
    const double fanPhase = unit(rng);
    judge.Check(fan, Teeth(cx, cy, 2 + 4 * unit(rng), 0.2, 30, 3, 0.1, fanPhase), "fan", round);
    // A long thin loop across another.
    const double len = 100 * unit(rng) + 20, thin = std::pow(10.0, -1 - 6 * unit(rng));
    judge.Check(Rect(cx - len / 2, cy, cx + len / 2, cy + thin), big, "long thin", round);
    // An open trace.
    judge.Check({{cx, cy, 0}, {cx + 1, cy + 1, 0, A}, {cx + 2, cy, 0}}, big, "open", round);
    // The loops at different heights: only XY counts.
    std::vector<TestVertex> raised = other;
    for (TestVertex& v : raised) v.z = 5 + 3 * unit(rng);
    judge.Check(big, raised, "raised", round);
  }
  EXPECT_GT(judge.inside, judge.checks / 20);
  EXPECT_GT(judge.outside, judge.checks / 20);
  EXPECT_GT(judge.boundary, 0);
}

TEST(TraceNestTraceInTraceBoxed, NeedsTheBox) {
  TraceHandle a(MakeTrace(Rect(0, 0, 1, 1))), b(MakeTrace(Rect(-1, -1, 2, 2)));
  int32_t state = -7;
  EXPECT_EQ(TraceNestTraceInTraceBoxed(a.get(), b.get(), nullptr, &state), ERR_BAD_ARG);
  Box_t box;
  TraceBox(b.get(), &box);
  EXPECT_EQ(TraceNestTraceInTraceBoxed(a.get(), b.get(), &box, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(TraceNestTraceInTraceBoxed(a.get(), b.get(), &box, &state), ERR_OK);
  EXPECT_EQ(state, TRACE_NEST_INSIDE);
}

}  // namespace
