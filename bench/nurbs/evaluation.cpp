// What the meshers and the toolpath code wait for in the NURBS library:
// points of a cubic of 100 poles and of a bicubic 20 x 20 net, rational and
// not, one million evaluations per run, each beside Open CASCADE's D0 on the
// same data ("ratio" = our time / Open CASCADE's); the tight box of that
// surface; the deep copy of a 10,000-pole curve.
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "nurbs/Nlib.h"
#include "tests/support/nurbs_judge.h"

namespace {

using namespace nurbs_judge;

// One benchmark iteration makes this many evaluations on each side, so a counter in milliseconds
// reads directly as nanoseconds per evaluation: 50 ms is 50 ns each.
constexpr int32_t kEvaluations = 1000000;

// Uniform clamped knots for `count` poles of degree p.
std::vector<double> UniformKnots(int32_t p, int32_t count) {
  // The end knots are repeated p + 1 times, which gives count + p + 1 knots in all. Degree 3 with
  // 5 poles has the single inner knot 1/2: 0 0 0 0 0.5 1 1 1 1. Needs count > p.
  std::vector<double> u(size_t(p) + 1, 0.0);
  for (int32_t i = 1; i < count - p; ++i) u.push_back(double(i) / (count - p));
  u.insert(u.end(), size_t(p) + 1, 1.0);
  return u;
}

Curve BenchCurve(int32_t count, bool rational) {
  // The fixed seed gives the same poles on each run, so that timings can be compared.
  std::mt19937 rng(7);
  Curve c;
  c.p = 3;
  c.knots = UniformKnots(3, count);
  for (int32_t i = 0; i < count; ++i) c.poles.push_back(RandomPole(rng, rational, false));
  return c;
}

Surface BenchSurface(int32_t count, bool rational) {
  std::mt19937 rng(8);
  Surface s;
  s.p = s.q = 3;
  s.ku = s.kv = UniformKnots(3, count);
  s.net.assign(size_t(count), std::vector<NlibPoint_t>(size_t(count)));
  for (auto& row : s.net) {
    for (auto& pole : row) pole = RandomPole(rng, rational, false);
  }
  return s;
}

// Turns a flat knot vector into the distinct values and multiplicities that Open CASCADE takes: 0
// 0 0 0 0.5 1 1 1 1 becomes 0, 0.5, 1 with 4, 1, 4. The caller owns both arrays and must delete
// them.
void Split(const std::vector<double>& flat, TColStd_Array1OfReal** knots, TColStd_Array1OfInteger** mults) {
  std::vector<double> v;
  std::vector<int> m;
  for (double k : flat) {
    // Exact comparison is enough, because repeated knots are copies of one value; the input must
    // be sorted.
    if (!v.empty() && v.back() == k) {
      ++m.back();
    } else {
      v.push_back(k);
      m.push_back(1);
    }
  }
  *knots = new TColStd_Array1OfReal(1, int(v.size()));
  *mults = new TColStd_Array1OfInteger(1, int(v.size()));
  for (size_t i = 0; i < v.size(); ++i) {
    (*knots)->SetValue(int(i) + 1, v[i]);
    (*mults)->SetValue(int(i) + 1, m[i]);
  }
}

// Our poles carry coordinates already multiplied by the weight, while Open CASCADE wants the plain
// point and the weight apart, hence the division: (4, 2, 0, 2) becomes the point (2, 1, 0) of
// weight 2. A pole of weight zero cannot be converted.
Handle(Geom_BSplineCurve) OcctCurve(const Curve& c) {
  int32_t count = c.n() + 1;
  TColgp_Array1OfPnt poles(1, count);
  TColStd_Array1OfReal weights(1, count);
  for (int32_t i = 0; i < count; ++i) {
    const NlibPoint_t& p = c.poles[i];
    poles.SetValue(i + 1, gp_Pnt(p.x / p.w, p.y / p.w, p.z / p.w));
    weights.SetValue(i + 1, p.w);
  }
  TColStd_Array1OfReal* k;
  TColStd_Array1OfInteger* m;
  Split(c.knots, &k, &m);
  Handle(Geom_BSplineCurve) out = new Geom_BSplineCurve(poles, weights, *k, *m, c.p, false);
  // The curve keeps its own copy of the knots and multiplicities, so these can go.
  delete k;
  delete m;
  return out;
}

// Same conversion as for the curve, with the first net index running along u and the second along
// v.
Handle(Geom_BSplineSurface) OcctSurface(const Surface& s) {
  int32_t cu = s.nu() + 1, cv = s.nv() + 1;
  TColgp_Array2OfPnt poles(1, cu, 1, cv);
  TColStd_Array2OfReal weights(1, cu, 1, cv);
  for (int32_t i = 0; i < cu; ++i) {
    for (int32_t j = 0; j < cv; ++j) {
      const NlibPoint_t& p = s.net[i][j];
      poles.SetValue(i + 1, j + 1, gp_Pnt(p.x / p.w, p.y / p.w, p.z / p.w));
      weights.SetValue(i + 1, j + 1, p.w);
    }
  }
  TColStd_Array1OfReal *uk, *vk;
  TColStd_Array1OfInteger *um, *vm;
  Split(s.ku, &uk, &um);
  Split(s.kv, &vk, &vm);
  // The constructor takes both knot arrays first and then both multiplicity arrays, not one pair
  // per direction.
  Handle(Geom_BSplineSurface) out = new Geom_BSplineSurface(poles, weights, *uk, *vk, *um, *vm, s.p, s.q);
  delete uk;
  delete vk;
  delete um;
  delete vm;
  return out;
}

// Takes total seconds over the run. The time counters are averaged per iteration; the ratio needs
// no averaging, as both totals cover the same iterations. Below 1 our code is the faster.
void Report(benchmark::State& state, double ours, double theirs) {
  state.counters["ours_ms"] = benchmark::Counter(ours * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["occt_ms"] = benchmark::Counter(theirs * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}

// range(0): 1 rational, 0 not.
void BM_CurveEvaluate(benchmark::State& state) {
  Context ctx;
  Curve c = BenchCurve(100, state.range(0) != 0);
  NlibCurve_t* curve = MakeCurve(c, ctx.get());
  Handle(Geom_BSplineCurve) occ = OcctCurve(c);
  std::vector<double> ts(kEvaluations);
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> t(0.0, 1.0);
  // Drawn before the timing starts, so that neither side pays for the random numbers and both get
  // the same parameters.
  for (double& v : ts) v = t(rng);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    // Both loops add into this sum, which is handed to DoNotOptimize so that the compiler cannot
    // drop the evaluations.
    double sum = 0, p[3];
    auto t0 = std::chrono::steady_clock::now();
    for (double v : ts) {
      N_curevn(curve, v, 1, p);
      sum += p[0];
    }
    // One clock reading ends our share and starts the other. The framework's own time covers both
    // loops, so only the counters tell them apart.
    auto t1 = std::chrono::steady_clock::now();
    for (double v : ts) {
      gp_Pnt q;
      occ->D0(v, q);
      sum += q.X();
    }
    auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(sum);
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
  }
  Report(state, ours, theirs);
}
BENCHMARK(BM_CurveEvaluate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SurfaceEvaluate(benchmark::State& state) {
  Context ctx;
  Surface s = BenchSurface(20, state.range(0) != 0);
  NlibSurface_t* surface = MakeSurface(s, ctx.get());
  Handle(Geom_BSplineSurface) occ = OcctSurface(s);
  std::vector<std::pair<double, double>> uv(kEvaluations);
  std::mt19937 rng(2);
  std::uniform_real_distribution<double> t(0.0, 1.0);
  // Braces fix the order of the two draws, u before v, so the fixed seed gives the same pairs with
  // any compiler.
  for (auto& v : uv) v = {t(rng), t(rng)};
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    double sum = 0, p[3];
    auto t0 = std::chrono::steady_clock::now();
    for (auto [u, v] : uv) {
      N_surevn(surface, u, v, 1, 1, p);
      sum += p[0];
    }
    auto t1 = std::chrono::steady_clock::now();
    for (auto [u, v] : uv) {
      gp_Pnt q;
      occ->D0(u, v, q);
      sum += q.X();
    }
    auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(sum);
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
  }
  Report(state, ours, theirs);
}
BENCHMARK(BM_SurfaceEvaluate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SurfaceBox(benchmark::State& state) {
  Context ctx;
  // The surface description is a temporary that ends with this statement; the loop uses only the
  // library surface built from it.
  NlibSurface_t* surface = MakeSurface(BenchSurface(20, state.range(0) != 0), ctx.get());
  for (auto _ : state) {
    double box[6];
    benchmark::DoNotOptimize(N_surbox(surface, box));
  }
}
BENCHMARK(BM_SurfaceBox)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CurveCopy(benchmark::State& state) {
  Context ctx;
  NlibCurve_t* curve = MakeCurve(BenchCurve(10000, true), ctx.get());
  // Made once, outside the loop, so every pass after the first copies onto a curve that has
  // already been filled.
  NlibCurve_t* copy = S_getcus(ctx.get());
  for (auto _ : state) benchmark::DoNotOptimize(U_curcop(curve, copy, ctx.get()));
}
BENCHMARK(BM_CurveCopy)->Unit(benchmark::kMicrosecond);

}  // namespace
