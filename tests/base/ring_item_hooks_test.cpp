// Owned ring items whose objects hold memory of their own: released through
// their hooks on every way the ring lets them go, deep-copied with the ring.
// A leaked nested buffer fails the sanitized run (LeakSanitizer); the live
// counts below catch a missing or doubled release in every build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "base/arena.h"
#include "base/ring.h"

namespace {

// An object owning a heap buffer, counting the live objects of its test.
struct Nested {
  char* text;
  int* live;
  bool failCopy;  // the copy hook refuses this one
};

Nested* NewNested(const char* text, int* live, bool failCopy = false) {
  auto* n = static_cast<Nested*>(calloc(1, sizeof(Nested)));
  n->text = strdup(text);
  n->live = live;
  n->failCopy = failCopy;
  ++*live;
  return n;
}

void ReleaseNested(void* object) {
  auto* n = static_cast<Nested*>(object);
  --*n->live;
  free(n->text);
  free(n);
}

ErrorKind CopyNested(const void* object, void** out) {
  const auto* n = static_cast<const Nested*>(object);
  if (n->failCopy) return ERR_NO_MEMORY;
  *out = NewNested(n->text, n->live);
  return ERR_OK;
}

const RingItemHooks_t kNestedHooks = {ReleaseNested, CopyNested};

Ring_t* IntRing(std::vector<int> values) {
  Ring_t* ring = nullptr;
  EXPECT_EQ(RingCreate(sizeof(int), &ring), ERR_OK);
  for (int v : values) EXPECT_EQ(RingAdd(ring, &v), ERR_OK);
  return ring;
}

std::vector<std::string> Texts(const Ring_t* ring) {
  std::vector<std::string> out;
  if (ring == nullptr || ring->items == nullptr) return out;
  const RingItem_t* it = ring->items;
  do {
    if (it->hooks != nullptr) out.emplace_back(static_cast<const Nested*>(it->object)->text);
    it = static_cast<const RingItem_t*>(it->next);
  } while (it != ring->items);
  return out;
}

// One way a ring with two hooked items (and a borrowed one) lets them go;
// `held` is how many objects are still alive afterwards, before the test's
// last clean-up of whatever rings remain.
struct LetGoCase {
  const char* name;
  std::function<void(Ring_t** ring, Ring_t** other)> act;
  int held;
};

void PrintTo(const LetGoCase& c, std::ostream* os) { *os << c.name; }

class RingItemHooksLetGo : public ::testing::TestWithParam<LetGoCase> {};

TEST_P(RingItemHooksLetGo, ReleasesEveryObjectOnce) {
  int live = 0;
  static int borrowed = 0;  // freeing it would be caught by the sanitizer build
  Ring_t* ring = IntRing({1, 2, 3});
  Ring_t* other = IntRing({7});
  ASSERT_EQ(RingAttachOwnedItem(ring, NewNested("a", &live), 0, &kNestedHooks), ERR_OK);
  ASSERT_EQ(RingAttachItem(ring, &borrowed, kRingItemBorrowed), ERR_OK);
  ASSERT_EQ(RingAttachOwnedItem(ring, NewNested("b", &live), 9, &kNestedHooks), ERR_OK);
  ASSERT_EQ(live, 2);
  GetParam().act(&ring, &other);
  EXPECT_EQ(live, GetParam().held);
  RingDestroy(&ring);
  RingDestroy(&other);
  EXPECT_EQ(live, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RingItemHooksLetGo,
    ::testing::Values(
        LetGoCase{"Destroy", [](Ring_t** r, Ring_t**) { RingDestroy(r); }, 0},
        LetGoCase{"DestroyKeepPayloads",
                  [](Ring_t** r, Ring_t**) {
                    std::vector<void*> kept;
                    for (int i = 0; i < RingCount(*r); ++i) kept.push_back(RingDataAt(*r, i));
                    RingDestroyKeepPayloads(r);
                    for (void* p : kept) free(p);
                  },
                  0},
        // Clearing drops the elements, never the attachments.
        LetGoCase{"Clear", [](Ring_t** r, Ring_t**) { ASSERT_EQ(RingClear(*r), ERR_OK); }, 2},
        // The first item is owned: the items die with the moved-out source.
        LetGoCase{"MoveAll", [](Ring_t** r, Ring_t** o) { ASSERT_EQ(RingMoveAll(r, o), ERR_OK); }, 0},
        LetGoCase{"InsertRingAfter",
                  [](Ring_t** r, Ring_t** o) { ASSERT_EQ(RingInsertRingAfter(r, RingFirstNode(*o), *o), ERR_OK); },
                  0},
        // The source keeps its items when its elements move.
        LetGoCase{"AppendRing", [](Ring_t** r, Ring_t** o) { ASSERT_EQ(RingAppendRing(*r, *o), ERR_OK); }, 2},
        LetGoCase{"SplitAt",
                  [](Ring_t** r, Ring_t** o) {
                    RingDestroy(o);
                    RingNode_t* at = RingNodeAt(*r, 1);
                    ASSERT_EQ(RingSplitAt(&at, *r, o), ERR_OK);
                    ASSERT_NE(*o, nullptr);
                    EXPECT_EQ((*o)->items, nullptr);
                  },
                  2},
        LetGoCase{"DetachReleasing",
                  [](Ring_t** r, Ring_t**) { ASSERT_EQ(RingDetachItem(*r, (*r)->items, nullptr), ERR_OK); }, 1},
        LetGoCase{"DetachTakingTheObject",
                  [](Ring_t** r, Ring_t**) {
                    void* taken = nullptr;
                    ASSERT_EQ(RingDetachItem(*r, (*r)->items, &taken), ERR_OK);
                    ASSERT_NE(taken, nullptr);
                    EXPECT_STREQ(static_cast<Nested*>(taken)->text, "a");
                    ReleaseNested(taken);
                  },
                  1},
        // A ring whose first item is borrowed hands every item over: the
        // target releases them.
        LetGoCase{"MoveAllWithABorrowedFirst",
                  [](Ring_t** r, Ring_t** o) {
                    void* first = nullptr;
                    ASSERT_EQ(RingDetachItem(*r, (*r)->items, &first), ERR_OK);
                    ASSERT_EQ(RingAttachOwnedItem(*r, first, 0, &kNestedHooks), ERR_OK);
                    ASSERT_EQ((*r)->items->kind, kRingItemBorrowed);
                    ASSERT_EQ(RingMoveAll(r, o), ERR_OK);
                    EXPECT_EQ(Texts(*o), (std::vector<std::string>{"b", "a"}));
                  },
                  2}),
    [](const ::testing::TestParamInfo<LetGoCase>& info) { return std::string(info.param.name); });

TEST(RingItemHooks, CopiesHoldIndependentDeepCopies) {
  int live = 0;
  static int borrowed = 0;
  Ring_t* ring = IntRing({4, 5});
  void* plain = malloc(8);
  ASSERT_EQ(RingAttachItem(ring, plain, 1), ERR_OK);
  ASSERT_EQ(RingAttachOwnedItem(ring, NewNested("first", &live), 0, &kNestedHooks), ERR_OK);
  ASSERT_EQ(RingAttachItem(ring, &borrowed, kRingItemBorrowed), ERR_OK);
  ASSERT_EQ(RingAttachOwnedItem(ring, NewNested("second", &live), 3, &kNestedHooks), ERR_OK);
  Ring_t* copy = nullptr;
  ASSERT_EQ(RingCopy(ring, &copy), ERR_OK);
  EXPECT_EQ(live, 4);
  // Only the hooked items come along, in order, with their kinds.
  ASSERT_EQ(BsListCount(copy->items), 2);
  EXPECT_EQ(copy->items->kind, 0);
  EXPECT_EQ(static_cast<RingItem_t*>(copy->items->next)->kind, 3);
  EXPECT_EQ(Texts(copy), (std::vector<std::string>{"first", "second"}));
  EXPECT_NE(copy->items->object, static_cast<RingItem_t*>(ring->items->next)->object);
  // A copy of the copy, then the original goes: the copies keep their own.
  Ring_t* second = nullptr;
  ASSERT_EQ(RingCopy(copy, &second), ERR_OK);
  EXPECT_EQ(live, 6);
  RingDestroy(&ring);
  EXPECT_EQ(live, 4);
  static_cast<Nested*>(copy->items->object)->text[0] = 'F';
  EXPECT_EQ(Texts(second), (std::vector<std::string>{"first", "second"}));
  RingDestroy(&copy);
  EXPECT_EQ(Texts(second), (std::vector<std::string>{"first", "second"}));
  RingDestroy(&second);
  EXPECT_EQ(live, 0);
}

TEST(RingItemHooks, AFailedCopyLeavesNothingBehind) {
  int live = 0;
  Ring_t* ring = IntRing({1});
  ASSERT_EQ(RingAttachOwnedItem(ring, NewNested("copied", &live), 0, &kNestedHooks), ERR_OK);
  ASSERT_EQ(RingAttachOwnedItem(ring, NewNested("refused", &live, true), 0, &kNestedHooks), ERR_OK);
  Ring_t* copy = nullptr;
  EXPECT_EQ(RingCopy(ring, &copy), ERR_NO_MEMORY);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(live, 2);  // the first item's copy was released with the copy
  RingDestroy(&ring);
  EXPECT_EQ(live, 0);
}

struct RefusedCase {
  const char* name;
  bool arena;
  int32_t kind;
  bool withHooks;
  bool withObject;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RingItemHooksRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RingItemHooksRefused, LeavesTheObjectWithTheCaller) {
  const RefusedCase& c = GetParam();
  int live = 0;
  Arena_t* arena = c.arena ? ArenaCreate("items", 4096, 4096) : nullptr;
  Ring_t* ring = nullptr;
  if (arena != nullptr) {
    ASSERT_EQ(RingCreateInArena(sizeof(int), arena, &ring), ERR_OK);
  } else {
    ASSERT_EQ(RingCreate(sizeof(int), &ring), ERR_OK);
  }
  Nested* object = c.withObject ? NewNested("kept", &live) : nullptr;
  const RingItemHooks_t halfHooks = {ReleaseNested, nullptr};
  EXPECT_EQ(RingAttachOwnedItem(ring, object, c.kind, c.withHooks ? &kNestedHooks : &halfHooks), ERR_BAD_ARG);
  EXPECT_EQ(ring->items, nullptr);
  if (object != nullptr) ReleaseNested(object);
  EXPECT_EQ(live, 0);
  RingDestroy(&ring);
  ArenaDestroy(&arena);
}

INSTANTIATE_TEST_SUITE_P(Table, RingItemHooksRefused,
                         ::testing::Values(RefusedCase{"ArenaRing", true, 0, true, true},
                                           RefusedCase{"BorrowedKind", false, kRingItemBorrowed, true, true},
                                           RefusedCase{"NoCopyHook", false, 0, false, true},
                                           RefusedCase{"NoObject", false, 0, true, false}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(RingItemHooks, DetachRefusesAForeignItem) {
  int live = 0;
  Ring_t* a = IntRing({1});
  Ring_t* b = IntRing({2});
  ASSERT_EQ(RingAttachOwnedItem(a, NewNested("a", &live), 0, &kNestedHooks), ERR_OK);
  void* taken = reinterpret_cast<void*>(1);
  EXPECT_EQ(RingDetachItem(b, a->items, &taken), ERR_BAD_ARG);
  EXPECT_EQ(taken, nullptr);
  EXPECT_EQ(RingDetachItem(a, nullptr, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(BsListCount(a->items), 1);
  EXPECT_EQ(live, 1);
  RingDestroy(&a);
  RingDestroy(&b);
  EXPECT_EQ(live, 0);
}

TEST(RingItemHooks, ReleaseObjectFreesOwnedPlainObjectsAndLeavesBorrowedOnes) {
  static int borrowed = 0;
  RingItem_t plain{};
  plain.object = malloc(16);  // a leak here fails the sanitized run
  plain.kind = 1;
  RingItemReleaseObject(&plain);
  EXPECT_EQ(plain.object, nullptr);
  RingItem_t lent{};
  lent.object = &borrowed;
  lent.kind = kRingItemBorrowed;
  RingItemReleaseObject(&lent);
  EXPECT_EQ(lent.object, nullptr);
  RingItemReleaseObject(nullptr);
}

}  // namespace
