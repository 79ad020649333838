/*
 * Tests the growable array of fixed-size elements and its counterpart for pointers. Small helpers
 * build an array from a list of numbers and read it back as one, so a test can state the expected
 * contents before and after an operation. Beside the contents, the tests watch the bookkeeping:
 * count, capacity, the high-water mark of slots used, and the rule that slots past the count read
 * as zero or null. Refused calls are checked by their return code and, in some tests, by the
 * traces that a hook collects in a global list.
 */
#include "base/array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One reported error. The source is copied into a string, so the record does not depend on how
// long the reporter's text lives.
struct Trace {
  int32_t code;
  std::string source;
};
std::vector<Trace> g_traces;
// The hook is a plain function without a context argument, which is why the traces go to a global.
void Record(int32_t code, const char* source, int32_t) { g_traces.push_back({code, source}); }

// Installs the trace recorder for one test and removes it again.
struct TraceScope {
  // Clearing comes before the hook is set, so counts and positions in the list refer to this test
  // alone.
  TraceScope() {
    g_traces.clear();
    ErrorTraceSetHook(Record);
  }
  // Runs even when an ASSERT leaves the test early, so later tests do not go on recording.
  ~TraceScope() { ErrorTraceSetHook(nullptr); }
};

struct Elem {
  int32_t key;
  double value;
};

// Reads only the first count elements; spare slots do not show up here and need SparesAreZero.
std::vector<int> Keys(const Array_t* a) {
  std::vector<int> keys;
  for (int i = 0; i < ArrayCount(a); ++i) keys.push_back(static_cast<const Elem*>(ArrayAt(a, i))->key);
  return keys;
}

// Builds an array that the caller must release with ArrayFree. The value is half the key, so key
// 14 carries 7.0. The checks are EXPECT because gtest's ASSERT macros can't be used in a function
// that returns a value.
Array_t* MakeArray(std::vector<int> keys, int capacity = 4, int growStep = 3) {
  Array_t* a = nullptr;
  EXPECT_EQ(ArrayCreate(sizeof(Elem), capacity, growStep, &a), ERR_OK);
  for (int k : keys) {
    Elem e{k, k * 0.5};
    EXPECT_EQ(ArrayAdd(&e, a), ERR_OK);
  }
  return a;
}

// Checks whole slots from count to capacity byte by byte, so padding inside an element counts too.
// It relies on ArrayAt accepting indexes past the count as long as they are below the capacity. A
// full array has no spares and passes.
bool SparesAreZero(const Array_t* a) {
  for (int i = a->count; i < a->capacity; ++i) {
    const uint8_t* p = static_cast<const uint8_t*>(ArrayAt(a, i));
    for (int b = 0; b < a->elemSize; ++b)
      if (p[b] != 0) return false;
  }
  return true;
}

// Subtracting the two comparisons gives -1, 0 or 1 and can't overflow, as ka - kb could for keys
// far apart.
int CompareKeys(const void* a, const void* b) {
  const int ka = static_cast<const Elem*>(a)->key, kb = static_cast<const Elem*>(b)->key;
  return (ka > kb) - (ka < kb);
}

}  // namespace

TEST(Array, CreateRefusesBadSizesAndLeavesOutputAlone) {
  TraceScope scope;
  // An address that is never read through: it only shows whether a refused create wrote to its
  // output.
  Array_t* sentinel = reinterpret_cast<Array_t*>(0x1);
  Array_t* out = sentinel;
  EXPECT_EQ(ArrayCreate(0, 5, 5, &out), ERR_BAD_ARG);
  EXPECT_EQ(ArrayCreate(4, 0, 5, &out), ERR_BAD_ARG);
  EXPECT_EQ(ArrayCreate(4, 5, 5, nullptr), ERR_BAD_ARG);
  // A buffer beyond what the int byte counts can report is never allocated.
  EXPECT_EQ(ArrayCreate(1 << 16, 1 << 16, 5, &out), ERR_NO_MEMORY);
  EXPECT_EQ(out, sentinel);
  ASSERT_FALSE(g_traces.empty());
  // The first trace belongs to the first refusal, the element size of 0.
  EXPECT_EQ(g_traces[0].source, "src/array");
}

