// Z-level contour callbacks over a rasterised part traced by the boundary
// tracer, region flattening and copying, boundary splitting by edge kind and
// orientation by source points.
#include "regions/TAH.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "buffers/GBUFFTrace.h"
#include "surface/Geom.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/trace_region_fixture.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/traceMaintain.h"
#include "trace/traceResample.h"

using namespace meshtest;

namespace {

struct GbuffDeleter {
  void operator()(Gbuff_t* g) const { GbuffFree(&g); }
};
using GbuffPtr = std::unique_ptr<Gbuff_t, GbuffDeleter>;
struct GeomDel {
  void operator()(Geom_t* g) const { GeomFree(&g); }
};
using GeomHandle = std::unique_ptr<Geom_t, GeomDel>;

// The part rasterised; nodes the part covers are valid.
GbuffPtr Rasterised(const Geom_t* part, double lo, double hi, double step, double floorValue) {
  Gbuff_t* gb = static_cast<Gbuff_t*>(calloc(1, sizeof(Gbuff_t)));
  GbuffInit(gb);
  const GbuffRange_t r{lo, hi, lo, hi, floorValue, 0};
  EXPECT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, part, &r, floorValue, step, 1e-3, gb), ERR_OK);
  for (int32_t i = 0; i < gb->nx * gb->ny; ++i) {
    if (gb->heights[i] > floorValue) gb->cellFlags[i] |= GBUFF_CELL_VALID;
  }
  return GbuffPtr(gb);
}

std::vector<const Trace_t*> NonEmpty(const TraceListNode_t* list) {
  std::vector<const Trace_t*> out;
  for (const TraceListNode_t* n = list; n != nullptr;) {
    if (n->trace != nullptr && RingCount(n->trace) > 0) out.push_back(n->trace);
    n = TraceListNext(n);
    if (n == list) break;
  }
  return out;
}

std::vector<TraceVertex_t> Vertices(const Trace_t* t) {
  std::vector<TraceVertex_t> out;
  const RingNode_t* first = RingFirstNode(t);
  for (const RingNode_t* n = first; n != nullptr;) {
    out.push_back(*static_cast<const TraceVertex_t*>(n->payload));
    n = RingNodeNext(n);
    if (n == first) break;
  }
  return out;
}

TEST(TahLevelContourCallbacks, HemisphereGivesOneLoopPerLevelOnTheTrueCircle) {
  MeshPtr m = NewMesh(8192);
  AddSphereSoup(m.get(), 8.0, 30, 60);
  MeshBuildTopology(m.get());
  Geom_t* g = nullptr;
  GeomCreate(1, GEOM_SRC_BUILT, &g);
  GeomAddMesh(m.release(), g);
  GeomHandle part(g);
  const double step = 0.2;
  GbuffPtr gb = Rasterised(part.get(), -10, 10, step, -20);
  OwnedTraceList contours;  // the same list serves every level, as a pool
  // Levels from the highest down, as level lists run (the start-cell test
  // leaves its skip bits for the lower levels).
  for (double z : {7.0, 5.0, 3.0, 1.5}) {
    TahContourContext ctx{0, 0, z};
    ASSERT_EQ(GbuffTraceBoundary(gb.get(), nullptr, nullptr, nullptr, TahLevelSkipValue(z), TahCellAboveLevel, &ctx,
                                 TahContourCrossesSide, &ctx, TahContourAddPoint, &contours.l),
              ERR_OK);
    const auto loops = NonEmpty(contours.l);
    ASSERT_EQ(loops.size(), 1u) << z;
    const auto v = Vertices(loops[0]);
    EXPECT_NEAR(v.front().x, v.back().x, 1e-9);
    EXPECT_NEAR(v.front().y, v.back().y, 1e-9);
    // Within one cell of the circle where the sphere meets the level (the
    // facets lie inside the true sphere by their chord error).
    const double r = std::sqrt(64 - z * z);
    for (const TraceVertex_t& p : v) {
      EXPECT_EQ(p.z, z);
      EXPECT_EQ(p.flags, 1);
      EXPECT_NEAR(std::hypot(p.x, p.y), r, step * 1.5 + 0.1) << z;
      EXPECT_EQ(p.auxPoint0.x, p.x);
    }
  }
}

