// Posting a CL document of N linear moves with the example definitions: what
// a user waits for after generating a large toolpath. The CL reading is taken
// out (the document is built in memory). In the same run, two references on
// the same moves give the figures to compare the blocks per second with:
// LinuxCNC's interpreter (rs274) reading the posted program, and a plain loop
// that formats the same coordinates with std::to_chars into a buffer, the
// bound of what formatting the blocks costs.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "base/UStr.h"
#include "base/array.h"
#include "base/bslist.h"
#include "cls/CLS.h"
#include "post/PostRun.h"
#include "post/PostSession.h"
#include "post/qlw.h"
#include "cli/ExampleDefinitions.h"

namespace {

// Bytes buffered for the posted program, as quenlow-post buffers it.
constexpr size_t kOutputBuffer = size_t{1} << 20;

void Append(ClsDocument_t* doc, CLSToolOp_t* r) {
  BsListNode_t* head = doc->records;
  BsListAppend(r, &head);
  doc->records = static_cast<CLSToolOp_t*>(head);
}

void AddCommand(ClsDocument_t* doc, const char16_t* major, const char16_t* minor) {
  CLSToolOp_t* r = nullptr;
  if (ClsNewRecord(CLS_REC_COMMAND, doc, &r) != 0) return;
  auto* c = static_cast<ClsCommand_t*>(r->payload);
  ClsSetCommandTexts(c, major, minor);
  Append(doc, r);
}

// The point of move i of a zig-zag over a 13 x 500 mm field: every move
// changes X, and Y and Z change at the ends of the rows.
void MovePoint(int64_t i, double* x, double* y, double* z) {
  const int64_t row = i / 1000;
  const int64_t col = i % 1000;
  *x = (row % 2 == 0 ? col : 999 - col) * 0.013;
  *y = row * 0.5;
  *z = -1.0 - (row % 7) * 0.125;
}

// The zig-zag of n moves after a tool change, spindle, coolant and feed.
void BuildDocument(ClsDocument_t* doc, int64_t n) {
  AddCommand(doc, u"LOADTL", u"1,LENGTH,50");
  AddCommand(doc, u"SPINDL", u"RPM,8000,CLW");
  AddCommand(doc, u"COOLNT", u"FLOOD");
  CLSToolOp_t* r = nullptr;
  if (ClsNewRecord(CLS_REC_FEDRAT, doc, &r) == 0) {
    auto* f = static_cast<ClsFedrat_t*>(r->payload);
    f->value = 1200.0;
    UStrCopyBounded(f->unit, kClsUnitCapacity, u"MMPM");
    Append(doc, r);
  }
  for (int64_t i = 0; i < n; ++i) {
    if (ClsNewRecord(CLS_REC_GOTO, doc, &r) != 0) return;
    auto* g = static_cast<ClsGoto_t*>(r->payload);
    MovePoint(i, &g->point.x, &g->point.y, &g->point.z);
    Append(doc, r);
  }
}

using BuildDefinition = void (*)(PostDefinition_t*);

// An open session on a definition written to the scratch folder.
struct BenchSession {
  PostSession_t session{};
  bool open = false;
  std::u16string outName;

  BenchSession(const std::filesystem::path& dir, BuildDefinition build, const char* fileName) {
    const std::u16string defName = UStrFromUtf8((dir / fileName).string().c_str());
    outName = UStrFromUtf8((dir / "out.nc").string().c_str());
    PostDefinition_t* def = nullptr;
    QlwCreateDefinition(&def);
    build(def);
    QlwWriteDefinition(defName.c_str(), def);
    QlwDestroyDefinition(&def);
    PostSessionInit(&session);
    PostSessionCreateNames(&session.Names, nullptr);
    UStrCopyBounded(session.Names->Name[POST_NAME_DEFINITION], POST_NAME_SIZE, defName.c_str());
    UStrCopyBounded(session.Names->Name[POST_NAME_PROGRAM], POST_NAME_SIZE, outName.c_str());
    open = PostSessionOpen(&session) == 0;
  }
  ~BenchSession() {
    if (open) PostSessionClose(&session);
    PostSessionFreeNames(&session.Names);
    PostSessionFree(&session);
  }
};

std::filesystem::path ScratchDir() {
  const auto dir = std::filesystem::temp_directory_path() / "quenlow_bench_posting";
  std::filesystem::create_directories(dir);
  return dir;
}

void PostLinearMoves(benchmark::State& state, BuildDefinition build, const char* fileName) {
  const int64_t n = state.range(0);
  const auto dir = ScratchDir();
  {
    BenchSession bench(dir, build, fileName);
    if (!bench.open) {
      state.SkipWithError("the definition does not open");
      return;
    }
    PostSession_t& session = bench.session;
    ArrayPtr_t* docs = nullptr;
    ArrayPtrCreate(1, 1, &docs);
    ClsDocument_t* doc = nullptr;
    ClsCreate(&doc);
    ArrayPtrAdd(doc, docs);
    int64_t blocks = 0;
    // The program goes out through a buffer as large as quenlow-post's.
    const auto buffer = std::make_unique_for_overwrite<char[]>(kOutputBuffer);
    for (auto _ : state) {
      state.PauseTiming();
      BuildDocument(doc, n);  // reuses the records the last run gave back to the pool
      FILE* program = UStrOpenFile(bench.outName.c_str(), u"w");
      if (program != nullptr) std::setvbuf(program, buffer.get(), _IOFBF, kOutputBuffer);
      state.ResumeTiming();
      PostRun(&session, docs, 0, 0, session.Definition, &session.Variables, program, nullptr);
      std::fflush(program);
      state.PauseTiming();
      std::fclose(program);
      state.ResumeTiming();
      blocks += n;
    }
    state.counters["blocks_per_second"] = benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsRate);
    ArrayPtrFree(docs);
    ClsDestroy(&doc);
  }
  std::filesystem::remove_all(dir);
}

