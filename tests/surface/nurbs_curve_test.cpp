/*
 * Checks how curve records are built from pole arrays, raw arrays, traces and fitted points, and
 * how they are read, tested for closedness, copied and released. The tests look directly into the
 * record: knots, stored poles and the dimension, periodic, closed and rational flags have to agree
 * with the input. Poles are stored multiplied by their weights, which several expected values
 * depend on. The tests also fix which inputs count as errors and which merely produce no curve.
 * Arrays and traces made for a test stay its own to free, apart from those attached to a record.
 */
#include "surface/NurbsCurve.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/array.h"
#include "nurbs/Nlib.h"
#include "surface/internal/NurbsConvert.h"
#include "tests/support/nurbs_records.h"

namespace {

using nurbstest::TraceOf;

class NurbsCurveTest : public nurbstest::DefaultContextTest {};

// Packs the points by value into a library array. The caller has to release it with ArrayFree.
Array_t* Points(const std::vector<Vec3_t>& pts) {
  Array_t* a = nullptr;
  ArrayCreate(sizeof(Vec3_t), 8, 8, &a);
  for (const Vec3_t& p : pts) ArrayAdd(&p, a);
  return a;
}

TEST_F(NurbsCurveTest, FourPointsOfDegreeThreeAreTheirOwnPoles) {
  Array_t* pts = Points({{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 0}});
  NurbsCurve_t* c = nullptr;
  ASSERT_EQ(NlibCurveFromPoles(3, 0, 0, pts, nullptr, &c), ERR_OK);
  ASSERT_NE(c, nullptr);
  // Four poles of degree 3 need 4 + 3 + 1 = 8 knots; with no interior knot these are four zeros
  // and four ones.
  ASSERT_EQ(NlibCurveKnotCount(c), 8);
  for (int32_t i = 0; i < 8; ++i) {
    double k = 0;
    ASSERT_EQ(NlibCurveGetKnot(c, i, &k), ERR_OK);
    EXPECT_EQ(k, i < 4 ? 0.0 : 1.0);
  }
  Vec3_t p;
  double w;
  ASSERT_EQ(NlibCurveGetPole(c, 2, &p, &w), ERR_OK);
  EXPECT_EQ(p.x, 3.0);
  EXPECT_EQ(w, 1.0);
  // Poles at z = 0 exactly: a 2D curve.
  EXPECT_EQ(c->curve->polygon->poles[1].z, 0.0);
  EXPECT_EQ(c->dimension, 2);
  EXPECT_EQ(c->periodic, 0);
  // Index 4 is one past the last pole. The refused call also has to reset the point, which still
  // held x = 3 from the successful read above.
  EXPECT_EQ(NlibCurveGetPole(c, 4, &p, &w), ERR_BAD_ARG);
  EXPECT_EQ(p.x, 0.0);
  EXPECT_EQ(NlibCurveGetKnot(c, -1, &w), ERR_BAD_ARG);
  Vec3_t q{9, 9, 9};
  EXPECT_EQ(NlibCurveSetPole(c, 4, &q, 1.0), ERR_BAD_ARG);
  // Index 3 is the last valid pole, so this call passes where index 4 was refused.
  EXPECT_EQ(NlibCurveSetWeight(c, 3, 2.0), ERR_OK);
  NlibCurveFree(c);
  ArrayFree(pts);
}

TEST_F(NurbsCurveTest, PeriodicKnotsRepeatThePoints) {
  Array_t* pts = Points({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}});
  NurbsCurve_t* c = nullptr;
  ASSERT_EQ(NlibCurveFromPoles(3, 1, 0, pts, nullptr, &c), ERR_OK);
  // The fifth point repeats the first, leaving four distinct ones. The degree adds three wrapped
  // poles, giving 7, and the knots number 7 + 3 + 1 = 11.
  ASSERT_EQ(NlibCurvePoleCount(c), 7);
  ASSERT_EQ(NlibCurveKnotCount(c), 11);
  // Uniform steps of 1/4, with knot i at (i - 3) / 4: the domain from 0 to 1 runs from knot 3 to
  // knot 7, and three knots extend it on each side.
  const double want[11] = {-0.75, -0.5, -0.25, 0, 0.25, 0.5, 0.75, 1, 1.25, 1.5, 1.75};
  for (int32_t i = 0; i < 11; ++i) EXPECT_DOUBLE_EQ(c->curve->knots->values[i], want[i]);
  EXPECT_EQ(c->curve->polygon->poles[5].x, 1.0);  // point 1
  EXPECT_EQ(c->curve->polygon->poles[6].y, 1.0);  // point 2
  EXPECT_EQ(c->periodic, 1);
  EXPECT_EQ(c->closed, 1);
  NlibCurveFree(c);
  ArrayFree(pts);
}