TEST(TahLevelContourCallbacks, ALevelExactlyOnAPlateau) {
  GeomHandle part;
  {
    Geom_t* g = nullptr;
    GeomCreate(1, GEOM_SRC_BUILT, &g);
    GeomAddMesh(BuiltBox({-3, -3, 0}, {3, 3, 3}).release(), g);
    part.reset(g);
  }
  GbuffPtr gb = Rasterised(part.get(), -5, 5, 0.5, -1);
  OwnedTraceList on, above;
  TahContourContext exact{0, 0, 3.0};
  ASSERT_EQ(GbuffTraceBoundary(gb.get(), nullptr, nullptr, nullptr, TahLevelSkipValue(3.0), TahCellAboveLevel,
                               &exact, TahContourCrossesSide, &exact, TahContourAddPoint, &on.l),
            ERR_OK);
  EXPECT_FALSE(NonEmpty(on.l).empty());
  TahContourContext higher{0, 0, 3.0 + 1e-9};
  ASSERT_EQ(GbuffTraceBoundary(gb.get(), nullptr, nullptr, nullptr, TahLevelSkipValue(higher.z), TahCellAboveLevel,
                               &higher, TahContourCrossesSide, &higher, TahContourAddPoint, &above.l),
            ERR_OK);
  EXPECT_TRUE(NonEmpty(above.l).empty());
  // The side test: heights within 1e-14 of the level cross.
  const int32_t idx = static_cast<int32_t>(GbuffIndex(gb.get(), 10, 10));
  EXPECT_EQ(gb->heights[idx], 3.0f);
  EXPECT_EQ(TahContourCrossesSide(&exact, gb.get(), 10, 10, 11, 10), 1);
  EXPECT_EQ(TahContourCrossesSide(&higher, gb.get(), 10, 10, 11, 10), 0);
  // Marked nodes on both sides are never crossed.
  gb->cellFlags[idx] |= GBUFF_CELL_MARK;
  gb->cellFlags[GbuffIndex(gb.get(), 11, 10)] |= GBUFF_CELL_MARK;
  EXPECT_EQ(TahContourCrossesSide(&exact, gb.get(), 10, 10, 11, 10), 0);
  EXPECT_EQ(TahCellAboveLevel(TahLevelSkipValue(2.0), gb.get(), 10, 10), 1);
  EXPECT_EQ(TahCellBelowLevel(TahLevelSkipValue(4.0), gb.get(), 10, 10), 1);
  EXPECT_EQ(TahCellBelowLevel(TahLevelSkipValue(3.0), gb.get(), 10, 10), 0);
}

Trace_t* Flagged(const std::vector<std::pair<Vec3_t, int32_t>>& points) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  for (const auto& [p, f] : points) {
    TraceVertex_t v{};
    v.flags = f;
    v.x = p.x, v.y = p.y, v.z = p.z;
    TraceAddVertex(t, &v);
  }
  return t;
}

TEST(TahSplitBoundaryByKind, ThreeCases) {
  const int32_t K1 = TRACE_VF_KIND1, K2 = TRACE_VF_KIND2;
  struct Case {
    const char* what;
    std::vector<int32_t> flags;
    int32_t copied;
    int traces;
  };
  const Case cases[] = {
      {"all kind 1", {K1, K1, K1, K1, K1}, 1, 1},
      {"unflagged", {0, 0, 0, 0, 0}, 1, 1},
      {"all kind 2", {K2, K2, K2, K2, K2}, 0, 0},
      {"mixed: the kind-1 run", {K1, K1, K2, K2, K2}, 0, 1},
      {"a cut end", {K1, TRACE_VF_BREAK, K1, 0, 0}, 0, 1},
  };
  const Vec3_t pts[5] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 0}};
  for (const Case& c : cases) {
    std::vector<std::pair<Vec3_t, int32_t>> v;
    for (int i = 0; i < 5; ++i) v.push_back({pts[i], c.flags[static_cast<size_t>(i)]});
    Trace_t* t = Flagged(v);
    OwnedTraceList out;
    int32_t copied = -1;
    ASSERT_EQ(TahSplitBoundaryByKind(t, &out.l, &copied), ERR_OK) << c.what;
    EXPECT_EQ(copied, c.copied) << c.what;
    EXPECT_EQ(TraceListCount(out.l), c.traces) << c.what;
    RingDestroy(&t);
  }
}

