// Turning pass lists: passes moved towards the part on each side, passes
// joined where the link stays clear of the part (same tags only, never
// through the part, groups emptied by a join removed), a nest's passes
// gathered into its region's groups in order, and the entry side set by the
// side of the part a deciding pass runs along.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <vector>

#include "cls/MopRecord.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/turned_shaft.h"
#include "trace/traceHandle.h"
#include "trace/tracenest.h"
#include "turning/TurnPasses.h"

namespace turn_passes_test {
namespace {

// A group list built from runs of passes, each pass with its tag.
struct Groups {
  TraceListListNode_t* g = nullptr;
  Groups() = default;
  Groups(const Groups&) = delete;
  Groups& operator=(const Groups&) = delete;
  ~Groups() { TraceListListFree(&g); }
  void Add(const std::vector<std::pair<PointRun, int32_t>>& passes) {
    // Allocated as the kernel allocates groups, which frees them.
    auto* group = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
    ASSERT_NE(group, nullptr);
    group->next = group->prev = group;
    for (const auto& [points, tag] : passes) {
      Trace_t* t = AppendPolyline(points, &group->traces);
      t->tag = tag;
    }
    BsListAppendTyped(group, &g);
  }
  std::vector<std::vector<PointRun>> Points() const {
    std::vector<std::vector<PointRun>> out;
    if (g == nullptr) return out;
    const TraceListListNode_t* n = g;
    do {
      out.push_back(ListPoints(n->traces));
      n = static_cast<const TraceListListNode_t*>(n->next);
    } while (n != g);
    return out;
  }
};

TEST(TurnShiftPasses, TowardsThePartOnEachSide) {
  struct Row {
    int32_t side;
    Vec3_t moved;
  };
  const Row rows[] = {{TURN_SIDE_OUTSIDE, {5, 8, 0}}, {TURN_SIDE_INSIDE, {5, 12, 0}}, {TURN_SIDE_FACE, {3, 10, 0}},
                      {4, {5, 10, 0}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.side);
    OwnedTraceList list;
    AppendPolyline({{5, 10, 0}, {9, 10, 0}}, &list.l);
    MopTurnParams_t params{};
    params.side = r.side;
    ASSERT_EQ(TurnShiftPasses(&params, 2.0, list.l), ERR_OK);
    const PointRun p = TracePoints(list.l->trace);
    EXPECT_DOUBLE_EQ(p[0].x, r.moved.x);
    EXPECT_DOUBLE_EQ(p[0].y, r.moved.y);
  }
  MopTurnParams_t params{};
  EXPECT_EQ(TurnShiftPasses(&params, 1.0, nullptr), ERR_OK);
}

TEST(TurnMergePasses, ClearLinksOfEqualTagsOnly) {
  // The part: a shaft of radius 10 from x = 0 to 30, closed on the axis.
  TraceOwner part(PolylineTrace({{0, 0, 0}, {30, 0, 0}, {30, 10, 0}, {0, 10, 0}, {0, 0, 0}}));
  const PointRun a = {{5, 14, 0}, {20, 14, 0}}, b = {{20, 13, 0}, {35, 13, 0}};
  {
    // Adjacent with a clear link of 1: joined, the node freed.
    Groups groups;
    groups.Add({{a, 7}, {b, 7}});
    ASSERT_EQ(TurnMergePasses(part.trace, 2.0, &groups.g), ERR_OK);
    const auto p = groups.Points();
    ASSERT_EQ(p.size(), 1u);
    ASSERT_EQ(p[0].size(), 1u);
    EXPECT_EQ(p[0][0].size(), 4u);
  }
  {
    // Different tags, or a link longer than allowed: kept apart.
    Groups tags, far;
    tags.Add({{a, 7}, {b, 8}});
    far.Add({{a, 7}, {b, 7}});
    ASSERT_EQ(TurnMergePasses(part.trace, 2.0, &tags.g), ERR_OK);
    ASSERT_EQ(TurnMergePasses(part.trace, 0.5, &far.g), ERR_OK);
    EXPECT_EQ(tags.Points()[0].size(), 2u);
    EXPECT_EQ(far.Points()[0].size(), 2u);
  }
  {
    // A link through the part is never taken.
    Groups through;
    through.Add({{{{-5, 14, 0}, {-2, 5, 0}}, 7}, {{{32, 5, 0}, {40, 14, 0}}, 7}});
    ASSERT_EQ(TurnMergePasses(part.trace, 100.0, &through.g), ERR_OK);
    EXPECT_EQ(through.Points()[0].size(), 2u);
  }
  {
    // A group whose only pass joins the last pass of the group before
    // disappears.
    Groups groups;
    groups.Add({{a, 7}});
    groups.Add({{b, 7}});
    ASSERT_EQ(TurnMergePasses(part.trace, 2.0, &groups.g), ERR_OK);
    const auto p = groups.Points();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0][0].size(), 4u);
  }
  {
    // Nothing joins without a positive link length.
    Groups groups;
    groups.Add({{a, 7}, {b, 7}});
    for (const double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
      ASSERT_EQ(TurnMergePasses(part.trace, bad, &groups.g), ERR_OK);
      EXPECT_EQ(groups.Points()[0].size(), 2u);
    }
  }
  EXPECT_EQ(TurnMergePasses(part.trace, 2.0, nullptr), ERR_EMPTY);
}