// One row: the starting capacity and step, how many elements are added, and the capacity this
// should lead to.
struct GrowthCase {
  int capacity;
  int growStep;
  int adds;
  int expectCapacity;
};

class ArrayGrowth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(ArrayGrowth, GrowsLinearlyByTheStepAndKeepsSparesZero) {
  const GrowthCase c = GetParam();
  Array_t* a = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(Elem), c.capacity, c.growStep, &a), ERR_OK);
  for (int i = 0; i < c.adds; ++i) {
    Elem e{i, 1.0};
    ASSERT_EQ(ArrayAdd(&e, a), ERR_OK);
  }
  EXPECT_EQ(a->capacity, c.expectCapacity);
  EXPECT_EQ(a->count, c.adds);
  // Nothing is removed here, so the high-water mark equals the count.
  EXPECT_EQ(a->highWater, c.adds);
  EXPECT_EQ(ArraySizeBytes(a), c.adds * static_cast<int>(sizeof(Elem)));
  EXPECT_EQ(ArrayCapacityBytes(a), c.expectCapacity * static_cast<int>(sizeof(Elem)));
  EXPECT_TRUE(SparesAreZero(a));
  for (int i = 0; i < c.adds; ++i) EXPECT_EQ(static_cast<Elem*>(ArrayAt(a, i))->key, i);
  ArrayFree(a);
}

// The capacity rises by one step whenever an add finds the array full. With step 2, eight adds
// take it 3, 5, 7, 9; with the default step, seven adds take it 1, 6, 11.
INSTANTIATE_TEST_SUITE_P(Table, ArrayGrowth,
                         ::testing::Values(GrowthCase{1, 0, 2, 6},      // default step 5
                                           GrowthCase{1, -3, 7, 11},    // negative step also 5
                                           GrowthCase{10, 10, 10, 10},  // exactly full: no growth
                                           GrowthCase{10, 10, 11, 20}, GrowthCase{3, 2, 8, 9},
                                           GrowthCase{100, 100, 250, 300}));

TEST(Array, AtReadsSparesAsZeroAndRefusesOutsideCapacity) {
  Array_t* a = MakeArray({1, 2}, 4);
  // Index 3 is past the count of 2 but inside the capacity of 4, so it gives a zeroed slot and not
  // null.
  const Elem* spare = static_cast<const Elem*>(ArrayAt(a, 3));
  ASSERT_NE(spare, nullptr);
  EXPECT_EQ(spare->key, 0);
  EXPECT_EQ(ArrayAt(a, 4), nullptr);
  EXPECT_EQ(ArrayAt(a, -1), nullptr);
  EXPECT_EQ(ArrayAt(nullptr, 0), nullptr);
  ArrayFree(a);
}

// The index means something different for each op: the element to remove for RemoveAt, the last
// one to go for RemoveFirst, the new count for Truncate.
struct RemovalCase {
  const char* what;
  int op;  // 0 RemoveAt, 1 RemoveFirst, 2 Truncate
  int index;
  ErrorKind rc;
  std::vector<int> keys;
  int highWater;
};

class ArrayRemoval : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(ArrayRemoval, RemovesInOrderAndZeroesVacatedSlots) {
  const RemovalCase c = GetParam();
  // Five elements in a capacity of 5 leave no spares at first, so the zero check after a removal
  // looks at exactly the slots it vacated.
  Array_t* a = MakeArray({10, 11, 12, 13, 14}, 5, 5);
  ErrorKind rc = ERR_OK;
  switch (c.op) {
    case 0: rc = ArrayRemoveAt(a, c.index); break;
    case 1: rc = ArrayRemoveFirst(a, c.index); break;
    default: rc = ArrayTruncate(a, c.index); break;
  }
  EXPECT_EQ(rc, c.rc) << c.what;
  EXPECT_EQ(Keys(a), c.keys) << c.what;
  EXPECT_EQ(a->highWater, c.highWater) << c.what;
  EXPECT_TRUE(SparesAreZero(a)) << c.what;
  // The old last slot reads as a zero element after any removal.
  if (rc == ERR_OK) {
    // This slot held 7.0, the value stored with key 14, so reading 0.0 shows that it was cleared
    // and not just left behind the count.
    EXPECT_EQ(static_cast<Elem*>(ArrayAt(a, 4))->value, 0.0) << c.what;
  }
  ArrayFree(a);
}

