/*
 * Checks the calls that measure traces and recognise their shapes, on small traces whose answers
 * can be worked out by hand. Most tests build a trace from a vertex list, call one function or a
 * few related ones, and compare the result code as well as the outputs. Outputs often start at
 * values the right answer cannot have, such as 9 for an orientation, so a call that leaves them
 * unwritten shows up. The chord tolerance is the one setting the tests share: the circle area test
 * reads it, and the circle recognition test raises it for a while and then puts the old value
 * back.
 */
#include "trace/traceMeasure.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "base/tol.h"
#include "trace_test_util.h"

namespace {

// Marks the middle vertex of an arc: the arc starts at the vertex before it, passes through it and
// ends at the vertex after it. So (1,0), (0,1,A), (-1,0) is the upper half of the unit circle.
constexpr int32_t A = TRACE_VF_ARC;
const double kS3 = std::sqrt(3.0) / 2.0;

// The first corner is repeated at the end, because a trace counts as closed only when its last
// vertex comes back to the first. The clockwise square has the same corners in the opposite order.
const std::vector<TestVertex> kSquareCcw = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
const std::vector<TestVertex> kSquareCw = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}};

// The area is 1 for both directions, so it carries no sign; the direction of drawing shows only in
// the orientation, 1 for counter-clockwise and -1 for clockwise.
TEST(TraceMeasures, UnitSquareBothWays) {
  struct Case {
    const char* name;
    std::vector<TestVertex> vs;
    int32_t orientation;
  } cases[] = {{"counter-clockwise", kSquareCcw, 1}, {"clockwise", kSquareCw, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle t(MakeTrace(c.vs));
    double area = 0, length = 0;
    EXPECT_EQ(TraceArea(t.get(), &area), ERR_OK);
    EXPECT_NEAR(area, 1.0, 1e-15);
    int32_t o = 9;
    EXPECT_EQ(TraceOrientation(t.get(), &o), ERR_OK);
    EXPECT_EQ(o, c.orientation);
    Vec3_t centroid{};
    EXPECT_EQ(TraceCentroid(t.get(), &centroid), ERR_OK);
    ExpectVec(centroid, 0.5, 0.5, 0, 1e-15);
    EXPECT_EQ(TraceLength(t.get(), &length), ERR_OK);
    EXPECT_NEAR(length, 4.0, 1e-15);
    Box_t box;
    TraceBox(t.get(), &box);
    EXPECT_EQ(box.min[0], 0.0);
    EXPECT_EQ(box.max[1], 1.0);
    EXPECT_EQ(TraceIsRectangle(t.get()), 1);
  }
}

// The open trace ends at (1,1) instead of (0,0) and is refused, yet its output is still written:
// the 5 becomes 0. The climbing trace ends 4 above its start, but in XY it is a closed 2 by 2
// square, so its area is 4.
TEST(TraceMeasures, AreaNeedsATraceClosedInXY) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}));
  double area = 5;
  EXPECT_EQ(TraceArea(t.get(), &area), ERR_BAD_ARG);
  EXPECT_EQ(area, 0.0);
  // Closed in XY while climbing: still an area.
  TraceHandle spiral(MakeTrace({{0, 0, 0}, {2, 0, 1}, {2, 2, 2}, {0, 2, 3}, {0, 0, 4}}));
  EXPECT_EQ(TraceArea(spiral.get(), &area), ERR_OK);
  EXPECT_NEAR(area, 4.0, 1e-15);
}

TEST(TraceMeasures, AreaOfACircleFollowsItsChordPolyline) {
  const Vec3_t c{0, 0, 0}, x{1, 0, 0}, n{0, 0, 1};
  TraceHandle t;
  ASSERT_EQ(TraceCircleCreate(&c, 10.0, &x, &n, t.addr()), ERR_OK);
  double area = 0, length = 0;
  ASSERT_EQ(TraceArea(t.get(), &area), ERR_OK);
  double chord = 0;
  TolGet(TOL_SLOT_CHORD, &chord);
  // The chord polygon lies inside the circle by at most the chord tolerance.
  EXPECT_LT(area, kPi * 100);
  // A polygon that strays from the circle by no more than the chord tolerance still contains the
  // circle of radius 10 minus that tolerance, which gives the lower bound for the area.
  EXPECT_GT(area, kPi * (10 - chord) * (10 - chord));
  ASSERT_EQ(TraceLength(t.get(), &length), ERR_OK);
  // The length is that of the true arcs, 2 * pi * 10, and not of the chords the area uses, hence
  // the tight tolerance here.
  EXPECT_NEAR(length, 20 * kPi, 1e-12);
  int32_t o = 0;
  TraceOrientation(t.get(), &o);
  EXPECT_EQ(o, 1);
}

