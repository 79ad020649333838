// The record-level derivations of curves: extensions, combinations, pieces,
// arc lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "nurbs/Nlib.h"
#include "surface/NurbsContext.h"
#include "surface/NurbsCurve.h"
#include "surface/NurbsCurveEdit.h"
#include "surface/NurbsEval.h"
#include "surface/NurbsSmooth.h"
#include "tests/support/nurbs_judge.h"
#include "tests/support/nurbs_records.h"

namespace {

// A record around a new library curve of the default context.
NurbsCurve_t* Record(const nurbs_judge::Curve& c) {
  NurbsCurve_t* out = nullptr;
  EXPECT_EQ(NlibCurveWrap(nurbs_judge::MakeCurve(c, NlibDefaultContext()), NlibDefaultContext(), &out), ERR_OK);
  return out;
}

nurbs_judge::Curve Line(double x0, double y0, double x1, double y1) {
  nurbs_judge::Curve c;
  c.p = 1;
  c.knots = {0, 0, 1, 1};
  c.poles = {{x0, y0, 0, 1}, {x1, y1, 0, 1}};
  return c;
}

nurbs_judge::Curve Bent() {
  nurbs_judge::Curve c;
  c.p = 2;
  // The domain is 0 to 2 with an inner knot at 1, so the curve has two spans. Four poles of degree
  // 2 need 4 + 2 + 1 = 7 knots.
  c.knots = {0, 0, 0, 1, 2, 2, 2};
  c.poles = {{0, 0, 0, 1}, {2, 3, 0, 1}, {4, -1, 1, 1}, {6, 2, 0, 1}};
  return c;
}

TEST(CurveDerive, ExtensionsOfRecords) {
  NurbsCurve_t* line = Record(Line(0, 0, 3, 4));
  // The segment is 5 long with direction (0.6, 0.8). Adding 5 before the start gives (-3, -4), and
  // adding 10 after the end gives (3 + 6, 4 + 8) = (9, 12).
  ASSERT_EQ(NlibCurveCurext(line, 5.0, 10.0, 1), ERR_OK);
  Vec3_t a, b;
  ASSERT_EQ(NlibCurveEndPoints(line, &a, &b), ERR_OK);
  EXPECT_NEAR(a.x, -3.0, 1e-12);
  EXPECT_NEAR(a.y, -4.0, 1e-12);
  EXPECT_NEAR(b.x, 9.0, 1e-12);
  EXPECT_NEAR(b.y, 12.0, 1e-12);
  EXPECT_EQ(NlibCurveCurext(line, -1.0, 0.0, 1), ErrorKind(NLIB_INVALID));
  EXPECT_EQ(NlibCurveCurext(nullptr, 1.0, 0.0, 1), ERR_BAD_ARG);
  // A record without a library curve is reported as empty, which is a different status from the
  // one for a null record.
  NurbsCurve_t empty{};
  EXPECT_EQ(NlibCurveCurext(&empty, 1.0, 0.0, 1), ERR_EMPTY);

  NurbsCurve_t* bent = Record(Bent());
  NurbsCurve_t* out = nullptr;
  // End 1 extends the curve's end, any other value its start.
  ASSERT_EQ(NlibCurveCurxcd(bent, 2.0, 1, &out), ERR_OK);
  ASSERT_NE(out, nullptr);
  double t0, t1;
  NlibCurveRange(out, &t0, &t1);
  EXPECT_EQ(t0, 0.0);
  EXPECT_GT(t1, 2.0);
  double added = 0.0;
  // The old part keeps its parameters, so the stretch from 2 to the new end is exactly the added
  // piece, and its arc length must be the 2.0 asked for.
  ASSERT_EQ(NlibCurveGprcle(out, 1e-12, 2.0, t1, &added), ERR_OK);
  EXPECT_NEAR(added, 2.0, 1e-9);
  NlibCurveFree(out);
  ASSERT_EQ(NlibCurveCurxcd(bent, 2.0, 0, &out), ERR_OK);
  NlibCurveRange(out, &t0, &t1);
  // An extension at the start goes below parameter 0 and leaves the end at 2.
  EXPECT_LT(t0, 0.0);
  EXPECT_EQ(t1, 2.0);
  NlibCurveFree(out);
  // A closed record succeeds with no output.
  bent->closed = 1;
  // The output is set to a real record first, so that the null found afterwards must come from the
  // call.
  out = bent;
  EXPECT_EQ(NlibCurveCurxcd(bent, 2.0, 1, &out), ERR_OK);
  EXPECT_EQ(out, nullptr);
  // The mark has to be taken off again, since a closed record would give no output in the
  // extension to a point below.
  bent->closed = 0;
  // To a point: the new end is the point.
  const Vec3_t target{10, 10, 0};
  ASSERT_EQ(NlibCurveCurxcp(bent, &target, 1, &out), ERR_OK);
  ASSERT_EQ(NlibCurveEndPoints(out, &a, &b), ERR_OK);
  EXPECT_NEAR(b.x, 10.0, 1e-10);
  EXPECT_NEAR(b.y, 10.0, 1e-10);
  NlibCurveFree(out);
  const Vec3_t nan{NAN, 0, 0};
  EXPECT_EQ(NlibCurveCurxcp(bent, &nan, 1, &out), ErrorKind(NLIB_INVALID));
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(NlibCurveCurxcp(&empty, &target, 1, &out), ERR_EMPTY);
  EXPECT_EQ(NlibCurveCurxcd(nullptr, 1.0, 1, &out), ERR_BAD_ARG);
  NlibCurveFree(line);
  NlibCurveFree(bent);
}

// The full circle of radius r about the origin in the xy plane, counter-
// clockwise seen from +z (nine rational quadratic poles).
nurbs_judge::Curve Circle(double r) {
  // This is the cosine of 45 degrees, the weight of the middle pole of a quarter circle. The
  // corner (r, r) is therefore stored as (h * r, h * r) with weight h.
  const double h = std::sqrt(0.5);
  nurbs_judge::Curve c;
  c.p = 2;
  // The double inner knots mark the joints between the four quarter arcs. Nine poles of degree 2
  // need 9 + 2 + 1 = 12 knots.
  c.knots = {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1};
  c.poles = {{r, 0, 0, 1},       {h * r, h * r, 0, h},   {0, r, 0, 1},   {-h * r, h * r, 0, h}, {-r, 0, 0, 1},
             {-h * r, -h * r, 0, h}, {0, -r, 0, 1}, {h * r, -h * r, 0, h}, {r, 0, 0, 1}};
  return c;
}

TEST(CurveDerive, OffsetsOfRecords) {
  NurbsCurve_t* circle = Record(Circle(10.0));
  const Vec3_t up{0, 0, 1};
  // The circle runs counter-clockwise about the vector, and a positive distance goes inwards: 10 -
  // 2 = 8. A negative one goes outwards: 10 + 2 = 12.
  struct Row {
    double distance, radius;
  } rows[] = {{2.0, 8.0}, {-2.0, 12.0}};
  for (const Row& row : rows) {
    NurbsCurve_t* out = nullptr;
    ASSERT_EQ(NlibCurveOffset(circle, &up, row.distance, 1e-6, &out), ERR_OK);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out->curve, nullptr);
    // The result is a cubic although the circle is quadratic, so the radius is checked to within
    // the tolerance passed in and not for equality.
    EXPECT_EQ(out->curve->degree, 3);
    for (int32_t i = 0; i <= 100; ++i) {
      Vec3_t p;
      ASSERT_EQ(NlibCurveEvaluate(out, i / 100.0, &p), ERR_OK);
      EXPECT_NEAR(std::hypot(p.x, p.y), row.radius, 1e-6);
      EXPECT_NEAR(p.z, 0.0, 1e-12);
    }
    NlibCurveFree(out);
  }

