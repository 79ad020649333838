// Parallel cut lines across a region: the lines' offsets and start corners,
// argument checks, the pass groups (one way and zig-zag), the boundary
// passes, and the line pieces judged by Clipper's open-path intersection.
#include "regions/VCut.h"

#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "buffers/LevelRecord.h"
#include "tests/support/clipper_util.h"
#include "tests/support/toothed_star.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/trace_region_fixture.h"
#include "trace/traceMeasure.h"

namespace {

constexpr double kEps = 1e-12;

Box_t BoxOf(double x0, double y0, double x1, double y1) {
  Box_t b{};
  b.min[0] = x0;
  b.min[1] = y0;
  b.max[0] = x1;
  b.max[1] = y1;
  return b;
}

TEST(VCutMakeLines, SquareAtAngleZeroCodeOne) {
  const Box_t box = BoxOf(0, 0, 10, 10);
  OwnedTraceList lines;
  ASSERT_EQ(VCutMakeLines(1, &box, 0, 2.5, nullptr, &lines.l), ERR_OK);
  const auto got = ListPoints(lines.l);
  const std::vector<double> offsets{1e-6, 2.5 + 1e-6, 5 + 1e-6, 7.5 + 1e-6, 10 - 2e-6};
  ASSERT_EQ(got.size(), offsets.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].size(), 2u);
    EXPECT_NEAR(got[i][0].x, 0, kEps);
    EXPECT_NEAR(got[i][1].x, 10, kEps);
    EXPECT_NEAR(got[i][0].y, offsets[i], kEps) << i;
    EXPECT_NEAR(got[i][1].y, offsets[i], kEps) << i;
  }
}

TEST(VCutMakeLines, StartCornersAndDirectionsByCode) {
  const Box_t box = BoxOf(0, 0, 10, 4);
  struct Case {
    int32_t code;
    Vec3_t firstStart, firstEnd;
    double stepY;  // sign of the step between lines
  };
  const Case cases[] = {
      {0, {10, 1e-6, 0}, {0, 1e-6, 0}, 1},
      {1, {0, 1e-6, 0}, {10, 1e-6, 0}, 1},
      {2, {0, 4 - 1e-6, 0}, {10, 4 - 1e-6, 0}, -1},
      {3, {10, 4 - 1e-6, 0}, {0, 4 - 1e-6, 0}, -1},
  };
  for (const Case& c : cases) {
    OwnedTraceList lines;
    ASSERT_EQ(VCutMakeLines(c.code, &box, 0, 1, nullptr, &lines.l), ERR_OK);
    const auto got = ListPoints(lines.l);
    ASSERT_GE(got.size(), 2u);
    ExpectPoints(got[0], {c.firstStart, c.firstEnd}, 1e-9);
    EXPECT_NEAR(got[1][0].y - got[0][0].y, c.stepY, 1e-9) << c.code;
  }
}

TEST(VCutMakeLines, OffsetsEndingAtTheLastOffsetAddNoLine) {
  // Four steps land exactly on L = 10 - 2e-6: no extra line.
  const Box_t box = BoxOf(0, 0, 10, 10);
  OwnedTraceList lines;
  ASSERT_EQ(VCutMakeLines(1, &box, 0, (10 - 3e-6) / 4, nullptr, &lines.l), ERR_OK);
  const auto got = ListPoints(lines.l);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_NEAR(got.back()[0].y, 1e-6 + 3 * (10 - 3e-6) / 4, 1e-9);
  // At an angle the lines cover the box: step direction (-sin, cos).
  OwnedTraceList tilted;
  ASSERT_EQ(VCutMakeLines(1, &box, std::atan2(1, 1), 1, nullptr, &tilted.l), ERR_OK);
  const auto t = ListPoints(tilted.l);
  ASSERT_GE(t.size(), 14u);
  for (const PointRun& line : t) EXPECT_NEAR(line[1].x - line[0].x, line[1].y - line[0].y, 1e-9);
}

