#include "base/ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

struct Pt {
  double x, y, z;
};

std::vector<int> Values(const Ring_t* ring) {
  std::vector<int> v;
  for (int i = 0; i < RingCount(ring); ++i) v.push_back(*static_cast<int*>(RingDataAt(ring, i)));
  return v;
}

Ring_t* MakeInts(std::vector<int> values, Arena_t* arena = nullptr) {
  Ring_t* ring = nullptr;
  if (arena != nullptr) {
    EXPECT_EQ(RingCreateInArena(sizeof(int), arena, &ring), ERR_OK);
  } else {
    EXPECT_EQ(RingCreate(sizeof(int), &ring), ERR_OK);
  }
  for (int v : values) EXPECT_EQ(RingAdd(ring, &v), ERR_OK);
  return ring;
}

// Every node the ring holds, used and spare: a refill that allocates nothing
// keeps exactly this set.
std::set<const void*> AllNodes(const Ring_t* ring) {
  std::set<const void*> s;
  for (const RingNode_t* head : {ring->nodes, ring->freeNodes}) {
    if (head == nullptr) continue;
    const RingNode_t* n = head;
    do {
      s.insert(n);
      s.insert(n->payload);
      n = RingNodeNext(n);
    } while (n != head);
  }
  return s;
}

}  // namespace

TEST(Ring, CreateRefusesBadPayloadSizes) {
  Ring_t* ring = nullptr;
  EXPECT_EQ(RingCreate(0, &ring), ERR_BAD_ARG);
  EXPECT_EQ(RingCreateReserved(8, -1, &ring), ERR_BAD_ARG);
  EXPECT_EQ(RingCreateInArena(8, nullptr, &ring), ERR_BAD_ARG);
  EXPECT_EQ(ring, nullptr);
}

TEST(Ring, AddInsertAndQueries) {
  Ring_t* ring = MakeInts({2, 3});
  int v = 1;
  ASSERT_EQ(RingAddFirst(ring, &v), ERR_OK);
  v = 9;
  ASSERT_EQ(RingInsertAfter(RingNodeAt(ring, 1), ring, &v), ERR_OK);
  EXPECT_EQ(Values(ring), (std::vector<int>{1, 2, 9, 3}));
  EXPECT_EQ(RingCount(ring), 4);
  EXPECT_EQ(RingIsEmpty(ring), 0);
  EXPECT_EQ(RingIsEmpty(nullptr), 1);
  EXPECT_EQ(RingDataAt(ring, -1), nullptr);
  EXPECT_EQ(RingDataAt(ring, 4), nullptr);
  EXPECT_EQ(RingNodeAt(ring, 4), nullptr);
  EXPECT_EQ(RingIndexOfNode(RingNodeAt(ring, 3), ring), 3);
  EXPECT_EQ(RingLastNode(ring), RingNodeAt(ring, 3));
  v = 7;
  RingSetData(RingNodeAt(ring, 0), ring, &v);
  RingReverse(ring);
  EXPECT_EQ(Values(ring), (std::vector<int>{3, 9, 2, 7}));
  EXPECT_EQ(RingAdd(ring, nullptr), ERR_BAD_ARG);
  RingDestroy(&ring);
  EXPECT_EQ(ring, nullptr);
  RingDestroy(&ring);
}

TEST(Ring, ClearAndRefillReusesEveryNodeInOrder) {
  Ring_t* ring = nullptr;
  ASSERT_EQ(RingCreate(sizeof(Pt), &ring), ERR_OK);
  for (int i = 0; i < 50; ++i) {
    Pt p{double(i), 0, 0};
    ASSERT_EQ(RingAdd(ring, &p), ERR_OK);
  }
  const std::set<const void*> before = AllNodes(ring);
  std::vector<RingNode_t*> order;
  for (int i = 0; i < 50; ++i) order.push_back(RingNodeAt(ring, i));
  ASSERT_EQ(RingClear(ring), ERR_OK);
  EXPECT_EQ(RingCount(ring), 0);
  for (int i = 0; i < 50; ++i) {
    Pt p{double(100 + i), 0, 0};
    ASSERT_EQ(RingAdd(ring, &p), ERR_OK);
  }
  EXPECT_EQ(ring->freeNodes, nullptr);
  EXPECT_EQ(AllNodes(ring), before);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(RingNodeAt(ring, i), order[i]);  // given back first, reused first
    EXPECT_EQ(static_cast<Pt*>(RingDataAt(ring, i))->x, 100.0 + i);
  }
  RingDestroy(&ring);
}

