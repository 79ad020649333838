// Flat meshes of a region with ten holes of growing corner counts (up to a
// hundred corners each, the outer boundary four times as many).
#include <benchmark/benchmark.h>

#include <cmath>

#include "surface/NlibMesh.h"
#include "trace/tracenest.h"

namespace {

Trace_t* Star(double cx, double cy, double radius, int corners, int seed) {
  Trace_t* t = nullptr;
  for (int i = 0; i <= corners; ++i) {
    const int k = i % corners;
    const double a = 2 * M_PI * (k + 0.4 * std::sin(k * 7.1 + seed)) / corners;
    const double r = radius * (0.85 + 0.15 * std::cos(k * 3.3 + seed));
    const Vec3_t p{cx + r * std::cos(a), cy + r * std::sin(a), 0};
    TraceAddPoint(&p, &t);
  }
  return t;
}

void BM_NlibMeshPlanarRegion(benchmark::State& state) {
  const int corners = static_cast<int>(state.range(0));
  TraceListNode_t* list = nullptr;
  TraceListAppend(Star(0, 0, 100, 4 * corners, 0), &list);
  for (int h = 0; h < 10; ++h) TraceListAppend(Star(-50 + 25 * (h % 5), h < 5 ? -20 : 20, 9, corners, h + 1), &list);
  TraceNestNode_t* nest = nullptr;
  TraceNestFromList(list, &nest);
  TraceNestBuild(&nest);
  Box_t box;
  TraceListBox(list, &box);
  for (auto _ : state) {
    Mesh_t* mesh = nullptr;
    benchmark::DoNotOptimize(NlibMeshPlanarRegion(0.01, nest, &box, &mesh));
    MeshFree(&mesh);
  }
  TraceNestFree(&nest);
  TraceFreeList(&list);
}

BENCHMARK(BM_NlibMeshPlanarRegion)->Arg(10)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
