/*
 * Checks how curve records become traces, how transforms and frames move curves, surfaces and
 * cached traces, and how parameter loops are repaired. A test describes a curve by plain knots and
 * poles, which Record turns into a library curve in the default context and wraps. Results are
 * then read back by walking the trace or evaluating the end points, and compared with positions
 * that follow from the simple shapes used.
 */
#include "surface/NurbsCurveConvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/xform.h"
#include "nurbs/Nlib.h"
#include "surface/NurbsEval.h"
#include "tests/support/nurbs_judge.h"
#include "tests/support/nurbs_records.h"
#include "trace/tracePredicates.h"

namespace {

using namespace nurbs_judge;

constexpr double kPiTest = 3.14159265358979323846;

class NurbsCurveConvertTest : public nurbstest::DefaultContextTest {};

NurbsCurve_t* Record(const Curve& c) {
  NurbsCurve_t* r = nullptr;
  // The library curve and its wrapper are given the same context. A failed wrap is reported but
  // does not stop the test, and the caller then gets whatever the output holds, null at the start.
  EXPECT_EQ(NlibCurveWrap(MakeCurve(c, NlibDefaultContext()), NlibDefaultContext(), &r), ERR_OK);
  return r;
}

std::vector<TraceVertex_t> Vertices(const Trace_t* trace) {
  std::vector<TraceVertex_t> out;
  RingNode_t* first = RingFirstNode(trace);
  // The ring is circular, so the walk ends on coming back to the first node; the null test covers
  // a trace without nodes. The vertices are copied out and stay usable after the ring is
  // destroyed.
  for (RingNode_t* node = first; node != nullptr;) {
    out.push_back(*TraceNodeVertex(node));
    node = RingNodeNext(node);
    if (node == first) break;
  }
  return out;
}

Curve Segment(Vec3_t a, Vec3_t b) {
  Curve c;
  c.p = 1;
  c.knots = {0, 0, 1, 1};
  c.poles = {{a.x, a.y, a.z, 1}, {b.x, b.y, b.z, 1}};
  return c;
}

// A 90-degree arc of radius 2 is three vertices, the middle one on the circle
// and flagged; a 360-degree curve is the circle trace; a straight curve is
// its line; a cubic is stroked.
TEST_F(NurbsCurveConvertTest, CurvesAsTraces) {
  double c[3] = {1, -1, 2}, x[3] = {0, 1, 0}, y[3] = {0, 0, 1};
  // The arc starts on the local x axis, at (1, -1, 2) + 2 * (0, 1, 0) = (1, 1, 2), and ends on the
  // local y axis at (1, -1, 4). These are the y 1 and z 4 checked below.
  NurbsCurve_t* arc = Record(ArcCurve(c, x, y, 2.0, 0.0, kPiTest / 2));
  Trace_t* t = nullptr;
  ASSERT_EQ(NlibCurveToTrace(1e-6, arc, &t), ERR_OK);
  std::vector<TraceVertex_t> v = Vertices(t);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].flags & TRACE_VF_ARC, 0);
  EXPECT_NE(v[1].flags & TRACE_VF_ARC, 0);
  EXPECT_NEAR(std::hypot(v[1].x - 1, v[1].y + 1, v[1].z - 2), 2.0, 1e-12);
  EXPECT_NEAR(v[0].y, 1.0, 1e-12);
  EXPECT_NEAR(v[2].z, 4.0, 1e-12);
  RingDestroy(&t);
  NlibCurveFree(arc);

  NurbsCurve_t* circle = Record(ArcCurve(c, x, y, 2.0, 0.0, 2 * kPiTest));
  ASSERT_EQ(NlibCurveToTrace(1e-6, circle, &t), ERR_OK);
  EXPECT_EQ(TraceIsCircle(t), 1);
  RingDestroy(&t);
  NlibCurveFree(circle);

  NurbsCurve_t* line = Record(Segment({0, 0, 0}, {3, 4, 0}));
  ASSERT_EQ(NlibCurveToTrace(1e-6, line, &t), ERR_OK);
  v = Vertices(t);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[1].y, 4.0);
  RingDestroy(&t);
  NlibCurveFree(line);

  // The two ends lie only 1e-7 apart, and the line conversion, which takes no tolerance argument,
  // gives one vertex for them instead of two.
  NurbsCurve_t* near = Record(Segment({1, 1, 1}, {1, 1, 1 + 1e-7}));
  ASSERT_EQ(NlibLineCurveToTrace(near, &t), ERR_OK);
  EXPECT_EQ(RingCount(t), 1);
  RingDestroy(&t);
  // A straight curve handed directly to the circular conversion is refused and not stroked.
  EXPECT_EQ(NlibCircularCurveToTrace(1e-6, near, &t), ERR_BAD_ARG);
  NlibCurveFree(near);

  Curve cubic;
  cubic.p = 3;
  cubic.knots = {0, 0, 0, 0, 1, 1, 1, 1};
  cubic.poles = {{0, 0, 0, 1}, {1, 3, 0, 1}, {2, -3, 0, 1}, {3, 0, 0, 1}};
  NurbsCurve_t* free = Record(cubic);
  ASSERT_EQ(NlibCurveToTrace(1e-3, free, &t), ERR_OK);
  // Only a lower bound is checked, since the number of strokes depends on the tolerance.
  EXPECT_GT(RingCount(t), 10);
  RingDestroy(&t);
  NlibCurveFree(free);
}