// RemoveFirst with index 1 takes two elements, 10 and 11. Removals keep the high-water mark at 5,
// except that RemoveFirst resets it to 0 when it empties the array; Truncate to 0 does not.
// Truncate accepts only a count below the current one, and refused calls leave the contents as
// they were.
INSTANTIATE_TEST_SUITE_P(
    Table, ArrayRemoval,
    ::testing::Values(RemovalCase{"remove first element", 0, 0, ERR_OK, {11, 12, 13, 14}, 5},
                      RemovalCase{"remove middle", 0, 2, ERR_OK, {10, 11, 13, 14}, 5},
                      RemovalCase{"remove last", 0, 4, ERR_OK, {10, 11, 12, 13}, 5},
                      RemovalCase{"remove at count", 0, 5, ERR_BAD_ARG, {10, 11, 12, 13, 14}, 5},
                      RemovalCase{"remove at -1", 0, -1, ERR_BAD_ARG, {10, 11, 12, 13, 14}, 5},
                      RemovalCase{"remove first two", 1, 1, ERR_OK, {12, 13, 14}, 5},
                      RemovalCase{"remove first all clears", 1, 4, ERR_OK, {}, 0},
                      RemovalCase{"remove first beyond", 1, 5, ERR_BAD_ARG, {10, 11, 12, 13, 14}, 5},
                      RemovalCase{"truncate to 2", 2, 2, ERR_OK, {10, 11}, 5},
                      RemovalCase{"truncate to 0 keeps highWater", 2, 0, ERR_OK, {}, 5},
                      RemovalCase{"truncate to count refused", 2, 5, ERR_BAD_ARG, {10, 11, 12, 13, 14}, 5},
                      RemovalCase{"truncate negative", 2, -1, ERR_BAD_ARG, {10, 11, 12, 13, 14}, 5}));

TEST(Array, InsertAtShiftsUpAndAcceptsOnlyZeroToCount) {
  Array_t* a = MakeArray({1, 2, 3}, 3, 2);
  Elem e{9, 0};
  EXPECT_EQ(ArrayInsertAt(&e, 1, a), ERR_OK);  // full: grows first
  EXPECT_EQ(Keys(a), (std::vector<int>{1, 9, 2, 3}));
  EXPECT_EQ(a->capacity, 5);
  e.key = 8;
  EXPECT_EQ(ArrayInsertAt(&e, 4, a), ERR_OK);  // index == count appends
  // The count is 5 by now, so 5 would still append and 6 is the first index that would leave a
  // gap.
  EXPECT_EQ(ArrayInsertAt(&e, 6, a), ERR_BAD_ARG);
  EXPECT_EQ(ArrayInsertAt(&e, -1, a), ERR_BAD_ARG);
  e.key = 7;
  EXPECT_EQ(ArrayInsertAt(&e, 0, a), ERR_OK);
  EXPECT_EQ(Keys(a), (std::vector<int>{7, 1, 9, 2, 3, 8}));
  EXPECT_EQ(a->highWater, 6);
  ArrayFree(a);
}

TEST(Array, AddingAnElementOfTheArrayItselfSurvivesGrowth) {
  // The array starts full with a step of 1, so each of the three calls below has to grow while its
  // source element lies in the buffer being replaced.
  Array_t* a = MakeArray({1, 2, 3}, 3, 1);
  ASSERT_EQ(ArrayAdd(ArrayAt(a, 1), a), ERR_OK);
  // The shift moves the source as well: once the elements have moved up, slot 2 holds 2 and no
  // longer the 3 that was asked for. The value has to be taken before that.
  ASSERT_EQ(ArrayInsertAt(ArrayAt(a, 2), 0, a), ERR_OK);
  ASSERT_EQ(ArrayInsertAt(ArrayAt(a, 4), 1, a), ERR_OK);
  EXPECT_EQ(Keys(a), (std::vector<int>{3, 2, 1, 2, 3, 2}));
  ArrayFree(a);
}

