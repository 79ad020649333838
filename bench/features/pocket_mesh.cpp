// CMachFeature::BuildClosedMesh of a 200 x 100 pocket whose outline has
// 2,000 segments (lines and shallow arcs) with 50 round islands, 10 of them
// partial, at tolerances 0.01 and 0.001. Beside it, the bound: the same
// polylines made beforehand, the faces triangulated by the ear clipping the
// pocket uses (PolygonTriangulateRegion), the walls by MeshCreateExtrusion and
// everything merged by GeomMergeMeshes. MeshFromPlanarRegion on the same
// faces is timed for comparison. Goal: at most 1.5 times the bound.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/ring.h"
#include "features/MachFeatureBoundary.h"
#include "features/MachPrismaticPocketFeature.h"
#include "mesh/MeshPolygon.h"
#include "mesh/MeshStock.h"
#include "mesh/mesh.h"
#include "surface/Geom.h"
#include "surface/MeshPlanarRegion.h"
#include "trace/trace.h"
#include "trace/tracePolyline.h"

namespace {

// The top face lies at z = 0 and the floor at z = -kDepth. BenchLoops stores this same constant as
// the height of full-height islands, and the bound compares against it exactly.
constexpr double kDepth = 10;

// An arc vertex is the point its arc passes through, so it must stand between two plain vertices,
// which are the arc's ends.
void AddPoint(Trace_t* t, double x, double y, double z, bool arc) {
  TraceVertex_t v{};
  v.x = x;
  v.y = y;
  v.z = z;
  v.flags = arc ? TRACE_VF_ARC : 0;
  TraceAddVertex(t, &v);
}

// A 200 x 100 rectangle walked counter-clockwise in 2,000 segments, every
// second one an arc bulging out by 0.02.
Trace_t* WavyOutline() {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  const double corners[5][2] = {{0, 0}, {200, 0}, {200, 100}, {0, 100}, {0, 0}};
  // 666 + 334 + 666 + 334 = 2,000 segments. Each count is even, so every side starts with a line
  // (i = 0) and ends with an arc that finishes on the next corner.
  const int pieces[4] = {666, 334, 666, 334};
  for (int side = 0; side < 4; ++side) {
    const double x0 = corners[side][0], y0 = corners[side][1];
    const double dx = (corners[side + 1][0] - x0) / pieces[side], dy = (corners[side + 1][1] - y0) / pieces[side];
    const double len = std::sqrt(dx * dx + dy * dy);
    for (int i = 0; i < pieces[side]; ++i) {
      AddPoint(t, x0 + i * dx, y0 + i * dy, 0, false);
      // (dy, -dx) / len is the right-hand normal, which points outside on a counter-clockwise
      // walk. On the bottom side dx > 0 and dy = 0, so the middle of the arc lies at y = -0.02.
      if (i % 2 == 1)
        AddPoint(t, x0 + (i + 0.5) * dx + 0.02 * dy / len, y0 + (i + 0.5) * dy - 0.02 * dx / len, 0, true);
    }
  }
  // Repeats the start, so that the last arc has an end and the ring is closed. BenchLoops::Add
  // counts on the repeat when it drops the last point.
  AddPoint(t, 0, 0, 0, false);
  return t;
}

// Two half-circle arcs, counter-clockwise: from (cx + r, cy) over the top to (cx - r, cy) and back
// underneath to the start.
Trace_t* Circle(double cx, double cy, double r, double z) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  AddPoint(t, cx + r, cy, z, false);
  AddPoint(t, cx, cy + r, z, true);
  AddPoint(t, cx - r, cy, z, false);
  AddPoint(t, cx, cy - r, z, true);
  AddPoint(t, cx + r, cy, z, false);
  return t;
}