TEST(Ring, ReservedNodesServeTheFirstAdds) {
  Ring_t* ring = nullptr;
  ASSERT_EQ(RingCreateReserved(sizeof(int), 3, &ring), ERR_OK);
  const std::set<const void*> reserved = AllNodes(ring);
  EXPECT_EQ(reserved.size(), 6u);
  for (int v = 0; v < 3; ++v) ASSERT_EQ(RingAdd(ring, &v), ERR_OK);
  EXPECT_EQ(AllNodes(ring), reserved);
  int v = 3;
  ASSERT_EQ(RingAdd(ring, &v), ERR_OK);
  EXPECT_EQ(AllNodes(ring).size(), 8u);
  RingDestroy(&ring);
}

TEST(Ring, RecycleRemoveUnlinkPop) {
  Ring_t* ring = MakeInts({1, 2, 3, 4});
  Ring_t* other = MakeInts({5});
  ASSERT_EQ(RingRecycleNode(RingNodeAt(other, 0), ring), ERR_OK);  // not an element: nothing
  EXPECT_EQ(Values(ring), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(Values(other), (std::vector<int>{5}));
  RingNode_t* second = RingNodeAt(ring, 1);
  ASSERT_EQ(RingRecycleNode(second, ring), ERR_OK);
  EXPECT_EQ(ring->freeNodes, second);
  EXPECT_EQ(RingRecycleNode(second, nullptr), ERR_BAD_ARG);
  ASSERT_EQ(RingRecycleNodeUnchecked(RingNodeAt(ring, 0), ring), ERR_OK);
  EXPECT_EQ(Values(ring), (std::vector<int>{3, 4}));
  EXPECT_EQ(RingNodeNext(ring->freeNodes), ring->freeNodes->prev);  // two spares

  RingNode_t* taken = RingNodeAt(ring, 1);
  ASSERT_EQ(RingRemoveNode(taken, ring), ERR_OK);
  EXPECT_EQ(taken->next, taken);
  EXPECT_EQ(RingAppendNode(taken, &other->nodes), ERR_OK);  // the caller's node now
  EXPECT_EQ(Values(other), (std::vector<int>{5, 4}));

  RingNode_t* out = nullptr;
  ASSERT_EQ(RingPopFirstNode(&out, ring), ERR_OK);
  EXPECT_EQ(*static_cast<int*>(out->payload), 3);
  EXPECT_EQ(RingPopFirstNode(&out, ring), ERR_BAD_ARG);
  ASSERT_EQ(RingAppendNode(out, &ring->freeNodes), ERR_OK);
  EXPECT_EQ(RingUnlinkNode(nullptr, ring), ERR_BAD_ARG);
  RingDestroy(&ring);
  RingDestroy(&other);
}

TEST(Ring, PointerSearches) {
  int a = 0, b = 0, c = 0;
  Ring_t* ring = nullptr;
  ASSERT_EQ(RingCreate(sizeof(void*), &ring), ERR_OK);
  for (int* p : {&a, &b}) ASSERT_EQ(RingAdd(ring, &p), ERR_OK);
  int found = -1;
  EXPECT_EQ(RingHasPointer(&b, ring, &found), ERR_OK);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(RingHasPointer(&c, ring, &found), ERR_OK);
  EXPECT_EQ(found, 0);
  found = -1;
  EXPECT_EQ(RingHasPointer(nullptr, ring, &found), ERR_EMPTY);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(RingHasPointer(&a, nullptr, &found), ERR_BAD_ARG);
  EXPECT_EQ(RingIndexOfPointer(&b, ring), 1);
  EXPECT_EQ(RingIndexOfPointer(&c, ring), -1);
  EXPECT_EQ(RingFindPointer(&a, ring), RingNodeAt(ring, 0));
  // A payload too small for a pointer is never read as one.
  Ring_t* small = MakeInts({1});
  EXPECT_EQ(RingFindPointer(&a, small), nullptr);
  EXPECT_EQ(RingHasPointer(&a, small, &found), ERR_BAD_ARG);
  RingDestroy(&ring);
  RingDestroy(&small);
}

TEST(Ring, CopyHoldsEqualPayloadsInOtherBuffers) {
  Ring_t* ring = MakeInts({4, 5, 6});
  ASSERT_EQ(RingClear(ring), ERR_OK);
  for (int v : {1, 2}) ASSERT_EQ(RingAdd(ring, &v), ERR_OK);
  Ring_t* copy = nullptr;
  ASSERT_EQ(RingCopy(ring, &copy), ERR_OK);
  EXPECT_EQ(Values(copy), (std::vector<int>{1, 2}));
  EXPECT_NE(RingDataAt(copy, 0), RingDataAt(ring, 0));
  EXPECT_EQ(copy->freeNodes, nullptr);
  EXPECT_EQ(RingCopy(nullptr, &copy), ERR_BAD_ARG);
  RingDestroy(&ring);
  RingDestroy(&copy);
}

struct SplitCase {
  int at;
  std::vector<int> head;
  std::vector<int> tail;  // empty: no new ring
};

class RingSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(RingSplit, MovesTheTailToANewRing) {
  const SplitCase c = GetParam();
  Ring_t* ring = MakeInts({1, 2, 3, 4, 5});
  RingNode_t* node = RingNodeAt(ring, c.at);
  Ring_t* tail = reinterpret_cast<Ring_t*>(0x1);
  ASSERT_EQ(RingSplitAt(&node, ring, &tail), ERR_OK);
  EXPECT_EQ(Values(ring), c.head);
  if (c.tail.empty()) {
    EXPECT_EQ(tail, nullptr);
  } else {
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(Values(tail), c.tail);
  }
  RingDestroy(&ring);
  RingDestroy(&tail);
}

INSTANTIATE_TEST_SUITE_P(Table, RingSplit,
                         ::testing::Values(SplitCase{0, {1, 2, 3, 4, 5}, {}}, SplitCase{2, {1, 2}, {3, 4, 5}},
                                           SplitCase{4, {1, 2, 3, 4}, {5}}));

TEST(Ring, SplitAtAForeignNodeIsRefused) {
  Ring_t* ring = MakeInts({1, 2});
  Ring_t* other = MakeInts({3, 4});
  RingNode_t* node = RingNodeAt(other, 1);
  Ring_t* tail = nullptr;
  EXPECT_EQ(RingSplitAt(&node, ring, &tail), ERR_BAD_ARG);
  EXPECT_EQ(tail, nullptr);
  EXPECT_EQ(Values(other), (std::vector<int>{3, 4}));
  node = nullptr;
  EXPECT_EQ(RingSplitAt(&node, ring, &tail), ERR_BAD_ARG);
  RingDestroy(&ring);
  RingDestroy(&other);
}

TEST(Ring, MoveAllIntoANullTargetMovesTheWholeRing) {
  Ring_t* src = MakeInts({1, 2});
  ASSERT_EQ(RingAttachItem(src, malloc(16), 1), ERR_OK);
  Ring_t* original = src;
  Ring_t* dst = nullptr;
  ASSERT_EQ(RingMoveAll(&src, &dst), ERR_OK);
  EXPECT_EQ(src, nullptr);
  EXPECT_EQ(dst, original);
  EXPECT_EQ(Values(dst), (std::vector<int>{1, 2}));
  EXPECT_EQ(RingMoveAll(&src, &dst), ERR_BAD_ARG);  // null source
  RingDestroy(&dst);
}

TEST(Ring, MoveAllTakesItemsOnlyWhenTheFirstIsBorrowed) {
  static int borrowed = 0;  // freeing it would be caught by the sanitizer build
  // First item borrowed: every item moves, the owned one included.
  Ring_t* src = MakeInts({3, 4});
  Ring_t* dst = MakeInts({1, 2});
  ASSERT_EQ(RingClear(src), ERR_OK);
  for (int v : {3, 4}) ASSERT_EQ(RingAdd(src, &v), ERR_OK);
  int spare = 0;
  ASSERT_EQ(RingAdd(src, &spare), ERR_OK);
  ASSERT_EQ(RingRecycleNode(RingNodeAt(src, 2), src), ERR_OK);
  ASSERT_EQ(RingAttachItem(src, &borrowed, kRingItemBorrowed), ERR_OK);
  void* owned = malloc(8);
  ASSERT_EQ(RingAttachItem(src, owned, 1), ERR_OK);
  ASSERT_EQ(RingMoveAll(&src, &dst), ERR_OK);
  EXPECT_EQ(src, nullptr);
  EXPECT_EQ(Values(dst), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_NE(dst->freeNodes, nullptr);
  ASSERT_NE(dst->items, nullptr);
  EXPECT_EQ(dst->items->object, &borrowed);
  EXPECT_EQ(static_cast<RingItem_t*>(dst->items->next)->object, owned);

  // First item owned: the items die with the source, their objects freed.
  Ring_t* src2 = MakeInts({5});
  ASSERT_EQ(RingAttachItem(src2, malloc(8), 1), ERR_OK);
  ASSERT_EQ(RingAttachItem(src2, &borrowed, kRingItemBorrowed), ERR_OK);
  ASSERT_EQ(RingMoveAll(&src2, &dst), ERR_OK);
  EXPECT_EQ(Values(dst), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(BsListCount(dst->items), 2);
  RingDestroy(&dst);  // frees `owned`, leaves `borrowed`
}

TEST(Ring, RingsOfDifferentMemoryDoNotExchangeNodes) {
  Arena_t* arena = ArenaCreate("rings", 4096, 4096);
  ASSERT_NE(arena, nullptr);
  Ring_t* heap = MakeInts({1});
  Ring_t* inArena = MakeInts({2}, arena);
  Ring_t* wide = nullptr;
  ASSERT_EQ(RingCreate(sizeof(Pt), &wide), ERR_OK);
  EXPECT_EQ(RingMoveAll(&heap, &inArena), ERR_BAD_ARG);
  EXPECT_EQ(RingAppendRing(heap, inArena), ERR_BAD_ARG);
  EXPECT_EQ(RingMoveAll(&heap, &wide), ERR_BAD_ARG);  // spare nodes too small for the target
  EXPECT_EQ(RingMoveAll(&heap, &heap), ERR_BAD_ARG);
  EXPECT_EQ(Values(heap), (std::vector<int>{1}));
  EXPECT_EQ(Values(inArena), (std::vector<int>{2}));
  RingDestroy(&heap);
  RingDestroy(&inArena);
  RingDestroy(&wide);
  ArenaDestroy(&arena);
}

TEST(Ring, AppendRingLeavesTheSourceEmptyWithItsItems) {
  static int borrowed = 0;
  Ring_t* src = MakeInts({3, 4});
  ASSERT_EQ(RingAttachItem(src, &borrowed, kRingItemBorrowed), ERR_OK);
  Ring_t* dst = MakeInts({1});
  ASSERT_EQ(RingAppendRing(src, dst), ERR_OK);
  EXPECT_EQ(Values(dst), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(RingCount(src), 0);
  EXPECT_NE(src->items, nullptr);
  EXPECT_EQ(dst->items, nullptr);
  RingDestroy(&src);
  RingDestroy(&dst);
}

TEST(Ring, InsertRingAfter) {
  Ring_t* target = MakeInts({1, 2, 3});
  Ring_t* src = MakeInts({7, 8});
  ASSERT_EQ(RingInsertRingAfter(&src, RingNodeAt(target, 0), target), ERR_OK);
  EXPECT_EQ(src, nullptr);
  EXPECT_EQ(Values(target), (std::vector<int>{1, 7, 8, 2, 3}));

  // A node outside the target is refused and the source stays the caller's.
  Ring_t* elsewhere = MakeInts({0});
  src = MakeInts({9});
  EXPECT_EQ(RingInsertRingAfter(&src, RingNodeAt(elsewhere, 0), target), ERR_BAD_ARG);
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(Values(src), (std::vector<int>{9}));
  EXPECT_EQ(Values(target), (std::vector<int>{1, 7, 8, 2, 3}));
  EXPECT_EQ(RingInsertRingAfter(&src, RingNodeAt(target, 0), nullptr), ERR_BAD_ARG);
  RingDestroy(&src);
  RingDestroy(&elsewhere);
  RingDestroy(&target);
}

TEST(Ring, DestroyKeepPayloadsHandsElementPayloadsOver) {
  Ring_t* ring = MakeInts({1, 2, 3});
  ASSERT_EQ(RingRecycleNode(RingNodeAt(ring, 2), ring), ERR_OK);
  std::vector<void*> kept;
  for (int i = 0; i < RingCount(ring); ++i) kept.push_back(RingDataAt(ring, i));
  RingDestroyKeepPayloads(&ring);
  EXPECT_EQ(ring, nullptr);
  EXPECT_EQ(*static_cast<int*>(kept[1]), 2);
  for (void* p : kept) free(p);
}

TEST(Ring, CreateWithFreeNodesReusesTheChain) {
  Ring_t* donor = MakeInts({1, 2});
  RingNode_t* chain = donor->nodes;
  donor->nodes = nullptr;
  RingDestroy(&donor);
  Ring_t* ring = nullptr;
  ASSERT_EQ(RingCreateWithFreeNodes(sizeof(int), &chain, &ring), ERR_OK);
  int v = 5;
  ASSERT_EQ(RingAdd(ring, &v), ERR_OK);
  EXPECT_EQ(RingNodeAt(ring, 0), chain);
  RingDestroy(&ring);
}

TEST(Ring, ArenaRingRefillTakesNothingFromTheArena) {
  Arena_t* arena = ArenaCreate("SBUFF MemPool", 1 << 16, 1 << 16);
  ASSERT_NE(arena, nullptr);
  Ring_t* ring = nullptr;
  ASSERT_EQ(RingCreateInArena(sizeof(Pt), arena, &ring), ERR_OK);
  EXPECT_NE(ring->freeNodes, nullptr);
  for (int i = 0; i < 100; ++i) {
    Pt p{double(i), 1, 2};
    ASSERT_EQ(RingAdd(ring, &p), ERR_OK);
  }
  const uint64_t used = ArenaGetUsedSize(arena);
  ASSERT_EQ(RingClear(ring), ERR_OK);
  for (int i = 0; i < 100; ++i) {
    Pt p{double(i), 3, 4};
    ASSERT_EQ(RingAdd(ring, &p), ERR_OK);
  }
  EXPECT_EQ(ArenaGetUsedSize(arena), used);
  EXPECT_EQ(static_cast<Pt*>(RingDataAt(ring, 99))->y, 3.0);

  Ring_t* copy = nullptr;
  ASSERT_EQ(RingCopy(ring, &copy), ERR_OK);
  EXPECT_EQ(copy->arena, arena);
  EXPECT_EQ(RingCount(copy), 100);
  const uint64_t afterCopy = ArenaGetUsedSize(arena);
  RingDestroy(&copy);  // an arena ring frees nothing
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(ArenaGetUsedSize(arena), afterCopy);
  RingDestroy(&ring);
  ArenaReset(arena);
  ArenaDestroy(&arena);
}

namespace {

// A heap ring of n payloads of the given size, payload i filled with the
// byte i + 1 over its whole size.
Ring_t* MakeFilled(int size, int n) {
  Ring_t* ring = nullptr;
  EXPECT_EQ(RingCreate(size, &ring), ERR_OK);
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  for (int i = 0; i < n; ++i) {
    std::fill(bytes.begin(), bytes.end(), static_cast<unsigned char>(i + 1));
    EXPECT_EQ(RingAdd(ring, bytes.data()), ERR_OK);
  }
  return ring;
}

bool Filled(const void* payload, int size, int i) {
  const unsigned char* b = static_cast<const unsigned char*>(payload);
  for (int k = 0; k < size; ++k) {
    if (b[k] != static_cast<unsigned char>(i + 1)) return false;
  }
  return true;
}

}  // namespace

// Payloads of every size up to a few words, each filled to its last byte,
// leave the links of the nodes (kept beside them) intact, through adds,
// recycling, refilling, reversing and moving to another ring.
TEST(Ring, FullPayloadsOfAnySizeLeaveTheLinksIntact) {
  for (int size = 1; size <= 41; ++size) {
    SCOPED_TRACE(size);
    Ring_t* ring = MakeFilled(size, 9);
    ASSERT_EQ(RingCount(ring), 9);
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(Filled(RingDataAt(ring, i), size, i));
    ASSERT_EQ(RingRecycleNode(RingNodeAt(ring, 4), ring), ERR_OK);
    ASSERT_EQ(RingRecycleNode(RingNodeAt(ring, 0), ring), ERR_OK);
    std::vector<unsigned char> bytes(static_cast<size_t>(size), 0x77);
    ASSERT_EQ(RingAddFirst(ring, bytes.data()), ERR_OK);
    RingReverse(ring);
    EXPECT_EQ(RingCount(ring), 8);
    EXPECT_TRUE(Filled(RingDataAt(ring, 0), size, 8));
    EXPECT_EQ(static_cast<const unsigned char*>(RingDataAt(ring, 7))[size - 1], 0x77);
    Ring_t* other = MakeFilled(size, 2);
    ASSERT_EQ(RingMoveAll(&ring, &other), ERR_OK);
    EXPECT_EQ(ring, nullptr);
    EXPECT_EQ(RingCount(other), 10);
    EXPECT_TRUE(Filled(RingDataAt(other, 1), size, 1));
    RingDestroy(&other);
  }
}

// Payloads kept past the ring, spare nodes among them freed with it, each
// kept payload freed alone with free().
TEST(Ring, KeptPayloadsOfAnySizeAreFreedAlone) {
  for (int size : {1, 7, 8, 24, 33}) {
    SCOPED_TRACE(size);
    Ring_t* ring = MakeFilled(size, 6);
    ASSERT_EQ(RingRecycleNode(RingNodeAt(ring, 1), ring), ERR_OK);
    std::vector<void*> kept;
    for (int i = 0; i < RingCount(ring); ++i) kept.push_back(RingDataAt(ring, i));
    RingDestroyKeepPayloads(&ring);
    ASSERT_EQ(kept.size(), 5u);
    EXPECT_TRUE(Filled(kept[0], size, 0));
    EXPECT_TRUE(Filled(kept[1], size, 2));
    EXPECT_TRUE(Filled(kept[4], size, 5));
    for (void* p : kept) free(p);
  }
}

// Spare nodes made apart from their payloads (a node and a payload of
// their own) serve and are freed as well as the ring's own.
TEST(Ring, SpareNodesWithPayloadsOfTheirOwnServeAndAreFreed) {
  RingNode_t* chain = nullptr;
  for (int i = 0; i < 3; ++i) {
    RingNode_t* node = static_cast<RingNode_t*>(calloc(1, sizeof(RingNode_t)));
    ASSERT_NE(node, nullptr);
    node->payload = calloc(1, sizeof(Pt));
    node->next = node;
    node->prev = node;
    ASSERT_EQ(RingAppendNode(node, &chain), ERR_OK);
  }
  Ring_t* ring = nullptr;
  ASSERT_EQ(RingCreateWithFreeNodes(sizeof(Pt), &chain, &ring), ERR_OK);
  for (int i = 0; i < 5; ++i) {
    const Pt p{double(i), 2, 3};
    ASSERT_EQ(RingAdd(ring, &p), ERR_OK);
  }
  EXPECT_EQ(RingNodeAt(ring, 0), chain);
  EXPECT_EQ(static_cast<Pt*>(RingDataAt(ring, 4))->x, 4.0);
  ASSERT_EQ(RingRecycleNode(RingNodeAt(ring, 0), ring), ERR_OK);
  ASSERT_EQ(RingRecycleNode(RingNodeAt(ring, 3), ring), ERR_OK);
  std::vector<void*> kept;
  for (int i = 0; i < RingCount(ring); ++i) kept.push_back(RingDataAt(ring, i));
  RingDestroyKeepPayloads(&ring);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(static_cast<Pt*>(kept[2])->x, 3.0);
  for (void* p : kept) free(p);
}
