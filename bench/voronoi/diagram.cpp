// Cost of the Voronoi kit's diagram build on a closed contour of n segments
// (grid snapping, clean-up, the Boost build and the kit's tables), beside
// Boost.Polygon's construct_voronoi on the same segments already on the grid,
// and of extracting one offset, or fifty levels, from a built diagram.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <boost/polygon/point_data.hpp>
#include <boost/polygon/segment_data.hpp>
#include <boost/polygon/voronoi.hpp>

#include "voronoi/VroniKit.h"
#include "voronoi/internal/VroniCircleEvents.h"
#include "voronoi/internal/VroniOffset.h"

namespace {

struct Contour {
  std::vector<double> x, y;
};

// A wavy closed contour of n corners about the origin, radius 8 to 12.
Contour Wavy(int n) {
  Contour c;
  for (int i = 0; i < n; ++i) {
    const double t = 2.0 * 3.141592653589793 * i / n;
    const double r = 10.0 + 1.5 * std::sin(7.0 * t) + 0.5 * std::sin(31.0 * t);
    c.x.push_back(r * std::cos(t));
    c.y.push_back(r * std::sin(t));
  }
  return c;
}

void LoadContour(const Contour& c, CVroniKit* kit) {
  const size_t n = c.x.size();
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    kit->AddSegmentSite(c.x[i], c.y[i], c.x[j], c.y[j]);
  }
}

void BM_KitDiagramBuild(benchmark::State& state) {
  const Contour c = Wavy(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    CVroniKit* kit = CVroniKit::Create();
    LoadContour(c, kit);
    kit->ComputeDiagram(1e-3, "test1.dat", 0);
    if (!kit->IsDiagramValid()) state.SkipWithError("no diagram");
    benchmark::DoNotOptimize(kit->Diagram().nodes.size());
    CVroniKit::Destroy(&kit);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_KitDiagramBuild)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

// The contour's segments on the grid the kit uses: the box's larger side
// onto 2^30.
std::vector<boost::polygon::segment_data<int>> GridSegments(const Contour& c) {
  namespace bp = boost::polygon;
  double minX = c.x[0], minY = c.y[0], maxX = c.x[0], maxY = c.y[0];
  for (size_t i = 0; i < c.x.size(); ++i) {
    minX = std::min(minX, c.x[i]);
    maxX = std::max(maxX, c.x[i]);
    minY = std::min(minY, c.y[i]);
    maxY = std::max(maxY, c.y[i]);
  }
  const double scale = std::ldexp(1.0, 30) / std::max(maxX - minX, maxY - minY);
  std::vector<bp::segment_data<int>> segments;
  const size_t n = c.x.size();
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    const bp::point_data<int> a(static_cast<int>(std::lround((c.x[i] - minX) * scale)),
                                static_cast<int>(std::lround((c.y[i] - minY) * scale)));
    const bp::point_data<int> b(static_cast<int>(std::lround((c.x[j] - minX) * scale)),
                                static_cast<int>(std::lround((c.y[j] - minY) * scale)));
    segments.emplace_back(a, b);
  }
  return segments;
}

