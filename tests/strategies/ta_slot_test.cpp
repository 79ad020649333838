// Slot passes: the centre curve and half width of slot outlines (straight,
// open U-shaped, ring-shaped), open ends found past the centre curve's ends,
// the region list made from nested outlines, and the passes of one level
// (one centre pass when the tool fills the slot, wave fronts inside the
// region around the centre curve when it is narrower, refused when wider),
// judged against the exact answers of rectangles and rings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/bslist.h"
#include "base/ring.h"
#include "strategies/TASlot.h"
#include "tests/support/proving_shapes.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/trace.h"
#include "trace/traceMeasure.h"
#include "trace/tracenest.h"

namespace {

constexpr double kSlotTestTol = 0.001;

struct TraceHold {
  Trace_t* t = nullptr;
  explicit TraceHold(Trace_t* trace = nullptr) : t(trace) {}
  TraceHold(const TraceHold&) = delete;
  TraceHold& operator=(const TraceHold&) = delete;
  ~TraceHold() { RingDestroy(&t); }
};

// A closed rectangle x0..x1, y0..y1 at z, counter-clockwise.
Trace_t* Rect(double x0, double y0, double x1, double y1, double z = 0.0) {
  return PolylineTrace({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}, {x0, y0, z}});
}

// The largest distance of the points from the segment a-b (XY).
double OffSegment(const PointRun& points, const Vec3_t& a, const Vec3_t& b) {
  double worst = 0.0;
  const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
  for (const Vec3_t& p : points) {
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
    worst = std::max(worst, std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy));
  }
  return worst;
}

