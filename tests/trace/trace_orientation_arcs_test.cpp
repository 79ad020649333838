// The orientation of closed traces with arcs against the plain chord walk:
// every line and every chord of the arcs at the chord tolerance summed in
// order, the sign outside the dead band. Loops of the kinds in
// tests/support/arc_loop_shapes.h: toothed outlines with arc tips in both
// directions, fine gear teeth, stars with major arc tips, figure-eights whose
// lobes nearly cancel, slivers, loops at the size of the dead band, loops far
// from the origin, arcs tilted out of the plane, arcs whose three points are
// collinear or coincide, fans, full circles, and random loops with minor and
// major arcs, some crossing themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/array.h"
#include "base/tol.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "tests/support/arc_loop_shapes.h"
#include "tests/support/judge_depth.h"
#include "trace_test_util.h"

namespace {


// The chord walk written plainly: lines as they are, arcs by their
// polyline at the chord tolerance (their straight chord when that fails).
ErrorKind OrientationByChords(const Trace_t* trace, int32_t* orientation) {
  *orientation = 0;
  double tol = 0.0;
  TolGet(TOL_SLOT_CHORD, &tol);
  Array_t* pts = nullptr;
  if (TraceChordBufferCreate(&pts) != ERR_OK) return ERR_FAILED;
  double sum = 0.0;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) {
    if (s.kind == TRACE_SEG_LINE) {
      const Vec3_t a = TraceVertexPos(s.vertex[0]), b = TraceVertexPos(s.vertex[1]);
      sum += a.x * b.y - a.y * b.x;
    } else if (TraceSegmentIsArc(&s)) {
      if (TraceSegmentPolyline(tol, &s, pts) != ERR_OK) {
        ArrayClear(pts);
        const Vec3_t p0 = TraceVertexPos(s.vertex[0]), p2 = TraceVertexPos(s.vertex[2]);
        ArrayAdd(&p0, pts);
        ArrayAdd(&p2, pts);
      }
      for (int i = 0; i + 1 < ArrayCount(pts); ++i) {
        const Vec3_t a = *static_cast<const Vec3_t*>(ArrayAt(pts, i));
        const Vec3_t b = *static_cast<const Vec3_t*>(ArrayAt(pts, i + 1));
        sum += a.x * b.y - a.y * b.x;
      }
    }
  }
  ArrayFree(pts);
  if (std::fabs(sum) >= 1e-12) *orientation = sum > 0.0 ? 1 : -1;
  return ERR_OK;
}

struct Judge {
  int rounds = 0, positive = 0, negative = 0, zero = 0;
  void Check(const std::vector<TestVertex>& vs, const char* kind, int round) {
    TraceHandle t(MakeTrace(vs));
    Check(t.get(), kind, round);
  }
  void Check(const Trace_t* t, const char* kind, int round) {
    int32_t want = 9, got = 9;
    ASSERT_EQ(OrientationByChords(t, &want), ERR_OK);
    ASSERT_EQ(TraceOrientation(t, &got), ERR_OK) << kind << " " << round;
    EXPECT_EQ(got, want) << kind << " " << round;
    ++rounds;
    positive += want == 1 ? 1 : 0;
    negative += want == -1 ? 1 : 0;
    zero += want == 0 ? 1 : 0;
  }
};

TEST(TraceOrientationArcs, AgreesWithTheChordWalk) {
  double chord = 0.0;
  TolGet(TOL_SLOT_CHORD, &chord);
  std::mt19937 rng(4242);
  Judge judge;
  const int shaped = testsupport::JudgeCases(60, 15), random = testsupport::JudgeCases(300);
  for (double tol : {0.01, 0.001, 1e-5}) {
    TolSet(TOL_SLOT_CHORD, tol);
    for (int round = 0; round < shaped; ++round) arc_loops::CheckArcLoopRound(judge, rng, round);
    for (int round = 0; round < random; ++round) arc_loops::CheckRandomArcLoop(judge, rng, round);
    arc_loops::CheckFullCircles(judge);
  }
  TolSet(TOL_SLOT_CHORD, chord);
  // Every answer occurs.
  EXPECT_GT(judge.positive, judge.rounds / 10);
  EXPECT_GT(judge.negative, judge.rounds / 10);
  EXPECT_GT(judge.zero, 0);
}

}  // namespace
