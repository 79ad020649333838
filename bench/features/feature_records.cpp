// Feature records: MachFeatureWriteTyped and MachFeatureReadTyped of a tree of
// 10,000 holes (each with 10 placements, a persistent id and a four-vertex
// profile, all under one root) through a temporary file, beside the bound a
// field-by-field record can reach: the same bytes written with one fwrite per
// stored field into the same kind of stream and read back with one fread per
// field, the read side also constructing as many holes (each draws a GUID,
// as every read hole does). Goal: at least half the
// bound's throughput both ways.
//
// CollectSubFeatures over trees of 1,000 to 100,000 features (ten children a
// node): linear growth, reported as the fitted complexity.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "base/BSPersistentID.h"
#include "features/MachFeatureReadWriteHelper.h"
#include "features/MachHoleFeature.h"
#include "features/MachiningFeature.h"
#include "trace/trace.h"

namespace {

constexpr int kHoles = 10000;
constexpr int kPlacements = 10;
constexpr int kProfileVertices = 4;

std::unique_ptr<CMachFeature> HoleTree() {
  auto root = std::make_unique<CMachHoleFeature>();
  BsPersistentId_t id{};
  id.kind = BSPERSISTENTID_GUID;
  for (int h = 0; h < kHoles; ++h) {
    auto* hole = new CMachHoleFeature();
    TraceCreate(&hole->profile);
    const double pts[kProfileVertices][2] = {{5, 0}, {5, -4}, {3, -4}, {3, -10}};
    for (const auto& p : pts) {
      TraceVertex_t v{};
      v.x = p[0];
      v.z = p[1];
      TraceAddVertex(hole->profile, &v);
    }
    for (int p = 0; p < kPlacements; ++p) {
      const Vec3_t at{static_cast<double>(h), static_cast<double>(p), 0.0};
      hole->AddPlacementAt(&at);
    }
    id.id.data1 = static_cast<uint32_t>(h);
    hole->SetSourceId(&id);
    root->AddSubFeature(hole);
  }
  return std::unique_ptr<CMachFeature>(root.release());
}

// ---- The bound: one fwrite or fread per stored field ----------------------------

struct Field {
  const void* data;
  size_t bytes;
};

// The fields of one hole's typed record without sub-features, in stored order.
void HoleFields(CMachHoleFeature* hole, std::vector<Field>* fields, int32_t* scratch) {
  static const int32_t kType = MACHFEATURE_HOLE;
  static const int32_t kVersion = 3;
  static const int32_t kOne = 1;
  static const int32_t kZero = 0;
  scratch[0] = static_cast<int32_t>(hole->placements.size());
  scratch[1] = RingCount(hole->profile);
  fields->clear();
  fields->push_back({&kType, 4});
  fields->push_back({&kVersion, 4});
  fields->push_back({hole->name, sizeof(hole->name)});
  fields->push_back({&hole->tag, 4});
  fields->push_back({&hole->serialId, 4});
  fields->push_back({&hole->guid.data1, 4});
  fields->push_back({&hole->guid.data2, 2});
  fields->push_back({&hole->guid.data3, 2});
  fields->push_back({hole->guid.data4, 8});
  fields->push_back({&scratch[0], 4});
  for (const MachFeaturePlacement* p : hole->placements) {
    fields->push_back({&p->frame.origin, 24});
    fields->push_back({&p->frame.axes, 72});
  }
  fields->push_back({&kOne, 4});                  // has-source flag
  fields->push_back({&hole->sourceId.kind, 4});   // the id: kind, then its GUID
  fields->push_back({&hole->sourceId.id, 16});
  fields->push_back({&kZero, 4});  // id list
  fields->push_back({&kZero, 4});  // sub-features
  fields->push_back({&kOne, 4});   // class version
  fields->push_back({&kOne, 4});   // has-profile
  fields->push_back({&scratch[1], 4});
  const RingNode_t* node = hole->profile->nodes;
  do {
    const TraceVertex_t* v = TraceNodeVertex(node);
    fields->push_back({&v->x, 8});
    fields->push_back({&v->y, 8});
    fields->push_back({&v->z, 8});
    fields->push_back({&v->flags, 4});
    node = RingNodeNext(node);
  } while (node != hole->profile->nodes);
}

void BM_TypedWrite(benchmark::State& state) {
  std::unique_ptr<CMachFeature> tree = HoleTree();
  FILE* file = std::tmpfile();
  long bytes = 0;
  for (auto _ : state) {
    std::rewind(file);
    if (MachFeatureWriteTyped(file, tree.get()) != ERR_OK) state.SkipWithError("write failed");
    bytes = std::ftell(file);
  }
  std::fclose(file);
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["holes/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kHoles,
                                                 benchmark::Counter::kIsRate);
}

void BM_FieldWriteBound(benchmark::State& state) {
  std::unique_ptr<CMachFeature> tree = HoleTree();
  FILE* file = std::tmpfile();
  std::vector<Field> fields;
  int32_t scratch[2];
  long bytes = 0;
  std::vector<uint8_t> head(4 + 4 + 518 + 4 + 4 + 16 + 4 + 4 + 4 + 4 + 4, 0);
  for (auto _ : state) {
    std::rewind(file);
    // The root: its head fields and the sub-feature count.
    std::fwrite(head.data(), 1, head.size(), file);
    for (CMachFeature* sub : tree->subFeatures) {
      HoleFields(static_cast<CMachHoleFeature*>(sub), &fields, scratch);
      for (const Field& f : fields) std::fwrite(f.data, f.bytes, 1, file);
    }
    std::fwrite(head.data(), 1, 12, file);
    bytes = std::ftell(file);
  }
  std::fclose(file);
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["holes/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kHoles,
                                                 benchmark::Counter::kIsRate);
}

void BM_TypedRead(benchmark::State& state) {
  std::unique_ptr<CMachFeature> tree = HoleTree();
  FILE* file = std::tmpfile();
  MachFeatureWriteTyped(file, tree.get());
  const long bytes = std::ftell(file);
  tree.reset();
  for (auto _ : state) {
    std::rewind(file);
    CMachFeature* back = nullptr;
    if (MachFeatureReadTyped(file, &back) != ERR_OK) state.SkipWithError("read failed");
    state.PauseTiming();
    delete back;
    state.ResumeTiming();
  }
  std::fclose(file);
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["holes/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kHoles,
                                                 benchmark::Counter::kIsRate);
}

void BM_FieldReadBound(benchmark::State& state) {
  std::unique_ptr<CMachFeature> tree = HoleTree();
  FILE* file = std::tmpfile();
  MachFeatureWriteTyped(file, tree.get());
  const long bytes = std::ftell(file);
  // The field widths of one hole, taken from a hole's list.
  std::vector<Field> fields;
  int32_t scratch[2];
  HoleFields(static_cast<CMachHoleFeature*>(tree->subFeatures[0]), &fields, scratch);
  std::vector<size_t> widths;
  for (const Field& f : fields) widths.push_back(f.bytes);
  tree.reset();
  std::vector<uint8_t> buffer(1024);
  const size_t rootHead = 4 + 4 + 518 + 4 + 4 + 16 + 4 + 4 + 4 + 4 + 4;
  for (auto _ : state) {
    std::rewind(file);
    std::vector<CMachHoleFeature*> made;
    made.reserve(kHoles);
    if (std::fread(buffer.data(), 1, rootHead, file) != rootHead) state.SkipWithError("short");
    for (int h = 0; h < kHoles; ++h) {
      auto* hole = new CMachHoleFeature();
      for (size_t w : widths) {
        if (std::fread(buffer.data(), w, 1, file) != 1) state.SkipWithError("short");
      }
      made.push_back(hole);
    }
    state.PauseTiming();
    for (CMachHoleFeature* hole : made) delete hole;
    state.ResumeTiming();
  }
  std::fclose(file);
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["holes/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kHoles,
                                                 benchmark::Counter::kIsRate);
}

BENCHMARK(BM_TypedWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FieldWriteBound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypedRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FieldReadBound)->Unit(benchmark::kMillisecond);

// ---- Collecting a tree ---------------------------------------------------------------

// A tree of n features, ten children a node, in breadth order.
class CBenchFeature : public CMachFeature {
 public:
  MachFeatureType GetType() override { return MACHFEATURE_HOLE; }
};

void BM_CollectSubFeatures(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::vector<CMachFeature*> nodes;
  nodes.reserve(static_cast<size_t>(n));
  nodes.push_back(new CBenchFeature());
  for (int64_t i = 1; i < n; ++i) {
    nodes.push_back(new CBenchFeature());
    nodes[static_cast<size_t>((i - 1) / 10)]->AddSubFeature(nodes.back());
  }
  std::vector<CMachFeature*> list;
  for (auto _ : state) {
    list.clear();
    nodes[0]->CollectSubFeatures(&list);
    benchmark::DoNotOptimize(list.data());
  }
  if (list.size() != static_cast<size_t>(n - 1)) state.SkipWithError("wrong count");
  delete nodes[0];
  state.SetComplexityN(n);
}

BENCHMARK(BM_CollectSubFeatures)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);

}  // namespace
