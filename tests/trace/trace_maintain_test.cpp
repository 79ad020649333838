/*
 * Checks the upkeep of traces and trace lists: closing small gaps, rounding coordinates, setting
 * heights, finding nodes, copying, and handling items attached to a trace. Expected values are
 * mostly written out by hand, but the rounding of whole lists is compared bit for bit with the
 * rounding of single vertices on random input. Several tests fix what null or empty input returns,
 * which differs from call to call. The item tests also show who owns an attached pointer, since
 * detaching and freeing treat it differently.
 */
#include "trace/traceMaintain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "base/ring.h"
#include "trace_test_util.h"

namespace {

TEST(TraceMaintain, CloseGapXY) {
  struct Case {
    const char* name;
    double gap;
    std::vector<TestVertex> vs;
    std::vector<TestVertex> want;
  };
  // The gap is measured in XY. At 5e-8 the end itself moves onto the start and takes its z, 0
  // instead of 1. At 0.005 with a limit of 0.01 the end stays and a fifth vertex closes the trace;
  // with a limit of 0.001 nothing changes.
  const std::vector<Case> cases = {
      {"moved end", 1e-7, {{0, 0, 0}, {5, 0, 0}, {5, 5, 0}, {5e-8, 0, 1}}, {{0, 0, 0}, {5, 0, 0}, {5, 5, 0}, {0, 0, 0}}},
      {"closing segment",
       0.01,
       {{0, 0, 0}, {5, 0, 0}, {5, 5, 0}, {0.005, 0, 0}},
       {{0, 0, 0}, {5, 0, 0}, {5, 5, 0}, {0.005, 0, 0}, {0, 0, 0}}},
      {"too wide", 0.001, {{0, 0, 0}, {5, 0, 0}, {5, 5, 0}, {0.005, 0, 0}}, {{0, 0, 0}, {5, 0, 0}, {5, 5, 0}, {0.005, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle t(MakeTrace(c.vs));
    TraceCloseGapXY(c.gap, t.get());
    const auto vs = Vertices(t.get());
    ASSERT_EQ(vs.size(), c.want.size());
    for (size_t i = 0; i < vs.size(); ++i) ExpectVertex(vs[i], c.want[i].x, c.want[i].y, c.want[i].z, 0);
  }
  // A null trace must be accepted quietly.
  TraceCloseGapXY(1.0, nullptr);
}

TEST(TraceMaintain, CloseGapIn3D) {
  struct Case {
    const char* name;
    std::vector<TestVertex> vs;
    bool closed;
  };
  // The last two cases have the same gap of 0.05, so the gap alone does not decide. Their lengths
  // do: about 0.31 for the one that closes and 0.18 for the one that stays open, against a limit
  // of 0.1.
  const std::vector<Case> cases = {
      {"straight", {{0, 0, 0}, {0.05, 0, 0}}, false},
      {"long enough", {{0, 0, 0, TRACE_VF_MARK}, {0.1, 0, 0}, {0.1, 0.1, 0}, {0, 0.05, 0}}, true},
      {"too short", {{0, 0, 0}, {0.06, 0, 0}, {0.06, 0.06, 0}, {0, 0.05, 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle t(MakeTrace(c.vs));
    TraceCloseGap(0.1, t.get());
    const auto vs = Vertices(t.get());
    // Unlike TraceCloseGapXY, this call adds no vertex in these cases; it closes by overwriting
    // the end.
    EXPECT_EQ(vs.size(), c.vs.size());
    if (c.closed) {
      // The end becomes a whole copy of the start.
      ExpectVertex(vs.back(), 0, 0, 0, TRACE_VF_MARK);
    } else {
      EXPECT_DOUBLE_EQ(vs.back().x, c.vs.back().x);
      EXPECT_DOUBLE_EQ(vs.back().y, c.vs.back().y);
    }
  }
}

TEST(TraceMaintain, CloseGapCopiesALongerPayloadWhole) {
  // Vertices followed by a tail of their own (as scan points carry): the
  // end becomes the start, tail included, and nothing beyond a vertex is
  // read from a vertex-sized copy.
  struct LongPoint {
    // The vertex must come first, because the trace calls read the start of each payload as a
    // TraceVertex_t.
    TraceVertex_t v;
    double tail[6];
  };
  Ring_t* ring = nullptr;
  ASSERT_EQ(RingCreate(sizeof(LongPoint), &ring), ERR_OK);
  TraceHandle t(ring);
  // Same corners as the "long enough" case above, so the gap is sure to be closed.
  const double xy[4][2] = {{0, 0}, {0.1, 0}, {0.1, 0.1}, {0, 0.05}};
  for (int k = 0; k < 4; ++k) {
    LongPoint p{};
    p.v.x = xy[k][0];
    p.v.y = xy[k][1];
    // Tails hold 1 at the start and 4 at the end, so finding 1 in the last node proves that the
    // tail was copied too.
    for (double& d : p.tail) d = k + 1;
    ASSERT_EQ(RingAdd(ring, &p), ERR_OK);
  }
  TraceCloseGap(0.1, t.get());
  const auto* last = static_cast<const LongPoint*>(RingLastNode(ring)->payload);
  EXPECT_EQ(last->v.x, 0.0);
  EXPECT_EQ(last->v.y, 0.0);
  for (double d : last->tail) EXPECT_EQ(d, 1.0);
}

TEST(TraceMaintain, RoundCoordsRoundsTheFraction) {
  struct Case {
    double in, out;
  };
  // Values round to nine decimals: 1.0000000004 drops to 1, while -2.0000000006 goes to
  // -2.000000001.
  for (const Case& c : {Case{1.0000000004, 1.0}, Case{-2.0000000006, -2.000000001}, Case{0.0, 0.0},
                        Case{123456789.1234567891, 123456789.123456789}, Case{0.5, 0.5}}) {
    SCOPED_TRACE(c.in);
    TraceVertex_t v{};
    v.x = c.in;
    v.y = -c.in;
    v.z = c.in;
    TraceVertexRoundCoords(&v);
    // The tolerance scales with the value, as large decimals have no exact double; the small
    // constant keeps it above zero when the expected value is 0.
    EXPECT_NEAR(v.x, c.out, 1e-15 * std::fabs(c.out) + 1e-18);
    EXPECT_NEAR(v.z, c.out, 1e-15 * std::fabs(c.out) + 1e-18);
  }
  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(MakeTrace({{1.0000000004, 2, 0}}), list.addr()), ERR_OK);
  TraceListRoundCoords(list.l);
  EXPECT_EQ(TraceFirstVertex(list.l->trace)->x, 1.0);
}

// The list and trace roundings work many coordinates together; each must
// still give every coordinate the bits the one-vertex rounding gives it.
TEST(TraceMaintain, RoundCoordsOfListsMatchVertexByVertex) {
  // A fixed seed gives the same traces on each run, so a failure can be repeated.
  std::mt19937_64 gen(4242);
  // Both signed zeros, whole numbers, values that round away to nothing, and one that sits half a
  // unit from zero in the ninth decimal.
  const double specials[] = {0.0, -0.0, 7.0, -3.0, 1e-12, -1e-12, 2.5, 1e6 + 0.1234567894, -0.0000000005};
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    TraceListHandle list;
    std::vector<std::vector<TestVertex>> wanted;
    std::vector<TestVertex> firstOriginal;
    // Traces of 1 to 80 vertices: batches fill across traces and inside one.
    for (int t = 0; t < 5; ++t) {
      const int count = 1 + static_cast<int>(gen() % 80);
      std::vector<TestVertex> vs;
      for (int i = 0; i < count; ++i) {
        // A coordinate often repeats the one of the vertex before (the height
        // of a flat trace, a wall parallel to an axis).
        double c[3];
        for (int axis = 0; axis < 3; ++axis) {
          const uint64_t pick = gen() % 6;
          // The top 53 bits scaled by 2^-53 give a value in [0, 1), which is then spread over [-1,
          // 1) or [-1000, 1000).
          const double unit = static_cast<double>(gen() >> 11) * 0x1p-53;
          // The first vertex has no predecessor, so a fixed value stands in for it.
          const double before = vs.empty() ? 0.25 : (axis == 0 ? vs.back().x : axis == 1 ? vs.back().y : vs.back().z);
          c[axis] = pick == 0   ? specials[gen() % std::size(specials)]
                    : pick == 5 ? before
                                : (unit - 0.5) * (pick == 1 ? 2.0 : 2000.0);
        }
        vs.push_back({c[0], c[1], c[2]});
      }
      ASSERT_EQ(TraceListAppend(MakeTrace(vs), list.addr()), ERR_OK);
      // Must be saved before the loop below, which overwrites vs with the rounded values.
      if (t == 0) firstOriginal = vs;
      for (TestVertex& v : vs) {
        TraceVertex_t one{};
        one.x = v.x;
        one.y = v.y;
        one.z = v.z;
        TraceVertexRoundCoords(&one);
        v = {one.x, one.y, one.z};
      }
      wanted.push_back(vs);
    }
    TraceListRoundCoords(list.l);
    // Nodes are in the order they were appended, so the list and wanted can be walked side by
    // side.
    const TraceListNode_t* node = list.l;
    for (const std::vector<TestVertex>& want : wanted) {
      const std::vector<TraceVertex_t> got = Vertices(node->trace);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); ++i) {
        // Bytes are compared because == would treat 0.0 and -0.0 as equal.
        EXPECT_EQ(std::memcmp(&got[i].x, &want[i].x, sizeof(double)), 0) << got[i].x << " " << want[i].x;
        EXPECT_EQ(std::memcmp(&got[i].y, &want[i].y, sizeof(double)), 0) << got[i].y << " " << want[i].y;
        EXPECT_EQ(std::memcmp(&got[i].z, &want[i].z, sizeof(double)), 0) << got[i].z << " " << want[i].z;
      }
      node = TraceListNext(node);
    }
    // One trace alone rounds the same way.
    TraceHandle alone(MakeTrace(firstOriginal));
    TraceRoundCoords(alone.t);
    const std::vector<TraceVertex_t> again = Vertices(alone.t);
    ASSERT_EQ(again.size(), wanted[0].size());
    for (size_t i = 0; i < again.size(); ++i) {
      EXPECT_EQ(std::memcmp(&again[i].x, &wanted[0][i].x, sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(&again[i].z, &wanted[0][i].z, sizeof(double)), 0);
    }
  }
  TraceRoundCoords(nullptr);
  TraceListRoundCoords(nullptr);
  // A rounder that ends without Flush leaves its traces as they were.
  TraceHandle untouched(MakeTrace({{0.1234567891234, 2.0000000004, 7.5}}));
  {
    // The inner scope destroys the rounder before the coordinates are read, so the check covers
    // its destructor as well as Add.
    TraceRounder rounder;
    rounder.Add(untouched.t);
  }
  EXPECT_EQ(Vertices(untouched.t)[0].x, 0.1234567891234);
  EXPECT_EQ(Vertices(untouched.t)[0].y, 2.0000000004);
}

TEST(TraceMaintain, HeightsCountsIndicesAndStamps) {
  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(MakeTrace({{0, 0, 1}, {1, 0, 2}}), list.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(MakeClosedPolygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}), list.addr()), ERR_OK);
  ASSERT_EQ(TraceListSetHeight(5.0, list.l), ERR_OK);
  // The heights 1 and 2 both become 5: the value is assigned, not added.
  for (const auto& v : Vertices(list.l->trace)) EXPECT_EQ(v.z, 5.0);
  EXPECT_EQ(TraceListCount(list.l), 2);
  EXPECT_EQ(TraceListCount(nullptr), 0);
  EXPECT_EQ(TraceListIndexOf(list.addr(), list.l), 0);
  EXPECT_EQ(TraceListIndexOf(list.addr(), TraceListNext(list.l)), 1);
  TraceListNode_t stranger{};
  // A node outside the list gives -1, but a null list address gives 0, the same as a hit on the
  // head.
  EXPECT_EQ(TraceListIndexOf(list.addr(), &stranger), -1);
  EXPECT_EQ(TraceListIndexOf(nullptr, list.l), 0);
  EXPECT_EQ(TraceListMaxStamp(list.l), 0);
  // Set on the second node, so the maximum has to look beyond the head. An empty list gives -1,
  // which differs from the 0 of unstamped nodes.
  TraceListNext(list.l)->changeStamp = 9;
  EXPECT_EQ(TraceListMaxStamp(list.l), 9);
  EXPECT_EQ(TraceListMaxStamp(nullptr), -1);

  // The open trace is the head here, so the call has to replace the list pointer.
  ASSERT_EQ(TraceListKeepClosed(list.addr()), ERR_OK);
  ASSERT_EQ(TraceListCount(list.l), 1);
  EXPECT_TRUE(TraceIsClosedXY(list.l->trace));
  EXPECT_EQ(TraceListKeepClosed(nullptr), ERR_OK);
}

TEST(TraceMaintain, CopyValidLeavesMarkedNodesOut) {
  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(MakeTrace({{0, 0, 0}, {1, 0, 0}}), list.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(MakeTrace({{2, 0, 0}, {3, 0, 0}}), list.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(MakeTrace({{4, 0, 0}, {5, 0, 0}}), list.addr()), ERR_OK);
  // The middle node is marked, so the copy must join its neighbours; Prev of the head reaches the
  // third node, whose fields are set to show that they travel with it.
  TraceListNext(list.l)->segmentCode = kTraceNodeInvalid;
  TraceListPrev(list.l)->segmentCode = 101;
  TraceListPrev(list.l)->entryKind = 203;
  TraceListPrev(list.l)->regionFlags = REGION_START;
  TraceListHandle copy;
  ASSERT_EQ(TraceListCopyValid(list.l, copy.addr()), ERR_OK);
  ASSERT_EQ(TraceListCount(copy.l), 2);
  // The copy has traces of its own, so both lists can be freed.
  EXPECT_NE(copy.l->trace, list.l->trace);
  EXPECT_EQ(TraceFirstVertex(TraceListNext(copy.l)->trace)->x, 4.0);
  EXPECT_EQ(TraceListNext(copy.l)->segmentCode, 101);
  EXPECT_EQ(TraceListNext(copy.l)->entryKind, 203);
  EXPECT_EQ(TraceListNext(copy.l)->regionFlags, REGION_START);
  EXPECT_EQ(copy.l->regionFlags, 0);
  TraceListNode_t* none = nullptr;
  EXPECT_EQ(TraceListCopyValid(nullptr, &none), ERR_BAD_ARG);
}

TEST(TraceMaintain, GroupEndPoints) {
  TraceListListNode_t* groups = nullptr;
  for (Trace_t* t : {MakeTrace({{0, 0, 0}, {1, 0, 0}}), MakeTrace({{1, 0, 0}, {1, 2, 0}})}) {
    // Null on each pass, so that TraceListAppend starts a new list and every trace gets a group of
    // its own.
    TraceListNode_t* one = nullptr;
    ASSERT_EQ(TraceListAppend(t, &one), ERR_OK);
    ASSERT_EQ(TraceListGroupAppend(&one, &groups), ERR_OK);
  }
  Vec3_t p{}, t{};
  ASSERT_EQ(TraceGroupEndPoint(0, groups, &p, &t), ERR_OK);
  ExpectVec(p, 0, 0, 0);
  ExpectVec(t, 1, 0, 0);
  ASSERT_EQ(TraceGroupEndPoint(1, groups, &p, &t), ERR_OK);
  ExpectVec(p, 1, 2, 0);
  // The direction has unit length although the last segment is 2 long. End 1 is taken from the
  // last group, end 0 from the first.
  ExpectVec(t, 0, 1, 0);
  TraceListListFree(&groups);
  TraceListListNode_t empty{};
  EXPECT_EQ(TraceGroupEndPoint(0, &empty, &p, &t), ERR_BAD_ARG);
}

TEST(TraceMaintain, DetachItemsOfAKind) {
  TraceHandle t(MakeTrace({{0, 0, 0}}));
  int a = 1, b = 2;
  // Items of kind 4 point at local ints here, so TraceDetachItems must unlink them without
  // freeing.
  ASSERT_EQ(TraceAttachItem(t.get(), 4, &a), ERR_OK);
  auto* owned = static_cast<TraceListNode_t*>(nullptr);
  ASSERT_EQ(TraceListAppend(MakeTrace({{1, 1, 1}}), &owned), ERR_OK);
  ASSERT_EQ(TraceAttachItem(t.get(), kTraceItemList, owned), ERR_OK);
  ASSERT_EQ(TraceAttachItem(t.get(), 4, &b), ERR_OK);
  // The two items of kind 4 were attached before and after the list item, so removal must not stop
  // at the first match.
  ASSERT_EQ(TraceDetachItems(t.get(), 4), ERR_OK);
  ASSERT_EQ(BsListCount(t.get()->items), 1);
  EXPECT_EQ(t.get()->items->kind, kTraceItemList);
  // Owned lists and traces go with their items.
  ASSERT_EQ(TraceFreeItemsOfKind(t.get(), kTraceItemList), ERR_OK);
  EXPECT_EQ(t.get()->items, nullptr);
  // With no items left, detaching is an error rather than a silent success.
  EXPECT_EQ(TraceDetachItems(t.get(), 4), ERR_BAD_ARG);

  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(MakeTrace({{0, 0, 0}}), list.addr()), ERR_OK);
  Trace_t* inner = MakeTrace({{2, 2, 2}});
  // The trace now belongs to the item, and TraceListFreeItemsOfKind releases it; freeing inner
  // here as well would release it twice.
  ASSERT_EQ(TraceAttachItem(list.l->trace, kTraceItemTrace, inner), ERR_OK);
  ASSERT_EQ(TraceListFreeItemsOfKind(list.l, kTraceItemTrace), ERR_OK);
  EXPECT_EQ(list.l->trace->items, nullptr);
  // A trace without items is a failure of the list form.
  EXPECT_EQ(TraceListDetachItems(list.l, kTraceItemTrace), ERR_BAD_ARG);
  EXPECT_EQ(TraceListDetachItems(nullptr, 1), ERR_BAD_ARG);
}

}  // namespace
