// Sequential walks over block arrays reach every slot a block holds, not only
// the used ones: a spare slot between count and capacity reads as zero, and
// only a block that does not exist yields null.
#include "base/darray.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(DArrayWalk, NextElementReachesSpareSlotsOfExistingBlocks) {
  DArray_t* a = nullptr;
  ASSERT_EQ(DArrayCreate(sizeof(int64_t), 4, &a), ERR_OK);
  const int64_t v = 7;
  ASSERT_EQ(DArrayAppend(&v, a), ERR_OK);
  ASSERT_EQ(DArrayGrow(a), ERR_OK);  // capacity 8, count 1
  ASSERT_EQ(a->capacity, 8);

  void* p = DArrayGetElement(a, 0);
  for (int i = 1; i < a->capacity; ++i) {
    void* next = DArrayNextElement(a, i, p);
    ASSERT_NE(next, nullptr) << "slot " << i;
    EXPECT_EQ(*static_cast<int64_t*>(next), 0) << "slot " << i;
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
  EXPECT_EQ(DArrayPtrNextSlot(a, 3, slot), nullptr);
  DArrayPtrFree(a);
}
