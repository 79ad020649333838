// The role bits of machining-region lists: the split operations of avoid
// regions, start points and pass-through curves move exactly the marked nodes
// and keep both orders (judged against a plain partition of random lists);
// the mark operations set their bit on every node and keep the others.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "regions/TAvoid.h"
#include "regions/TMREGTrace.h"
#include "regions/TRACEStartPt.h"
#include "tests/support/trace_list_fixtures.h"

namespace {

using SplitFn = ErrorKind (*)(TraceListNode_t**, TraceListNode_t**);
using MarkFn = void (*)(TraceListNode_t*);

struct Family {
  const char* name;
  int32_t bit;
  SplitFn split;
  MarkFn mark;
};

const Family kFamilies[] = {
    {"avoid", REGION_AVOID, TAvoidSplitFlagged, TAvoidMarkAll},
    {"start", REGION_START, TraceStartPtSplitFlagged, TraceStartPtMarkAll},
    {"pass-through", REGION_PASS_THROUGH, TmregSplitFlagged, TmregMarkAll},
};

// A list of one-segment traces; trace i starts at x = i and its node carries flags[i].
void MakeList(const std::vector<int32_t>& flags, TraceListNode_t** list) {
  for (size_t i = 0; i < flags.size(); ++i) {
    const double x = static_cast<double>(i);
    AppendPolyline({{x, 0, 0}, {x, 1, 0}}, list);
    TraceListPrev(*list)->regionFlags = flags[i];
  }
}

// The start x of every trace of the list, in order, with its flags.
std::vector<std::pair<int, int32_t>> Contents(const TraceListNode_t* list) {
  std::vector<std::pair<int, int32_t>> out;
  if (list == nullptr) return out;
  const TraceListNode_t* n = list;
  do {
    out.emplace_back(static_cast<int>(TraceFirstVertex(n->trace)->x), n->regionFlags);
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

TEST(RegionFlagSplit, TableOfLists) {
  struct Case {
    const char* name;
    std::vector<int32_t> flags;
  };
  const Case cases[] = {
      {"no flags leave the list whole", {0, 0, 0}},
      {"all marked empty the list", {7, 7}},
      {"every other node", {1, 2, 4, 0, 3, 5, 6}},
      {"single node unmarked", {0}},
      {"single node with every bit", {7}},
      {"unknown bits only", {8, 16, 0x100}},
  };
  for (const Family& f : kFamilies) {
    for (const Case& c : cases) {
      OwnedTraceList list, dest, prior;
      MakeList(c.flags, &list.l);
      MakeList({1}, &prior.l);
      dest.l = prior.l;  // the destination is set to null first, not appended to
      EXPECT_EQ(f.split(&list.l, &dest.l), ERR_OK) << f.name << ": " << c.name;
      if (dest.l == prior.l) dest.l = nullptr;
      std::vector<std::pair<int, int32_t>> kept, moved;
      for (size_t i = 0; i < c.flags.size(); ++i) {
        ((c.flags[i] & f.bit) != 0 ? moved : kept).emplace_back(static_cast<int>(i), c.flags[i]);
      }
      EXPECT_EQ(Contents(list.l), kept) << f.name << ": " << c.name;
      EXPECT_EQ(Contents(dest.l), moved) << f.name << ": " << c.name;
    }
  }
}

TEST(RegionFlagSplit, EmptyAndMissingLists) {
  for (const Family& f : kFamilies) {
    TraceListNode_t* empty = nullptr;
    OwnedTraceList dest;
    EXPECT_EQ(f.split(&empty, &dest.l), ERR_OK) << f.name;
    EXPECT_EQ(empty, nullptr);
    EXPECT_EQ(dest.l, nullptr);
    EXPECT_EQ(f.split(nullptr, &dest.l), ERR_OK) << f.name;
    OwnedTraceList list;
    MakeList({1, 2, 4}, &list.l);
    EXPECT_EQ(f.split(&list.l, nullptr), ERR_BAD_ARG) << f.name;
    EXPECT_EQ(BsListCount(list.l), 3) << f.name;  // nothing moved without a destination
  }
}

// The three splits in turn, as a driver runs them, on random lists: each takes
// the nodes with its bit that the ones before left, in order.
TEST(RegionFlagSplit, RandomListsAgainstPartition) {
  std::mt19937 rng(70);
  std::uniform_int_distribution<int> size(0, 60), bits(0, 7);
  for (int round = 0; round < 200; ++round) {
    std::vector<int32_t> flags(static_cast<size_t>(size(rng)));
    for (int32_t& v : flags) v = bits(rng);
    OwnedTraceList list;
    MakeList(flags, &list.l);
    std::vector<std::pair<int, int32_t>> rest;
    for (size_t i = 0; i < flags.size(); ++i) rest.emplace_back(static_cast<int>(i), flags[i]);
    for (const Family& f : kFamilies) {
      OwnedTraceList dest;
      ASSERT_EQ(f.split(&list.l, &dest.l), ERR_OK);
      std::vector<std::pair<int, int32_t>> kept, moved;
      for (const auto& e : rest) ((e.second & f.bit) != 0 ? moved : kept).push_back(e);
      ASSERT_EQ(Contents(dest.l), moved) << "round " << round << " " << f.name;
      ASSERT_EQ(Contents(list.l), kept) << "round " << round << " " << f.name;
      rest = kept;
    }
    for (const auto& e : rest) EXPECT_EQ(e.second & 7, 0);
  }
}

TEST(RegionFlagMark, EveryNodeGetsItsBitOthersKept) {
  for (const Family& f : kFamilies) {
    OwnedTraceList list;
    const std::vector<int32_t> flags = {0, 1, 2, 4, 8};
    MakeList(flags, &list.l);
    f.mark(list.l);
    const auto got = Contents(list.l);
    ASSERT_EQ(got.size(), flags.size());
    for (size_t i = 0; i < flags.size(); ++i) EXPECT_EQ(got[i].second, flags[i] | f.bit) << f.name << " " << i;
    // Marked, the whole list moves.
    OwnedTraceList dest;
    ASSERT_EQ(f.split(&list.l, &dest.l), ERR_OK);
    EXPECT_EQ(list.l, nullptr) << f.name;
    EXPECT_EQ(BsListCount(dest.l), 5) << f.name;
    f.mark(nullptr);  // nothing to mark
  }
}

}  // namespace
