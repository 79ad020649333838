// Reading a text trace file: blocks of vertex lines as our writer prints
// them, growing to a million lines; the rate is reported in lines per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "trace/trace.h"
#include "trace/traceTextFile.h"

namespace {

// A file of `lines` vertex lines in blocks of 1000 points along a spiral, so
// no block repeats another.
std::u16string WriteFile(int lines) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("quenlow_bench_text_" + std::to_string(getpid()) + ".txt");
  TraceListNode_t* list = nullptr;
  Trace_t* t = nullptr;
  for (int i = 0; i < lines; ++i) {
    const double a = 0.01 * i;
    const Vec3_t p{a * std::cos(a), a * std::sin(a), 0.001 * i};
    TraceAddPoint(&p, &t);
    if ((i + 1) % 1000 == 0 || i + 1 == lines) {
      TraceListAppend(t, &list);
      t = nullptr;
    }
  }
  const std::u16string name = path.u16string();
  TraceWriteTextFile(name.c_str(), list);
  TraceFreeList(&list);
  return name;
}

void BM_TraceReadTextFile(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const std::u16string name = WriteFile(lines);
  for (auto _ : state) {
    TraceListNode_t* list = nullptr;
    int32_t dropped = 0;
    TraceReadTextFile(name.c_str(), &list, &dropped);
    benchmark::DoNotOptimize(list);
    state.PauseTiming();
    TraceFreeList(&list);
    state.ResumeTiming();
  }
  std::filesystem::remove(std::filesystem::path(name));
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_TraceReadTextFile)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
