// V-carve steps on a rectangle carved with a 90-degree vee tool: depth
// offsets from the trace offsetting, the centre line and four corner
// diagonals as Voronoi edges, judged by a plain loop over the rectangle's
// sides for the depths.
#include "regions/TRACEUncutVCarve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/tol.h"
#include "buffers/LevelRecord.h"
#include "position/PathProject.h"
#include "position/Proj.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/VRONI/VRONIMedial.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceClosest.h"
#include "trace/traceCrossings.h"
#include "trace/traceListUtil.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/traceSegmentNav.h"

namespace {

// The coordinates typed out in the tests depend on these two values: the deepest points lie half
// the height, 10, from the long sides, so the centre line runs from (10, 10) to (30, 10).
constexpr double kW = 40, kH = 20;

double Chord() {
  double t = 0;
  TolGet(TOL_SLOT_CHORD, &t);
  return t;
}

// Least XY distance to the rectangle's sides.
double DistanceToRect(double x, double y) {
  // Each row is one side as start x, start y, end x, end y, and starts where the previous one
  // ends.
  const double s[4][4] = {{0, 0, kW, 0}, {kW, 0, kW, kH}, {kW, kH, 0, kH}, {0, kH, 0, 0}};
  double best = 1e300;
  for (const auto& e : s) {
    const double dx = e[2] - e[0], dy = e[3] - e[1];
    // The foot of the perpendicular as a fraction of the side, which needs sides of nonzero
    // length. Clamping it to 0..1 makes a point past the end of a side measure to the corner
    // rather than to the side's extension.
    double t = ((x - e[0]) * dx + (y - e[1]) * dy) / (dx * dx + dy * dy);
    t = std::fmax(0, std::fmin(1, t));
    best = std::fmin(best, std::hypot(x - e[0] - t * dx, y - e[1] - t * dy));
  }
  return best;
}

// Every vertex at the depth where the vee's flanks touch the rectangle.
void ExpectVeeDepths(const Trace_t* t) {
  // Depth equals distance only because the flanks slope at 45 degrees: a vertex at (5, 3) is 3
  // from the bottom side and must lie at z -3. Only vertices are judged, not the segments between
  // them.
  for (const Vec3_t& p : TracePoints(t)) EXPECT_NEAR(p.z, -DistanceToRect(p.x, p.y), 1e-6) << p.x << ", " << p.y;
}

// Zero diameter with a 45-degree taper lets the depth be compared with the bare distance to the
// side, without any allowance for a tip width.
MToolPtr Vee() {
  MillSize s;
  s.kind = TOOL_VEE;
  s.diameter = 0;
  s.taper = 45;
  s.flute = 30;
  return MakeMill(s);
}

// The carve: region, two depth offsets nested, the edges cut into bridges.
struct Carve {
  OwnedTraceList region;
  // Shortcuts to the traces that the tree's boundaries hold. A rebuild of the tree can put other
  // traces there, so both must be read again from the tree afterwards.
  Trace_t* outer = nullptr;
  Trace_t* inner = nullptr;
  TraceNestNode_t* tree = nullptr;
  // Receives the edge pieces that cross neither offset; with edges, that is the centre line alone.
  Array_t* loose = nullptr;
  // Without edges the offsets carry no bridges and the loose array stays empty, which suits tests
  // that need only the region or that attach bridges by hand.
  explicit Carve(bool withEdges = true) {
    AppendPolyline({{0, 0, 0}, {kW, 0, 0}, {kW, kH, 0}, {0, kH, 0}, {0, 0, 0}}, &region.l);
    // The vee's depth is also its distance from the sides, so the offsets run from (2, 2) to (38,
    // 18) at z -2 and from (4, 4) to (36, 16) at z -4.
    outer = Offset(2);
    inner = Offset(4);
    EXPECT_EQ(TraceUncutBridgeArrayCreate(&loose), ERR_OK);
    if (withEdges) {
      OwnedTraceList edges, offsets;
      AppendPolyline({{10, 10, 0}, {30, 10, 0}}, &edges.l);
      // A diagonal keeps equal distance to the two sides of its corner. This one meets the outer
      // offset at (2, 2) and the inner at (4, 4), which cuts it into a corner tip, a span between
      // the offsets and an inner tip ending at (10, 10).
      AppendPolyline({{0, 0, 0}, {10, 10, 0}}, &edges.l);
      AppendPolyline({{kW, 0, 0}, {30, 10, 0}}, &edges.l);
      AppendPolyline({{kW, kH, 0}, {30, 10, 0}}, &edges.l);
      AppendPolyline({{0, kH, 0}, {10, 10, 0}}, &edges.l);
      EXPECT_EQ(TraceListAppend(outer, &offsets.l), ERR_OK);
      EXPECT_EQ(TraceListAppend(inner, &offsets.l), ERR_OK);
      Array_t* crossings = nullptr;
      EXPECT_EQ(TraceCrossingArrayCreate(10, 10, &crossings), ERR_OK);
      // The crossings must be collected before the split, which cuts the edges at them, hangs the
      // resulting bridges on the offsets as items and puts uncrossed edges into the loose array.
      EXPECT_EQ(TraceUncutIntersectRings(offsets.l, edges.l, crossings), ERR_OK);
      EXPECT_EQ(TraceUncutSplitRing(crossings, &edges.l, loose), ERR_OK);
      ArrayFree(crossings);
      // The list only borrows the two offsets, so they are taken out of its nodes before it goes
      // out of scope. The list is circular, hence the stop on returning to the head.
      for (TraceListNode_t* n = offsets.l; n != nullptr;) {
        n->trace = nullptr;
        n = TraceListNext(n);
        if (n == offsets.l) break;
      }
    }
    TraceListNode_t* l = nullptr;
    EXPECT_EQ(TraceListAppend(outer, &l), ERR_OK);
    EXPECT_EQ(TraceNestFromList(l, &tree), ERR_OK);
    TraceListNode_t* m = nullptr;
    EXPECT_EQ(TraceListAppend(inner, &m), ERR_OK);
    // The inner offset becomes the child of the outer one, the parent and child pair that matching
    // and linking work on.
    EXPECT_EQ(TraceNestFromList(m, &tree->children), ERR_OK);
    // The tree's boundaries now refer to these same traces, so the temporary lists must let go of
    // them before they are freed.
    l->trace = nullptr;
    m->trace = nullptr;
    TraceFreeList(&l);
    TraceFreeList(&m);
  }
  // Returns the ring `depth` inside the rectangle, lowered to z -depth. The caller owns it.
  static Trace_t* Offset(double depth) {
    Trace_t* rect = PolylineTrace({{0, 0, 0}, {kW, 0, 0}, {kW, kH, 0}, {0, kH, 0}, {0, 0, 0}});
    TraceListNode_t* offs = nullptr;
    EXPECT_EQ(TraceOffsetTrace(1, depth, Chord(), nullptr, rect, &offs), ERR_OK);
    RingDestroy(&rect);
    EXPECT_NE(offs, nullptr);
    Trace_t* t = offs->trace;
    // Taking the trace out of its node keeps it alive when the list is freed.
    offs->trace = nullptr;
    TraceFreeList(&offs);
    TraceSetZ(-depth, t);
    return t;
  }
  ~Carve() {
    // The traces are taken from the tree, not from outer and inner, because the tree holds the
    // current ones after a rebuild. Bridges go first, as they are reached through the trace they
    // hang on.
    for (Trace_t* t : {tree->boundary, tree->children->boundary}) {
      TraceUncutFreeBridges(t);
      Trace_t* d = t;
      RingDestroy(&d);
    }
    TraceListListFree(&tree->traceLists);
    TraceNestFree(&tree);
    TraceUncutBridgeArrayFree(&loose);
  }
};

// Picks the bridges out of the trace's items and skips items of other kinds. The pointers stay the
// property of the trace and are dead once its bridges are freed.
std::vector<TraceUncutBridge*> BridgesOn(const Trace_t* t) {
  std::vector<TraceUncutBridge*> out;
  if (t->items == nullptr) return out;
  const RingItem_t* it = t->items;
  // The items form a ring, so the walk ends on coming back to the first one; the early return
  // above covers a trace without items.
  do {
    if (it->kind == kUncutBridgeItem) out.push_back(static_cast<TraceUncutBridge*>(it->object));
    it = static_cast<const RingItem_t*>(it->next);
  } while (it != t->items);
  return out;
}

TEST(TraceUncutProjectPiece, DepthFollowsTheVeeAndTheDistanceToTheRegion) {
  Carve c(false);
  MToolPtr vee = Vee();
  // The z of 5 matches no vee depth, so a height carried over from the input would fail the depth
  // check.
  Trace_t* diagonal = PolylineTrace({{1, 1, 5}, {39, 19, 5}});
  Trace_t* out = nullptr;
  ASSERT_EQ(TraceUncutProjectPiece(nullptr, vee.get(), c.region.l, nullptr, nullptr, diagonal, nullptr, &out), ERR_OK);
  ASSERT_NE(out, nullptr);
  // Both ends are 1 from a side, but the line passes (20, 10), where the depth is 10. Two points
  // would give a flat line at z -1, so the projection has to add vertices in between.
  EXPECT_GT(RingCount(out), 2);
  ExpectVeeDepths(out);
  RingDestroy(&out);
  // A first region entry without trace: reported, nothing made.
  TraceListNode_t* empty = nullptr;
  // The node is created around a real trace and emptied afterwards, which gives a list entry that
  // exists but has no trace.
  Trace_t* placeholder = PolylineTrace({{0, 0, 0}});
  ASSERT_EQ(TraceListNodeCreate(placeholder, &empty), ERR_OK);
  empty->trace = nullptr;
  RingDestroy(&placeholder);
  ASSERT_EQ(TraceUncutProjectPiece(nullptr, vee.get(), empty, nullptr, nullptr, diagonal, nullptr, &out), ERR_OK);
  EXPECT_EQ(out, nullptr);
  TraceFreeList(&empty);
  RingDestroy(&diagonal);
}

// Bridges from the corner diagonals: the nested offsets start at the two
// ends of one span, the link runs down it, the outer offset is rebuilt
// with excursions to the four corners, and the loose centre line is taken
// inside the offsets.
TEST(TraceUncutVCarveSteps, RectangleMatchLinkRebuildCollect) {
  Carve c;
  MToolPtr vee = Vee();
  // The centre line stays 6 away from the inner offset's long sides, so it is the one edge without
  // a crossing.
  ASSERT_EQ(ArrayCount(c.loose), 1);
  ASSERT_EQ(TraceUncutMatchNested(c.tree), ERR_OK);
  // The starts are the two ends of one span bridge.
  TraceUncutBridge* span = nullptr;
  // Matching has to put the inner start on a bridge, so the span is looked up by the inner
  // offset's first node. Its lower end lies on the inner offset and its upper end on the outer.
  for (TraceUncutBridge* b : BridgesOn(c.inner))
    if (b->kind == UNCUT_BRIDGE_SPAN && b->lowerVertex == c.inner->nodes) span = b;
  ASSERT_NE(span, nullptr);
  const Vec3_t innerStart = TracePoints(c.inner).front(), outerStart = TracePoints(c.outer).front();
  EXPECT_NEAR(innerStart.x, span->lowerPoint.x, 1e-9);
  EXPECT_NEAR(innerStart.y, span->lowerPoint.y, 1e-9);
  EXPECT_NEAR(outerStart.x, span->upperPoint.x, 1e-9);
  EXPECT_NEAR(outerStart.y, span->upperPoint.y, 1e-9);
  // The offsets are 2 apart in both x and y along a corner diagonal, for instance from (2, 2) to
  // (4, 4), which makes the span 2 times the square root of 2 long.
  EXPECT_NEAR(std::hypot(innerStart.x - outerStart.x, innerStart.y - outerStart.y), 2 * std::sqrt(2.0), 1e-6);

  ASSERT_EQ(TraceUncutLinkNested(nullptr, vee.get(), c.region.l, c.tree), ERR_OK);
  ASSERT_NE(c.tree->traceLists, nullptr);
  const TraceListNode_t* link = c.tree->traceLists->traces;
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->segmentCode, PATH_SEG_TRANSITION);
  const PointRun lp = TracePoints(link->trace);
  EXPECT_NEAR(lp.front().x, outerStart.x, 1e-9);
  EXPECT_NEAR(lp.front().y, outerStart.y, 1e-9);
  EXPECT_NEAR(lp.back().x, innerStart.x, 1e-9);
  EXPECT_NEAR(lp.back().y, innerStart.y, 1e-9);
  EXPECT_NEAR(lp.front().z, -2, 1e-6);
  EXPECT_NEAR(lp.back().z, -4, 1e-6);
  ExpectVeeDepths(link->trace);
  // Linking marks the span it ran along as used.
  EXPECT_EQ(span->used, 1);

