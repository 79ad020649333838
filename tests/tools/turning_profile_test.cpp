// Turning insert and holder outlines: the polygon of every insert kind, the
// rounding of convex corners by the nose radius, nose centres, round
// inserts and round-bottom grooves, the holder outline by side code, and the
// choice of the largest closed trace.
#include "tools/TToolProfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/tol.h"
#include "tests/support/tool_fixtures.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"

namespace {

constexpr double kDeg = M_PI / 180.0;
constexpr double kChord = 0.001;  // the tolerance table's chord tolerance in inches

struct P {
  double x, y;
};

// Keeps every vertex OutlineVertices returns, so a closed outline repeats its start point at the
// end: a square gives five points, not four.
std::vector<P> Points(const Trace_t* t) {
  std::vector<P> out;
  for (const TraceVertex_t& v : OutlineVertices(t)) out.push_back({v.x, v.y});
  return out;
}

// Compares vertex by vertex, so the start point and the direction of travel must match as well as
// the shape. The size check comes first because the loop indexes both lists by the same i. A
// failing ASSERT here leaves only this helper; the calling test goes on.
void ExpectPolygon(const Trace_t* t, const std::vector<P>& expected, double eps = 1e-9) {
  const std::vector<P> got = Points(t);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "vertex " << i);
    EXPECT_NEAR(got[i].x, expected[i].x, eps);
    EXPECT_NEAR(got[i].y, expected[i].y, eps);
  }
}

P Polar(double r, double deg) { return {r * std::cos(deg * kDeg), r * std::sin(deg * kDeg)}; }

// Closed in XY, counter-clockwise, no arcs in the polyline form, and every
// arc of the exact outline of the given radius within the chord tolerance.
void ExpectSoundOutline(const TTool_t* t, double arcRadius) {
  ASSERT_NE(t->insertProfile, nullptr);
  ASSERT_NE(t->polylineProfile, nullptr);
  EXPECT_TRUE(TraceIsClosedXY(t->insertProfile));
  EXPECT_TRUE(TraceIsClosedXY(t->polylineProfile));
  int32_t orientation = 0;
  ASSERT_EQ(TraceOrientation(t->insertProfile, &orientation), ERR_OK);
  EXPECT_EQ(orientation, 1);
  EXPECT_EQ(TraceArcSegmentCount(t->polylineProfile), 0);
  const std::vector<TraceVertex_t> v = OutlineVertices(t->insertProfile);
  // An arc is carried by its middle vertex, and the circle is found from that vertex and its two
  // neighbours, so the first and last vertices are left out. Callers that expect no arcs pass a
  // radius of 0, and any arc larger than the chord tolerance then fails.
  for (size_t i = 1; i + 1 < v.size(); ++i) {
    if (!TraceVertexIsArc(&v[i])) continue;
    Vec3_t centre;
    double r = 0.0;
    ASSERT_EQ(TraceCircleCentreRadius(&v[i - 1], &v[i], &v[i + 1], &centre, &r), ERR_OK);
    EXPECT_NEAR(r, arcRadius, kChord) << "arc at vertex " << i;
  }
  for (const TraceVertex_t& p : v) EXPECT_EQ(p.z, 0.0);
}

// The inscribed diameter is the distance between opposite sides of the rhombus, so the side is
// 12.7 / sin 80 = 12.896. The far corner lies on the bisector at 12.7 / sin 40 = 19.758. Without a
// nose radius the nose centre falls on the start corner at the origin.
TEST(TToolProfile, SharpDiamondCorners) {
  TurnSize s;
  s.noseRadius = 0.0;
  TToolPtr t = MakeTurn(s);
  ASSERT_NE(t, nullptr);
  const double side = 12.7 / std::sin(80.0 * kDeg);
  const double diagonal = 12.7 / std::sin(40.0 * kDeg);
  EXPECT_NEAR(diagonal, 19.757, 1e-3);
  ExpectPolygon(t->insertProfile, {{0, 0}, Polar(side, 0), Polar(diagonal, 40), Polar(side, 80), {0, 0}});
  EXPECT_EQ(t->noseCentreX, 0.0);
  EXPECT_EQ(t->noseCentreY, 0.0);
  ExpectSoundOutline(t.get(), 0.0);
}

