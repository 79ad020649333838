// The planar-region mesher judged by Clipper: random regions with holes (in
// either orientation, several outer boundaries, holes near each other and
// near the outer boundary), regions with arcs against their analytic area,
// and the stand-in triangulation when the trimmed mesher fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "base/ring.h"
#include "mesh/mesh.h"
#include "surface/NlibMesh.h"
#include "surface/NurbsContext.h"
#include "surface/internal/NlibMeshPlanar.h"
#include "tests/support/mesh_area.h"
#include "tests/support/pocket_shapes.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/trim_judge.h"
#include "trace/traceMeasure.h"
#include "trace/tracenest.h"

namespace {

using trimtest::Loop;

struct Region {
  TraceListNode_t* list = nullptr;
  TraceNestNode_t* nest = nullptr;
  Box_t box{};
  explicit Region(const std::vector<Loop>& loops, double z = 0.0) {
    std::vector<Loop> lifted = loops;
    for (Loop& l : lifted) {
      for (Vec3_t& p : l) p.z = z;
    }
    list = trimtest::TracesOf(lifted);
    EXPECT_EQ(TraceNestFromList(list, &nest), ERR_OK);
    EXPECT_EQ(TraceNestBuild(&nest), ERR_OK);
    BoxInitEmpty(&box);
    EXPECT_EQ(TraceListBox(list, &box), ERR_OK);
  }
  ~Region() {
    TraceNestFree(&nest);
    TraceFreeList(&list);
  }
};

double XYArea(const Mesh_t* m) {
  return trimtest::TriangleAreas(m, [](const MeshVertex_t* v) { return Vec3_t{v->x, v->y, 0}; }).sum;
}

// The largest distance from a boundary vertex to the nearest mesh vertex.
double FarthestBoundaryVertex(const Mesh_t* m, const std::vector<Loop>& loops) {
  double worst = 0.0;
  for (const Loop& l : loops) {
    for (const Vec3_t& p : l) {
      double best = 1e300;
      for (int32_t i = 0; i < m->vertexCount; ++i) {
        best = std::min(best, std::hypot(m->vertices[i].x - p.x, m->vertices[i].y - p.y));
      }
      worst = std::max(worst, best);
    }
  }
  return worst;
}

int32_t CentroidsOutside(const Mesh_t* m, const std::vector<Loop>& loops) {
  int32_t outside = 0;
  for (int32_t i = 0; i < m->triangleCount; ++i) {
    MeshVertex_t* v[3];
    EXPECT_EQ(MeshTriangleVertices(&m->triangles[i], v), ERR_OK);
    const double area =
        std::fabs((v[1]->x - v[0]->x) * (v[2]->y - v[0]->y) - (v[1]->y - v[0]->y) * (v[2]->x - v[0]->x)) / 2;
    if (area < 1e-12) continue;
    const double cx = (v[0]->x + v[1]->x + v[2]->x) / 3, cy = (v[0]->y + v[1]->y + v[2]->y) / 3;
    if (trimtest::RegionContains(loops, cx, cy) == 0) ++outside;
  }
  return outside;
}

// Several outer boundaries side by side, some with holes and some without.
std::vector<Loop> RandomRegions(std::mt19937& rng, int regions) {
  std::uniform_int_distribution<int> holes(0, 9);
  std::uniform_real_distribution<double> size(3.0, 8.0);
  std::vector<Loop> loops;
  double x = 0.0;
  for (int k = 0; k < regions; ++k) {
    const double w = size(rng);
    const int h = k == 1 ? 0 : holes(rng);
    for (Loop& l : trimtest::RegionWithHoles(rng, x, 2.0 * k, w, h)) loops.push_back(l);
    x += w * 1.1;
  }
  return loops;
}

// Random regions: both the trimmed engine and the entry point cover
// Clipper's area of the region, no centroid lies in a hole or outside,
// every boundary vertex is a mesh vertex, and every vertex lies at the
// region's height.
TEST(NlibMeshPlanarRegionJudged, RandomRegionsMatchClipper) {
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const auto loops = RandomRegions(rng, 1 + int(seed % 3));
    const double height = 2.5;
    Region r(loops, height);
    const double expected = trimtest::RegionArea(loops);
    const double size = std::max(r.box.max[0] - r.box.min[0], r.box.max[1] - r.box.min[1]);
    using Engine = ErrorKind (*)(double, const TraceNestNode_t*, const Box_t*, Mesh_t**);
    for (Engine engine : {static_cast<Engine>(NlibMeshPlanarTrimmed), static_cast<Engine>(NlibMeshPlanarRegion)}) {
      Mesh_t* m = nullptr;
      ASSERT_EQ(engine(0.01, r.nest, &r.box, &m), ERR_OK);
      ASSERT_NE(m, nullptr);
      EXPECT_NEAR(XYArea(m), expected, 1e-7 * expected);
      EXPECT_EQ(CentroidsOutside(m, loops), 0);
      EXPECT_LE(FarthestBoundaryVertex(m, loops), 1e-8 * size);
      for (int32_t i = 0; i < m->vertexCount; ++i) EXPECT_NEAR(m->vertices[i].z, height, 1e-12);
      MeshFree(&m);
    }
  }
}

