/*
 * Checks persistent ids, records whose kind decides which of their fields count: a GUID, an
 * integer, ten integers or a byte blob. The cases build records by hand, then join, split,
 * compare, copy and archive them. A blob belongs to one record, so copies must be deep and each
 * record has to be cleared or destroyed once. The archive cases write and read through one shared
 * temporary file, which must be rewound between the two directions.
 */
#include "base/BSPersistentID.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The seed changes the first field and the eight trailing bytes: seed 1 gives 0x11223345 and bytes
// 0xA1 to 0xA8, the values the byte layout check expects.
PlatformGuid_t SampleGuid(uint8_t seed) {
  PlatformGuid_t g{};
  g.data1 = 0x11223344u + seed;
  g.data2 = 0x5566;
  g.data3 = 0x7788;
  for (int i = 0; i < 8; ++i) g.data4[i] = static_cast<uint8_t>(0xA0 + i + seed);
  return g;
}

// A record of the given kind with owned copies of its fields.
BsPersistentId_t Make(int32_t kind, const std::string& blob = "", int32_t value = 0) {
  // Starting from zero leaves the fields a kind does not use empty, so a record without a blob has
  // a null pointer and size 0. Kinds 0, 2, 3 and 4 carry the GUID, 2 and 5 the integer, 1, 4 and 5
  // the blob.
  BsPersistentId_t id{};
  id.kind = kind;
  if (kind == 0 || kind == 2 || kind == 3 || kind == 4) id.id = SampleGuid(1);
  if (kind == 2 || kind == 5) id.value = value;
  if (kind == 3) {
    for (int i = 0; i < 10; ++i) id.ints[i] = i * 1000 - 3;
  }
  if ((kind == 1 || kind == 4 || kind == 5) && !blob.empty()) {
    id.blob = static_cast<uint8_t*>(std::malloc(blob.size()));
    std::memcpy(id.blob, blob.data(), blob.size());
    id.blobSize = static_cast<int32_t>(blob.size());
  }
  return id;
}

// The length comes from the record because a blob has no terminator and may contain zero bytes.
std::string BlobOf(const BsPersistentId_t* id) {
  return std::string(reinterpret_cast<const char*>(id->blob), static_cast<size_t>(id->blobSize));
}

// Each case gets its own temporary file, which disappears when it is closed.
class ArchiveFile : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = std::tmpfile();
    ASSERT_NE(file_, nullptr);
  }
  void TearDown() override { std::fclose(file_); }
  long Size() {
    // Buffered output is flushed before measuring, and the old position is restored so that a size
    // query does not disturb the next read or write.
    std::fflush(file_);
    const long at = std::ftell(file_);
    std::fseek(file_, 0, SEEK_END);
    const long size = std::ftell(file_);
    std::fseek(file_, at, SEEK_SET);
    return size;
  }
  // Replaces the file with a new one holding exactly these bytes, so nothing from earlier content
  // can follow them, and leaves the position at the start for reading.
  void Rewrite(const std::vector<uint8_t>& bytes) {
    std::fclose(file_);
    file_ = std::tmpfile();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file_);
    std::rewind(file_);
  }
  FILE* file_ = nullptr;
};

