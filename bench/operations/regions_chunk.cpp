// The regions chunk of an operation written to and read from an archive
// stream in memory: kind-6 entries with 100-vertex traces (1,000 to 10,000
// entries) and kind-0 entries with persistent ids (100,000), reported as
// bytes per second each way; and the copy of a holder's entries.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "operations/MopMachRegions.h"
#include "tests/support/memory_archive.h"

namespace {

// Holders are filled in memory first, then written, read back or copied in the timed loops. The
// archive calls get a null stream and work on the MemoryArchive that a MemoryArchiveInstall has
// put in place, so the install object has to live as long as the calls that need it. The read
// benchmark first writes its holder once to obtain the bytes, then parses those same bytes on each
// pass. Results that a pass allocates are freed with the clock stopped.
constexpr int kVertices = 100;

MopMachRegions_t* HolderOfTraces(int entries) {
  // Zeroed memory serves as the empty holder that entries are added to; MopRegionsFree releases it
  // later.
  auto* holder = static_cast<MopMachRegions_t*>(std::calloc(1, sizeof(MopMachRegions_t)));
  for (int e = 0; e < entries; ++e) {
    Trace_t* trace = nullptr;
    for (int i = 0; i < kVertices; ++i) {
      const double a = kTwoPi * i / kVertices;
      const Vec3_t p{e + 10 * std::cos(a), 10 * std::sin(a), -1.0};
      TraceAddPoint(&p, &trace);
    }
    TraceListNode_t* list = nullptr;
    TraceListAppend(trace, &list);
    MopRegionEntry_t* entry = MopRegionEntryCreate(6, nullptr, nullptr, nullptr);
    entry->traces = list;
    MopRegionsAddEntry(holder, &entry);
  }
  return holder;
}

MopMachRegions_t* HolderOfIds(int entries) {
  auto* holder = static_cast<MopMachRegions_t*>(std::calloc(1, sizeof(MopMachRegions_t)));
  for (int e = 0; e < entries; ++e) {
    MopEntityRef_t ref{};
    ref.id.kind = BSPERSISTENTID_GUID;
    // The entry number makes each id distinct, while the rest of the reference stays zero.
    ref.id.id.data1 = static_cast<uint32_t>(e);
    MopRegionEntry_t* entry = MopRegionEntryCreate(0, nullptr, &ref, nullptr);
    MopRegionsAddEntry(holder, &entry);
  }
  return holder;
}

// Any kind other than 6 gives the id entries.
MopMachRegions_t* Holder(int kind, int entries) { return kind == 6 ? HolderOfTraces(entries) : HolderOfIds(entries); }

void BM_RegionsWrite(benchmark::State& state) {
  MopMachRegions_t* holder = Holder(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  size_t bytes = 0;
  for (auto _ : state) {
    // A new archive for each pass keeps the output from piling up, so bytes is the size of one
    // chunk; setting up the archive is part of the measured time.
    MemoryArchive archive;
    MemoryArchiveInstall installed(&archive);
    MopRegionsWrite(nullptr, kMopRegionsVersion, holder);
    bytes = archive.bytes().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  MopRegionsFree(&holder);
}

void BM_RegionsRead(benchmark::State& state) {
  MopMachRegions_t* holder = Holder(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::string bytes;
  {
    // The enclosing block ends this installation before the loop installs archives of its own.
    MemoryArchive archive;
    MemoryArchiveInstall installed(&archive);
    MopRegionsWrite(nullptr, kMopRegionsVersion, holder);
    bytes = archive.bytes();
  }
  MopRegionsFree(&holder);
  for (auto _ : state) {
    MemoryArchive archive(bytes);
    MemoryArchiveInstall installed(&archive);
    MopMachRegions_t* back = nullptr;
    MopRegionsRead(nullptr, kMopRegionsVersion, &back);
    benchmark::DoNotOptimize(back);
    state.PauseTiming();
    MopRegionsFree(&back);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_RegionsCopyEntries(benchmark::State& state) {
  // Here the first argument is the entry count, not the kind as in the write and read benchmarks.
  MopMachRegions_t* holder = HolderOfTraces(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto* copy = static_cast<MopMachRegions_t*>(std::calloc(1, sizeof(MopMachRegions_t)));
    MopRegionsCopyEntries(holder, copy);
    benchmark::DoNotOptimize(copy);
    state.PauseTiming();
    MopRegionsFree(&copy);
    state.ResumeTiming();
  }
  MopRegionsFree(&holder);
}

// {entry kind, entries}
void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({6, 1000})->Args({6, 3000})->Args({6, 10000})->Args({0, 100000})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_RegionsWrite)->Apply(Sizes);
BENCHMARK(BM_RegionsRead)->Apply(Sizes);
BENCHMARK(BM_RegionsCopyEntries)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
