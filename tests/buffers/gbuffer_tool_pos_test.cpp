// The tool-position grid: the cell size rule, the floor mesh added once and
// taken out again, a ball over a sphere against the analytic tip heights and
// level circles, a region-limited grid, the retries of the contour point
// placement, the split by region markers and the region clip; the flat-area
// grid over a stepped block and round an island whose outline passes saddles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "buffers/GBufferToolPos.h"
#include "buffers/GBufferToolPosFlatAreas.h"
#include "surface/Geom.h"
#include "tests/support/contact_tools.h"
#include "tests/support/gbuffer_fixture.h"
#include "tests/support/mesh_fixtures.h"
#include "tools/mtoolShape.h"
#include "trace/traceHandle.h"

namespace {

using gbuffertest::Polygon;
using gbuffertest::Region;
using gbuffertest::Traces;
using gbuffertest::Vertices;

struct SetupDeleter {
  void operator()(ProjSetup_t* s) const { ProjSetupFree(&s); }
};
using SetupPtr = std::unique_ptr<ProjSetup_t, SetupDeleter>;

MTool_t* Ball(double radius) {
  MillSize s;
  s.diameter = 2 * radius;
  s.corner = radius;
  s.flute = 4 * radius;
  s.total = 10 * radius;
  return MakeMill(s).release();
}

MTool_t* Flat(double radius) {
  MillSize s;
  s.diameter = 2 * radius;
  s.flute = 4 * radius;
  s.total = 10 * radius;
  return MakeMill(s).release();
}

struct Part {
  meshtest::GeomPtr geom;
  SetupPtr setup;
  Part(meshtest::MeshPtr mesh, MTool_t* tool, double tol = 0.01) {
    EXPECT_EQ(MeshBuildTopology(mesh.get()), ERR_OK);
    geom = meshtest::GeomOf(std::move(mesh));
    ProjSetup_t* s = nullptr;
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, tol, tol, 0.0, tool, geom.get(), &s), ERR_OK);
    setup.reset(s);
  }
};

std::vector<std::u16string> MeshNames(const Geom_t* g) {
  std::vector<std::u16string> names;
  const RingNode_t* first = RingFirstNode(g->meshes);
  const RingNode_t* n = first;
  do {
    Mesh_t* m = nullptr;
    memcpy(&m, n->payload, sizeof(m));
    names.emplace_back(m->name);
    n = RingNodeNext(n);
  } while (n != first);
  return names;
}

meshtest::MeshPtr Sphere(double radius, int nLat, int nLon) {
  meshtest::MeshPtr m = meshtest::NewMesh(2 * nLat * nLon + 16);
  meshtest::AddSphereSoup(m.get(), radius, nLat, nLon);
  return m;
}

meshtest::MeshPtr Block(Vec3_t lo, Vec3_t hi) {
  meshtest::MeshPtr m = meshtest::NewMesh(64);
  meshtest::AddBox(m.get(), lo, hi);
  return m;
}

TEST(GBufferToolPosPrepare, CellSizeRule) {
  Part part(Block({0, 0, 0}, {10, 10, 5}), Ball(3));
  double w = 0;
  ASSERT_EQ(MToolBallCutWidth(part.setup->tool, 0.01, &w), ERR_OK);
  struct Case {
    double requested, expect;
  };
  const Case cases[] = {{0, w}, {1e-7, w}, {10 * w, w}, {w / 2, w / 2}};
  for (const Case& c : cases) {
    CGBufferToolPos g(part.setup.get());
    g.dx = c.requested;
    ASSERT_EQ(g.Prepare(), ERR_OK);
    EXPECT_DOUBLE_EQ(g.dx, c.expect) << c.requested;
    EXPECT_DOUBLE_EQ(g.dy, c.expect);
    EXPECT_DOUBLE_EQ(g.tolerance, 0.01);
  }
}

