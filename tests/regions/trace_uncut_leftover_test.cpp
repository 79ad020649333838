// Leftover loops around islands: Ritter's circle, leftover passes, keyholes
// and detours, merges, island combination and corner spikes.
#include "regions/TRACEUncut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "base/tol.h"
#include "buffers/LevelRecord.h"
#include "regions/TRACEPocketing.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/traceMeasure.h"

namespace {

TraceNestNode_t* Node(Trace_t* t) {
  TraceListNode_t* l = nullptr;
  EXPECT_EQ(TraceListAppend(t, &l), ERR_OK);
  TraceNestNode_t* n = nullptr;
  EXPECT_EQ(TraceNestFromList(l, &n), ERR_OK);
  l->trace = nullptr;
  TraceFreeList(&l);
  return n;
}

Trace_t* ClockwiseSquare(double x0, double y0, double x1, double y1) {
  return PolylineTrace({{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}, {x0, y0, 0}});
}

double SignedArea(const Trace_t* t) {
  double a = 0;
  EXPECT_EQ(TraceArea(t, &a), ERR_OK);
  int32_t o = 0;
  EXPECT_EQ(TraceOrientation(t, &o), ERR_OK);
  return o < 0 ? -a : a;
}

// The smallest circle through two or three of the points that holds them
// all: brute force over every pair and triple.
double SmallestCircle(const std::vector<Vec3_t>& p) {
  double best = 1e300;
  auto holds = [&](double cx, double cy, double r) {
    for (const Vec3_t& q : p)
      if (std::hypot(q.x - cx, q.y - cy) > r + 1e-9) return false;
    return true;
  };
  for (size_t i = 0; i < p.size(); ++i)
    for (size_t j = i + 1; j < p.size(); ++j) {
      const double cx = (p[i].x + p[j].x) / 2, cy = (p[i].y + p[j].y) / 2;
      const double r = std::hypot(p[i].x - cx, p[i].y - cy);
      if (r < best && holds(cx, cy, r)) best = r;
      for (size_t k = j + 1; k < p.size(); ++k) {
        const double ax = p[i].x, ay = p[i].y, bx = p[j].x, by = p[j].y, qx = p[k].x, qy = p[k].y;
        const double d = 2 * (ax * (by - qy) + bx * (qy - ay) + qx * (ay - by));
        if (std::fabs(d) < 1e-12) continue;
        const double ux = ((ax * ax + ay * ay) * (by - qy) + (bx * bx + by * by) * (qy - ay) +
                           (qx * qx + qy * qy) * (ay - by)) /
                          d;
        const double uy = ((ax * ax + ay * ay) * (qx - bx) + (bx * bx + by * by) * (ax - qx) +
                           (qx * qx + qy * qy) * (bx - ax)) /
                          d;
        const double rr = std::hypot(ax - ux, ay - uy);
        if (rr < best && holds(ux, uy, rr)) best = rr;
      }
    }
  return best;
}

TEST(TraceUncutBoundingCircle, RitterHoldsEveryVertexAndIsNeverSmallerThanTheSmallest) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> coord(-10, 10);
  std::uniform_int_distribution<int> count(3, 12);
  for (int round = 0; round < 200; ++round) {
    PointRun pts;
    const int n = count(rng);
    for (int i = 0; i < n; ++i) pts.push_back({coord(rng), coord(rng), 0});
    pts.push_back(pts.front());
    Trace_t* t = PolylineTrace(pts);
    double r = -1;
    Vec3_t c{};
    ASSERT_EQ(TraceUncutBoundingCircle(t, &r, &c), ERR_OK);
    for (const Vec3_t& p : pts) EXPECT_LE(std::hypot(p.x - c.x, p.y - c.y), r + 1e-9);
    EXPECT_GE(r, SmallestCircle(pts) - 1e-9);
    EXPECT_EQ(c.z, 0);
    RingDestroy(&t);
  }
}

