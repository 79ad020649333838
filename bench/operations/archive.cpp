// Operation records of the part archive: MopArchiveWrite and MopArchiveRead
// of 10, 100 and 1,000 milling operations, each with a 10,000-record
// toolpath and 100 region entries, beside ClsWriteStream and ClsReadStreamV3
// of the same toolpaths alone in the same run; and the record without its
// toolpath (head, blocks, pads, sub-records, flag block) per operation.
// Goals: at least 1.5 million toolpath records per second each way, the
// operation record at most 10 % over the toolpath alone, the record itself
// under 0.1 ms per operation.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsStream.h"
#include "operations/Mop.h"
#include "operations/MopArchive.h"
#include "operations/MopMachRegions.h"
#include "tests/support/memory_archive.h"

namespace {

constexpr int kRecords = 10000;
constexpr int kEntries = 100;

// An archive stream that keeps no bytes: writes only move the position.
class SinkArchive : public CArchiveStream {
 public:
  int Seek(int32_t offset, int32_t origin) override {
    const int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? pos_ : end_;
    if (base + offset < 0 || base + offset > end_) return -1;
    pos_ = base + offset;
    return 0;
  }
  int32_t Tell() override { return static_cast<int32_t>(pos_ % 0x40000000); }
  size_t Read(void*, size_t, size_t) override { return 0; }
  size_t Write(const void*, size_t size, size_t count) override {
    pos_ += static_cast<int64_t>(size * count);
    if (pos_ > end_) end_ = pos_;
    return count;
  }
  void Rewind() { pos_ = end_ = 0; }

 private:
  int64_t pos_ = 0;
  int64_t end_ = 0;
};

// One milling operation with its toolpath and region entries, made once.
struct Operation {
  Mop_t* mop = nullptr;
  Operation() {
    MopCreateMilling(30, u"Bench", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, &mop);
    for (int e = 0; e < kEntries; ++e) {
      Trace_t* trace = nullptr;
      for (int i = 0; i < 8; ++i) {
        const Vec3_t p{e + 0.5 * i, 0.25 * i, 0.0};
        TraceAddPoint(&p, &trace);
      }
      MopRegionEntry_t* entry = MopRegionEntryCreate(6, nullptr, nullptr, nullptr);
      TraceListAppend(trace, &entry->traces);
      MopRegionsAddEntry(mop->regions, &entry);
    }
    ClsCreate(&mop->cl);
    const Vec3_t axis{0, 0, 1};
    for (int i = 0; i < kRecords; ++i) {
      const Vec3_t p{(i % 1000) * 0.125, (i / 1000) * 0.5, -1.0 - (i % 7) * 0.015625};
      ClsAddGoto(&p, &axis, mop->cl);
    }
  }
  ~Operation() { MopFree(&mop); }
};

Operation& TheOperation() {
  static Operation op;
  return op;
}

std::string Bytes(const Mop_t* mop, int32_t includeToolpath) {
  MemoryArchive archive;
  MemoryArchiveInstall installed(&archive);
  MopArchiveWrite(nullptr, includeToolpath, mop, 1);
  MopArchiveWriteFlags(nullptr, mop);
  return archive.bytes();
}

std::string StreamBytes(const ClsDocument_t* doc) {
  MemoryArchive archive;
  MemoryArchiveInstall installed(&archive);
  ClsWriteStream(doc, nullptr);
  return archive.bytes();
}

void BM_MopArchiveWrite(benchmark::State& state) {
  const Mop_t* mop = TheOperation().mop;
  SinkArchive sink;
  MemoryArchiveInstall installed(&sink);
  for (auto _ : state) {
    sink.Rewind();
    for (int64_t i = 0; i < state.range(0); ++i) {
      if (MopArchiveWrite(nullptr, 1, mop, 1) != ERR_OK) state.SkipWithError("write failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * kRecords);
}
BENCHMARK(BM_MopArchiveWrite)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ClsWriteStreamAlone(benchmark::State& state) {
  const ClsDocument_t* doc = TheOperation().mop->cl;
  SinkArchive sink;
  MemoryArchiveInstall installed(&sink);
  for (auto _ : state) {
    sink.Rewind();
    for (int64_t i = 0; i < state.range(0); ++i) {
      if (ClsWriteStream(doc, nullptr) != ERR_OK) state.SkipWithError("write failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * kRecords);
}
BENCHMARK(BM_ClsWriteStreamAlone)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Each operation read is freed before the next: the figures are the reader's,
// not the memory's.
void BM_MopArchiveRead(benchmark::State& state) {
  const std::string bytes = Bytes(TheOperation().mop, 1);
  MemoryArchive archive(bytes);
  MemoryArchiveInstall installed(&archive);
  for (auto _ : state) {
    for (int64_t i = 0; i < state.range(0); ++i) {
      archive.Rewind();
      Mop_t* mop = nullptr;
      int32_t ref = 0;
      if (MopArchiveRead(nullptr, 1, &ref, &mop) != ERR_OK) state.SkipWithError("read failed");
      MopFree(&mop);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * kRecords);
}
BENCHMARK(BM_MopArchiveRead)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ClsReadStreamV3Alone(benchmark::State& state) {
  const std::string bytes = StreamBytes(TheOperation().mop->cl);
  MemoryArchive archive(bytes);
  MemoryArchiveInstall installed(&archive);
  for (auto _ : state) {
    for (int64_t i = 0; i < state.range(0); ++i) {
      archive.Rewind();
      ClsDocument_t* doc = nullptr;
      if (ClsReadStreamV3(nullptr, &doc) != ERR_OK) state.SkipWithError("read failed");
      ClsDestroy(&doc);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * kRecords);
}
BENCHMARK(BM_ClsReadStreamV3Alone)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The record without its toolpath, written and read back, per operation:
// with the 100 region entries (argument 1) and without them (0: head, blocks,
// pads, empty sub-records, flag block).
void BM_MopArchiveRecordOnly(benchmark::State& state) {
  Mop_t* plain = nullptr;
  MopCreateMilling(30, u"Plain", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, &plain);
  const Mop_t* mop = state.range(0) != 0 ? TheOperation().mop : plain;
  for (auto _ : state) {
    MemoryArchive archive;
    MemoryArchiveInstall installed(&archive);
    MopArchiveWrite(nullptr, 0, mop, 1);
    MopArchiveWriteFlags(nullptr, mop);
    archive.Rewind();
    Mop_t* back = nullptr;
    int32_t ref = 0;
    if (MopArchiveRead(nullptr, 1, &ref, &back) != ERR_OK) state.SkipWithError("read failed");
    MopArchiveReadFlags(nullptr, back);
    MopFree(&back);
  }
  MopFree(&plain);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MopArchiveRecordOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
