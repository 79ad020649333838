// Arc lengths of a long curve: N_gprcle of a cubic of 200 poles (rational
// and not), over its whole domain and over 1,000 random pieces of it, at the
// relative tolerance 1e-10, beside Open CASCADE's
// GCPnts_AbscissaPoint::Length on the same curve and intervals with the
// same tolerance. "ratio" = our time / Open CASCADE's (the goal: within 2);
// "max_rel_diff" the largest relative difference of the two lengths over
// the intervals. The planar offset of a 200-pole cubic at two tolerances
// shows what N_appocp costs as the accuracy grows.
#include <GCPnts_AbscissaPoint.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "nurbs/Nlib.h"
#include "tests/support/nurbs_judge.h"
#include "tests/support/nurbs_occt.h"

namespace {

using namespace nurbs_judge;

constexpr int32_t kPoles = 200;
constexpr int32_t kPieces = 1000;
constexpr double kLengthTol = 1e-10;

Curve LongCubic(bool rational, bool flat) {
  std::mt19937 rng(200);
  Curve c;
  c.p = 3;
  c.dim = flat ? 2 : 3;
  c.knots.assign(4, 0.0);
  for (int32_t i = 1; i < kPoles - 3; ++i) c.knots.push_back(double(i) / (kPoles - 3));
  c.knots.insert(c.knots.end(), 4, 1.0);
  // Poles marching along x with random sideways steps, as a long contour.
  std::uniform_real_distribution<double> side(-3.0, 3.0), w(0.5, 2.0);
  for (int32_t i = 0; i < kPoles; ++i) {
    const double weight = rational ? w(rng) : 1.0;
    const double z = flat ? 0.0 : side(rng);
    c.poles.push_back({weight * 2.0 * i, weight * side(rng), weight * z, weight});
  }
  return c;
}

// The whole domain first, then random pieces.
std::vector<std::pair<double, double>> Intervals() {
  std::mt19937 rng(201);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<std::pair<double, double>> out{{0.0, 1.0}};
  for (int32_t k = 0; k < kPieces; ++k) {
    double a = unit(rng), b = unit(rng);
    if (a > b) std::swap(a, b);
    out.push_back({a, b});
  }
  return out;
}

void RunLength(benchmark::State& state, bool rational) {
  NlibContext ctx{};
  N_inurbs(&ctx);
  const Curve judge = LongCubic(rational, false);
  NlibCurve_t* curve = MakeCurve(judge, &ctx);
  GeomAdaptor_Curve adaptor(nurbs_occt::OcctCurve(judge));
  const std::vector<std::pair<double, double>> intervals = Intervals();
  std::vector<double> ours(intervals.size()), theirs(intervals.size());
  double oursSeconds = 0.0, theirSeconds = 0.0;
  int64_t failed = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t k = 0; k < intervals.size(); ++k) {
      failed += N_gprcle(curve, kLengthTol, intervals[k].first, intervals[k].second, kNlibLengthGauss, &ours[k]) !=
                        NLIB_OK
                    ? 1
                    : 0;
    }
    const auto t1 = std::chrono::steady_clock::now();
    for (size_t k = 0; k < intervals.size(); ++k) {
      theirs[k] = GCPnts_AbscissaPoint::Length(adaptor, intervals[k].first, intervals[k].second, kLengthTol);
    }
    const auto t2 = std::chrono::steady_clock::now();
    oursSeconds += std::chrono::duration<double>(t1 - t0).count();
    theirSeconds += std::chrono::duration<double>(t2 - t1).count();
    benchmark::DoNotOptimize(ours.data());
    benchmark::DoNotOptimize(theirs.data());
  }
  double worst = 0.0;
  for (size_t k = 0; k < intervals.size(); ++k) {
    worst = std::max(worst, std::fabs(ours[k] - theirs[k]) / std::max(theirs[k], 1e-300));
  }
  state.counters["ours_ms"] = benchmark::Counter(oursSeconds * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["occt_ms"] = benchmark::Counter(theirSeconds * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = theirSeconds > 0.0 ? oursSeconds / theirSeconds : 0.0;
  state.counters["max_rel_diff"] = worst;
  state.counters["whole_length"] = ours[0];
  state.counters["failed"] = double(failed);
  N_enurbs(&ctx);
}

void BM_ArcLengthCubic200(benchmark::State& state) { RunLength(state, false); }
BENCHMARK(BM_ArcLengthCubic200)->Unit(benchmark::kMillisecond);

void BM_ArcLengthRationalCubic200(benchmark::State& state) { RunLength(state, true); }
BENCHMARK(BM_ArcLengthRationalCubic200)->Unit(benchmark::kMillisecond);

// The offset by 1 of the flat 200-pole cubic at tolerance 10^-range; "poles"
// counts the result's poles.
void BM_PlanarOffsetCubic200(benchmark::State& state) {
  NlibContext ctx{};
  N_inurbs(&ctx);
  NlibCurve_t* curve = MakeCurve(LongCubic(false, true), &ctx);
  const double normal[3] = {0, 0, 1};
  const double tol = std::pow(10.0, -double(state.range(0)));
  int64_t poles = 0, failed = 0;
  for (auto _ : state) {
    NlibCurve_t* result = S_getcus(&ctx);
    const NlibStatus st = N_appocp(curve, normal, 1.0, kNlibOffsetDegree, 0, 2, 0, tol, tol, tol, result, &ctx);
    failed += st != NLIB_OK ? 1 : 0;
    poles = st == NLIB_OK ? result->polygon->last + 1 : 0;
    U_kilcur(result, &ctx);
  }
  state.counters["poles"] = double(poles);
  state.counters["failed"] = double(failed);
  N_enurbs(&ctx);
}
BENCHMARK(BM_PlanarOffsetCubic200)->Arg(3)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

}  // namespace