TEST(TahSplitRunsByFlags, ARunWrappingRoundTheStartIsOne) {
  // A closed square of six vertices; the flagged ones sit at both ends.
  const int32_t K = TRACE_VF_KIND1;
  Trace_t* t = Flagged({{{0, 0, 0}, K},
                        {{2, 0, 0}, 0},
                        {{4, 0, 0}, 0},
                        {{4, 4, 0}, 0},
                        {{0, 4, 0}, K},
                        {{0, 0, 0}, K}});
  OwnedTraceList out;
  ASSERT_EQ(TahSplitRunsByFlags(K, t, &out.l), ERR_OK);
  ASSERT_EQ(TraceListCount(out.l), 1);
  const auto v = Vertices(out.l->trace);
  // From (4, 4) over (0, 4) and (0, 0) to (2, 0): the run across the start.
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v.front().x, 4);
  EXPECT_EQ(v.front().y, 4);
  EXPECT_EQ(v.back().x, 2);
  EXPECT_EQ(TahSplitRunsByFlags(K, nullptr, &out.l), ERR_BAD_ARG);
  RingDestroy(&t);
}

TEST(TahFlattenRegion, IslandsReachingTheLevel) {
  auto square = [](double x0, double x1, double z) {
    return PolylineTrace({{x0, x0, z}, {x1, x0, z}, {x1, x1, z}, {x0, x1, z}, {x0, x0, z}});
  };
  NestRegion region({square(0, 100, 0), square(10, 40, 5), square(15, 30, 4), square(60, 90, 1)});
  OwnedTraceList flat;
  ASSERT_EQ(TahFlattenRegion(3, region.nest, &flat.l), ERR_OK);
  EXPECT_EQ(TraceListCount(flat.l), 3);  // outer, the island at 5 and its pocket at 4
  OwnedTraceList top;
  ASSERT_EQ(TahFlattenRegion(10, region.nest, &top.l), ERR_OK);
  EXPECT_EQ(TraceListCount(top.l), 1);  // the outer trace alone
  OwnedTraceList ring;
  ASSERT_EQ(TahFlattenRegionRing(0, region.nest, &ring.l), ERR_OK);
  EXPECT_EQ(TraceListCount(ring.l), 4);
  EXPECT_EQ(TahFlattenRegion(0, nullptr, &ring.l), ERR_OK);
}

TEST(TahCopyTraces, AllAndAtOrAboveALevel) {
  OwnedTraceList list;
  TraceListAppend(PolylineTrace({{0, 0, 1}, {1, 0, 1}}), &list.l);
  TraceListAppend(PolylineTrace({{0, 0, 3}, {1, 0, 3}}), &list.l);
  TraceListNode_t* all = nullptr;
  ASSERT_EQ(TahCopyTraceRing(list.l, nullptr, &all), ERR_OK);
  EXPECT_EQ(TraceListCount(all), 2);
  EXPECT_NE(all->trace, list.l->trace);
  TraceFreeList(&all);
  TahLevel_t* level = TahLevelCreate(2);
  TraceListNode_t* above = nullptr;
  ASSERT_EQ(TahCopyTracesAtOrAbove(list.l, level, &above), ERR_OK);
  EXPECT_EQ(TraceListCount(above), 1);
  TraceFreeList(&above);
  TahFreeLevels(&level);
  TraceListNode_t* untouched = reinterpret_cast<TraceListNode_t*>(0x1);
  EXPECT_EQ(TahCopyTraceRing(nullptr, nullptr, &untouched), ERR_BAD_ARG);
  EXPECT_EQ(untouched, reinterpret_cast<TraceListNode_t*>(0x1));
}