TEST(BsPersistentId, FromPartsAndSplit) {
  BsPersistentId_t* joined = nullptr;
  // The integer of a joined id is the length of its first part. Splitting relies on it: 3 of the 5
  // bytes go to the first id and the remaining 5 - 3 = 2 to the second.
  ASSERT_EQ(BsPersistentIdFromParts(3, "abc", 2, "de", &joined), ERR_OK);
  EXPECT_EQ(joined->kind, BSPERSISTENTID_INT_BLOB);
  EXPECT_EQ(joined->value, 3);
  EXPECT_EQ(BlobOf(joined), "abcde");

  BsPersistentId_t *first = nullptr, *second = nullptr;
  ASSERT_EQ(BsPersistentIdSplit(joined, &first, &second), ERR_OK);
  EXPECT_EQ(first->kind, BSPERSISTENTID_BLOB);
  EXPECT_EQ(BlobOf(first), "abc");
  EXPECT_EQ(second->kind, BSPERSISTENTID_BLOB);
  EXPECT_EQ(BlobOf(second), "de");

  // A kind-1 id cannot be split; a first part outside the blob is refused.
  BsPersistentId_t *x = nullptr, *y = nullptr;
  EXPECT_EQ(BsPersistentIdSplit(first, &x, &y), ERR_BAD_ARG);
  // A first part of 9 bytes cannot fit in a blob of 5. The refusal must come before either output
  // is created, so x stays null.
  joined->value = 9;
  EXPECT_EQ(BsPersistentIdSplit(joined, &x, &y), ERR_BAD_ARG);
  EXPECT_EQ(x, nullptr);

  EXPECT_EQ(BsPersistentIdFromParts(0, "a", 1, "b", &x), ERR_BAD_ARG);
  EXPECT_EQ(BsPersistentIdFromParts(1, nullptr, 1, "b", &x), ERR_BAD_ARG);
  EXPECT_EQ(BsPersistentIdFromParts(1, "a", 1, "b", nullptr), ERR_BAD_ARG);
  // The two lengths add up to more than a 32-bit integer can hold, so this has to be refused
  // before the sum is used as a size or the text is read.
  EXPECT_EQ(BsPersistentIdFromParts(INT32_MAX, "a", 1, "b", &x), ERR_BAD_ARG);

  // Destroying also nulls the caller's pointer, which makes a second call on the same variable
  // harmless.
  BsPersistentIdDestroy(&joined);
  BsPersistentIdDestroy(&first);
  BsPersistentIdDestroy(&second);
  EXPECT_EQ(joined, nullptr);
  BsPersistentIdDestroy(&joined);
  BsPersistentIdDestroy(nullptr);
}

TEST(BsPersistentId, EqualityByKind) {
  BsPersistentId_t a = Make(1, "xyz"), b = Make(1, "xya"), c = Make(1, "xyz");
  EXPECT_EQ(BsPersistentIdEqual(&a, &b), 0);  // equal size, different bytes
  EXPECT_EQ(BsPersistentIdEqual(&a, &c), 1);
  BsPersistentId_t g1 = Make(0), g2 = Make(0);
  EXPECT_EQ(BsPersistentIdEqual(&g1, &g2), 1);
  // One flipped bit in the last GUID byte must be noticed. The GUID comparison returns 1 for equal
  // and 0 for different, unlike a three-way compare, and ignores the integer: i1 and i2 match
  // there although their values are 4 and 5.
  g2.id.data4[7] ^= 1;
  EXPECT_EQ(BsPersistentIdEqual(&g1, &g2), 0);
  EXPECT_EQ(BsPersistentIdCompareGuid(&g1, &g2), 0);
  BsPersistentId_t i1 = Make(2, "", 4), i2 = Make(2, "", 5);
  EXPECT_EQ(BsPersistentIdEqual(&i1, &i2), 0);
  EXPECT_EQ(BsPersistentIdCompareGuid(&i1, &i2), 1);
  BsPersistentId_t s1 = Make(3), s2 = Make(3);
  // The last of the ten integers changes from 8997 to 0, so a comparison that stops early would
  // miss it.
  s2.ints[9] = 0;
  EXPECT_EQ(BsPersistentIdEqual(&s1, &s2), 0);
  // Records of an unknown kind are never equal, even with identical contents.
  BsPersistentId_t k7a{}, k7b{};
  k7a.kind = k7b.kind = 7;
  EXPECT_EQ(BsPersistentIdEqual(&k7a, &k7b), 0);
  EXPECT_EQ(BsPersistentIdEqual(&g1, &a), 0);  // different kinds
  EXPECT_EQ(BsPersistentIdEqual(nullptr, &a), 0);
  for (auto* id : {&a, &b, &c}) BsPersistentIdClear(id);
}