TEST(TraceUncutBoundingCircle, ShortOpenAndMissingTraces) {
  double r = 7;
  Vec3_t c{1, 2, 3};
  Trace_t* two = PolylineTrace({{0, 0, 0}, {4, 0, 0}});
  EXPECT_EQ(TraceUncutBoundingCircle(two, &r, &c), ERR_OK);
  EXPECT_EQ(r, 7);
  EXPECT_EQ(c.x, 1);
  Trace_t* open = PolylineTrace({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}});
  EXPECT_EQ(TraceUncutBoundingCircle(open, &r, &c), kUncutOpenTrace);
  EXPECT_EQ(TraceUncutBoundingCircle(nullptr, &r, &c), ERR_EMPTY);
  RingDestroy(&two);
  RingDestroy(&open);
}

struct PassCase {
  double toolRadius;
  int passes;
  int vertices;  // of the pass, when one
};

TEST(TraceUncutLeftoverPass, PointContourOrNothingByTheToolRadius) {
  // The square 0..2 has Ritter radius sqrt(2) about (1, 1).
  const double r = std::sqrt(2.0);
  const PassCase cases[] = {{r + 0.1, 1, 1}, {r - 0.1, 1, 5}, {r, 0, 0}};
  for (const PassCase& c : cases) {
    TraceNestNode_t* node = Node(SquareTrace(-10, -10, 10, 10));
    Trace_t* contour = PolylineTrace({{0, 0, 3}, {2, 0, 3}, {2, 2, 3}, {0, 2, 3}, {0, 0, 3}});
    ASSERT_EQ(TraceUncutLeftoverPass(0, c.toolRadius, &contour, node), ERR_OK);
    EXPECT_EQ(contour, nullptr);
    const int got = node->traceList == nullptr ? 0 : BsListCount(node->traceList);
    ASSERT_EQ(got, c.passes) << c.toolRadius;
    if (got == 1) {
      EXPECT_EQ(node->traceList->segmentCode, PATH_SEG_LEFTOVER);
      EXPECT_EQ(RingCount(node->traceList->trace), c.vertices);
      if (c.vertices == 1) ExpectPoints(TracePoints(node->traceList->trace), {{1, 1, 3}});
    }
    TraceNestFreeAll(&node);
  }
  EXPECT_EQ(TraceUncutLeftoverPass(0, 1, nullptr, nullptr), ERR_EMPTY);
}

TEST(TraceUncutLeftoverPass, IslandFlagHangsThePassOnTheNearestChild) {
  TraceNestNode_t* node = Node(SquareTrace(0, 0, 100, 100));
  TraceNestNode_t* a = Node(ClockwiseSquare(10, 10, 20, 20));
  TraceNestNode_t* b = Node(ClockwiseSquare(60, 60, 70, 70));
  BsListAppendTyped(a, &node->children);
  BsListAppendTyped(b, &node->children);
  Trace_t* contour = PolylineTrace({{72, 72, 0}, {73, 72, 0}, {73, 73, 0}, {72, 73, 0}, {72, 72, 0}});
  ASSERT_EQ(TraceUncutLeftoverPass(1, 5, &contour, node), ERR_OK);
  EXPECT_EQ(node->traceList, nullptr);
  EXPECT_EQ(a->traceList, nullptr);
  ASSERT_NE(b->traceList, nullptr);
  EXPECT_EQ(b->traceList->segmentCode, PATH_SEG_LEFTOVER);
  TraceNestFreeAll(&node);
}

PointRun WithoutRepeats(const PointRun& in) {
  PointRun out;
  for (const Vec3_t& p : in)
    if (out.empty() || std::hypot(out.back().x - p.x, out.back().y - p.y) > 1e-12) out.push_back(p);
  return out;
}

TraceSegment_t FirstSegment(Trace_t* t) {
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  EXPECT_TRUE(TraceNextSegment(t, &cursor, &s));
  return s;
}

