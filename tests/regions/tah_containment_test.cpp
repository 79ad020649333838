// Containment clipping: loops, passes and levels against region sets and
// region nodes, with the boolean AND judged by Clipper on random stars with
// arcs and holes.
#include "regions/TAHContainment.h"

#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "buffers/LevelRecord.h"
#include "tests/support/clipper_util.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/trace_region_fixture.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/tracenest.h"

namespace {

constexpr double kEps = 1e-9;

double SignedArea(const Trace_t* t) {
  double area = 0;
  int32_t orientation = 0;
  EXPECT_EQ(TraceArea(t, &area), ERR_OK);
  EXPECT_EQ(TraceOrientation(t, &orientation), ERR_OK);
  return orientation < 0 ? -area : area;
}

double ListSignedArea(const TraceListNode_t* list) {
  double sum = 0;
  if (list == nullptr) return sum;
  const TraceListNode_t* n = list;
  do {
    sum += SignedArea(n->trace);
    n = TraceListNext(n);
  } while (n != list);
  return sum;
}

int ListCount(const TraceListNode_t* list) { return list == nullptr ? 0 : BsListCount(list); }

std::set<std::pair<double, double>> CornerSet(const Trace_t* t) {
  std::set<std::pair<double, double>> out;
  for (const Vec3_t& p : TracePoints(t)) out.insert({std::round(p.x * 1e6) / 1e6, std::round(p.y * 1e6) / 1e6});
  return out;
}

Trace_t* ClockwiseSquare(double x0, double y0, double x1, double y1) {
  return PolylineTrace({{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}, {x0, y0, 0}});
}

// ---- TahContainmentClip ----------------------------------------------------------

struct ClipCase {
  const char* name;
  std::vector<double> loop;  // x0, y0, x1, y1 of a counter-clockwise square
  int loops;                 // loops expected back
  double area;               // their signed area
};

TEST(TahContainmentClip, LoopsAgainstASquareWithAHole) {
  // The region: the square 0..10 with the hole 4..6.
  const ClipCase cases[] = {
      {"inside, clear of the hole", {1, 1, 3, 3}, 1, 4},
      {"outside", {20, 20, 22, 22}, 0, 0},
      {"overlapping the corner", {8, 8, 12, 12}, 1, 4},
      {"inside the hole", {4.5, 4.5, 5.5, 5.5}, 0, 0},
      {"around the hole", {3, 3, 7, 7}, 2, 16 - 4},
      {"covering the region", {-1, -1, 11, 11}, 2, 100 - 4},
  };
  for (const ClipCase& c : cases) {
    NestRegion region({SquareTrace(0, 0, 10, 10), ClockwiseSquare(4, 4, 6, 6)});
    OwnedTraceList loops;
    ASSERT_EQ(TraceListAppend(SquareTrace(c.loop[0], c.loop[1], c.loop[2], c.loop[3]), &loops.l), ERR_OK);
    ASSERT_EQ(TahContainmentClip(region.nest, &loops.l), ERR_OK) << c.name;
    EXPECT_EQ(ListCount(loops.l), c.loops) << c.name;
    EXPECT_NEAR(ListSignedArea(loops.l), c.area, 1e-9) << c.name;
    if (loops.l != nullptr) {
      const TraceListNode_t* n = loops.l;
      do {
        EXPECT_EQ(TraceIsClosed(n->trace), 1) << c.name;
        n = TraceListNext(n);
      } while (n != loops.l);
    }
  }
}

TEST(TahContainmentClip, TwoOverlappingSquaresGiveTheirOverlapFromOnePieceOfEach) {
  NestRegion region({SquareTrace(0, 0, 10, 10)});
  OwnedTraceList loops;
  Trace_t* pass = SquareTrace(5, 5, 15, 15);
  ASSERT_EQ(TraceListAppend(pass, &loops.l), ERR_OK);
  ASSERT_EQ(TahContainmentClip(region.nest, &loops.l), ERR_OK);
  ASSERT_EQ(ListCount(loops.l), 1);
  EXPECT_NEAR(SignedArea(loops.l->trace), 25, kEps);
  // Two corners of each square's piece and the two crossings.
  const std::set<std::pair<double, double>> want{{5, 5}, {10, 5}, {10, 10}, {5, 10}};
  EXPECT_EQ(CornerSet(loops.l->trace), want);
  // The region's own trace is not cut.
  ExpectPoints(TracePoints(region.nest->boundary), {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}});
}

