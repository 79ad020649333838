// The region builders of Z-level roughing and clear flats on the wavy part
// of the waterline benchmark (100,352 and 401,408 triangles) and on the
// same surface terraced (100,352 triangles, flat steps); 50 levels evenly
// between the wavy part's lowest and highest point, or the terraced part's
// steps; ball of radius 3, tolerance 0.01, single thread, each beside the
// work it cannot avoid, timed in the same run:
//   - TahScanRegionsFromScanBuffer beside TahScanLevelContours alone at its
//     two probe levels per level (goal: at most 1.5 times);
//   - TahScanRegionsFromHeightBuffer beside the flat-area grid's
//     computation and ContourAtLevel per level alone (goal: at most 2 times);
//   - TahScanRoughLevelsPatterned in a box stock over the part beside the
//     two bare scans, stock and part (goal: at most 1.5 times).
// Ratios are read from one run; absolute times depend on the machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>
#include <map>
#include <utility>

#include "base/bslist.h"
#include "buffers/GBufferToolPosFlatAreas.h"
#include "buffers/Sbuff.h"
#include "mesh/mesh.h"
#include "position/Proj.h"
#include "regions/TAH.h"
#include "simulation/Stock.h"
#include "strategies/TAHScanContours.h"
#include "strategies/TAHScanRegions.h"
#include "surface/Geom.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/wavy_bench_part.h"
#include "tools/mtool.h"
#include "tools/mtoolShape.h"

namespace {

constexpr int kRegionLevels = 50;
constexpr double kRegionMaxSpacing = 1.0;
constexpr double kRegionCell = 0.5;

// The cut heights, highest first: on the wavy part 50 levels evenly between
// its lowest and highest point, on the terraced one its steps. With probes,
// each level's z + d and z - d.
std::vector<double> RegionHeights(const wavybench::Part& p, int shape) {
  std::vector<double> zs;
  if (shape == wavybench::kTerraced) {
    for (double z = std::floor(p.zHigh); z >= p.zLow; z -= 1.0) zs.push_back(z);
  } else {
    for (int k = kRegionLevels - 1; k >= 0; --k) zs.push_back(p.LevelZ(k, kRegionLevels));
  }
  return zs;
}

TahLevel_t* RegionLevels(const std::vector<double>& zs, bool probes) {
  const double d = std::min(kTahRegionProbeOffset, kTahRegionProbeShare * wavybench::kTol);
  TahLevel_t* list = nullptr;
  for (const double z : zs) {
    if (probes) {
      BsListAppendTyped(TahLevelCreate(z + d), &list);
      BsListAppendTyped(TahLevelCreate(z - d), &list);
    } else {
      BsListAppendTyped(TahLevelCreate(z), &list);
    }
  }
  return list;
}

struct SbuffHandle {
  Sbuff_t* buf = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  ~SbuffHandle() { SbuffFree(&buf); }
};

void SetRegionRate(benchmark::State& state, size_t levels) {
  state.counters["ms_per_level"] =
      benchmark::Counter(static_cast<double>(levels) * static_cast<double>(state.iterations()) / 1000.0,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The scan box of the scan-buffer builder: the part's box grown by twice
// the maximum spacing and 1.123456789 tool radii.
Box_t ScanBoxOf(const wavybench::Part& p) {
  Box_t b = p.geom->box;
  const double m = 2 * kRegionMaxSpacing + kTahRegionScanRadii * MToolMaxRadius(0.0, p.setup->tool);
  b.min[0] -= m;
  b.min[1] -= m;
  b.max[0] += m;
  b.max[1] += m;
  return b;
}

void BM_RegionsFromScanBuffer(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(1));
  wavybench::Part& p = wavybench::ThePart(static_cast<int>(state.range(0)), shape);
  const std::vector<double> zs = RegionHeights(p, shape);
  SbuffHandle sbuff;
  for (auto _ : state) {
    TahLevel_t* levels = RegionLevels(zs, false);
    if (TahScanRegionsFromScanBuffer(nullptr, nullptr, kRegionMaxSpacing, 1.0, p.setup, sbuff.buf, nullptr,
                                     levels) != ERR_OK)
      std::abort();
    TahFreeLevels(&levels);
  }
  SetRegionRate(state, zs.size());
}
BENCHMARK(BM_RegionsFromScanBuffer)->Args({224, 0})->Args({448, 0})->Args({224, 1})->ArgNames({"quads", "terraced"})->Unit(benchmark::kMillisecond)->Iterations(1);

// The peer: the probe levels' contours alone.
void BM_RegionsScanProbesAlone(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(1));
  wavybench::Part& p = wavybench::ThePart(static_cast<int>(state.range(0)), shape);
  const std::vector<double> zs = RegionHeights(p, shape);
  SbuffHandle sbuff;
  const Box_t box = ScanBoxOf(p);
  for (auto _ : state) {
    TahLevel_t* levels = RegionLevels(zs, true);
    TahScanFillContext fill{1, nullptr, 0.0};
    if (TahScanLevelContours(nullptr, kRegionMaxSpacing, 1.0, &box, p.setup, sbuff.buf, &fill, levels) != ERR_OK)
      std::abort();
    TahFreeLevels(&levels);
  }
  SetRegionRate(state, zs.size());
}
BENCHMARK(BM_RegionsScanProbesAlone)->Args({224, 0})->Args({448, 0})->Args({224, 1})->ArgNames({"quads", "terraced"})->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RegionsFromHeightBuffer(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(1));
  wavybench::Part& p = wavybench::ThePart(static_cast<int>(state.range(0)), shape);
  const std::vector<double> zs = RegionHeights(p, shape);
  for (auto _ : state) {
    TahLevel_t* levels = RegionLevels(zs, false);
    if (TahScanRegionsFromHeightBuffer(nullptr, nullptr, kRegionCell, nullptr, nullptr, p.setup, nullptr, levels) !=
        ERR_OK)
      std::abort();
    TahFreeLevels(&levels);
  }
  SetRegionRate(state, zs.size());
}
BENCHMARK(BM_RegionsFromHeightBuffer)->Args({224, 0})->Args({448, 0})->Args({224, 1})->ArgNames({"quads", "terraced"})->Unit(benchmark::kMillisecond)->Iterations(1);