// A composite gives its children's traces one after the other, the shared
// end point twice.
TEST_F(NurbsCurveConvertTest, CompositeAppendsChildren) {
  NurbsCurve_t* a = Record(Segment({0, 0, 0}, {1, 0, 0}));
  NurbsCurve_t* b = Record(Segment({1, 0, 0}, {1, 1, 0}));
  // A composite has no library curve of its own, just a ring of pointers to its children. From
  // here on the test frees the composite and not the two segments.
  NurbsCurve_t* composite = new NurbsCurve_t{};
  ASSERT_EQ(RingCreate(sizeof(NurbsCurve_t*), &composite->children), ERR_OK);
  RingAdd(composite->children, &a);
  RingAdd(composite->children, &b);
  Trace_t* t = nullptr;
  ASSERT_EQ(NlibCurveToTrace(1e-6, composite, &t), ERR_OK);
  std::vector<TraceVertex_t> v = Vertices(t);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[1].x, v[2].x);
  EXPECT_EQ(v[3].y, 1.0);
  RingDestroy(&t);
  // A ring transform goes on past the composite and reports it.
  Ring_t* ring = nullptr;
  RingCreate(sizeof(NurbsCurve_t*), &ring);
  NurbsCurve_t* single = Record(Segment({0, 0, 0}, {1, 0, 0}));
  // The composite goes in first, so the single segment moves only if the loop carries on after the
  // error.
  RingAdd(ring, &composite);
  RingAdd(ring, &single);
  Xform_t m;
  XformTranslation(0, 0, 5, &m);
  EXPECT_EQ(NlibCurvesTransform(&m, ring), ERR_EMPTY);
  Vec3_t s, e;
  ASSERT_EQ(NlibCurveEndPoints(single, &s, &e), ERR_OK);
  EXPECT_EQ(s.z, 5.0);
  EXPECT_EQ(NlibCurvesTransform(&m, nullptr), ERR_OK);
  // The ring holds only pointers, so destroying it leaves both records alive for the calls below
  // to free.
  RingDestroy(&ring);
  NlibCurveFree(single);
  NlibCurveFree(composite);
}

