// The outline of silhouettes of 100, 1,000 and 2,000 nested traces (an outer
// wavy ring, holes on a grid inside it, every other hole with an island; 20
// to 200 segments each, a share of them arcs; in shuffled order and mixed
// orientation), beside Clipper's PolyTree of the same flattened paths (an
// even-odd union) in the same run. Goal: at most 3 times Clipper; "ratio" is
// reported for every count and "us_per_trace" shows the growth.
//
// The cylinder test of a boss on polygons of 100 vertices in a tilted plane:
// queries per second.
#include <benchmark/benchmark.h>

#include <clipper.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "base/array.h"
#include "base/ring.h"
#include "base/vec.h"
#include "features/MachBossFeature.h"
#include "features/MachSilhouetteFeature.h"
#include "trace/trace.h"
#include "trace/tracePolyline.h"

namespace {

constexpr double kOutlineChord = 1e-3;
constexpr double kOutlineScale = 1e6;

// A closed wavy ring of `segments` segments about (cx, cy): radius r with a
// ripple, every third segment an arc bulging outwards.
Trace_t* WavyRing(double cx, double cy, double r, int segments, double phase, bool ccw) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  const int corners = std::max(3, (segments * 3) / 4);
  for (int i = 0; i <= corners; ++i) {
    const int k = i % corners;
    const double a = kTwoPi * k / corners * (ccw ? 1 : -1);
    const double rr = r * (1.0 + 0.05 * std::sin(5 * a + phase));
    TraceVertex_t v{};
    v.x = cx + rr * std::cos(a);
    v.y = cy + rr * std::sin(a);
    TraceAddVertex(t, &v);
    if (i < corners && i % 3 == 0) {
      const double b = a + (ccw ? 1 : -1) * kPi / corners;
      TraceVertex_t arc{};
      arc.x = cx + rr * 1.01 * std::cos(b);
      arc.y = cy + rr * 1.01 * std::sin(b);
      arc.flags = TRACE_VF_ARC;
      TraceAddVertex(t, &arc);
    }
  }
  return t;
}

struct OutlineInput {
  TraceListNode_t* list = nullptr;
  ClipperLib::Paths paths;
  int count = 0;
  explicit OutlineInput(int traces) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> segs(20, 200);
    std::uniform_real_distribution<double> phase(0, kTwoPi);
    std::vector<Trace_t*> all;
    // Holes with islands come in pairs: 2 of every 3 further traces.
    const int holes = std::max(1, ((traces - 1) * 2) / 3);
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(holes))));
    const double pitch = 10.0;
    const double half = side * pitch / 2;
    all.push_back(WavyRing(0, 0, half * 1.6, 200, 0, true));
    for (int h = 0; h < holes && static_cast<int>(all.size()) < traces; ++h) {
      const double cx = -half + pitch * (h % side + 0.5), cy = -half + pitch * (h / side + 0.5);
      all.push_back(WavyRing(cx, cy, 3.5, segs(rng), phase(rng), rng() % 2 == 0));
      if (h % 2 == 0 && static_cast<int>(all.size()) < traces) {
        all.push_back(WavyRing(cx, cy, 1.5, segs(rng), phase(rng), rng() % 2 == 0));
      }
    }
    std::shuffle(all.begin(), all.end(), rng);
    for (Trace_t* t : all) {
      Array_t* pts = nullptr;
      TracePolylinePoints(kOutlineChord, t, &pts);
      ClipperLib::Path path;
      for (int i = 0; i + 1 < ArrayCount(pts); ++i) {
        const Vec3_t& p = *static_cast<const Vec3_t*>(ArrayAt(pts, i));
        path.emplace_back(static_cast<ClipperLib::cInt>(std::llround(p.x * kOutlineScale)),
                          static_cast<ClipperLib::cInt>(std::llround(p.y * kOutlineScale)));
      }
      ArrayFree(pts);
      paths.push_back(path);
      TraceListAppend(t, &list);
    }
    count = static_cast<int>(all.size());
  }
};

void BM_SilhouetteOutlineVsClipper(benchmark::State& state) {
  OutlineInput in(static_cast<int>(state.range(0)));
  const Vec3_t up{0, 0, 1};
  CMachSilhouetteFeature sil(in.list, 1.0, &up);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    Trace_t* outline = nullptr;
    if (sil.GetOutline(nullptr, &outline) != ERR_OK) state.SkipWithError("no outline");
    const auto t1 = std::chrono::steady_clock::now();
    ClipperLib::Clipper clip;
    clip.AddPaths(in.paths, ClipperLib::ptSubject, true);
    ClipperLib::PolyTree tree;
    clip.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    const auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(tree.Total());
    RingDestroy(&outline);
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["traces"] = in.count;
  state.counters["ours_ms"] = ours * 1e3 / n;
  state.counters["clipper_ms"] = theirs * 1e3 / n;
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
  state.counters["us_per_trace"] = ours * 1e6 / n / in.count;
}
BENCHMARK(BM_SilhouetteOutlineVsClipper)->Arg(100)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_BossCylinderTest(benchmark::State& state) {
  const int vertices = static_cast<int>(state.range(0));
  const Vec3_t n{0.2, -0.3, 0.93};
  const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  const Vec3_t z{n.x / len, n.y / len, n.z / len};
  Mat3_t axes{};
  Mat3FromZAxis(&z, &axes);
  const Vec3_t x{axes.m[0], axes.m[1], axes.m[2]}, y{axes.m[3], axes.m[4], axes.m[5]};
  Trace_t* t = nullptr;
  TraceCreate(&t);
  for (int i = 0; i <= vertices; ++i) {
    const double a = kTwoPi * (i % vertices) / vertices;
    const double u = 2.0 * std::cos(a), v = 2.0 * std::sin(a);
    const Vec3_t p{5 + u * x.x + v * y.x, 6 + u * x.y + v * y.y, 7 + u * x.z + v * y.z};
    TraceAddPoint(&p, &t);
  }
  CMachBossFeature boss(t, 4.0, &z);
  int found = 0;
  for (auto _ : state) {
    double r = 0, h = 0;
    found += boss.GetCylinder(1e-6, &r, &h) ? 1 : 0;
    benchmark::DoNotOptimize(r);
  }
  state.counters["cylinders"] = found == static_cast<int>(state.iterations()) ? 1 : 0;
  state.counters["queries_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BossCylinderTest)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