  // The lowest level is the inner offset's own depth. The corner tips rise from z -2 to 0 and are
  // run out, while the inner tips go down to z -10 and are left alone.
  ASSERT_EQ(TraceUncutRebuildTree(nullptr, -4.0, vee.get(), c.region.l, nullptr, nullptr, &c.tree), ERR_OK);
  // The rebuild works through the tree's address and may replace the boundaries, so the shortcuts
  // are refreshed before they are used again.
  c.outer = c.tree->boundary;
  c.inner = c.tree->children->boundary;
  // The outer offset runs out to every corner and back, at the vee's depth.
  const PointRun rebuilt = TracePoints(c.outer);
  for (const Vec3_t& corner : std::vector<Vec3_t>{{0, 0, 0}, {kW, 0, 0}, {kW, kH, 0}, {0, kH, 0}}) {
    bool reached = false;
    for (const Vec3_t& p : rebuilt) reached = reached || std::hypot(p.x - corner.x, p.y - corner.y) < 1e-9;
    EXPECT_TRUE(reached) << corner.x << ", " << corner.y;
  }
  ExpectVeeDepths(c.outer);
  ExpectVeeDepths(c.inner);
  // Each excursion returns to the point it left from, so the ring has to stay closed.
  EXPECT_TRUE(TraceIsClosedXY(c.outer));

