// Reading a text CL file of GOTO records into a document: what the posting
// engine waits for before it can post a large toolpath.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include <vector>

#include "base/UStr.h"
#include "cls/CLS.h"
#include "cls/ClsTextRead.h"

namespace {

// A temporary folder with CL files of n GOTO records, made once per size.
class ClFiles {
 public:
  ClFiles() {
    char pattern[] = "/tmp/cls_bench_XXXXXX";
    const char* dir = mkdtemp(pattern);
    folder_ = dir != nullptr ? dir : "/tmp";
  }
  ~ClFiles() {
    for (const std::string& f : files_) std::remove(f.c_str());
    rmdir(folder_.c_str());
  }
  std::string FileOf(int64_t n) {
    const std::string name = folder_ + "/goto_" + std::to_string(n) + ".cl";
    FILE* f = std::fopen(name.c_str(), "rb");
    if (f != nullptr) {
      std::fclose(f);
      return name;
    }
    f = std::fopen(name.c_str(), "wb");
    std::fputs("PARTNO/BENCH\nMSYS/0,0,0,1,0,0,0,1,0,0,0,1\nFEDRAT/IPM,100\n", f);
    char line[96];
    for (int64_t i = 0; i < n; ++i) {
      // A zig-zag over a plate, six decimals as CAM systems write them.
      const double x = static_cast<double>(i % 1000) * 0.125;
      const double y = static_cast<double>(i / 1000) * 0.5;
      const double z = -1.0 - static_cast<double>(i % 7) * 0.015625;
      const int len = std::snprintf(line, sizeof line, "GOTO/%.6f,%.6f,%.6f\n", x, y, z);
      std::fwrite(line, 1, static_cast<size_t>(len), f);
    }
    std::fclose(f);
    files_.push_back(name);
    return name;
  }

 private:
  std::string folder_;
  std::vector<std::string> files_;
};

ClFiles& Files() {
  static ClFiles files;
  return files;
}

void BM_ReadTextGotos(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::u16string path = UStrFromUtf8(Files().FileOf(n).c_str());
  int64_t records = 0;
  for (auto _ : state) {
    ClsDocument_t* doc = ClsOpenText(path.c_str());
    if (doc == nullptr) {
      state.SkipWithError("the CL file does not read");
      return;
    }
    int64_t count = 0;
    CLSToolOp_t* r = doc->records;
    if (r != nullptr) {
      do {
        ++count;
        r = ClsNext(r);
      } while (r != doc->records);
    }
    records = count;
    ClsDestroy(&doc);
  }
  // PARTNO, MSYS and FEDRAT besides the moves.
  if (records != n + 3) state.SkipWithError("wrong record count");
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["records"] = static_cast<double>(records);
}

// Several reads of the largest file, so that the first one (which also pays
// for the pages the heap grows into) does not stand alone.
BENCHMARK(BM_ReadTextGotos)->Arg(10000)->Arg(100000)->Arg(1000000)->MinTime(2.0)->Unit(benchmark::kMillisecond);

}  // namespace
