/*
 * Checks the stack's pop order, its answers on empty or bad input, and its reuse of nodes.
 * Elements go in and out by address, their byte size fixed at creation. Reuse is judged by
 * comparing sets of addresses, so the order in which nodes are taken up again does not matter.
 */
#include "base/bsstack.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// The nodes and payloads the stack holds, used and spare.
std::set<const void*> AllNodes(const BsStack_t* s) {
  std::set<const void*> out;
  for (const BsStackNode_t* head : {s->used, s->spare}) {
    if (head == nullptr) continue;
    // Each list is a ring: n starts equal to head, so the test must come after the first step.
    const BsStackNode_t* n = head;
    do {
      out.insert(n);
      out.insert(n->payload);
      n = static_cast<const BsStackNode_t*>(n->next);
    } while (n != head);
  }
  return out;
}

}  // namespace

TEST(BsStack, PushPopIsLastInFirstOut) {
  BsStack_t* s = nullptr;
  ASSERT_EQ(BsStackCreate(sizeof(double), &s), ERR_OK);
  double out = -1;
  EXPECT_EQ(BsStackPop(s, &out), 0);
  // An empty pop returns 0 and leaves the output untouched.
  EXPECT_EQ(out, -1);
  const double a = 1.5, b = 2.5;
  ASSERT_EQ(BsStackPush(s, &a), ERR_OK);
  ASSERT_EQ(BsStackPush(s, &b), ERR_OK);
  EXPECT_EQ(BsStackCount(s), 2);
  EXPECT_EQ(BsStackPop(s, &out), 1);
  EXPECT_EQ(out, b);
  EXPECT_EQ(BsStackPop(s, &out), 1);
  EXPECT_EQ(out, a);
  EXPECT_EQ(BsStackPop(s, &out), 0);
  EXPECT_EQ(s->top, nullptr);
  EXPECT_EQ(BsStackPush(s, nullptr), ERR_BAD_ARG);
  BsStackFree(&s);
  EXPECT_EQ(s, nullptr);
  // The first free nulled s, so this one gets a null stack, the next a null address.
  BsStackFree(&s);
  BsStackFree(nullptr);
}

TEST(BsStack, CreateRefusesElementSizeBelowOne) {
  BsStack_t* s = nullptr;
  EXPECT_EQ(BsStackCreate(0, &s), ERR_BAD_ARG);
  EXPECT_EQ(s, nullptr);
}

TEST(BsStack, PushesAfterClearOrPopReuseNodes) {
  BsStack_t* s = nullptr;
  ASSERT_EQ(BsStackCreate(sizeof(int), &s), ERR_OK);
  for (int v : {1, 2, 3}) ASSERT_EQ(BsStackPush(s, &v), ERR_OK);
  const std::set<const void*> nodes = AllNodes(s);
  BsStackClear(s);
  EXPECT_EQ(BsStackCount(s), 0);
  EXPECT_EQ(s->top, nullptr);
  for (int v : {4, 5, 6}) ASSERT_EQ(BsStackPush(s, &v), ERR_OK);
  EXPECT_EQ(AllNodes(s), nodes);
  // Three pushes after clearing three elements use up every spare node.
  EXPECT_EQ(s->spare, nullptr);
  int out = 0;
  ASSERT_EQ(BsStackPop(s, &out), 1);
  EXPECT_EQ(out, 6);
  ASSERT_EQ(BsStackPush(s, &out), ERR_OK);
  EXPECT_EQ(AllNodes(s), nodes);
  EXPECT_EQ(BsStackPop(s, nullptr), 1);  // discarding the top is allowed
  EXPECT_EQ(BsStackCount(s), 2);
  BsStackFree(&s);
}
