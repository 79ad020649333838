/*
 * Checks how an operation reports which of its parts changed since it was last generated. Parts
 * carry stamps that are compared with the operation's id: a part stamped above the id counts as
 * changed, and the answer is a mask of bits. Tests build an operation, usually through one milling
 * helper, then raise a stamp, remove a block or call a marking function and read the mask again.
 * Others compare by value against a parameter set, take the latest stamp over a list, or judge a
 * simulation by its temporary file. Expected stamps are mostly written relative to the id, since
 * creation assigns it.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/mopid.h"
#include "cls/CLS.h"
#include "operations/Mop.h"
#include "operations/MopMachRegions.h"
#include "simulation/Stock.h"

namespace {

// Frees the operation at scope end, also when a failed ASSERT leaves the test early. Don't copy
// it: both copies would free the same operation.
struct MopPtr {
  Mop_t* m = nullptr;
  ~MopPtr() { MopFree(&m); }
};

// A tool wrapper around a bare drill record, with stamps the tests set.
struct TestTool {
  Tool_t tool{};
  // The first element is read as a change stamp of the tool data, so zero keeps the tool unchanged
  // until a test raises it.
  int32_t familyRecord[64] = {};
  TestTool() {
    tool.family = TOOL_FAMILY_DRILL;
    // Points into this same object, so a copied TestTool would still refer to the original's
    // array. Operations see later edits to the tool, so declare it before them and it outlives
    // them.
    tool.record = familyRecord;
  }
};

// The caller owns the returned document and has to destroy it.
ClsDocument_t* Document() {
  ClsDocument_t* doc = nullptr;
  ClsCreate(&doc);
  return doc;
}

// Builds a milling operation the caller must free. The document is destroyed before returning, so
// whatever toolpath the operation keeps has to be its own. EXPECT is used because gtest's ASSERT
// macros can't return from a non-void function.
Mop_t* Milling(Tool_t* tool, bool toolpath) {
  ClsDocument_t* doc = toolpath ? Document() : nullptr;
  Mop_t* m = nullptr;
  EXPECT_EQ(MopCreateMilling(30, u"Mill", tool, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             doc, &m),
            ERR_OK);
  ClsDestroy(&doc);
  return m;
}

TEST(MopChangeTracking, FreshOperationsReportOnlyWhatIsMissing) {
  TestTool t;
  MopPtr full;
  full.m = Milling(&t.tool, true);
  // The creator leaves the feeds block's stamp as it was given (0 here).
  EXPECT_EQ(full.m->feeds->changeStamp, 0);
  EXPECT_EQ(MopGetStaleFlags(full.m), 0);
  MopPtr noPath;
  noPath.m = Milling(&t.tool, false);
  // A missing toolpath is reported as changed although no stamp was raised; a missing tool is
  // treated the same way below.
  EXPECT_EQ(MopGetStaleFlags(noPath.m), MOP_CHANGED_TOOLPATH);
  MopPtr noTool;
  noTool.m = Milling(nullptr, true);
  EXPECT_EQ(MopGetStaleFlags(noTool.m), MOP_CHANGED_TOOL);
}

TEST(MopChangeTracking, MarkChangedReportsExactlyTheMarkedParts) {
  TestTool t;
  const int32_t bitsList[] = {MOP_CHANGED_FEEDS,    MOP_CHANGED_PARAMS,     MOP_CHANGED_PARAMS2,
                              MOP_CHANGED_CLEARANCE, MOP_CHANGED_GEOMETRY,  MOP_CHANGED_TOOLPATH,
                              MOP_CHANGED_SURFACE_SETS, MOP_CHANGED_TOOL | MOP_CHANGED_FEEDS};
  for (int32_t bits : bitsList) {
    SCOPED_TRACE(bits);
    // A new operation per pass keeps marks from adding up across the list.
    MopPtr m;
    m.m = Milling(&t.tool, true);
    MopMarkChanged(bits, m.m);
    EXPECT_EQ(MopGetStaleFlags(m.m), bits);
  }
  MopHoleParams_t hp{};
  MopHoleCycle_t hc{};
  MopPtr hole;
  ClsDocument_t* doc = Document();
  ASSERT_EQ(MopCreateHole(100, nullptr, &t.tool, &hp, &hc, nullptr, nullptr, nullptr, nullptr, doc, &hole.m), ERR_OK);
  ClsDestroy(&doc);
  EXPECT_EQ(MopGetStaleFlags(hole.m), 0);
  // Two bits are marked but only the second parameter bit comes back: a hole operation doesn't
  // report surface sets.
  MopMarkChanged(MOP_CHANGED_PARAMS2 | MOP_CHANGED_SURFACE_SETS, hole.m);
  EXPECT_EQ(MopGetStaleFlags(hole.m), MOP_CHANGED_PARAMS2);
}

TEST(MopChangeTracking, ToolStampsAndTurningToolpathRule) {
  TestTool t;
  MopPtr m;
  m.m = Milling(&t.tool, true);
  t.familyRecord[0] = m.m->id + 5;
  EXPECT_EQ(MopGetStaleFlags(m.m), MOP_CHANGED_TOOL_DATA);
  // Reset first, so that the next check can only be satisfied by the feeds and speeds stamp, the
  // second source of the same bit.
  t.familyRecord[0] = 0;
  t.tool.feedsSpeeds.changeStamp = m.m->id + 1;
  EXPECT_EQ(MopGetStaleFlags(m.m), MOP_CHANGED_TOOL_DATA);
  t.tool.feedsSpeeds.changeStamp = 0;

  // A toolpath stamped below id: turning reports it, milling does not.
  MopPtr turn;
  ClsDocument_t* doc = Document();
  ASSERT_EQ(MopCreateTurning(404, nullptr, &t.tool, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             doc, &turn.m),
            ERR_OK);
  ClsDestroy(&doc);
  EXPECT_EQ(MopGetStaleFlags(turn.m), 0);
  turn.m->cl->id = turn.m->id - 1;
  m.m->cl->id = m.m->id - 1;
  EXPECT_EQ(MopGetStaleFlags(turn.m), MOP_CHANGED_TOOLPATH);
  EXPECT_EQ(MopGetStaleFlags(m.m), 0);
  // Turning: the tool bit is 0x2 and a missing tool counts.
  turn.m->tool = nullptr;
  // The mask drops the toolpath bit, which is still set by the id - 1 stamp above.
  EXPECT_EQ(MopGetStaleFlags(turn.m) & (MOP_CHANGED_TOOL | MOP_CHANGED_TOOL_DATA), MOP_CHANGED_TOOL_DATA);
  // A missing family block counts as changed; nothing is dereferenced.
  std::free(m.m->clearance);
  // Cleared after the free so that MopFree doesn't release the block a second time.
  m.m->clearance = nullptr;
  EXPECT_EQ(MopGetStaleFlags(m.m), MOP_CHANGED_CLEARANCE);
}

TEST(MopChangeTracking, StampAboveLatestThenNextIdIsNewer) {
  TestTool t;
  MopPtr m;
  m.m = Milling(&t.tool, true);
  m.m->mill->global.stamp = m.m->id + 100;  // a stamp far ahead
  // Raises the operation's id to cover the stamp 100 ahead and gives the parts that same value, so
  // nothing is newer than the operation any more.
  MopStampAboveLatest(m.m);
  const int32_t s = m.m->id;
  EXPECT_GT(s, m.m->toolStamp - 1);
  for (int32_t stamp : {m.m->mill->global.stamp, m.m->mill->engageRetract.stamp, m.m->mill->surfaceSets.stamp,
                        m.m->clearance->stamp, m.m->feeds->changeStamp, m.m->regions->stamp, m.m->toolStamp,
                        m.m->cl->id}) {
    EXPECT_EQ(stamp, s);
  }
  EXPECT_EQ(MopGetStaleFlags(m.m), 0);
  // An edit stamped with the next id is newer than the generation.
  m.m->feeds->changeStamp = MopNextId();
  EXPECT_GT(m.m->feeds->changeStamp, s);
  EXPECT_EQ(MopGetStaleFlags(m.m), MOP_CHANGED_FEEDS);
  EXPECT_EQ(MopGetLatestStamp(m.m), m.m->feeds->changeStamp);
}

TEST(MopChangeTracking, ChangeFlagsAgainstAParameterSet) {
  TestTool t;
  MopPtr m;
  m.m = Milling(&t.tool, true);
  auto* set = static_cast<MopParamSet_t*>(std::calloc(1, sizeof(MopParamSet_t)));
  set->global = m.m->mill->global;
  set->engageRetract = m.m->mill->engageRetract;
  set->clearance = *m.m->clearance;
  set->feeds = *m.m->feeds;
  set->tool = &t.tool;
  // Starts nonzero so that a result of 0 proves the function wrote it.
  int32_t bits = -1;
  MopGetChangeFlags(m.m, set, &bits);
  EXPECT_EQ(bits, 0);
  // Only values change here while the copied stamps stay equal, so the bits must come from
  // comparing contents.
  set->global.intol = 0.5;
  set->feeds.cutFeed = 99;
  set->tool = nullptr;
  MopGetChangeFlags(m.m, set, &bits);
  EXPECT_EQ(bits, MOP_CHANGED_PARAMS | MOP_CHANGED_FEEDS | MOP_CHANGED_TOOL);
  MopPtr origin;
  ASSERT_EQ(MopCreateOrigin(151, nullptr, nullptr, &origin.m), ERR_OK);
  // The bits still hold the previous result, so 0 shows they are overwritten even for an operation
  // that reports no differences.
  MopGetChangeFlags(origin.m, set, &bits);
  EXPECT_EQ(bits, 0);
  MopGetChangeFlags(nullptr, set, &bits);
  EXPECT_EQ(bits, 0);
  std::free(set);
}

TEST(MopChangeTracking, LatestStampOfListsAndGroups) {
  EXPECT_EQ(MopListGetLatestStamp(nullptr), -1);
  Ring_t* ring = nullptr;
  // The elements are pointers, so the operations are freed separately from the ring.
  ASSERT_EQ(RingCreate(sizeof(Mop_t*), &ring), ERR_OK);
  EXPECT_EQ(MopListGetLatestStamp(ring), -1);
  TestTool t;
  Mop_t* a = Milling(&t.tool, true);
  Mop_t* b = Milling(&t.tool, false);
  // The result has to come from a part's stamp, as this one lies above the operation's own id.
  b->regions->stamp = b->id + 7;
  RingAdd(ring, &a);
  RingAdd(ring, &b);
  EXPECT_EQ(MopListGetLatestStamp(ring), b->id + 7);
  MopFree(&a);
  MopFree(&b);
  RingDestroy(&ring);
  MopGroup_t group{};
  group.id = 40;
  // The mark becomes id + 1, here 40 + 1 = 41, and clearing sets it back to the id.
  MopGroupMarkChanged(&group);
  EXPECT_EQ(group.changeMark, 41);
  MopGroupClearChanged(&group);
  EXPECT_EQ(group.changeMark, 40);
  MopGroupMarkChanged(nullptr);
}

TEST(MopChangeTracking, SimulationStalenessFollowsTheTemporaryFile) {
  TestTool t;
  MopPtr m;
  m.m = Milling(&t.tool, true);
  EXPECT_EQ(MopSimulationIsStale(m.m), 1);  // no owner, no file
  EXPECT_EQ(MopHasStockTempFile(m.m), 0);
  const std::string path = testing::TempDir() + "mop_sim_state.bin";
  // An empty file is enough, since only its presence matters to the check.
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // Widens each char on its own, which suits ASCII paths. The terminator isn't copied, so the rest
  // of the array must already be zero.
  for (size_t i = 0; i < path.size(); ++i) m.m->stockTemp->path[i] = static_cast<char16_t>(path[i]);
  int stockStandIn = 0;
  // Only a non-null owner is needed; the address belongs to an int and must never be read as a
  // stock.
  m.m->stockTemp->owner = reinterpret_cast<Stock_t*>(&stockStandIn);
  m.m->stockTemp->stamp = m.m->id;
  EXPECT_EQ(MopHasStockTempFile(m.m), 1);
  EXPECT_EQ(MopSimulationIsStale(m.m), 0);
  // With owner and file in place, a stamp one below the id is enough to make the simulation stale.
  m.m->stockTemp->stamp = m.m->id - 1;
  EXPECT_EQ(MopSimulationIsStale(m.m), 1);
  EXPECT_EQ(MopSimulationIsStale(nullptr), 0);
}

TEST(MopChangeTracking, MarkingAtTheLargestIdChangesNothing) {
  // An id read from a file may be the largest value; no stamp lies above it.
  Mop_t* mop = nullptr;
  ASSERT_EQ(MopCreateMilling(30, u"Op", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, &mop),
            ERR_OK);
  // Marking normally stores id + 1, which would overflow here, so the old stamp has to stay.
  mop->id = INT32_MAX;
  const int32_t stamp = mop->mill->global.stamp;
  MopMarkChanged(MOP_CHANGED_PARAMS | MOP_CHANGED_FEEDS, mop);
  EXPECT_EQ(mop->mill->global.stamp, stamp);
  mop->id = 7;
  MopMarkChanged(MOP_CHANGED_PARAMS, mop);
  EXPECT_EQ(mop->mill->global.stamp, 8);
  MopFree(&mop);
  MopGroup_t group{};
  group.id = INT32_MAX;
  group.changeMark = INT32_MAX;
  MopGroupMarkChanged(&group);
  EXPECT_EQ(group.changeMark, INT32_MAX);
  // The mark follows the id and not its own old value: it drops from INT32_MAX to 3 + 1 = 4.
  group.id = 3;
  MopGroupMarkChanged(&group);
  EXPECT_EQ(group.changeMark, 4);
}

}  // namespace
