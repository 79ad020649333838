// The scan-line buffer's pieces that users wait for: the fill from a height
// buffer for tool kernels of 51 to 401 entries across, contour tracing over
// a grid of many small bumps (the candidate search per cell), and chaining
// 1,000 and 10,000 contour pieces. Growth is what they report.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "buffers/GBUFF.h"
#include "buffers/Sbuff.h"
#include "buffers/SbuffFill.h"
#include "buffers/SbuffScan.h"
#include "buffers/SbuffTrace.h"
#include "mesh/mesh.h"
#include "position/Proj.h"
#include "surface/Geom.h"
#include "tools/mtool.h"

namespace {

// The caller receives the tool and must free it; in this benchmark Setup takes that over.
MTool_t* Ball(double radius) {
  MTool_t* tool = nullptr;
  if (MToolCreate(u"Ball", 1, 2 * radius, radius, 40, 80, 0, 0, 0, 0, -1, 0, 0, 0, 0, nullptr, &tool) != ERR_OK)
    std::abort();
  return tool;
}

// The set-up record the scan-buffer set-ups read: tool, a part pointer and
// the tolerances.
struct Setup {
  Geom_t part{};
  ProjSetup_t setup{};
  // Takes ownership of the tool, which the destructor frees. setup.part points into this same
  // object, so the object must stay in place while its setup is in use.
  explicit Setup(MTool_t* tool) {
    setup.tool = tool;
    setup.part = &part;
    setup.insideTol = 0.01;
    setup.outsideTol = 0.01;
  }
  ~Setup() { MToolFree(&setup.tool); }
};

Box_t MakeBox(double side) {
  Box_t b{};
  b.max[0] = side;
  b.max[1] = side;
  return b;
}

Sbuff_t* NewBuffer(const ProjSetup_t* setup, double side, double spacing) {
  // The record starts zeroed for its first SbuffSetup; the benchmarks then set up the same record
  // again on each pass. The caller releases it with SbuffFree.
  Sbuff_t* b = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  const Box_t box = MakeBox(side);
  if (SbuffSetup(0, setup, spacing, &box, b) != ERR_OK) std::abort();
  return b;
}

struct Level {
  double z;
};

// Two valid positions cross when they lie strictly on opposite sides of the level. Heights 2.1 and
// 2.5 at level 2.2 give -0.1 * 0.3, so 1; a position exactly on the level gives 0.
int32_t Crosses(const TposResult_t* a, const TposResult_t* b, void* data) {
  const double z = static_cast<Level*>(data)->z;
  if (TposIsValid(a) == 0 || TposIsValid(b) == 0) return 0;
  return (a->toolPosition.z - z) * (b->toolPosition.z - z) < 0.0 ? 1 : 0;
}

ErrorKind Crossing(int32_t ix, int32_t iy, const Array_t* positions, void* data, Ring_t* line) {
  const double z = static_cast<Level*>(data)->z;
  const TposResult_t* a = static_cast<const TposResult_t*>(ArrayAt(positions, 0));
  const TposResult_t* b = static_cast<const TposResult_t*>(ArrayAt(positions, positions->count - 1));
  // Interpolates between the first and last positions alone. For heights 2.1 and 2.5 at level 2.2,
  // t = -0.1 / -0.4 = 0.25. Ends on opposite sides, as Crosses demands, keep the divisor from zero
  // and t between 0 and 1.
  const double t = (a->toolPosition.z - z) / (a->toolPosition.z - b->toolPosition.z);
  SbuffPoint_t p{};
  p.v.x = a->toolPosition.x + t * (b->toolPosition.x - a->toolPosition.x);
  p.v.y = a->toolPosition.y + t * (b->toolPosition.y - a->toolPosition.y);
  p.v.z = z;
  SbuffIx(&p) = ix;
  SbuffIy(&p) = iy;
  return SbuffLineAdd(line, &p);
}

// A 20 x 20 height buffer at 0.05 of a wavy surface; the scan buffer at 0.25;
// the kernel grows with the tool: K = 2 R / 0.05 + 1.
void BM_SbuffFillFromHeights(benchmark::State& state) {
  const int32_t k = static_cast<int32_t>(state.range(0));
  const double step = 0.05;
  // The division is on integers: k = 51 gives 25 steps plus a quarter, 1.2625. The quarter keeps
  // the rim clear of a node, so rounding can't change which nodes the tool reaches.
  const double radius = (k - 1) / 2 * step + step / 4;
  Setup s(Ball(radius));
  Gbuff_t* gb = static_cast<Gbuff_t*>(std::calloc(1, sizeof(Gbuff_t)));
  GbuffInit(gb);
  const GbuffRange_t r{0, 20, 0, 20, 0, 1};
  if (GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &r, -1e6, step, 1e-3, gb) != ERR_OK) std::abort();
  for (int32_t i = 0; i < gb->nx; ++i)
    for (int32_t j = 0; j < gb->ny; ++j)
      gb->heights[GbuffIndex(gb, i, j)] = static_cast<float>(2 + std::sin(i * step * 0.7) * std::cos(j * step * 0.5));
  Sbuff_t* buf = NewBuffer(&s.setup, 20, 0.25);
  // The surface heights swing around 2 by up to 1, so this level cuts through them.
  Level level{2.2};
  for (auto _ : state) {
    // The set-up is repeated before each fill and is part of the measured time.
    if (SbuffSetup(0, &s.setup, 0.25, &buf->box, buf) != ERR_OK) std::abort();
    if (SbuffFillFromHeights(nullptr, &s.setup, gb, buf, Crosses, &level, Crossing, &level) != ERR_OK) std::abort();
  }
  state.counters["drops"] = static_cast<double>(buf->nodesX) * buf->nodesY;
  SbuffFree(&buf);
  GbuffFree(&gb);
}
BENCHMARK(BM_SbuffFillFromHeights)->Arg(51)->Arg(101)->Arg(201)->Arg(401)->Unit(benchmark::kMillisecond);

