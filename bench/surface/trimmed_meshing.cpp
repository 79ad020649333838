// Trimmed meshing: planar regions through the trimmed quadtree mesher (ten
// holes of a hundred corners; a single outer boundary of 1,000 and 10,000
// corners, where ear clipping of long piece loops is the risk), beside the
// triangulation of polygons with holes that stands in for it and beside
// Open CASCADE's incremental mesher of the same face; and a cylinder face
// with twenty round holes meshed by SurfaceMeshTrimmed.
#include <benchmark/benchmark.h>

#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Pln.hxx>

#include <cmath>
#include <vector>

#include "surface/NlibMesh.h"
#include "surface/NurbsContext.h"
#include "surface/NurbsPrimitive.h"
#include "surface/NurbsSurfaceQuery.h"
#include "surface/SurfaceMesh.h"
#include "surface/internal/NlibMeshPlanar.h"
#include "trace/traceMeasure.h"
#include "trace/tracenest.h"

namespace {

// Compares the time several meshers need for flat regions with holes, and times the trimmed mesher
// on a cylinder. The flat cases all draw their loops from one deterministic generator, outer
// boundary first, so every engine sees the same corners. The project's engines receive them as a
// nest of closed traces, the reference mesher as a face made of wires. All of that input is
// prepared before the measured loop, and each round then builds a fresh mesh. The same tolerance
// is handed to every mesher.
constexpr double kTolerance = 0.01;

// A wavy star of `corners` corners around (cx, cy), counter-clockwise.
std::vector<Vec3_t> Star(double cx, double cy, double radius, int corners, int seed) {
  std::vector<Vec3_t> pts;
  for (int k = 0; k < corners; ++k) {
    // The sine moves a corner by at most 0.4 of a slot, so neighbours stay at least 0.2 of a slot
    // apart. The angles therefore keep rising and the outline cannot cross itself.
    const double a = 2 * M_PI * (k + 0.4 * std::sin(k * 7.1 + seed)) / corners;
    // The radius swings between 0.7 and 1.0 of the one given, so an outer star of 100 has no
    // corner closer to its centre than 70.
    const double r = radius * (0.85 + 0.15 * std::cos(k * 3.3 + seed));
    pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a), 0});
  }
  return pts;
}

// The outer boundary and its holes, as the benchmarks below use them.
std::vector<std::vector<Vec3_t>> Region(int outerCorners, int holes, int holeCorners) {
  std::vector<std::vector<Vec3_t>> loops{Star(0, 0, 100, outerCorners, 0)};
  // Places holes in two rows of five: h = 7 lands at x = 0, y = 20. Centres are at least 25 apart
  // against radii of at most 9, and the farthest hole point is about 63 from the origin, inside
  // the outer star. An eleventh hole would fall on the sixth.
  for (int h = 0; h < holes; ++h) loops.push_back(Star(-50 + 25 * (h % 5), h < 5 ? -20 : 20, 9, holeCorners, h + 1));
  return loops;
}

// Owns the trace list and the nest built from it, and frees both in its destructor. Keep it as a
// single local: a copy would hold the same two pointers.
struct Nest {
  TraceListNode_t* list = nullptr;
  TraceNestNode_t* nest = nullptr;
  Box_t box{};
  explicit Nest(const std::vector<std::vector<Vec3_t>>& loops) {
    for (const auto& l : loops) {
      Trace_t* t = nullptr;
      for (const Vec3_t& p : l) TraceAddPoint(&p, &t);
      // Repeats the first corner to close the trace, so a loop must not be empty.
      TraceAddPoint(&l.front(), &t);
      TraceListAppend(t, &list);
    }
    TraceNestFromList(list, &nest);
    TraceNestBuild(&nest);
    BoxInitEmpty(&box);
    TraceListBox(list, &box);
  }
  ~Nest() {
    TraceNestFree(&nest);
    TraceFreeList(&list);
  }
};