// The two numbers choose the coordinates that act as the plane's axes, counted from 0 for x. Here
// x spans 2 and z spans 3, giving 6, although the same trace encloses nothing in XY. Index 3 names
// no coordinate and is refused.
TEST(TraceMeasures, AreaInPlaneTakesTheNamedCoordinates) {
  // A unit square in the XZ plane, closed in XY too (it runs back along x).
  TraceHandle t(MakeTrace({{0, 0, 0}, {2, 0, 0}, {2, 0, 3}, {0, 0, 3}, {0, 0, 0}}));
  double area = 0;
  EXPECT_EQ(TraceAreaInPlane(t.get(), 0, 2, &area), ERR_OK);
  EXPECT_NEAR(area, 6.0, 1e-15);
  EXPECT_EQ(TraceAreaInPlane(t.get(), 0, 3, &area), ERR_BAD_ARG);
}

// The area is 1e-6 * 4e-7 = 4e-13, too small to give a direction. That is not an error: the call
// succeeds and writes 0, so callers must expect a third value besides 1 and -1.
TEST(TraceMeasures, TinyAreaHasNoOrientation) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {1e-6, 0, 0}, {1e-6, 4e-7, 0}, {0, 4e-7, 0}, {0, 0, 0}}));
  int32_t o = 7;
  EXPECT_EQ(TraceOrientation(t.get(), &o), ERR_OK);
  EXPECT_EQ(o, 0);
}

// Where there is no area to weigh, the centroid is the point at half the length. The open polyline
// is 8 long, so 4 along it is the corner (4,0,0). The trace there and back is 12 long, so 6 along
// it is the turning point (6,0,0), not the middle of the line at x = 3.
TEST(TraceMeasures, CentroidOfOpenPointAndFlatTraces) {
  struct Case {
    const char* name;
    std::vector<TestVertex> vs;
    Vec3_t expect;
  } cases[] = {
      {"one vertex", {{3, 4, 5}}, {3, 4, 5}},
      {"open polyline at half its length", {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}}, {4, 0, 0}},
      // Closed but enclosing nothing: there and back along a line.
      {"closed without area", {{0, 0, 0}, {6, 0, 0}, {0, 0, 0}}, {6, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle t(MakeTrace(c.vs));
    Vec3_t p{9, 9, 9};
    EXPECT_EQ(TraceCentroid(t.get(), &p), ERR_OK);
    ExpectVec(p, c.expect.x, c.expect.y, c.expect.z, 1e-12);
  }
}

// This square projects to a mere line in XY, so its centroid has to be found in its own plane. The
// second trace has one corner lifted to z = 1, off the plane of the other three, and is refused.
TEST(TraceMeasures, CentroidInPlaneOfATiltedSquare) {
  // The unit square stood up in the plane y = 2.
  TraceHandle t(MakeTrace({{0, 2, 0}, {1, 2, 0}, {1, 2, 1}, {0, 2, 1}, {0, 2, 0}}));
  Vec3_t c{};
  EXPECT_EQ(TraceCentroidInPlane(t.get(), &c), ERR_OK);
  ExpectVec(c, 0.5, 2, 0.5, 1e-12);
  TraceHandle bent(MakeTrace({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1}, {0, 0, 0}}));
  EXPECT_EQ(TraceCentroidInPlane(bent.get(), &c), ERR_BAD_ARG);
}

// Three outcomes must be kept apart. Vertices that all fall on one point are degenerate, vertices
// that only span a line give no intersection, and a bent trace succeeds with planar set to 0. The
// bent trace still gets a normal, (0,0,1), which is that of its first three corners and not an
// average over all of them. In the failing cases both outputs are still written, as zeros.
TEST(TraceMeasures, PlaneNormal) {
  struct Case {
    const char* name;
    std::vector<TestVertex> vs;
    ErrorKind rc;
    int32_t planar;
    Vec3_t normal;
  } cases[] = {
      {"square in XY", kSquareCcw, ERR_OK, 1, {0, 0, 1}},
      {"square drawn clockwise", kSquareCw, ERR_OK, 1, {0, 0, -1}},
      {"three collinear vertices", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, ERR_NO_INTERSECTION, 0, {0, 0, 0}},
      {"two vertices", {{0, 0, 0}, {1, 0, 0}}, ERR_NO_INTERSECTION, 0, {0, 0, 0}},
      {"one vertex", {{0, 0, 0}}, ERR_DEGENERATE, 0, {0, 0, 0}},
      {"all at one point", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, ERR_DEGENERATE, 0, {0, 0, 0}},
      {"bent", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1}, {0, 0, 0}}, ERR_OK, 0, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle t(MakeTrace(c.vs));
    int32_t planar = 7;
    Vec3_t n{9, 9, 9};
    EXPECT_EQ(TracePlaneNormal(1e-6, t.get(), &planar, &n), c.rc);
    EXPECT_EQ(planar, c.planar);
    ExpectVec(n, c.normal.x, c.normal.y, c.normal.z, 1e-15);
  }
}