TEST(TraceUncutKeyhole, LineSegmentRunsToTheLoopAroundItAndBack) {
  Trace_t* contour = SquareTrace(0, 0, 10, 10);
  Trace_t* loop = PolylineTrace({{4, 2, 0}, {6, 2, 0}, {6, 4, 0}, {4, 4, 0}, {4, 2, 0}});
  const TraceSegment_t seg = FirstSegment(contour);
  const Vec3_t a{5, 2, 0};
  ASSERT_EQ(TraceUncutKeyhole(0.5, 0.5, &a, &seg, loop->nodes, loop, contour), ERR_OK);
  // Q, A, around the loop in its direction from A, A, Q (repeated points
  // are zero-length segments, taken out here).
  ExpectPoints(WithoutRepeats(TracePoints(contour)), {{0, 0, 0},
                                                      {5, 0, 0},
                                                      {5, 2, 0},
                                                      {6, 2, 0},
                                                      {6, 4, 0},
                                                      {4, 4, 0},
                                                      {4, 2, 0},
                                                      {5, 2, 0},
                                                      {5, 0, 0},
                                      {10, 0, 0},
                                      {10, 10, 0},
                                      {0, 10, 0},
                                      {0, 0, 0}});
  RingDestroy(&contour);
  RingDestroy(&loop);
}

TEST(TraceUncutKeyhole, ParameterAtASegmentEndDuplicatesTheVertex) {
  for (double t : {1e-15, 1 - 1e-15}) {
    Trace_t* contour = SquareTrace(0, 0, 10, 10);
    Trace_t* loop = PolylineTrace({{4, 2, 0}, {6, 2, 0}, {6, 4, 0}, {4, 2, 0}});
    const TraceSegment_t seg = FirstSegment(contour);
    const Vec3_t a{4, 2, 0};
    ASSERT_EQ(TraceUncutKeyhole(t, 0, &a, &seg, loop->nodes, loop, contour), ERR_OK);
    const PointRun pts = TracePoints(contour);
    const Vec3_t v = t < 0.5 ? Vec3_t{0, 0, 0} : Vec3_t{10, 0, 0};
    // V, A, loop (4 vertices), A, V: the vertex appears once more.
    const size_t at = t < 0.5 ? 0 : 1;
    ExpectPoints({pts[at], pts[at + 1], pts[at + 7]}, {v, a, v});
    EXPECT_EQ(pts.size(), 5u + 7u);
    RingDestroy(&contour);
    RingDestroy(&loop);
  }
}

TEST(TraceUncutKeyhole, ArcKeepsBothHalvesAsArcs) {
  // A half circle of radius 5 about the origin, closed by its diameter.
  Trace_t* contour = nullptr;
  const Vec3_t s{5, 0, 0}, m{0, 5, 0}, e{-5, 0, 0};
  ASSERT_EQ(TraceArcCreate(&s, &m, &e, &contour), ERR_OK);
  ASSERT_EQ(TraceAddPoint(&s, &contour), ERR_OK);
  double before = 0;
  ASSERT_EQ(TraceLength(contour, &before), ERR_OK);
  Trace_t* loop = PolylineTrace({{0, 3, 0}, {0.5, 3, 0}, {0.5, 3.5, 0}, {0, 3, 0}});
  const TraceSegment_t seg = FirstSegment(contour);
  ASSERT_EQ(seg.kind, TRACE_SEG_ARC);
  const Vec3_t a{0, 3, 0};
  ASSERT_EQ(TraceUncutKeyhole(0.5, 0, &a, &seg, loop->nodes, loop, contour), ERR_OK);
  EXPECT_EQ(TraceArcSegmentCount(contour), 2);
  // The arc points lie on the circle at a quarter and three quarters.
  int arcPoints = 0;
  RingNode_t* n = contour->nodes;
  do {
    const TraceVertex_t* v = TraceNodeVertex(n);
    if (TraceVertexIsArc(v)) {
      ++arcPoints;
      EXPECT_NEAR(std::hypot(v->x, v->y), 5, 1e-9);
    }
    n = RingNodeNext(n);
  } while (n != contour->nodes);
  EXPECT_EQ(arcPoints, 2);
  const PointRun pts = TracePoints(contour);
  EXPECT_NEAR(pts[2].x, 0, 1e-9);
  EXPECT_NEAR(pts[2].y, 5, 1e-9);
  double after = 0;
  ASSERT_EQ(TraceLength(contour, &after), ERR_OK);
  // The keyhole adds twice the gap and the loop's length.
  double loopLen = 0;
  ASSERT_EQ(TraceLength(loop, &loopLen), ERR_OK);
  EXPECT_NEAR(after, before + 4 + loopLen, 1e-6);
  RingDestroy(&contour);
  RingDestroy(&loop);
}

