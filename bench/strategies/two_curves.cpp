// Passes between two curves and valley passes along the band.
//
// TwoCurvesPattern (passes along the band, one-way) on two curves of 10,000
// points at 1,000 passes, beside a bare loop in the same run that resamples
// the same curves into the same count and interpolates them linearly into
// as many trace points (TraceAddPoint): the pattern should stay within 3
// times the loop. Two shapes: straight lines and wavy polylines.
//
// ValleyMeshAlong on one group of 1,000 valley traces, beside the same
// number of MeshPlaneSection calls on the built strip mesh: within 2 times.
// Two shapes: traces of 8 and of 32 vertices.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/geomath.h"
#include "base/ring.h"
#include "mesh/MeshSection.h"
#include "mesh/mesh.h"
#include "position/Proj.h"
#include "strategies/TA2Curves.h"
#include "strategies/TA2CurvesValley.h"
#include "tests/support/mesh_fixtures.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/traceMeasure.h"
#include "trace/traceResample.h"

namespace {

constexpr int kCurvePoints = 10000;
constexpr int kPasses = 1000;
constexpr double kBand = 100.0;

// Two curves of kCurvePoints points, kBand apart in y; shape 0 straight,
// 1 wavy. Both about 2 x kBand long.
TraceListNode_t* BenchCurves(int shape) {
  TraceListNode_t* list = nullptr;
  for (int c = 0; c < 2; ++c) {
    Trace_t* t = nullptr;
    for (int i = 0; i < kCurvePoints; ++i) {
      const double x = 200.0 * i / (kCurvePoints - 1);
      const double y = c * kBand + (shape == 0 ? 0.0 : 3.0 * std::sin(x * (0.1 + 0.05 * c)));
      const Vec3_t p{x, y, shape == 0 ? 0.0 : std::cos(x * 0.07)};
      if (TraceAddPoint(&p, &t) != ERR_OK) std::abort();
    }
    if (TraceListAppend(t, &list) != ERR_OK) std::abort();
  }
  return list;
}

// A stepover giving kPasses passes: the widest rung about kBand (straight).
double BenchStep() { return kBand / (kPasses + 0.5); }

void BM_TwoCurvesPattern(benchmark::State& state) {
  TraceListNode_t* curves = BenchCurves(static_cast<int>(state.range(0)));
  const double s = BenchStep();
  int64_t points = 0;
  for (auto _ : state) {
    TraceListNode_t* out = nullptr;
    if (TwoCurvesPattern(0.01, 1, TWO_CURVES_ALONG, s, curves, &out) != ERR_OK) std::abort();
    state.PauseTiming();
    for (TraceListNode_t* n = out; n != nullptr;) {
      points += RingCount(n->trace);
      n = TraceListNext(n);
      if (n == out) break;
    }
    TraceFreeList(&out);
    state.ResumeTiming();
  }
  state.counters["pass points/s"] = benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate);
  TraceFreeList(&curves);
}
BENCHMARK(BM_TwoCurvesPattern)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The bare loop: the same resampling, then every pass point interpolated
// and appended with TraceAddPoint.
void BM_TwoCurvesBareLoop(benchmark::State& state) {
  TraceListNode_t* curves = BenchCurves(static_cast<int>(state.range(0)));
  const double s = BenchStep();
  int64_t points = 0;
  for (auto _ : state) {
    double la = 0, lb = 0;
    Trace_t* a = nullptr;
    Trace_t* b = nullptr;
    TraceLength(curves->trace, &la);
    TraceLength(TraceListNext(curves)->trace, &lb);
    const int32_t count = static_cast<int32_t>(std::trunc(std::max(la, lb) / s)) + 1;
    TraceResample(curves->trace, nullptr, &count, &a);
    TraceResample(TraceListNext(curves)->trace, nullptr, &count, &b);
    std::vector<Vec3_t> pa, pb;
    RingNode_t* n = a->nodes;
    do {
      pa.push_back(TraceVertexPos(TraceNodeVertex(n)));
      n = RingNodeNext(n);
    } while (n != a->nodes);
    n = b->nodes;
    do {
      pb.push_back(TraceVertexPos(TraceNodeVertex(n)));
      n = RingNodeNext(n);
    } while (n != b->nodes);
    double widest = 0;
    for (size_t i = 0; i < pa.size(); ++i) widest = std::max(widest, geo::Dist(pa[i], pb[i]));
    const int c = std::max(1, static_cast<int>(std::trunc(widest / s)));
    TraceListNode_t* out = nullptr;
    for (int k = 0; k <= c; ++k) {
      Trace_t* pass = nullptr;
      for (size_t i = 0; i < pa.size(); ++i) {
        const Vec3_t p = geo::AddScaled(pa[i], geo::Sub(pb[i], pa[i]), static_cast<double>(k) / c);
        TraceAddPoint(&p, &pass);
      }
      TraceListAppend(pass, &out);
    }
    state.PauseTiming();
    points += static_cast<int64_t>(c + 1) * static_cast<int64_t>(pa.size());
    TraceFreeList(&out);
    RingDestroy(&a);
    RingDestroy(&b);
    state.ResumeTiming();
  }
  state.counters["pass points/s"] = benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate);
  TraceFreeList(&curves);
}
BENCHMARK(BM_TwoCurvesBareLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// ---- Valley passes along the band -------------------------------------------

constexpr int kValleyTraces = 1000;

// One group of kValleyTraces traces across a valley, each in its own plane
// x = const, `vertices` vertices each.
TraceListListNode_t* BenchValley(int vertices) {
  TraceListNode_t* list = nullptr;
  for (int t = 0; t < kValleyTraces; ++t) {
    const double x = 0.5 * t;
    Trace_t* trace = nullptr;
    for (int i = 0; i < vertices; ++i) {
      const double y = 60.0 * i / (vertices - 1);
      const Vec3_t p{x, y, 0.02 * (y - 30) * (y - 30) + 0.01 * x + 0.2 * std::sin(x)};
      if (TraceAddPoint(&p, &trace) != ERR_OK) std::abort();
    }
    TraceFirstVertex(trace)->auxDir0 = {0, 0, 1};
    TraceLastVertex(trace)->auxDir1 = {0, 1, 0};
    if (TraceListAppend(trace, &list) != ERR_OK) std::abort();
  }
  auto* group = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
  group->traces = list;
  TraceListListNode_t* groups = nullptr;
  BsListAppendTyped(group, &groups);
  return groups;
}

struct ValleyBenchSetup {
  meshtest::GeomPtr part;
  ProjSetup_t* setup = nullptr;
  ValleyBenchSetup() {
    part = meshtest::GeomOf(meshtest::BuiltBox({0, 0, -20}, {1, 1, -19}));
    MTool_t* tool = nullptr;
    if (MToolCreate(u"Ball", 1, 2.0, 1.0, 40, 80, 0, 0, 0, 0, -1, 0, 0, 0, 0, nullptr, &tool) != ERR_OK ||
        ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.005, 0.005, 0.0, tool, part.get(), &setup) != ERR_OK)
      std::abort();
  }
  ~ValleyBenchSetup() { ProjSetupFree(&setup); }
};