// Islands of radius 4 on a 10 x 5 grid; every fifth stands 5 high.
CMachPrismaticPocketFeature* BenchPocket() {
  auto* pocket =
      new CMachPrismaticPocketFeature(new CPocketFeatureBoundary(1e-6, -1, WavyOutline(), 1), kDepth, Vec3_t{0, 0, 1});
  for (int k = 0; k < 50; ++k) {
    // For k = 25 the centre is x = 10 + 20 * 5 = 110, y = 10 + 20 * 2 = 50. Centres 20 apart with
    // radius 4 leave gaps of at least 12 between islands and 6 to the straight rectangle, so no
    // rings touch. Islands given -1 here are the ones BenchLoops gives the full depth.
    pocket->AddIsland(new CPocketFeatureBoundary(1e-6, k % 5 == 0 ? 5.0 : -1.0,
                                                 Circle(10 + 20.0 * (k % 10), 10 + 20.0 * (k / 10), 4, -kDepth), 1));
  }
  return pocket;
}

void BM_PocketClosedMesh(benchmark::State& state) {
  // The argument is an index, since benchmark arguments are integers: 0 picks 0.01 and 1 picks
  // 0.001.
  const double tolerance = state.range(0) == 0 ? 0.01 : 0.001;
  CMachPrismaticPocketFeature* pocket = BenchPocket();
  for (auto _ : state) {
    Mesh_t* mesh = nullptr;
    if (pocket->BuildClosedMesh(tolerance, &mesh) != ERR_OK) state.SkipWithError("mesh");
    state.PauseTiming();
    state.counters["triangles"] = mesh != nullptr ? mesh->triangleCount : 0;
    MeshFree(&mesh);
    state.ResumeTiming();
  }
  delete pocket;
}

// The pocket's polylines made once: outline, then islands, at their floor.
struct BenchLoops {
  // The three vectors run in parallel: index 0 is the outline, 1 to 50 are the islands. The rings
  // in polylines belong to this struct and go with it.
  std::vector<Trace_t*> polylines;
  std::vector<std::vector<Vec3_t>> points;
  std::vector<double> heights;
  explicit BenchLoops(double tolerance) {
    Trace_t* outline = WavyOutline();
    Add(tolerance, outline, kDepth);
    RingDestroy(&outline);
    for (int k = 0; k < 50; ++k) {
      Trace_t* c = Circle(10 + 20.0 * (k % 10), 10 + 20.0 * (k / 10), 4, -kDepth);
      Add(tolerance, c, k % 5 == 0 ? 5.0 : kDepth);
      RingDestroy(&c);
    }
  }
  ~BenchLoops() {
    for (Trace_t*& t : polylines) RingDestroy(&t);
  }
  void Add(double tolerance, const Trace_t* t, double height) {
    Trace_t* p = nullptr;
    TraceToPolyline(tolerance, t, &p);
    std::vector<Vec3_t> pts;
    RingNode_t* n = RingFirstNode(p);
    // Stops one short of the count because the last vertex repeats the first, and the
    // triangulation takes rings without the repeat. The ring kept in polylines still has it.
    for (int32_t i = 0; i + 1 < RingCount(p); ++i, n = RingNodeNext(n)) {
      const TraceVertex_t* v = TraceNodeVertex(n);
      pts.push_back(Vec3_t{v->x, v->y, -kDepth});
    }
    polylines.push_back(p);
    points.push_back(pts);
    heights.push_back(height);
  }
};

// Joins the chosen rings into one point list with an index list per ring, triangulates them and
// adds the triangles at height z. Callers put the outer ring first and its holes after it. Rings
// of 3 and 4 points would be numbered {0, 1, 2} and {3, 4, 5, 6}.
ErrorKind FaceInto(const BenchLoops& loops, const std::vector<size_t>& rings, double z, Mesh_t* mesh) {
  std::vector<Vec3_t> flat;
  std::vector<std::vector<int32_t>> numbers;
  for (size_t r : rings) {
    numbers.emplace_back();
    for (const Vec3_t& p : loops.points[r]) {
      numbers.back().push_back(static_cast<int32_t>(flat.size()));
      flat.push_back(p);
    }
  }
  std::vector<int32_t> triangles;
  ErrorKind rc = PolygonTriangulateRegion(flat, numbers, &triangles);
  const Vec3_t up{0, 0, 1};
  for (size_t t = 0; rc == ERR_OK && t + 2 < triangles.size(); t += 3) {
    Vec3_t c[3] = {flat[static_cast<size_t>(triangles[t])], flat[static_cast<size_t>(triangles[t + 1])],
                   flat[static_cast<size_t>(triangles[t + 2])]};
    // c holds copies, so the same loops can serve faces at several heights and every iteration.
    for (Vec3_t& p : c) p.z = z;
    rc = MeshAddTriangle(c, &up, mesh);
  }
  return rc;
}

