/*
 * Exercises a block-based growable array in two forms: one stores elements by value, the other
 * stores pointers. Storage is added a whole block at a time, so capacity moves in multiples of the
 * per-block count while existing elements stay where they are. The tests lean on that: they hold
 * raw addresses across appends, clears and sorts and read through them again. Sequential walks
 * pass the previous address back in, and are compared with indexed access. An array that was
 * created is freed at the end of its test.
 */
#include "base/darray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

struct Cell {
  int32_t key;
  int32_t tag;
  double weight;
};

// Returns a negative, zero or positive difference for the sort. Plain subtraction is enough
// because the keys here are small; keys far apart in the int32_t range would overflow.
int CompareCells(const void* a, const void* b) {
  return static_cast<const Cell*>(a)->key - static_cast<const Cell*>(b)->key;
}

// Collects the keys in array order. The address from one step is the starting point of the next,
// with null for index 0, so the indices must be visited in ascending order without gaps.
std::vector<int> Keys(const DArray_t* a) {
  std::vector<int> keys;
  void* p = nullptr;
  for (int i = 0; i < a->count; ++i) {
    p = DArrayNextElement(a, i, p);
    keys.push_back(static_cast<Cell*>(p)->key);
    EXPECT_EQ(p, DArrayGetElement(a, i));  // sequential and random access agree
  }
  return keys;
}

}  // namespace

TEST(DArray, ElementsKeepTheirAddressesAcrossGrowth) {
  DArray_t* a = nullptr;
  ASSERT_EQ(DArrayCreate(sizeof(Cell), 4, &a), ERR_OK);
  EXPECT_EQ(a->capacity, 4);
  std::vector<void*> addresses;
  for (int i = 0; i < 4; ++i) {
    Cell c{i, 0, 0};
    ASSERT_EQ(DArrayAppend(&c, a), ERR_OK);
    addresses.push_back(DArrayGetElement(a, i));
  }
  Cell c{4, 0, 0};
  ASSERT_EQ(DArrayAppend(&c, a), ERR_OK);  // perBlock + 1: exactly one more block
  EXPECT_EQ(a->capacity, 8);
  EXPECT_EQ(BsListCount(a->blocks), 2);
  for (int i = 5; i < 103; ++i) {
    c.key = i;
    ASSERT_EQ(DArrayAppend(&c, a), ERR_OK);
  }
  // These addresses were taken while only the first block existed. Reading through them after 99
  // more appends works only if growth never moves an element.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(DArrayGetElement(a, i), addresses[i]);
    EXPECT_EQ(static_cast<Cell*>(addresses[i])->key, i);
  }
  std::vector<int> expect(103);
  for (int i = 0; i < 103; ++i) expect[i] = i;
  EXPECT_EQ(Keys(a), expect);
  EXPECT_EQ(a->highWater, 103);
  // 103 elements at four per block round up to 26 blocks, and the size counts whole blocks,
  // including the one unused slot.
  EXPECT_EQ(DArrayMemorySize(a), 32u + 26u * (4u * sizeof(Cell) + 24u));
  DArrayFree(a);
}

TEST(DArray, AccessOutsideCountIsNull) {
  DArray_t* a = nullptr;
  ASSERT_EQ(DArrayCreate(sizeof(Cell), 10, &a), ERR_OK);
  Cell c{1, 2, 3};
  ASSERT_EQ(DArrayAppend(&c, a), ERR_OK);
  EXPECT_EQ(DArrayGetElement(a, 1), nullptr);  // index == count, capacity larger
  EXPECT_EQ(DArrayGetElement(a, -1), nullptr);
  EXPECT_EQ(DArrayNextElement(a, 10, nullptr), nullptr);  // no second block
  EXPECT_EQ(DArrayGetElement(nullptr, 0), nullptr);
  EXPECT_EQ(DArrayMemorySize(nullptr), 0u);
  DArrayFree(a);
  DArrayFree(nullptr);
}