TEST(Array, SetAtAndSwapRefuseIndexCount) {
  Array_t* a = MakeArray({1, 2, 3}, 5);
  Elem e{5, 0};
  // Slot 3 exists, as the capacity is 5, but writing is limited to indexes below the count, unlike
  // reading with ArrayAt.
  EXPECT_EQ(ArraySetAt(3, &e, a), ERR_BAD_ARG);
  EXPECT_EQ(ArraySwap(a, 0, 3), ERR_BAD_ARG);
  EXPECT_EQ(ArraySetAt(2, &e, a), ERR_OK);
  EXPECT_EQ(ArraySwap(a, 0, 2), ERR_OK);
  EXPECT_EQ(ArraySwap(a, 1, 1), ERR_OK);
  EXPECT_EQ(Keys(a), (std::vector<int>{5, 2, 1}));
  ArrayFree(a);
}

TEST(Array, SwapOfLargeElements) {
  Array_t* a = nullptr;
  ASSERT_EQ(ArrayCreate(1000, 2, 2, &a), ERR_OK);
  // The two fill bytes differ in every bit, so any byte that the swap missed shows up in the
  // comparisons.
  std::vector<uint8_t> x(1000, 0xAA), y(1000, 0x55);
  ASSERT_EQ(ArrayAdd(x.data(), a), ERR_OK);
  ASSERT_EQ(ArrayAdd(y.data(), a), ERR_OK);
  ASSERT_EQ(ArraySwap(a, 0, 1), ERR_OK);
  EXPECT_EQ(memcmp(ArrayAt(a, 0), y.data(), 1000), 0);
  EXPECT_EQ(memcmp(ArrayAt(a, 1), x.data(), 1000), 0);
  ArrayFree(a);
}

TEST(Array, ReverseAndSort) {
  const std::vector<std::vector<int>> inputs = {{}, {4}, {1, 2}, {3, 1, 2}, {5, 4, 3, 2, 1, 0}};
  for (const auto& in : inputs) {
    Array_t* a = MakeArray(in, 2, 2);
    // An empty array is valid input here and for the sort; only a null array is refused.
    EXPECT_EQ(ArrayReverse(a), ERR_OK);
    EXPECT_EQ(Keys(a), std::vector<int>(in.rbegin(), in.rend()));
    // Sorts the reversed contents, so {1, 2} reaches the sort as 2, 1 and {5, 4, 3, 2, 1, 0}
    // already in order.
    EXPECT_EQ(ArraySort(a, CompareKeys), ERR_OK);
    std::vector<int> sorted = in;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Keys(a), sorted);
    ArrayFree(a);
  }
  EXPECT_EQ(ArraySort(nullptr, CompareKeys), ERR_BAD_ARG);
}

TEST(Array, ClearZeroesEverythingAndKeepsCapacity) {
  Array_t* a = MakeArray({1, 2, 3, 4, 5, 6}, 4, 4);
  EXPECT_EQ(ArrayClear(a), ERR_OK);
  EXPECT_EQ(a->count, 0);
  EXPECT_EQ(a->highWater, 0);
  // Six elements took the capacity from 4 to 8, and the clear keeps that buffer. With the count at
  // 0, the spare check covers all 8 slots.
  EXPECT_EQ(a->capacity, 8);
  EXPECT_TRUE(SparesAreZero(a));
  EXPECT_EQ(ArrayClear(nullptr), ERR_BAD_ARG);
  ArrayFree(a);
}