  // The inner tips run deeper than the lowest level: left for collection.
  TraceListNode_t* offsets = nullptr;
  ASSERT_EQ(TraceListAppend(c.inner, &offsets), ERR_OK);
  TraceListNode_t* curves = nullptr;
  ASSERT_EQ(TraceUncutCollectCurves(nullptr, 0, vee.get(), c.region.l, nullptr, nullptr, offsets, &curves), ERR_OK);
  // One inner tip for each corner, such as (4, 4) to (10, 10).
  EXPECT_EQ(ListPoints(curves).size(), 4u);
  for (const TraceListNode_t* n = curves; n != nullptr;) {
    ExpectVeeDepths(n->trace);
    n = TraceListNext(n);
    if (n == curves) break;
  }
  TraceFreeList(&curves);

  // The loose centre line lies inside the offsets: mode 1 takes it, mode 0
  // does not; a lowest level above its depth drops it.
  struct Row {
    int32_t mode;
    double zLow;
    size_t want;
  };
  // The centre line lies at z -10: a lowest level of -20 admits it, and -9 is already above it.
  // The middle row differs from the first in the mode alone.
  for (const Row& row : std::vector<Row>{{1, -20, 1}, {0, -20, 0}, {1, -9, 0}}) {
    TraceListNode_t* picked = nullptr;
    ASSERT_EQ(TraceUncutSelectCurves(nullptr, row.mode, row.zLow, 0, vee.get(), c.region.l, offsets, nullptr, nullptr,
                                     c.loose, &picked),
              ERR_OK);
    EXPECT_EQ(ListPoints(picked).size(), row.want) << row.mode << " " << row.zLow;
    if (picked != nullptr) ExpectVeeDepths(picked->trace);
    TraceFreeList(&picked);
  }
  // The inner offset still belongs to the tree, so it is detached before the list is freed.
  offsets->trace = nullptr;
  TraceFreeList(&offsets);
}

