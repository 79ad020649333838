/*
 * Checks a circular, doubly linked list whose links live inside the records. The caller holds a
 * pointer to the first record, and null stands for the empty list, so operations that can change
 * the first record take that pointer's address. A removed record is linked to itself, which makes
 * it a valid list of one. The helpers build lists from keys and read them back in both directions,
 * so nearly every case also verifies the backward links.
 */
#include "base/bslist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Deriving from the node lets a record be passed as a node and cast back to reach its key.
struct Rec : BsListNode_t {
  int key;
};

// Records come from calloc because they are released with free; the links start as null until the
// list sets them.
Rec* NewRec(int key) {
  Rec* r = static_cast<Rec*>(calloc(1, sizeof(Rec)));
  r->key = key;
  return r;
}

int Key(const BsListNode_t* n) { return static_cast<const Rec*>(n)->key; }

// Keys in forward order; also checks that the backward links mirror them.
std::vector<int> Keys(BsListNode_t* head) {
  std::vector<int> fwd, back;
  if (head == nullptr) return fwd;
  BsListNode_t* r = head;
  do {
    fwd.push_back(Key(r));
    r = r->next;
  } while (r != head && fwd.size() < 1000);
  // Starts at the last record and inserts each key in front, so an intact list gives the same
  // order as the forward walk. The limit of 1000 ends either walk when a broken link never leads
  // back to its start.
  r = head->prev;
  do {
    back.insert(back.begin(), Key(r));
    r = r->prev;
  } while (r != head->prev && back.size() < 1000);
  EXPECT_EQ(fwd, back) << "prev links disagree with next links";
  return fwd;
}

BsListNode_t* Make(std::vector<int> keys) {
  BsListNode_t* head = nullptr;
  for (int k : keys) EXPECT_EQ(BsListAppend(NewRec(k), &head), ERR_OK);
  return head;
}

bool LinkedToItself(const BsListNode_t* r) { return r->next == r && r->prev == r; }

}  // namespace

TEST(BsList, AppendPrependAndInsert) {
  BsListNode_t* head = nullptr;
  Rec* a = NewRec(1);
  ASSERT_EQ(BsListAppend(a, &head), ERR_OK);
  EXPECT_EQ(head, a);
  EXPECT_TRUE(LinkedToItself(a));
  ASSERT_EQ(BsListAppend(NewRec(2), &head), ERR_OK);
  ASSERT_EQ(BsListPrepend(NewRec(0), &head), ERR_OK);
  EXPECT_EQ(Keys(head), (std::vector<int>{0, 1, 2}));
  // The anchor is a separate variable, so the insertion cannot move head. The new record lands
  // directly behind a, between 1 and 2.
  BsListNode_t* anchor = a;
  ASSERT_EQ(BsListInsertAfter(NewRec(5), &anchor), ERR_OK);
  EXPECT_EQ(Keys(head), (std::vector<int>{0, 1, 5, 2}));
  EXPECT_EQ(BsListAppend(nullptr, &head), ERR_OK);
  Rec* stray = NewRec(9);
  // With no list to join, the record stays with the caller, who has to free it.
  EXPECT_EQ(BsListAppend(stray, nullptr), ERR_EMPTY);
  free(stray);
  EXPECT_EQ(BsListCount(head), 4);

  BsListNode_t* chain = Make({7, 8});
  anchor = head;
  // The whole chain is spliced in behind the first record, keeping its order. Its records now
  // belong to head's list and are freed with it, so chain must not be freed separately.
  ASSERT_EQ(BsListInsertListAfter(chain, &anchor), ERR_OK);
  EXPECT_EQ(Keys(head), (std::vector<int>{0, 7, 8, 1, 5, 2}));
  ASSERT_EQ(BsListAppendList(Make({3, 4}), &head), ERR_OK);
  EXPECT_EQ(Keys(head), (std::vector<int>{0, 7, 8, 1, 5, 2, 3, 4}));
  BsListNode_t* empty = nullptr;
  // Appending to an empty list makes the chain itself the list.
  ASSERT_EQ(BsListAppendList(Make({6}), &empty), ERR_OK);
  EXPECT_EQ(Keys(empty), (std::vector<int>{6}));
  EXPECT_EQ(BsListAppendList(nullptr, nullptr), ERR_EMPTY);
  BsListFreeAll(&head);
  BsListFreeAll(&empty);
  EXPECT_EQ(head, nullptr);
}