TEST(TahOrientBySource, SourcePointsDecideAndFlagZeroReverses) {
  // A square walked clockwise whose source points lie outside it, to the
  // left of the walk: the trace is reversed to run with them on its right.
  auto make = [] {
    Trace_t* t = nullptr;
    TraceCreate(&t);
    const Vec3_t pts[5] = {{0, 0, 0}, {0, 4, 0}, {4, 4, 0}, {4, 0, 0}, {0, 0, 0}};
    for (const Vec3_t& p : pts) {
      TraceVertex_t v{};
      v.x = p.x, v.y = p.y;
      v.auxPoint0 = Vec3_t{2 + 2 * (p.x - 2), 2 + 2 * (p.y - 2), 0};  // pushed outward
      TraceAddVertex(t, &v);
    }
    return t;
  };
  OwnedTraceList kept, flipped;
  TraceListAppend(make(), &kept.l);
  TraceListAppend(make(), &flipped.l);
  ASSERT_EQ(TahOrientBySource(1, kept.l), ERR_OK);
  ASSERT_EQ(TahOrientBySource(0, flipped.l), ERR_OK);
  const auto a = Vertices(kept.l->trace), b = Vertices(flipped.l->trace);
  // The two results run opposite ways.
  EXPECT_EQ(a[1].x, b[b.size() - 2].x);
  EXPECT_EQ(a[1].y, b[b.size() - 2].y);
  // Contours whose source is the vertex itself are only reversed by flag 0.
  OwnedTraceList plain;
  Trace_t* own = nullptr;
  TraceCreate(&own);
  for (const Vec3_t p : {Vec3_t{0, 0, 0}, Vec3_t{1, 0, 0}, Vec3_t{1, 1, 0}}) {
    TraceVertex_t v{};
    v.flags = 1;
    v.x = p.x, v.y = p.y;
    v.auxPoint0 = p;
    TraceAddVertex(own, &v);
  }
  TraceListAppend(own, &plain.l);
  ASSERT_EQ(TahOrientBySource(1, plain.l), ERR_OK);
  EXPECT_EQ(Vertices(plain.l->trace)[0].x, 0);
  ASSERT_EQ(TahOrientBySource(0, plain.l), ERR_OK);
  EXPECT_EQ(Vertices(plain.l->trace)[0].x, 1);
}

}  // namespace

namespace {

struct Points3 {
  Array_t* a = nullptr;
  explicit Points3(std::vector<Vec3_t> v) {
    ArrayCreate(sizeof(Vec3_t), 5, 5, &a);
    for (const Vec3_t& p : v) ArrayAdd(&p, a);
  }
  ~Points3() { ArrayFree(a); }
};

TEST(TahAlignContourStarts, StartsMovedNextToThePreviousLevel) {
  // The previous level started at (5, -1) heading +x: the plane x = 5.
  Points3 starts({{5, -1, 0}}), tangents({{1, 0, 0}});
  {
    // The crossing falls inside the first side (0,0)-(10,0) at (5, 0): two
    // new vertices, the contour starts at one and ends at the other.
    OwnedTraceList list;
    TraceListAppend(SquareTrace(0, 0, 10, 10), &list.l);
    ASSERT_EQ(TahAlignContourStarts(2.5, starts.a, tangents.a, list.l), ERR_OK);
    const auto v = Vertices(list.l->trace);
    ASSERT_EQ(v.size(), 7u);
    EXPECT_EQ(v.front().x, 5);
    EXPECT_EQ(v.front().y, 0);
    EXPECT_EQ(v.front().z, 2.5);
    EXPECT_EQ(v.back().x, 5);
    EXPECT_EQ(v.back().y, 0);
    EXPECT_EQ(v[1].x, 10);
  }
  {
    // A crossing at a vertex: the ring starts there.
    OwnedTraceList list;
    TraceListAppend(SquareTrace(-5, 0, 5, 10), &list.l);
    ASSERT_EQ(TahAlignContourStarts(0, starts.a, tangents.a, list.l), ERR_OK);
    const auto v = Vertices(list.l->trace);
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v.front().x, 5);
    EXPECT_EQ(v.front().y, 0);
  }
  {
    // Open contours are left alone.
    OwnedTraceList list;
    TraceListAppend(PolylineTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}), &list.l);
    ASSERT_EQ(TahAlignContourStarts(0, starts.a, tangents.a, list.l), ERR_OK);
    EXPECT_EQ(Vertices(list.l->trace).size(), 3u);
    EXPECT_EQ(Vertices(list.l->trace).front().x, 0);
  }
}

}  // namespace