// Two bridges on one side of a square go in by their parameter, each out
// and back, the tip twice until zero-length segments go.
TEST(TraceUncutRebuildTrace, BridgesOnOneSegmentInParameterOrder) {
  Carve c(false);
  MToolPtr vee = Vee();
  Trace_t* sq = PolylineTrace({{2, 2, -2}, {38, 2, -2}, {38, 18, -2}, {2, 18, -2}, {2, 2, -2}});
  // The bridges are attached in descending order, so the expected points come out right only if
  // the rebuild sorts them by parameter.
  for (const double param : {0.75, 0.25}) {
    // Zeroed memory leaves the fields not set here null and starts `used` at 0, so the later check
    // for 1 shows that the rebuild set it.
    auto* b = static_cast<TraceUncutBridge*>(calloc(1, sizeof(TraceUncutBridge)));
    b->kind = UNCUT_BRIDGE_TIP;
    // The parameter is a fraction of the first side, which runs from x 2 to x 38: 0.25 gives 11
    // and 0.75 gives 29. The piece has to start at this very point.
    const double x = 2 + 36 * param;
    b->piece = PolylineTrace({{x, 2, -2}, {x, 0, 0}});
    b->lowerTrace = sq;
    b->lowerVertex = sq->nodes;
    b->lowerParam = param;
    ASSERT_EQ(TraceAttachItem(sq, kUncutBridgeItem, b), ERR_OK);
  }
  Trace_t* out = nullptr;
  ASSERT_EQ(TraceUncutRebuildTrace(nullptr, -4, vee.get(), c.region.l, nullptr, nullptr, &sq, &out), ERR_OK);
  ASSERT_NE(out, nullptr);
  const PointRun got = TracePoints(out);
  // Guards the seven indexed reads below; the rest of the ring has to follow them.
  ASSERT_GE(got.size(), 9u);
  ExpectPoints({got[0], got[1], got[2], got[3], got[4], got[5], got[6]},
               {{2, 2, -2}, {11, 2, -2}, {11, 0, 0}, {11, 2, -2}, {29, 2, -2}, {29, 0, 0}, {29, 2, -2}}, 1e-6);
  // The rebuilt trace is a separate one. The original still carries its bridges, which is why they
  // can be inspected here and must be freed with it.
  for (const TraceUncutBridge* b : BridgesOn(sq)) EXPECT_EQ(b->used, 1);
  RingDestroy(&out);
  TraceUncutFreeBridges(sq);
  RingDestroy(&sq);
}

