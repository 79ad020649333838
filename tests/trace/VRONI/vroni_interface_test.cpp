/*
 * Checks how traces (polylines with arc vertices) pass into a Voronoi kit and come back out as
 * offsets, inscribed circles and node clearances. Most tests follow one order of calls: load
 * traces into a kit, call ComputeDiagram, check IsDiagramValid, then read the diagram or ask for
 * offsets. Others call the one-step functions, which take a trace, a region or a ring of nest
 * nodes and give back the finished result. Expected values come from plain geometry, so a square,
 * circle or rectangle is compared with lengths, areas and distances worked out by hand. Handles
 * own the kits and lists, so a test that stops early still releases them.
 */
#include "trace/VRONI/internal/VRONIInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "tests/trace/trace_test_util.h"
#include "tests/voronoi/vroni_test_util.h"
#include "trace/traceCrossings.h"
#include "trace/traceMeasure.h"
#include "voronoi/VroniKit.h"

namespace {

// Serves both as the bound given to ComputeDiagram and as the flattening and offset tolerance;
// some checks demand a tenth of it.
constexpr double kTol = 1e-3;

// A kit object of the test's own.
struct KitHandle : KitPtr {
  // A new kit for each handle, so sites loaded in one case cannot show up in the counts of the
  // next.
  KitHandle() : KitPtr(VroniCreate()) {}
};

// The kit's sites after a computation: arc sites, and segment sites that are
// no chord of an arc.
struct LoadedSites {
  // The counts stay 0 when the computation gives no valid diagram, so a zero has to be read
  // together with error.
  size_t points = 0, segments = 0, arcs = 0;
  ErrorKind error = ERR_OK;
};

// Loads all the traces into one kit, computes once and counts what was built. Load failures are
// reported with EXPECT because gtest's ASSERT macros need a function returning void.
LoadedSites LoadAndCount(const std::vector<const Trace_t*>& traces) {
  KitHandle kit;
  for (const Trace_t* t : traces) EXPECT_EQ(VroniLoadTrace(t, kit.get()), ERR_OK);
  kit->ComputeDiagram(kTol, "test1.dat", VRONI_COMPUTE_GENERAL);
  LoadedSites out;
  // Read before the validity check, so that a caller learns the reason even when there is no
  // diagram to count; the tiny segment case depends on this.
  out.error = kit->LastError();
  if (!kit->IsDiagramValid()) return out;
  const VroniDiagram_t& d = kit->Diagram();
  out.arcs = d.arcs.size();
  out.points = d.points.size();
  // A chord carries the index of its arc in s.arc, a plain line a negative value. Without this
  // filter a single quarter arc would also count as a segment.
  for (const VroniSegmentSite_t& s : d.segments) out.segments += s.arc < 0 ? 1 : 0;
  return out;
}

// An arc of the given radius about the origin from angle a0 through the
// sweep (radians, negative for clockwise).
Trace_t* MakeArc(double radius, double a0, double sweep) {
  // The middle vertex at half the sweep fixes both the circle and the direction. With radius 10,
  // a0 = 0 and sweep = -pi the arc runs from (10, 0) through (0, -10) to (-10, 0), which is
  // clockwise.
  const double am = a0 + 0.5 * sweep, a1 = a0 + sweep;
  return MakeTrace({{radius * std::cos(a0), radius * std::sin(a0), 0},
                    {radius * std::cos(am), radius * std::sin(am), 0, TRACE_VF_ARC},
                    {radius * std::cos(a1), radius * std::sin(a1), 0}});
}

// The corners run counter-clockwise for a positive side, so the inside lies on the left of the
// boundary. The inward and outward tests rely on this: side 1 is left, side 0 is right.
Trace_t* MakeSquare(double side, double z) {
  return MakeClosedPolygon({{0, 0, z}, {side, 0, z}, {side, side, z}, {0, side, z}});
}

}  // namespace

// ---- Loading -------------------------------------------------------------------