double XYDistance(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// A level node over the boundary, owning its pass groups.
struct LevelNode {
  TraceNestNode_t node{};
  TraceHold boundary;
  explicit LevelNode(Trace_t* b) : boundary(b) {
    node.next = &node;
    node.prev = &node;
    node.boundary = b;
  }
  LevelNode(const LevelNode&) = delete;
  LevelNode& operator=(const LevelNode&) = delete;
  ~LevelNode() { TraceListListFree(&node.traceLists); }
};

TEST(TaSlotCentreCurve, StraightSlotGivesTheLongAxisAndHalfItsWidth) {
  struct Row {
    double length, width, z;
  };
  for (const Row& r : std::vector<Row>{{40, 10, 0}, {60, 12, -3}, {25, 4, 7.5}}) {
    SCOPED_TRACE(r.length);
    TraceHold outline(Rect(0, 0, r.length, r.width, r.z));
    TraceHold centre;
    double half = 0.0;
    ASSERT_EQ(TaSlotCentreCurve(kSlotTestTol, outline.t, &centre.t, &half), ERR_OK);
    EXPECT_NEAR(half, r.width / 2, kSlotTestTol);
    const PointRun pts = TracePoints(centre.t);
    ASSERT_GE(pts.size(), 2u);
    const Vec3_t a{half, r.width / 2, 0}, b{r.length - half, r.width / 2, 0};
    EXPECT_LT(OffSegment(pts, a, b), kSlotTestTol);
    const Vec3_t lo = pts.front().x < pts.back().x ? pts.front() : pts.back();
    const Vec3_t hi = pts.front().x < pts.back().x ? pts.back() : pts.front();
    EXPECT_NEAR(XYDistance(lo, a), 0.0, 10 * kSlotTestTol);
    EXPECT_NEAR(XYDistance(hi, b), 0.0, 10 * kSlotTestTol);
    for (const Vec3_t& p : pts) EXPECT_DOUBLE_EQ(p.z, r.z);
    int32_t startOpen = -1, endOpen = -1;
    ASSERT_EQ(TaSlotOpenEnds(kSlotTestTol, nullptr, outline.t, centre.t, half, r.z - 5, &startOpen, &endOpen),
              ERR_OK);
    EXPECT_EQ(startOpen, 0);
    EXPECT_EQ(endOpen, 0);
  }
}

TEST(TaSlotCentreCurve, OpenUShapeIsOpenAtItsJoinedSideAndReachesItsMiddle) {
  // Open towards +X: the walls run from (40, 10) round to (40, 0); closed,
  // the segment back to (40, 10) is the open side.
  OwnedTraceList list;
  AppendPolyline({{40, 10, 0}, {0, 10, 0}, {0, 0, 0}, {40, 0, 0}}, &list.l);
  ASSERT_EQ(TaSlotCloseOpenTraces(list.l), ERR_OK);
  const Trace_t* outline = list.l->trace;
  ASSERT_EQ(TraceIsClosed(outline), 1);
  const std::vector<int32_t> flags = TraceVertexFlagRun(outline);
  ASSERT_EQ(flags.size(), 5u);
  EXPECT_EQ(flags[3] & kTraceVertexKindMask, kSlotOpenSideFlags);
  EXPECT_EQ(flags[4] & kTraceVertexKindMask, kSlotOpenSideFlags);
  EXPECT_NE(flags[0] & kTraceVertexKindMask, kSlotOpenSideFlags);

  TraceHold centre;
  double half = 0.0;
  ASSERT_EQ(TaSlotCentreCurve(kSlotTestTol, outline, &centre.t, &half), ERR_OK);
  EXPECT_NEAR(half, 5.0, kSlotTestTol);
  int32_t startOpen = -1, endOpen = -1;
  ASSERT_EQ(TaSlotOpenEnds(kSlotTestTol, nullptr, outline, centre.t, half, -5, &startOpen, &endOpen), ERR_OK);
  EXPECT_EQ(startOpen + endOpen, 1) << "exactly the end at the open side is open";
  const PointRun pts = TracePoints(centre.t);
  const Vec3_t openEnd = startOpen != 0 ? pts.front() : pts.back();
  const Vec3_t closedEnd = startOpen != 0 ? pts.back() : pts.front();
  EXPECT_NEAR(XYDistance(openEnd, {40, 5, 0}), 0.0, 1e-9) << "extended to the middle of the open side";
  EXPECT_NEAR(XYDistance(closedEnd, {5, 5, 0}), 0.0, 10 * kSlotTestTol);
}

TEST(TaSlotCentreCurve, RefusesOpenBoundariesAndMissingInput) {
  TraceHold open(PolylineTrace({{0, 0, 0}, {40, 0, 0}, {40, 10, 0}, {0, 10, 0}}));
  Trace_t* centre = nullptr;
  double half = 0.0;
  EXPECT_EQ(TaSlotCentreCurve(kSlotTestTol, open.t, &centre, &half), ERR_SLOT_NOT_CLOSED);
  EXPECT_EQ(centre, nullptr);
  EXPECT_EQ(TaSlotCentreCurve(kSlotTestTol, nullptr, &centre, &half), ERR_EMPTY);
}

TEST(TaSlotPrepareRegions, NestedOutlinesMakeARingOrSeparateRegions) {
  // One hole: a round ring 10 wide whose closed centre curve (the circle
  // of radius 25) starts nearest the outer outline's start.
  {
    OwnedTraceList list;
    const Vec3_t c{30, 30, 0}, x{1, 0, 0}, up{0, 0, 1};
    Trace_t* outer = nullptr;
    Trace_t* inner = nullptr;
    ASSERT_EQ(TraceCircleCreate(&c, 30.0, &x, &up, &outer), ERR_OK);
    ASSERT_EQ(TraceCircleCreate(&c, 20.0, &x, &up, &inner), ERR_OK);
    const Vec3_t outerStart = TraceVertexPos(TraceFirstVertex(outer));
    ASSERT_EQ(TraceListAppend(outer, &list.l), ERR_OK);
    ASSERT_EQ(TraceListAppend(inner, &list.l), ERR_OK);
    ASSERT_EQ(TaSlotPrepareRegions(kSlotTestTol, &list.l), ERR_OK);
    ASSERT_NE(list.l, nullptr);
    EXPECT_EQ(BsListCount(list.l), 1);
    TraceHold centre;
    double half = 0.0;
    ASSERT_EQ(TaSlotCentreCurve(kSlotTestTol, list.l->trace, &centre.t, &half), ERR_OK);
    EXPECT_NEAR(half, 5.0, 2 * kSlotTestTol);
    EXPECT_EQ(TraceIsClosedXY(centre.t), 1);
    const PointRun pts = TracePoints(centre.t);
    double nearest = 1e9;
    for (const Vec3_t& p : pts) {
      EXPECT_NEAR(XYDistance(p, c), 25.0, 2 * kSlotTestTol) << p.x << " " << p.y;
      nearest = std::min(nearest, XYDistance(p, outerStart));
    }
    EXPECT_NEAR(XYDistance(pts.front(), outerStart), nearest, kSlotTestTol);
    EXPECT_NEAR(XYDistance(pts.front(), outerStart), 5.0, 0.1);
    TaSlotFreeRegions(&list.l);
  }
  // Two holes: the outer and both holes are regions of their own; the outer
  // with two islands has no full-width centre and the 10-wide holes are
  // slots.
  {
    OwnedTraceList list;
    ASSERT_EQ(TraceListAppend(Rect(0, 0, 100, 40), &list.l), ERR_OK);
    ASSERT_EQ(TraceListAppend(Rect(10, 10, 40, 20), &list.l), ERR_OK);
    ASSERT_EQ(TraceListAppend(Rect(60, 10, 90, 20), &list.l), ERR_OK);
    ASSERT_EQ(TaSlotPrepareRegions(kSlotTestTol, &list.l), ERR_OK);
    ASSERT_NE(list.l, nullptr);
    EXPECT_EQ(BsListCount(list.l), 3);
    TaSlotFreeRegions(&list.l);
  }
  // Nothing closed, nothing left.
  {
    OwnedTraceList list;
    AppendPolyline({{0, 0, 0}, {40, 0, 0}}, &list.l);
    EXPECT_EQ(TaSlotPrepareRegions(kSlotTestTol, &list.l), ERR_SLOT_NO_REGION);
    EXPECT_EQ(list.l, nullptr);
  }
}

// The passes of one level of the 40 x 10 slot with a tool of the radius.
struct LevelCase {
  const char* what;
  double radius;
  int32_t startOpen, endOpen;
  ErrorKind expected;
  bool single;
};

TEST(TaSlotLevelPasses, ToolRadiusChoosesOnePassWaveFrontsOrRefusal) {
  for (const LevelCase& c : std::vector<LevelCase>{{"tool fills the slot", 5.0, 0, 0, ERR_OK, true},
                                                   {"narrower tool", 3.0, 0, 0, ERR_OK, false},
                                                   {"narrower tool, open start", 3.0, 1, 0, ERR_OK, false},
                                                   {"wider tool", 5.2, 0, 0, ERR_SLOT_TOOL_TOO_WIDE, false},
                                                   {"open start, filling tool", 5.0, 1, 0, ERR_OK, true},
                                                   {"both open, filling tool", 5.0, 1, 1, ERR_OK, true}}) {
    SCOPED_TRACE(c.what);
    MillSize size;
    size.diameter = 2 * c.radius;
    MToolPtr mill = MakeMill(size);
    TraceHold centre(PolylineTrace({{5, 5, 0}, {35, 5, 0}}));
    LevelNode level(Rect(0, 0, 40, 10, -2));
    level.boundary.t->tag = c.single ? 0 : kSlotSinglePassBit;
    const double extension = 7.0, z = -2.0;
    const ErrorKind rc = TaSlotLevelPasses(kSlotTestTol, mill.get(), 0, 0, z, 5.0, 1.5, extension, nullptr, centre.t,
                                           c.startOpen, c.endOpen, &level.node, 0);
    ASSERT_EQ(rc, c.expected);
    if (rc != ERR_OK) continue;
    EXPECT_EQ((level.boundary.t->tag & kSlotSinglePassBit) != 0, c.single);
    const std::vector<PointRun> passes = GroupPassPoints(level.node.traceLists);
    ASSERT_FALSE(passes.empty());
    for (const PointRun& pass : passes)
      for (const Vec3_t& p : pass) EXPECT_DOUBLE_EQ(p.z, z);
    if (c.single) {
      ASSERT_EQ(passes.size(), 1u);
      const PointRun& pass = passes.front();
      const Vec3_t start{c.startOpen != 0 ? 5 - extension : 5, 5, z};
      const Vec3_t end{c.endOpen != 0 ? 35 + extension : 35, 5, z};
      EXPECT_LT(XYDistance(pass.front(), start), 1e-9);
      EXPECT_LT(XYDistance(pass.back(), end), 1e-9);
      EXPECT_LT(OffSegment(pass, start, end), 1e-9);
      continue;
    }
    // Wave fronts: every tool centre within the offset distance (2) of the
    // centre curve, extended past an open start by the extension less two
    // stepovers, or inside the outline shrunk by the tool's radius (the
    // pass into the square closed end's corners); the fronts reach out to
    // that distance and the tool into the closed end's corners.
    const Vec3_t a{c.startOpen != 0 ? 5 - (extension - 3.0) : 5, 5, 0}, b{35, 5, 0};
    const double r = c.radius, in = kSlotTestTol;
    double reach = 0.0;
    for (const PointRun& pass : passes) {
      for (const Vec3_t& p : pass) {
        const bool shrunk = p.x >= r - in && p.x <= 40 - r + in && p.y >= r - in && p.y <= 10 - r + in;
        EXPECT_TRUE(shrunk || OffSegment({p}, a, b) < 2.0 + 2 * kSlotTestTol) << p.x << " " << p.y;
      }
      reach = std::max(reach, OffSegment(pass, a, b));
    }
    EXPECT_GT(reach, 2.0 - 10 * kSlotTestTol);
    std::vector<Vec3_t> corners{{40 - r, r, z}, {40 - r, 10 - r, z}};
    if (c.startOpen == 0) corners.insert(corners.end(), {{r, r, z}, {r, 10 - r, z}});
    for (const Vec3_t& corner : corners) {
      double nearest = INFINITY;
      for (const PointRun& pass : passes)
        for (const Vec3_t& p : pass) nearest = std::min(nearest, XYDistance(p, corner));
      EXPECT_LT(nearest, 1e-6) << "corner " << corner.x << " " << corner.y;
    }
  }
}

TEST(TaSlotLevelPasses, RefusesMissingCurveAndWidthsThatAreNotNumbers) {
  MToolPtr mill = MakeMill(MillSize{});
  LevelNode level(Rect(0, 0, 40, 10));
  TraceHold centre(PolylineTrace({{5, 5, 0}, {35, 5, 0}}));
  EXPECT_EQ(TaSlotLevelPasses(kSlotTestTol, mill.get(), 0, 0, 0.0, 5.0, 1.0, 5.0, nullptr, nullptr, 0, 0,
                              &level.node, 0),
            ERR_EMPTY);
  EXPECT_EQ(TaSlotLevelPasses(kSlotTestTol, mill.get(), 0, 0, 0.0, std::numeric_limits<double>::quiet_NaN(), 1.0,
                              5.0, nullptr, centre.t, 0, 0, &level.node, 0),
            ERR_BAD_ARG);
  EXPECT_EQ(level.node.traceLists, nullptr);
}

}  // namespace