// The crossings of n x n small circles (radius 1.5 spacings) with every grid
// line, traced into n^2 closed contours.
void AddBumps(Sbuff_t* b, int32_t n) {
  const double cell = (b->nodesX - 1) * b->spacingX / n;
  const double r = 1.5 * b->spacingX;
  for (int32_t i = 0; i < b->nodesX; ++i) {
    const double x = SbuffNodeX(b, i);
    // A circle reaches 1.5 spacings from a centre in mid-cell, so with cells 8 spacings wide a
    // column can meet only circles of its own cell column. At the far border ci becomes n, whose
    // centre is out of reach, and nothing is added.
    const int32_t ci = static_cast<int32_t>(x / cell);
    for (int32_t cj = 0; cj < n; ++cj) {
      // The small offsets keep circles off symmetric positions on the grid. With spacing 1 and
      // cell 8 the first centre is (4.013, 4.017), crossed by columns 3, 4 and 5.
      const double cx = (ci + 0.5) * cell + 0.013, cy = (cj + 0.5) * cell + 0.017, dx = x - cx;
      if (std::fabs(dx) >= r) continue;
      const double h = std::sqrt(r * r - dx * dx);
      for (double y : {cy - h, cy + h}) {
        SbuffPoint_t p{};
        p.v.x = x;
        p.v.y = y;
        SbuffIx(&p) = i;
        // Truncation gives the node just below the crossing: on column 3 the lower crossing is at
        // y = 2.911, so the index is 2. Points are added in rising y along the column.
        SbuffIy(&p) = static_cast<int32_t>(y / b->spacingY);
        SbuffLineAdd(SbuffColLine(b, i), &p);
      }
    }
  }
  // The same circles cut by the rows, with x and y exchanged. Offsets and radius must match those
  // above, or the two sets of crossings would not describe the same contours.
  for (int32_t j = 0; j < b->nodesY; ++j) {
    const double y = SbuffNodeY(b, j);
    const int32_t cj = static_cast<int32_t>(y / cell);
    for (int32_t ci = 0; ci < n; ++ci) {
      const double cx = (ci + 0.5) * cell + 0.013, cy = (cj + 0.5) * cell + 0.017, dy = y - cy;
      if (std::fabs(dy) >= r) continue;
      const double h = std::sqrt(r * r - dy * dy);
      for (double x : {cx - h, cx + h}) {
        SbuffPoint_t p{};
        p.v.x = x;
        p.v.y = y;
        SbuffIx(&p) = static_cast<int32_t>(x / b->spacingX);
        SbuffIy(&p) = j;
        SbuffLineAdd(SbuffRowLine(b, j), &p);
      }
    }
  }
}