void BM_ValleyMeshAlong(benchmark::State& state) {
  ValleyBenchSetup scene;
  for (auto _ : state) {
    state.PauseTiming();
    TraceListListNode_t* groups = BenchValley(static_cast<int>(state.range(0)));
    state.ResumeTiming();
    if (ValleyMeshAlong(nullptr, TWO_CURVES_LINK_AS_IS, 5.0, scene.setup, &groups) != ERR_OK) std::abort();
    state.PauseTiming();
    TraceListListFree(&groups);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ValleyMeshAlong)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The same number of plane sections on the built mesh.
void BM_ValleyMeshSections(benchmark::State& state) {
  TraceListListNode_t* groups = BenchValley(static_cast<int>(state.range(0)));
  const int32_t capacity = ValleyMeshTriangleEstimate(groups);
  Mesh_t* mesh = nullptr;
  if (MeshCreate(kValleyMeshName, &capacity, &mesh) != ERR_OK ||
      ValleyMeshBuild(nullptr, groups->traces, mesh) != ERR_OK)
    std::abort();
  for (auto _ : state) {
    const TraceListNode_t* n = groups->traces;
    do {
      const Vec3_t a = TraceVertexPos(TraceFirstVertex(n->trace));
      const Vec3_t b = TraceVertexPos(TraceLastVertex(n->trace));
      const Vec3_t normal{-1, 0, 0};
      TraceListNode_t* cuts = nullptr;
      if (MeshPlaneSection(&a, &b, &normal, mesh, 0.005, 1, 0, &cuts) != ERR_OK) std::abort();
      TraceFreeList(&cuts);
      n = TraceListNext(n);
    } while (n != groups->traces);
  }
  MeshFree(&mesh);
  TraceListListFree(&groups);
}
BENCHMARK(BM_ValleyMeshSections)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