// A clear zeroes the slots written since the last one; every spare slot
// reads zero after it whatever came before: a fill and a truncation, a
// second shorter use, an uncleared buffer never written, one grown past its
// first capacity, and removals from the front.
TEST(Array, ClearLeavesEverySpareSlotZero) {
  // keep selects what happens between the fill and the clear: a positive number below the count
  // truncates to it, a negative one removes that many from the front, and 0 or the full count
  // removes nothing. refill is the number of elements added between the two clears.
  struct ClearCase {
    const char* what;
    bool uncleared;
    int capacity, fill, keep, refill;
  };
  const ClearCase cases[] = {
      {"a fill of 100 truncated to 10", false, 4, 100, 10, 0},
      {"a fill of 100, then 3 after a clear", false, 4, 100, 0, 3},
      {"an uncleared buffer never written", true, 64, 0, 0, 0},
      {"an uncleared buffer with 2 added", true, 64, 2, 2, 0},
      {"an uncleared buffer grown past its capacity", true, 8, 20, 20, 5},
      {"a fill of 30 with the first 12 removed", false, 8, 30, -12, 0},
  };
  for (const ClearCase& c : cases) {
    SCOPED_TRACE(c.what);
    Array_t* a = nullptr;
    ASSERT_EQ(c.uncleared ? ArrayCreateUncleared(sizeof(Elem), c.capacity, 4, &a)
                          : ArrayCreate(sizeof(Elem), c.capacity, 4, &a),
              ERR_OK);
    for (int i = 0; i < c.fill; ++i) {
      // Keys start at 1 and the value is not 0, so a slot that was written and not cleared can't
      // pass for a zero one.
      const Elem e{i + 1, 1.5};
      ASSERT_EQ(ArrayAdd(&e, a), ERR_OK);
    }
    if (c.keep > 0 && c.keep < a->count) {
      ASSERT_EQ(ArrayTruncate(a, c.keep), ERR_OK);
    }
    if (c.keep < 0) {
      // RemoveFirst takes the last index to go, hence the - 1: a keep of -12 passes 11 and removes
      // 12 elements.
      ASSERT_EQ(ArrayRemoveFirst(a, -c.keep - 1), ERR_OK);
    }
    ASSERT_EQ(ArrayClear(a), ERR_OK);
    EXPECT_EQ(a->count, 0);
    // Checked only after a clear, since the spares of an uncleared array may hold anything until
    // then.
    EXPECT_TRUE(SparesAreZero(a));
    for (int i = 0; i < c.refill; ++i) {
      const Elem e{i + 7, 2.5};
      ASSERT_EQ(ArrayAdd(&e, a), ERR_OK);
    }
    // The second clear has only the refill to wipe; in the row with 100 and then 3 elements, the
    // other slots must still be zero from the first.
    ASSERT_EQ(ArrayClear(a), ERR_OK);
    EXPECT_TRUE(SparesAreZero(a));
    // Slots added after the clear read zero until written.
    void* first = nullptr;
    ASSERT_EQ(ArrayAddSlots(a, 3, &first), ERR_OK);
    EXPECT_TRUE(std::all_of(static_cast<const uint8_t*>(first), static_cast<const uint8_t*>(first) + 3 * sizeof(Elem),
                            [](uint8_t b) { return b == 0; }));
    ArrayFree(a);
  }
}

TEST(Array, ReserveAndShrink) {
  // Unlike the other calls tested with a null array, reserving on one reports success.
  EXPECT_EQ(ArrayReserve(nullptr, 10), ERR_OK);
  Array_t* a = MakeArray({1, 2, 3}, 4);
  // A request below the capacity changes nothing; only ArrayShrink gives memory back.
  EXPECT_EQ(ArrayReserve(a, 2), ERR_OK);
  EXPECT_EQ(a->capacity, 4);
  EXPECT_EQ(ArrayReserve(a, 40), ERR_OK);
  // Reserve goes straight to the requested capacity and does not round to the step of 3, which
  // would give 40 only by chance.
  EXPECT_EQ(a->capacity, 40);
  EXPECT_TRUE(SparesAreZero(a));
  EXPECT_EQ(ArrayShrink(a), ERR_OK);
  EXPECT_EQ(a->capacity, 3);
  EXPECT_EQ(Keys(a), (std::vector<int>{1, 2, 3}));
  // An emptied array shrinks to one zero slot and stays usable.
  ASSERT_EQ(ArrayTruncate(a, 0), ERR_OK);
  EXPECT_EQ(ArrayShrink(a), ERR_OK);
  EXPECT_EQ(a->capacity, 1);
  EXPECT_TRUE(SparesAreZero(a));
  Elem e{7, 0};
  EXPECT_EQ(ArrayAdd(&e, a), ERR_OK);
  // With the capacity at 1, this second add has to grow the shrunken buffer.
  EXPECT_EQ(ArrayAdd(&e, a), ERR_OK);
  EXPECT_EQ(Keys(a), (std::vector<int>{7, 7}));
  ArrayFree(a);
}

