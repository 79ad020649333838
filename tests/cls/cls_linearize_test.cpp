/*
 * Checks turning arcs into straight moves, from the points of a single arc up to whole documents.
 * Some tests call the point functions directly with a circle, its two ends and a tolerance, and
 * judge the points by their angle, height and distance from the axis. The fixture tests put an arc
 * between two GOTOs in a document and look at which CIRCLE records stay, how many GOTOs replace
 * them and where a marker in between ends up.
 */
#include "cls/ClsLinearize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/tol.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "tests/support/cls_describe.h"

namespace {

Vec3_t P(double x, double y, double z) { return Vec3_t{x, y, z}; }

ClsCircle_t Circle(Vec3_t centre, Vec3_t axis, double radius) {
  ClsCircle_t c{};
  c.centre = centre;
  c.axis = axis;
  c.radius = radius;
  return c;
}

const Vec3_t kZ = P(0, 0, 1);

// Owns the array and frees it when the test returns, also when an ASSERT leaves early.
struct Points {
  Array_t* a = nullptr;
  Points() { ArrayCreate(static_cast<int>(sizeof(Vec3_t)), 10, 10, &a); }
  ~Points() { ArrayFree(a); }
  Vec3_t At(int i) const { return *static_cast<const Vec3_t*>(ArrayAt(a, i)); }
};

TEST(ClsArcPoints, QuarterCircleAtOneHundredthGivesEighteenPoints) {
  const ClsCircle_t c = Circle(P(0, 0, 0), kZ, 10);
  const Vec3_t s = P(10, 0, 0), e = P(0, 10, 0);
  Points pts;
  ASSERT_EQ(ClsArcToPoints(0.01, &c, &s, &e, pts.a), 0);
  // A chord that leaves a radius of 10 by 0.01 spans 2 * acos(0.999), about 0.0894 radians. The
  // sweep of pi/2 holds 17.56 of these, cut down to 17 segments, which makes 18 points with both
  // ends.
  ASSERT_EQ(ArrayCount(pts.a), 18);
  EXPECT_EQ(pts.At(0).x, 10);
  EXPECT_EQ(pts.At(17).y, 10);
  for (int i = 1; i < 17; ++i) {
    const Vec3_t p = pts.At(i);
    EXPECT_NEAR(std::hypot(p.x, p.y), 10, 1e-12);
    EXPECT_NEAR(std::atan2(p.y, p.x), (kPi / 2) * i / 17, 1e-12);
    EXPECT_EQ(p.z, 0);
  }
}

TEST(ClsArcPoints, ToleranceZeroGivesThreeSegments) {
  const ClsCircle_t c = Circle(P(0, 0, 0), kZ, 10);
  const Vec3_t s = P(10, 0, 0), e = P(0, 10, 0);
  Points pts;
  // Zero, a tolerance above the radius and NaN all fall back to 3 segments, so 4 points. The array
  // still holds the points of the run before, and the count staying at 4 shows that each
  // successful call replaces them instead of adding to them.
  for (double tol : {0.0, 25.0, std::nan("")}) {
    ASSERT_EQ(ClsArcToPoints(tol, &c, &s, &e, pts.a), 0);
    EXPECT_EQ(ArrayCount(pts.a), 4) << tol;
  }
}

TEST(ClsArcPoints, EqualStartAndEndIsAFullCircle) {
  const ClsCircle_t c = Circle(P(1, 1, 0), kZ, 2);
  const Vec3_t s = P(3, 1, 0);
  double sweep = 0;
  ASSERT_EQ(ClsArcSweep(&c, &s, &s, &sweep), 0);
  EXPECT_DOUBLE_EQ(sweep, kTwoPi);
  Points pts;
  ASSERT_EQ(ClsArcToPoints(0.5, &c, &s, &s, pts.a), 0);
  // Radius 2 and tolerance 0.5 give a step of 2 * acos(0.75), about 1.45 radians, and so 4
  // segments. The count must be even, or no point would lie exactly halfway.
  const int n = ArrayCount(pts.a) - 1;
  // Halfway round lies opposite the start.
  ASSERT_EQ(n % 2, 0);
  EXPECT_NEAR(pts.At(n / 2).x, -1, 1e-12);
}

TEST(ClsArcPoints, ClockwiseAxisSweepsTheOtherWay) {
  const ClsCircle_t c = Circle(P(0, 0, 0), P(0, 0, -1), 10);
  const Vec3_t s = P(10, 0, 0), e = P(0, 10, 0);
  double sweep = 0;
  ASSERT_EQ(ClsArcSweep(&c, &s, &e, &sweep), 0);
  // From +X to +Y is a quarter turn about +Z, so about -Z it is the remaining three quarters.
  EXPECT_NEAR(sweep, 1.5 * kPi, 1e-12);
}

TEST(ClsArcPoints, PointOnTheCentreFailsAndLeavesTheArray) {
  const ClsCircle_t c = Circle(P(0, 0, 0), kZ, 10);
  const Vec3_t s = P(0, 0, 0), e = P(0, 10, 0);
  Points pts;
  const Vec3_t mark = P(7, 7, 7);
  // A point already in the array shows that a failed call neither empties it nor adds to it.
  ArrayAdd(&mark, pts.a);
  EXPECT_EQ(ClsArcToPoints(0.01, &c, &s, &e, pts.a), ERR_DEGENERATE);
  ASSERT_EQ(ArrayCount(pts.a), 1);
  EXPECT_EQ(pts.At(0).x, 7);
}

TEST(ClsArcPoints, HelicalArcRisesAlongTheSweep) {
  const ClsCircle_t c = Circle(P(0, 0, 0), kZ, 10);
  const Vec3_t s = P(10, 0, 0), e = P(-10, 0, 4);
  Points pts;
  ASSERT_EQ(ClsArcToPoints(0.01, &c, &s, &e, pts.a), 0);
  const int n = ArrayCount(pts.a) - 1;
  for (int i = 0; i <= n; ++i) {
    const Vec3_t p = pts.At(i);
    const double angle = kPi * i / n;
    EXPECT_NEAR(p.z, 4.0 * angle / kPi, 1e-12) << i;
    EXPECT_NEAR(std::hypot(p.x, p.y), 10, 1e-9) << i;
  }
}

TEST(ClsArcPoints, SampleCountStaysBetweenSixAndOneHundred) {
  double saved = 0;
  // The chord tolerance is a shared setting and not an argument of ClsArcSamplePoints, so the old
  // value is kept and put back at the end.
  TolGet(TOL_SLOT_CHORD, &saved);
  const Vec3_t s = P(1, 0, 0), e = P(0, 1, 0);
  const struct {
    double radius, tol;
    int32_t count;
  } cases[] = {
      {1, 0.01, 17},      // floor(sqrt(200) * 0.75 * pi / 2) = 16 segments
      {1, 10, 6},         // tiny: the minimum
      {1e6, 1e-6, 100},   // huge: the maximum
      {1, 0, 100},        // zero tolerance: the maximum
  };
  for (const auto& c : cases) {
    TolSet(TOL_SLOT_CHORD, c.tol);
    const ClsCircle_t circle = Circle(P(0, 0, 0), kZ, c.radius);
    Array_t* pts = nullptr;
    int32_t count = -1;
    ASSERT_EQ(ClsArcSamplePoints(&circle, &s, &e, &count, &pts), 0);
    // For radius 1 and tolerance 0.01 this is sqrt(200) * 0.75 * pi / 2, about 16.66, cut to 16
    // segments and so 17 points. A zero tolerance makes q infinite; the limits are therefore
    // tested on the double, before the cast, because an infinite value has no int32_t to become.
    const double q = std::floor(std::sqrt(c.radius / (0.5 * c.tol)) * 0.75 * kPi / 2);
    const int32_t expected = q < 5 ? 6 : (q >= 100 ? 100 : static_cast<int32_t>(q) + 1);
    EXPECT_EQ(count, expected) << c.radius << " " << c.tol;
    EXPECT_EQ(ArrayCount(pts), count);
    EXPECT_GE(count, 6);
    EXPECT_LE(count, 100);
    ArrayFree(pts);
  }
  TolSet(TOL_SLOT_CHORD, saved);
}

TEST(ClsArcPoints, SampleWithoutEndsDoesNothing) {
  const ClsCircle_t c = Circle(P(0, 0, 0), kZ, 1);
  const Vec3_t s = P(1, 0, 0);
  Array_t* pts = nullptr;
  int32_t count = 5;
  EXPECT_EQ(ClsArcSamplePoints(&c, &s, nullptr, &count, &pts), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(pts, nullptr);
}

class ClsLinearize : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ClsCreate(&doc_), 0);
    doc_->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  }
  void TearDown() override { ClsDestroy(&doc_); }
  // GOTO start, CIRCLE, optional marker, GOTO end, GOTO (20, 20, 0).
  void Arc(Vec3_t centre, Vec3_t axis, double r, Vec3_t s, Vec3_t e, bool marker) {
    ASSERT_EQ(ClsAddGoto(&s, nullptr, doc_), 0);
    ASSERT_EQ(ClsAddCircleCentre(&centre, &axis, r, doc_, nullptr), 0);
    if (marker) {
      ASSERT_EQ(ClsAddMarker(CLS_MK_CUT, doc_), 0);
    }
    ASSERT_EQ(ClsAddGoto(&e, nullptr, doc_), 0);
    const Vec3_t after = P(20, 20, 0);
    ASSERT_EQ(ClsAddGoto(&after, nullptr, doc_), 0);
  }
  int Count(int32_t type) {
    int n = 0;
    for (CLSToolOp_t* r : Records(doc_)) n += r->type == type ? 1 : 0;
    return n;
  }
  ClsDocument_t* doc_ = nullptr;
};