TEST(TraceUncutMergeLeftover, SinglePointBecomesADetourWithinReach) {
  Trace_t* contour = SquareTrace(0, 0, 10, 10);
  Trace_t* point = PolylineTrace({{5, 1.5, 0}});
  ASSERT_EQ(TraceUncutMergeLeftover(1, 2, point, contour), ERR_OK);
  ExpectPoints(TracePoints(contour),
               {{0, 0, 0}, {5, 0, 0}, {5, 1.5, 0}, {5, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}});
  Trace_t* far = PolylineTrace({{5, 5, 0}});
  const PointRun before = TracePoints(contour);
  EXPECT_EQ(TraceUncutMergeLeftover(1, 2, far, contour), ERR_FAILED);
  ExpectPoints(TracePoints(contour), before);
  EXPECT_EQ(TraceUncutMergeLeftover(1, 2, nullptr, contour), ERR_EMPTY);
  RingDestroy(&contour);
  RingDestroy(&point);
  RingDestroy(&far);
}

// A closed leftover merged into the loop: its passes sweep it from within,
// so no point of the merged loop comes off the loop's own outline farther
// out than the leftover reaches. A leftover of either turn, small beside
// the reach, has no offset inside it; one that came out round it would run
// the tool a reach beyond the leftover, where an island may stand.
TEST(TraceUncutMergeLeftover, AClosedLeftoverIsSweptFromWithin) {
  struct Case {
    const char* name;
    bool clockwise;
  };
  for (const Case& c : {Case{"counter-clockwise", false}, Case{"clockwise", true}}) {
    SCOPED_TRACE(c.name);
    Trace_t* contour = SquareTrace(0, 0, 10, 10);
    Trace_t* leftover = c.clockwise ? ClockwiseSquare(4.9, 1.4, 5.1, 1.6) : SquareTrace(4.9, 1.4, 5.1, 1.6);
    ASSERT_EQ(TraceUncutMergeLeftover(1, 2, leftover, contour), ERR_OK);
    for (const Vec3_t& p : TracePoints(contour)) {
      const bool onOutline = p.x == 0 || p.x == 10 || p.y == 0 || p.y == 10;
      const bool onLeftover = p.x >= 4.9 - 1e-9 && p.x <= 5.1 + 1e-9 && p.y >= 1.4 - 1e-9 && p.y <= 1.6 + 1e-9;
      EXPECT_TRUE(onOutline || onLeftover) << "(" << p.x << ", " << p.y << ") off the loop and the leftover";
    }
    RingDestroy(&contour);
    RingDestroy(&leftover);
  }
}

TEST(TraceUncutMergeTreeLeftovers, MergedPassesGetCodeZeroFailedOnesKeepTheirs) {
  TraceNestNode_t* node = Node(SquareTrace(0, 0, 10, 10));
  ASSERT_EQ(TraceListAppend(PolylineTrace({{5, 1, 0}}), &node->traceList), ERR_OK);
  ASSERT_EQ(TraceListAppend(PolylineTrace({{5, 5, 0}}), &node->traceList), ERR_OK);
  node->traceList->segmentCode = PATH_SEG_LEFTOVER;
  TraceListNext(node->traceList)->segmentCode = PATH_SEG_LEFTOVER;
  // Only the last merge's failure is reported.
  EXPECT_EQ(TraceUncutMergeTreeLeftovers(1, 2, node), ERR_FAILED);
  EXPECT_EQ(node->traceList->segmentCode, 0);
  EXPECT_EQ(TraceListNext(node->traceList)->segmentCode, PATH_SEG_LEFTOVER);
  TraceNestFreeAll(&node);
}