// Without bridges: the outer start moves nearest to the inner's start and
// the straight link is made when short, not when the starts lie far apart.
TEST(TraceUncutLinkNested, StraightLinkOnlyWhenShort) {
  for (const bool match : {true, false}) {
    SCOPED_TRACE(match);
    Carve c(false);
    MToolPtr vee = Vee();
    // The inner offset starts at the far end.
    TracePosition_t pos{};
    pos.trace = c.inner;
    RingNode_t* n = c.inner->nodes;
    // Goes two nodes on from the current start; the new start will be the middle of the side that
    // begins there.
    for (int i = 0; i < 2; ++i) n = RingNodeNext(n);
    pos.node = n;
    const Vec3_t p = TraceVertexPos(TraceNodeVertex(n));
    pos.x = p.x;
    pos.y = p.y;
    pos.z = p.z;
    pos.param = 0.5;
    Vec3_t q{};
    TraceSegment_t seg{};
    // The segment call takes the cursor's address, so it gets a copy and `pos.node` keeps naming
    // the node where the segment begins.
    RingNode_t* cursor = n;
    ASSERT_TRUE(TraceNextSegment(c.inner, &cursor, &seg));
    ASSERT_EQ(TraceSegmentPointAt(&seg, 0.5, &q, nullptr), ERR_OK);
    // Node, parameter and coordinates must name the same place, so the vertex's x and y give way
    // to the midpoint's. The z can stay, as the offset is level.
    pos.x = q.x;
    pos.y = q.y;
    ASSERT_EQ(TraceSetStartAt(&pos, c.inner), ERR_OK);
    if (match) {
      ASSERT_EQ(TraceUncutMatchNested(c.tree), ERR_OK);
    }
    ASSERT_EQ(TraceUncutLinkNested(nullptr, vee.get(), c.region.l, c.tree), ERR_OK);
    ASSERT_NE(c.tree->traceLists, nullptr);
    const TraceListNode_t* link = c.tree->traceLists->traces;
    // Linking creates the list record even when it makes no link, so only its traces are null. An
    // outer corner is over 8 from the middle of any inner side, as from (36, 10) to (38, 18), far
    // beyond the limit of about 2.83.
    if (!match) {
      EXPECT_EQ(link, nullptr);
      continue;
    }
    ASSERT_NE(link, nullptr);
    const PointRun lp = TracePoints(link->trace);
    ASSERT_EQ(lp.size(), 2u);
    // The outer point nearest to the middle of an inner side lies straight across the gap, and the
    // gap is 2.
    EXPECT_NEAR(std::hypot(lp[0].x - lp[1].x, lp[0].y - lp[1].y), 2.0, 1e-6);
  }
}