TEST_F(ClsLinearize, AllArcsReplacesTheQuarterCircleByItsInnerPoints) {
  Arc(P(0, 0, 0), kZ, 10, P(10, 0, 0), P(0, 10, 0), false);
  ASSERT_EQ(ClsLinearizeAllArcs(0.01, &doc_), 0);
  EXPECT_EQ(Count(CLS_REC_CIRCLE), 0);
  // 16 inner points between the two GOTOs, plus the GOTO after.
  EXPECT_EQ(Count(CLS_REC_GOTO), 2 + 16 + 1);
  const auto recs = Records(doc_);
  EXPECT_EQ(ClsMovePoint(recs.front())->x, 10);
  EXPECT_EQ(ClsMovePoint(recs[17])->y, 10);
}

TEST_F(ClsLinearize, MarkerBetweenArcAndEndGoesBeforeTheInsertedPoints) {
  Arc(P(0, 0, 0), kZ, 10, P(10, 0, 0), P(0, 10, 0), true);
  ASSERT_EQ(ClsLinearizeArcsEx(1.0, &doc_, 0), 0);
  const auto recs = Records(doc_);
  EXPECT_EQ(recs[1]->type, CLS_REC_MARKER);
  EXPECT_EQ(recs[2]->type, CLS_REC_GOTO);
}

