/*
 * Checks the ring container: a circular list of nodes carrying fixed-size payloads, with spare
 * nodes kept for reuse and objects attached as items. The tests build rings on the heap or in an
 * arena, drive them through adding, recycling, splitting, merging and destroying, then read the
 * values back in order. Ownership runs through nearly everything: a node or payload taken out of a
 * ring is the caller's to free or link elsewhere. Later tests cover how a node and its payload are
 * laid out in memory, and a randomized run compares two rings with plain vectors after each step.
 */
#include "base/ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <set>
#include <vector>

namespace {

// A payload of three doubles, wider than an int, so a ring of these and a ring of ints cannot
// share nodes.
struct Pt {
  double x, y, z;
};

// Reads the payloads by index from first to last, taking each as an int, so it fits only rings
// created with sizeof(int).
std::vector<int> Values(const Ring_t* ring) {
  std::vector<int> v;
  for (int i = 0; i < RingCount(ring); ++i) v.push_back(*static_cast<int*>(RingDataAt(ring, i)));
  return v;
}

// Takes its memory from the arena when one is given and from the heap otherwise. The checks are
// EXPECT because gtest's ASSERT macros return without a value and so do not compile in a function
// that returns one.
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
  // A node adds two addresses, its own and its payload's, so a ring holding three nodes yields a
  // set of six.
  std::set<const void*> s;
  for (const RingNode_t* head : {ring->nodes, ring->freeNodes}) {
    // A null head stands for an empty circle; without this test the loop below would dereference
    // it.
    if (head == nullptr) continue;
    const RingNode_t* n = head;
    // The list is circular with no null at its end, so the head is visited first and meeting it
    // again ends the walk.
    do {
      s.insert(n);
      s.insert(n->payload);
      n = RingNodeNext(n);
    } while (n != head);
  }
  return s;
}

}  // namespace

// A zero payload size, a negative reserve count and a missing arena are each refused, and the
// output pointer stays null throughout.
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
  // The payload bytes are copied in, which is why v can be changed and used again while the
  // earlier element keeps its 1.
  ASSERT_EQ(RingAddFirst(ring, &v), ERR_OK);
  v = 9;
  // The ring is {1, 2, 3} here, so node 1 holds 2 and the 9 lands between 2 and 3.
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
  // Overwrites the first payload in place, giving {7, 2, 9, 3}, which the reversal turns into {3,
  // 9, 2, 7}.
  RingSetData(RingNodeAt(ring, 0), ring, &v);
  RingReverse(ring);
  EXPECT_EQ(Values(ring), (std::vector<int>{3, 9, 2, 7}));
  EXPECT_EQ(RingAdd(ring, nullptr), ERR_BAD_ARG);
  RingDestroy(&ring);
  EXPECT_EQ(ring, nullptr);
  // The first call set the pointer to null, so this one checks that destroying a null ring is
  // accepted.
  RingDestroy(&ring);
}