// Wavy nested offsets without bridges, the inner one starting anywhere:
// the straight link is made exactly when the starts lie closer than the
// factor times the offsets' least distance, that distance taken by the
// plain loop over every segment pair (TraceMinDistance).
TEST(TraceUncutLinkNested, StraightLinkAgainstTheLeastDistanceOverAllPairs) {
  // The fixed seed makes each run generate the same shapes, so a failing trial can be repeated.
  std::mt19937 rng(73);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  struct Case {
    int vertices;
    int waves;
    // The mean radial gap between the offsets; single gaps vary from 0.6 to 1.4 times this value.
    double gap;
  };
  const std::vector<Case> cases = {{12, 2, 1.5}, {60, 5, 1.0}, {300, 9, 2.0}, {1000, 31, 0.6}};
  int made = 0, refused = 0;
  for (const Case& k : cases) {
    for (int trial = 0; trial < 6; ++trial) {
      SCOPED_TRACE(::testing::Message() << k.vertices << " vertices, trial " << trial);
      const double phase = unit(rng) * 6.283185307179586;
      const double amp = 0.5 + unit(rng);
      PointRun outerPts, innerPts;
      std::vector<double> gaps(static_cast<size_t>(k.vertices));
      for (double& g : gaps) g = k.gap * (0.6 + 0.8 * unit(rng));
      // Trial 0 starts both rings in the same direction, trials 1 and 2 shift the inner start by
      // at most two vertices, and the rest shift it anywhere. Near starts favour a link, far ones
      // a refusal.
      const int shift = trial == 0 ? 0 : static_cast<int>(unit(rng) * (trial < 3 ? 3 : k.vertices));
      // Running to `vertices` inclusive repeats the first point and closes the ring; the modulo
      // keeps the indices in range.
      for (int i = 0; i <= k.vertices; ++i) {
        const int j = i % k.vertices;
        const double a = 6.283185307179586 * j / k.vertices;
        const double r = 20 + amp * std::sin(k.waves * a + phase);
        outerPts.push_back({r * std::cos(a), r * std::sin(a), -1});
        const int m = (j + shift) % k.vertices;
        const double b = 6.283185307179586 * m / k.vertices;
        // The inner ring has its vertices on the same rays as the outer one and always at a
        // smaller radius, so the two never cross. The gap is looked up by direction, so the shift
        // moves the start without changing the shape.
        const double ri = 20 + amp * std::sin(k.waves * b + phase) - gaps[static_cast<size_t>(m)];
        innerPts.push_back({ri * std::cos(b), ri * std::sin(b), -2});
      }
      Trace_t* outer = PolylineTrace(outerPts);
      Trace_t* inner = PolylineTrace(innerPts);
      double d = 0;
      TraceMinDistance(outer, inner, &d, nullptr, nullptr);
      const double length = std::hypot(outerPts[0].x - innerPts[0].x, outerPts[0].y - innerPts[0].y);
      // The factor is the square root of 2. With offsets 1 apart, starts 1.4 apart are linked and
      // starts 1.5 apart are not. The small term settles near ties.
      const bool want = length < std::sqrt(2.0) * d + 1e-6;
      TraceNestNode_t* tree = nullptr;
      TraceListNode_t* l = nullptr;
      TraceListNode_t* m = nullptr;
      ASSERT_EQ(TraceListAppend(outer, &l), ERR_OK);
      ASSERT_EQ(TraceNestFromList(l, &tree), ERR_OK);
      ASSERT_EQ(TraceListAppend(inner, &m), ERR_OK);
      ASSERT_EQ(TraceNestFromList(m, &tree->children), ERR_OK);
      l->trace = nullptr;
      m->trace = nullptr;
      TraceFreeList(&l);
      TraceFreeList(&m);
      OwnedTraceList region;
      // The wavy rings reach a radius of at most 21.5, so this square encloses them.
      AppendPolyline({{-30, -30, 0}, {30, -30, 0}, {30, 30, 0}, {-30, 30, 0}, {-30, -30, 0}}, &region.l);
      MToolPtr vee = Vee();
      ASSERT_EQ(TraceUncutLinkNested(nullptr, vee.get(), region.l, tree), ERR_OK);
      ASSERT_NE(tree->traceLists, nullptr);
      const TraceListNode_t* link = tree->traceLists->traces;
      EXPECT_EQ(link != nullptr, want) << "starts " << length << " apart, offsets " << d;
      if (link != nullptr) {
        const PointRun lp = TracePoints(link->trace);
        ASSERT_EQ(lp.size(), 2u);
        EXPECT_NEAR(std::hypot(lp[0].x - lp[1].x, lp[0].y - lp[1].y), length, 1e-9);
      }
      (want ? made : refused) += 1;
      for (Trace_t* t : {tree->boundary, tree->children->boundary}) {
        Trace_t* x = t;
        RingDestroy(&x);
      }
      TraceListListFree(&tree->traceLists);
      if (tree->children->traceLists != nullptr) TraceListListFree(&tree->children->traceLists);
      // The boundaries were destroyed above, so they are cleared before the tree is freed to leave
      // no dangling pointers in it.
      tree->boundary = nullptr;
      tree->children->boundary = nullptr;
      TraceNestFree(&tree);
    }
  }
  // The generated starts give both answers.
  EXPECT_GT(made, 0);
  EXPECT_GT(refused, 0);
}