TEST(GBufferToolPosPrepare, FloorMeshIsAddedOnceAndTakenOutWithTheGrid) {
  Part part(Block({0, 0, 2}, {10, 10, 5}), Ball(3));
  const std::vector<std::u16string> own = MeshNames(part.geom.get());
  const Box_t box = part.geom->box;
  {
    CGBufferToolPos g(part.setup.get());
    ASSERT_EQ(g.Prepare(), ERR_OK);
    ASSERT_EQ(g.Prepare(), ERR_OK);
    const auto names = MeshNames(part.geom.get());
    ASSERT_EQ(names.size(), own.size() + 1);
    EXPECT_EQ(names.back(), u"Stock Mesh");
    ASSERT_NE(g.floorMesh, nullptr);
    EXPECT_NEAR(g.floorMesh->box.min[2], 2 - 5 * g.dx, 1e-6);
    EXPECT_NEAR(g.floorMesh->box.max[2], 2 - 5 * g.dx, 1e-6);
  }
  EXPECT_EQ(MeshNames(part.geom.get()), own);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(part.geom->box.min[k], box.min[k]);
    EXPECT_EQ(part.geom->box.max[k], box.max[k]);
  }
  CGBufferToolPos none;
  EXPECT_EQ(none.Prepare(), ERR_BAD_ARG);
  EXPECT_EQ(none.ComputeGrid(), ERR_BAD_ARG);
  EXPECT_EQ(none.ComputeGridInRegion(), ERR_BAD_ARG);
}