TEST(Ring, ClearAndRefillReusesEveryNodeInOrder) {
  Ring_t* ring = nullptr;
  ASSERT_EQ(RingCreate(sizeof(Pt), &ring), ERR_OK);
  for (int i = 0; i < 50; ++i) {
    Pt p{double(i), 0, 0};
    ASSERT_EQ(RingAdd(ring, &p), ERR_OK);
  }
  // Holds 100 addresses, 50 nodes and 50 payloads. If the refill allocated or lost a node, the set
  // taken afterwards would differ.
  const std::set<const void*> before = AllNodes(ring);
  std::vector<RingNode_t*> order;
  for (int i = 0; i < 50; ++i) order.push_back(RingNodeAt(ring, i));
  ASSERT_EQ(RingClear(ring), ERR_OK);
  EXPECT_EQ(RingCount(ring), 0);
  for (int i = 0; i < 50; ++i) {
    Pt p{double(100 + i), 0, 0};
    ASSERT_EQ(RingAdd(ring, &p), ERR_OK);
  }
  // Fifty elements were cleared and fifty added, so the spare list must be used up exactly.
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
  // Three reserved nodes with one payload each make six addresses, present before anything is
  // added.
  EXPECT_EQ(reserved.size(), 6u);
  for (int v = 0; v < 3; ++v) ASSERT_EQ(RingAdd(ring, &v), ERR_OK);
  EXPECT_EQ(AllNodes(ring), reserved);
  int v = 3;
  ASSERT_EQ(RingAdd(ring, &v), ERR_OK);
  // The fourth add finds no spare left and makes one node, which brings its own address and its
  // payload's: 6 + 2 = 8.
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
  // A recycled node goes to the spare list rather than to the allocator, and as the first spare it
  // becomes the head.
  EXPECT_EQ(ring->freeNodes, second);
  EXPECT_EQ(RingRecycleNode(second, nullptr), ERR_BAD_ARG);
  // After the 2 was recycled the ring is {1, 3, 4}; recycling node 0 drops the 1 and leaves {3,
  // 4}.
  ASSERT_EQ(RingRecycleNodeUnchecked(RingNodeAt(ring, 0), ring), ERR_OK);
  EXPECT_EQ(Values(ring), (std::vector<int>{3, 4}));
  EXPECT_EQ(RingNodeNext(ring->freeNodes), ring->freeNodes->prev);  // two spares

  RingNode_t* taken = RingNodeAt(ring, 1);
  ASSERT_EQ(RingRemoveNode(taken, ring), ERR_OK);
  // A removed node is linked to itself, a circle of one, so it can be appended to another list as
  // it stands.
  EXPECT_EQ(taken->next, taken);
  EXPECT_EQ(RingAppendNode(taken, &other->nodes), ERR_OK);  // the caller's node now
  EXPECT_EQ(Values(other), (std::vector<int>{5, 4}));

  RingNode_t* out = nullptr;
  // Only the 3 is left, so this pop empties the ring and the next one is refused.
  ASSERT_EQ(RingPopFirstNode(&out, ring), ERR_OK);
  EXPECT_EQ(*static_cast<int*>(out->payload), 3);
  EXPECT_EQ(RingPopFirstNode(&out, ring), ERR_BAD_ARG);
  // The popped node belongs to the caller. Putting it among the spares hands it back, so
  // destroying the ring frees it; otherwise it would leak.
  ASSERT_EQ(RingAppendNode(out, &ring->freeNodes), ERR_OK);
  EXPECT_EQ(RingUnlinkNode(nullptr, ring), ERR_BAD_ARG);
  RingDestroy(&ring);
  RingDestroy(&other);
}

TEST(Ring, PointerSearches) {
  int a = 0, b = 0, c = 0;
  Ring_t* ring = nullptr;
  ASSERT_EQ(RingCreate(sizeof(void*), &ring), ERR_OK);
  // The payload is the pointer itself, so the address of the variable p is passed and the pointer
  // value is what gets copied.
  for (int* p : {&a, &b}) ASSERT_EQ(RingAdd(ring, &p), ERR_OK);
  int found = -1;
  EXPECT_EQ(RingHasPointer(&b, ring, &found), ERR_OK);
  EXPECT_EQ(found, 1);
  // Absence is not an error: the status stays ERR_OK and the answer comes through found, 1 for
  // present and 0 for absent.
  EXPECT_EQ(RingHasPointer(&c, ring, &found), ERR_OK);
  EXPECT_EQ(found, 0);
  // Set to a value the function does not report, so the check below shows that found is written
  // even when the search returns ERR_EMPTY.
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
  // The three nodes become spares and the two adds take two of them back. One spare remains, so
  // the later check that the copy has none tests something.
  ASSERT_EQ(RingClear(ring), ERR_OK);
  for (int v : {1, 2}) ASSERT_EQ(RingAdd(ring, &v), ERR_OK);
  Ring_t* copy = nullptr;
  ASSERT_EQ(RingCopy(ring, &copy), ERR_OK);
  EXPECT_EQ(Values(copy), (std::vector<int>{1, 2}));
  // Equal values at different addresses: changing or freeing one ring's payload must not touch the
  // other's.
  EXPECT_NE(RingDataAt(copy, 0), RingDataAt(ring, 0));
  EXPECT_EQ(copy->freeNodes, nullptr);
  EXPECT_EQ(RingCopy(nullptr, &copy), ERR_BAD_ARG);
  RingDestroy(&ring);
  RingDestroy(&copy);
}

// One split position in {1, 2, 3, 4, 5}, with the values expected on either side of it.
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
  // Starts as an invalid non-null pointer, so the null expected for a split at node 0 can only
  // come from the call writing it. It must not be dereferenced or destroyed before the call has
  // succeeded.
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

// The node split at becomes the first of the tail: position 2 holds 3, so the tail is {3, 4, 5}.
// Position 0 would leave the ring empty, and there the ring keeps everything and no new one is
// made. Position 4 is the last node, giving a tail of one.
INSTANTIATE_TEST_SUITE_P(Table, RingSplit,
                         ::testing::Values(SplitCase{0, {1, 2, 3, 4, 5}, {}}, SplitCase{2, {1, 2}, {3, 4, 5}},
                                           SplitCase{4, {1, 2, 3, 4}, {5}}));

