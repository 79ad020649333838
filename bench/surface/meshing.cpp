// Meshing of whole surfaces: SurfaceQtreeCreate plus SurfaceMeshQtree of a
// sphere of radius 50, a torus (30, 10) and a bicubic 20 x 20 patch at chord
// tolerances 0.01 and 0.001: triangles and triangles per second, beside
// Open CASCADE's BRepMesh_IncrementalMesh of a face on the same B-spline
// surface at the same deflection: "triangle_ratio" and "time_ratio" are
// ours over Open CASCADE's, "deviation" and "occt_deviation" the largest
// distance from the surface of a share of each mesh's triangle corners,
// side middles and centroids over the tolerance, measured by the judge of
// the tests (tests/support/occt_surface_judge.h). "equal_deviation_*" are
// ours meshed at the tolerance whose measured deviation reaches Open
// CASCADE's (never below the tolerance asked for), over Open CASCADE's at
// the tolerance: the comparison at the same measured deviation. Open CASCADE's
// triangulation header needs NCollection_AliasedArray.hxx, which Debian's
// 7.6.3 development package lacks: the benchmark takes the copy of that
// release's header in tests/support/occt.
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <Poly_Triangulation.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "nurbs/Nlib.h"
#include "surface/NurbsContext.h"
#include "surface/NurbsPrimitive.h"
#include "surface/NurbsSurface.h"
#include "surface/SurfaceMesh.h"
#include "tests/support/occt_surface_judge.h"