// A ball of radius R over a sphere of radius Rs at the origin: the tip at
// XY distance d lies at sqrt((Rs + R)^2 - d^2) - R.
TEST(GBufferToolPosGrid, BallOverSphereMatchesTheAnalyticTipHeightsAndLevelCircles) {
  const double R = 2, Rs = 6;
  const int nLon = 72;
  Part part(Sphere(Rs, 36, nLon), Ball(R));
  CGBufferToolPos g(part.setup.get());
  g.dx = 0.5;
  ASSERT_EQ(g.ComputeGrid(), ERR_OK);
  // The facets lie up to the sagitta of a cell diagonal inside the sphere
  // (bands of 5 degrees both ways); along z or sideways that distance grows
  // by the inverse of the contact normal's component.
  const double sagitta = Rs * (1 - std::cos(M_PI / 36 * std::sqrt(0.5)));
  int checked = 0;
  for (int32_t i = 0; i < g.nx; ++i) {
    for (int32_t j = 0; j < g.ny; ++j) {
      const Vec3_t p = g.NodePoint(i, j);
      const double d = std::hypot(p.x, p.y);
      if (d > (Rs + R) * 0.95) continue;
      const double tip = std::sqrt((Rs + R) * (Rs + R) - d * d) - R;
      EXPECT_NEAR(p.z, tip, sagitta * (Rs + R) / (tip + R) + 1e-4) << p.x << " " << p.y;
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
  for (double z : {-1.0, 1.5, 4.0}) {
    TraceListOwner contours;
    ASSERT_EQ(g.ContourAtLevel(z, nullptr, &contours.list), ERR_OK);
    ASSERT_EQ(Traces(contours.list).size(), 1u) << z;
    ASSERT_EQ(g.PlaceContourPointsList(nullptr, z, contours.list), ERR_OK);
    const double radius = std::sqrt((Rs + R) * (Rs + R) - (z + R) * (z + R));
    for (const TraceVertex_t& v : Vertices(contours.list->trace)) {
      EXPECT_NEAR(std::hypot(v.x, v.y), radius, g.tolerance + sagitta * (Rs + R) / radius) << z;
      EXPECT_DOUBLE_EQ(v.z, z);
      // The contact lies on the sphere, on the line from the ball centre.
      EXPECT_NEAR(std::sqrt(v.auxPoint0.x * v.auxPoint0.x + v.auxPoint0.y * v.auxPoint0.y +
                            v.auxPoint0.z * v.auxPoint0.z),
                  Rs, 0.05);
    }
  }
}

TEST(GBufferToolPosGrid, RegionLimitedGridLeavesColumnsWithoutInsideNodesAtZero) {
  Part part(Block({-10, -10, 0}, {10, 10, 3}), Flat(1));
  CGBufferToolPos g(part.setup.get());
  g.dx = 0.5;
  TraceNestNode_t* region = Region(Polygon({{-3, -3, 0}, {3, -3, 0}, {3, 3, 0}, {-3, 3, 0}}));
  g.region = region;
  ASSERT_EQ(g.ComputeGrid(), ERR_OK);
  int inside = 0, zeroColumns = 0;
  for (int32_t i = 0; i < g.nx; ++i) {
    const Vec3_t top = g.NodePoint(i, 0);
    if (top.x < -3.6 || top.x > 3.6) {
      bool allZero = true;
      for (int32_t j = 0; j < g.ny; ++j) allZero = allZero && g.Height(i, j) == 0.0f;
      EXPECT_TRUE(allZero) << top.x;
      zeroColumns += allZero ? 1 : 0;
      continue;
    }
    for (int32_t j = 0; j < g.ny; ++j) {
      const Vec3_t p = g.NodePoint(i, j);
      if (std::fabs(p.x) < 2.9 && std::fabs(p.y) < 2.9) {
        EXPECT_NEAR(p.z, 3, 1e-4);
        ++inside;
      }
      if (p.y < -3.6) {
        EXPECT_EQ(p.z, 0);  // before the column's first run
      }
    }
  }
  EXPECT_GT(inside, 50);
  EXPECT_GT(zeroColumns, 4);
  gbuffertest::FreeRegion(region);
}

TEST(GBufferToolPosPlace, SegmentAboveTheLevelIsUnplacedAndTheRetriesEndOnTheLevel) {
  Part part(Block({0, 0, 0}, {10, 10, 5}), Flat(1));
  CGBufferToolPos g(part.setup.get());
  g.dx = 0.5;
  ASSERT_EQ(g.ComputeGrid(), ERR_OK);
  TraceVertex_t v{};
  v.x = 5;
  v.y = 5;
  Vec3_t a{4, 5, 7}, b{6, 5, 7};
  EXPECT_EQ(g.PositionSegment(2, &a, &b, &v), 1);
  EXPECT_EQ(v.z, kGbufUnplaced);
  EXPECT_EQ(a.z, 0);
  EXPECT_EQ(b.z, 0);
  // A contour vertex on an edge wholly over the block: the two retries find
  // nothing either, so it is put on the level where the tracer had it.
  Trace_t* t = nullptr;
  ASSERT_EQ(RingCreate(sizeof(TraceVertex_t), &t), ERR_OK);
  TraceVertex_t c{};
  c.auxIndex0 = g.NodeIndex(0, 5);
  c.auxIndex1 = g.NodeIndex(1, 5);
  c.auxDir0 = {1, 0.5, 0.5};
  const Vec3_t at = g.NodePoint(c.auxIndex0, c.auxIndex1);
  c.x = at.x + g.dx / 2;
  c.y = at.y;
  RingAdd(t, &c);
  ASSERT_EQ(g.PlaceContourPoints(nullptr, 2, t), ERR_OK);
  const TraceVertex_t* out = TraceFirstVertex(t);
  EXPECT_EQ(out->z, 2);
  EXPECT_EQ(out->x, c.x);
  EXPECT_EQ(out->y, c.y);
  RingDestroy(&t);
}

TEST(GBufferToolPosPlace, WallOfABlockIsFoundWhereTheToolTouchesIt) {
  Part part(Block({0, 0, 0}, {10, 10, 5}), Flat(1));
  CGBufferToolPos g(part.setup.get());
  g.dx = 0.4;
  ASSERT_EQ(g.ComputeGrid(), ERR_OK);
  TraceListOwner contours;
  ASSERT_EQ(g.ContourAtLevel(2.5, nullptr, &contours.list), ERR_OK);
  ASSERT_EQ(Traces(contours.list).size(), 1u);
  ASSERT_EQ(g.PlaceContourPointsList(nullptr, 2.5, contours.list), ERR_OK);
  ASSERT_EQ(g.PositionTraceList(2.5, contours.list), ERR_OK);
  for (const TraceVertex_t& v : Vertices(contours.list->trace)) {
    // The tool's centre a radius outside the block (rounded at the corners).
    const double ox = std::max({-v.x, 0.0, v.x - 10}), oy = std::max({-v.y, 0.0, v.y - 10});
    EXPECT_NEAR(std::hypot(ox, oy), 1.0, 0.02) << v.x << " " << v.y;
    EXPECT_EQ(v.z, 2.5);
  }
}

TraceListNode_t* OneTrace(const std::vector<TraceVertex_t>& vs) {
  Trace_t* t = nullptr;
  RingCreate(sizeof(TraceVertex_t), &t);
  for (const TraceVertex_t& v : vs) RingAdd(t, &v);
  TraceListNode_t* list = nullptr;
  TraceListAppend(t, &list);
  return list;
}

TEST(GBufferToolPosSplit, TracesOnLowEdgesStayWholeAndThoseTouchingMarkersGo) {
  CGBufferToolPos g;
  gbuffertest::Fill(&g, 0, 10, 0, 10, 1, [](double x, double) { return x > 6.5 ? 3.4e38 : 1.0; });
  auto vertex = [](int32_t i, int32_t j, int32_t edge, double x, double y) {
    TraceVertex_t v{};
    v.auxIndex0 = i;
    v.auxIndex1 = j;
    v.auxDir0 = {static_cast<double>(edge), 0.5, 0.5};
    v.x = x;
    v.y = y;
    return v;
  };
  TraceListNode_t* list = OneTrace({vertex(1, 1, 1, 1.5, 1), vertex(2, 1, 2, 3, 1.5), vertex(2, 2, 3, 2.5, 3)});
  BsListAppendList(OneTrace({vertex(7, 1, 1, 7.5, 1), vertex(8, 1, 2, 9, 1.5)}), reinterpret_cast<BsListNode_t**>(&list));
  BsListAppendList(OneTrace({vertex(1, 5, 1, 1.5, 5), vertex(3, 5, 1, 3.5, 5), vertex(6, 5, 2, 7, 5.5),
                             vertex(7, 5, 1, 7.5, 5)}),
                   reinterpret_cast<BsListNode_t**>(&list));
  ASSERT_EQ(g.PositionAndSplitTraces(3.4e37, &list), ERR_OK);
  const auto kept = Traces(list);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(RingCount(kept[0]), 3);  // the low trace, whole
  for (Trace_t* t : kept) {
    for (const TraceVertex_t& v : Vertices(t)) EXPECT_LT(v.x, 6.5);
  }
  TraceFreeList(&list);
}

int gClipCalls = 0;
ErrorKind CountingClip(double, TraceNestNode_t*, TraceListNode_t**) {
  ++gClipCalls;
  return ERR_OK;
}

TEST(GBufferToolPosClip, EmptyInputsPassAndAMissingClipIsReported) {
  CGBufferToolPos g;
  TraceListNode_t* list = OneTrace({TraceVertex_t{}});
  TraceListNode_t* empty = nullptr;
  EXPECT_EQ(g.ClipToRegion(1, &list), ERR_OK);  // no region
  TraceNestNode_t* region = Region(Polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}));
  g.region = region;
  EXPECT_EQ(g.ClipToRegion(1, &empty), ERR_OK);
  EXPECT_EQ(g.ClipToRegion(1, nullptr), ERR_OK);
  EXPECT_EQ(g.ClipToRegion(1, &list), ERR_BAD_ARG);
  g.regionClip = CountingClip;
  gClipCalls = 0;
  EXPECT_EQ(g.ClipToRegion(1, &list), ERR_OK);
  EXPECT_EQ(gClipCalls, 1);
  TraceFreeList(&list);
  gbuffertest::FreeRegion(region);
}