TEST_F(NurbsCurveTest, PolesNeedEnoughPointsAndWeights) {
  NurbsCurve_t* c = nullptr;
  // No point array at all is not an error: the call succeeds and gives no curve, so callers must
  // check the pointer as well as the status.
  EXPECT_EQ(NlibCurveFromPoles(3, 0, 0, nullptr, nullptr, &c), ERR_OK);
  EXPECT_EQ(c, nullptr);
  Array_t* three = Points({{0, 0, 0}, {1, 0, 0}, {2, 1, 0}});
  // An open curve needs at least degree + 1 points, here four.
  EXPECT_EQ(NlibCurveFromPoles(3, 0, 0, three, nullptr, &c), ERR_BAD_ARG);
  Array_t* one = Points({{0, 0, 0}});
  EXPECT_EQ(NlibCurveFromPoles(1, 1, 0, one, nullptr, &c), ERR_BAD_ARG);
  Array_t* w = nullptr;
  ArrayCreate(sizeof(double), 4, 4, &w);
  double wt = 2.0;
  ArrayAdd(&wt, w);
  // There is one weight for three points. The same call succeeds once the array holds a weight for
  // each point.
  EXPECT_EQ(NlibCurveFromPoles(2, 0, 1, three, w, &c), ERR_BAD_ARG);
  ArrayAdd(&wt, w);
  ArrayAdd(&wt, w);
  ASSERT_EQ(NlibCurveFromPoles(2, 0, 1, three, w, &c), ERR_OK);
  EXPECT_EQ(c->rational, 1);
  // The point has x = 1 and weight 2, so the stored coordinate is 1 * 2 = 2.
  EXPECT_EQ(c->curve->polygon->poles[1].x, 2.0);  // weighted
  NlibCurveFree(c);
  ArrayFree(three);
  ArrayFree(one);
  ArrayFree(w);
}

TEST_F(NurbsCurveTest, ArraysSetTheDimensionFromThePoints) {
  const double knots[4] = {0, 0, 1, 1}, flat[6] = {0, 0, 0, 1, 1, 0}, raised[6] = {0, 0, 0, 1, 1, 1};
  const double weights[2] = {1, 1};
  // The z coordinates decide: both are zero in the first set, while the second set ends at z = 1,
  // which makes the curve spatial.
  const int32_t dims[2] = {2, 3};
  const double* pts[2] = {flat, raised};
  for (int32_t i = 0; i < 2; ++i) {
    NurbsCurve_t* c = nullptr;
    ASSERT_EQ(NlibCurveFromArrays(NlibDefaultContext(), 1, 4, knots, 2, pts[i], weights, 0, 0, 0, &c), ERR_OK);
    EXPECT_EQ(c->dimension, dims[i]);
    NlibCurveFree(c);
  }
  NurbsCurve_t* c = nullptr;
  // Weights are required by this call even for a curve that is not rational.
  EXPECT_EQ(NlibCurveFromArrays(NlibDefaultContext(), 1, 4, knots, 2, flat, nullptr, 0, 0, 0, &c), ERR_BAD_ARG);
  EXPECT_EQ(NlibCurveFromArrays(nullptr, 1, 4, knots, 2, flat, weights, 0, 0, 0, &c), ERR_BAD_ARG);
}

TEST_F(NurbsCurveTest, FormulatedCurvesAreChecked) {
  const double knots[6] = {0, 0, 0, 1, 1, 1}, pts[9] = {0, 0, 0, 1, 1, 0, 2, 0, 0}, w[3] = {1, 0.5, 1};
  NlibCurve_t* c = nullptr;
  ASSERT_EQ(NLIBFormulateNlibCurve(NlibDefaultContext(), 2, 6, knots, 3, pts, w, &c), ERR_OK);
  // Plain points go in and weighted ones are stored: x = 1 with weight 0.5 becomes 0.5.
  EXPECT_EQ(c->polygon->poles[1].x, 0.5);
  // The knots fall from 1 to 0.5, which breaks their nondecreasing order. The call must refuse
  // them and reset the output, which still points to the first curve.
  const double bad[6] = {0, 0, 0, 1, 0.5, 1};
  EXPECT_EQ(NLIBFormulateNlibCurve(NlibDefaultContext(), 2, 6, bad, 3, pts, nullptr, &c), ERR_NURBS);
  EXPECT_EQ(c, nullptr);
}

