// The Z-map cutter on one core: ZmapCutterMove by move class x tool x grid
// (250^2, 750^2) x radius (5, 20, 60 cells), cells updated per second and
// the ratio to (a) the bound (counter x_bound, timed in the same benchmark): a plain loop that lowers, by a min with a constant,
// exactly the cells within R of the segment (row ranges made outside the
// timing), also as GB/s, and (b) the brute-force reference of the tests on
// the same move (750^2, radius 20 only: it takes seconds). ZmapCutterStamp
// for the five tools at the three radii beside the same bound. Jobs of up to
// 100,000 moves of a ball (radius 5 mm) into a 750-node-wide Z-map of a
// 200 x 150 mm block, on three shapes, each beside the bound over the same
// moves timed in the same benchmark (x_bound; goal at most 4).
//
// Each iteration cuts 1e-4 lower than the one before, so every iteration
// really lowers its cells (and the bound does the same).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "buffers/GBUFF.h"
#include "simulation/ZmapCut.h"
#include "tools/DTool.h"
#include "tools/mtool.h"
#include "tests/support/zmap_job.h"
#include "tests/support/zmap_reference.h"
#include "tools/Tool.h"

namespace {

constexpr double kTop = zmapjob::kTop;
constexpr double kDrop = 1e-4;

Gbuff_t* Grid(int n, double c) {
  Gbuff_t* g = static_cast<Gbuff_t*>(std::calloc(1, sizeof(Gbuff_t)));
  GbuffInit(g);
  const GbuffRange_t r{0, (n - 1) * c, 0, (n - 1) * c, 0, kTop};
  GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &r, -1e6, c, 0.01, g);
  GbuffAllocFlags(g);
  std::fill(g->heights, g->heights + static_cast<size_t>(g->nx) * g->ny, static_cast<float>(kTop));
  g->zMax = kTop;
  return g;
}

Tool_t* Tool(int which, double r) {
  Tool_t* t = nullptr;
  if (which == 4) {
    DTool_t* d = nullptr;
    DToolCreate(u"drill", 1, 2 * r, 30, 60, 118, 0, 0, 0, 0, 0, 0, 0, &d);
    ToolCreate(TOOL_FAMILY_DRILL, d, 0, 0, &t);
    return t;
  }
  const int kinds[] = {TOOL_FLAT, TOOL_BALL, TOOL_CRAD, TOOL_TAPER_BALL};
  const double corner = which == 1 ? r : (which == 2 ? 0.3 * r : (which == 3 ? r : 0));
  const double diameter = which == 3 ? 2e-7 : 2 * r;
  const double flute = std::max(20.0, 4 * r);
  MTool_t* m = nullptr;
  MToolCreate(u"mill", 1, diameter, corner, flute, 3 * flute, which == 3 ? 8 : 0, 0, 0, 0, kinds[which], 0, 0, 0, 0,
              nullptr, &m);
  ToolCreate(TOOL_FAMILY_MILL, m, 0, 0, &t);
  return t;
}

const char* kToolNames[] = {"flat", "ball", "crad", "taperball", "drill"};
const char* kClassNames[] = {"plunge", "axis", "diagonal", "general", "sloped"};

// A move of the class across the middle of an n-cell grid of cell c.
void MoveOf(int cls, int n, double c, double z, Vec3_t* a, Vec3_t* b) {
  const double L = n * c, m = L / 2, h = L / 4;
  switch (cls) {
    case 0: *a = {m, m, z + 5}, *b = {m, m, z}; break;
    case 1: *a = {m - h, m, z}, *b = {m + h, m, z}; break;
    case 2: *a = {m - h, m - h, z}, *b = {m + h, m + h, z}; break;
    case 3: *a = {m - h, m - 0.37 * h, z}, *b = {m + h, m + 0.41 * h, z}; break;
    default: *a = {m - h, m - 0.37 * h, z + 2}, *b = {m + h, m + 0.41 * h, z}; break;
  }
}

// Row ranges of the cells within R (XY) of the segment a-b.
struct Rows {
  std::vector<int> lo, hi;
  int first = 0, last = -1;  // the rows that hold cells
  int64_t cells = 0;
};

