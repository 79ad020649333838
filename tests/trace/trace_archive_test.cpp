/*
 * Checks the binary form of traces and trace lists, by comparing written bytes with stored files
 * and by reading stored, handmade and shortened data back. A trace is a 32-bit count followed by
 * three doubles per vertex, with 32-bit flags after them from version 4 on; a list is a count
 * followed by trace records. Written collects output through a memory stream, MemoryFile feeds
 * bytes to a reader, and ShortStream takes the place of a file to make writes fail. Failed reads
 * must leave the caller's pointer null.
 */
#include "trace/TraceArchive.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "base/stream.h"
#include "trace_test_util.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A file that cannot be opened fails the check and gives an empty vector; the test itself goes on.
Bytes ReadData(const std::string& name) {
  std::ifstream in(std::string(QUENLOW_TEST_DATA) + "/trace/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes a write produces, through an in-memory file.
template <typename Write>
Bytes Written(Write write) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  EXPECT_NE(f, nullptr);
  EXPECT_EQ(write(f), ERR_OK);
  // The buffer and size are reliable only after a flush or close, so the stream is closed before
  // they are read. The buffer then belongs to the caller and is freed here.
  fclose(f);
  Bytes out(buffer, buffer + size);
  free(buffer);
  return out;
}

// A read from the first `size` bytes of the data.
struct MemoryFile {
  // The stream reads straight from this copy, so the copy must live as long as the stream. The
  // destructor closes f before the members are destroyed.
  Bytes data;
  FILE* f = nullptr;
  MemoryFile(const Bytes& bytes, size_t size) : data(bytes.begin(), bytes.begin() + static_cast<long>(size)) {
    // fmemopen refuses an empty buffer; one spare byte beyond the size is
    // never read.
    data.push_back(0);
    f = fmemopen(data.data(), size == 0 ? 1 : size, "rb");
    // For size 0 the file is opened over the spare byte, which is consumed here, so the next read
    // meets the end at once.
    if (size == 0) fgetc(f);
  }
  ~MemoryFile() { fclose(f); }
};

// The value goes out in the machine's own byte order, as it lies in memory.
void PutI32(Bytes* b, int32_t v) {
  unsigned char c[4];
  std::memcpy(c, &v, 4);
  b->insert(b->end(), c, c + 4);
}

void PutF64(Bytes* b, double v) {
  unsigned char c[8];
  std::memcpy(c, &v, 8);
  b->insert(b->end(), c, c + 8);
}

Trace_t* HalfCircle() {
  return MakeTrace({{3, 0, 0.5}, {1, 2, 0.5, TRACE_VF_ARC}, {-1, 0, 0.5, TRACE_VF_BREAK}});
}

TEST(TraceArchive, ThreeVertexTraceMatchesTheRecordLayout) {
  TraceHandle t(HalfCircle());
  struct Case {
    double version;
    const char* golden;
  };
  // Version 3.9 must give the same bytes as 3.0: the flags start at 4.0 and not somewhere between.
  for (const Case& c : {Case{3.0, "arc_v3.bin"}, Case{3.9, "arc_v3.bin"}, Case{4.0, "arc_v4.bin"}}) {
    SCOPED_TRACE(c.version);
    const Bytes bytes = Written([&](FILE* f) { return TraceArchiveWrite(c.version, f, t.get()); });
    EXPECT_EQ(bytes, ReadData(c.golden));
  }
  // Three vertices take 4 + 3 * 24 = 76 bytes without flags and 4 + 3 * 28 = 88 with them.
  EXPECT_EQ(ReadData("arc_v3.bin").size(), 76u);
  EXPECT_EQ(ReadData("arc_v4.bin").size(), 88u);
}

TEST(TraceArchive, RecordsReadBackWithFlagsFromVersionFour) {
  for (double version : {3.0, 4.0}) {
    SCOPED_TRACE(version);
    const Bytes golden = ReadData(version >= 4.0 ? "arc_v4.bin" : "arc_v3.bin");
    MemoryFile m(golden, golden.size());
    Trace_t* raw = nullptr;
    ASSERT_EQ(TraceArchiveRead(version, m.f, &raw), ERR_OK);
    TraceHandle t(raw);
    const std::vector<TraceVertex_t> vs = Vertices(t.get());
    ASSERT_EQ(vs.size(), 3u);
    // The version 3 record has no flags, so the arc and break marks are lost and read back as 0.
    const bool flags = version >= 4.0;
    ExpectVertex(vs[0], 3, 0, 0.5, 0);
    ExpectVertex(vs[1], 1, 2, 0.5, flags ? TRACE_VF_ARC : 0);
    ExpectVertex(vs[2], -1, 0, 0.5, flags ? TRACE_VF_BREAK : 0);
  }
}

TEST(TraceArchive, NullTraceIsAnEmptyRecordAndReadsAsNoTrace) {
  const Bytes bytes = Written([](FILE* f) { return TraceArchiveWrite(3.0, f, nullptr); });
  EXPECT_EQ(bytes, Bytes({0, 0, 0, 0}));
  MemoryFile m(bytes, bytes.size());
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceArchiveRead(3.0, m.f, &t), ERR_OK);
  EXPECT_EQ(t, nullptr);
}