TEST_F(ClsLinearize, KeepFlagKeepsArcsAboutFrameAxes) {
  // The axis points along -Z, so the direction opposite to a frame axis counts as a frame axis
  // too.
  Arc(P(0, 0, 0), P(0, 0, -1), 10, P(10, 0, 0), P(0, 10, 0), true);
  const std::string before = ClsDescribe(doc_);
  ASSERT_EQ(ClsLinearizeArcsEx(0.01, &doc_, 1), 0);
  // Kept at once: the marker stays after the CIRCLE.
  EXPECT_EQ(ClsDescribe(doc_), before);
  ASSERT_EQ(ClsClear(doc_), 0);
  const double k = 1 / std::sqrt(2.0);
  // Tilted 45 degrees between Y and Z, this axis matches no frame axis, so the flag does not keep
  // the arc. The end point is chosen square to the axis: 10k * k - 10k * k = 0.
  Arc(P(0, 0, 0), P(0, k, k), 10, P(10, 0, 0), P(0, 10 * k, -10 * k), false);
  ASSERT_EQ(ClsLinearizeArcsEx(0.01, &doc_, 1), 0);
  EXPECT_EQ(Count(CLS_REC_CIRCLE), 0);
}

TEST_F(ClsLinearize, ArcsModeOneKeepsLongArcsWithTheMarkerBeforeThem) {
  Arc(P(0, 0, 0), kZ, 10, P(10, 0, 0), P(0, 10, 0), true);
  ASSERT_EQ(ClsLinearizeArcs(1, 0.01, 0.02, doc_), 0);
  // The arc is 10 * pi/2, about 15.7, long and is kept. Unlike an arc kept by the flag of
  // ClsLinearizeArcsEx, it has its marker moved ahead of the CIRCLE.
  EXPECT_EQ(ClsDescribe(doc_), "G(10,0,0) M101 C G(0,10,0) G(20,20,0)");
}

