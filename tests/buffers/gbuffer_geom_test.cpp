// The geometry, minimum-distance and silhouette grids: span indices, parts
// of vertical and hidden triangles, surface lengths over a flat and a ramp,
// draping across a gap, distances inside a curve region, and the silhouette
// of a sphere and of two boxes against their analytic outlines.
#include "buffers/GBufferGeom.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "surface/Geom.h"
#include "tests/support/gbuffer_fixture.h"
#include "tests/support/mesh_fixtures.h"
#include "trace/traceHandle.h"

namespace {

using gbuffertest::Polygon;
using gbuffertest::Region;
using gbuffertest::Traces;
using gbuffertest::Vertices;

// Puts one box per lo/hi corner pair into a single mesh and builds the topology once, after the
// last box. The mesh is moved into the returned geom, so the caller keeps only that alive.
meshtest::GeomPtr GeomOfQuads(const std::vector<std::pair<Vec3_t, Vec3_t>>& tops) {
  meshtest::MeshPtr m = meshtest::NewMesh(256);
  for (const auto& [lo, hi] : tops) meshtest::AddBox(m.get(), lo, hi);
  MeshBuildTopology(m.get());
  return meshtest::GeomOf(std::move(m));
}

// Lays out g over the geom's box, widened in x and y by marginCells cells and not at all in z:
// cell 0.5 with the default 3 passes a margin of 1.5. A failing ASSERT here returns from this
// helper only; the calling test carries on.
void Layout(CGBuffer* g, const Geom_t* geom, double cell, double marginCells = 3) {
  const Vec3_t margin{marginCells * cell, marginCells * cell, 0};
  ASSERT_EQ(g->GbufSetup(&geom->box, &margin, 1e-3, cell, cell), ERR_OK);
}

TEST(GBufferGeomSpan, SpanBetweenTwoNodesCoversNone) {
  CGBufferGeom g(nullptr);
  const Box_t box{{0, 0, 0}, {10, 10, 0}};
  const Vec3_t margin{0, 0, 0};
  ASSERT_EQ(g.GbufSetup(&box, &margin, 1e-3, 1, 1), ERR_OK);
  struct Case {
    double a, b;
    int32_t first, last;
  };
  // With nodes at 0 to 10, spacing 1, the range runs from the first node at or above the lower end
  // to the last at or below the upper end, clamped to the grid. 2.2 to 2.8 gives 3 and 2: first
  // above last means no node. Swapped ends give the same answer, and ends on nodes are included.
  const Case cases[] = {{2.2, 2.8, 3, 2}, {2.8, 2.2, 3, 2}, {2, 3, 2, 3}, {1.5, 4.5, 2, 4}, {-3, 0.5, 0, 0}, {9.5, 40, 10, 10}};
  for (const Case& c : cases) {
    // No case expects -7, so an output left unwritten fails.
    int32_t f = -7, l = -7;
    g.SpanIndexRange(0, c.a, c.b, &f, &l);
    EXPECT_EQ(f, c.first) << c.a << " " << c.b;
    EXPECT_EQ(l, c.last) << c.a << " " << c.b;
  }
}

TEST(GBufferGeomGrid, VerticalAndHiddenTrianglesLeaveTheGridEmpty) {
  meshtest::MeshPtr m = meshtest::NewMesh(16);
  // The quad lies in the plane y = 0 and so has no area seen from above.
  meshtest::AddQuad(m.get(), {0, 0, 0}, {5, 0, 0}, {0, 0, 3});  // vertical
  meshtest::AddTri(m.get(), {0, 0, 2}, {5, 0, 2}, {0, 5, 2}, {0, 0, 1});
  // Hides the triangle just added. It lies flat at z 2 over grid nodes, so only the flag keeps it
  // out of the heights.
  m->triangles[m->triangleCount - 1].flags |= MESH_F_HIDDEN;
  meshtest::GeomPtr geom = meshtest::GeomOf(std::move(m));
  CGBufferGeom g(geom.get());
  Layout(&g, geom.get(), 0.5);
  ASSERT_EQ(g.ComputeGrid(), ERR_OK);
  for (int32_t k = 0; k < g.count; ++k) EXPECT_EQ(g.heights[k], g.emptyValue);
  // With no height entered, the z range stays inverted: the minimum at the largest double, the
  // maximum at the lowest. Code reading the box must expect this after an empty raster.
  EXPECT_EQ(g.box.min[2], DBL_MAX);
  EXPECT_EQ(g.box.max[2], -DBL_MAX);
  CGBufferGeom none(nullptr);
  EXPECT_EQ(none.ComputeGrid(), ERR_BAD_ARG);
  CGBufferGeom unlaid(geom.get());
  EXPECT_EQ(unlaid.ComputeGrid(), ERR_BAD_ARG);
}

TEST(GBufferGeomGrid, BoxTopsAndEmptyValueBelowThePart) {
  meshtest::GeomPtr geom = GeomOfQuads({{{0, 0, -4}, {4, 3, -1}}});
  CGBufferGeom g(geom.get());
  Layout(&g, geom.get(), 0.25);
  // Read before ComputeGrid, which rewrites the z range of the box. The empty value is measured
  // from this earlier bottom: 20 cells of 0.25 put it 5 below z0.
  const double z0 = g.box.min[2];
  ASSERT_EQ(g.ComputeGrid(), ERR_OK);
  EXPECT_FLOAT_EQ(g.emptyValue, static_cast<float>(z0 - 20 * 0.25));
  EXPECT_DOUBLE_EQ(g.box.max[2], -1);
  for (int32_t i = 0; i < g.nx; ++i) {
    for (int32_t j = 0; j < g.ny; ++j) {
      const Vec3_t p = g.NodePoint(i, j);
      // Nodes exactly on the box outline count as covered; the 1e-9 absorbs rounding in the node
      // positions.
      const bool over = p.x > -1e-9 && p.x < 4 + 1e-9 && p.y > -1e-9 && p.y < 3 + 1e-9;
      EXPECT_EQ(g.Height(i, j), over ? -1.0f : g.emptyValue) << p.x << " " << p.y;
    }
  }
}

TEST(GBufferGeomSurfaceLength, FlatAndRamp) {
  meshtest::MeshPtr m = meshtest::NewMesh(16);
  meshtest::AddTri(m.get(), {0, 0, 0}, {10, 0, 10}, {10, 10, 10});  // z = x
  meshtest::AddTri(m.get(), {0, 0, 0}, {10, 10, 10}, {0, 10, 0});
  meshtest::AddTri(m.get(), {20, 0, 3}, {30, 0, 3}, {30, 10, 3});  // flat
  meshtest::AddTri(m.get(), {20, 0, 3}, {30, 10, 3}, {20, 10, 3});
  MeshComputeNormals(m.get());
  meshtest::GeomPtr geom = meshtest::GeomOf(std::move(m));
  CGBufferGeom g(geom.get());
  Layout(&g, geom.get(), 0.3, 0);
  ASSERT_EQ(g.ComputeGrid(), ERR_OK);
  struct Case {
    Vec3_t a, b;
    double expect;
  };
  // The end points carry z 0, so the rise comes from the grid. The first case is flat, 9.5 long.
  // On the ramp z = x, a run of 7.2 in x also climbs 7.2, giving 7.2 * sqrt(2); the third case
  // adds 5 in y, about 11.34.
  const Case cases[] = {
      {{21.1, 2.2, 0}, {28.7, 7.9, 0}, std::hypot(7.6, 5.7)},
      {{1.1, 2.2, 0}, {8.3, 2.2, 0}, 7.2 * std::sqrt(2.0)},
      {{1.1, 1.5, 0}, {8.3, 6.5, 0}, std::sqrt(7.2 * 7.2 * 2 + 25)},
  };
  for (const Case& c : cases) {
    double len = 0;
    ASSERT_EQ(g.SurfaceLength(&c.a, &c.b, &len), ERR_OK);
    EXPECT_NEAR(len, c.expect, 1e-4) << c.a.x;
  }
}

TEST(GBufferGeomDrape, TraceAcrossAGapGivesOnePiecePerStretch) {
  meshtest::GeomPtr geom = GeomOfQuads({{{0, 0, 0}, {4, 10, 1}}, {{6, 0, 0}, {10, 10, 2}}});
  CGBufferGeom g(geom.get());
  TraceListNode_t* out = nullptr;
  Layout(&g, geom.get(), 0.2);
  // The line starts and ends beyond the boxes and has its middle vertex in the gap between x 4 and
  // 6, so neither piece can simply reuse the line's own ends.
  Trace_t* line = Polygon({{-1, 5.1, 0}, {5, 5.1, 0}, {11, 5.1, 0}}, false);
  EXPECT_EQ(g.DrapeTrace(line, &out), ERR_BAD_ARG);  // not rasterised
  ASSERT_EQ(g.ComputeGrid(), ERR_OK);
  TraceListOwner pieces;
  ASSERT_EQ(g.DrapeTrace(line, &pieces.list), ERR_OK);
  const auto traces = Traces(pieces.list);
  ASSERT_EQ(traces.size(), 2u);
  const double tops[2] = {1, 2};
  const double xs[2][2] = {{0, 4}, {6, 10}};
  for (int k = 0; k < 2; ++k) {
    const auto v = Vertices(traces[k]);
    ASSERT_GE(v.size(), 2u);
    for (const TraceVertex_t& p : v) {
      EXPECT_NEAR(p.z, tops[k], 1e-5);
      EXPECT_NEAR(p.y, 5.1, 1e-9);
      // A piece may end up to one cell (0.2) away from the box side; the extra 0.01 is slack.
      EXPECT_GE(p.x, xs[k][0] - 0.21);
      EXPECT_LE(p.x, xs[k][1] + 0.21);
    }
  }
  EXPECT_EQ(g.profile, nullptr);
  RingDestroy(&line);
}

TEST(GBufferGeomMinDistance, DistancesInsideACurveRegion) {
  meshtest::GeomPtr geom = GeomOfQuads({{{0, 0, 0}, {10, 10, 2}}});
  CGBufferGeom part(geom.get());
  Layout(&part, geom.get(), 0.5, 0);
  ASSERT_EQ(part.ComputeGrid(), ERR_OK);
  Trace_t* square = Polygon({{2, 2, 0}, {8, 2, 0}, {8, 8, 0}, {2, 8, 0}});
  EXPECT_EQ(part.BuildMinDistance(square), ERR_OK);

  CGBuffer3DMinDist d;
  const Vec3_t margin{0, 0, 0};
  ASSERT_EQ(d.GbufSetup(&part.box, &margin, 1e-3, 0.5, 0.5), ERR_OK);
  TraceNestNode_t* region = Region(square);
  EXPECT_EQ(d.EvaluateNode(region, 3, 3), d.emptyValue);  // no source yet
  d.source = &part;
  ASSERT_EQ(d.MarkRegions(region), ERR_OK);
  int inside = 0;
  for (int32_t i = 0; i < d.nx; ++i) {
    for (int32_t j = 0; j < d.ny; ++j) {
      const Vec3_t p = d.NodePoint(i, j);
      // Looks only at nodes more than 0.6, just over one cell, inside the square.
      if (!(p.x > 2.6 && p.x < 7.4 && p.y > 2.6 && p.y < 7.4)) continue;
      // The node's point lies on the part top at z 2; the square at z 0.
      const double xy = std::min({p.x - 2, 8 - p.x, p.y - 2, 8 - p.y});
      // Example: at (5, 5) the nearest side is 3 away in plan and 2 below, so the height is
      // sqrt(13), about 3.61.
      EXPECT_NEAR(d.Height(i, j), std::hypot(xy, 2.0), 1e-5) << p.x << " " << p.y;
      ++inside;
    }
  }
  // Fails if the filter above skips nearly every node, which would let the loop pass without
  // checking much.
  EXPECT_GT(inside, 50);
  EXPECT_EQ(d.Height(0, 0), 0.0f);
  const Vec3_t far{5, 5, 0};
  EXPECT_EQ(d.EvaluateAt(nullptr, &far), d.emptyValue);
  // The test still owns the square, so it is detached before the region is freed and then
  // destroyed once, below.
  region->boundary = nullptr;
  gbuffertest::FreeRegion(region);
  RingDestroy(&square);
}

// The silhouette procedure of the part silhouette, end to end.
struct Silhouette {
  // Declared before sil, so it is destroyed after it: sil.source points at this member. Copying
  // the struct would leave the copy pointing into the original.
  CGBufferGeom geomGrid;
  CGBufferSilhoutte sil;
  TraceNestNode_t* region = nullptr;
  TraceListOwner contours;
  double level = 0;
  explicit Silhouette(Geom_t* geom, double cell, double tol) : geomGrid(geom) {
    const Vec3_t margin{3 * cell, 3 * cell, 0};
    // EXPECT rather than ASSERT, since ASSERT returns from the function and cannot be used in a
    // constructor. After a failure the remaining steps still run.
    EXPECT_EQ(geomGrid.GbufSetup(&geom->box, &margin, tol, cell, cell), ERR_OK);
    EXPECT_EQ(geomGrid.ComputeGrid(), ERR_OK);
    EXPECT_EQ(sil.GbufSetup(&geom->box, &margin, tol, cell, cell), ERR_OK);
    EXPECT_EQ(sil.CopyFrom(&geomGrid), ERR_OK);
    sil.source = &geomGrid;
    const Box_t& b = sil.box;
    // The region is the whole grid rectangle. Its polygon is handed over here and goes with the
    // region in the destructor.
    region = Region(Polygon({{b.min[0], b.min[1], 0}, {b.max[0], b.min[1], 0}, {b.max[0], b.max[1], 0}, {b.min[0], b.max[1], 0}}));
    EXPECT_EQ(sil.MarkRegions(region), ERR_OK);
    // Nodes over the part hold a value 10 cells above the top of the z range and nodes off it one
    // 10 cells below the bottom, so the halfway level separates the two.
    level = (sil.box.min[2] + sil.box.max[2]) / 2;
    EXPECT_EQ(sil.ContourAtLevel(level, nullptr, &contours.list), ERR_OK);
  }
  ~Silhouette() { gbuffertest::FreeRegion(region); }
};

TEST(GBufferSilhouette, IndicatorValuesAroundASphere) {
  meshtest::MeshPtr m = meshtest::NewMesh(4096);
  meshtest::AddSphereSoup(m.get(), 5, 32, 64);
  MeshBuildTopology(m.get());
  meshtest::GeomPtr geom = meshtest::GeomOf(std::move(m));
  Silhouette s(geom.get(), 0.4, 0.01);
  const double mcell = 0.4;
  for (int32_t i = 0; i < s.sil.nx; ++i) {
    // The region's upper edge lies on the last node row, which the filler
    // reaches only at the corners: that row keeps 0.
    EXPECT_EQ(s.sil.Height(i, s.sil.ny - 1), i == 0 || i == s.sil.nx - 1 ? s.sil.box.min[2] - 10 * mcell : 0.0);
    for (int32_t j = 0; j + 1 < s.sil.ny; ++j) {
      const Vec3_t p = s.sil.NodePoint(i, j);
      const double r = std::hypot(p.x, p.y);
      // Nodes with a radius from 4.7 to 5.2, close to the outline at 5, are left unchecked.
      if (r < 4.7) {
        EXPECT_NEAR(p.z, s.sil.box.max[2] + 10 * mcell, 1e-4);
      } else if (r > 5.2) {
        EXPECT_NEAR(p.z, s.sil.box.min[2] - 10 * mcell, 1e-4);
      }
    }
  }
  CGBufferSilhoutte lone;
  EXPECT_EQ(lone.EvaluateNode(s.region, 1, 1), lone.emptyValue);
  const Vec3_t origin{0, 0, 0};
  EXPECT_EQ(s.sil.EvaluateAt(s.region, &origin), s.sil.emptyValue);  // no cell grid outside the placement
}

TEST(GBufferSilhouette, SphereOutlineIsACircleOfItsRadiusAfterPlacement) {
  const double R = 5;
  const int nLon = 64;
  meshtest::MeshPtr m = meshtest::NewMesh(8192);
  meshtest::AddSphereSoup(m.get(), R, 32, nLon);
  MeshBuildTopology(m.get());
  meshtest::GeomPtr geom = meshtest::GeomOf(std::move(m));
  const double tol = 0.01;
  Silhouette s(geom.get(), 0.4, tol);
  const auto traces = Traces(s.contours.list);
  ASSERT_EQ(traces.size(), 1u);
  // Measured now because placement moves the vertices in place; the same trace pointers are read
  // again afterwards.
  const double before = [&] {
    double worst = 0;
    for (const TraceVertex_t& v : Vertices(traces[0])) worst = std::max(worst, std::fabs(std::hypot(v.x, v.y) - R));
    return worst;
  }();
  ASSERT_EQ(s.sil.PlaceContourPointsList(s.region, s.level, s.contours.list), ERR_OK);
  EXPECT_EQ(s.sil.meshGrid, nullptr);
  // The outline is a polygon of 64 sides inside the circle, and a side's middle falls short of the
  // radius by 5 * (1 - cos(pi / 64)), about 0.006. With the tolerance, the bound is about 0.016.
  const double chord = R * (1 - std::cos(M_PI / nLon));
  double worst = 0;
  for (const TraceVertex_t& v : Vertices(traces[0])) worst = std::max(worst, std::fabs(std::hypot(v.x, v.y) - R));
  EXPECT_LE(worst, chord + tol);
  EXPECT_LT(worst, before);
}

TEST(GBufferSilhouette, TwoBoxesGiveTwoOutlinesOnTheirSides) {
  meshtest::GeomPtr geom = GeomOfQuads({{{0, 0, 0}, {4, 3, 2}}, {{7, 1, 0}, {10, 6, 1}}});
  const double tol = 0.005;
  Silhouette s(geom.get(), 0.3, tol);
  ASSERT_EQ(s.sil.PlaceContourPointsList(s.region, s.level, s.contours.list), ERR_OK);
  const auto traces = Traces(s.contours.list);
  ASSERT_EQ(traces.size(), 2u);
  // Distance to the rectangle's outline from either side: outside, to the nearest point; inside,
  // to the nearest side. For the rectangle 0, 0, 4, 3, the point (5, 4) gives sqrt(2) and (1, 1.5)
  // gives 1.
  auto distToRect = [](double x, double y, double x0, double y0, double x1, double y1) {
    const double dx = std::max({x0 - x, 0.0, x - x1}), dy = std::max({y0 - y, 0.0, y - y1});
    if (dx > 0 || dy > 0) return std::hypot(dx, dy);
    return std::min({x - x0, x1 - x, y - y0, y1 - y});
  };
  for (Trace_t* t : traces) {
    for (const TraceVertex_t& v : Vertices(t)) {
      // Taking the nearer of the two footprints keeps the check independent of the order of the
      // traces.
      const double d = std::min(distToRect(v.x, v.y, 0, 0, 4, 3), distToRect(v.x, v.y, 7, 1, 10, 6));
      EXPECT_LE(d, tol) << v.x << " " << v.y;
    }
  }
}

}  // namespace