TEST(BsPersistentId, CloneAndCopy) {
  for (int32_t kind = 0; kind <= 5; ++kind) {
    BsPersistentId_t source = Make(kind, "payload", 3);
    BsPersistentId_t* clone = nullptr;
    ASSERT_EQ(BsPersistentIdClone(&source, &clone), ERR_OK);
    EXPECT_EQ(BsPersistentIdEqual(&source, clone), 1) << kind;
    if (source.blob != nullptr) {
      EXPECT_NE(clone->blob, source.blob);  // a copy, not shared
    }

    // Copy over a record that owns a blob of its own: no leak, no sharing.
    BsPersistentId_t target = Make(4, "old blob");
    ASSERT_EQ(BsPersistentIdCopy(&source, &target), ERR_OK);
    EXPECT_EQ(BsPersistentIdEqual(&source, &target), 1) << kind;
    // Copying a record onto itself must not release its blob before reading it.
    EXPECT_EQ(BsPersistentIdCopy(&target, &target), ERR_OK);  // onto itself
    EXPECT_EQ(BsPersistentIdEqual(&source, &target), 1) << kind;
    BsPersistentIdClear(&target);
    BsPersistentIdClear(&source);
    BsPersistentIdDestroy(&clone);
  }
  // The made-up non-null address shows that cloning null really writes null to the output while
  // still reporting success.
  BsPersistentId_t* out = reinterpret_cast<BsPersistentId_t*>(1);
  EXPECT_EQ(BsPersistentIdClone(nullptr, &out), ERR_OK);
  EXPECT_EQ(out, nullptr);
  BsPersistentId_t any{};
  EXPECT_EQ(BsPersistentIdCopy(nullptr, &any), ERR_BAD_ARG);
  EXPECT_EQ(BsPersistentIdCopy(&any, nullptr), ERR_BAD_ARG);
}

TEST(BsPersistentId, ArrayCopyAndFree) {
  Array_t* ids = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(BsPersistentId_t), 2, 2, &ids), ERR_OK);
  for (int32_t kind = 0; kind <= 5; ++kind) {
    BsPersistentId_t id = Make(kind, "blob" + std::to_string(kind), kind);
    ASSERT_EQ(ArrayAdd(&id, ids), ERR_OK);  // the element owns the blob now
  }
  Array_t* copy = nullptr;
  ASSERT_EQ(BsPersistentIdCopyArray(ids, &copy), ERR_OK);
  ASSERT_EQ(ArrayCount(copy), 6);
  for (int i = 0; i < 6; ++i) {
    const auto* a = static_cast<const BsPersistentId_t*>(ArrayAt(ids, i));
    const auto* b = static_cast<const BsPersistentId_t*>(ArrayAt(copy, i));
    EXPECT_EQ(BsPersistentIdEqual(a, b), 1) << i;
  }
  // The source array goes first; a blob shared with the copy would then be freed twice.
  BsPersistentIdFreeArray(&ids);
  BsPersistentIdFreeArray(&copy);
  EXPECT_EQ(ids, nullptr);
  BsPersistentIdFreeArray(&ids);

  Array_t* empty = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(BsPersistentId_t), 1, 1, &empty), ERR_OK);
  Array_t* out = nullptr;
  // An empty array is an error, whereas a null array is copied successfully as null.
  EXPECT_EQ(BsPersistentIdCopyArray(empty, &out), ERR_BAD_ARG);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(BsPersistentIdCopyArray(nullptr, &out), ERR_OK);
  EXPECT_EQ(out, nullptr);
  BsPersistentIdFreeArray(&empty);
}

TEST_F(ArchiveFile, EveryKindRoundTripsWithItsByteCount) {
  const std::string blob = "\x01\x00\xFFzz";
  const std::string blob5(blob.data(), 5);
  // These sizes leave out the four bytes of the kind itself. A GUID takes 16, an integer 4, and a
  // blob its 4-byte length plus its bytes: kind 3 is 16 + 10 * 4 = 56, and kind 5 is 4 + 4 + 5.
  const long expected[6] = {16, 4 + 5, 20, 56, 20 + 5, 8 + 5};
  for (int32_t kind = 0; kind <= 5; ++kind) {
    BsPersistentId_t id = Make(kind, blob5, 2);
    std::rewind(file_);
    // The file is cut to nothing for each kind, since kind 4 writes fewer bytes than kind 3 and
    // would otherwise be measured with the old tail.
    ASSERT_EQ(ftruncate(fileno(file_), 0), 0);
    ASSERT_EQ(BsPersistentIdWrite(file_, &id), ERR_OK);
    EXPECT_EQ(Size(), 4 + expected[kind]) << kind;
    std::rewind(file_);
    BsPersistentId_t back{};
    ASSERT_EQ(BsPersistentIdRead(file_, &back), ERR_OK) << kind;
    EXPECT_EQ(BsPersistentIdEqual(&id, &back), 1) << kind;
    BsPersistentIdClear(&id);
    BsPersistentIdClear(&back);
  }
}