// Only the nodes of the window around the segment (grown by R) are tested.
Rows RowsOf(const Gbuff_t* g, const Vec3_t& a, const Vec3_t& b, double R) {
  Rows r;
  r.lo.assign(g->nx, 1), r.hi.assign(g->nx, 0);
  const double c = g->dx;
  const int i0 = std::max(0, static_cast<int>((std::min(a.x, b.x) - R - g->x0) / c) - 1);
  const int i1 = std::min(g->nx - 1, static_cast<int>((std::max(a.x, b.x) + R - g->x0) / c) + 1);
  const int j0 = std::max(0, static_cast<int>((std::min(a.y, b.y) - R - g->y0) / c) - 1);
  const int j1 = std::min(g->ny - 1, static_cast<int>((std::max(a.y, b.y) + R - g->y0) / c) + 1);
  const double ex = b.x - a.x, ey = b.y - a.y, l2 = ex * ex + ey * ey;
  for (int i = i0; i <= i1; ++i) {
    const double x = g->x0 + i * c;
    for (int j = j0; j <= j1; ++j) {
      const double y = g->y0 + j * c;
      double t = l2 > 0 ? ((x - a.x) * ex + (y - a.y) * ey) / l2 : 0;
      t = std::max(0.0, std::min(1.0, t));
      const double dx = a.x + t * ex - x, dy = a.y + t * ey - y;
      if (dx * dx + dy * dy <= R * R) {
        if (r.lo[i] > r.hi[i]) r.lo[i] = j;
        r.hi[i] = j;
      }
    }
    if (r.lo[i] <= r.hi[i]) {
      r.cells += r.hi[i] - r.lo[i] + 1;
      if (r.last < r.first) r.first = i;
      r.last = i;
    }
  }
  return r;
}

void Lower(Gbuff_t* g, const Rows& rows, float z) {
  for (int i = rows.first; i <= rows.last; ++i) {
    float* row = g->heights + static_cast<size_t>(i) * g->ny;
    for (int j = rows.lo[i]; j <= rows.hi[i]; ++j) row[j] = std::min(row[j], z);
  }
}

// Seconds per lowering of the rows by the bound loop, timed here so that
// every cutter figure has its own bound from the same run.
double BoundSeconds(Gbuff_t* g, const Rows& rows) {
  float z = static_cast<float>(kTop - 1);
  int reps = 0;
  const auto start = std::chrono::steady_clock::now();
  double elapsed = 0;
  do {
    for (int k = 0; k < 16; ++k, ++reps) {
      Lower(g, rows, z);
      benchmark::ClobberMemory();
      z -= static_cast<float>(kDrop);
    }
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } while (elapsed < 0.02);
  std::fill(g->heights, g->heights + static_cast<size_t>(g->nx) * g->ny, static_cast<float>(kTop));
  return elapsed / reps;
}

// Runs the cut per iteration; cells per second and the ratio to the bound.
template <typename Cut>
void TimeAgainstBound(benchmark::State& state, const Rows& rows, double bound, Cut cut) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) cut();
  const double per = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                     static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.SetItemsProcessed(state.iterations() * rows.cells);
  state.counters["x_bound"] = per / bound;
}

void BM_CutterMove(benchmark::State& state) {
  const int cls = static_cast<int>(state.range(0)), tool = static_cast<int>(state.range(1));
  const int n = static_cast<int>(state.range(2)), cells = static_cast<int>(state.range(3));
  const double c = 0.1, R = cells * c;
  Gbuff_t* g = Grid(n, c);
  Tool_t* t = Tool(tool, R);
  ZmapCutter_t* k = nullptr;
  ZmapCutterCreate(&k);
  ZmapCutterSetTool(k, t, 1);
  Vec3_t a, b;
  MoveOf(cls, n, c, kTop - 1, &a, &b);
  // The bound lowers the cells within the tool's own reach.
  const Rows rows = RowsOf(g, cls == 0 ? b : a, b, zmapref::RefToolOf(t).R);
  const double bound = BoundSeconds(g, rows);
  double z = kTop - 1;
  TimeAgainstBound(state, rows, bound, [&] {
    MoveOf(cls, n, c, z, &a, &b);
    ZmapCutterMove(k, g, &a, &b);
    z -= kDrop;
  });
  state.SetLabel(std::string(kClassNames[cls]) + " " + kToolNames[tool]);
  ZmapCutterFree(&k);
  ToolFree(&t);
  GbuffFree(&g);
}