// The first argument picks the place: 0 the start, 1 the end, 2 the middle by length. The repeated
// vertices at both ends make segments without length, which have no direction and must be passed
// over. The rest is 2 + 3 = 5 long, so the middle lies 2.5 along, half a unit up the second line
// at (2, 0.5).
TEST(TraceMeasures, EndTangents) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {0, 0, 0}, {2, 0, 0}, {2, 3, 0}, {2, 3, 0}}));
  Vec3_t p, d;
  ASSERT_EQ(TraceEndTangent(0, t.get(), &p, &d), ERR_OK);
  ExpectVec(p, 0, 0, 0);
  ExpectVec(d, 1, 0, 0);
  // The last segment has no length: the one before it gives the tangent.
  ASSERT_EQ(TraceEndTangent(1, t.get(), &p, &d), ERR_OK);
  ExpectVec(p, 2, 3, 0);
  ExpectVec(d, 0, 1, 0);
  ASSERT_EQ(TraceEndTangent(2, t.get(), &p, &d), ERR_OK);
  ExpectVec(p, 2, 0.5, 0);
  ExpectVec(d, 0, 1, 0);
  // A place other than 0, 1 or 2 is not refused: the call succeeds with a zero point and a zero
  // tangent, so the return code alone does not show that a tangent was found.
  ASSERT_EQ(TraceEndTangent(5, t.get(), &p, &d), ERR_OK);
  ExpectVec(p, 0, 0, 0);
  ExpectVec(d, 0, 0, 0);

  // On the half circle run counter-clockwise the tangent turns from +y at the start through -x at
  // the top to -y at the end. The chord from start to end would give -x at all three places.
  TraceHandle arc(MakeTrace({{1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}}));
  ASSERT_EQ(TraceEndTangent(0, arc.get(), &p, &d), ERR_OK);
  ExpectVec(d, 0, 1, 0);
  ASSERT_EQ(TraceEndTangent(1, arc.get(), &p, &d), ERR_OK);
  ExpectVec(d, 0, -1, 0);
  ASSERT_EQ(TraceEndTangent(2, arc.get(), &p, &d), ERR_OK);
  ExpectVec(p, 0, 1, 0);
  ExpectVec(d, -1, 0, 0);
}

// The two refusals have different codes, and both leave point and tangent as the caller set them,
// unlike an unknown place number, which overwrites them with zeros.
TEST(TraceMeasures, EndTangentRefusesNullAndEmptyTracesLeavingTheOutputs) {
  TraceHandle empty(MakeTrace({}));
  Vec3_t p{5, 5, 5}, d{6, 6, 6};
  EXPECT_EQ(TraceEndTangent(0, empty.get(), &p, &d), ERR_NO_VERTICES);
  EXPECT_EQ(TraceEndTangent(0, nullptr, &p, &d), ERR_BAD_ARG);
  ExpectVec(p, 5, 5, 5);
  ExpectVec(d, 6, 6, 6);
}

// Half of the length 8 falls exactly on the corner, where two segments meet. The tie goes to the
// earlier one: the tangent is still +x, and the node handed back is the start of the first line,
// not the corner itself.
TEST(TraceMeasures, MidPointBetweenNodes) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}}));
  RingNode_t* node = nullptr;
  Vec3_t p, d;
  ASSERT_EQ(TraceMidPointBetween(t.get(), t.get()->nodes, nullptr, RingLastNode(t.get()), nullptr, &node, &p, &d),
            ERR_OK);
  ExpectVec(p, 4, 0, 0);
  ExpectVec(d, 1, 0, 0);
  EXPECT_EQ(node, t.get()->nodes);
  // From the middle vertex to the end: the middle of the second line.
  RingNode_t* middle = RingNodeNext(t.get()->nodes);
  ASSERT_EQ(TraceMidPointBetween(t.get(), middle, nullptr, RingLastNode(t.get()), nullptr, &node, &p, &d), ERR_OK);
  ExpectVec(p, 4, 2, 0);
  EXPECT_EQ(node, middle);
  EXPECT_EQ(TraceMidPointBetween(nullptr, nullptr, nullptr, nullptr, nullptr, &node, &p, &d), ERR_EMPTY);
}