TEST(Array, CopyIsIndependent) {
  Array_t* a = MakeArray({1, 2, 3}, 7, 3);
  ASSERT_EQ(ArrayRemoveAt(a, 2), ERR_OK);
  Array_t* b = nullptr;
  ASSERT_EQ(ArrayCopy(a, &b), ERR_OK);
  EXPECT_EQ(b->capacity, 7);
  EXPECT_EQ(b->growStep, 3);
  // The copy takes over the mark of 3 although only two elements are left, along with the capacity
  // and step.
  EXPECT_EQ(b->highWater, 3);
  EXPECT_EQ(Keys(b), (std::vector<int>{1, 2}));
  Elem e{9, 0};
  // Writing to the copy and then reading the source shows that they do not share a buffer.
  ASSERT_EQ(ArraySetAt(0, &e, b), ERR_OK);
  EXPECT_EQ(Keys(a), (std::vector<int>{1, 2}));
  EXPECT_EQ(ArrayCopy(nullptr, &b), ERR_BAD_ARG);
  ArrayFree(a);
  ArrayFree(b);
}

TEST(Array, CopyOfAnUnclearedArrayHasZeroSpares) {
  Array_t* a = nullptr;
  ASSERT_EQ(ArrayCreateUncleared(sizeof(Elem), 8, 8, &a), ERR_OK);
  Elem e{1, 2.0};
  ASSERT_EQ(ArrayAdd(&e, a), ERR_OK);
  Array_t* b = nullptr;
  ASSERT_EQ(ArrayCopy(a, &b), ERR_OK);
  EXPECT_TRUE(SparesAreZero(b));
  ArrayFree(a);
  ArrayFree(b);
}

TEST(Array, MoveAppendEmptiesTheSource) {
  Array_t* t = MakeArray({1, 2}, 2, 2);
  Array_t* s = MakeArray({3, 4, 5}, 5, 5);
  ASSERT_EQ(ArrayMoveAppend(t, s), ERR_OK);
  EXPECT_EQ(Keys(t), (std::vector<int>{1, 2, 3, 4, 5}));
  // Room is made for exactly 2 + 3 = 5 elements; growing by the step of 2 would have ended at 6.
  EXPECT_EQ(t->capacity, 5);
  EXPECT_EQ(s->count, 0);
  EXPECT_EQ(s->capacity, 5);
  // The source keeps its buffer and its mark; only its elements are gone, and their slots are
  // zeroed.
  EXPECT_EQ(s->highWater, 3);
  EXPECT_TRUE(SparesAreZero(s));
  EXPECT_EQ(ArrayMoveAppend(t, t), ERR_BAD_ARG);

  Array_t* other = nullptr;
  ASSERT_EQ(ArrayCreate(4, 2, 2, &other), ERR_OK);
  int v = 7;
  ASSERT_EQ(ArrayAdd(&v, other), ERR_OK);
  // An int is smaller than an Elem, so the element sizes differ. The refusal comes before anything
  // moves, and both counts stay as they were.
  EXPECT_EQ(ArrayMoveAppend(t, other), ERR_BAD_ARG);
  EXPECT_EQ(t->count, 5);
  EXPECT_EQ(other->count, 1);
  ArrayFree(t);
  ArrayFree(s);
  ArrayFree(other);
}