namespace {

// Ring slots whose walls are arcs (three-point arcs, as outlines are drawn):
// a round groove and a racetrack round an island of the same shape. The
// centre curve is the whole closed ring midway between the walls, of the
// ring's mean length, and the half width half the ring's width.
TEST(TaSlotCentreCurve, RingOfArcsIsCutAlongItsWholeClosedCentre) {
  struct Row {
    const char* what;
    proving::Loop outer, island;
    double halfWidth, length, tol;
  };
  const double kPi = proving::kPi;
  std::vector<Row> rows;
  for (const double tol : {0.01, 0.001}) {
    rows.push_back({"round groove", proving::CircleLoop(0, 0, 18, true), proving::CircleLoop(0, 0, 11, false), 3.5,
                    2 * kPi * 14.5, tol});
    rows.push_back({"round groove as wide as a 6.97 tool", proving::CircleLoop(0, 0, 17.97, true),
                    proving::CircleLoop(0, 0, 11, false), 3.485, 2 * kPi * 14.485, tol});
    rows.push_back({"racetrack", proving::SlotLoop({-13, 49}, {13, 49}, 16.05, true),
                    proving::Reversed(proving::SlotLoop({-13, 49}, {13, 49}, 9.08, true)), 3.485,
                    52 + 2 * kPi * 12.565, tol});
  }
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.what) + " tolerance " + std::to_string(r.tol));
    OwnedTraceList list;
    ASSERT_EQ(TraceListAppend(proving::LoopTrace(r.outer, 0), &list.l), ERR_OK);
    ASSERT_EQ(TraceListAppend(proving::LoopTrace(r.island, 0), &list.l), ERR_OK);
    const ErrorKind prepared = TaSlotPrepareRegions(r.tol, &list.l);
    EXPECT_EQ(prepared, ERR_OK);
    if (prepared != ERR_OK) continue;
    EXPECT_EQ(BsListCount(list.l), 1);
    TraceHold centre;
    double half = 0.0;
    const ErrorKind found = TaSlotCentreCurve(r.tol, list.l->trace, &centre.t, &half);
    EXPECT_EQ(found, ERR_OK);
    if (found != ERR_OK) {
      TaSlotFreeRegions(&list.l);
      continue;
    }
    EXPECT_NEAR(half, r.halfWidth, 2 * r.tol);
    EXPECT_EQ(TraceIsClosedXY(centre.t), 1);
    double length = 0.0;
    ASSERT_EQ(TraceLength(centre.t, &length), ERR_OK);
    EXPECT_NEAR(length, r.length, 0.01 * r.length);
    TaSlotFreeRegions(&list.l);
  }
}

}  // namespace
