/*
 * Smooths traces by way of a fitted curve, and tests neighbouring curve services such as
 * projection, points on a surface, construction from arrays and flattening. A single trace yields
 * a new trace and stays with the caller, while the list functions work through the address of the
 * list and replace what it holds. Where no simple formula gives the answer, the tests repeat the
 * fit or search densely and compare. The random generators have fixed seeds, so a failure can be
 * repeated.
 */
#include "surface/NurbsSmooth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "nurbs/Nlib.h"
#include "surface/NurbsEval.h"
#include "tests/support/nurbs_judge.h"
#include "tests/support/nurbs_records.h"
#include "trace/traceArcs.h"
#include "trace/tracePredicates.h"

namespace {

using namespace nurbs_judge;
using nurbstest::TraceOf;

class NurbsSmoothTest : public nurbstest::DefaultContextTest {};

// Copies the vertices out of the ring, so the result can still be read after the trace is changed
// or destroyed.
std::vector<TraceVertex_t> Vertices(const Trace_t* trace) {
  std::vector<TraceVertex_t> out;
  RingNode_t* first = RingFirstNode(trace);
  // The ring may lead back to its first node or end in null. The loop stops at either, and a null
  // first node gives an empty result.
  for (RingNode_t* node = first; node != nullptr;) {
    out.push_back(*TraceNodeVertex(node));
    node = RingNodeNext(node);
    if (node == first) break;
  }
  return out;
}

double Dist(const TraceVertex_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

// Two vertices give their straight line; three a quadratic through the first
// vertex, the first segment's midpoint and the last vertex.
TEST_F(NurbsSmoothTest, ShortTraces) {
  Trace_t* two = TraceOf({{0, 0, 0}, {4, 2, 0}});
  Trace_t* out = nullptr;
  ASSERT_EQ(NlibSmoothTrace(0.01, two, &out), ERR_OK);
  std::vector<TraceVertex_t> v = Vertices(out);
  ASSERT_GE(v.size(), 2u);
  // The start must be hit exactly, while the end may carry rounding from the evaluation at the
  // last parameter.
  EXPECT_EQ(Dist(v.front(), {0, 0, 0}), 0.0);
  EXPECT_NEAR(Dist(v.back(), {4, 2, 0}), 0.0, 1e-14);
  // The line from (0, 0) to (4, 2) has y = x / 2, so points added between the ends are checked as
  // well.
  for (const TraceVertex_t& q : v) EXPECT_NEAR(q.y, q.x / 2, 1e-14);
  RingDestroy(&out);
  RingDestroy(&two);

  Trace_t* three = TraceOf({{0, 0, 0}, {2, 2, 0}, {4, 0, 0}});
  ASSERT_EQ(NlibSmoothTrace(1e-4, three, &out), ERR_OK);
  v = Vertices(out);
  EXPECT_EQ(Dist(v.front(), {0, 0, 0}), 0.0);
  EXPECT_NEAR(Dist(v.back(), {4, 0, 0}), 0.0, 1e-14);
  // The polyline passes within the tolerance of the midpoint (1, 1, 0).
  double best = 1e300;
  for (size_t i = 0; i + 1 < v.size(); ++i) {
    double dx = v[i + 1].x - v[i].x, dy = v[i + 1].y - v[i].y;
    // f is the foot of (1, 1) on the segment as a fraction of its length, clamped so that it stays
    // between the ends. From (0, 0) to (2, 2) it would be (2 + 2) / 8 = 0.5. z is left out because
    // the whole trace lies in z = 0.
    double f = std::clamp(((1 - v[i].x) * dx + (1 - v[i].y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    best = std::min(best, std::hypot(v[i].x + f * dx - 1, v[i].y + f * dy - 1));
  }
  EXPECT_LE(best, 1e-4);
  RingDestroy(&out);
  RingDestroy(&three);
}

// A closed square gives a smooth closed loop from its start vertex.
TEST_F(NurbsSmoothTest, ClosedSquare) {
  // The first vertex is repeated as the last, which is what closes the trace.
  Trace_t* sq = TraceOf({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}});
  Trace_t* out = nullptr;
  ASSERT_EQ(NlibSmoothTrace(0.01, sq, &out), ERR_OK);
  std::vector<TraceVertex_t> v = Vertices(out);
  EXPECT_EQ(Dist(v.front(), {0, 0, 0}), 0.0);
  EXPECT_LE(Dist(v.back(), {0, 0, 0}), 1e-12);
  // The input has five vertices, so more than 20 shows that the corners were replaced by a stroked
  // curve and not just copied.
  EXPECT_GT(v.size(), 20u);
  RingDestroy(&out);
  RingDestroy(&sq);
}

// Random jagged polylines: the first and last vertex stay, every output
// vertex lies on the curve fitted through the same points, and a straight
// polyline stays on its line.
TEST_F(NurbsSmoothTest, JaggedAndStraightPolylines) {
  std::mt19937 rng(70);
  std::uniform_real_distribution<double> jitter(-0.2, 0.2);
  for (int32_t trial = 0; trial < 10; ++trial) {
    std::vector<Vec3_t> pts;
    // The lengths run from 5 vertices in the first trial to 68 in the last.
    const int32_t n = 5 + trial * 7;
    for (int32_t i = 0; i < n; ++i) pts.push_back({double(i), std::sin(0.3 * i) + jitter(rng), 0.1 * jitter(rng)});
    Trace_t* t = TraceOf(pts);
    Trace_t* out = nullptr;
    ASSERT_EQ(NlibSmoothTrace(0.01, t, &out), ERR_OK);
    std::vector<TraceVertex_t> v = Vertices(out);
    EXPECT_LE(Dist(v.front(), pts.front()), 1e-12);
    EXPECT_LE(Dist(v.back(), pts.back()), 1e-12);
    // The same fit, made here, holds every vertex.
    std::vector<NlibVec_t> fit;
    // The fit goes through the first vertex, the midpoints of the segments except the last one,
    // and the last vertex. That makes n points again: for n = 5 they are p0, m01, m12, m23 and p4,
    // where m01 is the midpoint of p0 and p1.
    fit.push_back({pts[0].x, pts[0].y, pts[0].z});
    for (int32_t i = 1; i + 1 < n; ++i) {
      fit.push_back({(pts[i - 1].x + pts[i].x) / 2, (pts[i - 1].y + pts[i].y) / 2, (pts[i - 1].z + pts[i].z) / 2});
    }
    fit.push_back({pts[n - 1].x, pts[n - 1].y, pts[n - 1].z});
    Context ctx;
    NlibCurve_t* curve = S_getcus(ctx.get());
    ASSERT_EQ(N_fitgca(fit.data(), n - 1, n - 1, 3, 2, curve, ctx.get()), NLIB_OK);
    for (const TraceVertex_t& q : v) {
      double p[3] = {q.x, q.y, q.z}, start = 0, best = 1e300, foot[3], t0, t1;
      U_curpar(curve, &t0, &t1);
      // A projection started far away could settle on another near point of this wavy curve, so
      // the closest of 2001 samples is used as its start.
      for (int32_t k = 0; k <= 2000; ++k) {
        double s[3], tk = t0 + (t1 - t0) * k / 2000.0;
        N_curevn(curve, tk, 1, s);
        double d = std::hypot(s[0] - p[0], s[1] - p[1], s[2] - p[2]);
        if (d < best) best = d, start = tk;
      }
      double param;
      ASSERT_EQ(N_gprpin(curve, p, start, 1e-12, 1e-12, &param, foot), NLIB_OK);
      // This bound is much tighter than the smoothing tolerance of 0.01. The output vertices have
      // to lie on the curve itself, and the tolerance leaves room just for the chords between
      // them.
      EXPECT_LE(std::hypot(foot[0] - p[0], foot[1] - p[1], foot[2] - p[2]), 1e-9);
    }
    RingDestroy(&out);
    RingDestroy(&t);
  }
  // The points are 0, 1, 1.5, 4 and 5 times (1, 2, 3), so the spacing is uneven and the fit must
  // still not leave the line.
  Trace_t* line = TraceOf({{0, 0, 0}, {1, 2, 3}, {1.5, 3, 4.5}, {4, 8, 12}, {5, 10, 15}});
  Trace_t* out = nullptr;
  ASSERT_EQ(NlibSmoothTrace(0.01, line, &out), ERR_OK);
  for (const TraceVertex_t& q : Vertices(out)) {
    EXPECT_NEAR(q.y, 2 * q.x, 1e-12);
    EXPECT_NEAR(q.z, 3 * q.x, 1e-12);
  }
  RingDestroy(&out);
  RingDestroy(&line);
}

// Refusals: NULL and empty traces; one vertex, coincident vertices and all
// vertices equal fail in the fit and leave the input as it was.
TEST_F(NurbsSmoothTest, Refusals) {
  Trace_t* out = nullptr;
  EXPECT_EQ(NlibSmoothTrace(0.01, nullptr, &out), ERR_BAD_ARG);
  Trace_t* empty = nullptr;
  TraceCreate(&empty);
  EXPECT_EQ(NlibSmoothTrace(0.01, empty, &out), ERR_BAD_ARG);
  RingDestroy(&empty);
  // It takes three equal vertices in a row to make two fit points coincide. The second case gives
  // (0, 0, 0), (0.5, 0, 0), (1, 0, 0), (1, 0, 0) and (3, 1, 0); with (1, 0, 0) just twice, the
  // midpoints would still differ.
  for (std::vector<Vec3_t> pts : std::vector<std::vector<Vec3_t>>{
           {{1, 2, 3}},
           {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {3, 1, 0}},
           {{1, 1, 1}, {1, 1, 1}},
           {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}}}) {
    Trace_t* t = TraceOf(pts);
    EXPECT_EQ(NlibSmoothTrace(0.01, t, &out), ERR_NURBS) << pts.size();
    EXPECT_EQ(out, nullptr);
    std::vector<TraceVertex_t> v = Vertices(t);
    ASSERT_EQ(v.size(), pts.size());
    for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(Dist(v[i], pts[i]), 0.0);
    RingDestroy(&t);
  }
}

// Lists: a full circle and a single arc come back as equal copies, a
// polyline smoothed, a trace with arcs smoothed from its polyline. Runs: a
// line run, an arc and a line run come back as one trace with the arc as it
// was and the runs smoothed.
TEST_F(NurbsSmoothTest, ListsAndRuns) {
  Vec3_t centre{0, 0, 0}, xAxis{1, 0, 0}, normal{0, 0, 1};
  Trace_t* circle = nullptr;
  ASSERT_EQ(TraceCircleCreate(&centre, 3.0, &xAxis, &normal, &circle), ERR_OK);
  // Start, middle and end of a half circle of radius 5 about the origin.
  Vec3_t s{5, 0, 0}, m{0, 5, 0}, e{-5, 0, 0};
  Trace_t* arc = nullptr;
  ASSERT_EQ(TraceArcCreate(&s, &m, &e, &arc), ERR_OK);
  Trace_t* poly = TraceOf({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}});
  Trace_t* mixed = TraceOf({{10, 0, 0}, {11, 1, 0}, {12, 0, 0}});
  {
    TraceVertex_t a{};
    // The flag sits on the middle vertex of an arc, between its start and its end. This one runs
    // from (12, 0, 0) through (13, 1, 0) to (14, 0, 0).
    a.x = 13, a.y = 1, a.flags = TRACE_VF_ARC;
    TraceAddVertex(mixed, &a);
    TraceVertex_t b{};
    b.x = 14;
    TraceAddVertex(mixed, &b);
  }
  // These copies are taken first because the list call may replace the traces; from then on the
  // results are read through the list and not through circle or arc.
  std::vector<TraceVertex_t> circleBefore = Vertices(circle), arcBefore = Vertices(arc);
  TraceListNode_t* list = nullptr;
  for (Trace_t* t : {circle, arc, poly, mixed}) TraceListAppend(t, &list);
  ASSERT_EQ(NlibSmoothTraceList(0.01, &list), ERR_OK);
  ASSERT_EQ(BsListCount(list), 4);
  std::vector<TraceVertex_t> c2 = Vertices(list->trace);
  ASSERT_EQ(c2.size(), circleBefore.size());
  for (size_t i = 0; i < c2.size(); ++i) {
    EXPECT_EQ(c2[i].x, circleBefore[i].x);
    EXPECT_EQ(c2[i].flags, circleBefore[i].flags);
  }
  std::vector<TraceVertex_t> a2 = Vertices(TraceListNext(list)->trace);
  ASSERT_EQ(a2.size(), arcBefore.size());
  // Vertex 1 is the arc's middle vertex, so its flag is what still makes the three vertices an
  // arc.
  EXPECT_EQ(a2[1].flags & TRACE_VF_ARC, TRACE_VF_ARC);
  TraceListNode_t* third = TraceListNext(TraceListNext(list));
  EXPECT_GT(RingCount(third->trace), 5);
  // The fourth trace loses its arc here, since the list function smooths a mixed trace as one
  // polyline. NlibSmoothTraceRuns below keeps the arc instead.
  EXPECT_EQ(TraceArcSegmentCount(TraceListNext(third)->trace), 0);
  EXPECT_GT(RingCount(TraceListNext(third)->trace), 5);
  TraceFreeList(&list);

  // Runs: line run, arc, line run.
  Trace_t* runs = TraceOf({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}});
  TraceVertex_t a{};
  // The first run ends at (4, 0, 0), so the arc goes from there through (5, 1, 0) to (6, 0, 0),
  // where the second run starts.
  a.x = 5, a.y = 1, a.flags = TRACE_VF_ARC;
  TraceAddVertex(runs, &a);
  TraceVertex_t b{};
  b.x = 6;
  TraceAddVertex(runs, &b);
  for (Vec3_t p : std::vector<Vec3_t>{{7, 1, 0}, {8, 0, 0}, {9, 1, 0}, {10, 0, 0}}) {
    TraceVertex_t v{};
    v.x = p.x, v.y = p.y;
    TraceAddVertex(runs, &v);
  }
  TraceListAppend(runs, &list);
  ASSERT_EQ(NlibSmoothTraceRuns(0.01, &list), ERR_OK);
  // One trace went in and one must come out, so the separately smoothed pieces have to be joined
  // again.
  ASSERT_EQ(BsListCount(list), 1);
  std::vector<TraceVertex_t> r = Vertices(list->trace);
  EXPECT_EQ(TraceArcSegmentCount(list->trace), 1);
  // 0 also stands for "no arc found". The ASSERT_GT below relies on that and keeps arcAt - 1 from
  // wrapping round, as size_t has no negative values.
  size_t arcAt = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    if (r[i].flags & TRACE_VF_ARC) arcAt = i;
  }
  ASSERT_GT(arcAt, 0u);
  EXPECT_EQ(r[arcAt].x, 5.0);
  EXPECT_EQ(r[arcAt].y, 1.0);
  // The smoothed runs have to end where the arc begins and start where it ends, or the joined
  // trace would have a gap.
  EXPECT_NEAR(r[arcAt - 1].x, 4.0, 1e-12);
  EXPECT_NEAR(r[arcAt + 1].x, 6.0, 1e-12);
  // The input has 5 + 1 + 1 + 4 = 11 vertices, so an unsmoothed trace would fail here.
  EXPECT_GT(r.size(), 12u);  // both runs smoothed into many points
  EXPECT_EQ(r.front().x, 0.0);
  EXPECT_NEAR(r.back().x, 10.0, 1e-12);
  TraceFreeList(&list);
}