// The nest is built once and reused by every round, so only meshing and the release of the mesh
// are timed. The triangle count reported is that of the last mesh.
void Run(benchmark::State& state, NlibPlanarEngine engine, const std::vector<std::vector<Vec3_t>>& loops) {
  Nest n(loops);
  int64_t triangles = 0;
  for (auto _ : state) {
    Mesh_t* mesh = nullptr;
    if (engine(kTolerance, n.nest, &n.box, &mesh) != ERR_OK) {
      state.SkipWithError("the region was not meshed");
      break;
    }
    triangles = mesh->triangleCount;
    MeshFree(&mesh);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
}

void BM_PlanarRegionTenHoles(benchmark::State& state) {
  Run(state, NlibMeshPlanarRegion, Region(400, 10, 100));
}
void BM_PlanarPolygonsTenHoles(benchmark::State& state) {
  Run(state, NlibMeshPlanarPolygons, Region(400, 10, 100));
}
void BM_PlanarRegionLongOuter(benchmark::State& state) {
  Run(state, NlibMeshPlanarRegion, Region(static_cast<int>(state.range(0)), 0, 0));
}
void BM_PlanarPolygonsLongOuter(benchmark::State& state) {
  Run(state, NlibMeshPlanarPolygons, Region(static_cast<int>(state.range(0)), 0, 0));
}

// Takes the corners without a repeated first point, since Close adds the final edge. With reverse
// set, four corners are visited as 3, 2, 1, 0.
TopoDS_Wire Wire(const std::vector<Vec3_t>& pts, bool reverse) {
  BRepBuilderAPI_MakePolygon poly;
  const int n = static_cast<int>(pts.size());
  for (int i = 0; i < n; ++i) {
    const Vec3_t& p = pts[static_cast<size_t>(reverse ? n - 1 - i : i)];
    poly.Add(gp_Pnt(p.x, p.y, p.z));
  }
  poly.Close();
  return poly.Wire();
}

void Occt(benchmark::State& state, const std::vector<std::vector<Vec3_t>>& loops) {
  BRepBuilderAPI_MakeFace make(gp_Pln(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), Wire(loops[0], false));
  // The generator runs every loop counter-clockwise, but a hole wire must run against the outer
  // one, so the holes are reversed here.
  for (size_t k = 1; k < loops.size(); ++k) make.Add(Wire(loops[k], true));
  const TopoDS_Face face = make.Face();
  for (auto _ : state) {
    // The mesher keeps a triangulation already stored in the face if it is fine enough, so without
    // this later rounds would measure almost no work.
    BRepTools::Clean(face);  // mesh anew on every round
    BRepMesh_IncrementalMesh mesher(face, kTolerance);
    benchmark::DoNotOptimize(mesher.IsDone());
  }
}

void BM_OcctTenHoles(benchmark::State& state) { Occt(state, Region(400, 10, 100)); }
void BM_OcctLongOuter(benchmark::State& state) { Occt(state, Region(static_cast<int>(state.range(0)), 0, 0)); }

// A cylinder face (radius 20, height 60) with twenty round holes of 64
// chords in its parameter rectangle.
void BM_SurfaceMeshTrimmedCylinder(benchmark::State& state) {
  const Vec3_t o{0, 0, 0}, z{0, 0, 1}, x{1, 0, 0};
  NurbsSurface_t* s = nullptr;
  NlibSurfaceCylinder(NlibDefaultContext(), &o, &z, &x, 20.0, 60.0, &s);
  double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
  NlibSurfaceRange(s, &u0, &u1, &v0, &v1);
  auto at = [&](double fu, double fv) { return Vec3_t{u0 + fu * (u1 - u0), v0 + fv * (v1 - v0), 0}; };
  TraceListNode_t* loops = nullptr;
  Trace_t* outer = nullptr;
  // The first corner is given again at the end to close the loop. The 0.02 margin keeps the
  // boundary off the edges of the parameter range.
  for (Vec3_t p : {at(0.02, 0.02), at(0.98, 0.02), at(0.98, 0.98), at(0.02, 0.98), at(0.02, 0.02)}) {
    TraceAddPoint(&p, &outer);
  }
  TraceListAppend(outer, &loops);
  for (int h = 0; h < 20; ++h) {
    Trace_t* hole = nullptr;
    // Centres form a grid of five by four: h = 7 gives cu = 0.5 and cv = 0.375. With half-widths
    // of 0.06 and 0.08 the holes stay apart and inside the outer loop.
    const double cu = 0.1 + 0.2 * (h % 5), cv = 0.125 + 0.25 * (h / 5);
    for (int k = 0; k <= 64; ++k) {
      // The minus sign runs the holes clockwise, against the outer loop. Taking k % 64 makes the
      // 65th point exactly equal to the first, where the sine of a full turn would leave a
      // rounding gap.
      const double a = -2 * M_PI * (k % 64) / 64;
      Vec3_t p = at(cu + 0.06 * std::cos(a), cv + 0.08 * std::sin(a));
      TraceAddPoint(&p, &hole);
    }
    TraceListAppend(hole, &loops);
  }
  int64_t triangles = 0;
  for (auto _ : state) {
    QTree_t* root = nullptr;
    Mesh_t* mesh = nullptr;
    // The mesh step needs the quadtree from the first call, and the short circuit skips it when
    // that call fails.
    if (SurfaceQtreeCreateTrimmed(kTolerance, s, loops, &root) != ERR_OK ||
        SurfaceMeshTrimmed(u"TestMesh", s, loops, root, &mesh) != ERR_OK) {
      state.SkipWithError("the face was not meshed");
      QtreeFree(&root);
      break;
    }
    triangles = mesh->triangleCount;
    MeshFree(&mesh);
    QtreeFree(&root);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  TraceFreeList(&loops);
  NlibSurfaceFree(nullptr, s);
  NlibDefaultContextClose();
}

BENCHMARK(BM_PlanarRegionTenHoles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanarPolygonsTenHoles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OcctTenHoles)->Unit(benchmark::kMillisecond);
// Ten times the corners shows the growth: about ten times the time means linear, about a hundred
// times means quadratic.
BENCHMARK(BM_PlanarRegionLongOuter)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanarPolygonsLongOuter)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OcctLongOuter)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SurfaceMeshTrimmedCylinder)->Unit(benchmark::kMillisecond);

}  // namespace
