// Drawing a height buffer of 1024^2 nodes, flat and rough, into a counting
// OpenGL table, beside a brute-force drawing of two triangles per cell
// through the same table: the block merge should make the flat buffer at
// least 4 times faster, and the rough one at most 1.2 times the brute force.
// Both again rendered by OSMesa into an offscreen context, where the
// rasteriser's own cost is added to both.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "buffers/GBUFF.h"
#include "buffers/GbuffTri.h"
#include "display/GbuffDraw.h"
#include "display/displayGl.h"

#if defined(QUENLOW_HAVE_OSMESA)
#include "tests/support/osmesa_context.h"

// Mesa keeps a few records of its first current context for the life of the
// process; they are the library's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libOSMesa\n"; }
#endif

namespace {

int64_t gCalls = 0;

const DisplayGlTable_t kCounting = {
    [](unsigned int) { ++gCalls; },
    [] { ++gCalls; },
    [](const double*) { ++gCalls; },
    [](float, float, float) { ++gCalls; },
    [](float, float, float) { ++gCalls; },
    [](const double*) { ++gCalls; },
    [](float, float, float) { ++gCalls; },
    [](double, double, double) { ++gCalls; },
    [](double, double, double, double) { ++gCalls; },
    [](unsigned char, unsigned char, unsigned char) { ++gCalls; },
    [](float) {},
    [](float) {},
    [](unsigned int, float*) {},
    [](unsigned int, int*) {},
    [](double, double, double) {},
    [](int, int, int, int) {},
    [](unsigned int, int) {},
    [](float, float) {},
    [](int, int, unsigned int, unsigned int, const void*) {},
    [](float, float, float, float) { ++gCalls; },
    [](float, float) { ++gCalls; },
    [](unsigned int, int, unsigned int, float* v) { v[0] = 0; },
    [](unsigned int) {},
    [] {},
    [](const double*) {},
    [] {},
};

Gbuff_t* Grid(int32_t n, bool rough) {
  auto* gb = static_cast<Gbuff_t*>(calloc(1, sizeof(Gbuff_t)));
  GbuffInit(gb);
  const GbuffRange_t r{0, static_cast<double>(n - 1), 0, static_cast<double>(n - 1), 0, 1};
  if (GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &r, -1e6, 1, 1e-3, gb) != ERR_OK) std::abort();
  if (GbuffAllocFlags(gb) != ERR_OK) std::abort();
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      gb->heights[static_cast<int64_t>(i) * n + j] =
          rough ? static_cast<float>(5 + std::sin(i * 0.7) * std::cos(j * 1.3)) : 5.0f;
    }
  }
  return gb;
}

void BM_GbuffTriDraw(benchmark::State& state) {
  Gbuff_t* gb = Grid(1024, state.range(0) != 0);
  DisplayGlSetTable(&kCounting);
  for (auto _ : state) GbuffTriDraw(nullptr, gb, 0, gb->nx - 1, 0, gb->ny - 1);
  state.counters["gl_calls"] = static_cast<double>(gCalls) / state.iterations();
  gCalls = 0;
  DisplayGlSetTable(nullptr);
  GbuffFree(&gb);
}
BENCHMARK(BM_GbuffTriDraw)->Arg(0)->Arg(1)->ArgName("rough")->Unit(benchmark::kMillisecond);

// Two triangles per cell with a floor each, coloured and sent like the
// drawing's own triangles.
void BruteForce(Gbuff_t* gb) {
  DisplayBegin(4);
  for (int32_t i = 0; i + 1 < gb->nx; ++i) {
    for (int32_t j = 0; j + 1 < gb->ny; ++j) {
      const GbuffNode_t a{i, j}, b{i + 1, j}, c{i + 1, j + 1}, d{i, j + 1};
      GbuffTriDrawTriangle(nullptr, gb, a, b, c);
      GbuffTriDrawTriangle(nullptr, gb, c, d, a);
    }
  }
  DisplayGlEnd();
}

void BM_BruteForceDraw(benchmark::State& state) {
  Gbuff_t* gb = Grid(1024, state.range(0) != 0);
  DisplayGlSetTable(&kCounting);
  for (auto _ : state) BruteForce(gb);
  state.counters["gl_calls"] = static_cast<double>(gCalls) / state.iterations();
  gCalls = 0;
  DisplayGlSetTable(nullptr);
  GbuffFree(&gb);
}
BENCHMARK(BM_BruteForceDraw)->Arg(0)->Arg(1)->ArgName("rough")->Unit(benchmark::kMillisecond);


#if defined(QUENLOW_HAVE_OSMESA)
// The same two drawings rendered by Mesa's software rasteriser into an
// offscreen context of 1024^2 pixels looking at the whole buffer from above.
void Render(benchmark::State& state, bool brute) {
  Gbuff_t* gb = Grid(1024, state.range(0) != 0);
  osmesa::OffscreenGl gl(1024, 1024);
  if (!gl.ok()) {
    state.SkipWithError("no OSMesa context");
    GbuffFree(&gb);
    return;
  }
  gl.View(-1, 1024, -1, 1024);
  for (auto _ : state) {
    gl.gl().clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (brute) {
      BruteForce(gb);
    } else {
      GbuffTriDraw(nullptr, gb, 0, gb->nx - 1, 0, gb->ny - 1);
    }
    gl.gl().finish();
  }
  GbuffFree(&gb);
}
void BM_GbuffTriDrawOsMesa(benchmark::State& state) { Render(state, false); }
void BM_BruteForceDrawOsMesa(benchmark::State& state) { Render(state, true); }
BENCHMARK(BM_GbuffTriDrawOsMesa)->Arg(0)->Arg(1)->ArgName("rough")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BruteForceDrawOsMesa)->Arg(0)->Arg(1)->ArgName("rough")->Unit(benchmark::kMillisecond);
#endif

}  // namespace