// A letter-like outline (a thick L) with its Voronoi edges from the medial
// axis: after matching, linking and rebuilding, every vertex of the links
// and of the rebuilt offsets lies where the vee's flanks touch the outline,
// the distance taken by a plain loop over the outline's sides.
TEST(TraceUncutVCarveSteps, LetterOutlineWithMedialAxisEdges) {
  // Both arms are 2 wide, so their middle is 1 from the sides and the depths 0.3 and 0.6 each
  // leave a single ring. The corner at (2, 2) is the only one that points inwards.
  const PointRun outline = {{0, 0, 0}, {6, 0, 0}, {6, 2, 0}, {2, 2, 0}, {2, 8, 0}, {0, 8, 0}, {0, 0, 0}};
  auto distance = [&](double x, double y) {
    double best = 1e300;
    // The last point repeats the first, so stopping one short still covers the closing side.
    for (size_t i = 0; i + 1 < outline.size(); ++i) {
      const Vec3_t& a = outline[i];
      const Vec3_t& b = outline[i + 1];
      const double dx = b.x - a.x, dy = b.y - a.y;
      double t = ((x - a.x) * dx + (y - a.y) * dy) / (dx * dx + dy * dy);
      t = std::fmax(0, std::fmin(1, t));
      best = std::fmin(best, std::hypot(x - a.x - t * dx, y - a.y - t * dy));
    }
    return best;
  };
  auto expectDepths = [&](const Trace_t* t) {
    for (const Vec3_t& p : TracePoints(t)) EXPECT_NEAR(p.z, -distance(p.x, p.y), 1e-6) << p.x << ", " << p.y;
  };
  MToolPtr vee = Vee();
  OwnedTraceList region;
  AppendPolyline(outline, &region.l);
  OwnedTraceList axis;
  ASSERT_EQ(VroniMedialAxisOfList(region.l, 1, Chord(), &axis.l), ERR_OK);
  ASSERT_NE(axis.l, nullptr);
  std::vector<Trace_t*> levels;
  OwnedTraceList offsets;
  for (const double depth : {0.3, 0.6}) {
    TraceListNode_t* offs = nullptr;
    ASSERT_EQ(TraceOffsetTrace(1, depth, Chord(), nullptr, region.l->trace, &offs), ERR_OK);
    ASSERT_NE(offs, nullptr);
    // In a circular list, a node that is its own successor is the only one.
    ASSERT_EQ(TraceListNext(offs), offs);
    Trace_t* t = offs->trace;
    offs->trace = nullptr;
    TraceFreeList(&offs);
    TraceSetZ(-depth, t);
    levels.push_back(t);
    ASSERT_EQ(TraceListAppend(t, &offsets.l), ERR_OK);
  }
  Array_t* crossings = nullptr;
  Array_t* loose = nullptr;
  ASSERT_EQ(TraceCrossingArrayCreate(10, 10, &crossings), ERR_OK);
  ASSERT_EQ(TraceUncutBridgeArrayCreate(&loose), ERR_OK);
  ASSERT_EQ(TraceUncutIntersectRings(offsets.l, axis.l, crossings), ERR_OK);
  ASSERT_EQ(TraceUncutSplitRing(crossings, &axis.l, loose), ERR_OK);
  ArrayFree(crossings);
  // Without bridges on the inner offset, the steps below would have no span to match or link
  // along.
  EXPECT_FALSE(BridgesOn(levels[1]).empty());
  for (TraceListNode_t* n = offsets.l;;) {
    n->trace = nullptr;
    n = TraceListNext(n);
    if (n == offsets.l) break;
  }
  TraceNestNode_t* tree = nullptr;
  TraceListNode_t* l = nullptr;
  TraceListNode_t* m = nullptr;
  ASSERT_EQ(TraceListAppend(levels[0], &l), ERR_OK);
  ASSERT_EQ(TraceListAppend(levels[1], &m), ERR_OK);
  ASSERT_EQ(TraceNestFromList(l, &tree), ERR_OK);
  ASSERT_EQ(TraceNestFromList(m, &tree->children), ERR_OK);
  l->trace = nullptr;
  m->trace = nullptr;
  TraceFreeList(&l);
  TraceFreeList(&m);

  ASSERT_EQ(TraceUncutMatchNested(tree), ERR_OK);
  ASSERT_EQ(TraceUncutLinkNested(nullptr, vee.get(), region.l, tree), ERR_OK);
  ASSERT_NE(tree->traceLists, nullptr);
  ASSERT_NE(tree->traceLists->traces, nullptr);
  expectDepths(tree->traceLists->traces->trace);
  ASSERT_EQ(TraceUncutRebuildTree(nullptr, -0.6, vee.get(), region.l, nullptr, nullptr, &tree), ERR_OK);
  for (Trace_t* t : {tree->boundary, tree->children->boundary}) {
    EXPECT_TRUE(TraceIsClosedXY(t));
    expectDepths(t);
  }
  // The outer offset reaches the outline's convex corners.
  const PointRun rebuilt = TracePoints(tree->boundary);
  // The corner at (2, 2) is left out: no medial axis edge runs into an inward corner, so there is
  // no bridge to carry the offset there.
  for (const Vec3_t& corner : std::vector<Vec3_t>{{0, 0, 0}, {6, 0, 0}, {6, 2, 0}, {2, 8, 0}, {0, 8, 0}}) {
    bool reached = false;
    for (const Vec3_t& p : rebuilt) reached = reached || std::hypot(p.x - corner.x, p.y - corner.y) < 1e-6;
    EXPECT_TRUE(reached) << corner.x << ", " << corner.y;
  }
  for (Trace_t* t : {tree->boundary, tree->children->boundary}) {
    TraceUncutFreeBridges(t);
    Trace_t* d = t;
    RingDestroy(&d);
  }
  TraceListListFree(&tree->traceLists);
  TraceNestFree(&tree);
  TraceUncutBridgeArrayFree(&loose);
}