TEST(TraceUncutCombineIslands, ByRelation) {
  double tol = 0.01;
  // Apart: a counter-clockwise contour is copied, a clockwise one dropped.
  {
    Trace_t* contour = SquareTrace(0, 0, 10, 10);
    OwnedTraceList islands, out;
    AppendPolyline({{20, 0, 0}, {20, 5, 0}, {25, 5, 0}, {25, 0, 0}, {20, 0, 0}}, &islands.l);
    ASSERT_EQ(TraceUncutCombineIslands(1, &tol, contour, islands.l, &out.l), ERR_OK);
    EXPECT_EQ(BsListCount(out.l), 1);
    RingReverse(contour);
    OwnedTraceList out2;
    ASSERT_EQ(TraceUncutCombineIslands(1, &tol, contour, islands.l, &out2.l), ERR_OK);
    EXPECT_EQ(out2.l, nullptr);
    RingDestroy(&contour);
  }
  // Inside an island: nothing.
  {
    Trace_t* contour = SquareTrace(2, 2, 3, 3);
    OwnedTraceList islands, out;
    islands.l = nullptr;
    ASSERT_EQ(TraceListAppend(ClockwiseSquare(0, 0, 10, 10), &islands.l), ERR_OK);
    ASSERT_EQ(TraceUncutCombineIslands(1, &tol, contour, islands.l, &out.l), ERR_OK);
    EXPECT_EQ(out.l, nullptr);
    RingDestroy(&contour);
  }
  // An island inside: the contour with a keyhole to it, area less the
  // island's.
  {
    Trace_t* contour = SquareTrace(0, 0, 10, 10);
    OwnedTraceList islands, out;
    ASSERT_EQ(TraceListAppend(ClockwiseSquare(4, 4, 6, 6), &islands.l), ERR_OK);
    ASSERT_EQ(TraceUncutCombineIslands(1, &tol, contour, islands.l, &out.l), ERR_OK);
    ASSERT_EQ(BsListCount(out.l), 1);
    EXPECT_NEAR(SignedArea(out.l->trace), 100 - 4, 1e-9);
    RingDestroy(&contour);
  }
  // Without islands: copied with the side flag only.
  {
    Trace_t* contour = SquareTrace(0, 0, 10, 10);
    OwnedTraceList out;
    ASSERT_EQ(TraceUncutCombineIslands(0, &tol, contour, nullptr, &out.l), ERR_OK);
    EXPECT_EQ(out.l, nullptr);
    ASSERT_EQ(TraceUncutCombineIslands(1, &tol, contour, nullptr, &out.l), ERR_OK);
    EXPECT_EQ(BsListCount(out.l), 1);
    RingDestroy(&contour);
  }
  OwnedTraceList out;
  EXPECT_EQ(TraceUncutCombineIslands(1, &tol, nullptr, nullptr, &out.l), ERR_EMPTY);
}

TEST(TraceUncutLeftoverLoops, RingBetweenALoopAndItsOffsetIsOneKeyholedContour) {
  // The loop 0..20 and its offset 6..14 by a tool of radius 2: the tool
  // reaches from 2 to 18 along the loop and from 4 to 16 about the offset:
  // the band between is left.
  Trace_t* region = SquareTrace(0, 0, 20, 20);
  OwnedTraceList islands, out;
  AppendPolyline({{6, 6, 0}, {14, 6, 0}, {14, 14, 0}, {6, 14, 0}, {6, 6, 0}}, &islands.l);
  ASSERT_EQ(TraceUncutLeftoverLoops(2, nullptr, region, islands.l, &out.l), ERR_OK);
  ASSERT_EQ(BsListCount(out.l), 1);
  const double grown = 12 * 12 - 4 * (4 - M_PI);
  double chord = 0;
  TolGet(TOL_SLOT_CHORD, &chord);
  EXPECT_NEAR(SignedArea(out.l->trace), 16 * 16 - grown, 100 * chord);
  // The caller's traces keep their direction.
  int32_t o = 0;
  ASSERT_EQ(TraceOrientation(islands.l->trace, &o), ERR_OK);
  EXPECT_EQ(o, 1);
  RingDestroy(&region);
}

