// The whole-shell operations a part geometry runs on every B-rep it holds:
// the deep copy, the validity check and the release, on shells of 1,000 and
// 10,000 registered faces (a grid of bilinear patches, each bounded by a loop
// of four trims on edges shared by position at the grid's corners). The
// growth from 1,000 to 10,000 faces should stay close to linear.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>

#include "surface/NurbsContext.h"
#include "surface/NurbsCurve.h"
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

ShellFace_t* GridFace(double x, double y, NlibContext* ctx) {
  Box_t box{{x, y, 0}, {x + 1, y + 1, 0.25 * std::sin(x + y)}};
  NurbsSurface_t* s = nullptr;
  NlibSurfaceRectangle(ctx, &box, &s);
  ShellFace_t* f = nullptr;
  TopoFaceCreate(s, &f);
  const Vec3_t model[4] = {{x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, box.max[2]}, {x, y + 1, 0}};
  const Vec3_t param[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  ShellVertex_t* v[4] = {};
  for (int i = 0; i < 4; ++i) TopoVertexCreate(&model[i], nullptr, &v[i]);
  Ring_t* edges = nullptr;
  Ring_t* trims = nullptr;
  RingCreate(sizeof(void*), &edges);
  RingCreate(sizeof(void*), &trims);
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    ShellEdge_t* e = nullptr;
    TopoEdgeCreate(Line(model[i], model[j], ctx), v[i], v[j], &e);
    ShellTrim_t* t = nullptr;
    TopoTrimCreate(Line(param[i], param[j], ctx), &t);
    RingAdd(edges, &e);
    RingAdd(trims, &t);
  }
  ShellLoop_t* loop = nullptr;
  TopoLoopCreate(edges, trims, &loop);
  loop->type = SHELL_LOOP_OUTER;
  TopoFaceAddLoop(loop, f);
  return f;
}

// One shell per size, built once and kept for the program's life.
Shell_t* GridShell(int faces) {
  static std::map<int, Shell_t*> shells;
  Shell_t*& s = shells[faces];
  if (s != nullptr) return s;
  TopoShellCreate(&s);
  NlibContextCreate(&s->context);
  const int side = static_cast<int>(std::lround(std::sqrt(static_cast<double>(faces))));
  for (int i = 0; i < faces; ++i) TopoShellAddFace(GridFace(i % side, i / side, s->context), s);
  return s;
}

void BM_TopoShellCopy(benchmark::State& state) {
  const Shell_t* source = GridShell(static_cast<int>(state.range(0)));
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