TEST(TraceArchive, LowestDoubleHeightReadsAsZero) {
  const Bytes golden = ReadData("no_height_v3.bin");
  MemoryFile m(golden, golden.size());
  Trace_t* raw = nullptr;
  ASSERT_EQ(TraceArchiveRead(3.0, m.f, &raw), ERR_OK);
  TraceHandle t(raw);
  ExpectVertex(Vertices(t.get()).at(0), 1, 2, 0, 0);

  // A record built by hand: one vertex at (5, 6) whose height is minus infinity, which must read
  // as 0 just like the lowest double.
  Bytes inf;
  PutI32(&inf, 1);
  PutF64(&inf, 5);
  PutF64(&inf, 6);
  PutF64(&inf, -std::numeric_limits<double>::infinity());
  MemoryFile m2(inf, inf.size());
  Trace_t* raw2 = nullptr;
  ASSERT_EQ(TraceArchiveRead(3.0, m2.f, &raw2), ERR_OK);
  TraceHandle t2(raw2);
  ExpectVertex(Vertices(t2.get()).at(0), 5, 6, 0, 0);
}

TEST(TraceArchive, ListReadClosesOnlyTinyGaps) {
  const Bytes golden = ReadData("list_v4.bin");
  MemoryFile m(golden, golden.size());
  TraceListHandle list;
  ASSERT_EQ(TraceArchiveReadList(4.0, m.f, list.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(list.l), 2);
  const TraceListNode_t* second = TraceListNext(list.l);
  const TraceVertex_t* last = TraceLastVertex(second->trace);
  // The comparison is exact: the last vertex must be at 0 itself, not merely near it.
  EXPECT_EQ(last->x, 0.0);
  EXPECT_EQ(last->y, 0.0);

  // A gap of 2e-12 stays open.
  Bytes open;
  PutI32(&open, 1);
  PutI32(&open, 3);
  for (double y : {0.0, 1.0, 2e-12}) {
    // The x value is 1 only for the middle point, giving (0, 0), (1, 1) and (0, 2e-12), a loop
    // whose ends differ in y alone.
    PutF64(&open, y == 1.0 ? 1.0 : 0.0);
    PutF64(&open, y);
    PutF64(&open, 0.0);
  }
  MemoryFile m2(open, open.size());
  TraceListHandle list2;
  ASSERT_EQ(TraceArchiveReadList(3.0, m2.f, list2.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(list2.l), 1);
  EXPECT_EQ(TraceLastVertex(list2.l->trace)->y, 2e-12);
}

TEST(TraceArchive, ListRoundTripKeepsEmptyNodesOut) {
  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(HalfCircle(), list.addr()), ERR_OK);
  // A node whose trace is gone.
  const Vec3_t p{1, 1, 1};
  TraceListNode_t* empty = nullptr;
  ASSERT_EQ(TraceListPointCreate(&p, &empty, nullptr), ERR_OK);
  // The node stays in the list with its trace destroyed, which is the state the writer has to cope
  // with.
  RingDestroy(&empty->trace);
  BsListAppendTyped(empty, list.addr());
  const Bytes bytes = Written([&](FILE* f) { return TraceArchiveWriteList(4.0, f, list.l); });
  // The list's count takes 4 bytes, the half circle 88 and the emptied node 4, the size of an
  // empty record. The node is therefore written, and it is the read that drops it.
  EXPECT_EQ(bytes.size(), 4u + 88u + 4u);
  MemoryFile m(bytes, bytes.size());
  TraceListHandle back;
  ASSERT_EQ(TraceArchiveReadList(4.0, m.f, back.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(back.l), 1);
  EXPECT_EQ(Vertices(back.l->trace).size(), 3u);
}

TEST(TraceArchive, NonPositiveCountsAreNoTraceOrList) {
  // The smallest integer is included because negating it overflows, so a reader cannot handle it
  // by changing its sign.
  for (int32_t n : {0, -1, std::numeric_limits<int32_t>::min()}) {
    SCOPED_TRACE(n);
    Bytes b;
    PutI32(&b, n);
    MemoryFile m(b, b.size());
    Trace_t* t = nullptr;
    EXPECT_EQ(TraceArchiveRead(4.0, m.f, &t), ERR_OK);
    EXPECT_EQ(t, nullptr);
    MemoryFile m2(b, b.size());
    TraceListNode_t* l = nullptr;
    EXPECT_EQ(TraceArchiveReadList(4.0, m2.f, &l), ERR_OK);
    EXPECT_EQ(l, nullptr);
  }
}

TEST(TraceArchive, TruncatedStreamsFailWithoutATrace) {
  const Bytes golden = ReadData("arc_v4.bin");
  // Cut inside the count, inside the third double of a vertex, inside the
  // flags, and just before the last vertex.
  for (size_t cut : {size_t{0}, size_t{2}, size_t{4 + 16 + 3}, size_t{4 + 24 + 2}, size_t{4 + 2 * 28}}) {
    SCOPED_TRACE(cut);
    MemoryFile m(golden, cut);
    Trace_t* t = nullptr;
    EXPECT_EQ(TraceArchiveRead(4.0, m.f, &t), ERR_READ);
    EXPECT_EQ(t, nullptr);
  }
  const Bytes list = ReadData("list_v4.bin");
  // The cuts fall inside the list's count, 30 bytes past the first trace's count, which is one
  // 28-byte vertex and 2 bytes more, and one byte before the end. Traces already read must not be
  // handed back.
  for (size_t cut : {size_t{3}, size_t{4 + 4 + 30}, list.size() - 1}) {
    SCOPED_TRACE(cut);
    MemoryFile m(list, cut);
    TraceListNode_t* l = nullptr;
    EXPECT_EQ(TraceArchiveReadList(4.0, m.f, &l), ERR_READ);
    EXPECT_EQ(l, nullptr);
  }
}

TEST(TraceArchive, HugeCountReadsOnlyWhatIsThere) {
  Bytes b;
  // The count promises over two billion vertices but only one follows. Reserving room by the count
  // would ask for about 51 GB, so the reader has to find the end of the data instead.
  PutI32(&b, std::numeric_limits<int32_t>::max());
  PutF64(&b, 1);
  PutF64(&b, 2);
  PutF64(&b, 3);
  MemoryFile m(b, b.size());
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceArchiveRead(3.0, m.f, &t), ERR_READ);
  EXPECT_EQ(t, nullptr);
  Bytes l;
  PutI32(&l, std::numeric_limits<int32_t>::max());
  // One empty trace follows the huge list count; the read must fail when the second is not there.
  PutI32(&l, 0);
  MemoryFile m2(l, l.size());
  TraceListNode_t* list = nullptr;
  EXPECT_EQ(TraceArchiveReadList(3.0, m2.f, &list), ERR_READ);
  EXPECT_EQ(list, nullptr);
}

TEST(TraceArchive, NotANumberVersionReadsWithoutFlags) {
  TraceHandle t(HalfCircle());
  // Comparisons with a NaN are false, so a test for version 4 or later fails and the flags are
  // left out. Writer and reader must agree on this, or the records would be read out of step.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Bytes bytes = Written([&](FILE* f) { return TraceArchiveWrite(nan, f, t.get()); });
  EXPECT_EQ(bytes, ReadData("arc_v3.bin"));
  MemoryFile m(bytes, bytes.size());
  Trace_t* raw = nullptr;
  ASSERT_EQ(TraceArchiveRead(nan, m.f, &raw), ERR_OK);
  TraceHandle back(raw);
  EXPECT_EQ(Vertices(back.get()).at(1).flags, 0);
}

TEST(TraceArchive, NullStreamReadsNothing) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceArchiveRead(4.0, nullptr, &t), ERR_OK);
  EXPECT_EQ(t, nullptr);
  TraceListNode_t* l = nullptr;
  EXPECT_EQ(TraceArchiveReadList(4.0, nullptr, &l), ERR_OK);
  EXPECT_EQ(l, nullptr);
}

