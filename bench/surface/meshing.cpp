// Meshing of whole surfaces: SurfaceQtreeCreate plus SurfaceMeshQtree of a
// sphere of radius 50, a torus (30, 10) and a bicubic 20 x 20 patch at chord
// tolerances 0.01 and 0.001: triangles and triangles per second.
// Open CASCADE's BRepMesh_IncrementalMesh is not run beside it: every BRep
// header of the installed OCCT 7.6.3 development package includes
// NCollection_AliasedArray.hxx, which the package does not ship.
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
  NlibSurfaceFree(nullptr, surface);
  NlibDefaultContextClose();
}
BENCHMARK(BM_MeshSurface)->ArgsProduct({{0, 1, 2}, {2, 3}})->Unit(benchmark::kMillisecond);

}  // namespace