TEST(TraceUncutLeftoverLoops, OffsetThatCoversTheLoopLeavesNothing) {
  Trace_t* region = SquareTrace(0, 0, 20, 20);
  OwnedTraceList islands, out;
  AppendPolyline({{4, 4, 0}, {16, 4, 0}, {16, 16, 0}, {4, 16, 0}, {4, 4, 0}}, &islands.l);
  ASSERT_EQ(TraceUncutLeftoverLoops(3, nullptr, region, islands.l, &out.l), ERR_OK);
  EXPECT_EQ(out.l, nullptr);
  EXPECT_EQ(TraceUncutLeftoverLoops(3, nullptr, nullptr, islands.l, &out.l), ERR_OK);
  RingDestroy(&region);
}

TEST(TraceUncutCornerSpikes, HorizontalCornersWithinTheAngles) {
  Trace_t* t = SquareTrace(0, 0, 10, 10);
  ASSERT_EQ(TraceUncutCornerSpikes(-1, 2, 0, M_PI / 2, t), ERR_OK);
  const PointRun pts = TracePoints(t);
  // Three inner corners and the closing one get V, E, V.
  ASSERT_EQ(pts.size(), 5u + 8u);
  // The closing corner's spike follows the first vertex. At (10, 0):
  // A = (9, 0), B = (10, 1), M = (9.5, 0.5); E = V + (V - M) 2.
  ExpectPoints({pts[0], pts[1], pts[2]}, {{0, 0, 0}, {-1, -1, -1}, {0, 0, 0}});
  ExpectPoints({pts[3], pts[4], pts[5]}, {{10, 0, 0}, {11, -1, -1}, {10, 0, 0}});
  RingDestroy(&t);
  // Wider than the maximum: none.
  Trace_t* u = SquareTrace(0, 0, 10, 10);
  ASSERT_EQ(TraceUncutCornerSpikes(0, 2, 0, M_PI / 4, u), ERR_OK);
  EXPECT_EQ(TracePoints(u).size(), 5u);
  RingDestroy(&u);
  // Not horizontal: none.
  Trace_t* v = PolylineTrace({{0, 0, 0}, {10, 0, 0}, {10, 0, 10}});
  ASSERT_EQ(TraceUncutCornerSpikes(0, 2, 0, M_PI, v), ERR_OK);
  EXPECT_EQ(TracePoints(v).size(), 3u);
  RingDestroy(&v);
  EXPECT_EQ(TraceUncutCornerSpikes(0, 1, 0, 1, nullptr), ERR_EMPTY);
}

// The leftover passes of a node: (segment code, area) of each.
std::vector<std::pair<int32_t, double>> LeftoverPasses(const TraceNestNode_t* node) {
  std::vector<std::pair<int32_t, double>> out;
  const TraceListNode_t* l = node->traceList;
  if (l == nullptr) return out;
  do {
    out.push_back({l->segmentCode, SignedArea(l->trace)});
    l = TraceListNext(l);
  } while (l != node->traceList);
  return out;
}

// The band a tool of radius r leaves between the square loop a..b and the
// square loop c..d inside it: the loop's offset in by r less the inner
// loop's offset out by r (rounded corners).
double Band(double a, double b, double c, double d, double r) {
  const double in = (b - a - 2 * r) * (b - a - 2 * r);
  const double out = (d - c) * (d - c) + 4 * (d - c) * r + M_PI * r * r;
  return in - out;
}