// Composite closedness at 1e-7, copies of trace-only records, and release.
TEST_F(NurbsCurveTest, CompositesAreClosedWithinTheModelTolerance) {
  // The last segment ends at (gap, 0, 0) and the first starts at the origin, so gap is the opening
  // itself. The limit is strict: 0.5e-7 counts as closed, exactly 1e-7 does not.
  for (auto [gap, closed] : std::vector<std::pair<double, int32_t>>{{0.5e-7, 1}, {1e-7, 0}, {1e-3, 0}}) {
    NurbsCurve_t* comp = new NurbsCurve_t{};
    RingCreate(sizeof(NurbsCurve_t*), &comp->children);
    for (const auto& seg : std::vector<std::vector<Vec3_t>>{{{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {1, 1, 0}},
                                                             {{1, 1, 0}, {gap, 0, 0}}}) {
      Trace_t* t = TraceOf(seg);
      NurbsCurve_t* child = nullptr;
      ASSERT_EQ(NlibCurveFromTrace(t, 0.01, &child), ERR_OK);
      // The trace is destroyed before the child is used, so the child must not depend on it.
      RingDestroy(&t);
      RingAdd(comp->children, &child);
    }
    int32_t out = -1;
    ASSERT_EQ(NlibCurveIsClosed(comp, &out), ERR_OK);
    EXPECT_EQ(out, closed) << gap;
    NurbsCurve_t* copy = nullptr;
    ASSERT_EQ(NlibCurveCopy(nullptr, comp, &copy), ERR_OK);
    EXPECT_EQ(RingCount(copy->children), 3);
    NlibCurveFree(copy);
    NlibCurveFree(comp);
  }
  NurbsCurve_t empty{};
  int32_t out;
  EXPECT_EQ(NlibCurveIsClosed(&empty, &out), ERR_EMPTY);
  EXPECT_EQ(NlibCurveIsClosed(nullptr, &out), ERR_BAD_ARG);
}

TEST_F(NurbsCurveTest, CopyOfATraceOnlyRecord) {
  NurbsCurve_t* r = new NurbsCurve_t{};
  r->trace = TraceOf({{0, 0, 0}, {1, 1, 1}});
  NurbsCurve_t* copy = nullptr;
  ASSERT_EQ(NlibCurveCopy(nullptr, r, &copy), ERR_OK);
  // The source has no child ring, yet the copy gets one, empty. Code that tells composites apart
  // has to look at the count, not only at the pointer.
  ASSERT_NE(copy->children, nullptr);
  EXPECT_EQ(RingCount(copy->children), 0);
  ASSERT_NE(copy->trace, nullptr);
  // The trace must be duplicated, because the two records are freed separately.
  EXPECT_NE(copy->trace, r->trace);
  EXPECT_EQ(RingCount(copy->trace), 2);
  NlibCurveFree(copy);
  NlibCurveFree(r);
  NurbsCurve_t bare{};
  EXPECT_EQ(NlibCurveCopy(nullptr, &bare, &copy), ERR_EMPTY);
}

TEST_F(NurbsCurveTest, TracesBecomePolylineRecords) {
  TraceListNode_t* list = nullptr;
  TraceListAppend(TraceOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}), &list);
  TraceListAppend(TraceOf({{0, 0, 1}, {2, 0, 1}}), &list);
  Ring_t* ring = nullptr;
  ASSERT_EQ(NlibCurvesFromTraces(list, &ring), ERR_OK);
  ASSERT_EQ(RingCount(ring), 2);
  // The second trace has two vertices and the first three, so a pole count of 2 also shows that
  // the ring keeps the order of the list.
  NurbsCurve_t* second = *static_cast<NurbsCurve_t**>(RingDataAt(ring, 1));
  EXPECT_EQ(NlibCurveDegree(second), 1);
  EXPECT_EQ(NlibCurvePoleCount(second), 2);
  EXPECT_EQ(second->dimension, 0);  // only the curve is set
  NlibCurveListFree(&ring);
  EXPECT_EQ(ring, nullptr);
  TraceFreeList(&list);
  EXPECT_EQ(NlibCurvesFromTraces(nullptr, &ring), ERR_EMPTY);
  NurbsCurve_t holder{};
  // Without a trace the call succeeds and leaves the record's curve null; without a record it
  // reports ERR_EMPTY.
  EXPECT_EQ(NlibCurveSetPolyline(nullptr, 0.01, &holder), ERR_OK);
  EXPECT_EQ(holder.curve, nullptr);
  EXPECT_EQ(NlibCurveSetPolyline(nullptr, 0.01, nullptr), ERR_EMPTY);
}

}  // namespace

namespace {

TEST_F(NurbsCurveTest, FittedCurvesPassThroughThePoints) {
  const Vec3_t pts[5] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, -1, 0}, {4, 0, 0}};
  NurbsCurve_t* c = nullptr;
  ASSERT_EQ(NlibCurveFit(nullptr, 3, 5, pts, &c), ERR_OK);
  // Interpolation gives as many poles as points, whatever the degree.
  EXPECT_EQ(NlibCurvePoleCount(c), 5);
  EXPECT_EQ(c->dimension, 2);
  double p[3];
  // Called directly on the library curve, where 0 means success. The end of the range must hit the
  // last point, x = 4.
  ASSERT_EQ(N_curevn(c->curve, 1.0, 2, p), 0);
  EXPECT_NEAR(p[0], 4.0, 1e-12);
  NlibCurveFree(c);
  // The first two points coincide, so there is no distance between them to space parameters by,
  // and the fit is refused as degenerate.
  const Vec3_t same[3] = {{1, 1, 1}, {1, 1, 1}, {2, 2, 2}};
  EXPECT_EQ(NlibCurveFit(nullptr, 2, 3, same, &c), int32_t(NLIB_DEGENERATE));  // the status widened
  EXPECT_EQ(c, nullptr);
}

}  // namespace
