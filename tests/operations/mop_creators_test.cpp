/*
 * Checks what the creators and setters put into an operation record: which blocks exist when
 * arguments are omitted, what is copied, and which stamps match the new id. A creator fills an
 * empty handle; a setter does the same for a null handle but updates an existing record in place
 * and gives it a newer id. Inputs stay with the test, which releases them itself, so the operation
 * must hold its own copies.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cls/CLS.h"
#include "operations/Mop.h"
#include "operations/MopMachFeatures.h"
#include "operations/MopMachRegions.h"
#include "operations/MopMachSurfaces.h"

namespace {

// Releases the operation when the test ends or an ASSERT leaves it. Setters take the address of
// the same handle, and its being null or not decides between creating and updating.
struct MopPtr {
  Mop_t* m = nullptr;
  ~MopPtr() { MopFree(&m); }
};

TEST(MopCreators, MillingWithOnlyTypeAndName) {
  MopPtr m;
  ASSERT_EQ(MopCreateMilling(30, u"Pocket", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, &m.m),
            ERR_OK);
  EXPECT_EQ(m.m->mopClass, 1);
  ASSERT_NE(m.m->mill, nullptr);
  ASSERT_NE(m.m->clearance, nullptr);
  ASSERT_NE(m.m->feeds, nullptr);
  EXPECT_EQ(m.m->feeds->cutFeed, 0.0);
  // Omitted regions and surfaces give empty containers, while omitted features, toolpath and
  // selection rules stay null, so callers must test those pointers.
  EXPECT_EQ(MopRegionsCount(m.m->regions), 0);
  EXPECT_EQ(MopSurfacesCount(m.m->surfaces, -1), 0);
  EXPECT_EQ(m.m->features, nullptr);
  EXPECT_EQ(m.m->cl, nullptr);
  EXPECT_EQ(m.m->selectionRules, nullptr);
  const int32_t id = m.m->id;
  // A stamp equal to the id means not newer than the operation, so a fresh record starts with
  // these parts unchanged.
  for (int32_t s : {m.m->toolStamp, m.m->mill->global.stamp, m.m->mill->engageRetract.stamp,
                    m.m->mill->surfaceSets.stamp, m.m->clearance->stamp, m.m->regions->stamp, m.m->surfaces->stamp}) {
    EXPECT_EQ(s, id);
  }
  EXPECT_EQ(m.m->feeds->changeStamp, 0);  // the feeds block keeps the stamp it was given
}

TEST(MopCreators, OriginLeavesTheFrameZero) {
  MopGlobalParams_t g{};
  g.originPoint = Vec3_t{1, 2, 3};
  MopPtr m;
  ASSERT_EQ(MopCreateOrigin(151, nullptr, &g, &m.m), ERR_OK);
  // The given point (1, 2, 3) is kept in the global parameters only; it isn't carried over into
  // the frame.
  EXPECT_EQ(m.m->origin->frame.origin.x, 0.0);
  EXPECT_EQ(m.m->mill->global.originPoint.y, 2.0);
  EXPECT_EQ(m.m->mill->global.stamp, m.m->id);
}

TEST(MopCreators, HoleNeedsBothHoleBlocks) {
  MopHoleParams_t hp{};
  Mop_t* m = nullptr;
  // One of the two hole blocks is not enough. The call fails and leaves the handle null, so there
  // is nothing to free.
  EXPECT_EQ(MopCreateHole(100, nullptr, nullptr, &hp, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &m),
            ERR_BAD_ARG);
  EXPECT_EQ(m, nullptr);
  // The setter applies the same check before creating a record for a null handle.
  EXPECT_EQ(MopSetHole(100, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &m),
            ERR_BAD_ARG);
  EXPECT_EQ(m, nullptr);
}

TEST(MopCreators, SetHoleOnAnExistingRecord) {
  MopHoleParams_t hp{};
  MopHoleCycle_t hc{};
  MopClearance_t clearance{};
  clearance.absoluteZ = 50;
  hp.depth = 10;
  MopPtr m;
  ASSERT_EQ(MopCreateHole(100, u"Drill", nullptr, &hp, &hc, &clearance, nullptr, nullptr, nullptr, nullptr, &m.m),
            ERR_OK);
  const int32_t first = m.m->id;
  // Remembers the address to show that the set reuses the record and doesn't replace it.
  Mop_t* record = m.m;
  hp.depth = 25;
  // On an existing record the type and name arguments are ignored: 110 and "Other" leave 100 and
  // "Drill". The depth goes from 10 to 25, and the null clearance means keep the current one.
  ASSERT_EQ(MopSetHole(110, u"Other", nullptr, &hp, &hc, nullptr, nullptr, nullptr, nullptr, nullptr, &m.m), ERR_OK);
  EXPECT_EQ(m.m, record);
  EXPECT_GT(m.m->id, first);
  EXPECT_EQ(m.m->holeParams->depth, 25);
  EXPECT_EQ(m.m->clearance->absoluteZ, 50);  // kept
  EXPECT_EQ(m.m->clearance->stamp, m.m->id);  // restamped
  EXPECT_EQ(m.m->type, 100);
  EXPECT_EQ(std::u16string(m.m->name), u"Drill");
  EXPECT_EQ(m.m->mopClass, 2);
}

TEST(MopCreators, SetWithTheRecordsOwnRegionsAndAToolpath) {
  MopPtr m;
  ASSERT_EQ(MopCreateMilling(30, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, &m.m),
            ERR_OK);
  MopRegionEntry_t* e = MopRegionEntryCreate(2, nullptr, nullptr, nullptr);
  // The container takes over the entry; the test doesn't free it afterwards.
  MopRegionsAddEntry(m.m->regions, &e);
  ClsDocument_t* doc = nullptr;
  ClsCreate(&doc);
  // Source and target regions are the same object here. Clearing the target before copying would
  // lose the entry and give a count of 0.
  ASSERT_EQ(MopSetMilling(30, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, m.m->regions, nullptr, nullptr,
                          nullptr, doc, &m.m),
            ERR_OK);
  EXPECT_EQ(MopRegionsCount(m.m->regions), 1);
  ASSERT_NE(m.m->cl, nullptr);
  // The stored toolpath takes the operation's new id, so it matches this generation.
  EXPECT_EQ(m.m->cl->id, m.m->id);
  ClsDestroy(&doc);
  // A set on a null handle creates the record.
  Mop_t* fresh = nullptr;
  ASSERT_EQ(MopSetWithParams(300, u"Inst", nullptr, &fresh), ERR_OK);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh->mill, nullptr);
  EXPECT_EQ(fresh->mill->global.stamp, fresh->id);
  MopFree(&fresh);
}

TEST(MopCreators, MillingCopiesRegionsSurfacesSetsAndFeatures) {
  MopMachRegions_t regions{};
  MopRegionEntry_t* e = MopRegionEntryCreate(3, nullptr, nullptr, nullptr);
  MopRegionsAddEntry(&regions, &e);
  MopMachSurfaces_t surfaces{};
  MopSurfaceEntry_t* s = MopSurfaceEntryCreate(1, nullptr);
  MopSurfacesAddEntry(&surfaces, &s);
  MopSurfaceSets_t sets{};
  sets.sets[0].enabled = 1;
  // Cloning from null serves to give the first set a list, which the test frees at the end.
  ASSERT_EQ(MopSurfaceListClone(nullptr, &sets.sets[0].list), ERR_OK);
  CMopMachFeatures features;
  MopPtr m;
  ASSERT_EQ(MopCreateMilling(30, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &regions, &surfaces, &sets,
                             &features, nullptr, &m.m),
            ERR_OK);
  EXPECT_EQ(MopRegionsCount(m.m->regions), 1);
  EXPECT_EQ(MopSurfacesCount(m.m->surfaces, -1), 1);
  // A different address shows that the features were copied, as the source lives on this test's
  // stack.
  EXPECT_NE(m.m->features, &features);
  EXPECT_EQ(m.m->features->stamp, m.m->id);
  // The sources are released while the operation is still alive. Entries shared between them would
  // be freed twice once the operation goes.
  MopRegionsClearEntries(&regions);
  MopSurfacesRemoveKind(-1, &surfaces);
  RingDestroy(&surfaces.entries);
  MopSurfaceSetsFreeLists(&sets);
}

TEST(MopCreators, TurningAndRotate) {
  uint8_t params[kMopTurnParamSize] = {};
  uint8_t lead[kMopTurnLeadSize] = {};
  // The single marked bytes show where each input lands: the lead block comes first, so lead[200]
  // stays at 200, while params[100] moves to kMopTurnLeadSize + 100.
  params[100] = 7;
  lead[200] = 9;
  MopTurnClearancePart_t c2{};
  c2.mode = 3;
  MopPtr turn;
  ASSERT_EQ(MopCreateTurning(404, nullptr, nullptr, params, lead, nullptr, &c2, nullptr, nullptr, nullptr, nullptr,
                             &turn.m),
            ERR_OK);
  const auto* bytes = reinterpret_cast<const uint8_t*>(turn.m->turnParams);
  EXPECT_EQ(bytes[kMopTurnLeadSize + 100], 7);
  EXPECT_EQ(bytes[200], 9);
  // The second clearance argument fills parts[1]. The third was omitted, yet parts[2] is stamped
  // with the id all the same.
  EXPECT_EQ(turn.m->turnClearance->parts[1].mode, 3);
  EXPECT_EQ(turn.m->turnParams->paramStamp, turn.m->id);
  EXPECT_EQ(turn.m->turnClearance->parts[2].stamp, turn.m->id);
  EXPECT_EQ(turn.m->mopClass, 5);
  MopRotate_t r{};
  r.angle = 90;
  MopPtr rot;
  // The rotate block is copied with its angle, but its stamp is replaced by the operation's id.
  ASSERT_EQ(MopCreateRotate(101, nullptr, &r, nullptr, &rot.m), ERR_OK);
  EXPECT_EQ(rot.m->rotate->angle, 90);
  EXPECT_EQ(rot.m->rotate->stamp, rot.m->id);
}

}  // namespace
