// Memory a CL document takes for the text it was read from: 1,000,000 mixed
// records (moves, arcs with their end moves, print lines, feeds) read into
// one document, as the poster does before it posts. The counters give the
// heap held by the document against the file's bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "base/UStr.h"
#include "cls/CLS.h"
#include "cls/ClsTextRead.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUENLOW_HEAP_FROM_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUENLOW_HEAP_FROM_SANITIZER 1
#endif
#endif

#ifdef QUENLOW_HEAP_FROM_SANITIZER
// The sanitizer's allocator replaces malloc's own statistics.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#else
#include <malloc.h>
#endif

namespace {

size_t HeapInUse() {
#ifdef QUENLOW_HEAP_FROM_SANITIZER
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// Writes n records in a repeating mix: three moves, an arc (CIRCLE and the
// move that ends it), a print line and a feed every eight records.
std::string WriteMixedFile(int64_t n, size_t* bytes) {
  char pattern[] = "/tmp/cls_memory_XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd < 0) return {};
  close(fd);
  FILE* f = std::fopen(pattern, "wb");
  if (f == nullptr) return {};
  std::fputs("PARTNO/MEMORY\n", f);
  int64_t written = 0;
  for (int64_t i = 0; written < n; ++i) {
    const double x = static_cast<double>(i % 1000) * 0.125;
    const double y = static_cast<double>(i / 1000 % 1000) * 0.5;
    std::fprintf(f, "GOTO/%.6f,%.6f,-1.000000\n", x, y);
    std::fprintf(f, "GOTO/%.6f,%.6f,-1.000000\n", x + 1.0, y);
    std::fprintf(f, "GOTO/%.6f,%.6f,-1.000000\n", x + 2.0, y);
    std::fprintf(f, "CIRCLE/%.6f,%.6f,-1.000000,0.000000,0.000000,1.000000,1.000000\n", x + 2.0, y + 1.0);
    std::fprintf(f, "GOTO/%.6f,%.6f,-1.000000\n", x + 3.0, y + 1.0);
    std::fprintf(f, "PPRINT/PASS %lld OF THE POCKET\n", static_cast<long long>(i));
    std::fputs("FEDRAT/MMPM,800.000000\n", f);
    std::fprintf(f, "GOTO/%.6f,%.6f,5.000000\n", x + 3.0, y + 1.0);
    written += 8;
  }
  *bytes = static_cast<size_t>(std::ftell(f));
  std::fclose(f);
  return pattern;
}

void BM_ReadMixedRecordsMemory(benchmark::State& state) {
  const int64_t n = state.range(0);
  size_t fileBytes = 0;
  const std::string path = WriteMixedFile(n, &fileBytes);
  if (path.empty()) {
    state.SkipWithError("the CL file cannot be written");
    return;
  }
  const std::u16string name = UStrFromUtf8(path.c_str());
  size_t held = 0;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    ClsDocument_t* doc = ClsOpenText(name.c_str());
    held = HeapInUse() - before;
    if (doc == nullptr) {
      state.SkipWithError("the CL file does not read");
      break;
    }
    ClsDestroy(&doc);
  }
  std::remove(path.c_str());
  state.counters["file_MB"] = static_cast<double>(fileBytes) / 1e6;
  state.counters["heap_MB"] = static_cast<double>(held) / 1e6;
  state.counters["heap_per_file_byte"] = static_cast<double>(held) / static_cast<double>(fileBytes);
  state.counters["heap_per_record"] = static_cast<double>(held) / static_cast<double>(n);
}

// Growing inputs show the cost's growth; the last is the million records.
BENCHMARK(BM_ReadMixedRecordsMemory)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
