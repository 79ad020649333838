// Cost of the tool-library file users wait for when a library opens or is
// saved: reading a library of growing size one line per call (each row
// creates its tool with its outlines: a milling tool its outline and
// holder, a turning insert its corners rounded by two offsets and an arc
// fit), of milling rows only and of milling and turning rows in turn, and
// writing it again. Targets: at least 50,000 rows per second read and
// 100,000 written. Also the creation of a turning insert whose corners are
// rounded by its nose radius, done once per tool: under 5 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/TTool.h"
#include "tools/Tool.h"
#include "tools/ToolLibrary.h"
#include "tools/mtool.h"

namespace {

// A library file of n rows: milling rows only, or milling and turning rows
// in turn.
std::string Library(int n, bool withTurning) {
  MTool_t* m = nullptr;
  MToolCreate(u"End mill 10", 1, 10.0, 1.0, 20.0, 50.0, 0.0, 0.0, 0, 0.0, -1, 0.0, 0.0, 20.0, 0.0, nullptr, &m);
  Tool_t* mill = nullptr;
  ToolCreate(TOOL_FAMILY_MILL, m, 20.0, 30.0, &mill);
  ToolFeedsSpeedsDefaults(TOOL_FAMILY_MILL, 0, &mill->feedsSpeeds);
  TToolValues_t v{u"Diamond 80", 0.4, 12.7, 4.76, 0, 0, 0, 0, 0, 0, 80.0, 0, 0, 0, 0, TOOL_DIAMOND};
  TTool_t* t = nullptr;
  TToolCreate(&v, &t);
  Tool_t* turn = nullptr;
  ToolCreate(TOOL_FAMILY_TURN, t, 0, 0, &turn);
  FILE* f = std::tmpfile();
  ToolLibraryWrite(f);
  for (int i = 0; i < n; ++i) ToolWriteRow(f, withTurning && i % 2 == 1 ? turn : mill);
  std::string text;
  std::rewind(f);
  int c;
  while ((c = std::fgetc(f)) != EOF) text.push_back(static_cast<char>(c));
  std::fclose(f);
  ToolFree(&mill);
  ToolFree(&turn);
  return text;
}

void BM_ReadLibrary(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string text = Library(n, state.range(1) != 0);
  for (auto _ : state) {
    ToolLibraryResetVersion();
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    int rows = 0;
    Tool_t* tool = nullptr;
    while (ToolLibraryRead(f, 0, nullptr, &tool) != ERR_END_OF_FILE) {
      if (tool != nullptr) ++rows;
      ToolFree(&tool);
    }
    std::fclose(f);
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadLibrary)
    ->ArgNames({"rows", "turning"})
    ->ArgsProduct({{100, 1000, 10000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_WriteLibrary(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string text = Library(n, true);
  // The tools as the reader gives them.
  std::vector<Tool_t*> tools;
  ToolLibraryResetVersion();
  FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  Tool_t* tool = nullptr;
  while (ToolLibraryRead(in, 0, nullptr, &tool) != ERR_END_OF_FILE) {
    if (tool != nullptr) tools.push_back(tool);
    tool = nullptr;
  }
  std::fclose(in);
  for (auto _ : state) {
    FILE* f = std::tmpfile();
    ToolLibraryWrite(f);
    for (const Tool_t* t : tools) ToolWriteRow(f, t);
    std::fclose(f);
  }
  for (Tool_t*& t : tools) ToolFree(&t);
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WriteLibrary)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A rounded insert of each polygon kind with a builder.
void BM_CreateRoundedInsert(benchmark::State& state) {
  const int32_t kind = static_cast<int32_t>(state.range(0));
  TToolValues_t v{u"Insert", 0.4, 12.7, 4.76, 6.0, 3.0, 15.0, 5.0, 1.0, 10.0, 80.0, 0.0, 0.0, 0, 0, kind};
  for (auto _ : state) {
    TTool_t* t = nullptr;
    if (TToolCreate(&v, &t) != ERR_OK) {
      state.SkipWithError("the insert could not be created");
      break;
    }
    TToolFree(&t);
  }
}
BENCHMARK(BM_CreateRoundedInsert)
    ->Arg(TOOL_DIAMOND)
    ->Arg(TOOL_TRIGON)
    ->Arg(TOOL_SQUARE)
    ->Arg(TOOL_K)
    ->Arg(TOOL_GROOVE_DEG)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
