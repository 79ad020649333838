// Rounding closed traces by offsetting them in and out by the radius (the
// opening of their regions), judged against Clipper's opening.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/tol.h"
#include "regions/TRACERound.h"
#include "tests/support/clipper_util.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceCrossings.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/traceOffsetClean.h"

namespace {

constexpr double kTol = 0.01;

struct OwnedTrace {
  Trace_t* t = nullptr;
  explicit OwnedTrace(Trace_t* trace) : t(trace) {}
  OwnedTrace(const OwnedTrace&) = delete;
  OwnedTrace& operator=(const OwnedTrace&) = delete;
  ~OwnedTrace() { RingDestroy(&t); }
};

double Area(const Trace_t* t) {
  double a = 0;
  EXPECT_EQ(TraceArea(t, &a), ERR_OK);
  return a;
}

double Length(const Trace_t* t) {
  double l = 0;
  EXPECT_EQ(TraceLength(t, &l), ERR_OK);
  return l;
}

int32_t Count(const TraceListNode_t* l) {
  int32_t n = 0;
  if (l == nullptr) return 0;
  const TraceListNode_t* p = l;
  do {
    ++n;
    p = TraceListNext(p);
  } while (p != l);
  return n;
}

// Clipper's opening of the closed path: offset in by r and out again, round
// joins at the chord tolerance.
ClipperLib::Paths ClipperOpening(const ClipperLib::Path& path, double r) {
  ClipperLib::ClipperOffset in(2.0, kTol * kClipperScale);
  in.AddPath(path, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  ClipperLib::Paths eroded, opened;
  in.Execute(eroded, -r * kClipperScale);
  ClipperLib::ClipperOffset out(2.0, kTol * kClipperScale);
  out.AddPaths(eroded, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  out.Execute(opened, r * kClipperScale);
  return opened;
}

// Every vertex of the result lies inside the source (or on it) and within
// the radius plus the tolerance of the source's inward offset by the radius.
void ExpectInsideAndNearErosion(const Trace_t* source, const Trace_t* result, double r) {
  TraceListNode_t* eroded = nullptr;
  ASSERT_EQ(TraceOffsetTrace(1, r, kTol, nullptr, source, &eroded), ERR_OK);
  ASSERT_NE(eroded, nullptr);
  for (const Vec3_t& v : TracePoints(result)) {
    int32_t state = TRACE_NEST_OUTSIDE;
    ASSERT_EQ(TraceContainsPoint(&v, source, &state), ERR_OK);
    double onSource = kTraceFarDistance;
    Vec3_t foot{};
    TraceNearestPointXY(&v, source, &foot, &onSource, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(state != TRACE_NEST_OUTSIDE || onSource < kTol) << v.x << " " << v.y;
    double best = kTraceFarDistance;
    const TraceListNode_t* e = eroded;
    do {
      double d = kTraceFarDistance;
      TraceNearestPointXY(&v, e->trace, &foot, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
      best = std::fmin(best, d);
      e = TraceListNext(e);
    } while (e != eroded);
    EXPECT_LE(best, r + kTol) << v.x << " " << v.y;
  }
  TraceFreeList(&eroded);
}

void ExpectNearClipperOpening(const Trace_t* source, const Trace_t* result, double r) {
  const ClipperLib::Paths theirs = ClipperOpening(ClipperPathOf(kTol, source), r);
  ClipperLib::Paths ours{ClipperPathOf(kTol, result)};
  const double xorArea = ClipperXorArea(ours, theirs);
  EXPECT_LE(xorArea, 2 * kTol * Length(result)) << "radius " << r;
}

TEST(TraceRoundRing, LShapeLosesItsConvexCornersOnly) {
  OwnedTraceList l;
  AppendPolyline({{0, 0, 0}, {10, 0, 0}, {10, 4, 0}, {4, 4, 0}, {4, 10, 0}, {0, 10, 0}, {0, 0, 0}}, &l.l);
  OwnedTrace source(nullptr);
  ASSERT_EQ(TraceCopy(l.l->trace, &source.t), ERR_OK);
  ASSERT_EQ(TraceRoundRing(kTol, 1.0, nullptr, &l.l), ERR_OK);
  ASSERT_EQ(Count(l.l), 1);
  ASSERT_NE(l.l->trace, source.t);
  EXPECT_TRUE(TraceIsClosedXY(l.l->trace));
  // Five convex corners each lose (1 - pi / 4) of the unit square.
  EXPECT_NEAR(Area(source.t) - Area(l.l->trace), 5 * (1 - 3.141592653589793 / 4), 0.05);
  ExpectInsideAndNearErosion(source.t, l.l->trace, 1.0);
  ExpectNearClipperOpening(source.t, l.l->trace, 1.0);
}

TEST(TraceRoundRing, CombLosesTeethNarrowerThanTheDiameter) {
  // A base 20 x 3 with four teeth 1 wide and 5 high.
  PointRun pts{{0, 0, 0}, {20, 0, 0}, {20, 3, 0}};
  for (int k = 3; k >= 0; --k) {
    const double x = 2 + 5 * k;
    pts.push_back({x + 1, 3, 0});
    pts.push_back({x + 1, 8, 0});
    pts.push_back({x, 8, 0});
    pts.push_back({x, 3, 0});
  }
  pts.push_back({0, 3, 0});
  pts.push_back({0, 0, 0});
  OwnedTraceList l;
  AppendPolyline(pts, &l.l);
  OwnedTrace source(nullptr);
  ASSERT_EQ(TraceCopy(l.l->trace, &source.t), ERR_OK);
  const double r = 0.8;
  ASSERT_EQ(TraceRoundRing(kTol, r, nullptr, &l.l), ERR_OK);
  ASSERT_EQ(Count(l.l), 1);
  Box_t box{};
  TraceBox(l.l->trace, &box);
  // The teeth are gone but for a low bump at each root, where the eroded
  // base reaches up to 3 - sqrt(r^2 - 0.25) between the root corners.
  EXPECT_LT(box.max[1], 3 - std::sqrt(r * r - 0.25) + r + kTol);
  EXPECT_GT(Area(l.l->trace), 60 - 4 * r * r * (1 - 3.141592653589793 / 4) - 0.05);
  EXPECT_LT(Area(l.l->trace), 60 + 4 * 1 * 0.2);
  ExpectInsideAndNearErosion(source.t, l.l->trace, r);
  ExpectNearClipperOpening(source.t, l.l->trace, r);
}

TEST(TraceRoundRing, ListKeepsItsOrderAndRadiusBelowChordLeavesIt) {
  OwnedTraceList l;
  ASSERT_EQ(TraceListAppend(SquareTrace(0, 0, 10, 10), &l.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(SquareTrace(20, 0, 24, 4), &l.l), ERR_OK);
  const Trace_t* first = l.l->trace;
  double chord = 0;
  ASSERT_EQ(TolGet(TOL_SLOT_CHORD, &chord), ERR_OK);
  ASSERT_GT(chord, 0);
  ASSERT_EQ(TraceRoundRing(kTol, chord / 2, nullptr, &l.l), ERR_OK);
  EXPECT_EQ(l.l->trace, first);
  EXPECT_EQ(TracePoints(l.l->trace).size(), 5u);
  Array_t* work = nullptr;
  ASSERT_EQ(TraceCrossingArrayCreate(10, 10, &work), ERR_OK);
  ASSERT_EQ(TraceRoundRing(kTol, 1.0, work, &l.l), ERR_OK);
  ArrayFree(work);
  ASSERT_EQ(Count(l.l), 2);
  Box_t a{}, b{};
  TraceBox(l.l->trace, &a);
  TraceBox(TraceListNext(l.l)->trace, &b);
  EXPECT_NEAR(a.max[0], 10, kTol);
  EXPECT_NEAR(b.min[0], 20, kTol);
  EXPECT_NEAR(Area(l.l->trace), 100 - 4 * (1 - 3.141592653589793 / 4), 0.05);
  EXPECT_NEAR(Area(TraceListNext(l.l)->trace), 16 - 4 * (1 - 3.141592653589793 / 4), 0.05);
}

TEST(TraceRoundRing, BadInputAndEmptyLists) {
  TraceListNode_t* none = nullptr;
  EXPECT_EQ(TraceRoundRing(kTol, 1.0, nullptr, &none), ERR_OK);
  EXPECT_EQ(TraceRoundRing(kTol, 1.0, nullptr, nullptr), ERR_OK);
  OwnedTraceList l;
  ASSERT_EQ(TraceListAppend(SquareTrace(0, 0, 10, 10), &l.l), ERR_OK);
  EXPECT_EQ(TraceRoundRing(kTol, std::nan(""), nullptr, &l.l), ERR_BAD_ARG);
  EXPECT_EQ(TraceRoundRing(kTol, static_cast<double>(INFINITY), nullptr, &l.l), ERR_BAD_ARG);
  EXPECT_EQ(TraceRoundRing(kTol, -1.0, nullptr, &l.l), ERR_OK);
  EXPECT_EQ(TracePoints(l.l->trace).size(), 5u);
  // A radius wider than the square: nothing is left, the trace keeps its shape.
  ASSERT_EQ(TraceRoundRing(kTol, 6.0, nullptr, &l.l), ERR_OK);
  ASSERT_EQ(Count(l.l), 1);
  EXPECT_NEAR(Area(l.l->trace), 100, 1e-9);
  EXPECT_EQ(TraceRoundRing(kTol, 1e300, nullptr, &l.l), ERR_OK);
  EXPECT_NEAR(Area(l.l->trace), 100, 1e-9);
  EXPECT_EQ(TraceRoundOpen(kTol, 1.0, nullptr, nullptr, &none), ERR_EMPTY);
  EXPECT_EQ(TraceRoundBridge(kTol, 1.0, nullptr, nullptr, &none), ERR_EMPTY);
  EXPECT_EQ(TraceRoundMerge(kTol, nullptr, nullptr, &none), ERR_EMPTY);
}

TEST(TraceRoundRing, OpeningADumbbellSplitsItAndTheBridgeJoinsClosePieces) {
  // Two 6 x 6 squares joined by a neck 0.5 wide and 0.4 long: the opening
  // by 1 parts them; grown by the radius they overlap again.
  OwnedTrace source(PolylineTrace({{0, 0, 0},
                                   {6, 0, 0},
                                   {6, 2.75, 0},
                                   {6.4, 2.75, 0},
                                   {6.4, 0, 0},
                                   {12.4, 0, 0},
                                   {12.4, 6, 0},
                                   {6.4, 6, 0},
                                   {6.4, 3.25, 0},
                                   {6, 3.25, 0},
                                   {6, 6, 0},
                                   {0, 6, 0},
                                   {0, 0, 0}}));
  TraceListNode_t* opened = nullptr;
  ASSERT_EQ(TraceRoundOpen(kTol, 1.0, source.t, nullptr, &opened), ERR_OK);
  ASSERT_EQ(Count(opened), 2);
  const double partsArea = Area(opened->trace) + Area(TraceListNext(opened)->trace);
  EXPECT_NEAR(partsArea, 2 * (36 - 4 * (1 - 3.141592653589793 / 4)), 0.05);
  ASSERT_EQ(TraceRoundBridge(kTol, 1.0, source.t, nullptr, &opened), ERR_OK);
  ASSERT_EQ(Count(opened), 1);
  // One trace around both parts, covering the gap between them.
  EXPECT_GT(Area(opened->trace), partsArea);
  for (const Vec3_t& p : {Vec3_t{3, 3, 0}, Vec3_t{9.4, 3, 0}, Vec3_t{6.2, 3, 0}}) {
    int32_t state = TRACE_NEST_OUTSIDE;
    ASSERT_EQ(TraceContainsPoint(&p, opened->trace, &state), ERR_OK);
    EXPECT_EQ(state, TRACE_NEST_INSIDE) << p.x;
  }
  TraceFreeList(&opened);
  // The whole ring rounding gives one trace too.
  OwnedTraceList l;
  Trace_t* copy = nullptr;
  ASSERT_EQ(TraceCopy(source.t, &copy), ERR_OK);
  ASSERT_EQ(TraceListAppend(copy, &l.l), ERR_OK);
  ASSERT_EQ(TraceRoundRing(kTol, 1.0, nullptr, &l.l), ERR_OK);
  ASSERT_EQ(Count(l.l), 1);
  EXPECT_NE(l.l->trace, copy);
}

TEST(TraceRoundMerge, SourceJoinedWithGrownPiecesGivesOneClosedTrace) {
  // The source rectangle and the two squares at its ends: the merge keeps
  // the source between the squares and the grown squares' outer sides.
  OwnedTrace source(SquareTrace(0, 0, 10, 4));
  TraceListNode_t* pieces = nullptr;
  ASSERT_EQ(TraceListAppend(SquareTrace(0, 0, 4, 4), &pieces), ERR_OK);
  ASSERT_EQ(TraceListAppend(SquareTrace(6, 0, 10, 4), &pieces), ERR_OK);
  ASSERT_EQ(TraceRoundMerge(kTol, source.t, nullptr, &pieces), ERR_OK);
  ASSERT_EQ(Count(pieces), 1);
  EXPECT_TRUE(TraceIsClosedXY(pieces->trace));
  EXPECT_NEAR(Area(pieces->trace), 40, 4 * 14 * kTol);
  TraceFreeList(&pieces);
  // Pieces that do not touch the source give no answer.
  ASSERT_EQ(TraceListAppend(SquareTrace(30, 30, 31, 31), &pieces), ERR_OK);
  ASSERT_EQ(TraceRoundMerge(kTol, source.t, nullptr, &pieces), ERR_OK);
  EXPECT_EQ(pieces, nullptr);
}

// Random stars with and without arcs: where the opening stays one piece the
// result lies within 2 x tol x perimeter of Clipper's opening by area.
TEST(TraceRoundRing, RandomStarsAgainstClipperOpening) {
  std::mt19937 rng(777);
  std::uniform_real_distribution<double> rad(0.3, 1.5);
  RandomStarShape shape;
  int compared = 0;
  for (int k = 0; k < 30; ++k) {
    shape.arcChance = k % 2 == 0 ? 0.0 : 0.5;
    OwnedTrace source(RandomStarTrace(rng, shape));
    const double r = rad(rng);
    OwnedTraceList l;
    Trace_t* copy = nullptr;
    ASSERT_EQ(TraceCopy(source.t, &copy), ERR_OK);
    ASSERT_EQ(TraceListAppend(copy, &l.l), ERR_OK);
    ASSERT_EQ(TraceRoundRing(kTol, r, nullptr, &l.l), ERR_OK);
    ASSERT_EQ(Count(l.l), 1);
    const ClipperLib::Paths theirs = ClipperOpening(ClipperPathOf(kTol, source.t), r);
    if (theirs.size() != 1 || l.l->trace == copy) continue;
    ++compared;
    ExpectNearClipperOpening(source.t, l.l->trace, r);
    EXPECT_LE(Area(l.l->trace), Area(source.t) + kTol * Length(source.t));
  }
  EXPECT_GT(compared, 20);
}

}  // namespace