namespace {

TEST(TahTraceHelpers, BreaksVertexListsPositionsAndInsertion) {
  const int32_t B = TRACE_VF_BREAK;
  Trace_t* t = Flagged({{{0, 0, 0}, B}, {{1, 0, 0}, 0}, {{2, 0, 0}, B}, {{3, 0, 0}, B}, {{4, 0, 0}, 0}});
  RingNode_t* node = nullptr;
  ASSERT_EQ(TahFirstBreakVertex(t, &node), ERR_OK);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(static_cast<TraceVertex_t*>(node->payload)->x, 2);
  Trace_t* none = Flagged({{{0, 0, 0}, 0}, {{1, 0, 0}, 0}});
  ASSERT_EQ(TahFirstBreakVertex(none, &node), ERR_OK);
  EXPECT_EQ(node, nullptr);

  // A trace from a ring of vertex pointers, in ring order.
  Ring_t* pointers = nullptr;
  ASSERT_EQ(RingCreate(sizeof(TraceVertex_t*), &pointers), ERR_OK);
  for (RingNode_t* n = RingLastNode(t);; n = RingNodePrev(n)) {
    TraceVertex_t* v = static_cast<TraceVertex_t*>(n->payload);
    RingAdd(pointers, &v);
    if (n == RingFirstNode(t)) break;
  }
  Trace_t* back = nullptr;
  ASSERT_EQ(TahTraceFromVertexList(pointers, &back), ERR_OK);
  const auto v = Vertices(back);
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v.front().x, 4);
  EXPECT_EQ(v.back().x, 0);
  RingDestroy(&back);
  RingDestroy(&pointers);

  // Between two positions, forward and the other way.
  TracePosition_t p1{}, p2{};
  p1.trace = p2.trace = t;
  p1.node = RingFirstNode(t);
  p1.x = 0.5, p1.param = 0.5, p1.index = 0;
  p2.node = RingNodeNext(RingNodeNext(RingNodeNext(RingFirstNode(t))));
  p2.x = 3.5, p2.param = 0.5, p2.index = 3;
  Trace_t* piece = nullptr;
  ASSERT_EQ(TahTraceBetweenPositions(1, t, &p1, &p2, &piece), ERR_OK);
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(Vertices(piece).front().x, 0.5);
  EXPECT_EQ(Vertices(piece).back().x, 3.5);
  RingDestroy(&piece);
  EXPECT_EQ(TahTraceBetweenPositions(1, nullptr, &p1, &p2, &piece), ERR_BAD_ARG);

  TraceVertex_t extra{};
  extra.x = 9;
  ASSERT_EQ(TahInsertVertexAfter(RingFirstNode(t), t, &extra), ERR_OK);
  EXPECT_EQ(Vertices(t)[1].x, 9);
  EXPECT_EQ(TahInsertVertexAfter(nullptr, t, &extra), ERR_BAD_ARG);
  RingDestroy(&t);
  RingDestroy(&none);
}

TEST(TahSetStartAtPosition, InsideASegmentAndAtAVertex) {
  Trace_t* square = SquareTrace(0, 0, 4, 4);
  TracePosition_t pos{};
  pos.trace = square;
  pos.node = RingNodeNext(RingFirstNode(square));  // the side (4, 0) .. (4, 4)
  pos.x = 4, pos.y = 1, pos.param = 0.25, pos.index = 1;
  ASSERT_EQ(TahSetStartAtPosition(7, &pos, square), ERR_OK);
  auto v = Vertices(square);
  ASSERT_EQ(v.size(), 7u);
  EXPECT_EQ(v.front().y, 1);
  EXPECT_EQ(v.front().z, 7);
  EXPECT_EQ(v.back().y, 1);
  pos.node = RingNodeNext(RingFirstNode(square));  // (4, 4) now
  pos.param = 0;
  ASSERT_EQ(TahSetStartAtPosition(7, &pos, square), ERR_OK);
  v = Vertices(square);
  EXPECT_EQ(v.front().x, 4);
  EXPECT_EQ(v.front().y, 4);
  RingDestroy(&square);
}

}  // namespace