namespace {

constexpr int32_t kPatchPoles = 20;

std::vector<double> UniformKnots(int32_t count) {
  std::vector<double> k(4, 0.0);
  for (int32_t i = 1; i < count - 3; ++i) k.push_back(double(i) / (count - 3));
  k.insert(k.end(), 4, 1.0);
  return k;
}

double PatchHeight(int32_t i, int32_t j) {
  std::mt19937 rng(uint32_t(i * 131 + j));
  return std::uniform_real_distribution<double>(-5.0, 5.0)(rng);
}

NurbsSurface_t* MakeOurs(int32_t shape) {
  NlibContext* ctx = NlibDefaultContext();
  NurbsSurface_t* s = nullptr;
  Vec3_t c{0, 0, 0}, z{0, 0, 1};
  if (shape == 0) {
    NlibSurfaceSphere(ctx, &c, 50.0, &s);
  } else if (shape == 1) {
    NlibSurfaceTorus(ctx, &c, &z, 30.0, 10.0, &s);
  } else {
    std::vector<double> knots = UniformKnots(kPatchPoles), points, weights;
    for (int32_t j = 0; j < kPatchPoles; ++j) {
      for (int32_t i = 0; i < kPatchPoles; ++i) {
        points.insert(points.end(), {i * 5.0, j * 5.0, PatchHeight(i, j)});
        weights.push_back(1.0);
      }
    }
    const int32_t flags[2] = {0, 0};
    NlibSurfaceFromArrays(ctx, 3, 3, int32_t(knots.size()), knots.data(), int32_t(knots.size()), knots.data(),
                          kPatchPoles, kPatchPoles, points.data(), weights.data(), flags, flags, 0, &s);
  }
  return s;
}


// The tries and the step by which the tolerance giving Open CASCADE's
// measured deviation is sought.
constexpr int32_t kEqualDeviationTries = 6;
constexpr double kEqualDeviationShrink = 0.9;

struct OurMesh {
  int32_t triangles = 0;
  double seconds = 0.0;
  double deviation = 0.0;  // measured on a share of the triangles
};

// One mesh at the tolerance, timed and measured.
OurMesh MeshAt(NurbsSurface_t* surface, double tol) {
  OurMesh out;
  QTree_t* root = nullptr;
  Mesh_t* mesh = nullptr;
  const auto t0 = std::chrono::steady_clock::now();
  if (SurfaceQtreeCreate(tol, surface, &root) == ERR_OK &&
      SurfaceMeshQtree(u"FaceMesh", surface, root, &mesh) == ERR_OK) {
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    out.triangles = mesh->triangleCount;
    out.deviation = occtjudge::MeshDeviation(mesh, surface->surface, std::max(1, mesh->triangleCount / 2000));
  }
  MeshFree(&mesh);
  QtreeFree(&root);
  return out;
}

// range(0): 0 sphere, 1 torus, 2 bicubic patch; range(1): tolerance
// exponent (2 or 3).
void BM_MeshSurface(benchmark::State& state) {
  const int32_t shape = int32_t(state.range(0));
  const double tol = std::pow(10.0, -double(state.range(1)));
  NurbsSurface_t* surface = MakeOurs(shape);
  double ours = 0;
  int64_t ourTriangles = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    QTree_t* root = nullptr;
    Mesh_t* mesh = nullptr;
    if (SurfaceQtreeCreate(tol, surface, &root) != ERR_OK ||
        SurfaceMeshQtree(u"FaceMesh", surface, root, &mesh) != ERR_OK) {
      state.SkipWithError("meshing failed");
      break;
    }
    auto t1 = std::chrono::steady_clock::now();
    ourTriangles = mesh->triangleCount;
    MeshFree(&mesh);
    QtreeFree(&root);
    ours += std::chrono::duration<double>(t1 - t0).count();
  }
  state.counters["triangles"] = double(ourTriangles);
  state.counters["triangles_per_s"] =
      benchmark::Counter(double(ourTriangles) * double(state.iterations()) / std::max(ours, 1e-12));
  // Open CASCADE on a face of the same surface, and both meshes measured.
  occtjudge::SurfaceDistance distance(surface->surface);
  const TopoDS_Face face = BRepBuilderAPI_MakeFace(distance.Surface(), 1e-7);
  const auto t0 = std::chrono::steady_clock::now();
  BRepMesh_IncrementalMesh occtMesh(face, tol, false, 0.5, false);
  const double theirs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  TopLoc_Location where;
  const Handle(Poly_Triangulation) tri = BRep_Tool::Triangulation(face, where);
  const int32_t occtTriangles = tri.IsNull() ? 0 : tri->NbTriangles();
  double occtWorst = 0.0;
  for (int32_t t = 1; t <= occtTriangles; t += std::max(1, occtTriangles / 2000)) {
    int32_t a, b, c;
    tri->Triangle(t).Get(a, b, c);
    const gp_Pnt p[3] = {tri->Node(a), tri->Node(b), tri->Node(c)};
    for (int32_t k = 0; k < 3; ++k) {
      const gp_Pnt m((p[k].XYZ() + p[(k + 1) % 3].XYZ()) / 2);
      occtWorst = std::max(occtWorst, distance(m.X(), m.Y(), m.Z(), occtWorst));
    }
    const gp_Pnt g((p[0].XYZ() + p[1].XYZ() + p[2].XYZ()) / 3);
    occtWorst = std::max(occtWorst, distance(g.X(), g.Y(), g.Z(), occtWorst));
  }
  const OurMesh atTolerance = MeshAt(surface, tol);
  state.counters["deviation"] = atTolerance.deviation / tol;
  // Ours at the deviation Open CASCADE measures: the tolerance raised by
  // the ratio of the two deviations, lowered again while ours lies above.
  double equalTol = tol * std::max(1.0, occtWorst / std::max(atTolerance.deviation, 1e-12));
  OurMesh atEqual = MeshAt(surface, equalTol);
  for (int32_t k = 0; k < kEqualDeviationTries && atEqual.deviation > occtWorst && equalTol > tol; ++k) {
    equalTol = std::max(tol, equalTol * kEqualDeviationShrink);
    atEqual = MeshAt(surface, equalTol);
  }
  state.counters["equal_deviation_triangles"] = double(atEqual.triangles);
  state.counters["equal_deviation_triangle_ratio"] = double(atEqual.triangles) / std::max(1, occtTriangles);
  state.counters["equal_deviation_time_ratio"] = atEqual.seconds / std::max(theirs, 1e-12);
  state.counters["occt_triangles"] = double(occtTriangles);
  state.counters["occt_deviation"] = occtWorst / tol;
  state.counters["triangle_ratio"] = double(ourTriangles) / std::max(1, occtTriangles);
  state.counters["time_ratio"] = ours / double(state.iterations()) / std::max(theirs, 1e-12);
  NlibSurfaceFree(nullptr, surface);
  NlibDefaultContextClose();
}
BENCHMARK(BM_MeshSurface)->ArgsProduct({{0, 1, 2}, {2, 3}})->Unit(benchmark::kMillisecond);

}  // namespace