// A stream that accepts only so many bytes.
class ShortStream : public CArchiveStream {
 public:
  explicit ShortStream(size_t room) : room_(room) {}
  int Seek(int32_t, int32_t) override { return 0; }
  int32_t Tell() override { return 0; }
  size_t Read(void*, size_t, size_t) override { return 0; }
  size_t Write(const void*, size_t size, size_t count) override {
    // A write that does not fit is refused whole and uses up no room, so a smaller one after it
    // could still succeed. The writer has to notice the first refusal.
    if (size * count > room_) return 0;
    room_ -= size * count;
    return count;
  }

 private:
  size_t room_;
};

TEST(TraceArchive, ShortWriteFails) {
  TraceHandle t(HalfCircle());
  // The rooms end before the count, right after it, and at 36 bytes, which is 4 bytes into the
  // second vertex, since the first ends at 4 + 28 = 32.
  for (size_t room : {size_t{0}, size_t{4}, size_t{4 + 24 + 8}}) {
    SCOPED_TRACE(room);
    ShortStream s(room);
    // The override is global and points at a local object, so it is cleared before that object
    // goes away. The check between is an EXPECT so that the clearing line is always reached.
    StreamSetOverride(&s);
    EXPECT_EQ(TraceArchiveWrite(4.0, nullptr, t.get()), ERR_WRITE);
    StreamSetOverride(nullptr);
  }
  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(HalfCircle(), list.addr()), ERR_OK);
  // Ten bytes hold the list's count and the trace's count, 8 together, but not the first vertex.
  ShortStream s(10);
  StreamSetOverride(&s);
  EXPECT_EQ(TraceArchiveWriteList(3.0, nullptr, list.l), ERR_WRITE);
  StreamSetOverride(nullptr);
}

}  // namespace
