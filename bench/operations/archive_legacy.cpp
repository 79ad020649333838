// Reading operation records of the legacy layouts (1 to 4, 5 in both text
// forms, the layout with old type codes), each with a 100-value id list, as a
// part file of the oldest releases holds them: records per second and bytes
// per second (goal: at least 50 MB/s of record bytes); and the same records
// with a toolpath of 10,000 moves in the 8-bit stream form, beside the
// toolpath read alone (goal: the record adds at most 20 %).
#include <benchmark/benchmark.h>

#include <string>

#include "base/array.h"
#include "cls/ClsStream.h"
#include "cls/CLS.h"
#include "operations/Mop.h"
#include "operations/MopArchive.h"
#include "tests/support/memory_archive.h"

namespace {

constexpr int kIds = 100;
constexpr int kMoves = 10000;

// Values of the layouts' lists by kind, 'i' int32 and 'd' double.
constexpr char kE[] = "iiddddiddddidddidddiddidddddd";
constexpr char kC[] = "iidddddd";
constexpr char kG1[] = "idddidiiiddidddiddddddiddiididii";
constexpr char kG2[] = "idddidiiiddidiiddiiddddddidiiddiididiii";
constexpr char kG4Tail[] = "iddddddddddiiiddddd";
constexpr char kH[] = "iididiiddiidi";
constexpr char kK[] = "iidd";

void Values(std::string* b, const char* kinds) {
  for (const char* k = kinds; *k != 0; ++k) {
    if (*k == 'i') PutBytesI32(b, 1);
    else PutBytesF64(b, 0.5);
  }
}
void Spare(std::string* b, int doubles, int ints) {
  b->append(static_cast<size_t>(doubles) * 8 + static_cast<size_t>(ints) * 4, '\0');
}
// The feeds list F: int, double, text, double, text, 10 values, text, 3 doubles.
void Feeds(std::string* b) {
  PutBytesI32(b, 1);
  PutBytesF64(b, 2);
  b->append(32, 'A');
  PutBytesF64(b, 3);
  b->append(32, 'B');
  Values(b, "ddddddddid");
  b->append(32, 'C');
  Values(b, "ddd");
}
void Ids(std::string* b, int width) {
  PutBytesI32(b, kIds);
  b->append(static_cast<size_t>(kIds) * static_cast<size_t>(width), '\x01');
  PutBytesI32(b, 5);  // regions stamp
}
void Head8(std::string* b, int32_t type, bool notes) {
  PutBytesI32(b, 1);
  b->append(259, 'N');
  PutBytesI32(b, type);
  if (notes) b->append(1025, 'T');
}

// A text field of the stream header: 8-bit, or UTF-16 in the version-1 form.
void HeaderText(std::string* b, const char* text, size_t units, bool wide) {
  std::string field;
  for (const char* c = text; *c != 0; ++c) {
    field.push_back(*c);
    if (wide) field.push_back('\0');
  }
  field.resize(units * (wide ? 2 : 1), '\0');
  b->append(field);
}

// A toolpath in the 8-bit stream form (wide: the version-1 form of layout 2,
// whose texts are UTF-16): the header (format, version, name, origin, axes,
// tool name, cutter values, record count), then kMoves GOTO records (code 3,
// x, y, z).
std::string Toolpath(bool wide) {
  std::string b;
  PutBytesI32(&b, 7);
  PutBytesI32(&b, 9);
  HeaderText(&b, "PATH", 256, wide);
  for (double v : {1.0, 2.0, 3.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0}) PutBytesF64(&b, v);
  HeaderText(&b, "EM10", 32, wide);
  for (double v : {5.0, 0.5, 0.0, 0.0, 40.0}) PutBytesF64(&b, v);
  PutBytesI32(&b, kMoves);
  for (int i = 0; i < kMoves; ++i) {
    PutBytesI32(&b, 3);
    PutBytesF64(&b, 0.25 * i);
    PutBytesF64(&b, 0.5 * (i % 100));
    PutBytesF64(&b, -1.0);
  }
  return b;
}

std::string Layout(int layout, bool toolpath = false) {
  std::string b;
  switch (layout) {
    case 1:
    case 2:
      Head8(&b, 30, false);
      PutBytesI32(&b, 1);
      PutBytesI32(&b, 2);
      Values(&b, layout == 1 ? kG1 : kG2);
      if (layout == 2) Spare(&b, 10, 9);
      Values(&b, kE);
      PutBytesI32(&b, 3);
      if (layout == 2) Spare(&b, 10, 10);
      Values(&b, kC);
      if (layout == 2) Spare(&b, 5, 5);
      Feeds(&b);
      if (layout == 2) Spare(&b, 10, 10);
      Ids(&b, 4);
      break;
    case 3:
    case 4: {
      const bool four = layout == 4;
      Head8(&b, 30, four);
      PutBytesI32(&b, 1);
      PutBytesI32(&b, 2);
      PutBytesI32(&b, 1);  // milling blocks
      Values(&b, kG2);
      if (!four) {
        Spare(&b, 10, 0);
        PutBytesI32(&b, 4);
        Spare(&b, 0, 9);
        Values(&b, kE);
        Values(&b, "idd");
        Spare(&b, 8, 10);
      } else {
        Values(&b, kG4Tail);
        Spare(&b, 20, 0);
        Values(&b, "ii");
        Spare(&b, 0, 22);
        Values(&b, kE);
        Values(&b, "iddiididdd");
        Spare(&b, 21, 24);
      }
      Values(&b, kC);
      Spare(&b, four ? 25 : 5, four ? 25 : 5);
      Feeds(&b);
      Spare(&b, four ? 25 : 10, four ? 25 : 10);
      Ids(&b, 4);
      break;
    }
    case 5:
    case 6: {  // 5 raw texts, 6 8-bit texts (archive version 5.0)
      PutBytesI32(&b, 1);
      b.append(259, 'N');
      PutBytesI32(&b, 30);
      b.append(1025 + 259 + 257 + 33, 'T');
      PutBytesI32(&b, 1);
      PutBytesI32(&b, 2);
      for (size_t image : {layout == 5 ? size_t{1096} : size_t{840}, size_t{392}, size_t{56}}) {
        b.append(image, '\0');
        Spare(&b, 25, 25);
      }
      b.append(layout == 5 ? 352 : 256, '\0');
      Spare(&b, 25, 25);
      Ids(&b, layout == 5 ? 16 : 4);
      break;
    }
    default: {  // old codes: a hole-making record (stored code 111)
      PutBytesI32(&b, 1);
      b.append(259, 'N');
      PutBytesI32(&b, 111);
      b.append(1025 + 259 + 257 + 33, 'T');
      PutBytesI32(&b, 1);
      PutBytesI32(&b, 2);
      for (size_t image : {size_t{112}, size_t{24}, size_t{56}}) {
        b.append(image, '\0');
        Spare(&b, 25, 25);
      }
      b.append(560, '\0');
      Ids(&b, 4);
      break;
    }
  }
  if (toolpath) {
    PutBytesI32(&b, 1);
    b.append(Toolpath(layout == 2));
  } else {
    PutBytesI32(&b, 0);
  }
  return b;
}

void ReadLegacy(benchmark::State& state, bool toolpath) {
  const int layout = static_cast<int>(state.range(0));
  const std::string bytes = Layout(layout, toolpath);
  const int width = layout == 5 ? 16 : 4;
  Array_t* ids = nullptr;
  ArrayCreate(width, kIds, kIds, &ids);
  MemoryArchive archive(bytes);
  MemoryArchiveInstall installed(&archive);
  for (auto _ : state) {
    archive.Rewind();
    Mop_t* mop = nullptr;
    int32_t ref = 0;
    ErrorKind rc = ERR_OK;
    switch (layout) {
      case 1: rc = MopArchiveReadLegacy1(nullptr, 1, &ref, ids, &mop); break;
      case 2: rc = MopArchiveReadLegacy2(nullptr, 1, &ref, ids, &mop); break;
      case 3: rc = MopArchiveReadLegacy3(nullptr, 1, &ref, ids, &mop); break;
      case 4: rc = MopArchiveReadLegacy4(nullptr, 1, &ref, ids, &mop); break;
      case 5: rc = MopArchiveReadLegacy5(nullptr, 0, 1, &ref, ids, &mop); break;
      case 6: rc = MopArchiveReadLegacy5Narrow(nullptr, 5.0, 1, &ref, ids, &mop); break;
      default: rc = MopArchiveReadOldCodes(nullptr, &ref, ids, &mop); break;
    }
    if (rc != ERR_OK || archive.position() != bytes.size()) state.SkipWithError("read failed");
    MopFree(&mop);
  }
  ArrayFree(ids);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
void BM_ReadLegacy(benchmark::State& state) { ReadLegacy(state, false); }
void BM_ReadLegacyWithToolpath(benchmark::State& state) { ReadLegacy(state, true); }

// The same toolpath read alone, as the records' toolpath readers read it.
void BM_ReadToolpathAlone(benchmark::State& state) {
  const int64_t reader = state.range(0);
  const std::string bytes = Toolpath(reader == 2);
  MemoryArchive archive(bytes);
  MemoryArchiveInstall installed(&archive);
  for (auto _ : state) {
    archive.Rewind();
    ClsDocument_t* doc = nullptr;
    const ErrorKind rc = reader == 0   ? ClsReadStreamNarrow(nullptr, &doc)
                         : reader == 1 ? ClsReadStreamNarrowRaw(nullptr, &doc)
                                       : ClsReadStreamV1(nullptr, &doc);
    if (rc != ERR_OK || archive.position() != bytes.size()) state.SkipWithError("read failed");
    ClsDestroy(&doc);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// 1 to 4: layouts 1 to 4; 5: layout 5 raw; 6: layout 5 with 8-bit texts; 7: old codes.
BENCHMARK(BM_ReadLegacy)->DenseRange(1, 7)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadLegacyWithToolpath)->DenseRange(1, 7)->Unit(benchmark::kMicrosecond);
// 0: the 8-bit reader (layouts 1, 3, 4, 5 with 8-bit texts, old codes); 1: the
// raw one (layout 5); 2: the version-1 reader (layout 2).
BENCHMARK(BM_ReadToolpathAlone)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
