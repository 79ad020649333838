// Global interpolation (N_fitgca, cubic, chord-length parameters) through
// 1,000, 10,000 and 100,000 points of a wavy space curve, beside Open
// CASCADE's GeomAPI_Interpolate on the same points ("ratio" = our time / Open
// CASCADE's). The time per point ("ours_ns_per_point") must stay flat as the
// count grows: the banded solve is linear.
#include <GeomAPI_Interpolate.hxx>
#include <Geom_BSplineCurve.hxx>
#include <TColgp_HArray1OfPnt.hxx>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "nurbs/Nlib.h"
#include "tests/support/nurbs_judge.h"

namespace {

using nurbs_judge::Context;

std::vector<NlibVec_t> WavyPoints(int32_t count) {
  std::vector<NlibVec_t> pts(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    double s = 0.01 * i;
    pts[i] = {s, std::sin(3.0 * s) + 0.1 * std::cos(17.0 * s), 0.5 * std::cos(5.0 * s)};
  }
  return pts;
}

void BM_InterpolateCubic(benchmark::State& state) {
  const int32_t count = int32_t(state.range(0));
  std::vector<NlibVec_t> pts = WavyPoints(count);
  Handle(TColgp_HArray1OfPnt) occPts = new TColgp_HArray1OfPnt(1, count);
  for (int32_t i = 0; i < count; ++i) occPts->SetValue(i + 1, gp_Pnt(pts[i].x, pts[i].y, pts[i].z));
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    Context ctx;
    NlibCurve_t* curve = S_getcus(ctx.get());
    auto t0 = std::chrono::steady_clock::now();
    NlibStatus st = N_fitgca(pts.data(), count - 1, count - 1, 3, 2, curve, ctx.get());
    auto t1 = std::chrono::steady_clock::now();
    GeomAPI_Interpolate interp(occPts, Standard_False, 1e-12);
    interp.Perform();
    auto t2 = std::chrono::steady_clock::now();
    if (st != NLIB_OK || !interp.IsDone()) {
      state.SkipWithError("interpolation failed");
      break;
    }
    benchmark::DoNotOptimize(interp.Curve());
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["ours_ms"] = benchmark::Counter(ours * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["occt_ms"] = benchmark::Counter(theirs * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["ours_ns_per_point"] =
      benchmark::Counter(ours * 1e9 / count, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_InterpolateCubic)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