TEST(TahContainmentClip, NullRegionOrEmptyListIsNothingToDo) {
  OwnedTraceList loops;
  EXPECT_EQ(TahContainmentClip(nullptr, &loops.l), ERR_OK);
  NestRegion region({SquareTrace(0, 0, 10, 10)});
  EXPECT_EQ(TahContainmentClip(region.nest, &loops.l), ERR_OK);
  EXPECT_EQ(TahContainmentClip(region.nest, nullptr), ERR_OK);
  EXPECT_EQ(loops.l, nullptr);
}

// A loop whose last segment is a hair long (the closing point a hair from
// the one before it, as offsets chorded into polylines may end): the clip
// drops that hair's end as a repeat and must still hand back a closed loop,
// whether the region's boundary cuts the loop or not.
TEST(TahContainmentClip, ALoopEndingInAHairLongSegmentComesBackClosed) {
  struct HairCase {
    const char* name;
    double cx, cy, radius;  // the loop: a 64-sided polygon
    double hair;            // the last segment's length
  };
  const HairCase cases[] = {
      {"inside, hair 4e-14", 27.4487, 27.0164, 3.1, 4e-14},
      {"inside, hair 1.2e-13", 31.1487, 28.1164, 3.23, 1.2e-13},
      {"inside, hair 2e-12", 12.5713, 64.3127, 5.9, 2e-12},
      {"cut by the boundary, hair 8e-14", 97.3187, 40.0164, 4.7, 8e-14},
      {"no hair", 27.4487, 27.0164, 3.1, 0},
  };
  for (const HairCase& c : cases) {
    SCOPED_TRACE(c.name);
    NestRegion region({SquareTrace(0, 0, 100, 100)});
    PointRun points;
    for (int i = 0; i < 64; ++i) {
      const double a = 0.37 + 2 * M_PI * i / 64;
      points.push_back({c.cx + c.radius * std::cos(a), c.cy + c.radius * std::sin(a), -1.6747});
    }
    if (c.hair > 0) points.push_back({points.front().x + c.hair, points.front().y, points.front().z});
    points.push_back(points.front());
    OwnedTraceList loops;
    ASSERT_EQ(TraceListAppend(PolylineTrace(points), &loops.l), ERR_OK);
    ASSERT_EQ(TraceIsClosed(loops.l->trace), 1);
    double before = 0;
    ASSERT_EQ(TraceArea(loops.l->trace, &before), ERR_OK);
    const bool cut = c.cx + c.radius > 100;
    ASSERT_EQ(TahContainmentClip(region.nest, &loops.l), ERR_OK);
    ASSERT_EQ(ListCount(loops.l), 1);
    EXPECT_EQ(TraceIsClosed(loops.l->trace), 1);
    if (cut) {
      EXPECT_LT(SignedArea(loops.l->trace), before);
    } else {
      EXPECT_NEAR(SignedArea(loops.l->trace), before, 1e-9);
    }
  }
}

// ---- Keeping by midpoint --------------------------------------------------------------

TEST(TahContainmentKeepInside, WholeTracesByTheirMidpoints) {
  NestRegion region({SquareTrace(0, 0, 10, 10), ClockwiseSquare(4, 4, 6, 6)});
  OwnedTraceList list;
  AppendPolyline({{1, 1, 0}, {3, 1, 0}}, &list.l);    // inside
  AppendPolyline({{0, 2, 0}, {0, 8, 0}}, &list.l);    // along the boundary
  AppendPolyline({{-7, 5, 0}, {3, 5, 0}}, &list.l);   // midpoint outside: freed whole
  AppendPolyline({{4.5, 5, 0}, {5.5, 5, 0}}, &list.l);  // in the hole
  AppendPolyline({{4, 4.5, 0}, {4, 5.5, 0}}, &list.l);  // along the hole's boundary
  AppendPolyline({{-2, 1, 0}, {8, 1, 0}}, &list.l);   // crosses, midpoint inside: kept uncut
  ASSERT_EQ(TahContainmentKeepInside(nullptr, region.nest, &list.l), ERR_OK);
  const auto got = ListPoints(list.l);
  ASSERT_EQ(got.size(), 4u);
  ExpectPoints(got[0], {{1, 1, 0}, {3, 1, 0}});
  ExpectPoints(got[1], {{0, 2, 0}, {0, 8, 0}});
  ExpectPoints(got[2], {{4, 4.5, 0}, {4, 5.5, 0}});
  ExpectPoints(got[3], {{-2, 1, 0}, {8, 1, 0}});
}

