// Stored records through their field tables against field-by-field code
// written by hand, on the same records: a tool record of the tool archive's
// milling layout (3,234 bytes, four texts) and the GOTO entries of the CL
// stream (a code, a point, two flags). The hand-written side is the code
// the archive readers and writers used before the tables: one stream call
// per field. Both run over an in-memory archive stream, so what is measured
// is the walking and coding of the fields, not a disk.
//
// Each pair runs twice: over an in-memory archive stream (a host's
// replacement stream that only counts bytes, where the stream costs
// nearly nothing and the walking of the fields is all that is measured) and
// over C library files, as the part archive is written and read. The
// figure to watch is the ratio Table/Hand of each pair at 1,000,000
// records: the tables must stay within 1.2 times the hand-written code.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <utility>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/UStr.h"
#include "base/record.h"
#include "base/stream.h"

namespace {

// ---- An archive stream over one record image, repeated ----------------------------

class RepeatStream : public CArchiveStream {
 public:
  // The image must hold at least one byte, since Read takes its position modulo the image size.
  // The write benchmarks pass a single byte because they do not read from the stream.
  explicit RepeatStream(std::vector<unsigned char> image) : image_(std::move(image)) {}
  // Seek reports success and moves nothing, and Tell reports 0. The read position is changed by
  // Read alone.
  int Seek(int32_t, int32_t) override { return 0; }
  int32_t Tell() override { return 0; }
  size_t Read(void* buffer, size_t elementSize, size_t count) override {
    unsigned char* out = static_cast<unsigned char*>(buffer);
    size_t n = elementSize * count;
    // A request may run past the end of the image, so it is served in pieces that wrap to the
    // start. With the 3,234-byte tool image, at_ at 3,200 and 100 bytes wanted, the first pass
    // copies 34 bytes and sets at_ to 0, and the second copies 66.
    while (n > 0) {
      const size_t step = std::min(n, image_.size() - at_);
      std::memcpy(out, image_.data() + at_, step);
      out += step;
      n -= step;
      at_ = (at_ + step) % image_.size();
    }
    return count;
  }
  size_t Write(const void* data, size_t elementSize, size_t count) override {
    written_ += elementSize * count;
    // Nothing reads the bytes here, so the pointer goes through the optimiser barrier. Without it
    // the compiler could treat the caller's coding of the buffer as dead work.
    benchmark::DoNotOptimize(data);
    return count;
  }
  size_t written() const { return written_; }