TEST(BsList, PopFirstAndRemove) {
  BsListNode_t* head = Make({1});
  BsListNode_t* out = nullptr;
  ASSERT_EQ(BsListPopFirst(&head, &out), ERR_OK);
  EXPECT_EQ(head, nullptr);
  EXPECT_TRUE(LinkedToItself(out));
  EXPECT_EQ(BsListPopFirst(&head, &out), ERR_EMPTY);
  free(out);

  head = Make({1, 2, 3});
  BsListNode_t* first = head;
  // Removing the first record must move head to the next one, or head would point at a record
  // about to be freed.
  ASSERT_EQ(BsListRemove(first, &head), ERR_OK);
  EXPECT_EQ(Keys(head), (std::vector<int>{2, 3}));
  EXPECT_TRUE(LinkedToItself(first));
  free(first);
  // In a circular list the record before the first is the last, so no walk is needed to find it.
  BsListNode_t* last = head->prev;
  ASSERT_EQ(BsListRemove(last, &head), ERR_OK);
  EXPECT_EQ(Keys(head), (std::vector<int>{2}));
  free(last);
  BsListNode_t* only = head;
  // Taking out the sole record has to leave head null, as its next link leads back to itself.
  ASSERT_EQ(BsListRemove(only, &head), ERR_OK);
  EXPECT_EQ(head, nullptr);
  free(only);
  BsListNode_t* none = nullptr;
  EXPECT_EQ(BsListRemove(nullptr, &none), ERR_EMPTY);
}

// The index says where to cut, rest is what head keeps, and chain is what starts at the cut.
struct SplitCase {
  int at;
  std::vector<int> rest;
  std::vector<int> chain;
};

class BsListSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(BsListSplit, LeavesTwoCircularLists) {
  const SplitCase c = GetParam();
  BsListNode_t* head = Make({1, 2, 3, 4, 5});
  BsListNode_t* at = nullptr;
  BsListNodeAt(head, c.at, &at);
  ASSERT_NE(at, nullptr);
  // A cut at index 2 of 1 to 5 leaves 1, 2 under head and 3, 4, 5 under at. A cut at the first
  // record hands over everything and leaves head null. Both parts must be closed into circles of
  // their own.
  ASSERT_EQ(BsListSplitBefore(at, &head), ERR_OK);
  EXPECT_EQ(Keys(head), c.rest);
  EXPECT_EQ(Keys(at), c.chain);
  BsListFreeAll(&head);
  BsListFreeAll(&at);
}

INSTANTIATE_TEST_SUITE_P(Table, BsListSplit,
                         ::testing::Values(SplitCase{0, {}, {1, 2, 3, 4, 5}},
                                           SplitCase{2, {1, 2}, {3, 4, 5}},
                                           SplitCase{4, {1, 2, 3, 4}, {5}}));

TEST(BsList, Reverse) {
  const std::vector<std::vector<int>> cases = {{1}, {1, 2}, {1, 2, 3}, {4, 3, 9, 1}};
  for (const auto& c : cases) {
    BsListNode_t* head = Make(c);
    ASSERT_EQ(BsListReverse(&head), ERR_OK);
    EXPECT_EQ(Keys(head), std::vector<int>(c.rbegin(), c.rend()));
    BsListFreeAll(&head);
  }
  BsListNode_t* empty = nullptr;
  EXPECT_EQ(BsListReverse(&empty), ERR_OK);
  EXPECT_EQ(BsListReverse(nullptr), ERR_OK);
}