void BM_PostLinearMoves(benchmark::State& state) {
  PostLinearMoves(state, quenlow_examples::BuildFanucMill, "fanuc_mill.spm");
}

void BM_PostLinearMovesLinuxCnc(benchmark::State& state) {
  PostLinearMoves(state, quenlow_examples::BuildLinuxCnc, "linuxcnc_mill.spm");
}

// The same moves formatted by a plain loop: "N<seq> X<x> Y<y> Z<z>" with the
// coordinates that changed, four decimals, through std::to_chars into a
// buffer written in pieces. No poster can be faster than this.
void BM_ToCharsBound(benchmark::State& state) {
  const int64_t n = state.range(0);
  const auto dir = ScratchDir();
  const std::string path = (dir / "bound.nc").string();
  static char buffer[1 << 16];
  int64_t blocks = 0;
  for (auto _ : state) {
    FILE* out = std::fopen(path.c_str(), "wb");
    size_t used = 0;
    double last[3] = {NAN, NAN, NAN};
    for (int64_t i = 0; i < n; ++i) {
      if (used > sizeof buffer - 128) {
        std::fwrite(buffer, 1, used, out);
        used = 0;
      }
      double p[3];
      MovePoint(i, &p[0], &p[1], &p[2]);
      char* c = buffer + used;
      *c++ = 'N';
      c = std::to_chars(c, buffer + sizeof buffer, (i + 1) * 10).ptr;
      for (int a = 0; a < 3; ++a) {
        if (p[a] == last[a]) continue;
        last[a] = p[a];
        *c++ = ' ';
        *c++ = static_cast<char>('X' + a);
        c = std::to_chars(c, buffer + sizeof buffer, p[a], std::chars_format::fixed, 4).ptr;
      }
      *c++ = '\n';
      used = static_cast<size_t>(c - buffer);
    }
    std::fwrite(buffer, 1, used, out);
    std::fclose(out);
    blocks += n;
  }
  state.counters["blocks_per_second"] = benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsRate);
  std::filesystem::remove_all(dir);
}

// LinuxCNC's interpreter reading the program posted from the same moves
// with the LinuxCNC example definition (skipped when rs274 is not installed).
void BM_Rs274ReadsThePostedProgram(benchmark::State& state) {
  if (std::system("command -v rs274 >/dev/null 2>&1") != 0) {
    state.SkipWithError("rs274 (Debian package linuxcnc-uspace) is not installed");
    return;
  }
  const int64_t n = state.range(0);
  const auto dir = ScratchDir();
  {
    BenchSession bench(dir, quenlow_examples::BuildLinuxCnc, "linuxcnc_mill.spm");
    if (!bench.open) {
      state.SkipWithError("the definition does not open");
      return;
    }
    ArrayPtr_t* docs = nullptr;
    ArrayPtrCreate(1, 1, &docs);
    ClsDocument_t* doc = nullptr;
    ClsCreate(&doc);
    ArrayPtrAdd(doc, docs);
    BuildDocument(doc, n);
    FILE* program = UStrOpenFile(bench.outName.c_str(), u"w");
    PostSession_t& session = bench.session;
    PostRun(&session, docs, 0, 0, session.Definition, &session.Variables, program, nullptr);
    PostEmitProgramEnd(session.Definition, &session.Variables, program, nullptr);
    std::fclose(program);
    ArrayPtrFree(docs);
    ClsDestroy(&doc);
  }
  const std::string command = "cd '" + dir.string() + "' && HOME='" + dir.string() + "' rs274 -g '" +
                              (dir / "out.nc").string() + "' > /dev/null 2>&1 < /dev/null";
  int64_t blocks = 0;
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("rs274 failed on the posted program");
      break;
    }
    blocks += n;
  }
  state.counters["blocks_per_second"] = benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsRate);
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_PostLinearMoves)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostLinearMovesLinuxCnc)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToCharsBound)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
// The interpreter takes tens of microseconds a line: a tenth of the moves.
BENCHMARK(BM_Rs274ReadsThePostedProgram)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