// Transforms move the curve and its cached trace alike; a frame round trip
// restores the curve; translation by zero changes nothing.
TEST_F(NurbsCurveConvertTest, Transforms) {
  double c[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  NurbsCurve_t* arc = Record(ArcCurve(c, x, y, 1.0, 0.0, 1.0));
  // The cached trace gets one vertex, placed on the arc's start point, so that curve and trace can
  // be compared after each move.
  arc->trace = nurbstest::TraceOf({{1, 0, 0}});
  Xform_t m;
  XformRotation(0, 0, 1, 90.0, &m);
  ASSERT_EQ(NlibCurveTransform(&m, arc), ERR_OK);
  Vec3_t s, e;
  ASSERT_EQ(NlibCurveEndPoints(arc, &s, &e), ERR_OK);
  EXPECT_NEAR(s.x, 0.0, 1e-12);
  // The absolute value leaves the sense of the turn open. The two checks that follow make sure
  // that the trace has turned the same way as the curve.
  EXPECT_NEAR(std::fabs(s.y), 1.0, 1e-12);  // a quarter turn about z
  EXPECT_NEAR(TraceFirstVertex(arc->trace)->y, s.y, 1e-12);
  EXPECT_NEAR(TraceFirstVertex(arc->trace)->x, s.x, 1e-12);

  // The axes only permute x, y and z, so they are orthonormal, and the way back through the same
  // frame restores the positions.
  CvFrame_t frame{{1, 2, 3}, {{0, 0, 1, 1, 0, 0, 0, 1, 0}}};
  ASSERT_EQ(NlibCurveTransformFrame(0, &frame, arc, true), ERR_OK);
  ASSERT_EQ(NlibCurveTransformFrame(1, &frame, arc, true), ERR_OK);
  Vec3_t s2, e2;
  ASSERT_EQ(NlibCurveEndPoints(arc, &s2, &e2), ERR_OK);
  EXPECT_NEAR(s2.y, s.y, 1e-12);
  EXPECT_NEAR(e2.x, e.x, 1e-12);
  EXPECT_NEAR(TraceFirstVertex(arc->trace)->y, s.y, 1e-12);

  // Taken after the round trip, this pole is the reference for two later checks: x must stay
  // exactly the same under a zero translation, and the weight must survive the polygon map.
  NlibPoint_t before = arc->curve->polygon->poles[1];
  Vec3_t zero{0, 0, 0};
  EXPECT_EQ(NlibCurveTranslate(&zero, arc, 0, 0), ERR_OK);
  EXPECT_EQ(arc->curve->polygon->poles[1].x, before.x);
  Vec3_t up{0, 0, 2};
  EXPECT_EQ(NlibCurveTranslate(&up, arc, 0, 0), ERR_OK);
  ASSERT_EQ(NlibCurveEndPoints(arc, &s, &e), ERR_OK);
  EXPECT_NEAR(s.z, 2.0, 1e-12);

  // The polygon map moves stored poles as they are (weights not divided out).
  ASSERT_EQ(NlibCurvePolygonFrameMap(1, &frame, arc), ERR_OK);
  NlibPoint_t p = arc->curve->polygon->poles[1];
  EXPECT_EQ(p.w, before.w);
  NlibCurveFree(arc);

  NurbsSurface_t* sr = nullptr;
  Box_t box{{0, 0, 0}, {1, 1, 0}};
  ASSERT_EQ(NlibSurfaceRectangle(NlibDefaultContext(), &box, &sr), ERR_OK);
  XformTranslation(1, 0, 0, &m);
  ASSERT_EQ(NlibSurfaceTransform(&m, sr), ERR_OK);
  Vec3_t q;
  // The rectangle's corner at parameters (0, 0) was the origin, so after the shift by 1 its x is
  // exactly 1.
  ASSERT_EQ(NlibSurfaceEvaluate(sr, 0, 0, &q), ERR_OK);
  EXPECT_EQ(q.x, 1.0);
  ASSERT_EQ(NlibSurfaceTransformFrame(0, &frame, sr), ERR_OK);
  EXPECT_EQ(NlibSurfaceTransformFrame(0, nullptr, sr), ERR_BAD_ARG);
  NlibSurfaceFree(nullptr, sr);
}

bool ClosedXY(const Trace_t* t) {
  const TraceVertex_t* a = TraceFirstVertex(t);
  const TraceVertex_t* b = TraceLastVertex(t);
  // Only x and y are compared. The limit is far below the repair tolerance of 1e-4, so a gap has
  // to be really closed and not just accepted as small.
  return std::hypot(a->x - b->x, a->y - b->y) <= 1e-14;
}

// A figure-eight becomes two closed loops; a loop with a small gap is closed;
// two halves of a square are chained into one loop; the input stays.
TEST_F(NurbsCurveConvertTest, RepairParamLoops) {
  TraceListNode_t* eight = nullptr;
  // The two diagonals cross at (0.5, 0.5). Splitting there leaves one triangle through (1, 1) and
  // (1, 0) and another through (0, 1) and the origin.
  TraceListAppend(nurbstest::TraceOf({{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}}), &eight);
  TraceListNode_t* out = nullptr;
  ASSERT_EQ(NlibRepairParamLoops(1e-4, eight, &out), ERR_OK);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(BsListCount(out), 2);
  TraceListNode_t* n = out;
  // The list is circular, so the loop visits the first node before comparing with it.
  do {
    EXPECT_TRUE(ClosedXY(n->trace));
    n = TraceListNext(n);
  } while (n != out);
  EXPECT_EQ(RingCount(eight->trace), 5);
  TraceFreeList(&out);
  TraceFreeList(&eight);

  TraceListNode_t* gap = nullptr;
  // The last vertex misses the first by 1e-5, a tenth of the tolerance.
  TraceListAppend(nurbstest::TraceOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1e-5, 0}}), &gap);
  ASSERT_EQ(NlibRepairParamLoops(1e-4, gap, &out), ERR_OK);
  ASSERT_EQ(BsListCount(out), 1);
  EXPECT_TRUE(ClosedXY(out->trace));
  TraceFreeList(&out);
  TraceFreeList(&gap);

  TraceListNode_t* halves = nullptr;
  TraceListAppend(nurbstest::TraceOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}), &halves);
  TraceListAppend(nurbstest::TraceOf({{1, 1, 0}, {0, 1, 0}, {0, 0, 0}}), &halves);
  ASSERT_EQ(NlibRepairParamLoops(1e-4, halves, &out), ERR_OK);
  ASSERT_EQ(BsListCount(out), 1);
  EXPECT_TRUE(ClosedXY(out->trace));
  // The halves have three vertices each, and the shared point (1, 1) is kept once: 3 + 3 - 1 = 5.
  // A composite, by contrast, keeps such a point twice.
  EXPECT_EQ(RingCount(out->trace), 5);
  TraceFreeList(&out);
  TraceFreeList(&halves);

  EXPECT_EQ(NlibRepairParamLoops(1e-4, nullptr, &out), ERR_BAD_ARG);
}

}  // namespace