// The node must be an element of the ring being split. One from another ring, or null, is refused
// with no tail made, and the ring that owns the node keeps its elements.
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
  // The attached block is owned by the ring, so the single destroy at the end has to free it along
  // with the nodes.
  ASSERT_EQ(RingAttachItem(src, malloc(16), 1), ERR_OK);
  Ring_t* original = src;
  Ring_t* dst = nullptr;
  ASSERT_EQ(RingMoveAll(&src, &dst), ERR_OK);
  EXPECT_EQ(src, nullptr);
  // With no target to merge into, the ring object itself changes hands: same address, with its
  // elements and items still attached.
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
  // The extra element is added only to be recycled again. It leaves src with {3, 4} and one spare,
  // so the move has a spare node to carry over to dst.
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
  // The items keep their order and ownership in the target, so dst is now the one that must free
  // this block.
  EXPECT_EQ(static_cast<RingItem_t*>(dst->items->next)->object, owned);

  // First item owned: the items die with the source, their objects freed.
  Ring_t* src2 = MakeInts({5});
  ASSERT_EQ(RingAttachItem(src2, malloc(8), 1), ERR_OK);
  ASSERT_EQ(RingAttachItem(src2, &borrowed, kRingItemBorrowed), ERR_OK);
  ASSERT_EQ(RingMoveAll(&src2, &dst), ERR_OK);
  EXPECT_EQ(Values(dst), (std::vector<int>{1, 2, 3, 4, 5}));
  // Still the two items from the first move: the element 5 came over from src2, but its items did
  // not.
  EXPECT_EQ(BsListCount(dst->items), 2);
  RingDestroy(&dst);  // frees `owned`, leaves `borrowed`
}

// Nodes may move only between rings that share the same memory source and payload size, since the
// target later reuses and frees them as its own. Moving a ring into itself is refused too, and a
// refused move leaves both rings' values as they were.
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
  // The rings go before the arena, because inArena keeps its nodes in the arena's memory.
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
  // Unlike a full move, appending leaves the source as a valid, empty ring that still holds its
  // items, so the caller has to destroy both rings.
  EXPECT_EQ(RingCount(src), 0);
  EXPECT_NE(src->items, nullptr);
  EXPECT_EQ(dst->items, nullptr);
  RingDestroy(&src);
  RingDestroy(&dst);
}

TEST(Ring, InsertRingAfter) {
  Ring_t* target = MakeInts({1, 2, 3});
  Ring_t* src = MakeInts({7, 8});
  // The source is consumed: its elements go in order between the 1 and the 2, and the caller's
  // pointer becomes null.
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
  // Leaves {1, 2} and one spare. The spare's payload is not handed over, so the ring has to free
  // that one itself.
  ASSERT_EQ(RingRecycleNode(RingNodeAt(ring, 2), ring), ERR_OK);
  std::vector<void*> kept;
  // The addresses must be gathered before the destroy, since afterwards there is no ring left to
  // find them through.
  for (int i = 0; i < RingCount(ring); ++i) kept.push_back(RingDataAt(ring, i));
  RingDestroyKeepPayloads(&ring);
  EXPECT_EQ(ring, nullptr);
  EXPECT_EQ(*static_cast<int*>(kept[1]), 2);
  for (void* p : kept) free(p);
}

TEST(Ring, CreateWithFreeNodesReusesTheChain) {
  Ring_t* donor = MakeInts({1, 2});
  RingNode_t* chain = donor->nodes;
  // Detaches the two nodes from the donor, so destroying it leaves them alive for the new ring to
  // take over.
  donor->nodes = nullptr;
  RingDestroy(&donor);
  Ring_t* ring = nullptr;
  ASSERT_EQ(RingCreateWithFreeNodes(sizeof(int), &chain, &ring), ERR_OK);
  int v = 5;
  ASSERT_EQ(RingAdd(ring, &v), ERR_OK);
  // The head of the chain serves the first add. The second node stays spare and is freed with the
  // ring.
  EXPECT_EQ(RingNodeAt(ring, 0), chain);
  RingDestroy(&ring);
}

