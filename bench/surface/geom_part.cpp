// Whole-part work on parts of ten meshes that grow from 100,000 to 1,000,000
// triangles: merging all meshes into one welded mesh, marking the silhouette
// edges, and the binary STL file, beside admesh's binary writer on the same
// triangles.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mesh/MeshXform.h"
#include "surface/GeomOutput.h"
#include "tests/support/mesh_fixtures.h"

#ifdef QUENLOW_HAVE_ADMESH
#include <admesh/stl.h>
#endif

namespace {

// Builds parts of ten spheres and times three whole-part operations on them, with admesh's writer
// as a peer where it is built in. Part makes the input before the timed loop. Its size only comes
// near the size asked for, so each benchmark reads the real count through Triangles and reports it
// and fits its complexity on that. The caller of Part frees the result with GeomFree.
constexpr int kMeshes = 10;

// Ten closed spheres side by side, together about `triangles` triangles,
// topology built.
Geom_t* Part(int64_t triangles) {
  Geom_t* geom = nullptr;
  GeomCreate(1, GEOM_SRC_BUILT, &geom);
  // A sphere of nLat x nLon cells has about 2 nLat nLon triangles.
  const int nLon = static_cast<int>(std::sqrt(static_cast<double>(triangles) / kMeshes));
  // For 100,000 triangles each mesh gets 10,000: nLon = 100 and nLat = 10,000 / 200 = 50, and 2 *
  // 50 * 100 is 10,000 again. For 300,000 the rounding gives 173 and 86, about 297,560 in all.
  const int nLat = std::max(4, static_cast<int>(triangles / kMeshes / (2 * nLon)));
  for (int i = 0; i < kMeshes; ++i) {
    Mesh_t* mesh = nullptr;
    int32_t capacity = 2 * nLat * nLon + 16;
    MeshCreate(u"part", &capacity, &mesh);
    meshtest::AddSphereSoup(mesh, 10.0, nLat, nLon, 0.02, 0, static_cast<uint32_t>(i + 1));
    MeshBuildTopology(mesh);
    // Sets the spheres side by side instead of in one place: the mesh with i = 3 moves by 75.
    const Vec3_t shift{25.0 * i, 0, 0};
    MeshTranslate(mesh, &shift);
    GeomAddMesh(mesh, geom);
  }
  return geom;
}

int32_t Triangles(const Geom_t* geom) {
  int32_t total = 0;
  GeomTriangleCounts(geom, &total, nullptr, nullptr);
  return total;
}

void BM_GeomMergeMeshes(benchmark::State& state) {
  Geom_t* geom = Part(state.range(0));
  for (auto _ : state) {
    Mesh_t* merged = nullptr;
    benchmark::DoNotOptimize(GeomMergeMeshes(geom, &merged));
    // Freed inside the loop, so its cost is part of the measured time, but memory does not grow
    // with the rounds.
    MeshFree(&merged);
  }
  state.counters["triangles"] = Triangles(geom);
  state.SetComplexityN(Triangles(geom));
  GeomFree(&geom);
}
BENCHMARK(BM_GeomMergeMeshes)->Arg(100000)->Arg(300000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_GeomMarkSilhouetteEdges(benchmark::State& state) {
  Geom_t* geom = Part(state.range(0));
  // The part is not rebuilt between rounds, so each later round works on edges the one before has
  // already handled.
  for (auto _ : state) GeomMarkSilhouetteEdges(0.5, 1, geom);
  state.counters["triangles"] = Triangles(geom);
  state.SetComplexityN(Triangles(geom));
  GeomFree(&geom);
}
BENCHMARK(BM_GeomMarkSilhouetteEdges)
    ->Arg(100000)
    ->Arg(300000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

std::string ScratchFile(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  // The process id keeps two runs at the same time from writing to one file: process 4321 gets a
  // name ending in "-4321.stl".
  return std::string(dir != nullptr ? dir : "/tmp") + "/" + name + "-" + std::to_string(getpid()) + ".stl";
}

void BM_GeomWriteStlBinaryFile(benchmark::State& state) {
  Geom_t* geom = Part(state.range(0));
  const std::string path = ScratchFile("qlw-bench-geom");
  // Widens byte by byte, so the path is expected to be plain ASCII; the narrow path is kept for
  // unlink.
  const std::u16string wide(path.begin(), path.end());
  for (auto _ : state) benchmark::DoNotOptimize(GeomWriteStlBinaryFile(wide.c_str(), geom));
  state.counters["triangles"] = Triangles(geom);
  state.SetComplexityN(Triangles(geom));
  unlink(path.c_str());
  GeomFree(&geom);
}
BENCHMARK(BM_GeomWriteStlBinaryFile)
    ->Arg(100000)
    ->Arg(300000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

#ifdef QUENLOW_HAVE_ADMESH
// admesh's binary writer on the same triangles, held in its own facet array.
void BM_AdmeshWriteBinary(benchmark::State& state) {
  Geom_t* geom = Part(state.range(0));
  stl_file stl;
  stl_initialize(&stl);
  const int32_t total = Triangles(geom);
  // Allocated with calloc because stl_close releases the array with free.
  stl.facet_start = static_cast<stl_facet*>(calloc(static_cast<size_t>(total), sizeof(stl_facet)));
  int32_t k = 0;
  const RingNode_t* node = RingFirstNode(geom->meshes);
  do {
    const Mesh_t* mesh = nullptr;
    // The ring's payload is the mesh pointer itself, so it is copied out of the node's bytes.
    memcpy(&mesh, node->payload, sizeof mesh);
    for (int32_t i = 0; mesh != nullptr && i < mesh->triangleCount; ++i) {
      stl_facet& f = stl.facet_start[k++];
      const MeshTriangle_t& t = mesh->triangles[i];
      f.normal.x = static_cast<float>(t.normal.x);
      f.normal.y = static_cast<float>(t.normal.y);
      f.normal.z = static_cast<float>(t.normal.z);
      MeshVertex_t* c[3];
      // The facet is already counted by k++ here, so a triangle without vertices stays in the
      // array with the zero corners from calloc.
      if (MeshTriangleVertices(&t, c) != ERR_OK) continue;
      for (int v = 0; v < 3; ++v) {
        f.vertex[v].x = static_cast<float>(c[v]->x);
        f.vertex[v].y = static_cast<float>(c[v]->y);
        f.vertex[v].z = static_cast<float>(c[v]->z);
      }
    }
    node = RingNodeNext(node);
  } while (node != RingFirstNode(geom->meshes));
  // The array was filled by hand, so the count must be set too: stl_write_binary takes the number
  // of facets to write from it.
  stl.stats.number_of_facets = k;
  stl.stats.original_num_facets = k;
  const std::string path = ScratchFile("qlw-bench-admesh");
  for (auto _ : state) stl_write_binary(&stl, path.c_str(), "Tervane STL File Output");
  state.counters["triangles"] = total;
  state.SetComplexityN(total);
  unlink(path.c_str());
  stl_close(&stl);
  GeomFree(&geom);
}
BENCHMARK(BM_AdmeshWriteBinary)->Arg(100000)->Arg(300000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity();
#endif

}  // namespace
