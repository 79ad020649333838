// The hole feature's queries and meshes.
//
// CMachHoleFeature::GetRadiusAtDepth on a 20-vertex profile at random
// heights, beside a direct scan of the profile's segments: ratio and queries
// per second reported, no goal (the query copies the profile and intersects,
// as the operations read it).
//
// CMachFeature::BuildClosedMesh of a counterbore with 100 placements at
// tolerance 0.001, beside the bound: the same triangles (walls and disks),
// made beforehand, added with MeshAddTriangle into one mesh per placement and
// merged with GeomMergeMeshes. Goal: at most 1.5 times the bound.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "features/MachHoleFeature.h"
#include "mesh/mesh.h"
#include "surface/Geom.h"
#include "trace/trace.h"

namespace {

Trace_t* ProfileOf(const std::vector<std::pair<double, double>>& xz) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  for (const auto& [x, z] : xz) {
    TraceVertex_t v{};
    v.x = x;
    v.z = z;
    TraceAddVertex(t, &v);
  }
  return t;
}

// A stepped profile of 20 vertices from radius 10 down to 1, falling 1 each.
std::vector<std::pair<double, double>> SteppedProfile() {
  std::vector<std::pair<double, double>> xz;
  for (int i = 0; i < 20; ++i) xz.emplace_back(10.0 - 0.45 * i, -1.0 * i);
  return xz;
}

std::vector<double> QueryHeights() {
  std::mt19937_64 gen(20);
  std::uniform_real_distribution<double> z(-19.0, 0.0);
  std::vector<double> out(1000);
  for (double& h : out) h = z(gen);
  return out;
}

void BM_HoleRadiusAtDepth(benchmark::State& state) {
  CMachHoleFeature hole(ProfileOf(SteppedProfile()), nullptr, nullptr);
  const std::vector<double> heights = QueryHeights();
  for (auto _ : state) {
    for (double z : heights) benchmark::DoNotOptimize(hole.GetRadiusAtDepth(0, z));
  }
  state.counters["queries/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * heights.size()), benchmark::Counter::kIsRate);
}

// The radius by walking the profile's segments: the bound of the query.
void BM_HoleRadiusDirectScan(benchmark::State& state) {
  const std::vector<std::pair<double, double>> xz = SteppedProfile();
  const std::vector<double> heights = QueryHeights();
  for (auto _ : state) {
    for (double z : heights) {
      double best = kMachHoleNoRadiusSmallest;
      for (size_t i = 1; i < xz.size(); ++i) {
        const double z0 = xz[i - 1].second, z1 = xz[i].second;
        if (z > std::max(z0, z1) || z < std::min(z0, z1) || z0 == z1) continue;
        const double r = xz[i - 1].first + (z - z0) / (z1 - z0) * (xz[i].first - xz[i - 1].first);
        best = std::min(best, r);
      }
      benchmark::DoNotOptimize(best);
    }
  }
  state.counters["queries/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * heights.size()), benchmark::Counter::kIsRate);
}

constexpr double kCounterboreTolerance = 0.001;

CMachHoleFeature* Counterbore() {
  auto* hole = new CMachHoleFeature(ProfileOf({{5, 0}, {5, -4}, {3, -4}, {3, -10}}), nullptr, nullptr);
  for (int i = 0; i < 100; ++i) {
    const Vec3_t at{20.0 * (i % 10), 20.0 * (i / 10), 0.0};
    hole->AddPlacementAt(&at);
  }
  return hole;
}

void BM_CounterboreClosedMesh(benchmark::State& state) {
  CMachHoleFeature* hole = Counterbore();
  for (auto _ : state) {
    Mesh_t* mesh = nullptr;
    if (hole->BuildClosedMesh(kCounterboreTolerance, &mesh) != ERR_OK) state.SkipWithError("mesh");
    state.PauseTiming();
    MeshFree(&mesh);
    state.ResumeTiming();
  }
  delete hole;
}

struct Facet {
  Vec3_t corners[3];
  Vec3_t normal;
};

void BM_CounterboreClosedMeshBound(benchmark::State& state) {
  CMachHoleFeature* hole = Counterbore();
  int32_t sectors = 0;
  HoleSectorCount(kCounterboreTolerance, hole->GetTopRadius(), &sectors);
  // The same triangles, per placement, taken from the revolution beforehand.
  std::vector<std::vector<Facet>> pieces;
  for (const MachFeaturePlacement* placement : hole->placements) {
    Mesh_t* piece = nullptr;
    HoleRevolveProfile(hole->profile, sectors, *placement, true, true, &piece);
    std::vector<Facet> facets;
    for (int32_t t = 0; t < piece->triangleCount; ++t) {
      MeshVertex_t* v[3] = {};
      MeshTriangleVertices(&piece->triangles[t], v);
      Facet f{};
      for (int k = 0; k < 3; ++k) f.corners[k] = Vec3_t{v[k]->x, v[k]->y, v[k]->z};
      f.normal = piece->triangles[t].normal;
      facets.push_back(f);
    }
    pieces.push_back(std::move(facets));
    MeshFree(&piece);
  }
  for (auto _ : state) {
    Geom_t* geom = nullptr;
    GeomCreate(0, 0, &geom);
    for (const std::vector<Facet>& facets : pieces) {
      Mesh_t* piece = nullptr;
      MeshCreate(u"mesh", nullptr, &piece);
      for (const Facet& f : facets) MeshAddTriangle(f.corners, &f.normal, piece);
      GeomAddMesh(piece, geom);
    }
    Mesh_t* merged = nullptr;
    if (GeomMergeMeshes(geom, &merged) != ERR_OK) state.SkipWithError("merge");
    state.PauseTiming();
    MeshFree(&merged);
    GeomFree(&geom);
    state.ResumeTiming();
  }
  delete hole;
}

BENCHMARK(BM_HoleRadiusAtDepth)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HoleRadiusDirectScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CounterboreClosedMesh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CounterboreClosedMeshBound)->Unit(benchmark::kMillisecond);

}  // namespace