TEST(DArray, CreateRefusesBadSizes) {
  DArray_t* a = nullptr;
  EXPECT_EQ(DArrayCreate(8, 0, &a), ERR_BAD_ARG);
  EXPECT_EQ(DArrayCreate(0, 8, &a), ERR_BAD_ARG);
  DArrayPtr_t* p = nullptr;
  EXPECT_EQ(DArrayPtrCreate(-1, &p), ERR_BAD_ARG);
  // A refused create leaves the output pointer null, so there is nothing to free.
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(p, nullptr);
}

TEST(DArray, ClearKeepsTheBlocksForReuse) {
  DArray_t* a = nullptr;
  ASSERT_EQ(DArrayCreate(sizeof(Cell), 3, &a), ERR_OK);
  for (int i = 0; i < 7; ++i) {
    Cell c{i, 1, 1.0};
    ASSERT_EQ(DArrayAppend(&c, a), ERR_OK);
  }
  // Seven elements at three per block occupy three blocks, hence the capacity of 9 that must
  // survive the clear. This address is read while count is 0, which is valid only because the
  // blocks are kept.
  void* first = DArrayGetElement(a, 0);
  DArrayClear(a);
  EXPECT_EQ(a->count, 0);
  EXPECT_EQ(a->highWater, 0);
  EXPECT_EQ(a->capacity, 9);
  EXPECT_EQ(static_cast<Cell*>(first)->tag, 0);  // zeroed
  Cell c{42, 0, 0};
  ASSERT_EQ(DArrayAppend(&c, a), ERR_OK);
  EXPECT_EQ(DArrayGetElement(a, 0), first);
  DArrayClear(nullptr);
  DArrayFree(a);
}

TEST(DArray, SwapAndSelectionSort) {
  DArray_t* a = nullptr;
  ASSERT_EQ(DArrayCreate(sizeof(Cell), 3, &a), ERR_OK);
  // Eight elements spread over three blocks, so sorting has to move elements across block
  // boundaries. 3 and 5 occur twice; only keys are compared afterwards, so equal elements may end
  // in either order.
  const std::vector<int> keys = {5, 3, 9, 3, 1, 8, 0, 5};
  for (size_t i = 0; i < keys.size(); ++i) {
    Cell c{keys[i], static_cast<int32_t>(i), 0};
    ASSERT_EQ(DArrayAppend(&c, a), ERR_OK);
  }
  EXPECT_EQ(DArraySwap(a, 0, 8), ERR_BAD_ARG);  // j == count
  EXPECT_EQ(DArraySwap(a, 2, 2), ERR_OK);
  ASSERT_EQ(DArraySwap(a, 0, 7), ERR_OK);
  ASSERT_EQ(DArraySort(CompareCells, a), ERR_OK);
  std::vector<int> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(Keys(a), sorted);
  EXPECT_EQ(DArraySort(CompareCells, nullptr), ERR_EMPTY);
  DArrayFree(a);
}

namespace {
int g_things[20];
// Receives the stored pointers themselves, not the addresses of the slots holding them, so one
// dereference reaches the int.
int ComparePointees(const void* a, const void* b) {
  return *static_cast<const int*>(a) - *static_cast<const int*>(b);
}
}  // namespace