// The segments are chosen so that each measure treats them differently: a slanted line of 13 (3,
// 4, 12), a vertical line of 12, a flat line of 1 along x, and a half circle of radius 1 about
// (3,4), which is pi long. In XY the first shrinks to 5 and the vertical one to 0.
TEST(TraceMeasures, Lengths) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {3, 4, 12}, {3, 4, 0}, {4, 4, 0}, {3, 5, 0, A}, {2, 4, 0}}));
  double len = 0;
  ASSERT_EQ(TraceLength(t.get(), &len), ERR_OK);
  EXPECT_NEAR(len, 13 + 12 + 1 + kPi, 1e-12);
  ASSERT_EQ(TraceLengthXY(t.get(), &len), ERR_OK);
  EXPECT_NEAR(len, 5 + 0 + 1 + kPi, 1e-12);
  RingNode_t* second = RingNodeNext(t.get()->nodes);
  RingNode_t* fourth = RingNodeNext(RingNodeNext(second));
  ASSERT_EQ(TraceLengthBetweenNodes(t.get(), second, fourth, &len), ERR_OK);
  // This is the vertical line plus the flat one, 12 + 1. The slanted line, also 13 long, comes
  // before the second node and is not part of it.
  EXPECT_NEAR(len, 13.0, 1e-12);
  const Vec3_t across{1, 0, 0};
  ASSERT_EQ(TraceLengthAcross(t.get(), &across, &len), ERR_OK);
  // Lines count their part across x; the arc counts whole.
  EXPECT_NEAR(len, std::hypot(4.0, 12.0) + 12 + 0 + kPi, 1e-12);
  const Vec3_t up{0, 0, 1};
  ASSERT_EQ(TraceLengthAcross(t.get(), &up, &len), ERR_OK);
  // The vertical line is left out against a vertical direction.
  EXPECT_NEAR(len, 5 + 0 + 1 + kPi, 1e-12);
  EXPECT_EQ(TraceLength(nullptr, &len), ERR_EMPTY);
}

// The box follows the curve and not the whole circle: the top at y = 1 is included, while the
// lower half is not, so the smallest y is 0. The comparisons are exact, with no tolerance.
TEST(TraceMeasures, ExactBoxOfAHalfCircleArc) {
  TraceHandle t(MakeTrace({{1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}}));
  Box_t box;
  TraceBox(t.get(), &box);
  EXPECT_EQ(box.min[0], -1.0);
  EXPECT_EQ(box.min[1], 0.0);
  EXPECT_EQ(box.min[2], 0.0);
  EXPECT_EQ(box.max[0], 1.0);
  EXPECT_EQ(box.max[1], 1.0);
  EXPECT_EQ(box.max[2], 0.0);
}

TEST(TraceMeasures, BoxesOfCirclesListsAndFrames) {
  const Vec3_t c{1, 1, 2}, x{1, 0, 0}, n{0, 0, 1};
  Trace_t* circle = nullptr;
  ASSERT_EQ(TraceCircleCreate(&c, 2.0, &x, &n, &circle), ERR_OK);
  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(circle, list.addr()), ERR_OK);
  Trace_t* line = MakeTrace({{10, 0, -1}, {11, 0, 5}});
  ASSERT_EQ(TraceListAppend(line, list.addr()), ERR_OK);
  Box_t box;
  TraceBox(circle, &box);
  EXPECT_NEAR(box.min[0], -1, 1e-12);
  EXPECT_NEAR(box.max[1], 3, 1e-12);
  EXPECT_EQ(box.min[2], 2.0);
  ASSERT_EQ(TraceListBox(list.l, &box), ERR_OK);
  EXPECT_NEAR(box.min[0], -1, 1e-12);
  EXPECT_EQ(box.max[0], 11.0);
  EXPECT_EQ(box.min[2], -1.0);
  EXPECT_EQ(box.max[2], 5.0);
  // In a frame shifted by (10, 0, 0): everything moves by -10 in x.
  CvFrame_t f{{10, 0, 0}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  Box_t framed;
  ASSERT_EQ(TraceListBoxInFrame(&f, list.l, &framed), ERR_OK);
  EXPECT_NEAR(framed.max[0], 1.0, 1e-12);
  // The looser tolerance is for the circle's side: the box in a frame is taken from a flattened
  // copy, whose chords may stop short of the curve. The largest x comes from the end of a straight
  // line and stays exact, 11 - 10 = 1.
  EXPECT_NEAR(framed.min[0], -11.0, 0.1);
  EXPECT_EQ(TraceListBox(nullptr, &box), ERR_EMPTY);
}