TEST(TraceUncutFacingLeftovers, EveryLevelOfTheTreeLeavesItsBand) {
  // Three loops, each leaving a band to the tool of radius 2 against the one
  // inside it; the innermost has no children and leaves nothing.
  double chord = 0;
  TolGet(TOL_SLOT_CHORD, &chord);
  for (int32_t islandFlag : {0, 1}) {
    SCOPED_TRACE(islandFlag);
    TraceNestNode_t* root = Node(SquareTrace(0, 0, 40, 40));
    TraceNestNode_t* mid = Node(SquareTrace(6, 6, 34, 34));
    TraceNestNode_t* inner = Node(SquareTrace(12, 12, 28, 28));
    BsListAppendTyped(mid, &root->children);
    BsListAppendTyped(inner, &mid->children);
    ASSERT_EQ(TraceUncutFacingLeftovers(islandFlag, 2, nullptr, root), ERR_OK);
    // With the island flag the pass hangs on the nearest child.
    const auto rootBand = LeftoverPasses(islandFlag != 0 ? mid : root);
    const auto midBand = LeftoverPasses(islandFlag != 0 ? inner : mid);
    ASSERT_EQ(rootBand.size(), 1u);
    ASSERT_EQ(midBand.size(), 1u);
    EXPECT_EQ(rootBand.front().first, PATH_SEG_LEFTOVER);
    EXPECT_EQ(midBand.front().first, PATH_SEG_LEFTOVER);
    EXPECT_NEAR(rootBand.front().second, Band(0, 40, 6, 34, 2), 200 * chord);
    EXPECT_NEAR(midBand.front().second, Band(6, 34, 12, 28, 2), 200 * chord);
    // The innermost loop leaves nothing; with the island flag the root keeps
    // no pass of its own.
    EXPECT_EQ((islandFlag != 0 ? root : inner)->traceList, nullptr);
    TraceNestFreeAll(&root);
  }
  EXPECT_EQ(TraceUncutFacingLeftovers(0, 2, nullptr, nullptr), ERR_EMPTY);
}

TEST(TraceUncutMergePassLeftovers, LeftoversAttachedToCuttingPassesAreMerged) {
  // One cutting pass holds a leftover within reach and one out of reach, a
  // transition pass holds one within reach that is not looked at.
  Trace_t* cut = SquareTrace(0, 0, 10, 10);
  Trace_t* link = SquareTrace(20, 0, 30, 10);
  TraceListNode_t* onCut = nullptr;
  TraceListNode_t* onLink = nullptr;
  ASSERT_EQ(TraceListAppend(PolylineTrace({{5, 1.5, 0}}), &onCut), ERR_OK);
  ASSERT_EQ(TraceListAppend(PolylineTrace({{5, 5, 0}}), &onCut), ERR_OK);
  ASSERT_EQ(TraceListAppend(PolylineTrace({{25, 1.5, 0}}), &onLink), ERR_OK);
  for (TraceListNode_t* l : {onCut, TraceListNext(onCut), onLink}) l->segmentCode = PATH_SEG_LEFTOVER;
  // Borrowed while the test runs: the item free does not free a list.
  ASSERT_EQ(TraceAttachItem(cut, kRingItemBorrowed, onCut), ERR_OK);
  ASSERT_EQ(TraceAttachItem(link, kRingItemBorrowed, onLink), ERR_OK);
  cut->items->kind = 1;
  link->items->kind = 1;
  TraceListListNode_t* groups = nullptr;
  {
    TraceListNode_t* passes = nullptr;
    ASSERT_EQ(TraceListAppend(cut, &passes), ERR_OK);
    ASSERT_EQ(TraceListAppend(link, &passes), ERR_OK);
    passes->segmentCode = PATH_SEG_CUT;
    TraceListNext(passes)->segmentCode = PATH_SEG_TRANSITION;
    groups = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
    groups->next = groups->prev = groups;
    groups->traces = passes;
  }
  // The last merge on the cutting pass fails and is reported.
  EXPECT_EQ(TraceUncutMergePassLeftovers(1, 2, groups), ERR_FAILED);
  EXPECT_EQ(onCut->segmentCode, 0);
  EXPECT_EQ(TraceListNext(onCut)->segmentCode, PATH_SEG_LEFTOVER);
  EXPECT_EQ(onLink->segmentCode, PATH_SEG_LEFTOVER);
  ExpectPoints(TracePoints(cut),
               {{0, 0, 0}, {5, 0, 0}, {5, 1.5, 0}, {5, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}});
  ExpectPoints(TracePoints(link), {{20, 0, 0}, {30, 0, 0}, {30, 10, 0}, {20, 10, 0}, {20, 0, 0}});
  EXPECT_EQ(TraceUncutMergePassLeftovers(1, 2, nullptr), ERR_OK);
  cut->items->kind = kRingItemBorrowed;
  link->items->kind = kRingItemBorrowed;
  TraceFreeList(&onCut);
  TraceFreeList(&onLink);
  TraceListListFree(&groups);
}