TEST(Ring, ArenaRingRefillTakesNothingFromTheArena) {
  Arena_t* arena = ArenaCreate("SBUFF MemPool", 1 << 16, 1 << 16);
  ASSERT_NE(arena, nullptr);
  Ring_t* ring = nullptr;
  ASSERT_EQ(RingCreateInArena(sizeof(Pt), arena, &ring), ERR_OK);
  // An arena ring has spare nodes from the moment it is created.
  EXPECT_NE(ring->freeNodes, nullptr);
  for (int i = 0; i < 100; ++i) {
    Pt p{double(i), 1, 2};
    ASSERT_EQ(RingAdd(ring, &p), ERR_OK);
  }
  // Measured after the ring has grown to 100 nodes. Clearing keeps them as spares, so the second
  // round of 100 adds must leave this figure unchanged.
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
  // A copy takes its memory from the same arena as its source, so it must not outlive that arena
  // either.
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
    // The value i + 1 keeps the first payload from being all zeros, which zeroed memory would
    // match by accident. Values stay distinct and nonzero for up to 255 payloads.
    std::fill(bytes.begin(), bytes.end(), static_cast<unsigned char>(i + 1));
    EXPECT_EQ(RingAdd(ring, bytes.data()), ERR_OK);
  }
  return ring;
}

// Here i is the index the payload had when it was filled, not its present position. After elements
// have been removed or reversed, callers pass the original index.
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
    // Removes the payloads filled with 5 and then 1, leaving seven. The add below brings the count
    // back to eight, with 0x77 in front.
    ASSERT_EQ(RingRecycleNode(RingNodeAt(ring, 4), ring), ERR_OK);
    ASSERT_EQ(RingRecycleNode(RingNodeAt(ring, 0), ring), ERR_OK);
    std::vector<unsigned char> bytes(static_cast<size_t>(size), 0x77);
    ASSERT_EQ(RingAddFirst(ring, bytes.data()), ERR_OK);
    RingReverse(ring);
    EXPECT_EQ(RingCount(ring), 8);
    // The reversal puts the last payload, original index 8, first and the 0x77 one at index 7.
    // Checking that one's final byte shows the copy reached the end of the payload.
    EXPECT_TRUE(Filled(RingDataAt(ring, 0), size, 8));
    EXPECT_EQ(static_cast<const unsigned char*>(RingDataAt(ring, 7))[size - 1], 0x77);
    Ring_t* other = MakeFilled(size, 2);
    ASSERT_EQ(RingMoveAll(&ring, &other), ERR_OK);
    EXPECT_EQ(ring, nullptr);
    // Eight elements join the two already there, and those keep their places, so index 1 still
    // holds other's second payload.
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
    // Original index 1 was recycled, so the kept payloads are originals 0, 2, 3, 4 and 5; position
    // 1 holds original 2 and position 4 holds original 5.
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
    // A node must form a circle of one before it can be appended to a chain; calloc alone would
    // leave both links null.
    node->next = node;
    node->prev = node;
    ASSERT_EQ(RingAppendNode(node, &chain), ERR_OK);
  }
  Ring_t* ring = nullptr;
  ASSERT_EQ(RingCreateWithFreeNodes(sizeof(Pt), &chain, &ring), ERR_OK);
  // Three of the five adds use the handmade nodes and the other two make the ring allocate its
  // own.
  for (int i = 0; i < 5; ++i) {
    const Pt p{double(i), 2, 3};
    ASSERT_EQ(RingAdd(ring, &p), ERR_OK);
  }
  EXPECT_EQ(RingNodeAt(ring, 0), chain);
  EXPECT_EQ(static_cast<Pt*>(RingDataAt(ring, 4))->x, 4.0);
  // Drops the 0 held by a handmade node; the next line drops the 4 held by one of the ring's own.
  // That leaves {1, 2, 3} and a spare of either make for the destroy to free.
  ASSERT_EQ(RingRecycleNode(RingNodeAt(ring, 0), ring), ERR_OK);
  ASSERT_EQ(RingRecycleNode(RingNodeAt(ring, 3), ring), ERR_OK);
  std::vector<void*> kept;
  for (int i = 0; i < RingCount(ring); ++i) kept.push_back(RingDataAt(ring, i));
  RingDestroyKeepPayloads(&ring);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(static_cast<Pt*>(kept[2])->x, 3.0);
  for (void* p : kept) free(p);
}

