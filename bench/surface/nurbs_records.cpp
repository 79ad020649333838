// What geometry imports and part archives wait for in the NURBS records: the
// deep copy of a 10,000-pole curve record and of a 200 x 200 surface, and
// writing and reading curve payloads (10,000 records; records per second, the
// reader staying linear in the payload size).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "nurbs/Nlib.h"
#include "surface/NurbsContext.h"
#include "surface/internal/NurbsConvert.h"
#include "surface/NurbsCurve.h"

namespace {

// Three timings run on synthetic cubic data, each in an NlibContext opened with N_inurbs before
// its curve or surface is made and closed with N_enurbs once its loop is done. Curve supplies a
// rational curve from a fixed seed, so runs compare like with like, while the surface benchmark
// builds its own net. Making the input stays outside the timed loops, but freeing each copy, or
// each curve read back, falls inside them.
NlibCurve_t* Curve(NlibContext* ctx, int32_t count) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> c(-10, 10), w(0.5, 2);
  std::vector<NlibPoint_t> poles;
  for (int32_t i = 0; i < count; ++i) {
    double wt = w(rng);
    // Poles are homogeneous: x, y and z are stored already multiplied by the weight, which is why
    // the weight is drawn first.
    poles.push_back({wt * c(rng), wt * c(rng), wt * c(rng), wt});
  }
  std::vector<double> knots(4, 0.0);
  // A clamped cubic needs count + 4 knots. With 8 poles, four zeros, 1/5 to 4/5 and four ones make
  // 12, so the highest index passed below is 11.
  for (int32_t i = 1; i < count - 3; ++i) knots.push_back(double(i) / (count - 3));
  knots.insert(knots.end(), 4, 1.0);
  NlibCurve_t* curve = S_getcus(ctx);
  U_makcu2(curve, poles.data(), count - 1, 3, knots.data(), int32_t(knots.size()) - 1, ctx);
  return curve;
}

void BM_CurveRecordCopy(benchmark::State& state) {
  NlibContext ctx{};
  N_inurbs(&ctx);
  NurbsCurve_t* record = nullptr;
  NlibCurveWrap(Curve(&ctx, 10000), &ctx, &record);
  for (auto _ : state) {
    NurbsCurve_t* copy = nullptr;
    NlibCurveCopy(&ctx, record, &copy);
    NlibCurveFreeIn(&ctx, copy);
  }
  NlibCurveFreeIn(&ctx, record);
  N_enurbs(&ctx);
}
BENCHMARK(BM_CurveRecordCopy)->Unit(benchmark::kMicrosecond);

void BM_SurfaceCopy(benchmark::State& state) {
  NlibContext ctx{};
  N_inurbs(&ctx);
  const int32_t n = 200;
  std::vector<std::vector<NlibPoint_t>> net(n, std::vector<NlibPoint_t>(n));
  // These pointers lead into the vectors of net, which has its full size beforehand, so no row
  // moves before U_maksu2 reads it.
  std::vector<NlibPoint_t*> rows;
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) net[i][j] = {double(i), double(j), double(i * j % 7), 1.0};
    rows.push_back(net[i].data());
  }
  std::vector<double> knots(4, 0.0);
  for (int32_t i = 1; i < n - 3; ++i) knots.push_back(double(i) / (n - 3));
  knots.insert(knots.end(), 4, 1.0);
  NlibSurface_t* s = S_getsus(&ctx);
  U_maksu2(s, rows.data(), 3, 3, n - 1, n - 1, knots.data(), knots.data(), int32_t(knots.size()) - 1,
           int32_t(knots.size()) - 1, &ctx);
  for (auto _ : state) {
    NlibSurface_t* copy = nullptr;
    NlibCopyLibSurface(s, &copy, &ctx);
    U_kilsur(copy, &ctx);
  }
  N_enurbs(&ctx);
}
BENCHMARK(BM_SurfaceCopy)->Unit(benchmark::kMicrosecond);

// range(0): poles per curve; 10,000 curves written, then read back.
void BM_CurvePayloads(benchmark::State& state) {
  NlibContext ctx{};
  N_inurbs(&ctx);
  NlibCurve_t* curve = Curve(&ctx, int32_t(state.range(0)));
  const int32_t records = 10000;
  for (auto _ : state) {
    FILE* f = std::tmpfile();
    for (int32_t i = 0; i < records; ++i) NlibWriteCurve(curve, f);
    // Besides going back to the first record, this is the repositioning C requires between writing
    // and reading the same stream.
    std::rewind(f);
    for (int32_t i = 0; i < records; ++i) {
      NlibCurve_t* c = nullptr;
      NlibReadCurve(f, &c, &ctx);
      U_kilcur(c, &ctx);
    }
    std::fclose(f);
  }
  state.counters["records_per_s"] = benchmark::Counter(double(records) * state.iterations(),
                                                       benchmark::Counter::kIsRate);
  N_enurbs(&ctx);
  NlibDefaultContextClose();
}
BENCHMARK(BM_CurvePayloads)->Arg(8)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond);

}  // namespace