// ---- Flat areas -----------------------------------------------------------------------------

struct Levels {
  std::vector<TahLevel_t> records;
  explicit Levels(const std::vector<double>& zs) : records(zs.size()) {
    for (size_t k = 0; k < zs.size(); ++k) {
      records[k] = TahLevel_t{};
      records[k].z = zs[k];
      records[k].next = &records[(k + 1) % zs.size()];
      records[k].prev = &records[(k + zs.size() - 1) % zs.size()];
    }
  }
  TahLevel_t* head() { return records.empty() ? nullptr : &records[0]; }
};

// Three plateaus: 0..30 x 0..10 at 2, 10..30 at 5, 20..30 at 8.
meshtest::MeshPtr Steps() {
  meshtest::MeshPtr m = meshtest::NewMesh(128);
  meshtest::AddBox(m.get(), {0, 0, 0}, {30, 10, 2});
  meshtest::AddBox(m.get(), {10, 0, 2}, {30, 10, 5});
  meshtest::AddBox(m.get(), {20, 0, 5}, {30, 10, 8});
  return m;
}

TEST(GBufferFlatAreas, SnapTakesTheFirstLevelInRingOrderAndAMissingRingIsRefused) {
  CGBufferToolPosFlatAreas g;
  EXPECT_EQ(g.SnapToFlatLevel(2, 0.1), g.emptyValue);
  Levels l({5.0, 5.05, 2.0});
  g.flatLevels = l.head();
  EXPECT_EQ(g.SnapToFlatLevel(5.03, 0.1), 5.0);
  EXPECT_EQ(g.SnapToFlatLevel(1.95, 0.1), 2.0);
  EXPECT_EQ(g.SnapToFlatLevel(3, 0.1), g.emptyValue);
  Part part(Steps(), Flat(1));
  CGBufferToolPosFlatAreas none;
  none.setup = part.setup.get();
  EXPECT_EQ(none.ComputeGrid(), ERR_BAD_ARG);
  EXPECT_EQ(none.ComputeGridInRegion(), ERR_BAD_ARG);
}