void BM_Bound(benchmark::State& state) {
  const int cls = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(2)), cells = static_cast<int>(state.range(3));
  const double c = 0.1, R = cells * c;
  Gbuff_t* g = Grid(n, c);
  Vec3_t a, b;
  MoveOf(cls, n, c, kTop - 1, &a, &b);
  const Rows rows = RowsOf(g, cls == 0 ? b : a, b, R);
  float z = static_cast<float>(kTop - 1);
  for (auto _ : state) {
    Lower(g, rows, z);
    benchmark::ClobberMemory();
    z -= static_cast<float>(kDrop);
  }
  state.SetItemsProcessed(state.iterations() * rows.cells);
  state.SetBytesProcessed(state.iterations() * rows.cells * static_cast<int64_t>(2 * sizeof(float)));
  state.SetLabel(std::string("bound ") + kClassNames[cls]);
  GbuffFree(&g);
}

void BM_BruteForce(benchmark::State& state) {
  const int cls = static_cast<int>(state.range(0)), tool = static_cast<int>(state.range(1));
  const int n = static_cast<int>(state.range(2)), cells = static_cast<int>(state.range(3));
  const double c = 0.1, R = cells * c;
  Tool_t* t = Tool(tool, R);
  const zmapref::RefTool ref = zmapref::RefToolOf(t);
  Vec3_t a, b;
  MoveOf(cls, n, c, kTop - 1, &a, &b);
  std::vector<double> h(static_cast<size_t>(n) * n, kTop);
  Gbuff_t* g = Grid(n, c);
  const Rows rows = RowsOf(g, cls == 0 ? b : a, b, R);
  for (auto _ : state) {
    zmapref::Sweep(ref, a, b, 0, 0, c, n, n, &h);
    benchmark::DoNotOptimize(h.data());
  }
  state.SetItemsProcessed(state.iterations() * rows.cells);
  state.SetLabel(std::string("brute force ") + kClassNames[cls] + " " + kToolNames[tool]);
  ToolFree(&t);
  GbuffFree(&g);
}

void BM_CutterStamp(benchmark::State& state) {
  const int tool = static_cast<int>(state.range(1)), cells = static_cast<int>(state.range(3));
  const int n = 750;
  const double c = 0.1, R = cells * c;
  Gbuff_t* g = Grid(n, c);
  Tool_t* t = Tool(tool, R);
  ZmapCutter_t* k = nullptr;
  ZmapCutterCreate(&k);
  ZmapCutterSetTool(k, t, 1);
  const Vec3_t p{37.5, 37.5, kTop - 1};
  const Rows rows = RowsOf(g, p, p, zmapref::RefToolOf(t).R);
  const double bound = BoundSeconds(g, rows);
  double z = kTop - 1;
  TimeAgainstBound(state, rows, bound, [&] {
    const Vec3_t tip{37.5, 37.5, z};
    ZmapCutterStamp(k, g, &tip);
    z -= kDrop;
  });
  state.SetLabel(std::string("stamp ") + kToolNames[tool]);
  ZmapCutterFree(&k);
  ToolFree(&t);
  GbuffFree(&g);
}

