/*
 * Checks the helpers that act on a finished mop or on a ring of mops: new stamps, label and code
 * text, top and depth, and the list of traces a mop borrows. The tests create real mops of several
 * kinds, call one helper and read the mop's fields directly. What they pin down besides values is
 * which stamps move, where text is cut, and who still owns a trace after a mop has borrowed it.
 */
#include <gtest/gtest.h>

#include <string>

#include "operations/Mop.h"
#include "operations/MopMachRegions.h"
#include "tests/support/trace_list_fixtures.h"

namespace {

// Frees the mop at scope exit, so an ASSERT that returns early from a test still releases it.
struct MopPtr {
  Mop_t* m = nullptr;
  ~MopPtr() { MopFree(&m); }
};

TEST(MopListUtilities, RestampWritesOneNewValue) {
  MopPtr m;
  ASSERT_EQ(MopCreateWithParams(300, nullptr, nullptr, &m.m), ERR_OK);
  const int32_t v = MopRestamp(m.m);
  EXPECT_EQ(m.m->id, v);
  EXPECT_EQ(m.m->toolStamp, v);
  EXPECT_EQ(m.m->mill->global.stamp, v);
  EXPECT_EQ(m.m->mill->engageRetract.stamp, v);
  EXPECT_EQ(m.m->mill->surfaceSets.stamp, v);
  Ring_t* ring = nullptr;
  RingCreate(sizeof(Mop_t*), &ring);
  Mop_t* ops[3] = {};
  for (Mop_t*& op : ops) {
    MopCreate(30, nullptr, &op);
    // The ring's element is the pointer itself, hence the address of op; the mops are freed one by
    // one below, before the ring goes.
    RingAdd(ring, &op);
  }
  MopListRestamp(ring);
  EXPECT_LT(ops[0]->id, ops[1]->id);
  EXPECT_LT(ops[1]->id, ops[2]->id);
  MopListSetLabelAndCode(u"L", u"C", ring);
  EXPECT_EQ(std::u16string(ops[2]->label), u"L");
  for (Mop_t*& op : ops) MopFree(&op);
  RingDestroy(&ring);
  MopListRestamp(nullptr);
}

TEST(MopListUtilities, TopAndDepth) {
  MopPtr mill, rot, hole;
  ASSERT_EQ(MopCreateWithParams(30, nullptr, nullptr, &mill.m), ERR_OK);
  mill.m->mill->global.useTop = 1;
  const int32_t stamp = mill.m->mill->global.stamp;
  ASSERT_EQ(MopSetTopAndDepth(10, 4, mill.m), ERR_OK);
  EXPECT_EQ(mill.m->mill->global.featureTop, 10);
  // The second argument is the bottom level, not a depth: 10 - 4 = 6. For the hole below, 5 -
  // (-15) = 20.
  EXPECT_EQ(mill.m->mill->global.depth, 6);
  EXPECT_EQ(mill.m->mill->global.featureDepth, 6);
  EXPECT_EQ(mill.m->mill->global.useTop, 0);
  // Setting the levels clears useTop but leaves this stamp alone.
  EXPECT_EQ(mill.m->mill->global.stamp, stamp);
  ASSERT_EQ(MopCreateRotate(101, nullptr, nullptr, nullptr, &rot.m), ERR_OK);
  EXPECT_EQ(MopSetTopAndDepth(10, 4, rot.m), ERR_BAD_ARG);
  MopHoleParams_t hp{};
  MopHoleCycle_t hc{};
  ASSERT_EQ(MopCreateHole(100, nullptr, nullptr, &hp, &hc, nullptr, nullptr, nullptr, nullptr, nullptr, &hole.m),
            ERR_OK);
  ASSERT_EQ(MopSetTopAndDepth(5, -15, hole.m), ERR_OK);
  EXPECT_EQ(hole.m->holeParams->depth, 20);
  EXPECT_EQ(hole.m->holeParams->topValue, 5);
}

TEST(MopListUtilities, LabelAndCodeAreCutToTheirFields) {
  MopPtr m;
  ASSERT_EQ(MopCreate(30, nullptr, &m.m), ERR_OK);
  const std::u16string label(300, u'a');
  const std::u16string code(32, u'c');
  MopSetLabelAndCode(label.c_str(), code.c_str(), m.m);
  EXPECT_EQ(std::u16string(m.m->label), label.substr(0, 256));
  EXPECT_EQ(std::u16string(m.m->code), code);
  MopSetLabelAndCode(u"x", std::u16string(40, u'd').c_str(), m.m);
  EXPECT_EQ(std::u16string(m.m->label), u"x");
  // The 300-character label left u'a' at this index, so writing just "x" and its terminator would
  // not pass.
  EXPECT_EQ(m.m->label[2], u'\0');  // zero past the terminator
  EXPECT_EQ(std::u16string(m.m->code).size(), 32u);
}

TEST(MopListUtilities, BorrowedTracesStayWithTheirOwner) {
  MopPtr m;
  ASSERT_EQ(MopCreateMilling(30, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, &m.m),
            ERR_OK);
  OwnedTraceList list;
  for (int i = 1; i <= 3; ++i) AppendPolyline({{0, 0, 0}, {static_cast<double>(i), 0, 0}}, &list.l);
  TraceListNext(list.l)->regionFlags = REGION_AVOID;
  const int32_t before = m.m->regions->stamp;
  ASSERT_EQ(MopRegionsSetBorrowed(m.m, list.l), ERR_OK);
  EXPECT_EQ(MopRegionsCountBorrowed(m.m->regions), 3);
  EXPECT_EQ(m.m->regions->borrowedList->trace, list.l->trace);
  // The avoid mark goes with the borrowed node: the driver splits by it.
  EXPECT_EQ(m.m->regions->borrowedList->regionFlags, 0);
  EXPECT_EQ(TraceListNext(m.m->regions->borrowedList)->regionFlags, REGION_AVOID);
  EXPECT_GT(m.m->regions->stamp, before);
  ASSERT_EQ(MopRegionsSetBorrowed(m.m, nullptr), ERR_OK);
  EXPECT_EQ(MopRegionsCountBorrowed(m.m->regions), 0);
  // list is declared after m and so is destroyed first. MopFree then runs on nodes whose traces
  // have lost their owner, so it must not follow the trace pointers.
  ASSERT_EQ(MopRegionsSetBorrowed(m.m, list.l), ERR_OK);
  // MopFree releases the nodes, not the traces, which the list still owns.
}

}  // namespace