TEST(TraceMeasures, BoxOfListsOfListsAndOfArcsInAFrame) {
  TraceListListNode_t* groups = nullptr;
  for (const std::vector<TestVertex>& vs : {std::vector<TestVertex>{{0, 0, 0}, {1, 2, 3}},
                                            std::vector<TestVertex>{{-4, 1, 0}, {0, 1, -2}}}) {
    TraceListNode_t* node = nullptr;
    ASSERT_EQ(TraceListNodeCreate(MakeTrace(vs), &node), ERR_OK);
    ASSERT_EQ(TraceListGroupAppend(&node, &groups), ERR_OK);
  }
  Box_t box;
  // Both groups have to be visited: the smallest x and z come from the second trace, the largest y
  // and z from the first.
  ASSERT_EQ(TraceListListBox(groups, &box), ERR_OK);
  EXPECT_EQ(box.min[0], -4.0);
  EXPECT_EQ(box.max[1], 2.0);
  EXPECT_EQ(box.min[2], -2.0);
  EXPECT_EQ(box.max[2], 3.0);
  TraceListListFree(&groups);
  EXPECT_EQ(TraceListListBox(nullptr, &box), ERR_EMPTY);

  // The half circle seen from a frame turned a quarter about Z: its flat
  // copy's box, within the flattening tolerance.
  TraceHandle arc(MakeTrace({{1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}}));
  // The first three numbers are the frame's x axis, here world +y, and the next three its y axis,
  // here world -x. So (1,0) becomes (0,-1), the arc's top (0,1) becomes (1,0), and (-1,0) becomes
  // (0,1). The ends are vertices and stay exact; only the side at the top needs the wide
  // tolerance.
  CvFrame_t f{{0, 0, 0}, {{0, 1, 0, -1, 0, 0, 0, 0, 1}}};
  TraceBoxInFrame(&f, arc.get(), &box);
  EXPECT_NEAR(box.min[0], 0.0, 1e-12);
  EXPECT_NEAR(box.max[0], 1.0, 0.02);
  EXPECT_NEAR(box.min[1], -1.0, 1e-12);
  EXPECT_NEAR(box.max[1], 1.0, 1e-12);
  // No frame: the world box of the flat copy.
  TraceBoxInFrame(nullptr, arc.get(), &box);
  EXPECT_NEAR(box.max[1], 1.0, 0.02);
  EXPECT_NEAR(box.min[0], -1.0, 1e-12);
}

// A trace with a single vertex still yields one segment, but its box is empty, with the minimum
// above the maximum. Code that uses segment boxes must allow for this; merging such a box into
// another by minimum and maximum changes nothing.
TEST(TraceMeasures, SegmentBoxes) {
  TraceHandle t(MakeTrace({{1, 2, 3}}));
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  ASSERT_EQ(TraceNextSegment(t.get(), &cursor, &s), 1);
  Box_t box;
  TraceSegmentBox(&s, &box);
  EXPECT_EQ(box.min[0], DBL_MAX);
  EXPECT_EQ(box.max[0], -DBL_MAX);
}

// The vertices lie 1, 3 and 1 away from the x axis, so the largest distance is 3. The extent is
// measured from the origin along the direction and is signed: the vertex behind the origin gives
// -2.
TEST(TraceMeasures, DistancesFromRaysAndLines) {
  TraceHandle t(MakeTrace({{0, 1, 0}, {5, 3, 0}, {-2, -1, 0}}));
  const Vec3_t o{0, 0, 0}, d{1, 0, 0};
  double dist = 0.5;
  TraceMaxDistanceFromRay(t.get(), &o, &d, &dist);
  EXPECT_NEAR(dist, 3.0, 1e-12);
  dist = 0.0;
  double lo = 0, hi = 0;
  TraceExtentAlongLine(t.get(), &o, &d, &dist, &lo, &hi);
  EXPECT_NEAR(dist, 3.0, 1e-12);
  EXPECT_NEAR(lo, -2.0, 1e-12);
  EXPECT_NEAR(hi, 5.0, 1e-12);
}

