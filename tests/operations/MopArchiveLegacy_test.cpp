// The oldest operation record layouts (1 to 4), read only. Each record is
// built here value by value from the layouts' value lists, every stored value
// distinct, beside the blocks it must give; the reader's blocks are compared
// byte for byte with them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/array.h"
#include "operations/Mop.h"
#include "operations/MopArchive.h"
#include "operations/MopMachRegions.h"
#include "tests/support/memory_archive.h"

namespace {

// One stored value: its byte offset in the block and its width, 'i' for a 4 byte integer and 'd'
// for an 8 byte double. The order of a list is the order in the record, which need not follow the
// offsets: kG4Tail goes from 408 back to 384.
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
// The integer at 256 is not listed, because a record that stores it has it earlier, before the
// clearance values; the builders handle it by hand.
const std::vector<V> kC = {{0, 'i'}, {4, 'i'}, {8, 'd'}, {16, 'd'}, {24, 'd'}, {32, 'd'}, {40, 'd'}, {48, 'd'}};
const std::vector<V> kH = {{0, 'i'},  {4, 'i'},  {8, 'd'},  {16, 'i'}, {24, 'd'}, {32, 'i'}, {36, 'i'},
                           {40, 'd'}, {48, 'd'}, {64, 'i'}, {68, 'i'}, {72, 'd'}, {80, 'i'}};
const std::vector<V> kK = {{0, 'i'}, {4, 'i'}, {8, 'd'}, {16, 'd'}};
const std::vector<V> kG1 = {{0, 'i'},   {8, 'd'},   {16, 'd'},  {24, 'd'},  {32, 'i'},  {40, 'd'},  {56, 'i'},
                            {60, 'i'},  {64, 'i'},  {72, 'd'},  {80, 'd'},  {96, 'i'},  {104, 'd'}, {176, 'd'},
                            {184, 'd'}, {196, 'i'}, {200, 'd'}, {208, 'd'}, {216, 'd'}, {256, 'd'}, {264, 'd'},
                            {272, 'd'}, {300, 'i'}, {304, 'd'}, {312, 'd'}, {320, 'i'}, {328, 'i'}, {336, 'd'},
                            {344, 'i'}, {352, 'd'}, {360, 'i'}, {364, 'i'}};
// The 32 values of kG1 and seven more: 168, 172, 192, 280, 288, 296 and, at the very end, 324.
// Layout34 names the double at 40 by its index 5, so an entry inserted before it would shift that
// discard.
const std::vector<V> kG2 = {{0, 'i'},   {8, 'd'},   {16, 'd'},  {24, 'd'},  {32, 'i'},  {40, 'd'},  {56, 'i'},
                            {60, 'i'},  {64, 'i'},  {72, 'd'},  {80, 'd'},  {96, 'i'},  {104, 'd'}, {168, 'i'},
                            {172, 'i'}, {176, 'd'}, {184, 'd'}, {192, 'i'}, {196, 'i'}, {200, 'd'}, {208, 'd'},
                            {216, 'd'}, {256, 'd'}, {264, 'd'}, {272, 'd'}, {280, 'i'}, {288, 'd'}, {296, 'i'},
                            {300, 'i'}, {304, 'd'}, {312, 'd'}, {320, 'i'}, {328, 'i'}, {336, 'd'}, {344, 'i'},
                            {352, 'd'}, {360, 'i'}, {364, 'i'}, {324, 'i'}};
const std::vector<V> kG4Tail = {{376, 'i'}, {408, 'd'}, {384, 'd'}, {400, 'd'}, {432, 'd'}, {440, 'd'}, {424, 'd'},
                                {736, 'd'}, {744, 'd'}, {752, 'd'}, {760, 'd'}, {380, 'i'}, {416, 'i'}, {448, 'i'},
                                {232, 'd'}, {240, 'd'}, {800, 'd'}, {808, 'd'}, {88, 'd'}};

// A record under construction and the blocks it must give.
struct Builder {
  std::string bytes;
  // One counter runs through all blocks of a record, so a reader that swaps two fields fails the
  // comparison. It starts at 1, so no stored value can pass for a zeroed field.
  int counter = 1;
  MopGlobalParams_t global{};
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  ToolFeedsSpeeds_t feeds{};
  MopHoleParams_t hole{};
  MopHoleCycle_t cycle{};