void BM_SbuffTraceContoursBumps(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  Setup s(Ball(1));
  Sbuff_t* buf = NewBuffer(&s.setup, 8.0 * n, 1.0);
  int64_t contours = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // AddBumps only appends, so the buffer is set up anew before each round, outside the timed
    // part.
    if (SbuffSetup(0, &s.setup, 1.0, &buf->box, buf) != ERR_OK) std::abort();
    AddBumps(buf, n);
    state.ResumeTiming();
    TraceListNode_t* out = nullptr;
    if (SbuffTraceContours(0, buf, buf->colLines, buf->rowLines, nullptr, nullptr, nullptr, &out) != ERR_OK)
      std::abort();
    state.PauseTiming();
    contours = BsListCount(out);
    TraceFreeList(&out);
    state.ResumeTiming();
  }
  state.counters["contours"] = static_cast<double>(contours);
  SbuffFree(&buf);
}
BENCHMARK(BM_SbuffTraceContoursBumps)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

// A polygon of 3 n vertices cut into n pieces of 3 vertices with gaps of 0.1
// between them, shuffled and half of them reversed.
void BM_SbuffScanChainTraces(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  // The fixed seed gives the same order and the same reversals on every run.
  std::mt19937 rng(1);
  // Makes the circumference 3 n, so one unit in the angle formula below is one unit of arc length.
  const double radius = 3.0 * n / (2 * M_PI);
  std::vector<std::vector<Vec3_t>> pieces;
  for (int32_t k = 0; k < n; ++k) {
    std::vector<Vec3_t> p;
    for (int32_t v = 0; v < 3; ++v) {
      // Piece k has vertices at arc positions 3k, 3k + 1.45 and 3k + 2.9; the next starts at 3k +
      // 3, which leaves the gap of 0.1.
      const double a = 2 * M_PI * (3 * k + v * 1.45) / (3.0 * n);
      p.push_back({radius * std::cos(a), radius * std::sin(a), 0});
    }
    if (rng() % 2 == 0) std::reverse(p.begin(), p.end());
    pieces.push_back(p);
  }
  std::shuffle(pieces.begin(), pieces.end(), rng);
  for (auto _ : state) {
    state.PauseTiming();
    TraceListNode_t* list = nullptr;
    // Chaining changes the list it is given, so each pass builds a new one with the clock stopped.
    for (const auto& p : pieces) {
      Trace_t* t = nullptr;
      for (const Vec3_t& v : p) TraceAddPoint(&v, &t);
      TraceListAppend(t, &list);
    }
    state.ResumeTiming();
    // The tolerance of 0.5 spans the gaps of 0.1 but stays well below the 1.45 between vertices of
    // a piece.
    if (SbuffScanChainTraces(0.5, &list) != ERR_OK) std::abort();
    state.PauseTiming();
    // All the pieces must end up in a single chain; otherwise the timing would be of unfinished
    // work.
    if (BsListCount(list) != 1) std::abort();
    TraceFreeList(&list);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SbuffScanChainTraces)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