TEST_F(ClsLinearize, ArcsModeOneTurnsATinyArcIntoAStraightMove) {
  // Arc length 0.01 * pi/2 is below the tolerance 0.1; it spans one step.
  Arc(P(0, 0, 0), kZ, 0.01, P(0.01, 0, 0), P(0, 0.01, 0), true);
  ASSERT_EQ(ClsLinearizeArcs(1, 0.1, 0.2, doc_), 0);
  EXPECT_EQ(ClsDescribe(doc_), "G(0.01,0,0) M101 G(0,0.01,0) G(20,20,0)");
}

TEST_F(ClsLinearize, ArcsModeZeroComparesTheRadius) {
  Arc(P(0, 0, 0), kZ, 10, P(10, 0, 0), P(0, 10, 0), false);
  ASSERT_EQ(ClsLinearizeArcs(0, 0.01, 10, doc_), 0);  // radius not above the limit
  EXPECT_EQ(Count(CLS_REC_CIRCLE), 0);
  EXPECT_EQ(Count(CLS_REC_GOTO), 19);
  ASSERT_EQ(ClsClear(doc_), 0);
  Arc(P(0, 0, 0), kZ, 10, P(10, 0, 0), P(0, 10, 0), false);
  ASSERT_EQ(ClsLinearizeArcs(0, 0.01, 9.5, doc_), 0);
  EXPECT_EQ(Count(CLS_REC_CIRCLE), 1);
}

TEST_F(ClsLinearize, ByAngleKeepsWideArcsAndReplacesNarrowOnes) {
  Arc(P(0, 0, 0), kZ, 10, P(10, 0, 0), P(0, 10, 0), true);
  ASSERT_EQ(ClsLinearizeArcsByAngle(0.01, 1.0, doc_), 0);  // pi/2 > 1: kept
  EXPECT_EQ(ClsDescribe(doc_), "G(10,0,0) M101 C G(0,10,0) G(20,20,0)");
  ASSERT_EQ(ClsLinearizeArcsByAngle(0.01, 2.0, doc_), 0);
  EXPECT_EQ(Count(CLS_REC_CIRCLE), 0);
  // A three-quarter turn opens by pi/2 as well.
  ASSERT_EQ(ClsClear(doc_), 0);
  Arc(P(0, 0, 0), kZ, 10, P(0, 10, 0), P(10, 0, 0), false);
  ASSERT_EQ(ClsLinearizeArcsByAngle(0.01, 1.6, doc_), 0);
  EXPECT_EQ(Count(CLS_REC_CIRCLE), 0);
  // From (0,10) to (10,0) about +Z is 270 degrees. The limit 1.6 is held against the 90 degrees
  // between the two radii, yet the points follow the long way round: a quarter turn would give
  // just 19 GOTOs.
  EXPECT_GT(Count(CLS_REC_GOTO), 25);
}

TEST_F(ClsLinearize, ArcBeforeAnyMoveOrWithoutEndStays) {
  const Vec3_t c = P(0, 0, 0);
  ASSERT_EQ(ClsAddCircleCentre(&c, &kZ, 10, doc_, nullptr), 0);
  const Vec3_t a = P(10, 0, 0);
  ASSERT_EQ(ClsAddGoto(&a, nullptr, doc_), 0);
  // The first CIRCLE has no move before it and so no start; this one is followed by a marker alone
  // and has no end. The marker must still stand behind it after each of the three calls below.
  ASSERT_EQ(ClsAddCircleCentre(&c, &kZ, 10, doc_, nullptr), 0);
  ASSERT_EQ(ClsAddMarker(CLS_MK_CUT, doc_), 0);
  const std::string before = ClsDescribe(doc_);
  ASSERT_EQ(ClsLinearizeAllArcs(0.01, &doc_), 0);
  EXPECT_EQ(ClsDescribe(doc_), before);
  ASSERT_EQ(ClsLinearizeArcs(1, 0.01, 0.02, doc_), 0);
  EXPECT_EQ(ClsDescribe(doc_), before);
  ASSERT_EQ(ClsLinearizeArcsByAngle(0.01, 0.1, doc_), 0);
  EXPECT_EQ(ClsDescribe(doc_), before);
}

