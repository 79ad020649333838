// Cost of the mesh output paths on a closed mesh of about a million
// triangles: writing it as binary STL, reading it back from a face-set
// archive record with the topology build, and orienting it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "mesh/MeshArchive.h"
#include "mesh/MeshFaceSet.h"
#include "mesh/MeshOrient.h"
#include "mesh/MeshStl.h"
#include "mesh/mesh.h"

namespace {

constexpr int kLat = 500;
constexpr int kLon = 1000;  // 2 x 500 x 1000 triangles less the pole fans' halves

// A closed UV sphere as a face set: shared points, triangles outward.
Mesh_t* Sphere() {
  // Three doubles per point. Point 0 is the north pole, then come 499 rings of 1,000 points, and
  // the south pole is last, at index 499,001.
  std::vector<double> pts;
  pts.insert(pts.end(), {0, 0, 50});
  // Runs over the inner rings only; at i = 0 or kLat the whole ring would fall onto a pole.
  for (int i = 1; i < kLat; ++i) {
    const double th = M_PI * i / kLat;
    for (int j = 0; j < kLon; ++j) {
      const double ph = 2 * M_PI * j / kLon;
      pts.insert(pts.end(), {50 * std::sin(th) * std::cos(ph), 50 * std::sin(th) * std::sin(ph), 50 * std::cos(th)});
    }
  }
  pts.insert(pts.end(), {0, 0, -50});
  const int32_t south = static_cast<int32_t>(pts.size() / 3 - 1);
  // The modulo closes each ring: at(2, 1000) is at(2, 0) = 1001, so the seam uses the same points
  // instead of doubles.
  auto at = [](int i, int j) { return 1 + (i - 1) * kLon + (j % kLon); };
  std::vector<int32_t> idx;
  for (int j = 0; j < kLon; ++j) idx.insert(idx.end(), {0, at(1, j), at(1, j + 1)});
  // 498 bands of 2,000 triangles and two pole fans of 1,000 make 998,000. Both triangles of a cell
  // run along its diagonal in opposite directions, as consistent winding requires.
  for (int i = 1; i + 1 < kLat; ++i) {
    for (int j = 0; j < kLon; ++j) {
      idx.insert(idx.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      idx.insert(idx.end(), {at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  }
  for (int j = 0; j < kLon; ++j) idx.insert(idx.end(), {at(kLat - 1, j), south, at(kLat - 1, j + 1)});
  Mesh_t* m = nullptr;
  if (MeshFaceSetBuildTemp(pts.data(), static_cast<int32_t>(pts.size() / 3), idx.data(),
                           static_cast<int32_t>(idx.size() / 3), &m) != ERR_OK) {
    return nullptr;
  }
  return m;
}

void BM_MeshWriteStlBinary(benchmark::State& state) {
  Mesh_t* m = Sphere();
  // Writing to the null device leaves out the cost of a disk, so the figure is that of producing
  // the bytes.
  FILE* sink = fopen("/dev/null", "wb");
  if (m == nullptr || sink == nullptr) {
    state.SkipWithError("set-up failed");
  } else {
    for (auto _ : state) {
      if (MeshWriteStlBinary(sink, m) != ERR_OK) state.SkipWithError("write failed");
    }
    state.counters["triangles"] = m->triangleCount;
    state.SetItemsProcessed(state.iterations() * m->triangleCount);
  }
  if (sink != nullptr) fclose(sink);
  MeshFree(&m);
}
BENCHMARK(BM_MeshWriteStlBinary)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MeshArchiveReadFaceSet(benchmark::State& state) {
  Mesh_t* m = Sphere();
  FILE* record = tmpfile();
  // The order of the tests matters: the record is written only once both the mesh and the file
  // exist.
  if (m == nullptr || record == nullptr || MeshArchiveWriteFaceSetV4(record, m) != ERR_OK) {
    state.SkipWithError("set-up failed");
  } else {
    const int32_t triangles = m->triangleCount;
    for (auto _ : state) {
      // Writing the record, and each read after it, leaves the file position past the data, so
      // every iteration must go back to the start.
      rewind(record);
      Mesh_t* back = nullptr;
      if (MeshArchiveReadFaceSetV4(record, &back) != ERR_OK) state.SkipWithError("read failed");
      state.PauseTiming();
      MeshFree(&back);
      state.ResumeTiming();
    }
    state.counters["triangles"] = triangles;
    state.SetItemsProcessed(state.iterations() * triangles);
  }
  if (record != nullptr) fclose(record);
  MeshFree(&m);
}
BENCHMARK(BM_MeshArchiveReadFaceSet)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MeshOrientConsistent(benchmark::State& state) {
  Mesh_t* m = Sphere();
  if (m == nullptr) {
    state.SkipWithError("set-up failed");
    return;
  }
  for (auto _ : state) {
    // The reversal is repeated in each iteration because the previous run left all triangles
    // agreeing. Whichever side they then face, turning every second one mixes them again, and this
    // preparation stays untimed.
    state.PauseTiming();
    // Every other triangle reversed, so that the walk has turning to do.
    for (int32_t i = 0; i < m->triangleCount; i += 2) MeshTriangleFlip(&m->triangles[i]);
    state.ResumeTiming();
    if (MeshOrientConsistent(m) != ERR_OK) state.SkipWithError("orient failed");
  }
  state.counters["triangles"] = m->triangleCount;
  state.SetItemsProcessed(state.iterations() * m->triangleCount);
  MeshFree(&m);
}
BENCHMARK(BM_MeshOrientConsistent)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