// With a part projection the piece is projected onto the part (a plate at
// z -1 under a ball), not given the vee's depths, and the flag is cleared.
TEST(TraceUncutProjectPiece, WithAProjectionThePieceLiesOnThePart) {
  meshtest::MeshPtr m = meshtest::NewMesh(16);
  // The plate spans x -20 to 60 and y -20 to 40, so the ball stays well inside its edges along the
  // whole piece.
  meshtest::AddQuad(m.get(), {-20, -20, -1}, {80, 0, 0}, {0, 60, 0});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  meshtest::GeomPtr geom = meshtest::GeomOf(std::move(m));
  MillSize s;
  // A corner radius of half the diameter makes the tool a ball of radius 1.
  s.diameter = 2;
  s.corner = 1;
  ProjSetup_t* setup = nullptr;
  // `release` hands the tool over to the setup, while the geometry is only lent and has to outlive
  // it.
  ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.005, 0.005, 0.0, MakeMill(s).release(), geom.get(), &setup),
            ERR_OK);
  // The projector appends its results to this ring through the callback, and the same ring is
  // passed to the projection of the piece, which finds them there.
  Ring_t* positions = nullptr;
  ASSERT_EQ(RingCreateReserved(sizeof(TposResult_t), kPathProjectReserve, &positions), ERR_OK);
  ProjPolyline_t* projector = nullptr;
  ASSERT_EQ(ProjPolylineCreate(setup, nullptr, nullptr, positions, PathProjectAppendPoint, &projector), ERR_OK);
  Carve c(false);
  MToolPtr vee = Vee();
  Trace_t* piece = PolylineTrace({{2, 2, 0}, {6, 4, 0}, {10, 10, 0}});
  Trace_t* out = nullptr;
  int32_t flag = 1;
  ASSERT_EQ(TraceUncutProjectPiece(nullptr, vee.get(), c.region.l, positions, projector, piece, &flag, &out), ERR_OK);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(flag, 0);
  const PointRun pts = TracePoints(out);
  ASSERT_GE(pts.size(), 3u);
  // The vee would have put the three given points at z -2, -4 and -10, so a constant -1 shows that
  // the part decided the height.
  for (const Vec3_t& p : pts) EXPECT_NEAR(p.z, -1, 1e-6) << p.x << ", " << p.y;
  EXPECT_NEAR(pts.front().x, 2, 1e-6);
  EXPECT_NEAR(pts.back().y, 10, 1e-6);
  RingDestroy(&out);
  RingDestroy(&piece);
  // Freed in reverse order of creation, since the projector was built on both the positions and
  // the setup.
  ProjPolylineFree(&projector);
  RingDestroy(&positions);
  ProjSetupFree(&setup);
}

// A bridge inside a counter-clockwise offset is run out only when its
// depth stays above the lowest level.
TEST(TraceUncutRebuildTrace, InsideBridgeOnlyAboveTheLowestLevel) {
  Carve c(false);
  MToolPtr vee = Vee();
  struct Row {
    double zLow;
    bool taken;
  };
  for (const Row& row : std::vector<Row>{{-4, false}, {-20, true}}) {
    SCOPED_TRACE(row.zLow);
    Trace_t* sq = PolylineTrace({{2, 2, -2}, {38, 2, -2}, {38, 18, -2}, {2, 18, -2}, {2, 2, -2}});
    auto* b = static_cast<TraceUncutBridge*>(calloc(1, sizeof(TraceUncutBridge)));
    b->kind = UNCUT_BRIDGE_TIP;
    // The piece runs from the middle of the bottom side, x = 2 + 36 * 0.5 = 20, inwards to the
    // centre line at z -10. That is below a lowest level of -4 but above -20.
    b->piece = PolylineTrace({{20, 2, -2}, {20, 10, -10}});
    b->lowerTrace = sq;
    b->lowerVertex = sq->nodes;
    b->lowerParam = 0.5;
    ASSERT_EQ(TraceAttachItem(sq, kUncutBridgeItem, b), ERR_OK);
    Trace_t* out = nullptr;
    ASSERT_EQ(TraceUncutRebuildTrace(nullptr, row.zLow, vee.get(), c.region.l, nullptr, nullptr, &sq, &out), ERR_OK);
    ASSERT_NE(out, nullptr);
    bool reached = false;
    for (const Vec3_t& p : TracePoints(out)) reached = reached || std::hypot(p.x - 20, p.y - 10) < 1e-9;
    EXPECT_EQ(reached, row.taken);
    // A refused bridge has to stay unused. The flag is read here because freeing the bridges below
    // ends the life of `b`.
    EXPECT_EQ(b->used, row.taken ? 1 : 0);
    if (row.taken) ExpectVeeDepths(out);
    RingDestroy(&out);
    TraceUncutFreeBridges(sq);
    RingDestroy(&sq);
  }
}

}  // namespace
