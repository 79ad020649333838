// The oldest operation record layouts (1 to 4), read only. Each record is
// built here value by value from the layouts' value lists, every stored value
// distinct, beside the blocks it must give; the reader's blocks are compared
// byte for byte with them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "base/array.h"
#include "base/log.h"
#include "cls/CLS.h"
#include "operations/Mop.h"
#include "operations/MopArchive.h"
#include "operations/MopMachRegions.h"
#include "tests/support/file_text.h"
#include "tests/support/memory_archive.h"
#include "tests/support/scratch_dir.h"

namespace {

// One stored value: its byte offset in the target block and its width, 4 bytes for 'i' and 8 for
// 'd'. The order of entries in a list is the order in the record, which is not always ascending by
// offset, so sorting a list would change the layout it describes.
struct V {
  int offset;
  char kind;  // 'i' or 'd'
};

// The value lists of the layouts, from their description.
const std::vector<V> kE = {{0, 'i'},   {4, 'i'},   {8, 'd'},   {16, 'd'},  {24, 'd'},  {32, 'd'},  {72, 'i'},
                           {80, 'd'},  {88, 'd'},  {96, 'd'},  {104, 'd'}, {144, 'i'}, {152, 'd'}, {168, 'd'},
                           {176, 'd'}, {228, 'i'}, {232, 'd'}, {240, 'd'}, {248, 'd'}, {296, 'i'}, {304, 'd'},
                           {312, 'd'}, {320, 'i'}, {328, 'd'}, {336, 'd'}, {344, 'd'}, {352, 'd'}, {360, 'd'},
                           {368, 'd'}};
// Used by all four of these layouts. Two more clearance values, at offsets 56 and 256, are absent
// here because the records that have them store them earlier, among the engage values; the
// builders put them into the expected block separately.
const std::vector<V> kC = {{0, 'i'}, {4, 'i'}, {8, 'd'}, {16, 'd'}, {24, 'd'}, {32, 'd'}, {40, 'd'}, {48, 'd'}};
// Hole values, and below them the cycle values in kK. Only layouts 3 and 4 store them, and only
// for block kind 2. Offset 56 is skipped, so that gap must read as zero.
const std::vector<V> kH = {{0, 'i'},  {4, 'i'},  {8, 'd'},  {16, 'i'}, {24, 'd'}, {32, 'i'}, {36, 'i'},
                           {40, 'd'}, {48, 'd'}, {64, 'i'}, {68, 'i'}, {72, 'd'}, {80, 'i'}};
const std::vector<V> kK = {{0, 'i'}, {4, 'i'}, {8, 'd'}, {16, 'd'}};
// Global values of layout 1. Entry 5, offset 40, is stored but never reaches the block: the
// expected value there is 1.0 whatever the record holds.
const std::vector<V> kG1 = {{0, 'i'},   {8, 'd'},   {16, 'd'},  {24, 'd'},  {32, 'i'},  {40, 'd'},  {56, 'i'},
                            {60, 'i'},  {64, 'i'},  {72, 'd'},  {80, 'd'},  {96, 'i'},  {104, 'd'}, {176, 'd'},
                            {184, 'd'}, {196, 'i'}, {200, 'd'}, {208, 'd'}, {216, 'd'}, {256, 'd'}, {264, 'd'},
                            {272, 'd'}, {300, 'i'}, {304, 'd'}, {312, 'd'}, {320, 'i'}, {328, 'i'}, {336, 'd'},
                            {344, 'i'}, {352, 'd'}, {360, 'i'}, {364, 'i'}};
// Global values of layouts 2 to 4: those of kG1 plus offsets 168, 172, 192, 280, 288, 296 and 324.
// The last one is stored after 364, out of offset order. Index 5 is offset 40, which Layout34
// relies on when it passes 5 as the value to discard, so an entry inserted before it would shift
// that index.
const std::vector<V> kG2 = {{0, 'i'},   {8, 'd'},   {16, 'd'},  {24, 'd'},  {32, 'i'},  {40, 'd'},  {56, 'i'},
                            {60, 'i'},  {64, 'i'},  {72, 'd'},  {80, 'd'},  {96, 'i'},  {104, 'd'}, {168, 'i'},
                            {172, 'i'}, {176, 'd'}, {184, 'd'}, {192, 'i'}, {196, 'i'}, {200, 'd'}, {208, 'd'},
                            {216, 'd'}, {256, 'd'}, {264, 'd'}, {272, 'd'}, {280, 'i'}, {288, 'd'}, {296, 'i'},
                            {300, 'i'}, {304, 'd'}, {312, 'd'}, {320, 'i'}, {328, 'i'}, {336, 'd'}, {344, 'i'},
                            {352, 'd'}, {360, 'i'}, {364, 'i'}, {324, 'i'}};
// Further global values that layout 4 stores right after kG2. The order jumps about: 408 precedes
// 384, and 88 comes last. Offset 392 is in neither list, so its expected value is set on its own.
const std::vector<V> kG4Tail = {{376, 'i'}, {408, 'd'}, {384, 'd'}, {400, 'd'}, {432, 'd'}, {440, 'd'}, {424, 'd'},
                                {736, 'd'}, {744, 'd'}, {752, 'd'}, {760, 'd'}, {380, 'i'}, {416, 'i'}, {448, 'i'},
                                {232, 'd'}, {240, 'd'}, {800, 'd'}, {808, 'd'}, {88, 'd'}};

// A record under construction and the blocks it must give.
struct Builder {
  // The record so far. Builders only append, so the order of their calls is the layout; the
  // expected blocks below are filled in the same calls, which keeps the two in step.
  std::string bytes;
  // Feeds every listed value, across all blocks of one record, so no two listed values are equal
  // and a value read into the wrong place shows up in the comparison. Spare runs, texts and values
  // passed to I32 do not advance it.
  int counter = 1;
  // The blocks start value-initialized. Bytes that no builder step touches keep that state and are
  // compared too, so a reader that leaves something in an unlisted offset fails the test.
  MopGlobalParams_t global{};
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  ToolFeedsSpeeds_t feeds{};
  MopHoleParams_t hole{};
  MopHoleCycle_t cycle{};