TEST(VroniLoadTrace, ArcsAreCutIntoQuarterCircles) {
  const double quarter = 0.5 * kTestPi;
  // The expected count is the sweep divided by 90 degrees, rounded up, except that an excess as
  // small as rounding error adds no piece. 91 degrees gives 2, and 1.6 pi is 288 degrees, or 3.2
  // quarters, which gives 4.
  struct Case {
    const char* name;
    double sweep;
    size_t arcs;
  } cases[] = {
      {"quarter", quarter, 1},
      // 90.0000000000001 degrees: within 1e-14 radians of a quarter.
      {"just above a quarter", 90.0000000000001 * kTestPi / 180.0, 1},
      {"91 degrees", 91.0 * kTestPi / 180.0, 2},
      {"half circle", kTestPi, 2},
      {"clockwise half circle", -kTestPi, 2},
      {"three quarters and a bit", 1.6 * kTestPi, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting at 0.3 radians keeps the cuts away from the axes, so the count cannot come from
    // splitting at the quadrants.
    TraceHandle arc(MakeArc(10.0, 0.3, c.sweep));
    const LoadedSites s = LoadAndCount({arc.get()});
    EXPECT_EQ(s.arcs, c.arcs);
    // The arcs' own chords are filtered out by LoadAndCount, so a nonzero count here would mean
    // that part of the arc was loaded as a line.
    EXPECT_EQ(s.segments, 0u);
  }
}

// Uses a clockwise half circle, because a loader that turned arcs counter-clockwise would lose the
// sign or swap the end points, and both are looked at here.
TEST(VroniLoadTrace, ArcSitesFollowTheArcAndItsOrientation) {
  TraceHandle arc(MakeArc(10.0, 0.0, -kTestPi));
  KitHandle kit;
  ASSERT_EQ(VroniLoadTrace(arc.get(), kit.get()), ERR_OK);
  kit->ComputeDiagram(kTol, "test1.dat", VRONI_COMPUTE_GENERAL);
  ASSERT_EQ(kit->IsDiagramValid(), 1);
  const VroniDiagram_t& d = kit->Diagram();
  ASSERT_EQ(d.arcs.size(), 2u);
  for (const VroniArcSite_t& a : d.arcs) {
    EXPECT_EQ(a.orientation, -1);
    // Sites are stored in the kit's own scaled and shifted coordinates. Dividing by Scale and then
    // adding the shift leads back to trace coordinates; a radius is a length, so it takes the
    // scale but no shift.
    EXPECT_NEAR(a.cx / kit->Scale() + kit->ShiftX(), 0.0, 1e-6);
    EXPECT_NEAR(a.cy / kit->Scale() + kit->ShiftY(), 0.0, 1e-6);
    EXPECT_NEAR(a.radius / kit->Scale(), 10.0, 1e-6);
  }
  // The first piece ends at the bottom of the circle.
  const VroniPointSite_t& mid = d.points[static_cast<size_t>(d.arcs[0].point1)];
  // The sweep of -pi is cut into two of -pi/2, so the first piece goes from (10, 0) to (0, -10). A
  // cut on the wrong side would put this point at (0, 10).
  EXPECT_NEAR(mid.x / kit->Scale() + kit->ShiftX(), 0.0, 1e-6);
  EXPECT_NEAR(mid.y / kit->Scale() + kit->ShiftY(), -10.0, 1e-6);
}

TEST(VroniLoadTrace, FullCircleGivesFourArcs) {
  // The circle is given as a start, two arc vertices in a row and the start again, here at 0, 120
  // and 240 degrees on radius 10. None of the given points after the start is a quarter point, so
  // the four arcs must come from the circle itself.
  TraceHandle circle(MakeTrace({{10, 0, 0}, {-5, 8.660254037844386, 0, TRACE_VF_ARC},
                                {-5, -8.660254037844386, 0, TRACE_VF_ARC}, {10, 0, 0}}));
  const LoadedSites s = LoadAndCount({circle.get()});
  EXPECT_EQ(s.arcs, 4u);
  EXPECT_EQ(s.segments, 0u);
}

// The four quarters of a full circle run from its start the circle's way,
// each ending where the next starts, whatever points the circle was given by
// (a clockwise circle, a counter-clockwise one reversed).
TEST(VroniLoadTrace, FullCircleQuartersRunTheCirclesWay) {
  // All three start at (2, 0). In the reversed case the first arc vertex is the point opposite the
  // start, which alone does not tell the direction; the second one, (0, 2), reached after (-2, 0),
  // makes it clockwise.
  struct Case {
    const char* name;
    std::vector<TestVertex> vs;
    int32_t orientation;
  } cases[] = {
      {"counter-clockwise", {{2, 0, 0}, {0, 2, 0, TRACE_VF_ARC}, {-2, 0, 0, TRACE_VF_ARC}, {2, 0, 0}}, 1},
      {"clockwise", {{2, 0, 0}, {0, -2, 0, TRACE_VF_ARC}, {-2, 0, 0, TRACE_VF_ARC}, {2, 0, 0}}, -1},
      {"counter-clockwise reversed", {{2, 0, 0}, {-2, 0, 0, TRACE_VF_ARC}, {0, 2, 0, TRACE_VF_ARC}, {2, 0, 0}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle circle(MakeTrace(c.vs));
    KitHandle kit;
    ASSERT_EQ(VroniLoadTrace(circle.get(), kit.get()), ERR_OK);
    kit->ComputeDiagram(kTol, "test1.dat", VRONI_COMPUTE_GENERAL);
    ASSERT_EQ(kit->IsDiagramValid(), 1);
    const VroniDiagram_t& d = kit->Diagram();
    ASSERT_EQ(d.arcs.size(), 4u);
    // Angle of a point site in trace coordinates. The circle is centred on the origin, so atan2 of
    // the mapped point is its angle on the circle.
    auto at = [&](int32_t p) {
      const VroniPointSite_t& q = d.points[static_cast<size_t>(p)];
      return std::atan2(q.y / kit->Scale() + kit->ShiftY(), q.x / kit->Scale() + kit->ShiftX());
    };
    for (const VroniArcSite_t& a : d.arcs) {
      EXPECT_EQ(a.orientation, c.orientation);
      // A quarter turned the circle's way from start to end.
      double turn = at(a.point1) - at(a.point0);
      // atan2 jumps at pi, so a quarter across the jump comes out with the wrong sign. Going
      // counter-clockwise from pi to -pi/2 gives -3pi/2, and adding 2 pi restores the expected
      // pi/2.
      if (c.orientation * turn < 0) turn += c.orientation * 2 * kTestPi;
      EXPECT_NEAR(turn, c.orientation * 0.5 * kTestPi, 1e-6);
    }
  }
}

TEST(VroniLoadTrace, LinesPointsAndDegenerateSegments) {
  TraceHandle polyline(MakeTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}));
  EXPECT_EQ(LoadAndCount({polyline.get()}).segments, 2u);

  // A trace with a single vertex loads as a lone point site, so two of them give two points and no
  // segment.
  TraceHandle p0(MakeTrace({{1, 2, 0}}));
  TraceHandle p1(MakeTrace({{4, 6, 0}}));
  const LoadedSites points = LoadAndCount({p0.get(), p1.get()});
  EXPECT_EQ(points.points, 2u);
  EXPECT_EQ(points.segments, 0u);

  // A segment of 5e-7 gives no site: the kit has nothing to build.
  TraceHandle tiny(MakeTrace({{0, 0, 0}, {5e-7, 0, 0}}));
  // The load itself still returns ERR_OK, which LoadAndCount checks; the lack of sites shows up as
  // an error after the computation.
  EXPECT_EQ(LoadAndCount({tiny.get()}).error, ERR_EMPTY);
  TraceHandle withTiny(MakeTrace({{0, 0, 0}, {5e-7, 0, 0}, {10, 0, 0}}));
  // Dropping the short piece must not drop the rest of the trace: the line on to (10, 0) is the
  // one segment left.
  EXPECT_EQ(LoadAndCount({withTiny.get()}).segments, 1u);

  // An arc through three collinear points is its chord.
  TraceHandle flat(MakeTrace({{0, 0, 0}, {5, 0, 0, TRACE_VF_ARC}, {10, 0, 0}}));
  const LoadedSites f = LoadAndCount({flat.get()});
  // Collinear points have no finite circle through them, so the arc flag must not lead to an arc
  // site.
  EXPECT_EQ(f.arcs, 0u);
  EXPECT_EQ(f.segments, 1u);
}

TEST(VroniLoadTrace, NullTraceOrKit) {
  KitHandle kit;
  // A missing trace and a missing kit give the same error, and neither argument may be
  // dereferenced before the check.
  EXPECT_EQ(VroniLoadTrace(nullptr, kit.get()), ERR_EMPTY);
  TraceHandle line(MakeTrace({{0, 0, 0}, {1, 0, 0}}));
  EXPECT_EQ(VroniLoadTrace(line.get(), nullptr), ERR_EMPTY);
}

TEST(VroniLoadTraceList, ResetsFlattensCirclesAndChecksNodes) {
  KitHandle kit;
  // No list means nothing to load and counts as success, unlike a null kit or a list node without
  // a trace, which give ERR_EMPTY below.
  EXPECT_EQ(VroniLoadTraceList(kit.get(), kTol, nullptr), ERR_OK);

  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(MakeTrace({{10, 0, 0}, {-5, 8.660254037844386, 0, TRACE_VF_ARC},
                                       {-5, -8.660254037844386, 0, TRACE_VF_ARC}, {10, 0, 0}}),
                            list.addr()),
            ERR_OK);
  // Sites loaded before are dropped by the reset.
  kit->AddPointSite(100.0, 100.0);
  // Loading a list starts from an empty kit, whereas VroniLoadTrace adds to what is there;
  // LoadAndCount uses that to put several traces into one kit.
  ASSERT_EQ(VroniLoadTraceList(kit.get(), kTol, list.l), ERR_OK);
  kit->ComputeDiagram(kTol, "test1.dat", VRONI_COMPUTE_GENERAL);
  ASSERT_EQ(kit->IsDiagramValid(), 1);
  const VroniDiagram_t& d = kit->Diagram();
  EXPECT_EQ(d.arcs.size(), 0u);
  // More than four segments shows that the circle was flattened by tolerance and not replaced by
  // one chord for each quarter.
  EXPECT_GT(d.segments.size(), 4u);
  // The scale maps the larger side of the sites' box to 2^30. The circle is 20 wide, so the
  // product is 2^30; had the point at (100, 100) survived, the box would be 110 wide and the
  // product only about 195 million.
  EXPECT_NEAR(kit->Scale() * 20.0, static_cast<double>(1 << 30), 1.0) << "box of the circle alone";

  ASSERT_EQ(TraceListAppend(MakeTrace({{0, 0, 0}, {1, 0, 0}}), list.addr()), ERR_OK);
  // The list is a ring, so the node before the head is the last one. Its trace is taken out to
  // make a node without one and put back afterwards, so the list holds it again when the handle
  // lets go.
  Trace_t* held = TraceListPrev(list.l)->trace;
  TraceListPrev(list.l)->trace = nullptr;
  EXPECT_EQ(VroniLoadTraceList(kit.get(), kTol, list.l), ERR_EMPTY);
  TraceListPrev(list.l)->trace = held;
  EXPECT_EQ(VroniLoadTraceList(nullptr, kTol, list.l), ERR_EMPTY);
}

// ---- Offset output to traces -------------------------------------------------------