namespace {

// Payload sizes around the node's alignment, and one well past a page.
const int kLayoutSizes[] = {1, 7, 8, 24, 40, 41, 5000};

// A node and a payload of its own, as a caller builds them by hand.
RingNode_t* NodeApart(int size, unsigned char fill) {
  // Zeroed memory matters here: the layout field is not set by hand, and a node built this way is
  // expected to read as kRingNodeApart.
  RingNode_t* node = static_cast<RingNode_t*>(calloc(1, sizeof(RingNode_t)));
  if (node == nullptr) return nullptr;
  node->payload = calloc(1, static_cast<size_t>(size));
  if (node->payload == nullptr) {
    free(node);
    return nullptr;
  }
  memset(node->payload, fill, static_cast<size_t>(size));
  node->next = node;
  node->prev = node;
  return node;
}

// The node lies behind its whole payload, both aligned for what they hold.
void ExpectOneBlock(const RingNode_t* node, int size, size_t payloadAlign, int32_t layout) {
  // Besides the layout mark, checks that the node starts at the payload's end rounded up to the
  // node's alignment. With an alignment of 8 and a payload of 41 bytes, the node sits at offset
  // 48: past the payload, and with a gap of 7, less than the alignment.
  EXPECT_EQ(node->layout, layout);
  const uintptr_t payload = reinterpret_cast<uintptr_t>(node->payload);
  const uintptr_t at = reinterpret_cast<uintptr_t>(node);
  EXPECT_EQ(payload % payloadAlign, 0u);
  EXPECT_EQ(at % alignof(RingNode_t), 0u);
  EXPECT_GE(at, payload + static_cast<uintptr_t>(size));
  EXPECT_LT(at, payload + static_cast<uintptr_t>(size) + alignof(RingNode_t));
}

}  // namespace

// A node the ring makes is one block with its payload first, aligned for
// doubles, so writing a payload of doubles to its last byte leaves the node
// behind it whole.
TEST(Ring, NewNodesAreOneBlockWithThePayloadFirst) {
  for (int size : kLayoutSizes) {
    SCOPED_TRACE(size);
    Ring_t* ring = nullptr;
    ASSERT_EQ(RingCreateReserved(size, 2, &ring), ERR_OK);
    // Looks at a reserved node before any add. Two of the four adds below then use reserved nodes
    // and two make new ones, so both origins meet the same layout check.
    ExpectOneBlock(ring->freeNodes, size, alignof(std::max_align_t), kRingNodeOneBlock);
    std::vector<unsigned char> bytes(static_cast<size_t>(size), 0xA5);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(RingAdd(ring, bytes.data()), ERR_OK);
    for (int i = 0; i < 4; ++i) {
      RingNode_t* node = RingNodeAt(ring, i);
      ExpectOneBlock(node, size, alignof(std::max_align_t), kRingNodeOneBlock);
      double* d = static_cast<double*>(node->payload);
      // Writes as many whole doubles as fit: five for 41 bytes, none for 7. The first is 0.5 * 0 +
      // i, which is the value checked below.
      for (int k = 0; k < size / static_cast<int>(sizeof(double)); ++k) d[k] = 0.5 * k + i;
      if (size >= static_cast<int>(sizeof(double))) {
        EXPECT_EQ(d[0], double(i));
      }
    }
    EXPECT_EQ(RingCount(ring), 4);
    // Following the last node's link must lead back to the first. A payload write that spilled
    // into the node behind it could break this.
    EXPECT_EQ(RingNodeNext(RingLastNode(ring)), RingFirstNode(ring));
    RingDestroy(&ring);
  }
}

TEST(Ring, ArenaNodesAreOneArenaBlockWithThePayloadFirst) {
  Arena_t* arena = ArenaCreate("ring layout", 1 << 20, 1 << 16);
  ASSERT_NE(arena, nullptr);
  for (int size : kLayoutSizes) {
    SCOPED_TRACE(size);
    Ring_t* ring = nullptr;
    ASSERT_EQ(RingCreateInArena(size, arena, &ring), ERR_OK);
    std::vector<unsigned char> bytes(static_cast<size_t>(size), 0x3C);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(RingAdd(ring, bytes.data()), ERR_OK);
    // Measured around a single add, so the difference is what one element costs. The bound is an
    // upper one: an add served by a spare node takes nothing and passes as well.
    const uint64_t before = ArenaGetUsedSize(arena);
    ASSERT_EQ(RingAdd(ring, bytes.data()), ERR_OK);
    // One block for the node and its payload, nothing more.
    EXPECT_LE(ArenaGetUsedSize(arena) - before,
              static_cast<uint64_t>(size) + sizeof(RingNode_t) + alignof(RingNode_t) + kArenaAlign);
    for (int i = 0; i < 4; ++i) {
      const RingNode_t* node = RingNodeAt(ring, i);
      ExpectOneBlock(node, size, kArenaAlign, kRingNodeInArena);
      EXPECT_EQ(static_cast<const unsigned char*>(node->payload)[size - 1], 0x3C);
    }
    // Taken out and freed: an arena node is only dropped.
    RingNode_t* popped = nullptr;
    ASSERT_EQ(RingPopFirstNode(&popped, ring), ERR_OK);
    RingFreeNode(&popped);
    EXPECT_EQ(popped, nullptr);
    EXPECT_EQ(RingCount(ring), 3);
    // The ring is let go before the reset, which reclaims the memory its nodes lie in. The next
    // size then starts with an emptied arena.
    RingDestroy(&ring);
    ArenaReset(arena);
  }
  ArenaDestroy(&arena);
}

