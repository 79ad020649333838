// Offsets of planar curves in their plane.
#include "nurbs/NlibOffset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "nurbs/NlibEval.h"
#include "nurbs/NlibMemory.h"
#include "nurbs/NlibRecord.h"
#include "tests/support/nurbs_judge.h"

namespace {

using namespace nurbs_judge;

const double kSqrtHalf = std::sqrt(0.5);

// Every node listed in the context (markers included).
int32_t NodeCount(const NlibContext* ctx) {
  int32_t n = 0;
  for (void* head : ctx->heads) {
    for (void* node = head; node != nullptr; node = static_cast<void**>(node)[1]) ++n;
  }
  return n;
}

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Cross(const double* a, const double* b, double* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// A frame: the columns e1, e2, n of a rotation; curves drawn in (x, y) are
// placed at origin + x e1 + y e2 (weighted poles move with the weight).
struct Frame {
  double e1[3] = {1, 0, 0}, e2[3] = {0, 1, 0}, n[3] = {0, 0, 1}, origin[3] = {0, 0, 0};

  NlibPoint_t Place(double x, double y, double w) const {
    double q[3];
    for (int32_t i = 0; i < 3; ++i) q[i] = origin[i] + x * e1[i] + y * e2[i];
    return {w * q[0], w * q[1], w * q[2], w};
  }
};

Frame RandomFrame(std::mt19937& rng) {
  std::normal_distribution<double> g(0.0, 1.0);
  Frame f;
  double a[3] = {g(rng), g(rng), g(rng)};
  double la = std::sqrt(Dot(a, a));
  for (double& x : a) x /= la;
  double b[3] = {g(rng), g(rng), g(rng)};
  const double ab = Dot(a, b);
  for (int32_t i = 0; i < 3; ++i) b[i] -= ab * a[i];
  const double lb = std::sqrt(Dot(b, b));
  for (double& x : b) x /= lb;
  std::copy(a, a + 3, f.e1);
  std::copy(b, b + 3, f.e2);
  Cross(a, b, f.n);
  std::uniform_real_distribution<double> o(-50.0, 50.0);
  for (double& x : f.origin) x = o(rng);
  return f;
}

// The full circle of radius r about (cx, cy) as nine rational quadratic
// poles, counter-clockwise seen from the frame's normal (or clockwise).
Curve Circle(const Frame& f, double cx, double cy, double r, bool clockwise) {
  static const double kDir[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
  Curve c;
  c.p = 2;
  c.knots = {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1};
  for (int32_t i = 0; i < 9; ++i) {
    const double w = i % 2 == 0 ? 1.0 : kSqrtHalf;
    const double sy = clockwise ? -1.0 : 1.0;
    c.poles.push_back(f.Place(cx + r * kDir[i][0], cy + sy * r * kDir[i][1], w));
  }
  return c;
}

// The true offset of the judge's curve at t: C + d unit(n x C').
void TrueOffset(const Curve& c, const double* n, double d, double t, int32_t side, double* out) {
  double pd[6], m[3];
  CurvePointDer(c, t, side, pd);
  Cross(n, pd + 3, m);
  const double len = std::sqrt(Dot(m, m));
  for (int32_t i = 0; i < 3; ++i) out[i] = pd[i] + d * m[i] / len;
}

// The largest distance between the result and the true offset at equal
// parameters, over `per` samples in every span of the curve.
double OffsetError(const NlibCurve_t* result, const Curve& c, const double* n, double d, int32_t per) {
  double worst = 0.0;
  const std::vector<double> knots = DomainKnots(c.knots, c.p, c.n());
  for (size_t k = 0; k + 1 < knots.size(); ++k) {
    for (int32_t i = 0; i <= per; ++i) {
      const double t = knots[k] + (knots[k + 1] - knots[k]) * i / per;
      const int16_t side = i == per ? 2 : 1;
      double want[3], got[3];
      TrueOffset(c, n, d, t, side, want);
      if (N_curevn(result, t, side, got) != NLIB_OK) return INFINITY;
      worst = std::max(worst, std::hypot(want[0] - got[0], want[1] - got[1], want[2] - got[2]));
    }
  }
  return worst;
}

// The result is what every derived curve must be: a valid clamped cubic
// without weights on the curve's domain.
void ExpectCubicOnDomain(const NlibCurve_t* result, const NlibCurve_t* curve) {
  EXPECT_EQ(E_curinp(result, "offset"), NLIB_OK);
  EXPECT_EQ(result->degree, kNlibOffsetDegree);
  EXPECT_EQ(U_iscurr(result), 0);
  double a0, a1, b0, b1;
  ASSERT_EQ(U_curpar(result, &a0, &a1), NLIB_OK);
  ASSERT_EQ(U_curpar(curve, &b0, &b1), NLIB_OK);
  EXPECT_EQ(a0, b0);
  EXPECT_EQ(a1, b1);
  const double* u = result->knots->values;
  const int32_t last = result->knots->last;
  for (int32_t i = 0; i <= kNlibOffsetDegree; ++i) {
    EXPECT_EQ(u[i], a0);
    EXPECT_EQ(u[last - i], a1);
  }
}

NlibStatus Offset(const NlibCurve_t* curve, const double* n, double d, double tol, NlibCurve_t* result,
                  NlibContext* ctx) {
  return N_appocp(curve, n, d, kNlibOffsetDegree, 0, 2, 0, tol, tol, tol, result, ctx);
}

struct CircleCase {
  const char* name;
  bool clockwise;
  bool flipNormal;
  double distance;
  double tolerance;
  double radius;  // of the offset circle
};

// A circle of radius 10 offset by 2 and by -2 lies on the circles of radius
// 8 and 12: inwards for a positive distance when the circle runs
// counter-clockwise seen from the normal's tip, outwards when it runs the
// other way (or the normal is turned over). Judged at 4,000 parameters
// against the exact offset point at the same parameter, in the xy plane and
// in random planes.
TEST(PlanarOffset, CirclesLieOnTheOffsetCircles) {
  const CircleCase cases[] = {
      {"ccw +2", false, false, 2.0, 1e-3, 8.0},   {"ccw -2", false, false, -2.0, 1e-3, 12.0},
      {"ccw +2 fine", false, false, 2.0, 1e-7, 8.0}, {"ccw -2 fine", false, false, -2.0, 1e-7, 12.0},
      {"cw +2", true, false, 2.0, 1e-5, 12.0},    {"normal down +2", false, true, 2.0, 1e-5, 12.0},
      {"cw normal down -2", true, true, -2.0, 1e-5, 12.0}, {"zero distance", false, false, 0.0, 1e-6, 10.0},
  };
  std::mt19937 rng(57);
  for (const CircleCase& cc : cases) {
    for (int32_t trial = 0; trial < 4; ++trial) {
      SCOPED_TRACE(::testing::Message() << cc.name << " trial " << trial);
      const Frame f = trial == 0 ? Frame{} : RandomFrame(rng);
      NlibContext ctx{};
      ASSERT_EQ(N_inurbs(&ctx), NLIB_OK);
      const Curve c = Circle(f, 3.0, -4.0, 10.0, cc.clockwise);
      NlibCurve_t* curve = MakeCurve(c, &ctx);
      ASSERT_NE(curve, nullptr);
      double n[3];
      for (int32_t i = 0; i < 3; ++i) n[i] = cc.flipNormal ? -f.n[i] : f.n[i];
      NlibCurve_t* result = S_getcus(&ctx);
      ASSERT_EQ(Offset(curve, n, cc.distance, cc.tolerance, result, &ctx), NLIB_OK);
      ExpectCubicOnDomain(result, curve);
      EXPECT_EQ(U_iscurc(result), 1);
      const double centre[3] = {f.origin[0] + 3.0 * f.e1[0] - 4.0 * f.e2[0],
                                f.origin[1] + 3.0 * f.e1[1] - 4.0 * f.e2[1],
                                f.origin[2] + 3.0 * f.e1[2] - 4.0 * f.e2[2]};
      double worstRadius = 0.0, worstPoint = 0.0, worstPlane = 0.0;
      for (int32_t i = 0; i <= 4000; ++i) {
        const double t = i / 4000.0;
        double on[3], got[3];
        ASSERT_EQ(N_curevn(curve, t, 1, on), NLIB_OK);
        ASSERT_EQ(N_curevn(result, t, 1, got), NLIB_OK);
        double rel[3], want[3];
        for (int32_t k = 0; k < 3; ++k) {
          rel[k] = got[k] - centre[k];
          want[k] = centre[k] + cc.radius / 10.0 * (on[k] - centre[k]);
        }
        worstRadius = std::max(worstRadius, std::fabs(std::sqrt(Dot(rel, rel)) - cc.radius));
        worstPoint = std::max(worstPoint, std::hypot(got[0] - want[0], got[1] - want[1], got[2] - want[2]));
        worstPlane = std::max(worstPlane, std::fabs(Dot(rel, f.n)));
      }
      EXPECT_LE(worstRadius, cc.tolerance);
      EXPECT_LE(worstPoint, cc.tolerance);
      EXPECT_LE(worstPlane, 1e-9);
      EXPECT_EQ(N_enurbs(&ctx), NLIB_OK);
    }
  }
}

// A straight line offset is the parallel line at the distance, on the left
// for a positive distance: a degree-1 segment and a cubic whose poles are
// unevenly spaced along the line (its speed varies), in the xy plane and
// out of it.
TEST(PlanarOffset, LinesGiveTheParallelLine) {
  struct LineCase {
    const char* name;
    int32_t degree;
    std::vector<double> along;  // pole positions along the line, 0 .. 1
  };
  const LineCase cases[] = {
      {"segment", 1, {0.0, 1.0}},
      {"uneven cubic", 3, {0.0, 0.05, 0.1, 0.7, 1.0}},
      {"quadratic with a simple knot", 2, {0.0, 0.2, 0.9, 1.0}},
  };
  std::mt19937 rng(5);
  for (const LineCase& lc : cases) {
    for (int32_t trial = 0; trial < 3; ++trial) {
      SCOPED_TRACE(::testing::Message() << lc.name << " trial " << trial);
      const Frame f = trial == 0 ? Frame{} : RandomFrame(rng);
      Curve c;
      c.p = lc.degree;
      c.knots.assign(size_t(c.p) + 1, 0.0);
      const int32_t inner = int32_t(lc.along.size()) - c.p - 1;
      for (int32_t i = 1; i <= inner; ++i) c.knots.push_back(double(i) / (inner + 1));
      c.knots.insert(c.knots.end(), size_t(c.p) + 1, 1.0);
      for (double a : lc.along) c.poles.push_back(f.Place(10.0 * a, 5.0 * a, 1.0));
      NlibContext ctx{};
      ASSERT_EQ(N_inurbs(&ctx), NLIB_OK);
      NlibCurve_t* curve = MakeCurve(c, &ctx);
      NlibCurve_t* result = S_getcus(&ctx);
      ASSERT_EQ(Offset(curve, f.n, 3.0, 1e-9, result, &ctx), NLIB_OK);
      ExpectCubicOnDomain(result, curve);
      // Left of (10, 5) seen from the normal: (-5, 10) / |(-5, 10)|.
      const double s = 3.0 / std::hypot(5.0, 10.0);
      for (int32_t i = 0; i <= 200; ++i) {
        const double t = i / 200.0;
        double on[3], got[3];
        ASSERT_EQ(N_curevn(curve, t, 1, on), NLIB_OK);
        ASSERT_EQ(N_curevn(result, t, 1, got), NLIB_OK);
        for (int32_t k = 0; k < 3; ++k) {
          EXPECT_NEAR(got[k], on[k] + s * (-5.0 * f.e1[k] + 10.0 * f.e2[k]), 1e-9) << t;
        }
      }
      EXPECT_EQ(N_enurbs(&ctx), NLIB_OK);
    }
  }
}

// Random planar curves of degrees 2 to 5, rational or not, with interior
// knots of every multiplicity that keeps the tangent continuous, placed in
// random planes and offset by random distances on either side: the result
// stays within the tolerance of the true offset (computed from the judge's
// basis sums) at every sampled parameter. Curves with a cusp or a tangent
// that nearly vanishes may be refused with status 4, never with another.
TEST(PlanarOffset, RandomCurvesStayWithinTheToleranceOfTheTrueOffset) {
  std::mt19937 rng(9);
  int32_t made = 0, refused = 0;
  for (int32_t trial = 0; trial < 120; ++trial) {
    SCOPED_TRACE(trial);
    const int32_t p = 2 + trial % 4;
    KnotOptions o;
    o.maxInteriorMult = p - 1;
    Curve flat = RandomCurve(rng, p, trial % 3 == 0, o, true);
    const Frame f = trial % 2 == 0 ? Frame{} : RandomFrame(rng);
    Curve c = flat;
    for (NlibPoint_t& q : c.poles) q = f.Place(q.x / q.w, q.y / q.w, q.w);
    c.dim = trial % 2 == 0 ? 2 : 3;
    const double d = std::uniform_real_distribution<double>(-3.0, 3.0)(rng);
    const double tol = trial % 5 == 0 ? 1e-6 : 1e-3;
    NlibContext ctx{};
    ASSERT_EQ(N_inurbs(&ctx), NLIB_OK);
    NlibCurve_t* curve = MakeCurve(c, &ctx);
    ASSERT_NE(curve, nullptr);
    NlibCurve_t* result = S_getcus(&ctx);
    const NlibStatus st = Offset(curve, f.n, d, tol, result, &ctx);
    if (st == NLIB_DEGENERATE) {
      ++refused;
      EXPECT_EQ(result->polygon, nullptr);
    } else {
      ASSERT_EQ(st, NLIB_OK);
      ++made;
      ExpectCubicOnDomain(result, curve);
      EXPECT_LE(OffsetError(result, c, f.n, d, 60), tol);
    }
    EXPECT_EQ(N_enurbs(&ctx), NLIB_OK);
  }
  EXPECT_GE(made, 100);
  EXPECT_LE(refused, 20);
}

// A result's size grows with the accuracy asked, and a tolerance below
// rounding is raised to it instead of halving pieces without end.
TEST(PlanarOffset, FinerTolerancesGiveMorePiecesAndRoundingBoundsThem) {
  NlibContext ctx{};
  ASSERT_EQ(N_inurbs(&ctx), NLIB_OK);
  const Curve c = Circle(Frame{}, 0.0, 0.0, 10.0, false);
  NlibCurve_t* curve = MakeCurve(c, &ctx);
  const double n[3] = {0, 0, 1};
  const double tols[] = {1e-2, 1e-4, 1e-6, 1e-8, 1e-300};
  std::vector<int32_t> lastPoles;
  for (double tol : tols) {
    SCOPED_TRACE(tol);
    NlibCurve_t* result = S_getcus(&ctx);
    ASSERT_EQ(Offset(curve, n, -2.0, tol, result, &ctx), NLIB_OK);
    lastPoles.push_back(result->polygon->last);
    EXPECT_LE(OffsetError(result, c, n, -2.0, 200), std::max(tol, 1e-10));
    U_kilcur(result, &ctx);
  }
  for (size_t i = 1; i < lastPoles.size(); ++i) EXPECT_GE(lastPoles[i], lastPoles[i - 1]);
  EXPECT_GT(lastPoles[3], lastPoles[0]);
  EXPECT_GT(lastPoles[4], lastPoles[3]);
  EXPECT_LT(lastPoles[4], 100000);
  EXPECT_EQ(N_enurbs(&ctx), NLIB_OK);
}

// The arguments the callers pass and the offset does not use change
// nothing.
TEST(PlanarOffset, UnusedArgumentsChangeNothing) {
  NlibContext ctx{};
  ASSERT_EQ(N_inurbs(&ctx), NLIB_OK);
  Curve c;
  c.p = 3;
  c.dim = 2;
  c.knots = {0, 0, 0, 0, 1, 2, 2, 2, 2};
  c.poles = {{0, 0, 0, 1}, {2, 3, 0, 1}, {4, -1, 0, 1}, {6, 2, 0, 1}, {8, 0, 0, 1}};
  NlibCurve_t* curve = MakeCurve(c, &ctx);
  const double n[3] = {0, 0, 2};
  NlibCurve_t* a = S_getcus(&ctx);
  NlibCurve_t* b = S_getcus(&ctx);
  ASSERT_EQ(N_appocp(curve, n, 0.5, 3, 0, 2, 0, 1e-5, 1e-5, 1e-5, a, &ctx), NLIB_OK);
  ASSERT_EQ(N_appocp(curve, n, 0.5, 3, 7, -1, 9, 1e-5, 0.0, 123.0, b, &ctx), NLIB_OK);
  ASSERT_EQ(a->polygon->last, b->polygon->last);
  for (int32_t i = 0; i <= a->polygon->last; ++i) {
    EXPECT_EQ(a->polygon->poles[i].x, b->polygon->poles[i].x);
    EXPECT_EQ(a->polygon->poles[i].y, b->polygon->poles[i].y);
    EXPECT_EQ(a->polygon->poles[i].z, b->polygon->poles[i].z);
  }
  EXPECT_EQ(a->dimension, 2);
  EXPECT_EQ(N_enurbs(&ctx), NLIB_OK);
}

// The poles of a cubic Bezier curve from P0 with the differences A, B, C
// between consecutive poles (x, y in the xy plane).
Curve Bezier(const double* a, const double* b, const double* c) {
  Curve out;
  out.p = 3;
  out.dim = 2;
  out.knots = {0, 0, 0, 0, 1, 1, 1, 1};
  double x = 0.0, y = 0.0;
  out.poles.push_back({x, y, 0, 1});
  for (const double* step : {a, b, c}) {
    x += step[0];
    y += step[1];
    out.poles.push_back({x, y, 0, 1});
  }
  return out;
}

// A cubic Bezier curve whose derivative 3 (A (1-t)^2 + 2 B t (1-t) + C t^2)
// vanishes at t: A and B chosen, C solved.
Curve CuspAt(double t) {
  const double a[2] = {1.0, 1.0}, b[2] = {-1.0, 0.0};
  const double s = 1.0 - t;
  const double c[2] = {-(a[0] * s * s + 2 * b[0] * t * s) / (t * t), -(a[1] * s * s + 2 * b[1] * t * s) / (t * t)};
  return Bezier(a, b, c);
}

// A curve that stops and turns back (a cusp), and one whose tangent breaks
// at a knot, have no offset curve: status 4, the result untouched, nothing
// left in the context. A break with distance 0 has one (the curve itself).
TEST(PlanarOffset, CuspsAndTangentBreaksAreDegenerate) {
  Curve corner;  // a polyline with a right angle at (10, 0)
  corner.p = 1;
  corner.dim = 2;
  corner.knots = {0, 0, 1, 2, 2};
  corner.poles = {{0, 0, 0, 1}, {10, 0, 0, 1}, {10, 10, 0, 1}};
  Curve cubicCorner;  // a cubic with a triple knot where its tangent turns
  cubicCorner.p = 3;
  cubicCorner.dim = 2;
  cubicCorner.knots = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2};
  cubicCorner.poles = {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1},
                       {3, 1, 0, 1}, {3, 2, 0, 1}, {3, 3, 0, 1}};
  const double symA[2] = {1, 1}, symB[2] = {-1, 0}, symC[2] = {1, -1};
  struct Case {
    const char* name;
    Curve curve;
    double distance;
    NlibStatus want;
  } cases[] = {
      {"cusp at the middle", Bezier(symA, symB, symC), 0.5, NLIB_DEGENERATE},
      {"cusp at 0.3", CuspAt(0.3), 0.5, NLIB_DEGENERATE},
      {"cusp at 1/e", CuspAt(std::exp(-1.0)), -0.25, NLIB_DEGENERATE},
      {"cusp at 0.3, no distance", CuspAt(0.3), 0.0, NLIB_DEGENERATE},
      {"polyline corner", corner, 1.0, NLIB_DEGENERATE},
      {"cubic corner", cubicCorner, -1.0, NLIB_DEGENERATE},
      {"polyline corner, no distance", corner, 0.0, NLIB_OK},
  };
  const double n[3] = {0, 0, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NlibContext ctx{};
    ASSERT_EQ(N_inurbs(&ctx), NLIB_OK);
    NlibCurve_t* curve = MakeCurve(c.curve, &ctx);
    ASSERT_NE(curve, nullptr);
    NlibCurve_t* result = S_getcus(&ctx);
    const int32_t before = NodeCount(&ctx);
    ASSERT_EQ(Offset(curve, n, c.distance, 1e-6, result, &ctx), c.want);
    if (c.want == NLIB_OK) {
      EXPECT_LE(OffsetError(result, c.curve, n, 0.0, 100), 1e-6);
    } else {
      EXPECT_EQ(result->polygon, nullptr);
      EXPECT_EQ(result->knots, nullptr);
      EXPECT_EQ(NodeCount(&ctx), before);
    }
    EXPECT_EQ(N_enurbs(&ctx), NLIB_OK);
  }
}

// Bad arguments: a clear status, the result untouched, no block made.
TEST(PlanarOffset, BadArgumentsBuildNothing) {
  NlibContext ctx{};
  ASSERT_EQ(N_inurbs(&ctx), NLIB_OK);
  const Curve c = Circle(Frame{}, 0.0, 0.0, 10.0, false);
  NlibCurve_t* curve = MakeCurve(c, &ctx);
  Curve lifted = c;
  lifted.dim = 3;
  lifted.poles[3].z = 1e-6 * lifted.poles[3].w;  // one pole 1e-6 off the plane
  NlibCurve_t* offPlane = MakeCurve(lifted, &ctx);
  Curve slightly = c;
  slightly.dim = 3;
  slightly.poles[3].z = 5e-8 * slightly.poles[3].w;  // within the plane's tolerance
  NlibCurve_t* nearPlane = MakeCurve(slightly, &ctx);
  NlibCurve_t broken = *curve;  // knots out of order
  NlibKnots_t badKnots = *curve->knots;
  std::vector<double> values(curve->knots->values, curve->knots->values + curve->knots->last + 1);
  std::swap(values[3], values[6]);
  badKnots.values = values.data();
  broken.knots = &badKnots;
  broken.block = 0;

  const double z[3] = {0, 0, 1}, zero[3] = {0, 0, 0}, nanNormal[3] = {0, NAN, 1}, tilted[3] = {0, 1, 1};
  struct Case {
    const char* name;
    const NlibCurve_t* curve;
    const double* normal;
    double distance;
    int16_t degree;
    double tol, tol2;
    bool withResult, withContext;
    NlibStatus want;
  } cases[] = {
      {"NaN distance", curve, z, NAN, 3, 1e-6, 1e-6, true, true, NLIB_INVALID},
      {"infinite distance", curve, z, INFINITY, 3, 1e-6, 1e-6, true, true, NLIB_INVALID},
      {"zero tolerance", curve, z, 1.0, 3, 0.0, 0.0, true, true, NLIB_INVALID},
      {"negative tolerance", curve, z, 1.0, 3, -1e-6, 1e-6, true, true, NLIB_INVALID},
      {"NaN tolerance", curve, z, 1.0, 3, NAN, 1e-6, true, true, NLIB_INVALID},
      {"infinite tolerance", curve, z, 1.0, 3, INFINITY, 1e-6, true, true, NLIB_INVALID},
      {"NaN second tolerance", curve, z, 1.0, 3, 1e-6, NAN, true, true, NLIB_INVALID},
      {"negative second tolerance", curve, z, 1.0, 3, 1e-6, -1.0, true, true, NLIB_INVALID},
      {"degree 2", curve, z, 1.0, 2, 1e-6, 1e-6, true, true, NLIB_INVALID},
      {"zero normal", curve, zero, 1.0, 3, 1e-6, 1e-6, true, true, NLIB_INVALID},
      {"NaN normal", curve, nanNormal, 1.0, 3, 1e-6, 1e-6, true, true, NLIB_INVALID},
      {"no normal", curve, nullptr, 1.0, 3, 1e-6, 1e-6, true, true, NLIB_INVALID},
      {"no curve", nullptr, z, 1.0, 3, 1e-6, 1e-6, true, true, NLIB_INVALID},
      {"knots out of order", &broken, z, 1.0, 3, 1e-6, 1e-6, true, true, NLIB_INVALID},
      {"no result", curve, z, 1.0, 3, 1e-6, 1e-6, false, true, NLIB_INVALID},
      {"no context", curve, z, 1.0, 3, 1e-6, 1e-6, true, false, NLIB_INVALID},
      {"pole off the plane", offPlane, z, 1.0, 3, 1e-6, 1e-6, true, true, NLIB_DEGENERATE},
      {"plane not normal to the normal", curve, tilted, 1.0, 3, 1e-6, 1e-6, true, true, NLIB_DEGENERATE},
      {"huge distance", curve, z, 1e308, 3, 1e-6, 1e-6, true, true, NLIB_INVALID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NlibCurve_t* result = S_getcus(&ctx);
    const int32_t before = NodeCount(&ctx);
    EXPECT_EQ(N_appocp(c.curve, c.normal, c.distance, c.degree, 0, 2, 0, c.tol, c.tol2, c.tol2,
                       c.withResult ? result : nullptr, c.withContext ? &ctx : nullptr),
              c.want);
    EXPECT_EQ(result->polygon, nullptr);
    EXPECT_EQ(NodeCount(&ctx), before);
    U_kilcur(result, &ctx);
  }
  // A pole off the plane by less than its tolerance is in the plane.
  NlibCurve_t* result = S_getcus(&ctx);
  EXPECT_EQ(Offset(nearPlane, z, 1.0, 1e-6, result, &ctx), NLIB_OK);
  EXPECT_EQ(N_enurbs(&ctx), NLIB_OK);
}

}  // namespace