void BM_BoostConstructVoronoi(benchmark::State& state) {
  namespace bp = boost::polygon;
  const std::vector<bp::segment_data<int>> segments = GridSegments(Wavy(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    bp::voronoi_diagram<double> vd;
    bp::construct_voronoi(segments.begin(), segments.end(), &vd);
    benchmark::DoNotOptimize(vd.num_vertices());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_BoostConstructVoronoi)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

// Boost's builder with the kit's circle events on the same segments, beside
// BM_BoostConstructVoronoi: the corners' events without Boost's exact
// arithmetic.
void BM_BoostBuilderKitCircleEvents(benchmark::State& state) {
  namespace bp = boost::polygon;
  const std::vector<bp::segment_data<int>> segments = GridSegments(Wavy(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    vroni_circle_events::Builder builder;
    for (const bp::segment_data<int>& s : segments) {
      builder.insert_segment(s.low().x(), s.low().y(), s.high().x(), s.high().y());
    }
    bp::voronoi_diagram<double> vd;
    builder.construct(&vd);
    benchmark::DoNotOptimize(vd.num_vertices());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_BoostBuilderKitCircleEvents)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

// One offset inwards at a tenth of the contour's least radius, from a diagram
// built once.
void BM_KitOffsetExtraction(benchmark::State& state) {
  const Contour c = Wavy(static_cast<int>(state.range(0)));
  CVroniKit* kit = CVroniKit::Create();
  LoadContour(c, kit);
  kit->ComputeDiagram(1e-3, "test1.dat", 0);
  if (!kit->IsDiagramValid()) state.SkipWithError("no diagram");
  for (auto _ : state) {
    kit->ClearOffsetOutput();
    kit->API_ComputeOff(0.8, 1, 0);
    benchmark::DoNotOptimize(kit->OffsetVertexCount());
  }
  state.counters["vertices"] = kit->OffsetVertexCount();
  CVroniKit::Destroy(&kit);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_KitOffsetExtraction)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

// Fifty offsets inwards, 0.15 apart up to where the loops vanish, from one
// diagram, as the levels of a region read them: through the diagram's plan
// (second argument 0), which reads only the edges each distance crosses, or
// by the walk over the whole diagram at every distance (1).
void BM_KitOffsetLevels(benchmark::State& state) {
  const Contour c = Wavy(static_cast<int>(state.range(0)));
  const bool fullWalk = state.range(1) != 0;
  CVroniKit* kit = CVroniKit::Create();
  LoadContour(c, kit);
  kit->ComputeDiagram(1e-3, "test1.dat", 0);
  if (!kit->IsDiagramValid()) state.SkipWithError("no diagram");
  const VroniDiagram_t& d = kit->Diagram();
  VroniOffsetPlan_t plan;
  if (VroniOffsetPlanMake(d, &plan) != ERR_OK) state.SkipWithError("no plan");
  const double scale = kit->Scale();
  std::vector<VroniOffsetVertex_t> vertices;
  std::vector<VroniOffsetCurve_t> curves;
  size_t total = 0;
  for (auto _ : state) {
    total = 0;
    for (int level = 1; level <= 50; ++level) {
      vertices.clear();
      curves.clear();
      VroniTraceOffsets(d, fullWalk ? nullptr : &plan, 0.15 * level * scale, true, false, &vertices, &curves);
      total += vertices.size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["vertices"] = static_cast<double>(total);
  CVroniKit::Destroy(&kit);
}
BENCHMARK(BM_KitOffsetLevels)->ArgsProduct({{1000, 10000, 100000}, {0, 1}})->Unit(benchmark::kMillisecond);

// A contour of arcs: every pair of corners joined by a bulging arc, so the
// build includes the chords.
void BM_KitDiagramBuildArcs(benchmark::State& state) {
  const Contour c = Wavy(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    CVroniKit* kit = CVroniKit::Create();
    const size_t n = c.x.size();
    for (size_t i = 0; i < n; i += 2) {
      const size_t j = (i + 2) % n;
      // A flat arc over two edges, clockwise about a centre outside.
      const double mx = 0.5 * (c.x[i] + c.x[j]), my = 0.5 * (c.y[i] + c.y[j]);
      const double dx = c.x[j] - c.x[i], dy = c.y[j] - c.y[i];
      kit->AddArcSite(c.x[i], c.y[i], c.x[j], c.y[j], mx + 2.0 * dy, my - 2.0 * dx, -1);
    }
    kit->ComputeDiagram(1e-3, "test1.dat", 0);
    benchmark::DoNotOptimize(kit->IsDiagramValid());
    CVroniKit::Destroy(&kit);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_KitDiagramBuildArcs)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