// Only side lengths and the direction of the first side are checked, so the test does not depend
// on where the other corners land. Four points are three corners plus the closing one, which lets
// p[i + 1] reach the third side.
TEST(TToolProfile, TriangleSidesAreRootThreeTimesTheInscribedDiameter) {
  TurnSize s;
  s.kind = TOOL_TRIANGLE;
  s.inscribedDiameter = 1.0;
  s.noseRadius = 0.0;
  s.orientationAngle = 15.0;
  TToolPtr t = MakeTurn(s);
  ASSERT_NE(t, nullptr);
  const std::vector<P> p = Points(t->insertProfile);
  ASSERT_EQ(p.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(std::hypot(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y), 1.7320508, 1e-7) << i;
  }
  EXPECT_NEAR(std::atan2(p[1].y, p[1].x), 15.0 * kDeg, 1e-12);
}

TEST(TToolProfile, SquareWithoutNoseRadiusKeepsSharpCorners) {
  TurnSize s;
  s.kind = TOOL_SQUARE;
  s.insertLength = 10.0;
  s.noseRadius = 0.0;
  TToolPtr t = MakeTurn(s);
  ASSERT_NE(t, nullptr);
  ExpectPolygon(t->insertProfile, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
  EXPECT_EQ(t->noseCentreX, 0.0);
  EXPECT_EQ(t->noseCentreY, 0.0);
}

// The half width is 2 and the half angle 30 degrees, so each point is f = 2 / tan 30 = 3.464 high.
// Two points need 6.928, more than the length of 1, and the outline takes that length instead. The
// straight sides shrink to nothing but keep their vertices, hence the repeated (2, f) and (-2, f).
TEST(TToolProfile, KInsertShorterThanItsPointIsLengthened) {
  TurnSize s;
  s.kind = TOOL_K;
  s.includedAngle = 60.0;
  s.shankWidth = 4.0;
  s.insertLength = 1.0;
  s.noseRadius = 0.0;
  TToolPtr t = MakeTurn(s);
  ASSERT_NE(t, nullptr);
  const double f = 2.0 / std::tan(30.0 * kDeg);
  ExpectPolygon(t->insertProfile, {{0, 0}, {2, f}, {2, f}, {0, 2 * f}, {-2, f}, {-2, f}, {0, 0}});
  EXPECT_EQ(t->noseCentreY, 0.0);
}

// The groove orientation moves the blade of width 3 across the origin: its left edge is at 0, at
// minus half the width, or at minus the full width. The nose radius of 0.2 must leave no trace,
// neither as arcs nor as a nose centre.
TEST(TToolProfile, CutoffByGrooveOrientation) {
  struct Row {
    int32_t groove;
    double x0;
  };
  for (const Row& r : {Row{0, 0.0}, Row{1, -1.5}, Row{2, -3.0}}) {
    TurnSize s;
    s.kind = TOOL_CUTOFF;
    s.shankWidth = 3.0;
    s.insertLength = 20.0;
    s.noseRadius = 0.2;  // not rounded
    s.grooveOrientation = r.groove;
    TToolPtr t = MakeTurn(s);
    ASSERT_NE(t, nullptr);
    ExpectPolygon(t->insertProfile, {{r.x0, 0}, {r.x0 + 3, 0}, {r.x0 + 3, 20}, {r.x0, 20}, {r.x0, 0}});
    EXPECT_EQ(t->noseCentreX, 0.0);
    EXPECT_EQ(t->noseCentreY, 0.0);
    ExpectSoundOutline(t.get(), 0.0);
  }
}

// The circle stands on the origin with its centre one radius up at (0, 2). The outline is a
// polygon with its vertices on the circle and has no arcs even in the exact form, so the expected
// arc radius is 0.
TEST(TToolProfile, RoundInsert) {
  TurnSize s;
  s.kind = TOOL_CIRCLE;
  s.noseRadius = 2.0;
  TToolPtr t = MakeTurn(s);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->noseCentreX, 0.0);
  EXPECT_EQ(t->noseCentreY, 2.0);
  EXPECT_TRUE(TraceIsClosedXY(t->insertProfile));
  EXPECT_EQ(TraceArcSegmentCount(t->insertProfile), 0);
  double lowest = 1e9;
  for (const P& p : Points(t->insertProfile)) {
    EXPECT_NEAR(std::hypot(p.x, p.y - 2.0), 2.0, 1e-9);
    lowest = std::fmin(lowest, p.y);
  }
  // No vertex has to fall exactly on the lowest point of the circle, so only the chord tolerance
  // can be asked for here.
  EXPECT_NEAR(lowest, 0.0, kChord);
  ExpectSoundOutline(t.get(), 0.0);

  // A radius of zero leaves no circle to build. The failure is checked through creation and then
  // on the profile function itself with a tiny radius, where the output trace must stay null.
  s.noseRadius = 0.0;
  TTool_t* none = nullptr;
  EXPECT_EQ(CreateTurn(s, &none), ERR_FAILED);
  double x = 0, y = 0;
  Trace_t* trace = nullptr;
  EXPECT_EQ(TToolCircleProfile(kChord, 1e-15, &x, &y, &trace), ERR_FAILED);
  EXPECT_EQ(trace, nullptr);
}

