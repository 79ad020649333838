// Posting a CL document of N linear moves with the Fanuc-style example
// definition: what a user waits for after generating a large toolpath. The
// blocks-per-second counter is the figure to compare with the interpreter
// reading the program (rs274 takes about 25 microseconds a line).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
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

// A zig-zag of n moves over a 13 x 500 mm field: every move changes X, and
// Y and Z change at the ends of the rows.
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
    const int64_t row = i / 1000;
    const int64_t col = i % 1000;
    g->point.x = (row % 2 == 0 ? col : 999 - col) * 0.013;
    g->point.y = row * 0.5;
    g->point.z = -1.0 - (row % 7) * 0.125;
    Append(doc, r);
  }
}

void BM_PostLinearMoves(benchmark::State& state) {
  const int64_t n = state.range(0);
  const auto dir = std::filesystem::temp_directory_path() / "quenlow_bench_posting";
  std::filesystem::create_directories(dir);
  const std::u16string defName = UStrFromUtf8((dir / "fanuc_mill.spm").string().c_str());
  const std::u16string outName = UStrFromUtf8((dir / "out.nc").string().c_str());
  PostDefinition_t* def = nullptr;
  QlwCreateDefinition(&def);
  quenlow_examples::BuildFanucMill(def);
  QlwWriteDefinition(defName.c_str(), def);
  QlwDestroyDefinition(&def);

  PostSession_t session{};
  PostSessionInit(&session);
  PostSessionCreateNames(&session.Names, nullptr);
  UStrCopyBounded(session.Names->Name[POST_NAME_DEFINITION], POST_NAME_SIZE, defName.c_str());
  UStrCopyBounded(session.Names->Name[POST_NAME_PROGRAM], POST_NAME_SIZE, outName.c_str());
  if (PostSessionOpen(&session) != 0) {
    state.SkipWithError("the definition does not open");
    return;
  }
  ArrayPtr_t* docs = nullptr;
  ArrayPtrCreate(1, 1, &docs);
  ClsDocument_t* doc = nullptr;
  ClsCreate(&doc);
  ArrayPtrAdd(doc, docs);
  int64_t blocks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    BuildDocument(doc, n);  // reuses the records the last run gave back to the pool
    FILE* program = UStrOpenFile(outName.c_str(), u"w");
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
  PostSessionClose(&session);
  PostSessionFreeNames(&session.Names);
  PostSessionFree(&session);
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_PostLinearMoves)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