TEST(DArrayPtr, AppendGetSetSwapSort) {
  DArrayPtr_t* a = nullptr;
  ASSERT_EQ(DArrayPtrCreate(4, &a), ERR_OK);
  EXPECT_EQ(DArrayPtrAppend(nullptr, a), ERR_BAD_ARG);
  for (int i = 0; i < 10; ++i) {
    g_things[i] = 100 - i;
    ASSERT_EQ(DArrayPtrAppend(&g_things[i], a), ERR_OK);
  }
  EXPECT_EQ(a->capacity, 12);
  // Kept to show later that sorting and clearing change what the slot holds but not where the slot
  // is.
  void** firstSlot = DArrayPtrNextSlot(a, 0, nullptr);
  EXPECT_EQ(DArrayPtrGet(a, 9), &g_things[9]);
  EXPECT_EQ(DArrayPtrGet(a, 10), nullptr);
  DArrayPtrSetAt(a, 10, &g_things[11]);  // outside count: nothing
  DArrayPtrSetAt(a, 9, &g_things[12]);
  // Written after the pointer was stored: the array holds the address, so the sort sees 50 and not
  // an earlier value.
  g_things[12] = 50;
  EXPECT_EQ(DArrayPtrGet(a, 9), &g_things[12]);
  ASSERT_EQ(DArrayPtrSwap(a, 0, 9), ERR_OK);
  EXPECT_EQ(DArrayPtrSwap(a, 0, 10), ERR_BAD_ARG);
  ASSERT_EQ(DArrayPtrSort(ComparePointees, a), ERR_OK);
  // Lower than the values in use, which are 50 and 92 to 100, so the first comparison passes.
  int previous = -1;
  void** slot = nullptr;
  for (int i = 0; i < a->count; ++i) {
    slot = DArrayPtrNextSlot(a, i, slot);
    const int v = *static_cast<int*>(*slot);
    EXPECT_LE(previous, v);
    previous = v;
  }
  EXPECT_EQ(DArrayPtrNextSlot(a, 0, nullptr), firstSlot);
  EXPECT_EQ(DArrayPtrMemorySize(a), 32u + 3u * (4u * 8u + 24u));
  DArrayPtrClear(a);
  EXPECT_EQ(a->count, 0);
  EXPECT_EQ(*firstSlot, nullptr);
  DArrayPtrFree(a);
}

// Sequential walks over block arrays reach every slot a block holds, not only
// the used ones: a spare slot between count and capacity reads as zero, and
// only a block that does not exist yields null.
TEST(DArrayWalk, NextElementReachesSpareSlotsOfExistingBlocks) {
  DArray_t* a = nullptr;
  ASSERT_EQ(DArrayCreate(sizeof(int64_t), 4, &a), ERR_OK);
  const int64_t v = 7;
  ASSERT_EQ(DArrayAppend(&v, a), ERR_OK);
  // Adds a block without adding an element, which leaves slots 1 to 7 spare.
  ASSERT_EQ(DArrayGrow(a), ERR_OK);  // capacity 8, count 1
  ASSERT_EQ(a->capacity, 8);

  void* p = DArrayGetElement(a, 0);
  for (int i = 1; i < a->capacity; ++i) {
    void* next = DArrayNextElement(a, i, p);
    ASSERT_NE(next, nullptr) << "slot " << i;
    EXPECT_EQ(*static_cast<int64_t*>(next), 0) << "slot " << i;
    // Neighbours are adjacent only inside a block. Slot 4 opens the second block, so its distance
    // from slot 3 is not checked.
    if (i % 4 != 0) {
      EXPECT_EQ(static_cast<uint8_t*>(next), static_cast<uint8_t*>(p) + sizeof(int64_t));
    }
    p = next;
  }
  // The first slot of the second block is found at the boundary without a
  // previous address.
  EXPECT_NE(DArrayNextElement(a, 4, nullptr), nullptr);
  // No third block.
  EXPECT_EQ(DArrayNextElement(a, 8, p), nullptr);
  EXPECT_EQ(DArrayNextElement(a, -1, nullptr), nullptr);
  EXPECT_EQ(DArrayNextElement(nullptr, 0, nullptr), nullptr);
  DArrayFree(a);
}

TEST(DArrayWalk, NextSlotReachesSpareSlotsOfExistingBlocks) {
  DArrayPtr_t* a = nullptr;
  ASSERT_EQ(DArrayPtrCreate(3, &a), ERR_OK);
  int thing = 1;
  ASSERT_EQ(DArrayPtrAppend(&thing, a), ERR_OK);
  ASSERT_EQ(a->capacity, 3);

  void** slot = DArrayPtrNextSlot(a, 0, nullptr);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(*slot, &thing);
  for (int i = 1; i < 3; ++i) {
    void** next = DArrayPtrNextSlot(a, i, slot);
    ASSERT_EQ(next, slot + 1) << "slot " << i;
    EXPECT_EQ(*next, nullptr);
    slot = next;
  }
  // Index 3 equals the capacity, so a valid previous slot must not be stepped past the end of its
  // block.
  EXPECT_EQ(DArrayPtrNextSlot(a, 3, slot), nullptr);
  DArrayPtrFree(a);
}