// Nodes taken out by every way there is are freed, payload and all, by one
// routine whatever their make; the sanitizers judge the frees.
TEST(Ring, FreeNodeFreesTakenNodesOfEitherMake) {
  // Both a null argument and a pointer to a null node are accepted and do nothing.
  RingFreeNode(nullptr);
  RingNode_t* none = nullptr;
  RingFreeNode(&none);
  EXPECT_EQ(none, nullptr);
  for (int size : kLayoutSizes) {
    SCOPED_TRACE(size);
    RingNode_t* chain = nullptr;
    // Two handmade nodes for six adds: elements 0 and 1 use them, and elements 2 to 5 get nodes
    // the ring makes.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(RingAppendNode(NodeApart(size, 0), &chain), ERR_OK);
    Ring_t* ring = nullptr;
    ASSERT_EQ(RingCreateWithFreeNodes(size, &chain, &ring), ERR_OK);
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    for (int i = 0; i < 6; ++i) {
      std::fill(bytes.begin(), bytes.end(), static_cast<unsigned char>(i + 1));
      ASSERT_EQ(RingAdd(ring, bytes.data()), ERR_OK);
    }
    // The two nodes made apart serve first, then the ring's own.
    EXPECT_EQ(RingNodeAt(ring, 1)->layout, kRingNodeApart);
    EXPECT_EQ(RingNodeAt(ring, 2)->layout, kRingNodeOneBlock);

    RingNode_t* popped = nullptr;  // made apart
    ASSERT_EQ(RingPopFirstNode(&popped, ring), ERR_OK);
    // Taking a node out leaves its payload readable; both are released only by the free that
    // follows.
    EXPECT_TRUE(Filled(popped->payload, size, 0));
    RingFreeNode(&popped);
    EXPECT_EQ(popped, nullptr);
    // With original 0 popped, the ring holds originals 1 to 5, so index 1 is original 2, the first
    // one-block node.
    RingNode_t* unlinked = RingNodeAt(ring, 1);  // one block
    ASSERT_EQ(RingUnlinkNode(unlinked, ring), ERR_OK);
    EXPECT_TRUE(Filled(unlinked->payload, size, 2));
    RingFreeNode(&unlinked);
    RingNode_t* removed = RingNodeAt(ring, 0);  // made apart
    ASSERT_EQ(RingRemoveNode(removed, ring), ERR_OK);
    RingFreeNode(&removed);
    // Originals 3, 4 and 5 remain, and this takes 5. The last two, 3 and 4, are what the checks at
    // the end expect.
    RingNode_t* last = RingLastNode(ring);  // one block
    ASSERT_EQ(RingRemoveNode(last, ring), ERR_OK);
    RingFreeNode(&last);
    // A node fresh from the ring is the caller's until it is linked, so it must be freed here; the
    // count below does not include it.
    RingNode_t* fresh = RingNewNode(ring);  // never linked
    ASSERT_NE(fresh, nullptr);
    RingFreeNode(&fresh);

    ASSERT_EQ(RingCount(ring), 2);
    EXPECT_TRUE(Filled(RingDataAt(ring, 0), size, 3));
    EXPECT_TRUE(Filled(RingDataAt(ring, 1), size, 4));
    RingDestroy(&ring);
  }
}

// Element payloads kept past the ring are each freed alone with free(),
// whether their node was made apart or in one block with them; spare nodes
// of both makes go with the ring.
TEST(Ring, KeptPayloadsOfMixedNodesAreFreedAlone) {
  for (int size : kLayoutSizes) {
    SCOPED_TRACE(size);
    RingNode_t* chain = nullptr;
    // The fill 0xEE differs from the values 1 to 7 written later, so a reused payload that an add
    // failed to overwrite would show.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(RingAppendNode(NodeApart(size, 0xEE), &chain), ERR_OK);
    Ring_t* ring = nullptr;
    ASSERT_EQ(RingCreateWithFreeNodes(size, &chain, &ring), ERR_OK);
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    for (int i = 0; i < 7; ++i) {
      std::fill(bytes.begin(), bytes.end(), static_cast<unsigned char>(i + 1));
      ASSERT_EQ(RingAdd(ring, bytes.data()), ERR_OK);
    }
    // A spare of each make.
    ASSERT_EQ(RingRecycleNode(RingNodeAt(ring, 1), ring), ERR_OK);
    // The ring holds originals 0, 2, 3, 4, 5 and 6 by now, so index 4 is original 5, a one-block
    // node. The one recycled before it, original 1, was handmade.
    ASSERT_EQ(RingRecycleNode(RingNodeAt(ring, 4), ring), ERR_OK);
    std::vector<void*> kept;
    for (int i = 0; i < RingCount(ring); ++i) kept.push_back(RingDataAt(ring, i));
    RingDestroyKeepPayloads(&ring);
    EXPECT_EQ(ring, nullptr);
    ASSERT_EQ(kept.size(), 5u);
    // The original indices that survive, in ring order, once 1 and 5 have been recycled.
    const int values[] = {0, 2, 3, 4, 6};
    for (size_t k = 0; k < kept.size(); ++k) EXPECT_TRUE(Filled(kept[k], size, values[k]));
    for (void* p : kept) free(p);
  }
}