TEST(TahContainmentKeepInsideNode, PassesCutByTheNodeAndItsHoles) {
  NestRegion region({SquareTrace(0, 0, 10, 10), ClockwiseSquare(4, 4, 6, 6)});
  OwnedTraceList passes;
  AppendPolyline({{-5, 5, 3}, {15, 5, 3}}, &passes.l);
  AppendPolyline({{1, 20, 3}, {1, 30, 3}}, &passes.l);
  ASSERT_EQ(TahContainmentKeepInsideNode(-1, region.nest, &passes.l), ERR_OK);
  auto got = ListPoints(passes.l);
  ASSERT_EQ(got.size(), 2u);
  std::sort(got.begin(), got.end(), [](const PointRun& a, const PointRun& b) { return a[0].x < b[0].x; });
  // The cut points lie on the copies moved to height z.
  ExpectPoints(got[0], {{0, 5, -1}, {4, 5, -1}});
  ExpectPoints(got[1], {{6, 5, -1}, {10, 5, -1}});
}

// ---- TahContainmentClipToNode ----------------------------------------------------------

bool HasVertexFlag(int32_t flag, const Trace_t* t) {
  const RingNode_t* n = t->nodes;
  do {
    if ((TraceNodeVertex(n)->flags & flag) != 0) return true;
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return false;
}

TEST(TahContainmentClipToNode, ReachedThroughTheBufferClipType) {
  // The tool-position grid of the buffers holds the clip by this type.
  const GBufferRegionClip_t clip = &TahContainmentClipToNode;
  NestRegion region({SquareTrace(0, 0, 10, 10)});
  OwnedTraceList passes;
  AppendPolyline({{-5, 5, 0}, {15, 5, 0}}, &passes.l);
  ASSERT_EQ(clip(2.5, region.nest, &passes.l), ERR_OK);
  ASSERT_EQ(ListCount(passes.l), 1);
  const Trace_t* t = passes.l->trace;
  // The pass piece joined with the boundary piece on its left: the upper
  // half; the lower half, boundary alone, is gone.
  EXPECT_EQ(TraceIsClosed(t), 1);
  EXPECT_NEAR(std::fabs(SignedArea(t)), 50, kEps);
  EXPECT_TRUE(HasVertexFlag(TRACE_VF_KIND1, t));
  EXPECT_TRUE(HasVertexFlag(TRACE_VF_KIND2, t));
  for (const Vec3_t& p : TracePoints(t)) {
    EXPECT_NEAR(p.z, 2.5, kEps);
    EXPECT_GE(p.y, 5 - kEps);
  }
}

TEST(TahContainmentClipToNode, LeavesNoPureBoundaryTrace) {
  struct Case {
    const char* name;
    PointRun pass;
    int chains;
  };
  const Case cases[] = {
      {"pass outside", {{20, 0, 0}, {30, 0, 0}}, 0},
      {"pass across", {{-5, 5, 0}, {15, 5, 0}}, 1},
      {"pass inside", {{2, 2, 0}, {8, 2, 0}}, 1},
      // The boundary pieces below the pass chain on their own: freed.
      {"pass through the hole", {{-5, 5, 0}, {15, 5, 0}}, 1},
  };
  for (const Case& c : cases) {
    const bool hole = std::string(c.name) == "pass through the hole";
    std::vector<Trace_t*> bounds{SquareTrace(0, 0, 10, 10)};
    if (hole) bounds.push_back(SquareTrace(4, 4, 6, 6));  // oriented by the clip
    NestRegion region(bounds);
    OwnedTraceList passes;
    AppendPolyline(c.pass, &passes.l);
    ASSERT_EQ(TahContainmentClipToNode(0, region.nest, &passes.l), ERR_OK) << c.name;
    EXPECT_EQ(ListCount(passes.l), c.chains) << c.name;
    if (passes.l == nullptr) continue;
    const TraceListNode_t* n = passes.l;
    do {
      EXPECT_TRUE(HasVertexFlag(TRACE_VF_KIND1, n->trace)) << c.name;
      n = TraceListNext(n);
    } while (n != passes.l);
  }
}

// ---- Levels ---------------------------------------------------------------------------

struct LevelRing {
  std::vector<TahLevel_t*> levels;
  TahLevel_t* ring = nullptr;
  explicit LevelRing(const std::vector<double>& zs) {
    for (double z : zs) {
      auto* l = static_cast<TahLevel_t*>(calloc(1, sizeof(TahLevel_t)));
      l->next = l;
      l->prev = l;
      l->z = z;
      BsListAppendTyped(l, &ring);
      levels.push_back(l);
    }
  }
  ~LevelRing() {
    for (TahLevel_t* l : levels) {
      TraceFreeList(&l->traces);
      TraceNestFree(&l->regions);
      free(l);
    }
  }
};

TEST(TahContainmentIntersectLevel, EmptyLevelGetsTheRegionCopies) {
  NestRegion region({SquareTrace(0, 0, 10, 10), ClockwiseSquare(4, 4, 6, 6)});
  for (int32_t flag : {0, 1}) {
    LevelRing levels({-3});
    ASSERT_EQ(TahContainmentIntersectLevel(flag, region.nest, levels.ring), ERR_OK);
    ASSERT_EQ(ListCount(levels.ring->traces), 2);
    EXPECT_NEAR(ListSignedArea(levels.ring->traces), 96, kEps);
    const TraceListNode_t* n = levels.ring->traces;
    do {
      EXPECT_NE(n->trace, region.nest->boundary);
      for (const Vec3_t& p : TracePoints(n->trace)) EXPECT_EQ(p.z, -3);
      EXPECT_TRUE(HasVertexFlag(TRACE_VF_KIND1, n->trace));
      n = TraceListNext(n);
    } while (n != levels.ring->traces);
  }
}

TEST(TahContainmentIntersectLevel, LevelRegionsAndTheSetOrOneNode) {
  // The set: two squares side by side; the node is the first of them.
  OwnedTraceList setTraces;
  ASSERT_EQ(TraceListAppend(SquareTrace(0, 0, 10, 10), &setTraces.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(SquareTrace(20, 0, 30, 10), &setTraces.l), ERR_OK);
  TraceNestNode_t* set = nullptr;
  ASSERT_EQ(TraceNestFromList(setTraces.l, &set), ERR_OK);
  ASSERT_EQ(TraceNestBuild(&set), ERR_OK);
  TraceNestNode_t* first = set->boundary == setTraces.l->trace ? set : TraceNestNext(set);
  struct Case {
    int32_t flag;
    double area;
  };
  for (const Case& c : {Case{0, 50 + 50}, Case{1, 50}}) {
    LevelRing levels({1});
    // The level's region: a band over both squares.
    ASSERT_EQ(TraceListAppend(SquareTrace(-5, 5, 35, 15), &levels.ring->traces), ERR_OK);
    ASSERT_EQ(TraceNestFromList(levels.ring->traces, &levels.ring->regions), ERR_OK);
    ASSERT_EQ(TahContainmentIntersectLevel(c.flag, c.flag != 0 ? first : set, levels.ring), ERR_OK);
    EXPECT_NEAR(ListSignedArea(levels.ring->traces), c.area, kEps) << "flag " << c.flag;
    // The tree over the former traces is released with them.
    EXPECT_EQ(levels.ring->regions, nullptr);
  }
  TraceNestFree(&set);
}

TEST(TahContainmentIntersectLevels, OnlyLevelsWithTraces) {
  NestRegion region({SquareTrace(0, 0, 10, 10)});
  LevelRing levels({3, 2});
  ASSERT_EQ(TraceListAppend(SquareTrace(5, -5, 15, 5), &levels.levels[0]->traces), ERR_OK);
  ASSERT_EQ(TahContainmentIntersectLevels(region.nest, levels.ring), ERR_OK);
  EXPECT_NEAR(ListSignedArea(levels.levels[0]->traces), 25, kEps);
  EXPECT_EQ(levels.levels[1]->traces, nullptr);
}

// ---- TahContainmentClipToRegions and TahNestCopyTraces ----------------------------------

TEST(TahContainmentClipToRegions, PiecesOutsideFreedRegionListUnchanged) {
  OwnedTraceList regions;
  ASSERT_EQ(TraceListAppend(SquareTrace(0, 0, 10, 10), &regions.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(ClockwiseSquare(4, 4, 6, 6), &regions.l), ERR_OK);
  const auto before = ListPoints(regions.l);
  OwnedTraceList passes;
  AppendPolyline({{-5, 5, 0}, {15, 5, 0}}, &passes.l);
  ASSERT_EQ(TahContainmentClipToRegions(&regions.l, &passes.l), ERR_OK);
  auto got = ListPoints(passes.l);
  ASSERT_EQ(got.size(), 2u);
  std::sort(got.begin(), got.end(), [](const PointRun& a, const PointRun& b) { return a[0].x < b[0].x; });
  ExpectPoints(got[0], {{0, 5, 0}, {4, 5, 0}});
  ExpectPoints(got[1], {{6, 5, 0}, {10, 5, 0}});
  const auto after = ListPoints(regions.l);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) ExpectPoints(after[i], before[i]);
}

TEST(TahNestCopyTraces, NodesReferToAppendedCopiesInPreOrder) {
  // Outer square, a hole, an island in the hole, and a second region.
  OwnedTraceList owned;
  ASSERT_EQ(TraceListAppend(SquareTrace(0, 0, 10, 10), &owned.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(ClockwiseSquare(2, 2, 8, 8), &owned.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(SquareTrace(4, 4, 6, 6), &owned.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(SquareTrace(20, 0, 30, 10), &owned.l), ERR_OK);
  TraceNestNode_t* nest = nullptr;
  ASSERT_EQ(TraceNestFromList(owned.l, &nest), ERR_OK);
  ASSERT_EQ(TraceNestBuild(&nest), ERR_OK);
  std::vector<const Trace_t*> preOrder;
  std::vector<TraceNestNode_t*> nodes;
  TraceNestVisit(nest, &nodes, [](void* ctx, TraceNestNode_t* n) {
    static_cast<std::vector<TraceNestNode_t*>*>(ctx)->push_back(n);
    return 0;
  });
  for (TraceNestNode_t* n : nodes) preOrder.push_back(n->boundary);
  ASSERT_EQ(nodes.size(), 4u);
  OwnedTraceList copies;
  ASSERT_EQ(TahNestCopyTraces(nest, &copies.l), ERR_OK);
  ASSERT_EQ(ListCount(copies.l), 4);
  const TraceListNode_t* c = copies.l;
  for (size_t i = 0; i < nodes.size(); ++i) {
    EXPECT_EQ(nodes[i]->boundary, c->trace) << i;
    EXPECT_NE(c->trace, preOrder[i]) << i;
    ExpectPoints(TracePoints(c->trace), TracePoints(preOrder[i]));
    EXPECT_EQ(c->segmentCode, 0);
    c = TraceListNext(c);
  }
  TraceNestFree(&nest);
}

// ---- Clipper as judge -------------------------------------------------------------------

// The trace moved by (dx, dy) and scaled about the origin.
Trace_t* Placed(Trace_t* t, double scale, double dx, double dy) {
  RingNode_t* n = t->nodes;
  do {
    TraceVertex_t* v = TraceNodeVertex(n);
    v->x = v->x * scale + dx;
    v->y = v->y * scale + dy;
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return t;
}

double ListLength(const TraceListNode_t* list) {
  double sum = 0;
  const TraceListNode_t* n = list;
  do {
    double len = 0;
    EXPECT_EQ(TraceLength(n->trace, &len), ERR_OK);
    sum += len;
    n = TraceListNext(n);
  } while (n != list);
  return sum;
}

ClipperLib::Paths ListPaths(double chord, const TraceListNode_t* list) {
  ClipperLib::Paths out;
  if (list == nullptr) return out;
  const TraceListNode_t* n = list;
  do {
    out.push_back(ClipperPathOf(chord, n->trace));
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

TEST(TahContainmentClip, MatchesClipperIntersectionOnRandomStars) {
  constexpr double kChord = 0.01;
  std::mt19937 rng(7012);
  std::uniform_real_distribution<double> jitter(-0.5, 0.5), holeR(0.4, 1.0), shift(-6, 6);
  RandomStarShape outer;
  outer.minCorners = 8;
  RandomStarShape small;
  for (int round = 0; round < 120; ++round) {
    // A star with two round holes near its middle (chords of the star keep
    // at least 3.8 from the origin; the holes reach at most 2.9).
    std::vector<Trace_t*> bounds{RandomStarTrace(rng, outer)};
    for (double side : {-1.5, 1.5}) {
      const Vec3_t c{side + jitter(rng), jitter(rng), 0};
      Trace_t* hole = nullptr;
      const Vec3_t xAxis{1, 0, 0}, down{0, 0, -1};
      ASSERT_EQ(TraceCircleCreate(&c, holeR(rng), &xAxis, &down, &hole), ERR_OK);
      bounds.push_back(hole);
    }
    NestRegion region(bounds);
    ASSERT_EQ(TraceNestOrient(region.nest), ERR_OK);
    OwnedTraceList regionCopies;
    ASSERT_EQ(TraceNestCopyToList(region.nest, &regionCopies.l), ERR_OK);
    // One or two pass loops, far enough apart not to meet.
    OwnedTraceList loops;
    const int count = 1 + round % 2;
    const double dy = shift(rng);
    for (int i = 0; i < count; ++i) {
      const double dx = count == 1 ? shift(rng) : (i == 0 ? -7 : 7) + jitter(rng);
      ASSERT_EQ(TraceListAppend(Placed(RandomStarTrace(rng, small), 0.6, dx, dy), &loops.l), ERR_OK);
    }
    const double perimeter = ListLength(loops.l) + ListLength(regionCopies.l);
    ClipperLib::Clipper judge;
    judge.AddPaths(ListPaths(kChord, loops.l), ClipperLib::ptSubject, true);
    judge.AddPaths(ListPaths(kChord, regionCopies.l), ClipperLib::ptClip, true);
    ClipperLib::Paths want;
    judge.Execute(ClipperLib::ctIntersection, want, ClipperLib::pftNonZero, ClipperLib::pftEvenOdd);

    ASSERT_EQ(TahContainmentClip(region.nest, &loops.l), ERR_OK) << "round " << round;
    const ClipperLib::Paths got = ListPaths(kChord, loops.l);
    EXPECT_LE(ClipperXorArea(got, want), 2 * kChord * perimeter) << "round " << round;
    if (loops.l == nullptr) continue;
    const TraceListNode_t* n = loops.l;
    do {
      EXPECT_EQ(TraceIsClosedXY(n->trace), 1) << "round " << round;
      n = TraceListNext(n);
    } while (n != loops.l);
  }
}

// A round hole (clockwise) of radius r about (x, y).
Trace_t* RoundHole(double x, double y, double r) {
  const Vec3_t c{x, y, 0}, xAxis{1, 0, 0}, down{0, 0, -1};
  Trace_t* hole = nullptr;
  EXPECT_EQ(TraceCircleCreate(&c, r, &xAxis, &down, &hole), ERR_OK);
  return hole;
}

TEST(TahContainmentIntersectLevel, MatchesClipperIntersectionOnRandomStars) {
  // The region set: a star with two round holes and a second, smaller star
  // apart from it. The level: a star with a round hole placed over the
  // first region and a small star over the second. Flag 0 cuts the level by
  // the whole set, flag 1 by the first region node alone (with its holes).
  // A level's traces bound its regions, so they never cross one another:
  // its star has 8 or more corners, whose chords keep at least 3.4 from its
  // middle (3.8 scaled by 0.9), and its hole reaches at most 1.71 from
  // there (an offset of 0.5 on each axis and a radius of 1). A hole drawn
  // across its own contour (as a triangle's edge can pass by the middle)
  // is no level: the operation cuts the level's traces only by the region's.
  constexpr double kChord = 0.01;
  constexpr double kLevelZ = -2.5;
  std::mt19937 rng(7031);
  std::uniform_real_distribution<double> jitter(-0.5, 0.5), holeR(0.4, 1.0), shift(-5, 5);
  RandomStarShape outer;
  outer.minCorners = 8;
  RandomStarShape small;
  for (int round = 0; round < 80; ++round) {
    SCOPED_TRACE(round);
    const int32_t flag = round % 2;
    std::vector<Trace_t*> bounds{RandomStarTrace(rng, outer)};
    for (double side : {-1.5, 1.5}) {
      const double hx = side + jitter(rng);
      const double hy = jitter(rng);
      const double hr = holeR(rng);
      bounds.push_back(RoundHole(hx, hy, hr));
    }
    bounds.push_back(Placed(RandomStarTrace(rng, small), 0.5, 30, 0));
    NestRegion region(bounds);
    ASSERT_EQ(TraceNestOrient(region.nest), ERR_OK);
    TraceNestNode_t* node = region.nest;
    while (node->boundary != bounds[0]) node = TraceNestNext(node);
    OwnedTraceList regionCopies;
    if (flag != 0) {
      ASSERT_EQ(TraceNestCopyRegionTraces(node, &regionCopies.l), ERR_OK);
    } else {
      ASSERT_EQ(TraceNestCopyToList(region.nest, &regionCopies.l), ERR_OK);
    }

    LevelRing levels({kLevelZ});
    const double dx = shift(rng), dy = shift(rng);
    Trace_t* contour = Placed(RandomStarTrace(rng, outer), 0.9, dx, dy);
    TraceSetHeight(kLevelZ, contour);
    ASSERT_EQ(TraceListAppend(contour, &levels.ring->traces), ERR_OK);
    const double hx = dx + jitter(rng);
    const double hy = dy + jitter(rng);
    const double hr = holeR(rng);
    Trace_t* hole = RoundHole(hx, hy, hr);
    TraceSetHeight(kLevelZ, hole);
    ASSERT_EQ(TraceListAppend(hole, &levels.ring->traces), ERR_OK);
    const ClipperLib::Path contourPath = ClipperPathOf(kChord, contour);
    for (const ClipperLib::IntPoint& p : ClipperPathOf(kChord, hole)) {
      ASSERT_EQ(ClipperLib::PointInPolygon(p, contourPath), 1);
    }
    Trace_t* farStar = RandomStarTrace(rng, small);
    const double fx = 30 + jitter(rng);
    const double fy = jitter(rng);
    Trace_t* far = Placed(farStar, 0.5, fx, fy);
    TraceSetHeight(kLevelZ, far);
    ASSERT_EQ(TraceListAppend(far, &levels.ring->traces), ERR_OK);

    const double perimeter = ListLength(levels.ring->traces) + ListLength(regionCopies.l);
    ClipperLib::Clipper judge;
    judge.AddPaths(ListPaths(kChord, levels.ring->traces), ClipperLib::ptSubject, true);
    judge.AddPaths(ListPaths(kChord, regionCopies.l), ClipperLib::ptClip, true);
    ClipperLib::Paths want;
    judge.Execute(ClipperLib::ctIntersection, want, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);

    ASSERT_EQ(TahContainmentIntersectLevel(flag, flag != 0 ? node : region.nest, levels.ring), ERR_OK);
    ASSERT_NE(levels.ring->traces, nullptr);
    const ClipperLib::Paths got = ListPaths(kChord, levels.ring->traces);
    EXPECT_LE(ClipperXorArea(got, want), 2 * kChord * perimeter);
    const TraceListNode_t* n = levels.ring->traces;
    do {
      EXPECT_EQ(TraceIsClosedXY(n->trace), 1);
      for (const Vec3_t& p : TracePoints(n->trace)) EXPECT_EQ(p.z, kLevelZ);
      n = TraceListNext(n);
    } while (n != levels.ring->traces);
  }
}

// A level whose hole comes within 0.005 of its contour's edge where the
// region's hole crosses that edge and overlaps the level's hole: three
// curves nearly through one point. The level's loops come back closed and
// equal to Clipper's intersection. (Drawn with the level's hole 0.33 across
// the edge instead, the level is no level, and its loops can stay open.)
TEST(TahContainmentIntersectLevel, HolesNearlyMeetingTheContourEdge) {
  constexpr double kChord = 0.01;
  for (double gap : {0.005, 0.05}) {
    SCOPED_TRACE(gap);
    NestRegion region({SquareTrace(-8, -8, 8, 8), RoundHole(1.2907, -0.4091, 0.6666)});
    ASSERT_EQ(TraceNestOrient(region.nest), ERR_OK);
    // The contour's edge from (2.319, -7.542) to (0.631, 7.376); the
    // level's hole of radius 0.6684 on its inner side, gap away.
    const double ex = 0.631 - 2.319, ey = 7.376 + 7.542, len = std::hypot(ex, ey);
    const double nx = -ey / len, ny = ex / len;  // towards the inside
    const double along = 6.014 / len;
    const double cx = 2.319 + along * ex + (0.6684 + gap) * nx, cy = -7.542 + along * ey + (0.6684 + gap) * ny;
    LevelRing levels({0});
    ASSERT_EQ(TraceListAppend(PolylineTrace({{0.631, 7.376, 0}, {-4.796, -3.387, 0}, {2.319, -7.542, 0}, {0.631, 7.376, 0}}),
                              &levels.ring->traces),
              ERR_OK);
    ASSERT_EQ(TraceListAppend(RoundHole(cx, cy, 0.6684), &levels.ring->traces), ERR_OK);
    OwnedTraceList regionCopies;
    ASSERT_EQ(TraceNestCopyRegionTraces(region.nest, &regionCopies.l), ERR_OK);
    ClipperLib::Clipper judge;
    judge.AddPaths(ListPaths(kChord, levels.ring->traces), ClipperLib::ptSubject, true);
    judge.AddPaths(ListPaths(kChord, regionCopies.l), ClipperLib::ptClip, true);
    ClipperLib::Paths want;
    judge.Execute(ClipperLib::ctIntersection, want, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    const double perimeter = ListLength(levels.ring->traces) + ListLength(regionCopies.l);

    ASSERT_EQ(TahContainmentIntersectLevel(1, region.nest, levels.ring), ERR_OK);
    ASSERT_NE(levels.ring->traces, nullptr);
    EXPECT_EQ(ListCount(levels.ring->traces), static_cast<int>(want.size()));
    EXPECT_LE(ClipperXorArea(ListPaths(kChord, levels.ring->traces), want), 2 * kChord * perimeter);
    const TraceListNode_t* n = levels.ring->traces;
    do {
      EXPECT_EQ(TraceIsClosedXY(n->trace), 1);
      n = TraceListNext(n);
    } while (n != levels.ring->traces);
  }
}

TEST(TahContainmentClipToRegions, MatchesClipperOpenPathIntersection) {
  // Lines through one point and along the boundary of a region with a hole:
  // the kept length equals Clipper's clipped open paths.
  constexpr double kChord = 0.01;
  std::mt19937 rng(12);
  RandomStarShape outer;
  outer.minCorners = 8;
  for (int round = 0; round < 60; ++round) {
    OwnedTraceList regions;
    ASSERT_EQ(TraceListAppend(RandomStarTrace(rng, outer), &regions.l), ERR_OK);
    ASSERT_EQ(TraceListAppend(ClockwiseSquare(-1, -1, 1, 1), &regions.l), ERR_OK);
    OwnedTraceList passes;
    ClipperLib::Paths lines;
    for (int k = 0; k < 12; ++k) {
      const double a = kTwoPi * k / 12 + 0.01 * round;
      const Vec3_t p{-25 * std::cos(a), -25 * std::sin(a), 0}, q{25 * std::cos(a), 25 * std::sin(a), 0};
      AppendPolyline({p, q}, &passes.l);
      lines.push_back({ClipperPoint(p.x, p.y), ClipperPoint(q.x, q.y)});
    }
    AppendPolyline({{-1, -1, 0}, {1, -1, 0}}, &passes.l);  // along the hole's edge: kept by both
    lines.push_back({ClipperPoint(-1, -1), ClipperPoint(1, -1)});
    ClipperLib::Clipper judge;
    judge.AddPaths(lines, ClipperLib::ptSubject, false);
    judge.AddPaths(ListPaths(kChord, regions.l), ClipperLib::ptClip, true);
    ClipperLib::PolyTree tree;
    judge.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftNonZero, ClipperLib::pftEvenOdd);
    ClipperLib::Paths open;
    ClipperLib::OpenPathsFromPolyTree(tree, open);
    double want = 0;
    for (const ClipperLib::Path& path : open)
      for (size_t i = 1; i < path.size(); ++i)
        want += std::hypot(double(path[i].X - path[i - 1].X), double(path[i].Y - path[i - 1].Y)) / kClipperScale;
    ASSERT_EQ(TahContainmentClipToRegions(&regions.l, &passes.l), ERR_OK);
    const double got = passes.l == nullptr ? 0 : ListLength(passes.l);
    // 24 crossings with the star's arcs each off by at most the chord error.
    EXPECT_NEAR(got, want, 24 * 4 * kChord) << "round " << round;
  }
}

}  // namespace