  // A cusp, a NaN distance, a zero tolerance or a curve out of the plane
  // normal to the vector: the library's status, no record, nothing left in
  // the default context.
  nurbs_judge::Curve cusp;
  cusp.p = 3;
  cusp.knots = {0, 0, 0, 0, 1, 1, 1, 1};
  // At parameter 0.5 the pole differences (1, 1), (-1, 0) and (1, -1), weighted 1/4, 1/2 and 1/4,
  // add up to zero. The tangent vanishes there, and with it the direction to offset in.
  cusp.poles = {{0, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}};
  NurbsCurve_t* cusped = Record(cusp);
  const Vec3_t side{1, 0, 0};
  struct Bad {
    const char* name;
    const NurbsCurve_t* record;
    const Vec3_t* normal;
    double distance, tolerance;
    ErrorKind want;
  } bad[] = {
      {"cusp", cusped, &up, 0.5, 1e-6, ErrorKind(NLIB_DEGENERATE)},
      {"NaN distance", circle, &up, NAN, 1e-6, ErrorKind(NLIB_INVALID)},
      {"zero tolerance", circle, &up, 1.0, 0.0, ErrorKind(NLIB_INVALID)},
      {"out of the plane", circle, &side, 1.0, 1e-6, ErrorKind(NLIB_DEGENERATE)},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    NurbsCurve_t* out = circle;
    // The circle and the cusped curve already live in the default context, so the count is
    // compared with its value before the call and not with zero.
    const int32_t before = nurbstest::NodeCount(NlibDefaultContext());
    EXPECT_EQ(NlibCurveOffset(b.record, b.normal, b.distance, b.tolerance, &out), b.want);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(nurbstest::NodeCount(NlibDefaultContext()), before);
  }
  NurbsCurve_t* out = circle;
  EXPECT_EQ(NlibCurveOffset(nullptr, &up, 1.0, 1e-6, &out), ERR_BAD_ARG);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(NlibCurveOffset(circle, nullptr, 1.0, 1e-6, &out), ERR_BAD_ARG);
  EXPECT_EQ(NlibCurveOffset(circle, &up, 1.0, 1e-6, nullptr), ERR_BAD_ARG);
  NurbsCurve_t empty{};
  EXPECT_EQ(NlibCurveOffset(&empty, &up, 1.0, 1e-6, &out), ERR_EMPTY);
  NlibCurveFree(circle);
  NlibCurveFree(cusped);
}