namespace {

// A model of a heap ring: its payloads in order, each as bytes.
using Model = std::vector<std::vector<unsigned char>>;

// Byte k is tag * 31 + k modulo 256, so tag 1 gives 31, 32, 33 and tag 2 gives 62, 63, 64. The
// first byte alone tells apart up to 256 consecutive tags, which keeps even one-byte payloads
// distinct within a round.
std::vector<unsigned char> Bytes(int size, unsigned tag) {
  std::vector<unsigned char> b(static_cast<size_t>(size));
  for (size_t k = 0; k < b.size(); ++k) b[k] = static_cast<unsigned char>(tag * 31u + k);
  return b;
}

// The counts are compared first, so the loop does not ask for an element the ring lacks. A failing
// ASSERT leaves only this helper; the calling test runs on.
void ExpectMatches(const Ring_t* ring, const Model& model, int size) {
  ASSERT_EQ(RingCount(ring), static_cast<int>(model.size()));
  for (size_t i = 0; i < model.size(); ++i) {
    ASSERT_EQ(memcmp(RingDataAt(ring, static_cast<int>(i)), model[i].data(), static_cast<size_t>(size)), 0) << i;
  }
}

}  // namespace

// Random runs of every operation that adds, takes out, frees or moves nodes,
// on two rings whose nodes are of both makes, judged element by element
// against plain vectors; the sanitizers judge every free.
TEST(Ring, MixedNodesMovedBetweenRingsAgreeWithAModel) {
  // A fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937 rng(20261214);
  for (int round = 0; round < 60; ++round) {
    // Cycles through the seven sizes, so 60 rounds use every size at least eight times.
    const int size = kLayoutSizes[static_cast<size_t>(round) % std::size(kLayoutSizes)];
    SCOPED_TRACE(round);
    Ring_t* rings[2] = {nullptr, nullptr};
    Model models[2];
    for (int r = 0; r < 2; ++r) {
      RingNode_t* chain = nullptr;
      // Between zero and three handmade nodes; with zero the chain is null, which the creation
      // below must accept.
      const int apart = static_cast<int>(rng() % 4);
      for (int i = 0; i < apart; ++i) ASSERT_EQ(RingAppendNode(NodeApart(size, 0), &chain), ERR_OK);
      ASSERT_EQ(RingCreateWithFreeNodes(size, &chain, &rings[r]), ERR_OK);
    }
    unsigned tag = 0;
    for (int step = 0; step < 80; ++step) {
      const int r = static_cast<int>(rng() % 2);
      // A copy of the pointer as it stands when the step begins. Case 10 replaces rings[r], after
      // which this one must not be used.
      Ring_t* ring = rings[r];
      Model& model = models[r];
      Ring_t* other = rings[1 - r];
      Model& otherModel = models[1 - r];
      const int n = static_cast<int>(model.size());
      // A valid index whenever the ring has elements. The test for zero avoids a remainder by
      // zero, and the cases that use the index check n as well.
      const int at = n == 0 ? 0 : static_cast<int>(rng() % static_cast<unsigned>(n));
      switch (rng() % 12) {
        // Two of the twelve outcomes append, which helps the rings grow against the cases that
        // take elements out.
        case 0:
        case 1: {
          const auto b = Bytes(size, ++tag);
          ASSERT_EQ(RingAdd(ring, b.data()), ERR_OK);
          model.push_back(b);
          break;
        }
        case 2: {
          const auto b = Bytes(size, ++tag);
          ASSERT_EQ(RingAddFirst(ring, b.data()), ERR_OK);
          model.insert(model.begin(), b);
          break;
        }
        case 3:
          if (n > 0) {
            const auto b = Bytes(size, ++tag);
            ASSERT_EQ(RingInsertAfter(RingNodeAt(ring, at), ring, b.data()), ERR_OK);
            model.insert(model.begin() + at + 1, b);
          }
          break;
        case 4:
          if (n > 0) {
            ASSERT_EQ(RingRecycleNode(RingNodeAt(ring, at), ring), ERR_OK);
            model.erase(model.begin() + at);
          }
          break;
        case 5:
          if (n > 0) {
            RingNode_t* node = RingNodeAt(ring, at);
            ASSERT_EQ(RingUnlinkNode(node, ring), ERR_OK);
            // Unlinking passes the node to the caller, so it has to be freed here, payload
            // included.
            RingFreeNode(&node);
            model.erase(model.begin() + at);
          }
          break;
        case 6:
          if (n > 0) {
            RingNode_t* node = nullptr;
            ASSERT_EQ(RingPopFirstNode(&node, ring), ERR_OK);
            // The caller's node, linked into the other ring.
            if (other->nodes == nullptr) {
              // The popped node becomes the head of an empty ring directly, which relies on the
              // pop leaving it linked to itself.
              other->nodes = node;
            } else {
              ASSERT_EQ(RingLinkAfter(node, RingLastNode(other)), ERR_OK);
            }
            otherModel.push_back(model.front());
            model.erase(model.begin());
          }
          break;
        case 7:
          // The other ring is the source here: its elements go to the end of this one, and it
          // stays in use as an empty ring.
          ASSERT_EQ(RingAppendRing(other, ring), ERR_OK);
          model.insert(model.end(), otherModel.begin(), otherModel.end());
          otherModel.clear();
          break;
        case 8:
          // Splitting at index 0 makes no new ring, and the check below expects one, so only later
          // positions are tried.
          if (n > 1 && at > 0) {
            RingNode_t* node = RingNodeAt(ring, at);
            Ring_t* tail = nullptr;
            ASSERT_EQ(RingSplitAt(&node, ring, &tail), ERR_OK);
            ASSERT_NE(tail, nullptr);
            // Taken before the resize cuts these entries off. With five elements and at equal to
            // 2, the tail gets entries 2 to 4 and the model keeps the first two.
            Model tailModel(model.begin() + at, model.end());
            model.resize(static_cast<size_t>(at));
            ExpectMatches(tail, tailModel, size);
            // Inserting needs an element to insert after, so an empty other ring sends the tail to
            // be destroyed instead. Either way the tail pointer must end up null.
            if (rng() % 2 == 0 && RingCount(other) > 0) {
              const int anchor = static_cast<int>(rng() % static_cast<unsigned>(RingCount(other)));
              ASSERT_EQ(RingInsertRingAfter(&tail, RingNodeAt(other, anchor), other), ERR_OK);
              otherModel.insert(otherModel.begin() + anchor + 1, tailModel.begin(), tailModel.end());
            } else {
              RingDestroy(&tail);
            }
            EXPECT_EQ(tail, nullptr);
          }
          break;
        case 9:
          // The nodes stay with the ring as spares, so later adds reuse nodes of both makes.
          ASSERT_EQ(RingClear(ring), ERR_OK);
          model.clear();
          break;
        case 10: {
          // The whole ring goes into the other; a fresh one takes its place.
          ASSERT_EQ(RingMoveAll(&rings[r], &rings[1 - r]), ERR_OK);
          ASSERT_EQ(rings[r], nullptr);
          otherModel.insert(otherModel.end(), model.begin(), model.end());
          model.clear();
          // The move consumed the ring, and later steps need two, so an empty one takes its slot.
          ASSERT_EQ(RingCreate(size, &rings[r]), ERR_OK);
          break;
        }
        default:
          if (n > 0) {
            const auto b = Bytes(size, ++tag);
            // Replaces the bytes in place, with no node added or taken out, so the model changes a
            // single entry.
            RingSetData(RingNodeAt(ring, at), ring, b.data());
            model[static_cast<size_t>(at)] = b;
          }
          break;
      }
      // Both rings are compared after each step, since several operations change the two at once.
      // The pointers are read from the array again because a step may have replaced one.
      ExpectMatches(rings[0], models[0], size);
      ExpectMatches(rings[1], models[1], size);
    }
    // One ring hands its payloads over, the other frees them.
    std::vector<void*> kept;
    for (int i = 0; i < RingCount(rings[0]); ++i) kept.push_back(RingDataAt(rings[0], i));
    RingDestroyKeepPayloads(&rings[0]);
    for (size_t i = 0; i < kept.size(); ++i) {
      EXPECT_EQ(memcmp(kept[i], models[0][i].data(), static_cast<size_t>(size)), 0);
      // Freed one by one whatever make their nodes were; the ring and its spare nodes are already
      // gone, so a payload still tied to them would show up here.
      free(kept[i]);
    }
    RingDestroy(&rings[1]);
  }
}