// The width of 1.6 is less than the circle's diameter of 2, so the sides at x = -0.8 and 0.8 cut
// the circle above its centre. The bottom is therefore more than a half circle and bulges beyond
// the sides.
TEST(TToolProfile, RoundBottomGroove) {
  TurnSize s;
  s.kind = TOOL_GROOVE_RA;
  s.noseRadius = 1.0;
  s.insertWidth = 1.6;
  s.cuttingDepth = 5.0;
  s.shankWidth = 4.0;
  s.insertLength = 12.0;
  TToolPtr t = MakeTurn(s);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->noseCentreX, 0.0);
  EXPECT_EQ(t->noseCentreY, 1.0);
  ExpectSoundOutline(t.get(), 0.0);
  // The bottom runs on the circle about the nose centre up to the sides.
  const double f = 1.0 + std::sqrt(1.0 - 0.64);
  // f is 1 + sqrt(1 - 0.8 * 0.8) = 1.6, the height at which the sides meet the circle. The outline
  // starts there on the left side.
  const std::vector<P> p = Points(t->insertProfile);
  EXPECT_NEAR(p.front().x, -0.8, 1e-12);
  EXPECT_NEAR(p.front().y, f, 1e-12);
  for (const P& q : p) {
    // Points at f or higher belong to the sides and the shank and are not on the circle. The small
    // margin keeps rounding errors at the two junctions from deciding which points are tested.
    if (q.y < f - 1e-9) {
      EXPECT_NEAR(std::hypot(q.x, q.y - 1.0), 1.0, 1e-9);
    }
  }
}