TEST(VCutMakeLines, BadStepoversAnglesAndCodes) {
  const Box_t box = BoxOf(0, 0, 100, 100);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    int32_t code;
    double angle, stepover;
    ErrorKind want;
  };
  const Case cases[] = {
      {"stepover 0", 1, 0, 0, ERR_BAD_ARG},
      {"negative stepover", 1, 0, -2, ERR_BAD_ARG},
      {"NaN stepover", 1, 0, nan, ERR_BAD_ARG},
      {"infinite stepover", 1, 0, std::numeric_limits<double>::infinity(), ERR_BAD_ARG},
      {"1e-12 over 100 mm", 1, 0, 1e-12, ERR_BAD_ARG},
      {"NaN angle", 1, nan, 1, ERR_BAD_ARG},
      {"code 7", 7, 0, 1, ERR_BAD_ARG},
      {"angle 1e300", 1, 1e300, 1, ERR_OK},
      {"just over a million lines", 1, 0, 100.0 / 1000001.0, ERR_BAD_ARG},
      {"ten thousand lines", 1, 0, 100.0 / 10000.0, ERR_OK},
  };
  for (const Case& c : cases) {
    OwnedTraceList lines;
    EXPECT_EQ(VCutMakeLines(c.code, &box, c.angle, c.stepover, nullptr, &lines.l), c.want) << c.name;
    if (c.want != ERR_OK) EXPECT_EQ(lines.l, nullptr) << c.name;
    else EXPECT_NE(lines.l, nullptr) << c.name;
  }
}

TEST(VCutMakeLines, LinesBeforeTheFirstCrossingAreDropped) {
  // A triangle in the upper part of its box's frame: lines below y = 4 do
  // not reach it... the box is taken larger than the trace on purpose.
  NestRegion region({PolylineTrace({{0, 4, 0}, {10, 4, 0}, {5, 10, 0}, {0, 4, 0}})});
  const Box_t box = BoxOf(0, 0, 10, 10);
  OwnedTraceList lines;
  ASSERT_EQ(VCutMakeLines(1, &box, 0, 1, region.nest, &lines.l), ERR_OK);
  const auto got = ListPoints(lines.l);
  ASSERT_FALSE(got.empty());
  EXPECT_NEAR(got[0][0].y, 4 + 1e-6, 1e-9);
  // From the first crossing on every line is kept, the one above the apex too.
  EXPECT_NEAR(got.back()[0].y, 10 - 2e-6, 1e-9);
}