// Curve services: projection onto a frame's plane, points of a parameter
// curve on a surface, the closest of them, IGES 126 arrays, flattening.
TEST_F(NurbsSmoothTest, CurveServices) {
  std::mt19937 rng(71);
  KnotOptions o;
  Curve jc = RandomCurve(rng, 3, true, o);
  NurbsCurve_t* rec = nullptr;
  ASSERT_EQ(NlibCurveWrap(MakeCurve(jc, NlibDefaultContext()), NlibDefaultContext(), &rec), ERR_OK);
  // The origin is followed by the three axes, X = (0, 1, 0), Y = (0, 0, 1) and Z = (1, 0, 0). The
  // plane is therefore x = 1, and a point (4, 7, 9) goes to (1, 7, 9); the 2 and 3 of the origin
  // have no effect.
  CvFrame_t frame{{1, 2, 3}, {{0, 1, 0, 0, 0, 1, 1, 0, 0}}};
  NurbsCurve_t* flat = nullptr;
  ASSERT_EQ(NlibCurveProjectToFrame(rec, &frame, &flat), ERR_OK);
  for (int32_t k = 0; k <= 10; ++k) {
    // Both curves are evaluated at the same t, so the projection has to keep the parametrisation
    // as well as the shape.
    double t = jc.t0() + (jc.t1() - jc.t0()) * k / 10.0;
    Vec3_t p, q;
    ASSERT_EQ(NlibCurveEvaluate(rec, t, &p), ERR_OK);
    ASSERT_EQ(NlibCurveEvaluate(flat, t, &q), ERR_OK);
    EXPECT_NEAR(q.x, 1.0, 1e-12);  // the frame's Z is world x
    EXPECT_NEAR(q.y, p.y, 1e-12);
    EXPECT_NEAR(q.z, p.z, 1e-12);
  }
  NlibCurveFree(flat);
  // A null curve gives ERR_FAILED here, unlike the other null checks in this test, which expect
  // ERR_BAD_ARG.
  EXPECT_EQ(NlibCurveProjectToFrame(nullptr, &frame, &flat), ERR_FAILED);
  NlibCurveFree(rec);

  // A parameter-plane diagonal on a bicubic patch.
  Surface js;
  // The net is 4 by 4 without inner knots and its x and y are evenly spaced, so the patch is a
  // height field with x = 6u and y = 6v; z alone is random.
  js.p = js.q = 3;
  js.ku = js.kv = {0, 0, 0, 0, 1, 1, 1, 1};
  js.net.assign(4, std::vector<NlibPoint_t>(4));
  std::uniform_real_distribution<double> h(-1.0, 1.0);
  for (int32_t i = 0; i < 4; ++i) {
    for (int32_t k = 0; k < 4; ++k) js.net[i][k] = {i * 2.0, k * 2.0, h(rng), 1.0};
  }
  NurbsSurface_t* srf = nullptr;
  ASSERT_EQ(NlibSurfaceRecordNew(MakeSurface(js, NlibDefaultContext()), &srf), ERR_OK);
  Curve diag;
  diag.p = 1;
  diag.dim = 2;
  diag.knots = {0, 0, 1, 1};
  diag.poles = {{0.1, 0.2, 0, 1}, {0.9, 0.7, 0, 1}};
  NurbsCurve_t* pc = nullptr;
  ASSERT_EQ(NlibCurveWrap(MakeCurve(diag, NlibDefaultContext()), NlibDefaultContext(), &pc), ERR_OK);
  double u, v, t;
  Vec3_t pt;
  ASSERT_EQ(NlibCurveOnSurfacePoint(pc->curve, srf->surface, 0.5, &u, &v, &pt), ERR_OK);
  // The diagonal runs from (0.1, 0.2) to (0.9, 0.7). Halfway, u = 0.1 + 0.8 * 0.5 = 0.5 and v =
  // 0.2 + 0.5 * 0.5 = 0.45.
  EXPECT_NEAR(u, 0.5, 1e-15);
  EXPECT_NEAR(v, 0.45, 1e-15);
  // The parameter range has no slack: even 1e-9 beyond either end is refused and not clamped.
  EXPECT_EQ(NlibCurveOnSurfacePoint(pc->curve, srf->surface, 1.0 + 1e-9, &u, &v, &pt), ERR_FAILED);
  EXPECT_EQ(NlibCurveOnSurfacePoint(pc->curve, srf->surface, -1e-9, &u, &v, &pt), ERR_FAILED);
  EXPECT_EQ(NlibCurveOnSurfacePoint(nullptr, srf->surface, 0.5, &u, &v, &pt), ERR_BAD_ARG);
  // Closest point against a dense search, where the nearest point is unique
  // (points off the image curve across it).
  std::uniform_real_distribution<double> unit(0.05, 0.95);
  for (int32_t k = 0; k < 20; ++k) {
    double s = unit(rng);
    double su, sv;
    Vec3_t on;
    ASSERT_EQ(NlibCurveOnSurfacePoint(pc->curve, srf->surface, s, &su, &sv, &on), ERR_OK);
    double d[9];
    N_surder(srf->surface, su, sv, 1, 1, d);
    // The cross product of the two derivative vectors is normal to the surface. Moving off along
    // it keeps the curve point at s a foot of p, so s is the expected answer unless another
    // stretch of the curve comes nearer.
    double n[3] = {d[4] * d[8] - d[5] * d[7], d[5] * d[6] - d[3] * d[8], d[3] * d[7] - d[4] * d[6]};
    double ln = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    Vec3_t p{on.x + 0.3 * n[0] / ln, on.y + 0.3 * n[1] / ln, on.z + 0.3 * n[2] / ln};
    ASSERT_EQ(NlibCurveOnSurfaceClosestPoint(&p, srf, pc, &u, &v, &t, &pt), ERR_OK) << k;
    double best = 1e300, bestT = 0;
    for (int32_t i = 0; i <= 20000; ++i) {
      double ti = i / 20000.0, q[3];
      // Writes the diagonal out as a formula, so the search does not depend on the parameter curve
      // or on the function under test.
      N_surevn(srf->surface, 0.1 + 0.8 * ti, 0.2 + 0.5 * ti, 1, 1, q);
      double dd = std::hypot(q[0] - p.x, q[1] - p.y, q[2] - p.z);
      if (dd < best) best = dd, bestT = ti;
    }
    double got = std::hypot(pt.x - p.x, pt.y - p.y, pt.z - p.z);
    // The result may be better than the best of the 20001 samples but hardly worse.
    EXPECT_LE(got, best + 1e-9) << k;
    // The parameters are compared just where the search ended near s; elsewhere another stretch of
    // the curve is nearer, and nearly equal distances could lead to different parameters. The
    // samples are 5e-5 apart, which the bound of 1e-4 allows for.
    if (std::fabs(bestT - s) < 0.01) {
      EXPECT_NEAR(t, bestT, 1e-4) << k;
    }
  }
  NlibCurveFree(pc);
  NlibSurfaceFree(nullptr, srf);

  // IGES 126 arrays.
  const double knots[] = {0, 0, 0, 0.5, 1, 1, 1};
  const Vec3_t pts[] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 1}};
  const double w[] = {1, 2, 1, 1};
  NlibCurve_t* ig = nullptr;
  // The counts have to fit together: 4 points + degree 2 + 1 = 7 knots.
  ASSERT_EQ(NlibCurveFromKnotsPoints(NlibDefaultContext(), 2, 7, knots, 4, pts, w, &ig), ERR_OK);
  double at[3];
  ASSERT_EQ(N_curevn(ig, 1.0, 2, at), NLIB_OK);
  // The end knot is repeated three times for degree 2, so the curve ends in its last point (3, 1,
  // 1), which has z = 1.
  EXPECT_EQ(at[2], 1.0);
  // Poles are stored multiplied by their weight: (1, 1, 0) with weight 2 has x = 2.
  EXPECT_EQ(ig->polygon->poles[1].x, 2.0);  // weighted
  U_kilcur(ig, NlibDefaultContext());
  // The knots fall from 0.5 to 0.2. They must not decrease, so nothing is built and ig, which held
  // the curve just released, has to come back null.
  const double bad[] = {0, 0, 0, 0.5, 0.2, 1, 1};
  EXPECT_EQ(NlibCurveFromKnotsPoints(NlibDefaultContext(), 2, 7, bad, 4, pts, nullptr, &ig), ERR_NURBS);
  EXPECT_EQ(ig, nullptr);

  // Flattening a 2D curve whose poles carry stray z.
  Curve planar;
  planar.p = 1;
  planar.dim = 2;
  planar.knots = {0, 0, 1, 1};
  planar.poles = {{0, 0, 0, 1}, {1, 1, 0, 1}};
  NurbsCurve_t* pr = nullptr;
  ASSERT_EQ(NlibCurveWrap(MakeCurve(planar, NlibDefaultContext()), NlibDefaultContext(), &pr), ERR_OK);
  // The poles given above have z = 0, so the stray value is written straight into the kernel curve
  // to give the flattening something to remove.
  pr->curve->polygon->poles[1].z = 0.5;
  pr->curve->dimension = 2;
  ASSERT_EQ(NlibCurveFlatten(pr), ERR_OK);
  EXPECT_EQ(pr->curve->polygon->poles[1].z, 0.0);
  EXPECT_EQ(NlibCurveFlatten(nullptr), ERR_BAD_ARG);
  NlibCurveFree(pr);
}

}  // namespace