namespace {
std::vector<std::pair<int, int>> g_compares;
// Logs each pair before comparing, so the sort's sequence of calls can be checked and not just its
// result.
int CompareKeys(const BsListNode_t* a, const BsListNode_t* b) {
  g_compares.push_back({Key(a), Key(b)});
  return Key(a) - Key(b);
}
}  // namespace

TEST(BsList, SortOrdersWithOneSelfCompareAtEveryPassStart) {
  const std::vector<std::vector<int>> cases = {{}, {5}, {3, 1, 2}, {2, 2, 1, 3, 1}, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}};
  for (const auto& c : cases) {
    BsListNode_t* head = Make(c);
    g_compares.clear();
    ASSERT_EQ(BsListSort(CompareKeys, &head), ERR_OK);
    std::vector<int> sorted = c;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Keys(head), sorted);
    const size_t n = c.size();
    // Each pass compares all records still unsorted, including its starting record with itself.
    // Three records take 3 + 2 + 1 = 6 calls, which is 3 * 4 / 2.
    EXPECT_EQ(g_compares.size(), n * (n + 1) / 2);
    // Pass k starts at g_compares index sum of (n - j) for j < k.
    size_t at = 0;
    // The step uses k before it is incremented: for three records the passes begin at 0, 3 and 5.
    // The first pair of each must hold equal keys.
    for (size_t k = 0; k < n; at += n - k, ++k) {
      EXPECT_EQ(g_compares[at].first, g_compares[at].second);
    }
    BsListFreeAll(&head);
  }
  EXPECT_EQ(BsListSort(CompareKeys, nullptr), ERR_EMPTY);
}

TEST(BsList, NodeAtFirstLast) {
  BsListNode_t* head = Make({1, 2, 3});
  // Starting from a non-null value proves that an index out of range writes null. Valid indexes
  // here are 0 to 2.
  BsListNode_t* out = head;
  BsListNodeAt(head, -1, &out);
  EXPECT_EQ(out, nullptr);
  BsListNodeAt(head, 3, &out);
  EXPECT_EQ(out, nullptr);
  BsListNodeAt(head, 2, &out);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(Key(out), 3);
  BsListLast(head, &out);
  EXPECT_EQ(Key(out), 3);
  BsListFirst(head, &out);
  EXPECT_EQ(out, head);
  BsListLast(nullptr, &out);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(BsListCount(nullptr), 0);
  BsListFreeAll(&head);
}

namespace {
std::vector<int> g_released;
// Zero means keep and non-zero means drop, so 1 and 3 stay while 2 and 4 go.
int KeepOdd(const BsListNode_t* r) { return Key(r) % 2 == 1 ? 0 : 1; }
// The callback takes over the record, so it must free it; the key is logged first, while the
// record still exists.
void Release(BsListNode_t** r) {
  g_released.push_back(Key(*r));
  free(*r);
  *r = nullptr;
}
}  // namespace

TEST(BsList, RemoveIfKeepsInOrderAndReleasesTheRest) {
  BsListNode_t* head = Make({1, 2, 3, 4});
  g_released.clear();
  ASSERT_EQ(BsListRemoveIf(KeepOdd, Release, &head), ERR_OK);
  EXPECT_EQ(Keys(head), (std::vector<int>{1, 3}));
  EXPECT_EQ(g_released, (std::vector<int>{2, 4}));

  g_released.clear();
  // Without a predicate the whole list is dropped, in list order, and head becomes null.
  ASSERT_EQ(BsListRemoveIf(nullptr, Release, &head), ERR_OK);
  EXPECT_EQ(head, nullptr);
  EXPECT_EQ(g_released, (std::vector<int>{1, 3}));

  // Without a release the dropped records are freed (the sanitizer build
  // reports them if they were not).
  head = Make({1, 2, 5, 6});
  ASSERT_EQ(BsListRemoveIf(KeepOdd, nullptr, &head), ERR_OK);
  EXPECT_EQ(Keys(head), (std::vector<int>{1, 5}));
  BsListFreeAll(&head);
  EXPECT_EQ(BsListRemoveIf(KeepOdd, nullptr, nullptr), ERR_OK);
}