// The middle goes by vertex count, not by length. Four vertices give the midpoint of the second
// and third, here (2,1). If the third is an arc point, as in the last case, the arc point itself
// is taken, since the chord's midpoint (0.5, 0.5) would lie off the curve.
TEST(TraceMeasures, MiddlePointByVertexCount) {
  struct Case {
    const char* name;
    std::vector<TestVertex> vs;
    Vec3_t expect;
  } cases[] = {
      {"polyline", {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {4, 2, 0}}, {2, 1, 0}},
      {"on an arc point", {{1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}}, {0, 1, 0}},
      {"after an arc point", {{0, -1, 0}, {1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle t(MakeTrace(c.vs));
    Vec3_t p{};
    EXPECT_EQ(TraceMiddlePoint(t.get(), &p), ERR_OK);
    ExpectVec(p, c.expect.x, c.expect.y, c.expect.z, 1e-12);
  }
  Vec3_t p;
  TraceHandle empty(MakeTrace({}));
  EXPECT_EQ(TraceMiddlePoint(empty.get(), &p), ERR_BAD_ARG);
}

TEST(TraceMeasures, ArcCentresOfVertices) {
  TraceVertex_t a{}, b{}, c{};
  a.x = 3;
  a.z = 1;
  b.y = 3;
  b.z = 1;
  b.flags = A;
  c.x = -3;
  c.z = 1;
  Vec3_t centre{7, 7, 7};
  double r = 0;
  EXPECT_EQ(TraceVertexArcCentre(&a, &b, &c, &centre), ERR_OK);
  ExpectVec(centre, 0, 0, 1);
  EXPECT_EQ(TraceCircleCentreRadius(&a, &b, &c, &centre, &r), ERR_OK);
  EXPECT_NEAR(r, 3.0, 1e-12);
  // This point lies on the straight line between the other two and has no arc flag, so there is no
  // circle. The two calls report it differently: TraceVertexArcCentre succeeds and leaves the
  // centre untouched, while TraceCircleCentreRadius fails. A caller of the first must set the
  // centre beforehand to notice.
  TraceVertex_t mid{};
  mid.z = 1;
  centre = Vec3_t{7, 7, 7};
  EXPECT_EQ(TraceVertexArcCentre(&a, &mid, &c, &centre), ERR_OK);
  ExpectVec(centre, 7, 7, 7);
  EXPECT_EQ(TraceCircleCentreRadius(&a, &mid, &c, &centre, &r), ERR_FAILED);
  EXPECT_EQ(TraceVertexArcCentre(nullptr, &b, &c, &centre), ERR_EMPTY);
  double dot = 0;
  // A dot product of 1e-7 counts as perpendicular and not as positive. The value handed out is the
  // plain product: w is longer than 1, and scaling it to unit length would give about 0.447
  // instead of 0.5.
  const Vec3_t u{1, 0, 0}, v{1e-7, 1, 0}, w{0.5, 1, 0};
  EXPECT_EQ(TraceDirDotPositive(&u, &v, &dot), 0);
  EXPECT_EQ(TraceDirDotPositive(&u, &w, &dot), 1);
  EXPECT_EQ(dot, 0.5);
}

TEST(TraceContainment, PointsInsideOutsideAndOnTheBoundary) {
  TraceHandle square(MakeTrace(kSquareCcw));
  const Vec3_t c{0, 0, 0}, x{1, 0, 0}, n{0, 0, 1};
  TraceHandle circle;
  ASSERT_EQ(TraceCircleCreate(&c, 1.0, &x, &n, circle.addr()), ERR_OK);
  // A half disc: the upper arc closed by its diameter.
  TraceHandle halfDisc(MakeTrace({{1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}, {1, 0, 0}}));
  // Only x and y count, so a point at z = 9 is inside the flat square. The point (0.9, 0.9) is
  // inside the circle's box but about 1.27 from its centre, and (0.2, -0.5) is inside the full
  // circle but under the half disc, so neither the box nor the whole circle can decide. A point
  // just 2e-14 beyond an edge is already outside.
  struct Case {
    const char* name;
    const Trace_t* t;
    Vec3_t p;
    int32_t state;
  } cases[] = {
      {"square inside", square.get(), {0.5, 0.5, 9}, TRACE_NEST_INSIDE},
      {"square outside", square.get(), {1.5, 0.5, 0}, TRACE_NEST_OUTSIDE},
      {"on an edge", square.get(), {0.5, 0, 0}, TRACE_NEST_ON_BOUNDARY},
      {"on a corner", square.get(), {1, 1, 0}, TRACE_NEST_ON_BOUNDARY},
      {"outside the box by 2e-14", square.get(), {1 + 2e-14, 0.5, 0}, TRACE_NEST_OUTSIDE},
      {"circle inside", circle.get(), {0.3, -0.4, 0}, TRACE_NEST_INSIDE},
      {"circle outside within its box", circle.get(), {0.9, 0.9, 0}, TRACE_NEST_OUTSIDE},
      {"on the circle", circle.get(), {0, -1, 0}, TRACE_NEST_ON_BOUNDARY},
      {"half disc inside", halfDisc.get(), {0.2, 0.5, 0}, TRACE_NEST_INSIDE},
      {"below the half disc", halfDisc.get(), {0.2, -0.5, 0}, TRACE_NEST_OUTSIDE},
      {"on the diameter", halfDisc.get(), {0.2, 0, 0}, TRACE_NEST_ON_BOUNDARY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t state = 9;
    EXPECT_EQ(TraceContainsPoint(&c.p, c.t, &state), ERR_OK);
    EXPECT_EQ(state, c.state);
  }
  int32_t state = 9;
  const Vec3_t p{0, 0, 0};
  EXPECT_EQ(TraceContainsPoint(&p, nullptr, &state), ERR_EMPTY);
}

// Two edges meet at the corner, so counting crossings there can go wrong by one. The point for dx
// = 2 is about (-1, 0.61): its ray crosses the left edge and then hits the corner, and counting
// both corner edges would give 3, an odd number, which means inside. For dx = 0.5 the point is
// about (0.5, 0.90), and the same mistake would turn inside into outside.
TEST(TraceContainment, ARayThroughAVertexIsDecidedByTheNextRay) {
  // Points whose first ray (11 degrees from +X) runs exactly through the
  // corner (1, 1) of the unit square, from inside and from below it.
  const double step = 0.19198621771937627;
  TraceHandle square(MakeTrace(kSquareCcw));
  struct Case {
    double dx;
    int32_t state;
  } cases[] = {{0.5, TRACE_NEST_INSIDE}, {2.0, TRACE_NEST_OUTSIDE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dx);
    const Vec3_t p{1 - c.dx, 1 - c.dx * std::tan(step), 0};
    int32_t state = 9;
    EXPECT_EQ(TraceContainsPoint(&p, square.get(), &state), ERR_OK);
    EXPECT_EQ(state, c.state);
  }
}

TEST(TraceShapes, AsArc) {
  TraceHandle arc(MakeTrace({{1, 0, 2}, {0, 1, 2, A}, {-1, 0, 2}}));
  double r = 0;
  Vec3_t c, s, m, e;
  EXPECT_EQ(TraceAsArc(arc.get(), &r, &c, &s, &m, &e), 1);
  EXPECT_NEAR(r, 1.0, 1e-12);
  ExpectVec(c, 0, 0, 2, 1e-12);
  ExpectVec(m, 0, 1, 2);
  // A fine polyline of a quarter circle of radius 5 is an arc too: its
  // chords stay below the length limit of the chord tolerance.
  std::vector<TestVertex> poly;
  // Sixty steps of 1.5 degrees at radius 5 give chords of about 0.13; the thirty steps further
  // down give about 0.26. The two counts lie on either side of the limit, so a change of the
  // default chord tolerance can upset this test.
  for (int i = 0; i <= 60; ++i) {
    const double a = kPi / 2 * i / 60;
    poly.push_back({5 * std::cos(a), 5 * std::sin(a), 0});
  }
  TraceHandle p(MakeTrace(poly));
  EXPECT_EQ(TraceAsArc(p.get(), &r, &c, &s, &m, &e), 1);
  EXPECT_NEAR(r, 5.0, 1e-9);
  ExpectVec(c, 0, 0, 0, 1e-9);
  // The same quarter in 30 chords: too long for the chord tolerance.
  std::vector<TestVertex> coarse;
  for (int i = 0; i <= 30; ++i) coarse.push_back({5 * std::cos(kPi / 60 * i), 5 * std::sin(kPi / 60 * i), 0});
  TraceHandle q(MakeTrace(coarse));
  EXPECT_EQ(TraceAsArc(q.get(), &r, &c, &s, &m, &e), 0);
  TraceHandle line(MakeTrace({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}));
  EXPECT_EQ(TraceAsArc(line.get(), &r, &c, &s, &m, &e), 0);
  TraceHandle closed(MakeTrace(kSquareCcw));
  EXPECT_EQ(TraceAsArc(closed.get(), &r, &c, &s, &m, &e), 0);
  // Refused traces reset the radius, so the 5 found for the fine polyline does not linger.
  EXPECT_EQ(r, 0.0);
}

// A closed polygon has one vertex more than it has sides, so 11 sides just reach twelve vertices
// and 10 fall short. At radius 1 their sagittas are about 0.040 and 0.049, both under the 0.05 set
// here, so the ten-sided one is turned down for its vertex count and not for its coarseness.
TEST(TraceShapes, AsCircleNeedsTwelveVertices) {
  const Vec3_t c{1, 2, 0}, x{1, 0, 0}, n{0, 0, 1};
  struct Case {
    int32_t sides;
    int expect;
  } cases[] = {{11, 1}, {10, 0}, {40, 1}};
  // Polygons this coarse are circles only at a chord tolerance above their sagitta.
  double oldChord = 0;
  TolGet(TOL_SLOT_CHORD, &oldChord);
  TolSet(TOL_SLOT_CHORD, 0.05);
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.sides);
    TraceHandle t;
    ASSERT_EQ(TracePolygonCreate(&c, 1.0, &x, &n, cs.sides, t.addr()), ERR_OK);
    double r = 0;
    Vec3_t centre{};
    EXPECT_EQ(TraceAsCircle(t.get(), &r, &centre), cs.expect);
    if (cs.expect) {
      EXPECT_NEAR(r, 1.0, 1e-9);
      ExpectVec(centre, 1, 2, 0, 1e-9);
    }
  }
  // The setting outlives this test, so the old value has to go back; the true circle below is then
  // judged at the usual tolerance.
  TolSet(TOL_SLOT_CHORD, oldChord);
  TraceHandle circle;
  ASSERT_EQ(TraceCircleCreate(&c, 3.0, &x, &n, circle.addr()), ERR_OK);
  double r = 0;
  Vec3_t centre{};
  EXPECT_EQ(TraceAsCircle(circle.get(), &r, &centre), 1);
  EXPECT_NEAR(r, 3.0, 1e-12);
  ExpectVec(centre, 1, 2, 0, 1e-9);
  TraceHandle square(MakeTrace(kSquareCcw));
  EXPECT_EQ(TraceAsCircle(square.get(), &r, &centre), 0);
}

// Right angles alone are not enough, as every corner of the L has one, and neither are parallel
// opposite sides, which the slanted shape has. A vertex along an edge is ignored. Angles are taken
// in space: the tilted one has sides 1 and about 1.41 that are perpendicular in three dimensions.
TEST(TraceShapes, Rectangles) {
  struct Case {
    const char* name;
    std::vector<TestVertex> vs;
    int expect;
  } cases[] = {
      {"square", kSquareCcw, 1},
      {"with a vertex along an edge", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}, {0, 0, 0}}, 1},
      {"open", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 0},
      {"rhombus", {{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {1, 1, 0}, {0, 0, 0}}, 0},
      {"L shape", {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}, {0, 0, 0}}, 0},
      {"tilted in space", {{0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {0, 1, 1}, {0, 0, 0}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle t(MakeTrace(c.vs));
    EXPECT_EQ(TraceIsRectangle(t.get()), c.expect);
  }
}

TEST(TraceShapes, Straight) {
  struct Case {
    const char* name;
    std::vector<TestVertex> vs;
    double distance;
    ErrorKind rc;
    int32_t straight;
  } cases[] = {
      {"two vertices", {{0, 0, 0}, {1, 1, 1}}, 0.1, ERR_OK, 1},
      {"within the distance", {{0, 0, 0}, {1, 0.05, 0}, {2, 0, 0}}, 0.1, ERR_OK, 1},
      {"beyond it", {{0, 0, 0}, {1, 0.2, 0}, {2, 0, 0}}, 0.1, ERR_OK, 0},
      {"one vertex", {{0, 0, 0}}, 0.1, ERR_DEGENERATE, 0},
      {"shorter than the distance", {{0, 0, 0}, {0.01, 0, 0}}, 0.1, ERR_DEGENERATE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle t(MakeTrace(c.vs));
    int32_t s = 9;
    EXPECT_EQ(TraceIsStraight(c.distance, t.get(), &s), c.rc);
    EXPECT_EQ(s, c.straight);
  }
}

// The match is the second trace of the list, so the search must go past the first. Its arc flag
// makes no difference, but a shift of 1e-13 does, as positions are compared without a tolerance.
// The single vertex equals the first vertex of both traces and still does not match, because the
// counts differ.
TEST(TraceShapes, ListHasEqualComparesPositionsOnly) {
  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(MakeTrace({{0, 0, 0}, {1, 0, 0}}), list.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(MakeTrace({{0, 0, 0}, {1, 1, 0}, {2, 2, 0, A}}), list.addr()), ERR_OK);
  TraceHandle same(MakeTrace({{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}));
  TraceHandle near(MakeTrace({{0, 0, 0}, {1, 1, 0}, {2, 2, 1e-13}}));
  TraceHandle shorter(MakeTrace({{0, 0, 0}}));
  EXPECT_EQ(TraceListHasEqual(same.get(), list.l), 1);
  EXPECT_EQ(TraceListHasEqual(near.get(), list.l), 0);
  EXPECT_EQ(TraceListHasEqual(shorter.get(), list.l), 0);
  EXPECT_EQ(TraceListHasEqual(nullptr, list.l), 0);
}

}  // namespace