  // Appends the next counter value to the record and puts the same bytes into the block. With keep
  // false the value is still stored and the counter still moves, but the block stays as it was:
  // the reader has to drop such a value.
  template <typename T>
  void Value(const V& v, T* block, bool keep = true) {
    auto* at = reinterpret_cast<unsigned char*>(block) + v.offset;
    if (v.kind == 'i') {
      const int32_t x = counter++;
      PutBytesI32(&bytes, x);
      if (keep) std::memcpy(at, &x, 4);
    } else {
      // The quarter is exact in binary, so the values can be compared as bytes. The first two
      // entries of kG1 become the integer 1 at offset 0 and 2.25 at offset 8.
      const double x = counter++ + 0.25;
      PutBytesF64(&bytes, x);
      if (keep) std::memcpy(at, &x, 8);
    }
  }
  // The discard argument is an index into the list, not an offset; -1 matches no entry.
  template <typename T>
  void List(const std::vector<V>& list, T* block, int discard = -1) {
    for (size_t k = 0; k < list.size(); ++k) Value(list[k], block, static_cast<int>(k) != discard);
  }
  // Filler the reader has to pass over, doubles before integers: Spare(10, 9) adds 80 + 36 = 116
  // bytes. Both values are negative while Value makes positive ones, so filler that slips into a
  // block is noticed.
  void Spare(int doubles, int ints) {
    for (int k = 0; k < doubles; ++k) PutBytesF64(&bytes, -1e300);
    for (int k = 0; k < ints; ++k) PutBytesI32(&bytes, -77);
  }
  void I32(int32_t v) { PutBytesI32(&bytes, v); }
  // A fixed field of n single byte characters, cut or filled up with zeros. A text of n characters
  // or more leaves no terminating zero.
  void Text8(const std::string& text, size_t n) {
    std::string field = text.substr(0, n);
    field.resize(n, '\0');
    bytes += field;
  }
  void Feeds() {
    Value({0, 'i'}, &feeds);
    Value({8, 'd'}, &feeds);
    // The byte 0xC4 must widen to U+00C4; sign extension would give 0xFFC4 instead.
    Text8("AUX\xc4", 32);
    std::memcpy(feeds.auxText1, u"AUX\u00c4", sizeof u"AUX\u00c4");
    Value({80, 'd'}, &feeds);
    Text8(std::string(32, 'Z'), 32);  // no zero byte: cut and terminated
    for (int k = 0; k < 31; ++k) feeds.auxText2[k] = u'Z';
    for (const V& v : std::vector<V>{{192, 'd'}, {152, 'd'}, {248, 'd'}, {200, 'd'}, {256, 'd'}, {184, 'd'},
                                     {264, 'd'}, {216, 'd'}, {224, 'i'}, {272, 'd'}}) {
      Value(v, &feeds);
    }
    Text8("THIRD", 32);
    std::memcpy(feeds.auxText3, u"THIRD", sizeof u"THIRD");
    for (const V& v : std::vector<V>{{344, 'd'}, {352, 'd'}, {360, 'd'}}) Value(v, &feeds);
  }
  void Head(int32_t type, const std::string& name, bool notes) {
    I32(4711);
    Text8(name, 259);
    I32(type);
    if (notes) Text8("NOTES", 1025);
  }
  void Ids(std::vector<int32_t> ids, int32_t stamp) {
    I32(static_cast<int32_t>(ids.size()));
    for (int32_t id : ids) I32(id);
    I32(stamp);
  }
};

// Sets an expected field without storing anything in the record. The argument's type picks the
// overload, so a double field needs 0.0: a plain 0 would write four bytes only.
template <typename T>
void SetAt(T* block, int offset, double v) {
  std::memcpy(reinterpret_cast<unsigned char*>(block) + offset, &v, 8);
}
template <typename T>
void SetAt(T* block, int offset, int32_t v) {
  std::memcpy(reinterpret_cast<unsigned char*>(block) + offset, &v, 4);
}

using Reader = ErrorKind (*)(FILE*, int32_t, int32_t*, Array_t*, Mop_t**);

// Runs one reader over bytes in memory and keeps what it gave back. It owns the operation and the
// id array and frees both in its destructor, so it must not be copied.
struct Read {
  Mop_t* m = nullptr;
  Array_t* ids = nullptr;
  int32_t toolRef = -5;
  ErrorKind rc = -1;
  size_t consumed = 0;
  Read(Reader reader, const std::string& bytes) {
    ArrayCreate(sizeof(int32_t), 4, 4, &ids);
    int32_t stale = 99;
    ArrayAdd(&stale, ids);  // cleared by the reader
    // The reader gets a null FILE, since the installed archive supplies the data. The position has
    // to be taken here, because archive and installation end with the constructor.
    MemoryArchive archive(bytes);
    MemoryArchiveInstall installed(&archive);
    rc = reader(nullptr, 1, &toolRef, ids, &m);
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

// Compares the whole block, so fields the record does not store count as well. A missing block
// gives false.
template <typename T>
bool SameBytes(const T* a, const T& b) {
  return a != nullptr && std::memcmp(a, &b, sizeof(T)) == 0;
}

// Layout 1: every record as milling; the double at 40 becomes 1.0.
Builder Layout1(int32_t type) {
  Builder b;
  b.Head(type, "OLD \xc4", false);
  b.I32(21);   // tool reference
  b.I32(22);   // tool stamp
  b.List(kG1, &b.global);
  // Has to come after List, which has just put the stored 6.25 there, the sixth counter value.
  SetAt(&b.global, 40, 1.0);
  b.List(kE, &b.engage);
  b.I32(256256);
  b.List(kC, &b.clearance);
  SetAt(&b.clearance, 256, int32_t{256256});
  b.Feeds();
  b.Ids({7, 8, 9}, 31);
  b.I32(0);  // no toolpath
  return b;
}

// Differs from Layout1 by the longer global list and a spare run after each block. With 39 global
// values the engage list starts at counter 40.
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
  // The kind, not the type, decides which blocks follow. With a kind other than 1 or 2 the record
  // goes straight on to clearance and feeds, which are stored in every case.
  Builder b;
  b.Head(type, std::string(259, 'N'), four);  // a name without a zero byte
  b.I32(21);
  b.I32(22);
  b.I32(kind);
  // Only kind 1 stores these two, the second only in layout 4. Otherwise the clearance block must
  // hold zero at 256 and 56.
  int32_t c256 = 0;
  double c56 = 0;
  if (kind == 1) {
    if (!four) {
      // Layout 3 gives the metric defaults where it stores nothing, so they go in before List;
      // afterwards they would wipe out the stored values. The entry at index 5, the double at 40,
      // is in the record as 6.25 but the default stays in the block.
      MopParamsSetDefaults(1, &b.global);
      b.List(kG2, &b.global, 5);
      b.Spare(10, 0);
      b.Value({372, 'i'}, &b.global);
      b.Spare(0, 9);
      b.List(kE, &b.engage);
      c256 = 4242;
      b.I32(c256);
      b.Value({184, 'd'}, &b.engage);
      b.Value({160, 'd'}, &b.engage);
      b.Spare(8, 10);
    } else {
      // Layout 4 keeps the stored value at 40 and starts from a zeroed block without the defaults.
      b.List(kG2, &b.global);
      b.List(kG4Tail, &b.global);
      SetAt(&b.global, 392, 0.0);
      b.Spare(20, 0);
      b.Value({224, 'i'}, &b.global);
      b.Value({248, 'i'}, &b.global);
      b.Spare(0, 22);
      b.List(kE, &b.engage);
      c256 = 4343;
      b.I32(c256);
      for (const V& v : std::vector<V>{{184, 'd'}, {160, 'd'}, {224, 'i'}, {376, 'i'}}) b.Value(v, &b.engage);
      // A clearance value stored among the engage values; it enters the expected block only after
      // the clearance list.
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
  SetAt(&b.clearance, 256, c256);
  if (four) SetAt(&b.clearance, 56, c56);
  b.Spare(four ? 25 : 5, four ? 25 : 5);
  b.Feeds();
  b.Spare(four ? 25 : 10, four ? 25 : 10);
  b.Ids({}, 33);
  b.I32(0);
  return b;
}

// These records hold no tool reference and no feeds. Layout 3 stores stamp, reverse flag and angle
// for each type used here, layout 4 for 101 only; the spare run and the toolpath flag follow
// either way.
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

// The length check adds to the block checks: a last spare run skipped with the wrong length could
// still leave every block before it right. These records end with a toolpath flag of 0, so no
// toolpath may appear.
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

// Layout 1 stores no block kind, so type 100 must give milling blocks here and no hole block.
TEST(MopArchiveLegacy, Layout1ReadsEveryRecordAsMilling) {
  for (int32_t type : {30, 100}) {
    const Builder b = Layout1(type);
    Read r(MopArchiveReadLegacy1, b.bytes);
    ExpectCommon(r, b);
    EXPECT_EQ(r.m->type, type);
    EXPECT_EQ(r.m->name[4], u'\u00c4');
    ASSERT_NE(r.m->mill, nullptr);
    EXPECT_TRUE(SameBytes(&r.m->mill->global, b.global));
    EXPECT_TRUE(SameBytes(&r.m->mill->engageRetract, b.engage));
    EXPECT_EQ(r.m->holeParams, nullptr);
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

// Type 30 gives milling blocks with kind 1 and hole blocks with kind 2, which shows that the kind
// decides. A kind of 7 gives neither, yet the rest of the record must still be read to its end.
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
    EXPECT_EQ(std::u16string(m.m->name), std::u16string(258, u'N'));
    EXPECT_TRUE(m.Ids().empty());
    if (!four) {
      EXPECT_EQ(m.m->mill->global.setting400, 30.0);  // a metric default the layout does not store
      EXPECT_EQ(m.m->mill->global.spacingFactor, 1.0);  // the default, the stored value discarded
    } else {
      EXPECT_EQ(std::u16string(m.m->notes), u"NOTES");
      EXPECT_EQ(m.m->mill->global.setting392, 0.0);
    }
    // Class 1 with kind 2: hole-making blocks and no milling block.
    const Builder hole = Layout34(four, 30, 2);
    Read h(reader, hole.bytes);
    ExpectCommon(h, hole);
    EXPECT_EQ(h.m->mill, nullptr);
    EXPECT_TRUE(SameBytes(h.m->holeParams, hole.hole)) << four;
    EXPECT_TRUE(SameBytes(h.m->holeCycle, hole.cycle)) << four;
    // Kind 7: neither, but clearance and feeds.
    const Builder neither = Layout34(four, 100, 7);
    Read n(reader, neither.bytes);
    ExpectCommon(n, neither);
    EXPECT_EQ(n.m->mill, nullptr);
    EXPECT_EQ(n.m->holeParams, nullptr);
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
      // The same condition as in Class3; the two must change together.
      const bool rotate = !four || type == 101;
      ASSERT_EQ(r.m->rotate != nullptr, rotate) << four << " " << type;
      if (rotate) {
        EXPECT_EQ(r.m->rotate->stamp, 12);
        EXPECT_EQ(r.m->rotate->reverse, 1);
        EXPECT_EQ(r.m->rotate->angle, 45.5);
      }
      EXPECT_EQ(r.m->origin, nullptr);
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
  // A million ids need 4,000,000 bytes and only four follow, so the read must fail and hand out no
  // operation.
  big.I32(1000000);
  big.I32(1);
  Read r(MopArchiveReadLegacy1, big.bytes);
  EXPECT_EQ(r.rc, ERR_READ);
  EXPECT_EQ(r.m, nullptr);

  const Builder b = Layout1(30);
  // Installed for the refused calls too, so that a reader which reads before it checks its
  // arguments moves the position.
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

TEST(MopArchiveLegacy, EveryCutFailsAndHandsOutNothing) {
  const struct {
    Reader reader;
    Builder record;
  } cases[] = {{MopArchiveReadLegacy1, Layout1(100)},       {MopArchiveReadLegacy2, Layout2(30)},
               {MopArchiveReadLegacy3, Layout34(false, 30, 1)}, {MopArchiveReadLegacy3, Layout34(false, 30, 2)},
               {MopArchiveReadLegacy3, Class3(false, 151)},  {MopArchiveReadLegacy4, Layout34(true, 30, 1)},
               {MopArchiveReadLegacy4, Layout34(true, 100, 2)}, {MopArchiveReadLegacy4, Class3(true, 101)}};
  for (const auto& c : cases) {
    // Every length below 1500 is tried, then every third. The head of layout 4 takes 4 + 259 + 4 +
    // 1025 = 1292 bytes, so the single steps reach into the values behind it.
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
      // The inner scope ends this installation before the archive with the written bytes is
      // installed for reading.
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
    MopFree(&back);
  }
}

}  // namespace