// Circles and arcs are cut into chords within the tolerance: the area lies
// within perimeter x tolerance of the analytic one.
TEST(NlibMeshPlanarRegionJudged, ArcsWithinTheChordError) {
  struct Case {
    double outer, hole, tolerance;
  };
  const Case cases[] = {{10.0, 4.0, 0.01}, {10.0, 4.0, 0.001}, {3.0, 0.5, 0.005}};
  for (const Case& c : cases) {
    const Vec3_t centre{0, 0, 0}, x{1, 0, 0}, up{0, 0, 1};
    Trace_t *outer = nullptr, *hole = nullptr;
    ASSERT_EQ(TraceCircleCreate(&centre, c.outer, &x, &up, &outer), ERR_OK);
    ASSERT_EQ(TraceCircleCreate(&centre, c.hole, &x, &up, &hole), ERR_OK);
    TraceListNode_t* list = nullptr;
    TraceListAppend(outer, &list);
    TraceListAppend(hole, &list);
    TraceNestNode_t* nest = nullptr;
    ASSERT_EQ(TraceNestFromList(list, &nest), ERR_OK);
    ASSERT_EQ(TraceNestBuild(&nest), ERR_OK);
    Box_t box;
    BoxInitEmpty(&box);
    TraceListBox(list, &box);
    Mesh_t* m = nullptr;
    ASSERT_EQ(NlibMeshPlanarTrimmed(c.tolerance, nest, &box, &m), ERR_OK);
    const double exact = kPi * (c.outer * c.outer - c.hole * c.hole);
    const double perimeter = 2 * kPi * (c.outer + c.hole);
    EXPECT_NEAR(XYArea(m), exact, perimeter * c.tolerance);
    MeshFree(&m);
    TraceNestFree(&nest);
    TraceFreeList(&list);
  }
}

ErrorKind FailingEngine(double, const TraceNestNode_t*, const Box_t*, Mesh_t** out) {
  *out = nullptr;
  return ERR_FAILED;
}

// When the trimmed mesher fails, the triangulation of polygons with holes
// gives the region's mesh all the same.
TEST(NlibMeshPlanarRegionJudged, FallbackWhenTheTrimmedMesherFails) {
  std::mt19937 rng(77);
  const auto loops = RandomRegions(rng, 2);
  Region r(loops);
  Mesh_t* m = nullptr;
  ASSERT_EQ(NlibMeshPlanarRegionWith(FailingEngine, 0.01, r.nest, &r.box, &m), ERR_OK);
  ASSERT_NE(m, nullptr);
  const double expected = trimtest::RegionArea(loops);
  EXPECT_NEAR(XYArea(m), expected, 1e-7 * expected);
  EXPECT_EQ(CentroidsOutside(m, loops), 0);
  MeshFree(&m);
}

