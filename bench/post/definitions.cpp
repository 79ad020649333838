// Reading and writing definition files: the default definition, and
// definitions whose macro blocks grow, to show how the cost grows with the
// number of block lines (the line lists grow by a fixed step of 5 slots).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "base/UStr.h"
#include "base/array.h"
#include "post/qlw.h"

namespace {

std::string ScratchFile(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("qlw-bench-") + name)).string();
}

struct OwnedRecord {
  PostDefinition_t* def = nullptr;
  OwnedRecord() {
    QlwCreateDefinition(&def);
    QlwSetDefaults(def);
  }
  ~OwnedRecord() { QlwDestroyDefinition(&def); }
};

void AddLine(PostLineList* list, const std::u16string& text) {
  auto* line = static_cast<char16_t*>(std::calloc(text.size() + 1, sizeof(char16_t)));
  std::copy(text.begin(), text.end(), line);
  ArrayPtrAdd(line, list);
}

// A current definition whose start-up and tool-change blocks hold `lines`
// program lines each.
void Fill(PostDefinition_t* def, int64_t lines) {
  def->Version = 12.0;
  for (int64_t i = 0; i < lines; ++i) {
    const std::u16string n = UStrFromUtf8(std::to_string(i).c_str());
    AddLine(def->StartupProgramCode, u"N" + n + u" G01 X[NEXT_X] Y[NEXT_Y] Z[NEXT_Z] F[FEEDRATE]");
    AddLine(def->ToolChange.Macro, u"T" + n + u" M06 // tool change " + n);
  }
}

int DiscardWrite(void*, const char*, size_t) { return 0; }

// Formatting alone: the whole file into a sink that drops the bytes.
void BM_FormatDefinition(benchmark::State& state) {
  OwnedRecord r;
  Fill(r.def, state.range(0));
  auto stream = std::make_unique<QlwStream_t>();
  for (auto _ : state) {
    QlwStreamInit(stream.get(), QlwWriteSink_t{DiscardWrite, nullptr});
    benchmark::DoNotOptimize(QlwWriteDefinitionToStream(r.def, stream.get()));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FormatDefinition)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FormatDefinition)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->Complexity();

// A save as the editor makes it: temporary file, flushed to disk, renamed.
void BM_WriteDefinition(benchmark::State& state) {
  OwnedRecord r;
  Fill(r.def, state.range(0));
  const std::u16string path = UStrFromUtf8(ScratchFile("write.spm").c_str());
  for (auto _ : state) {
    if (QlwWriteDefinition(path.c_str(), r.def) != 1) state.SkipWithError("save failed");
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WriteDefinition)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteDefinition)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->Complexity();

// Reading into a record with defaults, as the editor and the posting engine do.
void BM_ReadDefinition(benchmark::State& state) {
  const std::u16string path = UStrFromUtf8(ScratchFile("read.spm").c_str());
  {
    OwnedRecord r;
    Fill(r.def, state.range(0));
    if (QlwWriteDefinition(path.c_str(), r.def) != 1) state.SkipWithError("cannot write the input");
  }
  OwnedRecord r;
  for (auto _ : state) {
    QlwSetDefaults(r.def);
    benchmark::DoNotOptimize(QlwReadDefinition(path.c_str(), 1, r.def));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadDefinition)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadDefinition)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity();

}  // namespace
