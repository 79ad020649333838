/*
 * Tests the arena allocator and the circular list that links its blocks. The allocator tests
 * create an arena, allocate from it, and compare addresses and the used and total sizes with sums
 * based on the size of an arena that holds no data yet. The list test works on bare nodes without
 * an arena and reads a ring back as a string of letters, so that one comparison shows the whole
 * order.
 */
#include "base/arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The arena record and the first block's header lie inside the initial size and count as used, so
// a new arena reports this many bytes, not 0.
constexpr size_t kFresh = sizeof(Arena_t) + sizeof(ArenaBlock_t);

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace

TEST(Arena, RequestsAreRaisedToTheAlignment) {
  Arena_t* arena = ArenaCreate("test", 4096, 4096);
  ASSERT_NE(arena, nullptr);
  EXPECT_EQ(ArenaGetUsedSize(arena), kFresh);
  void* a = ArenaMalloc(arena, 5);
  void* b = ArenaMalloc(arena, 4);
  void* c = ArenaMalloc(arena, 4);
  void* d = ArenaMalloc(arena, 1);
  EXPECT_EQ(Addr(b) - Addr(a), 8u);  // 5 bytes advance the cursor by 8
  EXPECT_EQ(Addr(c) - Addr(b), 8u);
  EXPECT_EQ(Addr(d) - Addr(c), 8u);
  for (void* p : {a, b, c, d}) EXPECT_EQ(Addr(p) % alignof(double), 0u);
  // 5, 4, 4 and 1 bytes each take 8, so 4 * 8 = 32 bytes come on top of the headers.
  EXPECT_EQ(ArenaGetUsedSize(arena), kFresh + 32);
  ArenaDestroy(&arena);
  EXPECT_EQ(arena, nullptr);
  ArenaDestroy(&arena);
  ArenaDestroy(nullptr);
}

TEST(Arena, CreateNeedsRoomForRecordAndFirstBlockHeader) {
  EXPECT_EQ(ArenaCreate("x", kFresh - 1, 100), nullptr);
  EXPECT_EQ(ArenaCreate("x", 1000, 0), nullptr);
  Arena_t* arena = ArenaCreate(nullptr, kFresh, 100);
  ASSERT_NE(arena, nullptr);
  EXPECT_STREQ(ArenaGetName(arena), "");
  // The initial block has no data, so the first allocation adds a block.
  void* p = ArenaMalloc(arena, 8);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ArenaGetTotalSize(arena), kFresh + 100);
  EXPECT_EQ(ArenaListCount(&arena->blocks), 2);
  ArenaDestroy(&arena);
}

struct BlockCase {
  size_t defaultBlock;
  size_t request;
  uint64_t addedBlock;
};

class ArenaBlockSize : public ::testing::TestWithParam<BlockCase> {};

TEST_P(ArenaBlockSize, LargeRequestsGetAMultipleOfTheDefault) {
  const BlockCase c = GetParam();
  // The initial block has only 16 data bytes and the smallest request in the table is 20, so each
  // row forces a new block.
  Arena_t* arena = ArenaCreate("blocks", kFresh + 16, c.defaultBlock);
  ASSERT_NE(arena, nullptr);
  uint8_t* p = static_cast<uint8_t*>(ArenaMalloc(arena, c.request));
  ASSERT_NE(p, nullptr);
  memset(p, 0xAB, c.request);  // the whole request is usable (sanitizer checks)
  EXPECT_EQ(ArenaGetTotalSize(arena) - (kFresh + 16), c.addedBlock);
  ArenaDestroy(&arena);
}

// Up to the default minus 48, a request gets one default block: 952 + 48 = 1000 gives 1000. Past
// that, the block is the first multiple of the default above request + 48: 1001 gives 2000, 5048
// gives 6000, and with a default of 1, 68 gives 69.
INSTANTIATE_TEST_SUITE_P(Table, ArenaBlockSize,
                         ::testing::Values(BlockCase{1000, 1000, 2000}, BlockCase{1000, 100, 1000},
                                           BlockCase{1000, 1000 - 48, 1000}, BlockCase{1000, 1000 - 47, 2000},
                                           BlockCase{1000, 5000, 6000}, BlockCase{1, 20, 69}));

TEST(Arena, NewestBlockIsTriedFirstAndOlderBlocksServeSmallRequests) {
  Arena_t* arena = ArenaCreate("order", kFresh + 64, 256);
  ASSERT_NE(arena, nullptr);
  void* first = ArenaMalloc(arena, 48);  // initial block, 16 left
  void* big = ArenaMalloc(arena, 208);   // new block of 256, 8 left
  void* small = ArenaMalloc(arena, 16);  // newest block is full: falls back to the initial one
  ASSERT_NE(first, nullptr);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(Addr(small), Addr(first) + 48);
  ArenaDestroy(&arena);
}