TEST(VroniOffsetCurvesToTraces, LineThenClockwiseArcAboutAPoint) {
  TraceHandle segment(MakeTrace({{0, 0, 0}, {10, 0, 0}}));
  KitHandle kit;
  ASSERT_EQ(VroniLoadTrace(segment.get(), kit.get()), ERR_OK);
  kit->ComputeDiagram(kTol, "test1.dat", VRONI_COMPUTE_FOR_OFFSET);
  // Both side switches are on. The loops on the two sides of an open segment join round its ends,
  // which is why a single curve is expected.
  kit->API_ComputeOff(1.0, 1, 1);
  ASSERT_EQ(kit->OffsetCurveCount(), 1);
  // Records alternate: a line along the segment, a clockwise arc about its end.
  const VroniOffsetVertex_t* r = kit->OffsetVertices();
  ASSERT_EQ(kit->OffsetVertexCount(), 4);
  // The index wraps with % 4 because the curve is closed: the last record must also differ in kind
  // from the first.
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(r[i].kind == VRONI_ELEMENT_LINE || r[i].kind == VRONI_ELEMENT_POINT_ARC_CW);
    EXPECT_NE(r[i].kind, r[(i + 1) % 4].kind);
  }

  TraceListHandle out;
  ASSERT_EQ(VroniOffsetCurvesToTraces(kit.get(), out.addr()), ERR_OK);
  ASSERT_NE(out.l, nullptr);
  ASSERT_EQ(BsListCount(out.l), 1);
  const std::vector<TraceVertex_t> vs = Vertices(out.l->trace);
  // One start vertex, one more for each of the two lines and two more for each of the two arcs
  // (middle and end): 1 + 2 + 4 = 7.
  ASSERT_EQ(vs.size(), 7u);
  EXPECT_EQ(TraceIsClosed(out.l->trace), 1);
  EXPECT_EQ(TraceSegmentCount(out.l->trace), 4);
  EXPECT_EQ(TraceArcSegmentCount(out.l->trace), 2);
  // Collects the arcs' middle vertices and sorts them later, so the check does not depend on where
  // the closed loop starts.
  std::vector<std::pair<double, double>> mids;
  for (const TraceVertex_t& v : vs) {
    EXPECT_EQ(v.z, 0.0);
    if (v.flags == TRACE_VF_ARC) {
      // Adding 0.0 turns a rounded minus zero into plain zero.
      mids.push_back({std::round(v.x * 1e9) / 1e9, std::round(v.y * 1e9) / 1e9 + 0.0});
    } else {
      EXPECT_EQ(v.flags, 0);
      // The plain vertices are the joints between lines and caps, at x = 0 or 10 and y = 1 or -1.
      EXPECT_NEAR(std::fabs(v.y), 1.0, 1e-9);
      EXPECT_TRUE(std::fabs(v.x) < 1e-9 || std::fabs(v.x - 10.0) < 1e-9) << v.x;
    }
  }
  std::sort(mids.begin(), mids.end());
  ASSERT_EQ(mids.size(), 2u);
  // Each middle lies at the far end of its cap, one offset distance beyond the segment: 0 - 1 = -1
  // and 10 + 1 = 11.
  EXPECT_NEAR(mids[0].first, -1.0, 1e-9);
  EXPECT_NEAR(mids[0].second, 0.0, 1e-9);
  EXPECT_NEAR(mids[1].first, 11.0, 1e-9);
  EXPECT_NEAR(mids[1].second, 0.0, 1e-9);
}

TEST(VroniOffsetCurvesToTraces, ArcSitesGiveArcsAboutTheirCentre) {
  // A counter-clockwise circle of radius 5: the inner offset is an arc
  // inside the circle (kind 6), the outer one outside it (kind 7).
  TraceHandle circle(MakeTrace({{5, 0, 0}, {-2.5, 4.330127018922193, 0, TRACE_VF_ARC},
                                {-2.5, -4.330127018922193, 0, TRACE_VF_ARC}, {5, 0, 0}}));
  // left and right are the side switches given to API_ComputeOff. For this counter-clockwise
  // circle the left is the inside, so distance 1 gives radius 5 - 1 = 4, and the right gives 5 + 1
  // = 6.
  struct Case {
    int left, right;
    double radius;
    int32_t kind;
  } cases[] = {{1, 0, 4.0, VRONI_ELEMENT_ARC_CCW}, {0, 1, 6.0, VRONI_ELEMENT_ARC_CW}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius);
    KitHandle kit;
    ASSERT_EQ(VroniLoadTrace(circle.get(), kit.get()), ERR_OK);
    kit->ComputeDiagram(kTol, "test1.dat", VRONI_COMPUTE_FOR_OFFSET);
    kit->API_ComputeOff(1.0, c.left, c.right);
    ASSERT_EQ(kit->OffsetCurveCount(), 1);
    bool sawKind = false;
    // Looks at the kit's raw records before they are converted, so a wrong record kind is told
    // apart from a wrong conversion.
    for (int i = 0; i < kit->OffsetVertexCount(); ++i) sawKind |= kit->OffsetVertices()[i].kind == c.kind;
    EXPECT_TRUE(sawKind);
    TraceListHandle out;
    ASSERT_EQ(VroniOffsetCurvesToTraces(kit.get(), out.addr()), ERR_OK);
    ASSERT_NE(out.l, nullptr);
    EXPECT_EQ(TraceIsClosed(out.l->trace), 1);
    EXPECT_GT(TraceArcSegmentCount(out.l->trace), 0);
    // The arcs folded from the chords keep their vertices on the offset
    // circle, well within the chords' error.
    for (const TraceVertex_t& v : Vertices(out.l->trace)) EXPECT_NEAR(std::hypot(v.x, v.y), c.radius, 0.1 * kTol);
    double length = 0.0;
    ASSERT_EQ(TraceLength(out.l->trace, &length), ERR_OK);
    // An error of 0.1 * kTol in the radius changes the circumference by 2 pi times as much, which
    // gives the bound: for radius 4 the length must be 25.1327 within about 0.0006.
    EXPECT_NEAR(length, 2.0 * kTestPi * c.radius, 2.0 * kTestPi * 0.1 * kTol);
  }
}