namespace {

// A small buffer by hand: heights h(ix, iy), valid where given.
struct HandBuffer {
  Gbuff_t gb{};
  std::vector<float> heights;
  std::vector<int32_t> flags;
  HandBuffer(int32_t nx, int32_t ny, double step) {
    gb.nx = nx;
    gb.ny = ny;
    gb.x0 = 0;
    gb.y0 = 0;
    gb.dx = gb.dy = step;
    gb.x1 = (nx - 1) * step;
    gb.y1 = (ny - 1) * step;
    heights.assign(static_cast<size_t>(nx * ny), 0.0f);
    flags.assign(static_cast<size_t>(nx * ny), 0);
    gb.heights = heights.data();
    gb.cellFlags = flags.data();
  }
  void Set(int32_t ix, int32_t iy, float h) {
    heights[static_cast<size_t>(GbuffIndex(&gb, ix, iy))] = h;
    flags[static_cast<size_t>(GbuffIndex(&gb, ix, iy))] |= GBUFF_CELL_VALID;
  }
};

TEST(TahContourAddPointClassified, LevelAgainstTheSecondBuffersNeighbourhood) {
  HandBuffer traced(10, 10, 1.0), second(21, 21, 0.5);
  // The second buffer is 2 high around (6, 6) (node 12, 12), else invalid.
  for (int32_t ix = 11; ix <= 13; ++ix)
    for (int32_t iy = 11; iy <= 13; ++iy) second.Set(ix, iy, 2.0f);
  struct Case {
    double z;
    int32_t ix, iy, side;
    int32_t flags, jx, jy;
  };
  // Side 1 of cell (5, 6) has its midpoint at (5.5, 6): node (11, 12).
  for (const Case& c : {Case{1.0, 5, 6, 1, 1, 11, 12}, Case{3.0, 5, 6, 1, 2, 11, 12}, Case{1.0, 1, 1, 2, 2, 4, 3},
                        Case{1.0, 9, 9, 3, 2, 19, 20}}) {
    TahContourClassContext ctx{{0, 0, c.z}, &second.gb};
    Ring_t* ring = nullptr;
    ASSERT_EQ(TahContourAddPointClassified(&ctx, &traced.gb, c.ix, c.iy, c.side, &ring), 1);
    ASSERT_NE(ring, nullptr);
    const TraceVertex_t* v = TraceLastVertex(ring);
    EXPECT_EQ(v->flags, c.flags) << c.z << " " << c.ix;
    EXPECT_EQ(v->auxIndex0, c.jx);
    EXPECT_EQ(v->auxIndex1, c.jy);
    EXPECT_EQ(v->z, c.z);
    RingDestroy(&ring);
  }
  // Without a second buffer every point is of flags 2.
  TahContourClassContext none{{0, 0, 1.0}, nullptr};
  Ring_t* ring = nullptr;
  ASSERT_EQ(TahContourAddPointClassified(&none, &traced.gb, 5, 6, 1, &ring), 1);
  EXPECT_EQ(TraceLastVertex(ring)->flags, 2);
  RingDestroy(&ring);
  EXPECT_EQ(TahContourAddPointClassified(nullptr, &traced.gb, 5, 6, 1, &ring), 0);
}

TEST(TahKeepVertex, KeepsEveryVertex) {
  OwnedTraceList l;
  AppendPolyline({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, &l.l);
  ASSERT_EQ(TraceRemoveVertices(0.1, nullptr, TahKeepVertex, l.l->trace), ERR_OK);
  EXPECT_EQ(RingCount(l.l->trace), 4);
  ASSERT_EQ(TraceRemoveVertices(0.1, nullptr, nullptr, l.l->trace), ERR_OK);
  EXPECT_EQ(RingCount(l.l->trace), 2);
}

TEST(TahFindFlagChange, FirstChangeOfUnbrokenVertices) {
  OwnedTraceList l;
  Trace_t* t = AppendPolyline({{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {3, 4, 0}, {6, 4, 0}}, &l.l);
  const int32_t flags[] = {1, 1, TRACE_VF_BREAK | 2, 2, 2};
  std::vector<RingNode_t*> nodes;
  RingNode_t* n = t->nodes;
  for (int32_t f : flags) {
    TraceNodeVertex(n)->flags = f;
    nodes.push_back(n);
    n = RingNodeNext(n);
  }
  RingNode_t* change = nullptr;
  double d = -1;
  ASSERT_EQ(TahFindFlagChange(t, nullptr, &change, &d), ERR_OK);
  // The broken vertex (3, 0) is passed over: the change is at (3, 4), 5 from (1, 0).
  EXPECT_EQ(change, nodes[3]);
  EXPECT_NEAR(d, std::hypot(2.0, 4.0), 1e-12);
  // Stopping at the second node finds no change.
  ASSERT_EQ(TahFindFlagChange(t, nodes[1], &change, &d), ERR_OK);
  EXPECT_EQ(change, nullptr);
  EXPECT_NEAR(d, 1.0, 1e-12);
  EXPECT_EQ(TahFindFlagChange(nullptr, nullptr, &change, &d), ERR_BAD_ARG);
}

TEST(TahAlignStartsOnPlane, AllClosedTracesStartOnOnePlane) {
  OwnedTraceList l;
  // Three nested squares; the inner ones start far from the outer's corners.
  // The outer square has a vertex in the middle of its right side: the only
  // plane (y = 5, normal to the side running up) that meets the others.
  AppendPolyline({{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}, &l.l);
  AppendPolyline({{5, 2, 0}, {8, 2, 0}, {8, 8, 0}, {2, 8, 0}, {2, 2, 0}, {5, 2, 0}}, &l.l);
  AppendPolyline({{4, 3, 0}, {7, 3, 0}, {7, 7, 0}, {3, 7, 0}, {3, 3, 0}, {4, 3, 0}}, &l.l);
  AppendPolyline({{20, 0, 0}, {25, 0, 0}}, &l.l);
  ASSERT_EQ(TahAlignStartsOnPlane(0, l.l), ERR_OK);
  std::vector<Vec3_t> starts;
  for (const TraceListNode_t* n = l.l;;) {
    starts.push_back(TraceVertexPos(TraceFirstVertex(n->trace)));
    EXPECT_TRUE(n == TraceListPrev(l.l) || TraceIsClosedXY(n->trace));
    n = TraceListNext(n);
    if (n == l.l) break;
  }
  // The outer square starts at (10, 5); the inner ones at their crossings
  // with y = 5 nearest to it.
  EXPECT_NEAR(starts[0].x, 10, 1e-12);
  EXPECT_NEAR(starts[0].y, 5, 1e-12);
  EXPECT_NEAR(starts[1].x, 8, 1e-9);
  EXPECT_NEAR(starts[1].y, 5, 1e-9);
  EXPECT_NEAR(starts[2].x, 7, 1e-9);
  EXPECT_NEAR(starts[2].y, 5, 1e-9);
  // The open line is left alone.
  EXPECT_EQ(starts[3].x, 20);
  EXPECT_EQ(TahAlignStartsOnPlane(0, nullptr), ERR_OK);
}

}  // namespace

namespace {

TEST(TahSetStartAtPosition, AtAVertexAClosedTraceStaysClosed) {
  OwnedTraceList l;
  Trace_t* t = AppendPolyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}, &l.l);
  TracePosition_t at{};
  at.trace = t;
  at.node = RingNodeNext(RingNodeNext(t->nodes));
  at.x = 10;
  at.y = 10;
  at.param = 0;
  ASSERT_EQ(TahSetStartAtPosition(0, &at, t), ERR_OK);
  ExpectPoints(TracePoints(t), {{10, 10, 0}, {0, 10, 0}, {0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
  EXPECT_TRUE(TraceIsClosedXY(t));
}

}  // namespace
