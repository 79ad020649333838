// Link smoothing: straight links between passes replaced by arcs, kept
// clear of the region's boundary.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "base/progressMonitor.h"
#include "buffers/LevelRecord.h"
#include "regions/TRACERound.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/tracenest.h"
#include "trace/tracePositions.h"

namespace {

// Owns one trace, so a test that stops early on a failed ASSERT still frees it. The member t is
// handed to the calls under test as their output pointer. Copying is deleted because two owners
// would destroy the same ring twice.
struct OwnedTrace {
  Trace_t* t = nullptr;
  OwnedTrace() = default;
  explicit OwnedTrace(Trace_t* trace) : t(trace) {}
  OwnedTrace(const OwnedTrace&) = delete;
  OwnedTrace& operator=(const OwnedTrace&) = delete;
  ~OwnedTrace() { RingDestroy(&t); }
};

// Plan distance only: a difference in z does not show here and has to be checked separately.
double DistXY(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The divisor d is four times the signed area of the triangle, so three points in a line divide by
// zero. Pass only the start, arc point and end of a real arc. For (10,0), (10.2,0.2), (10,0.4) d
// is 0.16 and the centre is (10,0.2).
Vec3_t Circumcentre(const Vec3_t& a, const Vec3_t& b, const Vec3_t& c) {
  const double d = 2 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
  const double a2 = a.x * a.x + a.y * a.y, b2 = b.x * b.x + b.y * b.y, c2 = c.x * c.x + c.y * c.y;
  return Vec3_t{(a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d,
                (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d, 0};
}

// Answers yes at the first query, so whatever has changed by then was done before the monitor was
// asked.
struct Cancel : CProgressMonitor {
  int IsCancelled() override { return 1; }
};

TEST(TraceRoundLink, OppositePassesGetAHalfCircleBulgingAlongThePreviousPass) {
  OwnedTrace prev(PolylineTrace({{0, 0, 0}, {10, 0, 0}}));
  OwnedTrace link(PolylineTrace({{10, 0, 0}, {10, 0.4, 0}}));
  OwnedTrace next(PolylineTrace({{10, 0.4, 0}, {0, 0.4, 0}}));
  OwnedTrace out;
  // The first argument is the longest link that is still rounded: 0.75 here, against a link of
  // 0.4.
  ASSERT_EQ(TraceRoundLink(1.5 * 0.5, prev.t, next.t, link.t, &out.t), ERR_OK);
  ASSERT_NE(out.t, nullptr);
  const PointRun p = TracePoints(out.t);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(TraceVertexFlagRun(out.t), (std::vector<int32_t>{0, TRACE_VF_ARC, 0}));
  // The link's midpoint (10, 0.2) moved by half its length, 0.2, along the previous pass's
  // direction +x.
  EXPECT_NEAR(p[1].x, 10.2, 1e-12);
  EXPECT_NEAR(p[1].y, 0.2, 1e-12);
  const Vec3_t c = Circumcentre(p[0], p[1], p[2]);
  EXPECT_NEAR(DistXY(c, {10, 0.2, 0}), 0, 1e-12);
  // The source link is not changed.
  EXPECT_EQ(TracePoints(link.t).size(), 2u);
}

TEST(TraceRoundLink, PassesRunningTheSameWayGetAnS) {
  OwnedTrace prev(PolylineTrace({{0, 0, 0}, {10, 0, 0}}));
  OwnedTrace link(PolylineTrace({{10, 0, 0}, {10, 1, 0}}));
  OwnedTrace next(PolylineTrace({{10, 1, 0}, {20, 1, 0}}));
  OwnedTrace out;
  ASSERT_EQ(TraceRoundLink(1.5, prev.t, next.t, link.t, &out.t), ERR_OK);
  // Two arcs sharing their middle vertex give five vertices: start, arc point, joint, arc point,
  // end.
  const PointRun p = TracePoints(out.t);
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(TraceVertexFlagRun(out.t), (std::vector<int32_t>{0, TRACE_VF_ARC, 0, TRACE_VF_ARC, 0}));
  // Two half circles of diameter 1/2: the first bulges along +x, the second
  // the other way.
  EXPECT_NEAR(p[2].y, 0.5, 1e-12);
  // Each half circle has radius 1/4, so the arc points lie at 10 + 0.25 and 10 - 0.25. The S
  // leaves along +x and arrives along +x, as both passes run.
  EXPECT_NEAR(p[1].x, 10.25, 1e-12);
  EXPECT_NEAR(p[3].x, 9.75, 1e-12);
  EXPECT_NEAR(DistXY(Circumcentre(p[0], p[1], p[2]), {10, 0.25, 0}), 0, 1e-12);
  EXPECT_NEAR(DistXY(Circumcentre(p[2], p[3], p[4]), {10, 0.75, 0}), 0, 1e-12);
}

TEST(TraceRoundLink, RightAngleShape) {
  OwnedTrace prev(PolylineTrace({{0, 0, 0}, {10, 0, 0}}));
  OwnedTrace link(PolylineTrace({{10, 0, 0}, {10.4, 0.4, 0}}));
  OwnedTrace next(PolylineTrace({{10.4, 0.4, 0}, {10.4, 10, 0}}));
  OwnedTrace out;
  ASSERT_EQ(TraceRoundLink(10, prev.t, next.t, link.t, &out.t), ERR_OK);
  const PointRun p = TracePoints(out.t);
  // Three arcs with shared ends: 2 x 3 + 1 vertices.
  ASSERT_EQ(p.size(), 7u);
  EXPECT_EQ(TraceVertexFlagRun(out.t), (std::vector<int32_t>{0, TRACE_VF_ARC, 0, TRACE_VF_ARC, 0, TRACE_VF_ARC, 0}));
  // The link is about 0.566 long, so h is about 0.141. The first arc turns from +x down to E1, the
  // second back to +x at E2, below the link's start. The third is checked only by where it ends.
  const double l = std::hypot(0.4, 0.4), h = l / 4;
  // Quarter circles of radius L/4 about K1 = P0 - h t2 and K2 = E1 + h t1.
  const Vec3_t k1{10, -h, 0}, e1{10 + h, -h, 0}, k2{10 + 2 * h, -h, 0}, e2{10 + 2 * h, -2 * h, 0};
  EXPECT_NEAR(DistXY(p[2], e1), 0, 1e-12);
  EXPECT_NEAR(DistXY(p[4], e2), 0, 1e-12);
  EXPECT_NEAR(DistXY(p[1], k1), h, 1e-12);
  EXPECT_NEAR(DistXY(p[3], k2), h, 1e-12);
  EXPECT_NEAR(DistXY(p.back(), {10.4, 0.4, 0}), 0, 1e-12);
}

TEST(TraceRoundLink, PlainOrNone) {
  OwnedTrace prev(PolylineTrace({{0, 0, 0}, {10, 0, 0}}));
  OwnedTrace link(PolylineTrace({{10, 0, 0}, {10, 1, 0}}));
  OwnedTrace next(PolylineTrace({{10, 1, 0}, {0, 1, 0}}));
  OwnedTrace three(PolylineTrace({{10, 0, 0}, {11, 0.5, 0}, {10, 1, 0}}));
  // Below the maximum, yet too short to be rounded, so it also comes back as a plain copy.
  OwnedTrace tiny(PolylineTrace({{10, 0, 0}, {10, 1.5e-6, 0}}));
  OwnedTrace out;
  // Longer than the maximum: a plain copy.
  ASSERT_EQ(TraceRoundLink(0.9, prev.t, next.t, link.t, &out.t), ERR_OK);
  ASSERT_NE(out.t, nullptr);
  EXPECT_EQ(TracePoints(out.t).size(), 2u);
  // The owner holds one trace at a time, so each copy is freed before the next call writes to the
  // pointer.
  RingDestroy(&out.t);
  ASSERT_EQ(TraceRoundLink(1.0, prev.t, next.t, tiny.t, &out.t), ERR_OK);
  EXPECT_EQ(TracePoints(out.t).size(), 2u);
  RingDestroy(&out.t);
  // A NaN maximum gives a plain copy and ERR_OK here, while TraceRoundRegionTree refuses a NaN
  // with ERR_BAD_ARG.
  ASSERT_EQ(TraceRoundLink(std::nan(""), prev.t, next.t, link.t, &out.t), ERR_OK);
  EXPECT_EQ(TracePoints(out.t).size(), 2u);
  RingDestroy(&out.t);
  // Missing traces or a link of three vertices: none.
  EXPECT_EQ(TraceRoundLink(10, nullptr, next.t, link.t, &out.t), ERR_OK);
  // ERR_OK does not promise a trace: a caller has to test the pointer as well as the code.
  EXPECT_EQ(out.t, nullptr);
  EXPECT_EQ(TraceRoundLink(10, prev.t, next.t, three.t, &out.t), ERR_OK);
  EXPECT_EQ(out.t, nullptr);
  EXPECT_EQ(TraceRoundLink(10, prev.t, next.t, link.t, nullptr), ERR_BAD_ARG);
}

// A region (square 0..20) with one hole and a group of zig-zag passes whose
// links run at x = 10 and x = 0.5.
struct ZigzagRegion {
  // Members are destroyed after the destructor's body, so this list outlives the nest made from
  // it.
  OwnedTraceList boundary;
  TraceNestNode_t* region = nullptr;
  explicit ZigzagRegion(int withHole) {
    AppendPolyline({{-1, -1, 0}, {20, -1, 0}, {20, 20, 0}, {-1, 20, 0}, {-1, -1, 0}}, &boundary.l);
    // A hole just right of the first link: its half circle crosses it.
    if (withHole != 0)
      AppendPolyline({{10.1, 0.1, 0}, {10.1, 0.3, 0}, {12, 0.3, 0}, {12, 0.1, 0}, {10.1, 0.1, 0}}, &boundary.l);
    // After the build the hole hangs below the outer square as region->children.
    EXPECT_EQ(TraceNestFromList(boundary.l, &region), ERR_OK);
    EXPECT_EQ(TraceNestBuild(&region), ERR_OK);
    TraceListNode_t* list = nullptr;
    AppendPolyline({{0.5, 0, 0}, {10, 0, 0}}, &list);
    AppendPolyline({{10, 0, 0}, {10, 0.4, 0}}, &list);
    AppendPolyline({{10, 0.4, 0}, {0.5, 0.4, 0}}, &list);
    AppendPolyline({{0.5, 0.4, 0}, {0.5, 0.8, 0}}, &list);
    AppendPolyline({{0.5, 0.8, 0}, {10, 0.8, 0}}, &list);
    // One code for each polyline appended above, in the same order. The loop below counts codes
    // and not list nodes, so a pass added to one must be added to the other.
    const int32_t codes[] = {PATH_SEG_CUT, PATH_SEG_TRANSITION, PATH_SEG_CUT, PATH_SEG_TRANSITION, PATH_SEG_CUT};
    TraceListNode_t* n = list;
    for (int32_t c : codes) {
      n->segmentCode = c;
      n = TraceListNext(n);
    }
    auto* group = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
    EXPECT_NE(group, nullptr);
    // A ring of one group, linked to itself. The region holds the only lasting pointer to it and
    // to the passes.
    group->next = group->prev = group;
    group->traces = list;
    region->traceLists = group;
  }
  // The groups go first, since their pointer is read from the region node. The region is null if
  // the nest could not be made.
  ~ZigzagRegion() {
    if (region != nullptr) TraceListListFree(&region->traceLists);
    TraceNestFree(&region);
  }
  // Vertex counts of the passes in order: 2 is a straight pass or link, 3 a half circle.
  std::vector<size_t> Sizes() const {
    std::vector<size_t> out;
    for (const PointRun& r : ListPoints(region->traceLists->traces)) out.push_back(r.size());
    return out;
  }
};

// Guards the premise of the hole tests below. The arc of radius 0.2 about (10, 0.2) meets the
// hole's sides y = 0.1 and y = 0.3 at x of about 10.173, while the straight link at x = 10 stays
// outside.
TEST(TraceRoundRegionTree, TheFixtureLinkCrossesTheHole) {
  ZigzagRegion z(1);
  ASSERT_NE(z.region->children, nullptr);
  OwnedTrace prev(PolylineTrace({{0, 0, 0}, {10, 0, 0}}));
  OwnedTrace link(PolylineTrace({{10, 0, 0}, {10, 0.4, 0}}));
  OwnedTrace next(PolylineTrace({{10, 0.4, 0}, {0, 0.4, 0}}));
  OwnedTrace out;
  ASSERT_EQ(TraceRoundLink(1.5 * 0.5, prev.t, next.t, link.t, &out.t), ERR_OK);
  int32_t cross = 0;
  EXPECT_EQ(TracesCrossAwayFromEnds(1e-6, out.t, z.region->children->boundary, &cross), ERR_OK);
  EXPECT_EQ(cross, 1);
  EXPECT_EQ(TracesCrossAwayFromEnds(1e-6, z.region->children->boundary, out.t, &cross), ERR_OK);
  EXPECT_EQ(cross, 1);
}

TEST(TraceRoundRegionTree, LinksBecomeHalfCircles) {
  ZigzagRegion z(0);
  ASSERT_EQ(TraceRoundRegionTree(nullptr, 0, 0.5, z.region), ERR_OK);
  EXPECT_EQ(z.Sizes(), (std::vector<size_t>{2, 3, 2, 3, 2}));
  const TraceListNode_t* link = TraceListNext(z.region->traceLists->traces);
  // Only the shape is replaced; the link keeps its code.
  EXPECT_EQ(link->segmentCode, PATH_SEG_TRANSITION);
}

TEST(TraceRoundRegionTree, ALinkThroughAHoleIsNotUsedUnlessTheModeHasNoBoundary) {
  {
    ZigzagRegion z(1);
    ASSERT_EQ(TraceRoundRegionTree(nullptr, 0, 0.5, z.region), ERR_OK);
    // The decision is made for each link: the first stays straight, the second, far from the hole
    // at x = 0.5, is still rounded.
    EXPECT_EQ(z.Sizes(), (std::vector<size_t>{2, 2, 2, 3, 2}));
  }
  {
    // Mode 1: the traces split by edge kind; without kind flags the whole
    // traces are the boundary.
    ZigzagRegion z(1);
    ASSERT_EQ(TraceRoundRegionTree(nullptr, 1, 0.5, z.region), ERR_OK);
    EXPECT_EQ(z.Sizes(), (std::vector<size_t>{2, 2, 2, 3, 2}));
  }
  {
    ZigzagRegion z(1);
    ASSERT_EQ(TraceRoundRegionTree(nullptr, 3, 0.5, z.region), ERR_OK);
    // Mode 3 rounds the first link although its arc crosses the hole.
    EXPECT_EQ(z.Sizes(), (std::vector<size_t>{2, 3, 2, 3, 2}));
  }
  {
    // Mode 2 reads the node's trace list, empty here: every link is used.
    ZigzagRegion z(1);
    ASSERT_EQ(TraceRoundRegionTree(nullptr, 2, 0.5, z.region), ERR_OK);
    EXPECT_EQ(z.Sizes(), (std::vector<size_t>{2, 3, 2, 3, 2}));
  }
}

TEST(TraceRoundRegionTree, LongLinksStayStraightCancelStops) {
  ZigzagRegion z(0);
  // 1.5 x 0.2 = 0.3 < 0.4.
  ASSERT_EQ(TraceRoundRegionTree(nullptr, 0, 0.2, z.region), ERR_OK);
  EXPECT_EQ(z.Sizes(), (std::vector<size_t>{2, 2, 2, 2, 2}));
  Cancel cancel;
  EXPECT_EQ(TraceRoundRegionTree(&cancel, 0, 0.5, z.region), ERR_CANCELLED);
  // ERR_CANCELLED does not mean unchanged: the group was already rounded when the monitor was
  // asked.
  EXPECT_EQ(z.Sizes(), (std::vector<size_t>{2, 3, 2, 3, 2}));
  EXPECT_EQ(TraceRoundRegionTree(nullptr, 0, 0.5, nullptr), ERR_OK);
  EXPECT_EQ(TraceRoundRegionTree(nullptr, 0, std::nan(""), z.region), ERR_BAD_ARG);
}

// Random zig-zags: every smoothed opposite-way link is a half circle whose
// ends are the link's ends and whose arc point lies L/2 from the midpoint
// along the previous pass.
TEST(TraceRoundLink, RandomOppositeLinksAreHalfCircles) {
  // A fixed seed repeats the same hundred cases on each run.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> ang(0, 6.283185307179586), gap(0.01, 2), z(-5, 5);
  for (int k = 0; k < 100; ++k) {
    const double a = ang(rng), g = gap(rng), h = z(rng);
    // u is the direction of the previous pass and n is u turned left by 90 degrees, so the link
    // from p0 to p1 is square to both passes and g long.
    const Vec3_t u{std::cos(a), std::sin(a), 0}, n{-std::sin(a), std::cos(a), 0};
    const Vec3_t p0{3 * u.x, 3 * u.y, h}, p1{p0.x + g * n.x, p0.y + g * n.y, h};
    OwnedTrace prev(PolylineTrace({{0, 0, h}, p0}));
    OwnedTrace link(PolylineTrace({p0, p1}));
    OwnedTrace next(PolylineTrace({p1, {p1.x - 3 * u.x, p1.y - 3 * u.y, h}}));
    OwnedTrace out;
    // The huge maximum keeps the length limit out of play for every gap.
    ASSERT_EQ(TraceRoundLink(1e300, prev.t, next.t, link.t, &out.t), ERR_OK);
    const PointRun p = TracePoints(out.t);
    ASSERT_EQ(p.size(), 3u);
    const Vec3_t c = Circumcentre(p[0], p[1], p[2]);
    // The tolerance is wider than in the fixed cases because the divisor in Circumcentre is g
    // squared here, down to 1e-4 for a gap of 0.01, which magnifies rounding.
    EXPECT_NEAR(DistXY(c, {(p0.x + p1.x) / 2, (p0.y + p1.y) / 2, 0}), 0, 1e-9);
    EXPECT_NEAR(DistXY(p[1], c), g / 2, 1e-9);
    // The distance alone would also accept an arc bulging backwards; the positive dot product with
    // u rules that out.
    EXPECT_GT((p[1].x - c.x) * u.x + (p[1].y - c.y) * u.y, 0);
    EXPECT_NEAR(p[1].z, h, 1e-12);
  }
}

}  // namespace