TEST(VroniComputeOffsets, SideAndValidity) {
  TraceListHandle out;
  // A missing kit is an error, while a kit that has not been computed, in the next call, gives no
  // offsets and still succeeds.
  EXPECT_EQ(VroniComputeOffsets(nullptr, 0, 1, 1.0, out.addr()), ERR_EMPTY);
  KitHandle kit;
  EXPECT_EQ(VroniComputeOffsets(kit.get(), 0, 1, 1.0, out.addr()), ERR_OK) << "no diagram";
  EXPECT_EQ(out.l, nullptr);

  TraceHandle square(MakeSquare(10.0, 0.0));
  ASSERT_EQ(VroniLoadTrace(square.get(), kit.get()), ERR_OK);
  kit->ComputeDiagram(kTol, "test1.dat", VRONI_COMPUTE_FOR_OFFSET);
  // Side 1 is the inside of the square, where neighbouring offset lines simply meet, so the loop
  // has no arcs.
  ASSERT_EQ(VroniComputeOffsets(kit.get(), 0, 1, 1.0, out.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(out.l), 1);
  EXPECT_EQ(TraceArcSegmentCount(out.l->trace), 0);
  // The same diagram serves a second offset without another ComputeDiagram. The new loop is added
  // behind the first one instead of replacing it, so callers who want one result must start from
  // an empty list.
  ASSERT_EQ(VroniComputeOffsets(kit.get(), 0, 0, 1.0, out.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(out.l), 2) << "appended";
  // On the outside each of the four corners is rounded by an arc. The second node is checked
  // because the head still holds the inner loop.
  EXPECT_EQ(TraceArcSegmentCount(TraceListNext(out.l)->trace), 4);
}

// ---- The offset engine ---------------------------------------------------------------

TEST(VroniOffsetTrace, SquareInwardsAndOutwards) {
  // The square lies at z = 2 so that the offsets show whether they take over the height of the
  // source.
  TraceHandle square(MakeSquare(10.0, 2.0));
  {
    TraceListHandle out;
    ASSERT_EQ(VroniOffsetTrace(1, 1.0, kTol, kTol, square.get(), out.addr()), ERR_OK);
    ASSERT_EQ(BsListCount(out.l), 1);
    const std::vector<TraceVertex_t> vs = Vertices(out.l->trace);
    // Four corners and the repeated first one that closes the loop.
    ASSERT_EQ(vs.size(), 5u);
    for (const TraceVertex_t& v : vs) {
      EXPECT_EQ(v.flags, 0);
      EXPECT_EQ(v.z, 2.0);
      // The loop may start at any corner, so each coordinate is compared with whichever of 1 and 9
      // is nearer.
      EXPECT_NEAR(std::min(std::fabs(v.x - 1.0), std::fabs(v.x - 9.0)), 0.0, 1e-9);
      EXPECT_NEAR(std::min(std::fabs(v.y - 1.0), std::fabs(v.y - 9.0)), 0.0, 1e-9);
    }
    int32_t orientation = 0;
    ASSERT_EQ(TraceOrientation(out.l->trace, &orientation), ERR_OK);
    EXPECT_EQ(orientation, 1);
    double area = 0.0;
    ASSERT_EQ(TraceArea(out.l->trace, &area), ERR_OK);
    // The side shrinks by the distance at both ends: (10 - 2)^2 = 64. The sign of the area is left
    // out because the direction is checked on its own.
    EXPECT_NEAR(std::fabs(area), 64.0, 1e-9);
  }
  {
    // The outer loop runs with the square on its right: clockwise, with a
    // quarter circle about every corner.
    TraceListHandle out;
    ASSERT_EQ(VroniOffsetTrace(0, 1.0, kTol, kTol, square.get(), out.addr()), ERR_OK);
    ASSERT_EQ(BsListCount(out.l), 1);
    EXPECT_EQ(TraceArcSegmentCount(out.l->trace), 4);
    double length = 0.0;
    ASSERT_EQ(TraceLength(out.l->trace, &length), ERR_OK);
    // The four sides keep their length of 10, and the four quarter circles of radius 1 add up to
    // one full circle.
    EXPECT_NEAR(length, 40.0 + 2.0 * kTestPi, 1e-9);
    for (const TraceVertex_t& v : Vertices(out.l->trace)) EXPECT_EQ(v.z, 2.0);
    int32_t orientation = 0;
    ASSERT_EQ(TraceOrientation(out.l->trace, &orientation), ERR_OK);
    EXPECT_EQ(orientation, -1);
  }
}

// Separates a refused argument from an empty result: a distance below the minimum is ERR_BAD_ARG,
// while a missing trace, a lone point or a distance with no room left gives ERR_OK and leaves the
// list null.
TEST(VroniOffsetTrace, NothingTooSmallOrTooWide) {
  TraceHandle square(MakeSquare(10.0, 0.0));
  TraceListHandle out;
  EXPECT_EQ(VroniOffsetTrace(1, 5e-7, kTol, kTol, square.get(), out.addr()), ERR_BAD_ARG);
  // The square is 10 wide, so no inner point is further than 5 from the boundary and distance 6
  // leaves nothing.
  EXPECT_EQ(VroniOffsetTrace(1, 6.0, kTol, kTol, square.get(), out.addr()), ERR_OK);
  EXPECT_EQ(out.l, nullptr);
  EXPECT_EQ(VroniOffsetTrace(1, 1.0, kTol, kTol, nullptr, out.addr()), ERR_OK);
  EXPECT_EQ(out.l, nullptr);
  // A single point has no diagram: no offset, no failure.
  TraceHandle point(MakeTrace({{1, 1, 0}}));
  EXPECT_EQ(VroniOffsetTrace(1, 1.0, kTol, kTol, point.get(), out.addr()), ERR_OK);
  EXPECT_EQ(out.l, nullptr);
}

TEST(VroniOffsetTrace, PolygonOffsetsLieAtTheDistance) {
  // A 17-gon and a star, inwards and outwards.
  std::vector<std::vector<Vec3_t>> shapes;
  std::vector<Vec3_t> gon, star;
  for (int i = 0; i < 17; ++i) {
    const double a = 2.0 * kTestPi * i / 17;
    gon.push_back({10.0 * std::cos(a), 10.0 * std::sin(a), 0.0});
  }
  for (int i = 0; i < 14; ++i) {
    // Radii 10 and 4 take turns, which gives seven spikes with reflex corners between them. So
    // arcs are needed on the inner side as well as the outer.
    const double a = 2.0 * kTestPi * i / 14, r = i % 2 == 0 ? 10.0 : 4.0;
    star.push_back({r * std::cos(a), r * std::sin(a), 0.0});
  }
  shapes.push_back(gon);
  shapes.push_back(star);
  for (const auto& shape : shapes) {
    TraceHandle trace(MakeClosedPolygon(shape));
    // The corners run counter-clockwise, so side 0 goes outwards and side 1 inwards. An offset may
    // fall into several loops, which is why the whole list is walked.
    for (int side = 0; side < 2; ++side) {
      SCOPED_TRACE(side);
      TraceListHandle out;
      ASSERT_EQ(VroniOffsetTrace(side, 0.7, kTol, kTol, trace.get(), out.addr()), ERR_OK);
      ASSERT_NE(out.l, nullptr);
      const TraceListNode_t* n = out.l;
      // The list is a ring without a null end, so the loop runs until it is back at the head; the
      // head must not be null, as asserted above.
      do {
        EXPECT_EQ(TraceIsClosed(n->trace), 1);
        for (const TraceVertex_t& v : Vertices(n->trace)) {
          // Smallest distance to all the edges, not just to the one that produced the vertex. A
          // value above 0.7 means the vertex strayed, and one below means that a part too near
          // another edge was not trimmed.
          double best = 1e300;
          for (size_t i = 0; i < shape.size(); ++i) {
            const Vec3_t& a = shape[i];
            // The modulo adds the closing edge from the last corner to the first.
            const Vec3_t& b = shape[(i + 1) % shape.size()];
            best = std::min(best, TestSites::SegmentDistance({v.x, v.y}, {a.x, a.y}, {b.x, b.y}));
          }
          EXPECT_NEAR(best, 0.7, 1e-6);
        }
        n = TraceListNext(n);
      } while (n != out.l);
    }
  }
}

TEST(VroniOffsetTraceB, StraightTraceKeepsTheRequestedSide) {
  TraceHandle line(MakeTrace({{0, 0, 3}, {10, 0, 3}}));
  // Both results run with the source on their right, so the left one goes from x = 0 to 10 and the
  // right one comes back from 10 to 0. The end points are compared in that order.
  struct Case {
    int side;
    double x0, y0, x1, y1;
  } cases[] = {{1, 0, 1, 10, 1}, {0, 10, -1, 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    TraceListHandle out;
    ASSERT_EQ(VroniOffsetTraceB(c.side, 1.0, kTol, kTol, line.get(), out.addr()), ERR_OK);
    ASSERT_EQ(BsListCount(out.l), 1);
    const std::vector<TraceVertex_t> vs = Vertices(out.l->trace);
    // Two vertices mean that the rounded ends about the segment's end points are gone and one
    // straight line remains.
    ASSERT_EQ(vs.size(), 2u);
    ExpectVertex(vs[0], c.x0, c.y0, 3.0, 0, 1e-9);
    ExpectVertex(vs[1], c.x1, c.y1, 3.0, 0, 1e-9);
  }
}

// The trace turns left at (10, 0), so side 1 is the inner side of the corner and side 0 the outer
// one.
TEST(VroniOffsetTraceB, CornerKeepsItsArcOnTheOuterSide) {
  TraceHandle corner(MakeTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}));
  {
    TraceListHandle out;
    ASSERT_EQ(VroniOffsetTraceB(1, 1.0, kTol, kTol, corner.get(), out.addr()), ERR_OK);
    ASSERT_EQ(BsListCount(out.l), 1);
    const std::vector<TraceVertex_t> vs = Vertices(out.l->trace);
    ASSERT_EQ(vs.size(), 3u);
    ExpectVertex(vs[0], 0, 1, 0, 0, 1e-9);
    // On the inner side the lines y = 1 and x = 9 meet here, so no arc is needed.
    ExpectVertex(vs[1], 9, 1, 0, 0, 1e-9);
    ExpectVertex(vs[2], 9, 10, 0, 0, 1e-9);
  }
  {
    TraceListHandle out;
    ASSERT_EQ(VroniOffsetTraceB(0, 1.0, kTol, kTol, corner.get(), out.addr()), ERR_OK);
    ASSERT_EQ(BsListCount(out.l), 1);
    // The outer side keeps the quarter circle about (10, 0), from (11, 0) to (10, -1). Dropping
    // the end caps must not take this arc with them.
    EXPECT_EQ(TraceArcSegmentCount(out.l->trace), 1);
    const TraceVertex_t* first = TraceFirstVertex(out.l->trace);
    const TraceVertex_t* last = TraceLastVertex(out.l->trace);
    // Like the straight case on side 0, the result runs against the source, starting beside its
    // end (10, 10) and ending beside its start (0, 0).
    EXPECT_NEAR(first->x, 11.0, 1e-9);
    EXPECT_NEAR(first->y, 10.0, 1e-9);
    EXPECT_NEAR(last->x, 0.0, 1e-9);
    EXPECT_NEAR(last->y, -1.0, 1e-9);
    double length = 0.0;
    ASSERT_EQ(TraceLength(out.l->trace, &length), ERR_OK);
    // Two lines of length 10 and a quarter circle of radius 1.
    EXPECT_NEAR(length, 20.0 + 0.5 * kTestPi, 1e-9);
  }
}

TEST(VroniOffsetTraceB, DistanceBelowTheMinimum) {
  TraceHandle line(MakeTrace({{0, 0, 0}, {10, 0, 0}}));
  TraceListHandle out;
  EXPECT_EQ(VroniOffsetTraceB(1, 5e-7, kTol, kTol, line.get(), out.addr()), ERR_BAD_ARG);
  EXPECT_EQ(out.l, nullptr);
}

TEST(VroniKeepSide, KeepsTracesOnTheSideAndRefusesEmptyLists) {
  TraceHandle source(MakeTrace({{0, 0, 0}, {10, 0, 0}}));
  TraceListHandle list;
  // An empty list as input is refused, but a list that the filter itself empties is a success, as
  // the last call shows.
  EXPECT_EQ(VroniKeepSide(1, source.get(), list.addr()), ERR_BAD_ARG);
  ASSERT_EQ(TraceListAppend(MakeTrace({{0, 2, 0}, {10, 2, 0}}), list.addr()), ERR_OK);
  // This trace lies on the right of the source and runs against it. The side is the one seen along
  // the source.
  ASSERT_EQ(TraceListAppend(MakeTrace({{10, -2, 0}, {0, -2, 0}}), list.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(MakeTrace({{2, 3, 0}, {8, 3, 0}}), list.addr()), ERR_OK);
  ASSERT_EQ(VroniKeepSide(1, source.get(), list.addr()), ERR_OK);
  // The traces at y = 2 and y = 3 stay in their order, and the one at y = -2 is removed.
  ASSERT_EQ(BsListCount(list.l), 2);
  EXPECT_EQ(TraceFirstVertex(list.l->trace)->y, 2.0);
  EXPECT_EQ(TraceFirstVertex(TraceListNext(list.l)->trace)->y, 3.0);
  // Both remaining traces lie on the left, so asking for the right removes them all and the
  // caller's list pointer becomes null.
  ASSERT_EQ(VroniKeepSide(0, source.get(), list.addr()), ERR_OK);
  EXPECT_EQ(list.l, nullptr);
}

TEST(VroniDropOffsetCaps, DropsHalfCirclesAcrossTheSource) {
  TraceHandle source(MakeTrace({{0, 0, 0}, {10, 0, 0}}));
  TraceListHandle list;
  // As with VroniKeepSide, an empty list is refused.
  EXPECT_EQ(VroniDropOffsetCaps(kTol, 1.0, source.get(), list.addr()), ERR_BAD_ARG);
  // The outline of the segment at distance 1, and a half circle that lies on
  // one side only.
  ASSERT_EQ(TraceListAppend(MakeTrace({{0, -1, 0},
                                       {-1, 0, 0, TRACE_VF_ARC},
                                       {0, 1, 0},
                                       {10, 1, 0},
                                       {11, 0, 0, TRACE_VF_ARC},
                                       {10, -1, 0},
                                       {0, -1, 0}}),
                            list.addr()),
            ERR_OK);
  // This half circle of radius 1 about (4, 5) has the shape of a cap but does not cross the
  // source, so shape alone must not be enough to drop an arc.
  ASSERT_EQ(TraceListAppend(MakeTrace({{3, 5, 0}, {4, 6, 0, TRACE_VF_ARC}, {5, 5, 0}}), list.addr()), ERR_OK);
  ASSERT_EQ(VroniDropOffsetCaps(kTol, 1.0, source.get(), list.addr()), ERR_OK);
  // The closed outline loses both caps and falls into its two lines; with the separate half circle
  // that makes three traces.
  ASSERT_EQ(BsListCount(list.l), 3);
  int arcs = 0, lines = 0;
  const TraceListNode_t* n = list.l;
  do {
    arcs += TraceArcSegmentCount(n->trace);
    lines += TraceSegmentCount(n->trace) - TraceArcSegmentCount(n->trace);
    n = TraceListNext(n);
  } while (n != list.l);
  EXPECT_EQ(arcs, 1) << "the half circle on one side stays";
  EXPECT_EQ(lines, 2);
}

// ---- Circles and nodes ---------------------------------------------------------------

TEST(VroniMaxInscribedCircle, RectangleAndFailures) {
  // Values that differ from zero, so it shows that a refused call clears both outputs.
  Vec3_t centre{7, 7, 7};
  double radius = 7.0;
  EXPECT_EQ(VroniMaxInscribedCircle(nullptr, &centre, &radius), ERR_BAD_ARG);
  ExpectVec(centre, 0, 0, 0);
  EXPECT_EQ(radius, 0.0);
  KitHandle kit;
  // A kit without a computed diagram gives ERR_FAILED, while a missing kit gives ERR_BAD_ARG.
  EXPECT_EQ(VroniMaxInscribedCircle(kit.get(), &centre, &radius), ERR_FAILED);

  TraceHandle rect(MakeClosedPolygon({{0, 0, 0}, {10, 0, 0}, {10, 2, 0}, {0, 2, 0}}));
  ASSERT_EQ(VroniLoadTrace(rect.get(), kit.get()), ERR_OK);
  kit->ComputeDiagram(kTol, "test1.dat", VRONI_COMPUTE_GENERAL);
  ASSERT_EQ(VroniMaxInscribedCircle(kit.get(), &centre, &radius), ERR_OK);
  // The radius is half the short side. Circles of radius 1 fit anywhere from x = 1 to x = 9 on the
  // line y = 1, so the test also fixes which one is returned: the one in the middle.
  ExpectVec(centre, 5, 1, 0, 1e-6);
  EXPECT_NEAR(radius, 1.0, 1e-6);
}

TEST(VroniMaxInscribedCircleOfRegion, AnnulusWhateverTheOrientations) {
  Vec3_t centre{};
  double radius = 0.0;
  EXPECT_EQ(VroniMaxInscribedCircleOfRegion(kTol, nullptr, &centre, &radius), ERR_BAD_ARG);

  // The outer circle given clockwise and the hole counter-clockwise: the
  // region is oriented before loading.
  for (int flip = 0; flip < 2; ++flip) {
    SCOPED_TRACE(flip);
    TraceListHandle list;
    // Mirrors both circles in the x axis and so reverses their direction: with s = 1 the outer
    // circle is clockwise and the hole counter-clockwise, with s = -1 the other way round.
    const double s = flip ? -1.0 : 1.0;
    ASSERT_EQ(TraceListAppend(MakeTrace({{10, 0, 0}, {-5, -s * 8.660254037844386, 0, TRACE_VF_ARC},
                                         {-5, s * 8.660254037844386, 0, TRACE_VF_ARC}, {10, 0, 0}}),
                              list.addr()),
              ERR_OK);
    ASSERT_EQ(TraceListAppend(MakeTrace({{4, 0, 0}, {-2, s * 3.4641016151377544, 0, TRACE_VF_ARC},
                                         {-2, -s * 3.4641016151377544, 0, TRACE_VF_ARC}, {4, 0, 0}}),
                              list.addr()),
              ERR_OK);
    TraceNestNode_t* nest = nullptr;
    ASSERT_EQ(TraceNestFromList(list.l, &nest), ERR_OK);
    ASSERT_EQ(TraceNestBuild(&nest), ERR_OK);
    // Without the hole as a child of the outer circle the largest circle would be the outer one
    // itself, with radius 10.
    ASSERT_NE(nest->children, nullptr);
    EXPECT_EQ(VroniMaxInscribedCircleOfRegion(kTol, nest, &centre, &radius), ERR_OK);
    // The ring between radii 4 and 10 is 6 wide, so the largest circle has radius 3 and its centre
    // lies at 4 + 3 = 7 from the origin. It may sit at any angle, so only that distance is
    // checked.
    EXPECT_NEAR(radius, 3.0, 2e-3);
    EXPECT_NEAR(std::hypot(centre.x, centre.y), 7.0, 2e-3);
    EXPECT_EQ(centre.z, 0.0);
    TraceNestFree(&nest);
  }
}

// Two vertices at the same place enclose nothing. The radius starts at 1 so that the reset to 0 on
// failure is visible.
TEST(VroniMaxInscribedCircleOfRegion, DegenerateRegionHasNoDiagram) {
  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(MakeTrace({{1, 1, 0}, {1, 1, 0}}), list.addr()), ERR_OK);
  TraceNestNode_t* nest = nullptr;
  ASSERT_EQ(TraceNestFromList(list.l, &nest), ERR_OK);
  Vec3_t centre{};
  double radius = 1.0;
  EXPECT_EQ(VroniMaxInscribedCircleOfRegion(kTol, nest, &centre, &radius), ERR_FAILED);
  EXPECT_EQ(radius, 0.0);
  TraceNestFree(&nest);
}

TEST(VroniNodePoint, NodesMapBackWithTheirClearance) {
  Vec3_t p{};
  double r = 0.0;
  EXPECT_EQ(VroniNodePoint(nullptr, 4, &p, &r), ERR_BAD_ARG);
  KitHandle kit;
  EXPECT_EQ(VroniNodePoint(kit.get(), 4, &p, &r), ERR_FAILED);

  TraceHandle rect(MakeClosedPolygon({{0, 0, 0}, {10, 0, 0}, {10, 2, 0}, {0, 2, 0}}));
  ASSERT_EQ(VroniLoadTrace(rect.get(), kit.get()), ERR_OK);
  kit->ComputeDiagram(kTol, "test1.dat", VRONI_COMPUTE_GENERAL);
  ASSERT_EQ(kit->IsDiagramValid(), 1);
  const VroniDiagram_t& d = kit->Diagram();
  EXPECT_EQ(VroniNodePoint(kit.get(), 0, &p, &r), ERR_BAD_ARG) << "node 0 is no node";
  // The number of nodes is one past the last index, so both ends of the valid range are tested.
  EXPECT_EQ(VroniNodePoint(kit.get(), static_cast<int32_t>(d.nodes.size()), &p, &r), ERR_BAD_ARG);
  for (size_t i = kVroniFirstIndex; i < d.nodes.size(); ++i) {
    ASSERT_EQ(VroniNodePoint(kit.get(), static_cast<int32_t>(i), &p, &r), ERR_OK);
    EXPECT_EQ(p.z, 0.0);
    // The clearance is the distance to the rectangle.
    const double dist = std::min(std::min(p.x, 10.0 - p.x), std::min(p.y, 2.0 - p.y));
    // The smallest of the four gaps to the sides: 1 at (1, 1) and 0 at a corner. It turns negative
    // past a side, hence the absolute value.
    EXPECT_NEAR(r, std::fabs(dist), 1e-6);
  }

  const Vec3_t query{1.2, 1.1, 0.0};
  // The bisectors of the two left corners meet at (1, 1), one unit from three sides, and that is
  // the node nearest to the query point.
  const int32_t nearest = VroniNearestNode(kit.get(), &query);
  ASSERT_GE(nearest, kVroniFirstIndex);
  ASSERT_EQ(VroniNodePoint(kit.get(), nearest, &p, &r), ERR_OK);
  ExpectVec(p, 1, 1, 0, 1e-6);
  EXPECT_NEAR(r, 1.0, 1e-6);
  // Without a kit the answer is 0, the index that VroniNodePoint refuses, so it can stand for no
  // node.
  EXPECT_EQ(VroniNearestNode(nullptr, &query), 0);
}

TEST(TraceHandleFree, FreesTheTraceAndTheCell) {
  // The cell that holds the trace pointer is on the heap because the call releases it together
  // with the trace; the address of a local variable must not be passed.
  auto** cell = static_cast<Trace_t**>(malloc(sizeof(Trace_t*)));
  ASSERT_NE(cell, nullptr);
  *cell = MakeSquare(1.0, 0.0);
  TraceHandleFree(cell);
  TraceHandleFree(nullptr);
}

// ---- Polylines and depths --------------------------------------------------------------

TEST(VroniOffsetsAsPolylines, OuterLoopFlattenedWithinTheTolerance) {
  TraceHandle square(MakeSquare(10.0, 0.0));
  KitHandle kit;
  ASSERT_EQ(VroniLoadTrace(square.get(), kit.get()), ERR_OK);
  kit->ComputeDiagram(kTol, "test1.dat", VRONI_COMPUTE_GENERAL);
  TraceListHandle out;
  // Here a distance below the minimum gives success and no output, while VroniOffsetTrace answers
  // ERR_BAD_ARG to the same distance.
  EXPECT_EQ(VroniOffsetsAsPolylines(kit.get(), kTol, 5e-7, 0, out.addr()), ERR_OK);
  EXPECT_EQ(out.l, nullptr);
  ASSERT_EQ(VroniOffsetsAsPolylines(kit.get(), kTol, 1.0, 0, out.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(out.l), 1);
  EXPECT_EQ(TraceIsClosed(out.l->trace), 1);
  EXPECT_EQ(TraceArcSegmentCount(out.l->trace), 0);
  const std::vector<TraceVertex_t> vs = Vertices(out.l->trace);
  // One chord for each corner would give 8 segments and 9 vertices, and two chords give 13. So
  // more than 12 asks for at least two chords at a corner on average.
  EXPECT_GT(vs.size(), 12u) << "corner arcs become chords";
  for (const TraceVertex_t& v : vs) {
    // Distance from a point outside to the square, with 0 along an axis where the point lies
    // within the square's span. For (10.6, 10.8) it is hypot(0.6, 0.8) = 1.
    const double dx = std::max({-v.x, 0.0, v.x - 10.0}), dy = std::max({-v.y, 0.0, v.y - 10.0});
    EXPECT_NEAR(std::hypot(dx, dy), 1.0, kTol);
  }
}

namespace {

// Stores the depth difference it was given through the context pointer, so the test can see what
// the caller passed.
ErrorKind HalfOfDepth(void* context, double difference, double* value) {
  *static_cast<double*>(context) = difference;
  *value = 0.5 * difference;
  return ERR_OK;
}

// Fails without writing a value, so the caller must look at the returned error before using the
// distance.
ErrorKind FailingDepth(void*, double, double*) { return ERR_TOL_TOO_SMALL; }

}  // namespace

TEST(VroniOffsetsAtDepth, DistanceFromTheCallbackPlusExtra) {
  TraceHandle square(MakeSquare(10.0, 0.0));
  KitHandle kit;
  ASSERT_EQ(VroniLoadTrace(square.get(), kit.get()), ERR_OK);
  kit->ComputeDiagram(kTol, "test1.dat", VRONI_COMPUTE_GENERAL);
  double seen = 0.0;
  TraceListHandle out;
  // The depths 1 and 3 differ by 2, the callback halves that to 1 and the extra 0.5 makes the
  // offset 1.5. The inner square then has side 10 - 3 = 7 and area 49.
  ASSERT_EQ(VroniOffsetsAtDepth(kit.get(), kTol, &seen, HalfOfDepth, 1.0, 3.0, 1, 0.5, out.addr()), ERR_OK);
  EXPECT_EQ(seen, 2.0);
  ASSERT_EQ(BsListCount(out.l), 1);
  double area = 0.0;
  ASSERT_EQ(TraceArea(out.l->trace, &area), ERR_OK);
  EXPECT_NEAR(std::fabs(area), 49.0, 1e-9);
  TraceListHandle none;
  // The callback's own error code is handed back unchanged and nothing is added to the list.
  EXPECT_EQ(VroniOffsetsAtDepth(kit.get(), kTol, nullptr, FailingDepth, 1.0, 3.0, 1, 0.5, none.addr()),
            ERR_TOL_TOO_SMALL);
  EXPECT_EQ(none.l, nullptr);
}

// ---- Offsets of nest nodes ----------------------------------------------------------

namespace {

// The callback's distance: a constant from the context; the depth
// differences asked for are recorded.
struct DepthContext {
  double value;
  // Grows by one entry for each call, so its length also tells which nodes were skipped without
  // asking.
  std::vector<double> asked;
};

ErrorKind ConstantDistance(void* context, double difference, double* value) {
  auto* c = static_cast<DepthContext*>(context);
  c->asked.push_back(difference);
  *value = c->value;
  return ERR_OK;
}

// A nest ring of one node per trace (not nested: islands side by side).
struct NestRing {
  TraceListHandle list;
  TraceNestNode_t* ring = nullptr;
  // Puts the traces into a list and makes the ring from it. Failures are reported with EXPECT
  // because ASSERT needs to return from the function, which a constructor does not allow.
  explicit NestRing(const std::vector<Trace_t*>& traces) {
    for (Trace_t* t : traces) EXPECT_EQ(TraceListAppend(t, list.addr()), ERR_OK);
    EXPECT_EQ(TraceNestFromList(list.l, &ring), ERR_OK);
  }
  ~NestRing() { TraceNestFree(&ring); }
  // Collects the ring into a vector starting at its head; the tests index it in the order the
  // traces were given. The ring must not be null, since the first node is used before the end
  // test.
  std::vector<TraceNestNode_t*> Nodes() const {
    std::vector<TraceNestNode_t*> out;
    TraceNestNode_t* n = ring;
    do {
      out.push_back(n);
      n = TraceNestNext(n);
    } while (n != ring);
    return out;
  }
};

// Boundaries of the ring hanging on the node's innerNest, where the offsets are left. A null
// innerNest means no offsets and gives an empty vector.
std::vector<const Trace_t*> Offsets(const TraceNestNode_t* node) {
  std::vector<const Trace_t*> out;
  const TraceNestNode_t* n = node->innerNest;
  if (n == nullptr) return out;
  do {
    out.push_back(n->boundary);
    n = TraceNestNext(n);
  } while (n != node->innerNest);
  return out;
}

// Signed distance to the square: positive outside, negative inside. For side 4 at the origin (5.2,
// 2) gives 1.2 and (1, 2) gives -1, so a point inside an island cannot pass a check for a minimum
// distance.
double SquareDistance(double x, double y, double x0, double y0, double side) {
  const double dx = std::max({x0 - x, 0.0, x - x0 - side}), dy = std::max({y0 - y, 0.0, y - y0 - side});
  if (dx > 0.0 || dy > 0.0) return std::hypot(dx, dy);
  return -std::min(std::min(x - x0, x0 + side - x), std::min(y - y0, y0 + side - y));
}

}  // namespace

// A counter-clockwise square, as from MakeSquare, but with its lower left corner at (x0, y0).
Trace_t* SquareAt(double x0, double y0, double side, double z) {
  return MakeClosedPolygon({{x0, y0, z}, {x0 + side, y0, z}, {x0 + side, y0 + side, z}, {x0, y0 + side, z}});
}

TEST(VroniOffsetNestAtDepth, IslandsApartEachGetTheirLoop) {
  // Two islands at z 2 and one below the depth, offset outwards (the right
  // of counter-clockwise boundaries) by 1.2 at depth 1.
  NestRing nest({SquareAt(0, 0, 4, 2.0), SquareAt(10, 0, 4, 2.0), SquareAt(20, 0, 4, 0.5)});
  KitHandle kit;
  DepthContext context{1.2, {}};
  ASSERT_EQ(VroniOffsetNestAtDepth(kit.get(), &context, ConstantDistance, 1.0, 0, kTol, kTol, 0.0, nullptr, 0,
                                   nest.ring),
            ERR_OK);
  // The two islands at z = 2 are asked about with 2 - 1 = 1. The one at 0.5 lies below the depth,
  // so the callback is never called for it.
  EXPECT_EQ(context.asked, (std::vector<double>{1.0, 1.0}));
  const std::vector<TraceNestNode_t*> nodes = nest.Nodes();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const std::vector<const Trace_t*> offsets = Offsets(nodes[i]);
    ASSERT_EQ(offsets.size(), 1u);
    EXPECT_EQ(TraceIsClosed(offsets[0]), 1);
    for (const TraceVertex_t& v : Vertices(offsets[0])) {
      // The offsets lie at the depth asked for, not at the height of the island.
      EXPECT_EQ(v.z, 1.0);
      if (v.flags == 0) {
        EXPECT_NEAR(SquareDistance(v.x, v.y, 10.0 * i, 0.0, 4.0), 1.2, 1e-9);
      }
    }
    // Started near the boundary's start.
    const TraceVertex_t* first = TraceFirstVertex(offsets[0]);
    // The nearest points of the loop to the boundary's first corner are one offset distance away,
    // so a start further off means the loop was not started there.
    EXPECT_LE(std::hypot(first->x - 10.0 * i, first->y), 1.2 + 1e-9);
  }
  EXPECT_EQ(nodes[2]->innerNest, nullptr) << "below the depth";
}

TEST(VroniOffsetNestAtDepth, CrossingOffsetsAreCutAndTooNearPiecesDropped) {
  // The islands are 6 - 4 = 2 apart, less than twice the offset of 1.2, so the loops overlap: one
  // reaches x = 5.2 and the other begins at 4.8.
  NestRing nest({SquareAt(0, 0, 4, 0.0), SquareAt(6, 0, 4, 0.0)});
  KitHandle kit;
  DepthContext context{1.2, {}};
  Array_t* crossings = nullptr;
  ASSERT_EQ(TraceCrossingArrayCreate(10, 10, &crossings), ERR_OK);
  // An array for the crossings is passed here, where the other tests pass null; it holds entries
  // afterwards because the loops do cross.
  ASSERT_EQ(VroniOffsetNestAtDepth(kit.get(), &context, ConstantDistance, 0.0, 0, kTol, kTol, 0.0, crossings, 0,
                                   nest.ring),
            ERR_OK);
  EXPECT_GT(ArrayCount(crossings), 0);
  ArrayFree(crossings);
  const std::vector<TraceNestNode_t*> nodes = nest.Nodes();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const std::vector<const Trace_t*> pieces = Offsets(nodes[i]);
    ASSERT_FALSE(pieces.empty());
    double length = 0.0;
    for (const Trace_t* piece : pieces) {
      double l = 0.0;
      ASSERT_EQ(TraceLength(piece, &l), ERR_OK);
      length += l;
      for (const TraceVertex_t& v : Vertices(piece)) {
        if (v.flags != 0) continue;
        EXPECT_NEAR(SquareDistance(v.x, v.y, 6.0 * i, 0.0, 4.0), 1.2, 1e-9);
        // Seen from the other island, a piece may come as near as the offset distance, less the
        // tolerance, but no nearer. Points between the islands that belong to the overlap would
        // fail this.
        EXPECT_GE(SquareDistance(v.x, v.y, 6.0 * (1 - i), 0.0, 4.0), 1.2 - kTol);
      }
    }
    // The part of the loop between the islands is gone.
    EXPECT_LT(length, 16.0 + 2.0 * kTestPi * 1.2 - 1.0);
  }
}