// The jobs, each a path of CL points for a ball of radius 5 mm (18.7 cells)
// into a 750-node-wide Z-map of a 200 x 150 mm block:
//  0 "raster over a wavy stock": passes along x 0.5 mm apart, points every
//    0.5 mm on a wavy surface, the stock 0.5 mm above that surface (the
//    finishing pass after roughing): sloped moves, each cutting a crescent;
//  1 "spiral of level moves": an Archimedean spiral about the block's centre
//    from radius 70 in to 2, 0.5 mm between turns, points every 0.5 mm, at
//    1 mm below the flat stock's top: level moves in every direction;
//  2 "raster into a flat block": the raster's path 2 mm deep in a flat top.
// The bound lowers, for each move, exactly the nodes within R of its XY
// segment to its end's height (row ranges made outside the timing).
constexpr int kJobShapes = 3;
const char* kJobNames[kJobShapes] = {"raster over a wavy stock", "spiral of level moves", "raster into a flat block"};

using zmapjob::JobPoints;
using zmapjob::JobSurface;

Gbuff_t* BlockGrid() { return zmapjob::BlockZmap(750); }

// The stock before the job: wavy 0.5 mm above the surface, or flat.
std::vector<float> JobStock(int shape, const Gbuff_t* g) {
  std::vector<float> h(static_cast<size_t>(g->nx) * g->ny, static_cast<float>(kTop));
  if (shape != 0) return h;
  for (int i = 0; i < g->nx; ++i) {
    for (int j = 0; j < g->ny; ++j) {
      h[static_cast<size_t>(i) * g->ny + j] = static_cast<float>(JobSurface(g->x0 + i * g->dx, g->y0 + j * g->dx) + 0.5);
    }
  }
  return h;
}

// One iteration cuts the job with the cutter and lowers the same moves'
// nodes with the bound, each from the job's stock; x_bound is their ratio.
void BM_ZmapJob(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const auto pts = JobPoints(shape, 100000);
  Tool_t* t = Tool(1, 5);
  Gbuff_t* g = BlockGrid();
  const std::vector<float> stock = JobStock(shape, g);
  std::vector<Rows> rows;
  rows.reserve(pts.size());
  for (size_t i = 1; i < pts.size(); ++i) rows.push_back(RowsOf(g, pts[i - 1], pts[i], 5));
  ZmapCutter_t* k = nullptr;
  ZmapCutterCreate(&k);
  ZmapCutterSetTool(k, t, 1);
  double cut = 0, bound = 0;
  for (auto _ : state) {
    std::copy(stock.begin(), stock.end(), g->heights);
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 1; i < pts.size(); ++i) ZmapCutterMove(k, g, &pts[i - 1], &pts[i]);
    const double c = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::copy(stock.begin(), stock.end(), g->heights);
    start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < rows.size(); ++i) Lower(g, rows[i], static_cast<float>(pts[i + 1].z));
    benchmark::ClobberMemory();
    const double b = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(c);
    cut += c;
    bound += b;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pts.size() - 1));
  state.counters["x_bound"] = cut / bound;
  state.SetLabel(std::string("moves, ") + kJobNames[shape]);
  ZmapCutterFree(&k);
  ToolFree(&t);
  GbuffFree(&g);
}

void Register() {
  for (int n : {250, 750}) {
    for (int cells : {5, 20, 60}) {
      for (int cls = 0; cls < 5; ++cls) {
        benchmark::RegisterBenchmark("BM_Bound", BM_Bound)->Args({cls, 0, n, cells});
        for (int tool = 0; tool < 5; ++tool) {
          benchmark::RegisterBenchmark("BM_CutterMove", BM_CutterMove)->Args({cls, tool, n, cells});
        }
      }
    }
  }
  for (int cls = 1; cls < 5; ++cls) {
    for (int tool : {0, 1}) {
      benchmark::RegisterBenchmark("BM_BruteForce", BM_BruteForce)
          ->Args({cls, tool, 750, 20})
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (int cells : {5, 20, 60}) {
    for (int tool = 0; tool < 5; ++tool) {
      benchmark::RegisterBenchmark("BM_CutterStamp", BM_CutterStamp)->Args({0, tool, 750, cells});
    }
  }
  for (int shape = 0; shape < kJobShapes; ++shape) {
    benchmark::RegisterBenchmark("BM_ZmapJob", BM_ZmapJob)
        ->Arg(shape)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
}

const int kRegistered = (Register(), 0);

}  // namespace