TEST(TurnCollectNestPasses, TheNestsPassesInOrder) {
  // A region node whose nest holds two nodes, each with a pass.
  TraceOwner region(PolylineTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 0, 0}}));
  BorrowedRegionNode regionNode(region.trace);
  TraceNestNode_t* node = regionNode.node;
  TraceListNode_t* passes = nullptr;
  AppendPolyline({{1, 1, 0}, {2, 1, 0}}, &passes);
  AppendPolyline({{3, 1, 0}, {4, 1, 0}}, &passes);
  ASSERT_EQ(TraceNestFromList(passes, &node->innerNest), ERR_OK);
  for (TraceListNode_t* n = passes;;) {
    n->trace = nullptr;
    n = TraceListNext(n);
    if (n == passes) break;
  }
  TraceFreeList(&passes);
  ASSERT_EQ(TurnCollectNestPasses(node), ERR_OK);
  ASSERT_NE(node->traceLists, nullptr);
  std::vector<double> starts;
  const TraceListListNode_t* g = node->traceLists;
  do {
    for (const PointRun& p : ListPoints(g->traces)) starts.push_back(p.front().x);
    g = static_cast<const TraceListListNode_t*>(g->next);
  } while (g != node->traceLists);
  EXPECT_EQ(starts, (std::vector<double>{1, 3}));
  const TraceNestNode_t* n = node->innerNest;
  do {
    EXPECT_EQ(n->traceLists, nullptr);
    n = TraceNestNext(n);
  } while (n != node->innerNest);
  EXPECT_EQ(TurnCollectNestPasses(nullptr), ERR_OK);
}

TEST(TurnPassEntrySide, TheSideOfThePartTheDecidingPassRunsAlong) {
  TraceOwner part(PolylineTrace({{0, 0, 0}, {100, 0, 0}}));
  struct Row {
    PointRun deciding;
    bool atHead;
    int32_t expected;
  };
  const Row rows[] = {
      {{{10, 5, 0}, {20, 5, 0}}, false, kTurnEntryLeft},   // the part to its right
      {{{20, 5, 0}, {10, 5, 0}}, false, kTurnEntryRight},  // the part to its left
      {{{10, 9, 0}, {10, 1, 0}}, false, 0},                // straight at the part
      {{{10, 5, 0}, {20, 5, 0}}, true, 0},                 // at the head: no predecessor
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.expected << " head " << r.atHead);
    TraceOwner region(PolylineTrace({{0, 0, 0}, {100, 0, 0}, {100, 20, 0}, {0, 0, 0}}));
    BorrowedRegionNode regionNode(region.trace);
    TraceNestNode_t* node = regionNode.node;
    Groups groups;
    const PointRun other = {{50, 8, 0}, {60, 8, 0}};
    if (r.atHead) {
      groups.Add({{r.deciding, kTurnDecidingTag}, {other, 0}});
    } else {
      groups.Add({{other, 0}, {r.deciding, kTurnDecidingTag}});
    }
    node->traceLists = groups.g;
    groups.g = nullptr;
    ASSERT_EQ(TurnPassEntrySide(part.trace, node), ERR_OK);
    const TraceListNode_t* first = node->traceLists->traces;
    EXPECT_EQ(first->entryKind, r.expected);
    EXPECT_EQ(TraceListNext(first)->entryKind, 0);
  }
}

}  // namespace
}  // namespace turn_passes_test