// The centre of a circle that touches both sides of a corner lies on the bisector at r / sin(half
// the corner angle). For the 80 degree diamond that is 0.4 / sin 40 = 0.622 along 40 degrees; for
// the triangle, with a half angle of 30, it is 2r = 0.8.
TEST(TToolProfile, RoundedCornersAndNoseCentres) {
  struct Row {
    const char* what;
    TurnSize dims;
    P nose;
  };
  const double r = 0.4;
  // Every row starts from the default sizes with the same nose radius and overrides just the
  // fields its kind needs.
  auto dims = [&](int32_t kind) {
    TurnSize s;
    s.kind = kind;
    s.noseRadius = r;
    return s;
  };
  std::vector<Row> rows;
  rows.push_back({"diamond", dims(TOOL_DIAMOND), Polar(r / std::sin(40.0 * kDeg), 40.0)});
  TurnSize tri = dims(TOOL_TRIANGLE);
  tri.inscribedDiameter = 9.525;
  rows.push_back({"triangle", tri, Polar(2.0 * r, 30.0)});
  TurnSize trigon = dims(TOOL_TRIGON);
  trigon.includedAngle = 80.0;
  trigon.inscribedDiameter = 9.525;
  rows.push_back({"trigon", trigon, Polar(r / std::sin(40.0 * kDeg), 40.0)});
  TurnSize square = dims(TOOL_SQUARE);
  square.insertLength = 12.7;
  rows.push_back({"square", square, {r, r}});
  TurnSize rect = dims(TOOL_RECTANGLE);
  rect.insertLength = 12.0;
  rect.shankWidth = 6.0;
  // Turning the insert by 90 degrees carries the centre (r, r) to (-r, r), so this row also checks
  // that the nose centre follows the orientation angle.
  rect.orientationAngle = 90.0;
  rows.push_back({"rectangle", rect, {-r, r}});
  TurnSize para = dims(TOOL_PARALLELOGRAM);
  para.insertLength = 12.0;
  para.shankWidth = 6.0;
  para.includedAngle = 55.0;
  rows.push_back({"parallelogram", para, Polar(r / std::sin(27.5 * kDeg), 27.5)});
  TurnSize lt = dims(TOOL_LT);
  lt.includedAngle = 60.0;
  lt.insertWidth = 4.0;
  lt.insertLength = 15.0;
  // The point looks down the y axis, so the bisector is the axis itself: with a half angle of 30
  // degrees the centre is 2r = 0.8 above the tip.
  rows.push_back({"LT", lt, {0.0, 2.0 * r}});
  TurnSize k = dims(TOOL_K);
  k.includedAngle = 60.0;
  k.shankWidth = 4.0;
  k.insertLength = 15.0;
  // The point angle is 60 degrees as in the LT row, yet the centre is expected one radius up, at
  // 0.4 instead of 0.8.
  rows.push_back({"K", k, {0.0, r}});
  for (int32_t g : {0, 1, 2}) {
    TurnSize groove = dims(TOOL_GROOVE);
    groove.insertWidth = 3.0;
    groove.cuttingDepth = 6.0;
    groove.shankWidth = 5.0;
    groove.insertLength = 15.0;
    groove.grooveOrientation = g;
    // The groove orientation chooses the reference nose: the left corner at x = 0.4, the middle of
    // the width at 1.5, or the right corner at 2.6. The height is one radius in each case.
    const P nose = g == 0 ? P{r, r} : g == 1 ? P{1.5, r} : P{3.0 - r, r};
    rows.push_back({"groove", groove, nose});
  }
  TurnSize grooveC = dims(TOOL_GROOVE_C);
  grooveC.insertWidth = 3.0;
  grooveC.cuttingDepth = 6.0;
  grooveC.shankWidth = 5.0;
  grooveC.insertLength = 15.0;
  grooveC.chamferAngle = 10.0;
  // The start corner, 100 degrees between the left side and the chamfered
  // bottom: its centre lies on the bisector at 40 degrees.
  const double cy = 3.0 * std::tan(10.0 * kDeg);
  // Half of 100 degrees is 50, so the distance is 0.4 / sin 50 = 0.522. Along 40 degrees this is
  // (0.4, 0.336), exactly one radius from the left side, and the centre comes to about (-2.6,
  // 0.865).
  const P toCentre = Polar(r / std::sin(50.0 * kDeg), 40.0);
  rows.push_back({"groove C", grooveC, {-3.0 + toCentre.x, cy + toCentre.y}});
  TurnSize grooveDeg = dims(TOOL_GROOVE_DEG);
  grooveDeg.insertWidth = 4.0;
  grooveDeg.cuttingDepth = 6.0;
  grooveDeg.shankWidth = 5.0;
  grooveDeg.insertLength = 15.0;
  grooveDeg.pointDepth = 1.0;
  grooveDeg.includedAngle = 90.0;
  // A 90 degree point of depth 1 reaches 1 to each side of the axis, less than the half width of
  // 2. A flat shoulder remains, so the start corner (-2, 1) is a right angle with its centre at
  // (-1.6, 1.4).
  rows.push_back({"groove deg", grooveDeg, {-2.0 + r, 1.0 + r}});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TToolPtr t = MakeTurn(row.dims);
    ASSERT_NE(t, nullptr);
    ExpectSoundOutline(t.get(), r);
    // Without this the radius check in ExpectSoundOutline would also pass for an outline that was
    // not rounded at all, since it looks only at arcs that exist.
    EXPECT_GT(TraceArcSegmentCount(t->insertProfile), 0);
    EXPECT_NEAR(t->noseCentreX, row.nose.x, kChord);
    EXPECT_NEAR(t->noseCentreY, row.nose.y, kChord);
  }
}