TEST(TraceUncutTreeCornerSpikes, NodesFromTheHeightUpGetSpikesGrownByTheToolRadii) {
  // Flat end mill: the radii at both heights agree, the factor is c. Ball
  // end mill of radius 5: at 2 above the tip the radius is 4, at the tip 0,
  // so the factor is c - 4.
  struct Case {
    double corner;
    double factor;
  };
  const Case cases[] = {{0.0, 6.0}, {5.0, 2.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.corner);
    MillSize size;
    size.corner = c.corner;
    MToolPtr tool = MakeMill(size);
    ASSERT_NE(tool, nullptr);
    // Two regions: at the height b = 0 and below it.
    TraceNestNode_t* high = Node(SquareTrace(0, 0, 100, 100));
    TraceNestNode_t* low = Node(PolylineTrace({{200, 0, -1}, {300, 0, -1}, {300, 100, -1}, {200, 100, -1}, {200, 0, -1}}));
    high->innerNest = Node(SquareTrace(0, 0, 10, 10));
    low->innerNest = Node(PolylineTrace({{200, 0, -1}, {210, 0, -1}, {210, 10, -1}, {200, 10, -1}, {200, 0, -1}}));
    BsListAppendTyped(low, &high);
    ASSERT_EQ(TraceUncutTreeCornerSpikes(tool.get(), -2, 0, 6, high), ERR_OK);
    const PointRun pts = TracePoints(high->innerNest->boundary);
    ASSERT_EQ(pts.size(), 13u);
    // At (10, 0): V - M = (0.5, -0.5), E = V + (V - M) x factor at z = a.
    ExpectPoints({pts[3], pts[4], pts[5]},
                 {{10, 0, 0}, {10 + 0.5 * c.factor, -0.5 * c.factor, -2}, {10, 0, 0}});
    EXPECT_EQ(TracePoints(low->innerNest->boundary).size(), 5u);
    TraceNestFreeAll(&high);
  }
  MillSize size;
  MToolPtr tool = MakeMill(size);
  EXPECT_EQ(TraceUncutTreeCornerSpikes(tool.get(), 0, 0, 1, nullptr), ERR_EMPTY);
  TraceNestNode_t* n = Node(SquareTrace(0, 0, 10, 10));
  EXPECT_EQ(TraceUncutTreeCornerSpikes(nullptr, 0, 0, 1, n), ERR_BAD_ARG);
  TraceNestFreeAll(&n);
}

TEST(TraceUncutChainLoops, KeepsByOrientationAndMode) {
  double tol = 0.0;
  for (int32_t mode : {0, 1}) {
    OwnedTraceList pieces, out;
    AppendPolyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, &pieces.l);
    AppendPolyline({{10, 10, 0}, {0, 10, 0}, {0, 0, 0}}, &pieces.l);
    AppendPolyline({{20, 0, 0}, {20, 10, 0}, {30, 10, 0}, {30, 0, 0}, {20, 0, 0}}, &pieces.l);
    ASSERT_EQ(TraceUncutChainLoops(mode, 1, &tol, &pieces.l, &out.l), ERR_OK);
    EXPECT_EQ(pieces.l, nullptr);
    ASSERT_EQ(BsListCount(out.l), 1);
    int32_t o = 0;
    ASSERT_EQ(TraceOrientation(out.l->trace, &o), ERR_OK);
    // Mode 1 keeps the counter-clockwise loop; mode 0 the clockwise one,
    // reversed.
    EXPECT_EQ(o, 1) << mode;
  }
  EXPECT_EQ(TraceUncutChainLoops(0, 0, &tol, nullptr, nullptr), ERR_EMPTY);
}

}  // namespace