// The peer: the grid and each level's contours, saved heights put back.
void BM_RegionsFlatGridAlone(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(1));
  wavybench::Part& p = wavybench::ThePart(static_cast<int>(state.range(0)), shape);
  const std::vector<double> zs = RegionHeights(p, shape);
  for (auto _ : state) {
    TahLevel_t* levels = RegionLevels(zs, false);
    {
      CGBufferToolPosFlatAreas grid;
      grid.setup = p.setup;
      grid.tolerance = wavybench::kTol;
      grid.dx = kRegionCell;
      grid.flatLevels = levels;
      if (grid.ComputeGrid() != ERR_OK) std::abort();
      float* saved = nullptr;
      if (grid.GetHeightsCopy(&saved) != ERR_OK) std::abort();
      TahLevel_t* l = levels;
      do {
        grid.SelectLevel(l->z, wavybench::kTol);
        if (grid.ContourAtLevel(l->z, nullptr, &l->traces) != ERR_OK) std::abort();
        grid.SetHeights(saved);
        l = TahLevelNext(l);
      } while (l != levels);
      free(saved);
    }
    TahFreeLevels(&levels);
  }
  SetRegionRate(state, zs.size());
}
BENCHMARK(BM_RegionsFlatGridAlone)->Args({224, 0})->Args({448, 0})->Args({224, 1})->ArgNames({"quads", "terraced"})->Unit(benchmark::kMillisecond)->Iterations(1);

using wavybench::StockOver;
using wavybench::TheStock;

void BM_RoughLevelsPatterned(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), shape = static_cast<int>(state.range(1));
  wavybench::Part& p = wavybench::ThePart(n, shape);
  StockOver& s = TheStock(n, shape);
  const std::vector<double> zs = RegionHeights(p, shape);
  SbuffHandle partBuf, stockBuf;
  for (auto _ : state) {
    TahLevel_t* levels = RegionLevels(zs, false);
    if (TahScanRoughLevelsPatterned(nullptr, 0, &s.stock, 0, kRegionMaxSpacing, 1.0, p.setup, partBuf.buf, s.setup,
                                    stockBuf.buf, nullptr, levels) != ERR_OK)
      std::abort();
    TahFreeLevels(&levels);
  }
  SetRegionRate(state, zs.size());
}
BENCHMARK(BM_RoughLevelsPatterned)->Args({224, 0})->Args({448, 0})->Args({224, 1})->ArgNames({"quads", "terraced"})->Unit(benchmark::kMillisecond)->Iterations(1);

// The peer: the stock scan and the part scan the builder makes, alone.
void BM_RoughTwoScansAlone(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), shape = static_cast<int>(state.range(1));
  wavybench::Part& p = wavybench::ThePart(n, shape);
  StockOver& s = TheStock(n, shape);
  const std::vector<double> zs = RegionHeights(p, shape);
  SbuffHandle partBuf, stockBuf;
  const double m = kTahRegionScanRadii * MToolMaxRadius(0.0, p.setup->tool);
  for (auto _ : state) {
    TahLevel_t* levels = RegionLevels(zs, false);
    Box_t stockBox = s.stock.box;
    const double ms = 2 * kRegionMaxSpacing + m;
    stockBox.min[0] -= ms, stockBox.min[1] -= ms, stockBox.max[0] += ms, stockBox.max[1] += ms;
    TahScanFillContext fill{2, nullptr, 0.0};
    if (TahScanLevelContours(nullptr, kRegionMaxSpacing, 1.0, &stockBox, s.setup, stockBuf.buf, &fill, levels) !=
        ERR_OK)
      std::abort();
    const double spacing = (stockBuf.buf->spacingX + stockBuf.buf->spacingY) / 2;
    Box_t partBox = p.geom->box;
    const double mp = 2 * spacing + m;
    partBox.min[0] -= mp, partBox.min[1] -= mp, partBox.max[0] += mp, partBox.max[1] += mp;
    TahScanFillContext partFill{1, nullptr, 0.0};
    if (TahScanLevelContours(nullptr, spacing, 1.0, &partBox, p.setup, partBuf.buf, &partFill, levels) != ERR_OK)
      std::abort();
    TahFreeLevels(&levels);
  }
  SetRegionRate(state, zs.size());
}
BENCHMARK(BM_RoughTwoScansAlone)->Args({224, 0})->Args({448, 0})->Args({224, 1})->ArgNames({"quads", "terraced"})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
