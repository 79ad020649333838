// Rounding the change-over between passes: the fillet found from the passes'
// offsets, the passes trimmed back to it, and the rebuilt pass lists of a
// region's groups with their pass codes and entry kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "base/progressMonitor.h"
#include "buffers/LevelRecord.h"
#include "regions/TRACERound.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/traceMeasure.h"
#include "trace/tracenest.h"

namespace {

constexpr double kTol = 0.01;

struct OwnedTrace {
  Trace_t* t = nullptr;
  OwnedTrace() = default;
  explicit OwnedTrace(Trace_t* trace) : t(trace) {}
  OwnedTrace(const OwnedTrace&) = delete;
  OwnedTrace& operator=(const OwnedTrace&) = delete;
  ~OwnedTrace() { RingDestroy(&t); }
};

double DistXY(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y); }

double SegDist(const Vec3_t& p, const Vec3_t& a, const Vec3_t& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
  t = std::fmax(0, std::fmin(1, t));
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// Brute force: the least XY distance from p to the polyline.
double PolyDist(const Vec3_t& p, const PointRun& run) {
  double best = 1e300;
  for (size_t i = 0; i + 1 < run.size(); ++i) best = std::fmin(best, SegDist(p, run[i], run[i + 1]));
  return best;
}

Vec3_t Circumcentre(const Vec3_t& a, const Vec3_t& b, const Vec3_t& c) {
  const double d = 2 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
  const double a2 = a.x * a.x + a.y * a.y, b2 = b.x * b.x + b.y * b.y, c2 = c.x * c.x + c.y * c.y;
  return Vec3_t{(a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d,
                (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d, 0};
}

// The centre and radius of a fillet trace (start, arc point, end).
void FilletCircle(const Trace_t* f, Vec3_t* centre, double* radius) {
  const PointRun p = TracePoints(f);
  ASSERT_GE(p.size(), 3u);
  *centre = Circumcentre(p.front(), p[1], p.back());
  *radius = DistXY(*centre, p.front());
}

struct Cancel : CProgressMonitor {
  int IsCancelled() override { return 1; }
};

// A region node (a big square) whose one pass group holds the given passes
// with their codes and entry kinds.
struct RegionWithGroup {
  OwnedTraceList boundary;
  TraceNestNode_t* region = nullptr;
  RegionWithGroup(const std::vector<PointRun>& passes, const std::vector<int32_t>& codes,
                  const std::vector<int32_t>& entryKinds) {
    AppendPolyline({{-50, -50, 0}, {50, -50, 0}, {50, 50, 0}, {-50, 50, 0}, {-50, -50, 0}}, &boundary.l);
    EXPECT_EQ(TraceNestFromList(boundary.l, &region), ERR_OK);
    TraceListNode_t* list = nullptr;
    for (const PointRun& p : passes) AppendPolyline(p, &list);
    TraceListNode_t* n = list;
    for (size_t i = 0; i < passes.size(); ++i, n = TraceListNext(n)) {
      n->segmentCode = codes[i];
      n->entryKind = entryKinds[i];
    }
    auto* group = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
    EXPECT_NE(group, nullptr);
    group->next = group->prev = group;
    group->traces = list;
    region->traceLists = group;
  }
  ~RegionWithGroup() {
    if (region != nullptr) TraceListListFree(&region->traceLists);
    TraceNestFree(&region);
  }
  TraceListNode_t* Passes() const { return region->traceLists->traces; }
};

std::vector<int32_t> Codes(const TraceListNode_t* list) {
  std::vector<int32_t> out;
  const TraceListNode_t* n = list;
  do {
    out.push_back(n->segmentCode);
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

std::vector<int32_t> EntryKinds(const TraceListNode_t* list) {
  std::vector<int32_t> out;
  const TraceListNode_t* n = list;
  do {
    out.push_back(n->entryKind);
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

// Every pass starts where the one before ends.
void ExpectContinuous(const TraceListNode_t* list) {
  const std::vector<PointRun> p = ListPoints(list);
  for (size_t i = 0; i + 1 < p.size(); ++i) {
    ASSERT_FALSE(p[i].empty());
    ASSERT_FALSE(p[i + 1].empty());
    EXPECT_LT(DistXY(p[i].back(), p[i + 1].front()), 1e-6) << "between pass " << i << " and " << i + 1;
  }
}

TEST(TraceRoundFilletByOffsets, LOfTwoPassesGetsAFilletTangentToBoth) {
  OwnedTrace a(PolylineTrace({{0, 0, 3}, {10, 0, 3}}));
  OwnedTrace b(PolylineTrace({{10, 0, 3}, {10, 10, 3}}));
  OwnedTrace f;
  ASSERT_EQ(TraceRoundFilletByOffsets(kTol, a.t, b.t, 1.0, &f.t), ERR_OK);
  ASSERT_NE(f.t, nullptr);
  const PointRun p = TracePoints(f.t);
  EXPECT_NEAR(p.front().x, 9, kTol);
  EXPECT_NEAR(p.front().y, 0, kTol);
  EXPECT_NEAR(p.back().x, 10, kTol);
  EXPECT_NEAR(p.back().y, 1, kTol);
  EXPECT_NEAR(p.front().z, 3, 1e-12);
  Vec3_t c{};
  double r = 0;
  FilletCircle(f.t, &c, &r);
  EXPECT_NEAR(r, 1.0, kTol);
  EXPECT_NEAR(SegDist(c, {0, 0, 0}, {10, 0, 0}), 1.0, kTol);
  EXPECT_NEAR(SegDist(c, {10, 0, 0}, {10, 10, 0}), 1.0, kTol);
  // The arc runs the shorter way, its arc point on the circle in the
  // corner's quarter.
  EXPECT_NEAR(DistXY(p[1], c), r, 1e-9);
  EXPECT_GT(p[1].x, 9.0);
  EXPECT_LT(p[1].y, 1.0);
}

TEST(TraceRoundFilletByOffsets, RightTurnUsesTheOtherSide) {
  OwnedTrace a(PolylineTrace({{0, 0, 0}, {10, 0, 0}}));
  OwnedTrace b(PolylineTrace({{10, 0, 0}, {10, -10, 0}}));
  OwnedTrace f;
  ASSERT_EQ(TraceRoundFilletByOffsets(kTol, a.t, b.t, 2.0, &f.t), ERR_OK);
  Vec3_t c{};
  double r = 0;
  FilletCircle(f.t, &c, &r);
  EXPECT_NEAR(c.x, 8, kTol);
  EXPECT_NEAR(c.y, -2, kTol);
  EXPECT_NEAR(r, 2.0, kTol);
}

TEST(TraceRoundFilletByOffsets, FailuresAsCodes) {
  OwnedTrace a(PolylineTrace({{0, 0, 0}, {10, 0, 0}}));
  OwnedTrace straight(PolylineTrace({{10, 0, 0}, {20, 0, 0}}));
  OwnedTrace tilted(PolylineTrace({{10, 0, 0}, {10, 10, 1}}));
  OwnedTrace up(PolylineTrace({{10, 0, 0}, {10, 10, 0}}));
  OwnedTrace f;
  EXPECT_EQ(TraceRoundFilletByOffsets(kTol, a.t, nullptr, 1.0, &f.t), ERR_BAD_ARG);
  EXPECT_EQ(TraceRoundFilletByOffsets(kTol, nullptr, up.t, 1.0, &f.t), ERR_BAD_ARG);
  // Parallel end tangents and a two-vertex pass that is not level.
  EXPECT_EQ(TraceRoundFilletByOffsets(kTol, a.t, straight.t, 1.0, &f.t), ERR_FAILED);
  EXPECT_EQ(TraceRoundFilletByOffsets(kTol, a.t, tilted.t, 1.0, &f.t), ERR_FAILED);
  // A pass winding down in 3D (not planar) has no fillet from XY offsets.
  OwnedTrace helixLike(PolylineTrace({{10, 0, 0}, {11, 1, 0.5}, {10, 2, 1}, {9, 1, 1.5}}));
  EXPECT_EQ(TraceRoundFilletByOffsets(kTol, a.t, helixLike.t, 1.0, &f.t), ERR_FAILED);
  // Bad radii.
  for (double r : {0.0, -1.0, std::nan(""), static_cast<double>(INFINITY)}) {
    EXPECT_EQ(TraceRoundFilletByOffsets(kTol, a.t, up.t, r, &f.t), ERR_BAD_ARG) << r;
    EXPECT_EQ(f.t, nullptr);
  }
  // Passes whose ends lie far apart have no crossing at the radius from both.
  OwnedTrace away(PolylineTrace({{30, 5, 0}, {30, 20, 0}}));
  EXPECT_EQ(TraceRoundFilletByOffsets(kTol, a.t, away.t, 1.0, &f.t), ERR_BAD_ARG);
  EXPECT_EQ(f.t, nullptr);
}

TEST(TraceRoundTrimToFillet, PassesAreCutBackToTheFilletEnds) {
  OwnedTrace a(PolylineTrace({{0, 0, 0}, {10, 0, 0}}));
  OwnedTrace b(PolylineTrace({{10, 0, 0}, {10, 10, 0}}));
  OwnedTrace f, p1, p2;
  ASSERT_EQ(TraceRoundFilletByOffsets(kTol, a.t, b.t, 1.0, &f.t), ERR_OK);
  ASSERT_EQ(TraceRoundTrimToFillet(a.t, b.t, f.t, &p1.t, &p2.t), ERR_OK);
  ASSERT_NE(p1.t, nullptr);
  ASSERT_NE(p2.t, nullptr);
  const PointRun r1 = TracePoints(p1.t), r2 = TracePoints(p2.t), rf = TracePoints(f.t);
  EXPECT_NEAR(DistXY(r1.front(), {0, 0, 0}), 0, 1e-9);
  EXPECT_LT(DistXY(r1.back(), rf.front()), 1e-6);
  EXPECT_LT(DistXY(r2.front(), rf.back()), 1e-6);
  EXPECT_NEAR(DistXY(r2.back(), {10, 10, 0}), 0, 1e-9);
  // The sources are not changed.
  EXPECT_EQ(TracePoints(a.t).size(), 2u);
  EXPECT_EQ(TracePoints(b.t).size(), 2u);
}

TEST(TraceRoundTrimToFillet, AFilletRunningBackwardsIsReversed) {
  OwnedTrace a(PolylineTrace({{0, 0, 0}, {10, 0, 0}}));
  OwnedTrace b(PolylineTrace({{10, 0, 0}, {10, 10, 0}}));
  OwnedTrace f, p1, p2;
  ASSERT_EQ(TraceRoundFilletByOffsets(kTol, a.t, b.t, 1.0, &f.t), ERR_OK);
  RingReverse(f.t);
  ASSERT_EQ(TraceRoundTrimToFillet(a.t, b.t, f.t, &p1.t, &p2.t), ERR_OK);
  ASSERT_NE(p1.t, nullptr);
  ASSERT_NE(p2.t, nullptr);
  // The fillet's start (10, 1) lies on the second pass: the piece starting
  // there against the fillet's start tangent comes first, the piece of the
  // first pass ending at the fillet's end against its end tangent second,
  // and the fillet, running against the first piece, is turned round.
  const PointRun rf = TracePoints(f.t);
  EXPECT_NEAR(rf.front().x, 9, kTol);
  EXPECT_NEAR(rf.front().y, 0, kTol);
  EXPECT_NEAR(rf.back().x, 10, kTol);
  EXPECT_NEAR(rf.back().y, 1, kTol);
  const PointRun r1 = TracePoints(p1.t), r2 = TracePoints(p2.t);
  EXPECT_NEAR(r1.front().y, 1, kTol);
  EXPECT_NEAR(r1.back().y, 10, 1e-9);
  EXPECT_NEAR(r2.front().x, 0, 1e-9);
  EXPECT_NEAR(r2.back().x, 9, kTol);
  OwnedTrace q1, q2;
  EXPECT_EQ(TraceRoundTrimToFillet(a.t, b.t, nullptr, &q1.t, &q2.t), ERR_BAD_ARG);
  EXPECT_EQ(q1.t, nullptr);
}

TEST(TraceRoundBetweenPasses, CodesAndEntryKindsSurviveTheRebuild) {
  // A cut, a boundary piece and a cut, turning left twice.
  RegionWithGroup g({{{0, 0, 0}, {10, 0, 0}}, {{10, 0, 0}, {10, 5, 0}}, {{10, 5, 0}, {0, 5, 0}}},
                    {PATH_SEG_CUT, PATH_SEG_TRANSITION_REGION, PATH_SEG_CUT}, {0, 204, 0});
  const TraceRoundParams params{1, 1.0, 2 * kTol, 0.017453292519943295, 3.141592653589793};
  ASSERT_EQ(TraceRoundBetweenPasses(nullptr, kTol, &params, g.region), ERR_OK);
  const TraceListNode_t* list = g.Passes();
  EXPECT_EQ(Codes(list), (std::vector<int32_t>{PATH_SEG_CUT, PATH_SEG_CUT, PATH_SEG_TRANSITION_REGION,
                                               PATH_SEG_TRANSITION_REGION, PATH_SEG_CUT}));
  EXPECT_EQ(EntryKinds(list), (std::vector<int32_t>{0, 0, 204, 0, 0}));
  ExpectContinuous(list);
  const std::vector<PointRun> p = ListPoints(list);
  ASSERT_EQ(p.size(), 5u);
  EXPECT_NEAR(p[0].back().x, 9, kTol);
  EXPECT_NEAR(p[2].front().y, 1, kTol);
  EXPECT_NEAR(p[2].back().y, 4, kTol);
  EXPECT_NEAR(p[4].front().x, 9, kTol);
  EXPECT_NEAR(p[4].back().x, 0, 1e-9);
}

TEST(TraceRoundBetweenPasses, LinksStayLinks) {
  RegionWithGroup g({{{0, 0, 0}, {10, 0, 0}}, {{10, 0, 0}, {10, 5, 0}}, {{10, 5, 0}, {0, 5, 0}}},
                    {PATH_SEG_CUT, PATH_SEG_TRANSITION, PATH_SEG_CUT}, {0, 203, 0});
  ASSERT_EQ(TraceRoundPasses(nullptr, 0, kTol, 5.0, 1.0, g.region), ERR_OK);
  const std::vector<int32_t> codes = Codes(g.Passes());
  ASSERT_EQ(codes.size(), 5u);
  EXPECT_EQ(codes[2], PATH_SEG_TRANSITION);
  EXPECT_EQ(codes[3], PATH_SEG_TRANSITION);
  EXPECT_EQ(EntryKinds(g.Passes())[2], 203);
}

TEST(TraceRoundBetweenPasses, AFailedPairIsLeftUnrounded) {
  // The first pair runs straight on (parallel tangents), the second meets
  // at a right angle.
  RegionWithGroup g({{{0, 0, 0}, {5, 0, 0}}, {{5, 0, 0}, {10, 0, 0}}, {{10, 0, 0}, {10, 5, 0}}},
                    {PATH_SEG_CUT, PATH_SEG_CUT, PATH_SEG_CUT}, {0, 0, 0});
  const TraceRoundParams params{1, 1.0, 2 * kTol, 0.017453292519943295, 3.141592653589793};
  ASSERT_EQ(TraceRoundBetweenPasses(nullptr, kTol, &params, g.region), ERR_OK);
  const std::vector<PointRun> p = ListPoints(g.Passes());
  ASSERT_EQ(p.size(), 4u);
  ExpectPoints(p[0], {{0, 0, 0}, {5, 0, 0}});
  EXPECT_NEAR(p[1].back().x, 9, kTol);
  ExpectContinuous(g.Passes());
}

TEST(TraceRoundBetweenPasses, DisabledOrMissingDoNothingCancelStops) {
  RegionWithGroup g({{{0, 0, 0}, {10, 0, 0}}, {{10, 0, 0}, {10, 5, 0}}}, {PATH_SEG_CUT, PATH_SEG_CUT}, {0, 0});
  const TraceRoundParams off{0, 1.0, 2 * kTol, 0.017453292519943295, 3.141592653589793};
  const TraceListNode_t* before = g.Passes();
  EXPECT_EQ(TraceRoundBetweenPasses(nullptr, kTol, &off, g.region), ERR_OK);
  EXPECT_EQ(TraceRoundBetweenPasses(nullptr, kTol, nullptr, g.region), ERR_OK);
  EXPECT_EQ(g.Passes(), before);
  EXPECT_EQ(ListPoints(g.Passes()).size(), 2u);
  const TraceRoundParams on{1, 1.0, 2 * kTol, 0.017453292519943295, 3.141592653589793};
  Cancel cancel;
  EXPECT_EQ(TraceRoundBetweenPassesList(&cancel, kTol, &on, g.region), ERR_CANCELLED);
  // The group was rounded before the cancel query.
  EXPECT_EQ(ListPoints(g.Passes()).size(), 3u);
  EXPECT_EQ(TraceRoundBetweenPassesList(nullptr, kTol, &on, nullptr), ERR_OK);
}

TEST(TraceRoundPasses, RadiusBelowTwoTolerancesDoesNothing) {
  RegionWithGroup g({{{0, 0, 0}, {10, 0, 0}}, {{10, 0, 0}, {10, 0.03, 0}}, {{10, 0.03, 0}, {0, 0.03, 0}}},
                    {PATH_SEG_CUT, PATH_SEG_TRANSITION_REGION, PATH_SEG_CUT}, {0, 0, 0});
  const TraceListNode_t* before = g.Passes();
  // Spacing 0.03 caps the radius at 0.015 < 2 x 0.01.
  ASSERT_EQ(TraceRoundPasses(nullptr, 1, 0.01, 0.03, 1.0, g.region), ERR_OK);
  EXPECT_EQ(g.Passes(), before);
  const std::vector<PointRun> p = ListPoints(g.Passes());
  ASSERT_EQ(p.size(), 3u);
  ExpectPoints(p[0], {{0, 0, 0}, {10, 0, 0}});
  // Zero and negative radii do nothing either; NaN numbers are refused.
  EXPECT_EQ(TraceRoundPasses(nullptr, 1, 0.01, 5.0, 0.0, g.region), ERR_OK);
  EXPECT_EQ(TraceRoundPasses(nullptr, 1, 0.01, 5.0, -1.0, g.region), ERR_OK);
  EXPECT_EQ(ListPoints(g.Passes()).size(), 3u);
  EXPECT_EQ(TraceRoundPasses(nullptr, 1, 0.01, 5.0, std::nan(""), g.region), ERR_BAD_ARG);
  EXPECT_EQ(TraceRoundPasses(nullptr, 1, 0.01, std::nan(""), 1.0, g.region), ERR_BAD_ARG);
  EXPECT_EQ(TraceRoundPasses(nullptr, 1, 0.01, 5.0, 1.0, nullptr), ERR_OK);
}

TEST(TraceRoundPasses, HugeRadiusIsCappedAtHalfTheSpacing) {
  RegionWithGroup g({{{0, 0, 0}, {10, 0, 0}}, {{10, 0, 0}, {10, 2, 0}}, {{10, 2, 0}, {0, 2, 0}}},
                    {PATH_SEG_CUT, PATH_SEG_TRANSITION_REGION, PATH_SEG_CUT}, {0, 0, 0});
  ASSERT_EQ(TraceRoundPasses(nullptr, 1, kTol, 2.0, 1e300, g.region), ERR_OK);
  // The radius of half the spacing takes the link whole: cut, half circle in
  // two fillets, cut.
  const std::vector<PointRun> p = ListPoints(g.Passes());
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(Codes(g.Passes()), (std::vector<int32_t>{PATH_SEG_CUT, PATH_SEG_CUT, PATH_SEG_TRANSITION_REGION,
                                                     PATH_SEG_CUT}));
  for (const TraceListNode_t* n : {TraceListNext(g.Passes()), TraceListNext(TraceListNext(g.Passes()))}) {
    Vec3_t c{};
    double r = 0;
    FilletCircle(n->trace, &c, &r);
    EXPECT_NEAR(r, 1.0, kTol);
    EXPECT_NEAR(c.x, 9, kTol);
    EXPECT_NEAR(c.y, 1, kTol);
  }
  ExpectContinuous(g.Passes());
}

// Random corners of two passes: the fillet's circle lies at its radius from
// both passes (brute force over the segments), touches each pass at the
// trimmed pieces' ends, and the trimmed pieces lie on the passes.
TEST(TraceRoundBetweenPasses, RandomCornersAgainstBruteForce) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<double> turn(0.2, 2.8), len(2, 12), rad(0.2, 1.5), heading(0, 6.283185307179586),
      coin(0, 1);
  int rounded = 0;
  for (int k = 0; k < 60; ++k) {
    const double h = heading(rng);
    const double t = (coin(rng) < 0.5 ? 1 : -1) * turn(rng);
    const double l1 = len(rng), l2 = len(rng), r = rad(rng);
    const Vec3_t a{0, 0, 1.5};
    const Vec3_t b{l1 * std::cos(h), l1 * std::sin(h), 1.5};
    const Vec3_t c{b.x + l2 * std::cos(h + t), b.y + l2 * std::sin(h + t), 1.5};
    RegionWithGroup g({{a, b}, {b, c}}, {PATH_SEG_CUT, PATH_SEG_TRANSITION}, {0, 204});
    const TraceRoundParams params{1, r, 2 * kTol, 0.017453292519943295, 3.141592653589793};
    ASSERT_EQ(TraceRoundBetweenPasses(nullptr, kTol, &params, g.region), ERR_OK);
    const std::vector<PointRun> p = ListPoints(g.Passes());
    const std::vector<int32_t> codes = Codes(g.Passes());
    if (p.size() == 2u) {
      // Unrounded: the passes are as they were.
      ExpectPoints(p[0], {a, b});
      ExpectPoints(p[1], {b, c});
      continue;
    }
    ++rounded;
    ASSERT_EQ(p.size(), 3u) << "case " << k;
    EXPECT_EQ(codes, (std::vector<int32_t>{PATH_SEG_CUT, PATH_SEG_CUT, PATH_SEG_TRANSITION}));
    EXPECT_EQ(EntryKinds(g.Passes()), (std::vector<int32_t>{0, 0, 204}));
    ExpectContinuous(g.Passes());
    Vec3_t centre{};
    double fr = 0;
    FilletCircle(TraceListNext(g.Passes())->trace, &centre, &fr);
    EXPECT_NEAR(fr, r, kTol) << "case " << k;
    EXPECT_NEAR(PolyDist(centre, {a, b}), r, kTol) << "case " << k;
    EXPECT_NEAR(PolyDist(centre, {b, c}), r, kTol) << "case " << k;
    for (const Vec3_t& v : p[0]) EXPECT_LT(PolyDist(v, {a, b}), 1e-6);
    for (const Vec3_t& v : p[2]) EXPECT_LT(PolyDist(v, {b, c}), 1e-6);
    EXPECT_NEAR(p[0].front().x, a.x, 1e-9);
    EXPECT_NEAR(p[2].back().y, c.y, 1e-9);
    for (const PointRun& run : p)
      for (const Vec3_t& v : run) EXPECT_NEAR(v.z, 1.5, 1e-9);
  }
  // Most corners have legs long enough for the radius.
  EXPECT_GT(rounded, 30);
}

}  // namespace