TEST(VroniOffsetNestAtDepth, ZeroDistanceKeepsTheBoundary) {
  NestRing nest({SquareAt(0, 0, 4, 3.0)});
  KitHandle kit;
  DepthContext context{0.0, {}};
  // The callback answers 0, which is below the minimum that other offset functions refuse. Here it
  // means that the boundary itself is the result, moved from z = 3 to the depth 2.
  ASSERT_EQ(VroniOffsetNestAtDepth(kit.get(), &context, ConstantDistance, 2.0, 1, kTol, kTol, 0.0, nullptr, 0,
                                   nest.ring),
            ERR_OK);
  const std::vector<const Trace_t*> offsets = Offsets(nest.ring);
  ASSERT_EQ(offsets.size(), 1u);
  EXPECT_NE(offsets[0], nest.ring->boundary) << "a copy";
  // The lambda lets the area, which comes back through a pointer, be used inside the expression.
  EXPECT_NEAR(std::fabs([&] {
                double a = 0.0;
                EXPECT_EQ(TraceArea(offsets[0], &a), ERR_OK);
                return a;
              }()),
              16.0, 1e-12);
  for (const TraceVertex_t& v : Vertices(offsets[0])) EXPECT_EQ(v.z, 2.0);
}

TEST(VroniOffsetNestAtDepth, ANodeWithoutDiagramDoesNotStopTheOthers) {
  // The first node's boundary is degenerate: no diagram. The second still
  // gets its offset, and the failure is reported at the end.
  NestRing nest({MakeTrace({{1, 1, 0}, {1, 1, 0}}), SquareAt(10, 0, 4, 0.0)});
  KitHandle kit;
  DepthContext context{1.0, {}};
  // The return value reports a failure although the second node is complete, so an error does not
  // mean that no node has offsets.
  EXPECT_EQ(VroniOffsetNestAtDepth(kit.get(), &context, ConstantDistance, 0.0, 1, kTol, kTol, 0.0, nullptr, 0,
                                   nest.ring),
            ERR_FAILED);
  const std::vector<TraceNestNode_t*> nodes = nest.Nodes();
  EXPECT_EQ(nodes[0]->innerNest, nullptr);
  ASSERT_EQ(Offsets(nodes[1]).size(), 1u);
  double area = 0.0;
  ASSERT_EQ(TraceArea(Offsets(nodes[1])[0], &area), ERR_OK);
  // Side 1 goes inwards by 1 on a square of side 4, which leaves (4 - 2)^2 = 4.
  EXPECT_NEAR(std::fabs(area), 4.0, 1e-9);
}