std::vector<int32_t> Codes(const TraceListNode_t* list) {
  std::vector<int32_t> out;
  const TraceListNode_t* n = list;
  do {
    out.push_back(n->segmentCode);
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

struct Groups {
  TraceListListNode_t* g = nullptr;
  ~Groups() { TraceListListFree(&g); }
  std::vector<TraceListListNode_t*> All() const {
    std::vector<TraceListListNode_t*> out;
    if (g == nullptr) return out;
    TraceListListNode_t* n = g;
    do {
      out.push_back(n);
      n = static_cast<TraceListListNode_t*>(n->next);
    } while (n != g);
    return out;
  }
};

TEST(VCutRegionLines, ZigzagOverAConvexRegionIsOneAlternatingGroup) {
  NestRegion region({PolylineTrace({{0, 0, 0}, {10, 0, 0}, {12, 6, 0}, {4, 9, 0}, {-2, 5, 0}, {0, 0, 0}})});
  Groups groups;
  ASSERT_EQ(VCutRegionLines(0, 1, 0, 2, 0.3, 1.0, region.nest, &groups.g), ERR_OK);
  const auto all = groups.All();
  ASSERT_EQ(all.size(), 1u);
  const std::vector<int32_t> codes = Codes(all[0]->traces);
  ASSERT_GE(codes.size(), 5u);
  for (size_t i = 0; i < codes.size(); ++i)
    EXPECT_EQ(codes[i], i % 2 == 0 ? PATH_SEG_CUT : PATH_SEG_TRANSITION_REGION) << i;
  // The pieces follow each other end to end.
  const auto pts = ListPoints(all[0]->traces);
  for (size_t i = 1; i < pts.size(); ++i) {
    EXPECT_NEAR(pts[i].front().x, pts[i - 1].back().x, 1e-6);
    EXPECT_NEAR(pts[i].front().y, pts[i - 1].back().y, 1e-6);
  }
}

TEST(VCutRegionLines, OneWayAndBoundaryPasses) {
  NestRegion region({SquareTrace(0, 0, 10, 10), PolylineTrace({{4, 4, 0}, {4, 6, 0}, {6, 6, 0}, {6, 4, 0}, {4, 4, 0}})});
  Groups plain, withBoundary;
  ASSERT_EQ(VCutRegionLines(1, 1, 0, 0, 0, 1, region.nest, &plain.g), ERR_OK);
  ASSERT_EQ(VCutRegionLines(1, 1, 1, 1, 0, 1, region.nest, &withBoundary.g), ERR_OK);
  const auto a = plain.All(), b = withBoundary.All();
  ASSERT_FALSE(a.empty());
  // The boundary passes add one group for the outer trace and one for the
  // island, each its whole trace (no open part), reversed by direction 1.
  ASSERT_EQ(b.size(), a.size() + 2);
  const auto outer = ListPoints(b[a.size()]->traces);
  ASSERT_EQ(outer.size(), 1u);
  EXPECT_EQ(Codes(b[a.size()]->traces), std::vector<int32_t>{PATH_SEG_CUT});
  ExpectPoints(outer[0], {{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}, {0, 0, 0}});
  // One way: every line piece runs along +x (code 1).
  for (TraceListListNode_t* g : a) {
    const TraceListNode_t* n = g->traces;
    do {
      if (n->segmentCode == PATH_SEG_CUT) {
        const PointRun p = TracePoints(n->trace);
        EXPECT_GT(p.back().x, p.front().x);
      }
      n = TraceListNext(n);
    } while (n != g->traces);
  }
}

TEST(VCutRegionLines, NoGroupsForAPointRegionAndBadInput) {
  NestRegion dot({PolylineTrace({{3, 3, 0}, {3, 3, 0}, {3, 3, 0}})});
  Groups groups;
  ASSERT_EQ(VCutRegionLines(1, 1, 1, 0, 0, 1, dot.nest, &groups.g), ERR_OK);
  EXPECT_EQ(groups.g, nullptr);
  NestRegion square({SquareTrace(0, 0, 100, 100)});
  for (double s : {0.0, -1.0, 1e-12, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(VCutRegionLines(1, 1, 0, 0, 0, s, square.nest, &groups.g), ERR_BAD_ARG) << s;
    EXPECT_EQ(groups.g, nullptr);
  }
  EXPECT_EQ(VCutRegionLines(1, 1, 0, 0, 0, 1, nullptr, &groups.g), ERR_BAD_ARG);
}

TEST(VCutBoundaryPasses, WallRunsOnlyAndNothingWhenAllOpen) {
  auto flagged = [](std::vector<int32_t> flags) {
    Trace_t* t = SquareTrace(0, 0, 10, 10);
    RingNode_t* n = t->nodes;
    size_t i = 0;
    do {
      TraceNodeVertex(n)->flags = flags[i++];
      n = RingNodeNext(n);
    } while (n != t->nodes);
    return t;
  };
  NestRegion open({flagged({2, 2, 2, 2, 2})});
  Groups none;
  ASSERT_EQ(VCutBoundaryPasses(0, open.nest, nullptr, &none.g), ERR_OK);
  EXPECT_EQ(none.g, nullptr);
  // Open along the bottom edge only: the wall run from (10, 0) round to (0, 0).
  NestRegion mixed({flagged({2, 2, 1, 1, 2})});
  mixed.nest->boundary->tag = 42;
  Groups some;
  ASSERT_EQ(VCutBoundaryPasses(0, mixed.nest, nullptr, &some.g), ERR_OK);
  const auto all = some.All();
  ASSERT_EQ(all.size(), 1u);
  const auto runs = ListPoints(all[0]->traces);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(all[0]->traces->trace->tag, 42);
  EXPECT_EQ(all[0]->traces->segmentCode, PATH_SEG_CUT);
  ExpectPoints(runs[0], {{10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}});
  EXPECT_EQ(VCutBoundaryPasses(0, nullptr, nullptr, &some.g), ERR_BAD_ARG);
  EXPECT_EQ(VCutBoundaryPasses(0, mixed.nest, nullptr, nullptr), ERR_BAD_ARG);
}

// ---- Clipper as judge ------------------------------------------------------------------

struct Piece {
  Vec3_t a, b;
};

std::vector<Piece> LinePieces(const Groups& groups) {
  std::vector<Piece> out;
  for (TraceListListNode_t* g : groups.All()) {
    const TraceListNode_t* n = g->traces;
    do {
      if (n->segmentCode == PATH_SEG_CUT) {
        const PointRun p = TracePoints(n->trace);
        out.push_back({p.front(), p.back()});
      }
      n = TraceListNext(n);
    } while (n != g->traces);
  }
  return out;
}

TEST(VCutRegionLines, LinePiecesAreClippersOpenPathIntersection) {
  // Polygonal regions the users have: fine gear teeth with a toothed hole,
  // and random stars with a square hole; lines at random angles, through
  // vertices and along edges included (angle 0 on the teeth).
  std::mt19937 rng(103);
  std::uniform_real_distribution<double> angle(0, 3.14159), step(0.3, 1.5);
  RandomStarShape star;
  star.minCorners = 8;
  star.arcChance = 0;
  for (int round = 0; round < 40; ++round) {
    std::vector<Trace_t*> bounds;
    if (round % 2 == 0) {
      bounds.push_back(ToothedStarTrace(120, 0.4));
      Trace_t* hole = ToothedStarTrace(40, 0.3);
      RingNode_t* n = hole->nodes;
      do {
        TraceVertex_t* v = TraceNodeVertex(n);
        v->x *= 0.3;
        v->y *= 0.3;
        n = RingNodeNext(n);
      } while (n != hole->nodes);
      bounds.push_back(hole);
    } else {
      bounds.push_back(RandomStarTrace(rng, star));
      bounds.push_back(SquareTrace(-1.5, -1.5, 1.5, 1.5));
    }
    NestRegion region(bounds);
    const double a = round < 4 ? 0.0 : angle(rng), s = step(rng);
    Box_t box{};
    TraceBox(region.nest->boundary, &box);
    OwnedTraceList lines;
    ASSERT_EQ(VCutMakeLines(1, &box, a, s, region.nest, &lines.l), ERR_OK);
    ClipperLib::Paths open;
    for (const PointRun& l : ListPoints(lines.l)) open.push_back({ClipperPoint(l[0].x, l[0].y), ClipperPoint(l[1].x, l[1].y)});
    ClipperLib::Clipper judge;
    judge.AddPaths(open, ClipperLib::ptSubject, false);
    judge.AddPaths({ClipperPathOf(0.01, bounds[0]), ClipperPathOf(0.01, bounds[1])}, ClipperLib::ptClip, true);
    ClipperLib::PolyTree tree;
    judge.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftNonZero, ClipperLib::pftEvenOdd);
    ClipperLib::Paths clipped;
    ClipperLib::OpenPathsFromPolyTree(tree, clipped);

    Groups groups;
    ASSERT_EQ(VCutRegionLines(1, 1, 0, 0, a, s, region.nest, &groups.g), ERR_OK) << round;
    const std::vector<Piece> ours = LinePieces(groups);
    // Clipper's pieces (shorter ones than the chord tolerance aside) each
    // match one of ours, ends within 1e-6 plus Clipper's error: its line and
    // boundary vertices are rounded to the 1e-6 grid, which moves a crossing
    // at a shallow angle by several grid steps.
    constexpr double kEnds = 1e-6 + 9.0 / kClipperScale;
    size_t matched = 0, judged = 0;
    for (const ClipperLib::Path& p : clipped) {
      const Vec3_t pa{p.front().X / kClipperScale, p.front().Y / kClipperScale, 0};
      const Vec3_t pb{p.back().X / kClipperScale, p.back().Y / kClipperScale, 0};
      if (std::hypot(pa.x - pb.x, pa.y - pb.y) < 0.01) continue;
      ++judged;
      for (const Piece& q : ours) {
        const bool same = std::hypot(q.a.x - pa.x, q.a.y - pa.y) < kEnds && std::hypot(q.b.x - pb.x, q.b.y - pb.y) < kEnds;
        const bool reversed =
            std::hypot(q.a.x - pb.x, q.a.y - pb.y) < kEnds && std::hypot(q.b.x - pa.x, q.b.y - pa.y) < kEnds;
        if (same || reversed) {
          ++matched;
          break;
        }
      }
    }
    EXPECT_EQ(matched, judged) << "round " << round;
    size_t longOnes = 0;
    for (const Piece& q : ours) longOnes += std::hypot(q.a.x - q.b.x, q.a.y - q.b.y) >= 0.01 ? 1 : 0;
    EXPECT_EQ(longOnes, judged) << "round " << round;
    EXPECT_GT(judged, 0u);
  }
}

}  // namespace