TEST_F(ClsLinearize, DegenerateArcFailsAndKeepsEveryRecord) {
  Arc(P(0, 0, 0), kZ, 10, P(10, 0, 0), P(0, 10, 0), false);
  Arc(P(0, 0, 0), kZ, 10, P(0, 0, 0), P(0, 10, 0), true);  // starts on its centre
  ASSERT_EQ(ClsLinearizeAllArcs(0.01, &doc_), ERR_DEGENERATE);
  // The first arc was replaced; the second and everything after it stand.
  const std::string s = ClsDescribe(doc_);
  // The marker still follows the CIRCLE here, so an arc that fails does not get its marker moved
  // either.
  const std::string tail = "G(20,20,0) G(0,0,0) C M101 G(0,10,0) G(20,20,0)";
  ASSERT_GT(s.size(), tail.size());
  EXPECT_EQ(s.substr(s.size() - tail.size()), tail);
  EXPECT_EQ(s.substr(0, 9), "G(10,0,0)");
  EXPECT_EQ(Count(CLS_REC_CIRCLE), 1);
}

TEST_F(ClsLinearize, NullArguments) {
  EXPECT_EQ(ClsLinearizeArcsEx(0.01, nullptr, 0), ERR_EMPTY);
  ClsDocument_t* none = nullptr;
  // A null document behind a valid pointer means nothing to do, while a null pointer to the
  // document pointer is an error.
  EXPECT_EQ(ClsLinearizeArcsEx(0.01, &none, 0), 0);
  EXPECT_EQ(ClsLinearizeArcs(1, 0.01, 0.02, nullptr), ERR_EMPTY);
  EXPECT_EQ(ClsLinearizeArcsByAngle(0.01, 1, nullptr), ERR_EMPTY);
}

// Tightening the tolerance never coarsens an arc: from the radius down to
// 1e-300 the point counts only grow, to kClsMaxArcSegments where the step
// cannot be told from zero, and no count below that limit is coarser than
// the tolerance asks (judged on the points themselves).
TEST(ClsArcPoints, PointCountsNeverFallAsTheToleranceTightens) {
  const double radius = 10;
  const ClsCircle_t c = Circle(P(0, 0, 0), kZ, radius);
  const Vec3_t s = P(radius, 0, 0), e = P(0, radius, 0);
  std::vector<double> tolerances = {radius, 5, 1, 0.1, 0.01, 1e-3, 1e-4, 1e-6, 1e-8, 1e-10, 1e-12};
  for (double t : {1e-13, 1e-14, 1e-15, 1e-16, 1e-17, 1e-20, 1e-50, 1e-100, 1e-200, 1e-300}) tolerances.push_back(t);
  int previous = 0;
  Points pts;
  for (double tol : tolerances) {
    ASSERT_EQ(ClsArcToPoints(tol, &c, &s, &e, pts.a), 0) << tol;
    const int count = ArrayCount(pts.a);
    EXPECT_GE(count, previous) << tol;
    EXPECT_LE(count, kClsMaxArcSegments + 1) << tol;
    previous = count;
    // Counts up to 4 come from the three-segment minimum and the top count from the upper limit,
    // so neither says anything about the tolerance.
    if (count > 4 && count <= kClsMaxArcSegments) {
      // The count truncates sweep / step: one segment more would keep every
      // chord within the tolerance. Judged on the points: the largest gap
      // between a chord's middle and the arc, shrunk to one more segment.
      double worst = 0;
      for (int i = 0; i + 1 < count; ++i) {
        const Vec3_t a = pts.At(i), b = pts.At(i + 1);
        const double mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
        worst = std::max(worst, radius - std::hypot(mx, my));
      }
      const double segments = count - 1;
      // The gap between chord and arc shrinks with the square of the chord's length. At tolerance
      // 0.01 there are 17 segments with a gap of about 0.01067; times (17/18) squared that is
      // about 0.0095, within 0.01.
      const double finer = worst * (segments / (segments + 1)) * (segments / (segments + 1));
      EXPECT_LE(finer, tol * (1 + 1e-6) + 1e-13) << tol;
    }
  }
  EXPECT_EQ(previous, kClsMaxArcSegments + 1);
}

