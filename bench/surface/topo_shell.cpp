// The whole-shell operations a part geometry runs on every B-rep it holds:
// the deep copy, the validity check and the release, on shells of 1,000 and
// 10,000 registered faces (a grid of bilinear patches, each bounded by a loop
// of four trims on edges shared by position at the grid's corners). The
// growth from 1,000 to 10,000 faces should stay close to linear.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include "surface/NurbsContext.h"
#include "surface/NurbsCurve.h"
#include "surface/NurbsPrimitive.h"
#include "surface/NurbsSurface.h"
#include "surface/Shell.h"
#include "surface/TopoCopy.h"
#include "surface/TopoEdit.h"

namespace {

NurbsCurve_t* Line(const Vec3_t& a, const Vec3_t& b, NlibContext* ctx) {
  const double knots[4] = {0, 0, 1, 1};
  const double points[6] = {a.x, a.y, a.z, b.x, b.y, b.z};
  const double weights[2] = {1, 1};
  NurbsCurve_t* c = nullptr;
  NlibCurveFromArrays(ctx, 1, 4, knots, 2, points, weights, 0, 0, 0, &c);
  return c;
}

void Append(Ring_t** list, void* item) {
  if (*list == nullptr) RingCreate(sizeof(void*), list);
  RingAdd(*list, &item);
}

// One shell per size, built once and kept for the program's life. The records
// are entered the way registration leaves them (every face's surface, loop,
// edges, trims and curves in the shell's lists, the faces' corners merged into
// one vertex record per grid point), but appended directly: the add family's
// membership test makes registering n faces cost n squared, which is not what
// is measured here.
Shell_t* GridShell(int faces) {
  static std::map<int, Shell_t*> shells;
  Shell_t*& s = shells[faces];
  if (s != nullptr) return s;
  TopoShellCreate(&s);
  NlibContextCreate(&s->context);
  NlibContext* ctx = s->context;
  const int side = static_cast<int>(std::lround(std::sqrt(static_cast<double>(faces))));
  const int rows = (faces + side - 1) / side;
  auto height = [](int i, int j) { return 0.25 * std::sin(0.3 * i + 0.2 * j); };
  std::vector<ShellVertex_t*> grid(static_cast<size_t>((side + 1) * (rows + 1)), nullptr);
  auto corner = [&](int i, int j) {
    ShellVertex_t*& v = grid[static_cast<size_t>(j * (side + 1) + i)];
    if (v == nullptr) {
      const Vec3_t p{double(i), double(j), height(i, j)};
      TopoVertexCreate(&p, nullptr, &v);
      Append(&s->vertices, v);
    }
    return v;
  };
  for (int k = 0; k < faces; ++k) {
    const int i = k % side, j = k / side;
    ShellVertex_t* v[4] = {corner(i, j), corner(i + 1, j), corner(i + 1, j + 1), corner(i, j + 1)};
    const Vec3_t p1 = v[0]->position, p2 = v[1]->position, p3 = v[2]->position, p4 = v[3]->position;
    auto* surface = static_cast<NurbsSurface_t*>(std::calloc(1, sizeof(NurbsSurface_t)));
    NlibSurfaceBilinear(&p1, &p2, &p3, &p4, surface);
    ShellFace_t* f = nullptr;
    TopoFaceCreate(surface, &f);
    const Vec3_t param[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    Ring_t* edges = nullptr;
    Ring_t* trims = nullptr;
    for (int e = 0; e < 4; ++e) {
      const int n = (e + 1) % 4;
      ShellEdge_t* edge = nullptr;
      NurbsCurve_t* curve = Line(v[e]->position, v[n]->position, ctx);
      TopoEdgeCreate(curve, v[e], v[n], &edge);
      ShellTrim_t* trim = nullptr;
      NurbsCurve_t* parCurve = Line(param[e], param[n], ctx);
      TopoTrimCreate(parCurve, &trim);
      Append(&edges, edge);
      Append(&trims, trim);
      Append(&s->edges, edge);
      Append(&s->edgeCurves, curve);
      Append(&s->trims, trim);
      Append(&s->parCurves, parCurve);
    }
    ShellLoop_t* loop = nullptr;
    TopoLoopCreate(edges, trims, &loop);
    loop->type = SHELL_LOOP_OUTER;
    TopoFaceAddLoop(loop, f);
    f->shell = s;
    Append(&s->loops, loop);
    Append(&s->surfaces, surface);
    Append(&s->faces, f);
  }
  return s;
}

void BM_TopoShellCopy(benchmark::State& state) {
  const Shell_t* source = GridShell(static_cast<int>(state.range(0)));
  // One copy made and freed first, so that the allocator's first touch of
  // fresh pages is not what a single timed run of the large shell measures.
  Shell_t* warm = nullptr;
  TopoShellCopy(source, &warm);
  TopoShellFree(&warm);
  for (auto _ : state) {
    Shell_t* copy = nullptr;
    TopoShellCopy(source, &copy);
    state.PauseTiming();
    TopoShellFree(&copy);
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
  state.counters["faces/s"] = benchmark::Counter(static_cast<double>(state.range(0)) * state.iterations(),
                                                 benchmark::Counter::kIsRate);
}

void BM_ShellValidate(benchmark::State& state) {
  // A copy, so that the check may rewrite it; a valid grid stays as it is.
  Shell_t* shell = nullptr;
  TopoShellCopy(GridShell(static_cast<int>(state.range(0))), &shell);
  for (auto _ : state) benchmark::DoNotOptimize(ShellValidate(shell));
  state.counters["faces left"] = ShellFaceCount(shell);
  TopoShellFree(&shell);
  state.SetComplexityN(state.range(0));
  state.counters["faces/s"] = benchmark::Counter(static_cast<double>(state.range(0)) * state.iterations(),
                                                 benchmark::Counter::kIsRate);
}

void BM_TopoShellFree(benchmark::State& state) {
  const Shell_t* source = GridShell(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    Shell_t* copy = nullptr;
    TopoShellCopy(source, &copy);
    state.ResumeTiming();
    TopoShellFree(&copy);
  }
  state.SetComplexityN(state.range(0));
  state.counters["faces/s"] = benchmark::Counter(static_cast<double>(state.range(0)) * state.iterations(),
                                                 benchmark::Counter::kIsRate);
}

BENCHMARK(BM_TopoShellCopy)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_ShellValidate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_TopoShellFree)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