TEST(GBufferFlatAreas, SteppedBlockGivesEachPlateauItsOutlineWithWallAndDropFlags) {
  Part part(Steps(), Flat(1));
  Levels l({8.0, 5.0, 2.0});
  struct Plateau {
    double z, x0, x1;
  };
  const Plateau plateaus[] = {{8, 20, 30}, {5, 10, 20}, {2, 0, 10}};
  std::vector<std::vector<TraceVertex_t>> outlines, raw;
  {
    CGBufferToolPosFlatAreas g;
    g.setup = part.setup.get();
    g.tolerance = 0.01;
    g.dx = 0.5;
    g.flatLevels = l.head();
    ASSERT_EQ(g.ComputeGrid(), ERR_OK);
    float* saved = nullptr;
    ASSERT_EQ(g.GetHeightsCopy(&saved), ERR_OK);
    for (const Plateau& p : plateaus) {
      g.SelectLevel(p.z, g.tolerance);
      TraceListOwner contours;
      ASSERT_EQ(g.ContourAtLevel(p.z, nullptr, &contours.list), ERR_OK);
      g.SetHeights(saved);
      ASSERT_NE(contours.list, nullptr);
      raw.push_back(Vertices(contours.list->trace));
      ASSERT_EQ(g.PlaceContourPointsList(nullptr, p.z, contours.list), ERR_OK);
      ASSERT_EQ(g.PositionTraceList(p.z, contours.list), ERR_OK);
      const auto traces = Traces(contours.list);
      ASSERT_EQ(traces.size(), 1u) << p.z;
      outlines.push_back(Vertices(traces[0]));
      int walls = 0, drops = 0;
      for (const TraceVertex_t& v : outlines.back()) {
        EXPECT_EQ(v.z, p.z);
        // Where the tool's centre leaves the plateau: a radius before a wall,
        // a radius past a drop; the part's sides at y 0 and 10 are drops.
        const bool nearWall = p.z < 8 && std::fabs(v.x - (p.x1 - 1)) < 0.05 && v.y > 0.5 && v.y < 9.5;
        if (nearWall) {
          EXPECT_EQ(v.flags & 3, 1) << v.x << " " << v.y;
          ++walls;
        } else if (std::fabs(v.x - (p.x0 - 1)) < 0.05 && v.y > 0.5 && v.y < 9.5) {
          EXPECT_EQ(v.flags & 3, 2) << v.x << " " << v.y;
          ++drops;
        }
      }
      EXPECT_GT(drops, 3) << p.z;
      if (p.z < 8) {
        EXPECT_GT(walls, 3) << p.z;
      }
    }
    free(saved);
  }  // the grid takes its floor out of the part again
  // Saving and restoring between levels gives the outlines of fresh grids.
  for (size_t k = 0; k < 3; ++k) {
    CGBufferToolPosFlatAreas fresh;
    fresh.setup = part.setup.get();
    fresh.tolerance = 0.01;
    fresh.dx = 0.5;
    fresh.flatLevels = l.head();
    ASSERT_EQ(fresh.ComputeGrid(), ERR_OK);
    fresh.SelectLevel(plateaus[k].z, fresh.tolerance);
    TraceListOwner contours;
    ASSERT_EQ(fresh.ContourAtLevel(plateaus[k].z, nullptr, &contours.list), ERR_OK);
    ASSERT_EQ(Traces(contours.list).size(), 1u);
    const auto v = Vertices(contours.list->trace);
    ASSERT_EQ(v.size(), raw[k].size());
    for (size_t m = 0; m < v.size(); ++m) {
      EXPECT_EQ(v[m].x, raw[k][m].x);
      EXPECT_EQ(v[m].y, raw[k][m].y);
    }
  }
}