// ---- Helical and spiral arcs --------------------------------------------------------

TEST(ClsHelixArc, TurnsAreTheRevolutionsRoundedUp) {
  struct Row {
    int32_t type;
    double lead, total;
    double revolutions;
    int32_t turns;
  };
  // Revolutions are total / lead: 2.3 gives 3 turns and 0.25 gives 1, but 3.000000000001 stays at
  // 3, as so small a rest opens no further turn. A helix lead that is negative or as small as 1e-7
  // gives 0 revolutions and one turn. A spiral may have a negative lead, and -4 revolutions still
  // make 4 turns. The last row has 1e8 revolutions and stops at one above the limit.
  const Row rows[] = {
      {CLS_REC_HELIX, 2, 6, 3, 3},           {CLS_REC_HELIX, 1, 2.3, 2.3, 3},
      {CLS_REC_HELIX, 1, 0.25, 0.25, 1},     {CLS_REC_HELIX, 0.1, 0.3000000000001, 3.000000000001, 3},
      {CLS_REC_HELIX, 1e-7, 5, 0, 1},        {CLS_REC_HELIX, -1, 3, 0, 1},
      {CLS_REC_SPIRAL, 1, 3, 3, 3},          {CLS_REC_SPIRAL, -0.5, -2, 4, 4},
      {CLS_REC_SPIRAL, -0.5, 2, -4, 4},      {CLS_REC_SPIRAL, 0, 2, 0, 1},
      {CLS_REC_CIRCLE, 1, 3, 0, 1},          {CLS_REC_HELIX, 1e-5, 1e3, 1e8, kClsMaxHelixTurns + 1},
  };
  for (const Row& r : rows) {
    const ClsHelix_t h{r.lead, r.total};
    EXPECT_NEAR(ClsHelixRevolutions(r.type, &h), r.revolutions, 1e-9 * std::fabs(r.revolutions)) << r.lead;
    EXPECT_EQ(ClsHelixTurns(r.type, &h), r.turns) << r.lead << " " << r.total;
  }
  EXPECT_EQ(ClsHelixRevolutions(CLS_REC_HELIX, nullptr), 0.0);
  EXPECT_EQ(ClsHelixTurns(CLS_REC_HELIX, nullptr), 1);
}

