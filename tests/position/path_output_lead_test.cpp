// Lead geometry against analytic answers: angled lines, vertical arcs and
// connectors on their circles and spheres, tangent where they meet the pass,
// chords within the tolerance; lifts, the retry gate and the rotation about
// the vertical.
#include "position/PathOutputLead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/tol.h"

namespace {

// Owns an Array_t of Vec3_t for a scope. The lead functions write into it, and Add() puts in input
// points or an old one that a call has to clear.
struct OwnedArray {
  Array_t* a = nullptr;
  OwnedArray() { EXPECT_EQ(ArrayCreate(static_cast<int>(sizeof(Vec3_t)), 20, 20, &a), ERR_OK); }
  ~OwnedArray() { ArrayFree(a); }
  std::vector<Vec3_t> Points() const {
    std::vector<Vec3_t> out;
    for (int i = 0; i < ArrayCount(a); ++i) out.push_back(*static_cast<const Vec3_t*>(ArrayAt(a, i)));
    return out;
  }
  void Add(const Vec3_t& p) { EXPECT_EQ(ArrayAdd(&p, a), ERR_OK); }
};

Vec3_t Sub(const Vec3_t& a, const Vec3_t& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Len(const Vec3_t& a) { return std::sqrt(Dot(a, a)); }

void ExpectNear(const Vec3_t& got, const Vec3_t& want, double eps = 1e-12) {
  EXPECT_NEAR(got.x, want.x, eps);
  EXPECT_NEAR(got.y, want.y, eps);
  EXPECT_NEAR(got.z, want.z, eps);
}

// Every point on the sphere about c of radius r, and no chord farther than
// the tolerance from its arc (the sagitta of the angle it spans).
void ExpectOnArc(const std::vector<Vec3_t>& pts, const Vec3_t& c, double r, double tol) {
  ASSERT_GE(pts.size(), 3u);
  for (size_t i = 0; i < pts.size(); ++i) {
    // The tolerance grows with the radius, as rounding does: 5e-12 for r = 5 and 1e-6 for r = 1e6.
    EXPECT_NEAR(Len(Sub(pts[i], c)), r, 1e-12 * std::fmax(1.0, r)) << i;
    if (i == 0) continue;
    const Vec3_t a = Sub(pts[i - 1], c), b = Sub(pts[i], c);
    // Rounding can push the cosine of two close radii just over 1, where acos returns NaN and the
    // check below would fail on a good arc.
    const double cosAngle = std::fmin(1.0, Dot(a, b) / (Len(a) * Len(b)));
    // Half the angle between the two radii gives the sagitta. For r = 5 and a tolerance of 0.01 a
    // chord may span 2 * acos(0.998) = 0.1265, so a quarter circle needs at least 13 chords.
    const double sagitta = r * (1.0 - std::cos(0.5 * std::acos(cosAngle)));
    EXPECT_LT(sagitta, tol) << i;
  }
}

// ---- Angled line -------------------------------------------------------------

struct AngledCase {
  // Becomes the test's name through the generator at the end of the table, so it has to be unique
  // and made of letters and digits.
  const char* name;
  int32_t atExit;
  Vec3_t direction;
  // The angle is in degrees above the horizontal, and h is the link height. The point above takes
  // the higher of h and the outer end's z: z 7 with h 0 gives 7, z -1 with h 5 gives 5.
  double angle, length, h;
  Vec3_t wantEnd, wantAbove;
};

class AngledLineTable : public ::testing::TestWithParam<AngledCase> {};

TEST_P(AngledLineTable, OuterEndAndPointAbove) {
  const AngledCase& c = GetParam();
  const Vec3_t P{1, 2, 3};
  Vec3_t above{}, end{};
  PathOutputLeadAngledLine(c.atExit, &P, &c.direction, c.h, c.angle, c.length, &above, &end);
  ExpectNear(end, c.wantEnd, 1e-9);
  ExpectNear(above, c.wantAbove, 1e-9);
}

const double kS30 = 0.5, kC30 = std::sqrt(3.0) / 2;

// Only the horizontal heading of the pass counts, scaled to length 1: (0.6, 0, 0.8) with length 4
// ends at x = 1 + 4 = 5, not 3.4. The entry at 30 degrees goes back 2 * 0.866 to y = 0.268 and up
// 2 * 0.5 to z = 4. Without a heading or a usable length or angle the end stays at P, and the
// point above is straight over it at h.
INSTANTIATE_TEST_SUITE_P(
    Cases, AngledLineTable,
    ::testing::Values(
        AngledCase{"NinetyRisesStraightUp", 1, {1, 0, 0}, 90, 4, 0, {1, 2, 7}, {1, 2, 7}},
        AngledCase{"ZeroRunsAlongThePass", 1, {1, 0, 0}, 0, 4, 10, {5, 2, 3}, {5, 2, 10}},
        AngledCase{"EntryRunsBackwards", 0, {0, 1, 0}, 30, 2, 0, {1, 2 - 2 * kC30, 3 + 2 * kS30},
                   {1, 2 - 2 * kC30, 3 + 2 * kS30}},
        AngledCase{"MinusNinetyGoesDown", 1, {1, 0, 0}, -90, 4, 5, {1, 2, -1}, {1, 2, 5}},
        AngledCase{"ThreeSixtyIsZero", 1, {1, 0, 0}, 360, 4, 0, {5, 2, 3}, {5, 2, 3}},
        AngledCase{"SlopedPassUsesItsHorizontalPart", 1, {0.6, 0, 0.8}, 0, 4, 0, {5, 2, 3}, {5, 2, 3}},
        AngledCase{"VerticalPassGivesThePassPoint", 1, {0, 0, -1}, 30, 4, 9, {1, 2, 3}, {1, 2, 9}},
        AngledCase{"ZeroLength", 1, {1, 0, 0}, 30, 0, 9, {1, 2, 3}, {1, 2, 9}},
        AngledCase{"NegativeLength", 1, {1, 0, 0}, 30, -2, 9, {1, 2, 3}, {1, 2, 9}},
        AngledCase{"NaNLength", 1, {1, 0, 0}, 30, std::nan(""), 9, {1, 2, 3}, {1, 2, 9}},
        AngledCase{"NaNAngle", 1, {1, 0, 0}, std::nan(""), 2, 9, {1, 2, 3}, {1, 2, 9}},
        AngledCase{"ZeroDirectionStaysAtThePass", 1, {0, 0, 0}, 30, 2, 9, {1, 2, 3}, {1, 2, 9}},
        AngledCase{"HugeLength", 1, {1, 0, 0}, 0, 1e6, 0, {1e6 + 1, 2, 3}, {1e6 + 1, 2, 3}}),
    [](const ::testing::TestParamInfo<AngledCase>& info) { return std::string(info.param.name); });

// ---- Vertical arc ------------------------------------------------------------

TEST(PathOutputLeadVerticalArc, ExitArcIsAQuarterCircleTangentAtThePassAndVerticalAtItsEnd) {
  OwnedArray pts;
  const Vec3_t P{1, 2, 3}, D{1, 0, 0};
  Vec3_t above{0, 0, 0};
  ASSERT_EQ(PathOutputLeadVerticalArc(1, 0.01, &P, &D, 2, 5, &above, pts.a), ERR_OK);
  const std::vector<Vec3_t> p = pts.Points();
  const Vec3_t c{1, 2, 8};
  ExpectOnArc(p, c, 5, 0.01);
  ExpectNear(p.front(), P);
  ExpectNear(p.back(), {6, 2, 8});
  // Radius at P is perpendicular to the pass, at the end horizontal.
  EXPECT_NEAR(Dot(Sub(p.front(), c), D), 0, 1e-12);
  EXPECT_NEAR(Sub(p.back(), c).z, 0, 1e-12);
  // In the vertical plane of the pass.
  for (const Vec3_t& q : p) EXPECT_NEAR(q.y, 2, 1e-12);
  // h below the top: above is the outer end, 5 above P.
  ExpectNear(above, {6, 2, 8});
}

// The entry arc goes back from P along -Y and ends at (0, -2, 2). The link height of 20 is over
// that 2, so the point above keeps the end's x and y and takes 20.
TEST(PathOutputLeadVerticalArc, EntryArcRunsBackAndAboveTakesTheHigherHeight) {
  OwnedArray pts;
  const Vec3_t P{0, 0, 0}, D{0, 1, 0};
  Vec3_t above{};
  ASSERT_EQ(PathOutputLeadVerticalArc(0, 0.001, &P, &D, 20, 2, &above, pts.a), ERR_OK);
  const std::vector<Vec3_t> p = pts.Points();
  ExpectOnArc(p, {0, 0, 2}, 2, 0.001);
  ExpectNear(p.back(), {0, -2, 2});
  ExpectNear(above, {0, -2, 20});
}

// The pass falls along (0.6, 0, -0.8), and the unit vector square to it that points up is (0.8, 0,
// 0.6). Three times that gives the centre (2.4, 0, 1.8), which is not straight over P.
TEST(PathOutputLeadVerticalArc, SlopedPassStaysOnItsCircle) {
  OwnedArray pts;
  const Vec3_t P{0, 0, 0}, D{0.6, 0, -0.8};
  Vec3_t above{};
  ASSERT_EQ(PathOutputLeadVerticalArc(1, 0.005, &P, &D, 0, 3, &above, pts.a), ERR_OK);
  const std::vector<Vec3_t> p = pts.Points();
  // Centre along D x (Z x D) / |...| from P: perpendicular to D in the plane.
  const Vec3_t c{3 * 0.8, 0, 3 * 0.6};
  ExpectOnArc(p, c, 3, 0.005);
  EXPECT_NEAR(Dot(Sub(p.front(), c), D), 0, 1e-12);
}

TEST(PathOutputLeadVerticalArc, NoArcForVerticalPassesOrBadRadiiAndBadTolerancesRefused) {
  OwnedArray pts;
  // A point left from before: the count of 0 after the call shows that the array is emptied even
  // when there is no arc.
  pts.Add({9, 9, 9});
  const Vec3_t P{1, 2, 3}, up{0, 0, 1}, D{1, 0, 0};
  Vec3_t above{7, 7, 7};
  EXPECT_EQ(PathOutputLeadVerticalArc(1, 0.01, &P, &up, 5, 5, &above, pts.a), ERR_OK);
  EXPECT_EQ(ArrayCount(pts.a), 0);
  // Without an arc the call leaves this point as it was, so a caller has to give it a value
  // beforehand.
  ExpectNear(above, {7, 7, 7});
  // 5e-7 is positive but so small that it is treated like 0.
  for (double r : {0.0, -1.0, std::nan(""), 5e-7}) {
    EXPECT_EQ(PathOutputLeadVerticalArc(1, 0.01, &P, &D, 5, r, &above, pts.a), ERR_OK);
    EXPECT_EQ(ArrayCount(pts.a), 0);
  }
  for (double tol : {0.0, -1.0, std::nan("")})
    EXPECT_EQ(PathOutputLeadVerticalArc(1, tol, &P, &D, 5, 5, &above, pts.a), ERR_BAD_ARG);
  EXPECT_EQ(ArrayCount(pts.a), 0);
}

// At this size a chord may span 2 * acos(1 - 1e-8) = 2.83e-4, which makes at least 5554 chords.
// With a tolerance of 1e-9 it would be some 17.6 million; the call refuses that and also drops the
// points of the first arc.
TEST(PathOutputLeadVerticalArc, HugeRadiusIsRefinedWithinTheTolerance) {
  OwnedArray pts;
  const Vec3_t P{0, 0, 0}, D{1, 0, 0};
  Vec3_t above{};
  ASSERT_EQ(PathOutputLeadVerticalArc(1, 0.01, &P, &D, 0, 1e6, &above, pts.a), ERR_OK);
  ExpectOnArc(pts.Points(), {0, 0, 1e6}, 1e6, 0.01);
  // An arc that would need millions of points is refused.
  EXPECT_EQ(PathOutputLeadVerticalArc(1, 1e-9, &P, &D, 0, 1e6, &above, pts.a), ERR_BAD_ARG);
  EXPECT_EQ(ArrayCount(pts.a), 0);
}

// ---- Lifts -------------------------------------------------------------------

TEST(PathOutputLeadLift, LiftOfPointZeroZeroOneIsNoneAndOfPointZeroZeroOneOneIsOne) {
  MopEngageRetract_t er{};
  er.engageLiftFlag = 1;
  er.engageLiftHeight = 0.001;
  OwnedArray lift;
  const Vec3_t P{1, 1, 1};
  double h = 5;
  Vec3_t above{1, 1, 5};
  ASSERT_EQ(PathOutputEntryLift(&er, &P, nullptr, &h, &above, lift.a), ERR_OK);
  EXPECT_EQ(ArrayCount(lift.a), 0);
  // The limit is exclusive: 0.001 gives nothing, 0.0011 gives P, as no lead is passed, and (1, 1,
  // 1.0011). That top is below h = 5, so h and the point above stay.
  er.engageLiftHeight = 0.0011;
  ASSERT_EQ(PathOutputEntryLift(&er, &P, nullptr, &h, &above, lift.a), ERR_OK);
  ASSERT_EQ(ArrayCount(lift.a), 2);
  ExpectNear(lift.Points()[1], {1, 1, 1.0011});
  EXPECT_EQ(h, 5);
  ExpectNear(above, {1, 1, 5});
  er.engageLiftHeight = std::nan("");
  ASSERT_EQ(PathOutputEntryLift(&er, &P, nullptr, &h, &above, lift.a), ERR_OK);
  EXPECT_EQ(ArrayCount(lift.a), 0);
  er.engageLiftFlag = 0;
  er.engageLiftHeight = 3;
  ASSERT_EQ(PathOutputEntryLift(&er, &P, nullptr, &h, &above, lift.a), ERR_OK);
  EXPECT_EQ(ArrayCount(lift.a), 0);
}

TEST(PathOutputLeadLift, ExitLiftAboveTheLinkHeightRaisesItFromTheLeadsOuterEnd) {
  MopEngageRetract_t er{};
  er.retractLiftFlag = 1;
  er.retractLiftHeight = 4;
  er.engageLiftFlag = 1;  // the engage values are not read by the exit
  er.engageLiftHeight = 100;
  OwnedArray lead, lift;
  lead.Add({0, 0, 0});
  lead.Add({2, 0, 3});
  const Vec3_t P{0, 0, 0};
  double h = 5;
  Vec3_t above{};
  // The lift starts at the last lead point, (2, 0, 3), not at P. 3 + 4 = 7 is over the link height
  // of 5, so h is raised to 7 and the point above moves to the lift's top.
  ASSERT_EQ(PathOutputExitLift(&er, &P, lead.a, &h, &above, lift.a), ERR_OK);
  const std::vector<Vec3_t> l = lift.Points();
  ASSERT_EQ(l.size(), 2u);
  ExpectNear(l[0], {2, 0, 3});
  ExpectNear(l[1], {2, 0, 7});
  EXPECT_EQ(h, 7);
  ExpectNear(above, {2, 0, 7});
}

// ---- Connector ---------------------------------------------------------------

TEST(PathOutputLeadConnector, ArcLiesOnTheSphereOfTheChordAndBulgesAlongTheMeanDirection) {
  OwnedArray pts;
  const Vec3_t A{0, 0, 0}, B{10, 0, 0};
  Vec3_t dA{0, 0, 2}, dB{0, 0, 1};
  ASSERT_EQ(PathOutputLeadConnector(0.01, &A, &dA, &B, &dB, pts.a), ERR_OK);
  // dA went in with length 2: the call scales it to length 1 in the caller's own variable.
  ExpectNear(dA, {0, 0, 1});
  const std::vector<Vec3_t> p = pts.Points();
  ExpectOnArc(p, {5, 0, 0}, 5, 0.01);
  ExpectNear(p.front(), A);
  ExpectNear(p.back(), B);
  for (size_t i = 1; i + 1 < p.size(); ++i) EXPECT_GT(p[i].z, 0) << i;
}

TEST(PathOutputLeadConnector, DegenerateInputsGiveNoPoints) {
  OwnedArray pts;
  const Vec3_t A{0, 0, 0}, B{10, 0, 0};
  struct Case {
    Vec3_t b, dA, dB;
  };
  // In turn: a zero direction, both ends at one point, opposite directions whose mean vanishes,
  // and ends only 5e-7 apart. None of them is an error.
  for (const Case& c : {Case{B, {0, 0, 0}, {0, 0, 1}}, Case{A, {0, 0, 1}, {0, 0, 1}},
                        Case{B, {0, 0, 1}, {0, 0, -1}}, Case{{5e-7, 0, 0}, {0, 0, 1}, {0, 0, 1}}}) {
    Vec3_t dA = c.dA, dB = c.dB;
    EXPECT_EQ(PathOutputLeadConnector(0.01, &A, &dA, &c.b, &dB, pts.a), ERR_OK);
    EXPECT_EQ(ArrayCount(pts.a), 0);
  }
}

// ---- Retry gate and rotation -------------------------------------------------

TEST(PathOutputLeadRetryGate, RetriesOnlyLeadsWithHorizontalExtent) {
  double chord = 0;
  // The gate measures against the global chord tolerance, so the distances below are multiples of
  // the value read here rather than fixed numbers.
  ASSERT_EQ(TolGet(TOL_SLOT_CHORD, &chord), ERR_OK);
  OwnedArray lead, lift, empty;
  EXPECT_EQ(PathOutputLeadRetryGate(nullptr, nullptr), 0);
  EXPECT_EQ(PathOutputLeadRetryGate(empty.a, empty.a), 0);
  lead.Add({0, 0, 0});
  EXPECT_EQ(PathOutputLeadRetryGate(lead.a, nullptr), 0);  // one point
  lead.Add({0, 0, 5});
  EXPECT_EQ(PathOutputLeadRetryGate(lead.a, nullptr), 0);  // straight up
  lead.Add({3 * chord, 0, 5});
  EXPECT_EQ(PathOutputLeadRetryGate(lead.a, nullptr), 1);
  // Without lead the lift decides.
  lift.Add({0, 0, 0});
  // Half the chord tolerance sideways is too little and twice is enough; the height of 3 does not
  // count, as turning about the vertical cannot move a straight rise.
  lift.Add({0.5 * chord, 0, 3});
  EXPECT_EQ(PathOutputLeadRetryGate(empty.a, lift.a), 0);
  lift.Add({2 * chord, 0, 3});
  EXPECT_EQ(PathOutputLeadRetryGate(empty.a, lift.a), 1);
}

TEST(PathOutputRotateAboutVertical, TurnsAboutThePivotAndKeepsHeights) {
  OwnedArray pts;
  pts.Add({1, 1, 0});
  pts.Add({2, 1, 5});
  pts.Add({1, 1, 7});  // above the pivot: turned about nothing
  const Vec3_t pivot{1, 1, 0};
  // Works in place, counterclockwise seen from above: the offset (1, 0) from the pivot becomes (0,
  // 1), so (2, 1, 5) goes to (1, 2, 5). A second call adds to the first.
  PathOutputRotateAboutVertical(&pivot, kPi / 2, pts.a);
  const std::vector<Vec3_t> p = pts.Points();
  ExpectNear(p[0], {1, 1, 0});
  ExpectNear(p[1], {1, 2, 5});
  ExpectNear(p[2], {1, 1, 7});
  PathOutputRotateAboutVertical(&pivot, 0.08726646259971647, pts.a);
  const std::vector<Vec3_t> q = pts.Points();
  EXPECT_NEAR(std::atan2(q[1].y - 1, q[1].x - 1), kPi / 2 + 0.08726646259971647, 1e-12);
}

}  // namespace