TEST(Arena, ResetFreesAddedBlocksAndRewinds) {
  Arena_t* arena = ArenaCreate("reset", 512, 1024);
  ASSERT_NE(arena, nullptr);
  void* start = ArenaMalloc(arena, 16);
  for (int i = 0; i < 100; ++i) ASSERT_NE(ArenaCalloc(arena, 100), nullptr);
  EXPECT_GT(ArenaGetTotalSize(arena), 512u);
  ArenaReset(arena);
  EXPECT_EQ(ArenaGetTotalSize(arena), 512u);
  EXPECT_EQ(ArenaGetUsedSize(arena), kFresh);
  EXPECT_EQ(ArenaListCount(&arena->blocks), 1);
  EXPECT_EQ(ArenaMalloc(arena, 16), start);
  ArenaDestroy(&arena);
}

TEST(Arena, CallocClearsAndArrayRequestsRefuseOverflow) {
  Arena_t* arena = ArenaCreate("calloc", 256, 256);
  ASSERT_NE(arena, nullptr);
  uint8_t* dirty = static_cast<uint8_t*>(ArenaMalloc(arena, 64));
  memset(dirty, 0xFF, 64);
  // The reset makes the next request reuse the bytes just filled with 0xFF; on fresh memory the
  // zeros could be there by chance.
  ArenaReset(arena);
  uint8_t* clean = static_cast<uint8_t*>(ArenaCallocArray(arena, 8, 8));
  ASSERT_EQ(clean, dirty);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(clean[i], 0);
  // With a 64-bit size_t this product wraps to SIZE_MAX - 3, and raising that to a multiple of 8
  // wraps to 0, so an unchecked request would look tiny.
  EXPECT_EQ(ArenaAllocArray(arena, SIZE_MAX / 2, 4), nullptr);
  EXPECT_EQ(ArenaMalloc(arena, SIZE_MAX - 3), nullptr);
  EXPECT_EQ(ArenaMalloc(nullptr, 8), nullptr);
  ArenaDestroy(&arena);
}

TEST(Arena, NameIsCutTo31Characters) {
  const std::string longName(40, 'n');
  Arena_t* arena = ArenaCreate(longName.c_str(), 256, 256);
  ASSERT_NE(arena, nullptr);
  EXPECT_EQ(std::string(ArenaGetName(arena)), longName.substr(0, 31));
  ArenaDestroy(&arena);
  arena = ArenaCreate("SBUFF MemPool", 256, 256);
  EXPECT_STREQ(ArenaGetName(arena), "SBUFF MemPool");
  ArenaDestroy(&arena);
}

namespace {
int IsTarget(void* context, ArenaListNode_t* e) { return e == context ? 0 : 1; }

// Names each node by its index in the array, n[0] as a and n[2] as c, until the walk is back at
// the head. The prev check is needed because the letters follow next links only.
std::string Order(ArenaListNode_t* head, ArenaListNode_t* nodes) {
  std::string s;
  for (ArenaListNode_t* e = head->next; e != head; e = e->next) {
    EXPECT_EQ(e->next->prev, e);
    s += static_cast<char>('a' + (e - nodes));
  }
  return s;
}
}  // namespace

TEST(ArenaList, InsertRemoveFindSplice) {
  ArenaListNode_t h1, h2, n[6];
  ArenaListInit(&h1);
  ArenaListInit(&h2);
  EXPECT_EQ(ArenaListIsEmpty(&h1), 1);
  for (int i = 2; i >= 0; --i) ArenaListInsertAfter(&h1, &n[i]);
  ArenaListNode_t* h2p = &h2;
  for (int i = 5; i >= 3; --i) ArenaListPushFront(&h2p, &n[i]);
  EXPECT_EQ(Order(&h1, n), "abc");
  EXPECT_EQ(Order(&h2, n), "def");
  EXPECT_EQ(ArenaListCount(&h1), 3);
  EXPECT_EQ(ArenaListFind(&h1, &n[1]), &n[1]);
  EXPECT_EQ(ArenaListFind(&h1, &n[4]), nullptr);
  EXPECT_EQ(ArenaListFindIf(&h2, &n[4], IsTarget), &n[4]);
  EXPECT_EQ(ArenaListFindIf(&h2, &n[0], IsTarget), nullptr);

  EXPECT_EQ(ArenaListSpliceBefore(&h1, &h2), 0);
  EXPECT_EQ(Order(&h1, n), "abcdef");
  EXPECT_EQ(ArenaListIsEmpty(&h2), 1);
  // 1 reports an empty source: the splice before moved the nodes of h2 away.
  EXPECT_EQ(ArenaListSpliceAfter(&h1, &h2), 1);

  ArenaListRemove(&n[2]);
  // A removed node is a ring of its own, ready to be inserted elsewhere.
  EXPECT_EQ(n[2].next, &n[2]);
  EXPECT_EQ(Order(&h1, n), "abdef");
  ArenaListInsertAfter(&h2, &n[2]);
  EXPECT_EQ(ArenaListSpliceAfter(&h1, &h2), 0);
  EXPECT_EQ(Order(&h1, n), "cabdef");

  // Splicing within one ring cuts it in two: h1 .. b and d .. f.
  ArenaListSplice(&n[1], &h1);
  EXPECT_EQ(Order(&h1, n), "cab");
  EXPECT_EQ(n[3].prev, &n[5]);
  EXPECT_EQ(n[5].next, &n[3]);
}