// The outline has six corners: (0, 0), (3, 0), (3, 6), (5, 6), (5, 15) and (0, 15). Only the step
// at (3, 6) is concave.
TEST(TToolProfile, ConcaveCornersStaySharp) {
  TurnSize s;
  s.kind = TOOL_GROOVE;
  s.noseRadius = 0.4;
  s.insertWidth = 3.0;
  s.cuttingDepth = 6.0;
  s.shankWidth = 5.0;
  s.insertLength = 15.0;
  TToolPtr t = MakeTurn(s);
  ASSERT_NE(t, nullptr);
  // (3, 6) turns right on the way round: the outline keeps it sharp within
  // the chord tolerance.
  double nearest = 1e9;
  for (const P& p : Points(t->insertProfile)) nearest = std::fmin(nearest, std::hypot(p.x - 3.0, p.y - 6.0));
  EXPECT_LE(nearest, kChord);
  // The five convex corners are rounded.
  EXPECT_EQ(TraceArcSegmentCount(t->insertProfile), 5);
}

TEST(TToolRoundCorners, RadiusLimitsAndNullTrace) {
  // The start value 7 is none of the expected results, so the zeros checked below must have been
  // written by a call.
  double x = 7, y = 7;
  EXPECT_EQ(TToolRoundCorners(1, kChord, 1.0, &x, &y, nullptr), ERR_OK);
  Trace_t* none = nullptr;
  EXPECT_EQ(TToolRoundCorners(1, kChord, 1.0, &x, &y, &none), ERR_OK);
  EXPECT_EQ(none, nullptr);

  TurnSize s;
  s.kind = TOOL_SQUARE;
  s.insertLength = 2.0;
  s.noseRadius = 0.0;
  TToolPtr t = MakeTurn(s);
  TraceOwner square;
  // Rounding works on a copy because the sharp outline in t is needed again further down.
  ASSERT_EQ(TraceCopy(t->insertProfile, &square.trace), ERR_OK);
  // Up to the point tolerance nothing is rounded.
  ASSERT_EQ(TToolRoundCorners(1, kChord, 1e-7, &x, &y, &square.trace), ERR_OK);
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(y, 0.0);
  EXPECT_EQ(Points(square.trace).size(), 5u);
  // Four rounded corners; the nose centre is the one at the start.
  ASSERT_EQ(TToolRoundCorners(1, kChord, 0.9, &x, &y, &square.trace), ERR_OK);
  EXPECT_NEAR(x, 0.9, kChord);
  EXPECT_NEAR(y, 0.9, kChord);
  EXPECT_EQ(TraceArcSegmentCount(square.trace), 4);
  EXPECT_TRUE(TraceIsClosedXY(square.trace));
  double area = 0.0;
  ASSERT_EQ(TraceArea(square.trace, &area), ERR_OK);
  // Each rounded corner loses the part of an r by r square outside a quarter circle; the four
  // together lose (4 - pi) * 0.81 = 0.695, which leaves about 3.305.
  EXPECT_NEAR(area, 4.0 - (4.0 - M_PI) * 0.81, 0.01);
  // A radius that leaves nothing of the shrunk outline leaves the trace as it
  // was.
  TraceOwner again;
  ASSERT_EQ(TraceCopy(t->insertProfile, &again.trace), ERR_OK);
  Trace_t* before = again.trace;
  // 1.2 is more than half the side of 2, so shrinking by it uses up the whole square. Comparing
  // the pointers proves that the caller still holds the same trace.
  EXPECT_EQ(TToolRoundCorners(1, kChord, 1.2, &x, &y, &again.trace), ERR_FAILED);
  EXPECT_EQ(again.trace, before);
  // A radius out of all proportion to the chord tolerance is refused.
  TurnSize huge;
  huge.kind = TOOL_SQUARE;
  huge.insertLength = 1000.0;
  TraceOwner wide;
  huge.noseRadius = 0.0;
  TToolPtr hugeSquare = MakeTurn(huge);
  ASSERT_EQ(TraceCopy(hugeSquare->insertProfile, &wide.trace), ERR_OK);
  EXPECT_EQ(TToolRoundCorners(1, kChord, 101.0, &x, &y, &wide.trace), ERR_BAD_ARG);
  // The ratio of radius to tolerance decides: 101 / 0.001 = 101000 is refused, while 10 / 0.0001 =
  // 100000 on the same trace is accepted.
  EXPECT_EQ(TToolRoundCorners(1, 1e-4, 10.0, &x, &y, &wide.trace), ERR_OK);
  // An outline without area has nothing to shrink into.
  TraceOwner flat;
  ASSERT_EQ(TraceCreate(&flat.trace), ERR_OK);
  // The path runs out along the x axis and back, so it is closed but encloses nothing.
  for (const P& p : {P{0, 0}, P{4, 0}, P{4, 0}, P{0, 0}}) {
    TraceVertex_t v{};
    v.x = p.x;
    v.y = p.y;
    ASSERT_EQ(TraceAddVertex(flat.trace, &v), ERR_OK);
  }
  EXPECT_EQ(TToolRoundCorners(1, kChord, 0.5, &x, &y, &flat.trace), ERR_FAILED);
  EXPECT_EQ(TToolRoundCorners(0, kChord, 0.5, &x, &y, &flat.trace), ERR_FAILED);
  // So does a nose radius too large for the insert.
  s.noseRadius = 1.5;
  TTool_t* big = nullptr;
  EXPECT_EQ(CreateTurn(s, &big), ERR_FAILED);
  EXPECT_EQ(big, nullptr);
}

