/*
 * These tests check the queries on a NURBS surface record: reads of poles, knots and domain,
 * planarity, normals, reversal, point inversion and refinement of a chord into a trace. A test
 * gets its record from a judge surface, from four corners or from a primitive, calls the query,
 * and compares the answer with the judge's own arrays, with known geometry or with a dense grid of
 * evaluated points. Refusals are checked beside the successes, often with outputs filled
 * beforehand so that a call which writes nothing shows up. A record belongs to the test that made
 * it and goes back through NlibSurfaceFree.
 */
#include "surface/NurbsSurfaceQuery.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "nurbs/Nlib.h"
#include "surface/NurbsContext.h"
#include "surface/NurbsEval.h"
#include "surface/NurbsPrimitive.h"
#include "surface/NurbsSurface.h"
#include "tests/support/judge_depth.h"
#include "tests/support/nurbs_judge.h"
#include "tests/support/nurbs_records.h"

namespace {

using namespace nurbs_judge;

class NurbsSurfaceQueryTest : public nurbstest::DefaultContextTest {};

double Dist(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

// The judge surface stays with the caller as the reference, while the record holds a library
// surface made from it. A failed creation is reported by EXPECT, so the test carries on with
// whatever r holds.
NurbsSurface_t* Record(const Surface& s) {
  NurbsSurface_t* r = nullptr;
  EXPECT_EQ(NlibSurfaceRecordNew(MakeSurface(s, NlibDefaultContext()), &r), ERR_OK);
  return r;
}

Vec3_t At(const NurbsSurface_t* r, double u, double v) {
  double p[3] = {0, 0, 0};
  EXPECT_EQ(N_surevn(r->surface, u, v, 1, 1, p), NLIB_OK);
  return {p[0], p[1], p[2]};
}

// The corners are given going round the patch, so c lies opposite a. The record itself is
// allocated here, zeroed before the library fills it, and the caller must release it with
// NlibSurfaceFree.
NurbsSurface_t* Bilinear(const Vec3_t& a, const Vec3_t& b, const Vec3_t& c, const Vec3_t& d) {
  NurbsSurface_t* r = new NurbsSurface_t{};
  EXPECT_EQ(NlibSurfaceBilinear(&a, &b, &c, &d, r), ERR_OK);
  return r;
}

// A cylinder of radius 2 and height 3 over the angles 0 to 300 degrees (u),
// z along v.
Surface OpenCylinder() {
  const double centre[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  // Stopping at 300 degrees leaves a 60 degree gap, so umin and umax are different points, 2 apart
  // in a straight line. The inversion and refinement tests need these distinct ends.
  Curve arc = ArcCurve(centre, x, y, 2.0, 0.0, 300.0 * kPi / 180.0);
  Surface s;
  s.p = 2;
  s.q = 1;
  s.ku = arc.knots;
  s.kv = {0, 0, 1, 1};
  // Poles are stored already multiplied by their weight, so a lift of 3 must add 3w to z. A pole
  // of weight 0.5 gets 1.5, which divides back to 3. Each arc pole becomes one u row with its
  // bottom and top pole, and since v is linear, z = 3v.
  for (const NlibPoint_t& p : arc.poles) s.net.push_back({p, {p.x, p.y, p.z + 3.0 * p.w, p.w}});
  return s;
}

// The nearest of a dense grid of surface points: the brute-force judge of
// the inversion.
double GridNearest(const NurbsSurface_t* r, const Vec3_t& p, int32_t n, double* bu, double* bv) {
  // Both ends of each range are sampled, giving (n + 1) squared evaluations. The minimum over
  // samples cannot lie below the true distance to the surface, apart from rounding, so callers may
  // use it as an upper bound.
  double umin, umax, vmin, vmax;
  NlibSurfaceRange(r, &umin, &umax, &vmin, &vmax);
  double best = DBL_MAX;
  for (int32_t i = 0; i <= n; ++i) {
    for (int32_t j = 0; j <= n; ++j) {
      const double u = umin + (umax - umin) * i / n, v = vmin + (vmax - vmin) * j / n;
      const double d = Dist(At(r, u, v), p);
      // The strict comparison keeps the first of equally near samples, the one with the lowest u
      // and then the lowest v. If no distance compares smaller, as with a NaN point, bu and bv
      // stay unwritten.
      if (d < best) {
        best = d;
        *bu = u;
        *bv = v;
      }
    }
  }
  return best;
}

TEST_F(NurbsSurfaceQueryTest, RecordQueries) {
  std::mt19937 rng(541);
  // The two degrees differ, so a query that mixed up u and v would be caught. The judge's nu() and
  // nv() are last pole indices, which is why the counts below are one more.
  Surface js = RandomSurface(rng, 3, 2, true, KnotOptions{});
  NurbsSurface_t* r = Record(js);
  int32_t cu = 0, cv = 0, du = 0, dv = 0;
  NlibSurfacePoleCounts(r, &cu, &cv);
  NlibSurfaceDegrees(r, &du, &dv);
  EXPECT_EQ(cu, js.nu() + 1);
  EXPECT_EQ(cv, js.nv() + 1);
  EXPECT_EQ(du, 3);
  EXPECT_EQ(dv, 2);
  EXPECT_EQ(NlibSurfaceKnotCountU(r), int32_t(js.ku.size()));
  EXPECT_EQ(NlibSurfaceKnotCountV(r), int32_t(js.kv.size()));
  struct PoleCase {
    int32_t row, col;
    ErrorKind want;
  };
  // Both ends of the two index ranges are read, then one step beyond each. Rows run along u and
  // columns along v.
  const PoleCase poles[] = {{0, 0, ERR_OK},  {cu - 1, cv - 1, ERR_OK}, {cu, 0, ERR_BAD_ARG},
                            {0, cv, ERR_BAD_ARG}, {-1, 0, ERR_BAD_ARG},   {0, -1, ERR_BAD_ARG}};
  for (const PoleCase& k : poles) {
    // The 9s are markers: a refused read must overwrite them with zeros, not leave old values
    // behind. A successful read returns the stored numbers bit for bit, with x and z not divided
    // by the weight.
    Vec3_t p{9, 9, 9};
    double w = 9;
    EXPECT_EQ(NlibSurfaceGetPole(r, k.row, k.col, &p, &w), k.want) << k.row << " " << k.col;
    if (k.want == ERR_OK) {
      const NlibPoint_t& q = js.net[size_t(k.row)][size_t(k.col)];
      EXPECT_EQ(p.x, q.x);
      EXPECT_EQ(p.z, q.z);
      EXPECT_EQ(w, q.w);
    } else {
      EXPECT_EQ(p.x, 0.0);
      EXPECT_EQ(w, 0.0);
    }
  }
  struct KnotCase {
    int32_t index;
    ErrorKind want;
  };
  const int32_t nku = NlibSurfaceKnotCountU(r), nkv = NlibSurfaceKnotCountV(r);
  const KnotCase knots[] = {{0, ERR_OK}, {nku - 1, ERR_OK}, {-1, ERR_BAD_ARG}, {nku, ERR_BAD_ARG}};
  for (const KnotCase& k : knots) {
    double value = 9;
    EXPECT_EQ(NlibSurfaceKnotU(r, k.index, &value), k.want) << k.index;
    EXPECT_EQ(value, k.want == ERR_OK ? js.ku[size_t(k.index)] : 0.0);
  }
  double value = 0;
  EXPECT_EQ(NlibSurfaceKnotV(r, nkv - 1, &value), ERR_OK);
  EXPECT_EQ(value, js.kv.back());
  EXPECT_EQ(NlibSurfaceKnotV(r, nkv, &value), ERR_BAD_ARG);
  double umin, umax, vmin, vmax;
  ASSERT_EQ(NlibSurfaceRange(r, &umin, &umax, &vmin, &vmax), ERR_OK);
  // The domain starts at the knot whose index is the degree, here 3, and ends at the knot just
  // after the last pole index. The outer knots only support the end spans.
  EXPECT_EQ(umin, js.ku[3]);
  EXPECT_EQ(vmax, js.kv[size_t(js.nv() + 1)]);
  EXPECT_EQ(NlibSurfaceIsRational(r->surface, nullptr), 1);
  EXPECT_EQ(NlibSurfaceIsRational(nullptr, nullptr), 0);
  // Without a record or surface: zero counts, no failure; -9 from the reads.
  NurbsSurface_t empty{};
  // The four variables still hold the real counts and degrees from above, so a zero sum proves
  // that the calls reset them.
  NlibSurfacePoleCounts(nullptr, &cu, &cv);
  EXPECT_EQ(cu + cv, 0);
  NlibSurfaceDegrees(&empty, &du, &dv);
  EXPECT_EQ(du + dv, 0);
  EXPECT_EQ(NlibSurfaceKnotCountU(&empty), 0);
  Vec3_t p;
  double w;
  // Two refusals are kept apart here: a record that holds no surface gives ERR_EMPTY, a null
  // record gives ERR_BAD_ARG.
  EXPECT_EQ(NlibSurfaceGetPole(&empty, 0, 0, &p, &w), ERR_EMPTY);
  EXPECT_EQ(NlibSurfaceGetPole(nullptr, 0, 0, &p, &w), ERR_BAD_ARG);
  EXPECT_EQ(NlibSurfaceKnotU(&empty, 0, &value), ERR_EMPTY);
  EXPECT_EQ(NlibSurfaceRange(&empty, &umin, &umax, &vmin, &vmax), ERR_EMPTY);
  EXPECT_EQ(NlibSurfaceReverse(1, &empty), ERR_EMPTY);
  EXPECT_EQ(NlibSurfaceReverse(1, nullptr), ERR_BAD_ARG);
  NlibSurfaceFree(nullptr, r);
}

TEST_F(NurbsSurfaceQueryTest, PlaneInfoOfFlatAndTwistedPatches) {
  struct Case {
    Vec3_t a, b, c, d;
    int32_t planar;
  };
  // The second patch satisfies z = x, so its normal runs along (1, 0, -1) and a check that only
  // knew axis-aligned planes would fail. In the third, three corners lie in z = 0 and the fourth
  // is 1 above it.
  const Case cases[] = {
      {{0, 0, 0}, {2, 0, 0}, {2, 3, 0}, {0, 3, 0}, 1},
      {{1, 1, 1}, {3, 1, 3}, {3, 4, 3}, {1, 4, 1}, 1},  // a tilted plane
      {{0, 0, 0}, {2, 0, 0}, {2, 3, 1}, {0, 3, 0}, 0},  // one corner lifted
  };
  for (const Case& k : cases) {
    NurbsSurface_t* r = Bilinear(k.a, k.b, k.c, k.d);
    // The value -1 is neither answer, so a call that forgot to set the flag fails for flat and
    // twisted patches alike.
    int32_t planar = -1;
    Vec3_t point{}, normal{};
    ASSERT_EQ(NlibSurfacePlaneInfo(r, nullptr, &planar, &point, &normal), ERR_OK);
    EXPECT_EQ(planar, k.planar);
    if (k.planar == 1) {
      EXPECT_LE(Dist(point, k.a), 1e-12);
      EXPECT_NEAR(std::hypot(normal.x, normal.y, normal.z), 1.0, 1e-12);
      for (const Vec3_t& q : {k.b, k.c, k.d}) {
        // The offset from a to another corner must have no component along the normal. With the
        // unit length checked above, this fixes the normal up to its sign.
        EXPECT_NEAR((q.x - k.a.x) * normal.x + (q.y - k.a.y) * normal.y + (q.z - k.a.z) * normal.z, 0.0, 1e-12);
      }
    } else {
      // A twisted patch is a valid answer and not an error: the call returns ERR_OK with planar 0,
      // and the normal is zero.
      EXPECT_EQ(normal.x + normal.y + normal.z, 0.0);
    }
    NlibSurfaceFree(nullptr, r);
  }
}

// The normal is the unit Su x Sv; it vanishes at the poles of a sphere
// (ERR_DEGENERATE) and cannot be had outside the domain (ERR_NURBS), both
// with a zero normal, never a garbage one reported as success.
TEST_F(NurbsSurfaceQueryTest, NormalAtAndItsFailures) {
  NurbsSurface_t* plane = Bilinear({0, 0, 0}, {2, 0, 0}, {2, 3, 0}, {0, 3, 0});
  Vec3_t n{};
  ASSERT_EQ(NlibSurfaceNormalAt(plane, 0.3, 0.6, &n), ERR_OK);
  EXPECT_NEAR(std::fabs(n.z), 1.0, 1e-15);
  // Here n still holds the good normal of the previous call, so the zero check shows that the
  // failure cleared it.
  EXPECT_EQ(NlibSurfaceNormalAt(plane, 5.0, 0.5, &n), ERR_NURBS);
  EXPECT_EQ(n.x + n.y + n.z, 0.0);
  NlibSurfaceFree(nullptr, plane);
  NurbsSurface_t* sphere = nullptr;
  const Vec3_t centre{1, 2, 3};
  ASSERT_EQ(NlibSurfaceSphere(NlibDefaultContext(), &centre, 2.0, &sphere), ERR_OK);
  double umin, umax, vmin, vmax;
  NlibSurfaceRange(sphere, &umin, &umax, &vmin, &vmax);
  // One of the four domain edges collapses to a pole of the sphere.
  int32_t degenerate = 0;
  // Both directions are tried at the middle of the other one, so the test does not depend on
  // whether the sphere's poles lie at the ends of u or of v.
  for (double u : {umin, umax}) {
    if (NlibSurfaceNormalAt(sphere, u, (vmin + vmax) / 2, &n) == ERR_DEGENERATE) {
      ++degenerate;
      EXPECT_EQ(n.x + n.y + n.z, 0.0);
    }
  }
  for (double v : {vmin, vmax}) {
    if (NlibSurfaceNormalAt(sphere, (umin + umax) / 2, v, &n) == ERR_DEGENERATE) ++degenerate;
  }
  EXPECT_GE(degenerate, 1);
  // Inside, the normal is radial.
  const double u = umin + 0.37 * (umax - umin), v = vmin + 0.41 * (vmax - vmin);
  ASSERT_EQ(NlibSurfaceNormalAt(sphere, u, v, &n), ERR_OK);
  const Vec3_t s = At(sphere, u, v);
  // Subtracting the centre (1, 2, 3) and dividing by the radius 2 gives the unit radial direction.
  // An absolute dot product of 1 means parallel, whichever side the normal points to.
  const Vec3_t radial{(s.x - 1) / 2, (s.y - 2) / 2, (s.z - 3) / 2};
  EXPECT_NEAR(std::fabs(n.x * radial.x + n.y * radial.y + n.z * radial.z), 1.0, 1e-12);
  NlibSurfaceFree(NlibDefaultContext(), sphere);
}

// Reversing u (or v) maps S(u, v) to S(a + b - u, v); twice restores the net.
TEST_F(NurbsSurfaceQueryTest, ReverseMirrorsTheParameter) {
  std::mt19937 rng(542);
  for (int32_t trial = 0; trial < 12; ++trial) {
    // The trials walk through degrees 1 to 4 in u and 1 to 3 in v, and the parity picks the
    // direction. Trial 5, for example, has degrees 2 and 3 and is reversed in u.
    Surface js = RandomSurface(rng, 1 + trial % 4, 1 + (trial / 2) % 3, trial % 2 == 0, KnotOptions{});
    NurbsSurface_t* r = Record(js);
    const int32_t reverseU = trial % 2;
    ASSERT_EQ(NlibSurfaceReverse(reverseU, r), ERR_OK);
    double umin, umax, vmin, vmax;
    NlibSurfaceRange(r, &umin, &umax, &vmin, &vmax);
    for (int32_t i = 0; i <= 6; ++i) {
      for (int32_t j = 0; j <= 6; ++j) {
        const double u = umin + (umax - umin) * i / 6, v = vmin + (vmax - vmin) * j / 6;
        // Held on the domain against rounding at its ends.
        const double su = std::min(umax, std::max(umin, reverseU ? umin + umax - u : u));
        const double sv = std::min(vmax, std::max(vmin, reverseU ? v : vmin + vmax - v));
        double want[9];
        // Only the record was reversed, so the judge evaluates the untouched js at the mirrored
        // parameter. The first three values of want are the point.
        SurfacePointDer(js, su, sv, 1, 1, want);
        EXPECT_LE(Dist(At(r, u, v), Vec3_t{want[0], want[1], want[2]}), 1e-10) << trial;
      }
    }
    ASSERT_EQ(NlibSurfaceReverse(reverseU, r), ERR_OK);
    for (int32_t i = 0; i <= js.nu(); ++i) {
      for (int32_t j = 0; j <= js.nv(); ++j) {
        // Poles only change places, so two reversals must give them back exactly. Mirroring a knot
        // takes a subtraction that may round, hence the small tolerance on the knots below.
        EXPECT_EQ(r->surface->net->rows[i][j].y, js.net[size_t(i)][size_t(j)].y);
      }
    }
    for (size_t k = 0; k < js.ku.size(); ++k) EXPECT_NEAR(r->surface->knotsU->values[k], js.ku[k], 1e-14);
    NlibSurfaceFree(nullptr, r);
  }
}

// A point on the open cylinder near (umax, vmax), hinted at (umin, vmin):
// from the hint the projection ends on the domain's edge far away, and a
// later start finds it.
TEST_F(NurbsSurfaceQueryTest, InvertFindsAFarCornerFromALaterStart) {
  NurbsSurface_t* r = Record(OpenCylinder());
  double umin, umax, vmin, vmax;
  NlibSurfaceRange(r, &umin, &umax, &vmin, &vmax);
  const Vec3_t p = At(r, umax - 0.02, vmax - 0.05);
  // The hint alone does not reach it.
  double u0, v0, foot[3];
  // The library's projection is called directly with one start, moved just inside the corner by
  // the inset. Passing &p.x relies on x, y and z lying one after another in Vec3_t.
  const NlibStatus first = N_gprsin(r->surface, &p.x, umin + kNurbsInvertInset, vmin + kNurbsInvertInset,
                                    kNurbsInvertMove, kNurbsInvertCosine, &u0, &v0, foot);
  // Either a failure status or a foot at least 1e-6 away will do. This proves that the success
  // below comes from another start and not from the hint.
  EXPECT_FALSE(first == NLIB_OK && std::hypot(foot[0] - p.x, foot[1] - p.y, foot[2] - p.z) < 1e-6);
  Vec3_t found{};
  double u = 0, v = 0;
  ASSERT_EQ(NlibSurfaceInvertPoint(&p, r, umin, vmin, 1e-6, &found, &u, &v), ERR_OK);
  EXPECT_LE(Dist(found, p), 1e-9);
  EXPECT_NEAR(u, umax - 0.02, 1e-9);
  EXPECT_NEAR(v, vmax - 0.05, 1e-9);
  // A point 1 off the axis side, asked to be found within 0.5: every start
  // lands at distance 1, so the last success is too far (-1).
  const Vec3_t off{p.x * 1.5, p.y * 1.5, p.z};
  EXPECT_EQ(NlibSurfaceInvertPoint(&off, r, umin, vmin, 0.5, &found, &u, &v), ERR_FAILED);
  // Even when the call fails, found holds the last foot reached. Scaling x and y by 1.5 moves the
  // point from radius 2 to radius 3, hence the distance 1.
  EXPECT_NEAR(Dist(found, off), 1.0, 1e-6);
  // The same point passes with a limit of 1.5, so the argument is the largest accepted distance
  // between point and foot and not a convergence tolerance.
  EXPECT_EQ(NlibSurfaceInvertPoint(&off, r, umin, vmin, 1.5, &found, &u, &v), ERR_OK);
  // Refusals: NaN point (library status 2 from every start), NULL arguments.
  const Vec3_t bad{NAN, 0, 0};
  EXPECT_EQ(NlibSurfaceInvertPoint(&bad, r, 0, 0, 1, &found, &u, &v), NLIB_INVALID);
  // A NaN hint only spoils its own start and the others still find the point. A NaN point spoils
  // them all, which is the case above.
  EXPECT_EQ(NlibSurfaceInvertPoint(&p, r, NAN, NAN, 1e-6, &found, &u, &v), ERR_OK);
  EXPECT_EQ(NlibSurfaceInvertPoint(nullptr, r, 0, 0, 1, &found, &u, &v), ERR_BAD_ARG);
  NurbsSurface_t empty{};
  // An empty record is ERR_BAD_ARG for inversion and projection, unlike the ERR_EMPTY of the
  // reading queries.
  EXPECT_EQ(NlibSurfaceInvertPoint(&p, &empty, 0, 0, 1, &found, &u, &v), ERR_BAD_ARG);
  EXPECT_EQ(NlibSurfaceProjectPoint(&p, &empty, &found, &u, &v), ERR_BAD_ARG);
  NlibSurfaceFree(nullptr, r);
}

// Inversion of points on and near spheres, tori and bicubic patches, hinted
// from a coarse grid: the foot is a surface point no farther than the
// nearest of a dense brute-force grid.
TEST_F(NurbsSurfaceQueryTest, InvertAgreesWithBruteForce) {
  std::vector<NurbsSurface_t*> surfaces;
  const Vec3_t centre{0.5, -1, 2}, axis{0.3, 0.2, 1};
  NurbsSurface_t* s = nullptr;
  ASSERT_EQ(NlibSurfaceSphere(NlibDefaultContext(), &centre, 3.0, &s), ERR_OK);
  surfaces.push_back(s);
  ASSERT_EQ(NlibSurfaceTorus(NlibDefaultContext(), &centre, &axis, 5.0, 1.5, &s), ERR_OK);
  surfaces.push_back(s);
  std::mt19937 rng(543);
  Surface patch;
  patch.p = patch.q = 3;
  // Five poles of degree 3 need 5 + 3 + 1 = 9 knots, and the one at 0.5 splits the patch into two
  // spans each way. The poles stand 2 apart with heights within 0.6, so the patch is only gently
  // curved.
  patch.ku = patch.kv = {0, 0, 0, 0, 0.5, 1, 1, 1, 1};
  std::uniform_real_distribution<double> bump(-0.6, 0.6);
  for (int32_t i = 0; i < 5; ++i) {
    patch.net.emplace_back();
    for (int32_t j = 0; j < 5; ++j) patch.net.back().push_back({2.0 * i, 2.0 * j, bump(rng), 1.0});
  }
  surfaces.push_back(Record(patch));
  std::uniform_real_distribution<double> unit(0.02, 0.98), off(-1.0, 1.0);
  for (size_t k = 0; k < surfaces.size(); ++k) {
    NurbsSurface_t* r = surfaces[k];
    double umin, umax, vmin, vmax;
    NlibSurfaceRange(r, &umin, &umax, &vmin, &vmax);
    // Under the sanitizers a share of the trials (the grid judge evaluates
    // the surface 90,000 times a trial).
    for (int32_t trial = 0; trial < testsupport::JudgeCases(25); ++trial) {
      const double u0 = umin + (umax - umin) * unit(rng), v0 = vmin + (vmax - vmin) * unit(rng);
      Vec3_t n{};
      // Without a normal there is no direction in which to offset the point, so such a trial is
      // skipped.
      if (NlibSurfaceNormalAt(r, u0, v0, &n) != ERR_OK) continue;
      // Every third trial puts the point on the surface itself. Elsewhere the offset stays below
      // 1, less than the sphere's radius 3 and the torus tube's 1.5, so the base remains the
      // nearest point and the distance must come out as |d|.
      const double d = trial % 3 == 0 ? 0.0 : off(rng);
      const Vec3_t base = At(r, u0, v0);
      const Vec3_t p{base.x + d * n.x, base.y + d * n.y, base.z + d * n.z};
      double hu = 0, hv = 0;
      // The hint is the best of 25 x 25 samples, near enough to start in the right region but not
      // the answer itself.
      GridNearest(r, p, 24, &hu, &hv);
      Vec3_t found{};
      double u = 0, v = 0;
      // The true foot is |d| away, so the limit leaves 0.1 to spare. With d = 0 it is 0.1 and not
      // zero.
      ASSERT_EQ(NlibSurfaceInvertPoint(&p, r, hu, hv, std::fabs(d) + 0.1, &found, &u, &v), ERR_OK) << k;
      EXPECT_LE(Dist(At(r, u, v), found), 1e-12);
      double bu, bv;
      const double judge = GridNearest(r, p, 300, &bu, &bv);
      // No sample can be nearer than the true foot, so the result must not exceed the grid's
      // minimum. A projection stuck at a merely local minimum would fail here.
      EXPECT_LE(Dist(found, p), judge + 1e-9) << k << " trial " << trial;
      EXPECT_NEAR(Dist(found, p), std::fabs(d), 1e-9) << k << " trial " << trial;
    }
  }
  NlibSurfaceFree(NlibDefaultContext(), surfaces[0]);
  NlibSurfaceFree(NlibDefaultContext(), surfaces[1]);
  NlibSurfaceFree(nullptr, surfaces[2]);
}

// Projection takes neither a hint nor a distance limit. The foot directly below (1, 1.5, 3) lies
// inside the 4 by 2 patch, and being 3 away does not make it a failure.
TEST_F(NurbsSurfaceQueryTest, ProjectPointFromTheCorners) {
  NurbsSurface_t* plane = Bilinear({0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {0, 2, 0});
  const Vec3_t p{1, 1.5, 3};
  Vec3_t found{};
  double u = 0, v = 0;
  ASSERT_EQ(NlibSurfaceProjectPoint(&p, plane, &found, &u, &v), ERR_OK);
  EXPECT_LE(Dist(found, Vec3_t{1, 1.5, 0}), 1e-6);
  NlibSurfaceFree(nullptr, plane);
}

// The 3-4-5 triangle gives a distance of exactly 5, so a limit of 5 fails and the next double
// above it passes. For the same reason a point is not within 0 of itself, and a NaN limit or a
// null point gives 0.
TEST(NurbsPointWithin, IsStrict) {
  const Vec3_t a{0, 0, 0}, b{3, 4, 0};
  EXPECT_EQ(NlibPointWithin(&a, &b, 5.0), 0);
  EXPECT_EQ(NlibPointWithin(&a, &b, std::nextafter(5.0, 6.0)), 1);
  EXPECT_EQ(NlibPointWithin(&a, &a, 0.0), 0);
  EXPECT_EQ(NlibPointWithin(&a, &b, NAN), 0);
  EXPECT_EQ(NlibPointWithin(nullptr, &b, 10.0), 0);
}

// The walk ends at a null next node or on coming back to the first, so it handles open and closed
// rings. An empty ring gives an empty vector.
std::vector<Vec3_t> Points(const Ring_t* t) {
  std::vector<Vec3_t> out;
  RingNode_t* first = RingFirstNode(t);
  for (RingNode_t* n = first; n != nullptr;) {
    out.push_back(TraceVertexPos(TraceNodeVertex(n)));
    n = RingNodeNext(n);
    if (n == first) break;
  }
  return out;
}

// On a plane the chord midpoint lies on the surface: only the end is
// appended.
TEST_F(NurbsSurfaceQueryTest, RefineOnAPlaneAppendsOnlyTheEnd) {
  NurbsSurface_t* plane = Bilinear({0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {0, 2, 0});
  Trace_t* trace = nullptr;
  TraceCreate(&trace);
  // These are parameter positions with u in x and v in y, whereas a and b are the matching points
  // in space. The refiner needs both, as it halves in parameters and measures in space.
  const Vec3_t p0{0, 0, 0}, p1{1, 1, 0};
  const Vec3_t a = At(plane, 0, 0), b = At(plane, 1, 1);
  ASSERT_EQ(NlibRefineChordOnSurface(0.001, nullptr, &a, &b, plane->surface, &p0, &p1, trace), ERR_OK);
  const std::vector<Vec3_t> pts = Points(trace);
  ASSERT_EQ(pts.size(), 1u);
  EXPECT_EQ(Dist(pts[0], b), 0.0);
  RingDestroy(&trace);
  NlibSurfaceFree(nullptr, plane);
}

// Along the open cylinder's circle, every vertex lies on the surface, the
// chords stay within the tolerance of the arc (sagitta), the vertices run in
// order and the last one is the end.
TEST_F(NurbsSurfaceQueryTest, RefineAlongACylinderKeepsTheChordTolerance) {
  NurbsSurface_t* r = Record(OpenCylinder());
  double umin, umax, vmin, vmax;
  NlibSurfaceRange(r, &umin, &umax, &vmin, &vmax);
  for (double tol : {0.1, 0.01, 0.001}) {
    Trace_t* trace = nullptr;
    TraceCreate(&trace);
    const Vec3_t p0{umin, 0.5, 0}, p1{umax, 0.5, 0};
    const Vec3_t a = At(r, umin, 0.5), b = At(r, umax, 0.5);
    ASSERT_EQ(NlibRefineChordOnSurface(tol, nullptr, &a, &b, r->surface, &p0, &p1, trace), ERR_OK);
    std::vector<Vec3_t> pts = Points(trace);
    ASSERT_GE(pts.size(), 3u);
    EXPECT_EQ(Dist(pts.back(), b), 0.0);
    // The refiner never appends the start of the chord, so it is put back here to have the first
    // chord measured too.
    pts.insert(pts.begin(), a);
    double previous = -1;
    for (size_t i = 0; i < pts.size(); ++i) {
      EXPECT_NEAR(std::hypot(pts[i].x, pts[i].y), 2.0, 1e-12);
      EXPECT_NEAR(pts[i].z, 1.5, 1e-12);
      double angle = std::atan2(pts[i].y, pts[i].x);
      // atan2 gives negative angles past 180 degrees, so the end at 300 comes back as -60 and is
      // turned up again. The small threshold keeps a start that rounds to just below 0 from
      // jumping to a full turn.
      if (angle < -1e-12) angle += 2 * kPi;
      EXPECT_GT(angle, previous);
      previous = angle;
      if (i > 0) {
        const double chord = Dist(pts[i], pts[i - 1]);
        // This is the height of the arc above its chord on a circle of radius 2. A chord of 1
        // gives 2 - sqrt(3.75), about 0.064, which passes for 0.1 but not for 0.01.
        const double sagitta = 2.0 - std::sqrt(4.0 - chord * chord / 4.0);
        EXPECT_LE(sagitta, tol * 1.01) << tol;
      }
    }
    RingDestroy(&trace);
  }
  Trace_t* trace = nullptr;
  TraceCreate(&trace);
  const Vec3_t p0{umin, 0.5, 0}, p1{umax, 0.5, 0}, nan{NAN, 0, 0};
  const Vec3_t a = At(r, umin, 0.5), b = At(r, umax, 0.5);
  EXPECT_EQ(NlibRefineChordOnSurface(0.0, nullptr, &a, &b, r->surface, &p0, &p1, trace), ERR_BAD_ARG);
  EXPECT_EQ(NlibRefineChordOnSurface(-1.0, nullptr, &a, &b, r->surface, &p0, &p1, trace), ERR_BAD_ARG);
  EXPECT_EQ(NlibRefineChordOnSurface(0.01, nullptr, &a, &b, r->surface, &nan, &p1, trace), ERR_BAD_ARG);
  EXPECT_EQ(NlibRefineChordOnSurface(0.01, nullptr, &a, &b, r->surface, &p0, &p1, nullptr), ERR_BAD_ARG);
  // The refused calls above shared this trace, so a count of zero shows that the arguments are
  // checked before anything is appended.
  EXPECT_EQ(RingCount(trace), 0);
  RingDestroy(&trace);
  NlibSurfaceFree(nullptr, r);
}

}  // namespace