// Judged on the points: the angle they turn through about the axis, the
// distance from it and the height along it in proportion to that angle,
// every chord within the tolerance of the curve.
TEST(ClsHelixArc, PointsTurnEveryTurnWithinTheTolerance) {
  struct Row {
    const char* what;
    Vec3_t axis;
    Vec3_t start, end;
    // The revolutions rounded up. The end point settles how far the last turn goes: 3 turns with
    // the end a quarter round from the start make 2.25.
    int32_t turns;
    double angle;  // the turn the points must make, radians
  };
  const double kTurn = 2 * kPi;
  const Row rows[] = {
      {"three whole turns down", kZ, P(3, 0, 20.5), P(3, 0, 14.5), 3, 3 * kTurn},
      {"two turns and a quarter", kZ, P(5, 0, 3), P(0, 5, 0.75), 3, 2.25 * kTurn},
      {"clockwise, one turn and a half", P(0, 0, -1), P(4, 0, 1), P(-4, 0, 0), 2, 1.5 * kTurn},
      {"a spiral out, four turns", kZ, P(2, 0, 0), P(6, 0, 0), 4, 4 * kTurn},
      {"a spiral in about a tilted axis", P(0, 1, 1), P(7, 0, 0), P(0, 2, -2), 2, 1.25 * kTurn},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The radius 5 differs from that of the starts at 3, 4, 2 and 7, so the distances checked
    // below must come from the end points and not from the circle.
    const ClsCircle_t c = Circle(P(0, 0, 0), r.axis, 5);
    const double tol = 1e-3;
    Points pts;
    ASSERT_EQ(ClsHelixArcToPoints(tol, &c, r.turns, &r.start, &r.end, pts.a), ERR_OK);
    const int n = ArrayCount(pts.a);
    ASSERT_GE(n, 4);
    EXPECT_EQ(pts.At(0).x, r.start.x);
    EXPECT_EQ(pts.At(n - 1).z, r.end.z);
    // Coordinates about the unit axis: along it, and in its plane.
    const double al = std::sqrt(r.axis.x * r.axis.x + r.axis.y * r.axis.y + r.axis.z * r.axis.z);
    const Vec3_t u = P(r.axis.x / al, r.axis.y / al, r.axis.z / al);
    auto along = [&](const Vec3_t& p) { return p.x * u.x + p.y * u.y + p.z * u.z; };
    auto inPlane = [&](const Vec3_t& p) {
      const double h = along(p);
      return P(p.x - h * u.x, p.y - h * u.y, p.z - h * u.z);
    };
    auto length = [](const Vec3_t& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); };
    const double r0 = length(inPlane(r.start)), r1 = length(inPlane(r.end));
    const double h0 = along(r.start), h1 = along(r.end);
    double turned = 0, worst = 0;
    for (int i = 1; i < n; ++i) {
      const Vec3_t a = inPlane(pts.At(i - 1)), b = inPlane(pts.At(i));
      const Vec3_t cross = P(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
      // The signed angle from one point to the next about the axis. A step back, or one beyond
      // half a turn, would come out negative and spoil the sum, and it is the sum that tells 2.25
      // turns from a mere quarter.
      const double step = std::atan2(along(cross), a.x * b.x + a.y * b.y + a.z * b.z);
      ASSERT_GT(step, 0) << "point " << i;
      turned += step;
      const double f = turned / r.angle;
      // Radius and height both run linearly with the angle: on the spiral out from 2 to 6, two of
      // the four turns bring the radius to 4.
      EXPECT_NEAR(length(b), r0 + (r1 - r0) * f, 1e-9) << "point " << i;
      EXPECT_NEAR(along(pts.At(i)), h0 + (h1 - h0) * f, 1e-9) << "point " << i;
      // The chord's middle off the curve at the middle angle (the radius
      // there interpolated as the points are), judged as the plain arc's
      // points are: one segment more would keep it within the tolerance.
      const double mid = 0.5 * (length(a) + length(b));
      worst = std::max(worst, mid - mid * std::cos(step / 2));
    }
    const double segments = n - 1, finer = segments / (segments + 1);
    EXPECT_LE(worst * finer * finer, tol * (1 + 1e-9));
    EXPECT_NEAR(turned, r.angle, 1e-9);
  }
  // Refused, the array as it was: turns out of range, a start on the axis.
  const ClsCircle_t c = Circle(P(0, 0, 0), kZ, 5);
  // The point named centre is 3 above the circle's centre but still on its axis, where there is no
  // direction to measure an angle from.
  const Vec3_t s = P(5, 0, 0), e = P(0, 5, 0), centre = P(0, 0, 3);
  Points pts;
  ASSERT_EQ(ClsArcToPoints(0.01, &c, &s, &e, pts.a), ERR_OK);
  const int before = ArrayCount(pts.a);
  EXPECT_EQ(ClsHelixArcToPoints(0.01, &c, 0, &s, &e, pts.a), ERR_BAD_ARG);
  // ClsHelixTurns returns this same count when there are too many revolutions, so such a helix is
  // refused here and not cut short.
  EXPECT_EQ(ClsHelixArcToPoints(0.01, &c, kClsMaxHelixTurns + 1, &s, &e, pts.a), ERR_BAD_ARG);
  EXPECT_EQ(ClsHelixArcToPoints(0.01, &c, 2, &centre, &e, pts.a), ERR_DEGENERATE);
  EXPECT_EQ(ClsHelixArcToPoints(0.01, nullptr, 2, &s, &e, pts.a), ERR_BAD_ARG);
  EXPECT_EQ(ArrayCount(pts.a), before);
}

}  // namespace