// Times the closed traces wind round the point (crossing number): a flat
// area is what its outlines enclose an odd number of times, and the region
// builders nest closed outlines only.
int ClosedTracesAround(TraceListNode_t* list, double x, double y) {
  int count = 0;
  for (const Trace_t* t : Traces(list)) {
    if (TraceIsClosedXY(t) == 0) continue;
    const std::vector<TraceVertex_t> v = Vertices(t);
    bool inside = false;
    for (size_t a = 0, b = v.size() - 1; a < v.size(); b = a++)
      if ((v[a].y > y) != (v[b].y > y) && x < v[b].x + (y - v[b].y) * (v[a].x - v[b].x) / (v[a].y - v[b].y))
        inside = !inside;
    count += inside ? 1 : 0;
  }
  return count;
}

// A floor round an island whose outline reaches two narrow points (a star's,
// a node wide): each point's last node touches the floor only diagonally,
// across a saddle cell, where the walk ends the outline. The pieces end on
// the same floor node beside an empty one and must join into one closed
// outline, else the island's outline alone stays closed and reads as the flat.
TEST(GBufferFlatAreas, OutlineBrokenAtTheSaddlesOfNarrowPointsClosesRoundTheIsland) {
  CGBufferToolPosFlatAreas g;
  constexpr double kFloor = -2.0;
  const auto floor = [](double x, double y) {
    const bool square = x >= 2 && x <= 8 && y >= 2 && y <= 8;
    const bool island = x >= 4 && x <= 6 && y >= 4 && y <= 6;
    const bool points = (x == 1 && y == 1) || (x == 9 && y == 9);
    return (square && !island) || points ? kFloor : 5.0;
  };
  gbuffertest::Fill(&g, -2, 12, -2, 12, 1, floor);
  g.SelectLevel(kFloor, 0.01);
  TraceListOwner contours;
  ASSERT_EQ(g.ContourAtLevel(kFloor, nullptr, &contours.list), ERR_OK);
  for (const Trace_t* t : Traces(contours.list)) {
    EXPECT_NE(TraceIsClosed(t), 0);
    for (const TraceVertex_t& v : Vertices(t)) EXPECT_EQ(v.z, kFloor) << v.x << " " << v.y;
  }
  // On the floor beside the outer outline, inside the island, outside.
  EXPECT_EQ(ClosedTracesAround(contours.list, 2.5, 2.5) % 2, 1);
  EXPECT_EQ(ClosedTracesAround(contours.list, 7.5, 5.0) % 2, 1);
  EXPECT_EQ(ClosedTracesAround(contours.list, 5.0, 5.0) % 2, 0);
  EXPECT_EQ(ClosedTracesAround(contours.list, 10.5, 5.0) % 2, 0);
}

TEST(GBufferFlatAreas, SelectingALevelNoNodeHoldsLeavesAnEmptyContour) {
  CGBufferToolPosFlatAreas g;
  gbuffertest::Fill(&g, 0, 10, 0, 10, 1, [](double x, double) { return x < 5 ? 2.0 : 5.0; });
  g.SelectLevel(3.5, 0.01);
  for (int32_t k = 0; k < g.count; ++k) EXPECT_EQ(g.heights[k], g.emptyValue);
  TraceListNode_t* out = nullptr;
  ASSERT_EQ(g.ContourAtLevel(3.5, nullptr, &out), ERR_OK);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