TEST(VroniOffsetNestAtDepth, BadArgumentsAndCallbackFailures) {
  KitHandle kit;
  DepthContext context{1.0, {}};
  // A missing nest and a missing kit give different errors: ERR_BAD_ARG and ERR_EMPTY.
  EXPECT_EQ(VroniOffsetNestAtDepth(kit.get(), &context, ConstantDistance, 0.0, 1, kTol, kTol, 0.0, nullptr, 0,
                                   nullptr),
            ERR_BAD_ARG);
  NestRing nest({SquareAt(0, 0, 4, 0.0)});
  EXPECT_EQ(VroniOffsetNestAtDepth(nullptr, &context, ConstantDistance, 0.0, 1, kTol, kTol, 0.0, nullptr, 0,
                                   nest.ring),
            ERR_EMPTY);
  // The error from the callback reaches the caller as it is, and the node gets no offsets.
  EXPECT_EQ(VroniOffsetNestAtDepth(kit.get(), nullptr, FailingDepth, 0.0, 1, kTol, kTol, 0.0, nullptr, 0, nest.ring),
            ERR_TOL_TOO_SMALL);
  EXPECT_EQ(nest.ring->innerNest, nullptr);
}

namespace {

// The quick flat-arc test, where it decides, against the arc built through
// the centre: the arc from start through mid to end, at the tolerance.
// Returns whether the quick test decided.
bool JudgeFlatArc(const Vec3_t& start, const Vec3_t& mid, const Vec3_t& end, double tolerance) {
  TraceHandle t(MakeTrace({{start.x, start.y, start.z}, {mid.x, mid.y, mid.z, TRACE_VF_ARC}, {end.x, end.y, end.z}}));
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  // A null cursor starts the walk at the first segment, which is the only one in this trace.
  EXPECT_TRUE(TraceNextSegment(t.get(), &cursor, &s));
  EXPECT_EQ(s.kind, TRACE_SEG_ARC);
  // Three answers: 1 for flat, 0 for not flat and a negative value for undecided. Undecided leaves
  // the question to the test through the centre, so it is not compared.
  const int quick = VroniQuickFlatSmallArc(tolerance, s);
  if (quick < 0) return false;
  EXPECT_EQ(quick == 1, VroniFlatSmallArcThroughCentre(tolerance, s))
      << "start (" << start.x << ", " << start.y << ") mid (" << mid.x << ", " << mid.y << ") end (" << end.x
      << ", " << end.y << ") tolerance " << tolerance;
  return true;
}

// Takes the height from the centre, so an arc about a centre at z = 5 lies at z = 5 as a whole.
Vec3_t OnCircle(const Vec3_t& c, double r, double a) { return Vec3_t{c.x + r * std::cos(a), c.y + r * std::sin(a), c.z}; }

}  // namespace