TEST(CurveDerive, CombinationsPiecesAndLengths) {
  NurbsCurve_t* a = Record(Line(0, 0, 10, 0));
  NurbsCurve_t* b = Record(Line(0, 4, 10, 4));
  NurbsCurve_t* mid = nullptr;
  // Equal factors of one half give the mean of the two lines: at 0.3 they are at (3, 0) and (3,
  // 4), so the result is at (3, 2).
  ASSERT_EQ(NlibCurveSymcmc(a, b, 0.5, 0.5, &mid), ERR_OK);
  Vec3_t p;
  ASSERT_EQ(NlibCurveEvaluate(mid, 0.3, &p), ERR_OK);
  EXPECT_NEAR(p.x, 3.0, 1e-12);
  EXPECT_NEAR(p.y, 2.0, 1e-12);
  NlibCurveFree(mid);
  EXPECT_EQ(NlibCurveSymcmc(a, nullptr, 0.5, 0.5, &mid), ERR_BAD_ARG);
  EXPECT_EQ(mid, nullptr);

  NurbsCurve_t* bent = Record(Bent());
  NurbsCurve_t* piece = nullptr;
  // The piece runs across the inner knot at 1 and gets a range of its own from 0 to 1. Its
  // parameter s therefore matches 0.5 + s on the source curve, as the loop checks.
  ASSERT_EQ(NlibCurveGprcrr(bent, 0.5, 1.5, 1e-9, 1, &piece), ERR_OK);
  for (int32_t i = 0; i <= 10; ++i) {
    Vec3_t want, got;
    ASSERT_EQ(NlibCurveEvaluate(bent, 0.5 + i / 10.0, &want), ERR_OK);
    ASSERT_EQ(NlibCurveEvaluate(piece, i / 10.0, &got), ERR_OK);
    EXPECT_NEAR(want.x, got.x, 1e-12);
    EXPECT_NEAR(want.y, got.y, 1e-12);
    EXPECT_NEAR(want.z, got.z, 1e-12);
  }
  NlibCurveFree(piece);
  // The bounds are in the wrong order. The pointer still holds the address of the piece just
  // freed, so the call must also reset it to null.
  EXPECT_EQ(NlibCurveGprcrr(bent, 1.5, 0.5, 1e-9, 1, &piece), ErrorKind(NLIB_INVALID));
  EXPECT_EQ(piece, nullptr);

  double length = 0.0;
  ASSERT_EQ(NlibCurveGprcle(a, 1e-12, 0.0, 1.0, &length), ERR_OK);
  EXPECT_NEAR(length, 10.0, 1e-12);
  // The line's range ends at 1, and an upper bound of 2 is an error; it is not cut back to the
  // end.
  EXPECT_EQ(NlibCurveGprcle(a, 1e-12, 0.0, 2.0, &length), ErrorKind(NLIB_OUTSIDE));
  double t = 0.5;
  Vec3_t at{};
  // Parameter 0.1 on the line of length 10 lies at x 1, and going on by an arc length of 4 leads
  // to x 5, which is parameter 0.5.
  ASSERT_EQ(NlibCurveGprpal(a, 0.1, 4.0, &t, 1e-10, &at), ERR_OK);
  EXPECT_NEAR(t, 0.5, 1e-10);
  EXPECT_NEAR(at.x, 5.0, 1e-9);
  // Only 9 units remain after parameter 0.1, so 40 runs off the curve. The status says so, yet the
  // parameter and the point are still set, to the curve's end.
  EXPECT_EQ(NlibCurveGprpal(a, 0.1, 40.0, &t, 1e-10, &at), ErrorKind(NLIB_OUTSIDE));
  EXPECT_EQ(t, 1.0);
  EXPECT_NEAR(at.x, 10.0, 1e-12);
  EXPECT_EQ(NlibCurveGprpal(nullptr, 0.1, 4.0, &t, 1e-10, &at), ERR_BAD_ARG);
  NlibCurveFree(a);
  NlibCurveFree(b);
  NlibCurveFree(bent);
}

}  // namespace
