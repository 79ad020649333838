// STL import of tessellated spheres whose facets come in random order, from
// 100,000 to 1,000,000 facets: the binary reader with its weld beside
// admesh's library (stl_open with stl_generate_shared_vertices) on the same
// file, with the ratio of the two; the ASCII reader; and the geometry group
// record of version 4 read back with its topology.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <map>
#include <string>

#include "base/UStr.h"
#include "surface/GeomArchive.h"
#include "surface/GeomStlImport.h"
#include "tests/support/stl_fixture.h"

#ifdef QUENLOW_HAVE_ADMESH
#include <admesh/stl.h>
#endif

namespace {

// A sphere of about `facets` facets: 2 rings sectors - 2 sectors of them.
std::vector<testsupport::StlFacet> Sphere(int64_t facets) {
  const int sectors = facets >= 1000000 ? 625 : 200;
  const int rings = static_cast<int>((facets + 2 * sectors) / (2 * sectors));
  auto f = testsupport::StlSphere(rings, sectors, 50);
  testsupport::StlShuffle(&f, 11);
  return f;
}

// One file per size and kind, written once per run and removed at exit.
struct Files {
  std::map<std::string, std::string> paths;
  ~Files() {
    for (const auto& [key, path] : paths) unlink(path.c_str());
  }
  const std::string& Get(int64_t facets, bool binary) {
    const std::string key = std::to_string(facets) + (binary ? "b" : "a");
    auto it = paths.find(key);
    if (it != paths.end()) return it->second;
    char name[] = "/tmp/qlw-bench-stl-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    const auto facetsList = Sphere(facets);
    testsupport::WriteFileBytes(name, binary ? testsupport::StlBinaryBytes(facetsList)
                                             : testsupport::StlAsciiText(facetsList, false));
    return paths[key] = name;
  }
};
Files files;

double Seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

ErrorKind Import(const std::string& path, bool binary, Geom_t** g) {
  const std::u16string wide = UStrFromUtf8(path.c_str());
  return binary ? StlImportBinary(wide.c_str(), g) : StlImportAscii(wide.c_str(), g);
}

#ifdef QUENLOW_HAVE_ADMESH
void Admesh(const std::string& path) {
  stl_file stl{};
  std::string name = path;
  stl_open(&stl, name.data());
  stl_check_facets_exact(&stl);
  stl_generate_shared_vertices(&stl);
  benchmark::DoNotOptimize(stl.stats.shared_vertices);
  stl_close(&stl);
}
#endif

void BM_StlImportBinary(benchmark::State& state) {
  const std::string& path = files.Get(state.range(0), true);
  int32_t triangles = 0;
  for (auto _ : state) {
    Geom_t* g = nullptr;
    if (Import(path, true, &g) != ERR_OK) state.SkipWithError("import failed");
    GeomTriangleCounts(g, &triangles, nullptr, nullptr);
    GeomFree(&g);
  }
  state.counters["facets"] = triangles;
#ifdef QUENLOW_HAVE_ADMESH
  // One more run of each, timed alike, for the ratio.
  const double ours = Seconds([&] {
    Geom_t* g = nullptr;
    Import(path, true, &g);
    GeomFree(&g);
  });
  const double theirs = Seconds([&] { Admesh(path); });
  state.counters["admesh_ms"] = theirs * 1e3;
  state.counters["ratio_to_admesh"] = ours / theirs;
#endif
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_StlImportBinary)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity();

#ifdef QUENLOW_HAVE_ADMESH
void BM_AdmeshOpenSharedVertices(benchmark::State& state) {
  const std::string& path = files.Get(state.range(0), true);
  for (auto _ : state) Admesh(path);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AdmeshOpenSharedVertices)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity();
#endif

void BM_StlImportAscii(benchmark::State& state) {
  const std::string& path = files.Get(state.range(0), false);
  for (auto _ : state) {
    Geom_t* g = nullptr;
    if (Import(path, false, &g) != ERR_OK) state.SkipWithError("import failed");
    GeomFree(&g);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_StlImportAscii)->Arg(100000)->Unit(benchmark::kMillisecond);

// The 1,000,000-facet sphere as a version-4 group record, read back with
// its topology built.
void BM_GeomReadGroupV4(benchmark::State& state) {
  Geom_t* g = nullptr;
  if (Import(files.Get(state.range(0), true), true, &g) != ERR_OK) {
    state.SkipWithError("import failed");
    return;
  }
  FILE* f = std::tmpfile();
  GeomWriteGroup(4, f, g);
  GeomFree(&g);
  for (auto _ : state) {
    std::rewind(f);
    Geom_t* back = nullptr;
    if (GeomReadGroup(4, f, &back) != ERR_OK) state.SkipWithError("read failed");
    GeomFree(&back);
  }
  std::fclose(f);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_GeomReadGroupV4)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