TEST_F(ArchiveFile, LittleEndianLayout) {
  BsPersistentId_t id = Make(2, "", 0x01020304);
  ASSERT_EQ(BsPersistentIdWrite(file_, &id), ERR_OK);
  std::rewind(file_);
  uint8_t bytes[24];
  ASSERT_EQ(std::fread(bytes, 1, 24, file_), 24u);
  // Kind, GUID and integer take 4 + 16 + 4 bytes. The numeric GUID fields are stored low byte
  // first, so 0x5566 becomes 66 55, while the eight trailing bytes keep their order.
  const uint8_t expected[24] = {2,    0,    0,    0,    0x45, 0x33, 0x22, 0x11, 0x66, 0x55, 0x88, 0x77,
                                0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 4,    3,    2,    1};
  EXPECT_EQ(std::memcmp(bytes, expected, 24), 0);
}

TEST_F(ArchiveFile, UnknownKindReadsNothingMore) {
  // The trailing byte must stay unread: an unknown kind succeeds with the position right after the
  // four kind bytes.
  Rewrite({9, 0, 0, 0, 0xEE});
  BsPersistentId_t back{};
  EXPECT_EQ(BsPersistentIdRead(file_, &back), ERR_OK);
  EXPECT_EQ(back.kind, 9);
  EXPECT_EQ(std::ftell(file_), 4);
}

TEST_F(ArchiveFile, DamagedArchivesFailCleanly) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"short kind", {1, 0}},
      {"ends inside the guid", {0, 0, 0, 0, 1, 2, 3}},
      {"ends inside the blob", {1, 0, 0, 0, 5, 0, 0, 0, 'a', 'b'}},
      {"negative blob size", {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"absurd blob size", {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}},
      {"blob larger than the file", {4, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0, 0, 0, 1}},
      {"first part outside the blob", {5, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'}},
      {"negative first part", {5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 'a'}},
      {"ends inside the ints", {3, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 1, 0, 0, 0}},
  };
  // Whatever was read before the failure must be taken back: the record ends with kind 0 and no
  // blob, even where the kind and part of the data were present. The caller then has nothing to
  // release.
  for (const auto& c : cases) {
    Rewrite(c.bytes);
    BsPersistentId_t back{};
    EXPECT_EQ(BsPersistentIdRead(file_, &back), ERR_READ) << c.what;
    EXPECT_EQ(back.blob, nullptr) << c.what;
    EXPECT_EQ(back.kind, 0) << c.what;
  }
  BsPersistentId_t back{};
  EXPECT_EQ(BsPersistentIdRead(nullptr, &back), ERR_READ);
  EXPECT_EQ(BsPersistentIdRead(file_, nullptr), ERR_READ);
}

TEST_F(ArchiveFile, WriteRefusesWhatItCannotWrite) {
  BsPersistentId_t id = Make(0);
  EXPECT_EQ(BsPersistentIdWrite(nullptr, &id), ERR_WRITE);
  EXPECT_EQ(BsPersistentIdWrite(file_, nullptr), ERR_WRITE);
  BsPersistentId_t broken{};
  broken.kind = 1;
  // A size without a blob pointer is refused instead of being written from null.
  broken.blobSize = 10;  // no bytes behind it
  EXPECT_EQ(BsPersistentIdWrite(file_, &broken), ERR_WRITE);
  FILE* readOnly = std::fopen("/dev/null", "r");
  ASSERT_NE(readOnly, nullptr);
  EXPECT_EQ(BsPersistentIdWrite(readOnly, &id), ERR_WRITE);
  std::fclose(readOnly);
}

}  // namespace