  // Appends one value to the record and copies the same bytes to its offset in the expected block.
  // With the counter at 1, {0, 'i'} stores the integer 1, and a following {8, 'd'} stores 2.25.
  // With keep false the value still takes its place in the record and still advances the counter,
  // but the block keeps what it had.
  template <typename T>
  void Value(const V& v, T* block, bool keep = true) {
    auto* at = reinterpret_cast<unsigned char*>(block) + v.offset;
    if (v.kind == 'i') {
      const int32_t x = counter++;
      PutBytesI32(&bytes, x);
      if (keep) std::memcpy(at, &x, 4);
    } else {
      // The added 0.25 has an exact binary form, so the comparison by bytes is exact, and it keeps
      // doubles apart from the integers drawn from the same counter.
      const double x = counter++ + 0.25;
      PutBytesF64(&bytes, x);
      if (keep) std::memcpy(at, &x, 8);
    }
  }
  // Appends a whole list in order. The discard argument is an index into the list, not an offset;
  // the default of -1 matches no index, so everything is kept.
  template <typename T>
  void List(const std::vector<V>& list, T* block, int discard = -1) {
    for (size_t k = 0; k < list.size(); ++k) Value(list[k], block, static_cast<int>(k) != discard);
  }
  // Padding that a reader has to skip. The fillers are negative, which the counter never yields,
  // so a reader that takes spare bytes for values, or skips too few, ends with a wrong block or a
  // wrong position. Doubles come before integers, and the two counts are part of each layout.
  void Spare(int doubles, int ints) {
    for (int k = 0; k < doubles; ++k) PutBytesF64(&bytes, -1e300);
    for (int k = 0; k < ints; ++k) PutBytesI32(&bytes, -77);
  }
  void I32(int32_t v) { PutBytesI32(&bytes, v); }
  // Writes exactly n bytes: longer text is cut and shorter text is padded with zero bytes. Text of
  // n bytes or more therefore leaves a field without a terminator, which some records use on
  // purpose.
  void Text8(const std::string& text, size_t n) {
    std::string field = text.substr(0, n);
    field.resize(n, '\0');
    bytes += field;
  }
  // The feeds section is the same in all four layouts: numbers and three 32-byte texts
  // interleaved. The record holds 8-bit text while the block holds 16-bit text, so the expected
  // texts are written separately in their widened form.
  void Feeds() {
    Value({0, 'i'}, &feeds);
    Value({8, 'd'}, &feeds);
    Text8("AUX\xc4", 32);
    // Byte 0xC4 must come out as U+00C4. The size of the literal includes its terminator.
    std::memcpy(feeds.auxText1, u"AUX\u00c4", sizeof u"AUX\u00c4");
    Value({80, 'd'}, &feeds);
    Text8(std::string(32, 'Z'), 32);  // no zero byte: cut and terminated
    for (int k = 0; k < 31; ++k) feeds.auxText2[k] = u'Z';
    // Record order again differs from block order: 192 is stored before 152, and the integer at
    // 224 sits between two doubles.
    for (const V& v : std::vector<V>{{192, 'd'}, {152, 'd'}, {248, 'd'}, {200, 'd'}, {256, 'd'}, {184, 'd'},
                                     {264, 'd'}, {216, 'd'}, {224, 'i'}, {272, 'd'}}) {
      Value(v, &feeds);
    }
    Text8("THIRD", 32);
    std::memcpy(feeds.auxText3, u"THIRD", sizeof u"THIRD");
    for (const V& v : std::vector<V>{{344, 'd'}, {352, 'd'}, {360, 'd'}}) Value(v, &feeds);
  }
  // The start of each record: id, 259-byte name, type code and, in layout 4 alone, a 1025-byte
  // notes field. The id 4711 matters beyond its own check, since blocks marked as changed are
  // expected to carry the stamp id + 1, here 4712.
  void Head(int32_t type, const std::string& name, bool notes) {
    I32(4711);
    Text8(name, 259);
    I32(type);
    if (notes) Text8("NOTES", 1025);
  }
  // The id list section: count, ids, then one stamp, which the reader hands on as the stamp of the
  // regions. With no ids, 8 bytes remain, the zero count and the stamp.
  void Ids(std::vector<int32_t> ids, int32_t stamp) {
    I32(static_cast<int32_t>(ids.size()));
    for (int32_t id : ids) I32(id);
    I32(stamp);
  }
};

// Changes only the expected block and adds nothing to the record, for values the reader sets
// itself or that the record stores elsewhere. The type of the argument picks the width, so an
// integer has to arrive as int32_t and a double as double.
template <typename T>
void SetAt(T* block, int offset, double v) {
  std::memcpy(reinterpret_cast<unsigned char*>(block) + offset, &v, 8);
}
template <typename T>
void SetAt(T* block, int offset, int32_t v) {
  std::memcpy(reinterpret_cast<unsigned char*>(block) + offset, &v, 4);
}

using Reader = ErrorKind (*)(FILE*, int32_t, int32_t*, Array_t*, Mop_t**);

// Runs a reader once over the given bytes and keeps what came out. It owns the operation and the
// id array and frees them in the destructor, so tests may leave early through ASSERT without
// cleaning up.
struct Read {
  Mop_t* m = nullptr;
  Array_t* ids = nullptr;
  // A value no builder stores, so a test can tell a reader that left the reference alone from one
  // that wrote it.
  int32_t toolRef = -5;
  ErrorKind rc = -1;
  size_t consumed = 0;
  Read(Reader reader, const std::string& bytes) {
    ArrayCreate(sizeof(int32_t), 4, 4, &ids);
    int32_t stale = 99;
    ArrayAdd(&stale, ids);  // cleared by the reader
    MemoryArchive archive(bytes);
    // Puts the in-memory archive behind the read calls, which is why the reader can be given a
    // null FILE. Declared after the archive, it is destroyed before it.
    MemoryArchiveInstall installed(&archive);
    rc = reader(nullptr, 1, &toolRef, ids, &m);
    // Taken while the archive still exists. Compared with the record's length, it shows that the
    // reader stopped exactly at the end, neither short of it nor inside a spare run.
    consumed = archive.position();
  }
  ~Read() {
    MopFree(&m);
    ArrayFree(ids);
  }
  std::vector<int32_t> Ids() const {
    std::vector<int32_t> out;
    for (int i = 0; i < ArrayCount(ids); ++i) out.push_back(*static_cast<int32_t*>(ArrayAt(ids, i)));
    return out;
  }
};

// Compares all bytes of a block, padding included, so expected blocks must be built from zeroed
// memory. A null pointer counts as a mismatch instead of crashing the test.
template <typename T>
bool SameBytes(const T* a, const T& b) {
  return a != nullptr && std::memcmp(a, &b, sizeof(T)) == 0;
}

// The zero-filled hole blocks a record of the class is given, marked changed
// with the stamp.
MopHoleParams_t ZeroHoleParams(int32_t stamp) {
  MopHoleParams_t h;
  std::memset(&h, 0, sizeof h);
  h.stamp = stamp;
  return h;
}
MopHoleCycle_t ZeroHoleCycle(int32_t stamp) {
  MopHoleCycle_t c;
  std::memset(&c, 0, sizeof c);
  c.stamp = stamp;
  return c;
}

// Layout 1: every record as milling; the double at 40 becomes 1.0.
Builder Layout1(int32_t type) {
  Builder b;
  b.Head(type, "OLD \xc4", false);
  b.I32(21);   // tool reference
  b.I32(22);   // tool stamp
  b.List(kG1, &b.global);
  // Must follow the List call, which has just put the counter value for offset 40, 6.25, into the
  // expected block.
  SetAt(&b.global, 40, 1.0);
  b.List(kE, &b.engage);
  // Stored between the engage and clearance lists, but it belongs to the clearance block at offset
  // 256. It is therefore written as a bare integer here and placed after the clearance list.
  b.I32(256256);
  b.List(kC, &b.clearance);
  SetAt(&b.clearance, 256, int32_t{256256});
  b.Feeds();
  b.Ids({7, 8, 9}, 31);
  b.I32(0);  // no toolpath
  return b;
}

// The sections of layout 1 in the same order, with the longer global list and a spare run after
// each block. The run lengths differ: 10 doubles and 9 integers after the global values, 10 and 10
// after engage and feeds, 5 and 5 after clearance.
Builder Layout2(int32_t type) {
  Builder b;
  b.Head(type, "SECOND", false);
  b.I32(21);
  b.I32(22);
  b.List(kG2, &b.global);
  SetAt(&b.global, 40, 1.0);
  b.Spare(10, 9);
  b.List(kE, &b.engage);
  b.I32(256256);
  b.Spare(10, 10);
  b.List(kC, &b.clearance);
  SetAt(&b.clearance, 256, int32_t{256256});
  b.Spare(5, 5);
  b.Feeds();
  b.Spare(10, 10);
  b.Ids({1}, 32);
  b.I32(0);
  return b;
}

// Layouts 3 and 4, classes 1 and 2, by the stored block kind.
Builder Layout34(bool four, int32_t type, int32_t kind) {
  Builder b;
  b.Head(type, std::string(259, 'N'), four);  // a name without a zero byte
  b.I32(21);
  b.I32(22);
  b.I32(kind);
  // Clearance values that the record stores among the engage values. They are remembered here
  // until the clearance block is filled; for kinds other than 1 they stay 0, and that zero is what
  // the block must then show.
  int32_t c256 = 0;
  double c56 = 0;
  if (kind == 1) {
    if (!four) {
      // Layout 3 is read on top of the defaults, so they have to be set before the list overwrites
      // the stored offsets. Discarding index 5 leaves the default at offset 40 in place, and
      // offsets that the layout does not store, such as 400, keep theirs too.
      MopParamsSetDefaults(1, &b.global);
      b.List(kG2, &b.global, 5);
      b.Spare(10, 0);
      // One live integer in front of nine spare ones. The spare run is written in two calls
      // because this value sits between its doubles and its integers.
      b.Value({372, 'i'}, &b.global);
      b.Spare(0, 9);
      b.List(kE, &b.engage);
      c256 = 4242;
      b.I32(c256);
      // Offset 184 is stored before 160, and both come after the integer meant for the clearance
      // block.
      b.Value({184, 'd'}, &b.engage);
      b.Value({160, 'd'}, &b.engage);
      b.Spare(8, 10);
    } else {
      // Layout 4 does not start from the defaults: its expected global block is the stored values
      // over zeros.
      b.List(kG2, &b.global);
      b.List(kG4Tail, &b.global);
      SetAt(&b.global, 392, 0.0);
      b.Spare(20, 0);
      // Two live integers at the head of the integer run, so 20 spare doubles come before them and
      // 22 spare integers after them.
      b.Value({224, 'i'}, &b.global);
      b.Value({248, 'i'}, &b.global);
      b.Spare(0, 22);
      b.List(kE, &b.engage);
      c256 = 4343;
      b.I32(c256);
      for (const V& v : std::vector<V>{{184, 'd'}, {160, 'd'}, {224, 'i'}, {376, 'i'}}) b.Value(v, &b.engage);
      // Another clearance value inside the engage section, for offset 56. It falls between two
      // groups of engage values, so the section cannot be written as a single list.
      c56 = 56.5;
      PutBytesF64(&b.bytes, c56);
      for (const V& v : std::vector<V>{{192, 'i'}, {200, 'd'}, {208, 'd'}, {216, 'd'}}) b.Value(v, &b.engage);
      b.Spare(21, 24);
    }
  } else if (kind == 2) {
    b.List(kH, &b.hole);
    b.Spare(four ? 25 : 10, four ? 25 : 9);
    b.List(kK, &b.cycle);
    b.Spare(four ? 25 : 10, four ? 25 : 10);
  }
  b.List(kC, &b.clearance);
  // After the clearance list, as in the earlier layouts. Layout 3 stores nothing for offset 56,
  // hence the condition on the next line.
  SetAt(&b.clearance, 256, c256);
  if (four) SetAt(&b.clearance, 56, c56);
  b.Spare(four ? 25 : 5, four ? 25 : 5);
  b.Feeds();
  b.Spare(four ? 25 : 10, four ? 25 : 10);
  b.Ids({}, 33);
  b.I32(0);
  return b;
}

// Records of class 3 hold no tool reference, clearance, feeds or ids. Layout 3 stores the rotate
// values (stamp 12, reverse 1, angle 45.5) for each of these types, layout 4 only for type 101;
// the spare run is there either way.
Builder Class3(bool four, int32_t type) {
  Builder b;
  b.Head(type, "ROT", four);
  if (!four || type == 101) {
    b.I32(12);
    b.I32(1);
    PutBytesF64(&b.bytes, 45.5);
  }
  b.Spare(four ? 25 : 5, four ? 25 : 5);
  b.I32(0);
  return b;
}

// Checks what the records with a tool section share, whichever blocks they hold. It has to return
// void, since ASSERT_EQ leaves the function by a plain return. The toolpath pointer is null
// because these builders end the record with a zero flag.
void ExpectCommon(const Read& r, const Builder& b) {
  ASSERT_EQ(r.rc, ERR_OK);
  EXPECT_EQ(r.consumed, b.bytes.size());
  EXPECT_EQ(r.m->id, 4711);
  EXPECT_EQ(r.toolRef, 21);
  EXPECT_EQ(r.m->toolStamp, 22);
  EXPECT_TRUE(SameBytes(r.m->clearance, b.clearance));
  EXPECT_TRUE(SameBytes(r.m->feeds, b.feeds));
  EXPECT_NE(r.m->stockTemp, nullptr);
  EXPECT_EQ(r.m->cl, nullptr);
}

TEST(MopArchiveLegacy, Layout1ReadsEveryRecordAsMilling) {
  // 30 is a milling type and 100 a hole-making one. Both must give the stored milling blocks; they
  // differ in the extra hole blocks.
  for (int32_t type : {30, 100}) {
    const Builder b = Layout1(type);
    Read r(MopArchiveReadLegacy1, b.bytes);
    ExpectCommon(r, b);
    EXPECT_EQ(r.m->type, type);
    // The fifth character of the name is byte 0xC4 in the record, so it shows the widening to 16
    // bits.
    EXPECT_EQ(r.m->name[4], u'\u00c4');
    ASSERT_NE(r.m->mill, nullptr);
    EXPECT_TRUE(SameBytes(&r.m->mill->global, b.global));
    EXPECT_TRUE(SameBytes(&r.m->mill->engageRetract, b.engage));
    // A hole-making record gets the zero-filled hole blocks a new operation
    // of its class has, marked as changed.
    EXPECT_EQ(r.m->holeParams != nullptr, type == 100);
    EXPECT_EQ(r.m->holeCycle != nullptr, type == 100);
    if (type == 100) {
      EXPECT_TRUE(SameBytes(r.m->holeParams, ZeroHoleParams(r.m->id + 1)));
      EXPECT_TRUE(SameBytes(r.m->holeCycle, ZeroHoleCycle(r.m->id + 1)));
      EXPECT_NE(MopGetStaleFlags(r.m) & MOP_CHANGED_PARAMS, 0);
    }
    EXPECT_EQ(r.Ids(), (std::vector<int32_t>{7, 8, 9}));
    ASSERT_NE(r.m->regions, nullptr);
    EXPECT_EQ(r.m->regions->stamp, 31);
  }
}

TEST(MopArchiveLegacy, Layout2WithItsSpareRuns) {
  const Builder b = Layout2(30);
  Read r(MopArchiveReadLegacy2, b.bytes);
  ExpectCommon(r, b);
  EXPECT_TRUE(SameBytes(&r.m->mill->global, b.global));
  EXPECT_EQ(r.m->mill->global.spacingFactor, 1.0);  // the stored value replaced
  EXPECT_TRUE(SameBytes(&r.m->mill->engageRetract, b.engage));
  EXPECT_EQ(r.Ids(), (std::vector<int32_t>{1}));
}

TEST(MopArchiveLegacy, Layouts3And4ByBlockKind) {
  for (bool four : {false, true}) {
    const Reader reader = four ? MopArchiveReadLegacy4 : MopArchiveReadLegacy3;
    // Class 1 with kind 1: milling blocks.
    const Builder milling = Layout34(four, 30, 1);
    Read m(reader, milling.bytes);
    ExpectCommon(m, milling);
    ASSERT_NE(m.m->mill, nullptr) << four;
    EXPECT_TRUE(SameBytes(&m.m->mill->global, milling.global)) << four;
    EXPECT_TRUE(SameBytes(&m.m->mill->engageRetract, milling.engage)) << four;
    // The field holds 259 bytes of 'N' without a zero, so the last character gives way to the
    // terminator and 258 remain.
    EXPECT_EQ(std::u16string(m.m->name), std::u16string(258, u'N'));
    EXPECT_TRUE(m.Ids().empty());
    if (!four) {
      EXPECT_EQ(m.m->mill->global.setting400, 30.0);  // a metric default the layout does not store
      EXPECT_EQ(m.m->mill->global.spacingFactor, 1.0);  // the default, the stored value discarded
    } else {
      // Only layout 4 has the notes field, so only there can the text be checked.
      EXPECT_EQ(std::u16string(m.m->notes), u"NOTES");
      EXPECT_EQ(m.m->mill->global.setting392, 0.0);
    }
    // Class 1 with kind 2: hole-making blocks as stored, and the milling
    // block of the class from the metric defaults.
    const Builder hole = Layout34(four, 30, 2);
    Read h(reader, hole.bytes);
    ExpectCommon(h, hole);
    ASSERT_NE(h.m->mill, nullptr);
    MopGlobalParams_t defaults;
    // Zeroed before the defaults are set, so that bytes the defaults do not touch match in the
    // byte comparison.
    std::memset(&defaults, 0, sizeof defaults);
    MopParamsSetDefaults(1, &defaults);
    defaults.stamp = h.m->id + 1;  // marked changed
    EXPECT_TRUE(SameBytes(&h.m->mill->global, defaults)) << four;
    EXPECT_TRUE(SameBytes(h.m->holeParams, hole.hole)) << four;
    EXPECT_TRUE(SameBytes(h.m->holeCycle, hole.cycle)) << four;
    // Kind 7: neither, but clearance and feeds; type 100 gets its class's
    // zero-filled hole blocks.
    const Builder neither = Layout34(four, 100, 7);
    Read n(reader, neither.bytes);
    ExpectCommon(n, neither);
    EXPECT_EQ(n.m->mill, nullptr);
    EXPECT_TRUE(SameBytes(n.m->holeParams, ZeroHoleParams(n.m->id + 1)));
    EXPECT_TRUE(SameBytes(n.m->holeCycle, ZeroHoleCycle(n.m->id + 1)));
  }
}

TEST(MopArchiveLegacy, Class3RotateBlocks) {
  for (bool four : {false, true}) {
    const Reader reader = four ? MopArchiveReadLegacy4 : MopArchiveReadLegacy3;
    for (int32_t type : {101, 151, 152, 302}) {
      const Builder b = Class3(four, type);
      Read r(reader, b.bytes);
      ASSERT_EQ(r.rc, ERR_OK) << four << " " << type;
      EXPECT_EQ(r.consumed, b.bytes.size());
      EXPECT_EQ(r.toolRef, -5);  // no tool reference stored: the caller's value stays
      // The same condition under which Class3 writes the rotate values. The two must change
      // together.
      const bool rotate = !four || type == 101;
      ASSERT_EQ(r.m->rotate != nullptr, rotate) << four << " " << type;
      if (rotate) {
        EXPECT_EQ(r.m->rotate->stamp, 12);
        EXPECT_EQ(r.m->rotate->reverse, 1);
        EXPECT_EQ(r.m->rotate->angle, 45.5);
      }
      // The origin types get the origin block of their class: the plain axes.
      const bool origin = type == 151 || type == 152;
      ASSERT_EQ(r.m->origin != nullptr, origin) << four << " " << type;
      ASSERT_EQ(r.m->mill != nullptr, origin) << four << " " << type;
      if (origin) {
        // m[0], m[4] and m[8] are the diagonal of the 3 by 3 axes, so ones there stand for
        // unrotated axes. Nothing in the record supplies them.
        EXPECT_EQ(r.m->origin->frame.axes.m[0], 1.0);
        EXPECT_EQ(r.m->origin->frame.axes.m[4], 1.0);
        EXPECT_EQ(r.m->origin->frame.axes.m[8], 1.0);
      }
    }
    // Classes 4 and 5 and unknown codes: head and toolpath flag only.
    for (int32_t type : {300, 401, 999}) {
      Builder b;
      b.Head(type, "X", four);
      b.I32(0);
      Read r(reader, b.bytes);
      ASSERT_EQ(r.rc, ERR_OK) << type;
      EXPECT_EQ(r.consumed, b.bytes.size());
    }
  }
}

TEST(MopArchiveLegacy, IdListsAndArguments) {
  // Zero and a negative count must behave alike: no ids are read, and the next integer is taken as
  // the stamp.
  for (int32_t count : {0, -4}) {
    Builder b = Layout1(30);
    // Replace the id list (count 3, three ids, stamp) at the end by another.
    b.bytes.resize(b.bytes.size() - 4 - 4 * 5);
    b.I32(count);
    b.I32(55);  // the stamp: a negative count reads no ids
    b.I32(0);
    Read r(MopArchiveReadLegacy1, b.bytes);
    ASSERT_EQ(r.rc, ERR_OK) << count;
    EXPECT_TRUE(r.Ids().empty()) << count;
    EXPECT_EQ(r.m->regions->stamp, 55);
  }
  // A count the data cannot satisfy.
  Builder big = Layout1(30);
  big.bytes.resize(big.bytes.size() - 4 - 4 * 5);
  // One integer follows where a million ids are promised. The read must end in an error with no
  // operation handed out.
  big.I32(1000000);
  big.I32(1);
  Read r(MopArchiveReadLegacy1, big.bytes);
  EXPECT_EQ(r.rc, ERR_READ);
  EXPECT_EQ(r.m, nullptr);

  // From here on each call gets one unusable argument: an id array with 16-byte elements, a null
  // tool reference, a null id array, a null output. They share one archive, so a single look at
  // its position covers all four.
  const Builder b = Layout1(30);
  MemoryArchive archive(b.bytes);
  MemoryArchiveInstall installed(&archive);
  Array_t* wide = nullptr;
  ArrayCreate(16, 4, 4, &wide);
  Array_t* ids = nullptr;
  ArrayCreate(4, 4, 4, &ids);
  Mop_t* out = nullptr;
  int32_t ref = 0;
  EXPECT_EQ(MopArchiveReadLegacy1(nullptr, 1, &ref, wide, &out), ERR_BAD_ARG);
  EXPECT_EQ(MopArchiveReadLegacy2(nullptr, 1, nullptr, ids, &out), ERR_BAD_ARG);
  EXPECT_EQ(MopArchiveReadLegacy3(nullptr, 1, &ref, nullptr, &out), ERR_BAD_ARG);
  EXPECT_EQ(MopArchiveReadLegacy4(nullptr, 1, &ref, ids, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(archive.position(), 0u);  // nothing read
  EXPECT_EQ(out, nullptr);
  ArrayFree(wide);
  ArrayFree(ids);
}

// Covers the record shapes by prefix: each length shorter than the record has to give a read error
// and a null operation. The full length is left out, since it would succeed.
TEST(MopArchiveLegacy, EveryCutFailsAndHandsOutNothing) {
  const struct {
    Reader reader;
    Builder record;
  } cases[] = {{MopArchiveReadLegacy1, Layout1(100)},       {MopArchiveReadLegacy2, Layout2(30)},
               {MopArchiveReadLegacy3, Layout34(false, 30, 1)}, {MopArchiveReadLegacy3, Layout34(false, 30, 2)},
               {MopArchiveReadLegacy3, Class3(false, 151)},  {MopArchiveReadLegacy4, Layout34(true, 30, 1)},
               {MopArchiveReadLegacy4, Layout34(true, 100, 2)}, {MopArchiveReadLegacy4, Class3(true, 101)}};
  for (const auto& c : cases) {
    // Steps of one byte cover the heads, the longest of which (layout 4) takes 1292 bytes. After
    // 1500 the step of 3 saves time and still puts a cut inside each 4-byte or longer value.
    for (size_t n = 0; n < c.record.bytes.size(); n += (n < 1500 ? 1 : 3)) {
      Read r(c.reader, c.record.bytes.substr(0, n));
      EXPECT_EQ(r.rc, ERR_READ) << n;
      EXPECT_EQ(r.m, nullptr) << n;
    }
  }
}

TEST(MopArchiveLegacy, ALegacyRecordIsSavedInTheCurrentLayout) {
  for (bool four : {false, true}) {
    const Builder b = Layout34(four, 30, 1);
    Read r(four ? MopArchiveReadLegacy4 : MopArchiveReadLegacy3, b.bytes);
    ASSERT_EQ(r.rc, ERR_OK);
    MemoryArchive archive;
    {
      MemoryArchiveInstall installed(&archive);
      ASSERT_EQ(MopArchiveWrite(nullptr, 1, r.m, r.toolRef), ERR_OK);
    }
    MemoryArchive in(archive.bytes());
    MemoryArchiveInstall installed(&in);
    Mop_t* back = nullptr;
    int32_t ref = 0;
    ASSERT_EQ(MopArchiveRead(nullptr, 1, &ref, &back), ERR_OK);
    EXPECT_EQ(ref, 21);
    EXPECT_TRUE(SameBytes(&back->mill->global, r.m->mill->global));
    EXPECT_TRUE(SameBytes(&back->mill->engageRetract, r.m->mill->engageRetract));
    EXPECT_TRUE(SameBytes(back->clearance, *r.m->clearance));
    EXPECT_TRUE(SameBytes(back->feeds, *r.m->feeds));
    // The operation read back belongs to the test, unlike the one held by Read, so it is freed
    // here on each pass.
    MopFree(&back);
  }
}

// ---- Layout 5 and the layout with old type codes -------------------------------------

struct Read5 {
  Mop_t* m = nullptr;
  Array_t* ids = nullptr;
  int32_t toolRef = -5;
  ErrorKind rc = -1;
  size_t consumed = 0;
  template <typename F>
  Read5(int idWidth, const std::string& bytes, F read) {
    ArrayCreate(idWidth, 4, 4, &ids);
    MemoryArchive archive(bytes);
    MemoryArchiveInstall installed(&archive);
    rc = read(&toolRef, ids, &m);
    consumed = archive.position();
  }
  ~Read5() {
    MopFree(&m);
    ArrayFree(ids);
  }
};

// Fills a stored block image with one repeated byte. A different byte for each block makes it
// plain which image ended up where.
void Fill(std::string* b, size_t n, char c) { b->append(n, c); }

// The longer head of layout 5: id, name, type and four more text fields, 1841 bytes in all. The
// narrow form has a byte above 0x7F in its name to show conversion; the raw form has plain
// letters, as its bytes are copied as they are.
std::string Head5(int32_t type, bool narrow) {
  std::string b;
  PutBytesI32(&b, 5005);
  std::string name = narrow ? "N\xc4ME" : "RAWNAME";
  name.resize(259, '\0');
  b += name;
  PutBytesI32(&b, type);
  for (size_t n : {size_t{1025}, size_t{259}, size_t{257}, size_t{33}}) {
    std::string t = "T";
    t.resize(n, '\0');
    b += t;
  }
  return b;
}

// 25 doubles and 25 integers, 300 bytes, with fillers that no block image in these records uses.
void Spare25(std::string* b) {
  for (int k = 0; k < 25; ++k) PutBytesF64(b, -3e300);
  for (int k = 0; k < 25; ++k) PutBytesI32(b, -9);
}

// Blocks are stored here as whole images, not value by value. The narrow form differs in the size
// of two of them, 840 bytes against 1096 for the global block and 256 against 352 for feeds, and
// in having 8-bit text. The width of the ids is a separate choice, since it depends on the
// version.
std::string Layout5(bool narrow, int32_t type, int idWidth) {
  std::string b = Head5(type, narrow);
  // Covers only the types used in these tests: 30 is class 1, 100 is class 2, and anything else is
  // handled as a type without a tool section.
  const int32_t cls = type == 30 ? 1 : type == 100 ? 2 : 3;
  if (cls <= 2) {
    PutBytesI32(&b, 61);
    PutBytesI32(&b, 62);
    if (cls == 1) {
      Fill(&b, narrow ? 840 : 1096, '\x11');
      Spare25(&b);
      Fill(&b, 392, '\x22');
      Spare25(&b);
    } else {
      Fill(&b, 112, '\x55');
      Spare25(&b);
      Fill(&b, 24, '\x66');
      Spare25(&b);
    }
    Fill(&b, 56, '\x33');
    Spare25(&b);
    if (narrow) {
      // Two fields are set in an otherwise zero image, a text at byte 16 and the spindle speed at
      // byte 88, so the test can see that the narrow image is taken apart into the wider block.
      std::string feeds(256, '\0');
      const double spindle = 777;
      std::memcpy(feeds.data() + 88, &spindle, 8);
      std::memcpy(feeds.data() + 16, "F\xe4", 2);
      b += feeds;
    } else {
      Fill(&b, 352, '\x44');
    }
    Spare25(&b);
    PutBytesI32(&b, 2);
    // Running byte values, so each id is recognisable. With width 16 the second id ends in byte
    // 32, which the raw test looks up.
    for (int k = 0; k < 2 * idWidth; ++k) b.push_back(static_cast<char>(k + 1));
    PutBytesI32(&b, 64);  // regions stamp
  } else if (type == 101) {
    PutBytesI32(&b, 3);
    PutBytesI32(&b, 1);
    PutBytesF64(&b, 15.5);
    Spare25(&b);
  } else if (type == 151 || type == 152 || type == 302) {
    Spare25(&b);
  }
  PutBytesI32(&b, 0);
  return b;
}

// Checks a block filled from an image shorter than itself: the first stored bytes must hold the
// value and the remainder must be zero.
bool Bytes(const void* block, size_t size, size_t stored, unsigned char value) {
  const auto* p = static_cast<const unsigned char*>(block);
  for (size_t i = 0; i < size; ++i) {
    if (p[i] != (i < stored ? value : 0)) return false;
  }
  return true;
}

TEST(MopArchiveLegacy5, RawRecordsCopyTheirBytesUnconverted) {
  const std::string bytes = Layout5(false, 30, 16);
  Read5 r(16, bytes, [](int32_t* ref, Array_t* ids, Mop_t** out) {
    return MopArchiveReadLegacy5(nullptr, 0, 1, ref, ids, out);
  });
  ASSERT_EQ(r.rc, ERR_OK);
  EXPECT_EQ(r.consumed, bytes.size());
  EXPECT_EQ(r.toolRef, 61);
  EXPECT_EQ(r.m->toolStamp, 62);
  // 259 text bytes into the first bytes of the 518-byte name field.
  EXPECT_EQ(std::memcmp(r.m->name, "RAWNAME", 7), 0);
  EXPECT_TRUE(Bytes(&r.m->mill->global, sizeof(MopGlobalParams_t), 1096, 0x11));
  EXPECT_TRUE(Bytes(&r.m->mill->engageRetract, sizeof(MopEngageRetract_t), 392, 0x22));
  EXPECT_TRUE(Bytes(r.m->clearance, sizeof(MopClearance_t), 56, 0x33));
  EXPECT_TRUE(Bytes(r.m->feeds, sizeof(ToolFeedsSpeeds_t), 352, 0x44));  // not converted
  ASSERT_EQ(ArrayCount(r.ids), 2);
  EXPECT_EQ(static_cast<unsigned char*>(ArrayAt(r.ids, 1))[15], 32);
  EXPECT_EQ(r.m->regions->stamp, 64);
}

TEST(MopArchiveLegacy5, NarrowRecordsAndTheIdWidthByVersion) {
  for (double version : {5.0, 5.5}) {
    // Version 5.0 has 4-byte ids and 5.5 has 16-byte ids. The array handed to the reader must have
    // the matching element width.
    const int width = version <= 5.0 ? 4 : 16;
    const std::string bytes = Layout5(true, 100, width);
    Read5 r(width, bytes, [&](int32_t* ref, Array_t* ids, Mop_t** out) {
      return MopArchiveReadLegacy5Narrow(nullptr, version, 1, ref, ids, out);
    });
    ASSERT_EQ(r.rc, ERR_OK) << version;
    EXPECT_EQ(r.consumed, bytes.size());
    EXPECT_EQ(std::u16string(r.m->name), u"N\u00c4ME");
    EXPECT_TRUE(Bytes(r.m->holeParams, sizeof(MopHoleParams_t), 112, 0x55));
    EXPECT_TRUE(Bytes(r.m->holeCycle, sizeof(MopHoleCycle_t), 24, 0x66));
    EXPECT_EQ(r.m->feeds->spindleSpeed, 777);
    EXPECT_EQ(std::u16string(r.m->feeds->auxText1), u"F\u00e4");
    EXPECT_EQ(ArrayCount(r.ids), 2);
    // The other width is refused before anything is read.
    Read5 wrong(20 - width, bytes, [&](int32_t* ref, Array_t* ids, Mop_t** out) {
      return MopArchiveReadLegacy5Narrow(nullptr, version, 1, ref, ids, out);
    });
    EXPECT_EQ(wrong.rc, ERR_BAD_ARG);
    EXPECT_EQ(wrong.consumed, 0u);
  }
  // Milling in the narrow form: an 840-byte global image.
  const std::string milling = Layout5(true, 30, 4);
  Read5 m(4, milling, [](int32_t* ref, Array_t* ids, Mop_t** out) {
    return MopArchiveReadLegacy5Narrow(nullptr, 5.0, 1, ref, ids, out);
  });
  ASSERT_EQ(m.rc, ERR_OK);
  EXPECT_TRUE(Bytes(&m.m->mill->global, sizeof(MopGlobalParams_t), 840, 0x11));
}

TEST(MopArchiveLegacy5, Class3AndTypesWithoutASection) {
  // 104 and 300 have no section in the record, only head and flag. Code 104 also shows that this
  // layout keeps its type codes, while the old-code reader would turn the same number into 404.
  for (int32_t type : {101, 151, 152, 302, 104, 300}) {
    const std::string bytes = Layout5(false, type, 16);
    Read5 r(16, bytes, [](int32_t* ref, Array_t* ids, Mop_t** out) {
      return MopArchiveReadLegacy5(nullptr, 0, 1, ref, ids, out);
    });
    ASSERT_EQ(r.rc, ERR_OK) << type;
    EXPECT_EQ(r.consumed, bytes.size()) << type;
    EXPECT_EQ(r.m->type, type);  // 104 kept
    EXPECT_EQ(r.m->rotate != nullptr, type == 101);
    if (type == 101) {
      EXPECT_EQ(r.m->rotate->angle, 15.5);
    }
  }
}

// An old-code record: head with 8-bit texts, then by the migrated code.
std::string OldCodes(int32_t stored, const std::vector<std::pair<int32_t, int32_t>>& pairs = {}) {
  std::string b;
  PutBytesI32(&b, 6006);
  std::string name = "OLD";
  name.resize(259, '\0');
  b += name;
  PutBytesI32(&b, stored);
  for (size_t n : {size_t{1025}, size_t{259}, size_t{257}, size_t{33}}) b.append(n, '\0');
  // The class of the migrated code decides the section.
  const int32_t migrated = stored >= 104 && stored <= 109 ? stored + 300
                           : stored == 111                ? 100
                           : stored == 112                ? 110
                           : stored == 113                ? 120
                           : stored == 114                ? 130
                           : stored == 201                ? 401
                                                          : stored;
  const bool hole = migrated == 100 || migrated == 110 || migrated == 120 || migrated == 130 || migrated == 140 ||
                    (migrated >= 160 && migrated <= 200 && migrated % 10 == 0);
  const bool turning = migrated == 401 || (migrated >= 404 && migrated <= 409);
  // The 560-byte feeds image of this layout. The seven doubles from byte 104 run from 100 to 106,
  // so the first and last of the series can be checked by value. The two integers at 164 and 168
  // are expected to reach the block in turning records only.
  auto feeds560 = [&] {
    std::string f(560, '\0');
    const int32_t stamp = 9;
    std::memcpy(f.data(), &stamp, 4);
    for (int k = 0; k < 7; ++k) {
      const double v = 100 + k;
      std::memcpy(f.data() + 104 + 8 * k, &v, 8);
    }
    const int32_t extra[2] = {228, 232};
    std::memcpy(f.data() + 164, extra, 8);
    const double last = 371;
    std::memcpy(f.data() + 264, &last, 8);
    std::memcpy(f.data() + 216, "TH\xe9RD", 5);
    b += f;
  };
  if (hole) {
    PutBytesI32(&b, 71);
    PutBytesI32(&b, 72);
    b.append(112, '\x05');
    Spare25(&b);
    b.append(24, '\x06');
    Spare25(&b);
    b.append(56, '\x07');
    Spare25(&b);
    feeds560();
    PutBytesI32(&b, 1);
    PutBytesI32(&b, 123);
    PutBytesI32(&b, 77);
  } else if (turning) {
    PutBytesI32(&b, 71);
    PutBytesI32(&b, 72);
    // The 928-byte part is stored ahead of the 312-byte part, the reverse of their order in the
    // block, where the 312 bytes come first.
    b.append(928, '\x08');
    b.append(312, '\x09');
    Spare25(&b);
    for (const auto& [first, second] : pairs) {
      // Each clearance part is a 56-byte image whose first two integers are the pair under test,
      // with its own spare run behind it.
      std::string part(56, '\x0a');
      std::memcpy(part.data(), &first, 4);
      std::memcpy(part.data() + 4, &second, 4);
      b += part;
      Spare25(&b);
    }
    feeds560();
    PutBytesI32(&b, 0);
    PutBytesI32(&b, 78);
  } else if (stored == 150 || stored == 151) {
    // A point, 1, 2, 3, followed by nine axis values. The three coordinates all differ, so a
    // change in their order is visible, and the axes are turned so that they are not mistaken for
    // the default ones.
    for (double v : {1.0, 2.0, 3.0, 0.0, 1.0, 0.0, -1.0, 0.0, 0.0, 0.0, 0.0, 1.0}) PutBytesF64(&b, v);
    Spare25(&b);
  }
  PutBytesI32(&b, 0);
  return b;
}

// Gives the old-code reader the call shape Read5 expects. It has no keep argument, because this
// reader always keeps the toolpath.
ErrorKind ReadOld(int32_t* ref, Array_t* ids, Mop_t** out) { return MopArchiveReadOldCodes(nullptr, ref, ids, out); }

TEST(MopArchiveOldCodes, HoleMakingTurningOriginAndMilling) {
  {
    const std::string bytes = OldCodes(112);
    Read5 r(4, bytes, ReadOld);
    ASSERT_EQ(r.rc, ERR_OK);
    EXPECT_EQ(r.consumed, bytes.size());
    EXPECT_EQ(r.m->type, 110);
    EXPECT_EQ(r.toolRef, 71);
    // The stored hole image ends at byte 112 and is filled with 5, so this 1 comes from the reader
    // and not from the record.
    EXPECT_EQ(r.m->holeParams->topMode, 1);  // byte 116
    EXPECT_TRUE(Bytes(r.m->holeCycle, sizeof(MopHoleCycle_t), 24, 0x06));
    EXPECT_TRUE(Bytes(r.m->clearance, sizeof(MopClearance_t), 56, 0x07));
    const ToolFeedsSpeeds_t* f = r.m->feeds;
    EXPECT_EQ(f->changeStamp, 9);
    EXPECT_EQ(f->plungeFeed, 100);
    EXPECT_EQ(f->transferFeed, 106);
    EXPECT_EQ(f->constantSurfaceSpeed, 0);  // a turning-only value
    EXPECT_EQ(f->auxValue6, 371);
    EXPECT_EQ(std::u16string(f->auxText3), u"TH\u00e9RD");
    EXPECT_EQ(ArrayCount(r.ids), 1);
  }
  {
    const std::string bytes = OldCodes(201, {{2, 5}, {6, 5}, {5, 3}});
    Read5 r(4, bytes, ReadOld);
    ASSERT_EQ(r.rc, ERR_OK);
    EXPECT_EQ(r.consumed, bytes.size());
    EXPECT_EQ(r.m->type, 401);
    const auto* tp = reinterpret_cast<const unsigned char*>(r.m->turnParams);
    EXPECT_EQ(tp[0], 0x09);
    EXPECT_EQ(tp[311], 0x09);
    // The second image begins at byte 312 and runs to 1239, which is 312 + 928 - 1, so the two
    // images join without a gap.
    EXPECT_EQ(tp[312], 0x08);
    EXPECT_EQ(tp[1239], 0x08);
    // The stored pairs are rewritten case by case: (2, 5) becomes (5, 2), (6, 5) becomes (6, 0),
    // and (5, 3) stays as it is.
    const int32_t expected[3][2] = {{5, 2}, {6, 0}, {5, 3}};
    for (int k = 0; k < 3; ++k) {
      int32_t pair[2];
      std::memcpy(pair, &r.m->turnClearance->parts[k], sizeof pair);
      EXPECT_EQ(pair[0], expected[k][0]) << k;
      EXPECT_EQ(pair[1], expected[k][1]) << k;
    }
    EXPECT_EQ(r.m->feeds->constantSurfaceSpeed, 228);
    EXPECT_EQ(r.m->feeds->feedPerRevolution, 232);
    EXPECT_EQ(ArrayCount(r.ids), 0);
  }
  {
    const std::string bytes = OldCodes(151);
    Read5 r(4, bytes, ReadOld);
    ASSERT_EQ(r.rc, ERR_OK);
    EXPECT_EQ(r.consumed, bytes.size());
    EXPECT_EQ(r.m->type, 150);
    // The record has no tool reference, yet the starting -5 is gone: this reader writes -1, where
    // the layouts 3 and 4 leave the caller's value.
    EXPECT_EQ(r.toolRef, -1);
    ASSERT_NE(r.m->mill, nullptr);
    const MopGlobalParams_t& g = r.m->mill->global;
    // The record holds no fixture values, only twelve doubles and spare space, so 54 and 1 are
    // supplied by the reader.
    EXPECT_EQ(g.fixtureStart, 54);
    EXPECT_EQ(g.fixtureStep, 1);
    EXPECT_EQ(g.originPoint.x, 3);  // (z, x, y)
    EXPECT_EQ(g.originPoint.y, 1);
    EXPECT_EQ(g.originPoint.z, 2);
    EXPECT_EQ(r.m->origin->frame.origin.x, 0);
    EXPECT_EQ(r.m->origin->frame.axes.m[1], 1);  // the axes kept
  }
  {
    // Milling: header and toolpath flag only; the default blocks of the unit,
    // so that the record can be saved in the current layout.
    const std::string bytes = OldCodes(30);
    Read5 r(4, bytes, ReadOld);
    ASSERT_EQ(r.rc, ERR_OK);
    EXPECT_EQ(r.consumed, bytes.size());
    ASSERT_NE(r.m->mill, nullptr);
    EXPECT_EQ(r.m->mill->global.setting400, 30.0);
    // Marked as defaults: the blocks read as changed.
    const int32_t stale = MopGetStaleFlags(r.m);
    for (int32_t bit : {MOP_CHANGED_PARAMS, MOP_CHANGED_PARAMS2, MOP_CHANGED_CLEARANCE, MOP_CHANGED_FEEDS}) {
      EXPECT_NE(stale & bit, 0) << bit;
    }
    MemoryArchive archive;
    MemoryArchiveInstall installed(&archive);
    EXPECT_EQ(MopArchiveWrite(nullptr, 1, r.m, r.toolRef), ERR_OK);
  }
}

TEST(MopArchiveOldCodes, TypeCodeMigration) {
  // Stored code and expected code. The rows take both ends of the range 104 to 109, the single
  // remapped codes, and codes near them that must pass unchanged, such as 115, 200 and 202.
  const int32_t table[][2] = {{104, 404}, {109, 409}, {110, 110}, {111, 100}, {112, 110}, {113, 120},
                              {114, 130}, {115, 115}, {200, 200}, {201, 401}, {202, 202}, {30, 30}};
  for (const auto& t : table) {
    const bool turning = (t[0] >= 104 && t[0] <= 109) || t[0] == 201;
    const std::string bytes = OldCodes(t[0], turning ? std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {1, 1}, {1, 1}}
                                                    : std::vector<std::pair<int32_t, int32_t>>{});
    Read5 r(4, bytes, ReadOld);
    ASSERT_EQ(r.rc, ERR_OK) << t[0];
    EXPECT_EQ(r.m->type, t[1]) << t[0];
    EXPECT_EQ(r.consumed, bytes.size()) << t[0];
  }
}

TEST(MopArchiveLegacy5, EveryCutFailsAndHandsOutNothing) {
  struct Case {
    int width;
    std::string bytes;
    std::function<ErrorKind(int32_t*, Array_t*, Mop_t**)> read;
  };
  const Case cases[] = {
      {16, Layout5(false, 30, 16),
       [](int32_t* ref, Array_t* ids, Mop_t** out) { return MopArchiveReadLegacy5(nullptr, 0, 1, ref, ids, out); }},
      {4, Layout5(true, 100, 4),
       [](int32_t* ref, Array_t* ids, Mop_t** out) {
         return MopArchiveReadLegacy5Narrow(nullptr, 5.0, 1, ref, ids, out);
       }},
      {16, Layout5(false, 101, 16),
       [](int32_t* ref, Array_t* ids, Mop_t** out) { return MopArchiveReadLegacy5(nullptr, 0, 1, ref, ids, out); }},
      {4, OldCodes(112), ReadOld},
      {4, OldCodes(201, {{2, 5}, {6, 5}, {5, 3}}), ReadOld},
      {4, OldCodes(151), ReadOld},
  };
  for (const Case& c : cases) {
    // The 1841-byte head lies wholly in the range of one-byte steps; the images behind it are
    // sampled every 5 bytes.
    for (size_t n = 0; n < c.bytes.size(); n += (n < 2000 ? 1 : 5)) {
      Read5 r(c.width, c.bytes.substr(0, n), c.read);
      EXPECT_EQ(r.rc, ERR_READ) << n;
      EXPECT_EQ(r.m, nullptr) << n;
    }
  }
}

// ---- Toolpaths ---------------------------------------------------------------------

std::string Fixture(const char* name) {
  std::string path = std::string(QUENLOW_TEST_DATA) + "/cls_stream/" + name;
  FILE* f = std::fopen(path.c_str(), "rb");
  std::string out;
  if (f == nullptr) return out;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  std::fclose(f);
  return out;
}

// The record with its toolpath flag (the last four bytes) set and the stream after it.
std::string WithToolpath(std::string record, const std::string& stream) {
  record.resize(record.size() - 4);
  PutBytesI32(&record, 1);
  return record + stream;
}

// The records form a ring, so the walk ends when it is back at the first one. The test comes after
// the step because the start is also the end mark. A missing document or an empty list counts as
// 0.
int Gotos(const ClsDocument_t* doc) {
  int n = 0;
  const CLSToolOp_t* r = doc != nullptr ? doc->records : nullptr;
  if (r == nullptr) return 0;
  do {
    if (r->type == CLS_REC_GOTO) ++n;
    r = ClsNext(r);
  } while (r != doc->records);
  return n;
}

TEST(MopArchiveLegacyToolpath, EachLayoutReadsItsToolpathAndKeepsItOnlyWhenAsked) {
  const std::string narrow = Fixture("records_narrow.bin");
  const std::string v1 = Fixture("records_v1.bin");
  ASSERT_FALSE(narrow.empty());
  ASSERT_FALSE(v1.empty());
  struct Case {
    const char* name;
    int width;
    std::string bytes;
    std::function<ErrorKind(int32_t, int32_t*, Array_t*, Mop_t**)> read;
  };
  const Case cases[] = {
      {"layout 1", 4, WithToolpath(Layout1(30).bytes, narrow),
       [](int32_t keep, int32_t* ref, Array_t* ids, Mop_t** out) {
         return MopArchiveReadLegacy1(nullptr, keep, ref, ids, out);
       }},
      {"layout 2", 4, WithToolpath(Layout2(30).bytes, v1),
       [](int32_t keep, int32_t* ref, Array_t* ids, Mop_t** out) {
         return MopArchiveReadLegacy2(nullptr, keep, ref, ids, out);
       }},
      {"layout 3", 4, WithToolpath(Layout34(false, 30, 1).bytes, narrow),
       [](int32_t keep, int32_t* ref, Array_t* ids, Mop_t** out) {
         return MopArchiveReadLegacy3(nullptr, keep, ref, ids, out);
       }},
      {"layout 4", 4, WithToolpath(Class3(true, 101).bytes, narrow),
       [](int32_t keep, int32_t* ref, Array_t* ids, Mop_t** out) {
         return MopArchiveReadLegacy4(nullptr, keep, ref, ids, out);
       }},
      {"layout 5 raw", 16, WithToolpath(Layout5(false, 30, 16), narrow),
       [](int32_t keep, int32_t* ref, Array_t* ids, Mop_t** out) {
         return MopArchiveReadLegacy5(nullptr, 0, keep, ref, ids, out);
       }},
      {"layout 5 narrow", 4, WithToolpath(Layout5(true, 101, 4), narrow),
       [](int32_t keep, int32_t* ref, Array_t* ids, Mop_t** out) {
         return MopArchiveReadLegacy5Narrow(nullptr, 5.0, keep, ref, ids, out);
       }},
      {"old codes, always kept", 4, WithToolpath(OldCodes(30), narrow),
       [](int32_t, int32_t* ref, Array_t* ids, Mop_t** out) { return MopArchiveReadOldCodes(nullptr, ref, ids, out); }},
  };
  for (const Case& c : cases) {
    // With keep at 0 the position must still be at the end: the toolpath is read past even when it
    // is not handed out.
    for (int32_t keep : {0, 1}) {
      Read5 r(c.width, c.bytes, [&](int32_t* ref, Array_t* ids, Mop_t** out) { return c.read(keep, ref, ids, out); });
      ASSERT_EQ(r.rc, ERR_OK) << c.name << " " << keep;
      EXPECT_EQ(r.consumed, c.bytes.size()) << c.name;
      // rfind with position 0 is a prefix test, which picks out the one case whose reader has no
      // keep argument.
      const bool kept = keep != 0 || std::string(c.name).rfind("old codes", 0) == 0;
      EXPECT_EQ(r.m->cl != nullptr, kept) << c.name << " " << keep;
      if (kept) {
        EXPECT_EQ(Gotos(r.m->cl), 1) << c.name;  // both fixtures hold one plain GOTO
      }
    }
    // Cut inside the toolpath: the stream reader's failure, nothing handed out.
    Read5 cut(c.width, c.bytes.substr(0, c.bytes.size() - 3),
              [&](int32_t* ref, Array_t* ids, Mop_t** out) { return c.read(1, ref, ids, out); });
    EXPECT_EQ(cut.rc, ERR_READ) << c.name;
    EXPECT_EQ(cut.m, nullptr) << c.name;
  }
}

// Read in a legacy layout, saved in the current one and read back: every block
// the current record stores for the type comes back byte for byte. A record
// of the old origin code 150 comes back as the origin operation, 151.
void ExpectSavedBack(const Mop_t* m, int32_t toolRef, const std::string& what) {
  MemoryArchive archive;
  {
    MemoryArchiveInstall installed(&archive);
    ASSERT_EQ(MopArchiveWrite(nullptr, 1, m, toolRef), ERR_OK) << what;
  }
  MemoryArchive in(archive.bytes());
  MemoryArchiveInstall installed(&in);
  Mop_t* back = nullptr;
  int32_t ref = 0;
  ASSERT_EQ(MopArchiveRead(nullptr, 1, &ref, &back), ERR_OK) << what;
  // The current reader must use up exactly what the writer produced, or the next record in a real
  // file would start at the wrong place.
  EXPECT_EQ(in.position(), archive.bytes().size()) << what;
  const int32_t cls = MopTypeGetClass(m->type);
  const bool machining = cls == MOP_CLASS_MILLING || cls == MOP_CLASS_HOLE;
  EXPECT_EQ(ref, machining ? toolRef : -1) << what;
  EXPECT_EQ(back->type, m->type == 150 ? 151 : m->type) << what;
  EXPECT_EQ(std::u16string(back->name), std::u16string(m->name)) << what;
  if (cls == MOP_CLASS_MILLING) {
    ASSERT_NE(m->mill, nullptr) << what;
    EXPECT_TRUE(SameBytes(&back->mill->global, m->mill->global)) << what;
    EXPECT_TRUE(SameBytes(&back->mill->engageRetract, m->mill->engageRetract)) << what;
  }
  if (cls == MOP_CLASS_HOLE) {
    ASSERT_NE(m->holeParams, nullptr) << what;
    EXPECT_TRUE(SameBytes(back->holeParams, *m->holeParams)) << what;
    EXPECT_TRUE(SameBytes(back->holeCycle, *m->holeCycle)) << what;
  }
  if (machining) {
    EXPECT_TRUE(SameBytes(back->clearance, *m->clearance)) << what;
    EXPECT_TRUE(SameBytes(back->feeds, *m->feeds)) << what;
    // The regions stamp is not compared: a regions chunk without entries
    // stores no stamp, and the legacy records carry ids instead of entries.
    EXPECT_EQ(MopRegionsCount(back->regions), 0) << what;
  }
  if (m->type == 101) {
    ASSERT_NE(m->rotate, nullptr) << what;
    EXPECT_TRUE(SameBytes(back->rotate, *m->rotate)) << what;
  }
  if (m->type == 150 || m->type == 151 || m->type == 152) {
    ASSERT_NE(m->origin, nullptr) << what;
    ASSERT_NE(back->origin, nullptr) << what;
    EXPECT_TRUE(SameBytes(back->origin, *m->origin)) << what;
  }
  // For these types the milling block is compared by its four fixture values alone, not byte for
  // byte.
  if (m->type == 150 || m->type == 151 || m->type == 152 || m->type == 300) {
    const MopGlobalParams_t& a = m->mill->global;
    const MopGlobalParams_t& b = back->mill->global;
    EXPECT_EQ(b.fixtureOn, a.fixtureOn) << what;
    EXPECT_EQ(b.fixtureStart, a.fixtureStart) << what;
    EXPECT_EQ(b.fixtureStep, a.fixtureStep) << what;
    EXPECT_EQ(b.fixtureCount, a.fixtureCount) << what;
  }
  MopFree(&back);
}

TEST(MopArchiveLegacy, RecordsOfEveryLayoutAreSavedAndReadBackWhole) {
  // Layouts 1 to 4: every kind the readers tell apart, those whose layout
  // holds no block of the record's class among them.
  struct Case {
    std::string what;
    Reader reader;
    std::string bytes;
  };
  std::vector<Case> cases;
  for (int32_t type : {30, 100}) {
    cases.push_back({"layout 1 type " + std::to_string(type), MopArchiveReadLegacy1, Layout1(type).bytes});
    cases.push_back({"layout 2 type " + std::to_string(type), MopArchiveReadLegacy2, Layout2(type).bytes});
  }
  for (bool four : {false, true}) {
    const Reader reader = four ? MopArchiveReadLegacy4 : MopArchiveReadLegacy3;
    const std::string layout = four ? "layout 4" : "layout 3";
    for (int32_t type : {30, 100}) {
      // Combining both types with the three kinds includes mismatches, such as a hole-making type
      // with milling blocks, where the class's own blocks have to come from the reader before the
      // record can be saved.
      for (int32_t kind : {1, 2, 7}) {
        cases.push_back({layout + " type " + std::to_string(type) + " kind " + std::to_string(kind), reader,
                         Layout34(four, type, kind).bytes});
      }
    }
    for (int32_t type : {101, 151, 152}) {
      cases.push_back({layout + " type " + std::to_string(type), reader, Class3(four, type).bytes});
    }
    // Type 300 has no builder of its own: its record is a head and a zero toolpath flag.
    Builder instances;
    instances.Head(300, "INSTANCES", four);
    instances.I32(0);
    cases.push_back({layout + " type 300", reader, instances.bytes});
  }
  for (const Case& c : cases) {
    Read r(c.reader, c.bytes);
    ASSERT_EQ(r.rc, ERR_OK) << c.what;
    ExpectSavedBack(r.m, r.toolRef, c.what);
  }
  // Layout 5, both forms.
  for (int32_t type : {30, 100, 101, 151, 152, 300}) {
    {
      Read5 r(16, Layout5(false, type, 16), [](int32_t* ref, Array_t* ids, Mop_t** out) {
        return MopArchiveReadLegacy5(nullptr, 0, 1, ref, ids, out);
      });
      ASSERT_EQ(r.rc, ERR_OK) << type;
      ExpectSavedBack(r.m, r.toolRef, "layout 5 raw type " + std::to_string(type));
    }
    {
      Read5 r(4, Layout5(true, type, 4), [](int32_t* ref, Array_t* ids, Mop_t** out) {
        return MopArchiveReadLegacy5Narrow(nullptr, 5.0, 1, ref, ids, out);
      });
      ASSERT_EQ(r.rc, ERR_OK) << type;
      ExpectSavedBack(r.m, r.toolRef, "layout 5 narrow type " + std::to_string(type));
    }
  }
  // The layout with old type codes: hole making, milling and the origin,
  // which is saved as the origin operation with its block and fixture values.
  for (int32_t code : {112, 30, 151}) {
    Read5 r(4, OldCodes(code), ReadOld);
    ASSERT_EQ(r.rc, ERR_OK) << code;
    // The origin record has -1 as its tool reference, and 0 is passed to the writer instead. The
    // comparison is not affected, since a type outside milling and hole making is expected to come
    // back with -1.
    ExpectSavedBack(r.m, r.toolRef < 0 ? 0 : r.toolRef, "old code " + std::to_string(code));
  }
}

TEST(MopArchiveLegacy, ATurningRecordIsRefusedAndNothingIsWritten) {
  // The current record has no section for the turning blocks: a save would
  // keep the head alone. It is refused, and the log names the operation and
  // what it would lose.
  Read5 r(4, OldCodes(201, {{2, 5}, {6, 5}, {5, 3}}), ReadOld);
  ASSERT_EQ(r.rc, ERR_OK);
  ASSERT_EQ(r.m->type, 401);
  testsupport::ScratchDir dir;
  const std::u16string log = UStrFromUtf8(dir.file("refusal.log").c_str());
  // Sends the log to a file in the scratch directory, so the message about the refused save can be
  // read back below.
  LogSetFile(log.c_str());
  MemoryArchive archive;
  {
    MemoryArchiveInstall installed(&archive);
    EXPECT_EQ(MopArchiveWrite(nullptr, 1, r.m, r.toolRef), ERR_MOP_NOT_STORED);
    EXPECT_EQ(MopArchiveWriteV61(nullptr, 1, r.m, r.toolRef), ERR_MOP_NOT_STORED);
  }
  LogResetForTests();
  // Both writers, the current one and V61, have to refuse before their first byte, not after the
  // head.
  EXPECT_TRUE(archive.bytes().empty());
  const std::string text = testfiles::ReadFile(dir.file("refusal.log"));
  for (const char* word : {"\"OLD\"", "401", "turning parameters", "turning clearance", "feeds and speeds"}) {
    EXPECT_NE(text.find(word), std::string::npos) << word << " in: " << text;
  }
  // Without its blocks there is nothing to lose: the head is the record.
  Mop_t* bare = nullptr;
  // The same type code, 401, without any turning blocks. It shows that the refusal depends on the
  // blocks present and not on the code.
  ASSERT_EQ(MopCreate(401, u"BARE", &bare), ERR_OK);
  {
    MemoryArchiveInstall installed(&archive);
    EXPECT_EQ(MopArchiveWrite(nullptr, 0, bare, 0), ERR_OK);
  }
  MopFree(&bare);
}

}  // namespace
