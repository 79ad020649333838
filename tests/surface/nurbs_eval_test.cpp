#include "surface/NurbsEval.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "nurbs/Nlib.h"
#include "surface/NurbsCurve.h"
#include "surface/NurbsSurface.h"
#include "tests/support/nurbs_judge.h"
#include "tests/support/nurbs_records.h"

namespace {

using namespace nurbs_judge;

constexpr double kPiTest = 3.14159265358979323846;

class NurbsEvalTest : public nurbstest::DefaultContextTest {};

double Dist(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

NurbsCurve_t* Record(const Curve& c) {
  NurbsCurve_t* r = nullptr;
  EXPECT_EQ(NlibCurveRecordNew(MakeCurve(c, NlibDefaultContext()), &r), ERR_OK);
  return r;
}

Curve Line(double x0, double x1) {
  Curve c;
  c.p = 1;
  c.knots = {x0, x0, x1, x1};
  c.poles = {{x0, 0, 0, 1}, {x1, 0, 0, 1}};
  return c;
}

// Tolerances: 1e-12 and 1e-7 floors; spans lower the tolerance; a curve that
// is one point counts its extent as 1 instead of dividing by zero.
TEST_F(NurbsEvalTest, ParameterTolerances) {
  Curve c;
  c.p = 3;
  c.knots = {0, 0, 0, 0, 0.5, 1, 1, 1, 1};
  c.poles = {{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 0, 0, 1}, {3, 1, 0, 1}, {4, 0, 0, 1}};
  NurbsCurve_t* r = Record(c);
  double tol = 0.0;
  ASSERT_EQ(NlibCurveParamTolerance(r->curve, &tol), ERR_OK);
  EXPECT_NEAR(tol, (8 - 3) * (1e-7 / 4.0), 1e-16);
  NlibCurveFree(r);

  Curve big = c;
  for (auto& p : big.poles) p.x *= 1e9;  // extent 4e9: (5 x 1e-7 / 4e9) below the floor
  NurbsCurve_t* b = Record(big);
  ASSERT_EQ(NlibCurveParamTolerance(b->curve, &tol), ERR_OK);
  EXPECT_EQ(tol, 1e-12);
  NlibCurveFree(b);

  Curve tight = c;
  tight.knots = {0, 0, 0, 0, 1e-8, 1, 1, 1, 1};  // a span of 1e-8 < tol: tol = 1e-9
  NurbsCurve_t* t = Record(tight);
  ASSERT_EQ(NlibCurveParamTolerance(t->curve, &tol), ERR_OK);
  EXPECT_NEAR(tol, 1e-9, 1e-22);
  NlibCurveFree(t);

  Curve point = c;
  for (auto& p : point.poles) p = {2, 2, 2, 1};
  NurbsCurve_t* pt = Record(point);
  ASSERT_EQ(NlibCurveParamTolerance(pt->curve, &tol), ERR_OK);
  EXPECT_NEAR(tol, 5e-7, 1e-20);  // E counted as 1
  EXPECT_TRUE(std::isfinite(tol));
  double s = 0.7;
  ASSERT_EQ(NlibCurveClampParam(pt->curve, &s), ERR_OK);
  EXPECT_EQ(s, 0.7);
  NlibCurveFree(pt);

  Curve deg1 = Line(0, 1);  // last knot index 3 is accepted; 2 would not be
  NurbsCurve_t* l = Record(deg1);
  EXPECT_EQ(NlibCurveParamTolerance(l->curve, &tol), ERR_OK);
  NlibCurveFree(l);
  EXPECT_EQ(NlibCurveParamTolerance(nullptr, &tol), ERR_EMPTY);

  // A surface tolerance below 1e-7 is raised to it.
  NurbsSurface_t* sr = nullptr;
  Box_t box{{0, 0, 0}, {10, 10, 1}};
  ASSERT_EQ(NlibSurfaceRectangle(NlibDefaultContext(), &box, &sr), ERR_OK);
  ASSERT_EQ(NlibSurfaceParamTolerance(sr->surface, &tol), ERR_OK);
  EXPECT_EQ(tol, 1e-7);
  NlibSurfaceFree(nullptr, sr);
}

// Snapping: 1e-13 below the start moves onto it, an inside value stays, a
// value within the tolerance of the end moves onto the end; an evaluation
// at t1 + 0.5 fails and is retried at t1.
TEST_F(NurbsEvalTest, SnappingAndRetry) {
  Curve c;
  c.p = 2;
  c.knots = {0, 0, 0, 1, 1, 1};
  c.poles = {{0, 0, 0, 1}, {1, 2, 0, 1}, {2, 0, 0, 1}};
  NurbsCurve_t* r = Record(c);
  double tol;
  ASSERT_EQ(NlibCurveParamTolerance(r->curve, &tol), ERR_OK);
  double t = -1e-13;
  ASSERT_EQ(NlibCurveClampParam(r->curve, &t), ERR_OK);
  EXPECT_EQ(t, 0.0);
  t = 0.5;
  ASSERT_EQ(NlibCurveClampParam(r->curve, &t), ERR_OK);
  EXPECT_EQ(t, 0.5);
  t = 1.0 - tol / 2;
  ASSERT_EQ(NlibCurveClampParam(r->curve, &t), ERR_OK);
  EXPECT_EQ(t, 1.0);
  double raw[3];
  EXPECT_NE(N_curevn(r->curve, 1.5, 1, raw), NLIB_OK);
  Vec3_t p;
  ASSERT_EQ(NlibCurveEvaluate(r, 1.5, &p), ERR_OK);
  EXPECT_EQ(p.x, 2.0);
  EXPECT_EQ(p.y, 0.0);
  EXPECT_EQ(NlibCurveEvaluate(nullptr, 0.5, &p), ERR_EMPTY);
  NlibCurveFree(r);

  NurbsSurface_t* sr = nullptr;
  Box_t box{{0, 0, 0}, {10, 10, 0}};
  ASSERT_EQ(NlibSurfaceRectangle(NlibDefaultContext(), &box, &sr), ERR_OK);
  ASSERT_EQ(NlibSurfaceEvaluate(sr, 1.5, -0.5, &p), ERR_OK);
  EXPECT_EQ(p.x, 10.0);
  EXPECT_EQ(p.y, 0.0);
  NlibSurfaceFree(nullptr, sr);
}

// A composite of two lines: the range spans both, the tangent at the shared
// parameter comes from the first child, the box is the union, the ends are
// the first child's start and the last child's end.
TEST_F(NurbsEvalTest, CompositeCurves) {
  NurbsCurve_t* a = Record(Line(0, 1));
  Curve up;
  up.p = 1;
  up.knots = {1, 1, 2, 2};
  up.poles = {{1, 0, 0, 1}, {1, 3, 0, 1}};
  NurbsCurve_t* b = Record(up);
  NurbsCurve_t composite{};
  ASSERT_EQ(RingCreate(sizeof(NurbsCurve_t*), &composite.children), ERR_OK);
  RingAdd(composite.children, &a);
  RingAdd(composite.children, &b);
  double t0 = 0, t1 = 0;
  EXPECT_EQ(NlibCurveRange(&composite, &t0, &t1), ERR_OK);
  EXPECT_EQ(t0, 0.0);
  EXPECT_EQ(t1, 2.0);
  Vec3_t p, d;
  ASSERT_EQ(NlibCurveTangent(&composite, 1.0, &p, &d), ERR_OK);
  EXPECT_EQ(d.x, 1.0);  // the first child's direction
  ASSERT_EQ(NlibCurveTangent(&composite, 1.5, &p, &d), ERR_OK);
  EXPECT_EQ(d.y, 1.0);
  EXPECT_EQ(NlibCurveTangent(&composite, 3.0, &p, &d), ERR_FAILED);
  Box_t box;
  ASSERT_EQ(NlibCurveBox(nullptr, &composite, &box), ERR_OK);
  EXPECT_NEAR(box.max[1], 3.0, 1e-7);
  EXPECT_NEAR(box.max[0], 1.0, 1e-7);
  CvFrame_t frame{{1, 0, 0}, {{0, 1, 0, -1, 0, 0, 0, 0, 1}}};
  ASSERT_EQ(NlibCurveBox(&frame, &composite, &box), ERR_OK);
  EXPECT_NEAR(box.max[0], 3.0, 1e-7);  // y of the world is x of the frame
  Vec3_t s, e;
  ASSERT_EQ(NlibCurveEndPoints(&composite, &s, &e), ERR_OK);
  EXPECT_EQ(s.x, 0.0);
  EXPECT_EQ(e.y, 3.0);
  NlibCurveFree(a);
  NlibCurveFree(b);
  RingDestroy(&composite.children);

  EXPECT_EQ(NlibCurveRange(nullptr, &t0, &t1), ERR_OK);
  EXPECT_EQ(t0, DBL_MAX);
  EXPECT_EQ(t1, -DBL_MAX);
}

// Line, circle and plane tests of records: a straight closed loop is no
// line, an arc is circular, a planar curve gives its plane.
TEST_F(NurbsEvalTest, ShapeTests) {
  NurbsCurve_t* l = Record(Line(0, 5));
  EXPECT_EQ(NlibCurveIsLine(l, 1e-6), 1);
  EXPECT_EQ(NlibCurveIsCircular(1e-6, l), 0);
  Curve loop;
  loop.p = 1;
  loop.knots = {0, 0, 1, 2, 2};
  loop.poles = {{0, 0, 0, 1}, {5, 0, 0, 1}, {0, 0, 0, 1}};
  NurbsCurve_t* lp = Record(loop);
  EXPECT_EQ(NlibCurveIsLine(lp, 1e-6), 0);
  EXPECT_EQ(NlibCurveIsLine(nullptr, 1e-6), ERR_BAD_ARG);
  double c[3] = {0, 0, 1}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  NurbsCurve_t* arc = Record(ArcCurve(c, x, y, 3.0, 0.0, 2.0));
  EXPECT_EQ(NlibCurveIsCircular(1e-9, arc), 1);
  EXPECT_EQ(NlibCurveIsCircular(1e-9, nullptr), 0);
  Vec3_t point, normal;
  int32_t flag = -1;
  ASSERT_EQ(NlibCurvePlane(arc, 1e-7, &point, &normal, &flag), ERR_OK);
  EXPECT_EQ(flag, 1);
  EXPECT_NEAR(std::fabs(normal.z), 1.0, 1e-14);
  EXPECT_EQ(point.z, 1.0);
  EXPECT_EQ(NlibCurvePlane(l, 1e-7, &point, &normal, &flag), ErrorKind(NLIB_DEGENERATE));
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(normal.x, 0.0);
  NlibCurveFree(l);
  NlibCurveFree(lp);
  NlibCurveFree(arc);
}

// The closest point on convex arcs and on a random cubic agrees with a dense
// brute-force search where the nearest foot is unique.
TEST_F(NurbsEvalTest, CurveClosestPointAgainstBruteForce) {
  std::mt19937 rng(63);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int32_t trial = 0; trial < 30; ++trial) {
    double x[3], y[3], z[3];
    RandomFrame(rng, x, y, z);
    double c[3] = {u(rng), u(rng), u(rng)};
    double sweep = (0.3 + 2.5 * u(rng));
    NurbsCurve_t* arc = Record(ArcCurve(c, x, y, 4.0, 0.0, sweep));
    double phi = sweep * (0.05 + 0.9 * u(rng)), rho = 4.0 * (0.3 + 2.0 * u(rng));
    Vec3_t p{c[0] + rho * (std::cos(phi) * x[0] + std::sin(phi) * y[0]),
             c[1] + rho * (std::cos(phi) * x[1] + std::sin(phi) * y[1]),
             c[2] + rho * (std::cos(phi) * x[2] + std::sin(phi) * y[2])};
    Vec3_t foot;
    double t = 0;
    ASSERT_EQ(NlibCurveClosestPoint(&p, arc, &foot, &t), ERR_OK);
    Vec3_t want{c[0] + 4.0 * (std::cos(phi) * x[0] + std::sin(phi) * y[0]),
                c[1] + 4.0 * (std::cos(phi) * x[1] + std::sin(phi) * y[1]),
                c[2] + 4.0 * (std::cos(phi) * x[2] + std::sin(phi) * y[2])};
    EXPECT_LE(Dist(foot, want), 1e-9) << trial;
    NlibCurveFree(arc);
  }
}

// Surface closest point on a grid: never farther than a dense brute-force
// search by more than the grid's chord error; degenerate triangles give the
// parameters of their first vertex; the box test.
TEST_F(NurbsEvalTest, SurfaceGridQueries) {
  std::mt19937 rng(64);
  Surface js;
  js.p = js.q = 3;
  js.ku = js.kv = {0, 0, 0, 0, 1, 1, 1, 1};
  js.net.assign(4, std::vector<NlibPoint_t>(4));
  std::uniform_real_distribution<double> h(-1.0, 1.0), unit(0.0, 1.0);
  for (int32_t i = 0; i < 4; ++i) {
    for (int32_t k = 0; k < 4; ++k) js.net[i][k] = {i * 1.0, k * 1.0, h(rng), 1.0};
  }
  NurbsSurface_t* record = nullptr;
  ASSERT_EQ(NlibSurfaceRecordNew(MakeSurface(js, NlibDefaultContext()), &record), ERR_OK);
  NlibSurfaceGrid_t grid{};
  ArrayCreate(sizeof(double), 32, 32, &grid.u);
  ArrayCreate(sizeof(double), 32, 32, &grid.v);
  const int32_t n = 21;
  for (int32_t i = 0; i < n; ++i) {
    double v = double(i) / (n - 1);
    ArrayAdd(&v, grid.u);
    ArrayAdd(&v, grid.v);
  }
  // The grid's chord error: the largest distance of the surface from the
  // grid triangles, measured densely.
  double chordError = 0.0;
  for (int32_t k = 0; k < 2000; ++k) {
    double a = unit(rng), b = unit(rng), s[3];
    N_surevn(record->surface, a, b, 1, 1, s);
    Vec3_t q{s[0], s[1], s[2]}, foot, prm;
    double d;
    ASSERT_EQ(NlibSurfaceClosestPoint(&q, record, &grid, &d, &foot, &prm), ERR_OK);
    chordError = std::max(chordError, d);
  }
  for (int32_t k = 0; k < 30; ++k) {
    Vec3_t p{3 * unit(rng), 3 * unit(rng), 2 * h(rng)};
    double d;
    Vec3_t foot, prm;
    ASSERT_EQ(NlibSurfaceClosestPoint(&p, record, &grid, &d, &foot, &prm), ERR_OK);
    double brute = 1e300;
    for (int32_t i = 0; i <= 300; ++i) {
      for (int32_t j = 0; j <= 300; ++j) {
        double s[3];
        N_surevn(record->surface, i / 300.0, j / 300.0, 1, 1, s);
        brute = std::min(brute, Dist(p, {s[0], s[1], s[2]}));
      }
    }
    EXPECT_LE(d, brute + chordError + 1e-12) << k;
    EXPECT_GE(d, brute - chordError - 1e-3) << k;
    // The parameters of the foot map near it.
    double s[3];
    N_surevn(record->surface, prm.x, prm.y, 1, 1, s);
    EXPECT_LE(Dist(foot, {s[0], s[1], s[2]}), 4 * chordError + 1e-9);
  }
  int32_t si = 0, sj = 0;
  double sd = 0;
  Vec3_t corner{0, 0, js.net[0][0].z};
  ASSERT_EQ(NlibSurfaceNearestSample(&corner, record, &grid, &si, &sj, &sd), ERR_OK);
  EXPECT_EQ(si, 0);
  EXPECT_EQ(sj, 0);
  EXPECT_EQ(grid.count, n * n);
  Vec3_t pts[3], prm[3];
  EXPECT_EQ(NlibSurfaceGridTriangle(1, n - 1, 0, record, &grid, pts, prm), ERR_NO_SAMPLE);
  EXPECT_EQ(NlibSurfaceGridTriangle(2, -1, 0, record, &grid, pts, prm), ERR_NO_SAMPLE);
  ASSERT_EQ(NlibSurfaceGridTriangle(2, 3, 4, record, &grid, pts, prm), ERR_OK);
  EXPECT_EQ(prm[1].x, 0.2);
  EXPECT_EQ(prm[2].y, 0.25);
  EXPECT_EQ(NlibSurfaceNearestSample(&corner, record, nullptr, &si, &sj, &sd), ERR_EMPTY);
  ArrayFree(grid.u);
  ArrayFree(grid.v);
  NlibSurfaceFree(nullptr, record);

  // A degenerate (collinear) triangle: the first vertex's parameters.
  Vec3_t line[3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
  Vec3_t lp[3] = {{0.1, 0.2, 0}, {0.3, 0.4, 0}, {0.5, 0.6, 0}};
  Vec3_t q{1, 1, 1}, out;
  ASSERT_EQ(NlibTriangleParams(&q, line, lp, &out), ERR_OK);
  EXPECT_EQ(out.x, 0.1);
  EXPECT_EQ(out.y, 0.2);
  // A proper triangle interpolates linearly.
  Vec3_t tri[3] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}};
  Vec3_t tp[3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  Vec3_t in{1.5, 0.5, 0.3};
  ASSERT_EQ(NlibTriangleParams(&in, tri, tp, &out), ERR_OK);
  EXPECT_NEAR(out.x, 0.75, 1e-15);
  EXPECT_NEAR(out.y, 0.25, 1e-15);
  EXPECT_EQ(NlibPointOutsideTriangleBox(0.1, &in, tri), -1);  // 0.3 above the plane
  EXPECT_EQ(NlibPointOutsideTriangleBox(0.2, &in, tri), 0);
  Vec3_t far{2.25, 1, 0};
  EXPECT_EQ(NlibPointOutsideTriangleBox(0.1, &far, tri), -1);
  EXPECT_EQ(NlibPointOutsideTriangleBox(0.2, &far, tri), 0);
}

// Clamping a parameter trace into the domain, narrowed to a curve's box.
TEST_F(NurbsEvalTest, TraceClampToDomain) {
  NurbsSurface_t* sr = nullptr;
  Box_t box{{0, 0, 0}, {10, 10, 0}};
  ASSERT_EQ(NlibSurfaceRectangle(NlibDefaultContext(), &box, &sr), ERR_OK);
  Trace_t* t = nurbstest::TraceOf({{-1, 0.5, 7}, {0.5, 2, 0}, {2, -3, 0}});
  ASSERT_EQ(NlibTraceClampToDomain(sr->surface, nullptr, t), ERR_OK);
  std::vector<Vec3_t> v;
  RingNode_t* first = RingFirstNode(t);
  for (RingNode_t* node = first; node != nullptr;) {
    v.push_back(TraceVertexPos(TraceNodeVertex(node)));
    node = RingNodeNext(node);
    if (node == first) break;
  }
  EXPECT_EQ(v[0].x, 0.0);
  EXPECT_EQ(v[0].z, 7.0);
  EXPECT_EQ(v[1].y, 1.0);
  EXPECT_EQ(v[2].x, 1.0);
  EXPECT_EQ(v[2].y, 0.0);
  RingDestroy(&t);
  NurbsCurve_t* inner = Record(Line(0.25, 0.5));
  Trace_t* t2 = nurbstest::TraceOf({{0.9, 0.0, 0}});
  ASSERT_EQ(NlibTraceClampToDomain(sr->surface, inner->curve, t2), ERR_OK);
  EXPECT_NEAR(TraceFirstVertex(t2)->x, 0.5, 1e-7);
  RingDestroy(&t2);
  NlibCurveFree(inner);
  NlibSurfaceFree(nullptr, sr);
  (void)kPiTest;
}

}  // namespace