void BM_PocketClosedMeshBound(benchmark::State& state) {
  const BenchLoops loops(state.range(0) == 0 ? 0.01 : 0.001);
  std::vector<size_t> top{0}, floor{0};
  for (size_t i = 1; i < loops.points.size(); ++i) {
    floor.push_back(i);
    // Partial islands end below the top, so they are holes in the floor only: top gets 41 rings
    // and floor 51.
    if (loops.heights[i] == kDepth) top.push_back(i);
  }
  const Vec3_t up{0, 0, 1};
  for (auto _ : state) {
    Geom_t* geom = nullptr;
    GeomCreate(0, 0, &geom);
    Mesh_t* faces = nullptr;
    MeshCreate(u"faces", nullptr, &faces);
    ErrorKind rc = FaceInto(loops, top, 0, faces);
    if (rc == ERR_OK) rc = FaceInto(loops, floor, -kDepth, faces);
    for (size_t i = 1; rc == ERR_OK && i < loops.points.size(); ++i) {
      // A partial island needs a lid of its own, here at -10 + 5 = -5, with its circle as the
      // outer ring and no holes.
      if (loops.heights[i] < kDepth) rc = FaceInto(loops, {i}, -kDepth + loops.heights[i], faces);
    }
    GeomAddMesh(faces, geom);
    for (size_t i = 0; rc == ERR_OK && i < loops.polylines.size(); ++i) {
      Mesh_t* walls = nullptr;
      rc = MeshCreateExtrusion(loops.polylines[i], &up, loops.heights[i], &walls);
      GeomAddMesh(walls, geom);
    }
    Mesh_t* merged = nullptr;
    if (rc != ERR_OK || GeomMergeMeshes(geom, &merged) != ERR_OK) state.SkipWithError("bound");
    state.PauseTiming();
    MeshFree(&merged);
    GeomFree(&geom);
    state.ResumeTiming();
  }
}

// The same faces by the quadtree mesher of planar regions.
void BM_PocketFacesPlanarRegion(benchmark::State& state) {
  const double tolerance = state.range(0) == 0 ? 0.01 : 0.001;
  CMachPrismaticPocketFeature* pocket = BenchPocket();
  TraceListNode_t* topTraces = nullptr;
  TraceListNode_t* floorTraces = nullptr;
  // The traces are fetched once, so only the two meshing calls are timed. Walls and the lids of
  // partial islands are not part of this figure.
  pocket->GetTopTraces(nullptr, &topTraces, false);
  pocket->GetTracesAtHeight(nullptr, -kDepth, &floorTraces, false);
  const Vec3_t up{0, 0, 1};
  for (auto _ : state) {
    Mesh_t* top = nullptr;
    Mesh_t* floor = nullptr;
    if (MeshFromPlanarRegion(topTraces, &up, tolerance, &top) != ERR_OK ||
        MeshFromPlanarRegion(floorTraces, &up, tolerance, &floor) != ERR_OK) {
      state.SkipWithError("planar region");
    }
    state.PauseTiming();
    MeshFree(&top);
    MeshFree(&floor);
    state.ResumeTiming();
  }
  TraceFreeList(&topTraces);
  TraceFreeList(&floorTraces);
  delete pocket;
}

BENCHMARK(BM_PocketClosedMesh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PocketClosedMeshBound)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PocketFacesPlanarRegion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