TEST(TToolHolderProfile, BySideCode) {
  TurnSize s;
  s.kind = TOOL_SQUARE;
  s.insertLength = 2.0;
  s.noseRadius = 0.0;
  TToolPtr t = MakeTurn(s);
  TraceOwner out;
  // One trace serves all calls below. Each call clears it first, so the exact vertex lists would
  // fail if points of the previous holder were left in it.
  ASSERT_EQ(TraceCreate(&out.trace), ERR_OK);
  // Box (0, 0)-(2, 2): w = h = 2, middle (1, 1); t 45 and u 135 degrees.
  const double c = 2.0 * std::cos(45.0 * kDeg);
  ASSERT_EQ(TToolHolderProfile(0, t.get(), t->insertProfile, out.trace), ERR_OK);
  // The holder starts at the middle of the box, goes w along 45 degrees to (2.414, 2.414) and then
  // 8 straight up, four times the box height. The left side mirrors this along 135 degrees.
  ExpectPolygon(out.trace, {{1, 1}, {1 + c, 1 + c}, {1 + c, 9 + c}, {1 - c, 9 + c}, {1 - c, 1 + c}, {1, 1}});
  ASSERT_EQ(TToolHolderProfile(1, t.get(), t->insertProfile, out.trace), ERR_OK);
  int32_t orientation = 0;
  ASSERT_EQ(TraceOrientation(out.trace, &orientation), ERR_OK);
  EXPECT_EQ(orientation, 1);
  EXPECT_EQ(Points(out.trace).size(), 7u);
  // Another side code leaves the cleared trace empty.
  ASSERT_EQ(TToolHolderProfile(5, t.get(), t->insertProfile, out.trace), ERR_OK);
  EXPECT_EQ(RingCount(out.trace), 0);
  EXPECT_EQ(TToolHolderProfile(0, nullptr, t->insertProfile, out.trace), ERR_BAD_ARG);
  EXPECT_EQ(TToolHolderProfile(0, t.get(), nullptr, out.trace), ERR_BAD_ARG);
  EXPECT_EQ(TToolHolderProfile(0, t.get(), t->insertProfile, nullptr), ERR_BAD_ARG);

  TurnSize g;
  g.kind = TOOL_GROOVE;
  g.noseRadius = 0.0;
  g.insertWidth = 3.0;
  g.cuttingDepth = 6.0;
  g.shankWidth = 5.0;
  g.insertLength = 15.0;
  TToolPtr groove = MakeTurn(g);
  // Box (0, 0)-(5, 15): Q = (0, 6) for side 0; (5, 15) for side 1.
  ASSERT_EQ(TToolHolderProfile(2, groove.get(), groove->insertProfile, out.trace), ERR_OK);
  // The holder begins at the step of the groove insert, (0, 6). It is 10 wide, twice the box
  // width, and 45 long, three times the box height.
  ExpectPolygon(out.trace, {{0, 6}, {10, 6}, {10, 51}, {0, 51}, {0, 6}});
  ASSERT_EQ(TToolHolderProfile(1, groove.get(), groove->insertProfile, out.trace), ERR_OK);
  // For side 1 the holder lies along negative x: it starts at the box corner (5, 15), is again 45
  // long, and is 5 deep.
  ExpectPolygon(out.trace, {{5, 15}, {-40, 15}, {-40, 10}, {5, 10}, {5, 15}});
}

