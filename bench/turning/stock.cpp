// Turning regions beside Clipper. The region between a long outside
// profile and a rectangular stock
// (TurnStockRegion) beside Clipper's intersection of the stock with the
// polygon the profile closes to the stock's top, on the same flattened
// points ("vs_Clipper", goal at most 4), for profiles of growing length in
// two shapes: square steps, and a saw of slopes (no segment axis-parallel).
#include <benchmark/benchmark.h>

#include <clipper.hpp>

#include <cmath>
#include <vector>

#include "cls/MopRecord.h"
#include "tests/support/thread_cpu_clock.h"
#include "trace/trace.h"
#include "trace/traceHandle.h"
#include "turning/TurnStock.h"

namespace {

constexpr double kScale = 1e6;

void Point(Trace_t* t, double x, double y) {
  TraceVertex_t v{};
  v.x = x;
  v.y = y;
  TraceAddVertex(t, &v);
}

// About `segments` segments from x = 5 rightwards between radii 8 and 12.
std::vector<std::pair<double, double>> Profile(int segments, bool saw) {
  std::vector<std::pair<double, double>> pts{{5.0, 10.0}};
  double x = 5.0;
  for (int i = 0; static_cast<int>(pts.size()) <= segments; ++i) {
    const double y = (i % 2 == 0) ? 12.0 : 8.0;
    if (saw) {
      x += 1.0;
      pts.push_back({x, y});
    } else {
      pts.push_back({x, y});
      x += 1.0;
      pts.push_back({x, y});
    }
  }
  return pts;
}

void BM_TurnStockRegion(benchmark::State& state) {
  const auto pts = Profile(static_cast<int>(state.range(0)), state.range(1) != 0);
  const double right = pts.back().first + 5.0, top = 20.0;
  TraceOwner profile, stock;
  TraceCreate(&profile.trace);
  for (const auto& [x, y] : pts) Point(profile.trace, x, y);
  TraceCreate(&stock.trace);
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{{0, 0}, {right, 0}, {right, top}, {0, top}, {0, 0}}) {
    Point(stock.trace, x, y);
  }
  ClipperLib::Path closed, box;
  for (const auto& [x, y] : pts) closed.push_back(ClipperLib::IntPoint(std::llround(x * kScale), std::llround(y * kScale)));
  closed.push_back(ClipperLib::IntPoint(std::llround(pts.back().first * kScale), std::llround(top * kScale)));
  closed.push_back(ClipperLib::IntPoint(std::llround(pts.front().first * kScale), std::llround(top * kScale)));
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{{0, 0}, {right, 0}, {right, top}, {0, top}}) {
    box.push_back(ClipperLib::IntPoint(std::llround(x * kScale), std::llround(y * kScale)));
  }
  MopTurnParams_t params{};
  params.side = 0;
  double spent[2] = {};
  for (auto _ : state) {
    TraceListNode_t* region = nullptr;
    double t0 = testsupport::ThreadCpuSeconds();
    if (TurnStockRegion(0, nullptr, &params, profile.trace, stock.trace, &region) != 0 || region == nullptr) {
      state.SkipWithError("no region");
      return;
    }
    double t1 = testsupport::ThreadCpuSeconds();
    spent[0] += t1 - t0;
    TraceFreeList(&region);
    t1 = testsupport::ThreadCpuSeconds();
    ClipperLib::Clipper c;
    c.AddPath(closed, ClipperLib::ptSubject, true);
    c.AddPath(box, ClipperLib::ptClip, true);
    ClipperLib::Paths common;
    c.Execute(ClipperLib::ctIntersection, common, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    benchmark::DoNotOptimize(common.size());
    spent[1] += testsupport::ThreadCpuSeconds() - t1;
  }
  state.counters["vs_Clipper"] = spent[0] / spent[1];
}
BENCHMARK(BM_TurnStockRegion)
    ->Args({500, 0})
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->ArgNames({"segments", "saw"})
    ->Unit(benchmark::kMillisecond);

// The region under 20 pieces of such a profile (2,000 segments in all)
// down to the axis, cut at a limit radius (TurnProfileRegion), beside
// Clipper's union of the pieces each closed to the axis clipped to the same
// side of the limit ("vs_Clipper", goal at most 4).
void BM_TurnProfileRegion(benchmark::State& state) {
  const auto pts = Profile(static_cast<int>(state.range(0)), state.range(1) != 0);
  constexpr int kPieces = 20;
  constexpr double kLimit = 10.0;
  const size_t per = (pts.size() - 1) / kPieces;
  TraceListOwner pieces;
  ClipperLib::Paths closedPieces;
  for (int k = 0; k < kPieces; ++k) {
    const size_t from = k * per, to = k + 1 == kPieces ? pts.size() - 1 : (k + 1) * per;
    Trace_t* piece = nullptr;
    TraceCreate(&piece);
    ClipperLib::Path path;
    for (size_t i = from; i <= to; ++i) {
      Point(piece, pts[i].first, pts[i].second);
      path.push_back(ClipperLib::IntPoint(std::llround(pts[i].first * kScale), std::llround(pts[i].second * kScale)));
    }
    path.push_back(ClipperLib::IntPoint(std::llround(pts[to].first * kScale), 0));
    path.push_back(ClipperLib::IntPoint(std::llround(pts[from].first * kScale), 0));
    closedPieces.push_back(path);
    TraceListAppend(piece, &pieces.list);
  }
  const ClipperLib::Path below = {ClipperLib::IntPoint(-1000000000, -1000000000),
                                  ClipperLib::IntPoint(std::llround(1e5 * kScale), -1000000000),
                                  ClipperLib::IntPoint(std::llround(1e5 * kScale), std::llround(kLimit * kScale)),
                                  ClipperLib::IntPoint(-1000000000, std::llround(kLimit * kScale))};
  MopTurnParams_t params{};
  params.side = 0;
  params.limitValue = kLimit;
  double spent[2] = {};
  for (auto _ : state) {
    Trace_t* region = nullptr;
    double t0 = testsupport::ThreadCpuSeconds();
    if (TurnProfileRegion(&params, pieces.list, &region) != 0 || region == nullptr) {
      state.SkipWithError("no region");
      return;
    }
    double t1 = testsupport::ThreadCpuSeconds();
    spent[0] += t1 - t0;
    RingDestroy(&region);
    t1 = testsupport::ThreadCpuSeconds();
    ClipperLib::Clipper u;
    u.AddPaths(closedPieces, ClipperLib::ptSubject, true);
    ClipperLib::Paths united;
    u.Execute(ClipperLib::ctUnion, united, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    ClipperLib::Clipper c;
    c.AddPaths(united, ClipperLib::ptSubject, true);
    c.AddPath(below, ClipperLib::ptClip, true);
    ClipperLib::Paths common;
    c.Execute(ClipperLib::ctIntersection, common, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    benchmark::DoNotOptimize(common.size());
    spent[1] += testsupport::ThreadCpuSeconds() - t1;
  }
  state.counters["vs_Clipper"] = spent[0] / spent[1];
}
BENCHMARK(BM_TurnProfileRegion)
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->ArgNames({"segments", "saw"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