 private:
  std::vector<unsigned char> image_;
  // Stays in [0, image size) and carries over between calls. Records stay aligned because a reader
  // consumes exactly one image per record; a field missed or read twice would shift the records
  // after it.
  size_t at_ = 0;
  size_t written_ = 0;
};

// Routes the stream calls to s for the lifetime of the object. The destructor sets the override to
// null and does not restore an earlier one, so two of these must not overlap. Declare it after the
// stream it installs: it is then destroyed first, and the override does not outlive the stream.
class Installed {
 public:
  explicit Installed(CArchiveStream* s) { StreamSetOverride(s); }
  ~Installed() { StreamSetOverride(nullptr); }
};

// ---- The tool record -------------------------------------------------------------

constexpr int32_t kNameUnits = 129;
constexpr int32_t kMaterialUnits = 258;
// The longest text, which also sizes the stack buffers of HandReader::Text and HandWriter::Text. A
// longer text field needs this constant raised, or those buffers overflow.
constexpr int32_t kTextUnits = 1024;

// The members are aligned in memory but packed in the stream, so a record cannot be moved as one
// block: name ends at byte 262 in both, while kind starts at 262 in the stream and at 264 here.
// The 276 reserved bytes at the end of a stream record have no member.
struct ToolRecord {
  int32_t changeStamp;
  char16_t name[kNameUnits];
  int32_t kind;
  double radius, cornerRadius, fluteLength, totalLength, taperAngle, tipAngle;
  int32_t toolNumber, fluteCount, spareInt;
  char16_t material[kMaterialUnits];
  int32_t direction, adjustRegister, cutcomRegister;
  double zOffset;
  int32_t inserts;
  double insertWidth;
  char16_t comment[kTextUnits];
  double shoulderDiameter;
  int32_t coolant;
  double threadPitch, shankDiameter, shoulderHeight;
};

using T = ToolRecord;
// Rows stand in stream order, which must match the call order in HandReadTool and HandWriteTool,
// or the two sides of a pair would work on different layouts. The two reserved rows take 22 * 8 +
// 25 * 4 = 276 bytes, the same as the two Skip and the two Zeros calls.
constexpr RecordField_t kToolFields[] = {
    RECORD_I32(T, changeStamp),
    RECORD_TEXT16(T, name, kNameUnits),
    RECORD_I32(T, kind),
    RECORD_F64(T, radius),
    RECORD_F64(T, cornerRadius),
    RECORD_F64(T, fluteLength),
    RECORD_F64(T, totalLength),
    RECORD_F64(T, taperAngle),
    RECORD_F64(T, tipAngle),
    RECORD_I32(T, toolNumber),
    RECORD_I32(T, fluteCount),
    RECORD_I32(T, spareInt),
    RECORD_TEXT16(T, material, kMaterialUnits),
    RECORD_I32(T, direction).From(2.5),
    RECORD_I32(T, adjustRegister).From(2.5),
    RECORD_I32(T, cutcomRegister).From(2.5),
    RECORD_F64(T, zOffset).From(2.5),
    RECORD_I32(T, inserts).From(4.0),
    RECORD_F64(T, insertWidth).From(4.0),
    RECORD_TEXT16(T, comment, kTextUnits).From(4.0),
    RECORD_F64(T, shoulderDiameter).From(5.0),
    RECORD_I32(T, coolant).From(5.0),
    RECORD_F64(T, threadPitch).From(5.0),
    RECORD_F64(T, shankDiameter).From(5.0),
    RECORD_F64(T, shoulderHeight).From(5.0),
    RecordReserved("reservedDoubles", 22 * 8).From(5.0),
    RecordReserved("reservedInts", 25 * 4).From(5.0),
};
constexpr RecordDesc_t kToolDesc = {"ToolRecord", kToolFields, sizeof(kToolFields) / sizeof(kToolFields[0]),
                                    sizeof(ToolRecord)};
static_assert(RecordDescValid(kToolDesc));
// Lies above the highest From value in kToolFields, 5.0. The hand-written code has no version
// tests and handles all the fields, so a lower value here could make the two sides unequal.
constexpr double kNewest = 7.0;

// The hand-written form: one stream call per field, texts through a buffer.
struct HandReader {
  // Null in the in-memory benchmarks, where the installed stream takes the calls, and an open file
  // in the file benchmarks.
  FILE* f;
  // Sticky: after the first failure the remaining calls do nothing, so HandReadTool can list its
  // fields without tests and check once at the end.
  bool ok = true;
  void I32(int32_t* v) {
    if (ok && !StreamGetI32(f, v)) ok = false;
  }
  void F64(double* v) {
    if (ok && !StreamGetF64(f, v)) ok = false;
  }
  void Skip(int32_t count, size_t size) {
    // Holds one item, so size may be at most 8. Items are read one by one over the same bytes,
    // which costs 22 and 25 stream calls for the two reserved blocks.
    unsigned char b[8];
    for (int32_t i = 0; ok && i < count; ++i)
      if (StreamRead(b, size, 1, f) != 1) ok = false;
  }
  // Reads a fixed-width text of 2 * units bytes; units may be at most kTextUnits. On a short read
  // the field keeps its old contents, because it is cleared after the read has succeeded.
  void Text(char16_t* field, int32_t units) {
    if (!ok) return;
    unsigned char bytes[2 * kTextUnits];
    const size_t n = 2 * static_cast<size_t>(units);
    // The element size is 1, so the result counts bytes and can be compared with n directly.
    if (StreamRead(bytes, 1, n, f) != n) {
      ok = false;
      return;
    }
    // One unit longer than the longest field and zero-filled, so the text is terminated even when
    // the stream fills all the units.
    char16_t text[kTextUnits + 1] = {};
    // Low byte first, whatever the byte order of the host: bytes 42 00 (hex) give the unit 0x0042,
    // the letter B.
    for (int32_t i = 0; i < units; ++i) text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    // The benchmarks read into the same record again and again, so the field is cleared first; a
    // shorter text would otherwise leave the tail of a longer one behind it.
    std::memset(field, 0, static_cast<size_t>(units) * 2);
    UStrCopyBounded(field, static_cast<size_t>(units), text);
  }
};

// Counterpart of HandReader with the same sticky ok: once a write fails, no later field reaches
// the stream.
struct HandWriter {
  FILE* f;
  bool ok = true;
  void I32(int32_t v) {
    if (ok && !StreamPutI32(f, v)) ok = false;
  }
  void F64(double v) {
    if (ok && !StreamPutF64(f, v)) ok = false;
  }
  void Zeros(int32_t count, size_t size) {
    // Eight zero bytes serve both reserved blocks, so size may be at most 8 here too.
    const unsigned char zero[8] = {};
    for (int32_t i = 0; ok && i < count; ++i)
      if (StreamWrite(zero, size, 1, f) != 1) ok = false;
  }
  // Writes all the units of the field, including those behind the terminator, so the stream width
  // is fixed: 258 bytes for name, however short the text is.
  void Text(const char16_t* field, int32_t units) {
    unsigned char bytes[2 * kTextUnits];
    for (int32_t i = 0; i < units; ++i) {
      // Splits a unit low byte first, the inverse of HandReader::Text: 0x0042 becomes 42 00.
      bytes[2 * i] = static_cast<unsigned char>(field[i] & 0xff);
      bytes[2 * i + 1] = static_cast<unsigned char>(field[i] >> 8);
    }
    const size_t n = 2 * static_cast<size_t>(units);
    if (ok && StreamWrite(bytes, 1, n, f) != n) ok = false;
  }
};

// Fields land in *t as they are read, so after a false result the record may be half filled.
bool HandReadTool(ToolRecord* t, FILE* f = nullptr) {
  HandReader r{f};
  r.I32(&t->changeStamp);
  r.Text(t->name, kNameUnits);
  r.I32(&t->kind);
  r.F64(&t->radius);
  r.F64(&t->cornerRadius);
  r.F64(&t->fluteLength);
  r.F64(&t->totalLength);
  r.F64(&t->taperAngle);
  r.F64(&t->tipAngle);
  r.I32(&t->toolNumber);
  r.I32(&t->fluteCount);
  r.I32(&t->spareInt);
  r.Text(t->material, kMaterialUnits);
  r.I32(&t->direction);
  r.I32(&t->adjustRegister);
  r.I32(&t->cutcomRegister);
  r.F64(&t->zOffset);
  r.I32(&t->inserts);
  r.F64(&t->insertWidth);
  r.Text(t->comment, kTextUnits);
  r.F64(&t->shoulderDiameter);
  r.I32(&t->coolant);
  r.F64(&t->threadPitch);
  r.F64(&t->shankDiameter);
  r.F64(&t->shoulderHeight);
  // The reserved bytes must be consumed although nothing keeps them, otherwise the next record
  // would start 276 bytes too early.
  r.Skip(22, 8);
  r.Skip(25, 4);
  return r.ok;
}

bool HandWriteTool(const ToolRecord* t, FILE* f = nullptr) {
  HandWriter w{f};
  w.I32(t->changeStamp);
  w.Text(t->name, kNameUnits);
  w.I32(t->kind);
  w.F64(t->radius);
  w.F64(t->cornerRadius);
  w.F64(t->fluteLength);
  w.F64(t->totalLength);
  w.F64(t->taperAngle);
  w.F64(t->tipAngle);
  w.I32(t->toolNumber);
  w.I32(t->fluteCount);
  w.I32(t->spareInt);
  w.Text(t->material, kMaterialUnits);
  w.I32(t->direction);
  w.I32(t->adjustRegister);
  w.I32(t->cutcomRegister);
  w.F64(t->zOffset);
  w.I32(t->inserts);
  w.F64(t->insertWidth);
  w.Text(t->comment, kTextUnits);
  w.F64(t->shoulderDiameter);
  w.I32(t->coolant);
  w.F64(t->threadPitch);
  w.F64(t->shankDiameter);
  w.F64(t->shoulderHeight);
  // Zeros fill the reserved tail and bring the record to its full 3,234 bytes.
  w.Zeros(22, 8);
  w.Zeros(25, 4);
  return w.ok;
}

ToolRecord SampleTool() {
  ToolRecord t{};
  // Must come before the assignments below, which would otherwise be overwritten by the defaults.
  // The zeroing above also clears the padding-free tails of the texts that HandWriter::Text sends
  // out in full.
  RecordSetDefaults(&kToolDesc, &t);
  t.changeStamp = 4711;
  UStrCopyBounded(t.name, kNameUnits, u"Ball nose 6 mm, long reach");
  UStrCopyBounded(t.material, kMaterialUnits, u"HSS-Co");
  UStrCopyBounded(t.comment, kTextUnits, u"Regrind after 40 hours");
  t.kind = 2;
  t.radius = 3.0;
  t.cornerRadius = 3.0;
  t.fluteLength = 18.0;
  t.totalLength = 80.0;
  t.fluteCount = 2;
  t.direction = 1;
  return t;
}

// Builds the image by running the table writer into a capturing stream, so the hand-written and
// the table reader decode the same bytes.
std::vector<unsigned char> ToolImage() {
  std::vector<unsigned char> image;
  class Capture : public CArchiveStream {
   public:
    // Not owned; it must be set before the first Write, which appends through it.
    std::vector<unsigned char>* out;
    int Seek(int32_t, int32_t) override { return 0; }
    int32_t Tell() override { return 0; }
    size_t Read(void*, size_t, size_t) override { return 0; }
    size_t Write(const void* d, size_t s, size_t c) override {
      const unsigned char* b = static_cast<const unsigned char*>(d);
      out->insert(out->end(), b, b + s * c);
      return c;
    }
  } capture;
  capture.out = &image;
  // Ends with this function and clears the override, so callers must build the image before they
  // install a stream of their own.
  Installed in(&capture);
  const ToolRecord t = SampleTool();
  RecordWrite(&kToolDesc, kNewest, nullptr, &t);
  return image;
}

void ToolReadHand(benchmark::State& state) {
  // ToolImage installs and removes its own stream, so it has to run before the next line; in the
  // other order its clean-up would leave the benchmark without an override.
  RepeatStream stream(ToolImage());
  Installed in(&stream);
  ToolRecord t{};
  for (auto _ : state) {
    for (int64_t i = 0; i < state.range(0); ++i) {
      if (!HandReadTool(&t)) state.SkipWithError("short read");
      // Makes a decoded field count as used, so that the read is not optimised away.
      benchmark::DoNotOptimize(t.radius);
    }
  }
  // Counts records, not iterations, so the report shows records per second for both sides of a
  // pair.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void ToolReadTable(benchmark::State& state) {
  RepeatStream stream(ToolImage());
  Installed in(&stream);
  ToolRecord t{};
  for (auto _ : state) {
    for (int64_t i = 0; i < state.range(0); ++i) {
      // The null file sends the reads to the installed stream, as the default argument does in
      // HandReadTool.
      if (RecordRead(&kToolDesc, kNewest, RECORD_FORM_WIDE, nullptr, &t) != ERR_OK) state.SkipWithError("short read");
      benchmark::DoNotOptimize(t.radius);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void ToolWriteHand(benchmark::State& state) {
  RepeatStream stream({0});
  Installed in(&stream);
  const ToolRecord t = SampleTool();
  for (auto _ : state) {
    for (int64_t i = 0; i < state.range(0); ++i) HandWriteTool(&t);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void ToolWriteTable(benchmark::State& state) {
  RepeatStream stream({0});
  Installed in(&stream);
  const ToolRecord t = SampleTool();
  for (auto _ : state) {
    for (int64_t i = 0; i < state.range(0); ++i) RecordWrite(&kToolDesc, kNewest, nullptr, &t);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// ---- CL stream GOTO entries -------------------------------------------------------

struct Goto {
  double point[3];
  int32_t moveFlags;
  int32_t status;
};
// One row covers the three doubles of point, where the hand-written side makes three calls. The
// entry code is not in the table, so the callers read or write it ahead of the record.
constexpr RecordField_t kGotoFields[] = {
    RECORD_F64(Goto, point),
    RECORD_I32(Goto, moveFlags).From(2.0),
    RECORD_I32(Goto, status).From(2.0),
};
// The row count is written out here, unlike in kToolDesc, and must be changed along with
// kGotoFields.
constexpr RecordDesc_t kGotoDesc = {"Goto", kGotoFields, 3, sizeof(Goto)};
static_assert(RecordDescValid(kGotoDesc));
constexpr double kClsNewest = 3.0;
constexpr int32_t kGotoCode = 3;

// The hand-written CL reader: one stream call per field.
struct ClHand {
  bool ok = true;
  // Copies bytes straight into the variable in host byte order, which matches GotoImage, itself
  // filled by memcpy from host values.
  void Bytes(void* p, size_t n) {
    if (ok && StreamRead(p, 1, n, nullptr) != n) ok = false;
  }
  int32_t I32() {
    // Zero is what a failed read returns, so a failed code read gives 0, differs from kGotoCode
    // and is reported.
    int32_t v = 0;
    Bytes(&v, 4);
    return v;
  }
  double F64() {
    double v = 0.0;
    Bytes(&v, 8);
    return v;
  }
};

std::vector<unsigned char> GotoImage() {
  // The size is 4 + 24 + 8 = 36 bytes: the code at 0, the point at 4 and the two flags at 28,
  // without padding. The doubles are therefore unaligned, which is why the image is filled with
  // memcpy.
  std::vector<unsigned char> image(4 + sizeof(double) * 3 + 8);
  const int32_t code = kGotoCode;
  const double p[3] = {12.5, -3.25, 0.125};
  const int32_t flags[2] = {1, 0};
  std::memcpy(image.data(), &code, 4);
  std::memcpy(image.data() + 4, p, 24);
  std::memcpy(image.data() + 28, flags, 8);
  return image;
}

void ClReadHand(benchmark::State& state) {
  RepeatStream stream(GotoImage());
  Installed in(&stream);
  Goto g{};
  for (auto _ : state) {
    for (int64_t i = 0; i < state.range(0); ++i) {
      // Created anew for each entry, so ok starts true each time.
      ClHand rd;
      if (rd.I32() != kGotoCode) state.SkipWithError("code");
      for (double& c : g.point) c = rd.F64();
      g.moveFlags = rd.I32();
      g.status = rd.I32();
      if (!rd.ok) state.SkipWithError("short read");
      benchmark::DoNotOptimize(g.point[0]);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void ClReadTable(benchmark::State& state) {
  RepeatStream stream(GotoImage());
  Installed in(&stream);
  Goto g{};
  for (auto _ : state) {
    for (int64_t i = 0; i < state.range(0); ++i) {
      int32_t code = 0;
      if (!StreamGetI32(nullptr, &code) || code != kGotoCode) state.SkipWithError("code");
      if (RecordRead(&kGotoDesc, kClsNewest, RECORD_FORM_WIDE, nullptr, &g) != ERR_OK) state.SkipWithError("short");
      benchmark::DoNotOptimize(g.point[0]);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void ClWriteHand(benchmark::State& state) {
  RepeatStream stream({0});
  Installed in(&stream);
  const Goto g{{12.5, -3.25, 0.125}, 1, 0};
  for (auto _ : state) {
    for (int64_t i = 0; i < state.range(0); ++i) {
      const int32_t code = kGotoCode;
      // An entry takes six stream calls on this side: the code, three coordinates and two flags,
      // 36 bytes together.
      StreamWrite(&code, 1, 4, nullptr);
      for (double c : g.point) StreamWrite(&c, 1, 8, nullptr);
      StreamWrite(&g.moveFlags, 1, 4, nullptr);
      StreamWrite(&g.status, 1, 4, nullptr);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void ClWriteTable(benchmark::State& state) {
  RepeatStream stream({0});
  Installed in(&stream);
  const Goto g{{12.5, -3.25, 0.125}, 1, 0};
  for (auto _ : state) {
    for (int64_t i = 0; i < state.range(0); ++i) {
      StreamPutI32(nullptr, kGotoCode);
      RecordWrite(&kGotoDesc, kClsNewest, nullptr, &g);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

constexpr int64_t kRecords = 1000000;

// ---- The same over C library files -------------------------------------------------

// Writes go to the null device through stdio's buffer; reads come from a
// temporary file of `copies` record images, read again from its start.
constexpr int32_t kFileCopies = 1000;

// The caller closes the file, which also deletes it, as tmpfile promises. The rewind is required
// by the C library between writing and reading the same stream, besides taking the position back
// to the first image.
FILE* ImageFile(const std::vector<unsigned char>& image, int32_t copies) {
  FILE* f = std::tmpfile();
  for (int32_t i = 0; i < copies; ++i) std::fwrite(image.data(), 1, image.size(), f);
  std::rewind(f);
  return f;
}

// No stream is installed here; the in-memory benchmarks have cleared their override on leaving,
// and the calls go to f. Both variants share this loop, so the branch on table and the rewinds
// cost them the same.
void ToolFileRead(benchmark::State& state, bool table) {
  FILE* f = ImageFile(ToolImage(), kFileCopies);
  ToolRecord t{};
  for (auto _ : state) {
    for (int64_t i = 0; i < state.range(0); ++i) {
      // The file holds 1,000 records, so record 1,000 would meet its end. The test also holds at i
      // = 0, which restarts the file for each new iteration.
      if (i % kFileCopies == 0) std::rewind(f);
      const bool ok = table ? RecordRead(&kToolDesc, kNewest, RECORD_FORM_WIDE, f, &t) == ERR_OK : HandReadTool(&t, f);
      if (!ok) state.SkipWithError("short read");
      benchmark::DoNotOptimize(t.radius);
    }
  }
  std::fclose(f);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
void ToolFileReadHand(benchmark::State& state) { ToolFileRead(state, false); }
void ToolFileReadTable(benchmark::State& state) { ToolFileRead(state, true); }

void ToolFileWrite(benchmark::State& state, bool table) {
  FILE* f = std::fopen("/dev/null", "wb");
  const ToolRecord t = SampleTool();
  for (auto _ : state) {
    for (int64_t i = 0; i < state.range(0); ++i) {
      if (table)
        RecordWrite(&kToolDesc, kNewest, f, &t);
      else
        HandWriteTool(&t, f);
    }
  }
  std::fclose(f);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
void ToolFileWriteHand(benchmark::State& state) { ToolFileWrite(state, false); }
void ToolFileWriteTable(benchmark::State& state) { ToolFileWrite(state, true); }

void ClFileRead(benchmark::State& state, bool table) {
  FILE* f = ImageFile(GotoImage(), kFileCopies);
  Goto g{};
  for (auto _ : state) {
    for (int64_t i = 0; i < state.range(0); ++i) {
      if (i % kFileCopies == 0) std::rewind(f);
      int32_t code = 0;
      if (table) {
        if (!StreamGetI32(f, &code) || RecordRead(&kGotoDesc, kClsNewest, RECORD_FORM_WIDE, f, &g) != ERR_OK)
          state.SkipWithError("short read");
      } else {
        // Each later read is joined with &&, so the first short read stops the rest of the entry.
        // Neither branch compares the code with kGotoCode, which keeps their work equal.
        bool ok = StreamRead(&code, 1, 4, f) == 4;
        for (double& c : g.point) ok = ok && StreamRead(&c, 1, 8, f) == 8;
        ok = ok && StreamRead(&g.moveFlags, 1, 4, f) == 4 && StreamRead(&g.status, 1, 4, f) == 4;
        if (!ok) state.SkipWithError("short read");
      }
      benchmark::DoNotOptimize(g.point[0]);
    }
  }
  std::fclose(f);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
void ClFileReadHand(benchmark::State& state) { ClFileRead(state, false); }
void ClFileReadTable(benchmark::State& state) { ClFileRead(state, true); }

void ClFileWrite(benchmark::State& state, bool table) {
  FILE* f = std::fopen("/dev/null", "wb");
  const Goto g{{12.5, -3.25, 0.125}, 1, 0};
  for (auto _ : state) {
    for (int64_t i = 0; i < state.range(0); ++i) {
      // Taken as a local because the hand-written branch needs an address to write from.
      const int32_t code = kGotoCode;
      if (table) {
        StreamPutI32(f, code);
        RecordWrite(&kGotoDesc, kClsNewest, f, &g);
      } else {
        StreamWrite(&code, 1, 4, f);
        for (double c : g.point) StreamWrite(&c, 1, 8, f);
        StreamWrite(&g.moveFlags, 1, 4, f);
        StreamWrite(&g.status, 1, 4, f);
      }
    }
  }
  std::fclose(f);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
void ClFileWriteHand(benchmark::State& state) { ClFileWrite(state, false); }
void ClFileWriteTable(benchmark::State& state) { ClFileWrite(state, true); }

}  // namespace

// Arg becomes state.range(0), so one iteration handles a million records. The two sides of a pair
// are registered next to each other, which puts their times on adjacent lines for the ratio.
BENCHMARK(ToolReadHand)->Arg(kRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(ToolReadTable)->Arg(kRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(ToolWriteHand)->Arg(kRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(ToolWriteTable)->Arg(kRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(ClReadHand)->Arg(kRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(ClReadTable)->Arg(kRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(ClWriteHand)->Arg(kRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(ClWriteTable)->Arg(kRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(ToolFileReadHand)->Arg(kRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(ToolFileReadTable)->Arg(kRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(ToolFileWriteHand)->Arg(kRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(ToolFileWriteTable)->Arg(kRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(ClFileReadHand)->Arg(kRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(ClFileReadTable)->Arg(kRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(ClFileWriteHand)->Arg(kRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(ClFileWriteTable)->Arg(kRecords)->Unit(benchmark::kMillisecond);