TEST(Array, NullArgumentsAreRefusedWithATrace) {
  TraceScope scope;
  Elem e{};
  EXPECT_EQ(ArrayAdd(nullptr, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(ArrayAdd(&e, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(ArrayRemoveAt(nullptr, 0), ERR_BAD_ARG);
  EXPECT_EQ(ArrayReverse(nullptr), ERR_BAD_ARG);
  EXPECT_EQ(ArrayShrink(nullptr), ERR_BAD_ARG);
  // One trace for each of the five refusals, also for the first, where both arguments are null.
  EXPECT_EQ(g_traces.size(), 5u);
  EXPECT_EQ(ArrayCount(nullptr), 0);
  EXPECT_EQ(ArraySizeBytes(nullptr), 0);
  ArrayFree(nullptr);
}

// ---- Pointer arrays --------------------------------------------------------

namespace {

// Only the addresses matter. These are static objects, so the arrays hold pointers to them without
// owning them.
int g_objects[10];

// Turns pointers back into indexes of g_objects, with -1 for null. The subtraction is valid only
// for pointers into that array.
std::vector<int> Targets(const ArrayPtr_t* a) {
  std::vector<int> v;
  for (int i = 0; i < ArrayPtrCount(a); ++i) {
    const int* p = static_cast<const int*>(ArrayPtrAt(a, i));
    v.push_back(p == nullptr ? -1 : static_cast<int>(p - g_objects));
  }
  return v;
}

// The reverse of Targets: a negative index adds a null pointer. The step of 0 selects the default
// of 5.
ArrayPtr_t* MakePtrs(std::vector<int> idx, int capacity = 3, int growStep = 0) {
  ArrayPtr_t* a = nullptr;
  EXPECT_EQ(ArrayPtrCreate(capacity, growStep, &a), ERR_OK);
  for (int i : idx) EXPECT_EQ(ArrayPtrAdd(i < 0 ? nullptr : &g_objects[i], a), ERR_OK);
  return a;
}

// Reads items directly, because ArrayPtrAt also gives null for an index it refuses and could not
// tell the two apart.
bool SpareSlotsNull(const ArrayPtr_t* a) {
  for (int i = a->count; i < a->capacity; ++i)
    if (a->items[i] != nullptr) return false;
  return true;
}

// The sort passes the addresses of the slots, not the stored pointers, hence the extra
// dereference. Ordering by address is ordering by index in g_objects.
int CompareTargets(const void* a, const void* b) {
  const int* pa = *static_cast<int* const*>(a);
  const int* pb = *static_cast<int* const*>(b);
  return (pa > pb) - (pa < pb);
}

}  // namespace

TEST(ArrayPtr, AddAcceptsNullInsertRefusesIt) {
  ArrayPtr_t* a = MakePtrs({0, -1, 2}, 1);
  EXPECT_EQ(a->capacity, 6);  // 1 + default step 5
  EXPECT_EQ(Targets(a), (std::vector<int>{0, -1, 2}));
  EXPECT_EQ(ArrayPtrInsertAt(nullptr, 0, a), ERR_BAD_ARG);
  // The count is 3, so 3 would append and 4 is refused, although the capacity is 6.
  EXPECT_EQ(ArrayPtrInsertAt(&g_objects[5], 4, a), ERR_BAD_ARG);
  EXPECT_EQ(ArrayPtrInsertAt(&g_objects[5], 1, a), ERR_OK);
  EXPECT_EQ(ArrayPtrInsertAt(&g_objects[6], 4, a), ERR_OK);
  EXPECT_EQ(Targets(a), (std::vector<int>{0, 5, -1, 2, 6}));
  EXPECT_EQ(ArrayPtrAt(a, 5), nullptr);
  EXPECT_EQ(ArrayPtrAt(a, 6), nullptr);
  EXPECT_EQ(ArrayPtrSetAt(5, &g_objects[1], a), ERR_BAD_ARG);
  EXPECT_EQ(ArrayPtrSetAt(4, nullptr, a), ERR_OK);
  ArrayPtrFree(a);
}

TEST(ArrayPtr, RemovalNullsVacatedSlots) {
  ArrayPtr_t* a = MakePtrs({0, 1, 2, 3, 4, 5});
  ASSERT_EQ(ArrayPtrRemoveAt(a, 1), ERR_OK);
  EXPECT_EQ(Targets(a), (std::vector<int>{0, 2, 3, 4, 5}));
  // Removes indexes 0 and 1, which are objects 0 and 2 after the removal above.
  ASSERT_EQ(ArrayPtrRemoveFirst(a, 1), ERR_OK);
  EXPECT_EQ(Targets(a), (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(a->highWater, 6);
  ASSERT_EQ(ArrayPtrTruncate(a, 1), ERR_OK);
  EXPECT_EQ(Targets(a), (std::vector<int>{3}));
  EXPECT_EQ(ArrayPtrTruncate(a, 1), ERR_BAD_ARG);
  EXPECT_TRUE(SpareSlotsNull(a));
  // Takes the only element left, so the array is empty and the mark drops from 6 to 0.
  ASSERT_EQ(ArrayPtrRemoveFirst(a, 0), ERR_OK);
  EXPECT_EQ(a->count, 0);
  EXPECT_EQ(a->highWater, 0);
  EXPECT_EQ(ArrayPtrRemoveAt(a, 0), ERR_BAD_ARG);
  ArrayPtrFree(a);
}

TEST(ArrayPtr, CopyMoveReverseSortSwap) {
  ArrayPtr_t* a = MakePtrs({4, 1, 3});
  ArrayPtr_t* b = nullptr;
  ASSERT_EQ(ArrayPtrCopy(a, &b), ERR_OK);
  EXPECT_EQ(Targets(b), (std::vector<int>{4, 1, 3}));
  // b holds the same three pointers as a, so moving them back doubles the contents of a.
  ASSERT_EQ(ArrayPtrMoveAppend(a, b), ERR_OK);
  EXPECT_EQ(Targets(a), (std::vector<int>{4, 1, 3, 4, 1, 3}));
  EXPECT_EQ(b->count, 0);
  EXPECT_TRUE(SpareSlotsNull(b));
  ASSERT_EQ(ArrayPtrReverse(a), ERR_OK);
  EXPECT_EQ(Targets(a), (std::vector<int>{3, 1, 4, 3, 1, 4}));
  ASSERT_EQ(ArrayPtrSort(a, CompareTargets), ERR_OK);
  EXPECT_EQ(Targets(a), (std::vector<int>{1, 1, 3, 3, 4, 4}));
  ASSERT_EQ(ArrayPtrSwap(a, 0, 5), ERR_OK);
  EXPECT_EQ(Targets(a), (std::vector<int>{4, 1, 3, 3, 4, 1}));
  EXPECT_EQ(ArrayPtrSwap(a, 0, 6), ERR_BAD_ARG);
  ASSERT_EQ(ArrayPtrClear(a), ERR_OK);
  EXPECT_TRUE(SpareSlotsNull(a));
  EXPECT_EQ(ArrayPtrReserve(a, 20), ERR_OK);
  // The capacity had been 8 at most, so this is the requested size exactly, not a multiple of the
  // step.
  EXPECT_EQ(a->capacity, 20);
  EXPECT_EQ(ArrayPtrShrink(a), ERR_OK);
  EXPECT_EQ(a->capacity, 1);
  EXPECT_EQ(ArrayPtrAdd(&g_objects[2], a), ERR_OK);
  EXPECT_EQ(ArrayPtrAdd(&g_objects[3], a), ERR_OK);
  EXPECT_EQ(Targets(a), (std::vector<int>{2, 3}));
  ArrayPtrFree(a);
  // Emptied by the move, b still owns its buffer and must be freed.
  ArrayPtrFree(b);
  ArrayPtrFree(nullptr);
}

TEST(ArrayPtr, CreateRefusesCapacityBelowOne) {
  ArrayPtr_t* out = nullptr;
  EXPECT_EQ(ArrayPtrCreate(0, 5, &out), ERR_BAD_ARG);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ArrayPtrAdd(&g_objects[0], nullptr), ERR_BAD_ARG);
}
