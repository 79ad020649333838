/*
 * Tests the steps that prepare a CL document: adding the home move, naming and framing operation
 * instances, and reading the setup type from the frame. Each test builds its documents in memory,
 * runs one helper and reads the result back as described records or as header fields.
 */
#include "cls/ClsToolData.h"

#include <gtest/gtest.h>

#include <string>

#include "cls/ClsBuild.h"
#include "tests/support/cls_describe.h"
#include "tests/support/cls_writer.h"

namespace {

TEST(ClsSetupData, HomeMoveGoesToTheToolChangePoint) {
  Machine_t* raw = nullptr;
  ASSERT_EQ(MachineCreate(1, MACHINE_3AXIS, &raw), ERR_OK);
  MachinePtr m(raw);
  ClsDocPtr doc = NewDoc();
  ASSERT_EQ(ClsAddHomeMove(m.get(), doc.get()), ERR_OK);
  EXPECT_EQ(doc->records, nullptr) << "home at the origin: no move";
  // A distance of 1e-15 still counts as the origin, so no move is added.
  m->toolChangePoint = {0, 0, 1e-15};
  ASSERT_EQ(ClsAddHomeMove(m.get(), doc.get()), ERR_OK);
  EXPECT_EQ(doc->records, nullptr);
  m->toolChangePoint = {10, 20, 300};
  ASSERT_EQ(ClsAddHomeMove(m.get(), doc.get()), ERR_OK);
  EXPECT_EQ(ClsDescribe(doc.get()), "T1 G(10,20,300)");
  EXPECT_EQ(ClsAddHomeMove(nullptr, doc.get()), ERR_BAD_ARG);
}

TEST(ClsSetupData, InstancesAreNamedAfterTheBaseAndFramedByTheirMsys) {
  ClsDocPtr base = NewDoc();
  SetWide(base->name, kClsNameCapacity, "POCKET");
  base->id = 7;
  base->stamp = 9;
  ClsDocPtr a = NewDoc(), b = NewDoc();
  // A leftover origin: this document has no MSYS command, so naming has to put its frame back to a
  // zero origin and identity axes.
  a->origin = {5, 5, 5};
  // Three origin values, then nine axis values row by row: the first row 0,1,0 becomes m[1] = 1
  // and the second starts with m[3] = -1.
  ASSERT_EQ(ClsAddCommand(u"MSYS", u"1,2,3,0,1,0,-1,0,0,0,0,1", b.get()), ERR_OK);
  ArrayPtr_t* array = nullptr;
  ASSERT_EQ(ArrayPtrCreate(2, 2, &array), ERR_OK);
  ArrayPtrAdd(a.get(), array);
  ArrayPtrAdd(b.get(), array);
  EXPECT_EQ(ClsNameInstances(base.get(), array), ERR_OK);
  ArrayPtrFree(array);
  EXPECT_EQ(std::u16string(a->name), u"POCKET0");
  EXPECT_EQ(std::u16string(b->name), u"POCKET1");
  EXPECT_EQ(a->id, 7);
  EXPECT_EQ(b->stamp, 9);
  EXPECT_EQ(a->origin.x, 0);
  EXPECT_EQ(a->axes.m[0], 1);
  EXPECT_EQ(b->origin.y, 2);
  EXPECT_EQ(b->axes.m[1], 1);
  EXPECT_EQ(b->axes.m[3], -1);
  EXPECT_EQ(ClsNameInstances(nullptr, nullptr), ERR_OK);
}

TEST(ClsSetupData, SetupTypeFromTheFramesZAxis) {
  ClsDocPtr doc = NewDoc();
  EXPECT_EQ(ClsSetupTypeFromFrame(doc.get()), CLS_SETUP_TYPE_TILTED) << "all-zero axes";
  doc->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  EXPECT_EQ(ClsSetupTypeFromFrame(doc.get()), CLS_SETUP_TYPE_VERTICAL);
  // Even 1e-9 short of 1 is tilted, so the comparison is tighter than that.
  doc->axes.m[8] = 1 - 1e-9;
  EXPECT_EQ(ClsSetupTypeFromFrame(doc.get()), CLS_SETUP_TYPE_TILTED);
  doc->axes = Mat3_t{{1, 0, 0, 0, 0, 1, 0, -1, 0}};
  EXPECT_EQ(ClsSetupTypeFromFrame(doc.get()), 302);
}

}  // namespace