// Loops running along each other cannot be cut by the trimmed mesher in
// full: it refuses rather than hand out a short mesh, and the entry point's
// stand-in meshes them.
TEST(NlibMeshPlanarRegionJudged, TouchingLoopsAreRefusedByTheTrimmedMesher) {
  const std::vector<Loop> loops = {trimtest::RectLoop(0, 0, 10, 10),
                                   {{0, 2, 0}, {0, 5, 0}, {3, 5, 0}, {3, 2, 0}, {0, 2, 0}}};
  Region r(loops);
  Mesh_t* m = nullptr;
  const ErrorKind rc = NlibMeshPlanarTrimmed(0.01, r.nest, &r.box, &m);
  if (rc == ERR_OK) {
    EXPECT_NEAR(XYArea(m), 91.0, 1e-6);
    MeshFree(&m);
  } else {
    EXPECT_EQ(m, nullptr);
  }
  ASSERT_EQ(NlibMeshPlanarRegion(0.01, r.nest, &r.box, &m), ERR_OK);
  EXPECT_NEAR(XYArea(m), 91.0, 1e-6);
  MeshFree(&m);
}

// Concave regions whose inner sides run along the sides of the trimmed
// mesher's cells (an L, a U and a notch with rounded corners, sides at a
// half, a third or a quarter of the region): the loops are rounded to nine
// decimals and the cells are not, and a boundary vertex on a cell's side
// was cut off as a triangle of no area that the rounding folded over. Every
// triangle turns counter-clockwise with some area, and together they cover
// the region.
TEST(NlibMeshPlanarRegionJudged, ConcaveRegionsAlongCellSidesHaveNoFlatOrFoldedTriangles) {
  std::mt19937 rng(606);
  for (int k = 0; k < 30; ++k) {
    for (double tolerance : {0.01, 0.001}) {
      SCOPED_TRACE(testing::Message() << "region " << k << " at " << tolerance);
      Trace_t* outline = pocketshapes::OutlineTrace(pocketshapes::ConcaveOutline(rng, k % 3), 1.5);
      Loop loop = TraceChordPoints(tolerance, outline);
      RingDestroy(&outline);
      Region r({loop}, 1.5);
      Mesh_t* m = nullptr;
      ASSERT_EQ(NlibMeshPlanarTrimmed(tolerance, r.nest, &r.box, &m), ERR_OK);
      double smallest = 1e300;
      for (int32_t i = 0; i < m->triangleCount; ++i) {
        MeshVertex_t* v[3];
        ASSERT_EQ(MeshTriangleVertices(&m->triangles[i], v), ERR_OK);
        const double turn = (v[1]->x - v[0]->x) * (v[2]->y - v[0]->y) - (v[1]->y - v[0]->y) * (v[2]->x - v[0]->x);
        smallest = std::min(smallest, turn);
      }
      EXPECT_GT(smallest, 0.0);
      const double expected = trimtest::RegionArea({loop});
      EXPECT_NEAR(XYArea(m), expected, 1e-7 * expected);
      MeshFree(&m);
    }
  }
}

// Bad arguments and inputs: a null region, NaN coordinates and a negative
// tolerance give a clean error or a mesh, never a crash.
TEST(NlibMeshPlanarRegionJudged, BadInput) {
  Mesh_t* m = reinterpret_cast<Mesh_t*>(1);
  EXPECT_EQ(NlibMeshPlanarTrimmed(0.01, nullptr, nullptr, &m), ERR_BAD_ARG);
  const double nan = std::nan("");
  const std::vector<std::vector<Loop>> cases = {
      {{{0, 0, 0}, {1, 0, 0}, {nan, 1, 0}, {0, 1, 0}, {0, 0, 0}}},
      {trimtest::RectLoop(0, 0, 1, 1)},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    Region r(cases[k]);
    for (double tolerance : {0.01, -1.0, nan}) {
      m = nullptr;
      const ErrorKind rc = NlibMeshPlanarRegion(tolerance, r.nest, &r.box, &m);
      if (rc == ERR_OK) {
        ASSERT_NE(m, nullptr);
        for (int32_t i = 0; i < m->vertexCount; ++i) EXPECT_TRUE(std::isfinite(m->vertices[i].x));
        MeshFree(&m);
      } else {
        EXPECT_EQ(m, nullptr);
      }
    }
  }
}

}  // namespace