TEST(TToolLargestClosedTrace, KeepsTheLargestClosedAndFreesTheRest) {
  // Leaving out the fifth point, which repeats the first, is what makes a square open.
  auto square = [](double side, bool closed) {
    Trace_t* t = nullptr;
    EXPECT_EQ(TraceCreate(&t), ERR_OK);
    const P pts[] = {{0, 0}, {side, 0}, {side, side}, {0, side}, {0, 0}};
    for (int i = 0; i < (closed ? 5 : 4); ++i) {
      TraceVertex_t v{};
      v.x = pts[i].x;
      v.y = pts[i].y;
      TraceAddVertex(t, &v);
    }
    return t;
  };
  TraceListNode_t* list = nullptr;
  // The open square of side 10 has the longest sides and must still lose. The winner of side 5
  // stands between two smaller closed ones, so picking the first or the last closed trace would
  // fail.
  TraceListAppend(square(10, false), &list);
  TraceListAppend(square(2, true), &list);
  TraceListAppend(square(5, true), &list);
  TraceListAppend(square(3, true), &list);
  Trace_t* best = nullptr;
  ASSERT_EQ(TToolLargestClosedTrace(&list, &best), ERR_OK);
  EXPECT_EQ(list, nullptr);
  // The list gives up the winning trace, and from here the caller has to free it. The owner takes
  // it before the next ASSERT can leave the test.
  TraceOwner owned(best);
  double area = 0;
  ASSERT_EQ(TraceArea(best, &area), ERR_OK);
  EXPECT_DOUBLE_EQ(area, 25.0);

  TraceListAppend(square(4, false), &list);
  best = nullptr;
  // With no closed trace there is no result, but the list is emptied all the same, so the caller
  // must not use its traces after a failure either.
  EXPECT_EQ(TToolLargestClosedTrace(&list, &best), ERR_FAILED);
  EXPECT_EQ(best, nullptr);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(TToolLargestClosedTrace(nullptr, &best), ERR_OK);
}

}  // namespace