// The round corners of offsets of fine teeth and of fans of lines through
// one point (arcs about a vertex, sweeping its turn), at tolerances around
// each arc's own sagitta, and arcs of every sweep and size with their middle
// point anywhere along them, sweeps and sagittas crowding the limits: where
// the quick test decides it decides as the arc through the centre.
TEST(VroniFlatSmallArc, QuickTestDecidesAsTheArcThroughTheCentre) {
  // A fixed seed makes the cases repeat from run to run. They depend on the order of the draws, so
  // an added or moved unit(rng) call changes the cases after it.
  std::mt19937 rng(6701);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double kKept = 15.0 * M_PI / 180.0;
  int decided = 0, cases = 0;
  // Builds the arc from its centre, radius, start angle and signed sweep. share places the middle
  // vertex along the sweep, with 0.5 halfway.
  auto judge = [&](const Vec3_t& c, double r, double a0, double sweep, double share, double tolerance) {
    ++cases;
    if (JudgeFlatArc(OnCircle(c, r, a0), OnCircle(c, r, a0 + share * sweep), OnCircle(c, r, a0 + sweep), tolerance)) {
      ++decided;
    }
  };
  // Height of the arc over its chord. At radius 1 a half circle gives 1 - cos(90 degrees) = 1.
  auto sagitta = [](double r, double sweep) { return r * (1.0 - std::cos(0.5 * sweep)); };
  // Fine teeth: the turn at every vertex of the star, arcs of radius the
  // offset distance about it.
  for (const double h : {0.05, 0.5, 3.0}) {
    for (const int n : {60, 200, 2000}) {
      TraceHandle star(ToothedStar(n, h));
      const std::vector<TraceVertex_t> v = Vertices(star.get());
      // A turn needs a neighbour on both sides, so the first and last vertices are left out.
      for (size_t i = 1; i + 1 < v.size(); ++i) {
        const double in = std::atan2(v[i].y - v[i - 1].y, v[i].x - v[i - 1].x);
        const double out = std::atan2(v[i + 1].y - v[i].y, v[i + 1].x - v[i].x);
        // The difference of two atan2 angles can be a full turn off. Coming in at 170 degrees and
        // leaving at -170 gives -340, which the loops below bring back to the real turn of 20.
        double turn = out - in;
        while (turn <= -M_PI) turn += 2.0 * M_PI;
        while (turn > M_PI) turn -= 2.0 * M_PI;
        // A vertex with no turn has no round corner, and an arc with no sweep would have three
        // equal points.
        if (std::fabs(turn) < 1e-9) continue;
        const Vec3_t c{v[i].x, v[i].y, 0.0};
        for (const double d : {0.01, 0.3, 2.5}) {
          // The arc lies on the outer side of the turn and starts square to the incoming line. For
          // a left turn that is on the right: coming in at 0 degrees and turning by 90, it runs
          // from -90 to 0.
          const double a0 = turn > 0 ? in - 0.5 * M_PI : in + 0.5 * M_PI;
          // Half of the tolerances are a fixed 0.001, the others lie within 5 millionths of the
          // arc's own sagitta, where a slightly wrong quick answer would show.
          const double tol = unit(rng) < 0.5 ? 0.001 : sagitta(d, std::fabs(turn)) * (1.0 + (unit(rng) - 0.5) * 1e-5);
          judge(c, d, a0, turn, 0.5, tol);
        }
      }
    }
  }
  // Fans: lines through one point at angles of a few degrees around the
  // kept sweep, offset round the point.
  for (int i = 0; i < 3000; ++i) {
    // Sweeps on both sides of 15 degrees. The power of ten spreads how close they come, from at
    // most 5 percent off down to a few parts in a billion.
    const double sweep = kKept * (1.0 + (unit(rng) - 0.5) * std::pow(10.0, -1.0 - 7.0 * unit(rng)));
    const double r = std::pow(10.0, -2.0 + 4.0 * unit(rng));
    const Vec3_t c{(unit(rng) - 0.5) * 2000.0, (unit(rng) - 0.5) * 2000.0, 0.0};
    // The turn is drawn before the start angle, as the arcs were first drawn.
    const double turn = unit(rng) < 0.5 ? sweep : -sweep;
    // The sagitta is never more than twice the radius, so a tolerance of ten radii keeps it well
    // away from its limit and leaves the sweep as the close call.
    judge(c, r, unit(rng) * 2.0 * M_PI, turn, 0.5, 10.0 * r);
  }
  // Any sweep and size, the middle point anywhere, tolerances near the
  // sagitta or anywhere.
  for (int i = 0; i < 20000; ++i) {
    // Half of the sweeps lie between 0 and 18 degrees, around the limit of 15; the others go up to
    // a full circle.
    const double sweep = unit(rng) < 0.5 ? kKept * unit(rng) * 1.2 : 2.0 * M_PI * unit(rng);
    const double r = std::pow(10.0, -3.0 + 6.0 * unit(rng));
    // About one arc in ten lies at z = 5, the rest at z = 0.
    const Vec3_t c{(unit(rng) - 0.5) * 200.0, (unit(rng) - 0.5) * 200.0, unit(rng) < 0.1 ? 5.0 : 0.0};
    // Tolerances close to the sagitta on both sides, from 5 percent down to less than a billionth
    // off.
    const double near = sagitta(r, sweep) * (1.0 + (unit(rng) - 0.5) * std::pow(10.0, -1.0 - 8.0 * unit(rng)));
    const double tol = unit(rng) < 0.7 ? near : std::pow(10.0, -4.0 + 4.0 * unit(rng));
    // Drawn last argument first, as the arcs were first drawn.
    const double middle = 0.05 + 0.9 * unit(rng), turn = unit(rng) < 0.5 ? sweep : -sweep;
    // The middle vertex lies between 5 and 95 percent of the sweep, so it is often far from
    // halfway but does not fall on an end point.
    judge(c, r, unit(rng) * 2.0 * M_PI, turn, middle, tol);
  }
  // A quick test that never decides would judge nothing.
  EXPECT_GT(decided, cases / 2);
}
