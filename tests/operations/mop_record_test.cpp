/*
 * Builds Mop_t records, copies them and frees them, checking who owns what afterwards. A source
 * record is filled with blocks, a copy function duplicates it, and the tests compare addresses to
 * prove new storage and values to prove equal content. MopPtr frees most records at scope end, so
 * a test must leave them in a state MopFree accepts.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/mopid.h"
#include "cls/CLS.h"
#include "operations/Mop.h"
#include "operations/MopMachFeatures.h"
#include "operations/MopMachRegions.h"
#include "operations/MopMachSurfaces.h"
#include "operations/MopVisualSettings.h"
#include "operations/internal/SelectionGeometryTopologyRule.h"
#include "operations/SelectionRules.h"
#include "simulation/Stock.h"
#include "tests/support/trace_list_fixtures.h"

namespace {

// The destructor also runs when m is still null or when the test has already called MopFree on it;
// both must return ERR_OK.
struct MopPtr {
  Mop_t* m = nullptr;
  ~MopPtr() { EXPECT_EQ(MopFree(&m), ERR_OK); }
};

ClsDocument_t* Document() {
  ClsDocument_t* doc = nullptr;
  EXPECT_EQ(ClsCreate(&doc), ERR_OK);
  return doc;
}

// The trace visits three corners and returns to the start. It is freed as soon as the entry
// exists, so the entry must keep its own trace data. A failed ASSERT leaves only this helper, not
// the calling test.
void AddSquareRegion(MopMachRegions_t* regions) {
  TraceListNode_t* list = nullptr;
  AppendPolyline({{0, 0, 0}, {5, 0, 0}, {5, 5, 0}, {0, 0, 0}}, &list);
  MopRegionEntry_t* e = MopRegionEntryCreate(6, nullptr, nullptr, list);
  TraceFreeList(&list);
  ASSERT_EQ(MopRegionsAddEntry(regions, &e), ERR_OK);
}

TEST(MopRecord, CreateGivesABareRecordWithAFreshId) {
  MopPtr a, b;
  ASSERT_EQ(MopCreate(30, nullptr, &a.m), ERR_OK);
  ASSERT_EQ(MopCreate(30, u"Roughing", &b.m), ERR_OK);
  EXPECT_EQ(a.m->name[0], u'\0');
  EXPECT_EQ(std::u16string(b.m->name), u"Roughing");
  EXPECT_GT(b.m->id, a.m->id);
  EXPECT_EQ(a.m->mill, nullptr);
  EXPECT_EQ(a.m->feeds, nullptr);
  EXPECT_NE(a.m->stockTemp, nullptr);
  // 400 units do not fit the name field. The stored name stops at kMopNameCapacity - 1, which
  // leaves room for the terminator.
  const std::u16string longName(400, u'n');
  MopPtr c;
  ASSERT_EQ(MopCreate(30, longName.c_str(), &c.m), ERR_OK);
  EXPECT_EQ(std::u16string(c.m->name).size(), static_cast<size_t>(kMopNameCapacity - 1));
  Mop_t* none = nullptr;
  EXPECT_EQ(MopFree(&none), ERR_OK);
  EXPECT_EQ(none, nullptr);
}

TEST(MopRecord, CopyKeepsIdsAndStampsAndOwnsNewBlocks) {
  MopGlobalParams_t global;
  MopParamsSetDefaults(1, &global);
  MopPtr source;
  ASSERT_EQ(MopCreateMilling(30, u"Pocket", nullptr, &global, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, &source.m),
            ERR_OK);
  AddSquareRegion(source.m->regions);
  source.m->mill->surfaceSets.sets[1].enabled = 1;
  source.m->mill->surfaceSets.sets[1].list =
      static_cast<MopSurfaceList_t*>(std::calloc(1, sizeof(MopSurfaceList_t)));
  // Nothing in this test deletes the objects made here; they belong to the record and go when
  // source is freed.
  source.m->selectionRules = new CSelectionRuleSet();
  source.m->selectionRules->GetOrCreateRule(SELECTION_RULE_GEOMETRY_TOPOLOGY);
  source.m->features = new CMopMachFeatures();
  source.m->visual = new MopVisualSettings_t{1, 2, 3};
  source.m->cl = Document();
  // Both values are chosen to differ from what the copy must show: flags lose bit 0, so 0x7
  // becomes 0x6, and mopClass goes back to 0.
  source.m->flags = 0x7;
  source.m->mopClass = 1;

  // The two flag values differ only in cl: 0 leaves it null, 1 makes a new document with the same
  // id.
  for (int32_t flag : {0, 1}) {
    SCOPED_TRACE(flag);
    MopPtr copy;
    ASSERT_EQ(MopCopy(source.m, &copy.m, flag), ERR_OK);
    EXPECT_EQ(copy.m->id, source.m->id);
    EXPECT_EQ(copy.m->toolStamp, source.m->toolStamp);
    EXPECT_EQ(copy.m->mopClass, 0);
    EXPECT_NE(copy.m->mill, source.m->mill);
    EXPECT_EQ(copy.m->mill->global.stamp, source.m->mill->global.stamp);
    EXPECT_EQ(std::memcmp(&copy.m->mill->global, &source.m->mill->global, sizeof(global)), 0);
    EXPECT_NE(copy.m->stockTemp, source.m->stockTemp);
    EXPECT_NE(copy.m->mill->surfaceSets.sets[1].list, source.m->mill->surfaceSets.sets[1].list);
    EXPECT_NE(copy.m->mill->surfaceSets.sets[1].list, nullptr);
    EXPECT_EQ(MopRegionsCount(copy.m->regions), 1);
    EXPECT_NE(copy.m->regions, source.m->regions);
    EXPECT_EQ(copy.m->regions->stamp, source.m->regions->stamp);
    EXPECT_TRUE(copy.m->selectionRules->HasRule(SELECTION_RULE_GEOMETRY_TOPOLOGY));
    EXPECT_NE(copy.m->features, source.m->features);
    EXPECT_EQ(copy.m->visual->green, 2);
    EXPECT_EQ(copy.m->flags, 0x6);
    if (flag == 0) {
      EXPECT_EQ(copy.m->cl, nullptr);
    } else {
      ASSERT_NE(copy.m->cl, nullptr);
      EXPECT_NE(copy.m->cl, source.m->cl);
      EXPECT_EQ(copy.m->cl->id, source.m->cl->id);
    }
    // A mill block shared by both records would show 42 in the source too.
    copy.m->mill->global.intol = 42;
    EXPECT_NE(source.m->mill->global.intol, 42);
  }
}

// One value is set inside the global block and one outside it. fixtureOn 1 reaches the copy, while
// engageType 3 does not and reads 0 there.
TEST(MopRecord, CopyOfAnOriginCopiesOnlyTheGlobalParameters) {
  MopGlobalParams_t global{};
  global.fixtureOn = 1;
  global.stamp = 5;
  MopPtr source;
  ASSERT_EQ(MopCreateOrigin(151, u"G54", &global, &source.m), ERR_OK);
  source.m->mill->engageRetract.engageType = 3;
  MopPtr copy;
  ASSERT_EQ(MopCopy(source.m, &copy.m, 1), ERR_OK);
  EXPECT_EQ(copy.m->mill->global.fixtureOn, 1);
  EXPECT_EQ(copy.m->mill->engageRetract.engageType, 0);
  EXPECT_NE(copy.m->origin, nullptr);
}

// Copying into an existing record changes its type but does not drop a block that the source
// lacks. The hole record ends with type 30, a mill block, and its old hole block at the same
// address with depth 12.
TEST(MopRecord, CopyIntoARecordOfAnotherFamilyKeepsItsBlocks) {
  MopHoleParams_t hp{};
  MopHoleCycle_t hc{};
  hp.depth = 12;
  MopPtr hole;
  ASSERT_EQ(MopCreateHole(100, u"Drill", nullptr, &hp, &hc, nullptr, nullptr, nullptr, nullptr, nullptr, &hole.m),
            ERR_OK);
  MopPtr mill;
  ASSERT_EQ(MopCreateMilling(30, u"Mill", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, &mill.m),
            ERR_OK);
  MopHoleParams_t* keptHole = hole.m->holeParams;
  ASSERT_EQ(MopCopy(mill.m, &hole.m, 1), ERR_OK);
  EXPECT_EQ(hole.m->type, 30);
  EXPECT_EQ(hole.m->holeParams, keptHole);
  EXPECT_EQ(hole.m->holeParams->depth, 12);
  EXPECT_NE(hole.m->mill, nullptr);
}

TEST(MopRecord, FailedCopyFreesWhatItAllocatedAndLeavesTheCallersRecordValid) {
  MopPtr source;
  ASSERT_EQ(MopCreateMilling(30, u"Mill", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, &source.m),
            ERR_OK);
  AddSquareRegion(source.m->regions);
  MopRegionEntry_t* broken = nullptr;  // an entry that cannot be copied
  // The null entry goes straight into the ring, past MopRegionsAddEntry, and sits behind the valid
  // region.
  ASSERT_EQ(RingAdd(source.m->regions->entries, &broken), ERR_OK);
  Mop_t* fresh = nullptr;
  EXPECT_EQ(MopCopy(source.m, &fresh, 1), ERR_EMPTY);
  EXPECT_EQ(fresh, nullptr);
  MopPtr existing;
  ASSERT_EQ(MopCreate(30, u"Existing", &existing.m), ERR_OK);
  Mop_t* before = existing.m;
  EXPECT_EQ(MopCopy(source.m, &existing.m, 1), ERR_EMPTY);
  EXPECT_EQ(existing.m, before);
  EXPECT_EQ(std::u16string(existing.m->name), u"Mill");  // copied up to the failing step
  // Takes the null entry out again before source is freed, so that MopFree meets only the real
  // region.
  RingRecycleNode(RingLastNode(source.m->regions->entries), source.m->regions->entries);
}

TEST(MopRecord, ListCopyAndCopyWithChildren) {
  // The ring holds pointers, so the records must be freed one by one before their ring is
  // destroyed.
  Ring_t* ring = nullptr;
  ASSERT_EQ(RingCreate(sizeof(Mop_t*), &ring), ERR_OK);
  for (int i = 0; i < 3; ++i) {
    Mop_t* m = nullptr;
    ASSERT_EQ(MopCreate(30 + i, nullptr, &m), ERR_OK);
    RingAdd(ring, &m);
  }
  Ring_t* copies = nullptr;
  ASSERT_EQ(MopListCopy(ring, &copies), ERR_OK);
  ASSERT_EQ(RingCount(copies), 3);
  EXPECT_EQ((*static_cast<Mop_t**>(RingDataAt(copies, 2)))->type, 32);
  EXPECT_NE(*static_cast<Mop_t**>(RingDataAt(copies, 0)), *static_cast<Mop_t**>(RingDataAt(ring, 0)));
  for (int i = 0; i < RingCount(copies); ++i) MopFree(static_cast<Mop_t**>(RingDataAt(copies, i)));
  RingDestroy(&copies);
  EXPECT_EQ(MopListCopy(nullptr, &copies), ERR_OK);
  EXPECT_EQ(copies, nullptr);

  MopPtr parent;
  ASSERT_EQ(MopCreate(300, u"Instances", &parent.m), ERR_OK);
  // The ring is attached, not copied, so the parent's children and ring are one list from here on.
  parent.m->children = ring;
  MopPtr copy;
  ASSERT_EQ(MopCopyWithChildren(parent.m, &copy.m), ERR_OK);
  ASSERT_EQ(RingCount(copy.m->children), 3);
  EXPECT_NE(*static_cast<Mop_t**>(RingDataAt(copy.m->children, 0)), *static_cast<Mop_t**>(RingDataAt(ring, 0)));
  // Children are released by hand, records first and then the ring, before the MopPtr destructors
  // free both parents.
  for (Ring_t** r : {&copy.m->children, &parent.m->children}) {
    for (int i = 0; i < RingCount(*r); ++i) MopFree(static_cast<Mop_t**>(RingDataAt(*r, i)));
    RingDestroy(r);
  }
}

TEST(MopRecord, FreeDeletesTheTemporaryFile) {
  MopPtr mop;
  ASSERT_EQ(MopCreate(30, nullptr, &mop.m), ERR_OK);
  const std::string path = testing::TempDir() + "mop_temp_state.bin";
  // The file must exist first, or the failed open at the end would prove nothing.
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // No terminator is written, so the rest of path has to be zero already. Widening char by char
  // suits ASCII paths.
  for (size_t i = 0; i < path.size(); ++i) mop.m->stockTemp->path[i] = static_cast<char16_t>(path[i]);
  EXPECT_EQ(MopFree(&mop.m), ERR_OK);
  EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
}

}  // namespace
